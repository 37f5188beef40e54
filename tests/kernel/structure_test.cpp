// Structures: the self-describing S-DATA definition, slots of every raw
// type, inclusion and the type test, copying and the list helpers.
#include "aggregates_support.h"

namespace {

enum { S_DATA_LENGTH = 18 };

object byte_vector(int code, std::initializer_list<int32_t> xs) {
  object v = make_vec((int32_t)xs.size(), code);
  int32_t i = 0;
  for (int32_t x : xs) fSaset1(v, i++, fx(x));
  return v;
}

// Slot descriptions: one list per slot with the slot's name first.
object descriptions(std::initializer_list<const char *> names) {
  object r = Cnil;
  std::vector<const char *> v(names);
  for (auto it = v.rbegin(); it != v.rend(); ++it) r = make_cons(list_of({lsym(*it)}), r);
  return r;
}

// The S-DATA definition as the library builds it: 18 slots of 8 bytes,
// LENGTH and SIZE raw fixnums.
object s_data() {
  object def = get(ssym("S-DATA"), ssym("S-DATA"), Cnil);
  if (def != Cnil) return def;
  object raw = make_vec(S_DATA_LENGTH, aet_uchar);
  fSaset1(raw, 1, fx(aet_fix));
  fSaset1(raw, 9, fx(aet_fix));
  object pos = make_vec(S_DATA_LENGTH, aet_ushort);
  for (int i = 0; i < S_DATA_LENGTH; i++) fSaset1(pos, i, fx(8 * i));
  // The slot block, with its raw slots, is the body of a static byte vector.
  object body = make_vector1(8 * S_DATA_LENGTH, aet_uchar, Ct, Cnil, Cnil, Cnil, Cnil);
  object descs = descriptions({"NAME", "LENGTH", "RAW", "INCLUDED", "INCLUDES", "STATICP", "PRINT-FUNCTION",
                               "SLOT-DESCRIPTIONS", "SLOT-POSITION", "SIZE", "HAS-HOLES", "FROZEN",
                               "DOCUMENTATION", "CONSTRUCTORS", "OFFSET", "NAMED", "TYPE", "CONC-NAME"});
  def = call_lisp("MAKE-S-DATA-STRUCTURE", {body, raw, pos, descs, Cnil});
  putprop(ssym("S-DATA"), def, ssym("S-DATA"));
  return def;
}

// A definition made through MAKE-STRUCTURE of S-DATA, stored on the name.
object define(const char *name, object raw, object pos, object descs, int32_t size, object includes = Cnil,
              object staticp = Cnil) {
  s_data();
  int32_t length = raw->v.v_dim;
  object def = call_lisp("MAKE-STRUCTURE",
                         {ssym("S-DATA"), lsym(name), fx(length), raw, Cnil, includes, staticp, Cnil, descs, pos,
                          fx(size), Ct, Cnil, Cnil, Cnil, Cnil, Cnil, Cnil, Cnil});
  if (includes != Cnil) call_lisp("STRUCTURE-SET", {includes, ssym("S-DATA"), fx(3), Ct});   // INCLUDED
  putprop(lsym(name), def, ssym("S-DATA"));
  return def;
}

TEST(Structures, SDataDescribesItself) {
  object def = s_data();
  EXPECT_EQ(def->str.str_def, def);
  EXPECT_EQ(call_lisp("STRUCTURE-NAME", {def}), ssym("S-DATA"));
  EXPECT_EQ(fix(call_lisp("STRUCTURE-REF", {def, ssym("S-DATA"), fx(1)})), S_DATA_LENGTH);
  EXPECT_EQ(fix(call_lisp("STRUCTURE-REF", {def, ssym("S-DATA"), fx(9)})), 8 * S_DATA_LENGTH);
  EXPECT_EQ(call_lisp("STRUCTURE-REF1", {def, fx(17)}), Cnil);
  // A library layout other than the kernel's view is refused.
  object pos = byte_vector(aet_ushort, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68});
  object bytes = make_vec(8 * S_DATA_LENGTH, aet_uchar);
  EXPECT_EQ(call_error("MAKE-S-DATA-STRUCTURE", {bytes, make_vec(S_DATA_LENGTH, aet_uchar), pos, Cnil, Cnil}),
            "Bad S-DATA layout");
  // So is a body of objects, or one too small for the slots.
  object good_pos = call_lisp("STRUCTURE-REF", {def, ssym("S-DATA"), fx(8)});
  object raw = call_lisp("STRUCTURE-REF", {def, ssym("S-DATA"), fx(2)});
  for (object b : {make_vec(S_DATA_LENGTH, aet_object), make_vec(8 * S_DATA_LENGTH - 1, aet_uchar)})
    EXPECT_EQ(call_error("MAKE-S-DATA-STRUCTURE", {b, raw, good_pos, Cnil, Cnil}), "Bad S-DATA layout");
}

