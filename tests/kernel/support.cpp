// support.cpp: the error catcher used by the kernel tests.
#include "support.h"

#include "core/gc.h"
#include "io/format.h"
#include "io/print.h"
#include "io/read.h"

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

// These four describe the innermost active signals_lisp_error call, because the handler takes no C
// arguments and can find its jump target, record and reply nowhere else. Each call saves the
// previous values and puts them back, so calls may nest.
static jmp_buf *catcher;
static lisp_error *caught;
static object correctable_reply = OBJNULL;
static void (*reply_hook)() = nullptr;

// Anything but a string or symbol leaves an empty text, so the handler can pass value-stack slots
// without checking their type first.
static void copy_text(char *dst, size_t size, object x) {
  dst[0] = 0;
  if (x == OBJNULL || (type_of(x) != t_string && type_of(x) != t_symbol)) return;
  object_to_cstring(x, dst, size);
}

// The handler the tests install as SYSTEM::UNIVERSAL-ERROR-HANDLER.
static void test_error_handler(void) {
  lisp_error *e = caught;
  int n = vs_nargs;
  copy_text(e->name, sizeof e->name, vs_base[0]);
  e->correctable = vs_base[1] != Cnil;
  copy_text(e->function, sizeof e->function, vs_base[2]);
  copy_text(e->message, sizeof e->message, vs_base[4]);
  // The first five values are fixed and the format arguments start at index 5, so 7 values give
  // nargs 2. nargs keeps the full count even when args holds just the first 8.
  e->nargs = n - 5;
  for (int i = 0; i < n - 5 && i < 8; i++) e->args[i] = vs_base[5 + i];
  if (e->correctable && correctable_reply != OBJNULL) {
    if (reply_hook) reply_hook();
    // Returning with one value on the stack lets the signalling code go on with the reply; the
    // record stays filled in.
    vs_base[0] = correctable_reply;
    vs_top = vs_base + 1;
    return;
  }
  longjmp(*catcher, 1);
}

bool signals_lisp_error(void (*fn)(void *), void *arg, lisp_error *out, object reply,
                        void (*before_reply)()) {
  static object handler = OBJNULL;
  if (handler == OBJNULL) {
    handler = make_cfun(test_error_handler, sSuniversal_error_handler, Cnil, nullptr, 0);
    enter_mark_origin(&handler);
  }
  object saved_handler = sSuniversal_error_handler->s.s_gfdef;
  sSuniversal_error_handler->s.s_gfdef = handler;
  jmp_buf here;
  jmp_buf *outer = catcher;
  lisp_error *outer_out = caught;
  object outer_reply = correctable_reply;
  void (*outer_hook)() = reply_hook;
  reply_hook = before_reply;
  object *volatile vs = vs_top, *volatile base = vs_base;
  volatile bds_ptr bds = bds_top;
  volatile ihs_ptr ihs = ihs_top;
  volatile frame_ptr frs = frs_top;
  object *volatile lex = lex_env;
  object *volatile lex_stack = lex_stack_top;
  // The jump below skips the protect frames that put the reader's, the
  // printer's and FORMAT's current state back, so it does that itself.
  struct print_state *volatile print = current_print;
  struct read_state *volatile read = current_read;
  struct format_state *volatile format = current_format;
  catcher = &here;
  caught = out;
  correctable_reply = reply;
  // The cleared name tells a plain return of fn from one where the handler ran and replied.
  memset(out, 0, sizeof *out);
  // Written after setjmp, so it must be volatile to have a defined value after the longjmp.
  volatile bool signalled = false;
  if (setjmp(here) == 0) {
    fn(arg);
    // A correctable error answered with the reply also counts.
    signalled = out->name[0] != 0;
  } else {
    signalled = true;
    while (bds_top > bds) bds_unwind1;
    vs_top = vs;
    vs_base = base;
    ihs_top = ihs;
    frs_top = frs;
    lex_env = lex;
    lex_stack_top = lex_stack;
    current_print = print;
    current_read = read;
    current_format = format;
  }
  // Reached on both paths, so an enclosing call gets its own catcher, record, reply and hook back.
  catcher = outer;
  caught = outer_out;
  correctable_reply = outer_reply;
  reply_hook = outer_hook;
  sSuniversal_error_handler->s.s_gfdef = saved_handler;
  return signalled;
}

std::string lisp_text(object x) { return std::string(x->st.st_self, x->st.st_fillp); }

// The arguments are pushed above the caller's values and vs_base moves up to them only for the
// call. No values returned counts as NIL. If the function signals, the jump skips the last resets
// and signals_lisp_error restores both pointers instead.
object call_lisp(const char *name, std::initializer_list<object> args) {
  object sym = make_string_copy(name, (int32_t)strlen(name));
  vs_push(sym);
  object f = find_symbol(sym, system_package);
  vs_popp;
  object *old = vs_base;
  object *base = vs_top;
  for (object a : args) vs_push(a);
  vs_base = base;
  funcall(f);
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = base;
  vs_base = old;
  return r;
}

// Only the first positive call saves the variable, so going from 2 to 3 and then 0 still brings
// back the setting from before the 2.
void set_gc_stress(int every) {
  static std::string saved;
  static bool have_saved = false;
  if (every > 0) {
    if (!have_saved) {
      const char *e = getenv("TARVI_GC_STRESS");
      saved = e ? e : "";
      have_saved = true;
    }
    setenv("TARVI_GC_STRESS", std::to_string(every).c_str(), 1);
  } else if (have_saved) {
    if (saved.empty()) unsetenv("TARVI_GC_STRESS");
    else setenv("TARVI_GC_STRESS", saved.c_str(), 1);
    have_saved = false;
  }
  gc_stress_setup();
}
