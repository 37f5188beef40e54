// startup.cpp (initialiser init_main): start-up and the small Lisp
// functions that live beside main.
//
// main takes one of two roads.  A saved world (initflag stored as 1) only
// re-creates what the image writer removed, sets up the stacks and signals
// and calls SYSTEM::TOP-LEVEL.  A bare kernel runs every initialiser first.
#include "start/start.h"
#include "host/host.h"
#include "image/fasl.h"
#include "types/types.h"
#include "io/io.h"
#include "interp/interp.h"
#include "core/gc.h"
#include "bignum/intkernel.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

WORLD int ARGC;
WORLD char **ARGV, **ENVP;
WORLD char *system_directory;
WORLD object *vs_marker;

WORLD object sLAfeaturesA;

SI_SPECIAL(sSAlisp_maxpagesA, "*LISP-MAXPAGES*", make_fixnum(real_maxpage));
SI_SPECIAL(sSAsystem_directoryA, "*SYSTEM-DIRECTORY*", make_simple_string(system_directory));
SI_SPECIAL(sSAmultiply_stacksA, "*MULTIPLY-STACKS*", Cnil);
SI_SPECIAL(sSAcommand_argsA, "*COMMAND-ARGS*", Cnil);
SI_SYMBOL(sStop_level, "TOP-LEVEL");
// The tag of the catch the top level runs in, which a signal that ends the
// process unwinds to.
SI_SYMBOL(sSexit_tag, "*EXIT-TAG*");

static char stdin_buf[8200], stdout_buf[8200];

/* ---------------------------------------------------------------------- *
 * main
 * ---------------------------------------------------------------------- */


static void push_base_frame(void) {
  vs_base = vs_top;
  ihs_push(Cnil);
  ihs_top->ihs_base = vs_top;
  lex_env = vs_top;
  vs_push(Cnil);
  vs_push(Cnil);
  vs_push(Cnil);
  vs_base = vs_top;
}

// Allocates; may signal.
static void call_top_level(void) {
  remember_error_handler();
  object *base = vs_top;
  if (frs_push(FRS_CATCH, sSexit_tag)) lisp_exit(128 + exit_signal);
  vs_base = base;
  funcall(sStop_level);
  frs_pop();
  vs_top = vs_base = base;
}

// Everything main does before it first calls the top level.  The fresh
// road returns after the initialisers; the saved road never returns.
// The buffer the system directory is kept in until the heap exists.
constexpr size_t DIRBUF_SIZE = 512;

// Allocates; may signal.
static void boot(int argc, char **argv, char **envp, char *dirbuf, char *stack_origin) {
  reserve_heap();
  restore_world();
  restore_int_stack();
  setvbuf(stdin, stdin_buf, _IOFBF, sizeof stdin_buf);
  setvbuf(stdout, stdout_buf, _IOFBF, sizeof stdout_buf);
  ARGC = argc;
  ARGV = argv;
  ENVP = envp;
  brel_self = argv[0];
  if (!initflag) {
    const char *slash = strrchr(argv[0], '/');
    const char *dir = argv[0][0] == '/' || slash ? argv[0] : "./";
    size_t len = slash ? (size_t)(slash - argv[0] + 1) : strlen(dir);
    if (argc > 1) {
      dir = argv[1];
      len = strlen(dir);
      if (len == 0 || dir[len - 1] != '/') {
        unrecoverable("can't get the system directory");
      }
    }
    // The directory must outlive argv and survive a save: initlisp copies
    // it into the heap once the heap exists.
    if (len >= DIRBUF_SIZE) len = DIRBUF_SIZE - 1;
    memcpy(dirbuf, dir, len);
    dirbuf[len] = 0;
    system_directory = dirbuf;
  }
  GBC_enable = 0;
  if (stack_space == OBJNULL) set_stacks_static();
  lex_stack_init();
  vs_base = vs_top = vs_org;
  for (int i = 1, zeros = 0; i < 200 && zeros <= 40; i++) {
    if (vs_org[i] == OBJNULL) zeros++;
    vs_org[i] = OBJNULL;
  }
  ihs_top = ihs_org - 1;
  bds_top = bds_org - 1;
  frs_top = frs_org - 1;
  cs_org = stack_origin;
  cssize = 80000;
  install_segmentation_catcher();
  set_machine_stack_size((intptr_t)raise_stack_limit());
  set_maxpage();

  if (initflag) {
    if (saving_system) {
      saving_system = 0;
      alloc_page(-(holepage + nrbpage));
    }
    initflag = 0;
    GBC_enable = 1;
    restart_streams();
    restart_read();
    set_default_time_zone();
    push_base_frame();
    interrupt_enable = 1;
    install_default_signal_handlers();
    as_symbol(sSAlisp_maxpagesA)->s_dbind = make_fixnum(real_maxpage);
    initflag = 1;
    for (;;) {
      call_top_level();
      object m = as_symbol(sSAmultiply_stacksA)->s_dbind;
      if (type_of(m) != t_fixnum) lisp_exit(0);
      multiply_stacks(fix(m));
    }
  }

  initlisp();
  push_base_frame();
  GBC_enable = 1;
  init_init();
  as_symbol(sLApackageA)->s_dbind = user_package;
  ihs_org->ihs_base = vs_top;
  lex_env = vs_top;
  vs_push(Cnil);
  vs_push(Cnil);
  vs_push(Cnil);
  vs_base = vs_top;
  initflag = 1;
  interrupt_enable = 1;
}

// Allocates; may signal.
extern "C" int lisp_main(int argc, char **argv, char **envp) {
  char dirbuf[DIRBUF_SIZE];
  boot(argc, argv, envp, dirbuf, (char *)__builtin_frame_address(0));
  call_top_level();
  return 0;
}

