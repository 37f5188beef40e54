// sequence.cpp: the generic sequence primitives over lists, general and
// typed vectors, strings and bit vectors: ELT and its setter, LENGTH, SUBSEQ,
// COPY-SEQ, REVERSE and NREVERSE.
//
// The length of a vector is its fill pointer.  Copies and reversals move raw
// elements by their size and never box them; bits count from the vector's
// bit offset.  Every vector made here is simple and keeps the element type
// of its source.
#include "types/aggregates.h"
#include "types/bits.h"

LISP_SYMBOL(seq_sLbit_vector, "BIT-VECTOR");

static inline bool is_list(object x) { return x == Cnil || type_of(x) == t_cons; }

// Signals.
[[noreturn]] static void not_a_list(object tail) { FEwrong_type_list(tail); }

extern "C" object alloc_simple_vector(int32_t n, int code) {
  object x = alloc_object(t_vector);
  as_vector(x)->v_displaced = Cnil;
  as_vector(x)->v_hasfillp = 0;
  as_vector(x)->v_elttype = (int16_t)code;
  as_vector(x)->v_self = nullptr;
  as_vector(x)->v_fillp = as_vector(x)->v_dim = n;
  as_vector(x)->v_adjustable = 0;
  as_vector(x)->v_offset = 0;
  return x;
}

extern "C" object alloc_simple_bitvector(int32_t n) {
  object x = alloc_simple_vector(n, aet_bit);
  x->d.t = t_bitvector;
  return x;
}

// Allocates; may signal.
// A fresh simple sequence of n elements of the kind and element type of x,
// with its body not filled.  x is kept reachable meanwhile.
static object fresh_like(object x, int32_t n) {
  object y;
  if (type_of(x) == t_string) {
    y = alloc_simple_string(n);
  } else {
    y = type_of(x) == t_bitvector ? alloc_simple_bitvector(n) : alloc_simple_vector(n, array_elttype(x));
    array_allocself(y, 0, OBJNULL);
  }
  return y;
}

/* ---------------------------------------------------------------------- *
 * Element access and length
 * ---------------------------------------------------------------------- */

// Signals.
[[noreturn]] static void index_too_large(int32_t i) {
  FEerror("The index, ~D, is too large", 1, make_fixnum(i));
}

// May signal.
// The cons that holds element i of a list.
static object nth_cons(object l, int32_t i) {
  for (int32_t k = i;; k--) {
    if (l == Cnil) index_too_large(i);
    if (type_of(l) != t_cons) not_a_list(l);
    if (k == 0) return l;
    l = cdr(l);
  }
}

// May signal.
static int32_t checked_vector_index(object seq, int32_t i) {
  if (i >= as_vector(seq)->v_fillp) index_too_large(i);
  return i;
}

// Allocates; may signal.
extern "C" object elt(object seq, int32_t i) {
  if (i < 0) FEerror("Negative index: ~D.", 1, make_fixnum(i));
  switch (type_of(seq)) {
    case t_cons: return car(nth_cons(seq, i));
    case t_symbol:
      if (seq == Cnil) index_too_large(i);
      break;
    case t_string:
      return code_char((uint8_t)as_string(seq)->st_self[checked_vector_index(seq, i)]);
    case t_vector: case t_bitvector: return fSaref1(seq, checked_vector_index(seq, i));
    default: break;
  }
  FEerror("~S is not a sequence.", 1, seq);
}

// Allocates; may signal.
extern "C" object elt_set(object seq, int32_t i, object v) {
  if (i < 0) FEerror("Negative index: ~D.", 1, make_fixnum(i));
  switch (type_of(seq)) {
    case t_cons: as_cons(nth_cons(seq, i))->c_car = v; return v;
    case t_symbol:
      if (seq == Cnil) index_too_large(i);
      break;
    case t_string:
      checked_vector_index(seq, i);
      if (type_of(v) != t_character) FEerror("~S is not a character.", 1, v);
      as_string(seq)->st_self[i] = (char)char_code(v);
      return v;
    case t_vector: case t_bitvector: return fSaset1(seq, checked_vector_index(seq, i), v);
    default: break;
  }
  FEerror("~S is not a sequence.", 1, seq);
}

// How far ahead of a list walk the cells are asked for, in bytes: some
// forty conses.
enum { LENGTH_PREFETCH_AHEAD = 1024 };

