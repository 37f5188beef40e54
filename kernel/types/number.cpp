// number.cpp: number objects and their constructors.  Every constructor
// keeps the tower normalised: an integer that fits 32 bits is a fixnum, a
// ratio is in lowest terms with a denominator above 1, a complex with
// rational parts has a nonzero imaginary part, and the float constructors
// return the one shared positive zero of each format (a negative zero is
// a fresh object, so that its sign survives).
#include <algorithm>
#include <math.h>
#include <string.h>

#include "types/num.h"
#include "bignum/into.h"
#include "host/host.h"
#include "core/alloc.h"

WORLD object shortfloat_zero, longfloat_zero;
// A collector root whose body pointer holds the source a bignum constructor
// is still copying while it allocates, so that a collection that moves the
// source updates it.
WORLD object big_register_1;

// ---------------------------------------------------------------------------
// Argument checks: the kernel's checking loops and type specifiers.

// Allocates.
object num_type_spec(num_kind k) {
  switch (k) {
    case NK_NUMBER: return make_ordinary("NUMBER");
    case NK_REAL: return TSor_rational_float;
    case NK_RATIONAL: return make_ordinary("RATIONAL");
    case NK_INTEGER: return make_ordinary("INTEGER");
    case NK_FLOAT: return make_ordinary("FLOAT");
    case NK_NONNEG_INTEGER: return TSnon_negative_integer;
    case NK_RANDOM_STATE: return make_ordinary("RANDOM-STATE");
    default: return TSpositive_number;
  }
}

// Allocates; may signal.
object num_check_slow(object *p, num_kind k) {
  switch (k) {
    case NK_NUMBER: return check_type_number(p);
    case NK_REAL: return check_type_or_rational_float(p);
    case NK_RATIONAL: return check_type_rational(p);
    case NK_INTEGER: return check_type_integer(p);
    case NK_FLOAT: return check_type_float(p);
    case NK_NONNEG_INTEGER: return check_type_non_negative_integer(p);
    default: return check_type_random_state(p);
  }
}

// Signals.
void num_wrong_type(num_kind k, object x) { FEwrong_type_argument(num_type_spec(k), x); }

// ---------------------------------------------------------------------------
// Bignums

static inline uint32_t body_code_word(int32_t nwords) { return 0x01010000u | (uint32_t)nwords; }

// Allocates.
// A bignum cell with a body of nwords words, past the fast path of both
// (x is the cell when it came from its fast path, else OBJNULL): either
// allocation may collect, and until the body is in place the cell has none
// (a collection that finds the cell skips a null body).
__attribute__((noinline)) static object bignum_cell_slow(object x, int32_t nwords) {
  if (x == OBJNULL) x = alloc_object_slow(t_bignum);
  as_bignum(x)->big_self = nullptr;
  as_bignum(x)->big_length = 0;
  GEN body = (GEN)alloc_relblock(nwords * 4);
  as_bignum(x)->big_self = body;
  as_bignum(x)->big_length = nwords;
  return x;
}

// A fresh bignum cell with a body of nwords words from the fast paths of
// the cell and of the block, or OBJNULL with *cell the cell taken (OBJNULL
// when none was) for bignum_cell_slow.  Nothing can collect between the
// two, so the cell gets its body at once; the caller, with signals
// deferred so that no handler finds the cell first, writes the body, the
// code word first, before anything else can allocate.
static inline object bignum_cell_fast(int32_t nwords, object *cell) {
  object x = try_alloc_object(t_bignum);
  *cell = x;
  char *body = likely(x != OBJNULL) ? take_relblock(round_block(nwords * 4)) : nullptr;
  if (unlikely(body == nullptr)) return OBJNULL;
  as_bignum(x)->big_self = (GEN)body;
  as_bignum(x)->big_length = nwords;
  return x;
}

