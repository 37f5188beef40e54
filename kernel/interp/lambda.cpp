// lambda.cpp (initialiser init_bind): binding lambda lists and LET
// templates.  The run-time keyword parsers of compiled and kernel functions
// are core's (core/keys.cpp).
#include "interp/eval.h"

#include <initializer_list>
#include "types/chars.h"

#include <stdarg.h>

LISP_SYMBOL_IN(init_bind, ANDoptional, "&OPTIONAL");
LISP_SYMBOL_IN(init_bind, ANDrest, "&REST");
LISP_SYMBOL_IN(init_bind, ANDkey, "&KEY");
LISP_SYMBOL_IN(init_bind, ANDallow_other_keys, "&ALLOW-OTHER-KEYS");
LISP_SYMBOL_IN(init_bind, ANDaux, "&AUX");
LISP_SYMBOL_IN(init_bind, sANDwhole, "&WHOLE");
LISP_SYMBOL_IN(init_bind, sANDenvironment, "&ENVIRONMENT");
LISP_SYMBOL_IN(init_bind, sANDbody, "&BODY");
WORLD object Cstd_key_defaults[15];
KEYWORD_IN(init_bind, sKallow_other_keys, "ALLOW-OTHER-KEYS");
// The declarations of a float format that bindings check.
LISP_SYMBOL_IN(init_bind, sLtype_decl, "TYPE");
LISP_SYMBOL_IN(init_bind, sLshort_float_decl, "SHORT-FLOAT");
LISP_SYMBOL_IN(init_bind, sLlong_float_decl, "LONG-FLOAT");
LISP_SYMBOL_IN(init_bind, sLsingle_float_decl, "SINGLE-FLOAT");
LISP_SYMBOL_IN(init_bind, sLdouble_float_decl, "DOUBLE-FLOAT");

static inline bool lambda_keyword_p(object x) {
  return x == ANDoptional || x == ANDrest || x == ANDkey || x == ANDallow_other_keys || x == ANDaux;
}

/* ---------------------------------------------------------------------- *
 * One binding
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
extern "C" void bind_var(object var, object val, object spp) {
  switch (as_symbol(var)->s_stype) {
    case stp_constant:
      FEerror("Cannot bind the constant ~S.", 1, var);
    case stp_special:
      bds_bind(var, val);
      return;
    default:
      if (on_lex_stack(lex_env[0])) lex_env[0] = lex_heap_list(lex_env[0]);
      if (spp == Cnil) {
        lex_env[0] = make_cons(cons_list2(var, val), lex_env[0]);
      } else {
        lex_env[0] = make_cons(make_cons(var, Cnil), lex_env[0]);
        bds_bind(var, val);
      }
  }
}

// Signals.
extern "C" void illegal_lambda(void) { FEerror("Illegal lambda expression.", 0); }

/* ---------------------------------------------------------------------- *
 * Declarations at the head of a body
 * ---------------------------------------------------------------------- */

// Walk the body's documentation and declarations; for each symbol declared
// SPECIAL, mark every variable slot that names it (the flag word follows
// the variable word: T), or record it as a free special declaration; for
// each declared of a float format, mark the slots that name it and are
// not special with the format (SHORT-FLOAT or LONG-FLOAT), which the
// binding checks.  The slots are given as pairs (variable word offset,
// count) over an area.
struct special_slots {
  object *area;
  int stride;       // words per record
  int count;        // records
  int offsets[2];   // the variable words of a record; -1 when unused
};

// Allocates; may signal.
static void declare_special(object spec_syms, special_slots *s) {
  for (object l = spec_syms; type_of(l) == t_cons; l = cdr(l)) {
    object sym = car(l);
    if (type_of(sym) != t_symbol) not_a_symbol(sym);
    bool found = false;
    for (int i = 0; i < s->count; i++) {
      object *rec = s->area + i * s->stride;
      for (int k = 0; k < 2; k++) {
        int off = s->offsets[k];
        if (off >= 0 && rec[off] == sym) {
          rec[off + 1] = Ct;
          found = true;
        }
      }
    }
    if (found) continue;
    if (on_lex_stack(lex_env[0])) lex_env[0] = lex_heap_list(lex_env[0]);
    lex_env[0] = make_cons(make_cons(sym, Cnil), lex_env[0]);
  }
}

