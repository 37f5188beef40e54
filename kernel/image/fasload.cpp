// fasload.cpp (initialiser init_unixfasl): the object-file loader and the
// table of the executable's own symbols.
//
// A compiled module is an ELF64 x86-64 relocatable object followed by its
// data vector.  The loader places the object's allocated sections in one
// contiguous block of the heap, followed by a GOT of its own (one slot per
// symbol reached through GOTPCREL) and one trap stub per C function the
// executable lacks, resolves the object's undefined names against the
// executable's symbol table, applies the RELA relocations, reads the data
// vector and calls the module's initialiser.  Every Lisp address and the
// executable lie below 2 GiB, so the small code model's 32-bit relocations
// reach everything; one that does not fit is an error, never a silent cut.
//
// Every error names the file, and comes before the initialiser runs:
// nothing of a module that fails to load is ever callable.
#include "image/fasl.h"

#include "core/frames.h"
#include "io/pathname.h"
#include "io/io.h"
#include "host/host.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

WORLD char *brel_self;
WORLD struct node_table c_table;

/* ---------------------------------------------------------------------- *
 * The executable's symbol table
 * ---------------------------------------------------------------------- */

extern "C" int node_compare(const void *a, const void *b) {
  return strcmp(((const struct node *)a)->string, ((const struct node *)b)->string);
}

// Loaded C gets the runtime's malloc family under the C library's names.
static const char *const malloc_aliases[][2] = {
    {"malloc", "lisp_malloc"},   {"free", "lisp_free"},       {"realloc", "lisp_realloc"},
    {"calloc", "lisp_calloc"},   {"cfree", "lisp_cfree"},     {"memalign", "lisp_memalign"},
    {"valloc", "lisp_valloc"},
};

extern "C" struct node *find_sym_ptable(const char *name) {
  for (auto &a : malloc_aliases)
    if (strcmp(name, a[0]) == 0) name = a[1];
  struct node key = {name, 0, nullptr};
  return (struct node *)bsearch(&key, c_table.ptable, (size_t)c_table.length, sizeof(struct node),
                                node_compare);
}

// The executable as the symbol-table program should read it: the file this
// process runs, whatever name started it.
static void own_executable(char *buf, size_t size) {
  ssize_t n = readlink("/proc/self/exe", buf, size - 1);
  if (n <= 0) {
    snprintf(buf, size, "%s", brel_self);
    return;
  }
  buf[n] = 0;
}

// Allocates; may signal.
// Runs the symbol-table program over the executable into a fresh file of
// this directory and reads the table from it.  The file is created here,
// exclusively and private, so that nothing else can stand in its place.
extern "C" void build_symbol_table(void) {
  printf("Building symbol table for %s ..\n", brel_self);
  fflush(stdout);
  char tmp[sizeof "rsym" + 3 * sizeof(int)];
  snprintf(tmp, sizeof tmp, "rsym%d", (int)getpid());
  object dir = symbol_value(sSAsystem_directoryA);
  char dirbuf[HOST_NAME_BUFFER] = "";
  if (type_of(dir) == t_string) {
    if ((size_t)as_string(dir)->st_fillp >= sizeof dirbuf) FEerror("Too long filename: ~S.", 1, dir);
    object_to_cstring(dir, dirbuf, sizeof dirbuf);
  }
  char program[sizeof dirbuf + sizeof "rsym"], exe[HOST_NAME_BUFFER];
  snprintf(program, sizeof program, "%srsym", dirbuf);
  own_executable(exe, sizeof exe);
  // The command as a message shows it: each part fits, with two blanks.
  char cmd[sizeof program + sizeof exe + sizeof tmp];
  snprintf(cmd, sizeof cmd, "%s %s %s", program, exe, tmp);
  int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) FEerror("The rsym command ~a failed .", 1, make_simple_string(cmd));
  close(fd);
  char *argv[] = {program, exe, tmp, nullptr};
  int status = run_program(program, argv, false);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    unlink(tmp);
    FEerror("The rsym command ~a failed .", 1, make_simple_string(cmd));
  }
  read_special_symbols(tmp);
  unlink(tmp);
  qsort(c_table.ptable, (size_t)c_table.length, sizeof(struct node), node_compare);
}

