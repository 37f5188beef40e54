// support.h: running kernel code under test and catching its Lisp errors.
#pragma once

#include "core/core.h"
#include "host/host.h"
#include "types/types.h"

#include <gtest/gtest.h>

// What the error handler received for one signalled error.
struct lisp_error {
  char name[64];          // the error keyword's name, e.g. "WRONG-TYPE-ARGUMENT"
  bool correctable;
  char function[64];      // the name of the function in error, or ""
  char message[256];      // the error format string
  int nargs;
  object args[8];         // the format arguments
};

// Run fn() and report whether it signalled a Lisp error; the stacks are
// restored to where they were when it does.  A correctable error is
// answered with `reply` when it is not OBJNULL, so fn goes on.
// `before_reply`, when given, runs before a correctable error is answered
// (to raise a limit, say, as a user would in the break loop).
bool signals_lisp_error(void (*fn)(void *), void *arg, lisp_error *out, object reply = OBJNULL,
                        void (*before_reply)() = nullptr);

template <typename F>
bool signals_lisp_error(F &&f, lisp_error *out, object reply = OBJNULL,
                        void (*before_reply)() = nullptr) {
  return signals_lisp_error([](void *p) { (*static_cast<F *>(p))(); }, &f, out, reply, before_reply);
}

// The characters of a string or symbol as a std::string.
std::string lisp_text(object x);

// Call a Lisp function by name (a LISP or SYSTEM symbol) with arguments on
// the value stack; returns the first value.
object call_lisp(const char *name, std::initializer_list<object> args);

// Run fn() with a collection every `every` allocations (the collector's
// stress mode), then return to the mode the environment asks for.
void set_gc_stress(int every);   // 0: the environment's mode
template <typename F>
void with_gc_stress(int every, F &&fn) {
  set_gc_stress(every);
  fn();
  set_gc_stress(0);
}
