// load.cpp: LOAD of source files and compiled modules, and the plain
// `load` the start-up uses for its first source files.
#include "io/pathname.h"

#include "core/frames.h"
#include "interp/interp.h"
#include "image/fasl.h"
#include "io/print.h"
#include "io/read.h"
#include "io/io.h"


KEYWORD_IN(init_load, sKverbose, "VERBOSE");
KEYWORD_IN(init_load, sKprint, "PRINT");
LISP_SPECIAL_IN(init_load, sLAload_verboseA, "*LOAD-VERBOSE*", Ct);
SI_SPECIAL_IN(init_load, sSAload_pathnameA, "*LOAD-PATHNAME*", Cnil);
// The files being loaded, innermost first: for each a list (phase name
// stream start end), phase :READ while a form is read and :EVAL while it
// is evaluated, start and end the file positions before and after the
// form was read (NIL where the stream has none).  An error report turns
// them into the lines of the form.
SI_SPECIAL_IN(init_load, sSAsource_formsA, "*SOURCE-FORMS*", Cnil);
KEYWORD_IN(init_load, sKread, "READ");
KEYWORD_IN(init_load, sKeval, "EVAL");

/* ---------------------------------------------------------------------- *
 * Reading and evaluating a stream's forms
 * ---------------------------------------------------------------------- */

// Allocates: the file position of in, or NIL.
static object position_of(object in) {
  int64_t p = file_position(in);
  return p < 0 ? Cnil : make_integer_int64(p);
}

// Allocates, may signal and calls Lisp: reads every form of in and
// evaluates it in a new empty lexical environment, printing each first
// value when print_values.  A non-local exit out of the
// loop closes the stream on its way.
static void load_forms(object strm, bool print_values) {
  volatile object in = strm;
  object *volatile base = vs_top;
  object *volatile old_lex = lex_env;
  bds_ptr old_bds = bds_top;
  object place = list(5, sKread, stream_file_name(in), in, Cnil, Cnil);
  bds_bind(sSAsource_formsA, make_cons(place, symbol_value(sSAsource_formsA)));
  object start = as_cons(as_cons(as_cons(place)->c_cdr)->c_cdr)->c_cdr;   // (start end)
  if (frs_push(FRS_PROTECT, Cnil)) {
    caught_exit e = take_exit();
    lex_env = old_lex;
    close_stream(in);   // the exit's values stay where they are on the stack
    resume_exit(e);
  }
  for (;;) {
    preserving_whitespace_flag = false;
    detect_eos_flag = true;
    as_cons(place)->c_car = sKread;
    as_cons(start)->c_car = position_of(in);
    object form = read_object_non_recursive(in);
    if (form == OBJNULL) break;
    as_cons(as_cons(start)->c_cdr)->c_car = position_of(in);
    as_cons(place)->c_car = sKeval;
    object value = ieval_top(form);
    vs_top = base;
    if (print_values) {
      object out = symbol_value(sLAstandard_outputA);
      prin1(value, out);
      writec_stream('\n', out);
      flush_interactive(out);
    }
  }
  frs_pop();
  bds_unwind(old_bds);
  lex_env = old_lex;
  vs_top = base;
  close_stream(in);
}

// Allocates, may signal and calls Lisp: loads the source file path.
extern "C" void load(const char *path) {
  object name = make_simple_string(path);
  object in = open_stream(name, smm_input, Cnil, sKerror);
  load_forms(in, false);
}

/* ---------------------------------------------------------------------- *
 * LOAD
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
// "Loading " or "Finished loading " and a name (or the object's start
// address), on a line of its own of the default output.
static void load_message(const char *what, object name) {
  object out = symbol_value(sLAstandard_outputA);
  if (file_column(out) != 0) writec_stream('\n', out);
  writestr_stream(what, out);
  if (name != OBJNULL) princ(name, out);
  writec_stream('\n', out);
  flush_interactive(out);
}

// Allocates; may signal.
// The namestring of p with its type replaced by type (p is the fresh merged
// pathname of LOAD's own, so it may be changed).
static object with_type(object p, object type) {
  as_pathname(p)->pn_type = type;
  return namestring(p);
}

LISP_VS_FUNCTION(init_load, "LOAD", Lload) {
  object *base = vs_base;
  if (vs_nargs < 1) FEtoo_few_arguments(vs_base, vs_top);
  parse_key(base + 1, 0, 0, 3, sKverbose, sKprint, sKif_does_not_exist);
  // base: filespec, verbose, print, if-does-not-exist, and the three
  // supplied-p flags.
  check_type_or_pathname_string_symbol_stream(&base[0]);
  bool verbose = (base[4] != Cnil ? base[1] : symbol_value(sLAload_verboseA)) != Cnil;
  bool print_values = base[2] != Cnil;
  object if_dne = base[6] != Cnil ? base[3] : sKerror;
  if (if_dne != Cnil) if_dne = sKerror;
  object p = coerce_to_file_pathname(base[0]);
  object defaults = coerce_to_pathname(symbol_value(Vdefault_pathname_defaults));
  object merged = merge_pathnames(p, defaults, sKwild);
  object t = as_pathname(merged)->pn_type;
  object plain = namestring(merged);
  object object_name = Cnil, source_name = Cnil;
  bool untyped = t == Cnil || t == sKwild;
  if (untyped || (type_of(t) == t_string && string_eq(t, FASL_string))) {
    object_name = with_type(merged, FASL_string);
  }
  if (untyped || (type_of(t) == t_string && string_eq(t, LSP_string))) {
    source_name = with_type(merged, LSP_string);
  }
  if (object_name != Cnil && file_exists(object_name)) {
    if (verbose) load_message("Loading ", object_name);
    bds_ptr old_bds = bds_top;
    bds_bind(sLApackageA, as_symbol(sLApackageA)->s_dbind);
    bds_bind(sSAload_pathnameA, object_name);
    uintptr_t start;
    int size = fasload(object_name, &start);
    if (verbose) {
      char line[48];
      snprintf(line, sizeof line, "start address -T %lx ", (unsigned long)start);
      load_message(line, OBJNULL);
    }
    if (print_values) {
      object out = symbol_value(sLAstandard_outputA);
      if (file_column(out) != 0) writec_stream('\n', out);
      writestr_stream("Fasload successfully ended.\n", out);
      flush_interactive(out);
    }
    bds_unwind(old_bds);
    if (verbose) load_message("Finished loading ", object_name);
    vs_base = base;
    RETURN_VS1(make_fixnum(size));
  }
  object name = source_name != Cnil && file_exists(source_name) ? source_name : plain;
  object in = open_stream(name, smm_input, Cnil, if_dne);
  if (in == Cnil) {
    vs_base = base;
    RETURN_VS1(Cnil);
  }
  if (verbose) load_message("Loading ", name);
  bds_ptr old_bds = bds_top;
  bds_bind(sSAload_pathnameA, merged);
  bds_bind(sLApackageA, as_symbol(sLApackageA)->s_dbind);
  bds_bind(sLAstandard_inputA, in);
  load_forms(in, print_values);
  bds_unwind(old_bds);
  if (verbose) load_message("Finished loading ", name);
  vs_base = base;
  RETURN_VS1(Ct);
}

// Allocates and may signal: LOAD's keywords.
extern "C" void init_load(void) {
  init_load_registrations();
}
