// print.cpp: the printer.
//
// Every printing path ends in write_object, which reads only the kernel's
// copies of the print control variables and sends every character through
// one sink: straight to the stream, or into the pretty-printing queue.
#include "io/print.h"
#include "core/frames.h"
#include "interp/interp.h"
#include "types/chars.h"
#include "io/pathname.h"
#include "io/read.h"
#include "host/host.h"

#include <initializer_list>

#include <string.h>

WORLD int line_length = 72;
KEYWORD_IN(init_print, sKupcase, "UPCASE");
KEYWORD_IN(init_print, sKdowncase, "DOWNCASE");
KEYWORD_IN(init_print, sKcapitalize, "CAPITALIZE");
LISP_SPECIAL_IN(init_print, sLAprint_escapeA, "*PRINT-ESCAPE*", Ct);
LISP_SPECIAL_IN(init_print, sLAprint_prettyA, "*PRINT-PRETTY*", Ct);
LISP_SPECIAL_IN(init_print, sLAprint_circleA, "*PRINT-CIRCLE*", Cnil);
LISP_SPECIAL_IN(init_print, sLAprint_baseA, "*PRINT-BASE*", make_fixnum(10));
LISP_SPECIAL_IN(init_print, sLAprint_radixA, "*PRINT-RADIX*", Cnil);
LISP_SPECIAL_IN(init_print, sLAprint_caseA, "*PRINT-CASE*", sKupcase);
LISP_SPECIAL_IN(init_print, sLAprint_gensymA, "*PRINT-GENSYM*", Ct);
LISP_SPECIAL_IN(init_print, sLAprint_levelA, "*PRINT-LEVEL*", Cnil);
LISP_SPECIAL_IN(init_print, sLAprint_lengthA, "*PRINT-LENGTH*", Cnil);
LISP_SPECIAL_IN(init_print, sLAprint_arrayA, "*PRINT-ARRAY*", Ct);
SI_SPECIAL_IN(init_print, sSAprint_packageA, "*PRINT-PACKAGE*", Cnil);
SI_SPECIAL_IN(init_print, sSAprint_structureA, "*PRINT-STRUCTURE*", Cnil);
SI_SPECIAL_IN(init_print, sSAprint_nansA, "*PRINT-NANS*", Cnil);
SI_SYMBOL_IN(init_print, sSsharp_comma_sym, "#,");
KEYWORD_IN(init_print, sKstream, "STREAM");
KEYWORD_IN(init_print, sKescape, "ESCAPE");
KEYWORD_IN(init_print, sKbase, "BASE");
KEYWORD_IN(init_print, sKcircle, "CIRCLE");
KEYWORD_IN(init_print, sKpretty, "PRETTY");
KEYWORD_IN(init_print, sKlevel, "LEVEL");
KEYWORD_IN(init_print, sKlength, "LENGTH");
KEYWORD_IN(init_print, sKcase, "CASE");
KEYWORD_IN(init_print, sKgensym, "GENSYM");
KEYWORD_IN(init_print, sKarray, "ARRAY");
WORLD static char travel_push_type[t_end];

// The state outside every print: the options a fresh start has, the direct
// sink.  No print runs in it (every entry below sets up a state of its own,
// most as a copy of the current one); it holds no object the collector must
// see, and a restart from the saved world finds it as initialised here.
static struct pp_record toplevel_record;
static struct print_state toplevel_print = {
    1, 0, 0, 10, 0, 1, -1, -1, 0, 0, 0, Cnil, Cnil, nullptr, nullptr, writec_PRINTstream,
    &toplevel_record};
struct print_state *current_print = &toplevel_print;


/* ---------------------------------------------------------------------- *
 * Sinks and small writers
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
extern "C" void writec_PRINTstream(int c) {
  if (c < 256) writec_stream(c, PRINTstream);
  else if (c == PP_BLANK || c == PP_OP_BLANK) writec_stream(' ', PRINTstream);
}

// Allocates; may signal.
static inline void write_ch(int c) { write_ch_fun(c); }

// Allocates; may signal.
extern "C" void write_buf(const char *s, int32_t n) {
  if (write_ch_fun == writec_PRINTstream) {
    writes_stream(s, n, PRINTstream);
    return;
  }
  for (int32_t i = 0; i < n; i++) write_ch((unsigned char)s[i]);
}

// Allocates; may signal.
extern "C" void flush_run(struct print_run *r) {
  write_buf(r->chars, r->n);
  r->n = 0;
}

// Allocates; may signal.
extern "C" void write_str(const char *s) { write_buf(s, (int32_t)strlen(s)); }

// Allocates; may signal.
extern "C" void write_decimal(int32_t n) {
  char buf[16];
  write_buf(buf, snprintf(buf, sizeof buf, "%d", n));
}

// Allocates; may signal.
extern "C" void write_addr(uintptr_t n) {
  char buf[16];
  write_buf(buf, snprintf(buf, sizeof buf, "%08x", (unsigned)n));
}

// Allocates; may signal.
// The first n characters of a string or symbol name, a run at a time.  The
// body is read again for every run: writing may allocate, and a collection
// may move the body.
static void write_chars(object x, int32_t n) {
  print_run r;
  for (int32_t i = 0; i < n;) {
    int32_t k = n - i < PRINT_RUN ? n - i : PRINT_RUN;
    memcpy(r.chars, as_string(x)->st_self + i, (size_t)k);
    write_buf(r.chars, k);
    i += k;
  }
}

/* ---------------------------------------------------------------------- *
 * Set-up from the variables and the circle table
 * ---------------------------------------------------------------------- */

