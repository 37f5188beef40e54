// package.cpp: packages and interning.
//
// A package keeps its internal and external symbols in two tables of
// buckets; a bucket is a list of symbols ending in NIL.  A symbol sits in
// the bucket pack_hash(name) mod the size of the table that holds it, and is
// present in a package when it is in one of the two tables (never both).
// Tables are contiguous blocks, so they never move and a bucket address
// stays valid across the allocations of an operation.  All packages are
// chained from pack_pointer, newest first; no package is ever unlinked.
//
// The bucket order is visible (package iteration walks the tables), so
// every insertion pushes on the head of its bucket and a rebuild walks the
// old buckets from index 0, each chain from its head.
//
// Package names compare with string_equal (ASCII case ignored), symbol
// names exactly.  A name may be given as a string or a symbol.
#include "types/chars.h"
#include "host/host.h"

#include "types/argcheck.h"

#include <string.h>

WORLD object lisp_package, user_package, keyword_package, system_package;
WORLD struct package *pack_pointer;
WORLD int intern_flag;
WORLD object uninterned_list;
KEYWORD_IN(init_package_function, kw_external, "EXTERNAL");
KEYWORD_IN(init_package_function, kw_inherited, "INHERITED");
KEYWORD_IN(init_package_function, kw_internal, "INTERNAL");
KEYWORD_IN(init_package_function, kw_nicknames, "NICKNAMES");
KEYWORD_IN(init_package_function, kw_use, "USE");

static const int32_t package_sizes[] = {97,    251,    509,    1021,   2039,   4093,   8191,
                                        16381, 32749,  65521,  131071, 262139, 524287, 1048573};
static constexpr int32_t largest_package_size = 1048573;

extern "C" int32_t suitable_package_size(int32_t n) {
  if (n > 999999) return largest_package_size;
  for (int32_t s : package_sizes)
    if (s >= n) return s;
  return largest_package_size;
}

/* ---------------------------------------------------------------------- *
 * The name hash
 * ---------------------------------------------------------------------- */

// A few characters of the name at fixed places, each a signed byte shifted
// left and summed with 32-bit wrap-around; the sign bit is cleared.
extern "C" uint32_t pack_hash(object name) {
  int32_t n = as_string(name)->st_fillp;
  const int8_t *c = (const int8_t *)as_string(name)->st_self;
  auto at = [c](int32_t i, int k) { return (uint32_t)(int32_t)c[i] << k; };
  uint32_t h;
  switch (n) {
    case 0: h = 0; break;
    case 1: h = at(0, 0); break;
    case 2: h = at(0, 0) + at(1, 8); break;
    case 3: h = at(0, 0) + at(1, 8) + at(2, 16); break;
    case 4: h = at(0, 0) + at(1, 8) + at(2, 16) + at(3, 24); break;
    case 5: h = at(0, 0) + at(1, 8) + at(2, 16) + at(3, 24) + at(4, 13); break;
    case 6: h = at(1, 0) + at(3, 8) + at(4, 13) + at(5, 23) + at(0, 5) + at(2, 15); break;
    case 7: h = at(1, 0) + at(3, 8) + at(4, 13) + at(5, 23) + at(6, 5) + at(2, 15); break;
    case 8: h = at(1, 0) + at(3, 8) + at(5, 13) + at(7, 23) + at(2, 5) + at(4, 15); break;
    case 9:
    case 10: h = at(1, 0) + at(4, 8) + at(6, 13) + at(8, 23) + at(5, 5) + at(7, 15); break;
    default:
      h = at(3, 0) + at(6, 8) + at(n - 2, 13) + at(n - 4, 23) + at(1, 5) + at(n - 1, 15);
      if (n >= 16) h += at(7, 5) + at(10, 15);
  }
  return h & 0x7fffffffu;
}

/* ---------------------------------------------------------------------- *
 * Tables and small list helpers
 * ---------------------------------------------------------------------- */

