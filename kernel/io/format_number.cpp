// format_number.cpp: FORMAT's number directives ~D ~B ~O ~X ~R ~F ~E ~G ~$.

#include <string.h>

#include "io/format.h"
#include "io/read.h"
#include "types/num.h"

static const char *const fmt_numeral[30] = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen",
    "eighteen", "nineteen", "zero", "ten", "twenty", "thirty", "forty", "fifty", "sixty",
    "seventy", "eighty", "ninety"};
static const char *const fmt_ordinal[30] = {
    "zeroth", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth",
    "ninth", "tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth",
    "sixteenth", "seventeenth", "eighteenth", "nineteenth", "zeroth", "tenth", "twentieth",
    "thirtieth", "fortieth", "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth"};
static const char *const fmt_big_numeral[9] = {
    "thousand", "million", "billion", "trillion", "quadrillion", "quintillion", "sextillion",
    "septillion", "octillion"};

// Allocates; may signal.
static void write_n(int c, int32_t n) {
  for (int32_t i = 0; i < n; i++) writec_stream(c, current_format->ctl.stream);
}

// Allocates; may signal.
static void write_text(const char *s, int32_t n) {
  for (int32_t i = 0; i < n; i++) writec_stream((unsigned char)s[i], current_format->ctl.stream);
}

// Allocates; may signal.
// x printed into the temporary string in the radix: an integer by the
// printer's digit routine without prefix, anything else as by ~A.
static void print_to_temporary(object x, int radix) {
  object t = fmt_reset_temporary();
  if (integerp(x)) {
    with_print_state([&] {
      PRINTstream = t;
      PRINTbase = radix;
      PRINTradix = 0;
      write_ch_fun = writec_PRINTstream;
      write_integer(x);
    });
    return;
  }
  struct pp_record record;
  with_print_state([&] {
    printStructBufp = &record;
    setupPRINTdefault(x);
    PRINTstream = t;
    PRINTescape = 0;
    PRINTbase = radix;
    PRINTpretty = 0;
    write_ch_fun = writec_PRINTstream;
    write_object(x, 0);
    cleanupPRINT();
  });
}

// Allocates; may signal.
static void fmt_integer(object x, int colon, int atsign, int radix, int32_t mincol, int padchar,
                        int commachar) {
  print_to_temporary(x, radix);
  int32_t len = fmt_temporary_length();
  if (!integerp(x)) {
    write_n(padchar, mincol - len);
    fmt_write_temporary();
    return;
  }
  bool negative = fmt_tempstr(0) == '-';
  int32_t k = len - (negative ? 1 : 0);
  int32_t pad = mincol - len;
  if (colon) pad -= (k - 1) / 3;
  if (atsign && !negative) pad--;
  write_n(padchar, pad);
  if (negative) writec_stream('-', current_format->ctl.stream);
  else if (atsign) writec_stream('+', current_format->ctl.stream);
  for (int32_t i = 0; i < k; i++) {
    writec_stream(fmt_tempstr(len - k + i), current_format->ctl.stream);
    int32_t rest = k - i - 1;
    if (colon && rest > 0 && rest % 3 == 0) writec_stream(commachar, current_format->ctl.stream);
  }
}

// Allocates; may signal.
static void fmt_radix_directive(int colon, int atsign, int radix) {
  int32_t mincol, padchar, commachar;
  fmt_max_param(3);
  fmt_set_param(0, &mincol, FMT_INT, 0);
  fmt_set_param(1, &padchar, FMT_CHAR, ' ');
  fmt_set_param(2, &commachar, FMT_CHAR, ',');
  fmt_integer(fmt_advance(), colon, atsign, radix, mincol, padchar, commachar);
}

// Allocates; may signal.
extern "C" void fmt_decimal(int colon, int atsign) { fmt_radix_directive(colon, atsign, 10); }
// Allocates; may signal.
extern "C" void fmt_binary(int colon, int atsign) { fmt_radix_directive(colon, atsign, 2); }
// Allocates; may signal.
extern "C" void fmt_octal(int colon, int atsign) { fmt_radix_directive(colon, atsign, 8); }
// Allocates; may signal.
extern "C" void fmt_hexadecimal(int colon, int atsign) { fmt_radix_directive(colon, atsign, 16); }

/* ---------------------------------------------------------------------- *
 * ~R in words and Roman numerals
 * ---------------------------------------------------------------------- */

