// argcheck.h: what the character, string and package functions share
// beside the kernel's argument checks (the check_type_... family and the
// count checks, core.h; keyword arguments through parse_keys): the type
// specifiers their wrong-type errors name.
#pragma once

#include "types/types.h"

// The expected types of their errors: symbols of the LISP package, and the
// lists (OR ...) and (INTEGER 0 *).  Allocate when first made.
object type_symbol(const char *name);
object type_or(const char *a, const char *b, const char *c = nullptr);
object type_non_negative_integer(void);

inline bool is_non_negative_integer(object x) {
  return (type_of(x) == t_fixnum && fix(x) >= 0) ||
         (type_of(x) == t_bignum && (int32_t)x->big.big_self[1] >= 0);
}