static inline struct package *pkg_of(object p) { return &p->p; }

// Allocates.
static object *new_table(int32_t size) {
  object *t = (object *)alloc_contblock(size * (int32_t)sizeof(object));
  for (int32_t i = 0; i < size; i++) t[i] = Cnil;
  return t;
}

static inline object *internal_bucket(struct package *p, uint32_t h) { return &p->p_internal[h % p->p_internal_size]; }
static inline object *external_bucket(struct package *p, uint32_t h) { return &p->p_external[h % p->p_external_size]; }

static object bucket_find(object bucket, object name) {
  for (; bucket != Cnil; bucket = as_cons(bucket)->c_cdr)
    if (string_eq(as_cons(bucket)->c_car, name)) return as_cons(bucket)->c_car;
  return OBJNULL;
}

// Unlink the first cell holding x; true when there was one.
static bool delete_first(object *place, object x) {
  for (; *place != Cnil; place = &as_cons(*place)->c_cdr)
    if (as_cons(*place)->c_car == x) {
      *place = as_cons(*place)->c_cdr;
      return true;
    }
  return false;
}

// Allocates.
static void push_on(object *place, object x) { *place = make_cons(x, *place); }

// Allocates.
static void push_internal(struct package *p, object sym) {
  push_on(internal_bucket(p, pack_hash(sym)), sym);
  p->p_internal_fp++;
}

// Allocates.
static void push_external(struct package *p, object sym) {
  push_on(external_bucket(p, pack_hash(sym)), sym);
  p->p_external_fp++;
}

// Allocates.
// Rebuild a table to new_size buckets, reusing the cells of the old chains.
extern "C" void rehash_pack(object **table, int32_t *size, int32_t new_size) {
  int saved = begin_no_interrupt();
  object *old = *table;
  int32_t old_size = *size;
  object *fresh = new_table(new_size);
  *table = fresh;
  *size = new_size;
  for (int32_t i = 0; i < old_size; i++) {
    for (object l = old[i]; l != Cnil;) {
      object next = as_cons(l)->c_cdr;
      object *b = &fresh[pack_hash(as_cons(l)->c_car) % new_size];
      as_cons(l)->c_cdr = *b;
      *b = l;
      l = next;
    }
  }
  end_no_interrupt(saved);
}

// Allocates.
// A symbol leaving a package: it loses that home, and a special or constant
// one is kept alive on uninterned_list.
static void drop_symbol(object sym, object pkg) {
  if (as_symbol(sym)->s_hpack == pkg) as_symbol(sym)->s_hpack = Cnil;
  if (as_symbol(sym)->s_stype != stp_ordinary) push_on(&uninterned_list, sym);
}

/* ---------------------------------------------------------------------- *
 * Finding packages
 * ---------------------------------------------------------------------- */

// Signals.
extern "C" void no_package(object name) { FEerror("There is no package with the name ~A.", 1, name); }

// Signals.
extern "C" void package_already(object name) { FEerror("A package with the name ~A already exists.", 1, name); }

extern "C" int member_string_equal(object x, object list) {
  for (; list != Cnil; list = as_cons(list)->c_cdr)
    if (string_equal(x, as_cons(list)->c_car)) return 1;
  return 0;
}

// Allocates; may signal.
extern "C" object find_package(object name) {
  if (type_of(name) != t_string && type_of(name) != t_symbol)
    FEwrong_type_argument(TSor_string_symbol, name);
  for (struct package *p = pack_pointer; p; p = p->p_link)
    if (string_equal(p->p_name, name) || member_string_equal(name, p->p_nicknames)) return (object)p;
  return Cnil;
}

// Allocates; may signal.
extern "C" object coerce_to_package(object x) {
  if (type_of(x) == t_package) return x;
  object p = find_package(x);
  if (p == Cnil) no_package(x);
  return p;
}

