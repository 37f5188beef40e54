// call.cpp: the one home of calling Lisp functions from native code.
// call_function is the one dispatch on a function's type; every entry here
// reaches the callee through it, with the choice of the callees that run
// without a history entry as its argument, or, where a fast link is made,
// calls the native entry it links as the linked cell will.  The entries
// differ in where the arguments are (on the value stack, in a block, as C
// arguments, as native words in the fcall channel), in whether they leave
// the values on the stack or return the first, and in that choice.  Also
// here: the conversions of native words that the descriptors (cmpinclude.h)
// describe.
//
// The exported entries and who needs them (declared in cmpinclude.h for
// compiled code unless said otherwise):
//   funcall, funcall_no_event           the values of a function, recorded or not
//   super_funcall, super_funcall_no_event   the same of a symbol's function
//   symbol_function                     a symbol's function, checked
//   lispcall, symlispcall (+ _no_event, simple_)   a function on a block of arguments
//   ifuncall1, ifuncall2, ifuncall3     the first value on C arguments
//   ifuncall1_quick                     the same with no history (compiled predicates)
//   ifuncall, ifuncall1_recorded, funcall_cfun   the kernel's calls on C arguments (core.h)
//   funcall_with_catcher                a call under a catch frame of its name
//   fcalln                              a function object in a variable, native arguments
//   call_or_link, call_or_link_closure  the stubs of value-stack link cells
//   call_proc, call_vproc, call_proc0   the stubs of native-argument link cells
//   IapplyVector, Ifuncall_n            values in fcall: APPLY, FUNCALL, macro hooks (call.h)
//   Iinvoke_c_function_from_value_stack, Iapply_ap   a described native entry (call.h)
//
// Values follow the value-stack protocol: the arguments between vs_base
// and vs_top, the values there on return.
#include "core/call.h"
#include "core/frames.h"
#include "interp/interp.h"
#include "host/host.h"
#include "types/num.h"

#include <stdarg.h>
#include <string.h>

/* ---------------------------------------------------------------------- *
 * Native words and objects
 * ---------------------------------------------------------------------- */

// The descriptors' fields are read through the accessors of cmpinclude.h;
// the link descriptor's count fields are six bits, so every count that
// one bounds fits an array of the native-argument limit.
static_assert(F_MAX_ARGS(-1) < NATIVE_ARGS_LIMIT, "a link descriptor's count overruns the argument arrays");

// Allocates; may signal: an infinity or a NaN that native code computed
// signals the overflow error, as it does from the generic arithmetic.
static object new_longfloat(double d) {
  finite_double(d);
  object x = alloc_object(t_longfloat);
  lf(x) = d;
  return x;
}
// Allocates; may signal.
static object new_shortfloat(float f) {
  finite_float(f);
  object x = alloc_object(t_shortfloat);
  sf(x) = f;
  return x;
}

// Allocates; may signal.
// A word of the given type as an object, and an object as a word.
static object word_to_object(word w, int type) {
  switch (type) {
    case F_object: return (object)w;
    case F_int: return make_fixnum((int32_t)(intptr_t)w);
    case F_double_ptr: return new_longfloat(*(double *)w);
    default: {
      uint32_t bits = (uint32_t)w;
      float f;
      memcpy(&f, &bits, sizeof f);
      return new_shortfloat(f);
    }
  }
}

// Allocates; may signal.
static word object_to_word(object x, int type) {
  switch (type) {
    case F_object: return (word)x;
    case F_int: return (word)(intptr_t)native_int_arg(x);   // a fixnum, as compiled code takes it
    case F_double_ptr:
      if (type_of(x) == t_fixnum) x = new_longfloat(fix(x));
      else if (type_of(x) == t_shortfloat) x = new_longfloat(sf(x));
      if (type_of(x) != t_longfloat) FEwrong_type_argument(make_ordinary("LONG-FLOAT"), x);
      return (word)&as_longfloat(x)->LFVAL;
    case F_shortfloat: {
      float f;
      if (type_of(x) == t_shortfloat) f = sf(x);
      else if (type_of(x) == t_longfloat) f = finite_float(lf(x));
      else if (type_of(x) == t_fixnum) f = (float)fix(x);
      else FEwrong_type_argument(make_ordinary("SHORT-FLOAT"), x);
      uint32_t bits;
      memcpy(&bits, &f, sizeof bits);
      return (word)bits;
    }
    default: error("unknown argument type in a descriptor");
  }
}

