// lexenv.cpp (initialiser init_lex): the interpreter's lexical environment:
// its three lists (variables, functions and macros, tags and blocks), their
// searches and bindings, and the lexical stack the bindings of calls, LETs
// and blocks are made on.
#include "interp/eval.h"

#include <sys/mman.h>

#include <initializer_list>

/* ---------------------------------------------------------------------- *
 * The lexical environment
 * ---------------------------------------------------------------------- */

extern "C" object assoc_eq(object key, object list) {
  for (; type_of(list) == t_cons; list = cdr(list))
    if (type_of(car(list)) == t_cons && car(car(list)) == key) return car(list);
  return Cnil;
}

// Entries are (tag TAG id) and (name BLOCK id) in one list.
extern "C" object lex_tag_sch(object tag) {
  for (object l = lex_env[2]; type_of(l) == t_cons; l = cdr(l)) {
    object e = car(l);
    if (second_of(e) == sLtag && eql(car(e), tag)) return e;
  }
  return Cnil;
}

extern "C" object lex_block_sch(object name) {
  for (object l = lex_env[2]; type_of(l) == t_cons; l = cdr(l)) {
    object e = car(l);
    if (car(e) == name && second_of(e) == sLblock) return e;
  }
  return Cnil;
}

/* ---------------------------------------------------------------------- *
 * The lexical stack
 * ---------------------------------------------------------------------- */

// Made afresh at each start, never saved with a world.
object *lex_stack_org, *lex_stack_top, *lex_stack_limit;
// The car of a forwarded cell: a cons whose car is itself, so that no
// search of an environment list ever matches it.
WORLD object lex_forwarded;
LISP_SYMBOL_IN(init_lex, sLmacro, "MACRO");
LISP_SYMBOL_IN(init_lex, sLtag, "TAG");
LISP_SYMBOL_IN(init_lex, sLblock, "BLOCK");

enum { LEX_STACK_WORDS = 1 << 21 };   // 16 MiB of address space
enum { LEX_STACK_STEP = 1 << 16 };    // made usable 512 KiB at a time
static_assert(sizeof(struct cons) == LEX_CONS_WORDS * sizeof(object), "a cons is whole words");
static_assert(sizeof(struct spice) <= sizeof(object), "a block id is one word");
object *lex_stack_end;

