// read.cpp: readtables and the reader.
//
// The reader turns characters into objects under a readtable that gives
// every character code a syntax type, a macro function and, for a
// dispatching character, a table of sub-character functions.  Tokens
// accumulate in the one global token buffer, are upcased, tested for number
// syntax and otherwise interned.  The per-read state is the current
// read_state, which every top-level read sets up in its own frame.
#include "io/read.h"
#include "core/frames.h"
#include "interp/interp.h"
#include "host/host.h"
#include "types/chars.h"
#include "io/pathname.h"

#include <initializer_list>

#include <string.h>

LISP_SYMBOL_IN(init_read, sLshort_float, "SHORT-FLOAT");
LISP_SYMBOL_IN(init_read, sLlong_float, "LONG-FLOAT");   // SINGLE-FLOAT and DOUBLE-FLOAT are the array module's
KEYWORD_IN(init_read, sKradix, "RADIX");
KEYWORD_IN(init_read, sKjunk_allowed, "JUNK-ALLOWED");
// read_variables puts these same initial values of the float format and the base back when it
// finds an illegal one, so a change here must be made there too.
LISP_SPECIAL_IN(init_read, sLAread_default_float_formatA, "*READ-DEFAULT-FLOAT-FORMAT*", sLsingle_float);
LISP_SPECIAL_IN(init_read, sLAread_baseA, "*READ-BASE*", make_fixnum(10));
LISP_SPECIAL_IN(init_read, sLAread_suppressA, "*READ-SUPPRESS*", Cnil);
SI_SYMBOL_IN(init_read, siSsharp_comma, "#,");
// delimiting_char is a one-shot argument to read_object, which takes it and sets it back to
// OBJNULL at once. A caller that wants a closing character must therefore set it again before each
// read; OBJNULL means that no character ends the read.
WORLD object standard_readtable, delimiting_char, dispatch_reader, default_dispatch_macro, big_register_0,
    Vreadtable;
// detect_eos_flag and in_list_flag are one-shot arguments like delimiting_char. dot_flag is a
// result: read_object clears it on entry and sets it when a lone dot was read inside a list.
// preserving_whitespace_flag stays as set until changed, and escape_flag tells whether the last
// read_token met an escape.
WORLD bool detect_eos_flag, in_list_flag, dot_flag, preserving_whitespace_flag, escape_flag;
WORLD int tok_leng;

// The state outside every top-level read, which the reader-level functions
// called directly (PEEK-CHAR, PARSE-INTEGER, a reader macro called as a
// function) use.  Its readtable is a collector root; a start from the saved
// world points it at the standard readtable (restart_read).
static struct read_state toplevel_read = {Cnil, 'F', 10, false, 0, 0, {}};
// with_read_state points this at a state in its own frame while a read runs, so code that looks at
// the read options sees those of the innermost top-level read.
struct read_state *current_read = &toplevel_read;
WORLD static object sSsharp_a_reader, sSsharp_s_reader, sLsharp_plus_reader, sLsharp_minus_reader;


// The answer depends on the current READtable, so a function that calls this outside a read must
// run setup_READtable first, as PEEK-CHAR does.
static inline int syntax_of(int c) { return rtent_of(READtable, c)->rte_chattrib; }

/* ---------------------------------------------------------------------- *
 * Characters from the stream.  A stream holding a FILE of its own is read
 * with getc directly; everything else through the mode dispatch.
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static inline bool at_eof(object in, int *c) {
  FILE *fp = as_stream(in)->sm_fp;
  // Streams of other modes must not be read with getc even when they have a FILE, so they go on to
  // the dispatching calls below.
  if (fp && (as_stream(in)->sm_mode == smm_input || as_stream(in)->sm_mode == smm_io)) {
    int ch = getc(fp);
    if (ch != EOF) {
      *c = ch;
      return false;
    }
    // getc gives EOF for a failed read as well as for the end of the file, and feof tells the two
    // apart.
    if (feof(fp)) return true;
    *c = readc_stream(in);   // a failed read is retried and reported there
    return false;
  }
  // The end is tested before reading, so that true comes back with *c untouched and without an
  // error; callers must not use *c then.
  if (stream_at_end(in)) return true;
  *c = readc_stream(in);
  return false;
}

// Allocates; may signal.
static inline int next_char(object in) {
  int c;
  // Used where input must go on, as inside a string or after an escape. end_of_stream is relied on
  // not to return, since c has no value on this path.
  if (at_eof(in, &c)) end_of_stream(in);
  return c;
}

// Allocates; may signal.
static inline void push_back(int c, object in) { unreadc_stream(c, in); }

/* ---------------------------------------------------------------------- *
 * The token buffer
 *
 * The token's body is a contiguous block (alloc_contblock), which the
 * collector never moves.  The reader relies on that: it hands
 * as_string(token)->st_self to calls that allocate (make_string_copy, intern,
 * parse_number) and reads it afterwards.  Growing the token is the one place
 * the body changes, and only between tokens' characters.
 * ---------------------------------------------------------------------- */

// Allocates.
extern "C" void too_long_token(void) {
  // Doubling keeps the copying for a long token proportional to its length: a body of 100
  // characters grows to 200, then 400. Whoever kept a pointer into the old body must fetch st_self
  // again.
  int32_t dim = as_string(token)->st_dim * 2;
  char *body = alloc_contblock(dim);
  memcpy(body, as_string(token)->st_self, as_string(token)->st_fillp);
  // The header keeps the old body until the new one has been filled, so the token is whole while
  // alloc_contblock runs.
  as_string(token)->st_self = body;
  as_string(token)->st_dim = dim;
}

// Allocates.
static inline void token_push(int c) {
  // The room is checked before the store, so st_fillp never passes st_dim here. No zero byte is
  // added: users of the token must go by st_fillp.
  if (as_string(token)->st_fillp >= as_string(token)->st_dim) too_long_token();
  as_string(token)->st_self[as_string(token)->st_fillp++] = (char)c;
}

/* ---------------------------------------------------------------------- *
 * The read context
 * ---------------------------------------------------------------------- */

static bool is_float_format(object f) {
  return f == sLshort_float || f == sLsingle_float || f == sLdouble_float || f == sLlong_float;
}

// Allocates; may signal.
extern "C" object current_readtable(void) {
  object r = as_symbol(Vreadtable)->s_dbind;
  // OBJNULL is tested before type_of looks at the object. The replacement offered is a copy, so
  // that later changes to it do not alter standard_readtable.
  if (r == OBJNULL || type_of(r) != t_readtable)
    standard_value_lost(Vreadtable, copy_readtable(standard_readtable, Cnil),
                        "The value of *READTABLE*, ~S, was not a readtable.");
  return r;
}

// Allocates; may signal.
extern "C" void setup_READtable(void) { READtable = current_readtable(); }

// Allocates; may signal.
static void read_variables(void) {
  READtable = current_readtable();
  object f = as_symbol(sLAread_default_float_formatA)->s_dbind;
  if (!is_float_format(f)) {
    // The variable is made legal before the error is signalled; otherwise the next read, perhaps
    // one made while handling this error, would stop at the same value.
    as_symbol(sLAread_default_float_formatA)->s_dbind = sLsingle_float;
    FEerror("The value of *READ-DEFAULT-FLOAT-FORMAT*, ~S, was illegal.", 1, f);
  }
  // SHORT-FLOAT gives 'S'; the other three formats that is_float_format accepts share 'F'.
  READdefault_float_format = f == sLshort_float ? 'S' : 'F';
  object b = as_symbol(sLAread_baseA)->s_dbind;
  // The type is tested first because fix has a meaning for fixnums alone. The upper bound is 36
  // because the ten digits and 26 letters make 36 digit characters.
  if (type_of(b) != t_fixnum || fix(b) < 2 || fix(b) > 36) {
    as_symbol(sLAread_baseA)->s_dbind = make_fixnum(10);
    FEerror("The value of *READ-BASE*, ~S, was illegal.", 1, b);
  }
  READbase = fix(b);
  READsuppress = as_symbol(sLAread_suppressA)->s_dbind != Cnil;
}

// Allocates; may signal.
extern "C" void setup_READ(void) {
  // A top-level read starts with no labels and outside any backquote. read_object_recursive calls
  // read_variables by itself instead, which leaves the labels and the backquote depth of the read
  // around it in place.
  read_variables();
  sharp_eq_context_max = 0;
  backq_level = 0;
}

// Looks at none of the Lisp variables, so a read with these settings gives the same result
// whatever the program has bound them to, and an illegal value in one cannot stop it.
extern "C" void setup_standard_READ(void) {
  READtable = standard_readtable;
  READdefault_float_format = 'F';
  READbase = 10;
  READsuppress = false;
  sharp_eq_context_max = 0;
  backq_level = 0;
}

