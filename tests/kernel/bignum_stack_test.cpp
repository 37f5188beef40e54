// The integer kernel's scratch stack: constants, exhaustion, growth,
// compaction, the length limit, and the identity of zero results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "bignum_support.h"
#include "support.h"

using namespace bignum_test;

namespace {

// Exercises the kernel's downward-growing stack, which runs from top to bot with avma at the
// lowest word in use, along with the numbers that live on it. Most tests note avma in av and set
// it back between steps, so that each check starts from a known level and leftover scratch shows
// up as a difference. Small stacks come from ScratchStack, which restores the globals itself;
// tests that call set_int_stack save bot, top and avma and restore them by hand at the end.
// Failures are caught as messages and compared with the text for an error code.
std::vector<uint32_t> words_of(GEN x, int32_t n) { return std::vector<uint32_t>(x, x + n); }

TEST(BignumConstants, LayoutAndPlaceAtTheTopOfTheStaticBlock) {
  // One past the last word of the block. The constants are stacked downward from here, so the
  // offsets are running sums of their lengths: 2, 2+2=4, 4+3=7, then 10, 13 and 16.
  uint32_t *end = initial_int_stack + INT_INITIAL_STACK_BYTES / 4;
  EXPECT_EQ(gnil, end - 2);
  EXPECT_EQ(gzero, end - 4);
  EXPECT_EQ(gun, end - 7);
  EXPECT_EQ(gdeux, end - 10);
  EXPECT_EQ(ghalf, end - 13);
  EXPECT_EQ(gi, end - 16);
  // Components are held in 32-bit words, so an expected pointer is cut to its low 32 bits before
  // comparing.
  auto address = [](GEN x) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(x)); };
  EXPECT_EQ(words_of(gnil, 2), (std::vector<uint32_t>{0x01ff0002, 2}));
  EXPECT_EQ(words_of(gzero, 2), (std::vector<uint32_t>{0x01ff0002, 2}));
  EXPECT_EQ(words_of(gun, 3), (std::vector<uint32_t>{0x01ff0003, 0x01000003, 1}));
  EXPECT_EQ(words_of(gdeux, 3), (std::vector<uint32_t>{0x01ff0003, 0x01000003, 2}));
  EXPECT_EQ(words_of(ghalf, 3), (std::vector<uint32_t>{0x04ff0003, address(gun), address(gdeux)}));
  EXPECT_EQ(words_of(gi, 3), (std::vector<uint32_t>{0x06ff0003, address(gzero), address(gun)}));
  // Both hold the magnitude 0x80000000 and differ only in the sign byte, ff against 01.
  EXPECT_EQ(words_of(MOST_NEGS, 3), (std::vector<uint32_t>{0x01ff0003, 0xff000003, 0x80000000}));
  EXPECT_EQ(words_of(ABS_MOST_NEGS, 3), (std::vector<uint32_t>{0x01ff0003, 0x01000003, 0x80000000}));
}