// May signal.
static int fixnum_or_none(object var, const char *msg) {
  object v = as_symbol(var)->s_dbind;
  if (v == Cnil) return -1;
  if (type_of(v) == t_fixnum && fix(v) >= 0) return fix(v);
  as_symbol(var)->s_dbind = Cnil;
  FEerror(msg, 1, v);
}

// The circle table: an EQ hash table in the one value-stack slot at
// PRINTvs_top (PRINTvs_limit is the slot above it while the table is in
// use), so that the value stack does not grow with the data.  The walk
// enters every object of a followed type: NIL when met once, T when met
// again.  The labelling walk then gives each shared object its label n, in
// the order in which the walk first meets them; printing "#n=" turns it
// into -(n + 1).
static inline object circle_table(void) {
  return PRINTcircle && PRINTvs_limit > PRINTvs_top ? PRINTvs_top[0] : OBJNULL;
}

enum circle_pass { CIRCLE_COUNT, CIRCLE_LABEL };
enum : int32_t { NOT_SHARED = INT32_MIN };

// Allocates; may signal.  Whether the walk goes on into x at this meeting.
static bool circle_visit(object x, circle_pass pass, int32_t *labels) {
  object table = circle_table();
  struct htent *e = gethash(x, table);
  if (pass == CIRCLE_COUNT) {
    if (e->hte_key == OBJNULL) {
      sethash(x, table, Cnil);
      return true;
    }
    e->hte_value = Ct;
    return false;
  }
  if (e->hte_value == Cnil) return true;
  if (e->hte_value != Ct) return false;
  object label = make_fixnum((*labels)++);
  gethash(x, circle_table())->hte_value = label;
  return true;
}

// Allocates; may signal.
// The circle walk, depth first, along the cdr chain without recursion.
// The objects walked are reachable from the one being printed.
static void circle_walk(object x, circle_pass pass, int32_t *labels) {
  for (;;) {
    int t = type_of(x);
    if (t >= t_end || !travel_push_type[t]) return;
    if (t == t_symbol && as_symbol(x)->s_hpack != Cnil) return;
    cs_check;
    if (!circle_visit(x, pass, labels)) return;
    switch (t) {
      case t_array:
        if (as_array(x)->a_elttype == aet_object)
          for (int32_t i = 0; i < as_array(x)->a_dim; i++) circle_walk(as_array(x)->a_self[i], pass, labels);
        return;
      case t_vector:
        if (as_vector(x)->v_elttype == aet_object)
          for (int32_t i = 0; i < as_vector(x)->v_fillp; i++) circle_walk(as_vector(x)->v_self[i], pass, labels);
        return;
      case t_cons:
        circle_walk(as_cons(x)->c_car, pass, labels);
        x = as_cons(x)->c_cdr;
        continue;
      case t_structure: {
        object def = as_structure(x)->str_def;
        object len = structure_ref(def, as_structure(def)->str_def, 1);
        for (int32_t i = 0; i < fix(len); i++) circle_walk(structure_ref(x, def, i), pass, labels);
        return;
      }
      default: return;
    }
  }
}

// Allocates; may signal.
extern "C" void setupPRINTcircle(object x, int dogensyms) {
  travel_push_type[t_symbol] = (char)dogensyms;
  travel_push_type[t_array] = travel_push_type[t_vector] = (char)PRINTarray;
  vs_push(x);
  object table = make_eq_hash_table(64);
  vs_top[-1] = table;
  PRINTvs_limit = vs_top;
  int32_t labels = 0;
  circle_walk(x, CIRCLE_COUNT, &labels);
  circle_walk(x, CIRCLE_LABEL, &labels);
}

// The circle entry of x: its label n while "#n=" is still to be printed,
// -(n + 1) after, NOT_SHARED for an object met once or not entered.
static int32_t circle_entry(object x) {
  object table = circle_table();
  if (table == OBJNULL) return NOT_SHARED;
  struct htent *e = gethash(x, table);
  return e->hte_key != OBJNULL && type_of(e->hte_value) == t_fixnum ? fix(e->hte_value) : NOT_SHARED;
}

// Allocates.  "#n=" has been printed for x.
static void circle_defined(object x, int32_t label) {
  object mark = make_fixnum(-label - 1);
  gethash(x, circle_table())->hte_value = mark;
}

extern "C" void reset_queue(void) {
  struct pp_record *r = printStructBufp;
  r->queue_head = r->queue_tail = r->queue_count = r->indent_top = r->line_indent_top = 0;
  r->flat_depth = 0;
  r->indent_stack[0] = 0;
}

