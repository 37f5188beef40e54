// The collector: roots, reclaiming, relocation, the contiguous sweep, the
// stratified mode, the notices and the Lisp entry points.
#include "gc_objects.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "core/gc.h"

namespace {

// Free-list lengths agree with the counts after any collection.
void expect_free_lists_consistent() {
  for (int t = t_start; t < t_end; t++) {
    struct typemanager *tm = &tm_table[t];
    if (tm->tm_type != t) continue;
    int32_t n = 0;
    for (object x = tm->tm_free; x != OBJNULL; x = F_LINK(x)) {
      ASSERT_EQ(x->d.m, FREE) << tm->tm_name;
      n++;
    }
    EXPECT_EQ(n, tm->tm_nfree) << tm->tm_name;
  }
}

__attribute__((noinline)) object fresh_list(int n) {
  object l = Cnil;
  for (int i = 0; i < n; i++) l = make_cons(make_fixnum(i), l);
  return l;
}

__attribute__((noinline)) void make_garbage(int n) {
  for (int i = 0; i < n; i++) make_cons(Cnil, Cnil);
}

int length(object l) {
  int n = 0;
  for (; l != Cnil; l = l->c.c_cdr) n++;
  return n;
}

TEST(Collector, LocalsAndInteriorPointersAreRoots) {
  for (enum type kind : {t_cons, t_relocatable, t_contiguous}) {
    object volatile whole = fresh_list(1000);
    char *volatile middle = (char *)fresh_list(500) + 12;   // inside the first cons
    make_garbage(50000);
    GBC(kind);
    make_garbage(50000);
    EXPECT_EQ(length(whole), 1000);
    EXPECT_EQ(length((object)(middle - 12)), 500);
    expect_free_lists_consistent();
  }
}

TEST(Collector, GarbageIsReclaimedAndCellsKeepTheirPlaces) {
  GBC(t_cons);
  int64_t before = free_cells(tm_of(t_cons));
  make_garbage(100000);
  GBC(t_cons);
  EXPECT_GE(free_cells(tm_of(t_cons)), before - 1000);
  expect_free_lists_consistent();
}

// The mark phase guesses where a list goes next from the distance between
// a cons and its cdr; whatever the guess (a steady step up or down, a step
// of about a page, a step that changes at every cons), every cons of the
// list is kept, in its order.
TEST(Collector, ListsKeepEveryConsWhateverTheirCellsDistances) {
  // Garbage conses made between two of the list's: 0 and 1 give steady
  // small steps, 169 to 171 steps of about a page, -1 a different step
  // at each cons.
  for (int gap : {0, 1, 169, 170, 171, -1}) {
    for (bool at_end : {false, true}) {   // rising addresses, or falling ones by pushing
      const int n = 20000;
      object *base = vs_top;
      vs_push(Cnil);   // the head
      vs_push(Cnil);   // the last cons, when built at the end
      for (int i = 0; i < n; i++) {
        make_garbage(gap >= 0 ? gap : (i * 7919) % 300);
        object c = make_cons(make_fixnum(i), Cnil);
        if (!at_end) {
          c->c.c_cdr = base[0];
          base[0] = c;
        } else {
          if (base[1] == Cnil) base[0] = c;
          else base[1]->c.c_cdr = c;
          base[1] = c;
        }
      }
      for (enum type kind : {t_cons, t_relocatable, t_contiguous}) {
        GBC(kind);
        make_garbage(20000);
      }
      int i = 0;
      for (object l = base[0]; l != Cnil; l = l->c.c_cdr, i++)
        ASSERT_EQ(fix(l->c.c_car), at_end ? i : n - 1 - i) << "gap " << gap;
      EXPECT_EQ(i, n) << "gap " << gap;
      vs_top = base;
    }
  }
  expect_free_lists_consistent();
}

// A list nested a million levels deep in its cars would overflow a
// recursive marker's machine stack.
TEST(Collector, DeepCarNestingNeedsNoMachineStack) {
  object x = Cnil;
  vs_push(x);
  for (int i = 0; i < 1000000; i++) {
    x = make_cons(x, Cnil);
    vs_head = x;
  }
  GBC(t_contiguous);
  int depth = 0;
  for (object y = vs_head; y != Cnil; y = y->c.c_car) depth++;
  EXPECT_EQ(depth, 1000000);
  vs_popp;
}

TEST(Collector, LispGbcKindsAndBodyMoves) {
  object s = make_simple_string("a relocatable body");
  vs_push(s);
  char *before = s->st.st_self;
  EXPECT_EQ(call_lisp("GBC", {Cnil}), Cnil);
  EXPECT_EQ(s->st.st_self, before) << "a typed collection moves no body";
  EXPECT_EQ(call_lisp("GBC", {make_keyword("FOO")}), make_fixnum(1));
  EXPECT_EQ(call_lisp("GBC", {Ct}), Ct);
  EXPECT_EQ(lisp_text(s), "a relocatable body");
  EXPECT_EQ(call_lisp("STATICP", {s}), Cnil);
  vs_popp;
}

TEST(Collector, DisplacedArraysFollowTheirTarget) {
  object target = gct_vector(100);
  vs_push(target);
  for (int i = 0; i < 100; i++) gct_set(target, i, make_fixnum(i * 7));
  object d1 = gct_displaced(target, 10, 20);
  vs_push(d1);
  object d2 = gct_displaced(d1, 5, 5);   // displaced to a displaced array
  vs_push(d2);
  // Move the area: a bigger hole forces the relocatable area up.
  int32_t saved = new_holepage;
  new_holepage = holepage + 64;
  GBC(t_relocatable);
  new_holepage = saved;
  GBC(t_relocatable);
  EXPECT_EQ(d1->v.v_self, target->v.v_self + 10);
  EXPECT_EQ(d2->v.v_self, target->v.v_self + 15);
  EXPECT_EQ(fix(d2->v.v_self[0]), 15 * 7);
  EXPECT_EQ(fix(target->v.v_self[99]), 99 * 7);
  vs_top -= 3;
}

// Two owners of one relocatable body still share it after a move.
TEST(Collector, SharedBodyIsCopiedOnce) {
  object a = make_simple_string("shared body text");
  vs_push(a);
  object b = alloc_simple_string(0);
  b->st.st_self = a->st.st_self;
  b->st.st_dim = b->st.st_fillp = a->st.st_dim;
  vs_push(b);
  GBC(t_relocatable);
  EXPECT_EQ(a->st.st_self, b->st.st_self);
  EXPECT_EQ(lisp_text(b), "shared body text");
  vs_top -= 2;
}

TEST(Collector, ContiguousBlocksLiveWithTheirOwners) {
  char *kept = (char *)lisp_malloc(5000);
  memset(kept, 'k', 5000);
  char *dropped = alloc_contblock(6000);
  memset(dropped, 'd', 6000);
  GBC(t_contiguous);
  bool dropped_free = false, kept_free = false;
  for (struct contblock *b = cb_pointer; b; b = b->cb_link) {
    char *lo = (char *)b, *hi = lo + b->cb_size;
    if (lo <= dropped && dropped + 6000 <= hi) dropped_free = true;
    if (kept < hi && lo < kept + 5000) kept_free = true;
  }
  EXPECT_TRUE(dropped_free);
  EXPECT_FALSE(kept_free);
  for (int i = 0; i < 5000; i++) ASSERT_EQ(kept[i], 'k');
  lisp_free(kept);
}

TEST(Collector, StructureSlotsAndHashTableEntriesAreMarked) {
  object def = gct_structure_def(3);
  vs_push(def);
  object s = gct_structure(def);
  vs_push(s);
  object h = gct_hashtable(8);
  vs_push(h);
  // Each value is made before the body is addressed: the compiler may read
  // the body pointer before an allocating call on the right of a store.
  object slot = fresh_list(100);
  s->str.str_self[1] = slot;
  object key = make_fixnum(100000);
  h->ht.ht_self[3].hte_key = key;
  object value = fresh_list(200);
  h->ht.ht_self[3].hte_value = value;
  make_garbage(100000);
  GBC(t_relocatable);
  make_garbage(100000);
  EXPECT_EQ(length(s->str.str_self[1]), 100);
  EXPECT_EQ(fix(h->ht.ht_self[3].hte_key), 100000);
  EXPECT_EQ(length(h->ht.ht_self[3].hte_value), 200);
  vs_top -= 3;
}

TEST(Collector, RoomReportShape) {
  object *base = vs_top;
  vs_base = base;
  funcall(make_si_ordinary("ROOM-REPORT"));
  ASSERT_EQ(vs_top - vs_base, 156);
  object *v = vs_base;
  EXPECT_EQ(fix(v[0]), real_maxpage);
  int b = 11 + 5 * t_bignum;
  EXPECT_EQ(v[b], Cnil);
  EXPECT_EQ(fix(v[b + 1]), (int)t_structure);
  EXPECT_EQ(v[b + 2], Cnil);
  int c = 11 + 5 * t_cons;
  EXPECT_EQ(fix(v[c + 2]), tm_table[t_cons].tm_npage);
  vs_top = vs_base = base;
}

TEST(Collector, GbcTimeAndTheNotice) {
  EXPECT_EQ(call_lisp("GBC-TIME", {make_fixnum(0)}), make_fixnum(0));
  // Catch standard output in a pipe.
  fflush(stdout);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int saved = dup(1);
  dup2(fds[1], 1);
  object notify = make_si_ordinary("*NOTIFY-GBC*");
  notify->s.s_dbind = Ct;
  GBC(t_cons);
  notify->s.s_dbind = Cnil;
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(fds[1]);
  char buf[512] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  ASSERT_GT(n, 0);
  char expect[64];
  snprintf(expect, sizeof expect, "[GC for %d CONS pages..(T=", tm_of(t_cons)->tm_npage);
  EXPECT_EQ(strncmp(buf, expect, strlen(expect)), 0) << buf;
  EXPECT_NE(strstr(buf, ").GC finished]\n"), nullptr) << buf;
  object t = call_lisp("GBC-TIME", {});
  EXPECT_EQ(type_of(t), t_fixnum);
  EXPECT_GE(fix(t), 0);
  call_lisp("GBC-TIME", {make_fixnum(-1)});
}

TEST(Collector, MarkOriginsAreRoots) {
  static object root = OBJNULL;
  enter_mark_origin(&root);
  root = fresh_list(300);
  make_garbage(100000);
  GBC(t_contiguous);
  EXPECT_EQ(length(root), 300);
  root = Cnil;
}

/* ---------------------------------------------------------------------- *
 * Compaction of sparse cons pages
 * ---------------------------------------------------------------------- */

// An address kept as a number the conservative scan cannot take for a
// pointer, so that keeping it pins nothing.
uintptr_t hidden(object x) { return (uintptr_t)x ^ 0x5a5a000000000000ull; }

object compaction_root = OBJNULL;

constexpr int32_t FIRST_NUMBER = 1000000;   // past the shared small fixnums

// Pushes n conses of the numbers FIRST_NUMBER + 0 .. n-1 from the head onto
// compaction_root, each amid four conses and two numbers that die at once:
// only the root holds the list.
__attribute__((noinline)) void push_amid_garbage(int32_t n) {
  for (int32_t i = n - 1; i >= 0; i--) {
    make_garbage(4);
    make_fixnum(-FIRST_NUMBER - i);
    make_fixnum(-2 * FIRST_NUMBER - i);
    compaction_root = make_cons(make_fixnum(FIRST_NUMBER + i), compaction_root);
  }
}

// A cons alone on its stretch of a page: garbage before and after it.
__attribute__((noinline)) object lonely_cons(object car) {
  make_garbage(300);
  object x = make_cons(car, Cnil);
  make_garbage(300);
  return x;
}

struct compact_always {
  compact_always() { gc_compact_always = true; }
  ~compact_always() { gc_compact_always = false; }
};

TEST(Compaction, ASparseListAndItsNumbersMoveIntoConsecutiveCells) {
  static bool registered = false;
  if (!registered) enter_mark_origin(&compaction_root);
  registered = true;
  compact_always on;
  for (enum type kind : {t_cons, t_relocatable, t_contiguous}) {
    compaction_root = Cnil;
    // The free pages the cells move to may come from the hole: a
    // relocating collection leaves room there.
    GBC(t_relocatable);
    push_amid_garbage(20000);
    GBC(kind);
    int32_t i = 0, next = 0, next_number = 0;
    for (object l = compaction_root; l != Cnil; l = l->c.c_cdr, i++) {
      ASSERT_EQ(fix(l->c.c_car), FIRST_NUMBER + i);
      if (l->c.c_cdr == Cnil) continue;
      next += (char *)l->c.c_cdr - (char *)l == cell_size(t_cons);
      next_number += (char *)l->c.c_cdr->c.c_car - (char *)l->c.c_car == cell_size(t_fixnum);
    }
    EXPECT_EQ(i, 20000);
    // Forced collections every few allocations move the list in short
    // stretches, amid cells that other stretches left: only its contents
    // are checked then.
    if (!getenv("TARVI_GC_STRESS")) {
      EXPECT_GT(next, 19000) << "conses one after the other along the list";
      EXPECT_GT(next_number, 19000) << "and their numbers";
    }
    expect_free_lists_consistent();
    make_garbage(100000);
    EXPECT_EQ(length(compaction_root), 20000);
  }
  compaction_root = Cnil;
}

// Stale words the frames of the helpers above left below the caller's
// frame, where the collector's frames will lie, would pin pages.
__attribute__((noinline)) void scrub_stack() {
  volatile char words[16384];
  memset((char *)words, 0, sizeof words);
}

constexpr int32_t SHARED = 200;
object shared_root = OBJNULL;   // a vector: x, (x), (nil . x) for each x
uintptr_t shared_before[SHARED];

__attribute__((noinline)) void share_lonely_conses() {
  shared_root = gct_vector(3 * SHARED);
  for (int32_t i = 0; i < SHARED; i++) {
    gct_set(shared_root, 3 * i, lonely_cons(make_fixnum(i)));
    object car = make_cons(shared_root->v.v_self[3 * i], Cnil);
    gct_set(shared_root, 3 * i + 1, car);
    object cdr = make_cons(Cnil, shared_root->v.v_self[3 * i]);
    gct_set(shared_root, 3 * i + 2, cdr);
    shared_before[i] = hidden(shared_root->v.v_self[3 * i]);
  }
}

// A cons that several precise references reach moves once; every one of
// them then reaches the same new cell.
TEST(Compaction, EveryPreciseReferenceFollowsAMovedCons) {
  static bool registered = false;
  if (!registered) enter_mark_origin(&shared_root);
  registered = true;
  compact_always on;
  GBC(t_cons);
  share_lonely_conses();
  scrub_stack();
  GBC(t_relocatable);
  int32_t moved = 0;
  object *v = shared_root->v.v_self;
  for (int32_t i = 0; i < SHARED; i++) {
    moved += hidden(v[3 * i]) != shared_before[i];
    EXPECT_EQ(fix(v[3 * i]->c.c_car), i);
    EXPECT_EQ(v[3 * i + 1]->c.c_car, v[3 * i]);
    EXPECT_EQ(v[3 * i + 2]->c.c_cdr, v[3 * i]);
  }
  EXPECT_GT(moved, SHARED / 2);
  expect_free_lists_consistent();
  shared_root = Cnil;
}

// What the collector cannot update stays where it is: a cons a C local
// holds, one a structure slot holds (its slots are scanned as words), one
// that is a key of an EQL table (hashed by its address) and one in the
// static data.
TEST(Compaction, PinnedConsesStayPut) {
  static object in_static_data = OBJNULL;
  compact_always on;
  GBC(t_cons);
  object def = gct_structure_def(1);
  vs_push(def);
  object s = gct_structure(def);
  vs_push(s);
  object h = gct_hashtable(8);
  vs_push(h);
  object volatile local = lonely_cons(make_fixnum(1));
  uintptr_t local_at = hidden(local);
  object slot = lonely_cons(make_fixnum(2));
  s->str.str_self[0] = slot;
  object key = lonely_cons(make_fixnum(3));
  h->ht.ht_self[5].hte_key = key;
  h->ht.ht_self[5].hte_value = Ct;
  in_static_data = lonely_cons(make_fixnum(4));
  static uintptr_t addresses[3];
  addresses[0] = hidden(s->str.str_self[0]);
  addresses[1] = hidden(h->ht.ht_self[5].hte_key);
  addresses[2] = hidden(in_static_data);
  slot = key = OBJNULL;
  // Only the local, the slot, the table and the variable hold them now;
  // the variable is no mark origin, so a conservative word of the static
  // data is what keeps its cons (from moving, not from dying: the local
  // keeps that one alive too).
  local->c.c_cdr = in_static_data;
  GBC(t_cons);
  EXPECT_EQ(hidden(local), local_at);
  EXPECT_EQ(fix(local->c.c_car), 1);
  EXPECT_EQ(hidden(s->str.str_self[0]), addresses[0]);
  EXPECT_EQ(hidden(h->ht.ht_self[5].hte_key), addresses[1]);
  EXPECT_EQ(hidden(in_static_data), addresses[2]);
  EXPECT_EQ(local->c.c_cdr, in_static_data);
  EXPECT_EQ(fix(in_static_data->c.c_car), 4);
  in_static_data = OBJNULL;
  vs_top -= 3;
}

/* ---------------------------------------------------------------------- *
 * The stratified mode
 * ---------------------------------------------------------------------- */

// An old object whose header page is protected when the mode starts.
object old_one(object pool) {
  for (int32_t i = 0; i < pool->v.v_dim; i++)
    if (!sgc_page_writable(page(pool->v.v_self[i]))) return pool->v.v_self[i];
  return OBJNULL;
}

TEST(Stratified, OldObjectsLiveAndWrittenPagesAreSeen) {
  EXPECT_EQ(call_lisp("SGC-ON", {}), Cnil);
  // Old conses on many pages: short runs among writable pages are left
  // open, so the one written below is one whose page starts protected.
  enum { POOL = 40000 };
  object pool = gct_vector(POOL);
  vs_push(pool);
  for (int32_t i = 0; i < POOL; i++) gct_set(pool, i, make_cons(Cnil, Cnil));
  object dropped = fresh_list(1000);
  object volatile dropped_addr = dropped;
  dropped = OBJNULL;
  EXPECT_EQ(call_lisp("SGC-ON", {Ct}), Ct);
  EXPECT_EQ(call_lisp("SGC-ON", {}), Ct);
  object old = old_one(pool);
  ASSERT_TRUE(old) << "an old page starts protected";
  for (int round = 0; round < 200; round++) {
    old->c.c_car = fresh_list(3);   // a store into a protected page
    make_garbage(5000);
    GBC(t_cons);
    ASSERT_EQ(length(old->c.c_car), 3);
  }
  EXPECT_TRUE(sgc_page_writable(page(old)));
  // The dropped old list is not reclaimed while the mode is on.
  EXPECT_NE(((object)dropped_addr)->d.m, FREE);
  EXPECT_EQ(call_lisp("SGC-ON", {Cnil}), Cnil);
  EXPECT_EQ(call_lisp("SGC-ON", {}), Cnil);
  dropped_addr = OBJNULL;
  GBC(t_relocatable);
  EXPECT_EQ(length(old->c.c_car), 3);
  expect_free_lists_consistent();
  vs_popp;
}

TEST(Stratified, RelocatingAndContiguousCollectionsInTheMode) {
  object v = gct_vector(50);
  vs_push(v);
  sgc_start();
  for (int round = 0; round < 20; round++) {
    gct_set(v, round, make_simple_string("new string in the mode"));
    make_garbage(20000);
    GBC(round % 2 ? t_relocatable : t_contiguous);
  }
  for (int i = 0; i < 20; i++) EXPECT_EQ(lisp_text(v->v.v_self[i]), "new string in the mode");
  sgc_quit();
  GBC(t_contiguous);
  for (int i = 0; i < 20; i++) EXPECT_EQ(lisp_text(v->v.v_self[i]), "new string in the mode");
  vs_popp;
}

// A collection for cells in the mode compacts the young bodies too once
// they fill more than half their space; the live ones keep their text.
TEST(Stratified, CellCollectionsCompactCrowdedYoungBodies) {
  object v = gct_vector(200);
  vs_push(v);
  sgc_start();
  int32_t k = 0;
  // The forced collections of a stress pass, a relocating one among them
  // every few thousand allocations, would compact the young bodies before
  // they fill a young space the size of this one.
  with_gc_stress(INT32_MAX, [&] {
    while ((rb_pointer - rb_start) * 2 <= rb_limit - rb_start) {
      object s = make_simple_string(std::string(4000, 'a' + k % 26).c_str());   // dropped but for every 50th
      if (k % 50 == 0 && k / 50 < 200) gct_set(v, k / 50, s);
      k++;
    }
  });
  intptr_t used = rb_pointer - rb_start;
  GBC(t_cons);
  EXPECT_LT(rb_pointer - rb_start, used / 2);
  for (int32_t i = 0; i < 200 && i * 50 < k; i++)
    ASSERT_EQ(lisp_text(v->v.v_self[i]), std::string(4000, 'a' + (i * 50) % 26)) << i;
  sgc_quit();
  vs_popp;
}

// A page the cons manager formats while the mode is on is a stratified
// page: a collection in the mode reclaims the garbage on it.
TEST(Stratified, PagesGainedInTheModeAreReclaimed) {
  struct typemanager *tm = tm_of(t_cons);
  sgc_start();
  int32_t pages = tm->tm_npage;
  // Kept alive, so that the manager must format a page.
  vs_push(Cnil);
  while (tm->tm_npage == pages) vs_head = make_cons(Cnil, vs_head);
  object x = vs_head;
  vs_head = Cnil;
  vs_popp;
  int32_t pg = page(x);
  EXPECT_TRUE(sgc_type_map[pg] & SGC_PAGE);
  EXPECT_EQ(x->d.s, 1);
  uintptr_t volatile hidden = (uintptr_t)x ^ 0x5a5a5a5a;   // not a root
  x = OBJNULL;
  for (int i = 0; i < tm->tm_nppage; i++) make_cons(Cnil, Cnil);
  GBC(t_cons);
  // Free, or on a page left unthreaded because nothing on it was marked.
  object y = (object)(hidden ^ 0x5a5a5a5a);
  EXPECT_TRUE(y->d.m == FREE || ((unsigned char)type_map[page(y)] & PAGE_UNTHREADED))
      << "garbage on the new page is reclaimed";
  sgc_quit();
  expect_free_lists_consistent();
}

// Native code stores into the bodies of old vectors and hash tables
// without touching their headers: what such a store makes reachable
// survives collections in the mode.
TEST(Stratified, StoresIntoOldBodiesAreSeen) {
  // Enough of each that some fill whole pages, whatever the heap held before.
  enum { VECTORS = 20000, TABLES = 3000 };
  object vectors = gct_vector(VECTORS), tables = gct_vector(TABLES);
  vs_push(vectors);
  vs_push(tables);
  for (int32_t i = 0; i < VECTORS; i++) gct_set(vectors, i, gct_vector(8));
  for (int32_t i = 0; i < TABLES; i++)
    gct_set(tables, i, call_lisp("MAKE-HASH-TABLE", {make_keyword("SIZE"), make_fixnum(4)}));
  sgc_start();
  object v = old_one(vectors), h = old_one(tables);
  ASSERT_TRUE(v && h) << "every page stratified";
  for (int round = 0; round < 20; round++) {
    v->v.v_self[round % 8] = make_simple_string("kept by an old vector");
    call_lisp("HASH-SET", {make_fixnum(round), h, make_simple_string("kept by an old table")});
    make_garbage(20000);
    GBC(round % 3 == 0 ? t_relocatable : t_cons);
    for (int i = 0; i <= round && i < 8; i++) ASSERT_EQ(lisp_text(v->v.v_self[i]), "kept by an old vector") << round;
    for (int i = 0; i <= round; i++)
      ASSERT_EQ(lisp_text(call_lisp("GETHASH", {make_fixnum(i), h})), "kept by an old table") << round;
  }
  EXPECT_FALSE(sgc_page_writable(page(v))) << "the collector left the header alone";
  sgc_quit();
  vs_top -= 2;
}

// The mappings of the process that allow writing, from /proc/self/maps.
std::vector<std::pair<uintptr_t, uintptr_t>> writable_mappings() {
  std::vector<std::pair<uintptr_t, uintptr_t>> out;
  FILE *f = fopen("/proc/self/maps", "r");
  char line[512];
  while (f && fgets(line, sizeof line, f)) {
    unsigned long lo, hi;
    char perms[8];
    if (sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) == 3 && perms[1] == 'w') out.push_back({lo, hi});
  }
  if (f) fclose(f);
  return out;
}

