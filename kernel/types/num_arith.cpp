// num_arith.cpp: the generic arithmetic of the number tower, comparison,
// the number predicates, integer division and gcd, and the Lisp functions
// built on them.
//
// Contagion: integer op integer stays exact (a fixnum whenever the result
// fits); rationals combine through numerators and denominators into a ratio
// in lowest terms; a short float with a rational or short float gives a
// short float; a long float with any real a long float; a complex operand
// makes the other a complex with imaginary part 0 and combines the parts.
// Float results are always fresh objects.
#include <limits.h>
#include <math.h>

#include "types/num.h"

// Rank of a number in the contagion order; -1 for a non-number.
enum rank { R_INTEGER, R_RATIO, R_SHORT, R_LONG, R_COMPLEX };

static inline int rank_of(object x) {
  switch (type_of(x)) {
    case t_fixnum: case t_bignum: return R_INTEGER;
    case t_ratio: return R_RATIO;
    case t_shortfloat: return R_SHORT;
    case t_longfloat: return R_LONG;
    case t_complex: return R_COMPLEX;
    default: return -1;
  }
}

// May signal.
// The rank that two operands combine in; a non-number is the wrong-type
// error of the operation.
static inline int combined_rank(object x, object y) {
  int rx = rank_of(x), ry = rank_of(y);
  if (rx < 0) num_wrong_type(NK_NUMBER, x);
  if (ry < 0) num_wrong_type(NK_NUMBER, y);
  return rx > ry ? rx : ry;
}

static inline object num_of(object x) { return type_of(x) == t_ratio ? as_ratio(x)->rat_num : x; }
static inline object den_of(object x) { return type_of(x) == t_ratio ? as_ratio(x)->rat_den : small_fixnum(1); }
static inline object real_of(object x) { return type_of(x) == t_complex ? as_complex(x)->cmp_real : x; }
static inline object imag_of(object x) { return type_of(x) == t_complex ? as_complex(x)->cmp_imag : small_fixnum(0); }

// Allocates; an overflowing result signals.
static object fresh_short(double d) {
  float f = finite_float(d);
  object x = alloc_object(t_shortfloat);
  as_shortfloat(x)->SFVAL = f;
  return x;
}

// Allocates; an overflowing result signals.
static object fresh_long(double d) {
  finite_double(d);
  object x = alloc_object(t_longfloat);
  as_longfloat(x)->LFVAL = d;
  return x;
}

// Allocates; may signal.
static inline object fresh_float(int rank, double d) { return rank == R_SHORT ? fresh_short(d) : fresh_long(d); }

// Signals.
extern "C" void zero_divisor(void) { FEerror("Zero divisor.", 0); }

// ---------------------------------------------------------------------------
// Integers

// Allocates; may signal.
static object integer_plus(object x, object y) {
  if (type_of(x) == t_fixnum && type_of(y) == t_fixnum) {
    int32_t r;
    if (!__builtin_add_overflow(fix(x), fix(y), &r)) return make_fixnum(r);
    return make_integer_int64((int64_t)fix(x) + fix(y));
  }
  __int128 a, b;
  if (small_int_value(x, &a) && small_int_value(y, &b)) return make_integer_int128(a + b);
  return integer_sum(x, y, 1);
}

// Allocates; may signal.
static object integer_minus(object x, object y) {
  if (type_of(x) == t_fixnum && type_of(y) == t_fixnum) {
    int32_t r;
    if (!__builtin_sub_overflow(fix(x), fix(y), &r)) return make_fixnum(r);
    return make_integer_int64((int64_t)fix(x) - fix(y));
  }
  __int128 a, b;
  if (small_int_value(x, &a) && small_int_value(y, &b)) return make_integer_int128(a - b);
  return integer_sum(x, y, -1);
}

// Allocates; may signal.
static object integer_times(object x, object y) {
  if (type_of(x) == t_fixnum && type_of(y) == t_fixnum) {
    int32_t r;
    if (!__builtin_mul_overflow(fix(x), fix(y), &r)) return make_fixnum(r);
    return make_integer_int64((int64_t)fix(x) * fix(y));
  }
  // Magnitudes below 2^64 have a product below 2^128.
  __int128 a, b;
  if (small_int_value(x, &a) && small_int_value(y, &b))
    return make_integer_u128(magnitude_u128(a) * magnitude_u128(b), (a < 0) != (b < 0) ? -1 : 1);
  return integer_product(x, y);
}

