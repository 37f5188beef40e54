// argcheck.h: what the character, string, package and hash-table functions
// share beside the kernel's argument checks (the check_type_... family, the
// count checks and the type specifiers of wrong-type errors, core.h; keyword
// arguments through parse_keys).
#pragma once

#include "types/types.h"

inline bool is_non_negative_integer(object x) {
  return (type_of(x) == t_fixnum && fix(x) >= 0) ||
         (type_of(x) == t_bignum && (int32_t)as_bignum(x)->big_self[1] >= 0);
}

