// Typed pages, the managers' bookkeeping, blocks and the runtime's malloc.
#include "support.h"
#include "core/gc.h"
#include "gc_objects.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

int32_t free_list_length(struct typemanager *tm) {
  int32_t n = 0;
  for (object x = tm->tm_free; x != OBJNULL; x = F_LINK(x)) {
    EXPECT_EQ(x->d.m, FREE);
    n++;
  }
  return n;
}

// Every manager's counts agree with its pages and its free list.
void expect_managers_consistent() {
  int32_t pages[32] = {};
  for (int32_t p = 0; p < MAXPAGE; p++) {
    int t = (unsigned char)type_map[p] & ~PAGE_UNTHREADED;
    if (t < 32) pages[t]++;
  }
  for (int t = t_start; t < t_end; t++) {
    struct typemanager *tm = &tm_table[t];
    if (tm->tm_type != t) continue;     // shares another manager
    SCOPED_TRACE(tm->tm_name);
    EXPECT_EQ(pages[t], tm->tm_npage);
    EXPECT_EQ(free_list_length(tm), tm->tm_nfree);
    EXPECT_LE(free_cells(tm), tm->tm_npage * tm->tm_nppage);
    EXPECT_EQ(tm->tm_nppage, PAGESIZE / tm->tm_size);
  }
  EXPECT_EQ(pages[t_contiguous], ncbpage);
}

TEST(Managers, SharingFollowsPaddedSizes) {
  struct { enum type t, manager; } table[] = {
      {t_bignum, t_structure}, {t_ratio, t_structure}, {t_longfloat, t_structure}, {t_complex, t_structure},
      {t_cons, t_cons},        {t_stream, t_symbol},  {t_shortfloat, t_fixnum}, {t_character, t_fixnum},
      {t_random, t_fixnum},    {t_readtable, t_fixnum}, {t_spice, t_fixnum},  {t_hashtable, t_array},
      {t_vector, t_array},     {t_bitvector, t_array}, {t_pathname, t_array}, {t_cclosure, t_array},
      {t_closure, t_array},    {t_gfun, t_sfun},      {t_vfun, t_sfun},       {t_afun, t_sfun},
      {t_cfdata, t_sfun},      {t_string, t_string},  {t_package, t_package}, {t_cfun, t_cfun},
  };
  for (auto &row : table) EXPECT_EQ(tm_table[row.t].tm_type, row.manager) << tm_table[row.t].tm_name;
  // The fast paths take each type's manager and cell size from the layout
  // compiled in: it must be the one the managers were made with.
  for (int t = t_start; t < t_end; t++) {
    EXPECT_EQ(tm_table[t].tm_type, cell_manager((enum type)t)) << tm_table[t].tm_name;
    EXPECT_EQ(tm_of(t)->tm_size, cell_size((enum type)t)) << tm_table[t].tm_name;
  }
  // Each type's record fits its manager's cell.
  EXPECT_LE(sizeof(struct symbol), (size_t)tm_of(t_symbol)->tm_size);
  EXPECT_LE(sizeof(struct stream), (size_t)tm_of(t_stream)->tm_size);
  EXPECT_LE(sizeof(struct package), (size_t)tm_of(t_package)->tm_size);
  EXPECT_LE(sizeof(struct longfloat_struct), (size_t)tm_of(t_longfloat)->tm_size);
  EXPECT_LE(sizeof(struct readtable), (size_t)tm_of(t_readtable)->tm_size);
  EXPECT_LE(sizeof(struct cclosure), (size_t)tm_of(t_cclosure)->tm_size);
  EXPECT_LE(sizeof(struct cfdata), (size_t)tm_of(t_cfdata)->tm_size);
}

