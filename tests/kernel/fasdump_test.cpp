// fasdump_test.cpp: the fast data dump's sharing pass.
#include "support.h"

#include "image/fasl.h"

namespace {

// FIND-SHARING-TOP counts the sightings of each object in its table.  A cons
// seen 3000 times has a count beyond the preallocated fixnums, so each
// further sighting allocates; with a collection at every allocation the
// table's entries move meanwhile, and no sighting may be lost.
TEST(Fasd, SharingCountsSurviveCollection) {
  object *base = vs_top;
  object shared = make_cons(Ct, Cnil);
  vs_push(shared);
  vs_push(Cnil);
  for (int i = 0; i < 3000; i++) vs_head = make_cons(shared, vs_head);
  object table = call_lisp("MAKE-HASH-TABLE", {make_keyword("TEST"), make_ordinary("EQ")});
  vs_push(table);
  with_gc_stress(1, [&] { fSfind_sharing_top(base[1], table); });
  struct htent *e = gethash(shared, table);
  ASSERT_NE(e->hte_key, OBJNULL);
  ASSERT_EQ(type_of(e->hte_value), t_fixnum);
  EXPECT_EQ(fix(e->hte_value), -3000);
  vs_top = base;
}

}  // namespace
