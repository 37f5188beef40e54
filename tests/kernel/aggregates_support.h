// aggregates_support.h: small helpers shared by the array, sequence, hash,
// structure and regular-expression tests.
#pragma once

#include "lisp_values.h"
#include "types/aggregates.h"

#include <string>
#include <vector>

inline object lsym(const char *name) { return make_ordinary(name); }
inline object ssym(const char *name) { return make_si_ordinary(name); }

// The message and arguments of the error the call signals; "" when none.
template <typename F>
std::string error_message(F &&f, lisp_error *e = nullptr) {
  lisp_error local;
  lisp_error *out = e ? e : &local;
  auto g = f;   // by value: the catcher takes a callable it can point at
  if (!signals_lisp_error(std::move(g), out)) return "";
  return out->message;
}

// A call by name that is expected to signal; gives the message.
inline std::string call_error(const char *name, const lisp_args &args, lisp_error *e = nullptr) {
  return error_message([&] { values_of(name, args); }, e);
}

// (SYSTEM::MAKE-VECTOR1 n code NIL fill-pointer initial displaced-to offset)
inline object make_vec(int32_t n, int code, object initial = Cnil, object fillp = Cnil,
                       object displaced_to = Cnil, object offset = Cnil) {
  return make_vector1(n, code, Cnil, fillp, initial, displaced_to, offset);
}
