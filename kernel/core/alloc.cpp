// alloc.cpp: type managers, typed pages and the allocation of cells.
//
// Every object lives in a fixed-size cell on a 4096-byte page that holds
// cells of one manager only; `type_map` names the manager of each page.
// Several types share a manager: the smallest registered one whose cell is
// at least as large, unless it keeps its own type alone (conses).  Cell
// sizes are padded so that the sharing is the same as on a 32-bit machine
// (bignums, ratios, long floats and complexes on structure pages, conses on
// pages of their own; streams on symbol pages; and so on).  The table
// of managers and the fast paths of taking cells are in alloc.h; this file
// holds the pages, the slow path and the Lisp functions of the managers.
#include "core/core.h"
#include "host/host.h"
#include "types/types.h"
#include "core/gc.h"

#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

WORLD struct typemanager tm_table[32];
WORLD char type_map[MAXPAGE];
WORLD char *heap_end, *core_end;
WORLD int32_t holepage, new_holepage, nrbpage, real_maxpage;
WORLD int32_t page_multiple, reserve_pages_for_signal_handler = 30;

SI_SPECIAL(sSAafter_gbc_hookA, "*AFTER-GBC-HOOK*", Cnil);
SI_SPECIAL(sSAignore_maximum_pagesA, "*IGNORE-MAXIMUM-PAGES*", Ct);

extern "C" void init_tm(enum type t, const char *name, int size, int nelts, int sgc) {
  struct typemanager *tm = &tm_table[t];
  tm->tm_name = name;
  int32_t pages = pages_for((int64_t)size * nelts);
  int best = sharing_manager([](int i) { return tm_table[i].tm_size; }, t, size);
  if (best >= 0) {
    tm->tm_type = (enum type)best;
    tm_table[best].tm_maxpage += pages;
    tm_table[best].tm_sgc += sgc;
    return;
  }
  tm->tm_type = t;
  tm->tm_size = padded_cell_size(size);
  tm->tm_nppage = (int16_t)(PAGESIZE / tm->tm_size);
  tm->tm_free = OBJNULL;
  tm->tm_nfree = tm->tm_nused = tm->tm_npage = 0;
  tm->tm_maxpage = pages;
  tm->tm_gbccount = 0;
  tm->tm_sgc = (int16_t)sgc;
  tm->tm_sgc_max = 3000;
  tm->tm_sgc_minfree = (int16_t)(0.4 * tm->tm_nppage);
}

extern "C" void set_maxpage(void) {
  page_multiple = getpagesize() / PAGESIZE;
  if (page_multiple == 0) error("PAGESIZE must be factor of getpagesize()");
  struct rlimit data;
  getrlimit(RLIMIT_DATA, &data);
  if (data.rlim_cur == RLIM_INFINITY) {
    real_maxpage = MAXPAGE;
  } else {
    // The limit covers all the process's writable data: the heap window's
    // pages and, outside it, the static data, the mark stack and the C
    // library's heap, for which an allowance is kept.
    constexpr int64_t OUTSIDE_HEAP = 24 << 20;
    int64_t bytes = (int64_t)data.rlim_cur - OUTSIDE_HEAP;
    int64_t pages = (bytes > (int64_t)data.rlim_cur / 2 ? bytes : (int64_t)data.rlim_cur / 2) / PAGESIZE;
    real_maxpage = pages < MAXPAGE ? (int32_t)pages : MAXPAGE;
  }
}

