// image.cpp (initialiser init_unixsave): the image writer and the restart
// of a saved world.
//
// A saved executable is the running kernel's own file, unchanged, followed
// by a page-aligned copy of the lispworld section (every world-owned global)
// and of the heap, and a trailer that says where they are.  At start-up the
// kernel looks for the trailer at the end of its own file; when it is there
// the heap pages are mapped back at their addresses and the globals read
// back, so every object keeps its address and nothing is rebuilt.
#include "core/core.h"
#include "host/host.h"
#include "image/fasl.h"
#include "types/types.h"
#include "io/io.h"
#include "io/pathname.h"

// The profiler's counters: a string whose body the sampling fills.
SI_SPECIAL(sSAprofile_arrayA, "*PROFILE-ARRAY*", Cnil);

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <libgen.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

constexpr char kMagic[8] = {'T', 'A', 'R', 'V', 'I', 'W', 'L', 'D'};
constexpr uint32_t kVersion = 1;

struct trailer {
  char magic[8];
  uint32_t version;
  uint32_t page_size;
  uint64_t template_len;    // bytes of the kernel executable proper
  uint64_t kernel_id;       // identifies the kernel the world belongs to
  uint64_t world_off, world_len;
  uint64_t heap_off, heap_addr, heap_len;
};

uint64_t fnv1a(const unsigned char *p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// The linker's build-id: its bytes, null when there is none.
struct build_id {
  const unsigned char *bytes;
  size_t len;
};

// Find the build-id note among the loaded program headers of the running
// executable, the first object dl_iterate_phdr reports.
int find_build_id(struct dl_phdr_info *info, size_t, void *data) {
  build_id *id = (build_id *)data;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
    if (ph->p_type != PT_NOTE) continue;
    const unsigned char *p = (const unsigned char *)(info->dlpi_addr + ph->p_vaddr);
    const unsigned char *end = p + ph->p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      const ElfW(Nhdr) *n = (const ElfW(Nhdr) *)p;
      const unsigned char *name = p + sizeof *n;
      const unsigned char *desc = name + ((n->n_namesz + 3) & ~3u);
      if (desc + n->n_descsz > end) break;
      if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4 && memcmp(name, "GNU", 4) == 0 &&
          n->n_descsz) {
        *id = {desc, n->n_descsz};
        return 1;
      }
      p = desc + ((n->n_descsz + 3) & ~3u);
    }
  }
  return 1;
}

// What identifies the kernel proper in the file image: its build-id when
// it has one, which costs nothing to read, else a hash of all its bytes.
uint64_t kernel_id(const unsigned char *kernel, size_t len) {
  build_id id = {nullptr, 0};
  dl_iterate_phdr(find_build_id, &id);
  return id.bytes ? fnv1a(id.bytes, id.len) : fnv1a(kernel, len);
}

uint64_t round_page(uint64_t x) { return (x + PAGESIZE - 1) & ~(uint64_t)(PAGESIZE - 1); }

// The running executable: its file mapped read-only, and the length of the
// kernel proper (a saved executable carries a world after it).
struct self_image {
  int fd;
  const unsigned char *map;
  size_t size;
  const trailer *tr;        // null when the file holds no world
  size_t kernel_len;
};

bool trailer_ok(const trailer *t, size_t size) {
  return t->version == kVersion && t->page_size == PAGESIZE && t->template_len <= size &&
         t->world_off <= size && t->world_len <= size - t->world_off && t->heap_off <= size &&
         t->heap_len <= size - t->heap_off && (t->heap_off & (PAGESIZE - 1)) == 0;
}

// Open and map the running executable; 0 on success.  A damaged or foreign
// world is reported and ends the process before anything is touched.
int open_self(self_image *img) {
  const char *path = "/proc/self/exe";
  img->fd = open(path, O_RDONLY | O_CLOEXEC);
  if (img->fd < 0) return -1;
  struct stat st;
  if (fstat(img->fd, &st)) fatal("Can't fstat (%s): errno %d\n", path, errno);
  img->size = (size_t)st.st_size;
  void *m = mmap(nullptr, img->size, PROT_READ, MAP_SHARED, img->fd, 0);
  if (m == MAP_FAILED) fatal("Can't mmap (%s): errno %d\n", path, errno);
  img->map = (const unsigned char *)m;
  img->tr = nullptr;
  img->kernel_len = img->size;
  if (img->size >= sizeof(trailer)) {
    const trailer *t = (const trailer *)(img->map + img->size - sizeof(trailer));
    if (memcmp(t->magic, kMagic, sizeof kMagic) == 0) {
      if (!trailer_ok(t, img->size)) {
        fatal("The saved world in %s is damaged.\n", path);
      }
      img->tr = t;
      img->kernel_len = t->template_len;
    }
  }
  return 0;
}

void close_self(self_image *img) {
  munmap((void *)img->map, img->size);
  close(img->fd);
}

