// ccompile.cpp: the C compiler inside the process.
//
// Where the build found libtcc, tcc_compile_in_process does what the
// command "tcc" with those arguments does for an object, and gives its
// exit code: it compiles the one C file named to the object named by -o,
// in this process, sparing the start of a program (most of what a small
// compilation costs).  -I and -D are taken apart here, so that a directory
// or a definition may hold any character; -c is what is done anyway; every
// other option goes to the library as tcc's command line would give it.
// Without libtcc, or without the headers of tcc's own (its stdarg.h, in the
// tcc package, where the build found it), the code is 127, as for a
// program that is not installed, and the caller runs the command instead.
#include "host/host.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef TARVI_LIBTCC
#include <libtcc.h>

// The library's messages go where tcc's own would: standard error.
static void tcc_message(void *, const char *text) { fprintf(stderr, "%s\n", text); }

// Whether the object file at PATH was written whole.  The library does not
// check its writes: on a full disk it reports success over a cut-off file,
// which the loader would then take.  It writes the section header table
// last, so a file that holds an ELF header and that whole table holds
// everything before it too.
static bool object_complete(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  Elf64_Ehdr h;
  bool ok = fread(&h, 1, sizeof h, f) == sizeof h && memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 &&
            fseek(f, 0, SEEK_END) == 0;
  long size = ok ? ftell(f) : -1;
  fclose(f);
  return ok && size >= 0 &&
         h.e_shoff + (uint64_t)h.e_shnum * h.e_shentsize <= (uint64_t)size;
}

// Whether the contents of the file FROM were written whole to TO, which
// exists and is not a plain file.
static bool copy_file(const char *from, const char *to) {
  FILE *in = fopen(from, "rb");
  if (!in) return false;
  FILE *out = fopen(to, "wb");
  bool ok = out != nullptr;
  char buf[8192];
  size_t n;
  while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) ok = fwrite(buf, 1, n, out) == n;
  ok = ok && !ferror(in);
  fclose(in);
  if (out && fclose(out) != 0) ok = false;
  return ok;
}

// A first compilation from the header cut down (cheader.cpp) runs with
// tcc's warnings on and heard by this alone: a function it had to declare
// itself, for want of the piece of the header that declares it, sends the
// compilation to the whole text, as does any error.
static bool implicit_declaration;
static void tcc_quiet(void *, const char *text) {
  if (strstr(text, "implicit declaration")) implicit_declaration = true;
}

// A state set up from the arguments (NUL-terminated strings, already
// checked) and the C file and the object they name; NULL when they are
// not what tcc takes.  A trial state leaves -w out and says nothing.
static TCCState *new_state(int argc, char *const argv[], bool trial, const char **input, const char **output) {
  TCCState *s = tcc_new();
  if (!s) return nullptr;
  tcc_set_error_func(s, nullptr, trial ? tcc_quiet : tcc_message);
  tcc_set_output_type(s, TCC_OUTPUT_OBJ);
  *input = *output = nullptr;
  bool ok = true;
  for (int i = 0; ok && i < argc; i++) {
    const char *a = argv[i];
    if (strcmp(a, "-c") == 0) continue;
    if (strcmp(a, "-o") == 0 && i + 1 < argc) {
      *output = argv[++i];
    } else if (strncmp(a, "-I", 2) == 0 && a[2]) {
      ok = tcc_add_include_path(s, a + 2) == 0;
    } else if (strncmp(a, "-D", 2) == 0 && a[2]) {
      char name[1024];
      const char *eq = strchr(a + 2, '=');
      size_t n = eq ? (size_t)(eq - (a + 2)) : strlen(a + 2);
      if (n >= sizeof name) {
        ok = false;
      } else {
        memcpy(name, a + 2, n);
        name[n] = 0;
        tcc_define_symbol(s, name, eq ? eq + 1 : "1");
      }
    } else if (a[0] == '-') {
      if (!(trial && strcmp(a, "-w") == 0)) tcc_set_options(s, a);
    } else if (!*input) {
      *input = a;
    } else {
      ok = false;   // one C file at a time
    }
  }
  if (ok && *input && *output) return s;
  tcc_delete(s);
  return nullptr;
}

// A C file's text held in memory, the code that follows the header text,
// and the text of the header file of its own that it includes, in place of
// the two files.
struct memory_c {
  const char *text, *inc;
  size_t text_size, inc_size;
  bool malformed;   // the text is not the compiler's: nothing compiled it
};

