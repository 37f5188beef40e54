// io.h: streams and their character-level operations, the I/O area's entry
// points for the other areas.  The reader, the printer, FORMAT and the file
// names add their own headers (read.h, print.h, format.h, pathname.h).
//
// The Lisp entry functions of this area (its LISP_FUNCTION and SI_FUNCTION
// definitions and the value-stack functions it registers by name, the reader
// macros among them) all may allocate and signal; their definitions carry no
// line that says so (core.h says what the other functions' first comment
// lines tell).
#pragma once

#include "types/types.h"

extern "C" {

extern object terminal_io, standard_io;
extern object sLAterminal_ioA, sLAstandard_inputA, sLAstandard_outputA, sLAerror_outputA,
    sLAquery_ioA, sLAdebug_ioA, sLAtrace_outputA, sSAignore_eof_on_terminal_ioA,
    sSAallow_gzipped_fileA, sLstring_char;

int readc_stream(object strm);
void unreadc_stream(int c, object strm);
int writec_stream(int c, object strm);
void writestr_stream(const char *s, object strm);
void writes_stream(const char *s, int32_t n, object strm);
void flush_stream(object strm);
int stream_at_end(object strm);
int listen_stream(object strm);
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
int feof1(FILE *fp);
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

}  // extern "C"

#define STREAM_FILE_COLUMN(s) ((s)->sm.sm_int1)