extern "C" void Lbuild_symbol_table(void) {
  build_symbol_table();
  vs_top = vs_base;
  vs_push(Cnil);
}

/* ---------------------------------------------------------------------- *
 * Trap stubs for C functions the executable lacks
 * ---------------------------------------------------------------------- */

// Signals.
extern "C" void undefined_c_function(const char *name) {
  FEerror("C function ~a is not in the base image", 1, make_simple_string(name));
}

/* ---------------------------------------------------------------------- *
 * Reading the object
 * ---------------------------------------------------------------------- */

constexpr int32_t STUB_SIZE = 16;

// One load's working state.  The file's bytes and the per-symbol arrays are
// the loader's own, freed on every way out of the load.
struct loader {
  object file;                 // the file's name, for messages
  const unsigned char *bytes;  // the whole file
  size_t size;
  const Elf64_Ehdr *eh;
  const Elf64_Shdr *sh;        // the section table, copied out of the file
  int nsections;
  const char *shstr;           // section names
  size_t shstr_size;
  int symtab;                  // index of .symtab
  const Elf64_Sym *syms;
  int nsyms;
  const char *strtab;
  size_t strtab_size;
  uintptr_t *section_addr;     // address in the block of each loaded section, else 0
  uintptr_t *sym_addr;         // S of each symbol
  int32_t *got_slot;           // GOT slot of each symbol, or -1
  int32_t *stub_slot;          // trap stub of each unresolved symbol, or -1
  bool *unresolved;
  char *block;                 // the code block
  int32_t block_size;
  uintptr_t got;               // the GOT's address
  uintptr_t stubs;             // the first trap stub
  uintptr_t stub_names;        // the names the stubs pass
};

// Signals.
// A loader error: the message and the file's name.
[[noreturn]] static void bad(struct loader *l, const char *msg) {
  char buf[256];
  snprintf(buf, sizeof buf, "%s in ~a", msg);
  FEerror(buf, 1, l->file);
}

// Signals.
[[noreturn]] static void bad_elf(struct loader *l) { bad(l, "Bad ELF file"); }

static bool loaded_section(const Elf64_Shdr *s) {
  return (s->sh_flags & SHF_ALLOC) &&
         (s->sh_type == SHT_PROGBITS || s->sh_type == SHT_NOBITS || s->sh_type == SHT_X86_64_UNWIND);
}

static bool within(size_t off, size_t len, size_t size) { return off <= size && len <= size - off; }

// May signal.
static const char *sym_name(struct loader *l, const Elf64_Sym *s) {
  if (s->st_name >= l->strtab_size) bad_elf(l);
  return l->strtab + s->st_name;
}

// May signal.
static void *scratch(struct loader *l, size_t n, size_t size) {
  void *p = calloc(n ? n : 1, size);
  if (!p) FEerror("Can't read ~a: not enough memory", 1, l->file);
  return p;
}

