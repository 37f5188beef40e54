// num_co.cpp: conversion between the kinds of numbers, the rounding
// functions and the decoding of floats.  Short floats are IEEE singles,
// long floats IEEE doubles.
#include <bit>
#include <math.h>
#include <string.h>

#include "types/num.h"

WORLD object plus_half, minus_half;

static inline uint64_t double_bits(double d) { return std::bit_cast<uint64_t>(d); }
static inline double bits_double(uint64_t u) { return std::bit_cast<double>(u); }
static inline uint32_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }
static inline float bits_float(uint32_t u) { return std::bit_cast<float>(u); }

// Allocates; may signal.
static object float_of_format(object proto, double d) {
  return type_of(proto) == t_shortfloat ? make_shortfloat(d) : make_longfloat(d);
}

// ---------------------------------------------------------------------------
// C helpers

// Allocates; may signal.
// The integer of d truncated toward zero.
extern "C" object double_to_integer(double d) {
  if (d == 0.0) return small_fixnum(0);
  if (fabs(d) < 2147483648.0) return make_fixnum((int32_t)d);
  uint64_t u = double_bits(d);
  int32_t biased = (int32_t)((u >> 52) & 0x7ff);
  uint64_t m = (u & 0xfffffffffffffull) | (1ull << 52);
  int32_t c = biased - 1075;
  uint32_t buf[4] = {0x01000004u, (d < 0 ? 0xff000000u : 0x01000000u) | 4u, (uint32_t)(m >> 32),
                     (uint32_t)m};
  uintptr_t av = avma;
  object r = make_integer(shifti(buf, c));
  avma = av;
  return r;
}

extern "C" void integer_decode_double(double d, int32_t *hi, int32_t *lo, int32_t *e, int32_t *s) {
  if (d == 0.0) {
    *hi = *lo = *e = 0;
    *s = 1;
    return;
  }
  uint64_t u = double_bits(d);
  *hi = (int32_t)(((u >> 32) & 0xfffff) | 0x100000);
  *lo = (int32_t)(uint32_t)u;
  *e = (int32_t)((u >> 52) & 0x7ff) - 1075;
  *s = d < 0 ? -1 : 1;
}

extern "C" void integer_decode_float(double f, int32_t *m, int32_t *e, int32_t *s) {
  if (f == 0.0) {
    *m = *e = 0;
    *s = 1;
    return;
  }
  uint32_t u = float_bits((float)f);
  *m = (int32_t)((u & 0x7fffff) | 0x800000);
  *e = (int32_t)((u >> 23) & 0xff) - 150;
  *s = f < 0 ? -1 : 1;
}

extern "C" int32_t double_exponent(double d) {
  if (d == 0.0) return 0;
  return (int32_t)((double_bits(d) >> 52) & 0x7ff) - 1022;
}

extern "C" double set_exponent(double d, int32_t e) {
  if (d == 0.0) return 0.0;
  uint64_t u = double_bits(d);
  u = (u & ~(0x7ffull << 52)) | ((uint64_t)((e + 1022) & 0x7ff) << 52);
  return bits_double(u);
}

// Allocates; may signal.
extern "C" object num_remainder(object x, object y, object q) {
  object p = number_times(q, y);
  object r = number_minus(x, p);
  return r;
}

// ---------------------------------------------------------------------------
// Rounding

enum rounding { RD_FLOOR, RD_CEILING, RD_TRUNCATE, RD_ROUND };

// Allocates; may signal.
// q of the ratio n/d rounded by mode (d > 0).
static object round_ratio(object x, rounding mode) {
  object q = integer_divide1(as_ratio(x)->rat_num, as_ratio(x)->rat_den);
  int sign = integer_sign(as_ratio(x)->rat_num);
  switch (mode) {
    case RD_FLOOR: return sign < 0 ? one_minus(q) : q;
    case RD_CEILING: return sign > 0 ? one_plus(q) : q;
    case RD_TRUNCATE: return q;
    case RD_ROUND: break;
  }
  // Halves go to the even neighbour.
  object m = number_minus(x, q);
  int above = number_compare(m, plus_half);
  if (above > 0 || (above == 0 && number_oddp(q))) q = one_plus(q);
  int below = number_compare(m, minus_half);
  if (below < 0 || (below == 0 && number_oddp(q))) q = one_minus(q);
  return q;
}

