// stacks.cpp: the Lisp stacks (value, bind, frame and invocation history)
// and the limits of the machine stack: their sizes, the overflow reserves
// and margins, taking reserves back, resetting the limits at the top level
// and multiplying the stacks.
#include "core/core.h"
#include "core/gc.h"
#include "host/host.h"
#include "types/types.h"

#include <string.h>
#include <sys/resource.h>

// Normal stack sizes in entries, and the overflow reserve of each.  The
// sizes let interpreted recursion go some 20,000 calls deep (each call
// takes about 8 value-stack words, 3 history entries and a frame).
// Overflows may nest, each inside the handler of the one before (a break
// loop that overflows the stack again): every stack has RESERVES reserves
// one after the other, then the margin a fatal error turned into a Lisp
// error runs on.
enum {
  VSSIZE = 8192 * 32, BDSSIZE = 1024 * 32, FRSSIZE = 1024 * 32, IHSSIZE = 1024 * 64,
  VS_RESERVE = 384, BDS_RESERVE = 120, FRS_RESERVE = 48, IHS_RESERVE = 96,
  VS_MARGIN = 128, BDS_MARGIN = 40, FRS_MARGIN = 16, IHS_MARGIN = 32,
  RESERVES = 16,
  // What lies beyond the normal size, in the static arrays and in the gaps.
  VS_GAP = RESERVES * VS_RESERVE + VS_MARGIN, BDS_GAP = RESERVES * BDS_RESERVE + BDS_MARGIN,
  FRS_GAP = RESERVES * FRS_RESERVE + FRS_MARGIN, IHS_GAP = RESERVES * IHS_RESERVE + IHS_MARGIN,
};


WORLD int stack_multiple = 1;
WORLD object stack_space;
WORLD char *cs_org, *cs_limit;
WORLD intptr_t cssize;

// The stacks hold nothing across a save (main empties them at every start),
// so their static arrays are process state, outside the saved world.
static object value_stack[VSSIZE + VS_GAP];
static struct bds_bd bind_stack[BDSSIZE + BDS_GAP];
static struct frame frame_stack[FRSSIZE + FRS_GAP];
static struct invocation_history ihs_stack[IHSSIZE + IHS_GAP];

// The extents of the four arrays, which the collector's scans of the
// static data pass by: their live parts are roots of their own.
extern "C" void static_stack_arrays(const char *extents[4][2]) {
  const char *r[4][2] = {{(const char *)value_stack, (const char *)(value_stack + VSSIZE + VS_GAP)},
                         {(const char *)bind_stack, (const char *)(bind_stack + BDSSIZE + BDS_GAP)},
                         {(const char *)frame_stack, (const char *)(frame_stack + FRSSIZE + FRS_GAP)},
                         {(const char *)ihs_stack, (const char *)(ihs_stack + IHSSIZE + IHS_GAP)}};
  memcpy(extents, r, sizeof r);
}

// The native stack the kernel asks for: deep interpreted recursion needs
// far more than the usual 8 MB soft limit.  The native-stack reserve a
// control-stack overflow releases (RESERVES of them, as for the Lisp
// stacks), the margin beyond them that a fatal error turned into a Lisp
// error runs on, and what is left beyond that for the kernel itself.
constexpr rlim_t CS_WANTED = (rlim_t)64 << 20;
constexpr intptr_t CS_RESERVE = 16000, CS_MARGIN = 16000, CS_SLACK = 64000;

// The reserves of one stack in use: for each, the frame-stack top when it
// was released.  A non-local exit to that frame or below it leaves the
// handler that runs on the reserve, so the reserve is taken back then.
struct reserves_in_use {
  int n;
  frame_ptr at[RESERVES];
};
static reserves_in_use vs_reserves, bds_reserves, frs_reserves, ihs_reserves, cs_reserves;
// How many reserves are in use on all stacks: unwind looks only at this.
int stack_reserves_in_use;

