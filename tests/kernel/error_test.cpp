// Kernel error signalling: what reaches the handler for every operation,
// the name of the function in error, and the stack inspectors.
#include "support.h"
#include "host/host.h"

#include <unistd.h>

#include <string.h>


static object fx(int32_t i) { return make_fixnum(i); }
// Builds a new symbol on each call, so a test that compares by identity has to keep the result and
// not call this again with the same name.
static object sym(const char *name) { return make_symbol(make_simple_string(name)); }

// Run fn with `name` as the function of the top history entry, as when the
// kernel code runs inside that function.
template <typename F>
static void inside(object name, F &&fn) {
  // The old top is put back by the last statement, which a jump out of fn would skip. Callers
  // whose fn signals therefore place signals_lisp_error within fn, so the error is caught before
  // control gets back here.
  ihs_ptr saved = ihs_top;
  ihs_push(name);
  fn();
  ihs_top = saved;
}

// One signalled error: its keyword, message and arguments.
struct expected {
  // Labels the row in failure output; the kernel never sees it.
  const char *what;
  void (*run)();
  const char *name;
  const char *message;
  // Counts the arguments after the message string, which can be 0 when the message has no
  // directives.
  int nargs;
};

// The values the signalling cases pass, in globals the collector sees, as
// the cases are lambdas without captures.
static object the_datum = OBJNULL, the_type, the_list;

static void make_the_values() {
  // The first value doubles as the flag that setup is done, so several tests can call this without
  // registering the same addresses twice.
  if (the_datum != OBJNULL) return;
  // All three addresses are registered before the first allocation. A collection set off by a
  // later allocation then still finds the values already stored.
  enter_mark_origin(&the_datum);
  enter_mark_origin(&the_type);
  enter_mark_origin(&the_list);
  the_datum = fx(3);
  the_type = make_ordinary("STRING");
  the_list = make_cons(fx(1), Cnil);
}