// The integer nearest v in the rounding mode, as a double.
static double round_double(double v, rounding mode) {
  switch (mode) {
    case RD_FLOOR: return floor(v);
    case RD_CEILING: return ceil(v);
    case RD_TRUNCATE: return trunc(v);
    default: return nearbyint(v);  // the exact value, halves to even
  }
}

// Allocates; may signal.
// One argument: the quotient and the remainder x - q.
static void round1(object x, rounding mode) {
  switch (type_of(x)) {
    case t_fixnum:
    case t_bignum: RETURN_VS2(x, small_fixnum(0));
    case t_ratio: {
      object q = round_ratio(x, mode);
      object r = number_minus(x, q);
      RETURN_VS2(q, r);
    }
    case t_shortfloat:
    case t_longfloat: {
      double v = number_to_double(x);
      double qd = round_double(v, mode);
      object q = double_to_integer(qd);
      object r = mode == RD_TRUNCATE ? number_minus(x, q) : float_of_format(x, v - qd);
      RETURN_VS2(q, r);
    }
    default: num_wrong_type(NK_REAL, x);
  }
}

// Allocates; may signal.
// The remainder x - q y of a division whose quotient d was a float and q
// the integer rounded from it.  A quotient that underflowed to zero or
// rounded across an integer gives a remainder outside the range its mode
// promises (MOD of a tiny negative by a large positive was negative): q
// then moves by one, as in the integer case.  q is updated in place.
static object float_remainder(object x, object y, object &q, rounding mode) {
  object r = num_remainder(x, y, q);
  int step = 0;
  if (!number_zerop(r)) {
    bool negative = number_minusp(r);
    switch (mode) {
      case RD_FLOOR: if (negative != number_minusp(y)) step = -1; break;
      case RD_CEILING: if (negative == number_minusp(y)) step = 1; break;
      case RD_TRUNCATE:
        if (negative != number_minusp(x)) step = number_minusp(x) == number_minusp(y) ? -1 : 1;
        break;
      case RD_ROUND: break;
    }
  }
  if (step == 0) return r;
  q = number_plus(q, small_fixnum(step));
  return step < 0 ? number_plus(r, y) : number_minus(r, y);
}

// Allocates; may signal.
static void round2(object x, object y, rounding mode) {
  if (integerp(x) && integerp(y) && mode != RD_ROUND) {
    // A zero dividend's quotient needs no division, but a zero divisor is
    // still the division-by-zero error.
    if (mode != RD_TRUNCATE && integer_sign(x) == 0 && integer_sign(y) != 0)
      RETURN_VS2(small_fixnum(0), small_fixnum(0));
    object q, r;
    integer_quotient_remainder_1(x, y, &q, &r);
    if (mode != RD_TRUNCATE && integer_sign(r) != 0) {
      bool differ = (integer_sign(x) < 0) != (integer_sign(y) < 0);
      if (mode == RD_FLOOR && differ) {
        q = one_minus(q);
        r = number_plus(r, y);
      } else if (mode == RD_CEILING && !differ) {
        q = one_plus(q);
        r = number_minus(r, y);
      }
    }
    RETURN_VS2(q, r);
  }
  object d = number_divide(x, y);
  object q;
  switch (type_of(d)) {
    case t_fixnum:
    case t_bignum: RETURN_VS2(d, small_fixnum(0));
    case t_ratio: q = round_ratio(d, mode); break;
    default: {
      q = double_to_integer(round_double(number_to_double(d), mode));
      object r = float_remainder(x, y, q, mode);
      RETURN_VS2(q, r);
    }
  }
  RETURN_VS2(q, num_remainder(x, y, q));
}

