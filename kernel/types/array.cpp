// array.cpp: arrays and vectors of every element type: creation, bodies,
// displacement, element access, copying, replacement and fill pointers.
//
// A body is a relocatable block unless the array is made static.  An array
// displaced to another has no body of its own: its body pointer points into
// the target's body.  The displacement field is NIL for an array that takes
// no part in displacement, else a cons (target . arrays displaced to this
// one); the collector follows the second half through adjust_displaced when
// it moves a body, so displaced arrays keep pointing at the right elements.
#include "types/aggregates.h"
#include "types/chars.h"
#include "types/bits.h"

#include <stdarg.h>

const int8_t aet_sizes[aet_last] = {8, 1, 1, 4, 4, 8, 1, 1, 2, 2};   // ORDER aelttype

LISP_SYMBOL(agg_sLlist, "LIST");
LISP_SYMBOL(agg_sLsequence, "SEQUENCE");
LISP_SYMBOL(agg_sLstructure, "STRUCTURE");
LISP_SYMBOL(agg_sLhash_table, "HASH-TABLE");
LISP_SYMBOL(agg_sLvector, "VECTOR");
LISP_SYMBOL(agg_sLbit, "BIT");
LISP_SYMBOL(sLsingle_float, "SINGLE-FLOAT");
LISP_SYMBOL(sLdouble_float, "DOUBLE-FLOAT");
LISP_CONSTANT(sLarray_rank_limit, "ARRAY-RANK-LIMIT", make_fixnum(63));
LISP_CONSTANT(sLarray_dimension_limit, "ARRAY-DIMENSION-LIMIT", make_fixnum(INT32_MAX));

// The type symbol of each element-type code; LONG-FLOAT also answers to
// SINGLE-FLOAT and DOUBLE-FLOAT.
static const char *const aet_type_names[aet_last] = {   // ORDER aelttype
    "T", "STRING-CHAR", "BIT", "FIXNUM", "SHORT-FLOAT", "LONG-FLOAT",
    "SIGNED-CHAR", "UNSIGNED-CHAR", "SIGNED-SHORT", "UNSIGNED-SHORT"};
WORLD object aet_type_symbols[aet_last];

extern "C" object aet_type_symbol(int code) { return aet_type_symbols[code]; }

/* ---------------------------------------------------------------------- *
 * Argument checks
 * ---------------------------------------------------------------------- */

// May signal.
int32_t fixnum_arg(object x) {
  if (type_of(x) != t_fixnum) FEerror("~S is not a fixnum.", 1, x);
  return fix(x);
}

// May signal.
int32_t non_negative_fixnum_arg(object x) {
  if (type_of(x) != t_fixnum || fix(x) < 0) FEerror("~S is not a non-negative fixnum.", 1, x);
  return fix(x);
}

// May signal.
static inline int32_t is_fixnum(object x) { return fix(Iis_fixnum(x)); }

// Allocates; may signal.
// Ask the handler for an object of type t until one comes.
static object check_one_type(object x, enum type t) {
  while (type_of(x) != t) x = Icheck_one_type(x, t);
  return x;
}

/* ---------------------------------------------------------------------- *
 * Raw elements
 * ---------------------------------------------------------------------- */

// One element in its raw form, wide enough for every code.
union raw_elt {
  object o;
  char c;
  int32_t i;
  float f;
  double d;
  int16_t s;
};

// Allocates; may signal.
// The value converted to the raw form of the code, after the correctable
// checks that ASET1 asks for.
static union raw_elt raw_from_object(int code, object v) {
  union raw_elt r;
  r.d = 0;
  switch (code) {
    case aet_object: r.o = v; break;
    case aet_ch: r.i = char_code(check_one_type(v, t_character)); break;   // r.c: its low byte
    case aet_bit:
      for (;;) {
        v = check_one_type(v, t_fixnum);
        if (fix(v) == 0 || fix(v) == 1) break;
        v = fSincorrect_type(v, agg_sLbit);
      }
      r.i = fix(v);
      break;
    case aet_fix: case aet_char: case aet_uchar: case aet_short: case aet_ushort:
      r.i = fix(check_one_type(v, t_fixnum));
      break;
    case aet_sf: r.f = sf(check_one_type(v, t_shortfloat)); break;
    case aet_lf: r.d = lf(check_one_type(v, t_longfloat)); break;
    default: error("unknown array type");
  }
  return r;
}

