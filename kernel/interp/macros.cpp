// macros.cpp: finding and calling macro expanders, MACROEXPAND and
// MACROEXPAND-1, installing global macros (DEFMACRO, SYSTEM::DEFINE-MACRO),
// and the kernel's own SYSTEM::DEFMACRO* used until the library defines the
// full destructuring one.
#include "interp/eval.h"

#include <stdarg.h>

#include <initializer_list>

SI_SYMBOL_IN(init_macros, sSclear_compiler_properties, "CLEAR-COMPILER-PROPERTIES");
LISP_SYMBOL_IN(init_macros, sLapply, "APPLY");
LISP_SYMBOL_IN(init_macros, sLlet, "LET");
LISP_SYMBOL_IN(init_macros, sLfunction_sym, "FUNCTION");
LISP_SYMBOL_IN(init_macros, sLcar, "CAR");
LISP_SYMBOL_IN(init_macros, sLcdr, "CDR");

/* ---------------------------------------------------------------------- *
 * Expanders
 * ---------------------------------------------------------------------- */

extern "C" object macro_def(object form) {
  if (type_of(form) != t_cons) return Cnil;
  object head = car(form);
  if (type_of(head) != t_symbol) return Cnil;
  object e = lex_fd_sch(head);
  if (e != Cnil) return second_of(e) == sLmacro ? car(cdr(cdr(e))) : Cnil;
  return as_symbol(head)->s_mflag && as_symbol(head)->s_gfdef != OBJNULL ? as_symbol(head)->s_gfdef : Cnil;
}

// Allocates.
// The environment given to an expander: NIL while no local function or
// macro is visible, else (vars funs tags).
static object expander_environment(void) { return lex_env[1] == Cnil ? Cnil : environment_list(); }

// Allocates; may signal.
extern "C" object Imacro_expand1(object expander, object form) {
  object env = expander_environment();
  return Ifuncall_n(as_symbol(sLAmacroexpand_hookA)->s_dbind, 3, expander, form, env);
}

// Allocates; may signal.
extern "C" object macro_expand(object form) {
  object *old_base = vs_base, *old_top = vs_top;
  for (;;) {
    if (type_of(form) != t_cons) break;
    object head = car(form);
    if (type_of(head) != t_symbol || special_form_p(head)) break;
    object exp = macro_def(form);
    if (exp == Cnil) break;
    object hook = symbol_value(sLAmacroexpand_hookA);
    vs_top = old_top;
    object env = expander_environment();
    object *base = vs_top;
    vs_push(exp);
    vs_push(form);
    vs_push(env);
    vs_base = base;
    super_funcall(hook);
    form = vs_top > vs_base ? vs_base[0] : Cnil;
  }
  vs_base = old_base;
  vs_top = old_top;
  return form;
}

// May signal.
// The environment words of MACROEXPAND: NILs, or the three lists of env.
static object *expansion_environment(object *env_arg, bool given) {
  vs_reserve(3);
  object *env = vs_top;
  vs_top += 3;
  env[0] = env[1] = env[2] = Cnil;
  if (given) set_lex_from_list(env, *env_arg);
  return env;
}

LISP_FUNCTION("MACROEXPAND", fLmacroexpand, F_ARGD(1, 2, 0, 0))(object form, ...) {
  object env_arg = Cnil;
  bool given = VFUN_NARGS == 2;
  if (given) {
    va_list ap;
    va_start(ap, form);
    env_arg = va_arg(ap, object);
    va_end(ap);
  }
  object *old_lex = lex_env, *top = vs_top;
  lex_env = expansion_environment(&env_arg, given);
  bool expanded = false;
  for (object exp; (exp = macro_def(form)) != Cnil;) {
    form = Imacro_expand1(exp, form);
    expanded = true;
  }
  lex_env = old_lex;
  vs_top = top;
  fcall.nvalues = 2;
  fcall.values[1] = expanded ? Ct : Cnil;
  return form;
}