TEST(Managers, MillionConsesAndManyStrings) {
  expect_managers_consistent();
  int32_t used_before = tm_of(t_cons)->tm_nused;
  object *base = vs_top;
  object list = Cnil;
  vs_push(list);
  const int n = 1000000;
  for (int i = 0; i < n; i++) {
    list = make_cons(Cnil, list);
    vs_head = list;
  }
  EXPECT_EQ(tm_of(t_cons)->tm_nused - used_before, n);
  // Strings of assorted sizes, some with bodies in contiguous blocks.
  object strings = Cnil;
  vs_push(strings);
  for (int i = 0; i < 10000; i++) {
    int len = (i * 7919) % 3000;
    object s = alloc_simple_string(len);
    if (i % 5 == 0 && len) s->st.st_self = alloc_contblock(len);
    memset(s->st.st_self, 'a' + i % 26, len);
    strings = make_cons(s, strings);
    vs_head = strings;
  }
  int count = 0;
  for (object l = list; l != Cnil; l = l->c.c_cdr) count++;
  EXPECT_EQ(count, n);
  int i = 10000;
  for (object l = strings; l != Cnil; l = l->c.c_cdr) {
    i--;
    object s = l->c.c_car;
    int len = (i * 7919) % 3000;
    ASSERT_EQ(s->st.st_fillp, len);
    for (int k = 0; k < len; k++) ASSERT_EQ(s->st.st_self[k], 'a' + i % 26);
  }
  EXPECT_EQ(i, 0);
  expect_managers_consistent();
  vs_top = base;
}

TEST(Managers, FreshPageHandsOutLowestCellFirst) {
  struct typemanager *tm = tm_of(t_cons);
  // The cells taken are kept, so that a collection on the way gives none
  // back and the free list does run dry.
  object *base = vs_top;
  vs_push(Cnil);
  while (tm->tm_nfree) vs_head = make_cons(Cnil, vs_head);
  object first = make_cons(Cnil, Cnil);
  object second = make_cons(Cnil, Cnil);
  EXPECT_LT((char *)first, (char *)second);
  EXPECT_EQ(page(first), page(second));
  vs_top = base;
}

// Takes cells of type t (conses, or long floats), kept on the value stack,
// until the next one comes from an open page: one of dead cells left
// unthreaded when there is one.
object kept_cell(enum type t) {
  return t == t_cons ? make_cons(Cnil, vs_head) : make_cons(make_longfloat(1.5), vs_head);
}

void use_up_free_list(enum type t) {
  struct typemanager *tm = tm_of(t);
  for (int i = 0; i < 20000; i++) t == t_cons ? make_cons(Cnil, Cnil) : make_longfloat(0.5);
  GBC(t_cons);
  while (tm->tm_nfree) vs_head = kept_cell(t);
}

void use_up_cons_free_list() { use_up_free_list(t_cons); }

// A run of cells of a type that shares its manager comes off that
// manager's free list or open page, in the order single takes would give
// them, each a fresh object of the type, chained as the fill saw them.
TEST(Managers, RunOfCellsOfASharedType) {
  struct typemanager *tm = tm_of(t_longfloat);
  ASSERT_EQ(tm, tm_of(t_structure));
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "off the open page" : "off the free list");
    object *base = vs_top;
    vs_push(Cnil);
    if (open) {
      use_up_free_list(t_longfloat);
      // The open page is the next source, with room for the run.
      struct open_page *o = &open_pages[t_structure];
      for (int i = 0; i < 100000 && (tm->tm_nfree >= 4 || o->stop - o->next < 4 * tm->tm_size); i++)
        vs_head = kept_cell(t_longfloat);
    } else {
      if (tm->tm_nfree < 4) vs_head = kept_cell(t_longfloat);
      close_open_pages();                   // its cells join the free list
    }
    int32_t collections = collections_so_far();
    char *expected = open ? open_pages[t_structure].next : (char *)tm->tm_free;
    int32_t nused = tm->tm_nused;
    std::vector<std::pair<object, object>> seen;
    object head = take_cells(t_longfloat, 4, [&](object x, object following) {
      x->LF.LFVAL = 0.5 * (double)seen.size();
      seen.push_back({x, following});
    });
    ASSERT_NE(head, OBJNULL);
    ASSERT_EQ(seen.size(), 4u);
    if (collections_so_far() == collections) {   // (none forced on the way, as under TARVI_GC_STRESS)
      EXPECT_EQ((char *)head, expected);
    }
    EXPECT_EQ(tm->tm_nused, nused + 4);
    for (size_t i = 0; i < seen.size(); i++) {
      object x = seen[i].first;
      EXPECT_EQ(type_of(x), t_longfloat);
      EXPECT_EQ(x->d.m, 0);
      EXPECT_EQ((unsigned char)type_map[page(x)], t_structure);
      EXPECT_EQ(seen[i].second, i + 1 < seen.size() ? seen[i + 1].first : OBJNULL);
      if (open && i > 0) {
        EXPECT_EQ((char *)x, (char *)seen[i - 1].first + tm->tm_size);
      }
    }
    // Too long a run for either source: nothing is taken.
    nused = tm->tm_nused;
    int32_t too_many = tm->tm_nfree + (int32_t)tm->tm_nppage + 1;
    EXPECT_EQ(take_cells(t_longfloat, too_many, [](object, object) {}), OBJNULL);
    EXPECT_EQ(tm->tm_nused, nused);
    vs_top = base;
  }
  expect_managers_consistent();
}