TEST(BignumWords, PrimitivesAtTheirEdges) {
  EXPECT_EQ(bfffo(0), 32);
  EXPECT_EQ(bfffo(1), 31);
  EXPECT_EQ(bfffo(0x80000000u), 0);
  EXPECT_EQ(bfffo(0x00010000u), 15);
  // With no bit set there is no trailing-zero count to give, so zero yields -1, whereas bfffo
  // yields 32.
  EXPECT_EQ(vals(0), -1);
  EXPECT_EQ(vals(0x80000000u), 31);
  struct { uint32_t a, b, low, high; } products[] = {
      {0xffffffffu, 0xffffffffu, 1, 0xfffffffeu}, {0x80000000u, 2, 0, 1}, {0, 0xffffffffu, 0, 0}};
  for (auto &p : products) {
    // A nonzero start value shows that the high word is overwritten even when it is 0, as in the
    // last row.
    uint32_t h = 7;
    EXPECT_EQ(mulul3(p.a, p.b, &h), p.low);
    EXPECT_EQ(h, p.high);
  }
  // r goes in as the high word of the dividend and comes out as the remainder: 0x7fffffff:00000000
  // divided by 0x80000000 is 0xfffffffe, remainder 0. In the rows with a nonzero divisor r is
  // below b, so the quotient fits in one word.
  struct { uint32_t a, b, r, q, rem; } quotients[] = {
      {0, 0x80000000u, 0x7fffffffu, 0xfffffffeu, 0},
      {0xffffffffu, 0xffffffffu, 0xfffffffeu, 0xffffffffu, 0xfffffffeu},
      {10, 3, 0, 3, 1},
      {0x12345678u, 0, 5, 0xffffffffu, 0x12345678u}};  // a zero divisor does not trap
  for (auto &d : quotients) {
    uint32_t r = d.r;
    EXPECT_EQ(divul3(d.a, d.b, &r), d.q);
    EXPECT_EQ(r, d.rem);
  }
}

TEST(BignumStack, ExhaustionAtExactlyTheBottom) {
  uint32_t block[32];
  ScratchStack stack(block, 32);
  // 30 words and then 2 use up all 32, so the second number starts exactly at bot and even one
  // more word must fail.
  cgeti(30);
  GEN last = cgeti(2);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(last), bot);
  EXPECT_EQ(catch_error([] { cgeti(1); }), expected_message(44));
  EXPECT_EQ(avma, bot) << "a failed allocation moved avma";
}

// Smallest stack (in words) on which each computation succeeds: below it
// the computation signals error 44, leaves its operands alone and gives
// back every word it took.
TEST(BignumStack, EveryComputationFailsCleanlyBelowItsNeed) {
  // The operands are chosen to carry: a + a and a - b both need a third magnitude word, which with
  // two header words makes the 5 expected below. The long product needs 50 + 50 + 2 = 102.
  Number a = parse_hex("ffffffffffffffff"), b = parse_hex("-1"), c = parse_hex("123456789abcdef0");
  Number big = parse_hex("fedcba9876543210fedcba9876543210"), three = parse_hex("3");
  Number ones = all_ones(50);
  struct Need {
    const char *what;
    std::function<GEN()> run;
    uint32_t words;  // 0: found by trying
  } needs[] = {
      {"addii", [&] { return addii(a.gen(), a.gen()); }, 5},
      {"subii", [&] { return subii(a.gen(), b.gen()); }, 5},
      {"subsi", [&] { return subsi(-1, a.gen()); }, 5},
      {"mulii", [&] { return mulii(a.gen(), c.gen()); }, 6},
      {"mulii, long", [&] { return mulii(ones.gen(), ones.gen()); }, 102},
      {"convi, long", [&] { return convi(ones.gen()); }, 108},
      {"shifti", [&] { return shifti(a.gen(), 40); }, 6},
      {"dvmdii", [&] { GEN r; return dvmdii(big.gen(), c.gen(), &r); }, 18},
      {"modii", [&] { return modii(big.gen(), b.gen()); }, 0},
      {"powerii", [&] { return powerii(c.gen(), three.gen()); }, 0},
      {"convi", [&] { return convi(big.gen()); }, 0},
      {"gcdii", [&] { return gcdii(big.gen(), c.gen()); }, 0},
      {"gcdii, long", [&] { return gcdii(ones.gen(), big.gen()); }, 0},
  };
  uint32_t block[200];
  for (auto &need : needs) {
    SCOPED_TRACE(need.what);
    std::vector<uint32_t> a0 = a.words, b0 = b.words, c0 = c.words;
    uint32_t threshold = 0;
    for (uint32_t n = 0; n < 200 && threshold == 0; n++) {
      // The upper end stays at block + 200 while the lower end drops a word per round. As n rises
      // from 0, the first size that succeeds is the smallest.
      ScratchStack stack(block + 200 - n, n);
      const char *error = catch_error([&] { need.run(); });
      if (error == nullptr) {
        threshold = n;
        break;
      }
      EXPECT_EQ(error, expected_message(44));
      // The stack started empty, so avma back at top means that the failed run kept nothing.
      EXPECT_EQ(avma, top) << "scratch space kept after the error";
    }
    // A threshold still at 0 means that no size below 200 words was enough.
    EXPECT_NE(threshold, 0u);
    if (need.words) {
      EXPECT_EQ(threshold, need.words);
    }
    EXPECT_EQ(a.words, a0);
    EXPECT_EQ(b.words, b0);
    EXPECT_EQ(c.words, c0);
  }
}