TEST(Signalling, EveryOperationReachesTheHandlerWithItsMessage) {
  make_the_values();
  expected cases[] = {
      {"wrong type", [] { FEwrong_type_argument(the_type, the_datum); }, "WRONG-TYPE-ARGUMENT",
       "~S is not of type ~S.", 2},
      {"not a string", [] { not_a_string(the_datum); }, "WRONG-TYPE-ARGUMENT", "~S is not of type ~S.", 2},
      {"check_stream", [] { check_stream(the_datum); }, "WRONG-TYPE-ARGUMENT", "~S is not of type ~S.", 2},
      {"check_socket", [] { check_socket(the_datum); }, "WRONG-TYPE-ARGUMENT", "~S is not of type ~S.", 2},
      {"too few", [] { too_few_arguments(); }, "TOO-FEW-ARGUMENTS",
       "~S [or a callee] requires more than ~R argument~:p.", 2},
      {"too many", [] { too_many_arguments(); }, "TOO-MANY-ARGUMENTS",
       "~S [or a callee] requires less than ~R argument~:p.", 2},
      {"too few, special form", [] { FEtoo_few_argumentsF(the_list); }, "TOO-FEW-ARGUMENTS",
       "Too few arguments.", 2},
      {"too many, special form", [] { FEtoo_many_argumentsF(); }, "TOO-MANY-ARGUMENTS", "Too many arguments.", 0},
      {"range, below", [] { check_arg_range(2, 3); }, "TOO-FEW-ARGUMENTS",
       "Needed at least ~D args, but received ~d", 2},
      {"range, above", [] { check_arg_range(0, 0); }, "TOO-MANY-ARGUMENTS",
       "Needed no more than ~D args, but received ~d", 2},
      {"exact count", [] { check_arg_failed(2); }, "ERROR", "Expected ~S args but received ~S args", 2},
      {"vfun count", [] { vfun_wrong_number_of_args(fx(2)); }, "ERROR", "Expected ~S args but received ~S args", 2},
      {"macro call", [] { invalid_macro_call(); }, "INVALID-FORM", "Invalid macro call to ~S.", 1},
      {"unexpected keyword", [] { unexpected_keyword(sKerror); }, "UNEXPECTED-KEYWORD",
       "~S does not allow the keyword ~S.", 2},
      {"unexpected non-keyword", [] { FEunexpected_keyword(the_datum); }, "ERROR", "~S is not a keyword.", 1},
      {"invalid form", [] { FEinvalid_form("No value for ~S.", the_datum); }, "INVALID-FORM", "No value for ~S.", 1},
      {"illegal declare", [] { illegal_declare(the_list); }, "INVALID-FORM", "~S is an illegal declaration form.", 1},
      {"unbound", [] { FEunbound_variable(the_type); }, "UNBOUND-VARIABLE", "The variable ~S is unbound.", 1},
      {"invalid variable", [] { FEinvalid_variable("~S is a constant.", the_type); }, "INVALID-VARIABLE",
       "~S is a constant.", 1},
      {"not a symbol", [] { not_a_symbol(the_datum); }, "INVALID-VARIABLE", "~S is not a symbol.", 1},
      {"not a variable", [] { not_a_variable(the_datum); }, "INVALID-VARIABLE", "~S is not a variable.", 1},
      {"undefined", [] { FEundefined_function(the_type); }, "UNDEFINED-FUNCTION", "The function ~S is undefined.", 1},
      {"invalid function", [] { FEinvalid_function(the_datum); }, "INVALID-FUNCTION", "~S is invalid as a function.", 1},
      {"not a keyword", [] { not_a_keyword(the_datum); }, "ERROR", "~S is not a keyword.", 1},
      {"mismatch", [] { keyword_value_mismatch(); }, "ERROR", "Keywords and values do not match.", 0},
      {"string or symbol", [] { not_a_string_or_symbol(the_datum); }, "ERROR", "~S is not a string or symbol.", 1},
      {"illegal index", [] { illegal_index(the_list, the_datum); }, "ERROR", "~S is an illegal index to ~S.", 2},
      {"apply, at least", [] { ck_larg_at_least(2, the_list); }, "ERROR", "APPLY sended too few arguments to LAMBDA.", 0},
      {"apply, too few", [] { ck_larg_exactly(2, the_list); }, "ERROR", "APPLY sended too few arguments to LAMBDA.", 0},
      {"apply, too many", [] { ck_larg_exactly(0, the_list); }, "ERROR", "APPLY sended too many arguments to LAMBDA.", 0},
  };
  object fn = sym("SIGNALLER");
  object *base = vs_top;
  vs_push(the_datum);   // one argument on the value stack for the count checks
  object *old = vs_base;
  // With the base at the pushed value the kernel sees exactly one argument. That is why a range of
  // 2 to 3 reports too few, and a range of 0 to 0 too many.
  vs_base = base;
  for (auto &c : cases) {
    lisp_error e;
    bool signalled = false;
    // The flag is passed out through a capture because inside() returns nothing.
    inside(fn, [&] { signalled = signals_lisp_error([&] { c.run(); }, &e); });
    ASSERT_TRUE(signalled) << c.what;
    EXPECT_STREQ(e.name, c.name) << c.what;
    EXPECT_FALSE(e.correctable) << c.what;
    EXPECT_STREQ(e.function, "SIGNALLER") << c.what;
    EXPECT_STREQ(e.message, c.message) << c.what;
    EXPECT_EQ(e.nargs, c.nargs) << c.what;
  }
  vs_base = old;
  vs_top = base;
  // Not signalled: a stream check of a stream-less value is the only way in.
  ck_larg_at_least(1, the_list);
  // the_list has one element, so a count of 1 satisfies both checks, whereas the table's counts of
  // 2 and 0 fail.
  ck_larg_exactly(1, the_list);
}