// An open page's cells not yet handed out hold what the page held before
// (dead conses, or zeros on a fresh page); closing it, as every walk over
// the pages does first, makes each of them a free cell on the free list,
// and the counts agree throughout.
TEST(Managers, OpenPageReadsAsFreeCellsOnceClosed) {
  struct typemanager *tm = tm_of(t_cons);
  object *base = vs_top;
  vs_push(Cnil);
  use_up_cons_free_list();
  object mine[10];
  int32_t collections = collections_so_far();
  int64_t free_before = free_cells(tm);
  for (object &x : mine) {
    x = make_cons(Cnil, vs_head);
    vs_head = x;
  }
  close_open_pages();
  bool collected = collections_so_far() != collections;
  if (!collected) {
    EXPECT_EQ(free_cells(tm), free_before - 10);
  }
  expect_managers_consistent();
  char *p = pagetochar(page(mine[0]));
  int taken = 0;
  for (int i = 0; i < tm->tm_nppage; i++) taken += ((object)(p + i * tm->tm_size))->d.m != FREE;
  if (!collected) {
    EXPECT_EQ(taken, 10) << "the cells not handed out are free";
  }
  GBC(t_cons);
  expect_managers_consistent();
  for (object x : mine) EXPECT_EQ(x->d.m, 0);
  vs_top = base;
}

// After a full collection the cells freed among survivors wait while a
// whole free page is left: conses made one after the other lie next to
// each other, the lowest first, not in the gaps between survivors.  Once
// the whole pages (and the fresh ones the limit allows) are used, the
// scattered cells are handed out in address order, before any collection.
TEST(Managers, WholeFreePagesComeBeforeScatteredCells) {
  struct typemanager *tm = tm_of(t_cons);
  object *base = vs_top;
  vs_push(Cnil);
  use_up_cons_free_list();
  // Pages with every fifth cons kept, then pages of garbage only.
  for (int i = 0; i < 5 * tm->tm_nppage; i++) {
    if (i % 5 == 0) vs_head = make_cons(Cnil, vs_head);
    else make_cons(Cnil, Cnil);
  }
  for (int i = 0; i < 3 * tm->tm_nppage; i++) make_cons(Cnil, Cnil);
  GBC(t_cons);
  expect_managers_consistent();
  ASSERT_GT(free_cells(tm), tm->tm_nfree) << "the scattered cells wait aside";
  int32_t collections = collections_so_far();
  const int n = tm->tm_nppage;
  std::vector<char *> cells;
  for (int i = 0; i < n; i++) {
    vs_head = make_cons(Cnil, vs_head);
    cells.push_back((char *)vs_head);
  }
  // (A collection forced on the way, as under TARVI_GC_STRESS, starts over.)
  const bool forced = getenv("TARVI_GC_STRESS") != nullptr;
  if (collections_so_far() == collections) {
    for (int i = 1; i < n; i++) ASSERT_EQ(cells[i], cells[i - 1] + tm->tm_size) << "cell " << i;
  }
  // With no fresh page allowed, every free cell, the scattered ones
  // included, is handed out before a collection is due.
  int32_t limit = tm->tm_maxpage;
  tm->tm_maxpage = tm->tm_npage;
  for (int64_t k = free_cells(tm); k > 1; k--) vs_head = make_cons(Cnil, vs_head);
  if (!forced) {
    EXPECT_EQ(collections_so_far(), collections);
  }
  tm->tm_maxpage = limit;
  expect_managers_consistent();
  vs_top = base;
}

