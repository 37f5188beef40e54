// hash.cpp: EQ, EQL and EQUAL hash tables.
//
// A table is one flat array of key/value entries in the relocatable area,
// searched by linear probing from the key's hash.  An empty slot has a null
// key and a null value, a deleted one a null key and the value NIL.  After
// the entries the table keeps the hash of each live key, which a growth
// reads instead of hashing the keys again, and then one mark byte per slot
// that repeats its state: empty, deleted, or live with seven bits of its
// key's hash.  A search reads the marks, one byte a slot where an entry is
// sixteen, and an entry only where the mark is that of the hash searched:
// a key that is absent is mostly known so without reading any entry, and a
// key present costs one entry read.  A store
// first grows the table when the count would reach the rehash threshold, so
// that at least one slot is never live and every probe ends.  Growth
// re-inserts the old entries through the same store, growth test included,
// while the count goes on rising from the old count: the sizes a table goes
// through and the slot order MAPHASH shows depend on exactly this.
#include "types/aggregates.h"
#include "types/argcheck.h"
#include "core/frames.h"

#include <math.h>
#include <stdlib.h>

LISP_SYMBOL_IN(init_hash, sLeq, "EQ");
LISP_SYMBOL_IN(init_hash, sLeql, "EQL");
LISP_SYMBOL_IN(init_hash, sLequal, "EQUAL");
KEYWORD_IN(init_hash, sKhash_size, "SIZE");
KEYWORD_IN(init_hash, sKrehash_size, "REHASH-SIZE");
KEYWORD_IN(init_hash, sKrehash_threshold, "REHASH-THRESHOLD");

static inline uint32_t *bignum_words(object x) { return (uint32_t *)as_bignum(x)->big_self; }
static inline int32_t bignum_lgef(object x) { return (int32_t)(bignum_words(x)[1] & 0xffff); }

/* ---------------------------------------------------------------------- *
 * Hash functions (all sums wrap modulo 2^32)
 * ---------------------------------------------------------------------- */

// Cells are 8-byte aligned: the address without its three zero bits.
static inline uint32_t address_hash(object x) { return (uint32_t)((uintptr_t)x >> 3); }

extern "C" uint32_t hash_eql(object x) {
  switch (type_of(x)) {
    case t_fixnum: return (uint32_t)fix(x);
    case t_shortfloat: {
      float f = sf(x);
      if (f == 0.0f) f = 0.0f;   // -0.0 is EQL to 0.0, so it hashes alike
      uint32_t w;
      memcpy(&w, &f, 4);
      return w;
    }
    case t_longfloat: {
      double d = lf(x);
      if (d == 0.0) d = 0.0;
      uint32_t w[2];
      memcpy(w, &d, 8);
      return w[0] + w[1];
    }
    case t_bignum: {
      uint32_t *b = bignum_words(x);
      int32_t n = bignum_lgef(x) - 2;
      uint32_t h = (uint32_t)n;
      for (int32_t i = 0; i < n && i < 5; i++) h += b[2 + i];
      return h;
    }
    case t_ratio: return hash_eql(as_ratio(x)->rat_num) + hash_eql(as_ratio(x)->rat_den);
    case t_complex: return hash_eql(as_complex(x)->cmp_real) + hash_eql(as_complex(x)->cmp_imag);
    case t_character: return char_code(x);
    default: return address_hash(x);
  }
}

static inline uint32_t byte_hash(const unsigned char *p, int32_t n) {
  uint32_t h = 0;
  for (int32_t i = 0; i < n; i++) h += 12345u * p[i] + 1;
  return h;
}

static uint32_t symbol_hash(object x) {
  const char *s = as_symbol(x)->s_self;
  int32_t n = as_symbol(x)->s_fillp;
  auto b = [s](int32_t i) { return (uint32_t)(int32_t)(int8_t)s[i]; };
  switch (n) {
    case 0: return 0;
    case 1: return b(0);
    case 2: return b(0) + (b(1) << 8);
    case 3: return b(0) + (b(1) << 8) + (b(2) << 16);
    default: return b(0) + (b(1) << 8) + (b(n - 2) << 16) + ((uint32_t)(uint8_t)s[n - 1] << 24);
  }
}