// The float format of a declared type: SHORT-FLOAT, LONG-FLOAT (which
// SINGLE-FLOAT and DOUBLE-FLOAT are), or NIL for any other type.
static object float_format(object type) {
  if (type_of(type) == t_cons) type = car(type);
  if (type == sLshort_float_decl) return sLshort_float_decl;
  if (type == sLlong_float_decl || type == sLdouble_float_decl || type == sLsingle_float_decl)
    return sLlong_float_decl;
  return Cnil;
}

// (TYPE type var...) or (type var...): the variables declared of a float
// format marked with it, unless they are special.
static void declare_format(object spec, special_slots *s) {
  object vars = cdr(spec), format;
  if (car(spec) == sLtype_decl) {
    if (type_of(vars) != t_cons) return;
    format = float_format(car(vars));
    vars = cdr(vars);
  } else {
    format = float_format(car(spec));
  }
  if (format == Cnil) return;
  for (object l = vars; type_of(l) == t_cons; l = cdr(l))
    for (int i = 0; i < s->count; i++) {
      object *rec = s->area + i * s->stride;
      for (int off : s->offsets)
        if (off >= 0 && rec[off] == car(l) && rec[off + 1] == Cnil) rec[off + 1] = format;
    }
}

// May signal.
extern "C" object check_declared_format(object format, object val) {
  if (type_of(val) != (format == sLshort_float_decl ? t_shortfloat : t_longfloat))
    FEwrong_type_argument(format, val);
  return Cnil;
}

// Allocates; may signal.
static object walk_declarations(object body, special_slots *s) {
  for (; type_of(body) == t_cons; body = cdr(body)) {
    object form = car(body);
    object x = macro_expand(form);
    if (type_of(x) == t_string && cdr(body) != Cnil) continue;
    if (type_of(x) == t_cons && car(x) == sLdeclare) {
      for (object l = cdr(x); type_of(l) == t_cons; l = cdr(l)) {
        object spec = car(l);
        if (type_of(spec) != t_cons) illegal_declare(spec);
        if (car(spec) == sLspecial) declare_special(cdr(spec), s);
        else declare_format(spec, s);
      }
      continue;
    }
    if (x != form) return make_cons(x, cdr(body));
    return body;
  }
  return body;
}

/* ---------------------------------------------------------------------- *
 * lambda_bind
 * ---------------------------------------------------------------------- */

// One record per parameter, all of the same shape.
enum { R_VAR, R_VFLAG, R_INIT, R_SVAR, R_SFLAG, R_KEY, R_VALUE, R_SUPPLIED, R_WORDS };

static object *new_record(object var) {
  vs_reserve(R_WORDS);
  object *r = vs_top;
  for (int i = 0; i < R_WORDS; i++) r[i] = Cnil;
  r[R_VAR] = var;
  vs_top += R_WORDS;
  return r;
}

// May signal.
static object check_param(object var) {
  if (type_of(var) != t_symbol) not_a_symbol(var);
  if (as_symbol(var)->s_stype == stp_constant) not_a_variable(var);
  return var;
}

// Allocates (only to make a keyword that does not exist yet).
static object keyword_of(object var) {
  object k = find_symbol(var, keyword_package);
  if (intern_flag) return k;
  object name = copy_simple_string(var);   // the name bytes may move while it is made
  k = intern(name, keyword_package);
  return k;
}

// May signal.
// Parse (var [init [supplied-p]]) or a symbol into a record.
static void parse_opt_spec(object spec, object *r, int max_len) {
  if (type_of(spec) == t_symbol) {
    r[R_VAR] = check_param(spec);
    return;
  }
  if (type_of(spec) != t_cons) not_a_symbol(spec);
  int32_t len = list_length(spec);
  if (len > max_len) illegal_lambda();
  object var = car(spec);
  r[R_VAR] = var;
  if (len > 1) r[R_INIT] = car(cdr(spec));
  if (len > 2) r[R_SVAR] = check_param(car(cdr(cdr(spec))));
}

// What the parse of a lambda list found: one record per parameter, in
// order, on the stack from records; the counts of each kind.
struct lambda_shape {
  object *records;
  int nreq = 0, nopt = 0, nkey = 0, naux = 0;
  bool plain = false;   // required parameters only
  bool has_rest = false, has_key = false;
  bool allow = false;   // &ALLOW-OTHER-KEYS
};

// May signal.
// The required parameters; the rest of the list from the first lambda
// keyword.
static object parse_required(object ll, lambda_shape *s) {
  for (; type_of(ll) == t_cons; ll = cdr(ll)) {
    object v = car(ll);
    if (type_of(v) != t_symbol) not_a_symbol(v);
    if (v == ANDallow_other_keys) illegal_lambda();
    if (lambda_keyword_p(v)) break;
    if (as_symbol(v)->s_stype == stp_constant) FEerror("~S is not a variable.", 1, v);
    new_record(v);
    s->nreq++;
  }
  if (ll != Cnil && type_of(ll) != t_cons) illegal_lambda();
  return ll;
}

