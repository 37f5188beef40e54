// pathname.h: pathnames, host file names and LOAD, for the units that take
// file arguments.
#pragma once

#include "types/types.h"

#include <limits.h>

extern "C" {

extern object Vdefault_pathname_defaults;   // the symbol *DEFAULT-PATHNAME-DEFAULTS*
extern object sKwild;

object make_pathname(object host, object device, object directory, object name, object type,
                     object version);
// The pathname of the characters start to end of a string or a symbol's
// name, every byte of them; *stop receives end.
object parse_namestring(object s, int32_t start, int32_t end, int32_t *stop);
object coerce_to_pathname(object x);
object default_device(void);
object merge_pathnames(object p, object defaults, object default_version);
object namestring(object p);
object coerce_to_namestring(object x);
object coerce_to_file_pathname(object x);
object parse_host_name(object s);   // allocates
void init_pathname(void);
void init_pathname_function(void);

// Host file names.  A file name has at most FILE_NAME_LIMIT characters and
// lives in a caller's buffer of FILE_NAME_BUFFER bytes.  A name the host
// makes (a resolved directory, the running executable, a temporary file's
// directory) has at most PATH_MAX bytes with its NUL: HOST_NAME_BUFFER.
enum { FILE_NAME_LIMIT = 495, FILE_NAME_BUFFER = 512, USER_NAME_BUFFER = 20 };
enum { HOST_NAME_BUFFER = PATH_MAX };
// Allocates; may signal.  The file name of x into buf of size bytes: a name
// longer than FILE_NAME_LIMIT or than buf holds signals "Too long filename:
// ~S.", and one that does not fit once "~" is expanded "Can't expand
// pathname ~a".
void coerce_to_filename(object x, char *buf, size_t size);
// The text of fmt into buf of size bytes; false when it did not fit (buf
// then holds the truncated text, which must not be used).
__attribute__((format(printf, 3, 4))) bool format_file_name(char *buf, size_t size, const char *fmt, ...);
// The namestring n with a leading "~" or "~user" expanded to the home
// directory, into buf of size bytes; an expansion that does not fit (or an
// unknown user) signals "Can't expand pathname ~a".  n must not begin with
// "~" or must fit once expanded; without "~" it is copied as it is and the
// caller has checked its length.
void expand_file_name(object n, char *buf, size_t size);
object truename(object x);
bool is_special_file(const char *name);
FILE *backup_fopen(char *name, const char *mode);
void init_unixfsys(void);

// LOAD.
extern object sLAload_verboseA;   // LISP::*LOAD-VERBOSE*
void load(const char *path);
void init_load(void);

}  // extern "C"
