// Symbols, property lists, GENSYM and GENTEMP.
#include "support.h"

#include <string.h>

namespace {

// Interning gives the same symbol for the same name each time, which is why the tests can compare
// symbols by identity.
object user(const char *name) { return intern(make_simple_string(name), user_package); }

// A list of USER symbols and fixnums written as "A 1 B"; a trailing ". X"
// makes a dotted end.
object plist_of(const char *text) {
  // The text is limited to 16 items before the dot and 127 characters; strtok writes into its
  // input, so it works on a copy.
  object items[16];
  int n = 0;
  object tail = Cnil;
  char buf[128];
  strncpy(buf, text, sizeof buf - 1);
  buf[sizeof buf - 1] = 0;
  bool dotted = false;
  for (char *w = strtok(buf, " "); w; w = strtok(nullptr, " ")) {
    if (!strcmp(w, ".")) {
      dotted = true;
      continue;
    }
    // Only a leading digit makes a fixnum, so a word such as "-1" would become a symbol.
    object x = (*w >= '0' && *w <= '9') ? make_fixnum(atoi(w)) : user(w);
    if (dotted) tail = x;
    else items[n++] = x;
  }
  // Consing from the last item back onto the tail keeps the written order: "A 1 . 5" has items A
  // and 1 and tail 5, giving (A 1 . 5).
  object l = tail;
  for (int i = n - 1; i >= 0; i--) l = make_cons(items[i], l);
  return l;
}

TEST(Symbols, NilAndT) {
  EXPECT_EQ(Cnil->c.c_car, Cnil) << "NIL reads as a cons of NIL and NIL";
  EXPECT_EQ(Cnil->c.c_cdr, Cnil);
  EXPECT_EQ(Cnil->s.s_hpack, lisp_package);
  EXPECT_EQ(Ct->s.s_dbind, Ct);
  EXPECT_EQ(Cnil->s.s_stype, stp_constant);
  EXPECT_EQ(find_symbol(make_simple_string("NIL"), lisp_package), Cnil);
  // intern_flag is a global describing the latest lookup, so it has to be checked before the next
  // find_symbol call.
  EXPECT_EQ(intern_flag, EXTERNAL);
  EXPECT_EQ(find_symbol(make_simple_string("T"), user_package), Ct);
  EXPECT_EQ(intern_flag, INHERITED);
}

TEST(Symbols, MakersFindTheSameSymbol) {
  object a = make_ordinary("CAR");
  EXPECT_EQ(make_ordinary("CAR"), a);
  EXPECT_EQ(a->s.s_hpack, lisp_package);
  object k = make_keyword("TEST-KEY");
  EXPECT_EQ(k->s.s_dbind, k);
  EXPECT_EQ(k->s.s_stype, stp_constant);
  EXPECT_TRUE(keywordp(k));
  object s = make_si_special("*SOME-SPECIAL*", make_fixnum(3));
  EXPECT_EQ(s->s.s_stype, stp_special);
  EXPECT_EQ(s->s.s_hpack, system_package);
  // Looking the name up again through another maker must find the symbol that is already special,
  // not create a second one.
  EXPECT_EQ(make_si_ordinary("*SOME-SPECIAL*"), s);
}

struct plist_case {
  const char *plist;
  const char *indicator;
  const char *expect;   // the value's symbol name, "default", or an error message
};

TEST(Symbols, GetAndGetf) {
  const plist_case cases[] = {
      {"A 1 B 2", "B", "2"},
      {"A 1 B 2", "Y", "default"},
      {"A 1 B", "Y", "Bad plist ~a"},
      {"A 1 . 5", "Y", "Bad plist ~a"},
      {"A 1 B", "A", "1"},          // the walk stops at the first match
  };
  for (const plist_case &c : cases) {
    SCOPED_TRACE(std::string(c.plist) + " / " + c.indicator);
    // Locals, on the stack the collector scans (static ones it does not see).
    object plist = plist_of(c.plist);
    object ind = user(c.indicator);
    lisp_error e;
    object result = Cnil;
    bool err = signals_lisp_error([&] { result = call_lisp("GETF", {plist, ind, user("DEFAULT")}); }, &e);
    // A message is told from the other outcomes by its form: it starts with a letter and contains
    // a space. "default" has no space, and "2" sorts before 'A'.
    if (c.expect[0] >= 'A' && strchr(c.expect, ' ')) {
      ASSERT_TRUE(err);
      EXPECT_STREQ(e.message, c.expect);
      // The error carries the whole list that was passed in, not the tail where the walk stopped.
      EXPECT_EQ(e.args[0], plist);
    } else {
      ASSERT_FALSE(err) << e.message;
      if (!strcmp(c.expect, "default")) EXPECT_EQ(result, user("DEFAULT"));
      else EXPECT_EQ(fix(result), atoi(c.expect));
    }
  }
}

TEST(Symbols, Remprop) {
  // The position of the odd tail decides the outcome. In "A 1 B" the indicator A matches at once
  // and B is left over; in "B 1 A" the walk passes the pair B 1 and reaches A, which has no value,
  // so it is an error.
  struct { const char *plist, *indicator, *after, *error; object result; } cases[] = {
      {"A 1 B", "A", "B", nullptr, Ct},   // the walk stops before the odd tail
      {"B 1 A", "A", "B 1 A", "The length of the property-list ~S is odd.", Cnil},
      {"A 1 B 2", "C", "A 1 B 2", nullptr, Cnil},
      {"A 1 B 2", "B", "A 1", nullptr, Ct},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.plist) + " / " + c.indicator);
    // Static storage lets the lambda below use these without captures; they are assigned afresh
    // for each case.
    static object sym, ind, result;
    sym = user("REMPROP-SUBJECT");
    sym->s.s_plist = plist_of(c.plist);
    ind = user(c.indicator);
    lisp_error e;
    bool err = signals_lisp_error([] { result = call_lisp("REMPROP", {sym, ind}); }, &e);
    EXPECT_EQ(err, c.error != nullptr);
    if (err) EXPECT_STREQ(e.message, c.error);
    else EXPECT_EQ(result, c.result);
    // Nothing changes when an error is signalled.
    object want = plist_of(c.after);
    object got = sym->s.s_plist;
    // Both lists are walked in step. A result that is too short fails the assertion inside the
    // loop, and one that is too long fails the check for NIL after it.
    for (; consp(want); want = want->c.c_cdr, got = got->c.c_cdr) {
      ASSERT_TRUE(consp(got));
      EXPECT_EQ(got->c.c_car, want->c.c_car);
    }
    EXPECT_EQ(got, Cnil);
  }
}

