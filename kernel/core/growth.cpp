// growth.cpp: the heap's growth policy: how many pages each kind of
// storage may take before the next collection, and how much room a
// collection leaves.
//
// The invariant.  While *IGNORE-MAXIMUM-PAGES* is true, after each full
// collection every storage may take a step beyond what survived before it
// collects again: a cell manager's limit is at least its live pages and
// its step, the cell managers' pages together may grow by the largest of
// their steps (less the empty pages the collection left them), the
// relocatable area holds its live bodies and its step, and the contiguous
// pages their live ones and theirs.  A step is the growth percent of the
// storage's own live pages or of (a share of) all live data, whichever is
// more, within the minimum and maximum growth settings.  Limits only rise.
// Every growth stays within the room: the memory above the heap's end less
// the hole, the relocatable area counted twice (a relocating collection
// copies it), the 1/32 kept for the mark table and the emergency pages
// held back for an exhaustion report.  While *IGNORE-MAXIMUM-PAGES* is NIL
// the limits are the user's and stay put; when the room runs out the
// kernel clears it, and gives it back once it has reported the exhaustion.
//
// The allocators ask here whether to take a page or collect (alloc.cpp for
// cells, blocks.cpp for blocks), and the collector how large a hole to
// leave and whether a relocating copy fits (gbc.cpp); they keep the pages,
// cells and blocks themselves.
#include "core/core.h"
#include "host/host.h"
#include "types/types.h"
#include "core/gc.h"

#include <algorithm>

// Set when the kernel itself cleared *IGNORE-MAXIMUM-PAGES* because the pages
// ran out, so that the exhaustion report can give the user growth back.
static WORLD bool ignore_cleared_by_kernel;

extern "C" void pages_ran_out(void) {
  if (sSAignore_maximum_pagesA == OBJNULL || as_symbol(sSAignore_maximum_pagesA)->s_dbind == Cnil) return;
  as_symbol(sSAignore_maximum_pagesA)->s_dbind = Cnil;
  ignore_cleared_by_kernel = true;
}

// Called just before an exhaustion error is signalled: the heap keeps
// growing once the user has dropped data, instead of staying at its limits.
extern "C" void restore_ignore_maximum_pages(void) {
  if (!ignore_cleared_by_kernel) return;
  ignore_cleared_by_kernel = false;
  if (sSAignore_maximum_pagesA != OBJNULL) as_symbol(sSAignore_maximum_pagesA)->s_dbind = Ct;
}

// Pages held back from ordinary growth: when a manager is exhausted, the
// report and the break loop that follows it get them, so that the user can
// look around, drop data and go on.  A collection that leaves the manager
// with room holds them back again.
constexpr int32_t EMERGENCY_PAGES = 256;
static WORLD int32_t emergency_reserve = EMERGENCY_PAGES;

extern "C" int32_t available_pages(void) {
  return pages_left(new_holepage) - emergency_reserve;
}

extern "C" int32_t pages_left(int32_t hole) {
  return real_maxpage - page(heap_end) - hole - 2 * nrbpage - real_maxpage / 32;
}

