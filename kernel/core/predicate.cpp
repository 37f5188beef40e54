// predicate.cpp (initialisers init_predicate_function,
// init_typespec_function): type predicates, the equality predicates EQ, EQL,
// EQUAL and EQUALP, TYPE-OF, and the argument checks every kernel function
// uses.
//
// The checks come in two strengths.  The correctable loops check_type_*
// ask the error handler for a replacement until the place holds an
// acceptable object; check_type is the plain kernel-internal check.
#include "core/core.h"
#include "host/host.h"
#include "io/io.h"
#include "types/types.h"
#include "types/bits.h"

#include <string.h>

#include <initializer_list>
#include <utility>

WORLD object TSor_symbol_string, TSor_string_symbol, TSor_symbol_string_package,
    TSnon_negative_integer, TSpositive_number, TSor_integer_float, TSor_rational_float,
    TSor_pathname_string_symbol, TSor_pathname_string_symbol_stream;
SI_SYMBOL_IN(init_predicate_function, sSsharp_comma, "#,");  // SYSTEM::#, heads a load-time form
static WORLD object type_of_names[t_end];           // TYPE-OF's answer per type
// Type names that TYPE-OF does not give but type specifiers use.
LISP_SYMBOL(sLsimple_array, "SIMPLE-ARRAY");
LISP_SYMBOL(sLsimple_vector, "SIMPLE-VECTOR");
LISP_SYMBOL(sLsimple_bit_vector, "SIMPLE-BIT-VECTOR");
LISP_SYMBOL(sLsimple_string, "SIMPLE-STRING");
LISP_SYMBOL(sLnumber, "NUMBER");
LISP_SYMBOL(sLsigned_byte, "SIGNED-BYTE");
LISP_SYMBOL(sLunsigned_byte, "UNSIGNED-BYTE");
// TYPE-OF's answers that depend on more than the type; STRING-CHAR is the
// global init_file made.
LISP_SYMBOL_IN(init_typespec_function, sLstandard_char, "STANDARD-CHAR");
LISP_SYMBOL_IN(init_typespec_function, sLkeyword, "KEYWORD");

static inline void cs_check_here(void) {
  char here;
  if (unlikely(&here < cs_limit)) cs_overflow();
}

static inline bool is_number_type(int t) { return t >= t_fixnum && t <= t_complex; }
static inline bool is_real_type(int t) { return t >= t_fixnum && t <= t_longfloat; }
static inline bool is_array_type(int t) { return t >= t_array && t <= t_bitvector; }
static inline bool is_compiled_function_type(int t) { return t >= t_cfun && t <= t_closure; }

// The sign of a bignum is the signed byte at the top of its word 1.
static inline int bignum_sign(object x) { return (int8_t)(as_bignum(x)->big_self[1] >> 24); }

// A displaced array's displacement cell has a non-NIL car; NIL's car reads
// as NIL.
static inline bool displaced(object x) { return as_cons(as_array(x)->a_displaced)->c_car != Cnil; }

/* ---------------------------------------------------------------------- *
 * EQL
 * ---------------------------------------------------------------------- */

// Word 1 holds the sign byte and the used length; bits 16-23 carry no
// meaning.  Then the magnitude words.
static bool bignum_eql(object x, object y) {
  const uint32_t *a = as_bignum(x)->big_self, *b = as_bignum(y)->big_self;
  if ((a[1] & 0xff00ffffu) != (b[1] & 0xff00ffffu)) return false;
  uint32_t n = a[1] & 0xffffu;
  return memcmp(a + 2, b + 2, (n - 2) * sizeof(uint32_t)) == 0;
}

