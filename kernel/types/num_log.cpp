// num_log.cpp: integers as infinite two's complement bit strings: the
// BOOLE family, LOGBITP, ASH, LOGCOUNT, INTEGER-LENGTH, and the operations
// on whole bit vectors and bit arrays.  Bignums are sign-magnitude; their
// two's complement words are made on the fly while an operation runs.
#include <limits.h>
#include <string.h>

#include "types/num.h"
#include "types/bits.h"

LISP_SYMBOL_IN(init_num_log, sLbit, "BIT");
LISP_SYMBOL_IN(init_num_log, sLldb, "LDB");

// The sixteen word operations, indexed by the code of their BOOLE- constant.
static uint32_t b_clr_op(uint32_t, uint32_t) { return 0; }
static uint32_t and_op(uint32_t a, uint32_t b) { return a & b; }
static uint32_t andc2_op(uint32_t a, uint32_t b) { return a & ~b; }
static uint32_t b_1_op(uint32_t a, uint32_t) { return a; }
static uint32_t andc1_op(uint32_t a, uint32_t b) { return ~a & b; }
static uint32_t b_2_op(uint32_t, uint32_t b) { return b; }
static uint32_t xor_op(uint32_t a, uint32_t b) { return a ^ b; }
static uint32_t ior_op(uint32_t a, uint32_t b) { return a | b; }
static uint32_t nor_op(uint32_t a, uint32_t b) { return ~(a | b); }
static uint32_t eqv_op(uint32_t a, uint32_t b) { return ~(a ^ b); }
static uint32_t b_c2_op(uint32_t, uint32_t b) { return ~b; }
static uint32_t orc2_op(uint32_t a, uint32_t b) { return a | ~b; }
static uint32_t b_c1_op(uint32_t a, uint32_t) { return ~a; }
static uint32_t orc1_op(uint32_t a, uint32_t b) { return ~a | b; }
static uint32_t nand_op(uint32_t a, uint32_t b) { return ~(a & b); }
static uint32_t b_set_op(uint32_t, uint32_t) { return ~0u; }

extern "C" const bool_op boole_ops[16] = {b_clr_op, and_op,  andc2_op, b_1_op,  andc1_op, b_2_op,
                                          xor_op,   ior_op,  nor_op,   eqv_op,  b_c2_op,  orc2_op,
                                          b_c1_op,  orc1_op, nand_op,  b_set_op};

static const char *const boole_names[16] = {
    "BOOLE-CLR", "BOOLE-AND", "BOOLE-ANDC2", "BOOLE-1",   "BOOLE-ANDC1", "BOOLE-2",
    "BOOLE-XOR", "BOOLE-IOR", "BOOLE-NOR",   "BOOLE-EQV", "BOOLE-C2",    "BOOLE-ORC2",
    "BOOLE-C1",  "BOOLE-ORC1", "BOOLE-NAND", "BOOLE-SET"};

extern "C" int32_t count_int_bits(uint32_t w) { return __builtin_popcount(w); }
extern "C" int32_t int_bit_length(uint32_t w) { return w ? 32 - __builtin_clz(w) : 0; }

// ---------------------------------------------------------------------------
// Two's complement view of kernel integers

// Reads the two's complement words of x from the least significant up; a
// negative magnitude is negated on the way (0 minus it, with a borrow).
struct twos_reader {
  const uint32_t *lsw;   // the least significant magnitude word
  int32_t n;             // magnitude words
  bool negative;
  uint32_t carry;
  int32_t i;
  explicit twos_reader(GEN x)
      : lsw(x + lgef(x) - 1), n(lgef(x) - 2), negative(signe(x) < 0), carry(1), i(0) {}
  uint32_t extension() const { return negative ? ~0u : 0u; }
  uint32_t next() {
    uint32_t m = i < n ? lsw[-i] : 0;
    i++;
    if (!negative) return m;
    uint32_t w = ~m + carry;
    carry = carry && m == 0;
    return w;
  }
};

