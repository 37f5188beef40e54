// format.cpp: the FORMAT interpreter and every directive but the numeric ones.
//
// The interpreter works directly on the control string.  Its state is the
// current format_state, one per FORMAT call; every construct that
// interprets a piece of the string again copies the part it changes (the
// whole state, or its control position) and copies it back.  ~^ leaves the
// innermost iteration (or the whole call) by a longjmp to the state's
// jmp_bufp, with value 1, or 2 for ~:^.  No object with a destructor lives
// in these frames.

#include "io/format.h"

#include <ctype.h>
#include <string.h>

#include "core/frames.h"
#include "host/host.h"

extern "C" {

WORLD struct fmt_param_entry fmt_param[FMT_MAX_PARAMS];
WORLD int32_t fmt_nparam;
WORLD int32_t fmt_spare_spaces, fmt_line_length;

// The temporary streams of FORMAT calls.  Each nesting depth has a stream of
// its own, so a print function that calls FORMAT while an outer directive is
// measuring its text cannot empty that text.
enum { FMT_TEMPORARY_DEPTH = 16 };
WORLD object fmt_temporary_streams[FMT_TEMPORARY_DEPTH];

// The state outside every FORMAT call; no directive runs in it.
static struct format_state toplevel_format = {
    {Cnil, Cnil, 0, 0, 0}, nullptr, Cnil, Cnil, OBJNULL, 0, 0, nullptr, 0, fmt_param, Cnil, 0};
struct format_state *current_format = &toplevel_format;

SI_SPECIAL_IN(init_format, sSAindent_formatted_outputA, "*INDENT-FORMATTED-OUTPUT*", Cnil);

}  // extern "C"

/* ---------------------------------------------------------------------- *
 * The position in the arguments
 * ---------------------------------------------------------------------- */

namespace {

// The position in the arguments of the current level.
struct fmt_position {
  int32_t index;
  object rest, last;
};

inline fmt_position fmt_tell(void) {
  return {current_format->index, current_format->rest, current_format->last};
}

inline void fmt_seek(const fmt_position &p) {
  current_format->index = p.index;
  current_format->rest = p.rest;
  current_format->last = p.last;
}

// Character i of the piece being interpreted.  The body is re-read each
// time: an allocation may have moved it.
inline int ctl_char(int32_t i) {
  const fmt_control &c = current_format->ctl;
  return (unsigned char)as_string(c.string)->st_self[c.origin + i];
}

}  // namespace

/* ---------------------------------------------------------------------- *
 * Errors, arguments and parameters
 * ---------------------------------------------------------------------- */

// Signals.
extern "C" [[noreturn]] void fmt_error(const char *msg) {
  object m = make_simple_string(msg);
  const fmt_control &c = current_format->ctl;
  FEerror("Format error: ~A.~%~V@TV~%\"~A\"~%", 3, m, make_fixnum(c.origin + c.index), c.string);
}

// May signal.
static int ctl_advance(void) {
  if (current_format->ctl.index >= current_format->ctl.end) fmt_error("unexpected end of control string");
  return ctl_char(current_format->ctl.index++);
}

// May signal.
// The arguments of a level are either a vector (FORMAT's own arguments, at
// the state's base) or the elements of a list, read in place, so that a list
// of any length can be iterated over: list is the list, rest the tail
// holding argument index and last the one before it (OBJNULL when not
// known).  A list changed while it is being formatted ends where it now
// ends.
extern "C" object fmt_advance(void) {
  if (current_format->index >= current_format->end) fmt_error("arguments exhausted");
  if (current_format->base) return current_format->base[current_format->index++];
  if (!consp(current_format->rest)) fmt_error("arguments exhausted");
  object x = as_cons(current_format->rest)->c_car;
  current_format->last = current_format->rest;
  current_format->rest = as_cons(current_format->rest)->c_cdr;
  current_format->index++;
  return x;
}

// May signal.
// Make the elements of the proper list l the arguments of the level; a
// dotted tail or a non-list is reported by endp1, a circular list as a
// format error.
static void fmt_use_list(object l) {
  int32_t n = 0;
  object slow = l;
  for (object x = l; !endp1(x);) {
    x = as_cons(x)->c_cdr;
    n++;
    if ((n & 1) == 0) {
      slow = as_cons(slow)->c_cdr;
      if (x == slow) fmt_error("circular argument list");
    }
  }
  current_format->base = nullptr;
  current_format->list = current_format->rest = l;
  current_format->last = OBJNULL;
  current_format->index = 0;
  current_format->end = n;
}

