// bits.h: strings of bits a 64-bit word at a time, for bit vectors and bit
// arrays.
//
// Bits are numbered from the most significant bit of each byte, so eight
// bytes loaded big-endian hold 64 bits in order from the word's most
// significant bit.  A bit string is a byte pointer and a bit position from
// it; its words are counted from the byte that holds its first bit, so the
// first word has `head` bits before the string and the last word may stop
// inside a byte.  No byte outside the bytes that hold the string is read or
// written: a body may end right after its last bit.  Bits of those bytes
// that do not belong to the string keep their values.
#pragma once

#include <stdint.h>
#include <string.h>

namespace bits {

inline uint64_t load_be(const uint8_t *p) {
  uint64_t w;
  memcpy(&w, p, 8);
  return __builtin_bswap64(w);
}
inline void store_be(uint8_t *p, uint64_t w) {
  w = __builtin_bswap64(w);
  memcpy(p, &w, 8);
}
inline uint64_t load_native(const uint8_t *p) {
  uint64_t w;
  memcpy(&w, p, 8);
  return w;
}
inline void store_native(uint8_t *p, uint64_t w) { memcpy(p, &w, 8); }

// The bits lo below hi of a word, counted from its most significant bit;
// 0 <= lo < hi <= 64.
inline uint64_t word_mask(int lo, int hi) {
  uint64_t m = ~0ull >> lo;
  return hi == 64 ? m : m & ~(~0ull >> hi);
}

// The words of the n bits from bit position off of base.
struct words {
  uint8_t *p;      // the byte of the first bit
  int head;        // bits of the first word before the string
  int64_t total;   // head + n
  int64_t nbytes;  // bytes that hold the string
  int64_t count;   // words, the last one possibly partial
};

inline words words_of(const void *base, int64_t off, int64_t n) {
  words w;
  w.p = (uint8_t *)base + (off >> 3);
  w.head = (int)(off & 7);
  w.total = w.head + n;
  w.nbytes = (w.total + 7) >> 3;
  w.count = n > 0 ? (w.total + 63) >> 6 : 0;
  return w;
}

// The bits of word j that belong to the string.
inline uint64_t mask_at(const words &w, int64_t j) {
  int64_t lo = j * 64;
  int a = j == 0 ? w.head : 0;
  int b = lo + 64 > w.total ? (int)(w.total - lo) : 64;
  return word_mask(a, b);
}

inline bool whole_word(const words &w, int64_t j) { return j * 8 + 8 <= w.nbytes; }

// Word j, big-endian; bytes past the string read as 0.
inline uint64_t word_at(const words &w, int64_t j) {
  const uint8_t *q = w.p + j * 8;
  if (whole_word(w, j)) return load_be(q);
  uint64_t v = 0;
  int64_t k = w.nbytes - j * 8;
  for (int t = 0; t < 8; t++) v = v << 8 | (t < k ? q[t] : 0);
  return v;
}

// Stores the bits of v under mask m into word j.
inline void put_word(const words &w, int64_t j, uint64_t v, uint64_t m) {
  uint8_t *q = w.p + j * 8;
  if (whole_word(w, j)) {
    store_be(q, m == ~0ull ? v : (load_be(q) & ~m) | (v & m));
    return;
  }
  int64_t k = w.nbytes - j * 8;
  for (int t = 0; t < k; t++) {
    uint8_t mb = (uint8_t)(m >> (56 - 8 * t)), vb = (uint8_t)(v >> (56 - 8 * t));
    q[t] = (uint8_t)((q[t] & ~mb) | (vb & mb));
  }
}

// A source: the 64 bits that start at any bit position p, negative too,
// of the bytes of a string; bits outside its bytes read as 0.
struct source {
  const uint8_t *p;
  int64_t nbytes;
};

inline source source_of(const void *base, int64_t off, int64_t n) {
  words w = words_of(base, off, n);
  return {w.p, w.nbytes};
}

inline uint64_t fetch(const source &s, int64_t pos) {
  int64_t b = pos >> 3;
  int sh = (int)(pos & 7);
  if (b >= 0 && b + 9 <= s.nbytes) {
    uint64_t v = load_be(s.p + b);
    return sh ? (v << sh) | (s.p[b + 8] >> (8 - sh)) : v;
  }
  uint64_t v = 0;
  for (int t = 0; t < 8; t++) {
    int64_t i = b + t;
    v = v << 8 | (i >= 0 && i < s.nbytes ? s.p[i] : 0);
  }
  int64_t i = b + 8;
  uint8_t extra = i >= 0 && i < s.nbytes ? s.p[i] : 0;
  return sh ? (v << sh) | (extra >> (8 - sh)) : v;
}

// The source word that lines up with word j of a destination string d,
// for a source string whose first bit is at position xhead of its bytes.
inline uint64_t fetch_for(const source &s, int xhead, const words &d, int64_t j) {
  return fetch(s, j * 64 - d.head + xhead);
}

// Two words at once, for the inner words of strings that start at the
// same bit of their bytes.  The operations of the BIT- family and copying
// are the same on a pair as on a word.
typedef uint64_t pair __attribute__((vector_size(16)));
inline pair load_pair(const uint8_t *p) {
  pair v;
  memcpy(&v, p, 16);
  return v;
}
inline void store_pair(uint8_t *p, pair v) { memcpy(p, &v, 16); }

// d := f(x, y) over n bytes in ascending order, in the bytes' own order.
// d may be x or y, or start before them.
template <class F>
inline void combine_bytes(uint8_t *d, const uint8_t *x, const uint8_t *y, int64_t n, F f) {
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) store_pair(d + i, f(load_pair(x + i), load_pair(y + i)));
  for (; i + 8 <= n; i += 8) store_native(d + i, f(load_native(x + i), load_native(y + i)));
}