// May signal.
// f(x, y) of two kernel integers, a fresh number on the scratch stack (or
// gzero).
static GEN twos_op(GEN x, GEN y, bool_op f) {
  twos_reader rx(x), ry(y);
  int32_t n = rx.n > ry.n ? rx.n : ry.n;
  bool negative = f(rx.extension(), ry.extension()) == ~0u;
  // One spare word: a negative result of n all-zero words is -2^(32n).
  GEN z = cgeti(n + 3);
  uint32_t carry = 1;
  for (int32_t i = 0; i < n; i++) {
    uint32_t w = f(rx.next(), ry.next());
    if (negative) {
      uint32_t m = ~w + carry;
      carry = carry && w == 0;
      w = m;
    }
    z[n + 2 - i] = w;
  }
  z[2] = negative && carry ? 1 : 0;
  int32_t first = 2;
  while (first < n + 3 && z[first] == 0) first++;
  if (first == n + 3) {
    avma += (uintptr_t)(n + 3) * 4;
    return gzero;
  }
  int32_t drop = first - 2, len = n + 3 - drop;
  GEN r = z + drop;
  r[0] = 0x01010000u | (uint32_t)len;
  r[1] = (negative ? 0xff000000u : 0x01000000u) | (uint32_t)len;
  avma += (uintptr_t)drop * 4;
  return r;
}

// ---------------------------------------------------------------------------
// Integers of at most two magnitude words, in a 128-bit register

// True when x is a bignum whose value v is r, outside the fixnum range: x
// itself is then the result, and no new number is made.
static inline bool bignum_of_value(object x, __int128 v, __int128 r) {
  return v == r && type_of(x) == t_bignum && (r < INT32_MIN || r > INT32_MAX);
}

// f of two 128-bit two's complement values, word by word.
static inline __int128 small_log_op(__int128 a, __int128 b, bool_op f) {
  if (f == and_op) return a & b;
  if (f == xor_op) return a ^ b;
  if (f == ior_op) return a | b;
  unsigned __int128 x = (unsigned __int128)a, y = (unsigned __int128)b, r = 0;
  for (int32_t i = 0; i < 128; i += 32) r |= (unsigned __int128)f((uint32_t)(x >> i), (uint32_t)(y >> i)) << i;
  return (__int128)r;
}

// Allocates; may signal.
// Folds f over the value-stack arguments (at least two, all integers).
extern "C" object log_op(bool_op f) {
  if (vs_nargs < 2) FEtoo_few_arguments(vs_base, vs_top);
  bool all_fixnums = true;
  for (object *p = vs_base; p < vs_top; p++) all_fixnums = all_fixnums && type_of(*p) == t_fixnum;
  if (all_fixnums) {
    uint32_t r = (uint32_t)fix(vs_base[0]);
    for (object *p = vs_base + 1; p < vs_top; p++) r = f(r, (uint32_t)fix(*p));
    return make_fixnum((int32_t)r);
  }
  // Operands of at most two words give results within 2^64 of zero: they
  // fold in a register, and no scratch number is made for them.
  __int128 r, v;
  bool small = small_int_value(vs_base[0], &r);
  for (object *p = vs_base + 1; small && p < vs_top; p++)
    if ((small = small_int_value(*p, &v))) r = small_log_op(r, v, f);
  if (small) return make_integer_int128(r);
  uint32_t b0[3], b1[3];
  uintptr_t av = avma;
  GEN g = int_gen(vs_base[0], b0);
  for (object *p = vs_base + 1; p < vs_top; p++) g = twos_op(g, int_gen(*p, b1), f);
  object o = make_integer(g);
  avma = av;
  return o;
}

extern "C" int fix_bitp(object x, int32_t n) {
  if (n >= 31) return fix(x) < 0;
  return (fix(x) >> n) & 1;
}

extern "C" int big_bitp(object x, int32_t n) {
  GEN u = as_bignum(x)->big_self;
  int32_t nwords = lgef(u) - 2, word = n / 32;
  if (word >= nwords) return signe(u) < 0;
  const uint32_t *lsw = u + lgef(u) - 1;
  uint32_t w = lsw[-word];
  if (signe(u) < 0) {
    bool lower_zero = true;
    for (int32_t i = 0; i < word && lower_zero; i++) lower_zero = lsw[-i] == 0;
    w = ~w + (lower_zero ? 1 : 0);
  }
  return (w >> (n % 32)) & 1;
}

