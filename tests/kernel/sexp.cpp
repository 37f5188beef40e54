// sexp.cpp: the tests' s-expression reader and printer (scaffolding).
#include "sexp.h"

#include "core/eval.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct reader {
  const char *p;

  void skip() {
    for (;;) {
      while (isspace((unsigned char)*p)) p++;
      if (*p != ';') return;
      while (*p && *p != '\n') p++;
    }
  }

  static bool delimiter(char c) { return !c || isspace((unsigned char)c) || strchr("()'\";", c); }

  object token() {
    std::string t;
    while (!delimiter(*p)) t += (char)toupper((unsigned char)*p++);
    char *end;
    long v = strtol(t.c_str(), &end, 10);
    if (!t.empty() && !*end && (isdigit((unsigned char)t[0]) || t.size() > 1)) return make_fixnum((int32_t)v);
    object pkg = user_package;
    size_t colon = t.find(':');
    if (colon != std::string::npos) {
      std::string prefix = t.substr(0, colon);
      pkg = prefix.empty() ? keyword_package
            : prefix == "SI" || prefix == "SYS" || prefix == "SYSTEM" ? system_package
                                                                       : lisp_package;
      while (colon < t.size() && t[colon] == ':') colon++;
      t = t.substr(colon);
    }
    object name = make_string_copy(t.c_str(), (int32_t)t.size());
    vs_push(name);
    object sym = intern(name, pkg);
    vs_popp;
    if (pkg == keyword_package) {
      sym->s.s_stype = stp_constant;
      sym->s.s_dbind = sym;
    }
    return sym;
  }

  object string() {
    std::string s;
    p++;
    while (*p && *p != '"') {
      if (*p == '\\' && p[1]) p++;
      s += *p++;
    }
    if (*p) p++;
    return make_string_copy(s.c_str(), (int32_t)s.size());
  }

  object wrap(object head) {
    object x = read();
    vs_push(x);
    object l = make_cons(head, make_cons(x, Cnil));
    vs_popp;
    return l;
  }

  object read() {
    skip();
    switch (*p) {
      case '(': {
        p++;
        object *base = vs_top;
        object tail = Cnil;
        for (;;) {
          skip();
          if (*p == ')' || !*p) break;
          if (*p == '.' && delimiter(p[1])) {
            p++;
            tail = read();
            skip();
            break;
          }
          object x = read();
          vs_push(x);
        }
        if (*p == ')') p++;
        vs_push(tail);
        object l = tail;
        for (object *q = vs_top - 2; q >= base; q--) vs_top[-1] = l = make_cons(*q, l);
        vs_top = base;
        return l;
      }
      case '\'':
        p++;
        return wrap(make_ordinary("QUOTE"));
      case '#':
        if (p[1] == '\'') {
          p += 2;
          return wrap(make_ordinary("FUNCTION"));
        }
        return token();
      case '"': return string();
      default: return token();
    }
  }
};

void print(object x, std::string &out, int depth) {
  if (x == OBJNULL) {
    out += "#<unbound>";
    return;
  }
  switch (type_of(x)) {
    case t_fixnum: out += std::to_string(fix(x)); break;
    case t_string:
      out += '"';
      out.append(x->st.st_self, x->st.st_fillp);
      out += '"';
      break;
    case t_symbol:
      if (x->s.s_hpack == keyword_package) out += ':';
      else if (x->s.s_hpack == Cnil && x != Cnil) out += "#:";
      out.append(x->s.s_self, x->s.s_fillp);
      break;
    case t_cons: {
      if (depth > 50) {
        out += "...";
        return;
      }
      out += '(';
      for (object l = x;;) {
        print(car(l), out, depth + 1);
        l = cdr(l);
        if (l == Cnil) break;
        if (type_of(l) != t_cons) {
          out += " . ";
          print(l, out, depth + 1);
          break;
        }
        out += ' ';
      }
      out += ')';
      break;
    }
    default:
      out += "#<";
      out += tm_table[type_of(x)].tm_name + 1;
      out += '>';
  }
}

object eval_in_empty(object form) {
  object *old_lex = lex_env;
  lex_new();
  eval(form);
  lex_env = old_lex;
  return Cnil;
}

std::string values_text(object *from, object *to) {
  std::string out;
  for (object *p = from; p < to; p++) {
    if (p != from) out += ' ';
    print(*p, out, 0);
  }
  return out;
}

std::string eval_text(const char *text, bool all) {
  define_test_fixtures();
  object *old_base = vs_base, *old_top = vs_top;
  reader r{text};
  std::string out;
  ihs_ptr ihs = ihs_top;
  bds_ptr bds = bds_top;
  frame_ptr frs = frs_top;
  for (;;) {
    r.skip();
    if (!*r.p) break;
    object form = r.read();
    vs_push(form);
    eval_in_empty(form);
    out = values_text(vs_base, vs_top);
    vs_top = old_top;
    vs_base = old_base;
    EXPECT_EQ(ihs_top, ihs) << text;
    EXPECT_EQ(bds_top, bds) << text;
    EXPECT_EQ(frs_top, frs) << text;
    if (!all) break;
  }
  return out;
}

// Fixtures: fixnum arithmetic and a few list functions.
int32_t fixnum_arg(int i) {
  object x = vs_base[i];
  if (type_of(x) != t_fixnum) FEwrong_type_argument(make_ordinary("FIXNUM"), x);
  return fix(x);
}

