/* prof.c: a module with a hot loop, for the profiler.  Data:
 * #(nil nil nil nil (si::%init . #((si::mf (quote prof-hot) 0)
 *   (si::mf (quote prof-cold) 1) (si::mf (quote prof-start) 2) (si::mf (quote prof-stop) 3)))) */
#include <cmpinclude.h>

object fSprofile(object start, object scale);
static void L1(void);
static void L2(void);
static void L3(void);
static void L4(void);
static char *VVi[5] = {(char *)L1, (char *)L2, (char *)L3, (char *)L4, 0};
#define VV ((object *)VVi)

/* (prof-hot n): n turns of a floating-point loop. */
static void L1(void) {
  object *base = vs_base;
  volatile double x = 1.0;
  for (int32_t i = fix(base[0]); i > 0; i--) x = x * 1.0000001 + 1e-9;
  base[0] = make_fixnum((int32_t)x);
  vs_top = base + 1;
}

/* (prof-cold): nothing much. */
static void L2(void) {
  vs_base[0] = Cnil;
  vs_top = vs_base + 1;
}

/* (prof-start start scale) and (prof-stop): sampling on and off. */
static void L3(void) {
  object *base = vs_base;
  base[0] = fSprofile(base[0], base[1]);
  vs_top = base + 1;
}

static void L4(void) {
  vs_base[0] = fSprofile(make_fixnum(0), make_fixnum(0));
  vs_top = vs_base + 1;
}

void init_prof(void) { do_init(VV); }