/* ---------------------------------------------------------------------- *
 * The dispatch
 * ---------------------------------------------------------------------- */

// Which callees a call runs without an invocation-history entry, as a set
// of their kinds: a value-stack function (t_cfun), a compiled closure with
// a turbo vector, and the other compiled functions (closures without one,
// simple and variable-argument functions).  A function described by a link
// descriptor pushes its own entry, and calling a symbol's function always
// records, as funcall of a symbol does.  Each entry passes a constant, so
// that the tests fold away.
enum history : unsigned {
  skip_cfun = 1, skip_turbo = 2, skip_compiled = 4,
  history_all = 0,
  history_but_cfun = skip_cfun,                 // the C-argument entries
  history_linked = skip_cfun | skip_turbo,      // a link stub with fast links on
  history_none = skip_cfun | skip_turbo | skip_compiled,
};

// The values a native-argument call left in fcall, moved onto the stack.
static void fcall_values_to_stack(object first) {
  int32_t n = fcall.nvalues;
  if (n < 0) n = 0;
  if (n > MULTIPLE_VALUES_LIMIT) n = MULTIPLE_VALUES_LIMIT;
  vs_top = vs_base;
  vs_reserve(n + 1);
  vs_base[0] = first;
  for (int32_t i = 1; i < n; i++) vs_base[i] = fcall.values[i];
  vs_top = vs_base + n;
}

// Allocates; may signal.
// A compiled closure without a turbo vector gets its environment conses
// pushed on the stack, then a copy of the arguments above them.
static void call_cclosure(object fun) {
  object *args = vs_base;
  int n = vs_nargs;
  object *p = vs_top;
  for (object e = as_cclosure(fun)->cc_env; type_of(e) == t_cons; e = cdr(e)) vs_push(e);
  object *copy = vs_top;
  vs_reserve(n);
  for (int i = 0; i < n; i++) copy[i] = args[i];
  vs_base = copy;
  vs_top = copy + n;
  ((void (*)(object *))as_cclosure(fun)->cc_self)(p);
}

static object call_described(object fun, int n, object *base);
static void call_symbol_function(object sym);
static void quick_call_sfun(object f);
static void call_vfun(object f);

// Allocates; may signal.
static void call_turbo(object fun) { ((void (*)(object **))as_cclosure(fun)->cc_self)(as_cclosure(fun)->cc_turbo); }

// Allocates; may signal.
// Calls fun on the arguments between vs_base and vs_top and leaves its
// values there, under a history entry unless h skips its kind.  Inlined
// into each entry, so that h is a constant there and the history tests
// fold away.
__attribute__((always_inline)) static inline void call_function(object fun, history h) {
  cs_check;
  bool event;
  switch (type_of(fun)) {
    case t_symbol:
      call_symbol_function(fun);
      return;
    case t_cfun:
      if (!(h & skip_cfun)) {
        ihs_push_base(fun, vs_base);
        as_cfun(fun)->cf_self();
        ihs_pop;
      } else {
        as_cfun(fun)->cf_self();
      }
      return;
    case t_cclosure:
      event = !(h & (as_cclosure(fun)->cc_turbo ? skip_turbo : skip_compiled));
      if (event) ihs_push_base(fun, vs_base);
      if (as_cclosure(fun)->cc_turbo) call_turbo(fun);
      else call_cclosure(fun);
      break;
    case t_sfun:
    case t_gfun:
      event = !(h & skip_compiled);
      if (event) ihs_push_base(fun, vs_base);
      quick_call_sfun(fun);
      break;
    case t_vfun:
      event = !(h & skip_compiled);
      if (event) ihs_push_base(fun, vs_base);
      call_vfun(fun);
      break;
    case t_afun:
    case t_closure:
      // Its own history entry, pushed by call_described.
      fcall_values_to_stack(call_described(fun, vs_nargs, vs_base));
      return;
    case t_cons:
      call_interpreted(fun);
      return;
    default:
      FEinvalid_function(fun);
  }
  if (event) ihs_pop;
}