// Move back n arguments (0 < n <= the state's index).  One step back from a list
// argument just taken costs nothing; other moves walk the list.
static void fmt_back(int32_t n) {
  current_format->index -= n;
  if (current_format->base) return;
  if (n == 1 && current_format->last != OBJNULL) {
    current_format->rest = current_format->last;
  } else {
    object l = current_format->list;
    for (int32_t i = 0; i < current_format->index && consp(l); i++) l = as_cons(l)->c_cdr;
    current_format->rest = l;
  }
  current_format->last = OBJNULL;
}

// May signal.
// Move to argument n (n >= 0); past the end only the index moves.
static void fmt_move_to(int32_t n) {
  if (n < current_format->index) fmt_back(current_format->index - n);
  while (current_format->index < n && current_format->index < current_format->end) fmt_advance();
  if (current_format->index < n) {
    current_format->index = n;
    current_format->last = OBJNULL;
  }
}

// May signal.
extern "C" void fmt_max_param(int n) {
  if (fmt_nparam > n) fmt_error("too many parameters");
}

// May signal.
extern "C" void fmt_not_colon(int colon) {
  if (colon) fmt_error("illegal :");
}

// May signal.
extern "C" void fmt_not_atsign(int atsign) {
  if (atsign) fmt_error("illegal @");
}

// May signal.
extern "C" void fmt_not_colon_atsign(int colon, int atsign) {
  if (colon && atsign) fmt_error("illegal :@");
}

// May signal.
static void fmt_no_modifiers(int colon, int atsign) {
  fmt_not_colon_atsign(colon, atsign);
  fmt_not_colon(colon);
  fmt_not_atsign(atsign);
}

// May signal.
extern "C" bool fmt_set_param(int i, int32_t *var, int type, int32_t deflt) {
  if (i < fmt_nparam && current_format->paramp[i].type != FMT_ABSENT) {
    if (current_format->paramp[i].type != type) fmt_error("illegal parameter type");
    *var = current_format->paramp[i].value;
    return true;
  }
  *var = deflt;
  return false;
}

// Allocates; may signal.
extern "C" object fmt_reset_temporary(void) {
  object t = current_format->temporary_stream;
  as_string(as_stream(t)->sm_object0)->st_fillp = 0;
  int col = file_column(current_format->ctl.stream);
  STREAM_FILE_COLUMN(t) = col < 0 ? 0 : col;
  return t;
}

extern "C" int fmt_tempstr(int32_t i) {
  return (unsigned char)as_string(as_stream(current_format->temporary_stream)->sm_object0)->st_self[i];
}

extern "C" int32_t fmt_temporary_length(void) {
  return as_string(as_stream(current_format->temporary_stream)->sm_object0)->st_fillp;
}

// Allocates; may signal.
extern "C" void fmt_write_temporary(void) {
  write_string(as_stream(current_format->temporary_stream)->sm_object0, current_format->ctl.stream);
}

// Allocates; may signal.
static void write_n(int c, int32_t n) {
  for (int32_t i = 0; i < n; i++) writec_stream(c, current_format->ctl.stream);
}

// The pad count for a text of length len: minpad, grown by colinc while the
// width is below mincol.  A colinc of 0 or less pads to mincol at once.
static int32_t fmt_pad_count(int32_t len, int32_t mincol, int32_t colinc, int32_t minpad) {
  int32_t pad = minpad < 0 ? 0 : minpad;
  if (pad + len >= mincol) return pad;
  if (colinc <= 0) return mincol - len;
  int32_t need = mincol - len - pad;
  return pad + (need + colinc - 1) / colinc * colinc;
}

/* ---------------------------------------------------------------------- *
 * The interpreter loop and the nesting scan
 * ---------------------------------------------------------------------- */

static void format(object strm, int32_t origin, int32_t end);

// Allocates; may signal.
// Interpret a piece with a jump buffer of its own; the jump value (0 when
// the piece ran to its end).
static int fmt_run_piece(object strm, int32_t origin, int32_t len) {
  jmp_buf buf;
  jmp_buf *const outer = current_format->jmp_bufp;
  int v = setjmp(buf);
  if (v == 0) {
    current_format->jmp_bufp = &buf;
    format(strm, origin, len);
  }
  current_format->jmp_bufp = outer;
  return v;
}

// Allocates; may signal.
// A piece run by a construct that has no jump buffer of its own: ~^ inside it
// leaves the enclosing construct.
static void fmt_run_clause(int32_t start, int32_t end) {
  fmt_control saved = current_format->ctl;
  format(current_format->ctl.stream, current_format->ctl.origin + start, end - start);
  current_format->ctl = saved;
}

