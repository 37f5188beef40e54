// Streams: the per-mode operations, OPEN's option matrix, string streams.
#include "support.h"
#include "scratch_dir.h"
#include "io/io.h"
#include "host/host.h"

#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// Drives streams both through the kernel's C functions and, by name, through Lisp functions such
// as OPEN and CLOSE, then checks return values, stream fields, the files on disk and the errors.
// An error is observed by running a lambda under signals_lisp_error, which fills a lisp_error with
// the unformatted message and its arguments. Lambdas that capture nothing read their inputs from
// static variables, and the static Lisp objects are first entered as collector roots. Tests that
// change process-wide settings, such as TMPDIR or the gzip variable, set them just before the call
// under test and reset them before their last checks.
object kw(const char *name) { return make_keyword(name); }
object str(const char *s) { return make_simple_string(s); }

// A file that cannot be opened reads as empty text, so a caller that must tell a missing file from
// an empty one has to use stat.
std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the kernel opens it.
void write_file(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

// Makes static slots roots of the collector, once per slot: the values the
// capture-less lambdas below read live there.
template <typename... S>
bool root_slots(S &...slots) {
  (enter_mark_origin(&slots), ...);
  // The result exists to initialize a function-local static bool. Such an initializer runs on the
  // first pass only, so a slot is not entered again when the code around it repeats.
  return true;
}

TEST(Streams, ColumnsFollowTabsAndNewlines) {
  object s = make_string_output_stream(64);
  for (const char *c = "abcde"; *c; c++) writec_stream(*c, s);
  // Five characters leave the column at 5, and the tab moves it to the next multiple of 8.
  writec_stream('\t', s);
  EXPECT_EQ(file_column(s), 8);
  // A tab at a multiple of 8 still advances, from 8 to 16.
  writec_stream('\t', s);
  EXPECT_EQ(file_column(s), 16);
  writec_stream('\n', s);
  EXPECT_EQ(file_column(s), 0);
}

// A read that fails for a reason other than a signal ends the wait for a
// character instead of retrying for ever (a directory cannot be read).
TEST(Streams, ReadErrorEndsTheWaitForACharacter) {
  // Opening a directory for reading succeeds, so the failure first shows in the read inside
  // getOneChar, and it would be the same on every retry.
  FILE *fp = fdopen(open("/", O_RDONLY | O_DIRECTORY), "r");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(getOneChar(fp), -1);
  fclose(fp);
}

// Only a file whose reads can block (a pipe, a terminal, a device) is
// waited on before a read refills the buffer; a regular file never is.
TEST(Streams, OnlyFilesThatCanBlockAreWaitedOn) {
  scratch_dir d("streams");
  write_file(d / "f", "x");
  // The FIFO is opened below with direction IO, because opening one for reading alone waits until
  // some writer opens it, and this test has none.
  ASSERT_EQ(mkfifo((d / "p").c_str(), 0600), 0);
  struct file_case {
    std::string name;
    const char *direction;
    bool never_waits;
  } cases[] = {{d / "f", "INPUT", true}, {d / "p", "IO", false}, {"/dev/null", "INPUT", false}};
  for (const file_case &c : cases) {
    SCOPED_TRACE(c.name);
    object s = call_lisp("OPEN", {str(c.name.c_str()), kw("DIRECTION"), kw(c.direction)});
    // tarvi_sm_never_waits is a bit number, not a mask, hence the shift.
    EXPECT_EQ((s->sm.sm_flags & (1u << tarvi_sm_never_waits)) != 0, c.never_waits);
    call_lisp("CLOSE", {s});
  }
}

TEST(Streams, StringInputReadsSignedBytes) {
  char text[] = {(char)200, 'x', 0};
  object s = make_string_input_stream(str(text), 0, 2);
  // 200 - 256 = -56: the byte comes back as a signed char. A negative result from a string stream
  // is therefore data; the end is found with stream_at_end or through the error below.
  EXPECT_EQ(readc_stream(s), -56);
  EXPECT_EQ(readc_stream(s), 'x');
  EXPECT_TRUE(stream_at_end(s));
  lisp_error e;
  static object strm;
  static bool rooted = root_slots(strm);
  (void)rooted;
  strm = s;
  EXPECT_TRUE(signals_lisp_error([] { readc_stream(strm); }, &e));
  EXPECT_STREQ(e.message, "Unexpected end of ~S.");
  EXPECT_EQ(e.args[0], s);
  // Nothing has been read from this new stream, so there is no character to step back over.
  strm = make_string_input_stream(str("ab"), 0, 2);
  EXPECT_TRUE(signals_lisp_error([] { unreadc_stream('a', strm); }, &e));
  EXPECT_STREQ(e.message, "Cannot unread the stream ~S.");
}

TEST(Streams, FileStreamReadsUnsignedBytes) {
  scratch_dir d("streams");
  write_file(d / "byte", std::string(1, (char)200));
  object s = call_lisp("OPEN", {str((d / "byte").c_str())});
  // The byte that a string stream returns as -56 comes back from a file as 200.
  EXPECT_EQ(readc_stream(s), 200);
  call_lisp("CLOSE", {s});
  call_lisp("CLOSE", {s});   // closing twice is harmless
  static object strm;
  static bool rooted = root_slots(strm);
  (void)rooted;
  strm = s;
  lisp_error e;
  // The closed stream object is still valid to pass around; the read itself signals the error.
  EXPECT_TRUE(signals_lisp_error([] { readc_stream(strm); }, &e));
  EXPECT_STREQ(e.message, "The stream ~S is already closed.");
}

// The debugger's stream enquiries: a file stream's name, and whether an
// open file is behind a stream.
TEST(Streams, FileNamesAndClosedStreams) {
  scratch_dir d("streams");
  write_file(d / "f", "x");
  object s = call_lisp("OPEN", {str((d / "f").c_str())});
  EXPECT_EQ(lisp_text(call_lisp("STREAM-NAME", {s})), d / "f");
  EXPECT_EQ(call_lisp("CLOSEDP", {s}), Cnil);
  call_lisp("CLOSE", {s});
  EXPECT_EQ(call_lisp("CLOSEDP", {s}), Ct);
  object t = make_string_input_stream(str("ab"), 0, 2);
  EXPECT_EQ(call_lisp("STREAM-NAME", {t}), Cnil);
  // No file is behind a string stream, so CLOSEDP answers T although its characters can still be
  // read.
  EXPECT_EQ(call_lisp("CLOSEDP", {t}), Ct);
}

TEST(Streams, ConcatenatedDropsStreamsAsTheyRunDry) {
  object a = make_string_input_stream(str("ab"), 0, 2);
  // The empty stream sits in the middle, so the third read has to pass over both the exhausted
  // first stream and this one to reach "c".
  object b = make_string_input_stream(str(""), 0, 0);
  object c = make_string_input_stream(str("c"), 0, 1);
  static object cat;
  static bool rooted = root_slots(cat);
  (void)rooted;
  cat = call_lisp("MAKE-CONCATENATED-STREAM", {a, b, c});
  std::string got;
  for (int i = 0; i < 3; i++) got += (char)readc_stream(cat);
  EXPECT_EQ(got, "abc");
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] { readc_stream(cat); }, &e));
  EXPECT_STREQ(e.message, "Unexpected end of ~S.");
  // sm_object0 is the list of streams still to be read. The read that failed has dropped the last
  // one, which leaves the empty list.
  EXPECT_EQ(cat->sm.sm_object0, Cnil);
  EXPECT_TRUE(stream_at_end(cat));
}

