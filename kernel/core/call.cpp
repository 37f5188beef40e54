// call.cpp: calling Lisp functions from kernel code.
#include "core/kernel.h"

#include <stdarg.h>

// Call fun with the arguments between vs_base and vs_top; the values are
// left there.
extern "C" void funcall_vs(object fun) {
  for (;;) {
    switch (type_of(fun)) {
      case t_symbol:
        if (fun->s.s_gfdef == OBJNULL || fun->s.s_mflag) FEundefined_function(fun);
        fun = fun->s.s_gfdef;
        continue;
      case t_cfun: {
        ihs_push(fun);
        fun->cf.cf_self();
        ihs_pop;
        return;
      }
      case t_sfun: case t_gfun: case t_vfun: case t_afun: case t_closure:
        ihs_push(fun);
        call_native_from_vs(fun);
        ihs_pop;
        return;
      default:
        FEinvalid_function(fun);
    }
  }
}

// Call fun with n arguments and return its first value (NIL when none).
extern "C" object ifuncall(object fun, int n, ...) {
  object *old_base = vs_base;
  object *base = vs_top;
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n; i++) vs_push(va_arg(ap, object));
  va_end(ap);
  vs_base = base;
  funcall_vs(fun);
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = base;
  vs_base = old_base;
  return r;
}
