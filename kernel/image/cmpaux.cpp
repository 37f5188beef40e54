// cmpaux.cpp: what compiled modules need at run time: starting a module's
// initialiser with its data vector, installing the constants in its VV and
// running its top-level forms, and the small helpers generated C calls for
// variables, integer division and conversion to native values.
#include "core/call.h"
#include "interp/interp.h"
#include "image/fasl.h"
#include "io/pathname.h"
#include "types/num.h"

#include <stdarg.h>
#include <string.h>

// A module's data vector: constants 0..n-1, then (SYSTEM::%INIT . forms).
static bool current_form_p(object data) {
  int32_t n = as_vector(data)->v_fillp;
  if (n < 1) return false;
  object last = as_vector(data)->v_self[n - 1];
  return last != OBJNULL && consp(last) && as_cons(last)->c_car == sSPinitP;
}

// Allocates; may signal.
// Runs a loaded module's initialiser: with the entry given, or at offset in
// its code block.  A module of the current form finds its data through
// %INIT and %MEMORY; one of the old form gets them as arguments.
extern "C" void call_init(int32_t offset, object block, object data, void (*entry)(void)) {
  check_type(data, t_vector);
  check_type(block, t_cfdata);
  if (entry == nullptr) entry = (void (*)(void))(as_cfdata(block)->cfd_start + offset);
  if (current_form_p(data)) {
    bds_bind(sSPinitP, data);
    bds_bind(sSPmemoryP, block);
    entry();
    bds_unwind1;
    bds_unwind1;
  } else {
    as_cfdata(block)->cfd_self = as_vector(data)->v_self;
    as_cfdata(block)->cfd_fillp = as_vector(data)->v_fillp;
    ((void (*)(char *, int32_t, object))entry)(as_cfdata(block)->cfd_start, as_cfdata(block)->cfd_size, block);
  }
}

// A new module data block, empty (allocates).
extern "C" object make_cfdata(void) {
  object x = alloc_object(t_cfdata);
  as_cfdata(x)->cfd_start = nullptr;
  as_cfdata(x)->cfd_size = 0;
  as_cfdata(x)->cfd_fillp = 0;
  as_cfdata(x)->cfd_self = nullptr;
  return x;
}

// Allocates; may signal.
// At a fresh start: initialise a module linked into the executable (its
// constants in the data file named), or load a source file.
extern "C" void init_or_load1(void (*entry)(void), const char *file) {
  size_t len = strlen(file);
  if (len > 0 && file[len - 1] == 'o') {
    object block = make_cfdata();
    printf("Initializing %s\n", file);
    fflush(stdout);
    object data = read_fasl_data(file);
    as_cfdata(block)->cfd_start = (char *)entry;
    call_init(0, block, data, entry);
  } else {
    printf("loading %s\n", file);
    fflush(stdout);
    load(file);
  }
}

// Allocates; may signal.
// Called by a module's initialiser with its VV.  The data vector and VV
// trade their words: VV receives the constants, and the vector the native
// addresses the compiler put in VV, which the definers among the top-level
// forms read back by index.  From then on the vector holds raw 8-byte
// words, not objects: it becomes a fixnum vector of twice the length, so
// that its body keeps its size for the collector and nothing traces the
// words as objects.
extern "C" void do_init(object *VV) {
  object data = as_symbol(sSPinitP)->s_dbind;
  object block = as_symbol(sSPmemoryP)->s_dbind;
  check_type(data, t_vector);
  check_type(block, t_cfdata);
  int32_t n = as_vector(data)->v_fillp - 1;
  object last = n >= 0 ? as_vector(data)->v_self[n] : Cnil;
  if (!consp(last)) check_type(last, t_cons);
  object forms = as_cons(last)->c_cdr;
  object *self = as_vector(data)->v_self;
  for (int32_t i = 0; i <= n; i++) {
    object w = self[i];
    self[i] = VV[i];
    VV[i] = w;
  }
  as_vector(data)->v_elttype = aet_fix;
  as_vector(data)->v_dim *= 2;
  as_vector(data)->v_fillp = 2 * (n + 1);
  as_cfdata(block)->cfd_self = VV;
  as_cfdata(block)->cfd_fillp = n + 1;
  VV[n] = block;
  if (forms != Cnil && type_of(forms) == t_vector) {
    object *old_lex = lex_env;
    object *base = vs_top;
    for (int32_t i = 0; i < as_vector(forms)->v_fillp; i++) {
      lex_new();
      eval(as_vector(forms)->v_self[i]);
      lex_env = old_lex;
      vs_top = base;
    }
  }
}