TEST(Streams, EchoDoesNotEchoUnreadCharactersTwice) {
  object out = make_string_output_stream(64);
  object e = make_echo_stream(make_string_input_stream(str("xy"), 0, 2), out);
  EXPECT_EQ(readc_stream(e), 'x');
  // The character is put back and read again, which must not send it to the output a second time:
  // the output is "xy", not "xxy".
  unreadc_stream('x', e);
  EXPECT_EQ(readc_stream(e), 'x');
  EXPECT_EQ(readc_stream(e), 'y');
  EXPECT_EQ(lisp_text(get_output_stream_string(out)), "xy");
}

TEST(Streams, StringOutputPositionsAndGrowth) {
  // Setting the position of "hello" to 2 cuts the text to "he", 7 pads it with two spaces, and 5,
  // its present end, changes nothing.
  struct { int32_t pos; const char *text; } cases[] = {{2, "he"}, {7, "hello  "}, {5, "hello"}};
  for (auto &c : cases) {
    object s = make_string_output_stream(64);
    writestr_stream("hello", s);
    EXPECT_EQ(file_position_set(s, c.pos), 0);
    EXPECT_EQ(lisp_text(get_output_stream_string(s)), c.text);
  }
  object s = make_string_output_stream(64);
  for (int i = 0; i < 65; i++) writec_stream('a' + i % 26, s);
  // The 65th character does not fit in the initial 64, so the string has grown. The new dimension
  // is tested exactly, and a different growth rule needs a new number here.
  EXPECT_EQ(s->sm.sm_object0->st.st_dim, 144);
  std::string text = lisp_text(get_output_stream_string(s));
  ASSERT_EQ(text.size(), 65u);
  for (int i = 0; i < 65; i++) EXPECT_EQ(text[i], 'a' + i % 26);
  EXPECT_EQ(lisp_text(get_output_stream_string(s)), "") << "the text was taken";
  // The end of a string-output stream is no position to set.
  EXPECT_EQ(call_lisp("FILE-POSITION", {s, kw("END")}), Cnil);
  // The refused request has not padded or otherwise filled the emptied string.
  EXPECT_EQ(s->sm.sm_object0->st.st_fillp, 0);
}

