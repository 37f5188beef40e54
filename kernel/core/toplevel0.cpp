// toplevel0.cpp: the kernel's own small top level and error report, used as
// SYSTEM::TOP-LEVEL and SYSTEM::UNIVERSAL-ERROR-HANDLER until the reader,
// printer and the environment's top level exist.
//
// It reads one command per line from standard input:
//   set NAME TEXT        the global value of USER::NAME becomes the string TEXT
//   put NAME IND TEXT    USER::NAME gets the property USER::IND, the string TEXT
//   show NAME            prints the value and the property list of USER::NAME
//   gensym               prints the name of a fresh GENSYM
//   save FILE            writes an executable of the current world (LISP::SAVE)
//   save-system FILE     the same through SYSTEM::SAVE-SYSTEM
//   call NAME [ARG...]   calls a function of no or fixnum/string arguments
//   bye [STATUS]         ends the process
// End of input returns from the top level.
#include "core/kernel.h"

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

static jmp_buf *toplevel_restart;

// Print an object readably enough for the kernel's own reports.
static void print_crude(object x, FILE *out, int depth = 0) {
  if (x == OBJNULL) {
    fputs("#<unbound>", out);
    return;
  }
  switch (type_of(x)) {
    case t_fixnum: fprintf(out, "%d", fix(x)); break;
    case t_string: fputc('"', out); fwrite(x->st.st_self, 1, x->st.st_fillp, out); fputc('"', out); break;
    case t_symbol:
      if (x->s.s_hpack == keyword_package) fputc(':', out);
      fwrite(x->s.s_self, 1, x->s.s_fillp, out);
      break;
    case t_cons: {
      if (depth > 20) {
        fputs("...", out);
        break;
      }
      fputc('(', out);
      for (object l = x;;) {
        print_crude(l->c.c_car, out, depth + 1);
        l = l->c.c_cdr;
        if (l == Cnil) break;
        if (type_of(l) != t_cons) {
          fputs(" . ", out);
          print_crude(l, out, depth + 1);
          break;
        }
        fputc(' ', out);
      }
      fputc(')', out);
      break;
    }
    case t_package: fputs("#<package ", out); fwrite(x->p.p_name->st.st_self, 1, x->p.p_name->st.st_fillp, out); fputc('>', out); break;
    default: fprintf(out, "#<%s %08x>", tm_table[type_of(x)].tm_name + 1, (unsigned)(uintptr_t)x);
  }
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
  const char *s = msg->st.st_self;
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
  fflush(stdout);
  bool correctable = vs_base[1] != Cnil;
  fputs(correctable ? "Correctable error: " : "Error: ", stderr);
  print_message(vs_base[4], vs_base + 5, n - 5, stderr);
  fputc('\n', stderr);
  fputs("Error signalled by ", stderr);
  print_crude(vs_base[2], stderr);
  fputs(".\n", stderr);
  if (correctable) {
    fputs("If continued: ", stderr);
    print_message(vs_base[3], vs_base + 5, n - 5, stderr);
    fputc('\n', stderr);
  }
  fflush(stderr);
  if (toplevel_restart) longjmp(*toplevel_restart, 1);
  exit(1);
}

static object user_symbol(const char *name) {
  object s = make_simple_string(name);
  vs_push(s);
  object sym = intern(s, user_package);
  vs_popp;
  return sym;
}

static object parse_argument(const char *text) {
  char *end;
  long v = strtol(text, &end, 10);
  if (*text && !*end) return make_fixnum((int32_t)v);
  return make_simple_string(text);
}

static void run_command(char *line) {
  char *words[16];
  int n = 0;
  for (char *w = strtok(line, " \t\n"); w && n < 16; w = strtok(nullptr, " \t\n")) words[n++] = w;
  if (n == 0) return;
  const char *cmd = words[0];
  if (!strcmp(cmd, "set") && n == 3) {
    object sym = user_symbol(words[1]);
    sym->s.s_dbind = make_simple_string(words[2]);
  } else if (!strcmp(cmd, "put") && n == 4) {
    object sym = user_symbol(words[1]);
    vs_push(sym);
    object ind = user_symbol(words[2]);
    vs_push(ind);
    putprop(sym, make_simple_string(words[3]), ind);
    vs_top -= 2;
  } else if (!strcmp(cmd, "show") && n == 2) {
    object sym = user_symbol(words[1]);
    fwrite(sym->s.s_self, 1, sym->s.s_fillp, stdout);
    fputs(" = ", stdout);
    print_crude(sym->s.s_dbind, stdout);
    fputs(" plist ", stdout);
    print_crude(sym->s.s_plist, stdout);
    fputc('\n', stdout);
  } else if (!strcmp(cmd, "call") && n >= 2) {
    object *base = vs_top;
    object fn = make_simple_string(words[1]);
    vs_push(fn);
    object sym = find_symbol(fn, user_package);
    if (intern_flag == 0) sym = find_symbol(fn, system_package);
    vs_top = base;
    for (int i = 2; i < n; i++) vs_push(parse_argument(words[i]));
    object *old = vs_base;
    vs_base = base;
    funcall_vs(sym);
    for (object *p = vs_base; p < vs_top; p++) {
      print_crude(*p, stdout);
      fputc('\n', stdout);
    }
    vs_top = base;
    vs_base = old;
  } else if (!strcmp(cmd, "gensym") && n == 1) {
    object g = ifuncall(make_ordinary("GENSYM"), 0);
    fwrite(g->s.s_self, 1, g->s.s_fillp, stdout);
    fputc('\n', stdout);
  } else if (!strcmp(cmd, "save") && n == 2) {
    ifuncall(make_ordinary("SAVE"), 1, make_simple_string(words[1]));
  } else if (!strcmp(cmd, "save-system") && n == 2) {
    ifuncall(make_si_ordinary("SAVE-SYSTEM"), 1, make_simple_string(words[1]));
  } else if (!strcmp(cmd, "bye")) {
    fflush(stdout);
    exit(n > 1 ? atoi(words[1]) : 0);
  } else {
    fprintf(stderr, "Unknown command: %s\n", cmd);
  }
  fflush(stdout);
}

static void siLtop_level0(void) {
  object *base = vs_top;
  bds_ptr bds = bds_top;
  ihs_ptr ihs = ihs_top;
  frame_ptr frs = frs_top;
  object *lex = lex_env;
  jmp_buf here;
  jmp_buf *volatile outer = toplevel_restart;
  toplevel_restart = &here;
  char line[4096];
  if (setjmp(here)) {
    while (bds_top > bds) bds_unwind1;
    vs_top = vs_base = base;
    ihs_top = ihs;
    frs_top = frs;
    lex_env = lex;
    reset_stack_limits();
  }
  while (fgets(line, sizeof line, stdin)) run_command(line);
  toplevel_restart = outer;
  vs_top = vs_base = base;
}

extern "C" void init_toplevel0(void) {
  make_si_function("TOP-LEVEL", siLtop_level0);
  sSuniversal_error_handler->s.s_gfdef = make_cfun(siLkernel_error_handler, sSuniversal_error_handler, Cnil);
}
