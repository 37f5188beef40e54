// num_sfun.cpp: exponential, logarithm, power, root and trigonometric
// functions.  Real arguments go through the mathematics library in double
// precision: rationals give long floats, short floats short floats, long
// floats long floats.  Complex arguments are reduced to real ones by the
// usual identities on the generic arithmetic.
#include <math.h>

#include "types/num.h"

// #C(0.0 1.0), #C(0.0 -1.0) and #C(0.0 2.0): long-float parts, so every
// complex result made through them has long-float parts.
WORLD object imag_unit, minus_imag_unit, imag_two;

static const double PI_VALUE = 3.141592653589793;

// Allocates; may signal.
// The result of a library function of a real argument, in the argument's
// format.
static object real_result(object x, double d) {
  return type_of(x) == t_shortfloat ? make_shortfloat(d) : make_longfloat(d);
}

// Allocates; may signal.
static object real_fn(double (*f)(double), object x) { return real_result(x, f(number_to_double(x))); }

// Allocates; may signal.
extern "C" object number_exp(object x) {
  if (type_of(x) != t_complex) {
    if (!realp(x)) num_wrong_type(NK_NUMBER, x);
    return real_fn(exp, x);
  }
  // e^(a + bi) = e^a (cos b + i sin b)
  object a = as_complex(x)->cmp_real, b = as_complex(x)->cmp_imag;
  object ea = number_exp(a);
  object c = real_fn(cos, b);
  object s = real_fn(sin, b);
  object cs = make_complex(c, s);
  object r = number_times(ea, cs);
  return r;
}

// Allocates; may signal.
// 1 in the type of x.
static object unit_of(object x) {
  switch (type_of(x)) {
    case t_fixnum: case t_bignum: case t_ratio: return small_fixnum(1);
    case t_shortfloat: return make_shortfloat(1.0);
    case t_longfloat: return make_longfloat(1.0);
    case t_complex: return make_complex(unit_of(as_complex(x)->cmp_real), small_fixnum(0));
    default: num_wrong_type(NK_NUMBER, x);
  }
}

// Allocates; may signal.
static object integer_power(object x, object y) {
  object result = small_fixnum(1);
  if (type_of(y) == t_fixnum) {
    uint32_t n = (uint32_t)fix(y);
    while (n > 0) {
      if (n & 1) {
        result = number_times(result, x);
        n -= 1;
      } else {
        x = number_times(x, x);
        n >>= 1;
      }
    }
  } else {
    while (number_plusp(y)) {
      if (number_evenp(y)) {
        x = number_times(x, x);
        y = shift_integer(y, -1);
      } else {
        result = number_times(result, x);
        y = one_minus(y);
      }
    }
  }
  return result;
}

// May signal.
// Whether the float x raised to the positive integer n lies far outside
// the float range.  Then x^-n is raised from the reciprocal: 1 / x^n would
// overflow in x^n on the way to a result that underflows to zero (or come
// to a zero divisor on the way to one that overflows).
static bool power_beyond_range(object x, object n) {
  if (!floatp(x)) return false;
  double bits = fabs(log2(fabs(number_to_double(x)))) * number_to_double(n);
  return bits > (type_of(x) == t_shortfloat ? 120.0 : 1000.0);
}

// May signal.
// A positive rational too large or too small for a double, as m * 2^e,
// or false when the double itself serves.
static bool beyond_double(object x, double *m, int32_t *e) {
  if (!rationalp(x)) return false;
  double d = number_to_double(x);
  if (__builtin_isnormal(d)) return false;
  *m = rational_scaled(x, e);
  return true;
}

// Allocates; may signal.
extern "C" object number_expt(object x, object y) {
  if (type_of(y) == t_fixnum && fix(y) == 0) return unit_of(x);
  if (!numberp(x)) num_wrong_type(NK_NUMBER, x);
  if (!numberp(y)) num_wrong_type(NK_NUMBER, y);
  if (number_zerop(x)) {
    object re = type_of(y) == t_complex ? as_complex(y)->cmp_real : y;
    if (!number_plusp(re)) FEerror("Cannot raise zero to the power ~S.", 1, y);
    return number_times(x, y);
  }
  if (!integerp(y)) {
    // A positive real to a real power in one rounding: e^(y log x) loses
    // the error of log x times y, hundreds of units in the last place for
    // a large result.  The format is the one that product would have.
    // A rational beyond the double range is m 2^e: m^y 2^(e y).
    if (realp(y) && type_of(x) != t_complex && number_plusp(x)) {
      double m, p = number_to_double(y), d;
      int32_t e;
      if (beyond_double(x, &m, &e)) {
        // The result's binary exponent, y log2 x, decides first: x is at
        // least 2^1023 or at most 2^-1023 here, so beyond +-1100 it is an
        // overflow or a zero, and within it m^y lies in [1/4, 4].
        double bits = p * (e + log2(m));
        if (bits > 1100) {
          d = HUGE_VAL;
        } else if (bits < -1100) {
          d = 0.0;
        } else {
          double ey = e * p, whole = floor(ey);
          d = ldexp(pow(m, p) * exp2(ey - whole), (int)whole);
        }
      } else {
        d = pow(number_to_double(x), p);
      }
      bool short_result = type_of(x) == t_shortfloat && type_of(y) != t_longfloat;
      return short_result ? make_shortfloat(d) : make_longfloat(d);
    }
    object l = number_nlog(x);
    return number_exp(number_times(y, l));
  }
  if (integer_sign(y) < 0) {
    object minus_y = number_negate(y);
    if (power_beyond_range(x, minus_y)) {
      x = number_divide(small_fixnum(1), x);
      return integer_power(x, minus_y);
    }
    return number_divide(small_fixnum(1), integer_power(x, minus_y));
  }
  return integer_power(x, y);
}