WORLD object *vs_org, *vs_limit, *vs_base, *vs_top;
WORLD bds_ptr bds_org, bds_limit, bds_top;
WORLD frame_ptr frs_org, frs_limit, frs_top;
WORLD ihs_ptr ihs_org, ihs_limit, ihs_top;
WORLD object *lex_env;
WORLD struct call_data fcall;

/* ---------------------------------------------------------------------- *
 * Stack overflow: an overflow releases the stack's next reserve and
 * signals a Lisp error that runs on it; an overflow with every reserve in
 * use is fatal.  A non-local exit out of a handler takes its reserve back,
 * and so does the top level's reset.  The entry that was to be pushed is
 * not pushed.
 * ---------------------------------------------------------------------- */

static void release_reserve(reserves_in_use &r) {
  kernel_assert(r.n < RESERVES);
  r.at[r.n++] = frs_top;
  stack_reserves_in_use++;
}

// The limit of a stack with r's reserves in use.
template <typename T>
static T *reserve_limit(T *org, int normal, int reserve, const reserves_in_use &r) {
  return org + (intptr_t)stack_multiple * normal + (intptr_t)r.n * reserve;
}

// Signals.
template <typename T>
[[noreturn]] static void overflow(T *org, T *&limit, int normal, int reserve, reserves_in_use &r, const char *msg,
                                  const char *fatal) {
  if (r.n < RESERVES && limit == reserve_limit(org, normal, reserve, r)) {
    release_reserve(r);
    limit += reserve;
    FEerror(msg, 0);
  }
  error(fatal);
}

extern "C" void vs_overflow(void) {
  overflow(vs_org, vs_limit, VSSIZE, VS_RESERVE, vs_reserves, "Value stack overflow.", "value stack overflow");
}
extern "C" void bds_overflow(void) {
  overflow(bds_org, bds_limit, BDSSIZE, BDS_RESERVE, bds_reserves, "Bind stack overflow.", "bind stack overflow");
}
extern "C" void frs_overflow(void) {
  overflow(frs_org, frs_limit, FRSSIZE, FRS_RESERVE, frs_reserves, "Frame stack overflow.", "frame stack overflow");
}
extern "C" void ihs_overflow(void) {
  overflow(ihs_org, ihs_limit, IHSSIZE, IHS_RESERVE, ihs_reserves, "Invocation history stack overflow.",
           "invocation history stack overflow");
}

// The native stack grows down: its limit lies below the origin.
static char *cs_reserve_limit(void) {
  return cs_org - cssize - (intptr_t)cs_reserves.n * CS_RESERVE;
}

extern "C" void cs_overflow(void) {
  if (cs_reserves.n < RESERVES && cs_limit >= cs_reserve_limit()) {
    release_reserve(cs_reserves);
    cs_limit -= CS_RESERVE;
    FEerror("Control stack overflow.", 0);
  }
  error("control stack overflow");
}

// A fatal error that becomes a Lisp error may come from a stack whose
// reserves are all in use; the handler then runs on the margin beyond them.
template <typename T>
static void open_margin(T *org, T *&limit, int normal, int reserve, const reserves_in_use &r, int margin) {
  if (r.n == RESERVES && limit == reserve_limit(org, normal, reserve, r)) limit += margin;
}

extern "C" void open_stack_margins(void) {
  open_margin(vs_org, vs_limit, VSSIZE, VS_RESERVE, vs_reserves, VS_MARGIN);
  open_margin(bds_org, bds_limit, BDSSIZE, BDS_RESERVE, bds_reserves, BDS_MARGIN);
  open_margin(frs_org, frs_limit, FRSSIZE, FRS_RESERVE, frs_reserves, FRS_MARGIN);
  open_margin(ihs_org, ihs_limit, IHSSIZE, IHS_RESERVE, ihs_reserves, IHS_MARGIN);
  if (cs_reserves.n == RESERVES && cs_limit == cs_reserve_limit()) cs_limit -= CS_MARGIN;
}

