/*
 * cmpinclude.h: the object layouts, stacks and kernel entry points shared by
 * the kernel and every C file the compiler generates.
 *
 * Plain C (C11 or C++20).  Every Lisp value is a pointer to a heap or static
 * object; there are no immediate values.  All Lisp memory lies below 2 GiB:
 * the heap is a fixed window starting at DBEGIN and the executable is linked
 * non-PIE above it, so every object address is a positive 32-bit value.
 */
#ifndef TARVI_CMPINCLUDE_H
#define TARVI_CMPINCLUDE_H

#include <stddef.h>
#include <stdarg.h>
#if defined(__cplusplus) || defined(TARVI_C_LIBRARY)
#include <stdint.h>
#include <stdio.h>
#include <setjmp.h>
#else
/* Generated C with no C text of its own (CLINES, DEFCFUN, DEFENTRY: the
 * compiler defines TARVI_C_LIBRARY for such a file) needs nothing more of
 * the C library's headers than these few names, declared as they declare
 * them (the stream functions are those of the inline templates): reading
 * the headers themselves, some forty files, was most of what compiling a
 * small function cost. */
typedef signed char int8_t;
typedef unsigned char uint8_t;
typedef short int16_t;
typedef unsigned short uint16_t;
typedef int int32_t;
typedef unsigned int uint32_t;
typedef long int64_t;
typedef unsigned long uint64_t;
typedef long intptr_t;
typedef unsigned long uintptr_t;
#define INT32_MAX 2147483647
#define INT32_MIN (-2147483647 - 1)
typedef struct _IO_FILE FILE;
int getc(FILE *stream);
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The builtins of gcc's that generated code uses and tcc lacks (tcc
 * compiles under (OPTIMIZE (COMPILATION-SPEED 3)) and for COMPILE).  An
 * infinity or a NaN less itself is not 0. */
#ifdef __TINYC__
#define __builtin_isfinite(x) ((x) - (x) == 0)
#endif

/* ======================================================================
 * Objects
 * ====================================================================== */

typedef union lispunion *object;
#define OBJNULL ((object)0)

/* Truth values and the C types of raw structure slots, as generated C
 * names them. */
#ifndef __cplusplus
typedef int bool;
#endif
#define TRUE 1
#define FALSE 0
typedef int32_t fixnum;
typedef float shortfloat;
typedef double longfloat;

/* The four-byte header of every object: type number, a flag byte for the
 * type's own use, the stratified collector's byte and the mark byte. */
#define FIRSTWORD unsigned char t, flag; signed char s, m
#define FREE (-1)                       /* mark of a cell on a free list */

enum type {
  t_cons = 0, t_start = 0,
  t_fixnum, t_bignum, t_ratio, t_shortfloat, t_longfloat,
  t_complex, t_character, t_symbol, t_package, t_hashtable,
  t_array, t_vector, t_string, t_bitvector, t_structure,
  t_stream, t_random, t_readtable, t_pathname, t_cfun,
  t_cclosure, t_sfun, t_gfun, t_vfun, t_afun,
  t_closure, t_cfdata, t_spice, t_end,
  t_contiguous = 30, t_relocatable = 31, t_other = 32
};
#define t_doublefloat t_longfloat

/* A free cell: the header and the address of the next free cell.  Heap
 * addresses fit 32 bits, so the link fits the smallest (8-byte) cell. */
struct freelist  { FIRSTWORD; uint32_t f_link32; };
#define F_LINK(x) ((object)(uintptr_t)(x)->fl.f_link32)
#define SET_F_LINK(x, y) ((x)->fl.f_link32 = (uint32_t)(uintptr_t)(y))
struct cons      { FIRSTWORD; object c_cdr; object c_car; };

/* Kernel integers: 32-bit words, code word, sign word, magnitude. */
typedef uint32_t *GEN;
typedef uint32_t *GEN1;
typedef uint32_t our_ulong;

struct fixnum_struct   { FIRSTWORD; int32_t FIXVAL; };
struct bignum          { FIRSTWORD; GEN big_self; int32_t big_length; };
struct ratio           { FIRSTWORD; object rat_den; object rat_num; };
struct shortfloat_struct { FIRSTWORD; float SFVAL; };
struct longfloat_struct  { FIRSTWORD; double LFVAL; };
struct complex         { FIRSTWORD; object cmp_real; object cmp_imag; };
struct character       { FIRSTWORD; uint16_t ch_code; uint8_t ch_font; uint8_t ch_bits; };

enum stype { stp_ordinary = 0, stp_constant = 1, stp_special = 2 };

typedef void (*sfdef_fn)(object);       /* special-form entry: gets the argument list */

struct symbol {
  FIRSTWORD;
  object s_dbind;          /* global value; OBJNULL while unbound (= c_cdr) */
  sfdef_fn s_sfdef;        /* special-form entry or NOT_SPECIAL (= c_car) */
  char *s_self;            /* name characters (= st_self) */
  int32_t s_fillp;         /* name length (= st_fillp) */
  object s_gfdef;          /* global function or macro expander */
  object s_plist;          /* property list */
  object s_hpack;          /* home package, NIL when uninterned */
  int16_t s_stype;         /* enum stype */
  int16_t s_mflag;         /* 1 when s_gfdef is a macro expander */
};

struct package {
  FIRSTWORD;
  object p_name;
  object p_nicknames;
  object p_shadowings;
  object p_uselist;
  object p_usedbylist;
  object *p_internal;
  object *p_external;
  int32_t p_internal_size;
  int32_t p_external_size;
  int32_t p_internal_fp;
  int32_t p_external_fp;
  struct package *p_link;
};

enum httest { htt_eq = 0, htt_eql = 1, htt_equal = 2 };
struct htent { object hte_key; object hte_value; };
struct hashtable {
  FIRSTWORD;
  struct htent *ht_self;
  object ht_rhsize;
  object ht_rhthresh;
  int32_t ht_nent;
  int32_t ht_size;
  int16_t ht_test;
};

// The body of a table, whatever its test: ht_size entries, the hash of the
// key of each live entry (one 32-bit word per slot), then one byte per slot
// that tells its state and a few bits of its key's hash, which a search
// reads before it reads any entry.
static inline int64_t hash_body_bytes(int32_t size) {
  return (int64_t)size * (int64_t)(sizeof(struct htent) + 4) + (((int64_t)size + 7) & ~(int64_t)7);
}

enum aelttype {
  aet_object = 0, aet_ch, aet_bit, aet_fix, aet_sf, aet_lf,
  aet_char, aet_uchar, aet_short, aet_ushort, aet_last
};

/* The four array records share a prefix: header, displacement, two 16-bit
 * fields and the body pointer. */
struct array {
  FIRSTWORD;
  object a_displaced;
  int16_t a_rank;
  int16_t a_elttype;
  object *a_self;
  int16_t a_adjustable;
  int16_t a_offset;
  int32_t a_dim;
  int32_t *a_dims;
};
struct fixarray { FIRSTWORD; object fixa_displaced; int16_t fixa_rank; int16_t fixa_elttype;
                  int32_t *fixa_self; int16_t fixa_adjustable; int16_t fixa_offset;
                  int32_t fixa_dim; int32_t *fixa_dims; };
struct sfarray  { FIRSTWORD; object sfa_displaced; int16_t sfa_rank; int16_t sfa_elttype;
                  float *sfa_self; int16_t sfa_adjustable; int16_t sfa_offset;
                  int32_t sfa_dim; int32_t *sfa_dims; };
struct lfarray  { FIRSTWORD; object lfa_displaced; int16_t lfa_rank; int16_t lfa_elttype;
                  double *lfa_self; int16_t lfa_adjustable; int16_t lfa_offset;
                  int32_t lfa_dim; int32_t *lfa_dims; };

struct vector {
  FIRSTWORD;
  object v_displaced;
  int16_t v_hasfillp;
  int16_t v_elttype;
  object *v_self;
  int32_t v_fillp;
  int32_t v_dim;
  int16_t v_adjustable;
  int16_t v_offset;
};

struct string {
  FIRSTWORD;
  object st_displaced;
  int16_t st_hasfillp;
  int16_t st_adjustable;   /* where vectors keep the element type */
  char *st_self;
  int32_t st_fillp;
  int32_t st_dim;
};
struct ustring {
  FIRSTWORD;
  object ust_displaced;
  int16_t ust_hasfillp;
  int16_t ust_adjustable;
  unsigned char *ust_self;
  int32_t ust_fillp;
  int32_t ust_dim;
};

struct bitvector {
  FIRSTWORD;
  object bv_displaced;
  int16_t bv_hasfillp;
  int16_t bv_elttype;
  char *bv_self;
  int32_t bv_fillp;
  int32_t bv_dim;
  int16_t bv_adjustable;
  int16_t bv_offset;
};

struct structure { FIRSTWORD; object str_def; object *str_self; };

enum smmode {
  smm_input, smm_output, smm_io, smm_probe, smm_synonym, smm_broadcast,
  smm_concatenated, smm_two_way, smm_echo, smm_string_input,
  smm_string_output, smm_user_defined, smm_socket
};
enum tarvi_sm_flags {
  tarvi_sm_blocking = 1, tarvi_sm_tcp_async = 2, tarvi_sm_input = 3, tarvi_sm_output = 4,
  tarvi_sm_never_waits = 5   /* reads of its file never block: a regular file */
};
struct stream {
  FIRSTWORD;
  FILE *sm_fp;
  object sm_object0;
  object sm_object1;
  int32_t sm_int0;
  int32_t sm_int1;
  char *sm_buffer;
  char sm_mode;
  unsigned char sm_flags;
  int16_t sm_fd;
};

struct random { FIRSTWORD; uint32_t rnd_value; };

enum chattrib {
  cat_whitespace, cat_terminating, cat_non_terminating,
  cat_single_escape, cat_multiple_escape, cat_constituent
};
#define RTABSIZE 256
struct rtent { int32_t rte_chattrib; object rte_macro; object *rte_dtab; };
/* The entry array lives in a contiguous block below 2 GiB, so the record
 * keeps its address in 32 bits and stays a fixnum-sized cell. */
struct readtable { FIRSTWORD; uint32_t rt_self32; };
#define RT_SELF(x) ((struct rtent *)(uintptr_t)(as_readtable(x)->rt_self32))

struct pathname {
  FIRSTWORD;
  object pn_host;
  object pn_device;
  object pn_directory;
  object pn_name;
  object pn_type;
  object pn_version;
};

/* Function objects.  An entry is the address of native code; the data field
 * holds the module's cfdata (NIL or null for kernel functions). */
typedef void (*vs_fn)(void);            /* value-stack entry */
typedef object (*native_fn)();          /* native-argument entry, called through a cast */

struct cfun     { FIRSTWORD; object cf_name; vs_fn cf_self; object cf_data; };
struct cclosure { FIRSTWORD; object cc_name; void (*cc_self)(); object cc_env; object cc_data;
                  int32_t cc_envdim; object **cc_turbo; };
struct sfun     { FIRSTWORD; object sfn_name; native_fn sfn_self; object sfn_data; int32_t sfn_argd; };
struct vfun     { FIRSTWORD; object vfn_name; native_fn vfn_self; object vfn_data;
                  uint16_t vfn_minargs; uint16_t vfn_maxargs; };
struct closure  { FIRSTWORD; object cl_name; native_fn cl_self; object cl_data; int32_t cl_argd;
                  int32_t cl_envdim; object *cl_env; };
struct cfdata   { FIRSTWORD; char *cfd_start; int32_t cfd_size; int32_t cfd_fillp; object *cfd_self; };
struct spice    { FIRSTWORD; int32_t spc_dummy; };

struct dummy    { FIRSTWORD; };

union lispunion {
  struct dummy d;
  struct freelist fl;
  struct cons c;
  struct fixnum_struct FIX;
  struct bignum big;
  struct ratio rat;
  struct shortfloat_struct SF;
  struct longfloat_struct LF;
  struct complex cmp;
  struct character ch;
  struct symbol s;
  struct package p;
  struct hashtable ht;
  struct array a;
  struct fixarray fixa;
  struct sfarray sfa;
  struct lfarray lfa;
  struct vector v;
  struct string st;
  struct ustring ust;
  struct bitvector bv;
  struct structure str;
  struct stream sm;
  struct random rnd;
  struct readtable rt;
  struct pathname pn;
  struct cfun cf;
  struct cclosure cc;
  struct sfun sfn;
  struct vfun vfn;
  struct closure cl;
  struct cfdata cfd;
  struct spice spc;
};

#define type_of(x)    ((enum type)((x)->d.t))


/* An address that is null or outside the low 2 GiB is not a heap object:
 * the machine stack and the C library's mappings lie far above. */
#define NULL_OR_ON_C_STACK(x) ((x) == 0 || (uintptr_t)(x) >= 0x80000000u)

/* ======================================================================
 * NIL and T: static records outside the heap.
 * ====================================================================== */

extern struct symbol Cnil_body, Ct_body;
#define Cnil ((object)&Cnil_body)
#define Ct   ((object)&Ct_body)
#define NOT_SPECIAL ((sfdef_fn)Cnil)

#define endp(x)   ((x) == Cnil)
#define consp(x)  (type_of(x) == t_cons && (x) != Cnil)
#define listp(x)  (type_of(x) == t_cons)
#define atom(x)   (!consp(x))
#define symbolp(x) (type_of(x) == t_symbol)

/* The checked list access of the runtime; the parentheses keep the field
 * macros below from expanding here.  NIL gives NIL, anything else but a
 * cons signals the wrong-type error against LIST. */
object (car)(object x);
object (cdr)(object x);

/* The record accessors.  A field of an object is reached through the
 * accessor of its record: as_string(x)->st_self, as_symbol(x)->s_dbind.
 * Each accepts the types whose record is that layout or begins with it (the
 * array records share their prefix; so do the function records: name,
 * entry, data).  A checked build (TARVI_CHECKED_ACCESSORS, a build option
 * that the release build leaves off) checks the type tag on every access: a
 * wrong tag is a kernel bug and ends the process with the place.  In the
 * release build each is the plain field read.  as_cons also accepts NIL,
 * whose record keeps NIL in both places.  Two members have no accessor: the
 * header (x->d), which every object has, and the free cell (x->fl, through
 * F_LINK), which has no type of its own.  No code needs the union itself:
 * every allocation sets the tag before the record is filled.  A symbol's
 * name lies where a string's characters and length do, so as_string also
 * accepts a symbol, for the functions that take a string designator. */
