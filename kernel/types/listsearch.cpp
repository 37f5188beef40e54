// listsearch.cpp: list searching, association and substitution: MEMBER,
// ADJOIN, ASSOC and RASSOC, TREE-EQUAL, SUBST and SUBLIS with their
// variants, TAILP, LDIFF, and the kernel's EQ routines.
//
// The functions that take :TEST, :TEST-NOT and :KEY choose the test routine
// once per call (struct list_test) and apply it per element through a
// routine pointer, so the default EQL test without a key never calls Lisp.  The
// test is called with the item first and the keyed element second; the key
// is applied to the elements only.  Each search keeps its record in a local
// of its own, so a test or key function may itself search, or leave the
// search by a non-local exit, and every other search goes on unaffected.
#include "types/list.h"

LISP_SYMBOL_IN(init_listsearch_function, sLfuncall, "FUNCALL");

// The test installed by setupTEST for the native entries tree_equal to
// nsublis (their callers save and restore it).  Its objects are roots.
static WORLD list_test installed_test;

/* ---------------------------------------------------------------------- *
 * Test routines
 * ---------------------------------------------------------------------- */

static bool test_eql(const list_test *, object item, object keyed) { return eql(item, keyed); }

// Allocates; may signal.
static bool test_compare(const list_test *t, object item, object keyed) {
  return ifuncall(t->fun, 2, item, keyed) != Cnil;
}

// Allocates; may signal.
static bool test_compare_not(const list_test *t, object item, object keyed) {
  return ifuncall(t->fun, 2, item, keyed) == Cnil;
}

// Allocates; may signal.
// :TEST FUNCALL and :TEST-NOT FUNCALL (the -IF variants): FUNCALL of the
// item on the keyed element is a call of the item itself.
static bool test_call_item(const list_test *, object item, object keyed) {
  return ifuncall(item, 1, keyed) != Cnil;
}

// Allocates; may signal.
static bool test_call_item_not(const list_test *, object item, object keyed) {
  return ifuncall(item, 1, keyed) == Cnil;
}

static bool is_funcall(object f) {
  return f == sLfuncall || (as_symbol(sLfuncall)->s_gfdef != OBJNULL && f == as_symbol(sLfuncall)->s_gfdef);
}

// May signal.
void list_test_init(list_test *t, object item, object test, object test_not, object key) {
  if (test == OBJNULL) test = Cnil;
  if (test_not == OBJNULL) test_not = Cnil;
  if (key == OBJNULL) key = Cnil;
  t->item = item;
  t->fun = Cnil;
  if (test != Cnil) {
    if (test_not != Cnil) FEerror("Both :TEST and :TEST-NOT are specified.", 0);
    t->fun = test;
    t->tf = is_funcall(test) ? test_call_item : test_compare;
  } else if (test_not != Cnil) {
    t->fun = test_not;
    t->tf = is_funcall(test_not) ? test_call_item_not : test_compare_not;
  } else {
    t->tf = test_eql;
  }
  t->key = key;
}

// Allocates; may signal.
// The prologue of a searching function: at least nfixed arguments, then
// the keys :TEST, :TEST-NOT and :KEY.
static void search_setup(list_test *t, int nfixed, object item) {
  if (vs_nargs < nfixed) FEtoo_few_arguments(vs_base, vs_top);
  const object keys[3] = {sKtest, sKtest_not, sKkey};
  object v[3];
  parse_keys(vs_base + nfixed, 3, keys, v);
  list_test_init(t, item, v[0], v[1], v[2]);
}