// A run written at once leaves the string, its dimension and the column as
// the same characters written one at a time do.
TEST(Streams, RunsWriteAsCharactersOneAtATime) {
  std::string text;
  // Newlines fall on multiples of 37 and tabs on the other multiples of 13, so runs cross column
  // changes at irregular places. Index 481 is a multiple of both and gets the newline.
  for (int i = 0; i < 1000; i++) text += i % 37 == 0 ? '\n' : i % 13 == 0 ? '\t' : (char)('a' + i % 26);
  // Two characters are written before the run, so 63 more make 65, the first length in this list
  // to outgrow the initial 64.
  for (int32_t n : {0, 1, 63, 64, 65, 200, 1000}) {
    object runs = make_string_output_stream(64);
    // Both streams are kept on the value stack, since making the second one or growing either may
    // collect. The two pushes are undone together at the end of each round.
    vs_push(runs);
    object chars = make_string_output_stream(64);
    vs_push(chars);
    writes_stream("ab", 2, runs);
    writestr_stream("ab", chars);
    writes_stream(text.data(), n, runs);
    // The cast passes each character as a code from 0 to 255 rather than as a possibly negative
    // char.
    for (int32_t i = 0; i < n; i++) writec_stream((unsigned char)text[i], chars);
    EXPECT_EQ(runs->sm.sm_object0->st.st_dim, chars->sm.sm_object0->st.st_dim) << n;
    EXPECT_EQ(file_column(runs), file_column(chars)) << n;
    EXPECT_EQ(lisp_text(get_output_stream_string(runs)), lisp_text(get_output_stream_string(chars)));
    vs_top -= 2;
  }
  // A string's characters, which may move while the stream grows, from
  // start to end, to a stream of its own and to the string itself.
  static object source, runs;
  static bool rooted = root_slots(source, runs);
  (void)rooted;
  source = make_simple_string(text.c_str());
  runs = make_string_output_stream(8);
  // The end index is exclusive, so this writes 997 of the 1000 characters. The stream starts with
  // room for 8 and has to grow on the way.
  write_string_chars(source, 3, 1000, runs);
  EXPECT_EQ(lisp_text(get_output_stream_string(runs)), text.substr(3));
  runs = make_string_output_stream(4);
  writestr_stream("abcd", runs);
  // The string is full at four characters, so appending its own "bc" makes it grow while it is
  // also the source. Characters read through an address taken before the growth could come from
  // the old place.
  write_string_chars(runs->sm.sm_object0, 1, 3, runs);
  EXPECT_EQ(lisp_text(get_output_stream_string(runs)), "abcdbc");
  // A string that cannot grow takes what fits, then the error comes.
  static object fixed;
  fixed = make_string_output_stream(8);
  // Clearing the flag by hand makes the stream's own string refuse to grow at its eight
  // characters.
  fixed->sm.sm_object0->st.st_adjustable = 0;
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] { writes_stream("0123456789", 10, fixed); }, &e));
  EXPECT_STREQ(e.message, "The string ~S is not adjustable.");
  // Eight of the ten characters were stored before the error; "8" and "9" were not.
  EXPECT_EQ(lisp_text(fixed->sm.sm_object0), "01234567");
}

