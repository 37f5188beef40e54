// radix.cpp: integers to and from digits in a radix 2..36.
//
// Short numbers go word by word: printing divides the magnitude by the
// largest power of the radix below 2^31 again and again, each division
// giving that many digits; reading multiplies by the largest power below
// 2^32 and adds a group of digits.  Both are quadratic.  Longer numbers go
// by halves over the powers P[k] = radix^(d * 2^k): printing divides by the
// P[k] just below the number and prints quotient and remainder, the
// remainder padded with zeros to its full d * 2^k digits; reading splits
// the digits so that the low part has d * 2^k of them and computes
// high * P[k] + low.  With Karatsuba products and the recursive division
// the cost is a few products of the number's length.
#include <cstring>

#include "bignum/intkernel_local.h"
#include "bignum/radix.h"

using namespace intkernel;

namespace {

constexpr char digit_chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Magnitudes of at most this many words are printed word by word.
constexpr int32_t PRINT_LEAF_WORDS = 48;
// Digit strings of at most this many groups (of the digits that fit a
// word) are read group by group.
constexpr int32_t READ_LEAF_GROUPS = 40;

// The largest power of base not above limit, and its exponent.
void group_of(int32_t base, uint64_t limit, uint32_t *scale, int32_t *digits) {
  uint64_t c = static_cast<uint64_t>(base);
  int32_t d = 1;
  while (c * static_cast<uint64_t>(base) <= limit) {
    c *= static_cast<uint64_t>(base);
    d++;
  }
  *scale = static_cast<uint32_t>(c);
  *digits = d;
}

template <int BASE>
int32_t magnitude_digits_in(uint32_t *words, int32_t n, int32_t radix, char *buf, int32_t end) {
  const uint32_t base = BASE ? BASE : static_cast<uint32_t>(radix);
  uint32_t chunk;
  int32_t digits;
  if (BASE == 10) {  // a division by a constant is a multiplication
    chunk = 1000000000u;
    digits = 9;
  } else {
    group_of(static_cast<int32_t>(base), 0x7fffffff, &chunk, &digits);
  }
  int32_t k = end;
  int32_t top = first_nonzero(words, 0, n);
  while (top < n) {
    uint64_t rem = 0;
    for (int32_t w = top; w < n; w++) {
      uint64_t t = rem << 32 | words[w];
      words[w] = static_cast<uint32_t>(t / chunk);
      rem = t % chunk;
    }
    top = first_nonzero(words, top, n);
    uint32_t r = static_cast<uint32_t>(rem);
    // Every chunk but the leading one has all its digits.
    for (int32_t d = 0; d < digits && (top < n || r); d++) {
      buf[--k] = digit_chars[r % base];
      r /= base;
    }
  }
  if (k == end) buf[--k] = '0';
  return k;
}

// The powers radix^(width[k]), width[k] = d * 2^k, as far as a number needs.
struct Powers {
  GEN power[24];
  int32_t width[24];
  int32_t count;
};

// May signal.
// powers.power[0] := the group scale, then squares while more() says the
// next one is wanted.
template <class More>
void make_powers(Powers &powers, uint32_t scale, int32_t digits, More more) {
  powers.power[0] = int_from_uint64(scale, 1);
  powers.width[0] = digits;
  powers.count = 1;
  while (powers.count < 24 && more(powers.power[powers.count - 1], powers.width[powers.count - 1])) {
    GEN p = powers.power[powers.count - 1];
    if (2 * (lgef(p) - 2) > INT_MAX_WORDS) number_too_long();
    powers.power[powers.count] = mulii(p, p);
    powers.width[powers.count] = 2 * powers.width[powers.count - 1];
    powers.count++;
  }
}

// May signal.
// The digits of the magnitude of y > 0 (or 0 when padded), written
// backwards ending below buf[end]: exactly width of them with leading zeros
// when width is not 0, else without.  y is below power[k + 1] (or any y
// when k is the last power).
int32_t emit_digits(const Powers &powers, GEN y, int32_t k, int32_t width, int32_t base, char *buf,
                    int32_t end) {
  int32_t n = lgef(y) - 2;
  if (n <= PRINT_LEAF_WORDS || k < 0) {
    uint32_t words[PRINT_LEAF_WORDS];
    std::memcpy(words, y + 2, static_cast<size_t>(n) * 4);
    int32_t start = magnitude_digits(words, n, base, buf, end);
    if (width)
      while (start > end - width) buf[--start] = '0';
    return start;
  }
  if (width == 0 && cmpii(y, powers.power[k]) < 0) return emit_digits(powers, y, k - 1, 0, base, buf, end);
  uintptr_t av = avma;
  GEN r;
  GEN q = divide_recursive(y, powers.power[k], &r);
  int32_t low = powers.width[k];
  emit_digits(powers, r, k - 1, low, base, buf, end);
  int32_t start = emit_digits(powers, q, k - 1, width ? width - low : 0, base, buf, end - low);
  avma = av;
  return start;
}

inline int32_t digit_weight(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// May signal.
// The integer of at most READ_LEAF_GROUPS groups of digits, positive.
GEN leaf_value(const char *s, int32_t n, int32_t base, int32_t digits) {
  uint32_t words[READ_LEAF_GROUPS + 1];  // least significant first
  int32_t nw = 0;
  for (int32_t i = 0; i < n;) {
    uint32_t factor = 1, group = 0;  // a short last group scales by its own digits
    for (int32_t j = 0; j < digits && i < n; j++, i++) {
      factor *= static_cast<uint32_t>(base);
      group = group * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit_weight(s[i]));
    }
    uint64_t carry = group;
    for (int32_t w = 0; w < nw; w++) {
      uint64_t t = static_cast<uint64_t>(words[w]) * factor + carry;
      words[w] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) words[nw++] = static_cast<uint32_t>(carry);
  }
  if (nw == 0) return gzero;
  GEN z = alloc_int(static_cast<uint32_t>(nw + 2));
  z[1] = sign_word(1, static_cast<uint32_t>(nw + 2));
  for (int32_t w = 0; w < nw; w++) z[2 + w] = words[nw - 1 - w];
  return z;
}

// May signal.
// The integer of the n digits at s, positive or zero; the low part of every
// split has width[k] digits for the largest k that leaves a high part.
GEN digits_value(const Powers &powers, const char *s, int32_t n, int32_t k, int32_t base) {
  if (n <= READ_LEAF_GROUPS * powers.width[0]) {
    return leaf_value(s, n, base, powers.width[0]);
  }
  while (powers.width[k] >= n) k--;
  uintptr_t av = avma;
  int32_t low = powers.width[k];
  GEN high = digits_value(powers, s, n - low, k, base);
  GEN rest = digits_value(powers, s + n - low, low, k - 1, base);
  if (signe(high) && lgef(high) + lgef(powers.power[k]) - 2 > INT_MAX_WORDS) number_too_long();
  GEN scaled = mulii(high, powers.power[k]);
  uintptr_t tetpil = avma;
  return gerepile(av, tetpil, addii(scaled, rest));
}

}  // namespace

