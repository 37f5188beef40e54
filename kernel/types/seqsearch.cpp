// seqsearch.cpp: the walk behind FIND, POSITION and COUNT (and their -IF
// and -IF-NOT forms) when the test is EQ, EQL or = or a predicate called on
// each element, without a key.
//
// The library and compiled code call SYSTEM::SEQ-SEARCH with the operation
// and the test as small codes and the limits as given.  The common cases
// (a list, a general or fixnum vector, a string; limits that are NIL or
// fixnums in range) are walked here, one loop per test.  Every other case,
// and every case that would signal an error, goes to the library's
// SYSTEM::SEQ-SEARCH-GENERAL, so that each result and error is the one the
// general walk gives.  The comparing tests have no effects, so a walk may
// also give up half-way (= on an element that is not a fixnum) and pass
// the call on; a predicate is only called once the whole call is known to
// stay here.
#include "types/aggregates.h"
#include "core/frames.h"

SI_SYMBOL(sSseq_search_general, "SEQ-SEARCH-GENERAL");

// Allocates; may signal.
// (= x y) for compiled searches whose test is = (CMPnum_eq): the function
// itself, so that every result and error is its own.
extern "C" int num_eq_slow(object x, object y) { return funcall_cfun(Lall_the_same, 2, x, y) != Cnil; }

