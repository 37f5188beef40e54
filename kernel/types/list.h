// list.h: what the list units (list.cpp, listsearch.cpp) share among themselves.
#pragma once

#include "types/types.h"

// May signal.
// The list end test, in line: NIL ends a list, a cons continues it, and any
// other object is a wrong-type error against LIST naming that object.
static inline bool list_end(object x) {
  if (likely(type_of(x) == t_cons)) return false;
  if (likely(x == Cnil)) return true;
  FEwrong_type_list(x);
}

// May signal.
// Checked car and cdr: NIL for NIL, the field of a cons, else wrong-type LIST.
static inline object lcar(object x) {
  if (likely(type_of(x) == t_cons)) return as_cons(x)->c_car;
  if (x == Cnil) return Cnil;
  FEwrong_type_list(x);
}
// May signal.
static inline object lcdr(object x) {
  if (likely(type_of(x) == t_cons)) return as_cons(x)->c_cdr;
  if (x == Cnil) return Cnil;
  FEwrong_type_list(x);
}

// The native stack grows down towards cs_limit; deep recursion over list
// structure checks it so that a deep tree gives the Lisp error for the
// control stack instead of a crash.
static inline void cs_check_here(void) {
  char here;
  if (unlikely(&here < cs_limit)) cs_overflow();
}


// The n value-stack words from base consed, in order, onto tail (which the
// caller keeps reachable); the words are overwritten.
object cons_up(object *base, int32_t n, object tail);
object copy_prefix(object l, int32_t n, object tail);

// The test and key of one search (:TEST, :TEST-NOT, :KEY), chosen once per
// call.  A search keeps its own record in a local, so a test or key function
// may itself search, or leave the search by a non-local exit, without
// disturbing any other search.
struct list_test {
  object item;                    // what the elements are compared with
  object fun;                     // the :TEST or :TEST-NOT function
  object key;                     // the :KEY function, NIL for none
  bool (*tf)(const list_test *t, object item, object keyed);
};

// Choose the routines from the keyword values (each NIL or OBJNULL when
// absent); both tests given is an error.
void list_test_init(list_test *t, object item, object test, object test_not, object key);

// Allocates; may signal.
// The element as the test sees it: the key function's value on it, or the
// element itself.
static inline object list_key(const list_test *t, object elt) {
  return t->key == Cnil ? elt : ifuncall(t->key, 1, elt);
}

// Allocates; may signal.
// The test applied to one element: the item against the keyed element.
static inline bool list_test_match(const list_test *t, object elt) {
  return t->tf(t, t->item, list_key(t, elt));
}

void init_listsearch_function(void);