// Allocates; may signal.
extern "C" void setupPRINTdefault(object x) {
  PRINTvs_top = vs_top;
  object s = symbol_value(sLAstandard_outputA);
  if (type_of(s) != t_stream) {
    as_symbol(sLAstandard_outputA)->s_dbind = symbol_value(sLAterminal_ioA);
    FEwrong_type_argument(make_ordinary("STREAM"), s);
  }
  PRINTstream = s;
  PRINTescape = as_symbol(sLAprint_escapeA)->s_dbind != Cnil;
  PRINTpretty = as_symbol(sLAprint_prettyA)->s_dbind != Cnil;
  PRINTcircle = as_symbol(sLAprint_circleA)->s_dbind != Cnil;
  object b = as_symbol(sLAprint_baseA)->s_dbind;
  if (type_of(b) != t_fixnum || fix(b) < 2 || fix(b) > 36) {
    as_symbol(sLAprint_baseA)->s_dbind = make_fixnum(10);
    FEerror("~S is an illegal PRINT-BASE.", 1, b);
  }
  PRINTbase = fix(b);
  PRINTradix = as_symbol(sLAprint_radixA)->s_dbind != Cnil;
  object c = as_symbol(sLAprint_caseA)->s_dbind;
  if (c != sKupcase && c != sKdowncase && c != sKcapitalize) {
    as_symbol(sLAprint_caseA)->s_dbind = sKdowncase;
    FEerror("~S is an illegal PRINT-CASE.", 1, c);
  }
  PRINTcase = c;
  PRINTgensym = as_symbol(sLAprint_gensymA)->s_dbind != Cnil;
  PRINTlevel = fixnum_or_none(sLAprint_levelA, "~S is an illegal PRINT-LEVEL.");
  PRINTlength = fixnum_or_none(sLAprint_lengthA, "~S is an illegal PRINT-LENGTH.");
  PRINTarray = as_symbol(sLAprint_arrayA)->s_dbind != Cnil;
  if (PRINTcircle) setupPRINTcircle(x, 1);
  else PRINTvs_limit = vs_top;
  if (PRINTpretty) {
    reset_queue();
    write_ch_fun = writec_queue;
  } else {
    write_ch_fun = writec_PRINTstream;
  }
  PRINTpackage = as_symbol(sSAprint_packageA)->s_dbind != Cnil;
  PRINTstructure = as_symbol(sSAprint_structureA)->s_dbind != Cnil;
}

// The circle table is dropped with the value stack above PRINTvs_top.
static void drop_circle_table(void) {
  vs_top = PRINTvs_top;
  PRINTvs_limit = PRINTvs_top;
}

// Allocates; may signal.
extern "C" void cleanupPRINT(void) {
  drop_circle_table();
  if (PRINTpretty) flush_queue(1);
}

// Allocates; may signal.
// Circle use: true when only a back reference was printed.
static bool circle_use(object x) {
  int32_t v = circle_entry(x);
  if (v == NOT_SHARED) return false;
  write_ch('#');
  if (v < 0) {
    write_decimal(-v - 1);
    write_ch('#');
    return true;
  }
  write_decimal(v);
  write_ch('=');
  circle_defined(x, v);
  return false;
}

/* ---------------------------------------------------------------------- *
 * Symbols
 * ---------------------------------------------------------------------- */

static inline bool digit_of(int c, int base) {
  int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : c >= 'a' && c <= 'z' ? c - 'a' + 10 : 99;
  return d < base;
}

// A name the reader could take for a number in the base, which must be
// escaped: it is made only of digits, signs, ratio markers, dots, the
// extension characters ^ and _, and letters, where a decimal digit always
// counts as a digit (a float's digits are decimal in every base), a letter
// below the base counts as one too, and any other letter may be a number
// marker unless it stands next to another such letter; it holds at least
// one digit, begins with a digit, a sign, a dot or an extension character,
// and does not end with a sign.
extern "C" bool potential_number_p(object sym, int base) {
  int32_t n = as_symbol(sym)->s_fillp;
  const unsigned char *s = (const unsigned char *)as_symbol(sym)->s_self;
  if (n == 0) return false;
  if (s[n - 1] == '+' || s[n - 1] == '-') return false;
  auto digit = [base](unsigned char c) { return (c >= '0' && c <= '9') || digit_of(c, base); };
  auto marker = [&digit](unsigned char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && !digit(c); };
  if (!digit(s[0]) && !strchr("+-.^_", s[0])) return false;
  bool any_digit = false;
  for (int32_t i = 0; i < n; i++) {
    unsigned char c = s[i];
    if (digit(c)) any_digit = true;
    else if (marker(c)) {
      if (i + 1 < n && marker(s[i + 1])) return false;
    } else if (!c || !strchr("+-./^_", c)) return false;
  }
  return any_digit;
}


static bool needs_bars(const char *s, int32_t n, bool check_number, object sym) {
  if (n == 0) return true;
  bool dots = true;
  for (int32_t i = 0; i < n; i++) {
    unsigned char c = s[i];
    if (RT_SELF(standard_readtable)[c].rte_chattrib != cat_constituent) return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c == ':') return true;
    if (c != '.') dots = false;
  }
  if (!check_number) return false;
  return dots || potential_number_p(sym, PRINTbase);
}

// Allocates; may signal.
static void write_cased(object x, int32_t n) {
  bool word_start = true;
  bool down = PRINTcase == sKdowncase, capitalize = PRINTcase == sKcapitalize;
  if (!down && !capitalize) {
    write_chars(x, n);
    return;
  }
  print_run r;
  for (int32_t i = 0; i < n; i++) {
    unsigned char c = as_string(x)->st_self[i];
    if (c >= 128) {
      word_start = true;
    } else if (c >= 'A' && c <= 'Z') {
      if (down || !word_start) c += 'a' - 'A';
      word_start = false;
    } else if (c >= 'a' && c <= 'z') {
      word_start = false;
    } else {
      word_start = true;
    }
    put_run(&r, (char)c);
  }
  flush_run(&r);
}

// Allocates; may signal.
// The characters of x between delimiters, with a backslash before each
// delimiter or backslash among them.
static void write_escaped(object x, int32_t n, char delim) {
  print_run r;
  put_run(&r, delim);
  for (int32_t i = 0; i < n; i++) {
    char c = as_string(x)->st_self[i];
    if (c == delim || c == '\\') put_run(&r, '\\');
    put_run(&r, c);
  }
  put_run(&r, delim);
  flush_run(&r);
}