// d := f(x, y) over n bits, where f works alike on words and pairs.  The
// inner words are combined in ascending order, and in descending order
// when descending is true (for a copy to a later place that shares bits
// with its source); the first and last words are read before any word is
// written.
template <class F>
inline void combine(void *dbase, int64_t doff, const void *xbase, int64_t xoff, const void *ybase,
                    int64_t yoff, int64_t n, F f, bool descending = false) {
  const words d = words_of(dbase, doff, n);
  if (d.count == 0) return;
  const source x = source_of(xbase, xoff, n), y = source_of(ybase, yoff, n);
  const int xh = (int)(xoff & 7), yh = (int)(yoff & 7);
  const int64_t last = d.count - 1;
  uint64_t first_v = f(fetch_for(x, xh, d, 0), fetch_for(y, yh, d, 0));
  uint64_t last_v = f(fetch_for(x, xh, d, last), fetch_for(y, yh, d, last));
  if (last > 1) {
    uint8_t *const dp = d.p;
    if (xh == d.head && yh == d.head) {
      // Same bit position in the byte: whole inner words in any byte order.
      if (descending)
        memmove(dp + 8, x.p + 8, (size_t)(last - 1) * 8);   // only a copy goes backward
      else
        combine_bytes(dp + 8, x.p + 8, y.p + 8, (last - 1) * 8, f);
    } else {
      const int64_t xs = xh - d.head, ys = yh - d.head;
      if (descending)
        for (int64_t j = last - 1; j >= 1; j--)
          store_be(dp + j * 8, f(fetch(x, j * 64 + xs), fetch(y, j * 64 + ys)));
      else
        for (int64_t j = 1; j < last; j++)
          store_be(dp + j * 8, f(fetch(x, j * 64 + xs), fetch(y, j * 64 + ys)));
    }
  }
  put_word(d, 0, first_v, mask_at(d, 0));
  if (last > 0) put_word(d, last, last_v, mask_at(d, last));
}

// Copies n bits, as memmove does: overlapping strings copy as if through
// a buffer.
inline void copy(void *dbase, int64_t doff, const void *sbase, int64_t soff, int64_t n) {
  int64_t da = (int64_t)(uintptr_t)dbase * 8 + doff, sa = (int64_t)(uintptr_t)sbase * 8 + soff;
  if (da == sa || n <= 0) return;
  bool later = da > sa && da < sa + n;
  combine(dbase, doff, sbase, soff, sbase, soff, n, [](auto a, auto) { return a; }, later);
}

