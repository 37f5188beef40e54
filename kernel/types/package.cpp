// package.cpp: packages and interning.
//
// A package keeps its internal and external symbols in two tables of
// buckets; a bucket is a list of symbols.  Tables are contiguous blocks, so
// they never move.  All packages are chained from pack_pointer, newest first.
#include "core/kernel.h"

#include <string.h>

WORLD object lisp_package, user_package, keyword_package, system_package;
WORLD struct package *pack_pointer;
WORLD int intern_flag;
WORLD object uninterned_list;

static const int32_t package_sizes[] = {97,    251,    509,    1021,   2039,   4093,   8191,
                                        16381, 32749,  65521,  131071, 262139, 524287, 1048573};

extern "C" int32_t suitable_package_size(int32_t n) {
  if (n > 999999) return 1048573;
  for (int32_t s : package_sizes)
    if (s >= n) return s;
  return 1048573;
}

// The name hash: a few characters of the name at fixed places, shifted and
// summed with 32-bit wrap-around; characters count as signed bytes.
extern "C" uint32_t pack_hash(object name) {
  int32_t n = name->st.st_fillp;
  const signed char *c = (const signed char *)name->st.st_self;
  auto at = [](int32_t ch, int k) { return (uint32_t)ch << k; };
  uint32_t h = 0;
  switch (n) {
    case 0: h = 0; break;
    case 1: h = at(c[0], 0); break;
    case 2: h = at(c[0], 0) + at(c[1], 8); break;
    case 3: h = at(c[0], 0) + at(c[1], 8) + at(c[2], 16); break;
    case 4: h = at(c[0], 0) + at(c[1], 8) + at(c[2], 16) + at(c[3], 24); break;
    case 5: h = at(c[0], 0) + at(c[1], 8) + at(c[2], 16) + at(c[3], 24) + at(c[4], 13); break;
    case 6: h = at(c[1], 0) + at(c[3], 8) + at(c[4], 13) + at(c[5], 23) + at(c[0], 5) + at(c[2], 15); break;
    case 7: h = at(c[1], 0) + at(c[3], 8) + at(c[4], 13) + at(c[5], 23) + at(c[6], 5) + at(c[2], 15); break;
    case 8: h = at(c[1], 0) + at(c[3], 8) + at(c[5], 13) + at(c[7], 23) + at(c[2], 5) + at(c[4], 15); break;
    case 9:
    case 10: h = at(c[1], 0) + at(c[4], 8) + at(c[6], 13) + at(c[8], 23) + at(c[5], 5) + at(c[7], 15); break;
    default:
      h = at(c[3], 0) + at(c[6], 8) + at(c[n - 2], 13) + at(c[n - 4], 23) + at(c[1], 5) + at(c[n - 1], 15);
      if (n >= 16) h += at(c[7], 5) + at(c[10], 15);
  }
  return h & 0x7fffffffu;
}

static object *new_table(int32_t size) {
  object *t = (object *)alloc_contblock(size * (int32_t)sizeof(object));
  for (int32_t i = 0; i < size; i++) t[i] = Cnil;
  return t;
}

static object bucket_find(object bucket, object name) {
  for (; bucket != Cnil; bucket = bucket->c.c_cdr)
    if (string_eq(bucket->c.c_car, name)) return bucket->c.c_car;
  return OBJNULL;
}

// A name given as a symbol becomes a string header sharing its characters.
static object name_string(object name) {
  if (type_of(name) == t_string) return name;
  object s = alloc_simple_string(0);
  s->st.st_self = name->s.s_self;
  s->st.st_fillp = s->st.st_dim = name->s.s_fillp;
  return s;
}

