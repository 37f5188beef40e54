// symbol.cpp: symbols, property lists, GENSYM and GENTEMP.
//
// NIL and T are static records outside the heap.  NIL's value and
// special-form slots sit where a cons keeps its cdr and car and both hold
// NIL, so code that reads the car or cdr of NIL without a test reads NIL.
#include "core/core.h"
#include "host/host.h"
#include "types/types.h"
#include "types/chars.h"

#include <stdio.h>
#include <string.h>

// Creates symbols and keeps the property lists attached to them, with one C layer for the kernel
// and a layer of Lisp entry points that check their arguments on the value stack and call it.
// Kernel names given as C strings pass through one shared string header, are looked up in a
// package's external table, and become new symbols only on a miss. Property list readers and
// writers share one pair-walking search, while removal splices the list in place. NIL and T must
// be filled first, since every new symbol stores NIL in several slots, and the shared string
// header must exist before any symbol is made by name.
static_assert(offsetof(struct cons, c_cdr) == offsetof(struct symbol, s_dbind));
static_assert(offsetof(struct cons, c_car) == offsetof(struct symbol, s_sfdef));
// A symbol can be passed where a string is expected, because its name pointer and length sit at
// the string's offsets. COPY-SYMBOL relies on this when it hands a symbol to make_symbol.
static_assert(offsetof(struct string, st_self) == offsetof(struct symbol, s_self));
static_assert(offsetof(struct string, st_fillp) == offsetof(struct symbol, s_fillp));
// The array kinds share the positions of the fields named here, so code may read such a field
// through one struct type whichever of these kinds the object is.
static_assert(offsetof(struct vector, v_self) == offsetof(struct string, st_self));
static_assert(offsetof(struct array, a_self) == offsetof(struct string, st_self));
static_assert(offsetof(struct bitvector, bv_self) == offsetof(struct string, st_self));
static_assert(offsetof(struct vector, v_displaced) == offsetof(struct array, a_displaced));
static_assert(offsetof(struct vector, v_fillp) == offsetof(struct string, st_fillp));
static_assert(offsetof(struct vector, v_dim) == offsetof(struct string, st_dim));
static_assert(offsetof(struct vector, v_elttype) == offsetof(struct array, a_elttype));

// The symbols initlisp makes before the registration table runs.
WORLD object sLquote, sLfunction, sLlambda, sLlambda_block, sLlambda_closure, sLlambda_block_closure,
    sLspecial;
WORLD struct symbol Cnil_body, Ct_body;
WORLD object string_register, gensym_prefix, gentemp_prefix, token;
WORLD int32_t gensym_counter, gentemp_counter;
SI_SYMBOL_IN(init_symbol_function, sSpname, "PNAME");

/* ---------------------------------------------------------------------- *
 * Making symbols
 * ---------------------------------------------------------------------- */

extern "C" object make_symbol(object name) {
  object x = alloc_object(t_symbol);
  // OBJNULL marks the symbol as unbound; symbol_value tests for exactly this.
  as_symbol(x)->s_dbind = OBJNULL;
  as_symbol(x)->s_sfdef = NOT_SPECIAL;
  // The name is left empty but well formed until its body exists, because alloc_relblock below can
  // start a collection while the symbol is half built.
  as_symbol(x)->s_self = nullptr;
  as_symbol(x)->s_fillp = 0;
  as_symbol(x)->s_gfdef = OBJNULL;
  as_symbol(x)->s_plist = Cnil;
  as_symbol(x)->s_hpack = Cnil;
  as_symbol(x)->s_stype = stp_ordinary;
  as_symbol(x)->s_mflag = 0;
  int32_t len = as_string(name)->st_fillp;
  // Outside initialization, a name body below heap_end is shared by pointer. Otherwise the
  // characters are copied into a relocatable block owned by the symbol, and an empty name that
  // takes that path keeps a null pointer with length 0.
  if (!initflag && as_string(name)->st_self < heap_end) {
    as_symbol(x)->s_self = as_string(name)->st_self;
  } else if (len > 0) {
    char *body = alloc_relblock(len);
    memcpy(body, as_string(name)->st_self, len);   // found again: the name's body may have moved
    as_symbol(x)->s_self = body;
  }
  as_symbol(x)->s_fillp = len;
  return x;
}

