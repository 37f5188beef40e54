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

#include <stdarg.h>

const int8_t aet_sizes[aet_last] = {8, 1, 1, 4, 4, 8, 1, 1, 2, 2};   // ORDER aelttype

WORLD struct character aggregate_character_table1[384];
WORLD object agg_sLlist, agg_sLsequence, agg_sLstructure, agg_sLhash_table, agg_sLarray, agg_sLvector, agg_sLbit,
    agg_sLstring_char, agg_sLfixnum;

// The type symbol of each element-type code; LONG-FLOAT also answers to
// SINGLE-FLOAT and DOUBLE-FLOAT.
static const char *const aet_type_names[aet_last] = {   // ORDER aelttype
    "T", "STRING-CHAR", "BIT", "FIXNUM", "SHORT-FLOAT", "LONG-FLOAT",
    "SIGNED-CHAR", "UNSIGNED-CHAR", "SIGNED-SHORT", "UNSIGNED-SHORT"};
WORLD object aet_type_symbols[aet_last];
WORLD object sLsingle_float, sLdouble_float;

extern "C" object aet_type_symbol(int code) { return aet_type_symbols[code]; }

/* ---------------------------------------------------------------------- *
 * Argument checks
 * ---------------------------------------------------------------------- */

int32_t fixnum_arg(object x) {
  if (type_of(x) != t_fixnum) FEerror("~S is not a fixnum.", 1, x);
  return fix(x);
}

int32_t non_negative_fixnum_arg(object x) {
  if (type_of(x) != t_fixnum || fix(x) < 0) FEerror("~S is not a non-negative fixnum.", 1, x);
  return fix(x);
}

static void is_array(object x) {
  if (!is_array_type(x)) FEerror("Not an array ~s", 1, x);
}

static int32_t is_fixnum(object x) {
  if (type_of(x) != t_fixnum) FEerror("Not a fixnum ~s", 1, x);
  return fix(x);
}

// Ask the handler for an object of type t until one comes.
static object check_one_type(object x, enum type t) {
  while (type_of(x) != t) {
    object name = type_name(t);
    x = CEerror("Expected a ~a ", "Supply right type", 1, name);
  }
  return x;
}

static object incorrect_type(object x, object type) {
  return CEerror("Got ~a,Expected a ~a", "Supply a new one", 2, x, type);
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
        v = incorrect_type(v, agg_sLbit);
      }
      r.i = fix(v);
      break;
    case aet_fix: case aet_char: case aet_uchar: case aet_short: case aet_ushort:
      r.i = fix(check_one_type(v, t_fixnum));
      break;
    case aet_sf: r.f = sf(check_one_type(v, t_shortfloat)); break;
    case aet_lf: r.d = lf(check_one_type(v, t_longfloat)); break;
    default: FEerror("unknown array type", 0);
  }
  return r;
}

static void raw_store(int code, char *body, int32_t i, int32_t bitoff, union raw_elt r) {
  switch (code) {
    case aet_object: ((object *)body)[i] = r.o; break;
    case aet_ch: case aet_char: case aet_uchar: body[i] = (char)r.i; break;
    case aet_bit: set_bit(body, bitoff + i, r.i); break;
    case aet_fix: ((int32_t *)body)[i] = r.i; break;
    case aet_sf: ((float *)body)[i] = r.f; break;
    case aet_lf: ((double *)body)[i] = r.d; break;
    case aet_short: case aet_ushort: ((int16_t *)body)[i] = (int16_t)r.i; break;
    default: FEerror("unknown array type", 0);
  }
}

static object raw_ref(int code, const char *body, int32_t i, int32_t bitoff) {
  switch (code) {
    case aet_object: return ((object *)body)[i];
    case aet_ch: return aggregate_code_char((int8_t)body[i]);
    case aet_bit: return make_fixnum(get_bit(body, bitoff + i));
    case aet_fix: return make_fixnum(((const int32_t *)body)[i]);
    case aet_sf: return aggregate_make_longfloat(((const float *)body)[i]);
    case aet_lf: return aggregate_make_longfloat(((const double *)body)[i]);
    case aet_char: return make_fixnum((int8_t)body[i]);
    case aet_uchar: return make_fixnum((uint8_t)body[i]);
    case aet_short: return make_fixnum(((const int16_t *)body)[i]);
    case aet_ushort: return make_fixnum(((const uint16_t *)body)[i]);
    default: FEerror("unknown array type", 0);
  }
}

