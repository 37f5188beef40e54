// Lists: the end test and its errors, access, construction, copying and the
// destructive operations.
#include "forms.h"
#include "core/gc.h"

#include <functional>

using namespace forms;

namespace {

// Drives the list functions by two routes: by Lisp name, through call and call_lisp, and directly
// as native functions such as kar, nth and list. Results are compared in printed form where
// structure matters and as objects where sharing or reuse of conses matters. An expected error is
// its format string followed by the printed arguments, so a case also pins which object is blamed.
// The construction test goes further and reads the allocator's counters and the open page, to tell
// which path produced the cells.
const char *const kNotList = "WRONG-TYPE-ARGUMENT: ~S is not of type ~S.";

TEST(Lists, CarCdrOfNilAndErrors) {
  EXPECT_EQ(call("CAR", {Cnil}), "NIL");
  EXPECT_EQ(call("CDR", {Cnil}), "NIL");
  EXPECT_EQ(call("CADDR", {Cnil}), "NIL");
  EXPECT_EQ(call("REST", {L("(1 2)")}), "(2)");
  // The cdr of (1 . 2) is 2 and taking the car of that fails, so the error names the value reached
  // and not the argument.
  EXPECT_EQ(error_of([] { call_lisp("CADR", {L("(1 . 2)")}); }), not_list("2"));
  EXPECT_EQ(error_of([] { call_lisp("CAR", {make_fixnum(3)}); }), not_list("3"));
  // kar and kdr are stricter than CAR and CDR: NIL is refused, and the type asked for is CONS.
  EXPECT_EQ(error_of([] { kar(Cnil); }), std::string(kNotList) + " NIL CONS");
  EXPECT_EQ(error_of([] { kdr(make_fixnum(1)); }), std::string(kNotList) + " 1 CONS");
  EXPECT_EQ(P(kar(L("(1 . 2)"))), "1");
  EXPECT_EQ(error_of([] { call_lisp("CAR", {}); }), "ERROR: Expected ~S args but received ~S args 1 0");
}

// Every composite accessor against the composition of its letters on a
// full tree of depth four whose leaves name their own path.
TEST(Lists, EveryCompositeAccessor) {
  // A leaf spells the letters between C and R of the accessor that reaches it: CADAAR takes car,
  // car, cdr, car and arrives at adaa.
  object tree = L("((((aaaa . daaa) . (adaa . ddaa)) . ((aada . dada) . (adda . ddda))) ."
                  " (((aaad . daad) . (adad . ddad)) . ((aadd . dadd) . (addd . dddd))))");
  int checked = 0;
  for (int len = 2; len <= 4; len++)
    for (int bits = 0; bits < (1 << len); bits++) {
      std::string letters;
      // The bits are read from the highest down, 1 giving D: length 3 with bits 3, binary 011,
      // gives ADD and so the name CADDR.
      for (int i = 0; i < len; i++) letters += (bits >> (len - 1 - i)) & 1 ? 'D' : 'A';
      std::string name = "C" + letters + "R";
      object x = tree;
      // The last letter is the innermost operation, so the walk goes through the letters
      // backwards: CADDR takes two cdrs and then the car.
      for (int i = len - 1; i >= 0; i--) x = letters[i] == 'D' ? x->c.c_cdr : x->c.c_car;
      object r = call_lisp(name.c_str(), {tree});
      EXPECT_EQ(r, x) << name;
      checked++;
    }
  // Two, three and four letters give 4 + 8 + 16 names, so this shows that no length was skipped.
  EXPECT_EQ(checked, 28);
  EXPECT_EQ(P(cadddr(L("(1 2 3 4)"))), "4");
  EXPECT_EQ(error_of([] { cdadr(L("(1 . 7)")); }), not_list("7"));
}

TEST(Lists, NthAndNthcdr) {
  EXPECT_EQ(call("NTH", {make_fixnum(5), L("(a b)")}), "NIL");
  EXPECT_EQ(call("NTH", {make_fixnum(1), L("(a b)")}), "B");
  // Through the Lisp name the error carries the whole list, whether the index lands on the final
  // atom (2) or would go past it (3). The native nth below names the atom C instead.
  EXPECT_EQ(error_of([] { call_lisp("NTH", {make_fixnum(3), L("(a b . c)")}); }), not_list("(A B . C)"));
  EXPECT_EQ(error_of([] { call_lisp("NTH", {make_fixnum(2), L("(a b . c)")}); }), not_list("(A B . C)"));
  EXPECT_EQ(error_of([] { nth(3, L("(a b . c)")); }), not_list("C"));
  EXPECT_EQ(error_of([] { call_lisp("NTH", {make_fixnum(-1), L("(a)")}); }),
            "ERROR: Negative index: ~D. -1");
  // NTH takes a machine integer: the call from the value stack converts it.
  EXPECT_EQ(error_of([] { call_lisp("NTH", {Cnil, L("(a)")}); }),
            "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. NIL FIXNUM");
  // Two cdrs of (a b . c) reach the atom C, which is a valid result. A third would need the cdr of
  // C, and that is the error below.
  EXPECT_EQ(call("NTHCDR", {make_fixnum(2), L("(a b . c)")}), "C");
  EXPECT_EQ(call("NTHCDR", {make_fixnum(9), L("(a b)")}), "NIL");
  EXPECT_EQ(error_of([] { call_lisp("NTHCDR", {make_fixnum(3), L("(a b . c)")}); }), not_list("C"));
  // Unlike NTH above, NTHCDR receives the index as an object and has its own message for one that
  // is not a fixnum.
  EXPECT_EQ(error_of([] { call_lisp("NTHCDR", {L("x"), L("(a)")}); }), "ERROR: ~S is not a fixnum. X");
  EXPECT_EQ(error_of([] { nthcdr(-2, Cnil); }), "ERROR: Negative index: ~D. -2");
  object l = L("(1 2 3 4 5 6 7 8 9 10)");
  const char *names[] = {"FIRST", "SECOND", "THIRD", "FOURTH", "FIFTH",
                         "SIXTH", "SEVENTH", "EIGHTH", "NINTH", "TENTH"};
  for (int i = 0; i < 10; i++) EXPECT_EQ(call(names[i], {l}), std::to_string(i + 1)) << names[i];
  EXPECT_EQ(call("THIRD", {L("(a b)")}), "NIL");
  EXPECT_EQ(error_of([] { call_lisp("SECOND", {L("(a . b)")}); }), not_list("(A . B)"));
}

TEST(Lists, ListLengthEndpLast) {
  EXPECT_EQ(call("LIST-LENGTH", {L("(a b c)")}), "3");
  EXPECT_EQ(call("LIST-LENGTH", {L("(a b c d)")}), "4");
  EXPECT_EQ(call("LIST-LENGTH", {Cnil}), "0");
  for (int n = 1; n <= 4; n++) {
    object c = make_list(n);
    // Joining a list to itself points its last cdr at its first cons, a ring of n conses.
    // LIST-LENGTH has to answer NIL for it instead of running forever; n from 1 to 4 covers odd
    // and even rings.
    nconc(c, c);
    EXPECT_EQ(call_lisp("LIST-LENGTH", {c}), Cnil) << n;
  }
  // Two conses before the atom here and one in the next case, so the bad end is met after an even
  // and after an odd number of steps.
  EXPECT_EQ(error_of([] { call_lisp("LIST-LENGTH", {L("(a b . c)")}); }), not_list("C"));
  EXPECT_EQ(error_of([] { call_lisp("LIST-LENGTH", {L("(a . b)")}); }), not_list("B"));
  EXPECT_EQ(call("ENDP", {Cnil}), "T");
  EXPECT_EQ(call("ENDP", {L("(1)")}), "NIL");
  EXPECT_EQ(error_of([] { call_lisp("ENDP", {make_fixnum(1)}); }), not_list("1"));
  EXPECT_EQ(call("LAST", {L("(a b . c)")}), "(B . C)");
  EXPECT_EQ(call("LAST", {Cnil}), "NIL");
  EXPECT_EQ(error_of([] { call_lisp("LAST", {L("x")}); }), not_list("X"));
}

TEST(Lists, AppendAndNconc) {
  EXPECT_EQ(call("APPEND", {}), "NIL");
  object x = L("x");
  // A sole argument is also the last one, and the last one is returned as it is, even when it is
  // an atom.
  EXPECT_EQ(call_lisp("APPEND", {x}), x);
  EXPECT_EQ(call("APPEND", {L("(1)"), make_fixnum(2)}), "(1 . 2)");
  object last = L("(5)");
  object a = call_lisp("APPEND", {L("(1 2)"), Cnil, L("(3 4)"), last});
  EXPECT_EQ(P(a), "(1 2 3 4 5)");
  // The four conses before it are copies, but the last argument is shared: the fourth cdr is the
  // very object passed in.
  EXPECT_EQ(nthcdr(4, a), last);
  EXPECT_EQ(error_of([] { call_lisp("APPEND", {L("(1 . 2)"), L("(3)")}); }), not_list("2"));
  EXPECT_EQ(error_of([] { call_lisp("APPEND", {L("y"), L("(3)")}); }), not_list("Y"));

  EXPECT_EQ(call("NCONC", {Cnil, Cnil, L("(1)"), Cnil, L("(2)")}), "(1 2)");
  // Leading NILs are skipped, and what remains is the last argument, which need not be a list.
  EXPECT_EQ(call("NCONC", {Cnil, make_fixnum(5)}), "5");
  EXPECT_EQ(call("NCONC", {}), "NIL");
  EXPECT_EQ(call("NCONC", {L("(1)"), L("(2 3)"), make_fixnum(4)}), "(1 2 3 . 4)");
  // The atom of a dotted argument is replaced like a final NIL.
  EXPECT_EQ(call("NCONC", {L("(1)"), L("(2 . 3)"), L("(4)")}), "(1 2 4)");
  EXPECT_EQ(call("NCONC", {L("(1 . 2)"), make_fixnum(5)}), "(1 . 5)");
  // What is linked before the failing argument stays linked.
  object first = L("(1)");
  // (2) is linked to first before X is found not to be a list, so first reads (1 2) after the
  // error.
  EXPECT_EQ(error_of([&] { call_lisp("NCONC", {first, L("(2)"), L("x"), L("(4)")}); }), not_list("X"));
  EXPECT_EQ(P(first), "(1 2)");
  EXPECT_EQ(error_of([] { call_lisp("NCONC", {make_fixnum(7), L("(4)")}); }), not_list("7"));
  EXPECT_EQ(P(append(Cnil, x)), "X");
  EXPECT_EQ(P(nconc(L("(a)"), L("b"))), "(A . B)");
}

TEST(Lists, Copies) {
  object l = L("(1 2 . 3)");
  object c = call_lisp("COPY-LIST", {l});
  EXPECT_EQ(P(c), "(1 2 . 3)");
  // Printed forms would be equal even if nothing had been copied, so the conses are compared as
  // objects.
  EXPECT_NE(c, l);
  EXPECT_NE(c->c.c_cdr, l->c.c_cdr);
  EXPECT_EQ(call("COPY-LIST", {make_fixnum(7)}), "7");

  object alist = L("((a . 1) nil)");
  object ca = call_lisp("COPY-ALIST", {alist});
  // The element NIL comes back as a pair whose car and cdr are both NIL, hence (NIL).
  EXPECT_EQ(P(ca), "((A . 1) (NIL))");
  EXPECT_NE(ca->c.c_car, alist->c.c_car);
  EXPECT_EQ(error_of([] { call_lisp("COPY-ALIST", {L("((a . 1) 3)")}); }), not_list("3"));
  EXPECT_EQ(error_of([] { call_lisp("COPY-ALIST", {L("((a . 1) . 3)")}); }), not_list("3"));

  object tree = L("((a b) (c . d) . e)");
  object ct = call_lisp("COPY-TREE", {tree});
  EXPECT_EQ(P(ct), P(tree));
  EXPECT_NE(ct->c.c_car, tree->c.c_car);
  // COPY-ALIST stops at the pairs, while COPY-TREE goes down at every level, so a nested cons
  // further along the list must be a new one too.
  EXPECT_NE(ct->c.c_cdr->c.c_car, tree->c.c_cdr->c.c_car);
  EXPECT_EQ(call("COPY-TREE", {L("x")}), "X");
}

// A car chain deeper than the native stack allows gives the Lisp error for
// the control stack, not a crash; long cdr chains cost no native stack.
TEST(Lists, DeepTreesAndLongLists) {
  object x = Cnil;
  vs_push(x);
  // The newest cons is stored in the value stack slot before the next one is allocated, so the
  // growing chain stays referenced through any collection.
  for (int i = 0; i < 20000; i++) vs_head = x = make_cons(x, Cnil);
  object l = make_list(100000);
  with_small_stack([&] {
    EXPECT_EQ(error_of([&] { call_lisp("COPY-TREE", {x}); }), "ERROR: Control stack overflow.");
    EXPECT_EQ(error_of([&] { call_lisp("SUBST", {Ct, Ct, x}); }), "ERROR: Control stack overflow.");
    EXPECT_EQ(error_of([&] { copy_off_stack_tree(x); }), "ERROR: Control stack overflow.");
    // T replaces NIL, which matches each element and also the NIL that ends the list. The cons at
    // index 99999 is the last of the 100000, so finding T in it shows that the walk got to the
    // end.
    object s = call_lisp("SUBST", {Ct, Cnil, l});
    EXPECT_EQ(nthcdr(99999, s)->c.c_car, Ct);
    EXPECT_EQ(call("LIST-LENGTH", {call_lisp("COPY-LIST", {l})}), "100000");
    EXPECT_EQ(call("LIST-LENGTH", {call_lisp("SUBLIS", {L("((a . b))"), l})}), "100000");
  });
  vs_popp;
}

TEST(Lists, ConstructionFastAndSlowPaths) {
  EXPECT_EQ(list(0), Cnil);
  struct typemanager *tm = tm_of(t_cons);
  // The counts and the head of the free list are read before the call, as they are the only way to
  // tell afterwards which path list took.
  int32_t nfree = tm->tm_nfree, nused = tm->tm_nused;
  object head = tm->tm_free;
  object l = list(3, make_fixnum(1), make_fixnum(2), make_fixnum(3));
  EXPECT_EQ(P(l), "(1 2 3)");
  // With fewer than three free cells the list may come from elsewhere, and the exact counts and
  // addresses below would not hold.
  if (nfree >= 3) {
    EXPECT_EQ(l, head);               // taken off the free list in order
    EXPECT_EQ(tm->tm_nfree, nfree - 3);
    EXPECT_EQ(tm->tm_nused, nused + 3);
    for (object x = l; x != Cnil; x = x->c.c_cdr) EXPECT_EQ(x->d.m, 0);
  }
  // LIST* of three takes two cells, its last argument the final cdr.
  auto dotted = [] { return listA(3, make_fixnum(1), make_fixnum(2), make_fixnum(3)); };
  // The list above has moved the free list on, so the count and the head are read afresh.
  nfree = tm->tm_nfree;
  head = tm->tm_free;
  object d = dotted();
  EXPECT_EQ(P(d), "(1 2 . 3)");
  if (nfree >= 2) {
    EXPECT_EQ(d, head);
    EXPECT_EQ(tm->tm_nfree, nfree - 2);
  }
  // With too few free cells counted, the cell-by-cell path gives the same.
  int32_t saved = tm->tm_nfree;
  // The count is set below what the call needs while the free list itself is left alone: 2 for a
  // list of three cells, then 1 for a dotted list of two.
  tm->tm_nfree = 2;
  object slow = list(3, make_fixnum(1), make_fixnum(2), make_fixnum(3));
  tm->tm_nfree = 1;
  object slow_dotted = dotted();
  // If the count has dropped to 0 here, two cells went to slow and one to slow_dotted: a saved
  // count of 50 becomes 50 - 2 - 1 = 47. Without this the count would no longer agree with the
  // list.
  tm->tm_nfree = saved - (2 - tm->tm_nfree) - 1;   // less the cells taken off the list
  EXPECT_EQ(P(slow), "(1 2 3)");
  EXPECT_EQ(P(slow_dotted), "(1 2 . 3)");
  // With the free list used up, the cells come off the open page in one
  // pass, the lowest first.
  object *mark = vs_top;
  // The drained cells are chained from this slot, so a collection finds them in use and does not
  // put them back on the free list.
  vs_push(Cnil);
  while (tm->tm_nfree) vs_head = make_cons(Cnil, vs_head);
  // One more cons with the count at zero: any page or collection it calls for happens before the
  // open page is read below.
  vs_head = make_cons(Cnil, vs_head);
  // Sums the collection counts over the table's types, since a collection can be counted under a
  // type other than conses. A changed sum means that the cells may have come from somewhere else,
  // and the address checks are skipped.
  auto collections = [] {
    int32_t n = 0;
    for (int t = 0; t < 32; t++) n += tm_table[t].tm_gbccount;
    return n;
  };
  int32_t before = collections();
  char *next = open_pages[t_cons].next;
  // The pointers are char pointers, so this compares bytes: the three cells must fit in what is
  // left of the open page.
  bool room = open_pages[t_cons].stop - next >= 3 * tm->tm_size;
  object open = list(3, make_fixnum(1), make_fixnum(2), make_fixnum(3));
  EXPECT_EQ(P(open), "(1 2 3)");
  if (room && collections() == before) {
    EXPECT_EQ((char *)open, next);
    EXPECT_EQ((char *)open->c.c_cdr, next + tm->tm_size);
    EXPECT_EQ(open_pages[t_cons].next, next + 3 * tm->tm_size);
  }
  before = collections();
  next = open_pages[t_cons].next;
  room = open_pages[t_cons].stop - next >= 2 * tm->tm_size;
  object open_dotted = dotted();
  EXPECT_EQ(P(open_dotted), "(1 2 . 3)");
  if (room && collections() == before) {
    EXPECT_EQ((char *)open_dotted, next);
  }
  // Drops the slot that holds the drained cells, leaving them to the collector.
  vs_top = mark;
  object v[] = {make_fixnum(4), make_fixnum(5)};
  EXPECT_EQ(P(list_vector(2, v)), "(4 5)");
  EXPECT_EQ(list_vector(0, v), Cnil);
  // listA takes its last argument as the tail, so (3) continues the list; with a single argument
  // that argument is the result.
  EXPECT_EQ(P(listA(3, make_fixnum(1), make_fixnum(2), L("(3)"))), "(1 2 3)");
  EXPECT_EQ(P(listA(1, make_fixnum(9))), "9");
  EXPECT_EQ(P(make_list(2)), "(NIL NIL)");
  EXPECT_EQ(make_list(-1), Cnil);
  EXPECT_EQ(call("LIST", {}), "NIL");
  EXPECT_EQ(call("LIST", {make_fixnum(1), L("(2)")}), "(1 (2))");
  EXPECT_EQ(call("LIST*", {make_fixnum(1), make_fixnum(2), L("(3)")}), "(1 2 3)");
  EXPECT_EQ(call("LIST*", {make_fixnum(1)}), "1");
  EXPECT_EQ(error_of([] { call_lisp("LIST*", {}); }).substr(0, 18), "TOO-FEW-ARGUMENTS:");
  EXPECT_EQ(call("CONS", {make_fixnum(1), make_fixnum(2)}), "(1 . 2)");
  object *base = vs_top;
  vs_push(make_fixnum(1));
  vs_push(L("(2)"));
  // Takes the two top entries, the car below the cdr, and leaves their cons in the lower slot, so
  // vs_top goes from base + 2 to base + 1.
  stack_cons();
  EXPECT_EQ(vs_top, base + 1);
  EXPECT_EQ(P(vs_head), "(1 2)");
  vs_top = base;
}

TEST(Lists, MakeListAndKeywords) {
  EXPECT_EQ(call("MAKE-LIST", {make_fixnum(3), sKinitial_element, L("x")}), "(X X X)");
  EXPECT_EQ(call("MAKE-LIST", {make_fixnum(2)}), "(NIL NIL)");
  EXPECT_EQ(call("MAKE-LIST", {make_fixnum(0)}), "NIL");
  // The words are given high word first: 1 * 2^32 + 0 = 4294967296, an integer of the right type
  // but too large for a length.
  EXPECT_EQ(error_of([] { call_lisp("MAKE-LIST", {make_bignum(1, {1, 0})}); }),
            "ERROR: Cannot make a list of the size ~D. 4294967296");
  // The size is checked correctably: the replacement is used.
  std::string e = error_of([] { EXPECT_EQ(P(call_lisp("MAKE-LIST", {make_fixnum(-1)})), "(NIL NIL)"); },
                           make_fixnum(2));
  EXPECT_EQ(e, "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. -1 (INTEGER 0 *)");
  EXPECT_EQ(error_of([] { call_lisp("MAKE-LIST", {make_fixnum(1), sKinitial_element}); }),
            "ERROR: Odd number of arguments for keywords.");
  EXPECT_EQ(error_of([] { call_lisp("MAKE-LIST", {make_fixnum(1), L(":foo"), Cnil}); }),
            "ERROR: The keyword ~S is not allowed. :FOO");
  EXPECT_EQ(error_of([] { call_lisp("MAKE-LIST", {make_fixnum(1), make_fixnum(3), Cnil}); }),
            "ERROR: ~S is not a keyword. 3");
  // The permission comes after the unknown key, so the whole argument list counts before :FOO can
  // be refused.
  EXPECT_EQ(call("MAKE-LIST", {make_fixnum(1), L(":foo"), Cnil, L(":allow-other-keys"), Ct}), "(NIL)");
  // The leftmost occurrence of a key wins.
  EXPECT_EQ(call("MAKE-LIST", {make_fixnum(1), sKinitial_element, L("a"), sKinitial_element, L("b")}),
            "(A)");
}

TEST(Lists, ReversalsAndButlast) {
  object tail = L("(3)");
  object r = call_lisp("REVAPPEND", {L("(1 2)"), tail});
  EXPECT_EQ(P(r), "(2 1 3)");
  // The tail is shared and not copied: after the two reversed elements comes the same cons.
  EXPECT_EQ(nthcdr(2, r), tail);
  EXPECT_EQ(error_of([] { call_lisp("REVAPPEND", {L("(1 . 2)"), Cnil}); }), not_list("2"));
  object l = L("(1 2 3)");
  object second = l->c.c_cdr;
  object n = call_lisp("NRECONC", {l, L("(4)")});
  EXPECT_EQ(P(n), "(3 2 1 4)");
  EXPECT_EQ(n->c.c_cdr, second);       // the list's own conses
  // A dotted tail fails after the conses before it are reversed.
  object d = L("(1 2 . 3)");
  EXPECT_EQ(error_of([&] { call_lisp("NRECONC", {d, Cnil}); }), not_list("3"));
  // The first cons has been turned to point at the given tail, NIL, and d still refers to it, so
  // the rest of the list can't be reached from d.
  EXPECT_EQ(P(d), "(1)");

  EXPECT_EQ(call("BUTLAST", {L("(a b c)"), make_fixnum(5)}), "NIL");
  EXPECT_EQ(call("BUTLAST", {L("(a b c)")}), "(A B)");
  object abc = L("(a b c)");
  object b0 = call_lisp("BUTLAST", {abc, make_fixnum(0)});
  EXPECT_EQ(P(b0), "(A B C)");
  // Dropping nothing still gives a copy, so the caller may change the result without touching the
  // argument.
  EXPECT_NE(b0, abc);
  EXPECT_EQ(call("BUTLAST", {L("(a b c)"), make_bignum(1, {1, 0})}), "NIL");
  // The count is of conses: (a b . c) has two, one is dropped, and the final atom goes with it.
  EXPECT_EQ(call("BUTLAST", {L("(a b . c)")}), "(A)");
  EXPECT_EQ(error_of([] { call_lisp("BUTLAST", {L("b")}); }), not_list("B"));
  // The replacement 2 takes the place of -1, and three elements less two leave (A).
  std::string e = error_of([] { EXPECT_EQ(call("BUTLAST", {L("(a b c)"), make_fixnum(-1)}), "(A)"); },
                           make_fixnum(2));
  EXPECT_EQ(e, "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. -1 (INTEGER 0 *)");

  object m = L("(a b c d)");
  object nb = call_lisp("NBUTLAST", {m, make_fixnum(2)});
  EXPECT_EQ(nb, m);
  EXPECT_EQ(P(m), "(A B)");
  // With no cons left to keep the result is NIL. A caller has to use the returned value, since its
  // own reference still points at the old cons.
  EXPECT_EQ(call("NBUTLAST", {L("(a)")}), "NIL");
  EXPECT_EQ(call("NBUTLAST", {L("(a b . c)")}), "(A)");
  EXPECT_EQ(call("NBUTLAST", {L("(a b)"), make_bignum(1, {1, 0})}), "NIL");
}

TEST(Lists, RplacaRplacd) {
  object c = L("(1 . 2)");
  EXPECT_EQ(call_lisp("RPLACA", {c, make_fixnum(3)}), c);
  EXPECT_EQ(call_lisp("RPLACD", {c, make_fixnum(4)}), c);
  EXPECT_EQ(P(c), "(3 . 4)");
  // NIL is not a cons; the handler's replacement is the cons changed.
  object other = L("(a)");
  // The call returns the replacement, and the new car is stored in it, as the check on other
  // confirms.
  std::string e = error_of([&] { EXPECT_EQ(call_lisp("RPLACA", {Cnil, L("b")}), other); }, other);
  EXPECT_EQ(e, "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. NIL CONS");
  EXPECT_EQ(P(other), "(B)");
}

// The on-stack builders format the caller's block; copying them off puts
// every cons in the heap and shares nothing with the block.
TEST(Lists, OnStackListsAndCopyingThemOff) {
  alignas(16) struct cons block[8];
  // The builders write at alloca_val, so it has to point at a block with enough conses before each
  // call that builds something.
  alloca_val = block;
  object l = on_stack_list(3, make_fixnum(1), make_fixnum(2), make_fixnum(3));
  EXPECT_EQ(l, (object)&block[0]);
  EXPECT_EQ(P(l), "(1 2 3)");
  // A second block, because building in the first again would overwrite the list l made there.
  alignas(16) struct cons block2[2];
  alloca_val = block2;
  object inner = on_stack_make_list(2);
  block[1].c_car = inner;           // (1 (NIL NIL) 3)
  object heap_cons = L("(h)");
  heap_cons->c.c_car = l;           // a heap cons whose car is on the stack
  object copied = copy_off_stack_tree(heap_cons);
  // A cons already in the heap is kept and changed in place; its car, which pointed into the
  // block, now points to a heap copy.
  EXPECT_EQ(copied, heap_cons);
  EXPECT_EQ(P(copied), "((1 (NIL NIL) 3))");
  // Conses on the C stack lie at or above heap_end, so an address below it tells a copied cons. A
  // std::function is used because the lambda has to call itself by name.
  std::function<void(object)> all_in_heap = [&](object x) {
    if (type_of(x) != t_cons) return;
    EXPECT_LT((char *)x, heap_end);
    all_in_heap(x->c.c_car);
    all_in_heap(x->c.c_cdr);
  };
  all_in_heap(copied);
  object v[] = {make_fixnum(7)};
  // block2 can be reused here, since the copied tree no longer refers to it.
  alloca_val = block2;
  EXPECT_EQ(P(on_stack_list_vector(1, v)), "(7)");
  EXPECT_EQ(on_stack_list_vector(0, v), Cnil);
  EXPECT_EQ(on_stack_make_list(-1), Cnil);
  // The refusal has to come before anything is written: alloca_val still points at block2, which
  // holds two conses and not 65.
  EXPECT_EQ(error_of([] { on_stack_list(65); }), "ERROR: Too plong vl");
}

TEST(Lists, EndTestOnNativeEntries) {
  EXPECT_EQ(endp1(Cnil), 1);
  EXPECT_EQ(endp1(L("(1)")), 0);
  EXPECT_EQ(error_of([] { endp1(make_fixnum(0)); }), not_list("0"));
  // The parentheses keep a function-like macro of the same name from being expanded, so the call
  // goes to the function itself.
  EXPECT_EQ((car)(Cnil), Cnil);
  EXPECT_EQ(error_of([] { (cdr)(L("s")); }), not_list("S"));
}

}  // namespace