// The state with the C file compiled: from its text with the header cut
// down when HEADER (the header text every generated C file starts with)
// is given and the trial succeeds, else from the file as it is, or from
// the text of MEM when given.  NULL when the arguments or the C fail.
static TCCState *compiled_state(int argc, char *const argv[], const char *header, size_t header_size,
                                const char **output, memory_c *mem = nullptr) {
  const char *input;
  if (header) {
    TCCState *s = new_state(argc, argv, true, &input, output);
    char *pruned = !s    ? nullptr
                   : mem ? memory_c_text(header, header_size, mem->text, mem->text_size, input, mem->inc,
                                         mem->inc_size, false)
                         : pruned_c_file(header, header_size, input);
    implicit_declaration = false;
    bool ok = pruned && tcc_compile_string(s, pruned) == 0 && !implicit_declaration;
    free(pruned);
    if (ok) return s;
    if (s) tcc_delete(s);
  }
  TCCState *s = new_state(argc, argv, false, &input, output);
  bool ok = false;
  if (s && mem) {
    char *whole = memory_c_text(header, header_size, mem->text, mem->text_size, input, mem->inc,
                                mem->inc_size, true);
    mem->malformed = whole == nullptr;
    ok = whole && tcc_compile_string(s, whole) == 0;
    free(whole);
  } else if (s) {
    ok = tcc_add_file(s, input) == 0;
  }
  if (ok) return s;
  if (s) tcc_delete(s);
  return nullptr;
}

// The exit code tcc would give for these arguments.
static int compile(int argc, char *const argv[], const char *header, size_t header_size) {
  const char *output = nullptr;
  TCCState *s = compiled_state(argc, argv, header, header_size, &output);
  bool ok = s != nullptr;
  // The library removes its output file and makes it again, which would
  // put a plain file in the place of a device such as /dev/null: such an
  // output is written into a temporary file first, then copied to it.
  char tmp[] = "/tmp/tarvi-tcc-XXXXXX";
  struct stat st;
  const char *object = output;
  if (ok && output && stat(output, &st) == 0 && !S_ISREG(st.st_mode)) {
    int fd = mkstemp(tmp);
    ok = fd >= 0 && close(fd) == 0;
    object = tmp;
  }
  ok = ok && tcc_output_file(s, object) == 0;
  if (s) tcc_delete(s);
  if (ok && object != output) {
    ok = object_complete(object) && copy_file(object, output);
    if (!ok) fprintf(stderr, "tcc: the object file %s could not be written whole\n", output);
  }
  if (object != output) {
    unlink(tmp);
    return ok ? 0 : 1;
  }
  if (ok && !object_complete(output)) {
    // Taken away as tcc's own failures take theirs, so that nothing is
    // left to be loaded (only a plain file: the name may be a device's).
    fprintf(stderr, "tcc: the object file %s could not be written whole\n", output);
    if (stat(output, &st) == 0 && S_ISREG(st.st_mode)) unlink(output);
    ok = false;
  }
  return ok ? 0 : 1;
}

// The library's files.  Its calls of open, read, lseek, close, unlink and
// fdopen are renamed at the build (CMakeLists.txt) to calls of the
// functions below, which do what those do but for two kinds of file that
// they keep in memory, sparing their system calls (18 of the 31 that a
// COMPILE made, dearer than tcc's reading of the bytes):
// - tcc's own headers (stddef.h, stdarg.h), which every compilation
//   includes: read once per process and served from memory.  They are the
//   headers of the library linked into this process: one installed later
//   belongs to another.
// - the object file of a compilation to memory: written into a stream in
//   memory when the library opens the name memory_object gave it.
namespace {
enum { KEPT_FDS = 16, KEPT_HEADERS = 8, KEPT_FD = 0x40000000, OBJECT_FD = KEPT_FD - 1 };
struct kept_header {
  char path[256];
  char *text;
  size_t size;
};
kept_header kept[KEPT_HEADERS];
int nkept;
struct kept_fd {
  const kept_header *h;   // NULL: the slot is free
  size_t at;
};
kept_fd kept_fds[KEPT_FDS];

// While an object is written to memory: the name it was given, whether the
// library opened that name, and the bytes of the stream it then writes.
const char *object_name;
bool object_opened;
char *object_bytes;
size_t object_size;

kept_fd *kept_fd_of(int fd) {
  if (fd < KEPT_FD || fd >= KEPT_FD + KEPT_FDS || !kept_fds[fd - KEPT_FD].h) return nullptr;
  return &kept_fds[fd - KEPT_FD];
}

// The header at PATH, one of tcc's own, kept; NULL when it is not one of
// those, or cannot be read whole.
const kept_header *kept_header_at(const char *path) {
  static const char dir[] = TARVI_TCC_HEADERS "/";
  size_t n = strlen(path);
  if (n >= sizeof kept[0].path || strncmp(path, dir, sizeof dir - 1) != 0 || strchr(path + sizeof dir - 1, '/') ||
      n < sizeof dir + 2 || strcmp(path + n - 2, ".h") != 0)
    return nullptr;
  for (int i = 0; i < nkept; i++)
    if (strcmp(kept[i].path, path) == 0) return &kept[i];
  if (nkept == KEPT_HEADERS) return nullptr;
  int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0) return nullptr;
  char *text = nullptr;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20) &&
            (text = (char *)malloc((size_t)st.st_size + 1)) != nullptr &&
            read(fd, text, (size_t)st.st_size) == (ssize_t)st.st_size;
  close(fd);
  if (!ok) {
    free(text);
    return nullptr;
  }
  kept_header *h = &kept[nkept++];
  memcpy(h->path, path, n + 1);
  h->text = text;
  h->size = (size_t)st.st_size;
  return h;
}
}  // namespace

