// The machine stack main runs the Lisp on: every address on it has a lower
// half above 2 GiB, so that a stale stack address cut to 32 bits never
// points into the heap; the stack is as deep as the native stack size the
// start-up plans for, and the call's result comes back.
#include "support.h"
#include "host/host.h"

#include <stdint.h>

namespace {

uintptr_t lower_half(const void *p) { return (uintptr_t)p & 0xffffffffu; }

uintptr_t deepest_low_half;

__attribute__((noinline)) int probe(int argc, char **argv, char **envp) {
  char here = 0;
  EXPECT_GE(lower_half(&here), (uintptr_t)1 << 31);
  // The deepest address the Lisp may use is mapped and keeps the property.
  volatile char *deep = &here - (raise_stack_limit() - 4096);
  *deep = 1;
  deepest_low_half = lower_half((const void *)deep);
  return argc + (argv == nullptr) + (envp == nullptr);
}

TEST(MachineStack, LowerHalvesLieAboveTheHeapWindow) {
  char *argv[] = {nullptr};
  EXPECT_EQ(run_on_machine_stack(probe, 40, argv, argv), 40);
  EXPECT_GE(deepest_low_half, (uintptr_t)1 << 31);
  EXPECT_EQ(run_on_machine_stack(probe, 2, argv, argv), 2);   // a second stack, once the first is gone
}

}  // namespace