// Allocates; may signal.
// The function in sym's function cell, under a history entry, as funcall
// of a symbol has it whatever the caller's choice.
__attribute__((noinline)) static void call_symbol_function(object sym) {
  object f = as_symbol(sym)->s_gfdef;
  if (f == OBJNULL) FEundefined_function(sym);
  call_function(f, history_all);
}

/* ---------------------------------------------------------------------- *
 * The funcall family: arguments between vs_base and vs_top, values there
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// The values of fun, under a history entry.
extern "C" void funcall(object fun) {
  if (fun == OBJNULL) FEerror("Undefined function.", 0);
  call_function(fun, history_all);
}

// Allocates; may signal.
// The values of fun, with no history entry (but for a symbol's function).
extern "C" void funcall_no_event(object fun) {
  if (fun == OBJNULL) FEerror("Undefined function.", 0);
  call_function(fun, history_none);
}

// May signal.
// The global function of sym, which must name neither a special form nor
// a macro.
extern "C" object symbol_function(object sym) {
  if (special_form_p(sym) || as_symbol(sym)->s_mflag) FEinvalid_function(sym);
  if (as_symbol(sym)->s_gfdef == OBJNULL) FEundefined_function(sym);
  return as_symbol(sym)->s_gfdef;
}

// Allocates; may signal.
// The values of fun, a symbol taken by symbol_function; under a history entry.
extern "C" void super_funcall(object fun) {
  if (type_of(fun) == t_symbol) fun = symbol_function(fun);
  funcall(fun);
}

// Allocates; may signal.
// The same with no history entry.
extern "C" void super_funcall_no_event(object fun) {
  if (type_of(fun) == t_symbol) fun = symbol_function(fun);
  call_function(fun, history_none);
}

/* ---------------------------------------------------------------------- *
 * C arguments
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// Push the arguments as a new frame at vs_top, call, keep the first value
// and give the stack back as it was.  A native function runs without a
// history entry unless recorded; quick calls every function without one,
// as compiled code's FUNCALL does.
enum call_entry { entry_plain, entry_recorded, entry_quick };

static object call_first_value(object fun, int n, object *args, call_entry how = entry_plain) {
  object *old_base = vs_base, *base = vs_top;
  vs_reserve(n);
  for (int i = 0; i < n; i++) base[i] = args[i];
  vs_top = base + n;
  vs_base = base;
  if (type_of(fun) == t_symbol) fun = symbol_function(fun);
  call_function(fun, how == entry_plain ? history_but_cfun : how == entry_recorded ? history_all : history_none);
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = base;
  vs_base = old_base;
  return r;
}

// Allocates; may signal.
// The first value of fun (a symbol: its function) on n arguments.
extern "C" object ifuncall(object fun, int n, ...) {
  object args[NATIVE_ARGS_LIMIT];
  va_list ap;
  va_start(ap, n);
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  for (int i = 0; i < n; i++) args[i] = va_arg(ap, object);
  va_end(ap);
  return call_first_value(fun, n, args);
}

// Allocates; may signal.
// The first value of fun on one argument.
extern "C" object ifuncall1(object fun, object a) { return call_first_value(fun, 1, &a); }
// Allocates; may signal.
// The same under a history entry also for a value-stack function.
extern "C" object ifuncall1_recorded(object fun, object a) { return call_first_value(fun, 1, &a, entry_recorded); }
// Allocates; may signal.
// The same with no history entry at all.
extern "C" object ifuncall1_quick(object fun, object a) { return call_first_value(fun, 1, &a, entry_quick); }
// Allocates; may signal.
// The first value of fun on two arguments.
extern "C" object ifuncall2(object fun, object a, object b) {
  object args[2] = {a, b};
  return call_first_value(fun, 2, args);
}
// Allocates; may signal.
// The first value of fun on three arguments.
extern "C" object ifuncall3(object fun, object a, object b, object c) {
  object args[3] = {a, b, c};
  return call_first_value(fun, 3, args);
}

// Allocates; may signal.
// The first value (NIL when none) of the value-stack entry self on n
// arguments; the stack given back.
extern "C" object funcall_cfun(vs_fn self, int n, ...) {
  object *old_base = vs_base, *base = vs_top;
  va_list ap;
  va_start(ap, n);
  vs_reserve(n);
  for (int i = 0; i < n; i++) *vs_top++ = va_arg(ap, object);
  va_end(ap);
  vs_base = base;
  self();
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = base;
  vs_base = old_base;
  return r;
}

/* ---------------------------------------------------------------------- *
 * The lispcall family: p[0] or a symbol's function on a block of arguments
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static void call_block(object fun, object *args, int n, bool event) {
  if (fun == OBJNULL) FEerror("Undefined function.", 0);
  vs_base = args;
  vs_top = args + n;
  call_function(fun, event ? history_all : history_none);
}

// Allocates; may signal.
// The values of p[0] on p[1] to p[n], left on the stack.
extern "C" void lispcall(object *p, int n) { call_block(p[0], p + 1, n, true); }
// Allocates; may signal.
// The same with no history entry.
extern "C" void lispcall_no_event(object *p, int n) { call_block(p[0], p + 1, n, false); }
// Allocates; may signal.
// The values of sym's function on the n arguments at base.
extern "C" void symlispcall(object sym, object *base, int n) { call_block(symbol_function(sym), base, n, true); }
// Allocates; may signal.
// The same with no history entry.
extern "C" void symlispcall_no_event(object sym, object *base, int n) {
  call_block(symbol_function(sym), base, n, false);
}

// The simple_ entries: the same calls returning the first value, with
// vs_top given back.
#define SIMPLE(call) do { object *top_ = vs_top; call; object r_ = vs_base[0]; vs_top = top_; return r_; } while (0)
// Allocates; may signal.
extern "C" object simple_lispcall(object *p, int n) { SIMPLE(lispcall(p, n)); }
// Allocates; may signal.
extern "C" object simple_lispcall_no_event(object *p, int n) { SIMPLE(lispcall_no_event(p, n)); }
// Allocates; may signal.
extern "C" object simple_symlispcall(object sym, object *base, int n) { SIMPLE(symlispcall(sym, base, n)); }
// Allocates; may signal.
extern "C" object simple_symlispcall_no_event(object sym, object *base, int n) {
  SIMPLE(symlispcall_no_event(sym, base, n));
}

// Allocates; may signal.
// funcall under a catch frame of (name . count).
extern "C" void funcall_with_catcher(object name, object fun) {
  int n = vs_nargs;
  object tag = make_cons(name, make_fixnum(n > NATIVE_ARGS_LIMIT ? NATIVE_ARGS_LIMIT : n));
  object *volatile base = vs_base;
  if (frs_push(FRS_CATCH, tag)) {
    nlj_active = 0;
    frs_pop();
    return;
  }
  vs_base = base;
  funcall(fun);
  frs_pop();
}

/* ---------------------------------------------------------------------- *
 * Simple and variable-argument compiled functions on the value stack
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// One value: the result, converted as the descriptor says.  The count is
// checked: an unchecked call with the wrong count would hand the callee
// words that are not its arguments.
static void quick_call_sfun(object f) {
  int32_t argd = as_sfun(f)->sfn_argd;
  int n = sfun_nargs(argd);
  if (vs_nargs != n) check_arg_failed(n);
  word args[NATIVE_ARGS_LIMIT];
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  bool typed = sfun_typed(argd);
  for (int i = 0; i < n; i++) {
    object a = vs_base[i];
    if (typed && sfun_arg_type(argd, i) != f_object) {
      if (type_of(a) != t_fixnum) FEwrong_type_argument(make_ordinary("FIXNUM"), a);
      args[i] = (word)(intptr_t)fix(a);
    } else {
      args[i] = (word)a;
    }
  }
  object r = c_apply_n(as_sfun(f)->sfn_self, n, args);
  int rt = sfun_result_type(argd);
  if (rt == f_fixnum) r = make_fixnum((int32_t)(intptr_t)r);
  else if (rt != f_object) FEerror("Bad result type", 0);
  vs_top = vs_base + 1;
  vs_base[0] = r;
}

// Allocates; may signal.
// One value: the result, the count checked against the function's range.
static void call_vfun(object f) {
  int n = vs_nargs;
  if (n < as_vfun(f)->vfn_minargs) FEtoo_few_arguments(vs_base, vs_top);
  if (n > as_vfun(f)->vfn_maxargs) FEtoo_many_arguments(vs_base, vs_top);
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  word args[NATIVE_ARGS_LIMIT];
  for (int i = 0; i < n; i++) args[i] = (word)vs_base[i];
  VFUN_NARGS = n;
  object r = c_apply_n(as_vfun(f)->vfn_self, n, args);
  vs_top = vs_base + 1;
  vs_base[0] = r;
}

/* ---------------------------------------------------------------------- *
 * fcalln: the callee in fcall.fun, the count in VFUN_NARGS
 * ---------------------------------------------------------------------- */

