// lisp_values.h: building Lisp arguments and reading every value of a call,
// for the tests of the character, string and package functions.
#pragma once

#include "support.h"
#include "types/chars.h"

#include <stdlib.h>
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

// The arguments of a call by name, and of a table of cases.  A plain array
// rather than a std::vector: the collector scans the C stack, where such
// tables live, but not the free store, and these are often the only
// references to the fresh objects they hold.
struct lisp_args {
  static constexpr int32_t max = 12;
  object a[max];
  int32_t n;
  lisp_args(std::initializer_list<object> xs) : a{}, n(0) {
    for (object x : xs) push(x);
  }
  lisp_args(const std::vector<object> &xs) : a{}, n(0) {
    for (object x : xs) push(x);
  }
  void push(object x) {
    if (n == max) abort();
    a[n++] = x;
  }
  const object *begin() const { return a; }
  const object *end() const { return a + n; }
};

// Every value of a call of the LISP or SYSTEM function of that name.  The
// arguments go on the value stack before the name is made.
inline std::vector<object> values_of(const char *name, const lisp_args &args) {
  object *old = vs_base, *base = vs_top;
  for (object a : args) vs_push(a);
  object sym = find_symbol(str(name), system_package);
  vs_base = base;
  funcall(sym);
  std::vector<object> r(vs_base, vs_top);
  vs_top = base;
  vs_base = old;
  return r;
}

// The error a call signals; the test fails when it signals none.
inline lisp_error error_of(const char *name, const lisp_args &args) {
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
