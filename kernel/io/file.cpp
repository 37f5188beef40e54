// file.cpp: OPEN, CLOSE, the standard streams and the stream functions
// that sit directly on the character-level operations.
#include "io/io.h"
#include "core/frames.h"
#include "host/host.h"
#include "types/chars.h"
#include "io/pathname.h"
#include "types/num.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


enum { MAX_FILE_NAME = 8191 };

LISP_SPECIAL_IN(init_file_streams, sLAterminal_ioA, "*TERMINAL-IO*", terminal_io);
LISP_SPECIAL_IN(init_file_streams, sLAstandard_inputA, "*STANDARD-INPUT*", standard_io);
LISP_SPECIAL_IN(init_file_streams, sLAstandard_outputA, "*STANDARD-OUTPUT*", standard_io);
LISP_SPECIAL_IN(init_file_streams, sLAerror_outputA, "*ERROR-OUTPUT*", standard_io);
LISP_SPECIAL_IN(init_file_streams, sLAquery_ioA, "*QUERY-IO*", standard_io);
LISP_SPECIAL_IN(init_file_streams, sLAdebug_ioA, "*DEBUG-IO*", standard_io);
LISP_SPECIAL_IN(init_file_streams, sLAtrace_outputA, "*TRACE-OUTPUT*", standard_io);
SI_SPECIAL_IN(init_file_streams, sSAstderrA, "*STDERR*", stderr_stream);
SI_SPECIAL_IN(init_file_streams, sSAignore_eof_on_terminal_ioA, "*IGNORE-EOF-ON-TERMINAL-IO*", Cnil);
SI_SPECIAL_IN(init_file_streams, sSAallow_gzipped_fileA, "*ALLOW-GZIPPED-FILE*", Cnil);

WORLD object FASL_string, LSP_string;
KEYWORD_IN(init_stream_keywords, sKdirection, "DIRECTION");
KEYWORD_IN(init_stream_keywords, sKelement_type, "ELEMENT-TYPE");
KEYWORD_IN(init_stream_keywords, sKif_exists, "IF-EXISTS");
KEYWORD_IN(init_stream_keywords, sKif_does_not_exist, "IF-DOES-NOT-EXIST");
KEYWORD_IN(init_stream_keywords, sKio, "IO");
KEYWORD_IN(init_stream_keywords, sKprobe, "PROBE");
KEYWORD_IN(init_stream_keywords, sKcreate, "CREATE");
KEYWORD_IN(init_stream_keywords, sKnew_version, "NEW-VERSION");
KEYWORD_IN(init_stream_keywords, sKrename, "RENAME");
KEYWORD_IN(init_stream_keywords, sKrename_and_delete, "RENAME-AND-DELETE");
KEYWORD_IN(init_stream_keywords, sKsupersede, "SUPERSEDE");
KEYWORD_IN(init_stream_keywords, sKoverwrite, "OVERWRITE");
KEYWORD_IN(init_stream_keywords, sKappend, "APPEND");
KEYWORD_IN(init_stream_keywords, sKabort, "ABORT");
KEYWORD_IN(init_stream_keywords, sKstart, "START");
KEYWORD_IN(init_stream_keywords, sKend, "END");

/* ---------------------------------------------------------------------- *
 * open_stream
 * ---------------------------------------------------------------------- */

// Does a file of this name exist (whether or not it can be read)?
static bool file_exists(const char *name) {
  struct stat st;
  return stat(name, &st) == 0;
}

