// signals.cpp: signal levels, deferred signals and the default handlers.
//
// A routed signal runs at once only when the current level, signals_allowed,
// reaches the level the signal needs; otherwise it is recorded as pending
// and an alarm is set to try again in a second.  Pending signals run at safe
// points (every allocation, the end of a collection) or from the alarm's
// handler.  Around a handler the working globals of the kernel are saved and
// restored, and the first two cells of every free list and the cell at the
// pointer of every open page are hidden, since the interrupted code may be
// in the middle of taking one.
#include "core/gc.h"
#include "io/io.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <string.h>
#include <unistd.h>

typedef void (*signal_fn)(int);

WORLD int signals_allowed;
WORLD int signals_pending;
WORLD int in_signal_handler;
WORLD unsigned char safety_required[32];
WORLD signal_fn our_signal_handler[32];
static const int signals_handled[] = {SIGINT, SIGUSR2, SIGUSR1, SIGIO, SIGTERM, SIGHUP, SIGALRM, 0};

// Process state: the signal that asked the process to end, and whether its
// orderly end (or lisp_exit's) is running.
volatile int exit_signal;
volatile int exit_in_progress;

enum { TOKEN_COPY_MAX = 8192 };

extern "C" void init_safety(void) {
  for (int i = 0; i < 32; i++) safety_required[i] = sig_safe;
  safety_required[SIGINT] = sig_try_to_delay;
  // An ending signal, like the keyboard's, is taken from a loop that does
  // not allocate once the alarm comes.
  safety_required[SIGTERM] = safety_required[SIGHUP] = sig_try_to_delay;
  safety_required[SIGALRM] = sig_normal;
}

static bool routed(int signo) {
  for (const int *s = signals_handled; *s; s++)
    if (*s == signo) return true;
  return false;
}

extern "C" void unblock_signals(int signo) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

extern "C" void unblock_sigusr_sigio(void) {
  unblock_signals(SIGUSR1);
  unblock_signals(SIGIO);
}

/* ---------------------------------------------------------------------- *
 * The save record
 * ---------------------------------------------------------------------- */

struct interrupt_record {
  struct { object head, next; unsigned char copy[96]; } fl[t_end];
  struct hidden_open_cells open;
  struct call_data fcall;
  object *vs_top, vs_top_word, *vs_base, *lex_env;
  bds_ptr bds_top;
  struct bds_bd bds_entry;
  ihs_ptr ihs_top;
  struct invocation_history ihs_entry;
  int32_t sr_fillp, sr_dim;
  char *sr_self;
  int32_t token_fillp, token_saved;
  int in_signal_handler, intern_flag;
  char token_chars[TOKEN_COPY_MAX];
};
static_assert(sizeof(((interrupt_record *)nullptr)->fl[0].copy) >= 88, "a cell fits the copy");

// Take the first two cells off a free list, cleared past their link word so
// that the collector reads them as empty objects.
static void hide_cell(struct typemanager *tm, object x) {
  memset((char *)x + 8, 0, (size_t)tm->tm_size - 8);
  x->d.m = 0;
  tm->tm_nfree--;
}

