// convert.cpp: decimal conversion of kernel integers and the integer part
// and decimal fraction of floating reals.
//
// A floating real (type 2) keeps its sign byte in word 1 bits 24-31 and its
// binary exponent plus 0x800000 in bits 0-23; words 2 to lg-1 hold the
// mantissa with the top bit of word 2 set, read as a binary fraction with
// the point after its first bit.
#include <cstring>

#include "bignum/intkernel_local.h"
#include "bignum/magnitude.h"

using namespace intkernel;

namespace {

constexpr uint32_t BILLION = 1000000000u;

int32_t real_exponent(GEN x) { return static_cast<int32_t>(x[1] & 0xffffffu) - 0x800000; }
bool is_integer(GEN x) { return (x[0] >> 24) == INT_TYPE_INTEGER; }

constexpr uint64_t BILLION_SQUARED = uint64_t{BILLION} * BILLION;

// The n words from a (most significant first) := their quotient by 10^18,
// two words at a time (an odd top word alone); returns the remainder.
uint64_t divide_by_billion_squared(uint32_t *a, int32_t n) {
  uint64_t r = 0;
  int32_t i = 0;
  if (n & 1) {
    r = a[0];
    a[0] = 0;
    i = 1;
  }
  for (; i < n; i += 2) write_pair(a + i, divide_double_word(read_pair(a + i), BILLION_SQUARED, r));
  return r;
}

}  // namespace

// May signal.
// The base-10^9 digits of |v| at out, least significant first: exactly
// `count` of them (zeros on top) when count > 0, else as many as it has
// (one for zero).  Divides a copy by 10^18 again and again.  Returns the
// number written.
static int32_t digits_by_division(GEN v, int32_t count, uint32_t *out) {
  uintptr_t av = avma;
  int32_t n = lgef(v) - 2;
  uint32_t *digit = out;
  if (n > 0) {
    uint32_t *w = alloc_int(static_cast<uint32_t>(n));
    std::memcpy(w, v + 2, static_cast<size_t>(n) * 4);
    while (n > 0) {
      uint64_t r = divide_by_billion_squared(w, n);
      *digit++ = static_cast<uint32_t>(r % BILLION);
      *digit++ = static_cast<uint32_t>(r / BILLION);
      int32_t first = first_nonzero(w, 0, n);
      w += first;
      n -= first;
    }
    if (digit[-1] == 0) digit--;  // the last remainder had one digit only
  } else {
    *digit++ = 0;
  }
  while (digit - out < count) *digit++ = 0;
  avma = av;
  return static_cast<int32_t>(digit - out);
}

// Numbers of at most this many words get their digits by division.
constexpr int32_t DIVISION_WORDS = 40;

// May signal.
// The same by halves: |v| = q * 10^(9 * 2^k) + r, where the power has
// about half v's words; r gives exactly 2^k digits, q the rest.
// powers[k] is 10^(9 * 2^k).
static int32_t digits_by_halves(GEN v, int32_t count, uint32_t *out, const GEN *powers) {
  int32_t n = lgef(v) - 2;
  if (n <= DIVISION_WORDS) return digits_by_division(v, count, out);
  int32_t k = 0;
  while (2 * (lgef(powers[k + 1]) - 2) <= n + 1) k++;
  uintptr_t av = avma;
  GEN r;
  GEN q = dvmdii(v, powers[k], &r);
  int32_t low = 1 << k;
  digits_by_halves(r, low, out, powers);
  int32_t high = digits_by_halves(q, count ? count - low : 0, out + low, powers);
  avma = av;
  return low + high;
}

// May signal.
// Digits of |x| in base 10^9 after a sentinel -1, least significant first,
// below avma (which is left as at entry); returns the address just past the
// most significant digit.  Long numbers go by halves when the stack has
// room for the powers of 10^9 and the quotients besides the digits;
// otherwise, by division, they need no more than the digits and one copy.
extern "C" GEN convi(GEN x) {
  uintptr_t av = avma;
  uintptr_t outer = open_computation();
  int32_t n = lgef(x) - 2;
  // 32 bits hold 9.63 decimal digits: 1.0704 base-10^9 digits per word,
  // and the division may write one zero digit more before dropping it.
  int32_t most = n + n / 13 + 3;
  GEN block = alloc_int(static_cast<uint32_t>(most + 2));
  block[1] = 0xffffffffu;
  uint32_t *digits = block + 2;
  int32_t count;
  if (n > DIVISION_WORDS && int_stack_room(static_cast<uintptr_t>(10 * n + 64) * 4)) {
    GEN powers[20];
    powers[0] = int_from_uint64(BILLION, 1);
    int32_t k = 0;
    while (2 * (lgef(powers[k]) - 2) <= n + 1) {
      powers[k + 1] = mulii(powers[k], powers[k]);
      k++;
    }
    count = digits_by_halves(x, 0, digits, powers);
  } else {
    count = digits_by_division(x, 0, digits);
  }
  avma = av;
  close_computation(outer);
  return digits + count;
}

