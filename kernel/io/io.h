// io.h: streams and their character-level operations, sockets among them,
// the I/O area's entry points for the other areas.  The reader, the printer, FORMAT and the file
// names add their own headers (read.h, print.h, format.h, pathname.h).
//
// The Lisp entry functions of this area (its LISP_FUNCTION and SI_FUNCTION
// definitions and the value-stack functions it registers by name, the reader
// macros among them) all may allocate and signal; their definitions carry no
// line that says so (core.h says what the other functions' first comment
// lines tell).
#pragma once

#include "types/types.h"

// What each stream mode is, written once.  input and output are the
// directions INPUT-STREAM-P and OUTPUT-STREAM-P give (a synonym follows its
// target and a user-defined stream has none, so both are false there);
// positioned: a file whose position and length are the FILE's (input,
// output, io); named_file: sm_object1 holds the file's name (the positioned
// modes and probe); own_file: a FILE of the stream's own, which a save
// detaches (the named files and sockets).  The operations that do more than
// ask a property switch on the mode.
struct stream_mode_info {
  enum smmode mode;
  bool input, output, positioned, named_file, own_file;
};
constexpr stream_mode_info stream_modes[] = {
    //                 input  output positioned named_file own_file
    {smm_input,          true,  false, true,  true,  true},
    {smm_output,         false, true,  true,  true,  true},
    {smm_io,             true,  true,  true,  true,  true},
    {smm_probe,          false, false, false, true,  true},
    {smm_synonym,        false, false, false, false, false},
    {smm_broadcast,      false, true,  false, false, false},
    {smm_concatenated,   true,  false, false, false, false},
    {smm_two_way,        true,  true,  false, false, false},
    {smm_echo,           true,  true,  false, false, false},
    {smm_string_input,   true,  false, false, false, false},
    {smm_string_output,  false, true,  false, false, false},
    // No function makes one; kept because the modes are numbered (compiled
    // code and saved worlds know socket as 12) and loaded code may make one.
    {smm_user_defined,   false, false, false, false, false},
    {smm_socket,         true,  true,  false, false, true},
};
constexpr int stream_mode_count = (int)(sizeof stream_modes / sizeof *stream_modes);
constexpr bool stream_modes_in_enum_order() {
  for (int i = 0; i < stream_mode_count; i++)
    if ((int)stream_modes[i].mode != i) return false;
  return true;
}
static_assert(stream_modes_in_enum_order() && stream_mode_count == smm_socket + 1,
              "stream_modes has one row per smmode, in the enum's order");
// The row of strm's mode; a mode past the table is damaged memory.
static inline const stream_mode_info &stream_mode_of(object strm) {
  unsigned m = (unsigned)as_stream(strm)->sm_mode;
  if (m >= (unsigned)stream_mode_count) error("illegal stream mode");
  return stream_modes[m];
}

extern "C" {

extern object terminal_io, standard_io, stderr_stream;
extern object sLAterminal_ioA, sLAstandard_inputA, sLAstandard_outputA, sLAerror_outputA,
    sLAquery_ioA, sLAdebug_ioA, sLAtrace_outputA, sSAignore_eof_on_terminal_ioA,
    sSAallow_gzipped_fileA, sLstring_char;

int readc_stream(object strm);
void unreadc_stream(int c, object strm);
// writec_stream(c, strm), which compiled code calls, is declared in cmpinclude.h.
void writestr_stream(const char *s, object strm);
// Delivers every open file stream's output, and the standard output's when
// standard_output, reporting on the standard error each that could not be
// written; true when one could not.
bool flush_file_streams_at_exit(bool standard_output);
void writes_stream(const char *s, int32_t n, object strm);
// The characters of the string str from start to end, as writec_stream
// would write them one by one.
void write_string_chars(object str, int32_t start, int32_t end, object strm);
// Delivers strm's buffered output (FORCE-OUTPUT, FINISH-OUTPUT).
void flush_stream(object strm);
// The end of a printing operation: delivers strm's output where someone may
// be waiting for it (the terminal, a pipe, a socket); a regular file's stays
// in its buffer until the buffer is full or the output is forced.
void flush_interactive(object strm);
int stream_at_end(object strm);
int listen_stream(object strm);
bool clear_terminal_eof(object strm);
int64_t file_position(object strm);
int file_position_set(object strm, int64_t disp);
int64_t file_length(object strm);
int file_column(object strm);
int input_stream_p(object strm);
int output_stream_p(object strm);
object stream_element_type(object strm);
void close_stream(object strm);
object make_stream(enum smmode mode);
object make_two_way_stream(object in, object out);
object make_echo_stream(object in, object out);
object make_string_input_stream(object string, int32_t start, int32_t end);
object make_string_output_stream(int32_t n);
object get_output_stream_string(object strm);
void setup_stream_buffer(object strm);
void deallocate_stream_buffer(object strm);
object coerce_stream(object strm, int output_p);
// Signals "illegal stream mode": a user-defined stream asked what it has no
// function for (no function makes such a stream; one made elsewhere gets
// the ordinary error).
[[noreturn]] void illegal_user_stream(void);
int getOneChar(FILE *fp);
object open_stream(object fn, enum smmode smm, object if_exists, object if_does_not_exist);
// A file stream over fp with its own buffer.  Allocates.
object file_stream(enum smmode smm, FILE *fp, object fn, object element_type);

[[noreturn]] void end_of_stream(object strm);
[[noreturn]] void closed_stream(object strm);
[[noreturn]] void cannot_read(object strm);
[[noreturn]] void cannot_write(object strm);
[[noreturn]] void cannot_open(object fn);
[[noreturn]] void cannot_create(object fn);

// The file name a stream was opened on, for file streams of modes 0 to 3.
object stream_file_name(object strm);
// A file stream's size in bytes by fstat, or -1.
int64_t file_len(FILE *fp);

void init_file(void);
void init_file_streams(void);
extern object FASL_string, LSP_string;   // "o" and "lsp", the types LOAD tries
void init_file_function(void);
// A restarted world points its standard streams at this process's FILEs and
// forgets every other file stream's FILE, which belonged to the saving
// process.
void restart_streams(void);
void restart_read(void);   // the reader's state outside every read, at a restart
// A save takes every file stream's FILE away, but the standard ones', while
// it writes the world, and gives them back after: the list of them, null
// when there was no memory for it (the saved world's start then looks for
// them itself).
struct detached_stream *detach_file_streams(int32_t *count);
void reattach_file_streams(struct detached_stream *list, int32_t count);

// Sockets (socket.cpp): a socket-mode stream reads its descriptor through
// a push-back string.
int getCharTarviSocket(object strm, object block);
void ungetCharTarviSocket(int c, object strm);
void init_unixsock_function(void);

}  // extern "C"

#define STREAM_FILE_COLUMN(s) (as_stream(s)->sm_int1)