// Bytes of a body of n elements of the code; bits fill whole 32-bit words.
static int64_t body_bytes(int code, int32_t n) {
  if (code == aet_bit) return ((int64_t)n + 31) / 32 * 4;
  return (int64_t)n * aet_sizes[code];
}

// Fill count elements of the code with one raw value (the type's default
// when raw is null).  Bits go a 32-bit word at a time.
extern "C" void gset(void *body, const void *raw, int32_t count, int code) {
  switch (code) {
    case aet_object: {
      object v = raw ? *(const object *)raw : Cnil;
      for (int32_t i = 0; i < count; i++) ((object *)body)[i] = v;
      break;
    }
    case aet_ch: memset(body, raw ? *(const char *)raw : ' ', count); break;
    case aet_char: case aet_uchar: memset(body, raw ? (char)*(const int32_t *)raw : 0, count); break;
    case aet_bit: {
      uint32_t w = raw ? (uint32_t) - *(const int32_t *)raw : 0;
      int32_t words = (int32_t)(((int64_t)count + 31) / 32);
      for (int32_t i = 0; i < words; i++) ((uint32_t *)body)[i] = w;
      break;
    }
    case aet_fix: {
      int32_t v = raw ? *(const int32_t *)raw : 0;
      for (int32_t i = 0; i < count; i++) ((int32_t *)body)[i] = v;
      break;
    }
    case aet_sf: {
      float v = raw ? *(const float *)raw : 0.0f;
      for (int32_t i = 0; i < count; i++) ((float *)body)[i] = v;
      break;
    }
    case aet_lf: {
      double v = raw ? *(const double *)raw : 0.0;
      for (int32_t i = 0; i < count; i++) ((double *)body)[i] = v;
      break;
    }
    case aet_short: case aet_ushort: {
      int16_t v = raw ? (int16_t)*(const int32_t *)raw : 0;
      for (int32_t i = 0; i < count; i++) ((int16_t *)body)[i] = v;
      break;
    }
    default: FEerror("bad elttype", 0);
  }
}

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
    vs_push(a);
    body = staticp ? alloc_contblock((int32_t)bytes) : alloc_relblock((int32_t)bytes);
    vs_popp;
  }
  a->a.a_self = (object *)body;
  if (type_of(a) == t_bitvector) a->bv.bv_offset = 0;
  else if (type_of(a) == t_array) a->a.a_offset = 0;
  if (initial != OBJNULL) gset(body, given ? &r : nullptr, n, code);
}

/* ---------------------------------------------------------------------- *
 * Displacement
 * ---------------------------------------------------------------------- */

static void set_bit_offset(object x, int off) {
  if (type_of(x) == t_bitvector) x->bv.bv_offset = (int16_t)off;
  else if (type_of(x) == t_array) x->a.a_offset = (int16_t)off;
}

// Make from share to's body from the element offset on.
static void displace(object from, object to, int32_t offset) {
  is_array(to);
  int code = array_elttype(from);
  if (array_elttype(to) != code) FEwrong_type_argument(make_simple_string("same element type"), to);
  if (offset < 0 || (int64_t)offset + array_total_size(from) > array_total_size(to))
    FEerror("Destination array too small to hold other array", 0);
  vs_push(from);
  vs_push(to);
  object link = to->a.a_displaced;
  if (link == Cnil) {
    to->a.a_displaced = make_cons(Cnil, make_cons(from, Cnil));
  } else {
    object more = make_cons(from, cdr(link));
    link->c.c_cdr = more;
  }
  from->a.a_displaced = make_cons(to, Cnil);
  vs_popp;
  vs_popp;
  // The body pointer last: the conses above may have moved to's body.
  if (code == aet_bit) {
    int32_t b = offset + array_bit_offset(to);
    from->a.a_self = (object *)(array_body(to) + b / 8);
    set_bit_offset(from, b % 8);
  } else {
    from->a.a_self = (object *)(array_body(to) + (intptr_t)aet_sizes[code] * offset);
  }
}