// a == b, compared where the compiler cannot see it: after a true answer
// it must go on using a, not b, and so cannot make the code wait for b.
static inline bool same_cell(object a, object b) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  bool same;
  __asm__("cmp %2, %1" : "=@ccz"(same) : "r"(a), "r"(b));
  return same;
#else
  return a == b;
#endif
}

// May signal.
extern "C" int32_t length(object seq) {
  switch (type_of(seq)) {
    case t_cons: {
      // Each step waits for the cdr the step before loaded.  The conses of
      // a list made in one go lie side by side on their pages (alloc.h),
      // going up for one built at its end and down for one built by
      // pushing, so the cells some way ahead in both directions are asked
      // for early: the walk then finds them in the nearest cache.  A guess
      // that misses only costs the hint.
      //
      // The next cell is guessed, too, as the one at the same distance as
      // the last step's: when the cdr proves the guess right (nearly every
      // step of such a list) the walk has gone on from the guess without
      // waiting for the cdr's load, so that the loads of many steps are
      // under way at once; a wrong guess costs a mispredicted branch.
      int32_t n = 0;
      object l = seq;
      intptr_t step = -(intptr_t)sizeof(struct cons);
      while (type_of(l) == t_cons) {   // NIL is no cons
        __builtin_prefetch((char *)l + LENGTH_PREFETCH_AHEAD);
        __builtin_prefetch((char *)l - LENGTH_PREFETCH_AHEAD);
        n++;
        object next = as_cons(l)->c_cdr, guess = (object)((char *)l + step);
        if (likely(same_cell(guess, next))) {
          l = guess;
          continue;
        }
        step = (char *)next - (char *)l;
        l = next;
      }
      if (l != Cnil) not_a_list(l);
      return n;
    }
    case t_vector: case t_string: case t_bitvector: return as_vector(seq)->v_fillp;
    default:
      if (seq == Cnil) return 0;
      FEwrong_type_argument(agg_sLsequence, seq);
  }
}

LISP_VS_FUNCTION(init_sequence_function, "ELT", Lelt) {
  check_arg(2);
  RETURN_VS1(elt(vs_base[0], fixnum_arg(vs_base[1])));
}

SI_VS_FUNCTION(init_sequence_function, "ELT-SET", siLelt_set) {
  check_arg(3);
  RETURN_VS1(elt_set(vs_base[0], fixnum_arg(vs_base[1]), vs_base[2]));
}

LISP_VS_FUNCTION(init_sequence_function, "LENGTH", Llength) {
  check_arg(1);
  RETURN_VS1(make_fixnum(length(vs_base[0])));
}

/* ---------------------------------------------------------------------- *
 * SUBSEQ and COPY-SEQ
 * ---------------------------------------------------------------------- */

// Signals.
[[noreturn]] static void bad_bounds(object start, object end, object seq) {
  FEerror("~S and ~S are illegal as :START and :END~%for the sequence ~S.", 3, start, end, seq);
}

// Copy n raw elements from src at s to dst at d (same element type).
static void copy_elements(object dst, int32_t d, object src, int32_t s, int32_t n) {
  if (n <= 0) return;   // an empty vector may have no body
  if (type_of(src) == t_bitvector) {
    bits::copy(as_bitvector(dst)->bv_self, (int64_t)as_bitvector(dst)->bv_offset + d, as_bitvector(src)->bv_self, (int64_t)as_bitvector(src)->bv_offset + s, n);
    return;
  }
  int size = aet_sizes[array_elttype(src)];
  memmove(array_body(dst) + (intptr_t)d * size, array_body(src) + (intptr_t)s * size, (size_t)n * size);
}

// Allocates; may signal.
// The elements start..end of a list; end < 0 when absent.  The bounds
// message names the part of the list not yet skipped or taken.
static object list_subseq(object list, int32_t s, int32_t e, object start, object end) {
  if (e >= 0 && e < s) bad_bounds(start, end, list);
  object l = list;
  for (int32_t k = 0; k < s; k++) {
    if (l == Cnil || type_of(l) != t_cons) bad_bounds(start, end, l);
    l = cdr(l);
  }
  if (e < 0) {
    // A copy of the rest that keeps a dotted tail.
    if (l == Cnil || type_of(l) != t_cons) return l;
    object head = make_cons(car(l), Cnil);
    object tail = head;
    for (l = cdr(l); l != Cnil && type_of(l) == t_cons; l = cdr(l)) {
      object c = make_cons(car(l), Cnil);
      as_cons(tail)->c_cdr = c;
      tail = c;
    }
    as_cons(tail)->c_cdr = l;
    return head;
  }
  object *base = vs_top;
  for (int32_t k = s; k < e; k++) {
    if (l == Cnil || type_of(l) != t_cons) bad_bounds(start, end, l);
    vs_push(car(l));
    l = cdr(l);
  }
  object r = Cnil;
  while (vs_top > base) {
    object c = make_cons(vs_top[-1], r);
    r = c;
    vs_popp;
  }
  return r;
}

