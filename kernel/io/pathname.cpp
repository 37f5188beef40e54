// pathname.cpp: pathnames, made by parsing Unix namestrings and printed
// back as namestrings; merging and the Lisp functions on them.
//
// Only the directory, name and type carry meaning: parsing leaves host,
// device and version NIL, printing ignores them and merging drops the
// version.
#include "io/pathname.h"

#include "core/frames.h"
#include "host/host.h"
#include "io/io.h"
#include "types/chars.h"

#include <string.h>

WORLD object Vdefault_pathname_defaults;
KEYWORD_IN(init_pathname, sKwild, "WILD");
KEYWORD_IN(init_pathname, sKnewest, "NEWEST");
KEYWORD_IN(init_pathname, sKhost, "HOST");
KEYWORD_IN(init_pathname, sKdevice, "DEVICE");
KEYWORD_IN(init_pathname, sKdirectory, "DIRECTORY");
KEYWORD_IN(init_pathname, sKname, "NAME");
KEYWORD_IN(init_pathname, sKtype, "TYPE");
KEYWORD_IN(init_pathname, sKversion, "VERSION");
KEYWORD_IN(init_pathname, sKdefaults, "DEFAULTS");
KEYWORD_IN(init_pathname, sKroot, "ROOT");
KEYWORD_IN(init_pathname, sKcurrent, "CURRENT");
KEYWORD_IN(init_pathname, sKparent, "PARENT");
KEYWORD_IN(init_pathname, sKper, "PER");

/* ---------------------------------------------------------------------- *
 * Construction and parsing
 * ---------------------------------------------------------------------- */

extern "C" object make_pathname(object host, object device, object directory, object name,
                                object type, object version) {
  object p = alloc_object(t_pathname);
  as_pathname(p)->pn_host = host;
  as_pathname(p)->pn_device = device;
  as_pathname(p)->pn_directory = directory;
  as_pathname(p)->pn_name = name;
  as_pathname(p)->pn_type = type;
  as_pathname(p)->pn_version = version;
  return p;
}

extern "C" object default_device(void) { return Cnil; }

// Allocates.
// A new simple string of the bytes start to end of s (a string or a symbol:
// both keep their characters at st_self).  The body is read after the
// allocation, which may move it.
static object pn_substring(object s, int32_t start, int32_t end) {
  object x = alloc_simple_string(end - start);
  memcpy(as_string(x)->st_self, as_string(s)->st_self + start, (size_t)(end - start));
  return x;
}

static bool is_star(object s, int32_t start, int32_t end) {
  return end - start == 1 && as_string(s)->st_self[start] == '*';
}

// Allocates.
// A name or type component: :WILD for "*", else a new string.
static object wild_or_string(object s, int32_t start, int32_t end) {
  return is_star(s, start, end) ? sKwild : pn_substring(s, start, end);
}

// Allocates.
// The parse of s from start to end, every byte of it: blanks, control
// characters and bytes past ASCII are ordinary bytes of Unix names, so the
// namestring of any pathname parsing made parses back to an equal one.
extern "C" object parse_namestring(object s, int32_t start, int32_t end, int32_t *stop) {
  object *base = vs_top;   // the directory's components, in order
  int32_t b = start, i = start;
  for (; i < end; i++) {
    int c = (unsigned char)as_string(s)->st_self[i];
    if (c != '/') continue;
    object comp;
    int32_t n = i - b;
    if (i == 0) comp = sKroot;
    else if (n == 1 && as_string(s)->st_self[b] == '.') comp = sKcurrent;
    else if (n == 2 && as_string(s)->st_self[b] == '.' && as_string(s)->st_self[b + 1] == '.') comp = sKparent;
    else comp = pn_substring(s, b, i);
    vs_push(comp);
    b = i + 1;
  }
  *stop = i;
  object name = Cnil, type = Cnil;
  if (b < i) {
    int32_t d = i - 1;
    while (d >= b && as_string(s)->st_self[d] != '.') d--;
    if (d < b) {
      name = wild_or_string(s, b, i);
    } else {
      if (d > b) name = wild_or_string(s, b, d);
      type = wild_or_string(s, d + 1, i);
    }
  }
  object dir = Cnil;
  for (object *q = vs_top - 1; q >= base; q--) dir = make_cons(*q, dir);
  object p = make_pathname(Cnil, default_device(), dir, name, type, Cnil);
  vs_top = base;
  return p;
}

// Allocates.
// A file name the host gave (a truename, a home directory) as a pathname.
object parse_host_name(object s) {
  int32_t stop;
  return parse_namestring(s, 0, as_string(s)->st_fillp, &stop);
}