/* ---------------------------------------------------------------------- *
 * Growth
 *
 * A full collection costs time in proportion to all the live data, whatever
 * manager asked for it, so the space a manager may fill before the next one
 * is the growth percent (100 when 0) of its own live pages or of all live
 * data, whichever is more: every collection then follows an allocation of
 * at least that fraction of what survived the last, and collecting stays a
 * bounded share of the run however large the world and the user's data.
 * To all live data a cell manager's step adds a fixed part, 1/16 of the
 * heap's maximum (64 MB of a 1 GiB heap): a collection also costs a scan of
 * the machine stack, the packages and the static data outside the heap,
 * whatever the heap holds, and a small world that collected after every few
 * hundred pages would spend its time there.  The world's own cells count
 * among the live pages, but they lie scattered over pages of their kind
 * and over the static bodies, so that marking them misses the cache at
 * nearly every object: a page of them costs several pages of fresh
 * conses to mark.  With 1/64, a program that keeps little and conses
 * much (symbolic differentiation, 3.5 GB of conses) collected every
 * 18 MB and spent a fifth to a third of its time marking the world
 * again; 1/32 halved that for 16 MB more of memory, and 1/16 halves it
 * again for 32 MB more: such a program (deriv, div2) then reaches about
 * 80 MB, as it does in SBCL, whose nursery is of that size, and spends a
 * tenth of its time collecting instead of a fifth.  (The stratified
 * mode, which does not mark the old world, keeps 1/64.)  A larger world
 * so never collects more often than a smaller one under the same work.
 * That step is shared: outside the stratified mode the cell managers'
 * pages together stay within what is live after a full collection and
 * one step (the largest of their steps), whichever of them takes the
 * pages.  A list of boxed numbers, whose conses and numbers grow side by
 * side, so touches one step of fresh memory between collections, not one
 * per manager.  The empty pages the collection left are part of the step:
 * a manager at the shared limit takes those another left unthreaded
 * before it collects, so that every collection follows a step of pages.
 * The free cells among live ones are not, each manager using its own on
 * top of the step (they count against its own limit): counted against
 * the shared step too, they brought on half as many collections again to
 * a list built amid garbage of three kinds (listwalk-mixed).  Each
 * manager's own limit, its live pages and its step, still bounds it
 * alone; the exhaustion that follows a collection raises that one only,
 * the shared limit having left it a step of fresh or empty pages.  The
 * shared limit only rises, as the others do: set anew at each collection,
 * it cut the room of lists replaced in a ring, after a tree of vectors had
 * been built and dropped, to less than their collections had left it
 * before, and they collected three times a round instead of twice.
 * The contiguous blocks, whose limit reserves nothing, step by all live
 * data too; the relocatable area takes its step from its own use, with an
 * eighth of all live data and a fixed part, 1/32 of the heap's maximum
 * (half the cells': see relocatable_step_base), as the floor: its free
 * space is reserved at once, twice over for its copy, and is cut to what
 * the heap has left near its maximum, but a small world making short-lived
 * bignums or strings would otherwise pay the fixed cost of a collection
 * (the world's own cells are marked each time) more often for its bodies
 * than for its cells; with 1/64, the factorial of 5000 spent more time
 * collecting than multiplying.  The minimum and maximum
 * growth settings bound the step when given; limits only ever rise, so
 * ALLOCATE's value is a lower bound.  While *IGNORE-MAXIMUM-PAGES* is NIL
 * the limits are the user's and stay put.
 * ---------------------------------------------------------------------- */

constexpr int64_t DEFAULT_GROWTH_PERCENT = 100;

// The stratified mode's collections leave the old world unmarked, so its
// young space takes half the fixed part, and so do the full collections of
// its pauses, which size the young space of the next round.
extern "C" int64_t fixed_step_pages(void) {
  return real_maxpage / (sgc_enabled || stratified_mode_wanted ? 64 : 16);
}

// all_share: the pages of all live data that count toward the step (an
// eighth of them for the relocatable area).
extern "C" int32_t growth_pages(const struct typemanager *tm, int64_t live, int64_t all_share) {
  int64_t percent = tm->tm_growth_percent ? tm->tm_growth_percent : DEFAULT_GROWTH_PERCENT;
  int64_t d = (live > all_share ? live : all_share) * percent / 100;
  int64_t lo = tm->tm_min_grow ? tm->tm_min_grow : 1;
  if (d < lo) d = lo;
  if (tm->tm_max_grow && d > tm->tm_max_grow) d = tm->tm_max_grow;
  return d > MAXPAGE ? MAXPAGE : (int32_t)d;
}

// What counts toward a cell manager's step: all live data and the fixed part.
static int64_t cell_step_base(int64_t all_live) { return all_live + fixed_step_pages(); }

// The cell managers' step after a collection that finds the cells in use
// now live.
extern "C" int64_t cell_step_estimate(void) { return cell_step_base(live_pages_total()); }

static inline int64_t live_pages_of(const struct typemanager *tm) {
  int64_t used = (int64_t)tm->tm_npage * tm->tm_nppage - free_cells(tm);
  return (used + tm->tm_nppage - 1) / tm->tm_nppage;
}

// All live data in pages, as the last collection left it: the cells in
// use, the blocks and the static part of the world, whose bodies a
// collection scans with their owners.
extern "C" int64_t live_pages_total(void) {
  int64_t n = 0;
  for (int t = t_start; t < t_end; t++)
    if (tm_table[t].tm_type == t && tm_table[t].tm_nppage) n += live_pages_of(&tm_table[t]);
  n += pages_for(rb_pointer - rb_start);
  return n + ncbpage + static_heap_pages;
}

// The step of one manager: the pages it may take beyond its live ones.
static int64_t step_of(const struct typemanager *tm, int64_t all_live) {
  return growth_pages(tm, live_pages_of(tm), cell_step_base(all_live));
}

static void raise_limit(struct typemanager *tm, int64_t all_live) {
  int64_t want = live_pages_of(tm) + step_of(tm, all_live);
  if (want > tm->tm_maxpage) tm->tm_maxpage = want > MAXPAGE ? MAXPAGE : (int32_t)want;
}