// Allocates; may signal.
// A stream of the mode over a decompressed copy of the compressed file gz,
// named fn; NIL when the decompression fails, and then nothing is left.
// The copy is a fresh temporary file that the stream removes when it is
// closed.  The decompressor runs with an argument vector: no shell sees the
// names.  Interrupts are held off from before the copy exists until the
// stream owns it, except in the wait for the decompressor, where a keyboard
// interrupt runs at once (the wait kills and reaps the decompressor when it
// is left by a non-local exit); on any such exit the protect frame closes the
// copy and removes it.
static object open_decompressed(object fn, const char *gz, enum smmode smm) {
  const char *dir = getenv("TMPDIR");
  char tmp[HOST_NAME_BUFFER];
  // A directory whose name does not fit makes no copy: the decompression fails.
  bool named = format_file_name(tmp, sizeof tmp, "%s/tarvi-gz-XXXXXX", dir && *dir ? dir : "/tmp");
  volatile int fd = -1;
  FILE *volatile fp = nullptr;
  volatile bool made = false;
  const int saved = begin_no_interrupt();
  if (frs_push(FRS_PROTECT, Cnil)) {
    caught_exit e = take_exit();
    begin_no_interrupt();   // the exit sets the level where it lands
    if (fp) fclose(fp);
    else if (fd >= 0) close(fd);
    if (made) unlink(tmp);
    resume_exit(e);
  }
  fd = named ? mkstemp(tmp) : -1;
  made = fd >= 0;
  object x = Cnil;
  if (made) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_addclose(&actions, fd);
    char *argv[] = {(char *)"gzip", (char *)"-dc", (char *)gz, nullptr};
    int status = run_program("gzip", argv, true, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    fd = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) fp = fopen(tmp, "r");
    if (fp) {
      object element_type = make_cons(sSAallow_gzipped_fileA, make_simple_string(tmp));
      x = file_stream(smm, fp, fn, element_type);
    } else {
      unlink(tmp);   // a failed decompression leaves nothing behind
    }
  }
  frs_pop();
  end_no_interrupt(saved);
  return x;
}

// May signal.
static FILE *open_or_create(const char *name, const char *mode, object fn) {
  FILE *fp = fopen(name, mode);
  if (!fp) cannot_create(fn);
  return fp;
}

// May signal.
// Keep the old file as NAME.BAK; a failed rename leaves it untouched.  A
// device or pipe is not renamed (that would replace its node by a file).
static void backup_file(const char *name, object fn) {
  if (is_special_file(name)) return;
  char bak[MAX_FILE_NAME + sizeof ".BAK"];
  if (!format_file_name(bak, sizeof bak, "%s.BAK", name) || rename(name, bak)) cannot_create(fn);
}

// Allocates and may signal: a file stream of the mode over fp, named fn, with its buffer.
extern "C" object file_stream(enum smmode smm, FILE *fp, object fn, object element_type) {
  object x = make_stream(smm);
  as_stream(x)->sm_fp = fp;
  as_stream(x)->sm_object0 = element_type;
  as_stream(x)->sm_object1 = fn;
  setup_stream_buffer(x);
  return x;
}

// May signal: a directory opens for reading, but reading it fails; it is
// refused before any stream is made.  A probe only asks that it exists.
static FILE *refuse_directory(FILE *fp, object fn, enum smmode smm) {
  struct stat st;
  if (!fp || smm == smm_probe || fstat(fileno(fp), &st) != 0 || !S_ISDIR(st.st_mode)) return fp;
  fclose(fp);
  FEerror("Cannot open the file ~A: it is a directory.", 1, fn);
}

// Allocates and may signal: an input or probe stream of the file name, or
// what if_does_not_exist says when it is missing.
static object open_input(object fn, const char *name, enum smmode smm, object if_does_not_exist) {
  FILE *fp = refuse_directory(fopen(name, "r"), fn, smm);
  if (!fp && as_symbol(sSAallow_gzipped_fileA)->s_dbind != Cnil) {
    char gz[MAX_FILE_NAME + 4];
    snprintf(gz, sizeof gz, "%s.gz", name);
    FILE *probe = fopen(gz, "r");
    if (probe) {
      fclose(probe);
      object x = open_decompressed(fn, gz, smm);
      if (x != Cnil) return x;
    }
  }
  if (!fp) {
    if (if_does_not_exist == sKerror) cannot_open(fn);
    if (if_does_not_exist == sKcreate) {
      // Only a file that does not exist is made; one that exists but
      // cannot be read is left as it is.
      int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) cannot_open(fn);
        cannot_create(fn);
      }
      close(fd);
      fp = fopen(name, "r");
      if (!fp) cannot_open(fn);
    } else if (if_does_not_exist == Cnil) {
      return Cnil;
    } else {
      FEerror("~S is an illegal IF-DOES-NOT-EXIST option.", 1, if_does_not_exist);
    }
  }
  return file_stream(smm, fp, fn, sLstring_char);
}