// Old-form modules: VV takes the first n constants of the data block.
extern "C" void set_VV(object *VV, int32_t n, object block) {
  object *v = as_cfdata(block)->cfd_self;
  for (int32_t i = 0; i < n; i++) VV[i] = v[i];
  as_cfdata(block)->cfd_self = VV;
}

extern "C" void set_VV_data(object *VV, int32_t n, object block, char *start, int32_t size) {
  set_VV(VV, n, block);
  as_cfdata(block)->cfd_start = start;
  as_cfdata(block)->cfd_size = size;
}

/* ---------------------------------------------------------------------- *
 * Integer division with the sign of the divisor
 * ---------------------------------------------------------------------- */

// May signal.
// Computed in 64 bits, so that the most negative int divides without a
// trap; the result of ifloor(INT_MIN, -1) wraps as the C int it returns.
extern "C" int ifloor(int x, int y) {
  if (y == 0) FEerror("Zero divizor", 0);
  int64_t a = x, b = y;
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return (int)(int32_t)(uint32_t)q;
}

// May signal.
extern "C" int imod(int x, int y) {
  if (y == 0) FEerror("Zero divizor", 0);
  int64_t a = x, b = y;
  int64_t r = a % b;
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return (int)r;
}

/* ---------------------------------------------------------------------- *
 * Lisp objects as native values
 * ---------------------------------------------------------------------- */

// The least significant word of a bignum's magnitude.
static uint32_t big_low_word(object x) {
  GEN u = as_bignum(x)->big_self;
  return lgef(u) > 2 ? u[lgef(u) - 1] : 0;
}

// May signal.
static double ratio_to_double(object x) { return number_to_double(x); }

// May signal.
extern "C" char object_to_char(object x) {
  switch (type_of(x)) {
    case t_fixnum: return (char)(signed char)(fix(x) & 0xff);
    case t_bignum: return (char)(signed char)(big_low_word(x) & 0xff);
    case t_character: return (char)(signed char)char_code(x);
    default: FEerror("~S cannot be coerce to a C char.", 1, x);
  }
}

// May signal.
extern "C" int object_to_int(object x) {
  switch (type_of(x)) {
    case t_fixnum: return fix(x);
    case t_bignum: return (int)(int32_t)(big_low_word(x) * (uint32_t)signe(as_bignum(x)->big_self));
    case t_ratio: return (int)(int64_t)ratio_to_double(x);
    case t_shortfloat: return (int)(int64_t)sf(x);
    case t_longfloat: return (int)(int64_t)lf(x);
    case t_character: return char_code(x);
    default: FEerror("~S cannot be coerce to a C int.", 1, x);
  }
}

// May signal.
extern "C" float object_to_float(object x) {
  switch (type_of(x)) {
    case t_fixnum: return (float)fix(x);
    case t_character: return (float)char_code(x);
    case t_bignum: case t_ratio: return number_to_float(x);
    case t_shortfloat: return sf(x);
    case t_longfloat: return (float)lf(x);
    default: FEerror("~S cannot be coerce to a C float.", 1, x);
  }
}