// Allocates.
extern "C" object fixnum_times(int32_t i, int32_t j) { return make_integer_int64((int64_t)i * j); }

// Allocates; may signal.
extern "C" void integer_quotient_remainder_1(object x, object y, object *q, object *r) {
  if (type_of(x) == t_fixnum && type_of(y) == t_fixnum) {
    int32_t a = fix(x), b = fix(y);
    if (b == 0) bignum_err(INT_ERR_DIVSS_ZERO);
    if (b == -1) {  // the one quotient that overflows: -2^31 / -1
      *q = make_integer_int64(-(int64_t)a);
      *r = small_fixnum(0);
      return;
    }
    *q = make_fixnum(a / b);
    *r = make_fixnum(a % b);
    return;
  }
  __int128 a, b;
  if (small_int_value(x, &a) && small_int_value(y, &b) && b != 0) {
    uint64_t ma = (uint64_t)magnitude_u128(a), mb = (uint64_t)magnitude_u128(b);
    object oq = make_integer_u128(ma / mb, (a < 0) != (b < 0) ? -1 : 1);
    object orem = make_integer_u128(ma % mb, a < 0 ? -1 : 1);
    *q = oq;
    *r = orem;
    return;
  }
  uint32_t bx[3], by[3];
  uintptr_t av = avma;
  GEN rem;
  GEN quo = dvmdii(int_gen(x, bx), int_gen(y, by), &rem);
  object oq = make_integer(quo);
  object orem = make_integer(rem);
  avma = av;
  *q = oq;
  *r = orem;
}

// Allocates; may signal.
extern "C" object integer_divide1(object x, object y) {
  if (type_of(x) == t_fixnum && type_of(y) == t_fixnum) {
    if (fix(y) == 0) bignum_err(INT_ERR_DIVSS_ZERO);
    return make_integer_int64((int64_t)fix(x) / fix(y));
  }
  __int128 a, b;
  if (small_int_value(x, &a) && small_int_value(y, &b) && b != 0)
    return make_integer_u128((uint64_t)magnitude_u128(a) / (uint64_t)magnitude_u128(b), (a < 0) != (b < 0) ? -1 : 1);
  uint32_t bx[3], by[3];
  uintptr_t av = avma;
  object q = make_integer(dvmdii(int_gen(x, bx), int_gen(y, by), nullptr));
  avma = av;
  return q;
}

// Allocates; may signal.
static object integer_abs(object x) { return integer_sign(x) < 0 ? number_negate(x) : x; }

static inline bool is_unit(object x) { return type_of(x) == t_fixnum && (fix(x) == 1 || fix(x) == -1); }

static inline uint32_t abs_u32(int32_t v) { return v < 0 ? 0u - (uint32_t)v : (uint32_t)v; }

// Allocates; may signal.
// Operands within 2^64 in registers, others by the kernel's gcdii.
extern "C" object get_gcd(object x, object y) {
  if (type_of(x) == t_fixnum && type_of(y) == t_fixnum)
    return make_integer_int64(gcd_u64(abs_u32(fix(x)), abs_u32(fix(y))));
  __int128 a0, b0;
  if (small_int_value(x, &a0) && small_int_value(y, &b0))
    return make_integer_u128(gcd_u64((uint64_t)magnitude_u128(a0), (uint64_t)magnitude_u128(b0)), 1);
  if (integer_sign(x) == 0) return integer_abs(y);
  if (integer_sign(y) == 0) return integer_abs(x);
  if (is_unit(x) || is_unit(y)) return small_fixnum(1);
  uint32_t bx[3], by[3];
  uintptr_t av = avma;
  object result = make_integer(gcdii(int_gen(x, bx), int_gen(y, by)));
  avma = av;
  return result;
}

// Allocates.
extern "C" object bignum2(uint32_t hi, uint32_t lo) { return make_integer_uint64((uint64_t)hi << 32 | lo, 1); }

// ---------------------------------------------------------------------------
// Rationals

