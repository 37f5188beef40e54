// fasdump.cpp (initialiser init_fat_string): the fast data dump, a compact
// binary form of Lisp objects that keeps shared and circular structure.
// Compiled modules carry their constants in it; Lisp code reaches it through
// OPEN-FASD, WRITE-FASD-TOP, READ-FASD-TOP, CLOSE-FASD and FIND-SHARING-TOP.
//
// A dump is a header (op 28, the version, a 4-byte item count, the dump's
// package), top-level items and the end op 24.  Conses, symbols, packages,
// vectors, arrays and structures reached more than once (as FIND-SHARING-TOP
// marked them) are given indexes when first written (op 33) and referred to
// by index afterwards; a reference to an object still being read becomes a
// placeholder that a patch pass replaces.  Multi-byte integers are
// little-endian.
#include "image/fasl.h"

#include "core/frames.h"
#include "interp/interp.h"
#include "io/pathname.h"
#include "io/print.h"
#include "io/read.h"
#include "io/io.h"
#include "types/aggregates.h"
#include "types/num.h"

#include <string.h>

// Each item starts with one op byte. Ops 7 to 10 are lists of one to four elements, and a byte
// from 44 up is itself a reference to index byte - 44. The reserved range overlaps ops 33 to 35,
// so read_fasd1 matches those it knows first and rejects the rest in its default case.
enum fasd_op : int {
  d_nil = 0, d_eval = 1, d_end_of_list = 2, d_enter_vector = 3, d_cons = 4, d_dot = 5,
  d_list = 6, d_list1 = 7, d_list4 = 10, d_eval_skip = 11, d_short_symbol = 12,
  d_short_string = 13, d_short_fixnum = 14, d_short_symbol_and_package = 15, d_bignum = 16,
  d_fixnum = 17, d_string = 18, d_objnull = 19, d_structure = 20, d_package = 21, d_symbol = 22,
  d_symbol_and_package = 23, d_end_of_file = 24, d_standard_character = 25, d_vector = 26,
  d_array = 27, d_begin_dump = 28, d_general_type = 29, d_define = 33, d_multiple_defines = 34,
  d_reset_index = 35, d_reserved_first = 30, d_reserved_last = 40, d_index_3 = 41, d_index_2 = 42,
  d_index_1 = 43, d_index_0 = 44,
};

// Written after op 28. read_header accepts this value alone, so a change in the byte format needs
// a new number here.
constexpr int FASD_VERSION = 2;
// The highest index write_index will put in three bytes; a dump that needs more ends in an error.
constexpr int32_t FASD_MAX_INDEX = 16581374;
// Limits the recursion of fasd_patch_sharp. A car costs two levels and a vector element or slot
// one; the cdrs of a list are walked in a loop and cost none.
constexpr int DEPTH_LIMIT = 1000;

// The fasd record's elements.
enum { fasd_stream, fasd_table, fasd_eof, fasd_direction, fasd_package, fasd_index,
       // fasd_filepos is where the dump starts in the file, and fSclose_fasd seeks from it.
       // fasd_evald lists the values made by op 11, which the patch pass must not enter. fasd_size
       // is the record's length, and check_fasd tests for it.
       fasd_filepos, fasd_count, fasd_evald, fasd_size };

// The dump in use: its record and the working copies of its stream and
// next index.
WORLD static object current_fasd;
// install loads this and dump_index from the record. Whoever moves dump_index must store it back
// in the record before returning to Lisp, or the next call would give out the same indexes again.
WORLD static FILE *fas_stream;
// The next index to give out. The index is not written with a definition: writer and reader both
// count here, so both must step it at the same points and in the same order.
WORLD static int32_t dump_index;
// Set by index_entry when it makes a placeholder and cleared by fasd_patch_sharp_top, so that a
// dump without cycles skips the patch pass.
WORLD static bool needs_patching;

KEYWORD(sKinput, "INPUT");
KEYWORD(sKoutput, "OUTPUT");
SI_SYMBOL(sSsharp_comma_fasd, "SHARP-COMMA");
SI_SYMBOL(sSmake_structure, "MAKE-STRUCTURE");

// Valid once current_fasd is set; install sets it before using F itself.
static inline object &F(int i) { return as_vector(current_fasd)->v_self[i]; }

// The file whose module data is being read, named by every error of the
// read; NIL otherwise.
WORLD static object fasd_file;

// Signals.
[[noreturn]] static void fasd_error(const char *msg, int n = 0, object a = OBJNULL, object b = OBJNULL) {
  object file = fasd_file;
  if (file == OBJNULL || file == Cnil) FEerror(msg, n, a, b);
  char buf[200];
  // The file goes last, after the arguments the message already takes: "bad spice ref" becomes
  // "bad spice ref in ~a" with the file as its one argument.
  snprintf(buf, sizeof buf, "%s in ~a", msg);
  if (n == 0) FEerror(buf, 1, file);
  if (n == 1) FEerror(buf, 2, a, file);
  FEerror(buf, 3, a, b, file);
}

/* ---------------------------------------------------------------------- *
 * Bytes
 * ---------------------------------------------------------------------- */

static void put_byte(int b) { putc(b & 0xff, fas_stream); }

// Lowest byte first: 300 in two bytes is 44, then 1.
static void put_bytes(uint32_t v, int n) {
  for (int i = 0; i < n; i++) put_byte((int)(v >> (8 * i)));
}

// May signal.
static int get_byte(void) {
  int c = getc(fas_stream);
  if (c == EOF) fasd_error("Unexpected end of file", 0);
  return c;
}

// May signal.
static uint32_t get_bytes(int n) {
  uint32_t v = 0;
  // The byte is made unsigned before the shift, as a fourth byte of 128 or more would not fit a
  // signed int. With n of 2 or 3 the high bytes stay zero.
  for (int i = 0; i < n; i++) v |= (uint32_t)get_byte() << (8 * i);
  return v;
}

/* ---------------------------------------------------------------------- *
 * The sharing pass
 * ---------------------------------------------------------------------- */

static bool indexable(object x) {
  // Strings, numbers and characters get no index and are written out at each place they occur, so
  // two references to one string come back as two strings. NIL is left out because it has an op of
  // its own.
  switch (type_of(x)) {
    case t_cons: case t_package: case t_array: case t_vector: case t_structure: return true;
    case t_symbol: return x != Cnil;
    default: return false;
  }
}