TEST(Signalling, ArgumentsInTheirOrder) {
  make_the_values();
  object fn = sym("F");
  lisp_error e;
  // The call names the type first, but the message reads "datum is not of type", so the handler
  // must get the two in the opposite order.
  inside(fn, [&] { signals_lisp_error([] { FEwrong_type_argument(the_type, the_datum); }, &e); });
  EXPECT_EQ(e.args[0], the_datum);
  EXPECT_EQ(e.args[1], the_type);
  inside(fn, [&] { signals_lisp_error([] { illegal_index(the_list, the_datum); }, &e); });
  EXPECT_EQ(e.args[0], the_datum) << "the index comes first";
  EXPECT_EQ(e.args[1], the_list);
  inside(fn, [&] { signals_lisp_error([] { unexpected_keyword(sKerror); }, &e); });
  EXPECT_STREQ(lisp_text(e.args[0]).c_str(), "F");
  EXPECT_EQ(e.args[1], sKerror);
  // The counts of the argument errors: one argument on the stack.
  object *base = vs_top;
  vs_push(fx(9));
  object *old = vs_base;
  vs_base = base;
  inside(fn, [&] { signals_lisp_error([] { too_few_arguments(); }, &e); });
  // The count received is taken from the value stack, where one argument lies between base and
  // top.
  EXPECT_EQ(e.args[1], fx(1));
  inside(fn, [&] { signals_lisp_error([] { check_arg_failed(3); }, &e); });
  EXPECT_EQ(e.args[0], fx(3));
  EXPECT_EQ(e.args[1], fx(1));
  inside(fn, [&] { signals_lisp_error([] { check_arg_range(4, 5); }, &e); });
  // One argument is below the minimum of 4, so the lower bound is reported and the upper bound of
  // 5 does not appear.
  EXPECT_EQ(e.args[0], fx(4));
  EXPECT_EQ(e.args[1], fx(1));
  vs_base = old;
  vs_top = base;
  // Functions of this kind take their count from VFUN_NARGS and not from the value stack, hence
  // the 5 here although the stack was already reset.
  inside(fn, [&] { signals_lisp_error([] { VFUN_NARGS = 5; vfun_wrong_number_of_args(the_list); }, &e); });
  EXPECT_EQ(e.args[0], the_list) << "passed as it is";
  EXPECT_EQ(e.args[1], fx(5));
  inside(fn, [&] { signals_lisp_error([] { FEtoo_few_argumentsF(the_list); }, &e); });
  EXPECT_EQ(e.args[1], the_list);
}

TEST(Signalling, FEerrorPassesOnlyWhatTheMessageUses) {
  // A num up to 50 is taken as the count. For a larger one the tildes are counted: in "~~ then ~S"
  // the first and third count and the second is skipped, giving 2. In "~~~S" only the first
  // counts, and six directives are cut to 4.
  struct {
    const char *message;
    int num;
    int nargs;
  } cases[] = {
      {"Not a closure", 1, 0},          // no directive: no argument whatever the count
      {"~S and ~S", 1, 1},              // the count given
      {"~S ~S ~S ~S ~S", 4, 4},
      {"~~ then ~S", 100, 2},           // above 50: one per tilde not after a tilde
      {"~~~S", 100, 1},
      {"~S~S~S~S~S~S", 100, 4},         // never more than the four words
  };
  object a = fx(1), b = fx(2), c = fx(3), d = fx(4);
  for (auto &k : cases) {
    lisp_error e;
    EXPECT_TRUE(signals_lisp_error([&] { FEerror(k.message, k.num, a, b, c, d); }, &e));
    EXPECT_STREQ(e.name, "ERROR");
    EXPECT_STREQ(e.message, k.message);
    EXPECT_EQ(e.nargs, k.nargs) << k.message;
    // Without arguments args[0] holds nothing from this error, so it is compared only when the
    // count is positive.
    if (k.nargs > 0) {
      EXPECT_EQ(e.args[0], a);
    }
  }
}

