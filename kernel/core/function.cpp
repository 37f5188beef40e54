// function.cpp: function objects, their registration and the definers that
// compiled modules call while they initialise.
//
// A compiled function is a small object on typed pages: a name, the address
// of native code, the data block (cfdata) of the module the code belongs to,
// and, by kind, how it takes its arguments:
//
//   t_cfun      value stack
//   t_cclosure  value stack, with the list of its closed-over variables
//   t_sfun      a fixed number of native arguments (fixed-argument descriptor)
//   t_gfun      the same, with typed arguments or result (descriptor above 15)
//   t_vfun      a variable number of native arguments, count in VFUN_NARGS
//   t_afun      native arguments described by a link descriptor
//   t_closure   the same, with an environment vector; the caller passes the
//               function object itself (bit 8 of the descriptor)
//
// Kernel functions have no data block: NIL, or a null pointer for those made
// outside a module initialisation.
#include "core/core.h"
#include "core/call.h"
#include "interp/interp.h"
#include "host/host.h"
#include "types/types.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

// Every function kind keeps its name and entry in the same words, so code
// that only needs those reads them through the cfun view.
static_assert(offsetof(struct cfun, cf_name) == offsetof(struct cclosure, cc_name));
static_assert(offsetof(struct cfun, cf_name) == offsetof(struct sfun, sfn_name));
static_assert(offsetof(struct cfun, cf_name) == offsetof(struct vfun, vfn_name));
static_assert(offsetof(struct cfun, cf_name) == offsetof(struct closure, cl_name));
static_assert(offsetof(struct cfun, cf_self) == offsetof(struct closure, cl_self));
static_assert(offsetof(struct sfun, sfn_data) == offsetof(struct closure, cl_data));
static_assert(offsetof(struct sfun, sfn_argd) == offsetof(struct closure, cl_argd));


SI_SYMBOL(sSPinitP, "%INIT");
SI_SYMBOL(sSPmemoryP, "%MEMORY");

extern "C" int compiled_function_p(object x) {
  return x != OBJNULL && type_of(x) >= t_cfun && type_of(x) <= t_closure;
}

static bool is_cfdata(object x) { return x != OBJNULL && x != Cnil && type_of(x) == t_cfdata; }

// The data block of the module now initialising: the value of %MEMORY when
// that is a data block, else a null pointer.
static object current_data_block(void) {
  object m = sSPmemoryP == OBJNULL ? OBJNULL : as_symbol(sSPmemoryP)->s_dbind;
  return is_cfdata(m) ? m : OBJNULL;
}

// The definers read their arguments from a value stack that compiled code
// set up; one below its origin means the world is damaged.
static void check_vs_sane(void) {
  if (vs_top < vs_org || vs_base < vs_org) error("bad vs");
}

/* ---------------------------------------------------------------------- *
 * Constructors
 * ---------------------------------------------------------------------- */

// May signal.
// A module's data block takes the code block's bounds when they are given;
// only a data block can, so a size with any other data is a bad call.  A
// function made without bounds leaves the block's alone: they keep a loaded
// module's code alive.
static void note_code_block(object data, char *start, int32_t size, const char *bad_call) {
  if (is_cfdata(data) && (start != nullptr || size != 0)) {
    as_cfdata(data)->cfd_start = start;
    as_cfdata(data)->cfd_size = size;
  } else if (size != 0) {
    FEerror(bad_call, 0);
  }
}

// May signal.
extern "C" object make_cfun(vs_fn self, object name, object data, char *start, int32_t size) {
  note_code_block(data, start, size, "Bad call to make_cfun");
  object x = alloc_object(t_cfun);
  as_cfun(x)->cf_name = name;
  as_cfun(x)->cf_self = self;
  as_cfun(x)->cf_data = data;
  return x;
}

extern "C" object make_cclosure_new(void (*self)(), object name, object env, object data) {
  object x = alloc_object(t_cclosure);
  as_cclosure(x)->cc_name = name;
  as_cclosure(x)->cc_self = self;
  as_cclosure(x)->cc_env = env;
  as_cclosure(x)->cc_data = data;
  as_cclosure(x)->cc_envdim = 0;
  as_cclosure(x)->cc_turbo = nullptr;
  return x;
}

// May signal.
extern "C" object make_cclosure(void (*self)(), object name, object env, object data, char *start,
                                int32_t size) {
  note_code_block(data, start, size, "Bad call to make_cclosure");
  return make_cclosure_new(self, name, env, data);
}

