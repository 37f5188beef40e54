// bignum_support.h: what the integer kernel's tests share: numbers built
// from text, a readable form of results, a layout check and a way to catch
// the Lisp error the kernel signals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bignum/intkernel.h"

namespace bignum_test {

// A kernel integer held outside the scratch stack (reference byte 0).
struct Number {
  std::vector<uint32_t> words;
  GEN gen() { return words.data(); }
};

// "-1f", "0", "ffffffff00000000": signed hexadecimal.
Number parse_hex(const std::string &text);
// A floating real: sign, binary exponent, mantissa of nwords words.
Number make_real(int sign, int32_t exponent, int32_t nwords, const std::string &mantissa_hex);
// All ones in n magnitude words.
Number all_ones(int32_t n);

std::string to_hex(GEN x);
// "" when x is a well-formed normalised integer, else what is wrong.
std::string layout_problem(GEN x);
bool is_permanent(GEN x);

// Runs body; returns the message of the Lisp error it signalled, or
// nullptr.  body must not hold objects with destructors when the kernel
// signals: the error leaves it by longjmp.
const char *run_catching(void (*body)(void *), void *context);
template <class Body>
const char *catch_error(Body &&body) {
  return run_catching([](void *p) { (*static_cast<Body *>(p))(); }, &body);
}

// The message the system gives for an error code.
std::string expected_message(int code);

// Points the scratch stack at a block of the test's own for one test, and
// puts the usual stack back afterwards.
struct ScratchStack {
  uintptr_t saved_bot, saved_top, saved_avma;
  explicit ScratchStack(uint32_t *block, size_t nwords);
  ~ScratchStack();
};

}  // namespace bignum_test