// Allocates; may signal.  Compiled code calls it directly (cmpinclude.h).
extern "C" object subseq(object seq, object start, object end) {
  int32_t s = non_negative_fixnum_arg(start);
  int32_t e = end == Cnil ? -1 : non_negative_fixnum_arg(end);
  switch (type_of(seq)) {
    case t_cons: return list_subseq(seq, s, e, start, end);
    case t_vector: case t_string: case t_bitvector: {
      int32_t n = as_vector(seq)->v_fillp;
      if (s > n || (e >= 0 && (e < s || e > n))) bad_bounds(start, end, seq);
      if (e < 0) e = n;
      object r = fresh_like(seq, e - s);
      copy_elements(r, 0, seq, s, e - s);
      return r;
    }
    default:
      if (seq == Cnil) {
        if (s > 0 || e > 0) bad_bounds(start, end, seq);
        return Cnil;
      }
      FEwrong_type_argument(agg_sLsequence, seq);
  }
}

LISP_VS_FUNCTION(init_sequence_function, "SUBSEQ", Lsubseq) {
  check_arg_range(2, 3);
  RETURN_VS1(subseq(vs_base[0], vs_base[1], vs_nargs == 3 ? vs_base[2] : Cnil));
}

LISP_VS_FUNCTION(init_sequence_function, "COPY-SEQ", Lcopy_seq) {
  check_arg(1);
  RETURN_VS1(subseq(vs_base[0], make_fixnum(0), Cnil));
}

/* ---------------------------------------------------------------------- *
 * REVERSE and NREVERSE
 * ---------------------------------------------------------------------- */

// Swap raw elements i and j of a vector of any kind.
static void swap_elements(object x, int32_t i, int32_t j) {
  if (type_of(x) == t_bitvector) {
    char *b = as_bitvector(x)->bv_self;
    int o = as_bitvector(x)->bv_offset;
    int bi = get_bit(b, o + i), bj = get_bit(b, o + j);
    set_bit(b, o + i, bj);
    set_bit(b, o + j, bi);
    return;
  }
  int size = aet_sizes[array_elttype(x)];
  char *p = array_body(x) + (intptr_t)i * size, *q = array_body(x) + (intptr_t)j * size;
  char tmp[8];
  memcpy(tmp, p, size);
  memcpy(p, q, size);
  memcpy(q, tmp, size);
}

// Allocates; may signal.
extern "C" object reverse(object seq) {
  switch (type_of(seq)) {
    case t_cons: {
      object r = Cnil, l = seq;
      for (; l != Cnil && type_of(l) == t_cons; l = cdr(l)) r = make_cons(car(l), r);
      if (l != Cnil) not_a_list(l);
      return r;
    }
    case t_vector: case t_string: case t_bitvector: {
      int32_t n = as_vector(seq)->v_fillp;
      object r = fresh_like(seq, n);
      copy_elements(r, 0, seq, 0, n);
      for (int32_t i = 0; i < n - 1 - i; i++) swap_elements(r, i, n - 1 - i);
      return r;
    }
    default:
      if (seq == Cnil) return Cnil;
      FEwrong_type_argument(agg_sLsequence, seq);
  }
}

// May signal.
extern "C" object nreverse(object seq) {
  switch (type_of(seq)) {
    case t_cons: {
      object prev = Cnil, l = seq;
      while (l != Cnil) {
        if (type_of(l) != t_cons) not_a_list(l);
        object next = cdr(l);
        as_cons(l)->c_cdr = prev;
        prev = l;
        l = next;
      }
      return prev;
    }
    case t_vector: case t_string: case t_bitvector: {
      int32_t n = as_vector(seq)->v_fillp;
      for (int32_t i = 0; i < n - 1 - i; i++) swap_elements(seq, i, n - 1 - i);
      return seq;
    }
    default:
      if (seq == Cnil) return Cnil;
      FEwrong_type_argument(agg_sLsequence, seq);
  }
}