static bool string_equal_ci(object a, object b) {
  if (a->st.st_fillp != b->st.st_fillp) return false;
  for (int32_t i = 0; i < a->st.st_fillp; i++) {
    unsigned char x = a->st.st_self[i], y = b->st.st_self[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

extern "C" object find_package(object name) {
  if (type_of(name) != t_string && type_of(name) != t_symbol)
    FEwrong_type_argument(Cnil, name);
  for (struct package *p = pack_pointer; p; p = p->p_link) {
    if (string_equal_ci(p->p_name, name)) return (object)p;
    for (object l = p->p_nicknames; l != Cnil; l = l->c.c_cdr)
      if (string_equal_ci(l->c.c_car, name)) return (object)p;
  }
  return Cnil;
}

extern "C" object make_package(object name, object nicknames, object uses, int isize, int esize) {
  name = name_string(name);
  vs_push(name);
  if (find_package(name) != Cnil) FEerror("A package with the name ~A already exists.", 1, name);
  object x = alloc_object(t_package);
  struct package *p = &x->p;
  p->p_name = name;
  p->p_nicknames = p->p_shadowings = p->p_uselist = p->p_usedbylist = Cnil;
  p->p_internal = p->p_external = nullptr;
  p->p_internal_size = isize ? isize : suitable_package_size(200);
  p->p_external_size = esize ? esize : suitable_package_size(60);
  p->p_internal_fp = p->p_external_fp = 0;
  p->p_link = nullptr;
  vs_push(x);
  for (; nicknames != Cnil; nicknames = nicknames->c.c_cdr) {
    object nick = name_string(nicknames->c.c_car);
    if (find_package(nick) != Cnil) FEerror("A package with the name ~A already exists.", 1, nick);
    p->p_nicknames = make_cons(nick, p->p_nicknames);
  }
  for (; uses != Cnil; uses = uses->c.c_cdr) {
    object u = uses->c.c_car;
    if (type_of(u) != t_package) {
      object found = find_package(u);
      if (found == Cnil) FEerror("There is no package with the name ~A.", 1, u);
      u = found;
    }
    p->p_uselist = make_cons(u, p->p_uselist);
    u->p.p_usedbylist = make_cons(x, u->p.p_usedbylist);
  }
  p->p_internal = new_table(p->p_internal_size);
  p->p_external = new_table(p->p_external_size);
  p->p_link = pack_pointer;
  pack_pointer = p;
  vs_top -= 2;
  return x;
}

extern "C" object find_symbol(object name, object pkg) {
  uint32_t h = pack_hash(name);
  struct package *p = &pkg->p;
  object s;
  if ((s = bucket_find(p->p_internal[h % p->p_internal_size], name))) {
    intern_flag = INTERNAL;
    return s;
  }
  if ((s = bucket_find(p->p_external[h % p->p_external_size], name))) {
    intern_flag = EXTERNAL;
    return s;
  }
  for (object l = p->p_uselist; l != Cnil; l = l->c.c_cdr) {
    struct package *u = &l->c.c_car->p;
    if ((s = bucket_find(u->p_external[h % u->p_external_size], name))) {
      intern_flag = INHERITED;
      return s;
    }
  }
  intern_flag = 0;
  return Cnil;
}

static void rehash_table(object **table, int32_t *size, int32_t new_size) {
  object *old = *table;
  int32_t old_size = *size;
  *table = new_table(new_size);
  *size = new_size;
  for (int32_t i = 0; i < old_size; i++) {
    for (object l = old[i]; l != Cnil;) {
      object next = l->c.c_cdr;
      int32_t k = (int32_t)(pack_hash(l->c.c_car) % new_size);
      l->c.c_cdr = (*table)[k];
      (*table)[k] = l;
      l = next;
    }
  }
}

extern "C" object intern(object name, object pkg) {
  object s = find_symbol(name, pkg);
  if (intern_flag) return s;
  s = make_symbol(name);
  vs_push(s);
  struct package *p = &pkg->p;
  uint32_t h = pack_hash(s);
  if (pkg == keyword_package) {
    s->s.s_stype = stp_constant;
    s->s.s_dbind = s;
    object *b = &p->p_external[h % p->p_external_size];
    *b = make_cons(s, *b);
    p->p_external_fp++;
  } else {
    object *b = &p->p_internal[h % p->p_internal_size];
    *b = make_cons(s, *b);
    if (p->p_internal_fp++ > 2 * p->p_internal_size)
      rehash_table(&p->p_internal, &p->p_internal_size, suitable_package_size(p->p_internal_fp));
  }
  intern_flag = 0;
  s->s.s_hpack = pkg;
  vs_popp;
  return s;
}

static bool remove_from_bucket(object *b, object sym) {
  for (; *b != Cnil; b = &(*b)->c.c_cdr)
    if ((*b)->c.c_car == sym) {
      *b = (*b)->c.c_cdr;
      return true;
    }
  return false;
}

// Make a symbol external: present internal symbols move to the external
// table; others are imported there.
extern "C" void export_symbol(object sym, object pkg) {
  struct package *p = &pkg->p;
  uint32_t h = pack_hash(sym);
  object *eb = &p->p_external[h % p->p_external_size];
  if (bucket_find(*eb, sym) == sym) return;
  if (remove_from_bucket(&p->p_internal[h % p->p_internal_size], sym)) p->p_internal_fp--;
  *eb = make_cons(sym, *eb);
  p->p_external_fp++;
}

extern "C" void import_symbol(object sym, object pkg) {
  struct package *p = &pkg->p;
  object found = find_symbol(sym, pkg);
  if (found == sym && (intern_flag == INTERNAL || intern_flag == EXTERNAL)) return;
  uint32_t h = pack_hash(sym);
  object *b = &p->p_internal[h % p->p_internal_size];
  *b = make_cons(sym, *b);
  p->p_internal_fp++;
}

static object list_of_strings(const char *a, const char *b) {
  object l = Cnil;
  if (b) l = make_cons(make_simple_string(b), l);
  vs_push(l);
  l = make_cons(make_simple_string(a), l);
  vs_popp;
  return l;
}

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
  vs_push(nicks);
  system_package = make_package(make_simple_string("SYSTEM"), nicks, make_cons(lisp_package, Cnil), 251, 157);
  vs_popp;
}