// Only such a body holds object words that may be followed; other element types keep raw data
// there.
static bool element_type_t(object x) {
  return (type_of(x) == t_vector || type_of(x) == t_array) && as_array(x)->a_elttype == aet_object;
}

// A vector counts up to its fill pointer, so elements beyond it are neither marked nor patched.
static int32_t array_total(object x) {
  return type_of(x) == t_vector ? as_vector(x)->v_fillp : as_array(x)->a_dim;
}

// Allocates; may signal.
// Record in table each indexable object reached from x: -1 seen once, one
// less for each further sighting.
static void find_sharing(object x, object table) {
  cs_check;
  // Cdrs are followed by this loop and only cars and elements by recursion, so a long flat list
  // does not deepen the C stack.
  for (;;) {
    if (x == OBJNULL || !indexable(x)) return;
    struct htent *e = gethash(x, table);
    if (e && e->hte_key != OBJNULL) {
      int32_t v = fix(e->hte_value);
      // First sighting -1, second -2, third -3. A value of zero or more is an index that do_hash
      // gave in an earlier write with this table, and it must stay as it is.
      if (v < 0) {
        // A count past the preallocated fixnums is allocated, which can
        // move the table's entries: the entry is found again.
        object count = make_fixnum(v - 1);
        gethash(x, table)->hte_value = count;
      }
      return;
    }
    // Entered before its parts are walked: a cycle leading back to x then finds the entry and
    // stops, where it would otherwise recurse without end.
    sethash(x, table, small_fixnum(-1));
    switch (type_of(x)) {
      case t_cons:
        find_sharing(as_cons(x)->c_car, table);
        x = as_cons(x)->c_cdr;
        continue;
      case t_array: case t_vector:
        if (element_type_t(x)) {
          int32_t n = array_total(x);
          for (int32_t i = 0; i < n; i++) find_sharing(as_array(x)->a_self[i], table);
        }
        return;
      case t_structure: {
        object l = structure_to_list(x);
        // Keeps the fresh list, and through it the slot values, reachable while the table grows.
        vs_push(l);
        int32_t n = 0;
        // The list is the structure's name followed by pairs of slot name and value; n counts the
        // pairs.
        for (object p = as_cons(l)->c_cdr; consp(p) && consp(as_cons(p)->c_cdr); p = as_cons(as_cons(p)->c_cdr)->c_cdr) n++;
        object *slots = vs_top;
        for (object p = as_cons(l)->c_cdr; consp(p) && consp(as_cons(p)->c_cdr); p = as_cons(as_cons(p)->c_cdr)->c_cdr)
          vs_push(as_cons(as_cons(p)->c_cdr)->c_car);
        for (int32_t i = n - 1; i >= 0; i--) find_sharing(slots[i], table);
        // slots - 1 is where l was pushed, so this drops the list and the slot values together.
        vs_top = slots - 1;
        return;
      }
      // Symbols and packages are counted but not entered. A symbol's home package therefore may
      // not be in the table when write_symbol writes it, which is why do_hash treats packages
      // apart.
      default: return;
    }
  }
}

/* ---------------------------------------------------------------------- *
 * Writing
 * ---------------------------------------------------------------------- */

enum hash_result { h_plain, h_define, h_done };

// May signal.
static void write_index(int32_t i) {
  // Index 5 is the single byte 49; 300 is 43 then 89; 466 is 42 then 210 and 1. The bounds must
  // agree with the index cases of read_fasd1.
  if (i <= 210) put_byte(d_index_0 + i);
  else if (i <= 465) put_byte(d_index_1), put_byte(i - 211);
  else if (i <= 65024) put_byte(d_index_2), put_bytes((uint32_t)i, 2);
  else if (i <= FASD_MAX_INDEX) put_byte(d_index_3), put_bytes((uint32_t)i, 3);
  else fasd_error("too large an index", 0);
}

// The value is a negative count of sightings or, from zero up, an index already given. Since 0 is
// a real index, absence is reported through present and not by the value.
static int32_t sharing_state(object x, bool *present) {
  struct htent *e = gethash(x, F(fasd_table));
  *present = e && e->hte_key != OBJNULL;
  return *present ? fix(e->hte_value) : 0;
}

// Allocates; may signal.
static hash_result do_hash(object x, int prefix) {
  // h_plain means write the object with no index. h_define means the define byte is out and the
  // object's own bytes must follow at once. h_done means a reference was written and nothing may
  // be added. A nonzero prefix goes before a definition or reference, not before a plain object.
  bool present;
  int32_t v = sharing_state(x, &present);
  if (!present) {
    // A package the sharing pass did not meet is indexed all the same: the first symbol from it
    // carries the package's name, and later ones only a reference.
    if (type_of(x) != t_package) return h_plain;
    sethash(x, F(fasd_table), make_fixnum(dump_index++));
    put_byte(d_define);
    return h_define;
  }
  if (v == -1) return h_plain;
  if (prefix) put_byte(prefix);
  if (v < -1) {
    // The index replaces the count before the object's parts are written, so a reference from
    // inside the object already finds it. That is how a cycle ends.
    sethash(x, F(fasd_table), make_fixnum(dump_index++));
    put_byte(d_define);
    return h_define;
  }
  write_index(v);
  return h_done;
}

// A cons of a list's chain that the sharing pass saw more than once ends
// the list there: it is written after the byte 5 as a reference or a
// definition.
static bool shared_cons(object x) {
  bool present;
  int32_t v = sharing_state(x, &present);
  return present && v != -1;
}

static void write_fasd(object x);

static void write_string_item(object s) {
  int32_t n = as_string(s)->st_fillp;
  // A length of up to 254 takes one byte, a longer one four. No terminator follows the characters,
  // so the reader depends on this count.
  if (n <= 254) put_byte(d_short_string), put_byte(n);
  else put_byte(d_string), put_bytes((uint32_t)n, 4);
  fwrite(as_string(s)->st_self, 1, (size_t)n, fas_stream);
}

