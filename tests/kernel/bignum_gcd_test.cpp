// gcdii against Euclid's algorithm by dvmdii, on numbers chosen for the
// edges of a Lehmer gcd (zeros, ones, equal and dividing operands, lengths
// far apart, powers of two, quotients all 1 and quotients huge, limb and
// word boundaries) and on random numbers with and without common factors.
//
// Every call is checked for its value, its layout, untouched operands, and
// a result that is the lowest thing on the stack, directly below the
// caller's avma.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bignum_support.h"

using namespace bignum_test;

namespace {

// A copy of x off the stack.
Number keep(GEN x) {
  Number n;
  n.words.assign(x, x + lgef(x));
  n.words[0] = 0x01000000u | static_cast<uint32_t>(lgef(x));
  return n;
}

// Kernel arithmetic whose results are kept off the stack.
template <class F>
Number computed(F f) {
  uintptr_t av = avma;
  Number n = keep(f());
  avma = av;
  return n;
}

Number times(Number a, Number b) { return computed([&] { return mulii(a.gen(), b.gen()); }); }
Number plus(Number a, Number b) { return computed([&] { return addii(a.gen(), b.gen()); }); }
Number shifted(Number a, int32_t n) { return computed([&] { return shifti(a.gen(), n); }); }
Number negated(Number a) { return computed([&] { return negi(a.gen()); }); }

std::string euclid(Number a, Number b) {
  uintptr_t av = avma;
  Number x = computed([&] { return absi(a.gen()); }), y = computed([&] { return absi(b.gen()); });
  while (signe(y.gen()) != 0) {
    Number r = computed([&] { return dvmdii(x.gen(), y.gen(), ONLY_REM); });
    x = y;
    y = r;
  }
  avma = av;
  return to_hex(x.gen());
}

// gcdii(a, b) with the checks every call gets.
void check_gcd(Number a, Number b) {
  SCOPED_TRACE(to_hex(a.gen()) + " , " + to_hex(b.gen()));
  std::string want = euclid(a, b);
  std::vector<uint32_t> a0 = a.words, b0 = b.words;
  uintptr_t av = avma;
  GEN g = gcdii(a.gen(), b.gen());
  EXPECT_EQ(to_hex(g), want);
  EXPECT_EQ(layout_problem(g), "");
  EXPECT_EQ(a.words, a0);
  EXPECT_EQ(b.words, b0);
  if (!is_permanent(g)) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g), avma);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g + lg(g)), av) << "work left on the stack";
  } else {
    EXPECT_EQ(avma, av);
  }
  avma = av;
}

// Both orders and all signs.
void check_gcd_all_ways(Number a, Number b) {
  check_gcd(a, b);
  check_gcd(b, a);
  check_gcd(negated(a), b);
  check_gcd(a, negated(b));
  check_gcd(negated(b), negated(a));
}

std::mt19937_64 &rng() {
  static std::mt19937_64 g(20261216);
  return g;
}

Number random_number(int32_t nwords) {
  Number x;
  x.words.assign(static_cast<size_t>(nwords) + 2, 0);
  x.words[0] = 0x01000000u | static_cast<uint32_t>(nwords + 2);
  x.words[1] = 0x01000000u | static_cast<uint32_t>(nwords + 2);
  for (int32_t i = 0; i < nwords; i++) x.words[2 + i] = static_cast<uint32_t>(rng()());
  if (x.words[2] == 0) x.words[2] = 1;
  return x;
}

Number fibonacci(int n) {
  Number a = parse_hex("0"), b = parse_hex("1");
  for (int i = 0; i < n; i++) {
    Number c = plus(a, b);
    a = b;
    b = c;
  }
  return a;
}

Number power_of_two(int32_t n) { return shifted(parse_hex("1"), n); }

TEST(BignumGcd, EdgesAgainstEuclid) {
  Number zero = parse_hex("0"), one = parse_hex("1");
  Number r1 = random_number(1), r2 = random_number(2), r3 = random_number(3);
  Number r40 = random_number(40), r41 = random_number(41), r300 = random_number(300);
  Number common = random_number(7);
  struct Pair {
    const char *what;
    Number a, b;
  } pairs[] = {
      {"zero and zero", zero, zero},
      {"zero and a long number", zero, r40},
      {"zero and a word", zero, r1},
      {"one and a long number", one, r300},
      {"equal", r41, r41},
      {"fixnum-sized", parse_hex("c"), parse_hex("12")},
      {"one word each", parse_hex("fffffffb"), parse_hex("fffffff1")},
      {"two words each", parse_hex("fffffffffffffffb"), parse_hex("ffffffff00000001")},
      {"a word and two", r1, r2},
      {"two and three words", r2, r3},
      {"one divides the other", r40, times(r40, r41)},
      {"a word divides a long number", r1, times(r1, r300)},
      {"lengths far apart", r300, r2},
      {"lengths far apart, common factor", times(r300, common), times(r2, common)},
      {"a long common factor", times(r40, common), times(r41, common)},
      {"powers of two", power_of_two(3000), power_of_two(1111)},
      {"powers of two at a limb edge", power_of_two(128), power_of_two(64)},
      {"a power of two and an odd number", power_of_two(2000), plus(power_of_two(1500), one)},
      {"even multiples", shifted(r40, 77), shifted(r41, 130)},
      {"one limb apart once the twos are set aside", plus(shifted(r40, 64), r2), shifted(random_number(39), 200)},
      {"consecutive Fibonacci numbers", fibonacci(3000), fibonacci(2999)},
      {"Fibonacci numbers with a common index factor", fibonacci(2400), fibonacci(1800)},
      {"all ones of 60 and 42 words", all_ones(60), all_ones(42)},
      {"a huge quotient", plus(shifted(r40, 1000), one), r40},
      {"top words equal", plus(shifted(r40, 32 * 40), r41), plus(shifted(r40, 32 * 40), r40)},
  };
  for (Pair &p : pairs) {
    SCOPED_TRACE(p.what);
    check_gcd_all_ways(p.a, p.b);
  }
}

TEST(BignumGcd, RandomAgainstEuclid) {
  for (int i = 0; i < 300; i++) {
    int32_t la = 1 + static_cast<int32_t>(rng()() % 60), lb = 1 + static_cast<int32_t>(rng()() % 60);
    Number a = random_number(la), b = random_number(lb);
    switch (i % 3) {
      case 0: check_gcd(a, b); break;
      case 1: {
        Number g = random_number(1 + static_cast<int32_t>(rng()() % 20));
        check_gcd(times(a, g), times(b, g));
        break;
      }
      default: check_gcd(shifted(a, static_cast<int32_t>(rng()() % 100)), shifted(b, static_cast<int32_t>(rng()() % 100)));
    }
  }
}

}  // namespace
