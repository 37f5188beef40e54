// start.h: start-up (startup.cpp, init.cpp), as main and the kernel tests
// call it.  The folder sits above every other: nothing below includes this.
#pragma once

#include "core/core.h"

extern "C" {

int lisp_main(int argc, char **argv, char **envp);
// The process's arguments and environment, the system directory and
// *FEATURES*, as main found and made them.
extern int ARGC;
extern char **ARGV, **ENVP;
extern char *system_directory;
extern object sLAfeaturesA;
// The kernel's own top level, SYSTEM::TOP-LEVEL of a world without the
// environment (whose top level replaces it).
void init_toplevel0(void);
// A kernel on the fresh road, initialised but not running its top level.
void lisp_boot_for_tests(int argc, char **argv, char **envp, void *stack_origin);
void init_main(void);
void initlisp(void);
void init_init(void);
void init_system(void);

}  // extern "C"