// Long products and decimal conversions go by halves in the free stack
// when there is room, and the long way when there is none: the same words.
TEST(BignumStack, LongOperationsWithAndWithoutRoomAgree) {
  // b has 801 hex digits, which is 101 words, so the product takes 97 + 101 + 2 = 200 words.
  Number a = all_ones(97), b = parse_hex(std::string(800, 'e') + "d");
  // convi returns the end of its digit words. They are read downward from there until the
  // 0xffffffff that marks the stop, and copied out because the stack is about to be replaced.
  auto digits = [](GEN end) {
    std::vector<uint32_t> d;
    for (GEN p = end - 1; *p != 0xffffffffu; p--) d.push_back(*p);
    return d;
  };
  uintptr_t av = avma;
  std::string roomy = to_hex(mulii(a.gen(), b.gen()));
  avma = av;
  std::vector<uint32_t> roomy_digits = digits(convi(b.gen()));
  static uint32_t block[214];
  {
    ScratchStack stack(block + 14, 97 + 101 + 2);  // just the product
    EXPECT_EQ(to_hex(mulii(a.gen(), b.gen())), roomy);
    // The 200-word product fills this stack completely, which proves that no scratch was available
    // to it.
    EXPECT_EQ(avma, bot);
  }
  ScratchStack stack(block, 214);  // the digits and one copy of b
  EXPECT_EQ(digits(convi(b.gen())), roomy_digits);
}

TEST(BignumStack, MultiplyBignumStackGrowsAndReports) {
  uintptr_t saved_bot = bot, saved_top = top, saved_avma = avma;
  set_int_stack(10000);
  EXPECT_EQ(fix(call_lisp("MULTIPLY-BIGNUM-STACK", {make_fixnum(1)})), 10000);
  // A factor of 0 returns 0 and leaves the size alone, as the next check shows.
  EXPECT_EQ(multiply_bignum_stack(0), 0);
  EXPECT_EQ(top - bot, 10000u);
  // 2^80000 needs 2503 words, more than 10,000 bytes hold.
  EXPECT_EQ(catch_error([] { shifti(gun, 80000); }), expected_message(44));
  // Set beforehand so that the check below can see the growth clear it.
  in_saved_avma = 1;
  EXPECT_EQ(multiply_bignum_stack(2), 20000);
  EXPECT_EQ(top - bot, 20000u);
  // The enlarged stack starts empty, so a caller cannot count on numbers it had on the stack
  // before this call.
  EXPECT_EQ(avma, top);
  EXPECT_EQ(in_saved_avma, 0);
  EXPECT_EQ(expi(shifti(gun, 80000)), 80000);
  EXPECT_EQ(words_of(gun, 3), (std::vector<uint32_t>{0x01ff0003, 0x01000003, 1}));
  bot = saved_bot, top = saved_top, avma = saved_avma;
}

