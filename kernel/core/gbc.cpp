// gbc.cpp: the garbage collector.
//
// Mark and sweep over the typed pages, with a compacting copy of the
// relocatable bodies and a mark-bit sweep of the contiguous blocks.
//
// Marking starts from the roots gc.h's rooting rule names: NIL and T, the
// Lisp stacks, the multiple-value channel, the registered mark origins, the
// packages and, conservatively, the machine stack and the registers.  The
// conservative scan is what lets C locals go unregistered: GBC spills its
// caller's callee-saved registers into its own frame (every other register
// is saved in some frame above across the call that led here), and
// mark_c_stack reads every word from there to the stack's origin, on the
// signal stack and the main stack both when a collection runs in a handler.
// A word is taken for a reference when it points inside a cell of a page of
// cells (cell_containing); words into bodies, static data or nowhere are
// ignored, which is why a body is kept only by its owner and a global only
// by its registration.  A conservative root only keeps: it is never
// updated, so the cells it points into never move.  The bodies of the
// relocatable area, which conservative words cannot reach, are compacted,
// and so are the conses and numbers of sparse pages that no such word
// points into (see the compaction below).  A stale word in a frame keeps
// dead data alive until the word is overwritten; nothing else goes wrong.  It uses an explicit mark stack,
// so deep lists cannot overflow the machine stack; when the mark stack
// itself fills up, the objects that could not be pushed are found again by a
// walk over the marked cells.  Marking allocates nothing.
//
// Relocatable bodies are moved during the sweep, when each live cell is
// visited anyway: a body is copied into the copy space and its owner is
// given the body's final address.  The first word of a moved body records
// where it went (and a bit per 8 bytes of the old area says so), so a body
// shared by two owners is copied once.  An array displaced to another does
// not own its body; it moves with its target (adjust_displaced).
#include "core/gc.h"

#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

enum { MARK_ORIGIN_MAX = 300, MARK_ORIGIN_BLOCK_MAX = 20 };

struct origin_block { object *p; int32_t n; };

WORLD object *mark_origin[MARK_ORIGIN_MAX];
WORLD int32_t mark_origin_max;
WORLD origin_block mark_origin_block[MARK_ORIGIN_BLOCK_MAX];
WORLD int32_t mark_origin_block_max;

WORLD int32_t gc_time = -1;     // -1: timing off
WORLD int32_t static_heap_pages;
WORLD int32_t gc_start;
WORLD vs_fn GBC_enter_hook, GBC_exit_hook;
SI_SPECIAL(sSAnotify_gbcA, "*NOTIFY-GBC*", Cnil);
SI_SPECIAL(sSAgbc_messageA, "*GBC-MESSAGE*", Cnil);

// The state of one collection.
struct collection {
  enum type what;          // what_to_collect
  int32_t maxpage;         // page(heap_end) at the start
  bool debug;
  bool sgc;                // marking and sweeping in the stratified mode
  bool relocate;           // bodies in [lo, hi) move
  char *lo, *hi;           // the old relocatable bodies
  char *rb_start1, *rb_pointer1, *copy_limit;
  uint32_t *mark_table;    // one bit per 4-byte heap word (contiguous collections)
  uint32_t *moved;         // one bit per 8 bytes of [lo, hi)
  object static_marked[64];
  int32_t nstatic;
  char *stack_low;         // where GBC spilled the registers of its caller
  bool widen_hole;         // the allocator's collection for cells (GBC_for_cells)
  bool static_overflow;    // a static object was traced but not remembered
};
WORLD collection gc;

// The mark stack lives in its own mapping: process state, made at the
// first collection of every process.  After it in the mapping, a byte per
// heap page counts the cells the mark phase marked on the page (up to 255),
// and another says that a word the collector could not type points into
// the page, whose cells then stay where they are (see the compaction).
static struct {
  object *base, *top, *end;
  bool overflow;
  unsigned char *page_marked;
  unsigned char *pinned;
} mark_stack;
enum { MARK_STACK_ENTRIES = 1 << 20 };

static inline void set_mark(object x) {
  x->d.m = 1;
  unsigned char &count = mark_stack.page_marked[page(x)];
  count += count != 255;
}

// May signal.
extern "C" void enter_mark_origin(object *p) {
  if (mark_origin_max >= MARK_ORIGIN_MAX) error("too many mark origins");
  mark_origin[mark_origin_max++] = p;
  perm_writable((char *)p, (int32_t)sizeof(object));
}

// May signal.
extern "C" void enter_mark_origin_block(object *p, int n) {
  if (mark_origin_block_max >= MARK_ORIGIN_BLOCK_MAX) error("too many mark origin blocks");
  mark_origin_block[mark_origin_block_max].p = p;
  mark_origin_block[mark_origin_block_max].n = n;
  mark_origin_block_max++;
  perm_writable((char *)p, n * (int32_t)sizeof(object));
}

/* ---------------------------------------------------------------------- *
 * Marking
 * ---------------------------------------------------------------------- */

static inline bool in_heap(const void *p) {
  return (const char *)p >= DBEGIN && (const char *)p < heap_end;
}

static inline int cell_type_of_page(int32_t pg) { return (unsigned char)type_map[pg]; }

// Types whose objects refer to nothing the collector follows.
static inline bool leaf_type(int t) {
  return t == t_fixnum || t == t_shortfloat || t == t_longfloat || t == t_character ||
         t == t_random || t == t_spice;
}

static void push_mark(object x) {
  if (likely(mark_stack.top < mark_stack.end)) *mark_stack.top++ = x;
  else mark_stack.overflow = true;
}

static void mark_static(object x);

// Mark x and queue it for scanning.  Precise references only: x is null,
// off the heap (the machine stack, static objects) or a live cell.
static inline void mark_object(object x) {
  if (NULL_OR_ON_C_STACK(x)) return;
  if (likely(in_heap(x))) {
    if (x->d.m) return;                                // marked, or free
    if (gc.sgc && !sgc_page_writable(page(x))) return; // old: not traversed
    set_mark(x);
    if (!leaf_type(type_of(x))) push_mark(x);
    return;
  }
  mark_static(x);
}

// Static objects outside the heap: NIL, T, the shared small fixnums and
// characters, and whatever records the kernel keeps in its data.  Those
// with references are marked and remembered, to be unmarked after the sweep.
static void mark_static(object x) {
  if (x->d.m || leaf_type(type_of(x))) return;
  if (x != Cnil && x != Ct) {
    if (gc.nstatic >= (int32_t)(sizeof gc.static_marked / sizeof *gc.static_marked)) {
      push_mark(x);      // traced, but unmarked: it cannot be remembered
      gc.static_overflow = true;
      return;
    }
    gc.static_marked[gc.nstatic++] = x;
  }
  x->d.m = 1;
  push_mark(x);
}

// The cell that contains the address v, or null: v must lie on a page of
// cells, inside one of its cells.
static inline object cell_containing(uintptr_t v) {
  if (v < (uintptr_t)DBEGIN || v >= (uintptr_t)heap_end) return OBJNULL;
  int32_t pg = page(v);
  int t = cell_type_of_page(pg);
  if (t >= t_end) return OBJNULL;
  const struct typemanager *tm = &tm_table[t];
  uintptr_t off = v - (uintptr_t)pagetochar(pg);
  uintptr_t i = off / (uintptr_t)tm->tm_size;
  if (i >= (uintptr_t)tm->tm_nppage) return OBJNULL;
  return (object)(pagetochar(pg) + i * tm->tm_size);
}

// A word that may or may not point at an object.
static inline void mark_maybe(uintptr_t v) {
  object x = cell_containing(v);
  if (!x) return;
  mark_stack.pinned[page(x)] = 1;
  signed char m = x->d.m;
  if (m == 0) {
    if (gc.sgc && !sgc_page_writable(page(x))) return;
    set_mark(x);
    if (!leaf_type(type_of(x))) push_mark(x);
  } else if (m != 1 && m != FREE) {
    printf("**bad value %d of d.m in gbc page %d skipping mark**", m, page(x));
    fflush(stdout);
  }
}

// Contiguous bodies get mark bits in a contiguous collection.
static void set_bits(uint32_t lo, uint32_t hi) {     // words [lo, hi)
  uint32_t *t = gc.mark_table;
  while (lo < hi && (lo & 31)) { t[lo >> 5] |= 1u << (lo & 31); lo++; }
  while (lo + 32 <= hi) { t[lo >> 5] = ~0u; lo += 32; }
  while (lo < hi) { t[lo >> 5] |= 1u << (lo & 31); lo++; }
}

extern "C" void mark_contblock(void *p, int32_t s) {
  if (!gc.mark_table || !in_heap(p) || s <= 0) return;
  if (cell_type_of_page(page(p)) != t_contiguous) return;
  uintptr_t a = (uintptr_t)((char *)p - DBEGIN);
  uintptr_t e = a + (uintptr_t)s;
  uintptr_t limit = (uintptr_t)gc.maxpage * PAGESIZE;
  if (e > limit) e = limit;
  set_bits((uint32_t)(a >> 2), (uint32_t)((e + 3) >> 2));
}

