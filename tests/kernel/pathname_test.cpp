// Pathnames: parsing, printing, merging and the pathname functions.
#include "forms.h"

#include "io/pathname.h"

namespace {

// Each namestring parses to these components and prints back unchanged.
TEST(Pathname, ParseAndPrintBack) {
  define_test_fixtures();
  // The last dot after the last slash divides name from type, so foo.tar.gz gives "foo.tar" and
  // "gz". A dot in front leaves the name NIL, and a dot at the end gives the type "", not NIL,
  // which is what lets "foo." print its dot again. The same rule splits the ".." of "x/.." into
  // name "." and type "". In a directory list :ROOT means the root only in first place; later it
  // prints by its symbol name, as in "/a/ROOT/b".
  const eval_case cases[] = {
      {"(let ((p (pathname \"/\"))) (list (pathname-directory p) (pathname-name p) (pathname-type p)))",
       "((:ROOT) NIL NIL)"},
      {"(let ((p (pathname \"/usr/lib/x.o\"))) (list (pathname-directory p) (pathname-name p) (pathname-type p)))",
       "((:ROOT \"usr\" \"lib\") \"x\" \"o\")"},
      {"(pathname-directory \"./a\")", "(:CURRENT)"},
      {"(pathname-directory \"../a\")", "(:PARENT)"},
      {"(pathname-directory \"a//b\")", "(\"a\" \"\")"},
      {"(list (pathname-name \"*.lisp\") (pathname-type \"*.lisp\"))", "(:WILD \"lisp\")"},
      {"(pathname-type \"foo.*\")", ":WILD"},
      {"(list (pathname-name \"foo.\") (pathname-type \"foo.\"))", "(\"foo\" \"\")"},
      {"(list (pathname-name \".emacs\") (pathname-type \".emacs\"))", "(NIL \"emacs\")"},
      {"(list (pathname-name \"foo.tar.gz\") (pathname-type \"foo.tar.gz\"))", "(\"foo.tar\" \"gz\")"},
      {"(let ((p (pathname \"x/..\"))) (list (pathname-directory p) (pathname-name p) (pathname-type p) "
       "(namestring p)))",
       "((\"x\") \".\" \"\" \"x/..\")"},
      {"(mapcar #'(lambda (s) (namestring (pathname s))) "
       "'(\"/\" \"/usr/lib/x.o\" \"./a\" \"../a\" \"a//b\" \"*.lisp\" \"foo.*\" \"foo.\" \".emacs\" \"\"))",
       "(\"/\" \"/usr/lib/x.o\" \"./a\" \"../a\" \"a//b\" \"*.lisp\" \"foo.*\" \"foo.\" \".emacs\" \"\")"},
      {"(list (pathname-host \"/a\") (pathname-device \"/a\") (pathname-version \"/a\"))", "(NIL NIL NIL)"},
      {"(pathname-name (pathname 'foo))", "\"FOO\""},
      {"(pathname-name (pathname nil))", "\"NIL\""},
      {"(namestring \"my file\")", "\"my file\""},
      {"(namestring 'abc)", "\"ABC\""},
      {"(list (pathnamep (pathname \"a\")) (pathnamep \"a\"))", "(T NIL)"},
      {"(namestring (make-pathname :directory '(:root \"a\" :root) :name \"b\"))", "\"/a/ROOT/b\""},
      {"(namestring (make-pathname :directory '(\"a\" #\\c b) :name \"n\"))", "\"a/c/B/n\""},
  };
  EXPECT_VALUES(cases);
}

// The second value of PARSE-NAMESTRING is an index into the whole string, not a count of the
// characters parsed: "xabc" read from :start 1 gives 4, not 3. A pathname passed in place of a
// string has no such position, and the value is NIL.
TEST(Pathname, ParseNamestringPositionsAndJunk) {
  define_test_fixtures();
  const eval_case cases[] = {
      // Blanks are bytes of the name like any other, leading and trailing
      // ones too: the namestring parses back to the same file.
      {"(let ((v (multiple-value-list (parse-namestring \"  /tmp/x  \")))) (list (pathnamep (car v)) (cadr v)))",
       "(T 10)"},
      {"(namestring (parse-namestring \"  /tmp/x  \"))", "\"  /tmp/x  \""},
      {"(pathname-directory (parse-namestring \"  /tmp/x  \"))", "(\"  \" \"tmp\")"},
      {"(let ((v (multiple-value-list (parse-namestring \"a b\" nil *default-pathname-defaults* "
       ":junk-allowed t)))) (list (namestring (car v)) (cadr v)))",
       "(\"a b\" 3)"},
      {"(pathname-name (parse-namestring \"a b\"))", "\"a b\""},
      {"(pathname-name (pathname \"my file\"))", "\"my file\""},
      {"(cadr (multiple-value-list (parse-namestring \"xabc\" nil *default-pathname-defaults* :start 1)))",
       "4"},
      {"(namestring (parse-namestring \"xabcd\" nil *default-pathname-defaults* :start 1 :end 3))",
       "\"ab\""},
      {"(let ((p (pathname \"q\"))) (cadr (multiple-value-list (parse-namestring p))))", "NIL"},
  };
  EXPECT_VALUES(cases);
  // The expected message is the format string with its ~S still in place, and the arguments are
  // compared as a separate list. A symbol is refused as a type here, although the directory list
  // of the first test takes one and prints its name. The message for a bad type speaks of a
  // pathname name as well.
  const error_case errors[] = {
      {"(parse-namestring (make-pathname :host \"h\") \"g\")", "ERROR", "The hosts ~S and ~S do not match.",
       "(\"g\" \"h\")"},
      {"(pathname-name 3)", "WRONG-TYPE-ARGUMENT", nullptr, nullptr},
      {"(namestring (make-pathname :name 3))", "ERROR", "~S is an illegal pathname name.", "(3)"},
      {"(namestring (make-pathname :type 'x))", "ERROR", "~S is an illegal pathname name.", "(X)"},
      {"(namestring (make-pathname :directory 'x))", "WRONG-TYPE-ARGUMENT", nullptr, nullptr},
      {"(pathname)", "ERROR", nullptr, "(1 0)"},
  };
  EXPECT_ERRORS(errors);
}

TEST(Pathname, MergeMakeAndNamestrings) {
  define_test_fixtures();
  // Merging fills in whole components that are missing. A directory counts as one component, so
  // "sub/foo" keeps its own and becomes "sub/foo", not "/tmp/sub/foo". The device of the defaults
  // is taken for "x", which names no host, but not for a pathname that gives the host "h" without
  // a device. A version of 3 reads back as NIL even before any merge.
  const eval_case cases[] = {
      {"(namestring (merge-pathnames \"foo.lisp\" \"/tmp/x.o\"))", "\"/tmp/foo.lisp\""},
      {"(namestring (merge-pathnames \"sub/foo\" \"/tmp/\"))", "\"sub/foo\""},
      {"(namestring (merge-pathnames \"b\" \"/d/a.lisp\"))", "\"/d/b.lisp\""},
      {"(pathname-version (merge-pathnames (make-pathname :version 3) \"x\"))", "NIL"},
      {"(pathname-version (make-pathname :version 3))", "NIL"},
      {"(namestring (make-pathname :name \"a\" :defaults \"/tmp/b.c\"))", "\"/tmp/a.c\""},
      {"(namestring (make-pathname :directory '(:root \"u\") :name \"n\" :type :wild))", "\"/u/n.*\""},
      {"(enough-namestring \"/tmp/foo.lisp\" \"/tmp/\")", "\"foo.lisp\""},
      {"(file-namestring \"/a/b/c.d\")", "\"c.d\""},
      {"(directory-namestring \"/a/b/c.d\")", "\"/a/b/\""},
      {"(host-namestring \"/a/b\")", "\"\""},
      {"(pathname-device (merge-pathnames (make-pathname :host \"h\") (make-pathname :device \"d\")))",
       "NIL"},
      {"(pathname-device (merge-pathnames \"x\" (make-pathname :device \"d\")))", "\"d\""},
  };
  EXPECT_VALUES(cases);
}

// A file stream stands for the file it was opened on, and a synonym stream for the file of the
// stream its symbol is bound to. A string stream has no file, so coercing it must signal an error.
TEST(Pathname, StreamsGiveTheirFileNames) {
  define_test_fixtures();
  char tmpl[] = "/tmp/tarvi-pn-XXXXXX";
  // mkstemp writes the chosen name over the X's of tmpl and creates the file, so the OPEN calls
  // below find something to read. Only the name is needed, hence the descriptor is closed at once.
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string path = tmpl;
  // PROG1 returns the list of names and still closes s afterwards. The synonym stream names the
  // symbol ss, which must have its stream before this form is evaluated.
  std::string form = "(let ((s (open \"" + path + "\"))) (prog1 (list (namestring s) (pathname-name s)"
                     " (namestring (make-synonym-stream 'ss))) (close s)))";
  // The form above is only text so far; ss gets its stream here, ahead of the evaluation.
  eval_all(("(setq ss (open \"" + path + "\"))").c_str());
  // Drops the five characters of "/tmp/". The template contains no dot, so the rest is expected as
  // the pathname's name, with nothing split off as a type.
  std::string name = path.substr(5);
  EXPECT_EQ(eval_all(form.c_str()), "(\"" + path + "\" \"" + name + "\" \"" + path + "\")");
  eval_all("(close ss)");
  lisp_error e = eval_error("(pathname (make-string-output-stream))");
  EXPECT_STREQ(e.message, "~S cannot be coerced to a pathname.");
  unlink(tmpl);
}

}  // namespace