// The limit of the cell managers' pages together (0: none), outside the
// stratified mode while the limits are the policy's; see take_free_page.
static WORLD int64_t cell_pages_limit;

static int64_t cell_pages(void) {
  int64_t n = 0;
  for (int t = t_start; t < t_end; t++)
    if (tm_table[t].tm_type == t) n += tm_table[t].tm_npage;
  return n;
}

static inline bool shared_limit_applies(void) {
  return cell_pages_limit > 0 && !sgc_enabled && ignore_maximum_pages();
}

// Fresh pages the shared limit still allows.
extern "C" int64_t shared_room(void) {
  return shared_limit_applies() ? cell_pages_limit - cell_pages() : (int64_t)MAXPAGE;
}

extern "C" int64_t cell_room(void) { return shared_limit_applies() ? std::max<int64_t>(shared_room(), 0) : -1; }

// Room under the shared limit for d pages more of the cells.
extern "C" void widen_shared_limit(int64_t d) {
  int64_t want = cell_pages() + d;
  if (want > cell_pages_limit) cell_pages_limit = want;
}

// After a full collection: every cell manager's limit, and their shared
// one, the step beyond the pages in use, of which the empty pages, which
// any manager can take, are part; like the others it only rises.
extern "C" void size_managers_after_collection(int64_t all_live) {
  if (!ignore_maximum_pages()) return;
  int64_t step = 0, empty_pages = 0;
  for (int t = t_start; t < t_end; t++) {
    struct typemanager *tm = &tm_table[t];
    if (tm->tm_type != t || !tm->tm_nppage) continue;
    raise_limit(tm, all_live);
    step = std::max(step, step_of(tm, all_live));
    empty_pages += unthreaded_pages(tm);
  }
  cell_pages_limit = std::max(cell_pages_limit, cell_pages() + std::max<int64_t>(step - empty_pages, 0));
}

static int32_t stratified_pages(const struct typemanager *tm) {
  int32_t n = 0, end = page(heap_end);
  for (int32_t pg = first_protectable_page; pg < end; pg++)
    if ((unsigned char)type_map[pg] == tm->tm_type && (sgc_type_map[pg] & SGC_PAGE)) n++;
  return n;
}

// The stratified pages of a manager in the mode, the empty ones that the
// last collection left unthreaded among them.
static int64_t young_pages(const struct typemanager *tm) {
  return stratified_pages(tm) + (free_cells(tm) - tm->tm_nfree) / tm->tm_nppage;
}

// Less than the manager's percent-free setting (10 when 0) of its cells are
// free: of all its pages, or of its stratified pages in the stratified mode.
static bool exhausted(const struct typemanager *tm) {
  int64_t nfree = free_cells(tm);
  if (nfree == 0) return true;
  int32_t percent = tm->tm_percent_free ? tm->tm_percent_free : 10;
  int64_t total = (int64_t)tm->tm_nppage * (sgc_enabled ? young_pages(tm) : tm->tm_npage);
  return nfree * 100 < percent * total;
}

// In the stratified mode: the last collection freed less than half of the
// young cells, which are then mostly survivors.
static bool young_short(const struct typemanager *tm) {
  int64_t nfree = free_cells(tm);
  if (nfree == 0) return true;   // also when there is no young page at all
  return nfree * 2 < (int64_t)tm->tm_nppage * young_pages(tm);
}

// The free cells the manager can use (in the stratified mode: its young
// ones) and the pages still allowed under the limit and left in the heap
// are less than the percent-free setting of its pages.
static bool heap_short(const struct typemanager *tm) {
  int32_t percent = tm->tm_percent_free ? tm->tm_percent_free : 10;
  int64_t room = free_cells(tm);
  int64_t pages = std::min<int64_t>(tm->tm_maxpage - tm->tm_npage, available_pages());
  if (pages > 0) room += pages * tm->tm_nppage;
  return room * 100 < percent * (int64_t)tm->tm_npage * tm->tm_nppage;
}

// The limit each manager had after the last full collection in the
// stratified mode (0: none yet).
static WORLD int32_t limit_at_full[t_end];

