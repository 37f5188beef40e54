// call.cpp: calling Lisp functions from native code: on the value stack,
// on a block of arguments, on one to three C arguments, or on native
// arguments through the fcall channel; and the calls of simple and
// variable-argument compiled functions from the value stack.
#include "interp/eval.h"

#include <stdarg.h>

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
  if (how == entry_quick) super_funcall_no_event(fun);
  else {
    if (type_of(fun) == t_symbol) fun = symbol_function(fun);
    if (type_of(fun) == t_cfun && how == entry_plain) fun->cf.cf_self();
    else super_funcall(fun);
  }
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = base;
  vs_base = old_base;
  return r;
}

// Allocates; may signal.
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
extern "C" object ifuncall1(object fun, object a) { return call_first_value(fun, 1, &a); }
// Allocates; may signal.
extern "C" object ifuncall1_recorded(object fun, object a) { return call_first_value(fun, 1, &a, entry_recorded); }
// Allocates; may signal.
extern "C" object ifuncall1_quick(object fun, object a) { return call_first_value(fun, 1, &a, entry_quick); }
// Allocates; may signal.
extern "C" object ifuncall2(object fun, object a, object b) {
  object args[2] = {a, b};
  return call_first_value(fun, 2, args);
}
// Allocates; may signal.
extern "C" object ifuncall3(object fun, object a, object b, object c) {
  object args[3] = {a, b, c};
  return call_first_value(fun, 3, args);
}

// Allocates; may signal.
extern "C" object imfuncall(object fun, int n, ...) {
  object *base = vs_top;
  va_list ap;
  va_start(ap, n);
  vs_reserve(n);
  for (int i = 0; i < n; i++) *vs_top++ = va_arg(ap, object);
  va_end(ap);
  vs_base = base;
  if (type_of(fun) == t_symbol) fun = symbol_function(fun);
  if (type_of(fun) == t_cfun) fun->cf.cf_self();
  else super_funcall(fun);
  return vs_top > vs_base ? vs_base[0] : Cnil;
}

// Allocates; may signal.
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
 * The lispcall family
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static void call_block(object fun, object *args, int n, bool event) {
  if (fun == OBJNULL) FEerror("Undefined function.", 0);
  vs_base = args;
  vs_top = args + n;
  if (type_of(fun) == t_cfun) {
    if (event) ihs_push_base(fun, vs_base);
    fun->cf.cf_self();
    if (event) ihs_pop;
  } else if (event) {
    funcall(fun);
  } else {
    funcall_no_event(fun);
  }
}

// Allocates; may signal.
extern "C" void lispcall(object *p, int n) { call_block(p[0], p + 1, n, true); }
// Allocates; may signal.
extern "C" void lispcall_no_event(object *p, int n) { call_block(p[0], p + 1, n, false); }
// Allocates; may signal.
extern "C" void symlispcall(object sym, object *base, int n) { call_block(symbol_function(sym), base, n, true); }
// Allocates; may signal.
extern "C" void symlispcall_no_event(object sym, object *base, int n) {
  call_block(symbol_function(sym), base, n, false);
}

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
  object tag = make_cons(name, make_fixnum(n > 64 ? 64 : n));
  object *volatile base = vs_base, *volatile top = vs_top;
  vs_push(tag);
  vs_top = top;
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
static void sfun_call(object f, bool check) {
  int32_t argd = f->sfn.sfn_argd;
  int n = sfun_nargs(argd);
  if (check && vs_nargs != n) check_arg_failed(n);
  if (!check) n = vs_nargs;
  word args[NATIVE_ARGS_LIMIT];
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  bool typed = check && sfun_typed(argd);
  for (int i = 0; i < n; i++) {
    object a = vs_base[i];
    if (typed && sfun_arg_type(argd, i) != f_object) {
      if (type_of(a) != t_fixnum) FEwrong_type_argument(make_ordinary("FIXNUM"), a);
      args[i] = (word)(intptr_t)fix(a);
    } else {
      args[i] = (word)a;
    }
  }
  object r = c_apply_n(f->sfn.sfn_self, n, args);
  if (check) {
    int rt = sfun_result_type(argd);
    if (rt == f_fixnum) r = make_fixnum((int32_t)(intptr_t)r);
    else if (rt != f_object) FEerror("Bad result type", 0);
  }
  vs_top = vs_base + 1;
  vs_base[0] = r;
}

