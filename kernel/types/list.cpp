// list.cpp: conses and lists: the end test, checked access, construction
// (on the heap, on the value stack and in blocks on the native stack),
// copying, concatenation and the destructive operations.
//
// Every walk here uses the list end test: NIL ends a list, a cons continues
// it, and any other object is a wrong-type error against LIST naming that
// object, so a dotted list given where a proper one is expected fails on its
// final atom.  NIL's value and special-form slots lie where a cons keeps its
// cdr and car, so the fields of NIL read as NIL without a test.
#include "types/list.h"
#include "host/host.h"
#include "core/alloc.h"

#include <stdarg.h>

KEYWORD_IN(init_list_function, sKtest, "TEST");
KEYWORD_IN(init_list_function, sKtest_not, "TEST-NOT");
KEYWORD_IN(init_list_function, sKkey, "KEY");
KEYWORD_IN(init_list_function, sKinitial_element, "INITIAL-ELEMENT");
WORLD void *alloca_val;                 // the caller's block for the on-stack builders
static WORLD object sLlist;             // the expected type of the list errors
WORLD object Scons;                     // the symbol CONS, named by checked compiled code


// Allocates.
static object type_symbol(object *cell, const char *name) {
  if (*cell == OBJNULL) *cell = make_ordinary(name);
  return *cell;
}

// Signals.
extern "C" void FEwrong_type_list(object x) {
  FEwrong_type_argument(type_symbol(&sLlist, "LIST"), x);
}

// Signals.
[[noreturn]] static void not_a_cons(object x) {
  FEwrong_type_argument(type_symbol(&Scons, "CONS"), x);
}

// Signals.
[[noreturn]] static void not_a_fixnum(object x) { FEerror("~S is not a fixnum.", 1, x); }

// Signals.
[[noreturn]] static void negative_index(int32_t n) { FEerror("Negative index: ~D.", 1, make_fixnum(n)); }

/* ---------------------------------------------------------------------- *
 * Access
 * ---------------------------------------------------------------------- */

// May signal.
extern "C" int endp1(object x) { return list_end(x); }

// May signal.
// The cmpinclude.h macros car() and cdr() read the fields unchecked; the
// parentheses keep them from expanding here.
extern "C" object (car)(object x) { return lcar(x); }
// May signal.
extern "C" object (cdr)(object x) { return lcdr(x); }

// May signal.
extern "C" object kar(object x) {
  if (type_of(x) == t_cons) return as_cons(x)->c_car;
  not_a_cons(x);
}

// May signal.
extern "C" object kdr(object x) {
  if (type_of(x) == t_cons) return as_cons(x)->c_cdr;
  not_a_cons(x);
}

// A composite accessor as a code: the number of steps in bits 8 and up, and
// bit i set when step i takes the cdr.  Steps are read from the letter
// before the R back to the first letter.
constexpr uint32_t cxr_code(const char *name) {
  int n = 0;
  while (name[n]) n++;
  uint32_t steps = (uint32_t)(n - 2), code = 0;
  for (uint32_t i = 0; i < steps; i++)
    if (name[n - 2 - i] == 'd') code |= 1u << i;
  return code | steps << 8;
}

// May signal.
template <uint32_t Code>
static inline object cxr(object x) {
  for (uint32_t i = 0; i < (Code >> 8); i++) x = (Code >> i) & 1 ? lcdr(x) : lcar(x);
  return x;
}

#define CXR_NAMES(X)                                                                      \
  X(caar) X(cadr) X(cdar) X(cddr) X(caaar) X(caadr) X(cadar) X(caddr) X(cdaar) X(cdadr)  \
  X(cddar) X(cdddr) X(caaaar) X(caaadr) X(caadar) X(caaddr) X(cadaar) X(cadadr) X(caddar) \
  X(cadddr) X(cdaaar) X(cdaadr) X(cdadar) X(cdaddr) X(cddaar) X(cddadr) X(cdddar) X(cddddr)

