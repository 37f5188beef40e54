// rsym EXECUTABLE SYMFILE: writes the symbol file of the executable's
// global symbols, which the object-file loader resolves loaded code against.
//
// It reads the ELF64 part of the executable (a saved world's trailing data
// is never looked at) and takes, from .symtab and .dynsym, every global or
// weak function, object or untyped symbol that is defined, and every
// undefined function whose value is its canonical PLT entry in this
// non-PIE executable.  Version suffixes ("memcpy@GLIBC_2.14") are cut, and
// each name appears once.  The symbol file already exists (the caller made
// it, private to itself); it is only opened and truncated here.
//
// The file: LE32 count, LE32 total bytes of the names with their NULs, then
// per symbol an LE32 address and the name with its NUL.
//
// Exit status: 0, 1 for a file that cannot be read or written, 2 for an
// executable that is not ELF64 or has an address beyond 32 bits.
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct image {
  const unsigned char *bytes;
  size_t size;
};

bool within(const image &im, uint64_t off, uint64_t len) { return off <= im.size && len <= im.size - off; }

[[noreturn]] void fail(int status, const char *what, const char *name) {
  fprintf(stderr, "rsym: %s: %s\n", name, what);
  exit(status);
}

// Adds the wanted symbols of one symbol-table section.
void take_symbols(const image &im, const Elf64_Shdr *sh, int nsec, int index, const char *file,
                  std::map<std::string, uint64_t> &out) {
  const Elf64_Shdr &s = sh[index];
  if (s.sh_entsize != sizeof(Elf64_Sym) || s.sh_link >= (unsigned)nsec || !within(im, s.sh_offset, s.sh_size))
    fail(2, "bad symbol table", file);
  const Elf64_Shdr &str = sh[s.sh_link];
  if (!within(im, str.sh_offset, str.sh_size) || str.sh_size == 0) fail(2, "bad string table", file);
  const char *names = (const char *)im.bytes + str.sh_offset;
  const Elf64_Sym *syms = (const Elf64_Sym *)(im.bytes + s.sh_offset);
  size_t n = s.sh_size / sizeof(Elf64_Sym);
  for (size_t i = 1; i < n; i++) {
    const Elf64_Sym &y = syms[i];
    int bind = ELF64_ST_BIND(y.st_info), type = ELF64_ST_TYPE(y.st_info);
    if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
    bool defined = y.st_shndx != SHN_UNDEF && y.st_shndx != SHN_ABS && y.st_shndx < SHN_LORESERVE &&
                   (type == STT_FUNC || type == STT_OBJECT || type == STT_NOTYPE);
    bool plt = y.st_shndx == SHN_UNDEF && type == STT_FUNC && y.st_value != 0;
    if (!defined && !plt) continue;
    if (y.st_name >= str.sh_size) fail(2, "bad symbol name", file);
    std::string name(names + y.st_name, strnlen(names + y.st_name, str.sh_size - y.st_name));
    size_t at = name.find('@');
    if (at != std::string::npos) name.resize(at);
    if (name.empty()) continue;
    if (y.st_value > 0xffffffffu) fail(2, "an address does not fit 32 bits", file);
    if (defined || out.find(name) == out.end()) out[name] = y.st_value;
  }
}

void put32(std::vector<unsigned char> &b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back((unsigned char)(v >> (8 * i)));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: rsym executable symbol-file\n");
    return 1;
  }
  int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) fail(1, strerror(errno), argv[1]);
  image im{nullptr, (size_t)st.st_size};
  void *map = mmap(nullptr, im.size ? im.size : 1, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) fail(1, strerror(errno), argv[1]);
  im.bytes = (const unsigned char *)map;
  close(fd);
  if (im.size < sizeof(Elf64_Ehdr)) fail(2, "not an ELF64 file", argv[1]);
  const Elf64_Ehdr *eh = (const Elf64_Ehdr *)im.bytes;
  if (memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
      eh->e_shentsize != sizeof(Elf64_Shdr) || !within(im, eh->e_shoff, (uint64_t)eh->e_shnum * sizeof(Elf64_Shdr)))
    fail(2, "not an ELF64 file", argv[1]);
  const Elf64_Shdr *sh = (const Elf64_Shdr *)(im.bytes + eh->e_shoff);
  std::map<std::string, uint64_t> symbols;
  for (int i = 1; i < eh->e_shnum; i++)
    if (sh[i].sh_type == SHT_SYMTAB || sh[i].sh_type == SHT_DYNSYM) take_symbols(im, sh, eh->e_shnum, i, argv[1], symbols);
  std::vector<unsigned char> out;
  uint32_t total = 0;
  for (auto &s : symbols) total += (uint32_t)s.first.size() + 1;
  put32(out, (uint32_t)symbols.size());
  put32(out, total);
  for (auto &s : symbols) {
    put32(out, (uint32_t)s.second);
    out.insert(out.end(), s.first.begin(), s.first.end());
    out.push_back(0);
  }
  int ofd = open(argv[2], O_WRONLY | O_TRUNC);
  if (ofd < 0) fail(1, strerror(errno), argv[2]);
  size_t done = 0;
  while (done < out.size()) {
    ssize_t w = write(ofd, out.data() + done, out.size() - done);
    if (w <= 0) fail(1, strerror(errno), argv[2]);
    done += (size_t)w;
  }
  if (close(ofd) != 0) fail(1, strerror(errno), argv[2]);
  return 0;
}
