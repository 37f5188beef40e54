// Type predicates, EQL/EQUAL/EQUALP, TYPE-OF and the argument checks.
#include "forms.h"

#include "types/chars.h"

#include <math.h>

#include <string>
#include <vector>

using namespace forms;

namespace {

/* Objects of the types whose constructors belong to other units.  Every
   field the collector follows is filled before the next allocation. */

// A cell of type t whose fields are all zero: null pointers, which the
// collector passes over.
object blank_object(enum type t) {
  object x = alloc_object(t);
  // The first four bytes stay as alloc_object left them, since the cell's type must survive the
  // clearing. The number of bytes to clear comes from the type's own tm_size.
  memset((char *)x + 4, 0, (size_t)tm_of(t)->tm_size - 4);
  return x;
}

// Both parts are allocated before the ratio cell, so no allocation falls between creating the cell
// and filling it. Nothing is reduced here: callers pass lowest terms and a positive denominator.
object make_ratio(int32_t num, int32_t den) {
  object n = make_fixnum(num), d = make_fixnum(den);
  object r = alloc_object(t_ratio);
  r->rat.rat_num = n;
  r->rat.rat_den = d;
  return r;
}

// The parts are stored as given, so a complex with imaginary part 0.0 stays a complex. The EQUALP
// table needs exactly such an object to compare with a real.
object raw_complex(object re, object im) {
  object c = alloc_object(t_complex);
  c->cmp.cmp_real = re;
  c->cmp.cmp_imag = im;
  return c;
}

// A NaN object, which no float constructor makes: they signal the overflow
// error instead.  EQL still has to answer for one.
object raw_nan() {
  object x = alloc_object(t_longfloat);
  x->LF.LFVAL = NAN;
  return x;
}

// A general vector (element type T) or one of another element type whose
// raw elements are given as doubles.  The elements come in an initializer
// list, whose array is on the caller's stack where the collector sees it.
object make_vector(std::initializer_list<object> elts) {
  object v = alloc_object(t_vector);
  v->v.v_displaced = Cnil;
  v->v.v_hasfillp = 0;
  v->v.v_elttype = aet_object;
  v->v.v_self = nullptr;
  v->v.v_fillp = v->v.v_dim = (int32_t)elts.size();
  v->v.v_adjustable = 0;
  v->v.v_offset = 0;
  // alloc_relblock may start a collection, so the vector is made reachable first. By then its
  // other fields are valid and v_self is null, which leaves no half-built body to follow.
  vs_push(v);
  // Eight bytes for each element and eight more: two elements ask for 24 bytes, and an empty list
  // still asks for 8, never for a block of size zero.
  v->v.v_self = (object *)alloc_relblock((int32_t)(8 * elts.size() + 8));
  vs_popp;
  object *body = v->v.v_self;
  for (object x : elts) *body++ = x;
  return v;
}

// Starts from an empty general vector and turns it into a raw one once the new body exists. During
// the allocation its length is still 0 with element type T, so the collector has no elements to
// follow.
object make_raw_vector(int elttype, std::vector<double> elts) {
  object v = make_vector({});
  vs_push(v);
  // Sized for the widest element, a double, whatever the element type is, so the narrower types
  // leave part of the block unused.
  char *body = alloc_relblock((int32_t)(8 * elts.size() + 8));
  vs_popp;
  v->v.v_self = (object *)body;
  v->v.v_elttype = (int16_t)elttype;
  v->v.v_fillp = v->v.v_dim = (int32_t)elts.size();
  // The values arrive as doubles, which hold any 32-bit integer exactly. An element type without a
  // case here would leave the body unfilled, so a new one needs its own line.
  for (size_t i = 0; i < elts.size(); i++) switch (elttype) {
      case aet_fix: ((int32_t *)body)[i] = (int32_t)elts[i]; break;
      case aet_sf: ((float *)body)[i] = (float)elts[i]; break;
      case aet_lf: ((double *)body)[i] = elts[i]; break;
      case aet_uchar: ((unsigned char *)body)[i] = (unsigned char)elts[i]; break;
      case aet_short: ((int16_t *)body)[i] = (int16_t)elts[i]; break;
    }
  return v;
}

// A bit-vector of n bits starting at bit position offset of the given bytes.
object make_bitvector(const char *bytes, int nbytes, int32_t offset, int32_t n) {
  // Bits are numbered from the high end of each byte: 0xa0 is 1010 0000, so three bits at offset 0
  // read 101 and three at offset 1 read 010. The caller must see that offset + n fits into nbytes
  // * 8, as nothing checks it.
  object b = alloc_object(t_bitvector);
  b->bv.bv_displaced = Cnil;
  b->bv.bv_hasfillp = 0;
  b->bv.bv_elttype = aet_bit;
  b->bv.bv_self = nullptr;
  b->bv.bv_fillp = b->bv.bv_dim = n;
  b->bv.bv_adjustable = 0;
  b->bv.bv_offset = (int16_t)offset;
  vs_push(b);
  b->bv.bv_self = alloc_relblock(nbytes);
  vs_popp;
  memcpy(b->bv.bv_self, bytes, nbytes);
  return b;
}

// The element count becomes the total size a_dim, so it has to equal the product of dims: {2, 2}
// goes with four elements. Rank 1 is allowed and still gives a t_array cell, not a t_vector, a
// difference the EQUALP table tests.
object make_array(int rank, std::vector<int32_t> dims, std::initializer_list<object> elts) {
  object a = alloc_object(t_array);
  a->a.a_displaced = Cnil;
  a->a.a_rank = (int16_t)rank;
  a->a.a_elttype = aet_object;
  a->a.a_self = nullptr;
  a->a.a_adjustable = 0;
  a->a.a_offset = 0;
  a->a.a_dim = (int32_t)elts.size();
  a->a.a_dims = nullptr;
  // The array stays on the value stack across both allocations, since either may collect. Both
  // block pointers are null until their own block has been allocated.
  vs_push(a);
  a->a.a_dims = (int32_t *)alloc_relblock(4 * rank + 8);
  a->a.a_self = (object *)alloc_relblock((int32_t)(8 * elts.size() + 8));
  vs_popp;
  for (int i = 0; i < rank; i++) a->a.a_dims[i] = dims[i];
  object *body = a->a.a_self;
  for (object x : elts) *body++ = x;
  return a;
}

object make_pathname(object name, object type) {
  object p = alloc_object(t_pathname);
  p->pn.pn_host = p->pn.pn_device = p->pn.pn_directory = p->pn.pn_version = Cnil;
  p->pn.pn_name = name;
  p->pn.pn_type = type;
  return p;
}

// A structure whose definition names its type; the definition describes
// itself.
// A readtable header without entries, enough for type tests.
object empty_readtable() {
  object r = alloc_object(t_readtable);
  r->rt.rt_self32 = 0;
  return r;
}

// Builds two cells: a definition, whose str_def points to itself, and an instance that points to
// the definition. The type name sits in slot 0 of the definition's block, where TYPE-OF finds
// "POINT" for a structure made with L("point"). The instance has no slots of its own.
object make_structure(object type_name) {
  object def = alloc_object(t_structure);
  def->str.str_def = def;
  def->str.str_self = nullptr;
  // The definition stays pushed until the instance has been allocated too, because both the block
  // and the second cell can trigger a collection.
  vs_push(def);
  object *block = (object *)alloc_relblock(8 * 18);
  // Fills the whole block with valid objects before it is attached. Slot 9 is the exception: it is
  // cleared in full and its first four bytes then take the size, 8 * 18 = 144, leaving the other
  // four zero.
  for (int i = 0; i < 18; i++) block[i] = Cnil;
  block[0] = type_name;
  block[9] = nullptr;
  *(int32_t *)&block[9] = 8 * 18;    // the size of its own block
  def->str.str_self = block;
  object s = alloc_object(t_structure);
  s->str.str_def = def;
  s->str.str_self = nullptr;
  vs_popp;
  return s;
}

object string_with_fill_pointer(const char *text) {
  object s = make_simple_string(text);
  // The flag alone makes the difference: the text and length stay those of the simple string, yet
  // SIMPLE-STRING-P must answer NIL.
  s->st.st_hasfillp = 1;
  return s;
}

// A fresh character object with a bit set, unlike any of the shared table.
object character_with_bits(int code) {
  object c = alloc_object(t_character);
  c->ch.ch_code = (uint16_t)code;
  c->ch.ch_font = 0;
  c->ch.ch_bits = 1;
  return c;
}

TEST(Equality, EqlOnEveryKindOfNumberAndCharacter) {
  // One NaN object is EQL to itself but not to a second NaN, so identity has to be tested before
  // the values are compared. Comparison of values, not of bits, is also what makes 0.0 and -0.0
  // EQL.
  object nan = raw_nan();
  // In make_bignum the sign comes first and then the words, highest first, so {1, 0} is 2^32. The
  // rows vary one thing at a time: sign, low word, then number of words. The array lies on the C
  // stack, where the collector sees its objects.
  struct {
    object x, y;
    bool eql;
  } cases[] = {
      {make_longfloat(0.0), make_longfloat(-0.0), true},
      {make_shortfloat(0.0f), make_shortfloat(-0.0f), true},
      {make_fixnum(2), make_longfloat(2.0), false},
      {make_shortfloat(1.5f), make_longfloat(1.5), false},
      {make_fixnum(100000), make_fixnum(100000), true},
      {make_bignum(1, {1, 0}), make_bignum(1, {1, 0}), true},
      {make_bignum(1, {1, 0}), make_bignum(-1, {1, 0}), false},
      {make_bignum(1, {1, 0}), make_bignum(1, {1, 1}), false},
      {make_bignum(1, {1, 0}), make_bignum(1, {1, 0, 0}), false},
      {make_ratio(1, 2), make_ratio(1, 2), true},
      {make_ratio(1, 2), make_ratio(1, 3), false},
      {raw_complex(make_fixnum(1), make_fixnum(2)), raw_complex(make_fixnum(1), make_fixnum(2)), true},
      {raw_complex(make_fixnum(1), make_fixnum(2)), raw_complex(make_fixnum(1), make_fixnum(3)), false},
      {code_char('a'), code_char('a'), true},
      {code_char('a'), code_char('A'), false},
      {code_char('a'), character_with_bits('a'), false},
      {nan, nan, true},
      {nan, raw_nan(), false},
      {make_simple_string("a"), make_simple_string("a"), false},
      {L("a"), L("a"), true},
  };
  for (auto &c : cases) {
    EXPECT_EQ(eql(c.x, c.y), c.eql) << P(c.x) << " " << P(c.y);
    // The same pair goes through the Lisp function as well, so the native predicate and its Lisp
    // entry cannot drift apart.
    EXPECT_EQ(call_lisp("EQL", {c.x, c.y}) != Cnil, c.eql);
  }
  EXPECT_EQ(call("EQ", {L("a"), L("a")}), "T");
  // EQ compares identity, and two calls of make_longfloat give two objects, although EQL would
  // call them the same number.
  EXPECT_EQ(call("EQ", {make_longfloat(1), make_longfloat(1)}), "NIL");
}

TEST(Equality, EqualAndEqualpTable) {
  static const char bits101[] = {(char)0xa0};
  static const char bits_at3[] = {(char)0x14, (char)0xff};   // 000 101 00, then ones
  // Takes three bits from index 3 of the 16-bit vector, which read 101 like the first three of
  // 0xa0. The bytes themselves differ, so the comparison has to line the bits up and ignore those
  // outside the range.
  object displaced_bits =
      make_vector1(3, aet_bit, Cnil, Cnil, Cnil, make_bitvector(bits_at3, 2, 0, 16), make_fixnum(3));
  // EQUAL looks into conses, strings, bit-vectors and pathnames, but compares general vectors and
  // arrays by identity. EQUALP also ignores the case of characters, compares numbers by value
  // across types and goes through arrays of any element type. Two limits are easy to miss:
  // pathnames stay case-sensitive under EQUALP, and distinct structures are never equal here, even
  // with the same type name.
  struct {
    const char *what;
    object x, y;
    bool equal, equalp;
  } cases[] = {
      {"distinct equal strings", make_simple_string("ab"), make_simple_string("ab"), true, true},
      {"strings differing in case", make_simple_string("ab"), make_simple_string("AB"), false, true},
      {"strings of different length", make_simple_string("ab"), make_simple_string("abc"), false, false},
      {"vectors", make_vector({make_fixnum(1), make_fixnum(2)}), make_vector({make_fixnum(1), make_fixnum(2)}),
       false, true},
      {"string and vector of characters", make_simple_string("ab"),
       make_vector({code_char('A'), code_char('B')}), false, true},
      {"bit-vectors", make_bitvector(bits101, 1, 0, 3), make_bitvector(bits101, 1, 0, 3), true, true},
      {"bit-vector displaced at an odd offset", make_bitvector(bits101, 1, 0, 3), displaced_bits, true, true},
      {"different bit-vectors", make_bitvector(bits101, 1, 0, 3), make_bitvector(bits101, 1, 1, 3), false,
       false},
      {"pathnames", make_pathname(make_simple_string("f"), make_simple_string("lsp")),
       make_pathname(make_simple_string("f"), make_simple_string("lsp")), true, true},
      {"pathnames differing in case", make_pathname(make_simple_string("f"), Cnil),
       make_pathname(make_simple_string("F"), Cnil), false, false},
      {"integer and float", make_fixnum(2), make_longfloat(2.0), false, true},
      {"short and long float", make_shortfloat(1.5f), make_longfloat(1.5), false, true},
      {"ratio and float", make_ratio(1, 2), make_longfloat(0.5), false, true},
      {"bignum and float", make_bignum(1, {1, 0}), make_longfloat(4294967296.0), false, true},
      {"bignum and fixnum", make_bignum(1, {1, 0}), make_fixnum(1), false, false},
      {"complexes", raw_complex(make_fixnum(1), make_fixnum(2)),
       raw_complex(make_longfloat(1), make_longfloat(2)), false, true},
      {"complex with zero imaginary part and real", raw_complex(make_longfloat(1), make_longfloat(0)),
       make_fixnum(1), false, true},
      {"number and non-number", make_fixnum(1), code_char('1'), false, false},
      {"characters differing in case", code_char('a'), code_char('A'), false, true},
      {"nested lists", L("(\"a\" (#\\b) 1)"), L("(\"A\" (#\\B) 1.0)"), false, true},
      {"lists", L("(a (b . c) 1)"), L("(a (b . c) 1)"), true, true},
      {"symbols", L("a"), L("b"), false, false},
      {"fixnum vector and general vector", make_raw_vector(aet_fix, {1, 2}),
       make_vector({make_fixnum(1), make_fixnum(2)}), false, true},
      {"float vector and general vector", make_raw_vector(aet_sf, {1.5}),
       make_vector({make_longfloat(1.5)}), false, true},
      {"vectors of different raw types", make_raw_vector(aet_uchar, {200, 3}),
       make_raw_vector(aet_short, {200, 3}), false, true},
      {"vectors of different length", make_vector({make_fixnum(1)}), make_vector({}), false, false},
      {"2x2 arrays", make_array(2, {2, 2}, {make_fixnum(1), make_fixnum(2), make_fixnum(3), make_fixnum(4)}),
       make_array(2, {2, 2}, {make_fixnum(1), make_longfloat(2), make_fixnum(3), make_fixnum(4)}), false,
       true},
      {"arrays of other dimensions", make_array(2, {2, 2}, {Cnil, Cnil, Cnil, Cnil}),
       make_array(2, {1, 4}, {Cnil, Cnil, Cnil, Cnil}), false, false},
      {"array and vector", make_array(1, {2}, {Cnil, Cnil}), make_vector({Cnil, Cnil}), false, false},
      {"distinct structures", make_structure(L("point")), make_structure(L("point")), false, false},
  };
  for (auto &c : cases) {
    EXPECT_EQ(equal(c.x, c.y), c.equal) << c.what;
    EXPECT_EQ(equalp(c.x, c.y), c.equalp) << c.what;
    EXPECT_EQ(call_lisp("EQUAL", {c.x, c.y}) != Cnil, c.equal) << c.what;
    // The arguments are swapped here, so each row also checks that EQUALP answers the same in both
    // directions.
    EXPECT_EQ(call_lisp("EQUALP", {c.y, c.x}) != Cnil, c.equalp) << c.what;
  }
}

// Cdrs are followed in a loop, so long lists do not deepen the native
// stack; car chains deeper than it allows give the Lisp error for the
// control stack instead of a crash.
TEST(Equality, LongListsAndDeepCarChains) {
  object a = make_list(100000), b = make_list(100000);
  object deep_a = Cnil, deep_b = Cnil;
  // The two chains are rooted on the value stack while they grow. The loop stores each new head
  // back into its slot, so the next make_cons cannot collect what has been built so far.
  vs_push(deep_a);
  vs_push(deep_b);
  for (int i = 0; i < 20000; i++) {
    vs_top[-2] = deep_a = make_cons(deep_a, Cnil);
    vs_top[-1] = deep_b = make_cons(deep_b, Cnil);
  }
  // On the small stack, 100000 conses linked by cdr must pass while 20000 levels through the car
  // must overflow. Changing the car of the last cons, number 99999 counted from 0, proves that the
  // loop really gets to the end of the list.
  with_small_stack([&] {
    EXPECT_TRUE(equal(a, b));
    EXPECT_TRUE(equalp(a, b));
    nthcdr(99999, b)->c.c_car = Ct;
    EXPECT_FALSE(equal(a, b));
    EXPECT_FALSE(contains_sharp_comma(a));
    EXPECT_EQ(error_of([&] { equal(deep_a, deep_b); }), "ERROR: Control stack overflow.");
    EXPECT_EQ(error_of([&] { equalp(deep_a, deep_b); }), "ERROR: Control stack overflow.");
    EXPECT_EQ(error_of([&] { contains_sharp_comma(deep_a); }), "ERROR: Control stack overflow.");
  });
  // Drops the two chain roots pushed above, so the value stack is level again for the next test.
  vs_top -= 2;
}

TEST(Predicates, TruthTable) {
  // This symbol has a function cell, but its macro flag is set. FUNCTIONP must therefore refuse
  // sample 21 while it accepts CAR, sample 19.
  object macro_symbol = L("test-macro-symbol");
  macro_symbol->s.s_gfdef = make_cfun(nullptr, macro_symbol, Cnil, nullptr, 0);
  macro_symbol->s.s_mflag = 1;
  // Two characters from index 1 of "xab", that is "ab". Being displaced, it is a string and a
  // vector but not a simple string.
  object displaced_string = make_vector1(2, aet_ch, Cnil, Cnil, Cnil, make_simple_string("xab"), make_fixnum(1));
  object samples[] = {   // on the C stack, which the collector scans
      Cnil,                                        // 0
      Ct,                                          // 1
      L("(1)"),                                    // 2
      make_fixnum(1),                              // 3
      make_bignum(1, {1, 0}),                      // 4
      make_ratio(1, 2),                            // 5
      make_shortfloat(1),                          // 6
      make_longfloat(1),                           // 7
      raw_complex(make_fixnum(0), make_fixnum(1)),  // 8
      code_char('a'),                         // 9
      make_simple_string("s"),                     // 10
      string_with_fill_pointer("s"),               // 11
      make_bitvector("\x80", 1, 0, 1),             // 12
      make_vector({Cnil}),                         // 13
      make_raw_vector(aet_fix, {1}),               // 14
      make_array(2, {1, 1}, {Cnil}),               // 15
      lisp_package,                                // 16
      make_cfun(nullptr, Cnil, Cnil, nullptr, 0),              // 17
      alloc_object(t_spice),                       // 18
      L("car"),                                    // 19
      L("(lambda (x) x)"),                         // 20
      macro_symbol,                                // 21
      displaced_string,                            // 22
  };
  // The numbers are indexes into samples, and an index left out of a row means the answer must be
  // NIL. A sample inserted in the middle shifts the later ones and all rows that use them, so new
  // samples belong at the end, with their index added wherever they count as true.
  struct {
    const char *name;
    std::vector<int> true_for;
  } rows[] = {
      {"NULL", {0}},
      {"NOT", {0}},
      {"SYMBOLP", {0, 1, 19, 21}},
      {"ATOM", {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22}},
      {"CONSP", {2, 20}},
      {"LISTP", {0, 2, 20}},
      {"NUMBERP", {3, 4, 5, 6, 7, 8}},
      {"INTEGERP", {3, 4}},
      {"RATIONALP", {3, 4, 5}},
      {"REALP", {3, 4, 5, 6, 7}},
      {"FLOATP", {6, 7}},
      {"COMPLEXP", {8}},
      {"CHARACTERP", {9}},
      {"STRINGP", {10, 11, 22}},
      {"BIT-VECTOR-P", {12}},
      {"VECTORP", {10, 11, 12, 13, 14, 22}},
      {"SIMPLE-STRING-P", {10}},
      {"SIMPLE-BIT-VECTOR-P", {12}},
      {"SIMPLE-VECTOR-P", {13}},
      {"ARRAYP", {10, 11, 12, 13, 14, 15, 22}},
      {"PACKAGEP", {16}},
      {"FUNCTIONP", {17, 19, 20}},
      {"COMPILED-FUNCTION-P", {17}},
      {"COMMONP", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22}},
      {"SPICEP", {18}},
      {"FIXNUMP", {3}},
  };
  for (auto &row : rows)
    for (int i = 0; i < (int)(sizeof samples / sizeof *samples); i++) {
      bool expected = false;
      for (int t : row.true_for) expected |= t == i;
      // Compared with T itself, not merely with non-NIL: a predicate that returned its argument
      // would fail here.
      EXPECT_EQ(call_lisp(row.name, {samples[i]}), expected ? Ct : Cnil) << row.name << " of sample " << i;
    }
  // A list counts as a function by its head: LAMBDA and LAMBDA-BLOCK do, another symbol such as
  // FOO does not.
  EXPECT_EQ(call("FUNCTIONP", {L("(foo)")}), "NIL");
  EXPECT_EQ(call("FUNCTIONP", {L("(lambda-block f (x))")}), "T");
  EXPECT_EQ(error_of([] { call_lisp("CONSP", {}); }), "ERROR: Wrong number of args");
  // NULL and NOT are one native entry under two names.
  object null_fn = L("null")->s.s_gfdef, not_fn = L("not")->s.s_gfdef;
  // The assertions end the test if either is of another type, because the cl fields read below
  // belong to this kind of function cell.
  ASSERT_EQ(type_of(null_fn), t_afun);
  ASSERT_EQ(type_of(not_fn), t_afun);
  EXPECT_EQ(null_fn->cl.cl_self, not_fn->cl.cl_self);
  EXPECT_EQ(null_fn->cl.cl_name, L("null"));
}