static bool is_skip_param_char(int c) {
  return isdigit(c) || c == '#' || c == '+' || c == ',' || c == '-' || c == ':' || c == '@' ||
         c == 'V' || c == 'v';
}

// May signal.
// The nesting scan from the control index: the index just after the directive
// character that closes the current level, or a separator at depth 0.
static int32_t fmt_skip(void) {
  int depth = 0;
  for (;;) {
    int c = ctl_advance();
    if (c != '~') continue;
    for (;;) {
      c = ctl_advance();
      if (c == '\'') {
        ctl_advance();
        continue;
      }
      if (!is_skip_param_char(c)) break;
    }
    switch (c) {
      case '(': case '<': case '[': case '{': depth++; break;
      case ')': case '>': case ']': case '}':
        if (depth == 0) return current_format->ctl.index;
        depth--;
        break;
      case ';':
        if (depth == 0) return current_format->ctl.index;
        break;
      default: break;
    }
  }
}

// The tilde of the directive whose character is at j - 1.
static int32_t fmt_tilde_before(int32_t j) {
  int32_t i = j - 1;
  while (i > 0 && ctl_char(i) != '~') i--;
  return i;
}

// The directive ending at j is exactly "~c".
static bool fmt_exactly(int32_t j, int c) { return j >= 2 && ctl_char(j - 1) == c && ctl_char(j - 2) == '~'; }

// The directive ending at j is exactly "~:c".
static bool fmt_exactly_colon(int32_t j, int c) {
  return j >= 3 && ctl_char(j - 1) == c && ctl_char(j - 2) == ':' && ctl_char(j - 3) == '~';
}

// May signal.
// Read the prefix parameters after a tilde; the character after them.
static int fmt_read_params(void) {
  int32_t n = 0;
  for (;;) {
    int c = ctl_advance();
    struct fmt_param_entry p = {FMT_ABSENT, 0};
    bool given = true;
    if (isdigit(c) || c == '+' || c == '-') {
      bool negative = c == '-';
      if (c == '+' || c == '-') {
        c = ctl_advance();
        if (!isdigit(c)) fmt_error("digit expected");
      }
      uint32_t v = 0;
      while (isdigit(c)) {
        v = v * 10u + (uint32_t)(c - '0');
        c = ctl_advance();
      }
      p.type = FMT_INT;
      p.value = (int32_t)(negative ? 0u - v : v);
    } else if (c == '\'') {
      p.type = FMT_CHAR;
      p.value = ctl_advance();
      c = ctl_advance();
    } else if (c == 'V' || c == 'v') {
      object x = fmt_advance();
      if (type_of(x) == t_fixnum) p = {FMT_INT, fix(x)};
      else if (type_of(x) == t_character) p = {FMT_CHAR, char_code(x)};
      else if (x != Cnil) fmt_error("illegal V parameter");
      c = ctl_advance();
    } else if (c == '#') {
      p = {FMT_INT, current_format->end - current_format->index};
      c = ctl_advance();
    } else {
      given = false;
    }
    if (c == ',' || given || n > 0) {
      if (n >= FMT_MAX_PARAMS) fmt_error("too many parameters");
      current_format->paramp[n++] = p;
    }
    if (c != ',') {
      fmt_nparam = n;
      return c;
    }
  }
}

static void fmt_directive(int c, int colon, int atsign);

// Allocates; may signal.
static void format(object strm, int32_t origin, int32_t end) {
  int saved_signals = begin_no_interrupt();
  current_format->paramp = fmt_param;
  current_format->ctl.stream = strm;
  current_format->ctl.origin = origin;
  current_format->ctl.end = end;
  current_format->ctl.index = 0;
  while (current_format->ctl.index < current_format->ctl.end) {
    int c = ctl_char(current_format->ctl.index++);
    if (c != '~') {
      writec_stream(c, current_format->ctl.stream);
      continue;
    }
    c = fmt_read_params();
    int colon = 0, atsign = 0;
    if (c == ':') {
      colon = 1;
      c = ctl_advance();
    }
    if (c == '@') {
      atsign = 1;
      c = ctl_advance();
    }
    fmt_directive(c, colon, atsign);
  }
  end_no_interrupt(saved_signals);
}

