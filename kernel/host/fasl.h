// fasl.h: compiled modules: the object-file loader, the table of the
// executable's own symbols, the fast data dump and the profiler's tables.
#pragma once

#include "core/core.h"

extern "C" {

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
object make_cfdata(void);                    // allocates
void call_init(int32_t offset, object block, object data, void (*entry)(void));
// At a fresh start: initialise a module linked into the executable, or load
// a source file (allocates; calls Lisp).
void init_or_load1(void (*entry)(void), const char *file);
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
void init_cmpaux(void);
void init_unixfasl(void);

}  // extern "C"

extern "C" {
extern object sLAload_verboseA;   // LISP::*LOAD-VERBOSE*, made by the LOAD unit
extern object sSAprofile_arrayA;  // SYSTEM::*PROFILE-ARRAY*, the profiler's counters
}
