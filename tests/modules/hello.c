/* hello.c: a compiled module of the shape the compiler emits, written by
 * hand.  Its data vector (appended to the object by the tests) is
 *   #(nil nil nil nil nil nil FORMAT "~a-~a" :C
 *     (si::%init . #((si::mf 'hello-sin 0) (si::mfvfun-key 'hello-kw 1 1025 2)
 *                    (si::mf 'hello-format 3) (si::mf 'hello-copy 4)
 *                    (si::mf 'hello-zeros 5) ...)))
 * Indexes 0-5 hold the native addresses the definers read back; 6-8 are
 * constants; 9 becomes the module's data block. */
#include <cmpinclude.h>
#include <math.h>
#include <stdarg.h>
#include <string.h>

static void L1(void);
static object LI2(object V1, ...);
static void L3(void);
static void L4(void);
static void L5(void);
static object LI2defaults[1] = {(object)-1};
static struct key LI2key = {1, 0, LI2defaults, {(object)8}};
static char *VVi[10] = {(char *)L1, (char *)LI2, (char *)&LI2key, (char *)L3, (char *)L4, (char *)L5,
                        0, 0, 0, 0};
#define VV ((object *)VVi)
static void LnkT6(void);
static void (*Lnk6)(void) = LnkT6;
static int zeros[64];

/* (hello-sin x): the sine of x as a long float. */
static void L1(void) {
  object *base = vs_base;
  if (vs_top - base != 1) check_arg_failed(1);
  base[0] = make_longfloat(sin(object_to_double(base[0])));
  vs_top = base + 1;
}

/* (hello-kw a &optional (b 2) &key (c 3)) => (a b c) */
static object LI2(object V1, ...) {
  int narg = VFUN_NARGS;
  va_list ap;
  va_start(ap, V1);
  object V2 = narg > 1 ? va_arg(ap, object) : make_fixnum(2);
  int nk = narg > 2 ? narg - 2 : 0;
  object keys[1];
  parse_key_new(nk, keys, &LI2key, ap);
  va_end(ap);
  object V3 = keys[0] == OBJNULL ? make_fixnum(3) : keys[0];
  fcall.nvalues = 1;
  return make_cons(V1, make_cons(V2, make_cons(V3, Cnil)));
}

/* (hello-format x y) => (format nil "~a-~a" x y), through a link cell. */
static void L3(void) {
  object *base = vs_base;
  object x = base[0], y = base[1];
  vs_top = base;
  vs_push(Cnil);
  vs_push(VV[7]);
  vs_push(x);
  vs_push(y);
  vs_base = base;
  (*Lnk6)();
  vs_top = vs_base + 1;
}

/* (hello-copy s): a copy of the string s, by memcpy. */
static void L4(void) {
  object *base = vs_base;
  object s = base[0];
  char buf[256];
  int32_t n = s->st.st_fillp < 255 ? s->st.st_fillp : 255;
  memcpy(buf, s->st.st_self, (size_t)n);
  buf[n] = 0;
  base[0] = make_simple_string(buf);
  vs_top = base + 1;
}

/* (hello-zeros): the sum of a static array never written (its .bss). */
static void L5(void) {
  object *base = vs_base;
  int s = 0;
  for (int i = 0; i < 64; i++) s += zeros[i];
  base[0] = make_fixnum(s);
  vs_top = base + 1;
}

static void LnkT6(void) { call_or_link(VV[6], (void **)&Lnk6); }

void init_hello(void) { do_init(VV); }