// May signal.
static void raw_store(int code, char *body, int32_t i, int32_t bitoff, union raw_elt r) {
  switch (code) {
    case aet_object: ((object *)body)[i] = r.o; break;
    case aet_ch: case aet_char: case aet_uchar: body[i] = (char)r.i; break;
    case aet_bit: set_bit(body, bitoff + i, r.i); break;
    case aet_fix: ((int32_t *)body)[i] = r.i; break;
    case aet_sf: ((float *)body)[i] = r.f; break;
    case aet_lf: ((double *)body)[i] = r.d; break;
    case aet_short: case aet_ushort: ((int16_t *)body)[i] = (int16_t)r.i; break;
    default: error("unknown array type");
  }
}

// Allocates; may signal.
static object raw_ref(int code, const char *body, int32_t i, int32_t bitoff) {
  switch (code) {
    case aet_object: return ((object *)body)[i];
    case aet_ch: return code_char((int8_t)body[i]);
    case aet_bit: return make_fixnum(get_bit(body, bitoff + i));
    case aet_fix: return make_fixnum(((const int32_t *)body)[i]);
    case aet_sf: return aggregate_make_shortfloat(((const float *)body)[i]);
    case aet_lf: return aggregate_make_longfloat(((const double *)body)[i]);
    case aet_char: return make_fixnum((int8_t)body[i]);
    case aet_uchar: return make_fixnum((uint8_t)body[i]);
    case aet_short: return make_fixnum(((const int16_t *)body)[i]);
    case aet_ushort: return make_fixnum(((const uint16_t *)body)[i]);
    default: error("unknown array type");
  }
}

// Bytes of a body of n elements of the code; bits fill whole 32-bit words.
static int64_t body_bytes(int code, int32_t n) {
  if (code == aet_bit) return ((int64_t)n + 31) / 32 * 4;
  return (int64_t)n * aet_sizes[code];
}

template <typename T>
static inline void fill_body(void *body, int32_t count, T v) {
  for (int32_t i = 0; i < count; i++) ((T *)body)[i] = v;
}

// May signal.
// Fill count elements of the code with one raw value (the type's default
// when raw is null).  Bits go a 32-bit word at a time.
extern "C" void gset(void *body, const void *raw, int32_t count, int code) {
  int32_t i = raw ? *(const int32_t *)raw : 0;
  switch (code) {
    case aet_object: fill_body(body, count, raw ? *(const object *)raw : Cnil); break;
    case aet_ch: memset(body, raw ? *(const char *)raw : ' ', count); break;
    case aet_char: case aet_uchar: memset(body, (char)i, count); break;
    case aet_bit: fill_body(body, (int32_t)(((int64_t)count + 31) / 32), (uint32_t)-i); break;
    case aet_fix: fill_body(body, count, i); break;
    case aet_sf: fill_body(body, count, raw ? *(const float *)raw : 0.0f); break;
    case aet_lf: fill_body(body, count, raw ? *(const double *)raw : 0.0); break;
    case aet_short: case aet_ushort: fill_body(body, count, (int16_t)i); break;
    default: FEerror("bad elttype", 0);
  }
}

// Allocates; may signal.
// Give the array a body of its own and fill it unless initial is OBJNULL
// (NIL fills with the type's default).
extern "C" void array_allocself(object a, int staticp, object initial) {
  int code = array_elttype(a);
  if (code < 0 || code >= aet_last) FEerror("bad elttype", 0);
  int32_t n = array_total_size(a);
  union raw_elt r;
  bool given = initial != OBJNULL && initial != Cnil;
  if (given) r = raw_from_object(code, initial);
  int64_t bytes = body_bytes(code, n);
  if (bytes > INT32_MAX) FEerror("Can't allocate an array body of ~D elements.", 1, make_fixnum(n));
  char *body = nullptr;
  if (bytes > 0) {
    body = staticp ? alloc_contblock((int32_t)bytes) : alloc_relblock((int32_t)bytes);
  }
  as_array(a)->a_self = (object *)body;
  if (type_of(a) == t_bitvector) as_bitvector(a)->bv_offset = 0;
  else if (type_of(a) == t_array) as_array(a)->a_offset = 0;
  if (initial != OBJNULL) gset(body, given ? &r : nullptr, n, code);
}

/* ---------------------------------------------------------------------- *
 * Displacement
 * ---------------------------------------------------------------------- */

static void set_bit_offset(object x, int off) {
  if (type_of(x) == t_bitvector) as_bitvector(x)->bv_offset = (int16_t)off;
  else if (type_of(x) == t_array) as_array(x)->a_offset = (int16_t)off;
}