// Allocates; may signal.
static void write_name(object x, int32_t n, bool bars) {
  if (bars) write_escaped(x, n, '|');
  else write_cased(x, n);
}

extern "C" object current_package_for_print(void) {
  object p = as_symbol(sLApackageA)->s_dbind;
  return p != OBJNULL && type_of(p) == t_package ? p : user_package;
}

// Allocates; may signal.
static void write_symbol(object x) {
  int32_t n = as_symbol(x)->s_fillp;
  if (!PRINTescape) {
    write_cased(x, n);
    return;
  }
  object pkg = as_symbol(x)->s_hpack;
  if (pkg == Cnil) {
    if (circle_use(x)) return;
    if (PRINTgensym) write_str("#:");
  } else if (pkg == keyword_package) {
    write_ch(':');
  } else {
    bool accessible = false;
    if (!PRINTpackage) {
      // A symbol is present in its home package, so no lookup is needed
      // there; elsewhere it may be inherited, or shadowed by another.
      object current = current_package_for_print();
      if (pkg == current) {
        accessible = true;
      } else {
        object found = find_symbol(x, current);
        accessible = intern_flag != 0 && found == x;
      }
    }
    if (!accessible) {
      object pname = as_package(pkg)->p_name;
      write_name(pname, as_string(pname)->st_fillp, needs_bars(as_string(pname)->st_self, as_string(pname)->st_fillp, false, pname));
      object found = find_symbol(x, pkg);
      if (found != x || intern_flag == 0) error("can't print symbol");
      if (PRINTpackage || intern_flag == INTERNAL) write_str("::");
      else if (intern_flag == EXTERNAL) write_ch(':');
      else FEerror("Pathological symbol --- cannot print.", 0);
    }
  }
  write_name(x, n, needs_bars(as_symbol(x)->s_self, n, true, x));
}

