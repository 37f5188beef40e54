// link.cpp: c_apply_n, the call of a native entry on n words; the values
// of the fcall channel; and fast links: the link array and USE-FAST-LINKS.
// The calls through a link cell (call_or_link, call_proc and their kin)
// and the descriptors' conversions are call.cpp's.
//
// Every native-argument function takes and returns 64-bit integer-class
// words: an object, an int32 in a word, a double pointer, or the bits of a
// short float in a word.  c_apply_n calls an entry with n such words; the
// call goes through a variadic pointer type, which passes integer-class
// words exactly as a prototyped call does and is equally right for entries
// written with a fixed parameter list or with `...`.
#include "core/call.h"
#include "interp/interp.h"
#include "types/types.h"

#include <stdarg.h>
#include <string.h>

#include <array>
#include <utility>

WORLD int Rset = 1;
WORLD object MVloc[10];
static WORLD int32_t number_unlinked;
LISP_SPECIAL_IN(init_links, sLAlink_arrayA, "*LINK-ARRAY*", Cnil);

/* ---------------------------------------------------------------------- *
 * c_apply_n
 * ---------------------------------------------------------------------- */

typedef object (*any_args_fn)(...);
typedef object (*apply_fn)(native_fn, word *);

// Allocates; may signal.
template <size_t... I>
static object apply_words(native_fn f, word *a, std::index_sequence<I...>) {
  return ((any_args_fn)f)(a[I]...);
}

// Allocates; may signal.
template <size_t N>
static object apply_n(native_fn f, word *a) {
  return apply_words(f, a, std::make_index_sequence<N>{});
}

template <size_t... N>
static constexpr auto make_apply_table(std::index_sequence<N...>) {
  return std::array<apply_fn, sizeof...(N)>{{&apply_n<N>...}};
}

static constexpr auto apply_table = make_apply_table(std::make_index_sequence<NATIVE_ARGS_LIMIT + 1>{});

// Allocates; may signal.
extern "C" object c_apply_n(native_fn f, int n, word *args) {
  if (n < 0 || n > NATIVE_ARGS_LIMIT) FEerror("Exceeded call-arguments-limit ", 0);
  return apply_table[n](f, args);
}

/* ---------------------------------------------------------------------- *
 * Values through fcall
 * ---------------------------------------------------------------------- */

extern "C" object Ivs_values(void) {
  int n = vs_nargs;
  if (n > MULTIPLE_VALUES_LIMIT) n = MULTIPLE_VALUES_LIMIT;
  fcall.nvalues = n;
  for (int i = 1; i < n; i++) fcall.values[i] = vs_base[i];
  return n > 0 ? vs_base[0] : Cnil;
}

/* ---------------------------------------------------------------------- *
 * The link array: pairs (cell address, old contents) in a string body
 * ---------------------------------------------------------------------- */

struct link_pair { void **cell; void *old; };

// May signal.
static object link_array(void) {
  object a = sLAlink_arrayA ? as_symbol(sLAlink_arrayA)->s_dbind : Cnil;
  if (a == Cnil || a == OBJNULL) return Cnil;
  if (type_of(a) != t_string) FEerror("*LINK-ARRAY* must be a string", 0);
  return a;
}

// Allocates; may signal.
static void record_link(void **cell) {
  object a = link_array();
  if (a == Cnil) return;
  if (as_string(a)->st_fillp + (int32_t)sizeof(link_pair) > as_string(a)->st_dim) {
    int32_t size = (int32_t)(as_string(a)->st_fillp * 1.3) + 5;
    size &= ~7;
    if (size < as_string(a)->st_fillp + (int32_t)sizeof(link_pair)) size = as_string(a)->st_fillp + sizeof(link_pair);
    char *body = alloc_relblock(size);
    if (as_string(a)->st_fillp) memcpy(body, as_string(a)->st_self, as_string(a)->st_fillp);
    as_string(a)->st_self = body;
    as_string(a)->st_dim = size;
  }
  link_pair *p = (link_pair *)(as_string(a)->st_self + as_string(a)->st_fillp);
  p->cell = cell;
  p->old = *cell;
  as_string(a)->st_fillp += sizeof(link_pair);
}

// Allocates; may signal.
// Point a link cell at an entry, recording its old contents so that
// turning fast links off puts it back.
extern "C" void link_cell(void **cell, void *entry) {
  record_link(cell);
  *cell = entry;
}