// While the mode is on, a page is writable in the hardware exactly when
// its flags say so; the young free cells lie on stratified pages and the
// others wait aside, each list counted right.
void expect_mode_consistent(const char *when) {
  auto maps = writable_mappings();
  size_t m = 0;
  int32_t wrong = 0, first_wrong = -1;
  for (int32_t pg = first_protectable_page; pg < page(core_end); pg++) {
    uintptr_t a = (uintptr_t)pagetochar(pg);
    while (m < maps.size() && maps[m].second <= a) m++;
    bool hw = m < maps.size() && maps[m].first <= a;
    if (hw != sgc_page_writable(pg) && wrong++ == 0) first_wrong = pg;
  }
  EXPECT_EQ(wrong, 0) << when << ": first at page " << first_wrong;
  struct typemanager *tm = tm_of(t_cons);
  int32_t young = 0, aside = 0;
  for (object x = tm->tm_free; x != OBJNULL; x = F_LINK(x), young++)
    ASSERT_TRUE(x->d.m == FREE && x->d.s == 1 && (sgc_type_map[page(x)] & SGC_PAGE)) << when;
  for (object x = tm->tm_alt_free; x != OBJNULL; x = F_LINK(x), aside++)
    ASSERT_TRUE(x->d.m == FREE && x->d.s == 0 && !(sgc_type_map[page(x)] & SGC_PAGE)) << when;
  EXPECT_EQ(young, tm->tm_nfree) << when;
  EXPECT_EQ(aside, tm->tm_alt_nfree) << when;
}

