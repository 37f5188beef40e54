// string.cpp: simple strings, string designators, and the string functions.
//
// A simple string made here has no fill pointer, is not adjustable or
// displaced, and has a relocatable body of exactly its length with no
// terminating NUL.  Bodies move when the collector compacts, so a body
// pointer is read again after every allocation.
#include "types/chars.h"
#include "host/host.h"

#include "types/argcheck.h"

#include <string.h>

KEYWORD_IN(init_string_function, sKstart1, "START1");
KEYWORD_IN(init_string_function, sKend1, "END1");
KEYWORD_IN(init_string_function, sKstart2, "START2");
KEYWORD_IN(init_string_function, sKend2, "END2");

/* ---------------------------------------------------------------------- *
 * Constructors
 * ---------------------------------------------------------------------- */

// A simple string of the given length whose body is allocated but not
// filled.
extern "C" object alloc_simple_string(int32_t len) {
  int saved = begin_no_interrupt();
  object x = alloc_object(t_string);
  as_string(x)->st_displaced = Cnil;
  as_string(x)->st_hasfillp = 0;
  as_string(x)->st_adjustable = 0;
  as_string(x)->st_self = nullptr;
  as_string(x)->st_fillp = as_string(x)->st_dim = len;
  if (len > 0) {
    as_string(x)->st_self = alloc_relblock(len);
  }
  end_no_interrupt(saved);
  return x;
}

// The bytes must not lie in the relocatable area: the allocation could move
// them.  Use copy_simple_string or substring for a Lisp string's bytes.
extern "C" object make_string_copy(const char *s, int32_t len) {
  object x = alloc_simple_string(len);
  memcpy(as_string(x)->st_self, s, len);
  return x;
}

extern "C" object make_simple_string(const char *s) { return make_string_copy(s, (int32_t)strlen(s)); }

// Allocates.
// A new simple string of len bytes of s (a string or symbol) from start.
static object substring(object s, int32_t start, int32_t len) {
  object x = alloc_simple_string(len);
  memcpy(as_string(x)->st_self, as_string(s)->st_self + start, len);
  return x;
}

// Allocates.
extern "C" object copy_simple_string(object x) { return substring(x, 0, as_string(x)->st_fillp); }

// Allocates.
// A symbol's name as a string: the name bytes are shared when they lie in
// the typed heap, where they never move, and copied otherwise.
extern "C" object string_of_name(object sym) {
  char *p = as_symbol(sym)->s_self;
  if (p >= DBEGIN && p < heap_end) {
    object s = alloc_simple_string(0);
    as_string(s)->st_self = as_symbol(sym)->s_self;
    as_string(s)->st_fillp = as_string(s)->st_dim = as_symbol(sym)->s_fillp;
    return s;
  }
  return substring(sym, 0, as_symbol(sym)->s_fillp);
}

/* ---------------------------------------------------------------------- *
 * Comparisons and designators
 * ---------------------------------------------------------------------- */

// The n bytes at a and b are the same.  The first is compared here: names
// searched for among others (keywords, a package's bucket) mostly differ
// there, and the call of memcmp is then not made.
static inline bool same_bytes(const void *a, const void *b, int32_t n) {
  return n == 0 || (*(const uint8_t *)a == *(const uint8_t *)b && memcmp(a, b, (size_t)n) == 0);
}

// Same length and same bytes; symbols are read as their names.
extern "C" int string_eq(object a, object b) {
  return as_string(a)->st_fillp == as_string(b)->st_fillp && same_bytes(as_string(a)->st_self, as_string(b)->st_self, as_string(a)->st_fillp);
}

extern "C" int string_equal(object a, object b) {
  int32_t n = as_string(a)->st_fillp;
  if (n != as_string(b)->st_fillp) return 0;
  const uint8_t *x = string_bytes(a), *y = string_bytes(b);
  for (int32_t i = 0; i < n; i++)
    if (x[i] != y[i] && char_upcase(x[i]) != char_upcase(y[i])) return 0;
  return 1;
}

