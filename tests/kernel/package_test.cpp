// Packages: the name hash, the start-up packages, table growth and rehash
// order as package iteration shows them, the symbol movements and their
// errors.  Each test makes packages of its own names (prefix PT-).
#include "lisp_values.h"

#include <string>

namespace {

object pkg(const char *name) { return find_package(str(name)); }

// Calls MAKE-PACKAGE with the name and then the keys, which alternate keyword and value, laid out
// on the value stack from base. The result is read before vs_top and vs_base are put back, so the
// caller's stack is unchanged.
object new_package(const char *name, std::initializer_list<object> keys = {}) {
  object *base = vs_top;
  vs_push(str(name));
  for (object k : keys) vs_push(k);
  object *old = vs_base;
  vs_base = base;
  funcall(make_ordinary("MAKE-PACKAGE"));
  object p = vs_base[0];
  vs_top = base;
  vs_base = old;
  return p;
}

object intern_in(const char *name, object p) { return intern(str(name), p); }

// The names of a bucket list, head first.
std::vector<std::string> names_of(object bucket) {
  std::vector<std::string> r;
  for (object l = bucket; l != Cnil; l = l->c.c_cdr) r.push_back(lisp_text(l->c.c_car));
  return r;
}

// Compares by identity, so a symbol of the same name from another package doesn't count.
bool in_list(object x, object list) {
  for (; list != Cnil; list = list->c.c_cdr)
    if (list->c.c_car == x) return true;
  return false;
}

// Fixed values pin the hash, which decides the bucket and so the iteration order. The first four
// bytes load low byte first: NIL is 78 + 73*256 + 76*65536 = 4999502. In ABCDE the fifth byte adds
// 69*8192 = 565248 to the 1145258561 of ABCD. The byte e9 extends to ffffffe9, and clearing the
// top bit leaves 7fffffe9, or 2147483625.
TEST(PackageHash, Values) {
  struct { const char *name; uint32_t hash; } table[] = {
      {"", 0},
      {"T", 84},
      {"NIL", 4999502},
      {"CAR", 5390659},
      {"ABCDE", 1145823809},
      {"LAMBDA", 548359105},
      {"SEVENCH", 565513797},
      {"EIGHTCHR", 691188009},
      {"NINECHARS", 699493449},
      {"TENCHARSXY", 741609573},
      {"ABCDEFGHIJKLMNO", 640782212},      // 15 characters: no c7, c10 terms
      {"ABCDEFGHIJKLMNOP", 651671684},     // 16: with them
      {"MULTIPLE-VALUE-BIND", 558669716},
      {"\xe9", 2147483625},                // a signed byte, sign bit cleared
      {"a\xe9" "b\xff\x80" "c", 832637705},
  };
  for (auto &row : table) EXPECT_EQ(pack_hash(str(row.name)), row.hash) << row.name;
  // A symbol hashes as its name.
  EXPECT_EQ(pack_hash(Cnil), 4999502u);
}

TEST(StartupPackages, SizesNamesAndChain) {
  struct { object p; const char *name; int32_t external, internal; } table[] = {
      {lisp_package, "LISP", 509, 47},
      {user_package, "USER", 97, 509},
      {keyword_package, "KEYWORD", 509, 11},
      {system_package, "SYSTEM", 157, 251},
  };
  for (auto &row : table) {
    std::vector<object> v = values_of("PACKAGE-SIZE", {row.p});
    // PACKAGE-SIZE returns two values, external size first. The check is fatal because both are
    // indexed next.
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], fx(row.external)) << row.name;
    EXPECT_EQ(v[1], fx(row.internal)) << row.name;
    EXPECT_TRUE(is_text(call_lisp("PACKAGE-NAME", {row.p}), row.name));
  }
  EXPECT_EQ(names_of(call_lisp("PACKAGE-NICKNAMES", {system_package})), (std::vector<std::string>{"SYS", "SI"}));
  // Package lookup accepts nicknames and ignores case.
  EXPECT_EQ(pkg("si"), system_package);
  EXPECT_EQ(pkg("lisp"), lisp_package);
  EXPECT_EQ(elements(call_lisp("PACKAGE-USE-LIST", {str("USER")})), std::vector<object>{lisp_package});
  EXPECT_EQ(call_lisp("PACKAGE-USED-BY-LIST", {lisp_package})->c.c_car, system_package);
  // The oldest four end the chain, newest first.
  std::vector<object> chain = elements(call_lisp("LIST-ALL-PACKAGES", {}));
  ASSERT_GE(chain.size(), 4u);
  // Packages made later sit ahead of these in the chain, so only its last four entries are
  // compared.
  std::vector<object> oldest(chain.end() - 4, chain.end());
  EXPECT_EQ(oldest, (std::vector<object>{system_package, keyword_package, user_package, lisp_package}));
  // NIL, T and CHAR sit in the LISP external buckets their hashes give.
  EXPECT_TRUE(in_list(Cnil, call_lisp("PACKAGE-EXTERNAL", {lisp_package, fx(104)})));
  // The bucket is the hash modulo the table size. T hashes to 84, which is below 509 and stays 84;
  // for NIL, 4999502 mod 509 is 104.
  EXPECT_TRUE(in_list(Ct, call_lisp("PACKAGE-EXTERNAL", {lisp_package, fx(84)})));
  EXPECT_TRUE(in_list(make_ordinary("CHAR"), call_lisp("PACKAGE-EXTERNAL", {lisp_package, fx(89)})));
  EXPECT_EQ(Cnil->s.s_hpack, lisp_package);
}

