// FORMAT: every directive, its parameters and modifiers, and the error reports.
#include "aggregates_support.h"
#include "interp/eval.h"
#include "io/format.h"
#include "io/io.h"

#include <string.h>

#include <vector>

namespace {

// Read one form from text with the Lisp reader and evaluate it.
object ev(const char *text) {
  // Each new object is pushed before the next call that allocates, so a collection in between
  // still finds it. Resetting the top drops all three at once, which leaves the returned value
  // unprotected: a caller that allocates before it is done with the value must push it first.
  object *top = vs_top;
  object s = make_simple_string(text);
  vs_push(s);
  object in = make_string_input_stream(s, 0, s->st.st_fillp);
  vs_push(in);
  // One READ takes one form, so anything after the first form of the text is ignored; tests that
  // need several steps wrap them in a LET.
  object form = call_lisp("READ", {in});
  vs_push(form);
  object v = ieval(form);
  vs_top = top;
  return v;
}

// Declared ahead because ev_text falls back on it when a form signals.
std::string error_text(const char *text);

// The string a form returns, or its error's text.
std::string ev_text(const char *text) {
  lisp_error err;
  object v = Cnil;
  // A form that signals is evaluated a second time by error_text, which supplies the message, so
  // its side effects happen twice.
  if (signals_lisp_error([&] { v = ev(text); }, &err)) return "error: " + error_text(text);
  EXPECT_EQ(type_of(v), t_string) << text;
  // A value of another type is recorded as a failure and answered with an empty string, so
  // lisp_text is not applied to it and the rest of the table still runs.
  return type_of(v) == t_string ? lisp_text(v) : std::string();
}

// The full text of the error a form signals, formatted as the error handler
// would: its message with its arguments.
std::string error_text(const char *text) {
  lisp_error err;
  if (!signals_lisp_error([&] { ev(text); }, &err)) return "<no error>";
  object *top = vs_top;
  object msg = make_simple_string(err.message);
  vs_push(msg);
  // Marks where the arguments lie on the value stack, so that the call frame built above them can
  // copy them from there.
  object *base = vs_top;
  for (int i = 0; i < err.nargs; i++) vs_push(err.args[i]);
  object *old = vs_base;
  // FORMAT's frame starts here: NIL as destination, which asks for a string, then the message as
  // control string, then the arguments. An error with two arguments gives a frame of four objects.
  vs_base = vs_top;
  vs_push(Cnil);
  vs_push(msg);
  for (int i = 0; i < err.nargs; i++) vs_push(base[i]);
  funcall(symbol_function(make_ordinary("FORMAT")));
  // The call leaves its first value at its own vs_base, so the value has to be fetched before the
  // old base is put back.
  object r = vs_base[0];
  vs_base = old;
  vs_top = top;
  return lisp_text(r);
}

// One row: a form and the text ev_text must give for it. A form that signals yields "error: " and
// the message, which then shows up in the mismatch.
struct text_case {
  const char *form;
  const char *expected;
};

void check_table(const std::vector<text_case> &cases) {
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the form is
  // printed to identify the row.
  for (const auto &c : cases) EXPECT_EQ(ev_text(c.form), c.expected) << c.form;
}

// The report of a control-string error: the message, a V under the
// failing position, the control string.
std::string report(const char *msg, int position, const char *control) {
  // The position counts the control characters read so far. The quote shifts the control string
  // right by one column, so the V stands over the last character read: for "~'*D" and position 4
  // it stands over the D.
  return std::string("Format error: ") + msg + ".\n" + std::string(position, ' ') + "V\n\"" +
         control + "\"\n";
}

// In ~6,3A padding is added three columns at a time until the width is at least 6: AB goes from 2
// to 5 to 8 columns. ~P reads its own argument, so 1, 0 and 3 give nothing, "s" and "ies", while
// ~:P looks again at the argument just printed. ~& writes a newline only when not at the start of
// a line, and ~2& adds one more. After ~ and a newline the indentation is dropped; with a colon it
// is kept, with an at sign the newline is kept.
TEST(Format, PrintingDirectives) {
  check_table({
      {"(format nil \"~A ~S\" \"ab\" \"ab\")", "ab \"ab\""},
      {"(format nil \"~5A|\" 'ab)", "AB   |"},
      {"(format nil \"~5@A|\" 'ab)", "   AB|"},
      {"(format nil \"~6,3A|\" 'ab)", "AB      |"},
      {"(format nil \"~,,2,'*A|\" 'ab)", "AB**|"},
      {"(format nil \"~5,0A|\" 'ab)", "AB   |"},  // colinc 0 ends at mincol
      {"(format nil \"~:A ~A ~:S\" nil nil nil)", "() NIL ()"},
      {"(format nil \"~D item~:P, ~D pon~:@P\" 2 1)", "2 items, 1 pony"},
      {"(format nil \"~P~P~@P\" 1 0 3)", "sies"},
      {"(format nil \"~C|~@C|~:C\" #\\Space #\\a #\\a)", "Space|#\\a|a"},
      {"(format nil \"a~%b~2%c~|~~~3~\")", "a\nb\n\nc\f~~~~"},
      {"(format nil \"~&x~&~&y\")", "x\ny"},
      {"(format nil \"~0&x~2&y\")", "x\n\ny"},
      {"(format nil \"a~\n    b~:\n  c~@\n  d\")", "ab  c\nd"},
  });
}

// Past the target column, ~5,4T goes on to the next column of the form 5+4k: from 7 to 9, two
// blanks; with an increment of 0 it adds nothing. ~1,4@T moves one column, from 2 to 3, and then
// up to a multiple of 4. A # stands for the number of arguments left, here 2, which picks the
// third clause. V takes its parameter from the arguments, and a NIL there counts as an omitted
// parameter.
TEST(Format, TabulationAndArgumentMotion) {
  check_table({
      {"(format nil \"ab~5Tc\")", "ab   c"},
      {"(format nil \"abcdefg~5,4Tc\")", "abcdefg  c"},
      {"(format nil \"abcdefg~5,0Tc\")", "abcdefgc"},
      {"(format nil \"ab~3@Tc\")", "ab   c"},
      {"(format nil \"ab~1,4@Tc\")", "ab  c"},
      {"(format nil \"~D ~:*~D\" 7)", "7 7"},
      {"(format nil \"~D ~*~D\" 1 2 3)", "1 3"},
      {"(format nil \"~D ~D ~0@*~D\" 1 2)", "1 2 1"},
      {"(format nil \"~#[none~;one~;two~]\" 1 2)", "two"},
      {"(format nil \"~V,,,VA|\" 4 #\\- 'x)", "X---|"},
      {"(format nil \"~VA|\" nil 'x)", "X|"},
  });
  // A tab leaves the column at 8, so ~10T adds two spaces.
  EXPECT_EQ(ev_text("(let ((s (make-string-output-stream))) (write-string \"abcde\" s) "
                    "(write-char (code-char 9) s) (format s \"~10Tx\") (get-output-stream-string s))"),
            "abcde\t  x");
}

// ~@? draws on the outer arguments, so the ~D after it prints 2, whereas ~? takes a list of its
// own. An index outside the clauses, 5 or -1, selects the ~:; clause, or nothing when there is
// none. A parameter as in ~1[ selects the clause without using an argument. ~@[ leaves a true
// argument for the clause to print but consumes a NIL, so the following ~A prints 6 in both rows.
// In ~:( a digit continues a word and a hyphen ends it.
TEST(Format, IndirectionCaseAndConditionals) {
  check_table({
      {"(format nil \"~? ~D\" \"<~A>\" '(1) 2)", "<1> 2"},
      {"(format nil \"~@? ~D\" \"<~A>\" 1 2)", "<1> 2"},
      {"(format nil \"~:(hello wORLD~)\")", "Hello World"},
      {"(format nil \"~@(hello wORLD~)\")", "Hello world"},
      {"(format nil \"~(HeLLo~)\")", "hello"},
      {"(format nil \"~:@(hello 2you~)\")", "HELLO 2YOU"},
      {"(format nil \"~:(x1y z-w~)\")", "X1y Z-W"},
      {"(format nil \"~{~(~A~^ ~)~}\" '(AB CD))", "ab cd"},
      {"(format nil \"~[a~;b~:;c~]\" 1)", "b"},
      {"(format nil \"~[a~;b~:;c~]\" 5)", "c"},
      {"(format nil \"~[a~;b~:;c~]\" -1)", "c"},
      {"(format nil \"~[a~;b~]\" 5)", ""},
      {"(format nil \"~1[a~;b~]\")", "b"},
      {"(format nil \"~:[no~;yes~] ~:[no~;yes~]\" nil 3)", "no yes"},
      {"(format nil \"~@[<~A>~]~A\" 5 6)", "<5>6"},
      {"(format nil \"~@[<~A>~]~A\" nil 6)", "6"},
  });
}

// ~:} forces one pass even over an empty list. ~^ tests the arguments of the construct it runs in:
// with ~:{ that is the current sublist, so (1) stops before its semicolon and (2 3) writes one,
// giving "12;". With ~@? the arguments are the outer ones, so a 2 still waiting lets the b
// through. Two parameters stop when equal, three when they are in ascending order: 1,2,3 stops and
// 3,2,1 does not.
TEST(Format, Iteration) {
  check_table({
      {"(format nil \"~{~A~^, ~}\" '(1 2 3))", "1, 2, 3"},
      {"(format nil \"~:{~A~:^-~}\" '((1) (2)))", "1"},
      {"(format nil \"~:{<~A ~A>~}\" '((1 2) (3 4)))", "<1 2><3 4>"},
      {"(format nil \"~@{~A~^,~}|\" 1 2 3)", "1,2,3|"},
      {"(format nil \"~:@{[~A~^ ~A]~}\" '(1 2) '(3))", "[1 2][3"},
      {"(format nil \"~2{~A~}\" '(1 2 3))", "12"},
      {"(format nil \"~{x~:}\" nil)", "x"},
      {"(format nil \"~{x~}\" nil)", ""},
      {"(format nil \"~:{x~:}\" nil)", "x"},
      {"(format nil \" struct cons ~{STcons~a ~^,~};\" '(1 2))", " struct cons STcons1 ,STcons2 ;"},
      {"(format nil \"~1@{~A~}~A\" 1 2)", "12"},
      {"(format nil \"a~^b\")", "a"},
      // ~^ in each construct: value 1 ends the run, value 2 the iteration.
      {"(format nil \"~:@{~A~:^;~}\" '(1) '(2))", "1"},
      {"(format nil \"~:@{~A~^;~}\" '(1) '(2))", "12"},
      {"(format nil \"~:{~A~^;~}\" '((1) (2 3)))", "12;"},
      {"(format nil \"~{~[~A~^x~]~}|\" '(0 5))", "5|"},
      {"(format nil \"~?|\" \"a~^b\" nil)", "a|"},
      {"(format nil \"~@?|\" \"~A~^b\" 1)", "1|"},
      {"(format nil \"~@?|~A\" \"~A~^b\" 1 2)", "1b|2"},
      {"(format nil \"~A~1,1^b\" 1)", "1"},
      {"(format nil \"~A~1,2,3^b\" 1)", "1"},
      {"(format nil \"~A~3,2,1^b\" 1)", "1b"},
  });
}

// Padding is shared among the gaps, with the extra column going to a later one: width 11 with six
// letters leaves 5 for two gaps, split 2 and 3. When the text exceeds the minimum the width grows
// by the increment, so ~3,4< with four letters becomes 7 wide. A ~^ discards the segment it occurs
// in and those after it; if that is the first segment nothing is left and no padding is written
// either.
TEST(Format, Justification) {
  check_table({
      {"(format nil \"~10<abc~>\")", "       abc"},
      {"(format nil \"~10:@<abc~>\")", "   abc    "},
      {"(format nil \"~10@<abc~>\")", "abc       "},
      {"(format nil \"~11<ab~;cd~;ef~>\")", "ab  cd   ef"},
      {"(format nil \"~9,,,'*<a~;b~>\")", "a*******b"},
      {"(format nil \"~3,4<ab~;cd~>\")", "ab   cd"},
      {"(format nil \"~5,0<abcdef~>\")", "abcdef"},
      {"(format nil \"~{~8<~A~;~A~>~}\" '(1 2))", "1      2"},
      {"(format nil \"~8<~A~;~^~A~>|\" 1)", "       1|"},
      {"(format nil \"~8<~A~^~A~>|\" 1)", "|"},
  });
  // The overflow text comes first when the line would be too long; ~:; at
  // the top level only records its parameters.
  EXPECT_EQ(ev_text("(format nil \"~10<~%;; ~,10:;abc~;def~>\")"), "\n;; abc    def");
  // With a line width of 30 the ten columns fit, so the overflow text is left out.
  EXPECT_EQ(ev_text("(format nil \"~10<~%;; ~,30:;abc~;def~>\")"), "abc    def");
  // The x puts the text at column 1; adding its 10 columns and the 5 spare ones makes 16. Reaching
  // the line width of 16 already counts as too long, so the overflow text is written.
  EXPECT_EQ(ev_text("(format nil \"x~10<~%;; ~5,16:;abc~;def~>\")"), "x\n;; abc    def");
  // One column more of line width, 17 against the same 16, and the text stays on the line. These
  // two rows pin the exact limit.
  EXPECT_EQ(ev_text("(format nil \"x~10<~%;; ~5,17:;abc~;def~>\")"), "xabc    def");
  EXPECT_EQ(ev_text("(format nil \"a~,10:;b\")"), "ab");
}

// Number directives.
TEST(Format, IntegerDirectives) {
  // Padding goes before the sign, so -42 in five columns padded with zeros is 00-42. Signs and
  // separators count towards the width: +1.234.567 takes 10 of 11 columns, leaving one star. An
  // argument that is not an integer is printed in the same field as by ~A. ~@R has numerals for
  // 1999 but prints 0 and 4000 in decimal; ~:@R repeats letters instead of subtracting and is
  // tested up to 4999. The products reach past machine integers, up to one thousand nonillion.
  check_table({
      {"(format nil \"~5,'0D\" -42)", "00-42"},
      {"(format nil \"~5D|~@D|~@D\" 42 5 -5)", "   42|+5|-5"},
      {"(format nil \"~:D ~:D ~:D\" 1234567 123 -1234)", "1,234,567 123 -1,234"},
      {"(format nil \"~11,'*,'.:@D\" 1234567)", "*+1.234.567"},
      {"(format nil \"~X ~O ~B\" 255 8 5)", "FF 10 101"},
      {"(format nil \"~5,'*D\" 12)", "***12"},
      {"(format nil \"~5D|\" 'ab)", "   AB|"},
      {"(format nil \"~:D\" (* 123456789 1000000000 1000000000))", "123,456,789,000,000,000,000,000,000"},
      {"(format nil \"~3R|~3,4R|~16,4,'0R\" 8 8 255)", "22|  22|00FF"},
      {"(format nil \"~R\" 1234)", "one thousand two hundred thirty-four"},
      {"(format nil \"~R ~:R\" 0 0)", "zero zeroth"},
      {"(format nil \"~R\" -7)", "minus seven"},
      {"(format nil \"~R ~R ~R ~R\" 15 21 100 101)", "fifteen twenty-one one hundred one hundred one"},
      {"(format nil \"~R\" 1000000001)", "one billion one"},
      {"(format nil \"~:R ~:R ~:R ~:R\" 1 12 20 21)", "first twelfth twentieth twenty-first"},
      {"(format nil \"~:R ~:R ~:R\" 100 1000 2000000)", "one hundredth one thousandth two millionth"},
      {"(format nil \"~:R\" (* 1000000 1000000 1000000 1000000 1000000))", "one nonillionth"},
      {"(format nil \"~:R\" (* 1000 1000000 1000000 1000000 1000000 1000000))", "one thousand nonillionth"},
      {"(format nil \"~R\" (+ 3 (* 2 1000000 1000000 1000000 1000000 1000000)))", "two nonillion three"},
      {"(format nil \"~:R\" (+ 3 (* 2 1000000 1000000 1000000 1000000 1000000)))", "two nonillion third"},
      {"(format nil \"~@R ~@R ~@R\" 4 1999 4000)", "IV MCMXCIX 4000"},
      {"(format nil \"~:@R ~:@R ~:@R\" 4 4999 4000)", "IIII MMMMDCCCCLXXXXVIIII MMMM"},
      {"(format nil \"~@R\" 0)", "0"},
  });
}

// A scale factor of 1 in ~F multiplies by ten, so 3.14159 prints as 31.42. A number too wide for
// its field fills it with the overflow character when one is given. In ~E a scale of 0 puts all
// digits after the point, .12E+4. ~G writes four blanks where an exponent would stand. For ~$ the
// second parameter is the least number of digits before the point, and a colon moves the sign
// ahead of the padding. Very large values switch to exponent form, and ratios and integers are
// accepted as floats.
TEST(Format, FloatDirectives) {
  check_table({
      {"(format nil \"~,2F\" 3.14159)", "3.14"},
      {"(format nil \"~4,1F\" -0.5)", "-0.5"},
      {"(format nil \"~F\" 1/2)", "0.5"},
      {"(format nil \"~F\" 2)", "2.0"},
      {"(format nil \"~6,2F|\" 3.14159)", "  3.14|"},
      {"(format nil \"~6,2@F|\" 3.14159)", " +3.14|"},
      {"(format nil \"~,0F\" 0.5)", "1."},
      {"(format nil \"~,1F\" 0.001)", "0.0"},
      {"(format nil \"~3,2,,'*F\" 123.456)", "***"},
      {"(format nil \"~,2,1F\" 3.14159)", "31.42"},
      {"(format nil \"~E\" 1234.5d0)", "1.2345E+3"},
      {"(format nil \"~,,2E\" 1.0d0)", "1.0E+00"},
      {"(format nil \"~,2E\" 1234.5d0)", "1.23E+3"},
      {"(format nil \"~10,2E|\" 1234.5d0)", "   1.23E+3|"},
      {"(format nil \"~,2,,0E\" 1234.5d0)", ".12E+4"},
      {"(format nil \"~,,,,,,'dE\" 1.5d0)", "1.5d+0"},
      {"(format nil \"~G|~8G|\" 1.5d0 1.5d0)", "1.5    | 1.5    |"},
      {"(format nil \"~G\" 1.0d20)", "1.0000000E+20"},
      {"(format nil \"~$\" 3.14159)", "3.14"},
      {"(format nil \"~$\" 0.05)", "0.05"},
      {"(format nil \"~$\" 0.5)", "0.50"},
      {"(format nil \"~$\" 12345.678d0)", "12345.68"},
      {"(format nil \"~2,3$\" -2.5)", "-002.50"},
      {"(format nil \"~,,8$|~,,8:$|\" -2.5 -2.5)", "   -2.50|-   2.50|"},
      {"(format nil \"~@$\" 1)", "+1.00"},
      {"(format nil \"~$\" 1d50)", "100000000000000000000000000000000000000000000000000.00"},
      {"(format nil \"~$\" 1d120)", "1.00E+120"},
      {"(format nil \"~F|~,2F|~8,2,,,'*F\" 1d200 1d-5 -3.5)", "1.0E200|0.00|***-3.50"},
      {"(format nil \"~8,2E|~3,1,,,'xE|~,2,2,0E\" -1234.5d0 1234.5d0 5d0)", "-1.23E+3|xxx|.50E+01"},
      {"(format nil \"~E|~F\" 0d0 0d0)", "0.0E+0|0.0"},
      {"(format nil \"~5D|~F\" #c(1 2) #c(1 2))", "#C(1 2)|#C(1 2)"},
  });
}

// ~$ wider than 100 columns goes to ~E with that width.
TEST(Format, WideDollarsAsExponential) {
  // "1.50E+0" takes 7 columns, so 94 blanks fill the 101.
  EXPECT_EQ(ev_text("(format nil \"~,,101$\" 1.5)"), std::string(94, ' ') + "1.50E+0");
}

TEST(Format, Destinations) {
  // Destination T writes to standard output and returns NIL; the empty control string keeps the
  // test's own output unchanged.
  EXPECT_EQ(ev("(format t \"\")"), Cnil);
  EXPECT_EQ(ev_text("(let ((s (make-string-output-stream))) (format s \"a~Db\" 1) "
                    "(get-output-stream-string s))"),
            "a1b");
  // A string with a fill pointer receives the output and is returned.
  object s = make_string_output_stream(4)->sm.sm_object0;
  vs_push(s);
  // One character is already in the buffer, so the output has to be appended after the fill
  // pointer: x followed by 42. The three characters stay within the initial size of 4.
  s->st.st_self[0] = 'x';
  s->st.st_fillp = 1;
  object ctl = make_simple_string("~D");
  vs_push(ctl);
  EXPECT_EQ(call_lisp("FORMAT", {s, ctl, make_fixnum(42)}), s);
  EXPECT_EQ(lisp_text(s), "x42");
  vs_top -= 2;
  // A literal string has no fill pointer to append at, and the call must refuse it.
  EXPECT_EQ(error_text("(format \"abc\" \"x\")"), "The string \"abc\" doesn't have a fill-pointer.");
}

TEST(Format, UserDirectives) {
  // The property is filed under the directive's character code, 33 for the exclamation mark. The
  // function receives the argument, the stream and the two modifier flags, which arrive as 0 or 1.
  ev("(setf (get 'system::*indent-formatted-output* 33) "
     "#'(lambda (x s c a) (format s \"<~A ~D ~D>\" x c a)))");
  EXPECT_EQ(ev_text("(format nil \"~!|~:@!|~A\" 1 2 3)"), "<1 0 0>|<2 1 1>|3");
  // The handler is global state. Removing it keeps it from later tests, and the next line relies
  // on the directive being illegal again.
  ev("(remprop 'system::*indent-formatted-output* 33)");
  EXPECT_EQ(error_text("(format nil \"~!\" 1)"), report("illegal directive", 2, "~!"));
}

// Every error of the interpreter, with the position it points at.
TEST(Format, ErrorReports) {
  struct error_case {
    // msg is the text without the "Format error: " prefix and the final period, which report adds
    // together with the V line for position.
    const char *form, *msg, *control;
    int position;
  };
  // The position shows when a mistake is noticed. A wrong V argument is caught at the V itself,
  // position 2 in ~VD, whereas surplus or wrongly typed parameters are noticed only once the
  // directive's letter has been read, so ~1,2,3,4D reports 9, its full length.
  const std::vector<error_case> cases = {
      {"(format nil \"~'*D\" 5)", "illegal parameter type", "~'*D", 4},
      {"(format nil \"~@:R\" 5)", "illegal directive", "~@:R", 3},
      {"(format nil \"~2@*\" 1 2)", "can't goto", "~2@*", 4},
      {"(format nil \"~3@*\" 1 2)", "can't goto", "~3@*", 4},
      {"(format nil \"~A\")", "arguments exhausted", "~A", 2},
      {"(format nil \"~{~A\" nil)", "unexpected end of control string", "~{~A", 4},
      {"(format nil \"~5\")", "unexpected end of control string", "~5", 2},
      {"(format nil \"~-D\" 1)", "digit expected", "~-D", 3},
      {"(format nil \"~VD\" 'x 1)", "illegal V parameter", "~VD", 2},
      {"(format nil \"~1,2,3,4D\" 1)", "too many parameters", "~1,2,3,4D", 9},
      {"(format nil \"~:T\")", "illegal :", "~:T", 3},
      {"(format nil \"~@^\")", "illegal @", "~@^", 3},
      {"(format nil \"~:@*\")", "illegal :@", "~:@*", 4},
      {"(format nil \"~:%\")", "illegal :", "~:%", 3},
      {"(format nil \"~:P\" 1)", "can't back up", "~:P", 3},
      {"(format nil \"~:*\")", "can't back up", "~:*", 3},
      {"(format nil \"~?\" 5)", "control string expected", "~?", 2},
      {"(format nil \"~{~A~:^~}\" '(1))", "illegal ~:^", "~{~A~:^~}", 7},
      {"(format nil \"~:^\")", "illegal ~:^", "~:^", 3},
      {"(format nil \"~(a~]\")", "~) expected", "~(a~]", 5},
      {"(format nil \"~:[a~]\" 1)", "~; expected", "~:[a~]", 6},
      {"(format nil \"~:[a~;b~;\" 1)", "~] expected", "~:[a~;b~;", 9},
      {"(format nil \"~@[a~;\" 1)", "~] expected", "~@[a~;", 6},
      {"(format nil \"~[a~)\" 0)", "~; or ~] expected", "~[a~)", 5},
      {"(format nil \"~[a~1]\" 0)", "~] expected", "~[a~1]", 6},
      {"(format nil \"~[a~1:;b~]\" 0)", "~:; expected", "~[a~1:;b~]", 7},
      {"(format nil \"~[a~:;b~;\" 0)", "~] expected", "~[a~:;b~;", 9},
      {"(format nil \"~[~]\" 'x)", "illegal argument for conditional", "~[~]", 2},
      {"(format nil \"~'a[a~]\")", "illegal parameter type", "~'a[a~]", 4},
      {"(format nil \"~{a~)\" nil)", "~} expected", "~{a~)", 5},
      {"(format nil \"~{a~1}\" nil)", "syntax error", "~{a~1}", 6},
      {"(format nil \"~<a~1;b~>\")", "~; expected", "~<a~1;b~>", 6},
      {"(format nil \"~<a~;b~:;c~>\")", "illegal ~:;", "~<a~;b~:;c~>", 9},
      {"(format nil \"~<a~1>\")", "~> expected", "~<a~1>", 6},
      {"(format nil \"~<~:^~>\")", "illegal ~:^", "~<~:^~>", 7},
      {"(format nil \"~;\")", "~:; expected", "~;", 2},
      {"(format nil \"~@:;\")", "illegal directive", "~@:;", 3},
      {"(format nil \"~-1F\" 1.0)", "illegal width", "~-1F", 4},
      {"(format nil \"~,-1F\" 1.0)", "illegal number of digits", "~,-1F", 5},
      {"(format nil \"~,,-1E\" 1.0)", "illegal number of digits in exponent", "~,,-1E", 6},
      {"(format nil \"~,2,,5E\" 1.0)", "illegal scale factor", "~,2,,5E", 7},
      {"(format nil \"~,2,,-2E\" 1.0)", "illegal scale factor", "~,2,,-2E", 8},
      {"(format nil \"~:F\" 1.0)", "illegal :", "~:F", 3},
      {"(format nil \"~-1$\" 1.0)", "illegal number of digits", "~-1$", 4},
      {"(format nil \"~,,-1$\" 1.0)", "illegal width", "~,,-1$", 6},
      {"(format nil \"~'xD\" 1)", "illegal parameter type", "~'xD", 4},
      {"(format nil \"~1,2,3,4,5A\" 1)", "too many parameters", "~1,2,3,4,5A", 11},
      {"(format nil \"~1,2P\" 1)", "too many parameters", "~1,2P", 5},
  };
  for (const auto &c : cases) EXPECT_EQ(error_text(c.form), report(c.msg, c.position, c.control)) << c.form;

  // A 101st parameter is refused rather than stored past the table.
  std::string many = "(format nil \"~";
  for (int i = 0; i < 101; i++) many += "1,";
  many += "D\" 1)";
  std::string got = error_text(many.c_str());
  // Finding the prefix at offset 0 is a starts-with test; the V line and the long control string
  // that follow are left out of the comparison.
  EXPECT_EQ(got.rfind("Format error: too many parameters.\n", 0), 0u) << got;

  // Errors about the radix and about the number of arguments come without the V report, so the
  // plain message is compared.
  EXPECT_EQ(error_text("(format nil \"~40R\" 1)"), "40 is illegal as a radix.");
  std::string sixty_five = "(format nil \"\"";
  for (int i = 0; i < 65; i++) sixty_five += " 1";
  sixty_five += ")";
  // The call has 65 arguments after an empty control string, so the refusal depends on their
  // number and not on what the directives use. The message must match letter for letter.
  EXPECT_EQ(error_text(sixty_five.c_str()), "Too plong vl");
}

// After an error the interpreter state and the signal level are those of
// before the call, so an enclosing FORMAT goes on undisturbed.
TEST(Format, ErrorsRestoreTheState) {
  int level = signals_allowed;
  lisp_error err;
  // The list holds one element: ~A prints it and ~D then fails inside the iteration, so the error
  // leaves FORMAT from a nested level.
  EXPECT_TRUE(signals_lisp_error([&] { ev("(format nil \"~{~A~D~}\" '(1))"); }, &err));
  EXPECT_EQ(signals_allowed, level);
  // The THROW hands x to the CATCH, whose value PRINC writes to the outer stream. The outer
  // iteration must then still find its separator, its second element and the 7 after the list.
  ev("(setf (get 'system::*indent-formatted-output* 33) "
     "#'(lambda (x s c a) (princ (catch 'oops (format nil \"~A~'*D\" (throw 'oops x))) s)))");
  EXPECT_EQ(ev_text("(format nil \"~{<~!>~^ ~}~5D\" '(a b) 7)"), "<A> <B>    7");
  ev("(remprop 'system::*indent-formatted-output* 33)");
  EXPECT_EQ(signals_allowed, level);
}

// A structure type of one slot whose print function is pf, as the library
// defines one: a definition of S-DATA (which describes itself) on the name.
object define_printed_structure(const char *name, object pf) {
  enum { S_DATA_LENGTH = 18 };
  // The description of S-DATA is stored as the S-DATA property of that same symbol, so it is built
  // on the first call and found there by later ones.
  object sdata = get(ssym("S-DATA"), ssym("S-DATA"), Cnil);
  if (sdata == Cnil) {
    object raw = make_vec(S_DATA_LENGTH, aet_uchar);
    // Slots 1 and 9 hold machine integers and not objects. They are the slot count and the byte
    // size in the MAKE-STRUCTURE call below, counted from 0 after the type name.
    fSaset1(raw, 1, make_fixnum(aet_fix));
    fSaset1(raw, 9, make_fixnum(aet_fix));
    object pos = make_vec(S_DATA_LENGTH, aet_ushort);
    // Eight bytes a slot: slot 17 starts at byte 136 and the whole block takes 144, the size of
    // the body allocated below.
    for (int i = 0; i < S_DATA_LENGTH; i++) fSaset1(pos, i, make_fixnum(8 * i));
    object descs = Cnil;
    for (int i = 0; i < S_DATA_LENGTH; i++) descs = make_cons(make_cons(lsym("SLOT"), Cnil), descs);
    // The slot block, with raw slots, is the body of a static byte vector.
    object body = make_vector1(8 * S_DATA_LENGTH, aet_uchar, Ct, Cnil, Cnil, Cnil, Cnil);
    sdata = call_lisp("MAKE-S-DATA-STRUCTURE", {body, raw, pos, descs, Cnil});
    putprop(ssym("S-DATA"), sdata, ssym("S-DATA"));
  }
  // The new type needs the same tables for its single slot: an ordinary object at byte 0, in a
  // block of 8 bytes.
  object raw = make_vec(1, aet_uchar);
  fSaset1(raw, 0, make_fixnum(aet_object));
  object pos = make_vec(1, aet_ushort);
  fSaset1(pos, 0, make_fixnum(0));
  object descs = make_cons(make_cons(lsym("SLOT"), Cnil), Cnil);
  // The 18 values after S-DATA fill its slots in order, so they must agree with S_DATA_LENGTH and
  // with the raw slots marked above.
  object def = call_lisp("MAKE-STRUCTURE", {ssym("S-DATA"), lsym(name), make_fixnum(1), raw, Cnil, Cnil, Cnil, pf,
                                            descs, pos, make_fixnum(8), Ct, Cnil, Cnil, Cnil, Cnil, Cnil,
                                            Cnil, Cnil});
  putprop(lsym(name), def, ssym("S-DATA"));
  return def;
}

// A directive measuring its output while the object being printed calls
// FORMAT with a measuring directive of its own: each depth has its own
// temporary stream, so the outer text survives.
TEST(Format, NestedMeasuringKeepsTheOuterText) {
  // Writes "<   Z>", six columns, by means of a padded directive of its own.
  object pf = ev("#'(lambda (x s d) (format s \"<~4@A>\" 'z))");
  vs_push(pf);
  define_printed_structure("FMT-NESTED", pf);
  object x = call_lisp("MAKE-STRUCTURE", {lsym("FMT-NESTED"), Cnil});
  vs_push(x);
  // Sets the symbol's value directly, so that the form below can name the structure within its
  // text.
  make_ordinary("*FMT-NESTED*")->s.s_dbind = call_lisp("LIST", {make_fixnum(1), x});
  // The list prints as "(1 <   Z>)", ten columns, so each field of 12 adds two blanks, after the
  // text for ~12A and before it for ~12@S.
  EXPECT_EQ(ev_text("(let ((*print-pretty* nil)) (format nil \"~12A|~12@S|\" *fmt-nested* *fmt-nested*))"),
            "(1 <   Z>)  |  (1 <   Z>)|");
  vs_top -= 2;

  // Here the nesting comes from a user directive: the inner call gives "   C", which ~6A widens to
  // six columns. The ~5A fields on both sides check that the outer text is intact before and
  // after.
  ev("(setf (get 'system::*indent-formatted-output* 33) "
     "#'(lambda (x s c a) (format s \"[~6A]\" (format nil \"~4@A\" x))))");
  EXPECT_EQ(ev_text("(format nil \"~5A|~!|~5A\" 'ab 'c 'de)"), "AB   |[   C  ]|DE   ");
  ev("(remprop 'system::*indent-formatted-output* 33)");
}

}  // namespace
