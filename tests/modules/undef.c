/* undef.c: a module calling a C function the executable does not have.
 * Data: #(nil (si::%init . #((si::mf (quote undef-call) 0)))) */
#include <cmpinclude.h>

int no_such_fn(int);
static void L1(void);
static char *VVi[2] = {(char *)L1, 0};
#define VV ((object *)VVi)

/* (undef-call): calls no_such_fn. */
static void L1(void) {
  object *base = vs_base;
  base[0] = make_fixnum(no_such_fn(1));
  vs_top = base + 1;
}

void init_undef(void) { do_init(VV); }