/* ---------------------------------------------------------------------- *
 * Coercions
 * ---------------------------------------------------------------------- */

// May signal.
// The next object to look at for a stream: a file stream's file name, a
// synonym stream's symbol value; OBJNULL for any other stream.
static object stream_designee(object x) {
  if (as_stream(x)->sm_mode <= smm_probe) return stream_file_name(x);
  if (as_stream(x)->sm_mode == smm_synonym) return symbol_value(as_stream(x)->sm_object0);
  return OBJNULL;
}

// Allocates; may signal.
extern "C" object coerce_to_pathname(object x) {
  for (object y = x;;) {
    switch (type_of(y)) {
      case t_string:
      case t_symbol: {
        int32_t stop;
        return parse_namestring(y, 0, as_string(y)->st_fillp, &stop);
      }
      case t_pathname: return y;
      case t_stream:
        y = stream_designee(y);
        if (y == OBJNULL) break;
        continue;
      default: break;
    }
    FEerror("~S cannot be coerced to a pathname.", 1, x);
  }
}

// Allocates; may signal.
// A file name as OPEN takes it, made a pathname: a pathname as it is, any
// other designator by its namestring parsed whole, blanks included, as the
// host takes a file name.  Its errors are coerce_to_namestring's.
extern "C" object coerce_to_file_pathname(object x) {
  if (type_of(x) == t_pathname) return x;
  return parse_host_name(coerce_to_namestring(x));
}

// Allocates; may signal.
extern "C" object coerce_to_namestring(object x) {
  for (object y = x;;) {
    switch (type_of(y)) {
      case t_string: return y;
      case t_symbol: {
        int saved = begin_no_interrupt();
        object s = pn_substring(y, 0, as_symbol(y)->s_fillp);
        end_no_interrupt(saved);
        return s;
      }
      case t_pathname: return namestring(y);
      case t_stream:
        y = stream_designee(y);
        if (y == OBJNULL) break;
        continue;
      default: break;
    }
    FEerror("~S cannot be coerced to a namestring.", 1, x);
  }
}

/* ---------------------------------------------------------------------- *
 * Merging and printing
 * ---------------------------------------------------------------------- */

// Allocates.
extern "C" object merge_pathnames(object p, object d, object) {
  object host = as_pathname(p)->pn_host != Cnil ? as_pathname(p)->pn_host : as_pathname(d)->pn_host;
  object device = as_pathname(p)->pn_device;
  if (device == Cnil && (as_pathname(p)->pn_host == Cnil || as_pathname(p)->pn_host == as_pathname(d)->pn_host)) device = as_pathname(d)->pn_device;
  auto pick = [](object a, object b) { return a != Cnil ? a : b; };
  return make_pathname(host, device, pick(as_pathname(p)->pn_directory, as_pathname(d)->pn_directory),
                       pick(as_pathname(p)->pn_name, as_pathname(d)->pn_name), pick(as_pathname(p)->pn_type, as_pathname(d)->pn_type), Cnil);
}

// The text of a directory element or of a name or type component, which
// allocates only for an element that is neither a string, a symbol nor a
// character (coerce_to_string then makes or refuses it).  `one` holds a
// character's byte.
struct piece {
  const char *p;
  int32_t n;
};

// Allocates; may signal.
static piece element_text(object e, char *one) {
  switch (type_of(e)) {
    case t_string:
    case t_symbol: return {as_string(e)->st_self, as_string(e)->st_fillp};
    case t_character: *one = (char)as_character(e)->ch_code; return {one, 1};
    default: {
      object s = coerce_to_string(e);
      return {as_string(s)->st_self, as_string(s)->st_fillp};
    }
  }
}

// Allocates; may signal.
// Write the namestring of p into out (when non-null) and return its length.
// Run once to measure and once to fill; the first run signals every error.
static int32_t namestring_text(object p, object out) {
  int32_t n = 0;
  auto put = [&](const char *s, int32_t len) {
    if (out) memcpy(as_string(out)->st_self + n, s, (size_t)len);
    n += len;
  };
  object dir = as_pathname(p)->pn_directory;
  if (type_of(dir) == t_cons && as_cons(dir)->c_car == sKroot) {
    put("/", 1);
    dir = as_cons(dir)->c_cdr;
  }
  for (; !endp1(dir); dir = as_cons(dir)->c_cdr) {
    object e = as_cons(dir)->c_car;
    char one;
    if (e == sKcurrent) put(".", 1);
    else if (e == sKparent) put("..", 2);
    else {
      piece t = element_text(e, &one);
      put(t.p, t.n);
    }
    put("/", 1);
  }
  object name = as_pathname(p)->pn_name, type = as_pathname(p)->pn_type;
  if (name == sKwild) put("*", 1);
  else if (type_of(name) == t_string) put(as_string(name)->st_self, as_string(name)->st_fillp);
  else if (name != Cnil) FEerror("~S is an illegal pathname name.", 1, name);
  if (type == sKwild) put(".*", 2);
  else if (type_of(type) == t_string) {
    put(".", 1);
    put(as_string(type)->st_self, as_string(type)->st_fillp);
  } else if (type != Cnil) FEerror("~S is an illegal pathname name.", 1, type);
  return n;
}

