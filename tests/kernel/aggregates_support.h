// aggregates_support.h: small helpers shared by the array, sequence, hash,
// structure and regular-expression tests.
#pragma once

#include "support.h"
#include "types/aggregates.h"

#include <string>
#include <vector>

inline object fx(int32_t i) { return make_fixnum(i); }
inline object kw(const char *name) { return make_keyword(name); }
inline object lsym(const char *name) { return make_ordinary(name); }
inline object ssym(const char *name) { return make_si_ordinary(name); }
inline object str(const char *s) { return make_simple_string(s); }
inline object chr(int code) { return code_char(code); }

inline object list_of(std::initializer_list<object> xs) {
  std::vector<object> v(xs);
  object r = Cnil;
  for (auto it = v.rbegin(); it != v.rend(); ++it) r = make_cons(*it, r);
  return r;
}

// The message and arguments of the error the call signals; "" when none.
template <typename F>
std::string error_message(F &&f, lisp_error *e = nullptr) {
  lisp_error local;
  lisp_error *out = e ? e : &local;
  auto g = f;   // by value: the catcher takes a callable it can point at
  if (!signals_lisp_error(std::move(g), out)) return "";
  return out->message;
}

// Call a LISP or SYSTEM function by name; all its values.  Nothing with a
// destructor is live while the function runs, so an error may jump out.
inline std::vector<object> call_values(const char *name, const std::vector<object> &args) {
  object fn = find_symbol(make_simple_string(name), system_package);
  object *base = vs_top, *old = vs_base;
  for (object a : args) vs_push(a);
  vs_base = base;
  funcall_vs(fn);
  std::vector<object> values(vs_base, vs_top);
  vs_top = base;
  vs_base = old;
  return values;
}

// A call by name that is expected to signal; gives the message.
inline std::string call_error(const char *name, const std::vector<object> &args, lisp_error *e = nullptr) {
  return error_message([&] { call_values(name, args); }, e);
}

// (SYSTEM::MAKE-VECTOR1 n code NIL fill-pointer initial displaced-to offset)
inline object make_vec(int32_t n, int code, object initial = Cnil, object fillp = Cnil,
                       object displaced_to = Cnil, object offset = Cnil) {
  return make_vector1(n, code, Cnil, fillp, initial, displaced_to, offset);
}

inline int32_t fixval(object x) {
  EXPECT_EQ(type_of(x), t_fixnum);
  return type_of(x) == t_fixnum ? fix(x) : INT32_MIN;
}