// Allocates.
// A fresh bignum whose body has `capacity` words and holds the first `used`
// words of u.  u may lie in the relocatable area: when a slow path may
// collect, u sits in big_register_1 meanwhile and is read back after.
static object bignum_from_words(GEN u, int32_t capacity, int32_t used) {
  int saved = begin_no_interrupt();
  object cell;
  object x = bignum_cell_fast(capacity, &cell);
  if (unlikely(x == OBJNULL)) {
    object reg = big_register_1;
    as_bignum(reg)->big_self = u;
    as_bignum(reg)->big_length = lg(u);
    x = bignum_cell_slow(cell, capacity);
    u = as_bignum(reg)->big_self;
    as_bignum(reg)->big_self = gzero;
    as_bignum(reg)->big_length = 2;
  }
  GEN body = as_bignum(x)->big_self;
  memcpy(body + 1, u + 1, (size_t)(used - 1) * 4);
  body[0] = body_code_word(capacity);
  end_no_interrupt(saved);
  return x;
}

// The words of a small bignum's body of n words, sign * m with m split
// into hi and lo.
static inline void fill_small_body(GEN body, int32_t n, uint64_t hi, uint64_t lo, int32_t sign) {
  body[0] = body_code_word(n);
  body[1] = (sign < 0 ? 0xff000000u : 0x01000000u) | (uint32_t)n;
  // The words from the least significant, at the body's end.
  uint32_t *w = body + n;
  w[-1] = (uint32_t)lo;
  if (n >= 4) w[-2] = (uint32_t)(lo >> 32);
  if (n >= 5) w[-3] = (uint32_t)hi;
  if (n == 6) w[-4] = (uint32_t)(hi >> 32);
}

static inline int32_t small_body_words(uint64_t hi, uint64_t lo) {
  return hi ? (hi >> 32 ? 6 : 5) : (lo >> 32 ? 4 : 3);
}

// Allocates.
// small_bignum when a fast path failed: the cell (if it was taken) and the
// body by the slow paths, which may collect.
__attribute__((noinline)) static object small_bignum_slow(object cell, unsigned __int128 m, int32_t sign,
                                                          int saved) {
  uint64_t hi = (uint64_t)(m >> 64), lo = (uint64_t)m;
  int32_t n = small_body_words(hi, lo);
  object x = bignum_cell_slow(cell, n);
  fill_small_body(as_bignum(x)->big_self, n, hi, lo, sign);
  end_no_interrupt(saved);
  return x;
}

// Allocates.
// The body is made straight from the machine words: no scratch number, and
// no source that a collection could move while the body is allocated.  The
// fast path calls nothing, so that it needs no frame.  M is the magnitude's
// type: for a uint64_t every test of the high word folds away, which is
// what the results of compiled 64-bit arithmetic take.
template <class M>
static inline object small_bignum_of(M m, int32_t sign) {
  uint64_t hi = (uint64_t)((unsigned __int128)m >> 64), lo = (uint64_t)m;
  int32_t n = small_body_words(hi, lo);
  int saved = begin_no_interrupt();
  object cell;
  object x = bignum_cell_fast(n, &cell);
  if (unlikely(x == OBJNULL)) return small_bignum_slow(cell, m, sign, saved);
  fill_small_body(as_bignum(x)->big_self, n, hi, lo, sign);
  end_no_interrupt(saved);
  return x;
}

object small_bignum(unsigned __int128 m, int32_t sign) { return small_bignum_of(m, sign); }

extern "C" object make_integer(GEN u) {
  int32_t e = lgef(u);
  if (e <= 6) {
    unsigned __int128 m = 0;
    for (int32_t i = 2; i < e; i++) m = m << 32 | u[i];
    return make_integer_u128(m, signe(u));
  }
  return bignum_from_words(u, e, e);
}

// The integer of sign * m.
extern "C" object make_integer_uint64(uint64_t m, int32_t sign) { return make_integer_u128(m, sign); }

extern "C" bool bignum_to_uint64(object x, uint64_t *m) {
  GEN g = as_bignum(x)->big_self;
  int32_t n = lgef(g);
  if (signe(g) <= 0 || n > 4) return false;
  *m = n == 4 ? (uint64_t)g[2] << 32 | g[3] : g[2];
  return true;
}

extern "C" object make_integer_int64(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return make_fixnum((int32_t)v);
  return small_bignum_of(v < 0 ? 0 - (uint64_t)v : (uint64_t)v, v < 0 ? -1 : 1);
}

extern "C" object make_bignum(GEN u) { return bignum_from_words(u, lg(u), lgef(u)); }

// Allocates.
extern "C" object normalize_big_to_object(object x) { return make_integer(as_bignum(x)->big_self); }

