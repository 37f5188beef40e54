// profile_test.cpp: the profiler's combined address table.
#include "support.h"

#include "image/fasl.h"

#include <string.h>

namespace {

void no_entry(void) {}

// Compiled functions that nothing but the combined table will refer to.
__attribute__((noinline)) void make_unreferenced_functions(int n) {
  for (int i = 0; i < n; i++) make_cfun(no_entry, Cnil, Cnil, nullptr, 0);
}

struct table_entry { const char *name; uintptr_t address; };

// The executable's symbol table replaced by entries, for the length of a test.
struct symbol_table_in_use {
  node_table saved = c_table;
  node entries[3];
  explicit symbol_table_in_use(const table_entry (&e)[3]) {
    for (int i = 0; i < 3; i++) entries[i] = {e[i].name, e[i].address, nullptr};
    c_table = {entries, 3, 3};
  }
  ~symbol_table_in_use() { c_table = saved; }
};

TEST(Profiler, CombinedTableIsSortedAndHoldsItsFunctions) {
  // The C names come unsorted and at addresses around the functions'.
  const table_entry names[3] = {{"high", UINTPTR_MAX - 1}, {"low", 1}, {"middle", (uintptr_t)&no_entry}};
  symbol_table_in_use symbols(names);
  make_unreferenced_functions(200);
  call_lisp("SET-UP-COMBINED", {});
  ASSERT_GT(combined_table.length, 203);
  for (int32_t i = 1; i < combined_table.length; i++)
    ASSERT_LE(combined_table.ptable[i - 1].address, combined_table.ptable[i].address) << i;
  EXPECT_STREQ(combined_table.ptable[0].string, "low");
  EXPECT_STREQ(combined_table.ptable[combined_table.length - 1].string, "high");
  int names_seen = 0, functions = 0;
  for (int32_t i = 0; i < combined_table.length; i++) {
    const node &e = combined_table.ptable[i];
    if (e.fun) functions++;
    else names_seen++;
  }
  EXPECT_EQ(names_seen, 3);
  // The table keeps its functions through a full collection: DISPLAY-PROFILE
  // prints their names later.
  call_lisp("GBC", {Ct});
  int live = 0;
  for (int32_t i = 0; i < combined_table.length; i++) {
    object f = combined_table.ptable[i].fun;
    enum type t = f ? type_of(f) : t_cons;
    if (f && f->d.m != FREE && (t == t_cfun || t == t_sfun || t == t_gfun || t == t_vfun)) live++;
    else if (f) ADD_FAILURE() << "entry " << i << " lost its function";
  }
  EXPECT_EQ(live, functions);
}

}  // namespace
