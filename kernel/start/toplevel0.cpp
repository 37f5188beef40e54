// toplevel0.cpp: the kernel's own small top level and error report,
// SYSTEM::TOP-LEVEL and SYSTEM::UNIVERSAL-ERROR-HANDLER of a world without
// the environment (the environment's top level and handler replace them).
//
// The top level reads a form from *STANDARD-INPUT*, evaluates it and prints
// its values, one per line, until end of input; it prompts only when the
// input is a terminal.  An error prints its report on *ERROR-OUTPUT* and
// throws back to the top level, which cannot continue an error without a
// break loop.
#include "start/start.h"
#include "core/core.h"
#include "host/host.h"
#include "types/types.h"
#include "interp/interp.h"
#include "io/print.h"
#include "io/read.h"

#include <unistd.h>

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>


SI_SYMBOL_IN(init_toplevel0, quit_tag, "*QUIT-TAG*");

// Allocates; may signal.
// FORMAT of the control string with n arguments onto the stream.
static void report_format(object stream, object control, object *args, int n) {
  object *old_base = vs_base, *base = vs_top;
  vs_push(stream);
  vs_push(control);
  for (int i = 0; i < n; i++) vs_push(args[i]);
  vs_base = base;
  funcall(make_ordinary("FORMAT"));
  vs_top = base;
  vs_base = old_base;
}

// (UNIVERSAL-ERROR-HANDLER name correctable function continue format &rest
// args): the report on *ERROR-OUTPUT*, then back to the top level, which
// cannot continue an error without a break loop.
static void siLkernel_error_handler(void) {
  int n = vs_nargs;
  if (n < 5) too_few_arguments();
  bool correctable = vs_base[1] != Cnil;
  object err = symbol_value(sLAerror_outputA);
  if (type_of(err) != t_stream) err = terminal_io;
  writestr_stream(correctable ? "Correctable error: " : "Error: ", err);
  report_format(err, vs_base[4], vs_base + 5, n - 5);
  writestr_stream("\nError signalled by ", err);
  prin1(vs_base[2], err);
  writestr_stream(".\n", err);
  if (correctable) {
    writestr_stream("If continued: ", err);
    report_format(err, vs_base[3], vs_base + 5, n - 5);
    writec_stream('\n', err);
  }
  flush_stream(err);
  frame_ptr f = frs_sch(quit_tag);
  if (f) unwind(f, quit_tag);
  exit(1);
}

// Allocates; may signal.
static object standard_input(void) { return symbol_value(sLAstandard_inputA); }
// Allocates; may signal.
static object standard_output(void) { return symbol_value(sLAstandard_outputA); }

// Allocates; may signal.
// Read, evaluate and print one form; false at end of input.
static bool read_eval_print(void) {
  object in = standard_input();
  if (isatty(0)) {
    writestr_stream("> ", standard_output());
    flush_stream(standard_output());
  }
  preserving_whitespace_flag = false;
  detect_eos_flag = true;
  object form = read_object_non_recursive(in);
  if (form == OBJNULL) return false;
  object *base = vs_top;
  object *old_base = vs_base;
  vs_base = vs_top;
  eval(form);
  int n = (int)(vs_top - vs_base);
  object *values = vs_base;
  object out = standard_output();
  for (int i = 0; i < n; i++) {
    prin1(values[i], out);
    writec_stream('\n', out);
  }
  flush_stream(out);
  vs_top = base;
  vs_base = old_base;
  return true;
}

SI_VS_FUNCTION(init_toplevel0, "TOP-LEVEL", siLtop_level0) {
  object *volatile base = vs_top;
  volatile bds_ptr bds = bds_top;
  volatile ihs_ptr ihs = ihs_top;
  object *volatile lex = lex_env;
  if (frs_push(FRS_CATCH, quit_tag)) {
    nlj_active = 0;
    while (bds_top > bds) bds_unwind1;
    vs_top = vs_base = base;
    ihs_top = ihs;
    lex_env = lex;
    reset_stack_limits();
  }
  while (read_eval_print()) {
  }
  frs_pop();
  vs_top = vs_base = base;
}

// (TERMINAL-INTERRUPT correctable): what the interrupt key does, called by
// the SIGINT handler.  Without a break loop the report ends in the top level.
SI_VS_FUNCTION(init_toplevel0, "TERMINAL-INTERRUPT", siLterminal_interrupt0) {
  check_arg(1);
  if (vs_base[0] != Cnil)
    CEerror("Console interrupt.", "Type :r to resume execution, or :q to quit to top level.", 0);
  else
    FEerror("Console interrupt -- cannot continue.", 0);
  RETURN_VS1(Cnil);
}

// Allocates; may signal.
extern "C" void init_toplevel0(void) {
  init_toplevel0_registrations();
  as_symbol(sSuniversal_error_handler)->s_gfdef = make_cfun(siLkernel_error_handler, sSuniversal_error_handler, Cnil, nullptr, 0);
}
