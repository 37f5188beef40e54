// num_support.cpp: the number tests' notation and printed forms.
#include "num_support.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace num_test {
namespace {

// A recursive reader that evaluates as it reads: form handles one item and hands parentheses to
// call, which calls form for each argument. The cursor p moves past what has been read. Objects
// needed across a later allocation are kept on the value stack. The text must be well formed,
// since the argument loop stops only at a closing parenthesis.
struct Parser {
  const char *p;

  void skip() {
    while (*p == ' ') p++;
  }

  std::string word() {
    const char *start = p;
    while (*p && *p != ' ' && *p != '(' && *p != ')') p++;
    return std::string(start, p);
  }

  // Builds the number digit by digit in a bignum, so length doesn't matter, and applies the sign
  // last: "-12" goes 0, 1, 12, then -12.
  object integer(const std::string &digits) {
    bool negative = digits[0] == '-';
    // A bignum copy is needed because mul_int_big and add_int_big change x in place.
    object x = copy_to_big(small_fixnum(0));
    vs_push(x);
    // The start index is the truth value of the sign test: 1 skips a sign, 0 starts at the first
    // digit.
    for (size_t i = negative || digits[0] == '+'; i < digits.size(); i++) {
      mul_int_big(10, x);
      add_int_big(digits[i] - '0', x);
    }
    object r = normalize_big_to_object(x);
    if (negative) r = number_negate(r);
    vs_popp;
    return r;
  }

  object parse_atom(const std::string &w) {
    if (w == "NIL") return Cnil;
    if (w == "T") return Ct;
    // A sign or point counts as numeric only when a digit or point follows, so the bare words "-"
    // and "+" remain symbols.
    bool numeric = isdigit((unsigned char)w[0]) ||
                   ((w[0] == '-' || w[0] == '+' || w[0] == '.') && w.size() > 1 &&
                    (isdigit((unsigned char)w[1]) || w[1] == '.'));
    if (!numeric) {
      object sym = make_ordinary(w.c_str());
      // PI becomes its number here, while the unbound A stays a symbol, which lets error rows pass
      // a non-number.
      return sym->s.s_dbind != OBJNULL ? sym->s.s_dbind : sym;
    }
    size_t slash = w.find('/');
    if (slash != std::string::npos) {
      object n = integer(w.substr(0, slash));
      // The numerator stays on the stack while reading the denominator allocates.
      vs_push(n);
      object d = integer(w.substr(slash + 1));
      vs_push(d);
      object r = make_ratio(n, d);
      vs_popp;
      vs_popp;
      return r;
    }
    if (w.find_first_of(".es") == std::string::npos) return integer(w);
    if (w.size() > 2 && w.compare(w.size() - 2, 2, "s0") == 0) {
      object x = alloc_object(t_shortfloat);
      // strtof rounds the decimal text straight to short precision, without a first rounding to
      // double.
      x->SF.SFVAL = strtof(w.substr(0, w.size() - 2).c_str(), nullptr);
      return x;
    }
    object x = alloc_object(t_longfloat);
    x->LF.LFVAL = strtod(w.c_str(), nullptr);
    return x;
  }

  object form() {
    skip();
    // This has to come before word(), which would stop at the parenthesis and return "#C" as a
    // symbol name.
    if (strncmp(p, "#C(", 3) == 0) {
      p += 3;
      object re = form();
      vs_push(re);
      object im = form();
      vs_push(im);
      skip();
      p++;  // ')'
      object c = alloc_object(t_complex);
      // The parts are stored as read, with no conversion, so #C(0 1) reaches the function with
      // integer parts.
      c->cmp.cmp_real = re;
      c->cmp.cmp_imag = im;
      vs_popp;
      vs_popp;
      return c;
    }
    if (*p != '(') return parse_atom(word());
    object *base = call();
    object r = vs_top > vs_base ? vs_base[0] : Cnil;
    // vs_top is dropped first, while vs_base still marks where the values began. In the other
    // order the caller's own pushed arguments would be lost.
    vs_top = vs_base;
    vs_base = base;
    return r;
  }

