// Fast links and native-argument calls, with a fixture written the way the
// compiler writes a module: link cells that start at their stubs.
#include "forms.h"

#include "interp/eval.h"

#include <math.h>
#include <string.h>

#include <string>

namespace {

object VV[4];   // the fixture module's data vector: the called symbols

// A value-stack callee and a native-argument one.
void Ldouble_it() { RETURN_VS1(make_fixnum(2 * fix(vs_base[0]))); }
void Ltriple_it() { RETURN_VS1(make_fixnum(3 * fix(vs_base[0]))); }
object fx_add(object a, object b) { return make_fixnum(fix(a) + fix(b)); }
object fx_inc_raw(long n) { return (object)(long)(n + 1); }
object fx_count(object first, ...) { return make_fixnum(VFUN_NARGS); }
object fx_three_values(object a) {
  fcall.nvalues = 3;
  fcall.values[1] = make_fixnum(2);
  fcall.values[2] = make_fixnum(3);
  return a;
}

// Cells and stubs.
void LnkT0();
void (*Lnk0)() = LnkT0;
void LnkT0() { call_or_link(VV[0], (void **)&Lnk0); }

object LnkTLI1(object a, object b);
object (*LnkLI1)(object, object) = LnkTLI1;
object LnkTLI1(object a, object b) {
  word args[2] = {(word)a, (word)b};
  return call_proc(VV[1], (void **)&LnkLI1, 2, args);
}

object LnkTLI2(object a, object b);
object (*LnkLI2)(object, object) = LnkTLI2;
object LnkTLI2(object a, object b) {
  word args[2] = {(word)a, (word)b};
  return call_proc(VV[2], (void **)&LnkLI2, 2, args);
}

native_fn as_native(void *f) { return (native_fn)(void (*)(void))f; }

object function_object(enum type t, object name, void *self, int32_t argd) {
  object f = alloc_object(t);
  f->sfn.sfn_name = name;
  f->sfn.sfn_self = as_native(self);
  f->sfn.sfn_data = Cnil;
  if (t == t_vfun) {
    f->vfn.vfn_minargs = (uint16_t)(argd & 0xff);
    f->vfn.vfn_maxargs = (uint16_t)(argd >> 8);
  } else {
    f->sfn.sfn_argd = argd;
  }
  name->s.s_gfdef = f;
  name->s.s_mflag = 0;
  return f;
}

object link_array() { return read_form("*link-array*")->s.s_dbind; }

object call_through_Lnk0(int n) {
  object *base = vs_top;
  vs_push(make_fixnum(n));
  vs_base = base;
  Lnk0();
  object r = vs_base[0];
  vs_top = vs_base = base;
  return r;
}

class Links : public testing::Test {
 protected:
  void SetUp() override {
    define_test_fixtures();
    VV[0] = read_form("double-it");
    VV[0]->s.s_gfdef = make_cfun(Ldouble_it, VV[0], Cnil, nullptr, 0);
    VV[0]->s.s_mflag = 0;
    VV[1] = read_form("fx-add");
    function_object(t_sfun, VV[1], (void *)fx_add, 2);
    VV[2] = read_form("fx-count");
    function_object(t_vfun, VV[2], (void *)fx_count, 0 + 256 * 5);
    eval_all("(si:use-fast-links nil) (si:use-fast-links t)");
  }
};

TEST_F(Links, ValueStackCellPatchesOnFirstCallAndIsRestored) {
  int32_t fill = link_array()->st.st_fillp;
  EXPECT_EQ(fix(call_through_Lnk0(4)), 8);
  EXPECT_EQ((void *)Lnk0, (void *)Ldouble_it);
  EXPECT_EQ(link_array()->st.st_fillp, fill + 2 * (int32_t)sizeof(void *));
  EXPECT_EQ(fix(call_through_Lnk0(5)), 10);
  eval_all("(si:use-fast-links nil)");
  EXPECT_EQ((void *)Lnk0, (void *)LnkT0);
  EXPECT_EQ(link_array()->st.st_fillp, 0);
  EXPECT_EQ(fix(call_through_Lnk0(1)), 2);   // off: through the symbol, no patch
  EXPECT_EQ((void *)Lnk0, (void *)LnkT0);
}

TEST_F(Links, RedefinitionRestoresTheCell) {
  call_through_Lnk0(1);
  ASSERT_EQ((void *)Lnk0, (void *)Ldouble_it);
  object fresh = make_cfun(Ltriple_it, VV[0], Cnil, nullptr, 0);
  object *base = vs_top;
  vs_push(VV[0]);
  vs_push(fresh);
  vs_base = base;
  funcall(read_form("si:fset"));
  vs_top = vs_base = base;
  EXPECT_EQ((void *)Lnk0, (void *)LnkT0);
  EXPECT_EQ(fix(call_through_Lnk0(2)), 6);
  EXPECT_EQ((void *)Lnk0, (void *)Ltriple_it);
  eval_all("(defun double-it (x) (+ x x))");   // an interpreted definition
  EXPECT_EQ((void *)Lnk0, (void *)LnkT0);
  EXPECT_EQ(fix(call_through_Lnk0(7)), 14);
  EXPECT_EQ((void *)Lnk0, (void *)LnkT0);      // interpreted callees are not linked
}

// The history entries of the two value-stack stubs, by fast links on or
// off and by the callee: a value-stack function, or a compiled closure with
// a turbo vector.  Each callee notes whether its call pushed an entry of
// its own.
bool recorded;
void Lnote_history() {
  recorded = ihs_top->ihs_function == VV[3]->s.s_gfdef;
  RETURN_VS1(Cnil);
}
void note_history_turbo(object **) { Lnote_history(); }

void LnkT3();
void (*Lnk3)() = LnkT3;
void LnkT3() { call_or_link(VV[3], (void **)&Lnk3); }
object *Lclptr3;
void LnkTC3();
void (*LnkC3)() = LnkTC3;
void LnkTC3() { call_or_link_closure(VV[3], (void **)&LnkC3, (void **)&Lclptr3); }

TEST_F(Links, StubsRecordTheCallAsFastLinksSay) {
  VV[3] = read_form("note-history");
  object cfun = make_cfun(Lnote_history, VV[3], Cnil, nullptr, 0);
  object closure = make_cclosure_new((void (*)())note_history_turbo, VV[3], make_cons(Cnil, Cnil), Cnil);
  turbo_closure(closure);
  struct {
    bool closure_stub, fast, turbo, records, links;
  } cases[] = {
      {false, true, false, false, true},  {false, true, true, false, false}, {false, false, false, true, false},
      {false, false, true, true, false},  {true, true, false, false, true},  {true, true, true, true, true},
      {true, false, false, true, false},  {true, false, true, true, false},
  };
  for (auto &c : cases) {
    VV[3]->s.s_gfdef = c.turbo ? closure : cfun;
    VV[3]->s.s_mflag = 0;
    eval_all(c.fast ? "(si:use-fast-links t)" : "(si:use-fast-links nil)");
    Lnk3 = LnkT3, LnkC3 = LnkTC3, Lclptr3 = nullptr;
    recorded = !c.records;
    object *base = vs_top;
    vs_base = base;
    c.closure_stub ? LnkTC3() : LnkT3();
    vs_top = vs_base = base;
    std::string which = std::string(c.closure_stub ? "closure stub" : "stub") + (c.fast ? ", fast" : ", slow") +
                        (c.turbo ? ", turbo closure" : ", cfun");
    EXPECT_EQ(recorded, c.records) << which;
    void (*cell)() = c.closure_stub ? LnkC3 : Lnk3;
    EXPECT_EQ(cell != (c.closure_stub ? LnkTC3 : LnkT3), c.links) << which;
    if (c.closure_stub && c.links && c.turbo) {
      EXPECT_EQ((void *)Lclptr3, (void *)closure->cc.cc_turbo) << which;
    }
  }
  eval_all("(si:use-fast-links t)");
}

TEST_F(Links, NativeArgumentCells) {
  EXPECT_EQ(fix(LnkLI1(make_fixnum(2), make_fixnum(3))), 5);
  EXPECT_EQ((void *)LnkLI1, (void *)fx_add);
  EXPECT_EQ(fix(LnkLI1(make_fixnum(4), make_fixnum(3))), 7);
  // A vfun called without the count bit works but is never linked.
  EXPECT_EQ(fix(LnkLI2(Cnil, Cnil)), 2);
  EXPECT_EQ(fix(LnkLI2(Cnil, Cnil)), 2);
  EXPECT_EQ((void *)LnkLI2, (void *)LnkTLI2);
  // A call site whose descriptor differs from the callee's.
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error(
      [] {
        word args[3] = {0, 0, 0};
        static void *cell;
        call_proc(VV[1], &cell, 3, args);
      },
      &e));
  EXPECT_STREQ(e.message, "Arg or result mismatch in call to  ~s");
}

