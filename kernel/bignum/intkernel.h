/*
 * intkernel.h: the integer kernel, sign-magnitude multi-word integers on
 * 32-bit words, computed on a private scratch stack.
 *
 * Plain C so that the part generated code needs can be copied into
 * cmpinclude.h unchanged.
 *
 * A kernel number (GEN) is a pointer to its word 0:
 *   word 0  bits 24-31 type (1 integer), 16-23 reference byte (1 on the
 *           stack, 0 given back, 255 permanent), 0-15 lg: words allocated;
 *   word 1  bits 24-31 sign (signed byte: 1, -1, 0), 16-23 not significant,
 *           0-15 lgef: words in use, header included, 2 for zero;
 *   words 2 .. lgef-1  the magnitude in base 2^32, most significant first.
 * Invariants of every result: lgef <= lg <= 65535; word 2 is nonzero unless
 * the number is zero, and zero has sign 0 and lgef 2.  Readers of word 1 use
 * only its sign byte and its low 16 bits.
 *
 * The scratch stack grows down from `top` to `bot`; `avma` is the byte
 * address of its lowest word in use.  Allocation lowers avma and never frees;
 * a caller saves avma, calls the kernel, copies the result out and stores the
 * saved avma back.  When no computation is under way avma == top.  The
 * kernel never modifies an operand, and an error gives back the scratch space
 * of the kernel call it abandons, leaving avma where that call found it.
 *
 * No entry allocates in the heap (so none collects) or calls Lisp, except
 * init_intkernel, which registers SYSTEM::MULTIPLY-BIGNUM-STACK, and
 * set_int_stack and multiply_bignum_stack, which take the stack's block from
 * lisp_malloc (multiply_bignum_stack from an address region reserved for it
 * when the size fits there; from then on an allocation that finds the stack
 * full lowers bot within the region instead of failing).  An entry that meets an error signals it through bignum_err
 * (a Lisp error through FEerror) and does not return.  The first comment
 * line of every function that can reach bignum_err says "May signal." (core.h
 * tells the lines apart); the area's one Lisp entry, MULTIPLY-BIGNUM-STACK,
 * may allocate and signal, and its definition carries no such line.
 */
#ifndef TARVI_INTKERNEL_H
#define TARVI_INTKERNEL_H

#include <stddef.h>
#include <stdint.h>

#include "cmpinclude.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t *GEN;
typedef uint32_t *GEN1;
typedef uint32_t our_ulong;

/* signe, lg, setlg, lgef, setlgef, avma, save_avma and restore_avma, and
 * the entries generated code calls (stoi, addii, otoi, setq_ii, setq_io,
 * isetq_fix), are in cmpinclude.h. */

/* Type codes of word 0. */
enum {
  INT_TYPE_INTEGER = 1,
  INT_TYPE_REAL = 2,
  INT_TYPE_FRACTION = 4,
  INT_TYPE_COMPLEX = 6,
  INT_TYPE_POLYNOMIAL = 10
};

#define INT_MAX_WORDS 65535          /* the largest lg a code word can hold */
#define INT_INITIAL_STACK_BYTES 400  /* the static block of a first start */
#define INT_STACK_REGION_BYTES (64u << 20)  /* the region the stack grows in */

/* The third argument of dvmdii that asks for the remainder alone. */
#define ONLY_REM ((GEN *)(intptr_t)-1)

/* Error codes of bignum_err (the others are listed with their raisers). */
enum {
  INT_ERR_AFFSI_SHORT = 1,
  INT_ERR_ITOS_RANGE = 2,
  INT_ERR_TOO_SHORT = 3,
  INT_ERR_EXPONENT = 11,
  INT_ERR_MUL_OVERFLOW = 17,
  INT_ERR_DIVSS_ZERO = 23,
  INT_ERR_DIVSI_ZERO = 24,
  INT_ERR_DIVIS_ZERO = 26,
  INT_ERR_DVMDII_ZERO = 36,
  INT_ERR_MODSS_ZERO = 38,
  INT_ERR_RESSS_ZERO = 40,
  INT_ERR_STACK = 44,
  INT_ERR_GEREPILE = 46,
  INT_ERR_TOO_LONG = 47            /* a number longer than 65535 words */
};