// Allocates; may signal.
static object open_output(object fn, const char *name, enum smmode smm, object if_exists,
                          object if_does_not_exist) {
  bool out = smm == smm_output;
  FILE *fp;
  if (if_exists == sKnew_version && if_does_not_exist == sKcreate) {
    fp = open_or_create(name, out ? "w" : "w+", fn);
  } else if (file_exists(name)) {
    if (if_exists == sKerror) {
      FEerror("The file ~A already exists.", 1, fn);
    } else if (if_exists == sKrename) {
      backup_file(name, fn);
      fp = open_or_create(name, out ? "w" : "w+", fn);
    } else if (if_exists == sKrename_and_delete || if_exists == sKnew_version || if_exists == sKsupersede) {
      fp = open_or_create(name, out ? "w" : "w+", fn);
    } else if (if_exists == sKoverwrite) {
      fp = fopen(name, "r+");
      if (!fp) cannot_open(fn);
    } else if (if_exists == sKappend) {
      fp = fopen(name, out ? "a" : "a+");
      if (!fp) FEerror("Cannot append to the file ~A.", 1, fn);
    } else if (if_exists == Cnil) {
      return Cnil;
    } else {
      FEerror("~S is an illegal IF-EXISTS option.", 1, if_exists);
    }
  } else {
    if (if_does_not_exist == sKerror) {
      FEerror("The file ~A does not exist.", 1, fn);
    } else if (if_does_not_exist == sKcreate) {
      fp = open_or_create(name, out ? "w" : "w+", fn);
    } else if (if_does_not_exist == Cnil) {
      return Cnil;
    } else {
      FEerror("~S is an illegal IF-DOES-NOT-EXIST option.", 1, if_does_not_exist);
    }
  }
  return file_stream(smm, fp, fn, sLstring_char);
}