// May signal.
extern "C" object current_package(void) {
  object x = as_symbol(sLApackageA)->s_dbind;
  if (x == OBJNULL || type_of(x) != t_package)
    standard_value_lost(sLApackageA, user_package, "The value of *PACKAGE*, ~S, was not a package.");
  return x;
}

// Allocates; may signal.
// A package name or nickname: a string as it is, a symbol's name as a string.
static object name_string(object name) {
  return type_of(name) == t_symbol ? coerce_to_string(name) : name;
}

/* ---------------------------------------------------------------------- *
 * Making and changing packages
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// A proper list of names (strings or symbols), or of package designators:
// checked before anything changes, so that a bad element fails before
// signals are deferred and before a package is half made.
static void check_names(object list, bool packages_too) {
  for (object l = list; l != Cnil; l = as_cons(l)->c_cdr) {
    if (type_of(l) != t_cons) FEwrong_type_argument(make_ordinary("LIST"), l);
    enum type t = type_of(as_cons(l)->c_car);
    if (t != t_string && t != t_symbol && !(packages_too && t == t_package))
      FEwrong_type_argument(TSor_string_symbol, as_cons(l)->c_car);
  }
}

// Allocates; may signal.
// Push each nickname not yet naming pkg; one naming another package is an
// error.  The list stored is the given one reversed.
static void add_nicknames(object pkg, object nicknames) {
  check_names(nicknames, false);
  for (; nicknames != Cnil; nicknames = as_cons(nicknames)->c_cdr) {
    object nick = name_string(as_cons(nicknames)->c_car);
    object q = find_package(nick);
    if (q == pkg) continue;
    if (q != Cnil) package_already(nick);
    push_on(&pkg_of(pkg)->p_nicknames, nick);
  }
}

// May signal.
extern "C" object make_package(object name, object nicknames, object uses, int isize, int esize) {
  if (type_of(name) != t_string && type_of(name) != t_symbol)
    FEwrong_type_argument(TSor_string_symbol, name);
  check_names(nicknames, false);
  check_names(uses, true);
  int saved = begin_no_interrupt();
  name = name_string(name);
  if (find_package(name) != Cnil) {
    end_no_interrupt(saved);
    package_already(name);
  }
  object x = alloc_object(t_package);
  struct package *p = pkg_of(x);
  p->p_name = name;
  p->p_nicknames = p->p_shadowings = p->p_uselist = p->p_usedbylist = Cnil;
  p->p_internal = p->p_external = nullptr;
  p->p_internal_size = isize ? isize : suitable_package_size(200);
  p->p_external_size = esize ? esize : suitable_package_size(60);
  p->p_internal_fp = p->p_external_fp = 0;
  p->p_link = nullptr;
  for (; nicknames != Cnil; nicknames = as_cons(nicknames)->c_cdr) {
    object nick = name_string(as_cons(nicknames)->c_car);
    if (find_package(nick) != Cnil) {
      end_no_interrupt(saved);
      package_already(nick);
    }
    push_on(&p->p_nicknames, nick);
  }
  for (; uses != Cnil; uses = as_cons(uses)->c_cdr) {
    object u = as_cons(uses)->c_car;
    if (type_of(u) != t_package) {
      object found = find_package(u);
      if (found == Cnil) {
        end_no_interrupt(saved);
        no_package(u);
      }
      u = found;
    }
    push_on(&p->p_uselist, u);
    push_on(&pkg_of(u)->p_usedbylist, x);
  }
  p->p_internal = new_table(p->p_internal_size);
  p->p_external = new_table(p->p_external_size);
  p->p_link = pack_pointer;
  pack_pointer = p;
  end_no_interrupt(saved);
  return x;
}

// Allocates; may signal.
extern "C" object in_package(object name, object nicknames, object uses, int isize, int esize) {
  object x = find_package(name);
  if (x == Cnil) {
    x = make_package(name, nicknames, uses, isize, esize);
  } else {
    struct package *p = pkg_of(x);
    if (isize != 0) rehash_pack(&p->p_internal, &p->p_internal_size, isize);
    add_nicknames(x, nicknames);
    check_names(uses, true);
    for (; uses != Cnil; uses = as_cons(uses)->c_cdr) use_package(as_cons(uses)->c_car, x);
  }
  as_symbol(sLApackageA)->s_dbind = x;
  return x;
}

// Allocates; may signal.
extern "C" object rename_package(object pkg, object name, object nicknames) {
  name = name_string(name);
  struct package *p = pkg_of(pkg);
  if (!string_eq(name, p->p_name) && find_package(name) != Cnil) package_already(name);
  p->p_name = name;
  p->p_nicknames = Cnil;
  add_nicknames(pkg, nicknames);
  return pkg;
}

/* ---------------------------------------------------------------------- *
 * Lookup and interning
 * ---------------------------------------------------------------------- */