TEST(Structures, SlotsOfEveryRawType) {
  object raw = byte_vector(aet_uchar, {aet_object, aet_ch, aet_bit, aet_fix, aet_sf, aet_lf, aet_char, aet_uchar,
                                       aet_short, aet_ushort});
  object pos = byte_vector(aet_ushort, {0, 8, 9, 12, 16, 24, 32, 33, 34, 36});
  define("RAWY", raw, pos, descriptions({"O", "C", "B", "F", "S", "L", "SC", "UC", "SS", "US"}), 40);
  object values[10] = {lsym("CAR"), chr(200), fx(1), fx(-123456789), aggregate_make_shortfloat(2.5f),
                       aggregate_make_longfloat(-1e300), fx(200), fx(300), fx(-2), fx(70000)};
  object x = call_lisp("MAKE-STRUCTURE", {lsym("RAWY"), values[0], values[1], values[2], values[3], values[4],
                                          values[5], values[6], values[7], values[8], values[9]});
  EXPECT_EQ(call_lisp("STRUCTUREP", {x}), Ct);
  EXPECT_EQ(structure_ref(x, lsym("RAWY"), 0), lsym("CAR"));
  EXPECT_EQ(char_code(structure_ref(x, lsym("RAWY"), 1)), 200);
  EXPECT_EQ(fix(structure_ref(x, lsym("RAWY"), 2)), 1);
  EXPECT_EQ(fix(structure_ref(x, lsym("RAWY"), 3)), -123456789);
  object s = structure_ref(x, lsym("RAWY"), 4);
  EXPECT_EQ(type_of(s), t_shortfloat);
  EXPECT_EQ(sf(s), 2.5f);
  EXPECT_EQ(lf(structure_ref(x, lsym("RAWY"), 5)), -1e300);
  EXPECT_EQ(fix(structure_ref(x, lsym("RAWY"), 6)), -56);
  EXPECT_EQ(fix(structure_ref(x, lsym("RAWY"), 7)), 44);
  EXPECT_EQ(fix(structure_ref(x, lsym("RAWY"), 8)), -2);
  EXPECT_EQ(fix(structure_ref(x, lsym("RAWY"), 9)), 4464);
  // Each slot keeps its bytes: a store into one leaves its neighbours.
  structure_set(x, lsym("RAWY"), 7, fx(255));
  structure_set(x, lsym("RAWY"), 8, fx(32767));
  EXPECT_EQ(fix(structure_ref(x, lsym("RAWY"), 6)), -56);
  EXPECT_EQ(fix(structure_ref(x, lsym("RAWY"), 7)), 255);
  EXPECT_EQ(fix(structure_ref(x, lsym("RAWY"), 9)), 4464);

  object y = call_lisp("COPY-STRUCTURE", {x});
  EXPECT_NE(y->str.str_self, x->str.str_self);
  EXPECT_EQ(memcmp(y->str.str_self, x->str.str_self, 40), 0);
  object l = structure_to_list(x);
  EXPECT_EQ(car(l), lsym("RAWY"));
  EXPECT_EQ(car(cdr(l)), lsym("O"));
  EXPECT_EQ(car(cdr(cdr(l))), lsym("CAR"));
  EXPECT_EQ(length(l), 21);
  EXPECT_EQ(call_error("STRUCTURE-REF1", {x, fx(10)}), "Structure ref out of bounds");
  EXPECT_EQ(call_error("MAKE-STRUCTURE", {lsym("RAWY"), fx(1), fx(2)}), "Bad make_structure args for type ~a");
}

