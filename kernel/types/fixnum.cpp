// fixnum.cpp: boxed fixnums and the shared small ones.
#include "core/kernel.h"

enum { SMALL_FIXNUM_MIN = -1024, SMALL_FIXNUM_MAX = 1023 };

WORLD struct fixnum_struct small_fixnum_table[SMALL_FIXNUM_MAX - SMALL_FIXNUM_MIN + 1];

extern "C" object make_fixnum(int32_t i) {
  if (i >= SMALL_FIXNUM_MIN && i <= SMALL_FIXNUM_MAX)
    return (object)&small_fixnum_table[i - SMALL_FIXNUM_MIN];
  object x = alloc_object(t_fixnum);
  x->FIX.FIXVAL = i;
  return x;
}

extern "C" void init_fixnum(void) {
  for (int i = SMALL_FIXNUM_MIN; i <= SMALL_FIXNUM_MAX; i++) {
    struct fixnum_struct *f = &small_fixnum_table[i - SMALL_FIXNUM_MIN];
    f->t = t_fixnum;
    f->m = 0;
    f->FIXVAL = i;
  }
}
