// lambda.cpp (initialiser init_bind): binding lambda lists and LET
// templates, and the run-time keyword parsers of compiled functions.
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

static inline bool lambda_keyword_p(object x) {
  return x == ANDoptional || x == ANDrest || x == ANDkey || x == ANDallow_other_keys || x == ANDaux;
}

/* ---------------------------------------------------------------------- *
 * One binding
 * ---------------------------------------------------------------------- */

// Allocates; may signal.
extern "C" void bind_var(object var, object val, object spp) {
  switch (var->s.s_stype) {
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
// the variable word), or record it as a free special declaration.  The
// slots are given as pairs (variable word offset, count) over an area.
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
  if (var->s.s_stype == stp_constant) not_a_variable(var);
  return var;
}

// Allocates (only to make a keyword that does not exist yet).
static object keyword_of(object var) {
  object k = find_symbol(var, keyword_package);
  if (intern_flag) return k;
  object name = copy_simple_string(var);   // the name bytes may move while it is made
  object *const base = vs_top;
  vs_push(name);
  k = intern(name, keyword_package);
  vs_top = base;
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
    if (v->s.s_stype == stp_constant) FEerror("~S is not a variable.", 1, v);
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
  object *const roots = vs_top;
  vs_push(Cnil);
  for (int j = n - 1; j >= from; j--) vs_head = list = make_cons(base[j], list);
  vs_top = roots;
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
  if (var->s.s_stype == stp_constant) FEerror("Cannot bind the constant ~S.", 1, var);
  lex_param_bind(var, t[2], t[1]);
}

// Allocates; may signal.
extern "C" object let_bind(object body, object *start, object *end) {
  bds_check;
  body = find_special(body, start, end);
  object *const base = vs_top;
  vs_push(body);
  for (object *t = start; t < end; t += 4) t[2] = t[2] == Cnil ? Cnil : eval1st(t[2]);
  for (object *t = start; t < end; t += 4) bind_template(t);
  vs_top = base;
  return body;
}

// Allocates; may signal.
extern "C" object letA_bind(object body, object *start, object *end) {
  bds_check;
  body = find_special(body, start, end);
  object *const base = vs_top;
  vs_push(body);
  for (object *t = start; t < end; t += 4) {
    t[2] = t[2] == Cnil ? Cnil : eval1st(t[2]);
    bind_template(t);
  }
  vs_top = base;
  return body;
}

/* ---------------------------------------------------------------------- *
 * Keyword parsing for compiled functions
 * ---------------------------------------------------------------------- */

// The keyword arguments a compiled function is passed are native arguments.
enum { KEY_ARGS_LIMIT = NATIVE_ARGS_LIMIT };
enum { STYPE_EXPECTED = 10, STYPE_SEEN = 11 };
// Up to this many comparisons of a pair's key with the keys, the pairs are
// matched directly; more are matched by tagging the keys.
enum { DIRECT_MATCH_LIMIT = 64 };

// What matching the pairs against the keys finds besides the values: the
// last key that is not a keyword, the first keyword that is not a key, and
// whether a true :ALLOW-OTHER-KEYS was passed.
struct key_match {
  object not_keyword = OBJNULL, unknown = OBJNULL;
  bool allow = false;
};

// Key i's value into slots[i] and T into slots[n + i] when the pairs hold
// it, NIL into both when not; the first of a repeated key wins.
// :ALLOW-OTHER-KEYS NIL is a key like any other, as with the interpreter.
//
// Few pairs against few keys: each pair is compared with the keys, the
// slots' supplied-p halves telling the keys seen.
static void match_keys_directly(const object *args, int nargs, int n, const object *keys, object *slots,
                                key_match *m) {
  for (int i = 0; i < 2 * n; i++) slots[i] = Cnil;
  for (int p = 0; p < nargs; p += 2) {
    object k = args[p];
    if (!keywordp(k)) {
      m->not_keyword = k;
      continue;
    }
    bool known = false;
    for (int i = 0; i < n; i++)
      if (keys[i] == k) {
        known = true;
        if (slots[n + i] == Cnil) {
          slots[i] = args[p + 1];
          slots[n + i] = Ct;
        }
      }
    if (!known && m->unknown == OBJNULL) m->unknown = k;
    if (k == sKallow_other_keys && args[p + 1] != Cnil) m->allow = true;
  }
}

// Many: the key symbols serve as scratch (s_stype 10 expected, 11 seen,
// the value in s_dbind), which keeps the scan linear.  Nothing allocates or
// signals while they are tagged, and interrupts wait, so that nothing else
// ever sees a tagged keyword.
static void match_keys_by_tagging(const object *args, int nargs, int n, const object *keys, object *slots,
                                  key_match *m) {
  int saved = begin_no_interrupt();
  for (int i = 0; i < n; i++) {
    keys[i]->s.s_stype = STYPE_EXPECTED;
    keys[i]->s.s_dbind = Cnil;
  }
  for (int i = 0; i < nargs; i += 2) {
    object k = args[i];
    if (!keywordp(k)) {
      m->not_keyword = k;
      continue;
    }
    if (k->s.s_stype == STYPE_EXPECTED) {
      k->s.s_dbind = args[i + 1];
      k->s.s_stype = STYPE_SEEN;
    } else if (k->s.s_stype != STYPE_SEEN && m->unknown == OBJNULL) {
      m->unknown = k;
    }
    if (k == sKallow_other_keys && args[i + 1] != Cnil) m->allow = true;
  }
  for (int i = 0; i < n; i++) {
    object k = keys[i];
    slots[i] = k->s.s_dbind;
    slots[n + i] = k->s.s_stype == STYPE_SEEN ? Ct : Cnil;
    k->s.s_dbind = k;
    k->s.s_stype = stp_constant;
  }
  end_no_interrupt(saved);
}

// A compiled entry parses its keys before it tests for its optionals;
// when some optionals are missing, base lies above vs_top: no keyword
// argument.  vs_top is raised over the key slots all the same (the missing
// optionals' slots below them are set to NIL), so that nothing the entry
// runs before its tests (a binding that allocates, and so a collection and
// its hooks) can take them; the entry tests its optionals against the end
// of the arguments it saved.  Its frame covers the slots.
static inline void no_key_arguments(object *base, int rest, int n) {
  object *slots = base + (rest ? 1 : 0);
  vs_reserve((int)(slots + 2 * n - vs_top));
  for (object *p = vs_top; p < base; p++) *p = Cnil;
  if (rest) base[0] = Cnil;
  for (int i = 0; i < 2 * n; i++) slots[i] = Cnil;
  vs_top = slots + 2 * n;
}

// Allocates; may signal.
// The keyword arguments lie from base to vs_top.  Everything that
// allocates (the rest list) is done before the pairs are matched, and the
// errors are signalled after.
static void parse_key_array(object *base, int rest, int allow, int n, const object *keys) {
  int nargs = (int)(vs_top - base);
  if (nargs <= 0) {
    no_key_arguments(base, rest, n);
    return;
  }
  object *slots = base + (rest ? 1 : 0);
  vs_reserve((rest ? 1 : 0) + 2 * n - nargs);
  if (nargs % 2) FEerror("Odd number of arguments for keywords.", 0);
  if (nargs > 2 * KEY_ARGS_LIMIT) FEerror("Too plong vl", 0);
  object args[2 * KEY_ARGS_LIMIT];
  for (int i = 0; i < nargs; i++) args[i] = base[i];
  object rest_list = Cnil;
  if (rest) {
    object *const roots = vs_top;
    vs_push(Cnil);
    for (int i = nargs - 1; i >= 0; i--) vs_head = rest_list = make_cons(args[i], rest_list);
    vs_top = roots;
  }
  key_match m;
  if (nargs / 2 * n <= DIRECT_MATCH_LIMIT)
    match_keys_directly(args, nargs, n, keys, slots, &m);
  else
    match_keys_by_tagging(args, nargs, n, keys, slots, &m);
  if (rest) base[0] = rest_list;
  vs_top = slots + 2 * n;
  if (m.not_keyword != OBJNULL) FEerror("~S is not a keyword.", 1, m.not_keyword);
  if (m.unknown != OBJNULL && !allow && !m.allow) FEerror("The keyword ~S is not allowed.", 1, m.unknown);
}

// Allocates; may signal.
extern "C" void parse_key(object *base, int rest, int allow, int n, ...) {
  // No pair, as with a constructor called without arguments: the keys
  // are not wanted.
  if (vs_top <= base) {
    no_key_arguments(base, rest, n);
    return;
  }
  object keys[KEY_ARGS_LIMIT];
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n && i < KEY_ARGS_LIMIT; i++) keys[i] = va_arg(ap, object);
  va_end(ap);
  parse_key_array(base, rest, allow, n, keys);
}

