// main.cpp: the process's entry point.
#include "start/start.h"
#include "host/host.h"

// Allocates; may signal.
int main(int argc, char **argv, char **envp) { return run_on_machine_stack(lisp_main, argc, argv, envp); }
