// argcheck.h: the argument checks and the keyword scan that the character,
// string and package functions share.
//
// A correctable check loops: while the place holds an unacceptable object it
// asks the error handler for a replacement (:WRONG-TYPE-ARGUMENT, correctable)
// and stores the answer back into the place.  The checks here stand in for
// the predicates unit's check_type_... family until it exists; the names
// differ so that both can live in one kernel.
#pragma once

#include "types/types.h"

// Signal the correctable wrong-type error for datum against type and return
// the replacement the handler gives.  Allocates; calls Lisp.
object ask_replacement(object datum, object type);

// The expected types of the checks: symbols of the LISP package, and the
// lists (OR ...) and (INTEGER 0 *).  Allocate when first made.
object type_symbol(const char *name);
object type_or(const char *a, const char *b, const char *c = nullptr);
object type_non_negative_integer(void);

inline bool is_non_negative_integer(object x) {
  return (type_of(x) == t_fixnum && fix(x) >= 0) ||
         (type_of(x) == t_bignum && (int32_t)x->big.big_self[1] >= 0);
}

// The check for one type of object, named by a LISP symbol.
inline object ensure_type(object *p, enum type t, const char *name) {
  while (type_of(*p) != t) *p = ask_replacement(*p, type_symbol(name));
  return *p;
}

inline object ensure_character(object *p) { return ensure_type(p, t_character, "CHARACTER"); }
inline object ensure_string(object *p) { return ensure_type(p, t_string, "STRING"); }
inline object ensure_symbol(object *p) { return ensure_type(p, t_symbol, "SYMBOL"); }
inline object ensure_package(object *p) { return ensure_type(p, t_package, "PACKAGE"); }

inline object ensure_non_negative_integer(object *p) {
  while (!is_non_negative_integer(*p)) *p = ask_replacement(*p, type_non_negative_integer());
  return *p;
}

inline object ensure_string_or_symbol(object *p) {
  while (type_of(*p) != t_string && type_of(*p) != t_symbol)
    *p = ask_replacement(*p, type_or("STRING", "SYMBOL"));
  return *p;
}

inline object ensure_package_designator(object *p) {
  while (type_of(*p) != t_string && type_of(*p) != t_symbol && type_of(*p) != t_package)
    *p = ask_replacement(*p, type_or("SYMBOL", "STRING", "PACKAGE"));
  return *p;
}

// Argument counts of functions with optional or rest arguments.
inline void check_arg_count(int lo, int hi) {
  if (vs_nargs < lo) FEtoo_few_arguments(vs_base, vs_top);
  if (vs_nargs > hi) FEtoo_many_arguments(vs_base, vs_top);
}

// The keyword/value pairs from base to vs_top: values[i] receives the value
// given for keys[i], or OBJNULL when none is given; the leftmost occurrence
// wins.  An odd count, a key that is not a keyword and a keyword that is not
// in keys (unless :ALLOW-OTHER-KEYS is given true) are errors.  Allocates
// nothing before it signals.
void scan_keys(object *base, int n, const object *keys, object *values);

// The value of a keyword argument, with the default for a missing one.
inline object key_or(object v, object deflt) { return v == OBJNULL ? deflt : v; }