// Allocates; may signal.
// Make from share to's body from the element offset on.
static void displace(object from, object to, int32_t offset) {
  IisArray(to);
  int code = array_elttype(from);
  if (array_elttype(to) != code) FEwrong_type_argument(make_simple_string("same element type"), to);
  if (offset < 0 || (int64_t)offset + array_total_size(from) > array_total_size(to))
    FEerror("Destination array too small to hold other array", 0);
  object link = as_array(to)->a_displaced;
  if (link == Cnil) {
    as_array(to)->a_displaced = make_cons(Cnil, make_cons(from, Cnil));
  } else {
    object more = make_cons(from, cdr(link));
    as_cons(link)->c_cdr = more;
  }
  as_array(from)->a_displaced = make_cons(to, Cnil);
  // The body pointer last: the conses above may have moved to's body.
  if (code == aet_bit) {
    int32_t b = offset + array_bit_offset(to);
    as_array(from)->a_self = (object *)(array_body(to) + b / 8);
    set_bit_offset(from, b % 8);
  } else {
    as_array(from)->a_self = (object *)(array_body(to) + (intptr_t)aet_sizes[code] * offset);
  }
}

// A body moved by delta bytes: the array and everything displaced to it,
// directly or through others, follow.
extern "C" void adjust_displaced(object a, intptr_t delta) {
  if (as_array(a)->a_self != nullptr) as_array(a)->a_self = (object *)(array_body(a) + delta);
  object link = as_array(a)->a_displaced;
  if (link == Cnil) return;
  for (object l = cdr(link); l != Cnil; l = cdr(l)) adjust_displaced(car(l), delta);
}

// The position of a bit array's first bit, in bits from address 0.
static int64_t bit_address(object a) {
  return (int64_t)(uintptr_t)array_body(a) * 8 + array_bit_offset(a);
}

// The first bit of a bit array moved by delta bits, inside a byte or
// across bytes: everything displaced to it, directly or through others,
// keeps its distance in bits from it.
static void move_displaced_bits(object a, int64_t delta) {
  object link = as_array(a)->a_displaced;
  if (link == Cnil) return;
  for (object l = cdr(link); l != Cnil; l = cdr(l)) {
    object d = car(l);
    if (as_array(d)->a_self != nullptr) {
      int64_t at = bit_address(d) + delta;
      as_array(d)->a_self = (object *)(uintptr_t)(at >> 3);
      set_bit_offset(d, (int)(at & 7));
    }
    move_displaced_bits(d, delta);
  }
}