/* ---------------------------------------------------------------------- *
 * Printing directives
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// ~A and ~S.
static void fmt_ascii(int colon, int atsign, int escape) {
  int32_t mincol, colinc, minpad, padchar;
  fmt_max_param(4);
  fmt_set_param(0, &mincol, FMT_INT, 0);
  fmt_set_param(1, &colinc, FMT_INT, 1);
  fmt_set_param(2, &minpad, FMT_INT, 0);
  fmt_set_param(3, &padchar, FMT_CHAR, ' ');
  object t = fmt_reset_temporary();
  object x = fmt_advance();
  if (colon && x == Cnil) {
    writestr_stream("()", t);
  } else if (mincol != 0 || minpad != 0) {
    if (escape) prin1(x, t);
    else princ(x, t);
  } else {
    if (escape) prin1(x, current_format->ctl.stream);
    else princ(x, current_format->ctl.stream);
    return;
  }
  int32_t pad = fmt_pad_count(fmt_temporary_length(), mincol, colinc, minpad);
  if (atsign) write_n(padchar, pad);
  fmt_write_temporary();
  if (!atsign) write_n(padchar, pad);
}

// Allocates; may signal.
static void fmt_plural(int colon, int atsign) {
  fmt_max_param(0);
  if (colon) {
    if (current_format->index == 0) fmt_error("can't back up");
    fmt_back(1);
  }
  object x = fmt_advance();
  bool one = type_of(x) == t_fixnum && fix(x) == 1;
  if (one) {
    if (atsign) writec_stream('y', current_format->ctl.stream);
  } else {
    writestr_stream(atsign ? "ies" : "s", current_format->ctl.stream);
  }
}

// Allocates; may signal.
static void fmt_character(int colon, int atsign) {
  fmt_max_param(0);
  object x = fmt_advance();
  if (type_of(x) != t_character) FEwrong_type_argument(make_ordinary("CHARACTER"), x);
  object t = fmt_reset_temporary();
  STREAM_FILE_COLUMN(t) = 0;
  prin1(x, t);
  int32_t n = fmt_temporary_length();
  for (int32_t i = (atsign && !colon) ? 0 : 2; i < n; i++)
    writec_stream(fmt_tempstr(i), current_format->ctl.stream);
}

/* ---------------------------------------------------------------------- *
 * Layout directives
 * ---------------------------------------------------------------------- */

// May signal.
static int32_t fmt_count_param(int colon, int atsign) {
  int32_t n;
  fmt_max_param(1);
  fmt_no_modifiers(colon, atsign);
  fmt_set_param(0, &n, FMT_INT, 1);
  return n;
}

// Allocates; may signal.
static void fmt_newline_directive(int colon, int atsign) {
  fmt_max_param(0);
  fmt_not_colon_atsign(colon, atsign);
  if (atsign) writec_stream('\n', current_format->ctl.stream);
  while (current_format->ctl.index < current_format->ctl.end) {
    int c = ctl_char(current_format->ctl.index);
    if (!isspace(c)) break;
    if (colon) writec_stream(c, current_format->ctl.stream);
    current_format->ctl.index++;
  }
}

// Allocates; may signal.
static void fmt_tabulate(int colon, int atsign) {
  int32_t colnum, colinc;
  fmt_max_param(2);
  fmt_not_colon(colon);
  fmt_set_param(0, &colnum, FMT_INT, 1);
  fmt_set_param(1, &colinc, FMT_INT, 1);
  if (atsign) {
    write_n(' ', colnum);
    int c = file_column(current_format->ctl.stream);
    if (c >= 0 && colinc > 0 && c % colinc != 0) write_n(' ', colinc - c % colinc);
    return;
  }
  int c = file_column(current_format->ctl.stream);
  if (c < 0) {
    writestr_stream("  ", current_format->ctl.stream);
    return;
  }
  if (c > colnum) {
    if (colinc <= 0) return;
    colnum += (c - colnum + colinc - 1) / colinc * colinc;
  }
  write_n(' ', colnum - c);
}

// May signal.
static void fmt_asterisk(int colon, int atsign) {
  int32_t n;
  fmt_max_param(1);
  fmt_not_colon_atsign(colon, atsign);
  if (atsign) {
    fmt_set_param(0, &n, FMT_INT, 0);
    if (n < 0 || n >= current_format->end) fmt_error("can't goto");
    fmt_move_to(n);
  } else if (colon) {
    fmt_set_param(0, &n, FMT_INT, 1);
    if (n > current_format->index) fmt_error("can't back up");
    fmt_move_to(current_format->index - n);
  } else {
    fmt_set_param(0, &n, FMT_INT, 1);
    while (n-- > 0) fmt_advance();
  }
}

