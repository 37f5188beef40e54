// recursive_divide.cpp: division by a long divisor in time proportional to
// a few of its products rather than to the square of its length.  A 2n by
// n word division is two 3/2 steps on halves, each a division of the top
// halves (recursively) and one product by Karatsuba; the leaves are the
// schoolbook long division.
//
// All work is on magnitudes of 32-bit words, most significant first, in
// one area of the scratch stack; the products take their own scratch from
// the free space below it.
#include <cstring>

#include "bignum/intkernel_local.h"
#include "bignum/magnitude.h"
#include "bignum/radix.h"

using namespace intkernel;

namespace {

// Divisors of at most this many words go to the schoolbook division.
constexpr int32_t RECURSION_WORDS = 60;


// a[0..n) -= 1, a nonzero.
void decrement(uint32_t *a, int32_t n) {
  for (int32_t i = n - 1; i >= 0 && a[i]-- == 0; i--) {
  }
}

void divide_2n_by_n(uint32_t *a, const uint32_t *b, int32_t n, uint32_t *q, uint32_t *scratch);

// The 3h words at a, below h times the normalised divisor b of 2h words,
// divided by b: the h quotient words go to q, the remainder to a[h..3h),
// and a[0..h) becomes zero.  The top two thirds are first divided by b's
// top half alone, which gives the quotient or one or two above it; the
// product of that quotient by b's low half, subtracted, shows how many.
void divide_3h_by_2h(uint32_t *a, const uint32_t *b, int32_t h, uint32_t *q, uint32_t *scratch) {
  uint32_t carry = 0;
  if (compare_magnitudes(a, h, b, h) < 0) {
    divide_2n_by_n(a, b, h, q, scratch);
  } else {
    // The top third equals b's top half: the quotient is β^h - 1, and the
    // remainder of the top two thirds is their low half plus b's top half.
    for (int32_t i = 0; i < h; i++) q[i] = 0xffffffffu, a[i] = 0;
    carry = add_magnitudes(a + h, h, b, h, a + h);
  }
  uint32_t *d = scratch + 2;  // 2h words
  multiply_into(q, h, b + h, h, d);
  uint64_t borrow = 0;
  {
    // a[h..3h) -= d, the borrow out of the top against the carry.
    for (int32_t i = 2 * h - 1; i >= 0; i--) {
      uint64_t t = static_cast<uint64_t>(a[h + i]) - d[i] - borrow;
      a[h + i] = static_cast<uint32_t>(t);
      borrow = t >> 63;
    }
  }
  int32_t over = static_cast<int32_t>(carry) - static_cast<int32_t>(borrow);
  while (over < 0) {
    over += static_cast<int32_t>(add_magnitudes(a + h, 2 * h, b, 2 * h, a + h));
    decrement(q, h);
  }
}

// The 2n words at a, below n times the normalised divisor b of n words,
// divided by b: quotient to q[0..n), remainder to a[n..2n), a[0..n) zero.
void divide_2n_by_n(uint32_t *a, const uint32_t *b, int32_t n, uint32_t *q, uint32_t *scratch) {
  if ((n & 1) || n <= RECURSION_WORDS) {
    long_division(a, 2 * n, b, n);
    std::memcpy(q, a, static_cast<size_t>(n) * 4);
    std::memset(a, 0, static_cast<size_t>(n) * 4);
    return;
  }
  int32_t h = n / 2;
  divide_3h_by_2h(a, b, h, q, scratch);
  divide_3h_by_2h(a + h, b, h, q + h, scratch);
}

// May signal.
// n words of the scratch stack, below everything allocated so far; not a
// number, so that it may pass the length of one.
uint32_t *scratch_words(int32_t n) {
  uintptr_t bytes = static_cast<uintptr_t>(n) * 4;
  if (!int_stack_room(bytes)) stack_exhausted();
  avma -= bytes;
  return as_gen(avma);
}

// The divisor length the recursion works with: n words or a few more, of
// the form s * 2^t with s even and at most RECURSION_WORDS, so that every
// halving is exact.
int32_t padded_length(int32_t n) {
  int32_t s = n, t = 0;
  while (s > RECURSION_WORDS) s = (s + 1) / 2, t++;
  if (t > 0 && (s & 1)) s++;
  return s << t;
}

}  // namespace