/* ---------------------------------------------------------------------- *
 * Tree comparison and substitution
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// Same cons structure, and every atom of x satisfies the test (as the item)
// against the corresponding part of y.  Cdrs are followed in a loop.
static bool tree_equal_with(const list_test *t, object x, object y) {
  cs_check_here();
  while (type_of(x) == t_cons) {
    if (type_of(y) != t_cons || !tree_equal_with(t, as_cons(x)->c_car, as_cons(y)->c_car)) return false;
    x = as_cons(x)->c_cdr;
    y = as_cons(y)->c_cdr;
  }
  return t->tf(t, x, y);
}

// Allocates; may signal.
// SUBST leaves one value-stack word.  Every node is tested before it is
// looked into, in the order car subtree, then the cdr node; conses that are
// not replaced are copied.  The cdr chain is built in a loop, so a long
// list costs neither stack.
static void subst_with(const list_test *t, object new_obj, object tree) {
  cs_check_here();
  if (list_test_match(t, tree)) {
    vs_push(new_obj);
    return;
  }
  if (type_of(tree) != t_cons) {
    vs_push(tree);
    return;
  }
  object *result = vs_top;
  vs_push(Cnil);
  object last = OBJNULL;    // the last copied cons of the cdr chain
  for (;;) {
    subst_with(t, new_obj, as_cons(tree)->c_car);
    object c = make_cons(vs_head, Cnil);
    vs_head = c;            // reachable through the result from now on
    if (last == OBJNULL) *result = c;
    else as_cons(last)->c_cdr = c;
    vs_popp;
    last = c;
    tree = as_cons(tree)->c_cdr;
    if (list_test_match(t, tree)) {
      as_cons(last)->c_cdr = new_obj;
      return;
    }
    if (type_of(tree) != t_cons) {
      as_cons(last)->c_cdr = tree;
      return;
    }
  }
}

// Allocates; may signal.
static void nsubst_with(const list_test *t, object new_obj, object *place) {
  cs_check_here();
  for (;;) {
    object x = *place;
    if (list_test_match(t, x)) {
      *place = new_obj;
      return;
    }
    if (type_of(x) != t_cons) return;
    nsubst_with(t, new_obj, &as_cons(x)->c_car);
    place = &as_cons(x)->c_cdr;
  }
}

// Allocates; may signal.
// The replacement of a node: the cdr of the first entry whose car (as the
// item) the keyed node satisfies, else OBJNULL.  Entries are read with the
// checked car and cdr, so a NIL entry maps NIL to NIL.
static object sublis_lookup(const list_test *t, object alist, object tree) {
  object keyed = list_key(t, tree);
  for (object l = alist; !list_end(l); l = as_cons(l)->c_cdr) {
    object e = as_cons(l)->c_car;
    if (t->tf(t, lcar(e), keyed)) return lcdr(e);
  }
  return OBJNULL;
}

// Allocates; may signal.
// As subst_with, with the alist in place of the one item.
static void sublis_with(const list_test *t, object alist, object tree) {
  cs_check_here();
  object r = sublis_lookup(t, alist, tree);
  if (r != OBJNULL || type_of(tree) != t_cons) {
    vs_push(r != OBJNULL ? r : tree);
    return;
  }
  object *result = vs_top;
  vs_push(Cnil);
  object last = OBJNULL;
  for (;;) {
    sublis_with(t, alist, as_cons(tree)->c_car);
    object c = make_cons(vs_head, Cnil);
    vs_head = c;
    if (last == OBJNULL) *result = c;
    else as_cons(last)->c_cdr = c;
    vs_popp;
    last = c;
    tree = as_cons(tree)->c_cdr;
    r = sublis_lookup(t, alist, tree);
    if (r != OBJNULL || type_of(tree) != t_cons) {
      as_cons(last)->c_cdr = r != OBJNULL ? r : tree;
      return;
    }
  }
}

// Allocates; may signal.
static void nsublis_with(const list_test *t, object alist, object *place) {
  cs_check_here();
  for (;;) {
    object x = *place;
    object r = sublis_lookup(t, alist, x);
    if (r != OBJNULL) {
      *place = r;
      return;
    }
    if (type_of(x) != t_cons) return;
    nsublis_with(t, alist, &as_cons(x)->c_car);
    place = &as_cons(x)->c_cdr;
  }
}

/* ---------------------------------------------------------------------- *
 * Native entries
 * ---------------------------------------------------------------------- */

// May signal.
extern "C" void setupTEST(object item, object test, object test_not, object key) {
  list_test_init(&installed_test, item, test, test_not, key);
}

