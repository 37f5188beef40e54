// specials_top.cpp (initialiser init_toplevel): the top-level special forms
// DEFUN, EVAL-WHEN, DECLARE, LOCALLY and THE, SYSTEM::*MAKE-SPECIAL and
// SYSTEM::*MAKE-CONSTANT, and the kernel's own forms of library pieces the
// interpreter calls (TYPEP on simple type symbols, the expanders of WHEN,
// UNLESS, RETURN, PUSH, POP, INCF and DECF) for a world without the library;
// each is installed only where nothing is defined, and the library's
// definitions replace them.
#include "interp/eval.h"

#include <string.h>

static void Fdefun(object args) {
  if (type_of(args) != t_cons || type_of(cdr(args)) != t_cons) FEtoo_few_argumentsF(args);
  object name = car(args);
  object ll = car(cdr(args));
  if (ll != Cnil && type_of(ll) != t_cons) FEerror("~S is an illegal lambda-list.", 1, ll);
  if (type_of(name) != t_symbol) not_a_symbol(name);
  function_cell_owner(name);
  redefinition_warning(name);
  object fun = lex_env[0] == Cnil && lex_env[1] == Cnil && lex_env[2] == Cnil
                   ? make_cons(sLlambda_block, args)
                   : make_env_closure(sLlambda_block_closure, args);
  object owner = clear_compiler_properties(name, fun);
  as_symbol(owner)->s_gfdef = fun;
  as_symbol(owner)->s_mflag = 0;
  for (object body = cdr(cdr(args)); type_of(body) == t_cons; body = cdr(body)) {
    object x = macro_expand(car(body));
    if (type_of(x) == t_cons && car(x) == sLdeclare) continue;
    if (type_of(x) == t_string && cdr(body) != Cnil)
      as_symbol(name)->s_plist = putf(as_symbol(name)->s_plist, x, sSfunction_documentation);
    break;
  }
  VALUES1(name);
}

static void Feval_when(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  bool now = false;
  for (object l = car(args); type_of(l) == t_cons; l = cdr(l)) {
    object s = car(l);
    if (s == sLeval) now = true;
    else if (s != sLload && s != sLcompile) FEinvalid_form("~S is an undefined situation for EVAL-WHEN.", s);
  }
  if (now) eval_body(cdr(args));
  else VALUES1(Cnil);
}

static void Fdeclare(object args) { FEerror("DECLARE appeared in an invalid position.", 0); }

static void Flocally(object args) {
  object *old_lex = lex_env;
  lex_copy();
  object body = find_special(args, vs_top, vs_top);
  eval_body(body);
  lex_env = old_lex;
}

// Allocates; may signal.
static void check_the_type(object type, object value) {
  if (ifuncall2(sLtypep, value, type) == Cnil) FEwrong_type_argument(type, value);
}

static void Fthe(object args) {
  if (type_of(args) != t_cons || type_of(cdr(args)) != t_cons) FEtoo_few_argumentsF(args);
  if (cdr(cdr(args)) != Cnil) FEtoo_many_argumentsF();
  object type = car(args);
  eval(car(cdr(args)));
  object *vals = vs_base, *end = vs_top;
  if (type_of(type) == t_cons && car(type) == sLvalues) {
    // Required types need a value each; after &OPTIONAL a missing value is
    // no error; the type after &REST applies to every remaining value.
    object *p = vals;
    bool optional = false, rest = false;
    for (object t = cdr(type); type_of(t) == t_cons; t = cdr(t)) {
      if (car(t) == ANDoptional) {
        optional = true;
      } else if (car(t) == ANDrest) {
        object rest_type = second_of(t);
        for (rest = true; p < end; p++) check_the_type(rest_type, *p);
        break;
      } else if (p < end) {
        check_the_type(car(t), *p++);
      } else if (!optional) {
        FEerror("Too many return values.", 0);
      }
    }
    if (!rest && p < end) FEerror("Too few return values.", 0);
  } else {
    check_the_type(type, vals < end ? vals[0] : Cnil);
  }
  vs_base = vals;
  vs_top = end;
}

SI_VS_FUNCTION(init_toplevel, "*MAKE-SPECIAL", siLAmake_special) {
  check_arg(1);
  object s = check_type_symbol(&vs_base[0]);
  if (as_symbol(s)->s_stype == stp_constant) FEerror("~S is a constant.", 1, s);
  as_symbol(s)->s_stype = stp_special;
  RETURN_VS1(s);
}

SI_VS_FUNCTION(init_toplevel, "SPECIALP", siLspecialp) {
  check_arg(1);
  object s = vs_base[0];
  RETURN_VS1(type_of(s) == t_symbol && as_symbol(s)->s_stype == stp_special ? Ct : Cnil);
}

SI_VS_FUNCTION(init_toplevel, "*MAKE-CONSTANT", siLAmake_constant) {
  check_arg(2);
  object s = check_type_symbol(&vs_base[0]);
  if (as_symbol(s)->s_stype == stp_special) FEerror("The argument ~S to DEFCONSTANT is a special variable.", 1, s);
  as_symbol(s)->s_stype = stp_constant;
  as_symbol(s)->s_dbind = vs_base[1];
  RETURN_VS1(s);
}

/* ---------------------------------------------------------------------- *
 * Library pieces of a world without the library
 * ---------------------------------------------------------------------- */