// Allocates; may signal.
// A kernel on the fresh road, initialised but not running its top level:
// what the kernel unit tests run in.  The native stack is scanned from the
// caller's frame, which must outlive every test.
extern "C" void lisp_boot_for_tests(int argc, char **argv, char **envp, void *stack_origin) {
  char dirbuf[DIRBUF_SIZE];
  boot(argc, argv, envp, dirbuf, (char *)stack_origin);
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static int int_value(object x) {
  if (type_of(x) == t_fixnum) return fix(x);
  FEwrong_type_argument(make_ordinary("INTEGER"), x);
  return 0;
}

// (BYE &optional status)
LISP_FUNCTION("BYE", fLbye, F_ARGD(0, 1, 0, 0))(object status) {
  lisp_exit(VFUN_NARGS == 1 ? int_value(status) : 0);
}

LISP_VS_NAME(init_main, "BY", Lbye);

SI_VS_FUNCTION(init_main, "ARGC", siLargc) {
  check_arg(0);
  RETURN_VS1(make_fixnum(ARGC));
}

SI_VS_FUNCTION(init_main, "ARGV", siLargv) {
  check_arg(1);
  object i = vs_base[0];
  if (type_of(i) != t_fixnum || fix(i) < 0 || fix(i) >= ARGC)
    FEerror("Illegal argument index: ~S.", 1, i);
  RETURN_VS1(make_simple_string(ARGV[fix(i)]));
}

SI_VS_FUNCTION(init_main, "GETENV", siLgetenv) {
  check_arg(1);
  object name = check_type_string(&vs_base[0]);
  if (as_string(name)->st_fillp > 255) FEerror("Too long name: ~S.", 1, name);
  char buf[256];
  const char *v = getenv(object_to_cstring(name, buf, sizeof buf));
  RETURN_VS1(v ? make_simple_string(v) : Cnil);
}

SI_VS_FUNCTION(init_main, "MARK-VS", siLmark_vs) {
  check_arg(0);
  vs_marker = vs_base;
  RETURN_VS1(Cnil);
}

SI_VS_FUNCTION(init_main, "CHECK-VS", siLcheck_vs) {
  check_arg(0);
  if (vs_base != vs_marker) FEerror("Value stack is flawed.", 0);
  RETURN_VS1(Cnil);
}

SI_FUNCTION("CATCH-FATAL", fScatch_fatal, F_ARGD(1, 1, 0, 0))(object n) {
  catch_fatal = int_value(n);
  RETURN1(Cnil);
}

SI_VS_FUNCTION(init_main, "RESET-STACK-LIMITS", siLreset_stack_limits) {
  check_arg(0);
  reset_stack_limits();
  RETURN_VS1(Cnil);
}


SI_VS_FUNCTION(init_main, "INIT-SYSTEM", siLinit_system) {
  check_arg(0);
  init_system();
  RETURN_VS1(Cnil);
}

SI_VS_FUNCTION(init_main, "ADDRESS", siLaddress) {
  check_arg(1);
  RETURN_VS1(make_fixnum((int32_t)(uintptr_t)vs_base[0]));
}

// Only a cell boundary on a page of cells, or one of the static objects,
// names an object; any other address is refused.
static bool is_object_address(uintptr_t a) {
  if (a == (uintptr_t)Cnil || a == (uintptr_t)Ct) return true;
  char *p = (char *)a;
  if (p < DBEGIN || p >= heap_end) return false;
  close_open_pages();   // an open page's cells are not yet written
  int t = type_map[page(p)];
  if (t >= t_end) return false;
  struct typemanager *tm = &tm_table[t];
  uintptr_t off = (uintptr_t)(p - pagetochar(page(p)));
  return off % tm->tm_size == 0 && off / tm->tm_size < (uintptr_t)tm->tm_nppage &&
         ((object)p)->d.m != FREE;
}

SI_VS_FUNCTION(init_main, "NANI", siLnani) {
  check_arg(1);
  object n = check_type_fixnum(&vs_base[0]);
  uintptr_t a = (uint32_t)fix(n);
  if (!is_object_address(a)) FEerror("~S is not the address of an object.", 1, n);
  RETURN_VS1((object)a);
}

SI_VS_FUNCTION(init_main, "INITIALIZATION-FAILURE", siLinitialization_failure) {
  check_arg(0);
  printf("lisp initialization failed\n");
  fflush(stdout);
  exit(0);
}

LISP_FUNCTION("IDENTITY", fLidentity, F_ARGD(1, 1, 0, 0))(object x) { RETURN1(x); }

LISP_FUNCTION("LISP-IMPLEMENTATION-VERSION", fLlisp_implementation_version, F_ARGD(0, 0, 0, 0))(void) {
  RETURN1(make_simple_string("April 1994"));
}


SI_VS_FUNCTION(init_main, "SAVE-SYSTEM", siLsave_system) {
  check_arg(1);
  save_system(vs_base[0]);
}


// Allocates; may signal.
extern "C" void init_main(void) {
  init_main_registrations();
  make_si_constant("LISP-PAGESIZE", make_fixnum(PAGESIZE));
  // What the machine is (an x86-64 running Linux, a Unix), and what this
  // system is and has.
  static const char *const features[] = {"TRUNCATE_USE_C", "CLX-LITTLE-ENDIAN", "X86-64", "LINUX",
                                         "SGC", "IEEE-FLOATING-POINT", "UNIX", "TARVI",
                                         "MARLO", "COMMON", "BREL"};
  object list = Cnil;
  for (int i = (int)(sizeof features / sizeof *features) - 1; i >= 0; i--)
    list = make_cons(make_ordinary(features[i]), list);
  // A call: the value is the list the loop above builds.
  sLAfeaturesA = make_special("*FEATURES*", list);
}