// A model of a table: buckets of names, head first, filled the way intern
// and the rebuild fill them.
using model_table = std::vector<std::vector<std::string>>;

// A new name goes to the head of its bucket, so within a bucket the latest comes first. The table
// must have at least one bucket.
void model_push(model_table &t, const std::string &name) {
  auto &b = t[pack_hash(str(name.c_str())) % t.size()];
  b.insert(b.begin(), name);
}

// Visits the old buckets by index, each from its head, and pushes every name at the head of its
// new bucket. Two names that share both an old and a new bucket therefore swap order: B, A becomes
// A, B.
model_table model_rehash(const model_table &old, size_t size) {
  model_table t(size);
  for (auto &bucket : old)
    for (auto &name : bucket) model_push(t, name);
  return t;
}

// Checks order as well as membership, bucket by bucket, against what PACKAGE-INTERNAL returns.
void expect_internal_table(object p, const model_table &t) {
  for (size_t i = 0; i < t.size(); i++)
    EXPECT_EQ(names_of(call_lisp("PACKAGE-INTERNAL", {p, fx((int32_t)i)})), t[i]) << "bucket " << i;
}

TEST(PackageTables, InternalTableGrowsAndRehashesInBucketOrder) {
  // An internal size of 10 makes growth come early, and using no package means that each name
  // interned here gets a new symbol in this package.
  object p = new_package("PT-GROW", {kw("INTERNAL"), fx(10), kw("USE"), Cnil});
  model_table model(10);
  for (int i = 0; i < 21; i++) {
    std::string name = "S" + std::to_string(i);
    intern_in(name.c_str(), p);
    model_push(model, name);
  }
  // Twenty-one symbols in ten buckets still don't trigger growth; external size comes first in the
  // pair.
  EXPECT_EQ(values_of("PACKAGE-SIZE", {p}), (std::vector<object>{fx(97), fx(10)}));
  expect_internal_table(p, model);
  // The 22nd symbol goes in first, then the table is rebuilt.
  intern_in("S21", p);
  // The model must take S21 at the old size too, and be rehashed afterwards. Pushed after the
  // rebuild, S21 would head its new bucket instead of taking its turn in the walk.
  model_push(model, "S21");
  EXPECT_EQ(values_of("PACKAGE-SIZE", {p}), (std::vector<object>{fx(97), fx(97)}));
  expect_internal_table(p, model_rehash(model, 97));
  // External tables keep their size; an export takes a symbol out of the
  // internal count.
  for (int i = 0; i < 300; i++) export_symbol(intern_in(("E" + std::to_string(i)).c_str(), p), p);
  // 300 external symbols in 97 buckets is a higher load than the 22 in 10 that made the internal
  // table grow, yet both sizes stay at 97.
  EXPECT_EQ(values_of("PACKAGE-SIZE", {p}), (std::vector<object>{fx(97), fx(97)}));
}

