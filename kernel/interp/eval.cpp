// eval.cpp: the evaluator, its hooks, the call of an interpreted function
// and the Lisp functions EVAL, FUNCALL, APPLY, EVALHOOK, APPLYHOOK and
// CONSTANTP.  The lexical environment it evaluates in is lexenv.cpp's; the
// calls of every other function kind are call.cpp's.
//
// Values follow the value-stack protocol: on return they lie between
// vs_base and vs_top, wherever above the caller's top vs_base ends up.
// A caller that keeps a value copies it before it pushes anything more.
#include "interp/eval.h"
#include "core/call.h"

#include <stdarg.h>



// Property indicators the environment and the compiler file definitions
// under: variable documentation, the debugger's data and a function's C
// definition.
SI_SYMBOL(sSvariable_documentation, "VARIABLE-DOCUMENTATION");
SI_SYMBOL(sSdebug, "DEBUG");
SI_SYMBOL(sScdefn, "CDEFN");
WORLD int eval1;
WORLD object three_nils[3], six_nils[6];
// Interned symbols stay reachable through their packages: these globals
// are not collector roots.
LISP_SPECIAL_IN(init_eval, Vevalhook, "*EVALHOOK*", Cnil);
LISP_SPECIAL_IN(init_eval, Vapplyhook, "*APPLYHOOK*", Cnil);
LISP_SYMBOL_IN(init_eval, sLdeclare, "DECLARE");
SI_SPECIAL_IN(init_eval, sSAbreak_pointsA, "*BREAK-POINTS*", Cnil);
SI_SPECIAL_IN(init_eval, sSAbreak_stepA, "*BREAK-STEP*", Cnil);
SI_SPECIAL_IN(init_eval, sSAin_break_hookA, "*IN-BREAK-HOOK*", Cnil);
LISP_SPECIAL_IN(init_eval, sLAmacroexpand_hookA, "*MACROEXPAND-HOOK*", Cnil);
SI_SPECIAL_IN(init_eval, sSAinhibit_macro_specialA, "*INHIBIT-MACRO-SPECIAL*", Cnil);
SI_SYMBOL_IN(init_eval, sSfunction_documentation, "FUNCTION-DOCUMENTATION");
SI_SYMBOL_IN(init_eval, sSpretty_print_format, "PRETTY-PRINT-FORMAT");
SI_SYMBOL_IN(init_eval, sStraced, "TRACED");
SI_SYMBOL_IN(init_eval, sSdefmacroA, "DEFMACRO*");
LISP_SYMBOL_IN(init_eval, sLtypep, "TYPEP");
LISP_SYMBOL_IN(init_eval, sLwarn, "WARN");
LISP_SYMBOL_IN(init_eval, sLsetf, "SETF");
LISP_SYMBOL_IN(init_eval, sLvalues, "VALUES");
LISP_SYMBOL_IN(init_eval, sLeval, "EVAL");
LISP_SYMBOL_IN(init_eval, sLload, "LOAD");
LISP_SYMBOL_IN(init_eval, sLcompile, "COMPILE");
SI_SYMBOL_IN(init_eval, sSuse_fast_links, "USE-FAST-LINKS");

/* ---------------------------------------------------------------------- *
 * The checking list walk
 * ---------------------------------------------------------------------- */

// May signal.
object check_list_cdr(object x) {
  if (type_of(x) == t_cons) return cdr(x);
  if (x == Cnil) return Cnil;
  FEwrong_type_list(x);
}
// May signal.
object check_list_car(object x) {
  if (type_of(x) == t_cons) return car(x);
  if (x == Cnil) return Cnil;
  FEwrong_type_list(x);
}

// May signal.
int32_t list_length(object l) {
  int32_t n = 0;
  for (; type_of(l) == t_cons; l = cdr(l)) n++;
  if (l != Cnil) FEwrong_type_list(l);
  return n;
}

/* ---------------------------------------------------------------------- *
 * Hooks
 * ---------------------------------------------------------------------- */

// May signal.
// A hook given as a symbol is replaced by its global function.
static object hook_function(object hook) {
  if (type_of(hook) == t_symbol) {
    if (special_form_p(hook) || as_symbol(hook)->s_mflag) FEinvalid_function(hook);
    if (as_symbol(hook)->s_gfdef == OBJNULL) FEundefined_function(hook);
    return as_symbol(hook)->s_gfdef;
  }
  return hook;
}

