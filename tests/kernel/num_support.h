// num_support.h: what the number tests share: a small notation for calls
// of number functions, evaluated through call_lisp, and a printed form of
// numbers for comparing results.
//
// Notation: (NAME arg ...) calls the LISP or SYSTEM function NAME; an arg is
// a call, an integer ("-12", any length), a ratio ("4/-6" is made through
// the ratio constructor), a long float ("1.5", "1e300"), a short float with
// the suffix s0 ("1.5s0"), #C(re im), or a bare word naming a LISP symbol:
// its value when it has one, else the symbol.
//
// Printed forms: integers and ratios in decimal, long floats in the
// shortest form that reads back ("0.5", "-0.0", "1e+300"), short floats
// with the suffix s0, complexes as #C(re im), a random state as #$n, other
// objects as "?".  Several values are separated by a space.
#pragma once

#include <string>

#include "support.h"
#include "types/num.h"

namespace num_test {

object parse(const char *text);
std::string print(object x);
// Evaluates the text and prints all its values.
std::string eval(const char *text);
// The first value of the text.
object value(const char *text);

// The error the text signals, printed as "NAME: message [args]", or "" when
// it signals none.
std::string error_of(const char *text);

// Gives the scratch stack the size of the shipped world (10,000 bytes)
// when it is smaller.
void ensure_scratch_stack(void);

// The tests of each unit run with the scratch stack of the shipped world.
class Fixture : public testing::Test {
 protected:
  void SetUp() override { ensure_scratch_stack(); }
};

struct Case {
  const char *form;
  const char *expected;
};

}  // namespace num_test

// Every row of a table evaluates to its expected printed values.
#define EXPECT_TABLE(rows)                                                          \
  do {                                                                              \
    for (const auto &row_ : rows) EXPECT_EQ(num_test::eval(row_.form), row_.expected) << row_.form; \
  } while (0)

// Every row of a table signals the expected error.
#define EXPECT_ERRORS(rows)                                                          \
  do {                                                                               \
    for (const auto &row_ : rows) EXPECT_EQ(num_test::error_of(row_.form), row_.expected) << row_.form; \
  } while (0)