TEST(Streams, CompositeConstructorsCheckDirections) {
  static object out, in;
  static bool rooted = root_slots(out, in);
  (void)rooted;
  out = make_string_output_stream(64);
  in = make_string_input_stream(str("a"), 0, 1);
  lisp_error e;
  // The input side comes first, so passing an output stream there gives the reading error.
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("MAKE-TWO-WAY-STREAM", {out, out}); }, &e));
  EXPECT_STREQ(e.message, "Cannot read the stream ~S.");
  // The first stream is acceptable and the second is not, so the check has to go past the first
  // argument; the error names the offender.
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("MAKE-BROADCAST-STREAM", {out, in}); }, &e));
  EXPECT_STREQ(e.message, "Cannot write to the stream ~S.");
  EXPECT_EQ(e.args[0], in);
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("MAKE-STRING-INPUT-STREAM", {str("abc"), make_fixnum(2), make_fixnum(1)}); }, &e));
  EXPECT_STREQ(e.message, "~S and ~S are illegal as :START and :END~%for the string ~S.");
  // A start equal to the length is legal and gives a stream that is at its end from the beginning.
  object at_end = call_lisp("MAKE-STRING-INPUT-STREAM", {str("abc"), make_fixnum(3), make_fixnum(3)});
  EXPECT_TRUE(stream_at_end(at_end));
  object b = call_lisp("MAKE-BROADCAST-STREAM", {out});
  writestr_stream("hi", b);
  EXPECT_EQ(lisp_text(get_output_stream_string(out)), "hi");
  EXPECT_EQ(call_lisp("FILE-POSITION", {b, kw("START")}), Cnil);
}

TEST(Streams, SynonymStreamsFollowTheirSymbol) {
  scratch_dir d("streams");
  object f = call_lisp("OPEN", {str((d / "syn").c_str()), kw("DIRECTION"), kw("OUTPUT")});
  object sym = intern(str("*SYNONYM-TARGET*"), user_package);
  // The synonym stream is made from the symbol, so writes and the close reach whatever stream is
  // the symbol's value, here f.
  sym->s.s_dbind = f;
  object syn = call_lisp("MAKE-SYNONYM-STREAM", {sym});
  writestr_stream("via synonym", syn);
  call_lisp("CLOSE", {syn});
  // A null sm_fp marks a file stream that has been closed.
  EXPECT_EQ(f->sm.sm_fp, nullptr) << "closing a synonym closes its target";
  EXPECT_EQ(read_file(d / "syn"), "via synonym");
}