// An EQUAL table's hash of a string's bytes.  SXHASH's sum above ignores
// the order of the bytes and keeps to a narrow range ("k1".."k9999" give a
// few dozen values), so tables hash strings with every byte mixed in, four
// at a time (the bytes of a word taken lowest first), and a final avalanche
// so that the low bits spread as well.
static inline uint32_t spread_start(uint32_t n) { return 0x9747b28cu ^ n; }
static inline uint32_t spread_word(uint32_t h, uint32_t w) {
  w *= 0xcc9e2d51u;
  h ^= (w << 15 | w >> 17) * 0x1b873593u;
  return (h << 13 | h >> 19) * 5 + 0xe6546b64u;
}
static inline uint32_t spread_finish(uint32_t h, uint32_t tail) {
  h ^= tail * 0xcc9e2d51u;
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  return h ^ (h >> 16);
}

// A string's bytes are read eight at a time, each word multiplied into the
// hash; the last word overlaps the one before it when the length is not a
// multiple of eight, and a string shorter than eight bytes is read as two
// overlapping halves (or its first, middle and last bytes), which together
// cover every byte.  The length goes in first, so that the words read are a
// function of the bytes for every length.
static inline uint64_t load8(const unsigned char *p) {
  uint64_t w;
  memcpy(&w, p, 8);
  return w;
}
static inline uint64_t load4(const unsigned char *p) {
  uint32_t w;
  memcpy(&w, p, 4);
  return w;
}
static inline uint64_t mix8(uint64_t h, uint64_t w) {
  h = (h ^ w) * 0x9fb21c651e98df25ull;
  return h ^ h >> 29;
}
static inline uint32_t spread_hash(const unsigned char *p, int32_t n) {
  uint64_t h = 0x2545f4914f6cdd1dull * (uint64_t)(uint32_t)(n + 1);
  if (n >= 8) {
    int32_t i = 0;
    for (; i + 8 < n; i += 8) h = mix8(h, load8(p + i));
    h = mix8(h, load8(p + n - 8));
  } else if (n >= 4) {
    h = mix8(h, load4(p) | load4(p + n - 4) << 32);
  } else if (n > 0) {
    h = mix8(h, (uint64_t)p[0] | (uint64_t)p[n >> 1] << 8 | (uint64_t)p[n - 1] << 16);
  }
  h *= 0xbf58476d1ce4e5b9ull;
  return (uint32_t)(h >> 32 ^ h);
}

// An EQUAL table's hash of a bit vector: every bit, read as bytes from its
// first bit wherever that lies in its body (the last byte's bits past the
// end as 0), mixed as a string's bytes are, with the number of bits.
static uint32_t spread_bits(object x) {
  const unsigned char *b = (const unsigned char *)as_bitvector(x)->bv_self;
  int32_t bits = as_bitvector(x)->bv_fillp, offset = as_bitvector(x)->bv_offset;
  uint32_t h = spread_start((uint32_t)bits), w = 0;
  int k = 0;
  for (int32_t i = 0; i < bits; i += 8) {
    int32_t p = offset + i;
    uint32_t byte = (unsigned char)(b[p / 8] << (p % 8));
    if (p % 8 && i + 8 - p % 8 < bits) byte |= b[p / 8 + 1] >> (8 - p % 8);
    if (bits - i < 8) byte &= 0xffu << (8 - (bits - i)) & 0xffu;
    w |= byte << (8 * k);
    if (++k == 4) {
      h = spread_word(h, w);
      w = 0;
      k = 0;
    }
  }
  return spread_finish(h, w);
}

