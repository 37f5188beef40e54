// character.cpp: the character table, character names and the character
// functions.
#include "types/chars.h"

#include "types/argcheck.h"

#include <string.h>

// Implements characters for the Lisp system: digit weights, comparison, coercion, names, and the
// Lisp functions built on them. init_character must run first, since it fills the character table
// and makes the name strings that CHAR-NAME and NAME-CHAR use. A Lisp function finds its arguments
// on the value stack from vs_base up to vs_top, checks them there, and leaves one result through
// RETURN_VS1. The comparison functions share three loops, which take a C comparison as a
// parameter. The characters made here have font 0 and bits 0, so requests for other fonts or bits
// give NIL.
WORLD struct character character_table1[384];
WORLD object STreturn, STspace, STrubout, STpage, STtab, STbackspace, STlinefeed, STnewline;

/* ---------------------------------------------------------------------- *
 * C helpers
 * ---------------------------------------------------------------------- */

extern "C" int digitp(int c, int radix) {
  // Decimal digits need only a radix of at least 2 and above their value: '7' in radix 8 gives 7,
  // '9' in radix 8 gives -1.
  if (is_digit(c)) {
    int w = c - '0';
    return radix >= 2 && w < radix ? w : -1;
  }
  // Letters begin at weight 10, so no radix below 11 has any. Case does not matter: 'f' in radix
  // 16 becomes 'F' - 'A' + 10 = 15, while 'g' gives 16 and so -1.
  if (radix < 11 || radix > 36 || !is_alpha(c)) return -1;
  int w = char_upcase(c) - 'A' + 10;
  return w < radix ? w : -1;
}

extern "C" int digit_weight(int w, int radix) {
  // The inverse of digitp, with -1 for a weight the radix lacks. Weight 11 in radix 16 gives 'A' +
  // 1 = 'B'; letters come out in upper case.
  if (radix < 2 || radix > 36 || w < 0 || w >= radix) return -1;
  return w < 10 ? '0' + w : 'A' + w - 10;
}

// The code, font and bits as one word: the word after the header.
static inline uint32_t char_word(object x) {
  // Code sits in the low 16 bits, font from bit 16 and bits from bit 24. Code 65 with font 1 gives
  // 65 + 65536 = 65601. The casts come before the shifts so that the top field is shifted as
  // unsigned.
  return (uint32_t)as_character(x)->ch_code | (uint32_t)as_character(x)->ch_font << 16 | (uint32_t)as_character(x)->ch_bits << 24;
}

static inline int sign_of(int d) { return (d > 0) - (d < 0); }

// Compares contents, not addresses, so two separate objects with the same code, font and bits are
// equal.
extern "C" int char_eq(object x, object y) { return char_word(x) == char_word(y); }

extern "C" int char_cmp(object x, object y) {
  // Font decides first, then bits, then code: code 65 in font 1 comes after code 90 in font 0.
  // This is not the numeric order of char_word, where bits outweigh font, but it gives 0 in
  // exactly the cases where char_eq is true.
  if (as_character(x)->ch_font != as_character(y)->ch_font) return sign_of(as_character(x)->ch_font - as_character(y)->ch_font);
  if (as_character(x)->ch_bits != as_character(y)->ch_bits) return sign_of(as_character(x)->ch_bits - as_character(y)->ch_bits);
  return sign_of(as_character(x)->ch_code - as_character(y)->ch_code);
}

// Font and bits are left out here, so the comparisons built on this ignore them as well as case.
static inline int folded_code(object x) { return char_upcase(as_character(x)->ch_code); }

extern "C" int char_equal(object x, object y) { return folded_code(x) == folded_code(y); }

// 'a' against 'B' compares 65 with 66 and gives -1, whereas char_cmp compares 97 with 66 and gives
// 1.
extern "C" int char_compare(object x, object y) { return sign_of(folded_code(x) - folded_code(y)); }