static inline void mark_body(const void *p, int32_t s) {
  if (gc.what == t_contiguous && p) mark_contblock((void *)p, s);
}

// Bytes per element of each array element type.
static const int8_t aet_size[aet_last] = {8, 1, 1, 4, 4, 8, 1, 1, 2, 2};   // ORDER aelttype

static int32_t bits_bytes(int32_t dim, int32_t offset) { return (dim + 31 + offset) / 32 * 4; }

// Bytes in the body of an array, vector, string or bit vector.
static int32_t array_body_bytes(object x) {
  switch (type_of(x)) {
    case t_string: return as_string(x)->st_dim;
    case t_bitvector: return bits_bytes(as_bitvector(x)->bv_dim, as_bitvector(x)->bv_offset);
    case t_vector: {
      int e = as_vector(x)->v_elttype;
      if (e == aet_bit) return bits_bytes(as_vector(x)->v_dim, 0);
      return as_vector(x)->v_dim * (e >= 0 && e < aet_last ? aet_size[e] : 8);
    }
    default: {
      int e = as_array(x)->a_elttype;
      if (e == aet_bit) return bits_bytes(as_array(x)->a_dim, as_array(x)->a_offset);
      return as_array(x)->a_dim * (e >= 0 && e < aet_last ? aet_size[e] : 8);
    }
  }
}

static inline bool displaced_to_another(object x) {
  object d = as_array(x)->a_displaced;
  return d != Cnil && d != OBJNULL && type_of(d) == t_cons && as_cons(d)->c_car != Cnil;
}

// A structure's slot block, as its definition describes it.  Until the
// definition record's C view exists here, the block is read as 8-byte
// object slots (the layout when every raw code is 0) and scanned
// conservatively; its size is the definition's SIZE slot, taken to be the
// tenth 8-byte slot of the definition's own block.
enum { S_DATA_SIZE_SLOT = 9 };
static const char *body_now(object owner, const void *p);

static int32_t structure_block_bytes(object x) {
  object def = as_structure(x)->str_def;
  if (NULL_OR_ON_C_STACK(def) || type_of(def) != t_structure || !as_structure(def)->str_self) return 0;
  const char *b = body_now(def, as_structure(def)->str_self);
  int32_t n = *(const int32_t *)(b + 8 * S_DATA_SIZE_SLOT);
  return n > 0 ? n : 0;
}

static void scan_structure(object x) {
  mark_object(as_structure(x)->str_def);
  object *slots = as_structure(x)->str_self;
  int32_t n = structure_block_bytes(x);
  if (!slots || n <= 0) return;
  for (int32_t i = 0; i < n / 8; i++) mark_maybe((uintptr_t)slots[i]);
  // A slot may hold a static object (NIL, T, a small fixnum) that is not
  // on a heap page; NIL and T are marked as roots anyway.
  mark_body(slots, n);
}

static void scan_stream(object x) {
  switch (as_stream(x)->sm_mode) {
    case smm_input: case smm_output: case smm_io: case smm_probe: case smm_socket:
      mark_object(as_stream(x)->sm_object0);
      mark_object(as_stream(x)->sm_object1);
      if (saving_system) {
        FILE *fp = as_stream(x)->sm_fp;
        if (fp && fp != stdin && fp != stdout && fp != stderr) {
          fclose(fp);
          as_stream(x)->sm_fp = nullptr;
        }
      } else if (as_stream(x)->sm_fp && as_stream(x)->sm_buffer) {
        mark_body(as_stream(x)->sm_buffer, 8192);
      }
      break;
    case smm_synonym: case smm_broadcast: case smm_concatenated: case smm_string_input:
    case smm_string_output:
      mark_object(as_stream(x)->sm_object0);
      break;
    case smm_two_way: case smm_echo: case smm_user_defined:
      mark_object(as_stream(x)->sm_object0);
      mark_object(as_stream(x)->sm_object1);
      break;
    default: error("mark stream botch");
  }
}

static void scan_readtable(object x) {
  struct rtent *rt = RT_SELF(x);
  if (!rt) return;
  mark_body(rt, RTABSIZE * (int32_t)sizeof(struct rtent));
  for (int i = 0; i < RTABSIZE; i++) {
    mark_object(rt[i].rte_macro);
    if (object *d = rt[i].rte_dtab) {
      mark_body(d, RTABSIZE * (int32_t)sizeof(object));
      for (int j = 0; j < RTABSIZE; j++) mark_object(d[j]);
    }
  }
}

// The object fields of the cells that hold named ones, which the mark
// phase follows whatever else it does with the cell (a body, a table) and
// a compaction gives new addresses; false for the other types.
template <typename F>
static inline bool named_fields(object x, F &&f) {
  switch (type_of(x)) {
    case t_ratio:
      f(as_ratio(x)->rat_den);
      f(as_ratio(x)->rat_num);
      return true;
    case t_complex:
      f(as_complex(x)->cmp_imag);
      f(as_complex(x)->cmp_real);
      return true;
    case t_symbol:
      f(as_symbol(x)->s_plist);
      f(as_symbol(x)->s_gfdef);
      f(as_symbol(x)->s_dbind);
      f(as_symbol(x)->s_hpack);
      return true;
    case t_package:
      f(as_package(x)->p_name);
      f(as_package(x)->p_nicknames);
      f(as_package(x)->p_shadowings);
      f(as_package(x)->p_uselist);
      f(as_package(x)->p_usedbylist);
      return true;
    case t_pathname:
      f(as_pathname(x)->pn_host);
      f(as_pathname(x)->pn_device);
      f(as_pathname(x)->pn_directory);
      f(as_pathname(x)->pn_name);
      f(as_pathname(x)->pn_type);
      f(as_pathname(x)->pn_version);
      return true;
    case t_cfun:
      f(as_cfun(x)->cf_name);
      f(as_cfun(x)->cf_data);
      return true;
    case t_sfun: case t_gfun: case t_afun:
      f(as_sfun(x)->sfn_name);
      f(as_sfun(x)->sfn_data);
      return true;
    case t_vfun:
      f(as_vfun(x)->vfn_name);
      f(as_vfun(x)->vfn_data);
      return true;
    case t_cclosure:
      f(as_cclosure(x)->cc_name);
      f(as_cclosure(x)->cc_env);
      f(as_cclosure(x)->cc_data);
      return true;
    default: return false;
  }
}

// A closure, which gcc inlines into every field of named_fields; passed as a
// function it stayed a call for each field of each symbol and function.
static constexpr auto mark_field = [](object &r) { mark_object(r); };

// How many cells along a list the mark phase asks for ahead of its walk.
constexpr intptr_t CDR_PREFETCH_STEPS = 4;

