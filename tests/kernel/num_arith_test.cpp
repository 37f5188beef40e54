// Number objects, the generic arithmetic, comparison and predicates.
#include <algorithm>
#include <cmath>
#include <vector>

#include "num_support.h"

#include "core/gc.h"

using num_test::Case;

namespace {

class Numbers : public num_test::Fixture {};

// A kernel integer of the given sign and magnitude words (most significant
// first), in a buffer of the test's own.
struct Kint {
  uint32_t w[6];
  Kint(int sign, std::initializer_list<uint32_t> words) {
    uint32_t n = 2 + (uint32_t)words.size();
    w[0] = 0x01000000u | n;
    w[1] = (uint32_t)(sign & 0xff) << 24 | n;
    int i = 2;
    for (uint32_t x : words) w[i++] = x;
  }
};

TEST_F(Numbers, MakeIntegerNormalisesAtTheFixnumBoundaries) {
  Kint min(-1, {0x80000000u}), max(1, {0x7fffffffu}), two31(1, {0x80000000u}),
      two32m1(1, {0xffffffffu}), neg_two31p1(-1, {0x80000001u}), zero(0, {});
  object x = make_integer(min.w);
  ASSERT_EQ(type_of(x), t_fixnum);
  EXPECT_EQ(fix(x), INT32_MIN);
  EXPECT_EQ(type_of(make_integer(max.w)), t_fixnum);
  EXPECT_EQ(type_of(make_integer(two31.w)), t_bignum);
  EXPECT_EQ(type_of(make_integer(two32m1.w)), t_bignum);
  EXPECT_EQ(type_of(make_integer(neg_two31p1.w)), t_bignum);
  EXPECT_EQ(make_integer(zero.w), small_fixnum(0));
  // A bignum body holds exactly its used words.
  object b = make_integer(two32m1.w);
  EXPECT_EQ(b->big.big_length, 3);
  EXPECT_EQ(lg(b->big.big_self), 3);
  EXPECT_EQ(num_test::print(b), "4294967295");
  // Longer results, made from machine words up to four words and copied
  // beyond: each body is trimmed to its used words.
  struct {
    Kint k;
    int32_t length;
    const char *printed;
  } rows[] = {
      {Kint(1, {1, 0}), 4, "4294967296"},
      {Kint(-1, {0x80000000u, 0}), 4, "-9223372036854775808"},
      {Kint(1, {1, 0, 0}), 5, "18446744073709551616"},
      {Kint(-1, {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu}), 6,
       "-340282366920938463463374607431768211455"},
  };
  for (auto &row : rows) {
    object x = make_integer(row.k.w);
    ASSERT_EQ(type_of(x), t_bignum) << row.printed;
    EXPECT_EQ(x->big.big_length, row.length) << row.printed;
    EXPECT_EQ(lg(x->big.big_self), row.length) << row.printed;
    EXPECT_EQ(lgef(x->big.big_self), row.length) << row.printed;
    EXPECT_EQ(num_test::print(x), row.printed);
  }
}

TEST_F(Numbers, SharedFixnumsAndFloatZeros) {
  EXPECT_EQ(make_fixnum(5), make_fixnum(5));
  EXPECT_EQ(make_fixnum(-1024), small_fixnum(-1024));
  EXPECT_EQ(make_fixnum(1023), small_fixnum(1023));
  EXPECT_NE(make_fixnum(1024), make_fixnum(1024));
  EXPECT_EQ(num_test::value("(+ 1000 23)"), small_fixnum(1023));
  EXPECT_EQ(make_shortfloat(0.0), shortfloat_zero);
  EXPECT_EQ(make_longfloat(0.0), longfloat_zero);
  // A negative zero is an object of its own, so that its sign survives.
  object nz = make_shortfloat(-0.0);
  EXPECT_NE(nz, shortfloat_zero);
  EXPECT_TRUE(std::signbit(sf(nz)));
  nz = make_longfloat(-0.0);
  EXPECT_NE(nz, longfloat_zero);
  EXPECT_TRUE(std::signbit(lf(nz)));
  // Arithmetic results are fresh, even for zero.
  object z = num_test::value("(- 1.5 1.5)");
  EXPECT_NE(z, longfloat_zero);
  EXPECT_EQ(lf(z), 0.0);
  EXPECT_EQ(num_test::eval("(- 0.0)"), "-0.0");
}

TEST_F(Numbers, BiggerFixnumRange) {
  EXPECT_EQ(num_test::eval("(ALLOCATE-BIGGER-FIXNUM-RANGE 0 100000)"), "T");
  EXPECT_EQ(make_fixnum(50000), make_fixnum(50000));
  EXPECT_EQ(num_test::value("(+ 49999 1)"), make_fixnum(50000));
  EXPECT_NE(make_fixnum(100000), make_fixnum(100000));
  EXPECT_EQ(num_test::error_of("(ALLOCATE-BIGGER-FIXNUM-RANGE 5 4)"), "ERROR: Need Min < Max");
  EXPECT_EQ(num_test::error_of("(ALLOCATE-BIGGER-FIXNUM-RANGE -2147483648 2147483647)"),
            "ERROR: The fixnum range from ~S to ~S is too large to allocate. [-2147483648 2147483647]");
  bigger_fixnum_table = nullptr;  // leave the other tests their fresh fixnums
}

TEST_F(Numbers, RatiosAndComplexesAreNormalised) {
  Case cases[] = {
      {"4/-6", "-2/3"},        {"6/3", "2"},           {"0/5", "0"},
      {"(/ 4 -6)", "-2/3"},    {"(/ 6 4)", "3/2"},     {"(/ 6 -3)", "-2"},
      {"(/ 1/2 1/2)", "1"},    {"(COMPLEX 1 0)", "1"}, {"(COMPLEX 1.0s0 0)", "#C(1.0s0 0.0s0)"},
      {"(COMPLEX 1 2.0)", "#C(1.0 2.0)"}, {"(COMPLEX 1.0s0 2.0)", "#C(1.0 2.0)"},
      {"(COMPLEX 1/2 0.5s0)", "#C(0.5s0 0.5s0)"},
  };
  EXPECT_TABLE(cases);
  Case errors[] = {{"0/0", "ERROR: Zero denominator."}, {"5/0", "ERROR: Zero denominator."}};
  EXPECT_ERRORS(errors);
  // The imaginary part of a float complex made from a zero is the shared zero.
  object c = num_test::value("(COMPLEX 1.0s0 0)");
  EXPECT_EQ(c->cmp.cmp_imag, shortfloat_zero);
}

TEST_F(Numbers, ArithmeticAcrossTheFixnumBoundaries) {
  Case cases[] = {
      {"(+)", "0"},
      {"(*)", "1"},
      {"(+ 2147483647 1)", "2147483648"},
      {"(- 2147483648 1)", "2147483647"},
      {"(- -2147483648)", "2147483648"},
      {"(- 2147483648)", "-2147483648"},
      {"(- -2147483648 1)", "-2147483649"},
      {"(* -2147483648 -1)", "2147483648"},
      {"(* 65536 65536)", "4294967296"},
      {"(* 4294967295 4294967295)", "18446744065119617025"},
      {"(1+ 18446744073709551615)", "18446744073709551616"},
      {"(1- 18446744073709551616)", "18446744073709551615"},
      {"(1+ 2147483647)", "2147483648"},
      {"(1- -2147483648)", "-2147483649"},
      {"(- 18446744073709551616 18446744073709551616)", "0"},
      {"(+ 18446744073709551616 -18446744073709551615)", "1"},
      {"(* 340282366920938463463374607431768211456 0)", "0"},
      {"(/ 18446744073709551616 4294967296)", "4294967296"},
      {"(/ 4294967296 18446744073709551616)", "1/4294967296"},
      {"(/ -2147483648 -1)", "2147483648"},
      {"(- 1 2 3)", "-4"},
      {"(/ 60 2 3)", "10"},
      {"(/ 2)", "1/2"},
      {"(/ -1/2)", "-2"},
  };
  EXPECT_TABLE(cases);
  // The type of the result follows the value, not the operands.
  EXPECT_EQ(type_of(num_test::value("(- 2147483648 1)")), t_fixnum);
  EXPECT_EQ(type_of(num_test::value("(- -2147483648)")), t_bignum);
  EXPECT_EQ(type_of(num_test::value("(- 2147483648)")), t_fixnum);
}

TEST_F(Numbers, Contagion) {
  Case cases[] = {
      {"(+ 1/2 0.5s0)", "1.0s0"},
      {"(+ 1/2 0.5)", "1.0"},
      {"(+ 1.5s0 1.5)", "3.0"},
      {"(* 2 #C(1 1))", "#C(2 2)"},
      {"(- #C(1 2) #C(0 2))", "1"},
      {"(+ #C(1 2) 1.5s0)", "#C(2.5s0 2.0s0)"},
      {"(* #C(1 2) #C(3 4))", "#C(-5 10)"},
      {"(/ #C(1 2) #C(3 4))", "#C(11/25 2/25)"},
      {"(/ #C(0 1) #C(0 1))", "1"},
      {"(+ 1/3 2/3)", "1"},
      {"(- 1/2 1/3)", "1/6"},
      {"(* 2/3 3/2)", "1"},
      {"(* 4294967296 1/4294967297)", "4294967296/4294967297"},
      {"(+ 1 2.5s0)", "3.5s0"},
      {"(* 4294967296 1.0s0)", "4.2949673e+09s0"},
      {"(/ 1 4.0)", "0.25"},
      {"(1+ 1/2)", "3/2"},
      {"(1- #C(1 2))", "#C(0 2)"},
      {"(1+ 1.5s0)", "2.5s0"},
      {"(CONJUGATE #C(1 2))", "#C(1 -2)"},
      {"(CONJUGATE 5)", "5"},
  };
  EXPECT_TABLE(cases);
}

TEST_F(Numbers, ComparisonAndExtremes) {
  Case cases[] = {
      {"(= 1 1.0)", "T"},
      {"(= #C(1 0.0) 1)", "T"},
      {"(= #C(1 2) #C(1 2))", "T"},
      {"(= 1/2 0.5s0)", "T"},
      {"(= 2147483648 2147483648)", "T"},
      {"(< -2147483649 -2147483648 2147483647 2147483648 4294967296)", "T"},
      {"(< 1 3 2)", "NIL"},
      {"(> -1/3 -1/2)", "T"},
      {"(<= 1 1 2)", "T"},
      {"(>= 2 2 3)", "NIL"},
      {"(< 1/3 0.33333334s0)", "T"},
      {"(/= 1 2 1)", "NIL"},
      {"(/= 1 2 3)", "T"},
      {"(/= A)", "T"},
      {"(= 5)", "T"},
      {"(MAX 1 1.0)", "1"},
      {"(MAX 1 2.0)", "2.0"},
      {"(MIN 3 1/2 0.5)", "1/2"},
      {"(MAX -18446744073709551616 -5)", "-5"},
      {"(ZEROP 0.0)", "T"},
      {"(ZEROP -0.0)", "T"},
      {"(ZEROP #C(0.0 0.0))", "T"},
      {"(PLUSP -0.0)", "NIL"},
      {"(MINUSP -0.0)", "NIL"},
      {"(MINUSP -1/2)", "T"},
      {"(PLUSP 18446744073709551616)", "T"},
      {"(ODDP -2147483649)", "T"},
      {"(EVENP 18446744073709551616)", "T"},
      {"(ODDP 0)", "NIL"},
  };
  EXPECT_TABLE(cases);
}

TEST_F(Numbers, GcdAndLcm) {
  Case cases[] = {
      {"(GCD)", "0"},
      {"(GCD -5)", "5"},
      {"(GCD -12 18)", "6"},
      {"(GCD 0 0)", "0"},
      {"(GCD -2147483648 0)", "2147483648"},
      {"(GCD -2147483648 -2147483648)", "2147483648"},
      {"(GCD 18446744073709551616 4294967296)", "4294967296"},
      {"(GCD 340282366920938463463374607431768211457 18446744073709551617)", "1"},
      {"(GCD 1606938044258990275541962092341162602522202993782792835301376 "
       "1267650600228229401496703205376)",
       "1267650600228229401496703205376"},
      {"(GCD 12 18 -8)", "2"},
      {"(LCM 4 -6)", "12"},
      {"(LCM 0 5)", "0"},
      {"(LCM 0 0)", "0"},
      {"(LCM 3 0 5)", "0"},
      {"(LCM -7)", "7"},
      {"(LCM 4294967296 6)", "12884901888"},
  };
  EXPECT_TABLE(cases);
}

TEST_F(Numbers, ArithmeticErrors) {
  Case cases[] = {
      {"(/ 5 0)", "ERROR: Zero divisor."},
      {"(/ 5.0 0)", "ERROR: Zero divisor."},
      {"(/ 5 0.0)", "ERROR: Zero divisor."},
      {"(/ 5 #C(0.0 0.0))", "ERROR: Zero divisor."},
      {"(/ 0)", "ERROR: Zero divisor."},
      {"(+ 1 A)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [A NUMBER]"},
      {"(= A)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [A NUMBER]"},
      {"(< 1 #C(1 2))", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [#C(1 2) (OR RATIONAL FLOAT)]"},
      {"(MAX A)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [A (OR RATIONAL FLOAT)]"},
      {"(ODDP 1.0)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [1.0 INTEGER]"},
      {"(GCD 1/2)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [1/2 INTEGER]"},
      {"(-)", "TOO-FEW-ARGUMENTS: Needed at least ~D args, but received ~d [1 0]"},
      {"(/)", "TOO-FEW-ARGUMENTS: Needed at least ~D args, but received ~d [1 0]"},
      {"(MIN)", "TOO-FEW-ARGUMENTS: Needed at least ~D args, but received ~d [1 0]"},
      {"(LCM)", "TOO-FEW-ARGUMENTS: Needed at least ~D args, but received ~d [1 0]"},
      {"(1+ 1 2)", "ERROR: Expected ~S args but received ~S args [1 2]"},
      {"(ZEROP)", "ERROR: Expected ~S args but received ~S args [1 0]"},
  };
  EXPECT_ERRORS(cases);
  // Every argument is checked before anything is computed: no division by
  // zero is reported ahead of the bad last argument.
  EXPECT_EQ(num_test::error_of("(/ 1 0 A)"), "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [A NUMBER]");
}

TEST_F(Numbers, WrongTypeArgumentIsCorrectable) {
  lisp_error err;
  object r = OBJNULL;
  EXPECT_TRUE(signals_lisp_error([&] { r = num_test::value("(+ 1 A)"); }, &err, make_fixnum(41)));
  EXPECT_TRUE(err.correctable);
  EXPECT_EQ(num_test::print(r), "42");
}

TEST_F(Numbers, ExactPowersAndCopies) {
  EXPECT_EQ(num_test::eval("(EXPT 2 200)"),
            "1606938044258990275541962092341162602522202993782792835301376");
  object x = num_test::value("(EXPT 2 100)");
  object y = copy_big(x);
  EXPECT_NE(x, y);
  EXPECT_EQ(number_compare(x, y), 0);
  EXPECT_EQ(type_of(copy_to_big(small_fixnum(7))), t_bignum);
  EXPECT_EQ(num_test::print(normalize_big_to_object(copy_to_big(small_fixnum(-7)))), "-7");
  lisp_error err;
  EXPECT_TRUE(signals_lisp_error([] { copy_big(small_fixnum(1)); }, &err));
  EXPECT_STREQ(err.message, "bignum expected");
  EXPECT_TRUE(signals_lisp_error([] { copy_to_big(Cnil); }, &err));
  EXPECT_STREQ(err.message, "integer expected");
  EXPECT_TRUE(signals_lisp_error([] { fixint(Cnil); }, &err));
  EXPECT_STREQ(err.message, "~S is not a fixnum.");
  EXPECT_TRUE(signals_lisp_error([] { fixnnint(make_fixnum(-1)); }, &err));
  EXPECT_STREQ(err.message, "~S is not a non-negative fixnum.");
  EXPECT_TRUE(signals_lisp_error([] { number_to_double(Cnil); }, &err));
  EXPECT_STREQ(err.name, "WRONG-TYPE-ARGUMENT");
}

TEST_F(Numbers, InPlaceOperationsGrowTheBody) {
  object x = copy_to_big(small_fixnum(1));
  vs_push(x);
  int32_t capacity = x->big.big_length;
  for (int i = 0; i < 30; i++) mul_int_big(1000, x);  // 10^90
  EXPECT_GT(x->big.big_length, capacity);
  EXPECT_EQ(lg(x->big.big_self), x->big.big_length);
  add_int_big(7, x);
  sub_int_big(0, x);  // x := 0 - x
  EXPECT_EQ(num_test::print(x), "-1" + std::string(86, '0') + "0007");
  sub_int_big(0, x);
  int32_t grown = x->big.big_length;
  EXPECT_EQ(div_int_big(1000, x), 7);
  // A shrinking result keeps the capacity.
  EXPECT_EQ(x->big.big_length, grown);
  EXPECT_EQ(lg(x->big.big_self), grown);
  EXPECT_EQ(num_test::print(normalize_big_to_object(x)), "1" + std::string(87, '0'));
  vs_popp;
}

TEST_F(Numbers, BodiesSurviveAllocationWhileCopying) {
  // Many bignums made while earlier ones are alive, long ones copied from
  // the scratch stack and short ones written from machine words, with
  // collections moving the bodies: every body stays consistent with its
  // length and value.
  Case kinds[] = {
      {"(* 18446744073709551616 18446744073709551616)", "340282366920938463463374607431768211456"},
      {"(* 4294967296 4294967296)", "18446744073709551616"},
      {"(ASH -3 40)", "-3298534883328"},
      {"(+ 2147483647 1)", "2147483648"},
  };
  object *base = vs_top;
  for (int i = 0; i < 2000; i++) {
    for (const Case &k : kinds) {
      object x = num_test::value(k.form);
      vs_push(x);
    }
    if (i % 500 == 0) num_test::value("(GBC T)");
  }
  int i = 0;
  for (object *p = base; p < vs_top; p++, i++) {
    EXPECT_EQ((*p)->big.big_length, lg((*p)->big.big_self));
    EXPECT_EQ(num_test::print(*p), kinds[i % 4].expected);
  }
  vs_top = base;
}

// The integer of the sign and the magnitude words (most significant first).
object integer_of(int sign, const std::vector<uint32_t> &magnitude) {
  std::vector<uint32_t> w(magnitude.size() + 2);
  uint32_t n = (uint32_t)w.size();
  w[0] = 0x01000000u | n;
  w[1] = (uint32_t)(sign & 0xff) << 24 | n;
  std::copy(magnitude.begin(), magnitude.end(), w.begin() + 2);
  return make_integer(w.data());
}

// Sums, differences and products of bignums are formed in the new bignum's
// body, whose allocation may collect and move the operands' bodies.  With
// operands of a few words up to past the long-product threshold, leading
// words that settle a product's length and that leave it open, and
// fixnums, the operations are repeated until the bodies have run out and
// been collected a few times: every result agrees with the integer
// kernel's own for the operands as they are then, and its body holds no
// spare word.
TEST_F(Numbers, SumsAndProductsFormedInTheirBodiesAcrossCollections) {
  object *base = vs_top;
  uint32_t seed = 1;
  for (int32_t n : {3, 4, 5, 8, 47, 48})
    for (uint32_t top : {0xffffffffu, 1u, 0xffffu, 0x10001u}) {
      std::vector<uint32_t> m(n);
      m[0] = top;
      for (int32_t i = 1; i < n; i++) m[i] = top == 1u ? 0u : top == 0xffffu ? ~0u : (seed = seed * 69069u + 1);
      vs_push(integer_of(n % 2 ? -1 : 1, m));
    }
  for (int32_t v : {7, -5000, INT32_MIN}) vs_push(make_fixnum(v));
  int32_t count = (int32_t)(vs_top - base);
  struct typemanager *tm = tm_of(t_bignum);
  auto collections = [tm] { return tm_table[t_relocatable].tm_gbccount + tm->tm_gbccount; };
  int32_t before = collections();
  auto fresh = [](object x) { return type_of(x) == t_bignum ? copy_big(x) : x; };
  object (*const ops[])(object, object) = {number_plus, number_minus, number_times};
  GEN (*const kernel_ops[])(GEN, GEN) = {addii, subii, mulii};
  for (int pass = 0; pass < 200 && collections() < before + 4; pass++)
    for (int32_t i = 0; i < count; i++)
      for (int32_t j = 0; j < count; j++)
        for (int k = 0; k < 3; k++) {
          // Fresh copies of the operands after a body dropped at once, so
          // that a collection during the operation moves them.
          copy_big(base[count - 4]);
          object x = fresh(base[i]);
          vs_push(x);
          object y = fresh(base[j]);
          vs_push(y);
          object r = ops[k](x, y);
          vs_push(r);
          uint32_t bx[3], by[3];
          uintptr_t av = avma;
          object expected = make_integer(kernel_ops[k](int_gen(x, bx), int_gen(y, by)));
          avma = av;
          ASSERT_TRUE(eql(r, expected)) << num_test::print(r) << " " << num_test::print(expected);
          if (type_of(r) == t_bignum) {
            ASSERT_EQ(r->big.big_length, lg(r->big.big_self));
            ASSERT_EQ(lgef(r->big.big_self), lg(r->big.big_self));
          }
          vs_top -= 3;
        }
  EXPECT_GE(collections(), before + 4);
  vs_top = base;
}

// The magnitude of the i-th small bignum below: 32 to 128 bits wide, so
// that every body length from three to six words comes round, odd, so
// that none is 2^31 (which is a fixnum when negative).
unsigned __int128 test_magnitude(uint64_t i) {
  int bits = 32 + (int)(i % 97);
  unsigned __int128 m = (unsigned __int128)(i * 0x9E3779B97F4A7C15ull) << 64 | (i * 0xC2B2AE3D27D4EB4Full);
  m >>= 128 - bits;
  return m | (unsigned __int128)1 << (bits - 1) | 1;
}

// What a bignum's body says, checked against its object: the capacity word
// and big_length agree, the body holds no spare word, and the value is
// read back from the magnitude words.
bool small_bignum_value(object x, unsigned __int128 *m, int *sign) {
  if (type_of(x) != t_bignum) return false;
  GEN u = x->big.big_self;
  if (lg(u) != x->big.big_length || lgef(u) != lg(u) || lg(u) < 3 || lg(u) > 6) return false;
  unsigned __int128 v = 0;
  for (int32_t i = 2; i < lgef(u); i++) v = v << 32 | u[i];
  *m = v;
  *sign = signe(u);
  return true;
}

// Small bignums made from machine words in bulk, one in 160 kept on the
// value stack with a copy of it and the rest dropped, so that the cells and
// the relocatable bodies run out again and again, each allocation path
// being taken (the fast ones, a fresh cell whose body must wait for a
// collection, neither): outside and inside the stratified mode, every kept
// one and every copy keeps its value and a consistent body through the
// collections that moved it, and the manager counts each cell handed out
// once.
TEST_F(Numbers, SmallBignumsKeptAndDroppedAcrossCollections) {
  // Four collections take about 6 million bignums outside the stratified
  // mode and 13 million in it (whose young space follows the limits the
  // full collections left); LIMIT only bounds a run that never collects.
  enum { EVERY = 160, AT_LEAST = 20000, LIMIT = 32000000 };
  for (bool stratified : {false, true}) {
    SCOPED_TRACE(stratified ? "stratified" : "plain");
    if (stratified) sgc_start();
    struct typemanager *tm = tm_of(t_bignum);
    auto collections = [tm] { return tm_table[t_relocatable].tm_gbccount + tm->tm_gbccount; };
    int32_t before = collections(), used = tm->tm_nused;
    object *base = vs_top;
    // Until the bodies or the cells have run out a few times.
    uint64_t made = 0;
    for (; made < LIMIT && (made < AT_LEAST || collections() < before + 4); made++) {
      // Magnitudes below 2^63 by the maker of compiled code's 64-bit results
      // in every other run of EVERY, by the 128-bit one otherwise.
      unsigned __int128 m = test_magnitude(made);
      int sign = made % 3 ? 1 : -1;
      object x = made / EVERY % 2 && m >> 63 == 0 ? make_integer_int64(sign * (int64_t)m)
                                                  : make_integer_u128(m, sign);
      if (made % EVERY == 0) {
        vs_push(x);
        // A copy whose source body a collection may move meanwhile.
        vs_push(copy_big(x));
      }
    }
    ASSERT_LT(made, LIMIT) << "the allocations collected";
    EXPECT_EQ(tm->tm_nused - used, (int32_t)(made + (made + EVERY - 1) / EVERY)) << "one cell per bignum";
    GBC(t_relocatable);
    for (int pass = 0; pass < 2; pass++) {
      for (object *p = base; p < vs_top; p++) {
        uint64_t i = (uint64_t)(p - base) / 2 * EVERY;
        unsigned __int128 m;
        int sign;
        ASSERT_TRUE(small_bignum_value(*p, &m, &sign)) << i;
        ASSERT_TRUE(m == test_magnitude(i)) << i;
        ASSERT_EQ(sign, i % 3 ? 1 : -1) << i;
      }
      // Once more after leaving the mode and compacting everything.
      if (stratified) sgc_quit();
      GBC(t_relocatable);
    }
    vs_top = base;
  }
}

}  // namespace

namespace {

// The helpers that let compiled code keep an integer variable in a kernel
// buffer of its own: copy in place while the buffer is long enough, else
// ask for (or make) a buffer of twice the needed size.
TEST_F(Numbers, CompiledCodeIntegerBuffers) {
  uint32_t buf[4] = {0x01010004u, 2, 0, 0};
  object big = num_test::value("(EXPT 2 64)");
  vs_push(big);
  EXPECT_EQ(obj_replace_copy1(make_fixnum(-5), buf), 0);
  EXPECT_EQ(num_test::print(make_integer(buf)), "-5");
  EXPECT_EQ(obj_replace_copy1(big, buf), 8 * 5);  // 2^64 needs 5 words
  EXPECT_EQ(obj_replace_copy1(small_fixnum(1), nullptr), 24);
  uint32_t wide[10];
  GEN w = obj_replace_copy2(big, wide);
  EXPECT_EQ(lg(w), 10);
  EXPECT_EQ(num_test::print(make_integer(w)), "18446744073709551616");
  object cell = Cnil;
  vs_push(cell);
  GEN v = setq_io(buf, &vs_top[-1], big);
  EXPECT_NE(v, buf);
  EXPECT_EQ(type_of(vs_top[-1]), t_bignum);
  EXPECT_EQ(lg(v), 10);
  EXPECT_EQ(num_test::print(make_integer(v)), "18446744073709551616");
  EXPECT_EQ(setq_io(v, &vs_top[-1], make_fixnum(7)), v);
  EXPECT_EQ(num_test::print(make_integer(v)), "7");
  isetq_fix(v, 0);
  EXPECT_EQ(make_integer(v), small_fixnum(0));
  EXPECT_EQ(icopy_fixnum(small_fixnum(0), buf), gzero);
  EXPECT_EQ(num_test::print(make_integer(icopy_bignum(big, wide))), "18446744073709551616");
  EXPECT_EQ(otoi(big), big->big.big_self);
  lisp_error err;
  EXPECT_TRUE(signals_lisp_error([] { otoi(Cnil); }, &err));
  EXPECT_STREQ(err.name, "WRONG-TYPE-ARGUMENT");
  vs_top -= 2;
}

}  // namespace
