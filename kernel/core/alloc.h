// alloc.h: taking cells and relocatable blocks, for the kernel's makers of
// objects.
//
// Only alloc.cpp and this header know how free cells are kept: each
// manager's free list, threaded through the cells' link words, and its open
// page, handed out by a pointer moving up (both described in alloc.cpp).
// A maker takes one cell, or a run of cells, through the calls below and
// fills it in; what lies past the fast paths (pages, collection,
// exhaustion) is the slow path of alloc.cpp, and of blocks.cpp for the
// relocatable blocks, both asking growth.cpp how far the heap may grow
// before it collects.  A collection may happen in any call here that says
// it allocates, so what the caller holds across one must be rooted.
#pragma once

#include "core/core.h"
#include "host/host.h"
#include "types/types.h"

// Every type's manager: its name (whose first character is the type's
// letter in the room report), cell size in bytes, initial number of cells
// and share of the pages the stratified collector protects.  The order
// decides which types share a manager: a type whose size an earlier
// manager's cells hold is kept by that manager, unless that manager keeps
// its own type alone.  Conses do: a list built amid numbers or structures
// made and dropped at each step would otherwise have their cells, and
// after a collection the gaps they leave, between its conses, and a walk
// along it would go from page to page at irregular steps that the
// processor cannot prefetch.
struct tm_spec {
  enum type type;
  const char *name;
  int size, nelts, sgc;
  bool alone = false;   // no other type shares this manager's pages
};

inline constexpr tm_spec tm_specs[] = {
    {t_fixnum, "NFIXNUM", 8, 8192, 20},
    {t_cons, ".CONS", 24, 65536, 50, true},
    {t_structure, "SSTRUCTURE", 24, 5461, 0},
    {t_cfun, "fCFUN", 32, 4096, 0},
    {t_sfun, "gSFUN", 40, 409, 0},
    {t_string, "\"STRING", 48, 5461, 1},
    {t_array, "aARRAY", 56, 4681, 1},
    {t_symbol, "|SYMBOL", 72, 3640, 1},
    {t_bignum, "BBIGNUM", 24, 2730, 20},
    {t_ratio, "RRATIONAL", 24, 170, 0},
    {t_shortfloat, "FSHORT-FLOAT", 8, 256, 1},
    {t_longfloat, "LLONG-FLOAT", 24, 170, 0},
    {t_complex, "CCOMPLEX", 24, 170, 0},
    {t_character, "#CHARACTER", 8, 256, 0},
    {t_package, ":PACKAGE", 88, 157, 0},
    {t_hashtable, "hHASH-TABLE", 56, 78, 0},
    {t_vector, "vVECTOR", 56, 146, 0},
    {t_bitvector, "bBIT-VECTOR", 56, 73, 0},
    {t_stream, "sSTREAM", 72, 78, 0},
    {t_random, "$RANDOM-STATE", 8, 256, 0},
    {t_readtable, "rREADTABLE", 8, 256, 0},
    {t_pathname, "pPATHNAME", 56, 73, 0},
    {t_cclosure, "cCCLOSURE", 56, 85, 0},
    {t_closure, "cCLOSURE", 56, 85, 0},
    {t_vfun, "VVFUN", 40, 102, 0},
    {t_gfun, "gGFUN", 40, 0, 0},
    {t_afun, "AAFUN", 40, 0, 0},
    {t_cfdata, "cCFDATA", 40, 102, 0},
    {t_spice, "!SPICE", 8, 4096, 0},
    {t_relocatable, "%RELOCATABLE-BLOCKS", 1000, 0, 20},
    {t_contiguous, "_CONTIGUOUS-BLOCKS", 1001, 0, 20},
};

// Each of the types and the two block kinds has exactly one row.
constexpr bool every_type_once() {
  for (int t = t_start; t <= t_relocatable; t++) {
    if (t == t_end) continue;
    int n = 0;
    for (const tm_spec &m : tm_specs) n += m.type == t;
    if (n != 1) return false;
  }
  return sizeof tm_specs / sizeof tm_specs[0] == (size_t)t_end + 2;
}
static_assert(every_type_once(), "the manager table has one row for each type");

// A manager's cells: the size asked for, rounded up to a multiple of 4.
constexpr int16_t padded_cell_size(int size) { return (int16_t)((size + 3) & ~3); }

// The row of type t in tm_specs.
constexpr const tm_spec &spec_of(enum type t) {
  for (const tm_spec &m : tm_specs)
    if (m.type == t) return m;
  return tm_specs[0];
}

// The manager that keeps type t, whose cells need `size` bytes, among the
// managers made so far (size_of(i): manager i's cell size, 0 when type i is
// none) that take other types: the one with the smallest cell that holds
// it, the lower type on equal sizes; -1 when none does or t keeps its own.
// init_tm applies it to the table of managers as it is filled, and
// cell_layouts below to tm_specs.
template <typename SizeOf>
constexpr int sharing_manager(SizeOf size_of, enum type t, int size) {
  int best = -1;
  if (spec_of(t).alone) return best;
  for (int i = t_start; i < t_end; i++)
    if (size_of(i) != 0 && size_of(i) >= size && !spec_of((enum type)i).alone &&
        (best < 0 || size_of(i) < size_of(best)))
      best = i;
  return best;
}

// What init_alloc makes of tm_specs, known when the kernel is compiled:
// each type's manager and the size of its cells.  The fast paths take them
// from here, so that a cell of a type named in the code costs no look-up
// of its manager.
struct cell_layout {
  unsigned char manager[t_end];
  int16_t size[t_end];
};