// Take n pages from the bottom of the hole (n >= 0), or make sure the core
// reaches -n pages above heap_end (n < 0).
extern "C" char *alloc_page(int32_t n) {
  if (n >= 0) {
    for (;;) {
      int32_t reserve = in_signal_handler ? 0 : reserve_pages_for_signal_handler;
      if (n < holepage - reserve) break;
      holepage = new_holepage + n;
      if (in_signal_handler) {
        fatal("Cant do relocatable gc in signal handler. Try to allocate more space to save for "
              "allocation during signals: eg to add 20 more do (si::set-hole-size %d %d)\n"
              "...start over ",
              new_holepage, reserve_pages_for_signal_handler + 20);
      }
      GBC(t_relocatable);
    }
    char *e = heap_end;
    holepage -= n;
    if (heap_end == core_end) {
      if (heap_set_brk(core_end + (intptr_t)n * PAGESIZE)) error("Can't allocate.  Good-bye!");
      core_end += (intptr_t)n * PAGESIZE;
    }
    heap_end += (intptr_t)n * PAGESIZE;
    return e;
  }
  int32_t m = (int32_t)((core_end - heap_end) / PAGESIZE);
  if (-n <= m) return heap_end;
  if (heap_brk() != core_end) error("Someone allocated my memory");
  int32_t more = -n - m;
  if (heap_set_brk(core_end + (intptr_t)more * PAGESIZE)) error("Can't allocate.  Good-bye!");
  if (sgc_enabled) sgc_flag_new_pages(core_end, more);
  core_end += (intptr_t)more * PAGESIZE;
  return heap_end;
}

// The page's cells, all free, onto the manager's free list, the last cell
// first; s is the stratified flag of each.
static void thread_cells(char *p, struct typemanager *tm, signed char s) {
  int size = tm->tm_size;
  object f = tm->tm_free;
  for (int i = 0; i < tm->tm_nppage; i++) {
    object x = (object)(p + i * size);
    x->d.t = (unsigned char)tm->tm_type;
    x->d.s = s;
    x->d.m = FREE;
    SET_F_LINK(x, f);
    f = x;
  }
  tm->tm_free = f;
  tm->tm_nfree += tm->tm_nppage;
}

// Allocates.
// The page, of the manager already or fresh, becomes a page of its cells,
// all free, on its free list.
static void format_page(char *p, struct typemanager *tm) {
  int32_t pg = page(p);
  type_map[pg] = (char)tm->tm_type;
  // While the stratified collector runs, a page formatted for one of its
  // managers is a stratified page whose cells may be reclaimed.  The flags
  // are set after the cells are written: a protected page faults on the
  // first write and the fault handler unprotects it.
  bool stratified = sgc_enabled && tm->tm_sgc > 0;
  thread_cells(p, tm, stratified ? 1 : 0);
  if (stratified) sgc_type_map[pg] |= SGC_WRITABLE | SGC_PAGE | SGC_FRESH;
}

extern "C" void add_page_to_freelist(char *p, struct typemanager *tm) {
  format_page(p, tm);
  tm->tm_npage++;
}

/* ---------------------------------------------------------------------- *
 * Pages left unthreaded
 *
 * A full collection outside the stratified mode does not sweep a page on
 * which it marked nothing: the page stays its manager's, every cell on it
 * free, but its cells are handed out only when the manager's list runs
 * dry, so that each dead cell is written once, when it is allocated,
 * instead of once by the sweep and again when allocated.  Until then its
 * type_map entry carries PAGE_UNTHREADED, so that every walk over the pages
 * of cells, and the conservative marking, passes it by.  In the
 * stratified mode, or when the mode starts, one is threaded as a fresh
 * page is, young.
 *
 * Open pages
 *
 * Outside the stratified mode, a page whose cells are all free (a fresh
 * page or one left unthreaded) is not threaded at all when the free list
 * runs dry: it becomes its manager's open page, whose cells are handed out
 * by moving a pointer up from the lowest cell, so that cells made one
 * after the other lie in rising addresses within a page and from page to
 * page (fresh pages come in rising addresses), and a list walks one way
 * from end to end.  A threaded page's free list still gives its cells from
 * the highest down.  The cells from the
 * pointer up hold whatever the page held
 * before, so nothing may walk an open page: the collector, the stratified
 * mode's start and the other walks over the pages close the open pages
 * first (close_open_pages), which threads the cells not yet handed out
 * onto the free list.  The counts see an open page's cells as free.
 * ---------------------------------------------------------------------- */

// The pages left unthreaded are found by their type_map entries, from the
// lowest that may be one, so that neither the sweep nor the allocation
// touches such a page before its cells are handed out.
static WORLD int32_t unthreaded_lowest[32], unthreaded_count[32];
WORLD struct open_page open_pages[32];