// TYPEP for the type symbols the kernel's own tests and THE need.
extern "C" void Ltypep_kernel(void) {
  check_arg(2);
  object x = vs_base[0], type = vs_base[1];
  const char *name = type_of(type) == t_symbol ? as_symbol(type)->s_self : "";
  int32_t len = type_of(type) == t_symbol ? as_symbol(type)->s_fillp : 0;
  auto is = [&](const char *n) { return (int32_t)strlen(n) == len && !memcmp(n, name, len); };
  enum type t = type_of(x);
  bool r;
  if (type == Ct) r = true;
  else if (type == Cnil) r = false;
  else if (is("FIXNUM")) r = t == t_fixnum;
  else if (is("INTEGER")) r = t == t_fixnum || t == t_bignum;
  else if (is("NUMBER")) r = t >= t_fixnum && t <= t_complex;
  else if (is("SYMBOL")) r = t == t_symbol;
  else if (is("KEYWORD")) r = keywordp(x);
  else if (is("NULL")) r = x == Cnil;
  else if (is("CONS")) r = t == t_cons;
  else if (is("LIST")) r = t == t_cons || x == Cnil;
  else if (is("STRING")) r = t == t_string;
  else if (is("CHARACTER")) r = t == t_character;
  else FEerror("~S is not a type the kernel's TYPEP knows.", 1, type);
  RETURN_VS1(r ? Ct : Cnil);
}

// Allocates.
static object list2(object a, object b) { return cons_list2(a, b); }
// Allocates.
static object list3(object a, object b, object c) { return make_cons(a, cons_list2(b, c)); }

LISP_SYMBOL_IN(init_toplevel, sLif, "IF");
LISP_SYMBOL_IN(init_toplevel, sLreturn_from, "RETURN-FROM");
LISP_SYMBOL_IN(init_toplevel, sLsetf_sym, "SETF");
LISP_SYMBOL_IN(init_toplevel, sLcons, "CONS");
LISP_SYMBOL_IN(init_toplevel, sLprog1, "PROG1");

// May signal.
// Each expander gets (form environment) on the stack.
static object expander_form(void) {
  check_arg(2);
  return vs_base[0];
}

// Allocates; may signal.
static void when_unless(bool when) {
  object form = expander_form();
  object args = cdr(form);
  object body = make_cons(sLprogn, check_list_cdr(args));
  object test = check_list_car(args);
  RETURN_VS1(when ? list3(sLif, test, body) : make_cons(sLif, list3(test, Cnil, body)));
}

// Allocates; may signal.
static void Xwhen(void) { when_unless(true); }
// Allocates; may signal.
static void Xunless(void) { when_unless(false); }

// Allocates; may signal.
static void Xreturn(void) {
  object form = expander_form();
  RETURN_VS1(make_cons(sLreturn_from, make_cons(Cnil, cdr(form))));
}

// Allocates; may signal.
// The generic ones evaluate the place's subforms twice; the library's
// expanders do it properly.
static void Xpush(void) {
  object form = expander_form();
  object item = second_of(form), place = second_of(cdr(form));
  object c = list3(sLcons, item, place);
  RETURN_VS1(list3(sLsetf_sym, place, c));
}

// Allocates; may signal.
static void Xpop(void) {
  object form = expander_form();
  object place = second_of(form);
  object d = list2(sLcdr, place);
  object s = list3(sLsetf_sym, place, d);
  object a = list2(sLcar, place);
  RETURN_VS1(list3(sLprog1, a, s));
}

// Allocates; may signal.
static void incf_decf(object op) {
  object form = expander_form();
  object place = second_of(form);
  object delta = cdr(cdr(form)) != Cnil ? second_of(cdr(form)) : make_fixnum(1);
  object n = list3(op, place, delta);
  RETURN_VS1(list3(sLsetf_sym, place, n));
}

// Allocates; may signal.
static void Xincf(void) { incf_decf(sLplus); }
// Allocates; may signal.
static void Xdecf(void) { incf_decf(sLminus); }

// Allocates; may signal.
static void stand_in_macro(const char *name, vs_fn f) {
  object sym = make_ordinary(name);
  if (as_symbol(sym)->s_gfdef != OBJNULL) return;
  as_symbol(sym)->s_gfdef = make_cfun(f, sym, Cnil, nullptr, 0);
  as_symbol(sym)->s_mflag = 1;
}

// Allocates; may signal.
extern "C" void init_toplevel(void) {
  make_special_form("DEFUN", Fdefun);
  make_special_form("EVAL-WHEN", Feval_when);
  make_special_form("THE", Fthe);
  make_special_form("DECLARE", Fdeclare);
  make_special_form("LOCALLY", Flocally);
  init_toplevel_registrations();
  // A stand-in unless TYPEP is defined already: a call, since it depends on
  // the symbol's function cell at run time.
  if (as_symbol(sLtypep)->s_gfdef == OBJNULL) make_function("TYPEP", Ltypep_kernel);
  stand_in_macro("WHEN", Xwhen);
  stand_in_macro("UNLESS", Xunless);
  stand_in_macro("RETURN", Xreturn);
  stand_in_macro("PUSH", Xpush);
  stand_in_macro("POP", Xpop);
  stand_in_macro("INCF", Xincf);
  stand_in_macro("DECF", Xdecf);
}