#define TARVI_TAG(t) ((uint32_t)1 << (t))
#define TARVI_VECTORS (TARVI_TAG(t_vector) | TARVI_TAG(t_string) | TARVI_TAG(t_bitvector))
#define TARVI_ARRAYS (TARVI_TAG(t_array) | TARVI_VECTORS)
#define TARVI_NUMERIC_ARRAYS (TARVI_TAG(t_array) | TARVI_TAG(t_vector))
#define TARVI_LINKED_FUNCTIONS (TARVI_TAG(t_afun) | TARVI_TAG(t_closure))
#define TARVI_FIXED_FUNCTIONS (TARVI_TAG(t_sfun) | TARVI_TAG(t_gfun) | TARVI_LINKED_FUNCTIONS)
#define TARVI_FUNCTIONS (TARVI_TAG(t_cfun) | TARVI_TAG(t_cclosure) | TARVI_TAG(t_vfun) | TARVI_FIXED_FUNCTIONS)
#ifdef TARVI_CHECKED_ACCESSORS
__attribute__((noreturn)) void tarvi_tag_fault(object x, uint32_t accepted, const char *file, int line);
static inline object tarvi_checked(object x, uint32_t accepted, const char *file, int line) {
  if (x == OBJNULL || !((accepted >> type_of(x)) & 1)) tarvi_tag_fault(x, accepted, file, line);
  return x;
}
static inline object tarvi_checked_list(object x, const char *file, int line) {
  if (x != Cnil) return tarvi_checked(x, TARVI_TAG(t_cons), file, line);
  return x;
}
#define TARVI_RECORD(x, member, accepted) (&tarvi_checked((x), (accepted), __FILE__, __LINE__)->member)
#define as_cons(x)      (&tarvi_checked_list((x), __FILE__, __LINE__)->c)
#else
#define TARVI_RECORD(x, member, accepted) (&(x)->member)
#define as_cons(x)      (&(x)->c)
#endif
#define as_fixnum(x)     TARVI_RECORD(x, FIX, TARVI_TAG(t_fixnum))
#define as_bignum(x)     TARVI_RECORD(x, big, TARVI_TAG(t_bignum))
#define as_ratio(x)      TARVI_RECORD(x, rat, TARVI_TAG(t_ratio))
#define as_shortfloat(x) TARVI_RECORD(x, SF, TARVI_TAG(t_shortfloat))
#define as_longfloat(x)  TARVI_RECORD(x, LF, TARVI_TAG(t_longfloat))
#define as_complex(x)    TARVI_RECORD(x, cmp, TARVI_TAG(t_complex))
#define as_character(x)  TARVI_RECORD(x, ch, TARVI_TAG(t_character))
#define as_symbol(x)     TARVI_RECORD(x, s, TARVI_TAG(t_symbol))
#define as_package(x)    TARVI_RECORD(x, p, TARVI_TAG(t_package))
#define as_hashtable(x)  TARVI_RECORD(x, ht, TARVI_TAG(t_hashtable))
#define as_array(x)      TARVI_RECORD(x, a, TARVI_ARRAYS)
#define as_fixarray(x)   TARVI_RECORD(x, fixa, TARVI_NUMERIC_ARRAYS)
#define as_sfarray(x)    TARVI_RECORD(x, sfa, TARVI_NUMERIC_ARRAYS)
#define as_lfarray(x)    TARVI_RECORD(x, lfa, TARVI_NUMERIC_ARRAYS)
#define as_vector(x)     TARVI_RECORD(x, v, TARVI_VECTORS)
#define as_string(x)     TARVI_RECORD(x, st, TARVI_TAG(t_string) | TARVI_TAG(t_symbol))
#define as_ustring(x)    TARVI_RECORD(x, ust, TARVI_TAG(t_string))
#define as_bitvector(x)  TARVI_RECORD(x, bv, TARVI_TAG(t_bitvector))
#define as_structure(x)  TARVI_RECORD(x, str, TARVI_TAG(t_structure))
#define as_stream(x)     TARVI_RECORD(x, sm, TARVI_TAG(t_stream))
#define as_random(x)     TARVI_RECORD(x, rnd, TARVI_TAG(t_random))
#define as_readtable(x)  TARVI_RECORD(x, rt, TARVI_TAG(t_readtable))
#define as_pathname(x)   TARVI_RECORD(x, pn, TARVI_TAG(t_pathname))
#define as_cfun(x)       TARVI_RECORD(x, cf, TARVI_FUNCTIONS)
#define as_cclosure(x)   TARVI_RECORD(x, cc, TARVI_TAG(t_cclosure))
#define as_sfun(x)       TARVI_RECORD(x, sfn, TARVI_FIXED_FUNCTIONS)
#define as_vfun(x)       TARVI_RECORD(x, vfn, TARVI_TAG(t_vfun))
#define as_closure(x)    TARVI_RECORD(x, cl, TARVI_LINKED_FUNCTIONS)
#define as_cfdata(x)     TARVI_RECORD(x, cfd, TARVI_TAG(t_cfdata))
#define as_spice(x)      TARVI_RECORD(x, spc, TARVI_TAG(t_spice))

/* The scalar fields and the list cells, as generated code names them. */
#define fix(x)        (as_fixnum(x)->FIXVAL)
#define sf(x)         (as_shortfloat(x)->SFVAL)
#define lf(x)         (as_longfloat(x)->LFVAL)
#define char_code(x)  (as_character(x)->ch_code)
#define car(x)        (as_cons(x)->c_car)
#define cdr(x)        (as_cons(x)->c_cdr)

/* ======================================================================
 * Heap layout
 * ====================================================================== */

#define PAGESIZE 4096
#define PAGEWIDTH 12
#define MAXPAGE 262144  /* 1 GiB of 4096-byte pages from DBEGIN, below the kernel text */
#define DBEGIN ((char *)0x08000000)
#define page(p)   ((int32_t)(((char *)(p) - DBEGIN) >> PAGEWIDTH))
#define pagetochar(x) (DBEGIN + ((intptr_t)(x) << PAGEWIDTH))

/* ======================================================================
 * The Lisp stacks
 * ====================================================================== */

struct bds_bd { object bds_sym; object bds_val; };
typedef struct bds_bd *bds_ptr;

enum fr_class { FRS_CATCH = 0, FRS_CATCHALL = 1, FRS_PROTECT = 2 };
struct invocation_history { object ihs_function; object *ihs_base; };
typedef struct invocation_history *ihs_ptr;

struct frame {
  void *frs_jmpbuf[5];     /* the native context frs_push saves */
  object *frs_lex;
  bds_ptr frs_bds_top;
  char frs_class;
  char frs_in_signal_handler;
  object frs_val;
  ihs_ptr frs_ihs;
  object *frs_lex_stack;   /* the lexical stack's top, restored by an exit */
};
typedef struct frame *frame_ptr;

extern object *vs_org, *vs_limit, *vs_base, *vs_top;
extern bds_ptr bds_org, bds_limit, bds_top;
extern frame_ptr frs_org, frs_limit, frs_top;
extern ihs_ptr ihs_org, ihs_limit, ihs_top;
extern object *lex_env;
/* The interpreter's stack of lexical-environment cells (see eval.h). */
extern object *lex_stack_org, *lex_stack_top;

__attribute__((noreturn)) void vs_overflow(void);
__attribute__((noreturn)) void bds_overflow(void);
__attribute__((noreturn)) void frs_overflow(void);
__attribute__((noreturn)) void ihs_overflow(void);
__attribute__((noreturn)) void cs_overflow(void);

#define vs_check      do { if (vs_top >= vs_limit) vs_overflow(); } while (0)
#define vs_push(x)    do { vs_check; *vs_top++ = (x); } while (0)
#define vs_popp       (--vs_top)
#define vs_pop        (*--vs_top)
#define vs_head       (vs_top[-1])
#define vs_reserve(n) do { if (vs_top + (n) >= vs_limit) vs_overflow(); } while (0)

/* A binding fills the entry above the top and only then moves the top, so a
 * signal in between finds a valid stack. */
#define bds_check     do { if (bds_top >= bds_limit) bds_overflow(); } while (0)
#define bds_bind(sym, val) do { object s_ = (sym); bds_check;                  \
    (bds_top + 1)->bds_sym = s_; (bds_top + 1)->bds_val = as_symbol(s_)->s_dbind;        \
    as_symbol(s_)->s_dbind = (val); ++bds_top; } while (0)
#define bds_unwind1   do { as_symbol(bds_top->bds_sym)->s_dbind = bds_top->bds_val; --bds_top; } while (0)

#define ihs_check     do { if (ihs_top >= ihs_limit) ihs_overflow(); } while (0)
#define ihs_push(fn)  do { ihs_check; ++ihs_top; ihs_top->ihs_function = (fn);    \
    ihs_top->ihs_base = vs_base; } while (0)
#define ihs_pop       (--ihs_top)

/* ======================================================================
 * The native-call channel
 * ====================================================================== */

#define MULTIPLE_VALUES_LIMIT 32
struct call_data {
  object fun;
  int32_t argd;
  int32_t nvalues;
  object values[MULTIPLE_VALUES_LIMIT];   /* slot 0 unused: value 1 is the native result */
  double double_return;
};
extern struct call_data fcall;
#define VFUN_NARGS (fcall.argd)

/* ======================================================================
 * Argument descriptors
 *
 * Three encodings, each a 32-bit int, written by the compiler, by the
 * kernel's registrations and decoded by the call routines.
 *
 * Fixed-argument descriptor (sfn_argd of a t_sfun/t_gfun, and what a call_proc
 * stub passes): the argument count, the result type (enum ftype), the flag
 * VFUN_NARG_BIT (the caller stored the count in VFUN_NARGS), then a type
 * field per argument (non-zero: an int).
 *
 * Link descriptor (cl_argd of a t_afun/t_closure, and Icall_proc's): the
 * least count, three flags (VARARG: the caller stores the count in
 * VFUN_NARGS; ONE_VAL: the caller sets fcall.nvalues to 1; CLOS: the
 * caller passes the function in fcall.fun), the greatest count, the result
 * type (enum F_arg_types), then a type field per argument.
 *
 * Variable-argument descriptor (what makes a t_vfun): the least and the
 * greatest count.
 * ====================================================================== */

/* The descriptors' table: where each field lies (its lowest bit) and how
 * wide it is, and the type codes.  This block is the one definition of the
 * encodings: the macros and functions after it are written in its names,
 * and the build reads it (tools/descriptors.py) for the compiler's encoders
 * and decoders and for the registration generator's reader of the kernel's
 * annotations.  Each entry is a `#define NAME number` or an enumerator. */
#define SFUN_NARGS_POS 0
#define SFUN_NARGS_WIDTH 8
#define SFUN_RESULT_POS 8
#define SFUN_RESULT_WIDTH 3
#define SFUN_NARG_FLAG_POS 11
#define SFUN_ARGS_POS 12
#define SFUN_TYPE_WIDTH 2
#define SFUN_TYPED_ARGS 10      /* arguments past these are objects */
#define F_MIN_POS 0
#define F_NARG_WIDTH 6          /* the width of each count */
#define F_FLAGS_POS 6
#define F_VARARG_POS 6
#define F_ONE_VAL_POS 7
#define F_CLOS_POS 8
#define F_MAX_POS 9
#define F_RESULT_POS 15
#define F_TYPE_WIDTH 2
#define F_ARG_TYPES_SHIFT 17
#define F_TYPED_ARGS 7          /* arguments past these are objects */
#define VFUN_MIN_POS 0
#define VFUN_MIN_WIDTH 8
#define VFUN_MAX_POS 8          /* the greatest count takes the bits above */
enum ftype { f_object = 0, f_fixnum = 1 };
enum F_arg_types { F_object = 0, F_int = 1, F_double_ptr = 2, F_shortfloat = 3 };
/* End of the descriptors' table. */
#if F_ARG_TYPES_SHIFT != F_RESULT_POS + F_TYPE_WIDTH || F_VARARG_POS != F_FLAGS_POS
#error "a link descriptor's argument types follow its result type, and its flags begin with VARARG"
#endif

#define ARGD_FIELD(d, pos, width) ((int)((uint32_t)(d) >> (pos)) & ((1 << (width)) - 1))

#define VFUN_NARG_BIT (1 << SFUN_NARG_FLAG_POS)
#define SFUN_PLAIN_LIMIT 15   /* a fixed-argument descriptor above this makes a t_gfun */
#define SFUN_ARGD(nargs, result) ((nargs) << SFUN_NARGS_POS | (result) << SFUN_RESULT_POS)
#define SFUN_ARG(i, type) ((int32_t)(type) << (SFUN_ARGS_POS + SFUN_TYPE_WIDTH * (i)))
#define SFUN_NARGS_MASK (((1 << SFUN_NARGS_WIDTH) - 1) << SFUN_NARGS_POS)
static inline int sfun_nargs(int32_t d) { return ARGD_FIELD(d, SFUN_NARGS_POS, SFUN_NARGS_WIDTH); }
static inline int sfun_result_type(int32_t d) { return ARGD_FIELD(d, SFUN_RESULT_POS, SFUN_RESULT_WIDTH); }
static inline int sfun_arg_type(int32_t d, int i) {
  return i < SFUN_TYPED_ARGS ? ARGD_FIELD(d, SFUN_ARGS_POS + SFUN_TYPE_WIDTH * i, SFUN_TYPE_WIDTH) : f_object;
}
/* Some argument has a type field that is not f_object. */
static inline int sfun_typed(int32_t d) { return ((uint32_t)d >> SFUN_ARGS_POS) != 0; }

#define VARARG (1 << (F_VARARG_POS - F_FLAGS_POS))    /* the flags, before their shift to F_FLAGS_POS */
#define ONE_VAL (1 << (F_ONE_VAL_POS - F_FLAGS_POS))
#define CLOS (1 << (F_CLOS_POS - F_FLAGS_POS))
/* A link descriptor: types is the result type and, above it, each
 * argument's (F_ARG); VARARG is added when the counts differ. */
#define F_ARGD(min, max, flags, types) \
  ((min) << F_MIN_POS | ((flags) | ((min) != (max) ? VARARG : 0)) << F_FLAGS_POS | (max) << F_MAX_POS | \
   (types) << F_RESULT_POS)
#define F_ARG(i, type) ((type) << (F_TYPE_WIDTH * ((i) + 1)))
#define F_MIN_ARGS(d) ARGD_FIELD(d, F_MIN_POS, F_NARG_WIDTH)
#define F_MAX_ARGS(d) ARGD_FIELD(d, F_MAX_POS, F_NARG_WIDTH)
#define F_REQUIRES_NARGS(d) ARGD_FIELD(d, F_VARARG_POS, 1)
#define F_CALLER_SETS_ONE_VAL(d) ARGD_FIELD(d, F_ONE_VAL_POS, 1)
#define F_REQUIRES_FUN(d) ARGD_FIELD(d, F_CLOS_POS, 1)
#define F_FLAGS(d) ((d) & (7 << F_FLAGS_POS))
#define F_RESULT_TYPE(d) ARGD_FIELD(d, F_RESULT_POS, F_TYPE_WIDTH)
#define F_TYPES(d) ((uint32_t)(d) >> F_RESULT_POS)          /* the result and argument types together */
#define F_ARG_TYPES(d) ((uint32_t)(d) >> F_ARG_TYPES_SHIFT)
static inline int F_ARG_TYPE(int32_t d, int i) {
  return i < F_TYPED_ARGS ? ARGD_FIELD(d, F_ARG_TYPES_SHIFT + F_TYPE_WIDTH * i, F_TYPE_WIDTH) : F_object;
}

#define VFUN_ARGD(min, max) ((min) << VFUN_MIN_POS | (max) << VFUN_MAX_POS)
static inline int vfun_min_args(int32_t d) { return ARGD_FIELD(d, VFUN_MIN_POS, VFUN_MIN_WIDTH); }
static inline int vfun_max_args(int32_t d) { return (int)((uint32_t)d >> VFUN_MAX_POS); }

/* ======================================================================
 * Type managers and allocation
 * ====================================================================== */