// May signal.
// The fractional part of |x| in base 10^9, most significant digit first,
// after a word holding the count of decimal digits it stands for; below
// avma, which is left as at entry.
extern "C" GEN confrac(GEN x) {
  uintptr_t av = avma;
  uintptr_t outer = open_computation();
  int32_t nm = lg(x) - 2;
  int64_t bits = 32 * static_cast<int64_t>(lg(x)) - 64 + (0x7fffff - static_cast<int64_t>(x[1] & 0xffffff));
  int32_t count = bits > 0 ? static_cast<int32_t>(0.30103 * static_cast<double>(bits)) + 1 : 1;
  int32_t ndigits = (count + 17) / 9 - 1;
  GEN block = alloc_int(static_cast<uint32_t>(ndigits + 1));
  block[0] = static_cast<uint32_t>(count);
  // The fraction as nw words with the binary point above the first: the
  // mantissa's low `bits` bits shifted left by s to fill whole words.
  int32_t nw = bits > 0 ? static_cast<int32_t>((bits + 31) / 32) : 0;
  if (nw == 0) {
    for (int32_t i = 0; i < ndigits; i++) block[1 + i] = 0;
  } else {
    GEN work = alloc_int(static_cast<uint32_t>(nw + nm + 1));
    uint32_t *fraction = work, *shifted = work + nw;  // shifted: nm + 1 words
    int32_t s = static_cast<int32_t>(32 * static_cast<int64_t>(nw) - bits);
    shifted[0] = s ? x[2] >> (32 - s) : 0;
    shift_left_magnitude(x + 2, nm, s, shifted + 1);
    int32_t take = nw < nm + 1 ? nw : nm + 1;
    std::memmove(fraction + nw - take, shifted + (nm + 1 - take), static_cast<size_t>(take) * 4);
    std::memset(fraction, 0, static_cast<size_t>(nw - take) * 4);
    for (int32_t i = 0; i < ndigits; i++)
      block[1 + i] = multiply_by_word(fraction, nw, BILLION, fraction);
  }
  avma = av;
  close_computation(outer);
  return block;
}

// |x|'s integer part from a real: the top e+1 bits of the mantissa, in
// `words` words at z + offset; the remaining bits tell whether any
// fraction was cut off.
static bool integer_part(GEN x, int32_t e, int32_t words, uint32_t *out) {
  int32_t sh = 31 - (e & 31);
  shift_right_magnitude(x + 2, words, sh, out, false);
  bool fraction = sh && (x[1 + words] & ((1u << sh) - 1));
  for (int32_t i = 2 + words; !fraction && i < lg(x); i++) fraction = x[i] != 0;
  return fraction;
}

// May signal.
static int32_t integer_words(GEN x, int32_t e) {
  int32_t words = (e >> 5) + 1;
  if (words > lg(x) - 2) bignum_err(INT_ERR_EXPONENT);
  return words;
}

// May signal.
extern "C" GEN mptrunc(GEN x) {
  if (is_integer(x)) return icopy(x);
  int32_t sign = signe(x), e = real_exponent(x);
  if (sign == 0 || e < 0) return gzero;
  int32_t words = integer_words(x, e);
  GEN z = alloc_int(static_cast<uint32_t>(words + 2));
  z[1] = sign_word(sign, static_cast<uint32_t>(words + 2));
  integer_part(x, e, words, z + 2);
  return z;
}

// May signal.
extern "C" GEN mpent(GEN x) {
  if (is_integer(x) || signe(x) >= 0) return mptrunc(x);
  int32_t e = real_exponent(x);
  if (e < 0) return stoi(-1);
  int32_t words = integer_words(x, e);
  GEN z = alloc_int(static_cast<uint32_t>(words + 3));
  z[2] = 0;
  if (integer_part(x, e, words, z + 3)) {
    int32_t i = words + 2;
    while (++z[i] == 0) i--;
  }
  return settle(z, z[2] ? 2 : 3, -1);
}
