// specials_bind.cpp (initialisers init_let, init_conditional, init_block,
// init_iteration, init_prog): the special forms that bind, branch, name
// blocks and iterate: LET, LET*, MULTIPLE-VALUE-BIND, COMPILER-LET, FLET, LABELS,
// MACROLET; IF, COND, CASE, WHEN, UNLESS, AND, OR; BLOCK, RETURN-FROM,
// RETURN; LOOP, DO, DO*, DOLIST, DOTIMES; TAGBODY, GO, PROG, PROG*, PROGV,
// PROGN, PROG1, PROG2.
#include "interp/eval.h"
#include "types/num.h"

// Implements the interpreter's special forms for binding, branching, blocks, tags and iteration,
// each as a C function that takes the unevaluated argument list and leaves its values on the value
// stack. The binding forms first push four-word templates there, then turn them into bindings in a
// copy of the lexical environment, run the body, and put back lex_env and the dynamic binding
// stack. LOOP, DO, DOLIST, DOTIMES and PROG run inside a block named NIL, so RETURN can leave
// them, and all but LOOP hand their body to the TAGBODY code. RETURN-FROM and GO find a lexical
// entry, take the frame id from it and unwind to that frame. Much of the code depends on where
// vs_top stands, because templates and tag tables lie just below it while user forms run.
LISP_SYMBOL_IN(init_conditional, sLotherwise, "OTHERWISE");
LISP_SYMBOL_IN(init_iteration, sLinteger, "INTEGER");
LISP_SYMBOL_IN(init_iteration, sLless, "<");

// Gives a form's first value as a C result. Plain eval instead leaves the full set of values
// between vs_base and vs_top, so the choice between the two decides whether multiple values
// survive.
#define eval_first ieval

static int count_args(object args) {
  // Counts conses, so a dotted tail is ignored: (a b . c) counts as 2.
  int n = 0;
  for (object l = args; type_of(l) == t_cons; l = cdr(l)) n++;
  return n;
}

// May signal.
static void check_count(object args, int lo, int hi) {
  // Both bounds are inclusive: IF passes 2 and 3, so one argument is too few and four are too
  // many.
  int n = count_args(args);
  if (n < lo) FEtoo_few_argumentsF(args);
  if (n > hi) FEtoo_many_argumentsF();
}

/* ---------------------------------------------------------------------- *
 * Templates: variable, special flag, init form (then value), spare word
 * ---------------------------------------------------------------------- */

static void push_template(object var, object init, object spare) {
  // The words are stored directly rather than with vs_push, so the room has to be reserved first.
  // The callers walk the templates in steps of 4.
  vs_reserve(4);
  vs_top[0] = var;
  vs_top[1] = Cnil;
  vs_top[2] = init;
  vs_top[3] = spare;
  vs_top += 4;
}

// May signal.
static object check_variable(object v) {
  // Refuses constants as well as non-symbols, so T or a keyword cannot be bound.
  if (type_of(v) != t_symbol || as_symbol(v)->s_stype == stp_constant) not_a_variable(v);
  return v;
}

// May signal.
static void let_var_list(object list) {
  // Evaluates nothing: the init forms go into the templates as they stand and the caller's binder
  // evaluates them. Both x and (x) give the init form NIL, while (x 1 2) is an error.
  for (; type_of(list) == t_cons; list = cdr(list)) {
    object x = car(list);
    if (type_of(x) == t_symbol) {
      push_template(check_variable(x), Cnil, Cnil);
      continue;
    }
    if (type_of(x) != t_cons) not_a_variable(x);
    object var = check_variable(car(x));
    object init = Cnil;
    if (type_of(cdr(x)) == t_cons) {
      init = car(cdr(x));
      if (cdr(cdr(x)) != Cnil) FEerror("Too many initial forms to the variable ~S.", 1, var);
    }
    push_template(var, init, Cnil);
  }
}

// May signal.
// DO templates: the fourth word is the step form, or the variable itself
// when there is none.
static void do_var_list(object list) {
  // Works as let_var_list does, but also fills the fourth word. (i 0 (1+ i)) gives the words i,
  // NIL, 0, (1+ i), and (i 0) gives i, NIL, 0, i.
  for (; type_of(list) == t_cons; list = cdr(list)) {
    object x = car(list);
    if (type_of(x) == t_symbol) {
      push_template(check_variable(x), Cnil, x);
      continue;
    }
    if (type_of(x) != t_cons) FEinvalid_form("The index, ~S, is illegal.", x);
    object var = check_variable(car(x));
    // Using the variable as its own step marks "no step": do_body compares the fourth word with
    // the first and leaves such a variable alone between rounds.
    object init = Cnil, step = var;
    object l = cdr(x);
    if (type_of(l) == t_cons) {
      init = car(l);
      l = cdr(l);
      if (type_of(l) == t_cons) {
        step = car(l);
        if (cdr(l) != Cnil) FEerror("Too many forms to the index ~S.", 1, var);
      }
    }
    push_template(var, init, step);
  }
}