// Allocates and may signal: OPEN of the file named fn in the mode.
extern "C" object open_stream(object fn, enum smmode smm, object if_exists, object if_does_not_exist) {
  if (as_string(fn)->st_fillp > MAX_FILE_NAME) FEerror("~S is a too long file name.", 1, fn);
  char name[MAX_FILE_NAME + 1];
  expand_file_name(fn, name, sizeof name);   // "~" as PROBE-FILE and LOAD see it
  switch (smm) {
    case smm_input:
    case smm_probe: return open_input(fn, name, smm, if_does_not_exist);
    case smm_output:
    case smm_io: return open_output(fn, name, smm, if_exists, if_does_not_exist);
    default: error("illegal stream mode");
  }
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

LISP_VS_FUNCTION(init_file_function, "OPEN", Lopen) {
  if (vs_nargs < 1) check_arg_range(1, 9);
  const object keys[4] = {sKdirection, sKelement_type, sKif_exists, sKif_does_not_exist};
  object v[4];
  parse_keys(vs_base + 1, 4, keys, v);
  object direction = key_or(v[0], Cnil), if_exists = key_or(v[2], Cnil), if_dne = key_or(v[3], Cnil);
  bool has_exists = v[2] != OBJNULL, has_dne = v[3] != OBJNULL;
  object fn = coerce_to_namestring(vs_base[0]);
  enum smmode smm;
  if (direction == Cnil || direction == sKinput) {
    smm = smm_input;
    if (!has_dne) if_dne = sKerror;
  } else if (direction == sKoutput || direction == sKio) {
    smm = direction == sKoutput ? smm_output : smm_io;
    if (!has_exists) if_exists = sKnew_version;
    if (!has_dne) if_dne = (if_exists == sKoverwrite || if_exists == sKappend) ? sKerror : sKcreate;
  } else if (direction == sKprobe) {
    smm = smm_probe;
    if (!has_dne) if_dne = Cnil;
  } else {
    FEerror("~S is an illegal DIRECTION for OPEN.", 1, direction);
  }
  RETURN_VS1(open_stream(fn, smm, if_exists, if_dne));
}

LISP_VS_FUNCTION(init_file_function, "CLOSE", Lclose) {
  if (vs_nargs < 1) check_arg_range(1, 3);
  object abort_value;  // checked and accepted; closing never has anything to abort
  parse_keys(vs_base + 1, 1, &sKabort, &abort_value);
  close_stream(check_type_stream(&vs_base[0]));
  RETURN_VS1(Ct);
}

LISP_VS_FUNCTION(init_file_function, "FILE-POSITION", Lfile_position) {
  check_arg_range(1, 2);
  object strm = check_type_stream(&vs_base[0]);
  if (vs_nargs == 1 || vs_base[1] == Cnil) {
    int64_t p = file_position(strm);
    RETURN_VS1(p < 0 ? Cnil : make_integer_int64(p));
  }
  object pos = vs_base[1];
  int64_t disp;
  if (pos == sKstart) disp = 0;
  else if (pos == sKend) disp = file_length(strm);
  else if (type_of(pos) == t_fixnum && fix(pos) >= 0) disp = fix(pos);
  else if (uint64_t m; type_of(pos) == t_bignum && bignum_to_uint64(pos, &m) && m < ((uint64_t)1 << 62))
    disp = (int64_t)m;
  else FEerror("~S is an illegal file position~%for the file-stream ~S.", 2, pos, strm);
  RETURN_VS1(file_position_set(strm, disp) == 0 ? Ct : Cnil);
}

LISP_VS_FUNCTION(init_file_function, "FILE-LENGTH", Lfile_length) {
  check_arg(1);
  int64_t n = file_length(check_type_stream(&vs_base[0]));
  RETURN_VS1(n < 0 ? Cnil : make_integer_int64(n));
}

LISP_VS_FUNCTION(init_file_function, "MAKE-SYNONYM-STREAM", Lmake_synonym_stream) {
  check_arg(1);
  check_type_symbol(&vs_base[0]);
  object x = make_stream(smm_synonym);
  as_stream(x)->sm_object0 = vs_base[0];
  RETURN_VS1(x);
}

// Allocates and may signal: a broadcast or concatenated stream over the
// arguments, each checked.
static void list_stream(enum smmode mode, int (*ok)(object), void (*refuse)(object)) {
  object list = Cnil;
  for (object *p = vs_top - 1; p >= vs_base; p--) {
    check_type_stream(p);
    if (!ok(*p)) refuse(*p);
    list = make_cons(*p, list);
  }
  object x = make_stream(mode);
  as_stream(x)->sm_object0 = list;
  RETURN_VS1(x);
}

LISP_VS_FUNCTION(init_file_function, "MAKE-BROADCAST-STREAM", Lmake_broadcast_stream) { list_stream(smm_broadcast, output_stream_p, cannot_write); }
LISP_VS_FUNCTION(init_file_function, "MAKE-CONCATENATED-STREAM", Lmake_concatenated_stream) { list_stream(smm_concatenated, input_stream_p, cannot_read); }

// Allocates; may signal.
static void pair_stream(object (*make)(object, object)) {
  check_arg(2);
  check_type_stream(&vs_base[0]);
  check_type_stream(&vs_base[1]);
  if (!input_stream_p(vs_base[0])) cannot_read(vs_base[0]);
  if (!output_stream_p(vs_base[1])) cannot_write(vs_base[1]);
  RETURN_VS1(make(vs_base[0], vs_base[1]));
}

LISP_VS_FUNCTION(init_file_function, "MAKE-TWO-WAY-STREAM", Lmake_two_way_stream) { pair_stream(make_two_way_stream); }
LISP_VS_FUNCTION(init_file_function, "MAKE-ECHO-STREAM", Lmake_echo_stream) { pair_stream(make_echo_stream); }

LISP_VS_FUNCTION(init_file_function, "MAKE-STRING-INPUT-STREAM", Lmake_string_input_stream) {
  check_arg_range(1, 3);
  object s = check_type_string(&vs_base[0]);
  object start = vs_nargs >= 2 ? vs_base[1] : Cnil;
  object end = vs_nargs >= 3 ? vs_base[2] : Cnil;
  int32_t b, e;
  get_string_start_end(s, start, end, &b, &e);
  RETURN_VS1(make_string_input_stream(s, b, e));
}

LISP_VS_FUNCTION(init_file_function, "MAKE-STRING-OUTPUT-STREAM", Lmake_string_output_stream) {
  check_arg(0);
  RETURN_VS1(make_string_output_stream(64));
}

// May signal: the first argument, which must be a string output stream.
static object string_output_arg(void) {
  object strm = vs_base[0];
  if (type_of(strm) != t_stream || as_stream(strm)->sm_mode != smm_string_output)
    FEerror("~S is not a string-output stream.", 1, strm);
  return strm;
}

LISP_VS_FUNCTION(init_file_function, "GET-OUTPUT-STREAM-STRING", Lget_output_stream_string) {
  check_arg(1);
  RETURN_VS1(get_output_stream_string(string_output_arg()));
}

SI_VS_FUNCTION(init_file_function, "OUTPUT-STREAM-STRING", siLoutput_stream_string) {
  check_arg(1);
  RETURN_VS1(as_stream(string_output_arg())->sm_object0);
}

SI_VS_FUNCTION(init_file_function, "MAKE-STRING-OUTPUT-STREAM-FROM-STRING", siLmake_string_output_stream_from_string) {
  check_arg(1);
  object s = vs_base[0];
  if (type_of(s) != t_string || !as_string(s)->st_hasfillp)
    FEerror("~S is not a string with a fill-pointer.", 1, s);
  object x = make_string_output_stream(0);
  as_stream(x)->sm_object0 = vs_base[0];
  as_stream(x)->sm_int1 = 0;
  RETURN_VS1(x);
}

SI_VS_FUNCTION(init_file_function, "GET-STRING-INPUT-STREAM-INDEX", siLget_string_input_stream_index) {
  check_arg(1);
  object strm = vs_base[0];
  if (type_of(strm) != t_stream || as_stream(strm)->sm_mode != smm_string_input)
    FEerror("~S is not a string-input stream.", 1, strm);
  RETURN_VS1(make_fixnum(as_stream(strm)->sm_int0));
}

// (CLEAR-TERMINAL-EOF stream): T when stream reads a terminal, whose end
// of input is then forgotten; NIL for any other stream.
SI_VS_FUNCTION(init_file_function, "CLEAR-TERMINAL-EOF", siLclear_terminal_eof) {
  check_arg(1);
  RETURN_VS1(clear_terminal_eof(check_type_stream(&vs_base[0])) ? Ct : Cnil);
}

LISP_VS_FUNCTION(init_file_function, "STREAMP", Lstreamp) {
  check_arg(1);
  RETURN_VS1(type_of(vs_base[0]) == t_stream ? Ct : Cnil);
}

LISP_VS_FUNCTION(init_file_function, "INPUT-STREAM-P", Linput_stream_p) {
  check_arg(1);
  RETURN_VS1(input_stream_p(check_type_stream(&vs_base[0])) ? Ct : Cnil);
}

LISP_VS_FUNCTION(init_file_function, "OUTPUT-STREAM-P", Loutput_stream_p) {
  check_arg(1);
  RETURN_VS1(output_stream_p(check_type_stream(&vs_base[0])) ? Ct : Cnil);
}

LISP_VS_FUNCTION(init_file_function, "STREAM-ELEMENT-TYPE", Lstream_element_type) {
  check_arg(1);
  RETURN_VS1(stream_element_type(check_type_stream(&vs_base[0])));
}

SI_VS_FUNCTION(init_file_function, "COPY-STREAM", siLcopy_stream) {
  check_arg(2);
  object in = check_type_stream(&vs_base[0]), out = check_type_stream(&vs_base[1]);
  while (!stream_at_end(in)) writec_stream(readc_stream(in), out);
  flush_stream(out);
  RETURN_VS1(Ct);
}

SI_VS_FUNCTION(init_file_function, "USER-STREAM-STATE", siLuser_stream_state) {
  check_arg(1);
  object strm = check_type_stream(&vs_base[0]);
  if (as_stream(strm)->sm_mode != smm_user_defined || type_of(as_stream(strm)->sm_object1) != t_structure)
    FEerror("sLtream data NULL ~S", 1, strm);  // sic: the message is spelled so
  RETURN_VS1(as_structure(as_stream(strm)->sm_object1)->str_self[0]);
}

// A file stream: its name is the string of the second object field.
static bool file_stream_p(object strm) { return stream_mode_of(strm).named_file; }

// SYSTEM::STREAM-NAME: the file name of a file stream, else NIL.
SI_VS_FUNCTION(init_file_function, "STREAM-NAME", siLstream_name) {
  check_arg(1);
  object strm = check_type_stream(&vs_base[0]);
  object name = as_stream(strm)->sm_object1;
  RETURN_VS1(file_stream_p(strm) && type_of(name) == t_string ? name : Cnil);
}

// SYSTEM::CLOSEDP: T when no open file is behind the stream.
SI_VS_FUNCTION(init_file_function, "CLOSEDP", siLclosedp) {
  check_arg(1);
  object strm = check_type_stream(&vs_base[0]);
  RETURN_VS1(file_stream_p(strm) && as_stream(strm)->sm_fp ? Cnil : Ct);
}

SI_VS_FUNCTION(init_file_function, "FP-INPUT-STREAM", siLfp_input_stream) {
  check_arg(1);
  RETURN_VS1(coerce_stream(vs_base[0], 0));
}

SI_VS_FUNCTION(init_file_function, "FP-OUTPUT-STREAM", siLfp_output_stream) {
  check_arg(1);
  RETURN_VS1(coerce_stream(vs_base[0], 1));
}

// Allocates; may signal.
// The byte range [start, start + count) of a string or byte vector's body,
// checked against its length; false when it does not fit.
static bool byte_range(object v, object start, object count, char **p, size_t *n) {
  int32_t len;
  char *body;
  if (type_of(v) == t_string) {
    len = as_string(v)->st_fillp;
    body = as_string(v)->st_self;
  } else if (type_of(v) == t_vector &&
             (as_vector(v)->v_elttype == aet_char || as_vector(v)->v_elttype == aet_uchar)) {
    len = as_vector(v)->v_fillp;
    body = (char *)as_vector(v)->v_self;
  } else {
    FEwrong_type_argument(make_ordinary("STRING"), v);
  }
  int32_t s = type_of(start) == t_fixnum ? fix(start) : 0;
  int32_t c = type_of(count) == t_fixnum ? fix(count) : len - s;
  if (s < 0 || c < 0 || (int64_t)s + c > len) return false;
  *p = body + s;
  *n = (size_t)c;
  return true;
}

SI_VS_FUNCTION(init_file_function, "FWRITE", siLfwrite) {
  check_arg(4);
  char *p;
  size_t n;
  if (!byte_range(vs_base[0], vs_base[1], vs_base[2], &p, &n))
    FEerror("~S and ~S are illegal as :START and :END~%for the string ~S.", 3, vs_base[1], vs_base[2], vs_base[0]);
  object strm = coerce_stream(vs_base[3], 1);
  if (strm == Cnil) RETURN_VS1(Cnil);
  RETURN_VS1(fwrite(p, 1, n, as_stream(strm)->sm_fp) ? Ct : Cnil);
}

SI_VS_FUNCTION(init_file_function, "FREAD", siLfread) {
  check_arg(4);
  char *p;
  size_t n;
  if (!byte_range(vs_base[0], vs_base[1], vs_base[2], &p, &n))
    FEerror("~S and ~S are illegal as :START and :END~%for the string ~S.", 3, vs_base[1], vs_base[2], vs_base[0]);
  object strm = coerce_stream(vs_base[3], 0);
  if (strm == Cnil) RETURN_VS1(Cnil);
  size_t got = fread(p, 1, n, as_stream(strm)->sm_fp);
  RETURN_VS1(got ? make_fixnum((int32_t)got) : Cnil);
}

// Allocates: the keywords of OPEN and the stream functions.
static void init_stream_keywords(void) {
  init_stream_keywords_registrations();
}

// Keywords of the file and pathname functions' arguments.
KEYWORD(sKdefault, "DEFAULT");
KEYWORD(sKset_default_pathname, "SET-DEFAULT-PATHNAME");

// Allocates and may signal: the standard streams and the variables that hold them.
extern "C" void init_file_streams(void) {
  init_file();   // makes STRING-CHAR and the two streams the specials hold
  init_file_streams_registrations();
}

SI_CONSTANT_IN(init_file_function, sSAeofA, "*EOF*", make_fixnum(-1));

// Allocates and may signal: the stream functions and their variables.
extern "C" void init_file_function(void) {
  init_stream_keywords();
  init_file_function_registrations();
  FASL_string = make_simple_string("o");
  enter_mark_origin(&FASL_string);
  LSP_string = make_simple_string("lsp");
  enter_mark_origin(&LSP_string);
}
