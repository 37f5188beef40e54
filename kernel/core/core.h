// core.h: the kernel's foundation: world state and the registration
// annotations, start-up, the heap and its type managers, symbols, function
// objects, calls into Lisp, argument checks and error signalling.
//
// Every other area's header includes this one.  The functions that Lisp
// calls by name (the LISP_FUNCTION and SI_FUNCTION annotations) and their
// value-stack twins are declared once, by the generator, in registered.h,
// which this header includes at its end.
#pragma once

#include "cmpinclude.h"

// Every mutable global that belongs to the world lives in this section, so
// that the image writer saves it and the restart reads it back.  Globals
// outside it are process state that each start rebuilds.
#define WORLD __attribute__((section("lispworld"), used))

#define likely(x)   __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)

// ----------------------------------------------------------------------
// Registration annotations
//
// The start-up table NewInit is not written by hand: tools/gen-registration.py
// scans kernel/**/*.cpp for the annotations below and writes one row per
// annotation, in the order of the source units (startup.cpp first, then the
// others by path) and, inside a unit, in the order of the text.  The build
// prints the number of rows of each kind and fails on a malformed one.
//
// Native-argument Lisp functions.  The annotation is the head of the
// definition; the parameter list follows it directly:
//
//   SI_FUNCTION("IHS-FUN", fSihs_fun, F_ARGD(1, 1, 0, 0))(object i) { ... RETURN1(x); }
//   LISP_FUNCTION("ERROR", fLerror, F_ARGD(1, 63, 0, 0))(object format, ...) { ... }
//
// It expands to `extern "C" object entry`.  The third argument is the link
// descriptor, written F_ARGD(least, most, flags, types) with the names of
// include/cmpinclude.h, whose table defines the encoding: the least and the
// most arguments; the flags ONE_VAL (the caller sets one value) and CLOS
// (the caller passes the function object), or 0 (VARARG, the count passed
// in VFUN_NARGS, is added when least and most differ); the types, the
// result's type code (F_object, F_int, F_double_ptr, F_shortfloat) or'ed
// with F_ARG(i, code) of each argument that is not an object.  So
// F_ARGD(2, 3, 0, 0) takes two or three objects, and
// F_ARGD(2, 2, 0, F_int | F_ARG(1, F_int)) an object and an int and returns
// an int.  The generator reads it with the same table (tools/descriptors.py)
// and checks it against the parameter list: without `...` there must be
// exactly `most` parameters, with it at most `least`; a parameter of type
// F_object must be an `object`; the generated table asserts that the C
// macros make the number it read.  Unless ONE_VAL is set the function sets
// fcall.nvalues (RETURN1 does; more values go in fcall.values from slot 1).
// A function whose descriptor declares an int result returns the integer
// cast to object.  The row is LISP_makefun/SI_makefun: a t_afun (a
// t_closure with CLOS) in the symbol's function cell.
//
// The generator also writes the function's value-stack twin for compiled
// callers, named with L for fL and siL for fS (fLerror -> Lerror, fSihs_fun
// -> siLihs_fun), as `extern "C" void twin(void)`; do not write it by hand.
//
// Symbols kept in C globals.  Each annotation defines the global (a WORLD
// object) and the table stores the symbol in it:
//
//   LISP_SPECIAL(sLApackageA, "*PACKAGE*", lisp_package);   make_special
//   SI_SPECIAL(sSAnotify_gbcA, "*NOTIFY-GBC*", Cnil);       make_si_special
//   LISP_CONSTANT(sLarray_rank_limit, "ARRAY-RANK-LIMIT", make_fixnum(63));
//   SI_CONSTANT(sSchar_size, "CHAR-SIZE", make_fixnum(8));
//   LISP_SYMBOL(sLfixnum, "FIXNUM");                        make_ordinary
//   SI_SYMBOL(sSPinitP, "%INIT");                           make_si_ordinary
//   KEYWORD(sKerror, "ERROR");                              make_keyword
//
// The value expression of a special or constant is evaluated inside NewInit,
// at its row: it may use only what the area headers declare and the globals of rows
// above it (or call make_ordinary and its kin itself).
//
// An initialiser that must run at a given point of the table:
//
//   NEWINIT_CALL(init_file);      a row `init_file();`
//
// Registrations an initialiser makes at its own point of the start-up
// order name that initialiser first.  The generator gathers them, units by
// path and each in the order of the text, into one function per
// initialiser, INIT_registrations(), and the build fails unless the
// initialiser calls it exactly once (where its registrations belong):
//
//   LISP_VS_FUNCTION(init_list_function, "CAR", Lcar) { ... }   make_function
//   SI_VS_FUNCTION(init_fasload, "FASLINK", Lfaslink) { ... }   make_si_function
//   LISP_VS_NAME(init_list_function, "REST", Lcdr);             another name
//   LISP_SPECIAL_IN(init_load, sLAload_verboseA, "*LOAD-VERBOSE*", Ct);
//   SI_SPECIAL_IN, LISP_CONSTANT_IN, SI_CONSTANT_IN, LISP_SYMBOL_IN,
//   SI_SYMBOL_IN, KEYWORD_IN(init_load, sKprint, "PRINT");
//
// A value-stack function's annotation is the head of its definition and
// expands to `extern "C" void entry(void)`; a second name of one entry is
// a standalone *_VS_NAME (a declaration of the entry).  The others define
// their global as the NewInit kinds do; a value expression is evaluated in
// the row function, so it may use only what the area headers declare and
// the globals of the initialiser's rows above it.  A registration whose
// name is computed at run time, or whose value needs the initialiser's own
// code first, stays a call in the initialiser, saying why.
//
// Names are string literals with the symbol's name exactly as interned.
// A keyword is made in one place: a second KEYWORD row of the same name, or
// a make_keyword call with the same literal name anywhere in the kernel,
// fails the build; a unit that needs a keyword made elsewhere reads that
// global (the shared ones are declared below, with the errors').
#define LISP_FUNCTION(name, entry, argd) extern "C" object entry
#define SI_FUNCTION(name, entry, argd) extern "C" object entry
#define LISP_SPECIAL(var, name, ...) WORLD object var
#define SI_SPECIAL(var, name, ...) WORLD object var
#define LISP_CONSTANT(var, name, ...) WORLD object var
#define SI_CONSTANT(var, name, ...) WORLD object var
#define LISP_SYMBOL(var, name) WORLD object var
#define SI_SYMBOL(var, name) WORLD object var
#define KEYWORD(var, name) WORLD object var
#define NEWINIT_CALL(fn) extern "C" void fn(void)
#define LISP_VS_FUNCTION(init, name, entry) extern "C" void entry(void)
#define SI_VS_FUNCTION(init, name, entry) extern "C" void entry(void)
#define LISP_VS_NAME(init, name, entry) extern "C" void entry(void)
#define SI_VS_NAME(init, name, entry) extern "C" void entry(void)
#define LISP_SPECIAL_IN(init, var, name, ...) WORLD object var
#define SI_SPECIAL_IN(init, var, name, ...) WORLD object var
#define LISP_CONSTANT_IN(init, var, name, ...) WORLD object var
#define SI_CONSTANT_IN(init, var, name, ...) WORLD object var
#define LISP_SYMBOL_IN(init, var, name) WORLD object var
#define SI_SYMBOL_IN(init, var, name) WORLD object var
#define KEYWORD_IN(init, var, name) WORLD object var

