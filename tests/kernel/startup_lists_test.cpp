// The symbols, variables, constants and keywords a fresh kernel must make
// at start-up, compared with what exists.
#include "support.h"
#include "io/print.h"

#include <string.h>

namespace {

// Holds tables of expected names against the packages of the running kernel: each name is searched
// for with find_symbol and has to be external in its package. Where a table also gives a value,
// the symbol's binding is printed into a string stream and compared as text, so numbers, symbols
// and keywords are checked in one way. The expected values are the start-up ones, so code that
// runs earlier in the same process must leave these variables as it found them.
object lookup(const char *name, object pkg) {
  object s = make_simple_string(name);
  vs_push(s);
  object sym = find_symbol(s, pkg);
  vs_popp;
  return sym != OBJNULL && intern_flag == EXTERNAL ? sym : OBJNULL;
}

// Prints with prin1 into a string stream and copies the text to a std::string before the stream
// leaves the value stack.
std::string printed(object x) {
  object s = make_string_output_stream(64);
  // The stream stays on the value stack while prin1 runs, so that a collection during printing
  // still finds it.
  vs_push(s);
  // With a fixed current package, the package prefixes in the output do not depend on what was
  // current before: FUNCALL prints bare and :UPCASE with its colon.
  bds_bind(sLApackageA, user_package);
  prin1(x, s);
  bds_unwind1;
  std::string r = lisp_text(s->sm.sm_object0);
  vs_popp;
  return r;
}

// One row of either table below. The value is compared character by character with the output of
// prin1.
struct variable {
  bool si;                 // SYSTEM's rather than LISP's
  const char *name;
  const char *value;       // printed initial value; nullptr: a stream or the like
};

// The special variables with their values in a fresh kernel.
const variable variables[] = {
    {true, "*LISP-MAXPAGES*", nullptr},        {true, "*SYSTEM-DIRECTORY*", nullptr},
    {true, "*MULTIPLY-STACKS*", "NIL"},        {true, "*COMMAND-ARGS*", nullptr},
    {true, "*AFTER-GBC-HOOK*", "NIL"},         {true, "*IGNORE-MAXIMUM-PAGES*", "T"},
    {true, "*NOTIFY-GBC*", "NIL"},             {true, "*GBC-MESSAGE*", "NIL"},
    {true, "*BREAK-POINTS*", "NIL"},           {true, "*BREAK-STEP*", "NIL"},
    {false, "*MACROEXPAND-HOOK*", "FUNCALL"},  {true, "*INHIBIT-MACRO-SPECIAL*", "NIL"},
    {false, "*PACKAGE*", nullptr},             {true, "*MATCH-DATA*", nullptr},
    {true, "*CASE-FOLD-SEARCH*", "NIL"},       {true, "*ALLOW-GZIPPED-FILE*", "NIL"},
    {false, "*STANDARD-INPUT*", nullptr},      {false, "*STANDARD-OUTPUT*", nullptr},
    {false, "*ERROR-OUTPUT*", nullptr},        {false, "*QUERY-IO*", nullptr},
    {false, "*DEBUG-IO*", nullptr},            {false, "*TRACE-OUTPUT*", nullptr},
    {false, "*TERMINAL-IO*", nullptr},         {true, "*IGNORE-EOF-ON-TERMINAL-IO*", "NIL"},
    {true, "*LOAD-PATHNAME*", "NIL"},          {false, "*LOAD-VERBOSE*", "T"},
    {false, "*READ-DEFAULT-FLOAT-FORMAT*", "SINGLE-FLOAT"},
    {false, "*READ-BASE*", "10"},              {false, "*READ-SUPPRESS*", "NIL"},
    {false, "*PRINT-ESCAPE*", "T"},            {false, "*PRINT-PRETTY*", "T"},
    {false, "*PRINT-GENSYM*", "T"},            {false, "*PRINT-ARRAY*", "T"},
    {false, "*PRINT-CIRCLE*", "NIL"},          {false, "*PRINT-RADIX*", "NIL"},
    {false, "*PRINT-LEVEL*", "NIL"},           {false, "*PRINT-LENGTH*", "NIL"},
    {false, "*PRINT-BASE*", "10"},             {false, "*PRINT-CASE*", ":UPCASE"},
    {true, "*PRINT-PACKAGE*", "NIL"},          {true, "*PRINT-STRUCTURE*", "NIL"},
    {true, "*PRINT-NANS*", "NIL"},             {true, "*INDENT-FORMATTED-OUTPUT*", "NIL"},
    {true, "*DEFAULT-TIME-ZONE*", nullptr},       {false, "*LINK-ARRAY*", nullptr},
    {true, "*PROFILE-ARRAY*", "NIL"},          {true, "*INTERRUPT-ENABLE*", "T"},
};

// A failed ASSERT ends the loop at the first missing or unbound variable, because the lines after
// it read through that pointer; a wrong type or value is reported and the loop goes on.
TEST(StartupLists, SpecialVariables) {
  for (const variable &v : variables) {
    object sym = lookup(v.name, v.si ? system_package : lisp_package);
    ASSERT_NE(sym, OBJNULL) << v.name;
    EXPECT_EQ(sym->s.s_stype, stp_special) << v.name;
    ASSERT_NE(sym->s.s_dbind, OBJNULL) << v.name << " is unbound";
    if (v.value) {
      EXPECT_EQ(printed(sym->s.s_dbind), v.value) << v.name;
    }
  }
}

// Every row here needs a value, since it is compared without the nullptr test used for the
// variables.
TEST(StartupLists, Constants) {
  const variable constants[] = {
      {true, "CHAR-SIZE", "8"},
      {true, "SHORT-SIZE", "16"},
      {false, "ARRAY-RANK-LIMIT", "63"},
      {false, "ARRAY-DIMENSION-LIMIT", "2147483647"},
      {false, "ARRAY-TOTAL-SIZE-LIMIT", "2147483647"},
  };
  for (const variable &c : constants) {
    object sym = lookup(c.name, c.si ? system_package : lisp_package);
    ASSERT_NE(sym, OBJNULL) << c.name;
    EXPECT_EQ(sym->s.s_stype, stp_constant) << c.name;
    EXPECT_EQ(printed(sym->s.s_dbind), c.value) << c.name;
  }
}

TEST(StartupLists, KeywordsAndSymbols) {
  // The adjacent literals join into one string, so each must end in a space when another follows:
  // without the one after HOST the list would hold HOSTSERVER.
  const char *keywords =
      "ALLOW-OTHER-KEYS EXTERNAL INHERITED INTERNAL NICKNAMES USE MYADDR MYPORT ASYNC HOST "
      "SERVER ABORT APPEND CREATE DEFAULT DIRECTION ELEMENT-TYPE ERROR IF-DOES-NOT-EXIST "
      "IF-EXISTS INPUT IO NEW-VERSION OUTPUT OVERWRITE PRINT PROBE RENAME RENAME-AND-DELETE "
      "SET-DEFAULT-PATHNAME SUPERSEDE VERBOSE UPCASE DOWNCASE CAPITALIZE STREAM ESCAPE PRETTY "
      "CIRCLE BASE RADIX CASE GENSYM LEVEL LENGTH ARRAY WRONG-TYPE-ARGUMENT TOO-FEW-ARGUMENTS "
      "TOO-MANY-ARGUMENTS UNEXPECTED-KEYWORD INVALID-FORM UNBOUND-VARIABLE INVALID-VARIABLE "
      "UNDEFINED-FUNCTION INVALID-FUNCTION CATCH PROTECT CATCHALL";
  const char *lisp_symbols =
      "COMMON NULL CONS LIST SYMBOL ARRAY VECTOR BIT-VECTOR STRING SEQUENCE SIMPLE-ARRAY "
      "SIMPLE-VECTOR SIMPLE-BIT-VECTOR SIMPLE-STRING FUNCTION COMPILED-FUNCTION PATHNAME "
      "CHARACTER NUMBER RATIONAL FLOAT STRING-CHAR INTEGER RATIO SHORT-FLOAT STANDARD-CHAR "
      "FIXNUM COMPLEX SINGLE-FLOAT PACKAGE BIGNUM RANDOM-STATE DOUBLE-FLOAT STREAM BIT "
      "READTABLE LONG-FLOAT HASH-TABLE KEYWORD STRUCTURE SATISFIES MEMBER NOT OR AND VALUES "
      "MOD SIGNED-BYTE UNSIGNED-BYTE SIGNED-CHAR UNSIGNED-CHAR SIGNED-SHORT UNSIGNED-SHORT * "
      "PLUSP FUNCALL AREF CAR CDR CHAR DECF ELT FILL-POINTER GET GETHASH INCF POP PUSH SCHAR "
      "SETF SVREF COMPILE DECLARE EVAL LOAD PROGN TYPEP WARN LIST* APPEND NCONC APPLY";
  const char *system_symbols =
      "TOP-LEVEL LAMBDA-BLOCK-EXPANDED DEFMACRO* CLEAR-COMPILER-PROPERTIES SETF-LAMBDA "
      "STRUCTURE-ACCESS TRACED DEBUG %MEMORY %INIT S-DATA FUNCTION-DOCUMENTATION "
      "VARIABLE-DOCUMENTATION SOCKET Y YB YZ PRETTY-PRINT-FORMAT UNIVERSAL-ERROR-HANDLER "
      "TERMINAL-INTERRUPT CDEFN SIGUSR1-INTERRUPT SIGIO-INTERRUPT";
  struct {
    const char *names;
    object pkg;
  } lists[] = {{keywords, keyword_package}, {lisp_symbols, lisp_package}, {system_symbols, system_package}};
  for (auto &l : lists) {
    // strtok writes into the text it splits, so it works on a copy of the literal. A list has to
    // stay below 2048 characters, or its tail is cut off and those names are not looked up.
    char buf[2048];
    strncpy(buf, l.names, sizeof buf - 1);
    // strncpy adds no terminator when the source fills the space it is given.
    buf[sizeof buf - 1] = 0;
    // strtok remembers its place between calls, so nothing called in this loop may use strtok
    // itself.
    for (char *w = strtok(buf, " "); w; w = strtok(nullptr, " "))
      EXPECT_NE(lookup(w, l.pkg), OBJNULL) << w << " in " << lisp_text(l.pkg->p.p_name);
  }
}

}  // namespace
