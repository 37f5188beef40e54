// radix.h: integers to and from their digits in a radix 2..36, in time that
// grows like a product past a few hundred digits (by halves: division and
// multiplication by powers of the radix), and the division by a long
// divisor that the printing side rests on.  Like the rest of the integer
// kernel these compute on the scratch stack only: no heap allocation, so
// a pointer into a heap body stays valid across a call.
#pragma once

#include <cstdint>

#include "bignum/intkernel.h"

// May signal.
// dvmdii(x, y, z) with the same results (quotient, and the remainder by z's
// rule), for any lengths: long divisors go by recursive halves.
GEN divide_recursive(GEN x, GEN y, GEN *z);

// An upper bound on the digits of a magnitude of n words in base.
int32_t digit_room(int32_t nwords, int32_t base);

// The digits of the magnitude words[0..n), most significant word first,
// written backwards ending just below buf[end] ("0" for zero); returns the
// index of the first.  The words are consumed.  Quadratic: for short
// magnitudes.  Allocates nothing.
int32_t magnitude_digits(uint32_t *words, int32_t n, int32_t base, char *buf, int32_t end);

// May signal.
// The digits of abs(x) (uppercase beyond 9), as magnitude_digits writes
// them; buf needs digit_room of x's words below end.  Scratch space is
// given back.
int32_t integer_digits(GEN x, int32_t base, char *buf, int32_t end);

// May signal.
// The integer of the n digits at s (each a digit of base, either case),
// negated when negative, on the scratch stack.  Error 47 when it would
// pass the longest number.
GEN integer_from_digits(const char *s, int32_t n, int32_t base, bool negative);
