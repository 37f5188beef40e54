// fasl.h: what worlds are made of and saved as: compiled modules (the
// object-file loader, the table of the executable's own symbols, the
// helpers modules call at run time), the fast data dump, the profiler's
// tables and the image writer.
//
// The folder sits above io: its files read, print and open files through
// io's streams and pathnames, and take signals and time from host.  One
// folder below it includes this header: io, whose LOAD loads object files;
// start/ starts and restores the world through it.
#pragma once

#include "core/core.h"

extern "C" {

// Compiled modules' data and initialisers (cmpaux.cpp).
void init_cmpaux(void);
object make_cfdata(void);                    // allocates
void call_init(int32_t offset, object block, object data, void (*entry)(void));
// At a fresh start: initialise a module linked into the executable, or load
// a source file (allocates; calls Lisp).
void init_or_load1(void (*entry)(void), const char *file);

// The path the executable was started by, for the symbol-table build.
extern char *brel_self;

// A (name, address) pair of the executable's symbol table, or of the
// profiler's combined table, where the name word may instead hold a
// compiled-function object (kind 1).
struct node {
  const char *string;
  uintptr_t address;
  object fun;           // the compiled function of a combined-table entry, else null
};

struct node_table {
  struct node *ptable;
  int32_t length;
  int32_t alloc_length;
};

// The executable's symbols sorted by name (strcmp); its blocks live in the
// Lisp heap, so the table is part of the world.
extern struct node_table c_table;
// Compiled functions and C routines sorted by address, for the profiler.
extern struct node_table combined_table;

int node_compare(const void *a, const void *b);
int address_node_compare(const void *a, const void *b);
struct node *find_sym_ptable(const char *name);
void read_special_symbols(const char *path);
void build_symbol_table(void);

// The loader: loads the object file, returns its code block's size and
// stores the block's start in *start.
int fasload(object file, uintptr_t *start);
object read_fasl_data(const char *path);
[[noreturn]] void undefined_c_function(const char *name);

// The fast data dump: the data vector of a module from the stream that
// holds it after the object code, or from its sibling data file.
object read_fasl_vector(object stream);      // allocates
object read_fasl_vector1(object stream);     // the text form; allocates

// OPEN-FASD, WRITE-FASD-TOP, READ-FASD-TOP, CLOSE-FASD, FIND-SHARING-TOP.
object fSopen_fasd(object stream, object direction, object eof, object table);
object fSwrite_fasd_top(object x, object fasd);
object fSread_fasd_top(object fasd);
object fSclose_fasd(object fasd);
object fSfind_sharing_top(object x, object table);

void init_fat_string(void);
void init_unixfasl(void);

// The image writer.
void init_unixsave(void);
int restore_world(void);          // 1 when a saved world was mapped back
[[noreturn]] void save_world(const char *file);   // a failure is a Lisp error
void save_system(object file);
// The bounds of the lispworld section, from the linker.
extern char __start_lispworld[], __stop_lispworld[];

}  // extern "C"

extern "C" {
extern object sSAprofile_arrayA;  // SYSTEM::*PROFILE-ARRAY*, the profiler's counters
}