// No function makes a user-defined stream; one made by hand gets the
// ordinary Lisp error where it has no function for the operation, and the
// fatal path stays armed.
TEST(Streams, UserDefinedStreamsGetOrdinaryErrors) {
  static object u;
  static bool rooted = root_slots(u);
  (void)rooted;
  u = make_stream(smm_user_defined);
  u->sm.sm_object1 = Cnil;
  // Set to a known value so that the check after each call shows whether the error path changed
  // it.
  catch_fatal = 1;
  lisp_error e;
  for (const char *f : {"INPUT-STREAM-P", "OUTPUT-STREAM-P", "FILE-LENGTH", "FILE-POSITION"}) {
    SCOPED_TRACE(f);
    // This lambda captures by reference, because the function name changes with each round of the
    // loop.
    EXPECT_TRUE(signals_lisp_error([&] { call_lisp(f, {u}); }, &e));
    EXPECT_STREQ(e.message, "illegal stream mode");
    EXPECT_EQ(catch_fatal, 1);
  }
}

// OPEN on an existing, a missing and an unreadable file, for each option.
TEST(Open, OptionMatrix) {
  scratch_dir d("streams");
  struct row {
    const char *file;          // "existing", "missing" or "unreadable"
    const char *direction;
    const char *if_exists;     // nullptr: not given
    const char *if_dne;
    const char *expect;        // "stream", "NIL" or an error message
    const char *content_after; // the file's content afterwards, nullptr: must not exist
  };
  // The loop writes one "+" to every output stream it gets, so the content shows how the file was
  // opened: "old+" was appended to, "+ld" was overwritten from the start without truncation, and
  // "+" alone was emptied or new.
  const row rows[] = {
      {"existing", "INPUT", nullptr, nullptr, "stream", "old"},
      {"missing", "INPUT", nullptr, nullptr, "Cannot open the file ~A.", nullptr},
      {"missing", "INPUT", nullptr, "CREATE", "stream", ""},
      {"missing", "INPUT", nullptr, "NIL", "NIL", nullptr},
      {"missing", "PROBE", nullptr, nullptr, "NIL", nullptr},
      {"existing", "PROBE", nullptr, nullptr, "stream", "old"},
      {"existing", "OUTPUT", nullptr, nullptr, "stream", "+"},
      {"existing", "OUTPUT", "ERROR", nullptr, "The file ~A already exists.", "old"},
      {"unreadable", "OUTPUT", "ERROR", nullptr, "The file ~A already exists.", "old"},
      {"existing", "OUTPUT", "SUPERSEDE", nullptr, "stream", "+"},
      {"existing", "OUTPUT", "APPEND", nullptr, "stream", "old+"},
      {"unreadable", "OUTPUT", "APPEND", nullptr, "stream", "old+"},
      {"existing", "OUTPUT", "OVERWRITE", nullptr, "stream", "+ld"},
      {"existing", "OUTPUT", "NIL", nullptr, "NIL", "old"},
      {"existing", "OUTPUT", "BOGUS", nullptr, "~S is an illegal IF-EXISTS option.", "old"},
      {"missing", "OUTPUT", "APPEND", nullptr, "The file ~A does not exist.", nullptr},
      {"missing", "OUTPUT", "OVERWRITE", nullptr, "The file ~A does not exist.", nullptr},
      {"missing", "OUTPUT", nullptr, nullptr, "stream", "+"},
      {"missing", "OUTPUT", "ERROR", "NIL", "NIL", nullptr},
      {"missing", "OUTPUT", "ERROR", "BOGUS", "~S is an illegal IF-DOES-NOT-EXIST option.", nullptr},
      {"missing", "IO", "ERROR", "ERROR", "The file ~A does not exist.", nullptr},
      {"existing", "IO", "APPEND", nullptr, "stream", "old+"},
      {"existing", "SIDEWAYS", nullptr, nullptr, "~S is an illegal DIRECTION for OPEN.", "old"},
  };
  bool root = geteuid() == 0;
  int n = 0;
  for (const row &r : rows) {
    if (root && !strcmp(r.file, "unreadable")) continue;   // root reads every file
    // Each row works on a file name of its own, so no row sees what an earlier one left.
    std::string path = d / ("f" + std::to_string(n++));
    SCOPED_TRACE(std::string(r.file) + " " + r.direction + " " + (r.if_exists ? r.if_exists : "-") +
                 " " + (r.if_dne ? r.if_dne : "-"));
    // strcmp is nonzero for "existing" and "unreadable" alike, so both start with the content
    // "old".
    if (strcmp(r.file, "missing")) write_file(path, "old");
    // Mode 0200 allows writing only, so finding that the file exists, or appending to it, must not
    // depend on opening it for reading.
    if (!strcmp(r.file, "unreadable")) chmod(path.c_str(), 0200);
    // The longest call takes seven slots: the path, then three keywords with a value each.
    static object args[8];
    static int nargs;
    static object result;
    // The array is rooted element by element. The initializer runs in the first round only,
    // although it stands inside the loop.
    static bool rooted = [] {
      for (object &a : args) root_slots(a);
      return root_slots(result);
    }();
    (void)rooted;
    // The static count still holds the previous row's arguments.
    nargs = 0;
    args[nargs++] = str(path.c_str());
    args[nargs++] = kw("DIRECTION");
    args[nargs++] = kw(r.direction);
    // A nullptr leaves the keyword out altogether, so OPEN applies its default. The text "NIL"
    // passes the Lisp object NIL, not a keyword of that name.
    auto option = [&](const char *key, const char *v) {
      if (!v) return;
      args[nargs++] = kw(key);
      args[nargs++] = !strcmp(v, "NIL") ? Cnil : kw(v);
    };
    option("IF-EXISTS", r.if_exists);
    option("IF-DOES-NOT-EXIST", r.if_dne);
    lisp_error e;
    bool err = signals_lisp_error(
        [] {
          // Calls OPEN by the value-stack convention: the arguments are pushed, vs_base is set to
          // the first of them, and after funcall the first value stands at vs_base[0]. It is taken
          // before the caller's stack pointers are put back.
          object *base = vs_top;
          for (int i = 0; i < nargs; i++) vs_push(args[i]);
          object *old = vs_base;
          vs_base = base;
          funcall(make_ordinary("OPEN"));
          result = vs_base[0];
          vs_top = base;
          vs_base = old;
        },
        &e);
    if (!strcmp(r.expect, "stream")) {
      // After an error the result slot would still hold the value of an earlier row, so the test
      // stops before using it.
      ASSERT_FALSE(err) << e.message;
      ASSERT_EQ(type_of(result), t_stream);
      if (output_stream_p(result)) writec_stream('+', result);
      // Closing flushes the "+", which must reach the disk before the content is read below.
      close_stream(result);
    } else if (!strcmp(r.expect, "NIL")) {
      ASSERT_FALSE(err) << e.message;
      EXPECT_EQ(result, Cnil);
    } else {
      ASSERT_TRUE(err);
      EXPECT_STREQ(e.message, r.expect);
    }
    // Gives read permission back so that read_file can see the content. For a missing file the
    // call fails and the failure is ignored.
    chmod(path.c_str(), 0644);
    struct stat st;
    if (r.content_after) EXPECT_EQ(read_file(path), r.content_after);
    else EXPECT_NE(stat(path.c_str(), &st), 0) << "no file may be left";
  }
}