// A native double result is boxed as a long float; an infinity signals the
// overflow error there, as it does from the generic arithmetic.
double native_double;
object fx_double_result() { return (object)&native_double; }

TEST(NativeResults, AnInfiniteDoubleSignalsOverflow) {
  auto call = [] {
    object *base = vs_base, *top = vs_top;
    vs_base = vs_top;
    object r = Iinvoke_c_function_from_value_stack(NATIVE_FN(fx_double_result), 2 << 15);   // () -> double
    vs_base = base, vs_top = top;
    return r;
  };
  native_double = 1.5;
  EXPECT_EQ(lf(call()), 1.5);
  native_double = INFINITY;
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([&] { call(); }, &e));
  EXPECT_STREQ(e.message, "Floating-point overflow.");
}

TEST_F(Links, SimpleFunctionsFromTheInterpreter) {
  object inc = read_form("fx-inc");
  function_object(t_gfun, inc, (void *)fx_inc_raw, 1 | (1 << 8) | (1 << 12));
  EXPECT_EQ(eval_print("(fx-inc 41)"), "42");
  EXPECT_EQ(eval_print("(fx-add 1 2)"), "3");
  EXPECT_EQ(eval_print("(fx-count 1 2 3)"), "3");
  lisp_error e = eval_error("(fx-add 1)");
  EXPECT_STREQ(e.message, "Expected ~S args but received ~S args");
  e = eval_error("(fx-count 1 2 3 4 5 6)");
  EXPECT_STREQ(e.name, "TOO-MANY-ARGUMENTS");
  object min1 = read_form("fx-count-1");
  function_object(t_vfun, min1, (void *)fx_count, 1 + 256 * 5);
  e = eval_error("(fx-count-1)");
  EXPECT_STREQ(e.name, "TOO-FEW-ARGUMENTS");
}

