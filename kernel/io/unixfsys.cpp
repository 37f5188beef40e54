// unixfsys.cpp: host file names and the file-system functions.
//
// No name ever reaches a command interpreter: files are renamed with
// rename(2), removed with unlink(2) and listed with glob(3), and truenames
// are resolved with realpath(3) on the directory part, so the working
// directory never changes behind the caller's back.
#include "io/pathname.h"

#include "io/io.h"
#include "host/host.h"

#include <errno.h>
#include <glob.h>
#include <limits.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>


/* ---------------------------------------------------------------------- *
 * File names
 * ---------------------------------------------------------------------- */

// Signals.
[[noreturn]] static void cannot_expand(object n) { FEerror("Can't expand pathname ~a", 1, n); }

// May signal.
// The password entry of "~user" (the real user's for an empty name).
static struct passwd *home_entry(object n, int32_t len) {
  if (len == 0) return getpwuid(getuid());
  if (len >= USER_NAME_BUFFER) cannot_expand(n);
  char user[USER_NAME_BUFFER];
  memcpy(user, as_string(n)->st_self + 1, (size_t)len);
  user[len] = 0;
  return getpwnam(user);
}

// May signal.
// A NUL would end the name early and name another file: refused.
extern "C" void expand_file_name(object n, char *buf, size_t size) {
  int32_t len = as_string(n)->st_fillp;
  if (memchr(as_string(n)->st_self, 0, (size_t)len)) FEerror("The file name ~S holds a NUL character.", 1, n);
  if (len == 0 || as_string(n)->st_self[0] != '~') {
    object_to_cstring(n, buf, size);
    return;
  }
  int32_t i = 1;
  while (i < len && as_string(n)->st_self[i] != '/') i++;
  struct passwd *pw = home_entry(n, i - 1);
  if (!pw || !pw->pw_dir) cannot_expand(n);
  size_t home = strlen(pw->pw_dir);
  size_t rest = (size_t)(len - i);
  if (home + rest >= size) cannot_expand(n);
  memcpy(buf, pw->pw_dir, home);
  memcpy(buf + home, as_string(n)->st_self + i, rest);
  buf[home + rest] = 0;
}

// Allocates; may signal.
extern "C" void coerce_to_filename(object x, char *buf, size_t size) {
  object n = coerce_to_namestring(x);
  size_t limit = size - 1 < (size_t)FILE_NAME_LIMIT ? size - 1 : (size_t)FILE_NAME_LIMIT;
  bool tilde = as_string(n)->st_fillp > 0 && as_string(n)->st_self[0] == '~';
  if (!tilde && (size_t)as_string(n)->st_fillp > limit) FEerror("Too long filename: ~S.", 1, n);
  expand_file_name(n, buf, limit + 1);
}

extern "C" bool format_file_name(char *buf, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  return n >= 0 && (size_t)n < size;
}

/* ---------------------------------------------------------------------- *
 * Truenames
 * ---------------------------------------------------------------------- */

// The absolute text of the directory dir (resolved through its links) into
// out, of FILE_NAME_BUFFER bytes; false when it is no directory that can be
// entered, or its text does not fit.
static bool resolve_directory(const char *dir, char *out) {
  char resolved[HOST_NAME_BUFFER];
  if (!realpath(dir, resolved)) return false;
  struct stat st;
  if (stat(resolved, &st) || !S_ISDIR(st.st_mode) || access(resolved, X_OK)) return false;
  return format_file_name(out, FILE_NAME_BUFFER, "%s", resolved);
}

// Allocates; may signal.
extern "C" object truename(object x) {
  char f[FILE_NAME_BUFFER], d[FILE_NAME_BUFFER];
  coerce_to_filename(x, f, sizeof f);
  char *s = strrchr(f, '/');
  const char *p;
  if (s == f) {
    d[0] = '/';
    d[1] = 0;
    p = f + 1;
  } else if (!s) {
    if (!resolve_directory(".", d)) FEerror("Cannot get the truename of ~S.", 1, x);
    p = f;
  } else {
    *s = 0;
    if (!resolve_directory(f, d)) FEerror("Cannot get the truename of ~S.", 1, x);
    p = s + 1;
  }
  // The directory text d and the file part p joined, with "." and ".."
  // taken as the directory itself and its parent.
  char r[FILE_NAME_BUFFER];
  bool root = strcmp(d, "/") == 0, fits;
  if (root && strcmp(p, "..") == 0) {
    fits = format_file_name(r, sizeof r, "/.");
  } else if (root) {
    fits = format_file_name(r, sizeof r, "/%s", p);
  } else if (strcmp(p, ".") == 0) {
    fits = format_file_name(r, sizeof r, "%s", d);
  } else if (strcmp(p, "..") == 0) {
    char *last = strrchr(d, '/');
    if (last != d) *last = 0;
    fits = format_file_name(r, sizeof r, "%s", last == d ? "/." : d);
  } else {
    fits = format_file_name(r, sizeof r, "%s/%s", d, p);
  }
  if (!fits) FEerror("Cannot get the truename of ~S.", 1, x);
  return parse_host_name(make_simple_string(r));
}