static inline bool page_open(const struct typemanager *tm) {
  return open_pages[tm->tm_type].next < open_pages[tm->tm_type].stop;
}

static inline int64_t open_cells(const struct typemanager *tm) {
  const struct open_page *o = &open_pages[tm->tm_type];
  return page_open(tm) ? (o->stop - o->next) / tm->tm_size : 0;
}

/* ---------------------------------------------------------------------- *
 * Scattered cells set aside
 *
 * After a full collection outside the stratified mode, the free cells the
 * sweep threaded, which lie among live ones, wait aside while the manager
 * has whole free pages to hand out: the pages left unthreaded, then fresh
 * ones while they leave it below its limit.  Cells made one after the other
 * then lie next to each other, which a list built amid other allocation
 * and walked later depends on, instead of each in a gap between survivors
 * of the collection.  The cells set aside go back on the free list, in the
 * address order of the sweep, when there is no such page, so that they are
 * used before the next collection all the same; every walk over the pages
 * and cells takes them back first (close_open_pages).
 * ---------------------------------------------------------------------- */

static WORLD object set_aside_free[32];
static WORLD int64_t set_aside_nfree[32];

extern "C" void set_aside_scattered_cells(void) {
  for (int t = t_start; t < t_end; t++) {
    struct typemanager *tm = &tm_table[t];
    if (tm->tm_type != t || tm->tm_free == OBJNULL) continue;
    set_aside_free[t] = tm->tm_free;
    set_aside_nfree[t] = tm->tm_nfree;
    tm->tm_free = OBJNULL;
    tm->tm_nfree = 0;
  }
}

// The manager's cells set aside back in front of its free list.
static void take_back_scattered(struct typemanager *tm) {
  int t = tm->tm_type;
  object f = set_aside_free[t];
  if (f == OBJNULL) return;
  if (tm->tm_free != OBJNULL) {   // rare: cells a signal handler gave back
    object last = f;
    while (F_LINK(last) != OBJNULL) last = F_LINK(last);
    SET_F_LINK(last, tm->tm_free);
  }
  tm->tm_free = f;
  tm->tm_nfree += set_aside_nfree[t];
  set_aside_free[t] = OBJNULL;
  set_aside_nfree[t] = 0;
}

extern "C" int64_t free_cells(const struct typemanager *tm) {
  return tm->tm_nfree + set_aside_nfree[tm->tm_type] + open_cells(tm) +
         (int64_t)unthreaded_count[tm->tm_type] * tm->tm_nppage;
}

extern "C" int32_t unthreaded_pages(const struct typemanager *tm) { return unthreaded_count[tm->tm_type]; }

extern "C" void leave_page_unthreaded(int32_t pg, struct typemanager *tm) {
  int t = tm->tm_type;
  type_map[pg] = (char)(t | PAGE_UNTHREADED);
  if (unthreaded_count[t]++ == 0 || pg < unthreaded_lowest[t]) unthreaded_lowest[t] = pg;
}

// The page, all free, becomes the manager's open page, its pointer at the
// lowest cell.
static void open_page(char *p, struct typemanager *tm) {
  type_map[page(p)] = (char)tm->tm_type;
  struct open_page *o = &open_pages[tm->tm_type];
  o->next = p;
  o->stop = p + (intptr_t)tm->tm_nppage * tm->tm_size;
}

// A page of the manager's with every cell free: an open page outside the
// stratified mode, threaded onto the free list in it.
static void use_free_page(char *p, struct typemanager *tm) {
  if (sgc_enabled) format_page(p, tm);
  else open_page(p, tm);
}

// The manager's lowest page left unthreaded, taken back; null when none.
static char *take_unthreaded_page(struct typemanager *tm) {
  int t = tm->tm_type;
  if (unthreaded_count[t] == 0) return nullptr;
  const char want = (char)(t | PAGE_UNTHREADED);
  int32_t pg = unthreaded_lowest[t], end = page(heap_end);
  while (pg < end && type_map[pg] != want) pg++;
  if (pg >= end) error("lost a page left unthreaded");
  unthreaded_lowest[t] = pg + 1;
  unthreaded_count[t]--;
  type_map[pg] = (char)t;
  return pagetochar(pg);
}