// Allocates; may signal.
static void rounding_function(rounding mode) {
  check_arg_range(1, 2);
  num_check_args(NK_REAL);
  if (vs_nargs == 1) round1(vs_base[0], mode);
  else round2(vs_base[0], vs_base[1], mode);
}

LISP_VS_FUNCTION(init_num_co, "FLOOR", Lfloor) { rounding_function(RD_FLOOR); }
LISP_VS_FUNCTION(init_num_co, "CEILING", Lceiling) { rounding_function(RD_CEILING); }
LISP_VS_FUNCTION(init_num_co, "TRUNCATE", Ltruncate) { rounding_function(RD_TRUNCATE); }
LISP_VS_FUNCTION(init_num_co, "ROUND", Lround) { rounding_function(RD_ROUND); }

// Allocates; may signal.
// FFLOOR, FCEILING, FTRUNCATE or FROUND (by mode) of x, and of y unless it
// is OBJNULL: the first value of the library's function, which compiled
// code calls here for what it does not compute in line (cmpinclude.h).
LISP_SYMBOL_IN(init_num_co, sLffloor, "FFLOOR");
LISP_SYMBOL_IN(init_num_co, sLfceiling, "FCEILING");
LISP_SYMBOL_IN(init_num_co, sLftruncate, "FTRUNCATE");
LISP_SYMBOL_IN(init_num_co, sLfround, "FROUND");
extern "C" object float_rounding_call(int32_t mode, object x, object y) {
  const object funs[] = {sLffloor, sLfceiling, sLftruncate, sLfround};
  object fun = funs[mode & 3];
  return y == OBJNULL ? ifuncall1(fun, x) : ifuncall2(fun, x, y);
}

LISP_VS_FUNCTION(init_num_co, "MOD", Lmod) {
  check_arg(2);
  num_check_args(NK_REAL);
  round2(vs_base[0], vs_base[1], RD_FLOOR);
  RETURN_VS1(vs_base[1]);
}

LISP_VS_FUNCTION(init_num_co, "REM", Lrem) {
  check_arg(2);
  num_check_args(NK_REAL);
  round2(vs_base[0], vs_base[1], RD_TRUNCATE);
  RETURN_VS1(vs_base[1]);
}

// ---------------------------------------------------------------------------
// Conversion

LISP_VS_FUNCTION(init_num_co, "FLOAT", Lfloat) {
  check_arg_range(1, 2);
  object x = num_check(&vs_base[0], NK_REAL);
  bool to_short = false;
  if (vs_nargs == 2) to_short = type_of(num_check(&vs_base[1], NK_FLOAT)) == t_shortfloat;
  enum type want = to_short ? t_shortfloat : t_longfloat;
  if (type_of(x) == want) RETURN_VS1(x);
  // A rational rounds to a short float from its exact value, not by way
  // of a double, which would round twice.
  if (to_short && type_of(x) != t_longfloat) RETURN_VS1(make_shortfloat(number_to_float(x)));
  double d = number_to_double(x);
  RETURN_VS1(to_short ? make_shortfloat(d) : make_longfloat(d));
}

LISP_VS_FUNCTION(init_num_co, "NUMERATOR", Lnumerator) {
  check_arg(1);
  object x = num_check(&vs_base[0], NK_RATIONAL);
  RETURN_VS1(type_of(x) == t_ratio ? as_ratio(x)->rat_num : x);
}

LISP_VS_FUNCTION(init_num_co, "DENOMINATOR", Ldenominator) {
  check_arg(1);
  object x = num_check(&vs_base[0], NK_RATIONAL);
  RETURN_VS1(type_of(x) == t_ratio ? as_ratio(x)->rat_den : small_fixnum(1));
}

LISP_VS_FUNCTION(init_num_co, "COMPLEX", Lcomplex) {
  check_arg_range(1, 2);
  num_check_args(NK_REAL);
  object im = vs_nargs == 2 ? vs_base[1] : small_fixnum(0);
  RETURN_VS1(make_complex(vs_base[0], im));
}