// Points the one shared string header at the caller's characters without copying them. The
// contents last only until the next call, so anything that must outlive it, such as a symbol's
// name, has to be taken before then.
extern "C" int32_t set_up_string_register(const char *s) {
  int32_t len = (int32_t)strlen(s);
  as_string(string_register)->st_self = (char *)s;
  as_string(string_register)->st_fillp = as_string(string_register)->st_dim = len;
  return len;
}

// The external symbol of the package with the name; made when missing.
// Only the package's external table is searched.
static object make_external(const char *name, object pkg) {
  set_up_string_register(name);
  struct package *p = &pkg->p;
  // The hash picks a bucket, and each bucket is a Lisp list ended by NIL. An existing symbol is
  // returned with its value and type untouched; a new one goes on the front of its bucket.
  uint32_t h = pack_hash(string_register);
  object *b = &p->p_external[h % p->p_external_size];
  for (object l = *b; l != Cnil; l = as_cons(l)->c_cdr)
    if (string_eq(as_cons(l)->c_car, string_register)) return as_cons(l)->c_car;
  object s = make_symbol(string_register);
  as_symbol(s)->s_hpack = pkg;
  *b = make_cons(s, *b);
  // Keeps the table's entry count in step with the insertion just made.
  p->p_external_fp++;
  return s;
}

// The same search as make_external, but a miss returns OBJNULL and changes nothing in the package.
static object find_external(const char *name, object pkg) {
  set_up_string_register(name);
  struct package *p = &pkg->p;
  uint32_t h = pack_hash(string_register);
  for (object l = p->p_external[h % p->p_external_size]; l != Cnil; l = as_cons(l)->c_cdr)
    if (string_eq(as_cons(l)->c_car, string_register)) return as_cons(l)->c_car;
  return OBJNULL;
}

// A special or constant symbol with its global value.
static object with_value(object s, enum stype stype, object value) {
  // Overwrites whatever the symbol held, so calling make_special or make_constant again for an
  // existing name replaces its type and value.
  as_symbol(s)->s_stype = stype;
  as_symbol(s)->s_dbind = value;
  return s;
}

extern "C" object make_ordinary(const char *name) { return make_external(name, lisp_package); }

extern "C" object make_special(const char *name, object value) {
  return with_value(make_ordinary(name), stp_special, value);
}

extern "C" object make_constant(const char *name, object value) {
  return with_value(make_ordinary(name), stp_constant, value);
}

extern "C" object make_si_ordinary(const char *name) {
  // A symbol already external in the system package wins at once. Only a name new to that package
  // is checked against the LISP package, where a match is a fatal conflict, so one name cannot
  // silently come to mean two symbols.
  object s = find_external(name, system_package);
  if (s) return s;
  if (find_external(name, lisp_package)) error("name conflict --- can't make_si_ordinary");
  return make_external(name, system_package);
}

extern "C" object make_si_special(const char *name, object value) {
  return with_value(make_si_ordinary(name), stp_special, value);
}

extern "C" object make_si_constant(const char *name, object value) {
  return with_value(make_si_ordinary(name), stp_constant, value);
}

extern "C" object make_keyword(const char *name) {
  object s = make_external(name, keyword_package);
  as_symbol(s)->s_stype = stp_constant;
  // A keyword is a constant whose value is itself.
  as_symbol(s)->s_dbind = s;
  return s;
}

/* ---------------------------------------------------------------------- *
 * Kernel accessors
 * ---------------------------------------------------------------------- */

// May signal.
extern "C" object symbol_value(object sym) {
  if (as_symbol(sym)->s_dbind == OBJNULL) FEunbound_variable(sym);
  return as_symbol(sym)->s_dbind;
}

// The home package alone decides; the value and constant flag set by make_keyword are not looked
// at.
extern "C" int keywordp(object x) { return type_of(x) == t_symbol && as_symbol(x)->s_hpack == keyword_package; }

// Signals.
[[noreturn]] static void bad_plist(object plist) {
  FEerror("Bad plist ~a", 1, plist);
  __builtin_unreachable();
}