// Allocates; may signal.
// A fixnum 0..255, a character, or a symbol or string of length 1; anything
// else is replaced through the correctable wrong-type error.
extern "C" object coerce_to_character(object x) {
  // A replacement goes through the same tests as the first object, so the loop ends only with a
  // character or by leaving through the error.
  for (;;) {
    switch (type_of(x)) {
      case t_fixnum:
        if (fix(x) >= 0 && fix(x) < CHCODELIM) return code_char(fix(x));
        break;
      case t_character: return x;
      case t_symbol:
      case t_string:
        // Symbols and strings are both read through the string view, so this relies on a symbol
        // keeping its name's length and bytes where a string does.
        if (as_string(x)->st_fillp == 1) return code_char(string_bytes(x)[0]);
        break;
      default: break;
    }
    x = ask_replacement(x, make_ordinary("CHARACTER"));
  }
}

/* ---------------------------------------------------------------------- *
 * Character names
 * ---------------------------------------------------------------------- */

// The order in which NAME-CHAR tries the names.
struct char_name { object *name; int code; };
// The entries hold addresses of the variables because the strings do not exist until
// init_character makes them. Code 10 has two names here, LINEFEED and NEWLINE; name_of_code gives
// back NEWLINE for it.
static const char_name name_order[] = {
    {&STreturn, 13}, {&STspace, 32},    {&STrubout, 127},   {&STpage, 12},
    {&STtab, 9},     {&STbackspace, 8}, {&STlinefeed, 10}, {&STnewline, 10},
};

