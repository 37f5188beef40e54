// divide.cpp: the integer kernel's division family.  Quotients truncate
// toward zero, remainders carry the dividend's sign, residues (the mod
// routines) lie in [0, |divisor|).  The single-word divisions leave their
// remainder in hiremainder.
#include <cstring>
#include <utility>

#include "bignum/intkernel_local.h"
#include "bignum/magnitude.h"

using namespace intkernel;

// May signal.
// A fresh two-word zero, as long division gives for a zero quotient or
// remainder.
static GEN fresh_zero() {
  GEN z = alloc_int(2);
  z[1] = sign_word(0, 2);
  return z;
}

// May signal.
// x divided by the one-word magnitude d: the quotient has one word fewer
// when x's top word is below d, and is gzero when that leaves none.
static GEN divide_by_one_word(GEN x, uint32_t d, int32_t sign, uint32_t *remainder) {
  int32_t lx = lgef(x);
  int32_t first = 2;
  uint32_t r = 0;
  if (x[2] < d) {
    r = x[2];
    first = 3;
  }
  if (first == lx) {
    *remainder = r;
    return gzero;
  }
  int32_t length = lx - first + 2;
  GEN q = alloc_int(static_cast<uint32_t>(length));
  q[1] = sign_word(sign, static_cast<uint32_t>(length));
  *remainder = divide_by_word(x + first, lx - first, d, r, q + 2);
  return q;
}

// The next 32-bit quotient digit at work words p[0..ny], p[0] <= y[0],
// with the divisor y of ny >= 2 words normalised (top bit set).  Subtracts
// the digit times y from p[1..ny] and stores the digit in p[0].
static void long_division_step(uint32_t *p, const uint32_t *y, int32_t ny) {
  uint32_t r0 = p[0], r1 = p[1], r2 = p[2];
  uint32_t y1 = y[0], y2 = y[1];
  uint32_t q;
  uint64_t k;
  if (r0 == y1) {
    q = 0xffffffffu;
    k = static_cast<uint64_t>(y1) + r1;
  } else {
    uint32_t rem = r0;
    q = divide_double_word(r1, y1, rem);
    k = rem;
  }
  // Two-word test of the estimate; it can be at most two too large.
  while (k < (uint64_t{1} << 32) && static_cast<uint64_t>(q) * y2 > (k << 32 | r2)) {
    q--;
    k += y1;
  }
  uint64_t borrow = subtract_multiple(y, ny, q, p + 1);
  if (borrow > r0) {
    q--;
    add_magnitudes(p + 1, ny, y, ny, p + 1);
  }
  p[0] = q;
}

// The same step for a 64-bit digit, two words at a time: the work words
// p[0..ny+1] with the top limb p[0..1], the divisor of an even number ny of
// words.  The digit goes into p[0..1].
static void long_division_step_wide(uint32_t *p, const uint32_t *y, int32_t ny) {
  using u128 = unsigned __int128;
  uint64_t r0 = read_pair(p), r1 = read_pair(p + 2), r2 = ny > 2 ? read_pair(p + 4) : 0;
  uint64_t y1 = read_pair(y), y2 = ny > 2 ? read_pair(y + 2) : 0;
  uint64_t q;
  u128 k;
  if (r0 == y1) {
    q = ~uint64_t{0};
    k = static_cast<u128>(y1) + r1;
  } else {
    uint64_t rem = r0;
    q = divide_double_word(r1, y1, rem);
    k = rem;
  }
  while (k >> 64 == 0 && static_cast<u128>(q) * y2 > (k << 64 | r2)) {
    q--;
    k += y1;
  }
  uint64_t borrow = subtract_multiple_pairs(y + ny, ny / 2, q, p + 2 + ny);
  if (borrow > r0) {
    q--;
    add_magnitudes(p + 2, ny, y, ny, p + 2);
  }
  write_pair(p, q);
}

// Long division of the nw work words by the normalised divisor of ny
// words: leaves the nw - ny quotient words in work[0..nw-ny) and the
// remainder in the rest.  With an even ny it takes 64-bit digits, after one
// 32-bit digit when the count of quotient words is odd.
void intkernel::long_division(uint32_t *work, int32_t nw, const uint32_t *y, int32_t ny) {
  int32_t ndigits = nw - ny, j = 0;
  if (ny & 1) {
    for (; j < ndigits; j++) long_division_step(work + j, y, ny);
    return;
  }
  if (ndigits & 1) long_division_step(work + j++, y, ny);
  for (; j < ndigits; j += 2) long_division_step_wide(work + j, y, ny);
}