// Two managers growing side by side, the conses of a list and the fixnums
// in it, each get runs of adjacent fresh pages, not pages in turns: most
// steps of the list from one page to another go to the page next to it.
TEST(Managers, FreshPagesComeInRunsOfTheirOwn) {
  if (getenv("TARVI_GC_STRESS")) GTEST_SKIP() << "forced collections scatter the pages";
  struct typemanager *tm = tm_of(t_cons), *fixnums = tm_of(t_fixnum);
  ASSERT_NE(tm, fixnums);
  object *base = vs_top;
  vs_push(Cnil);
  for (int i = 0; free_cells(fixnums); i++) vs_head = make_cons(make_fixnum(1000000 + i), vs_head);
  while (free_cells(tm)) vs_head = make_cons(Cnil, vs_head);
  // Fresh pages only from here: room for them below both limits.
  int32_t limits[2] = {tm->tm_maxpage, fixnums->tm_maxpage};
  tm->tm_maxpage = tm->tm_npage + 1000;
  fixnums->tm_maxpage = fixnums->tm_npage + 1000;
  vs_push(Cnil);
  int32_t collections = collections_so_far();
  for (int i = 0; i < 50 * tm->tm_nppage; i++) vs_head = make_cons(make_fixnum(1000000 + i), vs_head);
  ASSERT_EQ(collections_so_far(), collections) << "the hole had room for the pages";
  int crossings = 0, jumps = 0;
  for (object l = vs_head; l->c.c_cdr != Cnil; l = l->c.c_cdr) {
    int32_t from = page(l), to = page(l->c.c_cdr);
    if (from == to) continue;
    crossings++;
    jumps += to != from - 1;
  }
  EXPECT_GE(crossings, 49);
  EXPECT_LT(jumps * 4, crossings) << jumps << " of " << crossings << " page steps jump";
  tm->tm_maxpage = std::max(limits[0], tm->tm_npage);
  fixnums->tm_maxpage = std::max(limits[1], fixnums->tm_npage);
  expect_managers_consistent();
  vs_top = base;
}

// Conses keep pages of their own.  A list built by PUSH of bignums, with a
// bignum, a long float and a structure made and dropped at each step, so
// that collections run during the build: every cons of the heap lies on a
// cons page and no cons page holds any other cell, and the list's conses
// lie one cell apart, as they were made, with no number between them.
TEST(Managers, ConsesKeepPagesOfTheirOwn) {
  for (enum type t : {t_bignum, t_ratio, t_longfloat, t_complex, t_structure})
    EXPECT_NE(tm_of(t), tm_of(t_cons)) << tm_table[t].tm_name;
  object *base = vs_top;
  object big = make_integer_int64(INT64_C(1) << 40);
  vs_push(big);
  vs_push(Cnil);
  object def = gct_structure_def(2);
  vs_push(def);
  int32_t collections = collections_so_far();
  const int n = 300000;
  for (int i = 0; i < n; i++) {
    object kept = number_times(big, make_fixnum(i + 1));
    number_times(big, make_fixnum(i + 2));
    make_longfloat(0.5 * i);
    gct_structure(def);
    vs_top[-2] = make_cons(kept, vs_top[-2]);
  }
  EXPECT_GT(collections_so_far(), collections) << "the garbage made collections run";
  object list = vs_top[-2];
  struct typemanager *tm = tm_of(t_cons);
  int64_t steps = 0, adjacent = 0;
  for (object l = list; l->c.c_cdr != Cnil; l = l->c.c_cdr, steps++) {
    ASSERT_EQ(type_of(l->c.c_car), t_bignum);
    adjacent += (char *)l->c.c_cdr == (char *)l - tm->tm_size;
  }
  EXPECT_EQ(steps, n - 1);
  EXPECT_GT(adjacent * 10, steps * 9) << adjacent << " of " << steps << " steps to the next cell";
  close_open_pages();
  int32_t cons_pages = 0, end = page(heap_end);
  for (int32_t pg = 0; pg < end; pg++) {
    int t = (unsigned char)type_map[pg];
    if (t >= t_end || tm_table[t].tm_type != t) continue;   // unthreaded, blocks, none
    char *p = pagetochar(pg);
    cons_pages += t == t_cons;
    for (int i = 0; i < tm_table[t].tm_nppage; i++) {
      object x = (object)(p + i * tm_table[t].tm_size);
      if (t == t_cons) ASSERT_EQ(x->d.t, t_cons) << "cell " << i << " of cons page " << pg;
      else ASSERT_NE(x->d.t, t_cons) << "cell " << i << " of " << tm_table[t].tm_name << " page " << pg;
    }
  }
  EXPECT_GE(cons_pages, n / tm->tm_nppage);
  expect_managers_consistent();
  vs_top = base;
}

