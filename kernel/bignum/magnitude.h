// magnitude.h: loops on magnitudes, arrays of 32-bit words stored most
// significant first.  Each takes a pointer to the most significant word and
// a word count; none allocates.  Outputs may coincide with an input only
// where a comment says so.
#pragma once

#include <cstdint>

namespace intkernel {

// r[0..na) := a + b for na >= nb >= 1; returns the carry out of the top.
inline uint32_t add_magnitudes(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb,
                               uint32_t *r) {
  uint64_t t = 0;
  int32_t i = na - 1, j = nb - 1;
  for (; j >= 0; i--, j--) {
    t += static_cast<uint64_t>(a[i]) + b[j];
    r[i] = static_cast<uint32_t>(t);
    t >>= 32;
  }
  for (; t && i >= 0; i--) {
    t += a[i];
    r[i] = static_cast<uint32_t>(t);
    t >>= 32;
  }
  for (; i >= 0; i--) r[i] = a[i];
  return static_cast<uint32_t>(t);
}

// r[0..na) := a - b for a >= b, na >= nb >= 1.
inline void subtract_magnitudes(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb,
                                uint32_t *r) {
  uint64_t borrow = 0;
  int32_t i = na - 1, j = nb - 1;
  for (; j >= 0; i--, j--) {
    uint64_t t = static_cast<uint64_t>(a[i]) - b[j] - borrow;
    r[i] = static_cast<uint32_t>(t);
    borrow = t >> 63;
  }
  for (; borrow && i >= 0; i--) {
    r[i] = a[i] - 1;
    borrow = a[i] == 0;
  }
  for (; i >= 0; i--) r[i] = a[i];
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

// r[0..na) -= a * w; returns the borrow out of the top.
inline uint64_t subtract_multiple(const uint32_t *a, int32_t na, uint32_t w, uint32_t *r) {
  uint64_t carry = 0;
  for (int32_t i = na - 1; i >= 0; i--) {
    uint64_t p = static_cast<uint64_t>(a[i]) * w + carry;
    uint32_t low = static_cast<uint32_t>(p);
    carry = (p >> 32) + (r[i] < low);
    r[i] -= low;
  }
  return carry;
}

// (hi * 2^32 + lo) / d for hi < d; the remainder replaces hi.  On x86-64
// one divl, which would trap if hi >= d, so it serves only the kernel's own
// loops, where the bound holds by construction.
inline uint32_t divide_step(uint32_t lo, uint32_t d, uint32_t &hi) {
#if defined(__x86_64__)
  uint32_t q, r;
  __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  hi = r;
  return q;
#else
  uint64_t n = static_cast<uint64_t>(hi) << 32 | lo;
  hi = static_cast<uint32_t>(n % d);
  return static_cast<uint32_t>(n / d);
#endif
}

// q[0..n) := (r * 2^(32n) + a) / d for r < d; returns the remainder.  q may be a.
inline uint32_t divide_by_word(const uint32_t *a, int32_t n, uint32_t d, uint32_t r,
                               uint32_t *q) {
  for (int32_t i = 0; i < n; i++) q[i] = divide_step(a[i], d, r);
  return r;
}

// r[0..na + nb) := a * b, for 1 <= na <= nb; r may not overlap a or b.
void multiply_magnitudes(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb, uint32_t *r);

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
