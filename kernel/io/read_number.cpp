// read_number.cpp: number and token parsing for the reader, the radix
// dispatch macros and PARSE-INTEGER.
//
// Digits accumulate natively while the value stays a fixnum; a longer
// integer is accumulated again, exactly, in the bignum register.
#include "io/read.h"
#include "types/chars.h"
#include "types/num.h"
#include "bignum/radix.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>



// The register reads as zero and owns no body: the first digit gives it one
// (the shared zero itself is never written).
static void reset_register(void) {
  as_bignum(big_register_0)->big_self = gzero;
  as_bignum(big_register_0)->big_length = 0;
}

// Allocates; may signal.
// The integer made of the digits s[from, to) in the radix, negated when
// negative.  Digits accumulate natively while the value fits a fixnum; a
// longer one is built by the integer kernel on its scratch stack (short
// ones a group of digits per multiply-add, long ones by halves) and copied
// once into the result, so that reading a bignum leaves no intermediate
// bodies behind.
// The kernel allocates nothing in the heap, so text in a string's body
// stays where it is until every digit is read.
static object digits_value(const char *s, int from, int to, int radix, bool negative) {
  int32_t v = 0;
  bool small = true;
  for (int i = from; i < to; i++) {
    int d = digitp(s[i], radix);
    if (__builtin_mul_overflow(v, radix, &v) || __builtin_add_overflow(v, d, &v)) {
      small = false;
      break;
    }
  }
  if (small) return make_fixnum(negative ? -v : v);
  uintptr_t av = avma;
  GEN u = integer_from_digits(s + from, to - from, radix, negative);
  object r = make_integer(u);
  avma = av;
  return r;
}

static double integer_to_double(object x) {
  return type_of(x) == t_fixnum ? (double)fix(x) : big_to_double(x);
}

static inline bool exponent_marker(int c) { return c && strchr("eEsSfFdDlLbB", c) != nullptr; }

// The correctly rounded value of the decimal float text s[0, n): the
// digits are converted once, in one step, so that every float prints and
// reads back to the same bits (summing digit groups in double precision
// would be off in the last place).
static double exact_value(const char *s, int n, int marker, bool shortp, double approx) {
  char buf[512];
  if (n >= (int)sizeof buf) return approx;
  for (int i = 0; i < n; i++) buf[i] = s[i] == marker ? 'e' : s[i];
  buf[n] = 0;
  return shortp ? (double)strtof(buf, nullptr) : strtod(buf, nullptr);
}

// Allocates; may signal.  The float of the marker's format; a negative zero
// keeps its sign, as the float makers keep it.
static object make_float(double v, int marker) {
  uint64_t bits;
  memcpy(&bits, &v, sizeof bits);
  if (((bits >> 52) & 0x7ff) == 0x7ff) float_overflow();
  if (marker == 'E' || marker == 'e') marker = READdefault_float_format;
  switch (marker) {
    case 'S': case 's': return make_shortfloat(v);
    case 'B': case 'b': return OBJNULL;
    default: return make_longfloat(v);
  }
}