struct typemanager {
  enum type tm_type;
  int16_t tm_size;
  int16_t tm_nppage;
  object tm_free;
  int32_t tm_nfree;
  int32_t tm_nused;
  int32_t tm_npage;
  int32_t tm_maxpage;
  const char *tm_name;
  int32_t tm_gbccount;
  object tm_alt_free;
  int32_t tm_alt_nfree;
  int16_t tm_sgc;
  int16_t tm_sgc_minfree;
  int16_t tm_sgc_max;
  int16_t tm_min_grow;
  int16_t tm_max_grow;
  int16_t tm_growth_percent;
  int16_t tm_percent_free;
};
extern struct typemanager tm_table[32];
#define tm_of(t) (&tm_table[tm_table[(int)(t)].tm_type])
extern char type_map[MAXPAGE];
extern char *heap_end, *core_end;
extern int32_t holepage, new_holepage, nrbpage, real_maxpage;
extern char *rb_start, *rb_end, *rb_pointer, *rb_limit;

object alloc_object(enum type t);
object make_cons(object a, object d);

/* The open page of each manager: its cells from next up to stop - size are
 * free but unthreaded, and are handed out from next up; none when next >=
 * stop.  Set by the kernel's allocator (kernel/core/alloc.cpp). */
struct open_page { char *next, *stop; };
extern struct open_page open_pages[32];
/* Nonzero while a signal waits for a safe point (kernel/host/host.h). */
extern int signals_pending;

/* The allocation's fast path, shared by the kernel (take_free_cell,
 * kernel/core/alloc.h) and the compiled code's CONS: a cell of manager m
 * (cells of size bytes) from its free list, else from its open page, its
 * first word that of a fresh object of type t (unmarked; a cell from the
 * free list keeps its stratified flag); OBJNULL when there is neither.
 * Allocates nothing else, runs no signal handler. */
#ifndef __TINYC__
/* The first word of a cell taken from an open page, in one store: the type
 * in the first byte, no flag, not stratified (there is no open page in the
 * stratified mode), unmarked. */
static inline object tarvi_open_cell_header(char *c, enum type t) {
  uint32_t header = (unsigned char)t;
  __builtin_memcpy(c, &header, sizeof header);
  return (object)c;
}

static inline object tarvi_take_cell(int m, int size, enum type t) {
  struct typemanager *tm = &tm_table[m];
  object x = tm->tm_free;
  if (__builtin_expect(x != OBJNULL, 1)) {
    tm->tm_free = F_LINK(x);
    tm->tm_nfree--;
    tm->tm_nused++;
    x->d.t = (unsigned char)t;
    x->d.m = 0;
    return x;
  }
  struct open_page *o = &open_pages[m];
  char *c = o->next;
  if (__builtin_expect(c >= o->stop, 0)) return OBJNULL;
  /* The header first: a handler that runs before the pointer moves keeps
   * this cell for the interrupted code, and one that collects then finds a
   * fresh object in it. */
  tarvi_open_cell_header(c, t);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  o->next = c + size;
  tm->tm_nused++;
  /* The cells above are written soon, one after the other. */
  __builtin_prefetch(c + 512, 1);
  return (object)c;
}

/* CONS with the fast path in line (the conses' manager keeps conses
 * alone, in cells of 24 bytes), the rest through make_cons. */
static inline object CMPcons(object a, object d) {
  object x = __builtin_expect(!signals_pending, 1) ? tarvi_take_cell(t_cons, 24, t_cons) : OBJNULL;
  if (__builtin_expect(x == OBJNULL, 0)) return make_cons(a, d);
  as_cons(x)->c_car = a;
  as_cons(x)->c_cdr = d;
  return x;
}
#else
#define CMPcons(a, d) make_cons((a), (d))
#endif
char *alloc_page(int32_t n);
char *alloc_contblock(int32_t n);
char *alloc_relblock(int32_t n);
void insert_contblock(char *p, int32_t s);

/* C code stores into objects and their bodies as it likes: the stratified
 * collector's barrier is the page protection, whose fault marks any page
 * written in that mode, and the collector scans the old objects on written
 * pages and the written pages of bodies word by word (kernel/core/sgc.cpp,
 * gbc.cpp). */
void system_error(void);   /* signals "System error": a state that cannot arise */

/* The raw slot of C type type at byte position pos of structure x, and a
 * store into it. */
#define STREF(type, x, pos) (*(type *)((char *)(as_structure(x)->str_self) + (pos)))
#define STSET(type, x, pos, val) \
  do { object STx_ = (x); STREF(type, STx_, pos) = (val); } while (0)

/* The definition of a structure type is a structure too: the list of the
 * names of the types that include it (NIL when none) is its object slot at
 * byte 24, and the definition of the type it includes (NIL when none) the
 * one at byte 32.  A name's current
 * definition is its property S-DATA (sSs_data), which DEFSTRUCT keeps first
 * on the name's property list: CMPstructure_current reads it there in line
 * and asks structure_definition (which gives NIL for a name that has none)
 * only when it is not there. */
#define S_DATA_INCLUDED_POS 24
#define S_DATA_INCLUDES_POS 32
extern object sSs_data;
object structure_definition(object name);
static inline object CMPstructure_current(object name) {
  object p = as_symbol(name)->s_plist;
  if (consp(p) && as_cons(p)->c_car == sSs_data && consp(as_cons(p)->c_cdr))
    return as_cons(as_cons(p)->c_cdr)->c_car;
  return structure_definition(name);
}
/* x is a structure of the type, or of one that includes it, the type
 * given by its name (its current definition, so that a type defined anew
 * is seen) or as a definition: x's own definition is the type's, or the
 * type is included by some type and is found among the definitions that
 * x's includes, one after the other.  Anything but a structure is
 * rejected before the type is looked at. */
static inline int CMPstructure_subtype_p(object x, object type) {
  object d, y;
  if (type_of(x) != t_structure) return 0;
  y = type_of(type) == t_symbol ? CMPstructure_current(type) : type;
  d = as_structure(x)->str_def;
  if (d == y) return 1;
  if (type_of(y) != t_structure || STREF(object, y, S_DATA_INCLUDED_POS) == Cnil) return 0;
  while ((d = STREF(object, d, S_DATA_INCLUDES_POS)) != Cnil)
    if (d == y) return 1;
  return 0;
}
/* x is a structure of the type whose cell is given, or of one that
 * includes it.  A type's cell (SYSTEM::STRUCTURE-TYPE-CELL, which compiled
 * code takes once when its module loads) is a cons that DEFSTRUCT keeps
 * current: its car is the type's definition, NIL while the name names
 * none, and its cdr is not NIL when some type includes it.  So the test
 * reads x's definition and the cell, and walks x's includes only when
 * they differ and the type has includers. */
static inline int CMPstructure_cell_typep(object x, object cell) {
  object d, y;
  if (type_of(x) != t_structure) return 0;
  d = as_structure(x)->str_def;
  y = as_cons(cell)->c_car;
  if (d == y) return 1;
  if (as_cons(cell)->c_cdr == Cnil) return 0;
  while ((d = STREF(object, d, S_DATA_INCLUDES_POS)) != Cnil)
    if (d == y) return 1;
  return 0;
}

void *lisp_malloc(size_t n);
void lisp_free(void *p);
void *lisp_realloc(void *p, size_t n);
void *lisp_calloc(size_t k, size_t n);
void lisp_cfree(void *p);
void *lisp_memalign(size_t a, size_t n);
void *lisp_valloc(size_t n);

/* Generated and loaded C get the runtime's malloc under the C names, so its
 * blocks live in the heap and survive a save. */
#ifdef TARVI_GENERATED_C
#define malloc   lisp_malloc
#define free     lisp_free
#define realloc  lisp_realloc
#define calloc   lisp_calloc
#endif

/* ======================================================================
 * Symbols
 * ====================================================================== */

object make_symbol(object name);
object make_ordinary(const char *name);
object make_special(const char *name, object value);
object make_constant(const char *name, object value);
object make_si_ordinary(const char *name);
object make_si_special(const char *name, object value);
object make_si_constant(const char *name, object value);
object make_keyword(const char *name);
object symbol_value(object sym);
object symbol_name(object x);
extern object sSpname;                  /* SYSTEM::PNAME, SYMBOL-NAME's cache */
object get(object sym, object ind, object deflt);
object getf(object plist, object ind, object deflt);
object putf(object plist, object value, object ind);
object putprop(object sym, object value, object ind);
object sputprop(object sym, object ind, object value);
int remf(object *place, object ind);
object remprop(object sym, object ind);
int keywordp(object x);

/* ======================================================================
 * Errors (none returns but CEerror)
 * ====================================================================== */

#define LISP_NORETURN __attribute__((noreturn))
LISP_NORETURN void FEerror(const char *s, int num, ...);
object CEerror(const char *error_str, const char *cont_str, int num, ...);
LISP_NORETURN void FEwrong_type_argument(object type, object datum);
LISP_NORETURN void zero_divisor(void);      /* "Zero divisor." */
LISP_NORETURN void float_overflow(void);    /* "Floating-point overflow." */
/* The symbol CONS: the expected type that checked compiled code reports. */
extern object Scons;
/* The count of a DOTIMES, checked at every safety: an integer, else the
 * error the interpreter signals. */
object dotimes_count(object count);
LISP_NORETURN void FEtoo_few_arguments(object *base, object *top);
LISP_NORETURN void FEtoo_many_arguments(object *base, object *top);
/* The same report for a compiled entry given n arguments, naming it. */
LISP_NORETURN void FEtoo_few_arguments_of(object name, int n);
LISP_NORETURN void FEtoo_many_arguments_of(object name, int n);
LISP_NORETURN void FEunbound_variable(object sym);
LISP_NORETURN void FEundefined_function(object fname);
LISP_NORETURN void FEinvalid_function(object obj);
LISP_NORETURN void FEinvalid_form(const char *s, object form);
LISP_NORETURN void FEinvalid_variable(const char *s, object obj);
LISP_NORETURN void check_arg_failed(int n);
LISP_NORETURN void error(const char *reason);   /* the fatal-error path */
LISP_NORETURN void too_few_arguments(void);
LISP_NORETURN void too_many_arguments(void);
LISP_NORETURN void vfun_wrong_number_of_args(object expected);
LISP_NORETURN void invalid_macro_call(void);
void Lerror(void);

/* ======================================================================
 * Function objects (constructors and definers for compiled modules)
 * ====================================================================== */

object make_cfun(vs_fn self, object name, object data, char *start, int32_t size);
object make_cclosure_new(void (*self)(), object name, object env, object data);
object make_cclosure(void (*self)(), object name, object env, object data, char *start, int32_t size);
object make_sfun(object name, native_fn self, int32_t argd, object data);
object make_vfun(object name, native_fn self, int32_t argd, object data);
object MakeAfun(native_fn self, int32_t argd, object data);
object fSmakefun(object name, native_fn self, int32_t argd);
object MakeClosure(int n, int32_t argd, object data, native_fn self, ...);
object ImakeClosure(native_fn self, int32_t argd, int n, ...);
void IsetClosure(object closure, int n, object *env);
void MF(object sym, vs_fn self, char *start, int32_t size, object data);
void MFnew(object sym, vs_fn self, object data);
void MM(object sym, vs_fn self, char *start, int32_t size, object data);
void MFsfun(object sym, native_fn self, int32_t argd, object data);
void MFvfun(object sym, native_fn self, int32_t argd, object data);
void MFvfun_key(object sym, native_fn self, int32_t argd, object data, void *keyd);
object IisSymbol(object x);
object IisFboundp(object x);
object IisArray(object x);
object Iis_fixnum(object x);
/* An int argument of a native-argument entry given as an object: a fixnum,
 * else the wrong-type error that the entry's value-stack twin signals. */
LISP_NORETURN void native_int_arg_fault(object x);
static inline int32_t native_int_arg(object x) {
  if (type_of(x) != t_fixnum) native_int_arg_fault(x);
  return fix(x);
}
object Icheck_one_type(object x, int t);
object fSincorrect_type(object got, object expected);
LISP_NORETURN void Wrong_type_error(void);
object ImakeStructure(int n, object *base);
char *lisp_copy_to_null_terminated(object x, char *buf, int size);
LISP_NORETURN void fatal(const char *format, ...);
void Ineed_in_image(void);

/* ======================================================================
 * Numbers: the constructors and the generic arithmetic compiled code calls
 * ====================================================================== */

#define SMALL_FIXNUM_LIMIT 1024
extern struct fixnum_struct small_fixnum_table[2 * SMALL_FIXNUM_LIMIT];
#define small_fixnum(i) ((object)&small_fixnum_table[(i) + SMALL_FIXNUM_LIMIT])
object make_fixnum(int32_t i);
/* A function, not a macro: the C text of a fixnum value, which may hold a
 * call, is computed once. */
static inline object CMPmake_fixnum(int32_t x) {
  return x >= -SMALL_FIXNUM_LIMIT && x < SMALL_FIXNUM_LIMIT ? small_fixnum(x) : make_fixnum(x);
}
int32_t fixint(object x);
int32_t fixnnint(object x);
object make_integer(GEN u);
object make_ratio(object num, object den);
object make_shortfloat(double d);
object make_longfloat(double d);
object make_complex(object re, object im);
double number_to_double(object x);
object number_plus(object x, object y);
object number_minus(object x, object y);
object number_times(object x, object y);
object number_divide(object x, object y);
/* + - and * of two arguments not known to be fixnums, called directly by
 * compiled code: two numbers go to the operation above, anything else to
 * the function's value-stack entry, whose checks and errors are its own. */
object number_plus2(object x, object y);
object number_minus2(object x, object y);
object number_times2(object x, object y);
/* The same of = /= < > <= and >=, which give T or NIL. */
object number_eq2(object x, object y);
object number_ne2(object x, object y);
object number_lt2(object x, object y);
object number_gt2(object x, object y);
object number_le2(object x, object y);
object number_ge2(object x, object y);
object number_negate(object x);
object one_plus(object x);
object one_minus(object x);
int number_compare(object x, object y);
int number_zerop(object x);
int number_plusp(object x);
int number_minusp(object x);
int number_oddp(object x);
int number_evenp(object x);
object integer_divide1(object x, object y);
object get_gcd(object x, object y);
object fixnum_times(int32_t i, int32_t j);
object number_expt(object x, object y);
int32_t fixnum_expt(int32_t a, int32_t n);
object double_to_integer(double d);
object shift_integer(object x, int32_t n);
object cmod(object x);
object cplus(object x, object y);
object ctimes(object x, object y);
object cdifference(object x, object y);
object fplus(int32_t a, int32_t b);
object make_integer_int64(int64_t v);
/* The exact result of fixnum arithmetic done in 64 bits: a fixnum when it
 * fits, else an integer.  Only a small fixnum, an entry of the table, is
 * made in line: any other value is allocated by the call all the same,
 * and one test of one range keeps the many uses small for gcc. */
static inline object fix_exact(int64_t v) {
  return v >= -SMALL_FIXNUM_LIMIT && v < SMALL_FIXNUM_LIMIT ? small_fixnum(v) : make_integer_int64(v);
}
object fminus(int32_t a, int32_t b);
int32_t dblrem(int32_t a, int32_t b, int32_t c);
/* The open-coded fixnum cases of generic arithmetic, logical operations and
 * comparison fall back to these value-stack entries for any other argument, through
 * vs_call2, which calls one with two arguments above everything in use and
 * gives its first value: the entry's checks and errors stay its own (those
 * of + - * and the comparisons through number_plus2 ... number_ge2, which
 * call them for anything but two numbers). */