TEST(Open, RenameKeepsABackup) {
  scratch_dir d("streams");
  std::string f = d / "f";
  write_file(f, "old");
  for (const char *round : {"first", "second"}) {
    // The first round moves "old" to the backup and writes "first"; the second moves "first" over
    // that backup and writes "second".
    object s = call_lisp("OPEN", {str(f.c_str()), kw("DIRECTION"), kw("OUTPUT"), kw("IF-EXISTS"), kw("RENAME")});
    writestr_stream(round, s);
    close_stream(s);
  }
  EXPECT_EQ(read_file(f), "second");
  EXPECT_EQ(read_file(f + ".BAK"), "first") << "a later backup replaces the earlier one";
}

// The shell looks the program up with its output discarded; a status of 0 means that it was found.
bool have_gzip() { return system("command -v gzip >/dev/null 2>&1") == 0; }

// A name full of shell metacharacters reaches the decompressor untouched
// and runs no command.
TEST(Open, CompressedFallbackRunsNoShell) {
  if (!have_gzip()) GTEST_SKIP() << "gzip is not installed";
  scratch_dir d("streams");
  for (const char *base : {"plain", "x; touch pwned $(touch pwned2) 'q\" `touch pwned3`"}) {
    std::string name = d / base;
    std::string gz = name + ".gz";
    // The archive is made under a plain name and then renamed, because this command does go
    // through a shell, which would act on the special characters of the second name. rename takes
    // the name as it is.
    std::string cmd = "printf '(a b)' | gzip > \"" + d / "tmp.gz" + "\"";
    ASSERT_EQ(system(cmd.c_str()), 0);
    ASSERT_EQ(rename((d / "tmp.gz").c_str(), gz.c_str()), 0);
    // Only the .gz file exists under this name, so OPEN succeeds through the fallback that this
    // variable enables.
    sSAallow_gzipped_fileA->s.s_dbind = Ct;
    object s = call_lisp("OPEN", {str(name.c_str())});
    sSAallow_gzipped_fileA->s.s_dbind = Cnil;
    // For such a stream the element type is a cons of the variable's symbol and the path of the
    // decompressed copy. The path is saved now, to be looked for after the close.
    object et = stream_element_type(s);
    ASSERT_TRUE(consp(et));
    EXPECT_EQ(et->c.c_car, sSAallow_gzipped_fileA);
    std::string tmp = lisp_text(et->c.c_cdr);
    std::string text;
    while (!stream_at_end(s)) text += (char)readc_stream(s);
    EXPECT_EQ(text, "(a b)");
    close_stream(s);
    struct stat st;
    EXPECT_NE(stat(tmp.c_str(), &st), 0) << "closing removes the decompressed copy";
  }
  struct stat st;
  // A command that ran would create its files in the process's working directory, so that is
  // searched as well as the scratch directory.
  for (const char *p : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_NE(stat((d / p).c_str(), &st), 0) << "a command ran";
    EXPECT_NE(stat(p, &st), 0) << "a command ran";
  }
  // Without the variable a missing file is missing.
  lisp_error e;
  static std::string missing;
  // plain.gz was made in the loop above, so only the variable, now NIL, keeps OPEN from using it.
  // The string is static for the lambda and, being no Lisp object, needs no root.
  missing = d / "plain";
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("OPEN", {str(missing.c_str())}); }, &e));
  EXPECT_STREQ(e.message, "Cannot open the file ~A.");
}