// Once MULTIPLY-BIGNUM-STACK has put the stack in its region, a computation
// that finds it full lowers bot instead of failing: numbers already on the
// stack stay where they are.  The region's floor still ends the growth with
// error 44, giving back the failed computation's space.
TEST(BignumStack, TheStackGrowsInItsRegion) {
  uintptr_t saved_bot = bot, saved_top = top, saved_avma = avma, saved_floor = int_stack_floor;
  set_int_stack(10000);
  EXPECT_EQ(multiply_bignum_stack(2), 20000);
  GEN early = shifti(gun, 1000);
  // Copied off the stack, so the comparison after the growth is against the original words.
  std::vector<uint32_t> early_words = words_of(early, lg(early));
  uintptr_t av = avma;
  Number a = all_ones(20000), b = all_ones(30000);
  GEN p = mulii(a.gen(), b.gen());  // 200,000 bytes, and scratch to go by halves
  EXPECT_EQ(lgef(p), 50002);
  // The product alone is 50002 words, or 200,008 bytes, ten times the 20,000 the stack had before.
  EXPECT_GE(top - bot, 200008u);
  EXPECT_EQ(words_of(early, lg(early)), early_words);
  GEN r;
  // Dividing the product by a must give back b with nothing over, which checks the words of p
  // without a second multiplication.
  GEN q = dvmdii(p, a.gen(), &r);
  EXPECT_EQ(cmpii(q, b.gen()), 0);
  EXPECT_EQ(signe(r), 0);
  avma = av;
  EXPECT_EQ(fix(call_lisp("MULTIPLY-BIGNUM-STACK", {make_fixnum(1)})), static_cast<int32_t>(top - bot));
  // This leaves 100,000 bytes below avma, about half of what the product needs. bot is then raised
  // if it lies under the new floor, to keep it within the limit.
  int_stack_floor = avma - 100000;
  bot = std::max(bot, int_stack_floor);
  EXPECT_EQ(catch_error([&] { mulii(a.gen(), b.gen()); }), expected_message(44));
  EXPECT_EQ(avma, av);
  // The space lowered into before the failure stays part of the stack; only avma goes back.
  EXPECT_EQ(bot, int_stack_floor);
  int_stack_floor = saved_floor;
  bot = saved_bot, top = saved_top, avma = saved_avma;
}

// A growth the heap cannot give leaves the old block as the stack, still a
// block of the runtime's malloc.
TEST(BignumStack, FailedGrowthKeepsTheOldStack) {
  uintptr_t saved_bot = bot, saved_top = top, saved_avma = avma;
  set_int_stack(10000);
  uintptr_t old_bot = bot, old_top = top;
  auto allocated = [](uintptr_t p) {
    // Each entry of the runtime's list is an object whose st_self is the start of an allocated
    // block.
    for (object l = malloc_list; l != Cnil; l = l->c.c_cdr)
      if (reinterpret_cast<uintptr_t>(l->c.c_car->st.st_self) == p) return true;
    return false;
  };
  // Checked before the failing call, as the same check afterwards proves something only if the
  // block was listed to begin with.
  ASSERT_TRUE(allocated(old_bot));
  // 1.5e9 bytes: below the size limit, beyond what the heap can give.
  EXPECT_NE(catch_error([] { multiply_bignum_stack(150000); }), nullptr);
  EXPECT_EQ(bot, old_bot);
  EXPECT_EQ(top, old_top);
  EXPECT_TRUE(allocated(old_bot)) << "the old stack was freed";
  EXPECT_EQ(expi(shifti(gun, 1000)), 1000);
  // This test owns the 10,000-byte block. It is freed before the globals are pointed back at the
  // previous stack.
  lisp_free(reinterpret_cast<void *>(old_bot));
  bot = saved_bot, top = saved_top, avma = saved_avma;
}