TEST(Predicates, ContainsSharpComma) {
  // Conses the marker symbol onto (x), giving a two-element list headed by "#,". The checks below
  // hide this form at various depths and in different containers.
  object form = make_cons(make_si_ordinary("#,"), L("(x)"));
  EXPECT_TRUE(contains_sharp_comma(list(3, L("a"), list(1, form), L("b"))));
  EXPECT_TRUE(contains_sharp_comma(make_vector({make_fixnum(1), form})));
  EXPECT_TRUE(contains_sharp_comma(make_array(2, {1, 1}, {form})));
  // A structure counts as containing the marker without a search: this one holds no such form and
  // must still give true.
  EXPECT_TRUE(contains_sharp_comma(make_structure(L("s"))));
  EXPECT_FALSE(contains_sharp_comma(L("(a (b) . c)")));
  EXPECT_FALSE(contains_sharp_comma(make_raw_vector(aet_fix, {1})));
  // With fill pointer 1 only element 0 is active, so the form at index 1 must not be found,
  // although it lies within the vector's dimension.
  object hidden = make_vector({Cnil, form});
  hidden->v.v_fillp = 1;    // beyond the fill pointer
  EXPECT_FALSE(contains_sharp_comma(hidden));
  EXPECT_EQ(call_lisp("CONTAINS-SHARP-COMMA", {list(1, form)}), Ct);
}

