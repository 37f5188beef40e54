// pp.cpp: the pretty-printing queue.
//
// While pretty printing, the printer's characters and six layout codes go
// into a small ring; the ring is drained greedily: a group that fits in the
// rest of the line is written flat, one that does not is broken at its
// blanks with indentation taken from the group's columns.
//
// A group whose fate needs more codes than the ring holds (a long line, or
// many nested groups that count few columns), or one that would break
// inside more broken groups than the indentation stack holds, is printed
// plainly: its queued codes and the rest of it, as they come, are written as
// flat output, and `flat_depth` counts its groups still open.  A blank whose decision needs
// more codes is decided with what is queued.
#include "io/print.h"

enum { QSIZE = 128, ISIZE = 256 };

static inline struct pp_record *R() { return printStructBufp; }
static inline int qat(int k) { return R()->queue[(R()->queue_head + k) % QSIZE]; }
static inline void consume() {
  R()->queue_head = (R()->queue_head + 1) % QSIZE;
  R()->queue_count--;
}
// Allocates; may signal.
static inline int column() {
  int c = file_column(PRINTstream);
  return c < 0 ? 0 : c;
}

// Allocates; may signal.
// One code as flat output: a character as itself, a blank as a space, the
// other layout codes as nothing.
static void write_code_flat(int c) {
  if (c < 256) writec_stream(c, PRINTstream);
  else if (c == PP_BLANK || c == PP_OP_BLANK || c == PP_FORCED_BLANK) writec_stream(' ', PRINTstream);
}

// Allocates; may signal.
// Write k codes from the head flat.
static void write_flat(int k) {
  for (int i = 0; i < k; i++) {
    int c = qat(0);
    consume();
    write_code_flat(c);
  }
}

// Allocates; may signal.
static void line_break() {
  consume();
  writec_stream('\n', PRINTstream);
  for (int i = 0; i < R()->indent_stack[R()->indent_top]; i++) writec_stream(' ', PRINTstream);
  R()->line_indent_top = R()->indent_top;
}

// Allocates; may signal.
// Decide a blank at the head: false when more codes are needed first.
static bool break_decision(int force) {
  if (R()->line_indent_top > R()->indent_top) {
    line_break();
    return true;
  }
  int room = line_length - column() - 1;
  int depth = 1, p = 0, b = 0, k = 1;
  bool ended = false;
  for (; k < R()->queue_count && p < room; k++) {
    int c = qat(k);
    if (c == PP_OPEN) {
      depth++;
    } else if (c == PP_CLOSE) {
      if (--depth == 0) {
        write_flat(k);
        return true;
      }
    } else if (depth == 1 && c == PP_SET_INDENT) {
      ended = true;
      break;
    } else if (depth == 1 && c == PP_BLANK) {
      b = k;
      p++;
    } else if (depth == 1 && c == PP_OP_BLANK) {
      ended = true;
      break;
    } else if (depth == 1 && c == PP_FORCED_BLANK) {
      b = k;
      ended = true;
      break;
    } else if (c != PP_SET_INDENT) {
      p++;
    }
  }
  if (!ended && k >= R()->queue_count && !force) return false;
  if (b) write_flat(b);
  else line_break();
  return true;
}

// Allocates; may signal.
// One code of a plainly printed group: flat output, its groups counted.
static void write_plain(int c) {
  if (c == PP_OPEN) R()->flat_depth++;
  else if (c == PP_CLOSE) R()->flat_depth--;
  else write_code_flat(c);
}

// Allocates; may signal.
// The group opening at the head is printed plainly: its queued codes now,
// the rest as they come.
static void print_head_group_plainly() {
  consume();
  R()->flat_depth = 1;
  while (R()->queue_count > 0 && R()->flat_depth > 0) {
    int c = qat(0);
    consume();
    write_plain(c);
  }
}

static bool flush_step(int force);

// May signal.
// Drain the queue until it has room for a code, or until a group is being
// printed plainly (draining may start one).
static void make_room() {
  flush_queue(0);
  while (R()->flat_depth == 0 && R()->queue_count >= QSIZE) {
    // The head waits for codes that cannot be queued.
    if (qat(0) == PP_OPEN) print_head_group_plainly();
    else flush_step(1);
    if (R()->flat_depth == 0) flush_queue(0);
  }
}

// Allocates; may signal.
extern "C" void writec_queue(int c) {
  if (R()->flat_depth == 0 && R()->queue_count >= QSIZE) make_room();
  if (R()->flat_depth > 0) {
    write_plain(c);
    return;
  }
  R()->queue[R()->queue_tail] = (int16_t)c;
  R()->queue_tail = (R()->queue_tail + 1) % QSIZE;
  R()->queue_count++;
}

// Allocates; may signal.
// Drain the code at the head: false when its decision needs codes that are
// not queued yet (never with force).
static bool flush_step(int force) {
  int c = qat(0);
  int col = column();
  if (c < 256) {
    writec_stream(c, PRINTstream);
    consume();
    return true;
  }
  switch (c) {
    case PP_CLOSE:
      R()->indent_top -= 2;
      consume();
      break;
    case PP_SET_INDENT:
      R()->indent_stack[R()->indent_top] = (int16_t)col;
      consume();
      break;
    case PP_OPEN: {
      int room = line_length - col - 1;
      int depth = 1, p = 0, k = 1;
      for (; k < R()->queue_count && p < room; k++) {
        int d = qat(k);
        if (d == PP_OPEN) depth++;
        else if (d == PP_CLOSE) depth--;
        else if (d != PP_SET_INDENT) p++;
        if (depth == 0) {
          k++;
          break;
        }
      }
      if (depth == 0) {
        write_flat(k);
        break;
      }
      if (k >= R()->queue_count && !force) return false;
      // A group broken inside as many broken groups as the indentation
      // stack holds is printed plainly.
      if (R()->indent_top + 2 > ISIZE - 1) {
        print_head_group_plainly();
        break;
      }
      consume();
      ++R()->indent_top;
      R()->indent_stack[R()->indent_top] = (int16_t)col;
      ++R()->indent_top;
      R()->indent_stack[R()->indent_top] = (int16_t)col;
      break;
    }
    case PP_OP_BLANK: {
      int i = R()->indent_stack[R()->indent_top];
      if (i < line_length / 2 && col - i <= 7) {
        writec_stream(' ', PRINTstream);
        R()->indent_stack[R()->indent_top] = (int16_t)column();
        consume();
        break;
      }
      if (i < line_length / 2) R()->indent_stack[R()->indent_top] = R()->indent_stack[R()->indent_top - 1] + 4;
      return break_decision(force);
    }
    case PP_FORCED_BLANK:
      R()->indent_stack[R()->indent_top] = R()->indent_stack[R()->indent_top - 1] + 2;
      line_break();
      break;
    case PP_BLANK: return break_decision(force);
    default: consume();
  }
  return true;
}

// Allocates; may signal.
extern "C" void flush_queue(int force) {
  while (R()->queue_count > 0)
    if (!flush_step(force)) return;
}