// May signal.
extern "C" int32_t count_bits(object x) {
  if (type_of(x) == t_fixnum) return count_int_bits((uint32_t)(fix(x) ^ (fix(x) >> 31)));
  if (type_of(x) != t_bignum) num_wrong_type(NK_INTEGER, x);
  GEN u = as_bignum(x)->big_self;
  const uint32_t *lsw = u + lgef(u) - 1;
  int32_t n = lgef(u) - 2, count = 0;
  // For negative x the zero bits of x are the one bits of -1 - x = |x| - 1.
  uint32_t borrow = signe(u) < 0 ? 1 : 0;
  for (int32_t i = 0; i < n; i++) {
    uint32_t m = lsw[-i];
    uint32_t w = m - borrow;
    borrow = borrow && m == 0;
    count += count_int_bits(w);
  }
  return count;
}

// Allocates; may signal.
// x * 2^n rounded toward minus infinity.
extern "C" object shift_integer(object x, int32_t n) {
  if (type_of(x) == t_fixnum) {
    int32_t v = fix(x);
    if (n >= 1) {
      if (n < 32) return make_integer_int64((int64_t)v * ((int64_t)1 << n));
      if (n < 64) return make_integer_int128((__int128)v << n);
      uint32_t buf[3];
      uintptr_t av = avma;
      object r = make_integer(shifti(fixnum_gen(v, buf), n));
      avma = av;
      return r;
    }
    if (n >= -31) return make_fixnum(v >> -n);
    return small_fixnum(v < 0 ? -1 : 0);
  }
  // A bignum of at most two words moved right, or left by less than 64
  // bits, stays within 2^127 of zero: no scratch number is made for it.
  __int128 v;
  if (n < 64 && small_int_value(x, &v)) {
    if (n == 0 && bignum_of_value(x, v, v)) return x;
    return make_integer_int128(n >= 0 ? v << n : v >> (n < -127 ? 127 : -n));
  }
  GEN u = as_bignum(x)->big_self;
  uintptr_t av = avma;
  GEN r = shifti(u, n);
  // Truncation of a negative magnitude that lost one bits is one too high.
  if (n < 0 && signe(u) < 0 && vali(u) < -(int64_t)n) r = addsi(-1, r);
  object o = make_integer(r);
  avma = av;
  return o;
}

// ---------------------------------------------------------------------------
// Byte fields

// The words of a kernel integer's two's complement, word 0 the least
// significant, each read on its own: a negative magnitude's words are 0
// below its lowest nonzero word, negated at it and complemented above it;
// past the magnitude every word is all sign bits.
struct twos_words {
  const uint32_t *lsw;
  int64_t n;
  bool negative;
  int64_t low;
  explicit twos_words(GEN x) : lsw(x + lgef(x) - 1), n(lgef(x) - 2), negative(signe(x) < 0), low(0) {
    if (negative)
      while (lsw[-low] == 0) low++;
  }
  uint32_t operator[](int64_t i) const {
    if (i >= n) return negative ? ~0u : 0u;
    uint32_t m = lsw[-i];
    if (!negative) return m;
    return i < low ? 0u : i == low ? 0u - m : ~m;
  }
  // The 32 bits from bit 32 * i + b, b below 32.
  uint32_t bits(int64_t i, int32_t b) const {
    return b == 0 ? (*this)[i] : (*this)[i] >> b | (*this)[i + 1] << (32 - b);
  }
};

static inline uint64_t low_mask(int32_t size) { return size >= 64 ? ~(uint64_t)0 : ((uint64_t)1 << size) - 1; }

// Fields of at most this many bits are read from the words.  A kernel
// number holds (ASH 1 size) for them, as LDB's definition computes it;
// past them that may fail, and the definition is followed for its error.
constexpr int32_t WORD_FIELD_LIMIT = 32 * (INT_MAX_WORDS - 500);

// Allocates; may signal.
// A field computed as LDB's definition writes it,
// (LOGANDC2 (ASH x (- pos)) (- (ASH 1 size))).
static object field_by_definition(object x, int32_t size, int32_t pos) {
  object a = shift_integer(x, -pos);
  object b = number_negate(shift_integer(small_fixnum(1), size));
  return vs_call3(Lboole, small_fixnum(2), a, b);
}