// For the collector's compaction: a page left unthreaded, the manager's
// still, its cells to be written over; null when none.
extern "C" char *take_page_left_unthreaded(struct typemanager *tm) { return take_unthreaded_page(tm); }

// The cells of the open page not yet handed out, from the highest, onto the
// free list, so that the lowest is taken first, as the open page had them.
static void close_open_page(struct typemanager *tm) {
  struct open_page *o = &open_pages[tm->tm_type];
  int size = tm->tm_size;
  object f = tm->tm_free;
  int32_t k = 0;
  for (char *c = o->stop - size; c >= o->next; c -= size, k++) {
    object x = (object)c;
    x->d.t = (unsigned char)tm->tm_type;
    x->d.s = 0;
    x->d.m = FREE;
    SET_F_LINK(x, f);
    f = x;
  }
  tm->tm_free = f;
  tm->tm_nfree += k;
  o->next = o->stop = nullptr;
}

extern "C" void close_open_pages(void) {
  for (int t = t_start; t < t_end; t++) {
    if (tm_table[t].tm_type != t) continue;
    take_back_scattered(&tm_table[t]);
    if (page_open(&tm_table[t])) close_open_page(&tm_table[t]);
  }
}

extern "C" int32_t collections_so_far(void) {
  int32_t n = 0;
  for (int t = 0; t < 32; t++) n += tm_table[t].tm_gbccount;
  return n;
}

// The interrupted code may hold the open page's pointer, about to move it
// up one cell and take the cell it pointed at; that cell is copied and
// made an empty object the handler does not touch, and the cells above it
// go onto the free list for the handler.
extern "C" void hide_open_cells(struct hidden_open_cells *saved) {
  saved->collections = collections_so_far();
  for (int t = t_start; t < t_end; t++) {
    saved->kept[t].cell = nullptr;
    struct typemanager *tm = &tm_table[t];
    struct open_page *o = &open_pages[t];
    if (tm->tm_type != t || !page_open(tm)) continue;
    char *c = o->next;
    static_assert(sizeof saved->kept[t].copy >= 88, "a cell fits the copy");
    memcpy(saved->kept[t].copy, c, (size_t)tm->tm_size);
    saved->kept[t].cell = c;
    o->next = c + tm->tm_size;
    close_open_page(tm);
    object x = (object)c;
    memset(c, 0, (size_t)tm->tm_size);
    x->d.t = (unsigned char)t;
  }
}

// Whatever open page the handler left is closed, and the kept cell becomes
// the open page again, its one cell; the interrupted code's move of the
// pointer, if it comes, then leaves the page used up.  When the handler
// collected, the collector has judged the cell (live if the interrupted
// code held it) and it is not handed out again.
extern "C" void restore_open_cells(const struct hidden_open_cells *saved) {
  bool collected = collections_so_far() != saved->collections;
  for (int t = t_start; t < t_end; t++) {
    char *c = saved->kept[t].cell;
    if (!c) continue;
    struct typemanager *tm = &tm_table[t];
    struct open_page *o = &open_pages[t];
    if (page_open(tm)) close_open_page(tm);
    if (!collected) memcpy(c, saved->kept[t].copy, (size_t)tm->tm_size);
    o->next = collected ? c + tm->tm_size : c;
    o->stop = c + tm->tm_size;
  }
}

// Allocates; may signal.
// The after-collection hook, called with the manager's type name as found or
// interned in SYSTEM (LISP::CONS for conses, SYSTEM::RELOCATABLE-BLOCKS, ...).
extern "C" void run_after_gbc_hook(enum type t) {
  if (sSAafter_gbc_hookA == OBJNULL) return;
  object hook = as_symbol(sSAafter_gbc_hookA)->s_dbind;
  if (hook == Cnil || hook == OBJNULL) return;
  object name = type_name(t);
  object sym = intern(name, system_package);
  ifuncall(hook, 1, sym);
}