// Counts the directory entries whose first nine characters are "tarvi-gz-". A directory that
// cannot be opened also gives 0, so the callers create it first.
int temp_copies(const std::string &where) {
  int n = 0;
  if (DIR *dir = opendir(where.c_str())) {
    while (struct dirent *e = readdir(dir)) n += !strncmp(e->d_name, "tarvi-gz-", 9);
    closedir(dir);
  }
  return n;
}

TEST(Open, FailedDecompressionLeavesNothing) {
  if (!have_gzip()) GTEST_SKIP() << "gzip is not installed";
  scratch_dir d("streams");
  write_file(d / "bad.gz", "this is not gzip data");
  std::string tmpdir = d / "tmp";
  mkdir(tmpdir.c_str(), 0700);
  // A temporary directory of the test's own keeps copies made by other processes out of the count.
  setenv("TMPDIR", tmpdir.c_str(), 1);
  sSAallow_gzipped_fileA->s.s_dbind = Ct;
  static std::string name;
  name = d / "bad";
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("OPEN", {str(name.c_str())}); }, &e));
  sSAallow_gzipped_fileA->s.s_dbind = Cnil;
  // A failed decompression is reported with the same message as a missing file.
  EXPECT_STREQ(e.message, "Cannot open the file ~A.");
  unsetenv("TMPDIR");
  EXPECT_EQ(temp_copies(tmpdir), 0) << "the temporary copy was removed";
}

// A keyboard interrupt still waiting when the decompressor has finished is
// taken at the first safe point after OPEN's critical steps: it leaves by an
// error either before the stream exists, with the copy removed, or after,
// when the stream owns the copy and closing it removes it.
void interrupt_by_error(void) { FEerror("Interrupted.", 0); }