// Allocates; may signal.
extern "C" object number_nlog(object x) {
  if (!numberp(x)) num_wrong_type(NK_NUMBER, x);
  if (number_zerop(x)) FEerror("Zero is the logarithmic singularity.", 0);
  if (type_of(x) != t_complex && number_plusp(x)) {
    double m;
    int32_t e;
    if (beyond_double(x, &m, &e)) return make_longfloat(log(m) + e * M_LN2);
    return real_fn(log, x);
  }
  // log(a + bi) = log(a^2 + b^2) / 2 + i atan2(b, a)
  object a = type_of(x) == t_complex ? as_complex(x)->cmp_real : x;
  object b = type_of(x) == t_complex ? as_complex(x)->cmp_imag : small_fixnum(0);
  object aa = number_times(a, a);
  object bb = number_times(b, b);
  object n = number_plus(aa, bb);
  object l = number_nlog(n);
  object re = number_divide(l, small_fixnum(2));
  object im = number_atan2(b, a);
  object r = make_complex(re, im);
  return r;
}

// Allocates; may signal.
extern "C" object number_log(object b, object x) {
  if (number_zerop(x)) FEerror("Zero is the logarithmic singularity.", 0);
  if (number_zerop(b)) return number_times(b, x);
  object lx = number_nlog(x);
  object lb = number_nlog(b);
  object r = number_divide(lx, lb);
  return r;
}

// Allocates; may signal.
extern "C" object number_sqrt(object x) {
  if (!numberp(x)) num_wrong_type(NK_NUMBER, x);
  if (type_of(x) == t_complex) return number_expt(x, plus_half);
  if (number_minusp(x)) {
    // A pure imaginary: the exponential's real part would be rounding
    // noise.  The zero real part has the format of the root.
    object root = number_sqrt(number_negate(x));
    object zero = type_of(root) == t_shortfloat ? make_shortfloat(0.0) : make_longfloat(0.0);
    return make_complex(zero, root);
  }
  double m;
  int32_t e;
  if (!number_zerop(x) && beyond_double(x, &m, &e)) {
    if (e & 1) m *= 2.0;
    return make_longfloat(ldexp(sqrt(m), (e - (e & 1)) / 2));
  }
  double d = number_to_double(x);
  double r = __builtin_sqrt(d);
  if (isnan(r)) r = sqrt(d);
  return real_result(x, r);
}

// Allocates; may signal.
extern "C" object number_atan2(object y, object x) {
  double dy = number_to_double(y), dx = number_to_double(x);
  if (!__builtin_isfinite(dy) && !__builtin_isfinite(dx)) {
    // Two rationals beyond the double range: only their ratio counts.
    int32_t ey, ex;
    dy = rational_scaled(y, &ey);
    dx = rational_scaled(x, &ex);
    int32_t e = ey > ex ? ey : ex;
    dy = ldexp(dy, ey - e);
    dx = ldexp(dx, ex - e);
  }
  double r;
  if (dx > 0) {
    r = dy > 0 ? atan(dy / dx) : dy == 0 ? 0.0 : -atan(-dy / dx);
  } else if (dx == 0) {
    if (dy == 0) FEerror("Logarithmic singularity.", 0);
    r = dy > 0 ? PI_VALUE / 2 : -PI_VALUE / 2;
  } else {
    r = dy > 0 ? PI_VALUE - atan(-dy / dx) : dy == 0 ? PI_VALUE : atan(dy / dx) - PI_VALUE;
  }
  return type_of(x) == t_shortfloat ? make_shortfloat(r) : make_longfloat(r);
}

