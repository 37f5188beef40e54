// gcd.cpp: greatest common divisors of kernel integers.
//
// The operands are copied into little-endian arrays of 64-bit limbs on the
// scratch stack and reduced there by Lehmer's algorithm: the leading 62 bits
// of both numbers run Euclid's algorithm in machine registers for as long as
// their quotients are sure to be those of the whole numbers, and the
// resulting 2x2 matrix of cofactors is then applied to the whole numbers in
// one pass, removing about 31 bits from each.  Where the leading bits give no
// quotient (the numbers differ much in size, or the quotient is huge) one
// long division takes its place.  Numbers of one or two limbs finish with a
// binary gcd in registers.
#include <cstring>
#include <utility>

#include "bignum/intkernel_local.h"
#include "bignum/magnitude.h"

using namespace intkernel;

namespace {

using u64 = uint64_t;
using i64 = int64_t;
using u128 = unsigned __int128;
using i128 = __int128;

// A magnitude as n little-endian limbs, the top one nonzero (n = 0 for zero).
struct Limbs {
  u64 *d;
  int32_t n;
};

// May signal.
// Room for n limbs below avma, 8-byte aligned, without a header: the caller
// gives it back by restoring avma before anything else is allocated.
u64 *scratch_limbs(int32_t n) {
  uintptr_t bytes = static_cast<uintptr_t>(n) * 8 + 8;
  if (!int_stack_room(bytes)) stack_exhausted();
  avma = (avma - static_cast<uintptr_t>(n) * 8) & ~static_cast<uintptr_t>(7);
  return reinterpret_cast<u64 *>(avma);
}

int32_t limbs_for(GEN x) { return (lgef(x) - 1) / 2; }

// x's magnitude into d (room for limbs_for(x) limbs).
Limbs load(GEN x, u64 *d) {
  int32_t nw = lgef(x) - 2, n = (nw + 1) / 2;
  const uint32_t *last = x + lgef(x) - 1;
  for (int32_t i = 0; i < n; i++) {
    u64 lo = last[-2 * i];
    u64 hi = 2 * i + 1 < nw ? last[-2 * i - 1] : 0;
    d[i] = hi << 32 | lo;
  }
  return {d, n};
}

void trim(Limbs &a) {
  while (a.n > 0 && a.d[a.n - 1] == 0) a.n--;
}

int compare(const Limbs &a, const Limbs &b) {
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (int32_t i = a.n - 1; i >= 0; i--)
    if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
  return 0;
}

u128 binary_gcd_u128(u128 a, u128 b) {
  if (a == 0) return b;
  if (b == 0) return a;
  auto ctz = [](u128 v) {
    u64 lo = static_cast<u64>(v);
    return lo ? __builtin_ctzll(lo) : 64 + __builtin_ctzll(static_cast<u64>(v >> 64));
  };
  int shift = ctz(a | b);
  a >>= ctz(a);
  do {
    b >>= ctz(b);
    if (a > b) std::swap(a, b);
    b -= a;
  } while (b);
  return a << shift;
}

// The remainder of a by the one-limb d.
u64 remainder_by_limb(const Limbs &a, u64 d) {
  u64 r = 0;
  int32_t i = a.n - 1;
  if (a.d[i] < d) r = a.d[i--];
  for (; i >= 0; i--) divide_double_word<u64>(a.d[i], d, r);
  return r;
}

// a := a mod b, for b of two limbs or more and a >= b; a has room for one
// limb above its top.  b is normalised in place for the division and put
// back after.
void remainder_in_place(Limbs &a, Limbs &b) {
  int32_t nb = b.n, na = a.n;
  int s = __builtin_clzll(b.d[nb - 1]);
  u64 *y = b.d, *x = a.d;
  x[na] = 0;
  if (s) {
    for (int32_t i = nb - 1; i > 0; i--) y[i] = y[i] << s | y[i - 1] >> (64 - s);
    y[0] <<= s;
    x[na] = x[na - 1] >> (64 - s);
    for (int32_t i = na - 1; i > 0; i--) x[i] = x[i] << s | x[i - 1] >> (64 - s);
    x[0] <<= s;
  }
  u64 y1 = y[nb - 1], y2 = y[nb - 2];
  for (int32_t j = na - nb; j >= 0; j--) {
    u64 *p = x + j;  // the window p[0..nb], its top limb p[nb]
    u64 q;
    u128 k;
    if (p[nb] >= y1) {  // p[nb] == y1: the estimate saturates
      q = ~u64{0};
      k = static_cast<u128>(p[nb - 1]) + y1;
    } else {
      u64 rem = p[nb];
      q = divide_double_word<u64>(p[nb - 1], y1, rem);
      k = rem;
    }
    while (k >> 64 == 0 && static_cast<u128>(q) * y2 > (k << 64 | p[nb - 2])) {
      q--;
      k += y1;
    }
    // p[0..nb] -= q * y
    u64 borrow = 0;
    u128 carry = 0;
    for (int32_t i = 0; i < nb; i++) {
      carry += static_cast<u128>(q) * y[i];
      u64 low = static_cast<u64>(carry);
      carry >>= 64;
      u64 v = p[i];
      u64 t = v - low;
      u64 b1 = v < low;
      p[i] = t - borrow;
      borrow = b1 | (t < borrow);
    }
    u64 top = static_cast<u64>(carry) + borrow;
    bool negative = top > p[nb];
    p[nb] -= top;
    if (negative) {  // one too many: add y back
      unsigned char c = 0;
      for (int32_t i = 0; i < nb; i++) {
        u128 t = static_cast<u128>(p[i]) + y[i] + c;
        p[i] = static_cast<u64>(t);
        c = static_cast<unsigned char>(t >> 64);
      }
      p[nb] += c;
    }
  }
  if (s) {
    for (int32_t i = 0; i < nb - 1; i++) x[i] = x[i] >> s | x[i + 1] << (64 - s);
    x[nb - 1] >>= s;
    for (int32_t i = 0; i < nb - 1; i++) y[i] = y[i] >> s | y[i + 1] << (64 - s);
    y[nb - 1] >>= s;
  }
  a.n = nb;
  trim(a);
}

// a := -a, a of n limbs in two's complement.
void negate(u64 *a, int32_t n) {
  unsigned char c = 1;
  for (int32_t i = 0; i < n; i++) {
    u64 v = ~a[i] + c;
    c = c && v == 0;
    a[i] = v;
  }
}

// The cofactors of some steps of Euclid's algorithm: (a, b) becomes
// (A a + B b, C a + D b).  Each is a product of matrices (0 1; 1 -q) with
// q >= 0, so A and B have opposite signs (or one is zero), C and D too,
// and C has the sign of B.
struct Matrix {
  i64 A, B, C, D;
};

// (a, b) := M (a, b), for results no longer than a; b is zero above its
// own length.  A result that comes out negative is negated (any such
// matrix keeps the gcd), and true is returned.  The sign pattern is a template argument so that the loop has no test.
template <bool DPositive>
bool combine(Limbs &a, Limbs &b, u64 ua, u64 ub, u64 uc, u64 ud) {
  for (int32_t i = b.n; i < a.n; i++) b.d[i] = 0;
  i128 ca = 0, cb = 0;
  for (int32_t i = 0; i < a.n; i++) {
    u64 x = a.d[i], y = b.d[i];
    i128 xa = static_cast<i128>(static_cast<u128>(x) * ua), yb = static_cast<i128>(static_cast<u128>(y) * ub);
    i128 xc = static_cast<i128>(static_cast<u128>(x) * uc), yd = static_cast<i128>(static_cast<u128>(y) * ud);
    if constexpr (DPositive) {
      ca += xa - yb;
      cb += yd - xc;
    } else {
      ca += yb - xa;
      cb += xc - yd;
    }
    a.d[i] = static_cast<u64>(ca);
    b.d[i] = static_cast<u64>(cb);
    ca >>= 64;
    cb >>= 64;
  }
  if (ca < 0) negate(a.d, a.n);
  if (cb < 0) negate(b.d, a.n);
  b.n = a.n;
  trim(a);
  trim(b);
  return ca < 0 || cb < 0;
}

// Entries below 2^62 in magnitude keep combine's sums inside 128 bits.
bool apply_matrix(Limbs &a, Limbs &b, const Matrix &m) {
  auto mag = [](i64 v) { return v < 0 ? 0 - static_cast<u64>(v) : static_cast<u64>(v); };
  if (m.D > 0 || (m.D == 0 && m.A > 0)) return combine<true>(a, b, mag(m.A), mag(m.B), mag(m.C), mag(m.D));
  return combine<false>(a, b, mag(m.A), mag(m.B), mag(m.C), mag(m.D));
}

// The top 62 bits of a, and the bits of b at the same places.
void leading_bits(const Limbs &a, const Limbs &b, i64 *x, i64 *y) {
  int32_t n = a.n;
  int s = __builtin_clzll(a.d[n - 1]);
  u64 bh = b.n >= n ? b.d[n - 1] : 0, bl = b.n >= n - 1 ? b.d[n - 2] : 0;
  u64 ah = a.d[n - 1], al = a.d[n - 2];
  if (s) {
    ah = ah << s | al >> (64 - s);
    bh = bh << s | bl >> (64 - s);
  }
  *x = static_cast<i64>(ah >> 2);
  *y = static_cast<i64>(bh >> 2);
}

// Euclid's algorithm on the leading bits x >= y of two numbers, for as
// long as Lehmer's test shows its quotients to be those of the numbers and
// the cofactors stay within limit; false when it settles no quotient.
bool lehmer_matrix(i64 x, i64 y, i64 limit, Matrix &m) {
  // The quotients of (x + A) / (y + C) and (x + B) / (y + D) bound the
  // true one; while they agree it is theirs.
  i64 A = 1, B = 0, C = 0, D = 1;
  for (;;) {
    i64 yc = y + C, yd = y + D;
    if (yc <= 0 || yd <= 0) break;
    // Most quotients are small: a few subtractions beat a division.
    u64 n = static_cast<u64>(x + A), dv = static_cast<u64>(yc);
    i64 q;
    if ((n >> 2) < dv) {
      q = 0;
      for (; n >= dv; n -= dv) q++;
    } else {
      q = static_cast<i64>(n / dv);
    }
    i128 hi = x + B, low = static_cast<i128>(q) * yd;
    if (hi < low || hi - low >= yd) break;
    i128 c2 = A - static_cast<i128>(q) * C, d2 = B - static_cast<i128>(q) * D;
    if (c2 > limit || -c2 > limit || d2 > limit || -d2 > limit) break;
    A = C;
    C = static_cast<i64>(c2);
    B = D;
    D = static_cast<i64>(d2);
    i64 t = x - q * y;
    x = y;
    y = t;
  }
  m = {A, B, C, D};
  return B != 0;
}

i64 largest_entry(const Matrix &m) {
  auto mag = [](i64 v) { return v < 0 ? -v : v; };
  i64 r = mag(m.A);
  for (i64 v : {m.B, m.C, m.D}) r = mag(v) > r ? mag(v) : r;
  return r;
}

// N M: the steps of M, then those of N.
Matrix after(const Matrix &n, const Matrix &m) {
  return {n.A * m.A + n.B * m.C, n.A * m.B + n.B * m.D, n.C * m.A + n.D * m.C, n.C * m.B + n.D * m.D};
}

constexpr i64 COFACTOR_LIMIT = i64{1} << 61;

// The top three limbs of a and the limbs of b at the same places.
struct Top {
  u64 a[3], b[3];
  Limbs la, lb;
  Top(const Limbs &x, const Limbs &y) {
    int32_t n = x.n;
    for (int32_t i = 0; i < 3; i++) {
      a[i] = x.d[n - 3 + i];
      b[i] = n - 3 + i < y.n ? y.d[n - 3 + i] : 0;
    }
    la = {a, 3};
    lb = {b, 3};
  }
};

// One Lehmer step on a > b > 0 with a of two limbs or more; false when the
// leading bits settled no quotient.  A second run of Euclid continues from
// the first's cofactors applied to the top three limbs alone, so that one
// pass over the whole numbers takes the quotients of both runs: some 60
// bits instead of 30.  The second run's quotients rest on approximations,
// so its matrix is taken only when, applied to the top limbs, it leaves two
// numbers of two limbs or more and below a's top: the limbs below change
// them by less than one limb, so the whole results are then sure to be
// positive and smaller than a.
bool lehmer_step(Limbs &a, Limbs &b) {
  i64 x, y;
  leading_bits(a, b, &x, &y);
  Matrix m;
  if (!lehmer_matrix(x, y, COFACTOR_LIMIT, m)) return false;
  if (a.n >= 4) {
    Top once(a, b);
    apply_matrix(once.la, once.lb, m);
    Matrix m2;
    if (once.la.n >= 2 && once.lb.n >= 1 && compare(once.la, once.lb) > 0) {
      leading_bits(once.la, once.lb, &x, &y);
      if (lehmer_matrix(x, y, COFACTOR_LIMIT / largest_entry(m) / 2, m2)) {
        Matrix both = after(m2, m);
        Top twice(a, b), before(a, b);
        if (!apply_matrix(twice.la, twice.lb, both) && twice.la.n >= 2 && twice.lb.n >= 2 &&
            compare(twice.la, before.la) < 0 && compare(twice.lb, before.la) < 0)
          m = both;
      }
    }
  }
  apply_matrix(a, b, m);
  return true;
}

// Divides a (nonzero) by its largest power of two; returns the exponent.
int64_t strip_twos(Limbs &a) {
  int32_t z = 0;
  while (a.d[z] == 0) z++;
  int t = __builtin_ctzll(a.d[z]);
  int32_t n = a.n - z;
  for (int32_t i = 0; i < n; i++) {
    u64 hi = i + z + 1 < a.n ? a.d[i + z + 1] : 0;
    a.d[i] = t ? a.d[i + z] >> t | hi << (64 - t) : a.d[i + z];
  }
  a.n = n;
  trim(a);
  return int64_t{64} * z + t;
}

// a := a * 2^k; a has room for the result.
void unstrip_twos(Limbs &a, int64_t k) {
  int32_t z = static_cast<int32_t>(k / 64);
  int t = static_cast<int>(k % 64);
  a.d[a.n + z] = 0;
  for (int32_t i = a.n - 1; i >= 0; i--) {
    u64 v = a.d[i];
    if (t) a.d[i + z + 1] |= v >> (64 - t);
    a.d[i + z] = v << t;
  }
  for (int32_t i = 0; i < z; i++) a.d[i] = 0;
  a.n += z + 1;
  trim(a);
}

// The gcd of the magnitudes of x (more than one word) and the one word d.
uint32_t gcd_with_word(GEN x, uint32_t d) {
  uint32_t r = 0;
  for (int32_t i = 2; i < lgef(x); i++) divide_double_word<uint32_t>(x[i], d, r);
  return static_cast<uint32_t>(binary_gcd_u128(r, d));
}

// Euclid's algorithm on a >= b by Lehmer steps and long divisions, down to
// two limbs; leaves the gcd in a.
void reduce(Limbs &a, Limbs &b) {
  for (;;) {
    if (b.n == 0) return;
    if (a.n <= 2 || b.n == 1) {
      u128 va = a.n == 2 ? static_cast<u128>(a.d[1]) << 64 | a.d[0] : a.d[0];
      u128 vb = b.n == 2 ? static_cast<u128>(b.d[1]) << 64 | b.d[0] : b.d[0];
      if (a.n > 2) va = remainder_by_limb(a, b.d[0]);
      u128 g = binary_gcd_u128(va, vb);
      a.d[0] = static_cast<u64>(g);
      a.d[1] = static_cast<u64>(g >> 64);
      a.n = 2;
      trim(a);
      return;
    }
    if (a.n - b.n > 1 || !lehmer_step(a, b)) {
      remainder_in_place(a, b);
      std::swap(a, b);
      continue;
    }
    if (compare(a, b) < 0) std::swap(a, b);
  }
}

}  // namespace