// After binding, a template's flag word (NIL, T for special, or a float
// format checked at the binding) becomes T for a dynamic variable or its
// (variable value) entry, so iteration assigns without searching.
static void set_assignment_slots(object *start, object *end) {
  // Must run after the bindings are made, since lex_var_sch looks for the entry the binding has
  // just added. Before that it could find an outer variable of the same name.
  for (object *t = start; t < end; t += 4) {
    object var = t[0];
    if (as_symbol(var)->s_stype != stp_ordinary || t[1] == Ct) t[1] = Ct;
    else t[1] = lex_var_sch(var);
  }
}

static inline void assign_slot(object *t, object v) {
  // A slot that holds no entry means the value lives in the symbol itself. Otherwise the second
  // word of the (variable value) entry is overwritten, so the rounds of a loop share one binding
  // instead of making a new one each time.
  if (t[1] == Ct || type_of(t[1]) != t_cons) as_symbol(t[0])->s_dbind = v;
  else car(cdr(t[1])) = v;
}

/* ---------------------------------------------------------------------- *
 * Blocks
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// The scope of LOOP, DO, DOLIST, DOTIMES and PROG: a copied environment,
// the block NIL made before anything is bound, and the bindings undone.
static void nil_block_scope(void (*fn)(object), object args) {
  // Saved before the block is made, so the same restoring code serves whether fn returns normally
  // or a RETURN ends the block. fn may therefore leave its dynamic bindings in place.
  object *old_lex = lex_env;
  object *old_lex_stack = lex_stack_top;
  bds_ptr old_bds = bds_top;
  lex_copy();
  with_stacked_block(Cnil, fn, args);
  bds_unwind(old_bds);
  lex_env = old_lex;
  lex_stack_top = old_lex_stack;
}

static void Fprogn(object args) { eval_body(args); }

static void Fblock(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  // The block entry goes into a copy of the environment, so the caller's environment never shows
  // the name. The form makes no dynamic bindings of its own and so keeps no bds_top.
  object *old_lex = lex_env;
  object *old_lex_stack = lex_stack_top;
  lex_copy();
  with_stacked_block(car(args), eval_body, cdr(args));
  lex_env = old_lex;
  lex_stack_top = old_lex_stack;
}

// Allocates; may signal.
static void return_from(object name, object result, bool has_result) {
  // Two separate tests: the name must be lexically visible, and the frame it refers to must still
  // be on the frame stack. A closure called after its block has ended passes the first and fails
  // the second.
  object e = lex_block_sch(name);
  if (e == Cnil) FEerror("The block name ~S is undefined.", 1, name);
  frame_ptr fr = frs_sch(lex_frame_id(car(cdr(cdr(e)))));
  if (fr == nullptr) FEerror("The block ~S is missing.", 1, name);
  // Evaluated before unwinding, while the inner bindings are still in force, and with eval so that
  // multiple values travel: (return-from b (values 1 2)) delivers both.
  if (has_result) eval(result);
  else VALUES1(Cnil);
  unwind(fr, fr->frs_val);
}

static void Freturn_from(object args) {
  check_count(args, 1, 2);
  // The third argument tells whether a result form was written at all; without one the block
  // yields NIL.
  return_from(car(args), second_of(args), cdr(args) != Cnil);
}

static void Freturn(object args) {
  check_count(args, 0, 1);
  return_from(Cnil, check_list_car(args), args != Cnil);
}

/* ---------------------------------------------------------------------- *
 * TAGBODY and GO
 * ---------------------------------------------------------------------- */

static inline bool tag_p(object x) {
  // A symbol or integer standing directly in the body is a label and is never evaluated there, not
  // even as a variable reference.
  return type_of(x) == t_symbol || type_of(x) == t_fixnum || type_of(x) == t_bignum;
}