// Allocates; may signal.
extern "C" object copy_big(object x) {
  if (type_of(x) != t_bignum) FEerror("bignum expected", 0);
  return bignum_from_words(as_bignum(x)->big_self, as_bignum(x)->big_length, lgef(as_bignum(x)->big_self));
}

// Allocates; may signal.
extern "C" object copy_to_big(object x) {
  if (type_of(x) == t_fixnum) {
    uint32_t buf[3];
    GEN u = fixnum_gen(fix(x), buf);
    return bignum_from_words(u, 3, lgef(u));
  }
  if (type_of(x) != t_bignum) FEerror("integer expected", 0);
  return copy_big(x);
}

// Allocates; may signal.
// The negation is computed in registers for a bignum of at most two words,
// else on the scratch stack, so the operand is never touched (an error
// cannot leave its sign flipped).
extern "C" object big_minus(object x) {
  __int128 v;
  if (small_int_value(x, &v)) return make_integer_int128(-v);
  uintptr_t av = avma;
  object r = make_integer(negi(as_bignum(x)->big_self));
  avma = av;
  return r;
}

// Allocates; may signal.
object int_kernel_op(GEN (*f)(GEN, GEN), object x, object y) {
  uint32_t bx[3], by[3];
  uintptr_t av = avma;
  object r = make_integer(f(int_gen(x, bx), int_gen(y, by)));
  avma = av;
  return r;
}

// Allocates.
// A fresh bignum cell with a body of n words for the caller to fill, with
// signals deferred (saved holds what to restore): the caller reads its
// operands again (the allocation may have moved them), writes the body
// and ends with close_bignum, allocating nothing meanwhile.
static inline object open_bignum(int32_t n, int *saved) {
  *saved = begin_no_interrupt();
  object cell;
  object x = bignum_cell_fast(n, &cell);
  return likely(x != OBJNULL) ? x : bignum_cell_slow(cell, n);
}

// The integer of sign times the magnitude in z's body from word 2 to n,
// which may begin with zero words: they are dropped, the header written and
// signals allowed again; a fixnum when the magnitude fits one.
static object close_bignum(object z, int32_t n, int32_t sign, int saved) {
  GEN body = as_bignum(z)->big_self;
  int32_t first = 2;
  while (first < n && body[first] == 0) first++;
  if (first > 2) {
    memmove(body + 2, body + first, (size_t)(n - first) * 4);
    n -= first - 2;
    as_bignum(z)->big_length = n;
  }
  body[0] = body_code_word(n);
  body[1] = (sign < 0 ? 0xff000000u : 0x01000000u) | (uint32_t)n;
  end_no_interrupt(saved);
  if (n == 2) return small_fixnum(0);
  if (n == 3 && (body[2] < 0x80000000u || (body[2] == 0x80000000u && sign < 0)))
    return make_integer_u128(body[2], sign);
  return z;
}

// Allocates; may signal.
// x + flip * y for integers x and y not both within two words; the sum or
// difference is formed in the new bignum's body.  A zero operand goes the
// kernel's way, which gives a fresh copy of the other.
object integer_sum(object x, object y, int32_t flip) {
  uint32_t bx[3], by[3];
  GEN gx = int_gen(x, bx), gy = int_gen(y, by);
  int32_t sx = signe(gx), sy = flip * signe(gy);
  if (sx == 0 || sy == 0) return int_kernel_op(flip > 0 ? addii : subii, x, y);
  intkernel::SumPlan p = intkernel::plan_sum(gx, sx, gy, sy);
  if (p.words == 0) return small_fixnum(0);
  int saved;
  object z = open_bignum(p.words, &saved);
  intkernel::sum_into(p, int_gen(x, bx), int_gen(y, by), as_bignum(z)->big_self + 2);
  return close_bignum(z, p.words, p.sign, saved);
}

// Allocates; may signal.
// x * y for integers x and y not both within two words, formed in the new
// bignum's body.
object integer_product(object x, object y) {
  uint32_t bx[3], by[3];
  GEN gx = int_gen(x, bx), gy = int_gen(y, by);
  int32_t sign = signe(gx) * signe(gy);
  if (sign == 0) return small_fixnum(0);
  if (lgef(gx) > lgef(gy)) {
    std::swap(x, y);
    std::swap(gx, gy);
  }
  int32_t na = lgef(gx) - 2, nb = lgef(gy) - 2;
  if (na + nb + 2 > INT_MAX_WORDS) bignum_err(INT_ERR_MUL_OVERFLOW);
  int32_t n = intkernel::product_words(gx + 2, na, gy + 2, nb);
  int saved;
  object z = open_bignum(n + 2, &saved);
  gx = int_gen(x, bx);
  gy = int_gen(y, by);
  intkernel::multiply_to_length(gx + 2, na, gy + 2, nb, as_bignum(z)->big_self + 2, n);
  return close_bignum(z, n + 2, sign, saved);
}

