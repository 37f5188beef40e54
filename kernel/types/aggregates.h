// aggregates.h: what the array, sequence, hash-table, structure and
// regular-expression units share among themselves.
#pragma once

#include "host/host.h"
#include "types/types.h"
#include "types/chars.h"

#include <string.h>

// Element sizes by element-type code: objects and long floats 8 bytes, raw
// fixnums and short floats 4, shorts 2, bytes and characters 1; bits are
// packed eight to the byte but copied by bytes.
extern const int8_t aet_sizes[aet_last];

// The records of the four array types share their first fields; the vector
// family also shares the fill pointer and the dimension.  The code below
// reads these through the `array` and `vector` views.
static_assert(offsetof(struct array, a_displaced) == offsetof(struct vector, v_displaced));
static_assert(offsetof(struct array, a_displaced) == offsetof(struct string, st_displaced));
static_assert(offsetof(struct array, a_displaced) == offsetof(struct bitvector, bv_displaced));
static_assert(offsetof(struct array, a_self) == offsetof(struct vector, v_self));
static_assert(offsetof(struct array, a_self) == offsetof(struct string, st_self));
static_assert(offsetof(struct array, a_self) == offsetof(struct bitvector, bv_self));
static_assert(offsetof(struct array, a_dim) == offsetof(struct vector, v_dim));
static_assert(offsetof(struct vector, v_dim) == offsetof(struct string, st_dim));
static_assert(offsetof(struct vector, v_dim) == offsetof(struct bitvector, bv_dim));
static_assert(offsetof(struct vector, v_fillp) == offsetof(struct string, st_fillp));
static_assert(offsetof(struct vector, v_fillp) == offsetof(struct bitvector, bv_fillp));
static_assert(offsetof(struct vector, v_hasfillp) == offsetof(struct string, st_hasfillp));
static_assert(offsetof(struct vector, v_hasfillp) == offsetof(struct bitvector, bv_hasfillp));
static_assert(offsetof(struct vector, v_elttype) == offsetof(struct bitvector, bv_elttype));
static_assert(offsetof(struct array, a_elttype) == offsetof(struct vector, v_elttype));
static_assert(sizeof(struct htent) == 16);

static inline bool is_array_type(object x) {
  return type_of(x) >= t_array && type_of(x) <= t_bitvector;
}
static inline bool is_vector_type(object x) {
  return type_of(x) >= t_vector && type_of(x) <= t_bitvector;
}
static inline int32_t array_total_size(object x) { return as_array(x)->a_dim; }
static inline char *array_body(object x) { return (char *)as_array(x)->a_self; }

// The element-type code of an array of any of the four kinds.
static inline int array_elttype(object x) {
  switch (type_of(x)) {
    case t_string: return aet_ch;
    case t_bitvector: return aet_bit;
    default: return as_array(x)->a_elttype;
  }
}

// The bit offset of the first element inside the first body byte.
static inline int array_bit_offset(object x) {
  return type_of(x) == t_bitvector ? as_bitvector(x)->bv_offset : type_of(x) == t_array ? as_array(x)->a_offset : 0;
}

// Bits count from the most significant bit of each byte.
static inline int get_bit(const char *body, int32_t i) {
  return ((unsigned char)body[i >> 3] >> (7 - (i & 7))) & 1;
}
static inline void set_bit(char *body, int32_t i, int b) {
  unsigned char mask = (unsigned char)(0x80 >> (i & 7));
  if (b) body[i >> 3] = (char)(body[i >> 3] | mask);
  else body[i >> 3] = (char)(body[i >> 3] & ~mask);
}

// Allocates.
// Float objects for raw elements read back: exactly the stored value, in
// a fresh object, without the float makers' check of the value.
static inline object aggregate_make_shortfloat(float f) {
  object x = alloc_object(t_shortfloat);
  as_shortfloat(x)->SFVAL = f;
  return x;
}
// Allocates.
static inline object aggregate_make_longfloat(double d) {
  object x = alloc_object(t_longfloat);
  as_longfloat(x)->LFVAL = d;
  return x;
}

// The fixnum value of x, or the simple error "~S is not a fixnum.".
int32_t fixnum_arg(object x);
// The same for a non-negative fixnum ("~S is not a non-negative fixnum.").
int32_t non_negative_fixnum_arg(object x);

// Type symbols of the LISP package used in wrong-type errors.
extern object agg_sLlist, agg_sLsequence, agg_sLstructure, agg_sLhash_table, agg_sLvector, agg_sLbit;

// Arrays (array.cpp).
extern "C" {
// Native-argument entries: the optional arguments of MAKE-VECTOR1 come with
// their count in VFUN_NARGS; GET-AELTTYPE's code comes back as an int word.
int32_t get_aelttype(object type);
int32_t Iarray_element_type(object x);
void gset(void *body, const void *raw, int32_t count, int code);
object aet_type_symbol(int code);
}

// Sequences (sequence.cpp).
extern "C" {
object elt(object seq, int32_t i);
object elt_set(object seq, int32_t i, object v);
int32_t length(object seq);
}

// Hash tables (hash.cpp).
extern "C" {
}

// Structures (structure.cpp).
extern "C" {
int structure_subtypep(object x_def, object y_def);
}
