// print_number.cpp: printing integers, ratios, complexes and floats.
#include "io/print.h"
#include "io/read.h"
#include "types/num.h"
#include "bignum/radix.h"

#include <fenv.h>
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

static inline int32_t magnitude_words(object x) { return (int32_t)(as_bignum(x)->big_self[1] & 0xffffu) - 2; }

// Allocates; may signal.
// The digits of a bignum's magnitude, when it is short enough for a buffer
// on the C stack: no allocation at all.
static void write_native_magnitude(object x, int base) {
  // Enough for every digit of a 4096-bit magnitude in base 2.
  char buf[NATIVE_WORDS * 32 + 1];
  int32_t k = integer_digits(as_bignum(x)->big_self, base, buf, (int32_t)sizeof buf);
  write_buf(buf + k, (int32_t)sizeof buf - k);
}

// Allocates; may signal.  A longer magnitude's digits are made in a string
// body of their own, so that neither the C stack nor the value stack grows
// with the number (the conversion allocates nothing in the heap, so the
// bodies stay put while it runs).  The digits go out a run at a time, the
// body found again after each run: writing may allocate.
static void write_long_magnitude(object x, int base) {
  int32_t room = digit_room(magnitude_words(x), base);
  object scratch = alloc_simple_string(room);
  int32_t k = integer_digits(as_bignum(x)->big_self, base, as_string(scratch)->st_self, room);
  while (k < room) {
    char run[PRINT_RUN];
    int32_t m = room - k < PRINT_RUN ? room - k : PRINT_RUN;
    memcpy(run, as_string(scratch)->st_self + k, (size_t)m);
    write_buf(run, m);
    k += m;
  }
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
    bool negative = (int32_t)as_bignum(x)->big_self[1] < 0;
    if (negative) write_ch_fun('-');
    if (magnitude_words(x) <= NATIVE_WORDS) write_native_magnitude(x, PRINTbase);
    else write_long_magnitude(x, PRINTbase);
  }
  if (PRINTradix && PRINTbase == 10) write_ch_fun('.');
}


// The first n significant digits (1 <= n <= 40) of the exact decimal value
// of a (finite, above 0), truncated, and the exponent of the first: the C
// library converts exactly and rounds as the rounding mode says, so toward
// zero it truncates.
static void truncated_digits(double a, int n, char *out, int *exp) {
  char s[64];
  int mode = fegetround();
  fesetround(FE_TOWARDZERO);
  snprintf(s, sizeof s, "%.*e", n - 1, a);
  fesetround(mode);
  out[0] = s[0];
  for (int k = 1; k < n; k++) out[k] = s[k + 1];
  *exp = atoi(strchr(s, 'e') + 1);
}

// Allocates; may signal.
// The exact value of d rounded once, half up, to n significant digits
// (0 <= n < 40): buf receives them, *exp the exponent of the first and
// *sign -1 or 1 (2 for a non-number, whose text buf then holds).  With n 0
// the value is rounded at the place above its first digit: "1" one place
// up, or no digit.
extern "C" void edit_double(int n, double d, int *sign, char *buf, int *exp) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  if (((bits >> 52) & 0x7ff) == 0x7ff) {
    object v = as_symbol(sSAprint_nansA)->s_dbind;
    if (v == Cnil || v == OBJNULL) FEerror("Can't print a non-number.", 0);
    snprintf(buf, 32, "%e", d);
    *sign = 2;
    return;
  }
  *sign = signbit(d) ? -1 : 1;
  if (d == 0.0) {
    for (int i = 0; i < n; i++) buf[i] = '0';
    buf[n] = 0;
    *exp = 0;
    return;
  }
  char t[41];
  truncated_digits(fabs(d), n + 1, t, exp);
  if (t[n] >= '5') {
    int i = n - 1;
    for (; i >= 0 && t[i] == '9'; i--) t[i] = '0';
    if (i >= 0) {
      t[i]++;
    } else {   // 9.99... rounded up to 10.0...: one digit, one place up
      t[0] = '1';
      for (int k = 1; k < n; k++) t[k] = '0';
      if (n == 0) n = 1;
      (*exp)++;
    }
  }
  memcpy(buf, t, (size_t)n);
  buf[n] = 0;
}