// Follow the references of a marked object.
static void scan_object(object x) {
  switch (type_of(x)) {
    case t_cons:
      for (;;) {
        object d = as_cons(x)->c_cdr;
        // Each step waits for the cons the step before found.  The conses
        // of a list made in one go lie at a steady distance from each
        // other, so the cell that far again a few steps on is asked for
        // now, and the walk finds it in the cache; a guess that misses
        // only costs the hint.
        intptr_t step = (char *)d - (char *)x;
        if (step > -PAGESIZE && step < PAGESIZE) __builtin_prefetch((char *)d + CDR_PREFETCH_STEPS * step);
        mark_object(as_cons(x)->c_car);
        if (!NULL_OR_ON_C_STACK(d) && in_heap(d) && type_of(d) == t_cons && d->d.m == 0 &&
            !(gc.sgc && !sgc_page_writable(page(d)))) {
          set_mark(d);
          x = d;
          continue;
        }
        mark_object(d);
        return;
      }
    case t_fixnum: case t_shortfloat: case t_longfloat: case t_character: case t_random:
    case t_spice:
      return;
    case t_bignum:
      mark_body(as_bignum(x)->big_self, as_bignum(x)->big_length * 4);
      return;
    case t_ratio: case t_complex:
      named_fields(x, mark_field);
      return;
    case t_symbol:
      named_fields(x, mark_field);
      mark_body(as_symbol(x)->s_self, as_symbol(x)->s_fillp);
      return;
    case t_package:
      named_fields(x, mark_field);
      mark_body(as_package(x)->p_internal, as_package(x)->p_internal_size * (int32_t)sizeof(object));
      mark_body(as_package(x)->p_external, as_package(x)->p_external_size * (int32_t)sizeof(object));
      return;
    case t_hashtable: {
      mark_object(as_hashtable(x)->ht_rhsize);
      mark_object(as_hashtable(x)->ht_rhthresh);
      struct htent *e = as_hashtable(x)->ht_self;
      if (!e) return;
      // An EQ or EQL table hashes a cons by its address: its keys stay put.
      const bool by_address = as_hashtable(x)->ht_test != htt_equal;
      for (int32_t i = 0; i < as_hashtable(x)->ht_size; i++) {
        object k = e[i].hte_key;
        if (by_address && !NULL_OR_ON_C_STACK(k) && in_heap(k)) mark_stack.pinned[page(k)] = 1;
        mark_object(k);
        mark_object(e[i].hte_value);
      }
      mark_body(e, (int32_t)hash_body_bytes(as_hashtable(x)->ht_size));
      return;
    }
    case t_array:
      mark_body(as_array(x)->a_dims, as_array(x)->a_rank * 4);
      [[fallthrough]];
    case t_vector: case t_string: case t_bitvector: {
      if (as_array(x)->a_displaced != Cnil) mark_object(as_array(x)->a_displaced);
      if (displaced_to_another(x)) return;       // the target holds the body
      int e = type_of(x) == t_string ? (int)aet_ch : type_of(x) == t_bitvector ? (int)aet_bit : (int)as_array(x)->a_elttype;
      if (e == aet_object && as_array(x)->a_self) {
        int32_t n = type_of(x) == t_vector ? as_vector(x)->v_dim : as_array(x)->a_dim;
        for (int32_t i = 0; i < n; i++) mark_object(as_array(x)->a_self[i]);
      }
      mark_body(as_array(x)->a_self, array_body_bytes(x));
      return;
    }
    case t_structure: scan_structure(x); return;
    case t_stream: scan_stream(x); return;
    case t_readtable: scan_readtable(x); return;
    case t_pathname: case t_cfun: case t_sfun: case t_gfun: case t_afun: case t_vfun:
      named_fields(x, mark_field);
      return;
    case t_cclosure: {
      named_fields(x, mark_field);
      object *t = (object *)as_cclosure(x)->cc_turbo;
      if (t && gc.mark_table) {
        object len = t[-1];
        int32_t n = !NULL_OR_ON_C_STACK(len) && type_of(len) == t_fixnum ? fix(len) : 0;
        mark_contblock(t - 1, (n + 1) * (int32_t)sizeof(object));
      }
      return;
    }
    case t_closure: {
      object *env = as_closure(x)->cl_env;
      if (env) {
        mark_body(env, as_closure(x)->cl_envdim * (int32_t)sizeof(object));
        for (int32_t i = 0; i < as_closure(x)->cl_envdim; i++) mark_object(env[i]);
      }
      mark_object(as_closure(x)->cl_name);
      mark_object(as_closure(x)->cl_data);
      return;
    }
    case t_cfdata: {
      object *v = as_cfdata(x)->cfd_self;
      if (v) {
        for (int32_t i = as_cfdata(x)->cfd_fillp - 1; i >= 0; i--) mark_object(v[i]);
        mark_body(v, as_cfdata(x)->cfd_fillp * (int32_t)sizeof(object));
      }
      if (as_cfdata(x)->cfd_start) mark_body(as_cfdata(x)->cfd_start, as_cfdata(x)->cfd_size);
      return;
    }
    default:
      if (gc.debug) printf("\ttype = %d\n", type_of(x));
      error("mark botch");
  }
}

// Scan until the mark stack is empty.  Objects that found the stack full
// are marked but unscanned: a walk over the marked cells scans them.
static void drain(void) {
  for (;;) {
    while (mark_stack.top > mark_stack.base) scan_object(*--mark_stack.top);
    if (!mark_stack.overflow) return;
    mark_stack.overflow = false;
    for (int32_t pg = 1; pg < gc.maxpage; pg++) {
      int t = cell_type_of_page(pg);
      if (t >= t_end || (gc.sgc && !sgc_page_writable(pg))) continue;
      const struct typemanager *tm = &tm_table[t];
      char *p = pagetochar(pg);
      for (int i = 0; i < tm->tm_nppage; i++) {
        object x = (object)(p + i * tm->tm_size);
        if (x->d.m == 1 && !leaf_type(type_of(x))) {
          scan_object(x);
          while (mark_stack.top > mark_stack.base) scan_object(*--mark_stack.top);
        }
      }
    }
    for (int32_t i = 0; i < gc.nstatic; i++) scan_object(gc.static_marked[i]);
    scan_object(Cnil);
    scan_object(Ct);
  }
}

static void ensure_mark_stack(void) {
  if (mark_stack.base) return;
  size_t bytes = (size_t)MARK_STACK_ENTRIES * sizeof(object);
  void *m = mmap(nullptr, bytes + 2 * MAXPAGE, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) error("can't map the mark stack");
  mark_stack.base = mark_stack.top = (object *)m;
  mark_stack.end = mark_stack.base + MARK_STACK_ENTRIES;
  mark_stack.page_marked = (unsigned char *)m + bytes;
  mark_stack.pinned = mark_stack.page_marked + MAXPAGE;
}

/* ---------------------------------------------------------------------- *
 * The machine stack and the registers
 * ---------------------------------------------------------------------- */

// The lowest mapped address of the main stack, from the process's memory
// map: needed only when a collection runs on the signal stack, where the
// interrupted code's stack pointer is not known.
static char *main_stack_low(void) {
  char buf[8192];
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cs_limit;
  char *found = nullptr;
  ssize_t have = 0;
  for (;;) {
    ssize_t r = read(fd, buf + have, sizeof buf - 1 - have);
    if (r <= 0) break;
    have += r;
    buf[have] = 0;
    char *line = buf;
    for (char *nl; (nl = strchr(line, '\n')); line = nl + 1) {
      *nl = 0;
      uintptr_t lo, hi;
      if (sscanf(line, "%lx-%lx", &lo, &hi) == 2 && lo <= (uintptr_t)cs_org && (uintptr_t)cs_org <= hi)
        found = (char *)lo;
    }
    have = buf + have - line;
    memmove(buf, line, have);
  }
  close(fd);
  return found ? found : cs_limit;
}

static void scan_words(char *lo, char *hi) {
  uintptr_t *p = (uintptr_t *)(((uintptr_t)lo + 7) & ~(uintptr_t)7);
  for (; (char *)p + sizeof(uintptr_t) <= hi; p++) mark_maybe(*p);
}

// The machine stack of the code that called GBC, from the frame in which
// GBC spilled the callee-saved registers (so every register and every
// frame of the kernel is covered) up to the stack's origin.  The
// collector's own frames below it are not scanned: they hold no roots, but
// their stale words, left by whatever ran at that depth before (a break
// loop, a deep evaluation), would keep dead data alive.
static void mark_c_stack(void) {
  char *sp = gc.stack_low;
  char *origin = cs_org + 64;      // main's own locals lie just below its frame address
  if (sp < origin && sp > origin - (cssize + (1 << 20))) {
    scan_words(sp, origin);
    return;
  }
  // On the signal stack: scan it from there to its top, then the main stack.
  stack_t ss;
  if (sigaltstack(nullptr, &ss) == 0 && (ss.ss_flags & SS_ONSTACK)) {
    char *top = (char *)ss.ss_sp + ss.ss_size;
    if (sp >= (char *)ss.ss_sp && sp < top) scan_words(sp, top);
  }
  scan_words(main_stack_low(), origin);
}

/* ---------------------------------------------------------------------- *
 * The mark phase
 * ---------------------------------------------------------------------- */

// Clear the stale words above the value stack's top, so that they keep no
// garbage alive at the next collection; stop after 40 words that were zero.
static void clear_above_vs_top(void) {
  int zeros = 0;
  for (object *p = vs_top; p < vs_limit && zeros <= 40; p++) {
    if (*p == OBJNULL) zeros++;
    else *p = OBJNULL;
  }
}

static void mark_roots(void) {
  mark_object(Cnil);
  mark_object(Ct);
  for (object *p = vs_org; p < vs_top; p++) mark_maybe((uintptr_t)*p);
  for (object *p = lex_stack_org; p < lex_stack_top; p++) mark_maybe((uintptr_t)*p);
  clear_above_vs_top();
  mark_maybe((uintptr_t)fcall.fun);
  for (int i = 0; i < MULTIPLE_VALUES_LIMIT; i++) mark_maybe((uintptr_t)fcall.values[i]);
  drain();
  for (bds_ptr b = bds_org; b <= bds_top; b++) {
    mark_object(b->bds_sym);
    mark_object(b->bds_val);
  }
  // A frame's saved registers may hold objects of the function that made
  // it; the whole record is scanned.
  for (frame_ptr f = frs_org; f <= frs_top; f++) scan_words((char *)f, (char *)(f + 1));
  for (ihs_ptr h = ihs_org; h <= ihs_top; h++) mark_object(h->ihs_function);
  drain();
  for (int32_t i = 0; i < mark_origin_max; i++) mark_object(*mark_origin[i]);
  for (int32_t i = 0; i < mark_origin_block_max; i++)
    for (int32_t j = 0; j < mark_origin_block[i].n; j++) mark_object(mark_origin_block[i].p[j]);
  drain();
  if (gc.debug) printf("value stack marked\n");
  for (struct package *p = pack_pointer; p; p = p->p_link) mark_object((object)p);
  drain();
  if (gc.debug) printf("symbol navigation\n");
  for (struct package *p = pack_pointer; p; p = p->p_link) {
    if (p->p_internal)
      for (int32_t i = 0; i < p->p_internal_size; i++) mark_object(p->p_internal[i]);
    if (p->p_external)
      for (int32_t i = 0; i < p->p_external_size; i++) mark_object(p->p_external[i]);
    drain();
  }
  mark_c_stack();
  drain();
}