static object first_of_values(object *base) {
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = base;
  return r;
}

// Allocates; may signal.
// A value-stack function called with at most 10 native arguments: its
// first value.
static object fcalln_vs(object fun, int n, object *args) {
  if (n > 10) FEerror("bad args", 0);
  return call_first_value(fun, n, args);
}

// Allocates; may signal.
// The result of the vfun in fcall.fun, given the words as they are.
static object fcalln_vfun(object *args) {
  int n = VFUN_NARGS;
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  return c_apply_n(as_vfun(fcall.fun)->vfn_self, n, (word *)args);
}

// Allocates; may signal.
// The first value of fcall.fun, boxed or raw as the descriptor in
// fcall.argd says: the count in the minimum field (a plain count has
// nothing else), the result type at bits 15-16 and two bits per argument
// from bit 17.
static object fcalln_general(object *args) {
  int32_t argd = VFUN_NARGS;
  int n = F_MIN_ARGS(argd);
  object fun = fcall.fun;
  object *old_base = vs_base, *base = vs_top;
  vs_reserve(n);
  for (int i = 0; i < n; i++) {
    int t = F_ARG_TYPE(argd, i);
    if (t == F_object) *vs_top++ = args[i];
    else if (t == F_int) *vs_top++ = make_fixnum((int32_t)(intptr_t)args[i]);
    else FEerror("bad type", 0);
  }
  vs_base = base;
  funcall(fun);
  object r = first_of_values(base);
  vs_base = old_base;
  int rt = F_RESULT_TYPE(argd);
  if (rt == F_int) return (object)(intptr_t)(type_of(r) == t_fixnum ? fix(r) : 0);
  if (rt != F_object) FEerror("bad type", 0);
  return r;
}

