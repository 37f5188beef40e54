// string.cpp: simple strings.
#include "core/kernel.h"

#include <string.h>

// A simple string of the given length with a relocatable body.  The header
// stays on the value stack while the body is allocated.
extern "C" object alloc_simple_string(int32_t len) {
  object x = alloc_object(t_string);
  x->st.st_displaced = Cnil;
  x->st.st_hasfillp = 0;
  x->st.st_adjustable = 0;
  x->st.st_self = nullptr;
  x->st.st_fillp = x->st.st_dim = len;
  if (len > 0) {
    vs_push(x);
    x->st.st_self = alloc_relblock(len);
    vs_popp;
  }
  return x;
}

extern "C" object make_string_copy(const char *s, int32_t len) {
  object x = alloc_simple_string(len);
  memcpy(x->st.st_self, s, len);
  return x;
}

extern "C" object make_simple_string(const char *s) { return make_string_copy(s, (int32_t)strlen(s)); }

// Same length and same bytes; symbols are read as their names.
extern "C" int string_eq(object a, object b) {
  return a->st.st_fillp == b->st.st_fillp &&
         memcmp(a->st.st_self, b->st.st_self, a->st.st_fillp) == 0;
}

// The characters of a string or symbol as a NUL-terminated C string in buf.
extern "C" char *object_to_cstring(object x, char *buf, size_t size) {
  size_t n = (size_t)x->st.st_fillp;
  if (n >= size) n = size - 1;
  memcpy(buf, x->st.st_self, n);
  buf[n] = 0;
  return buf;
}