void Lplus(void);
void Lminus(void);
void Ltimes(void);
void Llogand(void);
void Llogior(void);
void Llogxor(void);
void Lmod(void);
void Lrem(void);
void Lall_the_same(void);
void Lall_different(void);
void Lmonotonically_increasing(void);
void Lmonotonically_decreasing(void);
void Lmonotonically_nondecreasing(void);
void Lmonotonically_nonincreasing(void);
void Lone_plus(void);
void Lone_minus(void);
void Lchar(void);
void Lchar_eq(void);
void Lchar_neq(void);
void Lalpha_char_p(void);
void Lboth_case_p(void);
void Lupper_case_p(void);
void Llower_case_p(void);
void Lalphanumericp(void);
void Ldigit_char_p(void);
void Lchar_upcase(void);
void Lchar_downcase(void);
void siLchar_set(void);
/* vs_call1 and vs_call3 are the same for one and three arguments. */
static inline object vs_call_n(void (*entry)(void), int n, object a, object b, object c) {
  object *base = vs_base, *top = vs_top, r;
  if (top + 3 >= vs_limit) vs_overflow();
  top[0] = a;
  top[1] = b;
  top[2] = c;
  vs_base = top;
  vs_top = top + n;
  entry();
  r = vs_base[0];
  vs_base = base;
  vs_top = top;
  return r;
}
static inline object vs_call1(void (*entry)(void), object a) { return vs_call_n(entry, 1, a, Cnil, Cnil); }
static inline object vs_call2(void (*entry)(void), object a, object b) { return vs_call_n(entry, 2, a, b, Cnil); }
static inline object vs_call3(void (*entry)(void), object a, object b, object c) {
  return vs_call_n(entry, 3, a, b, c);
}
/* MAX and MIN of two or three objects: among double floats alone, or
 * fixnums alone, the first of the extreme values, picked as the kernel's
 * MAX and MIN pick it (an argument replaces the best so far only when it
 * orders strictly beyond it); anything else through their entries, which
 * check the arguments and signal as a call would. */
void Lmax(void);
void Lmin(void);
static inline int CMPbeyond_lf(double x, double best, int direction) {
  return direction > 0 ? !(x == best) && !(x < best) : x < best;
}
static inline int CMPbeyond(object x, object best, int direction) {
  if (type_of(x) == t_fixnum) return direction > 0 ? fix(x) > fix(best) : fix(x) < fix(best);
  return CMPbeyond_lf(lf(x), lf(best), direction);
}
static inline int CMPsame_real_kind(object a, object b) {
  return type_of(a) == type_of(b) && (type_of(a) == t_fixnum || type_of(a) == t_longfloat);
}
static inline object CMPextremum2(object a, object b, int direction) {
  if (CMPsame_real_kind(a, b)) return CMPbeyond(b, a, direction) ? b : a;
  return vs_call2(direction > 0 ? Lmax : Lmin, a, b);
}
static inline object CMPextremum3(object a, object b, object c, int direction) {
  if (CMPsame_real_kind(a, b) && CMPsame_real_kind(a, c)) {
    object best = CMPbeyond(b, a, direction) ? b : a;
    return CMPbeyond(c, best, direction) ? c : best;
  }
  return vs_call3(direction > 0 ? Lmax : Lmin, a, b, c);
}
/* The same of three double floats computed unboxed. */
static inline double CMPextremum3_lf(double a, double b, double c, int direction) {
  double best = CMPbeyond_lf(b, a, direction) ? b : a;
  return CMPbeyond_lf(c, best, direction) ? c : best;
}
/* TRUNCATE, FLOOR, REM and MOD of two fixnums as C ints, where the result
 * is wanted as one: the quotient of the most negative fixnum by -1, which
 * the processor's division traps on, wraps as the C int it is and its
 * remainder is 0; a zero divisor goes to the function's entry, which
 * signals the function's error. */
void Ltruncate(void);
void Lfloor(void);
static inline int CMPtruncate(int x, int y) {
  if (y == 0) return fix(vs_call2(Ltruncate, CMPmake_fixnum(x), CMPmake_fixnum(y)));
  return y == -1 ? (int)(0U - (unsigned)x) : x / y;
}
static inline int CMPfloor(int x, int y) {
  int q;
  if (y == 0) return fix(vs_call2(Lfloor, CMPmake_fixnum(x), CMPmake_fixnum(y)));
  if (y == -1) return (int)(0U - (unsigned)x);
  q = x / y;
  return x % y != 0 && (x < 0) != (y < 0) ? q - 1 : q;
}
static inline int CMPrem(int x, int y) {
  if (y == 0) return fix(vs_call2(Lrem, CMPmake_fixnum(x), CMPmake_fixnum(y)));
  return y == -1 ? 0 : x % y;
}
static inline int CMPmod(int x, int y) {
  int r;
  if (y == 0) return fix(vs_call2(Lmod, CMPmake_fixnum(x), CMPmake_fixnum(y)));
  if (y == -1) return 0;
  r = x % y;
  return r != 0 && (r < 0) != (y < 0) ? r + y : r;
}
/* MOD and REM of an integer computed in a word by a positive fixnum. */
static inline int CMPmod_word(int64_t x, int y) {
  int64_t r = x % y;
  return (int)(r < 0 ? r + y : r);
}
static inline int CMPrem_word(int64_t x, int y) { return (int)(x % y); }
/* The quotient of TRUNCATE and FLOOR of two fixnums where only it is
 * wanted, at any safety: exact as an object, and as a C int where one is
 * wanted; a zero divisor, and as a C int the quotient of the most negative
 * fixnum by -1, go to the function's entry as the call did. */
static inline object CMPtruncate_obj(int x, int y) {
  if (y == 0) return vs_call2(Ltruncate, CMPmake_fixnum(x), CMPmake_fixnum(y));
  return fix_exact((int64_t)x / y);
}
static inline object CMPfloor_obj(int x, int y) {
  int64_t q;
  if (y == 0) return vs_call2(Lfloor, CMPmake_fixnum(x), CMPmake_fixnum(y));
  q = (int64_t)x / y;
  return fix_exact((int64_t)x % y != 0 && (x < 0) != (y < 0) ? q - 1 : q);
}
/* The same of CEILING and ROUND (ties to the even quotient), computed on
 * 64 bits from the truncated quotient and its remainder, the divisor not
 * zero: as a C int where one is wanted (CMPceiling, CMPround: the most
 * negative fixnum by -1 wraps as with FLOOR; CMPceiling_fix, CMPround_fix:
 * it goes to the entry), else as an exact object. */
void Lceiling(void);
void Lround(void);
static inline int64_t CMPceiling64(int64_t x, int64_t y) {
  int64_t q = x / y;
  return x % y != 0 && (x < 0) == (y < 0) ? q + 1 : q;
}
static inline int64_t CMPround64(int64_t x, int64_t y) {
  int64_t q = x / y, r = x % y, twice = 2 * (r < 0 ? -r : r), divisor = y < 0 ? -y : y;
  if (twice > divisor || (twice == divisor && (q & 1) != 0)) q += (x < 0) != (y < 0) ? -1 : 1;
  return q;
}
static inline int CMPceiling(int x, int y) {
  if (y == 0) return fix(vs_call2(Lceiling, CMPmake_fixnum(x), CMPmake_fixnum(y)));
  return y == -1 ? (int)(0U - (unsigned)x) : (int)CMPceiling64(x, y);
}
static inline int CMPround(int x, int y) {
  if (y == 0) return fix(vs_call2(Lround, CMPmake_fixnum(x), CMPmake_fixnum(y)));
  return y == -1 ? (int)(0U - (unsigned)x) : (int)CMPround64(x, y);
}
static inline object CMPceiling_obj(int x, int y) {
  if (y == 0) return vs_call2(Lceiling, CMPmake_fixnum(x), CMPmake_fixnum(y));
  return fix_exact(CMPceiling64(x, y));
}
static inline object CMPround_obj(int x, int y) {
  if (y == 0) return vs_call2(Lround, CMPmake_fixnum(x), CMPmake_fixnum(y));
  return fix_exact(CMPround64(x, y));
}
static inline int CMPceiling_fix(int x, int y) {
  if (y == 0 || (y == -1 && x == INT32_MIN)) return fix(vs_call2(Lceiling, CMPmake_fixnum(x), CMPmake_fixnum(y)));
  return (int)CMPceiling64(x, y);
}
static inline int CMPround_fix(int x, int y) {
  if (y == 0 || (y == -1 && x == INT32_MIN)) return fix(vs_call2(Lround, CMPmake_fixnum(x), CMPmake_fixnum(y)));
  return (int)CMPround64(x, y);
}
static inline int CMPtruncate_fix(int x, int y) {
  if (y == 0 || (y == -1 && x == INT32_MIN)) return fix(vs_call2(Ltruncate, CMPmake_fixnum(x), CMPmake_fixnum(y)));
  return x / y;
}
static inline int CMPfloor_fix(int x, int y) {
  int q;
  if (y == 0 || (y == -1 && x == INT32_MIN)) return fix(vs_call2(Lfloor, CMPmake_fixnum(x), CMPmake_fixnum(y)));
  q = x / y;
  return x % y != 0 && (x < 0) != (y < 0) ? q - 1 : q;
}

/* Kernel integers (GEN): word 0 holds the type, a reference byte and lg,
 * the words allocated; word 1 the sign byte and lgef, the words in use; the
 * magnitude follows, most significant word first.  They are computed on
 * the integer kernel's scratch stack, whose lowest word in use is avma: a
 * computation saves avma, works, copies its result out and restores it. */
#define signe(x)      (((int32_t)((x)[1])) >> 24)
#define lg(x)         ((int32_t)((x)[0] & 0xffffu))
#define setlg(x, s)   ((x)[0] = ((x)[0] & 0xffff0000u) | ((uint32_t)(s) & 0xffffu))
#define lgef(x)       ((int32_t)((x)[1] & 0xffffu))
#define setlgef(x, s) ((x)[1] = ((x)[1] & 0xffff0000u) | ((uint32_t)(s) & 0xffffu))
extern uintptr_t avma;
#define save_avma     uintptr_t lisp_saved_avma = avma
#define restore_avma  (avma = lisp_saved_avma)
GEN stoi(int32_t s);
GEN addii(GEN x, GEN y);
GEN otoi(object x);
/* A variable declared INTEGER is a kernel integer in a buffer of its own:
 * IDECL(GEN V,Vspace,Valloc) declares V pointing at a four-word buffer on
 * the C stack, holding zero, and Valloc, the bignum whose body is V's buffer
 * once the value outgrew the first one (the collector finds it on the C
 * stack, and contiguous bodies never move).  The assignments copy the value
 * into the buffer, or into a new one of twice the needed size: SETQ_II from
 * a kernel integer, SETQ_IO from a Lisp integer, ISETQ_FIX from a C int. */
GEN setq_ii(GEN v, object *cell, GEN x);
GEN setq_io(GEN v, object *cell, object o);
void isetq_fix(GEN v, int32_t i);
#define IDECL(a, b, c) uint32_t b[4] = {0x01010004u, 2u, 0u, 0u}; a = b; object c = Cnil
#define SETQ_II(var, alloc, val) ((var) = setq_ii((var), &(alloc), (val)))
#define SETQ_IO(var, alloc, val) ((var) = setq_io((var), &(alloc), (val)))
#define ISETQ_FIX(a, b, c) isetq_fix((a), (c))

/* ======================================================================
 * Compiled modules: initialisation and the run-time helpers
 * ====================================================================== */

/* A module's initialiser calls do_init with its VV: VV receives the
 * constants, and the module's top-level forms run. */
void do_init(object *VV);
void set_VV(object *VV, int32_t n, object block);
void set_VV_data(object *VV, int32_t n, object block, char *start, int32_t size);
int ifloor(int x, int y);
int imod(int x, int y);
char object_to_char(object x);
int object_to_int(object x);
float object_to_float(object x);
double object_to_double(object x);
char *object_to_string(object x);
object make_simple_string(const char *s);

/* Calls through link cells: the first call patches the cell to the
 * callee's entry while fast links are on. */
/* A cell is the address of a link variable, a pointer to a function
 * pointer of whatever C type the link has, so it is taken as void *. */
void call_or_link(object sym, void *cell);
void call_or_link_closure(object sym, void *cell, void *turbo_slot);
/* The call of a file's own function with a native entry when its cell
 * holds another function: the arguments into the frame at slots, then the
 * cell's function on them. */
void call_link_args(void *cell, object *slots, int n, ...);

/* The value-stack entry of a file's function with a native entry is no C
 * function of the file's: a record gives the native entry, its count of
 * arguments, those of them taken as C ints (bit i for argument i) and
 * whether the count is checked, and the kernel's call_twin_entry reads it,
 * takes the arguments off the stack and calls the native entry.  Under gcc
 * on x86-64 the entry the function object and the link cells hold is two
 * instructions that pass the record and jump there, so gcc compiles no
 * function for it; elsewhere (tcc, or TARVI_C_ENTRIES, which the
 * partitioned run defines, since a partition may not see another's
 * assembly) it is a C function of one call.  TWIN_ENTRY_DECL declares the
 * entry L<n>, TWIN_ENTRY(n, count, ints, checked, result) defines it; the
 * native entry returns its first value (an object, leaving its values on
 * the stack) or, where every value it gives is one fixnum or one integer
 * within a word, that word alone, which the kernel's entry boxes. */
enum twin_result { TWIN_OBJECT, TWIN_INT, TWIN_INT64 };
struct twin_entry { native_fn native; int32_t nargs; uint32_t ints; int32_t checked; int32_t result; };
void call_twin_entry(const struct twin_entry *e);
#if defined(__x86_64__) && !defined(__TINYC__) && !defined(TARVI_C_ENTRIES)
#define TWIN_ENTRY_DECL(n) extern L##n()
#define TWIN_ENTRY(n, count, ints, checked, result) \
  static const struct twin_entry R##n __attribute__((used)) = {(native_fn)LI##n, count, ints, checked, result}; \
  __asm__(".pushsection .text\n\t.p2align 3\nL" #n ":\n\tleaq R" #n "(%rip),%rdi\n\t" \
          "jmp call_twin_entry\n\t.popsection")
#else
#define TWIN_ENTRY_DECL(n) static L##n()
#define TWIN_ENTRY(n, count, ints, checked, result) \
  static const struct twin_entry R##n = {(native_fn)LI##n, count, ints, checked, result}; \
  static L##n() { call_twin_entry(&R##n); }
#endif
/* The stub a value-stack call's link cell Lnk<i> holds until its first
 * call, LnkT<i>: call_or_link of the symbol in the data vector's slot i
 * and the cell; written alike, in assembly where the twin entries are.
 * The cell's address is kept in a variable gcc must keep, so that it
 * knows the cell may change: the kernel links it. */
