// sgc.cpp: the stratified collector.
//
// While the mode is on, only cells on the stratified pages (pages that had
// many free cells when the mode began, and pages added for it) can be
// reclaimed; everything else is old.  Every heap page is write-protected;
// the first write to one faults, and the handler makes the page writable
// for the rest of the mode.  A collection in this mode marks from the roots
// and from the old objects on writable pages, and sweeps writable pages
// only (gbc.cpp).  Protected pages stay readable and executable, since
// compiled code is loaded into the heap.
#include "core/gc.h"

#include <signal.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>

WORLD int sgc_enabled;
WORLD int sgc_fault_count;      // faults outside the heap since the last reset
WORLD unsigned char sgc_type_map[MAXPAGE];
WORLD int32_t first_protectable_page;
WORLD char *old_rb_start;
WORLD char *debug_fault;

// Protected gaps shorter than this between writable runs are left open,
// and writable runs this long are not protected and opened again
// (memory_protect).
constexpr int32_t SGC_GAP = 64, SGC_LONG_RUN = 256;

static inline int32_t heap_page_of(const char *p) { return page(p); }

// May signal.
static void sgc_mprotect(int32_t pg, int32_t n, int writable) {
  if (n <= 0) return;
  int prot = writable & (SGC_WRITABLE | SGC_PERM_WRITABLE) ? PROT_READ | PROT_WRITE | PROT_EXEC
                                                           : PROT_READ | PROT_EXEC;
  if (mprotect(pagetochar(pg), (size_t)n * PAGESIZE, prot)) FEerror("Couldn't protect", 0);
}

// May signal.
// Pages first to end - 1 become writable.
extern "C" void make_writable(int32_t first, int32_t end) {
  if (first < 1) first = 1;
  if (end > MAXPAGE) end = MAXPAGE;
  int32_t run = -1;
  for (int32_t pg = first; pg <= end; pg++) {
    bool todo = pg < end && !sgc_page_writable(pg);
    if (todo && run < 0) run = pg;
    if (!todo && run >= 0) {
      if (sgc_enabled) sgc_mprotect(run, pg - run, SGC_WRITABLE);
      run = -1;
    }
    if (pg < end) sgc_type_map[pg] |= SGC_WRITABLE;
  }
}

// May signal.
// Buffers that native code writes directly are never protected.
extern "C" void perm_writable(char *p, int32_t n) {
  if (n <= 0 || p < DBEGIN || p >= DBEGIN + (intptr_t)MAXPAGE * PAGESIZE) return;
  int32_t first = heap_page_of(p), end = heap_page_of(p + n - 1) + 1;
  bool unprotect = false;
  for (int32_t pg = first; pg < end; pg++) {
    if (!sgc_page_writable(pg)) unprotect = true;
    sgc_type_map[pg] |= SGC_PERM_WRITABLE;
  }
  if (unprotect && sgc_enabled) make_writable(first, end);
}

// Pages the core gains while the mode is on start writable.
extern "C" void sgc_flag_new_pages(char *from, int32_t n) {
  int32_t first = heap_page_of(from);
  for (int32_t pg = first; pg < first + n && pg < MAXPAGE; pg++) sgc_type_map[pg] |= SGC_WRITABLE;
}

static void compute_first_protectable_page(void) {
  if (first_protectable_page) return;
  int32_t pg = page_multiple > 0 ? page_multiple : 1;
  while (pg < page(heap_end) && (unsigned char)type_map[pg] == t_other) {
    sgc_type_map[pg] |= SGC_PERM_WRITABLE;
    pg++;
  }
  first_protectable_page = pg - pg % (page_multiple > 0 ? page_multiple : 1);
  if (first_protectable_page < 1) first_protectable_page = 1;
}

/* ---------------------------------------------------------------------- *
 * The protection fault handler
 * ---------------------------------------------------------------------- */

