// stream.cpp: stream objects and their character-level operations.
//
// Every stream is one t_stream object whose behaviour is chosen by its mode.
// Synonym, two-way and echo streams pass most operations on to another
// stream: each operation first finds the stream it acts on (acting_stream,
// by the operation's route), then is one switch on the modes that do the
// work; those that only ask what a mode is (its directions, whether a file
// is behind it) read the mode table in io.h.  File streams wrap a
// standard-I/O FILE with a private 8192-byte buffer; broadcast and
// concatenated streams hold lists of streams; string streams read from or
// append to a string.
//
// Output to a regular file waits in its buffer until the buffer is full or
// the output is forced (FORCE-OUTPUT, FINISH-OUTPUT, CLOSE, the end of the
// process); output that someone may be waiting for, to the terminal, a
// pipe, a socket or a device, is delivered at the end of every printing
// operation (flush_interactive).
#include "io/io.h"
#include "types/chars.h"
#include "host/host.h"
#include "io/pathname.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

enum { STREAM_BUFFER_SIZE = 8192, MAX_STRING_DIM = 16777215 };

WORLD object terminal_io, standard_io, stderr_stream;
LISP_SYMBOL_IN(init_file, sLstring_char, "STRING-CHAR");


// A mode past the last: damaged memory.
[[noreturn]] static void illegal_mode() {
  error("illegal stream mode");
}

// Signals.  A user-defined stream asked what it has no function for.
extern "C" void illegal_user_stream(void) {
  FEerror("illegal stream mode", 0);
}

// Signals the error msg about strm; the stream errors below signal theirs.
static void stream_error(const char *msg, object strm) {
  FEerror(msg, 1, strm);
}

// Signals.
extern "C" void end_of_stream(object strm) {
  stream_error("Unexpected end of ~S.", strm);
  __builtin_unreachable();
}
// Signals.
extern "C" void closed_stream(object strm) {
  stream_error("The stream ~S is already closed.", strm);
  __builtin_unreachable();
}
// Signals.
extern "C" void cannot_read(object strm) {
  stream_error("Cannot read the stream ~S.", strm);
  __builtin_unreachable();
}
// Signals.
extern "C" void cannot_write(object strm) {
  stream_error("Cannot write to the stream ~S.", strm);
  __builtin_unreachable();
}
// Signals.
[[noreturn]] static void cannot_unread(object strm) {
  stream_error("Cannot unread the stream ~S.", strm);
  __builtin_unreachable();
}
// Signals.
[[noreturn]] static void cannot_flush(object strm) {
  stream_error("Cannot flush the stream ~S.", strm);
  __builtin_unreachable();
}
// Signals.
[[noreturn]] static void cannot_listen(object strm) {
  stream_error("Can't listen to ~S.", strm);
  __builtin_unreachable();
}
// Signals: a stream of a mode that cannot go the operation's way (way is
// false: the mode table's direction) gets refuse's error; any other mode
// that reaches an operation's switch without a case is damaged memory.
[[noreturn]] static void refused(object strm, bool way, void (*refuse)(object)) {
  if (!way) refuse(strm);
  illegal_mode();
}

// Signals that the file fn cannot be opened; cannot_create, that it cannot
// be created.
extern "C" void cannot_open(object fn) {
  FEerror("Cannot open the file ~A.", 1, fn);
}
// Signals.
extern "C" void cannot_create(object fn) {
  FEerror("Cannot create the file ~A.", 1, fn);
}

// Allocates; may signal.
// The stream a synonym stream stands for.
// Every standard stream leads to *TERMINAL-IO*: when it holds no stream,
// it is given the terminal back before the error, or the report of that
// error would fail the same way, and so on for ever.
static object synonym_target(object strm) {
  object sym = as_stream(strm)->sm_object0;
  object v = as_symbol(sym)->s_dbind;
  if (sym == sLAterminal_ioA && (v == OBJNULL || type_of(v) != t_stream))
    standard_value_lost(sym, terminal_io, "The value of *TERMINAL-IO*, ~S, was not a stream.");
  v = symbol_value(sym);
  check_stream(v);
  return v;
}

// How an operation goes through the streams that only pass it on.  A
// synonym stream passes every operation to its target.  A two-way or an echo
// stream passes one that reads or asks about input to its input side, one
// that writes or asks about output to its output side, and keeps those
// that ask about the stream itself (its position, its direction); an echo
// stream reads and unreads itself, as it echoes what it reads.  Reading the
// terminal delivers what was written to it first, the prompt the user
// answers.  Broadcast and concatenated streams hold lists of streams, and
// each operation says what it does with them.
struct route {
  enum { itself, input, output } side;
  bool echo_reads;   // an echo stream does the work itself
  bool prompts;      // terminal_io delivers its output before passing it on
};
static constexpr route SYNONYMS_ONLY{route::itself, false, false}, INPUT{route::input, false, false},
    OUTPUT{route::output, false, false}, READING{route::input, true, true},
    UNREADING{route::input, true, false}, AT_END{route::input, false, true};