/* ---------------------------------------------------------------------- *
 * Existence, backups, deletion
 * ---------------------------------------------------------------------- */

static bool stat_exists(const char *name) {
  struct stat st;
  return stat(name, &st) == 0;
}

// Allocates; may signal.
extern "C" int file_exists(object x) {
  char name[FILE_NAME_BUFFER];
  coerce_to_filename(x, name, sizeof name);
  if (stat_exists(name)) return 1;
  if (as_symbol(sSAallow_gzipped_fileA)->s_dbind == Cnil) return 0;
  char gz[FILE_NAME_BUFFER + sizeof ".gz"];
  return format_file_name(gz, sizeof gz, "%s.gz", name) && stat_exists(gz);
}

// True when name exists and is neither a regular file nor a directory: a
// device, a pipe or a socket, which is opened where it is, never renamed.
extern "C" bool is_special_file(const char *name) {
  struct stat st;
  return stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// The file becomes name.BAK; when that rename fails nothing is opened and
// the old file stays as it was, so no contents are lost.  A device or pipe
// has no contents to keep and is opened as it is.
extern "C" FILE *backup_fopen(char *name, const char *mode) {
  char bak[FILE_NAME_BUFFER + sizeof ".BAK"];
  if (is_special_file(name)) return fopen(name, mode);
  if (!format_file_name(bak, sizeof bak, "%s.BAK", name)) return nullptr;
  if (rename(name, bak)) return nullptr;
  return fopen(name, mode);
}

// DELETE-FILE: the native entry, with its value-stack twin Ldelete_file.
LISP_FUNCTION("DELETE-FILE", fLdelete_file, F_ARGD(1, 1, 0, 0))(object x) {
  check_type_or_pathname_string_symbol_stream(&x);
  char name[FILE_NAME_BUFFER];
  coerce_to_filename(x, name, sizeof name);
  if (unlink(name)) FEerror("Cannot delete the file ~S.", 1, x);
  RETURN1(Ct);
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// The one file argument, type-tested.
static object file_arg(void) {
  check_arg(1);
  return check_type_or_pathname_string_symbol_stream(&vs_base[0]);
}

LISP_VS_FUNCTION(init_unixfsys, "TRUENAME", Ltruename) { RETURN_VS1(truename(file_arg())); }

LISP_VS_FUNCTION(init_unixfsys, "PROBE-FILE", Lprobe_file) {
  object x = file_arg();
  RETURN_VS1(file_exists(x) ? truename(x) : Cnil);
}

// Allocates; may signal.
// stat of a file argument; false when it fails.
static bool file_stat(object x, struct stat *st) {
  char name[FILE_NAME_BUFFER];
  coerce_to_filename(x, name, sizeof name);
  return stat(name, st) == 0;
}

LISP_VS_FUNCTION(init_unixfsys, "FILE-WRITE-DATE", Lfile_write_date) {
  struct stat st;
  RETURN_VS1(file_stat(file_arg(), &st) ? unix_time_to_universal_time((int64_t)st.st_mtime) : Cnil);
}

LISP_VS_FUNCTION(init_unixfsys, "FILE-AUTHOR", Lfile_author) {
  struct stat st;
  if (!file_stat(file_arg(), &st)) RETURN_VS1(Cnil);
  struct passwd *pw = getpwuid(st.st_uid);
  RETURN_VS1(pw && pw->pw_name ? make_simple_string(pw->pw_name) : Cnil);
}

LISP_VS_FUNCTION(init_unixfsys, "RENAME-FILE", Lrename_file) {
  check_arg(2);
  check_type_or_pathname_string_symbol_stream(&vs_base[0]);
  check_type_or_Pathname_string_symbol(&vs_base[1]);
  char from[FILE_NAME_BUFFER], to[FILE_NAME_BUFFER];
  coerce_to_filename(vs_base[0], from, sizeof from);
  object old = vs_base[0] = coerce_to_pathname(vs_base[0]);
  object merged = merge_pathnames(coerce_to_pathname(vs_base[1]), old, Cnil);
  vs_base[1] = merged;
  coerce_to_filename(merged, to, sizeof to);
  if (rename(from, to)) FEerror("Cannot rename the file ~S to ~S.", 2, old, merged);
  object t1 = truename(old);
  object t2 = truename(merged);
  vs_top = vs_base;
  vs_push(merged);
  vs_push(t1);
  vs_push(t2);
}

LISP_VS_FUNCTION(init_unixfsys, "USER-HOMEDIR-PATHNAME", Luser_homedir_pathname) {
  check_arg_range(0, 1);
  struct passwd *pw = getpwuid(getuid());
  if (!pw || !pw->pw_dir) FEerror("Can't expand pathname ~a", 1, make_simple_string("~"));
  char home[FILE_NAME_BUFFER];
  size_t n = strlen(pw->pw_dir);
  if (n + 1 > FILE_NAME_LIMIT) FEerror("Can't expand pathname ~a", 1, make_simple_string("~"));
  memcpy(home, pw->pw_dir, n);
  if (n == 0 || home[n - 1] != '/') home[n++] = '/';
  home[n] = 0;
  RETURN_VS1(parse_host_name(make_simple_string(home)));
}

// The file name text into a pattern of glob(3), with a backslash before each
// backslash and "[": "*" and "?" stay patterns, and a name holding any other
// byte, a backslash or a bracket among them, matches itself.  False when it
// does not fit the pattern's size bytes.
static bool append_pattern(char *pattern, size_t size, const char *text) {
  size_t n = strlen(pattern);
  for (const char *c = text; *c; c++) {
    if ((*c == '\\' || *c == '[') && n + 1 < size) pattern[n++] = '\\';
    if (n + 1 >= size) return false;
    pattern[n++] = *c;
  }
  pattern[n] = 0;
  return true;
}

static int compare_names(const void *a, const void *b) {
  return strcmp(*(char *const *)a, *(char *const *)b);
}

LISP_VS_FUNCTION(init_unixfsys, "DIRECTORY", Ldirectory) {
  check_arg(1);
  object p = vs_base[0] = coerce_to_file_pathname(vs_base[0]);
  // The patterns: a name and a type match what they say; no name, any name
  // (the empty one too, as in ".emacs"); a name but no type, every entry
  // that begins with it; neither, every entry.
  char name[FILE_NAME_BUFFER];
  coerce_to_filename(p, name, sizeof name);   // the checks of every file name
  object dir = make_pathname(as_pathname(p)->pn_host, as_pathname(p)->pn_device, as_pathname(p)->pn_directory, Cnil, Cnil, Cnil);
  coerce_to_filename(dir, name, sizeof name);
  char patterns[2][2 * FILE_NAME_BUFFER + sizeof "*"];
  int npatterns = 1;
  patterns[0][0] = 0;
  bool fits = append_pattern(patterns[0], sizeof patterns[0], name);
  auto add = [&](int i, object s) {
    char text[FILE_NAME_BUFFER];
    fits = fits && as_string(s)->st_fillp < FILE_NAME_BUFFER &&
           append_pattern(patterns[i], sizeof patterns[i], object_to_cstring(s, text, sizeof text));
  };
  object n = as_pathname(p)->pn_name, t = as_pathname(p)->pn_type;
  if (type_of(n) == t_string) add(0, n);
  else if (n == sKwild || t != Cnil) fits = fits && append_pattern(patterns[0], sizeof patterns[0], "*");
  if (t == Cnil) {
    if (n != sKwild) fits = fits && append_pattern(patterns[0], sizeof patterns[0], "*");
  } else {
    if (n == Cnil) {
      memcpy(patterns[1], patterns[0], sizeof patterns[1]);
      patterns[1][strlen(patterns[1]) - 1] = 0;   // the "*" of the name
      npatterns = 2;
    }
    for (int i = 0; i < npatterns; i++) {
      fits = fits && append_pattern(patterns[i], sizeof patterns[i], t == sKwild ? ".*" : ".");
      if (t != sKwild) add(i, t);
    }
  }
  if (!fits) FEerror("Too long filename: ~S.", 1, p);
  glob_t g = {};
  bool listed = true, nospace = false;
  for (int i = 0; i < npatterns; i++) {
    int r = glob(patterns[i], i ? GLOB_APPEND : 0, nullptr, &g);
    if (r == GLOB_NOSPACE) nospace = true;
    if (r != 0 && r != GLOB_NOMATCH) listed = false;   // errors of the listing are not reported
  }
  size_t count = listed ? g.gl_pathc : 0;
  if (count > 1) qsort(g.gl_pathv, count, sizeof *g.gl_pathv, compare_names);
  // The names are copied out of the glob result before anything that can
  // signal, so the result is always released.
  object names = Cnil;
  for (size_t i = count; i-- > 0;) names = make_cons(make_simple_string(g.gl_pathv[i]), names);
  if (!nospace) globfree(&g);
  object result = Cnil;
  object *tail = &result;
  for (object l = names; l != Cnil; l = as_cons(l)->c_cdr) {
    object cell = make_cons(truename(as_cons(l)->c_car), Cnil);
    *tail = cell;
    tail = &as_cons(cell)->c_cdr;
  }
  RETURN_VS1(result);
}

SI_VS_FUNCTION(init_unixfsys, "CHDIR", siLchdir) {
  object x = file_arg();
  char name[FILE_NAME_BUFFER];
  coerce_to_filename(x, name, sizeof name);
  if (chdir(name)) FEerror("Can't change the current directory to ~S.", 1, x);
  RETURN_VS1(x);
}

// Allocates; may signal.
extern "C" void init_unixfsys(void) {
  init_unixfsys_registrations();
}