// May signal.
static void use_fast_links_off(void) {
  Rset = 0;
  object a = link_array();
  if (a == Cnil) return;
  link_pair *p = (link_pair *)as_string(a)->st_self;
  int32_t n = as_string(a)->st_fillp / (int32_t)sizeof(link_pair);
  for (int32_t i = 0; i < n; i++)
    if (p[i].cell) *p[i].cell = p[i].old;
  as_string(a)->st_fillp = 0;
  number_unlinked = 0;
}

// May signal.
static void unlink_entry(void *entry) {
  object a = link_array();
  if (a == Cnil) return;
  link_pair *p = (link_pair *)as_string(a)->st_self;
  int32_t n = as_string(a)->st_fillp / (int32_t)sizeof(link_pair);
  for (int32_t i = 0; i < n; i++)
    if (p[i].cell && *p[i].cell == entry) {
      *p[i].cell = p[i].old;
      p[i].cell = nullptr;
      number_unlinked++;
    }
  if (number_unlinked > 40) {
    int32_t k = 0;
    for (int32_t i = 0; i < n; i++)
      if (p[i].cell) p[k++] = p[i];
    as_string(a)->st_fillp = k * (int32_t)sizeof(link_pair);
    number_unlinked = 0;
  }
}

SI_FUNCTION("USE-FAST-LINKS", fSuse_fast_links, F_ARGD(1, 2, 0, 0))(object flag, ...) {
  int n = VFUN_NARGS;
  object fun = OBJNULL;
  if (n == 2) {
    va_list ap;
    va_start(ap, flag);
    fun = va_arg(ap, object);
    va_end(ap);
  }
  object a = sLAlink_arrayA ? as_symbol(sLAlink_arrayA)->s_dbind : Cnil;
  if ((a == Cnil || a == OBJNULL) && flag == Cnil) RETURN1(Cnil);
  if (n == 1) {
    if (flag == Cnil) use_fast_links_off();
    else Rset = 1;
    RETURN1(Cnil);
  }
  if (n != 2) FEerror("Usage: (use-fast-links {nil,t} &optional fun)", 0);
  if (type_of(fun) == t_symbol) fun = as_symbol(fun)->s_gfdef;
  else if (type_of(fun) != t_cclosure) FEerror("Second arg: ~a must be symbol or closure", 1, fun);
  if (Rset && fun != OBJNULL && compiled_function_p(fun)) unlink_entry((void *)as_cfun(fun)->cf_self);
  RETURN1(Cnil);
}

/* ---------------------------------------------------------------------- *
 * Odds and ends
 * ---------------------------------------------------------------------- */

// (SET-MV index value) and (MV-REF index): simple functions taking a raw int.
static object fSset_mv(word i, object v) {
  if ((int32_t)i > 9 || (int32_t)i < 0) FEerror("Bad mv index", 0);
  return MVloc[i] = v;
}

static object fSmv_ref(word i) {
  if ((int32_t)i > 9 || (int32_t)i < 0) FEerror("Bad mv index", 0);
  object x = MVloc[i];
  if (x == OBJNULL) FEerror("Null value", 0);
  return x;
}

// Allocates.
static void define_si_sfun(const char *name, native_fn self, int32_t argd) {
  object sym = make_si_ordinary(name);
  as_symbol(sym)->s_gfdef = make_sfun(sym, self, argd, Cnil);
  as_symbol(sym)->s_mflag = 0;
}

// Allocates; may signal.
extern "C" void init_links(void) {
  init_links_registrations();
  enter_mark_origin(&sLAlink_arrayA);
  object a = alloc_simple_string(0);
  as_string(a)->st_hasfillp = 1;
  as_symbol(sLAlink_arrayA)->s_dbind = a;
  define_si_sfun("SET-MV", (native_fn)(void (*)(void))fSset_mv, SFUN_ARGD(2, f_object) | SFUN_ARG(0, f_fixnum));
  define_si_sfun("MV-REF", (native_fn)(void (*)(void))fSmv_ref, SFUN_ARGD(1, f_object) | SFUN_ARG(0, f_fixnum));
  for (object &x : MVloc) {
    x = OBJNULL;
    enter_mark_origin(&x);
  }
  enter_mark_origin(&fcall.fun);
}
