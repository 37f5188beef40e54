// init.cpp: the kernel's initialisation on the fresh road, in order, and the
// list of the library and compiler modules initialised after it.
//
// All of this runs once, when a world is built; a saved world already holds
// its result and runs none of it.
#include "start/start.h"
#include "host/host.h"
#include "types/types.h"
#include "interp/interp.h"
#include "core/call.h"
#include "image/fasl.h"
#include "types/chars.h"
#include "core/gc.h"
#include "io/read.h"
#include "io/print.h"
#include "io/format.h"
#include "io/pathname.h"
#include "types/num.h"
#include "modules.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>


// Rows whose units do not annotate them yet.
LISP_SPECIAL(sLApackageA, "*PACKAGE*", lisp_package);
SI_CONSTANT(sSchar_size, "CHAR-SIZE", make_fixnum(8));
SI_CONSTANT(sSshort_size, "SHORT-SIZE", make_fixnum(16));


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
  // 5. The symbols the evaluator tests before anything else exists.  They
  // stay calls: initlisp is the start-up order itself, not an initialiser
  // with rows, and these come before the table.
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
 * Each entry is a module of the library or the compiler.  MODULE names a
 * module the build compiles: its initialiser, its object file (which holds
 * the module's data vector) and its source.  The initialisers are declared
 * weak (modules.h, generated from this list), so an executable linked
 * without the compiled modules sees them null and loads the sources, and
 * one linked with them runs each initialiser with the data read from its
 * object (in the linked object the initialiser init_NAME is renamed
 * module_init_NAME, so that a C-library name such as init_module never
 * stands in for a module that is not linked in).  SOURCE_ONLY names a
 * module that is always loaded as source.
 * Paths are relative to the current directory: the world is built from a
 * directory beside the ones holding lsp/ and cmp/ (tools/ for the sources,
 * the build's stage-1 directory for the objects).
 * ---------------------------------------------------------------------- */

struct lisp_module {
  void (*init)(void);   // compiled-in initialiser, or null: load the source
  const char *object;   // object file holding a compiled-in module's data
  const char *source;   // source file otherwise
};

#define MODULE(dir, name) {module_init_##name, "../" dir "/" #name ".o", "../" dir "/" #name ".lsp"}
#define SOURCE_ONLY(dir, name) {nullptr, nullptr, "../" dir "/" #name ".lsp"}

// A module whose source is not written yet is left out (its line stays, as a
// comment, in its place); adding a module is adding its line.  Each list ends
// with an empty entry.
// export.lsp stays source because it makes the packages and external symbols
// every compiled module's data is read into; boot.lsp because its stand-ins
// (PROCLAIM, WARN) must exist before the first module runs and are replaced
// by the environment's; autoload.lsp as the first library files always were.
static const lisp_module first_modules[] = {
    SOURCE_ONLY("lsp", export),
    // The stand-ins for what the environment and the compiler define later.
    SOURCE_ONLY("lsp", boot),
    MODULE("lsp", defmacro),
    MODULE("lsp", evalmacros),
    MODULE("lsp", top),
    MODULE("lsp", module),
    SOURCE_ONLY("lsp", autoload),
    {},
};

static const lisp_module system_modules[] = {
    MODULE("lsp", predlib),
    MODULE("lsp", setf),
    MODULE("lsp", arraylib),
    MODULE("lsp", assert),
    MODULE("lsp", defstruct),
    MODULE("lsp", describe),
    MODULE("lsp", iolib),
    MODULE("lsp", listlib),
    MODULE("lsp", mislib),
    MODULE("lsp", numlib),
    MODULE("lsp", packlib),
    MODULE("lsp", seq),
    MODULE("lsp", seqlib),
    MODULE("lsp", trace),
    MODULE("lsp", sloop),
    MODULE("lsp", serror),
    // The kinds of c1 forms and the table of compiler properties, before
    // every compiler file that makes or reads them.
    MODULE("cmp", cmpnode),
    MODULE("cmp", cmpprop),
    MODULE("cmp", cmpinline),
    MODULE("cmp", cmputil),
    MODULE("lsp", debug),
    MODULE("lsp", info),
    MODULE("cmp", cmptype),
    MODULE("cmp", cmpbind),
    MODULE("cmp", cmpblock),
    MODULE("cmp", cmpcall),
    MODULE("cmp", cmpcatch),
    MODULE("cmp", cmpenv),
    MODULE("cmp", cmpeval),
    MODULE("cmp", cmpflet),
    MODULE("cmp", cmpfun),
    MODULE("cmp", cmpword),
    MODULE("cmp", cmpdotimes),
    MODULE("cmp", cmpif),
    MODULE("cmp", cmplabel),
    MODULE("cmp", cmplam),
    MODULE("cmp", cmplet),
    MODULE("cmp", cmploc),
    MODULE("cmp", cmpmap),
    MODULE("cmp", cmpmulti),
    MODULE("cmp", cmpspecial),
    MODULE("cmp", cmptag),
    MODULE("cmp", cmptop),
    MODULE("cmp", cmpvar),
    MODULE("cmp", cmpvs),
    MODULE("cmp", cmpwt),
    // The system-function table, once the types it is written in are known.
    MODULE("cmp", sysfun),
    MODULE("cmp", cmpmain),
    {},
};

// Allocates.
// LOAD, once the kernel has one.
static object load_function(void) {
  object load = make_ordinary("LOAD");
  return as_symbol(load)->s_gfdef != OBJNULL && !as_symbol(load)->s_mflag ? load : OBJNULL;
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
  as_symbol(sLApackageA)->s_dbind = user_package;
  user_init();
}