static void before_interrupt(interrupt_record *r, int level) {
  if (level <= sig_try_to_delay) {
    for (int t = t_start; t < t_end; t++) {
      struct typemanager *tm = &tm_table[t];
      object x = tm->tm_free;
      r->fl[t].head = x;
      r->fl[t].next = OBJNULL;
      if (!x) continue;
      object n = F_LINK(x);
      r->fl[t].next = n;
      memcpy(r->fl[t].copy, x, (size_t)tm->tm_size);
      hide_cell(tm, x);
      tm->tm_free = n;
      if (n) {
        tm->tm_free = F_LINK(n);
        hide_cell(tm, n);
      }
    }
    hide_open_cells(&r->open);
  }
  r->fcall = fcall;
  r->vs_top = vs_top;
  r->vs_top_word = vs_top < vs_limit ? *vs_top : OBJNULL;
  r->vs_base = vs_base;
  r->lex_env = lex_env;
  r->bds_top = bds_top;
  if (bds_top >= bds_org) r->bds_entry = *bds_top;
  r->ihs_top = ihs_top;
  if (ihs_top >= ihs_org) r->ihs_entry = *ihs_top;
  r->sr_fillp = r->sr_dim = 0;
  r->sr_self = nullptr;
  if (string_register) {
    r->sr_fillp = as_string(string_register)->st_fillp;
    r->sr_dim = as_string(string_register)->st_dim;
    r->sr_self = as_string(string_register)->st_self;
  }
  r->token_saved = 0;
  if (token && type_of(token) == t_string) {
    r->token_fillp = as_string(token)->st_fillp;
    int32_t n = as_string(token)->st_fillp;
    if (n > as_string(token)->st_dim) n = as_string(token)->st_dim;
    if (n > TOKEN_COPY_MAX) n = TOKEN_COPY_MAX;
    if (n > 0 && as_string(token)->st_self) memcpy(r->token_chars, as_string(token)->st_self, (size_t)n);
    r->token_saved = n > 0 ? n : 0;
  }
  r->in_signal_handler = in_signal_handler;
  r->intern_flag = intern_flag;
}

static void after_interrupt(interrupt_record *r, int level) {
  if (level <= sig_try_to_delay) {
    restore_open_cells(&r->open);
    for (int t = t_start; t < t_end; t++) {
      struct typemanager *tm = &tm_table[t];
      object x = r->fl[t].head;
      object rest = tm->tm_free;
      if (!x) {
        tm->tm_free = OBJNULL;
        tm->tm_nfree = 0;
        continue;
      }
      if (x->d.m != 0) error("should not be free");
      object n = r->fl[t].next;
      memcpy(x, r->fl[t].copy, (size_t)tm->tm_size);
      SET_F_LINK(x, n);
      tm->tm_free = x;
      if (n) {
        if (n->d.m != 0) error("should not be free");
        n->d.m = FREE;
        SET_F_LINK(n, rest);
        tm->tm_nfree += 2;
      } else {
        tm->tm_nfree = 1;
      }
    }
  }
  fcall = r->fcall;
  vs_top = r->vs_top;
  if (vs_top < vs_limit) *vs_top = r->vs_top_word;
  vs_base = r->vs_base;
  lex_env = r->lex_env;
  bds_top = r->bds_top;
  if (bds_top >= bds_org) *bds_top = r->bds_entry;
  ihs_top = r->ihs_top;
  if (ihs_top >= ihs_org) *ihs_top = r->ihs_entry;
  if (string_register) {
    as_string(string_register)->st_fillp = r->sr_fillp;
    as_string(string_register)->st_dim = r->sr_dim;
    as_string(string_register)->st_self = r->sr_self;
  }
  if (token && type_of(token) == t_string) {
    as_string(token)->st_fillp = r->token_fillp;
    if (r->token_saved && as_string(token)->st_self) memcpy(as_string(token)->st_self, r->token_chars, (size_t)r->token_saved);
  }
  in_signal_handler = r->in_signal_handler;
  intern_flag = r->intern_flag;
}