// Allocates; may signal.
// Runs the read body in a state of its own, set up by setup, with the
// labels resolved in what it read, restoring the caller's state on every
// way out.
template <class Body> static object with_read_state(void (*setup)(void), Body body) {
  // The state has no initializer. setup has to fill it, and it runs inside with_current_state
  // because it writes through current_read.
  struct read_state s;
  object x = OBJNULL;
  with_current_state(current_read, &s, [&] {
    setup();
    x = body();
    // OBJNULL means that no object was read, so there is nothing to patch. The patching must
    // happen before the state is left, since is_placeholder looks the labels up in the current
    // one.
    if (x != OBJNULL && sharp_eq_context_max > 0) {
      x = patch_sharp(x);
    }
  });
  return x;
}

// Allocates; may signal.
extern "C" object read_object_non_recursive(object in) {
  return with_read_state(setup_READ, [&] { return read_object(in); });
}

// Allocates; may signal.
extern "C" object standard_read_object_non_recursive(object in) {
  return with_read_state(setup_standard_READ, [&] { return read_object(in); });
}

// Allocates; may signal.
// The options are the caller's again afterwards; the labels and the
// backquote depth are shared with it.  On a non-local exit the top-level
// read that is left drops the whole state.
extern "C" object read_object_recursive(object in) {
  object *const base = vs_top;
  vs_push(READtable);   // a level of a recursive read: the depth bound (gc.h)
  // These are saved by hand because this read shares the caller's read_state instead of getting
  // its own; the readtable is saved in the stack slot pushed above.
  int float_format = READdefault_float_format, rbase = READbase;
  bool suppress = READsuppress;
  // A reader macro may have bound *READTABLE*, *READ-BASE* or the others since the outer read
  // began, so they are looked at again for this object.
  read_variables();
  object x = read_object(in);
  READtable = base[0];
  READdefault_float_format = float_format;
  READbase = rbase;
  READsuppress = suppress;
  vs_top = base;
  return x;
}

/* ---------------------------------------------------------------------- *
 * read_object
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// Call a reader-macro function on a fresh value-stack frame; the number of
// values it left.
static int call_macro(object fn, int nargs, object *args) {
  object *old_base = vs_base;
  // The frame starts at the current top, above whatever the caller has pushed, and vs_base is
  // moved to it so that fn sees just its own arguments.
  object *base = vs_top;
  for (int i = 0; i < nargs; i++) vs_push(args[i]);
  vs_base = base;
  funcall(fn);
  int n = (int)(vs_top - vs_base);
  // With no values vs_base[0] is not a result, so NIL stands in; the caller goes by the count n.
  object r = n > 0 ? vs_base[0] : Cnil;
  vs_top = base;
  vs_base = old_base;
  // The slot lies above the restored vs_top, so the caller must pick the value up from vs_top[0]
  // before it pushes or calls anything.
  base[0] = r;   // left just above the frame for the caller
  return n;
}

// A string header over part of the token (no copy).  A package-qualified
// token needs two at once; the reader reuses the same two for every token,
// so that reading a symbol allocates nothing when it is already interned.
WORLD static object token_parts[2];

// The characters from index from up to, but not including, to. For FOO:BAR, part 0 from 0 to 3 is
// FOO and part 1 from 4 to 7 is BAR. The header points into the token's own body, so it holds good
// only until the token is refilled or the same part is taken again.
static object token_part(int which, int from, int to) {
  object s = token_parts[which];
  as_string(s)->st_self = as_string(token)->st_self + from;
  as_string(s)->st_fillp = as_string(s)->st_dim = to - from;
  return s;
}

// Allocates.
// Intern a token part; a symbol created with the token's characters as its
// name gets a copy of them.
static object intern_token(object name, object pkg) {
  object sym = intern(name, pkg);
  // An intern_flag of 0 marks a symbol that was just created. If its name still lies inside the
  // token's body, the next token would overwrite it, so the symbol must get characters of its own.
  // A symbol found already interned skips this and costs no allocation.
  if (intern_flag == 0 && as_symbol(sym)->s_self >= as_string(token)->st_self &&
      as_symbol(sym)->s_self < as_string(token)->st_self + as_string(token)->st_dim) {
    int saved = begin_no_interrupt();
    char *body = alloc_relblock(as_symbol(sym)->s_fillp);
    memcpy(body, as_symbol(sym)->s_self, as_symbol(sym)->s_fillp);
    as_symbol(sym)->s_self = body;
    end_no_interrupt(saved);
  }
  return sym;
}

// Allocates; may signal.
// Accumulate a token from a first character c; returns the package-marker
// state and the first colon's position.
static void read_token(int c, object in, bool colons_mean_packages, int *state, int *colon) {
  // The body is kept and just its length reset, so the previous token's characters are lost from
  // here on.
  as_string(token)->st_fillp = 0;
  escape_flag = false;
  *state = 0;
  *colon = -1;
  for (bool first = true;; first = false) {
    if (!first) {
      // The end of the input finishes a token normally, without an error: the characters gathered
      // so far are the token.
      if (at_eof(in, &c)) break;
    }
    int syn = syntax_of(c);
    if (syn == cat_single_escape) {
      // The escaped character goes straight into the token, skipping the syntax test, the upcasing
      // and the colon count below. So a\b gives Ab, and an escaped colon is part of the name.
      token_push(readc_stream(in));
      escape_flag = true;
      continue;
    }
    if (syn == cat_multiple_escape) {
      // Set even when nothing stands between the bars: || then reads as a symbol with an empty
      // name, and |12| as a symbol and not a number.
      escape_flag = true;
      for (;;) {
        int d = next_char(in);
        int s = syntax_of(d);
        if (s == cat_multiple_escape) break;
        // Inside the bars a single escape still works, which is how a bar itself gets into a name:
        // |a\|b| is the three characters a|b.
        if (s == cat_single_escape) d = next_char(in);
        token_push(d);
      }
      continue;
    }
    // A terminating character is pushed back for the next read, so in foo) the parenthesis is
    // still there to close the list. Whitespace is swallowed unless the caller asked to keep it. A
    // non-terminating macro character falls through and joins the token, as # does in A#B.
    if (syn == cat_whitespace || syn == cat_terminating) {
      if (preserving_whitespace_flag || syn != cat_whitespace) push_back(c, in);
      break;
    }
    // Upcasing comes after the syntax lookup, so the readtable entry of the character as typed
    // decides its syntax. Only a to z change: b, code 98, becomes B, code 66.
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c == ':' && colons_mean_packages) {
      // State 0 is no colon, 1 a single one, 2 two adjacent ones and -1 any other arrangement. In
      // A::B the first colon is at 1 and the second at 2, which is 1 + 1, so the state is 2. In
      // A:B:C the second is at 3, so it is -1.
      int pos = as_string(token)->st_fillp;
      if (*state == 0) {
        *state = 1;
        *colon = pos;
      } else if (*state == 1 && pos == *colon + 1) {
        *state = 2;
      } else {
        *state = -1;
      }
    }
    // The colons are stored too, so positions in *colon are indexes into the token and
    // token_symbol has to step over them.
    token_push(c);
  }
  tok_leng = as_string(token)->st_fillp;
}

// Allocates; may signal.
static object token_symbol(int state, int colon) {
  int len = as_string(token)->st_fillp;
  // A single colon at the front, as in :FOO, names a keyword; the part starts at 1 to leave the
  // colon out.
  if (state == 1 && colon == 0) return intern_token(token_part(0, 1, len), keyword_package);
  if (state == 1 || state == 2) {
    object pname = token_part(0, 0, colon);
    object pkg = find_package(pname);
    // The message gets a fresh string because pname is the reused header over the token, which the
    // next token read would change.
    if (pkg == Cnil) FEerror("There is no package with the name ~A.", 1, make_string_copy(as_string(pname)->st_self, colon));
    // The name begins after one colon or two: in FOO::BAR colon is 3 and state 2, so from is 5 and
    // the name is BAR.
    int from = colon + (state == 2 ? 2 : 1);
    object name = token_part(1, from, len);
    object sym;
    if (state == 2) {
      // Two colons reach any symbol of the package and create it if it is not there.
      sym = intern_token(name, pkg);
    } else {
      // One colon creates nothing: the symbol must exist and be external, and find_symbol reports
      // that through intern_flag, which has to be read before another lookup changes it.
      sym = find_symbol(name, pkg);
      if (intern_flag != EXTERNAL)
        FEerror("Cannot find the external symbol ~A in ~S.", 2, make_string_copy(as_string(name)->st_self, len - from), pkg);
    }
    return sym;
  }
  // States 0 and -1 both come here, and the whole token is the name, any colons included.
  return intern_token(token, current_package());
}

// Allocates; may signal.
extern "C" object read_object(object in) {
  object *base = vs_top;
  // The one-shot arguments are moved into locals and cleared before a character is read, because a
  // macro function called below reads objects of its own and would otherwise take them for itself.
  // The inner list of ((a) b) depends on this.
  object delim = delimiting_char;
  vs_push(delim);   // a level of the reader's recursion: the depth bound (gc.h)
  delimiting_char = OBJNULL;
  bool eos = detect_eos_flag, in_list = in_list_flag;
  detect_eos_flag = in_list_flag = false;
  // Cleared on entry, so a true value after the return comes from a dot and not from an earlier
  // read.
  dot_flag = false;
  int c;
  for (;;) {
    if (at_eof(in, &c)) {
      vs_top = base;
      // OBJNULL means that there was no object: either the input ended and the caller had set
      // detect_eos_flag, or the delimiter was met below. Without the flag the end of input is an
      // error.
      if (eos) return OBJNULL;
      end_of_stream(in);
    }
    int syn = syntax_of(c);
    if (syn == cat_whitespace) continue;
    // The delimiter is tested before the macro dispatch. Otherwise the closing parenthesis of a
    // list would run its macro function, which returns no value, and the list would never see its
    // end.
    if (delim != OBJNULL && char_code(delim) == c) {
      vs_top = base;
      return OBJNULL;
    }
    if (syn == cat_terminating || syn == cat_non_terminating) {
      object args[2] = {in, code_char(c)};
      object fn = rtent_of(READtable, c)->rte_macro;
      int n = call_macro(fn, 2, args);
      // A macro with no values, such as a comment, was just skipped. The loop goes on with the
      // same local delim and in_list, so a comment before a closing parenthesis does no harm.
      if (n == 0) continue;
      if (n > 1) FEerror("The readmacro ~S returned ~D values.", 2, fn, make_fixnum(n));
      // call_macro left the value just above the stack top.
      object x = vs_top[0];
      vs_top = base;
      return x;
    }
    break;
  }
  int state, colon;
  read_token(c, in, true, &state, &colon);
  object x;
  // While reading is suppressed the token is dropped before any number or package lookup, so text
  // naming an unknown package can be skipped without an error.
  if (READsuppress) {
    x = Cnil;
  } else {
    int len = as_string(token)->st_fillp;
    const char *s = as_string(token)->st_self;
    // An escaped dot is an ordinary symbol name, so it is kept out of the dot tests.
    bool all_dots = !escape_flag && len > 0;
    for (int i = 0; i < len && all_dots; i++) all_dots = s[i] == '.';
    if (in_list && all_dots && len == 1) {
      // The NIL returned here is not an object of the list; the list reader must look at dot_flag
      // before it uses x.
      dot_flag = true;
      x = Cnil;
    } else if (all_dots) {
      FEerror("Dots appeared illegally.", 0);
    } else {
      x = OBJNULL;
      // A shortcut for the common symbol: up to base 10 a number starts with a digit, a sign or a
      // dot, and none of these codes is above that of '9'. FOO starts with 70, above 57, and is
      // not parsed. In base 16 FF may be a number, so larger bases try every unescaped token.
      if (!escape_flag && !(READbase <= 10 && (signed char)s[0] > '9')) {
        int ep;
        x = parse_number(as_string(token)->st_self, len, &ep, READbase);
        // A number must use up the whole token. When the parse stops early, the token is taken as
        // a symbol instead.
        if (x != OBJNULL && ep != len) x = OBJNULL;
      }
      if (x == OBJNULL) x = token_symbol(state, colon);
    }
  }
  vs_top = base;
  return x;
}

/* ---------------------------------------------------------------------- *
 * Macro characters
 * ---------------------------------------------------------------------- */

