// num_rand.cpp (initialiser init_cmac): random states and RANDOM, and the
// modular arithmetic of SYSTEM::MODULUS (symmetric residues, or plain
// arithmetic when it is NIL).
#include <math.h>
#include <time.h>

#include "types/num.h"

// The symbol *RANDOM-STATE*.
WORLD object Vrandom_state;
// The value cell of SYSTEM::MODULUS, so that the C entries read the current
// binding directly.
WORLD object *tarviModulus;

enum : uint32_t { RANDOM_MULTIPLIER = 134348805u };  // 0x08020005

// ---------------------------------------------------------------------------
// Random numbers

static object alloc_random_state(uint32_t value) {
  object r = alloc_object(t_random);
  as_random(r)->rnd_value = value;
  return r;
}

static uint32_t clock_seed(void) { return (uint32_t)time(nullptr); }

// May signal.
extern "C" object make_random_state(object x) {
  if (x == Cnil) x = as_symbol(Vrandom_state)->s_dbind;
  if (x == Ct) return alloc_random_state(clock_seed());
  if (type_of(x) != t_random) num_wrong_type(NK_RANDOM_STATE, x);
  return alloc_random_state(as_random(x)->rnd_value);
}

extern "C" void advance_random_state(object state) { as_random(state)->rnd_value *= RANDOM_MULTIPLIER; }

// Allocates; may signal.
// floor(limit * s / 2^31) for an integer limit, exactly.
static object exact_scaled_integer(object limit, uint32_t s) {
  object p = number_times(limit, make_integer_int64(s));
  object r = shift_integer(p, -31);
  return r;
}

// A double float limit scaled by the state's value s, below the limit.
static inline double scaled_double(double limit, uint32_t s) {
  long double f = (long double)s / 2147483648.0L;
  return (double)((long double)limit * f);
}

// Allocates; may signal.
extern "C" object rando(object limit, object state) {
  if (number_compare(limit, small_fixnum(0)) != 1) FEwrong_type_argument(num_type_spec(NK_PLUSP), limit);
  uint32_t s = as_random(state)->rnd_value >> 1;
  long double f = (long double)s / 2147483648.0L;
  switch (type_of(limit)) {
    case t_fixnum:
      return make_fixnum((int32_t)(((uint64_t)(uint32_t)fix(limit) * s) >> 31));
    case t_bignum: {
      long double v = (long double)big_to_double(limit) * f;
      // A limit beyond the double range would give infinity.
      if (isinf(big_to_double(limit))) return exact_scaled_integer(limit, s);
      return double_to_integer((double)v);
    }
    case t_shortfloat: {
      float r = (float)((long double)sf(limit) * f);
      // Rounding to single precision must not reach the limit itself.
      if (r >= sf(limit)) r = nextafterf(sf(limit), 0.0f);
      object x = alloc_object(t_shortfloat);
      as_shortfloat(x)->SFVAL = r;
      return x;
    }
    case t_longfloat: {
      object x = alloc_object(t_longfloat);
      as_longfloat(x)->LFVAL = scaled_double(lf(limit), s);
      return x;
    }
    default: FEerror("~S is not an integer nor a floating-point number.", 1, limit);
  }
}

LISP_VS_FUNCTION(init_num_rand, "RANDOM", Lrandom) {
  check_arg_range(1, 2);
  if (vs_nargs == 1) vs_push(as_symbol(Vrandom_state)->s_dbind);
  object state = num_check(&vs_base[1], NK_RANDOM_STATE);
  advance_random_state(state);
  RETURN_VS1(rando(vs_base[0], state));
}

// Allocates; may signal.
// RANDOM of a double float as compiled code calls it, the value unboxed: a
// positive limit with a random state in *RANDOM-STATE* is done here, and
// anything else by RANDOM itself, whose checks and errors are its own.
extern "C" double random_double(double limit) {
  object state = as_symbol(Vrandom_state)->s_dbind;
  if (limit > 0.0 && type_of(state) == t_random) {
    advance_random_state(state);
    return scaled_double(limit, as_random(state)->rnd_value >> 1);
  }
  return lf(vs_call1(Lrandom, make_longfloat(limit)));
}

LISP_VS_FUNCTION(init_num_rand, "MAKE-RANDOM-STATE", Lmake_random_state) {
  check_arg_range(0, 1);
  object x = vs_nargs ? vs_base[0] : Cnil;
  if (x != Cnil && x != Ct) x = num_check(&vs_base[0], NK_RANDOM_STATE);
  RETURN_VS1(make_random_state(x));
}

LISP_VS_FUNCTION(init_num_rand, "RANDOM-STATE-P", Lrandom_state_p) {
  check_arg(1);
  RETURN_VS1(type_of(vs_base[0]) == t_random ? Ct : Cnil);
}

// Allocates; may signal.
extern "C" void init_num_rand(void) {
  Vrandom_state = make_special("*RANDOM-STATE*", alloc_random_state(clock_seed()));
  init_num_rand_registrations();
}