// Allocates; may signal.
static void write_list(object x) {
  // The conses after the first one, up to the end or a shared cons.
  int32_t n = 0;
  object y = as_cons(x)->c_cdr;
  // On a circular list this ends only because the repeated cons is marked in the table, so
  // FIND-SHARING-TOP must have been run on such data with the same table first.
  for (; consp(y) && !shared_cons(y); y = as_cons(y)->c_cdr) n++;
  bool proper = y == Cnil;
  if (proper && n <= 3) {
    // (1 2 3) has n = 2 and gets op 9. The op gives the length, so no end byte follows.
    put_byte(d_list1 + n);
  } else if (n == 0) {
    // Covers (a . b) and a list whose second cons is shared. With x = (1 . x) marked, the dump of
    // x is 33, 4, 14, 1, 44: define index 0, a cons, fixnum 1, reference to index 0.
    put_byte(d_cons);
    write_fasd(as_cons(x)->c_car);
    write_fasd(as_cons(x)->c_cdr);
    return;
  } else {
    put_byte(d_list);
  }
  write_fasd(as_cons(x)->c_car);
  for (y = as_cons(x)->c_cdr; consp(y); y = as_cons(y)->c_cdr) {
    hash_result r = do_hash(y, d_dot);
    // The dot and the reference complete the list. read_list stops after the item that follows a
    // dot, so an end byte here would be taken for the next item.
    if (r == h_done) return;
    if (r == h_define) {
      // A shared cons inside the chain becomes an item of its own, so that the reader can store
      // that very cons under its index. The rest of the list is then written as this cons's cdr.
      put_byte(d_cons);
      write_fasd(as_cons(y)->c_car);
      write_fasd(as_cons(y)->c_cdr);
      return;
    }
    write_fasd(as_cons(y)->c_car);
  }
  if (y != Cnil) {
    put_byte(d_dot);
    write_fasd(y);
  } else if (!(proper && n <= 3)) {
    // Only op 6 needs the end byte. An improper list such as (a b . c) is 6, a, b, 5, c, ended by
    // its tail.
    put_byte(d_end_of_list);
  }
}

// Allocates; may signal.
static void write_symbol(object x) {
  int32_t n = as_symbol(x)->s_fillp;
  // The dump's own package is left out, as the reader supplies it from the header.
  bool home = as_symbol(x)->s_hpack == F(fasd_package);
  if (home) {
    if (n <= 254) put_byte(d_short_symbol), put_byte(n);
    else put_byte(d_symbol), put_bytes((uint32_t)n, 4);
  } else {
    if (n <= 254) put_byte(d_short_symbol_and_package), put_byte(n);
    else put_byte(d_symbol_and_package), put_bytes((uint32_t)n, 4);
    // The package goes between the length and the characters, and the reader takes the three in
    // that order. A home of NIL is written as byte 0, from which read_name makes an uninterned
    // symbol.
    write_fasd(as_symbol(x)->s_hpack);
  }
  fwrite(as_symbol(x)->s_self, 1, (size_t)n, fas_stream);
}

// Allocates; may signal.
static void write_fasd(object x) {
  cs_check;
  // NIL and OBJNULL have their own ops and are settled before the type is asked for or the table
  // searched.
  if (x == Cnil) {
    put_byte(d_nil);
    return;
  }
  if (x == OBJNULL) {
    put_byte(d_objnull);
    return;
  }
  // Both other results go on to the switch; for h_define the define byte is already out and the
  // object's bytes must come next.
  if (indexable(x) && do_hash(x, 0) == h_done) return;
  switch (type_of(x)) {
    case t_cons:
      // A cons headed by this marker stands for a value computed at load time: the cdr is dumped
      // as a form, and the reader puts the form's value in its place.
      if (as_cons(x)->c_car == sSsharp_comma_fasd) {
        put_byte(d_eval_skip);
        write_fasd(as_cons(x)->c_cdr);
      } else {
        write_list(x);
      }
      return;
    case t_symbol: write_symbol(x); return;
    case t_package:
      put_byte(d_package);
      write_string_item(as_package(x)->p_name);
      return;
    case t_string: write_string_item(x); return;
    case t_fixnum: {
      int32_t i = fix(x);
      // The byte holds the number in two's complement: -5 is written as 251. A value of 200 takes
      // op 17 and four bytes.
      if (i >= -126 && i <= 126) put_byte(d_short_fixnum), put_byte(i);
      else put_byte(d_fixnum), put_bytes((uint32_t)i, 4);
      return;
    }
    case t_bignum: {
      int32_t n = as_bignum(x)->big_length;
      put_byte(d_bignum);
      put_bytes((uint32_t)n, 4);
      // The whole body is written word by word, as the reader hands the same words to make_bignum.
      for (int32_t i = 0; i < n; i++) put_bytes(as_bignum(x)->big_self[i], 4);
      return;
    }
    case t_character:
      put_byte(d_standard_character);
      put_byte(char_code(x));
      return;
    case t_structure: {
      object l = structure_to_list(x);
      object *const base = vs_top;
      vs_push(l);
      int32_t n = 0;
      for (object p = as_cons(l)->c_cdr; consp(p) && consp(as_cons(p)->c_cdr); p = as_cons(as_cons(p)->c_cdr)->c_cdr) n++;
      // The slot count has to fit the single byte written below.
      if (n >= 255) fasd_error("Only dump structures whose length < ~a", 1, make_fixnum(255));
      put_byte(d_structure);
      put_byte(n);
      write_fasd(as_cons(l)->c_car);
      // Slot names are dropped. The reader passes the values by position, so the structure's
      // definition must have the same slots in the same order when the dump is read.
      for (object p = as_cons(l)->c_cdr; consp(p) && consp(as_cons(p)->c_cdr); p = as_cons(as_cons(p)->c_cdr)->c_cdr)
        write_fasd(as_cons(as_cons(p)->c_cdr)->c_car);
      vs_top = base;
      return;
    }
    case t_vector: {
      int32_t n = as_vector(x)->v_fillp;
      put_byte(d_vector);
      put_bytes((uint32_t)n, 4);
      put_byte(as_vector(x)->v_elttype);
      // Elements are fetched as objects whatever the element type, so a vector of raw numbers is
      // written as ordinary items, and fSaset1 stores them back on reading.
      for (int32_t i = 0; i < n; i++) write_fasd(fSaref1(x, i));
      return;
    }
    case t_array: {
      int32_t n = as_array(x)->a_dim;
      put_byte(d_array);
      put_bytes((uint32_t)n, 4);
      put_byte(as_array(x)->a_elttype);
      put_byte(as_array(x)->a_rank);
      // The dimensions follow the total and the rank: a 2 by 3 array has 6, its element type, 2,
      // then 2 and 3.
      for (int i = 0; i < as_array(x)->a_rank; i++) put_bytes((uint32_t)as_array(x)->a_dims[i], 4);
      for (int32_t i = 0; i < n; i++) write_fasd(fSaref1(x, i));
      return;
    }
    default:
      put_byte(d_general_type);
      prin1(x, F(fasd_stream));
      flush_interactive(F(fasd_stream));
      // Ends the printed text for the Lisp reader. After a float such as 1.5, the next op byte
      // could otherwise be read as part of the number.
      put_byte(')');
      return;
  }
}