TEST(TypeOf, EveryType) {
  object hash = blank_object(t_hashtable);
  object stream = blank_object(t_stream);
  stream->sm.sm_mode = smm_output;
  // Characters fall into three groups: newline and the codes from space to ~ are STANDARD-CHAR,
  // others without bits, such as 9, 127 and 200, are STRING-CHAR, and one with bits set is only a
  // CHARACTER. NIL gives SYMBOL, and a structure gives the name held in its definition.
  struct {
    object x;
    const char *type;
  } cases[] = {
      {L("(1)"), "CONS"},
      {make_fixnum(1), "FIXNUM"},
      {make_bignum(1, {1, 0}), "BIGNUM"},
      {make_ratio(1, 2), "RATIO"},
      {make_shortfloat(1), "SHORT-FLOAT"},
      {make_longfloat(1), "LONG-FLOAT"},
      {raw_complex(make_fixnum(0), make_fixnum(1)), "COMPLEX"},
      {code_char('a'), "STANDARD-CHAR"},
      {code_char(10), "STANDARD-CHAR"},
      {code_char(' '), "STANDARD-CHAR"},
      {code_char('~'), "STANDARD-CHAR"},
      {code_char(127), "STRING-CHAR"},
      {code_char(9), "STRING-CHAR"},
      {code_char(200), "STRING-CHAR"},
      {character_with_bits('a'), "CHARACTER"},
      {L("a"), "SYMBOL"},
      {Cnil, "SYMBOL"},
      {L(":x"), "KEYWORD"},
      {lisp_package, "PACKAGE"},
      {hash, "HASH-TABLE"},
      {make_array(2, {1, 1}, {Cnil}), "ARRAY"},
      {make_vector({}), "VECTOR"},
      {make_simple_string("literal"), "STRING"},
      {string_with_fill_pointer("x"), "STRING"},
      {make_bitvector("\x80", 1, 0, 1), "BIT-VECTOR"},
      {make_structure(L("point")), "POINT"},
      {stream, "STREAM"},
      {alloc_object(t_random), "RANDOM-STATE"},
      {empty_readtable(), "READTABLE"},
      {make_pathname(Cnil, Cnil), "PATHNAME"},
      {alloc_object(t_spice), "SYSTEM:SPICE"},
  };
  for (auto &c : cases) EXPECT_EQ(call("TYPE-OF", {c.x}), c.type) << c.type;
  object spice_type = call_lisp("TYPE-OF", {alloc_object(t_spice)});
  EXPECT_EQ(spice_type->s.s_hpack, system_package);
  // Relies on the function types being neighbours in the enum from t_cfun to t_closure. A type
  // inserted between them is tested here too and must answer COMPILED-FUNCTION.
  for (int t = t_cfun; t <= t_closure; t++) {
    object f = blank_object((enum type)t);
    EXPECT_EQ(call("TYPE-OF", {f}), "COMPILED-FUNCTION") << t;
  }
  EXPECT_EQ(error_of([] { call_lisp("TYPE-OF", {Cnil, Cnil}); }), "ERROR: Expected ~S args but received ~S args 1 2");
}

