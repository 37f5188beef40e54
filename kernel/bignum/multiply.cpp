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

#if defined(__x86_64__)
// One limb of multiply_pairs at byte offset OFF from the index: ai times
// the limb of b plus the carry in register IN (plus the limb of r when
// accumulating) into the limb of r, the carry out left in register OUT.
#define MULTIPLY_LIMB(OFF, IN, OUT)                  \
  "movq " OFF "(%[b],%[j],8), %%rax\n\t"             \
  "rolq $32, %%rax\n\t"                              \
  "mulq %[ai]\n\t"                                   \
  "addq " IN ", %%rax\n\t"                           \
  "adcq $0, %%rdx\n\t"                               \
  "rolq $32, %%rax\n\t"                              \
  "movq %%rax, " OFF "(%[r],%[j],8)\n\t"             \
  "movq %%rdx, " OUT "\n\t"
#define ADD_MULTIPLE_LIMB(OFF, IN, OUT)              \
  "movq " OFF "(%[b],%[j],8), %%rax\n\t"             \
  "rolq $32, %%rax\n\t"                              \
  "mulq %[ai]\n\t"                                   \
  "addq " IN ", %%rax\n\t"                           \
  "adcq $0, %%rdx\n\t"                               \
  "movq " OFF "(%[r],%[j],8), " OUT "\n\t"           \
  "rolq $32, " OUT "\n\t"                            \
  "addq " OUT ", %%rax\n\t"                          \
  "adcq $0, %%rdx\n\t"                               \
  "rolq $32, %%rax\n\t"                              \
  "movq %%rax, " OFF "(%[r],%[j],8)\n\t"             \
  "movq %%rdx, " OUT "\n\t"

// The pairs limbs of r from rs := (or +=, when Accumulate) ai times the
// pairs limbs of b from bs, plus carry, least significant first; returns the
// carry out.  GCC keeps the 128-bit products of this loop in memory, and its
// two pointers in two registers; written out, one index serves both, the
// carry stays in a register, and two limbs a turn halve the loop's own
// instructions.
template <bool Accumulate>
inline uint64_t multiply_pairs(uint64_t ai, const uint32_t *bs, int64_t pairs, uint32_t *rs, uint64_t carry) {
  if (pairs & 1) {
    pairs--;
    carry = multiply_pair<Accumulate>(ai, read_pair(bs + 2 * pairs), rs + 2 * pairs, carry);
  }
  if (pairs == 0) return carry;
  int64_t j = pairs - 2;
  uint64_t middle;
#define TWO_LIMBS_A_TURN(LIMB)                                                                        \
  __asm__ volatile("1:\n\t" LIMB("8", "%[carry]", "%[middle]") LIMB("0", "%[middle]", "%[carry]")     \
                   "subq $2, %[j]\n\t"                                                                  \
                   "jns 1b"                                                                             \
                   : [j] "+r"(j), [carry] "+r"(carry), [middle] "=&r"(middle)                           \
                   : [ai] "r"(ai), [b] "r"(bs), [r] "r"(rs)                                             \
                   : "rax", "rdx", "cc", "memory")
  if constexpr (Accumulate)
    TWO_LIMBS_A_TURN(ADD_MULTIPLE_LIMB);
  else
    TWO_LIMBS_A_TURN(MULTIPLY_LIMB);
#undef TWO_LIMBS_A_TURN
  return carry;
}
#undef MULTIPLY_LIMB
#undef ADD_MULTIPLE_LIMB
#else
template <bool Accumulate>
inline uint64_t multiply_pairs(uint64_t ai, const uint32_t *bs, int64_t pairs, uint32_t *rs, uint64_t carry) {
  for (int64_t j = pairs - 1; j >= 0; j--)
    carry = multiply_pair<Accumulate>(ai, read_pair(bs + 2 * j), rs + 2 * j, carry);
  return carry;
}
#endif

// One row: the limbs from `first` of r (ending at re) := (or +=, when
// Accumulate) ai times b; returns the carry limb, which belongs in the limb
// above the row.
template <bool Accumulate>
inline uint64_t multiply_row(uint64_t ai, const uint32_t *be, int32_t nb, uint32_t *re, int32_t first) {
  int32_t pairs = nb / 2;
  uint32_t *rs = re - 2 * first - 2 * pairs;
  uint64_t carry = multiply_pairs<Accumulate>(ai, be - 2 * pairs, pairs, rs, 0);
  if (nb & 1) carry = multiply_pair<Accumulate>(ai, be[-nb], rs - 2, carry);
  return carry;
}

}  // namespace

// Every row's carry limb lies inside the product but the last one's: with
// one length odd it is the product's top word alone, with both odd it lies
// past the product (and is zero), so nothing is written outside r.
void multiply_magnitudes(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb,
                         uint32_t *r) {
  const uint32_t *ae = a + na, *be = b + nb;
  uint32_t *re = r + na + nb;
  int32_t rows = (na + 1) / 2, row_limbs = (nb + 1) / 2;
  auto limb = [&](int32_t k) { return 2 * k + 1 == na ? uint64_t{a[0]} : read_pair(ae - 2 * k - 2); };
  uint64_t carry = multiply_row<false>(limb(0), be, nb, re, 0);
  for (int32_t i = 1; i < rows; i++) {
    write_pair(re - 2 * (i - 1 + row_limbs) - 2, carry);
    carry = multiply_row<true>(limb(i), be, nb, re, i);
  }
  uint32_t *top = re - 2 * (rows - 1 + row_limbs) - 2;
  switch ((na & 1) + (nb & 1)) {
    case 0: write_pair(top, carry); break;
    case 1: top[1] = static_cast<uint32_t>(carry); break;
    default: break;
  }
}

void multiply_into(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb, uint32_t *r) {
  if (na < 2 * HALVING_LIMBS - 1 || !multiply_by_halves(a, na, b, nb, r)) multiply_magnitudes(a, na, b, nb, r);
}

}  // namespace intkernel