/* ---------------------------------------------------------------------- *
 * Reading
 * ---------------------------------------------------------------------- */

static object read_fasd1(int op);
static object fasd_patch_sharp_top(object x);
static object read_enter_vector(void);
static object read_array(int op);

// Allocates; may signal.
static object read_next(void) { return read_fasd1(get_byte()); }

// Allocates.
// The table of objects by index grows by half when full.
static void grow_index_table(object tab, int32_t need) {
  int32_t old = as_vector(tab)->v_dim;
  // A size of 0 grows to 16, and 16 to 40; if that still does not cover need, the size is need +
  // 16.
  int32_t n = old + old / 2 + 16;
  if (n <= need) n = need + 16;
  object *body = (object *)alloc_contblock((int32_t)(n * sizeof(object)));
  // Unused places hold NIL and not OBJNULL, because index_entry takes OBJNULL to mean an object
  // still being read.
  for (int32_t i = 0; i < n; i++) body[i] = i < old ? as_vector(tab)->v_self[i] : Cnil;
  // Only the body is replaced. The vector stays the same object, so the record and callers holding
  // tab see the larger table.
  as_vector(tab)->v_self = body;
  as_vector(tab)->v_dim = as_vector(tab)->v_fillp = n;
}

// Allocates; may signal.
static object index_entry(int32_t i) {
  object tab = F(fasd_table);
  if (i >= as_vector(tab)->v_dim) fasd_error("bad spice ref", 0);
  object x = as_vector(tab)->v_self[i];
  // OBJNULL was put there by d_define and means the reference comes from inside the object's own
  // definition.
  if (x != OBJNULL) return x;
  object p = alloc_object(t_spice);
  as_spice(p)->spc_dummy = i;
  // Further references made before the definition ends then return this same placeholder. d_define
  // overwrites it with the finished object, where the patch pass looks it up by spc_dummy.
  as_vector(tab)->v_self[i] = p;
  needs_patching = true;
  return p;
}

// Allocates; may signal.
// Evaluate a form met in the dump, keeping the dump's state around it.
static object eval_in_dump(object form) {
  object saved = current_fasd;
  FILE *saved_stream = fas_stream;
  int32_t saved_index = dump_index;
  bool saved_patch = needs_patching;
  // The form may load another module and so install another dump. If it leaves by a non-local exit
  // the lines below are skipped, and the protecting frame in fSread_fasd_top restores the state
  // instead.
  object v = ieval_top(form);
  current_fasd = saved;
  fas_stream = saved_stream;
  dump_index = saved_index;
  needs_patching = saved_patch;
  return v;
}

// Allocates; may signal.
static object read_list(int op) {
  // Op 7 gives a limit of 1 and op 10 a limit of 4; op 6 runs until an end byte or a dot.
  int32_t limit = op == d_list ? INT32_MAX : op - d_list1 + 1;
  object *base = vs_top;
  // The list hangs from this stack word while its elements are read, so that a collection in
  // between does not lose it.
  vs_push(Cnil);   // the head
  object last = Cnil;
  for (int32_t k = 0; k < limit; k++) {
    int b = get_byte();
    if (b == d_end_of_list) break;
    if (b == d_dot) {
      object tail = read_next();
      // A dot needs at least one element before it, since the tail goes into the last cons.
      if (last == Cnil) fasd_error("Illegal op at top level", 0);
      as_cons(last)->c_cdr = tail;
      break;
    }
    object e = read_fasd1(b);
    object c = make_cons(e, Cnil);
    if (last == Cnil) base[0] = c;
    else as_cons(last)->c_cdr = c;
    last = c;
  }
  object r = base[0];
  vs_top = base;
  return r;
}

// Allocates; may signal.
static object read_name(int32_t n, object pkg) {
  char *buf = (char *)lisp_malloc((size_t)n + 1);
  if (n > 0 && fread(buf, 1, (size_t)n, fas_stream) != (size_t)n) {
    // fasd_error does not return, so the buffer is freed first.
    lisp_free(buf);
    fasd_error("Unexpected end of file", 0);
  }
  object name = make_string_copy(buf, n);
  lisp_free(buf);
  int saved = begin_no_interrupt();
  // With no package a new uninterned symbol is made. One met twice keeps its identity only through
  // its index, as a second read of the name would make another symbol.
  object sym = pkg == Cnil ? make_symbol(name) : intern(name, pkg);
  end_no_interrupt(saved);
  return sym;
}

// Allocates; may signal.
static object read_string_body(int32_t n) {
  object s = alloc_simple_string(n);
  if (n > 0 && fread(as_string(s)->st_self, 1, (size_t)n, fas_stream) != (size_t)n)
    fasd_error("Unexpected end of file", 0);
  return s;
}

// Allocates; may signal.
static object read_package_item(void) {
  object p = read_next();
  return p;
}

static object read_header(void);

