// num.h: the number tower's shared declarations: constructors, the generic
// arithmetic, conversions and the argument checks of the number units.
#pragma once

#include "types/types.h"
#include "bignum/intkernel.h"

extern "C" {

// ---------------------------------------------------------------------------
// Objects and constructors (fixnum.cpp, number.cpp)

// cmpinclude.h declares what compiled code calls: small_fixnum_table,
// CMPmake_fixnum, the constructors and the generic arithmetic.
extern struct fixnum_struct *bigger_fixnum_table;
extern int32_t bigger_fixnums[2];   // {min, max}, max excluded
extern object shortfloat_zero, longfloat_zero;
extern object big_register_1;

object make_bignum(GEN u);
object normalize_big_to_object(object x);
object copy_big(object x);
object copy_to_big(object x);
object big_minus(object x);
double big_to_double(object x);
// A rational x as m * 2^e with m a finite double, whatever x's size.
double rational_scaled(object x, int32_t *e);
// May signal.  The rational x rounded once to the nearest float of p bits
// whose lowest bit place is 2^lowest (53, -1074: a double; 24, -149: a
// single), ties to even.
double rational_to_float(object x, int p, int64_t lowest);
// May signal.  A real as a single float: a rational rounded once.
float number_to_float(object x);
object make_integer_uint64(uint64_t m, int32_t sign);
// A positive bignum's value in *m when it fits in 64 bits; allocates nothing.
bool bignum_to_uint64(object x, uint64_t *m);

// float_overflow (declared in cmpinclude.h, for compiled code too) signals
// "Floating-point overflow.", the reader's error for a float token out of
// range.  Every float constructor calls it for an infinity or a NaN, which
// only an overflowing computation gives: such a value could neither be
// printed nor converted back to a number.
// May signal: d itself when finite, else the overflow error.
static inline double finite_double(double d) {
  if (!__builtin_isfinite(d)) [[unlikely]] float_overflow();
  return d;
}
// May signal: d rounded to single precision when that is finite, else the
// overflow error.
static inline float finite_float(double d) {
  float f = (float)d;
  if (!__builtin_isfinite(f)) [[unlikely]] float_overflow();
  return f;
}

void add_int_big(int32_t i, object x);
void sub_int_big(int32_t i, object x);
void mul_int_big(int32_t i, object x);
int32_t div_int_big(int32_t i, object x);
void gcopy_to_big(GEN u, object x);

// Helpers for compiled code that keeps integer variables as kernel numbers.
int32_t replace_copy1(GEN x, GEN v);
GEN replace_copy2(GEN x, GEN b);
int32_t obj_replace_copy1(object o, GEN v);
GEN obj_replace_copy2(object o, GEN b);
GEN icopy_bignum(object x, GEN b);
GEN icopy_fixnum(object x, GEN b);
object alloc_bignum_static(int32_t n);

void init_number(void);
void init_num_pred_registers(void);

// ---------------------------------------------------------------------------
// Arithmetic, comparison, predicates (num_arith.cpp)

void integer_quotient_remainder_1(object x, object y, object *q, object *r);
object bignum2(uint32_t hi, uint32_t lo);

void init_num_pred(void);
void init_num_comp(void);
void init_num_arith(void);

// ---------------------------------------------------------------------------
// Transcendental functions (num_sfun.cpp)

object number_exp(object x);
object number_nlog(object x);
object number_log(object b, object x);
object number_sqrt(object x);
object number_atan2(object y, object x);
object number_atan(object x);
object number_sin(object x);
object number_cos(object x);
object number_tan(object x);
void init_num_sfun(void);

// ---------------------------------------------------------------------------
// Conversion, rounding, float decoding (num_co.cpp)

extern object plus_half, minus_half;
void integer_decode_double(double d, int32_t *hi, int32_t *lo, int32_t *e, int32_t *s);
void integer_decode_float(double f, int32_t *m, int32_t *e, int32_t *s);
int32_t double_exponent(double d);
double set_exponent(double d, int32_t e);
object num_remainder(object x, object y, object q);
void init_num_co(void);

// ---------------------------------------------------------------------------
// Logical operations (num_log.cpp)

typedef uint32_t (*bool_op)(uint32_t a, uint32_t b);
extern const bool_op boole_ops[16];
object log_op(bool_op f);
int32_t int_bit_length(uint32_t w);
int32_t count_int_bits(uint32_t w);
int32_t count_bits(object x);
int fix_bitp(object x, int32_t n);
int big_bitp(object x, int32_t n);
// Allocates; may signal.
// The SIZE bits of integer X from bit POS up (both not negative), read
// from its words: (LDB (BYTE size pos) x) without a number made on the way.
object integer_field(object x, int32_t size, int32_t pos);
void init_num_log(void);

// ---------------------------------------------------------------------------
// Random numbers and modular arithmetic (num_rand.cpp)

extern object Vrandom_state;
extern object *tarviModulus;
object make_random_state(object x);
object rando(object limit, object state);
void advance_random_state(object state);
object signed_bignum2(int32_t hi, uint32_t lo);
object memq(object x, object list);
void init_num_rand(void);
void init_cmac(void);

}  // extern "C"