mode_t current_umask(void) {
  // Read from the process status so that the mask is never changed.
  FILE *f = fopen("/proc/self/status", "r");
  if (f) {
    char line[128];
    unsigned mask;
    while (fgets(line, sizeof line, f))
      if (sscanf(line, "Umask: %o", &mask) == 1) {
        fclose(f);
        return (mode_t)mask;
      }
    fclose(f);
  }
  mode_t m = umask(022);
  umask(m);
  return m;
}

bool write_all(int fd, const void *p, size_t n) {
  const char *c = (const char *)p;
  while (n) {
    ssize_t w = write(fd, c, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    c += w;
    n -= (size_t)w;
  }
  return true;
}

bool write_zeros(int fd, size_t n) {
  static const char zeros[PAGESIZE] = {};
  while (n) {
    size_t k = n < sizeof zeros ? n : sizeof zeros;
    if (!write_all(fd, zeros, k)) return false;
    n -= k;
  }
  return true;
}

// The file offset the world is written at: the first one after the kernel
// that lies on the same place in a page as the section does in memory, so
// that the whole pages of the section can be mapped back from the file.
uint64_t world_offset(uint64_t kernel_len) {
  return round_page(kernel_len) + ((uintptr_t)__start_lispworld & (PAGESIZE - 1));
}

// Read the world's globals back from the file at off: the section's whole
// pages are mapped copy-on-write, so that only the pages the session
// touches are read, and its partial first and last pages copied.  A world
// whose offset does not allow that is copied in full.
void read_world_back(const self_image *img, uint64_t off, size_t len) {
  char *w = __start_lispworld;
  char *lo = (char *)round_page((uintptr_t)w);
  char *hi = (char *)((uintptr_t)(w + len) & ~(uintptr_t)(PAGESIZE - 1));
  if (((off ^ (uintptr_t)w) & (PAGESIZE - 1)) || hi <= lo) {
    memcpy(w, img->map + off, len);
    return;
  }
  void *p = mmap(lo, (size_t)(hi - lo), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, img->fd,
                 (off_t)(off + (uint64_t)(lo - w)));
  if (p == MAP_FAILED) fatal("Can't mmap (%s): errno %d\n", "/proc/self/exe", errno);
  memcpy(w, img->map + off, (size_t)(lo - w));
  memcpy(hi, img->map + off + (uint64_t)(hi - w), (size_t)(w + len - hi));
}

}  // namespace

extern "C" int restore_world(void) {
  self_image img;
  if (open_self(&img)) return 0;
  const trailer *t = img.tr;
  if (!t) {
    close_self(&img);
    return 0;
  }
  size_t world_len = (size_t)(__stop_lispworld - __start_lispworld);
  if (t->kernel_id != kernel_id(img.map, t->template_len) || t->world_len != world_len ||
      t->heap_addr != (uint64_t)(uintptr_t)(DBEGIN + PAGESIZE)) {
    fatal("The saved world in %s belongs to another kernel.\n", "/proc/self/exe");
  }
  if (t->heap_len) {
    void *p = mmap(DBEGIN + PAGESIZE, t->heap_len, PROT_READ | PROT_WRITE | PROT_EXEC,
                   MAP_PRIVATE | MAP_FIXED, img.fd, (off_t)t->heap_off);
    if (p == MAP_FAILED) fatal("Can't mmap (%s): errno %d\n", "/proc/self/exe", errno);
  }
  read_world_back(&img, t->world_off, world_len);
  heap_adopt_brk(core_end);
  close_self(&img);
  return 1;
}