  // Parses and makes a call; its values are left between vs_base and
  // vs_top.  Returns the caller's vs_base.
  object *call() {
    p++;
    skip();
    std::string name = word();
    // Arguments gather from here up. A nested call puts the stack back before its value is pushed,
    // so they stay contiguous.
    object *base = vs_top;
    for (skip(); *p != ')'; skip()) {
      object a = form();
      vs_push(a);
    }
    p++;
    // One lookup in SYSTEM also reaches the external symbols of LISP, which SYSTEM uses.
    object fn = find_symbol(make_simple_string(name.c_str()), system_package);
    object *old = vs_base;
    vs_base = base;
    funcall(fn);
    return old;
  }
};

// Raises the precision until the text reads back as d; 17 digits suffice for any finite double.
// 1.5 fails as "2" and stops at "1.5"; 100.0 stops at once as "1e+02".
std::string print_double(double d) {
  char buf[64];
  for (int precision = 1; precision <= 17; precision++) {
    snprintf(buf, sizeof buf, "%.*g", precision, d);
    if (strtod(buf, nullptr) == d) break;
  }
  std::string s = buf;
  // The "n" in the set keeps "inf" and "nan" from gaining ".0"; "8" becomes "8.0".
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

std::string print_float(float f) {
  char buf[64];
  for (int precision = 1; precision <= 9; precision++) {
    snprintf(buf, sizeof buf, "%.*g", precision, (double)f);
    // Comparing as float stops 0.1s0 at "0.1" instead of spelling out the digits of its widened
    // double.
    if (strtof(buf, nullptr) == f) break;
  }
  std::string s = buf;
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s + "s0";
}

std::string print_integer(object x) {
  if (type_of(x) == t_fixnum) return std::to_string(fix(x));
  // div_int_big divides in place, so it works on a copy, and the sign is read before the value is
  // reduced to zero.
  object y = copy_big(x);
  vs_push(y);
  bool negative = signe(y->big.big_self) < 0;
  std::string digits;
  while (lgef(y->big.big_self) > 2) {
    int32_t r = div_int_big(1000000000, y);
    char chunk[16];
    // Each remainder is a group of nine digits, lowest group first, and needs its zeros:
    // 4294967296 gives 294967296, then 000000004. Leading zeros are stripped at the end.
    snprintf(chunk, sizeof chunk, "%09d", r < 0 ? -r : r);
    digits = std::string(chunk) + digits;
  }
  vs_popp;
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return negative ? "-" + digits : digits;
}

}  // namespace

object parse(const char *text) {
  Parser parser{text};
  return parser.form();
}

std::string print(object x) {
  if (x == Cnil) return "NIL";
  switch (type_of(x)) {
    case t_fixnum:
    case t_bignum: return print_integer(x);
    case t_ratio: return print(x->rat.rat_num) + "/" + print(x->rat.rat_den);
    case t_shortfloat: return print_float(sf(x));
    case t_longfloat: return print_double(lf(x));
    case t_complex: return "#C(" + print(x->cmp.cmp_real) + " " + print(x->cmp.cmp_imag) + ")";
    case t_random: return "#$" + std::to_string(x->rnd.rnd_value);
    case t_symbol: return lisp_text(symbol_name(x));
    case t_cons: {
      std::string s = "(";
      // Walks cons cells only, so the tail of a dotted list is not printed.
      for (object l = x; consp(l); l = cdr(l)) s += (l == x ? "" : " ") + print(car(l));
      return s + ")";
    }
    default: return "?";
  }
}

// Uses call directly for a parenthesized text, because form would keep just the first value.
// Values are printed before the stack is reset, while they are still on it.
std::string eval(const char *text) {
  Parser parser{text};
  parser.skip();
  if (*parser.p != '(') return print(parser.form());
  object *old = parser.call();
  std::string out;
  for (object *v = vs_base; v < vs_top; v++) out += (v == vs_base ? "" : " ") + print(*v);
  vs_top = vs_base;
  vs_base = old;
  return out;
}

object value(const char *text) { return parse(text); }

std::string error_of(const char *text) {
  lisp_error err;
  if (!signals_lisp_error([&] { eval(text); }, &err)) return "";
  std::string s = std::string(err.name) + ": " + err.message;
  // At most eight arguments are printed, even if nargs is larger.
  for (int i = 0; i < err.nargs && i < 8; i++) s += (i ? " " : " [") + print(err.args[i]);
  if (err.nargs > 0) s += "]";
  return s;
}

void ensure_scratch_stack(void) {
  // The factor is rounded up: a 4096-byte stack gives (10000 + 4095) / 4096 = 3, hence 12288
  // bytes. Once the stack is large enough, further calls do nothing.
  if (top - bot < 10000) multiply_bignum_stack((int32_t)((10000 + (top - bot) - 1) / (top - bot)));
}

}  // namespace num_test