// May signal.
extern "C" double object_to_double(object x) {
  switch (type_of(x)) {
    case t_fixnum: return fix(x);
    case t_character: return char_code(x);
    case t_bignum: case t_ratio: return number_to_double(x);
    case t_shortfloat: return sf(x);
    case t_longfloat: return lf(x);
    default: FEerror("~S cannot be coerce to a C double.", 1, x);
  }
}

// Allocates; may signal.
// A NUL-terminated view of a string's characters.  The string's own body
// serves when it already has a NUL after the last character; otherwise the
// characters are copied into a block of the runtime's malloc, which the
// caller owns (allocates).  The body is never written: it may be shared
// with another string or be a kernel name.
extern "C" char *object_to_string(object x) {
  if (type_of(x) != t_string) FEwrong_type_argument(make_ordinary("STRING"), x);
  int32_t f = as_string(x)->st_fillp, d = as_string(x)->st_dim;
  if (f > 0 && d > f && as_string(x)->st_self[f] == 0) return as_string(x)->st_self;
  char *s = (char *)lisp_malloc((size_t)f + 1);
  memcpy(s, as_string(x)->st_self, (size_t)f);
  s[f] = 0;
  return s;
}

/* ---------------------------------------------------------------------- *
 * Lisp functions for compiled top-level forms
 * ---------------------------------------------------------------------- */


SI_FUNCTION("DEFVAR1", fSdefvar1, F_ARGD(2, 3, 0, 0))(object sym, object value, ...) {
  int n = VFUN_NARGS;
  if (n < 2 || n > 3) check_arg_range(2, 3);
  object doc = OBJNULL;
  if (n == 3) {
    va_list ap;
    va_start(ap, value);
    doc = va_arg(ap, object);
    va_end(ap);
  }
  if (type_of(sym) != t_symbol) not_a_symbol(sym);
  as_symbol(sym)->s_stype = stp_special;
  if (as_symbol(sym)->s_dbind == OBJNULL) as_symbol(sym)->s_dbind = value;
  if (doc != OBJNULL) putprop(sym, doc, sSvariable_documentation);
  RETURN1(sym);
}

SI_FUNCTION("DEBUG", fSdebug, F_ARGD(2, 2, 0, 0))(object sym, object value) {
  putprop(sym, value, sSdebug);
  RETURN1(sym);
}

SI_FUNCTION("SETVV", fSsetvv, F_ARGD(2, 2, 0, 0))(object index, object value) {
  object block = as_symbol(sSPmemoryP)->s_dbind;
  if (block == OBJNULL || type_of(block) != t_cfdata) FEerror("setvv called outside %init", 0);
  check_type(index, t_fixnum);
  int32_t i = fix(index);
  if (i < 0 || i >= as_cfdata(block)->cfd_fillp) FEerror("~S is an illegal index for the module's data.", 1, index);
  as_cfdata(block)->cfd_self[i] = value;
  RETURN1(index);
}

// Allocates.
extern "C" object list_vector_va(int n, va_list ap) {
  object *base = vs_top;
  vs_reserve(n);
  for (int i = 0; i < n; i++) *vs_top++ = va_arg(ap, object);
  object l = list_vector(n, base);
  vs_top = base;
  return l;
}

// The library defines its own WARN-VERSION later; until then it returns its
// argument, as IDENTITY does.
SI_VS_FUNCTION(init_cmpaux, "WARN-VERSION", Lwarn_version) {
  check_arg(1);
  vs_top = vs_base + 1;
}

// Allocates; may signal.
extern "C" void init_cmpaux(void) {
  init_cmpaux_registrations();
  // The C interface forms and the C type names they take are symbols of
  // LISP, so that a user's source and the compiler name the same ones.
  static const char *const c_interface_names[] = {"CLINES", "DEFCFUN", "DEFENTRY", "DEFLA",
                                                  "OBJECT", "INT", "VOID", "DOUBLE"};
  for (const char *name : c_interface_names) make_ordinary(name);
}
