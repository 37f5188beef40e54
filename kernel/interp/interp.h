// interp.h: what the rest of the kernel calls of the interpreter: the
// evaluation of a form, in the current lexical environment or in a null one.
#pragma once

#include "core/core.h"

extern "C" {

void eval(object form);                 // values left between vs_base and vs_top
object ieval(object form);               // first value; stack restored
object Ieval(object form);               // values moved into fcall
object ieval_top(object form);           // ieval in a null lexical environment

// The indicator under which a macro's print format is kept.
extern object sSpretty_print_format;
extern object sSvariable_documentation, sSdebug;

// Registration of the interpreter's units, in initialisation order.
void init_eval(void);
void init_lex(void);
void init_bind(void);
void init_macros(void);
void init_reference(void);
void init_assignment(void);
void init_let(void);
void init_conditional(void);
void init_block(void);
void init_iteration(void);
void init_prog(void);
void init_catch(void);
void init_multival(void);
void init_toplevel(void);
void lex_stack_init(void);

// The calls of interpreted functions (the calls of core/call.cpp dispatch
// to it), and what a redefinition clears.
void call_interpreted(object fun);   // allocates; may signal
object clear_compiler_properties(object sym, object def);

// The lexical stack (eval.h says what it is), as the frame inspector and
// the calls see it.
extern object *lex_stack_limit;
object lex_heap_list(object list);          // allocates; list with no cell
object lex_heap_frame_id(object id);        // allocates; a block id off the stack
// Allocates.  What a word of the value stack holds, as Lisp may keep it: a
// cell of the lexical stack (a list, a block id, a closure) by its heap
// copy.
object lex_heap_object(object x);
// Allocates.  The function held at place, replaced by its heap copy when
// it is a closure on the stack (a local function's or a lambda form's).
object lex_heap_function(object *place);
static inline bool on_lex_stack(object x) {
  return (object *)x >= lex_stack_org && (object *)x < lex_stack_limit;
}

}  // extern "C"

// The special-form slot of a symbol is NOT_SPECIAL (NIL) unless set.
#define special_form_p(sym) (as_symbol(sym)->s_sfdef != NOT_SPECIAL)

// A null lexical environment for a call: three fresh words of NILs.
#define lex_new() do { vs_reserve(3); vs_top[0] = vs_top[1] = vs_top[2] = Cnil;             \
    lex_env = vs_top; ihs_top->ihs_base = lex_env; vs_top += 3; } while (0)
