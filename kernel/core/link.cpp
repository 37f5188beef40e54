// link.cpp: native-argument calls, argument descriptors, the fcall channel
// and fast links.
//
// Every native-argument function takes and returns 64-bit integer-class
// words: an object, an int32 in a word, a double pointer, or the bits of a
// short float in a word.  c_apply_n calls an entry with n such words; the
// call goes through a variadic pointer type, which passes integer-class
// words exactly as a prototyped call does and is equally right for entries
// written with a fixed parameter list or with `...`.
#include "interp/eval.h"
#include "types/num.h"

#include <stdarg.h>
#include <string.h>

#include <array>
#include <utility>

WORLD int Rset = 1;
WORLD object MVloc[10];
static WORLD int32_t number_unlinked;
static WORLD object sLAlink_arrayA;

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

// Allocates; may signal.
extern "C" object Iapply_ap(native_fn f, word *args) {
  int n = VFUN_NARGS;
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  word copy[NATIVE_ARGS_LIMIT];
  memcpy(copy, args, n * sizeof(word));
  return c_apply_n(f, n, copy);
}

/* ---------------------------------------------------------------------- *
 * Link descriptors
 * ---------------------------------------------------------------------- */

// The descriptors' fields are read through the accessors of cmpinclude.h.

// Allocates; may signal: an infinity or a NaN that native code computed
// signals the overflow error, as it does from the generic arithmetic.
static object new_longfloat(double d) {
  finite_double(d);
  object x = alloc_object(t_longfloat);
  lf(x) = d;
  return x;
}
// Allocates; may signal.
static object new_shortfloat(float f) {
  finite_float(f);
  object x = alloc_object(t_shortfloat);
  sf(x) = f;
  return x;
}

// Allocates; may signal.
// A word of the given type as an object, and an object as a word.
static object word_to_object(word w, int type) {
  switch (type) {
    case F_object: return (object)w;
    case F_int: return make_fixnum((int32_t)(intptr_t)w);
    case F_double_ptr: return new_longfloat(*(double *)w);
    default: {
      uint32_t bits = (uint32_t)w;
      float f;
      memcpy(&f, &bits, sizeof f);
      return new_shortfloat(f);
    }
  }
}

// Allocates; may signal.
static word object_to_word(object x, int type) {
  switch (type) {
    case F_object: return (word)x;
    case F_int: return (word)(intptr_t)native_int_arg(x);   // a fixnum, as compiled code takes it
    case F_double_ptr:
      if (type_of(x) == t_fixnum) x = new_longfloat(fix(x));
      else if (type_of(x) == t_shortfloat) x = new_longfloat(sf(x));
      if (type_of(x) != t_longfloat) FEwrong_type_argument(make_ordinary("LONG-FLOAT"), x);
      return (word)&x->LF.LFVAL;
    case F_shortfloat: {
      float f;
      if (type_of(x) == t_shortfloat) f = sf(x);
      else if (type_of(x) == t_longfloat) f = finite_float(lf(x));
      else if (type_of(x) == t_fixnum) f = (float)fix(x);
      else FEwrong_type_argument(make_ordinary("SHORT-FLOAT"), x);
      uint32_t bits;
      memcpy(&bits, &f, sizeof bits);
      return (word)bits;
    }
    default: FEerror("cant get here!", 0);
  }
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

static bool native_described_p(object f) { return type_of(f) == t_afun || type_of(f) == t_closure; }

// Allocates; may signal.
extern "C" object IapplyVector(object fun, int n, object *args) {
  cs_check;
  object *base = vs_top;
  if (args != base) {
    vs_reserve(n);
    memmove(base, args, n * sizeof(object));
  }
  vs_top = base + n;
  if (!native_described_p(fun)) {
    object *old_base = vs_base;
    vs_base = base;
    funcall(fun);
    object r = Ivs_values();
    vs_top = base;
    vs_base = old_base;
    return r;
  }
  int32_t d = fun->cl.cl_argd;
  if (n < F_MIN_ARGS(d) || n > F_MAX_ARGS(d)) FEerror("Wrong number of args", 0);
  ihs_push_base(fun, base);
  word words[NATIVE_ARGS_LIMIT];
  for (int i = 0; i < n; i++) words[i] = object_to_word(base[i], F_ARG_TYPE(d, i));
  VFUN_NARGS = n;
  fcall.fun = fun;
  object r = c_apply_n(fun->cl.cl_self, n, words);
  r = word_to_object((word)r, F_RESULT_TYPE(d));
  if (F_CALLER_SETS_ONE_VAL(d)) fcall.nvalues = 1;
  vs_top = base;
  ihs_pop;
  return r;
}

// Allocates; may signal.
extern "C" object Iinvoke_c_function_from_value_stack(native_fn f, int32_t d) {
  int n = vs_nargs;
  if (n < F_MIN_ARGS(d) || n > F_MAX_ARGS(d)) FEerror("Wrong number of args", 0);
  word words[NATIVE_ARGS_LIMIT];
  for (int i = 0; i < n; i++) words[i] = object_to_word(vs_base[i], F_ARG_TYPE(d, i));
  VFUN_NARGS = n;
  object r = c_apply_n(f, n, words);
  r = word_to_object((word)r, F_RESULT_TYPE(d));
  vs_base[0] = r;
  if (F_CALLER_SETS_ONE_VAL(d)) {
    vs_top = vs_base + 1;
    return r;
  }
  int nv = fcall.nvalues;
  if (nv < 0) nv = 0;
  if (nv > MULTIPLE_VALUES_LIMIT) nv = MULTIPLE_VALUES_LIMIT;
  vs_reserve(nv);
  for (int i = 1; i < nv; i++) vs_base[i] = fcall.values[i];
  vs_top = vs_base + nv;
  return r;
}

// Allocates; may signal.
extern "C" object Ifuncall_n(object fun, int n, ...) {
  if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  object *base = vs_top;
  vs_reserve(n);
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n; i++) base[i] = va_arg(ap, object);
  va_end(ap);
  return IapplyVector(fun, n, base);
}

