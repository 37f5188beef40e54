// frame.cpp: frames and non-local exits (unwind, CATCH, THROW,
// UNWIND-PROTECT, SYSTEM::ERROR-SET, SYSTEM::INTERNAL-SUPER-GO), the bind
// stack's unwinding, and multiple values.
#include "core/eval.h"
#include "types/list.h"

#include <string.h>

WORLD int nlj_active;
WORLD frame_ptr nlj_fr;
WORLD object nlj_tag;


extern "C" void bds_unwind(bds_ptr to) {
  while (bds_top > to) bds_unwind1;
}

// Jump to fr carrying tag; the values travel between vs_base and vs_top.
// The jump stops first at any PROTECT or CATCHALL frame above the target.
extern "C" void unwind(frame_ptr fr, object tag) {
  signals_allowed = sig_none;
  nlj_fr = fr;
  nlj_tag = tag;
  nlj_active = 1;
  while (frs_top != fr && frs_top->frs_class == FRS_CATCH) --frs_top;
  lex_env = frs_top->frs_lex;
  ihs_top = frs_top->frs_ihs;
  lex_stack_top = frs_top->frs_lex_stack;
  bds_unwind(frs_top->frs_bds_top);
  in_signal_handler = frs_top->frs_in_signal_handler;
  if (unlikely(stack_reserves_in_use)) take_back_stack_reserves(frs_top);
  signals_allowed = sig_normal;
  frs_jump(frs_top);
}

extern "C" frame_ptr frs_sch(object id) {
  for (frame_ptr f = frs_top; f >= frs_org; f--)
    if (f->frs_class == FRS_CATCH && f->frs_val == id) return f;
  return nullptr;
}

extern "C" frame_ptr frs_sch_catch(object tag) {
  for (frame_ptr f = frs_top; f >= frs_org; f--)
    if ((f->frs_class == FRS_CATCH && f->frs_val == tag) || f->frs_class == FRS_CATCHALL) return f;
  return nullptr;
}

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

// Allocates; may signal.
// The first value of form, kept on the stack.
static object eval_kept(object form) {
  object v = ieval(form);
  vs_push(v);
  return v;
}

static void Fcatch(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  object tag = eval_kept(car(args));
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
  object tag = eval_kept(car(args));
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
    vs_push(e.tag);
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
 * SYSTEM::ERROR-SET and SYSTEM::INTERNAL-SUPER-GO
 * ---------------------------------------------------------------------- */

// (ERROR-SET form): NIL followed by form's values (at most 31 more fit in
// fcall), or the tag of any jump that would leave it as the single value.
SI_FUNCTION("ERROR-SET", fSerror_set, 513)(object form) {
  object *volatile top = vs_top;
  object *volatile old_lex = lex_env;
  object *volatile old_base = vs_base;
  vs_push(form);
  vs_push(Cnil);
  if (frs_push(FRS_CATCHALL, Cnil)) {
    nlj_active = 0;
    frs_pop();
    lex_env = old_lex;
    vs_top = top;
    vs_base = old_base;
    RETURN1(nlj_tag);
  }
  lex_new();
  object first = Ieval(form);
  frs_pop();
  lex_env = old_lex;
  vs_top = top;
  vs_base = old_base;
  int n = fcall.nvalues;
  if (n > MULTIPLE_VALUES_LIMIT - 1) n = MULTIPLE_VALUES_LIMIT - 1;
  for (int i = n; i >= 2; i--) fcall.values[i] = fcall.values[i - 1];
  if (n >= 1) fcall.values[1] = first;
  fcall.nvalues = n + 1;
  return Cnil;
}

SI_FUNCTION("INTERNAL-SUPER-GO", fSinternal_super_go, 1539)(object tag, object x, object flag) {
  frame_ptr fr = frs_sch(tag);
  if (fr == nullptr) FEerror("The tag ~S is missing.", 1, tag);
  object t = flag != Cnil ? make_cons(tag, x) : x;
  vs_base = vs_top;
  unwind(fr, t);
}

/* ---------------------------------------------------------------------- *
 * Multiple values
 * ---------------------------------------------------------------------- */

// Values are made only here and by native returns through fcall, which
// holds MULTIPLE_VALUES_LIMIT of them: both keep the first that many, so a
// caller sees the same values on every path (CATCH, BLOCK, function
// returns).
extern "C" void Lvalues(void) {
  if (vs_nargs == 0) vs_base[0] = Cnil;
  if (vs_nargs > MULTIPLE_VALUES_LIMIT) vs_top = vs_base + MULTIPLE_VALUES_LIMIT;
}

extern "C" void Lvalues_list(void) {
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
  object fun = eval_kept(car(args));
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
  make_keyword("CATCH");
  make_keyword("CATCHALL");
  make_keyword("PROTECT");
  enter_mark_origin(&nlj_tag);
}

// Allocates; may signal.
extern "C" void init_multival(void) {
  make_constant("MULTIPLE-VALUES-LIMIT", make_fixnum(MULTIPLE_VALUES_LIMIT));
  make_function("VALUES", Lvalues);
  make_function("VALUES-LIST", Lvalues_list);
  make_special_form("MULTIPLE-VALUE-CALL", Fmultiple_value_call);
  make_special_form("MULTIPLE-VALUE-PROG1", Fmultiple_value_prog1);
  make_special_form("MULTIPLE-VALUE-LIST", Fmultiple_value_list);
}
