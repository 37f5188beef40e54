// read.h: the reader's entry points and its per-read state.
#pragma once

#include "io/io.h"

extern "C" {

extern object sSY;   // the symbol SYSTEM::Y
// *READ-DEFAULT-FLOAT-FORMAT* and the float format names, which the
// printer also compares with (SINGLE-FLOAT and DOUBLE-FLOAT in array.cpp).
extern object sLAread_default_float_formatA, sLshort_float, sLsingle_float, sLdouble_float, sLlong_float;
extern object standard_readtable, delimiting_char, dispatch_reader,
    default_dispatch_macro, siSsharp_comma, big_register_0, Vreadtable;
extern bool detect_eos_flag, in_list_flag, dot_flag, preserving_whitespace_flag, escape_flag;
extern int tok_leng;

enum { SHARP_EQ_MAX = 250 };

struct sharp_eq_entry {
  object label, value, placeholder;
};

// The reader's state for one top-level read: the options taken from the
// Lisp variables, the #n= labels and the backquote depth.  It lives in the
// C frame of the read that set it up (the collector's scan of the machine
// stack sees its objects) and never in the saved world; current_read points
// at the innermost.  A read of another stream from inside a reader macro
// has a state and labels of its own; a recursive read of the same stream
// shares its caller's state, changing the options only for its duration.
struct read_state {
  object READtable;
  int READdefault_float_format, READbase;
  bool READsuppress;
  int backq_level;
  int sharp_eq_context_max;
  struct sharp_eq_entry sharp_eq_context[SHARP_EQ_MAX];
};
extern struct read_state *current_read;

// The fields of the current state under their own names.
#define READtable (current_read->READtable)
#define READdefault_float_format (current_read->READdefault_float_format)
#define READbase (current_read->READbase)
#define READsuppress (current_read->READsuppress)
#define backq_level (current_read->backq_level)
#define sharp_eq_context_max (current_read->sharp_eq_context_max)
#define sharp_eq_context (current_read->sharp_eq_context)

object read_object(object in);
object read_object_non_recursive(object in);
object standard_read_object_non_recursive(object in);
object read_object_recursive(object in);
void setup_READ(void);
void setup_READtable(void);
void setup_standard_READ(void);
object current_readtable(void);
object copy_readtable(object from, object to);
object read_char(object in);
void unread_char(object c, object in);
object peek_char(bool pt, object in);
void read_string(int delim, object in);
void read_constituent(object in);
object string_to_object(object s);
object patch_sharp(object x);
void too_long_token(void);
[[noreturn]] void extra_argument(int c);

// Number parsing: the number the characters begin, or OBJNULL; *ep gets
// the index where parsing stopped.  Both allocate.  parse_number reads the
// token, whose body never moves; parse_integer's text lies in the body of
// owner (derived again after each allocation) or, with owner OBJNULL, in
// text that never moves.
object parse_number(const char *s, int end, int *ep, int radix);
object parse_integer(object owner, const char *s, int end, int *ep, int radix);
void init_read_number(void);

// Backquote.
object fLbackquote_reader(object stream, object ch);
object fLcomma_reader(object stream, object ch);
int backq_car(object x);
void init_backq(void);

void init_read(void);
void init_read_function(void);

}  // extern "C"

static inline struct rtent *rtent_of(object rt, int c) { return &RT_SELF(rt)[(unsigned char)c]; }