// After a collection in the stratified mode, and after a restart of the
// mode, which made its survivors old: the young space for the next round is
// the growth policy's step over the live cells (those set aside on old
// pages count as free), so that collections and restarts, whose cost
// follows the live data, come after work in proportion to it, as outside
// the mode.  Young cells that mostly die young (a structure rebuilt again
// and again) would otherwise be collected at the pace the mode's start
// set, however much live data each collection marks.  The limit rises for
// it up to twice the limit of the last full collection; past that the heap
// is short, and the full collection reclaims the old cells that died.
static void leave_young_room(struct typemanager *tm) {
  if (!sgc_enabled || !ignore_maximum_pages()) return;
  int32_t &base = limit_at_full[tm->tm_type];
  if (base == 0) base = tm->tm_maxpage;
  int64_t free_pages = (free_cells(tm) + tm->tm_alt_nfree) / tm->tm_nppage;
  int64_t live = tm->tm_npage - free_pages;
  int64_t want = growth_pages(tm, live < 0 ? 0 : live, cell_step_base(live_pages_total()));
  int64_t limit = tm->tm_npage + want - free_cells(tm) / tm->tm_nppage;
  limit = std::min<int64_t>(limit, std::min<int64_t>(2 * (int64_t)base, MAXPAGE));
  if (limit > tm->tm_maxpage) tm->tm_maxpage = (int32_t)limit;
}

// Allocates; may signal.
// Collect for the manager; true when it is still exhausted.  In the
// stratified mode, when a collection leaves the young cells mostly
// survivors, they are made old by starting the mode over on fresh pages;
// when that leaves too little young space under the limit, a full
// collection follows (it also compacts the old relocatable bodies), so the
// mode never reports exhaustion that a full collection would cure.
static bool collect_in_mode(struct typemanager *tm) {
  GBC_for_cells(tm->tm_type);
  if (!sgc_enabled) return exhausted(tm);
  if (!young_short(tm)) {
    leave_young_room(tm);
    return false;
  }
  sgc_restart();
  leave_young_room(tm);
  if (!heap_short(tm)) return false;
  sgc_quit();
  GBC(relocation_fits() ? t_relocatable : tm->tm_type);   // near the limit: no room to copy
  bool still = exhausted(tm);
  limit_at_full[tm->tm_type] = tm->tm_maxpage;
  sgc_start();
  return still;
}

// Allocates; may signal.
// A collection that leaves the manager with room, in either mode, holds
// the emergency pages back again for the next exhaustion's report.
extern "C" bool collect_for(struct typemanager *tm) {
  bool still = collect_in_mode(tm);
  if (!still) emergency_reserve = EMERGENCY_PAGES;
  return still;
}

// After a collection that left the manager exhausted, while the limits are
// the policy's: room for its step even when the last collection was a
// stratified one or its own limit was set by ALLOCATE.  The shared limit
// was set by the full collection, which left the cells a step of fresh or
// empty pages.
extern "C" void leave_step_after_exhaustion(struct typemanager *tm) {
  int32_t d = growth_pages(tm, live_pages_of(tm), cell_step_base(live_pages_total()));
  if (tm->tm_maxpage < tm->tm_npage + d) tm->tm_maxpage = tm->tm_npage + d;
}

// The exhaustion report and the break loop after it get the pages held
// back: the reserve is given up and the manager may take them.
extern "C" void give_emergency_pages(struct typemanager *tm) {
  emergency_reserve = 0;
  if (tm->tm_maxpage < tm->tm_npage + EMERGENCY_PAGES) tm->tm_maxpage = tm->tm_npage + EMERGENCY_PAGES;
}

// What counts toward the relocatable area's step (see the growth policy),
// its own live bodies being used pages.  Every collection marks all live
// data, so the bodies allocated between two collections are paced by all
// of it, as the cells are: a tree of small vectors whose bodies are a third
// of what it allocates would otherwise be collected three times as often
// as its cells call for.  Beyond an eighth of all live data the step stays
// within a few times the area's own survivors, so that a world of cells
// does not hold back pages for bodies it never makes; the fixed part serves
// a small world.  The fixed part is half that of the cells (1/32 of the
// heap's maximum; 1/128 in the stratified mode, whose collections do not
// mark the old world): the area's free space is reserved at once, twice
// over, and with the cells' whole part, near the heap's maximum, that room
// was taken from the cells, so that 20 million live conses beside garbage
// collected twice more, for the hole and the area.
constexpr int64_t BODY_STEP_SURVIVORS = 3;

extern "C" int64_t relocatable_fixed_pages(void) { return fixed_step_pages() / 2; }

extern "C" int64_t relocatable_step_base(int64_t all_live, int64_t used) {
  return std::max(all_live / 8, std::min(all_live, BODY_STEP_SURVIVORS * used)) + relocatable_fixed_pages();
}

