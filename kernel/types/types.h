// types.h: the Lisp data types as the other areas use them: packages,
// strings, lists and their searches, fixnums, arrays, sequences, hash tables
// and structures.  The units of the area share more among themselves in
// chars.h, list.h, num.h, aggregates.h and argcheck.h.
//
// The Lisp entry functions of this area (its LISP_FUNCTION and SI_FUNCTION
// definitions and the value-stack functions it registers by name) all may
// allocate and signal; their definitions carry no line that says so (core.h
// says what the other functions' first comment lines tell).
#pragma once

#include "core/core.h"

extern "C" {

// Packages.
extern object lisp_package, user_package, keyword_package, system_package;
extern struct package *pack_pointer;
extern int intern_flag;
enum { INTERNAL = 1, EXTERNAL = 2, INHERITED = 3 };
uint32_t pack_hash(object name);
object make_package(object name, object nicknames, object uses, int isize, int esize);
object intern(object name, object pkg);
object find_symbol(object name, object pkg);
object find_package(object name);
void export_symbol(object sym, object pkg);
void import_symbol(object sym, object pkg);
void init_package(void);
void init_array_function(void);
void init_sequence_function(void);
void init_structure_function(void);
void init_hash(void);

// Strings.
object alloc_simple_string(int32_t len);
object make_string_copy(const char *s, int32_t len);
int string_eq(object a, object b);
char *object_to_cstring(object x, char *buf, size_t size);

// Lists.  The checked car and cdr are declared in cmpinclude.h.
extern void *alloca_val;
[[noreturn]] void FEwrong_type_list(object x);
object kar(object x);
object kdr(object x);
object caar(object), cadr(object), cdar(object), cddr(object), caaar(object), caadr(object),
    cadar(object), caddr(object), cdaar(object), cdadr(object), cddar(object), cdddr(object),
    caaaar(object), caaadr(object), caadar(object), caaddr(object), cadaar(object),
    cadadr(object), caddar(object), cadddr(object), cdaaar(object), cdaadr(object),
    cdadar(object), cdaddr(object), cddaar(object), cddadr(object), cdddar(object),
    cddddr(object);
object nth(int32_t n, object x);
object nthcdr(int32_t n, object x);
void stack_cons(void);
object copy_list(object x);
object copy_alist(object x);
object copy_tree(object x);
object on_stack_list(int n, ...);
object on_stack_list_vector(int n, object *v);
object on_stack_make_list(int n);
object copy_off_stack_tree(object x);
void init_list_function(void);

// List searching.  The installed test (setupTEST) serves the native entries
// tree_equal to nsublis; their callers save and restore it around use.
int member_eq(object x, object l);
void delete_eq(object x, object *lp);
int eq(object x, object y);
void setupTEST(object item, object test, object test_not, object key);
int tree_equal(object x, object y);
void subst(object new_obj, object tree);        // leaves the result on the value stack
void nsubst(object new_obj, object *place);
void sublis(object alist, object tree);         // leaves the result on the value stack
void nsublis(object alist, object *place);

// Numbers (the least the foundation needs).
void init_fixnum(void);
void init_fixnum_function(void);

// Arrays, sequences, hash tables and structures: the entries other units use
// (types/aggregates.h has the rest).
object make_vector1(int32_t n, int32_t code, object staticp, object fillp, object initial,
                    object displaced_to, object offset);
void array_allocself(object a, int staticp, object initial);   // initial OBJNULL: no fill
void adjust_displaced(object a, intptr_t delta);   // a's body moved by delta bytes
object alloc_simple_vector(int32_t n, int code);   // header only, no body
object alloc_simple_bitvector(int32_t n);
uint32_t hash_eql(object x);
uint32_t hash_equal(object x, int depth);
struct htent *gethash(object key, object table);
void sethash(object key, object table, object value);
void clrhash(object table);   // every slot empty
// Allocates: an empty EQ table of `size` slots with the default growth.
object make_eq_hash_table(int32_t size);
object structure_to_list(object x);
int structure_equalp(object x, object y);   // two structures, slot by slot

}  // extern "C"