// Allocates; may signal.
extern "C" object number_atan(object z) {
  if (type_of(z) != t_complex) {
    if (!realp(z)) num_wrong_type(NK_NUMBER, z);
    return number_atan2(z, small_fixnum(1));
  }
  // atan z = -i log((1 + iz) / sqrt(1 + z^2))
  object iz = number_times(imag_unit, z);
  object n = one_plus(iz);
  object zz = number_times(z, z);
  object zz1 = one_plus(zz);
  object s = number_sqrt(zz1);
  object q = number_divide(n, s);
  object l = number_nlog(q);
  object r = number_times(minus_imag_unit, l);
  return r;
}

// Allocates; may signal.
// e^(iz) and e^(-iz).
static void exp_iz_pair(object z, object *plus, object *minus) {
  object iz = number_times(imag_unit, z);
  *plus = number_exp(iz);
  *minus = number_exp(number_negate(iz));
}

// Allocates; may signal.
extern "C" object number_sin(object x) {
  if (type_of(x) != t_complex) {
    if (!realp(x)) num_wrong_type(NK_NUMBER, x);
    return real_fn(sin, x);
  }
  // sin z = (e^(iz) - e^(-iz)) / 2i
  object p, q;
  exp_iz_pair(x, &p, &q);
  object d = number_minus(p, q);
  object r = number_divide(d, imag_two);
  return r;
}

// Allocates; may signal.
extern "C" object number_cos(object x) {
  if (type_of(x) != t_complex) {
    if (!realp(x)) num_wrong_type(NK_NUMBER, x);
    return real_fn(cos, x);
  }
  // cos z = (e^(iz) + e^(-iz)) / 2
  object p, q;
  exp_iz_pair(x, &p, &q);
  object d = number_plus(p, q);
  object r = number_divide(d, small_fixnum(2));
  return r;
}

// Allocates; may signal.
extern "C" object number_tan(object x) {
  object s = number_sin(x);
  object c = number_cos(x);
  if (number_zerop(c)) FEerror("Cannot compute the tangent of ~S.", 1, x);
  object r = number_divide(s, c);
  return r;
}

extern "C" int32_t fixnum_expt(int32_t a, int32_t n) {
  uint32_t result = 1, base = (uint32_t)a;
  while (n > 0) {
    if (n & 1) result *= base;
    base *= base;
    n >>= 1;
  }
  return (int32_t)result;
}

// ---------------------------------------------------------------------------
// Lisp functions

// Allocates; may signal.
static void one_number(object (*f)(object)) {
  check_arg(1);
  num_check(&vs_base[0], NK_NUMBER);
  RETURN_VS1(f(vs_base[0]));
}

LISP_VS_FUNCTION(init_num_sfun, "EXP", Lexp) { one_number(number_exp); }
LISP_VS_FUNCTION(init_num_sfun, "SQRT", Lsqrt) { one_number(number_sqrt); }
LISP_VS_FUNCTION(init_num_sfun, "SIN", Lsin) { one_number(number_sin); }
LISP_VS_FUNCTION(init_num_sfun, "COS", Lcos) { one_number(number_cos); }
LISP_VS_FUNCTION(init_num_sfun, "TAN", Ltan) { one_number(number_tan); }

LISP_VS_FUNCTION(init_num_sfun, "EXPT", Lexpt) {
  check_arg(2);
  num_check_args(NK_NUMBER);
  RETURN_VS1(number_expt(vs_base[0], vs_base[1]));
}

LISP_VS_FUNCTION(init_num_sfun, "LOG", Llog) {
  check_arg_range(1, 2);
  num_check_args(NK_NUMBER);
  if (vs_nargs == 1) RETURN_VS1(number_nlog(vs_base[0]));
  RETURN_VS1(number_log(vs_base[1], vs_base[0]));
}

LISP_VS_FUNCTION(init_num_sfun, "ATAN", Latan) {
  check_arg_range(1, 2);
  if (vs_nargs == 1) {
    num_check(&vs_base[0], NK_NUMBER);
    RETURN_VS1(number_atan(vs_base[0]));
  }
  num_check_args(NK_REAL);
  RETURN_VS1(number_atan2(vs_base[0], vs_base[1]));
}

// Allocates; may signal.
static object long_complex(double re, double im) {
  object r = make_longfloat(re);
  object i = make_longfloat(im);
  object c = make_complex(r, i);
  return c;
}

// Allocates; may signal.
extern "C" void init_num_sfun(void) {
  imag_unit = long_complex(0.0, 1.0);
  enter_mark_origin(&imag_unit);
  minus_imag_unit = long_complex(0.0, -1.0);
  enter_mark_origin(&minus_imag_unit);
  imag_two = long_complex(0.0, 2.0);
  enter_mark_origin(&imag_two);
  make_constant("PI", make_longfloat(PI_VALUE));
  init_num_sfun_registrations();
}
