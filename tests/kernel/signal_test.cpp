// Signal levels: deferral to a safe point, the terminal interrupt, and
// synchronous faults that stay handled after the first one.
#include "support.h"

#include <signal.h>
#include <unistd.h>

#include "core/gc.h"

namespace {

volatile int interrupts;
void count_interrupt(void) {
  interrupts = interrupts + 1;
  RETURN_VS1(Cnil);
}

// A SIGINT sent at the normal level, with SYSTEM::TERMINAL-INTERRUPT
// counting its calls, then wait() run until it has been called.
void interrupt_while(void (*wait)()) {
  install_default_signal_handlers();
  object sym = make_si_ordinary("TERMINAL-INTERRUPT");
  object saved = sym->s.s_gfdef;
  sym->s.s_gfdef = make_cfun(count_interrupt, sym, Cnil, nullptr, 0);
  interrupts = 0;
  signals_allowed = sig_normal;
  kill(getpid(), SIGINT);
  EXPECT_EQ(interrupts, 0) << "deferred at the normal level";
  wait();
  EXPECT_EQ(interrupts, 1);
  alarm(0);
  sym->s.s_gfdef = saved;
}

TEST(Signals, InterruptWaitsForASafePointThenReachesTerminalInterrupt) {
  interrupt_while([] {
    for (int i = 0; i < 1000 && !interrupts; i++) make_cons(Cnil, Cnil);   // safe points
  });
}

// Code that never reaches a safe point is still interrupted: the alarm set
// when the signal was deferred delivers it about a second later.
TEST(Signals, InterruptReachesALoopThatNeverAllocatesThroughTheAlarm) {
  interrupt_while([] {
    time_t start = time(nullptr);
    while (!interrupts && time(nullptr) - start < 5) {
    }
    EXPECT_LE(time(nullptr) - start, 3);
  });
}

TEST(Signals, SecondFloatingPointExceptionIsHandled) {
  install_default_signal_handlers();
  for (int round = 0; round < 2; round++) {
    lisp_error e;
    EXPECT_TRUE(signals_lisp_error([] { raise(SIGFPE); }, &e)) << round;
    EXPECT_STREQ(e.message, "Floating-point exception.");
  }
}

TEST(Signals, SafetyRequired) {
  EXPECT_EQ(call_lisp("SIGNAL-SAFETY-REQUIRED", {make_fixnum(SIGINT), make_fixnum(-1)}), make_fixnum(2));
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("SIGNAL-SAFETY-REQUIRED", {make_fixnum(40), make_fixnum(1)}); }, &e));
  EXPECT_STREQ(e.message, "Illegal signo:~a.");
}

TEST(Time, ShellStatusAndUniversalTime) {
  object *base = vs_top;
  vs_base = base;
  vs_push(make_simple_string("exit 3"));
  funcall(make_ordinary("SYSTEM"));
  EXPECT_EQ(fix(vs_base[0]), 3);
  EXPECT_EQ(fix(vs_base[1]), 0);
  vs_top = vs_base = base;
  EXPECT_EQ(call_lisp("SLEEP", {make_fixnum(0)}), Cnil);
  object u = call_lisp("GET-UNIVERSAL-TIME", {});
  EXPECT_EQ(type_of(u), t_bignum);
  EXPECT_EQ(u->big.big_self[2], (uint32_t)(time(nullptr) + 2208988800ll));
}

}  // namespace
