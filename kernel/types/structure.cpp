// structure.cpp: structure objects, the kernel side of DEFSTRUCT.
//
// A structure points at its type's definition and at a block of raw slots
// laid out like a C record: slot i sits at the byte offset of entry i of the
// definition's SLOT-POSITION vector and is stored in the raw form of the
// element-type code in entry i of its RAW vector.  A definition is itself a
// structure of type S-DATA, whose definition describes itself.
#include "types/aggregates.h"
#include "types/num.h"
#include "core/alloc.h"

SI_SYMBOL_IN(init_structure_function, sSs_data, "S-DATA");

// The first eleven slots of an S-DATA definition, as the kernel reads them.
// Object slots are 8 bytes; LENGTH and SIZE are raw fixnum slots.
struct s_data {
  object name;
  int32_t length;            // number of slots
  object raw;                // UNSIGNED-CHAR vector of element-type codes
  object included;           // NIL when no type includes this one
  object includes;           // the parent's definition or NIL
  object staticp;
  object print_function;
  object slot_descriptions;  // one entry per slot, the slot name first
  object slot_position;      // UNSIGNED-SHORT vector of byte offsets
  int32_t size;              // bytes in an instance's slot block
  object has_holes;          // not NIL: zero the block first
};
enum { S_DATA_SLOTS = 11 };
static_assert(offsetof(struct s_data, included) == S_DATA_INCLUDED_POS &&
              offsetof(struct s_data, includes) == S_DATA_INCLUDES_POS);
static_assert(offsetof(struct s_data, length) == 8 && offsetof(struct s_data, raw) == 16 &&
              offsetof(struct s_data, slot_position) == 64 && offsetof(struct s_data, size) == 72 &&
              offsetof(struct s_data, has_holes) == 80);


static inline struct s_data *S_DATA(object def) { return (struct s_data *)as_structure(def)->str_self; }
static inline int slot_type(object def, int32_t i) {
  return ((const uint8_t *)as_vector(S_DATA(def)->raw)->v_self)[i];
}
static inline int32_t slot_pos(object def, int32_t i) {
  return ((const uint16_t *)as_vector(S_DATA(def)->slot_position)->v_self)[i];
}

// Signals.
[[noreturn]] static void not_a_structure(object x) { FEwrong_type_argument(agg_sLstructure, x); }

// May signal.
// A type given as a symbol stands for its definition.
static object lookup_type(object type) {
  if (type_of(type) != t_symbol) return type;
  // Most often the definition is the name's first property: found there
  // without a call, as every constructor call looks it up.
  object p = as_symbol(type)->s_plist;
  if (consp(p) && as_cons(p)->c_car == sSs_data && consp(as_cons(p)->c_cdr)) return as_cons(as_cons(p)->c_cdr)->c_car;
  return getf(p, sSs_data, Cnil);
}

extern "C" object structure_definition(object name) { return lookup_type(name); }

// May signal.
extern "C" int structure_subtypep(object x, object y) {
  if (type_of(x) != t_structure || type_of(y) != t_structure) FEerror("bad call to structure_subtypep", 0);
  if (x == y) return 1;
  if (S_DATA(y)->included == Cnil) return 0;
  for (object d = S_DATA(x)->includes; d != Cnil; d = S_DATA(d)->includes)
    if (d == y) return 1;
  return 0;
}

// May signal.
// x must be a structure of the type or of a type that includes it.
static void check_structure_type(object x, object type) {
  object def = lookup_type(type);
  if (type_of(x) != t_structure || type_of(def) != t_structure || !structure_subtypep(as_structure(x)->str_def, def))
    FEwrong_type_argument(type_of(def) == t_structure ? S_DATA(def)->name : type, x);
}

// May signal.
static void check_slot_index(object x, int32_t i) {
  if ((uint32_t)i >= (uint32_t)S_DATA(as_structure(x)->str_def)->length) FEerror("Structure ref out of bounds", 0);
}

