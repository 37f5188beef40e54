// toplevel0.cpp: the kernel's own small top level and error report, used as
// SYSTEM::TOP-LEVEL and SYSTEM::UNIVERSAL-ERROR-HANDLER until the
// environment's top level exists.
//
// The top level reads a form from *STANDARD-INPUT*, evaluates it and prints
// its values, one per line, until end of input; it prompts only when the
// input is a terminal.  An error prints its report on *ERROR-OUTPUT* and
// throws back to the top level, which cannot continue an error without a
// break loop.
#include "core/kernel.h"
#include "core/eval.h"
#include "io/print.h"
#include "io/read.h"

#include <unistd.h>

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>


// Print an object readably enough for the kernel's own reports.
WORLD static object quit_tag;

// An object as PRIN1 writes it.
static void print_crude(object x, FILE *out) {
  object s = make_string_output_stream(64);
  vs_push(s);
  prin1(x, s);
  object text = s->sm.sm_object0;
  fwrite(text->st.st_self, 1, text->st.st_fillp, out);
  vs_popp;
}

// ~R of a small integer: its English name; larger ones in digits.
static void print_cardinal(object x, FILE *out) {
  static const char *const units[] = {"zero", "one", "two", "three", "four", "five", "six",
                                      "seven", "eight", "nine", "ten", "eleven", "twelve",
                                      "thirteen", "fourteen", "fifteen", "sixteen", "seventeen",
                                      "eighteen", "nineteen"};
  static const char *const tens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty",
                                     "seventy", "eighty", "ninety"};
  if (type_of(x) != t_fixnum || fix(x) < 0 || fix(x) > 99) {
    print_crude(x, out);
    return;
  }
  int32_t n = fix(x);
  if (n < 20) {
    fputs(units[n], out);
    return;
  }
  fputs(tens[n / 10], out);
  if (n % 10) fprintf(out, "-%s", units[n % 10]);
}

// The error format with ~S, ~A, ~D, ~R, ~P and ~% filled in (with the
// colon and at-sign modifiers of ~P); other directives are shown as they
// stand.
static void print_message(object msg, object *args, int n, FILE *out) {
  int k = 0;
  const char *s = msg->st.st_self;   // refreshed after every print below
  int32_t len = msg->st.st_fillp;
  for (int32_t i = 0; i < len; i++) {
    if (s[i] != '~' || i + 1 >= len) {
      fputc(s[i], out);
      continue;
    }
    int32_t start = i++;
    bool colon = false, at = false;
    for (; i < len && (s[i] == ':' || s[i] == '@'); i++) (s[i] == ':' ? colon : at) = true;
    char d = i < len ? s[i] : 0;
    if (d == '%') {
      fputc('\n', out);
    } else if (d == '~') {
      fputc('~', out);
    } else if ((d == 'P' || d == 'p') && (colon ? k > 0 : k < n)) {
      object a = colon ? args[k - 1] : args[k++];
      bool one = type_of(a) == t_fixnum && fix(a) == 1;
      fputs(at ? (one ? "y" : "ies") : (one ? "" : "s"), out);
    } else if (strchr("SsAaDdRr", d) && d && k < n) {
      object a = args[k++];
      if ((d == 'A' || d == 'a') && type_of(a) == t_string) fwrite(a->st.st_self, 1, a->st.st_fillp, out);
      else if (d == 'R' || d == 'r') print_cardinal(a, out);
      else print_crude(a, out);
      s = msg->st.st_self;   // printing allocates: the body may have moved
    } else {
      fwrite(s + start, 1, (size_t)(i - start + (d != 0)), out);
    }
  }
}

// (UNIVERSAL-ERROR-HANDLER name correctable function continue format &rest
// args): the report, then back to the top level, which cannot continue an
// error without a break loop.
static void siLkernel_error_handler(void) {
  int n = vs_nargs;
  if (n < 5) too_few_arguments();
  bool correctable = vs_base[1] != Cnil;
  char *report = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&report, &size);
  fputs(correctable ? "Correctable error: " : "Error: ", out);
  print_message(vs_base[4], vs_base + 5, n - 5, out);
  fputc('\n', out);
  fputs("Error signalled by ", out);
  print_crude(vs_base[2], out);
  fputs(".\n", out);
  if (correctable) {
    fputs("If continued: ", out);
    print_message(vs_base[3], vs_base + 5, n - 5, out);
    fputc('\n', out);
  }
  fclose(out);
  // The text is copied into the stream before the buffer goes: nothing may
  // longjmp past a malloc'd block.
  object text = make_string_copy(report, (int32_t)size);
  ::free(report);
  object err = symbol_value(make_ordinary("*ERROR-OUTPUT*"));
  if (type_of(err) != t_stream) err = terminal_io;
  for (int32_t i = 0; i < text->st.st_fillp; i++) writec_stream((unsigned char)text->st.st_self[i], err);
  flush_stream(err);
  frame_ptr f = frs_sch(quit_tag);
  if (f) unwind(f, quit_tag);
  exit(1);
}

static object standard_input(void) { return symbol_value(make_ordinary("*STANDARD-INPUT*")); }
static object standard_output(void) { return symbol_value(make_ordinary("*STANDARD-OUTPUT*")); }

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
  vs_push(form);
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

static void siLtop_level0(void) {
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
static void siLterminal_interrupt0(void) {
  check_arg(1);
  if (vs_base[0] != Cnil)
    CEerror("Console interrupt.", "Type :r to resume execution, or :q to quit to top level.", 0);
  else
    FEerror("Console interrupt -- cannot continue.", 0);
  RETURN_VS1(Cnil);
}

extern "C" void init_toplevel0(void) {
  quit_tag = make_si_ordinary("*QUIT-TAG*");
  make_si_function("TOP-LEVEL", siLtop_level0);
  make_si_function("TERMINAL-INTERRUPT", siLterminal_interrupt0);
  sSuniversal_error_handler->s.s_gfdef = make_cfun(siLkernel_error_handler, sSuniversal_error_handler, Cnil);
}
