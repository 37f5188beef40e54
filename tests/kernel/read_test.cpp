// The reader, backquote and the printer: text read and printed back.
#include "support.h"
#include "io/print.h"
#include "io/read.h"
#include "types/chars.h"

#include <math.h>
#include <string.h>

namespace {

// Reads Lisp text, prints the resulting object and compares that with expected text, so one pass
// exercises both the reader and the printer. Reading goes through string_to_object, mostly with
// USER as the current package; printing goes to a string output stream whose buffer is copied out
// as a C++ string. Failing input is checked by its unformatted error message. Printer variables
// are dynamic bindings: a bds_bind needs its bds_unwind1, or later checks would run under leftover
// settings. Integers and floats are also checked by value, and float digits against a search built
// on the C library's conversions.
object str(const char *s) { return make_simple_string(s); }

// The stream stays on the value stack while the object is printed, and its text is copied into a
// std::string before the pop, so the result does not depend on the stream any more. With escape
// the text is meant for the reader; without it a string comes out bare, as a"b.
std::string printed(object x, bool escape = true) {
  object s = make_string_output_stream(64);
  vs_push(s);
  if (escape) prin1(x, s);
  else princ(x, s);
  std::string r = lisp_text(s->sm.sm_object0);
  vs_popp;
  return r;
}

// Read the text in the USER package and print the object with PRIN1.
std::string round_trip(const char *text) {
  // One binding covers both the read and the print. A symbol is interned in USER and then printed
  // with USER current, so it comes out as ABC without a package prefix.
  bds_bind(sLApackageA, user_package);
  object x = string_to_object(str(text));
  std::string r = printed(x);
  bds_unwind1;
  return r;
}

// Returns the error's format string with its directives unfilled, such as "Unexpected end of ~S.",
// or "no error" when the read succeeds, which makes a missing error visible in the failure output.
// The lambda captures nothing, so the text reaches it through a static that each call overwrites.
std::string read_error(const char *text) {
  static const char *t;
  t = text;
  lisp_error e;
  bds_bind(sLApackageA, user_package);
  bool err = signals_lisp_error([] { string_to_object(str(t)); }, &e);
  bds_unwind1;
  return err ? std::string(e.message) : std::string("no error");
}

// One table row: the text to read, then what must come back. In the Errors test the second field
// is an error message instead of printed text.
struct pair {
  const char *in, *out;
};

TEST(Reader, TokensNumbersAndSymbols) {
  // Tokens that only resemble numbers become symbols, and print with bars because they hold a dot,
  // a slash or the like: 1.e has no exponent digits, 1/-2 has a sign in the denominator, and b in
  // 1.5b0 is no exponent marker. The escaped c in ab\c keeps its lower case while a and b are
  // upcased, giving |ABc|. The float rows pin the change of notation: 1234567.0 and 0.001 print
  // plainly, 1.0E7 and 1.0E-4 with an exponent. Underflow reads as 0.0, while 1e400 in the Errors
  // test signals.
  const pair cases[] = {
      {"abc", "ABC"},           {"|abc|", "|abc|"},     {"ab\\c", "|ABc|"},
      {":bar", ":BAR"},         {"a:b:c", "|A:B:C|"},   {"1+", "1+"},
      {"1.2.3", "|1.2.3|"},     {"123.", "123"},        {".5", "0.5"},
      {"1.e5", "100000.0"},     {"1.e", "|1.E|"},         {"-0", "0"},
      {"+5", "5"},              {"+", "+"},             {"2/4", "1/2"},
      {"4/2", "2"},             {"-2/4", "-1/2"},       {"-0/5", "0"},
      {"1/-2", "|1/-2|"},       {"1.5", "1.5"},         {"1.5s0", "1.5S0"},
      {"1.5b0", "|1.5B0|"},     {"1e-400", "0.0"},      {"0.1", "0.1"},
      {"12345678901234567890", "12345678901234567890"},
      {"-12345678901234567890", "-12345678901234567890"},
      {"1.0e7", "1.0E7"},       {"0.001", "0.001"},     {"1.0e-4", "1.0E-4"},
      {"1234567.0", "1234567.0"}, {"100.0", "100.0"},
      {"\"a\\\"b\"", "\"a\\\"b\""}, {"||", "||"},       {"|...|", "|...|"},
      {"+1", "1"},
  };
  for (const pair &c : cases) EXPECT_EQ(round_trip(c.in), c.out) << c.in;
}

// Integers past the fixnum range in every radix, at the edges of the word
// sizes, with signs and leading zeros.
TEST(Reader, IntegersInEveryRadix) {
  // The first rows step across 2^31 and 2^32 on both signs, where a value stops fitting a 32-bit
  // word. Ratios with long numerators must be reduced: dividing by 7 or 2 comes out even and gives
  // an integer, dividing by 11 does not and stays a ratio. Sixty-four binary ones give 2^64 - 1,
  // and fourteen Z digits in radix 36 give 36^14 - 1.
  const pair cases[] = {
      {"2147483647", "2147483647"},
      {"2147483648", "2147483648"},
      {"-2147483648", "-2147483648"},
      {"-2147483649", "-2147483649"},
      {"4294967296", "4294967296"},
      {"-18446744073709551616", "-18446744073709551616"},
      {"-0000000000000000000000000000012", "-12"},
      {"00000000000000000000000000004294967297", "4294967297"},
      {"123456789012345678901234567890/7", "17636684144620811271604938270"},
      {"-123456789012345678901234567890/11", "-123456789012345678901234567890/11"},
      {"-24691357802469135780246913578/2", "-12345678901234567890123456789"},
      {"10000000000000000000.", "10000000000000000000"},
      {"#b1111111111111111111111111111111111111111111111111111111111111111", "18446744073709551615"},
      {"#36rZZZZZZZZZZZZZZ", "6140942214464815497215"},
      {"#x-80000000", "-2147483648"},
      {"#x-80000001", "-2147483649"},
  };
  for (const pair &c : cases) EXPECT_EQ(round_trip(c.in), c.out) << c.in;
}

// Long magnitudes print back to the digits they were read from, in the
// radix they were written in and through decimal.
TEST(Printer, LongIntegersInEveryRadix) {
  bds_bind(sLApackageA, user_package);
  // The count is the number of repeated digits after the prefix, so 1024 F digits make a 4096-bit
  // magnitude. Repeating the highest digit of the radix gives base^count - 1, a value with no zero
  // digit, which makes a dropped or misplaced digit show up.
  struct {
    int base;
    const char *prefix;
    char digit;
    int count;
  } cases[] = {{16, "#x", 'F', 1024}, {16, "#x-", 'F', 1023}, {2, "#b", '1', 4000},
               {8, "#o", '7', 1300},  {10, "", '9', 1200},   {36, "#36r", 'Z', 700}};
  for (auto &c : cases) {
    std::string text = std::string(c.prefix) + std::string(c.count, c.digit);
    object x = string_to_object(make_string_copy(text.data(), (int32_t)text.size()));
    // The integer is used again after two prints and another read, all of which may allocate, so
    // it is kept on the value stack until the final comparison.
    vs_push(x);
    // The base is bound around the first print alone. The second print, after the unwind, is in
    // decimal and needs no prefix to be read back.
    bds_bind(make_ordinary("*PRINT-BASE*"), make_fixnum(c.base));
    std::string digits = printed(x);
    bds_unwind1;
    // The expected text has no radix prefix, so only the sign is carried over from the input. A
    // minus can come from the "#x-" prefix alone.
    bool negative = text.find('-') != std::string::npos;
    EXPECT_EQ(digits, (negative ? "-" : "") + std::string(c.count, c.digit)) << text;
    std::string decimal = printed(x);
    object again = string_to_object(make_string_copy(decimal.data(), (int32_t)decimal.size()));
    // The second read makes a new bignum, so the two are compared by value and not by identity.
    EXPECT_EQ(number_compare(again, x), 0) << decimal;
    vs_popp;
  }
  bds_unwind1;
}

// Names and strings longer than the printer's runs, escapes falling on the
// run boundaries.
TEST(Printer, LongNamesAndStrings) {
  // The raw text and its escaped form are built side by side. Multiples of 7 are quotes and the
  // remaining multiples of 11 are backslashes, so 77 is a quote. Among 700 characters that makes
  // 100 quotes and 54 backslashes, and the escaped form is 700 + 154 + 2 = 856 long with its
  // delimiters.
  std::string text, escaped = "\"";
  for (int i = 0; i < 700; i++) {
    char c = i % 7 == 0 ? '"' : i % 11 == 0 ? '\\' : (char)('a' + i % 26);
    text += c;
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  escaped += '"';
  object s = make_string_copy(text.data(), (int32_t)text.size());
  vs_push(s);
  EXPECT_EQ(printed(s), escaped);
  EXPECT_EQ(printed(s, false), text);
  vs_popp;
  std::string name(600, 'Q'), bars = "|" + std::string(299, 'Q') + "\\|" + std::string(300, 'Q') + "|";
  // Replacing index 299 leaves 299 Qs before the bar and 300 after it, which is how the expected
  // string is put together.
  name[299] = '|';
  object sym = make_symbol(make_string_copy(name.data(), (int32_t)name.size()));
  vs_push(sym);
  // The symbol is made directly and not interned, so with this variable true it would print with a
  // leading #: that the expected text does not have.
  bds_bind(make_ordinary("*PRINT-GENSYM*"), Cnil);
  EXPECT_EQ(printed(sym), bars);
  bds_bind(make_ordinary("*PRINT-CASE*"), make_keyword("CAPITALIZE"));
  // Without escapes there are no enclosing bars and no backslash. The bar inside the name is not a
  // letter, so it ends one word and the next Q is capitalized again: Q and 298 q, the bar, Q and
  // 299 q.
  EXPECT_EQ(printed(sym, false), "Q" + std::string(298, 'q') + "|Q" + std::string(299, 'q'));
  bds_unwind1;
  bds_unwind1;
  vs_popp;
}

// PARSE-INTEGER's two values printed, or its error message.
std::string parse_integer_result(object text, std::initializer_list<object> keys) {
  // The lambda captures nothing, so arguments and result pass through statics. The pointer to the
  // key list is good for this call, since the caller's list outlives it. Clearing the result first
  // keeps text of an earlier call from leaking into this one.
  static const std::initializer_list<object> *args_of;
  static object text_of;
  static std::string out;
  args_of = &keys;
  text_of = text;
  out.clear();
  lisp_error e;
  bool err = signals_lisp_error([] {
    // Builds a call frame by hand: the string and the keywords are pushed from the old top, and
    // vs_base is moved there so that funcall sees exactly these as arguments. Afterwards the
    // values are read from vs_base, so both must be printed before the old base and top are put
    // back.
    object *old_base = vs_base, *base = vs_top;
    vs_push(text_of);
    for (object a : *args_of) vs_push(a);
    vs_base = base;
    funcall(make_ordinary("PARSE-INTEGER"));
    out = printed(vs_base[0]) + " " + printed(vs_base[1]);
    vs_top = base;
    vs_base = old_base;
  }, &e);
  return err ? std::string("error: ") + e.message : out;
}

TEST(Reader, ParseInteger) {
  object radix = make_keyword("RADIX"), junk = make_keyword("JUNK-ALLOWED"),
         start = make_keyword("START"), end = make_keyword("END");
  // The second value is the index where parsing stopped, counted from the start of the whole
  // string even when :START is given: xx123yy from 2 to 5 gives 5. Trailing blanks are consumed in
  // a full parse, so "  -45  " gives 7, but with junk allowed " 12 3" stops at 3, right after the
  // digits. In radix 36, zz is 35 * 36 + 35 = 1295. Junk without digits gives NIL and still
  // reports how far it got, 1 for a lone sign.
  struct {
    const char *text;
    std::initializer_list<object> keys;
    const char *result;
  } cases[] = {
      {"123", {}, "123 3"},
      {"  -45  ", {}, "-45 7"},
      {"+7", {}, "7 2"},
      {"-0", {}, "0 2"},
      {"2147483648", {}, "2147483648 10"},
      {"-18446744073709551616", {}, "-18446744073709551616 21"},
      {"ff", {radix, make_fixnum(16)}, "255 2"},
      {"-zz", {radix, make_fixnum(36)}, "-1295 3"},
      {"102", {radix, make_fixnum(2)}, "error: Cannot parse an integer in the string ~S."},
      {"1", {radix, make_fixnum(37)}, "error: ~S is an illegal radix."},
      {"1", {radix, make_fixnum(1)}, "error: ~S is an illegal radix."},
      {"12abc", {junk, Ct}, "12 2"},
      {"abc", {junk, Ct}, "NIL 0"},
      {"", {junk, Ct}, "NIL 0"},
      {"   ", {junk, Ct}, "NIL 3"},
      {"-", {junk, Ct}, "NIL 1"},
      {" 12 3", {junk, Ct}, "12 3"},
      {"12 3", {}, "error: Cannot parse an integer in the string ~S."},
      {"", {}, "error: Cannot parse an integer in the string ~S."},
      {"+", {}, "error: Cannot parse an integer in the string ~S."},
      {"xx123yy", {start, make_fixnum(2), end, make_fixnum(5)}, "123 5"},
      {"xx123yy", {start, make_fixnum(2), end, Cnil, junk, Ct}, "123 5"},
      {"12", {start, make_fixnum(3)}, "error: ~S and ~S are illegal as :START and :END~%for the string ~S."},
  };
  for (auto &c : cases)
    EXPECT_EQ(parse_integer_result(str(c.text), c.keys), c.result) << '"' << c.text << '"';
}

// Digits past the native accumulator go through allocating bignum steps:
// the string's body may move under them.
TEST(Reader, ParseIntegerOfHugeInputs) {
  for (int every : {0, 5, 13}) {
    for (int ndigits : {2000, 3001, 6000}) {
      std::string digits;
      // The digits run from 1 to 9 and contain no zero, so there is no leading zero to lose and
      // the printed integer must equal the input digit for digit. The sequence starts 1, 8, 6.
      for (int i = 0; i < ndigits; i++) digits += (char)('1' + (i * 7 + i / 10) % 9);
      std::string padded = "  -" + digits + " ";
      with_gc_stress(every, [&] {
        object text = str(padded.c_str());
        // Under collection stress the string must stay reachable between the calls that allocate,
        // so it is on the value stack until its result is compared. The expected index is the
        // whole padded length, since the trailing blank is skipped too: 2000 digits give 2004.
        vs_push(text);
        EXPECT_EQ(parse_integer_result(text, {}), "-" + digits + " " + std::to_string(padded.size()))
            << ndigits << " digits, stress " << every;
        vs_popp;
      });
    }
  }
}

TEST(Reader, ListsAndDispatchMacros) {
  // A stray right parenthesis is skipped and the next object is read. With a length given, the
  // last element fills up the rest: #3(a b) repeats B, and #5*101 repeats the final 1 to give
  // 10111. The character written as backslash 101 is octal, 65, which is A. The inner comment must
  // be closed before the outer one ends, otherwise b would be read in place of C.
  const pair cases[] = {
      {"(a . b)", "(A . B)"},
      {"(a b . c)", "(A B . C)"},
      {") a", "A"},
      {"#\\a", "#\\a"},
      {"#\\Space", "#\\Space"},
      {"#\\SPACE", "#\\Space"},
      {"#\\^a", "#\\^A"},
      {"#\\\\101", "#\\A"},
      {"#3(a b)", "#(A B B)"},
      {"#5*101", "#*10111"},
      {"#*", "#*"},
      {"#(1 2 3)", "#(1 2 3)"},
      {"#xFF", "255"},
      {"#b-101", "-5"},
      {"#o17", "15"},
      {"#3r12", "5"},
      {"#c(1 2)", "#C(1 2)"},
      {"#'car", "#'CAR"},
      {"'x", "'X"},
      {"#:foo", "#:FOO"},
      {"#| a #| nested |# b |# c", "C"},
      {"; comment\nd", "D"},
      {"#.(car '(9))", "9"},
      {"#$5", "#$5"},
  };
  for (const pair &c : cases) EXPECT_EQ(round_trip(c.in), c.out) << c.in;
}

TEST(Reader, Labels) {
  bds_bind(sLApackageA, user_package);
  object x = string_to_object(str("#1=(a . #1#)"));
  // These checks compare pointers: a label must stand for the very same object and not an equal
  // copy. In the first list the reference occurs inside its own definition, so the cdr leads back
  // to the cons itself.
  EXPECT_EQ(x->c.c_cdr, x);
  object y = string_to_object(str("(#2=(p q) #2#)"));
  EXPECT_EQ(y->c.c_car, y->c.c_cdr->c.c_car);
  // Must be bound before x is printed, because following its cdr has no end. The printer numbers
  // labels afresh from 0, whatever numbers the text used.
  bds_bind(make_ordinary("*PRINT-CIRCLE*"), Ct);
  EXPECT_EQ(printed(x), "#0=(A . #0#)");
  EXPECT_EQ(printed(y), "(#0=(P Q) #0#)");
  bds_unwind1;
  bds_unwind1;
}

TEST(Reader, Errors) {
  // The messages are format strings as signalled, before arguments are filled in, hence the ~S and
  // ~A. The same characters can fail for different reasons: ( . b) has nothing before the dot,
  // while (a . b c) has too much after it.
  const pair cases[] = {
      {"( . b)", "A dot appeared after a left parenthesis."},
      {"(a . b c)", "A dot appeared before a right parenthesis."},
      {"..", "Dots appeared illegally."},
      {"#1()", "Cannot fill the vector #()."},
      {"#2(a b c)", "Too many elements in #(...)."},
      {"#z", "The default dispatch macro signalled an error."},
      {"(a b", "Unexpected end of ~S."},
      {",a", "A comma has appeared out of a backquote."},
      {"`,@x", ",@ or ,. has appeared in an illegal position."},
      {"`(a . ,@x)", ",@ or ,. has appeared in an illegal position."},
      {"#\\bogus", "~S is an illegal character name."},
      {"nosuchpkg:x", "There is no package with the name ~A."},
      {"1e400", "Floating-point overflow."},
      {"1/0", "Zero denominator."},
      {"#1# ", "#~D# is undefined."},
      {"#xZZ", "Cannot parse the #X readmacro."},
      {"#r1", "No radix was supplied in the #R readmacro."},
  };
  for (const pair &c : cases) EXPECT_EQ(read_error(c.in), c.out) << c.in;
}

TEST(Reader, ReadErrorsLeaveTheContextClean) {
  // A reader error inside a macro must not leave labels, suppression or the
  // backquote depth behind for the next read.
  read_error("`(a #1=b ,@");
  // The text read just before ends inside a nested ,@ with one label defined, so three kinds of
  // reader state are in use when the error leaves. The next read defines label 1 again, and the
  // last one expects a comma to be refused, which fails if the depth stayed above 0.
  EXPECT_EQ(backq_level, 0);
  EXPECT_EQ(round_trip("(#1=x #1#)"), "(X X)");
  EXPECT_EQ(read_error(",a"), "A comma has appeared out of a backquote.");
}

TEST(Backquote, Expansions) {
  // The reader turns a template into ordinary list-building calls, so the expected text is the
  // code and not its value. Constant parts are quoted together, as '(A B), and self-evaluating
  // ones stay bare. A splice at the end needs no copy, so `(,@x) is just X; one before other
  // elements uses APPEND, and the ,. form uses NCONC. A blank after the comma makes @x a plain
  // symbol.
  const pair cases[] = {
      {"`a", "'A"},
      {"`5", "5"},
      {"`:k", ":K"},
      {"`(a ,b)", "(LIST 'A B)"},
      {"`(a . ,b)", "(LIST* 'A B)"},
      {"`(,@x)", "X"},
      {"`(a ,@x)", "(LIST* 'A X)"},
      {"`(,@x b)", "(APPEND X '(B))"},
      {"`(,.x ,.y)", "(NCONC X Y)"},
      {"`(a b)", "'(A B)"},
      {"`(a , @x)", "(LIST 'A @X)"},
      {"`#(a ,b)", "(APPLY 'VECTOR (LIST 'A B))"},
  };
  for (const pair &c : cases) EXPECT_EQ(round_trip(c.in), c.out) << c.in;
}

TEST(Printer, ControlVariables) {
  bds_bind(sLApackageA, user_package);
  object foo = string_to_object(str("foo-bar"));
  bds_bind(make_ordinary("*PRINT-CASE*"), make_keyword("DOWNCASE"));
  EXPECT_EQ(printed(foo), "foo-bar");
  bds_unwind1;
  bds_bind(make_ordinary("*PRINT-CASE*"), make_keyword("CAPITALIZE"));
  EXPECT_EQ(printed(foo), "Foo-Bar");
  bds_unwind1;
  object l = string_to_object(str("(1 (2 (3 (4))) 5 6)"));
  // The outer list is level 0 and (2 ...) level 1, so the list starting with 3 is at level 2 and
  // collapses to #. With the length limit of 2 the inner lists stay whole, having no more than two
  // elements.
  bds_bind(make_ordinary("*PRINT-LEVEL*"), make_fixnum(2));
  EXPECT_EQ(printed(l), "(1 (2 #) 5 6)");
  bds_unwind1;
  bds_bind(make_ordinary("*PRINT-LENGTH*"), make_fixnum(2));
  EXPECT_EQ(printed(l), "(1 (2 (3 (4))) ...)");
  bds_unwind1;
  bds_bind(make_ordinary("*PRINT-BASE*"), make_fixnum(16));
  bds_bind(make_ordinary("*PRINT-RADIX*"), Ct);
  EXPECT_EQ(printed(make_fixnum(255)), "#xFF");
  EXPECT_EQ(printed(make_fixnum(-255)), "#x-FF");
  // The magnitude 2^31 does not fit in a signed 32-bit integer, so printing this value cannot
  // simply negate it first.
  EXPECT_EQ(printed(make_fixnum(INT32_MIN)), "#x-80000000");
  bds_unwind1;
  bds_unwind1;
  // In base 10 an integer is marked by a trailing point, while a ratio takes the #10r prefix.
  bds_bind(make_ordinary("*PRINT-RADIX*"), Ct);
  EXPECT_EQ(printed(make_fixnum(12)), "12.");
  EXPECT_EQ(round_trip("1/2"), "#10r1/2");
  bds_unwind1;
  bds_bind(make_ordinary("*PRINT-PRETTY*"), Cnil);
  EXPECT_EQ(round_trip("'x"), "(QUOTE X)");
  bds_unwind1;
  EXPECT_EQ(printed(code_char(0)), "#\\^@");
  EXPECT_EQ(printed(code_char(127)), "#\\Rubout");
  // Codes without a name print as three octal digits: 200 is 3 * 64 + 1 * 8, so 310.
  EXPECT_EQ(printed(code_char(200)), "#\\\\310");
  EXPECT_EQ(printed(str("a\"b"), false), "a\"b");
  lisp_error e;
  static object bad;
  bad = make_keyword("SIDEWAYS");
  EXPECT_TRUE(signals_lisp_error([] {
    bds_bind(make_ordinary("*PRINT-CASE*"), bad);
    // A number has no letters to change in this base, yet the bad value of the case variable is
    // still expected to signal.
    printed(make_fixnum(1000000));
  }, &e));
  EXPECT_STREQ(e.message, "~S is an illegal PRINT-CASE.");
  bds_unwind1;
}

TEST(Printer, PrettyLayout) {
  bds_bind(sLApackageA, user_package);
  // The source is 78 characters on one line, so width 20 forces line breaks.
  object form = string_to_object(str(
      "(defun fact (n) (if (< n 2) 1 (* n (fact (- n 1)) (some-fn n n n) (other n))))"));
  for (int width : {20, 80}) {
    // This is a plain global and not a dynamic binding, so it has to be set back by hand after the
    // loop.
    line_length = width;
    std::string text = printed(form);
    size_t start = 0;
    // Walks the text line by line. The last line has no newline; it is measured up to the end of
    // the text before the loop breaks, so a single-line result is checked as well.
    for (size_t nl = text.find('\n'); ; nl = text.find('\n', start)) {
      size_t end = nl == std::string::npos ? text.size() : nl;
      // The closing parentheses of enclosing groups may run past the width.
      size_t visible = end;
      while (visible > start && text[visible - 1] == ')') visible--;
      EXPECT_LE(visible - start, (size_t)width) << text;
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    // What was printed reads back as the same form.
    object again = string_to_object(make_string_copy(text.data(), (int32_t)text.size()));
    // Comparing the two printed texts at the same width checks structure and layout together.
    EXPECT_EQ(printed(again), text);
  }
  line_length = 72;
  bds_unwind1;
}

}  // namespace

namespace {

// Printing then reading gives the same bits, for random doubles and singles
// of every exponent (infinities and NaNs excepted).
// A cheap pseudo-random sequence: the next state of a 64-bit xorshift.
uint64_t xorshift(uint64_t &state) {
  // Updates the caller's state in place and returns it. The state must not start at 0, since
  // shifts and exclusive ors of 0 stay 0. Fixed seeds make a failing value come up again in the
  // next run.
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

TEST(Printer, FloatsReadBackExactly) {
  uint64_t state = 0x9e3779b97f4a7c15ull;
  object s = make_string_output_stream(64);
  vs_push(s);
  int checked = 0;
  for (int i = 0; i < 1000000; i++) {
    uint64_t bits = xorshift(state);
    // Odd rounds test short floats and even rounds long ones. The bits are copied into the float
    // unchanged, so subnormals and extreme exponents come up as well as everyday values.
    bool single = i & 1;
    object x;
    if (single) {
      uint32_t b = (uint32_t)bits;
      float f;
      memcpy(&f, &b, 4);
      if (!isfinite(f)) continue;
      x = make_shortfloat(f);
    } else {
      double d;
      memcpy(&d, &bits, 8);
      if (!isfinite(d)) continue;
      x = make_longfloat(d);
    }
    vs_push(x);
    // Resets the fill pointer so that one stream serves the whole loop; otherwise the new digits
    // would be appended to the previous number.
    s->sm.sm_object0->st.st_fillp = 0;
    prin1(x, s);
    object back = string_to_object(s->sm.sm_object0);
    // The type must survive as well as the bits: a short float that reads back as a long one fails
    // even if its value is equal.
    bool same = single ? type_of(back) == t_shortfloat && memcmp(&sf(back), &sf(x), 4) == 0
                       : type_of(back) == t_longfloat && memcmp(&lf(back), &lf(x), 8) == 0;
    // A zero is excused from the bitwise match.
    if (!same && !(single ? sf(x) == 0 : lf(x) == 0)) {
      ADD_FAILURE() << lisp_text(s->sm.sm_object0);
      break;
    }
    vs_popp;
    checked++;
  }
  // Guards against a loop that skips nearly everything. About 1 in 256 singles and 1 in 2048
  // doubles are not finite, roughly 2200 of the million.
  EXPECT_GT(checked, 990000);
  vs_popp;
}

// The digits a float prints are the fewest that read back as it: for each
// length in turn, the conversion to that many digits as the C library
// does it, or, when that does not read back, the decimal one unit of its
// last digit away on the other side of the value (2^-24 reads back as
// 5.960464477539063E-8 but not as the nearer ...062E-8).  A short float
// is read by the single-precision conversion.  The families below cross
// the printer's shortcuts: decimal fractions, halves of the last digit,
// carries into a new digit (9.5 to 10), powers of two, mantissas past
// 2^53, subnormals, short floats.
std::string reference_digits(double d, bool single) {
  // Traced for 9.5: one digit gives 1e+01, and 10, 0 and 20 all read back wrong. Two digits give
  // 9.5e+00, so m is 95 and e is 0 - 2 + 1 = -1; 95e-1 reads back, and the result is "95". The
  // sign is dropped here, as printed_digits drops it too.
  double a = fabs(d);
  auto reads_back = [&](const char *t) {
    return single ? (double)strtof(t, nullptr) == a : strtod(t, nullptr) == a;
  };
  // Seventeen significant digits are enough to tell any two doubles apart, so a finite nonzero
  // value is found within the loop.
  for (int n = 1; n <= 17; n++) {
    char t[40];
    snprintf(t, sizeof t, "%.*e", n - 1, a);
    unsigned long long m = 0;
    for (const char *p = t; *p && *p != 'e'; p++)
      if (*p >= '0' && *p <= '9') m = m * 10 + (unsigned long long)(*p - '0');
    // Moves the decimal point behind the last digit, so that the integer m times 10^e is the
    // printed value and its neighbours are simply m - 1 and m + 1.
    int e = atoi(strchr(t, 'e') + 1) - n + 1;
    char c[48];
    for (unsigned long long r : {m, m - 1, m + 1}) {
      snprintf(c, sizeof c, "%llue%d", r, e);
      if (reads_back(c)) {
        std::string s = std::to_string(r);
        while (s.size() > 1 && s.back() == '0') s.pop_back();
        return s;
      }
    }
  }
  return "?";
}

// The significant digits of a printed float, without zeros at either end.
std::string printed_digits(const std::string &text) {
  // Skips the sign, the point and leading zeros and stops at the exponent marker, so 1.0E-4 and
  // 100.0 both become "1". The place of the point is therefore not compared here.
  std::string r;
  for (char c : text) {
    if (c == 'E' || c == 'S' || c == 'F' || c == 'D' || c == 'L') break;
    if (c >= '0' && c <= '9' && !(r.empty() && c == '0')) r += c;
  }
  while (r.size() > 1 && r.back() == '0') r.pop_back();
  return r;
}

TEST(Printer, FloatsPrintTheirShortestDigits) {
  uint64_t state = 0x2545f4914f6cdd1dull;
  object s = make_string_output_stream(64);
  vs_push(s);
  for (int i = 0; i < 60000; i++) {
    uint64_t bits = xorshift(state);
    double d;
    // Each family takes a sixth of the rounds. The powers of two run from 2^-1074, the smallest
    // subnormal, to 2^1023, and half of them are moved to the double just below. The product with
    // a power of ten starts from a 53-bit integer, which a double holds exactly.
    switch (i % 6) {
      case 0: memcpy(&d, &bits, 8); break;
      case 1: d = (double)(bits % 1000000) / (double)(1 + bits % 1000); break;
      case 2: d = ldexp((double)((bits >> 8) % 100000000000ull) + 0.5, (int)(bits % 40) - 20); break;
      case 3: d = ldexp(1.0, (int)(bits % 2098) - 1074); if (bits & 1024) d = nextafter(d, 0.0); break;
      case 4: d = (double)(bits >> 11) * pow(10.0, (double)((int)(bits % 60) - 30)); break;
      default: {
        uint32_t b = (uint32_t)bits;
        float f;
        memcpy(&f, &b, 4);
        d = f;
      }
    }
    // Raw bits can give an infinity, a NaN or zero, and the double below the smallest subnormal is
    // zero. The digit search has no answer for these.
    if (!isfinite(d) || d == 0) continue;
    // Must agree with the default case above, where d holds the exact value of a float, so making
    // a short float from it loses nothing.
    bool single = i % 6 == 5;
    object x = single ? make_shortfloat(d) : make_longfloat(d);
    vs_push(x);
    s->sm.sm_object0->st.st_fillp = 0;
    prin1(x, s);
    std::string text = lisp_text(s->sm.sm_object0);
    vs_popp;
    ASSERT_EQ(printed_digits(text), reference_digits(d, single)) << text << " " << i;
  }
  vs_popp;
}

}  // namespace