TEST(Symbols, PutpropReplacesInPlaceOrConsesInFront) {
  object sym = user("PUTPROP-SUBJECT");
  sym->s.s_plist = Cnil;
  putprop(sym, make_fixnum(1), user("P"));
  object head = sym->s.s_plist;
  putprop(sym, make_fixnum(2), user("P"));
  EXPECT_EQ(sym->s.s_plist, head) << "a present indicator is replaced in place";
  EXPECT_EQ(fix(get(sym, user("P"), Cnil)), 2);
  putprop(sym, make_fixnum(3), user("Q"));
  EXPECT_EQ(sym->s.s_plist->c.c_car, user("Q")) << "new pairs go in front";
  // The new pair takes two conses, so the list is now (Q 3 P 2) and its second cdr is the very
  // cons that was the head before.
  EXPECT_EQ(sym->s.s_plist->c.c_cdr->c.c_cdr, head);
}

TEST(Symbols, SymbolNameIsCached) {
  object sym = user("CACHED-NAME");
  object a = call_lisp("SYMBOL-NAME", {sym});
  object b = call_lisp("SYMBOL-NAME", {sym});
  EXPECT_EQ(a, b);
  EXPECT_EQ(lisp_text(a), "CACHED-NAME");
  EXPECT_EQ(sym->s.s_plist->c.c_car, sSpname) << "the cache shows on the property list";
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("SYMBOL-NAME", {make_fixnum(4)}); }, &e));
  EXPECT_STREQ(e.message, "Takes a symbol ~a");
  // A malformed plist is reported, not walked past its end.
  static object odd;
  odd = user("ODD-PLIST-NAME");
  // Neither A nor the end of this list can supply a cached name, so the search goes past the pair
  // A 1 and meets the 5 where a cons or NIL is needed.
  odd->s.s_plist = plist_of("A 1 . 5");
  EXPECT_TRUE(signals_lisp_error([] { symbol_name(odd); }, &e));
  EXPECT_STREQ(e.message, "Bad plist ~a");
}