// A reader-macro function's arguments: a stream, then the character (and
// the numeric argument), checked, since a user may call one directly.
#define MACRO_ARGS(n)                                         \
  check_arg(n);                                               \
  object in = check_type_stream(&vs_base[0]);                 \
  check_type_character(&vs_base[1])
// Leaves zero values, which read_object takes as nothing read and goes on to the next object.
#define RETURN_NONE() do { vs_top = vs_base; return; } while (0)

// Allocates; may signal.
extern "C" void read_string(int delim, object in) {
  // Starts after the opening delimiter and leaves the characters in the token, case unchanged. The
  // caller must copy them before anything else is read. The delimiter is tested before the escape
  // syntax, so an escaped delimiter is passed over as part of the string.
  as_string(token)->st_fillp = 0;
  for (;;) {
    int c = next_char(in);
    if (c == delim) break;
    if (syntax_of(c) == cat_single_escape) c = next_char(in);
    token_push(c);
  }
}

static void Ldouble_quote_reader(void) {
  MACRO_ARGS(2);
  read_string('"', in);
  RETURN_VS1(make_string_copy(as_string(token)->st_self, as_string(token)->st_fillp));
}

// Allocates.
static object list2(object a, object b) {
  object tail = make_cons(b, Cnil);
  object l = make_cons(a, tail);
  return l;
}

static void Lsingle_quote_reader(void) {
  MACRO_ARGS(2);
  // The quoted object is read with no delimiter set, since read_object cleared it before it called
  // this macro.
  object x = read_object(in);
  if (x == OBJNULL) end_of_stream(in);
  RETURN_VS1(list2(sLquote, x));
}

static void Lleft_parenthesis_reader(void) {
  MACRO_ARGS(2);
  object head = Cnil;
  vs_push(head);   // the depth bound, with read_object's
  // tail is the place where the next cons or the dotted end goes: first the stack slot of head,
  // later the cdr of the last cons. This builds the list in order without reversing it. For (a .
  // b) the slot gets the cons of a, then that cons's cdr gets b.
  object *tail = &vs_top[-1];
  bool first = true;
  for (;;) {
    // Both are cleared by each read_object, so they are set again on every round.
    delimiting_char = code_char(')');
    in_list_flag = true;
    object x = read_object(in);
    if (x == OBJNULL) break;
    if (dot_flag) {
      if (first) FEerror("A dot appeared after a left parenthesis.", 0);
      // Set again so that a second lone dot comes back through dot_flag and gets its own message
      // instead of the general one about dots.
      in_list_flag = true;
      object rest = read_object(in);
      if (dot_flag) FEerror("Two dots appeared consecutively.", 0);
      if (rest == OBJNULL) FEerror("A dot appeared before a right parenthesis.", 0);
      *tail = rest;
      int c;
      // After the object behind the dot, whitespace alone may come before the closing parenthesis,
      // which is consumed here because no read_object with a delimiter will do it.
      do {
        c = next_char(in);
      } while (syntax_of(c) == cat_whitespace);
      if (c != ')') FEerror("A dot appeared before a right parenthesis.", 0);
      break;
    }
    *tail = make_cons(x, Cnil);
    // The pointer is held across the next read_object, which allocates, so the code relies on
    // conses staying where they are.
    tail = &as_cons(*tail)->c_cdr;
    first = false;
  }
  // The slot pushed for head comes right after the two arguments; it holds the first cons, or NIL
  // for ().
  object l = vs_base[2];
  RETURN_VS1(l);
}

// The parenthesis that closes a list is taken by the delimiter test in read_object, so this runs
// for one that no read is waiting for, and has the effect of skipping it.
static void Lright_parenthesis_reader(void) {
  check_arg(2);
  RETURN_NONE();
}

static void Lsemicolon_reader(void) {
  MACRO_ARGS(2);
  int c;
  // at_eof also reads the character. The newline is consumed with the comment, and a comment on
  // the last line may end with the input.
  while (!at_eof(in, &c) && c != '\n') {
  }
  RETURN_NONE();
}

/* ---------------------------------------------------------------------- *
 * The dispatch reader and its sub-character functions
 * ---------------------------------------------------------------------- */

static void Ldispatch_reader(void) {
  MACRO_ARGS(2);
  int dc = char_code(vs_base[1]);
  struct rtent *e = rtent_of(READtable, dc);
  if (!e->rte_dtab) FEerror("~C is not a dispatching macro character", 1, vs_base[1]);
  int c = next_char(in);
  object arg = Cnil;
  if (c >= '0' && c <= '9') {
    // The argument is a fixnum: more digits are an error, found once the
    // whole argument is read (they are ignored while reading is suppressed).
    int64_t n = 0;
    // Growth stops once n is past INT32_MAX, so the largest value formed is below 2^31 * 10 and
    // fits in 64 bits, however many digits follow. The remaining digits are still read, so that c
    // ends up as the sub-character.
    while (c >= '0' && c <= '9') {
      if (n <= INT32_MAX) n = n * 10 + (c - '0');
      c = next_char(in);
    }
    if (n > INT32_MAX && !READsuppress)
      FEerror("The numeric argument of the #~C readmacro is too large.", 1, code_char(c));
    arg = make_fixnum(n > INT32_MAX ? INT32_MAX : (int32_t)n);
  }
  // The lookup is by the exact character, without folding case; that is why the functions that
  // fill the tables enter letters in both cases.
  object fn = rtent_of(READtable, dc)->rte_dtab[(unsigned char)c];
  object args[3] = {in, code_char(c), arg};
  // The sub-character function takes over this function's own frame, so whatever it leaves, no
  // value included, is the result here too. The arguments were gathered in a C array first because
  // the pushes overwrite the slots they came from.
  object *base = vs_base;
  vs_top = base;
  for (int i = 0; i < 3; i++) vs_push(args[i]);
  vs_base = base;
  funcall(fn);   // its values are passed on unchanged
}

// Signals.
extern "C" void extra_argument(int c) {
  // Takes the argument from vs_base[2], so it must be called while the frame of the three-argument
  // macro is still the current one.
  FEerror("~S is an extra argument for the #~C readmacro.", 2, vs_base[2], code_char(c));
  __builtin_unreachable();
}