// A handler that interrupts the taking of a cell from an open page never
// gets that cell; after it the cell is handed out once, unless the handler
// collected, when the cell is the collector's to judge (here it is held, as
// the interrupted code would hold it) and is not handed out again.
TEST(Managers, InterruptedTakingOfAnOpenPageCell) {
  for (bool collect : {false, true}) {
    SCOPED_TRACE(collect ? "the handler collects" : "the handler allocates only");
    object *base = vs_top;
    vs_push(Cnil);
    use_up_cons_free_list();
    vs_head = make_cons(Cnil, vs_head);
    object taking = (object)open_pages[t_cons].next;
    ASSERT_LT((char *)taking, open_pages[t_cons].stop);
    vs_push(taking);
    // Half made when the interrupt comes.
    taking->d.t = t_cons;
    taking->d.m = 0;
    taking->c.c_car = Ct;
    struct hidden_open_cells saved;
    int32_t collections = collections_so_far();
    hide_open_cells(&saved);
    for (int i = 0; i < 100; i++) {
      base[0] = make_cons(Cnil, base[0]);
      ASSERT_NE(base[0], taking);
    }
    if (collect) GBC(t_cons);
    restore_open_cells(&saved);
    bool collected = collections_so_far() != collections;
    if (!collected) {
      EXPECT_EQ(taking->c.c_car, Ct) << "the cell's bytes are given back";
    }
    int times = 0;
    for (int i = 0; i < 2 * tm_of(t_cons)->tm_nppage; i++) {
      base[0] = make_cons(Cnil, base[0]);
      times += base[0] == taking;
    }
    EXPECT_EQ(times, collected ? 0 : 1);
    vs_top = base;
  }
}

object sym(const char *name) { return make_ordinary(name); }
object fx(int i) { return make_fixnum(i); }

TEST(Allocate, LimitsAndTypeNames) {
  struct typemanager *cons = tm_of(t_cons);
  // A limit below the pages in use becomes the pages in use.
  call_lisp("ALLOCATE", {sym("CONS"), fx(1)});
  EXPECT_EQ(cons->tm_maxpage, cons->tm_npage);
  // "C" names the first type whose name begins with C: CONS.
  call_lisp("ALLOCATE", {make_simple_string("C"), fx(cons->tm_npage + 5)});
  EXPECT_EQ(cons->tm_maxpage, cons->tm_npage + 5);
  // A type sharing a manager acts on the manager, and really-allocate takes
  // the pages at once.
  struct typemanager *shared = tm_of(t_structure);
  int32_t want = shared->tm_npage + 3;
  call_lisp("ALLOCATE", {sym("BIGNUM"), fx(want), Ct});
  EXPECT_EQ(shared->tm_npage, want);
  object *base = vs_top;
  vs_push(make_ordinary("BIGNUM"));
  object *old = vs_base;
  vs_base = base;
  funcall(make_si_ordinary("ALLOCATED"));
  ASSERT_EQ(vs_top - vs_base, 6);
  EXPECT_EQ(fix(vs_base[1]), shared->tm_npage);
  EXPECT_EQ(fix(vs_base[2]), shared->tm_maxpage);
  EXPECT_EQ(fix(vs_base[3]), shared->tm_nppage);
  vs_top = base;
  vs_base = old;
  expect_managers_consistent();

  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("ALLOCATE", {sym("FOO"), fx(10)}); }, &e));
  EXPECT_STREQ(e.message, "Unrecognized type");
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("ALLOCATE", {sym("CONS"), fx(0)}); }, &e));
  EXPECT_STREQ(e.message, "Allocate takes positive argument.");
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("ALLOCATE", {sym("CONS"), fx(MAXPAGE), Ct}); }, &e));
  EXPECT_STREQ(e.message, "Can't allocate ~D pages for ~A.");
  ASSERT_EQ(e.nargs, 2);
  EXPECT_EQ(lisp_text(e.args[1]), "CONS");
}