static inline bool all_fixnums(object a, object b, object c, object d) {
  return type_of(a) == t_fixnum && type_of(b) == t_fixnum && type_of(c) == t_fixnum && type_of(d) == t_fixnum;
}
static inline uint64_t magnitude_64(int64_t v) { return v < 0 ? 0 - (uint64_t)v : (uint64_t)v; }
static inline bool is_one(object x) { return type_of(x) == t_fixnum && fix(x) == 1; }

// Allocates; may signal.
// x * y, without a copy when a factor is 1.
static object times_or_same(object x, object y) { return is_one(x) ? y : is_one(y) ? x : integer_times(x, y); }

// Allocates; may signal.
// x / g for a g that divides x.
static object exact_quotient(object x, object g) { return is_one(g) ? x : integer_divide1(x, g); }

// Allocates; may signal.
// x + y or x - y (op integer_plus or integer_minus) of rationals, at least
// one a ratio, each in lowest terms.  With g = gcd(b, d) of the
// denominators, t = a (d/g) op c (b/g) shares with (b/g)(d/g) no factor, so
// only gcd(t, g) remains to be divided out: no gcd is taken of a product.
static object ratio_combine(object x, object y, object (*op)(object, object)) {
  object a = num_of(x), b = den_of(x), c = num_of(y), d = den_of(y);
  // Fixnum parts: products below 2^62 and their sum, in registers.
  if (all_fixnums(a, b, c, d)) {
    int64_t ad = (int64_t)fix(a) * fix(d), bc = (int64_t)fix(b) * fix(c);
    int64_t n = op == integer_plus ? ad + bc : ad - bc;
    return ratio_from_words(magnitude_64(n), (uint64_t)fix(b) * (uint64_t)fix(d), n < 0 ? -1 : 1);
  }
  object r;
  if (is_one(b) || is_one(d)) {
    // An integer and a ratio: (a d op c) / d or (a op b c) / b is in lowest terms.
    object t = is_one(b) ? times_or_same(a, d) : a;
    object u = is_one(b) ? c : times_or_same(b, c);
    object n = op(t, u);
    r = make_reduced_ratio(n, is_one(b) ? d : b);
  } else {
    object g = get_gcd(b, d);
    object b1 = exact_quotient(b, g);
    object d1 = exact_quotient(d, g);
    object ad = times_or_same(a, d1);
    object cb = times_or_same(c, b1);
    object t = op(ad, cb);
    if (integer_sign(t) == 0) {
      r = small_fixnum(0);
    } else {
      object g2 = is_one(g) ? g : get_gcd(t, g);
      object n = exact_quotient(t, g2);
      object d2 = exact_quotient(d, g2);
      object den = times_or_same(b1, d2);
      r = make_reduced_ratio(n, den);
    }
  }
  return r;
}

// Allocates; may signal.
// (n1 * n2) / (d1 * d2) in lowest terms, for n1/d1 and n2/d2 each in lowest
// terms and d1 > 0, d2 nonzero: the cross gcds gcd(n1, d2) and gcd(n2, d1)
// are divided out before the products are formed.
static object ratio_of_products(object n1, object n2, object d1, object d2) {
  if (all_fixnums(n1, n2, d1, d2)) {
    int64_t n = (int64_t)fix(n1) * fix(n2), d = (int64_t)fix(d1) * fix(d2);
    if (d != 0) return ratio_from_words(magnitude_64(n), magnitude_64(d), (n < 0) != (d < 0) ? -1 : 1);
  }
  if (integer_sign(n1) == 0 || integer_sign(n2) == 0) return small_fixnum(0);
  object g1 = is_one(d2) ? d2 : get_gcd(n1, d2);
  object g2 = is_one(d1) ? d1 : get_gcd(n2, d1);
  object a = exact_quotient(n1, g1);
  object c = exact_quotient(n2, g2);
  object b = exact_quotient(d1, g2);
  object d = exact_quotient(d2, g1);
  object n = times_or_same(a, c);
  object den = times_or_same(b, d);
  if (integer_sign(den) < 0) {
    n = number_negate(n);
    den = number_negate(den);
  }
  object r = make_reduced_ratio(n, den);
  return r;
}

