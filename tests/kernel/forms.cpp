// forms.cpp: kernel tests' forms read and printed by the system itself.
#include "forms.h"

#include "interp/eval.h"
#include "io/print.h"
#include "io/read.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The values stay on the value stack between vs_base and vs_top, where eval_text collects them;
// the returned NIL carries nothing.
object eval_in_empty(object form) {
  object *old_lex = lex_env;
  lex_new();
  eval(form);
  lex_env = old_lex;
  return Cnil;
}

// Covers from up to but not including to, so no values give an empty string.
std::string values_text(object *from, object *to) {
  std::string out;
  for (object *p = from; p < to; p++) {
    if (p != from) out += ' ';
    out += forms::P(*p);
  }
  return out;
}

// A string input stream over the text; allocates.
object text_stream(const char *text) {
  object s = make_string_copy(text, (int32_t)strlen(text));
  vs_push(s);
  object in = make_string_input_stream(s, 0, s->st.st_fillp);
  vs_popp;
  return in;
}

// The next form of the stream, or OBJNULL at its end.
object next_form(object in) {
  // Set before each read, so that the end of the text comes back as OBJNULL.
  detect_eos_flag = true;
  return read_object_non_recursive(in);
}

std::string eval_text(const char *text, bool all) {
  define_test_fixtures();
  object *old_base = vs_base, *old_top = vs_top;
  object in = text_stream(text);
  vs_push(in);
  object *forms_top = vs_top;
  std::string out;
  // Each form must leave these three stacks at the height it found them; the checks in the loop
  // name the text when one does not.
  ihs_ptr ihs = ihs_top;
  bds_ptr bds = bds_top;
  frame_ptr frs = frs_top;
  for (;;) {
    object form = next_form(in);
    if (form == OBJNULL) break;
    vs_push(form);
    eval_in_empty(form);
    // The values have to become text before the stack is cut back. Each round replaces out, so the
    // last form's values are returned.
    out = values_text(vs_base, vs_top);
    vs_top = forms_top;
    vs_base = old_base;
    EXPECT_EQ(ihs_top, ihs) << text;
    EXPECT_EQ(bds_top, bds) << text;
    EXPECT_EQ(frs_top, frs) << text;
    if (!all) break;
  }
  vs_top = old_top;
  vs_base = old_base;
  return out;
}

// USER::RECORD.
void Frecord() {
  object sym = read_form("*record*");
  object v = vs_base[0];
  object cell = make_cons(v, Cnil);
  object l = sym->s.s_dbind;
  if (l == OBJNULL || l == Cnil) sym->s.s_dbind = cell;
  else {
    while (cdr(l) != Cnil) l = cdr(l);
    // Appending at the tail keeps the recorded values in the order of the calls.
    cdr(l) = cell;
  }
  RETURN_VS1(v);
}

}  // namespace

object forms::L(const char *text) {
  object in = text_stream(text);
  vs_push(in);
  object x = next_form(in);
  vs_popp;
  // Text without a form fails the test but yields NIL, so the caller still gets an object.
  if (x == OBJNULL) ADD_FAILURE() << "no form in \"" << text << "\"";
  return x == OBJNULL ? Cnil : x;
}

std::string forms::P(object x) {
  if (x == OBJNULL) return "#<unbound>";
  object *base = vs_top;
  vs_push(x);
  object out = make_string_output_stream(64);
  vs_push(out);
  bds_ptr old_bds = bds_top;
  // Bound, not assigned: the loop after printing unwinds to the saved mark and restores the
  // caller's setting.
  bds_bind(make_ordinary("*PRINT-PRETTY*"), Cnil);
  prin1(x, out);
  while (bds_top > old_bds) bds_unwind1;
  std::string text = lisp_text(get_output_stream_string(out));
  vs_top = base;
  return text;
}

object read_form(const char *text) { return forms::L(text); }

std::string print_form(object x) { return forms::P(x); }

std::string eval_print(const char *text) { return eval_text(text, false); }
std::string eval_all(const char *text) { return eval_text(text, true); }

lisp_error eval_error(const char *text) {
  lisp_error e;
  signals_lisp_error([&] { eval_all(text); }, &e);
  return e;
}

std::string error_args(const lisp_error &e) {
  std::string out = "(";
  // At most 8 arguments are printed, whatever nargs says.
  for (int i = 0; i < e.nargs && i < 8; i++) {
    if (i) out += ' ';
    out += print_form(e.args[i]);
  }
  return out + ")";
}

void define_test_fixtures() {
  // The setup runs once per process, so values recorded by one test stay in the list until
  // something resets it.
  static bool done;
  if (done) return;
  done = true;
  object rec = read_form("record");
  rec->s.s_gfdef = make_cfun(Frecord, rec, Cnil, nullptr, 0);
  object var = read_form("*record*");
  var->s.s_stype = stp_special;
  var->s.s_dbind = Cnil;
}

object make_dual_form(const char *name) {
  object sym = read_form(name);
  object when = make_ordinary("WHEN");
  // The symbol needs both of WHEN's definitions, with the flag marking the function cell as a
  // macro expander. It keeps them afterwards, so each test should use its own name.
  sym->s.s_sfdef = when->s.s_sfdef;
  sym->s.s_gfdef = when->s.s_gfdef;
  sym->s.s_mflag = 1;
  return sym;
}
