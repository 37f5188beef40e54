// forms.h: kernel tests written as Lisp text: forms read by the system's
// own reader (in *PACKAGE*, USER) and values printed by its own printer
// (PRIN1 with *PRINT-PRETTY* NIL), and the evaluation helpers over them.
#pragma once

#include "support.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace forms {

// The object the text reads as.  Allocates.
object L(const char *text);

// The object as PRIN1 writes it.  Allocates.
std::string P(object x);

// The printed value of a call of a LISP or SYSTEM function.
inline std::string call(const char *fn, std::initializer_list<object> args) { return P(call_lisp(fn, args)); }

// The error f signals, as "NAME: message args..." ("" when none); a
// correctable error is answered with reply when one is given.
template <typename F>
std::string error_of(F f, object reply = OBJNULL) {
  lisp_error e;
  if (!signals_lisp_error(std::move(f), &e, reply)) return "";
  std::string s = std::string(e.name) + ": " + e.message;
  for (int i = 0; i < e.nargs; i++) s += " " + P(e.args[i]);
  return s;
}

// Run f with the native stack limit 200 KB below here, so that deep
// recursion reaches it with small data.
template <typename F>
void with_small_stack(F f) {
  char *saved = cs_limit;
  cs_limit = static_cast<char *>(__builtin_frame_address(0)) - 200000;
  f();
  cs_limit = saved;
}

// The wrong-type error against LIST naming the datum.
inline std::string not_list(const char *datum) {
  return std::string("WRONG-TYPE-ARGUMENT: ~S is not of type ~S. ") + datum + " LIST";
}

}  // namespace forms

namespace forms {

// A bignum of the given sign (1 or -1) and magnitude words, most
// significant first, in the integer kernel's layout.
inline object make_bignum(int sign, std::initializer_list<uint32_t> magnitude) {
  uint32_t n = 2 + (uint32_t)magnitude.size();
  object b = alloc_object(t_bignum);
  b->big.big_self = nullptr;
  b->big.big_length = (int32_t)n;
  vs_push(b);
  uint32_t *w = (uint32_t *)alloc_relblock((int32_t)(n * 4));
  vs_popp;
  w[0] = (1u << 24) | n;
  w[1] = ((uint32_t)(uint8_t)(int8_t)sign << 24) | n;
  uint32_t *q = w + 2;
  for (uint32_t m : magnitude) *q++ = m;
  b->big.big_self = w;
  return b;
}

}  // namespace forms

object read_form(const char *text);
std::string print_form(object x);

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

// USER::RECORD, which appends its argument to USER::*RECORD* and returns it.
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