// May signal.
// The cons that holds the indicator, or null; a malformed list is an error.
static object plist_find(object plist, object ind) {
  object l = plist;
  // Steps over two conses at a time and compares indicators by identity. The shape is judged only
  // if the search runs off the end: in (A 1 B), looking for A succeeds, while looking for C stops
  // at (B), which is not NIL, and signals.
  while (consp(l) && consp(as_cons(l)->c_cdr)) {
    if (as_cons(l)->c_car == ind) return l;
    l = as_cons(as_cons(l)->c_cdr)->c_cdr;
  }
  if (l != Cnil) bad_plist(plist);
  return OBJNULL;
}

// May signal.
extern "C" object getf(object plist, object ind, object deflt) {
  object l = plist_find(plist, ind);
  return l ? as_cons(as_cons(l)->c_cdr)->c_car : deflt;
}

// Allocates; may signal.
extern "C" object get(object sym, object ind, object deflt) {
  if (type_of(sym) != t_symbol) FEwrong_type_argument(make_ordinary("SYMBOL"), sym);
  return getf(as_symbol(sym)->s_plist, ind, deflt);
}

// Allocates; may signal.
extern "C" object putf(object plist, object value, object ind) {
  // An existing pair is changed in place and the same list comes back. Otherwise a new pair goes
  // on the front, so putting 2 under B in (A 1) gives (B 2 A 1), and the caller must store the
  // returned list.
  object l = plist_find(plist, ind);
  if (l) {
    as_cons(as_cons(l)->c_cdr)->c_car = value;
    return plist;
  }
  object v = make_cons(value, plist);
  object r = make_cons(ind, v);
  return r;
}

// Allocates; may signal.
extern "C" object putprop(object sym, object value, object ind) {
  // The symbol's type is not checked here; sputprop and the Lisp entry points check it first. Note
  // the order value then indicator, which sputprop reverses.
  as_symbol(sym)->s_plist = putf(as_symbol(sym)->s_plist, value, ind);
  return value;
}

// Allocates; may signal.
extern "C" object sputprop(object sym, object ind, object value) {
  if (type_of(sym) != t_symbol) FEwrong_type_argument(make_ordinary("SYMBOL"), sym);
  return putprop(sym, value, ind);
}

// Signals.
[[noreturn]] static void odd_plist(object plist) {
  FEerror("The length of the property-list ~S is odd.", 1, plist);
  __builtin_unreachable();
}

// Signals.
static void not_a_list(object x) { FEwrong_type_argument(make_ordinary("LIST"), x); }

// May signal.
// Remove the first pair with the indicator by splicing the place.
extern "C" int remf(object *place, object ind) {
  // The head is kept for the error report, since place moves down the list.
  object plist = *place;
  for (;;) {
    object l = *place;
    if (l == Cnil) return 0;
    if (!consp(l)) not_a_list(l);
    if (!consp(as_cons(l)->c_cdr)) odd_plist(plist);
    if (as_cons(l)->c_car == ind) {
      *place = as_cons(as_cons(l)->c_cdr)->c_cdr;
      return 1;
    }
    // The place becomes the link after this pair, so a later match is cut out by rewriting that
    // link. Removing B from (A 1 B 2) stores NIL in the cdr of the cons holding 1; removing A
    // changes the caller's own variable or slot.
    place = &as_cons(as_cons(l)->c_cdr)->c_cdr;
  }
}

// May signal.
extern "C" object remprop(object sym, object ind) { return remf(&as_symbol(sym)->s_plist, ind) ? Ct : Cnil; }