extern "C" int eql(object x, object y) {
  if (x == y) return 1;
  enum type t = type_of(x);
  if (t != type_of(y)) return 0;
  switch (t) {
    case t_fixnum: return fix(x) == fix(y);
    case t_bignum: return bignum_eql(x, y);
    case t_ratio: return eql(as_ratio(x)->rat_num, as_ratio(y)->rat_num) && eql(as_ratio(x)->rat_den, as_ratio(y)->rat_den);
    // Numerical comparison: 0.0 and -0.0 are EQL, a NaN only to itself.
    case t_shortfloat: return sf(x) == sf(y);
    case t_longfloat: return lf(x) == lf(y);
    case t_complex:
      return eql(as_complex(x)->cmp_real, as_complex(y)->cmp_real) && eql(as_complex(x)->cmp_imag, as_complex(y)->cmp_imag);
    case t_character:
      return as_character(x)->ch_code == as_character(y)->ch_code && as_character(x)->ch_font == as_character(y)->ch_font &&
             as_character(x)->ch_bits == as_character(y)->ch_bits;
    default: return 0;
  }
}

/* ---------------------------------------------------------------------- *
 * EQUAL
 * ---------------------------------------------------------------------- */

// Bit i of a bit-vector is at position offset + i, counted from the most
// significant bit of each byte.
static inline int bit_at(const char *self, int32_t pos) {
  return ((unsigned char)self[pos >> 3] >> (7 - (pos & 7))) & 1;
}

static bool bitvectors_equal(object x, object y) {
  int32_t n = as_bitvector(x)->bv_fillp;
  return n == as_bitvector(y)->bv_fillp && bits::equal(as_bitvector(x)->bv_self, as_bitvector(x)->bv_offset, as_bitvector(y)->bv_self, as_bitvector(y)->bv_offset, n);
}

static bool pathnames_equal(object x, object y) {
  return equal(as_pathname(x)->pn_host, as_pathname(y)->pn_host) && equal(as_pathname(x)->pn_device, as_pathname(y)->pn_device) &&
         equal(as_pathname(x)->pn_directory, as_pathname(y)->pn_directory) && equal(as_pathname(x)->pn_name, as_pathname(y)->pn_name) &&
         equal(as_pathname(x)->pn_type, as_pathname(y)->pn_type) && equal(as_pathname(x)->pn_version, as_pathname(y)->pn_version);
}

// Cars recurse, cdrs loop.
extern "C" int equal(object x, object y) {
  cs_check_here();
  for (;;) {
    if (x == y) return 1;
    enum type t = type_of(x);
    if (t != type_of(y)) return 0;
    switch (t) {
      case t_cons:
        if (!equal(as_cons(x)->c_car, as_cons(y)->c_car)) return 0;
        x = as_cons(x)->c_cdr;
        y = as_cons(y)->c_cdr;
        continue;
      case t_string: return string_eq(x, y);
      case t_bitvector: return bitvectors_equal(x, y);
      case t_pathname: return pathnames_equal(x, y);
      case t_symbol: case t_array: case t_vector: case t_structure: return 0;
      default: return eql(x, y);
    }
  }
}

/* ---------------------------------------------------------------------- *
 * EQUALP
 * ---------------------------------------------------------------------- */