// Depth counts nesting and steps along lists alike, so only the first few
// elements of a structure take part.  BYTES hashes the bytes of a string.
// SXHASH sums the hashes of a list's elements; a table mixes each into the
// hash so far, as the order of the elements matters: summed, the conses
// (x . y) of a grid's coordinates share a few hundred hashes.
template <uint32_t (*bytes)(const unsigned char *, int32_t)>
static uint32_t equal_hash(object x, int depth) {
  uint32_t h = 0;
  for (;;) {
    if (depth > 3) return h;
    depth++;
    switch (type_of(x)) {
      case t_cons:
        if (bytes == spread_hash) h = spread_word(h, equal_hash<bytes>(car(x), depth));
        else h += equal_hash<bytes>(car(x), depth);
        x = cdr(x);
        continue;
      case t_string: return h + bytes((const unsigned char *)as_string(x)->st_self, as_string(x)->st_fillp);
      case t_symbol: return h + symbol_hash(x);
      case t_bitvector: {
        if (bytes == spread_hash) return h + spread_bits(x);
        int32_t fillp = as_bitvector(x)->bv_fillp;
        h += (uint32_t)fillp;
        int32_t m = fillp / 8 < 10 ? fillp / 8 : 10;
        unsigned char buf[10];
        memset(buf, 0, sizeof buf);
        for (int32_t i = 0; i < m * 8; i++)
          if (get_bit(as_bitvector(x)->bv_self, as_bitvector(x)->bv_offset + i)) set_bit((char *)buf, i, 1);
        return h + byte_hash(buf, m);
      }
      case t_package: return h;
      case t_pathname: {
        object *c = &as_pathname(x)->pn_host;
        for (int i = 0; i < 6; i++) h += equal_hash<bytes>(c[i], depth);
        return h;
      }
      default: return h + hash_eql(x);
    }
  }
}

extern "C" uint32_t hash_equal(object x, int depth) { return equal_hash<byte_hash>(x, depth); }

/* ---------------------------------------------------------------------- *
 * Probing, insertion and growth
 * ---------------------------------------------------------------------- */

template <int test>
static inline uint32_t key_hash(object key) {
  switch (test) {
    case htt_eq: return address_hash(key);
    case htt_eql: return type_of(key) == t_fixnum ? (uint32_t)fix(key) : hash_eql(key);
    default:
      // A string, the common key, hashes its bytes alone.  Anything else is
      // avalanched once more: a list's last atom is added to the hash of
      // the rest, and keys that differ there only would fill adjacent slots.
      if (type_of(key) == t_string) return spread_hash((const unsigned char *)as_string(key)->st_self, as_string(key)->st_fillp);
      return spread_finish(equal_hash<spread_hash>(key, 0), 0);
  }
}

// The key of an entry passes the table's test against the key searched.
// The same object passes every test; two strings, the common keys of EQUAL
// tables, are compared here.
template <int test>
static inline bool key_matches(object key, object k) {
  if (key == k) return true;
  switch (test) {
    case htt_eq: return false;
    case htt_eql: return eql(key, k);
    default:
      if (type_of(key) == t_string && type_of(k) == t_string)
        return as_string(key)->st_fillp == as_string(k)->st_fillp && memcmp(as_string(key)->st_self, as_string(k)->st_self, as_string(key)->st_fillp) == 0;
      return equal(key, k);
  }
}

// The marks of the slots (see the head of this file).  A live slot's mark
// takes its seven bits from a product of the hash, so that keys whose
// hashes differ in their low bits only (fixnums) differ in their marks too.
enum : uint8_t { MARK_EMPTY = 0, MARK_DELETED = 1, MARK_LIVE = 0x80 };
static inline uint32_t *slot_hashes(struct htent *self, int32_t size) { return (uint32_t *)(self + size); }
static inline uint8_t *slot_marks(struct htent *self, int32_t size) { return (uint8_t *)(slot_hashes(self, size) + size); }
static inline uint8_t live_mark(uint32_t hash) { return (uint8_t)(MARK_LIVE | (hash * 0x9e3779b1u) >> 25); }

// The entry where a key of this hash lives, or where it would be inserted.
// An entry is read only where the slot's mark is the key's (seven bits of
// the hash: the keys of other hashes are mostly passed unread).
template <int test>
static struct htent *probe(object key, uint32_t hash, object table) {
  int32_t size = as_hashtable(table)->ht_size;
  uint32_t i = (hash & 0x7fffffff) % (uint32_t)size;
  struct htent *self = as_hashtable(table)->ht_self;
  const uint8_t *marks = slot_marks(self, size);
  const uint8_t want = live_mark(hash);
  // The first entry is loaded while its mark is: a key present is mostly
  // there, and a store writes there.
  __builtin_prefetch(&self[i]);
  struct htent *deleted = nullptr;
  for (int32_t n = 0; n < size; n++) {
    uint8_t m = marks[i];
    if (m == want) {
      struct htent *e = &self[i];
      object k = e->hte_key;
      if (test == htt_eq ? k == key : key_matches<test>(key, k)) return e;
    } else if (m == MARK_EMPTY) {
      return deleted ? deleted : &self[i];
    } else if (m == MARK_DELETED && !deleted) {
      deleted = &self[i];
    }
    i = i + 1 == (uint32_t)size ? 0 : i + 1;
  }
  return deleted;
}