TEST_F(Links, ValuesThroughFcallReachTheInterpreter) {
  object f = read_form("fx-three");
  function_object(t_afun, f, (void *)fx_three_values, 1 | (1 << 9));
  EXPECT_EQ(eval_print("(fx-three 1)"), "1 2 3");
  EXPECT_EQ(eval_print("(multiple-value-list (fx-three 'a))"), "(A 2 3)");
  lisp_error e = eval_error("(fx-three)");
  EXPECT_STREQ(e.message, "Wrong number of args");
}

TEST_F(Links, FcallnAndApplyN) {
  object args[11];
  for (int i = 0; i < 11; i++) args[i] = make_fixnum(i);
  fcall.fun = VV[2]->s.s_gfdef;
  fcall.fun->vfn.vfn_maxargs = 64;
  VFUN_NARGS = 11;
  object r = fcalln(args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8], args[9],
                    args[10]);
  EXPECT_EQ(fix(r), 11);
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error(
      [&] {
        fcall.fun = VV[0]->s.s_gfdef;
        VFUN_NARGS = 11;
        fcalln(args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8], args[9],
               args[10]);
      },
      &e));
  EXPECT_STREQ(e.message, "bad args");
  word words[64];
  for (int i = 0; i < 64; i++) words[i] = (word)make_fixnum(i);
  VFUN_NARGS = 64;
  EXPECT_EQ(fix(c_apply_n(as_native((void *)fx_count), 64, words)), 64);
  EXPECT_EQ(fix(Iapply_ap(as_native((void *)fx_count), words)), 64);
  // A count out of range is refused before anything is copied.
  for (int bad : {65, -1}) {
    VFUN_NARGS = bad;
    EXPECT_TRUE(signals_lisp_error([&] { Iapply_ap(as_native((void *)fx_count), words); }, &e)) << bad;
  }
  EXPECT_STREQ(e.message, "Exceeded call-arguments-limit ");
}

TEST_F(Links, MultipleValueLocations) {
  lisp_error e = eval_error("(si:mv-ref 10)");
  EXPECT_STREQ(e.message, "Bad mv index");
  e = eval_error("(si:mv-ref 3)");
  EXPECT_STREQ(e.message, "Null value");
  EXPECT_EQ(eval_print("(progn (si:set-mv 3 'x) (si:mv-ref 3))"), "X");
}

TEST_F(Links, UseFastLinksArguments) {
  lisp_error e = eval_error("(si:use-fast-links nil 1)");
  EXPECT_STREQ(e.message, "Second arg: ~a must be symbol or closure");
  e = eval_error("(si:use-fast-links)");   // the descriptor allows one or two
  EXPECT_STREQ(e.message, "Wrong number of args");
}

void Lno_values() { vs_top = vs_base; }