TEST(Allocate, GrowthSettingsAreCheckedAsAWhole) {
  object old = call_lisp("ALLOCATE-GROWTH", {sym("CONS"), fx(10), fx(5), fx(50), fx(10)});
  object same = call_lisp("ALLOCATE-GROWTH", {sym("CONS"), fx(1), fx(1000), fx(50), fx(10)});
  // min above max stored nothing: the second call returns what the first did.
  for (object a = old, b = same; a != Cnil; a = a->c.c_cdr, b = b->c.c_cdr)
    EXPECT_EQ(fix(a->c.c_car), fix(b->c.c_car));
  object now = call_lisp("ALLOCATE-GROWTH", {sym("CONS"), fx(0), fx(0), fx(0), fx(0)});
  EXPECT_EQ(fix(now->c.c_car), 1);
  EXPECT_EQ(fix(now->c.c_cdr->c.c_car), 1000);
}

void raise_cons_limit() {
  tm_of(t_cons)->tm_maxpage += 10;
  sSAignore_maximum_pagesA->s.s_dbind = Ct;
}

TEST(Allocate, ExhaustionIsCorrectable) {
  struct typemanager *cons = tm_of(t_cons);
  cons->tm_maxpage = cons->tm_npage;
  sSAignore_maximum_pagesA->s.s_dbind = Cnil;
  lisp_error e;
  // Continuing after a raised limit retries the allocation and succeeds.
  bool signalled = signals_lisp_error(
      [] {
        // More reachable conses than the pages can hold: the collector
        // cannot make room for them.
        struct typemanager *cons = tm_of(t_cons);
        int32_t n = cons->tm_npage * cons->tm_nppage + 1000;
        vs_push(Cnil);
        for (int32_t i = 0; i < n; i++) vs_head = make_cons(Cnil, vs_head);
        vs_popp;
      },
      &e, Cnil, raise_cons_limit);
  EXPECT_TRUE(signalled);
  EXPECT_TRUE(e.correctable);
  // The heap has room: the advice names the call and its largest argument.
  EXPECT_STREQ(e.message,
               "The storage for CONS is exhausted.~%Currently, ~D pages are allocated.~%"
               "Use (ALLOCATE 'CONS n), with n up to ~D, to expand the space.");
  sSAignore_maximum_pagesA->s.s_dbind = Ct;
  expect_managers_consistent();
}

// Running out of string cells is reported like any other type, although
// the report's own arguments include a string.
TEST(Allocate, StringExhaustionReportNeedsNoFreshString) {
  struct typemanager *tm = tm_of(t_string);
  int32_t saved_limit = tm->tm_maxpage;
  tm->tm_maxpage = tm->tm_npage;
  sSAignore_maximum_pagesA->s.s_dbind = Cnil;
  lisp_error e;
  bool signalled = signals_lisp_error(
      [] {
        // Every string cell reachable, so that a collection frees none.
        struct typemanager *tm = tm_of(t_string);
        int32_t n = tm->tm_npage * tm->tm_nppage + 10;
        vs_push(Cnil);
        for (int32_t i = 0; i < n; i++) vs_head = make_cons(alloc_simple_string(0), vs_head);
        vs_popp;
      },
      &e);
  sSAignore_maximum_pagesA->s.s_dbind = Ct;
  tm->tm_maxpage = saved_limit > tm->tm_npage ? saved_limit : tm->tm_npage;
  ASSERT_TRUE(signalled);
  EXPECT_TRUE(e.correctable);
  EXPECT_STREQ(e.message,
               "The storage for ~A is exhausted.~%Currently, ~D pages are allocated.~%"
               "Use (ALLOCATE 'STRING n), with n up to ~D, to expand the space.");
  ASSERT_EQ(e.nargs, 3);
  EXPECT_EQ(lisp_text(e.args[0]), "STRING");
  EXPECT_GT(fix(e.args[2]), fix(e.args[1]));
}