// May signal.
static object parse_optionals(object ll, lambda_shape *s) {
  if (car(ll) != ANDoptional) return ll;
  for (ll = cdr(ll); type_of(ll) == t_cons; ll = cdr(ll)) {
    object spec = car(ll);
    if (spec == ANDrest || spec == ANDkey || spec == ANDaux) break;
    if (spec == ANDoptional || spec == ANDallow_other_keys) illegal_lambda();
    parse_opt_spec(spec, new_record(Cnil), 3);
    if (type_of(spec) == t_cons) check_param(car(spec));
    s->nopt++;
  }
  return ll;
}

// May signal.
static object parse_rest(object ll, lambda_shape *s) {
  if (type_of(ll) != t_cons || car(ll) != ANDrest) return ll;
  ll = cdr(ll);
  if (type_of(ll) != t_cons) illegal_lambda();
  object v = car(ll);
  if (lambda_keyword_p(v)) illegal_lambda();
  new_record(check_param(v));
  s->has_rest = true;
  ll = cdr(ll);
  if (ll != Cnil && (type_of(ll) != t_cons || (car(ll) != ANDkey && car(ll) != ANDaux))) illegal_lambda();
  return ll;
}

// Allocates (a keyword of a parameter's name); may signal.
// ((keyword var) [init [supplied-p]]) or (var [init [supplied-p]]) or var.
static void parse_key_spec(object spec, object *r) {
  if (type_of(spec) == t_cons && type_of(car(spec)) == t_cons) {
    object pair = car(spec);
    object k = car(pair);
    if (!keywordp(k)) FEerror("~S is not a keyword.", 1, k);
    if (list_length(pair) != 2) illegal_lambda();
    object v = car(cdr(pair));
    if (type_of(v) != t_symbol) not_a_symbol(v);
    int32_t len = list_length(spec);
    if (len > 3) illegal_lambda();
    r[R_VAR] = check_param(v);
    if (len > 1) r[R_INIT] = car(cdr(spec));
    if (len > 2) r[R_SVAR] = check_param(car(cdr(cdr(spec))));
    r[R_KEY] = k;
  } else {
    parse_opt_spec(spec, r, 3);
    check_param(r[R_VAR]);
    r[R_KEY] = keyword_of(r[R_VAR]);
  }
}

// Allocates; may signal.
static object parse_keys(object ll, lambda_shape *s) {
  if (type_of(ll) != t_cons || car(ll) != ANDkey) return ll;
  s->has_key = true;
  for (ll = cdr(ll); type_of(ll) == t_cons; ll = cdr(ll)) {
    object spec = car(ll);
    if (spec == ANDaux) break;
    if (spec == ANDallow_other_keys) {
      if (s->allow) illegal_lambda();
      s->allow = true;
      continue;
    }
    if (spec == ANDoptional || spec == ANDrest || spec == ANDkey) illegal_lambda();
    parse_key_spec(spec, new_record(Cnil));
    s->nkey++;
  }
  return ll;
}

// May signal.
static object parse_aux(object ll, lambda_shape *s) {
  if (type_of(ll) != t_cons || car(ll) != ANDaux) return ll;
  for (ll = cdr(ll); type_of(ll) == t_cons; ll = cdr(ll)) {
    object spec = car(ll);
    if (lambda_keyword_p(spec)) illegal_lambda();
    object *r = new_record(Cnil);
    parse_opt_spec(spec, r, 2);
    check_param(r[R_VAR]);
    s->naux++;
  }
  return ll;
}

// Allocates; may signal.
// The records of the lambda list ll, pushed from vs_top.
static lambda_shape parse_lambda_list(object ll) {
  lambda_shape s;
  s.records = vs_top;
  ll = parse_required(ll, &s);
  s.plain = ll == Cnil;
  if (s.plain) return s;
  ll = parse_optionals(ll, &s);
  ll = parse_rest(ll, &s);
  ll = parse_keys(ll, &s);
  ll = parse_aux(ll, &s);
  if (ll != Cnil) illegal_lambda();
  return s;
}