TEST(BignumStack, LengthLimitOf65535Words) {
  uintptr_t av = avma;
  // 2^(32*65532) has one bit above 65532 full words: 65533 magnitude words and 2 headers make
  // 65535, the largest length allowed. One more word of shift exceeds it.
  EXPECT_EQ(lgef(shifti(gun, 32 * 65532)), 65535);
  avma = av;
  EXPECT_EQ(catch_error([] { shifti(gun, 32 * 65533); }), expected_message(47));
  Number ones = all_ones(65533);
  // ones already has length 65535, and adding 1 carries through all its words into a new one.
  EXPECT_EQ(catch_error([&] { addii(ones.gen(), gun); }), expected_message(47));
  EXPECT_EQ(avma, av);
  Number x = parse_hex("3"), y = all_ones(65532), z = all_ones(65533);
  EXPECT_EQ(lgef(mulii(x.gen(), y.gen())), 65535);
  avma = av;
  // 1 + 65533 + 2 = 65536, one over the limit; multiplication reports this with its own code, 17,
  // not 47.
  EXPECT_EQ(catch_error([&] { mulii(x.gen(), z.gen()); }), expected_message(17));
  EXPECT_EQ(avma, av);
}

TEST(BignumZero, SharedAndFreshZeros) {
  uintptr_t av = avma;
  Number x = parse_hex("-123456789abcdef"), y = parse_hex("fedcba9876543210fedcba98");
  std::vector<uint32_t> x0 = x.words;
  // These compare addresses, not values: the result must be the shared constant itself.
  EXPECT_EQ(addii(x.gen(), negi(x.gen())), gzero);
  EXPECT_EQ(subii(x.gen(), x.gen()), gzero);
  EXPECT_EQ(x.words, x0);
  // A multi-word divisor gives fresh zeros; a shorter dividend gzero and a copy.
  Number z = parse_hex("fedcba9876543210fedcba99");
  GEN r;
  GEN q = dvmdii(y.gen(), z.gen(), &r);
  EXPECT_NE(q, gzero);
  EXPECT_EQ(words_of(q, 2), (std::vector<uint32_t>{0x01010002, 2}));
  q = dvmdii(y.gen(), y.gen(), &r);
  EXPECT_NE(r, gzero);
  EXPECT_EQ(signe(r), 0);
  // x has two words against three in y, so the quotient is the shared zero and the remainder a
  // separate copy of x.
  q = dvmdii(x.gen(), y.gen(), &r);
  EXPECT_EQ(q, gzero);
  EXPECT_NE(r, x.gen());
  EXPECT_EQ(to_hex(r), "-123456789abcdef");
  EXPECT_EQ(icopy(gzero)[0], 0x01010002u);
  avma = av;
}

TEST(BignumInPlace, AssignmentsAndTheirShortTargets) {
  uintptr_t av = avma;
  Number x = parse_hex("-fffffffffffffffff"), two = parse_hex("2"), four = parse_hex("4");
  Number minus_one = parse_hex("-1");
  // z has room for two magnitude words and tiny for none; these sizes cause the errors 3 and 1
  // below, x being three words long.
  Number z = parse_hex("1234567890"), tiny = parse_hex("0");
  affsi(INT32_MIN, z.gen());
  EXPECT_EQ(to_hex(z.gen()), "-80000000");
  // itos rejects -2^31 although an int32_t can hold it.
  EXPECT_EQ(catch_error([&] { itos(z.gen()); }), expected_message(2));
  EXPECT_EQ(catch_error([&] { affsi(5, tiny.gen()); }), expected_message(1));
  EXPECT_EQ(catch_error([&] { affii(x.gen(), z.gen()); }), expected_message(3));
  EXPECT_EQ(catch_error([&] { mulsii(3, x.gen(), z.gen()); }), expected_message(3));
  EXPECT_EQ(avma, av) << "scratch space kept after error 3";
  // Only the length matters: it has room for each result stored below.
  Number wide = parse_hex("1000000000000000000000000");
  mulsii(-3, four.gen(), wide.gen());
  EXPECT_EQ(to_hex(wide.gen()), "-c");
  addsii(INT32_MIN, x.gen(), wide.gen());
  EXPECT_EQ(to_hex(wide.gen()), "-10000000007fffffff");
  // The remainder takes the dividend's sign: -(2^68 - 1) = 16 * -(2^64 - 1) - 15.
  EXPECT_EQ(divisii(x.gen(), 16, wide.gen()), -15);
  EXPECT_EQ(to_hex(wide.gen()), "-ffffffffffffffff");
  EXPECT_EQ(mpdivis(four.gen(), two.gen(), wide.gen()), 1);
  EXPECT_EQ(to_hex(wide.gen()), "2");
  // x is odd, so the division is not exact: the result is 0 and wide keeps the 2 from before.
  EXPECT_EQ(mpdivis(x.gen(), two.gen(), wide.gen()), 0);
  EXPECT_EQ(to_hex(wide.gen()), "2");
  EXPECT_EQ(divise(four.gen(), two.gen()), 1);
  EXPECT_EQ(divise(x.gen(), four.gen()), 0);
  EXPECT_EQ(avma, av);
  EXPECT_EQ(catch_error([&] { powerii(x.gen(), minus_one.gen()); }), std::string("bad"));
}

