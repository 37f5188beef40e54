// List searching: the :TEST/:TEST-NOT/:KEY protocol, association,
// substitution, and searches nested in and escaping from test functions.
#include "forms.h"

#include <string>
#include <vector>

using namespace forms;

namespace {

// Lisp functions the tests pass as tests, keys and predicates.
std::vector<std::string> trace;     // "item elt" of each call of REC

// Not symmetric, so a search that swapped the item and the element would give another result. Both
// arguments have to be fixnums, as fix is applied unchecked.
void Lless(void) { RETURN_VS1(fix(vs_base[0]) < fix(vs_base[1]) ? Ct : Cnil); }
// Answers NIL for anything but an odd fixnum, so it can be given conses, symbols and the NIL that
// ends a list.
void Lodd(void) {
  object x = vs_base[0];
  RETURN_VS1(type_of(x) == t_fixnum && (fix(x) & 1) ? Ct : Cnil);
}
// Gives NIL for an atom where CAR would signal, so it can be the key of a tree search that visits
// atoms too.
void Lsafe_car(void) { RETURN_VS1(type_of(vs_base[0]) == t_cons ? vs_base[0]->c.c_car : Cnil); }
// Logs its two arguments in the order received and then compares them by identity, so a test can
// check which nodes were visited and when.
void Lrec(void) {
  trace.push_back(P(vs_base[0]) + " " + P(vs_base[1]));
  RETURN_VS1(vs_base[0] == vs_base[1] ? Ct : Cnil);
}
// Leaves by a Lisp error and never returns a value, which makes it the non-local exit of the
// escape tests.
void Lthrowing(void) { FEerror("thrown", 0); }

// Kept at namespace level so that the lambdas given to error_of can use them without a capture.
// They are null until SetUpTestSuite has run.
object less, odd, safe_car, rec, throwing, key, test, test_not;

// The function objects are made once for the whole suite. The log is emptied before each test, so
// a test that compares trace sees the calls it caused itself.
struct ListSearch : testing::Test {
  static void SetUpTestSuite() {
    less = make_si_function("TEST-LESS", Lless);
    odd = make_si_function("TEST-ODD", Lodd);
    safe_car = make_si_function("TEST-SAFE-CAR", Lsafe_car);
    rec = make_si_function("TEST-REC", Lrec);
    throwing = make_si_function("TEST-THROWING", Lthrowing);
    key = sKkey;
    test = sKtest;
    test_not = sKtest_not;
  }
  void SetUp() override { trace.clear(); }
};

object sym(const char *name) { return L(name); }

TEST_F(ListSearch, MemberTestsAndKeys) {
  object car_fn = sym("car");
  struct {
    object args[6];       // unused ones null; on the C stack, where the collector looks
    const char *result;
  } cases[] = {
      {{make_fixnum(2), L("(1 2 3)")}, "(2 3)"},
      {{L("2.0"), L("(1 2 3)")}, "NIL"},
      {{L("a"), L("((b) (a))"), key, car_fn}, "((A))"},
      {{make_fixnum(3), L("(1 5)"), test, less}, "(5)"},           // the item comes first
      {{make_fixnum(3), L("(1 5)"), test_not, less}, "(1 5)"},
      {{make_fixnum(3), L("(1 5)"), test, Cnil, test_not, less}, "(1 5)"},
      {{L("b"), L("(a b)"), key, Cnil}, "(B)"},                    // an explicit NIL is absent
      {{L("(a)"), L("((a))"), key, car_fn}, "NIL"},                // the item is not keyed
      {{L("\"a\""), L("(\"a\")")}, "NIL"},
      {{L("\"a\""), L("(\"a\")"), test, sym("equal")}, "(\"a\")"},
      {{make_fixnum(4), L("((1) (5) (9))"), key, car_fn, test, less}, "((5) (9))"},
  };
  for (auto &c : cases) {
    object *base = vs_top;
    // The number of arguments differs from row to row, so the row is pushed by hand up to its
    // unused null entries, and vs_base is then set to the first of them for the call.
    for (object a : c.args)
      if (a) vs_push(a);
    object *old = vs_base;
    vs_base = base;
    funcall(make_ordinary("MEMBER"));
    // The result lies at vs_base[0], so it is printed before the two stack pointers are put back.
    std::string got = P(vs_base[0]);
    vs_top = base;
    vs_base = old;
    EXPECT_EQ(got, c.result) << P(c.args[0]) << " in " << P(c.args[1]);
  }
}

TEST_F(ListSearch, MemberErrorsAndVariants) {
  // The element 1 does not match, and then the 2 in the last cdr is found not to be a list. An end
  // that is reached is checked.
  EXPECT_EQ(error_of([] { call_lisp("MEMBER", {make_fixnum(2), L("(1 . 2)")}); }), not_list("2"));
  EXPECT_EQ(error_of([] {
              call_lisp("MEMBER", {make_fixnum(1), L("(1)"), sKtest, L("eql"), sKtest_not, L("eql")});
            }),
            "ERROR: Both :TEST and :TEST-NOT are specified.");
  EXPECT_EQ(error_of([] { call_lisp("MEMBER", {make_fixnum(1)}); }).substr(0, 18), "TOO-FEW-ARGUMENTS:");
  EXPECT_EQ(error_of([] { call_lisp("MEMBER", {make_fixnum(1), Cnil, sKkey}); }),
            "ERROR: Odd number of arguments for keywords.");
  EXPECT_EQ(call("MEMBER-IF", {odd, L("(2 3 4)")}), "(3 4)");
  EXPECT_EQ(call("MEMBER-IF-NOT", {odd, L("(1 3 4)")}), "(4)");
  EXPECT_EQ(call("MEMBER-IF", {odd, L("((2) (3))"), sKkey, L("car")}), "((3))");
  // The predicate already fills the place of the test, so :TEST-NOT alone is enough for the
  // conflict.
  EXPECT_EQ(error_of([] { call_lisp("MEMBER-IF", {odd, L("(1)"), sKtest_not, L("eql")}); }),
            "ERROR: Both :TEST and :TEST-NOT are specified.");
  EXPECT_EQ(error_of([] { call_lisp("MEMBER-IF", {odd}); }).substr(0, 18), "TOO-FEW-ARGUMENTS:");
  // MEMBER1 applies the key to the item as well: the car of (a) is compared with the car of the
  // element (a). MEMBER, given the same arguments above, finds nothing.
  EXPECT_EQ(call("MEMBER1", {L("(a)"), L("((a))"), sKkey, L("car")}), "((A))");
  object l = L("(a b . c)");
  EXPECT_EQ(call_lisp("MEMQ", {L("b"), l}), l->c.c_cdr);
  // MEMQ runs into the atom C and answers NIL, where MEMBER signals an error.
  EXPECT_EQ(call("MEMQ", {L("z"), L("(a . c)")}), "NIL");
  // The atom ending a dotted list is not an element, so C is not found in (a b . c).
  EXPECT_EQ(member_eq(L("c"), l), 0);
  EXPECT_EQ(member_eq(L("a"), l), 1);
}

TEST_F(ListSearch, AdjoinTailpLdiff) {
  object list = L("((a))");
  // The item is keyed like the elements, so (a) counts as present, and the list itself comes back
  // with no new cons.
  EXPECT_EQ(call_lisp("ADJOIN", {L("(a)"), list, sKkey, L("car")}), list);
  EXPECT_EQ(call("ADJOIN", {L("(b)"), list, sKkey, L("car")}), "((B) (A))");
  EXPECT_EQ(call("ADJOIN", {L("b"), L("(a)")}), "(B A)");
  EXPECT_EQ(call("ADJOIN", {make_fixnum(1), L("(1)")}), "(1)");

  object l = L("(a b c)");
  // Every tail counts, the final atom too (compared by EQL).
  EXPECT_EQ(call("TAILP", {Cnil, L("(a b)")}), "T");
  EXPECT_EQ(call("TAILP", {l->c.c_cdr, l}), "T");
  // Tails are compared as objects: a separately read (b c) looks the same but is not a part of l.
  EXPECT_EQ(call("TAILP", {L("(b c)"), l}), "NIL");
  EXPECT_EQ(call("TAILP", {L("c"), L("(a . c)")}), "T");
  EXPECT_EQ(call("TAILP", {make_fixnum(3), L("(a . 3)")}), "T");
  EXPECT_EQ(call("TAILP", {Cnil, L("(a . c)")}), "NIL");

  object r = call_lisp("LDIFF", {l, l->c.c_cdr->c.c_cdr});
  EXPECT_EQ(P(r), "(A B)");
  object copy = call_lisp("LDIFF", {l, L("x")});
  EXPECT_EQ(P(copy), "(A B C)");
  EXPECT_NE(copy, l);
  // When the tail is the whole list nothing comes before it, so the result is NIL.
  EXPECT_EQ(call_lisp("LDIFF", {l, l}), Cnil);
  // C matches the final atom and is left out of the copy. In the next case X matches nothing, and
  // the copy keeps the dotted end.
  EXPECT_EQ(call("LDIFF", {L("(a b . c)"), L("c")}), "(A B)");
  EXPECT_EQ(call("LDIFF", {L("(a b . c)"), L("x")}), "(A B . C)");
}

TEST_F(ListSearch, AssociationLists) {
  // The element NIL is passed over and not taken as a pair with car NIL, so the answer is the
  // second element.
  EXPECT_EQ(call("ASSOC", {Cnil, L("(nil (nil . 1))")}), "(NIL . 1)");
  EXPECT_EQ(error_of([] { call_lisp("ASSOC", {L("a"), L("(3)")}); }), not_list("3"));
  EXPECT_EQ(error_of([] { call_lisp("ASSOC", {L("a"), L("((b) . 3)")}); }), not_list("3"));
  // 2 < 1 fails and 2 < 3 holds, so :TEST picks the second pair; :TEST-NOT turns the answers round
  // and picks the first.
  EXPECT_EQ(call("ASSOC", {make_fixnum(2), L("((1 . a) (3 . b))"), sKtest, less}), "(3 . B)");
  EXPECT_EQ(call("ASSOC", {make_fixnum(2), L("((1 . a) (3 . b))"), sKtest_not, less}), "(1 . A)");
  // The key is applied to the car of the pair, not to the pair: the car of (x) is X.
  EXPECT_EQ(call("ASSOC", {L("x"), L("(((x) . 1))"), sKkey, L("car")}), "((X) . 1)");
  EXPECT_EQ(call("RASSOC", {make_fixnum(1), L("((a . 1))")}), "(A . 1)");
  EXPECT_EQ(call("RASSOC", {Cnil, L("(nil (b))")}), "(B)");
  EXPECT_EQ(call("ASSOC-IF", {odd, L("((2 . a) (3 . b))")}), "(3 . B)");
  EXPECT_EQ(call("ASSOC-IF-NOT", {odd, L("((1 . a) (2 . b))")}), "(2 . B)");
  EXPECT_EQ(call("RASSOC-IF", {odd, L("((a . 2) (b . 3))")}), "(B . 3)");
  EXPECT_EQ(call("RASSOC-IF-NOT", {odd, L("((a . 1) (b . 2))")}), "(B . 2)");
  // A NIL element is passed over without calling the predicate (ODDP of NIL
  // would signal).
  EXPECT_EQ(call("ASSOC-IF-NOT", {odd, L("(nil (2 . b))")}), "(2 . B)");
  EXPECT_EQ(call("RASSOC-IF", {odd, L("(nil (b . 3))")}), "(B . 3)");
  EXPECT_EQ(error_of([] { call_lisp("ASSOC-IF", {odd, L("(1)"), sKkey}); }).substr(0, 6), "ERROR:");

  EXPECT_EQ(call("ACONS", {L("k"), L("d"), L("((a . 1))")}), "((K . D) (A . 1))");
  EXPECT_EQ(call("PAIRLIS", {L("(a b)"), L("(1 2)"), L("((c . 3))")}), "((A . 1) (B . 2) (C . 3))");
  EXPECT_EQ(call("PAIRLIS", {L("(a)"), L("(1)")}), "((A . 1))");
  EXPECT_EQ(error_of([] { call_lisp("PAIRLIS", {L("(a)"), L("(1 2)")}); }),
            "ERROR: The keys ~S and the data ~S are not of the same length (A) (1 2)");
  EXPECT_EQ(error_of([] { call_lisp("PAIRLIS", {L("(a b)"), L("(1)")}); }),
            "ERROR: The keys ~S and the data ~S are not of the same length (A B) (1)");
  // After the first pair the keys end in the atom B. That is reported as a bad list and not as a
  // difference in length, although one datum is left.
  EXPECT_EQ(error_of([] { call_lisp("PAIRLIS", {L("(a . b)"), L("(1 2)")}); }), not_list("B"));
  EXPECT_EQ(error_of([] { check_alist(L("((a . 1) nil 3)")); }), "ERROR: Not alist");
  // Passes by returning: a NIL element is allowed in an association list.
  check_alist(L("((a . 1) nil)"));
}

TEST_F(ListSearch, SubstitutionCopiesAndReplacesWholeSubtrees) {
  EXPECT_EQ(call("SUBST", {L("x"), L("(b)"), L("(a (b) c)"), sKtest, L("equal")}), "(A X C)");
  object tree = L("(a b)");
  object copy = call_lisp("SUBST", {L("x"), L("z"), tree});
  EXPECT_EQ(P(copy), "(A B)");
  // Nothing matched, and still both conses are new ones.
  EXPECT_NE(copy, tree);
  EXPECT_NE(copy->c.c_cdr, tree->c.c_cdr);
  EXPECT_EQ(call("SUBST", {L("x"), L("b"), L("(a b . b)")}), "(A X . X)");
  // Every node is tested, the NILs ending the lists too.
  EXPECT_EQ(call("SUBST-IF", {L("x"), L("symbolp"), L("(a (b) 1)")}), "(X (X . X) 1 . X)");
  // Conses and NIL are not odd, so the walk goes into the sublist and replaces just 1 and 3.
  EXPECT_EQ(call("SUBST-IF", {L("x"), odd, L("(1 (2 3) 4)")}), "(X (2 X) 4)");
  EXPECT_EQ(call("SUBST-IF-NOT", {L("x"), L("consp"), L("(a (b))")}), "(X (X . X) . X)");
  // The key of the node (a) is A, so the whole sublist is replaced. The key of the atom A itself
  // is NIL, which would not match.
  EXPECT_EQ(call("SUBST", {L("x"), L("a"), L("((a) (b))"), sKkey, safe_car}), "(X (B))");
  // The node is tested before it is looked into, the item first.
  call_lisp("SUBST", {L("x"), L("q"), L("((a) . b)"), sKtest, rec});
  EXPECT_EQ(trace, (std::vector<std::string>{"Q ((A) . B)", "Q (A)", "Q A", "Q NIL", "Q B"}));

  object l = L("(a b (b))");
  EXPECT_EQ(call_lisp("NSUBST", {L("x"), L("b"), l}), l);
  EXPECT_EQ(P(l), "(A X (X))");
  // The root itself matches, so there is no cons to change in place, and the replacement is the
  // returned value.
  EXPECT_EQ(call("NSUBST", {L("x"), L("(a)"), L("(a)"), sKtest, L("equal")}), "X");
  object m = L("(1 2 (3))");
  EXPECT_EQ(call_lisp("NSUBST-IF", {L("o"), odd, m}), m);
  EXPECT_EQ(P(m), "(O 2 (O))");
  object k = L("(1 (2))");
  EXPECT_EQ(call_lisp("NSUBST-IF-NOT", {L("e"), L("consp"), k}), k);
  EXPECT_EQ(P(k), "(E (E . E) . E)");
  EXPECT_EQ(call("NSUBST-IF-NOT", {L("e"), odd, L("(1)")}), "E");   // only the top changes the value

  // Of two pairs with the same key the first one is used.
  EXPECT_EQ(call("SUBLIS", {L("((a . 1) (a . 2))"), L("(a)")}), "(1)");
  EXPECT_EQ(call("SUBLIS", {L("(nil (b . 2))"), L("(a b)")}), "(A 2)");
  EXPECT_EQ(call("SUBLIS", {L("(((b) . x))"), L("(a (b))"), sKtest, L("equal")}), "(A X)");
  EXPECT_EQ(call("SUBLIS", {L("((a . x))"), L("((a) (b))"), sKkey, safe_car}), "(X (B))");
  EXPECT_EQ(error_of([] { call_lisp("SUBLIS", {L("(3)"), L("(a)")}); }), not_list("3"));
  object s = L("(a (b a))");
  EXPECT_EQ(call_lisp("NSUBLIS", {L("((a . 1) (b . 2))"), s}), s);
  EXPECT_EQ(P(s), "(1 (2 1))");
  EXPECT_EQ(call("NSUBLIS", {L("((a . 1))"), L("a")}), "1");
}

TEST_F(ListSearch, TreeEqual) {
  EXPECT_EQ(call("TREE-EQUAL", {L("(1 (2))"), L("(1 (2))")}), "T");
  EXPECT_EQ(call("TREE-EQUAL", {L("a"), L("(a)")}), "NIL");
  EXPECT_EQ(call("TREE-EQUAL", {L("(1 . 2)"), L("(1 2)")}), "NIL");
  EXPECT_EQ(call("TREE-EQUAL", {L("(\"a\")"), L("(\"a\")")}), "NIL");
  EXPECT_EQ(call("TREE-EQUAL", {L("(\"a\")"), L("(\"a\")"), sKtest, L("equal")}), "T");
  // With :TEST-NOT EQL two leaves agree when they differ: 1 and 2 do, but the NILs that end both
  // lists are EQL, so the trees do not match.
  EXPECT_EQ(call("TREE-EQUAL", {L("(1)"), L("(2)"), sKtest_not, L("eql")}), "NIL");
  // Dotted pairs are used so that no NIL leaf reaches Lless, which takes fixnums; 1 < 2 holds for
  // both leaves.
  EXPECT_EQ(call("TREE-EQUAL", {L("(1 . 1)"), L("(2 . 2)"), sKtest, less}), "T");
  EXPECT_EQ(error_of([] { call_lisp("TREE-EQUAL", {Cnil, Cnil, sKkey, L("car")}); }),
            "ERROR: The keyword ~S is not allowed. :KEY");
}

// The installed test serves the native entries; Lisp searches, even ones
// left by a non-local exit, do not touch it.
TEST_F(ListSearch, InstalledTestForNativeEntries) {
  // Installs the item B with the default test. The MEMBER below brings its own test and leaves by
  // an error, and subst afterwards still has to look for B.
  setupTEST(L("b"), Cnil, Cnil, Cnil);
  error_of([] { call_lisp("MEMBER", {make_fixnum(1), L("(1)"), sKtest, throwing}); });
  subst(L("x"), L("(a b)"));
  // The native subst and sublis leave their result on the value stack, so it has to be popped.
  EXPECT_EQ(P(vs_pop), "(A X)");
  object place = L("(b (b))");
  vs_push(place);
  // nsubst gets the address of the stack slot and not the tree, so it could replace the root as
  // well as change conses below it.
  nsubst(L("y"), &vs_head);
  EXPECT_EQ(P(vs_pop), "(Y (Y))");
  setupTEST(Cnil, L("equal"), Cnil, Cnil);
  EXPECT_TRUE(tree_equal(L("(\"a\" 1)"), L("(\"a\" 1)")));
  sublis(L("((\"a\" . 1))"), L("(\"a\")"));
  EXPECT_EQ(P(vs_pop), "(1)");
  vs_push(L("\"a\""));
  nsublis(L("((\"a\" . 2))"), &vs_head);
  // The whole tree is the matching string, so 2 is stored through the address in the slot itself.
  EXPECT_EQ(P(vs_pop), "2");
  // sublis1 is handed its comparison function directly and does not depend on the installed test.
  EXPECT_EQ(P(sublis1(L("((a . 1))"), L("(a (a . b))"), eq)), "(1 (1 . B))");
  EXPECT_EQ(error_of([] { setupTEST(Cnil, L("eql"), L("eql"), Cnil); }),
            "ERROR: Both :TEST and :TEST-NOT are specified.");
}

TEST_F(ListSearch, DeleteEq) {
  object l = L("(a b c b)");
  object b = l->c.c_cdr->c.c_car;
  // Takes the address of the variable, so that the first cons can go too, as in the next call. One
  // occurrence is removed: the second B stays.
  delete_eq(b, &l);
  EXPECT_EQ(P(l), "(A C B)");
  delete_eq(l->c.c_car, &l);
  EXPECT_EQ(P(l), "(C B)");
  delete_eq(L("z"), &l);
  EXPECT_EQ(P(l), "(C B)");
}

// OUTER is the test of an ASSOC: each call runs a MEMBER with its own test
// and key whose test escapes by a non-local exit, and then answers by its
// own rule, item + 1 = key.
object outer_fn;
// Counts the nested searches that ended in an error; the test sets it to zero before its first
// search.
int inner_escapes;

// The item and the element are copied out of the value stack before the nested search runs. That
// search fails on its first element, the error is caught here, and the answer is then worked out
// from the copies.
void Louter(void) {
  object item = vs_base[0], elt = vs_base[1];
  trace.push_back(P(item) + " " + P(elt));
  lisp_error e;
  if (signals_lisp_error([] { call_lisp("MEMBER", {L("q"), L("((q) (r))"), sKtest, throwing, sKkey, L("car")}); },
                         &e))
    inner_escapes++;
  RETURN_VS1(fix(elt) == fix(item) + 1 ? Ct : Cnil);
}

TEST_F(ListSearch, EscapeFromNestedSearchLeavesOuterSearchWorking) {
  // Made once and kept, so a repeated run of the test in the same process uses the same function.
  if (!outer_fn) outer_fn = make_si_function("TEST-OUTER", Louter);
  inner_escapes = 0;
  object alist = L("((1 . a) (2 . b) (4 . c) (5 . d))");
  object r = call_lisp("ASSOC", {make_fixnum(3), alist, sKtest, outer_fn});
  EXPECT_EQ(P(r), "(4 . C)");
  // The item 3 is tried against 1, 2 and 4; 4 = 3 + 1 ends the search before 5. Three calls of the
  // test also mean three escapes.
  EXPECT_EQ(trace, (std::vector<std::string>{"3 1", "3 2", "3 4"}));
  EXPECT_EQ(inner_escapes, 3);

  // The same inside a MEMBER whose key and test are in use around it.
  trace.clear();
  object m = call_lisp("MEMBER", {make_fixnum(3), L("((1) (4) (6))"), sKkey, L("car"), sKtest, outer_fn});
  EXPECT_EQ(P(m), "((4) (6))");
  // The outer key is still applied after an inner escape: the second call gets 4 and not the list
  // (4), and (6) is never tried.
  EXPECT_EQ(trace, (std::vector<std::string>{"3 1", "3 4"}));

  // An escape out of the outer search itself: later searches use their own
  // defaults.
  EXPECT_EQ(error_of([&] { call_lisp("ASSOC", {make_fixnum(2), alist, sKtest, throwing}); }), "ERROR: thrown");
  EXPECT_EQ(call("ASSOC", {make_fixnum(2), alist}), "(2 . B)");
  EXPECT_EQ(call("MEMBER", {L("b"), L("(a b)")}), "(B)");
  // The same escape, this time from the key function and out of a tree walk.
  EXPECT_EQ(error_of([&] { call_lisp("SUBST", {L("x"), L("a"), L("(a)"), sKkey, throwing}); }), "ERROR: thrown");
  EXPECT_EQ(call("SUBST", {L("x"), L("a"), L("(a)")}), "(X)");
}

}  // namespace