// May signal.
// The header and the section table, checked against the file.  The table
// is read into an array of the loader's own: an assembler need not align
// it in the file (tcc puts it at any offset after the sections).
static void read_headers(struct loader *l) {
  if (l->size < sizeof(Elf64_Ehdr)) bad_elf(l);
  const Elf64_Ehdr *eh = l->eh = (const Elf64_Ehdr *)l->bytes;
  if (memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
      eh->e_ident[EI_DATA] != ELFDATA2LSB || eh->e_machine != EM_X86_64 || eh->e_type != ET_REL)
    bad_elf(l);
  if (eh->e_shentsize != sizeof(Elf64_Shdr)) bad(l, "Bad ELF section header size");
  if (eh->e_shnum == 0 || !within(eh->e_shoff, (size_t)eh->e_shnum * sizeof(Elf64_Shdr), l->size))
    bad_elf(l);
  void *table = scratch(l, eh->e_shnum, sizeof(Elf64_Shdr));
  memcpy(table, l->bytes + eh->e_shoff, (size_t)eh->e_shnum * sizeof(Elf64_Shdr));
  l->sh = (const Elf64_Shdr *)table;
  l->nsections = eh->e_shnum;
  for (int i = 1; i < l->nsections; i++) {
    const Elf64_Shdr *s = &l->sh[i];
    if (s->sh_type != SHT_NOBITS && !within(s->sh_offset, s->sh_size, l->size)) bad_elf(l);
    if (s->sh_addralign > 4096 || (s->sh_addralign & (s->sh_addralign - 1))) bad_elf(l);
  }
  if (eh->e_shstrndx >= l->nsections) bad_elf(l);
  const Elf64_Shdr *ss = &l->sh[eh->e_shstrndx];
  l->shstr = (const char *)l->bytes + ss->sh_offset;
  l->shstr_size = ss->sh_size;
  l->symtab = 0;
  for (int i = 1; i < l->nsections; i++)
    if (l->sh[i].sh_type == SHT_SYMTAB) {
      l->symtab = i;
      break;
    }
  if (l->symtab == 0) bad_elf(l);
  const Elf64_Shdr *st = &l->sh[l->symtab];
  if (st->sh_entsize != sizeof(Elf64_Sym) || st->sh_offset % 8 != 0 || st->sh_link == 0 ||
      st->sh_link >= (unsigned)l->nsections || l->sh[st->sh_link].sh_type != SHT_STRTAB)
    bad_elf(l);
  l->syms = (const Elf64_Sym *)(l->bytes + st->sh_offset);
  l->nsyms = (int)(st->sh_size / sizeof(Elf64_Sym));
  const Elf64_Shdr *str = &l->sh[st->sh_link];
  l->strtab = (const char *)l->bytes + str->sh_offset;
  l->strtab_size = str->sh_size;
  if (l->strtab_size == 0 || l->strtab[l->strtab_size - 1] != 0) bad_elf(l);
}

// Where the ELF data ends: after the section table, or after the section
// that starts last when that one lies beyond the table.
static size_t elf_end(struct loader *l) {
  size_t end = l->eh->e_shoff + (size_t)l->nsections * sizeof(Elf64_Shdr);
  size_t table_end = end, last_start = 0;
  for (int i = 1; i < l->nsections; i++) {
    const Elf64_Shdr *s = &l->sh[i];
    if (s->sh_type != SHT_NOBITS && s->sh_offset > table_end && s->sh_offset >= last_start) {
      last_start = s->sh_offset;
      end = s->sh_offset + s->sh_size;
    }
  }
  return end;
}

static bool got_type(uint32_t t) {
  return t == R_X86_64_GOTPCREL || t == R_X86_64_GOTPCRELX || t == R_X86_64_REX_GOTPCRELX;
}

// May signal.
// The relocation sections whose targets are loaded, each checked.
static bool applies(struct loader *l, int i) {
  const Elf64_Shdr *s = &l->sh[i];
  if (s->sh_type != SHT_RELA && s->sh_type != SHT_REL) return false;
  if (s->sh_info == 0 || s->sh_info >= (unsigned)l->nsections) bad_elf(l);
  const Elf64_Shdr *t = &l->sh[s->sh_info];
  if (!loaded_section(t)) {
    if (!(t->sh_flags & SHF_ALLOC)) return false;   // debug information and the like
    bad(l, "unknown rel type");
  }
  if (s->sh_link != (unsigned)l->symtab) bad(l, "unexpected symbol table used");
  if (s->sh_type != SHT_RELA) bad(l, "relocate() error: unknown sh_type in ELF object");
  if (s->sh_entsize != sizeof(Elf64_Rela) || s->sh_offset % 8 != 0) bad_elf(l);
  return true;
}

