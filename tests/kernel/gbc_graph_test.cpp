// A random graph of conses, strings, vectors, displaced vectors, bignums,
// symbols, hash tables and structures, mutated and grown across ten million
// allocations while collections of every kind run, with the stratified
// mode switched on and off.  Every node carries a seed its contents derive
// from, and every edge records the seed of the node it points to, so a walk
// over the graph checks that nothing live was reclaimed, overwritten or
// moved wrongly; a checksum of the walk must not change across an explicit
// collection.
#include "gc_objects.h"

#include <stdlib.h>
#include <string.h>

#include "core/gc.h"

namespace {

enum kind { k_cons, k_string, k_vector, k_displaced, k_bignum, k_symbol, k_hash, k_struct, k_count };

constexpr int32_t SLOTS = 2048;
constexpr int32_t EDGES = 3;

uint64_t rng = 0x9e3779b97f4a7c15ull;
uint32_t next_random() {
  rng = rng * 6364136223846793005ull + 1442695040888963407ull;
  return (uint32_t)(rng >> 33);
}

// Seeds stay outside the small fixnums, so each seed is a fresh cell.
int32_t fresh_seed() { return (int32_t)(next_random() | 0x100000); }

object seed_object(int32_t s) { return make_fixnum(s); }

uint8_t string_byte(int32_t seed, int32_t i) { return (uint8_t)(seed * 31 + i * 7); }

struct fail_info { bool failed; char what[160]; };
fail_info failure;

void fail(const char *what, object x) {
  if (failure.failed) return;
  failure.failed = true;
  snprintf(failure.what, sizeof failure.what, "%s at %p (type %d)", what, (void *)x,
           x ? type_of(x) : -1);
}

object root;   // the vector of slots, a registered origin

/* The nodes.  Edges are (seed . child) pairs in objects, or adjacent
   (seed, child) elements in bodies. */

object make_cons_node(int32_t seed) {
  object s = seed_object(seed);
  vs_push(s);
  object edge = make_cons(Cnil, Cnil);
  vs_push(edge);
  object n = make_cons(s, edge);
  vs_top -= 2;
  return n;
}

object make_string_node(int32_t seed) {
  int32_t len = 5 + (seed & 63);
  object s = alloc_simple_string(len);
  memcpy(s->st.st_self, &seed, 4);
  for (int32_t i = 4; i < len; i++) s->st.st_self[i] = (char)string_byte(seed, i);
  return s;
}

object make_vector_node(int32_t seed) {
  object v = gct_vector(1 + 2 * EDGES);
  vs_push(v);
  gct_set(v, 0, seed_object(seed));
  vs_popp;
  return v;
}

object make_bignum_node(int32_t seed) {
  uint32_t w[4];
  int32_t n = 1 + (seed & 3);
  w[0] = (uint32_t)seed;
  for (int32_t i = 1; i < n; i++) w[i] = (uint32_t)seed * 2654435761u + (uint32_t)i;
  return gct_bignum(w, n);
}

object make_symbol_node(int32_t seed) {
  char name[24];
  snprintf(name, sizeof name, "G%08x", (unsigned)seed);
  object s = make_simple_string(name);
  vs_push(s);
  object sym = make_symbol(s);
  vs_push(sym);
  sym->s.s_dbind = seed_object(seed);
  vs_top -= 2;
  return sym;
}

object make_hash_node(int32_t seed) {
  object h = gct_hashtable(EDGES + 1);
  vs_push(h);
  h->ht.ht_rhsize = seed_object(seed);
  vs_popp;
  return h;
}

object struct_defs[EDGES + 1];

object make_struct_node(int32_t seed) {
  object d = struct_defs[1 + (seed & 1)];
  object x = gct_structure(d);
  vs_push(x);
  object s = seed_object(seed);     // before the body is read: it may move
  x->str.str_self[0] = s;
  vs_popp;
  return x;
}

int32_t struct_edges(object x) { return (*(int32_t *)&x->str.str_def->str.str_self[9] / 8 - 1) / 2; }

// The seed of a node, checking the node's own contents.
bool seed_of(object x, int32_t *out) {
  switch (type_of(x)) {
    case t_cons: *out = fix(x->c.c_car); return true;
    case t_string: {
      int32_t seed;
      memcpy(&seed, x->st.st_self, 4);
      if (x->st.st_dim != 5 + (seed & 63)) return fail("string length", x), false;
      for (int32_t i = 4; i < x->st.st_dim; i++)
        if ((uint8_t)x->st.st_self[i] != string_byte(seed, i)) return fail("string body", x), false;
      *out = seed;
      return true;
    }
    case t_vector: {
      object d = x->v.v_displaced;
      if (d != Cnil && d->c.c_car != Cnil) {
        object target = d->c.c_car;
        if (x->v.v_self != target->v.v_self + x->v.v_offset) return fail("displaced body", x), false;
        int32_t ts;
        if (!seed_of(target, &ts)) return false;
        *out = ts ^ (x->v.v_offset + 1) * 7919;
        return true;
      }
      *out = fix(x->v.v_self[0]);
      return true;
    }
    case t_bignum: {
      uint32_t *b = x->big.big_self;
      int32_t n = x->big.big_length - 2;
      if ((b[0] & 0xffff) != (uint32_t)x->big.big_length) return fail("bignum code word", x), false;
      int32_t seed = (int32_t)b[2];
      if ((uint32_t)n != 1 + ((uint32_t)seed & 3)) return fail("bignum length", x), false;
      for (int32_t i = 1; i < n; i++)
        if (b[2 + i] != (uint32_t)seed * 2654435761u + (uint32_t)i) return fail("bignum body", x), false;
      *out = seed;
      return true;
    }
    case t_symbol: {
      int32_t seed = fix(x->s.s_dbind);
      char name[24];
      snprintf(name, sizeof name, "G%08x", (unsigned)seed);
      if (x->s.s_fillp != 9 || memcmp(x->s.s_self, name, 9) != 0) return fail("symbol name", x), false;
      *out = seed;
      return true;
    }
    case t_hashtable: *out = fix(x->ht.ht_rhsize); return true;
    case t_structure: *out = fix(x->str.str_self[0]); return true;
    default: return fail("unexpected type", x), false;
  }
}

// The seed an edge must record for a child.
int32_t edge_seed(object child) {
  int32_t s = 0;
  if (child != Cnil) seed_of(child, &s);
  return s;
}

// The edges of a node as (seed place, child place) pairs.
int32_t edges_of(object x, object **seeds, object **children) {
  switch (type_of(x)) {
    case t_cons:
      seeds[0] = &x->c.c_cdr->c.c_car;
      children[0] = &x->c.c_cdr->c.c_cdr;
      return 1;
    case t_vector:
      if (x->v.v_displaced != Cnil && x->v.v_displaced->c.c_car != Cnil) {
        seeds[0] = nullptr;
        children[0] = &x->v.v_displaced->c.c_car;
        return 1;
      }
      for (int i = 0; i < EDGES; i++) {
        seeds[i] = &x->v.v_self[1 + 2 * i];
        children[i] = &x->v.v_self[2 + 2 * i];
      }
      return EDGES;
    case t_symbol:
      seeds[0] = nullptr;
      children[0] = &x->s.s_plist;
      return 1;
    case t_hashtable:
      for (int i = 0; i < EDGES; i++) {
        seeds[i] = &x->ht.ht_self[i].hte_key;
        children[i] = &x->ht.ht_self[i].hte_value;
      }
      return EDGES;
    case t_structure: {
      int32_t n = struct_edges(x);
      for (int32_t i = 0; i < n; i++) {
        seeds[i] = &x->str.str_self[1 + 2 * i];
        children[i] = &x->str.str_self[2 + 2 * i];
      }
      return n;
    }
    default: return 0;
  }
}

/* The walk: every reachable node once, in an order that depends only on
   the graph's shape. */

constexpr uint32_t SEEN_BITS = 22;
uintptr_t *seen;

bool visit(object x) {
  uint32_t h = ((uint32_t)(uintptr_t)x * 0x9e3779b1u) >> (32 - SEEN_BITS);
  for (;; h = (h + 1) & ((1u << SEEN_BITS) - 1)) {
    if (seen[h] == (uintptr_t)x) return false;
    if (seen[h] == 0) {
      seen[h] = (uintptr_t)x;
      return true;
    }
  }
}

uint64_t walk(int32_t *nodes) {
  if (!seen) seen = (uintptr_t *)calloc((size_t)1 << SEEN_BITS, sizeof(uintptr_t));
  memset(seen, 0, ((size_t)1 << SEEN_BITS) * sizeof(uintptr_t));
  static object stack[1 << 20];
  int32_t top = 0, count = 0;
  uint64_t sum = 0;
  for (int32_t i = SLOTS - 1; i >= 0; i--) stack[top++] = root->v.v_self[i];
  while (top > 0 && !failure.failed) {
    object x = stack[--top];
    if (x == Cnil || !visit(x)) continue;
    if (x->d.m == FREE) {
      fail("a live node is on a free list", x);
      break;
    }
    int32_t s;
    if (!seed_of(x, &s)) break;
    count++;
    sum = (sum * 1000003u) ^ (uint64_t)(uint32_t)s ^ ((uint64_t)type_of(x) << 40);
    object *seeds[EDGES + 1], *children[EDGES + 1];
    int32_t n = edges_of(x, seeds, children);
    for (int32_t i = 0; i < n; i++) {
      object c = *children[i];
      if (c == OBJNULL || c == Cnil) continue;     // an empty edge
      if (seeds[i] && *seeds[i] && *seeds[i] != Cnil && fix(*seeds[i]) != edge_seed(c)) {
        fail("edge seed", x);
        break;
      }
      if (top < (int32_t)(sizeof stack / sizeof *stack)) stack[top++] = c;
    }
  }
  *nodes = count;
  return sum;
}

/* Growing and mutating the graph. */

object slot(int32_t i) { return root->v.v_self[i]; }

object new_node(enum kind k, int32_t seed) {
  switch (k) {
    case k_cons: return make_cons_node(seed);
    case k_string: return make_string_node(seed);
    case k_vector: return make_vector_node(seed);
    case k_displaced: {
      object target = slot((int32_t)(next_random() % SLOTS));
      if (target == Cnil || type_of(target) != t_vector ||
          (target->v.v_displaced != Cnil && target->v.v_displaced->c.c_car != Cnil)) {
        target = make_vector_node(seed);
      }
      vs_push(target);
      int32_t offset = 1 + (int32_t)(next_random() % (2 * EDGES - 1));
      object d = gct_displaced(target, offset, 2);
      vs_popp;
      return d;
    }
    case k_bignum: return make_bignum_node(seed);
    case k_symbol: return make_symbol_node(seed);
    case k_hash: return make_hash_node(seed);
    default: return make_struct_node(seed);
  }
}

// Point one edge of a node at the node in another slot.
void relink(object x) {
  object *seeds[EDGES + 1], *children[EDGES + 1];
  int32_t n = edges_of(x, seeds, children);
  if (n == 0 || !seeds[0]) return;
  int32_t i = (int32_t)(next_random() % n);
  object c = slot((int32_t)(next_random() % SLOTS));
  vs_push(c);
  object s = seed_object(edge_seed(c));
  n = edges_of(x, seeds, children);     // bodies may have moved
  *seeds[i] = s;
  *children[i] = c;
  vs_popp;
}

int64_t cells_allocated() {
  int64_t n = 0;
  for (int t = t_start; t < t_end; t++) n += tm_table[t].tm_nused;
  return n;
}

void mutate_graph(int64_t total) {
  static bool registered = false;
  if (!registered) {
    enter_mark_origin(&root);
    for (object &d : struct_defs) enter_mark_origin(&d);
  }
  registered = true;
  for (int32_t e = 1; e <= EDGES; e++) struct_defs[e] = gct_structure_def(1 + 2 * e);
  struct_defs[0] = Cnil;
  root = gct_vector(SLOTS);
  const int64_t start = cells_allocated();
  int64_t next_check = start + 200000, next_mode = start + 1000000;
  int checks = 0, modes = 0;
  while (cells_allocated() - start < total) {
    uint32_t r = next_random() % 100;
    if (r < 55) {
      int32_t i = (int32_t)(next_random() % SLOTS);
      object n = new_node((enum kind)(next_random() % k_count), fresh_seed());
      gct_set(root, i, n);
    } else if (r < 85) {
      object x = slot((int32_t)(next_random() % SLOTS));
      if (x != Cnil) relink(x);
    } else {
      // Short-lived garbage.
      object l = Cnil;
      vs_push(l);
      for (int i = 0; i < 20; i++) vs_head = make_cons(vs_head, make_fixnum(fresh_seed()));
      vs_popp;
    }
    if (cells_allocated() >= next_check) {
      next_check += 200000;
      int32_t nodes_before, nodes_after;
      uint64_t before = walk(&nodes_before);
      ASSERT_FALSE(failure.failed) << failure.what;
      static const enum type kinds[] = {t_cons, t_relocatable, t_contiguous, t_string};
      GBC(kinds[checks++ % 4]);
      uint64_t after = walk(&nodes_after);
      ASSERT_FALSE(failure.failed) << failure.what;
      ASSERT_EQ(before, after) << "check " << checks;
      ASSERT_EQ(nodes_before, nodes_after);
    }
    if (cells_allocated() >= next_mode) {
      next_mode += 1000000;
      if (modes++ % 2 == 0) sgc_start();
      else sgc_quit();
    }
  }
  sgc_quit();
  int32_t nodes;
  walk(&nodes);
  ASSERT_FALSE(failure.failed) << failure.what;
  EXPECT_GT(nodes, SLOTS / 2);
  EXPECT_GT(checks, total / 250000);
  root = Cnil;
}

TEST(CollectorGraph, TenMillionAllocations) { mutate_graph(10000000); }

// The same with every full collection moving the conses of every sparse
// page it may move.
TEST(CollectorGraph, CompactingEveryCollection) {
  struct on {
    on() { gc_compact_always = true; }
    ~on() { gc_compact_always = false; }
  } compacting;
  mutate_graph(4000000);
}

}  // namespace
