// unixtime.cpp (initialisers init_unixtime, init_unixsys): the clock,
// sleeping, shell commands and the process number.
//
// Internal time is counted in hundredths of a second, both real time (from
// the first call in the process) and processor time (as times(2) reports it).
#include "core/gc.h"
#include "core/frames.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/times.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>


// Hours west of Greenwich, for the library's time conversions: the host's
// standard zone, set when the world starts.
SI_SPECIAL(sSAdefault_time_zoneA, "*DEFAULT-TIME-ZONE*", make_fixnum(0));

enum { UNITS_PER_SECOND = 100 };
static constexpr int64_t UNIVERSAL_TIME_OFFSET = 2208988800;   // 1900-01-01 to 1970-01-01

static int64_t ticks_to_units(clock_t t) {
  static long hz = 0;
  if (!hz) hz = sysconf(_SC_CLK_TCK);
  if (hz <= 0 || hz == UNITS_PER_SECOND) return (int64_t)t;
  return (int64_t)t * UNITS_PER_SECOND / hz;
}

extern "C" int32_t runtime(void) {
  struct tms buf;
  times(&buf);
  return (int32_t)ticks_to_units(buf.tms_utime);
}

// Allocates.
extern "C" object unix_time_to_universal_time(int64_t t) { return make_integer_int64(t + UNIVERSAL_TIME_OFFSET); }

LISP_VS_FUNCTION(init_unixtime, "GET-UNIVERSAL-TIME", Lget_universal_time) {
  check_arg(0);
  RETURN_VS1(unix_time_to_universal_time((int64_t)time(nullptr)));
}

// The real-time origin belongs to the process: a saved world starts anew.
static struct timeval real_time_origin;

LISP_VS_FUNCTION(init_unixtime, "GET-INTERNAL-REAL-TIME", Lget_internal_real_time) {
  check_arg(0);
  struct timeval now;
  gettimeofday(&now, nullptr);
  if (real_time_origin.tv_sec == 0) real_time_origin = now;
  int64_t t = (int64_t)UNITS_PER_SECOND * (now.tv_sec - real_time_origin.tv_sec) + now.tv_usec / 10000;
  RETURN_VS1(make_integer_int64(t));
}

LISP_VS_FUNCTION(init_unixtime, "GET-INTERNAL-RUN-TIME", Lget_internal_run_time) {
  check_arg(0);
  struct tms buf;
  times(&buf);
  vs_top = vs_base;
  vs_push(make_integer_int64(ticks_to_units(buf.tms_utime)));
  vs_push(make_integer_int64(ticks_to_units(buf.tms_cutime)));
}

static bool bignum_negative(object x) { return (int8_t)(as_bignum(x)->big_self[1] >> 24) < 0; }

// ROUND of a non-negative real to the nearest integer, ties to even; -1
// stands for an integer too large for a fixnum.
static int64_t round_seconds(object x) {
  switch (type_of(x)) {
    case t_fixnum: return fix(x);
    case t_bignum: return -1;
    case t_ratio: {
      object n = as_ratio(x)->rat_num, d = as_ratio(x)->rat_den;
      if (type_of(n) != t_fixnum || type_of(d) != t_fixnum) return -1;
      int64_t q = fix(n) / fix(d), r = fix(n) % fix(d);
      if (2 * r > fix(d) || (2 * r == fix(d) && (q & 1))) q++;
      return q;
    }
    default: {
      double v = type_of(x) == t_shortfloat ? (double)sf(x) : lf(x);
      double r = nearbyint(v);      // the default rounding mode: ties to even
      return r > INT32_MAX ? -1 : (int64_t)r;
    }
  }
}

static bool negative_real(object x) {
  switch (type_of(x)) {
    case t_fixnum: return fix(x) < 0;
    case t_bignum: return bignum_negative(x);
    case t_ratio: return type_of(as_ratio(x)->rat_num) == t_fixnum ? fix(as_ratio(x)->rat_num) < 0
                                                             : bignum_negative(as_ratio(x)->rat_num);
    case t_shortfloat: return sf(x) < 0;
    default: return lf(x) < 0;
  }
}