// What dvmdii returns, by the mode its third argument selects.
static GEN deliver(GEN q, GEN r, GEN *z) {
  if (z == ONLY_REM) return r;
  if (z) *z = r;
  return q;
}

using u128 = unsigned __int128;

// The magnitude of an integer of at most four words.
static u128 small_magnitude(GEN x) {
  u128 v = 0;
  for (int32_t i = 2; i < lgef(x); i++) v = v << 32 | x[i];
  return v;
}

static int32_t words_of(u128 v) {
  int32_t n = 0;
  for (; v; v >>= 32) n++;
  return n;
}

// May signal.
// A fresh integer of the given sign and 128-bit magnitude; a fresh zero
// for 0.
static GEN fresh_from_u128(u128 v, int32_t sign) {
  int32_t n = words_of(v);
  if (n == 0) return fresh_zero();
  GEN z = alloc_int(static_cast<uint32_t>(n + 2));
  z[1] = sign_word(sign, static_cast<uint32_t>(n + 2));
  for (int32_t i = n + 1; i >= 2; i--, v >>= 32) z[i] = static_cast<uint32_t>(v);
  return z;
}

// May signal.
// A dividend of at most four words by a divisor of two to four: quotient
// and remainder straight from 128-bit arithmetic, placed where the long
// division leaves them.  Declines (returns false) when the stack lacks the
// room the long division takes at its peak, so that error 44 comes from
// the same place as always.
static bool divide_small(GEN x, GEN y, GEN *z, int32_t sign_q, int32_t sign_r, GEN *result) {
  int32_t lx = lgef(x), ly = lgef(y);
  u128 a = small_magnitude(x), b = small_magnitude(y);
  u128 q, r;
  if (b >> 64 == 0) {  // two steps of one hardware division
    uint64_t d = static_cast<uint64_t>(b), rem = 0;
    uint64_t high = divide_double_word(static_cast<uint64_t>(a >> 64), d, rem);
    uint64_t low = divide_double_word(static_cast<uint64_t>(a), d, rem);
    q = static_cast<u128>(high) << 64 | low;
    r = rem;
  } else {
    q = a / b;
    r = a % b;
  }
  int32_t peak = (bfffo(y[2]) ? ly : 0) + lx;
  if (z != ONLY_REM) peak += words_of(q) + 2;
  if (z != nullptr) peak += words_of(r) + 2;
  if (!int_stack_room(static_cast<uintptr_t>(peak) * 4)) return false;
  GEN qn = z != ONLY_REM ? fresh_from_u128(q, sign_q) : nullptr;
  GEN rn = z != nullptr ? fresh_from_u128(r, sign_r) : nullptr;
  *result = deliver(qn, rn, z);
  return true;
}

// May signal.
// The quotient of the long division from its count words at w + first,
// one fewer when the first is zero; a fresh zero when none is left.
static GEN quotient_from_work(const uint32_t *w, int32_t first, int32_t count, int32_t sign) {
  if (w[first] == 0) first++, count--;
  if (count == 0) return fresh_zero();
  GEN q = alloc_int(static_cast<uint32_t>(count + 2));
  q[1] = sign_word(sign, static_cast<uint32_t>(count + 2));
  std::memcpy(q + 2, w + first, static_cast<size_t>(count) * 4);
  return q;
}

// May signal.
// The remainder of the long division from the work words [from, end),
// shifted back right by sh bits; a fresh zero when they are all zero.
static GEN remainder_from_work(const uint32_t *w, int32_t from, int32_t end, int32_t sh,
                               int32_t sign) {
  int32_t first = first_nonzero(w, from, end);
  if (first == end) return fresh_zero();
  int32_t nr = end - first;
  bool drop_top = (w[first] >> sh) == 0;
  int32_t length = nr + 2 - drop_top;
  GEN r = alloc_int(static_cast<uint32_t>(length));
  r[1] = sign_word(sign, static_cast<uint32_t>(length));
  shift_right_magnitude(w + first, nr, sh, r + 2, drop_top);
  return r;
}