// Allocates; may signal.
static object read_fasd1(int op) {
  cs_check;
  switch (op) {
    case d_nil: return Cnil;
    case d_eval: {
      object form = read_next();
      // The form is about to run and must not contain placeholders. Its value is dropped, and the
      // item after it is the result.
      if (needs_patching) form = fasd_patch_sharp_top(form);
      eval_in_dump(form);
      return read_next();
    }
    case d_eval_skip: {
      object form = read_next();
      object v = eval_in_dump(form);
      // Remembered so that the patch pass stays out of objects that evaluation produced rather
      // than the dump.
      F(fasd_evald) = make_cons(v, F(fasd_evald));
      return v;
    }
    case d_end_of_list: case d_dot: fasd_error("Illegal op at top level", 0);
    case d_enter_vector: return read_enter_vector();
    case d_cons: {
      object a = read_next();
      object c = make_cons(a, Cnil);
      object *const base = vs_top;
      // The new cons holds the car and must stay reachable while the cdr is read.
      vs_push(c);
      as_cons(c)->c_cdr = read_next();
      vs_top = base;
      return c;
    }
    case d_list: case d_list1: case d_list1 + 1: case d_list1 + 2: case d_list4: return read_list(op);
    case d_short_symbol: return read_name(get_byte(), F(fasd_package));
    case d_symbol: return read_name((int32_t)get_bytes(4), F(fasd_package));
    case d_short_symbol_and_package: {
      int32_t n = get_byte();
      object p = read_package_item();
      object s = read_name(n, p);
      return s;
    }
    case d_symbol_and_package: {
      int32_t n = (int32_t)get_bytes(4);
      object p = read_package_item();
      object s = read_name(n, p);
      return s;
    }
    case d_short_string: return read_string_body(get_byte());
    case d_string: {
      uint32_t n = get_bytes(4);
      if (n > 0x7fffffff) fasd_error("Unexpected end of file", 0);
      return read_string_body((int32_t)n);
    }
    // The cast restores the sign: 251 is read as -5.
    case d_short_fixnum: return make_fixnum((int8_t)get_byte());
    case d_fixnum: return make_fixnum((int32_t)get_bytes(4));
    case d_bignum: {
      uint32_t n = get_bytes(4);
      // Limits the size before anything is allocated; with at most 65535 words, n * 4 cannot
      // overflow.
      if (n < 2 || n > 65535) fasd_error("Unexpected end of file", 0);
      uint32_t *w = (uint32_t *)lisp_malloc(n * 4);
      for (uint32_t i = 0; i < n; i++) w[i] = get_bytes(4);
      object b = make_bignum(w);
      lisp_free(w);
      return b;
    }
    case d_standard_character: return code_char(get_byte());
    case d_objnull: return OBJNULL;
    case d_structure: {
      int n = get_byte();
      object *base = vs_top;
      vs_push(read_next());
      for (int i = 0; i < n; i++) vs_push(read_next());
      // The name and the n values lie in consecutive stack words from base, hence n + 1.
      return ImakeStructure(n + 1, base);
    }
    case d_package: {
      object name = read_next();
      object p = type_of(name) == t_string ? find_package(name) : Cnil;
      if (p == Cnil) fasd_error("The package named ~a, does not exist", 1, name);
      return p;
    }
    case d_end_of_file:
      // With the direction NIL, later calls of fSread_fasd_top return the end value without
      // reading the stream again.
      F(fasd_direction) = Cnil;
      return F(fasd_eof);
    case d_vector: case d_array: return read_array(op);
    case d_begin_dump: return read_header();
    case d_general_type: {
      object x = read_object_non_recursive(F(fasd_stream));
      if (readc_stream(F(fasd_stream)) != ')') fasd_error("general type not followed by ')'", 0);
      return x;
    }
    case d_define: {
      object tab = F(fasd_table);
      // The index is taken before the object is read, so definitions nested in it get higher
      // numbers, just as do_hash numbered them.
      int32_t i = dump_index++;
      if (i >= as_vector(tab)->v_dim) grow_index_table(tab, i);
      as_vector(tab)->v_self[i] = OBJNULL;
      object x = read_next();
      // The body is looked up anew through tab, because reading the object may have grown the
      // table and replaced it. A placeholder left at this index is overwritten.
      as_vector(tab)->v_self[i] = x;
      return x;
    }
    case d_reset_index:
      dump_index = 0;
      return read_next();
    case d_index_3: return index_entry((int32_t)get_bytes(3));
    case d_index_2: return index_entry((int32_t)get_bytes(2));
    case d_index_1: return index_entry(211 + get_byte());
    default:
      if (op >= d_index_0) return index_entry(op - d_index_0);
      fasd_error("Op reserved for future use", 0);
  }
}

// Allocates; may signal.
static object read_array(int op) {
  int32_t n = (int32_t)get_bytes(4);
  int code = get_byte();
  if (n < 0 || code >= aet_last) fasd_error("Unexpected end of file", 0);
  object x;
  if (op == d_vector) {
    x = make_vector1(n, code, Cnil, Cnil, Cnil, Cnil, Cnil);
  } else {
    int rank = get_byte();
    object *base = vs_top;
    int64_t total = 1;
    for (int i = 0; i < rank; i++) {
      int32_t d = (int32_t)get_bytes(4);
      total *= d;
      vs_push(make_fixnum(d));
    }
    // The product is formed in 64 bits and must equal the count, so that the n elements stored
    // below exactly fill the array.
    if (total != n || total > 0x7fffffff) fasd_error("Unexpected end of file", 0);
    object dims = list_vector(rank, base);
    vs_top = base;
    x = fSmake_array1(code, Cnil, Cnil, Cnil, 0, dims);
  }
  object *const base = vs_top;
  vs_push(x);
  for (int32_t i = 0; i < n; i++) fSaset1(x, i, read_next());
  vs_top = base;
  return x;
}

// Allocates; may signal.
// Op 3: items into the data block of the module initialising, or, outside
// an initialisation, printed.
static object read_enter_vector(void) {
  object block = as_symbol(sSPmemoryP)->s_dbind;
  if (block != Cnil && (block == OBJNULL || type_of(block) != t_cfdata)) fasd_error("bad VectorToEnter", 0);
  // During an initialisation the block's fill count is the room in the vector it points to, which
  // do_init sets to the module's constants plus one.
  int32_t capacity = block == Cnil ? 0 : as_cfdata(block)->cfd_fillp, i = 0;
  object out = symbol_value(sLAstandard_outputA);
  for (;;) {
    int b = get_byte();
    if (b == d_end_of_list) break;
    // Here the value of an op 1 form is itself entered as the item; read_fasd1 would drop it and
    // return the item after it.
    bool evaluated = b == d_eval;
    object x;
    if (evaluated) {
      object form = read_next();
      x = eval_in_dump(form);
    } else {
      x = read_fasd1(b);
    }
    if (block == Cnil) {
      // In the printed listing #! marks the value of an op 1 form and #. that of an op 11 form;
      // each item ends with a semicolon and its position.
      if (evaluated) writestr_stream("#!", out);
      else if (b == d_eval_skip) writestr_stream("#.", out);
      prin1(x, out);
      char buf[32];
      snprintf(buf, sizeof buf, ";%d\n", (int)i++);
      writestr_stream(buf, out);
      continue;
    }
    if (i >= capacity) fasd_error("cfd too small", 0);
    as_cfdata(block)->cfd_self[i++] = x;
  }
  if (block == Cnil) return Cnil;
  // The count shrinks to the items entered, so SETVV will then accept only indexes below it.
  as_cfdata(block)->cfd_fillp = i;
  return block;
}