// Allocates; may signal.
static void fmt_indirection(int colon, int atsign) {
  fmt_max_param(0);
  fmt_not_colon(colon);
  object s = fmt_advance();
  if (type_of(s) != t_string) fmt_error("control string expected");
  if (atsign) {
    fmt_control saved = current_format->ctl;
    current_format->ctl.string = s;
    int v = fmt_run_piece(current_format->ctl.stream, 0, as_string(s)->st_fillp);
    if (v > 1) fmt_error("illegal ~:^");
    current_format->ctl = saved;
    return;
  }
  object l = fmt_advance();
  format_state saved = *current_format;
  fmt_use_list(l);
  current_format->ctl.string = s;
  int v = fmt_run_piece(current_format->ctl.stream, 0, as_string(s)->st_fillp);
  if (v > 1) fmt_error("illegal ~:^");
  *current_format = saved;
}

/* ---------------------------------------------------------------------- *
 * Case conversion, conditionals, iteration, justification
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static void fmt_case(int colon, int atsign) {
  object out = make_string_output_stream(64);
  object *const base = vs_top;
  int32_t start = current_format->ctl.index;
  int32_t j = fmt_skip();
  if (!fmt_exactly(j, ')')) fmt_error("~) expected");
  format_state saved = *current_format;
  int v = fmt_run_piece(out, current_format->ctl.origin + start, j - 2 - start);
  fmt_position at = fmt_tell();
  *current_format = saved;
  fmt_seek(at);
  object text = as_stream(out)->sm_object0;
  bool word_start = true, first = true;
  for (int32_t i = 0; i < as_string(text)->st_fillp; i++) {
    int c = (unsigned char)as_string(text)->st_self[i];
    bool upper = c < 128 && isupper(c), lower = c < 128 && islower(c);
    if (colon && atsign) {
      if (lower) c = toupper(c);
    } else if (colon) {
      if (lower || upper) {
        c = word_start ? toupper(c) : tolower(c);
        word_start = false;
      } else if (!(c < 128 && isdigit(c))) {
        word_start = true;
      }
    } else if (atsign) {
      if (lower || upper) {
        c = first ? toupper(c) : tolower(c);
        first = false;
      }
    } else if (upper) {
      c = tolower(c);
    }
    writec_stream(c, current_format->ctl.stream);
  }
  vs_top = base;
  if (v != 0) longjmp(*current_format->jmp_bufp, v);
}

// Allocates; may signal.
static void fmt_conditional(int colon, int atsign) {
  fmt_not_colon_atsign(colon, atsign);
  int32_t start = current_format->ctl.index;
  if (colon) {
    fmt_max_param(0);
    int32_t j1 = fmt_skip();
    if (!fmt_exactly(j1, ';')) fmt_error("~; expected");
    int32_t j2 = fmt_skip();
    if (!fmt_exactly(j2, ']')) fmt_error("~] expected");
    if (fmt_advance() == Cnil) fmt_run_clause(start, j1 - 2);
    else fmt_run_clause(j1, j2 - 2);
    return;
  }
  if (atsign) {
    int32_t j = fmt_skip();
    if (!fmt_exactly(j, ']')) fmt_error("~] expected");
    if (fmt_advance() != Cnil) {
      fmt_back(1);
      fmt_run_clause(start, j - 2);
    }
    return;
  }
  fmt_max_param(1);
  int32_t sel;
  if (fmt_nparam > 0) {
    fmt_set_param(0, &sel, FMT_INT, 0);
  } else {
    object x = fmt_advance();
    if (type_of(x) != t_fixnum) fmt_error("illegal argument for conditional");
    sel = fix(x);
  }
  for (int32_t i = 0;; i++) {
    int32_t j = fmt_skip();
    int d = ctl_char(j - 1);
    if (d == ']') {
      if (!fmt_exactly(j, ']')) fmt_error("~] expected");
      if (i == sel) fmt_run_clause(start, j - 2);
      return;
    }
    if (d != ';') fmt_error("~; or ~] expected");
    if (fmt_exactly(j, ';')) {
      if (i == sel) fmt_run_clause(start, j - 2);
      start = j;
      continue;
    }
    if (j < 2 || ctl_char(j - 2) != ':') fmt_error("~; or ~] expected");
    if (!fmt_exactly_colon(j, ';')) fmt_error("~:; expected");
    if (i == sel) fmt_run_clause(start, j - 3);
    int32_t k = fmt_skip();
    if (!fmt_exactly(k, ']')) fmt_error("~] expected");
    if (sel < 0 || sel > i) fmt_run_clause(j, k - 2);
    return;
  }
}

// Allocates; may signal.
static void fmt_iteration(int colon, int atsign) {
  int32_t limit;
  fmt_max_param(1);
  fmt_set_param(0, &limit, FMT_INT, 1000000);
  int32_t start = current_format->ctl.index;
  int32_t j = fmt_skip();
  if (ctl_char(j - 1) != '}') fmt_error("~} expected");
  int32_t p = j - 2;
  bool once = false;
  if (p > start && ctl_char(p) == ':') {
    once = true;
    p--;
  }
  if (p < start || ctl_char(p) != '~') fmt_error("syntax error");
  int32_t body = current_format->ctl.origin + start, len = p - start;
  object *const old_top = vs_top;
  object l = atsign ? Cnil : fmt_advance();
  format_state saved = *current_format;
  int32_t count = 0;
  if (!colon && !atsign) {
    fmt_use_list(l);
    while ((current_format->index < current_format->end || (once && count == 0)) && count < limit) {
      count++;
      int v = fmt_run_piece(saved.ctl.stream, body, len);
      if (v == 1) break;
      if (v != 0) fmt_error("illegal ~:^");
    }
    *current_format = saved;
  } else if (colon && !atsign) {
    while ((!endp1(l) || (once && count == 0)) && count < limit) {
      count++;
      object sub = l == Cnil ? Cnil : as_cons(l)->c_car;
      if (l != Cnil) l = as_cons(l)->c_cdr;
      fmt_use_list(sub);
      int v = fmt_run_piece(saved.ctl.stream, body, len);
      if (v == 2) break;
    }
    *current_format = saved;
  } else if (!colon) {
    while ((current_format->index < current_format->end || (once && count == 0)) && count < limit) {
      count++;
      int v = fmt_run_piece(saved.ctl.stream, body, len);
      if (v == 1) break;
      if (v != 0) fmt_error("illegal ~:^");
    }
    fmt_position at = fmt_tell();
    *current_format = saved;
    fmt_seek(at);
  } else {
    while ((current_format->index < current_format->end || (once && count == 0)) && count < limit) {
      count++;
      object sub = current_format->index < current_format->end ? fmt_advance() : Cnil;
      saved = *current_format;
      fmt_use_list(sub);
      int v = fmt_run_piece(saved.ctl.stream, body, len);
      *current_format = saved;
      if (v == 2) break;
    }
  }
  vs_top = old_top;
}

// Allocates; may signal.
static void fmt_justification(int colon, int atsign) {
  int32_t mincol, colinc, minpad, padchar;
  fmt_max_param(4);
  fmt_set_param(0, &mincol, FMT_INT, 0);
  fmt_set_param(1, &colinc, FMT_INT, 1);
  fmt_set_param(2, &minpad, FMT_INT, 0);
  fmt_set_param(3, &padchar, FMT_CHAR, ' ');
  object *volatile old_top = vs_top;
  object *segments = vs_top;
  int32_t nseg = 0;
  bool overflow = false;
  int32_t spare = 0, line = 72;
  for (;;) {
    if (nseg >= 100) fmt_error("too many fields");
    int32_t start = current_format->ctl.index;
    int32_t j = fmt_skip();
    int d = ctl_char(j - 1);
    int32_t tilde = fmt_tilde_before(j);
    bool last = false;
    if (d == '>') {
      if (!fmt_exactly(j, '>')) fmt_error("~> expected");
      last = true;
    } else if (d == ';' && j >= 2 && ctl_char(j - 2) == ':') {
      if (nseg != 0) fmt_error("illegal ~:;");
    } else if (d != ';' || !fmt_exactly(j, ';')) {
      fmt_error("~; expected");
    }
    object out = make_string_output_stream(64);
    vs_push(out);
    format_state saved = *current_format;
    int v = fmt_run_piece(out, current_format->ctl.origin + start, tilde - start);
    fmt_position at = fmt_tell();
    *current_format = saved;
    fmt_seek(at);
    if (v == 1) {
      vs_top = segments + nseg;   // the clause cut short is no segment
      if (!last) {
        for (;;) {
          int32_t k = fmt_skip();
          if (ctl_char(k - 1) == '>') break;
        }
      }
      break;
    }
    if (v != 0) fmt_error("illegal ~:^");
    nseg++;
    if (d == ';' && ctl_char(j - 2) == ':') {
      overflow = true;
      fmt_spare_spaces = 0;
      fmt_line_length = 72;
      fmt_run_clause(tilde, j);
      spare = fmt_spare_spaces;
      line = fmt_line_length;
    }
    if (last) break;
  }
  int32_t first = overflow ? 1 : 0;
  int32_t ntext = nseg - first, total = 0;
  for (int32_t i = first; i < nseg; i++) total += as_string(as_stream(segments[i])->sm_object0)->st_fillp;
  int32_t gaps = ntext - 1 + (colon ? 1 : 0) + (atsign ? 1 : 0);
  if (ntext <= 1 && !colon && !atsign) {
    colon = 1;
    gaps = ntext - 1 + 1;
  }
  if (gaps < 0) gaps = 0;
  int32_t need = total + gaps * (minpad < 0 ? 0 : minpad);
  int32_t width = mincol;
  if (width < need) width = colinc <= 0 ? need : mincol + (need - mincol + colinc - 1) / colinc * colinc;
  if (overflow) {
    int col = file_column(current_format->ctl.stream);
    if (col + width + spare >= line) princ(as_stream(segments[0])->sm_object0, current_format->ctl.stream);
  }
  int32_t pad = width - total;
  for (int32_t i = first; i < nseg; i++) {
    if (gaps > 0 && (i > first || colon)) {
      int32_t n = pad / gaps;
      write_n(padchar, n);
      pad -= n;
      gaps--;
    }
    princ(as_stream(segments[i])->sm_object0, current_format->ctl.stream);
  }
  if (atsign) write_n(padchar, pad);
  vs_top = old_top;
}

// May signal.
static void fmt_up_and_out(int colon, int atsign) {
  fmt_max_param(3);
  fmt_not_atsign(atsign);
  bool up;
  const fmt_param_entry *p = current_format->paramp;
  int32_t a = p[0].value, b = p[1].value, c = p[2].value;
  switch (fmt_nparam) {
    case 0: up = current_format->index >= current_format->end; break;
    case 1: up = current_format->paramp[0].type == FMT_ABSENT || a == 0; break;
    case 2: up = a == b; break;
    default: up = a <= b && b <= c; break;
  }
  if (up) longjmp(*current_format->jmp_bufp, colon ? 2 : 1);
}

// May signal.
static void fmt_semicolon(int colon, int atsign) {
  fmt_max_param(2);
  if (!colon) fmt_error("~:; expected");
  fmt_not_atsign(atsign);
  fmt_set_param(0, &fmt_spare_spaces, FMT_INT, 0);
  fmt_set_param(1, &fmt_line_length, FMT_INT, 72);
}

// Allocates; may signal.
// A directive of the user's: a function on the property list of
// SYSTEM::*INDENT-FORMATTED-OUTPUT* under the character's code.
static void fmt_user_directive(int c, int colon, int atsign) {
  object f = getf(as_symbol(sSAindent_formatted_outputA)->s_plist, make_fixnum(c), Cnil);
  if (f == Cnil) fmt_error("illegal directive");
  if (type_of(f) == t_symbol) f = symbol_function(f);
  object x = fmt_advance();
  object *old_base = vs_base, *old_top = vs_top;
  vs_base = vs_top;
  vs_push(x);
  vs_push(current_format->ctl.stream);
  vs_push(make_fixnum(colon));
  vs_push(make_fixnum(atsign));
  funcall(f);
  vs_base = old_base;
  vs_top = old_top;
}

// Allocates; may signal.
static void fmt_directive(int c, int colon, int atsign) {
  switch (c) {
    case 'A': case 'a': fmt_ascii(colon, atsign, 0); return;
    case 'S': case 's': fmt_ascii(colon, atsign, 1); return;
    case 'D': case 'd': fmt_decimal(colon, atsign); return;
    case 'B': case 'b': fmt_binary(colon, atsign); return;
    case 'O': case 'o': fmt_octal(colon, atsign); return;
    case 'X': case 'x': fmt_hexadecimal(colon, atsign); return;
    case 'R': case 'r': fmt_radix(colon, atsign); return;
    case 'P': case 'p': fmt_plural(colon, atsign); return;
    case 'C': case 'c': fmt_character(colon, atsign); return;
    case 'F': case 'f': fmt_fix_float(colon, atsign); return;
    case 'E': case 'e': fmt_exponential_float(colon, atsign); return;
    case 'G': case 'g': fmt_general_float(colon, atsign); return;
    case '$': fmt_dollars_float(colon, atsign); return;
    case '%': {
      int32_t n = fmt_count_param(colon, atsign);
      for (int32_t i = 0; i < n; i++) writec_stream('\n', current_format->ctl.stream);
      if (n > 0) write_n(' ', current_format->indents);
      return;
    }
    case '&': {
      int32_t n = fmt_count_param(colon, atsign);
      if (n > 0) {
        if (file_column(current_format->ctl.stream) != 0) writec_stream('\n', current_format->ctl.stream);
        write_n('\n', n - 1);
      }
      current_format->indents = 0;
      return;
    }
    case '|': write_n(12, fmt_count_param(colon, atsign)); return;
    case '~': write_n('~', fmt_count_param(colon, atsign)); return;
    case '\n': case '\r': fmt_newline_directive(colon, atsign); return;
    case 'T': case 't': fmt_tabulate(colon, atsign); return;
    case '*': fmt_asterisk(colon, atsign); return;
    case '?': fmt_indirection(colon, atsign); return;
    case '(': fmt_case(colon, atsign); return;
    case '[': fmt_conditional(colon, atsign); return;
    case '{': fmt_iteration(colon, atsign); return;
    case '<': fmt_justification(colon, atsign); return;
    case '^': fmt_up_and_out(colon, atsign); return;
    case ';': fmt_semicolon(colon, atsign); return;
    default: fmt_user_directive(c, colon, atsign); return;
  }
}

/* ---------------------------------------------------------------------- *
 * LISP::FORMAT
 * ---------------------------------------------------------------------- */