// Allocates; may signal.
// The SIZE bits of integer X from bit POS up, size and pos not negative,
// read from X's words without a number made on the way: a fixnum when it
// fits.
extern "C" object integer_field(object x, int32_t size, int32_t pos) {
  if (size > WORD_FIELD_LIMIT) return field_by_definition(x, size, pos);
  if (type_of(x) == t_fixnum) {
    int64_t v = fix(x) >> (pos < 31 ? pos : 31);
    if (size <= 64 || v >= 0) return make_integer_uint64((uint64_t)v & low_mask(size), 1);
  }
  uint32_t buf[3];
  twos_words w(int_gen(x, buf));
  int64_t k = pos / 32;
  int32_t b = pos % 32;
  if (size <= 64) {
    uint64_t v = (uint64_t)w.bits(k + 1, b) << 32 | w.bits(k, b);
    return make_integer_uint64(v & low_mask(size), 1);
  }
  // A natural number whose bits from POS up all lie in the field is only
  // shifted.
  if (!w.negative && 32 * w.n <= (int64_t)pos + size) return shift_integer(x, -pos);
  int32_t words = size / 32 + (size % 32 != 0);
  uintptr_t av = avma;
  GEN z = cgeti(words + 2);
  for (int32_t i = 0; i < words; i++) z[words + 1 - i] = w.bits(k + i, b);
  if (size % 32) z[2] &= (1u << (size % 32)) - 1;
  int32_t first = 2;
  while (first < words + 2 && z[first] == 0) first++;
  object r = small_fixnum(0);
  if (first < words + 2) {
    int32_t len = words + 4 - first;
    GEN u = z + (first - 2);
    u[0] = 0x01010000u | (uint32_t)len;
    u[1] = 0x01000000u | (uint32_t)len;
    r = make_integer(u);
  }
  avma = av;
  return r;
}

// Allocates; may signal.
// (LDB (BYTE size pos) x) for SIZE and POS not negative, called directly
// by compiled code: anything but an integer goes to LDB itself, whose
// checks and errors stay its own.
extern "C" object integer_ldb(object x, int32_t size, int32_t pos) {
  if ((size | pos) < 0) return vs_call3(siLldb_field, make_fixnum(size), make_fixnum(pos), x);
  if (integerp(x)) return integer_field(x, size, pos);
  return ifuncall2(sLldb, make_cons(make_fixnum(size), make_fixnum(pos)), x);
}

// ---------------------------------------------------------------------------
// Lisp functions

// The word operations of the four folds on two's complement values of any
// width, for the two-argument case computed in a register.
struct and_bits { template <class T> static T apply(T a, T b) { return a & b; } };
struct ior_bits { template <class T> static T apply(T a, T b) { return a | b; } };
struct xor_bits { template <class T> static T apply(T a, T b) { return a ^ b; } };
struct eqv_bits { template <class T> static T apply(T a, T b) { return ~(a ^ b); } };

// Allocates.
// The operation on two integers of at most two words each, in a register;
// false, with nothing made, for any other arguments.
template <class Bits>
static inline bool small_logical(object x, object y, object *result) {
  if (type_of(x) == t_fixnum && type_of(y) == t_fixnum) {
    *result = CMPmake_fixnum(Bits::apply(fix(x), fix(y)));
    return true;
  }
  __int128 a, b;
  if (!(integerp(x) && integerp(y) && small_int_value(x, &a) && small_int_value(y, &b))) return false;
  __int128 r = Bits::apply(a, b);
  *result = bignum_of_value(x, a, r) ? x : bignum_of_value(y, b, r) ? y : make_integer_int128(r);
  return true;
}

// Allocates; may signal.
template <class Bits>
static void fold_logical(bool_op f, int32_t identity) {
  object r;
  if (vs_nargs == 2 && small_logical<Bits>(vs_base[0], vs_base[1], &r)) RETURN_VS1(r);
  num_check_args(NK_INTEGER);
  if (vs_nargs == 0) RETURN_VS1(make_fixnum(identity));
  if (vs_nargs == 1) RETURN_VS1(vs_base[0]);
  RETURN_VS1(log_op(f));
}

LISP_VS_FUNCTION(init_num_log, "LOGIOR", Llogior) { fold_logical<ior_bits>(ior_op, 0); }
LISP_VS_FUNCTION(init_num_log, "LOGXOR", Llogxor) { fold_logical<xor_bits>(xor_op, 0); }
LISP_VS_FUNCTION(init_num_log, "LOGAND", Llogand) { fold_logical<and_bits>(and_op, -1); }
LISP_VS_FUNCTION(init_num_log, "LOGEQV", Llogeqv) { fold_logical<eqv_bits>(eqv_op, -1); }