namespace {

enum search_op { op_find = 0, op_position = 1, op_count = 2 };
enum search_test { test_eql = 0, test_eq = 1, test_num_eq = 2, test_if = 3, test_if_not = 4 };

enum seq_kind { k_list, k_objects, k_fixnums, k_string, k_other };

struct search {
  int op;
  int test;
  object item;
  int32_t start, end;
  bool from_end;
  // The outcome: the index of the hit (-1 none) and, for FIND, the element;
  // the number of hits for COUNT.
  int32_t hit;
  object found;
  int32_t count;
};

// A proper list's length; -1 for a dotted or circular one.  The circle is
// found by a second pointer that moves at half the speed.
int32_t proper_length(object l) {
  int32_t n = 0;
  object slow = l;
  for (;;) {
    if (l == Cnil) return n;
    if (type_of(l) != t_cons) return -1;
    l = as_cons(l)->c_cdr;
    n++;
    if (l == Cnil) return n;
    if (type_of(l) != t_cons) return -1;
    l = as_cons(l)->c_cdr;
    n++;
    slow = as_cons(slow)->c_cdr;
    if (l == slow) return -1;
  }
}

seq_kind kind_of(object seq) {
  if (seq == Cnil || type_of(seq) == t_cons) return k_list;
  if (type_of(seq) == t_string) return k_string;
  if (type_of(seq) == t_vector) {
    if (as_vector(seq)->v_elttype == aet_object) return k_objects;
    if (as_vector(seq)->v_elttype == aet_fix) return k_fixnums;
  }
  return k_other;
}

// Records a hit at index i of element x; true when the walk is over.
inline bool record(search *s, int32_t i, object x) {
  if (s->op == op_count) {
    s->count++;
    return false;
  }
  s->hit = i;
  s->found = x;
  return true;
}

// EQL with its common cases in line: only numbers and characters of one
// type can be EQL without being EQ.
inline bool eql_inline(object x, object y) {
  if (x == y) return true;
  if (type_of(x) != type_of(y)) return false;
  if (type_of(x) == t_fixnum) return fix(x) == fix(y);
  return type_of(x) > t_fixnum && type_of(x) <= t_character && eql(x, y);
}

// The comparing tests.  A false ok means the test cannot be decided here.
template <int TEST>
inline bool compare(object item, object x, bool *ok) {
  if (TEST == test_eq) return item == x;
  if (TEST == test_eql) return eql_inline(item, x);
  if (type_of(x) != t_fixnum) {
    *ok = false;
    return false;
  }
  return fix(item) == fix(x);
}

// A walk over an object vector's elements with a comparing test; false
// when the call must go to the general walk.
template <int TEST>
bool compare_objects(search *s, object *v) {
  bool ok = true;
  object item = s->item;
  if (s->from_end) {
    for (int32_t i = s->end - 1; i >= s->start; i--)
      if (compare<TEST>(item, v[i], &ok) && record(s, i, v[i])) break;
  } else {
    for (int32_t i = s->start; i < s->end; i++)
      if (compare<TEST>(item, v[i], &ok) && record(s, i, v[i])) break;
  }
  return ok;
}

// A list with a comparing test.  From the end, the last hit of a forward
// walk is the first one from the end.
template <int TEST>
bool compare_list(search *s, object l) {
  bool ok = true;
  object item = s->item;
  for (int32_t i = 0; i < s->start; i++) l = as_cons(l)->c_cdr;
  for (int32_t i = s->start; i < s->end; i++, l = as_cons(l)->c_cdr) {
    object x = as_cons(l)->c_car;
    if (!compare<TEST>(item, x, &ok)) continue;
    if (s->from_end && s->op != op_count) {
      s->hit = i;
      s->found = x;
    } else if (record(s, i, x)) {
      break;
    }
  }
  return ok;
}

// The elements of a fixnum vector or a string against a comparing test:
// an item of the wrong kind matches nothing (EQ of a fixnum is left to the
// general walk, which boxes each element).  Nothing is allocated during the
// walk, which holds the body's address: FIND's element is made afterwards.
template <typename T>
bool compare_raw(search *s, const T *v, bool item_fits, int32_t want) {
  if (!item_fits) return true;
  if (s->from_end) {
    for (int32_t i = s->end - 1; i >= s->start; i--)
      if ((int32_t)v[i] == want && record(s, i, Cnil)) break;
  } else {
    for (int32_t i = s->start; i < s->end; i++)
      if ((int32_t)v[i] == want && record(s, i, Cnil)) break;
  }
  return true;
}

template <int TEST>
bool compare_walk(search *s, object seq, seq_kind k) {
  switch (k) {
    case k_list: return compare_list<TEST>(s, seq);
    case k_objects: return compare_objects<TEST>(s, as_vector(seq)->v_self);
    case k_fixnums:
      if (TEST == test_eq) return false;
      return compare_raw<int32_t>(s, as_fixarray(seq)->fixa_self, type_of(s->item) == t_fixnum,
                                  type_of(s->item) == t_fixnum ? fix(s->item) : 0);
    case k_string:
      if (TEST == test_num_eq) return false;
      return compare_raw<char>(s, as_string(seq)->st_self, type_of(s->item) == t_character,
                               type_of(s->item) == t_character ? (int32_t)(signed char)char_code(s->item) : 0);
    default: return false;
  }
}

// Allocates; may signal.
// Element i of a vector, read afresh: the predicate may have moved the
// body (a collection) or shortened the vector (the access then signals).
object vector_element(object seq, seq_kind k, int32_t i) {
  if (i >= as_vector(seq)->v_fillp) return fSaref1(seq, i);
  switch (k) {
    case k_objects: return as_vector(seq)->v_self[i];
    case k_fixnums: return CMPmake_fixnum(as_fixarray(seq)->fixa_self[i]);
    default: return code_char((unsigned char)as_string(seq)->st_self[i]);
  }
}

// Allocates; may signal.
// The predicate (the item) on each element; false when the call must go
// to the general walk, decided before the first call.
bool predicate_walk(search *s, object seq, seq_kind k) {
  object pred = s->item;
  const bool sense = s->test == test_if;
  if (k == k_list) {
    if (s->from_end) return false;   // the general walk gathers the conses first
    object l = seq;
    for (int32_t i = 0; i < s->start; i++) l = as_cons(l)->c_cdr;
    for (int32_t i = s->start; i < s->end && type_of(l) == t_cons; i++, l = as_cons(l)->c_cdr) {
      object x = as_cons(l)->c_car;
      if ((ifuncall1_quick(pred, x) != Cnil) == sense && record(s, i, x)) break;
    }
    return true;
  }
  if (s->from_end) {
    for (int32_t i = s->end - 1; i >= s->start; i--) {
      object x = vector_element(seq, k, i);
      if ((ifuncall1_quick(pred, x) != Cnil) == sense && record(s, i, x)) break;
    }
  } else {
    for (int32_t i = s->start; i < s->end; i++) {
      object x = vector_element(seq, k, i);
      if ((ifuncall1_quick(pred, x) != Cnil) == sense && record(s, i, x)) break;
    }
  }
  return true;
}

// Allocates.
// FIND's element, boxed once the walk of a fixnum vector or a string is over.
bool found_raw(search *s, object seq, seq_kind k) {
  if ((k == k_fixnums || k == k_string) && s->op == op_find && s->hit >= 0)
    s->found = vector_element(seq, k, s->hit);
  return true;
}

// Allocates; may signal.
// The walk of the call, or false when it goes to the general walk.
bool walk(search *s, object seq) {
  seq_kind k = kind_of(seq);
  if (k == k_other) return false;
  int32_t n = k == k_list ? proper_length(seq) : as_vector(seq)->v_fillp;
  if (n < 0) return false;
  if (s->end < 0) s->end = n;   // no end given
  if (s->start > n || s->end > n || s->end < s->start) return false;
  switch (s->test) {
    case test_eql: return compare_walk<test_eql>(s, seq, k) && found_raw(s, seq, k);
    case test_eq: return compare_walk<test_eq>(s, seq, k) && found_raw(s, seq, k);
    case test_num_eq:
      if (type_of(s->item) != t_fixnum) return false;
      return compare_walk<test_num_eq>(s, seq, k) && found_raw(s, seq, k);
    default: return predicate_walk(s, seq, k);
  }
}

// A limit given as NIL or a fixnum of at least 0; false otherwise.
bool limit(object x, int32_t dflt, int32_t *out) {
  if (x == Cnil) {
    *out = dflt;
    return true;
  }
  if (type_of(x) != t_fixnum || fix(x) < 0) return false;
  *out = fix(x);
  return true;
}

}  // namespace