// A handler that answers each wrong-type error with the next of its
// replies, counting the errors.
std::vector<object> replies;
// Serves both as the count of errors and as the index of the next reply.
int handler_calls;
std::string first_error;

// Reads the error handler's arguments from the value stack: 0 is the kind of error, 1 is non-NIL
// if it is correctable, 5 is the offending object and 6 the type wanted. Only the first error is
// recorded, before the replies change the object.
void replying_handler(void) {
  if (handler_calls == 0) {
    first_error = P(vs_base[0]) + " " + (vs_base[1] != Cnil ? "correctable " : "") + P(vs_base[5]) + " " +
                  P(vs_base[6]);
  }
  // The reply becomes the value the checker tries next. There must be at least one for each error
  // expected, since the index is not checked against the size.
  object r = replies[handler_calls++];
  RETURN_VS1(r);
}

// Installs the handler for one call of f and puts the old definition back once f returns, so f is
// expected to return normally. The counter and the recorded text are reset first, which keeps one
// use from affecting the next.
template <typename F>
object with_replies(std::vector<object> r, F f) {
  replies = std::move(r);
  handler_calls = 0;
  first_error.clear();
  object saved = sSuniversal_error_handler->s.s_gfdef;
  sSuniversal_error_handler->s.s_gfdef = make_cfun(replying_handler, sSuniversal_error_handler, Cnil, nullptr, 0);
  object x = f();
  sSuniversal_error_handler->s.s_gfdef = saved;
  return x;
}

