// print_number.cpp: printing integers, ratios, complexes and floats.
#include "io/print.h"
#include "io/read.h"
#include "types/num.h"
#include "bignum/radix.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>


static const char digit_chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Allocates; may signal.
extern "C" void write_base(void) {
  switch (PRINTbase) {
    case 2: write_str("#b"); return;
    case 8: write_str("#o"); return;
    case 16: write_str("#x"); return;
    default:
      write_ch_fun('#');
      write_decimal(PRINTbase);
      write_ch_fun('r');
  }
}

// Allocates; may signal.
static void write_magnitude_u64(uint64_t v, int base) {
  char buf[72];
  int n = 0;
  if (base == 10) {   // a division by a constant is a multiplication
    do {
      buf[n++] = (char)('0' + v % 10);
      v /= 10;
    } while (v);
  } else {
    do {
      buf[n++] = digit_chars[v % base];
      v /= base;
    } while (v);
  }
  print_run r;
  while (n) r.chars[r.n++] = buf[--n];
  flush_run(&r);
}

enum { NATIVE_WORDS = 128 };   // magnitudes up to 4096 bits are converted on the C stack

static inline int32_t magnitude_words(object x) { return (int32_t)(x->big.big_self[1] & 0xffffu) - 2; }

// Allocates; may signal.
// The digits of a bignum's magnitude, when it is short enough for a buffer
// on the C stack: no allocation at all.
static void write_native_magnitude(object x, int base) {
  // Enough for every digit of a 4096-bit magnitude in base 2.
  char buf[NATIVE_WORDS * 32 + 1];
  int32_t k = integer_digits(x->big.big_self, base, buf, (int32_t)sizeof buf);
  write_buf(buf + k, (int32_t)sizeof buf - k);
}

// Allocates; may signal.  A longer magnitude's digits are made in a string
// body of their own, so that neither the C stack nor the value stack grows
// with the number (the conversion allocates nothing in the heap, so the
// bodies stay put while it runs).  The digits go out a run at a time, the
// body found again after each run: writing may allocate.
static void write_long_magnitude(object x, int base) {
  int32_t room = digit_room(magnitude_words(x), base);
  object *const roots = vs_top;
  vs_push(x);
  object scratch = alloc_simple_string(room);
  vs_push(scratch);
  int32_t k = integer_digits(vs_top[-2]->big.big_self, base, scratch->st.st_self, room);
  while (k < room) {
    char run[PRINT_RUN];
    int32_t m = room - k < PRINT_RUN ? room - k : PRINT_RUN;
    memcpy(run, vs_top[-1]->st.st_self + k, (size_t)m);
    write_buf(run, m);
    k += m;
  }
  vs_top = roots;
}

// Allocates; may signal.
extern "C" void write_integer(object x) {
  if (PRINTradix && PRINTbase != 10) write_base();
  if (type_of(x) == t_fixnum) {
    int64_t v = fix(x);
    if (v < 0) {
      write_ch_fun('-');
      v = -v;
    }
    write_magnitude_u64((uint64_t)v, PRINTbase);
  } else {
    bool negative = (int32_t)x->big.big_self[1] < 0;
    if (negative) write_ch_fun('-');
    if (magnitude_words(x) <= NATIVE_WORDS) write_native_magnitude(x, PRINTbase);
    else write_long_magnitude(x, PRINTbase);
  }
  if (PRINTradix && PRINTbase == 10) write_ch_fun('.');
}


