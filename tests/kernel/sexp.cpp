// sexp.cpp: the tests' s-expression reader and printer (scaffolding).
#include "sexp.h"

#include "core/eval.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The values of the form are left between vs_base and vs_top, where eval_text picks them up; the
// returned Cnil carries nothing. The caller's lexical environment is put back afterwards.
object eval_in_empty(object form) {
  object *old_lex = lex_env;
  lex_new();
  eval(form);
  lex_env = old_lex;
  return Cnil;
}

// The range excludes to, so an empty range, a form with no values, gives "".
std::string values_text(object *from, object *to) {
  std::string out;
  for (object *p = from; p < to; p++) {
    if (p != from) out += ' ';
    sexp::print(out, *p);
  }
  return out;
}

std::string eval_text(const char *text, bool all) {
  define_test_fixtures();
  object *old_base = vs_base, *old_top = vs_top;
  sexp::reader r{text};
  std::string out;
  ihs_ptr ihs = ihs_top;
  bds_ptr bds = bds_top;
  frame_ptr frs = frs_top;
  for (;;) {
    // Skipping first keeps trailing blanks or a comment from being read as one more form.
    r.skip();
    if (!*r.p) break;
    object form = r.read();
    // The value stack keeps the form reachable while it is evaluated, since evaluation may
    // allocate.
    vs_push(form);
    eval_in_empty(form);
    // The values must become text before the stack pointers are reset below. Each form overwrites
    // out, so "1 2 3" yields "3" when all is set and "1" otherwise.
    out = values_text(vs_base, vs_top);
    vs_top = old_top;
    vs_base = old_base;
    // A form that returns normally must leave these three stacks at the height they had at the
    // start; a difference means an entry was not popped.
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
  // The type is tested before fix, which is meaningful only for a fixnum.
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
  // A single argument is negated; otherwise the rest are subtracted from the first, so (- 10 3 2)
  // gives 5.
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
  // Tests neighbouring pairs and stops at the first that fails: (< 1 3 2) passes 1 < 3 and returns
  // NIL at 3 < 2. Arguments after that pair are not type-checked, and with fewer than two
  // arguments the result is T.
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
  // Goes from the last argument to the first so the list keeps argument order. Pushing each
  // partial list protects it during the next make_cons; p was set before the pushes and so never
  // meets them.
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
// Only fixnums count as numbers here; a float gives NIL.
void Fnumberp() { RETURN_VS1(type_of(vs_base[0]) == t_fixnum ? Ct : Cnil); }
void Flength() { RETURN_VS1(make_fixnum(list_length(vs_base[0]))); }
void Frecord() {
  object sym = read_sexp("*record*");
  object v = vs_base[0];
  object cell = make_cons(v, Cnil);
  object l = sym->s.s_dbind;
  // An unbound or empty variable starts a new list. Otherwise the cell goes after the last cons,
  // so recording 1 and then 2 leaves (1 2).
  if (l == OBJNULL || l == Cnil) sym->s.s_dbind = cell;
  else {
    while (cdr(l) != Cnil) l = cdr(l);
    cdr(l) = cell;
  }
  RETURN_VS1(v);
}

void define_if_absent(const char *name, vs_fn f) {
  // An existing global definition wins, so a fixture never replaces a function the kernel already
  // supplies.
  object sym = make_ordinary(name);
  if (sym->s.s_gfdef == OBJNULL) make_function(name, f);
}

}  // namespace

object read_sexp(const char *text) { return sexp::L(text); }

std::string print_sexp(object x) { return sexp::P(x); }

std::string eval_print(const char *text) { return eval_text(text, false); }
std::string eval_all(const char *text) { return eval_text(text, true); }

lisp_error eval_error(const char *text) {
  lisp_error e;
  // Forms run in order until one signals, so earlier definitions in text take effect and forms
  // after the error are not evaluated.
  signals_lisp_error([&] { eval_all(text); }, &e);
  return e;
}

std::string error_args(const lisp_error &e) {
  std::string out = "(";
  // At most eight arguments are printed, even when nargs is larger.
  for (int i = 0; i < e.nargs && i < 8; i++) {
    if (i) out += ' ';
    out += print_sexp(e.args[i]);
  }
  return out + ")";
}

void define_test_fixtures() {
  // eval_text calls this for each text, but only the first call does the work, so a fixture that a
  // test redefines is not restored later.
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
  // read_sexp interns in USER, and this definition is made without checking for an earlier one.
  object rec = read_sexp("record");
  rec->s.s_gfdef = make_cfun(Frecord, rec, Cnil, nullptr, 0);
  object var = read_sexp("*record*");
  var->s.s_stype = stp_special;
  // The list starts empty and grows with each call of record; a test that needs it empty must
  // reset it.
  var->s.s_dbind = Cnil;
}

object make_dual_form(const char *name) {
  object sym = read_sexp(name);
  object when = make_ordinary("WHEN");
  // Copying both the special form and the expander, then setting the macro flag, gives the symbol
  // WHEN's two roles. A test can redefine the symbol while WHEN's own cells stay as they are.
  sym->s.s_sfdef = when->s.s_sfdef;
  sym->s.s_gfdef = when->s.s_gfdef;
  sym->s.s_mflag = 1;
  return sym;
}