// Allocates; may signal.
extern "C" void parse_keys(object *base, int n, const object *keys, object *values) {
  parse_key_array(base, 0, 0, n, keys);
  for (int i = 0; i < n; i++) values[i] = base[n + i] != Cnil ? base[i] : OBJNULL;
}

// May signal.
extern "C" void check_other_key(object l, int n, ...) {
  object keys[KEY_ARGS_LIMIT];
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n && i < KEY_ARGS_LIMIT; i++) keys[i] = va_arg(ap, object);
  va_end(ap);
  object other = OBJNULL;
  bool allow = false;
  for (; type_of(l) == t_cons; l = cdr(cdr(l))) {
    object k = car(l);
    if (!keywordp(k)) FEerror("~S is not a keyword.", 1, k);
    if (type_of(cdr(l)) != t_cons) FEerror("Odd number of arguments for keywords.", 0);
    if (k == sKallow_other_keys && car(cdr(l)) != Cnil) allow = true;
    bool known = false;
    for (int i = 0; i < n; i++)
      if (keys[i] == k) known = true;
    if (!known && other == OBJNULL) other = k;
  }
  if (other != OBJNULL && !allow) FEerror("The keyword ~S is not allowed or is duplicated.", 1, other);
}

// May signal.
// The pairs are taken from the right, so the leftmost of a repeated key is
// stored last and wins.  Key j is stored in slot n-1-j.
static void store_keys(int count, object *base, struct key *kd, object *args) {
  int n = kd->n;
  for (int i = 0; i < n; i++) base[i] = kd->defaults[i];
  bool allow = kd->allow_other_keys != 0;
  if (count % 2) FEerror("Odd number of keys", 0);
  for (int p = count - 2; p >= 0; p -= 2) {
    object k = args[p], v = args[p + 1];
    int j = 0;
    for (; j < n; j++)
      if (kd->keys[j] == k) break;
    if (j < n) {
      base[n - 1 - j] = v;
      continue;
    }
    if (!allow) {
      for (int q = p; q >= 0; q -= 2)
        if (args[q] == sKallow_other_keys) {
          allow = args[q + 1] != Cnil;
          break;
        }
      if (!allow) FEerror("Unrecognized key ~a", 1, k);
    }
  }
}