LISP_VS_FUNCTION(init_num_co, "REALPART", Lrealpart) {
  check_arg(1);
  object x = num_check(&vs_base[0], NK_NUMBER);
  RETURN_VS1(type_of(x) == t_complex ? as_complex(x)->cmp_real : x);
}

LISP_VS_FUNCTION(init_num_co, "IMAGPART", Limagpart) {
  check_arg(1);
  object x = num_check(&vs_base[0], NK_NUMBER);
  switch (type_of(x)) {
    case t_complex: RETURN_VS1(as_complex(x)->cmp_imag);
    case t_shortfloat: RETURN_VS1(shortfloat_zero);
    case t_longfloat: RETURN_VS1(longfloat_zero);
    default: RETURN_VS1(small_fixnum(0));
  }
}

// ---------------------------------------------------------------------------
// Float decoding.  Subnormal values decode to their exact value: the
// mantissa without a hidden bit and the smallest exponent.

LISP_VS_FUNCTION(init_num_co, "DECODE-FLOAT", Ldecode_float) {
  check_arg(1);
  object x = num_check(&vs_base[0], NK_FLOAT);
  double d = number_to_double(x);
  if (d == 0.0) RETURN_VS3(float_of_format(x, 0.0), small_fixnum(0), float_of_format(x, 1.0));
  int e;
  double m = frexp(fabs(d), &e);
  object om = float_of_format(x, m);
  object sign = float_of_format(x, d < 0 ? -1.0 : 1.0);
  RETURN_VS3(om, make_fixnum(e), sign);
}

// May signal.
static void illegal_exponent(object k) { FEerror("~S is an illegal exponent.", 1, k); }

LISP_VS_FUNCTION(init_num_co, "SCALE-FLOAT", Lscale_float) {
  check_arg(2);
  object x = num_check(&vs_base[0], NK_FLOAT);
  object k = num_check(&vs_base[1], NK_INTEGER);
  if (type_of(k) != t_fixnum) illegal_exponent(k);
  double d = number_to_double(x);
  int e = 0;
  double m = d == 0.0 ? d : frexp(d, &e);   // a zero keeps its sign
  int64_t a = (int64_t)fix(k) + e;
  bool is_short = type_of(x) == t_shortfloat;
  if (is_short ? (a < -125 || a > 128) : (a < -1021 || a > 1024)) illegal_exponent(k);
  RETURN_VS1(float_of_format(x, ldexp(m, (int)a)));
}

LISP_VS_FUNCTION(init_num_co, "FLOAT-RADIX", Lfloat_radix) {
  check_arg(1);
  num_check(&vs_base[0], NK_FLOAT);
  RETURN_VS1(small_fixnum(2));
}

LISP_VS_FUNCTION(init_num_co, "FLOAT-SIGN", Lfloat_sign) {
  check_arg_range(1, 2);
  num_check_args(NK_FLOAT);
  object x = vs_base[0];
  object proto = vs_nargs == 2 ? vs_base[1] : x;
  double magnitude = vs_nargs == 2 ? fabs(number_to_double(vs_base[1])) : 1.0;
  RETURN_VS1(float_of_format(proto, number_to_double(x) < 0 ? -magnitude : magnitude));
}

LISP_VS_FUNCTION(init_num_co, "FLOAT-DIGITS", Lfloat_digits) {
  check_arg(1);
  object x = num_check(&vs_base[0], NK_FLOAT);
  RETURN_VS1(small_fixnum(type_of(x) == t_shortfloat ? 24 : 53));
}

LISP_VS_FUNCTION(init_num_co, "FLOAT-PRECISION", Lfloat_precision) {
  check_arg(1);
  object x = num_check(&vs_base[0], NK_FLOAT);
  if (number_zerop(x)) RETURN_VS1(small_fixnum(0));
  RETURN_VS1(small_fixnum(type_of(x) == t_shortfloat ? 24 : 53));
}

