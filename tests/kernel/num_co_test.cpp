// Conversion, rounding and float decoding.
#include "num_support.h"

using num_test::Case;

namespace {

// Adds nothing to the shared fixture. The tables pair a Lisp form with its printed values,
// separated by spaces; in the error tables the brackets hold the arguments that go with the
// message's unfilled ~S directives.
class NumberConversion : public num_test::Fixture {};

TEST_F(NumberConversion, RoundingIntegers) {
  // Each two-value result is quotient, then remainder, where remainder = number - quotient *
  // divisor: FLOOR of -7 by 2 gives -4 and -7 + 8 = 1. ROUND sends ties to the even quotient, so
  // 5/2 gives 2 but 7/2 gives 4. Dividing -2147483648 by -1 has a quotient one past the 32-bit
  // signed range, so it has to grow into a bignum.
  Case cases[] = {
      {"(FLOOR 7 2)", "3 1"},         {"(FLOOR -7 2)", "-4 1"},      {"(CEILING 7 2)", "4 -1"},
      {"(CEILING -7 2)", "-3 -1"},    {"(TRUNCATE -7 2)", "-3 -1"},  {"(TRUNCATE 7 -2)", "-3 1"},
      {"(ROUND 7 2)", "4 -1"},        {"(ROUND 5 2)", "2 1"},        {"(ROUND -5 2)", "-2 -1"},
      {"(ROUND -7 2)", "-4 1"},       {"(FLOOR 0 3)", "0 0"},        {"(CEILING 0 -3)", "0 0"},
      {"(FLOOR 5)", "5 0"},           {"(MOD -7 2)", "1"},           {"(REM -7 2)", "-1"},
      {"(MOD 7 -2)", "-1"},           {"(FLOOR -2147483648 -1)", "2147483648 0"},
      {"(TRUNCATE -2147483648 -1)", "2147483648 0"},
      {"(FLOOR -18446744073709551617 4294967296)", "-4294967297 4294967295"},
      {"(CEILING 18446744073709551617 4294967296)", "4294967297 -4294967295"},
      {"(ROUND 18446744073709551618 4)", "4611686018427387904 2"},
      {"(MOD -1 18446744073709551616)", "18446744073709551615"},
      {"(TRUNCATE 340282366920938463454151235392765952000 79228162514264337593543950335)",
       "4294967295 79228162505040965558836658175"},
  };
  EXPECT_TABLE(cases);
}

TEST_F(NumberConversion, RoundingRatiosAndFloats) {
  // The quotient is an integer even for float arguments, while the remainder stays a ratio or a
  // float of the argument's format. Adding 0.5 and flooring would fail the last two rows:
  // 0.49999999999999994 + 0.5 rounds up to 1.0 in a double, and 4503599627370497.0 + 0.5 rounds to
  // 4503599627370498.0.
  Case cases[] = {
      {"(FLOOR 7/2)", "3 1/2"},
      {"(FLOOR -7/2)", "-4 1/2"},
      {"(CEILING 7/2)", "4 -1/2"},
      {"(TRUNCATE -7/2)", "-3 -1/2"},
      {"(ROUND 5/2)", "2 1/2"},
      {"(ROUND 7/2)", "4 -1/2"},
      {"(ROUND -5/2)", "-2 -1/2"},
      {"(ROUND -7/2)", "-4 1/2"},
      {"(ROUND 2.5)", "2 0.5"},
      {"(ROUND 3.5)", "4 -0.5"},
      {"(ROUND -2.5)", "-2 -0.5"},
      {"(ROUND -0.5)", "0 -0.5"},
      {"(ROUND 2.5s0)", "2 0.5s0"},
      {"(FLOOR -0.5)", "-1 0.5"},
      {"(FLOOR -0.5s0)", "-1 0.5s0"},
      {"(CEILING 0.5)", "1 -0.5"},
      {"(TRUNCATE -1.5)", "-1 -0.5"},
      {"(FLOOR 5.0 2)", "2 1.0"},
      {"(FLOOR 1/2 1/3)", "1 1/6"},
      {"(ROUND 5 2.0)", "2 1.0"},
      {"(MOD 5.5 2)", "1.5"},
      {"(FLOOR 1e20)", "100000000000000000000 0.0"},
      {"(TRUNCATE -4294967296.5)", "-4294967296 -0.5"},
      {"(FLOOR -2147483648.5)", "-2147483649 0.5"},
      // Round to even on the exact value.
      {"(ROUND 0.49999999999999994)", "0 0.49999999999999994"},
      {"(ROUND 4503599627370497.0)", "4503599627370497 0.0"},
  };
  EXPECT_TABLE(cases);
}

TEST_F(NumberConversion, RoundingErrors) {
  // Two messages exist for a zero divisor, and the rows fix which one applies: ROUND reports "Zero
  // divisor." even for two integers, as does FLOOR when a float or a ratio takes part, while
  // FLOOR, CEILING, TRUNCATE and MOD on integers report "Divide by zero".
  Case cases[] = {
      {"(FLOOR 5 0)", "ERROR: Divide by zero"},
      {"(TRUNCATE 5 0)", "ERROR: Divide by zero"},
      {"(TRUNCATE 0 0)", "ERROR: Divide by zero"},
      {"(FLOOR 0 0)", "ERROR: Divide by zero"},
      {"(CEILING 0 0)", "ERROR: Divide by zero"},
      {"(MOD 0 0)", "ERROR: Divide by zero"},
      {"(MOD 5 0)", "ERROR: Divide by zero"},
      {"(FLOOR 5 0.0)", "ERROR: Zero divisor."},
      {"(ROUND 5 0)", "ERROR: Zero divisor."},
      {"(FLOOR 1/2 0)", "ERROR: Zero divisor."},
      {"(MOD 7 2 3)", "ERROR: Expected ~S args but received ~S args [2 3]"},
      {"(FLOOR #C(1 2))", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [#C(1 2) (OR RATIONAL FLOAT)]"},
      {"(FLOOR 1 A)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [A (OR RATIONAL FLOAT)]"},
  };
  EXPECT_ERRORS(cases);
}

TEST_F(NumberConversion, FloatAndParts) {
  // With one argument FLOAT yields a long float, widening even 1.5s0; a second argument chooses
  // the format instead. Ratios are reduced before their parts are read, so -4/6 gives -2 and 3.
  // The imaginary part of a real is a zero of that real's own type.
  Case cases[] = {
      {"(FLOAT 1)", "1.0"},
      {"(FLOAT 1.5s0)", "1.5"},
      {"(FLOAT 1 1.0s0)", "1.0s0"},
      {"(FLOAT 0.1 1.0s0)", "0.1s0"},
      {"(FLOAT 1/3)", "0.3333333333333333"},
      {"(FLOAT 18446744073709551616)", "1.8446744073709552e+19"},
      {"(NUMERATOR -4/6)", "-2"},
      {"(DENOMINATOR -4/6)", "3"},
      {"(NUMERATOR 5)", "5"},
      {"(DENOMINATOR 5)", "1"},
      {"(COMPLEX 1.0)", "#C(1.0 0.0)"},
      {"(REALPART #C(1 2))", "1"},
      {"(IMAGPART #C(1 2))", "2"},
      {"(REALPART 5)", "5"},
      {"(IMAGPART 5)", "0"},
      {"(IMAGPART 1.5s0)", "0.0s0"},
  };
  EXPECT_TABLE(cases);
  object x = num_test::value("1.5");
  vs_push(x);
  // Object equality here is pointer identity: FLOAT of a long float must hand back its argument,
  // not an equal copy. The two checks after it likewise demand the shared zero objects.
  EXPECT_EQ(call_lisp("FLOAT", {x}), x);
  vs_popp;
  EXPECT_EQ(num_test::value("(IMAGPART 1.5s0)"), shortfloat_zero);
  EXPECT_EQ(num_test::value("(FLOAT 0)"), longfloat_zero);
  Case errors[] = {
      {"(FLOAT #C(1 2))", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [#C(1 2) (OR RATIONAL FLOAT)]"},
      {"(FLOAT 1 2)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [2 FLOAT]"},
      {"(NUMERATOR 0.5)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [0.5 RATIONAL]"},
  };
  EXPECT_ERRORS(errors);
}

TEST_F(NumberConversion, FloatDecoding) {
  // DECODE-FLOAT gives a fraction from 0.5 up to but not including 1, an exponent and a sign: 8.0
  // = 0.5 * 2^4. INTEGER-DECODE-FLOAT scales the fraction to a whole number, 1.0 = 2^52 * 2^-52,
  // but leaves the smallest denormal as 1 * 2^-1074. Negative zero counts as positive throughout.
  // FLOAT-SIGN with two arguments takes the sign of the first and the size and format of the
  // second.
  Case cases[] = {
      {"(DECODE-FLOAT 8.0)", "0.5 4 1.0"},
      {"(DECODE-FLOAT -8.0s0)", "0.5s0 4 -1.0s0"},
      {"(DECODE-FLOAT -0.0)", "0.0 0 1.0"},
      {"(DECODE-FLOAT 4.9406564584124654e-324)", "0.5 -1073 1.0"},
      {"(INTEGER-DECODE-FLOAT 1.0)", "4503599627370496 -52 1"},
      {"(INTEGER-DECODE-FLOAT 1.0s0)", "8388608 -23 1"},
      {"(INTEGER-DECODE-FLOAT -1.5s0)", "12582912 -23 -1"},
      {"(INTEGER-DECODE-FLOAT 0.0)", "0 0 1"},
      {"(INTEGER-DECODE-FLOAT -0.0)", "0 0 1"},
      {"(INTEGER-DECODE-FLOAT 4.9406564584124654e-324)", "1 -1074 1"},
      {"(INTEGER-DECODE-FLOAT DOUBLE-FLOAT-EPSILON)", "4728779608739021 -105 1"},
      {"(INTEGER-DECODE-FLOAT SHORT-FLOAT-EPSILON)", "8808038 -47 1"},
      {"(INTEGER-DECODE-FLOAT MOST-POSITIVE-LONG-FLOAT)", "9007199254740991 971 1"},
      {"(SCALE-FLOAT 1.0 3)", "8.0"},
      {"(SCALE-FLOAT -1.5s0 -1)", "-0.75s0"},
      {"(SCALE-FLOAT 0.0 5)", "0.0"},
      {"(SCALE-FLOAT 1.0 1023)", "8.98846567431158e+307"},
      {"(FLOAT-RADIX 1.0)", "2"},
      {"(FLOAT-SIGN -2.0 3.0)", "-3.0"},
      {"(FLOAT-SIGN 2.0 -3.0s0)", "3.0s0"},
      {"(FLOAT-SIGN 0.0)", "1.0"},
      {"(FLOAT-SIGN -0.0)", "1.0"},
      {"(FLOAT-SIGN -5.0s0)", "-1.0s0"},
      {"(FLOAT-DIGITS 1.0s0)", "24"},
      {"(FLOAT-DIGITS 1.0)", "53"},
      {"(FLOAT-PRECISION 0.0)", "0"},
      {"(FLOAT-PRECISION 2.0s0)", "24"},
  };
  EXPECT_TABLE(cases);
  // The limits sit just past what each format can hold: 2^1023 is accepted above, 2^1024 and the
  // short 2^128 are not. A bignum exponent gets the same message as a fixnum one.
  Case errors[] = {
      {"(SCALE-FLOAT 1.0 1024)", "ERROR: ~S is an illegal exponent. [1024]"},
      {"(SCALE-FLOAT 1.0s0 128)", "ERROR: ~S is an illegal exponent. [128]"},
      {"(SCALE-FLOAT 1.0 18446744073709551616)", "ERROR: ~S is an illegal exponent. [18446744073709551616]"},
      {"(DECODE-FLOAT 1)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [1 FLOAT]"},
  };
  EXPECT_ERRORS(errors);
}

TEST_F(NumberConversion, FloatConstants) {
  // The SINGLE, DOUBLE and LONG names all print in the long format, so LEAST-NEGATIVE-SINGLE-FLOAT
  // is the smallest double; the SHORT names alone carry s0.
  Case cases[] = {
      {"(+ MOST-POSITIVE-SHORT-FLOAT 0)", "3.4028235e+38s0"},
      {"(+ LEAST-POSITIVE-SHORT-FLOAT 0)", "1e-45s0"},
      {"(+ MOST-NEGATIVE-DOUBLE-FLOAT 0)", "-1.7976931348623157e+308"},
      {"(+ LEAST-NEGATIVE-SINGLE-FLOAT 0)", "-5e-324"},
      {"(+ LONG-FLOAT-EPSILON 0)", "1.1657341758564144e-16"},
      {"(+ DOUBLE-FLOAT-NEGATIVE-EPSILON 0)", "5.828670879282072e-17"},
      {"(+ SHORT-FLOAT-EPSILON 0)", "6.2584874e-08s0"},
      {"(+ SHORT-FLOAT-NEGATIVE-EPSILON 0)", "3.1292437e-08s0"},
  };
  EXPECT_TABLE(cases);
}

// The epsilons are what the search the constants describe finds, made
// without extended precision.
TEST_F(NumberConversion, EpsilonsMatchTheirSearch) {
  // The type of one selects double or float for the whole search, and sign selects the epsilon
  // above or below one.
  auto search = [](auto one, auto sign) {
    using F = decltype(one);
    // Being volatile, both variables are stored and reloaded at F's own width, so a wider register
    // cannot decide the comparisons.
    volatile F e = 1, s;
    for (;;) {
      s = one + sign * e;
      if (s == one) break;
      e = e / 2;
    }
    // Halving stops at a value too small to be seen; growing it by 5 per cent steps finds one that
    // is. For 1.0 the halving ends at 2^-53, a tie that rounds back to 1.0, and a single step
    // gives 1.1657341758564144e-16.
    for (;;) {
      s = one + sign * e;
      if (s != one) break;
      e = e * (F)1.05;
    }
    return (F)e;
  };
  EXPECT_EQ(lf(num_test::value("(+ DOUBLE-FLOAT-EPSILON 0)")), search(1.0, 1.0));
  EXPECT_EQ(lf(num_test::value("(+ DOUBLE-FLOAT-NEGATIVE-EPSILON 0)")), search(1.0, -1.0));
  EXPECT_EQ(sf(num_test::value("(+ SHORT-FLOAT-EPSILON 0)")), search(1.0f, 1.0f));
  EXPECT_EQ(sf(num_test::value("(+ SHORT-FLOAT-NEGATIVE-EPSILON 0)")), search(1.0f, -1.0f));
}

TEST_F(NumberConversion, DoubleToIntegerAndDecoders) {
  // Truncation goes toward zero, so -2147483648.5 still fits a fixnum. 9007199254740993.0 is 2^53
  // + 1, which a double cannot hold: the literal is already 9007199254740992 before the call.
  struct {
    double d;
    const char *expected;
  } cases[] = {
      {0.0, "0"},
      {-0.9, "0"},
      {2147483647.9, "2147483647"},
      {-2147483648.5, "-2147483648"},
      {2147483648.0, "2147483648"},
      {-4294967296.0, "-4294967296"},
      {9007199254740993.0, "9007199254740992"},
      {1e30, "1000000000000000019884624838656"},
      {-18446744073709551616.0, "-18446744073709551616"},
  };
  for (auto &c : cases) EXPECT_EQ(num_test::print(double_to_integer(c.d)), c.expected) << c.d;
  int32_t hi, lo, e, s;
  // The 53-bit significand comes back split into a high part and a low 32-bit word: 0x100000 *
  // 2^32 = 2^52, and 2^52 * 2^-52 = 1.
  integer_decode_double(-1.0, &hi, &lo, &e, &s);
  EXPECT_EQ(hi, 0x100000);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(e, -52);
  EXPECT_EQ(s, -1);
  int32_t m;
  integer_decode_float(0.75, &m, &e, &s);
  EXPECT_EQ(m, 0xc00000);
  EXPECT_EQ(e, -24);
  EXPECT_EQ(double_exponent(8.0), 4);
  EXPECT_EQ(double_exponent(0.0), 0);
  // The exponent is replaced, not added to: -3.0 is -0.75 * 2^2, so exponent 1 gives -0.75 * 2 =
  // -1.5. Zero has no fraction to rescale and stays zero.
  EXPECT_EQ(set_exponent(-3.0, 1), -1.5);
  EXPECT_EQ(set_exponent(0.0, 7), 0.0);
}

}  // namespace