// Allocates; may signal.
extern "C" int tree_equal(object x, object y) { return tree_equal_with(&installed_test, x, y); }
// Allocates; may signal.
extern "C" void subst(object new_obj, object tree) { subst_with(&installed_test, new_obj, tree); }
// Allocates; may signal.
extern "C" void nsubst(object new_obj, object *place) { nsubst_with(&installed_test, new_obj, place); }
// Allocates; may signal.
extern "C" void sublis(object alist, object tree) { sublis_with(&installed_test, alist, tree); }
// Allocates; may signal.
extern "C" void nsublis(object alist, object *place) { nsublis_with(&installed_test, alist, place); }

extern "C" int eq(object x, object y) { return x == y; }

extern "C" int member_eq(object x, object l) {
  for (; type_of(l) == t_cons; l = as_cons(l)->c_cdr)
    if (as_cons(l)->c_car == x) return 1;
  return 0;
}

extern "C" void delete_eq(object x, object *lp) {
  for (; type_of(*lp) == t_cons; lp = &as_cons(*lp)->c_cdr)
    if (as_cons(*lp)->c_car == x) {
      *lp = as_cons(*lp)->c_cdr;
      return;
    }
}

// Allocates; may signal.
// For a proper alist of conses: the given routine replaces the key test.
extern "C" object sublis1(object alist, object tree, int (*tst)(object, object)) {
  cs_check_here();
  for (object l = alist; type_of(l) == t_cons; l = as_cons(l)->c_cdr) {
    object e = as_cons(l)->c_car;
    if (tst(as_cons(e)->c_car, tree)) return as_cons(e)->c_cdr;
  }
  if (type_of(tree) != t_cons) return tree;
  vs_push(sublis1(alist, as_cons(tree)->c_car, tst));
  object d = sublis1(alist, as_cons(tree)->c_cdr, tst);
  vs_push(d);
  stack_cons();
  return vs_pop;
}

