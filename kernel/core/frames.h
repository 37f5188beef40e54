// frames.h: the protect-frame interface, for code anywhere in the kernel
// that must undo something on every way out of it, and the native stack's
// guard for recursive entries.
#pragma once

#include "core/core.h"

// Protect and rethrow.  Code that must undo something on every way out pushes
// an FRS_PROTECT frame; when a non-local exit lands there it takes the exit,
// does its cleanup and resumes the exit:
//
//   if (frs_push(FRS_PROTECT, Cnil)) {
//     caught_exit e = take_exit();
//     ... cleanup ...
//     resume_exit(e);
//   }
//   ... body ...
//   frs_pop();
//
// The taken exit is kept in the caller's frame, so cleanup may itself use
// frames, run Lisp or be left by another exit (which then wins).
struct caught_exit {
  frame_ptr fr;     // the frame the exit is going to
  object tag;       // its tag; on the machine stack, so the collector sees it
};

// Stops the exit that landed in the innermost protect frame and pops that
// frame (allocates nothing).
static inline caught_exit take_exit(void) {
  caught_exit e = {nlj_fr, nlj_tag};
  nlj_active = 0;
  frs_pop();
  return e;
}

// Goes on with an exit taken by take_exit.
[[noreturn]] static inline void resume_exit(caught_exit e) { unwind(e.fr, e.tag); }

// Runs body with current pointing at state, and points it back at the
// caller's state on every way out, a non-local exit included, then runs
// restore: the per-call states of the printer, the reader and FORMAT are
// swapped in so.
template <class State, class Body, class Restore>
static inline void with_current_state(State *&current, State *state, Body body, Restore restore) {
  State *volatile outer = current;
  current = state;
  if (frs_push(FRS_PROTECT, Cnil)) {
    caught_exit e = take_exit();
    current = outer;
    restore();
    resume_exit(e);
  }
  body();
  frs_pop();
  current = outer;
  restore();
}

template <class State, class Body> static inline void with_current_state(State *&current, State *state, Body body) {
  with_current_state(current, state, body, [] {});
}

// Native stack guard for the recursive entries.  Only the main stack is
// guarded: code running on the signal stack (far below it) is not checked.
#define cs_check do { char c_; if (unlikely((char *)&c_ < cs_limit) && cs_limit - (char *)&c_ < (1 << 20)) \
    cs_overflow(); } while (0)
