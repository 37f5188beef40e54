// Entry of the kernel unit tests: a kernel initialised on the fresh road.
#include <gtest/gtest.h>

#include "start/start.h"
#include "host/host.h"
#include "types/types.h"

int main(int argc, char **argv, char **envp) {
  testing::InitGoogleTest(&argc, argv);
  char *kernel_argv[] = {argv[0], nullptr};
  lisp_boot_for_tests(1, kernel_argv, envp, __builtin_frame_address(0));
  return RUN_ALL_TESTS();
}