// Allocates; may signal.
extern "C" object Iapply_fun_n(object fun, int n, int m, ...) {
  if (n + m > NATIVE_ARGS_LIMIT - 1) FEerror("Too plong vl", 0);
  object *base = vs_top;
  vs_reserve(n + m);
  va_list ap;
  va_start(ap, m);
  for (int i = 0; i < n; i++) base[i] = va_arg(ap, object);
  object *more = va_arg(ap, object *);
  va_end(ap);
  for (int i = 0; i < m; i++) base[n + i] = more[i];
  return IapplyVector(fun, n + m, base);
}

/* ---------------------------------------------------------------------- *
 * The link array: pairs (cell address, old contents) in a string body
 * ---------------------------------------------------------------------- */

struct link_pair { void **cell; void *old; };

// May signal.
static object link_array(void) {
  object a = sLAlink_arrayA ? sLAlink_arrayA->s.s_dbind : Cnil;
  if (a == Cnil || a == OBJNULL) return Cnil;
  if (type_of(a) != t_string) FEerror("*LINK-ARRAY* must be a string", 0);
  return a;
}

// Allocates; may signal.
static void record_link(void **cell) {
  object a = link_array();
  if (a == Cnil) return;
  if (a->st.st_fillp + (int32_t)sizeof(link_pair) > a->st.st_dim) {
    int32_t size = (int32_t)(a->st.st_fillp * 1.3) + 5;
    size &= ~7;
    if (size < a->st.st_fillp + (int32_t)sizeof(link_pair)) size = a->st.st_fillp + sizeof(link_pair);
    object *const base = vs_top;
    vs_push(a);
    char *body = alloc_relblock(size);
    vs_top = base;
    if (a->st.st_fillp) memcpy(body, a->st.st_self, a->st.st_fillp);
    a->st.st_self = body;
    a->st.st_dim = size;
  }
  link_pair *p = (link_pair *)(a->st.st_self + a->st.st_fillp);
  p->cell = cell;
  p->old = *cell;
  a->st.st_fillp += sizeof(link_pair);
}

// Allocates; may signal.
static void link_cell(void **cell, void *entry) {
  record_link(cell);
  *cell = entry;
}

// May signal.
static void use_fast_links_off(void) {
  Rset = 0;
  object a = link_array();
  if (a == Cnil) return;
  link_pair *p = (link_pair *)a->st.st_self;
  int32_t n = a->st.st_fillp / (int32_t)sizeof(link_pair);
  for (int32_t i = 0; i < n; i++)
    if (p[i].cell) *p[i].cell = p[i].old;
  a->st.st_fillp = 0;
  number_unlinked = 0;
}

// May signal.
static void unlink_entry(void *entry) {
  object a = link_array();
  if (a == Cnil) return;
  link_pair *p = (link_pair *)a->st.st_self;
  int32_t n = a->st.st_fillp / (int32_t)sizeof(link_pair);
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
    a->st.st_fillp = k * (int32_t)sizeof(link_pair);
    number_unlinked = 0;
  }
}