// Allocates; may signal.
// The stream an operation on strm acts on, by its route.
[[gnu::always_inline]] static inline object acting_stream(object strm, route r) {
  for (;;) {
    switch (as_stream(strm)->sm_mode) {
      case smm_synonym: strm = synonym_target(strm); continue;
      case smm_echo:
        if (r.echo_reads) return strm;
        [[fallthrough]];
      case smm_two_way:
        if (r.side == route::itself) return strm;
        if (r.prompts && strm == terminal_io) flush_stream(as_stream(strm)->sm_object1);
        strm = r.side == route::input ? as_stream(strm)->sm_object0 : as_stream(strm)->sm_object1;
        continue;
      default: return strm;
    }
  }
}

// May signal.
static inline FILE *open_fp(object strm) {
  FILE *fp = as_stream(strm)->sm_fp;
  if (!fp) closed_stream(strm);
  return fp;
}

static inline void advance_column(object strm, int c) {
  int32_t &col = STREAM_FILE_COLUMN(strm);
  if (c == '\n') col = 0;
  else if (c == '\t') col = (col & ~07) + 8;
  else col++;
}

// The column after the run of n characters at s, as advance_column gives
// it character by character: what follows the last newline counts, a tab
// there rounding up.
static void advance_column_run(object strm, const char *s, int32_t n) {
  const char *end = s + n;
  if (const char *nl = (const char *)memrchr(s, '\n', (size_t)n)) {
    STREAM_FILE_COLUMN(strm) = 0;
    s = nl + 1;
  }
  if (!memchr(s, '\t', (size_t)(end - s))) {
    STREAM_FILE_COLUMN(strm) += (int32_t)(end - s);
    return;
  }
  for (; s < end; s++) advance_column(strm, (unsigned char)*s);
}

static bool is_terminal_input(FILE *fp) {
  return terminal_io && as_stream(as_stream(terminal_io)->sm_object0)->sm_fp == fp;
}

static bool ignore_eof_on_terminal() {
  return sSAignore_eof_on_terminal_ioA && as_symbol(sSAignore_eof_on_terminal_ioA)->s_dbind != Cnil;
}

// The stream's file is a regular file (or a disk): its reads never block,
// and nobody waits for its output line by line.
static constexpr unsigned char REGULAR_FILE = 1u << tarvi_sm_never_waits;