// Allocates.
// A page from the hole for the exhaustion report, in a frame of its own: a
// page's address left in the report's frame would be found by the
// conservative scan at a later collection and keep alive whatever then lies
// on the page (take_free_page does the same for the slow path).
__attribute__((noinline)) static void take_page(struct typemanager *tm) { add_page_to_freelist(alloc_page(1), tm); }

static object type_name_string(int t);

// Allocates; may signal.
// The exhaustion error, correctable; continuing retries the allocation.  Its
// arguments are made before it is signalled: the type's name exists already
// (no string cell is needed to report that the strings ran out).
__attribute__((noinline)) static void report_exhausted(struct typemanager *tm) {
  restore_ignore_maximum_pages();
  // What ALLOCATE could still give the manager, before the break loop's pages
  // are handed out.
  int32_t most = tm->tm_npage + available_pages();
  // Signalling and reporting need a few cells of their own: a page from the
  // hole's slack, past the limit, when the collection left almost none; the
  // break loop gets the emergency pages.
  if (free_cells(tm) < tm->tm_nppage && holepage - reserve_pages_for_signal_handler > 1)
    take_page(tm);
  give_emergency_pages(tm);
  char grow[64];
  snprintf(grow, sizeof grow, "ALLOCATE '%s", tm_table[tm->tm_type].tm_name + 1);
  if (tm->tm_type == t_cons) {
    signal_exhausted("The storage for CONS is exhausted.", OBJNULL, tm->tm_npage, grow, most, tm->tm_npage + 1);
  } else {
    signal_exhausted("The storage for ~A is exhausted.", type_name_string(tm->tm_type), tm->tm_npage, grow, most,
                     tm->tm_npage + 1);
  }
}

// Allocates; may signal.
extern "C" void signal_exhausted(const char *what, object name, int32_t pages, const char *grow, int32_t most,
                                 int64_t need) {
  char control[256];
  object args[3];
  int n = 0;
  if (name != OBJNULL) args[n++] = name;
  args[n++] = make_fixnum(pages);
  if (most > pages && most >= need) {
    snprintf(control, sizeof control,
             "%s~%%Currently, ~D pages are allocated.~%%Use (%s n), with n up to ~D, to expand the space.",
             what, grow);
    args[n++] = make_fixnum(most);
  } else {
    snprintf(control, sizeof control,
             "%s~%%Currently, ~D pages are allocated.~%%The heap's maximum of ~D pages is reached.", what);
    args[n++] = make_fixnum(real_maxpage);
  }
  if (n == 2) CEerror(control, "Continues execution.", 2, args[0], args[1]);
  else CEerror(control, "Continues execution.", 3, args[0], args[1], args[2]);
}

// Fresh pages come to a manager in a run that grows with it, an eighth of
// its pages up to MAX_PAGE_RUN, the first opened and the others left
// unthreaded, to be opened in turn.  Managers that grow side by side, the
// conses of a list and the numbers in it, so get runs of adjacent pages of
// their own instead of pages taken in turns: a list walks through adjacent
// pages, several times faster than through pages that alternate with
// another manager's.  A run stays within the manager's limit, what the heap
// has left, and the hole, which it never makes a collection widen; in the
// stratified mode and in a signal handler a manager takes one page.
constexpr int32_t MAX_PAGE_RUN = 64;

static int32_t fresh_run(const struct typemanager *tm, bool below_limit) {
  if (sgc_enabled || in_signal_handler) return 1;
  int32_t n = std::min(std::max(tm->tm_npage / 8, 1), MAX_PAGE_RUN);
  n = std::min(n, tm->tm_maxpage - tm->tm_npage - (below_limit ? 1 : 0));
  n = (int32_t)std::min<int64_t>(n, shared_room() - (below_limit ? 1 : 0));
  n = std::min(n, available_pages());
  n = std::min(n, holepage - reserve_pages_for_signal_handler - 1);
  return std::max(n, 1);
}

