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