// May signal.
GEN divide_recursive(GEN x, GEN y, GEN *z) {
  int32_t sy = signe(y);
  if (sy == 0) bignum_err(INT_ERR_DVMDII_ZERO);
  int32_t sx = signe(x);
  int32_t lx = lgef(x), ly = lgef(y);
  int32_t ny = ly - 2, nx = lx - 2;
  if (sx == 0 || ny <= RECURSION_WORDS || nx - ny <= RECURSION_WORDS / 2) return dvmdii(x, y, z);
  uintptr_t av = avma;
  uintptr_t outer = open_computation();
  // The divisor shifted until its top bit is set and padded with zero
  // words to n; the dividend shifted as much and padded as much, in k + 1
  // blocks of n words whose top block is below the divisor.
  int32_t n = padded_length(ny), pad = n - ny;
  int32_t sh = bfffo(y[2]);
  int32_t blocks = (nx + 1 + pad + n - 1) / n;
  int32_t na = blocks * n;
  // One area: divisor, dividend, quotient, and the products' scratch.
  int32_t area = n + na + (na - n) + 2 * n + 2;
  uint32_t *b = scratch_words(area);
  uint32_t *a = b + n, *q = a + na, *scratch = q + (na - n);
  shift_left_magnitude(y + 2, ny, sh, b);
  std::memset(b + ny, 0, static_cast<size_t>(pad) * 4);
  uint32_t *ax = a + na - pad - nx;  // where x's shifted words go
  std::memset(a, 0, static_cast<size_t>(ax - a) * 4);
  ax[-1] = sh ? x[2] >> (32 - sh) : 0;
  shift_left_magnitude(x + 2, nx, sh, ax);
  std::memset(a + na - pad, 0, static_cast<size_t>(pad) * 4);
  for (int32_t j = 0; j + 1 < blocks; j++) divide_2n_by_n(a + j * n, b, n, q + j * n, scratch);

  // The quotient is q[0..na-n); the remainder, a[na-n..na-pad) shifted
  // back, carries the dividend's sign.
  int32_t first = first_nonzero(q, 0, na - n);
  uintptr_t tetpil = avma;
  GEN qn = gzero;
  if (first < na - n) {
    int32_t len = na - n - first + 2;
    qn = alloc_int(static_cast<uint32_t>(len));
    qn[1] = sign_word(sx * sy, static_cast<uint32_t>(len));
    std::memcpy(qn + 2, q + first, static_cast<size_t>(len - 2) * 4);
  }
  GEN rn = gzero;
  if (z) {
    const uint32_t *rw = a + na - n;
    int32_t rfirst = first_nonzero(rw, 0, ny);
    if (rfirst < ny) {
      int32_t nr = ny - rfirst;
      bool drop_top = (rw[rfirst] >> sh) == 0;
      int32_t len = nr + 2 - drop_top;
      rn = alloc_int(static_cast<uint32_t>(len));
      rn[1] = sign_word(sx, static_cast<uint32_t>(len));
      shift_right_magnitude(rw + rfirst, nr, sh, rn + 2, drop_top);
    }
  }
  uintptr_t moved = av - tetpil;
  bool q_on_stack = qn != gzero, r_on_stack = rn != gzero;
  gerepile(av, tetpil, nullptr);
  if (q_on_stack) qn = as_gen(address_of(qn) + moved);
  if (r_on_stack) rn = as_gen(address_of(rn) + moved);
  close_computation(outer);
  if (z == ONLY_REM) return rn;
  if (z) *z = rn;
  return qn;
}
