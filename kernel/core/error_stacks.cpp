// error_stacks.cpp: the stack inspector, as the debugger and the error
// handler read the stacks (SYSTEM::IHS-, FRS-, BDS- and VS- functions and
// SCH-FRS-BASE).
//
// An index counts entries from the bottom of a stack.  An invocation-
// history, frame or binding index is accepted when it is 0 or names an entry
// between the origin and the top inclusive; a value-stack index must name a
// slot below vs_top.
#include "core/core.h"
#include "interp/interp.h"
#include "types/types.h"

// May signal.
static int32_t entry_index(object i, intptr_t top, const char *message) {
  if (type_of(i) != t_fixnum) FEerror(message, 1, i);
  int32_t k = fix(i);
  if (k != 0 && (k < 0 || k > top)) FEerror(message, 1, i);
  return k;
}

static const char ihs_message[] = "~S is an illegal ihs index.";
static const char frs_message[] = "~S is an illegal frs index.";
static const char bds_message[] = "~S is an illegal bds index.";

// May signal.
static ihs_ptr ihs_entry(object i) { return ihs_org + entry_index(i, ihs_top - ihs_org, ihs_message); }
// May signal.
static frame_ptr frs_entry(object i) { return frs_org + entry_index(i, frs_top - frs_org, frs_message); }
// May signal.
static bds_ptr bds_entry(object i) { return bds_org + entry_index(i, bds_top - bds_org, bds_message); }

// Allocates.
static object index_of(const void *p, const void *org, size_t size) {
  return make_fixnum((int32_t)(((const char *)p - (const char *)org) / (intptr_t)size));
}
#define IHS_INDEX(p) index_of(p, ihs_org, sizeof *ihs_org)
#define FRS_INDEX(p) index_of(p, frs_org, sizeof *frs_org)
#define BDS_INDEX(p) index_of(p, bds_org, sizeof *bds_org)
#define VS_INDEX(p) index_of(p, vs_org, sizeof *vs_org)

SI_FUNCTION("IHS-TOP", fSihs_top, F_ARGD(0, 0, 0, 0))(void) { RETURN1(IHS_INDEX(ihs_top)); }
// A local function's closure may lie on the lexical stack: Lisp gets its
// heap copy.
SI_FUNCTION("IHS-FUN", fSihs_fun, F_ARGD(1, 1, 0, 0))(object i) {
  RETURN1(lex_heap_function(&ihs_entry(i)->ihs_function));
}
SI_FUNCTION("IHS-VS", fSihs_vs, F_ARGD(1, 1, 0, 0))(object i) { RETURN1(VS_INDEX(ihs_entry(i)->ihs_base)); }

SI_FUNCTION("FRS-TOP", fSfrs_top, F_ARGD(0, 0, 0, 0))(void) { RETURN1(FRS_INDEX(frs_top)); }
SI_FUNCTION("FRS-VS", fSfrs_vs, F_ARGD(1, 1, 0, 0))(object i) { RETURN1(VS_INDEX(frs_entry(i)->frs_lex)); }
SI_FUNCTION("FRS-BDS", fSfrs_bds, F_ARGD(1, 1, 0, 0))(object i) { RETURN1(BDS_INDEX(frs_entry(i)->frs_bds_top)); }
SI_FUNCTION("FRS-TAG", fSfrs_tag, F_ARGD(1, 1, 0, 0))(object i) {
  object tag = frs_entry(i)->frs_val;
  RETURN1(on_lex_stack(tag) ? lex_heap_frame_id(tag) : tag);
}
SI_FUNCTION("FRS-IHS", fSfrs_ihs, F_ARGD(1, 1, 0, 0))(object i) { RETURN1(IHS_INDEX(frs_entry(i)->frs_ihs)); }

SI_FUNCTION("FRS-CLASS", fSfrs_class, F_ARGD(1, 1, 0, 0))(object i) {
  switch (frs_entry(i)->frs_class) {
    case FRS_CATCH: RETURN1(sKcatch);
    case FRS_CATCHALL: RETURN1(sKcatchall);
    case FRS_PROTECT: RETURN1(sKprotect);
    default: error("unknown frs class");
  }
}

SI_FUNCTION("BDS-TOP", fSbds_top, F_ARGD(0, 0, 0, 0))(void) { RETURN1(BDS_INDEX(bds_top)); }
SI_FUNCTION("BDS-VAR", fSbds_var, F_ARGD(1, 1, 0, 0))(object i) { RETURN1(bds_entry(i)->bds_sym); }
SI_FUNCTION("BDS-VAL", fSbds_val, F_ARGD(1, 1, 0, 0))(object i) { RETURN1(bds_entry(i)->bds_val); }

SI_FUNCTION("VS-TOP", fSvs_top, F_ARGD(0, 0, 0, 0))(void) { RETURN1(VS_INDEX(vs_top)); }

SI_FUNCTION("VS", fSvs, F_ARGD(1, 1, 0, 0))(object i) {
  if (type_of(i) != t_fixnum || fix(i) < 0 || fix(i) >= vs_top - vs_org)
    FEerror("~S is an illegal vs index.", 1, i);
  // A word may hold cells of the lexical stack (an interpreted call's
  // environment lists, a block id, a local function): Lisp gets their heap
  // copies.
  RETURN1(lex_heap_object(vs_org[fix(i)]));
}

// The first frame from index fr upward whose saved history entry lies at or
// above history entry ih.
SI_FUNCTION("SCH-FRS-BASE", fSsch_frs_base, F_ARGD(2, 2, 0, 0))(object fr, object ih) {
  frame_ptr f = frs_entry(fr);
  ihs_ptr h = ihs_entry(ih);
  for (; f <= frs_top; f++)
    if (f->frs_ihs >= h) RETURN1(FRS_INDEX(f));
  RETURN1(Cnil);
}