TEST(PackageTables, InPackageRebuildsToTheGivenSize) {
  // IN-PACKAGE changes *PACKAGE*, so the old value is kept and put back at the end for the tests
  // that follow.
  object saved = sLApackageA->s.s_dbind;
  object p = call_lisp("IN-PACKAGE", {str("PT-IN"), kw("NICKNAMES"), list_of({str("PT-IN-NICK")})});
  EXPECT_EQ(sLApackageA->s.s_dbind, p);
  // Without :USE a new package uses LISP alone.
  EXPECT_EQ(elements(call_lisp("PACKAGE-USE-LIST", {p})), std::vector<object>{lisp_package});
  for (const char *n : {"A", "B", "C", "D"}) intern_in(n, p);
  // The lower-case nickname finds the existing package, so the same object comes back and the
  // options apply to it.
  EXPECT_EQ(call_lisp("IN-PACKAGE", {str("pt-in-nick"), kw("INTERNAL"), fx(3), kw("NICKNAMES"),
                                     list_of({str("PT-IN"), str("PT-IN-2")})}),
            p);
  // The internal table takes exactly the size asked for, even though four symbols go into three
  // buckets; the external size stays as it was.
  EXPECT_EQ(values_of("PACKAGE-SIZE", {p}), (std::vector<object>{fx(97), fx(3)}));
  // PT-IN is already the package's own name and is not added as a nickname. The new nickname goes
  // ahead of the old one.
  EXPECT_EQ(names_of(call_lisp("PACKAGE-NICKNAMES", {p})), (std::vector<std::string>{"PT-IN-2", "PT-IN-NICK"}));
  // :USE omitted on an existing package adds nothing.
  EXPECT_EQ(elements(call_lisp("PACKAGE-USE-LIST", {p})), std::vector<object>{lisp_package});
  sLApackageA->s.s_dbind = saved;
}

TEST(Interning, StatusesAndKeywords) {
  // USER has no CHAR of its own, so INTERN returns the one it inherits from LISP and makes no new
  // symbol.
  std::vector<object> v = values_of("INTERN", {str("CHAR"), user_package});
  EXPECT_EQ(v, (std::vector<object>{make_ordinary("CHAR"), kw("INHERITED")}));
  object p = new_package("PT-INTERN");
  v = values_of("INTERN", {str("PT-FRESH"), p});
  ASSERT_EQ(v.size(), 2u);
  // A second value of NIL means that the symbol was newly made; a later lookup reports :INTERNAL.
  EXPECT_EQ(v[1], Cnil);
  EXPECT_EQ(v[0]->s.s_hpack, p);
  EXPECT_EQ(values_of("FIND-SYMBOL", {str("PT-FRESH"), p}), (std::vector<object>{v[0], kw("INTERNAL")}));
  // Symbol names are case-sensitive, unlike package names: "char" is not found although CHAR is,
  // and the package "LISP" may be given by name.
  EXPECT_EQ(values_of("FIND-SYMBOL", {str("char"), str("LISP")}), (std::vector<object>{Cnil, Cnil}));
  // The first interning in KEYWORD makes an external constant that is its
  // own value.
  v = values_of("INTERN", {str("PT-ZQX"), str("KEYWORD")});
  EXPECT_EQ(v[1], Cnil);
  object k = v[0];
  EXPECT_EQ(k->s.s_dbind, k);
  EXPECT_EQ(k->s.s_stype, stp_constant);
  // The second interning returns the same symbol and now reports it as external.
  EXPECT_EQ(values_of("INTERN", {str("PT-ZQX"), keyword_package}), (std::vector<object>{k, kw("EXTERNAL")}));
}

