// blocks.cpp: contiguous and relocatable blocks, and the runtime's malloc.
//
// Variable-size bodies live in blocks.  Contiguous blocks never move; they
// come from pages of type t_contiguous by best fit from a free list kept in
// increasing order of size.  Relocatable blocks are taken by bumping a
// pointer in the area above the hole; the collector compacts that area.
// Blocks are rounded to 8 bytes so that object and double bodies align.
#include "core/core.h"
#include "host/host.h"
#include "types/types.h"
#include "core/gc.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>

enum { CBMINSIZE = 64 };

WORLD char *rb_start, *rb_end, *rb_pointer, *rb_limit;
WORLD struct contblock *cb_pointer;
WORLD int32_t ncb, ncbpage, maxcbpage;
WORLD object malloc_list;

// Allocates; may signal.
// A relocatable block of size bytes (may collect and move relocatable
// bodies).
extern "C" char *alloc_relblock(int32_t size) { return alloc_relblock_inline(size); }


extern "C" void insert_contblock(char *p, int32_t s) {
  if (s < CBMINSIZE) return;
  ncb++;
  struct contblock *b = (struct contblock *)p;
  b->cb_size = s;
  struct contblock **place = &cb_pointer;
  while (*place && (*place)->cb_size < s) place = &(*place)->cb_link;
  b->cb_link = *place;
  *place = b;
}

extern "C" int32_t contiguous_free_bytes(void) {
  int32_t n = 0;
  for (struct contblock *b = cb_pointer; b; b = b->cb_link) n += b->cb_size;
  return n;
}

// Pages the relocatable area may still grow by: it is counted twice (a
// relocating collection copies it), beside the hole and the mark table.
static int32_t area_room(void) {
  int32_t hole = holepage > new_holepage ? holepage : new_holepage;
  int32_t room = pages_left(hole);
  return room > 0 ? room / 2 : 0;
}

// Allocates; may signal.
// Grow the relocatable area by between need and want pages; false when not
// even need pages are left.
extern "C" bool grow_relocatable_area(int32_t need, int32_t want) {
  int32_t room = area_room();
  if (need > room) return false;
  int32_t d = want < room ? want : room;
  if (d < need) d = need;
  if (d <= 0) return true;
  nrbpage += d;
  rb_end += (intptr_t)d * PAGESIZE;
  reset_rb_limit();
  if (rb_end != heap_end + (intptr_t)(holepage + nrbpage) * PAGESIZE) error("bad rb_end");
  alloc_page(-(holepage + nrbpage));
  return true;
}

// A contiguous block of size bytes.  Allocates (may collect).
extern "C" char *alloc_contblock(int32_t size) {
  int64_t n = round_block(size < 0 ? 0 : size);
  bool collected = false;
  for (;;) {
    if (unlikely(signals_pending)) deliver_pending_signals();
    for (struct contblock **place = &cb_pointer; *place; place = &(*place)->cb_link) {
      struct contblock *b = *place;
      if (b->cb_size >= n) {
        *place = b->cb_link;
        ncb--;
        insert_contblock((char *)b + n, (int32_t)(b->cb_size - n));
        return (char *)b;
      }
    }
    int32_t m = pages_for(n);
    if (sSAignore_maximum_pagesA == OBJNULL ||
        ((int64_t)ncbpage + m <= maxcbpage && available_pages() >= m)) {
      char *p = alloc_page(m);
      for (int32_t i = 0; i < m; i++) type_map[page(p) + i] = t_contiguous;
      ncbpage += m;
      insert_contblock(p + n, (int32_t)((int64_t)m * PAGESIZE - n));
      return p;
    }
    if (available_pages() < m) pages_ran_out();
    if (!collected) {
      GBC(t_contiguous);
      collected = true;
      run_after_gbc_hook(t_contiguous);
      continue;
    }
    if (ignore_maximum_pages()) {
      int32_t d = growth_pages(&tm_table[t_contiguous], ncbpage, live_pages_total());
      if (d < m) d = m;
      maxcbpage = (int64_t)ncbpage + d > MAXPAGE ? MAXPAGE : ncbpage + d;
    } else {
      restore_ignore_maximum_pages();
      signal_exhausted("Contiguous blocks exhausted.", OBJNULL, ncbpage, "ALLOCATE-CONTIGUOUS-PAGES",
                       ncbpage + available_pages(), (int64_t)ncbpage + m);
    }
    collected = false;
    run_after_gbc_hook(t_contiguous);
  }
}