TEST(Open, InterruptAfterDecompressionLeavesNothing) {
  if (!have_gzip()) GTEST_SKIP() << "gzip is not installed";
  scratch_dir d("streams");
  std::string cmd = "printf '(a b)' | gzip > \"" + d / "data.gz" + "\"";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string tmpdir = d / "tmp";
  mkdir(tmpdir.c_str(), 0700);
  setenv("TMPDIR", tmpdir.c_str(), 1);
  install_default_signal_handlers();
  object sym = make_si_ordinary("TERMINAL-INTERRUPT");
  object saved = sym->s.s_gfdef;
  // The interrupt function is replaced by one that leaves with an error, so that the interrupt
  // unwinds out of whatever is running when it is taken.
  sym->s.s_gfdef = make_cfun(interrupt_by_error, sym, Cnil, nullptr, 0);
  static object name, error_key, stream;
  static bool rooted = root_slots(name, error_key, stream);
  (void)rooted;
  name = str((d / "data").c_str());
  error_key = kw("ERROR");
  // Staying NIL shows afterwards that the error came before open_stream returned.
  stream = Cnil;
  sSAallow_gzipped_fileA->s.s_dbind = Ct;
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] {
    // Setting the pending bit by hand stands for a signal that has arrived but has not been
    // handled, so no real signal or timing is needed.
    signals_pending |= 1 << SIGINT;
    stream = open_stream(name, smm_input, Cnil, error_key);
    make_cons(Cnil, Cnil);   // a safe point
  }, &e));
  EXPECT_STREQ(e.message, "Interrupted.");
  // Clears the bit whatever happened above, so that later code does not take the interrupt.
  signals_pending &= ~(1 << SIGINT);
  sSAallow_gzipped_fileA->s.s_dbind = Cnil;
  sym->s.s_gfdef = saved;
  unsetenv("TMPDIR");
  // If the stream was returned before the error, it owns the copy and has to be closed before the
  // copies are counted.
  if (stream != Cnil) close_stream(stream);
  EXPECT_EQ(temp_copies(tmpdir), 0) << "the temporary copy was removed";
}

TEST(Open, FilePositionRereads) {
  scratch_dir d("streams");
  write_file(d / "pos", "abc");
  object s = call_lisp("OPEN", {str((d / "pos").c_str())});
  readc_stream(s);
  readc_stream(s);
  EXPECT_EQ(fix(call_lisp("FILE-POSITION", {s})), 2);
  EXPECT_EQ(call_lisp("FILE-POSITION", {s, kw("START")}), Ct);
  // Getting 'a' again shows that the move took effect for reading and was not merely recorded.
  EXPECT_EQ(readc_stream(s), 'a');
  // The length counts the whole file, wherever the reading position is; here it stands at 1.
  EXPECT_EQ(fix(call_lisp("FILE-LENGTH", {s})), 3);
  static object strm;
  static bool rooted = root_slots(strm);
  (void)rooted;
  strm = s;
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] { call_lisp("FILE-POSITION", {strm, make_fixnum(-1)}); }, &e));
  EXPECT_STREQ(e.message, "~S is an illegal file position~%for the file-stream ~S.");
  close_stream(s);
}

TEST(Open, StandardStreamsCannotBeClosed) {
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([] { close_stream(terminal_io); }, &e));
  EXPECT_STREQ(e.message, "Cannot close the standard input.");
  // After the refused close the standard variables still hold their streams. Output and error
  // output share one synonym stream, while the terminal variable holds the terminal stream itself.
  EXPECT_EQ(sLAstandard_outputA->s.s_dbind, standard_io);
  EXPECT_EQ(sLAerror_outputA->s.s_dbind, standard_io);
  EXPECT_EQ(sLAterminal_ioA->s.s_dbind, terminal_io);
  EXPECT_EQ(standard_io->sm.sm_mode, smm_synonym);
}

}  // namespace