#if defined(__x86_64__) && !defined(__TINYC__) && !defined(TARVI_C_ENTRIES)
#define LINK_STUB_DECL(i) extern LnkT##i()
#define LINK_STUB(i) \
  static void *const LnkA##i __attribute__((used)) = (void *)&Lnk##i; \
  __asm__(".pushsection .text\n\t.p2align 3\nLnkT" #i ":\n\tmovq VVi+8*" #i "(%rip),%rdi\n\t" \
          "leaq Lnk" #i "(%rip),%rsi\n\tjmp call_or_link\n\t.popsection")
#else
#define LINK_STUB_DECL(i) static LnkT##i()
#define LINK_STUB(i) static LnkT##i() { call_or_link(VV[i], &Lnk##i); }
#endif
/* TWIN_CALL_STUB marks the stub through which a file calls one of its
 * functions that has a native entry: one per callee, never in line, its
 * call of the native entry a jump, so that the entry returns straight to
 * the caller (gcc makes tail calls at -O only when asked). */
#if defined(__GNUC__) && !defined(__TINYC__) && !defined(__clang__)
#define TWIN_CALL_STUB __attribute__((noinline, optimize("optimize-sibling-calls")))
#elif defined(__clang__)
#define TWIN_CALL_STUB __attribute__((noinline))
#else
#define TWIN_CALL_STUB
#endif
/* STRAIGHT_LINE(f) declares again a function of the file whose C has no
 * loop and no arithmetic in C words: straight-line code of calls, tests
 * and stores of objects.  gcc's scalar and jump passes find next to
 * nothing to do in it and take a quarter of its time at -O; it is compiled
 * without them.  Branches are still guessed: the blocks of the likely
 * path stay in line (the stack check's call out of it).  Nothing for
 * other C compilers. */
#if defined(__GNUC__) && !defined(__TINYC__) && !defined(__clang__)
#define STRAIGHT_LINE(f) \
  static __typeof__(f) f __attribute__((optimize("no-tree-ccp", "no-tree-bit-ccp", "no-tree-fre", \
    "no-tree-dominator-opts", "no-tree-dce", "no-tree-copy-prop", "no-tree-forwprop", "no-tree-sink", \
    "no-tree-ch", "no-tree-sra", "no-tree-dse", "no-tree-builtin-call-dce", "no-ssa-phiopt", \
    "no-forward-propagate", "no-cprop-registers", "no-thread-jumps", \
    "no-shrink-wrap", "no-if-conversion", "no-if-conversion2", "no-compare-elim", "no-defer-pop", \
    "no-branch-count-reg", "no-combine-stack-adjustments", "no-inline-functions-called-once", \
    "no-ipa-pure-const", "no-move-loop-invariants", "no-move-loop-stores", "no-split-wide-types")));
#else
#define STRAIGHT_LINE(f)
#endif
object call_proc(object sym, void *cell, int32_t argd, uintptr_t *args);
object call_vproc(object sym, void *cell, uintptr_t *args);
object call_proc0(object sym, void *cell);

/* Keyword arguments of native-argument functions.  The compiler writes a
 * descriptor with data-vector indexes in place of the keys and defaults;
 * they become objects when the module loads. */
struct key {
  int16_t n;                  /* number of keys */
  int16_t allow_other_keys;   /* non-zero with &ALLOW-OTHER-KEYS */
  object *defaults;           /* n defaults, or Cstd_key_defaults */
  object keys[1];             /* n keyword symbols */
};
extern object Cstd_key_defaults[15];
/* Generated code declares each descriptor as a structure of its own size,
 * with KEYTYPE keys; the entries take its address as void *.  The key
 * arguments are read from ap, the caller's own va_list positioned at the
 * first key: parse_key_new(narg, base, &LIkey, ap). */
#define KEYTYPE void *
void parse_key_new(int count, object *base, void *kd, va_list ap);
void parse_key_rest(object list, int count, object *base, void *kd, va_list ap);
/* The rest list of a VFUN: the next n arguments of ap. */
object list_vector_va(int n, va_list ap);
/* A VFUN without required parameters is declared (object first, ...),
 * since C wants a named parameter before the "...", yet reads all its
 * arguments alike with va_arg: its va_list must start at first itself.
 * On x86-64 va_start stores the six integer argument registers in the
 * list's register save area and sets gp_offset, the byte offset of the
 * next one that va_arg takes, past the named one: first goes into the
 * first slot and the offset back to 0. */
#define VA_START_AT_FIRST(ap, first) \
  (va_start(ap, first), ((object *)(ap)[0].reg_save_area)[0] = (first), (ap)[0].gp_offset = 0)
void set_key_struct(struct key *kd, object data);


/* ======================================================================
 * What generated code calls: functions, frames, lists, printing
 * ====================================================================== */

/* Calls with the arguments between vs_base and vs_top; values left there. */
void funcall(object fun);
void funcall_no_event(object fun);
void super_funcall(object fun);
void super_funcall_no_event(object fun);
void funcall_with_catcher(object name, object fun);
#define CMPfuncall funcall
#define cclosure_call funcall
void lispcall(object *p, int n);
void lispcall_no_event(object *p, int n);
void symlispcall(object sym, object *base, int n);
void symlispcall_no_event(object sym, object *base, int n);
object simple_lispcall(object *p, int n);
object simple_lispcall_no_event(object *p, int n);
object simple_symlispcall(object sym, object *base, int n);
object simple_symlispcall_no_event(object sym, object *base, int n);
/* Calls with native object arguments; the first value is the result. */
object ifuncall1(object fun, object a);
object ifuncall2(object fun, object a, object b);
object ifuncall3(object fun, object a, object b, object c);
object fcalln(object first, ...);
/* FUNCALL of a value-stack function (a t_cfun) on up to four native object
 * arguments, in line: the arguments pushed as a frame at vs_top, the entry
 * called without a history entry, as fcalln calls it, its first value the
 * result, the stacks given back. */
static inline object CMPfcall_cfun_frame(object f, object *base, int n) {
  object *old_base = vs_base, r;
  vs_top = base + n;
  vs_base = base;
  (*f->cf.cf_self)();
  r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = base;
  vs_base = old_base;
  return r;
}
static inline object CMPfcall_cfun0(object f) { return CMPfcall_cfun_frame(f, vs_top, 0); }
static inline object CMPfcall_cfun1(object f, object a) {
  object *b = vs_top;
  vs_reserve(1);
  b[0] = a;
  return CMPfcall_cfun_frame(f, b, 1);
}
static inline object CMPfcall_cfun2(object f, object a, object c) {
  object *b = vs_top;
  vs_reserve(2);
  b[0] = a; b[1] = c;
  return CMPfcall_cfun_frame(f, b, 2);
}
static inline object CMPfcall_cfun3(object f, object a, object c, object d) {
  object *b = vs_top;
  vs_reserve(3);
  b[0] = a; b[1] = c; b[2] = d;
  return CMPfcall_cfun_frame(f, b, 3);
}
static inline object CMPfcall_cfun4(object f, object a, object c, object d, object e) {
  object *b = vs_top;
  vs_reserve(4);
  b[0] = a; b[1] = c; b[2] = d; b[3] = e;
  return CMPfcall_cfun_frame(f, b, 4);
}
/* The argument-count checks of APPLY of a lambda expression, and the
 * value-stack entries of BOOLE and ASH that their open codings fall back to. */
void ck_larg_at_least(int n, object args);
void ck_larg_exactly(int n, object args);
void Lboole(void);
void Lash(void);
/* Generated C calls either the function's own entry, cast to an
 * unprototyped function, or fcalln, in one conditional expression: the two
 * must have the same type. */
#ifndef __cplusplus
#define fcalln ((object (*)())fcalln)
#endif
object symbol_function(object sym);
void setq(object sym, object val);
/* The argument-count check at a value-stack function's head, in line: the
 * failure is out of line.  The kernel defines the function too, for callers
 * that take its address; its definition names it in parentheses. */
void (check_arg)(int n);
#define check_arg(n) do { if (vs_top - vs_base != (n)) check_arg_failed(n); } while (0)
LISP_NORETURN void not_a_variable(object x);

/* Frames and non-local exits. */
extern int in_signal_handler;
extern int nlj_active;
extern frame_ptr nlj_fr;
extern object nlj_tag;
LISP_NORETURN void unwind(frame_ptr fr, object tag);
void bds_unwind(bds_ptr to);
/* The searches for the frame of an exit, from the top down: the innermost
 * CATCH frame of the id (a block's or a tagbody's, or a catch tag), and,
 * for THROW, that or the innermost CATCHALL frame, whichever comes first.
 * The kernel's functions walk the stack; callers test the top frame in
 * line first, since an exit's target is most often the frame just pushed
 * (a walk in line is a loop over variables that a function with a setjmp
 * keeps in memory).  The kernel's definitions name the functions in
 * parentheses. */
frame_ptr (frs_sch)(object id);
frame_ptr (frs_sch_catch)(object tag);
static inline frame_ptr frs_sch_top_first(object id) {
  frame_ptr f = frs_top;
  if (f >= frs_org && f->frs_class == FRS_CATCH && f->frs_val == id) return f;
  return (frs_sch)(id);
}
static inline frame_ptr frs_sch_catch_top_first(object tag) {
  frame_ptr f = frs_top;
  if (f >= frs_org && f->frs_class == FRS_CATCH && f->frs_val == tag) return f;
  return (frs_sch_catch)(tag);
}
#define frs_sch(id) frs_sch_top_first(id)
#define frs_sch_catch(tag) frs_sch_catch_top_first(tag)
object alloc_frame_id(void);
void parse_key(object *base, int rest, int allow, int n, ...);
void check_other_key(object list, int n, ...);

/* Fill the next frame, make it the top and save the native context.  It
 * must stay a macro: the context has to be saved in the frame of the code
 * that pushes.  The compiler's own pair saves only the frame, stack and
 * resume addresses (a function that pushes keeps what it needs after the
 * jump in its frame), far less than the library's, and no signal mask
 * (that would cost a system call per BLOCK); unwind restores what signal
 * state a frame needs.  The jump back, in the kernel's unwind, is never in
 * the function that pushed.  The fill is forced in line: the -O the
 * compiler gives gcc leaves it a call otherwise, a fifth of the time of a
 * CATCH that a THROW leaves. */
static inline __attribute__((always_inline)) void frs_fill(int cls, object val) {
  if (__builtin_expect(frs_top >= frs_limit, 0)) frs_overflow();
  frame_ptr f = frs_top + 1;
  f->frs_lex = lex_env;
  f->frs_bds_top = bds_top;
  f->frs_class = (char)cls;
  f->frs_in_signal_handler = (char)in_signal_handler;
  f->frs_val = val;
  f->frs_ihs = ihs_top;
  f->frs_lex_stack = lex_stack_top;
  frs_top = f;
}
#ifndef __TINYC__
#define frs_push(cls, val) (frs_fill((cls), (val)), __builtin_setjmp(frs_top->frs_jmpbuf))
#else
/* tcc has no such pair: this saves what gcc's jump restores (frame, resume
 * address, stack), the stack pointer as the function's own since tcc
 * pushes nothing across a statement, and, in the pushing function's frame,
 * the registers its callers keep values in (tcc's code uses none of them,
 * gcc's does), which the jump leaves as the unwinder had them; the resume
 * point puts them back and gives 1, as gcc's receiver does. */
#define frs_push(cls, val) (frs_fill((cls), (val)), tcc_setjmp(frs_top->frs_jmpbuf))
#define tcc_setjmp(buf) ({ long r_; void *k_[5]; \
  __asm__ __volatile__( \
    "leaq 1f(%%rip),%%rax\n\tmovq %%rbp,(%%rcx)\n\tmovq %%rax,8(%%rcx)\n\tmovq %%rsp,16(%%rcx)\n\t" \
    "movq %%rbx,%1\n\tmovq %%r12,%2\n\tmovq %%r13,%3\n\tmovq %%r14,%4\n\tmovq %%r15,%5\n\t" \
    "xorl %%eax,%%eax\n\tjmp 2f\n" \
    "1:\tmovq %1,%%rbx\n\tmovq %2,%%r12\n\tmovq %3,%%r13\n\tmovq %4,%%r14\n\tmovq %5,%%r15\n\t" \
    "movl $1,%%eax\n2:" \
    : "=a"(r_), "=m"(k_[0]), "=m"(k_[1]), "=m"(k_[2]), "=m"(k_[3]), "=m"(k_[4]) \
    : "c"((void **)(buf)) : "memory"); (int)r_; })
#endif
#define frs_jump(f) __builtin_longjmp((f)->frs_jmpbuf, 1)
#define frs_pop() (--frs_top)

/* Lists, equality, structures. */
int endp1(object x);
object list(int n, ...);
object listA(int n, ...);
/* APPEND, NCONC, REVERSE and NREVERSE of their common arguments, as the
 * functions do them and signal. */
object append(object x, object y);
object nconc(object x, object y);
object reverse(object seq);
object nreverse(object seq);
/* SUBSEQ of a sequence from START to END (NIL: to its end), and STRING of
 * one argument, as the functions do them (they allocate and may signal). */
object subseq(object seq, object start, object end);
object coerce_to_string(object x);
object list_vector(int n, object *v);
/* The identity test, under the name the open-coded list searches give it. */
#define EQ(x, y) ((x) == (y))
int eql(object x, object y);
int equal(object x, object y);
int equalp(object x, object y);
int string_designators_eq(object x, object y);   /* STRING= without limits */
object string_case_copy(object x, int up);   /* STRING-UPCASE or -DOWNCASE of one argument */
object gethash_value(object key, object table, object dflt);   /* GETHASH's first value */
object hash_set(object key, object table, object value);   /* SYSTEM::HASH-SET */
object sublis1(object alist, object tree, int (*tst)(object, object));
void check_alist(object l);
object structure_ref(object x, object type, int32_t i);
object structure_set(object x, object type, int32_t i, object v);
/* SYSTEM::MAKE-STRUCTURE of the type and the n values at values. */
object make_structure_of(object type, int32_t n, const object *values);
object make_list(int32_t n);
#define MMcons(a, d) CMPcons((a), (d))
/* Lists that the host's C compiler could place on its stack are made in
 * the heap: the collector then sees them wherever they are stored. */
#define ALLOCA_CONS(n) ((void)0)
#define ON_STACK_CONS(a, d) make_cons((a), (d))
#define ON_STACK_LIST list
#define ON_STACK_MAKE_LIST(n) make_list(n)
#define ON_STACK_LIST_VECTOR(n, ap) list_vector_va((n), (ap))
#define MMcar(x) (as_cons(x)->c_car)
#define MMcdr(x) (as_cons(x)->c_cdr)
/* Unchecked list access of code compiled at low safety; NIL's record holds
 * NIL in both places. */
#define CMPcar(x) (as_cons(x)->c_car)
#define CMPcdr(x) (as_cons(x)->c_cdr)
#define CMPcaar(x) CMPcar(CMPcar(x))
#define CMPcadr(x) CMPcar(CMPcdr(x))
#define CMPcdar(x) CMPcdr(CMPcar(x))
#define CMPcddr(x) CMPcdr(CMPcdr(x))
#define CMPcaaar(x) CMPcar(CMPcaar(x))
#define CMPcaadr(x) CMPcar(CMPcadr(x))
#define CMPcadar(x) CMPcar(CMPcdar(x))
#define CMPcaddr(x) CMPcar(CMPcddr(x))
#define CMPcdaar(x) CMPcdr(CMPcaar(x))
#define CMPcdadr(x) CMPcdr(CMPcadr(x))
#define CMPcddar(x) CMPcdr(CMPcdar(x))
#define CMPcdddr(x) CMPcdr(CMPcddr(x))
#define CMPcadddr(x) CMPcar(CMPcdddr(x))
#define CMPcddddr(x) CMPcdr(CMPcdddr(x))
#ifndef __cplusplus
/* Generated C reads lists through the checked entries (code compiled at
 * safety 2 names them); the unchecked forms are the MM and CMP macros. */
#undef car
#undef cdr
#undef endp
static inline int endp_checked(object x) {
  return x == Cnil || (type_of(x) != t_cons && endp1(x));
}
#define endp(x) endp_checked(x)
#endif