// The characters of a string or symbol as a NUL-terminated C string in buf.
extern "C" char *object_to_cstring(object x, char *buf, size_t size) {
  size_t n = (size_t)as_string(x)->st_fillp;
  if (n >= size) n = size - 1;
  memcpy(buf, as_string(x)->st_self, n);
  buf[n] = 0;
  return buf;
}

// Allocates; may signal.
extern "C" object coerce_to_string(object x) {
  switch (type_of(x)) {
    case t_string: return x;
    case t_symbol: return string_of_name(x);
    case t_fixnum: x = coerce_to_character(x); [[fallthrough]];
    case t_character: {
      object s = alloc_simple_string(1);
      as_string(s)->st_self[0] = (char)as_character(x)->ch_code;
      return s;
    }
    default: FEerror("~S cannot be coerced to a string.", 1, x);
  }
}

// May signal.
extern "C" void get_string_start_end(object string, object start, object end, int32_t *ps, int32_t *pe) {
  int32_t len = as_string(string)->st_fillp;
  int32_t s = 0, e = len;
  if (start != Cnil) {
    if (type_of(start) != t_fixnum || fix(start) < 0) goto bad;
    s = fix(start);
  }
  if (end != Cnil) {
    if (type_of(end) != t_fixnum || fix(end) < s || fix(end) > len) goto bad;
    e = fix(end);
  } else if (len < s) {
    goto bad;
  }
  *ps = s;
  *pe = e;
  return;
bad:
  FEerror("~S and ~S are illegal as :START and :END~%for the string ~S.", 3, start, end, string);
}

// Allocates; may signal.
// Whether code c is in the bag: a list or general vector holding a character
// of that code, or a string holding that byte.
extern "C" int member_char(int c, object bag) {
  switch (type_of(bag)) {
    case t_symbol:
      if (bag != Cnil) break;
      return 0;
    case t_cons:
      for (object l = bag; l != Cnil; l = as_cons(l)->c_cdr) {
        if (type_of(l) != t_cons) FEwrong_type_argument(make_ordinary("LIST"), l);
        object e = as_cons(l)->c_car;
        if (type_of(e) == t_character && as_character(e)->ch_code == c) return 1;
      }
      return 0;
    case t_vector:
      if (as_vector(bag)->v_elttype != aet_object) return 0;
      for (int32_t i = 0; i < as_vector(bag)->v_fillp; i++) {
        object e = as_vector(bag)->v_self[i];
        if (type_of(e) == t_character && as_character(e)->ch_code == c) return 1;
      }
      return 0;
    case t_string: return memchr(as_string(bag)->st_self, c, as_string(bag)->st_fillp) != nullptr;
    case t_bitvector: return 0;
    default: break;
  }
  FEerror("~S is not a sequence.", 1, bag);
}

// The case function of STRING-CAPITALIZE: a word is a run of letters and
// digits; a letter that starts one is put in upper case, the letters after
// its first character in lower case ("3rd" stays as it is); anything else
// ends it.
extern "C" int char_capitalize(int c, int *word_start) {
  if (is_lower(c)) {
    if (*word_start) c -= 32;
    *word_start = 0;
  } else if (is_upper(c)) {
    if (!*word_start) c += 32;
    *word_start = 0;
  } else {
    *word_start = !is_digit(c);
  }
  return c;
}


/* ---------------------------------------------------------------------- *
 * CHAR and SCHAR
 * ---------------------------------------------------------------------- */

static inline object lisp_bool(bool b) { return b ? Ct : Cnil; }

// May signal.
static int32_t string_index(object s, object index) {
  if (type_of(index) != t_fixnum || fix(index) < 0 || fix(index) >= as_string(s)->st_fillp)
    FEerror("~S is an illegal index to ~S.", 2, index, s);
  return fix(index);
}