// Allocates; may signal.
static void call_evalhook(object form) {
  object hook = symbol_value(Vevalhook);
  bds_ptr old = bds_top;
  bds_bind(Vevalhook, Cnil);
  object env = environment_list();
  object *base = vs_top;
  vs_push(form);
  vs_push(env);
  vs_base = base;
  funcall(hook_function(hook));
  bds_unwind(old);
}

// Allocates; may signal.
extern "C" void call_applyhook(object fun) {
  object hook = symbol_value(Vapplyhook);
  object *args = vs_base;
  object list = Cnil;   // the argument list, built from the last argument
  for (object *p = vs_top - 1; p >= args; p--) list = make_cons(*p, list);
  object env = environment_list();
  vs_top = args;
  vs_push(fun);
  fun = lex_heap_function(&vs_head);   // the hook may keep it
  vs_push(list);
  vs_push(env);
  vs_base = args;
  funcall(hook_function(hook));
}

// Allocates; may signal.
// fn on (form environment-list); its first value, the stack restored.
static object call_hook_two(object fn, object form) {
  object *base = vs_top;
  object *old_base = vs_base;
  vs_push(form);
  object env = environment_list();
  vs_push(env);
  vs_base = base;
  funcall(fn);
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = base;
  vs_base = old_base;
  return r;
}

// True when a live break point of the table names form.
static bool break_point_at(object form) {
  object bp = as_symbol(sSAbreak_pointsA)->s_dbind;
  if (type_of(bp) != t_vector) return false;
  for (int32_t i = 0; i < as_vector(bp)->v_fillp; i++) {
    object e = as_vector(bp)->v_self[i];
    if (type_of(e) == t_cons && car(e) == form) return true;
  }
  return false;
}

// Allocates; may signal.
// The debugger's break points and stepper, consulted on compound forms.
// While the hooks run, the form has a frame of its own, so that the
// debugger's frame walk finds the form it stopped at, and
// SYSTEM::*IN-BREAK-HOOK* is bound to T: the debugger runs interpreted, and
// its own forms are not checked again (the break level it opens binds the
// variable back to NIL for what the user evaluates there).
static void break_point_hooks(object form) {
  if (as_symbol(sSAin_break_hookA)->s_dbind != Cnil) return;
  object step = as_symbol(sSAbreak_stepA)->s_dbind;
  bool stepping = step != Cnil && step != OBJNULL;
  if (!stepping && !break_point_at(form)) return;
  bds_ptr old_bds = bds_top;
  ihs_push_base(form, lex_env);
  bds_bind(sSAin_break_hookA, Ct);
  // A stop of the stepper is the form's only stop; otherwise the break
  // points get their turn.
  if (!(stepping && call_hook_two(step, form) != Cnil) && break_point_at(form))
    call_hook_two(sSAbreak_pointsA, form);
  bds_unwind(old_bds);
  ihs_pop;
}

/* ---------------------------------------------------------------------- *
 * eval
 * ---------------------------------------------------------------------- */

// May signal.
static inline object variable_value(object sym) {
  if (as_symbol(sym)->s_stype == stp_constant) return as_symbol(sym)->s_dbind;
  if (as_symbol(sym)->s_stype != stp_special) {
    for (object l = lex_env[0]; type_of(l) == t_cons; l = cdr(l)) {
      object e = car(l);
      if (car(e) == sym) {
        if (type_of(cdr(e)) == t_cons) return car(cdr(e));
        break;   // (symbol): special here
      }
    }
  }
  object v = as_symbol(sym)->s_dbind;
  if (v == OBJNULL) FEunbound_variable(sym);
  return v;
}

// May signal.
// The value of a form that is no cons, as eval would leave it, found
// without a call of eval when no evaluation hook is set (false then, with
// nothing done): eval's own first steps for such a form, the stack's
// check included, since the value is pushed next.
static inline bool atom_value(object form, object *v) {
  if (type_of(form) == t_cons || as_symbol(Vevalhook)->s_dbind != Cnil) return false;
  if (unlikely(vs_top >= vs_limit)) vs_overflow();
  eval1 = 0;
  *v = type_of(form) == t_symbol ? variable_value(form) : form;
  return true;
}

// (head vars funs tags . rest): an interpreted closure over the given lists.
extern "C" object make_closure(object head, object vars, object funs, object tags, object rest) {
  // The lists as the closure keeps them: on the heap, all of them.
  vars = lex_heap_list(vars);
  funs = lex_heap_list(funs);
  tags = lex_heap_list(tags);
  object c = make_cons(tags, rest);
  c = make_cons(funs, c);
  c = make_cons(vars, c);
  return make_cons(head, c);
}