// Allocates; may signal.
static object ratio_times(object x, object y) { return ratio_of_products(num_of(x), num_of(y), den_of(x), den_of(y)); }
// Allocates; may signal.
static object ratio_divide(object x, object y) { return ratio_of_products(num_of(x), den_of(y), den_of(x), num_of(y)); }

// ---------------------------------------------------------------------------
// The four operations

// A double float or a complex of double floats, as its two parts (the
// imaginary part of a real is 0.0, what contagion makes of the integer 0).
// Such operands combine directly in doubles: each part's operations run in
// the same order and on the same values as the generic path, so the result
// is the same, and an overflow anywhere leaves an infinity or a NaN in the
// final part, which gives the same error.
static inline bool double_parts(object x, double *re, double *im) {
  if (type_of(x) == t_longfloat) {
    *re = lf(x);
    *im = 0.0;
    return true;
  }
  if (type_of(x) != t_complex || type_of(as_complex(x)->cmp_real) != t_longfloat || type_of(as_complex(x)->cmp_imag) != t_longfloat)
    return false;
  *re = lf(as_complex(x)->cmp_real);
  *im = lf(as_complex(x)->cmp_imag);
  return true;
}

// Allocates; an overflowing part signals.
static object fresh_complex_double(double re, double im) {
  finite_double(re);
  finite_double(im);
  object r = fresh_long(re);
  object i = fresh_long(im);
  object c = alloc_object(t_complex);
  as_complex(c)->cmp_real = r;
  as_complex(c)->cmp_imag = i;
  return c;
}

// Allocates; may signal.
static object complex_add(object x, object y, object (*op)(object, object)) {
  double a, b, c, d;
  if (double_parts(x, &a, &b) && double_parts(y, &c, &d))
    return op == number_plus ? fresh_complex_double(a + c, b + d) : fresh_complex_double(a - c, b - d);
  object re = op(real_of(x), real_of(y));
  object im = op(imag_of(x), imag_of(y));
  object r = make_complex(re, im);
  return r;
}

// Allocates; may signal.
extern "C" object number_plus(object x, object y) {
  if (type_of(x) == t_longfloat && type_of(y) == t_longfloat) return fresh_long(lf(x) + lf(y));
  switch (combined_rank(x, y)) {
    case R_INTEGER: return integer_plus(x, y);
    case R_RATIO: return ratio_combine(x, y, integer_plus);
    case R_SHORT: return fresh_short(number_to_double(x) + number_to_double(y));
    case R_LONG: return fresh_long(number_to_double(x) + number_to_double(y));
    default: return complex_add(x, y, number_plus);
  }
}

// Allocates; may signal.
extern "C" object number_minus(object x, object y) {
  if (type_of(x) == t_longfloat && type_of(y) == t_longfloat) return fresh_long(lf(x) - lf(y));
  switch (combined_rank(x, y)) {
    case R_INTEGER: return integer_minus(x, y);
    case R_RATIO: return ratio_combine(x, y, integer_minus);
    case R_SHORT: return fresh_short(number_to_double(x) - number_to_double(y));
    case R_LONG: return fresh_long(number_to_double(x) - number_to_double(y));
    default: return complex_add(x, y, number_minus);
  }
}

// Allocates; may signal.
extern "C" object number_times(object x, object y) {
  if (type_of(x) == t_longfloat && type_of(y) == t_longfloat) return fresh_long(lf(x) * lf(y));
  switch (combined_rank(x, y)) {
    case R_INTEGER: return integer_times(x, y);
    case R_RATIO: return ratio_times(x, y);
    case R_SHORT: return fresh_short(number_to_double(x) * number_to_double(y));
    case R_LONG: return fresh_long(number_to_double(x) * number_to_double(y));
    default: break;
  }
  // (a + bi)(c + di) = (ac - bd) + (bc + ad)i
  double da, db, dc, dd;
  if (double_parts(x, &da, &db) && double_parts(y, &dc, &dd))
    return fresh_complex_double(da * dc - db * dd, db * dc + da * dd);
  object a = real_of(x), b = imag_of(x), c = real_of(y), d = imag_of(y);
  object ac = number_times(a, c);
  object bd = number_times(b, d);
  object re = number_minus(ac, bd);
  object bc = number_times(b, c);
  object ad = number_times(a, d);
  object im = number_plus(bc, ad);
  object r = make_complex(re, im);
  return r;
}