// Garbage scattered over many pages makes the stratified pages scattered,
// so that protection comes in many runs; starting the mode over from the
// allocator (its young space full of survivors) keeps everything straight.
TEST(Stratified, ProtectionFollowsTheFlagsThroughRestarts) {
  enum { CHUNKS = 1500, CHUNK = 200 };
  object keep = gct_vector(CHUNKS);
  vs_push(keep);
  for (int32_t i = 0; i < CHUNKS; i++) gct_set(keep, i, fresh_list(CHUNK));
  for (int32_t i = 0; i < CHUNKS; i += 3) keep->v.v_self[i] = Cnil;
  GBC(t_cons);
  sgc_start();
  expect_mode_consistent("at the start");
  // Survivors until the collections in the mode start it over.
  struct typemanager *tm = tm_of(t_cons);
  int32_t gcs = tm->tm_gbccount;
  for (int pass = 0; pass < 400 && tm->tm_gbccount < gcs + 6; pass++)
    for (int32_t i = pass % 3; i < CHUNKS; i += 3) gct_set(keep, i, fresh_list(CHUNK * 4));
  EXPECT_GE(tm->tm_gbccount, gcs + 6);
  expect_mode_consistent("after the restarts");
  for (int32_t i = 0; i < CHUNKS; i++) {
    int n = keep->v.v_self[i] == Cnil ? CHUNK : length(keep->v.v_self[i]);
    ASSERT_TRUE(n == CHUNK || n == CHUNK * 4) << i;
  }
  sgc_quit();
  expect_free_lists_consistent();
  vs_popp;
}