// m * 2^e (m nonzero; sticky: there are nonzero bits below m's last, so
// that the value is a little above m * 2^e) rounded to the nearest float
// of p significant bits whose lowest bit place is at least 2^lowest (its
// subnormals), ties to even, as the host's own conversions round.  The
// double returned is that float exactly, or an infinity past the range.
static double round_to_precision(uint64_t m, bool sticky, int64_t e, int p, int64_t lowest) {
  int len = 64 - __builtin_clzll(m);
  int64_t drop = std::max<int64_t>(len - p, lowest - e);
  if (drop <= 0) return ldexp((double)m, (int)std::min<int64_t>(e, 2000));
  if (drop > 64) return 0.0;
  uint64_t kept = drop == 64 ? 0 : m >> drop;
  uint64_t rest = drop == 64 ? m : m & ((1ull << drop) - 1), half = 1ull << (drop - 1);
  if (rest > half || (rest == half && (sticky || (kept & 1)))) kept++;
  int64_t at = std::min<int64_t>(e + drop, 2000);
  return ldexp((double)kept, (int)at);
}

// The bit length of a nonzero kernel integer's magnitude.
static int64_t magnitude_length(GEN u) {
  return 32 * (int64_t)(lgef(u) - 2) - __builtin_clz(u[2]);
}

// The nonzero magnitude u as m * 2^e with m its leading 64 bits (all of
// it when shorter), and whether any bit below those is set.
static uint64_t leading_bits(GEN u, int64_t *e, bool *sticky) {
  int32_t n = lgef(u) - 2, k = n < 3 ? n : 3;
  unsigned __int128 acc = 0;
  for (int32_t i = 0; i < k; i++) acc = acc << 32 | u[2 + i];
  int len = 32 * k - __builtin_clz(u[2]);
  *e = 32 * (int64_t)(n - k);
  *sticky = false;
  if (len > 64) {
    int sh = len - 64;
    *sticky = (acc & ((((unsigned __int128)1) << sh) - 1)) != 0;
    acc >>= sh;
    *e += sh;
  }
  for (int32_t i = k; i < n && !*sticky; i++) *sticky = u[2 + i] != 0;
  return (uint64_t)acc;
}

// May signal.
// The rational x (an integer or a ratio) rounded to the nearest float of p
// bits whose lowest bit place is 2^lowest: each conversion of a rational
// to a float rounds once, from the exact value.  A ratio's quotient is
// taken to 63 or 64 bits with the remainder as the sticky bit.
double rational_to_float(object x, int p, int64_t lowest) {
  // Fixnum parts are exact doubles, whose quotient the division rounds once.
  if (p == 53 && type_of(x) == t_ratio && type_of(as_ratio(x)->rat_num) == t_fixnum &&
      type_of(as_ratio(x)->rat_den) == t_fixnum)
    return (double)fix(as_ratio(x)->rat_num) / (double)fix(as_ratio(x)->rat_den);
  uint32_t bn[3], bd[3];
  GEN num = int_gen(type_of(x) == t_ratio ? as_ratio(x)->rat_num : x, bn);
  int32_t sign = signe(num);
  if (sign == 0) return 0.0;
  int64_t e;
  bool sticky;
  uint64_t m;
  uintptr_t av = avma;
  if (type_of(x) != t_ratio) {
    m = leading_bits(num, &e, &sticky);
  } else {
    GEN den = int_gen(as_ratio(x)->rat_den, bd);
    GEN a = absi(num);
    int64_t s = 63 - (magnitude_length(a) - magnitude_length(den));
    GEN r;
    GEN q = s >= 0 ? dvmdii(shifti(a, (int32_t)s), den, &r) : dvmdii(a, shifti(den, (int32_t)-s), &r);
    bool ignored;
    m = leading_bits(q, &e, &ignored);
    e -= s;
    sticky = signe(r) != 0;
  }
  avma = av;
  double d = round_to_precision(m, sticky, e, p, lowest);
  return sign < 0 ? -d : d;
}