LISP_VS_FUNCTION(init_string_function, "CHAR", Lchar) {
  check_arg(2);
  object s = check_type_string(&vs_base[0]);
  RETURN_VS1(code_char(string_bytes(s)[string_index(s, vs_base[1])]));
}

SI_VS_FUNCTION(init_string_function, "CHAR-SET", siLchar_set) {
  check_arg(3);
  object s = check_type_string(&vs_base[0]);
  int32_t i = string_index(s, vs_base[1]);
  object c = check_type_character(&vs_base[2]);
  string_bytes(s)[i] = (uint8_t)as_character(c)->ch_code;
  RETURN_VS1(c);
}

/* ---------------------------------------------------------------------- *
 * Comparisons
 * ---------------------------------------------------------------------- */

// Two strings and their ranges, from the arguments string1 string2 &key
// :START1 :END1 :START2 :END2.  The coerced strings replace the arguments on
// the value stack.
struct two_ranges { object s1, s2; int32_t b1, e1, b2, e2; };

// Allocates; may signal.
static two_ranges comparison_args(void) {
  if (vs_nargs < 2) FEtoo_few_arguments(vs_base, vs_top);
  object keys[4] = {sKstart1, sKend1, sKstart2, sKend2}, v[4];
  parse_keys(vs_base + 2, 4, keys, v);
  two_ranges r;
  r.s1 = vs_base[0] = coerce_to_string(vs_base[0]);
  r.s2 = vs_base[1] = coerce_to_string(vs_base[1]);
  get_string_start_end(r.s1, key_or(v[0], Cnil), key_or(v[1], Cnil), &r.b1, &r.e1);
  get_string_start_end(r.s2, key_or(v[2], Cnil), key_or(v[3], Cnil), &r.b2, &r.e2);
  return r;
}

static inline int fold(int c, bool on) { return on ? char_upcase(c) : c; }

// Allocates; may signal.
static void strings_equal(bool fold_case) {
  two_ranges r = comparison_args();
  if (r.e1 - r.b1 != r.e2 - r.b2) RETURN_VS1(Cnil);
  const uint8_t *a = string_bytes(r.s1) + r.b1, *b = string_bytes(r.s2) + r.b2;
  for (int32_t i = 0; i < r.e1 - r.b1; i++)
    if (fold(a[i], fold_case) != fold(b[i], fold_case)) RETURN_VS1(Cnil);
  RETURN_VS1(Ct);
}

// Allocates.
// The ordering comparisons: the index of the first mismatch in string 1,
// or NIL.  sign 1 asks for string 1 below string 2, -1 above, 0 different;
// with boundary 1 equal strings give NIL, with 0 the end index.
static object compare_ranges(const two_ranges &r, int sign, int boundary, bool fold_case) {
  const uint8_t *a = string_bytes(r.s1), *b = string_bytes(r.s2);
  int32_t i1 = r.b1, i2 = r.b2;
  for (; i1 < r.e1; i1++, i2++) {
    if (i2 >= r.e2) return sign > 0 ? Cnil : make_fixnum(i1);
    int d = fold(b[i2], fold_case) - fold(a[i1], fold_case);
    if (sign != 0) {
      if (sign * d > 0) return make_fixnum(i1);
      if (sign * d < 0) return Cnil;
    } else if (d != 0) {
      return make_fixnum(i1);
    }
  }
  if (i2 < r.e2) return sign < 0 ? Cnil : make_fixnum(i1);
  return boundary ? Cnil : make_fixnum(i1);
}

// Allocates; may signal.
static void strings_ordered(int sign, int boundary, bool fold_case) {
  two_ranges r = comparison_args();
  RETURN_VS1(compare_ranges(r, sign, boundary, fold_case));
}

// Allocates; may signal.
// (STRING= x y) of two string designators without limits, for compiled
// code (the inline form of STRING= and the open-coded MEMBER and ASSOC of
// its test): true when their characters are the same.  Each is coerced as
// the function coerces it, the first first.
extern "C" int string_designators_eq(object x, object y) {
  if (type_of(x) != t_string) x = coerce_to_string(x);
  if (type_of(y) != t_string) y = coerce_to_string(y);
  int32_t n = as_string(x)->st_fillp;
  return n == as_string(y)->st_fillp && same_bytes(string_bytes(x), string_bytes(y), n);
}

