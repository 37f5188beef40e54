// format.h: FORMAT's interpreter state, shared by the interpreter and the
// number directives.
#pragma once

#include <setjmp.h>

#include "io/print.h"

extern "C" {

// A prefix parameter: type 0 absent, 1 integer, 2 character.
enum { FMT_ABSENT = 0, FMT_INT = 1, FMT_CHAR = 2 };
struct fmt_param_entry {
  int type;
  int32_t value;
};
enum { FMT_MAX_PARAMS = 100 };

// The control position: the string interpreted, the stream its output
// goes to and the bounds of the piece being interpreted.
struct fmt_control {
  object stream, string;
  int32_t origin, index, end;
};

// The interpreter's state for one FORMAT call: the control position, the
// arguments of the current level, the jump buffer of ~^, the indentation,
// the parameters in use and the call's temporary stream.  It lives in the C
// frame of the call (the collector's scan of the machine stack sees its
// objects) and never in the saved world; current_format points at the
// innermost, so a FORMAT called from a print function or a user directive
// has its own and leaves the outer one as it was.  A construct of one call
// that interprets a piece again saves what it changes by copying the
// state, or only its control position, and copies it back.
struct format_state {
  fmt_control ctl;
  // The argument vector of the current level; null when its arguments are
  // the elements of a list (read in place by fmt_advance).
  object *base;
  object list, rest, last;
  int32_t index, end;
  jmp_buf *jmp_bufp;
  int32_t indents;
  struct fmt_param_entry *paramp;   // always fmt_param
  object temporary_stream;
  int32_t depth;   // the nesting depth of FORMAT calls, 0 outside all
};
extern struct format_state *current_format;

// The parameter table, shared by all levels: a construct reads its own
// parameters before it interprets enclosed text.
extern struct fmt_param_entry fmt_param[FMT_MAX_PARAMS];
extern int32_t fmt_nparam;

[[noreturn]] void fmt_error(const char *msg);
object fmt_advance(void);
void fmt_max_param(int n);
void fmt_not_colon(int colon);
void fmt_not_atsign(int atsign);
void fmt_not_colon_atsign(int colon, int atsign);
// Parameter i into *var when given (returns true), else the default.
bool fmt_set_param(int i, int32_t *var, int type, int32_t deflt);
// The temporary string emptied and its stream's column set from fmt_stream.
object fmt_reset_temporary(void);
int fmt_tempstr(int32_t i);
int32_t fmt_temporary_length(void);
void fmt_write_temporary(void);

// The number directives.
void fmt_decimal(int colon, int atsign);
void fmt_binary(int colon, int atsign);
void fmt_octal(int colon, int atsign);
void fmt_hexadecimal(int colon, int atsign);
void fmt_radix(int colon, int atsign);
void fmt_fix_float(int colon, int atsign);
void fmt_exponential_float(int colon, int atsign);
void fmt_general_float(int colon, int atsign);
void fmt_dollars_float(int colon, int atsign);

void init_format(void);

}  // extern "C"