// May signal.
static inline void no_argument(int c) {
  // An argument is let pass while reading is suppressed, since the text being skipped need not
  // make sense.
  if (vs_base[2] != Cnil && !READsuppress) extra_argument(c);
}

static void Ldefault_dispatch_macro(void) { FEerror("The default dispatch macro signalled an error.", 0); }

static const struct { const char *name; int code; } char_names[] = {
    {"RETURN", 13}, {"SPACE", 32},     {"RUBOUT", 127},  {"PAGE", 12},
    {"TAB", 9},     {"BACKSPACE", 8},  {"LINEFEED", 10}, {"NEWLINE", 10},
};

static void Lsharp_backslash_reader(void) {
  MACRO_ARGS(3);
  object a = vs_base[2];
  if (a != Cnil && !(type_of(a) == t_fixnum && fix(a) == 0)) FEerror("~S is an illegal CHAR-FONT.", 1, a);
  // With the backslash back in the input, read_token sees a single escape and takes the next
  // character as it is, even a parenthesis or a space. For #\a the token is a, still in lower
  // case; for #\space it is sPACE, which is why the names are compared without regard to case.
  push_back('\\', in);
  bool saved = READsuppress;
  READsuppress = true;
  int state, colon;
  read_token(next_char(in), in, false, &state, &colon);
  READsuppress = saved;
  if (saved) RETURN_VS1(Cnil);
  int len = as_string(token)->st_fillp;
  const char *s = as_string(token)->st_self;
  // A token of one character is that character, so this must come before the names and the ^ and
  // octal forms, which need more.
  if (len == 1) RETURN_VS1(code_char((unsigned char)s[0]));
  for (auto &n : char_names)
    if ((int)strlen(n.name) == len && strncasecmp(n.name, s, len) == 0) RETURN_VS1(code_char(n.code));
  // A caret and a character give a control code from the low five bits: #\^A has A, 65, and 65 &
  // 31 is 1.
  if (len == 2 && s[0] == '^') RETURN_VS1(code_char(s[1] & 31));
  // An octal code follows a second backslash: for #\\101 the token is \101, and code goes 1, 8,
  // 65, the letter A. The mask below keeps the result within a byte, so 777, which is 511, gives
  // 255.
  if (s[0] == '\\' && len > 1) {
    int code = 0;
    for (int i = 1; i < len; i++) {
      if (s[i] < '0' || s[i] > '7') FEerror("Octal digit expected.", 0);
      code = code * 8 + (s[i] - '0');
    }
    RETURN_VS1(code_char(code & 0xff));
  }
  FEerror("~S is an illegal character name.", 1, make_string_copy(s, len));
}

static void Lsharp_single_quote_reader(void) {
  MACRO_ARGS(3);
  no_argument('\'');
  object x = read_object(in);
  if (x == OBJNULL) end_of_stream(in);
  RETURN_VS1(list2(sLfunction, READsuppress ? Cnil : x));
}


static void Lsharp_left_parenthesis_reader(void) {
  MACRO_ARGS(3);
  object a = vs_base[2];
  // A count of -1 means that none was given and the length comes from the elements.
  int32_t n = -1;
  if (!READsuppress && type_of(a) == t_fixnum) n = fix(a);
  object list;
  // Inside a backquote the elements may contain commas, so the parenthesis is put back and the
  // elements are read as an ordinary list, which backq_car then turns into a code and a form.
  if (backq_level > 0) {
    push_back('(', in);
    object l = read_object(in);
    int code = backq_car(l);   // leaves the form on the stack
    object form = vs_pop;
    // Splicing needs a list around it, so a form that is itself a splice cannot supply the
    // elements.
    if (code == 5 || code == 6) FEerror(",at or ,. has appeared in an illegal position.", 0);
    if (code == 2) {
      // The vector is built when the backquote form is evaluated.
      object apply = make_ordinary("APPLY");
      object vec = list2(sLquote, make_ordinary("VECTOR"));
      object r = make_cons(sSY, make_cons(apply, make_cons(vec, make_cons(form, Cnil))));
      RETURN_VS1(r);
    }
    // With the remaining codes the form is used directly as the list of elements.
    list = form;
  } else {
    object head = Cnil;
    vs_push(head);   // the depth bound, with read_object's
    // Built in place as in the list reader, but without in_list_flag, so a lone dot among the
    // elements is an error.
    object *tail = &vs_top[-1];
    for (;;) {
      delimiting_char = code_char(')');
      object x = read_object(in);
      if (x == OBJNULL) break;
      *tail = make_cons(x, Cnil);
      tail = &as_cons(*tail)->c_cdr;
    }
    list = vs_top[-1];
  }
  int32_t len = 0;
  for (object l = list; consp(l); l = as_cons(l)->c_cdr) len++;
  if (n >= 0) {
    if (len > n) FEerror("Too many elements in #(...).", 0);
    // Missing elements are copies of the last one given, so with none given there is nothing to
    // fill with.
    if (len == 0 && n > 0) FEerror("Cannot fill the vector #().", 0);
  } else {
    n = len;
  }
  // The size is computed in 64 bits before it is narrowed for the allocation below; a large count
  // in #n(...) would otherwise wrap around.
  if ((int64_t)n * (int64_t)sizeof(object) > INT32_MAX) FEerror("The vector #~D(...) is too long.", 1, make_fixnum(n));
  // Interrupts are held off until the vector has its body and each element is set.
  int saved = begin_no_interrupt();
  object v = alloc_simple_vector(n, aet_object);
  as_vector(v)->v_self = (object *)alloc_relblock(n * (int32_t)sizeof(object));
  object last = Cnil, l = list;
  // When the list runs out, last keeps its value: #4(a b) becomes a b b b.
  for (int32_t i = 0; i < n; i++) {
    if (consp(l)) {
      last = as_cons(l)->c_car;
      l = as_cons(l)->c_cdr;
    }
    as_vector(v)->v_self[i] = last;
  }
  end_no_interrupt(saved);
  RETURN_VS1(v);
}

static void Lsharp_asterisk_reader(void) {
  MACRO_ARGS(3);
  object a = vs_base[2];
  if (READsuppress) {
    // The digits still have to be consumed, or they would be read as the next object.
    read_constituent(in);
    RETURN_VS1(Cnil);
  }
  int32_t n = type_of(a) == t_fixnum ? fix(a) : -1;
  as_string(token)->st_fillp = 0;
  int c;
  while (!at_eof(in, &c)) {
    // The first character other than 0 and 1 ends the vector and is left for the next read.
    if (c != '0' && c != '1') {
      push_back(c, in);
      break;
    }
    token_push(c);
  }
  int32_t len = as_string(token)->st_fillp;
  if (n >= 0) {
    if (len > n) FEerror("Too many elements in #*....", 0);
    if (len == 0 && n > 0) FEerror("Cannot fill the bit-vector #*.", 0);
  } else {
    n = len;
  }
  int saved = begin_no_interrupt();
  object v = alloc_simple_bitvector(n);
  // Rounds up to whole bytes: 10 bits take 17 / 8 = 2 bytes. An empty vector still gets a body of
  // one byte.
  int32_t bytes = (n + 7) / 8;
  as_bitvector(v)->bv_self = alloc_relblock(bytes > 0 ? bytes : 1);
  memset(as_bitvector(v)->bv_self, 0, bytes);
  char bit = '0';
  for (int32_t i = 0; i < n; i++) {
    // Past the digits given, bit keeps the last one: #6*01 becomes 011111 and #6*10 becomes
    // 100000.
    if (i < len) bit = as_string(token)->st_self[i];
    // Bits are stored from the high end of each byte: bit 9 is in byte 1 under the mask 0x80 >> 1,
    // which is 0x40.
    if (bit == '1') as_bitvector(v)->bv_self[i / 8] |= (char)(0x80 >> (i % 8));
  }
  end_no_interrupt(saved);
  RETURN_VS1(v);
}

static void Lsharp_colon_reader(void) {
  MACRO_ARGS(3);
  no_argument(':');
  int state, colon;
  // Colons have no package meaning here; they are plain characters of the name.
  read_token(next_char(in), in, false, &state, &colon);
  if (READsuppress) RETURN_VS1(Cnil);
  object name = make_string_copy(as_string(token)->st_self, as_string(token)->st_fillp);
  // The symbol is made anew each time and never interned, so two #:FOO in one text are two
  // different symbols.
  RETURN_VS1(make_symbol(name));
}

// Allocates; may signal.
static object read_and_eval(object in, int c) {
  no_argument(c);
  object x = read_object(in);
  if (x == OBJNULL) end_of_stream(in);
  // The form must be read even when suppressed, to get past it, but it is not evaluated then.
  if (READsuppress) return Cnil;
  object v = ieval(x);
  return v;
}

static void Lsharp_dot_reader(void) {
  MACRO_ARGS(3);
  RETURN_VS1(read_and_eval(in, '.'));
}

static void Lsharp_comma_reader(void) {
  MACRO_ARGS(3);
  RETURN_VS1(read_and_eval(in, ','));
}