/* ---------------------------------------------------------------------- *
 * Routing and delivery
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static void invoke_handler(int signo, int level) {
  interrupt_record r;
  before_interrupt(&r, level);
  signals_pending &= ~(1 << signo);
  int saved = in_signal_handler;
  if (level <= sig_normal) in_signal_handler |= 1;
  signals_allowed = level;
  our_signal_handler[signo](signo);
  signals_allowed = sig_none;
  in_signal_handler = saved;
  after_interrupt(&r, level);
}

// Allocates; may signal.
static void main_signal_handler(int signo) {
  if (signo == SIGTERM || signo == SIGHUP) {
    if (exit_signal || exit_in_progress) _exit(128 + signo);
    exit_signal = signo;
  }
  int a = signals_allowed;
  if (a < safety_required[signo]) {
    signals_pending |= 1 << signo;
    alarm(1);
    return;
  }
  signals_allowed = sig_none;
  if (signo == SIGUSR1 || signo == SIGIO) unblock_sigusr_sigio();
  invoke_handler(signo, a);
  signals_allowed = a;
}

// Allocates; may signal.
extern "C" void raise_pending_signals(int level) {
  if (level == sig_none || !interrupt_enable) return;
  int saved = signals_allowed;
  for (;;) {
    int sig = 0;
    for (const int *s = signals_handled; *s; s++)
      if ((signals_pending & (1 << *s)) && safety_required[*s] <= level) {
        sig = *s;
        break;
      }
    if (!sig) break;
    signals_pending &= ~(1 << sig);
    if (sig == SIGALRM && level > sig_try_to_delay) {
      alarm(0);
      continue;
    }
    if (our_signal_handler[sig]) invoke_handler(sig, level);
  }
  signals_allowed = saved;
}

// Allocation and the other safe points call this when signals_pending is
// set.  Code running at level 0 is never interrupted, not even at a safe
// point inside it.
extern "C" void deliver_pending_signals(void) {
  if (signals_pending & GC_STRESS_BIT) gc_stress_tick();
  if ((signals_pending & ~GC_STRESS_BIT) && signals_allowed != sig_none) raise_pending_signals(sig_safe);
}

extern "C" void tarvi_signal(int signo, signal_fn handler) {
  if (routed(signo)) {
    our_signal_handler[signo] = handler;
    handler = main_signal_handler;
  }
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sa.sa_flags = SA_RESTART;
  if (signo == SIGSEGV || signo == SIGBUS) sa.sa_flags |= SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, signo);
  sigaction(signo, &sa, nullptr);
}

/* ---------------------------------------------------------------------- *
 * The default handlers
 * ---------------------------------------------------------------------- */

// May signal.
// Synchronous faults leave the handler by a Lisp error, so the signal is
// unblocked first: a second one must find the handler again.
static void sigfpe(int sig) {
  tarvi_signal(SIGFPE, sigfpe);
  unblock_signals(SIGFPE);
  FEerror("Floating-point exception.", 0);
}

// May signal.
// A broken standard output ends the process as the signal's default
// would, quietly: nothing more can be shown, and reporting an error there
// would only break the pipe again.
static void sigpipe(int sig) {
  struct pollfd out = {1, POLLOUT, 0};
  if (poll(&out, 1, 0) == 1 && (out.revents & POLLERR)) {
    exit_in_progress = 1;
    flush_file_streams_at_exit(false);
    signal(SIGPIPE, SIG_DFL);
    unblock_signals(SIGPIPE);
    raise(SIGPIPE);
    _exit(141);
  }
  tarvi_signal(SIGPIPE, sigpipe);
  unblock_signals(SIGPIPE);
  perror("");
  FEerror("Broken pipe", 0);
}

// Allocates; may signal.
static void sigint(int sig) {
  unblock_signals(SIGINT);
  terminal_interrupt(1);
}

// Allocates.
static void sigalrm(int sig) {
  unblock_signals(SIGALRM);
  raise_pending_signals(sig_try_to_delay);
}

// Allocates; may signal.
static void sigterm(int sig) { end_on_signal(sig); }

extern "C" void lisp_exit(int code) {
  exit_in_progress = 1;
  if (flush_file_streams_at_exit(true) && code == 0) code = 1;
  exit(code);
}

extern "C" void end_on_signal(int signo) {
  // The signal stays blocked while its handler runs, and the handler is
  // left by a jump: a second one must reach main_signal_handler.
  unblock_signals(SIGTERM);
  unblock_signals(SIGHUP);
  frame_ptr f = frs_sch(sSexit_tag);
  if (f) {
    vs_base = vs_top;
    unwind(f, sSexit_tag);
  }
  lisp_exit(128 + signo);
}

// An exit() that lisp_exit did not make (a fatal error, a library's) still
// delivers the file streams' output; one that cannot be written ends the
// process with status 1.
static void flush_at_exit(void) {
  if (exit_in_progress) return;
  exit_in_progress = 1;
  if (flush_file_streams_at_exit(true)) _exit(1);
}

