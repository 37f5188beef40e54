// error.cpp: kernel error signalling (the stack inspector the debugger
// uses is error_stacks.cpp).
//
// Every error the kernel detects, and every call of ERROR and CERROR, ends in
// one call of SYSTEM::UNIVERSAL-ERROR-HANDLER with
//
//   (error-name correctable-p function-name continue-format error-format
//    &rest format-arguments)
//
// The error name is a keyword (:ERROR for a simple error), the continue
// format the empty string unless the error is correctable.  The kernel keeps
// no error state and prints nothing: reporting and recovery are the
// handler's.  The handler returns only for a correctable error (or when a
// checking loop asks it for a replacement datum); its value is then the
// result.
//
// The function in error is found on the invocation-history stack: the first
// entry from the top downward that names a function.  ERROR and CERROR (and
// FEerror and CEerror, built on them) start one entry below the top, since
// the top entry of an interpreted call of ERROR is ERROR's own.
#include "core/core.h"
#include "core/call.h"
#include "interp/interp.h"
#include "host/host.h"
#include "types/types.h"
#include "io/io.h"

#include <stdarg.h>
#include <stdlib.h>
#include <unistd.h>

WORLD object null_string;


KEYWORD(sKerror, "ERROR");
KEYWORD(sKwrong_type_argument, "WRONG-TYPE-ARGUMENT");
KEYWORD(sKtoo_few_arguments, "TOO-FEW-ARGUMENTS");
KEYWORD(sKtoo_many_arguments, "TOO-MANY-ARGUMENTS");
KEYWORD(sKunexpected_keyword, "UNEXPECTED-KEYWORD");
KEYWORD(sKinvalid_form, "INVALID-FORM");
KEYWORD(sKunbound_variable, "UNBOUND-VARIABLE");
KEYWORD(sKinvalid_variable, "INVALID-VARIABLE");
KEYWORD(sKundefined_function, "UNDEFINED-FUNCTION");
KEYWORD(sKinvalid_function, "INVALID-FUNCTION");
KEYWORD(sKcatch, "CATCH");
KEYWORD(sKprotect, "PROTECT");
KEYWORD(sKcatchall, "CATCHALL");

SI_SYMBOL(sSlambda_block_expanded, "LAMBDA-BLOCK-EXPANDED");
SI_SYMBOL(sSuniversal_error_handler, "UNIVERSAL-ERROR-HANDLER");
SI_SYMBOL(sSterminal_interrupt, "TERMINAL-INTERRUPT");

/* ---------------------------------------------------------------------- *
 * The name of the function in error
 * ---------------------------------------------------------------------- */

// The n-th element of a list (0 based), or OBJNULL when the list is shorter.
static object nth_or_null(object l, int n) {
  for (; n > 0; n--) {
    if (type_of(l) != t_cons || l == Cnil) return OBJNULL;
    l = as_cons(l)->c_cdr;
  }
  return type_of(l) == t_cons && l != Cnil ? as_cons(l)->c_car : OBJNULL;
}