// A raw slot takes only what its type can hold: an object of another type
// is a wrong-type error (before any slot is stored), a real goes into a
// float slot converted, and NIL stores zero.
TEST(Structures, RawSlotValuesAreChecked) {
  object raw = byte_vector(aet_uchar, {aet_fix, aet_lf, aet_ch, aet_sf});
  object pos = byte_vector(aet_ushort, {0, 8, 16, 20});
  define("RAWZ", raw, pos, descriptions({"F", "L", "C", "S"}), 24);
  lisp_error e;
  for (object bad : {lsym("CAR"), aggregate_make_longfloat(1.5)}) {
    EXPECT_TRUE(signals_lisp_error([&] { call_lisp("MAKE-STRUCTURE", {lsym("RAWZ"), bad, Cnil, Cnil, Cnil}); }, &e));
    EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  }
  EXPECT_TRUE(signals_lisp_error([&] { call_lisp("MAKE-STRUCTURE", {lsym("RAWZ"), fx(1), Cnil, fx(65), Cnil}); }, &e));
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  EXPECT_TRUE(signals_lisp_error([&] { call_lisp("MAKE-STRUCTURE", {lsym("RAWZ"), fx(1), lsym("CAR"), Cnil, Cnil}); }, &e));
  object x = call_lisp("MAKE-STRUCTURE", {lsym("RAWZ"), Cnil, fx(3), chr('a'), aggregate_make_longfloat(0.5)});
  EXPECT_EQ(fix(structure_ref(x, lsym("RAWZ"), 0)), 0);
  EXPECT_EQ(lf(structure_ref(x, lsym("RAWZ"), 1)), 3.0);
  EXPECT_EQ(sf(structure_ref(x, lsym("RAWZ"), 3)), 0.5f);
  EXPECT_TRUE(signals_lisp_error([&] { structure_set(x, lsym("RAWZ"), 0, lsym("CAR")); }, &e));
  EXPECT_EQ(fix(structure_ref(x, lsym("RAWZ"), 0)), 0);
}

// EQUALP compares structures of one type slot by slot: object slots by
// EQUALP, float slots as numbers, other raw slots by their bytes.
TEST(Structures, EqualpComparesSlotBySlot) {
  object raw = byte_vector(aet_uchar, {aet_object, aet_lf, aet_uchar, aet_uchar});
  object pos = byte_vector(aet_ushort, {0, 8, 16, 17});
  define("PAIRY", raw, pos, descriptions({"O", "L", "A", "B"}), 24);
  define("OTHER", raw, pos, descriptions({"O", "L", "A", "B"}), 24);
  auto make = [](const char *type, const char *text, double l, int a, int b) {
    return call_lisp("MAKE-STRUCTURE", {lsym(type), make_simple_string(text), aggregate_make_longfloat(l), fx(a), fx(b)});
  };
  object x = make("PAIRY", "Ab", 0.0, 1, 2);
  vs_push(x);
  struct { object y; bool equalp; } cases[] = {
      {make("PAIRY", "aB", -0.0, 1, 2), true},     // strings ignore case, zeros are equal
      {make("PAIRY", "Ab", 0.0, 1, 3), false},     // a small raw slot in the same word
      {make("PAIRY", "Abc", 0.0, 1, 2), false},
      {make("PAIRY", "Ab", 1.0, 1, 2), false},
      {make("OTHER", "Ab", 0.0, 1, 2), false},     // another type with the same slots
  };
  for (auto &c : cases) {
    EXPECT_EQ(call_lisp("EQUALP", {x, c.y}), c.equalp ? Ct : Cnil);
    EXPECT_EQ(call_lisp("EQUAL", {x, c.y}), Cnil);
  }
  vs_popp;
}

TEST(Structures, IncludedTypesPassTheTypeTest) {
  object a = define("A-TYPE", byte_vector(aet_uchar, {0}), byte_vector(aet_ushort, {0}), descriptions({"X"}), 8);
  define("B-TYPE", byte_vector(aet_uchar, {0, 0}), byte_vector(aet_ushort, {0, 8}), descriptions({"X", "Y"}), 16, a);
  object b = call_lisp("MAKE-STRUCTURE", {lsym("B-TYPE"), fx(1), fx(2)});
  object an_a = call_lisp("MAKE-STRUCTURE", {lsym("A-TYPE"), fx(3)});
  EXPECT_EQ(fix(call_lisp("STRUCTURE-REF", {b, lsym("A-TYPE"), fx(0)})), 1);
  EXPECT_EQ(call_lisp("STRUCTURE-SUBTYPE-P", {b, lsym("A-TYPE")}), Ct);
  EXPECT_EQ(call_lisp("STRUCTURE-SUBTYPE-P", {an_a, lsym("B-TYPE")}), Cnil);
  EXPECT_EQ(call_lisp("STRUCTURE-SUBTYPE-P", {fx(5), lsym("FOO")}), Cnil);
  lisp_error e;
  EXPECT_EQ(call_error("STRUCTURE-REF", {an_a, lsym("B-TYPE"), fx(0)}, &e), "~S is not of type ~S.");
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  EXPECT_EQ(e.args[1], lsym("B-TYPE"));
  EXPECT_EQ(call_error("STRUCTURE-REF", {fx(1), lsym("B-TYPE"), fx(0)}), "~S is not of type ~S.");
  EXPECT_EQ(call_error("STRUCTURE-NAME", {fx(1)}, &e), "~S is not of type ~S.");
  EXPECT_EQ(e.args[1], lsym("STRUCTURE"));
}