SI_FUNCTION("USE-FAST-LINKS", fSuse_fast_links, 1089)(object flag, ...) {
  int n = VFUN_NARGS;
  object fun = OBJNULL;
  if (n == 2) {
    va_list ap;
    va_start(ap, flag);
    fun = va_arg(ap, object);
    va_end(ap);
  }
  object a = sLAlink_arrayA ? sLAlink_arrayA->s.s_dbind : Cnil;
  if ((a == Cnil || a == OBJNULL) && flag == Cnil) RETURN1(Cnil);
  if (n == 1) {
    if (flag == Cnil) use_fast_links_off();
    else Rset = 1;
    RETURN1(Cnil);
  }
  if (n != 2) FEerror("Usage: (use-fast-links {nil,t} &optional fun)", 0);
  if (type_of(fun) == t_symbol) fun = fun->s.s_gfdef;
  else if (type_of(fun) != t_cclosure) FEerror("Second arg: ~a must be symbol or closure", 1, fun);
  if (Rset && fun != OBJNULL && compiled_function_p(fun)) unlink_entry((void *)fun->cf.cf_self);
  RETURN1(Cnil);
}

/* ---------------------------------------------------------------------- *
 * The entries that link stubs call
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static void call_turbo(object fn) { ((void (*)(object **))fn->cc.cc_self)(fn->cc.cc_turbo); }

// Allocates; may signal.
extern "C" void call_or_link(object sym, void *cell_address) {
  void **cell = (void **)cell_address;
  object fn = sym->s.s_gfdef;
  if (fn == OBJNULL) FEinvalid_function(sym);
  if (type_of(fn) == t_cclosure && fn->cc.cc_turbo) {
    if (!Rset) ihs_push_base(fn, vs_base);
    call_turbo(fn);
    if (!Rset) ihs_pop;
    return;
  }
  if (Rset && type_of(fn) == t_cfun) {
    link_cell(cell, (void *)fn->cf.cf_self);
    fn->cf.cf_self();
    return;
  }
  funcall(fn);
}

// Allocates; may signal.
extern "C" void call_or_link_closure(object sym, void *cell_address, void *turbo_address) {
  void **cell = (void **)cell_address, **turbo_slot = (void **)turbo_address;
  object fn = sym->s.s_gfdef;
  if (fn == OBJNULL) FEinvalid_function(sym);
  if (type_of(fn) == t_cclosure && fn->cc.cc_turbo) {
    if (Rset) {
      link_cell(cell, (void *)fn->cc.cc_self);
      *turbo_slot = (void *)fn->cc.cc_turbo;
    }
    ihs_push_base(fn, vs_base);
    call_turbo(fn);
    ihs_pop;
    return;
  }
  call_or_link(sym, cell);
}

// Allocates; may signal.
extern "C" object call_proc(object sym, void *cell_address, int32_t argd, word *args) {
  void **cell = (void **)cell_address;
  if (type_of(sym) != t_symbol) sym = check_type_symbol(&sym);
  object fn = sym->s.s_gfdef;
  int n = sfun_nargs(argd);
  if (Rset && fn != OBJNULL && !sym->s.s_mflag) {
    if (type_of(fn) == t_vfun) {
      if (n < fn->vfn.vfn_minargs || n > fn->vfn.vfn_maxargs || (argd & ~(SFUN_NARGS_MASK | VFUN_NARG_BIT)))
        FEerror("Arg or result mismatch in call to  ~s", 1, sym);
      if (argd & VFUN_NARG_BIT) link_cell(cell, (void *)fn->vfn.vfn_self);
      else VFUN_NARGS = n;
      if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
      return c_apply_n(fn->vfn.vfn_self, n, args);
    }
    if (type_of(fn) == t_sfun || type_of(fn) == t_gfun) {
      if (fn->sfn.sfn_argd != (argd & ~VFUN_NARG_BIT)) FEerror("Arg or result mismatch in call to  ~s", 1, sym);
      link_cell(cell, (void *)fn->sfn.sfn_self);
      if (n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
      return c_apply_n(fn->sfn.sfn_self, n, args);
    }
  }
  fn = symbol_function(sym);
  object *old_base = vs_base, *base = vs_top;
  vs_reserve(n);
  for (int i = 0; i < n; i++)
    *vs_top++ = sfun_arg_type(argd, i) != f_object ? make_fixnum((int32_t)(intptr_t)args[i]) : (object)args[i];
  vs_base = base;
  funcall(fn);
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = base;
  vs_base = old_base;
  if (sfun_result_type(argd) != f_object) return (object)(intptr_t)(type_of(r) == t_fixnum ? fix(r) : 0);
  return r;
}

// Allocates; may signal.
extern "C" object call_vproc(object sym, void *cell, word *args) {
  return call_proc(sym, cell, VFUN_NARGS | VFUN_NARG_BIT, args);
}

// Allocates; may signal.
extern "C" object call_proc0(object sym, void *cell) { return call_proc(sym, cell, 0, nullptr); }

// Allocates; may signal.
extern "C" object Icall_proc(object sym, int32_t d, void **cell, word *args) {
  if (type_of(sym) != t_symbol) FEerror("Not a symbol ~s", 1, sym);
  object fn = sym->s.s_gfdef;
  if (fn == OBJNULL) FEerror("Not a fboundp ~s", 1, sym);
  if (special_form_p(sym) || sym->s.s_mflag) FEinvalid_function(sym);
  int n = F_REQUIRES_NARGS(d) ? F_MIN_ARGS(VFUN_NARGS) : F_MIN_ARGS(d);
  frame_ptr frs = frs_top;
  bds_ptr bds = bds_top;
  object r;
  if (Rset && native_described_p(fn)) {
    int32_t fd = fn->cl.cl_argd;
    bool linkable = (F_FLAGS(fd) & ~F_FLAGS(d)) == 0 && F_MIN_ARGS(fd) <= F_MIN_ARGS(d) &&
                    F_MAX_ARGS(fd) >= F_MIN_ARGS(d) && F_TYPES(fd) == F_TYPES(d);
    if (linkable) link_cell(cell, (void *)fn->cl.cl_self);
    word words[NATIVE_ARGS_LIMIT];
    bool same = F_ARG_TYPES(fd) == F_ARG_TYPES(d);
    for (int i = 0; i < n; i++)
      words[i] = same ? args[i] : object_to_word(word_to_object(args[i], F_ARG_TYPE(d, i)), F_ARG_TYPE(fd, i));
    if (F_REQUIRES_FUN(fd)) fcall.fun = fn;
    VFUN_NARGS = n;
    r = c_apply_n(fn->cl.cl_self, n, words);
    if (F_RESULT_TYPE(fd) != F_RESULT_TYPE(d))
      r = (object)object_to_word(word_to_object((word)r, F_RESULT_TYPE(fd)), F_RESULT_TYPE(d));
  } else {
    object *base = vs_top;
    vs_reserve(n);
    for (int i = 0; i < n; i++) base[i] = word_to_object(args[i], F_ARG_TYPE(d, i));
    vs_top = base + n;
    r = IapplyVector(fn, n, base);
    r = (object)object_to_word(r, F_RESULT_TYPE(d));
  }
  if (frs != frs_top || bds != bds_top) FEerror("compiler error ? ", 0);
  return r;
}

/* ---------------------------------------------------------------------- *
 * Odds and ends
 * ---------------------------------------------------------------------- */