namespace {

struct words {
  bool first;  // no word written yet
  // Allocates; may signal.
  void word(const char *w) {
    if (!first) writec_stream(' ', current_format->ctl.stream);
    first = false;
    writestr_stream(w, current_format->ctl.stream);
  }
};

}  // namespace

// Allocates; may signal.
// One group of up to three digits h t u; ordinal: its last word is the
// number's last.
static void fmt_write_group(words *out, int h, int t, int u, bool ordinal) {
  if (h) {
    out->word(fmt_numeral[h]);
    writestr_stream(ordinal && t == 0 && u == 0 ? " hundredth" : " hundred", current_format->ctl.stream);
  }
  const char *const *last = ordinal ? fmt_ordinal : fmt_numeral;
  if (t == 1) {
    out->word(last[10 + u]);
  } else if (t >= 2) {
    if (u == 0) {
      out->word(last[20 + t]);
    } else {
      out->word(fmt_numeral[20 + t]);
      writec_stream('-', current_format->ctl.stream);
      writestr_stream(last[u], current_format->ctl.stream);
    }
  } else if (u) {
    out->word(last[u]);
  }
}

// Allocates; may signal.
static void fmt_english(object x, int colon) {
  if (!integerp(x)) FEwrong_type_argument(make_ordinary("INTEGER"), x);
  print_to_temporary(x, 10);
  int32_t len = fmt_temporary_length();
  bool negative = fmt_tempstr(0) == '-';
  int32_t from = negative ? 1 : 0, n = len - from;
  if (n == 1 && fmt_tempstr(from) == '0') {
    writestr_stream(colon ? "zeroth" : "zero", current_format->ctl.stream);
    return;
  }
  if (negative) writestr_stream("minus ", current_format->ctl.stream);
  int32_t last_nonzero = n - 1;
  while (fmt_tempstr(from + last_nonzero) == '0') last_nonzero--;
  auto digit = [&](int32_t i) { return i < 0 ? 0 : fmt_tempstr(from + i) - '0'; };
  words out = {true};
  int32_t chunks = (n + 29) / 30;
  for (int32_t c = 0; c < chunks; c++) {
    int32_t chunk_end = n - 30 * (chunks - 1 - c);  // index after the chunk's last digit
    int32_t chunk_start = chunk_end - 30 < 0 ? 0 : chunk_end - 30;
    bool last_chunk = c == chunks - 1;
    bool chunk_nonzero = false;
    int32_t groups = (chunk_end - chunk_start + 2) / 3;
    for (int32_t g = groups - 1; g >= 0; g--) {
      int32_t ge = chunk_end - 3 * g;  // index after the group's last digit
      int h = ge - 3 >= chunk_start ? digit(ge - 3) : 0;
      int t = ge - 2 >= chunk_start ? digit(ge - 2) : 0;
      int u = digit(ge - 1);
      if (h == 0 && t == 0 && u == 0) continue;
      chunk_nonzero = true;
      bool holds_last = colon && last_nonzero >= ge - 3 && last_nonzero < ge;
      fmt_write_group(&out, h, t, u, holds_last && last_chunk && g == 0);
      if (g > 0) {
        writec_stream(' ', current_format->ctl.stream);
        writestr_stream(fmt_big_numeral[g - 1], current_format->ctl.stream);
        if (holds_last && last_chunk) writestr_stream("th", current_format->ctl.stream);
      }
    }
    if (chunk_nonzero && !last_chunk) {
      for (int32_t k = c + 1; k < chunks; k++) writestr_stream(" nonillion", current_format->ctl.stream);
      if (colon && last_nonzero >= chunk_start && last_nonzero < chunk_end)
        writestr_stream("th", current_format->ctl.stream);
    }
  }
}

// Allocates; may signal.
static void fmt_roman(int d, int one, int five, int ten, bool old) {
  if (old || d < 4) {
    if (d >= 5) {
      writec_stream(five, current_format->ctl.stream);
      d -= 5;
    }
    write_n(one, d);
  } else if (d == 4) {
    writec_stream(one, current_format->ctl.stream);
    writec_stream(five, current_format->ctl.stream);
  } else if (d == 9) {
    writec_stream(one, current_format->ctl.stream);
    writec_stream(ten, current_format->ctl.stream);
  } else {
    writec_stream(five, current_format->ctl.stream);
    write_n(one, d - 5);
  }
}

