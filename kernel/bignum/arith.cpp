// arith.cpp: the integer kernel's copying, comparison, addition,
// subtraction, multiplication, shifts and word primitives.
//
// No routine modifies an operand: a subtraction passes the negated sign of
// its second operand instead of flipping the operand's sign byte.
#include <cstring>
#include <utility>

#include "bignum/intkernel_local.h"
#include "bignum/into.h"
#include "bignum/magnitude.h"

using namespace intkernel;

// ---------------------------------------------------------------------------
// Word primitives

extern "C" uint32_t mulul3(uint32_t a, uint32_t b, uint32_t *h) {
  uint64_t p = static_cast<uint64_t>(a) * b;
  *h = static_cast<uint32_t>(p >> 32);
  return static_cast<uint32_t>(p);
}

// The quotient and remainder of *r * 2^32 + a by b, for *r < b.  Outside
// that bound (b = 0 included) it gives what restoring binary division
// gives, a step at a time, rather than trap: compiled code may pass
// unreduced operands.
extern "C" uint32_t divul3(uint32_t a, uint32_t b, uint32_t *r) {
  if (*r < b) [[likely]] {
    uint64_t n = static_cast<uint64_t>(*r) << 32 | a;
    *r = static_cast<uint32_t>(n % b);
    return static_cast<uint32_t>(n / b);
  }
  uint32_t q = 0, rem = *r;
  for (int i = 0; i < 32; i++, a <<= 1) {
    bool top = rem & 0x80000000u;
    q <<= 1;
    rem = rem << 1 | a >> 31;
    if (top || rem >= b) {
      rem -= b;
      q |= 1;
    }
  }
  *r = rem;
  return q;
}

extern "C" int32_t bfffo(uint32_t w) { return w ? __builtin_clz(w) : 32; }

extern "C" int32_t vals(uint32_t w) { return w ? __builtin_ctz(w) : -1; }

extern "C" int32_t vali(GEN x) {
  int32_t n = lgef(x);
  if (signe(x) == 0) return -1;
  int32_t zeros = 0;
  for (int32_t i = n - 1; i >= 2; i--, zeros += 32)
    if (x[i]) return zeros + __builtin_ctz(x[i]);
  return -1;
}

extern "C" int32_t expi(GEN x) {
  if (signe(x) == 0) return static_cast<int32_t>(0xff800000u);
  return 32 * (lgef(x) - 2) - bfffo(x[2]) - 1;
}

// ---------------------------------------------------------------------------
// Copying and machine integers

namespace intkernel {

// May signal.
GEN copy_with_sign(GEN x, int32_t sign) {
  int32_t n = lgef(x);
  GEN z = alloc_int(static_cast<uint32_t>(n));
  z[1] = sign_word(sign, static_cast<uint32_t>(n));
  std::memcpy(z + 2, x + 2, static_cast<size_t>(n - 2) * 4);
  return z;
}

// May signal.
// The integer of a 64-bit magnitude, in 3 or 4 words.
GEN int_from_uint64(uint64_t magnitude, int32_t sign) {
  if (magnitude == 0) return gzero;
  uint32_t high = static_cast<uint32_t>(magnitude >> 32);
  GEN z = alloc_int(high ? 4 : 3);
  if (high) {
    z[1] = sign_word(sign, 4);
    z[2] = high;
    z[3] = static_cast<uint32_t>(magnitude);
  } else {
    z[1] = sign_word(sign, 3);
    z[2] = static_cast<uint32_t>(magnitude);
  }
  return z;
}

// May signal.
GEN int_from_int64(int64_t v) {
  return int_from_uint64(v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v),
                         (v > 0) - (v < 0));
}

}  // namespace intkernel

// May signal.
extern "C" GEN icopy(GEN x) { return copy_with_sign(x, signe(x)); }

// May signal.
extern "C" GEN negi(GEN x) { return signe(x) ? copy_with_sign(x, -signe(x)) : gzero; }

// May signal.
extern "C" GEN absi(GEN x) { return signe(x) ? copy_with_sign(x, 1) : gzero; }

