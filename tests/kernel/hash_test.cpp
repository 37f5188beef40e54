// Hash tables: the hash functions, growth through the specified sizes, slot
// order as MAPHASH and NEXT-HASH-TABLE-ENTRY show it, deletion, the three
// tests and the argument checks.
#include "aggregates_support.h"
#include "interp/eval.h"
#include "core/gc.h"

#include <malloc.h>

#include <map>
#include <random>

namespace {

object make_table(std::initializer_list<object> args) { return call_lisp("MAKE-HASH-TABLE", args); }
void put(object h, object k, object v) { call_lisp("HASH-SET", {k, h, v}); }
int32_t size_of(object h) { return fix(call_lisp("HASH-TABLE-SIZE", {h})); }
int32_t count_of(object h) { return fix(call_lisp("HASH-TABLE-COUNT", {h})); }

// GETHASH's two values.
std::pair<object, object> lookup(object h, object k) {
  std::vector<object> v = values_of("GETHASH", {k, h});
  return {v[0], v[1]};
}

// MAPHASH's function: collects the keys in the order it is called.
std::vector<object> seen;
void collect_key(void) {
  seen.push_back(vs_base[0]);
  RETURN_VS1(Cnil);
}

TEST(HashTables, HashValues) {
  EXPECT_EQ(fix(call_lisp("SXHASH", {str("ab")})), 2407277);
  EXPECT_EQ(fix(call_lisp("SXHASH", {lsym("ABC")})), 4407873);
  // The final NIL of a three-element list takes part; from the fourth
  // element on nothing does.
  EXPECT_EQ(fix(call_lisp("SXHASH", {list_of({fx(1), fx(2), fx(3)})})), 4999508);
  EXPECT_EQ(fix(call_lisp("SXHASH", {list_of({fx(1), fx(2), fx(3), fx(4)})})), 6);
  EXPECT_EQ(fix(call_lisp("SXHASH", {list_of({fx(1), fx(2), fx(3), fx(5)})})), 6);
  EXPECT_EQ(fix(call_lisp("SXHASH", {str("same")})), fix(call_lisp("SXHASH", {str("same")})));
  EXPECT_EQ(hash_eql(aggregate_make_longfloat(-0.0)), hash_eql(aggregate_make_longfloat(0.0)));
  EXPECT_EQ(hash_eql(aggregate_make_shortfloat(-0.0f)), hash_eql(aggregate_make_shortfloat(0.0f)));
  EXPECT_EQ(hash_eql(chr('x')), (uint32_t)'x');
  // A bit vector hashes its fill pointer and its first whole bytes from its
  // first bit, wherever that lies.
  object bits = make_vec(40, aet_bit);
  object w = make_vec(17, aet_bit, Cnil, Cnil, bits, fx(3));
  object plain = make_vec(17, aet_bit);
  for (int i : {0, 5, 9, 16}) {
    fSaset1(w, i, fx(1));
    fSaset1(plain, i, fx(1));
  }
  EXPECT_EQ(hash_equal(w, 0), hash_equal(plain, 0));
  fSaset1(plain, 16, fx(0));   // past the last whole byte: no part in the hash
  EXPECT_EQ(hash_equal(w, 0), hash_equal(plain, 0));
  fSaset1(plain, 9, fx(0));
  EXPECT_NE(hash_equal(w, 0), hash_equal(plain, 0));
  // Negative depths descend further.
  object deep = list_of({fx(1), fx(2), fx(3), fx(4), fx(5)});
  EXPECT_NE(fix(call_lisp("HASH-EQUAL", {deep, fx(-1000)})), fix(call_lisp("HASH-EQUAL", {deep, fx(0)})));
}

TEST(HashTables, DefaultTableGrowsThroughTheSpecifiedSizes) {
  object h = make_table({});
  EXPECT_EQ(size_of(h), 1024);
  EXPECT_EQ(call_lisp("HASH-TABLE-TEST", {h}), lsym("EQL"));
  for (int i = 0; i < 716; i++) put(h, fx(i), fx(i));
  EXPECT_EQ(size_of(h), 1024);
  put(h, fx(0), fx(0));        // count 716: grows even though the key is present
  EXPECT_EQ(size_of(h), 2304);
  EXPECT_EQ(count_of(h), 716);
  for (int i = 716; i < 1612; i++) put(h, fx(i), fx(i));
  EXPECT_EQ(size_of(h), 2304);
  put(h, fx(1612), fx(1612));
  EXPECT_EQ(size_of(h), 5184);
  EXPECT_EQ(count_of(h), 1613);
  for (int i = 0; i <= 1612; i++) {
    auto r = lookup(h, fx(i));
    ASSERT_EQ(r.second, Ct) << i;
    ASSERT_EQ(fix(r.first), i);
  }

  object f = make_table({kw("SIZE"), fx(10), kw("REHASH-SIZE"), fx(5), kw("REHASH-THRESHOLD"), fx(8)});
  for (int i = 0; i < 7; i++) put(f, fx(i), Ct);
  EXPECT_EQ(size_of(f), 10);
  put(f, fx(7), Ct);
  EXPECT_EQ(size_of(f), 20);   // two growths: the second during re-insertion
}

// Bytes the C library has handed out.
size_t malloc_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The error handler of the test below: it leaves by a throw, as the break
// level's :q does, through every protect frame on the way.
object growth_exit_tag;
void throwing_error_handler(void) { unwind(frs_sch(growth_exit_tag), growth_exit_tag); }

// A growth whose nested growth (during the re-insertion) finds no room for
// its entries is left by the exhaustion error with the table as it was,
// every entry in place, and without taking memory of the C library; the
// next store grows the table as usual.  The room left is that of the outer
// growth's body and half the nested one's.
TEST(HashTables, GrowthThatRunsOutOfRoomLeavesTheTableAsItWas) {
  static object h, pad;
  static bool rooted = (enter_mark_origin(&h), enter_mark_origin(&pad), enter_mark_origin(&growth_exit_tag), true);
  (void)rooted;
  growth_exit_tag = kw("GROWTH-EXIT");
  h = make_table({kw("SIZE"), fx(20000)});
  ASSERT_EQ(size_of(h), 20000);
  for (int i = 0; i < 13999; i++) put(h, fx(i), fx(i));
  ASSERT_EQ(size_of(h), 20000);
  GBC(t_relocatable);
  intptr_t pad_bytes = (rb_limit - rb_pointer) - hash_body_bytes(30000) - hash_body_bytes(45000) / 2;
  ASSERT_GT(pad_bytes, 0);
  pad = call_lisp("MAKE-STRING", {fx((int32_t)pad_bytes)});
  object saved_handler = sSuniversal_error_handler->s.s_gfdef;
  sSuniversal_error_handler->s.s_gfdef = make_cfun(throwing_error_handler, sSuniversal_error_handler, Cnil, nullptr, 0);
  object *const top = vs_top;
  size_t before = malloc_in_use();
  sSAignore_maximum_pagesA->s.s_dbind = Cnil;
  volatile bool thrown = false;
  if (frs_push(FRS_CATCH, growth_exit_tag)) {
    nlj_active = 0;
    thrown = true;
  } else {
    put(h, fx(13999), fx(13999));
  }
  frs_pop();
  vs_top = top;
  sSAignore_maximum_pagesA->s.s_dbind = Ct;
  size_t after = malloc_in_use();
  sSuniversal_error_handler->s.s_gfdef = saved_handler;
  pad = Cnil;
  ASSERT_TRUE(thrown) << "the growth ran out of room";
  EXPECT_LT(after, before + 30000 * sizeof(uint32_t) / 2) << "no memory of the C library kept";
  EXPECT_EQ(size_of(h), 20000);
  EXPECT_EQ(count_of(h), 13999);
  for (int i = 0; i < 13999; i++) ASSERT_EQ(fix(lookup(h, fx(i)).first), i) << i;
  EXPECT_EQ(lookup(h, fx(13999)).second, Cnil);
  put(h, fx(13999), fx(13999));
  EXPECT_EQ(size_of(h), 45000);
  EXPECT_EQ(count_of(h), 14000);
  h = Cnil;
}

TEST(HashTables, TinySizesAndFactorsStillGrow) {
  object a = make_table({kw("SIZE"), fx(1)});
  object b = make_table({kw("SIZE"), fx(10), kw("REHASH-SIZE"), aggregate_make_longfloat(1.05)});
  for (object h : {a, b}) {
    for (int i = 0; i < 60; i++) put(h, fx(i * 7), fx(i));
    EXPECT_EQ(count_of(h), 60);
    EXPECT_GT(size_of(h), 60);
    for (int i = 0; i < 60; i++) EXPECT_EQ(fix(lookup(h, fx(i * 7)).first), i);
    EXPECT_EQ(lookup(h, fx(1)).second, Cnil);
  }
}

TEST(HashTables, SlotOrderDeletionAndReuse) {
  object h = make_table({kw("SIZE"), fx(10)});
  for (int k : {15, 3, 25, 5}) put(h, fx(k), Ct);
  EXPECT_EQ(call_lisp("REMHASH", {fx(15), h}), Ct);
  EXPECT_EQ(call_lisp("REMHASH", {fx(15), h}), Cnil);
  EXPECT_EQ(lookup(h, fx(15)).second, Cnil);
  put(h, fx(35), Ct);          // takes slot 5, the first deleted one on its path
  seen.clear();
  object f = make_cfun(collect_key, lsym("COLLECT"), Cnil, nullptr, 0);
  EXPECT_EQ(call_lisp("MAPHASH", {f, h}), Cnil);
  std::vector<int32_t> order;
  for (object k : seen) order.push_back(fix(k));
  EXPECT_EQ(order, (std::vector<int32_t>{3, 35, 25, 5}));

  std::vector<object> next = values_of("NEXT-HASH-TABLE-ENTRY", {h, fx(0)});
  ASSERT_EQ(next.size(), 3u);
  EXPECT_EQ(fix(next[0]), 4);
  EXPECT_EQ(fix(next[1]), 3);
  EXPECT_EQ(next[2], Ct);

  call_lisp("CLRHASH", {h});
  EXPECT_EQ(count_of(h), 0);
  EXPECT_EQ(fix(call_lisp("NEXT-HASH-TABLE-ENTRY", {h, fx(0)})), -1);
  // Cleared, every key is gone and every slot free again.
  for (int k : {3, 35, 25, 5}) EXPECT_EQ(lookup(h, fx(k)).second, Cnil) << k;
  EXPECT_EQ(call_lisp("REMHASH", {fx(3), h}), Cnil);
  put(h, fx(25), fx(7));
  EXPECT_EQ(fix(lookup(h, fx(25)).first), 7);
  EXPECT_EQ(count_of(h), 1);
  EXPECT_EQ(call_error("NEXT-HASH-TABLE-ENTRY", {h, fx(-1)}), "needs non negative index");
}

TEST(HashTables, TheThreeTests) {
  object eq = make_table({kw("TEST"), lsym("EQ")});
  object eql = make_table({});
  object equal = make_table({kw("TEST"), lsym("EQUAL")});
  EXPECT_EQ(call_lisp("HASH-TABLE-TEST", {eq}), lsym("EQ"));
  object k1 = str("key"), k2 = str("key");
  object l1 = list_of({lsym("A"), str("b")}), l2 = list_of({lsym("A"), str("b")});
  object z = aggregate_make_longfloat(0.0), mz = aggregate_make_longfloat(-0.0);
  for (object h : {eq, eql, equal}) {
    put(h, k1, fx(1));
    put(h, l1, fx(2));
    put(h, z, fx(3));
    put(h, chr('q'), fx(4));
  }
  EXPECT_EQ(lookup(eq, k1).second, Ct);
  EXPECT_EQ(lookup(eq, k2).second, Cnil);
  EXPECT_EQ(lookup(eql, k2).second, Cnil);
  EXPECT_EQ(fix(lookup(equal, k2).first), 1);
  EXPECT_EQ(fix(lookup(equal, l2).first), 2);
  EXPECT_EQ(lookup(eql, l2).second, Cnil);
  EXPECT_EQ(fix(lookup(eql, mz).first), 3);     // -0.0 finds 0.0
  EXPECT_EQ(fix(lookup(equal, mz).first), 3);
  EXPECT_EQ(fix(lookup(eql, chr('q')).first), 4);
  EXPECT_EQ(lookup(eql, chr('r')).second, Cnil);
}

// Mean number of slots a successful lookup of linear probing passes, from
// the runs of occupied slots (a run of n costs about n*n/2 over its keys):
// a hash that spreads keeps it near 2 at the default threshold, one whose
// values crowd makes it grow with the table.
double mean_probes(object h) {
  int32_t size = h->ht.ht_size, count = 0;
  double cost = 0, run = 0;
  for (int32_t i = 0; i < size; i++) {
    if (h->ht.ht_self[i].hte_key != OBJNULL) {
      run++;
      count++;
    } else {
      cost += run * run / 2;
      run = 0;
    }
  }
  return (cost + run * run / 2) / count;
}

// String keys that differ in a few bytes, in their order only, far from
// the start, or with lengths on either side of a word: every byte takes part in an EQUAL table's hash, while SXHASH
// keeps its own values.
TEST(HashTables, StringKeysSpreadOverTheSlots) {
  auto key = [](int family, int i) {
    char buf[80];
    switch (family) {
      case 0: snprintf(buf, sizeof buf, "k%d", i); break;
      case 1: snprintf(buf, sizeof buf, "%c%c%c%c", 'a' + i % 7, 'a' + i / 7 % 7, 'a' + i / 49 % 7, 'a' + i / 343 % 7); break;
      case 2: snprintf(buf, sizeof buf, "%s-%05d", std::string(40, 'p').c_str(), i); break;
      // Lengths 5 to 9 and 15 to 17, about the words the bytes are read in.
      case 3: snprintf(buf, sizeof buf, "key-%d", i); break;
      default: snprintf(buf, sizeof buf, "%0*d", 15 + i % 3, i); break;
    }
    return str(buf);
  };
  const int counts[] = {10000, 2401, 5000, 20000, 6000};
  for (int family = 0; family < 5; family++) {
    SCOPED_TRACE(family);
    object h = make_table({kw("TEST"), lsym("EQUAL")});
    object *const base = vs_top;
    vs_push(h);
    for (int i = 0; i < counts[family]; i++) put(h, key(family, i), fx(i));
    EXPECT_LT(mean_probes(h), 4.0);
    for (int i = 0; i < counts[family]; i += 97) EXPECT_EQ(fix(lookup(h, key(family, i)).first), i);
    object list_keys = make_table({kw("TEST"), lsym("EQUAL")});
    vs_push(list_keys);
    for (int i = 0; i < 2000; i++) put(list_keys, list_of({key(family, i), fx(family)}), fx(i));
    EXPECT_LT(mean_probes(list_keys), 4.0);
    vs_top = base;
  }
  EXPECT_EQ(fix(call_lisp("SXHASH", {str("k12")})), fix(call_lisp("SXHASH", {str("k21")})));
}

// Conses of two small fixnums, a grid's coordinates, and lists of them in
// either order: the elements' hashes are mixed in order, not summed, so
// (x . y) and (y . x) and the cells of one diagonal differ; SXHASH still
// sums them.
TEST(HashTables, ConsKeysSpreadOverTheSlots) {
  object h = make_table({kw("TEST"), lsym("EQUAL")});
  object *const base = vs_top;
  vs_push(h);
  for (int x = 0; x < 120; x++)
    for (int y = 0; y < 120; y++) put(h, call_lisp("CONS", {fx(x), fx(y)}), fx(x * 120 + y));
  EXPECT_LT(mean_probes(h), 4.0);
  for (int i = 0; i < 14400; i += 37)
    EXPECT_EQ(fix(lookup(h, call_lisp("CONS", {fx(i / 120), fx(i % 120)})).first), i);
  object lists = make_table({kw("TEST"), lsym("EQUAL")});
  vs_push(lists);
  for (int i = 0; i < 3000; i++) put(lists, list_of({fx(i % 60), fx(i / 60)}), fx(i));
  EXPECT_LT(mean_probes(lists), 4.0);
  vs_top = base;
  EXPECT_EQ(fix(call_lisp("SXHASH", {list_of({fx(1), fx(2)})})), fix(call_lisp("SXHASH", {list_of({fx(2), fx(1)})})));
}

// Bit vector keys that differ only past their first ten bytes, or only in
// bits of a last partial byte, some displaced to start inside a byte: every
// bit takes part in an EQUAL table's hash, and a vector found by an equal
// one that starts elsewhere.
TEST(HashTables, BitVectorKeysSpreadOverTheSlots) {
  // A vector of n bits holding i in its last 14 bits, displaced by offset.
  auto key = [](int32_t n, int offset, int i) {
    object v = offset ? make_vec(n, aet_bit, Cnil, Cnil, make_vec(n + offset + 5, aet_bit), fx(offset))
                      : make_vec(n, aet_bit);
    for (int b = 0; b < 14; b++) fSaset1(v, n - 14 + b, fx(i >> b & 1));
    return v;
  };
  struct family { int32_t n; int offset; };
  for (family f : {family{120, 0}, family{100, 3}, family{93, 0}}) {
    SCOPED_TRACE(f.n);
    object h = make_table({kw("TEST"), lsym("EQUAL")});
    object *const base = vs_top;
    vs_push(h);
    for (int i = 0; i < 4000; i++) put(h, key(f.n, f.offset, i), fx(i));
    EXPECT_LT(mean_probes(h), 4.0);
    for (int i = 0; i < 4000; i += 101) EXPECT_EQ(fix(lookup(h, key(f.n, f.offset ? 0 : 5, i)).first), i);
    vs_top = base;
  }
}

// Random stores and removals in small tables that grow often, nested
// growths included, under EQL with fixnum keys and under EQUAL with keys
// made afresh as strings at each use: the table agrees with a map.
// Under EQL with fixnum keys, and under EQUAL with strings and with lists
// that differ only past the elements the hash reads (every key of one hash,
// told apart by the keys alone), with relocating collections that move the
// table's body, its keys' hashes with it.
TEST(HashTables, RandomUpdatesAgreeWithAMap) {
  enum Keys { FIXNUMS, STRINGS, LISTS_OF_ONE_HASH };
  for (Keys kind : {FIXNUMS, STRINGS, LISTS_OF_ONE_HASH}) {
    SCOPED_TRACE(kind);
    std::mt19937 rng(7);
    auto key = [kind](int32_t k) {
      switch (kind) {
        case FIXNUMS: return fx(k);
        case STRINGS: return str(std::to_string(k).c_str());
        default: return call_lisp("LIST", {fx(0), fx(0), fx(0), fx(0), fx(k)});
      }
    };
    object h = make_table({kw("SIZE"), fx(3), kw("REHASH-THRESHOLD"), aggregate_make_shortfloat(0.9f), kw("TEST"),
                           lsym(kind == FIXNUMS ? "EQL" : "EQUAL")});
    object *const base = vs_top;
    vs_push(h);
    std::map<int32_t, int32_t> ref;
    for (int step = 0; step < 20000; step++) {
      if (step % 5000 == 4999) GBC(t_relocatable);
      int32_t k = (int32_t)(rng() % 600) - 300;
      if (rng() % 3 == 0) {
        EXPECT_EQ(call_lisp("REMHASH", {key(k), h}) == Ct, ref.erase(k) == 1);
      } else {
        put(h, key(k), fx(step));
        ref[k] = step;
      }
    }
    EXPECT_EQ(count_of(h), (int32_t)ref.size());
    for (int32_t k = -300; k < 300; k++) {
      auto r = lookup(h, key(k));
      auto it = ref.find(k);
      ASSERT_EQ(r.second == Ct, it != ref.end()) << k;
      if (it != ref.end()) {
        ASSERT_EQ(fix(r.first), it->second);
      }
    }
    vs_top = base;
  }
}

TEST(HashTables, IllegalArguments) {
  struct row {
    lisp_args args;
    const char *message;
  } rows[] = {
      {{kw("SIZE"), fx(0)}, "~S is an illegal hash-table size."},
      {{kw("SIZE"), aggregate_make_longfloat(10.0)}, "~S is an illegal hash-table size."},
      {{kw("REHASH-SIZE"), aggregate_make_longfloat(1.0)}, "~S is an illegal hash-table rehash-size."},
      {{kw("REHASH-THRESHOLD"), aggregate_make_longfloat(1.0)}, "~S is an illegal hash-table rehash-threshold."},
      {{kw("SIZE"), fx(10), kw("REHASH-THRESHOLD"), fx(10)}, "~S is an illegal hash-table rehash-threshold."},
      {{kw("TEST"), lsym("EQUALP")}, "~S is an illegal hash-table test function."},
      {{kw("SIZ"), fx(3)}, "The keyword ~S is not allowed."},
      {{kw("SIZE")}, "Odd number of arguments for keywords."},
  };
  for (auto &r : rows) {
    std::string got = call_error("MAKE-HASH-TABLE", r.args);
    EXPECT_EQ(got, r.message);
  }
  lisp_error e;
  EXPECT_EQ(call_error("GETHASH", {fx(1), fx(2)}, &e), "~S is not of type ~S.");
  EXPECT_TRUE(e.correctable);
  EXPECT_EQ(e.args[1], lsym("HASH-TABLE"));
}

}  // namespace