// Allocates; may signal.
// The two-argument calls from compiled code of + - and * of arguments not
// known to be fixnums: two numbers go straight to the operation, anything
// else through the value-stack entry, so that the checks and the errors,
// continuable ones among them, are the function's own.
extern "C" object number_plus2(object x, object y) {
  return numberp(x) && numberp(y) ? number_plus(x, y) : vs_call2(Lplus, x, y);
}
extern "C" object number_minus2(object x, object y) {
  return numberp(x) && numberp(y) ? number_minus(x, y) : vs_call2(Lminus, x, y);
}
extern "C" object number_times2(object x, object y) {
  return numberp(x) && numberp(y) ? number_times(x, y) : vs_call2(Ltimes, x, y);
}

// Allocates; may signal.
extern "C" object number_divide(object x, object y) {
  int rank = combined_rank(x, y);
  if (rank != R_COMPLEX && number_zerop(y)) zero_divisor();
  switch (rank) {
    case R_INTEGER:
    case R_RATIO: return ratio_divide(x, y);
    case R_SHORT:
    case R_LONG: return fresh_float(rank, number_to_double(x) / number_to_double(y));
    default: break;
  }
  // (a + bi) / (c + di) = ((ac + bd) + (bc - ad)i) / (c^2 + d^2)
  object a = real_of(x), b = imag_of(x), c = real_of(y), d = imag_of(y);
  object cc = number_times(c, c);
  object dd = number_times(d, d);
  object n = number_plus(cc, dd);
  if (number_zerop(n)) zero_divisor();
  object ac = number_times(a, c);
  object bd = number_times(b, d);
  object re = number_plus(ac, bd);
  re = number_divide(re, n);
  object bc = number_times(b, c);
  object ad = number_times(a, d);
  object im = number_minus(bc, ad);
  im = number_divide(im, n);
  object r = make_complex(re, im);
  return r;
}

// Allocates; may signal.
extern "C" object number_negate(object x) {
  switch (type_of(x)) {
    case t_fixnum: return make_integer_int64(-(int64_t)fix(x));
    case t_bignum: return big_minus(x);
    case t_ratio: {
      object n = number_negate(as_ratio(x)->rat_num);
      object r = alloc_object(t_ratio);
      as_ratio(r)->rat_num = n;
      as_ratio(r)->rat_den = as_ratio(x)->rat_den;
      return r;
    }
    case t_shortfloat: return fresh_short(-sf(x));
    case t_longfloat: return fresh_long(-lf(x));
    case t_complex: {
      object re = number_negate(as_complex(x)->cmp_real);
      object im = number_negate(as_complex(x)->cmp_imag);
      object r = make_complex(re, im);
      return r;
    }
    default: num_wrong_type(NK_NUMBER, x);
  }
}

// Allocates; may signal.
static object add_one(object x, int32_t one) {
  switch (type_of(x)) {
    case t_fixnum: return make_integer_int64((int64_t)fix(x) + one);
    case t_bignum: {
      __int128 v;
      if (small_int_value(x, &v)) return make_integer_int128(v + one);
      uintptr_t av = avma;
      object r = make_integer(addsi(one, as_bignum(x)->big_self));
      avma = av;
      return r;
    }
    case t_ratio: {
      object d = as_ratio(x)->rat_den;
      // (n + d) / d and (n - d) / d are in lowest terms, as n / d is.
      object n = one > 0 ? integer_plus(as_ratio(x)->rat_num, d) : integer_minus(as_ratio(x)->rat_num, d);
      return make_reduced_ratio(n, d);
    }
    case t_shortfloat: return fresh_short((double)sf(x) + one);
    case t_longfloat: return fresh_long(lf(x) + one);
    case t_complex: {
      object re = add_one(as_complex(x)->cmp_real, one);
      object r = make_complex(re, as_complex(x)->cmp_imag);
      return r;
    }
    default: num_wrong_type(NK_NUMBER, x);
  }
}

// Allocates; may signal.
extern "C" object one_plus(object x) { return add_one(x, 1); }
// Allocates; may signal.
extern "C" object one_minus(object x) { return add_one(x, -1); }