/* ---------------------------------------------------------------------- *
 * Lists, vectors, arrays, strings, structures, characters
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static void write_list(object x, int level) {
  if (as_cons(x)->c_car == sSsharp_comma_sym) {
    write_str("#.");
    write_object(as_cons(x)->c_cdr, level);
    return;
  }
  if (circle_use(x)) return;
  if (PRINTpretty && consp(as_cons(x)->c_cdr) && as_cons(as_cons(x)->c_cdr)->c_cdr == Cnil) {
    if (as_cons(x)->c_car == sLquote) {
      write_ch('\'');
      write_object(as_cons(as_cons(x)->c_cdr)->c_car, level);
      return;
    }
    if (as_cons(x)->c_car == sLfunction) {
      write_str("#'");
      write_object(as_cons(as_cons(x)->c_cdr)->c_car, level);
      return;
    }
  }
  if (PRINTlevel >= 0 && level >= PRINTlevel) {
    write_ch('#');
    return;
  }
  write_ch(PP_OPEN);
  write_ch('(');
  write_ch(PP_SET_INDENT);
  int32_t format = -1;
  if (PRINTpretty && type_of(as_cons(x)->c_car) == t_symbol) {
    object f = getf(as_symbol(as_cons(x)->c_car)->s_plist, sSpretty_print_format, Cnil);
    if (type_of(f) == t_fixnum) format = fix(f);
  }
  object *const base = vs_top;
  vs_push(x);   // a level of the printer's recursion: the depth bound (gc.h)
  for (int32_t i = 0;; i++) {
    if (PRINTlength >= 0 && i >= PRINTlength) {
      write_str("...");
      break;
    }
    object e = as_cons(x)->c_car;
    if (format >= 0 && e == Cnil && i <= format) write_str("()");
    else write_object(e, level + 1);
    object rest = as_cons(x)->c_cdr;
    if (rest == Cnil) break;
    if (!consp(rest)) {
      write_ch(PP_BLANK);
      write_str(". ");
      write_object(rest, level);
      break;
    }
    if (format < 0) {
      int32_t v = circle_entry(rest);
      if (v != NOT_SHARED) {
        if (v < 0) {
          write_str(" . #");
          write_decimal(-v - 1);
          write_ch('#');
        } else {
          write_ch(PP_BLANK);
          write_str(". ");
          write_object(rest, level);
        }
        break;
      }
      write_ch(i == 0 && type_of(e) == t_symbol && e != Cnil ? PP_OP_BLANK : PP_BLANK);
    } else {
      write_ch(i >= format ? PP_FORCED_BLANK : i == 0 ? PP_OP_BLANK : PP_BLANK);
    }
    x = rest;
  }
  vs_top = base;
  write_ch(')');
  write_ch(PP_CLOSE);
}

// Allocates; may signal.
// What a vector or array prints instead of its elements: an unreadable
// header when *PRINT-ARRAY* is NIL, a circle label, or # below
// *PRINT-LEVEL*; false when the elements are to be printed.
static bool array_printed_short(object x, int level, const char *header) {
  if (!PRINTarray) {
    write_str(header);
    write_addr((uintptr_t)x);
    write_ch('>');
    return true;
  }
  if (circle_use(x)) return true;
  if (PRINTlevel >= 0 && level >= PRINTlevel) {
    write_ch('#');
    return true;
  }
  return false;
}

// Allocates; may signal.
static void write_vector(object x, int level) {
  if (array_printed_short(x, level, "#<vector ")) return;
  write_ch('#');
  write_ch(PP_OPEN);
  write_ch('(');
  write_ch(PP_SET_INDENT);
  int32_t n = as_vector(x)->v_fillp;
  object *const base = vs_top;
  vs_push(x);
  if (n > 0) {
    if (PRINTlength == 0) {
      write_str("...");
    } else {
      for (int32_t i = 0; i < n; i++) {
        if (i > 0) write_ch(PP_BLANK);
        if (PRINTlength >= 0 && i >= PRINTlength) {
          write_str("...");
          break;
        }
        object e = fSaref1(vs_top[-1], i);
        object *const roots = vs_top;
        vs_push(e);   // with x, this level's part of the depth bound
        write_object(e, level + 1);
        vs_top = roots;
      }
    }
  }
  vs_top = base;
  write_ch(')');
  write_ch(PP_CLOSE);
}

// Allocates; may signal.
static void write_array(object x, int level) {
  if (array_printed_short(x, level, "#<array ")) return;
  int rank = as_array(x)->a_rank;
  write_ch('#');
  write_decimal(rank);
  write_ch('A');
  object *const base = vs_top;
  vs_push(x);
  if (rank == 0) {
    object e = fSaref1(x, 0);
    vs_push(e);   // with x, this level's part of the depth bound
    write_object(e, level);
    vs_top = base;
    return;
  }
  int shown = rank;
  if (PRINTlevel >= 0 && level + rank >= PRINTlevel) shown = PRINTlevel - level;
  if (shown < 0) shown = 0;
  // Row-major walk with one counter per shown dimension.
  int32_t counter[64] = {}, span[64];
  int32_t *dims = as_array(x)->a_dims;
  span[rank] = 1;
  for (int d = rank - 1; d >= 0; d--) span[d] = span[d + 1] * dims[d];
  int32_t index = 0;
  int d = 0;
  write_ch(PP_OPEN);
  write_ch('(');
  write_ch(PP_SET_INDENT);
  if (shown == 0) {
    write_ch('#');
  }
  while (shown > 0) {
    object a = vs_top[-1];
    dims = as_array(a)->a_dims;
    if (dims[d] == 0 || counter[d] >= dims[d]) {
      // This dimension is done.
      write_ch(')');
      write_ch(PP_CLOSE);
      if (d == 0) break;
      d--;
      counter[d]++;
      continue;
    }
    if (counter[d] > 0) write_ch(PP_BLANK);
    if (PRINTlength >= 0 && counter[d] >= PRINTlength) {
      write_str("...");
      index += (dims[d] - counter[d]) * span[d + 1];
      counter[d] = dims[d];
      continue;
    }
    if (d + 1 < shown) {
      d++;
      counter[d] = 0;
      write_ch(PP_OPEN);
      write_ch('(');
      write_ch(PP_SET_INDENT);
      continue;
    }
    if (shown == rank) {
      object e = fSaref1(a, index);
      object *const roots = vs_top;
      vs_push(e);   // with a, this level's part of the depth bound
      write_object(e, level + shown);
      vs_top = roots;
      index++;
    } else {
      write_ch('#');
      index += span[d + 1];
    }
    counter[d]++;
  }
  if (shown == 0) {
    write_ch(')');
    write_ch(PP_CLOSE);
  }
  vs_top = base;
}

// Allocates; may signal.
static void write_string_object(object x) {
  if (!PRINTescape) {
    write_chars(x, as_string(x)->st_fillp);
    return;
  }
  write_escaped(x, as_string(x)->st_fillp, '"');
}

// Allocates; may signal.
static void write_bitvector(object x) {
  if (!PRINTarray) {
    write_str("#<bit-vector ");
    write_addr((uintptr_t)x);
    write_ch('>');
    return;
  }
  write_str("#*");
  for (int32_t i = 0; i < as_bitvector(x)->bv_fillp; i++) {
    int32_t p = as_bitvector(x)->bv_offset + i;
    write_ch(as_bitvector(x)->bv_self[p / 8] & (0x80 >> (p % 8)) ? '1' : '0');
  }
}

// Allocates; may signal.
static void write_character(object x) {
  int c = char_code(x);
  if (!PRINTescape) {
    write_ch(c);
    return;
  }
  write_str("#\\");
  switch (c) {
    case 8: write_str("Backspace"); return;
    case 9: write_str("Tab"); return;
    case 10: write_str("Newline"); return;
    case 12: write_str("Page"); return;
    case 13: write_str("Return"); return;
    case 32: write_str("Space"); return;
    case 127: write_str("Rubout"); return;
  }
  if (c >= 128) {
    char buf[8];
    snprintf(buf, sizeof buf, "\\%03o", c);
    write_str(buf);
  } else if (c < 32) {
    write_ch('^');
    write_ch(c + 64);
  } else {
    write_ch(c);
  }
}


// Allocates; may signal.
static void write_structure(object x, int level) {
  if (circle_use(x)) return;
  if (PRINTlevel >= 0 && level >= PRINTlevel) {
    write_ch('#');
    return;
  }
  object def = as_structure(x)->str_def;
  if (type_of(def) != t_structure) FEwrong_type_argument(make_ordinary("STRUCTURE"), def);
  object pf = structure_ref(def, as_structure(def)->str_def, 6);
  if (PRINTstructure || pf == Cnil) {
    write_str("#S");
    object l = structure_to_list(x);
    object *const base = vs_top;
    vs_push(l);   // a level of the printer's recursion: the depth bound
    write_object(l, level);
    vs_top = base;
    return;
  }
  call_structure_print_function(x, level);
}

// Allocates; may signal.
static void write_stream(object x) {
  static const char *const files[] = {"#<input stream ", "#<output stream ", "#<io stream ", "#<probe stream "};
  switch (as_stream(x)->sm_mode) {
    case smm_input: case smm_output: case smm_io: case smm_probe:
      write_str(files[(int)as_stream(x)->sm_mode]);
      write_object(as_stream(x)->sm_object1, 0);
      break;
    case smm_synonym:
      write_str("#<synonym stream to ");
      write_object(as_stream(x)->sm_object0, 0);
      break;
    case smm_broadcast: case smm_concatenated: case smm_two_way: case smm_echo:
    case smm_string_output: {
      static const char *const names[] = {"#<broadcast stream ", "#<concatenated stream ",
                                          "#<two-way stream ", "#<echo stream "};
      write_str(as_stream(x)->sm_mode == smm_string_output ? "#<string-output stream " : names[as_stream(x)->sm_mode - smm_broadcast]);
      write_addr((uintptr_t)x);
      break;
    }
    case smm_string_input: {
      write_str("#<string-input stream from \"");
      object s = as_stream(x)->sm_object0;
      int32_t n = as_string(s)->st_fillp;
      write_chars(s, n < 16 ? n : 16);
      if (n > 16) write_str("...");
      write_ch('"');
      break;
    }
    case smm_user_defined:
      write_str("#<use-define stream");
      write_addr((uintptr_t)x);
      break;
    case smm_socket:
      write_str("#<socket stream ");
      write_object(as_stream(x)->sm_object0, 0);
      break;
    default: error("illegal stream mode");
  }
  write_ch('>');
}

// Allocates; may signal.
static void write_function(object x, const char *what) {
  write_str(what);
  object name = as_cfun(x)->cf_name;
  if (name == Cnil) write_addr((uintptr_t)x);
  else write_object(name, 0);
  write_ch('>');
}

// Allocates; may signal.
extern "C" void write_object(object x, int level) {
  if (x == OBJNULL) {
    write_str("#<OBJNULL>");
    return;
  }
  if (x->d.m == FREE) {
    write_str("#<FREE OBJECT ");
    write_addr((uintptr_t)x);
    write_ch('>');
    return;
  }
  switch (type_of(x)) {
    case t_cons: write_list(x, level); return;
    case t_fixnum: case t_bignum: case t_ratio: case t_shortfloat: case t_longfloat: case t_complex:
      write_number(x, level);
      return;
    case t_character: write_character(x); return;
    case t_symbol: write_symbol(x); return;
    case t_package:
      write_str("#<");
      write_object(as_package(x)->p_name, level);
      write_str(" package>");
      return;
    case t_hashtable:
      write_str("#<hash-table ");
      write_addr((uintptr_t)x);
      write_ch('>');
      return;
    case t_array: write_array(x, level); return;
    case t_vector: write_vector(x, level); return;
    case t_string: write_string_object(x); return;
    case t_bitvector: write_bitvector(x); return;
    case t_structure: write_structure(x, level); return;
    case t_stream: write_stream(x); return;
    case t_random:
      write_str("#$");
      write_object(make_fixnum((int32_t)as_random(x)->rnd_value), level);
      return;
    case t_readtable:
      write_str("#<readtable ");
      write_addr((uintptr_t)x);
      write_ch('>');
      return;
    case t_pathname: {
      write_ch('#');
      write_object(namestring(x), level);
      return;
    }
    case t_cfun: case t_sfun: case t_gfun: case t_vfun: case t_afun:
      write_function(x, "#<compiled-function ");
      return;
    case t_cclosure: case t_closure: write_function(x, "#<compiled-closure "); return;
    case t_spice: {
      char buf[16];
      snprintf(buf, sizeof buf, "#<@%08X>", (unsigned)(uintptr_t)x);
      write_str(buf);
      return;
    }
    default: error("illegal type --- cannot print");
  }
}

/* ---------------------------------------------------------------------- *
 * Structure print functions
 * ---------------------------------------------------------------------- */


