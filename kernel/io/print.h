// print.h: the printer's control state and entry points.
#pragma once

#include "io/io.h"

extern "C" {

// Print control state, copied from the Lisp variables before each
// top-level print; write_object reads only these.
extern int PRINTescape, PRINTpretty, PRINTcircle, PRINTbase, PRINTradix, PRINTgensym,
    PRINTlevel, PRINTlength, PRINTarray, PRINTpackage, PRINTstructure;
extern object PRINTcase, PRINTstream;
extern object *PRINTvs_top, *PRINTvs_limit;
extern void (*write_ch_fun)(int);
extern int line_length;
extern object sKupcase, sKdowncase, sKcapitalize;

// Layout codes of the pretty-printing queue.
enum {
  PP_OPEN = 256, PP_CLOSE = 257, PP_SET_INDENT = 258, PP_BLANK = 259, PP_OP_BLANK = 260,
  PP_FORCED_BLANK = 261
};

struct pp_record {
  int16_t queue[128];
  int16_t indent_stack[256];
  int queue_head, queue_tail, queue_count, indent_top, line_indent_top;
  int flat_depth;   // groups of a plainly printed group still open (0: none)
};
extern struct pp_record *printStructBufp;

void write_object(object x, int level);
void call_structure_print_function(object x, int level);   // calls Lisp
void setupPRINTdefault(object x);
void setupPRINTcircle(object x, int dogensyms);
void cleanupPRINT(void);
void write_object_by_default(object x);
void terpri_by_default(void);
object princ(object x, object strm);
object print(object x, object strm);
void write_string(object str, object strm);
void pp(object x);
void write_str(const char *s);
// n characters of a C buffer through the sink, in one stream operation when
// the sink is the stream itself.
void write_buf(const char *s, int32_t n);
void write_decimal(int32_t n);
void write_addr(uintptr_t n);
bool potential_number_p(object sym, int base);

void writec_PRINTstream(int c);
void writec_queue(int c);
void flush_queue(int force);
void reset_queue(void);

// Numbers.
void write_base(void);
void write_integer(object x);
void edit_double(int n, double d, int *sign, char *buf, int *exp);
void write_double(double d, int marker, int shortp);
void write_number(object x, int level);

// Characters gathered on the C stack and written through the sink a run at
// a time.
enum { PRINT_RUN = 256 };
struct print_run {
  char chars[PRINT_RUN];
  int32_t n = 0;
};
void flush_run(struct print_run *r);
// Allocates; may signal.
static inline void put_run(struct print_run *r, char c) {
  if (r->n == PRINT_RUN) flush_run(r);
  r->chars[r->n++] = c;
}

void init_print(void);
void init_print_function(void);

}  // extern "C"