// Runs the body in order and yields NIL. When there are tags it sets up a frame that GO can unwind
// to and a table saying where to resume for each tag.
static void Ftagbody(object body) {
  // Without tags nothing can GO here: the forms are evaluated as they come.
  object l = body;
  while (type_of(l) == t_cons && !tag_p(car(l))) l = cdr(l);
  // No tag was found, so the frame, the environment copy and the table are all skipped. This is
  // the cheap path for most simple loop bodies.
  if (type_of(l) != t_cons) {
    object *top = vs_top;
    for (l = body; type_of(l) == t_cons; l = cdr(l)) {
      vs_top = top;
      eval(car(l));
    }
    vs_top = top;
    VALUES1(Cnil);
    return;
  }
  // The id and the entries are made on the lexical stack when it has room
  // for them all, else on the heap.
  int ntags = 0;
  // Counting can start at the first tag, where the search above stopped, because nothing before it
  // is a tag.
  for (; type_of(l) == t_cons; l = cdr(l)) ntags += tag_p(car(l));
  object *volatile old_lex_stack = lex_stack_top;
  // Room is asked once for the id and all entries together, so they are either all on the lexical
  // stack or all on the heap.
  bool stacked = lex_stack_room(LEX_ID_WORDS + ntags * LEX_ENTRY_WORDS);
  object id = stacked ? lex_stacked_frame_id() : alloc_frame_id();
  object *volatile old_lex = lex_env;
  lex_copy();
  // The table holds pairs of a tag and the body after it. For (L (f) (go L)) the single pair is L
  // and ((f) (go L)).
  object *table = vs_top;
  for (object l = body; type_of(l) == t_cons; l = cdr(l)) {
    object x = car(l);
    if (!tag_p(x)) continue;
    if (stacked) lex_stacked_bind(2, x, sLtag, id);
    else lex_tag_bind(x, id);
    vs_push(x);
    vs_push(cdr(l));
  }
  object *volatile table_end = vs_top;
  volatile object pc = body;
  // Taken when control comes back through a jump to this frame; the first pass goes straight to
  // the loop below. The frame stays up until the body ends, so a body can GO repeatedly.
  if (frs_push(FRS_CATCH, id)) {
    nlj_active = 0;
    // Fgo passes a cons of frame id and tag, so the cdr is the label wanted.
    object tag = cdr(nlj_tag);
    object *p = table;
    // Searched from the front with eql, since equal bignum tags need not be the same object. If a
    // tag is written twice, its first place in the body wins.
    for (; p < table_end; p += 2)
      if (eql(p[0], tag)) break;
    if (p >= table_end) FEerror("Someone tried to RETURN-FROM a TAGBODY.", 0);
    pc = p[1];
  }
  // Falls through from wherever pc points to the end of the body, stepping over tags met on the
  // way.
  while (type_of(pc) == t_cons) {
    object x = car(pc);
    pc = cdr(pc);
    if (tag_p(x)) continue;
    // Drops the previous form's values but stays above the table, which a later GO still has to
    // read.
    vs_top = table_end;
    eval(x);
  }
  frs_pop();
  lex_env = old_lex;
  lex_stack_top = old_lex_stack;
  vs_top = table_end;
  VALUES1(Cnil);
}

static void Fgo(object args) {
  // The tag is taken as written and not evaluated.
  check_count(args, 1, 1);
  object tag = car(args);
  object e = lex_tag_sch(tag);
  if (e == Cnil) FEerror("~S is an undefined tag.", 1, tag);
  object id = lex_frame_id(car(cdr(cdr(e))));
  // The tag can be visible in a closure although its TAGBODY has finished; then no frame with this
  // id is found.
  frame_ptr fr = frs_sch(id);
  if (fr == nullptr) FEerror("The tag ~S is missing.", 1, tag);
  // The id alone would only select the frame. The tag rides along so that Ftagbody can look up
  // where to resume.
  object t = make_cons(id, tag);
  // Makes the value range empty, since a GO carries no values.
  vs_base = vs_top;
  unwind(fr, t);
}