// The name used in reports for an invocation-history function entry: a
// symbol itself, a compiled function its name, an interpreted function the
// name of its block, a special form's recorded form the special form.
extern "C" object ihs_function_name(object f) {
  if (f == OBJNULL) return Cnil;
  switch (type_of(f)) {
    case t_symbol: return f;
    case t_cfun: case t_cclosure: case t_sfun: case t_gfun: case t_vfun: case t_afun:
    case t_closure:
      return as_cfun(f)->cf_name;
    case t_cons: {
      if (f == Cnil) return Cnil;
      object head = as_cons(f)->c_car;
      if (head == sLlambda || head == sLlambda_closure) return head;
      if (head == sLlambda_block || head == sSlambda_block_expanded) {
        object name = nth_or_null(f, 1);
        return name == OBJNULL ? sLlambda_block : name;
      }
      if (head == sLlambda_block_closure) {
        object name = nth_or_null(f, 4);
        return name == OBJNULL ? sLlambda_block_closure : name;
      }
      // A form: its operator when that is a special form.  Only a symbol
      // has a special-form slot; a list head is taken when its car is not
      // NIL, and any other object names nothing.
      if (head == OBJNULL) return Cnil;
      if (type_of(head) == t_symbol) return as_symbol(head)->s_sfdef != NOT_SPECIAL ? head : Cnil;
      if (type_of(head) == t_cons) return as_cons(head)->c_car != Cnil ? head : Cnil;
      return Cnil;
    }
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

/* ---------------------------------------------------------------------- *
 * Calling the handler
 * ---------------------------------------------------------------------- */

// The handler the top level was started with, put back when the symbol's
// definition is gone: an error with no handler to call would signal again
// for ever.
WORLD static object standard_handler;

extern "C" void remember_error_handler(void) {
  object h = as_symbol(sSuniversal_error_handler)->s_gfdef;
  if (h != OBJNULL && !as_symbol(sSuniversal_error_handler)->s_mflag) standard_handler = h;
}

// Allocates; may signal.
static void ensure_error_handler(void) {
  object sym = sSuniversal_error_handler;
  if ((as_symbol(sym)->s_gfdef != OBJNULL && !as_symbol(sym)->s_mflag) || standard_handler == OBJNULL) return;
  as_symbol(sym)->s_gfdef = standard_handler;
  as_symbol(sym)->s_mflag = 0;
  object out = as_stream(terminal_io)->sm_object1;
  if (file_column(out) != 0) writec_stream('\n', out);
  writestr_stream("SYSTEM:UNIVERSAL-ERROR-HANDLER was undefined: the standard error handler is restored.\n", out);
  flush_interactive(out);
}

// Allocates; may signal.
static object call_handler(object name, object correctable, object fname, object cont, object msg,
                           int n, object *args) {
  // Before init_error has made the empty string, a fresh one stands in.
  if (cont == OBJNULL) cont = make_simple_string("");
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
  ensure_error_handler();
  funcall(sSuniversal_error_handler);
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = base;
  vs_base = old_base;
  return r;
}

[[noreturn]] static void handler_returned(void) {
  error("the error handler returned from an error that cannot be continued");
}

// Allocates; may signal.
extern "C" object Icall_error_handler_v(object name, object correctable, object cont, object msg,
                                        int n, object *args) {
  return call_handler(name, correctable, ihs_top_function_name(ihs_top), cont, msg, n, args);
}

// Allocates; may signal.
extern "C" object Icall_error_handler(object name, object msg, int n, ...) {
  object args[15];
  if (n < 0) n = 0;
  if (n > 15) n = 15;
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n; i++) args[i] = va_arg(ap, object);
  va_end(ap);
  return call_handler(name, Cnil, ihs_top_function_name(ihs_top), null_string, msg, n, args);
}

// Signals.
// Signal a kernel error whose message is a literal, with up to two
// arguments; the message string is made fresh for each signal.  It goes on
// the value stack first, so that the handler's arguments lie above the
// base of a signalling function that took none: an interpreted handler
// would otherwise take that function's history entry for its own
// (call_interpreted), and the report would name another function.
[[noreturn]] static void signal_error(object name, const char *message, int n, object a = Cnil,
                                      object b = Cnil) {
  object msg = make_simple_string(message);
  vs_push(msg);
  Icall_error_handler(name, msg, n, a, b);
  handler_returned();
}

/* ---------------------------------------------------------------------- *
 * ERROR, CERROR, FEerror, CEerror
 * ---------------------------------------------------------------------- */

// Whether history entry h is that of a function of a compiled module (its
// data field holds the module's data block).  Compiled code calls ERROR's
// entry, and the kernel's, without pushing a history entry, so such an
// entry on top is the caller itself.
static bool compiled_module_entry(ihs_ptr h) {
  return h >= ihs_org && module_function_p(h->ihs_function);
}

// ERROR, CERROR and IHS-TOP are called through the value stack in a built
// world: init_error's rows put their twins in place of the native entries
// the table installed.
LISP_SYMBOL_IN(init_error, sLerror, "ERROR");
LISP_SYMBOL_IN(init_error, sLcerror, "CERROR");
LISP_VS_NAME(init_error, "ERROR", Lerror);
LISP_VS_NAME(init_error, "CERROR", Lcerror);
SI_VS_NAME(init_error, "IHS-TOP", siLihs_top);

// Allocates; may signal.
// Call the handler for ERROR or CERROR (self their symbol) or for the
// kernel's FEerror and CEerror (self OBJNULL).  The one named is the caller
// of ERROR: the entry below ERROR's own.  Called straight from compiled
// code, ERROR finds the caller's entry on top and pushes its own, as the
// interpreter's call does, so the break level stands at ERROR for compiled
// callers too; FEerror then names the compiled caller on top.
static object signal_args(object self, object correctable, object cont, object format, int n,
                          object *args) {
  ihs_ptr old = ihs_top;
  bool direct = compiled_module_entry(ihs_top);
  if (direct && self != OBJNULL) ihs_push(as_symbol(self)->s_gfdef);
  ihs_ptr from = direct && self == OBJNULL ? ihs_top : ihs_top - 1;
  object r = call_handler(sKerror, correctable, ihs_top_function_name(from), cont, format, n, args);
  ihs_top = old;
  return r;
}

// Allocates; may signal.
// ERROR and CERROR: the format arguments follow `fixed` arguments, their
// count is VFUN_NARGS less those.
static object signal_format(object self, object correctable, object cont, object format, int fixed,
                            va_list ap) {
  object args[NATIVE_ARGS_LIMIT];
  int n = VFUN_NARGS - fixed;
  if (n < 0 || n > NATIVE_ARGS_LIMIT - 1 - fixed) FEerror("Wrong number of args", 0);
  for (int i = 0; i < n; i++) args[i] = va_arg(ap, object);
  return signal_args(self, correctable, cont, format, n, args);
}

LISP_FUNCTION("ERROR", fLerror, F_ARGD(1, 63, 0, 0))(object format, ...) {
  va_list ap;
  va_start(ap, format);
  object r = signal_format(sLerror, Cnil, null_string, format, 1, ap);
  va_end(ap);
  RETURN1(r);
}

LISP_FUNCTION("CERROR", fLcerror, F_ARGD(2, 63, 0, 0))(object continue_format, object format, ...) {
  va_list ap;
  va_start(ap, format);
  object r = signal_format(sLcerror, Ct, continue_format, format, 2, ap);
  va_end(ap);
  RETURN1(r);
}

// The directives of a message: tildes that do not directly follow a tilde.
static int count_directives(const char *s) {
  int n = 0;
  for (const char *p = s; *p; p++)
    if (*p == '~' && (p == s || p[-1] != '~')) n++;
  return n;
}

// How many of FEerror's argument words the error gets: none for a message
// without directives, else the count given or, above 50, one per
// directive.  At most the four words FEerror takes.
static int message_arguments(const char *s, int num) {
  int d = count_directives(s);
  if (d == 0) return 0;
  int n = num > 50 ? d : num;
  return n < 0 ? 0 : n > 4 ? 4 : n;
}

// Signals.
extern "C" void FEerror(const char *s, int num, ...) {
  object a[4] = {Cnil, Cnil, Cnil, Cnil};
  int n = message_arguments(s, num);
  va_list ap;
  va_start(ap, num);
  for (int i = 0; i < n; i++) a[i] = va_arg(ap, object);
  va_end(ap);
  object msg = make_simple_string(s);
  vs_push(msg);   // above the signaller's base, as in signal_error
  signal_args(OBJNULL, Cnil, null_string, msg, n, a);
  handler_returned();
}

// Allocates; may signal.
extern "C" object CEerror(const char *error_str, const char *cont_str, int num, ...) {
  object a[4] = {Cnil, Cnil, Cnil, Cnil};
  int n = num < 0 ? 0 : num > 4 ? 4 : num;
  va_list ap;
  va_start(ap, num);
  for (int i = 0; i < n; i++) a[i] = va_arg(ap, object);
  va_end(ap);
  object msg = make_simple_string(error_str);
  object cont = make_simple_string(cont_str);
  object r = signal_args(OBJNULL, Ct, cont, msg, n, a);
  return r;
}

// Allocates; may signal.
// ERROR on native arguments, through ERROR's value-stack entry, under a
// history entry of its own that names nothing.
extern "C" object LVerror(object format, ...) {
  int n = VFUN_NARGS;
  if (n < 1 || n > NATIVE_ARGS_LIMIT - 1) FEerror("Wrong number of args", 0);
  object *old_base = vs_base;
  object *base = vs_top;
  vs_reserve(n);
  *vs_top++ = format;
  va_list ap;
  va_start(ap, format);
  for (int i = 1; i < n; i++) *vs_top++ = va_arg(ap, object);
  va_end(ap);
  vs_base = base;
  object fn = make_cfun(Lerror, Cnil, Cnil, nullptr, 0);
  fcall.fun = fn;
  ihs_push(fn);
  Lerror();
  ihs_pop;
  object r = vs_top > vs_base ? vs_base[0] : Cnil;
  vs_top = base;
  vs_base = old_base;
  return r;
}

/* ---------------------------------------------------------------------- *
 * The signalling operations
 * ---------------------------------------------------------------------- */

static const char wrong_type_message[] = "~S is not of type ~S.";

// Signals.
extern "C" void FEwrong_type_argument(object type, object datum) {
  signal_error(sKwrong_type_argument, wrong_type_message, 2, datum, type);
}

// Allocates; may signal.
extern "C" object wrong_type_argument(object type, object datum) {
  object msg = make_simple_string(wrong_type_message);
  object r = Icall_error_handler(sKwrong_type_argument, msg, 2, datum, type);
  return r;
}

// Signals.
extern "C" void not_a_string(object x) { FEwrong_type_argument(make_ordinary("STRING"), x); }

// Allocates; may signal.
extern "C" void check_stream(object x) {
  if (type_of(x) != t_stream) FEwrong_type_argument(make_ordinary("STREAM"), x);
}

// Allocates; may signal.
extern "C" void check_socket(object x) {
  if (type_of(x) != t_stream || as_stream(x)->sm_mode != smm_socket)
    FEwrong_type_argument(make_si_ordinary("SOCKET"), x);
}

// Signals.
// The interpreter's report of a wrong count, naming the function and the
// number of arguments it was given.
[[noreturn]] static void arg_count_error(object key, const char *msg, object name, int n) {
  signal_error(key, msg, 2, name, make_fixnum(n));
}

static const char too_few_message[] = "~S [or a callee] requires more than ~R argument~:p.";
static const char too_many_message[] = "~S [or a callee] requires less than ~R argument~:p.";

// Signals.
extern "C" void FEtoo_few_arguments(object *base, object *top) {
  FEtoo_few_arguments_of(ihs_top_function_name(ihs_top), (int)(top - base));
}

// Signals.
// For a compiled entry, which may have been reached through a link with
// no history entry of its own: its name is given.
extern "C" void FEtoo_few_arguments_of(object name, int n) {
  arg_count_error(sKtoo_few_arguments, too_few_message, name, n);
}

// Signals.
extern "C" void too_few_arguments(void) { FEtoo_few_arguments(vs_base, vs_top); }

// Signals.
extern "C" void FEtoo_many_arguments(object *base, object *top) {
  FEtoo_many_arguments_of(ihs_top_function_name(ihs_top), (int)(top - base));
}

// Signals.
// For a compiled entry, which may have been reached through a link with
// no history entry of its own: its name is given.
extern "C" void FEtoo_many_arguments_of(object name, int n) {
  arg_count_error(sKtoo_many_arguments, too_many_message, name, n);
}

// Signals.
extern "C" void too_many_arguments(void) { FEtoo_many_arguments(vs_base, vs_top); }

// Signals.
extern "C" void FEtoo_few_argumentsF(object args) {
  signal_error(sKtoo_few_arguments, "Too few arguments.", 2, ihs_top_function_name(ihs_top), args);
}

// Signals.
extern "C" void FEtoo_many_argumentsF(void) { signal_error(sKtoo_many_arguments, "Too many arguments.", 0); }

// Allocates; may signal.
// The value-stack functions' range check: the count is that of the
// arguments between vs_base and vs_top.
extern "C" void check_arg_range(int lo, int hi) {
  int n = vs_nargs;
  if (n < lo)
    signal_error(sKtoo_few_arguments, "Needed at least ~D args, but received ~d", 2, make_fixnum(lo),
                 make_fixnum(n));
  if (n > hi)
    signal_error(sKtoo_many_arguments, "Needed no more than ~D args, but received ~d", 2,
                 make_fixnum(hi), make_fixnum(n));
}

static const char arg_count_message[] = "Expected ~S args but received ~S args";

// Signals.
extern "C" void check_arg_failed(int n) {
  signal_error(sKerror, arg_count_message, 2, make_fixnum(n), make_fixnum((int32_t)(vs_top - vs_base)));
}

// May signal.
extern "C" void check_arg_count(int lo, int hi) {
  if (vs_nargs < lo) FEtoo_few_arguments(vs_base, vs_top);
  if (vs_nargs > hi) FEtoo_many_arguments(vs_base, vs_top);
}

// May signal.
extern "C" void (check_arg)(int n) {
  if (vs_top - vs_base != n) check_arg_failed(n);
}

// Signals.
extern "C" void vfun_wrong_number_of_args(object expected) {
  signal_error(sKerror, arg_count_message, 2, expected, make_fixnum(VFUN_NARGS));
}

// Signals.
extern "C" void FEinvalid_macro_call(void) {
  signal_error(sKinvalid_form, "Invalid macro call to ~S.", 1, ihs_top_function_name(ihs_top));
}

// Signals.
extern "C" void invalid_macro_call(void) { FEinvalid_macro_call(); }

// Signals.
extern "C" void FEunexpected_keyword(object key) {
  if (!keywordp(key)) not_a_keyword(key);
  signal_error(sKunexpected_keyword, "~S does not allow the keyword ~S.", 2,
               ihs_top_function_name(ihs_top), key);
}

// Signals.
extern "C" void unexpected_keyword(object key) { FEunexpected_keyword(key); }

// Signals.
extern "C" void FEinvalid_form(const char *s, object form) { signal_error(sKinvalid_form, s, 1, form); }

// Signals.
extern "C" void illegal_declare(object form) {
  signal_error(sKinvalid_form, "~S is an illegal declaration form.", 1, form);
}

// Signals.
extern "C" void FEunbound_variable(object sym) {
  signal_error(sKunbound_variable, "The variable ~S is unbound.", 1, sym);
}

// Signals.
// A variable the system cannot work without (the current package, readtable
// or terminal stream) holds no usable value: it gets its standard value
// back first, so that the report can be read and printed, and the error
// says what it held (or that it was unbound).
extern "C" void standard_value_lost(object sym, object standard, const char *message) {
  object was = as_symbol(sym)->s_dbind;
  as_symbol(sym)->s_dbind = standard;
  if (was == OBJNULL) FEunbound_variable(sym);
  FEerror(message, 1, was);
}

// Signals.
extern "C" void FEinvalid_variable(const char *s, object obj) { signal_error(sKinvalid_variable, s, 1, obj); }

// Signals.
extern "C" void not_a_symbol(object obj) { signal_error(sKinvalid_variable, "~S is not a symbol.", 1, obj); }

// Signals.
extern "C" void not_a_variable(object obj) {
  signal_error(sKinvalid_variable, "~S is not a variable.", 1, obj);
}

// Signals.
extern "C" void FEundefined_function(object fname) {
  signal_error(sKundefined_function, "The function ~S is undefined.", 1, fname);
}

// Signals.
extern "C" void FEinvalid_function(object obj) {
  signal_error(sKinvalid_function, "~S is invalid as a function.", 1, obj);
}

// Signals.
extern "C" void not_a_keyword(object x) { signal_error(sKerror, "~S is not a keyword.", 1, x); }

// Signals.
extern "C" void keyword_value_mismatch(void) { signal_error(sKerror, "Keywords and values do not match.", 0); }

// Signals.
extern "C" void not_a_string_or_symbol(object x) {
  signal_error(sKerror, "~S is not a string or symbol.", 1, x);
}

// Signals.
extern "C" void illegal_index(object seq, object index) {
  signal_error(sKerror, "~S is an illegal index to ~S.", 2, index, seq);
}

// APPLY of an interpreted function: the argument list against its counts.
static int32_t list_length_upto(object l, int32_t limit) {
  int32_t n = 0;
  for (; n <= limit && l != Cnil && type_of(l) == t_cons; l = as_cons(l)->c_cdr) n++;
  return n;
}

// May signal.
extern "C" void ck_larg_at_least(int n, object args) {
  if (list_length_upto(args, n) < n) signal_error(sKerror, "APPLY sended too few arguments to LAMBDA.", 0);
}

// May signal.
extern "C" void ck_larg_exactly(int n, object args) {
  int32_t k = list_length_upto(args, n);
  if (k < n) signal_error(sKerror, "APPLY sended too few arguments to LAMBDA.", 0);
  if (k > n) signal_error(sKerror, "APPLY sended too many arguments to LAMBDA.", 0);
}


// Allocates; may signal.
// A keyboard interrupt: run SYSTEM::TERMINAL-INTERRUPT at the normal signal
// level; its value is the result.  It is called as FUNCALL calls, under a
// history entry of its own also when compiled, so that the error it signals
// names it and the break loop finds the interrupted frame just below it.
extern "C" object terminal_interrupt(int correctable) {
  signals_allowed = sig_normal;
  return ifuncall1_recorded(sSterminal_interrupt, correctable ? Ct : Cnil);
}

/* ---------------------------------------------------------------------- *
 * The start-up handler
 *
 * In place until a handler of the environment (or the kernel's own report,
 * toplevel0.cpp) is installed: an error this early means the world cannot
 * be built.
 * ---------------------------------------------------------------------- */

SI_FUNCTION("UNIVERSAL-ERROR-HANDLER", fSuniversal_error_handler, F_ARGD(5, 63, 0, 0))
(object name, object correctable, object fname, object cont, object format, ...) {
  if (type_of(format) == t_string) fwrite(as_string(format)->st_self, 1, as_string(format)->st_fillp, stdout);
  printf("\nLisp initialization failed.\n");
  fflush(stdout);
  exit(0);
}

// Allocates; may signal.
extern "C" void init_error(void) {
  null_string = make_simple_string("");
  enter_mark_origin(&null_string);
  enter_mark_origin(&standard_handler);
  init_error_registrations();
}