// Sets n bits to b.
inline void fill(void *base, int64_t off, int64_t n, int b) {
  words d = words_of(base, off, n);
  if (d.count == 0) return;
  uint64_t v = b ? ~0ull : 0;
  int64_t last = d.count - 1;
  if (last > 1) memset(d.p + 8, b ? 0xff : 0, (size_t)(last - 1) * 8);
  put_word(d, 0, v, mask_at(d, 0));
  if (last > 0) put_word(d, last, v, mask_at(d, last));
}

// Number of one bits of a word, without the processor's own instruction,
// which the kernel is not built to assume.
inline int ones(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return (int)((x * 0x0101010101010101ull) >> 56);
}

// The one bits of the n whole words at p, by the processor's own count,
// for a caller that has found the processor has it.
__attribute__((target("popcnt"))) inline int64_t count_words_popcnt(const uint8_t *p, int64_t n) {
  int64_t c = 0;
  for (int64_t j = 0; j < n; j++) c += __builtin_popcountll(load_native(p + j * 8));
  return c;
}

// Whether the processor counts bits itself.  Asked anew each time (one
// CPUID), so that no answer is kept in the saved world: worth it for long
// runs of words only.
inline bool processor_counts_bits() {
  uint32_t a, b, c, d;
  __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1), "c"(0));
  return (c >> 23) & 1;
}

// Number of one bits among n.
inline int64_t count_ones(const void *base, int64_t off, int64_t n) {
  words d = words_of(base, off, n);
  if (d.count == 0) return 0;
  int64_t last = d.count - 1;
  int64_t c = ones(word_at(d, 0) & mask_at(d, 0));
  if (last > 0) c += ones(word_at(d, last) & mask_at(d, last));
  if (last > 256 && processor_counts_bits()) return c + count_words_popcnt(d.p + 8, last - 1);
  for (int64_t j = 1; j < last; j++) c += ones(load_native(d.p + j * 8));
  return c;
}

// Index of the first (or, from the end, the last) bit equal to b among n;
// -1 when none.  Inner words that hold no such bit are passed over in
// their bytes' own order.
inline int64_t position(const void *base, int64_t off, int64_t n, int b, bool from_end) {
  words d = words_of(base, off, n);
  const uint64_t flip = b ? 0 : ~0ull;
  auto found = [&](int64_t j) -> int64_t {
    uint64_t w = (word_at(d, j) ^ flip) & mask_at(d, j);
    if (!w) return -1;
    return j * 64 + (from_end ? 63 - __builtin_ctzll(w) : __builtin_clzll(w)) - d.head;
  };
  if (d.count == 0) return -1;
  const int64_t last = d.count - 1;
  const uint8_t *const p = d.p;
  int64_t i;
  if (!from_end) {
    if ((i = found(0)) >= 0) return i;
    int64_t j = 1;
    while (j < last && load_native(p + j * 8) == flip) j++;
    for (; j <= last; j++)
      if ((i = found(j)) >= 0) return i;
  } else {
    if ((i = found(last)) >= 0) return i;
    int64_t j = last - 1;
    while (j >= 1 && load_native(p + j * 8) == flip) j--;
    for (; j >= 0; j--)
      if ((i = found(j)) >= 0) return i;
  }
  return -1;
}

// True when the n bits of x and of y are the same.
inline bool equal(const void *xbase, int64_t xoff, const void *ybase, int64_t yoff, int64_t n) {
  const words d = words_of(xbase, xoff, n);
  if (d.count == 0) return true;
  const source y = source_of(ybase, yoff, n);
  const int yh = (int)(yoff & 7);
  const int64_t last = d.count - 1;
  auto edge = [&](int64_t j) { return ((word_at(d, j) ^ fetch_for(y, yh, d, j)) & mask_at(d, j)) == 0; };
  if (!edge(0) || !edge(last)) return false;
  if (last <= 1) return true;
  if (yh == d.head) return memcmp(d.p + 8, y.p + 8, (size_t)(last - 1) * 8) == 0;
  const int64_t ys = yh - d.head;
  for (int64_t j = 1; j < last; j++)
    if (load_be(d.p + j * 8) != fetch(y, j * 64 + ys)) return false;
  return true;
}

}  // namespace bits
