// sexp.h: test scaffolding until the reader and printer exist: a small
// s-expression reader and printer, and evaluation helpers for the tests.
//
// Reads symbols (interned in USER, which inherits LISP's; `:x` in KEYWORD,
// `si::x` and `sys::x` in SYSTEM), fixnums, strings, lists, dotted pairs,
// 'x and #'x.  Prints the same kinds, other objects as #<type>.
#pragma once

#include "support.h"

#include <string>

object read_sexp(const char *text);
std::string print_sexp(object x);

// Read one form, evaluate it in an empty environment and print its values
// separated by blanks ("" for no values).
std::string eval_print(const char *text);

// Evaluate the forms of text in order (for definitions) and return the
// printed values of the last.
std::string eval_all(const char *text);

// The error that evaluating text signals (name[0] is 0 when none).
lisp_error eval_error(const char *text);

// The arguments of a caught error, printed: "(arg1 arg2 ...)".
std::string error_args(const lisp_error &e);

// Fixnum arithmetic and a few list functions the tests use, defined only
// where nothing else has defined them yet: + - * < > = <= >= 1+ 1- LIST CONS
// CAR CDR EQ NULL NOT NUMBERP LENGTH, and USER::RECORD, which appends its
// argument to USER::*RECORD* and returns it.
void define_test_fixtures();

// Tables of forms with their printed values or the error the handler
// receives.
struct eval_case {
  const char *form;     // evaluated in order with eval_all
  const char *values;   // the last form's values, printed
};

struct error_case {
  const char *form;
  const char *name;      // the error keyword's name
  const char *message;   // the format string, or null to skip
  const char *args;      // the printed format arguments, or null to skip
};

inline void expect_values(const eval_case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) EXPECT_EQ(eval_all(cases[i].form), cases[i].values) << cases[i].form;
}

inline void expect_errors(const error_case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    lisp_error e = eval_error(cases[i].form);
    EXPECT_STREQ(e.name, cases[i].name) << cases[i].form;
    if (cases[i].message) {
      EXPECT_STREQ(e.message, cases[i].message) << cases[i].form;
    }
    if (cases[i].args) {
      EXPECT_EQ(error_args(e), cases[i].args) << cases[i].form;
    }
  }
}

#define EXPECT_VALUES(table) expect_values(table, sizeof table / sizeof table[0])
#define EXPECT_ERRORS(table) expect_errors(table, sizeof table / sizeof table[0])

// A fresh symbol of USER that is a special form like WHEN and carries WHEN's
// expander, for tests that redefine such a symbol.
object make_dual_form(const char *name);