// A body moved by delta bytes: the array and everything displaced to it,
// directly or through others, follow.
extern "C" void adjust_displaced(object a, intptr_t delta) {
  if (a->a.a_self != nullptr) a->a.a_self = (object *)(array_body(a) + delta);
  object link = a->a.a_displaced;
  if (link == Cnil) return;
  for (object l = cdr(link); l != Cnil; l = cdr(l)) adjust_displaced(car(l), delta);
}

/* ---------------------------------------------------------------------- *
 * Element access
 * ---------------------------------------------------------------------- */

static inline void check_index(object x, int32_t i) {
  if ((uint32_t)i >= (uint32_t)array_total_size(x))
    FEerror("Array index ~a out of bounds for ~a", 2, make_fixnum(i), x);
}

extern "C" object fSaref1(object x, int32_t i) {
  if (!is_array_type(x)) FEerror("not an array", 0);
  check_index(x, i);
  if (type_of(x) == t_string) return aggregate_code_char((int8_t)x->st.st_self[i]);
  int code = array_elttype(x);
  if (code < 0 || code >= aet_last) FEerror("unknown array type", 0);
  return raw_ref(code, array_body(x), i, array_bit_offset(x));
}

extern "C" object fSaset1(object x, int32_t i, object v) {
  if (!is_array_type(x)) FEerror("not an array", 0);
  check_index(x, i);
  int code = array_elttype(x);
  if (code < 0 || code >= aet_last) FEerror("unknown array type", 0);
  union raw_elt r = raw_from_object(code, v);
  // The checks may have called the handler, which can allocate.
  raw_store(code, array_body(x), i, array_bit_offset(x), r);
  return v;
}

extern "C" int32_t Iarray_element_type(object x) { return array_elttype(x); }

extern "C" int32_t fSget_aelttype(object type) {
  if (type == sLsingle_float || type == sLdouble_float) return aet_lf;
  for (int code = 0; code < aet_last; code++)
    if (aet_type_symbols[code] == type) return code;
  return aet_object;
}

// The row-major index of a multi-dimensional reference: args[0..rank) are
// the indices.  Each index is checked against its axis.
static int32_t row_major_index(object a, object *args, int rank, bool for_aset) {
  int64_t r = 0;
  for (int k = 0; k < rank; k++) {
    int32_t d = a->a.a_dims[k];
    int32_t i;
    if (for_aset && k == 0) i = fix(check_type_fixnum(&args[k]));
    else i = is_fixnum(args[k]);
    if ((uint32_t)i >= (uint32_t)d) {
      if (for_aset)
        FEerror("Index number  ~a: ~a to array is out of bounds", 2, make_fixnum(k), make_fixnum(i));
      FEerror("Index ~a to array is too large", 1, make_fixnum(k));
    }
    r = r * d + i;
  }
  return (int32_t)r;
}

// (AREF array &rest indices)
static void Laref(void) {
  int n = vs_nargs;
  if (n < 1) FEtoo_few_arguments(vs_base, vs_top);
  object a = vs_base[0];
  int32_t i;
  if (type_of(a) == t_array) {
    if (n - 1 != a->a.a_rank) FEerror(" ~a has wrong rank", 1, a);
    i = row_major_index(a, vs_base + 1, n - 1, false);
  } else if (is_vector_type(a)) {
    if (n > 2) FEerror("Too many args (~a) to aref", 1, make_fixnum(n));
    if (n < 2) FEtoo_few_arguments(vs_base, vs_top);
    i = is_fixnum(vs_base[1]);
  } else {
    FEerror("not an array", 0);
  }
  RETURN_VS1(fSaref1(a, i));
}