static void Lsharp_exclamation_reader(void) {
  MACRO_ARGS(3);
  // The form is evaluated for its effect alone; the value is dropped and the reader goes on with
  // the next object.
  read_and_eval(in, '!');
  RETURN_NONE();
}

// Allocates; may signal.
static object read_in_radix(object in, int radix, const char *what) {
  // The characters go to parse_number as typed, since read_constituent does not upcase them.
  read_constituent(in);
  if (READsuppress) return Cnil;
  int ep, len = as_string(token)->st_fillp;
  object x = parse_number(as_string(token)->st_self, len, &ep, radix);
  char msg[64];
  // Here, unlike in read_object, a token that is not wholly a number is an error and not a symbol.
  if (x == OBJNULL || ep != len) {
    snprintf(msg, sizeof msg, "Cannot parse the #%s readmacro.", what);
    FEerror(msg, 0);
  }
  if (type_of(x) == t_shortfloat || type_of(x) == t_longfloat) {
    snprintf(msg, sizeof msg, "The float ~S appeared after the #%s readmacro.", what);
    FEerror(msg, 1, x);
  }
  return x;
}

static void Lsharp_B_reader(void) {
  MACRO_ARGS(3);
  no_argument('B');
  RETURN_VS1(read_in_radix(in, 2, "B"));
}
static void Lsharp_O_reader(void) {
  MACRO_ARGS(3);
  no_argument('O');
  RETURN_VS1(read_in_radix(in, 8, "O"));
}
static void Lsharp_X_reader(void) {
  MACRO_ARGS(3);
  no_argument('X');
  RETURN_VS1(read_in_radix(in, 16, "X"));
}
static void Lsharp_R_reader(void) {
  MACRO_ARGS(3);
  object a = vs_base[2];
  // While reading is suppressed this value is not used: read_in_radix skips the token and returns
  // before it parses.
  int radix = 10;
  if (!READsuppress) {
    if (a == Cnil) FEerror("No radix was supplied in the #R readmacro.", 0);
    if (type_of(a) != t_fixnum || fix(a) < 2 || fix(a) > 36) FEerror("~S is an illegal radix.", 1, a);
    radix = fix(a);
  }
  RETURN_VS1(read_in_radix(in, radix, "R"));
}


static void Lsharp_C_reader(void) {
  MACRO_ARGS(3);
  no_argument('C');
  int c;
  do {
    c = next_char(in);
  } while (syntax_of(c) == cat_whitespace);
  if (c != '(') FEerror("A left parenthesis is expected.", 0);
  // Set before each of the three reads, since read_object clears it. The third must come back with
  // OBJNULL, which shows that the closing parenthesis follows the second part directly and also
  // consumes it.
  delimiting_char = code_char(')');
  object re = read_object(in);
  if (re == OBJNULL) FEerror("No real part.", 0);
  vs_push(re);   // the depth bound, with read_object's
  delimiting_char = code_char(')');
  object im = read_object(in);
  if (im == OBJNULL) FEerror("No imaginary part.", 0);
  delimiting_char = code_char(')');
  if (read_object(in) != OBJNULL) FEerror("A right parenthesis is expected.", 0);
  if (READsuppress) RETURN_VS1(Cnil);
  // A part that still holds a form to be evaluated later is not a number yet, so the object is put
  // together by hand, without the type checks or make_complex.
  if (contains_sharp_comma(re) || contains_sharp_comma(im)) {
    object x = alloc_object(t_complex);
    as_complex(x)->cmp_real = re;
    as_complex(x)->cmp_imag = im;
    RETURN_VS1(x);
  }
  // Relies on the numeric types standing together in the type enumeration, from t_fixnum to
  // t_complex.
  auto is_number = [](object x) { return type_of(x) >= t_fixnum && type_of(x) <= t_complex; };
  if (!is_number(re)) FEwrong_type_argument(make_ordinary("NUMBER"), re);
  if (!is_number(im)) FEwrong_type_argument(make_ordinary("NUMBER"), im);
  RETURN_VS1(make_complex(re, im));
}

static void Lsharp_eq_reader(void) {
  MACRO_ARGS(3);
  object a = vs_base[2];
  // With no value returned, the reader goes straight on to the labelled object itself and skips
  // that as usual.
  if (READsuppress) RETURN_NONE();
  if (a == Cnil) FEerror("The #= readmacro requires an argument.", 0);
  for (int i = 0; i < sharp_eq_context_max; i++)
    if (eql(sharp_eq_context[i].label, a)) FEerror("Duplicate definitions for #~D=.", 1, a);
  if (sharp_eq_context_max >= SHARP_EQ_MAX - 1 + 1) FEerror("Too many #= definitions.", 0);
  // The label is entered before its object is read, so that a reference inside the object finds
  // it. In #1=(a . #1#) the inner reference sees a value of OBJNULL and gets a placeholder, which
  // patch_sharp later replaces by the list.
  int k = sharp_eq_context_max++;
  sharp_eq_context[k].label = a;
  sharp_eq_context[k].value = OBJNULL;
  sharp_eq_context[k].placeholder = OBJNULL;
  object x = read_object(in);
  if (x == OBJNULL) end_of_stream(in);
  // The object read is the label's own placeholder, as in #1=#1#, so there is nothing it could
  // stand for.
  if (x == sharp_eq_context[k].placeholder && x != OBJNULL) FEerror("#~D# is defined by itself.", 1, a);
  sharp_eq_context[k].value = x;
  RETURN_VS1(x);
}

static void Lsharp_sharp_reader(void) {
  check_arg(3);   // the stream is not read: ## only looks up its label
  object a = vs_base[2];
  if (READsuppress) RETURN_VS1(Cnil);
  if (a == Cnil) FEerror("The ## readmacro requires an argument.", 0);
  for (int i = 0; i < sharp_eq_context_max; i++) {
    struct sharp_eq_entry &e = sharp_eq_context[i];
    if (!eql(e.label, a)) continue;
    // A finished label gives the very object, so both places share it and no patching is needed
    // for this reference.
    if (e.value != OBJNULL) RETURN_VS1(e.value);
    // One placeholder is made per label and used for all references inside its object;
    // is_placeholder finds the label by its identity.
    if (e.placeholder == OBJNULL) e.placeholder = alloc_object(t_spice);
    RETURN_VS1(e.placeholder);
  }
  FEerror("#~D# is undefined.", 1, a);
}

static void Lsharp_vertical_bar_reader(void) {
  MACRO_ARGS(3);
  no_argument('|');
  int depth = 1;
  for (;;) {
    int c = next_char(in);
    // d becomes the next c when no pair matched, so a run such as ||# still closes: the first bar
    // pairs with the second, then the second with #. After a match c is -1, so that a character of
    // one pair cannot begin another.
    while (c == '#' || c == '|') {
      int d = next_char(in);
      if (c == '#' && d == '|') {
        depth++;
        c = -1;
      } else if (c == '|' && d == '#') {
        if (--depth == 0) RETURN_NONE();
        c = -1;
      } else {
        c = d;
      }
    }
  }
}

static void Lsharp_double_quote_reader(void) {
  MACRO_ARGS(3);
  no_argument('"');
  // The quote is put back so that the string is read through the current readtable like any other,
  // then made a pathname.
  push_back('"', in);
  object s = read_object(in);
  RETURN_VS1(coerce_to_pathname(s));
}

static void Lsharp_dollar_reader(void) {
  MACRO_ARGS(3);
  no_argument('$');
  object x = read_object(in);
  if (x == OBJNULL || type_of(x) != t_fixnum) FEerror("Cannot make a random-state with the value ~S.", 1, x == OBJNULL ? Cnil : x);
  object r = alloc_object(t_random);
  // The fixnum's bits are taken as unsigned, so -1 gives 4294967295.
  as_random(r)->rnd_value = (uint32_t)fix(x);
  RETURN_VS1(r);
}

// Does nothing until the library installs its feature conditionals.
static void Lsharp_plus_minus_reader(void) {
  check_arg(3);
  RETURN_NONE();
}

// Allocates; may signal.
extern "C" void read_constituent(object in) {
  as_string(token)->st_fillp = 0;
  int c;
  while (!at_eof(in, &c)) {
    // Simpler than read_token: there is no upcasing, and escapes end the token just as whitespace
    // and macro characters do. What ends it is pushed back, and the token may be empty.
    if (syntax_of(c) != cat_constituent) {
      push_back(c, in);
      break;
    }
    token_push(c);
  }
}

/* ---------------------------------------------------------------------- *
 * #n# placeholders
 * ---------------------------------------------------------------------- */

static bool is_placeholder(object x, object *value) {
  // The type test settles nearly all objects without a search. A t_spice that belongs to no label
  // of this read is an ordinary object.
  if (type_of(x) != t_spice) return false;
  for (int i = 0; i < sharp_eq_context_max; i++)
    if (sharp_eq_context[i].placeholder == x) {
      *value = sharp_eq_context[i].value;
      return true;
    }
  return false;
}