TEST(Signalling, CorrectableErrorsReturnTheHandlersValue) {
  make_the_values();
  object reply = fx(77);
  object r = OBJNULL;
  lisp_error e;
  // A correctable error comes back to its caller: the reply given to the handler becomes the value
  // of CEerror. Of the two strings, the first is the message and the second the text for
  // continuing.
  EXPECT_TRUE(signals_lisp_error([&] { r = CEerror("Bad ~S.", "Use another.", 1, fx(5)); }, &e, reply));
  EXPECT_TRUE(e.correctable);
  EXPECT_STREQ(e.name, "ERROR");
  EXPECT_STREQ(e.message, "Bad ~S.");
  ASSERT_EQ(e.nargs, 1);
  EXPECT_EQ(e.args[0], fx(5));
  EXPECT_EQ(r, reply);
  EXPECT_TRUE(signals_lisp_error([&] { r = wrong_type_argument(the_type, the_datum); }, &e, reply));
  EXPECT_EQ(r, reply) << "the checking loops take the handler's replacement";
  // Non-correctable operations pass the empty continue string.
  EXPECT_TRUE(signals_lisp_error([] { FEerror("x", 0); }, &e));
  EXPECT_EQ(null_string->st.st_fillp, 0);
}

// What the handler receives in full, for the ERROR and CERROR entries.
static object handler_args[8];
// Holds the full count of the latest call, even if it exceeds the eight slots of handler_args.
static int handler_nargs;
// Stands in for a Lisp-level handler: it copies its arguments into globals and returns 99. As it
// returns and does not jump, the signalling function also returns, and tests can check that 99
// reaches their caller.
static void recording_handler(void) {
  // The count and arguments are read before the return macro, which puts the result on the same
  // value stack.
  handler_nargs = vs_nargs;
  for (int i = 0; i < vs_nargs && i < 8; i++) handler_args[i] = vs_base[i];
  RETURN_VS1(make_fixnum(99));
}

TEST(Signalling, ErrorAndCerrorNameTheCaller) {
  // The handler is a global function definition shared by all tests, so the old one is kept and
  // put back at the end.
  object saved = sSuniversal_error_handler->s.s_gfdef;
  sSuniversal_error_handler->s.s_gfdef = make_cfun(recording_handler, sSuniversal_error_handler, Cnil, nullptr, 0);
  object f = sym("F");
  object format = make_simple_string("x ~S");
  object r = OBJNULL;
  // ERROR called through its value-stack entry inside F: ERROR's own entry
  // is skipped and F is named.
  inside(f, [&] { r = call_lisp("ERROR", {format, fx(1)}); });
  EXPECT_EQ(r, fx(99));
  // Four fixed arguments come first: the condition name, the correctable flag, the function in
  // error and the continue string. The format string and its single argument make six.
  ASSERT_EQ(handler_nargs, 6);
  EXPECT_EQ(handler_args[0], sKerror);
  EXPECT_EQ(handler_args[1], Cnil);
  EXPECT_EQ(handler_args[2], f);
  EXPECT_EQ(handler_args[3], null_string);
  EXPECT_EQ(handler_args[4], format);
  EXPECT_EQ(handler_args[5], fx(1));
  object cont = make_simple_string("go on");
  inside(f, [&] { r = call_lisp("CERROR", {cont, format, fx(2)}); });
  EXPECT_EQ(r, fx(99));
  EXPECT_EQ(handler_args[1], Ct);
  EXPECT_EQ(handler_args[2], f);
  EXPECT_EQ(handler_args[3], cont);
  EXPECT_EQ(handler_args[5], fx(2));
  // The native entry called from inside G names G's caller F.
  inside(f, [&] { inside(sym("G"), [&] {
    // The native entry learns its argument count from this global, and the format string is
    // included. It must be set right before the call, since other calls may change it.
    VFUN_NARGS = 2;
    fLerror(format, fx(3));
  }); });
  EXPECT_EQ(handler_args[2], f);
  // LVerror goes through the value-stack entry.
  inside(f, [&] { VFUN_NARGS = 2; r = LVerror(format, fx(4)); });
  EXPECT_EQ(r, fx(99));
  EXPECT_EQ(handler_args[2], f);
  EXPECT_EQ(handler_args[5], fx(4));
  sSuniversal_error_handler->s.s_gfdef = saved;
}