// Native code stores into bodies without touching their owners, so an old
// owner on a protected page may reach young objects through a body page
// written in the mode.  The written pages of old bodies (the contiguous
// blocks and the static bodies below the heap's end, the old part of the
// relocatable area) are scanned word by word, as the machine stack is:
// the cost follows the written pages, not the old objects, and a stale
// word only keeps a cell alive.  The young bodies are traced from their
// owners, which are young.
static void scan_written_body_pages(void) {
  auto scan_page = [](int32_t pg) {
    scan_words(pagetochar(pg), pagetochar(pg + 1));
    drain();
  };
  for (int32_t pg = 1; pg < gc.maxpage; pg++) {
    int t = cell_type_of_page(pg);
    if ((t == t_contiguous || t == t_other) && sgc_page_writable(pg)) scan_page(pg);
  }
  if (old_rb_start && old_rb_start < rb_start)
    for (int32_t pg = page(old_rb_start), end = page(rb_start - 1) + 1; pg < end; pg++)
      if (sgc_page_writable(pg)) scan_page(pg);
}

// In the stratified mode, every old object on a writable page may have
// been written since the mode began, and so is a root.  A fresh stratified
// page holds no old object.
static void mark_old_writable(void) {
  for (int32_t pg = gc.maxpage - 1; pg >= 1; pg--) {
    int t = cell_type_of_page(pg);
    if (t >= t_end || !sgc_page_writable(pg) || (sgc_type_map[pg] & SGC_FRESH)) continue;
    const struct typemanager *tm = &tm_table[t];
    char *p = pagetochar(pg);
    for (int i = 0; i < tm->tm_nppage; i++) {
      object x = (object)(p + i * tm->tm_size);
      if (x->d.s == 0 && x->d.m == 0) {
        set_mark(x);
        if (!leaf_type(type_of(x))) push_mark(x);
      }
    }
    drain();
  }
}

static void mark_phase(void) {
  if (gc.debug) printf("mark phase\n");
  ensure_mark_stack();
  mark_stack.top = mark_stack.base;
  mark_stack.overflow = false;
  memset(mark_stack.page_marked, 0, (size_t)gc.maxpage);
  memset(mark_stack.pinned, 0, (size_t)gc.maxpage);
  gc.nstatic = 0;
  gc.static_overflow = false;
  if (gc.sgc) {
    mark_old_writable();
    scan_written_body_pages();
  }
  mark_roots();
  if (gc.debug) printf("mark ended (%d)\n", runtime() - gc_start);
}

/* ---------------------------------------------------------------------- *
 * Compaction of sparse pages of conses and numbers
 *
 * Cells stay where they were made, so a list built amid objects that die
 * young keeps one cons in every few cells of its pages, its numbers one in
 * every few of theirs, and a walk along it misses the caches at every
 * step.  So a full collection outside the stratified mode moves the live
 * cells of the cons and fixnum pages it found sparse (at most half their
 * cells live) to whole free pages, one cdr chain after another in
 * consecutive cells and each cons's number after it among the numbers,
 * when that empties a good part of the manager's pages.  No cell of
 * another manager moves, and none on a pinned page: one that a word the
 * collector could not type points into (the machine stack and the
 * registers, the Lisp stacks, the frames, structure slots, the static
 * data of the kernel and of the compiled-in library), or that holds a key
 * of an EQ or EQL hash table, which may hash it by its address.  What a C
 * local or any such word holds therefore never moves, as the rooting rule
 * says.  A moved cell leaves its new address in a table beside the
 * heap, and before the sweep every precise reference to it, in a live
 * cell, a body or a root, is given that address; the old cell is then
 * garbage.  The free pages are taken before the sweep: pages left
 * unthreaded, pages on which nothing was marked, then pages from the hole,
 * never from the pages being emptied, so that a new address never moves
 * again.
 * ---------------------------------------------------------------------- */

WORLD bool gc_compact_always;   // tests: compact every sparse page that is not pinned

// The managers whose cells move: the conses, and the fixnums and the other
// small cells that share their pages, so that a list of numbers and its
// numbers both end up in the order of the list.
constexpr enum type MOVING[] = {t_cons, t_fixnum};
static_assert(cell_manager(t_cons) == t_cons && cell_manager(t_fixnum) == t_fixnum, "managers of their own");
constexpr int32_t MOST_CELLS_PER_PAGE = PAGESIZE / cell_size(t_fixnum);

static inline bool moving_manager(int t) { return t == t_cons || t == t_fixnum; }

// Process state, mapped at the first compaction: per page, 1 + the index
// of its table of new addresses (0: its cells stay), and per moved page
// the new address of each of its cells (0: not moved).
static struct {
  int32_t *slot;
  int32_t *pages;   // the moved pages, to clear their slots after
  uint32_t *forward;
  int32_t npages;
} moves;