LISP_VS_FUNCTION(init_num_co, "INTEGER-DECODE-FLOAT", Linteger_decode_float) {
  check_arg(1);
  object x = num_check(&vs_base[0], NK_FLOAT);
  double d = number_to_double(x);
  if (d == 0.0) RETURN_VS3(small_fixnum(0), small_fixnum(0), small_fixnum(1));
  object sign = small_fixnum(d < 0 ? -1 : 1);
  if (type_of(x) == t_shortfloat) {
    uint32_t u = float_bits(sf(x));
    int32_t biased = (int32_t)((u >> 23) & 0xff);
    uint32_t m = u & 0x7fffff;
    if (biased) m |= 0x800000;
    RETURN_VS3(make_fixnum((int32_t)m), make_fixnum((biased ? biased : 1) - 150), sign);
  }
  uint64_t u = double_bits(d);
  int32_t biased = (int32_t)((u >> 52) & 0x7ff);
  uint64_t m = u & 0xfffffffffffffull;
  if (biased) m |= 1ull << 52;
  object om = bignum2((uint32_t)(m >> 32), (uint32_t)m);
  RETURN_VS3(om, make_fixnum((biased ? biased : 1) - 1075), sign);
}

// ---------------------------------------------------------------------------
// Initialisation

// Allocates.
static void float_constant(const char *name, object value) { make_constant(name, value); }

// Allocates.
static object short_bits(uint32_t u) {
  object x = alloc_object(t_shortfloat);
  as_shortfloat(x)->SFVAL = bits_float(u);
  return x;
}

// Allocates.
static object long_bits(uint64_t u) {
  object x = alloc_object(t_longfloat);
  as_longfloat(x)->LFVAL = bits_double(u);
  return x;
}

// Allocates; may signal.
extern "C" void init_num_co(void) {
  // The epsilons are those of the search "halve e while 1 + e differs
  // from 1, then grow it by 1.05 until it differs", made in the target
  // format without extended precision.
  float_constant("MOST-POSITIVE-SHORT-FLOAT", short_bits(0x7f7fffffu));
  float_constant("MOST-NEGATIVE-SHORT-FLOAT", short_bits(0xff7fffffu));
  float_constant("LEAST-POSITIVE-SHORT-FLOAT", short_bits(0x00000001u));
  float_constant("LEAST-NEGATIVE-SHORT-FLOAT", short_bits(0x80000001u));
  float_constant("SHORT-FLOAT-EPSILON", short_bits(0x33866666u));
  float_constant("SHORT-FLOAT-NEGATIVE-EPSILON", short_bits(0x33066666u));
  static const char *const formats[] = {"SINGLE", "DOUBLE", "LONG"};
  char name[64];
  for (const char *f : formats) {
    snprintf(name, sizeof name, "MOST-POSITIVE-%s-FLOAT", f);
    float_constant(name, long_bits(0x7fefffffffffffffull));
    snprintf(name, sizeof name, "MOST-NEGATIVE-%s-FLOAT", f);
    float_constant(name, long_bits(0xffefffffffffffffull));
    snprintf(name, sizeof name, "LEAST-POSITIVE-%s-FLOAT", f);
    float_constant(name, long_bits(0x0000000000000001ull));
    snprintf(name, sizeof name, "LEAST-NEGATIVE-%s-FLOAT", f);
    float_constant(name, long_bits(0x8000000000000001ull));
    snprintf(name, sizeof name, "%s-FLOAT-EPSILON", f);
    float_constant(name, long_bits(0x3ca0cccccccccccdull));
    snprintf(name, sizeof name, "%s-FLOAT-NEGATIVE-EPSILON", f);
    float_constant(name, long_bits(0x3c90cccccccccccdull));
  }
  plus_half = make_ratio(small_fixnum(1), small_fixnum(2));
  enter_mark_origin(&plus_half);
  minus_half = make_ratio(small_fixnum(-1), small_fixnum(2));
  enter_mark_origin(&minus_half);

  init_num_co_registrations();
}