// Allocates; may signal.
extern "C" void edit_double(int n, double d, int *sign, char *buf, int *exp) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  if (((bits >> 52) & 0x7ff) == 0x7ff) {
    object v = sSAprint_nansA->s.s_dbind;
    if (v == Cnil || v == OBJNULL) FEerror("Can't print a non-number.", 0);
    snprintf(buf, 32, "%e", d);
    *sign = 2;
    return;
  }
  char s[48];
  snprintf(s, sizeof s, "%*.*e", 24, 16, d);
  if (s[19] != 'e') snprintf(s, sizeof s, "%*.*e", 23, 16, d);
  const char *p = s;
  while (*p == ' ') p++;
  *sign = 1;
  if (*p == '-') {
    *sign = -1;
    p++;
  }
  char digits[18];
  digits[0] = p[0];
  memcpy(digits + 1, p + 2, 16);
  digits[17] = 0;
  *exp = atoi(strchr(p, 'e') + 1);
  if (n >= 17) {
    memcpy(buf, digits, 17);
    for (int i = 17; i < n; i++) buf[i] = '0';
    buf[n] = 0;
    return;
  }
  if (digits[n] >= '5') {
    int i = n - 1;
    for (; i >= 0; i--) {
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        digits[i]++;
        break;
      }
    }
    if (i < 0) {
      digits[0] = '1';
      for (int k = 1; k < n; k++) digits[k] = '0';
      (*exp)++;
    }
  }
  memcpy(buf, digits, n);
  buf[n] = 0;
}

// The n-digit conversion of d that reads back as d, as shortest_digits
// would search for it with one conversion and one read per length.
// Allocates; may signal.
static int searched_shortest_digits(double d, bool shortp, char *buf, int *exp) {
  int sign;
  for (int n = 1; n <= (shortp ? 9 : 17); n++) {
    char tmp[32];
    snprintf(tmp, sizeof tmp, "%.*e", n - 1, d);
    bool same = shortp ? (float)strtod(tmp, nullptr) == (float)d : strtod(tmp, nullptr) == d;
    if (same) {
      // The digits of that very conversion: rounding the 17-digit string
      // again could round twice.
      const char *p = tmp;
      sign = 1;
      if (*p == '-') {
        sign = -1;
        p++;
      }
      int k = 0;
      for (; *p && *p != 'e'; p++)
        if (*p != '.') buf[k++] = *p;
      buf[k] = 0;
      *exp = atoi(p + 1);
      return sign;
    }
  }
  edit_double(17, d, &sign, buf, exp);
  return sign;
}

// The value of the decimal m x 10^k read as a double, correctly rounded.
// A mantissa below 2^53 and a power of ten up to 10^22 are exact doubles, so
// one multiplication or division rounds once, as reading does.
static double decimal_value(uint64_t m, int k) {
  static const double tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (m < (1ull << 53) && k >= -22 && k <= 22) return k >= 0 ? (double)m * tens[k] : (double)m / tens[-k];
  char tmp[48];
  snprintf(tmp, sizeof tmp, "%llue%d", (unsigned long long)m, k);
  return strtod(tmp, nullptr);
}

enum { WIDE_DIGITS = 20 };

