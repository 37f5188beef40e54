// read.h: the reader's entry points and its per-read state.
#pragma once

#include "io/io.h"

extern "C" {

extern object sSY;   // the symbol SYSTEM::Y
// *READ-DEFAULT-FLOAT-FORMAT* and the float format names, which the
// printer also compares with (SINGLE-FLOAT and DOUBLE-FLOAT in array.cpp).
extern object sLAread_default_float_formatA, sLshort_float, sLsingle_float, sLdouble_float, sLlong_float;
extern object standard_readtable, READtable, delimiting_char, dispatch_reader,
    default_dispatch_macro, siSsharp_comma, big_register_0, Vreadtable;
extern int READdefault_float_format, READbase, backq_level;
extern bool READsuppress, detect_eos_flag, in_list_flag, dot_flag, preserving_whitespace_flag,
    escape_flag;
extern int tok_leng;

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
void too_long_string(void);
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