/* ---------------------------------------------------------------------- *
 * LET and its kin
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static void let_common(object args, const char *no_arg, bool star) {
  // Shared by LET and LET*, which differ only in the binder called. In (let ((x 1) (y x)) y) the
  // init form x means the outer variable; with LET* it means the new one, giving 1.
  if (type_of(args) != t_cons) FEerror(no_arg, 0);
  object *old_lex = lex_env;
  object *old_lex_stack = lex_stack_top;
  bds_ptr old_bds = bds_top;
  lex_copy();
  // The templates lie between start and end on the value stack. The binder reads the init forms
  // from there.
  object *start = vs_top;
  let_var_list(car(args));
  object *end = vs_top;
  // The bindings are made on the lexical stack, given back below.
  object body = star ? letA_bind(cdr(args), start, end) : let_bind(cdr(args), start, end);
  eval_body(body);
  lex_env = old_lex;
  lex_stack_top = old_lex_stack;
  bds_unwind(old_bds);
}

static void Flet(object args) { let_common(args, "No argument to LET.", false); }
static void FletA(object args) { let_common(args, "No argument to LET*.", true); }

static void Fmultiple_value_bind(object args) {
  // The values form is evaluated first, then its values are paired with the variables by position.
  if (type_of(args) != t_cons) FEerror("No argument to MULTIPLE-VALUE-BIND.", 0);
  if (type_of(cdr(args)) != t_cons) FEerror("No values-form to MULTIPLE-VALUE-BIND.", 0);
  object *old_lex = lex_env;
  object *old_lex_stack = lex_stack_top;
  bds_ptr old_bds = bds_top;
  lex_copy();
  eval(car(cdr(args)));
  // The values are still on the stack here. The templates are pushed from vs_top, above them, so
  // filling one does not overwrite a value not yet read.
  object *vals = vs_base;
  int n = vs_nargs;
  object *start = vs_top;
  int i = 0;
  // Pairs by index: with (a b) and three values the third is ignored, and with one value b becomes
  // NIL.
  for (object l = car(args); type_of(l) == t_cons; l = cdr(l), i++)
    push_template(check_variable(car(l)), i < n ? vals[i] : Cnil, Cnil);
  object *end = vs_top;
  // Comes before binding because it sets the flag word from the declarations, and lex_param_bind
  // takes that flag to choose the kind of binding.
  object body = find_special(cdr(cdr(args)), start, end);
  for (object *t = start; t < end; t += 4) lex_param_bind(t[0], t[2], t[1]);
  eval_body(body);
  lex_env = old_lex;
  lex_stack_top = old_lex_stack;
  bds_unwind(old_bds);
}

static void Fcompiler_let(object args) {
  if (type_of(args) != t_cons) FEerror("No argument to COMPILER-LET.", 0);
  object *old_lex = lex_env;
  bds_ptr old_bds = bds_top;
  lex_copy();
  object *start = vs_top;
  let_var_list(car(args));
  object *end = vs_top;
  // The init forms are evaluated in one pass before the first binding is made, so none of them
  // sees a new value. The form is then replaced by its value in the same word.
  for (object *t = start; t < end; t += 4) t[2] = t[2] == Cnil ? Cnil : eval_first(t[2]);
  // The flag T asks for a dynamic binding whatever the variable's own kind.
  for (object *t = start; t < end; t += 4) bind_var(t[0], t[2], Ct);
  eval_body(cdr(args));
  lex_env = old_lex;
  bds_unwind(old_bds);
}

static bool good_definition(object def) {
  // Accepts (name lambda-list . body) with the body possibly empty. The lambda list has to be
  // present, but its own shape is not examined here.
  return type_of(def) == t_cons && type_of(car(def)) == t_symbol && type_of(cdr(def)) == t_cons;
}

// Allocates; may signal.
static void finish_local_scope(object body, object *old_lex, object *old_lex_stack) {
  // The empty template range says this scope has no variables of its own to be marked by
  // declarations.
  body = find_special(body, vs_top, vs_top);
  eval_body(body);
  lex_env = old_lex;
  lex_stack_top = old_lex_stack;
}

// May signal.
static int count_definitions(object defs, const char *illegal) {
  // Checks the whole list before the caller binds anything, so a bad definition cannot leave a
  // half-built scope. The count is used by LABELS to size its request for room.
  int n = 0;
  for (object l = defs; type_of(l) == t_cons; l = cdr(l), n++)
    if (!good_definition(car(l))) FEerror(illegal, 1, car(l));
  return n;
}

// Allocates.
// A local function (LAMBDA-BLOCK-CLOSURE vars funs tags name lambda-list
// . body) and its entry, made on the lexical stack when stacked: the
// scope gives the stack back, and whatever keeps the function beyond it
// takes the heap copy (lex_heap_closure).
static object local_function(bool stacked, object vars, object funs, object tags, object def) {
  object c;
  if (stacked) {
    c = lex_stacked_closure(sLlambda_block_closure, vars, funs, tags, def);
    lex_stacked_bind(1, car(def), sLfunction, c);
  } else {
    c = make_closure(sLlambda_block_closure, vars, funs, tags, def);
    lex_fun_bind(car(def), c);
  }
  return c;
}

// One closure plus its entry, so that a single test for room covers both allocations in
// local_function.
enum { LOCAL_FUNCTION_WORDS = LEX_CLOSURE_WORDS + LEX_ENTRY_WORDS };

static void Fflet(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  count_definitions(car(args), "~S~%is an illegal function definition in FLET.");
  object *old_lex = lex_env, *old_lex_stack = lex_stack_top;
  lex_copy();
  // Taken before the first function is added, and given to every closure. A FLET function
  // therefore sees neither itself nor its siblings: a call to f inside f reaches an outer f.
  object vars = lex_env[0], funs = lex_env[1], tags = lex_env[2];
  for (object l = car(args); type_of(l) == t_cons; l = cdr(l))
    local_function(lex_stack_room(LOCAL_FUNCTION_WORDS), vars, funs, tags, car(l));
  finish_local_scope(cdr(args), old_lex, old_lex_stack);
}

// The closures see the function list with all of them, set once they are
// made: all on the stack, or all on the heap where the patched list is
// made a heap list.
static void Flabels(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  int n = count_definitions(car(args), "~S~%is an illegal function definition in LABELS.");
  object *old_lex = lex_env, *old_lex_stack = lex_stack_top;
  lex_copy();
  object vars = lex_env[0], tags = lex_env[2];
  // Asked for the n functions together, since a stacked closure mixed into a heap list would break
  // the rule above.
  bool stacked = lex_stack_room(n * LOCAL_FUNCTION_WORDS);
  object *closures = vs_top;
  for (object l = car(args); type_of(l) == t_cons; l = cdr(l)) {
    // Made with an empty function list for now. The value stack keeps the closures at hand for the
    // patching below.
    vs_push(local_function(stacked, vars, Cnil, tags, car(l)));
  }
  // By now lex_env[1] holds an entry for each function. The third element of a closure is its
  // function list, so this store is what lets the functions call themselves and one another.
  for (object *p = closures; p < vs_top; p++) car(cdr(cdr(*p))) = lex_env[1];
  finish_local_scope(cdr(args), old_lex, old_lex_stack);
}

static void Fmacrolet(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  count_definitions(car(args), "~S~%is an illegal macro definition in MACROFLET.");
  object *old_lex = lex_env, *old_lex_stack = lex_stack_top;
  lex_copy();
  for (object l = car(args); type_of(l) == t_cons; l = cdr(l)) {
    object def = car(l);
    // SYSTEM::DEFMACRO* gets the name, the lambda list and the body, and returns a list of
    // documentation, print format and expander. A local macro uses just the third element.
    object d = ifuncall3(sSdefmacroA, car(def), car(cdr(def)), cdr(cdr(def)));
    object exp = car(cdr(cdr(d)));
    // The entry has the form (name MACRO expander), which is what macro_def tests and takes apart
    // when it meets a call.
    if (lex_stack_room(LEX_ENTRY_WORDS)) lex_stacked_bind(1, car(def), sLmacro, exp);
    else lex_macro_bind(car(def), exp);
  }
  finish_local_scope(cdr(args), old_lex, old_lex_stack);
}

/* ---------------------------------------------------------------------- *
 * Conditionals
 * ---------------------------------------------------------------------- */