// May signal.
extern "C" void check_alist(object l) {
  for (; !list_end(l); l = as_cons(l)->c_cdr) {
    object e = as_cons(l)->c_car;
    if (e != Cnil && type_of(e) != t_cons) FEerror("Not alist", 0);
  }
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

// May signal.
// The -IF variants append :TEST FUNCALL or :TEST-NOT FUNCALL to their
// arguments and run the full function.
static void append_funcall_test(int nfixed, object keyword) {
  if (vs_nargs < nfixed) FEtoo_few_arguments(vs_base, vs_top);
  vs_push(keyword);
  vs_push(sLfuncall);
}

LISP_VS_FUNCTION(init_listsearch_function, "SUBST", Lsubst) {
  list_test t;
  search_setup(&t, 3, vs_base[1]);
  subst_with(&t, vs_base[0], vs_base[2]);
  RETURN_VS1(vs_head);
}

LISP_VS_FUNCTION(init_listsearch_function, "SUBST-IF", Lsubst_if) {
  append_funcall_test(3, sKtest);
  Lsubst();
}

LISP_VS_FUNCTION(init_listsearch_function, "SUBST-IF-NOT", Lsubst_if_not) {
  append_funcall_test(3, sKtest_not);
  Lsubst();
}

LISP_VS_FUNCTION(init_listsearch_function, "NSUBST", Lnsubst) {
  list_test t;
  search_setup(&t, 3, vs_base[1]);
  nsubst_with(&t, vs_base[0], &vs_base[2]);
  RETURN_VS1(vs_base[2]);
}

LISP_VS_FUNCTION(init_listsearch_function, "NSUBST-IF", Lnsubst_if) {
  append_funcall_test(3, sKtest);
  Lnsubst();
}

LISP_VS_FUNCTION(init_listsearch_function, "NSUBST-IF-NOT", Lnsubst_if_not) {
  append_funcall_test(3, sKtest_not);
  Lnsubst();
}

LISP_VS_FUNCTION(init_listsearch_function, "SUBLIS", Lsublis) {
  list_test t;
  search_setup(&t, 2, Cnil);
  sublis_with(&t, vs_base[0], vs_base[1]);
  RETURN_VS1(vs_head);
}

LISP_VS_FUNCTION(init_listsearch_function, "NSUBLIS", Lnsublis) {
  list_test t;
  search_setup(&t, 2, Cnil);
  nsublis_with(&t, vs_base[0], &vs_base[1]);
  RETURN_VS1(vs_base[1]);
}

// Allocates; may signal.
static object member_with(const list_test *t, object l) {
  for (; !list_end(l); l = as_cons(l)->c_cdr)
    if (list_test_match(t, as_cons(l)->c_car)) return l;
  return Cnil;
}

LISP_VS_FUNCTION(init_listsearch_function, "MEMBER", Lmember) {
  list_test t;
  search_setup(&t, 2, vs_base[0]);
  RETURN_VS1(member_with(&t, vs_base[1]));
}

LISP_VS_FUNCTION(init_listsearch_function, "MEMBER-IF", Lmember_if) {
  append_funcall_test(2, sKtest);
  Lmember();
}

LISP_VS_FUNCTION(init_listsearch_function, "MEMBER-IF-NOT", Lmember_if_not) {
  append_funcall_test(2, sKtest_not);
  Lmember();
}

// MEMBER with the item keyed too.  The keyed item replaces the argument,
// which keeps it on the stack.
SI_VS_FUNCTION(init_listsearch_function, "MEMBER1", Lmember1) {
  list_test t;
  search_setup(&t, 2, vs_base[0]);
  t.item = vs_base[0] = list_key(&t, t.item);
  RETURN_VS1(member_with(&t, vs_base[1]));
}

// Every tail counts, the final atom (NIL or that of a dotted list) too,
// which is compared by EQL.  As for LDIFF, an atom other than NIL is no
// list to search.
LISP_VS_FUNCTION(init_listsearch_function, "TAILP", Ltailp) {
  check_arg(2);
  object sub = vs_base[0], l = vs_base[1];
  if (l != Cnil && type_of(l) != t_cons) FEwrong_type_list(l);
  for (; type_of(l) == t_cons; l = as_cons(l)->c_cdr)
    if (l == sub) RETURN_VS1(Ct);
  RETURN_VS1(eql(l, sub) ? Ct : Cnil);
}

// SYSTEM::MEMBER1's search; the item as given goes into the new cons.
LISP_VS_FUNCTION(init_listsearch_function, "ADJOIN", Ladjoin) {
  list_test t;
  search_setup(&t, 2, vs_base[0]);
  t.item = list_key(&t, t.item);
  if (member_with(&t, vs_base[1]) != Cnil) RETURN_VS1(vs_base[1]);
  RETURN_VS1(make_cons(vs_base[0], vs_base[1]));
}

LISP_VS_FUNCTION(init_listsearch_function, "ACONS", Lacons) {
  check_arg(3);
  vs_base[0] = make_cons(vs_base[0], vs_base[1]);
  RETURN_VS1(make_cons(vs_base[0], vs_base[2]));
}

// The lengths are checked first; then the pairs, in the order of the keys,
// are consed front to back onto the alist.
LISP_VS_FUNCTION(init_listsearch_function, "PAIRLIS", Lpairlis) {
  check_arg_range(2, 3);
  if (vs_nargs == 2) vs_push(Cnil);
  for (object k = vs_base[0], d = vs_base[1];; k = as_cons(k)->c_cdr, d = as_cons(d)->c_cdr) {
    bool keys_end = list_end(k), data_end = list_end(d);
    if (keys_end != data_end)
      FEerror("The keys ~S and the data ~S are not of the same length", 2, vs_base[0], vs_base[1]);
    if (keys_end) break;
  }
  if (type_of(vs_base[0]) != t_cons) RETURN_VS1(vs_base[2]);
  object head = Cnil, last = Cnil;
  for (object k = vs_base[0], d = vs_base[1]; type_of(k) == t_cons; k = as_cons(k)->c_cdr, d = as_cons(d)->c_cdr) {
    object pair = make_cons(as_cons(k)->c_car, as_cons(d)->c_car);
    object cell = make_cons(pair, vs_base[2]);
    if (last == Cnil) head = cell;
    else as_cons(last)->c_cdr = cell;
    last = cell;
  }
  RETURN_VS1(head);
}

// Allocates; may signal.
// ASSOC and RASSOC: the car or cdr of each element, read with the checked
// car and cdr; a NIL element is passed over untested.
static object assoc_with(const list_test *t, object alist, bool on_cdr) {
  for (object l = alist; !list_end(l); l = as_cons(l)->c_cdr) {
    object e = as_cons(l)->c_car;
    if (e != Cnil && list_test_match(t, on_cdr ? lcdr(e) : lcar(e))) return e;
  }
  return Cnil;
}

LISP_VS_FUNCTION(init_listsearch_function, "ASSOC", Lassoc) {
  list_test t;
  search_setup(&t, 2, vs_base[0]);
  RETURN_VS1(assoc_with(&t, vs_base[1], false));
}

LISP_VS_FUNCTION(init_listsearch_function, "RASSOC", Lrassoc) {
  list_test t;
  search_setup(&t, 2, vs_base[0]);
  RETURN_VS1(assoc_with(&t, vs_base[1], true));
}

// Allocates; may signal.
// The -IF searches: the predicate's truth against the wanted sense; as for
// ASSOC, a NIL element is passed over untested.
static void assoc_if(bool on_cdr, bool sense) {
  check_arg(2);
  object pred = vs_base[0];
  for (object l = vs_base[1]; !list_end(l); l = as_cons(l)->c_cdr) {
    object e = as_cons(l)->c_car;
    if (e != Cnil && (ifuncall(pred, 1, on_cdr ? lcdr(e) : lcar(e)) != Cnil) == sense) RETURN_VS1(e);
  }
  RETURN_VS1(Cnil);
}

LISP_VS_FUNCTION(init_listsearch_function, "ASSOC-IF", Lassoc_if) { assoc_if(false, true); }
LISP_VS_FUNCTION(init_listsearch_function, "ASSOC-IF-NOT", Lassoc_if_not) { assoc_if(false, false); }
LISP_VS_FUNCTION(init_listsearch_function, "RASSOC-IF", Lrassoc_if) { assoc_if(true, true); }
LISP_VS_FUNCTION(init_listsearch_function, "RASSOC-IF-NOT", Lrassoc_if_not) { assoc_if(true, false); }

SI_VS_FUNCTION(init_listsearch_function, "MEMQ", siLmemq) {
  check_arg(2);
  object x = vs_base[0];
  for (object l = vs_base[1]; type_of(l) == t_cons; l = as_cons(l)->c_cdr)
    if (as_cons(l)->c_car == x) RETURN_VS1(l);
  RETURN_VS1(Cnil);
}

// TREE-EQUAL takes :TEST and :TEST-NOT only; the item starts as NIL.
void Ltree_equal(void) {
  if (vs_nargs < 2) FEtoo_few_arguments(vs_base, vs_top);
  const object keys[2] = {sKtest, sKtest_not};
  object v[2];
  parse_keys(vs_base + 2, 2, keys, v);
  list_test t;
  list_test_init(&t, Cnil, v[0], v[1], Cnil);
  RETURN_VS1(tree_equal_with(&t, vs_base[0], vs_base[1]) ? Ct : Cnil);
}

// The elements before the first tail that is the object (EQ for a cons,
// EQL for the final atom), in a fresh list; when no tail is, the copy ends
// in the list's own final atom.  The first argument is a list, proper or
// dotted: an atom other than NIL is not, even when it is the object.
void Lldiff(void) {
  check_arg(2);
  object x = vs_base[1], l = vs_base[0];
  if (l != Cnil && type_of(l) != t_cons) FEwrong_type_list(l);
  int32_t n = 0;
  for (; type_of(l) == t_cons && l != x; l = as_cons(l)->c_cdr) n++;
  object end = type_of(l) == t_cons || eql(l, x) ? Cnil : l;
  RETURN_VS1(n == 0 ? end : copy_prefix(vs_base[0], n, end));
}

// Allocates; may signal.
void init_listsearch_function(void) {
  init_listsearch_function_registrations();
  installed_test.item = installed_test.fun = installed_test.key = Cnil;
  installed_test.tf = test_eql;
  enter_mark_origin(&installed_test.item);
  enter_mark_origin(&installed_test.fun);
  enter_mark_origin(&installed_test.key);

}