// May signal.
// The non-negative greatest common divisor of x and y.  Common powers of
// two are set aside first, as the denominators of sums of ratios often
// hold large ones.
extern "C" GEN gcdii(GEN x, GEN y) {
  if (signe(x) == 0) return absi(y);
  if (signe(y) == 0) return absi(x);
  if (lgef(x) == 3 || lgef(y) == 3) {
    uint32_t g = lgef(x) == 3 && lgef(y) == 3 ? static_cast<uint32_t>(binary_gcd_u128(x[2], y[2]))
                 : lgef(x) == 3              ? gcd_with_word(y, x[2])
                                             : gcd_with_word(x, y[2]);
    GEN r = alloc_int(3);
    r[1] = sign_word(1, 3);
    r[2] = g;
    return r;
  }
  uintptr_t outer = open_computation();
  // The result, no longer than the shorter operand, is allocated first so
  // that the work below it can be dropped at the end.
  int32_t lr = lgef(x) < lgef(y) ? lgef(x) : lgef(y);
  GEN r = alloc_int(static_cast<uint32_t>(lr));
  uintptr_t work = avma;
  int32_t cap = limbs_for(x) > limbs_for(y) ? limbs_for(x) : limbs_for(y);
  Limbs a = load(x, scratch_limbs(cap + 1));
  Limbs b = load(y, scratch_limbs(cap + 1));
  int64_t ka = strip_twos(a), kb = strip_twos(b);
  if (compare(a, b) < 0) std::swap(a, b);
  reduce(a, b);
  unstrip_twos(a, ka < kb ? ka : kb);
  // The magnitude into r, most significant word first.
  uint32_t *last = r + lr - 1;
  for (int32_t i = 0; i < a.n; i++) {
    last[-2 * i] = static_cast<uint32_t>(a.d[i]);
    if (2 * i + 1 < lr - 2) last[-2 * i - 1] = static_cast<uint32_t>(a.d[i] >> 32);
  }
  int32_t nw = 2 * a.n < lr - 2 ? 2 * a.n : lr - 2;
  avma = work;  // r is again the lowest number on the stack
  int32_t first = first_nonzero(r, lr - nw, lr);
  close_computation(outer);
  return settle(r, first, 1);
}
