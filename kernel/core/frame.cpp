// frame.cpp: frames and non-local exits (unwind, the frame searches,
// SYSTEM::ERROR-SET, SYSTEM::INTERNAL-SUPER-GO) and the bind stack's
// unwinding.
#include "core/call.h"
#include "interp/interp.h"
#include "host/host.h"

WORLD int nlj_active;
WORLD frame_ptr nlj_fr;
WORLD object nlj_tag;


extern "C" void bds_unwind(bds_ptr to) {
  kernel_assert(to >= bds_org - 1);   // the bind stack's bottom: its first entry is bds_org
  while (bds_top > to) bds_unwind1;
}

// Jump to fr carrying tag; the values travel between vs_base and vs_top.
// The jump stops first at any PROTECT or CATCHALL frame above the target.
extern "C" void unwind(frame_ptr fr, object tag) {
  signals_allowed = sig_none;
  nlj_fr = fr;
  nlj_tag = tag;
  nlj_active = 1;
  kernel_assert(fr >= frs_org && fr <= frs_top);
  while (frs_top != fr && frs_top->frs_class == FRS_CATCH) --frs_top;
  // The frame the jump lands in is one of the three kinds, and what it
  // recorded lies at or below the stacks' tops.
  kernel_assert(frs_top->frs_class == FRS_CATCH || frs_top->frs_class == FRS_CATCHALL ||
                frs_top->frs_class == FRS_PROTECT);
  kernel_assert(frs_top->frs_ihs <= ihs_top && frs_top->frs_lex_stack <= lex_stack_top);
  lex_env = frs_top->frs_lex;
  ihs_top = frs_top->frs_ihs;
  lex_stack_top = frs_top->frs_lex_stack;
  bds_unwind(frs_top->frs_bds_top);
  in_signal_handler = frs_top->frs_in_signal_handler;
  if (unlikely(stack_reserves_in_use)) take_back_stack_reserves(frs_top);
  signals_allowed = sig_normal;
  frs_jump(frs_top);
}

extern "C" frame_ptr (frs_sch)(object id) {
  for (frame_ptr f = frs_top; f >= frs_org; f--)
    if (f->frs_class == FRS_CATCH && f->frs_val == id) return f;
  return nullptr;
}

extern "C" frame_ptr (frs_sch_catch)(object tag) {
  for (frame_ptr f = frs_top; f >= frs_org; f--)
    if ((f->frs_class == FRS_CATCH && f->frs_val == tag) || f->frs_class == FRS_CATCHALL) return f;
  return nullptr;
}

/* ---------------------------------------------------------------------- *
 * SYSTEM::ERROR-SET and SYSTEM::INTERNAL-SUPER-GO
 * ---------------------------------------------------------------------- */

// (ERROR-SET form): NIL followed by form's values (at most 31 more fit in
// fcall), or the tag of any jump that would leave it as the single value.
SI_FUNCTION("ERROR-SET", fSerror_set, F_ARGD(1, 1, 0, 0))(object form) {
  object *volatile top = vs_top;
  object *volatile old_lex = lex_env;
  object *volatile old_base = vs_base;
  if (frs_push(FRS_CATCHALL, Cnil)) {
    frs_pop();
    // The end of the process is no jump a form may stop.
    if (exit_signal && nlj_tag == sSexit_tag) unwind(nlj_fr, nlj_tag);
    nlj_active = 0;
    lex_env = old_lex;
    vs_top = top;
    vs_base = old_base;
    RETURN1(nlj_tag);
  }
  lex_new();
  object first = Ieval(form);
  frs_pop();
  lex_env = old_lex;
  vs_top = top;
  vs_base = old_base;
  int n = fcall.nvalues;
  if (n > MULTIPLE_VALUES_LIMIT - 1) n = MULTIPLE_VALUES_LIMIT - 1;
  for (int i = n; i >= 2; i--) fcall.values[i] = fcall.values[i - 1];
  if (n >= 1) fcall.values[1] = first;
  fcall.nvalues = n + 1;
  return Cnil;
}

SI_FUNCTION("INTERNAL-SUPER-GO", fSinternal_super_go, F_ARGD(3, 3, 0, 0))(object tag, object x, object flag) {
  frame_ptr fr = frs_sch(tag);
  if (fr == nullptr) FEerror("The tag ~S is missing.", 1, tag);
  object t = flag != Cnil ? make_cons(tag, x) : x;
  vs_base = vs_top;
  unwind(fr, t);
}