extern "C" double big_to_double(object x) { return rational_to_float(x, 53, -1074); }

// An integer as m * 2^e, m from its leading 96 bits at most: the exponent
// keeps a magnitude beyond the double range finite.
static double scaled_integer(object x, int32_t *e) {
  *e = 0;
  if (type_of(x) == t_fixnum) return (double)fix(x);
  GEN u = as_bignum(x)->big_self;
  int32_t n = lgef(u) - 2, k = n < 3 ? n : 3;
  double d = 0.0;
  for (int32_t i = 0; i < k; i++) d = d * 4294967296.0 + u[2 + i];
  *e = 32 * (n - k);
  return signe(u) < 0 ? -d : d;
}

double rational_scaled(object x, int32_t *e) {
  if (type_of(x) != t_ratio) return scaled_integer(x, e);
  int32_t en, ed;
  double n = scaled_integer(as_ratio(x)->rat_num, &en), d = scaled_integer(as_ratio(x)->rat_den, &ed);
  *e = en - ed;
  return n / d;
}

// May signal.
// A real as a single float, a rational rounded once from its exact value.
extern "C" float number_to_float(object x) {
  switch (type_of(x)) {
    case t_fixnum: return (float)fix(x);
    case t_bignum:
    case t_ratio: return (float)rational_to_float(x, 24, -149);
    case t_shortfloat: return sf(x);
    case t_longfloat: return (float)lf(x);
    default: num_wrong_type(NK_REAL, x);
  }
}

// May signal.
extern "C" double number_to_double(object x) {
  switch (type_of(x)) {
    case t_fixnum: return (double)fix(x);
    case t_bignum: return big_to_double(x);
    case t_ratio: return rational_to_float(x, 53, -1074);
    case t_shortfloat: return (double)sf(x);
    case t_longfloat: return lf(x);
    default: num_wrong_type(NK_REAL, x);
  }
}

// Allocates.
// In-place operations for the reader and the printer: x's body receives a
// kernel result, growing when the result needs more words.
extern "C" void gcopy_to_big(GEN u, object x) {
  int32_t e = lgef(u);
  if (e > as_bignum(x)->big_length) {
    // u is on the scratch stack (or static), so the allocation cannot move it.
    GEN body = (GEN)alloc_relblock(lg(u) * 4);
    body[0] = body_code_word(lg(u));
    as_bignum(x)->big_self = body;
    as_bignum(x)->big_length = lg(u);
  }
  GEN body = as_bignum(x)->big_self;
  memcpy(body + 1, u + 1, (size_t)(e - 1) * 4);
  body[0] = body_code_word(as_bignum(x)->big_length);
}

// Allocates.
static void in_place(object x, GEN r, uintptr_t av) {
  gcopy_to_big(r, x);
  avma = av;
}

// Allocates; may signal.
extern "C" void add_int_big(int32_t i, object x) {
  uintptr_t av = avma;
  in_place(x, addsi(i, as_bignum(x)->big_self), av);
}

// Allocates; may signal.
extern "C" void sub_int_big(int32_t i, object x) {
  uintptr_t av = avma;
  in_place(x, subsi(i, as_bignum(x)->big_self), av);
}

// Allocates; may signal.
extern "C" void mul_int_big(int32_t i, object x) {
  uintptr_t av = avma;
  in_place(x, mulsi(i, as_bignum(x)->big_self), av);
}

// Allocates; may signal.
extern "C" int32_t div_int_big(int32_t i, object x) {
  uintptr_t av = avma;
  GEN q = divis(as_bignum(x)->big_self, i);
  int32_t rem = hiremainder;
  in_place(x, q, av);
  return rem;
}

// ---------------------------------------------------------------------------
// Ratios, floats, complexes

static object alloc_ratio(object num, object den) {
  object r = alloc_object_inline(t_ratio);
  as_ratio(r)->rat_num = num;
  as_ratio(r)->rat_den = den;
  return r;
}