extern "C" int tarvi_tcc_open(const char *path, int flags, ...) {
  int mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, int);
    va_end(ap);
  }
  if (object_name && !object_opened && strcmp(path, object_name) == 0) {
    object_opened = true;
    return OBJECT_FD;
  }
  if ((flags & O_ACCMODE) == O_RDONLY)
    if (const kept_header *h = kept_header_at(path))
      for (int i = 0; i < KEPT_FDS; i++)
        if (!kept_fds[i].h) {
          kept_fds[i] = kept_fd{h, 0};
          return KEPT_FD + i;
        }
  return open(path, flags, mode);
}

extern "C" ssize_t tarvi_tcc_read(int fd, void *buf, size_t n) {
  kept_fd *k = kept_fd_of(fd);
  if (!k) return read(fd, buf, n);
  size_t left = k->h->size - k->at;
  if (n > left) n = left;
  memcpy(buf, k->h->text + k->at, n);
  k->at += n;
  return (ssize_t)n;
}

extern "C" off_t tarvi_tcc_lseek(int fd, off_t offset, int whence) {
  kept_fd *k = kept_fd_of(fd);
  if (!k) return lseek(fd, offset, whence);
  off_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (off_t)k->at : (off_t)k->h->size;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) from = -1;
  if (from < 0 || from + offset < 0) {
    errno = EINVAL;
    return -1;
  }
  k->at = (size_t)(from + offset) < k->h->size ? (size_t)(from + offset) : k->h->size;
  return (off_t)k->at;
}

extern "C" int tarvi_tcc_close(int fd) {
  if (kept_fd *k = kept_fd_of(fd)) {
    k->h = nullptr;
    return 0;
  }
  if (fd == OBJECT_FD && object_opened) return 0;
  return close(fd);
}

extern "C" int tarvi_tcc_unlink(const char *path) {
  if (object_name && strcmp(path, object_name) == 0) return 0;
  return unlink(path);
}

extern "C" FILE *tarvi_tcc_fdopen(int fd, const char *mode) {
  if (fd == OBJECT_FD && object_opened) return open_memstream(&object_bytes, &object_size);
  return fdopen(fd, mode);
}