// Allocates; may signal.
extern "C" void fmt_radix(int colon, int atsign) {
  if (fmt_nparam > 0) {
    int32_t radix, mincol, padchar, commachar;
    fmt_max_param(4);
    fmt_set_param(0, &radix, FMT_INT, 10);
    fmt_set_param(1, &mincol, FMT_INT, 0);
    fmt_set_param(2, &padchar, FMT_CHAR, ' ');
    fmt_set_param(3, &commachar, FMT_CHAR, ',');
    object x = fmt_advance();
    if (radix < 2 || radix > 36) FEerror("~D is illegal as a radix.", 1, make_fixnum(radix));
    // Anything but an integer is written as by ~A, a rational in the radix.
    fmt_integer(x, colon, atsign, radix, mincol, padchar, commachar);
    return;
  }
  object x = fmt_advance();
  if (!atsign) {
    fmt_english(x, colon);
    return;
  }
  if (!integerp(x)) FEwrong_type_argument(make_ordinary("INTEGER"), x);
  int32_t top = colon ? 4999 : 3999;
  if (type_of(x) == t_bignum || fix(x) < 1 || fix(x) > top) {
    fmt_integer(x, 0, 0, 10, 0, ' ', ',');
    return;
  }
  int32_t v = fix(x);
  fmt_roman(v / 1000, 'M', '*', '*', true);
  fmt_roman(v / 100 % 10, 'C', 'D', 'M', colon);
  fmt_roman(v / 10 % 10, 'X', 'L', 'C', colon);
  fmt_roman(v % 10, 'I', 'V', 'X', colon);
}

/* ---------------------------------------------------------------------- *
 * Floats
 * ---------------------------------------------------------------------- */

namespace {

struct float_params {
  int32_t w, d, e, k, overflowchar, padchar, exponentchar;
  bool w_given, d_given, e_given, overflow_given, exponent_given;
};

// The digits of a value: sign -1 or 1 (2 for a non-number), digits without
// trailing zeros, the exponent of the first digit.
struct float_digits {
  int sign;
  char buf[40];
  int32_t n;
  int exp;
};

// A text being built, with room for every width the directives allow.
struct float_text {
  char s[640];
  int32_t n;
  void add(int c) {
    if (n < (int32_t)sizeof s) s[n++] = (char)c;
  }
  void prepend(int c) {
    if (n >= (int32_t)sizeof s) return;
    memmove(s + 1, s, (size_t)n);
    s[0] = (char)c;
    n++;
  }
};

}  // namespace

static void drop_trailing_zeros(float_digits *f) {
  f->n = (int32_t)strlen(f->buf);
  while (f->n > 0 && f->buf[f->n - 1] == '0') f->n--;
  f->buf[f->n] = 0;
}

// Allocates; may signal.
// The fewest digits of v that read back (of its short float when shortp),
// without trailing zeros; a non-number gets sign 2.
static void generate(float_digits *f, double v, bool shortp) {
  uint64_t bits;
  memcpy(&bits, &v, sizeof bits);
  if (((bits >> 52) & 0x7ff) == 0x7ff) edit_double(1, v, &f->sign, f->buf, &f->exp);
  else f->sign = shortest_digits(v, shortp, f->buf, &f->exp);
  drop_trailing_zeros(f);
}

// Allocates; may signal.
// Rounding to m significant digits.  Those of the value as it reads, when
// m holds them all (so 1.0d23 shows zeros after its 1, not the digits of
// its binary value); else v's exact value rounded once to m digits, m 0
// giving "1" one place up or no digit, a negative m no digit.
static void round_to(float_digits *f, int32_t m, double v) {
  if (m >= f->n) return;
  if (m < 0) f->buf[0] = 0;
  else edit_double(m, v, &f->sign, f->buf, &f->exp);
  drop_trailing_zeros(f);
}

// A digit count that keeps every digit that reads back.
enum { ALL_DIGITS = 1 << 20 };

static int digit_at(const float_digits *f, int32_t i) { return i >= 0 && i < f->n ? f->buf[i] : '0'; }

static int32_t fmt_exponent_length(int32_t n) {
  uint32_t m = n < 0 ? 0u - (uint32_t)n : (uint32_t)n;
  int32_t k = 1;
  while (m >= 10) {
    m /= 10;
    k++;
  }
  return k;
}

