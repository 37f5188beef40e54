// lambda.h: the key descriptor of compiled functions with native arguments.
#pragma once

#include "cmpinclude.h"

extern "C" {

// Written by the compiler into the generated text with data-vector indexes
// in place of objects; set_key_struct converts them when the module loads.
struct key {
  int16_t n;                  // number of keys
  int16_t allow_other_keys;   // non-zero with &ALLOW-OTHER-KEYS
  object *defaults;           // n defaults, or Cstd_key_defaults
  object keys[1];             // n keyword symbols
};

extern object Cstd_key_defaults[15];
void parse_key_new(int count, object *base, struct key *kd, ...);
void parse_key_rest(object list, int count, object *base, struct key *kd, ...);
void set_key_struct(struct key *kd, object data);

}
