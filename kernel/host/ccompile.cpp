// ccompile.cpp: the C compiler inside the process.
//
// Where the build found libtcc, tcc_compile_in_process does what the
// command "tcc" with those arguments does for an object, and gives its
// exit code: it compiles the one C file named to the object named by -o,
// in this process, sparing the start of a program (most of what a small
// compilation costs).  -I and -D are taken apart here, so that a directory
// or a definition may hold any character; -c is what is done anyway; every
// other option goes to the library as tcc's command line would give it.
// Without libtcc, or without the headers of tcc's own (its stdarg.h, in the
// tcc package, where the build found it), the code is 127, as for a
// program that is not installed, and the caller runs the command instead.
#include "host/host.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifdef TARVI_LIBTCC
#include <libtcc.h>

// The library's messages go where tcc's own would: standard error.
static void tcc_message(void *, const char *text) { fprintf(stderr, "%s\n", text); }

// The exit code tcc would give for these arguments (NUL-terminated
// strings, already checked).
static int compile(int argc, char *const argv[]) {
  TCCState *s = tcc_new();
  if (!s) return 1;
  tcc_set_error_func(s, nullptr, tcc_message);
  tcc_set_output_type(s, TCC_OUTPUT_OBJ);
  const char *input = nullptr, *output = nullptr;
  bool ok = true;
  for (int i = 0; ok && i < argc; i++) {
    const char *a = argv[i];
    if (strcmp(a, "-c") == 0) continue;
    if (strcmp(a, "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else if (strncmp(a, "-I", 2) == 0 && a[2]) {
      ok = tcc_add_include_path(s, a + 2) == 0;
    } else if (strncmp(a, "-D", 2) == 0 && a[2]) {
      char name[1024];
      const char *eq = strchr(a + 2, '=');
      size_t n = eq ? (size_t)(eq - (a + 2)) : strlen(a + 2);
      if (n >= sizeof name) {
        ok = false;
      } else {
        memcpy(name, a + 2, n);
        name[n] = 0;
        tcc_define_symbol(s, name, eq ? eq + 1 : "1");
      }
    } else if (a[0] == '-') {
      tcc_set_options(s, a);
    } else if (!input) {
      input = a;
    } else {
      ok = false;   // one C file at a time
    }
  }
  ok = ok && input && output && tcc_add_file(s, input) == 0 && tcc_output_file(s, output) == 0;
  tcc_delete(s);
  return ok ? 0 : 1;
}
#endif

// Allocates.
extern "C" int tcc_compile_in_process(int argc, char *const argv[]) {
#ifdef TARVI_LIBTCC
  if (access(TARVI_TCC_HEADERS "/stdarg.h", R_OK) != 0) return 127;
  // Interrupts wait until the library is done: it keeps its state in
  // globals of its own, which a jump out of it would leave half made.
  int level = signals_allowed;
  signals_allowed = sig_none;
  fflush(stdout);
  int code = compile(argc, argv);
  fflush(stderr);
  signals_allowed = level;
  if (signals_pending) raise_pending_signals(level);
  return code;
#else
  (void)argc;
  (void)argv;
  return 127;
#endif
}