// Allocates; may signal.
// The name as a string, made once and cached under SYSTEM::PNAME.
extern "C" object symbol_name(object x) {
  if (type_of(x) != t_symbol) FEerror("Takes a symbol ~a", 1, x);
  // The cached string sits on the ordinary property list, so a repeated call returns the same
  // object. If the entry is removed or the list replaced, the name is simply built again from the
  // symbol.
  for (object l = as_symbol(x)->s_plist; consp(l) && consp(as_cons(l)->c_cdr); l = as_cons(as_cons(l)->c_cdr)->c_cdr)
    if (as_cons(l)->c_car == sSpname) return as_cons(as_cons(l)->c_cdr)->c_car;
  // Interrupts are held off while the string is allocated, given its body and cached, so no
  // handler sees it half set up.
  int saved = begin_no_interrupt();
  object s;
  // A body below heap_end is shared with the symbol by pointer, which makes the string a second
  // header over the same characters. Any other body is copied.
  if (as_symbol(x)->s_self < heap_end) {
    s = alloc_simple_string(0);
    as_string(s)->st_self = as_symbol(x)->s_self;
    as_string(s)->st_fillp = as_string(s)->st_dim = as_symbol(x)->s_fillp;
  } else {
    s = alloc_simple_string(as_symbol(x)->s_fillp);
    memcpy(as_string(s)->st_self, as_symbol(x)->s_self, as_symbol(x)->s_fillp);
  }
  putprop(x, s, sSpname);
  end_no_interrupt(saved);
  return s;
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

LISP_VS_FUNCTION(init_symbol_function, "GET", Lget) {
  check_arg_range(2, 3);
  object sym = check_type_symbol(&vs_base[0]);
  RETURN_VS1(getf(as_symbol(sym)->s_plist, vs_base[1], vs_nargs == 3 ? vs_base[2] : Cnil));
}

LISP_VS_FUNCTION(init_symbol_function, "REMPROP", Lremprop) {
  check_arg(2);
  object sym = check_type_symbol(&vs_base[0]);
  RETURN_VS1(remprop(sym, vs_base[1]));
}

LISP_VS_FUNCTION(init_symbol_function, "SYMBOL-PLIST", Lsymbol_plist) {
  check_arg(1);
  RETURN_VS1(as_symbol(check_type_symbol(&vs_base[0]))->s_plist);
}

LISP_VS_FUNCTION(init_symbol_function, "GETF", Lgetf) {
  check_arg_range(2, 3);
  RETURN_VS1(getf(vs_base[0], vs_base[1], vs_nargs == 3 ? vs_base[2] : Cnil));
}

// (GET-PROPERTIES plist indicator-list): the first match in plist order.
LISP_VS_FUNCTION(init_symbol_function, "GET-PROPERTIES", Lget_properties) {
  check_arg(2);
  object plist = vs_base[0], inds = vs_base[1];
  // The plist drives the outer loop, so its order decides the match: for (A 1 B 2) with indicators
  // (B A) the values are A, 1 and the whole list. The step is safe on the cdr because the body has
  // already checked both conses.
  for (object l = plist; l != Cnil; l = as_cons(as_cons(l)->c_cdr)->c_cdr) {
    if (!consp(l)) not_a_list(l);
    if (!consp(as_cons(l)->c_cdr)) odd_plist(plist);
    for (object i = inds; i != Cnil; i = as_cons(i)->c_cdr) {
      if (!consp(i)) not_a_list(i);
      if (as_cons(i)->c_car == as_cons(l)->c_car) {
        vs_base[0] = as_cons(l)->c_car;
        vs_base[1] = as_cons(as_cons(l)->c_cdr)->c_car;
        vs_base[2] = l;
        vs_top = vs_base + 3;
        return;
      }
    }
  }
  // Three NILs mean no match; the third value, a non-null tail on success, tells this apart from a
  // property whose value is NIL.
  vs_base[0] = vs_base[1] = vs_base[2] = Cnil;
  vs_top = vs_base + 3;
}

LISP_VS_FUNCTION(init_symbol_function, "SYMBOL-NAME", Lsymbol_name) {
  check_arg(1);
  RETURN_VS1(symbol_name(vs_base[0]));
}

LISP_VS_FUNCTION(init_symbol_function, "MAKE-SYMBOL", Lmake_symbol) {
  check_arg(1);
  RETURN_VS1(make_symbol(check_type_string(&vs_base[0])));
}

LISP_VS_FUNCTION(init_symbol_function, "COPY-SYMBOL", Lcopy_symbol) {
  check_arg_range(1, 2);
  object sym = check_type_symbol(&vs_base[0]);
  bool copy_props = vs_nargs >= 2 && vs_base[1] != Cnil;
  // Works through the shared string layout. The copy starts unbound, with no function and no home
  // package, and stays so unless properties are asked for.
  object x = make_symbol(sym);
  if (copy_props) {
    as_symbol(x)->s_stype = as_symbol(sym)->s_stype;
    as_symbol(x)->s_dbind = as_symbol(sym)->s_dbind;
    as_symbol(x)->s_mflag = as_symbol(sym)->s_mflag;
    as_symbol(x)->s_gfdef = as_symbol(sym)->s_gfdef;
    // A fresh copy of the top level of the property list.
    object head = Cnil, *tail = &head;
    // Copies the list's conses but shares the indicators and values. A cached PNAME entry comes
    // along too, which is harmless because both symbols have the same name.
    for (object l = as_symbol(sym)->s_plist; consp(l); l = as_cons(l)->c_cdr) {
      *tail = make_cons(as_cons(l)->c_car, Cnil);
      tail = &as_cons(*tail)->c_cdr;
      // The partial list hangs from the new symbol before the next make_cons, so a collection in
      // between can reach it through the symbol.
      as_symbol(x)->s_plist = head;
    }
    as_symbol(x)->s_plist = head;
  }
  RETURN_VS1(x);
}

// Allocates.
// A new symbol named by the prefix followed by the decimal digits of n.
static object numbered_name(object prefix, int32_t n) {
  // The longest int32_t takes 11 characters plus the terminator, so 16 is enough. The result is a
  // string, not yet a symbol: prefix "G" and 12 give "G12".
  char digits[16];
  int nd = snprintf(digits, sizeof digits, "%d", n);
  int32_t plen = as_string(prefix)->st_fillp;
  object s = alloc_simple_string(plen + nd);
  // The prefix body is read after the allocation, which may have moved it.
  memcpy(as_string(s)->st_self, as_string(prefix)->st_self, plen);
  memcpy(as_string(s)->st_self + plen, digits, nd);
  return s;
}

LISP_VS_FUNCTION(init_symbol_function, "GENSYM", Lgensym) {
  check_arg_range(0, 1);
  if (vs_nargs == 1) {
    object x = vs_base[0];
    if (type_of(x) == t_string) {
      // The argument has a lasting effect: with the counter at 5, a call with "X" yields X5 and a
      // later call without arguments yields X6. A fixnum sets the counter instead and keeps the
      // prefix.
      gensym_prefix = x;
    } else if (type_of(x) == t_fixnum && fix(x) >= 0) {
      gensym_counter = fix(x);
    } else if (type_of(x) == t_bignum && (int32_t)as_bignum(x)->big_self[1] > 0) {
      gensym_counter = 0;
    } else {
      object type = make_cons(make_ordinary("INTEGER"),
                              make_cons(make_fixnum(0), make_cons(make_ordinary("*"), Cnil)));
      FEwrong_type_argument(type, x);
    }
  }
  int saved = begin_no_interrupt();
  object name = numbered_name(gensym_prefix, gensym_counter);
  // The symbol is never interned, so its uniqueness comes from being a new object and not from its
  // name.
  object sym = make_symbol(name);
  end_no_interrupt(saved);
  gensym_counter++;
  RETURN_VS1(sym);
}

LISP_VS_FUNCTION(init_symbol_function, "GENTEMP", Lgentemp) {
  check_arg_range(0, 2);
  object prefix = vs_nargs >= 1 ? check_type_string(&vs_base[0]) : gentemp_prefix;
  object pkg = vs_nargs >= 2 ? vs_base[1] : current_package();
  if (type_of(pkg) != t_package) FEwrong_type_argument(make_ordinary("PACKAGE"), pkg);
  // Tries successive numbers until intern reports, through intern_flag, that the symbol was not
  // there before. If T0 is taken and T1 is free, the result is T1 and the counter stands at 2.
  // Unlike in GENSYM, a given prefix serves this call only.
  for (;;) {
    object name = numbered_name(prefix, gentemp_counter);
    gentemp_counter++;
    object sym = intern(name, pkg);
    if (intern_flag == 0) RETURN_VS1(sym);
  }
}

LISP_VS_FUNCTION(init_symbol_function, "SYMBOL-PACKAGE", Lsymbol_package) {
  check_arg(1);
  RETURN_VS1(as_symbol(check_type_symbol(&vs_base[0]))->s_hpack);
}

LISP_VS_FUNCTION(init_symbol_function, "KEYWORDP", Lkeywordp) {
  check_arg(1);
  RETURN_VS1(keywordp(vs_base[0]) ? Ct : Cnil);
}

SI_VS_FUNCTION(init_symbol_function, "PUT-F", siLput_f) {
  check_arg(3);
  RETURN_VS1(putf(vs_base[0], vs_base[1], vs_base[2]));
}

SI_VS_FUNCTION(init_symbol_function, "REM-F", siLrem_f) {
  check_arg(2);
  object plist = vs_base[0];
  // Removal may replace the head of the list, so remf works on the local variable and the possibly
  // new head is returned as the first value, with the found flag as the second.
  int removed = remf(&plist, vs_base[1]);
  vs_base[0] = plist;
  vs_base[1] = removed ? Ct : Cnil;
  vs_top = vs_base + 2;
}

SI_VS_FUNCTION(init_symbol_function, "SET-SYMBOL-PLIST", siLset_symbol_plist) {
  check_arg(2);
  object sym = check_type_symbol(&vs_base[0]);
  // The shape of the new list is not checked here; a malformed one signals later, when a search
  // runs off its end. Replacing the list also drops any cached PNAME string.
  as_symbol(sym)->s_plist = vs_base[1];
  RETURN_VS1(vs_base[1]);
}

SI_VS_FUNCTION(init_symbol_function, "PUTPROP", siLputprop) {
  check_arg(3);
  object sym = check_type_symbol(&vs_base[0]);
  RETURN_VS1(putprop(sym, vs_base[1], vs_base[2]));
}

SI_VS_FUNCTION(init_symbol_function, "SPUTPROP", siLsputprop) {
  check_arg(3);
  RETURN_VS1(sputprop(vs_base[0], vs_base[1], vs_base[2]));
}

// Allocates; may signal.
extern "C" void init_symbol(void) {
  // Needs no body of its own, since set_up_string_register points it at one before each use. Each
  // global here is registered as a mark origin so the collector treats it as live.
  string_register = alloc_simple_string(0);
  enter_mark_origin(&string_register);
  gensym_prefix = make_simple_string("G");
  enter_mark_origin(&gensym_prefix);
  gentemp_prefix = make_simple_string("T");
  enter_mark_origin(&gentemp_prefix);
  gensym_counter = gentemp_counter = 0;
  // The token's body is a contiguous block, which the collector never moves:
  // the reader hands it to calls that allocate and reads it afterwards.
  token = alloc_simple_string(0);
  as_string(token)->st_self = alloc_contblock(512);
  as_string(token)->st_dim = 512;
  // The fill pointer starts at 0 within a capacity of 512, so the token is empty but has room to
  // grow.
  as_string(token)->st_fillp = 0;
  as_string(token)->st_hasfillp = 1;
  as_string(token)->st_adjustable = 1;
  enter_mark_origin(&token);
}

// Allocates; may signal.
extern "C" void init_symbol_function(void) {
  init_symbol_function_registrations();
  enter_mark_origin(&sSpname);
}

// NIL and T are filled before any other symbol exists.
extern "C" void init_nil_and_t(void) {
  struct symbol *n = &Cnil_body, *t = &Ct_body;
  n->t = t_symbol;
  n->m = 0;
  n->s_dbind = Cnil;
  // This slot is also the car of NIL, and the one above it the cdr, so both must hold NIL for
  // unguarded list walks to end properly.
  n->s_sfdef = NOT_SPECIAL;
  n->s_self = (char *)"NIL";
  n->s_fillp = 3;
  n->s_gfdef = OBJNULL;
  n->s_plist = Cnil;
  n->s_hpack = Cnil;
  n->s_stype = stp_constant;
  n->s_mflag = 0;
  t->t = t_symbol;
  t->m = 0;
  t->s_dbind = Ct;
  t->s_sfdef = NOT_SPECIAL;
  t->s_self = (char *)"T";
  t->s_fillp = 1;
  t->s_gfdef = OBJNULL;
  t->s_plist = Cnil;
  t->s_hpack = Cnil;
  t->s_stype = stp_constant;
  t->s_mflag = 0;
}