TEST(FunctionName, SearchAndEntryNames) {
  make_the_values();
  object f = sym("BLOCK-NAME"), g = sym("CLOSURE-NAME");
  object special = sym("A-SPECIAL-FORM");
  // A non-null special form definition is what makes the symbol count as one. Nothing calls the
  // empty function; it only has to exist.
  special->s.s_sfdef = [](object) {};
  // Conses from the last element to the first, so the list comes out in the order written.
  auto list = [](std::initializer_list<object> xs) {
    object l = Cnil;
    for (auto it = std::rbegin(xs); it != std::rend(xs); ++it) l = make_cons(*it, l);
    return l;
  };
  // Where the name sits depends on the head: second in a lambda-block, fifth in a
  // lambda-block-closure. If the list is too short or its tail is no list, the head itself is the
  // name. A list with an ordinary symbol or a number at its head names nothing.
  struct {
    object entry;
    object name;
  } cases[] = {
      {f, f},
      {make_cfun(recording_handler, g, Cnil, nullptr, 0), g},
      {list({sLlambda, Cnil}), sLlambda},
      {list({sLlambda_closure, Cnil, Cnil, Cnil, Cnil}), sLlambda_closure},
      {list({sLlambda_block, f, Cnil}), f},
      {list({sSlambda_block_expanded, f, Cnil}), f},
      {make_cons(sLlambda_block, fx(1)), sLlambda_block},
      {list({sLlambda_block_closure, Cnil, Cnil, Cnil, g, Cnil}), g},
      {list({sLlambda_block_closure, Cnil, Cnil}), sLlambda_block_closure},
      {list({special, fx(1)}), special},
      {list({sym("NOT-SPECIAL"), fx(1)}), Cnil},
      {list({fx(1), fx(2)}), Cnil},
      {fx(1), Cnil},
      {Cnil, Cnil},
  };
  for (auto &c : cases) EXPECT_EQ(ihs_function_name(c.entry), c.name);
  // The search walks down past entries that name nothing.
  lisp_error e;
  // The stack from the top is NIL, 1, then the block name. The first two name nothing, so the
  // search must go down two entries.
  inside(f, [&] { inside(fx(1), [&] { inside(Cnil, [&] {
    signals_lisp_error([] { FEunbound_variable(the_type); }, &e);
  }); }); });
  EXPECT_STREQ(e.function, "BLOCK-NAME");
  inside(Cnil, [&] { signals_lisp_error([] { FEunbound_variable(the_type); }, &e); });
  EXPECT_STREQ(e.function, "NIL") << "NIL when no entry names a function";
}

TEST(StackInspection, IndexesAreChecked) {
  struct {
    object (*inspect)(object);
    const char *message;
    // The highest index accepted. For the value stack it is one less than the distance to vs_top,
    // because vs_top points at the first free slot.
    intptr_t top;
  } cases[] = {
      {fSihs_fun, "~S is an illegal ihs index.", ihs_top - ihs_org},
      {fSihs_vs, "~S is an illegal ihs index.", ihs_top - ihs_org},
      {fSfrs_vs, "~S is an illegal frs index.", frs_top - frs_org},
      {fSfrs_tag, "~S is an illegal frs index.", frs_top - frs_org},
      {fSbds_var, "~S is an illegal bds index.", bds_top - bds_org},
      {fSbds_val, "~S is an illegal bds index.", bds_top - bds_org},
      {fSvs, "~S is an illegal vs index.", vs_top - vs_org - 1},
  };
  for (auto &c : cases) {
    // With a top of -1 the next index would be 0, which does not fail, so 1 is used instead.
    int32_t beyond = c.top + 1 > 0 ? (int32_t)c.top + 1 : 1;   // 0 is always accepted
    // Covers each way an index can be bad: past the top, negative, and two objects that are not
    // integers, one of them a string that looks like a number.
    for (object bad : {fx(beyond), fx(-1), Cnil, make_simple_string("0")}) {
      lisp_error e;
      EXPECT_TRUE(signals_lisp_error([&] { c.inspect(bad); }, &e)) << c.message;
      EXPECT_STREQ(e.message, c.message);
      ASSERT_EQ(e.nargs, 1);
      EXPECT_EQ(e.args[0], bad);
    }
  }
  // Entry 0 is always accepted; the value stack's top slot never is.
  fSihs_fun(fx(0));
  fSbds_var(fx(0));
  fSfrs_tag(fx(0));
  lisp_error e;
  // The index returned by fSvs_top belongs to the free slot, one past the last value, so reading
  // it must fail.
  EXPECT_TRUE(signals_lisp_error([] { fSvs(fSvs_top()); }, &e));
  EXPECT_STREQ(e.message, "~S is an illegal vs index.");
}