// A place that holds a placeholder gets the label's value; any other
// object in it is walked later.  The value itself is not walked again from
// there: every cycle of the structure read passes through a placeholder.
static inline void patch_place(object *place) {
  object v;
  if (is_placeholder(*place, &v)) *place = v;
  else if (type_of(*place) == t_cons || type_of(*place) == t_vector || type_of(*place) == t_array)
    vs_push(*place);
}

// Replace the placeholders inside x, walking with the value stack so that
// deep structure gives a stack error rather than a crash.
extern "C" object patch_sharp(object x) {
  object *base = vs_top;
  object root = x;
  object v;
  // The whole object may be a placeholder, which has no place around it to patch, so its value is
  // returned instead.
  if (is_placeholder(root, &v)) return v;
  vs_push(root);
  while (vs_top > base) {
    object y = vs_pop;
    switch (type_of(y)) {
      case t_cons:
        // The cdr chain is followed in a loop, so a long list does not push an entry per cell.
        // Cars and the last cdr go through patch_place. For #1=(a . #1#) the last cdr becomes the
        // list itself and the loop ends there without going round.
        for (object l = y;; l = as_cons(l)->c_cdr) {
          patch_place(&as_cons(l)->c_car);
          if (consp(as_cons(l)->c_cdr)) continue;
          patch_place(&as_cons(l)->c_cdr);
          break;
        }
        break;
      case t_vector:
        // Vectors of other element types hold no object references, so there can be no placeholder
        // in them.
        if (as_vector(y)->v_elttype == aet_object)
          for (int32_t i = 0; i < as_vector(y)->v_fillp; i++) patch_place(&as_vector(y)->v_self[i]);
        break;
      case t_array:
        if (as_array(y)->a_elttype == aet_object)
          for (int32_t i = 0; i < as_array(y)->a_dim; i++) patch_place(&as_array(y)->a_self[i]);
        break;
      default: break;
    }
  }
  return root;
}

/* ---------------------------------------------------------------------- *
 * Readtables
 * ---------------------------------------------------------------------- */

// Allocates.
static object *new_dispatch_table(const object *from) {
  // The block does not move, so entries can keep a plain pointer to it. Without a source each slot
  // gets the default function, which signals an error for a sub-character nobody defined.
  object *t = (object *)alloc_contblock(RTABSIZE * (int32_t)sizeof(object));
  for (int i = 0; i < RTABSIZE; i++) t[i] = from ? from[i] : default_dispatch_macro;
  return t;
}

// Allocates.
static object new_readtable(void) {
  object rt = alloc_object(t_readtable);
  // Cleared before the next allocation, so the new object does not hold an undefined address while
  // the collector may look at it.
  as_readtable(rt)->rt_self32 = 0;
  struct rtent *e = (struct rtent *)alloc_contblock(RTABSIZE * (int32_t)sizeof(struct rtent));
  for (int i = 0; i < RTABSIZE; i++) {
    e[i].rte_chattrib = cat_constituent;
    e[i].rte_macro = OBJNULL;
    e[i].rte_dtab = nullptr;
  }
  // The address is kept in 32 bits, so the block must lie within the low 4 GB.
  as_readtable(rt)->rt_self32 = (uint32_t)(uintptr_t)e;
  return rt;
}

// Allocates.
extern "C" object copy_readtable(object from, object to) {
  int saved = begin_no_interrupt();
  if (to == Cnil) to = new_readtable();
  // Both pointers are held across the allocations in the loop below; that works because the
  // entries are in contiguous blocks, which do not move.
  struct rtent *src = RT_SELF(from), *dst = RT_SELF(to);
  // This copies the dispatch table pointers as well, so for a moment both readtables share them.
  // The loop then gives the target tables of its own, or a later change to one readtable would
  // show in the other.
  memmove(dst, src, RTABSIZE * sizeof(struct rtent));
  for (int i = 0; i < RTABSIZE; i++)
    if (src[i].rte_dtab) dst[i].rte_dtab = new_dispatch_table(src[i].rte_dtab);
  end_no_interrupt(saved);
  return to;
}