// Allocates; may signal.
extern "C" void quick_call_sfun(object f) { sfun_call(f, true); }
// Allocates; may signal.
extern "C" void call_sfun_no_check(object f) { sfun_call(f, false); }

// Allocates; may signal.
extern "C" void call_vfun(object f) {
  int n = vs_nargs;
  if (n < f->vfn.vfn_minargs) FEtoo_few_arguments(vs_base, vs_top);
  if (n > f->vfn.vfn_maxargs) FEtoo_many_arguments(vs_base, vs_top);
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  word args[NATIVE_ARGS_LIMIT];
  for (int i = 0; i < n; i++) args[i] = (word)vs_base[i];
  VFUN_NARGS = n;
  object r = c_apply_n(f->vfn.vfn_self, n, args);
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
// A value-stack function called with at most 10 native arguments.
static object fcalln_vs(object fun, int n, object *args) {
  if (n > 10) FEerror("bad args", 0);
  object *old_base = vs_base, *base = vs_top;
  vs_reserve(n);
  for (int i = 0; i < n; i++) *vs_top++ = args[i];
  vs_base = base;
  if (type_of(fun) == t_cfun) fun->cf.cf_self();
  else funcall(fun);
  object r = first_of_values(base);
  vs_base = old_base;
  return r;
}

// Allocates; may signal.
extern "C" object fcalln_cclosure(object *args) { return fcalln_vs(fcall.fun, VFUN_NARGS, args); }

// Allocates; may signal.
extern "C" object fcalln_vfun(object *args) {
  int n = VFUN_NARGS;
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  return c_apply_n(fcall.fun->vfn.vfn_self, n, (word *)args);
}

// Allocates; may signal.
// The count and the types come from a descriptor in fcall.argd: the
// minimum field (a plain count has nothing else), the result type at bits
// 15-16 and two bits per argument from bit 17.
extern "C" object fcalln_general(object *args) {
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
extern "C" object fcalln(object first, ...) {
  object fun = fcall.fun;
  int raw = VFUN_NARGS;
  if (type_of(fun) == t_cfun && raw >= 0 && raw <= 10) {
    // A value-stack function: the arguments go straight onto the stack.
    object *old_base = vs_base, *base = vs_top;
    vs_reserve(raw);
    va_list ap;
    va_start(ap, first);
    if (raw > 0) base[0] = first;
    for (int i = 1; i < raw; i++) base[i] = va_arg(ap, object);
    va_end(ap);
    vs_top = base + raw;
    vs_base = base;
    fun->cf.cf_self();
    object r = first_of_values(base);
    vs_base = old_base;
    return r;
  }
  int n = type_of(fun) == t_cfun || type_of(fun) == t_cclosure || type_of(fun) == t_vfun
              ? (raw > NATIVE_ARGS_LIMIT ? NATIVE_ARGS_LIMIT : raw < 0 ? 0 : raw)
              : raw & 0x3f;
  object args[NATIVE_ARGS_LIMIT];
  va_list ap;
  va_start(ap, first);
  if (n > 0) args[0] = first;
  for (int i = 1; i < n; i++) args[i] = va_arg(ap, object);
  va_end(ap);
  switch (type_of(fun)) {
    case t_cfun: return fcalln_vs(fun, VFUN_NARGS, args);
    case t_cclosure: return fcalln_cclosure(args);
    case t_vfun: return fcalln_vfun(args);
    default: return fcalln_general(args);
  }
}

/* ---------------------------------------------------------------------- *
 * Evaluation from native code
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
extern "C" object ieval(object form) {
  object *old_base = vs_base, *top = vs_top;
  eval(form);
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = top;
  vs_base = old_base;
  return r;
}

// Allocates; may signal.
// A top-level form's first value: the form sees no lexical bindings, and the
// caller's environment is current again afterwards.
extern "C" object ieval_top(object form) {
  object *old_lex = lex_env, *top = vs_top;
  lex_new();
  object r = ieval(form);
  lex_env = old_lex;
  vs_top = top;
  return r;
}

// Allocates; may signal.
extern "C" object Ieval(object form) {
  object *old_base = vs_base, *top = vs_top;
  eval(form);
  object r = Ivs_values();
  vs_top = top;
  vs_base = old_base;
  return r;
}
