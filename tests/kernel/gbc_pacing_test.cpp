// The collector's pacing: the space between collections follows all the
// live data, user limits stay put, empty pages wait unthreaded until they
// are needed, and the stratified mode grows instead of failing.
#include "support.h"

#include <stdlib.h>

#include <algorithm>

#include "core/gc.h"

namespace {

// Forced collections (TARVI_GC_STRESS) make the counts meaningless.
bool collections_forced() { return getenv("TARVI_GC_STRESS") != nullptr; }

__attribute__((noinline)) void make_garbage(int64_t n) {
  for (int64_t i = 0; i < n; i++) make_cons(Cnil, Cnil);
}

int32_t cons_collections() { return tm_of(t_cons)->tm_gbccount; }

// Collections while `garbage` conses are made beside `live` ones that stay.
int32_t collections_beside(int32_t live, int64_t garbage) {
  object *base = vs_top;
  vs_push(Cnil);
  for (int32_t i = 0; i < live; i++) base[0] = make_cons(Cnil, base[0]);
  GBC(t_cons);   // the step now follows the live data
  int32_t before = cons_collections();
  make_garbage(garbage);
  int32_t n = cons_collections() - before;
  vs_top = base;
  return n;
}

TEST(Pacing, MoreLiveDataNeverMeansMoreCollections) {
  if (collections_forced()) GTEST_SKIP() << "collections are forced";
  const int64_t garbage = 3000000;
  int32_t small = collections_beside(0, garbage);
  int32_t large = collections_beside(2000000, garbage);
  // Each collection comes after at least the fixed part of the step.
  int64_t pages = garbage / tm_of(t_cons)->tm_nppage;
  EXPECT_LE(small, pages / fixed_step_pages() + 1);
  EXPECT_GE(small, 1);
  EXPECT_LE(large, small);
  GBC(t_contiguous);
}

TEST(Pacing, UserLimitsStayPutAndGrowthFollowsAllLiveData) {
  struct typemanager *tm = tm_of(t_cons);
  int32_t saved = tm->tm_maxpage;
  sSAignore_maximum_pagesA->s.s_dbind = Cnil;
  tm->tm_maxpage = tm->tm_npage + 10;
  int32_t limit = tm->tm_maxpage;
  GBC(t_cons);
  EXPECT_EQ(tm->tm_maxpage, limit) << "the user's limit";
  sSAignore_maximum_pagesA->s.s_dbind = Ct;
  GBC(t_cons);
  EXPECT_GE(tm->tm_maxpage, live_pages_total() + fixed_step_pages());
  if (tm->tm_maxpage < saved) tm->tm_maxpage = saved;
}

// Relocatable bodies made beside live cells and live bodies: each
// collection marks all of it, so the bodies made between two collections
// follow all the live data too, up to three times the surviving bodies,
// not only the survivors.
TEST(Pacing, BodiesBetweenCollectionsFollowAllLiveData) {
  if (collections_forced()) GTEST_SKIP() << "collections are forced";
  object *const base = vs_top;
  vs_push(Cnil);
  vs_push(Cnil);
  // Bodies of three quarters of the fixed part, and cells of three times it.
  const int64_t conses = 3 * fixed_step_pages() * tm_of(t_cons)->tm_nppage;
  for (int64_t i = 0; i < conses; i++) base[0] = make_cons(Cnil, base[0]);
  base[1] = alloc_simple_vector((int32_t)(fixed_step_pages() * 3 / 4 * PAGESIZE / sizeof(object)), aet_object);
  array_allocself(base[1], 0, Cnil);
  GBC(t_relocatable);
  int64_t bodies = pages_for(rb_pointer - rb_start);
  int64_t step = std::min<int64_t>(live_pages_total(), 3 * bodies);
  ASSERT_GT(step, bodies + relocatable_fixed_pages()) << "the case must tell the survivors from all live data";
  struct typemanager *tm = &tm_table[t_relocatable];
  int32_t before = tm->tm_gbccount;
  const int32_t rounds = 4;
  for (int64_t i = 0; i < rounds * step; i++) alloc_relblock(PAGESIZE);
  EXPECT_LE(tm->tm_gbccount - before, rounds);
  vs_top = base;
  GBC(t_contiguous);
}

// Bodies made and dropped beside little live data, as a loop of bignum
// arithmetic makes them: each collection for them comes after at least the
// area's fixed part of the step (half the cells'), since each also marks
// the world's own cells.
TEST(Pacing, BodyGarbageCollectsOncePerFixedStep) {
  if (collections_forced()) GTEST_SKIP() << "collections are forced";
  GBC(t_relocatable);
  struct typemanager *tm = &tm_table[t_relocatable];
  int32_t before = tm->tm_gbccount;
  const int64_t rounds = 3;
  for (int64_t i = 0; i < rounds * relocatable_fixed_pages(); i++) alloc_relblock(PAGESIZE);
  EXPECT_LE(tm->tm_gbccount - before, rounds);
  GBC(t_relocatable);
}

// A list that grows the heap well past its size: the collections on the
// way are the cell manager's, each after a growth step, with the hole made
// wide enough for the step each time.  When the hole only doubled, the
// heap took a collection for the hole at every doubling, and one for
// cells that found little hole left was followed soon after by one for
// the hole.
TEST(Pacing, AGrowingHeapCollectsForCellsNotForItsHole) {
  if (collections_forced()) GTEST_SKIP() << "collections are forced";
  GBC(t_relocatable);
  int32_t holes = tm_table[t_relocatable].tm_gbccount, conses = cons_collections();
  int32_t pages = page(heap_end);
  object *base = vs_top;
  vs_push(Cnil);
  const int64_t n = free_cells(tm_of(t_cons)) + 6 * fixed_step_pages() * tm_of(t_cons)->tm_nppage;
  for (int64_t i = 0; i < n; i++) base[0] = make_cons(Cnil, base[0]);
  ASSERT_GT(page(heap_end), pages + 4 * fixed_step_pages()) << "the heap must grow";
  EXPECT_EQ(tm_table[t_relocatable].tm_gbccount - holes, 0) << "no collection for the hole";
  EXPECT_LE(cons_collections() - conses, 4) << "each step at least doubles the list";
  vs_top = base;
  GBC(t_contiguous);
}

int64_t pages_of_conses_and_fixnums() { return tm_of(t_cons)->tm_npage + tm_of(t_fixnum)->tm_npage; }

// Pairs of a cons and a boxed fixnum in it, made and dropped, as the sum
// over a list of numbers makes them.
__attribute__((noinline)) void make_number_garbage(int64_t n) {
  for (int64_t i = 0; i < n; i++) make_cons(make_fixnum(1000000 + i), Cnil);
}

// Conses and fixnums made side by side share one step: between two
// collections the two managers together take at most one step of fresh
// pages, not one each, and each collection still follows at least half a
// step of their allocation.
TEST(Pacing, ManagersGrowingSideBySideShareOneStep) {
  if (collections_forced()) GTEST_SKIP() << "collections are forced";
  GBC(t_cons);
  const int64_t step = cell_step_estimate(), before = pages_of_conses_and_fixnums();
  const int32_t collections = collections_so_far();
  const int64_t per_page = std::min(tm_of(t_cons)->tm_nppage, tm_of(t_fixnum)->tm_nppage);
  const int64_t rounds = 4;
  make_number_garbage(rounds * step * per_page);
  int32_t n = collections_so_far() - collections;
  EXPECT_GE(n, 2);
  EXPECT_LE(n, 2 * 2 * rounds + 1);
  // A run of fresh pages never passes the shared limit; the slack is for
  // pages the report or a signal handler may take.
  EXPECT_LE(pages_of_conses_and_fixnums() - before, step + 8) << "step " << step;
  GBC(t_contiguous);
}

// Boxed numbers made and dropped, then conses: the conses, at the shared
// limit, take the empty pages the numbers left instead of fresh ones.
TEST(Pacing, EmptyPagesOfOneManagerServeAnother) {
  if (collections_forced()) GTEST_SKIP() << "collections are forced";
  struct typemanager *fixnums = tm_of(t_fixnum);
  GBC(t_cons);
  const int64_t step = cell_step_estimate();
  for (int64_t i = 0; i < step * fixnums->tm_nppage; i++) make_fixnum(1000000 + i);
  GBC(t_cons);
  const int32_t number_pages = fixnums->tm_npage;
  const int64_t before = pages_of_conses_and_fixnums();
  ASSERT_GT(number_pages, step / 2) << "the numbers must leave empty pages";
  make_garbage(2 * step * tm_of(t_cons)->tm_nppage);
  EXPECT_LT(fixnums->tm_npage, number_pages) << "the conses took none of the numbers' pages";
  EXPECT_LE(pages_of_conses_and_fixnums() - before, step + 8);
  GBC(t_contiguous);
}

// Collections for bodies made and dropped beside a live list, with a hole
// that holds what the cells may still take before they collect, leave the
// hole and the area where they are.  The cells' step estimated before such
// a collection counts the full area and all the cells in use, dead ones
// too; when the hole was widened for it, the area moved up into memory
// never touched and its old pages stayed idle.
TEST(Pacing, DeadBodiesDoNotMoveTheArea) {
  if (collections_forced()) GTEST_SKIP() << "collections are forced";
  object *const base = vs_top;
  vs_push(Cnil);
  for (int32_t i = 0; i < 200000; i++) base[0] = make_cons(Cnil, base[0]);
  GBC(t_relocatable);
  ASSERT_GE(cell_room(), 0) << "the cells have a shared limit";
  ASSERT_GE(holepage - reserve_pages_for_signal_handler, cell_room()) << "the case needs a hole for the cells";
  char *const start = rb_start;
  struct typemanager *tm = &tm_table[t_relocatable];
  const int32_t collections = tm->tm_gbccount;
  while (tm->tm_gbccount - collections < 3) alloc_relblock(PAGESIZE);
  EXPECT_EQ(rb_start, start);
  vs_top = base;
  GBC(t_contiguous);
}

TEST(Pacing, EmptyPagesWaitUnthreadedUntilNeeded) {
  if (collections_forced()) GTEST_SKIP() << "collections are forced";
  struct typemanager *tm = tm_of(t_cons);
  GBC(t_cons);
  make_garbage(200000);
  GBC(t_cons);
  int64_t all = free_cells(tm);
  ASSERT_GT(all, tm->tm_nfree) << "whole pages of garbage are left unthreaded";
  int32_t pages = tm->tm_npage;
  // Using up the free list opens a waiting page instead of taking a new one.
  vs_push(Cnil);
  int64_t taken = 0;
  for (; tm->tm_nfree > 0; taken++) vs_head = make_cons(Cnil, vs_head);
  vs_head = make_cons(Cnil, vs_head);
  taken++;
  EXPECT_EQ(tm->tm_npage, pages);
  EXPECT_EQ(free_cells(tm), all - taken);
  int32_t n = 0;
  for (object x = tm->tm_free; x != OBJNULL; x = F_LINK(x)) {
    ASSERT_EQ(x->d.m, FREE);
    n++;
  }
  EXPECT_EQ(n, tm->tm_nfree);
  vs_popp;
}

// More live data than the mode's young space and the limits at its start:
// the mode grows, or collects fully, and reports nothing.
TEST(Stratified, GrowsInsteadOfReportingExhaustion) {
  sgc_start();
  int32_t pages = tm_of(t_cons)->tm_npage;
  // More than every free cell, the empty pages the mode starts with too.
  static int64_t live;
  live = free_cells(tm_of(t_cons)) + 600000;
  lisp_error e;
  bool signalled = signals_lisp_error(
      [] {
        vs_push(Cnil);
        for (int64_t i = 0; i < live; i++) vs_head = make_cons(Cnil, vs_head);
        int64_t n = 0;
        for (object l = vs_head; l != Cnil; l = l->c.c_cdr) n++;
        EXPECT_EQ(n, live);
        vs_popp;
      },
      &e);
  EXPECT_FALSE(signalled) << e.message;
  EXPECT_GT(tm_of(t_cons)->tm_npage, pages);
  sgc_quit();
  GBC(t_contiguous);
}

}  // namespace