// Allocates; may signal.
// The reader's number parser: s is the token's body, a contiguous block
// that no collection moves, so it is read directly across the allocations
// that build the number.
extern "C" object parse_number(const char *s, int end, int *ep, int radix) {
  if (end > 0 && s[end - 1] == '.') radix = 10;
  object *base = vs_top;
  // Set when a token that is no number of the read base is read again in
  // radix 10: a float's digits are always decimal, but its integers and
  // ratios are not, so only a float is accepted then.
  bool float_only = false;
restart:
  int i = 0;
  bool negative = false;
  if (i < end && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= end) {
    *ep = i;
    return OBJNULL;
  }
  int int_start = i;
  double value;
  int marker = 'E';
  if (s[i] == '.') {
    if (radix != 10) {
      radix = 10;
      goto restart;
    }
    i++;
    value = 0.0;
    goto fraction;
  }
  if (digitp(s[i], radix) < 0) {
    if (radix != 10 && s[i] >= '0' && s[i] <= '9') {
      radix = 10;
      float_only = true;
      goto restart;
    }
    *ep = i;
    return OBJNULL;
  }
  while (i < end && digitp(s[i], radix) >= 0) i++;
  if (i < end && radix != 10 && (s[i] == '.' || exponent_marker(s[i]) || (s[i] >= '0' && s[i] <= '9'))) {
    // A dot, an exponent marker or a decimal digit beyond the base can
    // only begin a float, whose digits are decimal: read it again in
    // radix 10.
    radix = 10;
    float_only = true;
    goto restart;
  }
  if (float_only && (i >= end || (s[i] != '.' && !exponent_marker(s[i])))) {
    *ep = i;
    return OBJNULL;
  }
  if (i >= end || (s[i] != '/' && s[i] != '.' && !exponent_marker(s[i]))) {
    *ep = i;
    object n = digits_value(s, int_start, i, radix, negative);
    vs_top = base;
    return n;
  }
  if (s[i] == '/') {
    int int_end = i++;
    int den_start = i;
    while (i < end && digitp(s[i], radix) >= 0) i++;
    if (i == den_start) {
      *ep = i;
      return OBJNULL;
    }
    object num = digits_value(s, int_start, int_end, radix, negative);
    object den = digits_value(s, den_start, i, radix, false);
    *ep = i;
    object r = make_ratio(num, den);
    vs_top = base;
    return r;
  }
  {
    object n = digits_value(s, int_start, i, radix, false);
    value = integer_to_double(n);
  }
  if (s[i] == '.') {
    i++;
    if (i >= end) {
      // A trailing dot: a decimal integer.
      *ep = i;
      object n = digits_value(s, int_start, i - 1, 10, negative);
      vs_top = base;
      return n;
    }
    if (s[i] >= '0' && s[i] <= '9') goto fraction;
    if (!exponent_marker(s[i])) {
      *ep = i;
      object n = digits_value(s, int_start, i - 1, 10, negative);
      vs_top = base;
      return n;
    }
  }
  goto exponent;

fraction: {
  if (i >= end || s[i] < '0' || s[i] > '9') {
    *ep = i;
    return OBJNULL;
  }
  double frac = 0.0, scale = 1.0e9;
  while (i < end && s[i] >= '0' && s[i] <= '9') {
    int32_t g = 0;
    int k = 0;
    for (; k < 9 && i < end && s[i] >= '0' && s[i] <= '9'; k++, i++) g = g * 10 + (s[i] - '0');
    for (; k < 9; k++) g *= 10;
    frac += g / scale;
    scale *= 1.0e9;
  }
  value += frac;
  if (i >= end || !exponent_marker(s[i])) {
    *ep = i;
    // Only a whole token is a float, whose value may overflow.
    if (i < end) return OBJNULL;
    double v = negative ? -value : value;
    int m = marker == 'E' ? READdefault_float_format : marker;
    v = exact_value(s, i, 0, m == 'S' || m == 's', v);
    object f = make_float(v, marker);
    vs_top = base;
    return f;
  }
}

exponent: {
  marker = s[i++];
  if (i >= end) {
    *ep = i;
    return OBJNULL;
  }
  bool eneg = false;
  if (s[i] == '+' || s[i] == '-') {
    eneg = s[i++] == '-';
    if (i >= end) {
      *ep = i;
      return OBJNULL;
    }
  }
  if (s[i] < '0' || s[i] > '9') {
    *ep = i;
    return OBJNULL;
  }
  // An exponent past every float's range stays past it.
  uint32_t n = 0;
  for (; i < end && s[i] >= '0' && s[i] <= '9'; i++)
    if (n < 100000) n = n * 10 + (uint32_t)(s[i] - '0');
  *ep = i;
  // Only a whole token is a float, whose value may overflow; the marker B
  // makes no number.
  if (i < end || marker == 'B' || marker == 'b') return OBJNULL;
  int32_t e = eneg ? -(int32_t)n : (int32_t)n;
  double p = pow(10.0, e);
  if (p == 0.0) value = value * pow(10.0, e + 1) / 10.0;
  else value *= p;
  *ep = i;
  double v = negative ? -value : value;
  uint64_t vb;
  memcpy(&vb, &v, sizeof vb);
  if (((vb >> 52) & 0x7ff) != 0x7ff) {
    int m = marker == 'E' || marker == 'e' ? READdefault_float_format : marker;
    v = exact_value(s, i, marker, m == 'S' || m == 's', v);
  }
  object f = make_float(v, marker);
  vs_top = base;
  return f;
}
}

// Allocates; may signal.  s points into the body of owner (a string the caller keeps
// reachable) or, when owner is OBJNULL, into text that does not move; every
// digit is read before anything is allocated, so the body cannot move
// under the parse.
extern "C" object parse_integer(object owner, const char *s, int end, int *ep, int radix) {
  (void)owner;
  int i = 0;
  bool negative = false;
  if (i < end && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int start = i;
  while (i < end && digitp(s[i], radix) >= 0) i++;
  *ep = i;
  if (i == start) return OBJNULL;
  return digits_value(s, start, i, radix, negative);
}

// (PARSE-INTEGER string &key :start :end :radix :junk-allowed)
LISP_VS_FUNCTION(init_read_number, "PARSE-INTEGER", Lparse_integer) {
  if (vs_nargs < 1) check_arg_range(1, 9);
  object str = check_type_string(&vs_base[0]);
  const object keys[4] = {sKstart, sKend, sKradix, sKjunk_allowed};
  object v[4];
  parse_keys(vs_base + 1, 4, keys, v);
  object radix = v[2], junk = key_or(v[3], Cnil);
  int r = 10;
  if (radix != OBJNULL) {
    if (type_of(radix) != t_fixnum || fix(radix) < 2 || fix(radix) > 36) FEerror("~S is an illegal radix.", 1, radix);
    r = fix(radix);
  }
  int32_t s, e;
  get_string_start_end(str, key_or(v[0], Cnil), key_or(v[1], Cnil), &s, &e);
  setup_READtable();
  const char *p = as_string(str)->st_self;
  int32_t i = s;
  while (i < e && rtent_of(READtable, (unsigned char)p[i])->rte_chattrib == cat_whitespace) i++;
  auto fail = [&](int32_t at) {
    if (junk == Cnil) FEerror("Cannot parse an integer in the string ~S.", 1, str);
    vs_base[0] = Cnil;
    vs_base[1] = make_fixnum(at);
    vs_top = vs_base + 2;
  };
  if (i >= e) return fail(i);
  int stop;
  object n = parse_integer(str, p + i, e - i, &stop, r);
  if (n == OBJNULL) return fail(i + stop);
  int32_t after = i + stop;
  if (junk != Cnil) {
    vs_base[0] = n;
    vs_base[1] = make_fixnum(after);
    vs_top = vs_base + 2;
    return;
  }
  p = as_string(vs_base[0])->st_self;
  for (int32_t k = after; k < e; k++)
    if (rtent_of(READtable, (unsigned char)p[k])->rte_chattrib != cat_whitespace)
      FEerror("Cannot parse an integer in the string ~S.", 1, vs_base[0]);
  vs_base[0] = n;
  vs_base[1] = make_fixnum(e);
  vs_top = vs_base + 2;
}

// Allocates; may signal.
extern "C" void init_read_number(void) {
  big_register_0 = alloc_object(t_bignum);
  reset_register();
  init_read_number_registrations();
}