/* ---------------------------------------------------------------------- *
 * Element access
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static inline void check_index(object x, int32_t i) {
  if ((uint32_t)i >= (uint32_t)array_total_size(x))
    FEerror("Array index ~a out of bounds for ~a", 2, make_fixnum(i), x);
}

SI_FUNCTION("AREF1", fSaref1, F_ARGD(2, 2, 0, F_ARG(1, F_int)))(object x, int32_t i) {
  if (!is_array_type(x)) FEerror("not an array", 0);
  check_index(x, i);
  if (type_of(x) == t_string) RETURN1(code_char((int8_t)as_string(x)->st_self[i]));
  int code = array_elttype(x);
  if (code < 0 || code >= aet_last) error("unknown array type");
  RETURN1(raw_ref(code, array_body(x), i, array_bit_offset(x)));
}

SI_FUNCTION("ASET1", fSaset1, F_ARGD(3, 3, 0, F_ARG(1, F_int)))(object x, int32_t i, object v) {
  if (!is_array_type(x)) FEerror("not an array", 0);
  check_index(x, i);
  int code = array_elttype(x);
  if (code < 0 || code >= aet_last) error("unknown array type");
  union raw_elt r = raw_from_object(code, v);
  // The checks may have called the handler, which can allocate.
  raw_store(code, array_body(x), i, array_bit_offset(x), r);
  RETURN1(v);
}

extern "C" int32_t Iarray_element_type(object x) { return array_elttype(x); }

extern "C" int32_t get_aelttype(object type) {
  if (type == sLsingle_float || type == sLdouble_float) return aet_lf;
  for (int code = 0; code < aet_last; code++)
    if (aet_type_symbols[code] == type) return code;
  return aet_object;
}

SI_FUNCTION("GET-AELTTYPE", fSget_aelttype, F_ARGD(1, 1, 0, F_int))(object type) {
  RETURN1((object)(intptr_t)get_aelttype(type));
}

// Allocates; may signal.
// The row-major index of a reference to a multi-dimensional array with the
// given indices, each checked against its axis.
static int32_t row_major_index(object a, const int32_t *index, int rank, bool for_aset) {
  int64_t r = 0;
  for (int k = 0; k < rank; k++) {
    int32_t d = as_array(a)->a_dims[k], i = index[k];
    if ((uint32_t)i >= (uint32_t)d) {
      if (for_aset)
        FEerror("Index number  ~a: ~a to array is out of bounds", 2, make_fixnum(k), make_fixnum(i));
      FEerror("Index ~a to array is too large", 1, make_fixnum(k));
    }
    r = r * d + i;
  }
  return (int32_t)r;
}

// (AREF array &rest indices): the first six indices come as ints, the
// others as fixnums.
LISP_FUNCTION("AREF", fLaref,
    F_ARGD(1, 63, 0, F_ARG(1, F_int) | F_ARG(2, F_int) | F_ARG(3, F_int) | F_ARG(4, F_int) | F_ARG(5, F_int) |
                     F_ARG(6, F_int)))(object a, ...) {
  int n = VFUN_NARGS;
  int32_t index[NATIVE_ARGS_LIMIT];
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  va_list ap;
  va_start(ap, a);
  for (int k = 0; k < n - 1; k++) index[k] = k < 6 ? va_arg(ap, int32_t) : is_fixnum(va_arg(ap, object));
  va_end(ap);
  int32_t i;
  if (type_of(a) == t_array) {
    if (n - 1 != as_array(a)->a_rank) FEerror(" ~a has wrong rank", 1, a);
    i = row_major_index(a, index, n - 1, false);
  } else if (is_vector_type(a)) {
    if (n > 2) FEerror("Too many args (~a) to aref", 1, make_fixnum(n));
    if (n < 2) FEerror("Wrong number of args", 0);
    i = index[0];
  } else {
    FEerror("not an array", 0);
  }
  return fSaref1(a, i);
}

// (SYSTEM::ASET array &rest indices value)
SI_FUNCTION("ASET", fSaset, F_ARGD(1, 63, 0, 0))(object a, ...) {
  int n = VFUN_NARGS;
  object args[NATIVE_ARGS_LIMIT];
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  va_list ap;
  va_start(ap, a);
  for (int k = 0; k < n - 1; k++) args[k] = va_arg(ap, object);
  va_end(ap);
  if (n < 2) FEerror("Wrong number of args", 0);
  object v = args[n - 2];
  int32_t i;
  if (type_of(a) == t_array) {
    int rank = n - 2;
    if (rank != as_array(a)->a_rank) FEerror(" ~a has wrong rank", 1, a);
    int32_t index[NATIVE_ARGS_LIMIT];
    for (int k = 0; k < rank; k++) index[k] = k == 0 ? fix(check_type_fixnum(&args[0])) : is_fixnum(args[k]);
    i = row_major_index(a, index, rank, true);
  } else if (is_vector_type(a)) {
    if (n < 3) FEerror("Wrong number of args", 0);
    i = fix(check_type_fixnum(&args[0]));
    v = args[1];
  } else {
    FEerror("not an array", 0);
  }
  return fSaset1(a, i, v);
}

// ASET's symbol, for the calls that go through it.  Its row follows the
// function's, so it only finds the symbol that row made.
SI_SYMBOL(sSaset, "ASET");

// (SVREF simple-vector index)
LISP_FUNCTION("SVREF", fLsvref, F_ARGD(2, 2, 0, F_ARG(1, F_int)))(object x, int32_t i) {
  if (type_of(x) == t_vector && as_vector(x)->v_elttype == aet_object && (uint32_t)i < (uint32_t)as_vector(x)->v_dim)
    RETURN1(as_vector(x)->v_self[i]);
  if (is_array_type(x) && (uint32_t)i < (uint32_t)array_total_size(x))
    FEerror("~S is an illegal index to ~S.", 2, make_fixnum(i), x);
  FEerror("Bad simple vector ~a", 1, x);
}

// (SYSTEM::SVSET simple-vector index value).  Only a general vector takes an
// object: a raw body would be corrupted by one.
SI_FUNCTION("SVSET", fSsvset, F_ARGD(3, 3, 0, F_ARG(1, F_int)))(object x, int32_t i, object v) {
  if (type_of(x) != t_vector || as_vector(x)->v_elttype != aet_object ||
      (as_vector(x)->v_displaced != Cnil && car(as_vector(x)->v_displaced) != Cnil))
    Wrong_type_error();
  if ((uint32_t)i >= (uint32_t)as_vector(x)->v_dim) FEerror("out of bounds", 0);
  as_vector(x)->v_self[i] = v;
  RETURN1(v);
}

// Allocates; may signal.
// The slow paths of compiled code's open-coded SVREF, SVSET and one-index
// AREF and ASET: the entries called as a call of the function would call
// them, an index that is not a fixnum signalled as its conversion does.
extern "C" object svref_slow(object x, object i) { return fLsvref(x, native_int_arg(i)); }

// Allocates; may signal.
extern "C" object svset_slow(object x, object i, object v) {
  return fSsvset(x, native_int_arg(i), v);
}

// Allocates; may signal.
extern "C" object aref1_slow(object a, object i) {
  int32_t k = native_int_arg(i);
  VFUN_NARGS = 2;
  return fLaref(a, k);
}

// Allocates; may signal.
// AREF and ASET of up to three indices, RANK of them used, as compiled code
// calls them: the indices of AREF already C ints, those of ASET objects.
extern "C" object aref_slow(int rank, object a, int32_t i, int32_t j, int32_t k) {
  VFUN_NARGS = rank + 1;
  return fLaref(a, i, j, k);
}

// Allocates; may signal.
extern "C" object aset_slow(int rank, object a, object i, object j, object k, object v) {
  VFUN_NARGS = rank + 2;
  switch (rank) {
    case 1: return fSaset(a, i, v);
    case 2: return fSaset(a, i, j, v);
    default: return fSaset(a, i, j, k, v);
  }
}

// Allocates; may signal.
// The same for ELT and its SETF, which take a fixnum index.
extern "C" object elt_slow(object seq, object i) { return elt(seq, fixnum_arg(i)); }

// Allocates; may signal.
extern "C" object elt_slowi(object seq, int32_t i) { return elt(seq, i); }

// Allocates; may signal.
extern "C" object elt_set_slow(object seq, object i, object v) {
  return elt_set(seq, fixnum_arg(i), v);
}

// Allocates; may signal.
extern "C" object elt_set_slowi(object seq, int32_t i, object v) { return elt_set(seq, i, v); }

// Allocates; may signal.
// An element read where a double float is wanted: a double float, or the
// wrong-type error.
extern "C" double lfref_slow(object a, object i) {
  object r = aref1_slow(a, i);
  if (type_of(r) != t_longfloat) FEwrong_type_argument(sLdouble_float, r);
  return lf(r);
}

// May signal.
extern "C" int32_t length_slow(object seq) { return length(seq); }

// Allocates; may signal.
extern "C" object aset1_slow(object a, object i, object v) {
  VFUN_NARGS = 3;
  return fSaset(a, i, v);
}

/* ---------------------------------------------------------------------- *
 * Creation
 * ---------------------------------------------------------------------- */