TEST(ArgumentChecks, EveryCheckerLoopsUntilAcceptable) {
  object stream = blank_object(t_stream);
  object pathname = make_pathname(Cnil, Cnil);
  object bits = make_bitvector("\x80", 1, 0, 1);
  // Each row gives an object the checker must refuse, one it must accept and the type named in its
  // error. The type does not always follow the function's name: check_type_string_char reports
  // CHARACTER. NIL is the accepted object for check_type_symbol, as it is a symbol itself, and a
  // bit-vector is good enough for check_type_vector.
  struct {
    object (*check)(object *);
    object bad, good;
    const char *type;
  } cases[] = {
      {check_type_integer, make_ratio(1, 2), make_bignum(1, {1, 0}), "INTEGER"},
      {check_type_non_negative_integer, make_fixnum(-1), make_fixnum(0), "(INTEGER 0 *)"},
      {check_type_non_negative_integer, make_bignum(-1, {1, 0}), make_bignum(1, {1, 0}), "(INTEGER 0 *)"},
      {check_type_rational, make_longfloat(1), make_ratio(1, 2), "RATIONAL"},
      {check_type_float, make_fixnum(1), make_shortfloat(1), "FLOAT"},
      {check_type_or_integer_float, make_ratio(1, 2), make_longfloat(1), "(OR INTEGER FLOAT)"},
      {check_type_or_rational_float, raw_complex(make_fixnum(0), make_fixnum(1)), make_ratio(1, 2),
       "(OR RATIONAL FLOAT)"},
      {check_type_number, L("a"), raw_complex(make_fixnum(0), make_fixnum(1)), "NUMBER"},
      {check_type_bit, make_fixnum(2), make_fixnum(1), "BIT"},
      {check_type_character, make_fixnum(65), code_char('A'), "CHARACTER"},
      {check_type_string_char, character_with_bits('a'), code_char('a'), "CHARACTER"},
      {check_type_symbol, make_simple_string("s"), Cnil, "SYMBOL"},
      {check_type_or_symbol_string, make_fixnum(1), make_simple_string("s"), "(OR SYMBOL STRING)"},
      {check_type_or_string_symbol, make_fixnum(1), L("s"), "(OR STRING SYMBOL)"},
      {check_type_or_symbol_string_package, make_fixnum(1), lisp_package, "(OR SYMBOL STRING PACKAGE)"},
      {check_type_package, L("lisp"), lisp_package, "PACKAGE"},
      {check_type_string, L("s"), make_simple_string("s"), "STRING"},
      {check_type_bit_vector, make_vector({}), bits, "BIT-VECTOR"},
      {check_type_cons, Cnil, L("(1)"), "CONS"},
      {check_type_stream, Cnil, stream, "STREAM"},
      {check_type_readtable, Cnil, empty_readtable(), "READTABLE"},
      {check_type_or_Pathname_string_symbol, make_fixnum(1), pathname, "(OR PATHNAME STRING SYMBOL)"},
      {check_type_or_pathname_string_symbol_stream, make_fixnum(1), stream,
       "(OR PATHNAME STRING SYMBOL STREAM)"},
      {check_type_random_state, Cnil, alloc_object(t_random), "RANDOM-STATE"},
      {check_type_hash_table, Cnil, blank_object(t_hashtable), "HASH-TABLE"},
      {check_type_array, L("(1)"), make_array(2, {1, 1}, {Cnil}), "ARRAY"},
      {check_type_vector, make_array(2, {1, 1}, {Cnil}), bits, "VECTOR"},
      {check_type_fixnum, make_bignum(1, {1, 0}), make_fixnum(7), "FIXNUM"},
  };
  for (auto &c : cases) {
    // The checker works on this copy and overwrites it, so c.bad is still there for the message
    // compared below.
    object place = c.bad;
    // The object in place is bad, and so are the first two replies; the third is good. That makes
    // three errors, and a checker that accepted its first reply unseen would stop at one.
    object r = with_replies({c.bad, c.bad, c.good}, [&] { return c.check(&place); });
    // The accepted object must come back in two ways, as the return value and in place.
    EXPECT_EQ(r, c.good) << c.type;
    EXPECT_EQ(place, c.good) << c.type;
    EXPECT_EQ(handler_calls, 3) << c.type;
    EXPECT_EQ(first_error, ":WRONG-TYPE-ARGUMENT correctable " + P(c.bad) + " " + c.type);
    // An acceptable object passes without a call.
    place = c.good;
    // The reply list is empty because the handler must not run at all, which the zero count
    // confirms.
    with_replies({}, [&] { return c.check(&place); });
    EXPECT_EQ(handler_calls, 0) << c.type;
  }
}

TEST(ArgumentChecks, PlainCheckIsNotCorrectable) {
  // This check names the type by a string, so it prints in quotes, unlike the symbols and lists of
  // the checkers above. The text is again the raw format string followed by its arguments.
  EXPECT_EQ(error_of([] { check_type(L("a"), t_fixnum); }), "ERROR: ~s is not a ~a A \"FIXNUM\"");
  check_type(make_fixnum(1), t_fixnum);
}

}  // namespace
