// magnitude.h: loops on magnitudes, arrays of 32-bit words stored most
// significant first.  Each takes a pointer to the most significant word and
// a word count; none allocates.  Outputs may coincide with an input only
// where a comment says so.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace intkernel {

// The word pair p[0] (high), p[1] (low) as one 64-bit limb, by one
// unaligned load with its halves swapped, and back.
inline uint64_t read_pair(const uint32_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v << 32 | v >> 32;
}
inline void write_pair(uint32_t *p, uint64_t v) {
  v = v << 32 | v >> 32;
  std::memcpy(p, &v, 8);
}

// x + y + carry (or x - y - carry when Subtract), the carry (borrow) out,
// 0 or 1, left in carry.
template <bool Subtract>
inline uint64_t add_limbs(unsigned char &carry, uint64_t x, uint64_t y) {
#if defined(__x86_64__)
  unsigned long long v;
  carry = Subtract ? _subborrow_u64(carry, x, y, &v) : _addcarry_u64(carry, x, y, &v);
  return v;
#else
  uint64_t v = Subtract ? x - y - carry : x + y + carry;
  carry = Subtract ? (x < y || (x == y && carry)) : (v < x || (v == x && carry));
  return v;
#endif
}

// r[0..na) := a + b (or a - b when Subtract, for a >= b), na >= nb >= 1;
// returns the carry (borrow) out of the top.  r may be a.  The words of b
// go two at a time as 64-bit limbs, then the carry runs on through a and
// the rest of a is copied.
template <bool Subtract>
inline uint32_t combine_magnitudes(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb,
                                   uint32_t *r) {
  unsigned char carry = 0;
  int32_t i = na, j = nb;  // one past the words still to do
  for (; j >= 2; i -= 2, j -= 2) {
    write_pair(r + i - 2, add_limbs<Subtract>(carry, read_pair(a + i - 2), read_pair(b + j - 2)));
  }
  if (j == 1) {
    uint64_t t = Subtract ? uint64_t{a[i - 1]} - b[0] - carry : uint64_t{a[i - 1]} + b[0] + carry;
    r[--i] = static_cast<uint32_t>(t);
    carry = (t >> 32) != 0;
  }
  for (; carry && i > 0; i--) {
    uint32_t w = a[i - 1];
    r[i - 1] = Subtract ? w - 1 : w + 1;
    carry = Subtract ? w == 0 : w == 0xffffffffu;
  }
  if (r != a && i > 0) std::memcpy(r, a, static_cast<size_t>(i) * 4);
  return carry;
}
inline uint32_t add_magnitudes(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb,
                               uint32_t *r) {
  return combine_magnitudes<false>(a, na, b, nb, r);
}
inline void subtract_magnitudes(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb,
                                uint32_t *r) {
  combine_magnitudes<true>(a, na, b, nb, r);
}