// Note whether the stream's file is a regular file; allocates nothing.
// Only terminals, pipes, sockets and other devices can block a read: the
// keyboard interrupt needs a wait before their reads, a regular file needs
// none.
static void note_waiting(object strm) {
  struct stat st;
  if (fstat(fileno(as_stream(strm)->sm_fp), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
    as_stream(strm)->sm_flags |= REGULAR_FILE;
  else
    as_stream(strm)->sm_flags &= (unsigned char)~REGULAR_FILE;
}

static void reopen_console(FILE *fp) {
  if (!freopen("/dev/tty", "r", fp)) error("can't reopen the console");
  note_waiting(as_stream(terminal_io)->sm_object0);
}


// Allocates.
// Wait for one character after getc failed without end of file; EOF when
// there is none.  A read cut short by a signal is tried again; any other
// read error (a directory, a closed descriptor) would fail the same way
// for ever, so the stream ends there, as at end of file.
extern "C" int getOneChar(FILE *fp) {
  int fd = fileno(fp);
  int err = errno;
  for (;;) {
    if (err != EINTR && err != EAGAIN) return EOF;
    clearerr(fp);
    if (signals_pending) deliver_pending_signals();
    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, 200);
    if (ready < 0 && errno != EINTR) return EOF;
    err = EINTR;
    if (ready <= 0) continue;
    int ch = getc(fp);
    if (signals_pending) deliver_pending_signals();
    if (ch != EOF || feof(fp)) return ch;
    err = errno;
  }
}

// Nothing is left in the stream's own buffer, so the next getc would read
// from the descriptor.
static bool input_buffer_empty(FILE *fp) { return fp->_IO_read_ptr >= fp->_IO_read_end; }

// Allocates.
// Wait until the descriptor has input, taking the signals that arrive
// meanwhile.  A keyboard interrupt may enter a break loop that reads the
// same stream; it must find the stream's buffer at rest, never in the middle
// of a getc, so the wait is here and the getc that follows never blocks.
// While it waits, a keyboard interrupt is handled at once (the level of a
// blocking read).
static void wait_for_input(FILE *fp) {
  struct pollfd p = {fileno(fp), POLLIN, 0};
  for (;;) {
    if (signals_pending) deliver_pending_signals();
    int saved = begin_interruptible_wait();
    int r = poll(&p, 1, 200);
    end_interruptible_wait(saved);
    if (r > 0 || (r < 0 && errno != EINTR)) return;
  }
}

// Allocates.
// getc with every signal held back until it returns.
static int getc_undisturbed(FILE *fp) {
  int saved = begin_no_interrupt();
  int c = getc(fp);
  end_no_interrupt(saved);
  if (signals_pending) deliver_pending_signals();
  return c;
}

// Allocates.
// getc, leaving the stream's buffer at rest while it waits for input.
static int getc_at_rest(object strm, FILE *fp) {
  if (!input_buffer_empty(fp)) return getc_unlocked(fp);
  if (!(as_stream(strm)->sm_flags & REGULAR_FILE)) wait_for_input(fp);
  return getc_undisturbed(fp);
}

// Allocates; may signal.
static int read_file_char(object strm) {
  FILE *fp = open_fp(strm);
  int c = getc_at_rest(strm, fp);
  if (likely(c != EOF)) return c;
  if (feof(fp)) {
    if (!is_terminal_input(fp) || !ignore_eof_on_terminal()) end_of_stream(strm);
    reopen_console(fp);
  }
  c = getOneChar(fp);
  if (c == EOF) end_of_stream(strm);
  return c;
}

// Allocates: gives a string output stream's string a fresh body of dim
// characters.
static void regrow_string(object strm, int64_t dim) {
  char *body = alloc_contblock((int32_t)dim);
  object s = as_stream(strm)->sm_object0;   // the allocation may have moved the old body
  memcpy(body, as_string(s)->st_self, as_string(s)->st_fillp);
  as_string(s)->st_self = body;
  as_string(s)->st_dim = (int32_t)dim;
}

// Allocates (a fresh body) and may signal (a string that cannot grow):
// appends c to a string output stream's string.
static void append_to_string(object strm, int c) {
  object s = as_stream(strm)->sm_object0;
  if (as_string(s)->st_fillp >= as_string(s)->st_dim) {
    if (!as_string(s)->st_adjustable) FEerror("The string ~S is not adjustable.", 1, s);
    int64_t dim = 2 * (int64_t)as_string(s)->st_dim + 16;
    if (dim > MAX_STRING_DIM) FEerror("Can't extend the string.", 0);
    regrow_string(strm, dim);
    s = as_stream(strm)->sm_object0;
  }
  as_string(s)->st_self[as_string(s)->st_fillp++] = (char)c;
}

// The user-defined stream's function in slot i of its structure.
static object user_slot(object strm, int i) { return as_structure(as_stream(strm)->sm_object1)->str_self[i]; }

// May signal, and calls Lisp for a user-defined stream: the next character
// of strm.
extern "C" int readc_stream(object strm) {
  strm = acting_stream(strm, READING);
  switch (as_stream(strm)->sm_mode) {
    case smm_input:
    case smm_io: return read_file_char(strm);
    case smm_concatenated: {
      for (object l = as_stream(strm)->sm_object0; l != Cnil; l = as_stream(strm)->sm_object0) {
        if (!stream_at_end(as_cons(l)->c_car)) return readc_stream(as_cons(l)->c_car);
        as_stream(strm)->sm_object0 = as_cons(l)->c_cdr;
      }
      end_of_stream(strm);
    }
    case smm_echo: {
      int c = readc_stream(as_stream(strm)->sm_object0);
      if (as_stream(strm)->sm_int0 == 0) writec_stream(c, as_stream(strm)->sm_object1);
      else as_stream(strm)->sm_int0--;
      return c;
    }
    case smm_string_input: {
      if (as_stream(strm)->sm_int0 >= as_stream(strm)->sm_int1) end_of_stream(strm);
      object s = as_stream(strm)->sm_object0;
      return (int8_t)as_string(s)->st_self[as_stream(strm)->sm_int0++];
    }
    case smm_user_defined: {
      object r = ifuncall(user_slot(strm, 1), 1, strm);
      if (type_of(r) == t_fixnum) return fix(r);
      if (type_of(r) == t_character) return char_code(r);
      illegal_user_stream();
    }
    case smm_socket: return getCharTarviSocket(strm, Ct);
    default: refused(strm, stream_mode_of(strm).input, cannot_read);
  }
}

// May signal, and calls Lisp for a user-defined stream: puts c back.
extern "C" void unreadc_stream(int c, object strm) {
  for (;;) {
    strm = acting_stream(strm, UNREADING);
    switch (as_stream(strm)->sm_mode) {
      case smm_input:
      case smm_io: ungetc(c, open_fp(strm)); return;
      case smm_concatenated:
        if (as_stream(strm)->sm_object0 == Cnil) cannot_unread(strm);
        strm = as_cons(as_stream(strm)->sm_object0)->c_car;
        continue;
      case smm_echo:
        unreadc_stream(c, as_stream(strm)->sm_object0);
        as_stream(strm)->sm_int0++;
        return;
      case smm_string_input:
        if (as_stream(strm)->sm_int0 <= 0) cannot_unread(strm);
        as_stream(strm)->sm_int0--;
        return;
      case smm_user_defined:
        if (as_stream(strm)->sm_fp && user_slot(strm, 7) == Cnil) ungetc(c, as_stream(strm)->sm_fp);
        else ifuncall(user_slot(strm, 7), 1, strm);
        return;
      case smm_socket: {
        ungetCharTarviSocket(c, strm);
        return;
      }
      default: refused(strm, stream_mode_of(strm).input, cannot_unread);
    }
  }
}

// Allocates (a growing string), may signal, and calls Lisp for a
// user-defined stream: writes c to strm.
extern "C" int writec_stream(int c, object strm) {
  strm = acting_stream(strm, OUTPUT);
  switch (as_stream(strm)->sm_mode) {
    case smm_output:
    case smm_io:
    case smm_socket:
      advance_column(strm, c);
      putc_unlocked(c, open_fp(strm));
      return c;
    case smm_broadcast:
      for (object l = as_stream(strm)->sm_object0; l != Cnil; l = as_cons(l)->c_cdr) writec_stream(c, as_cons(l)->c_car);
      return c;
    case smm_string_output:
      advance_column(strm, c);
      append_to_string(strm, c);
      return c;
    case smm_user_defined:
      ifuncall(user_slot(strm, 2), 2, strm, make_fixnum(c));
      return c;
    default: refused(strm, stream_mode_of(strm).output, cannot_write);
  }
}

// Allocates; may signal.
extern "C" void writestr_stream(const char *s, object strm) { writes_stream(s, (int32_t)strlen(s), strm); }

// The dimension a string output stream's string reaches when characters
// are appended one at a time until it holds need of them, or -1 when one of
// those steps would pass the largest string.
static int64_t grown_dim(int64_t dim, int64_t need) {
  while (dim < need) {
    dim = 2 * dim + 16;
    if (dim > MAX_STRING_DIM) return -1;
  }
  return dim;
}
// Allocates; may signal.
// n characters at once, as n calls of writec_stream would write them; at()
// gives where they are, asked again after anything that may allocate, so
// that they may be a string's body, which a collection may move.
template <class At>
static void write_chars(At at, int32_t n, object strm) {
  strm = acting_stream(strm, OUTPUT);
  switch (as_stream(strm)->sm_mode) {
    case smm_output:
    case smm_io:
    case smm_socket: {
      FILE *fp = open_fp(strm);
      const char *s = at();
      advance_column_run(strm, s, n);
      fwrite(s, 1, (size_t)n, fp);
      return;
    }
    case smm_string_output: {
      object str = as_stream(strm)->sm_object0;
      int64_t need = as_string(str)->st_fillp + (int64_t)n;
      if (need > as_string(str)->st_dim) {
        // A string that cannot grow so far gives its error where writing
        // character by character would.
        int64_t dim = as_string(str)->st_adjustable ? grown_dim(as_string(str)->st_dim, need) : -1;
        if (dim < 0) break;
        regrow_string(strm, dim);
        str = as_stream(strm)->sm_object0;
      }
      const char *s = at();
      advance_column_run(strm, s, n);
      memcpy(as_string(str)->st_self + as_string(str)->st_fillp, s, (size_t)n);
      as_string(str)->st_fillp += n;
      return;
    }
    default: break;
  }
  for (int32_t i = 0; i < n; i++) writec_stream((unsigned char)at()[i], strm);
}

// Allocates; may signal.
// The characters must not lie in the heap.
extern "C" void writes_stream(const char *s, int32_t n, object strm) {
  write_chars([s] { return s; }, n, strm);
}

// Allocates; may signal.
extern "C" void write_string_chars(object str, int32_t start, int32_t end, object strm) {
  write_chars([str, start] { return (const char *)as_string(str)->st_self + start; }, end - start, strm);
}

// Allocates and may signal: a write to a file that failed (a full disk, /dev/full) is an
// error when the stream's output is delivered.  The standard output and error are
// left alone: their error report would fail the same way.
// Such a failure of the standard output is kept for the end of the process,
// whose status it makes a failure.
static int standard_output_error;

static void check_delivered(object strm, FILE *fp, int flushed) {
  if (flushed == 0 && !ferror(fp)) return;
  int err = errno ? errno : EIO;
  clearerr(fp);
  if (fp == stdout && !standard_output_error) standard_output_error = err;
  if (fp == stdout || fp == stderr) return;
  FEerror("Cannot write to ~S: ~A.", 2, strm, make_simple_string(strerror(err)));
}

// May signal, and calls Lisp for a user-defined stream: delivers strm's
// buffered output; unless forced, only where someone may be waiting for it,
// not to a regular file.
static void deliver_output(object strm, bool forced) {
  strm = acting_stream(strm, OUTPUT);
  switch (as_stream(strm)->sm_mode) {
    case smm_output:
    case smm_io:
    case smm_socket: {
      FILE *fp = open_fp(strm);
      // A write that failed when the buffer filled is reported at once,
      // with the reason the next attempt gives.
      bool wait = !forced && (as_stream(strm)->sm_flags & REGULAR_FILE) && !ferror(fp);
      errno = 0;
      check_delivered(strm, fp, wait ? 0 : fflush(fp));
      return;
    }
    case smm_broadcast:
      for (object l = as_stream(strm)->sm_object0; l != Cnil; l = as_cons(l)->c_cdr) deliver_output(as_cons(l)->c_car, forced);
      return;
    case smm_string_output: return;
    case smm_user_defined: ifuncall(user_slot(strm, 4), 1, strm); return;
    default: refused(strm, stream_mode_of(strm).output, cannot_flush);
  }
}

// May signal, and calls Lisp for a user-defined stream.
extern "C" void flush_stream(object strm) { deliver_output(strm, true); }
// May signal, and calls Lisp for a user-defined stream.
extern "C" void flush_interactive(object strm) { deliver_output(strm, false); }

// Allocates; may signal.
static int file_at_end(object strm) {
  FILE *fp = open_fp(strm);
  if (!input_buffer_empty(fp)) return 0;   // READ-CHAR asks before each character
  int c = getc_at_rest(strm, fp);
  if (c == EOF && !feof(fp)) c = getOneChar(fp);   // a read error ends the stream
  if (c == EOF) {
    if (is_terminal_input(fp) && ignore_eof_on_terminal()) {
      reopen_console(fp);
      return 0;
    }
    return 1;
  }
  if (c != EOF) ungetc(c, fp);
  return 0;
}

// Allocates; may signal.
extern "C" int stream_at_end(object strm) {
  strm = acting_stream(strm, AT_END);
  switch (as_stream(strm)->sm_mode) {
    case smm_input:
    case smm_io: return file_at_end(strm);
    case smm_concatenated:
      for (object l = as_stream(strm)->sm_object0; l != Cnil; l = as_stream(strm)->sm_object0) {
        if (!stream_at_end(as_cons(l)->c_car)) return 0;
        as_stream(strm)->sm_object0 = as_cons(l)->c_cdr;
      }
      return 1;
    case smm_string_input: return as_stream(strm)->sm_int0 >= as_stream(strm)->sm_int1;
    case smm_socket: return as_stream(strm)->sm_fd < 0;
    case smm_output:
    case smm_probe:
    case smm_broadcast:
    case smm_string_output:
    case smm_user_defined: return 0;
    default: illegal_mode();
  }
}

// May signal.
static int file_listen(object strm) {
  FILE *fp = open_fp(strm);
  if (feof(fp)) {
    if (!(is_terminal_input(fp) && ignore_eof_on_terminal())) return 0;
    reopen_console(fp);
  }
  if (fp->_IO_read_ptr < fp->_IO_read_end) return 1;
  int waiting = 0;
  if (ioctl(fileno(fp), FIONREAD, &waiting) == 0 && waiting > 0) return 1;
  return 0;
}

// Allocates; may signal.
extern "C" int listen_stream(object strm) {
  for (;;) {
    strm = acting_stream(strm, INPUT);
    switch (as_stream(strm)->sm_mode) {
      case smm_input:
      case smm_io: return file_listen(strm);
      case smm_concatenated:
        if (as_stream(strm)->sm_object0 == Cnil) return 0;
        strm = as_cons(as_stream(strm)->sm_object0)->c_car;
        continue;
      case smm_string_input: return as_stream(strm)->sm_int0 < as_stream(strm)->sm_int1;
      case smm_socket: {
        int c = getCharTarviSocket(strm, Cnil);
        if (c == -1) return 0;
        unreadc_stream(c, strm);
        return 1;
      }
      case smm_user_defined: illegal_mode();
      default: refused(strm, stream_mode_of(strm).input, cannot_listen);
    }
  }
}

// Allocates; may signal.
// Whether strm reads a terminal, through its synonyms, two-way and echo
// streams; when it does, the end of input typed there is forgotten, so
// that the next read waits for more.
extern "C" bool clear_terminal_eof(object strm) {
  strm = acting_stream(strm, INPUT);
  switch (as_stream(strm)->sm_mode) {
    case smm_input:
    case smm_io: {
      FILE *fp = as_stream(strm)->sm_fp;
      if (!fp || !isatty(fileno(fp))) return false;
      clearerr(fp);
      return true;
    }
    default: return false;
  }
}

extern "C" int64_t file_len(FILE *fp) {
  struct stat st;
  if (fstat(fileno(fp), &st)) return -1;
  return st.st_size;
}

// Allocates; may signal.
extern "C" int64_t file_position(object strm) {
  strm = acting_stream(strm, SYNONYMS_ONLY);
  switch (as_stream(strm)->sm_mode) {
    case smm_input:
    case smm_output:
    case smm_io: return ftello(open_fp(strm));
    case smm_string_output: return as_string(as_stream(strm)->sm_object0)->st_fillp;
    case smm_user_defined: illegal_user_stream();
    default: return -1;
  }
}

// Allocates; may signal.
extern "C" int file_position_set(object strm, int64_t disp) {
  strm = acting_stream(strm, SYNONYMS_ONLY);
  switch (as_stream(strm)->sm_mode) {
    case smm_input:
    case smm_output:
    case smm_io:
    case smm_socket: return fseeko(open_fp(strm), disp, SEEK_SET) ? -1 : 0;
    case smm_string_output: {
      // A position that is not a place in the text cannot be set.
      if (disp < 0 || disp > MAX_STRING_DIM) return -1;
      object s = as_stream(strm)->sm_object0;
      if (disp < as_string(s)->st_fillp) {
        as_string(s)->st_fillp = disp;
      } else {
        while (as_string(as_stream(strm)->sm_object0)->st_fillp < disp) writec_stream(' ', strm);
      }
      return 0;
    }
    case smm_user_defined: illegal_user_stream();
    default: return -1;
  }
}

// Allocates; may signal.
extern "C" int64_t file_length(object strm) {
  strm = acting_stream(strm, SYNONYMS_ONLY);
  if (as_stream(strm)->sm_mode == smm_user_defined) illegal_user_stream();
  return stream_mode_of(strm).positioned ? file_len(open_fp(strm)) : -1;
}

// Allocates; may signal.
extern "C" int file_column(object strm) {
  for (;;) {
    strm = acting_stream(strm, OUTPUT);
    switch (as_stream(strm)->sm_mode) {
      case smm_output:
      case smm_io:
      case smm_string_output:
      case smm_socket: return STREAM_FILE_COLUMN(strm);
      case smm_broadcast:
        for (object l = as_stream(strm)->sm_object0; l != Cnil; l = as_cons(l)->c_cdr) {
          int c = file_column(as_cons(l)->c_car);
          if (c >= 0) return c;
        }
        return -1;
      case smm_concatenated:
        if (as_stream(strm)->sm_object0 == Cnil) return -1;
        strm = as_cons(as_stream(strm)->sm_object0)->c_car;
        continue;
      default: return -1;
    }
  }
}

// Allocates; may signal.
// The direction of strm's mode, through its synonyms.
static const stream_mode_info &direction_of(object strm) {
  strm = acting_stream(strm, SYNONYMS_ONLY);
  if (as_stream(strm)->sm_mode == smm_user_defined) illegal_user_stream();
  return stream_mode_of(strm);
}

// Allocates; may signal.
extern "C" int input_stream_p(object strm) { return direction_of(strm).input; }

// Allocates; may signal.
extern "C" int output_stream_p(object strm) { return direction_of(strm).output; }

// Allocates; may signal.
extern "C" object stream_element_type(object strm) {
  for (;;) {
    strm = acting_stream(strm, INPUT);
    switch (as_stream(strm)->sm_mode) {
      case smm_input: case smm_output: case smm_io: case smm_probe: return as_stream(strm)->sm_object0;
      case smm_broadcast:
      case smm_concatenated:
        if (as_stream(strm)->sm_object0 == Cnil) return Ct;
        strm = as_cons(as_stream(strm)->sm_object0)->c_car;
        continue;
      case smm_string_input:
      case smm_string_output:
      case smm_socket: return sLstring_char;
      default: illegal_mode();
    }
  }
}

// Every stream with a FILE and a buffer of its own, open or detached by a
// save: OPEN's streams and the sockets' output sides, never the standard
// input and output.  The list keeps them alive: a stream dropped while open
// still owns its FILE, which must not write from a buffer the collector gave
// to another object, and its output is delivered when the process ends.
WORLD static object open_file_streams = Cnil;

// Allocates.
static void register_file_stream(object strm) {
  open_file_streams = make_cons(strm, open_file_streams);
}

static void unregister_file_stream(object strm) {
  for (object *p = &open_file_streams; *p != Cnil; p = &as_cons(*p)->c_cdr)
    if (as_cons(*p)->c_car == strm) {
      *p = as_cons(*p)->c_cdr;
      return;
    }
}

// Allocates and may signal: a buffer of strm's own for its FILE, in the contiguous area.
extern "C" void setup_stream_buffer(object strm) {
  char *buf = alloc_contblock(STREAM_BUFFER_SIZE);
  perm_writable(buf, STREAM_BUFFER_SIZE);
  as_stream(strm)->sm_buffer = buf;
  setvbuf(as_stream(strm)->sm_fp, buf, _IOFBF, STREAM_BUFFER_SIZE);
  note_waiting(strm);
  register_file_stream(strm);
}

extern "C" void deallocate_stream_buffer(object strm) {
  if (!as_stream(strm)->sm_buffer) {
    printf("no buffer? %x  \n", (unsigned)(uintptr_t)as_stream(strm)->sm_fp);
    return;
  }
  insert_contblock(as_stream(strm)->sm_buffer, STREAM_BUFFER_SIZE);
  as_stream(strm)->sm_buffer = nullptr;
}

// May signal (output that could not be written): fclose, then give the
// buffer back; the FILE uses it until it is closed.
static void close_file(object strm) {
  FILE *fp = as_stream(strm)->sm_fp;
  if (!fp) return;
  bool failed = fflush(fp) != 0 || ferror(fp);
  int err = errno;
  failed = fclose(fp) != 0 || failed;
  if (!failed) err = 0;
  else if (errno) err = errno;
  as_stream(strm)->sm_fp = nullptr;
  unregister_file_stream(strm);
  if (as_stream(strm)->sm_buffer) deallocate_stream_buffer(strm);
  object et = as_stream(strm)->sm_object0;
  if (consp(et) && as_cons(et)->c_car == sSAallow_gzipped_fileA) {
    // The decompressed copy of a compressed file is ours to remove.
    char name[HOST_NAME_BUFFER];   // made by the opening, no longer than this
    unlink(object_to_cstring(as_cons(et)->c_cdr, name, sizeof name));
  }
  if (failed) FEerror("Cannot write to ~S: ~A.", 2, strm, make_simple_string(strerror(err)));
}

// May signal, and calls Lisp for a user-defined stream: closes strm.
extern "C" void close_stream(object strm) {
  strm = acting_stream(strm, SYNONYMS_ONLY);
  switch (as_stream(strm)->sm_mode) {
    case smm_output:
      if (as_stream(strm)->sm_fp == stdout) FEerror("Cannot close the standard output.", 0);
      if (as_stream(strm)->sm_fp) fflush(as_stream(strm)->sm_fp);
      close_file(strm);
      return;
    case smm_input:
      if (as_stream(strm)->sm_fp == stdin) FEerror("Cannot close the standard input.", 0);
      close_file(strm);
      return;
    case smm_io:
    case smm_probe: close_file(strm); return;
    case smm_socket:
      if (as_stream(strm)->sm_fd <= 1) {
        fprintf(stderr, "tried Clsing %d ! as scoket \n", as_stream(strm)->sm_fd);  // sic: spelled so
        fflush(stderr);
      } else if (!as_stream(strm)->sm_fp) {
        close(as_stream(strm)->sm_fd);
      }
      // A side with a FILE owns its descriptor: fclose delivers what the
      // FILE holds and closes it once.
      as_stream(strm)->sm_fd = -1;
      close_file(strm);
      return;
    case smm_broadcast:
    case smm_concatenated:
      for (object l = as_stream(strm)->sm_object0; l != Cnil; l = as_cons(l)->c_cdr) close_stream(as_cons(l)->c_car);
      return;
    case smm_two_way:
    case smm_echo:
      close_stream(as_stream(strm)->sm_object0);
      close_stream(as_stream(strm)->sm_object1);
      return;
    case smm_string_input:
    case smm_string_output: return;
    default: illegal_mode();
  }
}

// Allocates: a stream of the mode with every field empty.
extern "C" object make_stream(enum smmode mode) {
  object x = alloc_object(t_stream);
  as_stream(x)->sm_fp = nullptr;
  as_stream(x)->sm_object0 = Cnil;
  as_stream(x)->sm_object1 = Cnil;
  as_stream(x)->sm_int0 = as_stream(x)->sm_int1 = 0;
  as_stream(x)->sm_buffer = nullptr;
  as_stream(x)->sm_mode = (char)mode;
  as_stream(x)->sm_flags = 0;
  as_stream(x)->sm_fd = -1;
  return x;
}

// Allocates: a two-way or echo stream of in and out.
static object make_pair_stream(enum smmode mode, object in, object out) {
  object x = make_stream(mode);
  as_stream(x)->sm_object0 = in;
  as_stream(x)->sm_object1 = out;
  return x;
}

extern "C" object make_two_way_stream(object in, object out) { return make_pair_stream(smm_two_way, in, out); }
extern "C" object make_echo_stream(object in, object out) { return make_pair_stream(smm_echo, in, out); }

// Allocates: a stream reading string from start to end.
extern "C" object make_string_input_stream(object string, int32_t start, int32_t end) {
  object x = make_stream(smm_string_input);
  as_stream(x)->sm_object0 = string;
  as_stream(x)->sm_int0 = start;
  as_stream(x)->sm_int1 = end;
  return x;
}

// Allocates: a stream writing to a fresh adjustable string of n characters.
extern "C" object make_string_output_stream(int32_t n) {
  object s = alloc_simple_string(n);
  as_string(s)->st_fillp = 0;
  as_string(s)->st_hasfillp = 1;
  as_string(s)->st_adjustable = 1;
  object x = make_stream(smm_string_output);
  as_stream(x)->sm_object0 = s;
  return x;
}

// Allocates: the text written to strm so far, which the stream forgets.
extern "C" object get_output_stream_string(object strm) {
  object s = as_stream(strm)->sm_object0;
  object r = copy_simple_string(s);     // copies once the new string is made
  as_string(s)->st_fillp = 0;
  return r;
}

// Allocates; may signal.
extern "C" object coerce_stream(object strm, int output_p) {
  check_stream(strm);
  strm = acting_stream(strm, output_p ? OUTPUT : INPUT);
  switch (as_stream(strm)->sm_mode) {
    case smm_input:
      if (output_p) cannot_write(strm);
      break;
    case smm_output:
      if (!output_p) cannot_read(strm);
      break;
    case smm_io:
    case smm_socket: break;
    default: return Cnil;
  }
  if (!as_stream(strm)->sm_fp) closed_stream(strm);
  return strm;
}

extern "C" object stream_file_name(object strm) { return as_stream(strm)->sm_object1; }

template <class F>
static void each_file_stream(F f) {
  for (object l = open_file_streams; l != Cnil; l = as_cons(l)->c_cdr) f(as_cons(l)->c_car);
}

extern "C" bool flush_file_streams_at_exit(bool standard_output) {
  bool failed = false;
  each_file_stream([&failed](object x) {
    FILE *fp = as_stream(x)->sm_fp;
    if (!fp || !stream_mode_of(x).output) return;
    errno = 0;
    if (fflush(fp) == 0 && !ferror(fp)) return;
    int err = errno ? errno : EIO;
    clearerr(fp);
    failed = true;
    object name = as_stream(x)->sm_object1;
    char buf[HOST_NAME_BUFFER];
    if (type_of(name) == t_string)
      fprintf(stderr, "Error: Cannot write to the file %s: %s.\n", object_to_cstring(name, buf, sizeof buf),
              strerror(err));
    else
      fprintf(stderr, "Error: Cannot write to a socket: %s.\n", strerror(err));
  });
  if (standard_output) {
    errno = 0;
    if ((fflush(stdout) != 0 || ferror(stdout)) && !standard_output_error)
      standard_output_error = errno ? errno : EIO;
    if (standard_output_error) {
      fprintf(stderr, "Error: Cannot write to the standard output: %s.\n", strerror(standard_output_error));
      standard_output_error = 0;
      failed = true;
    }
  }
  fflush(stderr);
  return failed;
}

struct detached_stream {
  object strm;
  FILE *fp;
  char *buffer;
};

extern "C" struct detached_stream *detach_file_streams(int32_t *count) {
  int32_t n = 0;
  each_file_stream([&n](object) { n++; });
  auto *list = (struct detached_stream *)malloc(sizeof(struct detached_stream) * (size_t)(n + 1));
  *count = 0;
  if (!list) return nullptr;
  each_file_stream([list, count](object x) {
    list[(*count)++] = {x, as_stream(x)->sm_fp, as_stream(x)->sm_buffer};
    as_stream(x)->sm_fp = nullptr;
    as_stream(x)->sm_buffer = nullptr;
  });
  return list;
}

extern "C" void reattach_file_streams(struct detached_stream *list, int32_t count) {
  if (!list) return;
  for (int32_t i = 0; i < count; i++) {
    as_stream(list[i].strm)->sm_fp = list[i].fp;
    as_stream(list[i].strm)->sm_buffer = list[i].buffer;
  }
  free(list);
}

extern "C" void restart_streams(void) {
  object in = as_stream(terminal_io)->sm_object0, out = as_stream(terminal_io)->sm_object1;
  // The other file streams' FILEs belonged to the saving process.
  each_file_stream([](object x) {
    as_stream(x)->sm_fp = nullptr;
    as_stream(x)->sm_buffer = nullptr;
  });
  open_file_streams = Cnil;
  as_stream(in)->sm_fp = stdin;
  as_stream(out)->sm_fp = stdout;
  as_stream(stderr_stream)->sm_fp = stderr;
  STREAM_FILE_COLUMN(stderr_stream) = 0;
  note_waiting(in);
  // A new process's output starts at the beginning of a line, whatever the
  // saving process had written.
  STREAM_FILE_COLUMN(out) = 0;
}

// Allocates and may signal: the standard streams.
extern "C" void init_file(void) {
  init_file_registrations();
  object name = make_simple_string("stdin");
  object in = make_stream(smm_input);
  as_stream(in)->sm_fp = stdin;
  as_stream(in)->sm_object0 = sLstring_char;
  as_stream(in)->sm_object1 = name;
  note_waiting(in);
  name = make_simple_string("stdout");
  object out = make_stream(smm_output);
  as_stream(out)->sm_fp = stdout;
  as_stream(out)->sm_object0 = sLstring_char;
  as_stream(out)->sm_object1 = name;
  terminal_io = make_two_way_stream(in, out);
  enter_mark_origin(&terminal_io);
  // The process's standard error, apart from the terminal streams, for
  // the reports of a run no one is typing at.
  name = make_simple_string("stderr");
  stderr_stream = make_stream(smm_output);
  as_stream(stderr_stream)->sm_fp = stderr;
  as_stream(stderr_stream)->sm_object0 = sLstring_char;
  as_stream(stderr_stream)->sm_object1 = name;
  enter_mark_origin(&stderr_stream);
  standard_io = make_stream(smm_synonym);
  enter_mark_origin(&standard_io);
  enter_mark_origin(&open_file_streams);
  // A call: the synonym stream names *TERMINAL-IO* before file.cpp makes it special.
  as_stream(standard_io)->sm_object0 = make_ordinary("*TERMINAL-IO*");
}