// Allocates; may signal.
static void fmt_exponent1(uint32_t m) {
  if (m >= 10) fmt_exponent1(m / 10);
  writec_stream('0' + (int)(m % 10), current_format->ctl.stream);
}

// Allocates; may signal.
static void fmt_exponent(int32_t n) { fmt_exponent1(n < 0 ? 0u - (uint32_t)n : (uint32_t)n); }

// Allocates; may signal.
// The value of a float directive's argument.  An integer or ratio becomes a
// short float.  A complex is written here (as by ~wD, or by PRIN1 without w
// unless always_d); false then.
static bool float_argument(object *x, const float_params *p, bool always_d, double *v, bool *longp) {
  switch (type_of(*x)) {
    case t_longfloat: *v = lf(*x); *longp = true; return true;
    case t_shortfloat: *v = sf(*x); *longp = false; return true;
    case t_fixnum: case t_bignum: case t_ratio:
      *v = number_to_float(*x);
      *longp = false;
      *x = make_shortfloat(*v);
      return true;
    case t_complex:
      if (p->w_given || always_d) fmt_integer(*x, 0, 0, 10, p->w_given ? p->w : 0, ' ', ',');
      else prin1(*x, current_format->ctl.stream);
      return false;
    default:
      *v = number_to_double(*x);
      *longp = true;
      return true;
  }
}

// Allocates; may signal.
static void write_signed_text(bool negative, int atsign, const float_text *t) {
  if (negative) writec_stream('-', current_format->ctl.stream);
  else if (atsign) writec_stream('+', current_format->ctl.stream);
  write_text(t->s, t->n);
}

// The digits laid out with lead characters before the point (digits, then
// "0"); lead <= 0 means -lead zeros after the point.  With frac_given,
// exactly frac characters after the point (zeros first when lead <= 0);
// else the digits that remain.
static void build_text(float_text *t, const float_digits *f, int32_t lead, bool frac_given,
                       int32_t frac) {
  if (lead > 0) {
    for (int32_t i = 0; i < lead; i++) t->add(digit_at(f, i));
    t->add('.');
    if (frac_given) {
      for (int32_t j = 0; j < frac; j++) t->add(digit_at(f, lead + j));
    } else {
      for (int32_t i = lead; i < f->n; i++) t->add(f->buf[i]);
    }
    return;
  }
  t->add('.');
  int32_t z = -lead;
  if (frac_given) {
    if (z > frac) z = frac;
    for (int32_t i = 0; i < z; i++) t->add('0');
    for (int32_t i = 0; i < frac - z; i++) t->add(digit_at(f, i));
  } else if (f->n > 0) {
    for (int32_t i = 0; i < z; i++) t->add('0');
    for (int32_t i = 0; i < f->n; i++) t->add(f->buf[i]);
  }
}

// The argument of ~F or ~E with its first digits; false when it has been
// written already (a complex).
struct float_arg {
  double v;
  bool longp;
  float_digits f;
};

// Allocates; may signal.
static bool float_begin(float_arg *a, object *x, const float_params *p) {
  if (!float_argument(x, p, false, &a->v, &a->longp)) return false;
  generate(&a->f, a->v, !a->longp);
  return true;
}

// Allocates; may signal.
static void fix_float(object x, const float_params *p, int atsign) {
  object *top = vs_top;
  float_arg a;
  if (!float_begin(&a, &x, p)) return;
  float_digits &f = a.f;
  const double v = a.v;
  if (f.sign == 2 || f.exp + p->k < -100 || f.exp + p->k > 100 || (p->d_given && p->d > 100)) {
    prin1(x, current_format->ctl.stream);
    vs_top = top;
    return;
  }
  bool negative = f.sign < 0;
  int32_t m;
  if (p->d_given) {
    m = p->d + f.exp + p->k + 1;
  } else if (p->w_given) {
    m = f.exp + p->k >= 0 ? p->w - 1 : p->w + f.exp + p->k - 2;
    if (negative || atsign) m--;
    if (m == 0) m = 1;
  } else {
    m = ALL_DIGITS;
  }
  round_to(&f, m, v);
  int32_t e = f.exp + p->k;
  float_text t = {{0}, 0};
  build_text(&t, &f, e + 1, p->d_given, p->d);
  if (p->w_given) {
    int32_t w = p->w - (negative || atsign ? 1 : 0);
    if (t.n > w && p->overflow_given) {
      write_n(p->overflowchar, p->w);
      vs_top = top;
      return;
    }
    if (t.n < w && t.s[t.n - 1] == '.' && !(p->d_given && p->d == 0)) t.add('0');
    if (t.n < w && t.s[0] == '.') t.prepend('0');
    write_n(p->padchar, w - t.n);
  } else {
    if (t.s[0] == '.') t.prepend('0');
    if (!p->d_given && t.s[t.n - 1] == '.') t.add('0');
  }
  write_signed_text(negative, atsign, &t);
  vs_top = top;
}