// The hash of a key and the probe, by the table's test.
static inline uint32_t table_hash(object key, object table) {
  switch (as_hashtable(table)->ht_test) {
    case htt_eq: return key_hash<htt_eq>(key);
    case htt_eql: return key_hash<htt_eql>(key);
    default: return key_hash<htt_equal>(key);
  }
}

static inline struct htent *probe_hashed(object key, uint32_t hash, object table) {
  switch (as_hashtable(table)->ht_test) {
    case htt_eq: return probe<htt_eq>(key, hash, table);
    case htt_eql: return probe<htt_eql>(key, hash, table);
    default: return probe<htt_equal>(key, hash, table);
  }
}

extern "C" struct htent *gethash(object key, object table) { return probe_hashed(key, table_hash(key, table), table); }

// The live entry of the key, or null: told by the slot's mark, which the
// search has just read, not by the entry, which a search for an absent key
// has not.
static inline struct htent *live_entry(object key, object table) {
  struct htent *e = gethash(key, table);
  if (!e) return nullptr;
  struct htent *self = as_hashtable(table)->ht_self;
  return slot_marks(self, as_hashtable(table)->ht_size)[e - self] & MARK_LIVE ? e : nullptr;
}

static bool needs_growth(object table) {
  int32_t c = as_hashtable(table)->ht_nent + 1;
  object t = as_hashtable(table)->ht_rhthresh;
  switch (type_of(t)) {
    case t_fixnum: return c >= fix(t);
    case t_shortfloat: return c >= (double)sf(t) * as_hashtable(table)->ht_size;
    default: return c >= lf(t) * as_hashtable(table)->ht_size;
  }
}

static void grow_table(object table);

// Allocates; may signal.  The store of sethash, the key's hash given (a
// hash depends on the key alone, never on the table's size).
static void store_hashed(object key, uint32_t hash, object table, object value) {
  if (needs_growth(table)) grow_table(table);
  struct htent *e = probe_hashed(key, hash, table);
  struct htent *self = as_hashtable(table)->ht_self;
  int32_t size = as_hashtable(table)->ht_size, i = (int32_t)(e - self);
  uint8_t *mark = &slot_marks(self, size)[i];
  if (!(*mark & MARK_LIVE)) as_hashtable(table)->ht_nent++;   // the mark, not the key: the entry is written, not read
  e->hte_key = key;
  e->hte_value = value;
  slot_hashes(self, size)[i] = hash;
  *mark = live_mark(hash);
}

// Allocates; may signal.
extern "C" void sethash(object key, object table, object value) {
  store_hashed(key, table_hash(key, table), table, value);
}

// Every slot empty: null keys and values (OBJNULL is 0) and empty marks.
// The hashes are read only where a slot is live, so they are left as they are.
static void empty_entries(struct htent *e, int32_t size) {
  static_assert(OBJNULL == nullptr && MARK_EMPTY == 0);
  memset((void *)e, 0, (size_t)size * sizeof(struct htent));
  memset(slot_marks(e, size), 0, (size_t)size);
}

// May signal.
static struct htent *alloc_entries(object table, int32_t size) {
  int64_t bytes = hash_body_bytes(size);
  if (bytes > INT32_MAX) FEerror("The hash table ~S cannot grow to ~D entries.", 2, table, make_fixnum(size));
  struct htent *e = (struct htent *)alloc_relblock((int32_t)bytes);
  empty_entries(e, size);
  return e;
}

// Allocates; may signal.
// The size after one growth.  A factor too small to add a slot still adds
// one, so that the table always grows.
static int32_t grown_size(object table) {
  int32_t size = as_hashtable(table)->ht_size;
  object r = as_hashtable(table)->ht_rhsize;
  int64_t n;
  if (type_of(r) == t_fixnum) n = (int64_t)size + fix(r);
  else n = (int64_t)(size * (type_of(r) == t_shortfloat ? (double)sf(r) : lf(r)));
  if (n <= size) n = (int64_t)size + 1;
  if (n > INT32_MAX) FEerror("The hash table ~S cannot grow to ~D entries.", 2, table, make_fixnum(size));
  return (int32_t)n;
}