TEST(SymbolMovement, ExportImportShadowUnintern) {
  // The order of the declarators matters: PT-MA must exist before PT-MB can name it in its use
  // list.
  object a = new_package("PT-MA"), b = new_package("PT-MB", {kw("USE"), list_of({str("PT-MA")})});
  object foo = intern_in("PT-FOO", a);
  // EXPORT of an inherited symbol makes it external directly.
  call_lisp("EXPORT", {foo, a});
  EXPECT_EQ(find_symbol(str("PT-FOO"), b), foo);
  // find_symbol reports how it found the symbol in the global intern_flag, so the flag has to be
  // read before another lookup overwrites it.
  EXPECT_EQ(intern_flag, INHERITED);
  call_lisp("EXPORT", {list_of({foo}), b});
  find_symbol(str("PT-FOO"), b);
  EXPECT_EQ(intern_flag, EXTERNAL);
  // Exporting from b makes the symbol present there but leaves its home package as a.
  EXPECT_EQ(foo->s.s_hpack, a);
  // Exporting it again changes nothing.
  object bucket = call_lisp("PACKAGE-EXTERNAL", {b, fx((int32_t)(pack_hash(foo) % 97))});
  call_lisp("EXPORT", {foo, b});
  // The bucket lists are compared by identity, so a second push of foo would show up as a new head
  // cell.
  EXPECT_EQ(call_lisp("PACKAGE-EXTERNAL", {b, fx((int32_t)(pack_hash(foo) % 97))}), bucket);
  // UNINTERN of an inherited symbol does nothing.
  object c = new_package("PT-MC", {kw("USE"), list_of({a})});
  // c sees foo only through a, so there is nothing of its own to remove and the result is NIL.
  EXPECT_EQ(call_lisp("UNINTERN", {foo, c}), Cnil);
  // SHADOW of a present name does nothing; of an absent one makes a symbol.
  call_lisp("SHADOW", {str("PT-FOO"), a});
  // foo is already present in a itself, so it isn't recorded as shadowing.
  EXPECT_EQ(call_lisp("PACKAGE-SHADOWING-SYMBOLS", {a}), Cnil);
  call_lisp("SHADOW", {list_of({str("PT-FOO"), make_ordinary("CHAR")}), c});
  object shadows = call_lisp("PACKAGE-SHADOWING-SYMBOLS", {c});
  // The shadowing list is newest first, so CHAR, given second, leads. PT-FOO in the next cell is a
  // new symbol whose home is c.
  EXPECT_EQ(names_of(shadows), (std::vector<std::string>{"CHAR", "PT-FOO"}));
  EXPECT_EQ(shadows->c.c_cdr->c.c_car->s.s_hpack, c);
  EXPECT_NE(find_symbol(str("PT-FOO"), c), foo);
  // SHADOWING-IMPORT displaces a present symbol; a special one stays alive.
  object old = intern_in("PT-OLD", a);
  // Marked special before it is displaced, because that is the case in which the symbol must be
  // kept.
  old->s.s_stype = stp_special;
  object other = make_symbol(str("PT-OLD"));
  call_lisp("SHADOWING-IMPORT", {other, a});
  EXPECT_EQ(find_symbol(str("PT-OLD"), a), other);
  EXPECT_EQ(intern_flag, INTERNAL);
  EXPECT_EQ(old->s.s_hpack, Cnil);
  // The displaced symbol has lost its home package but is still reachable from the head of
  // uninterned_list.
  EXPECT_EQ(uninterned_list->c.c_car, old);
  EXPECT_TRUE(in_list(other, call_lisp("PACKAGE-SHADOWING-SYMBOLS", {a})));
  // IMPORT, then UNINTERN of the present symbol.
  object d = new_package("PT-MD");
  call_lisp("IMPORT", {foo, d});
  EXPECT_EQ(find_symbol(str("PT-FOO"), d), foo);
  EXPECT_EQ(intern_flag, INTERNAL);
  EXPECT_EQ(call_lisp("UNINTERN", {foo, d}), Ct);
  // d uses no package that exports foo, so once it is uninterned the name is no longer found
  // there.
  EXPECT_EQ(find_symbol(str("PT-FOO"), d), Cnil);
  EXPECT_EQ(foo->s.s_hpack, a);   // its home is another package
  EXPECT_EQ(call_lisp("UNEXPORT", {foo, b}), Ct);
  find_symbol(str("PT-FOO"), b);
  // UNEXPORT undoes the earlier export from b but keeps the symbol present, now as internal.
  EXPECT_EQ(intern_flag, INTERNAL);
}