// Allocates.
extern "C" object make_env_closure(object head, object rest) {
  lex_materialise();
  return make_closure(head, lex_env[0], lex_env[1], lex_env[2], rest);
}

// Allocates; may signal.
// The call of fun that form makes, its arguments evaluated.
static inline __attribute__((always_inline)) void call_form(object form, object fun) {
  object *base = vs_top;
  *vs_top++ = fun;
  ihs_push_base(form, lex_env);
  for (object args = cdr(form); type_of(args) == t_cons; args = cdr(args)) {
    object v;
    if (!atom_value(car(args), &v)) {
      object *top = vs_top;
      eval(car(args));
      v = vs_top > vs_base ? vs_base[0] : Cnil;
      vs_top = top;
    }
    *vs_top++ = v;
  }
  vs_base = base + 1;
  if (unlikely(as_symbol(Vapplyhook)->s_dbind != Cnil)) {
    call_applyhook(fun);
  } else {
    ihs_top->ihs_function = fun;
    ihs_top->ihs_base = vs_base;
    if (type_of(fun) == t_cfun) as_cfun(fun)->cf_self();
    else funcall_no_event(fun);
  }
  ihs_pop;
}

// Allocates; may signal.
// A form whose head is a lambda expression: the closure is called here and
// nowhere else, so it is made on the lexical stack, given back after the
// call.
static __attribute__((noinline)) void call_lambda_form(object form, object lambda) {
  if (!lex_stack_room(LEX_CLOSURE_WORDS)) {
    call_form(form, make_env_closure(sLlambda_closure, lambda));
    return;
  }
  object *old_lex_stack = lex_stack_top;
  call_form(form, lex_stacked_closure(sLlambda_closure, lex_env[0], lex_env[1], lex_env[2], lambda));
  lex_stack_top = old_lex_stack;
}

// Allocates; may signal.
extern "C" void eval(object form) {
  cs_check;
again:
  if (unlikely(vs_top >= vs_limit)) vs_overflow();
  if (unlikely(as_symbol(Vevalhook)->s_dbind != Cnil) && !eval1) {
    call_evalhook(form);
    return;
  }
  eval1 = 0;
  if (type_of(form) == t_symbol) {
    object v = variable_value(form);
    vs_base = vs_top;
    *vs_top++ = v;
    return;
  }
  if (type_of(form) != t_cons) {
    vs_base = vs_top;
    *vs_top++ = form;
    return;
  }
  if (unlikely(as_symbol(sSAbreak_pointsA)->s_dbind != Cnil)) break_point_hooks(form);
  object head = car(form);
  object fun;
  if (type_of(head) == t_symbol) {
    if (special_form_p(head)) {
      ihs_push_base(form, lex_env);
      as_symbol(head)->s_sfdef(cdr(form));
      ihs_pop;
      return;
    }
    object ent = lex_env[1] == Cnil ? Cnil : assoc_eq(head, lex_env[1]);
    if (ent != Cnil) {
      object kind = second_of(ent);
      fun = car(cdr(cdr(ent)));
      if (kind == sLmacro) {
        form = Imacro_expand1(fun, form);
        goto again;
      }
    } else {
      fun = as_symbol(head)->s_gfdef;
      if (fun == OBJNULL) FEundefined_function(head);
      if (as_symbol(head)->s_mflag) {
        form = Imacro_expand1(fun, form);
        goto again;
      }
    }
  } else if (type_of(head) == t_cons && car(head) == sLlambda) {
    call_lambda_form(form, cdr(head));
    return;
  } else {
    FEinvalid_function(head);
  }
  call_form(form, fun);
}

// Allocates; may signal.
extern "C" void eval_body(object body) {
  if (type_of(body) != t_cons) {
    VALUES1(Cnil);
    return;
  }
  object *top = vs_top;
  for (; type_of(cdr(body)) == t_cons; body = cdr(body)) {
    eval(car(body));
    vs_top = top;
  }
  eval(car(body));
}