// May signal.
extern "C" GEN stoi(int32_t s) {
  if (s == 0) return gzero;
  GEN z = alloc_int(3);
  z[1] = sign_word(sign_of(s), 3);
  z[2] = magnitude_of(s);
  return z;
}

// May signal.
extern "C" int32_t itos(GEN x) {
  int32_t s = signe(x);
  if (s == 0) return 0;
  if (lgef(x) > 3 || x[2] >= 0x80000000u) bignum_err(INT_ERR_ITOS_RANGE);
  int32_t v = static_cast<int32_t>(x[2]);
  return s > 0 ? v : -v;
}

// May signal.
extern "C" void affsi(int32_t s, GEN x) {
  if (lg(x) < 3) bignum_err(INT_ERR_AFFSI_SHORT);
  if (s == 0) {
    x[1] = sign_word(0, 2);
    return;
  }
  x[1] = sign_word(sign_of(s), 3);
  x[2] = magnitude_of(s);
}

// May signal.
extern "C" void affii(GEN x, GEN y) {
  if (x == y) return;
  int32_t n = lgef(x);
  if (lg(y) < n) bignum_err(INT_ERR_TOO_SHORT);
  std::memcpy(y + 1, x + 1, static_cast<size_t>(n - 1) * 4);
}

// ---------------------------------------------------------------------------
// Comparison

namespace intkernel {
int32_t compare_magnitudes(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb) {
  if (na != nb) return na > nb ? 1 : -1;
  for (int32_t i = 0; i < na; i++)
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  return 0;
}
}  // namespace intkernel

extern "C" int32_t cmpii(GEN x, GEN y) {
  int32_t sx = signe(x), sy = signe(y);
  if (sx != sy) return sx > sy ? 1 : -1;
  if (sx == 0) return 0;
  int32_t c = compare_magnitudes(x + 2, lgef(x) - 2, y + 2, lgef(y) - 2);
  return sx > 0 ? c : -c;
}

extern "C" int32_t cmpsi(int32_t s, GEN x) {
  WordNumber n(s);
  return cmpii(n.gen(), x);
}

// ---------------------------------------------------------------------------
// Addition and subtraction

namespace intkernel {

// May signal.
SumPlan plan_sum(GEN x, int32_t sx, GEN y, int32_t sy) {
  int32_t lx = lgef(x), ly = lgef(y);
  SumPlan p{sx, lx, sx != sy, lx < ly};
  if (p.swap) {
    std::swap(x, y);
    std::swap(lx, ly);
    p.sign = sy;
    p.words = lx;
  }
  if (!p.subtract) {
    // The top words' sum settles the carry out of the top unless it is
    // all ones, when a carry from below decides.
    if (lx + 1 > INT_MAX_WORDS) number_too_long();
    uint64_t top = uint64_t{x[2]} + (lx == ly ? y[2] : 0);
    p.words += top >= 0xffffffffu;
    return p;
  }
  if (lx == ly) {
    int32_t c = compare_magnitudes(x + 2, lx - 2, y + 2, ly - 2);
    if (c == 0) p.words = 0;
    if (c < 0) {
      p.swap = !p.swap;
      p.sign = -p.sign;
    }
  }
  return p;
}

void sum_into(const SumPlan &p, GEN x, GEN y, uint32_t *r) {
  if (p.swap) std::swap(x, y);
  int32_t lx = lgef(x), ly = lgef(y);
  if (p.subtract) {
    subtract_magnitudes(x + 2, lx - 2, y + 2, ly - 2, r);
  } else if (p.words > lx) {
    r[0] = add_magnitudes(x + 2, lx - 2, y + 2, ly - 2, r + 1);
  } else {
    add_magnitudes(x + 2, lx - 2, y + 2, ly - 2, r);
  }
}

// May signal.
// sx * |x| + sy * |y|.
GEN add_signed(GEN x, int32_t sx, GEN y, int32_t sy) {
  if (sx == 0 || sy == 0) {
    if (sx == 0) std::swap(x, y), std::swap(sx, sy);
    return sx ? copy_with_sign(x, sx) : gzero;
  }
  SumPlan p = plan_sum(x, sx, y, sy);
  if (p.words == 0) return gzero;
  GEN z = alloc_int(static_cast<uint32_t>(p.words));
  sum_into(p, x, y, z + 2);
  return settle(z, first_nonzero(z, 2, p.words), p.sign);
}

// May signal.
// ss * s + sx * |x| for a word s.
GEN add_word(uint32_t s, int32_t ss, GEN x, int32_t sx) {
  int32_t lx = lgef(x);
  if (sx == 0) return int_from_uint64(s, ss);
  if (ss == 0) return copy_with_sign(x, sx);
  if (ss == sx) {
    GEN z = alloc_int(static_cast<uint32_t>(lx + 1));
    uint32_t carry = add_magnitudes(x + 2, lx - 2, &s, 1, z + 3);
    z[2] = carry;
    return settle(z, carry ? 2 : 3, sx);
  }
  if (lx == 3) {
    if (x[2] == s) return gzero;
    return x[2] > s ? int_from_uint64(x[2] - s, sx) : int_from_uint64(s - x[2], ss);
  }
  GEN z = alloc_int(static_cast<uint32_t>(lx));
  subtract_magnitudes(x + 2, lx - 2, &s, 1, z + 2);
  return settle(z, z[2] ? 2 : 3, sx);
}

}  // namespace intkernel