TEST(SymbolMovement, UseAndUnuse) {
  object a = new_package("PT-UA"), b = new_package("PT-UB", {kw("USE"), Cnil});
  export_symbol(intern_in("PT-X", a), a);
  call_lisp("USE-PACKAGE", {a, b});
  call_lisp("USE-PACKAGE", {list_of({str("PT-UA"), b}), b});   // already used; itself
  // The repeated use and the self-use left no trace: each of the two lists holds exactly one
  // package.
  EXPECT_EQ(elements(call_lisp("PACKAGE-USE-LIST", {b})), std::vector<object>{a});
  EXPECT_EQ(elements(call_lisp("PACKAGE-USED-BY-LIST", {a})), std::vector<object>{b});
  EXPECT_NE(find_symbol(str("PT-X"), b), Cnil);
  call_lisp("UNUSE-PACKAGE", {str("PT-UA"), b});
  EXPECT_EQ(call_lisp("PACKAGE-USE-LIST", {b}), Cnil);
  EXPECT_EQ(call_lisp("PACKAGE-USED-BY-LIST", {a}), Cnil);
  // PT-X was visible in b only by inheritance, so it disappears together with the link.
  EXPECT_EQ(find_symbol(str("PT-X"), b), Cnil);
  call_lisp("UNUSE-PACKAGE", {a, b});   // not used: no error
}

TEST(MakingPackages, NicknamesAndRenaming) {
  object p = new_package("PT-NK", {kw("NICKNAMES"), list_of({str("PT-B1"), make_ordinary("PT-C1")})});
  // Nicknames may be strings or symbols, and they are listed newest first.
  EXPECT_EQ(names_of(call_lisp("PACKAGE-NICKNAMES", {str("PT-NK")})), (std::vector<std::string>{"PT-C1", "PT-B1"}));
  EXPECT_EQ(pkg("pt-c1"), p);
  // Renaming a package to the name it already has is allowed, and the nickname list given replaces
  // the old one, so PT-B1 stops finding the package.
  EXPECT_EQ(call_lisp("RENAME-PACKAGE", {p, str("PT-NK"), list_of({str("PT-B2")})}), p);
  EXPECT_EQ(pkg("PT-B1"), Cnil);
  EXPECT_EQ(pkg("PT-B2"), p);
  call_lisp("RENAME-PACKAGE", {p, make_ordinary("PT-NK-RENAMED")});
  EXPECT_TRUE(is_text(call_lisp("PACKAGE-NAME", {p}), "PT-NK-RENAMED"));
  // Leaving out the nicknames when renaming clears them.
  EXPECT_EQ(call_lisp("PACKAGE-NICKNAMES", {p}), Cnil);
}

// One failing call and the error expected from it. The message is the unexpanded format string,
// and nargs counts the arguments that go with it.
struct error_case {
  const char *fn;
  lisp_args args;   // on the stack, where the collector sees it
  const char *message;
  int nargs;
};

// The checks are not fatal, so one wrong row doesn't hide the rest; the function name printed with
// a failure tells which row it was.
void expect_errors(std::initializer_list<error_case> cases) {
  for (auto &c : cases) {
    lisp_error e = error_of(c.fn, c.args);
    EXPECT_STREQ(e.name, "ERROR") << c.fn;
    EXPECT_STREQ(e.message, c.message) << c.fn;
    EXPECT_EQ(e.nargs, c.nargs) << c.fn;
  }
}