// ---------------------------------------------------------------------------
// Inline helpers shared by the number units.

// The kinds of argument the number functions check for, with the type named
// in the wrong-type error.
enum num_kind { NK_NUMBER, NK_REAL, NK_RATIONAL, NK_INTEGER, NK_FLOAT, NK_NONNEG_INTEGER,
                NK_RANDOM_STATE, NK_PLUSP };
// The type specifier of a kind, e.g. (OR RATIONAL FLOAT) for NK_REAL.
object num_type_spec(num_kind k);
// The non-correctable error of a C operation given a wrong operand.
[[noreturn]] void num_wrong_type(num_kind k, object x);

inline bool integerp(object x) { return type_of(x) == t_fixnum || type_of(x) == t_bignum; }
inline bool rationalp(object x) { return type_of(x) >= t_fixnum && type_of(x) <= t_ratio; }
inline bool floatp(object x) { return type_of(x) == t_shortfloat || type_of(x) == t_longfloat; }
inline bool realp(object x) { return type_of(x) >= t_fixnum && type_of(x) <= t_longfloat; }
inline bool numberp(object x) { return type_of(x) >= t_fixnum && type_of(x) <= t_complex; }

// True when x is plainly of the common kinds NUMBER, REAL or INTEGER: tested
// inline, so that right arguments make no checking call.
inline bool fits_common_kind(object x, num_kind k) {
  switch (k) {
    case NK_NUMBER: return numberp(x);
    case NK_REAL: return realp(x);
    case NK_INTEGER: return integerp(x);
    default: return false;
  }
}
// Allocates; may signal.
// num_check through the checker of the kind's type.
object num_check_slow(object *p, num_kind k);
// Allocates; may signal.
// Correctable check of the argument in *p (not for NK_PLUSP): asks the
// error handler for a replacement until the place holds an acceptable value.
inline object num_check(object *p, num_kind k) { return fits_common_kind(*p, k) ? *p : num_check_slow(p, k); }
// Allocates; may signal.
// Checks every value-stack argument of the current call.
inline void num_check_args(num_kind k) {
  for (object *p = vs_base; p < vs_top; p++)
    if (!fits_common_kind(*p, k)) num_check_slow(p, k);
}

// A fixnum seen as a kernel number held in a caller's three-word buffer, so
// that the kernel's routines take fixnums and bignum bodies alike.
inline GEN fixnum_gen(int32_t v, uint32_t buf[3]) {
  uint32_t m = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
  buf[0] = 0x01000003u;
  buf[1] = v > 0 ? 0x01000003u : v < 0 ? 0xff000003u : 2u;
  buf[2] = m;
  return buf;
}
// The kernel view of an integer object (a bignum's own body).
inline GEN int_gen(object x, uint32_t buf[3]) {
  return type_of(x) == t_fixnum ? fixnum_gen(fix(x), buf) : as_bignum(x)->big_self;
}
inline int32_t integer_sign(object x) {
  return type_of(x) == t_fixnum ? (fix(x) > 0) - (fix(x) < 0) : signe(as_bignum(x)->big_self);
}