// MAKE-STRUCTURE remembers the last definition whose slots are all
// objects one after the other, and fills the next structure of it without
// reading the definition: each structure still gets its own type's layout,
// storage and checks, whichever type came before, and a type defined anew
// is not taken for the one it replaces.
TEST(Structures, ConstructionOfEachLayoutAfterAnother) {
  auto descs = [] { return descriptions({"X", "Y"}); };
  object plain = byte_vector(aet_uchar, {aet_object, aet_object});
  define("PLAIN", plain, byte_vector(aet_ushort, {0, 8}), descs(), 16);
  define("FIXED", plain, byte_vector(aet_ushort, {0, 8}), descs(), 16, Cnil, Ct);
  define("SWAPPED", plain, byte_vector(aet_ushort, {8, 0}), descs(), 16);
  auto make = [](const char *type, object x, object y) { return call_lisp("MAKE-STRUCTURE", {lsym(type), x, y}); };
  auto relocatable = [](object s) {
    char *p = (char *)s->str.str_self;
    return p >= rb_start && p < rb_end;
  };
  for (int round = 0; round < 2; round++) {
    for (const char *type : {"PLAIN", "FIXED", "PLAIN", "SWAPPED", "SWAPPED", "FIXED", "FIXED"}) {
      object s = make(type, fx(1), fx(2));
      EXPECT_EQ(s->str.str_def, get(lsym(type), ssym("S-DATA"), Cnil)) << type;
      EXPECT_EQ(fix(structure_ref(s, lsym(type), 0)), 1) << type;
      EXPECT_EQ(fix(structure_ref(s, lsym(type), 1)), 2) << type;
      EXPECT_EQ(STREF(object, s, 0), fx(std::string(type) == "SWAPPED" ? 2 : 1)) << type;
      EXPECT_EQ(relocatable(s), std::string(type) != "FIXED") << type;
    }
    EXPECT_EQ(call_error("MAKE-STRUCTURE", {lsym("PLAIN"), fx(1)}), "Bad make_structure args for type ~a");
    EXPECT_EQ(call_error("MAKE-STRUCTURE", {lsym("FIXED"), fx(1), fx(2), fx(3)}), "Bad make_structure args for type ~a");
  }
  make("PLAIN", fx(1), fx(2));
  define("PLAIN", byte_vector(aet_uchar, {aet_object, aet_fix}), byte_vector(aet_ushort, {0, 8}), descs(), 16);
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([&] { make("PLAIN", fx(1), lsym("CAR")); }, &e));
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  EXPECT_EQ(fix(structure_ref(make("PLAIN", fx(1), fx(-7)), lsym("PLAIN"), 1)), -7);
}

TEST(Structures, SizesAndListHelpers) {
  EXPECT_EQ(fix(call_lisp("SIZE-OF", {lsym("T")})), 8);
  EXPECT_EQ(fix(call_lisp("SIZE-OF", {lsym("LONG-FLOAT")})), 8);
  EXPECT_EQ(fix(call_lisp("ALIGNMENT", {lsym("LONG-FLOAT")})), 4);
  EXPECT_EQ(fix(call_lisp("ALIGNMENT", {lsym("SIGNED-SHORT")})), 2);
  EXPECT_EQ(fix(call_lisp("AET-TYPE", {lsym("UNSIGNED-CHAR")})), aet_uchar);
  object l = list_of({lsym("A"), lsym("B"), lsym("C")});
  EXPECT_EQ(call_lisp("LIST-NTH", {fx(2), l}), lsym("C"));
  call_lisp("RPLACA-NTHCDR", {l, fx(1), lsym("Z")});
  EXPECT_EQ(car(cdr(l)), lsym("Z"));
  EXPECT_EQ(call_error("LIST-NTH", {fx(3), l}), "The offset ~S is too big.");
  EXPECT_EQ(call_error("LIST-NTH", {fx(-1), l}), "~S is not a non-negative fixnum.");
  EXPECT_EQ(call_error("LIST-NTH", {fx(0), Cnil}), "~S is not a cons.");
}

}  // namespace
