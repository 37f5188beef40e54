// specials_ref.cpp (initialisers init_reference, init_assignment): the
// special forms of reference and assignment (QUOTE, FUNCTION, SETQ, PSETQ,
// MULTIPLE-VALUE-SETQ, SETF, PUSH, POP, INCF, DECF) and the functions on a
// symbol's value and function cells.
#include "interp/eval.h"

LISP_SYMBOL_IN(init_assignment, sLget, "GET");
LISP_SYMBOL_IN(init_assignment, sLcons_sym, "CONS");
LISP_SYMBOL_IN(init_assignment, sLplus, "+");
LISP_SYMBOL_IN(init_assignment, sLminus, "-");
LISP_SYMBOL_IN(init_assignment, sLone_plus, "1+");
LISP_SYMBOL_IN(init_assignment, sLone_minus, "1-");
LISP_SYMBOL_IN(init_assignment, sLvector, "VECTOR");
LISP_SYMBOL_IN(init_assignment, sLlist_sym, "LIST");
SI_SYMBOL_IN(init_assignment, sSstructure_access, "STRUCTURE-ACCESS");
SI_SYMBOL_IN(init_assignment, sSsetf_lambda, "SETF-LAMBDA");
SI_SYMBOL_IN(init_assignment, sSstructure_set, "STRUCTURE-SET");
LISP_SYMBOL_IN(init_assignment, sLpush, "PUSH");
LISP_SYMBOL_IN(init_assignment, sLpop, "POP");
LISP_SYMBOL_IN(init_assignment, sLincf, "INCF");
LISP_SYMBOL_IN(init_assignment, sLdecf, "DECF");
LISP_SYMBOL_IN(init_assignment, sLprogn, "PROGN");
LISP_SYMBOL_IN(init_assignment, sLgethash, "GETHASH");

// The setters of the places SETF assigns by calling a function.
static WORLD object setf_heads[7], setf_setters[7];

#define eval_first ieval

/* ---------------------------------------------------------------------- *
 * Variables
 * ---------------------------------------------------------------------- */

// May signal.
extern "C" void setq(object sym, object val) {
  if (type_of(sym) != t_symbol) not_a_symbol(sym);
  if (as_symbol(sym)->s_stype == stp_special) {
    as_symbol(sym)->s_dbind = val;
    return;
  }
  if (as_symbol(sym)->s_stype == stp_constant) FEinvalid_variable("Cannot assign to the constant ~S.", sym);
  object e = lex_var_sch(sym);
  if (e != Cnil && type_of(cdr(e)) == t_cons) car(cdr(e)) = val;
  else as_symbol(sym)->s_dbind = val;
}

// Allocates; may signal.
// A variable's value as the interpreter reads it.
static object read_variable(object sym) {
  object *top = vs_top;
  eval(sym);
  object v = vs_base[0];
  vs_top = top;
  return v;
}

static void Fquote(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  if (cdr(args) != Cnil) FEtoo_many_argumentsF();
  VALUES1(car(args));
}

static void Ffunction(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  if (cdr(args) != Cnil) FEtoo_many_argumentsF();
  object x = car(args);
  if (type_of(x) == t_symbol) {
    object e = lex_fd_sch(x);
    if (e != Cnil && second_of(e) == sLfunction) {
      VALUES1(lex_heap_function(&car(cdr(cdr(e)))));
      return;
    }
    if (as_symbol(x)->s_gfdef == OBJNULL || as_symbol(x)->s_mflag) FEundefined_function(x);
    VALUES1(as_symbol(x)->s_gfdef);
    return;
  }
  if (type_of(x) == t_cons && car(x) == sLlambda) {
    VALUES1(make_env_closure(sLlambda_closure, cdr(x)));
    return;
  }
  FEinvalid_function(x);
}

static void Fsetq(object args) {
  object v = Cnil;
  for (object l = args; type_of(l) == t_cons; l = cdr(cdr(l))) {
    if (type_of(cdr(l)) != t_cons) FEinvalid_form("No value for ~S.", car(l));
    v = eval_first(car(cdr(l)));
    setq(car(l), v);
  }
  VALUES1(v);
}