// ---------------------------------------------------------------------------
// Comparison and predicates

static inline int sign3(int c) { return (c > 0) - (c < 0); }
static inline int double_order(double a, double b) { return a == b ? 0 : a < b ? -1 : 1; }

static int integer_compare(object x, object y) {
  if (type_of(x) == t_fixnum && type_of(y) == t_fixnum) return (fix(x) > fix(y)) - (fix(x) < fix(y));
  __int128 a, b;
  if (small_int_value(x, &a) && small_int_value(y, &b)) return (a > b) - (a < b);
  uint32_t bx[3], by[3];
  return sign3(cmpii(int_gen(x, bx), int_gen(y, by)));
}

// Allocates; may signal.
extern "C" int number_compare(object x, object y) {
  if (type_of(x) == t_longfloat && type_of(y) == t_longfloat) return double_order(lf(x), lf(y));
  int rank = combined_rank(x, y);
  if (rank == R_INTEGER) return integer_compare(x, y);
  if (rank == R_RATIO) {
    // Denominators are positive, so cross products keep the order.
    object a = num_of(x), b = den_of(x), c = num_of(y), d = den_of(y);
    int sa = integer_sign(a), sc = integer_sign(c);
    if (sa != sc) return (sa > sc) - (sa < sc);
    if (all_fixnums(a, b, c, d)) {
      int64_t ad = (int64_t)fix(a) * fix(d), cb = (int64_t)fix(c) * fix(b);
      return (ad > cb) - (ad < cb);
    }
    object l = times_or_same(a, d);
    object r = times_or_same(c, b);
    int order = integer_compare(l, r);
    return order;
  }
  if (rank == R_COMPLEX) {
    if (number_compare(real_of(x), real_of(y)) != 0) return 1;
    return number_compare(imag_of(x), imag_of(y)) != 0;
  }
  return double_order(number_to_double(x), number_to_double(y));
}

// May signal.
extern "C" int number_zerop(object x) {
  switch (type_of(x)) {
    case t_fixnum: return fix(x) == 0;
    case t_bignum: case t_ratio: return 0;
    case t_shortfloat: return sf(x) == 0.0f;
    case t_longfloat: return lf(x) == 0.0;
    case t_complex: return number_zerop(as_complex(x)->cmp_real) && number_zerop(as_complex(x)->cmp_imag);
    default: num_wrong_type(NK_NUMBER, x);
  }
}

// May signal.
static int real_sign(object x) {
  switch (type_of(x)) {
    case t_fixnum: return (fix(x) > 0) - (fix(x) < 0);
    case t_bignum: return signe(as_bignum(x)->big_self);
    case t_ratio: return integer_sign(as_ratio(x)->rat_num);
    case t_shortfloat: return (sf(x) > 0.0f) - (sf(x) < 0.0f);
    case t_longfloat: return (lf(x) > 0.0) - (lf(x) < 0.0);
    default: num_wrong_type(NK_REAL, x);
  }
}

// May signal.
extern "C" int number_plusp(object x) { return real_sign(x) > 0; }
// May signal.
extern "C" int number_minusp(object x) { return real_sign(x) < 0; }

// May signal.
extern "C" int number_oddp(object x) {
  if (type_of(x) == t_fixnum) return fix(x) & 1;
  if (type_of(x) == t_bignum) {
    GEN u = as_bignum(x)->big_self;
    return u[lgef(u) - 1] & 1;
  }
  num_wrong_type(NK_INTEGER, x);
}

// May signal.
extern "C" int number_evenp(object x) { return !number_oddp(x); }

// ---------------------------------------------------------------------------
// Lisp functions

// Allocates; may signal.
static void predicate(num_kind kind, int (*test)(object)) {
  check_arg(1);
  num_check(&vs_base[0], kind);
  RETURN_VS1(test(vs_base[0]) ? Ct : Cnil);
}

LISP_VS_FUNCTION(init_num_pred, "ZEROP", Lzerop) { predicate(NK_NUMBER, number_zerop); }
LISP_VS_FUNCTION(init_num_pred, "PLUSP", Lplusp) { predicate(NK_REAL, number_plusp); }
LISP_VS_FUNCTION(init_num_pred, "MINUSP", Lminusp) { predicate(NK_REAL, number_minusp); }
LISP_VS_FUNCTION(init_num_pred, "ODDP", Loddp) { predicate(NK_INTEGER, number_oddp); }
LISP_VS_FUNCTION(init_num_pred, "EVENP", Levenp) { predicate(NK_INTEGER, number_evenp); }