TEST(StackInspection, ReadTheEntries) {
  object f = sym("INSPECTED");
  object v = sym("*BOUND*");
  v->s.s_dbind = fx(1);
  // Serves both as the mark to restore at the end and as the address of the value pushed next,
  // which is later read back by index.
  object *vsb = vs_top;
  vs_push(fx(5));
  ihs_ptr ihs = ihs_top;
  ihs_push(Cnil);
  // Two history entries are made so that frames can refer to either. This one is the lower; the
  // one for f lies above it.
  ihs_ptr outer = ihs_top;
  ihs_push(f);
  EXPECT_EQ(fSihs_fun(fSihs_top()), f);
  // A history entry remembers the value stack base in force when it was pushed. The base has not
  // moved since, so the two must agree.
  EXPECT_EQ(fix(fSihs_vs(fSihs_top())), vs_base - vs_org);
  EXPECT_EQ(fSvs(fx((int32_t)(vsb - vs_org))), fx(5));
  bds_ptr bds = bds_top;
  bds_bind(v, fx(2));
  EXPECT_EQ(fSbds_var(fSbds_top()), v);
  // Binding puts 2 in the symbol and saves the former value in the stack entry, so the inspector
  // shows 1.
  EXPECT_EQ(fSbds_val(fSbds_top()), fx(1));
  // Frames as the interpreter pushes them: catch, catchall, protect.
  frame_ptr frs = frs_top;
  object tag = sym("TAG");
  char classes[] = {FRS_CATCH, FRS_CATCHALL, FRS_PROTECT};
  for (char k : classes) {
    // The frame is filled in above the current top, and frs_top moves only when it is complete. No
    // jump target is set up, so nothing may throw to these frames before they are removed.
    frame_ptr fr = frs_top + 1;
    fr->frs_lex = vsb;
    fr->frs_bds_top = bds_top;
    fr->frs_class = k;
    fr->frs_val = k == FRS_CATCH ? tag : Cnil;
    // Only the protect frame belongs to f's history entry; the two below it point at the outer
    // one. The search for a base frame further down depends on this difference.
    fr->frs_ihs = k == FRS_PROTECT ? ihs_top : outer;
    frs_top = fr;
  }
  object top = fSfrs_top();
  // With three frames pushed, t - 2 is the catch frame, t - 1 the catchall and t the protect.
  int32_t t = fix(top);
  EXPECT_EQ(fSfrs_class(fx(t - 2)), sKcatch);
  EXPECT_EQ(fSfrs_class(fx(t - 1)), sKcatchall);
  EXPECT_EQ(fSfrs_class(top), sKprotect);
  EXPECT_EQ(fSfrs_tag(fx(t - 2)), tag);
  EXPECT_EQ(fix(fSfrs_vs(top)), vsb - vs_org);
  EXPECT_EQ(fix(fSfrs_bds(top)), fix(fSbds_top()));
  EXPECT_EQ(fix(fSfrs_ihs(top)), fix(fSihs_top()));
  // The first frame from the given one upward whose history entry lies at
  // or above the given one.
  EXPECT_EQ(fix(fSsch_frs_base(fx(t - 2), fSihs_top())), t);
  // From the outer entry the catch frame already qualifies, so the search stops where it starts.
  EXPECT_EQ(fix(fSsch_frs_base(fx(t - 2), fx((int32_t)(outer - ihs_org)))), t - 2);
  frs_top->frs_ihs = outer;
  // Now all three frames point below f's entry, so the search runs past the top and answers NIL.
  EXPECT_EQ(fSsch_frs_base(fx(t - 2), fSihs_top()), Cnil);
  // A class no frame can have is damaged state: the fatal path.
  frs_top->frs_class = 7;
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([&] { fSfrs_class(top); }, &e));
  EXPECT_STREQ(e.message, "Caught fatal error [memory may be damaged]");
  // The fatal path has been taken, so the flag is set by hand for the tests that follow.
  catch_fatal = 1;
  // The stacks are put back by hand: the frames go first, then the binding is undone so that the
  // symbol gets its value 1 again, and last the history and value stacks drop to their saved tops.
  frs_top = frs;
  while (bds_top > bds) bds_unwind1;
  ihs_top = ihs;
  vs_top = vsb;
  // IHS-TOP is a value-stack function in a built world.
  EXPECT_EQ(type_of(make_si_ordinary("IHS-TOP")->s.s_gfdef), t_cfun);
  EXPECT_EQ(type_of(make_si_ordinary("IHS-FUN")->s.s_gfdef), t_afun);
}