// Allocates; may signal.
// The first value of fcall.fun on the native arguments.  A value-stack
// function's or a compiled closure's arguments, at most 10, go straight
// onto the stack; every other callee takes them from an array: a vfun as
// many as the count says (up to the limit), anything else as the
// descriptor's count.
extern "C" object fcalln(object first, ...) {
  object fun = fcall.fun;
  int raw = VFUN_NARGS;
  va_list ap;
  enum { by_stack, by_vfun, by_descriptor } how =
      type_of(fun) == t_cfun || type_of(fun) == t_cclosure ? by_stack : type_of(fun) == t_vfun ? by_vfun : by_descriptor;
  if (how == by_stack && raw >= 0 && raw <= 10) {
    object *old_base = vs_base, *base = vs_top;
    vs_reserve(raw);
    va_start(ap, first);
    if (raw > 0) base[0] = first;
    for (int i = 1; i < raw; i++) base[i] = va_arg(ap, object);
    va_end(ap);
    vs_top = base + raw;
    vs_base = base;
    call_function(fun, history_but_cfun);
    object r = first_of_values(base);
    vs_base = old_base;
    return r;
  }
  int n = how == by_descriptor ? F_MIN_ARGS(raw) : raw > NATIVE_ARGS_LIMIT ? NATIVE_ARGS_LIMIT : raw < 0 ? 0 : raw;
  object args[NATIVE_ARGS_LIMIT];
  va_start(ap, first);
  if (n > 0) args[0] = first;
  for (int i = 1; i < n; i++) args[i] = va_arg(ap, object);
  va_end(ap);
  if (how == by_stack) return fcalln_vs(fun, raw, args);
  if (how == by_vfun) return fcalln_vfun(args);
  return fcalln_general(args);
}