LISP_VS_FUNCTION(init_macros, "MACROEXPAND-1", Lmacroexpand_1) {
  int n = vs_nargs;
  if (n < 1) FEtoo_few_arguments(vs_base, vs_top);
  if (n > 2) FEtoo_many_arguments(vs_base, vs_top);
  object *args = vs_base;
  object *old_lex = lex_env;
  lex_env = expansion_environment(args + 1, n == 2);
  object form = args[0];
  object exp = macro_def(form);
  bool expanded = exp != Cnil;
  if (expanded) form = Imacro_expand1(exp, form);
  lex_env = old_lex;
  vs_base = args;
  args[0] = form;
  args[1] = expanded ? Ct : Cnil;
  vs_top = args + 2;
}

/* ---------------------------------------------------------------------- *
 * Redefinition rules shared by every change of a function cell
 * ---------------------------------------------------------------------- */

// May signal.
// A special form may be redefined only while *INHIBIT-MACRO-SPECIAL* is
// true and it also has a macro expander; its special-form entry then goes.
extern "C" object function_cell_owner(object sym) {
  if (special_form_p(sym) && sSAinhibit_macro_specialA && as_symbol(sSAinhibit_macro_specialA)->s_dbind != Cnil) {
    if (as_symbol(sym)->s_mflag) as_symbol(sym)->s_sfdef = NOT_SPECIAL;
    else FEerror("~S, a special form, cannot be redefined.", 1, sym);
  }
  return sym;
}

// Allocates; may signal.
// The warning goes through LISP::WARN, which the environment defines; a
// kernel without it has nobody to warn.
extern "C" void redefinition_warning(object sym) {
  if (as_symbol(sym)->s_hpack == lisp_package && as_symbol(sym)->s_gfdef != OBJNULL && initflag && sLwarn &&
      as_symbol(sLwarn)->s_gfdef != OBJNULL) {
    object msg = make_simple_string("~S is being redefined.");
    ifuncall2(sLwarn, msg, sym);
  }
}

// Allocates; may signal.
// Also called by the registrations that run before this unit's
// initialiser, while its symbols are still unset.
extern "C" object clear_compiler_properties(object sym, object def) {
  if (sSuse_fast_links && as_symbol(sSuse_fast_links)->s_gfdef != OBJNULL) ifuncall2(sSuse_fast_links, Cnil, sym);
  object traced = sStraced ? get(sym, sStraced, Cnil) : Cnil;
  if (sSAinhibit_macro_specialA && as_symbol(sSAinhibit_macro_specialA)->s_dbind != Cnil &&
      sSclear_compiler_properties && as_symbol(sSclear_compiler_properties)->s_gfdef != OBJNULL)
    ifuncall2(sSclear_compiler_properties, sym, def);
  return traced != Cnil ? traced : sym;
}

// Allocates; may signal.
static void put_documentation(object name, object doc, object ppf) {
  if (doc != Cnil) as_symbol(name)->s_plist = putf(as_symbol(name)->s_plist, doc, sSfunction_documentation);
  if (ppf != Cnil) as_symbol(name)->s_plist = putf(as_symbol(name)->s_plist, ppf, sSpretty_print_format);
}

// Allocates; may signal.
extern "C" void install_macro(object name, object expander, object doc, object ppf) {
  function_cell_owner(name);
  clear_compiler_properties(name, expander);
  redefinition_warning(name);
  as_symbol(name)->s_gfdef = expander;
  as_symbol(name)->s_mflag = 1;
  put_documentation(name, doc, ppf);
}

// May signal.
static object nth_of(object l, int n) {
  for (int i = 0; i < n; i++) l = check_list_cdr(l);
  return check_list_car(l);
}

SI_VS_FUNCTION(init_macros, "DEFINE-MACRO", siLdefine_macro) {
  check_arg(2);
  object name = vs_base[0], def = vs_base[1];
  if (type_of(name) != t_symbol) not_a_symbol(name);
  install_macro(name, nth_of(def, 2), nth_of(def, 0), nth_of(def, 1));
  RETURN_VS1(name);
}

