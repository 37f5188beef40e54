// lisp_values.h: building Lisp arguments and reading every value of a call,
// for the tests of the character, string and package functions.
#pragma once

#include "support.h"
#include "types/chars.h"

#include <string.h>

#include <vector>

inline object str(const char *s) { return make_simple_string(s); }
inline object kw(const char *s) { return make_keyword(s); }
inline object fx(int32_t i) { return make_fixnum(i); }
inline object chr(int c) { return code_char(c & 0xff); }

// A fresh list of the given objects (kept on the value stack while built).
inline object list_of(std::initializer_list<object> xs) {
  object *base = vs_top;
  for (object x : xs) vs_push(x);
  object l = Cnil;
  for (object *p = vs_top; p > base;) l = make_cons(*--p, l);
  vs_top = base;
  return l;
}

// Every value of a call of the LISP or SYSTEM function of that name.
inline std::vector<object> values_of(const char *name, const std::vector<object> &args) {
  object sym = find_symbol(str(name), system_package);
  object *old = vs_base, *base = vs_top;
  for (object a : args) vs_push(a);
  vs_base = base;
  funcall_vs(sym);
  std::vector<object> r(vs_base, vs_top);
  vs_top = base;
  vs_base = old;
  return r;
}

// The error a call signals; the test fails when it signals none.
inline lisp_error error_of(const char *name, const std::vector<object> &args) {
  lisp_error e;
  bool signalled = signals_lisp_error([&] { values_of(name, args); }, &e);
  EXPECT_TRUE(signalled) << name << " signalled no error";
  return e;
}

// The elements of a proper list.
inline std::vector<object> elements(object list) {
  std::vector<object> r;
  for (; list != Cnil; list = list->c.c_cdr) r.push_back(list->c.c_car);
  return r;
}

inline bool is_text(object x, const char *text) {
  return type_of(x) == t_string && lisp_text(x) == text;
}