// Fresh strings into slots from..from+n-1 of v, stored into its body only,
// each naming its slot.
__attribute__((noinline)) void store_strings(object v, int32_t from, int32_t n) {
  for (int32_t i = from; i < from + n; i++) v->v.v_self[i] = make_simple_string(std::to_string(i).c_str());
}

// x was not reclaimed: its page holds cells in use and x is one of them.
bool in_use(object x) {
  return !((unsigned char)type_map[page(x)] & PAGE_UNTHREADED) && x->d.m != FREE;
}

// Starting the mode over makes every young object old and protects again
// the pages written so far: a vector and its body made young become old
// together, and a store into the old body is still seen.
TEST(Stratified, ARestartProtectsWhatBecameOld) {
  sgc_start();
  object v = gct_vector(600);   // a body of more than a page
  vs_push(v);
  for (int32_t i = 0; i < 600; i++) gct_set(v, i, make_cons(make_fixnum(i), Cnil));
  ASSERT_TRUE(sgc_page_writable(page(v)) && sgc_page_writable(page(v->v.v_self)));
  sgc_restart();
  expect_mode_consistent("after a restart");
  EXPECT_FALSE(sgc_page_writable(page(v))) << "the header became old";
  EXPECT_FALSE(sgc_page_writable(page(&v->v.v_self[300]))) << "the body became old";
  for (int round = 0; round < 6; round++) {
    store_strings(v, 300 + 50 * round, 50);
    make_garbage(20000);
    GBC(round % 2 ? t_relocatable : t_cons);
    for (int i = 300; i < 350 + 50 * round; i++)
      ASSERT_TRUE(in_use(v->v.v_self[i]) && lisp_text(v->v.v_self[i]) == std::to_string(i)) << i;
  }
  for (int32_t i = 0; i < 300; i++) ASSERT_EQ(fix(v->v.v_self[i]->c.c_car), i);
  sgc_quit();
  expect_free_lists_consistent();
  vs_popp;
}

