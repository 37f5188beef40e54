// intkernel_local.h: helpers shared by the integer kernel's own units.
//
// Every routine allocates its result at the largest size it can need and
// then drops leading zero words by moving the two header words up (toward
// higher addresses) and raising avma by the same amount.  That works only
// because the result is the last thing allocated, so its low end is avma.
#pragma once

#include "bignum/intkernel.h"
#include "core/core.h"

namespace intkernel {

constexpr uint32_t code_word(uint32_t type, uint32_t ref, uint32_t nwords) {
  return type << 24 | ref << 16 | nwords;
}
constexpr uint32_t sign_word(int32_t sign, uint32_t nwords) {
  return static_cast<uint32_t>(sign) << 24 | nwords;
}
constexpr uint32_t REF_STACK = 1, REF_PERMANENT = 255;

inline GEN as_gen(uintptr_t address) { return reinterpret_cast<GEN>(address); }
inline uintptr_t address_of(const uint32_t *p) { return reinterpret_cast<uintptr_t>(p); }

// Allocates n words for a number of the given type; signals error 47 for
// more than 65535 words and error 44 when avma would fall below bot and the
// stack cannot grow, in both cases without moving avma.
[[noreturn]] void signal_arithmetic_error(const char *message);
[[noreturn]] void stack_exhausted();
bool int_stack_room(uintptr_t bytes);
[[noreturn]] void number_too_long();
// May signal.
inline GEN alloc_words(uint32_t nwords, uint32_t type) {
  if (nwords > INT_MAX_WORDS) [[unlikely]]
    number_too_long();
  if (static_cast<uintptr_t>(nwords) * 4 > avma - bot) [[unlikely]]
    if (!int_stack_room(static_cast<uintptr_t>(nwords) * 4)) stack_exhausted();
  avma -= static_cast<uintptr_t>(nwords) * 4;
  GEN z = as_gen(avma);
  z[0] = code_word(type, REF_STACK, nwords);
  return z;
}
// May signal.
inline GEN alloc_int(uint32_t nwords) { return alloc_words(nwords, INT_TYPE_INTEGER); }

// Makes z, the lowest number on the stack, an integer of the given sign
// whose magnitude is its words from `first` (an index >= 2) to lg-1, by
// dropping the words before `first`.  Returns the moved number.
inline GEN settle(GEN z, int32_t first, int32_t sign) {
  int32_t drop = first - 2;
  uint32_t nwords = (z[0] & 0xffffu) - drop;
  GEN r = z + drop;
  r[0] = (z[0] & 0xffff0000u) | nwords;
  r[1] = sign_word(sign, nwords);
  avma += static_cast<uintptr_t>(drop) * 4;
  return r;
}

// Index of the first nonzero word of z[from .. end), or end if none.
inline int32_t first_nonzero(const uint32_t *z, int32_t from, int32_t end) {
  while (from < end && z[from] == 0) from++;
  return from;
}

// A routine that allocates more than once opens a computation, so that an
// error raised inside it (even error 44 from a nested allocation) gives back
// everything it took: bignum_err raises avma to the value it had when the
// outermost open computation began.  close_computation takes the value
// open_computation returned.
inline uintptr_t open_computation() {
  uintptr_t outer = computation_avma;
  if (outer == 0) computation_avma = avma;
  return outer;
}
inline void close_computation(uintptr_t outer) { computation_avma = outer; }

// Magnitude helpers on words stored most significant first.  `a` points at
// the most significant word of na words.
int32_t compare_magnitudes(const uint32_t *a, int32_t na, const uint32_t *b, int32_t nb);
GEN add_signed(GEN x, int32_t sx, GEN y, int32_t sy);
GEN add_word(uint32_t s, int32_t ss, GEN x, int32_t sx);
GEN copy_with_sign(GEN x, int32_t sign);
GEN int_from_int64(int64_t v);
GEN int_from_uint64(uint64_t magnitude, int32_t sign);

// Long division of the nw work words by the normalised divisor y of ny
// words (top bit set), the top ny work words being below y: leaves the
// nw - ny quotient words in work[0..nw-ny) and the remainder in the rest.
void long_division(uint32_t *work, int32_t nw, const uint32_t *y, int32_t ny);

// A three-word number on the C stack holding s, for the routines that treat
// a machine integer as a kernel number.
struct WordNumber {
  uint32_t w[3];
  explicit WordNumber(int32_t s) {
    uint32_t magnitude = s < 0 ? 0u - static_cast<uint32_t>(s) : static_cast<uint32_t>(s);
    w[0] = code_word(INT_TYPE_INTEGER, 0, 3);
    w[1] = sign_word(s > 0 ? 1 : s < 0 ? -1 : 0, s ? 3 : 2);
    w[2] = magnitude;
  }
  GEN gen() { return w; }
};

inline uint32_t magnitude_of(int32_t s) {
  return s < 0 ? 0u - static_cast<uint32_t>(s) : static_cast<uint32_t>(s);
}
inline int32_t sign_of(int32_t s) { return (s > 0) - (s < 0); }

}  // namespace intkernel
