// The C compiler inside the process: what the tcc command with the same
// arguments would do, or 127 (no such program) where the kernel has no
// libtcc or tcc's headers are missing.
#include "support.h"
#include "scratch_dir.h"

#include "core/gc.h"
#include "host/host.h"

#include <dirent.h>
#include <elf.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string contents(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int compile(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  return tcc_compile_in_process((int)args.size(), argv.data());
}

// An include directory whose name holds a blank, a definition with a
// parameter and one with a value, tcc's own stdarg.h: the object is made,
// and names neither macro (each was expanded, not called).
TEST(CCompile, CompilesAsTheCommandWould) {
  scratch_dir d("ccompile");
  mkdir((d / "inc dir").c_str(), 0700);
  d.write("inc dir/h.h", "#include <stdarg.h>\nint first(int n, ...);\n");
  std::string c = d.write("x.c",
                          "#include \"h.h\"\n"
                          "int first(int n, ...) { va_list ap; va_start(ap, n); n = va_arg(ap, int); va_end(ap); return n; }\n"
                          "int answer(void) { return twice(HALF); }\n");
  std::string o = d.path + "/x.o";
  int code = compile({"-w", "-I" + d.path + "/inc dir", "-Dtwice(x)=((x)+(x))", "-DHALF=21", "-c", c, "-o", o});
  if (code == 127) GTEST_SKIP() << "no libtcc in this kernel, or tcc's headers are not installed";
  ASSERT_EQ(code, 0);
  std::string obj = contents(o);
  ASSERT_GE(obj.size(), 4u);
  EXPECT_EQ(obj.substr(0, 4), "\177ELF");
  EXPECT_EQ(obj.find("twice"), std::string::npos);
  EXPECT_EQ(obj.find("HALF"), std::string::npos);
  EXPECT_NE(obj.find("answer"), std::string::npos);
  // Again in the same process: the library starts afresh each time.
  unlink(o.c_str());
  EXPECT_EQ(compile({"-w", "-I" + d.path + "/inc dir", "-Dtwice(x)=((x)+(x))", "-DHALF=21", c, "-o", o}), 0);
  EXPECT_EQ(contents(o), obj);
}

// An error in the C, a missing file, two C files: the exit code 1.
TEST(CCompile, FailuresAreExitCodeOne) {
  scratch_dir d("ccompile");
  std::string bad = d.write("bad.c", "int x = ;\n");
  std::string o = d.path + "/bad.o";
  int code = compile({"-w", "-c", bad, "-o", o});
  if (code == 127) GTEST_SKIP() << "no libtcc in this kernel, or tcc's headers are not installed";
  EXPECT_EQ(code, 1);
  EXPECT_EQ(compile({"-w", "-c", d.path + "/none.c", "-o", o}), 1);
  std::string c = d.write("x.c", "int y;\n");
  EXPECT_EQ(compile({"-w", "-c", c, c, "-o", o}), 1);
  EXPECT_EQ(compile({"-w", "-c", c}), 1);   // no object named
}

// A disk that fills while the object is written (a file-size limit, its
// signal ignored, in a child process): the library reports success over a
// cut-off file, so the check after it makes that exit code 1, and the file
// goes, leaving nothing to be loaded.
TEST(CCompile, AnObjectCutShortIsAFailureAndGoes) {
  scratch_dir d("ccompile");
  std::string text;
  for (int i = 0; i < 200; i++)
    text += "int f" + std::to_string(i) + "(int x) { return x * " + std::to_string(i) + " + 1; }\n";
  std::string c = d.write("big.c", text);
  std::string o = d.path + "/big.o";
  int code = compile({"-w", "-c", c, "-o", o});
  if (code == 127) GTEST_SKIP() << "no libtcc in this kernel, or tcc's headers are not installed";
  ASSERT_EQ(code, 0);
  struct stat st;
  ASSERT_EQ(stat(o.c_str(), &st), 0);
  ASSERT_GT(st.st_size, 4096);   // the limit below cuts it
  unlink(o.c_str());
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit limit = {4096, 4096};
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(compile({"-w", "-c", c, "-o", o}));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(access(o.c_str(), F_OK), 0);
}