static bool ensure_move_tables(void) {
  if (moves.slot) return true;
  size_t slots = (size_t)MAXPAGE * sizeof(int32_t);
  size_t table = (size_t)MAXPAGE * MOST_CELLS_PER_PAGE * sizeof(uint32_t);
  void *m = mmap(nullptr, 2 * slots + table, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (m == MAP_FAILED) return false;
  moves.slot = (int32_t *)m;
  moves.pages = (int32_t *)((char *)m + slots);
  moves.forward = (uint32_t *)((char *)m + 2 * slots);
  return true;
}

static inline bool in_swept_heap(object x) {
  return (uintptr_t)x - (uintptr_t)DBEGIN < (uintptr_t)gc.maxpage * PAGESIZE;
}

// The entry of the table of new addresses for the cell x of a moved page.
static inline uint32_t &new_address(object x) {
  int32_t pg = page(x);
  uintptr_t off = (uintptr_t)((char *)x - pagetochar(pg));
  uintptr_t i = cell_type_of_page(pg) == t_cons ? off / (uintptr_t)cell_size(t_cons) : off / (uintptr_t)cell_size(t_fixnum);
  return moves.forward[(size_t)(moves.slot[pg] - 1) * MOST_CELLS_PER_PAGE + i];
}

// The reference, given its cell's new address when the cell moved.
// Idempotent: no new address lies on a page whose cells move.
static inline void forward(object &r) {
  object x = r;
  if (!in_swept_heap(x) || !moves.slot[page(x)]) return;
  if (uint32_t to = new_address(x)) r = (object)(uintptr_t)to;
}

// The words of [lo, hi) that point into a page of a moving manager pin it.
static void pin_words(const char *lo, const char *hi) {
  const uintptr_t *p = (const uintptr_t *)(((uintptr_t)lo + 7) & ~(uintptr_t)7);
  const uintptr_t base = (uintptr_t)DBEGIN, span = (uintptr_t)gc.maxpage * PAGESIZE;
  for (; (const char *)p + sizeof(uintptr_t) <= hi; p++) {
    uintptr_t v = *p;
    if (v - base < span && moving_manager(cell_type_of_page(page(v)))) mark_stack.pinned[page(v)] = 1;
  }
}

// What the mark phase could not see as precise references: the static
// data of the kernel and the compiled-in library, less the Lisp stacks'
// arrays, scanned already, whose unused parts hold stale words.  The
// contiguous and static blocks are not scanned: what they hold is traced
// from their owners (a compiled closure's table of its environment's
// conses is updated with the environment), and their free parts keep
// stale words that would pin pages at random.
static void pin_unseen_references(void) {
  const char *skip[4][2];
  static_stack_arrays(skip);
  const char *from = __data_start;
  for (;;) {
    const char *next = _end, *resume = _end;
    for (auto &r : skip)
      if (r[0] >= from && r[0] < next) {
        next = r[0];
        resume = r[1];
      }
    pin_words(from, next);
    if (next == _end) break;
    from = resume;
  }
}

// The free cells one manager's moved cells go to, page by page.
struct to_space {
  struct typemanager *tm;
  char *next, *stop;
  int32_t unmarked_from;   // the next page to look at for one of the manager's with nothing marked
  int64_t fresh;           // pages the hole may still give
};

// A page of the manager's whose cells move, with at most half of them live
// (the count of marked cells saturates at 255).
static inline bool sparse_page(int32_t pg, const struct typemanager *tm) {
  int32_t n = mark_stack.page_marked[pg];
  return cell_type_of_page(pg) == tm->tm_type && n > 0 && n <= std::min(tm->tm_nppage / 2, 254) &&
         !mark_stack.pinned[pg];
}

// Allocates nothing: the pages from the hole come within its slack, below
// the old relocatable bodies a relocating collection has yet to copy.
static bool next_to_page(to_space &to) {
  struct typemanager *tm = to.tm;
  char *p = take_page_left_unthreaded(tm);
  while (!p && to.unmarked_from < gc.maxpage) {
    int32_t pg = to.unmarked_from++;
    if (cell_type_of_page(pg) == tm->tm_type && mark_stack.page_marked[pg] == 0 && !moves.slot[pg])
      p = pagetochar(pg);
  }
  if (!p && to.fresh > 0 && holepage - reserve_pages_for_signal_handler > 1 && available_pages() > 0 &&
      (!gc.relocate || heap_end + PAGESIZE <= gc.lo)) {
    to.fresh--;
    p = alloc_page(1);
    memset(p, 0, PAGESIZE);
    type_map[page(p)] = (char)tm->tm_type;
    tm->tm_npage++;
    gc.maxpage = page(heap_end);
  }
  if (!p) return false;
  mark_stack.page_marked[page(p)] = 1;   // swept, not left unthreaded
  to.next = p;
  to.stop = p + (intptr_t)tm->tm_nppage * tm->tm_size;
  return true;
}

// The live cell x of a moved page to the next free cell; false when the
// free pages ran out.
static bool move_cell(object x, to_space &to) {
  if (to.next >= to.stop && !next_to_page(to)) return false;
  object n = (object)to.next;
  to.next += to.tm->tm_size;
  memcpy((void *)n, (const void *)x, (size_t)to.tm->tm_size);
  new_address(x) = (uint32_t)(uintptr_t)n;
  x->d.m = 0;                           // the sweep takes the old cell
  mark_stack.page_marked[page(x)]--;    // and leaves an emptied page unthreaded
  return true;
}

static inline bool moves_now(object x) {
  return in_swept_heap(x) && moves.slot[page(x)] && x->d.m == 1;
}

// The live cons x and the live conses after it along its cdr chain that
// lie on moved pages go to consecutive free cells, each cons's car after
// it among the numbers when it moves too; false when the free pages ran
// out.
static bool move_chain(object x, to_space &conses, to_space &numbers) {
  while (x->d.m == 1) {
    if (!move_cell(x, conses)) return false;
    object car = as_cons(x)->c_car, d = as_cons(x)->c_cdr;
    if (moves_now(car) && cell_type_of_page(page(car)) == t_fixnum && !move_cell(car, numbers)) return false;
    if (!moves_now(d)) break;
    x = d;
  }
  return true;
}

// The precise references of a live cell, as scan_object follows them.
static void forward_fields(object x) {
  switch (type_of(x)) {
    case t_cons:
      forward(as_cons(x)->c_car);
      forward(as_cons(x)->c_cdr);
      return;
    case t_ratio: case t_complex: case t_symbol: case t_pathname: case t_cfun: case t_sfun: case t_gfun:
    case t_afun: case t_vfun:
      named_fields(x, forward);
      return;
    case t_package:
      named_fields(x, forward);
      // The buckets of its tables, lists of symbols that the mark phase
      // follows from the roots.
      if (object *b = as_package(x)->p_internal)
        for (int32_t i = 0; i < as_package(x)->p_internal_size; i++) forward(b[i]);
      if (object *b = as_package(x)->p_external)
        for (int32_t i = 0; i < as_package(x)->p_external_size; i++) forward(b[i]);
      return;
    case t_hashtable: {
      forward(as_hashtable(x)->ht_rhsize);
      forward(as_hashtable(x)->ht_rhthresh);
      struct htent *e = as_hashtable(x)->ht_self;
      if (!e) return;
      for (int32_t i = 0; i < as_hashtable(x)->ht_size; i++) {
        forward(e[i].hte_key);
        forward(e[i].hte_value);
      }
      return;
    }
    case t_array: case t_vector: case t_string: case t_bitvector: {
      if (as_array(x)->a_displaced != Cnil) forward(as_array(x)->a_displaced);
      if (displaced_to_another(x)) return;
      int e = type_of(x) == t_string ? (int)aet_ch : type_of(x) == t_bitvector ? (int)aet_bit : (int)as_array(x)->a_elttype;
      if (e == aet_object && as_array(x)->a_self) {
        int32_t n = type_of(x) == t_vector ? as_vector(x)->v_dim : as_array(x)->a_dim;
        for (int32_t i = 0; i < n; i++) forward(as_array(x)->a_self[i]);
      }
      return;
    }
    case t_stream:
      forward(as_stream(x)->sm_object0);
      forward(as_stream(x)->sm_object1);
      return;
    case t_readtable: {
      struct rtent *rt = RT_SELF(x);
      if (!rt) return;
      for (int i = 0; i < RTABSIZE; i++) {
        forward(rt[i].rte_macro);
        if (object *d = rt[i].rte_dtab)
          for (int j = 0; j < RTABSIZE; j++) forward(d[j]);
      }
      return;
    }
    case t_cclosure: {
      named_fields(x, forward);
      // The table of the environment's conses, which the mark phase does
      // not follow: they are the environment's.
      if (object *t = (object *)as_cclosure(x)->cc_turbo) {
        object len = t[-1];
        int32_t n = !NULL_OR_ON_C_STACK(len) && type_of(len) == t_fixnum ? fix(len) : 0;
        for (int32_t i = 0; i < n; i++) forward(t[i]);
      }
      return;
    }
    case t_closure: {
      if (object *env = as_closure(x)->cl_env)
        for (int32_t i = 0; i < as_closure(x)->cl_envdim; i++) forward(env[i]);
      forward(as_closure(x)->cl_name);
      forward(as_closure(x)->cl_data);
      return;
    }
    case t_cfdata: {
      if (object *v = as_cfdata(x)->cfd_self)
        for (int32_t i = as_cfdata(x)->cfd_fillp - 1; i >= 0; i--) forward(v[i]);
      return;
    }
    default: return;   // other numbers, characters, structures (their slots pin), spices
  }
}

// Every precise reference the mark phase followed, in the live cells and
// the roots, given the new addresses.
static void forward_references(void) {
  for (int32_t pg = 1; pg < gc.maxpage; pg++) {
    int t = cell_type_of_page(pg);
    if (t >= t_end || !mark_stack.page_marked[pg]) continue;
    const int size = tm_table[t].tm_size;
    char *p = pagetochar(pg), *const end = p + tm_table[t].tm_nppage * size;
    for (; p < end; p += size)
      if (((object)p)->d.m == 1) forward_fields((object)p);
  }
  forward_fields(Cnil);
  forward_fields(Ct);
  for (int32_t i = 0; i < gc.nstatic; i++) forward_fields(gc.static_marked[i]);
  for (bds_ptr b = bds_org; b <= bds_top; b++) {
    forward(b->bds_sym);
    forward(b->bds_val);
  }
  for (ihs_ptr h = ihs_org; h <= ihs_top; h++) forward(h->ihs_function);
  for (int32_t i = 0; i < mark_origin_max; i++) forward(*mark_origin[i]);
  for (int32_t i = 0; i < mark_origin_block_max; i++)
    for (int32_t j = 0; j < mark_origin_block[i].n; j++) forward(mark_origin_block[i].p[j]);
}

// The manager's sparse pages, when moving their cells empties a quarter of
// its pages, and some (it costs a walk over every live cell).
static bool worth_moving(const struct typemanager *tm, int64_t &cells) {
  int32_t pages = 0;
  cells = 0;
  for (int32_t pg = 1; pg < gc.maxpage; pg++)
    if (sparse_page(pg, tm)) {
      pages++;
      cells += mark_stack.page_marked[pg];
    }
  int64_t emptied = pages - (cells + tm->tm_nppage - 1) / tm->tm_nppage;
  return pages > 0 && (gc_compact_always || (emptied >= 16 && emptied * 4 >= tm->tm_npage));
}

// Between the mark phase and the sweep of a full collection.
static void compact_sparse_cells(void) {
  if (gc.sgc || saving_system || in_signal_handler || gc.static_overflow || !ensure_move_tables()) return;
  // The static data is scanned only when the pages the mark phase left
  // unpinned make it worth a look: most collections stop here.
  int64_t cells;
  if (!worth_moving(&tm_table[MOVING[0]], cells) && !worth_moving(&tm_table[MOVING[1]], cells)) return;
  pin_unseen_references();
  to_space to[2];
  bool any = false;
  for (int k = 0; k < 2; k++) {
    struct typemanager *tm = &tm_table[MOVING[k]];
    bool worth = worth_moving(tm, cells);
    to[k] = to_space{tm, nullptr, nullptr, 1, worth ? (cells + tm->tm_nppage - 1) / tm->tm_nppage : 0};
    if (!worth) continue;
    any = true;
    for (int32_t pg = 1; pg < gc.maxpage; pg++) {
      if (!sparse_page(pg, tm)) continue;
      moves.pages[moves.npages] = pg;
      moves.slot[pg] = ++moves.npages;
      memset(&moves.forward[(size_t)(moves.npages - 1) * MOST_CELLS_PER_PAGE], 0,
             MOST_CELLS_PER_PAGE * sizeof(uint32_t));
    }
  }
  if (!any) return;
  // From the highest page down, so that a list pushed onto from its head
  // (its first cons the newest, the highest) moves in one chain.
  bool room = true;
  for (int32_t k = moves.npages - 1; k >= 0 && room; k--) {
    int32_t pg = moves.pages[k];
    const struct typemanager *tm = &tm_table[cell_type_of_page(pg)];
    char *p = pagetochar(pg);
    for (int32_t i = tm->tm_nppage - 1; i >= 0 && room; i--) {
      object x = (object)(p + i * tm->tm_size);
      if (x->d.m != 1) continue;
      room = tm->tm_type == t_cons ? move_chain(x, to[0], to[1]) : move_cell(x, to[1]);
    }
  }
  forward_references();
  for (int32_t k = 0; k < moves.npages; k++) moves.slot[moves.pages[k]] = 0;
  moves.npages = 0;
}

/* ---------------------------------------------------------------------- *
 * Relocation
 * ---------------------------------------------------------------------- */

static inline bool relocatable_body(const void *p) {
  return (const char *)p >= gc.lo && (const char *)p < gc.hi;
}

static inline uint32_t moved_index(const void *p) { return (uint32_t)(((const char *)p - gc.lo) >> 3); }

// The final address of the body of s bytes at p, copying it on first use.
extern "C" char *copy_relblock(char *p, int32_t s) {
  uint32_t i = moved_index(p);
  bool aligned = (((uintptr_t)p - (uintptr_t)gc.lo) & 7) == 0;
  if (aligned && (gc.moved[i >> 5] & (1u << (i & 31))))
    return (char *)(uintptr_t)*(uint32_t *)p;
  if (s <= 0) return p;      // nothing to copy: the pointer is never read through
  s = (s + 7) & ~7;
  char *dst = rb_pointer;
  if (gc.rb_pointer1 + s > gc.copy_limit) error("relocatable copy space overflow");
  memcpy(gc.rb_pointer1, p, (size_t)s);
  rb_pointer += s;
  gc.rb_pointer1 += s;
  if (aligned) {
    gc.moved[i >> 5] |= 1u << (i & 31);
    *(uint32_t *)p = (uint32_t)(uintptr_t)dst;
  }
  return dst;
}

// Arrays displaced to x follow its body, recursively, without recursion.
static void gc_adjust_displaced(object x, intptr_t delta) {
  object *base = mark_stack.top;
  for (object l = as_cons(as_array(x)->a_displaced)->c_cdr; l != Cnil && type_of(l) == t_cons; l = as_cons(l)->c_cdr)
    push_mark(as_cons(l)->c_car);
  while (mark_stack.top > base) {
    object d = *--mark_stack.top;
    if (as_array(d)->a_self) as_array(d)->a_self = (object *)((char *)as_array(d)->a_self + delta);
    object dd = as_array(d)->a_displaced;
    if (dd != Cnil && type_of(dd) == t_cons)
      for (object l = as_cons(dd)->c_cdr; l != Cnil && type_of(l) == t_cons; l = as_cons(l)->c_cdr)
        push_mark(as_cons(l)->c_car);
  }
  if (mark_stack.overflow) error("displacement chains too deep for the collector");
}

// Where a body can be read during the sweep.  A cell the sweep has passed
// is unmarked and its body already has its final address, whose bytes are
// still in the copy space; a cell not yet passed keeps its old body.
static const char *body_now(object owner, const void *p) {
  const char *c = (const char *)p;
  if (gc.relocate && in_heap(owner) && owner->d.m == 0 && c >= rb_start && c < rb_pointer)
    return c - rb_start + gc.rb_start1;
  return c;
}

template <typename P>
static inline void move_body(P *&body, int32_t s) {
  if (body && relocatable_body(body)) body = (P *)copy_relblock((char *)body, s);
}

// The types whose bodies relocate moves (as its cases below say).
constexpr enum type types_with_bodies[] = {t_bignum, t_symbol,    t_hashtable, t_array, t_vector,
                                           t_string, t_bitvector, t_structure, t_cfdata};

// Whether a manager's cells may own bodies: the sweep asks relocate about
// the cells of those managers only (not about every cons and fixnum).
constexpr bool manager_owns_bodies(int manager) {
  for (enum type t : types_with_bodies)
    if (cell_manager(t) == manager) return true;
  return false;
}
static_assert(!manager_owns_bodies(t_cons) && !manager_owns_bodies(t_fixnum) && manager_owns_bodies(t_structure),
              "the managers whose cells own no bodies");

static void relocate(object x) {
  switch (type_of(x)) {
    case t_bignum: move_body(as_bignum(x)->big_self, as_bignum(x)->big_length * 4); return;
    case t_symbol: move_body(as_symbol(x)->s_self, as_symbol(x)->s_fillp); return;
    case t_hashtable: move_body(as_hashtable(x)->ht_self, (int32_t)hash_body_bytes(as_hashtable(x)->ht_size)); return;
    case t_array:
      move_body(as_array(x)->a_dims, as_array(x)->a_rank * 4);
      [[fallthrough]];
    case t_vector: case t_string: case t_bitvector: {
      if (displaced_to_another(x)) return;
      object *old = as_array(x)->a_self;
      move_body(as_array(x)->a_self, array_body_bytes(x));
      object d = as_array(x)->a_displaced;
      if (old != as_array(x)->a_self && d != Cnil && type_of(d) == t_cons)
        gc_adjust_displaced(x, (char *)as_array(x)->a_self - (char *)old);
      return;
    }
    case t_structure: move_body(as_structure(x)->str_self, structure_block_bytes(x)); return;
    case t_cfdata: move_body(as_cfdata(x)->cfd_self, as_cfdata(x)->cfd_fillp * (int32_t)sizeof(object)); return;
    default: return;
  }
}


static char *round_up_page(char *p) {
  return (char *)(((uintptr_t)p + PAGESIZE - 1) & ~(uintptr_t)(PAGESIZE - 1));
}

// Allocates; may signal.
// Lay out the new relocatable area, the copy space and the tables.
static void prepare_relocation(void) {
  gc.lo = rb_start;
  gc.hi = rb_pointer;
  intptr_t used = rb_pointer - rb_start;
  bool for_blocks = gc.what == t_relocatable || gc.what == t_contiguous;
  if (!sgc_enabled && !saving_system) holepage = hole_after_collection(holepage, for_blocks);
  int32_t half = relocation_half(holepage);
  if (nrbpage > half) {
    if (used > (intptr_t)half * PAGESIZE) error("Can't allocate.  Good-bye!.");
    nrbpage = half;
  }
  if (!sgc_enabled) rb_start = saving_system ? heap_end : heap_end + (intptr_t)holepage * PAGESIZE;
  rb_end = heap_end + (intptr_t)(holepage + nrbpage) * PAGESIZE;
  gc.rb_start1 = rb_start < gc.hi ? round_up_page(gc.hi) : rb_start;
  rb_pointer = rb_start;
  gc.rb_pointer1 = gc.rb_start1;
  gc.copy_limit = gc.rb_start1 + used;
  char *tables = gc.copy_limit;
  intptr_t mark_bytes = gc.what == t_contiguous ? (intptr_t)gc.maxpage * 32 * 4 : 0;
  intptr_t moved_bytes = ((used >> 3) + 31) / 32 * 4;
  gc.mark_table = mark_bytes ? (uint32_t *)tables : nullptr;
  gc.moved = (uint32_t *)(tables + mark_bytes);
  char *end = tables + mark_bytes + moved_bytes;
  if (end < rb_end) end = rb_end;
  alloc_page(-pages_for(end - heap_end));
  if (sgc_enabled) make_writable(page(gc.rb_start1), page(round_up_page(end)));
  memset(tables, 0, (size_t)(mark_bytes + moved_bytes));
  gc.relocate = true;
}

// May signal.
static void finish_relocation(void) {
  intptr_t n = rb_pointer - rb_start;
  if (sgc_enabled) make_writable(page(rb_start), page(round_up_page(rb_pointer)));
  if (gc.rb_start1 != rb_start && n > 0) memmove(rb_start, gc.rb_start1, (size_t)n);
  reset_rb_limit();
  gc.relocate = false;
}

// Allocates; may signal.
// Only a contiguous collection needs a mark table; a typed one only marks.
static void prepare_mark_table_only(void) {
  intptr_t bytes = (intptr_t)gc.maxpage * 32 * 4;
  char *tables = round_up_page(rb_end > rb_pointer ? rb_end : rb_pointer);
  alloc_page(-pages_for(tables + bytes - heap_end));
  if (sgc_enabled) make_writable(page(tables), page(round_up_page(tables + bytes)));
  memset(tables, 0, (size_t)bytes);
  gc.mark_table = (uint32_t *)tables;
}

/* ---------------------------------------------------------------------- *
 * Sweeping
 * ---------------------------------------------------------------------- */

static void sweep_phase(void) {
  if (gc.debug) printf("sweep phase\n");
  Cnil->d.m = 0;
  Ct->d.m = 0;
  for (int32_t i = 0; i < gc.nstatic; i++) gc.static_marked[i]->d.m = 0;
  if (gc.relocate) {
    relocate(Cnil);
    relocate(Ct);
  }
  // The settings are read once: the stores into the cells could alias them.
  const bool sgc = gc.sgc, moving = gc.relocate;
  // Outside the stratified mode and a save, every free list is made anew:
  // a page without a marked cell is left unthreaded (alloc.cpp), and the
  // free cells of the other pages are threaded with the dead ones.
  // In the stratified mode the free lists of the managers that take part
  // hold the free cells of their stratified pages only: those are made anew
  // in the same way, a page that holds young cells only and on which
  // nothing was marked being left unthreaded.
  const bool afresh = !sgc && !saving_system;
  for (int t = t_start; t < t_end; t++)
    if (tm_table[t].tm_type == t && (afresh || (sgc && tm_table[t].tm_sgc > 0))) {
      tm_table[t].tm_free = OBJNULL;
      tm_table[t].tm_nfree = 0;
    }
  int32_t static_pages = 0;
  for (int32_t pg = 1; pg < gc.maxpage; pg++) {
    int t = cell_type_of_page(pg);
    if (t >= t_end) {
      static_pages += t == t_other;
      continue;
    }
    bool stratified = false;
    if (sgc) {
      if (!sgc_page_writable(pg)) continue;
      stratified = sgc_type_map[pg] & SGC_PAGE;
    }
    struct typemanager *tm = &tm_table[t];
    if (!mark_stack.page_marked[pg] && (afresh || (stratified && (sgc_type_map[pg] & SGC_FRESH)))) {
      leave_page_unthreaded(pg, tm);
      continue;
    }
    const bool thread_free = afresh || stratified;
    const bool move_bodies = moving && manager_owns_bodies(t);
    const int size = tm->tm_size;
    char *p = pagetochar(pg);
    char *const end = p + tm->tm_nppage * size;
    object f = tm->tm_free;
    int32_t k = 0;
    for (; p < end; p += size) {
      object x = (object)p;
      signed char m = x->d.m;
      if (m == FREE) {
        if (thread_free) {
          SET_F_LINK(x, f);
          f = x;
          k++;
        }
        continue;
      }
      if (m == 0) {
        if (sgc && !(stratified && x->d.s == 1)) continue;   // old: lives on
        x->d.t = (unsigned char)t;
        x->d.m = FREE;
        SET_F_LINK(x, f);
        f = x;
        k++;
      } else {
        if (move_bodies) relocate(x);
        x->d.m = 0;
      }
    }
    tm->tm_free = f;
    tm->tm_nfree += k;
  }
  static_heap_pages = static_pages;
  if (afresh) set_aside_scattered_cells();
  if (gc.debug) printf("sweep ended (%d)\n", runtime() - gc_start);
}

// Every run of unmarked words on the contiguous pages becomes a free block.
static void contblock_sweep_phase(void) {
  if (gc.debug) printf("contblock sweep phase\n");
  cb_pointer = nullptr;
  ncb = 0;
  const uint32_t *t = gc.mark_table;
  for (int32_t pg = 1; pg < gc.maxpage;) {
    if (cell_type_of_page(pg) != t_contiguous) {
      pg++;
      continue;
    }
    int32_t end = pg;
    while (end < gc.maxpage && cell_type_of_page(end) == t_contiguous) end++;
    uint32_t w = (uint32_t)pg * (PAGESIZE / 4), wend = (uint32_t)end * (PAGESIZE / 4);
    while (w < wend) {
      if (t[w >> 5] & (1u << (w & 31))) {
        w++;
        continue;
      }
      uint32_t s = w;
      while (w < wend && !(t[w >> 5] & (1u << (w & 31)))) {
        if ((w & 31) == 0 && w + 32 <= wend && t[w >> 5] == 0) w += 32;
        else w++;
      }
      insert_contblock(DBEGIN + (uintptr_t)s * 4, (int32_t)((w - s) * 4));
    }
    pg = end;
  }
  if (gc.debug) {
    for (struct contblock *b = cb_pointer; b; b = b->cb_link) printf("%d-byte contblock\n", b->cb_size);
    printf("contblock sweep ended (%d)\n", runtime() - gc_start);
  }
}

/* ---------------------------------------------------------------------- *
 * The saving collection's layout, reports and GBC itself
 * ---------------------------------------------------------------------- */

// The compacted bodies become static heap; an empty hole and relocatable
// area are described above a break one page above the heap.
static void lay_out_saved_heap(void) {
  heap_end += (rb_pointer - rb_start + PAGESIZE - 1) & ~(intptr_t)(PAGESIZE - 1);
  if (core_end < heap_end + PAGESIZE) {
    fatal("Not enough memory available for saved image\n");
  }
  core_end = heap_end + PAGESIZE;
  for (int32_t pg = 0; pg < gc.maxpage; pg++)
    if (cell_type_of_page(pg) == t_contiguous) type_map[pg] = t_other;
  cb_pointer = nullptr;
  maxcbpage -= ncbpage;
  if (maxcbpage < 100) maxcbpage = 100;
  ncbpage = 0;
  ncb = 0;
  holepage = new_holepage;
  nrbpage = 50;
  if (nrbpage < 0) error("no relocatable pages left");
  rb_start = rb_pointer = heap_end + (intptr_t)holepage * PAGESIZE;
  rb_end = rb_start + (intptr_t)nrbpage * PAGESIZE;
  reset_rb_limit();
}

static void print_manager_table(void) {
  for (int t = t_start; t < t_end; t++) {
    struct typemanager *tm = &tm_table[t];
    if (!tm->tm_name) continue;
    if (tm->tm_type == t) {
      int32_t nfree = (int32_t)free_cells(tm);
      printf("%13s: %8d used %8d free %4d/%d pages\n", tm->tm_name, tm->tm_nppage * tm->tm_npage - nfree, nfree,
             tm->tm_npage, tm->tm_maxpage);
    } else {
      printf("%13s: linked to %s\n", tm->tm_name, tm_table[tm->tm_type].tm_name);
    }
  }
  printf("contblock: %d blocks %d pages\n", ncb, ncbpage);
  printf("hole: %d pages\n", holepage);
  printf("relblock: %d bytes used %d bytes free %d pages\n", (int)(rb_pointer - rb_start),
         (int)(rb_end - rb_pointer), nrbpage);
  printf("GBC ended\n");
}

static bool symbol_true(object sym) {
  return sym != OBJNULL && as_symbol(sym)->s_dbind != OBJNULL && as_symbol(sym)->s_dbind != Cnil;
}

static int32_t sgc_pages_of(struct typemanager *tm);

// In the stratified mode a collection for cells also compacts the young
// bodies when they fill more than half their space: the cells and the
// bodies of the young objects run out at about the same pace, and one
// marking then serves both.
static bool young_bodies_due(void) {
  return gc.sgc && holepage <= (int32_t)((old_rb_start - heap_end) / PAGESIZE) &&
         (rb_pointer - rb_start) * 2 > rb_limit - rb_start && relocation_fits();
}

__attribute__((noinline)) static void collect(enum type t);

// May signal.
// The callee-saved registers of the caller are spilled into this frame by
// __builtin_unwind_init; the machine stack is scanned from here up.
extern "C" void GBC(enum type t) {
  __builtin_unwind_init();
  volatile char here = 0;
  char *outer = gc.stack_low;   // a collection nested in one that is turning the mode on again
  gc.stack_low = (char *)&here;
  collect(t);
  gc.stack_low = outer;
}

// May signal.
// The allocator's collection for the cells of t's manager: when the hole is
// short of the next step it moves the relocatable area too, to widen the
// hole (LISP::GBC's collection for cells moves no body).
extern "C" void GBC_for_cells(enum type t) {
  gc.widen_hole = true;
  GBC(t);
  gc.widen_hole = false;
}

// May signal.
static void collect(enum type t) {
  bool sgc_was_on = sgc_enabled;
  if (in_signal_handler && t == t_relocatable) error("cant gc relocatable in signal handler");
  if (GBC_enter_hook) GBC_enter_hook();
  if (!GBC_enable) error("GBC is not enabled");
  interrupt_enable = 0;
  close_open_pages();   // the collector walks every page
  if (saving_system) {
    t = t_contiguous;
    gc_time = -1;
    if (sgc_enabled) sgc_quit();
  }
  gc.debug = symbol_true(sSAgbc_messageA);
  gc.what = t;
  tm_table[t].tm_gbccount++;
  bool block = t == t_relocatable || t == t_contiguous;
  // The stratified mode collects only where it has stratified pages, and
  // cannot move the relocatable area to make a new hole.
  if (sgc_enabled) {
    bool hole_short = block && holepage > (int32_t)((old_rb_start - heap_end) / PAGESIZE);
    if ((!block && tm_of(t)->tm_sgc <= 0) || hole_short) {
      if (symbol_true(sSAnotify_gbcA)) printf(" (doing full gc)");
      sgc_quit();
    }
  }
  gc.sgc = sgc_enabled;
  bool notify = gc.debug || symbol_true(sSAnotify_gbcA);
  if (notify) {
    if (gc_time < 0) gc_time = 0;
    struct typemanager *tm = tm_of(t);
    int32_t pages = t == t_contiguous ? ncbpage : t == t_relocatable ? nrbpage
                    : gc.sgc ? sgc_pages_of(tm) : tm->tm_npage;
    printf("[%s for %d %s pages..", gc.sgc ? "SGC" : "GC", pages, tm->tm_name + 1);
    if (gc.sgc) {
      int32_t w = 0;
      for (int32_t pg = first_protectable_page; pg < page(core_end); pg++) w += sgc_page_writable(pg);
      printf("(%d writable)..", w);
    }
    fflush(stdout);
  }
  if (gc_time >= 0) gc_start = runtime();
  gc.maxpage = page(heap_end);
  gc.mark_table = nullptr;
  gc.relocate = false;
  bool widen_hole = gc.widen_hole && !gc.sgc && hole_short_of_step();
  gc.widen_hole = false;
  if ((block || widen_hole || young_bodies_due()) && !in_signal_handler) prepare_relocation();
  else if (t == t_contiguous && !gc.sgc) prepare_mark_table_only();
  if (gc.sgc && gc.what == t_contiguous) gc.mark_table = nullptr;   // contiguous blocks stay as they are
  mark_phase();
  compact_sparse_cells();
  sweep_phase();
  if (gc.mark_table) contblock_sweep_phase();
  bool relocated = gc.relocate;
  if (gc.relocate) finish_relocation();
  if (!gc.sgc && !saving_system) {
    // Free space for the next round, in proportion to what survived.
    int64_t live = live_pages_total();
    size_managers_after_collection(live);
    size_blocks_after_collection(live, relocated, gc.mark_table != nullptr);
  } else if (relocated && !saving_system) {
    size_young_bodies();
  }
  if (gc.debug) {
    printf("type map\n");
    for (int32_t pg = 0; pg < gc.maxpage; pg++) {
      int pt = cell_type_of_page(pg);
      putchar(pt == t_contiguous ? '-' : pt < t_end ? tm_table[pt].tm_name[0] : '.');
    }
    putchar('\n');
    print_manager_table();
  }
  interrupt_enable = 1;
  if (saving_system) lay_out_saved_heap();
  if (GBC_exit_hook) GBC_exit_hook();
  if (gc_time >= 0) {
    gc_start = runtime() - gc_start;
    gc_time += gc_start;
  }
  if (symbol_true(sSAnotify_gbcA)) printf("(T=%d).GC finished]\n", gc_start);
  if (notify) fflush(stdout);
  // Turning the stratified mode on again may itself collect.
  if (sgc_was_on && !sgc_enabled && !saving_system) sgc_start();
  if ((unsigned)signals_pending & ~(unsigned)GC_STRESS_BIT) raise_pending_signals(sig_safe);
}

static int32_t sgc_pages_of(struct typemanager *tm) {
  int32_t n = 0;
  for (int32_t pg = first_protectable_page; pg < page(core_end); pg++)
    if (cell_type_of_page(pg) == tm->tm_type && (sgc_type_map[pg] & SGC_PAGE)) n++;
  return n;
}

/* ---------------------------------------------------------------------- *
 * The stress mode: a collection every N allocations
 * ---------------------------------------------------------------------- */

static struct { int32_t every, countdown, round; } stress;

// TARVI_GC_STRESS=N collects every N allocations, taking the three kinds of
// collection in turn; TARVI_GC_COMPACT=1 makes every full collection move
// the cells of every sparse page it may move, however few.
extern "C" void gc_stress_setup(void) {
  const char *c = getenv("TARVI_GC_COMPACT");
  if (c && *c && strcmp(c, "0") != 0) gc_compact_always = true;
  const char *s = getenv("TARVI_GC_STRESS");
  int32_t n = s ? atoi(s) : 0;
  stress.every = n > 0 ? n : 0;
  stress.countdown = stress.every;
  if (stress.every) signals_pending |= GC_STRESS_BIT;
  else signals_pending &= ~GC_STRESS_BIT;
}

// Allocates.
extern "C" void gc_stress_tick(void) {
  if (!stress.every) {
    signals_pending &= ~GC_STRESS_BIT;
    return;
  }
  if (--stress.countdown > 0) return;
  stress.countdown = stress.every;
  if (!GBC_enable || !interrupt_enable || saving_system) return;
  static const enum type kinds[] = {t_cons, t_relocatable, t_cons, t_contiguous};
  enum type t = kinds[stress.round++ & 3];
  if (in_signal_handler && t != t_cons) t = t_cons;
  GBC(t);
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

// (GBC x): T collects everything, NIL the typed pages only, anything else
// also compacts the relocatable area.
LISP_VS_FUNCTION(init_GBC, "GBC", Lgbc) {
  check_arg(1);
  object x = vs_base[0];
  if (x == Ct) {
    GBC(t_contiguous);
    RETURN_VS1(Ct);
  }
  if (x == Cnil) {
    GBC(t_cons);
    RETURN_VS1(Cnil);
  }
  GBC(t_relocatable);
  RETURN_VS1(make_fixnum(1));
}

SI_VS_FUNCTION(init_GBC, "ROOM-REPORT", siLroom_report) {
  check_arg(0);
  vs_top = vs_base;
  auto put = [](object x) { vs_push(x); };
  auto num = [](int32_t n) { vs_push(make_fixnum(n)); };
  num(real_maxpage);
  num(available_pages());
  num(ncbpage);
  num(maxcbpage);
  num(ncb);
  num(tm_table[t_contiguous].tm_gbccount);
  num(holepage);
  num((int32_t)(rb_pointer - rb_start));
  num((int32_t)(rb_end - rb_pointer));
  num(nrbpage);
  num(tm_table[t_relocatable].tm_gbccount);
  for (int t = t_start; t < t_end; t++) {
    struct typemanager *tm = &tm_table[t];
    if (tm->tm_type == t) {
      int32_t nfree = (int32_t)free_cells(tm);
      num(tm->tm_nppage * tm->tm_npage - nfree);
      num(nfree);
      num(tm->tm_npage);
      num(tm->tm_maxpage);
      num(tm->tm_gbccount);
    } else {
      put(Cnil);
      num(tm->tm_type);
      put(Cnil);
      put(Cnil);
      put(Cnil);
    }
  }
}

SI_VS_FUNCTION(init_GBC, "RESET-GBC-COUNT", siLreset_gbc_count) {
  check_arg(0);
  for (int i = 0; i < 32; i++) tm_table[i].tm_gbccount = 0;
  vs_top = vs_base;
}

SI_VS_FUNCTION(init_GBC, "GBC-TIME", siLgbc_time) {
  check_arg_range(0, 1);
  if (vs_nargs == 0) RETURN_VS1(make_fixnum(gc_time));
  gc_time = fix(check_type_fixnum(&vs_base[0]));
  RETURN_VS1(vs_base[0]);
}

// Set while the user wants the stratified mode, through its pauses for
// full collections.
WORLD bool stratified_mode_wanted;

SI_VS_FUNCTION(init_GBC, "SGC-ON", siLsgc_on) {
  check_arg_range(0, 1);
  if (vs_nargs == 0) RETURN_VS1(sgc_enabled ? Ct : Cnil);
  stratified_mode_wanted = vs_base[0] != Cnil;
  if (vs_base[0] == Cnil) sgc_quit();
  else sgc_start();
  RETURN_VS1(vs_base[0]);
}

// Allocates; may signal.
static_assert((MAXPAGE & (MAXPAGE - 1)) == 0, "MAXPAGE is a power of 2");
extern "C" void init_GBC(void) {
  init_GBC_registrations();
  gc_stress_setup();
}
