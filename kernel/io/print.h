// print.h: the printer's control state and entry points.
#pragma once

#include "io/io.h"
#include "core/frames.h"

extern "C" {

extern int line_length;   // the width the pretty printer fills
extern object sKupcase, sKdowncase, sKcapitalize;
extern object sSAprint_nansA;   // SI::*PRINT-NANS*: true, the printer writes a NaN or infinity, not signals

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

// The printer's state for one top-level print: the print control options
// copied from the Lisp variables, the destination, the bounds of the circle
// table on the value stack, the sink and the pretty-printing record.  It
// lives in the C frame of the print that set it up (the collector's scan of
// the machine stack sees its objects) and never in the saved world;
// current_print points at the innermost, so a print started inside another
// (a structure's print function, FORMAT called from one) has its own and
// leaves the outer one as it was.  write_object reads only the current one.
struct print_state {
  int PRINTescape, PRINTpretty, PRINTcircle, PRINTbase, PRINTradix, PRINTgensym, PRINTlevel,
      PRINTlength, PRINTarray, PRINTpackage, PRINTstructure;
  object PRINTcase, PRINTstream;
  object *PRINTvs_top, *PRINTvs_limit;
  void (*write_ch_fun)(int);
  struct pp_record *printStructBufp;
};
extern struct print_state *current_print;

// The fields of the current state under their own names.
#define PRINTescape (current_print->PRINTescape)
#define PRINTpretty (current_print->PRINTpretty)
#define PRINTcircle (current_print->PRINTcircle)
#define PRINTbase (current_print->PRINTbase)
#define PRINTradix (current_print->PRINTradix)
#define PRINTgensym (current_print->PRINTgensym)
#define PRINTlevel (current_print->PRINTlevel)
#define PRINTlength (current_print->PRINTlength)
#define PRINTarray (current_print->PRINTarray)
#define PRINTpackage (current_print->PRINTpackage)
#define PRINTstructure (current_print->PRINTstructure)
#define PRINTcase (current_print->PRINTcase)
#define PRINTstream (current_print->PRINTstream)
#define PRINTvs_top (current_print->PRINTvs_top)
#define PRINTvs_limit (current_print->PRINTvs_limit)
#define write_ch_fun (current_print->write_ch_fun)
#define printStructBufp (current_print->printStructBufp)

void write_object(object x, int level);
void call_structure_print_function(object x, int level);   // calls Lisp
void setupPRINTdefault(object x);
void setupPRINTcircle(object x, int dogensyms);
void cleanupPRINT(void);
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

// Allocates; may signal.
// Runs body with a state of its own in this frame, a copy of the current
// one that body sets up, and restores the caller's state on every way out.
template <class Body> static inline void with_print_state(Body body) {
  struct print_state s = *current_print;
  with_current_state(current_print, &s, body);
}
