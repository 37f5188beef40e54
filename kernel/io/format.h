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

extern object fmt_stream, fmt_string, fmt_temporary_stream;
extern int32_t ctl_origin, ctl_index, ctl_end;
// The argument vector of the current level; null when its arguments are
// the elements of a list (read in place by fmt_advance).
extern object *fmt_base;
extern int32_t fmt_index, fmt_end;
extern jmp_buf *fmt_jmp_bufp;
extern int32_t fmt_indents;
extern struct fmt_param_entry fmt_param[FMT_MAX_PARAMS];
extern struct fmt_param_entry *fmt_paramp;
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