// Allocates; may signal.
// (SYSTEM::SEQ-SEARCH op test item sequence start end from-end): op 0
// FIND, 1 POSITION, 2 COUNT; test 0 EQL, 1 EQ, 2 =, 3 the item is a
// predicate, 4 the item is a predicate whose falsehood is a hit.
SI_FUNCTION("SEQ-SEARCH", fSseq_search, F_ARGD(7, 7, 0, 0))(object op, object test, object item, object seq,
                                                            object start, object end, object from_end) {
  search s;
  s.op = type_of(op) == t_fixnum ? fix(op) : -1;
  s.test = type_of(test) == t_fixnum ? fix(test) : -1;
  s.item = item;
  s.from_end = from_end != Cnil;
  s.hit = -1;
  s.found = Cnil;
  s.count = 0;
  bool known = s.op >= op_find && s.op <= op_count && s.test >= test_eql && s.test <= test_if_not;
  if (known && limit(start, 0, &s.start) && limit(end, -1, &s.end) && walk(&s, seq)) {
    if (s.op == op_count) RETURN1(make_fixnum(s.count));
    if (s.hit < 0) RETURN1(Cnil);
    RETURN1(s.op == op_find ? s.found : make_fixnum(s.hit));
  }
  RETURN1(ifuncall(sSseq_search_general, 7, op, test, item, seq, start, end, from_end));
}

// (SYSTEM::STRING-SEARCH pattern text start1 end1 start2 end2 from-end):
// SEARCH of the characters of pattern from start1 below end1 in text from
// start2 below end2 under EQL, both strings and the limits fixnums the
// caller has checked (0 <= start <= end <= length): the first index (the
// last with from-end) of text at which they all match, or NIL.  Characters
// are EQL exactly when their codes are the same, so bytes are compared.
// Called otherwise, it signals rather than read outside the strings.
static bool within(object start, object end, object s) {
  return type_of(start) == t_fixnum && type_of(end) == t_fixnum && fix(start) >= 0 &&
         fix(start) <= fix(end) && fix(end) <= as_string(s)->st_fillp;
}

SI_FUNCTION("STRING-SEARCH", fSstring_search, F_ARGD(7, 7, 0, 0))(object pattern, object text, object start1,
                                                                  object end1, object start2, object end2,
                                                                  object from_end) {
  pattern = check_type_string(&pattern);
  text = check_type_string(&text);
  if (!within(start1, end1, pattern) || !within(start2, end2, text))
    FEerror("SYSTEM::STRING-SEARCH: the limits ~S ~S ~S ~S do not lie within the strings.", 4, start1, end1,
            start2, end2);
  const uint8_t *p = string_bytes(pattern) + fix(start1), *t = string_bytes(text);
  int32_t m = fix(end1) - fix(start1), lo = fix(start2), hi = fix(end2) - m;
  if (hi < lo) RETURN1(Cnil);
  if (m == 0) RETURN1(make_fixnum(from_end != Cnil ? hi : lo));
  uint8_t first = p[0];
  if (from_end != Cnil) {
    for (int32_t i = hi; i >= lo; i--)
      if (t[i] == first && memcmp(t + i + 1, p + 1, (size_t)(m - 1)) == 0) RETURN1(make_fixnum(i));
    RETURN1(Cnil);
  }
  for (int32_t i = lo; i <= hi;) {
    const uint8_t *at = (const uint8_t *)memchr(t + i, first, (size_t)(hi - i + 1));
    if (!at) break;
    i = (int32_t)(at - t);
    if (memcmp(t + i + 1, p + 1, (size_t)(m - 1)) == 0) RETURN1(make_fixnum(i));
    i++;
  }
  RETURN1(Cnil);
}