static void Fdefmacro(object args) {
  if (type_of(args) != t_cons || type_of(cdr(args)) != t_cons) FEtoo_few_argumentsF(args);
  object name = car(args);
  if (type_of(name) != t_symbol) not_a_symbol(name);
  object def = ifuncall3(sSdefmacroA, name, car(cdr(args)), cdr(cdr(args)));
  object expander = nth_of(def, 2);
  // Inside a LET or a local function, as for DEFUN, the expander closes
  // over the lexical environment.
  if (type_of(expander) == t_cons && car(expander) == sLlambda_block &&
      (lex_env[0] != Cnil || lex_env[1] != Cnil || lex_env[2] != Cnil)) {
    expander = make_env_closure(sLlambda_block_closure, cdr(expander));
  }
  put_documentation(name, nth_of(def, 0), nth_of(def, 1));
  function_cell_owner(name);
  clear_compiler_properties(name, expander);
  redefinition_warning(name);
  as_symbol(name)->s_gfdef = expander;
  as_symbol(name)->s_mflag = 1;
  VALUES1(name);
}

/* ---------------------------------------------------------------------- *
 * The kernel's SYSTEM::DEFMACRO*
 *
 * Good for flat macro lambda lists: &WHOLE and &ENVIRONMENT anywhere,
 * &BODY as &REST, a dotted tail as &REST, and the ordinary sections.  The
 * expander is
 *   (LAMBDA-BLOCK name (#:WHOLE #:ENV)
 *     (LET ((w #:WHOLE) (e #:ENV))
 *       (APPLY (FUNCTION (LAMBDA ll . body)) (CDR #:WHOLE))))
 * Nested destructuring waits for the library's version.
 * ---------------------------------------------------------------------- */

// Allocates.
static object list3(object a, object b, object c) { return make_cons(a, cons_list2(b, c)); }

// Allocates.
static object gensym_named(const char *name) {
  object s = make_simple_string(name);
  object sym = make_symbol(s);
  return sym;
}

extern "C" void siLdefmacroA(void) {
  check_arg(3);
  object *args = vs_base;
  object name = args[0], ll = args[1], body = args[2];
  object whole_var = Cnil, env_var = Cnil;
  // Rebuild the lambda list without &WHOLE and &ENVIRONMENT.
  object *start = vs_top;
  for (object l = ll;;) {
    if (l == Cnil) break;
    if (type_of(l) != t_cons) {
      vs_push(ANDrest);
      vs_push(l);
      break;
    }
    object x = car(l);
    if (x == sANDwhole || x == sANDenvironment) {
      l = cdr(l);
      if (type_of(l) != t_cons) illegal_lambda();
      if (x == sANDwhole) whole_var = car(l);
      else env_var = car(l);
      l = cdr(l);
      continue;
    }
    vs_push(x == sANDbody ? ANDrest : x);
    l = cdr(l);
  }
  object plain = Cnil;
  for (object *p = vs_top - 1; p >= start; p--) plain = make_cons(*p, plain);
  object doc = Cnil;
  if (type_of(body) == t_cons && type_of(car(body)) == t_string && cdr(body) != Cnil) doc = car(body);
  object gwhole = gensym_named("WHOLE");
  object genv = gensym_named("ENV");
  // (APPLY (FUNCTION (LAMBDA plain . body)) (CDR #:WHOLE))
  object lam = make_cons(sLlambda, make_cons(plain, body));
  object fn = cons_list2(sLfunction_sym, lam);
  object cdr_whole = cons_list2(sLcdr, gwhole);
  object call = list3(sLapply, fn, cdr_whole);
  object bindings = Cnil;
  if (env_var != Cnil) bindings = make_cons(cons_list2(env_var, genv), bindings);
  if (whole_var != Cnil) bindings = make_cons(cons_list2(whole_var, gwhole), bindings);
  object let = list3(sLlet, bindings, call);
  object params = cons_list2(gwhole, genv);
  object exp = make_cons(sLlambda_block, make_cons(name, cons_list2(params, let)));
  object def = list3(doc, Cnil, exp);
  vs_base = args;
  vs_top = args + 1;
  args[0] = def;
}

// Allocates; may signal.
extern "C" void init_macros(void) {
  init_macros_registrations();
  make_special_form("DEFMACRO", Fdefmacro);
  // Only a stand-in until the library defines DEFMACRO*: a call, since it
  // depends on the symbol's function cell at run time.
  if (as_symbol(sSdefmacroA)->s_gfdef == OBJNULL) make_si_function("DEFMACRO*", siLdefmacroA);
}