// r[0..na) := a * w, or r[0..na) += a * w when Accumulate; returns the
// carry word above.
template <bool Accumulate>
inline uint32_t multiply_row(const uint32_t *a, int32_t na, uint32_t w, uint32_t *r) {
  uint64_t carry = 0;
  for (int32_t i = na - 1; i >= 0; i--) {
    uint64_t t = static_cast<uint64_t>(a[i]) * w + carry;
    if constexpr (Accumulate) t += r[i];
    r[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  return static_cast<uint32_t>(carry);
}
inline uint32_t multiply_by_word(const uint32_t *a, int32_t na, uint32_t w, uint32_t *r) {
  return multiply_row<false>(a, na, w, r);
}
inline uint32_t add_multiple(const uint32_t *a, int32_t na, uint32_t w, uint32_t *r) {
  return multiply_row<true>(a, na, w, r);
}

// The 2 * pairs words ending at r (exclusive) -= w times the 2 * pairs
// words ending at a, both read as 64-bit limbs from their word pairs;
// returns the borrow limb out of the top.
inline uint64_t subtract_multiple_pairs(const uint32_t *a_end, int32_t pairs, uint64_t w,
                                        uint32_t *r_end) {
  uint64_t borrow = 0;
  if (pairs <= 0) return 0;
  const uint32_t *ap = a_end - 2;
  uint32_t *rp = r_end - 2;
#if defined(__x86_64__)
  // GCC keeps the 128-bit product of this loop in memory; written out, the
  // borrow stays in a register.
  uint64_t scratch;
  __asm__ volatile(
      "1:\n\t"
      "movq (%[ap]), %%rax\n\t"
      "rolq $32, %%rax\n\t"
      "mulq %[w]\n\t"
      "addq %[borrow], %%rax\n\t"
      "adcq $0, %%rdx\n\t"
      "movq (%[rp]), %[scratch]\n\t"
      "rolq $32, %[scratch]\n\t"
      "subq %%rax, %[scratch]\n\t"
      "adcq $0, %%rdx\n\t"
      "rolq $32, %[scratch]\n\t"
      "movq %[scratch], (%[rp])\n\t"
      "movq %%rdx, %[borrow]\n\t"
      "subq $8, %[ap]\n\t"
      "subq $8, %[rp]\n\t"
      "decl %[pairs]\n\t"
      "jnz 1b"
      : [ap] "+r"(ap), [rp] "+r"(rp), [pairs] "+r"(pairs), [borrow] "+r"(borrow),
        [scratch] "=&r"(scratch)
      : [w] "r"(w)
      : "rax", "rdx", "cc", "memory");
#else
  for (; pairs > 0; pairs--, ap -= 2, rp -= 2) {
    unsigned __int128 t = static_cast<unsigned __int128>(w) * read_pair(ap) + borrow;
    uint64_t low = static_cast<uint64_t>(t), v = read_pair(rp);
    borrow = static_cast<uint64_t>(t >> 64) + (v < low);
    write_pair(rp, v - low);
  }
#endif
  return borrow;
}

// r[0..na) -= a * w; returns the borrow out of the top.  Works on word
// pairs from the least significant end, with the odd top word alone.
inline uint64_t subtract_multiple(const uint32_t *a, int32_t na, uint32_t w, uint32_t *r) {
  uint64_t borrow = subtract_multiple_pairs(a + na, na / 2, w, r + na);
  if (na & 1) {
    uint64_t t = static_cast<uint64_t>(w) * a[0] + borrow;
    uint32_t low = static_cast<uint32_t>(t);
    borrow = (t >> 32) + (r[0] < low);
    r[0] -= low;
  }
  return borrow;
}

// (hi * 2^bits + lo) / d for a Word of 32 or 64 bits and hi < d; the
// remainder replaces hi.  On x86-64 one divl or divq, which would trap if
// hi >= d, so it serves only the kernel's own loops, where the bound holds
// by construction.
template <class Word>
inline Word divide_double_word(Word lo, Word d, Word &hi) {
  static_assert(sizeof(Word) == 4 || sizeof(Word) == 8);
#if defined(__x86_64__)
  Word q, r;
  if constexpr (sizeof(Word) == 4)
    __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  else
    __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  hi = r;
  return q;
#else
  using Double = std::conditional_t<sizeof(Word) == 4, uint64_t, unsigned __int128>;
  Double n = static_cast<Double>(hi) << (8 * sizeof(Word)) | lo;
  hi = static_cast<Word>(n % d);
  return static_cast<Word>(n / d);
#endif
}

// q[0..n) := (r * 2^(32n) + a) / d for r < d; returns the remainder.  q may be a.
inline uint32_t divide_by_word(const uint32_t *a, int32_t n, uint32_t d, uint32_t r,
                               uint32_t *q) {
  for (int32_t i = 0; i < n; i++) q[i] = divide_double_word(a[i], d, r);
  return r;
}

// r[0..na + nb) := a * b, for 1 <= na <= nb; r may not overlap a or b, and
// nothing outside it is written.  multiply_magnitudes is the schoolbook;
// multiply_by_halves does the same for operands of HALVING_LIMBS 64-bit
// limbs or more, in the free space below avma, false (nothing done) when
// that space is short; multiply_into takes the one that suits.
constexpr int32_t HALVING_LIMBS = 24;
bool multiply_by_halves(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb, uint32_t *r);
void multiply_magnitudes(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb, uint32_t *r);
void multiply_into(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb, uint32_t *r);

// r[0..n) := a << bits with 0 <= bits < 32, dropping the bits shifted out of
// a[0]; r may be a.
inline void shift_left_magnitude(const uint32_t *a, int32_t n, int32_t bits, uint32_t *r) {
  if (bits == 0) {
    for (int32_t i = 0; i < n; i++) r[i] = a[i];
    return;
  }
  for (int32_t i = 0; i < n - 1; i++) r[i] = a[i] << bits | a[i + 1] >> (32 - bits);
  r[n - 1] = a[n - 1] << bits;
}

// The n words of a shifted right by 0 <= bits < 32, into r[0..n), or into
// r[0..n-1) without the top word when drop_top; r may be a.
inline void shift_right_magnitude(const uint32_t *a, int32_t n, int32_t bits, uint32_t *r,
                                  bool drop_top) {
  if (bits == 0) {
    for (int32_t i = 0; i < n; i++) r[i] = a[i];
    return;
  }
  int32_t out = 0;
  if (!drop_top) r[out++] = a[0] >> bits;
  for (int32_t i = 1; i < n; i++) r[out++] = a[i] >> bits | a[i - 1] << (32 - bits);
}

}  // namespace intkernel