/* ---------------------------------------------------------------------- *
 * Functions described by a link descriptor (t_afun, t_closure)
 * ---------------------------------------------------------------------- */

// Signals.
static void check_described_count(int n, int32_t d) {
  if (n < F_MIN_ARGS(d) || n > F_MAX_ARGS(d)) FEerror("Wrong number of args", 0);
}

// Allocates; may signal.
// The entry f described by d on the n objects at args, a count d admits,
// passed as the words d types them; its result as an object.  fun, unless
// null, is put in fcall.fun for the entry.
static object apply_described(native_fn f, int32_t d, int n, object *args, object fun) {
  word words[NATIVE_ARGS_LIMIT];
  for (int i = 0; i < n; i++) words[i] = object_to_word(args[i], F_ARG_TYPE(d, i));
  VFUN_NARGS = n;
  if (fun) fcall.fun = fun;
  object r = c_apply_n(f, n, words);
  return word_to_object((word)r, F_RESULT_TYPE(d));
}

// Allocates; may signal.
// fun on the n arguments at base, which lie below vs_top, under a history
// entry: its first value, further values in fcall; the stack given back to
// base.
static object call_described(object fun, int n, object *base) {
  int32_t d = as_closure(fun)->cl_argd;
  check_described_count(n, d);
  ihs_push_base(fun, base);
  object r = apply_described(as_closure(fun)->cl_self, d, n, base, fun);
  if (F_CALLER_SETS_ONE_VAL(d)) fcall.nvalues = 1;
  vs_top = base;
  ihs_pop;
  return r;
}

// Allocates; may signal.
// The first value of fun on the n arguments at args (copied above vs_top
// unless they are there), further values in fcall; the stack given back.
extern "C" object IapplyVector(object fun, int n, object *args) {
  cs_check;
  object *base = vs_top;
  if (args != base) {
    vs_reserve(n);
    memmove(base, args, n * sizeof(object));
  }
  vs_top = base + n;
  // A described function keeps its values in fcall; any other leaves them
  // on the stack, whence they are moved there.
  if (type_of(fun) == t_afun || type_of(fun) == t_closure) return call_described(fun, n, base);
  object *old_base = vs_base;
  vs_base = base;
  funcall(fun);
  object r = Ivs_values();
  vs_top = base;
  vs_base = old_base;
  return r;
}

// Allocates; may signal.
// The native entry f, described by d, on the value-stack arguments: its
// values left on the stack (the first also returned).
extern "C" object Iinvoke_c_function_from_value_stack(native_fn f, int32_t d) {
  int n = vs_nargs;
  check_described_count(n, d);
  object r = apply_described(f, d, n, vs_base, nullptr);
  if (F_CALLER_SETS_ONE_VAL(d)) {
    vs_base[0] = r;
    vs_top = vs_base + 1;
  } else {
    fcall_values_to_stack(r);
  }
  return r;
}