// May signal.
extern "C" GEN addii(GEN x, GEN y) { return add_signed(x, signe(x), y, signe(y)); }

// May signal.
extern "C" GEN subii(GEN x, GEN y) {
  if (x == y) return gzero;
  return add_signed(x, signe(x), y, -signe(y));
}

// May signal.
extern "C" GEN addsi(int32_t s, GEN x) {
  if (s == 0) return icopy(x);
  if (s == INT32_MIN) return addii(MOST_NEGS, x);
  return add_word(magnitude_of(s), sign_of(s), x, signe(x));
}

// May signal.
extern "C" GEN subsi(int32_t s, GEN x) {
  if (s == INT32_MIN) return add_signed(MOST_NEGS, -1, x, -signe(x));
  return add_word(magnitude_of(s), sign_of(s), x, -signe(x));
}

// May signal.
extern "C" GEN addss(int32_t s, int32_t t) {
  WordNumber n(s);
  return addsi(t, n.gen());
}

// May signal.
extern "C" GEN subss(int32_t s, int32_t t) {
  if (t == INT32_MIN) return addsi(s, ABS_MOST_NEGS);
  return addss(s, -t);
}

// ---------------------------------------------------------------------------
// Multiplication

namespace intkernel {

// The product is below (a[0] + 1) * (b[0] + 1) times the place of the two
// leading words (a[0] * b[0] exactly for one-word operands), and at least
// a[0] * b[0] times it.
int32_t product_words(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb) {
  uint64_t low = uint64_t{a[0]} * b[0];
  if (low >> 32) return na + nb;
  uint64_t high = (uint64_t{a[0]} + (na > 1)) * (uint64_t{b[0]} + (nb > 1));
  return high <= 0x100000000u ? na + nb - 1 : na + nb;
}

void multiply_to_length(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb, uint32_t *r,
                        int32_t n) {
  multiply_into(a, na, b, nb, r + n - (na + nb));
}

}  // namespace intkernel

// May signal.
extern "C" GEN mulii(GEN x, GEN y) {
  int32_t sx = signe(x), sy = signe(y);
  if (sx == 0 || sy == 0) return gzero;
  int32_t lx = lgef(x), ly = lgef(y);
  if (lx > ly) {
    std::swap(x, y);
    std::swap(lx, ly);
  }
  int32_t n = lx + ly - 2;
  if (n > INT_MAX_WORDS) bignum_err(INT_ERR_MUL_OVERFLOW);
  GEN z = alloc_int(static_cast<uint32_t>(n));
  if (ly <= 4) {  // both of at most two words: one 64-bit product
    auto value = [](GEN v) { return lgef(v) == 4 ? read_pair(v + 2) : uint64_t{v[2]}; };
    unsigned __int128 p = static_cast<unsigned __int128>(value(x)) * value(y);
    for (int32_t i = n - 1; i >= 2; i--, p >>= 32) z[i] = static_cast<uint32_t>(p);
  } else {
    multiply_into(x + 2, lx - 2, y + 2, ly - 2, z + 2);
  }
  return settle(z, z[2] ? 2 : 3, sx * sy);
}

