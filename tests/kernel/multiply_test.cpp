// The products of magnitudes into words the caller gives: every pairing of
// odd and even lengths, short and long (past the long-product threshold),
// against a product a word at a time; nothing outside the result is
// written; and the length read off the leading words is never short of the
// product and is a word short only when the product's top word is zero.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bignum/into.h"
#include "bignum/magnitude.h"
#include "num_support.h"

namespace {

using Words = std::vector<uint32_t>;

// a * b, na + nb words, most significant first, a word at a time.
Words reference_product(const Words &a, const Words &b) {
  Words r(a.size() + b.size(), 0);
  for (size_t i = a.size(); i-- > 0;) {
    uint64_t carry = 0;
    for (size_t j = b.size(); j-- > 0;) {
      uint64_t t = uint64_t{a[i]} * b[j] + r[i + j + 1] + carry;
      r[i + j + 1] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    r[i] = static_cast<uint32_t>(carry);
  }
  return r;
}

constexpr uint32_t GUARD = 0xdeadbeefu;
constexpr size_t GUARD_WORDS = 4;

// The product into words of n (na + nb or one fewer) between guards: the
// guards untouched, and the words those of the reference.
void expect_product(const Words &a, const Words &b, int32_t n) {
  SCOPED_TRACE(testing::Message() << a.size() << " by " << b.size() << " words into " << n);
  Words r(n + 2 * GUARD_WORDS, GUARD);
  int32_t full = static_cast<int32_t>(a.size() + b.size());
  // The word above a short result is the routine's own.
  uint32_t *at = r.data() + GUARD_WORDS;
  intkernel::multiply_to_length(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                static_cast<int32_t>(b.size()), at, n);
  Words expected = reference_product(a, b);
  if (n < full) {
    EXPECT_EQ(at[-1], 0u);
    at[-1] = GUARD;
  }
  for (size_t i = 0; i < GUARD_WORDS; i++) {
    EXPECT_EQ(r[i], GUARD) << "below, word " << i;
    EXPECT_EQ(r[GUARD_WORDS + n + i], GUARD) << "above, word " << i;
  }
  EXPECT_EQ(Words(at, at + n), Words(expected.end() - n, expected.end()));
}

class Multiply : public num_test::Fixture {};

TEST_F(Multiply, EveryParityIntoItsOwnWordsOnly) {
  std::mt19937 rng(47);
  auto operand = [&](int32_t n, uint32_t top) {
    Words w(n);
    for (uint32_t &x : w) x = rng();
    w[0] = top ? top : rng() | 1u;
    return w;
  };
  std::vector<int32_t> lengths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 46, 47, 48, 49, 95, 96};
  for (int32_t na : lengths)
    for (int32_t nb : lengths) {
      if (na > nb) continue;
      for (uint32_t ta : {0u, 1u, 0xffffu, 0xffffffffu})
        for (uint32_t tb : {0u, 1u, 0x10001u, 0xffffffffu}) {
          Words a = operand(na, ta), b = operand(nb, tb);
          int32_t n = intkernel::product_words(a.data(), na, b.data(), nb);
          Words p = reference_product(a, b);
          ASSERT_TRUE(n == na + nb || (n == na + nb - 1 && p[0] == 0)) << na << " " << nb << " " << ta << " " << tb;
          expect_product(a, b, na + nb);
          if (p[0] == 0) expect_product(a, b, na + nb - 1);
        }
    }
}

// The leading words that decide: products of one-word and longer operands
// just below, at and above a word's capacity.
TEST_F(Multiply, LengthOfTheProductAtTheEdges) {
  struct Row {
    Words a, b;
    int32_t words;
  } rows[] = {
      {{0xffffu}, {0x10001u}, 1},                  // 2^32 - 1 exactly
      {{0x10000u}, {0x10000u}, 2},                 // 2^32
      {{0xffffu}, {0x10001u, 0}, 3},               // open: may reach 2^64
      {{0xffffu, 0}, {0x10001u, 0}, 4},
      {{1u}, {0xffffffffu, 0xffffffffu}, 2},       // one times anything
      {{2u}, {0x7fffffffu, 0xffffffffu}, 2},       // below 2^64 by the top alone
      {{2u}, {0x80000000u, 0}, 3},
  };
  for (const Row &r : rows)
    EXPECT_EQ(intkernel::product_words(r.a.data(), static_cast<int32_t>(r.a.size()), r.b.data(),
                                       static_cast<int32_t>(r.b.size())),
              r.words);
}

}  // namespace