// May signal.
extern "C" object make_vector1(int32_t n, int32_t code, object staticp, object fillp, object initial,
                               object displaced_to, object offset) {
  if (code < 0 || code >= aet_last) FEerror("bad elttype", 0);
  if (n < 0) FEerror("Dimension must be non negative", 0);
  int32_t off = offset == Cnil ? 0 : fix(check_type_fixnum(&offset));
  int32_t fill = n;
  if (type_of(fillp) == t_fixnum) {
    fill = fix(fillp);
    if (fill > n || fill < 0) FEerror("bad fillp", 0);
  }
  int saved = begin_no_interrupt();
  enum type t = code == aet_ch ? t_string : code == aet_bit ? t_bitvector : t_vector;
  object x = alloc_object(t);
  as_vector(x)->v_displaced = Cnil;
  as_vector(x)->v_self = nullptr;
  as_vector(x)->v_dim = n;
  as_vector(x)->v_fillp = fill;
  as_vector(x)->v_hasfillp = fillp != Cnil;
  as_vector(x)->v_elttype = (int16_t)code;    // st_adjustable for strings: it holds 1
  if (t != t_string) {
    as_vector(x)->v_adjustable = 1;
    as_vector(x)->v_offset = 0;
  }
  if (displaced_to != Cnil) displace(x, displaced_to, off);
  else array_allocself(x, staticp != Cnil, initial);
  end_no_interrupt(saved);
  return x;
}

// (SYSTEM::MAKE-VECTOR1 size code static &optional fill-pointer initial-element
//  displaced-to displaced-index-offset)
SI_FUNCTION("MAKE-VECTOR1", fSmake_vector1,
    F_ARGD(3, 7, 0, F_ARG(0, F_int) | F_ARG(1, F_int)))(int32_t n, int32_t code, object staticp, ...) {
  int nargs = VFUN_NARGS;
  object a[4] = {Cnil, Cnil, Cnil, Cnil};
  va_list ap;
  va_start(ap, staticp);
  for (int k = 0; k < nargs - 3; k++) a[k] = va_arg(ap, object);
  va_end(ap);
  RETURN1(make_vector1(n, code, staticp, a[0], a[1], a[2], a[3]));
}

// (SYSTEM::MAKE-VECTOR element-type size unused fill-pointer displaced-to
//  displaced-index-offset static &optional initial-element)
SI_FUNCTION("MAKE-VECTOR", fSmake_vector, F_ARGD(7, 8, 0, 0))(object type, object size, object unused, object fillp,
                                                              object displaced_to, object offset, object staticp, ...) {
  object initial = Cnil;
  if (VFUN_NARGS == 8) {
    va_list ap;
    va_start(ap, staticp);
    initial = va_arg(ap, object);
    va_end(ap);
  }
  RETURN1(make_vector1(is_fixnum(size), get_aelttype(type), staticp, fillp, initial, displaced_to, offset));
}