// Allocates; may signal.
// The two-argument call from compiled code: integers within two words in a
// register, any other arguments through the value-stack entry, whose checks
// and errors are the function's own.
template <class Bits>
static inline object logical2(object x, object y, void (*entry)(void)) {
  object r;
  return small_logical<Bits>(x, y, &r) ? r : vs_call2(entry, x, y);
}

// Allocates; may signal.
// The same with a fixnum second argument, as a C int.
template <class Bits>
static inline object logical_fix(object x, int32_t y, void (*entry)(void)) {
  __int128 a;
  if (integerp(x) && small_int_value(x, &a)) {
    __int128 r = Bits::apply(a, (__int128)y);
    return bignum_of_value(x, a, r) ? x : make_integer_int128(r);
  }
  return vs_call2(entry, x, CMPmake_fixnum(y));
}

extern "C" object integer_logior2(object x, object y) { return logical2<ior_bits>(x, y, Llogior); }
extern "C" object integer_logxor2(object x, object y) { return logical2<xor_bits>(x, y, Llogxor); }
extern "C" object integer_logand2(object x, object y) { return logical2<and_bits>(x, y, Llogand); }
extern "C" object integer_logeqv2(object x, object y) { return logical2<eqv_bits>(x, y, Llogeqv); }
extern "C" object integer_logior_fix(object x, int32_t y) { return logical_fix<ior_bits>(x, y, Llogior); }
extern "C" object integer_logxor_fix(object x, int32_t y) { return logical_fix<xor_bits>(x, y, Llogxor); }
extern "C" object integer_logand_fix(object x, int32_t y) { return logical_fix<and_bits>(x, y, Llogand); }
extern "C" object integer_logeqv_fix(object x, int32_t y) { return logical_fix<eqv_bits>(x, y, Llogeqv); }

// May signal.
static int32_t logical_operator(object op) {
  int32_t code = fixint(op);
  if (code < 0 || code > 15) FEerror("~S is an invalid logical operator.", 1, op);
  return code;
}

LISP_VS_FUNCTION(init_num_log, "BOOLE", Lboole) {
  check_arg(3);
  num_check(&vs_base[1], NK_INTEGER);
  num_check(&vs_base[2], NK_INTEGER);
  bool_op f = boole_ops[logical_operator(vs_base[0])];
  vs_base++;
  object r = log_op(f);
  vs_base--;
  RETURN_VS1(r);
}

LISP_VS_FUNCTION(init_num_log, "LOGBITP", Llogbitp) {
  check_arg(2);
  object index = num_check(&vs_base[0], NK_NONNEG_INTEGER);
  object x = num_check(&vs_base[1], NK_INTEGER);
  if (type_of(index) == t_bignum) RETURN_VS1(integer_sign(x) < 0 ? Ct : Cnil);
  int bit = type_of(x) == t_fixnum ? fix_bitp(x, fix(index)) : big_bitp(x, fix(index));
  RETURN_VS1(bit ? Ct : Cnil);
}

LISP_VS_FUNCTION(init_num_log, "ASH", Lash) {
  check_arg(2);
  object x = num_check(&vs_base[0], NK_INTEGER);
  object count = num_check(&vs_base[1], NK_INTEGER);
  if (type_of(count) == t_fixnum) RETURN_VS1(shift_integer(x, fix(count)));
  if (integer_sign(count) < 0) RETURN_VS1(small_fixnum(integer_sign(x) < 0 ? -1 : 0));
  if (integer_sign(x) == 0) RETURN_VS1(small_fixnum(0));
  FEerror("Insufficient memory.", 0);
}

// Allocates; may signal.
// ASH by a count known to be a fixnum, from compiled code: a non-integer x
// goes through the value-stack entry for its error.
extern "C" object integer_ash(object x, int32_t n) {
  if (integerp(x)) return shift_integer(x, n);
  return vs_call2(Lash, x, CMPmake_fixnum(n));
}

// (LDB-FIELD size position x): (LDB (BYTE size position) x) for a size
// and a position that are non-negative fixnums, without the byte
// specifier, for LDB and compiled code.
SI_VS_FUNCTION(init_num_log, "LDB-FIELD", siLldb_field) {
  check_arg(3);
  int32_t size = fixnnint(vs_base[0]), pos = fixnnint(vs_base[1]);
  RETURN_VS1(integer_ldb(vs_base[2], size, pos));
}