// Allocates; may signal.
extern "C" void call_structure_print_function(object x, int level) {
  // The function's own prints set up states of their own; what it can
  // change here is the queue of this record, which is flushed first and
  // put back afterwards, and the special bindings.
  if (PRINTpretty) flush_queue(1);
  struct pp_record saved_queue = *printStructBufp;
  object *volatile base = vs_top;   // the level: the depth bound through print functions
  vs_push(make_fixnum(level));
  bds_ptr old_bds = bds_top;
  auto flag = [](int v) { return v ? Ct : Cnil; };
  auto limit = [](int v) { return v < 0 ? Cnil : make_fixnum(v); };
  bds_bind(sLAprint_escapeA, flag(PRINTescape));
  bds_bind(sLAprint_radixA, flag(PRINTradix));
  bds_bind(sLAprint_baseA, make_fixnum(PRINTbase));
  bds_bind(sLAprint_circleA, flag(PRINTcircle));
  bds_bind(sLAprint_prettyA, flag(PRINTpretty));
  bds_bind(sLAprint_levelA, limit(PRINTlevel));
  bds_bind(sLAprint_lengthA, limit(PRINTlength));
  bds_bind(sLAprint_gensymA, flag(PRINTgensym));
  bds_bind(sLAprint_arrayA, flag(PRINTarray));
  bds_bind(sLAprint_caseA, PRINTcase);
  caught_exit exit = {nullptr, Cnil};
  if (frs_push(FRS_PROTECT, Cnil)) {
    exit = take_exit();
  } else {
    object def = as_structure(x)->str_def;
    object pf = structure_ref(def, as_structure(def)->str_def, 6);
    ifuncall(pf, 3, x, PRINTstream, vs_top[-1]);
    frs_pop();
  }
  while (bds_top > old_bds) bds_unwind1;
  *printStructBufp = saved_queue;
  if (exit.fr) resume_exit(exit);   // with the exit's values where they are
  vs_top = base;
}