TEST(PackageErrors, MessagesAndArguments) {
  object a = new_package("PT-EA");
  object foo = intern_in("PT-FOO", a);
  object lone = make_symbol(str("PT-LONE"));
  // Has the same name as foo but belongs to no package, which is what sets up the clash in the
  // EXPORT and IMPORT rows.
  object other_foo = make_symbol(str("PT-FOO"));
  // Messages must match to the letter, including the spelling that differs between
  // PACKAGE-INTERNAL and PACKAGE-EXTERNAL. Indexes 47 and 509 are the first past the end of the
  // LISP tables, whose sizes are 47 internal and 509 external.
  expect_errors({
      {"MAKE-PACKAGE", {str("pt-ea")}, "A package with the name ~A already exists.", 1},
      {"MAKE-PACKAGE", {str("PT-EN"), kw("NICKNAMES"), list_of({str("pt-ea")})},
       "A package with the name ~A already exists.", 1},
      {"MAKE-PACKAGE", {str("PT-EN"), kw("USE"), list_of({str("PT-NO-SUCH")})},
       "There is no package with the name ~A.", 1},
      {"RENAME-PACKAGE", {a, str("pt-ea")}, "A package with the name ~A already exists.", 1},
      {"USE-PACKAGE", {str("KEYWORD"), a}, "Cannot use keyword package.", 0},
      {"USE-PACKAGE", {keyword_package, keyword_package}, "Cannot use keyword package.", 0},
      {"EXPORT", {lone, a}, "The symbol ~S is not accessible from ~S.", 2},
      {"EXPORT", {other_foo, a},
       "Cannot import the symbol ~S~%from ~S,~%because there is already a symbol with the same name~%in the package.", 2},
      {"IMPORT", {other_foo, a},
       "Cannot import the symbol ~S~%from ~S,~%because there is already a symbol with the same name~%in the package.", 2},
      {"UNEXPORT", {kw("PT-K"), keyword_package}, "Cannot unexport a symbol from the keyword.", 0},
      {"UNEXPORT", {foo, a},
       "Cannot unexport the symbol ~S~%from ~S,~%because the symbol is not an external symbol~%of the package.", 2},
      {"PACKAGE-INTERNAL", {lisp_package, fx(47)}, "~S is an illgal index to a package hashtable.", 1},
      {"PACKAGE-INTERNAL", {lisp_package, fx(-1)}, "~S is an illgal index to a package hashtable.", 1},
      {"PACKAGE-INTERNAL", {lisp_package, Ct}, "~S is an illgal index to a package hashtable.", 1},
      {"PACKAGE-EXTERNAL", {lisp_package, fx(509)}, "~S is an illegal index to a package hashtable.", 1},
      {"IN-PACKAGE", {str("PT-EA"), kw("USE")}, "Odd number of arguments for keywords.", 0},
  });
  // Nothing was linked by the failed MAKE-PACKAGEs.
  EXPECT_EQ(pkg("PT-EN"), Cnil);
  lisp_error e = error_of("MAKE-PACKAGE", {str("pt-ea")});
  // The error carries the name as the caller wrote it, not the stored upper-case one.
  EXPECT_TRUE(is_text(e.args[0], "pt-ea"));
  e = error_of("EXPORT", {lone, a});
  EXPECT_EQ(e.args[0], lone);
  EXPECT_EQ(e.args[1], a);
  e = error_of("FIND-PACKAGE", {a});
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  // FIND-PACKAGE rejects a package object outright, with no replacement value accepted, unlike the
  // designator checks in the last test.
  EXPECT_FALSE(e.correctable);
}