static void Fif(object args) {
  check_count(args, 2, 3);
  object test = eval_first(car(args));
  object rest = cdr(args);
  // The chosen branch goes through eval, so its multiple values become those of the IF; the test
  // contributes one value only.
  if (test != Cnil) eval(car(rest));
  else if (cdr(rest) != Cnil) eval(car(cdr(rest)));
  else VALUES1(Cnil);
}

static void Fcond(object args) {
  for (object l = args; type_of(l) == t_cons; l = cdr(l)) {
    object clause = car(l);
    if (type_of(clause) != t_cons) FEerror("~S is an illegal COND clause.", 1, clause);
    object test = eval_first(car(clause));
    if (test == Cnil) continue;
    // A clause with only a test yields the test's first value: (cond ((values 1 2))) returns just
    // 1.
    if (cdr(clause) == Cnil) VALUES1(test);
    else eval_body(cdr(clause));
    return;
  }
  VALUES1(Cnil);
}

static void Fcase(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  object key = eval_first(car(args));
  // Remembered so that the matching clause starts its body from a clean stack position.
  object *top = vs_top;
  for (object l = cdr(args); type_of(l) == t_cons; l = cdr(l)) {
    object clause = car(l);
    if (type_of(clause) != t_cons) FEerror("~S is an illegal CASE clause.", 1, clause);
    object keys = car(clause);
    bool match = false;
    // T or OTHERWISE as the whole key part matches wherever the clause stands, and clauses after
    // it are not reached. Inside a list they are ordinary keys.
    if (keys == Ct || keys == sLotherwise) match = true;
    else if (type_of(keys) == t_cons) {
      // Keys are compared unevaluated with eql, so equal integers match but separate strings with
      // the same text do not.
      for (object k = keys; type_of(k) == t_cons; k = cdr(k))
        if (eql(car(k), key)) match = true;
    } else if (keys != Cnil) {
      // A single atom is a key by itself. NIL is an empty key list and matches nothing; to match
      // the value NIL the clause must say (nil).
      match = eql(keys, key);
    }
    if (match) {
      vs_top = top;
      eval_body(cdr(clause));
      return;
    }
  }
  VALUES1(Cnil);
}