/* ---------------------------------------------------------------------- *
 * Character-level reading
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
extern "C" object read_char(object in) { return code_char(readc_stream(in) & 0xff); }

// Allocates; may signal.
extern "C" void unread_char(object c, object in) {
  if (type_of(c) != t_character) FEwrong_type_argument(make_ordinary("CHARACTER"), c);
  unreadc_stream(char_code(c), in);
}

// Allocates; may signal.
extern "C" object peek_char(bool pt, object in) {
  int c = readc_stream(in);
  // Skipped whitespace is consumed for good; just the character that stops the loop is pushed
  // back. The test uses READtable, which the caller must have set.
  if (pt)
    while (syntax_of(c) == cat_whitespace) c = readc_stream(in);
  unreadc_stream(c, in);
  return code_char(c & 0xff);
}

// Allocates; may signal.
extern "C" object string_to_object(object s) {
  object in = make_string_input_stream(s, 0, as_string(s)->st_fillp);
  // Makes an empty or blank string come back as OBJNULL, which is then reported below. Text after
  // the first object is ignored.
  detect_eos_flag = true;
  object x = read_object_non_recursive(in);
  if (x == OBJNULL) end_of_stream(in);
  return x;
}

// Allocates; may signal.
extern "C" object read_byte1(object in, object eof) {
  if (stream_at_end(in)) return eof;
  return make_fixnum(readc_stream(in));
}

// Allocates; may signal.
extern "C" object read_char1(object in, object eof) {
  if (stream_at_end(in)) return eof;
  return code_char(readc_stream(in) & 0xff);
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// The stream argument i of a reading function: NIL is *STANDARD-INPUT*,
// T is *TERMINAL-IO*, omitted is *STANDARD-INPUT*.
static object input_stream_arg(int i) {
  object s = i < vs_nargs ? vs_base[i] : Cnil;
  if (s == Cnil) s = symbol_value(sLAstandard_inputA);
  else if (s == Ct) s = symbol_value(sLAterminal_ioA);
  check_stream(s);
  return s;
}

// An omitted argument gets the default, while an explicit NIL stays NIL; that difference matters
// for eof_error_p, whose default is T.
static inline object opt(int i, object deflt) { return i < vs_nargs ? vs_base[i] : deflt; }

// May signal.
// End of input in a reading function: the eof value, or the error.
static object at_end_result(object in, object eof_error_p, object eof_value, object recursive_p) {
  // The end of input inside a recursive read means an unfinished object, so it is an error
  // whatever eof_error_p says.
  if (eof_error_p == Cnil && recursive_p == Cnil) return eof_value;
  end_of_stream(in);
}

// Allocates; may signal.
static object read_toplevel(object in, object recursive_p) {
  detect_eos_flag = true;
  return recursive_p != Cnil ? read_object_recursive(in) : read_object_non_recursive(in);
}

LISP_VS_FUNCTION(init_read_function, "READ", Lread) {
  check_arg_range(0, 4);
  object in = input_stream_arg(0);
  object eof_error_p = opt(1, Ct), eof_value = opt(2, Cnil), recursive_p = opt(3, Cnil);
  // A recursive read is part of an outer one and keeps the outer one's choice about whitespace.
  if (recursive_p == Cnil) preserving_whitespace_flag = false;
  object x = read_toplevel(in, recursive_p);
  if (x == OBJNULL) x = at_end_result(in, eof_error_p, eof_value, recursive_p);
  RETURN_VS1(x);
}

LISP_VS_FUNCTION(init_read_function, "READ-PRESERVING-WHITESPACE", Lread_preserving_whitespace) {
  check_arg_range(0, 4);
  object in = input_stream_arg(0);
  object eof_error_p = opt(1, Ct), eof_value = opt(2, Cnil), recursive_p = opt(3, Cnil);
  // The whitespace test below runs before any read has set up its state, so the readtable is
  // fetched here.
  setup_READtable();
  for (;;) {
    if (stream_at_end(in)) RETURN_VS1(at_end_result(in, eof_error_p, eof_value, recursive_p));
    int c = readc_stream(in);
    if (syntax_of(c) != cat_whitespace) {
      unreadc_stream(c, in);
      break;
    }
  }
  // Lets read_token push back the whitespace that ends the token, so that the caller can still
  // read it.
  if (recursive_p == Cnil) preserving_whitespace_flag = true;
  object x = read_toplevel(in, recursive_p);
  preserving_whitespace_flag = false;
  if (x == OBJNULL) x = at_end_result(in, eof_error_p, eof_value, recursive_p);
  RETURN_VS1(x);
}

// Allocates; may signal.
static object read_delimited(object delim, object in) {
  object head = Cnil;
  vs_push(head);   // the depth bound, with read_object_recursive's
  object *tail = &vs_top[-1];
  for (;;) {
    // Both are set again on every round: read_object takes the delimiter, and a read in between
    // may have changed the whitespace flag.
    preserving_whitespace_flag = false;
    delimiting_char = delim;
    object x = read_object_recursive(in);
    if (x == OBJNULL) break;
    *tail = make_cons(x, Cnil);
    tail = &as_cons(*tail)->c_cdr;
  }
  return vs_pop;
}

LISP_VS_FUNCTION(init_read_function, "READ-DELIMITED-LIST", Lread_delimited_list) {
  check_arg_range(1, 3);
  object delim = check_type_character(&vs_base[0]);
  object in = input_stream_arg(1);
  object recursive_p = opt(2, Cnil);
  // A recursive call shares the labels of the read around it, which patches them at its end. A
  // top-level call gets a state of its own, and with_read_state patches the finished list.
  if (recursive_p != Cnil) RETURN_VS1(read_delimited(delim, in));
  object l = with_read_state(setup_READ, [&] { return read_delimited(delim, in); });
  RETURN_VS1(l);
}

LISP_VS_FUNCTION(init_read_function, "READ-LINE", Lread_line) {
  check_arg_range(0, 4);
  object in = input_stream_arg(0);
  object eof_error_p = opt(1, Ct), eof_value = opt(2, Cnil), recursive_p = opt(3, Cnil);
  // Input that ends before the first character is the end-of-file case. If it ends after some, the
  // loop below returns them as a line with T as the second value.
  if (stream_at_end(in)) RETURN_VS1(at_end_result(in, eof_error_p, eof_value, recursive_p));
  as_string(token)->st_fillp = 0;
  bool eof = false;
  for (;;) {
    int c;
    if (at_eof(in, &c)) {
      eof = true;
      break;
    }
    if (c == '\n') break;
    token_push(c);
  }
  // The two values overwrite the argument slots, so the arguments must have been used by now. The
  // newline is not part of the string.
  vs_base[0] = make_string_copy(as_string(token)->st_self, as_string(token)->st_fillp);
  vs_base[1] = eof ? Ct : Cnil;
  vs_top = vs_base + 2;
}

LISP_VS_FUNCTION(init_read_function, "READ-CHAR", Lread_char) {
  check_arg_range(0, 4);
  object in = input_stream_arg(0);
  if (stream_at_end(in)) RETURN_VS1(at_end_result(in, opt(1, Ct), opt(2, Cnil), opt(3, Cnil)));
  RETURN_VS1(read_char(in));
}

LISP_VS_FUNCTION(init_read_function, "UNREAD-CHAR", Lunread_char) {
  check_arg_range(1, 2);
  unread_char(vs_base[0], input_stream_arg(1));
  RETURN_VS1(Cnil);
}

LISP_VS_FUNCTION(init_read_function, "PEEK-CHAR", Lpeek_char) {
  check_arg_range(0, 5);
  object type = opt(0, Cnil);
  object in = input_stream_arg(1);
  object eof_error_p = opt(2, Ct), eof_value = opt(3, Cnil), recursive_p = opt(4, Cnil);
  // peek_char and syntax_of use READtable, and no read has set it for this call.
  setup_READtable();
  if (type == Cnil) {
    if (stream_at_end(in)) RETURN_VS1(at_end_result(in, eof_error_p, eof_value, recursive_p));
    RETURN_VS1(peek_char(false, in));
  }
  for (;;) {
    if (stream_at_end(in)) {
      if (eof_error_p == Cnil) RETURN_VS1(eof_value);
      end_of_stream(in);
    }
    int c = readc_stream(in);
    // With T the search stops at the first character that is not whitespace, with a character at
    // that character. What is passed over stays consumed; the one that stops it is pushed back.
    bool stop = type == Ct ? syntax_of(c) != cat_whitespace
                           : type_of(type) == t_character && char_code(type) == c;
    if (stop) {
      unreadc_stream(c, in);
      RETURN_VS1(code_char(c & 0xff));
    }
  }
}

LISP_VS_FUNCTION(init_read_function, "LISTEN", Llisten) {
  check_arg_range(0, 1);
  RETURN_VS1(listen_stream(input_stream_arg(0)) ? Ct : Cnil);
}

LISP_VS_FUNCTION(init_read_function, "READ-CHAR-NO-HANG", Lread_char_no_hang) {
  check_arg_range(0, 4);
  object in = input_stream_arg(0);
  if (!listen_stream(in)) RETURN_VS1(Cnil);
  RETURN_VS1(read_char(in));
}

LISP_VS_FUNCTION(init_read_function, "CLEAR-INPUT", Lclear_input) {
  check_arg_range(0, 1);
  object in = input_stream_arg(0);
  while (listen_stream(in)) readc_stream(in);
  RETURN_VS1(Cnil);
}

LISP_VS_FUNCTION(init_read_function, "READ-BYTE", Lread_byte) {
  check_arg_range(1, 3);
  object in = vs_base[0];
  check_stream(in);
  if (stream_at_end(in)) RETURN_VS1(at_end_result(in, opt(1, Ct), opt(2, Cnil), Cnil));
  RETURN_VS1(make_fixnum(readc_stream(in)));
}

// Allocates; may signal.
static object readtable_arg(int i) {
  if (i >= vs_nargs) return current_readtable();
  return check_type_readtable(&vs_base[i]);
}

LISP_VS_FUNCTION(init_read_function, "COPY-READTABLE", Lcopy_readtable) {
  check_arg_range(0, 2);
  // Makes sure there is an argument slot to read; opt still goes by vs_nargs and so takes the
  // target as NIL.
  if (vs_nargs == 0) vs_push(current_readtable());
  object from = vs_base[0];
  object to = opt(1, Cnil);
  if (to != Cnil) check_type_readtable(&vs_base[1]);
  if (from == Cnil) {
    object r = copy_readtable(standard_readtable, to);
    // The #! entry of standard_readtable is not handed on: in the copy it gets the default
    // function, which signals an error. init_read does the same for the first value of
    // *READTABLE*.
    rtent_of(r, '#')->rte_dtab['!'] = default_dispatch_macro;
    RETURN_VS1(r);
  }
  check_type_readtable(&vs_base[0]);
  RETURN_VS1(copy_readtable(vs_base[0], to));
}

LISP_VS_FUNCTION(init_read_function, "READTABLEP", Lreadtablep) {
  check_arg(1);
  RETURN_VS1(type_of(vs_base[0]) == t_readtable ? Ct : Cnil);
}

LISP_VS_FUNCTION(init_read_function, "SET-SYNTAX-FROM-CHAR", Lset_syntax_from_char) {
  check_arg_range(2, 4);
  int to_c = char_code(check_type_character(&vs_base[0]));
  int from_c = char_code(check_type_character(&vs_base[1]));
  object to_rt = readtable_arg(2);
  object from_rt = vs_nargs >= 4 && vs_base[3] != Cnil ? check_type_readtable(&vs_base[3]) : standard_readtable;
  int saved = begin_no_interrupt();
  // Copied by value, so the source entry stays as it is. Its dispatch table is duplicated next, or
  // the two characters would go on sharing one.
  struct rtent f = *rtent_of(from_rt, from_c);
  if (f.rte_dtab) f.rte_dtab = new_dispatch_table(f.rte_dtab);
  *rtent_of(to_rt, to_c) = f;
  end_no_interrupt(saved);
  RETURN_VS1(Ct);
}

LISP_VS_FUNCTION(init_read_function, "SET-MACRO-CHARACTER", Lset_macro_character) {
  check_arg_range(2, 4);
  int c = char_code(check_type_character(&vs_base[0]));
  object rt = readtable_arg(3);
  struct rtent *e = rtent_of(rt, c);
  e->rte_chattrib = opt(2, Cnil) != Cnil ? cat_non_terminating : cat_terminating;
  e->rte_macro = vs_base[1];
  RETURN_VS1(Ct);
}

LISP_VS_FUNCTION(init_read_function, "GET-MACRO-CHARACTER", Lget_macro_character) {
  check_arg_range(1, 2);
  int c = char_code(check_type_character(&vs_base[0]));
  object rt = readtable_arg(1);
  struct rtent *e = rtent_of(rt, c);
  // A character without a macro function gives the single value NIL; otherwise two values are
  // left, the function and whether it is non-terminating.
  if (e->rte_macro == OBJNULL) RETURN_VS1(Cnil);
  vs_base[0] = e->rte_macro;
  vs_base[1] = e->rte_chattrib == cat_non_terminating ? Ct : Cnil;
  vs_top = vs_base + 2;
}

LISP_VS_FUNCTION(init_read_function, "MAKE-DISPATCH-MACRO-CHARACTER", Lmake_dispatch_macro_character) {
  check_arg_range(1, 3);
  int c = char_code(check_type_character(&vs_base[0]));
  object rt = readtable_arg(2);
  int saved = begin_no_interrupt();
  struct rtent *e = rtent_of(rt, c);
  e->rte_chattrib = opt(1, Cnil) != Cnil ? cat_non_terminating : cat_terminating;
  // A character that already dispatches loses its sub-character functions, since its table is
  // replaced by a fresh one of defaults.
  object *t = new_dispatch_table(nullptr);
  e = rtent_of(rt, c);
  e->rte_dtab = t;
  e->rte_macro = dispatch_reader;
  end_no_interrupt(saved);
  RETURN_VS1(Ct);
}

// May signal.
static struct rtent *dispatch_entry(object rt, object dc) {
  struct rtent *e = rtent_of(rt, char_code(dc));
  // Having a table is not enough: SET-MACRO-CHARACTER changes the function and leaves the table,
  // and such a character no longer dispatches.
  if (e->rte_macro != dispatch_reader || !e->rte_dtab) FEerror("~S is not a dispatch character.", 1, dc);
  return e;
}

LISP_VS_FUNCTION(init_read_function, "SET-DISPATCH-MACRO-CHARACTER", Lset_dispatch_macro_character) {
  check_arg_range(3, 4);
  check_type_character(&vs_base[0]);
  int sub = char_code(check_type_character(&vs_base[1]));
  struct rtent *e = dispatch_entry(readtable_arg(3), vs_base[0]);
  e->rte_dtab[sub] = vs_base[2];
  // Dispatching does not fold case, so a function given for q, say, is entered for Q as well.
  if (sub >= 'a' && sub <= 'z') e->rte_dtab[sub - 'a' + 'A'] = vs_base[2];
  RETURN_VS1(Ct);
}

LISP_VS_FUNCTION(init_read_function, "GET-DISPATCH-MACRO-CHARACTER", Lget_dispatch_macro_character) {
  check_arg_range(2, 3);
  check_type_character(&vs_base[0]);
  int sub = char_code(check_type_character(&vs_base[1]));
  struct rtent *e = dispatch_entry(readtable_arg(2), vs_base[0]);
  // A digit after the dispatching character is read as part of the numeric argument, so it cannot
  // select a function.
  if (sub >= '0' && sub <= '9') RETURN_VS1(Cnil);
  RETURN_VS1(e->rte_dtab[sub]);
}

SI_VS_FUNCTION(init_read_function, "SHARP-COMMA-READER-FOR-COMPILER", siLsharp_comma_reader_for_compiler) {
  MACRO_ARGS(3);
  object x = read_object(in);
  if (x == OBJNULL) end_of_stream(in);
  if (READsuppress) RETURN_VS1(Cnil);
  // The form is not evaluated but returned as the cdr of a cons marked with siSsharp_comma.
  RETURN_VS1(make_cons(siSsharp_comma, x));
}

SI_VS_FUNCTION(init_read_function, "STRING-TO-OBJECT", siLstring_to_object) {
  check_arg(1);
  RETURN_VS1(string_to_object(check_type_string(&vs_base[0])));
}

SI_VS_FUNCTION(init_read_function, "STANDARD-READTABLE", siLstandard_readtable) {
  check_arg(0);
  // This is the table itself and not a copy, so changes made to it affect later standard reads and
  // copies.
  RETURN_VS1(standard_readtable);
}

/* ---------------------------------------------------------------------- *
 * Start-up
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
static object reader_fn(const char *name, vs_fn f) { return make_cfun(f, make_si_ordinary(name), Cnil, nullptr, 0); }

static void set_macro(int c, enum chattrib syntax, object fn) {
  struct rtent *e = rtent_of(standard_readtable, c);
  e->rte_chattrib = syntax;
  e->rte_macro = fn;
}

// The dispatch table of # must be in place before the first call. A letter given in upper case is
// entered in lower case too, so #b and #B do the same.
static void set_dispatch(int sub, object fn) {
  object *t = rtent_of(standard_readtable, '#')->rte_dtab;
  t[sub] = fn;
  if (sub >= 'A' && sub <= 'Z') t[sub - 'A' + 'a'] = fn;
}

// Allocates; may signal.
extern "C" void init_read(void) {
  // The variables are made known to the collector before the allocations below, so an object
  // stored in one stays reachable while the rest is built.
  enter_mark_origin(&standard_readtable);
  enter_mark_origin(&READtable);   // the state outside every read
  enter_mark_origin(&delimiting_char);
  enter_mark_origin(&dispatch_reader);
  enter_mark_origin(&default_dispatch_macro);
  enter_mark_origin(&siSsharp_comma);
  enter_mark_origin(&big_register_0);
  for (object &part : token_parts) {
    enter_mark_origin(&part);
    // Empty headers: token_part sets their body and length each time it uses one.
    part = alloc_simple_string(0);
  }
  delimiting_char = OBJNULL;
  // These two functions come first because the tables made below refer to them: new_dispatch_table
  // fills its slots with default_dispatch_macro, and # gets dispatch_reader as its macro.
  dispatch_reader = reader_fn("DISPATCH-READER", Ldispatch_reader);
  default_dispatch_macro = reader_fn("DEFAULT-DISPATCH-MACRO", Ldefault_dispatch_macro);
  standard_readtable = new_readtable();
  // Tab, newline, page, return and space.
  for (int c : {9, 10, 12, 13, 32}) rtent_of(standard_readtable, c)->rte_chattrib = cat_whitespace;
  rtent_of(standard_readtable, '\\')->rte_chattrib = cat_single_escape;
  rtent_of(standard_readtable, '|')->rte_chattrib = cat_multiple_escape;
  set_macro('"', cat_terminating, reader_fn("DOUBLE-QUOTE-READER", Ldouble_quote_reader));
  set_macro('\'', cat_terminating, reader_fn("SINGLE-QUOTE-READER", Lsingle_quote_reader));
  set_macro('(', cat_terminating, reader_fn("LEFT-PARENTHESIS-READER", Lleft_parenthesis_reader));
  set_macro(')', cat_terminating, reader_fn("RIGHT-PARENTHESIS-READER", Lright_parenthesis_reader));
  set_macro(';', cat_terminating, reader_fn("SEMICOLON-READER", Lsemicolon_reader));
  // Non-terminating, so a # within a token is an ordinary character of it and dispatches at the
  // start of an object alone.
  set_macro('#', cat_non_terminating, dispatch_reader);
  rtent_of(standard_readtable, '#')->rte_dtab = new_dispatch_table(nullptr);
  set_dispatch('\\', reader_fn("SHARP-BACKSLASH-READER", Lsharp_backslash_reader));
  set_dispatch('\'', reader_fn("SHARP-SINGLE-QUOTE-READER", Lsharp_single_quote_reader));
  set_dispatch('(', reader_fn("SHARP-LEFT-PARENTHESIS-READER", Lsharp_left_parenthesis_reader));
  set_dispatch('*', reader_fn("SHARP-ASTERISK-READER", Lsharp_asterisk_reader));
  set_dispatch(':', reader_fn("SHARP-COLON-READER", Lsharp_colon_reader));
  set_dispatch('.', reader_fn("SHARP-DOT-READER", Lsharp_dot_reader));
  set_dispatch(',', reader_fn("SHARP-COMMA-READER", Lsharp_comma_reader));
  set_dispatch('!', reader_fn("SHARP-EXCLAMATION-READER", Lsharp_exclamation_reader));
  set_dispatch('B', reader_fn("SHARP-B-READER", Lsharp_B_reader));
  set_dispatch('O', reader_fn("SHARP-O-READER", Lsharp_O_reader));
  set_dispatch('X', reader_fn("SHARP-X-READER", Lsharp_X_reader));
  set_dispatch('R', reader_fn("SHARP-R-READER", Lsharp_R_reader));
  set_dispatch('C', reader_fn("SHARP-C-READER", Lsharp_C_reader));
  // Calls: the Lisp library defines these two, named here among the reader
  // functions that reader_fn names at run time.
  set_dispatch('A', make_si_ordinary("SHARP-A-READER"));
  set_dispatch('S', make_si_ordinary("SHARP-S-READER"));
  set_dispatch('=', reader_fn("SHARP-EQ-READER", Lsharp_eq_reader));
  set_dispatch('#', reader_fn("SHARP-SHARP-READER", Lsharp_sharp_reader));
  // One function serves both characters and returns no value, so until they are replaced the
  // feature test and the form after it are both read as ordinary objects.
  object plus_minus = reader_fn("SHARP-PLUS-MINUS-READER", Lsharp_plus_minus_reader);
  set_dispatch('+', plus_minus);
  set_dispatch('-', plus_minus);
  set_dispatch('|', reader_fn("SHARP-VERTICAL-BAR-READER", Lsharp_vertical_bar_reader));
  set_dispatch('"', reader_fn("SHARP-DOUBLE-QUOTE-READER", Lsharp_double_quote_reader));
  set_dispatch('$', reader_fn("SHARP-DOLLAR-READER", Lsharp_dollar_reader));
  init_backq();
  // The program starts with a copy, so that its changes to *READTABLE* leave standard_readtable as
  // built here. The copy is made after the entries above are in place, or it would lack them.
  object rt = copy_readtable(standard_readtable, Cnil);
  rtent_of(rt, '#')->rte_dtab['!'] = default_dispatch_macro;
  Vreadtable = make_special("*READTABLE*", rt);   // a call: its value is the copy just made
  init_read_registrations();
  // Fills the state used outside a top-level read, so that reader functions called directly find a
  // readtable and legal options.
  READtable = rt;
  READdefault_float_format = 'F';
  READbase = 10;
  READsuppress = false;
  sharp_eq_context_max = 0;
  init_read_number();
}

extern "C" void restart_read(void) { READtable = standard_readtable; }

// Allocates; may signal.
extern "C" void init_read_function(void) {
  init_read_function_registrations();
}
