// Arrays and vectors: element types, creation, displacement (also after the
// target's body has moved), AREF/ASET, SVREF, copying, replacement and fill
// pointers.
#include "aggregates_support.h"

#include <math.h>

namespace {

// The dimensions go over as a Lisp list, so its length sets the rank: `{}` makes an array of rank
// 0 and `{fx(2), fx(3)}` one of rank 2. The offset counts elements of the target, not bytes, and
// matters only when a target is given.
object mkarray(int code, std::initializer_list<object> dims, object initial = Cnil,
               object target = Cnil, int32_t offset = 0) {
  return call_lisp("MAKE-ARRAY1", {fx(code), Cnil, initial, target, fx(offset), list_of(dims)});
}

// Move an array's body to a fresh block, spoil the old one, and tell the
// displaced arrays: what the collector does when it compacts.
void move_body(object a) {
  // Bits are packed, so their size is rounded up to whole 32-bit words: 40 bits take (40 + 31) /
  // 32 * 4 = 8 bytes. Other types multiply the element count by the element size, so 12 aet_fix
  // elements take 48 bytes.
  int32_t bytes = a->a.a_elttype == aet_bit || type_of(a) == t_bitvector
                      ? (array_total_size(a) + 31) / 32 * 4
                      : array_total_size(a) * aet_sizes[Iarray_element_type(a)];
  char *fresh = alloc_relblock(bytes);   // may collect and move the body
  // The old address must be read after the allocation, since one taken earlier could point to
  // where the body was before a collection.
  char *old = array_body(a);
  memcpy(fresh, old, bytes);
  // An array that still points into the old block now reads 0x5a bytes instead of values that
  // happen to be right, so a missed update shows up in the caller's checks.
  memset(old, 0x5a, bytes);
  // The shift is a distance in bytes. It has to reach the array itself as well as those displaced
  // to it, directly or through another displaced array.
  adjust_displaced(a, fresh - old);
  // A failing ASSERT here returns from this helper only; the calling test goes on.
  ASSERT_EQ(array_body(a), fresh);
}

TEST(Arrays, ElementTypesStoreAndReadBack) {
  // Values too wide for the element are cut to its low bits, not refused: 200 in aet_char reads
  // 200 - 256 = -56, 300 in aet_uchar reads 44, 70000 in aet_short reads 70000 - 65536 = 4464, and
  // -1 in aet_ushort reads 65535.
  struct row {
    int code;
    object stored;
    double read;       // as a number (characters by code)
    // This is the entry in aet_sizes. For aet_bit it is 1 although bits are packed, which is why
    // move_body works out bit arrays separately.
    int bytes;
  } rows[] = {
      {aet_object, fx(-5), -5, 8},
      {aet_ch, chr(200), 200, 1},
      {aet_bit, fx(1), 1, 1},
      {aet_fix, fx(-2000000000), -2000000000, 4},
      {aet_sf, aggregate_make_shortfloat(1.5f), 1.5, 4},
      {aet_lf, aggregate_make_longfloat(-2.25), -2.25, 8},
      {aet_char, fx(200), -56, 1},
      {aet_uchar, fx(300), 44, 1},
      {aet_short, fx(70000), 4464, 2},
      {aet_ushort, fx(-1), 65535, 2},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(aet_sizes[r.code], r.bytes);
    object v = make_vec(5, r.code);
    EXPECT_EQ(Iarray_element_type(v), r.code);
    EXPECT_EQ(type_of(v), r.code == aet_ch ? t_string : r.code == aet_bit ? t_bitvector : t_vector);
    fSaset1(v, 3, r.stored);
    object x = fSaref1(v, 3);
    // An object of an unexpected type becomes NAN, which equals nothing, so the comparison below
    // fails instead of passing by accident. The float values 1.5 and -2.25 are exact in binary and
    // can be compared with ==.
    double got = type_of(x) == t_fixnum ? fix(x)
               : type_of(x) == t_character ? char_code(x)
               : type_of(x) == t_longfloat ? lf(x)
               : type_of(x) == t_shortfloat ? sf(x) : NAN;
    EXPECT_EQ(got, r.read);
    if (r.code == aet_sf) {
      EXPECT_EQ(type_of(x), t_shortfloat);   // read as the element type says
    }
    if (r.code == aet_object) {
      EXPECT_EQ(x, r.stored);
    }
    // The neighbours keep the default.
    object d = fSaref1(v, 2);
    // Element 2 was never stored to, so it shows both the default for the element type and that
    // the store at 3 did not spill downwards.
    if (r.code == aet_object) EXPECT_EQ(d, Cnil);
    else if (r.code == aet_ch) EXPECT_EQ(char_code(d), ' ');
    else if (r.code == aet_sf) EXPECT_EQ(sf(d), 0.0f);
    else if (r.code == aet_lf) EXPECT_EQ(lf(d), 0.0);
    else EXPECT_EQ(fix(d), 0);
    EXPECT_EQ(lisp_text(symbol_name(call_lisp("ARRAY-ELEMENT-TYPE", {v}))),
              lisp_text(symbol_name(aet_type_symbol(r.code))));
  }
}

TEST(Arrays, InitialElementsFillTheBody) {
  object s = make_vec(4, aet_ch);
  EXPECT_EQ(std::string(s->st.st_self, 4), "    ");   // NIL gives spaces
  // 70 bits fill two 32-bit words and 6 bits of a third, so the fill is checked across word
  // boundaries and in a partly used last word.
  object b = make_vec(70, aet_bit, fx(1));
  for (int i = 0; i < 70; i++) EXPECT_EQ(fix(fSaref1(b, i)), 1);
  // An initial element is cut like a stored one: 65542 - 65536 = 6.
  object u = make_vec(3, aet_ushort, fx(65535 + 7));
  EXPECT_EQ(fix(fSaref1(u, 2)), 6);
  object f = make_vec(3, aet_lf, aggregate_make_longfloat(0.5));
  EXPECT_EQ(lf(fSaref1(f, 0)), 0.5);
  object g = make_vec(3, aet_object, lsym("CAR"));
  EXPECT_EQ(fSaref1(g, 1), lsym("CAR"));
  EXPECT_EQ(fix(call_lisp("GET-AELTTYPE", {lsym("DOUBLE-FLOAT")})), aet_lf);
  // A type with no specialized storage of its own falls back to general object elements.
  EXPECT_EQ(fix(call_lisp("GET-AELTTYPE", {lsym("CONS")})), aet_object);
  // MAKE-VECTOR: element type, size, unused, fill pointer, displaced-to,
  // offset, static, initial element.
  object m = call_lisp("MAKE-VECTOR", {lsym("FIXNUM"), fx(4), Cnil, fx(2), Cnil, Cnil, Cnil, fx(9)});
  EXPECT_EQ(m->v.v_fillp, 2);
  // Element 3 lies past the fill pointer of 2 but within the dimension of 4: fSaref1 still reads
  // it, and the initial element was stored there too.
  EXPECT_EQ(fix(fSaref1(m, 3)), 9);
  EXPECT_EQ(call_lisp("ADJUSTABLE-ARRAY-P", {m}), Ct);
  EXPECT_EQ(call_error("ADJUSTABLE-ARRAY-P", {fx(5)}), "Not an array ~s");
  // A static body is a contiguous block, a plain one relocatable.
  EXPECT_EQ(call_lisp("STATICP", {make_vector1(4, aet_fix, Ct, Cnil, Cnil, Cnil, Cnil)}), Ct);
  EXPECT_EQ(call_lisp("STATICP", {make_vec(4, aet_fix)}), Cnil);
}

TEST(Arrays, StoresAreCheckedAndCorrectable) {
  lisp_error e;
  object bits = make_vec(8, aet_bit);
  // 2 is not a bit: the handler supplies 1, which is stored.
  EXPECT_TRUE(signals_lisp_error([&] { fSaset1(bits, 4, fx(2)); }, &e, fx(1)));
  EXPECT_TRUE(e.correctable);
  EXPECT_STREQ(e.message, "Got ~a,Expected a ~a");
  EXPECT_EQ(fix(fSaref1(bits, 4)), 1);
  object fixes = make_vec(2, aet_fix);
  // Unlike a number that is too wide, an object of the wrong type signals an error. The value the
  // handler returns, 8, is then stored in place of the character.
  EXPECT_TRUE(signals_lisp_error([&] { fSaset1(fixes, 0, chr('a')); }, &e, fx(8)));
  EXPECT_STREQ(e.message, "Expected a ~a ");
  EXPECT_EQ(lisp_text(e.args[0]), "FIXNUM");
  EXPECT_EQ(fix(fSaref1(fixes, 0)), 8);
  // Index 2 is the first one past a vector of two elements; the next line tries the other end.
  EXPECT_EQ(error_message([&] { fSaref1(fixes, 2); }, &e), "Array index ~a out of bounds for ~a");
  EXPECT_EQ(error_message([&] { fSaref1(fixes, -1); }), "Array index ~a out of bounds for ~a");
  EXPECT_EQ(error_message([&] { fSaref1(fx(3), 0); }), "not an array");
}

TEST(Arrays, MultiDimensionalAccessIsRowMajor) {
  object a = mkarray(aet_fix, {fx(2), fx(3), fx(4)});
  EXPECT_EQ(fix(call_lisp("ARRAY-RANK", {a})), 3);
  EXPECT_EQ(fix(call_lisp("ARRAY-TOTAL-SIZE", {a})), 24);
  EXPECT_EQ(fix(call_lisp("ARRAY-DIMENSION", {a, fx(2)})), 4);
  call_lisp("ASET", {a, fx(1), fx(2), fx(3), fx(77)});
  // The last index varies fastest: (1 * 3 + 2) * 4 + 3 = 23, the last of the 24 elements.
  EXPECT_EQ(fix(fSaref1(a, (1 * 3 + 2) * 4 + 3)), 77);
  EXPECT_EQ(fix(call_lisp("AREF", {a, fx(1), fx(2), fx(3)})), 77);
  // The new value comes before the list of indices here, whereas ASET takes it last. Indices 0, 1,
  // 2 give (0 * 3 + 1) * 4 + 2 = 6.
  call_lisp("ASET-BY-CURSOR", {a, fx(5), list_of({fx(0), fx(1), fx(2)})});
  EXPECT_EQ(fix(fSaref1(a, 6)), 5);
  // An array of rank 0 still holds one element, reached with no indices at all.
  object z = mkarray(aet_object, {});
  call_lisp("ASET", {z, lsym("CDR")});
  EXPECT_EQ(call_lisp("AREF", {z}), lsym("CDR"));

  lisp_error e;
  object b = mkarray(aet_object, {fx(2), fx(3)});
  EXPECT_EQ(call_error("AREF", {b, fx(1), fx(3)}, &e), "Index ~a to array is too large");
  // The argument reported is 1, not the offending index value 3.
  EXPECT_EQ(fix(e.args[0]), 1);
  EXPECT_EQ(call_error("AREF", {b, fx(-1), fx(0)}, &e), "Index ~a to array is too large");
  EXPECT_EQ(call_error("AREF", {b, fx(1)}), " ~a has wrong rank");
  EXPECT_EQ(call_error("ASET", {b, fx(0), fx(9), fx(1)}, &e), "Index number  ~a: ~a to array is out of bounds");
  // ASET reports differently from AREF: its second argument is the offending index value itself.
  EXPECT_EQ(fix(e.args[1]), 9);
  EXPECT_EQ(call_error("AREF", {make_vec(2, aet_object), fx(0), fx(0)}), "Too many args (~a) to aref");
  EXPECT_EQ(call_error("ARRAY-DIMENSION", {b, fx(2)}), "Index ~a out of bounds for array-dimension");
  EXPECT_EQ(call_error("MAKE-ARRAY1", {fx(0), Cnil, Cnil, Cnil, fx(0), list_of({fx(-1)})}),
            "Dimension must be non negative");
  EXPECT_EQ(call_error("MAKE-ARRAY1", {fx(0), Cnil, Cnil, Cnil, fx(0), list_of({lsym("CAR")})}), "Not a fixnum ~s");
  // 65536 * 65536 is 2^32, which does not fit in 32 bits and would wrap to 0, so the product must
  // be checked for overflow.
  EXPECT_EQ(call_error("MAKE-ARRAY1", {fx(0), Cnil, Cnil, Cnil, fx(0), list_of({fx(65536), fx(65536)})}),
            "The array total size of ~S is too large.");
}

TEST(Arrays, SimpleVectorAccess) {
  object v = make_vec(2, aet_object, fx(1));
  call_lisp("SVSET", {v, fx(1), fx(4)});
  EXPECT_EQ(fix(call_lisp("SVREF", {v, fx(1)})), 4);
  EXPECT_EQ(call_error("SVREF", {str("abc"), fx(0)}), "~S is an illegal index to ~S.");
  EXPECT_EQ(call_error("SVREF", {v, fx(5)}), "Bad simple vector ~a");
  EXPECT_EQ(call_error("SVSET", {v, fx(2), fx(0)}), "out of bounds");
  EXPECT_EQ(call_error("SVSET", {make_vec(2, aet_fix), fx(0), lsym("CAR")}), "Wrong type error");
  // The element type is right this time; the vector is refused because it is displaced, and so not
  // simple.
  EXPECT_EQ(call_error("SVSET", {make_vec(2, aet_object, Cnil, Cnil, make_vec(4, aet_object), fx(1)), fx(0), fx(0)}),
            "Wrong type error");
}

TEST(Arrays, DisplacedArraysShareAndFollowTheBody) {
  object target = make_vec(12, aet_fix);
  for (int i = 0; i < 12; i++) fSaset1(target, i, fx(i * 10));
  object d = make_vec(4, aet_fix, Cnil, Cnil, target, fx(5));
  // Offsets add up along the chain: dd starts at element 2 of d, which is element 5 + 2 = 7 of the
  // target, so dd's element 1 is the target's element 8, holding 80.
  object dd = mkarray(aet_fix, {fx(2)}, Cnil, d, 2);       // displaced to the displaced one
  EXPECT_EQ(fix(fSaref1(d, 0)), 50);
  EXPECT_EQ(fix(fSaref1(dd, 1)), 80);
  fSaset1(d, 1, fx(-1));
  EXPECT_EQ(fix(fSaref1(target, 6)), -1);
  // The predicate is also true of an array that others are displaced to, not just of one that is
  // displaced itself.
  EXPECT_EQ(call_lisp("DISPLACED-ARRAY-P", {target}), Ct);
  // The car of v_displaced is the array this one points into; the rest of the list holds the
  // arrays that point into this one.
  EXPECT_EQ(car(d->v.v_displaced), target);
  EXPECT_EQ(car(cdr(target->v.v_displaced)), d);

  move_body(target);
  EXPECT_EQ(fix(fSaref1(d, 0)), 50);
  EXPECT_EQ(fix(fSaref1(d, 1)), -1);
  // dd is linked to the target only through d, so this passes only if the adjustment goes down the
  // whole chain.
  EXPECT_EQ(fix(fSaref1(dd, 0)), 70);
  fSaset1(dd, 1, fx(123));
  EXPECT_EQ(fix(fSaref1(target, 8)), 123);

  // Bits displaced at an odd offset.
  object bits = make_vec(40, aet_bit);
  object w = make_vec(10, aet_bit, Cnil, Cnil, bits, fx(13));
  // Bit 13 is one whole byte and 5 bits in, and bv_offset keeps just the 5. Elements 0 and 9 of w
  // are therefore bits 13 and 22 of the target.
  EXPECT_EQ(w->bv.bv_offset, 5);
  fSaset1(w, 0, fx(1));
  fSaset1(w, 9, fx(1));
  move_body(bits);
  EXPECT_EQ(fix(fSaref1(bits, 13)), 1);
  EXPECT_EQ(fix(fSaref1(bits, 22)), 1);
  EXPECT_EQ(fix(fSaref1(w, 9)), 1);
  EXPECT_EQ(fix(fSaref1(w, 8)), 0);

  // Elements 5 to 14 would be needed, but the target ends at 11.
  EXPECT_EQ(error_message([] { make_vec(10, aet_fix, Cnil, Cnil, make_vec(12, aet_fix), fx(5)); }),
            "Destination array too small to hold other array");
  EXPECT_EQ(error_message([] { make_vec(2, aet_fix, Cnil, Cnil, make_vec(12, aet_object), fx(0)); }),
            "~S is not of type ~S.");
  EXPECT_EQ(error_message([] { make_vec(2, aet_fix, Cnil, Cnil, fx(1), fx(0)); }), "Not an array ~s");
}

TEST(Arrays, CopyArrayPortionOverlapsAndChecks) {
  // Overlapping copies within one body go as through a buffer, both ways.
  for (int s1 : {0, 3}) {
    // The start pairs are 0 to 3 and 3 to 0, so six elements move once up and once down, with
    // three shared by source and destination. Moving up must give 1 2 3 1 2 3 4 5 6 10; a plain
    // forward copy would repeat 1 2 3 instead.
    int s2 = 3 - s1;
    object v = make_vec(10, aet_short);
    int16_t ref[10];
    for (int i = 0; i < 10; i++) {
      fSaset1(v, i, fx(i + 1));
      ref[i] = (int16_t)(i + 1);
    }
    call_lisp("COPY-ARRAY-PORTION", {v, v, fx(s1), fx(s2), fx(6)});
    memmove(ref + s2, ref + s1, 6 * sizeof(int16_t));
    for (int i = 0; i < 10; i++) EXPECT_EQ(fix(fSaref1(v, i)), ref[i]) << s1 << " " << i;
  }
  // Between element types of one size class: raw bytes.
  object from = make_vec(4, aet_uchar, fx(65));
  object to = make_vec(6, aet_ch);
  // With no count, the copy runs to the end of the source: elements 1 to 3 land at 2 to 4, and the
  // last character keeps its space.
  call_lisp("COPY-ARRAY-PORTION", {from, to, fx(1), fx(2)});
  EXPECT_EQ(std::string(to->st.st_self, 6), "  AAA ");
  // Bits: whole bytes, then the last odd bits one by one.
  object b1 = make_vec(20, aet_bit, fx(1)), b2 = make_vec(24, aet_bit);
  // 11 bits are one byte and 3 single bits, so only positions 8 to 18 may change although the
  // source is all ones.
  call_lisp("COPY-ARRAY-PORTION", {b1, b2, fx(8), fx(8), fx(11)});
  for (int i = 0; i < 24; i++) EXPECT_EQ(fix(fSaref1(b2, i)), i >= 8 && i < 19) << i;

  EXPECT_EQ(call_error("COPY-ARRAY-PORTION", {make_vec(3, aet_object), make_vec(3, aet_fix), fx(0), fx(0)}),
            "Can't copy between different array types");
  EXPECT_EQ(call_error("COPY-ARRAY-PORTION", {make_vec(3, aet_fix), make_vec(3, aet_fix), fx(0), fx(1)}),
            "Copy  out of bounds");
  EXPECT_EQ(call_error("COPY-ARRAY-PORTION", {make_vec(3, aet_fix), make_vec(3, aet_fix), fx(-1), fx(0), fx(1)}),
            "Copy  out of bounds");
  // Source bit 3 is not at the start of a byte.
  EXPECT_EQ(call_error("COPY-ARRAY-PORTION", {b1, b2, fx(3), fx(0), fx(8)}), "Bit copies only if aligned");
  EXPECT_EQ(call_error("COPY-ARRAY-PORTION", {fx(3), b2, fx(0), fx(0)}), "Not an array ~a ");
}

TEST(Arrays, ReplaceArrayKeepsRankFillPointerAndDisplacedArrays) {
  object a = mkarray(aet_object, {fx(2), fx(3)}, fx(1));
  object b = mkarray(aet_object, {fx(4), fx(3)}, fx(2));
  call_lisp("REPLACE-ARRAY", {a, b});
  EXPECT_EQ(a->a.a_rank, 2);
  EXPECT_EQ(a->a.a_dims[0], 4);
  EXPECT_EQ(fix(call_lisp("AREF", {a, fx(3), fx(2)})), 2);
  EXPECT_EQ(call_lisp("DISPLACED-ARRAY-P", {a}), Ct);
  // The source is emptied by the call: its total size drops to 0, so callers cannot go on using it
  // as before.
  EXPECT_EQ(b->a.a_dim, 0);

  object v = make_vec(5, aet_fix, fx(3), fx(2));
  object d = make_vec(2, aet_fix, Cnil, Cnil, v, fx(1));
  object w = make_vec(8, aet_fix, fx(4));
  call_lisp("REPLACE-ARRAY", {v, w});
  EXPECT_EQ(v->v.v_fillp, 2);                 // the old fill pointer stays
  EXPECT_EQ(v->v.v_dim, 8);
  EXPECT_EQ(fix(fSaref1(d, 0)), 4);           // d follows into the new body
  fSaset1(d, 0, fx(-9));
  EXPECT_EQ(fix(fSaref1(v, 1)), -9);

  // An array replaced by one displaced to a target follows that target's
  // body when it moves.
  object target = make_vec(6, aet_fix, fx(6));
  object old = make_vec(2, aet_fix);
  // Element 2 of old becomes element 4 of the target. The link to the target must be taken over
  // along with the address, or the move below would leave old reading the spoiled block.
  call_lisp("REPLACE-ARRAY", {old, make_vec(3, aet_fix, Cnil, Cnil, target, fx(2))});
  move_body(target);
  EXPECT_EQ(fix(fSaref1(old, 2)), 6);

  object big = make_vec(10, aet_fix);
  // This array needs elements 4 to 8 of big, so a replacement of 6 elements is too short. No
  // variable holds it; big's own v_displaced list records it.
  make_vec(5, aet_fix, Cnil, Cnil, big, fx(4));
  EXPECT_EQ(call_error("REPLACE-ARRAY", {big, make_vec(6, aet_fix)}), "Bad displacement");
  EXPECT_EQ(call_error("REPLACE-ARRAY", {big, mkarray(aet_fix, {fx(2), fx(2)})}),
            "Cannot do array replacement ~a by ~a");
}

// An array displaced to a0 and then replaced by one displaced anew (to a0
// at another offset, to b0) or by one with a body of its own follows only
// the body it now points into when a collection moves the relocatable area,
// and so does the array displaced to it.
TEST(Arrays, ReplacedDisplacedArrayFollowsOnlyItsNewBodyThroughACollection) {
  // Only 0 and 1 appear, so that the same data fits bit arrays. The six values from 3 (1 0 1 1 0
  // 0), the six from 8 (0 0 1 1 1 0) and the complement of the latter all differ, so following the
  // wrong body is noticed.
  static const int pattern[20] = {1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1};
  enum { SAME_TARGET, OTHER_TARGET, OWN_BODY };
  for (int code : {aet_bit, aet_fix})
    for (int mode : {SAME_TARGET, OTHER_TARGET, OWN_BODY}) {
      object a0 = make_vec(20, code), b0 = make_vec(20, code);
      for (int i = 0; i < 20; i++) {
        fSaset1(a0, i, fx(pattern[i]));
        fSaset1(b0, i, fx(1 - pattern[i]));
      }
      object a1 = make_vec(6, code, Cnil, Cnil, a0, fx(3));
      object a2 = make_vec(4, code, Cnil, Cnil, a1, fx(1));
      // For bits, the old offset 3 lies inside a byte while 8 starts one, so the replacement must
      // change the bit offset as well as the address.
      object nw = mode == OWN_BODY ? make_vec(6, code) : make_vec(6, code, Cnil, Cnil, mode == SAME_TARGET ? a0 : b0, fx(8));
      int want[6];
      for (int i = 0; i < 6; i++) {
        // With a body of its own, a1 is given the values it showed before, 3 to 8 of the pattern;
        // the other modes expect the window at 8 of a0 or of its complement b0.
        want[i] = mode == SAME_TARGET ? pattern[8 + i] : mode == OTHER_TARGET ? 1 - pattern[8 + i] : pattern[3 + i];
        if (mode == OWN_BODY) fSaset1(nw, i, fx(want[i]));
      }
      call_lisp("REPLACE-ARRAY", {a1, nw});
      // A bigger hole moves the relocatable area up, then back.
      int32_t saved = new_holepage;
      new_holepage = holepage + 64;
      GBC(t_relocatable);
      // Restoring the setting before the second collection brings the area back and leaves later
      // tests the hole size they had.
      new_holepage = saved;
      GBC(t_relocatable);
      for (int i = 0; i < 6; i++) EXPECT_EQ(fix(fSaref1(a1, i)), want[i]) << code << " " << mode << " " << i;
      // a2 starts at element 1 of a1, so it must show a1's new contents one place further on,
      // although only a1 was named in the replacement.
      for (int i = 0; i < 4; i++) EXPECT_EQ(fix(fSaref1(a2, i)), want[i + 1]) << code << " " << mode << " " << i;
      // The former target must come through unchanged, whichever array a1 was switched to.
      for (int i = 0; i < 20; i++) EXPECT_EQ(fix(fSaref1(a0, i)), pattern[i]) << code << " " << mode << " " << i;
    }
}

TEST(Arrays, FillPointers) {
  object v = make_vec(5, aet_object, Cnil, fx(3));
  EXPECT_EQ(fix(call_lisp("FILL-POINTER", {v})), 3);
  EXPECT_EQ(call_lisp("ARRAY-HAS-FILL-POINTER-P", {v}), Ct);
  // The fill pointer may equal the dimension, 5, but not pass it; 6 is refused below.
  call_lisp("FILL-POINTER-SET", {v, fx(5)});
  EXPECT_EQ(v->v.v_fillp, 5);
  // T in place of a number puts the fill pointer at the full length.
  object t = make_vec(5, aet_object, Cnil, Ct);
  EXPECT_EQ(t->v.v_fillp, 5);
  EXPECT_EQ(call_error("FILL-POINTER-SET", {v, fx(6)}), "~a is not suitable for a fill pointer for ~a");
  EXPECT_EQ(call_error("FILL-POINTER", {make_vec(2, aet_object)}), "~a does not have a fill pointer");
  EXPECT_EQ(error_message([] { make_vec(2, aet_object, Cnil, fx(3)); }), "bad fillp");
  // An array from MAKE-ARRAY1 has no fill pointer even with a single dimension.
  EXPECT_EQ(call_lisp("ARRAY-HAS-FILL-POINTER-P", {mkarray(aet_object, {fx(1)})}), Cnil);
}

}  // namespace
