// lambda.h: the key descriptor of compiled functions with native arguments.
#pragma once

#include "cmpinclude.h"

extern "C" {

// struct key, Cstd_key_defaults, parse_key_new, parse_key_rest and
// set_key_struct are in cmpinclude.h: compiled code uses them.
}
