// fixnum.cpp: boxed fixnums, the shared small ones and the optional table
// of bigger shared ones.
#include "types/num.h"
#include "core/alloc.h"

WORLD struct fixnum_struct small_fixnum_table[2 * SMALL_FIXNUM_LIMIT];
WORLD struct fixnum_struct *bigger_fixnum_table;
WORLD int32_t bigger_fixnums[2];

extern "C" object make_fixnum(int32_t i) {
  if (i >= -SMALL_FIXNUM_LIMIT && i < SMALL_FIXNUM_LIMIT) return small_fixnum(i);
  if (bigger_fixnum_table && i >= bigger_fixnums[0] && i < bigger_fixnums[1])
    return (object)&bigger_fixnum_table[(int64_t)i - bigger_fixnums[0]];
  object x = alloc_object_inline(t_fixnum);
  as_fixnum(x)->FIXVAL = i;
  return x;
}

extern "C" void init_fixnum(void) {
  for (int i = 0; i < 2 * SMALL_FIXNUM_LIMIT; i++) {
    struct fixnum_struct *f = &small_fixnum_table[i];
    f->t = t_fixnum;
    f->flag = 0;
    f->s = 0;
    f->m = 0;
    f->FIXVAL = i - SMALL_FIXNUM_LIMIT;
  }
}

// May signal.
extern "C" int32_t fixint(object x) {
  if (type_of(x) != t_fixnum) FEerror("~S is not a fixnum.", 1, x);
  return fix(x);
}

// May signal.
extern "C" int32_t fixnnint(object x) {
  if (type_of(x) != t_fixnum || fix(x) < 0) FEerror("~S is not a non-negative fixnum.", 1, x);
  return fix(x);
}

// (SYSTEM::ALLOCATE-BIGGER-FIXNUM-RANGE min max): shared fixnums for
// [min, max).  Fixnums handed out from an earlier table stay valid objects,
// so the old table is never freed.
SI_VS_FUNCTION(init_fixnum_function, "ALLOCATE-BIGGER-FIXNUM-RANGE", siLallocate_bigger_fixnum_range) {
  check_arg(2);
  int32_t lo = fix(check_type_fixnum(&vs_base[0]));
  int32_t hi = fix(check_type_fixnum(&vs_base[1]));
  if (hi < lo) FEerror("Need Min < Max", 0);
  int64_t bytes = ((int64_t)hi - lo) * (int64_t)sizeof(struct fixnum_struct);
  if (bytes > INT32_MAX)
    FEerror("The fixnum range from ~S to ~S is too large to allocate.", 2, vs_base[0], vs_base[1]);
  struct fixnum_struct *table =
      (struct fixnum_struct *)lisp_malloc((size_t)(bytes ? bytes : sizeof(struct fixnum_struct)));
  for (int64_t k = 0; k < (int64_t)hi - lo; k++) {
    table[k].t = t_fixnum;
    table[k].flag = 0;
    table[k].s = 0;
    table[k].m = 0;
    table[k].FIXVAL = (int32_t)(lo + k);
  }
  bigger_fixnum_table = table;
  bigger_fixnums[0] = lo;
  bigger_fixnums[1] = hi;
  RETURN_VS1(Ct);
}

// Allocates; may signal.
extern "C" void init_fixnum_function(void) {
  init_fixnum_function_registrations();
}