// Allocates.
object ratio_from_words(uint64_t n, uint64_t d, int32_t sign) {
  if (n == 0) return small_fixnum(0);
  uint64_t g = gcd_u64(n, d);
  if (g != 1) {
    if ((n | d) >> 32) {
      n /= g;
      d /= g;
    } else {
      n = (uint32_t)n / (uint32_t)g;
      d = (uint32_t)d / (uint32_t)g;
    }
  }
  if (d == 1) return make_integer_u128(n, sign);
  object on = make_integer_u128(n, sign);
  object od = make_integer_u128(d, 1);
  object r = alloc_ratio(on, od);
  return r;
}

// May signal.
extern "C" object make_ratio(object num, object den) {
  if (number_zerop(den)) FEerror("Zero denominator.", 0);
  if (number_zerop(num)) return small_fixnum(0);
  if (type_of(den) == t_fixnum && fix(den) == 1) return num;
  __int128 n, d;
  if (small_int_value(num, &n) && small_int_value(den, &d))
    return ratio_from_words((uint64_t)magnitude_u128(n), (uint64_t)magnitude_u128(d), (n < 0) != (d < 0) ? -1 : 1);
  if (integer_sign(den) < 0) {
    num = number_negate(num);
    den = number_negate(den);
  }
  object g = get_gcd(num, den);
  num = integer_divide1(num, g);
  den = integer_divide1(den, g);
  object r = (type_of(den) == t_fixnum && fix(den) == 1) ? num : alloc_ratio(num, den);
  return r;
}

// Allocates.
object make_reduced_ratio(object num, object den) {
  if (integer_sign(num) == 0) return small_fixnum(0);
  if (type_of(den) == t_fixnum && fix(den) == 1) return num;
  object r = alloc_ratio(num, den);
  return r;
}

// Signals.
extern "C" void float_overflow(void) { FEerror("Floating-point overflow.", 0); }

// Allocates; may signal the overflow error.
extern "C" object make_shortfloat(double d) {
  float f = finite_float(d);
  // Only a positive zero is the shared one: a negative zero keeps its sign.
  if (f == 0.0f && !signbit(f)) return shortfloat_zero;
  object x = alloc_object_inline(t_shortfloat);
  as_shortfloat(x)->SFVAL = f;
  return x;
}

// Allocates; may signal the overflow error.
extern "C" object make_longfloat(double d) {
  if (d == 0.0 && !signbit(d)) return longfloat_zero;
  object x = alloc_object_inline(t_longfloat);
  as_longfloat(x)->LFVAL = finite_double(d);
  return x;
}

static object alloc_complex(object re, object im) {
  object c = alloc_object_inline(t_complex);
  as_complex(c)->cmp_real = re;
  as_complex(c)->cmp_imag = im;
  return c;
}

// May signal.
// The float contagion between the two parts; a rational complex whose
// imaginary part is the fixnum 0 is its real part.
extern "C" object make_complex(object re, object im) {
  enum type tr = type_of(re), ti = type_of(im);
  enum type want = tr == t_longfloat || ti == t_longfloat   ? t_longfloat
                   : tr == t_shortfloat || ti == t_shortfloat ? t_shortfloat
                                                              : t_fixnum;
  if (want == t_fixnum) {
    if (ti == t_fixnum && fix(im) == 0) return re;
    return alloc_complex(re, im);
  }
  if (tr != want) {
    re = want == t_longfloat ? make_longfloat(number_to_double(re)) : make_shortfloat(number_to_float(re));
  }
  if (ti != want) {
    im = want == t_longfloat ? make_longfloat(number_to_double(im)) : make_shortfloat(number_to_float(im));
  }
  object c = alloc_complex(re, im);
  return c;
}

// ---------------------------------------------------------------------------
// Helpers for compiled code that keeps integer variables as kernel numbers.

extern "C" int32_t replace_copy1(GEN x, GEN v) {
  if (v && lg(v) >= lgef(x)) {
    memcpy(v + 1, x + 1, (size_t)(lgef(x) - 1) * 4);
    return 0;
  }
  return 8 * lgef(x);
}

extern "C" GEN replace_copy2(GEN x, GEN b) {
  memcpy(b, x, (size_t)lgef(x) * 4);
  b[0] = 0x01010000u + 2u * (uint32_t)lgef(x);
  return b;
}

extern "C" void isetq_fix(GEN v, int32_t i) {
  uint32_t buf[3];
  fixnum_gen(i, buf);
  v[1] = buf[1];
  v[2] = buf[2];
}

