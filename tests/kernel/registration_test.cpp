// The start-up registration table: every row made what it says, each row
// once and of a known kind, and the fresh world's values.
#include "support.h"
#include "start/start.h"

#include <set>
#include <string.h>

static object find_in(const char *name, object pkg) {
  object s = make_string_copy(name, (int32_t)strlen(name));
  vs_push(s);
  object sym = find_symbol(s, pkg);
  vs_popp;
  return intern_flag ? sym : OBJNULL;
}

// Functions whose table entry an initialiser replaces with a value-stack
// function, as the built world holds them.
static bool replaced_later(const char *name) {
  static const char *const names[] = {"ERROR", "CERROR", "IHS-TOP", "UNIVERSAL-ERROR-HANDLER"};
  for (const char *n : names)
    if (!strcmp(n, name)) return true;
  return false;
}

TEST(RegistrationTable, EveryRowMadeWhatItSays) {
  ASSERT_GT(newinit_row_count, 0);
  for (int i = 0; i < newinit_row_count; i++) {
    const newinit_row &r = newinit_rows[i];
    if (r.kind == nk_call) continue;
    bool lisp = r.kind == nk_lisp_function || r.kind == nk_special || r.kind == nk_constant || r.kind == nk_symbol;
    object pkg = r.kind == nk_keyword ? keyword_package : lisp ? lisp_package : system_package;
    object sym = find_in(r.name, pkg);
    ASSERT_NE(sym, OBJNULL) << r.name;
    EXPECT_EQ(intern_flag, EXTERNAL) << r.name;
    switch (r.kind) {
      case nk_lisp_function:
      case nk_si_function: {
        object f = sym->s.s_gfdef;
        ASSERT_NE(f, OBJNULL) << r.name;
        if (replaced_later(r.name)) {
          EXPECT_EQ(type_of(f), t_cfun) << r.name;
          break;
        }
        ASSERT_EQ(type_of(f), F_REQUIRES_FUN(r.argd) ? t_closure : t_afun) << r.name;
        EXPECT_EQ(f->cl.cl_argd, r.argd) << r.name;
        EXPECT_EQ(f->cl.cl_name, sym) << r.name;
        EXPECT_EQ(sym->s.s_mflag, 0) << r.name;
        break;
      }
      case nk_special:
      case nk_si_special:
        EXPECT_EQ(sym->s.s_stype, stp_special) << r.name;
        EXPECT_NE(sym->s.s_dbind, OBJNULL) << r.name;
        break;
      case nk_constant:
      case nk_si_constant:
        EXPECT_EQ(sym->s.s_stype, stp_constant) << r.name;
        break;
      case nk_keyword:
        EXPECT_EQ(sym->s.s_dbind, sym) << r.name;
        break;
      default:
        break;
    }
  }
}

// Properties of the table, not its size, so that registering another
// function changes nothing here: each row has one of the kinds, no name is
// registered twice as the same kind, and the table ends with its sentinel.
TEST(RegistrationTable, EachRowOnceAndOfAKnownKind) {
  std::set<std::pair<int, std::string>> rows;
  for (int i = 0; i < newinit_row_count; i++) {
    const newinit_row &r = newinit_rows[i];
    ASSERT_GE(r.kind, 0) << r.name;
    ASSERT_LT(r.kind, nk_kind_count) << r.name;
    EXPECT_TRUE(rows.insert({r.kind, r.name}).second) << "registered twice: " << r.name;
  }
  EXPECT_EQ(newinit_rows[newinit_row_count].kind, -1) << "the row table ends with its sentinel";
}

TEST(RegistrationTable, ErrorKeywordsAndFrameClassesExist) {
  static const char *const names[] = {
      "ERROR", "WRONG-TYPE-ARGUMENT", "TOO-FEW-ARGUMENTS", "TOO-MANY-ARGUMENTS", "UNEXPECTED-KEYWORD",
      "INVALID-FORM", "UNBOUND-VARIABLE", "INVALID-VARIABLE", "UNDEFINED-FUNCTION", "INVALID-FUNCTION",
      "CATCH", "PROTECT", "CATCHALL"};
  object globals[] = {sKerror, sKwrong_type_argument, sKtoo_few_arguments, sKtoo_many_arguments,
                      sKunexpected_keyword, sKinvalid_form, sKunbound_variable, sKinvalid_variable,
                      sKundefined_function, sKinvalid_function, sKcatch, sKprotect, sKcatchall};
  for (size_t i = 0; i < sizeof names / sizeof *names; i++)
    EXPECT_EQ(find_in(names[i], keyword_package), globals[i]) << names[i];
}

// Each keyword several units test is made once and read by the others
// through one global, so every such global must hold the interned keyword.
TEST(RegistrationTable, SharedKeywordsAreTheInternedOnes) {
  struct {
    const char *name;
    object global;
  } cases[] = {
      {"INPUT", sKinput}, {"OUTPUT", sKoutput}, {"START", sKstart}, {"END", sKend},
      {"IF-DOES-NOT-EXIST", sKif_does_not_exist}, {"RADIX", sKradix}, {"JUNK-ALLOWED", sKjunk_allowed},
      {"ALLOW-OTHER-KEYS", sKallow_other_keys}, {"HOST", sKhost}, {"TEST", sKtest},
      {"TEST-NOT", sKtest_not}, {"KEY", sKkey}, {"INITIAL-ELEMENT", sKinitial_element},
  };
  for (auto &c : cases) {
    ASSERT_NE(c.global, OBJNULL) << c.name;
    EXPECT_EQ(find_in(c.name, keyword_package), c.global) << c.name;
  }
  EXPECT_EQ(find_in("MAKE-STRUCTURE", system_package), sSmake_structure);
}

TEST(RegistrationTable, FreshValues) {
  struct {
    object var;
    object value;
  } cases[] = {
      {sSAmultiply_stacksA, Cnil},
      {sSAignore_maximum_pagesA, Ct},
      {sSAafter_gbc_hookA, Cnil},
      {find_in("CHAR-SIZE", system_package), make_fixnum(8)},
      {find_in("SHORT-SIZE", system_package), make_fixnum(16)},
      {find_in("*NOTIFY-GBC*", system_package), Cnil},
  };
  for (auto &c : cases) EXPECT_EQ(c.var->s.s_dbind, c.value) << lisp_text(symbol_name(c.var));
  EXPECT_EQ(fix(sSAlisp_maxpagesA->s.s_dbind), real_maxpage);
  EXPECT_EQ(lisp_text(sSAsystem_directoryA->s.s_dbind), std::string(system_directory));
  // The symbols the evaluator needs before the table runs.
  EXPECT_EQ(find_in("LAMBDA-BLOCK-CLOSURE", lisp_package), sLlambda_block_closure);
  EXPECT_EQ(find_in("SPECIAL", lisp_package), sLspecial);
}