// Allocates; may signal.
static object slot_ref(object x, int32_t i) {
  object def = as_structure(x)->str_def;
  char *p = (char *)as_structure(x)->str_self + slot_pos(def, i);
  switch (slot_type(def, i)) {
    case aet_object: return *(object *)p;
    case aet_ch: return code_char((int8_t)*p);
    case aet_bit: case aet_char: return make_fixnum((int8_t)*p);
    case aet_uchar: return make_fixnum((uint8_t)*p);
    case aet_fix: { int32_t v; memcpy(&v, p, 4); return make_fixnum(v); }
    case aet_sf: { float v; memcpy(&v, p, 4); return aggregate_make_shortfloat(v); }
    case aet_lf: { double v; memcpy(&v, p, 8); return aggregate_make_longfloat(v); }
    case aet_short: { int16_t v; memcpy(&v, p, 2); return make_fixnum(v); }
    case aet_ushort: { uint16_t v; memcpy(&v, p, 2); return make_fixnum(v); }
    default: FEerror("Bad raw struct type", 0);
  }
}

template <typename F>
static bool same_float(const char *a, const char *b) {
  F u, v;
  memcpy(&u, a, sizeof u);
  memcpy(&v, b, sizeof v);
  return u == v;
}

// EQUALP of two structures: the same type, then slot by slot: object slots
// EQUALP, float slots as floats, and any other raw slot at a position that
// is a multiple of 4 as the 32-bit word there (so small raw slots packed
// into one word are compared together).
extern "C" int structure_equalp(object x, object y) {
  object def = as_structure(x)->str_def;
  if (def != as_structure(y)->str_def) return 0;
  int32_t n = S_DATA(def)->length, size = S_DATA(def)->size;
  for (int32_t i = 0; i < n; i++) {
    int32_t pos = slot_pos(def, i);
    const char *a = (const char *)as_structure(x)->str_self + pos, *b = (const char *)as_structure(y)->str_self + pos;
    switch (slot_type(def, i)) {
      case aet_object:
        if (!equalp(*(const object *)a, *(const object *)b)) return 0;
        break;
      case aet_sf:
        if (!same_float<float>(a, b)) return 0;
        break;
      case aet_lf:
        if (!same_float<double>(a, b)) return 0;
        break;
      default:
        if (pos % 4 == 0 && memcmp(a, b, (size_t)(size - pos < 4 ? size - pos : 4)) != 0) return 0;
        break;
    }
  }
  return 1;
}

static bool is_real(object v) {
  switch (type_of(v)) {
    case t_fixnum: case t_bignum: case t_ratio: case t_shortfloat: case t_longfloat: return true;
    default: return false;
  }
}

// Signals unless the slot of raw element type code can hold v: a character
// for a character slot, a fixnum for an integer slot (a narrow slot keeps
// its low bits), any real for a float slot (converted), or NIL, the value
// of a slot without a default, which stores zero.  So an instance never
// holds a raw slot made from the bits of an object of another type.
static void check_raw_value(int code, object v) {
  if (code == aet_object || v == Cnil) return;
  switch (code) {
    case aet_ch:
      if (type_of(v) != t_character) FEwrong_type_argument(aet_type_symbol(code), v);
      break;
    case aet_bit: case aet_char: case aet_uchar: case aet_fix: case aet_short: case aet_ushort:
      if (type_of(v) != t_fixnum) FEwrong_type_argument(aet_type_symbol(code), v);
      break;
    // A value out of the slot's float range signals the overflow error
    // here, before any slot of a structure being made is filled.
    case aet_sf:
      if (!is_real(v)) FEwrong_type_argument(aet_type_symbol(code), v);
      (void)finite_float(number_to_double(v));
      break;
    case aet_lf:
      if (!is_real(v)) FEwrong_type_argument(aet_type_symbol(code), v);
      (void)finite_double(number_to_double(v));
      break;
    default: FEerror("Bad raw struct type", 0);
  }
}

// The value, checked by check_raw_value, into the slot at p of raw
// element type code: NIL in a raw slot stores zero.
static inline void put_slot(char *p, int code, object v) {
  if (code == aet_object) {
    *(object *)p = v;
    return;
  }
  if (v == Cnil) {
    memset(p, 0, aet_sizes[code]);
    return;
  }
  switch (code) {
    case aet_ch: *p = (char)char_code(v); break;
    case aet_bit: case aet_char: case aet_uchar: *p = (char)fix(v); break;
    case aet_fix: { int32_t w = fix(v); memcpy(p, &w, 4); break; }
    case aet_sf: { float w = number_to_float(v); memcpy(p, &w, 4); break; }
    case aet_lf: { double w = number_to_double(v); memcpy(p, &w, 8); break; }
    case aet_short: case aet_ushort: { int16_t w = (int16_t)fix(v); memcpy(p, &w, 2); break; }
  }
}