// The stack is mapped where the collector never takes an address for a
// heap object (as the machine stack), so no reference to a cell is
// followed as one; the collector scans the cells in use for the heap
// objects they hold.  The space is reserved inaccessible and made usable
// as the stack grows, so that only what is used counts against the data
// size limit.  Without the mapping the stack is empty and full: every
// binding is made on the heap.
extern "C" void lex_stack_init(void) {
  static object none[1];   // the empty stack, when there is no mapping
  lex_stack_org = lex_stack_top = lex_stack_limit = lex_stack_end = none;
  // The hint matters only where mappings could come low (under tools
  // that manage the address space themselves).
  void *hint = (void *)((uintptr_t)1 << 44);
  void *p = mmap(hint, LEX_STACK_WORDS * sizeof(object), PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return;
  if (!NULL_OR_ON_C_STACK((object)p)) {
    munmap(p, LEX_STACK_WORDS * sizeof(object));
    return;
  }
  lex_stack_org = lex_stack_top = lex_stack_limit = (object *)p;
  lex_stack_end = lex_stack_org + LEX_STACK_WORDS;
}

// More of the reserved space made usable, when there is any.
extern "C" bool lex_stack_grow(int words) {
  object *want = lex_stack_top + words;
  while (lex_stack_limit < want) {
    if (lex_stack_end - lex_stack_limit < LEX_STACK_STEP) return false;
    if (mprotect(lex_stack_limit, LEX_STACK_STEP * sizeof(object), PROT_READ | PROT_WRITE) != 0)
      return false;
    lex_stack_limit += LEX_STACK_STEP;
  }
  return true;
}

// The first word of a cell of type t: unmarked, nothing else set.
static inline object header_word(enum type t) {
  union {
    struct { FIRSTWORD; } d;
    object w;
  } h;
  h.w = nullptr;
  h.d.t = (unsigned char)t;
  return h.w;
}

// A cell of type t and the given size, its header written in one store.
// The top moves first, so that an interrupt's own cells land above it.
static inline object stack_cell(enum type t, int words) {
  object *p = lex_stack_top;
  lex_stack_top = p + words;
  p[0] = header_word(t);
  return (object)p;
}

static inline object stack_cons(object a, object d) {
  object x = stack_cell(t_cons, LEX_CONS_WORDS);
  as_cons(x)->c_car = a;
  as_cons(x)->c_cdr = d;
  return x;
}

// A block id on the stack: the id's own word, then its heap replacement
// once it has one (null until then).
static inline object &heap_id_of(object stacked_id) { return ((object *)stacked_id)[1]; }

extern "C" object lex_stacked_frame_id(void) {
  object id = stack_cell(t_spice, LEX_ID_WORDS);
  heap_id_of(id) = nullptr;
  return id;
}

extern "C" object lex_stacked_closure(object head, object vars, object funs, object tags, object rest) {
  return stack_cons(head, stack_cons(vars, stack_cons(funs, stack_cons(tags, rest))));
}

extern "C" void lex_stacked_bind(int word, object a, object kind, object b) {
  object e = stack_cons(a, stack_cons(kind, stack_cons(b, Cnil)));
  lex_env[word] = stack_cons(e, lex_env[word]);
}

// Allocates.
// A block id made on the stack, replaced by a heap one everywhere it is
// held: in the catch frame of its block, and in every entry through its
// own second word, which GO and RETURN-FROM read (lex_frame_id).
extern "C" object lex_heap_frame_id(object old) {
  if (heap_id_of(old) != nullptr) return heap_id_of(old);
  object id = alloc_frame_id();
  heap_id_of(old) = id;
  // A block has one catch frame, near the top: the search ends there.
  for (frame_ptr f = frs_top; f >= frs_org; f--)
    if (f->frs_val == old) {
      f->frs_val = id;
      break;
    }
  return id;
}

extern "C" object lex_frame_id(object id) {
  return on_lex_stack(id) && heap_id_of(id) != nullptr ? heap_id_of(id) : id;
}

// Allocates.
// The heap copy of a closure made on the stack (head vars funs tags .
// rest), its lists copied too.  When slot is given (the function word of
// the closure's entry), the copy is stored there before the lists are:
// a LABELS closure's own entry is on its function list, and the copy of
// that entry then holds this copy instead of making another.
static object heap_closure(object c, object *slot) {
  object h = make_cons(Cnil, cdr(cdr(cdr(cdr(c)))));
  for (int i = 0; i < 2; i++) h = make_cons(Cnil, h);
  h = make_cons(car(c), h);
  if (slot != nullptr) *slot = h;
  object s = cdr(c), d = cdr(h);
  for (int i = 0; i < 3; i++, s = cdr(s), d = cdr(d)) car(d) = lex_heap_list(car(s));
  return h;
}

// Allocates.
// What an entry holds, as the heap may hold it: a block id or a closure
// on the stack replaced by its heap copy.
static object heap_element(object x, object *slot) {
  if (!on_lex_stack(x)) return x;
  if (type_of(x) == t_spice) return lex_heap_frame_id(x);
  return heap_closure(x, slot);
}

// Allocates.
extern "C" object lex_heap_object(object x) {
  if (!on_lex_stack(x)) return x;
  if (type_of(x) == t_spice) return lex_heap_frame_id(x);
  // A closure's first cell holds its head; a list's an entry or a forwarder.
  if (type_of(car(x)) == t_symbol) return heap_closure(x, nullptr);
  return lex_heap_list(x);
}

// Allocates.
extern "C" object lex_heap_function(object *place) {
  if (on_lex_stack(*place)) heap_closure(*place, place);
  return *place;
}

// Allocates.
// The heap copy of an entry ((var val), (var), (name BLOCK id), (tag TAG
// id), (name FUNCTION fun) or (name MACRO expander)).  A variable's copy
// and the entry on the stack share one heap value cell, so that whoever
// holds the stack entry (DO's templates) assigns the variable that the
// copies see; a local function's copy is kept in its stack entry, so that
// every copy of the entry holds the same function.
static object heap_entry(object e) {
  if (!on_lex_stack(e)) return e;
  object value = cdr(e);
  if (type_of(value) == t_cons && value != Cnil && cdr(value) == Cnil) {
    if (on_lex_stack(value)) cdr(e) = make_cons(car(value), Cnil);
    return make_cons(car(e), cdr(e));
  }
  object *const base = vs_top;
  int n = 0;
  for (object l = e; type_of(l) == t_cons && l != Cnil; l = cdr(l), n++) {
    vs_push(car(l));
    if (on_lex_stack(car(l))) vs_head = heap_element(car(l), &car(l));
  }
  object copy = list_vector(n, base);
  vs_top = base;
  return copy;
}
// Allocates.
extern "C" object lex_heap_list(object list) {
  if (!on_lex_stack(list)) return list;
  object *const base = vs_top;
  object rest = list;
  while (on_lex_stack(rest)) {
    if (car(rest) == lex_forwarded) {
      rest = cdr(rest);
      break;
    }
    vs_push(rest);
    rest = cdr(rest);
  }
  // From the innermost cell out; each cell, once copied, forwards to its
  // copy, which holds everything after it (so the copies stay reachable).
  // The copy of a closure in an entry copies the lists it closes over,
  // which may be this one (LABELS): a cell that copy forwarded is taken as
  // it left it.
  for (object *p = vs_top - 1; p >= base; p--) {
    object cell = *p;
    object e = car(cell) == lex_forwarded ? Cnil : heap_entry(car(cell));
    if (car(cell) == lex_forwarded) {
      rest = cdr(cell);
      continue;
    }
    object h = make_cons(e, rest);
    car(cell) = lex_forwarded;
    cdr(cell) = h;
    rest = h;
  }
  vs_top = base;
  return rest;
}

// Allocates.
extern "C" void lex_materialise(void) {
  for (int i = 0; i < 3; i++)
    if (on_lex_stack(lex_env[i])) lex_env[i] = lex_heap_list(lex_env[i]);
}

// Allocates (on the heap only when the lexical stack is full); may signal.
// A binding of an interpreted call's parameter or of a LET, made on the
// stack that the call or the LET gives back.  spp is NIL for a lexical
// binding, T for a special one, or the float format the variable is
// declared of (checked here; the binding then lexical).
extern "C" void lex_param_bind(object var, object val, object spp) {
  if (unlikely(spp != Cnil && spp != Ct)) spp = check_declared_format(spp, val);
  if (as_symbol(var)->s_stype != stp_ordinary || !lex_stack_room(3 * LEX_CONS_WORDS)) {
    bind_var(var, val, spp);
    return;
  }
  object e;
  if (spp == Cnil) {
    e = stack_cons(var, stack_cons(val, Cnil));
  } else {
    e = stack_cons(var, Cnil);
    bds_bind(var, val);
  }
  lex_env[0] = stack_cons(e, lex_env[0]);
}

// Allocates; may signal.
// fn(arg) under the catch frame of the block whose id is given.
static void run_block(object id, void (*fn)(object), object arg) {
  if (frs_push(FRS_CATCH, id)) {
    nlj_active = 0;
    frs_pop();
    return;
  }
  fn(arg);
  frs_pop();
}

// Allocates; may signal.
// fn(arg) in a block whose entry and id are on the stack, for a caller
// that gives the stack back when the block ends.
extern "C" void with_stacked_block(object name, void (*fn)(object), object arg) {
  if (!lex_stack_room(LEX_ID_WORDS + LEX_ENTRY_WORDS)) {
    with_block(name, fn, arg);
    return;
  }
  object id = lex_stacked_frame_id();
  lex_stacked_bind(2, name, sLblock, id);
  run_block(id, fn, arg);
}

// Allocates; may signal.
// Run fn(arg) inside a block: an entry (name BLOCK id) and a catch frame.
// A RETURN-FROM that reaches the frame ends it with the values it left.
extern "C" void with_block(object name, void (*fn)(object), object arg) {
  object id = alloc_frame_id();
  lex_block_bind(name, id);
  run_block(id, fn, arg);
}

// Allocates.
static void push_entry(int word, object a, object kind, object b) {
  if (on_lex_stack(lex_env[word])) lex_env[word] = lex_heap_list(lex_env[word]);
  object e = make_cons(a, make_cons(kind, make_cons(b, Cnil)));
  lex_env[word] = make_cons(e, lex_env[word]);
}

// Allocates.
extern "C" void lex_fun_bind(object name, object fun) { push_entry(1, name, sLfunction, fun); }
// Allocates.
extern "C" void lex_macro_bind(object name, object exp) { push_entry(1, name, sLmacro, exp); }
// Allocates.
extern "C" void lex_tag_bind(object tag, object id) { push_entry(2, tag, sLtag, id); }
// Allocates.
extern "C" void lex_block_bind(object name, object id) { push_entry(2, name, sLblock, id); }

extern "C" object alloc_frame_id(void) { return alloc_object(t_spice); }

// Allocates.
extern "C" object environment_list(void) {
  lex_materialise();
  object l = make_cons(lex_env[2], Cnil);
  l = make_cons(lex_env[1], l);
  return make_cons(lex_env[0], l);
}

// May signal.
// The three words of an environment given to Lisp as (vars funs tags).
extern "C" void set_lex_from_list(object *env, object list) {
  env[0] = check_list_car(list);
  list = check_list_cdr(list);
  env[1] = check_list_car(list);
  list = check_list_cdr(list);
  env[2] = check_list_car(list);
}


/* ---------------------------------------------------------------------- *
 * Registration
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
extern "C" void init_lex(void) {
  init_lex_registrations();
  lex_forwarded = make_cons(Cnil, Cnil);
  car(lex_forwarded) = lex_forwarded;
  for (object *p : {&sLfunction, &sLmacro, &sLtag, &sLblock, &lex_forwarded}) enter_mark_origin(p);
}
