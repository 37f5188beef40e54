// error.cpp: kernel error signalling.
//
// Every error the kernel detects ends in one call of the Lisp function
// SYSTEM::UNIVERSAL-ERROR-HANDLER with (error-name correctable-p
// function-name continue-format error-format &rest arguments).  The handler
// returns only for a correctable error; its value is then the result.
#include "core/kernel.h"

#include <stdarg.h>
#include <stdlib.h>
#include <unistd.h>

WORLD object null_string;
WORLD object sKerror, sKwrong_type_argument, sKtoo_few_arguments, sKtoo_many_arguments,
    sKunexpected_keyword, sKinvalid_form, sKunbound_variable, sKinvalid_variable,
    sKundefined_function, sKinvalid_function;
WORLD object sSuniversal_error_handler;

// The name used in reports for an invocation-history function entry.
extern "C" object ihs_function_name(object f) {
  switch (type_of(f)) {
    case t_symbol: return f;
    case t_cfun: case t_cclosure: case t_sfun: case t_gfun: case t_vfun: case t_afun:
    case t_closure:
      return f->cf.cf_name;
    default: return Cnil;
  }
}

extern "C" object ihs_top_function_name(ihs_ptr h) {
  for (; h >= ihs_org; h--) {
    object name = ihs_function_name(h->ihs_function);
    if (name != Cnil) return name;
  }
  return Cnil;
}

// Call the handler with its fixed arguments and n format arguments.
static object call_handler(object name, object correctable, object fname, object cont, object msg,
                           int n, object *args) {
  object *old_base = vs_base;
  object *base = vs_top;
  vs_reserve(5 + n);
  *vs_top++ = name;
  *vs_top++ = correctable;
  *vs_top++ = fname;
  *vs_top++ = cont;
  *vs_top++ = msg;
  for (int i = 0; i < n; i++) *vs_top++ = args[i];
  vs_base = base;
  funcall_vs(sSuniversal_error_handler);
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = base;
  vs_base = old_base;
  return r;
}

extern "C" object Icall_error_handler_v(object name, object correctable, object cont, object msg,
                                        int n, object *args) {
  return call_handler(name, correctable, ihs_top_function_name(ihs_top), cont, msg, n, args);
}

extern "C" object Icall_error_handler(object name, object msg, int n, ...) {
  object args[15];
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n && i < 15; i++) args[i] = va_arg(ap, object);
  va_end(ap);
  return call_handler(name, Cnil, ihs_top_function_name(ihs_top), null_string, msg, n, args);
}

// Directives in a message: tildes that do not directly follow a tilde.
static int count_directives(const char *s) {
  int n = 0;
  for (const char *p = s; *p; p++)
    if (*p == '~') {
      n++;
      if (p[1] == '~') p++;
    }
  return n;
}

static int message_args(const char *s, int num) {
  int d = count_directives(s);
  if (d == 0) return 0;
  if (num > 50) num = d;
  return num > 4 ? 4 : num;
}

extern "C" void FEerror(const char *s, int num, ...) {
  object args[4];
  int n = message_args(s, num);
  va_list ap;
  va_start(ap, num);
  for (int i = 0; i < n; i++) args[i] = va_arg(ap, object);
  va_end(ap);
  object msg = make_simple_string(s);
  vs_push(msg);
  ihs_ptr from = ihs_top > ihs_org ? ihs_top - 1 : ihs_top;
  call_handler(sKerror, Cnil, ihs_top_function_name(from), null_string, msg, n, args);
  error("error handler returned from a non-correctable error");
}

extern "C" object CEerror(const char *error_str, const char *cont_str, int num, ...) {
  object args[4];
  int n = num > 4 ? 4 : num;
  va_list ap;
  va_start(ap, num);
  for (int i = 0; i < n; i++) args[i] = va_arg(ap, object);
  va_end(ap);
  object *saved = vs_top;
  object msg = make_simple_string(error_str);
  vs_push(msg);
  object cont = make_simple_string(cont_str);
  vs_push(cont);
  ihs_ptr from = ihs_top > ihs_org ? ihs_top - 1 : ihs_top;
  object r = call_handler(sKerror, Ct, ihs_top_function_name(from), cont, msg, n, args);
  vs_top = saved;
  return r;
}