LISP_VS_FUNCTION(init_string_function, "STRING=", Lstring_eq) { strings_equal(false); }
LISP_VS_FUNCTION(init_string_function, "STRING-EQUAL", Lstring_equal) { strings_equal(true); }
LISP_VS_FUNCTION(init_string_function, "STRING<", Lstring_l) { strings_ordered(1, 1, false); }
LISP_VS_FUNCTION(init_string_function, "STRING>", Lstring_g) { strings_ordered(-1, 1, false); }
LISP_VS_FUNCTION(init_string_function, "STRING<=", Lstring_le) { strings_ordered(1, 0, false); }
LISP_VS_FUNCTION(init_string_function, "STRING>=", Lstring_ge) { strings_ordered(-1, 0, false); }
LISP_VS_FUNCTION(init_string_function, "STRING/=", Lstring_neq) { strings_ordered(0, 1, false); }
LISP_VS_FUNCTION(init_string_function, "STRING-LESSP", Lstring_lessp) { strings_ordered(1, 1, true); }
LISP_VS_FUNCTION(init_string_function, "STRING-GREATERP", Lstring_greaterp) { strings_ordered(-1, 1, true); }
LISP_VS_FUNCTION(init_string_function, "STRING-NOT-LESSP", Lstring_not_lessp) { strings_ordered(-1, 0, true); }
LISP_VS_FUNCTION(init_string_function, "STRING-NOT-GREATERP", Lstring_not_greaterp) { strings_ordered(1, 0, true); }
LISP_VS_FUNCTION(init_string_function, "STRING-NOT-EQUAL", Lstring_not_equal) { strings_ordered(0, 1, true); }

/* ---------------------------------------------------------------------- *
 * Making, trimming and changing case
 * ---------------------------------------------------------------------- */

LISP_VS_FUNCTION(init_string_function, "MAKE-STRING", Lmake_string) {
  if (vs_nargs < 1) FEtoo_few_arguments(vs_base, vs_top);
  object v[1];
  parse_keys(vs_base + 1, 1, &sKinitial_element, v);
  while (type_of(vs_base[0]) != t_fixnum || fix(vs_base[0]) < 0)
    vs_base[0] = ask_replacement(vs_base[0], TSnon_negative_integer);
  object c = key_or(v[0], code_char(' '));
  while (type_of(c) != t_character || as_character(c)->ch_font != 0 || as_character(c)->ch_bits != 0)
    c = ask_replacement(c, make_ordinary("STRING-CHAR"));
  int32_t n = fix(vs_base[0]);
  object s = alloc_simple_string(n);
  memset(as_string(s)->st_self, as_character(c)->ch_code, n);
  RETURN_VS1(s);
}

// Allocates; may signal.
static void trim(bool left, bool right) {
  check_arg(2);
  object s = vs_base[1] = coerce_to_string(vs_base[1]);
  object bag = vs_base[0];
  int32_t b = 0, e = as_string(s)->st_fillp;
  if (left)
    while (b < e && member_char(string_bytes(s)[b], bag)) b++;
  if (right)
    while (e > b && member_char(string_bytes(s)[e - 1], bag)) e--;
  RETURN_VS1(substring(s, b, e - b));
}

LISP_VS_FUNCTION(init_string_function, "STRING-TRIM", Lstring_trim) { trim(true, true); }
LISP_VS_FUNCTION(init_string_function, "STRING-LEFT-TRIM", Lstring_left_trim) { trim(true, false); }
LISP_VS_FUNCTION(init_string_function, "STRING-RIGHT-TRIM", Lstring_right_trim) { trim(false, true); }