// When the memory itself runs out, the limits hold only until the error is
// reported: *IGNORE-MAXIMUM-PAGES* is T again, and once the data is dropped
// the same allocation succeeds.  The memory is made to run out by lowering
// the page limit to just above the heap in use.
TEST(Allocate, RunningOutOfPagesIsReportedAndRecoverable) {
  GBC(t_contiguous);
  int32_t saved_real = real_maxpage;
  struct typemanager *cons = tm_of(t_cons);
  int32_t room = 40;
  while (available_pages() > room) real_maxpage -= available_pages() - room;
  ASSERT_LE(available_pages(), room);
  ASSERT_GT(available_pages(), room - 3);
  static object kept;
  kept = Cnil;
  enter_mark_origin(&kept);
  auto fill = [] {
    int32_t n = (tm_of(t_cons)->tm_npage + 80) * tm_of(t_cons)->tm_nppage;
    for (int32_t i = 0; i < n; i++) kept = make_cons(Cnil, kept);
  };
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([&] { fill(); }, &e));
  EXPECT_TRUE(e.correctable);
  // Nothing can give more: the report says so and names the maximum.
  EXPECT_STREQ(e.message,
               "The storage for CONS is exhausted.~%Currently, ~D pages are allocated.~%"
               "The heap's maximum of ~D pages is reached.");
  ASSERT_EQ(e.nargs, 2);
  EXPECT_EQ(fix(e.args[1]), real_maxpage);
  EXPECT_EQ(sSAignore_maximum_pagesA->s.s_dbind, Ct) << "growth is allowed again";
  kept = Cnil;
  GBC(t_cons);
  static int32_t again;
  again = cons->tm_npage / 2 * cons->tm_nppage;
  EXPECT_FALSE(signals_lisp_error([] {
    for (int32_t i = 0; i < again; i++) kept = make_cons(Cnil, kept);
  }, &e)) << e.message << " " << e.name << " " << e.function << " " << e.nargs;
  kept = Cnil;
  real_maxpage = saved_real;
  expect_managers_consistent();
}

bool on_free_list(void *p) {
  for (struct contblock *b = cb_pointer; b; b = b->cb_link)
    if ((void *)b == p) return true;
  return false;
}

// The free list is tested on a private arena: the list is set aside and
// rebuilt from known pieces.
TEST(Blocks, ContiguousBestFitAndMinimumSize) {
  char *arena = alloc_contblock(4096);
  struct contblock *saved = cb_pointer;
  int32_t saved_ncb = ncb;
  cb_pointer = nullptr;
  ncb = 0;
  insert_contblock(arena, 1000);
  insert_contblock(arena + 1024, 200);
  insert_contblock(arena + 2048, 64);
  insert_contblock(arena + 3072, 32);
  EXPECT_EQ(ncb, 3) << "pieces under 64 bytes are not kept";
  for (struct contblock *p = cb_pointer; p && p->cb_link; p = p->cb_link)
    EXPECT_LE(p->cb_size, p->cb_link->cb_size);
  char *a = alloc_contblock(1);
  EXPECT_EQ(a, arena + 2048) << "the smallest block that fits";
  EXPECT_EQ(ncb, 2) << "the 56-byte remainder is dropped";
  EXPECT_EQ(alloc_contblock(150), arena + 1024);
  EXPECT_EQ(ncb, 1) << "so is a remainder of 50";
  char *b = alloc_contblock(4);
  char *c = alloc_contblock(4);
  EXPECT_EQ(b, arena);
  EXPECT_EQ(c - b, 8) << "tiny requests take 8 bytes";
  cb_pointer = saved;
  ncb = saved_ncb;
}

TEST(Blocks, RuntimeMalloc) {
  void *small = lisp_malloc(32);
  void *big = lisp_malloc(64);
  memset(small, 1, 32);
  memset(big, 2, 64);
  lisp_free(small);
  EXPECT_FALSE(on_free_list(small)) << "a freed block under 64 bytes is not reused";
  lisp_free(big);
  EXPECT_TRUE(on_free_list(big));
  char *p = (char *)lisp_malloc(10);
  strcpy(p, "abcdefghi");
  p = (char *)lisp_realloc(p, 5000);
  EXPECT_STREQ(p, "abcdefghi");
  char *q = (char *)lisp_calloc(10, 10);
  for (int i = 0; i < 100; i++) EXPECT_EQ(q[i], 0);
  char *r = (char *)lisp_memalign(256, 100);
  EXPECT_EQ((uintptr_t)r % 256, 0u);
  lisp_free(r);
  lisp_free(q);
  lisp_free(p);
  lisp_error e;
  static char foreign[16];
  EXPECT_TRUE(signals_lisp_error([] { lisp_free(foreign); }, &e));
  EXPECT_STREQ(e.message, "free(3) error.");
  EXPECT_TRUE(signals_lisp_error([] { lisp_realloc(foreign, 10); }, &e));
  EXPECT_STREQ(e.message, "realloc(3) error.");
  EXPECT_TRUE(signals_lisp_error([&] { lisp_free(big); }, &e)) << "a block is freed once";
}