// Allocates; may signal.
// alloc_relblock past its fast path, for n bytes already rounded: pending
// signals, then collection, growth and the exhaustion error until they fit.
extern "C" char *alloc_relblock_slow(int64_t n) {
  bool collected = false, full = false;
  for (;;) {
    if (unlikely(signals_pending)) deliver_pending_signals();
    if (char *p = take_relblock(n)) return p;
    struct typemanager *tm = &tm_table[t_relocatable];
    if (!collected && !in_signal_handler) {
      GBC(t_relocatable);
      collected = true;
      int32_t percent = tm->tm_percent_free ? tm->tm_percent_free : 10;
      if (rb_limit - rb_pointer >= n &&
          (int64_t)(rb_limit - rb_pointer) * 100 >= (int64_t)percent * (rb_limit - rb_start)) {
        run_after_gbc_hook(t_relocatable);
        continue;
      }
    }
    int32_t need = pages_for(rb_pointer + n + RB_RESERVE - rb_end);
    if (need < 1) need = 1;
    if (ignore_maximum_pages()) {
      int64_t used = pages_for(rb_pointer - rb_start + n);
      int32_t want = growth_pages(tm, used, relocatable_step_base(live_pages_total(), used));
      if (grow_relocatable_area(need, want > need ? want : need)) {
        collected = false;
        run_after_gbc_hook(t_relocatable);
        continue;
      }
    }
    // The stratified mode keeps old bodies where they are: a full
    // collection compacts them too before the area counts as exhausted.
    if (sgc_enabled && !full && !in_signal_handler) {
      full = true;
      sgc_quit();
      GBC(t_relocatable);
      sgc_start();
      collected = true;
      run_after_gbc_hook(t_relocatable);
      continue;
    }
    if (rb_limit > rb_end - RB_RESERVE) error("relocatable blocks exhausted");
    rb_limit += RB_RESERVE / 2;
    restore_ignore_maximum_pages();
    // The most ALLOCATE-RELOCATABLE-PAGES accepts: the area's new size and
    // its copy during a collection must fit the heap.
    signal_exhausted("Relocatable blocks exhausted.", OBJNULL, nrbpage, "ALLOCATE-RELOCATABLE-PAGES",
                     (int32_t)(((int64_t)available_pages() + 2 * (int64_t)nrbpage) / 2),
                     pages_for(rb_pointer - rb_start + n + RB_RESERVE));
    collected = full = false;
    run_after_gbc_hook(t_relocatable);
  }
}

/* ---------------------------------------------------------------------- *
 * The runtime's malloc: blocks owned by strings on malloc_list.
 * ---------------------------------------------------------------------- */

// Allocates.
static object malloc_owner(size_t n, char *body) {
  object s = alloc_simple_string(0);
  as_string(s)->st_self = body;
  as_string(s)->st_dim = as_string(s)->st_fillp = (int32_t)n;
  return s;
}

// Allocates; may signal.
extern "C" void *lisp_malloc(size_t n) {
  if (!GBC_enable && !initflag) init_alloc();
  object s = malloc_owner(0, nullptr);
  char *body = alloc_contblock((int32_t)n);
  as_string(s)->st_self = body;
  as_string(s)->st_dim = as_string(s)->st_fillp = (int32_t)n;
  perm_writable(body, (int32_t)n);
  malloc_list = make_cons(s, malloc_list);
  return body;
}

// Allocates; may signal.
extern "C" void *lisp_calloc(size_t k, size_t n) {
  void *p = lisp_malloc(k * n);
  memset(p, 0, k * n);
  return p;
}

// The cons of malloc_list whose string owns p, with the place that holds it.
static object *find_owner(void *p) {
  for (object *place = &malloc_list; *place != Cnil; place = &as_cons(*place)->c_cdr)
    if (as_string(as_cons(*place)->c_car)->st_self == (char *)p) return place;
  return nullptr;
}

// May signal.
extern "C" void lisp_free(void *p) {
  if (!p) return;
  object *place = find_owner(p);
  if (!place) FEerror("free(3) error.", 0);
  object s = as_cons(*place)->c_car;
  if (as_string(s)->st_dim >= CBMINSIZE) insert_contblock((char *)p, round_block(as_string(s)->st_dim));
  as_string(s)->st_self = nullptr;
  *place = as_cons(*place)->c_cdr;
}

// May signal.
extern "C" void lisp_cfree(void *p) { lisp_free(p); }

// Allocates; may signal.
extern "C" void *lisp_realloc(void *p, size_t n) {
  if (!p) return lisp_malloc(n);
  object *place = find_owner(p);
  if (!place) FEerror("realloc(3) error.", 0);
  object s = as_cons(*place)->c_car;
  if ((size_t)as_string(s)->st_dim >= n) {
    as_string(s)->st_fillp = (int32_t)n;
    return p;
  }
  char *body = alloc_contblock((int32_t)n);
  memcpy(body, p, as_string(s)->st_fillp);
  int32_t old = as_string(s)->st_dim;
  as_string(s)->st_self = body;
  as_string(s)->st_dim = as_string(s)->st_fillp = (int32_t)n;
  perm_writable(body, (int32_t)n);
  if (old >= CBMINSIZE) insert_contblock((char *)p, round_block(old));
  return body;
}