[[noreturn]] static void signal_error(object name, const char *message, int n, object a, object b) {
  object args[2] = {a, b};
  object msg = make_simple_string(message);
  vs_push(msg);
  call_handler(name, Cnil, ihs_top_function_name(ihs_top), null_string, msg, n, args);
  error("error handler returned from a non-correctable error");
}

extern "C" void FEwrong_type_argument(object type, object datum) {
  signal_error(sKwrong_type_argument, "~S is not of type ~S.", 2, datum, type);
}

[[noreturn]] static void arg_count_error(object key, const char *msg, object *base, object *top) {
  signal_error(key, msg, 2, ihs_top_function_name(ihs_top), make_fixnum((int32_t)(top - base)));
}

extern "C" void FEtoo_few_arguments(object *base, object *top) {
  arg_count_error(sKtoo_few_arguments, "~S [or a callee] requires more than ~R argument~:p.", base, top);
}

extern "C" void FEtoo_many_arguments(object *base, object *top) {
  arg_count_error(sKtoo_many_arguments, "~S [or a callee] requires less than ~R argument~:p.", base, top);
}

extern "C" void FEunbound_variable(object sym) {
  signal_error(sKunbound_variable, "The variable ~S is unbound.", 1, sym, Cnil);
}

extern "C" void FEundefined_function(object fname) {
  signal_error(sKundefined_function, "The function ~S is undefined.", 1, fname, Cnil);
}

extern "C" void FEinvalid_function(object obj) {
  signal_error(sKinvalid_function, "~S is invalid as a function.", 1, obj, Cnil);
}

extern "C" void FEinvalid_form(const char *s, object form) { signal_error(sKinvalid_form, s, 1, form, Cnil); }

extern "C" void FEinvalid_variable(const char *s, object obj) {
  signal_error(sKinvalid_variable, s, 1, obj, Cnil);
}

extern "C" void check_arg_failed(int n) {
  signal_error(sKerror, "Expected ~S args but received ~S args", 2, make_fixnum(n),
               make_fixnum((int32_t)(vs_top - vs_base)));
}

extern "C" void check_arg(int n) {
  if (vs_top - vs_base != n) check_arg_failed(n);
}

extern "C" void check_arg_range(int lo, int hi) {
  int n = (int)(vs_top - vs_base);
  if (n < lo)
    signal_error(sKtoo_few_arguments, "Needed at least ~D args, but received ~d", 2, make_fixnum(lo),
                 make_fixnum(n));
  if (n > hi)
    signal_error(sKtoo_many_arguments, "Needed no more than ~D args, but received ~d", 2,
                 make_fixnum(hi), make_fixnum(n));
}

// The start-up handler, in place until the library defines the real one.
static void siLstartup_error_handler(void) {
  if (vs_top - vs_base >= 5) {
    object msg = vs_base[4];
    if (type_of(msg) == t_string) fwrite(msg->st.st_self, 1, msg->st.st_fillp, stdout);
  }
  printf("\nLisp initialization failed.\n");
  fflush(stdout);
  exit(0);
}

extern "C" void init_error(void) {
  null_string = make_simple_string("");
  enter_mark_origin(&null_string);
  sKerror = make_keyword("ERROR");
  sKwrong_type_argument = make_keyword("WRONG-TYPE-ARGUMENT");
  sKtoo_few_arguments = make_keyword("TOO-FEW-ARGUMENTS");
  sKtoo_many_arguments = make_keyword("TOO-MANY-ARGUMENTS");
  sKunexpected_keyword = make_keyword("UNEXPECTED-KEYWORD");
  sKinvalid_form = make_keyword("INVALID-FORM");
  sKunbound_variable = make_keyword("UNBOUND-VARIABLE");
  sKinvalid_variable = make_keyword("INVALID-VARIABLE");
  sKundefined_function = make_keyword("UNDEFINED-FUNCTION");
  sKinvalid_function = make_keyword("INVALID-FUNCTION");
  sSuniversal_error_handler = make_si_function("UNIVERSAL-ERROR-HANDLER", siLstartup_error_handler);
}