// May signal.
static void slot_store(object x, int32_t i, object v) {
  object def = as_structure(x)->str_def;
  int code = slot_type(def, i);
  check_raw_value(code, v);
  put_slot((char *)as_structure(x)->str_self + slot_pos(def, i), code, v);
}

// Allocates; may signal.
extern "C" object structure_ref(object x, object type, int32_t i) {
  check_structure_type(x, type);
  check_slot_index(x, i);
  return slot_ref(x, i);
}

// May signal.
extern "C" object structure_set(object x, object type, int32_t i, object v) {
  check_structure_type(x, type);
  if (x->d.m != 0) error("bad gc field");
  check_slot_index(x, i);
  slot_store(x, i, v);
  return v;
}

// Allocates; may signal.
// For the printer: (name slot-name value slot-name value ...).
extern "C" object structure_to_list(object x) {
  object def = as_structure(x)->str_def;
  int32_t n = S_DATA(def)->length;
  object *base = vs_top;   // the slots' names and values, in order
  object d = S_DATA(def)->slot_descriptions;
  for (int32_t i = 0; i < n; i++) {
    object name = Cnil;
    if (type_of(d) == t_cons) {
      object desc = car(d);
      if (type_of(desc) == t_cons) name = car(desc);
      d = cdr(d);
    }
    vs_push(name);
    object v = slot_ref(x, i);
    vs_push(v);
  }
  object r = Cnil;
  while (vs_top > base) {
    r = make_cons(vs_top[-1], r);
    vs_popp;
  }
  r = make_cons(S_DATA(def)->name, r);
  vs_top = base;
  return r;
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

// Allocates.
static object new_structure_of_size(object def, int32_t size, bool staticp, bool zero) {
  object x = alloc_object_inline(t_structure);
  as_structure(x)->str_def = def;
  as_structure(x)->str_self = nullptr;
  char *block = size <= 0 ? nullptr : staticp ? alloc_contblock(size) : alloc_relblock_inline(size);
  if (zero && block) memset(block, 0, size);
  as_structure(x)->str_self = (object *)block;
  return x;
}

// Allocates.
static object new_structure(object def, bool staticp, bool zero) {
  return new_structure_of_size(def, S_DATA(def)->size, staticp, zero);
}

// The definition make_structure_of last filled a structure of by the
// plain layout (every slot an object, slot i at byte 8i, nothing else in
// the block), with what it needs of it then.  A program that makes many
// structures moves through fresh storage, which pushes the definition's
// record, its vectors and their bodies out of the cache by the next call;
// this stays beside the code.  A definition's layout never changes once it
// is made, and the one here is a root, so no other definition takes its
// address.
WORLD static struct {
  object def;
  int32_t length;
  bool staticp;
} plain_layout = {OBJNULL, 0, false};

// Whether the checked definition def of n slots has the plain layout.
static bool plain_layout_p(object def, int32_t n) {
  const struct s_data *d = S_DATA(def);
  if (d->size != 8 * n) return false;
  const uint8_t *codes = (const uint8_t *)as_vector(d->raw)->v_self;
  const uint16_t *pos = (const uint16_t *)as_vector(d->slot_position)->v_self;
  for (int32_t i = 0; i < n; i++)
    if (codes[i] != aet_object || pos[i] != 8 * i) return false;
  return true;
}

// Allocates; may signal.
// A new structure of the type (a definition, or a symbol naming one) with
// the n values in its slots, in slot order.  The values lie where the
// collector sees them (the value stack, or the C frame of compiled code);
// they are all checked before anything is allocated.
extern "C" object make_structure_of(object type, int32_t n, const object *values) {
  object def = lookup_type(type);
  if (def == plain_layout.def && n == plain_layout.length) {
    int saved = begin_no_interrupt();
    object x = new_structure_of_size(def, 8 * n, plain_layout.staticp, false);
    object *block = as_structure(x)->str_self;
    for (int32_t i = 0; i < n; i++) block[i] = values[i];
    end_no_interrupt(saved);
    return x;
  }
  if (type_of(def) != t_structure || n != S_DATA(def)->length)
    FEerror("Bad make_structure args for type ~a", 1, type);
  bool all_objects = true;
  {
    const uint8_t *codes = (const uint8_t *)as_vector(S_DATA(def)->raw)->v_self;
    for (int32_t i = 0; i < n; i++)
      if (codes[i] != aet_object) {
        all_objects = false;
        check_raw_value(codes[i], values[i]);
      }
  }
  int saved = begin_no_interrupt();
  object x = new_structure(def, S_DATA(def)->staticp != Cnil, S_DATA(def)->has_holes != Cnil);
  // Read after the allocation, which may have moved the definition's
  // vectors' bodies.
  const struct s_data *d = S_DATA(def);
  const uint16_t *pos = (const uint16_t *)as_vector(d->slot_position)->v_self;
  char *block = (char *)as_structure(x)->str_self;
  if (all_objects) {
    for (int32_t i = 0; i < n; i++) *(object *)(block + pos[i]) = values[i];
    if (plain_layout_p(def, n)) {
      plain_layout.def = def;
      plain_layout.length = n;
      plain_layout.staticp = d->staticp != Cnil;
    }
  } else {
    const uint8_t *codes = (const uint8_t *)as_vector(d->raw)->v_self;
    for (int32_t i = 0; i < n; i++) put_slot(block + pos[i], codes[i], values[i]);
  }
  end_no_interrupt(saved);
  return x;
}

// (SYSTEM::MAKE-STRUCTURE type &rest slot-values)
SI_VS_FUNCTION(init_structure_function, "MAKE-STRUCTURE", siLmake_structure) {
  if (vs_nargs < 1) FEtoo_few_arguments(vs_base, vs_top);
  RETURN_VS1(make_structure_of(vs_base[0], (int32_t)(vs_nargs - 1), vs_base + 1));
}

// (SYSTEM::MAKE-S-DATA-STRUCTURE body raw slot-position slot-descriptions
// staticp): the definition of S-DATA, which describes itself.  Its slot
// block is the body of the given vector, which must have raw elements: the
// block holds raw slots (LENGTH, SIZE) that the collector would take for
// objects in the body of a general vector.  The library's layout must be
// the kernel's view of the first eleven slots.
SI_VS_FUNCTION(init_structure_function, "MAKE-S-DATA-STRUCTURE", siLmake_s_data_structure) {
  check_arg(5);
  object body = vs_base[0], raw = vs_base[1], pos = vs_base[2];
  if (!is_vector_type(body) || type_of(raw) != t_vector || type_of(pos) != t_vector)
    FEwrong_type_argument(agg_sLvector, body);
  int32_t length = as_vector(raw)->v_dim;
  int code = array_elttype(body);
  int64_t body_bytes = code == aet_bit ? array_total_size(body) / 8
                                       : (int64_t)array_total_size(body) * aet_sizes[code];
  if (code == aet_object || length < S_DATA_SLOTS || as_vector(pos)->v_dim < length || body_bytes < 8 * (int64_t)length)
    FEerror("Bad S-DATA layout", 0);
  for (int32_t i = 0; i < S_DATA_SLOTS; i++)
    if (((const uint16_t *)as_vector(pos)->v_self)[i] != 8 * i) FEerror("Bad S-DATA layout", 0);
  object x = alloc_object(t_structure);
  as_structure(x)->str_def = x;
  as_structure(x)->str_self = as_vector(body)->v_self;
  struct s_data *d = S_DATA(x);
  d->name = sSs_data;
  d->length = length;
  d->raw = raw;
  for (int32_t i = 3; i < length; i++)
    if (((const uint8_t *)as_vector(raw)->v_self)[i] == aet_object)
      *(object *)((char *)as_structure(x)->str_self + ((const uint16_t *)as_vector(pos)->v_self)[i]) = Cnil;
  d->slot_position = pos;
  d->slot_descriptions = vs_base[3];
  d->staticp = vs_base[4];
  d->size = 8 * length;
  RETURN_VS1(x);
}

// May signal.
static object structure_arg(object x) {
  if (type_of(x) != t_structure) not_a_structure(x);
  return x;
}

SI_VS_FUNCTION(init_structure_function, "COPY-STRUCTURE", siLcopy_structure) {
  check_arg(1);
  object x = structure_arg(vs_base[0]);
  object y = new_structure(as_structure(x)->str_def, false, false);
  int32_t size = S_DATA(as_structure(x)->str_def)->size;
  if (size > 0) memcpy(as_structure(y)->str_self, as_structure(x)->str_self, size);
  RETURN_VS1(y);
}

SI_VS_FUNCTION(init_structure_function, "STRUCTURE-NAME", siLstructure_name) {
  check_arg(1);
  RETURN_VS1(S_DATA(as_structure(structure_arg(vs_base[0]))->str_def)->name);
}

SI_VS_FUNCTION(init_structure_function, "STRUCTURE-REF", siLstructure_ref) {
  check_arg(3);
  RETURN_VS1(structure_ref(vs_base[0], vs_base[1], fixnum_arg(vs_base[2])));
}

SI_VS_FUNCTION(init_structure_function, "STRUCTURE-DEF", siLstructure_def) {
  check_arg(1);
  RETURN_VS1(as_structure(structure_arg(vs_base[0]))->str_def);
}

SI_VS_FUNCTION(init_structure_function, "STRUCTURE-REF1", siLstructure_ref1) {
  check_arg(2);
  object x = structure_arg(vs_base[0]);
  int32_t i = fixnum_arg(vs_base[1]);
  check_slot_index(x, i);
  RETURN_VS1(slot_ref(x, i));
}

SI_VS_FUNCTION(init_structure_function, "STRUCTURE-SET", siLstructure_set) {
  check_arg(4);
  RETURN_VS1(structure_set(vs_base[0], vs_base[1], fixnum_arg(vs_base[2]), vs_base[3]));
}

SI_VS_FUNCTION(init_structure_function, "STRUCTUREP", siLstructurep) {
  check_arg(1);
  RETURN_VS1(type_of(vs_base[0]) == t_structure ? Ct : Cnil);
}

SI_VS_FUNCTION(init_structure_function, "SIZE-OF", siLsize_of) {
  if (vs_nargs < 1) FEtoo_few_arguments(vs_base, vs_top);
  RETURN_VS1(make_fixnum(aet_sizes[get_aelttype(vs_base[0])]));
}

// Floats align to 4 bytes; everything else to its size.
SI_VS_FUNCTION(init_structure_function, "ALIGNMENT", siLalignment) {
  if (vs_nargs < 1) FEtoo_few_arguments(vs_base, vs_top);
  int code = get_aelttype(vs_base[0]);
  RETURN_VS1(make_fixnum(code == aet_sf || code == aet_lf ? 4 : aet_sizes[code]));
}

SI_VS_FUNCTION(init_structure_function, "AET-TYPE", siLaet_type) {
  if (vs_nargs < 1) FEtoo_few_arguments(vs_base, vs_top);
  RETURN_VS1(make_fixnum(get_aelttype(vs_base[0])));
}

SI_VS_FUNCTION(init_structure_function, "STRUCTURE-SUBTYPE-P", siLstructure_subtype_p) {
  check_arg(2);
  object x = vs_base[0];
  if (type_of(x) != t_structure) RETURN_VS1(Cnil);
  RETURN_VS1(structure_subtypep(as_structure(x)->str_def, lookup_type(vs_base[1])) ? Ct : Cnil);
}

// May signal.
// The cons reached by n cdrs from list.
static object nth_cons(object n, object list) {
  if (type_of(n) != t_fixnum || fix(n) < 0) FEerror("~S is not a non-negative fixnum.", 1, n);
  if (type_of(list) != t_cons) FEerror("~S is not a cons.", 1, list);
  object l = list;
  for (int32_t i = fix(n); i > 0; i--) {
    l = cdr(l);
    if (type_of(l) != t_cons) FEerror("The offset ~S is too big.", 1, n);
  }
  return l;
}

SI_VS_FUNCTION(init_structure_function, "RPLACA-NTHCDR", siLrplaca_nthcdr) {
  check_arg(3);
  as_cons(nth_cons(vs_base[1], vs_base[0]))->c_car = vs_base[2];
  RETURN_VS1(vs_base[2]);
}

SI_VS_FUNCTION(init_structure_function, "LIST-NTH", siLlist_nth) {
  check_arg(2);
  RETURN_VS1(car(nth_cons(vs_base[0], vs_base[1])));
}

// Allocates; may signal.
extern "C" void init_structure_function(void) {
  init_structure_function_registrations();
  enter_mark_origin(&plain_layout.def);
}