// Allocates; may signal.
extern "C" void init_num_pred(void) {
  init_num_pred_registers();
  init_num_pred_registrations();
}

// Allocates; may signal.
// Adjacent pairs satisfy `test` on their comparison.
static void compare_chain(num_kind kind, bool (*test)(int)) {
  if (vs_nargs == 2 && fits_common_kind(vs_base[0], kind) && fits_common_kind(vs_base[1], kind))
    RETURN_VS1(test(number_compare(vs_base[0], vs_base[1])) ? Ct : Cnil);
  check_arg_range(1, INT_MAX);
  num_check_args(kind);
  for (object *p = vs_base; p + 1 < vs_top; p++)
    if (!test(number_compare(p[0], p[1]))) RETURN_VS1(Cnil);
  RETURN_VS1(Ct);
}

LISP_VS_FUNCTION(init_num_comp, "=", Lall_the_same) { compare_chain(NK_NUMBER, [](int c) { return c == 0; }); }
LISP_VS_FUNCTION(init_num_comp, "<", Lmonotonically_increasing) { compare_chain(NK_REAL, [](int c) { return c < 0; }); }
LISP_VS_FUNCTION(init_num_comp, ">", Lmonotonically_decreasing) { compare_chain(NK_REAL, [](int c) { return c > 0; }); }
LISP_VS_FUNCTION(init_num_comp, "<=", Lmonotonically_nondecreasing) { compare_chain(NK_REAL, [](int c) { return c <= 0; }); }
LISP_VS_FUNCTION(init_num_comp, ">=", Lmonotonically_nonincreasing) { compare_chain(NK_REAL, [](int c) { return c >= 0; }); }

LISP_VS_FUNCTION(init_num_comp, "/=", Lall_different) {
  check_arg_range(1, INT_MAX);
  if (vs_nargs == 1) RETURN_VS1(Ct);
  num_check_args(NK_NUMBER);
  for (object *p = vs_base; p < vs_top; p++)
    for (object *q = p + 1; q < vs_top; q++)
      if (number_compare(*p, *q) == 0) RETURN_VS1(Cnil);
  RETURN_VS1(Ct);
}

// Allocates; may signal.
// The two-argument calls from compiled code of the comparisons of
// arguments not known to be fixnums: two numbers of the function's kind
// compared directly, anything else through the value-stack entry, whose
// checks and errors are the function's own.
static inline object compare2(object x, object y, num_kind kind, bool (*test)(int), void (*entry)(void)) {
  if (fits_common_kind(x, kind) && fits_common_kind(y, kind)) return test(number_compare(x, y)) ? Ct : Cnil;
  return vs_call2(entry, x, y);
}
extern "C" object number_lt2(object x, object y) {
  return compare2(x, y, NK_REAL, [](int c) { return c < 0; }, Lmonotonically_increasing);
}
extern "C" object number_gt2(object x, object y) {
  return compare2(x, y, NK_REAL, [](int c) { return c > 0; }, Lmonotonically_decreasing);
}
extern "C" object number_le2(object x, object y) {
  return compare2(x, y, NK_REAL, [](int c) { return c <= 0; }, Lmonotonically_nondecreasing);
}
extern "C" object number_ge2(object x, object y) {
  return compare2(x, y, NK_REAL, [](int c) { return c >= 0; }, Lmonotonically_nonincreasing);
}
extern "C" object number_eq2(object x, object y) {
  return compare2(x, y, NK_NUMBER, [](int c) { return c == 0; }, Lall_the_same);
}
extern "C" object number_ne2(object x, object y) {
  return compare2(x, y, NK_NUMBER, [](int c) { return c != 0; }, Lall_different);
}

// Allocates; may signal.
// The first argument that no later one beats (direction 1 for MAX).
static void extremum(int direction) {
  check_arg_range(1, INT_MAX);
  num_check_args(NK_REAL);
  object best = vs_base[0];
  for (object *p = vs_base + 1; p < vs_top; p++)
    if (number_compare(*p, best) == direction) best = *p;
  RETURN_VS1(best);
}