// An entry of any native signature as a native_fn (the detour through
// void (*)(void) is the conversion the compiler accepts silently).
#define NATIVE_FN(f) ((native_fn)(void (*)(void))(f))

// The most arguments a native call passes (c_apply_n has an entry for each
// count up to it), and so the size of every C array that a call's arguments
// are copied into; each copy checks its count against it first.
constexpr int NATIVE_ARGS_LIMIT = 64;

// An invariant of the kernel: checked in the checked build, where a
// failure ends the process through the fatal path with the place, and
// nothing in the release build (cond is not evaluated there).
#ifdef TARVI_CHECKED_ACCESSORS
#define kernel_assert(cond) ((cond) ? (void)0 : kernel_assert_failed(#cond, __FILE__, __LINE__))
#else
#define kernel_assert(cond) ((void)0)
#endif

// A native-argument function returns one value.
#ifndef RETURN1
#define RETURN1(x) return (fcall.nvalues = 1, (x))
#endif

extern "C" {

// The generated registration table and its rows (kind: enum newinit_kind,
// in the order of the annotations above).
enum newinit_kind {
  nk_lisp_function, nk_si_function, nk_special, nk_si_special, nk_constant, nk_si_constant,
  nk_symbol, nk_si_symbol, nk_keyword, nk_call,
  nk_kind_count   // not a kind: how many there are
};
struct newinit_row { int kind; const char *name; int32_t argd; };
extern const struct newinit_row newinit_rows[];
extern const int newinit_row_count;
void NewInit(void);            // generated from the annotations

// Process state (initflag: 1 in a saved world; heap.cpp).
extern int initflag, saving_system, GBC_enable, interrupt_enable, catch_fatal;
extern int stack_multiple;
extern int stack_reserves_in_use;
extern object stack_space;
extern char *cs_org, *cs_limit;
extern intptr_t cssize;

// The fatal path (fatal.cpp; error and fatal are declared in cmpinclude.h).
[[noreturn]] void unrecoverable(const char *reason);
[[noreturn]] void kernel_assert_failed(const char *what, const char *file, int line);
// Before a fatal error becomes a Lisp error: a stack with every reserve in
// use gets the margin beyond them for the handler.
void open_stack_margins(void);

// The Lisp stacks and the machine stack's limits (stacks.cpp).
void set_stacks_static(void);          // the stacks in their static arrays
size_t raise_stack_limit(void);        // the machine stack's size to plan for
void set_machine_stack_size(intptr_t soft);
object multiply_stacks(int m);
void reset_stack_limits(void);
// An exit is landing on frame fr: take back the stack reserves of the
// overflow handlers it leaves.
void take_back_stack_reserves(frame_ptr fr);
void remember_error_handler(void);
[[noreturn]] void standard_value_lost(object sym, object standard, const char *message);
void init_nil_and_t(void);

// The heap window and its pseudo-break.
void reserve_heap(void);
char *heap_brk(void);                 // the current pseudo-break
int heap_set_brk(char *new_brk);      // 0 on success
void heap_adopt_brk(char *brk);
extern char *heap_window_end;
// The stratified collector keeps the pages of n bytes from p writable.
void perm_writable(char *p, int32_t n);

// Type managers.
extern int32_t page_multiple, reserve_pages_for_signal_handler;
extern object malloc_list;
extern int32_t ncb, ncbpage, maxcbpage;
struct contblock { int32_t cb_size; struct contblock *cb_link; };
extern struct contblock *cb_pointer;
void init_alloc(void);
void init_alloc_function(void);
void init_mapfun(void);
void init_blocks_function(void);
int32_t contiguous_free_bytes(void);
void set_maxpage(void);
void add_page_to_freelist(char *p, struct typemanager *tm);
// The cells of the pages being handed out by a moving pointer, which are
// not yet written, go onto the free lists: every walk over the cells of
// the pages calls this first.
void close_open_pages(void);
// Allocates; may signal.  The correctable error that a kind of storage is
// exhausted: what (a format control, taking name first unless name is
// OBJNULL), the pages it has, and the call that gives it more (grow, whose
// largest argument that can work is most), or, when that is no more than
// pages or less than the pages the request needs, that the heap's maximum
// is reached.
void signal_exhausted(const char *what, object name, int32_t pages, const char *grow, int32_t most, int64_t need);
// Bytes held back below rb_end: allocation stops at rb_limit, and the first
// time the relocatable area runs out, half of them are given for the error's
// handler to use.
constexpr int32_t RB_RESERVE = 1024;
static inline void reset_rb_limit(void) { rb_limit = rb_end - RB_RESERVE; }
object type_name(int t);
int t_from_type(object type);
void init_tm(enum type t, const char *name, int size, int nelts, int sgc);
void GBC(enum type t);
void enter_mark_origin(object *p);

// Symbols.
extern object string_register, gensym_prefix, gentemp_prefix, token;
extern int32_t gensym_counter, gentemp_counter;
void init_symbol(void);
void init_symbol_function(void);
int32_t set_up_string_register(const char *s);

// Predicates, equality and argument checks.
extern object TSor_symbol_string, TSor_string_symbol, TSor_symbol_string_package,
    TSnon_negative_integer, TSpositive_number, TSor_integer_float, TSor_rational_float,
    TSor_pathname_string_symbol, TSor_pathname_string_symbol_stream;
int contains_sharp_comma(object x);
void check_type(object x, int t);
object check_type_integer(object *p);
object check_type_non_negative_integer(object *p);
object check_type_rational(object *p);
object check_type_float(object *p);
object check_type_or_integer_float(object *p);
object check_type_or_rational_float(object *p);
object check_type_number(object *p);
object check_type_bit(object *p);
object check_type_character(object *p);
object check_type_string_char(object *p);
object check_type_or_symbol_string(object *p);
object check_type_or_string_symbol(object *p);
object check_type_or_symbol_string_package(object *p);
object check_type_package(object *p);
object check_type_bit_vector(object *p);
object check_type_cons(object *p);
object check_type_stream(object *p);
object check_type_readtable(object *p);
object check_type_or_Pathname_string_symbol(object *p);
object check_type_or_pathname_string_symbol_stream(object *p);
object check_type_random_state(object *p);
object check_type_hash_table(object *p);
object check_type_array(object *p);
object check_type_vector(object *p);
// The step under every check: the correctable wrong-type error for datum
// against type ("Supply a right value."); returns the replacement the
// handler gives.  Allocates; calls Lisp.
object ask_replacement(object datum, object type);
void init_predicate_function(void);
void init_typespec_function(void);

// A value-stack entry called on n objects; its first value.  Allocates.
object funcall_cfun(vs_fn self, int n, ...);

// Function objects.
object make_function(const char *name, vs_fn self);
object make_si_function(const char *name, vs_fn self);
object make_special_form(const char *name, sfdef_fn self);
object make_si_sfun(const char *name, native_fn self, int32_t argd);
object make_si_vfun1(const char *name, native_fn self, int32_t argd);
object make_si_vfun(const char *name, native_fn self, int min, int max);
object LISP_makefun(const char *name, native_fn self, int32_t argd);
object SI_makefun(const char *name, native_fn self, int32_t argd);
int compiled_function_p(object x);
bool module_function_p(object fn);
void turbo_closure(object x);
extern object sSPinitP, sSPmemoryP;
// Call a native entry described by a link descriptor on the value-stack
// arguments: the value-stack twins of the annotated functions.
void invoke_entry_from_vs(native_fn entry, int32_t argd);
// The symbols made before the table runs (initlisp step 5).
extern object sLquote, sLfunction, sLlambda, sLlambda_block, sLlambda_closure,
    sLlambda_block_closure, sLspecial;

// Calling Lisp from the kernel (value-stack protocol).
void init_GBC(void);

object ifuncall(object fun, int n, ...);  // first value
// ifuncall1 under a history entry of fun's own also for a compiled
// function, as FUNCALL calls it.
object ifuncall1_recorded(object fun, object a);

// Error signalling.
extern object null_string;
extern object sKerror, sKwrong_type_argument, sKtoo_few_arguments, sKtoo_many_arguments,
    sKunexpected_keyword, sKinvalid_form, sKunbound_variable, sKinvalid_variable,
    sKundefined_function, sKinvalid_function;
extern object sSuniversal_error_handler, sStop_level, sSAmultiply_stacksA,
    sSAlisp_maxpagesA, sSAignore_maximum_pagesA, sSAafter_gbc_hookA, sLApackageA,
    sSAsystem_directoryA;
void init_error(void);
extern object sKcatch, sKprotect, sKcatchall, sSlambda_block_expanded, sSterminal_interrupt;

// The keywords that more than one unit tests by identity.  Each is made
// once, by the first unit to need it at start-up, and every other unit
// reads the same global (making a keyword again by name would only find
// it): :ERROR (error.cpp's table rows, above), :INPUT and :OUTPUT
// (fasdump.cpp's rows), :START, :END and :IF-DOES-NOT-EXIST (file.cpp's
// stream keywords), :RADIX and :JUNK-ALLOWED (init_read), :ALLOW-OTHER-KEYS
// (init_bind), :HOST (init_pathname), :TEST, :TEST-NOT, :KEY and
// :INITIAL-ELEMENT (init_list_function).
extern object sKinput, sKoutput, sKstart, sKend, sKif_does_not_exist, sKradix, sKjunk_allowed,
    sKallow_other_keys, sKhost, sKtest, sKtest_not, sKkey, sKinitial_element;
// SYSTEM::MAKE-STRUCTURE, which the structure constructors of compiled
// code call (fasdump.cpp's row).
extern object sSmake_structure;
object ihs_function_name(object f);
object ihs_top_function_name(ihs_ptr h);
object wrong_type_argument(object type, object datum);   // the handler's replacement
[[noreturn]] void not_a_string(object x);
void check_stream(object x);
void check_socket(object x);
[[noreturn]] void FEtoo_few_argumentsF(object args);
[[noreturn]] void FEtoo_many_argumentsF(void);
[[noreturn]] void FEinvalid_macro_call(void);
[[noreturn]] void FEunexpected_keyword(object key);
[[noreturn]] void unexpected_keyword(object key);
[[noreturn]] void illegal_declare(object form);
[[noreturn]] void not_a_symbol(object x);
[[noreturn]] void not_a_keyword(object x);
[[noreturn]] void keyword_value_mismatch(void);
[[noreturn]] void not_a_string_or_symbol(object x);
[[noreturn]] void illegal_index(object seq, object index);
object terminal_interrupt(int correctable);
object LVerror(object format, ...);
void check_arg_range(int lo, int hi);
// The same bounds with the messages that name the function
// (FEtoo_few_arguments, FEtoo_many_arguments), as the character, string and
// package functions report a wrong count.
void check_arg_count(int lo, int hi);
// The keyword arguments of a kernel function, by the binder's scan (may
// signal; allocates nothing): the key/value pairs from base to vs_top, with
// its errors.  values[i] receives the value of keys[i], or OBJNULL when it is
// not given; the leftmost occurrence wins.  The values stay reachable on the
// value stack, which then ends at base + 2n.
void parse_keys(object *base, int n, const object *keys, object *values);
// The value of a keyword argument, with the default for a missing one.
inline object key_or(object v, object deflt) { return v == OBJNULL ? deflt : v; }
object check_type_string(object *p);
object check_type_symbol(object *p);
object check_type_fixnum(object *p);
object Icall_error_handler(object name, object msg, int n, ...);
object Icall_error_handler_v(object name, object correctable, object cont, object msg, int n, object *args);


}  // extern "C"