// Signals on a count the lambda list refuses, the stack given back to the
// arguments' top first: the exact count's report where the list takes a
// fixed number of arguments, else the range's, naming the function.
static void check_lambda_count(const lambda_shape &s, object *base, object *arg_top) {
  int n = (int)(arg_top - base);
  if (s.plain) {
    if (n != s.nreq) {
      vs_top = arg_top;
      check_arg_failed(s.nreq);
    }
    return;
  }
  if (n < s.nreq) {
    vs_top = arg_top;
    if (s.nopt == 0 && !s.has_rest && !s.has_key) check_arg_failed(s.nreq);
    FEtoo_few_arguments(base, arg_top);
  }
  if (!s.has_rest && !s.has_key && n > s.nreq + s.nopt) {
    vs_top = arg_top;
    if (s.nopt == 0) check_arg_failed(s.nreq);
    FEtoo_many_arguments(base, arg_top);
  }
}

#define eval1st ieval

// The binding steps: each takes the records from r and the arguments from
// base[i], binds them in order (each init form seeing the parameters
// before it) and returns the next record.

// Allocates; may signal.
static object *bind_optionals(const lambda_shape &s, object *r, object *base, int n, int *i) {
  for (int k = 0; k < s.nopt; k++, r += R_WORDS) {
    if (*i < n) {
      lex_param_bind(r[R_VAR], base[(*i)++], r[R_VFLAG]);
      if (r[R_SVAR] != Cnil) lex_param_bind(r[R_SVAR], Ct, r[R_SFLAG]);
    } else {
      object v = r[R_INIT] == Cnil ? Cnil : eval1st(r[R_INIT]);
      lex_param_bind(r[R_VAR], v, r[R_VFLAG]);
      if (r[R_SVAR] != Cnil) lex_param_bind(r[R_SVAR], Cnil, r[R_SFLAG]);
    }
  }
  return r;
}

// Allocates; may signal.
// The list of the arguments from base[from].
static object *bind_rest(object *r, object *base, int from, int n) {
  object list = Cnil;
  for (int j = n - 1; j >= from; j--) list = make_cons(base[j], list);
  lex_param_bind(r[R_VAR], list, r[R_VFLAG]);
  return r + R_WORDS;
}

// May signal.
// The keyword arguments from base[from] into the key records' value
// slots: the leftmost occurrence of a key wins.
static void match_keys(const lambda_shape &s, object *r, object *base, int from, int n) {
  int nk = n - from;
  if (nk > 0 && nk % 2 == 1) FEerror("Keyword values are missing.", 0);
  bool allow = s.allow, other = false;
  for (int j = from; j + 1 < n; j += 2) {
    object k = base[j];
    if (!keywordp(k)) FEerror("~S is not a keyword.", 1, k);
    // :ALLOW-OTHER-KEYS also binds a parameter of that name.
    if (k == sKallow_other_keys && base[j + 1] != Cnil) allow = true;
    bool matched = false;
    for (int q = 0; q < s.nkey; q++) {
      object *kr = r + q * R_WORDS;
      if (kr[R_KEY] == k) {
        if (kr[R_SUPPLIED] == Cnil) {
          kr[R_VALUE] = base[j + 1];
          kr[R_SUPPLIED] = Ct;
        }
        matched = true;
        break;
      }
    }
    if (!matched) other = true;
  }
  if (other && !allow) FEerror("Other-keys are not allowed.", 0);
}

// Allocates; may signal.
static object *bind_keys(const lambda_shape &s, object *r, object *base, int from, int n) {
  match_keys(s, r, base, from, n);
  for (int q = 0; q < s.nkey; q++, r += R_WORDS) {
    object v = r[R_SUPPLIED] != Cnil ? r[R_VALUE] : r[R_INIT] == Cnil ? Cnil : eval1st(r[R_INIT]);
    lex_param_bind(r[R_VAR], v, r[R_VFLAG]);
    if (r[R_SVAR] != Cnil) lex_param_bind(r[R_SVAR], r[R_SUPPLIED], r[R_SFLAG]);
  }
  return r;
}

// Allocates; may signal.
static void bind_aux(const lambda_shape &s, object *r) {
  for (int q = 0; q < s.naux; q++, r += R_WORDS) {
    object v = r[R_INIT] == Cnil ? Cnil : eval1st(r[R_INIT]);
    lex_param_bind(r[R_VAR], v, r[R_VFLAG]);
  }
}