// Allocates.
extern "C" void *lisp_memalign(size_t a, size_t n) {
  object s = malloc_owner(0, nullptr);
  char *body;
  if (a <= 8) {
    body = alloc_contblock((int32_t)n);
  } else {
    char *raw = alloc_contblock(n ? (int32_t)(n + a - 1) : 0);
    body = (char *)(((uintptr_t)raw + a - 1) & ~(uintptr_t)(a - 1));
  }
  as_string(s)->st_self = body;
  as_string(s)->st_dim = as_string(s)->st_fillp = (int32_t)n;
  malloc_list = make_cons(s, malloc_list);
  return body;
}

// Allocates.
extern "C" void *lisp_valloc(size_t n) { return lisp_memalign(getpagesize(), n); }

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static int32_t int_arg(object x) {
  if (type_of(x) != t_fixnum) FEwrong_type_argument(make_ordinary("FIXNUM"), x);
  return fix(x);
}

// (ALLOCATE-CONTIGUOUS-PAGES n &optional really-allocate)
SI_FUNCTION("ALLOCATE-CONTIGUOUS-PAGES", fSallocate_contiguous_pages,
    F_ARGD(1, 2, 0, 0))(object count, object really_allocate) {
  int32_t n = int_arg(count);
  bool really = VFUN_NARGS == 2 && really_allocate != Cnil;
  if (n < 0) FEerror("Allocate requires positive argument.", 0);
  if (ncbpage > n) {
    printf("Allocate contiguous %d: %d already there pages", n, ncbpage);
    fflush(stdout);
    n = ncbpage;
  }
  maxcbpage = n;
  if (really && ncbpage < n) {
    int32_t m = n - ncbpage;
    if (available_pages() < m)
      FEerror("Can't allocate ~D pages for contiguous blocks.", 1, make_fixnum(n));
    char *p = alloc_page(m);
    for (int32_t i = 0; i < m; i++) type_map[page(p) + i] = t_contiguous;
    ncbpage += m;
    insert_contblock(p, m * PAGESIZE);
  }
  RETURN1(Ct);
}

SI_FUNCTION("ALLOCATED-CONTIGUOUS-PAGES", fSallocated_contiguous_pages, F_ARGD(0, 0, 0, 0))(void) {
  RETURN1(make_fixnum(ncbpage));
}

SI_FUNCTION("MAXIMUM-CONTIGUOUS-PAGES", fSmaximum_contiguous_pages, F_ARGD(0, 0, 0, 0))(void) {
  RETURN1(make_fixnum(maxcbpage));
}

// (ALLOCATE-RELOCATABLE-PAGES n &optional really-allocate): the area takes
// the new size at once.
SI_FUNCTION("ALLOCATE-RELOCATABLE-PAGES", fSallocate_relocatable_pages,
    F_ARGD(1, 2, 0, 0))(object count, object really_allocate) {
  int32_t n = int_arg(count);
  if (n <= 0) FEerror("Requires positive arg", 0);
  int64_t without_area = (int64_t)available_pages() + 2 * (int64_t)nrbpage;
  if (rb_start + (int64_t)n * PAGESIZE - RB_RESERVE < rb_pointer || without_area < 2 * (int64_t)n)
    FEerror("Can't set the limit for relocatable blocks to ~D.", 1, count);
  char *new_end = rb_start + (intptr_t)n * PAGESIZE;
  rb_end = new_end;
  reset_rb_limit();
  nrbpage = n;
  alloc_page(-(holepage + nrbpage));
  RETURN1(make_fixnum(n));
}

SI_FUNCTION("ALLOCATED-RELOCATABLE-PAGES", fSallocated_relocatable_pages, F_ARGD(0, 0, 0, 0))(void) {
  RETURN1(make_fixnum(nrbpage));
}

SI_FUNCTION("GET-HOLE-SIZE", fSget_hole_size, F_ARGD(0, 0, 0, 0))(void) { RETURN1(make_fixnum(new_holepage)); }

// (SET-HOLE-SIZE n &optional reserve): two values, n and the reserve.
SI_FUNCTION("SET-HOLE-SIZE", fSset_hole_size, F_ARGD(1, 2, 0, 0))(object count, object reserve) {
  int32_t n = int_arg(count);
  int32_t limit = pages_left(0);
  if (n <= 0 || n > limit) FEerror("Illegal value for the hole size.", 0);
  if (VFUN_NARGS == 2) {
    int32_t r = int_arg(reserve);
    if (r < 0 || r > n) FEerror("Illegal value for the hole size.", 0);
    reserve_pages_for_signal_handler = r;
  }
  new_holepage = n;
  fcall.values[1] = make_fixnum(reserve_pages_for_signal_handler);
  fcall.nvalues = 2;
  return make_fixnum(n);
}

// The Lisp functions of this unit come from the registration table.
extern "C" void init_blocks_function(void) {}