// (SYSTEM::MAKE-ARRAY1 code static initial displaced-to offset dimensions)
SI_FUNCTION("MAKE-ARRAY1", fSmake_array1,
    F_ARGD(6, 6, 0, F_ARG(0, F_int) | F_ARG(4, F_int)))(int32_t code, object staticp, object initial, object target,
                                                        int32_t offset, object dims) {
  if (code < 0 || code >= aet_last) FEerror("bad elttype", 0);
  int32_t rank = 0;
  for (object l = dims; l != Cnil; l = cdr(l)) {
    if (type_of(l) != t_cons) FEwrong_type_argument(agg_sLlist, l);
    rank++;
  }
  if (rank > 63) FEerror("Too many dimensions: ~S.", 1, dims);
  int64_t total = 1;
  for (object l = dims; l != Cnil; l = cdr(l)) {
    int32_t d = is_fixnum(car(l));
    if (d < 0) FEerror("Dimension must be non negative", 0);
    total *= d;
    if (total > INT32_MAX) FEerror("The array total size of ~S is too large.", 1, dims);
  }
  int saved = begin_no_interrupt();
  object x = alloc_object(t_array);
  as_array(x)->a_displaced = Cnil;
  as_array(x)->a_rank = (int16_t)rank;
  as_array(x)->a_elttype = (int16_t)code;
  as_array(x)->a_self = nullptr;
  as_array(x)->a_adjustable = 1;
  as_array(x)->a_offset = 0;
  as_array(x)->a_dim = 0;
  as_array(x)->a_dims = nullptr;
  if (rank > 0) as_array(x)->a_dims = (int32_t *)alloc_relblock(rank * (int32_t)sizeof(int32_t));
  int k = 0;
  for (object l = dims; l != Cnil; l = cdr(l)) as_array(x)->a_dims[k++] = fix(car(l));
  as_array(x)->a_dim = (int32_t)total;
  if (target != Cnil) displace(x, target, offset);
  else array_allocself(x, staticp != Cnil, initial);
  end_no_interrupt(saved);
  RETURN1(x);
}

/* ---------------------------------------------------------------------- *
 * Copying and replacement
 * ---------------------------------------------------------------------- */

// Bytes from the start of a body to the given element (bits: whole bytes).
static int64_t element_bytes(int code, int64_t i) {
  return code == aet_bit ? (i + 7) / 8 : i * aet_sizes[code];
}

// (SYSTEM::COPY-ARRAY-PORTION from to start1 start2 &optional count): a byte
// copy between bodies; overlapping ranges of one body copy as if through a
// buffer.
SI_FUNCTION("COPY-ARRAY-PORTION", fScopy_array_portion,
    F_ARGD(4, 5, 0, F_ARG(2, F_int) | F_ARG(3, F_int) | F_ARG(4, F_int)))(object from, object to, int32_t s1,
                                                                          int32_t s2, ...) {
  if (!is_array_type(from)) FEerror("Not an array ~a ", 1, from);
  if (!is_array_type(to)) FEerror("Not an array ~a ", 1, to);
  int32_t count = array_total_size(from) - s1;
  if (VFUN_NARGS == 5) {
    va_list ap;
    va_start(ap, s2);
    count = va_arg(ap, int32_t);
    va_end(ap);
  }
  int fcode = array_elttype(from), tcode = array_elttype(to);
  if (s1 < 0 || s2 < 0 || count < 0 || (int64_t)s1 + count > array_total_size(from))
    FEerror("Copy  out of bounds", 0);
  if ((fcode == aet_object) != (tcode == aet_object))
    FEerror("Can't copy between different array types", 0);
  int64_t from_bytes = element_bytes(fcode, array_total_size(from));
  int64_t to_bytes = element_bytes(tcode, array_total_size(to));
  int64_t b1, b2, n;
  if (fcode == aet_bit && tcode == aet_bit) {
    // Bit to bit: the bodies' own bit offsets count, as for displaced
    // arrays whose first bit is inside a byte.
    if (s1 % 8 || s2 % 8) FEerror("Bit copies only if aligned", 0);
    if ((int64_t)s2 + count > array_total_size(to)) FEerror("Copy  out of bounds", 0);
    bits::copy(array_body(to), (int64_t)array_bit_offset(to) + s2, array_body(from),
               (int64_t)array_bit_offset(from) + s1, count);
    RETURN1(from);
  }
  if (fcode == aet_bit) {
    if (s1 % 8) FEerror("Bit copies only if aligned", 0);
    b1 = s1 / 8;
    n = count / 8;
  } else {
    b1 = (int64_t)s1 * aet_sizes[fcode];
    n = (int64_t)count * aet_sizes[fcode];
  }
  if (tcode == aet_bit) {
    if (s2 % 8) FEerror("Bit copies only if aligned", 0);
    b2 = s2 / 8;
  } else {
    b2 = (int64_t)s2 * aet_sizes[tcode];
  }
  if (b1 + n > from_bytes || b2 + n > to_bytes) FEerror("Copy  out of bounds", 0);
  if (n > 0) memmove(array_body(to) + b2, array_body(from) + b1, (size_t)n);
  RETURN1(from);
}