// May signal.
// Resolve every symbol the object does not define, and find which need a
// GOT slot or a trap stub.  Returns the bytes the stub names take.
static size_t resolve_undefined(struct loader *l, int *ngot, int *nstub) {
  *ngot = *nstub = 0;
  for (int i = 0; i < l->nsyms; i++) {
    l->got_slot[i] = l->stub_slot[i] = -1;
    l->unresolved[i] = false;
  }
  for (int i = 1; i < l->nsyms; i++) {
    const Elf64_Sym *s = &l->syms[i];
    if (s->st_shndx != SHN_UNDEF && s->st_shndx != SHN_COMMON) continue;
    const char *name = sym_name(l, s);
    if (*name == 0) continue;
    if (strcmp(name, "_GLOBAL_OFFSET_TABLE_") == 0) continue;   // the GOT, once placed
    if (c_table.ptable == nullptr) FEerror("symbol table not loaded", 0);
    struct node *n = find_sym_ptable(name);
    if (n) {
      l->sym_addr[i] = n->address;
    } else {
      printf("symbol \"%s\" is not in base image", name);
      fflush(stdout);
      l->unresolved[i] = true;
    }
  }
  size_t names = 0;
  for (int i = 1; i < l->nsections; i++) {
    if (!applies(l, i)) continue;
    const Elf64_Shdr *s = &l->sh[i];
    const Elf64_Rela *r = (const Elf64_Rela *)(l->bytes + s->sh_offset);
    size_t n = s->sh_size / sizeof(Elf64_Rela);
    for (size_t k = 0; k < n; k++) {
      uint32_t sym = ELF64_R_SYM(r[k].r_info), type = ELF64_R_TYPE(r[k].r_info);
      if (sym >= (uint32_t)l->nsyms) bad_elf(l);
      if (got_type(type) && l->got_slot[sym] < 0) l->got_slot[sym] = (*ngot)++;
      if (!l->unresolved[sym]) continue;
      // Only a call can be sent to a stub; a name used as data must exist.
      if (type != R_X86_64_PLT32 && type != R_X86_64_PC32 && !got_type(type)) {
        char buf[300];
        snprintf(buf, sizeof buf, "The symbol %s is not in the base image", sym_name(l, &l->syms[sym]));
        bad(l, buf);
      }
      if (l->stub_slot[sym] < 0) {
        l->stub_slot[sym] = (*nstub)++;
        names += strlen(sym_name(l, &l->syms[sym])) + 1;
      }
    }
  }
  return names;
}

static uintptr_t align_up(uintptr_t x, uintptr_t a) { return a > 1 ? (x + a - 1) & ~(a - 1) : x; }

// Allocates; may signal.
// Lay the loaded sections out, take the block, copy them in, and give every
// symbol its address.
static void place(struct loader *l, object block) {
  int ngot, nstub;
  size_t names = resolve_undefined(l, &ngot, &nstub);
  uintptr_t offset = 0, max_align = 8;
  uintptr_t *off = l->section_addr;   // offsets first, addresses below
  for (int i = 1; i < l->nsections; i++) {
    const Elf64_Shdr *s = &l->sh[i];
    off[i] = 0;
    if (!loaded_section(s)) continue;
    offset = align_up(offset, s->sh_addralign);
    off[i] = offset;
    if (s->sh_size > (1u << 30)) bad_elf(l);
    offset += s->sh_size;
    if (s->sh_addralign > max_align) max_align = s->sh_addralign;
  }
  uintptr_t got_off = align_up(offset, 8);
  uintptr_t stub_off = align_up(got_off + (uintptr_t)ngot * 8, STUB_SIZE);
  uintptr_t names_off = stub_off + (uintptr_t)nstub * STUB_SIZE;
  uintptr_t size = names_off + names;
  if (max_align > 8) size += max_align;
  if (size > (1u << 30)) bad_elf(l);
  char *raw = alloc_contblock((int32_t)size);
  char *start = (char *)align_up((uintptr_t)raw, max_align);
  int32_t used = (int32_t)(size - (uintptr_t)(start - raw));
  as_cfdata(block)->cfd_start = start;
  as_cfdata(block)->cfd_size = used;
  memset(start, 0, (size_t)used);
  l->block = start;
  l->block_size = used;
  for (int i = 1; i < l->nsections; i++) {
    const Elf64_Shdr *s = &l->sh[i];
    if (!loaded_section(s)) continue;
    off[i] += (uintptr_t)start;
    if (s->sh_type != SHT_NOBITS) memcpy((void *)off[i], l->bytes + s->sh_offset, s->sh_size);
  }
  l->got = (uintptr_t)start + got_off;
  l->stubs = (uintptr_t)start + stub_off;
  l->stub_names = (uintptr_t)start + names_off;
}

