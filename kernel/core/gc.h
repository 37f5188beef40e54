// gc.h: the collector and the stratified collector, for the units that
// manage the heap.
#pragma once

#include "core/core.h"
#include "host/host.h"
#include "types/types.h"
#include "core/alloc.h"
#include "core/growth.h"

// Rooting: what keeps an object alive across a call that can allocate.
// This is the one statement of the rule; gbc.cpp's opening says how the
// collector implements it.
//
// The collector marks from
//   - words it cannot type, scanned conservatively: the machine stack of the
//     code that called it, from the frame where its caller's callee-saved
//     registers are spilled up to the stack's origin (every C local and
//     register of every frame below it: the kernel's, compiled code's, the
//     signal handler's), the value and lexical stacks up to their tops, the
//     frame records and the multiple-value registers;
//   - precise references: NIL and T, the bind stack, the invocation
//     history, the registered mark origins, the packages and their symbols,
//     and everything reachable from a marked object.
// A word that points anywhere inside a cell keeps the cell alive and where
// it is: the only cells that ever move are conses and the cells of the
// fixnums' pages on pages no such word (nor any word of the static data)
// points into, which a full collection may compact (gbc.cpp).  So an object
// held in a C local (or in a register, or in a local array) needs nothing
// more: it is a root while the frame lives, and stays put.  The compiler
// relies on this too, keeping objects in C locals across allocations.
//
// What must still be registered, since the scan cannot see it:
//   - a global or static variable that holds an object: enter_mark_origin
//     (or enter_mark_origin_block for an array) once, when it is set up;
//   - an object reachable only from memory the collector does not scan:
//     malloc'd memory, a buffer of the C library, a relocatable body (a
//     string's characters, a vector's elements, a bignum's words are data,
//     reached through their owner only);
//   - an object kept in memory the collector does not scan even while it
//     is reachable otherwise: a cons or a number found only there may have
//     moved by the next look;
//   - a pointer into a relocatable body, which neither keeps the body nor
//     follows it when the collector moves it: hold the owner and find the
//     body again from it after every call that can allocate.
//
// What a vs_push is still for: the value-stack protocol (the arguments and
// results of value-stack functions, between vs_base and vs_top), scratch
// vectors that a callee reads from the stack (list_vector and its kin),
// objects handed to Lisp code that takes them from there, a word that keeps
// the arguments of a call into Lisp above the base of a kernel function that
// took none (the error signallers': an interpreted callee would take that
// function's history entry for its own), and a push at each level of a
// recursion over the data (the reader's, the printer's, copy_tree's, the
// fasd reader's and writer's): a too deep object overflows the value stack,
// a Lisp error, where the machine stack may have no check, and the same
// stack as before fills first.  A push only to keep a local alive is
// needless.

extern "C" {

// Stratified-collector page flags, one byte per page.  SGC_FRESH: a
// stratified page that held no old cell when it joined the mode, so that a
// collection that marks nothing on it may leave it unthreaded.
enum { SGC_WRITABLE = 1, SGC_PAGE = 2, SGC_PERM_WRITABLE = 4, SGC_FRESH = 8 };
extern unsigned char sgc_type_map[MAXPAGE];
extern int sgc_enabled;
extern char *old_rb_start;
extern int32_t first_protectable_page;

static inline bool sgc_page_writable(int32_t pg) {
  return (sgc_type_map[pg] & (SGC_WRITABLE | SGC_PERM_WRITABLE)) != 0;
}

// The pages that hold bytes, at most MAXPAGE + 1 (more than the heap can
// ever have, whatever bytes is); allocates nothing.
static inline int32_t pages_for(int64_t bytes) {
  int64_t p = (bytes + PAGESIZE - 1) / PAGESIZE;
  return p > MAXPAGE ? MAXPAGE + 1 : (int32_t)p;
}

int sgc_start(void);
void sgc_quit(void);
void sgc_restart(void);   // survivors become old; written pages are protected again
void make_writable(int32_t first, int32_t end);
void sgc_flag_new_pages(char *from, int32_t n);
extern int sgc_fault_count;

// The collector.
extern int32_t gc_time;
// The pages below the heap's end that hold no cells or blocks (the saved
// world's static bodies and code), as the last collection counted them.
extern int32_t static_heap_pages;
// When set, called on entering and leaving GBC (the benchmarks time it).
extern vs_fn GBC_enter_hook, GBC_exit_hook;
extern object sSAnotify_gbcA, sSAgbc_messageA;
void gc_stress_setup(void);             // reads TARVI_GC_STRESS and TARVI_GC_COMPACT
void gc_stress_tick(void);

// Pages of cells that a full collection found empty and left unthreaded
// (alloc.cpp): type_map holds the manager's type with this bit.
enum { PAGE_UNTHREADED = 64 };
int64_t free_cells(const struct typemanager *tm);   // on the free list, open and unthreaded
int32_t unthreaded_pages(const struct typemanager *tm);   // the manager's pages left unthreaded
void leave_page_unthreaded(int32_t pg, struct typemanager *tm);
void set_aside_scattered_cells(void);   // after a full sweep: whole pages are handed out first
char *take_page_left_unthreaded(struct typemanager *tm);   // null when none
void static_stack_arrays(const char *extents[4][2]);   // stacks.cpp: the Lisp stacks' static arrays
extern char __data_start[], _end[];   // the executable's static data, from the linker
// Set by tests and by TARVI_GC_COMPACT=1: every full collection moves the
// cells of every sparse page that is not pinned, however few (gbc.cpp).
extern bool gc_compact_always;
int32_t collections_so_far(void);        // of every kind, since the counts were last reset

// Around a handler that may interrupt the taking of a cell: the cell at
// each open page's pointer is kept from the handler, the rest of the page
// is threaded for it (hide_open_cells, after the free lists' cells are
// hidden), and the kept cell is given back after (restore_open_cells,
// before they are).
struct hidden_open_cells {
  int32_t collections;
  struct { char *cell; unsigned char copy[96]; } kept[32];
};
void hide_open_cells(struct hidden_open_cells *saved);
void restore_open_cells(const struct hidden_open_cells *saved);

void GBC_for_cells(enum type t);           // the allocator's collection for a manager
extern bool stratified_mode_wanted;        // SYSTEM::SGC-ON was last given true
bool grow_relocatable_area(int32_t need, int32_t want);   // blocks.cpp; false when no room
void run_after_gbc_hook(enum type t);      // allocates
void enter_mark_origin_block(object *p, int n);
}

