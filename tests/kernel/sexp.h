// sexp.h: test scaffolding until the reader and printer exist: a small
// reader and printer for kernel tests, and evaluation helpers.  Symbols are
// interned in USER (so LISP's are found through inheritance) and read in
// upper case; si::x and sys::x are SYSTEM's; keywords, fixnums, floats (1.5
// long, 1.5s0 short), strings, #\c characters, 'x, #'x, dotted lists and
// ; comments.  The printer writes the same notation.
#pragma once

#include "support.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace sexp {

inline object make_character(int code) {
  object c = alloc_object(t_character);
  c->ch.ch_code = (uint16_t)code;
  c->ch.ch_font = 0;
  c->ch.ch_bits = 0;
  return c;
}

inline object intern_in(const std::string &name, object pkg) {
  object s = make_string_copy(name.data(), (int32_t)name.size());
  vs_push(s);
  object sym = intern(s, pkg);
  vs_popp;
  return sym;
}

struct reader {
  const char *p;

  void skip() {
    for (;;) {
      while (*p && isspace((unsigned char)*p)) p++;
      if (*p != ';') return;
      while (*p && *p != '\n') p++;
    }
  }

  static bool delimiter(char c) {
    return !c || isspace((unsigned char)c) || c == '(' || c == ')' || c == '\'' || c == '"' || c == ';';
  }

  object atom_token() {
    std::string tok;
    while (!delimiter(*p)) tok += *p++;
    char *end;
    long v = strtol(tok.c_str(), &end, 10);
    if (!tok.empty() && !*end) return make_fixnum((int32_t)v);
    if (isdigit((unsigned char)tok[0]) || ((tok[0] == '-' || tok[0] == '+') && tok.size() > 1)) {
      std::string t = tok;
      size_t s = t.find_first_of("sS");
      bool shortf = s != std::string::npos;
      if (shortf) t[s] = 'e';
      double d = strtod(t.c_str(), &end);
      if (!*end) return shortf ? make_shortfloat((float)d) : make_longfloat(d);
    }
    for (auto &c : tok) c = (char)toupper((unsigned char)c);
    if (tok[0] == ':') return make_keyword(tok.c_str() + 1);
    if (tok == "NIL") return Cnil;
    if (tok == "T") return Ct;
    size_t colon = tok.find(':');
    if (colon != std::string::npos) {
      std::string prefix = tok.substr(0, colon);
      object pkg = prefix == "SI" || prefix == "SYS" || prefix == "SYSTEM" ? system_package : lisp_package;
      while (colon < tok.size() && tok[colon] == ':') colon++;
      return intern_in(tok.substr(colon), pkg);
    }
    return intern_in(tok, user_package);
  }

  // The list under construction is kept on the value stack.
  object list() {
    object *base = vs_top;
    object tail = Cnil;
    for (;;) {
      skip();
      if (*p == ')') {
        p++;
        break;
      }
      if (*p == '.' && delimiter(p[1])) {
        p++;
        tail = read();
        skip();
        p++;    // ')'
        break;
      }
      object x = read();
      vs_push(x);
    }
    vs_push(tail);
    object r = tail;
    for (object *q = vs_top - 2; q >= base; q--) r = vs_top[-1] = make_cons(*q, r);
    vs_top = base;
    return r;
  }

  object read() {
    skip();
    char c = *p;
    if (c == '(') {
      p++;
      return list();
    }
    if (c == '\'' || (c == '#' && p[1] == '\'')) {
      const char *head = c == '\'' ? "QUOTE" : "FUNCTION";
      p += c == '\'' ? 1 : 2;
      object x = read();
      vs_push(x);
      object r = make_cons(make_ordinary(head), make_cons(x, Cnil));
      vs_popp;
      return r;
    }
    if (c == '"') {
      std::string s;
      for (p++; *p && *p != '"'; p++) {
        if (*p == '\\' && p[1]) p++;
        s += *p;
      }
      p++;
      return make_string_copy(s.data(), (int32_t)s.size());
    }
    if (c == '#' && p[1] == '\\') {
      p += 3;
      return make_character((unsigned char)p[-1]);
    }
    return atom_token();
  }
};

// The object written as text.
inline object L(const char *text) {
  reader r{text};
  return r.read();
}

