// LOAD: the choice of file, the messages, the bindings around a load and
// the plain load of the start-up.
#include "forms.h"
#include "scratch_dir.h"

#include "io/pathname.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

std::string q(const std::string &s) { return "\"" + s + "\""; }
std::string eval_s(const std::string &form) { return eval_all(form.c_str()); }

// The text LOAD writes on *STANDARD-OUTPUT* while doing form.
std::string output_of(const std::string &form) {
  return eval_s("(let ((*standard-output* (make-string-output-stream))) " + form +
                " (get-output-stream-string *standard-output*))");
}

TEST(Load, SourceDefinitionsRunWithMessages) {
  define_test_fixtures();
  scratch_dir d("load");
  std::string f = d.write("defs.lsp",
                          "(defun load-square (x) (* x x))\n"
                          "(setq *load-seen* (list (namestring si::*load-pathname*) (eq *standard-input* *terminal-io*)))\n"
                          "(setq *package* (find-package \"SYSTEM\"))\n");
  EXPECT_EQ(output_of("(load " + q(f) + ")"), q("Loading " + f + "\nFinished loading " + f + "\n"));
  EXPECT_EQ(eval_s("(load-square 7)"), "49");
  EXPECT_EQ(eval_s("*load-seen*"), "(" + q(f) + " NIL)");
  EXPECT_EQ(eval_s("(package-name *package*)"), q("USER"));   // the file's change ends with it
  EXPECT_EQ(output_of("(load " + q(f) + " :verbose nil)"), q(""));
  EXPECT_EQ(output_of("(let ((*load-verbose* nil)) (load " + q(f) + "))"), q(""));
  EXPECT_EQ(eval_s("(let ((*load-verbose* nil)) (load " + q(f) + "))"), "T");
  std::string g = d.write("values.lsp", "(+ 1 2)\n'sym\n");
  EXPECT_EQ(output_of("(load " + q(g) + " :verbose nil :print t)"), q("3\nSYM\n"));
}

TEST(Load, ChoosesTheFileByType) {
  define_test_fixtures();
  scratch_dir d("load");
  d.write("m.lsp", "(setq *which* 'source)");
  std::string base = d.path + "/m";
  EXPECT_EQ(eval_s("(setq *which* nil) (load " + q(base) + " :verbose nil) *which*"), "SOURCE");
  d.write("m.o", "not an object");
  // With a compiled module beside the source, the module is chosen; a
  // type "lsp" never looks for it.
  lisp_error e = eval_error(("(load " + q(base) + " :verbose nil)").c_str());
  EXPECT_STREQ(e.message, "Bad ELF file in ~a");
  EXPECT_EQ(eval_s("(setq *which* nil) (load " + q(base + ".lsp") + " :verbose nil) *which*"), "SOURCE");
  unlink((base + ".o").c_str());
  unlink((base + ".lsp").c_str());
  // Neither: the plain name is tried.
  d.write("m", "(setq *which* 'plain)");
  EXPECT_EQ(eval_s("(setq *which* nil) (load " + q(base) + " :verbose nil) *which*"), "PLAIN");
  e = eval_error(("(load " + q(base + ".o") + " :verbose nil)").c_str());
  EXPECT_STREQ(e.message, "Cannot open the file ~A.");
  e = eval_error(("(load " + q(d.path + "/none") + ")").c_str());
  EXPECT_STREQ(e.message, "Cannot open the file ~A.");
  EXPECT_EQ(error_args(e), "(" + q(d.path + "/none") + ")");
  EXPECT_EQ(output_of("(prin1 (load " + q(d.path + "/none") + " :if-does-not-exist nil))"), q("NIL"));
  e = eval_error(("(load " + q(base) + " :bogus 1)").c_str());
  EXPECT_STREQ(e.message, "The keyword ~S is not allowed.");
}

TEST(Load, ExitsCloseTheFileAndUndoTheBindings) {
  define_test_fixtures();
  scratch_dir d("load");
  std::string f = d.write("exit.lsp",
                          "(setq *load-stream* *standard-input*)\n"
                          "(setq *package* (find-package \"SYSTEM\"))\n"
                          "(throw 'user::out 'user::thrown)\n"
                          "(setq user::*after-throw* t)\n");
  EXPECT_EQ(eval_s("(setq *after-throw* nil) (catch 'out (load " + q(f) + " :verbose nil))"), "THROWN");
  EXPECT_EQ(eval_s("(list (package-name *package*) *after-throw* (eq *standard-input* *load-stream*))"),
            "(\"USER\" NIL NIL)");
  lisp_error e = eval_error("(read-char *load-stream*)");
  EXPECT_STREQ(e.message, "The stream ~S is already closed.");
  // Errors of evaluation and of reading are errors of the load.
  std::string g = d.write("bad.lsp", "(car 1)\n");
  e = eval_error(("(load " + q(g) + " :verbose nil)").c_str());
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  std::string h = d.write("unbalanced.lsp", "(setq *x* (list 1\n");
  e = eval_error(("(load " + q(h) + " :verbose nil)").c_str());
  EXPECT_NE(e.name[0], 0);
}

TEST(Load, PlainLoadRunsEveryForm) {
  define_test_fixtures();
  scratch_dir d("load");
  std::string f = d.write("boot.lsp", "(setq *boot-a* 1)\n(setq *boot-b* (+ *boot-a* 1))\n");
  ::load(f.c_str());
  EXPECT_EQ(eval_s("(list *boot-a* *boot-b*)"), "(1 2)");
}

}  // namespace