// At the shared limit: a page that another manager left unthreaded, given
// to this one, the other's lowest; null when none has one.
static char *take_page_of_another(struct typemanager *tm) {
  for (int t = t_start; t < t_end; t++) {
    struct typemanager *other = &tm_table[t];
    if (other->tm_type != t || other == tm || !unthreaded_count[t]) continue;
    char *p = take_unthreaded_page(other);
    other->tm_npage--;
    tm->tm_npage++;
    return p;
  }
  return nullptr;
}

// Allocates.
// A page of free cells for the manager: one left unthreaded, else a fresh
// one while its limit, the cells' shared limit and the heap allow
// (below_limit: only one that leaves it below them), else, at the shared
// limit, one another manager left unthreaded.  False when a collection
// must come first: no page, or the fresh one brought the manager to its
// limit; with below_limit, when there is no such page.
// Kept out of line so that the page's address, the address of a cell that
// is handed out, never stays in the frame of the slow path, which is live
// through the collection that may follow.
__attribute__((noinline)) static bool take_free_page(struct typemanager *tm, bool below_limit) {
  if (char *p = take_unthreaded_page(tm)) {
    use_free_page(p, tm);
    return true;
  }
  int32_t more = below_limit ? 1 : 0;
  if (tm->tm_npage + more >= tm->tm_maxpage) return false;
  if (shared_room() <= more) {
    char *p = take_page_of_another(tm);
    if (p) use_free_page(p, tm);
    return p != nullptr;
  }
  if (available_pages() <= 0) {
    pages_ran_out();
    return false;
  }
  int32_t run = fresh_run(tm, below_limit);
  char *p = alloc_page(run);
  for (int32_t i = 1; i < run; i++) leave_page_unthreaded(page(p) + i, tm);
  use_free_page(p, tm);
  tm->tm_npage += run;
  return tm->tm_npage < tm->tm_maxpage;
}

// Allocates; may signal.
// The slow path of alloc_object and make_cons: pages, collection, growth.
// It returns when the free list or the open page has a cell.
static void refill(enum type t) {
  struct typemanager *tm = tm_of(t);
  for (;;) {
    if (tm->tm_free != OBJNULL || page_open(tm)) return;
    if (set_aside_free[tm->tm_type] != OBJNULL) {
      if (!take_free_page(tm, true)) take_back_scattered(tm);
      continue;
    }
    if (take_free_page(tm, false)) continue;
    if (collect_for(tm)) {
      if (ignore_maximum_pages()) leave_step_after_exhaustion(tm);
      else report_exhausted(tm);
    }
    run_after_gbc_hook(tm->tm_type);
  }
}

// Allocates; may signal.
// alloc_object past its fast path: pending signals first, then cells from
// the slow path until there is one.
extern "C" object alloc_object_slow(enum type t) {
  if (unlikely(signals_pending)) deliver_pending_signals();
  for (;;) {
    if (object x = take_free_cell(t)) return x;
    refill(t);
  }
}

extern "C" object alloc_object(enum type t) { return alloc_object_inline(t); }

static inline object fill_cons(object x, object a, object d) {
  as_cons(x)->c_car = a;
  as_cons(x)->c_cdr = d;
  return x;
}

// Allocates; may signal.
// The slow path out of line, so that the fast one needs no frame.
__attribute__((noinline)) static object make_cons_slow(object a, object d) {
  return fill_cons(alloc_object_slow(t_cons), a, d);
}

extern "C" object make_cons(object a, object d) {
  object x = likely(!signals_pending) ? take_free_cell(t_cons) : OBJNULL;
  return likely(x != OBJNULL) ? fill_cons(x, a, d) : make_cons_slow(a, d);
}

// Allocates.
extern "C" object type_name(int t) { return make_simple_string(tm_table[t].tm_name + 1); }

// The type names made once at start-up, for the exhaustion report, which
// must not need a fresh string when the strings are what ran out.
static WORLD object type_names[32];

// Allocates.
static object type_name_string(int t) { return type_names[t] ? type_names[t] : type_name(t); }