namespace {

// A save that failed: the message (a FORMAT control taking the file name
// and the errno) and the errno.
struct save_error {
  const char *message;
  int err;
};

constexpr const char *kCantCreat = "Can't creat (~A): errno ~D";

// Record the failure of the step just made, with its errno; false.
bool failed(save_error *e, const char *message) {
  *e = {message, errno};
  return false;
}

// The temporary file a save writes, made in the target's directory and
// renamed into place at the end, so that a failed save never touches an
// existing file.  -1 when it cannot be made, its name does not fit in tmp,
// or the target is a directory.  A target that exists but is no regular
// file (a device, a pipe) is written in place and tmp left empty: renaming
// onto it would replace the device node with a file.
#define SAVE_FILE_PATTERN ".tarvi-save-XXXXXX"
constexpr size_t SAVE_FILE_BUFFER = HOST_NAME_BUFFER + sizeof "/" SAVE_FILE_PATTERN;
int open_save_file(const char *file, char *tmp, size_t size, save_error *e) {
  struct stat st;
  if (stat(file, &st) == 0 && S_ISDIR(st.st_mode)) {
    *e = {kCantCreat, EISDIR};
    return -1;
  }
  if (is_special_file(file)) {
    tmp[0] = 0;
    int fd = open(file, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) failed(e, kCantCreat);
    return fd;
  }
  char dirbuf[HOST_NAME_BUFFER];
  if (!format_file_name(dirbuf, sizeof dirbuf, "%s", file) ||
      !format_file_name(tmp, size, "%s/" SAVE_FILE_PATTERN, dirname(dirbuf))) {
    *e = {kCantCreat, ENAMETOOLONG};
    return -1;
  }
  int fd = mkstemp(tmp);
  if (fd < 0) failed(e, kCantCreat);
  return fd;
}

// Write the executable that resumes the current world into the temporary
// file fd, then put it in place.  False, with the file removed and fd
// closed, when any step fails.
bool write_world(int fd, const char *tmp, const char *file, save_error *e) {
  self_image img;
  if (open_self(&img)) {
    failed(e, "Can't open /proc/self/exe for reading: errno ~*~D");
    close(fd);
    unlink(tmp);
    return false;
  }
  trailer t = {};
  memcpy(t.magic, kMagic, sizeof kMagic);
  t.version = kVersion;
  t.page_size = PAGESIZE;
  t.template_len = img.kernel_len;
  t.kernel_id = kernel_id(img.map, img.kernel_len);
  t.world_off = world_offset(t.template_len);
  t.world_len = (uint64_t)(__stop_lispworld - __start_lispworld);
  t.heap_off = round_page(t.world_off + t.world_len);
  t.heap_addr = (uint64_t)(uintptr_t)(DBEGIN + PAGESIZE);
  t.heap_len = (uint64_t)(core_end - (DBEGIN + PAGESIZE));

  int32_t detached;
  struct detached_stream *streams = detach_file_streams(&detached);
  bool ok = write_all(fd, img.map, img.kernel_len) &&
            write_zeros(fd, t.world_off - t.template_len) &&
            write_all(fd, __start_lispworld, t.world_len) &&
            write_zeros(fd, t.heap_off - (t.world_off + t.world_len)) &&
            write_all(fd, DBEGIN + PAGESIZE, t.heap_len) && write_all(fd, &t, sizeof t);
  reattach_file_streams(streams, detached);
  if (!ok) failed(e, "Can't write (~A): errno ~D");
  close_self(&img);
  if (close(fd) && ok) ok = failed(e, "Can't close (~A): errno ~D");
  if (!tmp[0]) return ok;   // written in place
  if (ok && chmod(tmp, 0777 & ~current_umask())) ok = failed(e, "Can't chmod (~A): errno ~D");
  if (ok && rename(tmp, file)) ok = failed(e, kCantCreat);
  if (!ok) unlink(tmp);
  return ok;
}

// Allocates; may signal.
// The report of a failed save, as a Lisp error: the session goes on.
[[noreturn]] void save_failed(const save_error &e, const char *file) {
  FEerror(e.message, 2, make_simple_string(file), make_fixnum(e.err));
}

}  // namespace

// Signals.
// Write the executable that resumes the current world and end the process;
// a failure is a Lisp error.
extern "C" void save_world(const char *file) {
  char tmp[SAVE_FILE_BUFFER];
  save_error e;
  int fd = open_save_file(file, tmp, sizeof tmp, &e);
  if (fd < 0 || !write_world(fd, tmp, file, &e)) save_failed(e, file);
  fflush(stdout);
  exit(0);
}

LISP_VS_FUNCTION(init_unixsave, "SAVE", Lsave) {
  check_arg(1);
  char name[FILE_NAME_BUFFER];
  coerce_to_filename(vs_base[0], name, sizeof name);
  save_world(name);
}

// Allocates; may signal.
// Prepare the world and write it.  The saving collection compacts the
// relocatable bodies into the static heap and leaves the break one page
// above it; the saved world's start extends the core again by the hole and
// the relocatable area.  The file is made first, so that a save that cannot
// be written is refused before the world is changed; a save that fails
// while writing gives the hole and the relocatable area back first.
extern "C" void save_system(object file) {
  char name[FILE_NAME_BUFFER], tmp[SAVE_FILE_BUFFER];
  coerce_to_filename(file, name, sizeof name);
  save_error e;
  int fd = open_save_file(name, tmp, sizeof tmp, &e);
  if (fd < 0) save_failed(e, name);
  saving_system = 1;
  GBC(t_contiguous);
  if (heap_set_brk(core_end)) {
    close(fd);
    unlink(tmp);
    error("Can't lower the break for the saved image");
  }
  for (int t = t_start; t < t_end; t++) tm_table[t].tm_gbccount = 0;
  tm_table[t_relocatable].tm_gbccount = 0;
  // Pending signals and the collector's stress mode belong to this process.
  signals_pending = 0;
  if (write_world(fd, tmp, name, &e)) {
    fflush(stdout);
    exit(0);
  }
  saving_system = 0;
  alloc_page(-(holepage + nrbpage));
  save_failed(e, name);
}

// Allocates; may signal.
extern "C" void init_unixsave(void) { init_unixsave_registrations(); }