// Internal table, external table, then each used package's external table.
static object lookup(object name, uint32_t h, struct package *p) {
  object s;
  if ((s = bucket_find(*internal_bucket(p, h), name))) {
    intern_flag = INTERNAL;
    return s;
  }
  if ((s = bucket_find(*external_bucket(p, h), name))) {
    intern_flag = EXTERNAL;
    return s;
  }
  for (object l = p->p_uselist; l != Cnil; l = as_cons(l)->c_cdr)
    if ((s = bucket_find(*external_bucket(pkg_of(as_cons(l)->c_car), h), name))) {
      intern_flag = INHERITED;
      return s;
    }
  intern_flag = 0;
  return Cnil;
}

extern "C" object find_symbol(object name, object pkg) {
  int saved = begin_no_interrupt();
  object s = lookup(name, pack_hash(name), pkg_of(pkg));
  end_no_interrupt(saved);
  return s;
}

// Allocates.
extern "C" object intern(object name, object pkg) {
  int saved = begin_no_interrupt();
  struct package *p = pkg_of(pkg);
  object s = lookup(name, pack_hash(name), p);
  if (intern_flag) {
    end_no_interrupt(saved);
    return s;
  }
  s = make_symbol(name);
  if (pkg == keyword_package) {
    as_symbol(s)->s_stype = stp_constant;
    as_symbol(s)->s_dbind = s;
    push_external(p, s);
  } else {
    push_on(internal_bucket(p, pack_hash(s)), s);
    // A table of n buckets grows once it holds more than 2n + 1 symbols.
    if (p->p_internal_fp++ > 2 * p->p_internal_size)
      rehash_pack(&p->p_internal, &p->p_internal_size, suitable_package_size(p->p_internal_fp));
  }
  intern_flag = 0;
  as_symbol(s)->s_hpack = pkg;
  end_no_interrupt(saved);
  return s;
}

// Allocates; may signal.
extern "C" int unintern(object sym, object pkg) {
  int saved = begin_no_interrupt();
  struct package *p = pkg_of(pkg);
  object found = find_symbol(sym, pkg);
  int status = intern_flag;
  if (found != sym || (status != INTERNAL && status != EXTERNAL)) {
    end_no_interrupt(saved);
    return 0;
  }
  if (member_eq(sym, p->p_shadowings)) {
    // Removing a shadowing symbol must not expose two different inherited ones.
    object first = OBJNULL;
    for (object l = p->p_uselist; l != Cnil; l = as_cons(l)->c_cdr) {
      object y = find_symbol(sym, as_cons(l)->c_car);
      if (intern_flag != EXTERNAL) continue;
      if (first == OBJNULL) {
        first = y;
      } else if (y != first) {
        end_no_interrupt(saved);
        FEerror("Cannot unintern the shadowing symbol ~S~%from ~S,~%because ~S and ~S will cause~%a name conflict.",
                4, sym, pkg, first, y);
      }
    }
    delete_first(&p->p_shadowings, sym);
  }
  uint32_t h = pack_hash(sym);
  delete_first(status == INTERNAL ? internal_bucket(p, h) : external_bucket(p, h), sym);
  drop_symbol(sym, pkg);
  end_no_interrupt(saved);
  return 1;
}