// Process state, as the hook is.
static void hook_exit(void) {
  static bool hooked;
  if (!hooked) atexit(flush_at_exit);
  hooked = true;
}

// The functions a user defines to answer SIGUSR1 and SIGIO; made at
// start-up, so a user's definition and the handler name the same symbol.
SI_SYMBOL(sSsigusr1_interrupt, "SIGUSR1-INTERRUPT");
SI_SYMBOL(sSsigio_interrupt, "SIGIO-INTERRUPT");
// Whether the environment's interrupt handling is on.
SI_SPECIAL(sSAinterrupt_enableA, "*INTERRUPT-ENABLE*", Ct);

// Allocates; may signal.
static void sigusr1(int sig) { ifuncall(sSsigusr1_interrupt, 1, Cnil); }
// Allocates; may signal.
static void sigio(int sig) { ifuncall(sSsigio_interrupt, 1, Cnil); }

extern "C" void install_default_signal_handlers(void) {
  tarvi_signal(SIGFPE, sigfpe);
  tarvi_signal(SIGPIPE, sigpipe);
  tarvi_signal(SIGINT, sigint);
  tarvi_signal(SIGUSR1, sigusr1);
  tarvi_signal(SIGIO, sigio);
  tarvi_signal(SIGALRM, sigalrm);
  tarvi_signal(SIGTERM, sigterm);
  tarvi_signal(SIGHUP, sigterm);
  hook_exit();
  signals_allowed = sig_normal;
  // A world saved in the stress mode, or with a signal pending, starts
  // afresh.
  signals_pending = 0;
  gc_stress_setup();
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static int32_t fixnum_arg(int i) { return fix(check_type_fixnum(&vs_base[i])); }

// (SIGNAL-SAFETY-REQUIRED signo level): a level of 0 or more replaces the
// signal's requirement; a negative one only reads it.
SI_VS_FUNCTION(init_signals, "SIGNAL-SAFETY-REQUIRED", siLsignal_safety_required) {
  check_arg(2);
  int32_t signo = fixnum_arg(0), level = fixnum_arg(1);
  if (signo < 0 || signo > 31) FEerror("Illegal signo:~a.", 1, vs_base[0]);
  if (level >= 0) safety_required[signo] = (unsigned char)(level > 255 ? 255 : level);
  RETURN_VS1(make_fixnum(safety_required[signo]));
}

// (ALLOW-SIGNAL signo): unblocks the signal and installs its recorded
// handler again.  The current level is left as it is: a level is not a bit
// set, and raising it would let routed signals run anywhere.
SI_VS_FUNCTION(init_signals, "ALLOW-SIGNAL", siLallow_signal) {
  check_arg(1);
  int32_t signo = fixnum_arg(0);
  if (signo < 0 || signo > 31) FEerror("Illegal signo:~a.", 1, vs_base[0]);
  unblock_signals(signo);
  if (our_signal_handler[signo]) {
    tarvi_signal(signo, our_signal_handler[signo]);
    RETURN_VS1(make_fixnum(1));
  }
  RETURN_VS1(make_fixnum(0));
}

// Allocates; may signal.
extern "C" void init_signals(void) {
  hook_exit();
  init_safety();
  init_signals_registrations();
}

/* ---------------------------------------------------------------------- *
 * The segmentation catcher
 * ---------------------------------------------------------------------- */

static void segmentation_catcher(int sig) {
  // The handler leaves by a non-local exit, so let the next fault through.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  error("Segmentation violation.");
}

// Faults from running out of native stack need a stack of their own.
static void *alt_stack;
enum { ALT_STACK_SIZE = 1 << 20 };

extern "C" void install_segmentation_catcher(void) {
  if (!alt_stack) {
    alt_stack = mmap(nullptr, ALT_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = ALT_STACK_SIZE;
    sigaltstack(&ss, nullptr);
  }
  struct sigaction sa = {};
  sa.sa_handler = segmentation_catcher;
  sa.sa_flags = SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
}