extern "C" void clear_stack(object *from, object *to) {
  int zeros = 0;
  for (object *p = from + 1; p < to; p++) {
    if (*p == OBJNULL) {
      if (++zeros > 40) return;
    }
    *p = OBJNULL;
  }
}

extern "C" void print_fargd(int32_t d) {
  static const char *const names[4] = {"object", "int", "double ptr", "unknown"};
  printf("minargs=%d,maxargs=%d, arg_types=(", F_MIN_ARGS(d), F_MAX_ARGS(d));
  for (int i = 0; i < F_MAX_ARGS(d); i++) {
    if (i == 8) {
      printf("...object..");
      break;
    }
    printf(" %s,", names[F_ARG_TYPE(d, i)]);
  }
  printf(") result_type=%s\n", names[F_RESULT_TYPE(d)]);
  fflush(stdout);
}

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
  sym->s.s_gfdef = make_sfun(sym, self, argd, Cnil);
  sym->s.s_mflag = 0;
}

// Allocates; may signal.
extern "C" void init_links(void) {
  sLAlink_arrayA = make_special("*LINK-ARRAY*", Cnil);
  enter_mark_origin(&sLAlink_arrayA);
  object a = alloc_simple_string(0);
  a->st.st_hasfillp = 1;
  sLAlink_arrayA->s.s_dbind = a;
  define_si_sfun("SET-MV", (native_fn)(void (*)(void))fSset_mv, SFUN_ARGD(2, f_object) | SFUN_ARG(0, f_fixnum));
  define_si_sfun("MV-REF", (native_fn)(void (*)(void))fSmv_ref, SFUN_ARGD(1, f_object) | SFUN_ARG(0, f_fixnum));
  for (object &x : MVloc) {
    x = OBJNULL;
    enter_mark_origin(&x);
  }
  enter_mark_origin(&fcall.fun);
}