static void sleep_seconds(int64_t n) {
  struct timespec left = {(time_t)n, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

LISP_VS_FUNCTION(init_unixtime, "SLEEP", Lsleep) {
  check_arg(1);
  object x = vs_base[0];
  int t = type_of(x);
  if (t != t_fixnum && t != t_bignum && t != t_ratio && t != t_shortfloat && t != t_longfloat)
    FEwrong_type_argument(make_ordinary("REAL"), x);
  if (negative_real(x)) FEerror("~S is not a non-negative number.", 1, x);
  int64_t n = round_seconds(x);
  if (n < 0) {
    for (;;) sleep_seconds(1000);
  }
  sleep_seconds(n);
  RETURN_VS1(Cnil);
}

// Allocates.
// Waits for a child process, a keyboard interrupt taken at once; a non-local
// exit out of the wait kills and reaps the child on its way.  The child's
// status word, or -1 when it cannot be waited for.
static int wait_for_child(pid_t pid) {
  volatile pid_t child = pid;
  volatile int saved = begin_interruptible_wait();
  if (frs_push(FRS_PROTECT, Cnil)) {
    caught_exit e = take_exit();
    end_interruptible_wait(saved);
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    resume_exit(e);
  }
  int status = 0;
  int r;
  while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  frs_pop();
  end_interruptible_wait(saved);
  return r < 0 ? -1 : status;
}

// Allocates.
// The child starts with the default dispositions and an empty mask, so the
// terminal's interrupt reaches it, while this process waits at sig_at_read
// and handles the interrupt itself.
extern "C" int run_program(const char *program, char *const argv[], bool search,
                           const posix_spawn_file_actions_t *actions) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  static const int reset[] = {SIGINT, SIGQUIT, SIGPIPE, SIGFPE, SIGALRM, SIGUSR1, SIGUSR2, SIGIO, SIGCHLD};
  for (int s : reset) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  fflush(stdout);
  int e = search ? posix_spawnp(&pid, program, actions, &attr, argv, environ)
                 : posix_spawn(&pid, program, actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (e) return e == ENOENT || e == EACCES ? 127 << 8 : -1;
  return wait_for_child(pid);
}

// Allocates.
// Run the command with /bin/sh -c and wait for it.
static int run_shell_command(const char *cmd) {
  char sh[] = "/bin/sh", dash_c[] = "-c";
  char *argv[] = {sh, dash_c, (char *)cmd, nullptr};
  return run_program("/bin/sh", argv, false);
}

// Allocates.
// The two values of a status word: the exit code and the signal.
static void return_status(int w) {
  vs_top = vs_base;
  vs_push(make_fixnum(w >> 8));
  vs_push(make_fixnum(w & 255));
}

// The C strings of a program's arguments, each checked: not too many, not
// too long, no NUL character; WHOLE is what an error names.
enum { MAX_ARGS = 64, MAX_TEXT = 65536 };
struct arg_vector {
  char text[MAX_TEXT];
  char *argv[MAX_ARGS + 2];
  int argc;
  int32_t used;
};

// May signal.
static void push_arg(struct arg_vector *a, object x, object whole) {
  x = check_type_string(&x);
  int32_t n = as_string(x)->st_fillp;
  if (a->argc > MAX_ARGS || a->used + n + 1 > MAX_TEXT) FEerror("Too long command line: ~S.", 1, whole);
  if (memchr(as_string(x)->st_self, 0, (size_t)n)) FEerror("~S holds a NUL character.", 1, x);
  a->argv[a->argc++] = a->text + a->used;
  memcpy(a->text + a->used, as_string(x)->st_self, (size_t)n);
  a->used += n;
  a->text[a->used++] = 0;
  a->argv[a->argc] = nullptr;
}

// May signal.
// The strings of the list ARGS as the arguments of a program, each checked.
static void push_args(struct arg_vector *a, object args) {
  a->argc = 0;
  a->used = 0;
  a->argv[0] = nullptr;
  for (object l = args; type_of(l) == t_cons; l = as_cons(l)->c_cdr) push_arg(a, as_cons(l)->c_car, args);
}

// (SYSTEM::RUN-PROGRAM program args): runs program, found in PATH, with
// the strings of args as its arguments, no shell between, and returns the
// exit code and the signal as SYSTEM does.  A program or argument that
// holds a NUL character is refused.
SI_VS_FUNCTION(init_unixsys, "RUN-PROGRAM", siLrun_program) {
  check_arg(2);
  struct arg_vector a;
  a.argc = 0;
  a.used = 0;
  push_arg(&a, vs_base[0], vs_base[1]);
  for (object args = vs_base[1]; type_of(args) == t_cons; args = as_cons(args)->c_cdr)
    push_arg(&a, as_cons(args)->c_car, vs_base[1]);
  int w = run_program(a.argv[0], a.argv, true);
  return_status(w);
}

// (SYSTEM::TCC-COMPILE args &optional header): what the command tcc with
// the strings of args as its arguments does, done in this process when the
// kernel has tcc's library; the values as RUN-PROGRAM gives them (exit
// code 127, no such program, when it has not).  HEADER, a string, is the
// header text the compiler starts its C files with: a C file that does is
// compiled with the parts of it that its code uses.
SI_VS_FUNCTION(init_unixsys, "TCC-COMPILE", siLtcc_compile) {
  check_arg_range(1, 2);
  object header = vs_top - vs_base > 1 ? vs_base[1] : Cnil;
  if (header != Cnil) header = check_type_string(&vs_base[1]);
  struct arg_vector a;
  push_args(&a, vs_base[0]);
  // The header's text is taken before anything allocates: its body may move.
  int code = header == Cnil ? tcc_compile_in_process(a.argc, a.argv)
                            : tcc_compile_with_header(a.argc, a.argv, as_string(header)->st_self,
                                                      (size_t)as_string(header)->st_fillp);
  return_status(code << 8);
}

// (SYSTEM::KEEP-HEADER-CUT header): the table that cuts the header text
// header down for each C text, made now and kept in the world, so that the
// first compilation of every process that the world starts finds it made.
// T, or NIL when memory ran out (the table is then made when first needed).
SI_VS_FUNCTION(init_unixsys, "KEEP-HEADER-CUT", siLkeep_header_cut) {
  check_arg(1);
  object header = check_type_string(&vs_base[0]);
  bool ok = keep_header_table(as_string(header)->st_self, (size_t)as_string(header)->st_fillp);
  RETURN_VS1(ok ? Ct : Cnil);
}

// (SYSTEM::TCC-COMPILE-TO-MEMORY args header text inc): what TCC-COMPILE
// with the header does, for the C file that args name held in memory: its
// text is header followed by text, and inc is the text of the header file
// of its own that it includes.  No file is made.  Three values: the exit
// code and the signal as TCC-COMPILE gives them (127 also when the object
// cannot be made in memory: the caller compiles through the files), and
// the object file's bytes as a string when the code is 0, else NIL.
SI_VS_FUNCTION(init_unixsys, "TCC-COMPILE-TO-MEMORY", siLtcc_compile_to_memory) {
  check_arg(4);
  for (int i = 1; i < 4; i++) check_type_string(&vs_base[i]);
  struct arg_vector a;
  push_args(&a, vs_base[0]);
  // The texts are read where they are: nothing here allocates in the
  // heap, and no Lisp runs until the compilation is done.
  int level = begin_no_interrupt();
  unsigned char *bytes = nullptr;
  size_t size = 0;
  int code = tcc_compile_to_memory(a.argc, a.argv, as_string(vs_base[1])->st_self,
                                   (size_t)as_string(vs_base[1])->st_fillp, as_string(vs_base[2])->st_self,
                                   (size_t)as_string(vs_base[2])->st_fillp, as_string(vs_base[3])->st_self,
                                   (size_t)as_string(vs_base[3])->st_fillp, &bytes, &size);
  object o = Cnil;
  if (code == 0 && size > 0x7fffffff) code = 127;
  if (code == 0) o = make_string_copy((const char *)bytes, (int32_t)size);
  free(bytes);
  end_no_interrupt(level);
  if (signals_pending) raise_pending_signals(level);
  vs_top = vs_base;
  vs_push(o);
  vs_base[0] = make_fixnum(code);   // small numbers: nothing allocates
  vs_push(make_fixnum(0));
  vs_push(o);
}

// (SYSTEM::CUT-C-RUN args c-file header): runs the program of args (the
// first, found in PATH, with the rest as its arguments) on the text of the
// C file c-file cut down to the parts of the header text that its code
// uses (pruned_c_file): each argument equal to c-file names instead a
// temporary file that holds that text.  T when the program exited with 0
// and wrote nothing; NIL when it did not, or when the C file is not of
// that form, and the caller then runs it on the whole file, so that its
// messages are the ones shown.
SI_VS_FUNCTION(init_unixsys, "CUT-C-RUN", siLcut_c_run) {
  check_arg(3);
  object header = check_type_string(&vs_base[2]);
  struct arg_vector a;
  a.argc = 0;
  a.used = 0;
  for (object args = vs_base[0]; type_of(args) == t_cons; args = as_cons(args)->c_cdr)
    push_arg(&a, as_cons(args)->c_car, vs_base[0]);
  if (a.argc == 0) RETURN_VS1(Cnil);
  push_arg(&a, vs_base[1], vs_base[1]);
  const char *c_file = a.argv[--a.argc];
  a.argv[a.argc] = nullptr;
  // The header's text is read before anything allocates: its body may move.
  char *text = pruned_c_file(as_string(header)->st_self, (size_t)as_string(header)->st_fillp, c_file);
  if (!text) RETURN_VS1(Cnil);
  // The text goes under the C file's own name, in a directory of its own:
  // the compiler names the object's source after the file it reads.
  char dir[] = "/tmp/tarvi-cut-XXXXXX", said[] = "/tmp/tarvi-said-XXXXXX";
  const char *base = strrchr(c_file, '/') ? strrchr(c_file, '/') + 1 : c_file;
  char cut[sizeof dir + 256];
  int fd = -1;
  if (strlen(base) < 256 && mkdtemp(dir)) {
    snprintf(cut, sizeof cut, "%s/%s", dir, base);
    fd = open(cut, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) rmdir(dir);
  }
  size_t n = strlen(text);
  bool written = fd >= 0 && write(fd, text, n) == (ssize_t)n;
  free(text);
  if (fd >= 0 && close(fd) != 0) written = false;
  int out = written ? mkstemp(said) : -1;
  if (out >= 0) unlink(said);
  if (out < 0) {
    if (fd >= 0) unlink(cut), rmdir(dir);
    RETURN_VS1(Cnil);
  }
  for (int i = 0; i < a.argc; i++)
    if (strcmp(a.argv[i], c_file) == 0) a.argv[i] = cut;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, out, 2);
  posix_spawn_file_actions_addclose(&actions, out);
  volatile int said_fd = out;
  if (frs_push(FRS_PROTECT, Cnil)) {
    caught_exit e = take_exit();
    posix_spawn_file_actions_destroy(&actions);
    close(said_fd);
    unlink(cut);
    rmdir(dir);
    resume_exit(e);
  }
  int w = run_program(a.argv[0], a.argv, true, &actions);
  frs_pop();
  posix_spawn_file_actions_destroy(&actions);
  struct stat st;
  bool quiet = fstat(out, &st) == 0 && st.st_size == 0;
  close(out);
  unlink(cut);
  rmdir(dir);
  RETURN_VS1(w != -1 && WIFEXITED(w) && WEXITSTATUS(w) == 0 && quiet ? Ct : Cnil);
}

LISP_VS_FUNCTION(init_unixsys, "SYSTEM", Lsystem) {
  check_arg(1);
  object cmd = check_type_string(&vs_base[0]);
  if (as_string(cmd)->st_fillp > 1023) FEerror("Too long command line: ~S.", 1, cmd);
  char buf[1024];
  memcpy(buf, as_string(cmd)->st_self, (size_t)as_string(cmd)->st_fillp);
  buf[as_string(cmd)->st_fillp] = 0;
  int w = run_shell_command(buf);
  return_status(w);
}

// (HOST-TIME-ZONE universal-time): two values, the host's standard time zone
// at that time in seconds west of Greenwich, and T when daylight saving time
// is in force then, by the host's rules (the zone of TZ, else the system's).
// A time past what the host's clock represents is taken at the nearest end.
SI_VS_FUNCTION(init_unixtime, "HOST-TIME-ZONE", siLhost_time_zone) {
  check_arg(1);
  object ut = vs_base[0];
  // Years past what struct tm holds, either way, are taken at a bound.
  constexpr int64_t LIMIT = (int64_t)1 << 46;
  int64_t u;
  if (type_of(ut) != t_fixnum && type_of(ut) != t_bignum) FEwrong_type_argument(make_ordinary("INTEGER"), ut);
  if (CMPfits64(ut, 62)) u = CMPint64(ut);
  else u = bignum_negative(ut) ? -2 * LIMIT : 2 * LIMIT;
  int64_t unix_seconds = u - UNIVERSAL_TIME_OFFSET;
  if (unix_seconds > LIMIT) unix_seconds = LIMIT;
  if (unix_seconds < -LIMIT) unix_seconds = -LIMIT;
  time_t t = (time_t)unix_seconds;
  struct tm tm;
  tzset();
  int64_t east = 0;
  bool dst = false;
  if (localtime_r(&t, &tm)) {
    dst = tm.tm_isdst > 0;
    east = (int64_t)tm.tm_gmtoff - (dst ? 3600 : 0);
  }
  vs_top = vs_base;
  vs_push(make_fixnum((int32_t)-east));
  vs_push(dst ? Ct : Cnil);
}

// The zone of the host for the current time, in hours west: an integer, or
// a ratio for a zone off the hour.  Allocates.
static object host_zone_now(void) {
  tzset();
  time_t now = time(nullptr);
  struct tm tm;
  if (!localtime_r(&now, &tm)) return make_fixnum(0);
  int32_t west = -(int32_t)(tm.tm_gmtoff - (tm.tm_isdst > 0 ? 3600 : 0));
  return number_divide(make_fixnum(west), make_fixnum(3600));
}

extern "C" void set_default_time_zone(void) { as_symbol(sSAdefault_time_zoneA)->s_dbind = host_zone_now(); }

// (UNAME): the host's system name, node name, release, version and machine,
// as uname(2) gives them, a list of five strings; NIL when it fails.
SI_VS_FUNCTION(init_unixsys, "UNAME", siLuname) {
  check_arg(0);
  struct utsname u;
  if (uname(&u) != 0) RETURN_VS1(Cnil);
  const char *fields[] = {u.sysname, u.nodename, u.release, u.version, u.machine};
  object l = Cnil;
  for (int i = 4; i >= 0; i--) l = make_cons(make_simple_string(fields[i]), l);
  RETURN_VS1(l);
}

SI_VS_FUNCTION(init_unixtime, "GETPID", siLgetpid) {
  check_arg(0);
  RETURN_VS1(make_fixnum((int32_t)getpid()));
}

// Allocates; may signal.
extern "C" void init_unixtime(void) {
  make_constant("INTERNAL-TIME-UNITS-PER-SECOND", make_fixnum(UNITS_PER_SECOND));
  init_unixtime_registrations();
  set_default_time_zone();
}

// Allocates; may signal.
extern "C" void init_unixsys(void) {
  init_unixsys_registrations();
}