/* The scratch stack and the kernel's registers. */
extern uintptr_t bot, top;
extern int32_t hiremainder;         /* remainder of the single-word divisions */
extern int32_t in_saved_avma;
extern uintptr_t computation_avma;  /* avma at entry of the outermost open kernel computation, 0 if none */
extern uint32_t initial_int_stack[INT_INITIAL_STACK_BYTES / 4];
extern uintptr_t int_stack_floor;   /* the lowest address the stack grows to in its region */

/* Permanent constants (reference byte 255). */
extern GEN gzero, gnil, gun, gdeux, ghalf, gi;
extern GEN icopy_x;
extern uint32_t MOST_NEGS[3], ABS_MOST_NEGS[3];
extern const uint8_t tabshi[16];
extern const int32_t lontyp[30];

/* Errors: signal the Lisp error of the code; never return. */
#ifdef __cplusplus
[[noreturn]]
#endif
void bignum_err(int code);
const char *bignum_error_message(int code);

/* Allocation and copying. */
GEN cgeti(int32_t n);
GEN cgetg(int32_t n, int32_t type);
GEN icopy(GEN x);
GEN negi(GEN x);
GEN absi(GEN x);
int32_t itos(GEN x);
void affsi(int32_t s, GEN x);
void affii(GEN x, GEN y);

/* Comparison. */
int32_t cmpii(GEN x, GEN y);
int32_t cmpsi(int32_t s, GEN x);

/* Addition, subtraction, multiplication. */
GEN addsi(int32_t s, GEN x);
GEN addss(int32_t s, int32_t t);
GEN subii(GEN x, GEN y);
GEN subsi(int32_t s, GEN x);
GEN subss(int32_t s, int32_t t);
GEN mulii(GEN x, GEN y);
GEN mulsi(int32_t s, GEN x);
GEN mulss(int32_t s, int32_t t);
GEN powerii(GEN x, GEN n);

/* Shifts, valuation and size. */
GEN shifti(GEN x, int32_t n);
GEN shifts(int32_t s, int32_t n);
int32_t vals(uint32_t w);
int32_t vali(GEN x);
int32_t expi(GEN x);

/* Word primitives. */
uint32_t mulul3(uint32_t a, uint32_t b, uint32_t *h);
uint32_t divul3(uint32_t a, uint32_t b, uint32_t *r);
int32_t bfffo(uint32_t w);

/* Division: quotients truncate, remainders take the dividend's sign. */
GEN dvmdii(GEN x, GEN y, GEN *z);
GEN divis(GEN x, int32_t s);
GEN divsi(int32_t s, GEN x);
GEN divss(int32_t s, int32_t t);
GEN resis(GEN x, int32_t s);
GEN ressi(int32_t s, GEN x);
GEN resss(int32_t s, int32_t t);
GEN modis(GEN x, int32_t s);
GEN modsi(int32_t s, GEN x);
GEN modss(int32_t s, int32_t t);
GEN modii(GEN x, GEN y);
int32_t mpdivis(GEN x, GEN y, GEN z);
int32_t divise(GEN x, GEN y);

/* The non-negative greatest common divisor (gzero for two zeros). */
GEN gcdii(GEN x, GEN y);

/* In-place helpers for compiled code: z := ... */
void mulsii(int32_t s, GEN x, GEN z);
void addsii(int32_t s, GEN x, GEN z);
int32_t divisii(GEN x, int32_t s, GEN z);

/* Conversions for printing and for floating reals. */
GEN convi(GEN x);
GEN confrac(GEN x);
GEN mptrunc(GEN x);
GEN mpent(GEN x);

/* Stack management. */
GEN gerepile(uintptr_t av, uintptr_t tetpil, GEN q);
void cgiv(GEN x);
void init_intkernel(void);
void *set_int_stack(int32_t nbytes);
void restore_int_stack(void);  /* at a restart: makes a stack kept in the growable region usable */
int32_t multiply_bignum_stack(int32_t n);

#ifdef __cplusplus
}
#endif

#endif /* TARVI_INTKERNEL_H */
