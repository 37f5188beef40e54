// init.cpp: the kernel's initialisation on the fresh road, in order, and the
// list of the library and compiler modules initialised after it.
//
// All of this runs once, when a world is built; a saved world already holds
// its result and runs none of it.
#include "core/core.h"
#include "host/host.h"
#include "types/types.h"
#include "core/eval.h"
#include "host/fasl.h"
#include "types/chars.h"
#include "core/gc.h"
#include "io/read.h"
#include "io/print.h"
#include "io/format.h"
#include "io/pathname.h"
#include "types/num.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>


// Rows whose units do not annotate them yet.
LISP_SPECIAL(sLApackageA, "*PACKAGE*", lisp_package);
SI_CONSTANT(sSchar_size, "CHAR-SIZE", make_fixnum(8));
SI_CONSTANT(sSshort_size, "SHORT-SIZE", make_fixnum(16));

WORLD object sLquote, sLfunction, sLlambda, sLlambda_block, sLlambda_closure, sLlambda_block_closure,
    sLspecial;

// Allocates; may signal.
extern "C" void initlisp(void) {
  // 1. The object-pointer rule must hold on this platform.
  char local;
  if (!NULL_OR_ON_C_STACK(&local) || NULL_OR_ON_C_STACK(Cnil) ||
      (core_end && NULL_OR_ON_C_STACK(core_end)))
    error("NULL_OR_ON_C_STACK macro invalid");
  // 2. Type managers and pages.
  init_alloc();
  // The system directory came from argv; keep it in the heap so that it
  // survives a save.
  size_t len = strlen(system_directory);
  char *dir = (char *)lisp_malloc(len + 1);
  memcpy(dir, system_directory, len + 1);
  system_directory = dir;
  // 3. NIL and T; 4. symbols and packages, NIL and T at home in LISP.
  init_nil_and_t();
  init_fixnum();
  init_symbol();
  init_package();
  import_symbol(Cnil, lisp_package);
  export_symbol(Cnil, lisp_package);
  import_symbol(Ct, lisp_package);
  export_symbol(Ct, lisp_package);
  Cnil_body.s_hpack = lisp_package;
  Ct_body.s_hpack = lisp_package;
  // 5. The symbols the evaluator tests before anything else exists.
  sLquote = make_ordinary("QUOTE");
  sLfunction = make_ordinary("FUNCTION");
  sLlambda = make_ordinary("LAMBDA");
  sLlambda_block = make_ordinary("LAMBDA-BLOCK");
  sLlambda_closure = make_ordinary("LAMBDA-CLOSURE");
  sLlambda_block_closure = make_ordinary("LAMBDA-BLOCK-CLOSURE");
  sLspecial = make_ordinary("SPECIAL");
  // 6. The registration table.
  NewInit();
  // The standard streams and their variables.
  init_file_streams();
  // 7. The units' own initialisers, in this order.  A unit that does not
  // exist yet keeps its place as a comment; whoever writes it turns the
  // comment into the call.
  // init_typespec();
  init_intkernel();
  init_number();
  init_character();
  init_read();
  init_bind();
  init_pathname();
  init_print();
  init_GBC();
  init_unixfasl();
  init_unixsys();
  init_unixsave();
  init_alloc_function();
  init_blocks_function();
  init_array_function();
  init_character_function();
  init_file_function();
  init_load();
  init_list_function();
  init_package_function();
  init_pathname_function();
  init_predicate_function();
  init_print_function();
  init_read_function();
  init_sequence_function();
  init_structure_function();
  init_string_function();
  init_symbol_function();
  init_typespec_function();
  init_hash();
  // init_cfun();
  init_unixfsys();
  init_unixtime();
  init_unixsock_function();
  init_eval();
  init_lex();
  init_prog();
  init_catch();
  init_block();
  init_macros();
  init_conditional();
  init_reference();
  init_assignment();
  init_multival();
  init_error();
  init_let();
  init_mapfun();
  init_iteration();
  init_toplevel();
  init_cmpaux();
  init_main();
  init_format();
  init_links();
  init_fat_string();
  init_cmac();
  // The kernel's own top level and error report, until the environment's.
  init_toplevel0();
  // The signal levels and their handlers.
  init_signals();
}

/* ---------------------------------------------------------------------- *
 * The modules after the kernel
 *
 * Each entry is a module of the library or the compiler: its initialiser
 * once it is compiled into the executable, with the data file its
 * constants are read from, or, until then, the source file LOAD reads.
 * Paths are relative to the current directory, as the build runs from a
 * directory beside lsp/ and cmp/.
 * ---------------------------------------------------------------------- */

struct lisp_module {
  void (*init)(void);   // compiled-in initialiser, or null: load the source
  const char *object;   // data file of a compiled-in module
  const char *source;   // source file otherwise
};

#define SOURCE_MODULE(dir, name) {nullptr, dir name ".o", dir name ".lsp"}

