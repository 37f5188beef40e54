// init.cpp: the kernel's initialisation on the fresh road, in order.
#include "core/kernel.h"
#include "types/chars.h"

#include <string.h>

extern "C" void init_nil_and_t(void);
extern "C" void init_blocks_function(void);
extern "C" void init_file_streams(void);
extern "C" void init_file_function(void);

static void init_variables(void) {
  sSAlisp_maxpagesA = make_si_special("*LISP-MAXPAGES*", make_fixnum(real_maxpage));
  sSAsystem_directoryA = make_si_special("*SYSTEM-DIRECTORY*", make_simple_string(system_directory));
  sSAmultiply_stacksA = make_si_special("*MULTIPLY-STACKS*", Cnil);
  make_si_special("*COMMAND-ARGS*", Cnil);
  sSAafter_gbc_hookA = make_si_special("*AFTER-GBC-HOOK*", Cnil);
  sSAignore_maximum_pagesA = make_si_special("*IGNORE-MAXIMUM-PAGES*", Ct);
  make_si_special("*NOTIFY-GBC*", Cnil);
  make_si_special("*GBC-MESSAGE*", Cnil);
  sLApackageA = make_special("*PACKAGE*", lisp_package);
  sStop_level = make_si_ordinary("TOP-LEVEL");
  make_si_constant("CHAR-SIZE", make_fixnum(8));
  make_si_constant("SHORT-SIZE", make_fixnum(16));
}

extern "C" void initlisp(void) {
  char local;
  if (!NULL_OR_ON_C_STACK(&local) || NULL_OR_ON_C_STACK(Cnil) ||
      (core_end && NULL_OR_ON_C_STACK(core_end)))
    error("NULL_OR_ON_C_STACK macro invalid");
  init_alloc();
  // The system directory came from argv; keep it in the heap so that it
  // survives a save.
  size_t len = strlen(system_directory);
  char *dir = (char *)lisp_malloc(len + 1);
  memcpy(dir, system_directory, len + 1);
  system_directory = dir;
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
  static const char *const named[] = {"QUOTE", "FUNCTION", "LAMBDA", "LAMBDA-BLOCK",
                                      "LAMBDA-CLOSURE", "LAMBDA-BLOCK-CLOSURE", "SPECIAL"};
  for (const char *n : named) make_ordinary(n);
  init_variables();
  init_file_streams();
  init_error();
  init_character();
  init_alloc_function();
  init_blocks_function();
  init_character_function();
  init_file_function();
  init_list_function();
  init_package_function();
  init_predicate_function();
  init_string_function();
  init_symbol_function();
  init_typespec_function();
  init_unixsave();
  init_main();
  init_toplevel0();
}

// The library's first files are loaded here once the library exists.
extern "C" void init_init(void) {}

// The rest of the compiled-in library and compiler modules.
extern "C" void init_system(void) { sLApackageA->s.s_dbind = user_package; }