// Allocates; may signal.
// The exponent character of a float of this kind.
static int exponent_marker(bool longp) {
  object f = symbol_value(sLAread_default_float_formatA);
  bool default_long = f == sLsingle_float || f == sLdouble_float || f == sLlong_float;
  if (longp == default_long) return 'E';
  return longp ? 'L' : 'S';
}

// Allocates; may signal.
static void exp_float(object x, const float_params *p, int atsign) {
  object *top = vs_top;
  float_arg a;
  if (!float_begin(&a, &x, p)) return;
  float_digits &f = a.f;
  const double v = a.v;
  const bool longp = a.longp;
  if (f.sign == 2) {
    prin1(x, current_format->ctl.stream);
    vs_top = top;
    return;
  }
  bool negative = f.sign < 0;
  int32_t k = p->k, m;
  if (p->d_given) {
    if (k > 0) {
      if (!(k < p->d + 2)) fmt_error("illegal scale factor");
      m = p->d + 1;
    } else {
      if (!(k > -p->d)) fmt_error("illegal scale factor");
      m = p->d + k;
    }
  } else if (p->w_given) {
    m = k > 0 ? p->w - 1 : p->w + k - 1;
    if (negative || atsign) m--;
    m -= 2 + (p->e_given ? p->e : fmt_exponent_length(f.exp - k + 1));
  } else {
    m = ALL_DIGITS;
  }
  round_to(&f, m, v);
  int32_t pe = f.exp - k + 1;
  float_text t = {{0}, 0};
  build_text(&t, &f, k, p->d_given, p->d - (k > 0 ? k - 1 : 0));
  int32_t e = p->e;
  bool e_given = p->e_given;
  if (p->w_given) {
    int32_t w = p->w - (negative || atsign ? 1 : 0);
    int32_t ee = fmt_exponent_length(pe);
    if (e_given && ee > e) {
      if (p->overflow_given) {
        write_n(p->overflowchar, p->w);
        vs_top = top;
        return;
      }
      e = ee;
    }
    w -= 2 + (e_given ? e : ee);
    if (t.n > w && p->overflow_given) {
      write_n(p->overflowchar, p->w);
      vs_top = top;
      return;
    }
    if (t.n < w && t.s[t.n - 1] == '.') t.add('0');
    if (t.n < w && t.s[0] == '.') t.prepend('0');
    write_n(p->padchar, w - t.n);
  } else {
    if (t.s[t.n - 1] == '.') t.add('0');
    if (!p->d_given && t.s[0] == '.') t.prepend('0');
  }
  write_signed_text(negative, atsign, &t);
  writec_stream(p->exponent_given ? p->exponentchar : exponent_marker(longp), current_format->ctl.stream);
  writec_stream(pe < 0 ? '-' : '+', current_format->ctl.stream);
  if (e_given) write_n('0', e - fmt_exponent_length(pe));
  fmt_exponent(pe);
  vs_top = top;
}

// May signal.
// The parameters of ~E and ~G (and, the first five, of ~F).
static float_params float_directive_params(int colon, int max) {
  float_params p;
  fmt_max_param(max);
  fmt_not_colon(colon);
  p.w_given = fmt_set_param(0, &p.w, FMT_INT, 0);
  p.d_given = fmt_set_param(1, &p.d, FMT_INT, 0);
  if (max == 5) {
    p.e_given = false;
    p.e = 0;
    fmt_set_param(2, &p.k, FMT_INT, 0);
    p.overflow_given = fmt_set_param(3, &p.overflowchar, FMT_CHAR, 0);
    fmt_set_param(4, &p.padchar, FMT_CHAR, ' ');
    p.exponent_given = false;
    p.exponentchar = 0;
  } else {
    p.e_given = fmt_set_param(2, &p.e, FMT_INT, 0);
    fmt_set_param(3, &p.k, FMT_INT, 1);
    p.overflow_given = fmt_set_param(4, &p.overflowchar, FMT_CHAR, 0);
    fmt_set_param(5, &p.padchar, FMT_CHAR, ' ');
    p.exponent_given = fmt_set_param(6, &p.exponentchar, FMT_CHAR, 0);
  }
  if (p.w_given && p.w < 0) fmt_error("illegal width");
  if (p.d_given && p.d < 0) fmt_error("illegal number of digits");
  if (p.e_given && p.e < 0) fmt_error("illegal number of digits in exponent");
  return p;
}