static void Fwhen(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  // The value comes from the body alone, so (when 5) with no body yields NIL and not 5.
  if (eval_first(car(args)) != Cnil && cdr(args) != Cnil) eval_body(cdr(args));
  else VALUES1(Cnil);
}

static void Funless(object args) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  if (eval_first(car(args)) == Cnil && cdr(args) != Cnil) eval_body(cdr(args));
  else VALUES1(Cnil);
}

static void Fand(object args) {
  // Handled apart because the loop below expects at least one form; with none the result is T.
  if (args == Cnil) {
    VALUES1(Ct);
    return;
  }
  // Stops at the last form, which is left to eval so that its multiple values are returned.
  // Earlier forms are only tested.
  for (; type_of(cdr(args)) == t_cons; args = cdr(args))
    if (eval_first(car(args)) == Cnil) {
      VALUES1(Cnil);
      return;
    }
  eval(car(args));
}

static void For(object args) {
  if (args == Cnil) {
    VALUES1(Cnil);
    return;
  }
  for (; type_of(cdr(args)) == t_cons; args = cdr(args)) {
    // A form before the last gives just its first value, while the last passes on everything: (or
    // (values 1 2) 3) returns 1, but (or nil (values 1 2)) returns both.
    object v = eval_first(car(args));
    if (v != Cnil) {
      VALUES1(v);
      return;
    }
  }
  eval(car(args));
}