// Case folding of the character codes: ASCII lower case only.
static inline int fold(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// A number or array element seen without boxing it: small integers and
// floats by value, characters by code, everything else as an object.
struct scalar {
  enum kind : uint8_t { OBJ, CHR, INT, FLT } k;
  int32_t i;        // INT value, CHR code
  double d;         // FLT value
  object o;         // OBJ
};

static scalar view(object x) {
  switch (type_of(x)) {
    case t_fixnum: return {scalar::INT, fix(x), 0, OBJNULL};
    case t_shortfloat: return {scalar::FLT, 0, sf(x), OBJNULL};
    case t_longfloat: return {scalar::FLT, 0, lf(x), OBJNULL};
    case t_character: return {scalar::CHR, as_character(x)->ch_code, 0, OBJNULL};
    default: return {scalar::OBJ, 0, 0, x};
  }
}

static double bignum_to_double(object x) {
  const uint32_t *w = as_bignum(x)->big_self;
  uint32_t n = w[1] & 0xffffu;
  double d = 0;
  for (uint32_t i = 2; i < n; i++) d = d * 4294967296.0 + w[i];
  return bignum_sign(x) < 0 ? -d : d;
}

// A real's value as a double (rationals rounded).
static double real_to_double(scalar s) {
  switch (s.k) {
    case scalar::INT: return s.i;
    case scalar::FLT: return s.d;
    default: break;
  }
  object x = s.o;
  if (type_of(x) == t_bignum) return bignum_to_double(x);
  // A ratio.
  return real_to_double(view(as_ratio(x)->rat_num)) / real_to_double(view(as_ratio(x)->rat_den));
}

static bool is_complex(scalar s) { return s.k == scalar::OBJ && type_of(s.o) == t_complex; }
static bool is_exact(scalar s) { return s.k == scalar::INT || (s.k == scalar::OBJ && !is_complex(s)); }
static bool is_zero(scalar s) {
  return (s.k == scalar::INT && s.i == 0) || (s.k == scalar::FLT && s.d == 0.0);
}

// Numerical equality of two numbers.  Rationals are normalised, so two
// exact reals are equal only when EQL; a float against anything real is
// compared as doubles; a complex equals a real only with a zero imaginary
// part.
static bool numbers_equal(scalar a, scalar b) {
  if (is_complex(a) || is_complex(b)) {
    if (!is_complex(a)) std::swap(a, b);
    object c = a.o;
    if (is_complex(b))
      return numbers_equal(view(as_complex(c)->cmp_real), view(as_complex(b.o)->cmp_real)) &&
             numbers_equal(view(as_complex(c)->cmp_imag), view(as_complex(b.o)->cmp_imag));
    return is_zero(view(as_complex(c)->cmp_imag)) && numbers_equal(view(as_complex(c)->cmp_real), b);
  }
  if (is_exact(a) && is_exact(b)) {
    if (a.k == scalar::INT && b.k == scalar::INT) return a.i == b.i;
    if (a.k == scalar::OBJ && b.k == scalar::OBJ) return eql(a.o, b.o);
    return false;
  }
  return real_to_double(a) == real_to_double(b);
}

static bool scalars_equalp(scalar a, scalar b) {
  if (a.k == scalar::OBJ && b.k == scalar::OBJ) return equalp(a.o, b.o);
  if (a.k == scalar::CHR || b.k == scalar::CHR) return a.k == b.k && fold(a.i) == fold(b.i);
  // At least one is a small integer or a float.
  if (a.k == scalar::OBJ && !is_number_type(type_of(a.o))) return false;
  if (b.k == scalar::OBJ && !is_number_type(type_of(b.o))) return false;
  return numbers_equal(a, b);
}

// Element i of an array body of the given element type; bit elements
// start at bit position offset.
static scalar body_element(void *self, int elttype, int32_t offset, int32_t i) {
  switch (elttype) {
    case aet_object: return view(((object *)self)[i]);
    case aet_ch: return {scalar::CHR, ((unsigned char *)self)[i], 0, OBJNULL};
    case aet_bit: return {scalar::INT, bit_at((char *)self, offset + i), 0, OBJNULL};
    case aet_fix: return {scalar::INT, ((int32_t *)self)[i], 0, OBJNULL};
    case aet_sf: return {scalar::FLT, 0, ((float *)self)[i], OBJNULL};
    case aet_lf: return {scalar::FLT, 0, ((double *)self)[i], OBJNULL};
    case aet_char: return {scalar::INT, ((signed char *)self)[i], 0, OBJNULL};
    case aet_uchar: return {scalar::INT, ((unsigned char *)self)[i], 0, OBJNULL};
    case aet_short: return {scalar::INT, ((int16_t *)self)[i], 0, OBJNULL};
    case aet_ushort: return {scalar::INT, ((uint16_t *)self)[i], 0, OBJNULL};
    default: error("bad array element type");
  }
}

static scalar vector_element(object x, int32_t i) {
  switch (type_of(x)) {
    case t_string: return {scalar::CHR, (unsigned char)as_string(x)->st_self[i], 0, OBJNULL};
    case t_bitvector: return {scalar::INT, bit_at(as_bitvector(x)->bv_self, as_bitvector(x)->bv_offset + i), 0, OBJNULL};
    case t_vector: return body_element(as_vector(x)->v_self, as_vector(x)->v_elttype, as_vector(x)->v_offset, i);
    default: return body_element(as_array(x)->a_self, as_array(x)->a_elttype, as_array(x)->a_offset, i);
  }
}

static int32_t vector_length(object x) {
  switch (type_of(x)) {
    case t_string: return as_string(x)->st_fillp;
    case t_bitvector: return as_bitvector(x)->bv_fillp;
    default: return as_vector(x)->v_fillp;
  }
}

static bool elements_equalp(object x, object y, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (!scalars_equalp(vector_element(x, i), vector_element(y, i))) return false;
  return true;
}

static bool arrays_equalp(object x, object y) {
  if (type_of(y) != t_array || as_array(x)->a_rank != as_array(y)->a_rank) return false;
  if (as_array(x)->a_rank > 1)
    for (int i = 0; i < as_array(x)->a_rank; i++)
      if (as_array(x)->a_dims[i] != as_array(y)->a_dims[i]) return false;
  if (as_array(x)->a_dim != as_array(y)->a_dim) return false;
  return elements_equalp(x, y, as_array(x)->a_dim);
}

static bool vectors_equalp(object x, object y) {
  int ty = type_of(y);
  if (ty < t_vector || ty > t_bitvector) return false;
  if (type_of(x) == t_bitvector && ty == t_bitvector) return bitvectors_equal(x, y);
  int32_t n = vector_length(x);
  return n == vector_length(y) && elements_equalp(x, y, n);
}

// Structures compare by identity only: their slot layouts are read from the
// definition records of the structure unit.
extern "C" int equalp(object x, object y) {
  cs_check_here();
  for (;;) {
    if (eql(x, y)) return 1;
    enum type tx = type_of(x), ty = type_of(y);
    if (is_number_type(tx)) return is_number_type(ty) && numbers_equal(view(x), view(y));
    switch (tx) {
      case t_array: return arrays_equalp(x, y);
      case t_vector: case t_string: case t_bitvector: return vectors_equalp(x, y);
      default: break;
    }
    if (tx != ty) return 0;
    switch (tx) {
      case t_cons:
        if (!equalp(as_cons(x)->c_car, as_cons(y)->c_car)) return 0;
        x = as_cons(x)->c_cdr;
        y = as_cons(y)->c_cdr;
        continue;
      case t_character: return fold(as_character(x)->ch_code) == fold(as_character(y)->ch_code);
      case t_structure: return structure_equalp(x, y);
      case t_pathname: return pathnames_equal(x, y);
      default: return 0;
    }
  }
}

/* ---------------------------------------------------------------------- *
 * Type predicates
 * ---------------------------------------------------------------------- */

static bool is_simple_string(object x) {
  return type_of(x) == t_string && !as_string(x)->st_hasfillp && !displaced(x);
}
static bool is_simple_bit_vector(object x) {
  return type_of(x) == t_bitvector && !as_bitvector(x)->bv_hasfillp && !displaced(x);
}
static bool is_simple_vector(object x) {
  return type_of(x) == t_vector && !as_vector(x)->v_hasfillp && !displaced(x) && as_vector(x)->v_elttype == aet_object;
}

static bool is_functionp(object x) {
  int t = type_of(x);
  if (is_compiled_function_type(t)) return true;
  if (t == t_symbol) return as_symbol(x)->s_gfdef != OBJNULL && !as_symbol(x)->s_mflag;
  if (t != t_cons) return false;
  object head = as_cons(x)->c_car;
  return head == sLlambda || head == sLlambda_block || head == sSlambda_block_expanded ||
         head == sLlambda_closure || head == sLlambda_block_closure;
}

// The predicates and EQ to EQUALP take native arguments and are registered
// from the start-up table, which also makes their value-stack twins (Lnot,
// Lsymbolp, ..., siLspicep, ..., Leq, ...).
static inline object lisp_bool(bool b) { RETURN1(b ? Ct : Cnil); }

// NOT's entry serves NULL too (init_predicate_function).
LISP_FUNCTION("NOT", fLnot, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(x == Cnil); }
LISP_FUNCTION("SYMBOLP", fLsymbolp, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(type_of(x) == t_symbol); }
LISP_FUNCTION("ATOM", fLatom, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(type_of(x) != t_cons); }
LISP_FUNCTION("CONSP", fLconsp, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(type_of(x) == t_cons); }
LISP_FUNCTION("LISTP", fLlistp, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(x == Cnil || type_of(x) == t_cons); }
LISP_FUNCTION("NUMBERP", fLnumberp, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(is_number_type(type_of(x))); }
LISP_FUNCTION("INTEGERP", fLintegerp, F_ARGD(1, 1, 0, 0))(object x) {
  return lisp_bool(type_of(x) == t_fixnum || type_of(x) == t_bignum);
}
LISP_FUNCTION("RATIONALP", fLrationalp, F_ARGD(1, 1, 0, 0))(object x) {
  return lisp_bool(type_of(x) >= t_fixnum && type_of(x) <= t_ratio);
}
LISP_FUNCTION("REALP", fLrealp, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(is_real_type(type_of(x))); }
LISP_FUNCTION("FLOATP", fLfloatp, F_ARGD(1, 1, 0, 0))(object x) {
  return lisp_bool(type_of(x) == t_shortfloat || type_of(x) == t_longfloat);
}
LISP_FUNCTION("COMPLEXP", fLcomplexp, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(type_of(x) == t_complex); }
LISP_FUNCTION("CHARACTERP", fLcharacterp, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(type_of(x) == t_character); }
LISP_FUNCTION("STRINGP", fLstringp, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(type_of(x) == t_string); }
LISP_FUNCTION("BIT-VECTOR-P", fLbit_vector_p,
    F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(type_of(x) == t_bitvector); }
LISP_FUNCTION("VECTORP", fLvectorp, F_ARGD(1, 1, 0, 0))(object x) {
  return lisp_bool(type_of(x) >= t_vector && type_of(x) <= t_bitvector);
}
LISP_FUNCTION("SIMPLE-STRING-P", fLsimple_string_p,
    F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(is_simple_string(x)); }
LISP_FUNCTION("SIMPLE-BIT-VECTOR-P", fLsimple_bit_vector_p, F_ARGD(1, 1, 0, 0))(object x) {
  return lisp_bool(is_simple_bit_vector(x));
}
LISP_FUNCTION("SIMPLE-VECTOR-P", fLsimple_vector_p,
    F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(is_simple_vector(x)); }
LISP_FUNCTION("ARRAYP", fLarrayp, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(is_array_type(type_of(x))); }
LISP_FUNCTION("PACKAGEP", fLpackagep, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(type_of(x) == t_package); }
LISP_FUNCTION("FUNCTIONP", fLfunctionp, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(is_functionp(x)); }
LISP_FUNCTION("COMPILED-FUNCTION-P", fLcompiled_function_p, F_ARGD(1, 1, 0, 0))(object x) {
  return lisp_bool(is_compiled_function_type(type_of(x)));
}
LISP_FUNCTION("COMMONP", fLcommonp, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(type_of(x) != t_spice); }
SI_FUNCTION("SPICEP", fSspicep, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(type_of(x) == t_spice); }
SI_FUNCTION("FIXNUMP", fSfixnump, F_ARGD(1, 1, 0, 0))(object x) { return lisp_bool(type_of(x) == t_fixnum); }
SI_FUNCTION("CONTAINS-SHARP-COMMA", fScontains_sharp_comma, F_ARGD(1, 1, 0, 0))(object x) {
  return lisp_bool(contains_sharp_comma(x));
}

LISP_FUNCTION("EQ", fLeq, F_ARGD(2, 2, 0, 0))(object x, object y) { return lisp_bool(x == y); }
LISP_FUNCTION("EQL", fLeql, F_ARGD(2, 2, 0, 0))(object x, object y) { return lisp_bool(eql(x, y)); }
LISP_FUNCTION("EQUAL", fLequal, F_ARGD(2, 2, 0, 0))(object x, object y) { return lisp_bool(equal(x, y)); }
LISP_FUNCTION("EQUALP", fLequalp, F_ARGD(2, 2, 0, 0))(object x, object y) { return lisp_bool(equalp(x, y)); }

// The conses and arrays on the way down to the object being searched: a
// circular constant (#1=(a . #1#), #2=#(#2#)) is searched once around.
struct sharp_comma_path {
  object x;
  const sharp_comma_path *up;
};

static bool on_sharp_comma_path(object x, const sharp_comma_path *p) {
  for (; p != nullptr; p = p->up)
    if (p->x == x) return true;
  return false;
}

static int sharp_comma_below(object x, const sharp_comma_path *up) {
  cs_check_here();
  // A cycle of cdrs is found when the walk meets the cell that follows
  // it at half its speed.
  object slow = x;
  bool move_slow = false;
  for (;;) {
    switch (type_of(x)) {
      case t_complex:
        return sharp_comma_below(as_complex(x)->cmp_real, up) || sharp_comma_below(as_complex(x)->cmp_imag, up);
      case t_vector: {
        if (as_vector(x)->v_elttype != aet_object || on_sharp_comma_path(x, up)) return 0;
        const sharp_comma_path here{x, up};
        for (int32_t i = 0; i < as_vector(x)->v_fillp; i++)
          if (sharp_comma_below(as_vector(x)->v_self[i], &here)) return 1;
        return 0;
      }
      case t_cons: {
        if (on_sharp_comma_path(x, up)) return 0;
        if (as_cons(x)->c_car == sSsharp_comma) return 1;
        const sharp_comma_path here{x, up};
        if (sharp_comma_below(as_cons(x)->c_car, &here)) return 1;
        x = as_cons(x)->c_cdr;
        if (move_slow) slow = as_cons(slow)->c_cdr;
        move_slow = !move_slow;
        if (x == slow) return 0;
        continue;
      }
      case t_array: {
        if (as_array(x)->a_elttype != aet_object || on_sharp_comma_path(x, up)) return 0;
        const sharp_comma_path here{x, up};
        int64_t n = 1;
        for (int i = 0; i < as_array(x)->a_rank; i++) n *= as_array(x)->a_dims[i];
        for (int64_t i = 0; i < n; i++)
          if (sharp_comma_below(as_array(x)->a_self[i], &here)) return 1;
        return 0;
      }
      case t_structure: return 1;
      default: return 0;
    }
  }
}

// Whether a constant holds a load-time form (headed by SYSTEM::#,).
extern "C" int contains_sharp_comma(object x) { return sharp_comma_below(x, nullptr); }

/* ---------------------------------------------------------------------- *
 * TYPE-OF
 * ---------------------------------------------------------------------- */

// Array objects answer ARRAY, VECTOR, STRING or BIT-VECTOR whatever their
// displacement, fill pointer or adjustability: a correct answer for each,
// and the one the compiler's typing of literal arrays relies on.  A frame
// identifier (which user code can hold: block ids in environments and
// ERROR-SET results) answers SYSTEM::SPICE; only a module data block is
// not a Lisp object.
static object type_of_object(object x) {
  int t = type_of(x);
  switch (t) {
    case t_character:
      if (as_character(x)->ch_font || as_character(x)->ch_bits) return type_of_names[t];
      return (as_character(x)->ch_code >= 32 && as_character(x)->ch_code <= 126) || as_character(x)->ch_code == 10 ? sLstandard_char
                                                                                   : sLstring_char;
    case t_symbol: return as_symbol(x)->s_hpack == keyword_package ? sLkeyword : type_of_names[t];
    case t_structure: return ((object *)as_structure(as_structure(x)->str_def)->str_self)[0];
    case t_cfdata: error("not a lisp data object");
    default:
      if (t < t_end && type_of_names[t] != OBJNULL) return type_of_names[t];
      error("not a lisp data object");
  }
}

LISP_VS_FUNCTION(init_typespec_function, "TYPE-OF", Ltype_of) {
  check_arg(1);
  RETURN_VS1(type_of_object(vs_base[0]));
}

/* ---------------------------------------------------------------------- *
 * Argument checks
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// Ask the handler for a replacement of a wrong-type datum: the correctable
// form of "~S is not of type ~S.".  The error unit's wrong_type_argument is
// to take this place.
extern "C" object ask_replacement(object datum, object type) {
  object args[2] = {datum, type};
  object msg = make_simple_string("~S is not of type ~S.");
  object cont = make_simple_string("Supply a right value.");
  object r = Icall_error_handler_v(sKwrong_type_argument, Ct, cont, msg, 2, args);
  return r;
}

static inline bool is_integer(object x) { return type_of(x) == t_fixnum || type_of(x) == t_bignum; }
static inline bool is_non_negative_integer(object x) {
  return (type_of(x) == t_fixnum && fix(x) >= 0) || (type_of(x) == t_bignum && bignum_sign(x) >= 0);
}
static inline bool is_symbol_or_string(object x) {
  return type_of(x) == t_symbol || type_of(x) == t_string;
}
static inline bool is_pathname_designator(object x) {
  return type_of(x) == t_pathname || is_symbol_or_string(x);
}

// checker name, acceptable when, expected type.
#define CHECKERS(X)                                                                         \
  X(integer, is_integer(x), make_ordinary("INTEGER"))                                        \
  X(non_negative_integer, is_non_negative_integer(x), TSnon_negative_integer)                \
  X(rational, type_of(x) >= t_fixnum && type_of(x) <= t_ratio, make_ordinary("RATIONAL"))    \
  X(float, type_of(x) == t_shortfloat || type_of(x) == t_longfloat, make_ordinary("FLOAT"))  \
  X(or_integer_float, is_integer(x) || type_of(x) == t_shortfloat || type_of(x) == t_longfloat, \
    TSor_integer_float)                                                                      \
  X(or_rational_float, is_real_type(type_of(x)), TSor_rational_float)                        \
  X(number, is_number_type(type_of(x)), make_ordinary("NUMBER"))                             \
  X(bit, type_of(x) == t_fixnum && (fix(x) == 0 || fix(x) == 1), make_ordinary("BIT"))       \
  X(character, type_of(x) == t_character, make_ordinary("CHARACTER"))                        \
  X(string_char, type_of(x) == t_character && !as_character(x)->ch_font && !as_character(x)->ch_bits,              \
    make_ordinary("CHARACTER"))                                                              \
  X(symbol, type_of(x) == t_symbol, make_ordinary("SYMBOL"))                                 \
  X(or_symbol_string, is_symbol_or_string(x), TSor_symbol_string)                            \
  X(or_string_symbol, is_symbol_or_string(x), TSor_string_symbol)                            \
  X(or_symbol_string_package, is_symbol_or_string(x) || type_of(x) == t_package,             \
    TSor_symbol_string_package)                                                              \
  X(package, type_of(x) == t_package, make_ordinary("PACKAGE"))                              \
  X(string, type_of(x) == t_string, make_ordinary("STRING"))                                 \
  X(bit_vector, type_of(x) == t_bitvector, make_ordinary("BIT-VECTOR"))                      \
  X(cons, type_of(x) == t_cons, make_ordinary("CONS"))                                       \
  X(stream, type_of(x) == t_stream, make_ordinary("STREAM"))                                 \
  X(readtable, type_of(x) == t_readtable, make_ordinary("READTABLE"))                        \
  X(or_Pathname_string_symbol, is_pathname_designator(x), TSor_pathname_string_symbol)       \
  X(or_pathname_string_symbol_stream, is_pathname_designator(x) || type_of(x) == t_stream,   \
    TSor_pathname_string_symbol_stream)                                                      \
  X(random_state, type_of(x) == t_random, make_ordinary("RANDOM-STATE"))                     \
  X(hash_table, type_of(x) == t_hashtable, make_ordinary("HASH-TABLE"))                      \
  X(array, is_array_type(type_of(x)), make_ordinary("ARRAY"))                                \
  X(vector, type_of(x) >= t_vector && type_of(x) <= t_bitvector, make_ordinary("VECTOR"))    \
  X(fixnum, type_of(x) == t_fixnum, make_ordinary("FIXNUM"))

// Allocates; may signal (each check_type_ function: a wrong datum asks
// for a replacement through the error handler).
#define DEFINE_CHECKER(name, test, type)               \
  extern "C" object check_type_##name(object *p) {     \
    for (;;) {                                         \
      object x = *p;                                   \
      if (likely(test)) return x;                      \
      *p = ask_replacement(x, type);                   \
    }                                                  \
  }
CHECKERS(DEFINE_CHECKER)
#undef DEFINE_CHECKER

// Allocates; may signal.
extern "C" void check_type(object x, int t) {
  if (type_of(x) != t) FEerror("~s is not a ~a", 2, x, type_name(t));
}

/* ---------------------------------------------------------------------- *
 * Initialisation
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
extern "C" void init_predicate_function(void) {
  init_predicate_function_registrations();
  LISP_makefun("NULL", NATIVE_FN(fLnot), F_ARGD(1, 1, 0, 0));
}

// Allocates.
// (OR a b ...) and kin, made from the given names.
static object or_type(std::initializer_list<const char *> names) {
  object *base = vs_top;
  vs_push(make_ordinary("OR"));
  for (const char *n : names) vs_push(make_ordinary(n));
  object r = list_vector((int)(vs_top - base), base);
  vs_top = base;
  return r;
}

// May signal.
static void make_type_specifier(object *cell, object value) {
  *cell = value;
  enter_mark_origin(cell);
}

// Allocates; may signal.
extern "C" void init_typespec_function(void) {
  make_type_specifier(&TSor_symbol_string, or_type({"SYMBOL", "STRING"}));
  make_type_specifier(&TSor_string_symbol, or_type({"STRING", "SYMBOL"}));
  make_type_specifier(&TSor_symbol_string_package, or_type({"SYMBOL", "STRING", "PACKAGE"}));
  make_type_specifier(&TSnon_negative_integer,
                      list(3, make_ordinary("INTEGER"), make_fixnum(0), make_ordinary("*")));
  make_type_specifier(&TSpositive_number, list(2, make_ordinary("SATISFIES"), make_ordinary("PLUSP")));
  make_type_specifier(&TSor_integer_float, or_type({"INTEGER", "FLOAT"}));
  make_type_specifier(&TSor_rational_float, or_type({"RATIONAL", "FLOAT"}));
  make_type_specifier(&TSor_pathname_string_symbol, or_type({"PATHNAME", "STRING", "SYMBOL"}));
  make_type_specifier(&TSor_pathname_string_symbol_stream,
                      or_type({"PATHNAME", "STRING", "SYMBOL", "STREAM"}));

  static const struct { enum type t; const char *name; } names[] = {
      {t_cons, "CONS"},           {t_fixnum, "FIXNUM"},         {t_bignum, "BIGNUM"},
      {t_ratio, "RATIO"},         {t_shortfloat, "SHORT-FLOAT"}, {t_longfloat, "LONG-FLOAT"},
      {t_complex, "COMPLEX"},     {t_character, "CHARACTER"},   {t_symbol, "SYMBOL"},
      {t_package, "PACKAGE"},     {t_hashtable, "HASH-TABLE"},  {t_array, "ARRAY"},
      {t_vector, "VECTOR"},       {t_string, "STRING"},         {t_bitvector, "BIT-VECTOR"},
      {t_stream, "STREAM"},       {t_random, "RANDOM-STATE"},   {t_readtable, "READTABLE"},
      {t_pathname, "PATHNAME"},
  };
  for (auto &n : names) type_of_names[n.t] = make_ordinary(n.name);
  for (int t = t_cfun; t <= t_closure; t++) type_of_names[t] = make_ordinary("COMPILED-FUNCTION");
  type_of_names[t_spice] = make_si_ordinary("SPICE");
  init_typespec_function_registrations();
}