// Rooting: an object in a C local is a root while its frame lives; globals,
// objects reached only from memory the collector does not scan, and
// pointers into relocatable bodies are not (the rule in full: core/gc.h).

// Allocation and signalling.  A kernel function says in its name (make_*,
// alloc_*) or on the first line of its comment whether it can allocate in
// the Lisp heap or signal a Lisp error:
//
//   // Allocates.              it may collect: a pointer into a body, or an
//                              object no root holds, is stale after the call
//   // May signal.             it may enter the error handler, which returns
//                              (after running Lisp) for a correctable error
//   // Allocates; may signal.  both
//   // Signals.                it returns only by signalling
//
// A first line may go on with what the function does after a colon
// ("Allocates: a stream of the mode ...").  Four things are not repeated on
// every line: a push may signal a stack overflow, an allocation may signal
// that the heap is exhausted (a correctable error), an allocation may take a
// pending interrupt, whose handler runs Lisp, and a broken invariant ends in
// the fatal-error path (error, fatal), whatever it reports.  A wait in which a
// keyboard interrupt runs at once (begin_interruptible_wait) counts as an
// allocation.  The Lisp entry functions of this area (its LISP_FUNCTION and
// SI_FUNCTION definitions, the special forms and the value-stack functions
// it registers by name) all may allocate and signal, and their definitions
// carry no such line; the other area headers say the same of theirs.

// Value-stack argument access.
#define vs_nargs ((int)(vs_top - vs_base))
#define RETURN_VS1(x) do { object r_ = (x); vs_top = vs_base + 1; vs_base[0] = r_; return; } while (0)


#include "registered.h"