static int upcase_byte(int c, int *) { return char_upcase(c); }
static int downcase_byte(int c, int *) { return char_downcase(c); }

// Allocates; may signal.
// string &key :START :END.  The copying variants work on a fresh copy of the
// whole coerced string; the destructive ones on the string itself.
static void change_case(int (*f)(int, int *), bool in_place) {
  if (vs_nargs < 1) FEtoo_few_arguments(vs_base, vs_top);
  object keys[2] = {sKstart, sKend}, v[2];
  parse_keys(vs_base + 1, 2, keys, v);
  object s = in_place ? check_type_string(&vs_base[0]) : (vs_base[0] = coerce_to_string(vs_base[0]));
  int32_t b, e;
  get_string_start_end(s, key_or(v[0], Cnil), key_or(v[1], Cnil), &b, &e);
  if (!in_place) s = copy_simple_string(s);
  uint8_t *p = string_bytes(s);
  int word_start = 1;
  for (int32_t i = b; i < e; i++) p[i] = (uint8_t)f(p[i], &word_start);
  RETURN_VS1(s);
}

// Allocates; may signal.
// STRING-UPCASE (up) or STRING-DOWNCASE of one argument, for compiled
// code: what change_case gives without keywords, the whole string.
extern "C" object string_case_copy(object x, int up) {
  object s = copy_simple_string(coerce_to_string(x));
  uint8_t *p = string_bytes(s);
  for (int32_t i = 0; i < as_string(s)->st_fillp; i++) p[i] = (uint8_t)(up ? char_upcase(p[i]) : char_downcase(p[i]));
  return s;
}

LISP_VS_FUNCTION(init_string_function, "STRING-UPCASE", Lstring_upcase) { change_case(upcase_byte, false); }
LISP_VS_FUNCTION(init_string_function, "STRING-DOWNCASE", Lstring_downcase) { change_case(downcase_byte, false); }
LISP_VS_FUNCTION(init_string_function, "STRING-CAPITALIZE", Lstring_capitalize) { change_case(char_capitalize, false); }
LISP_VS_FUNCTION(init_string_function, "NSTRING-UPCASE", Lnstring_upcase) { change_case(upcase_byte, true); }
LISP_VS_FUNCTION(init_string_function, "NSTRING-DOWNCASE", Lnstring_downcase) { change_case(downcase_byte, true); }
LISP_VS_FUNCTION(init_string_function, "NSTRING-CAPITALIZE", Lnstring_capitalize) { change_case(char_capitalize, true); }

LISP_VS_FUNCTION(init_string_function, "STRING", Lstring) {
  check_arg(1);
  RETURN_VS1(coerce_to_string(vs_base[0]));
}

SI_VS_FUNCTION(init_string_function, "STRING-CONCATENATE", siLstring_concatenate) {
  int64_t total = 0;   // below 2^31: every string lies in the heap window
  for (object *p = vs_base; p < vs_top; p++) {
    *p = coerce_to_string(*p);
    total += as_string(*p)->st_fillp;
  }
  object s = alloc_simple_string((int32_t)total);
  char *d = as_string(s)->st_self;
  for (object *p = vs_base; p < vs_top; p++) {
    memcpy(d, as_string(*p)->st_self, as_string(*p)->st_fillp);
    d += as_string(*p)->st_fillp;
  }
  RETURN_VS1(s);
}

/* ---------------------------------------------------------------------- *
 * Start-up
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
LISP_VS_NAME(init_string_function, "SCHAR", Lchar);
SI_VS_NAME(init_string_function, "SCHAR-SET", siLchar_set);

extern "C" void init_string_function(void) {
  init_string_function_registrations();
  // The update functions SETF uses for CHAR and SCHAR.
  object update = make_si_ordinary("SETF-UPDATE-FN");
  putprop(make_ordinary("CHAR"), make_si_ordinary("CHAR-SET"), update);
  putprop(make_ordinary("SCHAR"), make_si_ordinary("SCHAR-SET"), update);
}