extern "C" object make_sfun(object name, native_fn self, int32_t argd, object data) {
  object x = alloc_object(argd > SFUN_PLAIN_LIMIT ? t_gfun : t_sfun);
  as_sfun(x)->sfn_name = name;
  as_sfun(x)->sfn_self = self;
  as_sfun(x)->sfn_data = data;
  as_sfun(x)->sfn_argd = argd;
  return x;
}

// argd is a variable-argument descriptor (VFUN_ARGD).
extern "C" object make_vfun(object name, native_fn self, int32_t argd, object data) {
  object x = alloc_object(t_vfun);
  as_vfun(x)->vfn_name = name;
  as_vfun(x)->vfn_self = self;
  as_vfun(x)->vfn_data = data;
  as_vfun(x)->vfn_minargs = (uint16_t)vfun_min_args(argd);
  as_vfun(x)->vfn_maxargs = (uint16_t)vfun_max_args(argd);
  return x;
}

// A t_afun keeps only the words up to cl_argd; a closure also has an
// environment, empty here.
static object make_afun(object name, native_fn self, int32_t argd, object data) {
  bool closure = F_REQUIRES_FUN(argd) != 0;
  object x = alloc_object(closure ? t_closure : t_afun);
  as_closure(x)->cl_name = name;
  as_closure(x)->cl_self = self;
  as_closure(x)->cl_data = data;
  as_closure(x)->cl_argd = argd;
  if (closure) {
    as_closure(x)->cl_envdim = 0;
    as_closure(x)->cl_env = nullptr;
  }
  return x;
}

// Allocates.
extern "C" object MakeAfun(native_fn self, int32_t argd, object data) {
  return make_afun(Cnil, self, argd, data);
}

extern "C" object fSmakefun(object name, native_fn self, int32_t argd) {
  return make_afun(name, self, argd, current_data_block());
}

// Allocates; may signal.
extern "C" void IsetClosure(object x, int n, object *env) {
  if (x == OBJNULL || type_of(x) != t_closure) FEerror("Not a closure", 0);
  if (as_closure(x)->cl_envdim < n) {
    int saved = begin_no_interrupt();
    object *block = (object *)alloc_contblock((int32_t)(n * sizeof(object)));
    end_no_interrupt(saved);
    as_closure(x)->cl_env = block;
    as_closure(x)->cl_envdim = n;
  }
  for (int i = 0; i < n; i++) as_closure(x)->cl_env[i] = env[i];
}

