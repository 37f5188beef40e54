// File-system functions: truenames, existence, renaming, deletion,
// DIRECTORY, home directories and the file-name limits.
#include "forms.h"
#include "scratch_dir.h"

#include "io/pathname.h"

#include <dirent.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// Builds Lisp forms as C++ strings, evaluates them in the running kernel and compares the printed
// result, or the error raised, with expected text. Effects on disk are then checked from outside
// Lisp with stat, so a function that only reports success is caught. Each test calls
// define_test_fixtures before evaluating anything, and those that create files work below their
// own scratch_dir. One quoting helper serves both sides of a comparison: it writes a path into a
// form as a literal and gives the text that a returned string prints as.
bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Text quoted as a Lisp string, which is also how PRIN1 writes a string.
std::string q(const std::string &s) {
  // Quote and backslash each gain a backslash and other bytes pass unchanged, so the three
  // characters a"b become the six characters "a\"b".
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string eval_s(const std::string &form) { return eval_all(form.c_str()); }
lisp_error error_s(const std::string &form) { return eval_error(form.c_str()); }

TEST(Fsys, DirectoryTruenameAndRename) {
  define_test_fixtures();
  scratch_dir g("fsys");
  // b.lisp is made before a.lisp, so the listings expected below, with a first, cannot come from
  // creation order. The dot file must be missing from them.
  for (const char *f : {"b.lisp", "a.lisp", ".h.lisp", "c.o"}) g.touch(f);
  mkdir((g / "d").c_str(), 0700);
  std::string G = g.path;
  EXPECT_EQ(eval_s("(mapcar #'namestring (directory " + q(G + "/*.lisp") + "))"),
            "(" + q(G + "/a.lisp") + " " + q(G + "/b.lisp") + ")");
  // A name ending in a slash lists the entries of the directory, whatever their type; the
  // subdirectory d comes back without a trailing slash.
  EXPECT_EQ(eval_s("(mapcar #'namestring (directory " + q(G + "/") + "))"),
            "(" + q(G + "/a.lisp") + " " + q(G + "/b.lisp") + " " + q(G + "/c.o") + " " + q(G + "/d") + ")");
  // A name without a type still finds b.lisp, whereas zz, which matches nothing, gives NIL and no
  // error.
  EXPECT_EQ(eval_s("(mapcar #'namestring (directory " + q(G + "/b") + "))"), "(" + q(G + "/b.lisp") + ")");
  EXPECT_EQ(eval_s("(directory " + q(G + "/zz") + ")"), "NIL");
  EXPECT_EQ(eval_s("(namestring (truename " + q(G + "/d/..") + "))"), q(G));
  EXPECT_EQ(eval_s("(namestring (truename " + q(G + "/d/.") + "))"), q(G + "/d"));
  // Only the last component may be missing: d exists, so the name comes back as given. A missing
  // directory is an error, as /nonexistent/x shows below.
  EXPECT_EQ(eval_s("(namestring (truename " + q(G + "/d/missing") + "))"), q(G + "/d/missing"));
  // Climbing to the root by ".." yields "/.", while a plain "/" stays "/"; below the root no dot
  // is left, so "/usr/lib/.." is "/usr".
  EXPECT_EQ(eval_s("(mapcar #'(lambda (f) (namestring (truename f))) "
                   "'(\"/\" \"/..\" \"/usr/..\" \"/usr/lib/..\" \"/usr/.\"))"),
            "(\"/\" \"/.\" \"/.\" \"/usr\" \"/usr\")");
  // The new name n has no type and takes lisp from a.lisp. The three values are the new name, the
  // old truename and the new truename.
  EXPECT_EQ(eval_s("(mapcar #'namestring (multiple-value-list (rename-file " + q(G + "/a.lisp") + " " +
                   q(G + "/n") + ")))"),
            "(" + q(G + "/n.lisp") + " " + q(G + "/a.lisp") + " " + q(G + "/n.lisp") + ")");
  EXPECT_TRUE(exists(g / "n.lisp"));
  EXPECT_FALSE(exists(g / "a.lisp"));

  // The message is the format string with its ~S unfilled; the offending name is found in the
  // error's arguments.
  lisp_error e = eval_error("(truename \"/nonexistent/x\")");
  EXPECT_STREQ(e.message, "Cannot get the truename of ~S.");
  EXPECT_EQ(error_args(e), "(\"/nonexistent/x\")");
  e = error_s("(truename " + q(G + "/c.o/x") + ")");   // a file is no directory
  EXPECT_STREQ(e.message, "Cannot get the truename of ~S.");
  e = error_s("(rename-file " + q(G + "/zz") + " \"y\")");
  EXPECT_STREQ(e.message, "Cannot rename the file ~S to ~S.");
  e = error_s("(delete-file " + q(G + "/zz") + ")");
  EXPECT_STREQ(e.message, "Cannot delete the file ~S.");
  fcall.nvalues = MULTIPLE_VALUES_LIMIT;   // left by an earlier call of many values
  EXPECT_EQ(eval_s("(delete-file " + q(G + "/n.lisp") + ")"), "T");
  EXPECT_FALSE(exists(g / "n.lisp"));
}

// A name that a command interpreter would split, run or expand is an
// ordinary name for OPEN, DIRECTORY, RENAME-FILE and DELETE-FILE.
TEST(Fsys, ShellCharactersAreOrdinaryBytes) {
  define_test_fixtures();
  scratch_dir g("fsys");
  // Holds a space, a semicolon, both forms of command substitution and all three kinds of quote,
  // ending in an ordinary .lisp type.
  std::string name = "a b;$(touch PWNED)'`touch PWNED`\"x.lisp";
  std::string path = g / name;
  eval_s("(close (open " + q(path) + " :direction :output))");
  ASSERT_TRUE(exists(path));
  EXPECT_EQ(eval_s("(mapcar #'namestring (directory " + q(g.path + "/") + "))"), "(" + q(path) + ")");
  EXPECT_EQ(eval_s("(pathname-name (car (directory " + q(g.path + "/*.lisp") + ")))"),
            q("a b;$(touch PWNED)'`touch PWNED`\"x"));
  // OPEN takes the pathname DIRECTORY gave back.
  EXPECT_EQ(eval_s("(let ((s (open (car (directory " + q(g.path + "/") + "))))) (prog1 (read-char s nil (quote eof)) (close s)))"),
            "EOF");
  std::string renamed = "c d;$(touch PWNED)";
  // The given pathname has only a name, so the directory and the type lisp are filled in from the
  // file being renamed.
  EXPECT_EQ(eval_s("(namestring (rename-file (car (directory " + q(g.path + "/") + ")) (make-pathname :name " +
                   q(renamed) + ")))"),
            q(g / (renamed + ".lisp")));
  EXPECT_TRUE(exists(g / (renamed + ".lisp")));
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(eval_s("(delete-file " + q(g / (renamed + ".lisp")) + ")"), "T");
  EXPECT_EQ(eval_s("(directory " + q(g.path + "/") + ")"), "NIL");
  // Either substitution, if run, would leave a file PWNED; it is looked for in the scratch
  // directory and in the current directory, where a child process would start.
  EXPECT_FALSE(exists(g / "PWNED"));
  EXPECT_FALSE(exists("PWNED"));
}

TEST(Fsys, FileNameLimitsAndHomeDirectories) {
  define_test_fixtures();
  std::string ok = "/tmp/" + std::string(490, 'x');   // 495 characters
  // NIL and not an error: the length is accepted and no such file exists. One more character, 496
  // in all, is refused.
  EXPECT_EQ(eval_s("(probe-file " + q(ok) + ")"), "NIL");
  lisp_error e = error_s("(probe-file " + q(ok + "y") + ")");
  EXPECT_STREQ(e.message, "Too long filename: ~S.");
  e = eval_error("(probe-file \"~nosuchuser/a\")");
  EXPECT_STREQ(e.message, "Can't expand pathname ~a");
  EXPECT_EQ(error_args(e), "(\"~nosuchuser/a\")");
  e = eval_error("(probe-file \"~averyveryverylongusername/a\")");   // more than 19 characters
  EXPECT_STREQ(e.message, "Can't expand pathname ~a");
  // A name far longer than any buffer is the too-long name's error for
  // every function that takes one, and nothing beyond a buffer is written.
  std::string huge(10000, 'a'), home_huge = "~/" + huge;
  // The same excess length is reported differently by route: a "~/" name fails in expansion, and
  // OPEN has a message of its own. For RENAME-FILE the source does not exist either, yet the long
  // target is what gets reported.
  const struct { std::string form; const char *message; } long_names[] = {
      {"(probe-file " + q(huge) + ")", "Too long filename: ~S."},
      {"(probe-file " + q(home_huge) + ")", "Can't expand pathname ~a"},
      {"(truename " + q("/tmp/" + huge) + ")", "Too long filename: ~S."},
      {"(directory " + q(huge) + ")", "Too long filename: ~S."},
      {"(delete-file " + q(huge) + ")", "Too long filename: ~S."},
      {"(file-write-date " + q(huge) + ")", "Too long filename: ~S."},
      {"(rename-file \"/nonexistent/x\" " + q(huge) + ")", "Too long filename: ~S."},
      {"(load " + q(huge) + ")", "Too long filename: ~S."},
      {"(si::chdir " + q(huge) + ")", "Too long filename: ~S."},
      {"(open " + q(huge) + ")", "~S is a too long file name."},
      {"(open " + q(home_huge) + " :direction :output)", "~S is a too long file name."},
  };
  // The first 20 characters are enough to tell which form failed without printing the
  // 10000-character name.
  for (const auto &c : long_names) EXPECT_STREQ(error_s(c.form).message, c.message) << c.form.substr(0, 20);

  struct passwd *pw = getpwuid(getuid());
  ASSERT_TRUE(pw);
  std::string home = pw->pw_dir;
  // The expected text ends in one slash: "/root" becomes "/root/", and "/" stays as it is. With
  // that slash the pathname has no name part, hence the NIL below.
  std::string dir = home.back() == '/' ? home : home + "/";
  EXPECT_EQ(eval_s("(namestring (user-homedir-pathname))"), q(dir));
  EXPECT_EQ(eval_s("(pathname-name (user-homedir-pathname))"), "NIL");
  char resolved[PATH_MAX];
  // Skipped when the home directory does not resolve or is the root, since appending "/a" to "/"
  // would expect "//a".
  if (realpath(home.c_str(), resolved) && std::string(resolved) != "/") {
    EXPECT_EQ(eval_s("(namestring (truename \"~/a\"))"), q(std::string(resolved) + "/a"));
    EXPECT_EQ(eval_s("(namestring (truename " + q(std::string("~") + pw->pw_name + "/a") + "))"),
              q(std::string(resolved) + "/a"));
    // OPEN expands "~" as PROBE-FILE does.
    EXPECT_EQ(eval_s("(streamp (open \"~/\" :direction :probe))"), "T");
  }
  e = eval_error("(user-homedir-pathname 1 2)");
  EXPECT_STREQ(e.name, "TOO-MANY-ARGUMENTS");
}

TEST(Fsys, ProbeDatesAuthorsAndCompressedFiles) {
  define_test_fixtures();
  scratch_dir g("fsys");
  g.touch("f.lisp.gz");
  g.touch("plain");
  std::string f = g / "f.lisp";
  // Only f.lisp.gz exists. With the variable true the probe succeeds, and it returns the name
  // asked for, without .gz; with it NIL the same probe finds nothing.
  EXPECT_EQ(eval_s("(let ((si::*allow-gzipped-file* t)) (namestring (probe-file " + q(f) + ")))"), q(f));
  EXPECT_EQ(eval_s("(let ((si::*allow-gzipped-file* nil)) (probe-file " + q(f) + "))"), "NIL");
  EXPECT_EQ(eval_s("(namestring (probe-file " + q(g / "plain") + "))"), q(g / "plain"));
  EXPECT_EQ(eval_s("(file-write-date " + q(g / "none") + ")"), "NIL");
  // Both times are in seconds on the same scale. The bound of 1000 leaves room for a slow run but
  // catches a wrong epoch or time zone.
  EXPECT_EQ(eval_s("(let ((d (- (get-universal-time) (file-write-date " + q(g / "plain") +
                   ")))) (and (>= d 0) (< d 1000)))"),
            "T");
  struct passwd *pw = getpwuid(getuid());
  ASSERT_TRUE(pw);
  EXPECT_EQ(eval_s("(file-author " + q(g / "plain") + ")"), q(pw->pw_name));
  EXPECT_EQ(eval_s("(file-author " + q(g / "none") + ")"), "NIL");
}

TEST(Fsys, BackupAndChdir) {
  define_test_fixtures();
  scratch_dir g("fsys");
  std::string f = g / "a;b c";
  { std::ofstream(f) << "old"; }
  char name[FILE_NAME_BUFFER];
  snprintf(name, sizeof name, "%s", f.c_str());
  // Opening for writing first moves the existing file to the same name plus .BAK, so "old" must be
  // found there.
  FILE *fp = backup_fopen(name, "w");
  ASSERT_TRUE(fp);
  fclose(fp);
  std::ifstream bak(f + ".BAK");
  std::string text;
  bak >> text;
  EXPECT_EQ(text, "old");
  // A pipe is opened where it is: renaming it away would put a plain file
  // in the place of the node (of a device, had it been one).
  std::string pipe = g / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_TRUE(is_special_file(pipe.c_str()));
  EXPECT_FALSE(is_special_file(f.c_str()));
  EXPECT_FALSE(is_special_file(g.path.c_str()));
  snprintf(name, sizeof name, "%s", pipe.c_str());
  fp = backup_fopen(name, "w+");   // read and write: opening does not wait for a reader
  ASSERT_TRUE(fp);
  fclose(fp);
  EXPECT_EQ(eval_s("(progn (close (open " + q(pipe) +
                   " :direction :io :if-exists :rename)) (probe-file " + q(pipe + ".BAK") + "))"),
            "NIL");
  struct stat st;
  // Checked after both openings, from C++ and from Lisp: the node must still be a FIFO and have no
  // .BAK beside it.
  ASSERT_EQ(stat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_NE(stat((pipe + ".BAK").c_str(), &st), 0);
  char here[PATH_MAX];
  // The current directory belongs to the whole process, so it is saved here and restored at the
  // end. The checks in between are EXPECTs, which do not leave the test on failure, so the
  // restoring call is reached.
  ASSERT_TRUE(getcwd(here, sizeof here));
  EXPECT_EQ(eval_s("(namestring (si::chdir " + q(g.path) + "))"), q(g.path));
  char now[PATH_MAX];
  EXPECT_EQ(std::string(getcwd(now, sizeof now)), g.path);
  // The relative name must follow the directory just set; x need not exist, being the last
  // component.
  EXPECT_EQ(eval_s("(namestring (truename \"x\"))"), q(g / "x"));
  lisp_error e = error_s("(si::chdir " + q(g / "none") + ")");
  EXPECT_STREQ(e.message, "Can't change the current directory to ~S.");
  ASSERT_EQ(chdir(here), 0);
}

}  // namespace