LISP_VS_FUNCTION(init_num_comp, "MAX", Lmax) { extremum(1); }
LISP_VS_FUNCTION(init_num_comp, "MIN", Lmin) { extremum(-1); }

// Allocates; may signal.
extern "C" void init_num_comp(void) {
  init_num_comp_registrations();
}

// Allocates; may signal.
// Folds op over the arguments from the left, starting with `identity` when
// there are none.
static void fold_args(object (*op)(object, object), object identity) {
  if (vs_nargs == 2 && numberp(vs_base[0]) && numberp(vs_base[1])) RETURN_VS1(op(vs_base[0], vs_base[1]));
  num_check_args(NK_NUMBER);
  if (vs_nargs == 0) RETURN_VS1(identity);
  object r = vs_base[0];
  for (object *p = vs_base + 1; p < vs_top; p++) r = op(r, *p);
  RETURN_VS1(r);
}

LISP_VS_FUNCTION(init_num_arith, "+", Lplus) { fold_args(number_plus, small_fixnum(0)); }
LISP_VS_FUNCTION(init_num_arith, "*", Ltimes) { fold_args(number_times, small_fixnum(1)); }

LISP_VS_FUNCTION(init_num_arith, "-", Lminus) {
  if (vs_nargs == 2 && numberp(vs_base[0]) && numberp(vs_base[1])) RETURN_VS1(number_minus(vs_base[0], vs_base[1]));
  check_arg_range(1, INT_MAX);
  if (vs_nargs == 1) {
    num_check(&vs_base[0], NK_NUMBER);
    RETURN_VS1(number_negate(vs_base[0]));
  }
  fold_args(number_minus, OBJNULL);
}

LISP_VS_FUNCTION(init_num_arith, "/", Ldivide) {
  check_arg_range(1, INT_MAX);
  if (vs_nargs == 1) {
    num_check(&vs_base[0], NK_NUMBER);
    RETURN_VS1(number_divide(small_fixnum(1), vs_base[0]));
  }
  fold_args(number_divide, OBJNULL);
}

LISP_VS_FUNCTION(init_num_arith, "1+", Lone_plus) {
  check_arg(1);
  num_check(&vs_base[0], NK_NUMBER);
  RETURN_VS1(one_plus(vs_base[0]));
}

LISP_VS_FUNCTION(init_num_arith, "1-", Lone_minus) {
  check_arg(1);
  num_check(&vs_base[0], NK_NUMBER);
  RETURN_VS1(one_minus(vs_base[0]));
}

LISP_VS_FUNCTION(init_num_arith, "CONJUGATE", Lconjugate) {
  check_arg(1);
  object x = num_check(&vs_base[0], NK_NUMBER);
  if (type_of(x) != t_complex) RETURN_VS1(x);
  object im = number_negate(as_complex(x)->cmp_imag);
  RETURN_VS1(make_complex(as_complex(x)->cmp_real, im));
}

LISP_VS_FUNCTION(init_num_arith, "GCD", Lgcd) {
  num_check_args(NK_INTEGER);
  if (vs_nargs == 0) RETURN_VS1(small_fixnum(0));
  object r = integer_abs(vs_base[0]);
  for (object *p = vs_base + 1; p < vs_top; p++) r = get_gcd(r, *p);
  RETURN_VS1(r);
}

LISP_VS_FUNCTION(init_num_arith, "LCM", Llcm) {
  check_arg_range(1, INT_MAX);
  num_check_args(NK_INTEGER);
  object r = vs_base[0];
  for (object *p = vs_base + 1; p < vs_top; p++) {
    if (number_zerop(r) || number_zerop(*p)) {
      // The multiple of nothing but zero: no gcd to divide by.
      r = small_fixnum(0);
      continue;
    }
    // r * x / gcd(r, x), dividing r before the product is formed.
    object g = get_gcd(r, *p);
    object q = exact_quotient(r, g);
    r = integer_times(q, *p);
  }
  RETURN_VS1(integer_abs(r));
}

// Allocates; may signal.
extern "C" void init_num_arith(void) {
  init_num_arith_registrations();
}