// Take back the reserves whose handlers an exit to frame fr leaves; true
// when any was.  The limit closes any margin opened beyond them.
static bool take_back(reserves_in_use &r, frame_ptr fr) {
  int n = r.n;
  while (r.n > 0 && fr <= r.at[r.n - 1]) r.n--;
  stack_reserves_in_use -= n - r.n;
  return r.n != n;
}

template <typename T>
static void take_back(T *org, T *&limit, int normal, int reserve, reserves_in_use &r, frame_ptr fr) {
  if (take_back(r, fr)) limit = reserve_limit(org, normal, reserve, r);
}

extern "C" void take_back_stack_reserves(frame_ptr fr) {
  take_back(vs_org, vs_limit, VSSIZE, VS_RESERVE, vs_reserves, fr);
  take_back(bds_org, bds_limit, BDSSIZE, BDS_RESERVE, bds_reserves, fr);
  take_back(frs_org, frs_limit, FRSSIZE, FRS_RESERVE, frs_reserves, fr);
  take_back(ihs_org, ihs_limit, IHSSIZE, IHS_RESERVE, ihs_reserves, fr);
  if (take_back(cs_reserves, fr)) cs_limit = cs_reserve_limit();
}

// Every reserve taken back: the stack's top must lie below its normal size.
template <typename T>
static bool reset_limit(T *org, T *top, T *&limit, int normal, reserves_in_use &r) {
  if (top >= org + (intptr_t)stack_multiple * normal) return false;
  stack_reserves_in_use -= r.n;
  r.n = 0;
  limit = org + (intptr_t)stack_multiple * normal;
  return true;
}

__attribute__((noinline)) static bool reset_cs_limit(void) {
  char here;
  if (&here <= cs_org - cssize + 64) return false;
  stack_reserves_in_use -= cs_reserves.n;
  cs_reserves.n = 0;
  cs_limit = cs_org - cssize;
  return true;
}

// At the prompt the machine stack below the top level is dead: it is
// zeroed as deep as an evaluation from a break loop usually reaches, so that
// the words earlier evaluations left there (such as the list that was being
// built when the heap ran out) are not taken for pointers when frames made
// later in their place are scanned by the collector.
__attribute__((noinline)) static void clear_dead_machine_stack(void) {
  constexpr intptr_t CLEARED = 128 << 10;
  char here;
  intptr_t room = &here - cs_limit - 8192;
  if (room <= 0) return;
  intptr_t n = room < CLEARED ? room : CLEARED;
  char *below = (char *)__builtin_alloca(n);
  memset(below, 0, (size_t)n);
  __asm__ volatile("" : : "r"(below) : "memory");
}

extern "C" void reset_stack_limits(void) {
  clear_dead_machine_stack();
  if (catch_fatal < 0) catch_fatal = 1;
  sgc_fault_count = 0;
  if (!reset_limit(vs_org, vs_top, vs_limit, VSSIZE, vs_reserves)) error("can't reset vs_limit");
  if (!reset_limit(bds_org, bds_top, bds_limit, BDSSIZE, bds_reserves)) error("can't reset bds_limit");
  if (!reset_limit(frs_org, frs_top, frs_limit, FRSSIZE, frs_reserves)) error("can't reset frs_limit");
  if (!reset_limit(ihs_org, ihs_top, ihs_limit, IHSSIZE, ihs_reserves)) error("can't reset ihs_limit");
  if (!reset_cs_limit()) error("can't reset cs_limit");
}

extern "C" void set_stacks_static(void) {
  vs_org = value_stack;
  vs_limit = vs_org + VSSIZE;
  bds_org = bind_stack;
  bds_limit = bds_org + BDSSIZE;
  frs_org = frame_stack;
  frs_limit = frs_org + FRSSIZE;
  ihs_org = ihs_stack;
  ihs_limit = ihs_org + IHSSIZE;
}