/* ---------------------------------------------------------------------- *
 * Moving symbols between packages
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
extern "C" void import_symbol(object sym, object pkg) {
  object found = find_symbol(sym, pkg);
  if (intern_flag && found != sym)
    FEerror("Cannot import the symbol ~S~%from ~S,~%because there is already a symbol with the same name~%in the package.",
            2, sym, pkg);
  if (intern_flag == INTERNAL || intern_flag == EXTERNAL) return;
  push_internal(pkg_of(pkg), sym);
}

// Allocates; may signal.
extern "C" void export_symbol(object sym, object pkg) {
  struct package *p = pkg_of(pkg);
  object found = find_symbol(sym, pkg);
  int status = intern_flag;
  if (!status) FEerror("The symbol ~S is not accessible from ~S.", 2, sym, pkg);
  if (found != sym) import_symbol(sym, pkg);   // signals the name clash
  if (status == EXTERNAL) return;
  for (object l = p->p_usedbylist; l != Cnil; l = as_cons(l)->c_cdr) {
    object u = as_cons(l)->c_car;
    object other = find_symbol(sym, u);
    if (intern_flag && other != sym && !member_eq(other, pkg_of(u)->p_shadowings))
      FEerror("Cannot export the symbol ~S~%from ~S,~%because it will cause a name conflict~%in ~S.", 3, sym, pkg, u);
  }
  if (status == INTERNAL && delete_first(internal_bucket(p, pack_hash(sym)), sym)) p->p_internal_fp--;
  push_external(p, sym);
}

// Allocates; may signal.
extern "C" void unexport(object sym, object pkg) {
  if (pkg == keyword_package) FEerror("Cannot unexport a symbol from the keyword.", 0);
  struct package *p = pkg_of(pkg);
  object found = find_symbol(sym, pkg);
  if (found != sym || intern_flag != EXTERNAL)
    FEerror("Cannot unexport the symbol ~S~%from ~S,~%because the symbol is not an external symbol~%of the package.",
            2, sym, pkg);
  delete_first(external_bucket(p, pack_hash(sym)), sym);
  push_internal(p, sym);
}

// Allocates.
extern "C" void shadowing_import(object sym, object pkg) {
  struct package *p = pkg_of(pkg);
  object found = find_symbol(sym, pkg);
  int status = intern_flag;
  if (status == INTERNAL || status == EXTERNAL) {
    if (found == sym) {
      if (!member_eq(sym, p->p_shadowings)) push_on(&p->p_shadowings, sym);
      return;
    }
    // Displace the other symbol of that name.
    delete_first(&p->p_shadowings, found);
    uint32_t h = pack_hash(found);
    delete_first(status == INTERNAL ? internal_bucket(p, h) : external_bucket(p, h), found);
    drop_symbol(found, pkg);
  }
  push_internal(p, sym);
  push_on(&p->p_shadowings, sym);
}

// Allocates.
extern "C" void shadow(object name, object pkg) {
  find_symbol(name, pkg);
  if (intern_flag == INTERNAL || intern_flag == EXTERNAL) return;
  struct package *p = pkg_of(pkg);
  object s = make_symbol(name);
  as_symbol(s)->s_hpack = pkg;
  push_internal(p, s);
  push_on(&p->p_shadowings, s);
}

// Allocates; may signal.
extern "C" void use_package(object x, object pkg) {
  object used = coerce_to_package(x);
  if (used == keyword_package) FEerror("Cannot use keyword package.", 0);
  struct package *p = pkg_of(pkg), *u = pkg_of(used);
  if (used == pkg || member_eq(used, p->p_uselist)) return;
  for (int32_t i = 0; i < u->p_external_size; i++)
    for (object l = u->p_external[i]; l != Cnil; l = as_cons(l)->c_cdr) {
      object e = as_cons(l)->c_car;
      object s = find_symbol(e, pkg);
      if (intern_flag && s != e && !member_eq(s, p->p_shadowings))
        FEerror("Cannot use ~S~%from ~S,~%because ~S and ~S will cause~%a name conflict.", 4, used, pkg, e, s);
    }
  push_on(&p->p_uselist, used);
  push_on(&u->p_usedbylist, pkg);
}

// Allocates; may signal.
extern "C" void unuse_package(object x, object pkg) {
  object used = coerce_to_package(x);
  delete_first(&pkg_of(pkg)->p_uselist, used);
  delete_first(&pkg_of(used)->p_usedbylist, pkg);
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// A package designator argument, checked and resolved.
static object designated_package(object *place) { return coerce_to_package(check_type_or_symbol_string_package(place)); }

// Allocates; may signal.
// The optional package argument at index i: the current package when absent.
static object optional_package(int i) {
  return vs_nargs > i ? designated_package(&vs_base[i]) : current_package();
}

// Allocates; may signal.
// A bucket count given as :INTERNAL or :EXTERNAL: 0 (the default) up to the
// largest table size.
static int bucket_count(object v) {
  if (v == OBJNULL) return 0;
  if (type_of(v) != t_fixnum || fix(v) < 0 || fix(v) > largest_package_size) {
    object type = make_cons(make_fixnum(largest_package_size), Cnil);
    type = make_cons(make_fixnum(0), type);
    type = make_cons(make_ordinary("INTEGER"), type);
    FEwrong_type_argument(type, v);
  }
  return fix(v);
}

// Allocates; may signal.
// name &key :NICKNAMES :USE :INTERNAL :EXTERNAL, for MAKE-PACKAGE and
// IN-PACKAGE; :USE omitted gives (LISP) when use_lisp says so.
static void package_maker(object (*maker)(object, object, object, int, int), bool always_use_lisp) {
  if (vs_nargs < 1) FEtoo_few_arguments(vs_base, vs_top);
  object keys[4] = {kw_nicknames, kw_use, kw_internal, kw_external}, v[4];
  parse_keys(vs_base + 1, 4, keys, v);
  object name = check_type_or_string_symbol(&vs_base[0]);
  object uses = v[1];
  if (uses == OBJNULL)
    uses = always_use_lisp || find_package(name) == Cnil ? make_cons(lisp_package, Cnil) : Cnil;
  RETURN_VS1(maker(name, key_or(v[0], Cnil), uses, bucket_count(v[2]), bucket_count(v[3])));
}

LISP_VS_FUNCTION(init_package_function, "MAKE-PACKAGE", Lmake_package) { package_maker(make_package, true); }
LISP_VS_FUNCTION(init_package_function, "IN-PACKAGE", Lin_package) { package_maker(in_package, false); }

LISP_VS_FUNCTION(init_package_function, "FIND-PACKAGE", Lfind_package) {
  check_arg(1);
  RETURN_VS1(find_package(vs_base[0]));
}

LISP_VS_FUNCTION(init_package_function, "PACKAGE-NAME", Lpackage_name) {
  check_arg(1);
  RETURN_VS1(pkg_of(check_type_package(&vs_base[0]))->p_name);
}

// Allocates; may signal.
// The one argument of the package accessors, a designator.
static struct package *the_designated_package(void) {
  check_arg(1);
  return pkg_of(designated_package(&vs_base[0]));
}

LISP_VS_FUNCTION(init_package_function, "PACKAGE-NICKNAMES", Lpackage_nicknames) { RETURN_VS1(the_designated_package()->p_nicknames); }

LISP_VS_FUNCTION(init_package_function, "RENAME-PACKAGE", Lrename_package) {
  check_arg_count(2, 3);
  object pkg = designated_package(&vs_base[0]);
  object name = check_type_or_string_symbol(&vs_base[1]);
  RETURN_VS1(rename_package(pkg, name, vs_nargs == 3 ? vs_base[2] : Cnil));
}

LISP_VS_FUNCTION(init_package_function, "PACKAGE-USE-LIST", Lpackage_use_list) { RETURN_VS1(the_designated_package()->p_uselist); }

LISP_VS_FUNCTION(init_package_function, "PACKAGE-USED-BY-LIST", Lpackage_used_by_list) { RETURN_VS1(the_designated_package()->p_usedbylist); }

LISP_VS_FUNCTION(init_package_function, "PACKAGE-SHADOWING-SYMBOLS", Lpackage_shadowing_symbols) { RETURN_VS1(the_designated_package()->p_shadowings); }

LISP_VS_FUNCTION(init_package_function, "LIST-ALL-PACKAGES", Llist_all_packages) {
  check_arg(0);
  object head = Cnil, *tail = &head;
  for (struct package *p = pack_pointer; p; p = p->p_link) {
    *tail = make_cons((object)p, Cnil);
    tail = &as_cons(*tail)->c_cdr;
  }
  RETURN_VS1(head);
}

// The symbol and its status keyword (NIL when absent or just created).
static void return_symbol_and_status(object sym) {
  object status = intern_flag == INTERNAL   ? kw_internal
                  : intern_flag == EXTERNAL ? kw_external
                  : intern_flag == INHERITED ? kw_inherited
                                             : Cnil;
  vs_top = vs_base + 2;
  vs_base[0] = sym;
  vs_base[1] = status;
}

LISP_VS_FUNCTION(init_package_function, "INTERN", Lintern) {
  check_arg_count(1, 2);
  check_type_string(&vs_base[0]);
  object pkg = optional_package(1);
  return_symbol_and_status(intern(vs_base[0], pkg));
}

LISP_VS_FUNCTION(init_package_function, "FIND-SYMBOL", Lfind_symbol) {
  check_arg_count(1, 2);
  check_type_string(&vs_base[0]);
  object pkg = optional_package(1);
  return_symbol_and_status(find_symbol(vs_base[0], pkg));
}

LISP_VS_FUNCTION(init_package_function, "UNINTERN", Lunintern) {
  check_arg_count(1, 2);
  object sym = check_type_symbol(&vs_base[0]);
  object pkg = optional_package(1);
  RETURN_VS1(unintern(sym, pkg) ? Ct : Cnil);
}

// Allocates; may signal.
// The first argument of EXPORT and its kin, and of USE-PACKAGE and
// UNUSE-PACKAGE: NIL does nothing; an object that `single` accepts is
// handled alone; a list is walked, each element checked by `element`;
// anything else goes through `replace` and is dispatched again.  The
// optional second argument is the package.
static void for_each_argument(void (*op)(object, object), bool (*single)(object), object (*element)(object),
                              object (*replace)(object *)) {
  check_arg_count(1, 2);
  object pkg = optional_package(1);
  for (;;) {
    object x = vs_base[0];
    if (x == Cnil) break;
    if (single(x)) {
      op(x, pkg);
      break;
    }
    if (type_of(x) == t_cons) {
      for (object l = x; l != Cnil; l = as_cons(l)->c_cdr) {
        if (type_of(l) != t_cons) FEwrong_type_argument(make_ordinary("LIST"), l);
        op(element(as_cons(l)->c_car), pkg);
      }
      break;
    }
    replace(&vs_base[0]);
  }
  RETURN_VS1(Ct);
}

static bool is_symbol(object x) { return type_of(x) == t_symbol; }
static bool is_name(object x) { return type_of(x) == t_symbol || type_of(x) == t_string; }
static bool is_designator(object x) { return is_name(x) || type_of(x) == t_package; }
// Allocates; may signal.
static object checked_symbol(object x) { return check_type_symbol(&x); }
// Allocates; may signal.
static object checked_name(object x) { return type_of(x) == t_string ? x : check_type_symbol(&x); }
static object as_is(object x) { return x; }

LISP_VS_FUNCTION(init_package_function, "EXPORT", Lexport) { for_each_argument(export_symbol, is_symbol, checked_symbol, check_type_symbol); }
LISP_VS_FUNCTION(init_package_function, "UNEXPORT", Lunexport) { for_each_argument(unexport, is_symbol, checked_symbol, check_type_symbol); }
LISP_VS_FUNCTION(init_package_function, "IMPORT", Limport) { for_each_argument(import_symbol, is_symbol, checked_symbol, check_type_symbol); }
LISP_VS_FUNCTION(init_package_function, "SHADOWING-IMPORT", Lshadowing_import) { for_each_argument(shadowing_import, is_symbol, checked_symbol, check_type_symbol); }
LISP_VS_FUNCTION(init_package_function, "SHADOW", Lshadow) { for_each_argument(shadow, is_name, checked_name, check_type_symbol); }

LISP_VS_FUNCTION(init_package_function, "USE-PACKAGE", Luse_package) { for_each_argument(use_package, is_designator, as_is, check_type_package); }
LISP_VS_FUNCTION(init_package_function, "UNUSE-PACKAGE", Lunuse_package) { for_each_argument(unuse_package, is_designator, as_is, check_type_package); }

SI_VS_FUNCTION(init_package_function, "PACKAGE-SIZE", siLpackage_size) {
  check_arg(1);
  struct package *p = pkg_of(check_type_package(&vs_base[0]));
  vs_top = vs_base + 2;
  vs_base[0] = make_fixnum(p->p_external_size);
  vs_base[1] = make_fixnum(p->p_internal_size);
}

// Allocates; may signal.
static object package_bucket(bool internal, const char *message) {
  check_arg(2);
  struct package *p = pkg_of(check_type_package(&vs_base[0]));
  object i = vs_base[1];
  int32_t size = internal ? p->p_internal_size : p->p_external_size;
  if (type_of(i) != t_fixnum || fix(i) < 0 || fix(i) >= size) FEerror(message, 1, i);
  return (internal ? p->p_internal : p->p_external)[fix(i)];
}

SI_VS_FUNCTION(init_package_function, "PACKAGE-INTERNAL", siLpackage_internal) {
  RETURN_VS1(package_bucket(true, "~S is an illgal index to a package hashtable."));
}

SI_VS_FUNCTION(init_package_function, "PACKAGE-EXTERNAL", siLpackage_external) {
  RETURN_VS1(package_bucket(false, "~S is an illegal index to a package hashtable."));
}

/* ---------------------------------------------------------------------- *
 * Start-up
 * ---------------------------------------------------------------------- */

// Allocates.
static object list_of_strings(const char *a, const char *b) {
  object l = make_cons(make_simple_string(b), Cnil);
  l = make_cons(make_simple_string(a), l);
  return l;
}

// Allocates; may signal.
// The four packages of a fresh start, with their table sizes (internal,
// external).
extern "C" void init_package(void) {
  enter_mark_origin(&lisp_package);
  enter_mark_origin(&user_package);
  enter_mark_origin(&keyword_package);
  enter_mark_origin(&system_package);
  enter_mark_origin(&uninterned_list);
  uninterned_list = Cnil;
  lisp_package = make_package(make_simple_string("LISP"), Cnil, Cnil, 47, 509);
  user_package = make_package(make_simple_string("USER"), Cnil, make_cons(lisp_package, Cnil), 509, 97);
  keyword_package = make_package(make_simple_string("KEYWORD"), Cnil, Cnil, 11, 509);
  object nicks = list_of_strings("SI", "SYS");
  system_package = make_package(make_simple_string("SYSTEM"), nicks, make_cons(lisp_package, Cnil), 251, 157);
}

// Allocates; may signal.
extern "C" void init_package_function(void) {
  init_package_function_registrations();
}
