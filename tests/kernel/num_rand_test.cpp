// Random states and RANDOM; modular arithmetic under SYSTEM::MODULUS.
#include "num_support.h"

using num_test::Case;

namespace {

// The tests assign the modulus variable directly, so it is saved before and restored after each
// one; otherwise a modulus left behind would change arithmetic in later tests.
class RandomAndModular : public testing::Test {
 protected:
  void SetUp() override {
    num_test::ensure_scratch_stack();
    saved_modulus = *tarviModulus;
  }
  void TearDown() override { *tarviModulus = saved_modulus; }
  object saved_modulus;
};

// The fresh seed is overwritten at once, which makes the draws repeatable.
object state_of(uint32_t value) {
  object s = make_random_state(Ct);
  s->rnd.rnd_value = value;
  return s;
}

object draw(object limit, object state) { return call_lisp("RANDOM", {limit, state}); }

TEST_F(RandomAndModular, SequenceFromAFixedState) {
  object s = state_of(1);
  vs_push(s);
  object limit = make_fixnum(1000);
  // A draw first multiplies the state by 134348805 modulo 2^32, then scales it to the limit. From
  // 1 the state becomes 134348805, about 0.0313 of 2^32, so a limit of 1000 gives 31. After three
  // draws it is 1486225533.
  EXPECT_EQ(num_test::print(draw(limit, s)), "31");
  EXPECT_EQ(num_test::print(draw(limit, s)), "312");
  EXPECT_EQ(num_test::print(draw(limit, s)), "346");
  EXPECT_EQ(s->rnd.rnd_value, 1486225533u);
  EXPECT_EQ(num_test::print(draw(make_fixnum(INT32_MAX), state_of(1))), "67174401");
  // (random 2) is the top bit of the new state.
  object t = state_of(12345);
  vs_push(t);
  for (int i = 0; i < 20; i++) {
    // Has to be computed before the draw, which updates the state. Unsigned arithmetic supplies
    // the reduction modulo 2^32.
    uint32_t next = t->rnd.rnd_value * 134348805u;
    EXPECT_EQ(fix(draw(make_fixnum(2), t)), (int32_t)(next >> 31));
  }
  vs_top -= 2;
}

TEST_F(RandomAndModular, CopiedStatesGiveTheSameDraws) {
  object a = state_of(987654321);
  vs_push(a);
  object b = call_lisp("MAKE-RANDOM-STATE", {a});
  vs_push(b);
  EXPECT_NE(a, b);
  object big = num_test::value("(EXPT 2 100)");
  vs_push(big);
  // The states are separate objects, so each must advance by itself and still agree. The results
  // are compared by value, since equal bignums may be different objects.
  for (int i = 0; i < 10; i++) EXPECT_EQ(number_compare(draw(big, a), draw(big, b)), 0);
  // NIL copies the current *RANDOM-STATE*; T seeds a fresh one.
  object current = Vrandom_state->s.s_dbind;
  object c = call_lisp("MAKE-RANDOM-STATE", {});
  EXPECT_NE(c, current);
  EXPECT_EQ(c->rnd.rnd_value, current->rnd.rnd_value);
  EXPECT_EQ(type_of(call_lisp("MAKE-RANDOM-STATE", {Ct})), t_random);
  EXPECT_EQ(call_lisp("RANDOM-STATE-P", {a}), Ct);
  EXPECT_EQ(call_lisp("RANDOM-STATE-P", {big}), Cnil);
  vs_top -= 3;
}

TEST_F(RandomAndModular, LimitsOfEveryType) {
  object s = state_of(424242);
  vs_push(s);
  object two40 = num_test::value("(EXPT 2 40)");
  vs_push(two40);
  // Larger than the greatest double, so a draw cannot go through a floating-point copy of the
  // limit.
  object huge = num_test::value("(EXPT 2 1100)");
  vs_push(huge);
  for (int i = 0; i < 200; i++) {
    EXPECT_EQ(draw(small_fixnum(1), s), small_fixnum(0));
    object f = draw(make_longfloat(1.0), s);
    ASSERT_EQ(type_of(f), t_longfloat);
    EXPECT_TRUE(lf(f) >= 0.0 && lf(f) < 1.0);
    object g = draw(make_shortfloat(2.5), s);
    ASSERT_EQ(type_of(g), t_shortfloat);
    EXPECT_TRUE(sf(g) >= 0.0f && sf(g) < 2.5f);
    object b = draw(two40, s);
    EXPECT_TRUE(integer_sign(b) >= 0 && number_compare(b, two40) < 0);
    object h = draw(huge, s);
    EXPECT_TRUE(integer_sign(h) >= 0 && number_compare(h, huge) < 0);
  }
  // A state whose next value is all ones: a short-float draw still stays
  // below its limit.
  uint32_t inverse = 134348805u;  // Newton's iteration for the inverse mod 2^32
  // The odd multiplier is its own inverse modulo 8, which gives 3 correct bits to start with. Each
  // pass doubles them, 6, 12, 24, 48, so 32 bits are reached with a pass to spare.
  for (int i = 0; i < 5; i++) inverse *= 2u - 134348805u * inverse;
  // Multiplying this state by the generator's constant gives 0xffffffff. As a fraction of 2^32
  // that would round to 1.0 in a short float, which is the limit itself.
  object edge = state_of(0xffffffffu * inverse);
  vs_push(edge);
  object one = draw(make_shortfloat(1.0), edge);
  EXPECT_EQ(edge->rnd.rnd_value, 0xffffffffu);
  EXPECT_LT(sf(one), 1.0f);
  vs_top -= 4;
}

TEST_F(RandomAndModular, RandomErrors) {
  // Zero and negative limits are type errors about PLUSP, while ratios and complex numbers get
  // their own message.
  Case cases[] = {
      {"(RANDOM 0)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [0 (SATISFIES PLUSP)]"},
      {"(RANDOM -5)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [-5 (SATISFIES PLUSP)]"},
      {"(RANDOM -0.5)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [-0.5 (SATISFIES PLUSP)]"},
      {"(RANDOM 1/2)", "ERROR: ~S is not an integer nor a floating-point number. [1/2]"},
      {"(RANDOM #C(1 1))", "ERROR: ~S is not an integer nor a floating-point number. [#C(1 1)]"},
      {"(RANDOM 5 A)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [A RANDOM-STATE]"},
      {"(MAKE-RANDOM-STATE 5)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [5 RANDOM-STATE]"},
      {"(RANDOM)", "TOO-FEW-ARGUMENTS: Needed at least ~D args, but received ~d [1 0]"},
  };
  EXPECT_ERRORS(cases);
}

TEST_F(RandomAndModular, SymmetricResidues) {
  *tarviModulus = Cnil;
  // Without a modulus these are plain integer operations that grow into bignums.
  Case plain[] = {
      {"(CPLUS 2147483647 1)", "2147483648"},
      {"(CDIFFERENCE -2147483648 1)", "-2147483649"},
      {"(CTIMES 65536 65536)", "4294967296"},
      {"(CMOD 17)", "17"},
  };
  EXPECT_TABLE(plain);
  *tarviModulus = make_fixnum(7);
  // Residues run from -3 to 3: 11 leaves 4, which becomes -3. Large operands must not lose bits
  // before the reduction: 2147483647 leaves 1, so its square leaves 1.
  Case seven[] = {
      {"(CMOD 10)", "3"},         {"(CMOD 11)", "-3"},        {"(CMOD -11)", "3"},
      {"(CTIMES 3 3)", "2"},      {"(CPLUS 3 3)", "-1"},      {"(CDIFFERENCE -3 3)", "1"},
      {"(CMOD 18446744073709551616)", "2"},
      {"(CPLUS 18446744073709551616 1)", "3"},
      {"(CTIMES 2147483647 2147483647)", "1"},   // unreduced operands, exactly
      {"(CPLUS 2147483647 2147483647)", "2"},
  };
  EXPECT_TABLE(seven);
  *tarviModulus = make_fixnum(4);
  // With an even modulus both ends of the range occur, and the sign of the operand decides: 2
  // stays 2 and -2 stays -2.
  Case four[] = {{"(CMOD 2)", "2"}, {"(CMOD -2)", "-2"}, {"(CMOD 3)", "-1"}};
  EXPECT_TABLE(four);
  *tarviModulus = make_fixnum(2);
  // Modulus 2 differs from 4 here: -3 yields 1, not -1.
  Case two[] = {{"(CMOD -3)", "1"}, {"(CMOD 4)", "0"}};
  EXPECT_TABLE(two);
  // A bignum modulus: every residue lies in [-m/2, m/2].
  *tarviModulus = num_test::value("(+ (EXPT 2 64) 13)");
  // 2^64 is congruent to -13, so 2^100 = 2^36 * 2^64 becomes -13 * 2^36 = -893353197568.
  Case big[] = {
      {"(CMOD (EXPT 2 100))", "-893353197568"},
      {"(CMOD (- (EXPT 2 100)))", "893353197568"},
      {"(CTIMES (EXPT 2 63) 2)", "-13"},
      {"(CMOD 5)", "5"},
  };
  EXPECT_TABLE(big);
  Case errors[] = {{"(CMOD 1.5)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [1.5 INTEGER]"},
                   {"(CPLUS 1)", "ERROR: Wrong number of args"}};
  EXPECT_ERRORS(errors);
  *tarviModulus = make_fixnum(0);
  EXPECT_EQ(num_test::error_of("(CMOD 5)"), "ERROR: Divide by zero");
}

TEST_F(RandomAndModular, FixnumHelpers) {
  EXPECT_EQ(num_test::print(fplus(INT32_MAX, INT32_MAX)), "4294967294");
  EXPECT_EQ(num_test::print(fminus(INT32_MIN, INT32_MAX)), "-4294967295");
  EXPECT_EQ(num_test::print(fminus(INT32_MIN, 0)), "-2147483648");
  // The product, -2^32, is wider than a fixnum, and the remainder keeps its sign: 4294967296
  // leaves 296, hence -296.
  EXPECT_EQ(dblrem(-65536, 65536, 1000), -296);
  // The high word comes first: 1 * 2^32 + 5.
  EXPECT_EQ(num_test::print(signed_bignum2(1, 5)), "4294967301");
  EXPECT_EQ(num_test::print(bignum2(0xffffffffu, 0xffffffffu)), "18446744073709551615");
  object l = make_cons(small_fixnum(1), make_cons(small_fixnum(2), Cnil));
  // A match returns the tail of the list starting at the element, not the element.
  EXPECT_EQ(memq(small_fixnum(2), l), cdr(l));
  EXPECT_EQ(memq(small_fixnum(3), l), Cnil);
}

}  // namespace