TEST(StartupHandler, PrintsTheMessageAndEndsTheProcess) {
  object msg = make_simple_string("No handler yet");
  // The handler ends the process, so it runs in a child process and the parent checks the exit
  // code of 0.
  EXPECT_EXIT(fSuniversal_error_handler(sKerror, Cnil, Cnil, null_string, msg), testing::ExitedWithCode(0), "");
}

// The kernel's own report, in place of the environment's handler: without
// a top level to return to, it ends the process after the report.
TEST(KernelReport, CountsInWordsAndTheFunctionInError) {
  // The child's changes to the stacks and descriptors do not reach the parent, so nothing is
  // restored. The death test matches standard error only, which is why descriptor 1 is pointed at
  // it. One argument on the stack is printed as a word with a singular noun.
  EXPECT_EXIT(
      {
        dup2(2, 1);   // the report goes to *ERROR-OUTPUT*, the terminal
        ihs_push(sym("F"));
        vs_base = vs_top;
        vs_push(fx(1));
        too_few_arguments();
      },
      testing::ExitedWithCode(1),
      "Error: (#:)?F \\[or a callee\\] requires more than one argument\\.\nError signalled by (#:)?F\\.");
  // With two values on the stack the noun must become plural, which checks the other branch of the
  // directive.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ihs_push(sym("G"));
        vs_base = vs_top;
        vs_push(fx(1));
        vs_push(fx(2));
        too_many_arguments();
      },
      testing::ExitedWithCode(1), "G \\[or a callee\\] requires less than two arguments\\.");
}

TEST(Signalling, TerminalInterruptRunsTheHookAtTheNormalLevel) {
  object saved = sSterminal_interrupt->s.s_gfdef;
  sSterminal_interrupt->s.s_gfdef = make_cfun(recording_handler, sSterminal_interrupt, Cnil, nullptr, 0);
  int level = signals_allowed;
  // Starts from a level other than the normal one, so the check after the call proves that the
  // interrupt changed it.
  signals_allowed = sig_none;
  EXPECT_EQ(terminal_interrupt(1), fx(99));
  // The level stays normal after the hook returns; it is not put back, so the test restores it
  // below.
  EXPECT_EQ(signals_allowed, sig_normal);
  ASSERT_EQ(handler_nargs, 1);
  // The C flag reaches the hook as its only argument, with 1 turned into T and 0 into NIL.
  EXPECT_EQ(handler_args[0], Ct);
  terminal_interrupt(0);
  EXPECT_EQ(handler_args[0], Cnil);
  signals_allowed = level;
  sSterminal_interrupt->s.s_gfdef = saved;
}