inline void print(std::string &out, object x) {
  if (x == OBJNULL) {
    out += "#<unbound>";
    return;
  }
  switch (type_of(x)) {
    case t_cons:
      out += '(';
      for (;;) {
        print(out, x->c.c_car);
        x = x->c.c_cdr;
        if (type_of(x) != t_cons) break;
        out += ' ';
      }
      if (x != Cnil) {
        out += " . ";
        print(out, x);
      }
      out += ')';
      return;
    case t_symbol:
      if (keywordp(x)) out += ':';
      else if (x->s.s_hpack == Cnil && x != Cnil) out += "#:";
      out += std::string(x->s.s_self, x->s.s_fillp);
      return;
    case t_fixnum: out += std::to_string(fix(x)); return;
    case t_string: out += '"' + lisp_text(x) + '"'; return;
    case t_character: out += "#\\"; out += (char)x->ch.ch_code; return;
    case t_longfloat: {
      char b[40];
      snprintf(b, sizeof b, "%g", lf(x));
      out += b;
      return;
    }
    case t_shortfloat: {
      char b[40];
      snprintf(b, sizeof b, "%gs0", (double)sf(x));
      out += b;
      return;
    }
    default: out += "#<" + std::to_string((int)type_of(x)) + ">"; return;
  }
}

inline std::string P(object x) {
  std::string s;
  print(s, x);
  return s;
}

// The printed value of a call of a LISP or SYSTEM function.
inline std::string call(const char *fn, std::initializer_list<object> args) { return P(call_lisp(fn, args)); }

// The error f signals, as "NAME: message args..." ("" when none); a
// correctable error is answered with reply when one is given.
template <typename F>
std::string error_of(F f, object reply = OBJNULL) {
  lisp_error e;
  if (!signals_lisp_error(std::move(f), &e, reply)) return "";
  std::string s = std::string(e.name) + ": " + e.message;
  for (int i = 0; i < e.nargs; i++) s += " " + P(e.args[i]);
  return s;
}

// Run f with the native stack limit 200 KB below here, so that deep
// recursion reaches it with small data.
template <typename F>
void with_small_stack(F f) {
  char *saved = cs_limit;
  cs_limit = static_cast<char *>(__builtin_frame_address(0)) - 200000;
  f();
  cs_limit = saved;
}

// The wrong-type error against LIST naming the datum.
inline std::string not_list(const char *datum) {
  return std::string("WRONG-TYPE-ARGUMENT: ~S is not of type ~S. ") + datum + " LIST";
}

}  // namespace sexp

namespace sexp {

// A bignum of the given sign (1 or -1) and magnitude words, most
// significant first, in the integer kernel's layout.
inline object make_bignum(int sign, std::initializer_list<uint32_t> magnitude) {
  uint32_t n = 2 + (uint32_t)magnitude.size();
  object b = alloc_object(t_bignum);
  b->big.big_self = nullptr;
  b->big.big_length = (int32_t)n;
  vs_push(b);
  uint32_t *w = (uint32_t *)alloc_relblock((int32_t)(n * 4));
  vs_popp;
  w[0] = (1u << 24) | n;
  w[1] = ((uint32_t)(uint8_t)(int8_t)sign << 24) | n;
  uint32_t *q = w + 2;
  for (uint32_t m : magnitude) *q++ = m;
  b->big.big_self = w;
  return b;
}

}  // namespace sexp

object read_sexp(const char *text);
std::string print_sexp(object x);

// Read one form, evaluate it in an empty environment and print its values
// separated by blanks ("" for no values).
std::string eval_print(const char *text);

// Evaluate the forms of text in order (for definitions) and return the
// printed values of the last.
std::string eval_all(const char *text);

// The error that evaluating text signals (name[0] is 0 when none).
lisp_error eval_error(const char *text);

// The arguments of a caught error, printed: "(arg1 arg2 ...)".
std::string error_args(const lisp_error &e);

// Fixnum arithmetic and a few list functions the tests use, defined only
// where nothing else has defined them yet: + - * < > = <= >= 1+ 1- LIST CONS
// CAR CDR EQ NULL NOT NUMBERP LENGTH, and USER::RECORD, which appends its
// argument to USER::*RECORD* and returns it.
void define_test_fixtures();

// Tables of forms with their printed values or the error the handler
// receives.
struct eval_case {
  const char *form;     // evaluated in order with eval_all
  const char *values;   // the last form's values, printed
};

struct error_case {
  const char *form;
  const char *name;      // the error keyword's name
  const char *message;   // the format string, or null to skip
  const char *args;      // the printed format arguments, or null to skip
};

inline void expect_values(const eval_case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) EXPECT_EQ(eval_all(cases[i].form), cases[i].values) << cases[i].form;
}

inline void expect_errors(const error_case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    lisp_error e = eval_error(cases[i].form);
    EXPECT_STREQ(e.name, cases[i].name) << cases[i].form;
    if (cases[i].message) {
      EXPECT_STREQ(e.message, cases[i].message) << cases[i].form;
    }
    if (cases[i].args) {
      EXPECT_EQ(error_args(e), cases[i].args) << cases[i].form;
    }
  }
}

#define EXPECT_VALUES(table) expect_values(table, sizeof table / sizeof table[0])
#define EXPECT_ERRORS(table) expect_errors(table, sizeof table / sizeof table[0])

// A fresh symbol of USER that is a special form like WHEN and carries WHEN's
// expander, for tests that redefine such a symbol.
object make_dual_form(const char *name);
