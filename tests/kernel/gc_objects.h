// gc_objects.h: objects built straight from their layouts, for the
// collector's tests (the constructors of their own units may not exist yet).
#pragma once

#include "support.h"

#include <string.h>

// A simple vector of element type T with a relocatable body of n NILs.
inline object gct_vector(int32_t n) {
  object v = alloc_object(t_vector);
  v->v.v_displaced = Cnil;
  v->v.v_hasfillp = 0;
  v->v.v_elttype = aet_object;
  v->v.v_self = nullptr;
  v->v.v_fillp = v->v.v_dim = n;
  v->v.v_adjustable = 0;
  v->v.v_offset = 0;
  if (n > 0) {
    vs_push(v);
    object *body = (object *)alloc_relblock(n * (int32_t)sizeof(object));
    for (int32_t i = 0; i < n; i++) body[i] = Cnil;
    v->v.v_self = body;
    vs_popp;
  }
  return v;
}

// Store into an array body, as compiled code stores: nothing but the
// store, which the stratified collector's page protection sees.
inline void gct_set(object v, int32_t i, object x) { v->v.v_self[i] = x; }

// A vector of n elements displaced to target at element offset; both
// displacement fields are kept as the arrays' bookkeeping says.
inline object gct_displaced(object target, int32_t offset, int32_t n) {
  vs_push(target);
  if (target->v.v_displaced == Cnil) {
    object d = make_cons(Cnil, Cnil);
    target->v.v_displaced = d;
  }
  object v = gct_vector(0);
  vs_push(v);
  object link = make_cons(target, Cnil);
  v->v.v_displaced = link;
  v->v.v_dim = v->v.v_fillp = n;
  v->v.v_offset = (int16_t)offset;
  object cell = make_cons(v, target->v.v_displaced->c.c_cdr);
  target->v.v_displaced->c.c_cdr = cell;
  // Last, once nothing more is allocated: the target's body may have moved.
  v->v.v_self = target->v.v_self + offset;
  vs_top -= 2;
  return v;
}

// A positive bignum whose magnitude is the given words, most significant
// first, in the integer kernel's layout.
inline object gct_bignum(const uint32_t *words, int32_t n) {
  object x = alloc_object(t_bignum);
  x->big.big_self = nullptr;
  x->big.big_length = n + 2;
  vs_push(x);
  uint32_t *b = (uint32_t *)alloc_relblock((n + 2) * 4);
  vs_popp;
  b[0] = (1u << 24) | (uint32_t)(n + 2);
  b[1] = (1u << 24) | (uint32_t)(n + 2);
  memcpy(b + 2, words, (size_t)n * 4);
  x->big.big_self = b;
  return x;
}

// A hash table of n empty entries.
inline object gct_hashtable(int32_t n) {
  object h = alloc_object(t_hashtable);
  h->ht.ht_self = nullptr;
  h->ht.ht_rhsize = h->ht.ht_rhthresh = Cnil;
  h->ht.ht_nent = 0;
  h->ht.ht_size = n;
  h->ht.ht_test = htt_eql;
  vs_push(h);
  int32_t bytes = (int32_t)hash_body_bytes(n);
  struct htent *e = (struct htent *)alloc_relblock(bytes);
  memset(e, 0, (size_t)bytes);
  h->ht.ht_self = e;
  vs_popp;
  return h;
}

// A structure definition whose instances have a slot block of the given
// number of 8-byte slots: the SIZE slot is the tenth slot of its block.
// Definitions are themselves structures, described by one definition that
// describes itself.
inline object gct_definition_block(object def, int32_t size) {
  vs_push(def);
  object *b = (object *)alloc_relblock(18 * 8);
  for (int i = 0; i < 18; i++) b[i] = Cnil;
  b[9] = nullptr;
  *(int32_t *)&b[9] = size;
  def->str.str_self = b;
  vs_popp;
  return def;
}

inline object gct_structure_def(int32_t slots) {
  static object meta = OBJNULL;
  if (meta == OBJNULL) {
    enter_mark_origin(&meta);
    object m = alloc_object(t_structure);
    m->str.str_def = m;
    m->str.str_self = nullptr;
    meta = gct_definition_block(m, 18 * 8);
  }
  object def = alloc_object(t_structure);
  def->str.str_def = meta;
  def->str.str_self = nullptr;
  return gct_definition_block(def, slots * 8);
}

inline object gct_structure(object def) {
  vs_push(def);
  object x = alloc_object(t_structure);
  x->str.str_def = def;
  x->str.str_self = nullptr;
  vs_push(x);
  int32_t bytes = *(int32_t *)&def->str.str_self[9];
  object *b = (object *)alloc_relblock(bytes);
  for (int32_t i = 0; i < bytes / 8; i++) b[i] = Cnil;
  x->str.str_self = b;
  vs_top -= 2;
  return x;
}