// May signal.
// The words the stubs hold: lea name(%rip),%rdi; jmp undefined_c_function.
static void write_stub(struct loader *l, int slot, const char *name, char *name_place) {
  unsigned char *p = (unsigned char *)(l->stubs + (uintptr_t)slot * STUB_SIZE);
  strcpy(name_place, name);
  int64_t lea = (int64_t)(uintptr_t)name_place - (int64_t)(uintptr_t)(p + 7);
  int64_t jmp = (int64_t)(uintptr_t)undefined_c_function - (int64_t)(uintptr_t)(p + 12);
  if (lea != (int32_t)lea || jmp != (int32_t)jmp) bad(l, "Relocation overflow (stub)");
  p[0] = 0x48, p[1] = 0x8d, p[2] = 0x3d;
  int32_t v = (int32_t)lea;
  memcpy(p + 3, &v, 4);
  p[7] = 0xe9;
  v = (int32_t)jmp;
  memcpy(p + 8, &v, 4);
  memset(p + 12, 0xcc, 4);
}

static constexpr char init_symbol_prefix[] = "init";

// May signal.
// Give every symbol its address S; returns the initialiser's entry.
static uintptr_t relocate_symbols(struct loader *l) {
  uintptr_t entry = 0;
  char *name_place = (char *)l->stub_names;
  for (int i = 1; i < l->nsyms; i++) {
    const Elf64_Sym *s = &l->syms[i];
    int bind = ELF64_ST_BIND(s->st_info);
    unsigned shndx = s->st_shndx;
    if (shndx == SHN_UNDEF || shndx == SHN_COMMON) {
      const char *name = sym_name(l, s);
      if (strcmp(name, "_GLOBAL_OFFSET_TABLE_") == 0) l->sym_addr[i] = l->got;
      if (l->stub_slot[i] >= 0) {
        write_stub(l, l->stub_slot[i], name, name_place);
        name_place += strlen(name) + 1;
        l->sym_addr[i] = l->stubs + (uintptr_t)l->stub_slot[i] * STUB_SIZE;
      }
      continue;
    }
    if (shndx == SHN_ABS) {
      l->sym_addr[i] = s->st_value;
      continue;
    }
    if (shndx >= (unsigned)l->nsections) bad_elf(l);
    const Elf64_Shdr *sec = &l->sh[shndx];
    if (loaded_section(sec)) {
      l->sym_addr[i] = l->section_addr[shndx] + s->st_value;
    } else {
      l->sym_addr[i] = s->st_value;
      if (sec->sh_type != SHT_NULL && sec->sh_type != SHT_PROGBITS && sec->sh_type != SHT_NOTE &&
          sec->sh_type != SHT_GROUP) {
        printf("[unknown rel secn %d type=%d]", (int)shndx, (int)sec->sh_type);
        fflush(stdout);
      }
    }
    if (bind == STB_LOCAL) continue;
    const char *name = sym_name(l, s);
    if (bind == STB_GLOBAL) {
      if (loaded_section(sec) && (sec->sh_flags & SHF_EXECINSTR) &&
          strncmp(name, init_symbol_prefix, 4) == 0 && ELF64_ST_TYPE(s->st_info) == STT_FUNC) {
        if (entry == 0) entry = l->sym_addr[i];
      } else {
        printf("[unknown global sym %s]", name);
        fflush(stdout);
      }
    } else {
      printf("[unknown bind type %d]", bind);
      fflush(stdout);
    }
  }
  return entry;
}