/* Characters: the shared objects of every code. */
extern struct character character_table1[384];
#define character_table (character_table1 + 128)
#ifndef __cplusplus
#define code_char(c) ((object)&character_table[(c)])
#endif

/* Open-coded element access and the fixnum cases of EQL, 1+ and 1- in
 * compiled code: the common case in line, anything else (another kind of
 * array or number, an index out of range or not a fixnum, a value the array
 * cannot hold) through these, which call the kernel's entry and so signal
 * what a call of the function would. */
object svref_slow(object x, object i);
object svset_slow(object x, object i, object v);
object aref1_slow(object a, object i);
object aset1_slow(object a, object i, object v);
object elt_slow(object seq, object i);
object elt_slowi(object seq, int32_t i);
object elt_set_slow(object seq, object i, object v);
object elt_set_slowi(object seq, int32_t i, object v);
int32_t length_slow(object seq);
int num_eq_slow(object x, object y);
/* ifuncall1 without a history entry for any function, as compiled code
 * calls a function object. */
object ifuncall1_quick(object fun, object a);
double lfref_slow(object a, object i);
#ifndef __cplusplus
/* Only numbers and characters of one type can be EQL without being EQ. */
static inline int CMPeql(object x, object y) {
  if (x == y) return 1;
  /* Only numbers and characters are EQL when not EQ: of anything else
   * (the symbol that ASSOC and MEMBER mostly look for) y is not read. */
  if (type_of(x) < t_fixnum || type_of(x) > t_character || type_of(x) != type_of(y)) return 0;
  if (type_of(x) == t_fixnum) return fix(x) == fix(y);
  /* Two objects of one code (a code of 128 and above has two): the
   * characters' font and bits are always 0. */
  if (type_of(x) == t_character) return char_code(x) == char_code(y);
  return eql(x, y);
}
/* EQUAL: the same object, or two of one type that equal compares: a
 * symbol, or objects of two types, are not EQUAL unless EQ. */
static inline int CMPequal(object x, object y) {
  if (x == y) return 1;
  if (type_of(x) == t_symbol || type_of(x) != type_of(y)) return 0;
  return equal(x, y);
}
/* A fixnum of the small range has one box, its entry of small_fixnum_table
 * (make_fixnum gives no other, and the collector moves only heap cells),
 * so that an object is EQL to such a value exactly when it is that entry:
 * no read of the object, which a search over vectors of small numbers
 * would otherwise wait for at every test. */
static inline int CMPeql_fix(object x, int32_t i) {
  if (i >= -SMALL_FIXNUM_LIMIT && i < SMALL_FIXNUM_LIMIT) return x == small_fixnum(i);
  return type_of(x) == t_fixnum && fix(x) == i;
}
/* = of two objects, as the function = compares them (and signals), and the
 * truth of a predicate on an object, called as FUNCALL calls it. */
static inline int CMPnum_eq(object x, object y) {
  return type_of(x) == t_fixnum && type_of(y) == t_fixnum ? fix(x) == fix(y) : num_eq_slow(x, y);
}
static inline int CMPpredicate(object p, object x) { return ifuncall1_quick(p, x) != Cnil; }
static inline object CMPone_plus(object x) {
  return type_of(x) == t_fixnum && fix(x) < INT32_MAX ? CMPmake_fixnum(fix(x) + 1) : vs_call1(Lone_plus, x);
}
static inline object CMPone_minus(object x) {
  return type_of(x) == t_fixnum && fix(x) > INT32_MIN ? CMPmake_fixnum(fix(x) - 1) : vs_call1(Lone_minus, x);
}
static inline int CMPobject_vector_p(object x) {
  return type_of(x) == t_vector && as_vector(x)->v_elttype == aet_object;
}
static inline object CMPsvrefi(object x, int32_t i) {
  if (CMPobject_vector_p(x) && (uint32_t)i < (uint32_t)as_vector(x)->v_dim) return as_vector(x)->v_self[i];
  return svref_slow(x, CMPmake_fixnum(i));
}
static inline object CMPsvref(object x, object i) {
  if (type_of(i) == t_fixnum && CMPobject_vector_p(x) && (uint32_t)fix(i) < (uint32_t)as_vector(x)->v_dim)
    return as_vector(x)->v_self[fix(i)];
  return svref_slow(x, i);
}
/* Only a vector that no other is displaced to is stored into here. */
static inline object CMPsvseti(object x, int32_t i, object v) {
  if (CMPobject_vector_p(x) && as_vector(x)->v_displaced == Cnil && (uint32_t)i < (uint32_t)as_vector(x)->v_dim)
    return as_vector(x)->v_self[i] = v;
  return svset_slow(x, CMPmake_fixnum(i), v);
}
static inline object CMPsvset(object x, object i, object v) {
  if (type_of(i) == t_fixnum) return CMPsvseti(x, fix(i), v);
  return svset_slow(x, i, v);
}
/* Bits count from the most significant bit of each byte, from the bit
 * vector's offset on. */
static inline int CMPbit_get(const char *body, int32_t i) {
  return ((unsigned char)body[i >> 3] >> (7 - (i & 7))) & 1;
}
static inline int CMPbit_put(char *body, int32_t i, int b) {
  unsigned char mask = (unsigned char)(0x80 >> (i & 7));
  if (b) body[i >> 3] = (char)(body[i >> 3] | mask);
  else body[i >> 3] = (char)(body[i >> 3] & ~mask);
  return b;
}
static inline int CMPbit_unchecked(object x, int32_t i) { return CMPbit_get(as_bitvector(x)->bv_self, i + as_bitvector(x)->bv_offset); }
static inline int CMPbit_store_unchecked(object x, int32_t i, int b) {
  return CMPbit_put(as_bitvector(x)->bv_self, i + as_bitvector(x)->bv_offset, b);
}
static inline int CMPbitref(object x, int32_t i) {
  if (type_of(x) == t_bitvector && (uint32_t)i < (uint32_t)as_bitvector(x)->bv_dim) return CMPbit_unchecked(x, i);
  return native_int_arg(aref1_slow(x, CMPmake_fixnum(i)));
}
static inline int CMPbitset(object x, int32_t i, int32_t b) {
  if (type_of(x) == t_bitvector && (uint32_t)i < (uint32_t)as_bitvector(x)->bv_dim && (uint32_t)b <= 1)
    return CMPbit_store_unchecked(x, i, b);
  return native_int_arg(aset1_slow(x, CMPmake_fixnum(i), CMPmake_fixnum(b)));
}
/* AREF and ASET of a vector declared of double floats or of fixnums: the
 * element unboxed. */
static inline double CMPlfref(object a, int32_t i) {
  if (type_of(a) == t_vector && as_vector(a)->v_elttype == aet_lf && (uint32_t)i < (uint32_t)as_vector(a)->v_dim)
    return as_lfarray(a)->lfa_self[i];
  return lfref_slow(a, CMPmake_fixnum(i));
}
static inline double CMPlfset(object a, int32_t i, double d) {
  if (type_of(a) == t_vector && as_vector(a)->v_elttype == aet_lf && (uint32_t)i < (uint32_t)as_vector(a)->v_dim)
    return as_lfarray(a)->lfa_self[i] = d;
  aset1_slow(a, CMPmake_fixnum(i), make_longfloat(d));
  return d;
}
static inline int32_t CMPfixref(object a, int32_t i) {
  if (type_of(a) == t_vector && as_vector(a)->v_elttype == aet_fix && (uint32_t)i < (uint32_t)as_vector(a)->v_dim)
    return as_fixarray(a)->fixa_self[i];
  return native_int_arg(aref1_slow(a, CMPmake_fixnum(i)));
}
static inline int32_t CMPfixset(object a, int32_t i, int32_t v) {
  if (type_of(a) == t_vector && as_vector(a)->v_elttype == aet_fix && (uint32_t)i < (uint32_t)as_vector(a)->v_dim)
    return as_fixarray(a)->fixa_self[i] = v;
  aset1_slow(a, CMPmake_fixnum(i), CMPmake_fixnum(v));
  return v;
}
/* AREF and ASET of one index on an array of unknown kind, and ELT and its
 * SETF on one: the element of a vector, a string or a bit vector in line
 * when the index lies below the dimension (for AREF) or the length (for
 * ELT), OBJNULL (or 0 for a store) when the kernel's entry must decide.
 * The two read a string's byte as the kernel's AREF and ELT do. */
static inline object CMPvector_ref(object a, int32_t i, int by_length) {
  if (type_of(a) < t_vector || type_of(a) > t_bitvector ||
      (uint32_t)i >= (uint32_t)(by_length ? as_vector(a)->v_fillp : as_vector(a)->v_dim))
    return OBJNULL;
  switch (type_of(a)) {
    case t_vector:
      if (as_vector(a)->v_elttype == aet_object) return as_vector(a)->v_self[i];
      if (as_vector(a)->v_elttype == aet_fix) return CMPmake_fixnum(as_fixarray(a)->fixa_self[i]);
      if (as_vector(a)->v_elttype == aet_lf) return make_longfloat(as_lfarray(a)->lfa_self[i]);
      return OBJNULL;
    case t_string:
      return by_length ? code_char((uint8_t)as_string(a)->st_self[i]) : code_char((int8_t)as_string(a)->st_self[i]);
    default: return small_fixnum(CMPbit_unchecked(a, i));
  }
}
static inline int CMPvector_set(object a, int32_t i, object v, int by_length) {
  if (type_of(a) < t_vector || type_of(a) > t_bitvector ||
      (uint32_t)i >= (uint32_t)(by_length ? as_vector(a)->v_fillp : as_vector(a)->v_dim))
    return 0;
  switch (type_of(a)) {
    case t_vector:
      if (as_vector(a)->v_elttype == aet_object) as_vector(a)->v_self[i] = v;
      else if (as_vector(a)->v_elttype == aet_lf && type_of(v) == t_longfloat) as_lfarray(a)->lfa_self[i] = lf(v);
      else if (as_vector(a)->v_elttype == aet_fix && type_of(v) == t_fixnum) as_fixarray(a)->fixa_self[i] = fix(v);
      else return 0;
      return 1;
    case t_string:
      if (type_of(v) != t_character) return 0;
      as_string(a)->st_self[i] = (char)char_code(v);
      return 1;
    default:
      if (type_of(v) != t_fixnum || (uint32_t)fix(v) > 1) return 0;
      CMPbit_store_unchecked(a, i, fix(v));
      return 1;
  }
}
/* AREF and ASET of one to three indices on an array of unknown kind, as
 * CMParef(rank, a, i, j, k) and its kin, the unused indices 0: one test of
 * the header (kind and rank) and of each index against its axis, then the
 * element of every type the kernel stores read or written in line.  Only
 * another array, an index outside its axis or not a fixnum, or a value the
 * array cannot hold goes to the kernel's AREF or ASET, with the arguments
 * a call would give it, and so signals what the call would. */
/* These are always expanded in line: the rank a template passes is a
 * constant, and the body of each folds to the tests of that rank. */
#define CMParray_inline __attribute__((always_inline))
object aref_slow(int rank, object a, int32_t i, int32_t j, int32_t k);
object aset_slow(int rank, object a, object i, object j, object k, object v);
/* The row-major index of the indices to an array of the rank, or -1. */
static inline CMParray_inline int32_t CMParray_index(int rank, object a, int32_t i, int32_t j, int32_t k) {
  const int32_t *d;
  if (rank == 1)
    return type_of(a) >= t_vector && type_of(a) <= t_bitvector && (uint32_t)i < (uint32_t)as_vector(a)->v_dim ? i : -1;
  if (type_of(a) != t_array || as_array(a)->a_rank != rank) return -1;
  d = as_array(a)->a_dims;
  if ((uint32_t)i >= (uint32_t)d[0] || (uint32_t)j >= (uint32_t)d[1]) return -1;
  if (rank == 2) return i * d[1] + j;
  if ((uint32_t)k >= (uint32_t)d[2]) return -1;
  return (i * d[1] + j) * d[2] + k;
}
/* The element type code and the bit offset of the first element. */
static inline CMParray_inline int CMParray_elttype(object a) {
  return type_of(a) == t_string ? aet_ch : type_of(a) == t_bitvector ? aet_bit : as_array(a)->a_elttype;
}
static inline CMParray_inline int32_t CMParray_bit_index(object a, int32_t n) {
  return n + (type_of(a) == t_bitvector ? as_bitvector(a)->bv_offset : type_of(a) == t_array ? as_array(a)->a_offset : 0);
}
/* The element at row-major index n below the total size of an array of a
 * fixnum element type, in *r: 1, or 0 for another element type. */
static inline CMParray_inline int CMParray_int_at(object a, int code, int32_t n, int32_t *r) {
  const char *body = (const char *)as_array(a)->a_self;
  switch (code) {
    case aet_bit: *r = CMPbit_get(body, CMParray_bit_index(a, n)); return 1;
    case aet_fix: *r = ((const int32_t *)body)[n]; return 1;
    case aet_char: *r = (int8_t)body[n]; return 1;
    case aet_uchar: *r = (uint8_t)body[n]; return 1;
    case aet_short: *r = ((const int16_t *)body)[n]; return 1;
    case aet_ushort: *r = ((const uint16_t *)body)[n]; return 1;
    default: return 0;
  }
}
/* The element as an object, or OBJNULL for an unknown element type.  A
 * float is a new object holding exactly the stored value, as the kernel's
 * AREF makes it (the value read before the allocation, which may move the
 * body). */
static inline CMParray_inline object CMParray_ref_code(object a, int code, int32_t n) {
  const char *body = (const char *)as_array(a)->a_self;
  int32_t r;
  object x;
  switch (code) {
    case aet_object: return ((object *)body)[n];
    case aet_ch: return code_char((int8_t)body[n]);
    case aet_lf: {
      double d = ((const double *)body)[n];
      x = alloc_object(t_longfloat);
      as_longfloat(x)->LFVAL = d;
      return x;
    }
    case aet_sf: {
      float f = ((const float *)body)[n];
      x = alloc_object(t_shortfloat);
      as_shortfloat(x)->SFVAL = f;
      return x;
    }
    default: return CMParray_int_at(a, code, n, &r) ? CMPmake_fixnum(r) : OBJNULL;
  }
}
static inline CMParray_inline object CMParray_ref_at(object a, int32_t n) {
  return CMParray_ref_code(a, CMParray_elttype(a), n);
}
/* Store v, or the fixnum f where v is OBJNULL, at row-major index n: 1, or
 * 0 when the array cannot hold the value. */