/* ---------------------------------------------------------------------- *
 * Top-level printing
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// A stream designator: NIL is *STANDARD-OUTPUT*, T is *TERMINAL-IO*.
static object output_designator(object strm) {
  if (strm == Cnil) strm = symbol_value(sLAstandard_outputA);
  else if (strm == Ct) strm = symbol_value(sLAterminal_ioA);
  if (type_of(strm) != t_stream) FEerror("~S is not a stream.", 1, strm);
  return strm;
}

// Allocates; may signal.
// Print x with a pretty-printing record of its own.
static void print_with_record(object x, object strm, int escape) {
  struct pp_record record;
  with_print_state([&] {
    printStructBufp = &record;
    setupPRINTdefault(x);
    PRINTstream = strm;
    PRINTescape = escape;
    write_object(x, 0);
    cleanupPRINT();
  });
}

static bool quick_print(object x, bool escape) {
  if (x == OBJNULL) return true;
  switch (type_of(x)) {
    case t_character: case t_string: return true;
    case t_symbol: return !escape;
    default: return false;
  }
}

// Allocates; may signal.
static object print_to(object x, object strm, int escape) {
  strm = output_designator(strm);
  if (quick_print(x, escape)) {
    with_print_state([&] {
      if (x != OBJNULL && type_of(x) == t_symbol) {
        PRINTcase = as_symbol(sLAprint_caseA)->s_dbind;
        PRINTpackage = as_symbol(sSAprint_packageA)->s_dbind != Cnil;
      }
      PRINTstream = strm;
      PRINTescape = escape;
      write_ch_fun = writec_PRINTstream;
      write_object(x, 0);
    });
  } else {
    print_with_record(x, strm, escape);
  }
  return x;
}

// Allocates; may signal.
extern "C" object princ(object x, object strm) { return print_to(x, strm, 0); }

// Allocates; may signal.
extern "C" object prin1(object x, object strm) {
  strm = output_designator(strm);
  print_to(x, strm, 1);
  flush_interactive(strm);
  return x;
}

// Allocates; may signal.
extern "C" object terpri(object strm) {
  strm = output_designator(strm);
  writec_stream('\n', strm);
  flush_interactive(strm);
  return Cnil;
}

// Allocates; may signal.
extern "C" object print(object x, object strm) {
  terpri(strm);
  prin1(x, strm);
  princ(code_char(' '), strm);
  return x;
}

// Allocates; may signal.
extern "C" void write_string(object str, object strm) {
  if (type_of(str) != t_string) FEwrong_type_argument(make_ordinary("STRING"), str);
  check_stream(strm);
  for (int32_t i = 0; i < as_string(str)->st_fillp; i++) writec_stream((unsigned char)as_string(str)->st_self[i], strm);
  flush_interactive(strm);
}

// Allocates; may signal.
static object symbol_stream(object sym) {
  object s = output_designator(symbol_value(sym));
  return s;
}

// Allocates; may signal.
extern "C" void princ_str(const char *s, object sym) { writestr_stream(s, symbol_stream(sym)); }

// Allocates; may signal.
extern "C" void princ_char(int c, object sym) {
  object s = symbol_stream(sym);
  writec_stream(c, s);
  if (c == '\n') flush_interactive(s);
}

// Allocates; may signal.
extern "C" void pp(object x) {
  princ(x, Cnil);
  flush_interactive(symbol_value(sLAstandard_outputA));
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

static inline object opt(int i) { return i < vs_nargs ? vs_base[i] : Cnil; }

LISP_VS_FUNCTION(init_print_function, "PRIN1", Lprin1) {
  check_arg_range(1, 2);
  RETURN_VS1(prin1(vs_base[0], opt(1)));
}

LISP_VS_FUNCTION(init_print_function, "PRINT", Lprint) {
  check_arg_range(1, 2);
  RETURN_VS1(print(vs_base[0], opt(1)));
}

LISP_VS_FUNCTION(init_print_function, "PRINC", Lprinc) {
  check_arg_range(1, 2);
  RETURN_VS1(princ(vs_base[0], opt(1)));
}

LISP_VS_FUNCTION(init_print_function, "TERPRI", Lterpri) {
  check_arg_range(0, 1);
  RETURN_VS1(terpri(opt(0)));
}

// (WRITE object &key :stream :escape :radix :base :circle :pretty :level
// :length :case :gensym :array)
LISP_VS_FUNCTION(init_print_function, "WRITE", Lwrite) {
  if (vs_nargs < 1) check_arg_range(1, 23);
  object *vars[] = {&sLAprint_escapeA, &sLAprint_radixA, &sLAprint_baseA, &sLAprint_circleA,
                    &sLAprint_prettyA, &sLAprint_levelA, &sLAprint_lengthA, &sLAprint_caseA,
                    &sLAprint_gensymA, &sLAprint_arrayA};
  const object keys[] = {sKescape, sKradix, sKbase,   sKcircle, sKpretty, sKlevel,
                         sKlength, sKcase,  sKgensym, sKarray,  sKstream};
  object values[11];
  parse_keys(vs_base + 1, 11, keys, values);
  for (int k = 0; k < 10; k++) values[k] = key_or(values[k], as_symbol(*vars[k])->s_dbind);
  object strm = key_or(values[10], Cnil);
  // Check the values as the set-up would, without changing the variables.
  object b = values[2];
  if (type_of(b) != t_fixnum || fix(b) < 2 || fix(b) > 36) FEerror("~S is an illegal PRINT-BASE.", 1, b);
  object c = values[7];
  if (c != sKupcase && c != sKdowncase && c != sKcapitalize) FEerror("~S is an illegal PRINT-CASE.", 1, c);
  for (int k : {5, 6}) {
    object v = values[k];
    if (v != Cnil && !(type_of(v) == t_fixnum && fix(v) >= 0))
      FEerror(k == 5 ? "~S is an illegal PRINT-LEVEL." : "~S is an illegal PRINT-LENGTH.", 1, v);
  }
  strm = output_designator(strm);
  bds_ptr old = bds_top;
  for (int k = 0; k < 10; k++) bds_bind(*vars[k], values[k]);
  bds_bind(sLAstandard_outputA, strm);
  struct pp_record record;
  with_print_state([&] {
    printStructBufp = &record;
    setupPRINTdefault(vs_base[0]);
    write_object(vs_base[0], 0);
    cleanupPRINT();
    flush_interactive(PRINTstream);
  });
  while (bds_top > old) bds_unwind1;
  RETURN_VS1(vs_base[0]);
}

LISP_VS_FUNCTION(init_print_function, "PPRINT", Lpprint) {
  check_arg_range(1, 2);
  object strm = output_designator(opt(1));
  writec_stream('\n', strm);
  struct pp_record record;
  with_print_state([&] {
    printStructBufp = &record;
    setupPRINTdefault(vs_base[0]);
    PRINTstream = strm;
    PRINTescape = 1;
    PRINTpretty = 1;
    write_ch_fun = writec_queue;
    reset_queue();
    write_object(vs_base[0], 0);
    drop_circle_table();
    flush_queue(1);
  });
  flush_interactive(strm);
  vs_top = vs_base;
}

LISP_VS_FUNCTION(init_print_function, "WRITE-CHAR", Lwrite_char) {
  check_arg_range(1, 2);
  object c = vs_base[0];
  object strm = output_designator(opt(1));
  if (type_of(c) != t_character) FEwrong_type_argument(make_ordinary("CHARACTER"), c);
  writec_stream(char_code(c), strm);
  RETURN_VS1(c);
}

// Allocates; may signal.
static void write_string_range(bool line) {
  if (vs_nargs < 1) check_arg_range(1, 6);
  object str = vs_base[0];
  if (type_of(str) != t_string) FEwrong_type_argument(make_ordinary("STRING"), str);
  object strm = output_designator(opt(1));
  const object keys[2] = {sKstart, sKend};
  object v[2];
  parse_keys(vs_base + 2, 2, keys, v);
  int32_t s, e;
  get_string_start_end(str, key_or(v[0], Cnil), key_or(v[1], Cnil), &s, &e);
  write_string_chars(str, s, e, strm);
  if (line) writec_stream('\n', strm);
  flush_interactive(strm);
  RETURN_VS1(vs_base[0]);
}

LISP_VS_FUNCTION(init_print_function, "WRITE-STRING", Lwrite_string) { write_string_range(false); }
LISP_VS_FUNCTION(init_print_function, "WRITE-LINE", Lwrite_line) { write_string_range(true); }

LISP_VS_FUNCTION(init_print_function, "FRESH-LINE", Lfresh_line) {
  check_arg_range(0, 1);
  object strm = output_designator(opt(0));
  object owner = coerce_stream(strm, 1);
  if (owner != Cnil) strm = owner;
  if (file_column(strm) == 0) RETURN_VS1(Cnil);
  writec_stream('\n', strm);
  flush_interactive(strm);
  RETURN_VS1(Ct);
}

LISP_VS_FUNCTION(init_print_function, "FINISH-OUTPUT", Lforce_output) {
  check_arg_range(0, 1);
  flush_stream(output_designator(opt(0)));
  RETURN_VS1(Cnil);
}
LISP_VS_NAME(init_print_function, "FORCE-OUTPUT", Lforce_output);

LISP_VS_FUNCTION(init_print_function, "CLEAR-OUTPUT", Lclear_output) {
  check_arg_range(0, 1);
  output_designator(opt(0));
  RETURN_VS1(Cnil);
}

LISP_VS_FUNCTION(init_print_function, "WRITE-BYTE", Lwrite_byte) {
  check_arg(2);
  object n = vs_base[0];
  if (type_of(n) != t_fixnum) FEerror("~S is not a byte.", 1, n);
  check_stream(vs_base[1]);
  writec_stream(fix(n), vs_base[1]);
  RETURN_VS1(n);
}

SI_VS_FUNCTION(init_print_function, "SET-LINE-LENGTH", siLset_line_length) {
  check_arg(1);
  object n = check_type_fixnum(&vs_base[0]);
  line_length = fix(n);
  RETURN_VS1(n);
}

// Allocates; may signal.
extern "C" void init_print(void) {
  travel_push_type[t_cons] = travel_push_type[t_array] = travel_push_type[t_vector] =
      travel_push_type[t_structure] = 1;
  init_print_registrations();
}

// Allocates; may signal.
extern "C" void init_print_function(void) {
  init_print_function_registrations();
}
