// multiply.cpp: the schoolbook product of two magnitudes, on 64-bit limbs.
//
// The magnitudes stay in their 32-bit, most-significant-first layout: limb k
// (k = 0 least significant) of an array ending at `end` is the word pair
// end[-2k-2] (high half), end[-2k-1] (low half), read as one unaligned
// 64-bit load with its halves swapped.  An odd-length array's top limb has
// only its low half; its load would take the word before the array as the
// high half, so that limb is read as the single word it is.
#include <cstring>

#include "bignum/magnitude.h"

namespace intkernel {

namespace {

using u128 = unsigned __int128;


// lo:hi += v.
inline void add_to(uint64_t &lo, uint64_t &hi, uint64_t v) {
  lo += v;
  hi += lo < v;
}

// ai times the limb pair at bp, plus carry, stored into (or added to, when
// Accumulate) the pair at rp; returns the carry limb.
template <bool Accumulate>
inline uint64_t multiply_pair(uint64_t ai, uint64_t b, uint32_t *rp, uint64_t carry) {
  u128 p = static_cast<u128>(ai) * b;
  uint64_t lo = static_cast<uint64_t>(p), hi = static_cast<uint64_t>(p >> 64);
  add_to(lo, hi, carry);
  if constexpr (Accumulate) add_to(lo, hi, read_pair(rp));
  write_pair(rp, lo);
  return hi;
}

// One row: the limbs from `first` of r (ending at re) := (or +=, when
// Accumulate) ai times b; the carry goes into the limb above the row.
template <bool Accumulate>
inline void multiply_row(uint64_t ai, const uint32_t *be, int32_t nb, uint32_t *re, int32_t first) {
  const uint32_t *bp = be - 2;
  uint32_t *rp = re - 2 * first - 2;
  uint64_t carry = 0;
  for (int32_t j = nb / 2; j > 0; j--, bp -= 2, rp -= 2)
    carry = multiply_pair<Accumulate>(ai, read_pair(bp), rp, carry);
  if (nb & 1) {
    carry = multiply_pair<Accumulate>(ai, be[-nb], rp, carry);
    rp -= 2;
  }
  write_pair(rp, carry);
}

}  // namespace

// Rows reach two words past the product's top when both lengths are odd:
// limbs beyond the product are zero, and land in the scratch words below r.
void multiply_magnitudes(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb,
                         uint32_t *r) {
  const uint32_t *ae = a + na, *be = b + nb;
  uint32_t *re = r + na + nb;
  int32_t rows = (na + 1) / 2;
  auto limb = [&](int32_t k) { return 2 * k + 1 == na ? uint64_t{a[0]} : read_pair(ae - 2 * k - 2); };
  multiply_row<false>(limb(0), be, nb, re, 0);
  for (int32_t i = 1; i < rows; i++) multiply_row<true>(limb(i), be, nb, re, i);
}

}  // namespace intkernel