// Allocates.
// The temporary stream of nesting depth d.  Depths beyond the table get a
// fresh stream each time.
static object fmt_temporary_for(int32_t d) {
  if (d >= FMT_TEMPORARY_DEPTH) return make_string_output_stream(64);
  if (fmt_temporary_streams[d] == Cnil) fmt_temporary_streams[d] = make_string_output_stream(64);
  return fmt_temporary_streams[d];
}

// Allocates.
// A string-output stream that adds to the string at its fill pointer.
static object string_fill_stream(object s) {
  object strm = make_string_output_stream(0);
  as_stream(strm)->sm_object0 = s;
  STREAM_FILE_COLUMN(strm) = 0;
  return strm;
}

LISP_VS_FUNCTION(init_format, "FORMAT", Lformat) {
  int32_t nargs = vs_nargs;
  if (nargs < 2) FEtoo_few_arguments(vs_base, vs_top);
  object volatile dest = vs_base[0];
  object volatile result = Cnil;
  object volatile strm;   // set before the protect frame, read inside it
  if (dest == Cnil) {
    strm = make_string_output_stream(64);
    result = as_stream(strm)->sm_object0;
  } else if (dest == Ct) {
    strm = symbol_value(sLAstandard_outputA);
  } else if (type_of(dest) == t_string) {
    if (!as_string(dest)->st_hasfillp) FEerror("The string ~S doesn't have a fill-pointer.", 1, dest);
    strm = string_fill_stream(dest);
    result = dest;
  } else {
    strm = dest;
  }
  if (type_of(strm) != t_stream) FEwrong_type_argument(make_ordinary("STREAM"), strm);
  check_type_string(&vs_base[1]);
  object control = vs_base[1];
  object *args = vs_base + 2;

  struct format_state s = *current_format;
  int saved_signals = signals_allowed;
  with_current_state(current_format, &s, [&] {
    if (nargs - 2 > 64) FEerror("Too plong vl", 0);
    current_format->temporary_stream = fmt_temporary_for(current_format->depth);
    current_format->depth++;
    current_format->base = args;
    current_format->index = 0;
    current_format->end = nargs - 2;
    object indent = as_symbol(sSAindent_formatted_outputA)->s_dbind;
    current_format->indents = (indent == Cnil || indent == OBJNULL) ? 0 : file_column(strm);
    if (current_format->indents < 0) current_format->indents = 0;
    current_format->ctl.string = control;
    current_format->jmp_bufp = nullptr;
    int v = fmt_run_piece(strm, 0, as_string(control)->st_fillp);
    if (v > 1) fmt_error("illegal ~:^");
    flush_interactive(strm);
  }, [&] { end_no_interrupt(saved_signals); });
  vs_base[0] = result;
  vs_top = vs_base + 1;
}

// Allocates; may signal.
extern "C" void init_format(void) {
  for (auto &s : fmt_temporary_streams) {
    s = Cnil;
    enter_mark_origin(&s);
  }
  fmt_temporary_streams[0] = make_string_output_stream(64);
  fmt_line_length = 72;
  init_format_registrations();
}
