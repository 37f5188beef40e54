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
enum { CONS_WORDS = sizeof(struct cons) / sizeof(object), ID_WORDS = 1 };
static_assert(sizeof(struct cons) == CONS_WORDS * sizeof(object), "a cons is whole words");
static_assert(sizeof(struct spice) <= ID_WORDS * sizeof(object), "a block id is one word");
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
static bool lex_stack_grow(int words) {
  object *want = lex_stack_top + words;
  while (lex_stack_limit < want) {
    if (lex_stack_end - lex_stack_limit < LEX_STACK_STEP) return false;
    if (mprotect(lex_stack_limit, LEX_STACK_STEP * sizeof(object), PROT_READ | PROT_WRITE) != 0)
      return false;
    lex_stack_limit += LEX_STACK_STEP;
  }
  return true;
}

static inline bool lex_stack_room(int words) {
  return likely(lex_stack_limit - lex_stack_top >= words) || lex_stack_grow(words);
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
  object x = stack_cell(t_cons, CONS_WORDS);
  as_cons(x)->c_car = a;
  as_cons(x)->c_cdr = d;
  return x;
}

// Allocates.
// A block id made on the stack, replaced by a heap one everywhere it is
// held: in the catch frame of its block and in its entry, whose last cons
// follows the id (see with_stacked_block).
extern "C" object lex_heap_frame_id(object old) {
  object id = alloc_frame_id();
  // A block has one catch frame, near the top: the search ends there.
  for (frame_ptr f = frs_top; f >= frs_org; f--)
    if (f->frs_val == old) {
      f->frs_val = id;
      break;
    }
  object last = (object)((object *)old + ID_WORDS);
  if (car(last) == old) car(last) = id;
  return id;
}

// Allocates.
// The heap copy of an entry ((var val), (var) or (name BLOCK id)).  A
// variable's copy and the entry on the stack share one heap value cell,
// so that whoever holds the stack entry (DO's templates) assigns the
// variable that the copies see.
static object heap_entry(object e) {
  if (!on_lex_stack(e)) return e;
  object value = cdr(e);
  if (type_of(value) == t_cons && value != Cnil && cdr(value) == Cnil) {
    if (on_lex_stack(value)) cdr(e) = make_cons(car(value), Cnil);
    return make_cons(car(e), cdr(e));
  }
  object *const base = vs_top;
  int n = 0;
  for (object l = e; type_of(l) == t_cons && l != Cnil; l = cdr(l), n++) vs_push(car(l));
  for (object *p = base; p < vs_top; p++)
    if (on_lex_stack(*p)) *p = lex_heap_frame_id(*p);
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
  for (object *p = vs_top - 1; p >= base; p--) {
    object cell = *p;
    object e = heap_entry(car(cell));
    vs_push(e);
    object h = make_cons(e, rest);
    vs_popp;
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
// stack that the call or the LET gives back.
extern "C" void lex_param_bind(object var, object val, object spp) {
  if (as_symbol(var)->s_stype != stp_ordinary || !lex_stack_room(3 * CONS_WORDS)) {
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
  if (!lex_stack_room(ID_WORDS + 4 * CONS_WORDS)) {
    with_block(name, fn, arg);
    return;
  }
  object id = stack_cell(t_spice, ID_WORDS);
  object last = stack_cons(id, Cnil);   // right after the id
  object e = stack_cons(name, stack_cons(sLblock, last));
  lex_env[2] = stack_cons(e, lex_env[2]);
  run_block(id, fn, arg);
}

// Allocates; may signal.
// Run fn(arg) inside a block: an entry (name BLOCK id) and a catch frame.
// A RETURN-FROM that reaches the frame ends it with the values it left.
extern "C" void with_block(object name, void (*fn)(object), object arg) {
  object id = alloc_frame_id();
  vs_push(id);
  lex_block_bind(name, id);
  run_block(id, fn, arg);
}

// Allocates.
static void push_entry(int word, object a, object kind, object b) {
  if (on_lex_stack(lex_env[word])) lex_env[word] = lex_heap_list(lex_env[word]);
  object e = make_cons(b, Cnil);
  object *const base = vs_top;
  vs_push(e);
  e = make_cons(kind, e);
  vs_head = e;
  e = make_cons(a, e);
  vs_head = e;
  lex_env[word] = make_cons(e, lex_env[word]);
  vs_top = base;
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
  object *const base = vs_top;
  vs_push(l);
  l = make_cons(lex_env[1], l);
  vs_head = l;
  l = make_cons(lex_env[0], l);
  vs_top = base;
  return l;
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