// May signal.
// Gather n objects of a variable argument list; at most the limit of a call.
static int gather_objects(va_list ap, int n, object *out) {
  if (n < 0 || n > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
  for (int i = 0; i < n; i++) out[i] = va_arg(ap, object);
  return n;
}

// Allocates; may signal.
extern "C" object MakeClosure(int n, int32_t argd, object data, native_fn self, ...) {
  object env[NATIVE_ARGS_LIMIT];
  va_list ap;
  va_start(ap, self);
  gather_objects(ap, n, env);
  va_end(ap);
  object x = make_afun(Cnil, self, argd | CLOS << F_FLAGS_POS, data);
  IsetClosure(x, n, env);
  return x;
}

// Allocates; may signal.
extern "C" object ImakeClosure(native_fn self, int32_t argd, int n, ...) {
  object env[NATIVE_ARGS_LIMIT];
  va_list ap;
  va_start(ap, n);
  gather_objects(ap, n, env);
  va_end(ap);
  object x = make_afun(Cnil, self, argd, current_data_block());
  IsetClosure(x, n, env);
  return x;
}

// Allocates.
// The turbo vector: word 0 the fixnum count, then the successive conses of
// the environment list, so the i-th closed-over variable is one load away.
extern "C" void turbo_closure(object x) {
  if (as_cclosure(x)->cc_turbo != nullptr) return;
  int32_t n = 0;
  for (object l = as_cclosure(x)->cc_env; l != Cnil && type_of(l) == t_cons; l = as_cons(l)->c_cdr) n++;
  int saved = begin_no_interrupt();
  object *block = (object *)alloc_contblock((int32_t)((n + 1) * sizeof(object)));
  end_no_interrupt(saved);
  block[0] = make_fixnum(n);
  object l = as_cclosure(x)->cc_env;
  for (int32_t i = 1; i <= n; i++, l = as_cons(l)->c_cdr) block[i] = l;
  as_cclosure(x)->cc_turbo = (object **)(block + 1);
}

/* ---------------------------------------------------------------------- *
 * Registration by the kernel's initialisers
 * ---------------------------------------------------------------------- */

// The kernel's own registrations neither warn nor call the redefinition hook.
static object set_function_cell(object sym, object fn, int mflag) {
  as_symbol(sym)->s_gfdef = fn;
  as_symbol(sym)->s_mflag = (int16_t)mflag;
  return sym;
}

// May signal.
extern "C" object make_function(const char *name, vs_fn self) {
  object sym = make_ordinary(name);
  return set_function_cell(sym, make_cfun(self, sym, Cnil, nullptr, 0), 0);
}

// May signal.
extern "C" object make_si_function(const char *name, vs_fn self) {
  object sym = make_si_ordinary(name);
  return set_function_cell(sym, make_cfun(self, sym, Cnil, nullptr, 0), 0);
}

extern "C" object make_si_sfun(const char *name, native_fn self, int32_t argd) {
  object sym = make_si_ordinary(name);
  return set_function_cell(sym, make_sfun(sym, self, argd, Cnil), 0);
}

extern "C" object make_si_vfun1(const char *name, native_fn self, int32_t argd) {
  object sym = make_si_ordinary(name);
  return set_function_cell(sym, make_vfun(sym, self, argd, Cnil), 0);
}

extern "C" object make_si_vfun(const char *name, native_fn self, int min, int max) {
  return make_si_vfun1(name, self, VFUN_ARGD(min, max));
}

// A special form's entry only: a function or macro of the symbol stays.
extern "C" object make_special_form(const char *name, sfdef_fn self) {
  object sym = make_ordinary(name);
  as_symbol(sym)->s_sfdef = self;
  return sym;
}

// Allocates; may signal.
static object makefun(object sym, native_fn self, int32_t argd) {
  object fn = make_afun(sym, self, argd, current_data_block());
  fSfset(sym, fn);
  return sym;
}

extern "C" object LISP_makefun(const char *name, native_fn self, int32_t argd) {
  return makefun(make_ordinary(name), self, argd);
}

// Allocates; may signal.
extern "C" object SI_makefun(const char *name, native_fn self, int32_t argd) {
  return makefun(make_si_ordinary(name), self, argd);
}

/* ---------------------------------------------------------------------- *
 * Definers called by compiled modules
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// Install fn as the function (mflag 0) or macro expander (mflag 1) of sym:
// a special form that is also a macro loses its special-form entry, and the
// redefinition hook names the symbol whose cell is set (another one while
// sym is traced).
static object define(object sym, object fn, int mflag) {
  object target = clear_compiler_properties(sym, fn);
  set_function_cell(target, fn, mflag);
  return sym;
}

// May signal.
static void definer_check_symbol(object sym) {
  if (sym == OBJNULL || type_of(sym) != t_symbol) not_a_symbol(sym);
  if (as_symbol(sym)->s_sfdef != NOT_SPECIAL && as_symbol(sym)->s_mflag) as_symbol(sym)->s_sfdef = NOT_SPECIAL;
}

// Allocates; may signal.
extern "C" void MF(object sym, vs_fn self, char *start, int32_t size, object data) {
  note_code_block(data, start, size, "Bad call to make_cfun");
  definer_check_symbol(sym);
  define(sym, make_cfun(self, sym, data, nullptr, 0), 0);
}

// Allocates; may signal.
extern "C" void MFnew(object sym, vs_fn self, object data) {
  definer_check_symbol(sym);
  define(sym, make_cfun(self, sym, data, nullptr, 0), 0);
}

// Allocates; may signal.
extern "C" void MM(object sym, vs_fn self, char *start, int32_t size, object data) {
  if (is_cfdata(data)) {
    as_cfdata(data)->cfd_start = start;
    as_cfdata(data)->cfd_size = size;
  }
  definer_check_symbol(sym);
  define(sym, make_cfun(self, sym, data, nullptr, 0), 1);
}

// Allocates; may signal.
extern "C" void MFsfun(object sym, native_fn self, int32_t argd, object data) {
  definer_check_symbol(sym);
  define(sym, make_sfun(sym, self, argd, data), 0);
}

// Allocates; may signal.
extern "C" void MFvfun(object sym, native_fn self, int32_t argd, object data) {
  check_type(data, t_cfdata);
  check_vs_sane();
  definer_check_symbol(sym);
  define(sym, make_vfun(sym, self, argd, data), 0);
}

// Allocates; may signal.
extern "C" void MFvfun_key(object sym, native_fn self, int32_t argd, object data, void *keyd) {
  if (data != OBJNULL) set_key_struct((struct key *)keyd, data);
  MFvfun(sym, self, argd, data);
}

/* ---------------------------------------------------------------------- *
 * The %INIT-indexed definers (Lisp functions)
 *
 * A module's top-level forms run while SYSTEM::%INIT holds its data vector
 * and SYSTEM::%MEMORY its data block.  By then do_init has exchanged the
 * vector's elements with the module's VV and marked the vector as holding
 * raw words (element type fixnum, two elements per word): the word at an
 * index is the address of a native function or key descriptor.  Outside such
 * an initialisation, or with an index outside the vector, a definer refuses
 * to run, since it would jump to whatever the word holds.
 * ---------------------------------------------------------------------- */

// May signal.
static object definer_block(object who) {
  object data = as_symbol(sSPmemoryP)->s_dbind;
  object vec = as_symbol(sSPinitP)->s_dbind;
  if (!is_cfdata(data) || vec == OBJNULL || type_of(vec) != t_vector || as_vector(vec)->v_elttype != aet_fix)
    FEerror("~S called outside %init", 1, who);
  return vec;
}

// Allocates; may signal.
static void *init_entry(object who, object index) {
  object vec = definer_block(who);
  check_type(index, t_fixnum);
  check_vs_sane();
  int32_t i = fix(index);
  // The raw view: 8-byte words, two fixnum elements each.
  if (i < 0 || i >= as_vector(vec)->v_fillp / 2) illegal_index(vec, index);
  return (void *)((const uintptr_t *)as_vector(vec)->v_self)[i];
}

SI_FUNCTION("MF", fSmf, F_ARGD(2, 2, 0, 0))(object name, object index) {
  vs_fn self = (vs_fn)init_entry(name, index);
  MFnew(name, self, as_symbol(sSPmemoryP)->s_dbind);
  RETURN1(name);
}

SI_FUNCTION("MM", fSmm, F_ARGD(2, 2, 0, 0))(object name, object index) {
  vs_fn self = (vs_fn)init_entry(name, index);
  definer_check_symbol(name);
  define(name, make_cfun(self, name, as_symbol(sSPmemoryP)->s_dbind, nullptr, 0), 1);
  RETURN1(name);
}

// Allocates; may signal.
// MFSFUN and MFVFUN: an entry, a descriptor, a definer.
static object define_native(object name, object index, object argd,
                            void (*definer)(object, native_fn, int32_t, object)) {
  native_fn self = (native_fn)init_entry(name, index);
  check_type(argd, t_fixnum);
  check_vs_sane();
  definer(name, self, fix(argd), as_symbol(sSPmemoryP)->s_dbind);
  return name;
}

SI_FUNCTION("MFSFUN", fSmfsfun, F_ARGD(3, 3, 0, 0))(object name, object index, object argd) {
  RETURN1(define_native(name, index, argd, MFsfun));
}

SI_FUNCTION("MFVFUN", fSmfvfun, F_ARGD(3, 3, 0, 0))(object name, object index, object argd) {
  RETURN1(define_native(name, index, argd, MFvfun));
}

SI_FUNCTION("MFVFUN-KEY", fSmfvfun_key, F_ARGD(4, 4, 0, 0))(object name, object index, object argd, object key_index) {
  native_fn self = (native_fn)init_entry(name, index);
  check_type(argd, t_fixnum);
  void *keyd = init_entry(name, key_index);
  check_vs_sane();
  MFvfun_key(name, self, fix(argd), as_symbol(sSPmemoryP)->s_dbind, keyd);
  RETURN1(name);
}

SI_FUNCTION("SET-KEY-STRUCT", fSset_key_struct, F_ARGD(1, 1, 0, 0))(object key_index) {
  set_key_struct((struct key *)init_entry(sSPinitP, key_index), as_symbol(sSPmemoryP)->s_dbind);
  RETURN1(Cnil);
}

SI_FUNCTION("MC", fSmc, F_ARGD(2, 2, 0, 0))(object name, object index) {
  check_type(name, t_symbol);
  void (*self)() = (void (*)())init_entry(name, index);
  check_type(as_symbol(sSPmemoryP)->s_dbind, t_cfdata);
  check_vs_sane();
  RETURN1(make_cclosure_new(self, name, Cnil, as_symbol(sSPmemoryP)->s_dbind));
}

// Allocates; may signal.
// (INITFUN name index descriptor &rest env-indexes)
static object initfun(int nargs, object name, object index, object argd, va_list ap) {
  if (name == OBJNULL || type_of(name) != t_symbol) FEerror("Not a symbol ~s", 1, name);
  native_fn self = (native_fn)init_entry(name, index);
  check_type(argd, t_fixnum);
  object fn = make_afun(name, self, fix(argd), as_symbol(sSPmemoryP)->s_dbind);
  int nenv = nargs - 3;
  if (nenv > 0) {
    if (type_of(fn) != t_closure) FEerror("Not a closure", 0);
    if (nenv > NATIVE_ARGS_LIMIT) FEerror("Too plong vl", 0);
    object env[NATIVE_ARGS_LIMIT];
    for (int i = 0; i < nenv; i++) env[i] = (object)init_entry(name, va_arg(ap, object));
    IsetClosure(fn, nenv, env);
  }
  fSfset(name, fn);
  return name;
}

SI_FUNCTION("INITFUN", fSinitfun, F_ARGD(3, 63, 0, 0))(object name, object index, object argd, ...) {
  int n = VFUN_NARGS;
  va_list ap;
  va_start(ap, argd);
  initfun(n, name, index, argd, ap);
  va_end(ap);
  RETURN1(name);
}

SI_FUNCTION("INITMACRO", fSinitmacro, F_ARGD(3, 63, 0, 0))(object name, object index, object argd, ...) {
  int n = VFUN_NARGS;
  va_list ap;
  va_start(ap, argd);
  initfun(n, name, index, argd, ap);
  va_end(ap);
  as_symbol(name)->s_mflag = 1;
  RETURN1(name);
}

SI_FUNCTION("INVOKE", fSinvoke, F_ARGD(1, 63, 0, 0))(object index, ...) {
  void (*code)(void) = (void (*)(void))init_entry(sSPinitP, index);
  code();
  RETURN1(Cnil);
}

SI_FUNCTION("COMPILED-FUNCTION-NAME", fScompiled_function_name, F_ARGD(1, 1, 0, 0))(object fn) {
  if (!compiled_function_p(fn)) FEerror("~S is not a compiled-function.", 1, fn);
  RETURN1(as_cfun(fn)->cf_name);
}

// Whether fn is a function of a compiled module (its data is the module's
// data block); the kernel's own functions have NIL there, and an object
// that is no compiled function is not one.
extern "C" bool module_function_p(object fn) {
  if (fn == OBJNULL) return false;
  object data = Cnil;
  switch (type_of(fn)) {
    case t_cfun: data = as_cfun(fn)->cf_data; break;
    case t_cclosure: data = as_cclosure(fn)->cc_data; break;
    case t_sfun: case t_gfun: case t_afun: data = as_sfun(fn)->sfn_data; break;
    case t_vfun: data = as_vfun(fn)->vfn_data; break;
    case t_closure: data = as_closure(fn)->cl_data; break;
    default: break;
  }
  return is_cfdata(data);
}

// T when compiled function FN was made by a compiled module, NIL for one of
// the kernel's own: so the compiler tells the kernel's entries from the
// library's definitions of the same names, compiled or not.
SI_FUNCTION("COMPILED-FUNCTION-MODULE-P", fScompiled_function_module_p, F_ARGD(1, 1, 0, 0))(object fn) {
  if (!compiled_function_p(fn)) FEerror("~S is not a compiled-function.", 1, fn);
  RETURN1(module_function_p(fn) ? Ct : Cnil);
}

SI_FUNCTION("TURBO-CLOSURE", fSturbo_closure, F_ARGD(1, 1, 0, 0))(object x) {
  if (x != OBJNULL && type_of(x) == t_cclosure) turbo_closure(x);
  RETURN1(x);
}

/* ---------------------------------------------------------------------- *
 * Checks that compiled code calls
 * ---------------------------------------------------------------------- */

// May signal.
extern "C" object IisSymbol(object x) {
  if (type_of(x) != t_symbol) FEerror("Not a symbol ~s", 1, x);
  return x;
}

// May signal.
extern "C" object IisFboundp(object x) {
  IisSymbol(x);
  if (as_symbol(x)->s_gfdef == OBJNULL) FEerror("Not a fboundp ~s", 1, x);
  return x;
}

// May signal.
extern "C" object IisArray(object x) {
  switch (type_of(x)) {
    case t_array: case t_vector: case t_string: case t_bitvector: return x;
    default: FEerror("Not an array ~s", 1, x);
  }
}

// May signal.
extern "C" object Iis_fixnum(object x) {
  if (type_of(x) != t_fixnum) FEerror("Not a fixnum ~s", 1, x);
  return x;
}

// Allocates; may signal.
extern "C" object Icheck_one_type(object x, int t) {
  if (type_of(x) == t) return x;
  return CEerror("Expected a ~a ", "Supply right type", 1, type_name(t));
}

// The message names what was given and what was expected, so both come in.
extern "C" object fSincorrect_type(object got, object expected) {
  return CEerror("Got ~a,Expected a ~a", "Supply a new one", 2, got, expected);
}

// Signals.
extern "C" void Wrong_type_error(void) { FEerror("Wrong type error", 0); }

// Allocates; may signal.
// The n structure arguments lie on the value stack from base to vs_top.
extern "C" object ImakeStructure(int n, object *base) {
  if (n < 0 || vs_top - base != n) FEerror("bad make struct", 0);
  object *old = vs_base;
  vs_base = base;
  funcall(sSmake_structure);
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_base = old;
  vs_top = base;
  return r;
}

// Allocates; may signal.
// The characters of a string or symbol and a NUL, in buf when it is large
// enough, else in a new block of the runtime's malloc.
// Allocates when the text does not fit buf; the body is read only after
// that allocation, which can move it.
extern "C" char *lisp_copy_to_null_terminated(object x, char *buf, int size) {
  if (type_of(x) != t_string && type_of(x) != t_symbol) FEerror("Need to give symbol or string", 0);
  int32_t n = type_of(x) == t_string ? as_string(x)->st_fillp : as_symbol(x)->s_fillp;
  if (n + 1 > size) {
    buf = (char *)lisp_malloc((size_t)n + 1);
  }
  const char *src = type_of(x) == t_string ? as_string(x)->st_self : as_symbol(x)->s_self;
  memcpy(buf, src, (size_t)n);
  buf[n] = 0;
  return buf;
}

extern "C" void Ineed_in_image(void) {}

/* ---------------------------------------------------------------------- *
 * Calling native-argument functions from the value stack
 *
 * The value-stack twin of each annotated native function (the generated
 * registration table) calls its entry through this: object and int
 * arguments and results, counts checked against the link descriptor, values
 * left on the value stack.
 * ---------------------------------------------------------------------- */

typedef object (*fn6)(object, object, object, object, object, object);
#define A8(i) a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5], a[i + 6], a[i + 7]
#define O8 object, object, object, object, object, object, object, object
typedef object (*fn64)(O8, O8, O8, O8, O8, O8, O8, O8);

// Allocates; may signal.
// Call entry with the n words of a.  Extra argument words are harmless in
// this calling convention: the callee reads only what it declares (or, for a
// variable argument list, what VFUN_NARGS says).
static object apply_entry(native_fn entry, int n, object *a) {
  if (n <= 6) return ((fn6)(void (*)(void))entry)(a[0], a[1], a[2], a[3], a[4], a[5]);
  return ((fn64)(void (*)(void))entry)(A8(0), A8(8), A8(16), A8(24), A8(32), A8(40), A8(48), A8(56));
}

// Allocates; may signal.
extern "C" void native_int_arg_fault(object x) { FEwrong_type_argument(make_ordinary("FIXNUM"), x); }

// Allocates; may signal.
static object to_word(object x, int type) {
  if (type == F_object) return x;
  return (object)(intptr_t)native_int_arg(x);
}

// Allocates; may signal.
// Call a link-described entry on the value-stack arguments.
extern "C" void invoke_entry_from_vs(native_fn entry, int32_t argd) {
  int n = vs_nargs;
  if (n < F_MIN_ARGS(argd) || n > F_MAX_ARGS(argd)) FEerror("Wrong number of args", 0);
  object a[NATIVE_ARGS_LIMIT] = {};
  for (int i = 0; i < n; i++) a[i] = to_word(vs_base[i], F_ARG_TYPE(argd, i));
  VFUN_NARGS = n;
  fcall.nvalues = 1;
  object r = apply_entry(entry, n, a);
  if (F_RESULT_TYPE(argd) != F_object) r = make_fixnum((int32_t)(intptr_t)r);
  int nv = F_CALLER_SETS_ONE_VAL(argd) ? 1 : fcall.nvalues;
  if (nv > MULTIPLE_VALUES_LIMIT) nv = MULTIPLE_VALUES_LIMIT;
  if (vs_base + nv >= vs_limit) vs_overflow();
  vs_base[0] = r;
  for (int i = 1; i < nv; i++) vs_base[i] = fcall.values[i];
  vs_top = vs_base + nv;
}