int32_t digit_room(int32_t nwords, int32_t base) {
  int32_t bits_per_digit = 1;
  while ((2 << bits_per_digit) <= base) bits_per_digit++;
  return nwords * 32 / bits_per_digit + 1;
}

int32_t magnitude_digits(uint32_t *words, int32_t n, int32_t base, char *buf, int32_t end) {
  return base == 10 ? magnitude_digits_in<10>(words, n, 10, buf, end)
                    : magnitude_digits_in<0>(words, n, base, buf, end);
}

// May signal.
int32_t integer_digits(GEN x, int32_t base, char *buf, int32_t end) {
  int32_t n = lgef(x) - 2;
  if (n <= PRINT_LEAF_WORDS) {
    uint32_t words[PRINT_LEAF_WORDS];
    std::memcpy(words, x + 2, static_cast<size_t>(n) * 4);
    return magnitude_digits(words, n, base, buf, end);
  }
  uintptr_t av = avma;
  uintptr_t outer = open_computation();
  uint32_t scale;
  int32_t digits;
  group_of(base, 0x7fffffff, &scale, &digits);
  Powers powers;
  // A power is squared while the square is no longer than the number, so
  // that the last one lies below it and the next beyond it.
  make_powers(powers, scale, digits, [&](GEN p, int32_t) { return 2 * (lgef(p) - 2) - 1 <= n; });
  int32_t start = emit_digits(powers, absi(x), powers.count - 1, 0, base, buf, end);
  avma = av;
  close_computation(outer);
  return start;
}

// May signal.
GEN integer_from_digits(const char *s, int32_t n, int32_t base, bool negative) {
  uint32_t scale;
  int32_t digits;
  group_of(base, 0xffffffffu, &scale, &digits);
  uintptr_t av = avma;
  uintptr_t outer = open_computation();
  GEN v;
  if (n <= READ_LEAF_GROUPS * digits) {
    v = leaf_value(s, n, base, digits);
  } else {
    Powers powers;
    make_powers(powers, scale, digits, [&](GEN, int32_t width) { return 2 * width < n; });
    uintptr_t tetpil = avma;
    v = gerepile(av, tetpil, digits_value(powers, s, n, powers.count - 1, base));
  }
  if (negative && signe(v)) v[1] = sign_word(-1, static_cast<uint32_t>(lgef(v)));
  close_computation(outer);
  return v;
}
