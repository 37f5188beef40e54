// Integers to and from digits by halves, and the recursive division they
// rest on, each against the kernel's quadratic method on the same input:
// the schoolbook dvmdii, the word-by-word digit loop, and a digit-by-digit
// accumulation.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bignum/radix.h"
#include "bignum_support.h"

using namespace bignum_test;

namespace {

// A number of n magnitude words (top word nonzero) held outside the stack.
Number number_of(const std::vector<uint32_t> &magnitude, int sign) {
  Number x;
  uint32_t n = static_cast<uint32_t>(magnitude.size()) + 2;
  x.words = {0x01000000u | n, (sign < 0 ? 0xff000000u : 0x01000000u) | n};
  x.words.insert(x.words.end(), magnitude.begin(), magnitude.end());
  return x;
}

// Random words, with runs of all-ones and zero words mixed in: they make
// the quotient digit estimates and the borrows of the division go wrong
// where anything can.
std::vector<uint32_t> random_words(std::mt19937 &rng, int32_t n) {
  std::vector<uint32_t> w(static_cast<size_t>(n));
  for (auto &v : w) {
    switch (rng() % 8) {
      case 0: v = 0xffffffffu; break;
      case 1: v = 0; break;
      default: v = static_cast<uint32_t>(rng());
    }
  }
  if (w[0] == 0) w[0] = 1 + static_cast<uint32_t>(rng() % 0xfffffffeu);
  return w;
}

std::vector<uint32_t> words(GEN x) { return std::vector<uint32_t>(x + 1, x + lgef(x)); }

// The quotient and remainder of both divisions agree, words and signs.
void expect_same_division(GEN x, GEN y, const std::string &what) {
  uintptr_t av = avma;
  GEN r1, r2;
  GEN q1 = dvmdii(x, y, &r1);
  GEN q2 = divide_recursive(x, y, &r2);
  EXPECT_EQ(layout_problem(q2), "") << what;
  EXPECT_EQ(layout_problem(r2), "") << what;
  EXPECT_EQ(words(q1), words(q2)) << what;
  EXPECT_EQ(words(r1), words(r2)) << what;
  EXPECT_EQ(signe(r2) == 0 ? 0 : 1, signe(r1) == 0 ? 0 : 1) << what;
  avma = av;
}

TEST(RecursiveDivision, AgreesWithTheSchoolbookDivision) {
  std::mt19937 rng(2718);
  // Divisor lengths around the recursion's thresholds and its padding, by
  // dividends from a little longer than the divisor to several times it.
  const int32_t divisors[] = {61, 62, 64, 97, 120, 121, 128, 250, 255, 513, 1000, 2049};
  const int32_t extra[] = {31, 40, 61, 200, 1000, 2500};
  for (int32_t ny : divisors) {
    for (int32_t dx : extra) {
      int sx = rng() & 1 ? 1 : -1, sy = rng() & 1 ? 1 : -1;
      Number y = number_of(random_words(rng, ny), sy);
      Number x = number_of(random_words(rng, ny + dx), sx);
      expect_same_division(x.gen(), y.gen(), std::to_string(ny) + " by " + std::to_string(ny + dx));
    }
  }
}

TEST(RecursiveDivision, ExactAndLargestRemaindersAndExtremeDivisors) {
  std::mt19937 rng(31);
  uintptr_t av = avma;
  const int32_t ny = 300, nq = 400;
  std::vector<uint32_t> top_bit(ny, 0), ones(ny, 0xffffffffu), low_top(ny, 0xffffffffu);
  top_bit[0] = 0x80000000u;  // 2^(32 ny - 1): normalised with nothing below
  low_top[0] = 1;            // a shift of 31 bits to normalise
  // The last pair has all-ones quotient and divisor, whose partial
  // remainders often start with the divisor's top half itself.
  struct { std::vector<uint32_t> divisor, quotient; } cases[] = {
      {top_bit, random_words(rng, nq)}, {ones, random_words(rng, nq)}, {low_top, random_words(rng, nq)},
      {random_words(rng, ny), random_words(rng, nq)}, {ones, std::vector<uint32_t>(nq, 0xffffffffu)}};
  for (auto &c : cases) {
    Number y = number_of(c.divisor, 1);
    Number q = number_of(c.quotient, 1);
    GEN product = mulii(q.gen(), y.gen());
    // x = q y, then q y + (y - 1), and q y - 1: remainders 0, the largest,
    // and a quotient one below q.
    GEN ym1 = subii(y.gen(), gun);
    GEN xs[] = {product, addii(product, ym1), subii(product, gun)};
    for (GEN x : xs) expect_same_division(x, y.gen(), "divisor pattern");
    GEN r;
    GEN q2 = divide_recursive(product, y.gen(), &r);
    EXPECT_EQ(words(q2), words(q.gen()));
    EXPECT_EQ(signe(r), 0);
  }
  avma = av;
}

// The digits of x by the quadratic loop alone.
std::string simple_digits(GEN x, int32_t base) {
  int32_t n = lgef(x) - 2;
  std::vector<uint32_t> w(x + 2, x + 2 + n);
  std::vector<char> buf(static_cast<size_t>(digit_room(n, base)));
  int32_t end = static_cast<int32_t>(buf.size());
  int32_t k = magnitude_digits(w.data(), n, base, buf.data(), end);
  return std::string(buf.data() + k, buf.data() + end);
}

std::string fast_digits(GEN x, int32_t base) {
  std::vector<char> buf(static_cast<size_t>(digit_room(lgef(x) - 2, base)));
  int32_t end = static_cast<int32_t>(buf.size());
  uintptr_t av = avma;
  int32_t k = integer_digits(x, base, buf.data(), end);
  EXPECT_EQ(avma, av);
  return std::string(buf.data() + k, buf.data() + end);
}

// The value of digits accumulated one at a time, the reader's old way,
// each step's result kept outside the stack.
std::vector<uint32_t> simple_value(const std::string &digits, int32_t base) {
  Number v = number_of({}, 0);
  v.words[1] = 2;
  for (char c : digits) {
    int32_t d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    uintptr_t av = avma;
    GEN t = addsi(d, mulsi(base, v.gen()));
    v.words.assign(t, t + lgef(t));
    v.words[0] = 0x01000000u | lgef(t);
    avma = av;
  }
  return words(v.gen());
}

std::vector<uint32_t> fast_value(const std::string &digits, int32_t base, bool negative) {
  uintptr_t av = avma;
  GEN v = integer_from_digits(digits.data(), static_cast<int32_t>(digits.size()), base, negative);
  EXPECT_EQ(layout_problem(v), "");
  std::vector<uint32_t> result = words(v);
  avma = av;
  return result;
}

TEST(RadixConversion, RoundTripsInEveryRadixAtManySizes) {
  std::mt19937 rng(1618);
  const int32_t sizes[] = {1, 2, 47, 48, 49, 97, 130, 400, 1500};
  for (int32_t base = 2; base <= 36; base++) {
    for (int32_t n : sizes) {
      if (n > 130 && base % 5 != 0 && base != 2 && base != 36) continue;  // the long ones in a few radices
      Number x = number_of(random_words(rng, n), 1);
      std::string what = "base " + std::to_string(base) + ", " + std::to_string(n) + " words";
      std::string digits = fast_digits(x.gen(), base);
      ASSERT_TRUE(digits == simple_digits(x.gen(), base)) << what;
      EXPECT_NE(digits[0], '0') << what;
      EXPECT_EQ(fast_value(digits, base, false), words(x.gen())) << what;
      if (n <= 400) {
        EXPECT_EQ(fast_value(digits, base, false), simple_value(digits, base)) << what;
      }
      // Lowercase digits and a sign read alike.
      std::string lower = digits;
      for (char &c : lower) c = static_cast<char>(c >= 'A' ? c | 0x20 : c);
      Number negative = number_of(std::vector<uint32_t>(x.words.begin() + 2, x.words.end()), -1);
      EXPECT_EQ(fast_value(lower, base, true), words(negative.gen())) << what;
    }
  }
}

TEST(RadixConversion, ChunkBoundariesKeepTheirZeros) {
  // base^k, base^k - 1, and a number whose digits are zero for long
  // stretches, for k around the widths the splits use.
  for (int32_t base : {2, 3, 10, 16, 36}) {
    for (int32_t k : {288, 576, 577, 1151, 1152, 1153, 2304, 4609, 9000}) {
      std::string what = "base " + std::to_string(base) + ", k " + std::to_string(k);
      std::string one(static_cast<size_t>(k + 1), '0');
      one[0] = '1';
      char top = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[base - 1];
      std::string stretch = one;
      stretch[static_cast<size_t>(k / 2)] = top;
      stretch[static_cast<size_t>(k)] = '1';
      std::string nines(static_cast<size_t>(k), top);
      for (const std::string &digits : {one, stretch, nines}) {
        uintptr_t av = avma;
        GEN v = integer_from_digits(digits.data(), static_cast<int32_t>(digits.size()), base, false);
        EXPECT_EQ(words(v), simple_value(digits, base)) << what;
        EXPECT_TRUE(fast_digits(v, base) == digits) << what;  // too long to show
        avma = av;
      }
    }
  }
}

TEST(RadixConversion, ZeroDigitsAndTooLongNumbers) {
  EXPECT_EQ(fast_value(std::string(5000, '0'), 10, true), words(gzero));
  EXPECT_EQ(fast_value("0000000000000000000000000000000000000001", 7, false), simple_value("1", 7));
  // Two million decimal digits pass the longest number (65535 words).
  std::string huge(2000000, '9');
  uintptr_t av = avma;
  const char *message = catch_error([&] {
    integer_from_digits(huge.data(), static_cast<int32_t>(huge.size()), 10, false);
  });
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(std::string(message), expected_message(INT_ERR_TOO_LONG));
  EXPECT_EQ(avma, av);
}

}  // namespace