static object name_of_code(int code) {
  switch (code) {
    case 8: return STbackspace;
    case 9: return STtab;
    case 10: return STnewline;
    case 12: return STpage;
    case 13: return STreturn;
    case 32: return STspace;
    case 127: return STrubout;
    default: return Cnil;
  }
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

static inline object lisp_bool(bool b) { return b ? Ct : Cnil; }

// Allocates; may signal.
// The one character argument of a predicate or accessor.
static object char_arg(void) {
  check_arg(1);
  return check_type_character(&vs_base[0]);
}

// The test for a character with no font and no bits; predicates that skip it look at the code
// alone.
static inline bool plain(object c) { return as_character(c)->ch_font == 0 && as_character(c)->ch_bits == 0; }

LISP_VS_FUNCTION(init_character_function, "STANDARD-CHAR-P", Lstandard_char_p) {
  object c = char_arg();
  int code = as_character(c)->ch_code;
  // Newline is the one control code admitted; tab, code 9, has a name but gives NIL.
  RETURN_VS1(lisp_bool(plain(c) && ((code >= 32 && code <= 126) || code == 10)));
}

LISP_VS_FUNCTION(init_character_function, "GRAPHIC-CHAR-P", Lgraphic_char_p) {
  object c = char_arg();
  RETURN_VS1(lisp_bool(plain(c) && as_character(c)->ch_code >= 32));
}

LISP_VS_FUNCTION(init_character_function, "STRING-CHAR-P", Lstring_char_p) { RETURN_VS1(lisp_bool(plain(char_arg()))); }

LISP_VS_FUNCTION(init_character_function, "ALPHA-CHAR-P", Lalpha_char_p) { RETURN_VS1(lisp_bool(is_alpha(as_character(char_arg())->ch_code))); }

LISP_VS_FUNCTION(init_character_function, "UPPER-CASE-P", Lupper_case_p) { RETURN_VS1(lisp_bool(is_upper(as_character(char_arg())->ch_code))); }

LISP_VS_FUNCTION(init_character_function, "LOWER-CASE-P", Llower_case_p) { RETURN_VS1(lisp_bool(is_lower(as_character(char_arg())->ch_code))); }

LISP_VS_FUNCTION(init_character_function, "BOTH-CASE-P", Lboth_case_p) { RETURN_VS1(lisp_bool(is_alpha(as_character(char_arg())->ch_code))); }

LISP_VS_FUNCTION(init_character_function, "ALPHANUMERICP", Lalphanumericp) {
  int code = as_character(char_arg())->ch_code;
  RETURN_VS1(lisp_bool(is_alpha(code) || is_digit(code)));
}

LISP_VS_FUNCTION(init_character_function, "DIGIT-CHAR-P", Ldigit_char_p) {
  check_arg_count(1, 2);
  object c = check_type_character(&vs_base[0]);
  int radix = 10;
  if (vs_nargs == 2) {
    object r = check_type_non_negative_integer(&vs_base[1]);
    // A bignum must be turned away before fix, which reads fixnums.
    if (type_of(r) == t_bignum) RETURN_VS1(Cnil);
    radix = fix(r);
  }
  if (!plain(c)) RETURN_VS1(Cnil);
  int w = digitp(as_character(c)->ch_code, radix);
  RETURN_VS1(w < 0 ? Cnil : make_fixnum(w));
}

// Allocates; may signal.
// Every argument of a comparison is checked before any is compared.
static void check_char_args(void) {
  if (vs_nargs < 1) FEtoo_few_arguments(vs_base, vs_top);
  // The results are dropped, so the comparison loops read whatever the stack slots hold after the
  // checks.
  for (object *p = vs_base; p < vs_top; p++) check_type_character(p);
}

// Allocates; may signal.
// CHAR= and CHAR-EQUAL: each argument against its predecessor.
static void chars_all_equal(int (*same)(object, object)) {
  check_char_args();
  // Equality carries over from neighbour to neighbour, so adjacent pairs are enough. A single
  // argument skips the loop and gives T.
  for (object *p = vs_base + 1; p < vs_top; p++)
    if (!same(p[-1], p[0])) RETURN_VS1(Cnil);
  RETURN_VS1(Ct);
}

// Allocates; may signal.
// CHAR/= and CHAR-NOT-EQUAL: every pair.
static void chars_all_different(int (*same)(object, object)) {
  check_char_args();
  // Difference does not carry over: in a, b, a both neighbouring pairs differ, and only the
  // comparison of the third with the first finds the match. The work therefore grows with the
  // square of the argument count.
  for (object *p = vs_base + 1; p < vs_top; p++)
    for (object *q = vs_base; q < p; q++)
      if (same(*q, *p)) RETURN_VS1(Cnil);
  RETURN_VS1(Ct);
}

// Allocates; may signal.
// The ordering comparisons: NIL as soon as sign x c < threshold, where c
// compares an argument with its predecessor.
static void chars_ordered(int (*cmp)(object, object), int sign, int threshold) {
  check_char_args();
  // For CHAR< (sign 1, threshold 1), a then b gives 1 and goes on, while a then a gives 0, below
  // 1, and ends with NIL. For CHAR>= (sign -1, threshold 0), a then a gives 0 and passes, while a
  // then b gives -1 and ends with NIL.
  for (object *p = vs_base + 1; p < vs_top; p++)
    if (sign * cmp(p[0], p[-1]) < threshold) RETURN_VS1(Cnil);
  RETURN_VS1(Ct);
}

LISP_VS_FUNCTION(init_character_function, "CHAR=", Lchar_eq) { chars_all_equal(char_eq); }
LISP_VS_FUNCTION(init_character_function, "CHAR/=", Lchar_neq) { chars_all_different(char_eq); }
// Sign -1 reverses the direction; threshold 1 demands strict order and 0 lets equal neighbours
// pass.
LISP_VS_FUNCTION(init_character_function, "CHAR<", Lchar_l) { chars_ordered(char_cmp, 1, 1); }
LISP_VS_FUNCTION(init_character_function, "CHAR>", Lchar_g) { chars_ordered(char_cmp, -1, 1); }
LISP_VS_FUNCTION(init_character_function, "CHAR<=", Lchar_le) { chars_ordered(char_cmp, 1, 0); }
LISP_VS_FUNCTION(init_character_function, "CHAR>=", Lchar_ge) { chars_ordered(char_cmp, -1, 0); }
LISP_VS_FUNCTION(init_character_function, "CHAR-EQUAL", Lchar_equal) { chars_all_equal(char_equal); }
LISP_VS_FUNCTION(init_character_function, "CHAR-NOT-EQUAL", Lchar_not_equal) { chars_all_different(char_equal); }
LISP_VS_FUNCTION(init_character_function, "CHAR-LESSP", Lchar_lessp) { chars_ordered(char_compare, 1, 1); }
LISP_VS_FUNCTION(init_character_function, "CHAR-GREATERP", Lchar_greaterp) { chars_ordered(char_compare, -1, 1); }
LISP_VS_FUNCTION(init_character_function, "CHAR-NOT-GREATERP", Lchar_not_greaterp) { chars_ordered(char_compare, 1, 0); }
LISP_VS_FUNCTION(init_character_function, "CHAR-NOT-LESSP", Lchar_not_lessp) { chars_ordered(char_compare, -1, 0); }

LISP_VS_FUNCTION(init_character_function, "CHARACTER", Lcharacter) {
  check_arg(1);
  RETURN_VS1(coerce_to_character(vs_base[0]));
}

LISP_VS_FUNCTION(init_character_function, "CHAR-CODE", Lchar_code) { RETURN_VS1(make_fixnum(as_character(char_arg())->ch_code)); }
LISP_VS_FUNCTION(init_character_function, "CHAR-BITS", Lchar_bits) { RETURN_VS1(make_fixnum(as_character(char_arg())->ch_bits)); }
LISP_VS_FUNCTION(init_character_function, "CHAR-FONT", Lchar_font) { RETURN_VS1(make_fixnum(as_character(char_arg())->ch_font)); }

// Missing optional arguments are pushed as their defaults, so that every
// argument, given or not, goes through the same check.
static void fill_optionals(int nargs, object deflt1, object deflt2) {
  // The first default must be pushed before the second so that each lands in its own slot. With
  // one argument given both are pushed, with two only the second.
  if (vs_nargs < 2) vs_push(deflt1);
  if (vs_nargs < 3 && nargs == 3) vs_push(deflt2);
}

// The type is tested first because fix applies to fixnums only; a bignum counts as not zero.
static inline bool is_zero(object x) { return type_of(x) == t_fixnum && fix(x) == 0; }

LISP_VS_FUNCTION(init_character_function, "CODE-CHAR", Lcode_char) {
  check_arg_count(1, 3);
  fill_optionals(3, make_fixnum(0), make_fixnum(0));
  for (object *p = vs_base; p < vs_top; p++) check_type_non_negative_integer(p);
  object code = vs_base[0];
  // The type test must precede fix here too, so a bignum code gives NIL like any code of CHCODELIM
  // or more.
  if (type_of(code) != t_fixnum || fix(code) >= CHCODELIM || !is_zero(vs_base[1]) || !is_zero(vs_base[2]))
    RETURN_VS1(Cnil);
  RETURN_VS1(code_char(fix(code)));
}

LISP_VS_FUNCTION(init_character_function, "MAKE-CHAR", Lmake_char) {
  check_arg_count(1, 3);
  fill_optionals(3, make_fixnum(0), make_fixnum(0));
  object c = check_type_character(&vs_base[0]);
  check_type_non_negative_integer(&vs_base[1]);
  check_type_non_negative_integer(&vs_base[2]);
  if (!is_zero(vs_base[1]) || !is_zero(vs_base[2])) RETURN_VS1(Cnil);
  // Only the code of the given character is used; its own font and bits do not reach the result.
  RETURN_VS1(code_char(as_character(c)->ch_code));
}

LISP_VS_FUNCTION(init_character_function, "CHAR-UPCASE", Lchar_upcase) {
  object c = char_arg();
  int code = as_character(c)->ch_code;
  // Code 97 becomes 65. A character that is not lower case is returned as the same object, while a
  // converted one is looked up by code alone.
  RETURN_VS1(is_lower(code) ? code_char(code - 32) : c);
}

LISP_VS_FUNCTION(init_character_function, "CHAR-DOWNCASE", Lchar_downcase) {
  object c = char_arg();
  int code = as_character(c)->ch_code;
  RETURN_VS1(is_upper(code) ? code_char(code + 32) : c);
}

LISP_VS_FUNCTION(init_character_function, "DIGIT-CHAR", Ldigit_char) {
  check_arg_count(1, 3);
  fill_optionals(3, make_fixnum(10), make_fixnum(0));
  for (object *p = vs_base; p < vs_top; p++) check_type_non_negative_integer(p);
  object w = vs_base[0], radix = vs_base[1];
  // A bignum weight or radix, or a nonzero font, gives NIL before digit_weight is asked. Weight 11
  // in radix 16 then yields B, and weight 10 in radix 10 yields NIL.
  if (type_of(w) != t_fixnum || type_of(radix) != t_fixnum || !is_zero(vs_base[2])) RETURN_VS1(Cnil);
  int code = digit_weight(fix(w), fix(radix));
  RETURN_VS1(code < 0 ? Cnil : code_char(code));
}

LISP_VS_FUNCTION(init_character_function, "CHAR-INT", Lchar_int) {
  object c = char_arg();
  RETURN_VS1(make_fixnum(as_character(c)->ch_code + CHCODELIM * as_character(c)->ch_font + CHCODELIM * as_character(c)->ch_bits));
}

LISP_VS_FUNCTION(init_character_function, "INT-CHAR", Lint_char) {
  check_arg(1);
  object x = check_type_non_negative_integer(&vs_base[0]);
  // The check has already ruled out negative integers, so only the upper limit is left to test: 65
  // gives A, 256 gives NIL.
  RETURN_VS1(type_of(x) == t_fixnum && fix(x) < CHCODELIM ? code_char(fix(x)) : Cnil);
}

LISP_VS_FUNCTION(init_character_function, "CHAR-NAME", Lchar_name) { RETURN_VS1(name_of_code(as_character(char_arg())->ch_code)); }

LISP_VS_FUNCTION(init_character_function, "NAME-CHAR", Lname_char) {
  check_arg(1);
  object s = coerce_to_string(vs_base[0]);
  for (const char_name &n : name_order)
    if (string_equal(s, *n.name)) RETURN_VS1(code_char(n.code));
  RETURN_VS1(Cnil);
}

LISP_VS_FUNCTION(init_character_function, "CHAR-BIT", Lchar_bit) {
  check_arg(2);
  // The type check runs while the error's arguments are evaluated, so a non-character is reported
  // as a wrong type first. The second argument is counted but not examined.
  FEerror("Cannot get char-bit of ~S.", 1, check_type_character(&vs_base[0]));
}

LISP_VS_FUNCTION(init_character_function, "SET-CHAR-BIT", Lset_char_bit) {
  check_arg(3);
  FEerror("Cannot set char-bit of ~S.", 1, check_type_character(&vs_base[0]));
}

/* ---------------------------------------------------------------------- *
 * Start-up
 * ---------------------------------------------------------------------- */

// May signal.
static object make_name(object *place, const char *text) {
  *place = make_simple_string(text);
  // The variable's address is registered, not the string's, so it must be one that lasts, as the
  // globals used here do.
  enter_mark_origin(place);
  return *place;
}

// Allocates; may signal.
extern "C" void init_character(void) {
  // The table is also indexed by negative numbers, as a signed char would give: 128 entries below
  // zero and 256 from zero up make the 384.
  for (int i = -128; i < CHCODELIM; i++) {
    struct character *c = &character_table[i];
    c->t = t_character;
    c->flag = 0;
    c->s = 0;
    c->m = 0;
    // A negative index gets the code of the same byte read as unsigned: -1 gives 255 and -128
    // gives 128. Codes 128 to 255 thus have two entries each, which char_eq treats as equal.
    c->ch_code = (uint16_t)(i < 0 ? i + CHCODELIM : i);
    c->ch_font = 0;
    c->ch_bits = 0;
  }
  make_constant("CHAR-CODE-LIMIT", make_fixnum(CHCODELIM));
  make_constant("CHAR-FONT-LIMIT", make_fixnum(CHFONTLIM));
  make_constant("CHAR-BITS-LIMIT", make_fixnum(CHBITSLIM));
  // The four modifier constants are 0, in keeping with characters that carry no bits.
  make_constant("CHAR-CONTROL-BIT", make_fixnum(0));
  make_constant("CHAR-META-BIT", make_fixnum(0));
  make_constant("CHAR-SUPER-BIT", make_fixnum(0));
  make_constant("CHAR-HYPER-BIT", make_fixnum(0));
  make_name(&STreturn, "RETURN");
  make_name(&STspace, "SPACE");
  make_name(&STrubout, "RUBOUT");
  make_name(&STpage, "PAGE");
  make_name(&STtab, "TAB");
  make_name(&STbackspace, "BACKSPACE");
  make_name(&STlinefeed, "LINEFEED");
  make_name(&STnewline, "NEWLINE");
}

// Allocates; may signal.
extern "C" void init_character_function(void) {
  init_character_function_registrations();
}