// Integers within 2^128 of zero, made and read in machine registers,
// without the kernel's scratch stack.

// Allocates.
// A fresh bignum of sign * m, 2^31 <= m < 2^128 and not -2^31.
object small_bignum(unsigned __int128 m, int32_t sign);
// Allocates.
// The integer of sign * m, m below 2^128: a fixnum when it fits.
inline object make_integer_u128(unsigned __int128 m, int32_t sign) {
  if (m < 0x80000000u) {
    int32_t v = sign < 0 ? -(int32_t)m : (int32_t)m;
    return CMPmake_fixnum(v);
  }
  if (m == 0x80000000u && sign < 0) return make_fixnum(INT32_MIN);
  return small_bignum(m, sign);
}
// Allocates.
inline object make_integer_int128(__int128 v) {
  return v < 0 ? make_integer_u128(-(unsigned __int128)v, -1) : make_integer_u128((unsigned __int128)v, 1);
}

// x's value in *v when x is a fixnum or a bignum of at most two words.
inline bool small_int_value(object x, __int128 *v) {
  if (type_of(x) == t_fixnum) {
    *v = fix(x);
    return true;
  }
  GEN u = as_bignum(x)->big_self;
  int32_t e = lgef(u);
  if (e > 4) return false;
  uint64_t m = e == 4 ? (uint64_t)u[2] << 32 | u[3] : e == 3 ? u[2] : 0;
  *v = signe(u) < 0 ? -(__int128)m : (__int128)m;
  return true;
}

inline unsigned __int128 magnitude_u128(__int128 v) {
  return v < 0 ? -(unsigned __int128)v : (unsigned __int128)v;
}

// Binary gcd: shifts and subtractions, no division.
inline uint64_t gcd_u64(uint64_t a, uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  int shift = __builtin_ctzll(a | b);
  a >>= __builtin_ctzll(a);
  do {
    b >>= __builtin_ctzll(b);
    if (a > b) {
      uint64_t t = a;
      a = b;
      b = t;
    }
    b -= a;
  } while (b);
  return a << shift;
}

// Allocates.
// n/d in lowest terms for d nonzero: an integer when the denominator
// becomes 1.  The magnitudes are below 2^64.
object ratio_from_words(uint64_t n, uint64_t d, int32_t sign);
// Allocates.
// num/den for integers already in lowest terms with den > 0: num itself
// when den is 1, 0 when num is.
object make_reduced_ratio(object num, object den);

// The normalised result of a kernel operation on two integer objects, with
// the scratch space given back.
object int_kernel_op(GEN (*f)(GEN, GEN), object x, object y);
// x + flip * y (flip 1 or -1) and x * y, for integers not both within two
// words: the result is formed in its own bignum's body.
object integer_sum(object x, object y, int32_t flip);
object integer_product(object x, object y);

// Saves the scratch stack pointer and gives the space back at scope exit
// (the kernel result must have been copied into the heap by then).
struct scratch_mark {
  uintptr_t av;
};
#define SCRATCH_SAVE(m) scratch_mark m = {avma}
#define SCRATCH_RESTORE(m) (avma = (m).av)

// Values of a two-valued function.
#define RETURN_VS2(a, b) do { object a_ = (a), b_ = (b); vs_top = vs_base + 2; \
    vs_base[0] = a_; vs_base[1] = b_; return; } while (0)
#define RETURN_VS3(a, b, c) do { object a_ = (a), b_ = (b), c_ = (c); vs_top = vs_base + 3; \
    vs_base[0] = a_; vs_base[1] = b_; vs_base[2] = c_; return; } while (0)