TEST(CallEntries, SymbolsFunctionsAndValues) {
  define_test_fixtures();
  eval_all("(defmacro mac (x) (list 'quote x))");
  object mac = read_form("mac");
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([&] { ifuncall1(mac, Cnil); }, &e));
  EXPECT_STREQ(e.name, "INVALID-FUNCTION");
  object *base = vs_top;
  vs_push(read_form("(mac 5)"));
  vs_push(Cnil);
  vs_base = base;
  funcall(mac);   // the expander itself
  EXPECT_EQ(print_form(vs_base[0]), "(QUOTE 5)");
  vs_top = vs_base = base;
  EXPECT_EQ(funcall_cfun(Lno_values, 1, Ct), Cnil);
  EXPECT_EQ(vs_top, base);
  // A jump to the catcher's (name . count) frame ends the call with the
  // values it carries.  Inside JUMPER its block's frame is the top one.
  eval_all("(defun jumper (a b) (throw (si:frs-tag (- (si:frs-top) 1)) (values 'jumped a)) 'not)");
  object fun = read_form("jumper");
  vs_push(read_form("x"));
  vs_push(Ct);
  vs_base = base;
  funcall_with_catcher(fun, fun);
  EXPECT_EQ(vs_nargs, 2);
  EXPECT_EQ(print_form(vs_base[0]), "JUMPED");
  EXPECT_EQ(print_form(vs_base[1]), "X");
  vs_top = vs_base = base;
}

// The value-stack entry of a compiled function with a native entry, a
// module's record that call_twin_entry reads.  The native entries frame
// their values above the arguments, as the compiler's do.
void twin_digits(object a, int b) {
  object *base = vs_top;
  base[0] = make_fixnum(10 * fix(a) + b);
  vs_top = (vs_base = base) + 1;
}
void twin_six(object a, object b, int c, object d, object e, int f) {
  object *base = vs_top;
  base[0] = make_fixnum(fix(a) + fix(b) + c + fix(d) + fix(e) + f);
  base[1] = make_fixnum(f);
  vs_top = (vs_base = base) + 2;
}

// Native entries that return a word and leave no values.
int twin_int_difference(int a, object b) { return a - fix(b); }
int64_t twin_int64_product(int a, int b) { return (int64_t)a * b; }

// The entry of the record on the fixnums given: the values, and the
// slots that passed the arguments.
std::string call_twin(const twin_entry *e, std::initializer_list<int> args) {
  object *base = vs_top;
  for (int a : args) vs_push(make_fixnum(a));
  vs_base = base;
  std::string r = forms::error_of([&] { call_twin_entry(e); });
  if (r.empty()) {
    // The slots are read first: printing uses the stack above the values.
    std::string slots;
    for (size_t i = 0; i < args.size(); i++) slots += base[i] == Cnil ? "-" : "x";
    for (object *p = vs_base; p < vs_top; p++) r += print_form(*p) + " ";
    r += slots;
  }
  vs_top = vs_base = base;
  return r;
}

TEST(TwinEntries, ArgumentsAsTheRecordSaysAndTheirSlotsCleared) {
  const twin_entry two = {as_native((void *)twin_digits), 2, 2, 1, TWIN_OBJECT};
  const twin_entry six = {as_native((void *)twin_six), 6, 4 | 32, 1, TWIN_OBJECT};
  const twin_entry unchecked = {as_native((void *)twin_digits), 2, 2, 0, TWIN_OBJECT};
  EXPECT_EQ(call_twin(&two, {4, 7}), "47 --");
  EXPECT_EQ(call_twin(&six, {1, 2, 3, 4, 5, -6}), "9 -6 ------");
  EXPECT_EQ(call_twin(&two, {4}), "ERROR: Expected ~S args but received ~S args 2 1");
  EXPECT_EQ(call_twin(&two, {4, 7, 9}), "ERROR: Expected ~S args but received ~S args 2 3");
  // Unchecked, an extra argument is not read, and its slot is left.
  EXPECT_EQ(call_twin(&unchecked, {4, 7, 9}), "47 --x");
}

// A word the native entry returns is boxed into the first slot as the one
// value: a fixnum from an int, any integer from an int64_t.
TEST(TwinEntries, AWordResultIsTheOneValueBoxed) {
  const twin_entry difference = {as_native((void *)twin_int_difference), 2, 1, 1, TWIN_INT};
  const twin_entry product = {as_native((void *)twin_int64_product), 2, 3, 1, TWIN_INT64};
  EXPECT_EQ(call_twin(&difference, {3, 2000}), "-1997 x-");
  EXPECT_EQ(call_twin(&difference, {-2147483647, 1}), "-2147483648 x-");
  EXPECT_EQ(call_twin(&product, {2147483647, 2147483647}), "4611686014132420609 x-");
  EXPECT_EQ(call_twin(&product, {-3, 5}), "-15 x-");
  EXPECT_EQ(call_twin(&product, {4}), "ERROR: Expected ~S args but received ~S args 2 1");
}

}  // namespace