// (SYSTEM::ASET array &rest indices value)
static void siLaset(void) {
  int n = vs_nargs;
  if (n < 2) FEtoo_few_arguments(vs_base, vs_top);
  object a = vs_base[0];
  object v = vs_base[n - 1];
  int32_t i;
  if (type_of(a) == t_array) {
    if (n - 2 != a->a.a_rank) FEerror(" ~a has wrong rank", 1, a);
    i = row_major_index(a, vs_base + 1, n - 2, true);
  } else if (is_vector_type(a)) {
    if (n < 3) FEtoo_few_arguments(vs_base, vs_top);
    i = fix(check_type_fixnum(&vs_base[1]));
    v = vs_base[2];
  } else {
    FEerror("not an array", 0);
  }
  RETURN_VS1(fSaset1(a, i, v));
}

static void siLaref1(void) {
  check_arg(2);
  RETURN_VS1(fSaref1(vs_base[0], is_fixnum(vs_base[1])));
}

static void siLaset1(void) {
  check_arg(3);
  RETURN_VS1(fSaset1(vs_base[0], is_fixnum(vs_base[1]), vs_base[2]));
}

// (SVREF simple-vector index)
static void Lsvref(void) {
  check_arg(2);
  object x = vs_base[0];
  object ix = vs_base[1];
  if (type_of(ix) == t_fixnum) {
    int32_t i = fix(ix);
    if (type_of(x) == t_vector && x->v.v_elttype == aet_object && (uint32_t)i < (uint32_t)x->v.v_dim)
      RETURN_VS1(x->v.v_self[i]);
    if (is_array_type(x) && (uint32_t)i < (uint32_t)array_total_size(x))
      FEerror("~S is an illegal index to ~S.", 2, ix, x);
  }
  FEerror("Bad simple vector ~a", 1, x);
}

// (SYSTEM::SVSET simple-vector index value).  Only a general vector takes an
// object: a raw body would be corrupted by one.
static void siLsvset(void) {
  check_arg(3);
  object x = vs_base[0];
  if (type_of(x) != t_vector || x->v.v_elttype != aet_object ||
      (x->v.v_displaced != Cnil && car(x->v.v_displaced) != Cnil))
    FEerror("Wrong type error", 0);
  int32_t i = is_fixnum(vs_base[1]);
  if ((uint32_t)i >= (uint32_t)x->v.v_dim) FEerror("out of bounds", 0);
  x->v.v_self[i] = vs_base[2];
  RETURN_VS1(vs_base[2]);
}

/* ---------------------------------------------------------------------- *
 * Creation
 * ---------------------------------------------------------------------- */

extern "C" object fSmake_vector1(int32_t n, int32_t code, object staticp, object fillp,
                                 object initial, object displaced_to, object offset) {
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
  x->v.v_displaced = Cnil;
  x->v.v_self = nullptr;
  x->v.v_dim = n;
  x->v.v_fillp = fill;
  x->v.v_hasfillp = fillp != Cnil;
  x->v.v_elttype = (int16_t)code;    // st_adjustable for strings: it holds 1
  if (t != t_string) {
    x->v.v_adjustable = 1;
    x->v.v_offset = 0;
  }
  vs_push(x);
  if (displaced_to != Cnil) displace(x, displaced_to, off);
  else array_allocself(x, staticp != Cnil, initial);
  vs_popp;
  end_no_interrupt(saved);
  return x;
}

// (SYSTEM::MAKE-VECTOR1 size code static &optional fill-pointer initial-element
//  displaced-to displaced-index-offset)
static void siLmake_vector1(void) {
  check_arg_range(3, 7);
  object a[7] = {Cnil, Cnil, Cnil, Cnil, Cnil, Cnil, Cnil};
  for (int i = 0; i < vs_nargs; i++) a[i] = vs_base[i];
  RETURN_VS1(fSmake_vector1(is_fixnum(a[0]), is_fixnum(a[1]), a[2], a[3], a[4], a[5], a[6]));
}

// (SYSTEM::MAKE-VECTOR element-type size unused fill-pointer displaced-to
//  displaced-index-offset static &optional initial-element)
static void siLmake_vector(void) {
  check_arg_range(7, 8);
  object *a = vs_base;
  object initial = vs_nargs == 8 ? a[7] : Cnil;
  RETURN_VS1(fSmake_vector1(is_fixnum(a[1]), fSget_aelttype(a[0]), a[6], a[3], initial, a[4], a[5]));
}