// A module whose source is not written yet is left out (its line stays, as a
// comment, in its place); adding a module is adding its line.  Each list ends
// with an empty entry.
static const lisp_module first_modules[] = {
    {nullptr, nullptr, "../lsp/export.lsp"},
    // The stand-ins for what the environment and the compiler define later.
    {nullptr, nullptr, "../lsp/boot.lsp"},
    SOURCE_MODULE("../lsp/", "defmacro"),
    SOURCE_MODULE("../lsp/", "evalmacros"),
    SOURCE_MODULE("../lsp/", "top"),
    SOURCE_MODULE("../lsp/", "module"),
    {nullptr, nullptr, "../lsp/autoload.lsp"},
    {},
};

static const lisp_module system_modules[] = {
    SOURCE_MODULE("../lsp/", "predlib"),
    SOURCE_MODULE("../lsp/", "setf"),
    SOURCE_MODULE("../lsp/", "arraylib"),
    SOURCE_MODULE("../lsp/", "assert"),
    SOURCE_MODULE("../lsp/", "defstruct"),
    SOURCE_MODULE("../lsp/", "describe"),
    SOURCE_MODULE("../lsp/", "iolib"),
    SOURCE_MODULE("../lsp/", "listlib"),
    SOURCE_MODULE("../lsp/", "mislib"),
    SOURCE_MODULE("../lsp/", "numlib"),
    SOURCE_MODULE("../lsp/", "packlib"),
    SOURCE_MODULE("../lsp/", "seq"),
    SOURCE_MODULE("../lsp/", "seqlib"),
    SOURCE_MODULE("../lsp/", "trace"),
    SOURCE_MODULE("../lsp/", "sloop"),
    SOURCE_MODULE("../lsp/", "serror"),
    SOURCE_MODULE("../cmp/", "cmpinline"),
    SOURCE_MODULE("../cmp/", "cmputil"),
    SOURCE_MODULE("../lsp/", "debug"),
    SOURCE_MODULE("../lsp/", "info"),
    SOURCE_MODULE("../cmp/", "cmptype"),
    SOURCE_MODULE("../cmp/", "cmpbind"),
    SOURCE_MODULE("../cmp/", "cmpblock"),
    SOURCE_MODULE("../cmp/", "cmpcall"),
    SOURCE_MODULE("../cmp/", "cmpcatch"),
    SOURCE_MODULE("../cmp/", "cmpenv"),
    SOURCE_MODULE("../cmp/", "cmpeval"),
    SOURCE_MODULE("../cmp/", "cmpflet"),
    SOURCE_MODULE("../cmp/", "cmpfun"),
    SOURCE_MODULE("../cmp/", "cmpif"),
    SOURCE_MODULE("../cmp/", "cmplabel"),
    SOURCE_MODULE("../cmp/", "cmplam"),
    SOURCE_MODULE("../cmp/", "cmplet"),
    SOURCE_MODULE("../cmp/", "cmploc"),
    SOURCE_MODULE("../cmp/", "cmpmap"),
    SOURCE_MODULE("../cmp/", "cmpmulti"),
    SOURCE_MODULE("../cmp/", "cmpspecial"),
    SOURCE_MODULE("../cmp/", "cmptag"),
    SOURCE_MODULE("../cmp/", "cmptop"),
    SOURCE_MODULE("../cmp/", "cmpvar"),
    SOURCE_MODULE("../cmp/", "cmpvs"),
    SOURCE_MODULE("../cmp/", "cmpwt"),
    // The system-function table, once the types it is written in are known.
    SOURCE_MODULE("../cmp/", "sysfun"),
    SOURCE_MODULE("../cmp/", "cmpmain"),
    {},
};

// Allocates.
// LOAD, once the kernel has one.
static object load_function(void) {
  object load = make_ordinary("LOAD");
  return load->s.s_gfdef != OBJNULL && !load->s.s_mflag ? load : OBJNULL;
}

// Allocates; may signal.
extern "C" void load1(const char *path) {
  printf("loading %s\n", path);
  fflush(stdout);
  object load = load_function();
  if (load == OBJNULL) FEundefined_function(make_ordinary("LOAD"));
  ifuncall(load, 1, make_simple_string(path));
}

static bool is_end(const lisp_module *m) { return !m->init && !m->source; }

// Allocates; may signal.
static void run_modules(const lisp_module *m) {
  for (; !is_end(m); m++) {
    if (m->init) init_or_load1(m->init, m->object);
    else load1(m->source);
  }
}

// Allocates.
// Something to run: a compiled-in module, or LOAD and the first source
// module on disk (a kernel run away from the sources, as the kernel's own
// tests are, or built before the library existed, loads nothing).
static bool can_run_modules(const lisp_module *m) {
  bool source_seen = false;
  for (; !is_end(m); m++) {
    if (m->init) return true;
    if (!source_seen && load_function() != OBJNULL && access(m->source, R_OK) == 0) return true;
    source_seen = true;
  }
  return false;
}

// Allocates; may signal.
extern "C" void init_init(void) {
  if (can_run_modules(first_modules)) run_modules(first_modules);
}

// A build that adds its own modules runs them here.
extern "C" void user_init(void) {}

// Allocates; may signal.
extern "C" void init_system(void) {
  if (can_run_modules(system_modules)) run_modules(system_modules);
  sLApackageA->s.s_dbind = user_package;
  user_init();
}