// May signal.
// dvmdii by a divisor of two words or more, after its trivial cases.
static GEN long_dvmdii(GEN x, GEN y, GEN *z, int32_t sx, int32_t sy) {
  uintptr_t av = avma;
  int32_t lx = lgef(x), ly = lgef(y);
  // Normalise: shift the divisor until its top bit is set and the dividend
  // by as much, into a work area whose word 1 takes the bits shifted out.
  // A divisor of odd length that is copied anyway goes one word further,
  // with a zero word below, so that 64-bit digits apply; the work area's
  // word 0 then holds the bits shifted out and its last word the zero.
  int32_t ny = ly - 2;
  int32_t sh = bfffo(y[2]);
  bool extended = (ny & 1) && sh;
  const uint32_t *yn = y + 2;
  if (sh) {
    GEN ys = alloc_int(static_cast<uint32_t>(ly));
    uint32_t *out = ys + 2 - extended;
    shift_left_magnitude(y + 2, ny, sh, out);
    if (extended) ys[ly - 1] = 0;
    yn = out;
  }
  GEN w = alloc_int(static_cast<uint32_t>(lx));
  uint32_t *work = w + 1 - extended;
  work[0] = sh ? x[2] >> (32 - sh) : 0;
  shift_left_magnitude(x + 2, lx - 2, sh, work + 1);
  if (extended) w[lx - 1] = 0;
  int32_t ndigits = lx - ly + 1;
  long_division(work, lx - 1 + extended, yn, ny + extended);

  // The quotient's words are work[0..ndigits), the remainder's the ny after.
  uintptr_t tetpil = avma;
  GEN q = z != ONLY_REM ? quotient_from_work(work, 0, ndigits, sx * sy) : nullptr;
  GEN r = z != nullptr ? remainder_from_work(work, ndigits, ndigits + ny, sh, sx) : nullptr;
  uintptr_t d = av - tetpil;
  q = gerepile(av, tetpil, q);
  return deliver(q, r ? as_gen(address_of(r) + d) : nullptr, z);
}

// May signal.
extern "C" GEN dvmdii(GEN x, GEN y, GEN *z) {
  int32_t sy = signe(y);
  if (sy == 0) bignum_err(INT_ERR_DVMDII_ZERO);
  int32_t sx = signe(x);
  int32_t lx = lgef(x), ly = lgef(y);
  if (sx == 0 || lx < ly) return deliver(gzero, sx == 0 ? gzero : icopy(x), z);
  GEN small;
  if (lx <= 6 && ly >= 4 && divide_small(x, y, z, sx * sy, sx, &small)) return small;
  uintptr_t av = avma;
  uintptr_t outer = open_computation();
  GEN result;
  if (ly == 3) {
    uint32_t rem;
    GEN q = divide_by_one_word(x, y[2], sx * sy, &rem);
    GEN r = nullptr;
    if (z) {
      if (z == ONLY_REM) avma = av;  // the quotient is not wanted
      r = int_from_uint64(rem, sx);
    }
    result = deliver(q, r, z);
  } else {
    result = long_dvmdii(x, y, z, sx, sy);
  }
  close_computation(outer);
  return result;
}

// ---------------------------------------------------------------------------
// Single-word divisions

// May signal.
extern "C" GEN divis(GEN x, int32_t s) {
  if (s == 0) bignum_err(INT_ERR_DIVIS_ZERO);
  int32_t sx = signe(x);
  if (sx == 0) {
    hiremainder = 0;
    return gzero;
  }
  uint32_t rem;
  GEN q = divide_by_one_word(x, magnitude_of(s), sx * sign_of(s), &rem);
  hiremainder = sx < 0 ? -static_cast<int32_t>(rem) : static_cast<int32_t>(rem);
  return q;
}

// May signal.
extern "C" GEN divsi(int32_t s, GEN x) {
  int32_t sx = signe(x);
  if (sx == 0) bignum_err(INT_ERR_DIVSI_ZERO);
  uint32_t m = magnitude_of(s);
  if (lgef(x) > 3 || x[2] > m) {
    hiremainder = s;
    return gzero;
  }
  uint32_t rem = m % x[2];
  hiremainder = s < 0 ? -static_cast<int32_t>(rem) : static_cast<int32_t>(rem);
  return int_from_uint64(m / x[2], sign_of(s) * sx);
}

