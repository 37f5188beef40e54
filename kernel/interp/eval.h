// eval.h: what the interpreter's units share: the lexical environment, the
// binders and the calls between them.
#pragma once

#include "core/call.h"
#include "core/frames.h"
#include "interp/interp.h"
#include "host/host.h"
#include "types/types.h"

#include <setjmp.h>

extern "C" {

/* ---------------------------------------------------------------------- *
 * Evaluation
 * ---------------------------------------------------------------------- */

extern object Vevalhook, Vapplyhook;
extern int eval1;
extern object three_nils[3], six_nils[6];
// Also used: sLquote, sLfunction, sLlambda and its kin, sLspecial and
// sSlambda_block_expanded (core.h).
extern object sLmacro, sLtag, sLblock, sLdeclare,
    sLAmacroexpand_hookA, sSAbreak_pointsA, sSAbreak_stepA, sSAin_break_hookA,
    sSAinhibit_macro_specialA,
    sSfunction_documentation, sStraced,
    sSdefmacroA, sLtypep, sLwarn,
    sLsetf, sLvalues, sLotherwise, sLeval, sLload, sLcompile, sSuse_fast_links;
// Made by init_bind (lambda.cpp): &WHOLE, &ENVIRONMENT, &BODY; by init_macros:
// CAR, CDR; by init_assignment: 1+, +, -, PROGN.
extern object sANDwhole, sANDenvironment, sANDbody, sLcar, sLcdr, sLone_plus, sLplus, sLminus, sLprogn;

void call_applyhook(object fun);
object assoc_eq(object key, object list);
object lex_tag_sch(object tag);
object lex_block_sch(object name);
void lex_fun_bind(object name, object fun);
void lex_macro_bind(object name, object expander);
void lex_tag_bind(object tag, object id);
void lex_block_bind(object name, object id);
object environment_list(void);

// The lexical stack.  An interpreted call binds its parameters and its
// block, LET, MULTIPLE-VALUE-BIND, BLOCK and the iterations their
// variables and blocks, TAGBODY its tags, FLET, LABELS and MACROLET their
// functions and macros (the closures too), and a lambda form in function
// position its closure, in cells taken from this stack (conses and block
// ids laid out as on the heap), freed when the call or the form ends or an
// exit leaves it.  A cell never outlives its scope: nothing on the heap
// points at one, and no Lisp value is one.  Whatever could keep the
// environment (a closure, an environment list, a heap cell pushed onto its
// lists) first copies the cells of the lists it keeps to the heap
// (lex_materialise, lex_heap_list), leaving each copied cell as a
// forwarder (lex_forwarded . its heap copy), so that older views of the
// same lists read the copies; a variable's stack entry and its copy share
// the value cell, so assignments through either are one; a block id keeps
// its heap copy in its second word, and a local function's entry its
// function's.  Whatever hands a local function to Lisp (FUNCTION, the
// apply hook, the frame inspector) hands its heap copy
// (lex_heap_function).
//
// lex_stack_org and lex_stack_top: cmpinclude.h.  The stack is usable up
// to lex_stack_limit and may grow up to lex_stack_end.
extern object *lex_stack_end;
extern object lex_forwarded;
void lex_materialise(void);                 // allocates
bool lex_stack_grow(int words);
static inline bool lex_stack_room(int words) {
  return likely(lex_stack_limit - lex_stack_top >= words) || lex_stack_grow(words);
}
// The words of a cons, of a block id (the id and its heap copy, once it
// has one), of an entry with its list cell (four conses) and of a closure
// (head vars funs tags . rest: four conses).
enum {
  LEX_CONS_WORDS = sizeof(struct cons) / sizeof(object),
  LEX_ID_WORDS = 2,
  LEX_ENTRY_WORDS = 4 * LEX_CONS_WORDS,
  LEX_CLOSURE_WORDS = 4 * LEX_CONS_WORDS
};
// Made on the stack, for a caller that has found room for them
// (lex_stack_room) and gives the stack back when their scope ends: a
// block id; an interpreted closure over the given lists; an entry (a kind
// b) pushed onto lex_env[word].
object lex_stacked_frame_id(void);
object lex_stacked_closure(object head, object vars, object funs, object tags, object rest);
void lex_stacked_bind(int word, object a, object kind, object b);
// The id of a block or tag entry as its catch frame holds it: a stacked
// id once copied to the heap is replaced by the copy.
object lex_frame_id(object id);
// The check of a declared float format (lex_param_bind): the value of the
// format given, else the type error; NIL.
object check_declared_format(object format, object val);   // may signal
// Allocates (on the heap only when the lexical stack is full).
void lex_param_bind(object var, object val, object spp);
void with_stacked_block(object name, void (*fn)(object), object arg);   // allocates; may signal
object make_closure(object head, object vars, object funs, object tags, object rest);
object make_env_closure(object head, object rest);   // over the current lists           // (vars funs tags) of lex_env, fresh
void set_lex_from_list(object *env, object list);   // env: three words
void eval_body(object body);             // PROGN over a list: last form's values
void with_block(object name, void (*fn)(object), object arg);  // fn(arg) in a block

/* ---------------------------------------------------------------------- *
 * Binding
 * ---------------------------------------------------------------------- */

extern object ANDoptional, ANDrest, ANDkey, ANDallow_other_keys, ANDaux;
void lambda_bind(object *arg_top);
void bind_var(object var, object val, object spp);
[[noreturn]] void illegal_lambda(void);
object find_special(object body, object *start, object *end);
// The bindings are made on the lexical stack, for a caller that gives it
// back when the scope ends.
object let_bind(object body, object *start, object *end);
object letA_bind(object body, object *start, object *end);

/* ---------------------------------------------------------------------- *
 * Macros and assignment
 * ---------------------------------------------------------------------- */

object Imacro_expand1(object expander, object form);
object macro_def(object form);
object macro_expand(object form);
void install_macro(object name, object expander, object doc, object ppf);
object function_cell_owner(object sym);    // the special-form rules of every redefinition
void redefinition_warning(object sym);

}  // extern "C"

/* ---------------------------------------------------------------------- *
 * Inline pieces of the hot paths
 * ---------------------------------------------------------------------- */

// Open a scope: three fresh words holding the current lists (or NILs).
#define lex_copy() do { vs_reserve(3); vs_top[0] = lex_env[0]; vs_top[1] = lex_env[1];    \
    vs_top[2] = lex_env[2]; lex_env = vs_top; ihs_top->ihs_base = lex_env; vs_top += 3; } while (0)
#define lex_var_sch(name) assoc_eq((name), lex_env[0])
#define lex_fd_sch(name) assoc_eq((name), lex_env[1])

// Leave exactly one value.
#define VALUES1(x) do { object v1_ = (x); vs_base = vs_top; *vs_top++ = v1_; } while (0)

// Allocates.
static inline object cons_list2(object a, object b) { return make_cons(a, make_cons(b, Cnil)); }
static inline object second_of(object l) { return type_of(l) == t_cons ? car(cdr(l)) : Cnil; }

// The checking list walk: NIL ends, a cons continues, anything else is an error.
object check_list_cdr(object x);
object check_list_car(object x);

int32_t list_length(object l);           // length of a proper list (checking)