LISP_VS_FUNCTION(init_num_log, "LOGCOUNT", Llogcount) {
  check_arg(1);
  RETURN_VS1(make_fixnum(count_bits(num_check(&vs_base[0], NK_INTEGER))));
}

LISP_VS_FUNCTION(init_num_log, "INTEGER-LENGTH", Linteger_length) {
  check_arg(1);
  object x = num_check(&vs_base[0], NK_INTEGER);
  if (type_of(x) == t_fixnum) {
    int32_t v = fix(x);
    RETURN_VS1(make_fixnum(int_bit_length((uint32_t)(v ^ (v >> 31)))));
  }
  GEN u = as_bignum(x)->big_self;
  int32_t n = lgef(u) - 2;
  uint32_t top = u[2];
  int32_t length = 32 * (n - 1) + int_bit_length(top);
  if (signe(u) < 0 && (top & (top - 1)) == 0) {
    bool power_of_two = true;
    for (int32_t i = 3; i < lgef(u) && power_of_two; i++) power_of_two = u[i] == 0;
    if (power_of_two) length--;
  }
  RETURN_VS1(make_fixnum(length));
}

// ---------------------------------------------------------------------------
// Bit vectors and bit arrays

// The bits of a bit vector or bit array: body, bit offset in its first
// byte, and length.
struct bit_span {
  uint8_t *self;
  int32_t offset;
  int32_t length;
};

static bool bit_arrayp(object x) { return type_of(x) == t_array && as_array(x)->a_elttype == aet_bit; }

static bit_span span_of(object x) {
  if (type_of(x) == t_bitvector)
    return {(uint8_t *)as_bitvector(x)->bv_self, as_bitvector(x)->bv_offset, as_bitvector(x)->bv_dim};
  return {(uint8_t *)as_array(x)->a_self, as_array(x)->a_offset, as_array(x)->a_dim};
}

// True when a and b have the same shape: bit vectors of one length, or bit
// arrays of one rank and the same dimensions.
static bool same_shape(object a, object b) {
  if (type_of(a) == t_bitvector) return type_of(b) == t_bitvector && as_bitvector(a)->bv_dim == as_bitvector(b)->bv_dim;
  if (!bit_arrayp(a) || !bit_arrayp(b) || as_array(a)->a_rank != as_array(b)->a_rank) return false;
  for (int32_t i = 0; i < as_array(a)->a_rank; i++)
    if (as_array(a)->a_dims[i] != as_array(b)->a_dims[i]) return false;
  return true;
}

// Signals.
[[noreturn]] static void illegal_bit_arguments(void) {
  FEerror("Illegal arguments for bit-array operation.", 0);
}

// A fresh zeroed bit vector of n bits.  The object exists before its body
// is allocated, so a collection meets no loose relocatable pointer.
static object make_bit_vector(int32_t n) {
  object v = alloc_object(t_bitvector);
  as_bitvector(v)->bv_displaced = Cnil;
  as_bitvector(v)->bv_hasfillp = 0;
  as_bitvector(v)->bv_elttype = aet_bit;
  as_bitvector(v)->bv_self = nullptr;
  as_bitvector(v)->bv_fillp = as_bitvector(v)->bv_dim = 0;
  as_bitvector(v)->bv_adjustable = 0;
  as_bitvector(v)->bv_offset = 0;
  int32_t bytes = (n + 7) / 8;
  char *body = alloc_relblock(bytes ? bytes : 1);
  memset(body, 0, bytes);
  as_bitvector(v)->bv_self = body;
  as_bitvector(v)->bv_fillp = as_bitvector(v)->bv_dim = n;
  return v;
}