// May signal (each C...R function: a non-list met on the way).
#define DEFINE_CXR(name)                                                     \
  extern "C" object name(object x) { return cxr<cxr_code(#name)>(x); }      \
  extern "C" void L##name(void) {                                            \
    check_arg(1);                                                            \
    RETURN_VS1(name(vs_base[0]));                                            \
  }
CXR_NAMES(DEFINE_CXR)
#undef DEFINE_CXR

// May signal.
// The tail after n cdrs.  A non-list met on the way is the datum of the
// error: `whole` when given, else the non-list itself.
static inline object nth_tail(int32_t n, object x, object whole) {
  if (n < 0) negative_index(n);
  for (; n > 0; n--) {
    if (likely(type_of(x) == t_cons)) x = as_cons(x)->c_cdr;
    else if (x == Cnil) return Cnil;
    else FEwrong_type_list(whole != OBJNULL ? whole : x);
  }
  return x;
}

// May signal.
extern "C" object nthcdr(int32_t n, object x) { return nth_tail(n, x, OBJNULL); }
// May signal.
extern "C" object nth(int32_t n, object x) { return lcar(nth_tail(n, x, OBJNULL)); }

// NTH and FIRST to TENTH take native arguments and are registered from the
// start-up table, which also makes their value-stack twins (Lnth, Lfirst,
// ...).  The whole list is the datum of every list error.
LISP_FUNCTION("NTH", fLnth, F_ARGD(2, 2, 0, F_ARG(0, F_int)))(int n, object x) {
  object t = nth_tail(n, x, x);
  if (type_of(t) == t_cons) RETURN1(as_cons(t)->c_car);
  if (t == Cnil) RETURN1(Cnil);
  FEwrong_type_list(x);
}

LISP_FUNCTION("FIRST", fLfirst, F_ARGD(1, 1, 0, 0))(object x) { RETURN1(lcar(x)); }
LISP_FUNCTION("SECOND", fLsecond, F_ARGD(1, 1, 0, 0))(object x) { return fLnth(1, x); }
LISP_FUNCTION("THIRD", fLthird, F_ARGD(1, 1, 0, 0))(object x) { return fLnth(2, x); }
LISP_FUNCTION("FOURTH", fLfourth, F_ARGD(1, 1, 0, 0))(object x) { return fLnth(3, x); }
LISP_FUNCTION("FIFTH", fLfifth, F_ARGD(1, 1, 0, 0))(object x) { return fLnth(4, x); }
LISP_FUNCTION("SIXTH", fLsixth, F_ARGD(1, 1, 0, 0))(object x) { return fLnth(5, x); }
LISP_FUNCTION("SEVENTH", fLseventh, F_ARGD(1, 1, 0, 0))(object x) { return fLnth(6, x); }
LISP_FUNCTION("EIGHTH", fLeighth, F_ARGD(1, 1, 0, 0))(object x) { return fLnth(7, x); }
LISP_FUNCTION("NINTH", fLninth, F_ARGD(1, 1, 0, 0))(object x) { return fLnth(8, x); }
LISP_FUNCTION("TENTH", fLtenth, F_ARGD(1, 1, 0, 0))(object x) { return fLnth(9, x); }

// May signal.
static int32_t fixnum_arg(object x) {
  if (type_of(x) != t_fixnum) not_a_fixnum(x);
  return fix(x);
}

LISP_VS_FUNCTION(init_list_function, "NTHCDR", Lnthcdr) {
  check_arg(2);
  RETURN_VS1(nthcdr(fixnum_arg(vs_base[0]), vs_base[1]));
}

LISP_VS_FUNCTION(init_list_function, "CAR", Lcar) {
  check_arg(1);
  RETURN_VS1(lcar(vs_base[0]));
}

LISP_VS_FUNCTION(init_list_function, "CDR", Lcdr) {
  check_arg(1);
  RETURN_VS1(lcdr(vs_base[0]));
}

LISP_VS_FUNCTION(init_list_function, "ENDP", Lendp) {
  check_arg(1);
  RETURN_VS1(list_end(vs_base[0]) ? Ct : Cnil);
}

// A slow pointer one cons per step, a fast one two; they meet only in a
// circular list.
LISP_VS_FUNCTION(init_list_function, "LIST-LENGTH", Llist_length) {
  check_arg(1);
  object fast = vs_base[0], slow = fast;
  for (int32_t n = 0;; n += 2) {
    if (list_end(fast)) RETURN_VS1(make_fixnum(n));
    object next = as_cons(fast)->c_cdr;
    if (list_end(next)) RETURN_VS1(make_fixnum(n + 1));
    if (fast == slow && n > 0) RETURN_VS1(Cnil);
    fast = as_cons(next)->c_cdr;
    slow = as_cons(slow)->c_cdr;
  }
}

LISP_VS_FUNCTION(init_list_function, "LAST", Llast) {
  check_arg(1);
  object x = vs_base[0];
  if (list_end(x)) RETURN_VS1(Cnil);
  while (type_of(as_cons(x)->c_cdr) == t_cons) x = as_cons(x)->c_cdr;
  RETURN_VS1(x);
}

/* ---------------------------------------------------------------------- *
 * Construction
 * ---------------------------------------------------------------------- */

// Allocates.
// n fresh conses taken as one run (take_cells), with cars from next() and
// chained through their cdrs, the last cdr tail (NIL unless given); OBJNULL
// when the allocator has no run of n at hand.  Nothing allocates while the
// run is filled, so next() may read from anywhere.
template <typename Next>
static inline object take_conses(int32_t n, Next next, object tail = Cnil) {
  return take_cells(t_cons, n, [&](object x, object following) {
    as_cons(x)->c_car = next();
    as_cons(x)->c_cdr = following != OBJNULL ? following : tail;
  });
}

// Allocates.
// The n words from base consed, in order, onto tail.  The words are
// replaced by the partial results, which keeps every one reachable.
object cons_up(object *base, int32_t n, object tail) {
  object r = tail;
  for (int32_t i = n - 1; i >= 0; i--) {
    r = make_cons(base[i], r);
    base[i] = r;
  }
  return r;
}

// Allocates.
// A fresh list of the cars of the first n conses of l (n > 0, l and tail
// kept reachable by the caller), ending in tail: built front to back, so a
// list of any length needs no stack.
object copy_prefix(object l, int32_t n, object tail) {
  object head = make_cons(as_cons(l)->c_car, tail);
  object last = head;
  for (int32_t i = 1; i < n; i++) {
    l = as_cons(l)->c_cdr;
    object next = make_cons(as_cons(l)->c_car, tail);
    as_cons(last)->c_cdr = next;
    last = next;
  }
  return head;
}

// Allocates.
// A fresh list of n values lying on the value stack from base (consumed).
static object list_on_stack(object *base, int32_t n) {
  if (n <= 0) return Cnil;
  object *p = base;
  object r = take_conses(n, [&] { return *p++; });
  return r != OBJNULL ? r : cons_up(base, n, Cnil);
}

// Allocates.
extern "C" object list(int n, ...) {
  if (n <= 0) return Cnil;
  va_list ap;
  va_start(ap, n);
  object r = take_conses(n, [&] { return va_arg(ap, object); });
  if (r == OBJNULL) {
    object *base = vs_top;
    vs_reserve(n);
    for (int i = 0; i < n; i++) *vs_top++ = va_arg(ap, object);
    r = cons_up(base, n, Cnil);
    vs_top = base;
  }
  va_end(ap);
  return r;
}

// Allocates.
// A few arguments (as compiled code passes) are read into a local first,
// so that the last one can be the tail of the one-pass path.
extern "C" object listA(int n, ...) {
  va_list ap;
  va_start(ap, n);
  constexpr int few = 8;
  object *base = vs_top;
  if (n > 1 && n <= few) {
    object a[few];
    for (int i = 0; i < n; i++) a[i] = va_arg(ap, object);
    va_end(ap);
    object *p = a;
    object r = take_conses(n - 1, [&] { return *p++; }, a[n - 1]);
    if (r != OBJNULL) return r;
    vs_reserve(n);
    for (int i = 0; i < n; i++) *vs_top++ = a[i];
  } else {
    vs_reserve(n);
    for (int i = 0; i < n; i++) *vs_top++ = va_arg(ap, object);
    va_end(ap);
  }
  object r = cons_up(base, n - 1, base[n - 1]);
  vs_top = base;
  return r;
}

// Allocates.
// The values are copied onto the value stack before the slow path conses,
// since v may point into a body that a collection moves.
extern "C" object list_vector(int n, object *v) {
  if (n <= 0) return Cnil;
  object *p = v;
  object r = take_conses(n, [&] { return *p++; });
  if (r != OBJNULL) return r;
  object *base = vs_top;
  vs_reserve(n);
  for (int i = 0; i < n; i++) *vs_top++ = v[i];
  r = cons_up(base, n, Cnil);
  vs_top = base;
  return r;
}

// Allocates.
// n copies of x (which the caller keeps reachable).
static object list_of(int32_t n, object x) {
  if (n <= 0) return Cnil;
  object r = take_conses(n, [&] { return x; });
  if (r != OBJNULL) return r;
  r = Cnil;
  for (int32_t i = 0; i < n; i++) r = make_cons(x, r);
  return r;
}

extern "C" object make_list(int32_t n) { return list_of(n, Cnil); }

// Allocates.
// The two top value-stack words become one: a cons of the lower (car) and
// the upper (cdr).
extern "C" void stack_cons(void) {
  vs_top[-2] = make_cons(vs_top[-2], vs_top[-1]);
  vs_popp;
}

LISP_VS_FUNCTION(init_list_function, "CONS", Lcons) {
  check_arg(2);
  RETURN_VS1(make_cons(vs_base[0], vs_base[1]));
}

LISP_VS_FUNCTION(init_list_function, "LIST", Llist) { RETURN_VS1(list_on_stack(vs_base, vs_nargs)); }

LISP_VS_FUNCTION(init_list_function, "LIST*", LlistA) {
  int n = vs_nargs;
  if (n < 1) FEtoo_few_arguments(vs_base, vs_top);
  RETURN_VS1(cons_up(vs_base, n - 1, vs_base[n - 1]));
}

LISP_VS_FUNCTION(init_list_function, "MAKE-LIST", Lmake_list) {
  if (vs_nargs < 1) FEtoo_few_arguments(vs_base, vs_top);
  object initial;
  parse_keys(vs_base + 1, 1, &sKinitial_element, &initial);
  if (initial == OBJNULL) initial = Cnil;
  vs_top = vs_base + 1;
  object size = check_type_non_negative_integer(&vs_base[0]);
  if (type_of(size) == t_bignum) FEerror("Cannot make a list of the size ~D.", 1, size);
  RETURN_VS1(list_of(fix(size), initial));
}

/* ---------------------------------------------------------------------- *
 * Copying and concatenation
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// Copies of the conses of x, walked with the end test, ending in tail.
static object copy_spine(object x, object tail) {
  if (list_end(x)) return tail;
  object head = make_cons(as_cons(x)->c_car, Cnil);
  object last = head;
  for (x = as_cons(x)->c_cdr; !list_end(x); x = as_cons(x)->c_cdr) {
    object c = make_cons(as_cons(x)->c_car, Cnil);
    as_cons(last)->c_cdr = c;
    last = c;
  }
  as_cons(last)->c_cdr = tail;
  return head;
}

// Allocates; may signal.
extern "C" object append(object x, object y) { return copy_spine(x, y); }

// May signal.
extern "C" object nconc(object x, object y) {
  if (list_end(x)) return y;
  object l = x;
  while (type_of(as_cons(l)->c_cdr) == t_cons) l = as_cons(l)->c_cdr;
  as_cons(l)->c_cdr = y;
  return x;
}

// Allocates.
extern "C" object copy_list(object x) {
  if (type_of(x) != t_cons) return x;
  object head = make_cons(as_cons(x)->c_car, Cnil);
  object last = head;
  for (x = as_cons(x)->c_cdr; type_of(x) == t_cons; x = as_cons(x)->c_cdr) {
    object c = make_cons(as_cons(x)->c_car, Cnil);
    as_cons(last)->c_cdr = c;
    last = c;
  }
  as_cons(last)->c_cdr = x;
  return head;
}

// Allocates; may signal.
extern "C" object copy_alist(object x) {
  if (list_end(x)) return Cnil;
  object e = as_cons(x)->c_car;
  object pair = make_cons(lcar(e), lcdr(e));
  object head = make_cons(pair, Cnil);
  object last = head;
  for (x = as_cons(x)->c_cdr; !list_end(x); x = as_cons(x)->c_cdr) {
    e = as_cons(x)->c_car;
    pair = make_cons(lcar(e), lcdr(e));
    object c = make_cons(pair, Cnil);
    as_cons(last)->c_cdr = c;
    last = c;
  }
  return head;
}

// Allocates.
// A copy of the tree x.  The conses of each list are copied by a loop and
// only each car by recursion, so a long list takes no stack and only cars
// nested deep use the native stack.
extern "C" object copy_tree(object x) {
  cs_check_here();
  if (type_of(x) != t_cons) return x;
  object *const base = vs_top;
  vs_push(x);
  object head = make_cons(Cnil, Cnil);
  vs_push(head);
  object tail = head;
  for (object y = x;;) {
    object car = copy_tree(as_cons(y)->c_car);
    as_cons(tail)->c_car = car;
    y = as_cons(y)->c_cdr;
    if (type_of(y) != t_cons) {
      as_cons(tail)->c_cdr = y;
      break;
    }
    object next = make_cons(Cnil, Cnil);
    as_cons(tail)->c_cdr = next;
    tail = next;
  }
  vs_top = base;
  return head;
}

LISP_VS_FUNCTION(init_list_function, "APPEND", Lappend) {
  if (vs_nargs == 0) RETURN_VS1(Cnil);
  while (vs_top - vs_base > 1) {
    object r = append(vs_top[-2], vs_top[-1]);
    vs_top[-2] = r;
    vs_popp;
  }
}

LISP_VS_FUNCTION(init_list_function, "COPY-LIST", Lcopy_list) {
  check_arg(1);
  RETURN_VS1(copy_list(vs_base[0]));
}

LISP_VS_FUNCTION(init_list_function, "COPY-ALIST", Lcopy_alist) {
  check_arg(1);
  RETURN_VS1(copy_alist(vs_base[0]));
}

LISP_VS_FUNCTION(init_list_function, "COPY-TREE", Lcopy_tree) {
  check_arg(1);
  RETURN_VS1(copy_tree(vs_base[0]));
}

LISP_VS_FUNCTION(init_list_function, "REVAPPEND", Lrevappend) {
  check_arg(2);
  for (object x = vs_base[0]; !list_end(x); x = as_cons(x)->c_cdr) vs_base[1] = make_cons(as_cons(x)->c_car, vs_base[1]);
  RETURN_VS1(vs_base[1]);
}

// NIL arguments are skipped; each later non-NIL one but the last is hung on
// the last cons reached so far; the last argument becomes the final cdr.
LISP_VS_FUNCTION(init_list_function, "NCONC", Lnconc) {
  int n = vs_nargs;
  if (n == 0) RETURN_VS1(Cnil);
  object result = OBJNULL, last = OBJNULL;
  for (int i = 0; i < n - 1; i++) {
    object x = vs_base[i];
    if (list_end(x)) continue;
    if (last == OBJNULL) result = x;
    else as_cons(last)->c_cdr = x;
    // The walk stops at the last cons, so the atom of a dotted list is
    // replaced like the NIL of a proper one.
    last = x;
    while (type_of(as_cons(last)->c_cdr) == t_cons) last = as_cons(last)->c_cdr;
  }
  object y = vs_base[n - 1];
  if (last == OBJNULL) RETURN_VS1(y);
  as_cons(last)->c_cdr = y;
  RETURN_VS1(result);
}

// The conses of the list are reversed in place onto the tail; a dotted
// tail is found only after the conses before it are reversed.
LISP_VS_FUNCTION(init_list_function, "NRECONC", Lreconc) {
  check_arg(2);
  object x = vs_base[0], r = vs_base[1];
  while (!list_end(x)) {
    object next = as_cons(x)->c_cdr;
    as_cons(x)->c_cdr = r;
    r = x;
    x = next;
  }
  RETURN_VS1(r);
}

// Allocates; may signal.
// The count argument of BUTLAST and NBUTLAST; -1 for a bignum, which
// exceeds every list length.
static int32_t butlast_count(void) {
  check_arg_range(1, 2);
  if (vs_nargs < 2) return 1;
  object n = check_type_non_negative_integer(&vs_base[1]);
  return type_of(n) == t_bignum ? -1 : fix(n);
}

LISP_VS_FUNCTION(init_list_function, "BUTLAST", Lbutlast) {
  int32_t n = butlast_count();
  if (n < 0) RETURN_VS1(Cnil);
  object l = vs_base[0];
  int32_t k = 0;
  list_end(l);  // an atom other than NIL is not a list; a dotted tail just ends it
  for (object x = l; type_of(x) == t_cons; x = as_cons(x)->c_cdr) k++;
  if (k <= n) RETURN_VS1(Cnil);
  RETURN_VS1(copy_prefix(l, k - n, Cnil));
}

LISP_VS_FUNCTION(init_list_function, "NBUTLAST", Lnbutlast) {
  int32_t n = butlast_count();
  if (n < 0) RETURN_VS1(Cnil);
  object l = vs_base[0];
  int32_t k = 0;
  list_end(l);  // an atom other than NIL is not a list; a dotted tail just ends it
  for (object x = l; type_of(x) == t_cons; x = as_cons(x)->c_cdr) k++;
  if (k <= n) RETURN_VS1(Cnil);
  object x = l;
  for (int32_t i = 1; i < k - n; i++) x = as_cons(x)->c_cdr;
  as_cons(x)->c_cdr = Cnil;
  RETURN_VS1(l);
}

LISP_VS_FUNCTION(init_list_function, "RPLACA", Lrplaca) {
  check_arg(2);
  object c = check_type_cons(&vs_base[0]);
  as_cons(c)->c_car = vs_base[1];
  RETURN_VS1(c);
}

LISP_VS_FUNCTION(init_list_function, "RPLACD", Lrplacd) {
  check_arg(2);
  object c = check_type_cons(&vs_base[0]);
  as_cons(c)->c_cdr = vs_base[1];
  RETURN_VS1(c);
}

/* ---------------------------------------------------------------------- *
 * Lists in blocks on the native stack
 * ---------------------------------------------------------------------- */

// The caller's block at alloca_val formatted as a list whose cars come from
// next().
template <typename Next>
static object format_on_stack(int n, Next next) {
  if (n <= 0) return Cnil;
  struct cons *cells = (struct cons *)alloca_val;
  for (int i = 0; i < n; i++) {
    cells[i].t = t_cons;
    cells[i].m = 0;
    cells[i].c_car = next();
    cells[i].c_cdr = i + 1 < n ? (object)&cells[i + 1] : Cnil;
  }
  return (object)&cells[0];
}

// May signal.
extern "C" object on_stack_list(int n, ...) {
  if (n > 64) FEerror("Too plong vl", 0);
  va_list ap;
  va_start(ap, n);
  object r = format_on_stack(n, [&] { return va_arg(ap, object); });
  va_end(ap);
  return r;
}

extern "C" object on_stack_list_vector(int n, object *v) {
  return format_on_stack(n, [&] { return *v++; });
}

extern "C" object on_stack_make_list(int n) {
  return format_on_stack(n, [] { return Cnil; });
}

// Allocates.
// Every cons at or above the heap end is replaced by a fresh heap cons,
// walking the cdr chain and recursing into the cars.
extern "C" object copy_off_stack_tree(object x) {
  cs_check_here();
  object *place = &x;
  for (;;) {
    object c = *place;
    if (type_of(c) != t_cons) return x;
    if ((char *)c >= heap_end) {
      object a = copy_off_stack_tree(as_cons(c)->c_car);
      object fresh = make_cons(a, as_cons(c)->c_cdr);
      *place = fresh;
      c = fresh;
    } else {
      as_cons(c)->c_car = copy_off_stack_tree(as_cons(c)->c_car);
    }
    place = &as_cons(c)->c_cdr;
  }
}

/* ---------------------------------------------------------------------- *
 * Registration
 * ---------------------------------------------------------------------- */

// May signal.
// "caddr" registers as CADDR.
static void make_function_upcased(const char *name, vs_fn f) {
  char up[16];
  int i = 0;
  for (; name[i] && i < 15; i++) up[i] = (char)(name[i] - 'a' + 'A');
  up[i] = 0;
  make_function(up, f);
}

// Allocates; may signal.
// TREE-EQUAL and LDIFF are listsearch.cpp's; they are registered here, among
// their neighbours, at the place in the start-up order their symbols have.
LISP_VS_NAME(init_list_function, "TREE-EQUAL", Ltree_equal);
LISP_VS_NAME(init_list_function, "REST", Lcdr);
LISP_VS_NAME(init_list_function, "LDIFF", Lldiff);

extern "C" void init_list_function(void) {
  type_symbol(&sLlist, "LIST");
  type_symbol(&Scons, "CONS");
  init_list_function_registrations();

#define REGISTER_CXR(name) make_function_upcased(#name, L##name);
  CXR_NAMES(REGISTER_CXR)
#undef REGISTER_CXR
  init_listsearch_function();
}