// Allocates; may signal.
static object read_header(void) {
  int v = get_byte();
  if (v != FASD_VERSION) fasd_error("This file was dumped with FASD version ~a not ~a.", 2, make_fixnum(v), make_fixnum(FASD_VERSION));
  F(fasd_count) = make_fixnum((int32_t)get_bytes(4));
  // The op is taken here and not through read_fasd1, because this name may be NIL, which leaves
  // the dump without a package. Symbols written without a package of their own are then read as
  // uninterned.
  if (get_byte() != d_package) fasd_error("expected package", 0);
  object name = read_next();
  object p = type_of(name) == t_string ? find_package(name) : Cnil;
  if (p == Cnil && name != Cnil) fasd_error("The package named ~a, does not exist", 1, name);
  F(fasd_package) = p;
  return F(fasd_table);
}

/* ---------------------------------------------------------------------- *
 * The patch pass
 *
 * Placeholders stand for objects whose definition was still being read.
 * The pass replaces each by its object, walking every object once (a
 * table of those already walked keeps it from running round a cycle that
 * earlier replacements closed).
 * ---------------------------------------------------------------------- */

static bool evaluated_value(object x) {
  // Compares by identity along the list. Such a value may be any live object of the system, which
  // the patch pass has no business walking or changing.
  for (object l = F(fasd_evald); consp(l); l = as_cons(l)->c_cdr)
    if (as_cons(l)->c_car == x) return true;
  return false;
}

// Allocates; may signal.
static bool first_visit(object x, object seen) {
  struct htent *e = gethash(x, seen);
  if (e && e->hte_key != OBJNULL) return false;
  sethash(x, seen, Ct);
  return true;
}

// Allocates; may signal.
static object fasd_patch_sharp(object x, int depth, object seen) {
  cs_check;
  if (x == OBJNULL) return x;
  if (type_of(x) == t_spice) {
    object tab = F(fasd_table);
    int32_t i = as_spice(x)->spc_dummy;
    if (i < 0 || i >= as_vector(tab)->v_dim) fasd_error("bad spice ref", 0);
    // The object is not entered from here: a placeholder is made only inside the definition of the
    // object it stands for.
    return as_vector(tab)->v_self[i];
  }
  if (depth + 1 > DEPTH_LIMIT) return x;
  switch (type_of(x)) {
    case t_cons: case t_vector: case t_array: case t_structure: break;
    default: return x;
  }
  // Marked before its parts are walked. Once a placeholder has been replaced the structure may be
  // circular, and this test stops the walk on coming round.
  if (evaluated_value(x) || !first_visit(x, seen)) return x;
  switch (type_of(x)) {
    case t_cons: {
      object y = x;
      for (;;) {
        as_cons(y)->c_car = fasd_patch_sharp(as_cons(y)->c_car, depth + 2, seen);
        object d = as_cons(y)->c_cdr;
        // Conses of the chain are marked as the loop passes them, so a circular list ends at its
        // first cons seen again.
        if (consp(d) && !evaluated_value(d) && first_visit(d, seen)) {
          y = d;
          continue;
        }
        // For x = (1 . x) the cdr is the placeholder for index 0; this line puts the first cons
        // there and closes the circle. A cdr that is already a cons needs no store.
        if (!consp(d)) as_cons(y)->c_cdr = fasd_patch_sharp(d, depth + 2, seen);
        return x;
      }
    }
    case t_vector: case t_array:
      if (element_type_t(x)) {
        int32_t n = array_total(x);
        for (int32_t i = 0; i < n; i++) as_array(x)->a_self[i] = fasd_patch_sharp(as_array(x)->a_self[i], depth + 1, seen);
      }
      return x;
    case t_structure: {
      object l = structure_to_list(x);
      object *const base = vs_top;
      vs_push(l);
      int32_t k = 0;
      for (object p = as_cons(l)->c_cdr; consp(p) && consp(as_cons(p)->c_cdr); p = as_cons(as_cons(p)->c_cdr)->c_cdr, k++) {
        object v = as_cons(as_cons(p)->c_cdr)->c_car;
        object nv = fasd_patch_sharp(v, depth + 1, seen);
        // The list l is a copy, so a new value has to be stored in x itself. k is the slot's
        // position, counted along the pairs.
        if (nv != v) structure_set(x, as_cons(l)->c_car, k, nv);
      }
      vs_top = base;
      return x;
    }
    default: return x;
  }
}

// May signal.
static object make_eq_table(void) {
  // The test must be EQ: sharing concerns the same object, not equal ones, and an object's
  // contents change while it is being patched.
  return ifuncall(make_ordinary("MAKE-HASH-TABLE"), 2, sKtest, make_ordinary("EQ"));
}

// Allocates; may signal.
static object fasd_patch_sharp_top(object x) {
  object seen = make_eq_table();
  x = fasd_patch_sharp(x, 0, seen);
  needs_patching = false;
  return x;
}

/* ---------------------------------------------------------------------- *
 * The Lisp functions (registered by init_fat_string)
 * ---------------------------------------------------------------------- */

static void install(object fasd) {
  current_fasd = fasd;
  object s = F(fasd_stream);
  fas_stream = as_stream(s)->sm_fp;
  // Takes up the numbering where the last call on this dump left it.
  dump_index = fix(F(fasd_index));
}

// Allocates; may signal.
static object fasd_stream_of(object stream, bool output) {
  check_type_stream(&stream);
  object s = coerce_stream(stream, output);
  // The dump reads and writes the FILE directly, so the stream must come down to one with an open
  // FILE of its own.
  if (as_stream(s)->sm_mode != smm_input && as_stream(s)->sm_mode != smm_output && as_stream(s)->sm_mode != smm_io)
    FEwrong_type_argument(make_ordinary("STREAM"), stream);
  if (as_stream(s)->sm_fp == nullptr) closed_stream(s);
  return s;
}