// Allocates; may signal.  Every live entry of OLD stored into TABLE in slot
// order, as sethash would store them one by one, with the hashes OLD keeps.
// The slots the entries go to lie anywhere in the new array, so the entries
// go in batches: the loads of a batch's slots (mark, entry and hash) are
// started first, then the stores made.
static void reinsert_entries(object old, object table) {
  enum { BATCH = 32 };
  int32_t old_size = as_hashtable(old)->ht_size;
  for (int32_t i = 0; i < old_size;) {
    int32_t slot[BATCH];
    uint32_t hash[BATCH];
    int m = 0;
    struct htent *from = as_hashtable(old)->ht_self;
    const uint32_t *hashes = slot_hashes(from, old_size);
    for (; i < old_size && m < BATCH; i++)
      if (from[i].hte_key != OBJNULL) {
        hash[m] = hashes[i];
        slot[m++] = i;
      }
    struct htent *self = as_hashtable(table)->ht_self;
    int32_t size = as_hashtable(table)->ht_size;
    for (int k = 0; k < m; k++) {
      uint32_t to = (hash[k] & 0x7fffffff) % (uint32_t)size;
      __builtin_prefetch(&slot_marks(self, size)[to]);
      __builtin_prefetch(&self[to], 1);
      __builtin_prefetch(&slot_hashes(self, size)[to], 1);
    }
    for (int k = 0; k < m; k++) {
      struct htent *e = &as_hashtable(old)->ht_self[slot[k]];   // read again: a nested growth allocates
      store_hashed(e->hte_key, hash[k], table, e->hte_value);
    }
  }
}