// May signal.
// The key arguments come as the caller's va_list, positioned at the first
// key, as generated code passes them: parse_key_new(narg, base, &LIkey, ap).
static void key_arguments(int count, va_list ap, object *args) {
  if (count > KEY_ARGS_LIMIT) FEerror("Too plong vl", 0);
  for (int i = 0; i < count; i++) args[i] = va_arg(ap, object);
}

// May signal.
extern "C" void parse_key_new(int count, object *base, void *kd, va_list ap) {
  object args[KEY_ARGS_LIMIT];
  key_arguments(count, ap, args);
  store_keys(count, base, (struct key *)kd, args);
}

// May signal.
extern "C" void parse_key_rest(object list, int count, object *base, void *kd, va_list ap) {
  object args[KEY_ARGS_LIMIT];
  key_arguments(count, ap, args);
  object l = list;
  for (int i = 0; i < count && type_of(l) == t_cons; i++, l = cdr(l)) car(l) = args[i];
  store_keys(count, base, (struct key *)kd, args);
}

// Turn the data-vector indexes of a compiled key descriptor into objects:
// a key is an index; a default is -2 (NIL), -1 (none given) or an index.
extern "C" void set_key_struct(struct key *kd, object data) {
  object *vv = data->cfd.cfd_self;
  for (int i = kd->n - 1; i >= 0; i--) {
    kd->keys[i] = vv[(intptr_t)kd->keys[i]];
    if (kd->defaults != Cstd_key_defaults) {
      intptr_t d = (intptr_t)kd->defaults[i];
      kd->defaults[i] = d == -2 ? Cnil : d == -1 ? OBJNULL : vv[d];
    }
  }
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