/* ---------------------------------------------------------------------- *
 * Calling an interpreted function
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// An interpreted function (a LAMBDA or LAMBDA-BLOCK list or a closure of
// one) on the arguments between vs_base and vs_top, its values left there.
extern "C" void call_interpreted(object fun) {
  object *args_top = vs_top;
  object *old_lex = lex_env;
  object *old_lex_stack = lex_stack_top;
  bds_ptr old_bds = bds_top;
  bool reused = ihs_top >= ihs_org && ihs_top->ihs_base == vs_base;
  if (!reused) ihs_push_base(fun, vs_base);
  ihs_top->ihs_base = lex_env;
  object head = car(fun);
  if (head == sLlambda_block && as_symbol(sSlambda_block_expanded)->s_dbind != OBJNULL) {
    fun = ifuncall1(as_symbol(sSlambda_block_expanded)->s_dbind, fun);
    head = check_list_car(fun);
  }
  object env0 = Cnil, env1 = Cnil, env2 = Cnil, name = Cnil, lambda;
  bool block;
  if (head == sLlambda) {
    block = false;
    lambda = cdr(fun);
  } else if (head == sLlambda_block || head == sSlambda_block_expanded) {
    block = true;
    name = check_list_car(cdr(fun));
    lambda = check_list_cdr(cdr(fun));
  } else {
    // LAMBDA-CLOSURE, LAMBDA-BLOCK-CLOSURE, or a closure without its head.
    object l = head == sLlambda_closure || head == sLlambda_block_closure ? cdr(fun) : fun;
    env0 = check_list_car(l);
    l = check_list_cdr(l);
    env1 = check_list_car(l);
    l = check_list_cdr(l);
    env2 = check_list_car(l);
    l = check_list_cdr(l);
    block = head != sLlambda_closure;
    if (block) {
      name = check_list_car(l);
      l = check_list_cdr(l);
    }
    lambda = l;
  }
  vs_reserve(4);
  lex_env = vs_top;
  vs_top[0] = env0;
  vs_top[1] = env1;
  vs_top[2] = env2;
  vs_top[3] = lambda;
  vs_top += 4;
  lambda_bind(args_top);
  ihs_top->ihs_base = lex_env;
  object body = vs_top[-1];
  if (block) with_stacked_block(name, eval_body, body);
  else eval_body(body);
  bds_unwind(old_bds);
  lex_env = old_lex;
  lex_stack_top = old_lex_stack;
  if (!reused) ihs_pop;
}

/* ---------------------------------------------------------------------- *
 * EVAL, FUNCALL, APPLY, EVALHOOK, APPLYHOOK, CONSTANTP
 * ---------------------------------------------------------------------- */

// The arguments FUNCALL and APPLY pass on: the function takes one of the
// limit's places.
enum { ARGS_LIMIT = NATIVE_ARGS_LIMIT - 1 };

LISP_SYMBOL_IN(init_eval, sLevalhook, "EVALHOOK");
LISP_SYMBOL_IN(init_eval, sLapplyhook, "APPLYHOOK");

// May signal.
// Compiled code calls the entries of EVAL, EVALHOOK and APPLYHOOK without
// pushing a history entry: they then push their own (the function of sym),
// as the interpreter's call does, so that a fresh environment's base lands
// in it and not in the caller's entry, the break loop finds the evaluator
// its levels call, and an error in the form is reported under its name.
// Returns the top to restore.
static ihs_ptr own_history_entry(object sym) {
  ihs_ptr old = ihs_top;
  object self = as_symbol(sym)->s_gfdef;
  if (ihs_top < ihs_org || ihs_top->ihs_function != self) ihs_push_base(self, vs_base);
  return old;
}

LISP_FUNCTION("EVAL", fLeval, F_ARGD(1, 1, 0, 0))(object form) {
  object *old_lex = lex_env;
  object *old_base = vs_base, *top = vs_top;
  ihs_ptr old_ihs = own_history_entry(sLeval);
  lex_new();
  eval(form);
  ihs_top = old_ihs;
  lex_env = old_lex;
  object r = Ivs_values();
  vs_base = old_base;
  vs_top = top;
  return r;
}

// The count, the function included, is at most 64; the descriptor's range
// (1 to 63) is checked by the caller's adapter.
LISP_FUNCTION("FUNCALL", fLfuncall, F_ARGD(1, 63, 0, 0))(object fun, ...) {
  int n = VFUN_NARGS - 1;
  object args[ARGS_LIMIT];
  if (n > ARGS_LIMIT) FEerror(" Lisps arglist maximum surpassed", 0);
  va_list ap;
  va_start(ap, fun);
  for (int i = 0; i < n; i++) args[i] = va_arg(ap, object);
  va_end(ap);
  return IapplyVector(fun, n, args);
}