// Move one stack into a new area, keeping its top at the same entry index.
template <typename T>
static char *relocate_stack(char *area, T *&org, T *&top, T *&limit, int normal, int gap, int s) {
  T *neworg = (T *)area;
  intptr_t live = top - org + 1;
  if (live > 0) memcpy((void *)neworg, (void *)org, live * sizeof(T));
  top = neworg + (top - org);
  org = neworg;
  limit = org + (intptr_t)s * normal;
  return area + ((intptr_t)s * normal + gap) * sizeof(T);
}

// Allocates; may signal.
extern "C" object multiply_stacks(int m) {
  stack_multiple *= m;
  int s = stack_multiple;
  size_t total = ((size_t)s * VSSIZE + VS_GAP) * sizeof(object) +
                 ((size_t)s * BDSSIZE + BDS_GAP) * sizeof(struct bds_bd) +
                 ((size_t)s * FRSSIZE + FRS_GAP) * sizeof(struct frame) +
                 ((size_t)s * IHSSIZE + IHS_GAP) * sizeof(struct invocation_history);
  // Called only between two top levels: no reserve is in use.
  vs_reserves.n = bds_reserves.n = frs_reserves.n = ihs_reserves.n = 0;
  stack_reserves_in_use = cs_reserves.n;
  if (stack_space == OBJNULL) enter_mark_origin(&stack_space);
  object str = alloc_simple_string(0);
  char *body = alloc_contblock((int32_t)total);
  memset(body, 0, total);
  as_string(str)->st_self = body;
  as_string(str)->st_fillp = as_string(str)->st_dim = (int32_t)total;
  stack_space = str;
  // vs_top is the first free word; the relocation keeps "top" as the last
  // entry, so the value stack is moved by its last live word.
  object *old_vs_org = vs_org;
  object *vtop = vs_top - 1;
  char *p = relocate_stack(body, vs_org, vtop, vs_limit, VSSIZE, VS_GAP, s);
  vs_top = vtop + 1;
  p = relocate_stack(p, bds_org, bds_top, bds_limit, BDSSIZE, BDS_GAP, s);
  p = relocate_stack(p, frs_org, frs_top, frs_limit, FRSSIZE, FRS_GAP, s);
  relocate_stack(p, ihs_org, ihs_top, ihs_limit, IHSSIZE, IHS_GAP, s);
  // The base history entries and the lexical environment point into the
  // old value stack: rebase them.
  for (ihs_ptr h = ihs_org; h <= ihs_top; h++) h->ihs_base = vs_org + (h->ihs_base - old_vs_org);
  if (lex_env) lex_env = vs_org + (lex_env - old_vs_org);
  vs_base = vs_top;
  return make_fixnum(stack_multiple);
}

// Raise the soft stack limit towards CS_WANTED, as far as the hard limit
// allows.  Returns the native stack size to plan for: the size of the stack
// main maps for the Lisp, or the limit the process's own stack grows to.
extern "C" size_t raise_stack_limit(void) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_STACK, &rl) != 0) return 8 << 20;
  if (rl.rlim_cur == RLIM_INFINITY) return CS_WANTED;
  if (rl.rlim_cur < CS_WANTED) {
    rlim_t want = rl.rlim_max == RLIM_INFINITY || rl.rlim_max > CS_WANTED ? CS_WANTED : rl.rlim_max;
    if (want > rl.rlim_cur) {
      struct rlimit raised = {want, rl.rlim_max};
      if (setrlimit(RLIMIT_STACK, &raised) == 0) rl.rlim_cur = want;
    }
  }
  return rl.rlim_cur;
}

// The limit of the machine stack from cs_org, leaving the reserves, the
// margin and the kernel's slack beyond it inside soft bytes.
extern "C" void set_machine_stack_size(intptr_t soft) {
  cssize = soft - (RESERVES * CS_RESERVE + CS_MARGIN + CS_SLACK);
  cs_limit = cs_org - cssize;
}