// May signal.
// Every array displaced to a (and to those, recursively) must lie inside the
// first `size` elements of a's body.
static void check_displaced(object list, object a, int32_t size) {
  int code = array_elttype(a);
  for (; list != Cnil; list = cdr(list)) {
    object d = car(list);
    if (as_array(d)->a_self != nullptr) {
      intptr_t gap = array_body(d) - array_body(a);
      bool bad;
      if (code == aet_bit)
        bad = (int64_t)array_total_size(d) + 8 * gap - size + array_bit_offset(d) - array_bit_offset(a) > 0;
      else
        bad = gap + (int64_t)aet_sizes[code] * array_total_size(d) > (int64_t)aet_sizes[code] * size;
      if (bad) FEerror("Bad displacement", 0);
    }
    if (as_array(d)->a_displaced != Cnil) check_displaced(cdr(as_array(d)->a_displaced), a, size);
  }
}

static size_t record_size(enum type t) {
  switch (t) {
    case t_array: return sizeof(struct array);
    case t_vector: return sizeof(struct vector);
    case t_string: return sizeof(struct string);
    default: return sizeof(struct bitvector);
  }
}

// (SYSTEM::REPLACE-ARRAY old new): old takes new's body, dimensions and
// target, and keeps the arrays displaced to it; new is left empty.
SI_FUNCTION("REPLACE-ARRAY", fSreplace_array, F_ARGD(2, 2, 0, 0))(object old, object nw) {
  if (!is_array_type(old) || type_of(old) != type_of(nw) ||
      (type_of(old) == t_array && as_array(old)->a_rank != as_array(nw)->a_rank))
    FEerror("Cannot do array replacement ~a by ~a", 2, old, nw);
  object nlink = as_array(nw)->a_displaced, olink = as_array(old)->a_displaced;
  object link = make_cons(nlink == Cnil ? Cnil : car(nlink), olink == Cnil ? Cnil : cdr(olink));
  check_displaced(cdr(link), old, array_total_size(nw));
  // Old leaves the list of the array it was displaced to: left there, it
  // would follow that array's body when it moves, though it no longer
  // points into it (or, kept on the same target's list beside the entry
  // below, would follow it twice).
  if (olink != Cnil && car(olink) != Cnil) {
    object l = as_array(car(olink))->a_displaced;
    while (cdr(l) != Cnil && car(cdr(l)) != old) l = cdr(l);
    if (cdr(l) != Cnil) as_cons(l)->c_cdr = cdr(cdr(l));
  }
  // The target of new now serves old in new's place, so that old follows
  // the target's body when it moves.
  object target = car(link);
  if (target != Cnil)
    for (object l = cdr(as_array(target)->a_displaced); l != Cnil; l = cdr(l))
      if (car(l) == nw) as_cons(l)->c_car = old;
  if (array_elttype(old) == aet_bit) {
    // Bit arrays may move inside a byte: the arrays displaced to old follow
    // its first bit, not only its first byte.
    move_displaced_bits(old, bit_address(nw) - bit_address(old));
  } else {
    intptr_t delta = array_body(nw) - array_body(old);
    if (as_array(old)->a_self != nullptr) adjust_displaced(old, delta);
    else for (object l = cdr(link); l != Cnil; l = cdr(l)) adjust_displaced(car(l), delta);
  }
  if (is_vector_type(old) && as_vector(old)->v_hasfillp) {
    as_vector(nw)->v_fillp = as_vector(old)->v_fillp;
    as_vector(nw)->v_hasfillp = 1;
  }
  size_t head = offsetof(struct array, a_displaced);
  memcpy((char *)old + head, (char *)nw + head, record_size(type_of(old)) - head);
  as_array(old)->a_displaced = link;
  as_array(nw)->a_displaced = Cnil;
  as_array(nw)->a_self = nullptr;
  as_array(nw)->a_dim = 0;
  if (is_vector_type(nw)) as_vector(nw)->v_fillp = 0;
  RETURN1(old);
}

/* ---------------------------------------------------------------------- *
 * Inquiries and fill pointers
 * ---------------------------------------------------------------------- */

// May signal.
static object fill_pointer_vector(object x) {
  if (!is_vector_type(x) || !as_vector(x)->v_hasfillp) FEerror("~a does not have a fill pointer", 1, x);
  return x;
}