// The decimal digits of v, most significant first, into out; their number.
static int u64_digits(uint64_t v, char *out) {
  char tmp[20];
  int n = 0;
  do {
    tmp[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  for (int i = 0; i < n; i++) out[i] = tmp[n - 1 - i];
  return n;
}

// The first WIDE_DIGITS digits of the exact decimal value of d (finite,
// above 0), its decimal exponent, and whether any digit after those is not
// 0, computed in 128-bit integers: d is m x 2^e exactly, and m x 10^k >> -e
// gives the digits for a k that makes about 20 of them.  False for a d too
// large or too small for that (below 0.001 or from 2^64 on), which the C
// library converts.
static bool exact_digits(double d, char *digits, int *e10, bool *inexact) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  int be = (int)(bits >> 52 & 0x7ff);
  if (be == 0) return false;   // subnormal
  uint64_t m = (bits & ((1ull << 52) - 1)) | (1ull << 52);
  int e = be - 1075;
  char all[40];
  int n;
  if (e >= 0) {
    if (e > 11) return false;
    n = u64_digits(m << e, all);
    *e10 = n - 1;
  } else {
    if (d < 1e-3) return false;
    static const uint64_t tens[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                    10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                    100000000000ull, 1000000000000ull, 10000000000000ull,
                                    100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                    100000000000000000ull, 1000000000000000000ull,
                                    10000000000000000000ull};
    // d below 2^53, so its decimal exponent is below 16: k is from 4.
    int estimate = (int)floor(log10(d));
    int k = 19 - estimate;
    if (k > 22) return false;   // 10^k x m would pass 2^128
    unsigned __int128 scaled = (unsigned __int128)m * tens[k > 19 ? 19 : k];
    if (k > 19) scaled *= tens[k - 19];
    int shift = -e;   // at most 63 from d >= 0.001
    unsigned __int128 q = scaled >> shift;
    bool rest = (scaled & (((unsigned __int128)1 << shift) - 1)) != 0;
    uint64_t high = (uint64_t)(q / tens[18]), low = (uint64_t)(q % tens[18]);
    n = 0;
    if (high) n = u64_digits(high, all);
    char tail[20];
    int t = u64_digits(low, tail);
    if (n) {   // the low part keeps its leading zeros
      memset(all + n, '0', (size_t)(18 - t));
      n += 18 - t;
    }
    memcpy(all + n, tail, (size_t)t);
    n += t;
    *e10 = n - 1 - k;
    // A digit standing for the digits past q, not all 0: rounding to 17
    // digits or fewer looks at no more than 18 digits of q and whether any
    // digit after them is not 0.
    if (rest) all[n++] = '1';
  }
  while (n < WIDE_DIGITS) all[n++] = '0';
  memcpy(digits, all, WIDE_DIGITS);
  bool beyond = false;
  for (int i = WIDE_DIGITS; i < n; i++) beyond |= all[i] != '0';
  *inexact = beyond;
  return true;
}

// Allocates; may signal.
// The fewest significant digits that read back as the same value: printing
// the full 17 (or 9 for a short float) would show the binary value's
// decimal tail, as in 0.1 printed 0.10000000000000001.  For each length the
// digits are d correctly rounded to that length, a tie to even as the C
// library rounds.  They come from the first 20 digits of d's exact value,
// or from one conversion to 20 digits rounded again; rounding those again
// gives the same digits unless the digits dropped read exactly 5000...,
// where the exact value may lie on either side of the half; such a value
// takes the search of one conversion per length.
static int shortest_digits(double d, bool shortp, char *buf, int *exp) {
  int sign = signbit(d) ? -1 : 1;
  double target = fabs(d);
  char digits[WIDE_DIGITS];
  int e10;
  bool exact, inexact = false;
  exact = exact_digits(target, digits, &e10, &inexact);
  if (!exact) {
    char s[48];
    snprintf(s, sizeof s, "%.*e", WIDE_DIGITS - 1, target);
    digits[0] = s[0];
    memcpy(digits + 1, s + 2, WIDE_DIGITS - 1);
    e10 = atoi(s + WIDE_DIGITS + 2);
  }
  uint64_t m = 0, ten_n = 1;
  for (int n = 1; n <= (shortp ? 9 : 17); n++) {
    m = m * 10 + (uint64_t)(digits[n - 1] - '0');
    ten_n *= 10;
    bool up = digits[n] >= '5';
    if (digits[n] == '5') {
      int i = n + 1;
      while (i < WIDE_DIGITS && digits[i] == '0') i++;
      if (i == WIDE_DIGITS) {
        if (!exact) return searched_shortest_digits(d, shortp, buf, exp);
        up = inexact || (m & 1);
      }
    }
    uint64_t r = m + up;
    int e = e10;
    if (r == ten_n) {   // 9.99... rounded up to 10.0...
      r /= 10;
      e++;
    }
    double v = decimal_value(r, e - n + 1);
    if (shortp ? (float)v == (float)target : v == target) {
      // r has n digits, a carry included (10.0 is r = 100 for n = 3).
      buf[n] = 0;
      for (int i = n - 1; i >= 0; i--, r /= 10) buf[i] = (char)('0' + r % 10);
      *exp = e;
      return sign;
    }
  }
  int ignored;
  edit_double(17, d, &ignored, buf, exp);
  return sign;
}

// Allocates; may signal.
static void put_exponent(print_run *r, int marker, int e) {
  if (e == 0 && marker == 0) return;
  put_run(r, (char)(marker ? marker : 'E'));
  char digits[16];
  int n = snprintf(digits, sizeof digits, "%d", e);
  for (int i = 0; i < n; i++) put_run(r, digits[i]);
}

// Allocates; may signal.
extern "C" void write_double(double d, int marker, int shortp) {
  char buf[40];
  int e, sign;
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  if (((bits >> 52) & 0x7ff) == 0x7ff) {
    edit_double(17, d, &sign, buf, &e);
    write_str("#<");
    write_str(buf);
    write_ch_fun('>');
    return;
  }
  print_run r;
  if (d == 0.0) {
    if (signbit(d)) put_run(&r, '-');
    for (const char *p = "0.0"; *p; p++) put_run(&r, *p);
    put_exponent(&r, marker, 0);
    flush_run(&r);
    return;
  }
  sign = shortest_digits(d, shortp, buf, &e);
  if (sign < 0) put_run(&r, '-');
  int n = (int)strlen(buf);
  while (n > 1 && buf[n - 1] == '0') n--;   // drop trailing zeros
  if (e < -3 || e > 6) {
    put_run(&r, buf[0]);
    put_run(&r, '.');
    put_run(&r, n > 1 ? buf[1] : '0');
    for (int i = 2; i < n; i++) put_run(&r, buf[i]);
    put_exponent(&r, marker, e);
  } else if (e < 0) {
    put_run(&r, '0');
    put_run(&r, '.');
    for (int i = 0; i < -e - 1; i++) put_run(&r, '0');
    for (int i = 0; i < n; i++) put_run(&r, buf[i]);
    put_exponent(&r, marker, 0);
  } else {
    for (int i = 0; i <= e; i++) put_run(&r, i < n ? buf[i] : '0');
    put_run(&r, '.');
    put_run(&r, e + 1 < n ? buf[e + 1] : '0');
    for (int i = e + 2; i < n; i++) put_run(&r, buf[i]);
    put_exponent(&r, marker, 0);
  }
  flush_run(&r);
}

static object read_default_float_format(void) { return sLAread_default_float_formatA->s.s_dbind; }

// Allocates; may signal.
extern "C" void write_number(object x, int level) {
  switch (type_of(x)) {
    case t_fixnum:
      if (fix(x) == INT32_MIN && PRINTradix && PRINTbase != 10) {
        write_base();
        write_ch_fun('-');
        int saved = PRINTradix;
        PRINTradix = 0;
        write_magnitude_u64(2147483648u, PRINTbase);
        PRINTradix = saved;
        return;
      }
      write_integer(x);
      return;
    case t_bignum: write_integer(x); return;
    case t_ratio: {
      if (PRINTradix) write_base();
      int saved = PRINTradix;
      PRINTradix = 0;
      write_object(x->rat.rat_num, level);
      write_ch_fun('/');
      write_object(x->rat.rat_den, level);
      PRINTradix = saved;
      return;
    }
    case t_complex:
      write_str("#C(");
      write_object(x->cmp.cmp_real, level);
      write_ch_fun(' ');
      write_object(x->cmp.cmp_imag, level);
      write_ch_fun(')');
      return;
    case t_shortfloat: {
      object f = read_default_float_format();
      write_double(sf(x), f == sLshort_float ? 0 : 'S', 1);
      return;
    }
    case t_longfloat: {
      object f = read_default_float_format();
      bool plain = f == sLsingle_float || f == sLlong_float ||
                   f == sLdouble_float;
      write_double(lf(x), plain ? 0 : 'F', 0);
      return;
    }
    default: return;
  }
}