// May signal.
// The first type, in number order, whose name begins with the given name.
extern "C" int t_from_type(object type) {
  object name = type;
  if (type_of(type) == t_symbol) name = type;
  else if (type_of(type) != t_string) FEerror("Unrecognized type", 0);
  int32_t len = as_string(name)->st_fillp;
  const char *s = as_string(name)->st_self;
  for (int t = t_start; t < 32; t++) {
    const char *n = tm_table[t].tm_name;
    if (!n) continue;
    n++;
    if ((int32_t)strlen(n) >= len && memcmp(n, s, len) == 0) return t;
  }
  FEerror("Unrecognized type", 0);
  return 0;
}

// Allocates; may signal.
extern "C" void init_alloc(void) {
  static WORLD int done;
  if (done) return;
  done = 1;
  malloc_list = Cnil;
  enter_mark_origin(&malloc_list);
  holepage = 150;
  new_holepage = 128;
  nrbpage = 50;
  set_maxpage();
  heap_end = core_end = heap_brk();
  alloc_page(-(holepage + nrbpage));
  rb_start = rb_pointer = heap_end + (intptr_t)holepage * PAGESIZE;
  rb_end = rb_start + (intptr_t)nrbpage * PAGESIZE;
  reset_rb_limit();
  memset(type_map, t_other, sizeof type_map);
  for (const tm_spec &m : tm_specs) init_tm(m.type, m.name, m.size, m.nelts, m.sgc);
  tm_table[t_relocatable].tm_nppage = PAGESIZE;
  tm_table[t_contiguous].tm_nppage = PAGESIZE;
  ncb = 0;
  ncbpage = 0;
  maxcbpage = 512;
}

