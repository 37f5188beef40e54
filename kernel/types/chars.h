// chars.h: characters, strings and packages as the kernel's units use them.
//
// Characters are the 256 codes of an 8-bit set, with font and bits always 0.
// Every character value is one of the static objects of character_table1,
// so making a character never allocates.  The table is indexed from -128:
// entries 0..255 have codes 0..255, and entries -128..-1 are second objects
// of codes 128..255, so a signed C char finds an object of the right code
// (CHAR= agrees with the unsigned entry; EQ does not).  Functions that make
// a character from a number or a byte index with the unsigned code.
//
// Letters are ASCII only: codes of 128 and above are never letters and
// never change case.
//
// A string's length is its fill pointer.  A symbol keeps its name where a
// string keeps its body and length, so the name functions below take either.
#pragma once

#include "types/types.h"

// The limits of the character set, as the compiler's header names them.
#define CHCODELIM 256
#define CHFONTLIM 1
#define CHBITSLIM 1

extern "C" {

/* ---------------------------------------------------------------------- *
 * Characters
 * ---------------------------------------------------------------------- */


// The names of the named characters: one shared string each.
extern object STreturn, STspace, STrubout, STpage, STtab, STbackspace, STlinefeed, STnewline;

int digitp(int c, int radix);          // weight of code c in radix, or -1
int digit_weight(int w, int radix);    // character code of weight w, or -1
int char_eq(object x, object y);
int char_cmp(object x, object y);      // -1, 0, 1: font, then bits, then code
int char_equal(object x, object y);    // codes equal after case folding
int char_compare(object x, object y);  // -1, 0, 1 on folded codes
object coerce_to_character(object x);  // may signal (correctable)
void init_character(void);
void init_character_function(void);

/* ---------------------------------------------------------------------- *
 * Strings
 * ---------------------------------------------------------------------- */

object copy_simple_string(object x);   // allocates
int string_equal(object x, object y);  // same length, letters compared without case
void get_string_start_end(object string, object start, object end, int32_t *ps, int32_t *pe);
int member_char(int c, object bag);
int char_capitalize(int c, int *word_start);
void init_string_function(void);

/* ---------------------------------------------------------------------- *
 * Packages (beyond the entry points in types.h)
 * ---------------------------------------------------------------------- */

extern object uninterned_list;
int32_t suitable_package_size(int32_t n);
object coerce_to_package(object x);
object current_package(void);
object in_package(object name, object nicknames, object uses, int isize, int esize);
object rename_package(object pkg, object name, object nicknames);
int unintern(object sym, object pkg);
void unexport(object sym, object pkg);
void shadowing_import(object sym, object pkg);
void shadow(object name, object pkg);
void use_package(object x, object pkg);
void unuse_package(object x, object pkg);
void rehash_pack(object **table, int32_t *size, int32_t new_size);
int member_string_equal(object x, object list);
LISP_NORETURN void no_package(object name);
LISP_NORETURN void package_already(object name);
void init_package_function(void);

}  // extern "C"

// The character object of an unsigned code 0..255.
inline object code_char(int c) { return (object)&character_table[c]; }

// ASCII classification; codes of 128 and above are in no class.
inline bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
inline bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
inline bool is_alpha(int c) { return is_upper(c) || is_lower(c); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline int char_upcase(int c) { return is_lower(c) ? c - 32 : c; }
inline int char_downcase(int c) { return is_upper(c) ? c + 32 : c; }

inline uint8_t *string_bytes(object s) { return (uint8_t *)as_string(s)->st_self; }
