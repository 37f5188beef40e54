// Sequences: ELT, LENGTH, SUBSEQ, COPY-SEQ, REVERSE and NREVERSE on lists and
// on vectors of every element type, and their errors.
#include "aggregates_support.h"

namespace {

// The number an element stands for, whatever its representation.
double value_of(object x) {
  // The result is a plain double, so elements of different representations compare alike: fixnum 3
  // and long float 3.0 both give 3. Any other type gives -1e9, which no sample produces.
  switch (type_of(x)) {
    case t_fixnum: return fix(x);
    case t_character: return char_code(x);
    case t_longfloat: return lf(x);
    case t_shortfloat: return sf(x);
    default: return -1e9;
  }
}

// A sample element of the code standing for the small number k.
object sample(int code, int k) {
  // A character sample starts at 'a', so k = 3 is 'd' and value_of gives its code rather than 3.
  // Tests therefore compare with contents read back from the sequence, not with k itself.
  switch (code) {
    case aet_ch: return chr('a' + k);
    case aet_bit: return fx(k % 2);
    case aet_sf: return aggregate_make_shortfloat((float)k);
    case aet_lf: return aggregate_make_longfloat((double)k);
    default: return fx(k);
  }
}

std::vector<double> contents(object seq) {
  // Reads through length and elt only, so a fill pointer bounds the result: a vector of 9 filled
  // to 7 gives seven numbers.
  std::vector<double> r;
  for (int32_t i = 0, n = length(seq); i < n; i++) r.push_back(value_of(elt(seq, i)));
  return r;
}

TEST(Sequences, EveryElementTypeAndLists) {
  const int ks[] = {3, 0, 5, 1, 1, 4, 2};   // seven elements; bits use k mod 2
  for (int code = 0; code <= aet_last; code++) {
    SCOPED_TRACE(code);
    // code == aet_last stands for a list.
    object seq;
    if (code == aet_last) {
      seq = Cnil;
      // Consing from the last index down leaves the list in the order of ks.
      for (int i = 6; i >= 0; i--) seq = make_cons(fx(ks[i]), seq);
    } else {
      seq = make_vec(9, code, Cnil, fx(7));   // fill pointer 7 of 9
      for (int i = 0; i < 7; i++) elt_set(seq, i, sample(code, ks[i]));
    }
    // This snapshot holds plain numbers, not objects, so it stays a valid reference after nreverse
    // has changed seq below.
    std::vector<double> all = contents(seq);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(length(seq), 7);

    // The end index is exclusive: elements 2, 3 and 4 are taken, which for fixnums are 5, 1 and 1.
    object sub = call_lisp("SUBSEQ", {seq, fx(2), fx(5)});
    EXPECT_EQ(contents(sub), std::vector<double>(all.begin() + 2, all.begin() + 5));
    if (code != aet_last) {
      // The source has a fill pointer, but the piece must be a simple vector with its own storage
      // and the same element type.
      EXPECT_EQ(sub->v.v_hasfillp, 0);
      EXPECT_EQ(sub->v.v_displaced, Cnil);
      EXPECT_EQ(Iarray_element_type(sub), code);
    }
    object copy = call_lisp("COPY-SEQ", {seq});
    EXPECT_NE(copy, seq);
    EXPECT_EQ(contents(copy), all);

    object rev = reverse(seq);
    EXPECT_NE(rev, seq);
    EXPECT_EQ(contents(rev), std::vector<double>(all.rbegin(), all.rend()));
    EXPECT_EQ(contents(seq), all);                 // the source is left alone
    // This comes last because it destroys seq. A vector is reversed in place and stays the same
    // object, while a list comes back headed by another cons, so identity is checked for vectors
    // only.
    object nrev = nreverse(seq);
    if (code != aet_last) {
      EXPECT_EQ(nrev, seq);
    }
    EXPECT_EQ(contents(nrev), std::vector<double>(all.rbegin(), all.rend()));
  }
}

TEST(Sequences, ListDetails) {
  object l = list_of({lsym("A"), lsym("B")});
  object dotted = make_cons(lsym("A"), make_cons(lsym("B"), lsym("C")));
  // Without an end the copy runs through the dotted tail: the result is (B . C), made of a new
  // cons rather than sharing the one in dotted.
  object tail = call_lisp("SUBSEQ", {dotted, fx(1)});
  EXPECT_EQ(car(tail), lsym("B"));
  EXPECT_EQ(cdr(tail), lsym("C"));
  EXPECT_NE(tail, cdr(dotted));
  object three = list_of({fx(1), fx(2), fx(3)});
  // Fetched before nreverse relinks the conses; the old last cons has to become the head of the
  // result.
  object last = cdr(cdr(three));
  EXPECT_EQ(nreverse(three), last);
  // A start equal to the length is legal and gives an empty result; a start of 1 on NIL is an
  // error, as the table in Errors shows.
  EXPECT_EQ(call_lisp("SUBSEQ", {Cnil, fx(0)}), Cnil);
  elt_set(l, 1, lsym("Z"));
  EXPECT_EQ(car(cdr(l)), lsym("Z"));
}

TEST(Sequences, BitVectorsFromAnOddOffsetCopyToOffsetZero) {
  object bits = make_vec(32, aet_bit);
  // w is a window on bits 3 to 11 of bits, so storing element i of w sets bit 3 + i of the
  // underlying vector.
  object w = make_vec(9, aet_bit, Cnil, Cnil, bits, fx(3));
  const int pattern[9] = {1, 0, 1, 1, 0, 0, 1, 0, 1};
  for (int i = 0; i < 9; i++) fSaset1(w, i, fx(pattern[i]));
  object c = call_lisp("COPY-SEQ", {w});
  EXPECT_EQ(c->bv.bv_offset, 0);
  EXPECT_EQ(c->bv.bv_displaced, Cnil);
  // get_bit looks at the raw storage, which shows that the copy was shifted down to bit 0 and not
  // merely given an adjusted offset.
  for (int i = 0; i < 9; i++) EXPECT_EQ(get_bit(c->bv.bv_self, i), pattern[i]) << i;
  object r = reverse(w);
  for (int i = 0; i < 9; i++) EXPECT_EQ(fix(fSaref1(r, i)), pattern[8 - i]);
  // Reversing the window in place must show through in bits. Bits 2 and 12 lie just outside it and
  // must stay 0, which catches a reversal that writes whole bytes or words.
  nreverse(w);
  for (int i = 0; i < 9; i++) EXPECT_EQ(fix(fSaref1(bits, 3 + i)), pattern[8 - i]);
  EXPECT_EQ(fix(fSaref1(bits, 2)), 0);
  EXPECT_EQ(fix(fSaref1(bits, 12)), 0);
}

TEST(Sequences, StringsReadUnsignedBytes) {
  object s = str("abc");
  // Where char is signed, this byte reads back as -56 unless it is widened as unsigned.
  s->st.st_self[0] = (char)200;
  EXPECT_EQ(char_code(elt(s, 0)), 200);
  EXPECT_EQ(char_code(call_lisp("ELT", {s, fx(1)})), 'b');
  object sub = call_lisp("SUBSEQ", {str("hello"), fx(1), fx(3)});
  EXPECT_EQ(lisp_text(sub), "el");
  EXPECT_EQ(lisp_text(reverse(str("abc"))), "cba");
}

TEST(Sequences, Errors) {
  lisp_error e;
  // Five elements of storage but a fill pointer of 2, so index 2 is inside the storage and still
  // too large for ELT.
  object v = make_vec(5, aet_object, Cnil, fx(2));
  struct row {
    const char *fn;
    lisp_args args;
    const char *message;
  } rows[] = {
      {"ELT", {str("abc"), fx(3)}, "The index, ~D, is too large"},
      {"ELT", {v, fx(2)}, "The index, ~D, is too large"},
      {"ELT", {Cnil, fx(0)}, "The index, ~D, is too large"},
      {"ELT", {fx(5), fx(0)}, "~S is not a sequence."},
      {"ELT", {list_of({lsym("A"), lsym("B")}), fx(2)}, "The index, ~D, is too large"},
      {"ELT", {make_cons(lsym("A"), lsym("B")), fx(1)}, "~S is not of type ~S."},
      {"ELT", {v, fx(-1)}, "Negative index: ~D."},
      {"ELT", {v, lsym("A")}, "~S is not a fixnum."},
      {"ELT-SET", {str("abc"), fx(0), fx(1)}, "~S is not a character."},
      {"LENGTH", {fx(5)}, "~S is not of type ~S."},
      {"LENGTH", {make_cons(lsym("A"), make_cons(lsym("B"), lsym("C")))}, "~S is not of type ~S."},
      {"SUBSEQ", {list_of({lsym("A"), lsym("B"), lsym("C")}), fx(1), fx(5)},
       "~S and ~S are illegal as :START and :END~%for the sequence ~S."},
      {"SUBSEQ", {Cnil, fx(1)}, "~S and ~S are illegal as :START and :END~%for the sequence ~S."},
      {"SUBSEQ", {v, fx(2), fx(1)}, "~S and ~S are illegal as :START and :END~%for the sequence ~S."},
      {"SUBSEQ", {v, fx(-1)}, "~S is not a non-negative fixnum."},
      {"REVERSE", {lsym("A")}, "~S is not of type ~S."},
      {"NREVERSE", {make_cons(lsym("A"), lsym("B"))}, "~S is not of type ~S."},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.fn);
    // The comparison is with the raw format string, directives included, so the arguments need
    // separate checks, as after the loop.
    std::string got = call_error(r.fn, r.args, &e);
    EXPECT_EQ(got, r.message);
  }
  // The bounds message names what was left of the list.
  call_error("SUBSEQ", {list_of({lsym("A"), lsym("B"), lsym("C")}), fx(1), fx(5)}, &e);
  // Argument 2 fills the third ~S, the sequence. The list has three elements and the end asked for
  // is 5, so the walk has run out and NIL remains.
  EXPECT_EQ(e.args[2], Cnil);
  call_error("LENGTH", {make_cons(lsym("A"), lsym("C"))}, &e);
  // The datum reported is the atom that ends the list, not the whole list passed in.
  EXPECT_EQ(e.args[0], lsym("C"));
}

}  // namespace