LISP_FUNCTION("APPLY", fLapply, F_ARGD(2, 63, 0, 0))(object fun, object first, ...) {
  int n = VFUN_NARGS;
  object args[ARGS_LIMIT + 1];
  object last = first;
  int count = 0;
  va_list ap;
  if (n - 2 > ARGS_LIMIT) FEerror(" Lisps arglist maximum surpassed", 0);
  va_start(ap, first);
  for (int i = 1; i < n - 1; i++) {
    args[count++] = last;
    last = va_arg(ap, object);
  }
  va_end(ap);
  for (; type_of(last) == t_cons; last = cdr(last)) {
    if (count >= ARGS_LIMIT) FEerror(" Lisps arglist maximum surpassed", 0);
    args[count++] = car(last);
  }
  return IapplyVector(fun, count, args);
}

// May signal.
// The environment words of EVALHOOK and APPLYHOOK: NILs or the list's.
static void hook_environment(object *env_arg, object *env_end) {
  vs_reserve(3);
  object *env = vs_top;
  vs_top += 3;
  env[0] = env[1] = env[2] = Cnil;
  if (env_arg < env_end) set_lex_from_list(env, *env_arg);
  lex_env = env;
}

// EVALHOOK and APPLYHOOK: the environment set up from their optional
// last argument and both hooks bound around the call.
struct hook_call {
  object *args;
  object *old_lex;
  bds_ptr old_bds;
};

// May signal.
static hook_call enter_hooks(int fixed, int hook_index) {
  int n = vs_nargs;
  if (n < fixed) FEtoo_few_arguments(vs_base, vs_top);
  if (n > fixed + 1) FEtoo_many_arguments(vs_base, vs_top);
  hook_call h = {vs_base, lex_env, bds_top};
  hook_environment(h.args + fixed, h.args + n);
  bds_bind(Vevalhook, h.args[hook_index]);
  bds_bind(Vapplyhook, h.args[hook_index + 1]);
  return h;
}

static void leave_hooks(const hook_call &h) {
  lex_env = h.old_lex;
  bds_unwind(h.old_bds);
}

LISP_VS_FUNCTION(init_eval, "EVALHOOK", Levalhook) {
  ihs_ptr old_ihs = own_history_entry(sLevalhook);
  hook_call h = enter_hooks(3, 1);
  eval1 = 1;
  eval(h.args[0]);
  leave_hooks(h);
  ihs_top = old_ihs;
}

LISP_VS_FUNCTION(init_eval, "APPLYHOOK", Lapplyhook) {
  ihs_ptr old_ihs = own_history_entry(sLapplyhook);
  hook_call h = enter_hooks(4, 2);
  object *base = vs_top;
  for (object l = h.args[1]; type_of(l) == t_cons; l = cdr(l)) vs_push(car(l));
  vs_base = base;
  super_funcall(h.args[0]);
  leave_hooks(h);
  ihs_top = old_ihs;
}

LISP_FUNCTION("CONSTANTP", fLconstantp, F_ARGD(1, 1, 0, 0))(object x) {
  object r;
  if (type_of(x) == t_cons) r = car(x) == sLquote ? Ct : Cnil;
  else if (type_of(x) == t_symbol) r = as_symbol(x)->s_stype == stp_constant ? Ct : Cnil;
  else r = Ct;
  RETURN1(r);
}

/* ---------------------------------------------------------------------- *
 * Registration
 * ---------------------------------------------------------------------- */

/* ---------------------------------------------------------------------- *
 * Evaluation from native code
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// The first value of form (NIL when none); the stack given back.
extern "C" object ieval(object form) {
  object v;
  if (atom_value(form, &v)) return v;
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
// The first value of form, further values in fcall; the stack given back.
extern "C" object Ieval(object form) {
  object *old_base = vs_base, *top = vs_top;
  eval(form);
  object r = Ivs_values();
  vs_top = top;
  vs_base = old_base;
  return r;
}

// Allocates; may signal.
extern "C" void init_eval(void) {
  for (object &x : three_nils) x = Cnil;
  for (object &x : six_nils) x = Cnil;
  make_constant("CALL-ARGUMENTS-LIMIT", make_fixnum(64));
  init_eval_registrations();
  as_symbol(sLAmacroexpand_hookA)->s_dbind = make_ordinary("FUNCALL");
}