/* ---------------------------------------------------------------------- *
 * Iteration
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static void loop_forever(object body) {
  // Has no exit of its own; it ends by a jump such as RETURN to the NIL block around it. Resetting
  // vs_top before each form keeps the value stack from growing round after round.
  object *top = vs_top;
  for (;;) {
    for (object l = body; type_of(l) == t_cons; l = cdr(l)) {
      vs_top = top;
      eval(car(l));
    }
    vs_top = top;
  }
}

static void Floop(object args) { nil_block_scope(loop_forever, args); }

// Allocates; may signal.
static void do_body(object args, bool star) {
  // args is (variables (end-test . results) . body). The templates stay on the value stack for the
  // whole loop, because they hold the step forms and the assignment slots.
  object *start = vs_top;
  do_var_list(car(args));
  object *end = vs_top;
  object body = star ? letA_bind(cdr(cdr(args)), start, end) : let_bind(cdr(cdr(args)), start, end);
  // Needs the bindings just made; from here on the flag word is an assignment slot and no longer a
  // declaration flag.
  set_assignment_slots(start, end);
  object endc = car(cdr(args));
  object *top = vs_top;
  for (;;) {
    vs_top = top;
    // Tested before the body, so a test that is true at once means the body never runs, though the
    // init forms have been evaluated.
    if (eval_first(car(endc)) != Cnil) break;
    Ftagbody(body);
    vs_top = top;
    // DO* assigns each variable as soon as its step is computed, so later steps see the new value.
    // With a = 1 stepping to b and b = 2 stepping to a, the next round has 2 and 2.
    if (star) {
      for (object *t = start; t < end; t += 4)
        if (t[3] != t[0]) assign_slot(t, eval_first(t[3]));
    } else {
      // DO computes every step into the third word first and assigns afterwards, so the steps see
      // only old values. The same example gives a = 2 and b = 1.
      for (object *t = start; t < end; t += 4)
        if (t[3] != t[0]) t[2] = eval_first(t[3]);
      for (object *t = start; t < end; t += 4)
        if (t[3] != t[0]) assign_slot(t, t[2]);
    }
  }
  // Evaluated with the loop variables still bound; nil_block_scope undoes them afterwards.
  eval_body(cdr(endc));
}

// Allocates; may signal.
static void do_plain(object args) { do_body(args, false); }
// Allocates; may signal.
static void do_star(object args) { do_body(args, true); }

// Allocates; may signal.
static void do_common(object args, bool star) {
  // Shapes are checked before the scope is entered, so do_body can take the end clause apart
  // without testing it. An empty end clause is refused.
  if (count_args(args) < 2) FEtoo_few_argumentsF(args);
  object endc = car(cdr(args));
  if (type_of(endc) != t_cons)
    FEinvalid_form(star ? "The DO* end-test, ~S, is illegal." : "The DO end-test, ~S, is illegal.", endc);
  nil_block_scope(star ? do_star : do_plain, args);
}

static void Fdo(object args) { do_common(args, false); }
static void FdoA(object args) { do_common(args, true); }

// May signal.
// (var form [result]) of DOLIST and DOTIMES.
static void check_iteration_spec(object args, const char *no_form) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  object spec = car(args);
  if (type_of(spec) != t_cons) FEerror("No variable.", 0);
  if (type_of(cdr(spec)) != t_cons) FEerror(no_form, 0);
  object rest = cdr(cdr(spec));
  // Allows at most one result form, in a proper list: (x l) and (x l r) pass, (x l r s) does not.
  if (rest != Cnil && (type_of(rest) != t_cons || cdr(rest) != Cnil)) FEerror("Too many resultforms.", 0);
}

// Allocates; may signal.
// Bind the iteration variable to init, the declarations applied; returns
// the template, whose flag word is then the assignment slot.
static object *bind_iteration_var(object args, object init, object *body_out) {
  object *t = vs_top;
  push_template(check_variable(car(car(args))), init, Cnil);
  // Looks at a single template, the four words starting at t, and lets the declarations mark it as
  // special.
  object body = find_special(cdr(args), t, t + 4);
  // The variable starts as NIL or 0, whatever its declaration.
  if (t[1] != Ct) t[1] = Cnil;
  // The flag must be settled before this call, and the slot can be found only after it.
  lex_param_bind(t[0], init, t[1]);
  set_assignment_slots(t, t + 4);
  *body_out = body;
  // The template lives on the value stack, so the caller must keep vs_top above it while it still
  // assigns through it.
  return t;
}

// Allocates; may signal.
static void dolist_body(object args) {
  object spec = car(args);
  // Evaluated before the variable is bound, so in (dolist (x x) ...) the list form refers to the
  // outer x.
  object list = eval_first(car(cdr(spec)));
  object body;
  object *t = bind_iteration_var(args, Cnil, &body);
  for (object l = list; type_of(l) == t_cons;) {
    assign_slot(t, car(l));
    // Steps on before the body runs, so a body that changes the cdr of the current cons does not
    // alter where the loop goes next.
    l = cdr(l);
    Ftagbody(body);
  }
  // The result form sees the variable as NIL, not as the last element.
  assign_slot(t, Cnil);
  eval_body(cdr(cdr(spec)));
}

// May signal.
// The count of DOTIMES, interpreted or compiled: an integer.
extern "C" object dotimes_count(object count) {
  // Bignums pass as well as fixnums; a float such as 3.0 is an error.
  if (!integerp(count)) FEwrong_type_argument(sLinteger, count);
  return count;
}

// The check as a function, SI::DOTIMES-COUNT, whose calls compiled code
// open-codes.
SI_VS_FUNCTION(init_iteration, "DOTIMES-COUNT", siLdotimes_count) {
  check_arg(1);
  RETURN_VS1(dotimes_count(vs_base[0]));
}

// Allocates; may signal.
static void dotimes_body(object args) {
  object spec = car(args);
  // Evaluated and checked once, outside the variable's scope.
  object count = dotimes_count(eval_first(car(cdr(spec))));
  object body;
  object zero = make_fixnum(0);
  object *t = bind_iteration_var(args, zero, &body);
  object *top = vs_top;
  // Fixnum counts are stepped in C. A count of zero or less skips the body and leaves the variable
  // at 0. i never passes n, so the increment cannot overflow.
  if (type_of(count) == t_fixnum) {
    for (int32_t i = 0, n = fix(count); i < n;) {
      Ftagbody(body);
      vs_top = top;
      // The variable is set from the C counter, so an assignment to it in the body does not change
      // the number of rounds. With a count of 3 the result form sees 3.
      assign_slot(t, make_fixnum(++i));
    }
  } else {
    object i = zero;
    // For a bignum count the comparison and the step go through the Lisp functions, as the counter
    // may outgrow a fixnum. A negative bignum fails the first comparison.
    while (ifuncall2(sLless, i, count) != Cnil) {
      Ftagbody(body);
      vs_top = top;
      i = ifuncall1(sLone_plus, i);
      assign_slot(t, i);
    }
  }
  eval_body(cdr(cdr(spec)));
}

// Allocates; may signal.
static void iteration(object args, const char *no_form, void (*body)(object)) {
  // The specification is checked before the block and the environment copy are made, which lets
  // the body functions use its parts directly.
  check_iteration_spec(args, no_form);
  nil_block_scope(body, args);
}

static void Fdolist(object args) { iteration(args, "No listform.", dolist_body); }
static void Fdotimes(object args) { iteration(args, "No countform.", dotimes_body); }

/* ---------------------------------------------------------------------- *
 * PROG, PROG*, PROGV, PROG1, PROG2
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static void prog_body(object args, bool star) {
  object *start = vs_top;
  let_var_list(car(args));
  object *end = vs_top;
  object body = star ? letA_bind(cdr(args), start, end) : let_bind(cdr(args), start, end);
  // TAGBODY yields NIL, so a PROG has another value only when RETURN leaves its block.
  Ftagbody(body);
}

// Allocates; may signal.
static void prog_plain(object args) { prog_body(args, false); }
// Allocates; may signal.
static void prog_star(object args) { prog_body(args, true); }

// Allocates; may signal.
static void prog_common(object args, bool star) {
  if (type_of(args) != t_cons) FEtoo_few_argumentsF(args);
  nil_block_scope(star ? prog_star : prog_plain, args);
}

static void Fprog(object args) { prog_common(args, false); }
static void FprogA(object args) { prog_common(args, true); }

static void Fprogv(object args) {
  if (count_args(args) < 2) FEtoo_few_argumentsF(args);
  // The bindings made here are purely dynamic, so unlike LET the lexical environment is neither
  // copied nor restored.
  bds_ptr old_bds = bds_top;
  object syms = eval_first(car(args));
  // Both lists are computed before the first binding, so the values form cannot see a symbol
  // already rebound.
  object vals = eval_first(car(cdr(args)));
  for (object l = syms; type_of(l) == t_cons; l = cdr(l)) {
    object s = car(l);
    if (type_of(s) != t_symbol) not_a_symbol(s);
    if (as_symbol(s)->s_stype == stp_constant) FEerror("Cannot bind the constant ~S.", 1, s);
    // Symbols beyond the end of the values are bound to OBJNULL, that is, to no value: with
    // symbols (a b) and values (1), b is unbound in the body. Surplus values are ignored.
    object v = OBJNULL;
    if (type_of(vals) == t_cons) {
      v = car(vals);
      vals = cdr(vals);
    }
    bds_bind(s, v);
  }
  eval_body(cdr(cdr(args)));
  bds_unwind(old_bds);
}

// Allocates; may signal.
static void prog12(object args, int which) {
  if (count_args(args) < which) FEtoo_few_argumentsF(args);
  // The result must end up in this word, which relies on eval_first leaving vs_top where it found
  // it.
  object *base = vs_top;
  if (which == 2) {
    eval_first(car(args));
    args = cdr(args);
  }
  // Pushed onto the value stack so that the value is kept while the remaining forms run for
  // effect.
  vs_push(eval_first(car(args)));
  for (object l = cdr(args); type_of(l) == t_cons; l = cdr(l)) eval_first(car(l));
  // Sets the value range to exactly the saved word, so PROG1 and PROG2 return one value even if
  // the form gave several.
  vs_base = base;
  vs_top = base + 1;
}

static void Fprog1(object args) { prog12(args, 1); }
static void Fprog2(object args) { prog12(args, 2); }

// Allocates.
extern "C" void init_let(void) {
  make_special_form("LET", Flet);
  make_special_form("LET*", FletA);
  make_special_form("MULTIPLE-VALUE-BIND", Fmultiple_value_bind);
  make_special_form("COMPILER-LET", Fcompiler_let);
  make_special_form("FLET", Fflet);
  make_special_form("LABELS", Flabels);
  make_special_form("MACROLET", Fmacrolet);
}

// Allocates; may signal.
extern "C" void init_conditional(void) {
  init_conditional_registrations();
  enter_mark_origin(&sLotherwise);
  make_special_form("IF", Fif);
  make_special_form("COND", Fcond);
  make_special_form("CASE", Fcase);
  make_special_form("WHEN", Fwhen);
  make_special_form("UNLESS", Funless);
  make_special_form("AND", Fand);
  make_special_form("OR", For);
}

// Allocates.
extern "C" void init_block(void) {
  make_special_form("BLOCK", Fblock);
  make_special_form("RETURN-FROM", Freturn_from);
  make_special_form("RETURN", Freturn);
}

// Allocates.
extern "C" void init_iteration(void) {
  make_special_form("LOOP", Floop);
  make_special_form("DO", Fdo);
  make_special_form("DO*", FdoA);
  make_special_form("DOLIST", Fdolist);
  make_special_form("DOTIMES", Fdotimes);
  init_iteration_registrations();
}

// Allocates.
extern "C" void init_prog(void) {
  make_special_form("TAGBODY", Ftagbody);
  make_special_form("GO", Fgo);
  make_special_form("PROG", Fprog);
  make_special_form("PROG*", FprogA);
  make_special_form("PROGV", Fprogv);
  make_special_form("PROGN", Fprogn);
  make_special_form("PROG1", Fprog1);
  make_special_form("PROG2", Fprog2);
}