// Whether the decimal r x 10^k reads back as the float target: a long
// float through the double, a short float through its own conversion (the
// double rounded again to single precision could round twice).
// A mantissa below 2^53 and a power of ten up to 10^22 are exact doubles,
// so one multiplication or division rounds once, as reading does.
static bool reads_back(uint64_t r, int k, bool shortp, double target) {
  static const double tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (!shortp && r < (1ull << 53) && k >= -22 && k <= 22)
    return (k >= 0 ? (double)r * tens[k] : (double)r / tens[-k]) == target;
  char tmp[48];
  snprintf(tmp, sizeof tmp, "%llue%d", (unsigned long long)r, k);
  return shortp ? (double)strtof(tmp, nullptr) == target : strtod(tmp, nullptr) == target;
}

// Whether the C library's n-digit conversion of a, which rounds its exact
// value to the nearer decimal and a tie to even, is above the truncated
// digits lo: the digits known here cannot tell a tie from a value a little
// above it.
static bool nearest_is_above(double a, int n, uint64_t lo) {
  char s[48];
  snprintf(s, sizeof s, "%.*e", n - 1, a);
  uint64_t m = 0;
  for (const char *p = s; *p && *p != 'e'; p++)
    if (*p >= '0' && *p <= '9') m = m * 10 + (uint64_t)(*p - '0');
  return m != lo;
}

// The fewest significant digits that read back as d (finite, not zero),
// into buf, the exponent of the first into *exp; the sign.  Printing all
// 17 (or 9 for a short float) would show the binary value's decimal tail,
// as in 0.1 printed 0.10000000000000001.  For each length the two decimals
// of that length around d's exact value are the only ones that can read
// back: the nearer is taken when it does, else the other one (2^-24 reads
// back as 5.960464477539063E-8 but not as its nearer ...062E-8).
extern "C" int shortest_digits(double d, bool shortp, char *buf, int *exp) {
  int sign = signbit(d) ? -1 : 1;
  double target = fabs(d);
  const int most = shortp ? 9 : 17;
  char t[20];
  int e10;
  truncated_digits(target, most + 1, t, &e10);
  uint64_t lo = 0, ten_n = 1;
  for (int n = 1; n <= most; n++) {
    lo = lo * 10 + (uint64_t)(t[n - 1] - '0');
    ten_n *= 10;
    bool rest = false;
    for (int i = n; i <= most; i++) rest |= t[i] != '0';
    uint64_t nearer = lo, other = lo;
    if (rest) {
      // Past most + 1 digits the value is not known to be nonzero: such a
      // lo is the nearer one, and tried first, whatever the digits after.
      bool up = t[n] >= '5';
      bool half = t[n] == '5';
      for (int i = n + 1; i <= most; i++) half &= t[i] == '0';
      if (half) up = nearest_is_above(target, n, lo);
      if (up) nearer = lo + 1;
      else other = lo + 1;
    }
    const uint64_t tries[2] = {nearer, other};
    for (uint64_t r : tries) {
      int e = e10;
      uint64_t v = r;
      if (v == ten_n) {   // 9.99... rounded up to 10.0...
        v /= 10;
        e++;
      }
      if (reads_back(v, e - n + 1, shortp, target)) {
        // v has n digits, a carry included (10.0 is v = 100 for n = 3).
        buf[n] = 0;
        for (int i = n - 1; i >= 0; i--, v /= 10) buf[i] = (char)('0' + v % 10);
        *exp = e;
        return sign;
      }
      if (!rest) break;
    }
  }
  // Unreachable: most digits always read back.
  memcpy(buf, t, (size_t)most);
  buf[most] = 0;
  *exp = e10;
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
    edit_double(1, d, &sign, buf, &e);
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

static object read_default_float_format(void) { return as_symbol(sLAread_default_float_formatA)->s_dbind; }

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
      write_object(as_ratio(x)->rat_num, level);
      write_ch_fun('/');
      write_object(as_ratio(x)->rat_den, level);
      PRINTradix = saved;
      return;
    }
    case t_complex:
      write_str("#C(");
      write_object(as_complex(x)->cmp_real, level);
      write_ch_fun(' ');
      write_object(as_complex(x)->cmp_imag, level);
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
