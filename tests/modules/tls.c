/* tls.c: a module with thread-local data, which the loader cannot place.
 * Data: #(nil (si::%init . #((si::mf (quote tls-get) 0)))) */
#include <cmpinclude.h>

static __thread int counter;
static void L1(void);
static char *VVi[2] = {(char *)L1, 0};
#define VV ((object *)VVi)

static void L1(void) {
  object *base = vs_base;
  base[0] = make_fixnum(++counter);
  vs_top = base + 1;
}

void init_tls(void) { do_init(VV); }