static void memprotect_handler(int sig, siginfo_t *info, void *context) {
  char *a = (char *)info->si_addr;
  debug_fault = a;
  int32_t pg = a >= DBEGIN && a < core_end ? page(a) : -1;
  if (pg < 0 || pg < first_protectable_page || sgc_page_writable(pg)) {
    // A real fault: hand it to the segmentation catcher, which the
    // faulting instruction reaches when it runs again.
    if (pg < 0) sgc_fault_count++;
    if (sig == SIGSEGV) {
      install_segmentation_catcher();
    } else {
      signal(sig, SIG_DFL);
    }
    return;
  }
  mprotect(pagetochar(pg), PAGESIZE, PROT_READ | PROT_WRITE | PROT_EXEC);
  sgc_type_map[pg] |= SGC_WRITABLE;
}

static void install_memprotect_handler(void) {
  struct sigaction sa = {};
  sa.sa_sigaction = memprotect_handler;
  sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGALRM);
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
}

// May signal.
extern "C" void memory_protect(int on) {
  compute_first_protectable_page();
  int32_t end = page(core_end);
  if (!on) {
    sgc_mprotect(first_protectable_page, end - first_protectable_page, SGC_WRITABLE);
    install_segmentation_catcher();
    signal(SIGBUS, SIG_DFL);
    return;
  }
  install_memprotect_handler();
  // Taking write access away costs a flush of the address translations on
  // every processor the process ran on, per call, whatever its length, and
  // work per page; giving it is cheap.  So a short protected gap between two
  // writable runs is left open (its pages flagged writable: they cost the
  // collections less as roots than the calls would), and each stretch
  // between long writable runs (the hole, the free relocatable space) is
  // protected at once and its short writable runs opened again.  Until they
  // are open no signal handler may write into the heap.
  for (int32_t pg = first_protectable_page; pg < end;) {
    while (pg < end && !sgc_page_writable(pg)) pg++;
    while (pg < end && sgc_page_writable(pg)) pg++;
    int32_t gap = pg;
    while (gap < end && gap - pg < SGC_GAP && !sgc_page_writable(gap)) gap++;
    if (gap < end && gap - pg < SGC_GAP)
      for (; pg < gap; pg++) sgc_type_map[pg] |= SGC_WRITABLE;
  }
  auto writable_run_end = [end](int32_t pg) {
    while (pg < end && sgc_page_writable(pg)) pg++;
    return pg;
  };
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  for (int32_t pg = first_protectable_page; pg < end;) {
    int32_t w = writable_run_end(pg);
    if (w == end || w - pg >= SGC_LONG_RUN) {
      pg = w;
      continue;
    }
    int32_t stop = w;
    for (;;) {
      while (stop < end && !sgc_page_writable(stop)) stop++;
      int32_t r = writable_run_end(stop);
      if (r == end || r - stop >= SGC_LONG_RUN) break;
      stop = r;
    }
    sgc_mprotect(pg, stop - pg, 0);
    for (int32_t a = pg; a < stop;) {
      while (a < stop && !sgc_page_writable(a)) a++;
      int32_t b = std::min(writable_run_end(a), stop);
      sgc_mprotect(a, b - a, SGC_WRITABLE);
      a = b;
    }
    pg = stop;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

/* ---------------------------------------------------------------------- *
 * Starting and stopping the mode
 * ---------------------------------------------------------------------- */

static bool takes_part(int t) { return tm_table[t].tm_type == t && tm_table[t].tm_sgc > 0; }

static void set_page_s(int32_t pg, signed char s) {
  kernel_assert((unsigned char)type_map[pg] < t_end);   // a threaded page of cells
  const struct typemanager *tm = &tm_table[(unsigned char)type_map[pg]];
  char *p = pagetochar(pg);
  for (int i = 0; i < tm->tm_nppage; i++) ((object)(p + i * tm->tm_size))->d.s = s;
}

static bool notify(void) {
  return sSAnotify_gbcA != OBJNULL && as_symbol(sSAnotify_gbcA)->s_dbind != OBJNULL && as_symbol(sSAnotify_gbcA)->s_dbind != Cnil;
}

// The free cells of each page of a manager, counted along the pages rather
// than along the free list, whose order after a few collections is all
// over the heap; the total is checked against the manager's count.
static void count_free_cells(int t, uint16_t *free_on_page) {
  const struct typemanager *tm = &tm_table[t];
  int32_t n = 0, end = page(heap_end);
  for (int32_t pg = 0; pg < end; pg++) {
    free_on_page[pg] = 0;
    if ((unsigned char)type_map[pg] != t) continue;
    char *p = pagetochar(pg);
    int k = 0;
    for (int i = 0; i < tm->tm_nppage; i++) k += ((object)(p + i * tm->tm_size))->d.m == FREE;
    free_on_page[pg] = (uint16_t)k;
    n += k;
  }
  if (n != tm->tm_nfree) printf("[Count differed type(%d)nfree= %d in freelist %d]\n", t, tm->tm_nfree, n);
}

// Allocates.
// Choose the stratified pages of one manager, taking fresh ones from the
// hole when it has too few.
static void choose_pages(int t, uint16_t *free_on_page) {
  struct typemanager *tm = &tm_table[t];
  count_free_cells(t, free_on_page);
  int32_t chosen = (int32_t)((free_cells(tm) - tm->tm_nfree) / tm->tm_nppage), end = page(heap_end);
  for (int32_t pg = 0; pg < end && chosen < tm->tm_sgc_max; pg++)
    if ((unsigned char)type_map[pg] == t && free_on_page[pg] >= tm->tm_sgc_minfree && free_on_page[pg] > 0) {
      sgc_type_map[pg] |= SGC_WRITABLE | SGC_PAGE | (free_on_page[pg] == tm->tm_nppage ? SGC_FRESH : 0);
      chosen++;
    }
  if (saving_system || chosen >= tm->tm_sgc) return;
  // Near the page limit the mode starts with what it found.
  int32_t missing = tm->tm_sgc - chosen, room = available_pages();
  if (missing > room) missing = room;
  if (missing <= 0) return;
  char *p = alloc_page(missing);
  for (int32_t i = 0; i < missing; i++) {
    char *q = p + (intptr_t)i * PAGESIZE;
    add_page_to_freelist(q, tm);
    sgc_type_map[page(q)] |= SGC_WRITABLE | SGC_PAGE | SGC_FRESH;
  }
}

// Allocates.
// Choose the stratified pages of every manager that takes part.  Taking
// pages from the hole may collect for the hole (a collection of the
// relocatable area, the mode still off), whichever manager asked; that
// collection rebuilds every free list, sets the scattered free cells
// aside and may leave pages unthreaded, so that what was counted and
// chosen before it no longer holds: the choice then starts over, from the
// closing of the open pages, which takes the cells set aside back.  The
// collection left the hole room for the pages, so the next round finds
// them among the free ones and takes none.
static void choose_all_pages(uint16_t *free_on_page) {
  for (int round = 0; round < 4; round++) {
    int32_t collections = collections_so_far();
    close_open_pages();   // the choice reads every page's cells
    // The empty pages a full collection left unthreaded stay so: threaded
    // in the mode, they become fresh stratified pages, and until then they
    // stay open.
    for (int32_t pg = 0; pg < page(core_end) && pg < MAXPAGE; pg++) {
      sgc_type_map[pg] &= SGC_PERM_WRITABLE;
      if (pg < page(heap_end) && ((unsigned char)type_map[pg] & PAGE_UNTHREADED)) sgc_type_map[pg] |= SGC_WRITABLE;
    }
    for (int t = t_start; t < t_end; t++)
      if (takes_part(t)) choose_pages(t, free_on_page);
    if (collections_so_far() == collections) return;
  }
}

// Split a manager's free cells: those on stratified pages stay on the free
// list (young, s = 1), the others wait aside (s = 0).  Built along the
// pages, like the counts.
static void split_free_list(int t) {
  struct typemanager *tm = &tm_table[t];
  object keep = OBJNULL, aside = OBJNULL;
  int32_t kept = 0, set_aside = 0, end = page(heap_end);
  for (int32_t pg = 0; pg < end; pg++) {
    if ((unsigned char)type_map[pg] != t) continue;
    bool young = sgc_type_map[pg] & SGC_PAGE;
    char *p = pagetochar(pg);
    for (int i = 0; i < tm->tm_nppage; i++) {
      object c = (object)(p + i * tm->tm_size);
      if (c->d.m != FREE) continue;
      c->d.s = young ? 1 : 0;
      if (young) {
        SET_F_LINK(c, keep);
        keep = c;
        kept++;
      } else {
        SET_F_LINK(c, aside);
        aside = c;
        set_aside++;
      }
    }
  }
  tm->tm_free = keep;
  tm->tm_nfree = kept;
  tm->tm_alt_free = aside;
  tm->tm_alt_nfree = set_aside;
}

// Allocates; may signal.
extern "C" int sgc_start(void) {
  perm_writable((char *)sgc_type_map, (int32_t)sizeof sgc_type_map);
  if (sgc_enabled) return 1;
  // Scratch for the per-page free counts: process memory, not world state.
  static uint16_t free_on_page[MAXPAGE];
  choose_all_pages(free_on_page);
  // New relocatable bodies are taken above the old ones, which stay put;
  // the area grows for them rather than being compacted.
  int32_t n = (int32_t)((rb_end - rb_pointer) / PAGESIZE);
  int32_t want = tm_table[t_relocatable].tm_sgc;
  if (n < want + 1 && !saving_system && ignore_maximum_pages() && grow_relocatable_area(want + 1 - n, want + 1 - n))
    n = (int32_t)((rb_end - rb_pointer) / PAGESIZE);
  int32_t x = n < want ? want : n > 3 ? n - 2 : n;
  old_rb_start = rb_start;
  if (!saving_system) {
    char *b = alloc_relblock(x * PAGESIZE);
    old_rb_start = rb_start;
    rb_start = rb_pointer = (char *)(((uintptr_t)b + PAGESIZE - 1) & ~(uintptr_t)(PAGESIZE - 1));
    if (rb_pointer > rb_limit) rb_pointer = rb_start = b;
  }
  // Split each free list: stratified cells stay, the others wait aside.
  // The split reads every free cell along the pages: a collection since
  // the choice (for room in the relocatable area, when it could not grow)
  // may have set the scattered ones aside, and they are taken back first,
  // or they would stay listed there as well.
  close_open_pages();
  for (int t = t_start; t < t_end; t++)
    if (takes_part(t)) split_free_list(t);
  // The hole and the free end of the relocatable area hold nothing old: they
  // stay writable, so that pages taken from them do not fault.
  for (int32_t pg = page(heap_end); pg < page(heap_end) + holepage && pg < MAXPAGE; pg++)
    sgc_type_map[pg] |= SGC_WRITABLE;
  for (int32_t pg = page(rb_pointer + PAGESIZE - 1); pg < page(core_end) && pg < MAXPAGE; pg++)
    sgc_type_map[pg] |= SGC_WRITABLE;
  memory_protect(1);
  sgc_enabled = 1;
  if (notify()) {
    printf("[SGC on]");
    fflush(stdout);
  }
  return 0;
}

// Protect the pages in [first, end) that are flagged writable, but for
// those that stay open: the permanently writable ones and the empty pages
// left unthreaded, which will take young cells.  Pages protected already
// may be protected again, so one call covers each stretch between open
// pages.  The flags are cleared first and every signal is held off until
// the protection is in place: a store in between would be lost to the
// barrier.
static void protect_written(int32_t first, int32_t end) {
  auto open = [](int32_t pg) {
    unsigned char f = sgc_type_map[pg];
    return (f & SGC_PERM_WRITABLE) || ((f & SGC_WRITABLE) && ((unsigned char)type_map[pg] & PAGE_UNTHREADED));
  };
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  for (int32_t pg = std::max(first, first_protectable_page); pg < end;) {
    while (pg < end && (open(pg) || !(sgc_type_map[pg] & SGC_WRITABLE))) pg++;
    int32_t run = pg, last = pg;
    for (; pg < end && !open(pg); pg++)
      if (sgc_type_map[pg] & SGC_WRITABLE) {
        sgc_type_map[pg] &= (unsigned char)~SGC_WRITABLE;
        last = pg + 1;
      }
    sgc_mprotect(run, last - run, 0);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Allocates; may signal.
// Starting the mode over, because its young space filled with survivors:
// what survived becomes old.  Every young object becomes old at once, so
// no old object points to a young one and every page written since the
// mode began can be protected again.  The work follows the young pages
// and the written ones: the free young cells wait aside with the old free
// ones, the young relocatable bodies join the old ones, and the young
// space starts afresh on the pages the managers take next.
extern "C" void sgc_restart(void) {
  if (!sgc_enabled || page_multiple != 1) {
    sgc_quit();
    sgc_start();
    return;
  }
  for (int t = t_start; t < t_end; t++) {
    if (!takes_part(t)) continue;
    struct typemanager *tm = &tm_table[t];
    object last = OBJNULL;
    for (object c = tm->tm_free; c != OBJNULL; c = F_LINK(c)) {
      c->d.s = 0;
      last = c;
    }
    if (last != OBJNULL) {
      SET_F_LINK(last, tm->tm_alt_free);
      tm->tm_alt_free = tm->tm_free;
    }
    tm->tm_alt_nfree += tm->tm_nfree;
    tm->tm_free = OBJNULL;
    tm->tm_nfree = 0;
  }
  int32_t end = page(heap_end);
  for (int32_t pg = 0; pg < end; pg++)
    if (sgc_type_map[pg] & SGC_PAGE) {
      if ((unsigned char)type_map[pg] < t_end) set_page_s(pg, 0);
      sgc_type_map[pg] &= (unsigned char)~(SGC_PAGE | SGC_FRESH);
    }
  char *young = (char *)(((uintptr_t)rb_pointer + PAGESIZE - 1) & ~(uintptr_t)(PAGESIZE - 1));
  rb_start = rb_pointer = young <= rb_limit ? young : rb_pointer;
  // The hole and the free end of the relocatable area stay open.
  protect_written(first_protectable_page, end);
  protect_written(page(old_rb_start), page(young));
}

// May signal.
extern "C" void sgc_quit(void) {
  if (!sgc_enabled) return;
  memory_protect(0);
  if (notify()) {
    printf("[SGC off]");
    fflush(stdout);
  }
  sgc_enabled = 0;
  rb_start = old_rb_start;
  for (int t = t_start; t < t_end; t++) {
    if (!takes_part(t)) continue;
    struct typemanager *tm = &tm_table[t];
    if (tm->tm_alt_free != OBJNULL) {
      if (tm->tm_free == OBJNULL) {
        tm->tm_free = tm->tm_alt_free;
      } else {
        object c = tm->tm_free;
        while (F_LINK(c) != OBJNULL) c = F_LINK(c);
        SET_F_LINK(c, tm->tm_alt_free);
      }
    }
    tm->tm_nfree += tm->tm_alt_nfree;
    tm->tm_alt_free = OBJNULL;
    tm->tm_alt_nfree = 0;
    for (int32_t pg = 0; pg < page(heap_end); pg++)
      if ((unsigned char)type_map[pg] == t && (sgc_type_map[pg] & SGC_PAGE)) set_page_s(pg, 0);
  }
}

// May signal.
extern "C" void system_error(void) { FEerror("System error", 0); }