// The block kinds keep their page counts in the globals of the block
// allocator; the manager table mirrors them when it is read.
static void sync_block_managers() {
  tm_table[t_contiguous].tm_npage = ncbpage;
  tm_table[t_contiguous].tm_maxpage = maxcbpage;
  tm_table[t_relocatable].tm_npage = nrbpage;
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */


// Allocates; may signal.
static int32_t int_arg(object x) {
  if (type_of(x) != t_fixnum) FEwrong_type_argument(make_ordinary("FIXNUM"), x);
  return fix(x);
}

// (ALLOCATE type n &optional really-allocate)
SI_FUNCTION("ALLOCATE", fSallocate, F_ARGD(2, 3, 0, 0))(object type, object count, object really_allocate) {
  int t = t_from_type(type);
  int32_t n = int_arg(count);
  bool really = VFUN_NARGS == 3 && really_allocate != Cnil;
  if (n <= 0) FEerror("Allocate takes positive argument.", 1, count);
  if (t == t_contiguous || t == t_relocatable) {
    object flag = really ? Ct : Cnil;
    VFUN_NARGS = 2;
    if (t == t_contiguous) fSallocate_contiguous_pages(count, flag);
    else fSallocate_relocatable_pages(count, flag);
    RETURN1(Ct);
  }
  struct typemanager *tm = tm_of(t);
  tm->tm_maxpage = n > tm->tm_npage ? n : tm->tm_npage;
  widen_shared_limit(tm->tm_maxpage - tm->tm_npage);
  if (really && tm->tm_npage < n) {
    int32_t need = tm->tm_maxpage - tm->tm_npage;
    if (available_pages() < need)
      FEerror("Can't allocate ~D pages for ~A.", 2, count, type_name(tm->tm_type));
    char *p = alloc_page(need);
    for (int32_t i = 0; i < need; i++) add_page_to_freelist(p + (intptr_t)i * PAGESIZE, tm);
  }
  RETURN1(Ct);
}


// (ALLOCATED type): six values of the manager that serves the type.
SI_FUNCTION("ALLOCATED", fSallocated, F_ARGD(1, 1, 0, 0))(object type) {
  int t = t_from_type(type);
  sync_block_managers();
  struct typemanager *tm = tm_of(t);
  int32_t nfree = (int32_t)free_cells(tm);
  if (t == t_contiguous) nfree = contiguous_free_bytes();
  if (t == t_relocatable) {
    tm->tm_npage = nrbpage = (int32_t)((rb_end - rb_start) / PAGESIZE);
    nfree = (int32_t)(rb_limit - rb_pointer);
  }
  int32_t v[6] = {nfree, tm->tm_npage, tm->tm_maxpage, tm->tm_nppage, tm->tm_gbccount, tm->tm_nused};
  for (int i = 1; i < 6; i++) fcall.values[i] = make_fixnum(v[i]);
  fcall.nvalues = 6;
  return make_fixnum(v[0]);
}

// Allocates.
static object list4(object a, object b, object c, object d) {
  return make_cons(a, make_cons(b, make_cons(c, make_cons(d, Cnil))));
}

// (ALLOCATE-GROWTH type min max percent percent-free)
SI_FUNCTION("ALLOCATE-GROWTH", fSallocate_growth, F_ARGD(5, 5, 0, 0))
(object type, object min, object max, object percent, object percent_free) {
  struct typemanager *tm = tm_of(t_from_type(type));
  int32_t mn = int_arg(min), mx = int_arg(max);
  int32_t pc = int_arg(percent), pf = int_arg(percent_free);
  object old = list4(make_fixnum(tm->tm_min_grow), make_fixnum(tm->tm_max_grow),
                     make_fixnum(tm->tm_growth_percent), make_fixnum(tm->tm_percent_free));
  if (mn >= 0 && mn <= 3000 && mx >= mn && pc >= 0 && pc <= 500 && pf >= 0 && pf <= 100) {
    tm->tm_min_grow = (int16_t)mn;
    tm->tm_max_grow = (int16_t)(mx > 32767 ? 32767 : mx);
    tm->tm_growth_percent = (int16_t)pc;
    tm->tm_percent_free = (int16_t)pf;
  }
  RETURN1(old);
}

// (ALLOCATE-SGC type min max free-percent)
SI_FUNCTION("ALLOCATE-SGC", fSallocate_sgc,
    F_ARGD(4, 4, 0, 0))(object type, object min, object max, object free_percent) {
  struct typemanager *tm = tm_of(t_from_type(type));
  int32_t mn = int_arg(min), mx = int_arg(max), fp = int_arg(free_percent);
  object old = make_cons(make_fixnum(tm->tm_sgc),
                         make_cons(make_fixnum(tm->tm_sgc_max),
                                   make_cons(make_fixnum(tm->tm_sgc_minfree * 100 / tm->tm_nppage), Cnil)));
  if (mn >= 0 && mn <= 3000 && mx >= mn && fp >= 0 && fp <= 100) {
    tm->tm_sgc = (int16_t)mn;
    tm->tm_sgc_max = (int16_t)(mx > 32767 ? 32767 : mx);
    tm->tm_sgc_minfree = (int16_t)(tm->tm_nppage * fp / 100);
  }
  RETURN1(old);
}

// (RESET-NUMBER-USED &optional type)
SI_FUNCTION("RESET-NUMBER-USED", fSreset_number_used, F_ARGD(0, 1, 0, 0))(object type) {
  if (VFUN_NARGS == 1) {
    tm_table[t_from_type(type)].tm_nused = 0;
  } else {
    for (int i = 0; i < 32; i++) tm_table[i].tm_nused = 0;
  }
  RETURN1(Cnil);
}

// (STATICP x): the body pointer lies outside the relocatable area.  Only
// objects with a body pointer in that word are asked; others are not static
// bodies at all.
SI_FUNCTION("STATICP", fSstaticp, F_ARGD(1, 1, 0, 0))(object x) {
  bool has_body = type_of(x) == t_string || type_of(x) == t_vector || type_of(x) == t_array ||
                  type_of(x) == t_bitvector || x == Cnil || type_of(x) == t_symbol;
  if (!has_body) RETURN1(Cnil);
  char *body = type_of(x) == t_symbol ? as_symbol(x)->s_self : (char *)as_array(x)->a_self;
  RETURN1(body < heap_end ? Ct : Cnil);
}

// Allocates; may signal.
// The Lisp functions of this unit come from the registration table.
extern "C" void init_alloc_function(void) {
  enter_mark_origin_block(type_names, 32);
  for (int t = 0; t < 32; t++)
    if (tm_table[t].tm_name) type_names[t] = type_name(t);
}