TEST(Symbols, GensymCountsAndPrefixes) {
  // Counter and prefix are globals that outlive a call, so the test starts from known values and
  // the expected names depend on the order of the calls. A string argument changes the prefix and
  // lets the count run on (G1, then X2); a number sets the count and keeps the prefix (X5, then
  // X6).
  gensym_counter = 0;
  gensym_prefix = make_simple_string("G");
  EXPECT_EQ(lisp_text(call_lisp("GENSYM", {})), "G0");
  EXPECT_EQ(lisp_text(call_lisp("GENSYM", {})), "G1");
  EXPECT_EQ(lisp_text(call_lisp("GENSYM", {make_simple_string("X")})), "X2");
  EXPECT_EQ(lisp_text(call_lisp("GENSYM", {})), "X3") << "a string prefix stays";
  EXPECT_EQ(lisp_text(call_lisp("GENSYM", {make_fixnum(5)})), "X5");
  EXPECT_EQ(lisp_text(call_lisp("GENSYM", {})), "X6");
  object g = call_lisp("GENSYM", {});
  EXPECT_EQ(g->s.s_hpack, Cnil);
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("GENSYM", {make_fixnum(-1)}); }, &e));
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  // The expected type is reported as a list, of which only the leading INTEGER is checked.
  EXPECT_EQ(e.args[1]->c.c_car, make_ordinary("INTEGER"));
  gensym_prefix = make_simple_string("G");
}

TEST(Symbols, GentempSkipsExistingNames) {
  // Starting from 0, the names TEMP0 and TEMP1 are taken, so TEMP2 is used and the counter ends
  // one past it, at 3. This relies on TEMP2 not being interned in the user package beforehand.
  gentemp_counter = 0;
  intern(make_simple_string("TEMP0"), user_package);
  intern(make_simple_string("TEMP1"), user_package);
  object t = call_lisp("GENTEMP", {make_simple_string("TEMP"), user_package});
  EXPECT_EQ(lisp_text(t), "TEMP2");
  EXPECT_EQ(t->s.s_hpack, user_package);
  EXPECT_EQ(gentemp_counter, 3);
}

TEST(Symbols, CopySymbol) {
  object car = make_ordinary("CAR");
  object plain = call_lisp("COPY-SYMBOL", {car});
  EXPECT_EQ(lisp_text(plain), "CAR");
  // Without a second argument the copy takes the name but not the function definition of CAR, and
  // it belongs to no package.
  EXPECT_EQ(plain->s.s_gfdef, OBJNULL);
  EXPECT_EQ(plain->s.s_hpack, Cnil);
  object src = user("COPY-SOURCE");
  src->s.s_dbind = make_fixnum(7);
  src->s.s_plist = plist_of("A 1");
  // Any address other than NOT_SPECIAL will do here, as the entry is compared but not called. It
  // is reset at the end because the symbol stays interned.
  src->s.s_sfdef = (sfdef_fn)(void *)&Ct_body;
  object full = call_lisp("COPY-SYMBOL", {src, Ct});
  EXPECT_EQ(fix(full->s.s_dbind), 7);
  EXPECT_NE(full->s.s_plist, src->s.s_plist) << "the plist's top level is copied";
  EXPECT_EQ(full->s.s_plist->c.c_car, user("A"));
  EXPECT_EQ(full->s.s_sfdef, NOT_SPECIAL) << "the special-form entry is not copied";
  src->s.s_sfdef = NOT_SPECIAL;
}

// The function is called directly on the value stack because call_lisp would hand back only the
// first of its three values. A is not among the wanted indicators (C B), so the walk goes on to B
// and returns B, 2 and the tail (B 2 C 3), which shares its conses with the original list.
TEST(Symbols, GetProperties) {
  object plist = plist_of("A 1 B 2 C 3");
  object *base = vs_top;
  vs_push(plist);
  vs_push(plist_of("C B"));
  object *old = vs_base;
  vs_base = base;
  funcall(make_ordinary("GET-PROPERTIES"));
  ASSERT_EQ(vs_top - vs_base, 3);
  EXPECT_EQ(vs_base[0], user("B")) << "the first match in plist order wins";
  EXPECT_EQ(fix(vs_base[1]), 2);
  EXPECT_EQ(vs_base[2], plist->c.c_cdr->c.c_cdr);
  // The results still lie on the value stack, so both pointers go back to where they were before
  // the two pushes.
  vs_top = base;
  vs_base = old;
}

}  // namespace