// Allocates; may signal.
extern "C" void fmt_fix_float(int colon, int atsign) {
  float_params p = float_directive_params(colon, 5);
  fix_float(fmt_advance(), &p, atsign);
}

// Allocates; may signal.
extern "C" void fmt_exponential_float(int colon, int atsign) {
  float_params p = float_directive_params(colon, 7);
  exp_float(fmt_advance(), &p, atsign);
}

// Allocates; may signal.
extern "C" void fmt_general_float(int colon, int atsign) {
  float_params p = float_directive_params(colon, 7);
  object x = fmt_advance();
  if (type_of(x) == t_complex) {
    double v;
    bool longp;
    float_argument(&x, &p, false, &v, &longp);
    return;
  }
  double v = number_to_double(x);
  float_digits f;
  generate(&f, v, type_of(x) != t_longfloat);
  if (f.sign == 2) {
    prin1(x, current_format->ctl.stream);
    return;
  }
  int32_t ex = f.exp + 1;
  int32_t q = f.n;
  int32_t ee = p.e_given ? p.e + 2 : 4;
  if (!p.d_given) {
    int32_t lo = ex < 7 ? ex : 7;
    p.d = q > lo ? q : lo;
  }
  int32_t dd = p.d - ex;
  if (dd < 0 || dd > p.d) {
    p.d_given = true;
    exp_float(x, &p, atsign);
    return;
  }
  float_params fp = p;
  fp.w = p.w - ee;
  fp.d = dd;
  fp.d_given = true;
  fp.k = 0;
  fp.e_given = false;
  fix_float(x, &fp, atsign);
  write_n(p.padchar, ee);
}

// Allocates; may signal.
extern "C" void fmt_dollars_float(int colon, int atsign) {
  int32_t d, n, w, padchar;
  fmt_max_param(4);
  fmt_set_param(0, &d, FMT_INT, 2);
  fmt_set_param(1, &n, FMT_INT, 1);
  bool w_given = fmt_set_param(2, &w, FMT_INT, 0);
  fmt_set_param(3, &padchar, FMT_CHAR, ' ');
  if (d < 0 || n < 0) fmt_error("illegal number of digits");
  if (w < 0) fmt_error("illegal width");
  object x = fmt_advance();
  object *top = vs_top;
  float_params p = {w, d + n - 1, 0, 1, 0, padchar, 0, w_given, true, false, false, false};
  double v;
  bool longp;
  if (!float_argument(&x, &p, true, &v, &longp)) return;
  float_digits f;
  generate(&f, v, !longp);
  if (f.sign == 2) {
    prin1(x, current_format->ctl.stream);
    vs_top = top;
    return;
  }
  bool negative = f.sign < 0;
  round_to(&f, f.exp + d + 1, v);
  if (w > 100 || f.exp < -101 || f.exp > 99) {
    exp_float(x, &p, atsign);
    vs_top = top;
    return;
  }
  int32_t i = f.exp + 1;
  if (n < i) n = i;
  int32_t ww = w - (negative || atsign ? 1 : 0);
  int32_t pad = ww - 1 - n - d;
  int sign = negative ? '-' : atsign ? '+' : 0;
  if (colon && sign) writec_stream(sign, current_format->ctl.stream);
  write_n(padchar, pad);
  if (!colon && sign) writec_stream(sign, current_format->ctl.stream);
  int32_t whole = i > 0 ? i : 0;
  write_n('0', n - whole);
  for (int32_t j = 0; j < whole; j++) writec_stream(digit_at(&f, j), current_format->ctl.stream);
  writec_stream('.', current_format->ctl.stream);
  for (int32_t j = 0; j < d; j++) writec_stream(digit_at(&f, i + j), current_format->ctl.stream);
  vs_top = top;
}