// The names of the relocation types, for messages.
static const char *reloc_name(uint32_t t) {
  static const char *const names[] = {
      "NONE", "64", "PC32", "GOT32", "PLT32", "COPY", "GLOB_DAT", "JUMP_SLOT", "RELATIVE",
      "GOTPCREL", "32", "32S", "16", "PC16", "8", "PC8", "DTPMOD64", "DTPOFF64", "TPOFF64",
      "TLSGD", "TLSLD", "DTPOFF32", "GOTTPOFF", "TPOFF32", "PC64", "GOTOFF64", "GOTPC32",
      "GOT64", "GOTPCREL64", "GOTPC64", "GOTPLT64", "PLTOFF64", "SIZE32", "SIZE64",
      "GOTPC32_TLSDESC", "TLSDESC_CALL", "TLSDESC", "IRELATIVE", "RELATIVE64", "39", "40",
      "GOTPCRELX", "REX_GOTPCRELX"};
  return t < sizeof names / sizeof *names ? names[t] : nullptr;
}

// Signals.
[[noreturn]] static void unsupported(struct loader *l, uint32_t type) {
  char buf[96];
  const char *n = reloc_name(type);
  if (n) snprintf(buf, sizeof buf, "Unsupported ELF type R_X86_64_%s", n);
  else snprintf(buf, sizeof buf, "Unsupported ELF type %u", type);
  bad(l, buf);
}

// Signals.
[[noreturn]] static void overflow(struct loader *l, uint32_t type) {
  char buf[96];
  snprintf(buf, sizeof buf, "Relocation overflow (R_X86_64_%s)", reloc_name(type));
  bad(l, buf);
}

// May signal.
static void store32(struct loader *l, uint32_t type, unsigned char *p, int64_t v, bool is_signed) {
  if (is_signed ? v != (int32_t)v : (uint64_t)v > 0xffffffffu) overflow(l, type);
  uint32_t w = (uint32_t)v;
  memcpy(p, &w, 4);
}

// May signal.
static void relocate(struct loader *l, const Elf64_Rela *r, int target) {
  const Elf64_Shdr *t = &l->sh[target];
  uint32_t sym = ELF64_R_SYM(r->r_info), type = ELF64_R_TYPE(r->r_info);
  size_t width = type == R_X86_64_64 || type == R_X86_64_PC64 ? 8 : 4;
  if (type == R_X86_64_NONE) return;
  if (!within(r->r_offset, width, t->sh_size)) bad_elf(l);
  unsigned char *p = (unsigned char *)(l->section_addr[target] + r->r_offset);
  int64_t S = (int64_t)l->sym_addr[sym], A = r->r_addend, P = (int64_t)(uintptr_t)p;
  switch (type) {
    case R_X86_64_64: {
      uint64_t v = (uint64_t)(S + A);
      memcpy(p, &v, 8);
      return;
    }
    case R_X86_64_PC64: {
      int64_t v = S + A - P;
      memcpy(p, &v, 8);
      return;
    }
    case R_X86_64_PC32: case R_X86_64_PLT32: store32(l, type, p, S + A - P, true); return;
    case R_X86_64_32: store32(l, type, p, S + A, false); return;
    case R_X86_64_32S: store32(l, type, p, S + A, true); return;
    case R_X86_64_GOTPCREL: case R_X86_64_GOTPCRELX: case R_X86_64_REX_GOTPCRELX: {
      uintptr_t slot = l->got + (uintptr_t)l->got_slot[sym] * 8;
      memcpy((void *)slot, &l->sym_addr[sym], 8);
      store32(l, type, p, (int64_t)slot + A - P, true);
      return;
    }
    default: unsupported(l, type);
  }
}

// May signal.
static void relocate_all(struct loader *l) {
  for (int i = 1; i < l->nsections; i++) {
    if (!applies(l, i)) continue;
    const Elf64_Shdr *s = &l->sh[i];
    const Elf64_Rela *r = (const Elf64_Rela *)(l->bytes + s->sh_offset);
    size_t n = s->sh_size / sizeof(Elf64_Rela);
    for (size_t k = 0; k < n; k++) relocate(l, &r[k], (int)s->sh_info);
  }
}

// The index of the first section of that name, 0 when there is none.
static int section_number(struct loader *l, const char *name) {
  for (int i = 1; i < l->nsections; i++) {
    uint32_t n = l->sh[i].sh_name;
    if (n < l->shstr_size && strncmp(l->shstr + n, name, l->shstr_size - n) == 0) return i;
  }
  return 0;
}