// A table of NIL gets a new one: for output an EQ hash table, for input an empty index vector that
// grows as definitions arrive. To keep sharing or cycles in the output, the table must have been
// through FIND-SHARING-TOP before the object is written.
extern "C" object fSopen_fasd(object stream, object direction, object eof, object table) {
  bool output = direction == sKoutput;
  if (!output && direction != sKinput) fasd_error("bad value for open slot of fasd", 0);
  object s = fasd_stream_of(stream, output);
  if (table == Cnil) {
    table = output ? make_eq_table() : make_vector1(0, aet_object, Ct, Cnil, Cnil, Cnil, Cnil);
  } else if (output ? type_of(table) != t_hashtable : type_of(table) != t_vector) {
    FEwrong_type_argument(make_ordinary(output ? "HASH-TABLE" : "VECTOR"), table);
  }
  object fasd = make_vector1(fasd_size, aet_object, Ct, Cnil, Cnil, Cnil, Cnil);
  object *e = as_vector(fasd)->v_self;   // a static body (staticp T): it stays put across the allocations below
  e[fasd_stream] = s;
  e[fasd_table] = table;
  e[fasd_eof] = eof;
  e[fasd_direction] = direction;
  e[fasd_package] = symbol_value(sLApackageA);
  e[fasd_index] = make_fixnum(0);
  // Taken before the header is written, since fSclose_fasd finds the count field from it.
  e[fasd_filepos] = make_fixnum(file_position(s));
  e[fasd_count] = make_fixnum(0);
  e[fasd_evald] = Cnil;
  install(fasd);
  if (output) {
    put_byte(d_begin_dump);
    put_byte(FASD_VERSION);
    // Holds the place of the count, which is known only at closing.
    put_bytes(0, 4);
    put_byte(d_package);
    object pkg = F(fasd_package);
    // Written without a define byte, so the header uses up no index; read_header reads it the same
    // way.
    write_string_item(as_package(pkg)->p_name);
  } else {
    // Uses getc and not get_byte, so that an empty file gives this message and not the one for an
    // unexpected end.
    if (getc(fas_stream) != d_begin_dump) fasd_error("not positioned at beginning of a dump", 0);
    read_header();
  }
  F(fasd_index) = make_fixnum(dump_index);
  RETURN1(fasd);
}

// Allocates; may signal.
static void check_fasd(object fasd) {
  if (fasd == OBJNULL || type_of(fasd) != t_vector || as_vector(fasd)->v_elttype != aet_object ||
      as_vector(fasd)->v_fillp != fasd_size)
    FEwrong_type_argument(make_ordinary("VECTOR"), fasd);
}

extern "C" object fSwrite_fasd_top(object x, object fasd) {
  check_fasd(fasd);
  // A closed dump has direction NIL and is refused here too.
  if (as_vector(fasd)->v_self[fasd_direction] != sKoutput) fasd_error("bad value for open slot of fasd", 0);
  install(fasd);
  write_fasd(x);
  // Later items continue the numbering and can refer to objects defined in earlier ones.
  F(fasd_index) = make_fixnum(dump_index);
  RETURN1(x);
}

extern "C" object fSread_fasd_top(object fasd) {
  check_fasd(fasd);
  // These are volatile because they are read after a non-local exit has come back to frs_push.
  // They hold the state of an outer read, which is under way when a form in one dump loads another
  // module.
  volatile object saved = current_fasd;
  FILE *volatile saved_stream = fas_stream;
  volatile int32_t saved_index = dump_index;
  volatile bool saved_patch = needs_patching;
  object *volatile base = vs_top;
  if (frs_push(FRS_PROTECT, Cnil)) {
    caught_exit e = take_exit();
    current_fasd = saved;
    fas_stream = saved_stream;
    dump_index = saved_index;
    needs_patching = saved_patch;
    resume_exit(e);
  }
  object dir = as_vector(fasd)->v_self[fasd_direction];
  object r;
  if (dir == sKinput) {
    install(fasd);
    needs_patching = false;
    r = read_next();
    // Patching waits until the whole item is read, when each definition in it has its object in
    // the table. OBJNULL can be the caller's end value and has nothing to patch.
    if (needs_patching && r != OBJNULL) r = fasd_patch_sharp_top(r);
    as_vector(fasd)->v_self[fasd_index] = make_fixnum(dump_index);
  } else if (dir == Cnil) {
    r = as_vector(fasd)->v_self[fasd_eof];
  } else {
    fasd_error("Stream not open for input", 0);
  }
  frs_pop();
  vs_top = base;
  current_fasd = saved;
  fas_stream = saved_stream;
  dump_index = saved_index;
  needs_patching = saved_patch;
  RETURN1(r);
}

extern "C" object fSclose_fasd(object fasd) {
  check_fasd(fasd);
  object *e = as_vector(fasd)->v_self;
  object table = e[fasd_table];
  if (e[fasd_direction] == sKinput || type_of(table) == t_vector) {
    if (type_of(table) == t_vector) {
      int32_t n = fix(e[fasd_index]);
      // Lets go of the objects read, so that the table does not keep them alive; only indexes
      // given out need clearing.
      for (int32_t i = 0; i < n && i < as_vector(table)->v_dim; i++) as_vector(table)->v_self[i] = Cnil;
    }
  } else if (e[fasd_direction] == sKoutput) {
    install(fasd);
    // Empties the caller's table too if one was passed to OPEN-FASD, so its marks do not serve for
    // another dump.
    clrhash(table);
    put_byte(d_end_of_file);
    long here = ftell(fas_stream);
    // Skips the op and version bytes to reach the count. What goes there is the number of indexes
    // given out, not of top-level items, and read_fasl_vector2 sizes its table by it.
    fseek(fas_stream, fix(e[fasd_filepos]) + 2, SEEK_SET);
    put_bytes((uint32_t)dump_index, 4);
    // Back to the end, so that whatever is written to the stream next follows the dump.
    fseek(fas_stream, here, SEEK_SET);
    fflush(fas_stream);
  }
  e[fasd_direction] = Cnil;
  RETURN1(fasd);
}

extern "C" object fSfind_sharing_top(object x, object table) {
  if (type_of(table) != t_hashtable) FEwrong_type_argument(make_ordinary("HASH-TABLE"), table);
  // Counts add up over calls with one table, so an object reached from two separately marked items
  // is shared between them when both are written.
  find_sharing(x, table);
  RETURN1(Ct);
}

