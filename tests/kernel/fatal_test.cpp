// The fatal path: a broken invariant becomes the Lisp error "Caught fatal
// error [memory may be damaged]" once while the catch is armed, and
// otherwise ends the process with its reason; an impossible state a Lisp
// function meets goes the same way; in the checked build an accessor of the
// wrong type and a failed kernel assertion end it with the place.
#include "support.h"
#include "interp/eval.h"

#include <unistd.h>

namespace {

// An address no mapping holds, hidden from the compiler's bounds checks.
volatile uintptr_t unmapped_address = 16;
void fault() { *reinterpret_cast<volatile int *>(unmapped_address) = 1; }

TEST(Fatal, FirstSegmentationFaultIsALispError) {
  catch_fatal = 1;
  lisp_error e;
  ASSERT_TRUE(signals_lisp_error([] { fault(); }, &e));
  EXPECT_STREQ(e.message, "Caught fatal error [memory may be damaged]");
  reset_stack_limits();
  // Armed again, the next fault is caught again: the handler's exit left
  // the signal unblocked.
  ASSERT_TRUE(signals_lisp_error([] { fault(); }, &e));
  EXPECT_STREQ(e.message, "Caught fatal error [memory may be damaged]");
  reset_stack_limits();
}

TEST(FatalDeathTest, UnarmedFaultAborts) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        dup2(2, 1);   // the report goes to standard output
        catch_fatal = 0;
        fault();
      },
      "Unrecoverable error: Segmentation violation\\.");
}

// A state no input can make, met by a Lisp function, takes the fatal path
// like a fault: the Lisp error while the catch is armed.
TEST(Fatal, ImpossibleStatesAreFatalErrors) {
  object v = make_vector1(4, aet_fix, Cnil, Cnil, Cnil, Cnil, Cnil);
  object *const base = vs_top;
  vs_push(v);
  catch_fatal = 1;
  v->v.v_elttype = aet_last;
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([&] { fSaref1(v, 0); }, &e));
  EXPECT_STREQ(e.message, "Caught fatal error [memory may be damaged]");
  EXPECT_EQ(catch_fatal, -1);
  v->v.v_elttype = aet_fix;
  catch_fatal = 1;
  vs_top = base;
}

TEST(FatalDeathTest, WhereNoLispCanRun) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        dup2(2, 1);
        unrecoverable("no heap yet");
      },
      "Unrecoverable error: no heap yet\\.\n");
  EXPECT_EXIT(fatal("Can't mmap (%s): errno %d\n", "/proc/self/exe", 12), testing::ExitedWithCode(1),
              "Can't mmap \\(/proc/self/exe\\): errno 12\n");
}

// The assertion costs nothing in the release build: its condition is not
// even evaluated there.
TEST(KernelAssert, CheckedOnlyInTheCheckedBuild) {
  int evaluated = 0;
  kernel_assert(++evaluated > 0);
#ifdef TARVI_CHECKED_ACCESSORS
  EXPECT_EQ(evaluated, 1);
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(kernel_assert(evaluated == 2), testing::ExitedWithCode(1),
              "fatal_test.cpp:[0-9]+: kernel assertion failed: evaluated == 2");
#else
  EXPECT_EQ(evaluated, 0);
#endif
}

#ifdef TARVI_CHECKED_ACCESSORS
// The checked build: an accessor of the wrong type names the place and the
// types it accepts, and ends the process; NIL passes car and cdr, and a
// symbol's name is read where a string's characters are.
volatile object wrong_type_datum;
TEST(CheckedAccessorsDeathTest, WrongTagEndsWithThePlace) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EQ(car(Cnil), Cnil);
  EXPECT_EQ(cdr(Cnil), Cnil);
  EXPECT_EQ(as_string(Cnil)->st_fillp, 3);
  wrong_type_datum = Cnil;
  EXPECT_DEATH((void)fix(wrong_type_datum), "fatal_test.cpp:[0-9]+: an object of type 8 at .* where type 1 was expected");
  wrong_type_datum = make_fixnum(5000);
  EXPECT_DEATH((void)car(wrong_type_datum), "where type 0 was expected");
  EXPECT_DEATH((void)as_vector(wrong_type_datum)->v_fillp, "where type 12 or 13 or 14 was expected");
}
#endif

}  // namespace