// May signal.
extern "C" GEN divss(int32_t s, int32_t t) {
  if (t == 0) bignum_err(INT_ERR_DIVSS_ZERO);
  hiremainder = static_cast<int32_t>(static_cast<int64_t>(s) % t);
  return int_from_int64(static_cast<int64_t>(s) / t);
}

// May signal.
// The quotient and the remainder of one of the divisions above.
template <class Divide>
static GEN quotient_and_remainder(Divide divide, GEN *z) {
  uintptr_t outer = open_computation();
  GEN q = divide();
  *z = stoi(hiremainder);
  close_computation(outer);
  return q;
}

// May signal.
// The remainder (hiremainder) of one of the divisions above, with the
// quotient given back.
template <class Divide>
static int32_t remainder_of(Divide divide) {
  uintptr_t av = avma;
  divide();
  avma = av;
  return hiremainder;
}

// May signal.
// r made a residue modulo the one-word magnitude m.
static GEN residue(int32_t r, uint32_t m) {
  int64_t v = r;
  return int_from_int64(v < 0 ? v + m : v);
}

extern "C" GEN resis(GEN x, int32_t s) { return stoi(remainder_of([=] { return divis(x, s); })); }
extern "C" GEN ressi(int32_t s, GEN x) { return stoi(remainder_of([=] { return divsi(s, x); })); }
// May signal.
extern "C" GEN resss(int32_t s, int32_t t) {
  if (t == 0) bignum_err(INT_ERR_RESSS_ZERO);
  return stoi(remainder_of([=] { return divss(s, t); }));
}
// May signal.
extern "C" GEN modis(GEN x, int32_t s) {
  return residue(remainder_of([=] { return divis(x, s); }), magnitude_of(s));
}
// May signal.
extern "C" GEN modss(int32_t s, int32_t t) {
  if (t == 0) bignum_err(INT_ERR_MODSS_ZERO);
  return residue(remainder_of([=] { return divss(s, t); }), magnitude_of(t));
}
// May signal.
extern "C" GEN modsi(int32_t s, GEN x) {
  int32_t r = remainder_of([=] { return divsi(s, x); });
  if (r >= 0) return stoi(r);
  return add_word(magnitude_of(r), -1, x, 1);  // |x| - |r|, x possibly long
}

// May signal.
extern "C" GEN modii(GEN x, GEN y) {
  uintptr_t av = avma;
  uintptr_t outer = open_computation();
  GEN r = dvmdii(x, y, ONLY_REM);
  if (signe(r) < 0) {
    uintptr_t tetpil = avma;
    r = gerepile(av, tetpil, add_signed(r, -1, y, 1));
  }
  close_computation(outer);
  return r;
}

// May signal.
extern "C" int32_t mpdivis(GEN x, GEN y, GEN z) {
  uintptr_t av = avma;
  uintptr_t outer = open_computation();
  GEN r;
  GEN q = dvmdii(x, y, &r);
  int32_t exact = signe(r) == 0;
  if (exact) affii(q, z);
  avma = av;
  close_computation(outer);
  return exact;
}

// May signal.
extern "C" int32_t divise(GEN x, GEN y) {
  uintptr_t av = avma;
  int32_t exact = signe(dvmdii(x, y, ONLY_REM)) == 0;
  avma = av;
  return exact;
}

// ---------------------------------------------------------------------------
// In-place helpers for compiled code: the result goes into z by affii's rule.

// May signal.
// Computes with avma saved and copies the result into z; error 3 (with the
// scratch space given back) when z is too short.
template <class Compute>
static void assign_in_place(GEN z, Compute compute) {
  uintptr_t av = avma;
  uintptr_t outer = open_computation();
  affii(compute(), z);
  avma = av;
  close_computation(outer);
}

// May signal.
extern "C" void mulsii(int32_t s, GEN x, GEN z) {
  assign_in_place(z, [=] { return mulsi(s, x); });
}
// May signal.
extern "C" void addsii(int32_t s, GEN x, GEN z) {
  assign_in_place(z, [=] { return addsi(s, x); });
}
// May signal.
extern "C" int32_t divisii(GEN x, int32_t s, GEN z) {
  assign_in_place(z, [=] { return divis(x, s); });
  return hiremainder;
}