/* ---------------------------------------------------------------------- *
 * A module's data vector
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// The text form: anything up to '#', anything up to '(', then objects up to
// the matching ')', each read with the standard reader settings.  One
// general vector read is the data vector itself; other objects become one.
extern "C" object read_fasl_vector1(object in) {
  int c;
  while ((c = readc_stream(in)) != '(')
    if (c == EOF) fasd_error("Bad fasd stream ~a", 1, in);
  object *base = vs_top;
  for (;;) {
    c = readc_stream(in);
    if (c == EOF) fasd_error("Bad fasd stream ~a", 1, in);
    // Only the outer parenthesis arrives here, as the reader consumes nested ones together with
    // their objects.
    if (c == ')') break;
    // Blanks are skipped by hand so that a closing parenthesis after them is seen here and not
    // handed to the reader.
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') continue;
    unreadc_stream(c, in);
    object x = standard_read_object_non_recursive(in);
    vs_push(x);
  }
  int32_t n = (int32_t)(vs_top - base);
  object v;
  // (#(a b)) gives the inner vector itself, while (a b) gives a new vector of two elements.
  if (n == 1 && type_of(base[0]) == t_vector && as_vector(base[0])->v_elttype == aet_object) {
    v = base[0];
  } else {
    v = make_vector1(n, aet_object, Cnil, Cnil, Cnil, Cnil, Cnil);
    for (int32_t i = 0; i < n; i++) as_vector(v)->v_self[i] = base[i];
  }
  vs_top = base;
  return v;
}

// The same shape that call_init takes as the current form: a general vector whose last element is
// a cons headed by %INIT.
static bool init_vector_p(object v) {
  if (v == OBJNULL || type_of(v) != t_vector || as_vector(v)->v_elttype != aet_object || as_vector(v)->v_fillp < 1) return false;
  object last = as_vector(v)->v_self[as_vector(v)->v_fillp - 1];
  return consp(last) && as_cons(last)->c_car == sSPinitP;
}

// The loader's reader of a module's constants: after the object code on
// in, or, when in is at its end, in the sibling file of type "data".
static object read_fasl_vector2(object in);

// Allocates; may signal.
// Errors of the read name the module's file; the name is put back on
// every way out.
extern "C" object read_fasl_vector(object in) {
  volatile object saved = fasd_file;
  object *volatile base = vs_top;
  if (frs_push(FRS_PROTECT, Cnil)) {
    caught_exit e = take_exit();
    fasd_file = saved;
    resume_exit(e);
  }
  object name = stream_file_name(in);
  fasd_file = name == OBJNULL ? Cnil : name;
  object v = read_fasl_vector2(in);
  frs_pop();
  fasd_file = saved;
  vs_top = base;
  return v;
}

// Allocates; may signal.
static object read_fasl_vector2(object in) {
  object *base = vs_top;
  object sibling = Cnil;
  if (stream_at_end(in)) {
    object p = coerce_to_pathname(stream_file_name(in));
    // For a module foo.o with nothing after its code, this names foo.data.
    as_pathname(p)->pn_type = make_simple_string("data");
    object q = namestring(p);
    sibling = open_stream(q, smm_input, Cnil, Cnil);
    if (sibling == Cnil) fasd_error("Can't open file ~s", 1, q);
    in = sibling;
  }
  int c;
  for (;;) {
    c = readc_stream(in);
    if (c == EOF) fasd_error("Bad fasd stream ~a", 1, in);
    // Passes over bytes between the object code and the data. A # starts the text form, byte 28 a
    // binary dump.
    if (c == '#' || c == d_begin_dump) break;
  }
  object v;
  if (c == '#') {
    v = read_fasl_vector1(in);
  } else {
    // fSopen_fasd expects to read the op 28 itself.
    unreadc_stream(c, in);
    // The end value is OBJNULL, so a dump without items fails init_vector_p below.
    object fasd = fSopen_fasd(in, sKinput, OBJNULL, Cnil);
    // The index table: exactly the header's count, which the file's
    // remaining bytes must be able to hold.
    int32_t count = fix(as_vector(fasd)->v_self[fasd_count]);
    // Each index needs a define byte in the file, so a count larger than the bytes left cannot be
    // right and is refused before it sets the size of an allocation.
    int32_t left = file_length(in) - file_position(in);
    if (count < 0 || count > left) fasd_error("Bad fasd stream ~a", 1, in);
    object table = as_vector(fasd)->v_self[fasd_table];
    object *body = (object *)alloc_contblock((int32_t)((count ? count : 1) * sizeof(object)));
    for (int32_t i = 0; i < count; i++) body[i] = Cnil;
    as_vector(table)->v_self = body;
    as_vector(table)->v_dim = as_vector(table)->v_fillp = count;
    v = fSread_fasd_top(fasd);
    if (!init_vector_p(v)) fasd_error("Bad fasd stream ~a", 1, in);
    fSclose_fasd(fasd);
  }
  if (!init_vector_p(v)) fasd_error("Bad fasd stream ~a", 1, in);
  // Only the file opened here is closed; the stream passed in stays with the caller.
  if (sibling != Cnil) close_stream(sibling);
  vs_top = base;
  return v;
}

SI_VS_NAME(init_fat_string, "BUILD-SYMBOL-TABLE", Lbuild_symbol_table);   // fasload.cpp's

// Allocates; may signal.
// The dump's native functions are registered by calls here, late in the
// start-up order, and not by NewInit's annotations, whose rows run before
// every initialiser: the kernel interns their symbols at this point, and
// the order of the package tables and of the saved world follows it.
// *ASH->>*, a constant kept in no global, is made here for the same reason.
extern "C" void init_fat_string(void) {
  make_si_constant("*ASH->>*", Ct);
  init_fat_string_registrations();
  // The first two numbers given to F_ARGD are the least and most arguments and must match the C
  // function's parameters, as in the four of fSopen_fasd.
  SI_makefun("READ-FASD-TOP", NATIVE_FN(fSread_fasd_top), F_ARGD(1, 1, 0, 0));
  SI_makefun("WRITE-FASD-TOP", NATIVE_FN(fSwrite_fasd_top), F_ARGD(2, 2, 0, 0));
  SI_makefun("OPEN-FASD", NATIVE_FN(fSopen_fasd), F_ARGD(4, 4, 0, 0));
  SI_makefun("CLOSE-FASD", NATIVE_FN(fSclose_fasd), F_ARGD(1, 1, 0, 0));
  SI_makefun("FIND-SHARING-TOP", NATIVE_FN(fSfind_sharing_top), F_ARGD(2, 2, 0, 0));
}