// Allocates; may signal.
// The first value of fun on n C arguments, further values in fcall.
extern "C" object Ifuncall_n(object fun, int n, ...) {
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  object *base = vs_top;
  vs_reserve(n);
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n; i++) base[i] = va_arg(ap, object);
  va_end(ap);
  return IapplyVector(fun, n, base);
}

// Allocates; may signal.
// The result of the native entry f on the VFUN_NARGS words at args.
extern "C" object Iapply_ap(native_fn f, word *args) {
  int n = VFUN_NARGS;
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  word copy[NATIVE_ARGS_LIMIT];
  if (n > 0) memcpy(copy, args, n * sizeof(word));
  return c_apply_n(f, n, copy);
}

/* ---------------------------------------------------------------------- *
 * Calls through a link cell: the callee linked into the cell when its
 * kind and descriptor match the caller's, else called through the dispatch
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// The stub of a value-stack call's cell: sym's function on the value-stack
// arguments.  With fast links on, a value-stack function is linked into the
// cell, and it and a compiled closure with a turbo vector (which is not)
// run without a history entry; with them off every callee records.
extern "C" void call_or_link(object sym, void *cell_address) {
  object fn = as_symbol(sym)->s_gfdef;
  if (fn == OBJNULL) FEinvalid_function(sym);
  if (!Rset) {
    call_function(fn, history_all);
    return;
  }
  if (type_of(fn) == t_cfun) link_cell((void **)cell_address, (void *)as_cfun(fn)->cf_self);
  call_function(fn, history_linked);
}

// Allocates; may signal.
// The other branch of a call of a function of the caller's file that has a
// native entry, taken while the cell holds anything but the function's
// value-stack entry: the n arguments (objects) go into the caller's frame
// at slots, or at the stack's top (the file's stub of the callee calls it
// so), which they then frame, and the call goes through the cell as a
// value-stack call.  One call in the generated C in place of the pushes.
extern "C" void call_link_args(void *cell_address, object *slots, int n, ...) {
  if (slots + n >= vs_limit) vs_overflow();
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n; i++) slots[i] = va_arg(ap, object);
  va_end(ap);
  vs_base = slots;
  vs_top = slots + n;
  (*(void (**)(void))cell_address)();
}

// Allocates; may signal.
// The value-stack entry of a compiled function with a native entry, for
// the module's record of it (cmpinclude.h): the count checked when the
// record asks, each argument passed as the native entry takes it, and the
// values left on the stack where it leaves them.  The slots that passed
// the arguments are then cleared: they lie in the caller's frame, which
// reads only the values, and an argument left there would be kept alive
// by every collection until the caller wrote the slot again or returned;
// only when the values lie above them, which they do unless the entry was
// called with too few arguments unchecked.  An entry that returns a word
// leaves no values: the word, boxed, is the one value, in the first slot.
// Its result register is read as a word, of which an int's are the low 32
// bits.
extern "C" void call_twin_entry(const struct twin_entry *e) {
  object *base = vs_base;
  int n = e->nargs;
  if (e->checked && vs_top - base != n) check_arg_failed(n);
  word w[NATIVE_ARGS_LIMIT];
  for (int i = 0; i < n; i++)
    w[i] = e->ints >> i & 1 ? (word)(intptr_t)fix(base[i]) : (word)base[i];
  typedef object (*any_args_fn)(...);
  any_args_fn f = (any_args_fn)e->native;
  object r;
  switch (n) {
    case 0: r = f(); break;
    case 1: r = f(w[0]); break;
    case 2: r = f(w[0], w[1]); break;
    case 3: r = f(w[0], w[1], w[2]); break;
    case 4: r = f(w[0], w[1], w[2], w[3]); break;
    default: r = c_apply_n(e->native, n, w);
  }
  if (e->result != TWIN_OBJECT) {
    base[0] = e->result == TWIN_INT ? make_fixnum((int32_t)(word)r) : fix_exact((int64_t)(word)r);
    vs_base = base;
    vs_top = base + 1;
    for (int i = 1; i < n; i++) base[i] = Cnil;
    return;
  }
  if (vs_base >= base + n)
    for (int i = 0; i < n; i++) base[i] = Cnil;
}

// Allocates; may signal.
// The stub of a cell that may call a compiled closure with a turbo vector:
// with fast links on, such a closure's entry is linked into the cell and
// its turbo vector into the caller's slot; this call records in either
// state.  Any other callee as call_or_link has it.
extern "C" void call_or_link_closure(object sym, void *cell_address, void *turbo_address) {
  object fn = as_symbol(sym)->s_gfdef;
  if (fn == OBJNULL) FEinvalid_function(sym);
  if (type_of(fn) != t_cclosure || !as_cclosure(fn)->cc_turbo) {
    call_or_link(sym, cell_address);
    return;
  }
  if (Rset) {
    link_cell((void **)cell_address, (void *)as_cclosure(fn)->cc_self);
    *(void **)turbo_address = (void *)as_cclosure(fn)->cc_turbo;
  }
  call_function(fn, history_all);
}

// Allocates; may signal.
// The result of sym's function on the words at args, typed by the fixed-
// argument descriptor argd (with VFUN_NARG_BIT: a vfun's count).  The call
// that links a simple or variable-argument function calls its entry as the
// linked cell will, without a history entry; any other callee is called
// through the dispatch under one.
extern "C" object call_proc(object sym, void *cell_address, int32_t argd, word *args) {
  void **cell = (void **)cell_address;
  if (type_of(sym) != t_symbol) sym = check_type_symbol(&sym);
  object fn = as_symbol(sym)->s_gfdef;
  int n = sfun_nargs(argd);
  if (Rset && fn != OBJNULL && !as_symbol(sym)->s_mflag) {
    if (type_of(fn) == t_vfun) {
      if (n < as_vfun(fn)->vfn_minargs || n > as_vfun(fn)->vfn_maxargs || (argd & ~(SFUN_NARGS_MASK | VFUN_NARG_BIT)))
        FEerror("Arg or result mismatch in call to  ~s", 1, sym);
      if (argd & VFUN_NARG_BIT) link_cell(cell, (void *)as_vfun(fn)->vfn_self);
      else VFUN_NARGS = n;
      if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
      return c_apply_n(as_vfun(fn)->vfn_self, n, args);
    }
    if (type_of(fn) == t_sfun || type_of(fn) == t_gfun) {
      if (as_sfun(fn)->sfn_argd != (argd & ~VFUN_NARG_BIT)) FEerror("Arg or result mismatch in call to  ~s", 1, sym);
      link_cell(cell, (void *)as_sfun(fn)->sfn_self);
      if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
      return c_apply_n(as_sfun(fn)->sfn_self, n, args);
    }
  }
  fn = symbol_function(sym);
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  object objects[NATIVE_ARGS_LIMIT];
  for (int i = 0; i < n; i++)
    objects[i] = sfun_arg_type(argd, i) != f_object ? make_fixnum((int32_t)(intptr_t)args[i]) : (object)args[i];
  object r = call_first_value(fn, n, objects, entry_recorded);
  if (sfun_result_type(argd) != f_object) return (object)(intptr_t)(type_of(r) == t_fixnum ? fix(r) : 0);
  return r;
}

// Allocates; may signal.
// call_proc of VFUN_NARGS object words.
extern "C" object call_vproc(object sym, void *cell, word *args) {
  return call_proc(sym, cell, VFUN_NARGS | VFUN_NARG_BIT, args);
}

// Allocates; may signal.
// call_proc of no arguments.
extern "C" object call_proc0(object sym, void *cell) { return call_proc(sym, cell, 0, nullptr); }