static inline CMParray_inline int CMParray_set_code(object a, int code, int32_t n, object v, int32_t f) {
  char *body = (char *)as_array(a)->a_self;
  if (v != OBJNULL) {
    switch (code) {
      case aet_object: ((object *)body)[n] = v; return 1;
      case aet_ch: if (type_of(v) != t_character) return 0; body[n] = (char)char_code(v); return 1;
      case aet_lf: if (type_of(v) != t_longfloat) return 0; ((double *)body)[n] = lf(v); return 1;
      case aet_sf: if (type_of(v) != t_shortfloat) return 0; ((float *)body)[n] = sf(v); return 1;
      default: if (type_of(v) != t_fixnum) return 0; f = fix(v); break;
    }
  } else if (code == aet_object) {
    v = CMPmake_fixnum(f);   /* may allocate, and move the body */
    ((object *)as_array(a)->a_self)[n] = v;
    return 1;
  }
  switch (code) {
    case aet_fix: ((int32_t *)body)[n] = f; return 1;
    case aet_char: case aet_uchar: body[n] = (char)f; return 1;
    case aet_short: case aet_ushort: ((int16_t *)body)[n] = (int16_t)f; return 1;
    case aet_bit:
      if ((uint32_t)f > 1) return 0;
      CMPbit_put(body, CMParray_bit_index(a, n), f);
      return 1;
    default: return 0;
  }
}
static inline CMParray_inline int CMParray_set_at(object a, int32_t n, object v, int32_t f) {
  return CMParray_set_code(a, CMParray_elttype(a), n, v, f);
}
/* Whether an index computed as an int64_t is a fixnum. */
static inline int CMPint32_p(int64_t i) { return i == (int32_t)i; }
static inline CMParray_inline object CMParef(int rank, object a, int32_t i, int32_t j, int32_t k) {
  int32_t n = CMParray_index(rank, a, i, j, k);
  object r = n >= 0 ? CMParray_ref_at(a, n) : OBJNULL;
  return r != OBJNULL ? r : aref_slow(rank, a, i, j, k);
}
/* The element wanted as a fixnum: a C int; another element is what the
 * kernel's AREF gives, taken as a fixnum. */
static inline CMParray_inline int32_t CMParef_fix(int rank, object a, int32_t i, int32_t j, int32_t k) {
  int32_t n = CMParray_index(rank, a, i, j, k), r;
  if (n >= 0) {
    int code = CMParray_elttype(a);
    if (code == aet_object) return fix(((object *)as_array(a)->a_self)[n]);
    if (CMParray_int_at(a, code, n, &r)) return r;
  }
  return fix(aref_slow(rank, a, i, j, k));
}
/* Indices that are objects: C ints when all are fixnums; otherwise each
 * converted in order, as the call converts them. */
static inline CMParray_inline object CMParef_obj(int rank, object a, object i, object j, object k) {
  if (type_of(i) == t_fixnum && (rank < 2 || type_of(j) == t_fixnum) && (rank < 3 || type_of(k) == t_fixnum))
    return CMParef(rank, a, fix(i), rank < 2 ? 0 : fix(j), rank < 3 ? 0 : fix(k));
  {
    int32_t ii = native_int_arg(i), jj = rank < 2 ? 0 : native_int_arg(j);
    return aref_slow(rank, a, ii, jj, rank < 3 ? 0 : native_int_arg(k));
  }
}
static inline CMParray_inline object CMPaset(int rank, object a, int32_t i, int32_t j, int32_t k, object v) {
  int32_t n = CMParray_index(rank, a, i, j, k);
  if (n >= 0 && CMParray_set_at(a, n, v, 0)) return v;
  return aset_slow(rank, a, CMPmake_fixnum(i), CMPmake_fixnum(j), CMPmake_fixnum(k), v);
}
/* A fixnum value stored as a C int. */
static inline CMParray_inline int32_t CMPaset_fix(int rank, object a, int32_t i, int32_t j, int32_t k, int32_t v) {
  int32_t n = CMParray_index(rank, a, i, j, k);
  if (n < 0 || !CMParray_set_at(a, n, OBJNULL, v))
    aset_slow(rank, a, CMPmake_fixnum(i), CMPmake_fixnum(j), CMPmake_fixnum(k), CMPmake_fixnum(v));
  return v;
}
static inline CMParray_inline object CMPaset_obj(int rank, object a, object i, object j, object k, object v) {
  if (type_of(i) == t_fixnum && (rank < 2 || type_of(j) == t_fixnum) && (rank < 3 || type_of(k) == t_fixnum)) {
    int32_t n = CMParray_index(rank, a, fix(i), rank < 2 ? 0 : fix(j), rank < 3 ? 0 : fix(k));
    if (n >= 0 && CMParray_set_at(a, n, v, 0)) return v;
  }
  return aset_slow(rank, a, i, j, k, v);
}
/* The same of a value the compiler holds unboxed, a double, a float or a
 * fixnum's C int, which it boxes only here: where an index is not a fixnum
 * or lies outside its axis, on the way to the kernel's ASET, which signals
 * as the call does.  Out of line, so that the boxing stays off the path of
 * the store in line. */
static __attribute__((noinline, cold, unused)) double CMPaset_obj_lf(int rank, object a, object i, object j, object k, double d) {
  CMPaset_obj(rank, a, i, j, k, make_longfloat(d));
  return d;
}
static __attribute__((noinline, cold, unused)) float CMPaset_obj_sf(int rank, object a, object i, object j, object k, float f) {
  CMPaset_obj(rank, a, i, j, k, make_shortfloat(f));
  return f;
}
static __attribute__((noinline, cold, unused)) int32_t CMPaset_obj_fix(int rank, object a, object i, object j, object k, int32_t v) {
  CMPaset_obj(rank, a, i, j, k, CMPmake_fixnum(v));
  return v;
}
/* The same where the compiler knows the element type code of the array
 * (a constant: the array MAKE-ARRAY made for a variable): one test of the
 * header, the element type and the indices, then the one case of that code
 * in line; anything else goes to the kernel's entry.  MADE says what else
 * is known of the array: 0 nothing; 1 that it is the array such a call
 * made for a variable nothing assigns, whose element type stays the one it
 * was made with unless it is T (ADJUST-ARRAY may give an array of T another
 * element type, never one of another type a new one), so that only the
 * header and the indices are tested; 2 that it is also a vector, so that
 * only the index (and an element type T) is tested. */
static inline CMParray_inline int CMParray_known_at(int rank, int made, int code, object a,
                                                    int32_t i, int32_t j, int32_t k, int32_t *n) {
  if (rank == 1 && made == 2) {
    *n = i;
    return (uint32_t)i < (uint32_t)as_vector(a)->v_dim && (code != aet_object || as_vector(a)->v_elttype == aet_object);
  }
  *n = CMParray_index(rank, a, i, j, k);
  return *n >= 0 && ((made != 0 && code != aet_object) || CMParray_elttype(a) == code);
}
static inline CMParray_inline object CMParef_known(int rank, int made, int code, object a, int32_t i, int32_t j, int32_t k) {
  int32_t n;
  object r = CMParray_known_at(rank, made, code, a, i, j, k, &n) ? CMParray_ref_code(a, code, n) : OBJNULL;
  return r != OBJNULL ? r : aref_slow(rank, a, i, j, k);
}
static inline CMParray_inline int32_t CMParef_fix_known(int rank, int made, int code, object a, int32_t i, int32_t j, int32_t k) {
  int32_t n, r;
  if (CMParray_known_at(rank, made, code, a, i, j, k, &n)) {
    if (code == aet_object) return fix(((object *)as_array(a)->a_self)[n]);
    if (CMParray_int_at(a, code, n, &r)) return r;
  }
  return fix(aref_slow(rank, a, i, j, k));
}
static inline CMParray_inline object CMPaset_known(int rank, int made, int code, object a, int32_t i, int32_t j, int32_t k, object v) {
  int32_t n;
  if (CMParray_known_at(rank, made, code, a, i, j, k, &n) && CMParray_set_code(a, code, n, v, 0)) return v;
  return aset_slow(rank, a, CMPmake_fixnum(i), CMPmake_fixnum(j), CMPmake_fixnum(k), v);
}
/* A fixnum value stored as a C int: what a store of it as an object gives. */
static inline CMParray_inline int32_t CMPaset_fix_known(int rank, int made, int code, object a, int32_t i, int32_t j, int32_t k, int32_t v) {
  int32_t n;
  if (!CMParray_known_at(rank, made, code, a, i, j, k, &n) || !CMParray_set_code(a, code, n, OBJNULL, v))
    aset_slow(rank, a, CMPmake_fixnum(i), CMPmake_fixnum(j), CMPmake_fixnum(k), CMPmake_fixnum(v));
  return v;
}
/* The same of an array of double floats, single floats or characters,
 * read unboxed as a double, a float or a character code, and a float
 * written so (a character is stored as the object).  Where the header, the
 * element type or an index does not test so, the kernel's entry, the value
 * boxed only there; an element it gives of another type is the type error
 * of a declaration the program broke. */
static inline double CMPlf_of(object x);
static inline float CMPsf_of(object x);
static __attribute__((noinline, cold, unused)) double CMParef_lf_slow(int rank, object a, int32_t i, int32_t j, int32_t k) {
  return CMPlf_of(aref_slow(rank, a, i, j, k));
}
static __attribute__((noinline, cold, unused)) float CMParef_sf_slow(int rank, object a, int32_t i, int32_t j, int32_t k) {
  return CMPsf_of(aref_slow(rank, a, i, j, k));
}
static inline unsigned char CMPchar_of(object x) {
  if (__builtin_expect(type_of(x) != t_character, 0)) FEwrong_type_argument(make_ordinary("CHARACTER"), x);
  return char_code(x);
}
static __attribute__((noinline, cold, unused)) unsigned char CMParef_ch_slow(int rank, object a, int32_t i, int32_t j, int32_t k) {
  return CMPchar_of(aref_slow(rank, a, i, j, k));
}
static __attribute__((noinline, cold, unused)) double CMPaset_lf_slow(int rank, object a, int32_t i, int32_t j, int32_t k, double d) {
  aset_slow(rank, a, CMPmake_fixnum(i), CMPmake_fixnum(j), CMPmake_fixnum(k), make_longfloat(d));
  return d;
}
static __attribute__((noinline, cold, unused)) float CMPaset_sf_slow(int rank, object a, int32_t i, int32_t j, int32_t k, float f) {
  aset_slow(rank, a, CMPmake_fixnum(i), CMPmake_fixnum(j), CMPmake_fixnum(k), make_shortfloat(f));
  return f;
}
static inline CMParray_inline double CMParef_lf_known(int rank, int made, int code, object a, int32_t i, int32_t j, int32_t k) {
  int32_t n;
  if (CMParray_known_at(rank, made, code, a, i, j, k, &n)) return ((const double *)as_array(a)->a_self)[n];
  return CMParef_lf_slow(rank, a, i, j, k);
}
static inline CMParray_inline double CMPaset_lf_known(int rank, int made, int code, object a, int32_t i, int32_t j, int32_t k, double v) {
  int32_t n;
  if (CMParray_known_at(rank, made, code, a, i, j, k, &n)) return ((double *)as_array(a)->a_self)[n] = v;
  return CMPaset_lf_slow(rank, a, i, j, k, v);
}
static inline CMParray_inline float CMParef_sf_known(int rank, int made, int code, object a, int32_t i, int32_t j, int32_t k) {
  int32_t n;
  if (CMParray_known_at(rank, made, code, a, i, j, k, &n)) return ((const float *)as_array(a)->a_self)[n];
  return CMParef_sf_slow(rank, a, i, j, k);
}
static inline CMParray_inline float CMPaset_sf_known(int rank, int made, int code, object a, int32_t i, int32_t j, int32_t k, float v) {
  int32_t n;
  if (CMParray_known_at(rank, made, code, a, i, j, k, &n)) return ((float *)as_array(a)->a_self)[n] = v;
  return CMPaset_sf_slow(rank, a, i, j, k, v);
}
static inline CMParray_inline unsigned char CMParef_ch_known(int rank, int made, int code, object a, int32_t i, int32_t j, int32_t k) {
  int32_t n;
  if (CMParray_known_at(rank, made, code, a, i, j, k, &n)) return ((const unsigned char *)as_array(a)->a_self)[n];
  return CMParef_ch_slow(rank, a, i, j, k);
}
/* The bit at row-major index n of a bit array of rank 2 or more, and its
 * store, unchecked. */
static inline CMParray_inline int CMParray_bit(object a, int32_t n) {
  return CMPbit_get((const char *)as_array(a)->a_self, n + as_array(a)->a_offset);
}
static inline CMParray_inline int CMParray_bit_store(object a, int32_t n, int b) {
  return CMPbit_put((char *)as_array(a)->a_self, n + as_array(a)->a_offset, b);
}
static inline object CMPelti(object s, int32_t i) {
  object r = CMPvector_ref(s, i, 1);
  return r != OBJNULL ? r : elt_slowi(s, i);
}
static inline object CMPelt(object s, object i) {
  if (type_of(i) == t_fixnum) return CMPelti(s, fix(i));
  return elt_slow(s, i);
}
static inline object CMPelt_seti(object s, int32_t i, object v) {
  return CMPvector_set(s, i, v, 1) ? v : elt_set_slowi(s, i, v);
}
static inline object CMPelt_set(object s, object i, object v) {
  if (type_of(i) == t_fixnum) return CMPelt_seti(s, fix(i), v);
  return elt_set_slow(s, i, v);
}
/* CHAR and SCHAR, and their SETF: a string's character below its length;
 * the code of the character where only the code is wanted. */
static inline object CMPchari(object s, int32_t i) {
  if (type_of(s) == t_string && (uint32_t)i < (uint32_t)as_string(s)->st_fillp)
    return code_char((uint8_t)as_string(s)->st_self[i]);
  return vs_call2(Lchar, s, CMPmake_fixnum(i));
}
static inline object CMPchar(object s, object i) {
  if (type_of(i) == t_fixnum) return CMPchari(s, fix(i));
  return vs_call2(Lchar, s, i);
}
static inline object CMPchar_seti(object s, int32_t i, object c) {
  if (type_of(s) == t_string && (uint32_t)i < (uint32_t)as_string(s)->st_fillp && type_of(c) == t_character) {
    as_string(s)->st_self[i] = (char)char_code(c);
    return c;
  }
  return vs_call3(siLchar_set, s, CMPmake_fixnum(i), c);
}
static inline object CMPchar_set(object s, object i, object c) {
  if (type_of(i) == t_fixnum) return CMPchar_seti(s, fix(i), c);
  return vs_call3(siLchar_set, s, i, c);
}
/* The character predicates and case functions of a code (letters are
 * ASCII only), and DIGIT-CHAR-P's weight in radix 10, which the compiled
 * code of a character calls; any other object goes to the entries. */
static inline int CMPupper_p(int c) { return c >= 'A' && c <= 'Z'; }
static inline int CMPlower_p(int c) { return c >= 'a' && c <= 'z'; }
static inline int CMPalpha_p(int c) { return CMPupper_p(c) || CMPlower_p(c); }
static inline int CMPalnum_p(int c) { return CMPalpha_p(c) || (c >= '0' && c <= '9'); }
static inline object CMPdigit_weight(int c) { return c >= '0' && c <= '9' ? small_fixnum(c - '0') : Cnil; }
static inline int CMPchar_upcase(int c) { return CMPlower_p(c) ? c - 32 : c; }
static inline int CMPchar_downcase(int c) { return CMPupper_p(c) ? c + 32 : c; }
static inline object CMPchar_upcase_object(object c) {
  return CMPlower_p(char_code(c)) ? code_char(char_code(c) - 32) : c;
}
static inline object CMPchar_downcase_object(object c) {
  return CMPupper_p(char_code(c)) ? code_char(char_code(c) + 32) : c;
}
/* SYMBOL-NAME: the string that SYMBOL-NAME caches under SYSTEM::PNAME
 * (sSpname), read in line when that is the symbol's first property, as it
 * is on a symbol that had none when its name was first asked; any other
 * case (another property first, no cache yet, not a symbol) through
 * symbol_name, which walks the whole list, makes the string or signals. */