static inline object int_result(int32_t i) { RETURN1((object)(intptr_t)i); }

LISP_FUNCTION("FILL-POINTER", fLfill_pointer, F_ARGD(1, 1, 0, F_int))(object x) {
  return int_result(as_vector(fill_pointer_vector(x))->v_fillp);
}

SI_FUNCTION("FILL-POINTER-SET", fSfill_pointer_set, F_ARGD(2, 2, 0, F_int | F_ARG(1, F_int)))(object x, int32_t f) {
  fill_pointer_vector(x);
  if (f < 0 || f > as_vector(x)->v_dim)
    FEerror("~a is not suitable for a fill pointer for ~a", 2, make_fixnum(f), x);
  as_vector(x)->v_fillp = f;
  return int_result(f);
}

LISP_FUNCTION("ARRAY-HAS-FILL-POINTER-P", fLarray_has_fill_pointer_p, F_ARGD(1, 1, 0, 0))(object x) {
  IisArray(x);
  RETURN1(is_vector_type(x) && as_vector(x)->v_hasfillp ? Ct : Cnil);
}

LISP_FUNCTION("ARRAY-ELEMENT-TYPE", fLarray_element_type, F_ARGD(1, 1, 0, 0))(object x) {
  IisArray(x);
  RETURN1(aet_type_symbols[array_elttype(x)]);
}

// Every array can be adjusted in place (REPLACE-ARRAY); anything else is not
// an array.
LISP_FUNCTION("ADJUSTABLE-ARRAY-P", fLadjustable_array_p, F_ARGD(1, 1, 0, 0))(object x) {
  IisArray(x);
  RETURN1(Ct);
}

SI_FUNCTION("DISPLACED-ARRAY-P", fSdisplaced_array_p, F_ARGD(1, 1, 0, 0))(object x) {
  IisArray(x);
  RETURN1(as_array(x)->a_displaced != Cnil ? Ct : Cnil);
}

LISP_FUNCTION("ARRAY-RANK", fLarray_rank, F_ARGD(1, 1, 0, F_int))(object x) {
  IisArray(x);
  return int_result(type_of(x) == t_array ? as_array(x)->a_rank : 1);
}

LISP_FUNCTION("ARRAY-DIMENSION", fLarray_dimension, F_ARGD(2, 2, 0, F_int | F_ARG(1, F_int)))(object x, int32_t axis) {
  IisArray(x);
  if (type_of(x) != t_array) return int_result(array_total_size(x));
  if ((uint32_t)axis >= (uint32_t)as_array(x)->a_rank)
    FEerror("Index ~a out of bounds for array-dimension", 1, make_fixnum(axis));
  return int_result(as_array(x)->a_dims[axis]);
}

LISP_FUNCTION("ARRAY-TOTAL-SIZE", fLarray_total_size, F_ARGD(1, 1, 0, F_int))(object x) {
  IisArray(x);
  return int_result(array_total_size(x));
}

// (SYSTEM::ASET-BY-CURSOR array value cursor): the cursor's elements are the
// indices; NIL stands for index 0.
SI_FUNCTION("ASET-BY-CURSOR", fSaset_by_cursor, F_ARGD(3, 3, 0, 0))(object a, object v, object cursor) {
  if (cursor == Cnil) {
    fSaset1(a, 0, v);
    RETURN1(a);
  }
  object *base = vs_top;
  vs_push(a);
  for (object l = cursor; l != Cnil; l = cdr(l)) {
    if (type_of(l) != t_cons) FEwrong_type_argument(agg_sLlist, l);
    if (vs_top - base >= 62) FEerror("The cursor ~S is too long.", 1, cursor);
    vs_push(car(l));
  }
  vs_push(v);
  object *old = vs_base;
  vs_base = base;
  funcall(sSaset);
  vs_base = old;
  vs_top = base;
  RETURN1(a);
}

/* ---------------------------------------------------------------------- *
 * Initialisation
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// The functions of this unit come from the registration table; this makes
// the table of element-type symbols and the update functions of SETF.
extern "C" void init_array_function(void) {
  for (int code = 0; code < aet_last; code++) aet_type_symbols[code] = make_ordinary(aet_type_names[code]);
  // The registration table has rows for two LISP constants only.
  make_constant("ARRAY-TOTAL-SIZE-LIMIT", make_fixnum(INT32_MAX));
  object update = make_si_ordinary("SETF-UPDATE-FN");
  putprop(make_ordinary("AREF"), make_si_ordinary("ASET"), update);
  putprop(make_ordinary("SVREF"), make_si_ordinary("SVSET"), update);
  putprop(make_ordinary("FILL-POINTER"), make_si_ordinary("FILL-POINTER-SET"), update);
}
