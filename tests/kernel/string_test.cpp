// Strings: designators, ranges, comparisons, trimming, case and the errors.
#include "lisp_values.h"

namespace {

// Calls the string functions by their Lisp names and compares what comes back: numbers, characters
// and symbols by identity, text by content through is_text. Identity also tells whether a function
// returned its own argument or a new string. Errors are caught by error_of or signals_lisp_error
// and checked by name, message and arguments. Some tests set or read the fields of a string object
// directly, to reach states such as a fill pointer below the dimension.
object sym(const char *name) { return make_ordinary(name); }

// A general vector of the given objects.
object general_vector(std::initializer_list<object> xs) {
  object v = alloc_object(t_vector);
  v->v.v_displaced = Cnil;
  v->v.v_hasfillp = 0;
  v->v.v_elttype = aet_object;
  // The vector has a null body and length 0 while its storage is being allocated, so a collection
  // at that moment finds a consistent, empty vector.
  v->v.v_self = nullptr;
  v->v.v_fillp = v->v.v_dim = 0;
  v->v.v_adjustable = 0;
  v->v.v_offset = 0;
  vs_push(v);
  v->v.v_self = (object *)alloc_contblock((int32_t)(xs.size() * sizeof(object)));
  vs_popp;
  // The fill pointer serves as the index and ends as the element count, which then becomes the
  // dimension.
  for (object x : xs) v->v.v_self[v->v.v_fillp++] = x;
  v->v.v_dim = v->v.v_fillp;
  return v;
}

TEST(StringComparisons, MismatchIndexes) {
  // The result is the index of the first difference, or the common length when equality satisfies
  // the test: "abc" <= "abc" gives 3. Two empty strings give 0, which is a true value in Lisp and
  // distinct from NIL. In the last row byte 0xe9 is 233 and so above 'a' at 97; compared as signed
  // it would be -23 and the answer would be 0.
  struct { const char *fn, *a, *b; int result; } table[] = {   // -1 stands for NIL
      {"STRING<", "abc", "abd", 2},   {"STRING<", "abc", "abc", -1},  {"STRING<=", "abc", "abc", 3},
      {"STRING<", "ab", "abc", 2},    {"STRING>", "abc", "ab", 2},    {"STRING>", "ab", "abc", -1},
      {"STRING/=", "abc", "abc", -1}, {"STRING/=", "abc", "abx", 2},  {"STRING/=", "ab", "abc", 2},
      {"STRING>=", "abd", "abc", 2},  {"STRING>=", "abc", "abc", 3},  {"STRING<", "abd", "abc", -1},
      {"STRING-LESSP", "ABC", "abd", 2}, {"STRING-GREATERP", "abd", "ABC", 2},
      {"STRING-NOT-GREATERP", "abc", "ABC", 3}, {"STRING-NOT-LESSP", "ab", "ABC", -1},
      {"STRING-NOT-EQUAL", "abc", "ABC", -1}, {"STRING-NOT-EQUAL", "abc", "ABD", 2},
      {"STRING<", "", "", -1},         {"STRING<=", "", "", 0},        {"STRING<", "\xe9", "a", -1},
  };
  for (auto &row : table) {
    object r = call_lisp(row.fn, {str(row.a), str(row.b)});
    EXPECT_EQ(r, row.result < 0 ? Cnil : fx(row.result)) << row.fn << " " << row.a << " " << row.b;
  }
}

TEST(StringComparisons, EqualityWithRangesAndDesignators) {
  // A symbol stands for its name wherever a string is read.
  EXPECT_EQ(call_lisp("STRING-EQUAL", {str("ABC"), sym("ABC")}), Ct);
  EXPECT_EQ(call_lisp("STRING-EQUAL", {str("abc"), str("abd")}), Cnil);
  EXPECT_EQ(call_lisp("STRING=", {str("abc"), str("ABC")}), Cnil);
  // The end is exclusive: characters 1 to 3 of "xabcx" are "abc". Without END2 in the next call
  // the range is "abcx", which is longer than string 1.
  EXPECT_EQ(call_lisp("STRING=", {str("abc"), str("xabcx"), kw("START2"), fx(1), kw("END2"), fx(4)}), Ct);
  EXPECT_EQ(call_lisp("STRING=", {str("abc"), str("xabcx"), kw("START2"), fx(1)}), Cnil);
  EXPECT_EQ(call_lisp("STRING=", {chr('a'), str("a")}), Ct);
  // The index is into string 1, counted from its start.
  EXPECT_EQ(call_lisp("STRING<", {str("xxabc"), str("abd"), kw("START1"), fx(2)}), fx(4));
  // The leftmost occurrence of a key wins; :ALLOW-OTHER-KEYS lets others by.
  EXPECT_EQ(call_lisp("STRING=", {str("ab"), str("b"), kw("START1"), fx(1), kw("START1"), fx(0)}), Ct);
  EXPECT_EQ(call_lisp("STRING=", {str("a"), str("a"), kw("FOO"), fx(1), kw("ALLOW-OTHER-KEYS"), Ct}), Ct);
}

TEST(StringComparisons, RangeAndKeywordErrors) {
  lisp_error e = error_of("STRING=", {str("abc"), str("abc"), kw("END1"), fx(4)});
  EXPECT_STREQ(e.name, "ERROR");
  EXPECT_STREQ(e.message, "~S and ~S are illegal as :START and :END~%for the string ~S.");
  ASSERT_EQ(e.nargs, 3);
  // The start was not given and is reported as NIL, not as the 0 it defaults to.
  EXPECT_EQ(e.args[0], Cnil);
  EXPECT_EQ(e.args[1], fx(4));
  EXPECT_TRUE(is_text(e.args[2], "abc"));
  // For a string of length 3 these are a start below 0, a start past the end, a start after the
  // end index, and a start that is no integer.
  struct { object start, end; } bad[] = {{fx(-1), Cnil}, {fx(4), Cnil}, {fx(2), fx(1)}, {sym("X"), Cnil}};
  for (auto &row : bad) {
    e = error_of("STRING-UPCASE", {str("abc"), kw("START"), row.start, kw("END"), row.end});
    EXPECT_STREQ(e.message, "~S and ~S are illegal as :START and :END~%for the string ~S.");
    EXPECT_EQ(e.args[0], row.start);
  }
  EXPECT_STREQ(error_of("STRING=", {str("a"), str("a"), kw("START1")}).message,
               "Odd number of arguments for keywords.");
  // The two-string functions take START1 and START2, so plain START is an unknown keyword to them.
  e = error_of("STRING=", {str("a"), str("a"), kw("START"), fx(0)});
  EXPECT_STREQ(e.message, "The keyword ~S is not allowed.");
  EXPECT_EQ(e.args[0], kw("START"));
  e = error_of("STRING=", {str("a"), str("a"), fx(3), fx(0)});
  EXPECT_STREQ(e.message, "~S is not a keyword.");
  EXPECT_EQ(e.args[0], fx(3));
  EXPECT_STREQ(error_of("STRING<", {str("a")}).name, "TOO-FEW-ARGUMENTS");
}

TEST(StringFunctions, CaseTrimAndConcatenate) {
  // A digit starts a word too, so the letter after it is not capitalized.
  EXPECT_TRUE(is_text(call_lisp("STRING-CAPITALIZE", {str("hello WORLD 1ab a1B")}), "Hello World 1ab A1b"));
  // Byte 0xe9 does not count as a letter here, so it ends the word and the x after it is
  // capitalized.
  EXPECT_TRUE(is_text(call_lisp("STRING-CAPITALIZE", {str("x\xe9xY-aB")}), "X\xe9Xy-Ab"));
  EXPECT_TRUE(is_text(call_lisp("STRING-UPCASE", {str("abcdef"), kw("START"), fx(1), kw("END"), fx(3)}), "aBCdef"));
  EXPECT_TRUE(is_text(call_lisp("STRING-DOWNCASE", {sym("ABC")}), "abc"));
  EXPECT_TRUE(is_text(call_lisp("STRING-TRIM", {str(" "), str("  a  ")}), "a"));
  EXPECT_TRUE(is_text(call_lisp("STRING-TRIM", {list_of({chr('a')}), str("aaa")}), ""));
  EXPECT_TRUE(is_text(call_lisp("STRING-TRIM", {general_vector({chr('a')}), str("aba")}), "b"));
  // The first argument is a set of characters, not a prefix: from the left "a" and "b" are removed
  // and "c" stops the trim.
  EXPECT_TRUE(is_text(call_lisp("STRING-LEFT-TRIM", {str("ab"), str("abcba")}), "cba"));
  EXPECT_TRUE(is_text(call_lisp("STRING-RIGHT-TRIM", {str("ab"), str("abcba")}), "abc"));
  // NIL is the empty set, so nothing is trimmed.
  EXPECT_TRUE(is_text(call_lisp("STRING-TRIM", {Cnil, str("\xff")}), "\xff"));
  // The literal is split because a hex escape takes every hex digit that follows, and "a" is one.
  EXPECT_TRUE(is_text(call_lisp("STRING-TRIM", {str("\xff"), str("\xff" "a")}), "a"));
  // Even an untrimmed result is a new string.
  object s = str("abc");
  EXPECT_NE(call_lisp("STRING-TRIM", {str("x"), s}), s);
  // An integer is taken as a character code; 65 is "A".
  EXPECT_TRUE(is_text(call_lisp("STRING", {fx(65)}), "A"));
  EXPECT_TRUE(is_text(call_lisp("STRING", {chr('z')}), "z"));
  EXPECT_EQ(call_lisp("STRING", {s}), s);
  EXPECT_TRUE(is_text(call_lisp("STRING-CONCATENATE", {str("ab"), sym("CD"), chr('e')}), "abCDe"));
  EXPECT_TRUE(is_text(call_lisp("STRING-CONCATENATE", {}), ""));
}

TEST(StringFunctions, DestructiveCaseChangesInPlace) {
  object s = str("hello world");
  // Only the text from index 6 is changed, so "hello" keeps its small letter, and the result is
  // the argument itself.
  EXPECT_EQ(call_lisp("NSTRING-CAPITALIZE", {s, kw("START"), fx(6)}), s);
  EXPECT_TRUE(is_text(s, "hello World"));
  EXPECT_EQ(call_lisp("NSTRING-UPCASE", {s, kw("END"), fx(1)}), s);
  EXPECT_TRUE(is_text(s, "Hello World"));
  EXPECT_EQ(call_lisp("NSTRING-DOWNCASE", {s}), s);
  EXPECT_TRUE(is_text(s, "hello world"));
  // The copying variants leave their argument alone.
  object t = str("abc");
  call_lisp("STRING-UPCASE", {t});
  EXPECT_TRUE(is_text(t, "abc"));
  // STRING of a symbol gives a string that does not rename the symbol when
  // it is changed.
  object foo = sym("STRINGTESTFOO");
  call_lisp("NSTRING-DOWNCASE", {call_lisp("STRING", {foo})});
  EXPECT_EQ(std::string(foo->s.s_self, foo->s.s_fillp), "STRINGTESTFOO");
}

TEST(StringFunctions, CharAndMakeString) {
  object s = str("abcde");
  // The string keeps its dimension of 5 but has only 2 active characters. Index 1 is therefore
  // legal, while index 3 is refused although storage exists there.
  s->st.st_hasfillp = 1;
  s->st.st_fillp = 2;
  EXPECT_EQ(call_lisp("CHAR", {s, fx(1)}), chr('b'));
  lisp_error e = error_of("CHAR", {s, fx(3)});
  EXPECT_STREQ(e.message, "~S is an illegal index to ~S.");
  EXPECT_EQ(e.args[0], fx(3));
  EXPECT_EQ(e.args[1], s);
  EXPECT_STREQ(error_of("SCHAR-SET", {s, fx(-1), chr('x')}).message, "~S is an illegal index to ~S.");
  // The setter returns the character it stored.
  EXPECT_EQ(call_lisp("CHAR-SET", {s, fx(0), chr('x')}), chr('x'));
  EXPECT_EQ(call_lisp("SCHAR", {s, fx(0)}), chr('x'));
  // SETF of CHAR and SCHAR goes through these setters.
  object update = make_si_ordinary("SETF-UPDATE-FN");
  EXPECT_EQ(get(make_ordinary("CHAR"), update, Cnil), make_si_ordinary("CHAR-SET"));
  EXPECT_EQ(get(make_ordinary("SCHAR"), update, Cnil), make_si_ordinary("SCHAR-SET"));
  // Bytes above 127 read as the unsigned code's character.
  EXPECT_EQ(call_lisp("CHAR", {str("\xe9"), fx(0)}), chr(0xe9));

  EXPECT_TRUE(is_text(call_lisp("MAKE-STRING", {fx(3), kw("INITIAL-ELEMENT"), chr('x')}), "xxx"));
  EXPECT_TRUE(is_text(call_lisp("MAKE-STRING", {fx(2)}), "  "));
  object r = Cnil;
  // The last argument is the value supplied to the correctable error. The call then goes on with
  // length 1 in place of -1 and returns a string of one space.
  EXPECT_TRUE(signals_lisp_error([&] { r = call_lisp("MAKE-STRING", {fx(-1)}); }, &e, fx(1)));
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  EXPECT_TRUE(e.correctable);
  EXPECT_TRUE(is_text(r, " "));
  // Here 'q' replaces the 7, which is not a character.
  EXPECT_TRUE(signals_lisp_error([&] { r = call_lisp("MAKE-STRING", {fx(1), kw("INITIAL-ELEMENT"), fx(7)}); },
                                 &e, chr('q')));
  EXPECT_EQ(e.args[1], sym("STRING-CHAR"));
  EXPECT_TRUE(is_text(r, "q"));
}

TEST(StringFunctions, DesignatorAndSequenceErrors) {
  // Code 300 is beyond the character range, so the error is about the type CHARACTER, while a list
  // is refused as no string at all.
  lisp_error e = error_of("STRING", {fx(300)});
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  EXPECT_EQ(e.args[1], sym("CHARACTER"));
  object l = list_of({fx(1)});
  e = error_of("STRING", {l});
  EXPECT_STREQ(e.message, "~S cannot be coerced to a string.");
  EXPECT_EQ(e.args[0], l);
  e = error_of("STRING-TRIM", {fx(5), str("a")});
  EXPECT_STREQ(e.message, "~S is not a sequence.");
  EXPECT_EQ(e.args[0], fx(5));
  // The list ends in a character instead of NIL, and the error names that tail, not the whole
  // list.
  e = error_of("STRING-TRIM", {make_cons(chr('x'), chr('y')), str("a")});
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  EXPECT_EQ(e.args[0], chr('y'));
  EXPECT_STREQ(error_of("STRING-TRIM", {str("a")}).message, "Expected ~S args but received ~S args");
  // A symbol is accepted by the copying functions, but an in-place change needs an actual string.
  e = error_of("NSTRING-UPCASE", {sym("ABC")});
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  EXPECT_EQ(e.args[1], sym("STRING"));
}

TEST(StringHelpers, EqualityAndCopies) {
  // The helpers read a symbol's name as a string, and the name of Cnil is "NIL".
  EXPECT_TRUE(string_eq(str("NIL"), Cnil));
  EXPECT_TRUE(string_equal(str("nil"), Cnil));
  // These bytes are the small and capital of one accented letter in Latin-1, yet they differ: case
  // is not folded for them.
  EXPECT_FALSE(string_equal(str("\xe9"), str("\xc9")));
  EXPECT_FALSE(string_equal(str("ab"), str("abc")));
  object s = str("abc");
  object c = copy_simple_string(s);
  EXPECT_NE(c, s);
  EXPECT_TRUE(is_text(c, "abc"));
  // The copy owns its text: it is not displaced to another array, has no fill pointer, and its
  // dimension equals its length.
  EXPECT_EQ(c->st.st_displaced, Cnil);
  EXPECT_EQ(c->st.st_hasfillp, 0);
  EXPECT_EQ(c->st.st_dim, 3);
}

}  // namespace