static inline object CMPsymbol_name(object x) {
  if (type_of(x) == t_symbol) {
    object p = as_symbol(x)->s_plist;
    if (consp(p) && as_cons(p)->c_car == sSpname && consp(as_cons(p)->c_cdr)) return as_cons(as_cons(p)->c_cdr)->c_car;
  }
  return symbol_name(x);
}
/* LENGTH of a vector is its fill pointer. */
static inline int32_t CMPlength(object s) {
  if (type_of(s) >= t_vector && type_of(s) <= t_bitvector) return as_vector(s)->v_fillp;
  return s == Cnil ? 0 : length_slow(s);
}
#endif

/* Printing and files. */
object prin1(object x, object strm);
object terpri(object strm);
void princ_str(const char *s, object sym);
void princ_char(int c, object sym);
object read_char1(object in, object eof);
object read_byte1(object in, object eof);
int writec_stream(int c, object strm);
int file_exists(object x);

/* A float result that compiled code computes unboxed: an infinity or a
 * NaN, which only an overflow makes of finite operands, signals the
 * overflow error, as the generic operation does when it makes the float,
 * so that no comparison, store, conversion or division by it takes it as a
 * value.  An operand of a checked +, - or * that is itself such a result
 * is written without its own check (cmp/cmpinline.lsp): these operations
 * give an infinity or a NaN again, which the outer check finds. */
static inline double CMPlf(double d) {
  if (__builtin_expect(!__builtin_isfinite(d), 0)) float_overflow();
  return d;
}
static inline float CMPsf(float f) {
  if (__builtin_expect(!__builtin_isfinite(f), 0)) float_overflow();
  return f;
}

/* The value of a boxed float that is declared of one format: an object of
 * the other format (or not a float) is the type error at every safety, so
 * that the bits of one format are never read as the other's. */
static inline double CMPlf_of(object x) {
  if (__builtin_expect(type_of(x) != t_longfloat, 0)) FEwrong_type_argument(make_ordinary("LONG-FLOAT"), x);
  return lf(x);
}
static inline float CMPsf_of(object x) {
  if (__builtin_expect(type_of(x) != t_shortfloat, 0)) FEwrong_type_argument(make_ordinary("SHORT-FLOAT"), x);
  return sf(x);
}

/* Complex numbers of double floats kept unboxed by compiled code: the two
 * parts.  The arithmetic is that of the kernel's generic functions, step
 * for step, so that the results are the same to the bit; a real operand
 * is a complex whose imaginary part is the float zero, which the kernel
 * adds and multiplies too (0.0 + -0.0 is 0.0). */
#ifndef __cplusplus
typedef struct { double re, im; } cdouble;
static inline cdouble cd_make(double re, double im) {
  cdouble z;
  z.re = re;
  z.im = im;
  return z;
}
/* A value declared such a complex that is not a complex (NIL bound for a
 * missing value) has no parts to read: it reads as zero. */
static inline cdouble cd_of(object x) {
  if (type_of(x) != t_complex) return cd_make(0.0, 0.0);
  return cd_make(lf(as_complex(x)->cmp_real), lf(as_complex(x)->cmp_imag));
}
static inline cdouble cd_add(cdouble a, cdouble b) { return cd_make(a.re + b.re, a.im + b.im); }
static inline cdouble cd_sub(cdouble a, cdouble b) { return cd_make(a.re - b.re, a.im - b.im); }
static inline cdouble cd_mul(cdouble a, cdouble b) {
  return cd_make(a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im);
}
static inline cdouble cd_neg(cdouble a) { return cd_make(-a.re, -a.im); }
/* CMPlf of a complex result: an infinity or a NaN in either part signals
 * the overflow error, as the generic operation does when it makes the
 * parts.  The four operations above give such a part whenever an operand
 * has one. */
static inline cdouble cd_finite(cdouble z) {
  if (__builtin_expect(!(__builtin_isfinite(z.re) && __builtin_isfinite(z.im)), 0)) float_overflow();
  return z;
}
/* A part of a complex variable that may hold an unchecked infinity or NaN
 * in either part, going into a checked +, - or *: a non-finite other part
 * makes the result a NaN (x - (y - y) is x, signed zeros too, for a finite
 * y, and a NaN otherwise), which the outer check finds as it finds this
 * part's own infinity. */
static inline double cd_re(cdouble z) { return z.re - (z.im - z.im); }
static inline double cd_im(cdouble z) { return z.im - (z.re - z.re); }
/* Float division: a zero divisor signals the error the generic division
 * signals, and an overflowing quotient the overflow error (CMPlf). */
static inline double CMPdiv_lf(double a, double b) {
  if (b == 0.0) zero_divisor();
  return CMPlf(a / b);
}
static inline float CMPdiv_sf(float a, float b) {
  if (b == 0.0f) zero_divisor();
  return CMPsf(a / b);
}
/* The quotient of two fixnums known to divide exactly; a zero divisor
 * signals as the generic division does, and the quotient of the most
 * negative fixnum by -1 wraps instead of trapping. */
static inline int32_t CMPdiv_fix(int32_t a, int32_t b) {
  if (b == 0) zero_divisor();
  return (int32_t)((int64_t)a / b);
}
/* Allocates; an overflowing value signals.  The double float object of a
 * value compiled code computed unboxed (make_longfloat keeps a negative
 * zero's sign). */
static inline object make_double(double d) { return make_longfloat(d); }
/* Allocates; an overflowing part signals. */
static inline object make_cdouble(cdouble z) {
  object *base = vs_top, c;
  vs_push(make_double(z.re));
  vs_push(make_double(z.im));
  c = alloc_object(t_complex);
  as_complex(c)->cmp_real = base[0];
  as_complex(c)->cmp_imag = base[1];
  vs_top = base;
  return c;
}
#endif

/* FLOAT of anything with a double prototype, unboxed: a fixnum or a double
 * in line, any other number (and the error of anything else) through FLOAT's
 * entry. */
void Lfloat(void);
#ifndef __cplusplus
/* Allocates; may signal. */
static inline double CMPfloat_lf(object x, double prototype) {
  if (type_of(x) == t_fixnum) return (double)fix(x);
  if (type_of(x) == t_longfloat) return lf(x);
  return lf(vs_call2(Lfloat, x, make_double(prototype)));
}
#endif

/* Allocates; may signal.  RANDOM of a double-float limit, unboxed: the
 * kernel's own computation, anything it does not do (a limit not positive,
 * *RANDOM-STATE* not a random state) by RANDOM's entry. */
double random_double(double limit);

/* FFLOOR, FCEILING, FTRUNCATE and FROUND (CMP_FLOOR ... CMP_ROUND) as
 * compiled code computes their first value, always a double float: that of
 * the library's function is (FLOAT q r) of q, the integer quotient of the
 * arguments as doubles, so it is the integral double nearest x/y in the
 * rounding direction (halves to even for FROUND), with a zero always +0.0
 * (q is the integer 0); beyond 2^52 every double is integral already.  The
 * one-argument forms divide by 1.0.  Whatever the function signals (a zero
 * divisor, an overflowing quotient, or an overflow of the remainder x - q*y
 * that it computes as well) is its own: such arguments, and any that are
 * not double floats, go to the function itself through
 * float_rounding_call (Y OBJNULL for the one-argument form), which gives
 * its first value. */
enum { CMP_FLOOR, CMP_CEILING, CMP_TRUNCATE, CMP_ROUND };
object float_rounding_call(int32_t mode, object x, object y);
#ifndef __cplusplus
static inline double CMPintegral_lf(double d, int mode) {
  double t, f;
  if (!(d < 4503599627370496.0 && d > -4503599627370496.0)) return d;
  t = (double)(int64_t)d; /* toward zero, a zero +0.0 */
  switch (mode) {
    case CMP_FLOOR: return t > d ? t - 1.0 : t;
    case CMP_CEILING: return t < d ? t + 1.0 : t;
    case CMP_TRUNCATE: return t;
    default:
      f = d - t; /* exact */
      if (f > 0.5 || (f == 0.5 && ((int64_t)t & 1))) return t + 1.0;
      if (f < -0.5 || (f == -0.5 && ((int64_t)t & 1))) return t - 1.0;
      return t;
  }
}
/* Allocates and signals only where the function would. */
static inline double CMPfround_lf(double x, double y, int mode) {
  double d = x / y, q, r;
  if (__builtin_expect(__builtin_isfinite(d), 1)) {
    q = CMPintegral_lf(d, mode);
    r = x - q * y;
    if (__builtin_expect(__builtin_isfinite(r), 1)) {
      /* A quotient that underflowed or rounded across an integer leaves
       * the remainder outside its mode's range: q moves by one, as the
       * function's does. */
      if (r != 0.0) switch (mode) {
        case CMP_FLOOR: if ((r < 0) != (y < 0)) q -= 1.0; break;
        case CMP_CEILING: if ((r < 0) == (y < 0)) q += 1.0; break;
        case CMP_TRUNCATE: if ((r < 0) != (x < 0)) q += (x < 0) == (y < 0) ? -1.0 : 1.0; break;
        default: break;
      }
      return q;
    }
  }
  return lf(float_rounding_call(mode, make_double(x), make_double(y)));
}
#endif

/* Allocates; may signal.  LOGAND, LOGIOR, LOGXOR and LOGEQV of two
 * arguments and ASH by a fixnum count, called directly by compiled code
 * for arguments not known to be fixnums: integers of up to two words are
 * done in registers, and anything else goes to the function's value-stack
 * entry, so that every check and error is the function's own.  The _fix
 * forms take a fixnum second argument as a C int. */
object integer_logand2(object x, object y);
object integer_logior2(object x, object y);
object integer_logxor2(object x, object y);
object integer_logeqv2(object x, object y);
object integer_logand_fix(object x, int32_t y);
object integer_logior_fix(object x, int32_t y);
object integer_logxor_fix(object x, int32_t y);
object integer_logeqv_fix(object x, int32_t y);
object integer_ash(object x, int32_t n);
/* Allocates; may signal.  (LDB (BYTE size pos) x) for a size and a
 * position that are not negative: an integer's field read from its words,
 * anything else through LDB itself; siLldb_field is the value-stack entry
 * of SYSTEM::LDB-FIELD, the same on (size pos x). */
object integer_ldb(object x, int32_t size, int32_t pos);
void siLldb_field(void);

/* Integer arithmetic in machine words: where only the low bits of integer
 * operations count (under a LOGAND with a non-negative bounded argument),
 * compiled code computes them in uint64_t from each operand's low 64 bits
 * in two's complement, once every operand is known to be an integer. */
static inline int CMPintegerp(object x) {
  return type_of(x) == t_fixnum || type_of(x) == t_bignum;
}
/* The low 64 bits of a bignum's magnitude, whose words come most
 * significant first. */
static inline uint64_t CMPmagnitude64(GEN u) {
  int32_t n = lgef(u);
  uint64_t m = n > 2 ? u[n - 1] : 0;
  if (n > 3) m |= (uint64_t)u[n - 2] << 32;
  return m;
}
/* The low 64 bits of integer X in two's complement: a fixnum sign-extended,
 * a bignum's magnitude negated when it is negative. */
static inline uint64_t CMPlow64(object x) {
  uint64_t m;
  if (type_of(x) == t_fixnum) return (uint64_t)(int64_t)fix(x);
  m = CMPmagnitude64(as_bignum(x)->big_self);
  return signe(as_bignum(x)->big_self) < 0 ? 0 - m : m;
}
/* Whether X is an integer in [-2^B, 2^B), B from 1 to 63: where logical
 * operations and shifts of such integers stay within 64 bits, they are
 * computed in a word too. */
static inline int CMPfits64(object x, int b) {
  uint64_t m, limit = (uint64_t)1 << b;
  if (type_of(x) == t_fixnum) return b >= 31 || (fix(x) >= -(int32_t)limit && fix(x) < (int32_t)limit);
  if (type_of(x) != t_bignum || lgef(as_bignum(x)->big_self) > 4) return 0;
  m = CMPmagnitude64(as_bignum(x)->big_self);
  return signe(as_bignum(x)->big_self) < 0 ? m <= limit : m < limit;
}
/* An integer of a range within a word, kept by compiled code as an
 * int64_t: a bignum's low 64 bits are its value in two's complement.  Any
 * other object is read as fix reads it, the type declared being trusted
 * as a fixnum's is. */
static inline int64_t CMPint64(object x) {
  return type_of(x) == t_bignum ? (int64_t)CMPlow64(x) : (int64_t)fix(x);
}
/* The first value of a call of a function of the file whose native entry
 * returns a word, made through its link cell while that holds another
 * function (redefined, traced): it must be of the type the file's
 * definition promised its callers there. */
static inline object CMPtwin_fixnum(object x) {
  if (__builtin_expect(type_of(x) != t_fixnum, 0)) FEwrong_type_argument(make_ordinary("FIXNUM"), x);
  return x;
}
static inline object CMPtwin_int64(object x) {
  if (__builtin_expect(!CMPfits64(x, 63), 0))
    FEwrong_type_argument(list(2, make_ordinary("SIGNED-BYTE"), make_fixnum(64)), x);
  return x;
}
/* A variable of no declared type that machine-word arithmetic assigns and
 * reads lives in two C variables: an object O, OBJNULL while the value is
 * the integer in the int64_t W.  The word is boxed where an object is
 * wanted, once: the box stays in O. */
static inline object CMPdual(object *o, int64_t w) {
  return *o != OBJNULL ? *o : (*o = fix_exact(w));
}
static inline int CMPdual_integerp(object o) { return o == OBJNULL || CMPintegerp(o); }
/* An index given as an object: a fixnum, and its value; the same of a
 * DUAL variable, whose word is read without boxing it. */
#define CMPindexp(x) (type_of(x) == t_fixnum)
#define CMPindex(x) fix(x)
static inline int CMPdual_indexp(object o, int64_t w) {
  return o == OBJNULL ? w == (int32_t)w : type_of(o) == t_fixnum;
}
static inline int32_t CMPdual_index(object o, int64_t w) { return o == OBJNULL ? (int32_t)w : fix(o); }
/* The test of a template's fast path whose other path takes any value: a
 * DUAL variable that holds its word, a fixnum.  A box it holds goes the
 * other way; on the fast path the C compiler then knows the variable to
 * hold its word, and CMPdual_index reads it without a second test. */
static inline int CMPdual_word_indexp(object o, int64_t w) { return o == OBJNULL && w == (int32_t)w; }
/* The value known to be an integer within a word, as CMPint64 reads it. */
static inline int64_t CMPdual_int64(object o, int64_t w) { return o == OBJNULL ? w : CMPint64(o); }
static inline uint64_t CMPdual_low64(object o, int64_t w) {
  return o == OBJNULL ? (uint64_t)w : CMPlow64(o);
}
static inline int CMPdual_fits64(object o, int64_t w, int b) {
  if (o != OBJNULL) return CMPfits64(o, b);
  return b >= 63 || (w >= -((int64_t)1 << b) && w < ((int64_t)1 << b));
}
/* Otherwise the operations run as calls of their value-stack entries, in
 * the order of the source: each operand's value is pushed in turn, and
 * CMPvs_call replaces the top N values by the entry's first value on them;
 * vs_pop takes the last one. */
static inline void CMPvs_push(object x) {
  if (vs_top >= vs_limit) vs_overflow();
  *vs_top++ = x;
}
static inline void CMPvs_call(void (*entry)(void), int n) {
  object *base = vs_base, *args = vs_top - n, r;
  vs_base = args;
  entry();
  r = vs_base[0];
  vs_base = base;
  vs_top = args;
  *vs_top++ = r;
}

#ifdef __cplusplus
}
#endif

#endif /* TARVI_CMPINCLUDE_H */
