// cmpaux_test.cpp: the run-time helpers compiled modules call, and the
// module initialisation of a data vector outside any object file.
#include "forms.h"

#include "interp/eval.h"
#include "image/fasl.h"
#include "io/read.h"

#include <limits.h>

using namespace forms;

// An object as the Lisp reader reads it.

namespace {

TEST(ModuleHelpers, FloorAndModHaveTheDivisorsSign) {
  struct { int x, y, floor, mod; } cases[] = {
      {-1, 2, -1, 1}, {1, -2, -1, -1}, {-3, -2, 1, -1}, {7, 2, 3, 1}, {-7, 2, -4, 1},
      {INT_MIN, 1, INT_MIN, 0}, {INT_MIN, -1, INT_MIN, 0}, {INT_MAX, -1, -INT_MAX, 0},
  };
  for (auto &c : cases) {
    EXPECT_EQ(ifloor(c.x, c.y), c.floor) << c.x << "/" << c.y;
    EXPECT_EQ(imod(c.x, c.y), c.mod) << c.x << " mod " << c.y;
  }
  EXPECT_EQ(error_of([] { ifloor(1, 0); }), "ERROR: Zero divizor");
  EXPECT_EQ(error_of([] { imod(1, 0); }), "ERROR: Zero divizor");
}

// The header's open-coded divisions of two C ints: no trap for the most
// negative int by -1, and the function's own error for a zero divisor;
// ROUND's ties go to the even quotient.
TEST(ModuleHelpers, OpenCodedDivisionsOfInts) {
  struct { int x, y, truncate, floor, rem, mod, ceiling, round; } cases[] = {
      {7, 2, 3, 3, 1, 1, 4, 4}, {-7, 2, -3, -4, -1, 1, -3, -4}, {7, -2, -3, -4, 1, -1, -3, -4},
      {-7, -2, 3, 3, -1, -1, 4, 4}, {5, 2, 2, 2, 1, 1, 3, 2}, {-5, 2, -2, -3, -1, 1, -2, -2},
      {2, 3, 0, 0, 2, 2, 1, 1}, {-2, 3, 0, -1, -2, 1, 0, -1}, {-6, 3, -2, -2, 0, 0, -2, -2},
      {0, -5, 0, 0, 0, 0, 0, 0}, {INT_MIN, 1, INT_MIN, INT_MIN, 0, 0, INT_MIN, INT_MIN},
      {INT_MIN, -1, INT_MIN, INT_MIN, 0, 0, INT_MIN, INT_MIN}, {INT_MAX, -1, -INT_MAX, -INT_MAX, 0, 0, -INT_MAX, -INT_MAX},
      {INT_MIN, INT_MAX, -1, -2, -1, INT_MAX - 1, -1, -1}, {INT_MAX, INT_MIN, 0, -1, INT_MAX, -1, 0, -1},
  };
  for (auto &c : cases) {
    EXPECT_EQ(CMPtruncate(c.x, c.y), c.truncate) << c.x << "/" << c.y;
    EXPECT_EQ(CMPfloor(c.x, c.y), c.floor) << c.x << "/" << c.y;
    EXPECT_EQ(CMPrem(c.x, c.y), c.rem) << c.x << " rem " << c.y;
    EXPECT_EQ(CMPmod(c.x, c.y), c.mod) << c.x << " mod " << c.y;
    EXPECT_EQ(CMPceiling(c.x, c.y), c.ceiling) << c.x << "/" << c.y;
    EXPECT_EQ(CMPround(c.x, c.y), c.round) << c.x << "/" << c.y;
    if (c.x != INT_MIN || c.y != -1) {
      EXPECT_EQ(CMPceiling_fix(c.x, c.y), c.ceiling) << c.x << "/" << c.y;
      EXPECT_EQ(CMPround_fix(c.x, c.y), c.round) << c.x << "/" << c.y;
    }
  }
  EXPECT_EQ(error_of([] { CMPtruncate(1, 0); }), "ERROR: Divide by zero");
  EXPECT_EQ(error_of([] { CMPfloor(INT_MIN, 0); }), "ERROR: Divide by zero");
  EXPECT_EQ(error_of([] { CMPrem(1, 0); }), "ERROR: Divide by zero");
  EXPECT_EQ(error_of([] { CMPmod(-1, 0); }), "ERROR: Divide by zero");
  EXPECT_EQ(error_of([] { CMPceiling(1, 0); }), "ERROR: Divide by zero");
  EXPECT_EQ(error_of([] { CMPround_fix(-1, 0); }), "ERROR: Zero divisor.") << "ROUND's own error";
}

TEST(ModuleHelpers, ObjectsAsNativeValues) {
  EXPECT_EQ(object_to_int(L("2.9")), 2);
  EXPECT_EQ(object_to_int(L("-2.9")), -2);
  EXPECT_EQ(object_to_int(L("#\\A")), 65);
  EXPECT_EQ(object_to_int(L("7/2")), 3);
  EXPECT_EQ(object_to_int(L("-4294967298")), -2) << "the least significant word, signed";
  EXPECT_EQ(object_to_char(make_fixnum(200)), (char)-56);
  EXPECT_EQ(object_to_double(L("1/4")), 0.25);
  EXPECT_EQ(object_to_float(make_fixnum(3)), 3.0f);
  EXPECT_EQ(error_of([] { object_to_int(L("#c(1 2)")); }), "ERROR: ~S cannot be coerce to a C int. #C(1 2)");
  EXPECT_EQ(error_of([] { object_to_char(Cnil); }), "ERROR: ~S cannot be coerce to a C char. NIL");
  EXPECT_EQ(error_of([] { object_to_double(Cnil); }), "ERROR: ~S cannot be coerce to a C double. NIL");
  // A string's own characters serve only when a NUL already follows them;
  // a copy otherwise, and the string is never written.
  object s = L("\"abc\"");
  char *c = object_to_string(s);
  EXPECT_STREQ(c, "abc");
  EXPECT_EQ(s->st.st_fillp, 3);
}

TEST(ModuleHelpers, DefvarSetvvAndDebug) {
  EXPECT_EQ(eval_print("(progn (setq *dv* 1) (si::defvar1 (quote *dv*) 2 \"doc\") (list *dv* (si::specialp (quote *dv*)) (get (quote *dv*) (quote si::variable-documentation))))"),
            "(1 T \"doc\")");
  EXPECT_EQ(eval_print("(progn (si::defvar1 (quote *dv2*) 5) *dv2*)"), "5");
  EXPECT_EQ(eval_print("(progn (si::debug (quote dbg) 4) (get (quote dbg) (quote si::debug)))"), "4");
  EXPECT_STREQ(eval_error("(si::setvv 0 1)").message, "setvv called outside %init");
}

// A module's VV as the compiler writes it: addresses, then room for the
// constants; the data vector's last element holds the top-level forms.
object module_vv[4];

void module_entry(void) { do_init(module_vv); }

TEST(ModuleHelpers, InitialisationInstallsTheConstants) {
  module_vv[0] = (object)(uintptr_t)0x1234;
  object data = L("#(nil \"two\" (si::%init . #((setq *init-ran* (list (si::setvv 1 (quote set)))))))");
  vs_push(data);
  object block = make_cfdata();
  vs_push(block);
  EXPECT_EQ(eval_print("(setq *init-ran* nil)"), "NIL");
  call_init(0, block, data, module_entry);
  EXPECT_EQ(module_vv[0], Cnil);
  EXPECT_EQ(P(module_vv[1]), "SET") << "SETVV stored into the module's VV";
  EXPECT_EQ(module_vv[2], block);
  EXPECT_EQ(block->cfd.cfd_self, module_vv);
  EXPECT_EQ(block->cfd.cfd_fillp, 3);
  EXPECT_EQ(data->v.v_elttype, aet_fix);
  EXPECT_EQ(((uintptr_t *)data->v.v_self)[0], 0x1234u) << "the raw view holds the 8-byte address";
  EXPECT_EQ(eval_print("*init-ran*"), "(1)");
  EXPECT_EQ(sSPinitP->s.s_dbind == data, false) << "the bindings are undone";
  vs_top -= 2;
}

}  // namespace
