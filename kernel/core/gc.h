// gc.h: the collector and the stratified collector, for the units that
// manage the heap.
#pragma once

#include "core/core.h"
#include "host/host.h"
#include "types/types.h"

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
void gc_stress_setup(void);             // reads TARVI_GC_STRESS
void gc_stress_tick(void);

// Pages of cells that a full collection found empty and left unthreaded
// (alloc.cpp): type_map holds the manager's type with this bit.
enum { PAGE_UNTHREADED = 64 };
int64_t free_cells(const struct typemanager *tm);   // on the free list, open and unthreaded
void leave_page_unthreaded(int32_t pg, struct typemanager *tm);
void set_aside_scattered_cells(void);   // after a full sweep: whole pages are handed out first

// The open page of each manager (alloc.cpp): its cells from stop + size up
// to next are free but unthreaded, and are handed out from next down; none
// when next <= stop.  Anything that walks the cells of the pages closes
// the open pages first (close_open_pages, core.h).
struct open_page { char *next, *stop; };
extern struct open_page open_pages[32];

// The first word of a cell taken from an open page, in one store: the type
// in the first byte, no flag, not stratified (there is no open page in the
// stratified mode), unmarked.
static inline object open_cell_header(char *c, enum type t) {
  static_assert(offsetof(struct dummy, t) == 0 && offsetof(struct dummy, m) == 3 && sizeof(struct dummy) == 4,
                "the first word of a cell");
  uint32_t header = (unsigned char)t;
  __builtin_memcpy(c, &header, sizeof header);
  return (object)c;
}

// The allocation's fast path: a cell of t's manager from its free list, else
// from its open page, its first word that of a fresh object of type t
// (unmarked; a cell from the free list keeps its stratified flag); OBJNULL
// when there is neither.  Allocates nothing else, runs no signal handler.
static inline object take_free_cell(enum type t) {
  struct typemanager *tm = tm_of(t);
  object x = tm->tm_free;
  if (likely(x != OBJNULL)) {
    tm->tm_free = F_LINK(x);
    tm->tm_nfree--;
    tm->tm_nused++;
    x->d.t = (unsigned char)t;
    x->d.m = 0;
    return x;
  }
  struct open_page *o = &open_pages[tm->tm_type];
  char *c = o->next;
  if (unlikely(c <= o->stop)) return OBJNULL;
  // The header first: a handler that runs before the pointer moves keeps
  // this cell for the interrupted code, and one that collects then finds a
  // fresh object in it.
  object cell = open_cell_header(c, t);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  o->next = c - tm->tm_size;
  tm->tm_nused++;
  // The cells below are written soon, one after the other.
  __builtin_prefetch(c - 512, 1);
  return cell;
}

// Allocates; may signal.
object alloc_object_slow(enum type t);   // what follows when the fast path fails

// Allocates: alloc_object with its fast path inline, for the kernel's
// makers of small objects on hot paths.
static inline object alloc_object_inline(enum type t) {
  object x = likely(!signals_pending) ? take_free_cell(t) : OBJNULL;
  return likely(x != OBJNULL) ? x : alloc_object_slow(t);
}
// Block sizes are rounded to 8 bytes, in 64 bits: a request just under
// 2^31 must not wrap.
static inline int64_t round_block(int64_t n) { return (n + 7) & ~(int64_t)7; }

// The relocatable allocation's fast path: n bytes (rounded already) bumped
// off the area when they fit below its limit, else null with nothing done.
// Allocates nothing else, runs no signal handler.
static inline char *take_relblock(int64_t n) {
  char *p = rb_pointer;
  if (unlikely(rb_limit - p < n)) return nullptr;
  rb_pointer = p + n;
  return p;
}

// Allocates; may signal.
char *alloc_relblock_slow(int64_t n);   // collection, growth, exhaustion

// Allocates: alloc_relblock with its fast path inline.
static inline char *alloc_relblock_inline(int32_t size) {
  int64_t n = round_block(size < 0 ? 0 : size);
  char *p = likely(!signals_pending) ? take_relblock(n) : nullptr;
  return likely(p != nullptr) ? p : alloc_relblock_slow(n);
}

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

// Growth (alloc.cpp).  Until *IGNORE-MAXIMUM-PAGES* exists (early start-up)
// limits are ignored.
static inline bool ignore_maximum_pages(void) {
  return sSAignore_maximum_pagesA == OBJNULL || sSAignore_maximum_pagesA->s.s_dbind != Cnil;
}
void pages_ran_out(void);                  // the pages ran out: limits become hard
void restore_ignore_maximum_pages(void);   // before an exhaustion report
int32_t growth_pages(const struct typemanager *tm, int64_t live, int64_t all_share);
int64_t live_pages_total(void);
void size_managers_after_collection(int64_t all_live);
void size_blocks_after_collection(int64_t all_live, bool relocated, bool contiguous);
int32_t hole_after_collection(int32_t wanted);
bool relocation_fits(void);                // room for a relocating collection's copy
bool grow_relocatable_area(int32_t need, int32_t want);   // false when no room
int64_t relocatable_step_base(int64_t all_live, int64_t used);
void run_after_gbc_hook(enum type t);      // allocates
void enter_mark_origin_block(object *p, int n);
}