// (SYSTEM::MAKE-ARRAY1 code static initial displaced-to offset dimensions)
static void siLmake_array1(void) {
  check_arg(6);
  int32_t code = is_fixnum(vs_base[0]);
  object staticp = vs_base[1], initial = vs_base[2], target = vs_base[3];
  int32_t offset = is_fixnum(vs_base[4]);
  object dims = vs_base[5];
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
  x->a.a_displaced = Cnil;
  x->a.a_rank = (int16_t)rank;
  x->a.a_elttype = (int16_t)code;
  x->a.a_self = nullptr;
  x->a.a_adjustable = 1;
  x->a.a_offset = 0;
  x->a.a_dim = 0;
  x->a.a_dims = nullptr;
  vs_push(x);
  if (rank > 0) x->a.a_dims = (int32_t *)alloc_relblock(rank * (int32_t)sizeof(int32_t));
  int k = 0;
  for (object l = dims; l != Cnil; l = cdr(l)) x->a.a_dims[k++] = fix(car(l));
  x->a.a_dim = (int32_t)total;
  if (target != Cnil) displace(x, target, offset);
  else array_allocself(x, staticp != Cnil, initial);
  vs_popp;
  end_no_interrupt(saved);
  RETURN_VS1(x);
}

static void siLget_aelttype(void) {
  check_arg(1);
  RETURN_VS1(make_fixnum(fSget_aelttype(vs_base[0])));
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
static void siLcopy_array_portion(void) {
  check_arg_range(4, 5);
  object from = vs_base[0], to = vs_base[1];
  if (!is_array_type(from)) FEerror("Not an array ~a ", 1, from);
  if (!is_array_type(to)) FEerror("Not an array ~a ", 1, to);
  int32_t s1 = is_fixnum(vs_base[2]), s2 = is_fixnum(vs_base[3]);
  int32_t count = vs_nargs == 5 ? is_fixnum(vs_base[4]) : array_total_size(from) - s1;
  int fcode = array_elttype(from), tcode = array_elttype(to);
  if (s1 < 0 || s2 < 0 || count < 0 || (int64_t)s1 + count > array_total_size(from))
    FEerror("Copy  out of bounds", 0);
  if ((fcode == aet_object) != (tcode == aet_object))
    FEerror("Can't copy between different array types", 0);
  int64_t from_bytes = element_bytes(fcode, array_total_size(from));
  int64_t to_bytes = element_bytes(tcode, array_total_size(to));
  int64_t b1, b2, n;
  if (fcode == aet_bit) {
    if (s1 % 8) FEerror("Bit copies only if aligned", 0);
    if (count % 8 && tcode == aet_bit) {
      if (s2 % 8) FEerror("Bit copies only if aligned", 0);
      if ((int64_t)s2 + count > array_total_size(to)) FEerror("Copy  out of bounds", 0);
      for (int32_t i = count - 1; i >= count - count % 8; i--)
        fSaset1(to, s2 + i, fSaref1(from, s1 + i));
    }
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
  RETURN_VS1(from);
}

// Every array displaced to a (and to those, recursively) must lie inside the
// first `size` elements of a's body.
static void check_displaced(object list, object a, int32_t size) {
  int code = array_elttype(a);
  for (; list != Cnil; list = cdr(list)) {
    object d = car(list);
    if (d->a.a_self != nullptr) {
      intptr_t gap = array_body(d) - array_body(a);
      bool bad;
      if (code == aet_bit)
        bad = (int64_t)array_total_size(d) + 8 * gap - size + array_bit_offset(d) - array_bit_offset(a) > 0;
      else
        bad = gap + (int64_t)aet_sizes[code] * array_total_size(d) > (int64_t)aet_sizes[code] * size;
      if (bad) FEerror("Bad displacement", 0);
    }
    if (d->a.a_displaced != Cnil) check_displaced(cdr(d->a.a_displaced), a, size);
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
static void siLreplace_array(void) {
  check_arg(2);
  object old = vs_base[0], nw = vs_base[1];
  if (!is_array_type(old) || type_of(old) != type_of(nw) ||
      (type_of(old) == t_array && old->a.a_rank != nw->a.a_rank))
    FEerror("Cannot do array replacement ~a by ~a", 2, old, nw);
  object nlink = nw->a.a_displaced, olink = old->a.a_displaced;
  object link = make_cons(nlink == Cnil ? Cnil : car(nlink), olink == Cnil ? Cnil : cdr(olink));
  vs_push(link);
  check_displaced(cdr(link), old, array_total_size(nw));
  // The target of new now serves old in new's place, so that old follows
  // the target's body when it moves.
  object target = car(link);
  if (target != Cnil)
    for (object l = cdr(target->a.a_displaced); l != Cnil; l = cdr(l))
      if (car(l) == nw) l->c.c_car = old;
  intptr_t delta = array_body(nw) - array_body(old);
  if (old->a.a_self != nullptr) adjust_displaced(old, delta);
  else for (object l = cdr(link); l != Cnil; l = cdr(l)) adjust_displaced(car(l), delta);
  if (is_vector_type(old) && old->v.v_hasfillp) {
    nw->v.v_fillp = old->v.v_fillp;
    nw->v.v_hasfillp = 1;
  }
  size_t head = offsetof(struct array, a_displaced);
  memcpy((char *)old + head, (char *)nw + head, record_size(type_of(old)) - head);
  old->a.a_displaced = link;
  nw->a.a_displaced = Cnil;
  nw->a.a_self = nullptr;
  nw->a.a_dim = 0;
  if (is_vector_type(nw)) nw->v.v_fillp = 0;
  vs_popp;
  RETURN_VS1(old);
}

/* ---------------------------------------------------------------------- *
 * Inquiries and fill pointers
 * ---------------------------------------------------------------------- */

static object fill_pointer_vector(object x) {
  if (!is_vector_type(x) || !x->v.v_hasfillp) FEerror("~a does not have a fill pointer", 1, x);
  return x;
}

static void Lfill_pointer(void) {
  check_arg(1);
  RETURN_VS1(make_fixnum(fill_pointer_vector(vs_base[0])->v.v_fillp));
}

static void siLfill_pointer_set(void) {
  check_arg(2);
  object x = fill_pointer_vector(vs_base[0]);
  int32_t f = is_fixnum(vs_base[1]);
  if (f < 0 || f > x->v.v_dim)
    FEerror("~a is not suitable for a fill pointer for ~a", 2, vs_base[1], x);
  x->v.v_fillp = f;
  RETURN_VS1(vs_base[1]);
}

static void Larray_has_fill_pointer_p(void) {
  check_arg(1);
  object x = vs_base[0];
  is_array(x);
  RETURN_VS1(is_vector_type(x) && x->v.v_hasfillp ? Ct : Cnil);
}

static void Larray_element_type(void) {
  check_arg(1);
  is_array(vs_base[0]);
  RETURN_VS1(aet_type_symbols[array_elttype(vs_base[0])]);
}

static void Ladjustable_array_p(void) {
  check_arg(1);
  RETURN_VS1(Ct);
}

static void siLdisplaced_array_p(void) {
  check_arg(1);
  is_array(vs_base[0]);
  RETURN_VS1(vs_base[0]->a.a_displaced != Cnil ? Ct : Cnil);
}

static void Larray_rank(void) {
  check_arg(1);
  object x = vs_base[0];
  is_array(x);
  RETURN_VS1(make_fixnum(type_of(x) == t_array ? x->a.a_rank : 1));
}

static void Larray_dimension(void) {
  check_arg(2);
  object x = vs_base[0];
  is_array(x);
  int32_t axis = is_fixnum(vs_base[1]);
  if (type_of(x) != t_array) RETURN_VS1(make_fixnum(array_total_size(x)));
  if ((uint32_t)axis >= (uint32_t)x->a.a_rank)
    FEerror("Index ~a out of bounds for array-dimension", 1, vs_base[1]);
  RETURN_VS1(make_fixnum(x->a.a_dims[axis]));
}

static void Larray_total_size(void) {
  check_arg(1);
  is_array(vs_base[0]);
  RETURN_VS1(make_fixnum(array_total_size(vs_base[0])));
}

// (SYSTEM::ASET-BY-CURSOR array value cursor)
static void siLaset_by_cursor(void) {
  check_arg(3);
  object a = vs_base[0], v = vs_base[1], cursor = vs_base[2];
  if (cursor == Cnil) {
    fSaset1(a, 0, v);
    RETURN_VS1(a);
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
  siLaset();
  vs_base = old;
  vs_top = old;
  RETURN_VS1(a);
}

/* ---------------------------------------------------------------------- *
 * Initialisation
 * ---------------------------------------------------------------------- */

static void init_character_stand_in(void) {
  for (int i = -128; i < 256; i++) {
    struct character *c = &aggregate_character_table1[i + 128];
    c->t = t_character;
    c->m = 0;
    c->ch_code = (uint16_t)(i < 0 ? i + 256 : i);
    c->ch_font = 0;
    c->ch_bits = 0;
  }
}

extern "C" void init_array_function(void) {
  init_character_stand_in();
  for (int code = 0; code < aet_last; code++) aet_type_symbols[code] = make_ordinary(aet_type_names[code]);
  sLsingle_float = make_ordinary("SINGLE-FLOAT");
  sLdouble_float = make_ordinary("DOUBLE-FLOAT");
  agg_sLlist = make_ordinary("LIST");
  agg_sLsequence = make_ordinary("SEQUENCE");
  agg_sLstructure = make_ordinary("STRUCTURE");
  agg_sLhash_table = make_ordinary("HASH-TABLE");
  agg_sLarray = make_ordinary("ARRAY");
  agg_sLvector = make_ordinary("VECTOR");
  agg_sLbit = aet_type_symbols[aet_bit];
  agg_sLstring_char = aet_type_symbols[aet_ch];
  agg_sLfixnum = aet_type_symbols[aet_fix];
  make_constant("ARRAY-RANK-LIMIT", make_fixnum(63));
  make_constant("ARRAY-DIMENSION-LIMIT", make_fixnum(INT32_MAX));
  make_constant("ARRAY-TOTAL-SIZE-LIMIT", make_fixnum(INT32_MAX));
  make_function("AREF", Laref);
  make_function("SVREF", Lsvref);
  make_si_function("AREF1", siLaref1);
  make_si_function("ASET1", siLaset1);
  make_si_function("ASET", siLaset);
  make_si_function("SVSET", siLsvset);
  make_si_function("MAKE-VECTOR1", siLmake_vector1);
  make_si_function("GET-AELTTYPE", siLget_aelttype);
  make_si_function("MAKE-VECTOR", siLmake_vector);
  make_si_function("MAKE-ARRAY1", siLmake_array1);
  make_si_function("COPY-ARRAY-PORTION", siLcopy_array_portion);
  make_si_function("FILL-POINTER-SET", siLfill_pointer_set);
  make_function("FILL-POINTER", Lfill_pointer);
  make_function("ARRAY-HAS-FILL-POINTER-P", Larray_has_fill_pointer_p);
  make_function("ARRAY-ELEMENT-TYPE", Larray_element_type);
  make_function("ADJUSTABLE-ARRAY-P", Ladjustable_array_p);
  make_si_function("DISPLACED-ARRAY-P", siLdisplaced_array_p);
  make_function("ARRAY-RANK", Larray_rank);
  make_function("ARRAY-DIMENSION", Larray_dimension);
  make_si_function("REPLACE-ARRAY", siLreplace_array);
  make_function("ARRAY-TOTAL-SIZE", Larray_total_size);
  make_si_function("ASET-BY-CURSOR", siLaset_by_cursor);
  // SETF of AREF, SVREF and FILL-POINTER goes through these.
  object update = make_si_ordinary("SETF-UPDATE-FN");
  putprop(make_ordinary("AREF"), make_si_ordinary("ASET"), update);
  putprop(make_ordinary("SVREF"), make_si_ordinary("SVSET"), update);
  putprop(make_ordinary("FILL-POINTER"), make_si_ordinary("FILL-POINTER-SET"), update);
}