// Allocates; may signal.  One growth.  A growth left by a non-local exit
// (the heap exhausted) puts the table back as it was before it.
static void grow_table(object table) {
  int32_t new_size = grown_size(table);
  int saved = begin_no_interrupt();
  // The old entries stay reachable through a copy of the header.
  object volatile old = alloc_object(t_hashtable);
  memcpy((char *)old + sizeof(struct dummy), (char *)table + sizeof(struct dummy),
         sizeof(struct hashtable) - sizeof(struct dummy));
  if (frs_push(FRS_PROTECT, Cnil)) {
    caught_exit e = take_exit();
    memcpy((char *)table + sizeof(struct dummy), (char *)old + sizeof(struct dummy),
           sizeof(struct hashtable) - sizeof(struct dummy));
    resume_exit(e);
  }
  int32_t old_size = as_hashtable(table)->ht_size, old_count = as_hashtable(table)->ht_nent;
  struct htent *fresh = alloc_entries(table, new_size);
  as_hashtable(table)->ht_self = fresh;
  as_hashtable(table)->ht_size = new_size;
  if (type_of(as_hashtable(table)->ht_rhthresh) == t_fixnum)
    as_hashtable(table)->ht_rhthresh = make_fixnum(fix(as_hashtable(table)->ht_rhthresh) + (new_size - old_size));
  reinsert_entries(old, table);
  as_hashtable(table)->ht_nent = old_count;
  frs_pop();
  end_no_interrupt(saved);
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

static bool is_test(object x, object sym) {
  return x == sym || (as_symbol(sym)->s_gfdef != OBJNULL && x == as_symbol(sym)->s_gfdef);
}

static inline double float_value(object x) {
  return type_of(x) == t_shortfloat ? (double)sf(x) : lf(x);
}
static inline bool is_float(object x) { return type_of(x) == t_shortfloat || type_of(x) == t_longfloat; }

// Allocates and may signal: an empty table of the test and size; the caller keeps rhsize
// and thresh reachable.
static object alloc_hash_table(int htt, int32_t size, object rhsize, object thresh) {
  int saved = begin_no_interrupt();
  object h = alloc_object(t_hashtable);
  as_hashtable(h)->ht_test = (int16_t)htt;
  as_hashtable(h)->ht_rhsize = rhsize;
  as_hashtable(h)->ht_rhthresh = thresh;
  as_hashtable(h)->ht_nent = 0;
  as_hashtable(h)->ht_self = nullptr;
  as_hashtable(h)->ht_size = 0;            // no entries until the array exists
  struct htent *e = alloc_entries(h, size);
  as_hashtable(h)->ht_self = e;
  as_hashtable(h)->ht_size = size;
  end_no_interrupt(saved);
  return h;
}

// (MAKE-HASH-TABLE &key :test :size :rehash-size :rehash-threshold)
LISP_VS_FUNCTION(init_hash, "MAKE-HASH-TABLE", Lmake_hash_table) {
  const object keys[4] = {sKtest, sKhash_size, sKrehash_size, sKrehash_threshold};
  object v[4];
  parse_keys(vs_base, 4, keys, v);
  object test = v[0] == OBJNULL ? sLeql : v[0];
  object size = v[1] == OBJNULL ? make_fixnum(1024) : v[1];
  object rhsize = v[2] == OBJNULL ? aggregate_make_shortfloat(1.5f) : v[2];
  object thresh = v[3] == OBJNULL ? aggregate_make_shortfloat(0.7f) : v[3];
  int htt;
  if (is_test(test, sLeq)) htt = htt_eq;
  else if (is_test(test, sLeql)) htt = htt_eql;
  else if (is_test(test, sLequal)) htt = htt_equal;
  else FEerror("~S is an illegal hash-table test function.", 1, test);
  if (type_of(size) != t_fixnum || fix(size) < 1) FEerror("~S is an illegal hash-table size.", 1, size);
  if (!((type_of(rhsize) == t_fixnum && fix(rhsize) >= 1) || (is_float(rhsize) && float_value(rhsize) > 1.0)))
    FEerror("~S is an illegal hash-table rehash-size.", 1, rhsize);
  if (!((type_of(thresh) == t_fixnum && fix(thresh) >= 1 && fix(thresh) < fix(size)) ||
        (is_float(thresh) && float_value(thresh) > 0.0 && float_value(thresh) < 1.0)))
    FEerror("~S is an illegal hash-table rehash-threshold.", 1, thresh);
  RETURN_VS1(alloc_hash_table(htt, fix(size), rhsize, thresh));
}

// May signal.
extern "C" object make_eq_hash_table(int32_t size) {
  object rhsize = aggregate_make_shortfloat(1.5f);
  object thresh = aggregate_make_shortfloat(0.7f);
  object h = alloc_hash_table(htt_eq, size, rhsize, thresh);
  return h;
}

LISP_VS_FUNCTION(init_hash, "HASH-TABLE-P", Lhash_table_p) {
  check_arg(1);
  RETURN_VS1(type_of(vs_base[0]) == t_hashtable ? Ct : Cnil);
}

// (GETHASH key table &optional default): the value and whether it was found.
LISP_VS_FUNCTION(init_hash, "GETHASH", Lgethash) {
  check_arg_range(2, 3);
  object table = check_type_hash_table(&vs_base[1]);
  struct htent *e = live_entry(vs_base[0], table);
  if (e) {
    vs_base[0] = e->hte_value;
    vs_base[1] = Ct;
  } else {
    vs_base[0] = vs_nargs == 3 ? vs_base[2] : Cnil;
    vs_base[1] = Cnil;
  }
  vs_top = vs_base + 2;
}

// Allocates; may signal.
// GETHASH where compiled code wants its first value only, and HASH-SET, the
// store of SETF of GETHASH: the checks and results of the functions, with
// native arguments.
extern "C" object gethash_value(object key, object table, object dflt) {
  if (unlikely(type_of(table) != t_hashtable)) check_type_hash_table(&table);
  struct htent *e = live_entry(key, table);
  return e ? e->hte_value : dflt;
}

extern "C" object hash_set(object key, object table, object value) {
  if (unlikely(type_of(table) != t_hashtable)) check_type_hash_table(&table);
  sethash(key, table, value);
  return value;
}

SI_VS_FUNCTION(init_hash, "HASH-SET", siLhash_set) {
  check_arg(3);
  object table = check_type_hash_table(&vs_base[1]);
  sethash(vs_base[0], table, vs_base[2]);
  RETURN_VS1(vs_base[2]);
}

LISP_VS_FUNCTION(init_hash, "REMHASH", Lremhash) {
  check_arg(2);
  object table = check_type_hash_table(&vs_base[1]);
  struct htent *e = live_entry(vs_base[0], table);
  if (e) {
    e->hte_key = OBJNULL;
    e->hte_value = Cnil;
    struct htent *self = as_hashtable(table)->ht_self;
    slot_marks(self, as_hashtable(table)->ht_size)[e - self] = MARK_DELETED;
    as_hashtable(table)->ht_nent--;
    RETURN_VS1(Ct);
  }
  RETURN_VS1(Cnil);
}

// (MAPHASH function table): every live slot in slot order.  The function may
// change the table, so its array and size are read again at each step.
LISP_VS_FUNCTION(init_hash, "MAPHASH", Lmaphash) {
  check_arg(2);
  object fun = vs_base[0];
  object table = check_type_hash_table(&vs_base[1]);
  for (int32_t i = 0; i < as_hashtable(table)->ht_size; i++) {
    struct htent *e = &as_hashtable(table)->ht_self[i];
    if (e->hte_key != OBJNULL) ifuncall(fun, 2, e->hte_key, e->hte_value);
  }
  RETURN_VS1(Cnil);
}

extern "C" void clrhash(object table) {
  empty_entries(as_hashtable(table)->ht_self, as_hashtable(table)->ht_size);
  as_hashtable(table)->ht_nent = 0;
}

LISP_VS_FUNCTION(init_hash, "CLRHASH", Lclrhash) {
  check_arg(1);
  object table = check_type_hash_table(&vs_base[0]);
  clrhash(table);
  RETURN_VS1(table);
}

LISP_VS_FUNCTION(init_hash, "HASH-TABLE-COUNT", Lhash_table_count) {
  check_arg(1);
  RETURN_VS1(make_fixnum(as_hashtable(check_type_hash_table(&vs_base[0]))->ht_nent));
}

LISP_VS_FUNCTION(init_hash, "SXHASH", Lsxhash) {
  check_arg(1);
  RETURN_VS1(make_fixnum((int32_t)(hash_equal(vs_base[0], 0) & 0x7fffffff)));
}

// SYSTEM::HASH-EQUAL: a fixed-argument native function (object, int depth)
// with an int result.
static object fShash_equal(object x, int32_t depth) { return (object)(intptr_t)(int32_t)hash_equal(x, depth); }

LISP_FUNCTION("HASH-TABLE-TEST", fLhash_table_test, F_ARGD(1, 1, 0, 0))(object table) {
  check_type_hash_table(&table);
  switch (as_hashtable(table)->ht_test) {
    case htt_eq: RETURN1(sLeq);
    case htt_eql: RETURN1(sLeql);
    case htt_equal: RETURN1(sLequal);
    default: FEerror("not able to get hash table test for ~a", 1, table);
  }
}

LISP_FUNCTION("HASH-TABLE-SIZE", fLhash_table_size, F_ARGD(1, 1, 0, F_int))(object table) {
  check_type_hash_table(&table);
  RETURN1((object)(intptr_t)as_hashtable(table)->ht_size);
}

// (SYSTEM::NEXT-HASH-TABLE-ENTRY table index): from the index on, the first
// live slot i gives i + 1, its key and its value; none gives -1, NIL, NIL.
SI_FUNCTION("NEXT-HASH-TABLE-ENTRY", fSnext_hash_table_entry,
    F_ARGD(2, 2, 0, F_ARG(1, F_int)))(object table, int32_t i) {
  check_type_hash_table(&table);
  if (i < 0) FEerror("needs non negative index", 0);
  fcall.nvalues = 3;
  for (; i < as_hashtable(table)->ht_size; i++) {
    struct htent *e = &as_hashtable(table)->ht_self[i];
    if (e->hte_key != OBJNULL) {
      fcall.values[1] = e->hte_key;
      fcall.values[2] = e->hte_value;
      return make_fixnum(i + 1);
    }
  }
  fcall.values[1] = fcall.values[2] = Cnil;
  return make_fixnum(-1);
}

// Allocates; may signal.
extern "C" void init_hash(void) {
  init_hash_registrations();
  make_si_sfun("HASH-EQUAL", NATIVE_FN(fShash_equal), SFUN_ARGD(2, f_fixnum) | SFUN_ARG(1, f_fixnum));
}
