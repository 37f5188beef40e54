// specials_catch.cpp (initialisers init_catch, init_multival): the special
// forms CATCH, THROW and UNWIND-PROTECT, the multiple-value special forms,
// and VALUES and VALUES-LIST.
#include "interp/eval.h"
#include "types/list.h"

#include <string.h>

// Move the values now between vs_base and vs_top to start at to.
static int move_values(object *to) {
  int n = vs_nargs;
  if (vs_base != to) memmove(to, vs_base, n * sizeof(object));
  vs_base = to;
  vs_top = to + n;
  return n;
}

static void run_cleanup(object forms);

// Allocates; may signal.
// With n values at entry, evaluate forms above them and leave the values
// as the result (none: NIL in the first slot and no values).
static void keep_values_across(object *entry, int n, object forms) {
  vs_push(Cnil);
  run_cleanup(forms);
  vs_base = entry;
  vs_top = entry + n;
  if (n == 0) *entry = Cnil;
}

/* ---------------------------------------------------------------------- *
 * CATCH, THROW, UNWIND-PROTECT
 * ---------------------------------------------------------------------- */

static void Fcatch(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  object tag = ieval(car(args));
  if (frs_push(FRS_CATCH, tag)) {
    nlj_active = 0;
  } else {
    eval_body(cdr(args));
  }
  frs_pop();
}

static void Fthrow(object args) {
  if (type_of(args) != t_cons || type_of(cdr(args)) != t_cons) FEtoo_few_argumentsF(args);
  if (cdr(cdr(args)) != Cnil) FEtoo_many_argumentsF();
  object tag = ieval(car(args));
  frame_ptr fr = frs_sch_catch(tag);
  if (fr == nullptr) FEerror("~S is an undefined tag.", 1, tag);
  eval(car(cdr(args)));
  unwind(fr, tag);
}

// Allocates; may signal.
static void run_cleanup(object forms) {
  object *top = vs_top;
  for (object l = forms; type_of(l) == t_cons; l = cdr(l)) {
    eval(car(l));
    vs_top = top;
  }
}

static void Funwind_protect(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  object *volatile entry = vs_top;
  volatile object cleanup = cdr(args);
  if (frs_push(FRS_PROTECT, Cnil)) {
    int n = move_values(entry);
    caught_exit e = take_exit();
    run_cleanup(cleanup);
    vs_base = entry;
    vs_top = entry + n;
    resume_exit(e);
  }
  eval(car(args));
  frs_pop();
  keep_values_across(entry, move_values(entry), cleanup);
}

/* ---------------------------------------------------------------------- *
 * Multiple values
 * ---------------------------------------------------------------------- */

// Values are made only here and by native returns through fcall, which
// holds MULTIPLE_VALUES_LIMIT of them: both keep the first that many, so a
// caller sees the same values on every path (CATCH, BLOCK, function
// returns).
LISP_VS_FUNCTION(init_multival, "VALUES", Lvalues) {
  if (vs_nargs == 0) vs_base[0] = Cnil;
  if (vs_nargs > MULTIPLE_VALUES_LIMIT) vs_top = vs_base + MULTIPLE_VALUES_LIMIT;
}

LISP_VS_FUNCTION(init_multival, "VALUES-LIST", Lvalues_list) {
  check_arg(1);
  object list = vs_base[0];
  vs_top = vs_base;
  // Walked as by ENDP: an atom other than NIL, as the argument or as a
  // dotted tail, is not a list.
  for (; !list_end(list) && vs_nargs < MULTIPLE_VALUES_LIMIT; list = cdr(list))
    vs_push(car(list));
  if (vs_top == vs_base) vs_base[0] = Cnil;
}

static void Fmultiple_value_list(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  if (cdr(args) != Cnil) FEtoo_many_argumentsF();
  object *slot = vs_top;
  vs_push(Cnil);
  eval(car(args));
  for (object *p = vs_top - 1; p >= vs_base; p--) *slot = make_cons(*p, *slot);
  vs_base = slot;
  vs_top = slot + 1;
}

static void Fmultiple_value_call(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  object *base = vs_top;
  // The function lies below its arguments, as in every interpreted call.
  object fun = ieval(car(args));
  vs_push(fun);
  object *argp = vs_top;
  for (object l = cdr(args); type_of(l) == t_cons; l = cdr(l)) {
    eval(car(l));
    move_values(argp);
    argp = vs_top;
  }
  vs_base = base + 1;
  vs_top = argp;
  super_funcall(fun);
}

static void Fmultiple_value_prog1(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  object *entry = vs_top;
  eval(car(args));
  keep_values_across(entry, move_values(entry), cdr(args));
}

// Allocates; may signal.
extern "C" void init_catch(void) {
  make_special_form("CATCH", Fcatch);
  make_special_form("UNWIND-PROTECT", Funwind_protect);
  make_special_form("THROW", Fthrow);
  enter_mark_origin(&nlj_tag);
}

// Allocates; may signal.
extern "C" void init_multival(void) {
  make_constant("MULTIPLE-VALUES-LIMIT", make_fixnum(MULTIPLE_VALUES_LIMIT));
  init_multival_registrations();
  make_special_form("MULTIPLE-VALUE-CALL", Fmultiple_value_call);
  make_special_form("MULTIPLE-VALUE-PROG1", Fmultiple_value_prog1);
  make_special_form("MULTIPLE-VALUE-LIST", Fmultiple_value_list);
}