constexpr cell_layout layout_of_cells() {
  cell_layout l{};
  int16_t made[t_end] = {};   // the cell size of each manager made so far
  for (const tm_spec &m : tm_specs) {
    if (m.type >= t_end) continue;   // the block kinds: no cells
    int best = sharing_manager([&](int i) { return made[i]; }, m.type, m.size);
    if (best < 0) {
      best = m.type;
      made[best] = padded_cell_size(m.size);
    }
    l.manager[m.type] = (unsigned char)best;
    l.size[m.type] = made[best];
  }
  return l;
}
inline constexpr cell_layout cell_layouts = layout_of_cells();

constexpr int cell_manager(enum type t) { return cell_layouts.manager[t]; }
constexpr int cell_size(enum type t) { return cell_layouts.size[t]; }
static_assert(cell_manager(t_cons) == t_cons && cell_manager(t_bignum) == t_structure &&
                  cell_manager(t_shortfloat) == t_fixnum && cell_size(t_cons) == 24 &&
                  cell_size(t_bignum) == 24 && cell_size(t_symbol) == 72,
              "the sharing of managers as the table above sets it");

extern "C" {

// The open page of each manager (struct open_page, cmpinclude.h): anything
// that walks the cells of the pages closes the open pages first
// (close_open_pages, core.h).
static_assert(offsetof(struct dummy, t) == 0 && offsetof(struct dummy, m) == 3 && sizeof(struct dummy) == 4,
              "the first word of a cell, as tarvi_open_cell_header stores it");

// The allocation's fast path, tarvi_take_cell of cmpinclude.h (which the
// compiled code's CONS shares), for a type named in the code.
static inline object take_free_cell(enum type t) {
  // a free list holds free cells only
  kernel_assert(tm_table[cell_manager(t)].tm_free == OBJNULL || tm_table[cell_manager(t)].tm_free->d.m == FREE);
  return tarvi_take_cell(cell_manager(t), cell_size(t), t);
}

// Allocates; may signal.
object alloc_object_slow(enum type t);   // what follows when the fast path fails

// A cell by the fast path when no signal waits, else OBJNULL: the caller
// then goes on with alloc_object_slow, which delivers the signals first.
static inline object try_alloc_object(enum type t) {
  return likely(!signals_pending) ? take_free_cell(t) : OBJNULL;
}

// Allocates: alloc_object with its fast path inline, for the kernel's
// makers of small objects on hot paths.
static inline object alloc_object_inline(enum type t) {
  object x = try_alloc_object(t);
  return likely(x != OBJNULL) ? x : alloc_object_slow(t);
}

// Block sizes are rounded to 8 bytes, in 64 bits: a request just under
// 2^31 must not wrap.
static inline int64_t round_block(int64_t n) { return (n + 7) & ~(int64_t)7; }

// The relocatable allocation's fast path: n bytes (rounded already) bumped
// off the area when they fit below its limit, else null with nothing done.
// Allocates nothing else, runs no signal handler.
static inline char *take_relblock(int64_t n) {
  char *p = rb_pointer;
  if (unlikely(rb_limit - p < n)) return nullptr;
  rb_pointer = p + n;
  return p;
}

// Allocates; may signal.
char *alloc_relblock_slow(int64_t n);   // collection, growth, exhaustion

// Allocates: alloc_relblock with its fast path inline.
static inline char *alloc_relblock_inline(int32_t size) {
  int64_t n = round_block(size < 0 ? 0 : size);
  char *p = likely(!signals_pending) ? take_relblock(n) : nullptr;
  return likely(p != nullptr) ? p : alloc_relblock_slow(n);
}
}

// A run of cells taken at once, for the makers of lists: n cells (n > 0) of
// t's manager off its free list when that holds n, else off its open page
// when that does, in the order n single takes from that source would give
// them.  Each cell's first word is set as take_free_cell sets it, then
// fill(cell, following) is called for the cells in order, following being
// the cell taken next (OBJNULL after the last), so that a builder can chain
// them.  The value is the first cell, or OBJNULL, with nothing taken, when
// neither source holds n.
// Pending signals are delivered first (a handler may allocate and collect);
// from the first cell to the last fill nothing allocates and no handler
// runs, so fill may read from anywhere, bodies in the relocatable area
// included, but must not allocate.
template <typename Fill>
static inline object take_cells(enum type t, int32_t n, Fill fill) {
  if (unlikely(signals_pending)) deliver_pending_signals();
  struct typemanager *tm = &tm_table[cell_manager(t)];
  if (tm->tm_nfree >= n) {
    int saved = begin_no_interrupt();
    tm->tm_nfree -= n;
    tm->tm_nused += n;
    object head = tm->tm_free, x = head;
    for (int32_t i = 1;; i++) {
      object following = F_LINK(x);
      x->d.t = (unsigned char)t;
      x->d.m = 0;
      if (i == n) {
        tm->tm_free = following;
        fill(x, OBJNULL);
        break;
      }
      fill(x, following);
      x = following;
    }
    end_no_interrupt(saved);
    return head;
  }
  struct open_page *o = &open_pages[cell_manager(t)];
  const intptr_t size = cell_size(t);
  if (o->stop - o->next < n * size) return OBJNULL;
  int saved = begin_no_interrupt();
  char *c = o->next;
  object head = (object)c;
  o->next = c + n * size;
  tm->tm_nused += n;
  // The cells above the run are written soon, as after a single take.
  for (intptr_t k = 0; k < n * size; k += 64) __builtin_prefetch(c + 512 + k, 1);
  for (int32_t i = 1;; i++, c += size) {
    object x = tarvi_open_cell_header(c, t);
    if (i == n) {
      fill(x, OBJNULL);
      break;
    }
    fill(x, (object)(c + size));
  }
  end_no_interrupt(saved);
  return head;
}
