// Exponential, logarithmic, power, root and trigonometric functions.
#include <math.h>

#include "num_support.h"

using num_test::Case;

namespace {

// The base fixture sizes the scratch stack before each test, so the bignum work in the rows has
// room whichever test runs first.
class Transcendental : public num_test::Fixture {};

TEST_F(Transcendental, ExactPowers) {
  Case cases[] = {
      {"(EXPT 2 100)", "1267650600228229401496703205376"},
      {"(EXPT 2 -2)", "1/4"},
      {"(EXPT 2/3 2)", "4/9"},
      {"(EXPT -2/3 3)", "-8/27"},
      {"(EXPT 2.0 3)", "8.0"},
      {"(EXPT 2.0s0 3)", "8.0s0"},
      {"(EXPT 0 0)", "1"},
      {"(EXPT 0.0 0)", "1.0"},
      {"(EXPT 0.0s0 0)", "1.0s0"},
      {"(EXPT #C(1 1) 0)", "1"},
      {"(EXPT #C(1.0 1.0) 0)", "#C(1.0 0.0)"},
      {"(EXPT 0 2)", "0"},
      {"(EXPT 0.0 2)", "0.0"},
      {"(EXPT #C(0 1) 2)", "-1"},
      {"(EXPT -1 4294967297)", "-1"},
      {"(EXPT 2 32)", "4294967296"},
      {"(EXPT -2 31)", "-2147483648"},
      {"(EXPT 10 -3)", "1/1000"},
      {"(EXPT 4294967296 3)", "79228162514264337593543950336"},
  };
  EXPECT_TABLE(cases);
  // Fixnums and bignums print alike, so the table can't tell them apart. The type check shows that
  // -2^31, the lowest 32-bit value, comes back as a fixnum.
  EXPECT_EQ(type_of(num_test::value("(EXPT -2 31)")), t_fixnum);
  EXPECT_EQ(fixnum_expt(3, 4), 81);
  EXPECT_EQ(fixnum_expt(2, 32), 0);  // wraps
  // A negative exponent gives 1 here, not a reciprocal. EXPT itself does give the ratio, as the
  // (EXPT 2 -2) row shows.
  EXPECT_EQ(fixnum_expt(7, -1), 1);
}

// In the two-argument ATAN rows the second argument sets the format: (ATAN 1 1.0s0) is short,
// (ATAN 1.0s0 1) is long. With one argument, 0.5s0 still gives a long result. A zero base makes
// LOG return zero, 0 for 5 and 0.0 for 5.0.
TEST_F(Transcendental, RealResultsAndTheirFormats) {
  Case cases[] = {
      {"(SQRT 4)", "2.0"},
      {"(SQRT 2.25s0)", "1.5s0"},
      {"(SQRT 16/9)", "1.3333333333333333"},
      {"(EXP 0)", "1.0"},
      {"(EXP 0.0s0)", "1.0s0"},
      {"(LOG 1)", "0.0"},
      {"(LOG 8 2)", "3.0"},
      {"(LOG 100 10.0s0)", "1.9999999722264892"},  // a long log over a short one
      {"(LOG 5 0)", "0"},
      {"(LOG 5.0 0)", "0.0"},
      {"(SIN 0)", "0.0"},
      {"(COS 0.0s0)", "1.0s0"},
      {"(TAN 0)", "0.0"},
      {"(ATAN 1 1)", "0.7853981633974483"},
      {"(ATAN 1 1.0s0)", "0.7853982s0"},
      {"(ATAN 1.0s0 1)", "0.7853981633974483"},
      {"(ATAN 0 -1)", "3.141592653589793"},
      {"(ATAN -1 0)", "-1.5707963267948966"},
      {"(ATAN 1 0)", "1.5707963267948966"},
      {"(ATAN -1 -1)", "-2.356194490192345"},
      {"(ATAN 1 -1)", "2.356194490192345"},
      {"(ATAN 0.5s0)", "0.4636476090008061"},
      {"PI", "3.141592653589793"},
  };
  EXPECT_TABLE(cases);
  object r = num_test::value("(EXPT 4 1/2)");
  // This must be fatal: lf reads the long-float field, which is meaningful only for that type.
  ASSERT_EQ(type_of(r), t_longfloat);
  EXPECT_NEAR(lf(r), 2.0, 1e-15);
}

TEST_F(Transcendental, ComplexResults) {
  // Results through the long-float complex constants have long-float parts.
  object s = num_test::value("(SQRT -4)");
  ASSERT_EQ(type_of(s), t_complex);
  EXPECT_EQ(type_of(s->cmp.cmp_real), t_longfloat);
  // A tolerance is used because a real part computed through rounded constants need not be exactly
  // zero.
  EXPECT_NEAR(lf(s->cmp.cmp_real), 0.0, 1e-15);
  EXPECT_NEAR(lf(s->cmp.cmp_imag), 2.0, 1e-15);
  object l = num_test::value("(LOG -1)");
  ASSERT_EQ(type_of(l), t_complex);
  EXPECT_EQ(num_test::print(l), "#C(0.0 3.141592653589793)");
  EXPECT_EQ(num_test::eval("(LOG -1.0s0)"), "#C(0.0s0 3.1415927s0)");
  EXPECT_EQ(num_test::eval("(= (IMAGPART (LOG -1)) PI)"), "T");
  object sin_i = num_test::value("(SIN #C(0 1))");
  ASSERT_EQ(type_of(sin_i), t_complex);
  EXPECT_EQ(type_of(sin_i->cmp.cmp_real), t_longfloat);
  // sin(i) is i*sinh(1), so the value to check is in the imaginary part; cos(i) below is cosh(1),
  // in the real part.
  EXPECT_NEAR(lf(sin_i->cmp.cmp_imag), sinh(1.0), 1e-15);
  object cos_i = num_test::value("(COS #C(0 1))");
  EXPECT_NEAR(number_to_double(cos_i->cmp.cmp_real), cosh(1.0), 1e-15);
  object e = num_test::value("(EXP #C(0 3.141592653589793))");
  EXPECT_NEAR(lf(e->cmp.cmp_real), -1.0, 1e-15);
  object a = num_test::value("(ATAN #C(0 0.5))");
  ASSERT_EQ(type_of(a), t_complex);
  EXPECT_NEAR(lf(a->cmp.cmp_imag), atanh(0.5), 1e-15);
  // The principal cube root is expected, not -2: 2*e^(i*pi/3) = 1 + i*sqrt(3).
  object p = num_test::value("(EXPT -8 1/3)");
  ASSERT_EQ(type_of(p), t_complex);
  EXPECT_NEAR(lf(p->cmp.cmp_real), 1.0, 1e-15);
  EXPECT_NEAR(lf(p->cmp.cmp_imag), sqrt(3.0), 1e-15);
}

TEST_F(Transcendental, Errors) {
  // The expected text holds the raw format string, directives such as ~S unexpanded, with the
  // error's arguments printed after it in brackets.
  Case cases[] = {
      {"(EXPT 0 -1)", "ERROR: Cannot raise zero to the power ~S. [-1]"},
      {"(EXPT 0 #C(-1 1))", "ERROR: Cannot raise zero to the power ~S. [#C(-1 1)]"},
      {"(EXPT 0.0 0.0)", "ERROR: Cannot raise zero to the power ~S. [0.0]"},
      {"(LOG 0)", "ERROR: Zero is the logarithmic singularity."},
      {"(LOG 0 10)", "ERROR: Zero is the logarithmic singularity."},
      {"(LOG 0.0)", "ERROR: Zero is the logarithmic singularity."},
      {"(ATAN 0 0)", "ERROR: Logarithmic singularity."},
      {"(ATAN 0.0 -0.0)", "ERROR: Logarithmic singularity."},
      {"(EXP A)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [A NUMBER]"},
      {"(EXPT 2 A)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [A NUMBER]"},
      {"(ATAN #C(0 1) 1)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [#C(0 1) (OR RATIONAL FLOAT)]"},
      {"(SQRT)", "ERROR: Expected ~S args but received ~S args [1 0]"},
      {"(LOG 1 2 3)", "TOO-MANY-ARGUMENTS: Needed no more than ~D args, but received ~d [2 3]"},
  };
  EXPECT_ERRORS(cases);
}

}  // namespace