// Allocates; may signal.
extern "C" object namestring(object p) {
  int32_t n = namestring_text(p, nullptr);
  object s = alloc_simple_string(n);
  // An element that needs coerce_to_string allocates while the string is
  // filled; the writer re-reads st_self at every piece, and only fixnums
  // (as characters) get there.
  namestring_text(p, s);
  return s;
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

// May signal.
static object defaults_value(void) { return symbol_value(Vdefault_pathname_defaults); }

// Allocates; may signal.
// The one argument of PATHNAME and the accessors, type-tested and coerced.
static object pathname_arg(void) {
  check_arg(1);
  check_type_or_pathname_string_symbol_stream(&vs_base[0]);
  return coerce_to_pathname(vs_base[0]);
}

LISP_VS_FUNCTION(init_pathname_function, "PATHNAME", Lpathname) { RETURN_VS1(pathname_arg()); }

LISP_VS_FUNCTION(init_pathname_function, "PATHNAMEP", Lpathnamep) {
  check_arg(1);
  RETURN_VS1(type_of(vs_base[0]) == t_pathname ? Ct : Cnil);
}

LISP_VS_FUNCTION(init_pathname_function, "PATHNAME-HOST", Lpathname_host) { RETURN_VS1(as_pathname(pathname_arg())->pn_host); }
LISP_VS_FUNCTION(init_pathname_function, "PATHNAME-DEVICE", Lpathname_device) { RETURN_VS1(as_pathname(pathname_arg())->pn_device); }
LISP_VS_FUNCTION(init_pathname_function, "PATHNAME-DIRECTORY", Lpathname_directory) { RETURN_VS1(as_pathname(pathname_arg())->pn_directory); }
LISP_VS_FUNCTION(init_pathname_function, "PATHNAME-NAME", Lpathname_name) { RETURN_VS1(as_pathname(pathname_arg())->pn_name); }
LISP_VS_FUNCTION(init_pathname_function, "PATHNAME-TYPE", Lpathname_type) { RETURN_VS1(as_pathname(pathname_arg())->pn_type); }
LISP_VS_FUNCTION(init_pathname_function, "PATHNAME-VERSION", Lpathname_version) { RETURN_VS1(as_pathname(pathname_arg())->pn_version); }

LISP_VS_FUNCTION(init_pathname_function, "PARSE-NAMESTRING", Lparse_namestring) {
  object *base = vs_base;
  if (vs_nargs < 1) FEtoo_few_arguments(vs_base, vs_top);
  // thing, host and defaults are positional; the keywords follow.
  int npos = vs_nargs < 3 ? vs_nargs : 3;
  while (vs_top < base + 3) vs_push(OBJNULL);
  parse_key(base + 3, 0, 0, 3, sKstart, sKend, sKjunk_allowed);
  if (npos < 2) base[1] = Cnil;
  if (npos < 3) base[2] = defaults_value();
  object thing = base[0], host = base[1];
  object start = base[3], end = base[4];
  check_type_or_pathname_string_symbol_stream(&base[0]);
  check_type_or_pathname_string_symbol_stream(&base[2]);
  coerce_to_pathname(base[2]);
  thing = base[0];
  object p;
  object position;
  for (;;) {
    if (type_of(thing) == t_pathname) {
      p = thing;
      position = start;
      break;
    }
    if (type_of(thing) == t_string || type_of(thing) == t_symbol) {
      // Every byte belongs to the name, blanks too: there is never junk.
      int32_t s, e, stop;
      get_string_start_end(thing, start, end, &s, &e);
      p = parse_namestring(thing, s, e, &stop);
      position = make_fixnum(stop);
      break;
    }
    object next = type_of(thing) == t_stream ? stream_designee(thing) : OBJNULL;
    if (next == OBJNULL) FEerror("Cannot parse the namestring ~S.", 1, thing);
    thing = next;
  }
  if (host != Cnil && as_pathname(p)->pn_host != Cnil && host != as_pathname(p)->pn_host)
    FEerror("The hosts ~S and ~S do not match.", 2, host, as_pathname(p)->pn_host);
  vs_base = base;
  base[0] = p;
  base[1] = position;
  vs_top = base + 2;
}

LISP_VS_FUNCTION(init_pathname_function, "MERGE-PATHNAMES", Lmerge_pathnames) {
  check_arg_range(1, 3);
  if (vs_nargs < 2) vs_push(defaults_value());
  check_type_or_pathname_string_symbol_stream(&vs_base[0]);
  check_type_or_pathname_string_symbol_stream(&vs_base[1]);
  vs_base[0] = coerce_to_pathname(vs_base[0]);
  vs_base[1] = coerce_to_pathname(vs_base[1]);
  RETURN_VS1(merge_pathnames(vs_base[0], vs_base[1], sKnewest));
}

LISP_VS_FUNCTION(init_pathname_function, "MAKE-PATHNAME", Lmake_pathname) {
  object *base = vs_base;
  parse_key(base, 0, 0, 7, sKhost, sKdevice, sKdirectory, sKname, sKtype, sKversion, sKdefaults);
  object defaults = base[6];
  if (defaults == Cnil) {
    object d = coerce_to_pathname(defaults_value());
    defaults = make_pathname(as_pathname(d)->pn_host, Cnil, Cnil, Cnil, Cnil, Cnil);
  } else {
    defaults = coerce_to_pathname(defaults);
  }
  object p = make_pathname(base[0], base[1], base[2], base[3], base[4], base[5]);
  RETURN_VS1(merge_pathnames(p, defaults, Cnil));
}

LISP_VS_FUNCTION(init_pathname_function, "NAMESTRING", Lnamestring) {
  check_arg(1);
  check_type_or_pathname_string_symbol_stream(&vs_base[0]);
  RETURN_VS1(coerce_to_namestring(vs_base[0]));
}

LISP_VS_FUNCTION(init_pathname_function, "FILE-NAMESTRING", Lfile_namestring) {
  object p = pathname_arg();
  RETURN_VS1(namestring(make_pathname(Cnil, Cnil, Cnil, as_pathname(p)->pn_name, as_pathname(p)->pn_type, as_pathname(p)->pn_version)));
}

LISP_VS_FUNCTION(init_pathname_function, "DIRECTORY-NAMESTRING", Ldirectory_namestring) {
  object p = pathname_arg();
  RETURN_VS1(namestring(make_pathname(Cnil, Cnil, as_pathname(p)->pn_directory, Cnil, Cnil, Cnil)));
}

LISP_VS_FUNCTION(init_pathname_function, "HOST-NAMESTRING", Lhost_namestring) {
  object h = as_pathname(pathname_arg())->pn_host;
  RETURN_VS1(h == Cnil || h == sKwild ? alloc_simple_string(0) : h);
}

LISP_VS_FUNCTION(init_pathname_function, "ENOUGH-NAMESTRING", Lenough_namestring) {
  check_arg_range(1, 2);
  if (vs_nargs < 2) vs_push(defaults_value());
  check_type_or_pathname_string_symbol_stream(&vs_base[0]);
  check_type_or_pathname_string_symbol_stream(&vs_base[1]);
  object d = vs_base[1] = coerce_to_pathname(vs_base[1]);
  object p = vs_base[0] = coerce_to_pathname(vs_base[0]);
  auto keep = [](object a, object b) { return equalp(a, b) ? Cnil : a; };
  object e = make_pathname(keep(as_pathname(p)->pn_host, as_pathname(d)->pn_host), keep(as_pathname(p)->pn_device, as_pathname(d)->pn_device),
                           keep(as_pathname(p)->pn_directory, as_pathname(d)->pn_directory), keep(as_pathname(p)->pn_name, as_pathname(d)->pn_name),
                           keep(as_pathname(p)->pn_type, as_pathname(d)->pn_type), keep(as_pathname(p)->pn_version, as_pathname(d)->pn_version));
  RETURN_VS1(namestring(e));
}

// Allocates.
extern "C" void init_pathname(void) {
  object empty = make_pathname(Cnil, Cnil, Cnil, Cnil, Cnil, Cnil);
  // A call: its value is the pathname just made.
  Vdefault_pathname_defaults = make_special("*DEFAULT-PATHNAME-DEFAULTS*", empty);
  init_pathname_registrations();
}

// Allocates; may signal.
extern "C" void init_pathname_function(void) {
  init_pathname_function_registrations();
}