// Allocates; may signal.
// The growth policy's step for the relocatable area and the contiguous
// pages after a collection that compacted or swept them.
extern "C" void size_blocks_after_collection(int64_t all_live, bool relocated, bool contiguous) {
  if (!ignore_maximum_pages()) return;
  if (relocated) {
    int64_t used = pages_for(rb_pointer - rb_start + RB_RESERVE);
    int64_t want = used + growth_pages(&tm_table[t_relocatable], used, relocatable_step_base(all_live, used));
    if (want > nrbpage) grow_relocatable_area(0, (int32_t)(want - nrbpage));
  }
  if (contiguous) {
    int64_t used = ncbpage - contiguous_free_bytes() / PAGESIZE;
    int64_t want = used + growth_pages(&tm_table[t_contiguous], used, all_live);
    if (want > maxcbpage) maxcbpage = want > MAXPAGE ? MAXPAGE : (int32_t)want;
  }
}

// The hole a relocating collection leaves: at least what was asked for and
// the user's hole size, and room for the heap to grow by the growth policy's
// fraction before the area has to move again, within what the memory holds.
extern "C" int32_t hole_after_collection(int32_t wanted, bool for_blocks) {
  if (wanted < new_holepage) wanted = new_holepage;
  int32_t room = pages_left(0);
  // A collection for blocks keeps a hole that holds what the cells may
  // still take before they collect (their shared limit): the growth below
  // is estimated before the collection, from the heap's size, the full
  // area and all the cells in use, dead ones too, and a large area moved
  // up for it touched its size in fresh memory and left its old pages
  // idle.  Not for the stratified mode (below).
  bool keep = false;
  if (for_blocks && ignore_maximum_pages() && !stratified_mode_wanted) {
    int64_t cells = cell_room();
    keep = cells >= 0 && wanted - reserve_pages_for_signal_handler >= cells;
  }
  int32_t want = !keep && ignore_maximum_pages() && page(heap_end) > wanted ? page(heap_end) : wanted;
  // Room for the cell managers' next step, so that it ends in a collection
  // for cells, not in one for a hole that ran out first: the hole is only
  // address space until the heap grows into it, but each collection for it
  // marks all live data, and a heap that grew by doubling its hole took a
  // collection at each doubling.  A hole too small for the step gets twice
  // the step, so that it holds two rounds of the cells' growth, and the
  // relocatable area above it, which moves up with it into memory not yet
  // touched, does not move again at each collection for a few pages more.
  // Not for the stratified mode, whose collections between its restarts
  // cannot move the area, and which with such a hole collected its young
  // trees three times as often.
  if (!keep && ignore_maximum_pages() && !stratified_mode_wanted) {
    int64_t step = cell_step_estimate();
    if (step > want) want = (int32_t)std::min<int64_t>(2 * step, MAXPAGE);
  }
  if (want > room / 2) {
    int32_t fits = wanted < room ? wanted : room;
    want = room / 2 > fits ? room / 2 : fits;
  }
  return want < new_holepage ? new_holepage : want;
}

// The hole is short of the cell managers' next step: a collection for
// cells then moves the relocatable area too, making the hole anew, where
// it would leave the step to end soon after in a collection for the hole,
// which marks all live data once more.
extern "C" bool hole_short_of_step(void) {
  if (!ignore_maximum_pages() || sgc_enabled || saving_system || in_signal_handler) return false;
  int64_t hole = (int64_t)holepage - reserve_pages_for_signal_handler;
  return hole < cell_step_estimate() / 2 && relocation_fits();
}

// The pages the relocatable area may have after a relocating collection
// that leaves a hole of the given size: half of what remains, the other
// half being the copy space.
extern "C" int32_t relocation_half(int32_t hole) { return (pages_left(hole) + 2 * nrbpage) / 2; }

// Whether a relocating collection now has room for its copy of the area.
extern "C" bool relocation_fits(void) {
  int32_t hole = !sgc_enabled && !saving_system ? hole_after_collection(holepage, false) : holepage;
  int32_t half = relocation_half(hole);
  return nrbpage <= half || rb_pointer - rb_start <= (intptr_t)half * PAGESIZE;
}

// May signal.
// After a relocating collection in the stratified mode the young bodies
// get the growth policy's step over those that survived, as the whole area
// does outside the mode: a young space that the survivors fill would be
// collected again at once, its survivors copied again each time.
extern "C" void size_young_bodies(void) {
  if (!ignore_maximum_pages()) return;
  const struct typemanager *tm = &tm_table[t_relocatable];
  int64_t used = pages_for(rb_pointer - rb_start + RB_RESERVE);
  int64_t want = used + growth_pages(tm, used, relocatable_step_base(live_pages_total(), used));
  int64_t have = pages_for(rb_end - rb_start);
  if (want > have) grow_relocatable_area(0, (int32_t)std::min<int64_t>(want - have, MAXPAGE));
}
