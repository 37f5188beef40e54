// Logical operations on integers and on bit vectors and bit arrays.
#include <string.h>

#include "num_support.h"

using num_test::Case;

namespace {

// Integer operations are tested through evaluated forms, bit arrays through objects that the
// helpers further down build by hand and read back bit by bit.
class Logical : public num_test::Fixture {};

TEST_F(Logical, BooleFamily) {
  // With no arguments each function returns its identity, -1 or 0. Negative numbers act as two's
  // complement with endless leading ones: -2147483648 AND 4294967295 keeps only bit 31 and so
  // becomes the positive 2147483648. Complementing can need an extra word, as when NOR turns 2^64
  // - 1 into -2^64.
  Case cases[] = {
      {"(LOGAND)", "-1"},
      {"(LOGIOR)", "0"},
      {"(LOGXOR)", "0"},
      {"(LOGEQV)", "-1"},
      {"(LOGAND 5)", "5"},
      {"(LOGAND 12 10)", "8"},
      {"(LOGIOR 12 10 1)", "15"},
      {"(LOGXOR -1 5)", "-6"},
      {"(LOGEQV 12 10)", "-7"},
      {"(LOGAND -1 1099511627776)", "1099511627776"},
      {"(LOGIOR -1 1099511627776)", "-1"},
      {"(LOGXOR 1099511627776 1099511627776)", "0"},
      {"(LOGAND -1099511627776 1099511627775)", "0"},
      {"(LOGAND -4294967296 -4294967296)", "-4294967296"},
      {"(LOGIOR -4294967297 4294967296)", "-1"},
      {"(LOGXOR -18446744073709551616 18446744073709551615)", "-1"},
      {"(LOGAND -2147483648 4294967295)", "2147483648"},
      {"(LOGIOR 4294967296 -2147483648)", "-2147483648"},
      {"(LOGAND 340282366920938463463374607431768211455 -18446744073709551616)",
       "340282366920938463444927863358058659840"},
      {"(BOOLE BOOLE-ANDC1 12 10)", "2"},
      {"(BOOLE BOOLE-NOR 4294967295 0)", "-4294967296"},
      {"(BOOLE BOOLE-NOR 18446744073709551615 0)", "-18446744073709551616"},
      {"(BOOLE BOOLE-CLR 5 18446744073709551616)", "0"},
      {"(BOOLE BOOLE-SET 5 18446744073709551616)", "-1"},
      {"(BOOLE BOOLE-C1 18446744073709551616 0)", "-18446744073709551617"},
      {"(BOOLE BOOLE-ORC2 0 -18446744073709551617)", "18446744073709551616"},
      {"(BOOLE BOOLE-2 1 -18446744073709551617)", "-18446744073709551617"},
  };
  EXPECT_TABLE(cases);
}

TEST_F(Logical, SixteenOperationsAgreeWithMachineWords) {
  // For values that fit 64 bits, every operation on bignums gives what the
  // machine's 64-bit two's complement gives.
  const char *values[] = {"0", "-1", "4294967296", "-4294967297", "9223372036854775807",
                          "-9223372036854775808", "2147483647", "-2147483648", "81985529216486895"};
  // Must match values entry by entry, since the loops use one index for both, and the bound 9 is
  // the length of both arrays.
  const int64_t machine[] = {0, -1, 4294967296, -4294967297, INT64_MAX, INT64_MIN, 2147483647,
                             -2147483648LL, 81985529216486895};
  for (int op = 0; op < 16; op++)
    for (int i = 0; i < 9; i++)
      for (int j = 0; j < 9; j++) {
        char form[160];
        snprintf(form, sizeof form, "(BOOLE %d %s %s)", op, values[i], values[j]);
        uint64_t a = (uint64_t)machine[i], b = (uint64_t)machine[j];
        // A bitwise operation can be done on the two 32-bit halves separately; the high half is
        // widened before the shift so that its bits survive. The expected value comes from
        // boole_ops itself, so what is tested is how BOOLE extends signs and puts words together.
        // The final cast to int64_t reads the bits as a signed number.
        uint64_t r = ((uint64_t)boole_ops[op]((uint32_t)(a >> 32), (uint32_t)(b >> 32)) << 32) |
                     boole_ops[op]((uint32_t)a, (uint32_t)b);
        EXPECT_EQ(num_test::eval(form), std::to_string((int64_t)r)) << form;
      }
}

TEST_F(Logical, ShiftsBitsAndLengths) {
  // A right shift rounds down, so -5 by one bit is -3, and shifting everything out leaves -1 or 0
  // by sign, even when the count is a bignum. LOGBITP beyond the top word reads the sign. LOGCOUNT
  // counts the zero bits of a negative number, so -8, ending in 000, gives 3. INTEGER-LENGTH
  // leaves out the sign bit, so -256 needs 8 bits but -257 needs 9.
  Case cases[] = {
      {"(ASH 1 40)", "1099511627776"},
      {"(ASH 1 31)", "2147483648"},
      {"(ASH -1 31)", "-2147483648"},
      {"(ASH -5 -1)", "-3"},
      {"(ASH -5 -40)", "-1"},
      {"(ASH 5 -40)", "0"},
      {"(ASH -18446744073709551617 -1)", "-9223372036854775809"},
      {"(ASH -4294967297 -1)", "-2147483649"},
      {"(ASH -18446744073709551616 -64)", "-1"},
      {"(ASH -18446744073709551616 -65)", "-1"},
      {"(ASH 18446744073709551616 -64)", "1"},
      {"(ASH 18446744073709551616 -65)", "0"},
      {"(ASH 18446744073709551616 1)", "36893488147419103232"},
      {"(ASH -1 -1099511627776)", "-1"},
      {"(ASH 5 -1099511627776)", "0"},
      {"(ASH 0 1099511627776)", "0"},
      {"(LOGBITP 31 -1)", "T"},
      {"(LOGBITP 100 -1)", "T"},
      {"(LOGBITP 100 5)", "NIL"},
      {"(LOGBITP 2 5)", "T"},
      {"(LOGBITP 32 4294967296)", "T"},
      {"(LOGBITP 32 -4294967296)", "T"},
      {"(LOGBITP 31 -4294967296)", "NIL"},
      {"(LOGBITP 0 -4294967296)", "NIL"},
      {"(LOGBITP 1099511627776 -1)", "T"},
      {"(LOGBITP 1099511627776 1)", "NIL"},
      {"(LOGCOUNT -1)", "0"},
      {"(LOGCOUNT 7)", "3"},
      {"(LOGCOUNT -8)", "3"},
      {"(LOGCOUNT 18446744073709551615)", "64"},
      {"(LOGCOUNT -18446744073709551616)", "64"},
      {"(INTEGER-LENGTH 0)", "0"},
      {"(INTEGER-LENGTH -1)", "0"},
      {"(INTEGER-LENGTH 255)", "8"},
      {"(INTEGER-LENGTH -256)", "8"},
      {"(INTEGER-LENGTH -257)", "9"},
      {"(INTEGER-LENGTH -1099511627776)", "40"},
      {"(INTEGER-LENGTH 1099511627776)", "41"},
      {"(INTEGER-LENGTH -2147483648)", "31"},
      {"(INTEGER-LENGTH 2147483648)", "32"},
  };
  EXPECT_TABLE(cases);
  EXPECT_EQ(num_test::print(shift_integer(make_fixnum(-7), -2)), "-2");
}

TEST_F(Logical, Errors) {
  // A bignum left shift is an error here, though the table above accepts it for zero and for right
  // shifts. BOOLE tells an operator outside 0 to 15 from one that is no fixnum at all.
  Case cases[] = {
      {"(ASH 1 1099511627776)", "ERROR: Insufficient memory."},
      {"(BOOLE 16 1 2)", "ERROR: ~S is an invalid logical operator. [16]"},
      {"(BOOLE -1 1 2)", "ERROR: ~S is an invalid logical operator. [-1]"},
      {"(BOOLE 1/2 1 2)", "ERROR: ~S is not a fixnum. [1/2]"},
      {"(LOGAND 1 1.0)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [1.0 INTEGER]"},
      {"(ASH 1.0 1)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [1.0 INTEGER]"},
      {"(LOGBITP -1 5)", "WRONG-TYPE-ARGUMENT: ~S is not of type ~S. [-1 (INTEGER 0 *)]"},
      {"(LOGCOUNT 1 2)", "ERROR: Expected ~S args but received ~S args [1 2]"},
      {"(BOOLE 1 2)", "ERROR: Expected ~S args but received ~S args [3 2]"},
  };
  EXPECT_ERRORS(cases);
}

TEST_F(Logical, FieldsAgreeWithTheDefinition) {
  // LDB-FIELD reads the field from the integer's words; LDB's definition
  // computes (LOGANDC2 (ASH x (- pos)) (- (ASH 1 size))) in whole numbers.
  const char *values[] = {"0", "1", "-1", "2147483647", "-2147483648", "-12345", "4294967296",
                          "-4294967296", "-4294967297", "18446744073709551615", "-18446744073709551616",
                          "1267650600228229401496703217761", "-1267650600228229401496703205376",
                          "-1180591620717411303424"};
  // Sizes and positions fall on and beside the 32-bit word edges. The widest value takes 101 bits,
  // so size 200 and position 130 run past its top, where a field of a negative number must be
  // filled with ones.
  const int sizes[] = {0, 1, 31, 32, 33, 63, 64, 65, 100, 200};
  const int positions[] = {0, 1, 5, 31, 32, 40, 63, 64, 70, 130};
  for (const char *x : values)
    for (int size : sizes)
      for (int pos : positions) {
        char field[200], definition[200];
        snprintf(field, sizeof field, "(LDB-FIELD %d %d %s)", size, pos, x);
        // The second operand has its low size bits clear, and operator 2 keeps the bits of the
        // first where the second has none. With size 1 and position 5, -12345 shifts to -386,
        // which is even, so the field is 0.
        snprintf(definition, sizeof definition, "(BOOLE 2 (ASH %s %d) (- (ASH 1 %d)))", x, -pos, size);
        EXPECT_EQ(num_test::eval(field), num_test::eval(definition)) << field;
      }
}

TEST_F(Logical, FieldsLeaveTheScratchStackAsTheyFoundIt) {
  // A field that fits is a fixnum, and no field leaves anything on the
  // scratch stack, whichever way it is read.
  object x = num_test::value("-1267650600228217055817801970809");  // 12345678901234567 - 2^100
  vs_push(x);
  // The depth is noted once, and each read below has to bring avma back to it.
  uintptr_t av = avma;
  // 31 bits is the widest field sure to fit a non-negative fixnum. Bits 40 to 70 lie below the
  // -2^100 term, so the result is 12345678901234567 / 2^40 rounded down, 11228.
  object narrow = integer_field(x, 31, 40);
  EXPECT_EQ(avma, av);
  EXPECT_EQ(type_of(narrow), t_fixnum);
  EXPECT_EQ(fix(narrow), 11228);
  // Bits 70 to 99 are zero and every bit from 100 up is one, so the field is 2^64 - 2^30. It reads
  // 34 sign bits.
  EXPECT_EQ(num_test::print(integer_field(x, 64, 70)), "18446744072635809792");
  EXPECT_EQ(avma, av);
  // The field ends at bit 104, so its top five bits are sign ones: 2^100 - 2^95 plus
  // 12345678901234567 / 32 rounded down.
  EXPECT_EQ(num_test::print(integer_field(x, 100, 5)), "1228036518971097618502396893788");
  EXPECT_EQ(avma, av);
  vs_popp;
  // Size and position are each checked to be non-negative fixnums, but a size that passes can
  // still be too large for the integer arithmetic, as the last row shows.
  Case errors[] = {
      {"(LDB-FIELD -1 0 5)", "ERROR: ~S is not a non-negative fixnum. [-1]"},
      {"(LDB-FIELD 8 4294967296 5)", "ERROR: ~S is not a non-negative fixnum. [4294967296]"},
      {"(LDB-FIELD 3000000 0 5)", "ERROR: Integer Arithmetic error"},
  };
  EXPECT_ERRORS(errors);
}

// A bit vector of the given bits ("1100"), starting `offset` bits into its
// own body.
object bits(const char *text, int offset = 0) {
  int32_t n = (int32_t)strlen(text);
  object v = alloc_object(t_bitvector);
  v->bv.bv_displaced = Cnil;
  v->bv.bv_hasfillp = 0;
  v->bv.bv_elttype = aet_bit;
  v->bv.bv_adjustable = 0;
  v->bv.bv_offset = (int16_t)offset;
  v->bv.bv_dim = v->bv.bv_fillp = n;
  // The header is complete, with a null body, and v is on the value stack before the body is
  // allocated, so the allocation does not meet a half-built object.
  v->bv.bv_self = nullptr;
  vs_push(v);
  // Rounds the bits up to whole bytes and adds a spare one: 13 bits at offset 3 give 23 / 8 + 1 =
  // 3 bytes.
  char *body = alloc_relblock((n + offset + 7) / 8 + 1);
  memset(body, 0xa5, (n + offset + 7) / 8 + 1);  // bits outside the vector
  v->bv.bv_self = body;
  for (int32_t i = 0; i < n; i++) {
    int32_t b = offset + i;
    // Bits are numbered from the high end of each byte: bit 3 is 0x10 in byte 0.
    uint8_t mask = (uint8_t)(0x80 >> (b & 7));
    // Zeros have to be cleared explicitly, because the fill pattern has already set some of these
    // bits.
    if (text[i] == '1') body[b >> 3] |= mask;
    else body[b >> 3] &= ~mask;
  }
  vs_popp;
  return v;
}

// Reads back what bits() stores, honouring the offset and running to bv_dim rather than to the
// fill pointer.
std::string text_of(object v) {
  std::string s;
  const uint8_t *p = (const uint8_t *)v->bv.bv_self;
  for (int32_t i = 0; i < v->bv.bv_dim; i++) {
    int32_t b = v->bv.bv_offset + i;
    s += (p[b >> 3] & (0x80 >> (b & 7))) ? '1' : '0';
  }
  return s;
}

// The last argument picks the destination: Cnil leaves x and y alone and returns another vector,
// Ct overwrites x, and a bit vector receives the result itself.
object bit_array_op(int op, object x, object y, object r) {
  return call_lisp("BIT-ARRAY-OP", {make_fixnum(op), x, y, r});
}

TEST_F(Logical, BitArrayOp) {
  object x = bits("1100");
  vs_push(x);
  object y = bits("1010");
  vs_push(y);
  object r = bit_array_op(1, x, y, Cnil);
  EXPECT_EQ(text_of(r), "1000");
  EXPECT_EQ(text_of(x), "1100");
  // This has to follow the Cnil case, since it changes x from 1100 to 1000.
  EXPECT_EQ(bit_array_op(1, x, y, Ct), x);
  EXPECT_EQ(text_of(x), "1000");
  // Offsets, a partial last byte and the bits around the vector.
  object a = bits("1011001110001", 3);
  vs_push(a);
  object b = bits("0110101010111", 5);
  vs_push(b);
  object c = bits("0000000000000", 6);
  vs_push(c);
  // Taken before the operation, because this byte also holds the last three bits of c. c covers
  // bits 6 to 18, so the low five bits of byte 2 and the high six of byte 0 lie outside it and
  // must survive.
  uint8_t before_last = ((uint8_t *)c->bv.bv_self)[2];
  EXPECT_EQ(bit_array_op(6, a, b, c), c);
  EXPECT_EQ(text_of(c), "1101100100110");
  EXPECT_EQ(((uint8_t *)c->bv.bv_self)[2] & 0x1f, before_last & 0x1f);
  EXPECT_EQ(((uint8_t *)c->bv.bv_self)[0] & 0xfc, 0xa5 & 0xfc);
  vs_top -= 5;
}

TEST_F(Logical, BitArrayOpIntoAnOverlappingResult) {
  // r shares x's body two bits further on: the result must be computed
  // from the original bits of x.
  object x = bits("110011001111");
  vs_push(x);
  object y = bits("111111111111");
  vs_push(y);
  object r = alloc_object(t_bitvector);
  // Copies only the header, body pointer included, so r and x share one body.
  memcpy(r, x, sizeof(struct bitvector));
  // Bit i of r is bit i + 2 of x. Storing r's first bit, a 1, would spoil x's third, a 0, before
  // it was read. Ten bits from offset 2 end exactly at the twelfth bit of the body.
  r->bv.bv_offset = 2;
  r->bv.bv_dim = r->bv.bv_fillp = 10;
  // All three lengths have to agree, or the operation is refused.
  x->bv.bv_dim = x->bv.bv_fillp = 10;
  y->bv.bv_dim = y->bv.bv_fillp = 10;
  vs_push(r);
  bit_array_op(3, x, y, r);  // BOOLE-1: a copy of x
  EXPECT_EQ(text_of(r), "1100110011");
  vs_top -= 3;
}

TEST_F(Logical, BitArrayOpErrors) {
  object x = bits("1100");
  vs_push(x);
  object y = bits("101");
  vs_push(y);
  lisp_error err;
  // One message covers a second operand of another length, an operand that is no array, and a
  // result of the wrong length. The operator is tested last, with valid arrays, so that only it
  // can be at fault.
  EXPECT_TRUE(signals_lisp_error([&] { bit_array_op(1, x, y, Cnil); }, &err));
  EXPECT_STREQ(err.message, "Illegal arguments for bit-array operation.");
  EXPECT_TRUE(signals_lisp_error([&] { bit_array_op(1, x, small_fixnum(1), Cnil); }, &err));
  EXPECT_STREQ(err.message, "Illegal arguments for bit-array operation.");
  EXPECT_TRUE(signals_lisp_error([&] { bit_array_op(1, x, x, y); }, &err));
  EXPECT_STREQ(err.message, "Illegal arguments for bit-array operation.");
  EXPECT_TRUE(signals_lisp_error([&] { bit_array_op(16, x, x, Cnil); }, &err));
  EXPECT_STREQ(err.message, "~S is an invalid logical operator.");
  vs_top -= 2;
}

}  // namespace
