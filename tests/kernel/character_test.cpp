// The character table, the C helpers and the character functions.
#include "lisp_values.h"

namespace {

TEST(CharacterTable, SignedIndexesAreSecondObjectsOfTheSameCode) {
  // Indexes -128 to -1 are objects of their own holding codes 128 to 255, so index -32 and index
  // 224 both carry code 224. Tests of the code must therefore compare the stored value, not the
  // address.
  for (int i = -128; i < 256; i++) {
    object c = (object)&character_table[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(type_of(c), t_character);
    EXPECT_EQ(c->ch.ch_code, i < 0 ? i + 256 : i);
    EXPECT_EQ(c->ch.ch_font, 0);
    EXPECT_EQ(c->ch.ch_bits, 0);
  }
  // A signed byte reaches an object of the right code that CHAR= accepts and
  // EQ does not.
  object high = (object)&character_table[(signed char)0xe0];
  // As a signed byte 0xe0 is -32, so this pointer lies below element 0, while code_char gives the
  // element at 224. CODE-CHAR has to answer with the latter, or later EQ comparisons between
  // characters would fail.
  EXPECT_NE(high, code_char(0xe0));
  EXPECT_EQ(call_lisp("CHAR=", {high, code_char(0xe0)}), Ct);
  EXPECT_EQ(call_lisp("CODE-CHAR", {fx(0xe0)}), code_char(0xe0));
  EXPECT_EQ(call_lisp("CHAR-CODE", {high}), fx(0xe0));
}

TEST(CharacterHelpers, DigitWeights) {
  // A weight counts only when it is below the radix, so '7' fails in radix 7. Radix 40 still takes
  // decimal digits but no letters, and radix 1 does not even take '0'.
  struct { int c, radix, weight; } table[] = {
      {'7', 10, 7}, {'7', 7, -1}, {'7', 40, 7}, {'0', 1, -1}, {'a', 40, -1}, {'a', 16, 10},
      {'F', 16, 15}, {'g', 16, -1}, {'z', 36, 35}, {'A', 10, -1}, {' ', 36, -1}, {0xc1, 36, -1},
  };
  for (auto &row : table) EXPECT_EQ(digitp(row.c, row.radix), row.weight) << row.c << " radix " << row.radix;
  EXPECT_EQ(digit_weight(10, 16), 'A');
  EXPECT_EQ(digit_weight(9, 10), '9');
  // The reverse direction follows the same bound: weight 10 needs a radix of at least 11. A
  // negative weight or a radix above 36 also gives -1 instead of a character.
  EXPECT_EQ(digit_weight(10, 10), -1);
  EXPECT_EQ(digit_weight(1, 37), -1);
  EXPECT_EQ(digit_weight(-1, 10), -1);
}

TEST(CharacterHelpers, CaseFoldingIsAsciiOnly) {
  EXPECT_TRUE(char_equal(chr('a'), chr('A')));
  EXPECT_FALSE(char_equal(chr(0xe0), chr(0xc0)));
  // The two comparisons disagree here on purpose. char_compare folds 'a' to 'A', and 65 is below
  // 66, giving -1; char_cmp takes the codes as they are, and 97 is above 66, giving 1.
  EXPECT_EQ(char_compare(chr('a'), chr('B')), -1);
  EXPECT_EQ(char_cmp(chr('a'), chr('B')), 1);
  EXPECT_EQ(char_compare(chr('Z'), chr('z')), 0);
}

// The acceptance cases of the character chapter.
TEST(CharacterFunctions, Conversions) {
  // A code past the last character is answered with NIL, not with an error. The same holds for
  // nonzero bits, since every character in the table has bits 0 and font 0.
  EXPECT_EQ(call_lisp("CODE-CHAR", {fx(256)}), Cnil);
  EXPECT_EQ(call_lisp("CODE-CHAR", {fx(65), fx(1)}), Cnil);
  EXPECT_EQ(call_lisp("CODE-CHAR", {fx(65)}), chr('A'));
  EXPECT_EQ(call_lisp("DIGIT-CHAR", {fx(10), fx(10)}), Cnil);
  // Letter digits come back in upper case, so weight 10 in radix 16 is 'A'. DIGIT-CHAR-P is looser
  // and reads 'f' as 15.
  EXPECT_EQ(call_lisp("DIGIT-CHAR", {fx(10), fx(16)}), chr('A'));
  EXPECT_EQ(call_lisp("DIGIT-CHAR", {fx(3)}), chr('3'));
  EXPECT_EQ(call_lisp("DIGIT-CHAR", {fx(3), fx(10), fx(1)}), Cnil);
  EXPECT_EQ(call_lisp("DIGIT-CHAR-P", {chr('7'), fx(40)}), fx(7));
  EXPECT_EQ(call_lisp("DIGIT-CHAR-P", {chr('a'), fx(40)}), Cnil);
  EXPECT_EQ(call_lisp("DIGIT-CHAR-P", {chr('f'), fx(16)}), fx(15));
  EXPECT_EQ(call_lisp("CHAR-UPCASE", {chr('a')}), chr('A'));
  EXPECT_EQ(call_lisp("CHAR-UPCASE", {chr('1')}), chr('1'));
  EXPECT_EQ(call_lisp("CHAR-DOWNCASE", {chr('Q')}), chr('q'));
  // Codes 224 and 192 differ by 32 just as 'a' and 'A' do, but lie outside ASCII, so neither
  // conversion may touch them.
  EXPECT_EQ(call_lisp("CHAR-UPCASE", {chr(224)}), chr(224));
  EXPECT_EQ(call_lisp("CHAR-DOWNCASE", {chr(192)}), chr(192));
  // CHARACTER takes a symbol or string of one character, or an integer code. A longer string or a
  // code outside the table is a type error, as the Errors test shows.
  EXPECT_EQ(call_lisp("CHARACTER", {make_ordinary("X")}), chr('X'));
  EXPECT_EQ(call_lisp("CHARACTER", {str("q")}), chr('q'));
  EXPECT_EQ(call_lisp("CHARACTER", {fx(66)}), chr('B'));
  EXPECT_EQ(call_lisp("INT-CHAR", {fx(255)}), chr(255));
  EXPECT_EQ(call_lisp("INT-CHAR", {fx(256)}), Cnil);
  EXPECT_EQ(call_lisp("CHAR-INT", {chr('z')}), fx('z'));
  EXPECT_EQ(call_lisp("MAKE-CHAR", {chr('z')}), chr('z'));
  EXPECT_EQ(call_lisp("MAKE-CHAR", {chr('z'), fx(0), fx(2)}), Cnil);
  EXPECT_EQ(call_lisp("CHAR-BITS", {chr('z')}), fx(0));
  EXPECT_EQ(call_lisp("CHAR-FONT", {chr('z')}), fx(0));
}

TEST(CharacterFunctions, Classes) {
  // The rows sit on the edges of the classes: 127 is graphic yet not standard, newline (10) is
  // standard while tab (9) is not, and codes above 127 are graphic but have neither letter class
  // nor case.
  struct { const char *fn; int code; bool yes; } table[] = {
      {"GRAPHIC-CHAR-P", 127, true},  {"GRAPHIC-CHAR-P", 31, false}, {"GRAPHIC-CHAR-P", 200, true},
      {"STANDARD-CHAR-P", 127, false}, {"STANDARD-CHAR-P", 10, true}, {"STANDARD-CHAR-P", '~', true},
      {"STANDARD-CHAR-P", 9, false},  {"STRING-CHAR-P", 200, true},  {"ALPHA-CHAR-P", 'q', true},
      {"ALPHA-CHAR-P", 0xe9, false},  {"ALPHA-CHAR-P", '5', false},  {"ALPHANUMERICP", '5', true},
      {"ALPHANUMERICP", '_', false},  {"UPPER-CASE-P", 'Q', true},   {"UPPER-CASE-P", 'q', false},
      {"LOWER-CASE-P", 'q', true},    {"LOWER-CASE-P", 0xe0, false}, {"BOTH-CASE-P", 'q', true},
      {"BOTH-CASE-P", '@', false},
  };
  for (auto &row : table)
    EXPECT_EQ(call_lisp(row.fn, {chr(row.code)}), row.yes ? Ct : Cnil) << row.fn << " of " << row.code;
}

TEST(CharacterFunctions, Comparisons) {
  // Each letter of chars becomes one argument. The inequality functions compare all pairs, not
  // just neighbours: in "aba" each neighbour differs, yet the first and last are equal, so CHAR/=
  // is false. "Za" is ascending by raw code, 90 before 97.
  struct { const char *fn; const char *chars; bool yes; } table[] = {
      {"CHAR=", "aaa", true},          {"CHAR=", "aab", false},        {"CHAR=", "a", true},
      {"CHAR/=", "abc", true},         {"CHAR/=", "aba", false},       {"CHAR<", "abc", true},
      {"CHAR<", "abb", false},         {"CHAR<=", "abb", true},        {"CHAR>", "cba", true},
      {"CHAR>", "cbb", false},         {"CHAR>=", "cbb", true},        {"CHAR>=", "bc", false},
      {"CHAR-EQUAL", "aA", true},      {"CHAR-NOT-EQUAL", "abA", false}, {"CHAR-NOT-EQUAL", "aB", true},
      {"CHAR-LESSP", "aBc", true},     {"CHAR-LESSP", "Ba", false},    {"CHAR-GREATERP", "cBa", true},
      {"CHAR-NOT-GREATERP", "aAb", true}, {"CHAR-NOT-LESSP", "bBa", true}, {"CHAR-NOT-LESSP", "ab", false},
      {"CHAR<", "Za", true},           {"CHAR-LESSP", "aZ", true},
  };
  for (auto &row : table) {
    // The number of arguments varies by row, so they are pushed by hand. The old top is kept first
    // because it becomes the address of the first argument.
    object *base = vs_top;
    for (const char *p = row.chars; *p; p++) vs_push(chr(*p));
    object *old = vs_base;
    // The callee finds its arguments between vs_base and vs_top, so the base moves only once all
    // of them are pushed.
    vs_base = base;
    funcall(make_ordinary(row.fn));
    // The result replaces the arguments at vs_base, and it must be read before the two pointers
    // are put back.
    object r = vs_base[0];
    vs_top = base;
    vs_base = old;
    EXPECT_EQ(r, row.yes ? Ct : Cnil) << row.fn << " " << row.chars;
  }
}

TEST(CharacterFunctions, NamesAreTheSharedStrings) {
  EXPECT_EQ(call_lisp("NAME-CHAR", {str("linefeed")}), chr(10));
  EXPECT_EQ(call_lisp("NAME-CHAR", {make_ordinary("NEWLINE")}), chr(10));
  EXPECT_EQ(call_lisp("NAME-CHAR", {str("nosuch")}), Cnil);
  // LINEFEED and NEWLINE both lead to code 10, but the way back yields one name. The comparison is
  // by identity, so CHAR-NAME must return the shared string and not a fresh copy.
  EXPECT_EQ(call_lisp("CHAR-NAME", {chr(10)}), STnewline);
  EXPECT_EQ(call_lisp("CHAR-NAME", {chr('a')}), Cnil);
  struct { int code; const char *name; } table[] = {
      {8, "BACKSPACE"}, {9, "TAB"}, {12, "PAGE"}, {13, "RETURN"}, {32, "SPACE"}, {127, "RUBOUT"},
  };
  for (auto &row : table) {
    object name = call_lisp("CHAR-NAME", {chr(row.code)});
    EXPECT_TRUE(is_text(name, row.name)) << row.code;
    EXPECT_EQ(call_lisp("NAME-CHAR", {name}), chr(row.code));
  }
}

TEST(CharacterFunctions, Errors) {
  lisp_error e = error_of("CHARACTER", {str("ab")});
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  EXPECT_TRUE(e.correctable);
  EXPECT_STREQ(e.message, "~S is not of type ~S.");
  ASSERT_EQ(e.nargs, 2);
  // The arguments follow the message: the offending object is first and the expected type second.
  EXPECT_EQ(e.args[1], make_ordinary("CHARACTER"));
  EXPECT_EQ(error_of("CHARACTER", {fx(300)}).args[0], fx(300));

  e = error_of("CHAR-BIT", {chr('a'), make_ordinary("CONTROL")});
  EXPECT_STREQ(e.name, "ERROR");
  EXPECT_STREQ(e.message, "Cannot get char-bit of ~S.");
  EXPECT_EQ(e.args[0], chr('a'));
  e = error_of("SET-CHAR-BIT", {chr('b'), make_ordinary("CONTROL"), Ct});
  EXPECT_STREQ(e.message, "Cannot set char-bit of ~S.");
  EXPECT_EQ(e.args[0], chr('b'));

  EXPECT_STREQ(error_of("CHAR=", {}).name, "TOO-FEW-ARGUMENTS");
  EXPECT_STREQ(error_of("DIGIT-CHAR-P", {}).name, "TOO-FEW-ARGUMENTS");
  EXPECT_STREQ(error_of("CODE-CHAR", {fx(1), fx(0), fx(0), fx(0)}).name, "TOO-MANY-ARGUMENTS");
  e = error_of("CHAR-CODE", {chr('a'), chr('b')});
  EXPECT_STREQ(e.message, "Expected ~S args but received ~S args");

  // A negative code is a type error, unlike 256, for which CODE-CHAR returns NIL.
  e = error_of("CODE-CHAR", {fx(-1)});
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
}

TEST(CharacterFunctions, Limits) {
  struct { const char *name; int32_t value; } table[] = {
      {"CHAR-CODE-LIMIT", 256}, {"CHAR-FONT-LIMIT", 1}, {"CHAR-BITS-LIMIT", 1}, {"CHAR-CONTROL-BIT", 0},
      {"CHAR-META-BIT", 0},     {"CHAR-SUPER-BIT", 0},  {"CHAR-HYPER-BIT", 0},
  };
  for (auto &row : table) {
    object s = make_ordinary(row.name);
    // The value alone is not enough: the symbol must also be marked constant.
    EXPECT_EQ(s->s.s_stype, stp_constant) << row.name;
    EXPECT_EQ(symbol_value(s), fx(row.value)) << row.name;
  }
}

TEST(CharacterFunctions, CorrectedArgumentIsUsed) {
  lisp_error e;
  object r = Cnil;
  // The last argument is what the handler returns in place of the bad one. CHAR-CODE must carry on
  // with 'A' and so return 65.
  EXPECT_TRUE(signals_lisp_error([&] { r = call_lisp("CHAR-CODE", {fx(5)}); }, &e, chr('A')));
  EXPECT_EQ(r, fx(65));
  // Every argument of a comparison is checked, and its replacement used.
  EXPECT_TRUE(signals_lisp_error([&] { r = call_lisp("CHAR<", {chr('a'), fx(1)}); }, &e, chr('b')));
  EXPECT_EQ(r, Ct);
}

}  // namespace