TEST(PackageErrors, NameConflicts) {
  // EXPORT: a package using this one sees another symbol of that name.
  object a = new_package("PT-CA"), c = new_package("PT-CC", {kw("USE"), list_of({str("PT-CA")})});
  object bar = intern_in("PT-BAR", a);
  // This must happen before a exports its PT-BAR; otherwise c would inherit that symbol and no
  // second one would be made.
  intern_in("PT-BAR", c);
  lisp_error e = error_of("EXPORT", {bar, a});
  EXPECT_STREQ(e.message, "Cannot export the symbol ~S~%from ~S,~%because it will cause a name conflict~%in ~S.");
  ASSERT_EQ(e.nargs, 3);
  EXPECT_EQ(e.args[0], bar);
  // The third argument names the using package in which the clash arises.
  EXPECT_EQ(e.args[2], c);
  // ... which a shadowing symbol of the user allows.
  call_lisp("SHADOWING-IMPORT", {find_symbol(str("PT-BAR"), c), c});
  call_lisp("EXPORT", {bar, a});
  // c keeps seeing its own shadowing symbol after the export.
  EXPECT_NE(find_symbol(str("PT-BAR"), c), bar);

  // USE-PACKAGE: an external symbol of the used package clashes.
  object e_pkg = new_package("PT-CE"), d = new_package("PT-CD");
  object qux = intern_in("PT-QUX", e_pkg);
  export_symbol(qux, e_pkg);
  // Interned while d does not yet use PT-CE, so d gets a separate symbol of the same name.
  object own = intern_in("PT-QUX", d);
  e = error_of("USE-PACKAGE", {e_pkg, d});
  EXPECT_STREQ(e.message, "Cannot use ~S~%from ~S,~%because ~S and ~S will cause~%a name conflict.");
  ASSERT_EQ(e.nargs, 4);
  EXPECT_EQ(e.args[0], e_pkg);
  EXPECT_EQ(e.args[1], d);
  // The used package's symbol is reported before the one already in d.
  EXPECT_EQ(e.args[2], qux);
  EXPECT_EQ(e.args[3], own);

  // UNINTERN of a shadowing symbol that hides two different inherited ones.
  object f = new_package("PT-CF"), g = new_package("PT-CG"), h = new_package("PT-CH");
  object gz = intern_in("PT-ZAP", g), hz = intern_in("PT-ZAP", h);
  export_symbol(gz, g);
  export_symbol(hz, h);
  // Shadowing first lets f use both g and h although they export different symbols named PT-ZAP.
  call_lisp("SHADOW", {make_ordinary("PT-ZAP"), f});
  // g is linked before h, so h ends up at the head of the use list, which sets the order of the
  // error's arguments below.
  call_lisp("USE-PACKAGE", {list_of({g, h}), f});
  object fz = find_symbol(str("PT-ZAP"), f);
  e = error_of("UNINTERN", {fz, f});
  EXPECT_STREQ(e.message,
               "Cannot unintern the shadowing symbol ~S~%from ~S,~%because ~S and ~S will cause~%a name conflict.");
  ASSERT_EQ(e.nargs, 4);
  EXPECT_EQ(e.args[0], fz);
  EXPECT_EQ(e.args[2], hz);   // the use list is newest first
  EXPECT_EQ(e.args[3], gz);
}

TEST(PackageErrors, CurrentPackageIsResetToUser) {
  object saved = sLApackageA->s.s_dbind;
  sLApackageA->s.s_dbind = fx(3);
  // INTERN without a package argument reads *PACKAGE*, which holds a fixnum at this point.
  lisp_error e = error_of("INTERN", {str("PT-X")});
  EXPECT_STREQ(e.message, "The value of *PACKAGE*, ~S, was not a package.");
  EXPECT_EQ(e.args[0], fx(3));
  // Signalling the error also resets the variable to USER, so later calls find a valid package;
  // the saved value is then restored for the other tests.
  EXPECT_EQ(sLApackageA->s.s_dbind, user_package);
  sLApackageA->s.s_dbind = saved;
}

TEST(PackageErrors, CorrectableDesignatorChecks) {
  lisp_error e;
  object r = Cnil;
  // The last argument is the replacement handed back for the rejected value. The call then carries
  // on with "SYSTEM" in place of 1 and returns, so r receives that package's nicknames.
  EXPECT_TRUE(signals_lisp_error([&] { r = call_lisp("PACKAGE-NICKNAMES", {fx(1)}); }, &e, str("SYSTEM")));
  EXPECT_TRUE(e.correctable);
  EXPECT_EQ(lisp_text(e.args[1]->c.c_car), "OR");
  EXPECT_EQ(r, system_package->p.p_nicknames);
  // INTERN takes only a string as the name, so the symbol CHAR is rejected; with "CHAR" supplied
  // instead, the lookup ends at the symbol in LISP.
  EXPECT_TRUE(signals_lisp_error([&] { r = call_lisp("INTERN", {make_ordinary("CHAR"), lisp_package}); }, &e,
                                 str("CHAR")));
  EXPECT_EQ(e.args[1], make_ordinary("STRING"));
  EXPECT_EQ(r, make_ordinary("CHAR"));
}

}  // namespace