// An output that is not a plain file, such as /dev/null, stays what it is
// and gets the object: the library would remove it and make a file there.
// A FIFO stands for the device, read by a child that checks the bytes.
TEST(CCompile, AnOutputThatIsNoFileStaysWhatItIs) {
  scratch_dir d("ccompile");
  std::string c = d.write("one.c", "int one(void) { return 1; }\n");
  std::string o = d.path + "/out";
  ASSERT_EQ(mkfifo(o.c_str(), 0600), 0);
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    FILE *f = fopen(o.c_str(), "rb");
    char head[4] = {};
    size_t n = f ? fread(head, 1, sizeof head, f) : 0;
    while (f && fgetc(f) != EOF) {}
    _exit(n == 4 && memcmp(head, "\177ELF", 4) == 0 ? 0 : 1);
  }
  int code = compile({"-w", "-c", c, "-o", o});
  if (code == 127) {
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
    GTEST_SKIP() << "no libtcc in this kernel, or tcc's headers are not installed";
  }
  EXPECT_EQ(code, 0);
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat st;
  ASSERT_EQ(lstat(o.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A header of the forms generated C meets (a macro, a type name, an
// enumeration, a structure, a pointer to a function, variables, inline
// functions, a conditional, a declaration of a form the cutting does not
// read, a function under its name in parentheses, a variable and a
// function the object gets whether used or not), and a C file of the
// compiler's shape: the header, then the line that includes its own
// header file, then code.
const char kHeader[] =
    "#ifndef H\n#define H\n"
    "typedef int fix;\n"
    "#define TWICE(x) ((x)+(x))\n"
    "#define UNUSED_MACRO 1\n"
    "enum colour { red, green = 3,\n  blue };\n"
    "struct pair { fix a; fix b; };\n"
    "typedef void (*callback)(struct pair *);\n"
    "extern int counter, spare_counter;\n"
    "static inline fix add(fix a, fix b) {\n  return a + b;\n}\n"
    "static inline fix unused_fn(void) { return UNUSED_MACRO; }\n"
    "#ifdef __TINYC__\n#define COMPILER_NAME 1\n#endif\n"
    "extern double other, (answer)(void);\n"
    "extern struct { int x; } spare, (point);\n"
    "int made;\nint count(void) { return made; }\n"
    "#endif\n";

std::string c_file(scratch_dir &d, const std::string &code, const char *header = kHeader) {
  d.write("x.h", "#define VM1 2\n");
  return d.write("x.c", std::string(header) + "\n#include \"x.h\"\n" + code);
}

// What an object holds for the loader: its allocated sections' bytes, its
// symbols but for the names of local ones (tcc numbers its string
// literals' labels after the types it has met), and its relocations.
std::string loaded_parts(const std::string &o) {
  if (o.size() < sizeof(Elf64_Ehdr)) return "(no object)";
  const Elf64_Ehdr *eh = (const Elf64_Ehdr *)o.data();
  const Elf64_Shdr *sh = (const Elf64_Shdr *)(o.data() + eh->e_shoff);
  std::string r;
  for (int i = 1; i < eh->e_shnum; i++) {
    const Elf64_Shdr &s = sh[i];
    if ((s.sh_flags & SHF_ALLOC) && s.sh_type == SHT_PROGBITS) r += o.substr(s.sh_offset, s.sh_size) + "|";
    if (s.sh_type == SHT_SYMTAB) {
      const Elf64_Sym *sym = (const Elf64_Sym *)(o.data() + s.sh_offset);
      const char *names = o.data() + sh[s.sh_link].sh_offset;
      for (size_t k = 0; k < s.sh_size / sizeof *sym; k++)
        r += (ELF64_ST_BIND(sym[k].st_info) == STB_LOCAL ? std::string("local") : names + sym[k].st_name) +
             ":" + std::to_string(sym[k].st_shndx) + ":" + std::to_string(sym[k].st_value) + "|";
    }
    if (s.sh_type == SHT_RELA) {
      const Elf64_Rela *rel = (const Elf64_Rela *)(o.data() + s.sh_offset);
      for (size_t k = 0; k < s.sh_size / sizeof *rel; k++)
        r += std::to_string(rel[k].r_offset) + ":" + std::to_string(rel[k].r_info) + ":" +
             std::to_string(rel[k].r_addend) + "|";
    }
  }
  return r;
}

std::string pruned(const std::string &c, const char *header = kHeader) {
  char *p = pruned_c_file(header, strlen(header), c.c_str());
  std::string r = p ? p : "(none)";
  free(p);
  return r;
}

// What the code uses stays, with what that uses in turn, and what makes
// something in the object; the rest goes; the conditionals stay whole;
// the included file is put in its line.
TEST(CCompile, TheHeaderIsCutToWhatTheCodeUses) {
  scratch_dir d("ccompile");
  std::string text = pruned(c_file(d, "int use(void) { struct pair p; callback c = 0; return add(TWICE(green), counter + VM1); }\n"));
  for (const char *kept : {"typedef int fix;", "#define TWICE", "enum colour", "struct pair {", "(*callback)",
                           "extern int counter", "static inline fix add", "#ifdef __TINYC__", "#endif\n",
                           "#define VM1 2", "int use(void)", "int made;", "count(void)"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
  for (const char *gone : {"UNUSED_MACRO", "unused_fn", "COMPILER_NAME", "#include", "answer", "point"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
  // Not the compiler's shape: another header, or an include of its own.
  std::string other = d.write("y.c", "int y;\n#include \"x.h\"\n");
  EXPECT_EQ(pruned(other), "(none)");
  EXPECT_EQ(pruned(c_file(d, "#include \"x.h\"\nint z;\n")), "(none)");
}

// A header's table kept in the world cuts as the one made at first use
// does, after collections that move and compact the heap too; the world
// then holds that header's alone.
TEST(CCompile, AKeptTableCutsAsAFreshOne) {
  scratch_dir d("ccompile");
  std::string c = c_file(d, "int use(void) { struct pair p; callback c = 0; return add(TWICE(green), counter + VM1); }\n");
  std::string fresh = pruned(c);
  ASSERT_NE(fresh, "(none)");
  ASSERT_TRUE(keep_header_table(kHeader, sizeof kHeader - 1));
  GBC(t_contiguous);
  GBC(t_relocatable);
  EXPECT_EQ(pruned(c), fresh);
  static const char other[] = "#define H2\nint spare_one;\n";
  ASSERT_TRUE(keep_header_table(other, sizeof other - 1));
  GBC(t_contiguous);
  EXPECT_EQ(pruned(c), fresh);
  EXPECT_NE(pruned(c_file(d, "int x;\n", other), other).find("int spare_one;"), std::string::npos);
}

// A word of C's own is no name: code that says void, or a type, needs no
// declaration that says it before a name of its own ("void (*f)(void)",
// "type (name)(...)"). A static function is the file's code, there only
// when named.
TEST(CCompile, WordsOfCAndStaticFunctionsStayOnlyWhenNamed) {
  static const char header[] =
      "typedef int fix;\n"
      "typedef void (*hook)(void);\n"
      "__attribute__((noreturn)) void stop(void);\n"
      "fix (halve)(fix x);\n"
      "fix (third)(fix x);\n"
      "static int spare(void) { return 1; }\n"
      "static __attribute__((unused)) int doubled(fix x) { return 2 * x; }\n";
  scratch_dir d("ccompile");
  std::string text = pruned(c_file(d, "void use(void) { doubled(halve(3)); }\n", header), header);
  for (const char *kept : {"typedef int fix;", "fix (halve)", "doubled(fix x)", "void use(void)"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
  for (const char *gone : {"hook", "stop", "third", "spare"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
}

// A union of one structure a line holds the members the code names, and
// the structures those need; one of another form stays whole.
TEST(CCompile, AUnionHoldsTheMembersTheCodeNames) {
  static const char header[] =
      "struct pair { int a, b; };\nstruct triple { int a, b, c; };\nstruct quad { int q[4]; };\n"
      "union any {\nstruct pair two;\nstruct triple three;\nstruct quad four;\n};\n"
      "#define second(x) ((x)->two.b)\n"
      "union mixed {\nstruct quad four_too;\nint number;\n};\n";
  scratch_dir d("ccompile");
  std::string text =
      pruned(c_file(d, "int use(union any *x, union mixed *y) { return second(x) + x->four.q[0] + y->number; }\n",
                    header),
             header);
  for (const char *kept : {"union any {\nstruct pair two;\nstruct quad four;\n};\n", "struct pair {",
                           "struct quad {", "union mixed {\nstruct quad four_too;\nint number;\n};\n"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
  EXPECT_EQ(text.find("triple"), std::string::npos) << text;
  // Without the union, its members' names alone bring none of its lines.
  text = pruned(c_file(d, "int two, four;\n", header), header);
  for (const char *gone : {"union any", "struct pair two;", "struct quad four;"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
}

// The compiler's own header cut for code of the kinds it writes (a list
// walk through the union's members, a catch frame, an array's cold path,
// fixnum arithmetic): the cut text compiles as it is, no function declared
// implicitly, and holds each function the code defines.
TEST(CCompile, TheCompilersHeaderCutCompilesItsCode) {
  std::string header = contents(TARVI_TEST_DATA "/../../include/cmpinclude.h");
  ASSERT_FALSE(header.empty());
  const char *const codes[] = {
      "object walk(object x) { while (type_of(x) == t_cons) x = CMPcar(x); return x == Cnil ? Ct : x; }\n",
      "int caught(object tag) { if (frs_push(FRS_CATCH, tag)) return 1; frs_pop(); return 0; }\n",
      "double element(object a, int i) { return CMParef_lf_slow(1, a, i, 0, 0); }\n",
      "object next(object x) { return fix_exact((int64_t)fix(x) + 1); }\n"};
  scratch_dir d("ccompile");
  for (const char *code : codes) {
    d.write("x.h", "#define VM1 2\n");
    std::string c = d.write("x.c", header + "\n#include \"x.h\"\n" + code);
    char *p = pruned_c_file(header.data(), header.size(), c.c_str());
    ASSERT_NE(p, nullptr) << code;
    std::string cut = d.write("cut.c", p);
    free(p);
    std::string o = d.path + "/cut.o";
    testing::internal::CaptureStderr();
    int status = compile({"-Werror", "-DVOL=volatile", "-c", cut, "-o", o});
    std::string said = testing::internal::GetCapturedStderr();
    if (status == 127) GTEST_SKIP() << "no libtcc in this kernel, or tcc's headers are not installed";
    EXPECT_EQ(status, 0) << code << said;
    std::string name(code, strchr(code, '(') - code);
    name = name.substr(name.rfind(' ') + 1);
    EXPECT_NE(loaded_parts(contents(o)).find("|" + name + ":"), std::string::npos) << name;
    unlink(o.c_str());
  }
}

// Code for the header: cut down, it compiles; it calls a function, or
// reads a variable, whose declaration the cut misses; it fails.
const char *const kCodes[] = {
    "int use(void) { return add(TWICE(green), counter); }\n",
    "const char *file(void) { return __FILE__; }\nint line(void) { return __LINE__ + VM1; }\n",
    "int use(void) { return answer() > 1; }\n", "int use(void) { return point.x; }\n",
    "int use(void) { return +; }\n"};

// Compiled with the header given, the object is the one the whole text
// makes (the file's name and the code's line numbers included): cut down
// when that suffices, and from the whole text when the cut text calls a
// function whose declaration it missed, or fails.
TEST(CCompile, WithTheHeaderTheObjectIsTheSame) {
  scratch_dir d("ccompile");
  std::string o = d.path + "/x.o";
  for (const char *code : kCodes) {
    std::string c = c_file(d, code);
    std::vector<std::string> args = {"-w", "-c", c, "-o", o};
    int whole = compile(args);
    if (whole == 127) GTEST_SKIP() << "no libtcc in this kernel, or tcc's headers are not installed";
    std::string expected = whole == 0 ? loaded_parts(contents(o)) : "";
    unlink(o.c_str());
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    EXPECT_EQ(tcc_compile_with_header((int)args.size(), argv.data(), kHeader, sizeof kHeader - 1), whole) << code;
    EXPECT_EQ(whole == 0 ? loaded_parts(contents(o)) : "", expected) << code;
    unlink(o.c_str());
  }
}

// The C strings of ARGS, NULL after them.
std::vector<char *> argv_of(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Held in memory, the C text (the code after the header text) and its
// header file give the object the two files give, and the same messages, with no file made; a text not of the
// compiler's making is left to the files (127).
TEST(CCompile, InMemoryTheObjectAndTheMessagesAreTheFiles) {
  scratch_dir d("ccompile");
  std::string o = d.path + "/x.o";
  const std::string inc = "#define VM1 2\n";
  for (const char *code : kCodes) {
    std::string c = c_file(d, code);
    std::vector<std::string> args = {"-w", "-c", c, "-o", o};
    std::vector<char *> argv = argv_of(args);
    testing::internal::CaptureStderr();
    int whole = tcc_compile_with_header((int)args.size(), argv.data(), kHeader, sizeof kHeader - 1);
    std::string said = testing::internal::GetCapturedStderr();
    if (whole == 127) GTEST_SKIP() << "no libtcc in this kernel, or tcc's headers are not installed";
    std::string expected = whole == 0 ? loaded_parts(contents(o)) : "";
    unlink(o.c_str());
    std::string text = std::string("\n#include \"x.h\"\n") + code;
    unsigned char *bytes = nullptr;
    size_t size = 0;
    testing::internal::CaptureStderr();
    int code_in_memory = tcc_compile_to_memory((int)args.size(), argv.data(), kHeader, sizeof kHeader - 1,
                                               text.data(), text.size(), inc.data(), inc.size(), &bytes, &size);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said) << code;
    EXPECT_EQ(code_in_memory, whole) << code;
    EXPECT_EQ(bytes ? loaded_parts(std::string((const char *)bytes, size)) : "", expected) << code;
    free(bytes);
    EXPECT_NE(access(o.c_str(), F_OK), 0) << code;
  }
  std::string other = "\n#include \"x.h\"\n#include \"y.h\"\nint y;\n";
  unsigned char *bytes = nullptr;
  size_t size = 0;
  std::string c = d.path + "/x.c";
  std::vector<std::string> args = {"-w", "-c", c, "-o", o};
  std::vector<char *> argv = argv_of(args);
  EXPECT_EQ(tcc_compile_to_memory((int)args.size(), argv.data(), kHeader, sizeof kHeader - 1, other.data(),
                                  other.size(), inc.data(), inc.size(), &bytes, &size),
            127);
  EXPECT_EQ(bytes, nullptr);
}

// The exit code of the tcc program on ARGS, its messages in *SAID; -1
// when it is not installed.
int tcc_program(const scratch_dir &d, const std::vector<std::string> &args, std::string *said) {
  if (system("command -v tcc >/dev/null 2>&1") != 0) return -1;
  std::string command = "tcc";
  for (const std::string &a : args) command += " '" + a + "'";
  command += " 2>'" + d.path + "/said'";
  int status = system(command.c_str());
  *said = contents(d.path + "/said");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Open descriptors of this process.
int open_files() {
  int n = 0;
  if (DIR *dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) n++;
    closedir(dir);
  }
  return n;
}

// tcc's own headers, read once and kept, and the object written into
// memory give what the tcc program reading and writing files gives: the
// object, the messages (of an error inside such a header too) and the exit
// code; time after time, through the files and in memory, with no
// descriptor left open.
TEST(CCompile, TccsOwnHeadersAndTheObjectInMemoryAreTheFiles) {
  scratch_dir d("ccompile");
  const std::string headers[] = {
      std::string("#include <stddef.h>\n#include <stdarg.h>\n#include <stddef.h>\n") + kHeader,
      std::string("#define size_t +\n#include <stddef.h>\n") + kHeader};
  const char *code = "size_t n(va_list ap) { return sizeof ap + offsetof(struct pair, b) + va_arg(ap, int); }\n";
  std::string o = d.path + "/x.o";
  int before = -1;
  for (int round = 0; round < 20; round++) {
    for (const std::string &header : headers) {
      std::string c = c_file(d, code, header.c_str());
      std::vector<std::string> args = {"-w", "-c", c, "-o", o};
      std::string expected_said;
      int expected = tcc_program(d, args, &expected_said);
      if (expected < 0) GTEST_SKIP() << "the tcc program is not installed";
      std::string object = expected == 0 ? loaded_parts(contents(o)) : "";
      unlink(o.c_str());
      testing::internal::CaptureStderr();
      int code_in_process = compile(args);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), expected_said) << header;
      if (code_in_process == 127) GTEST_SKIP() << "no libtcc in this kernel, or tcc's headers are not installed";
      EXPECT_EQ(code_in_process, expected) << header;
      EXPECT_EQ(expected == 0 ? loaded_parts(contents(o)) : "", object) << header;
      unlink(o.c_str());
      std::vector<char *> argv = argv_of(args);
      std::string text = std::string("\n#include \"x.h\"\n") + code, inc = "#define VM1 2\n";
      unsigned char *bytes = nullptr;
      size_t size = 0;
      testing::internal::CaptureStderr();
      EXPECT_EQ(tcc_compile_to_memory((int)args.size(), argv.data(), header.data(), header.size(), text.data(),
                                      text.size(), inc.data(), inc.size(), &bytes, &size),
                expected)
          << header;
      EXPECT_EQ(testing::internal::GetCapturedStderr(), expected_said) << header;
      EXPECT_EQ(bytes ? loaded_parts(std::string((const char *)bytes, size)) : "", object) << header;
      free(bytes);
      EXPECT_NE(access(o.c_str(), F_OK), 0) << header;
    }
    if (round == 0) before = open_files();
  }
  EXPECT_EQ(open_files(), before);
}

}  // namespace