/* ---------------------------------------------------------------------- *
 * fasload
 * ---------------------------------------------------------------------- */

static void release(struct loader *l) {
  free((void *)l->bytes);
  free((void *)l->sh);
  free(l->section_addr);
  free(l->sym_addr);
  free(l->got_slot);
  free(l->stub_slot);
  free(l->unresolved);
  l->bytes = nullptr;
  l->sh = nullptr;
  l->section_addr = l->sym_addr = nullptr;
  l->got_slot = l->stub_slot = nullptr;
  l->unresolved = nullptr;
}

// Allocates; may signal.
// The file's bytes, read whole.
static void read_file(struct loader *l, FILE *fp) {
  struct stat st;
  if (fstat(fileno(fp), &st) != 0) FEerror("Can't fstat(~a): errno ~d", 2, l->file, make_fixnum(errno));
  if (st.st_size < 0 || st.st_size > (1 << 30)) bad_elf(l);
  l->size = (size_t)st.st_size;
  unsigned char *b = (unsigned char *)malloc(l->size ? l->size : 1);
  if (!b) FEerror("Can't read ~a: not enough memory", 1, l->file);
  l->bytes = b;
  if (fseek(fp, 0, SEEK_SET) != 0 || fread(b, 1, l->size, fp) != l->size) bad_elf(l);
}

// Allocates; may signal.
// The object in L's bytes placed in a new code block, its symbols resolved
// and its relocations applied: the block's data object, and the entry of
// the module's initialiser.
static object link_object(struct loader *l, uintptr_t *entry) {
  read_headers(l);
  l->section_addr = (uintptr_t *)scratch(l, (size_t)l->nsections, sizeof(uintptr_t));
  l->sym_addr = (uintptr_t *)scratch(l, (size_t)l->nsyms, sizeof(uintptr_t));
  l->got_slot = (int32_t *)scratch(l, (size_t)l->nsyms, sizeof(int32_t));
  l->stub_slot = (int32_t *)scratch(l, (size_t)l->nsyms, sizeof(int32_t));
  l->unresolved = (bool *)scratch(l, (size_t)l->nsyms, sizeof(bool));
  if (c_table.ptable == nullptr) build_symbol_table();
  object block = make_cfdata();
  place(l, block);
  *entry = relocate_symbols(l);
  relocate_all(l);
  if (*entry == 0) {
    int text = section_number(l, ".text");
    if (text == 0 || !loaded_section(&l->sh[text])) bad(l, "No initialiser");
    *entry = l->section_addr[text];
  }
  return block;
}

// Allocates; may signal.
extern "C" int fasload(object file, uintptr_t *start) {
  struct loader ld;
  memset(&ld, 0, sizeof ld);
  struct loader *volatile l = &ld;
  object *volatile base = vs_top;
  l->file = file;
  object strm = open_stream(file, smm_input, Cnil, sKerror);
  volatile object in = strm;
  if (frs_push(FRS_PROTECT, Cnil)) {
    caught_exit e = take_exit();
    release(l);
    close_stream(in);
    resume_exit(e);
  }
  read_file(l, as_stream(in)->sm_fp);
  uintptr_t entry;
  object block = link_object(l, &entry);
  size_t end = elf_end(l);
  if (end > l->size || file_position_set(in, (int32_t)end) != 0) bad_elf(l);
  object data = read_fasl_vector(in);
  frs_pop();
  release(l);
  close_stream(in);
  int32_t size = l->block_size;
  call_init(0, block, data, (void (*)(void))entry);
  vs_top = base;
  *start = (uintptr_t)as_cfdata(block)->cfd_start;
  return size;
}