// A fresh zeroed bit array with the dimensions of x.
static object make_bit_array_like(object x) {
  object a = alloc_object(t_array);
  as_array(a)->a_displaced = Cnil;
  as_array(a)->a_rank = 0;
  as_array(a)->a_elttype = aet_bit;
  as_array(a)->a_self = nullptr;
  as_array(a)->a_adjustable = 0;
  as_array(a)->a_offset = 0;
  as_array(a)->a_dim = 0;
  as_array(a)->a_dims = nullptr;
  int32_t rank = as_array(x)->a_rank;
  int32_t *dims = (int32_t *)alloc_relblock(rank ? rank * 4 : 4);
  memcpy(dims, as_array(x)->a_dims, (size_t)rank * 4);
  as_array(a)->a_dims = dims;
  as_array(a)->a_rank = (int16_t)rank;
  int32_t n = as_array(x)->a_dim;
  int32_t bytes = (n + 7) / 8;
  char *body = alloc_relblock(bytes ? bytes : 1);
  memset(body, 0, bytes);
  as_array(a)->a_self = (object *)body;
  as_array(a)->a_dim = n;
  return a;
}

// Allocates.
static object fresh_like(object x) {
  return type_of(x) == t_bitvector ? make_bit_vector(as_bitvector(x)->bv_dim) : make_bit_array_like(x);
}

// r := op(x, y) over r's bits, a word at a time; each operation works on
// a word or on a pair of words alike.
template <class F>
static void combine_with(bit_span r, bit_span x, bit_span y, F f) {
  bits::combine(r.self, r.offset, x.self, x.offset, y.self, y.offset, r.length, f);
}

static void combine_bits(bit_span r, bit_span x, bit_span y, int op) {
  switch (op) {
    case 0: return combine_with(r, x, y, [](auto a, auto) { return a ^ a; });
    case 1: return combine_with(r, x, y, [](auto a, auto b) { return a & b; });
    case 2: return combine_with(r, x, y, [](auto a, auto b) { return a & ~b; });
    case 3: return combine_with(r, x, y, [](auto a, auto) { return a; });
    case 4: return combine_with(r, x, y, [](auto a, auto b) { return ~a & b; });
    case 5: return combine_with(r, x, y, [](auto, auto b) { return b; });
    case 6: return combine_with(r, x, y, [](auto a, auto b) { return a ^ b; });
    case 7: return combine_with(r, x, y, [](auto a, auto b) { return a | b; });
    case 8: return combine_with(r, x, y, [](auto a, auto b) { return ~(a | b); });
    case 9: return combine_with(r, x, y, [](auto a, auto b) { return ~(a ^ b); });
    case 10: return combine_with(r, x, y, [](auto, auto b) { return ~b; });
    case 11: return combine_with(r, x, y, [](auto a, auto b) { return a | ~b; });
    case 12: return combine_with(r, x, y, [](auto a, auto) { return ~a; });
    case 13: return combine_with(r, x, y, [](auto a, auto b) { return ~a | b; });
    case 14: return combine_with(r, x, y, [](auto a, auto b) { return ~(a & b); });
    default: return combine_with(r, x, y, [](auto a, auto) { return ~(a ^ a); });
  }
}

static int64_t bit_address(bit_span s) { return (int64_t)(uintptr_t)s.self * 8 + s.offset; }

static bool overlaps_apart(bit_span r, bit_span x) {
  int64_t d = bit_address(r) - bit_address(x);
  if (d < 0) d = -d;
  return d > 0 && d < r.length;
}

SI_VS_FUNCTION(init_num_log, "BIT-ARRAY-OP", siLbit_array_op) {
  check_arg(4);
  object x = vs_base[1], y = vs_base[2], r = vs_base[3];
  if (!(type_of(x) == t_bitvector || bit_arrayp(x)) || !same_shape(x, y)) illegal_bit_arguments();
  if (r == Ct) r = x;
  else if (r != Cnil && !same_shape(x, r)) illegal_bit_arguments();
  int op = logical_operator(vs_base[0]);
  if (r == Cnil) {
    r = fresh_like(x);
  }
  bit_span rs = span_of(r);
  if (overlaps_apart(rs, span_of(x)) || overlaps_apart(rs, span_of(y))) {
    object tmp = fresh_like(x);
    bit_span ts = span_of(tmp), rs2 = span_of(r);
    combine_bits(ts, span_of(vs_base[1]), span_of(vs_base[2]), op);
    bits::copy(rs2.self, rs2.offset, ts.self, ts.offset, ts.length);
  } else {
    combine_bits(rs, span_of(vs_base[1]), span_of(vs_base[2]), op);
  }
  RETURN_VS1(r);
}

// Allocates; may signal.
extern "C" void init_num_log(void) {
  for (int i = 0; i < 16; i++) make_constant(boole_names[i], make_fixnum(i));
  init_num_log_registrations();
}