// The object of the state, as bytes from malloc, and their count; NULL
// when it could not be had whole.  The library writes it into memory (see
// above), under the name of a file of memory of this process's own, made
// once, into which it would write were its calls not renamed.
static unsigned char *memory_object(TCCState *s, size_t *size) {
  static int fd = -1;
  static char path[64];
  if (fd < 0) {
    fd = memfd_create("tarvi-object", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  }
  // Its failure to open that name is no failure of the C: said by nobody.
  tcc_set_error_func(s, nullptr, tcc_quiet);
  object_name = path, object_opened = false, object_bytes = nullptr, object_size = 0;
  bool written = tcc_output_file(s, path) == 0;
  object_name = nullptr;
  unsigned char *b = (unsigned char *)object_bytes;
  *size = object_size;
  if (!object_opened) {
    // Written into the file after all: read back from there.
    free(b);
    b = nullptr;
    struct stat st;
    if (written && fstat(fd, &st) == 0 && (b = (unsigned char *)malloc((size_t)st.st_size + 1)) != nullptr) {
      *size = (size_t)st.st_size;
      if (pread(fd, b, *size, 0) != (ssize_t)*size) written = false;
    }
  }
  object_opened = false, object_bytes = nullptr;
  Elf64_Ehdr h;
  if (!b || !written || *size < sizeof h || (memcpy(&h, b, sizeof h), memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) ||
      h.e_shoff + (uint64_t)h.e_shnum * h.e_shentsize > (uint64_t)*size) {
    free(b);
    return nullptr;
  }
  return b;
}

// Whether tcc's own headers are there, found once per process (the answer
// is not part of the saved world).  The library's memory comes from the C
// library's malloc, which by default gives the top of its heap back to the
// system at a free and maps every large block afresh: each compilation
// then faulted in anew the pages the last one had freed.  The process
// keeps them instead.
static bool tcc_usable() {
  static bool checked, usable;
  if (!checked) {
    checked = true;
    usable = access(TARVI_TCC_HEADERS "/stdarg.h", R_OK) == 0;
    if (usable) mallopt(M_MMAP_THRESHOLD, 32 << 20), mallopt(M_TRIM_THRESHOLD, 64 << 20);
  }
  return usable;
}

// 0 with the object's bytes, 1 when the C failed (its messages said), 127
// when the text could not be compiled in memory.
static int compile_to_memory(int argc, char *const argv[], const char *header, size_t header_size,
                             memory_c *mem, unsigned char **object, size_t *object_size) {
  const char *output = nullptr;
  mem->malformed = false;
  TCCState *s = compiled_state(argc, argv, header, header_size, &output, mem);
  if (!s) return mem->malformed ? 127 : 1;
  *object = memory_object(s, object_size);
  tcc_delete(s);
  return *object ? 0 : 127;
}
#endif

// Allocates.
extern "C" int tcc_compile_to_memory(int argc, char *const argv[], const char *header, size_t header_size,
                                     const char *text, size_t text_size, const char *inc, size_t inc_size,
                                     unsigned char **object, size_t *object_size) {
  *object = nullptr;
  *object_size = 0;
#ifdef TARVI_LIBTCC
  if (!tcc_usable()) return 127;
  memory_c mem = {text, inc, text_size, inc_size, false};
  int level = signals_allowed;
  signals_allowed = sig_none;
  fflush(stdout);
  int code = compile_to_memory(argc, argv, header, header_size, &mem, object, object_size);
  fflush(stderr);
  signals_allowed = level;
  if (signals_pending) raise_pending_signals(level);
  return code;
#else
  (void)argc, (void)argv, (void)header, (void)header_size, (void)text, (void)text_size, (void)inc, (void)inc_size;
  return 127;
#endif
}

// Allocates.
extern "C" int tcc_compile_in_process(int argc, char *const argv[]) {
  return tcc_compile_with_header(argc, argv, nullptr, 0);
}

// Allocates.
extern "C" int tcc_compile_with_header(int argc, char *const argv[], const char *header, size_t header_size) {
#ifdef TARVI_LIBTCC
  if (!tcc_usable()) return 127;
  // Interrupts wait until the library is done: it keeps its state in
  // globals of its own, which a jump out of it would leave half made.
  int level = signals_allowed;
  signals_allowed = sig_none;
  fflush(stdout);
  int code = compile(argc, argv, header, header_size);
  fflush(stderr);
  signals_allowed = level;
  if (signals_pending) raise_pending_signals(level);
  return code;
#else
  (void)argc;
  (void)argv;
  (void)header;
  (void)header_size;
  return 127;
#endif
}

// tcc compiles va_arg into a call of __va_arg(ap, class, size, align), a
// function of its own run-time library, which loaded code finds here: the
// address of the next variable argument of that size and class (0 the
// integer registers, 1 the vector ones, 2 memory), taken from the list's
// register save area while its registers last, else from the stack's
// argument area.  The list is the x86-64 one that gcc's code reads too, so
// a list may pass between code of either compiler.
struct va_area {
  unsigned gp_offset, fp_offset;
  char *overflow_arg_area, *reg_save_area;
};
extern "C" void *__va_arg(va_area *ap, int cls, int size, int align) {
  unsigned words = ((unsigned)size + 7) / 8;
  if (cls == 0 && ap->gp_offset + 8 * words <= 48) {
    void *p = ap->reg_save_area + ap->gp_offset;
    ap->gp_offset += 8 * words;
    return p;
  }
  if (cls == 1 && words == 1 && ap->fp_offset + 16 <= 176) {
    void *p = ap->reg_save_area + ap->fp_offset;
    ap->fp_offset += 16;
    return p;
  }
  uintptr_t a = align > 8 ? (uintptr_t)align : 8;
  char *p = (char *)(((uintptr_t)ap->overflow_arg_area + a - 1) & ~(a - 1));
  ap->overflow_arg_area = p + 8 * words;
  return p;
}