TEST(Blocks, AreaAndHoleSettings) {
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("SET-HOLE-SIZE", {fx(200), fx(300)}); }, &e));
  EXPECT_STREQ(e.message, "Illegal value for the hole size.");
  object *base = vs_top;
  vs_push(fx(200));
  object *old = vs_base;
  vs_base = base;
  funcall(make_si_ordinary("SET-HOLE-SIZE"));
  ASSERT_EQ(vs_top - vs_base, 2);
  EXPECT_EQ(fix(vs_base[0]), 200);
  EXPECT_EQ(fix(vs_base[1]), 30);
  vs_top = base;
  vs_base = old;
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("ALLOCATE-CONTIGUOUS-PAGES", {fx(-1)}); }, &e));
  EXPECT_STREQ(e.message, "Allocate requires positive argument.");
  // Shrinking the relocatable area below what is in use is refused.
  alloc_relblock((int32_t)(rb_limit - rb_pointer) - 100);
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("ALLOCATE-RELOCATABLE-PAGES", {fx(1)}); }, &e));
  EXPECT_STREQ(e.message, "Can't set the limit for relocatable blocks to ~D.");
  // Relocatable allocation past the area grows it.
  char *p = alloc_relblock(3 * PAGESIZE);
  memset(p, 0, 3 * PAGESIZE);
  EXPECT_GE(p, rb_start);
  EXPECT_LE(p + 3 * PAGESIZE, rb_limit);
}

// The system's mapping that holds address a: its bounds, its permissions
// and its flags, as /proc/self/smaps shows them.
struct mapping {
  uintptr_t lo = 0, hi = 0;
  std::string perms, flags;
};

mapping mapping_at(const char *a) {
  mapping m, found;
  FILE *f = fopen("/proc/self/smaps", "r");
  if (!f) return found;
  char line[512];
  bool in = false;
  while (fgets(line, sizeof line, f)) {
    char perms[8];
    unsigned long lo, hi;
    if (sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) == 3) {
      in = lo <= (uintptr_t)a && (uintptr_t)a < hi;
      if (in) found = {lo, hi, perms, ""};
    } else if (in && strncmp(line, "VmFlags:", 8) == 0) {
      found.flags = line + 8;
    }
  }
  fclose(f);
  return found;
}

// The break's memory is accessible up to the next 2 MB boundary, and the
// heap asks for huge pages; lowering the break takes the memory past the
// new boundary away again.
TEST(HeapWindow, BreakMovesByHugePages) {
  if (access("/proc/self/smaps", R_OK) != 0) GTEST_SKIP() << "no /proc/self/smaps to read the mappings from";
  const uintptr_t huge = (uintptr_t)2 << 20;
  char *brk = heap_brk();
  ASSERT_EQ(heap_set_brk(brk + 600 * PAGESIZE), 0);
  char *high = brk + 600 * PAGESIZE;
  mapping m = mapping_at(high - 1);
  EXPECT_EQ(m.perms.substr(0, 3), "rwx");
  EXPECT_EQ(m.hi % huge, 0u);
  EXPECT_GE(m.hi, (uintptr_t)high);
  EXPECT_LT(m.hi, (uintptr_t)high + huge);
  if (access("/sys/kernel/mm/transparent_hugepage", F_OK) == 0) {   // a system with huge pages
    EXPECT_NE(m.flags.find(" hg"), std::string::npos) << m.flags;
  }
  memset(high - PAGESIZE, 1, PAGESIZE);
  ASSERT_EQ(heap_set_brk(brk), 0);
  EXPECT_EQ(heap_brk(), brk);
  mapping below = mapping_at(brk - 1);
  EXPECT_EQ(below.hi % huge, 0u);
  EXPECT_LT(below.hi, (uintptr_t)brk + huge);
  if ((uintptr_t)high > below.hi) {
    EXPECT_EQ(mapping_at(high - 1).perms.substr(0, 3), "---");
  }
}

}  // namespace