// ---------------------------------------------------------------------------
// Modular arithmetic

// Allocates.
extern "C" object fplus(int32_t a, int32_t b) { return make_integer_int64((int64_t)a + b); }
// Allocates.
extern "C" object fminus(int32_t a, int32_t b) { return make_integer_int64((int64_t)a - b); }

// May signal.
extern "C" int32_t dblrem(int32_t a, int32_t b, int32_t c) {
  if (c == 0) bignum_err(INT_ERR_DIVSS_ZERO);
  return (int32_t)(((int64_t)a * b) % c);
}

// Allocates.
extern "C" object signed_bignum2(int32_t hi, uint32_t lo) {
  return make_integer_int64((int64_t)((uint64_t)(uint32_t)hi << 32 | lo));
}

extern "C" object memq(object x, object list) {
  for (; consp(list); list = cdr(list))
    if (car(list) == x) return list;
  return Cnil;
}

// May signal.
static object current_modulus(void) {
  object m = *tarviModulus;
  if (m != Cnil && !integerp(m)) num_wrong_type(NK_INTEGER, m);
  return m;
}

// Allocates.
// The symmetric residue of the machine integer v modulo the positive
// fixnum m.
static object fold_residue(int64_t v, int32_t m) {
  int64_t r = v % m, h = m / 2;
  if (r > h) r -= m;
  else if (r < -h) r += m;
  return make_integer_int64(r);
}

// Allocates; may signal.
static object residue(object x, object m) {
  if (type_of(m) == t_fixnum && fix(m) > 0 && type_of(x) == t_fixnum) {
    if (fix(m) == 2) return small_fixnum(fix(x) & 1);
    return fold_residue(fix(x), fix(m));
  }
  object q, r;
  integer_quotient_remainder_1(x, m, &q, &r);
  object h = shift_integer(m, -1);
  object result = r;
  if (integer_sign(r) >= 0) {
    if (number_compare(r, h) > 0) result = number_minus(r, m);
  } else {
    object nh = number_negate(h);
    if (number_compare(r, nh) < 0) result = number_plus(r, m);
  }
  return result;
}

// Allocates; may signal.
extern "C" object cmod(object x) {
  object m = current_modulus();
  return m == Cnil ? x : residue(x, m);
}

// Allocates; may signal.
// Sum, difference or product of two integers reduced modulo the current
// modulus.  Fixnum operands with a fixnum modulus are combined exactly in
// 64 bits, so unreduced operands give the right residue too.
static object modular(object x, object y, int64_t (*fast)(int64_t, int64_t),
                      object (*generic)(object, object)) {
  object m = current_modulus();
  bool fixnums = type_of(x) == t_fixnum && type_of(y) == t_fixnum;
  if (m == Cnil) return fixnums ? make_integer_int64(fast(fix(x), fix(y))) : generic(x, y);
  if (fixnums && type_of(m) == t_fixnum && fix(m) > 0) return fold_residue(fast(fix(x), fix(y)), fix(m));
  object v = generic(x, y);
  object r = residue(v, m);
  return r;
}

static int64_t add64(int64_t a, int64_t b) { return a + b; }
static int64_t sub64(int64_t a, int64_t b) { return a - b; }
static int64_t mul64(int64_t a, int64_t b) { return a * b; }

// Allocates; may signal.
extern "C" object cplus(object x, object y) { return modular(x, y, add64, number_plus); }
// Allocates; may signal.
extern "C" object cdifference(object x, object y) { return modular(x, y, sub64, number_minus); }
// Allocates; may signal.
extern "C" object ctimes(object x, object y) { return modular(x, y, mul64, number_times); }

// The Lisp entries take native arguments; the registration table makes
// their value-stack twins siLcmod and the others.
SI_FUNCTION("CMOD", fScmod, F_ARGD(1, 1, 0, 0))(object x) {
  check_type_integer(&x);
  RETURN1(cmod(x));
}

SI_FUNCTION("CPLUS", fScplus, F_ARGD(2, 2, 0, 0))(object x, object y) {
  check_type_integer(&x);
  check_type_integer(&y);
  RETURN1(cplus(x, y));
}

SI_FUNCTION("CTIMES", fSctimes, F_ARGD(2, 2, 0, 0))(object x, object y) {
  check_type_integer(&x);
  check_type_integer(&y);
  RETURN1(ctimes(x, y));
}

SI_FUNCTION("CDIFFERENCE", fScdifference, F_ARGD(2, 2, 0, 0))(object x, object y) {
  check_type_integer(&x);
  check_type_integer(&y);
  RETURN1(cdifference(x, y));
}

// Allocates.
extern "C" void init_cmac(void) {
  object modulus = make_si_special("MODULUS", Cnil);
  tarviModulus = &as_symbol(modulus)->s_dbind;
}