void Fplus() {
  int32_t s = 0;
  for (int i = 0; i < vs_nargs; i++) s += fixnum_arg(i);
  RETURN_VS1(make_fixnum(s));
}
void Fminus() {
  int32_t s = fixnum_arg(0);
  if (vs_nargs == 1) RETURN_VS1(make_fixnum(-s));
  for (int i = 1; i < vs_nargs; i++) s -= fixnum_arg(i);
  RETURN_VS1(make_fixnum(s));
}
void Ftimes() {
  int32_t s = 1;
  for (int i = 0; i < vs_nargs; i++) s *= fixnum_arg(i);
  RETURN_VS1(make_fixnum(s));
}
template <typename C>
void compare(C c) {
  for (int i = 0; i + 1 < vs_nargs; i++)
    if (!c(fixnum_arg(i), fixnum_arg(i + 1))) RETURN_VS1(Cnil);
  RETURN_VS1(Ct);
}
void Fless() { compare([](int32_t a, int32_t b) { return a < b; }); }
void Fgreater() { compare([](int32_t a, int32_t b) { return a > b; }); }
void Fnum_eq() { compare([](int32_t a, int32_t b) { return a == b; }); }
void Fless_eq() { compare([](int32_t a, int32_t b) { return a <= b; }); }
void Fgreater_eq() { compare([](int32_t a, int32_t b) { return a >= b; }); }
void Fone_plus() { RETURN_VS1(make_fixnum(fixnum_arg(0) + 1)); }
void Fone_minus() { RETURN_VS1(make_fixnum(fixnum_arg(0) - 1)); }
void Flist() {
  object l = Cnil;
  for (object *p = vs_top - 1; p >= vs_base; p--) {
    l = make_cons(*p, l);
    vs_push(l);
  }
  RETURN_VS1(l);
}
void Fcons() { RETURN_VS1(make_cons(vs_base[0], vs_base[1])); }
void Fcar() { RETURN_VS1(check_list_car(vs_base[0])); }
void Fcdr() { RETURN_VS1(check_list_cdr(vs_base[0])); }
void Feq() { RETURN_VS1(vs_base[0] == vs_base[1] ? Ct : Cnil); }
void Fnull() { RETURN_VS1(vs_base[0] == Cnil ? Ct : Cnil); }
void Fnumberp() { RETURN_VS1(type_of(vs_base[0]) == t_fixnum ? Ct : Cnil); }
void Flength() { RETURN_VS1(make_fixnum(list_length(vs_base[0]))); }
void Frecord() {
  object sym = read_sexp("*record*");
  object v = vs_base[0];
  object cell = make_cons(v, Cnil);
  object l = sym->s.s_dbind;
  if (l == OBJNULL || l == Cnil) sym->s.s_dbind = cell;
  else {
    while (cdr(l) != Cnil) l = cdr(l);
    cdr(l) = cell;
  }
  RETURN_VS1(v);
}

void define_if_absent(const char *name, vs_fn f) {
  object sym = make_ordinary(name);
  if (sym->s.s_gfdef == OBJNULL) make_function(name, f);
}

}  // namespace

object read_sexp(const char *text) {
  reader r{text};
  return r.read();
}

std::string print_sexp(object x) {
  std::string out;
  print(x, out, 0);
  return out;
}

std::string eval_print(const char *text) { return eval_text(text, false); }
std::string eval_all(const char *text) { return eval_text(text, true); }

lisp_error eval_error(const char *text) {
  lisp_error e;
  signals_lisp_error([&] { eval_all(text); }, &e);
  return e;
}

std::string error_args(const lisp_error &e) {
  std::string out = "(";
  for (int i = 0; i < e.nargs && i < 8; i++) {
    if (i) out += ' ';
    out += print_sexp(e.args[i]);
  }
  return out + ")";
}

void define_test_fixtures() {
  static bool done;
  if (done) return;
  done = true;
  define_if_absent("+", Fplus);
  define_if_absent("-", Fminus);
  define_if_absent("*", Ftimes);
  define_if_absent("<", Fless);
  define_if_absent(">", Fgreater);
  define_if_absent("=", Fnum_eq);
  define_if_absent("<=", Fless_eq);
  define_if_absent(">=", Fgreater_eq);
  define_if_absent("1+", Fone_plus);
  define_if_absent("1-", Fone_minus);
  define_if_absent("LIST", Flist);
  define_if_absent("CONS", Fcons);
  define_if_absent("CAR", Fcar);
  define_if_absent("CDR", Fcdr);
  define_if_absent("EQ", Feq);
  define_if_absent("NULL", Fnull);
  define_if_absent("NOT", Fnull);
  define_if_absent("NUMBERP", Fnumberp);
  define_if_absent("LENGTH", Flength);
  object rec = read_sexp("record");
  rec->s.s_gfdef = make_cfun(Frecord, rec, Cnil);
  object var = read_sexp("*record*");
  var->s.s_stype = stp_special;
  var->s.s_dbind = Cnil;
}

object make_dual_form(const char *name) {
  object sym = read_sexp(name);
  object when = make_ordinary("WHEN");
  sym->s.s_sfdef = when->s.s_sfdef;
  sym->s.s_gfdef = when->s.s_gfdef;
  sym->s.s_mflag = 1;
  return sym;
}