// May signal.
extern "C" GEN mulsi(int32_t s, GEN x) {
  int32_t sx = signe(x);
  if (s == 0 || sx == 0) return gzero;
  if (s == INT32_MIN) return mulii(stoi(s), x);
  int32_t lx = lgef(x);
  GEN z = alloc_int(static_cast<uint32_t>(lx + 1));
  z[2] = multiply_by_word(x + 2, lx - 2, magnitude_of(s), z + 3);
  return settle(z, z[2] ? 2 : 3, sx * sign_of(s));
}

// May signal.
extern "C" GEN mulss(int32_t s, int32_t t) {
  if (s == 0 || t == 0) return gzero;
  uint64_t p = static_cast<uint64_t>(magnitude_of(s)) * magnitude_of(t);
  GEN z = alloc_int(4);
  z[2] = static_cast<uint32_t>(p >> 32);
  z[3] = static_cast<uint32_t>(p);
  return settle(z, z[2] ? 2 : 3, sign_of(s) * sign_of(t));
}

// May signal.
// Square and multiply from the low bit of n; every intermediate stays on the
// stack.  The last square, which the result never uses, is not computed.
extern "C" GEN powerii(GEN x, GEN n) {
  if (signe(n) < 0) signal_arithmetic_error("bad");
  uintptr_t outer = open_computation();
  GEN result = gun;
  int32_t ln = lgef(n);
  for (int32_t i = ln - 1; i >= 2; i--) {
    uint32_t w = n[i];
    int32_t bits = i == 2 ? 32 - bfffo(w) : 32;
    for (int32_t b = 0; b < bits; b++, w >>= 1) {
      if (w & 1) result = mulii(result, x);
      if (i > 2 || b + 1 < bits) x = mulii(x, x);
    }
  }
  close_computation(outer);
  return result;
}

// ---------------------------------------------------------------------------
// Shifts

// May signal.
extern "C" GEN shifti(GEN x, int32_t n) {
  int32_t sx = signe(x);
  if (sx == 0) return gzero;
  if (n == 0) return icopy(x);
  int32_t lx = lgef(x);
  if (n > 0) {
    int32_t m = n >> 5, b = n & 31;
    uint32_t spill = b ? x[2] >> (32 - b) : 0;
    int64_t length = static_cast<int64_t>(lx) + m + (spill != 0);
    if (length > INT_MAX_WORDS) number_too_long();
    GEN z = alloc_int(static_cast<uint32_t>(length));
    z[1] = sign_word(sx, static_cast<uint32_t>(length));
    uint32_t *out = z + 2 + (spill != 0);
    if (spill) z[2] = spill;
    shift_left_magnitude(x + 2, lx - 2, b, out);
    std::memset(out + (lx - 2), 0, static_cast<size_t>(m) * 4);
    return z;
  }
  int64_t count = -static_cast<int64_t>(n);
  int64_t m = count >> 5;
  int32_t b = static_cast<int32_t>(count & 31);
  if (lx - 2 <= m) return gzero;
  int32_t kept = lx - 2 - static_cast<int32_t>(m);
  bool top_vanishes = (x[2] >> b) == 0;
  if (top_vanishes && kept == 1) return gzero;
  int32_t length = kept + 2 - top_vanishes;
  GEN z = alloc_int(static_cast<uint32_t>(length));
  z[1] = sign_word(sx, static_cast<uint32_t>(length));
  shift_right_magnitude(x + 2, kept, b, z + 2, top_vanishes);
  return z;
}

// May signal.
extern "C" GEN shifts(int32_t s, int32_t n) {
  if (s == 0) return gzero;
  WordNumber w(s);
  return shifti(w.gen(), n);
}