static void Fpsetq(object args) {
  object *base = vs_top;
  for (object l = args; type_of(l) == t_cons; l = cdr(cdr(l))) {
    if (type_of(cdr(l)) != t_cons) FEinvalid_form("No value for ~S.", car(l));
    object v = eval_first(car(cdr(l)));
    vs_push(v);
  }
  object *p = base;
  for (object l = args; type_of(l) == t_cons; l = cdr(cdr(l))) setq(car(l), *p++);
  vs_top = base;
  VALUES1(Cnil);
}

static void Fmultiple_value_setq(object args) {
  if (type_of(args) != t_cons || type_of(cdr(args)) != t_cons || cdr(cdr(args)) != Cnil)
    FEinvalid_form("~S is an illegal argument to MULTIPLE-VALUE-SETQ", args);
  object *top = vs_top;
  eval(car(cdr(args)));
  object *vals = vs_base;
  int n = vs_nargs;
  int i = 0;
  for (object l = car(args); type_of(l) == t_cons; l = cdr(l), i++) setq(car(l), i < n ? vals[i] : Cnil);
  object first = n > 0 ? vals[0] : Cnil;
  vs_top = top;
  VALUES1(first);
}

/* ---------------------------------------------------------------------- *
 * Places
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// Evaluate the expansion the named macro expander gives for form, with the
// current environment as a list (not through *MACROEXPAND-HOOK*).
static void expand_and_eval(object sym, const char *missing, object form) {
  if (!as_symbol(sym)->s_mflag || as_symbol(sym)->s_gfdef == OBJNULL) FEerror(missing, 0);
  object env = environment_list();
  eval(ifuncall2(as_symbol(sym)->s_gfdef, form, env));
}

// Allocates.
static object quoted(object x) { return cons_list2(sLquote, x); }

// A place the interpreter reads and assigns itself: GET, CAR, CDR, the
// heads of the setter table and the accessors of structures; any other is
// assigned by its Lisp expansion.  Its kind, and the values of its
// subforms, evaluated once from left to right, on the stack from args.
enum { PLACE_NONE = -1, PLACE_GET = 7, PLACE_CAR, PLACE_CDR, PLACE_STRUCT };
struct open_place {
  object place;
  int kind;        // an index of setf_heads, or one of the above
  object *args;
  int nargs;
};

static int place_kind(object place) {
  object head = car(place);
  if (type_of(head) != t_symbol) return PLACE_NONE;
  if (head == sLget) return PLACE_GET;
  if (head == sLcar) return PLACE_CAR;
  if (head == sLcdr) return PLACE_CDR;
  for (int i = 0; i < 7; i++)
    if (head == setf_heads[i]) return i;
  object access = get(head, sSstructure_access, Cnil);
  if (type_of(access) == t_cons && type_of(cdr(access)) == t_fixnum && get(head, sSsetf_lambda, Cnil) != Cnil)
    return PLACE_STRUCT;
  return PLACE_NONE;
}

// Allocates; may signal.
static void open_place_args(object place, int kind, open_place *p) {
  p->place = place;
  p->kind = kind;
  p->args = vs_top;
  for (object l = cdr(place); type_of(l) == t_cons; l = cdr(l)) {
    object v = eval_first(car(l));
    vs_push(v);
  }
  p->nargs = (int)(vs_top - p->args);
}

// Allocates; may signal.
// The value of (SETF place form) by SETF's expansion; the stack restored.
static object expanded_setf(object place, object form) {
  object *const top = vs_top;
  object whole = make_cons(sLsetf, cons_list2(place, form));
  expand_and_eval(sLsetf, "Where is SETF?", whole);
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = top;
  return r;
}

static object place_arg(const open_place *p, int i) { return i < p->nargs ? p->args[i] : Cnil; }

// Allocates; may signal.
// The value the place holds: read by its accessor, as the expansion reads it.
static object read_place(const open_place *p) {
  if (p->kind == PLACE_CAR) return check_list_car(place_arg(p, 0));
  if (p->kind == PLACE_CDR) return check_list_cdr(place_arg(p, 0));
  object *const base = vs_top;
  for (int i = 0; i < p->nargs; i++) vs_push(p->args[i]);
  vs_base = base;
  super_funcall(car(p->place));
  object v = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = base;
  return v;
}

// Allocates; may signal.
// Stores v into the place; the value of the assignment.
static object store_place(const open_place *p, object v) {
  object *const top = vs_top;
  object head = car(p->place);
  switch (p->kind) {
    case PLACE_GET: {
      object sym = place_arg(p, 0);
      if (type_of(sym) != t_symbol) not_a_symbol(sym);
      putprop(sym, v, place_arg(p, 1));
      return v;
    }
    case PLACE_CAR:
    case PLACE_CDR: {
      object x = place_arg(p, 0);
      if (type_of(x) != t_cons) FEerror("~S is not a cons.", 1, x);
      if (p->kind == PLACE_CAR) car(x) = v;
      else cdr(x) = v;
      return v;
    }
    case PLACE_STRUCT: {
      object access = get(head, sSstructure_access, Cnil);
      object type = car(access);
      int32_t index = fix(cdr(access));
      object obj = place_arg(p, 0);
      if (type == sLvector) {
        if (type_of(obj) == t_vector && index >= 0 && index < as_vector(obj)->v_fillp) {
          as_vector(obj)->v_self[index] = v;
          return v;
        }
      } else if (type == sLlist_sym) {
        object l = obj;
        for (int32_t i = 0; i < index; i++) l = check_list_cdr(l);
        if (type_of(l) == t_cons) {
          car(l) = v;
          return v;
        }
      } else {
        object idx = make_fixnum(index);
        object *base = vs_top;
        vs_push(obj);
        vs_push(type);
        vs_push(idx);
        vs_push(v);
        vs_base = base;
        super_funcall(sSstructure_set);
        vs_top = top;
        return v;
      }
      // The place is not what the accessor expects: the expander gets the
      // values already computed, so nothing is evaluated twice.
      object p2 = make_cons(head, make_cons(quoted(obj), cdr(cdr(p->place))));
      return expanded_setf(p2, quoted(v));
    }
    default: {
      // HASH-SET takes the key and the table, not the default.
      int used = head == sLgethash ? 2 : p->nargs;
      object *base = vs_top;
      for (int i = 0; i < used && i < p->nargs; i++) vs_push(p->args[i]);
      vs_push(v);
      vs_base = base;
      super_funcall(setf_setters[p->kind]);
      object r = vs_top > vs_base ? vs_base[0] : Cnil;
      vs_top = top;
      return r;
    }
  }
}

// Allocates; may signal.
// The value of (SETF place form), computed by one SETF pair.  The
// subforms of the place are evaluated left to right before the new value;
// a default (of GET or GETHASH) is evaluated and not used.
static object setf1(object place, object form) {
  if (type_of(place) != t_cons) {
    object v = eval_first(form);
    setq(place, v);
    return v;
  }
  int kind = place_kind(place);
  if (kind != PLACE_NONE) {
    open_place p;
    open_place_args(place, kind, &p);
    object v = eval_first(form);
    object r = store_place(&p, v);
    return r;
  }
  return expanded_setf(place, form);
}

static void Fsetf(object args) {
  object v = Cnil;
  for (object l = args; type_of(l) == t_cons; l = cdr(cdr(l))) {
    if (type_of(cdr(l)) != t_cons) FEinvalid_form("No value for ~S.", car(l));
    v = setf1(car(l), car(cdr(l)));
  }
  VALUES1(v);
}

// May signal.
static void check_count(object args, int lo, int hi) {
  int n = 0;
  for (object l = args; type_of(l) == t_cons; l = cdr(l)) n++;
  if (n < lo) FEtoo_few_argumentsF(args);
  if (n > hi) FEtoo_many_argumentsF();
}

// Allocates.
// The whole form, rebuilt from the head and the argument list.
static object whole_form(object head, object args) { return make_cons(head, args); }

// The item is evaluated first, then the place's subforms; the place is
// read last.
static void Fpush(object args) {
  check_count(args, 2, 2);
  object place = car(cdr(args));
  if (type_of(place) == t_cons) {
    int kind = place_kind(place);
    if (kind == PLACE_NONE) {
      object w = whole_form(sLpush, args);
      expand_and_eval(sLpush, "Where is PUSH?", w);
      return;
    }
    object item = eval_first(car(args));
    open_place p;
    open_place_args(place, kind, &p);
    object v = make_cons(item, read_place(&p));
    v = store_place(&p, v);
    VALUES1(v);
    return;
  }
  object item = eval_first(car(args));
  object old = read_variable(place);
  object v = make_cons(item, old);
  setq(place, v);
  VALUES1(v);
}

static void Fpop(object args) {
  check_count(args, 1, 1);
  object place = car(args);
  if (type_of(place) == t_cons) {
    int kind = place_kind(place);
    if (kind == PLACE_NONE) {
      object w = whole_form(sLpop, args);
      expand_and_eval(sLpop, "Where is POP?", w);
      return;
    }
    open_place p;
    open_place_args(place, kind, &p);
    object old = read_place(&p);
    object rest = check_list_cdr(old);
    object first = check_list_car(old);
    store_place(&p, rest);
    VALUES1(first);
    return;
  }
  object old = read_variable(place);
  setq(place, check_list_cdr(old));
  VALUES1(check_list_car(old));
}

// Allocates; may signal.
static void incf_decf(object args, object head, const char *missing, object by_one, object by_delta) {
  check_count(args, 1, 2);
  object place = car(args);
  if (type_of(place) == t_cons) {
    int kind = place_kind(place);
    if (kind == PLACE_NONE) {
      object w = whole_form(head, args);
      expand_and_eval(head, missing, w);
      return;
    }
    // The place's subforms, then the delta; the place is read last.
    open_place p;
    open_place_args(place, kind, &p);
    object delta = cdr(args) != Cnil ? eval_first(car(cdr(args))) : make_fixnum(1);
    object v = ifuncall2(by_delta, read_place(&p), delta);
    v = store_place(&p, v);
    VALUES1(v);
    return;
  }
  object v;
  if (cdr(args) != Cnil) {
    object delta = eval_first(car(cdr(args)));
    object old = read_variable(place);
    v = ifuncall2(by_delta, old, delta);
  } else {
    v = ifuncall1(by_one, read_variable(place));
  }
  setq(place, v);
  VALUES1(v);
}

static void Fincf(object args) { incf_decf(args, sLincf, "Where is INCF?", sLone_plus, sLplus); }
static void Fdecf(object args) { incf_decf(args, sLdecf, "Where is DECF?", sLone_minus, sLminus); }

/* ---------------------------------------------------------------------- *
 * Value and function cells
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static object arg_symbol(void) {
  if (type_of(vs_base[0]) != t_symbol) check_type_symbol(&vs_base[0]);
  return vs_base[0];
}

LISP_VS_FUNCTION(init_reference, "SYMBOL-VALUE", Lsymbol_value) {
  check_arg(1);
  object s = arg_symbol();
  if (as_symbol(s)->s_dbind == OBJNULL) FEunbound_variable(s);
  RETURN_VS1(as_symbol(s)->s_dbind);
}

LISP_VS_FUNCTION(init_reference, "BOUNDP", Lboundp) {
  check_arg(1);
  RETURN_VS1(as_symbol(arg_symbol())->s_dbind == OBJNULL ? Cnil : Ct);
}

LISP_FUNCTION("SET", fLset, F_ARGD(2, 2, 0, 0))(object s, object v) {
  if (type_of(s) != t_symbol) not_a_symbol(s);
  if (as_symbol(s)->s_stype == stp_constant) FEinvalid_variable("Cannot assign to the constant ~S.", s);
  as_symbol(s)->s_dbind = v;
  RETURN1(v);
}

LISP_FUNCTION("MAKUNBOUND", fLmakunbound, F_ARGD(1, 1, 0, 0))(object s) {
  if (type_of(s) != t_symbol) not_a_symbol(s);
  if (as_symbol(s)->s_stype == stp_constant) FEinvalid_variable("Cannot unbind the constant ~S.", s);
  as_symbol(s)->s_dbind = OBJNULL;
  RETURN1(s);
}

LISP_VS_FUNCTION(init_reference, "SYMBOL-FUNCTION", Lsymbol_function) {
  check_arg(1);
  object s = arg_symbol();
  if (special_form_p(s)) {
    object n = make_fixnum((int32_t)(intptr_t)as_symbol(s)->s_sfdef);
    RETURN_VS1(make_cons(sLspecial, n));
  }
  if (as_symbol(s)->s_gfdef == OBJNULL) FEundefined_function(s);
  if (as_symbol(s)->s_mflag) RETURN_VS1(make_cons(sLmacro, as_symbol(s)->s_gfdef));
  RETURN_VS1(as_symbol(s)->s_gfdef);
}

LISP_VS_FUNCTION(init_reference, "FBOUNDP", Lfboundp) {
  check_arg(1);
  object s = arg_symbol();
  RETURN_VS1(special_form_p(s) || as_symbol(s)->s_gfdef != OBJNULL ? Ct : Cnil);
}

LISP_VS_FUNCTION(init_reference, "MACRO-FUNCTION", Lmacro_function) {
  check_arg(1);
  object s = arg_symbol();
  RETURN_VS1(as_symbol(s)->s_mflag && as_symbol(s)->s_gfdef != OBJNULL ? as_symbol(s)->s_gfdef : Cnil);
}

LISP_VS_FUNCTION(init_reference, "SPECIAL-FORM-P", Lspecial_form_p) {
  check_arg(1);
  RETURN_VS1(special_form_p(arg_symbol()) ? Ct : Cnil);
}
LISP_VS_NAME(init_reference, "SPECIAL-OPERATOR-P", Lspecial_form_p);

static bool function_object_p(object x) {
  switch (type_of(x)) {
    case t_cfun: case t_cclosure: case t_sfun: case t_gfun: case t_vfun: case t_afun: case t_closure:
      return true;
    default:
      return false;
  }
}

// (SYSTEM::FSET symbol definition); the kernel's own registrations also
// call it.
SI_FUNCTION("FSET", fSfset, F_ARGD(2, 2, 0, 0))(object sym, object def) {
  if (type_of(sym) != t_symbol) not_a_symbol(sym);
  function_cell_owner(sym);
  object owner = clear_compiler_properties(sym, def);
  redefinition_warning(owner);
  if (function_object_p(def)) {
    as_symbol(owner)->s_gfdef = def;
    as_symbol(owner)->s_mflag = 0;
  } else {
    if (type_of(def) != t_cons) FEwrong_type_argument(make_ordinary("LIST"), def);
    if (car(def) == sLspecial) FEerror("Cannot define a special form.", 0);
    if (car(def) == sLmacro) {
      as_symbol(owner)->s_gfdef = cdr(def);
      as_symbol(owner)->s_mflag = 1;
    } else {
      as_symbol(owner)->s_gfdef = def;
      as_symbol(owner)->s_mflag = 0;
    }
  }
  fcall.nvalues = 1;
  return def;
}

LISP_FUNCTION("FMAKUNBOUND", fLfmakunbound, F_ARGD(1, 1, 0, 0))(object sym) {
  if (type_of(sym) != t_symbol) not_a_symbol(sym);
  function_cell_owner(sym);
  remprop(sym, sStraced);
  clear_compiler_properties(sym, Cnil);
  redefinition_warning(sym);
  as_symbol(sym)->s_gfdef = OBJNULL;
  as_symbol(sym)->s_mflag = 0;
  RETURN1(sym);
}

// The kernel's CLEAR-COMPILER-PROPERTIES has nothing to clear; the compiler
// defines its own.
SI_FUNCTION("CLEAR-COMPILER-PROPERTIES", fSclear_compiler_properties, F_ARGD(2, 2, 0, 0))(object sym, object def) {
  RETURN1(Cnil);
}

// Allocates; may signal.
extern "C" void init_reference(void) {
  make_special_form("QUOTE", Fquote);
  make_special_form("FUNCTION", Ffunction);
  init_reference_registrations();
}

// Allocates.
extern "C" void init_assignment(void) {
  init_assignment_registrations();
  // The places SETF assigns through a setter are a table of pairs; their
  // symbols go in arrays, not globals of their own.
  static const char *const heads[7] = {"AREF", "SVREF", "ELT", "CHAR", "SCHAR", "FILL-POINTER", "GETHASH"};
  static const char *const setters[7] = {"ASET", "SVSET", "ELT-SET", "CHAR-SET", "CHAR-SET",
                                         "FILL-POINTER-SET", "HASH-SET"};
  for (int i = 0; i < 7; i++) {
    setf_heads[i] = make_ordinary(heads[i]);
    setf_setters[i] = make_si_ordinary(setters[i]);
  }
  make_special_form("SETQ", Fsetq);
  make_special_form("PSETQ", Fpsetq);
  make_special_form("MULTIPLE-VALUE-SETQ", Fmultiple_value_setq);
  make_special_form("SETF", Fsetf);
  make_special_form("PUSH", Fpush);
  make_special_form("POP", Fpop);
  make_special_form("INCF", Fincf);
  make_special_form("DECF", Fdecf);
}