// Allocates; may signal.
// Loads an object file held in memory, BYTES (from malloc, taken over and
// freed here), with its data vector DATA given as an object: what fasload
// does with a file of those bytes followed by that vector.  NAME stands for
// the file in messages.
static int fasload_memory(object name, unsigned char *bytes, size_t size, object data, uintptr_t *start) {
  struct loader ld;
  memset(&ld, 0, sizeof ld);
  struct loader *volatile l = &ld;
  object *volatile base = vs_top;
  l->file = name;
  l->bytes = bytes;
  l->size = size;
  if (frs_push(FRS_PROTECT, Cnil)) {
    caught_exit e = take_exit();
    release(l);
    resume_exit(e);
  }
  uintptr_t entry;
  object block = link_object(l, &entry);
  frs_pop();
  release(l);
  int32_t block_size = l->block_size;
  call_init(0, block, data, (void (*)(void))entry);
  vs_top = base;
  *start = (uintptr_t)as_cfdata(block)->cfd_start;
  return block_size;
}

// (SYSTEM::LOAD-OBJECT-BYTES bytes data name): loads the object file whose
// bytes the string BYTES holds, with the general vector DATA as its data
// vector (taken by the module: not to be used again), as LOAD loads an
// object file followed by that vector; NAME, a string, stands for the file
// in error messages.  Two values: the code block's size and start.
SI_VS_FUNCTION(init_unixfasl, "LOAD-OBJECT-BYTES", siLload_object_bytes) {
  check_arg(3);
  check_type_string(&vs_base[0]);
  check_type(vs_base[1], t_vector);
  check_type_string(&vs_base[2]);
  if (as_vector(vs_base[1])->v_elttype != aet_object) FEerror("~S is not a general vector.", 1, vs_base[1]);
  size_t size = (size_t)as_string(vs_base[0])->st_fillp;
  unsigned char *bytes = (unsigned char *)malloc(size ? size : 1);
  if (!bytes) FEerror("Can't read ~a: not enough memory", 1, vs_base[2]);
  // Copied once the buffer is had: the string's body may move meanwhile.
  memcpy(bytes, as_string(vs_base[0])->st_self, size);
  uintptr_t start;
  int size_loaded = fasload_memory(vs_base[2], bytes, size, vs_base[1], &start);
  vs_top = vs_base;
  vs_push(make_fixnum(size_loaded));
  vs_push(make_integer_int64((int64_t)start));
}

// Allocates; may signal.
// The data vector of a module linked into the executable: what follows the
// ELF data of its object file, or its sibling data file.
extern "C" object read_fasl_data(const char *path) {
  object name = make_simple_string(path);
  object strm = open_stream(name, smm_input, Cnil, sKerror);
  FILE *fp = as_stream(strm)->sm_fp;
  Elf64_Ehdr eh;
  if (fread(&eh, sizeof eh, 1, fp) != 1) FEerror("Bad ELF file", 0);
  if (eh.e_shentsize != sizeof(Elf64_Shdr)) FEerror("Bad ELF section header size", 0);
  size_t end = eh.e_shoff + (size_t)eh.e_shnum * sizeof(Elf64_Shdr), table_end = end, last = 0;
  if (fseek(fp, (long)eh.e_shoff, SEEK_SET) != 0) FEerror("Bad ELF file", 0);
  for (int i = 0; i < eh.e_shnum; i++) {
    Elf64_Shdr sh;
    if (fread(&sh, sizeof sh, 1, fp) != 1) FEerror("Bad ELF file", 0);
    if (sh.sh_type != SHT_NOBITS && sh.sh_offset > table_end && sh.sh_offset >= last) {
      last = sh.sh_offset;
      end = sh.sh_offset + sh.sh_size;
    }
  }
  if (end > 0x7fffffff || file_position_set(strm, (int32_t)end) != 0) FEerror("Bad ELF file", 0);
  object data = read_fasl_vector(strm);
  close_stream(strm);
  return data;
}

SI_VS_FUNCTION(init_unixfasl, "FASLINK", Lfaslink) {
  check_arg(2);
  check_type_or_pathname_string_symbol_stream(&vs_base[0]);
  check_type_string(&vs_base[1]);
  coerce_to_pathname(vs_base[0]);
  bds_bind(sLApackageA, as_symbol(sLApackageA)->s_dbind);
  FEerror("faslink() not supported for ELF yet", 0);
}

// Allocates; may signal.
extern "C" void init_unixfasl(void) {
  init_unixfasl_registrations();
}