LISP_VS_FUNCTION(init_sequence_function, "REVERSE", Lreverse) {
  check_arg(1);
  RETURN_VS1(reverse(vs_base[0]));
}

LISP_VS_FUNCTION(init_sequence_function, "NREVERSE", Lnreverse) {
  check_arg(1);
  RETURN_VS1(nreverse(vs_base[0]));
}

/* ---------------------------------------------------------------------- *
 * Bit vectors a word at a time: the library's FILL, REPLACE, COUNT,
 * POSITION and FIND of a bit vector with the default test and key.
 * ---------------------------------------------------------------------- */

// May signal.
static object bit_vector_arg(object v) {
  if (type_of(v) != t_bitvector) FEwrong_type_argument(seq_sLbit_vector, v);
  return v;
}

// May signal.
static int bit_arg(object b) {
  if (b != make_fixnum(0) && b != make_fixnum(1)) FEwrong_type_argument(agg_sLbit, b);
  return fix(b);
}

// The bit vector, the bit and the start and end, third and fourth on the
// value stack, of FILL-BITS, COUNT-BITS and POSITION-BIT: start below end
// within the vector's dimension.
struct bit_span_args {
  object v;
  int b;
  int32_t s, e;
};

// May signal.
static bit_span_args bit_span_arguments(int vector_at, int bit_at) {
  bit_span_args a;
  a.v = bit_vector_arg(vs_base[vector_at]);
  a.b = bit_arg(vs_base[bit_at]);
  a.s = non_negative_fixnum_arg(vs_base[2]);
  a.e = non_negative_fixnum_arg(vs_base[3]);
  if (a.s > a.e || a.e > as_bitvector(a.v)->bv_dim) bad_bounds(vs_base[2], vs_base[3], a.v);
  return a;
}

// (SYSTEM::FILL-BITS bit-vector bit start end)
SI_VS_FUNCTION(init_sequence_function, "FILL-BITS", siLfill_bits) {
  check_arg(4);
  bit_span_args a = bit_span_arguments(0, 1);
  bits::fill(as_bitvector(a.v)->bv_self, (int64_t)as_bitvector(a.v)->bv_offset + a.s, a.e - a.s, a.b);
  RETURN_VS1(a.v);
}

// (SYSTEM::REPLACE-BITS to from start1 start2 count): the copy is right also
// when the two share bits.
SI_VS_FUNCTION(init_sequence_function, "REPLACE-BITS", siLreplace_bits) {
  check_arg(5);
  object to = bit_vector_arg(vs_base[0]), from = bit_vector_arg(vs_base[1]);
  int32_t s1 = non_negative_fixnum_arg(vs_base[2]), s2 = non_negative_fixnum_arg(vs_base[3]);
  int32_t n = non_negative_fixnum_arg(vs_base[4]);
  if ((int64_t)s1 + n > as_bitvector(to)->bv_dim) bad_bounds(vs_base[2], make_fixnum(s1 + n), to);
  if ((int64_t)s2 + n > as_bitvector(from)->bv_dim) bad_bounds(vs_base[3], make_fixnum(s2 + n), from);
  copy_elements(to, s1, from, s2, n);
  RETURN_VS1(to);
}

// (SYSTEM::COUNT-BITS bit bit-vector start end)
SI_VS_FUNCTION(init_sequence_function, "COUNT-BITS", siLcount_bits) {
  check_arg(4);
  bit_span_args a = bit_span_arguments(1, 0);
  int64_t ones = bits::count_ones(as_bitvector(a.v)->bv_self, (int64_t)as_bitvector(a.v)->bv_offset + a.s, a.e - a.s);
  RETURN_VS1(make_fixnum((int32_t)(a.b ? ones : a.e - a.s - ones)));
}

// (SYSTEM::POSITION-BIT bit bit-vector start end from-end): the index of
// the first (from the end: the last) bit b between start and end, or NIL.
SI_VS_FUNCTION(init_sequence_function, "POSITION-BIT", siLposition_bit) {
  check_arg(5);
  bit_span_args a = bit_span_arguments(1, 0);
  int64_t i = bits::position(as_bitvector(a.v)->bv_self, (int64_t)as_bitvector(a.v)->bv_offset + a.s, a.e - a.s, a.b,
                             vs_base[4] != Cnil);
  RETURN_VS1(i < 0 ? Cnil : make_fixnum((int32_t)(a.s + i)));
}

// Allocates; may signal.
extern "C" void init_sequence_function(void) {
  init_sequence_function_registrations();
}