// A fraction (type 4) on the stack whose components gerepile must follow.
GEN make_fraction(GEN num, GEN den) {
  GEN f = cgetg(3, INT_TYPE_FRACTION);
  f[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(num));
  f[2] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(den));
  return f;
}

TEST(BignumCompaction, GerepileMovesTheKeptBlockAndItsPointers) {
  static uint32_t block[64];  // components are 32-bit addresses: keep it low
  ScratchStack stack(block, 64);
  uintptr_t av = avma;
  // With av equal to tetpil there is nothing to discard, and q comes back as it was.
  EXPECT_EQ(gerepile(av, av, gun), gun);
  cgeti(5);  // discarded
  uintptr_t tetpil = avma;
  GEN kept = stoi(77);
  GEN f = make_fraction(kept, gun);
  GEN moved = gerepile(av, tetpil, f);
  // The 5 discarded words lay above the kept block, so it slides up by 5 words, or 20 bytes. The
  // pointer to kept must shift equally, while the one to gun, off this stack, must not.
  EXPECT_EQ(moved, f + 5);
  EXPECT_EQ(avma, reinterpret_cast<uintptr_t>(f) + 20);
  EXPECT_EQ(moved[1], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kept + 5)));
  EXPECT_EQ(moved[2], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gun)));
  EXPECT_EQ(to_hex(kept + 5), "4d");
  avma = av;
  cgeti(2);
  tetpil = avma;
  cgeti(3);
  EXPECT_EQ(gerepile(av, tetpil, gzero), gzero) << "q outside the kept block";
  avma = av;
  // This number lies between tetpil and av, the part being discarded, so a kept fraction that
  // points to it cannot be relocated and error 46 follows.
  GEN outside = stoi(1);
  tetpil = avma;
  make_fraction(outside, gun);
  EXPECT_EQ(catch_error([&] { gerepile(av, tetpil, nullptr); }), expected_message(46));
  avma = av;
  cgeti(3);
  tetpil = avma;
  cgeti(2);
  // With a null q the result is the distance moved, in bytes: 3 discarded words are 12.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(gerepile(av, tetpil, nullptr)), 12u) << "displacement";
}

TEST(BignumCompaction, CgivPopsWhatWasGivenBackBefore) {
  uint32_t block[32];
  ScratchStack stack(block, 32);
  GEN a = cgeti(4), b = cgeti(3), c = cgeti(2);
  uint32_t zero_word = gzero[0];
  cgiv(gzero);
  EXPECT_EQ(gzero[0], zero_word);
  cgiv(b);  // not at avma: only marked
  EXPECT_EQ(avma, reinterpret_cast<uintptr_t>(c));
  // A zero in this header byte is the mark that lets a later cgiv pop b.
  EXPECT_EQ((b[0] >> 16) & 0xff, 0u);
  cgiv(c);  // pops c, then b, and stops at a
  EXPECT_EQ(avma, reinterpret_cast<uintptr_t>(a));
  cgiv(a);
  EXPECT_EQ(avma, top);
}

}  // namespace
