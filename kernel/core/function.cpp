// function.cpp: function objects and their registration.
#include "core/kernel.h"

extern "C" object make_cfun(vs_fn self, object name, object data) {
  object x = alloc_object(t_cfun);
  x->cf.cf_name = name;
  x->cf.cf_self = self;
  x->cf.cf_data = data;
  return x;
}

static object define_vs_function(object sym, vs_fn self) {
  object f = make_cfun(self, sym, Cnil);
  sym->s.s_gfdef = f;
  sym->s.s_mflag = 0;
  return sym;
}

extern "C" object make_function(const char *name, vs_fn self) {
  return define_vs_function(make_ordinary(name), self);
}

extern "C" object make_si_function(const char *name, vs_fn self) {
  return define_vs_function(make_si_ordinary(name), self);
}

extern "C" object make_special_form(const char *name, sfdef_fn self) {
  object sym = make_ordinary(name);
  sym->s.s_sfdef = self;
  return sym;
}