extern "C" int32_t obj_replace_copy1(object o, GEN v) {
  if (type_of(o) == t_bignum) return replace_copy1(as_bignum(o)->big_self, v);
  if (!v) return 24;
  isetq_fix(v, fix(o));
  return 0;
}

extern "C" GEN obj_replace_copy2(object o, GEN b) {
  if (type_of(o) == t_bignum) return replace_copy2(as_bignum(o)->big_self, b);
  isetq_fix(b, fix(o));
  b[0] = 0x01010006u;
  return b;
}

// Allocates.
// A buffer of twice the needed words, owned by a bignum object stored in
// *cell so that the body stays alive.
static GEN setq_buffer(object *cell, int32_t needed) {
  int32_t n = 2 * needed;
  object x = alloc_bignum_static(n);
  *cell = x;
  return as_bignum(x)->big_self;
}

// Allocates.
extern "C" GEN setq_ii(GEN v, object *cell, GEN x) {
  if (v && lg(v) >= lgef(x)) {
    memcpy(v + 1, x + 1, (size_t)(lgef(x) - 1) * 4);
    return v;
  }
  GEN b = setq_buffer(cell, lgef(x));
  memcpy(b + 1, x + 1, (size_t)(lgef(x) - 1) * 4);
  return b;
}

// Allocates.  A bignum's body is read again once the new buffer is made:
// making it may collect, and move the body.
extern "C" GEN setq_io(GEN v, object *cell, object o) {
  if (type_of(o) == t_bignum) {
    int32_t e = lgef(as_bignum(o)->big_self);
    if (!v || lg(v) < e) {
      v = setq_buffer(cell, e);
    }
    memcpy(v + 1, as_bignum(o)->big_self + 1, (size_t)(e - 1) * 4);
    return v;
  }
  if (!v || lg(v) < 3) v = setq_buffer(cell, 3);
  isetq_fix(v, fix(o));
  return v;
}

extern "C" GEN icopy_bignum(object x, GEN b) {
  GEN u = as_bignum(x)->big_self;
  memcpy(b, u, (size_t)lgef(u) * 4);
  setlg(b, as_bignum(x)->big_length);
  return b;
}

extern "C" GEN icopy_fixnum(object x, GEN b) {
  if (fix(x) == 0) return gzero;
  fixnum_gen(fix(x), b);
  b[0] = 0x01010003u;
  return b;
}

// May signal.
extern "C" GEN otoi(object x) {
  if (type_of(x) == t_fixnum) return stoi(fix(x));
  if (type_of(x) == t_bignum) return as_bignum(x)->big_self;
  num_wrong_type(NK_INTEGER, x);
}

extern "C" object alloc_bignum_static(int32_t n) {
  object x = alloc_object(t_bignum);
  as_bignum(x)->big_self = nullptr;
  as_bignum(x)->big_length = 0;
  GEN body = (GEN)alloc_contblock(n * 4);
  body[0] = body_code_word(n);
  body[1] = 2;
  as_bignum(x)->big_self = body;
  as_bignum(x)->big_length = n;
  return x;
}

// ---------------------------------------------------------------------------
// Initialisation


// Allocates; may signal.
extern "C" void init_number(void) {
  init_fixnum();
  object z = alloc_object(t_shortfloat);
  as_shortfloat(z)->SFVAL = 0.0f;
  shortfloat_zero = z;
  enter_mark_origin(&shortfloat_zero);
  z = alloc_object(t_longfloat);
  as_longfloat(z)->LFVAL = 0.0;
  longfloat_zero = z;
  enter_mark_origin(&longfloat_zero);
  make_constant("MOST-POSITIVE-FIXNUM", make_fixnum(INT32_MAX));
  make_constant("MOST-NEGATIVE-FIXNUM", make_fixnum(INT32_MIN));
  init_fixnum_function();
  init_num_pred();
  init_num_comp();
  init_num_arith();
  init_num_co();
  init_num_log();
  init_num_sfun();
  init_num_rand();
}

// Allocates; may signal.
extern "C" void init_num_pred_registers(void) {
  object r = alloc_object(t_bignum);
  as_bignum(r)->big_self = gzero;
  as_bignum(r)->big_length = 2;
  big_register_1 = r;
  enter_mark_origin(&big_register_1);
}