// Bignums made in the mode are young, on stratified pages of their manager
// (which structures and the other numbers share), as conses are: the
// collection that manager calls for when it runs out is a stratified one,
// which reclaims the young numbers dropped and leaves the old ones alone.
TEST(Stratified, NumberGarbageIsCollectedInTheMode) {
  struct typemanager *tm = tm_of(t_bignum);
  vs_push(make_integer_int64(INT64_C(1) << 50));   // kept until the mode starts, dropped then
  uintptr_t volatile old = (uintptr_t)vs_head ^ 0x5a5a5a5a;
  sgc_start();
  vs_popp;
  object x = make_integer_int64((INT64_C(1) << 50) + 1);
  EXPECT_TRUE((sgc_type_map[page(x)] & SGC_PAGE) && x->d.s == 1) << "a number made in the mode is young";
  uintptr_t volatile young = (uintptr_t)x ^ 0x5a5a5a5a;
  x = OBJNULL;
  for (int i = 0; i < 4 * tm->tm_nppage; i++) make_integer_int64((INT64_C(1) << 50) + i);
  GBC(tm->tm_type);
  EXPECT_TRUE(sgc_enabled);
  EXPECT_FALSE(in_use((object)(young ^ 0x5a5a5a5a))) << "the young garbage is reclaimed";
  EXPECT_TRUE(in_use((object)(old ^ 0x5a5a5a5a))) << "the dropped old number lives on: the collection was a stratified one";
  sgc_quit();
  expect_free_lists_consistent();
}

TEST(Stratified, AllocateSgcReturnsTheOldSettings) {
  struct typemanager *tm = tm_of(t_cons);
  int16_t sgc = tm->tm_sgc, max = tm->tm_sgc_max, minfree = tm->tm_sgc_minfree;
  object old = call_lisp("ALLOCATE-SGC",
                         {make_ordinary("CONS"), make_fixnum(100), make_fixnum(200), make_fixnum(30)});
  EXPECT_EQ(fix(old->c.c_car), sgc);
  EXPECT_EQ(fix(old->c.c_cdr->c.c_car), max);
  EXPECT_EQ(fix(old->c.c_cdr->c.c_cdr->c.c_car), minfree * 100 / tm->tm_nppage);
  tm->tm_sgc = sgc;
  tm->tm_sgc_max = max;
  tm->tm_sgc_minfree = minfree;
}

}  // namespace
