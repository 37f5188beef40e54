// Overflow of the Lisp stacks: a Lisp error on a released reserve, nested
// overflows each on a reserve of their own, the fatal path once every
// reserve is in use, and the reserves taken back by an exit out of their
// handlers or by the top level's reset.
#include "support.h"
#include "start/start.h"
#include "interp/eval.h"

#include <unistd.h>

namespace {

void push_values() {
  for (;;) vs_push(Cnil);
}
void push_bindings() {
  object sym = make_ordinary("*FEATURES*");
  for (;;) bds_bind(sym, Cnil);
}
void push_frames() {
  for (;;) {
    if (frs_top + 1 >= frs_limit) frs_overflow();
    frs_top++;
  }
}
void push_history() {
  for (;;) ihs_push(Cnil);
}

struct stack_case {
  const char *what;
  void (*push)();
  const char *message;
};

const stack_case cases[] = {
    {"value", push_values, "Value stack overflow."},
    {"bind", push_bindings, "Bind stack overflow."},
    {"frame", push_frames, "Frame stack overflow."},
    {"history", push_history, "Invocation history stack overflow."},
};

// Overflows, each while the handlers of those before it still run (the
// harness leaves a handler without an exit), until one is not the stack's
// own error; then an exit to a frame pushed before them all.  Returns the
// number of the stack's own errors and the message of the last error.
struct nesting {
  int own;
  std::string last;
};
nesting overflow_nested_then_exit(const stack_case &c) {
  static nesting result;
  static const stack_case *now;
  result = {0, ""};
  now = &c;
  object tag = make_ordinary("NESTED-OVERFLOWS");
  if (frs_push(FRS_CATCH, tag) == 0) {
    for (;;) {
      lisp_error e;
      if (!signals_lisp_error([] { now->push(); }, &e)) break;
      result.last = e.message;
      if (result.last != c.message) break;
      result.own++;
    }
    unwind(frs_top, tag);
  }
  frs_pop();
  nlj_active = 0;
  return result;
}

TEST(Stacks, EveryOverflowIsALispErrorUntilTheReservesAreUsedUp) {
  object *vs_limit0 = vs_limit;
  bds_ptr bds_limit0 = bds_limit;
  frame_ptr frs_limit0 = frs_limit;
  ihs_ptr ihs_limit0 = ihs_limit;
  for (const stack_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Nested overflows get a reserve each; once every reserve is in use the
    // fatal path gives the armed catch's error.  The exit takes every
    // reserve back, so the same happens again, every time.
    for (int round = 0; round < 2; round++) {
      nesting n = overflow_nested_then_exit(c);
      EXPECT_EQ(n.own, 16);  // one Lisp error per reserve
      EXPECT_EQ(n.last, "Caught fatal error [memory may be damaged]");
      EXPECT_EQ(stack_reserves_in_use, 0);
      reset_stack_limits();
    }
    // The reset alone takes the reserves back too.
    lisp_error e;
    ASSERT_TRUE(signals_lisp_error([&] { c.push(); }, &e));
    EXPECT_STREQ(e.message, c.message);
    EXPECT_EQ(stack_reserves_in_use, 1);
    reset_stack_limits();
    EXPECT_EQ(stack_reserves_in_use, 0);
  }
  EXPECT_EQ(vs_limit, vs_limit0);
  EXPECT_EQ(bds_limit, bds_limit0);
  EXPECT_EQ(frs_limit, frs_limit0);
  EXPECT_EQ(ihs_limit, ihs_limit0);
}

TEST(Stacks, MultiplyKeepsEntriesAndScalesLimits) {
  intptr_t vs_live = vs_top - vs_org;
  intptr_t ihs_live = ihs_top - ihs_org;
  object marker = make_ordinary("MULTIPLY-MARKER");
  vs_push(marker);
  intptr_t vs_size = vs_limit - vs_org;
  intptr_t bds_size = bds_limit - bds_org;
  int before = stack_multiple;
  object r = multiply_stacks(2);
  EXPECT_EQ(fix(r), before * 2);
  EXPECT_EQ(vs_limit - vs_org, 2 * vs_size);
  EXPECT_EQ(bds_limit - bds_org, 2 * bds_size);
  EXPECT_EQ(vs_top - vs_org, vs_live + 1);
  EXPECT_EQ(vs_top[-1], marker);
  EXPECT_EQ(ihs_top - ihs_org, ihs_live);
  EXPECT_EQ((char *)vs_org, stack_space->st.st_self) << "the stacks live in stack_space's body";
  vs_popp;
  // Overflow still reports from the enlarged stack.
  lisp_error e;
  ASSERT_TRUE(signals_lisp_error([] { push_values(); }, &e));
  EXPECT_STREQ(e.message, "Value stack overflow.");
  reset_stack_limits();
}

TEST(Stacks, ArgvAndGetenv) {
  EXPECT_EQ(fix(call_lisp("ARGC", {})), ARGC);
  EXPECT_EQ(lisp_text(call_lisp("ARGV", {make_fixnum(0)})), std::string(ARGV[0]));
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("ARGV", {make_fixnum(ARGC)}); }, &e));
  EXPECT_STREQ(e.message, "Illegal argument index: ~S.");
  setenv("TARVI_TEST_VARIABLE", "value", 1);
  EXPECT_EQ(lisp_text(call_lisp("GETENV", {make_simple_string("TARVI_TEST_VARIABLE")})), "value");
  EXPECT_EQ(call_lisp("GETENV", {make_simple_string("TARVI_SURELY_UNSET")}), Cnil);
  std::string name255(255, 'A'), name256(256, 'A');
  EXPECT_EQ(call_lisp("GETENV", {make_simple_string(name255.c_str())}), Cnil);
  static std::string long_name;
  long_name = name256;
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("GETENV", {make_simple_string(long_name.c_str())}); }, &e));
  EXPECT_STREQ(e.message, "Too long name: ~S.");
}

TEST(Stacks, FeaturesInOrder) {
  const char *expected[] = {"TRUNCATE_USE_C", "CLX-LITTLE-ENDIAN", "X86-64", "LINUX", "SGC",
                            "IEEE-FLOATING-POINT", "UNIX", "TARVI", "MARLO", "COMMON", "BREL"};
  object l = sLAfeaturesA->s.s_dbind;
  for (const char *name : expected) {
    ASSERT_TRUE(consp(l));
    EXPECT_EQ(lisp_text(l->c.c_car), name);
    EXPECT_EQ(l->c.c_car->s.s_hpack, lisp_package);
    l = l->c.c_cdr;
  }
  EXPECT_EQ(l, Cnil);
}

}  // namespace
