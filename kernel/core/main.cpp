// main.cpp: the process's entry point.
#include "core/kernel.h"

int main(int argc, char **argv, char **envp) { return lisp_main(argc, argv, envp); }