// Allocates (on the heap only when the lexical stack is full).
// Most calls: required parameters only, each a symbol that is no constant,
// as many as the arguments, and a body that opens with a special form
// other than DECLARE, so that no declaration can follow; the parameters
// are then bound at once, with no records.  False, with nothing done, for
// any other call, which the general path takes (errors included).
static bool bind_plain(object ll, object body, object *base, int n) {
  object first = type_of(body) == t_cons ? car(body) : Cnil;
  if (type_of(first) != t_cons) return false;
  object head = car(first);
  if (type_of(head) != t_symbol || !special_form_p(head) || head == sLdeclare) return false;
  int k = 0;
  object l = ll;
  for (; type_of(l) == t_cons; l = cdr(l), k++) {
    object v = car(l);
    if (type_of(v) != t_symbol || lambda_keyword_p(v) || as_symbol(v)->s_stype == stp_constant) return false;
  }
  if (l != Cnil || k != n) return false;
  for (l = ll; l != Cnil; l = cdr(l)) lex_param_bind(car(l), *base++, Cnil);
  return true;
}

// Allocates; may signal.
// Bind the lambda list of the lambda expression at vs_top[-1] to the
// arguments from vs_base to arg_top: parse the list into records, mark
// those the body declares special, check the count, bind; vs_top[-1] is
// left holding the body after its declarations.
extern "C" void lambda_bind(object *arg_top) {
  object *base = vs_base;
  int n = (int)(arg_top - base);
  bds_check;
  cs_check;
  object *entry_top = vs_top;
  object lambda = vs_top[-1];
  if (type_of(lambda) != t_cons) FEerror("No lambda list.", 0);
  object body = cdr(lambda);
  if (bind_plain(car(lambda), body, base, n)) {
    vs_top = entry_top;
    vs_top[-1] = body;
    return;
  }
  lambda_shape s = parse_lambda_list(car(lambda));

  int nrec = s.nreq + s.nopt + (s.has_rest ? 1 : 0) + s.nkey + s.naux;
  special_slots slots = {s.records, R_WORDS, nrec, {R_VAR, s.plain ? -1 : R_SVAR}};
  body = walk_declarations(body, &slots);

  check_lambda_count(s, base, arg_top);

  object *r = s.records;
  int i = 0;
  for (; i < s.nreq; i++, r += R_WORDS) lex_param_bind(r[R_VAR], base[i], r[R_VFLAG]);
  if (!s.plain) {
    r = bind_optionals(s, r, base, n, &i);
    int first_rest = s.nreq + s.nopt;
    if (s.has_rest) r = bind_rest(r, base, first_rest, n);
    if (s.has_key) r = bind_keys(s, r, base, first_rest, n);
    bind_aux(s, r);
  }
  vs_top = entry_top;
  vs_top[-1] = body;
}

/* ---------------------------------------------------------------------- *
 * LET templates: variable, special flag, init form or value, spare.
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
extern "C" object find_special(object body, object *start, object *end) {
  special_slots slots = {start, 4, (int)((end - start) / 4), {0, -1}};
  return walk_declarations(body, &slots);
}

// Allocates; may signal.
static void bind_template(object *t) {
  object var = t[0];
  if (as_symbol(var)->s_stype == stp_constant) FEerror("Cannot bind the constant ~S.", 1, var);
  lex_param_bind(var, t[2], t[1]);
}

// Allocates; may signal.
extern "C" object let_bind(object body, object *start, object *end) {
  bds_check;
  body = find_special(body, start, end);
  for (object *t = start; t < end; t += 4) t[2] = t[2] == Cnil ? Cnil : eval1st(t[2]);
  for (object *t = start; t < end; t += 4) bind_template(t);
  return body;
}

// Allocates; may signal.
extern "C" object letA_bind(object body, object *start, object *end) {
  bds_check;
  body = find_special(body, start, end);
  for (object *t = start; t < end; t += 4) {
    t[2] = t[2] == Cnil ? Cnil : eval1st(t[2]);
    bind_template(t);
  }
  return body;
}

// Allocates; may signal.
extern "C" void init_bind(void) {
  init_bind_registrations();
  for (object *p : {&ANDoptional, &ANDrest, &ANDkey, &ANDallow_other_keys, &ANDaux, &sKallow_other_keys})
    enter_mark_origin(p);
  object kw[] = {ANDoptional, ANDrest, ANDkey, ANDallow_other_keys, ANDaux, sANDwhole, sANDenvironment, sANDbody};
  object l = Cnil;
  for (int i = 7; i >= 0; i--) l = make_cons(kw[i], l);
  make_constant("LAMBDA-LIST-KEYWORDS", l);
  make_constant("LAMBDA-PARAMETERS-LIMIT", make_fixnum(64));
  for (object &x : Cstd_key_defaults) x = Cnil;
}
