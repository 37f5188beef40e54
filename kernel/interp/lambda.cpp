// lambda.cpp (initialiser init_bind): binding lambda lists and LET
// templates, and the run-time keyword parsers of compiled functions.
#include "interp/eval.h"

#include <initializer_list>
#include "types/chars.h"

#include <stdarg.h>

WORLD object ANDoptional, ANDrest, ANDkey, ANDallow_other_keys, ANDaux;
WORLD object Cstd_key_defaults[15];
WORLD object sKallow_other_keys;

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

#define eval1st ieval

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

// Allocates; may signal.
extern "C" void lambda_bind(object *arg_top) {
  object *base = vs_base;
  int n = (int)(arg_top - base);
  bds_check;
  cs_check;
  object *entry_top = vs_top;
  object lambda = vs_top[-1];
  if (type_of(lambda) != t_cons) FEerror("No lambda list.", 0);
  object ll = car(lambda);
  object body = cdr(lambda);
  object *records = vs_top;
  int nreq = 0, nopt = 0, nkey = 0, naux = 0;
  bool has_rest = false, has_key = false, allow = false;

  // Required parameters.
  for (; type_of(ll) == t_cons; ll = cdr(ll)) {
    object v = car(ll);
    if (type_of(v) != t_symbol) not_a_symbol(v);
    if (v == ANDallow_other_keys) illegal_lambda();
    if (lambda_keyword_p(v)) break;
    if (v->s.s_stype == stp_constant) FEerror("~S is not a variable.", 1, v);
    new_record(v);
    nreq++;
  }
  if (ll != Cnil && type_of(ll) != t_cons) illegal_lambda();
  bool plain = ll == Cnil;

  if (!plain) {
    // &OPTIONAL
    if (car(ll) == ANDoptional) {
      for (ll = cdr(ll); type_of(ll) == t_cons; ll = cdr(ll)) {
        object s = car(ll);
        if (s == ANDrest || s == ANDkey || s == ANDaux) break;
        if (s == ANDoptional || s == ANDallow_other_keys) illegal_lambda();
        parse_opt_spec(s, new_record(Cnil), 3);
        if (type_of(s) == t_cons) check_param(car(s));
        nopt++;
      }
    }
    // &REST
    if (type_of(ll) == t_cons && car(ll) == ANDrest) {
      ll = cdr(ll);
      if (type_of(ll) != t_cons) illegal_lambda();
      object v = car(ll);
      if (lambda_keyword_p(v)) illegal_lambda();
      new_record(check_param(v));
      has_rest = true;
      ll = cdr(ll);
      if (ll != Cnil && (type_of(ll) != t_cons || (car(ll) != ANDkey && car(ll) != ANDaux)))
        illegal_lambda();
    }
    // &KEY
    if (type_of(ll) == t_cons && car(ll) == ANDkey) {
      has_key = true;
      for (ll = cdr(ll); type_of(ll) == t_cons; ll = cdr(ll)) {
        object s = car(ll);
        if (s == ANDaux) break;
        if (s == ANDallow_other_keys) {
          if (allow) illegal_lambda();
          allow = true;
          continue;
        }
        if (s == ANDoptional || s == ANDrest || s == ANDkey) illegal_lambda();
        object *r = new_record(Cnil);
        if (type_of(s) == t_cons && type_of(car(s)) == t_cons) {
          object pair = car(s);
          object k = car(pair);
          if (!keywordp(k)) FEerror("~S is not a keyword.", 1, k);
          if (list_length(pair) != 2) illegal_lambda();
          object v = car(cdr(pair));
          if (type_of(v) != t_symbol) not_a_symbol(v);
          int32_t len = list_length(s);
          if (len > 3) illegal_lambda();
          r[R_VAR] = check_param(v);
          if (len > 1) r[R_INIT] = car(cdr(s));
          if (len > 2) r[R_SVAR] = check_param(car(cdr(cdr(s))));
          r[R_KEY] = k;
        } else {
          parse_opt_spec(s, r, 3);
          check_param(r[R_VAR]);
          r[R_KEY] = keyword_of(r[R_VAR]);
        }
        nkey++;
      }
    }
    // &AUX
    if (type_of(ll) == t_cons && car(ll) == ANDaux) {
      for (ll = cdr(ll); type_of(ll) == t_cons; ll = cdr(ll)) {
        object s = car(ll);
        if (lambda_keyword_p(s)) illegal_lambda();
        object *r = new_record(Cnil);
        parse_opt_spec(s, r, 2);
        check_param(r[R_VAR]);
        naux++;
      }
    }
    if (ll != Cnil) illegal_lambda();
  }

  int nrec = nreq + nopt + (has_rest ? 1 : 0) + nkey + naux;
  special_slots slots = {records, R_WORDS, nrec, {R_VAR, plain ? -1 : R_SVAR}};
  body = walk_declarations(body, &slots);

  // Argument count.
  if (plain) {
    if (n != nreq) {
      vs_top = arg_top;
      check_arg_failed(nreq);
    }
  } else {
    if (n < nreq) {
      vs_top = arg_top;
      if (nopt == 0 && !has_rest && !has_key) check_arg_failed(nreq);
      FEtoo_few_arguments(base, arg_top);
    }
    if (!has_rest && !has_key && n > nreq + nopt) {
      vs_top = arg_top;
      if (nopt == 0) check_arg_failed(nreq);
      FEtoo_many_arguments(base, arg_top);
    }
  }

  // Binding, each init form seeing the parameters before it.
  object *r = records;
  int i = 0;
  for (; i < nreq; i++, r += R_WORDS) lex_param_bind(r[R_VAR], base[i], r[R_VFLAG]);
  if (!plain) {
    for (int k = 0; k < nopt; k++, r += R_WORDS) {
      if (i < n) {
        lex_param_bind(r[R_VAR], base[i++], r[R_VFLAG]);
        if (r[R_SVAR] != Cnil) lex_param_bind(r[R_SVAR], Ct, r[R_SFLAG]);
      } else {
        object v = r[R_INIT] == Cnil ? Cnil : eval1st(r[R_INIT]);
        lex_param_bind(r[R_VAR], v, r[R_VFLAG]);
        if (r[R_SVAR] != Cnil) lex_param_bind(r[R_SVAR], Cnil, r[R_SFLAG]);
      }
    }
    int first_rest = nreq + nopt;
    if (has_rest) {
      object list = Cnil;
      object *const roots = vs_top;
      vs_push(Cnil);
      for (int j = n - 1; j >= first_rest; j--) vs_head = list = make_cons(base[j], list);
      vs_top = roots;
      lex_param_bind(r[R_VAR], list, r[R_VFLAG]);
      r += R_WORDS;
    }
    if (has_key) {
      int nk = n - first_rest;
      if (nk > 0 && nk % 2 == 1) FEerror("Keyword values are missing.", 0);
      bool other = false;
      for (int j = first_rest; j + 1 < n; j += 2) {
        object k = base[j];
        if (!keywordp(k)) FEerror("~S is not a keyword.", 1, k);
        // :ALLOW-OTHER-KEYS also binds a parameter of that name.
        if (k == sKallow_other_keys && base[j + 1] != Cnil) allow = true;
        bool matched = false;
        for (int q = 0; q < nkey; q++) {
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
      for (int q = 0; q < nkey; q++, r += R_WORDS) {
        object v = r[R_SUPPLIED] != Cnil ? r[R_VALUE] : r[R_INIT] == Cnil ? Cnil : eval1st(r[R_INIT]);
        lex_param_bind(r[R_VAR], v, r[R_VFLAG]);
        if (r[R_SVAR] != Cnil) lex_param_bind(r[R_SVAR], r[R_SUPPLIED], r[R_SFLAG]);
      }
    }
    for (int q = 0; q < naux; q++, r += R_WORDS) {
      object v = r[R_INIT] == Cnil ? Cnil : eval1st(r[R_INIT]);
      lex_param_bind(r[R_VAR], v, r[R_VFLAG]);
    }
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

enum { KEY_ARGS_LIMIT = 64 };
enum { STYPE_EXPECTED = 10, STYPE_SEEN = 11 };

// Allocates; may signal.
// The keyword arguments lie from base to vs_top.  The key symbols serve
// as scratch (s_stype 10 expected, 11 seen, the value in s_dbind), which
// keeps the scan linear.  Everything that allocates (the rest list) is done
// before the symbols are tagged, and they are restored before any error
// is signalled, so no interrupt or error ever sees a tagged keyword.
static void parse_key_array(object *base, int rest, int allow, int n, const object *keys) {
  int nargs = (int)(vs_top - base);
  object *slots = base + (rest ? 1 : 0);
  vs_reserve((rest ? 1 : 0) + 2 * n - nargs);
  // A compiled entry parses its keys before it tests for its optionals;
  // when some optionals are missing, base lies above vs_top: no keyword
  // argument.  vs_top is raised over the key slots all the same (the
  // missing optionals' slots below them are set to NIL), so that nothing
  // the entry runs before its tests (a binding that allocates, and so a
  // collection and its hooks) can take them; the entry tests its optionals
  // against the end of the arguments it saved.  Its frame covers the slots.
  if (nargs <= 0) {
    for (object *p = vs_top; p < base; p++) *p = Cnil;
    if (rest) base[0] = Cnil;
    for (int i = 0; i < 2 * n; i++) slots[i] = Cnil;
    vs_top = slots + 2 * n;
    return;
  }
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
  if (nargs == 2) {
    object k = args[0];
    if (!keywordp(k)) FEerror("~S is not a keyword.", 1, k);
    if (k == sKallow_other_keys && args[1] != Cnil) allow = 1;
    bool matched = false;
    for (int i = 0; i < n; i++) {
      bool m = keys[i] == k;
      matched |= m;
      slots[i] = m ? args[1] : Cnil;
      slots[n + i] = m ? Ct : Cnil;
    }
    if (rest) base[0] = rest_list;
    vs_top = slots + 2 * n;
    if (!matched && !allow) FEerror("The keyword ~S is not allowed.", 1, k);
    return;
  }
  object not_keyword = OBJNULL, unknown = OBJNULL;
  int saved = begin_no_interrupt();
  for (int i = 0; i < n; i++) {
    keys[i]->s.s_stype = STYPE_EXPECTED;
    keys[i]->s.s_dbind = Cnil;
  }
  for (int i = 0; i < nargs; i += 2) {
    object k = args[i];
    if (!keywordp(k)) {
      not_keyword = k;
      continue;
    }
    if (k->s.s_stype == STYPE_EXPECTED) {
      k->s.s_dbind = args[i + 1];
      k->s.s_stype = STYPE_SEEN;
    } else if (k->s.s_stype != STYPE_SEEN && unknown == OBJNULL) {
      // :ALLOW-OTHER-KEYS NIL is a key like any other, as with one pair
      // and in the interpreter.
      unknown = k;
    }
    if (k == sKallow_other_keys && args[i + 1] != Cnil) allow = 1;
  }
  for (int i = 0; i < n; i++) {
    object k = keys[i];
    slots[i] = k->s.s_dbind;
    slots[n + i] = k->s.s_stype == STYPE_SEEN ? Ct : Cnil;
    k->s.s_dbind = k;
    k->s.s_stype = stp_constant;
  }
  end_no_interrupt(saved);
  if (rest) base[0] = rest_list;
  vs_top = slots + 2 * n;
  if (not_keyword != OBJNULL) FEerror("~S is not a keyword.", 1, not_keyword);
  if (unknown != OBJNULL && !allow) FEerror("The keyword ~S is not allowed.", 1, unknown);
}

// Allocates; may signal.
extern "C" void parse_key(object *base, int rest, int allow, int n, ...) {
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
  ANDoptional = make_ordinary("&OPTIONAL");
  ANDrest = make_ordinary("&REST");
  ANDkey = make_ordinary("&KEY");
  ANDallow_other_keys = make_ordinary("&ALLOW-OTHER-KEYS");
  ANDaux = make_ordinary("&AUX");
  object whole = make_ordinary("&WHOLE");
  object envir = make_ordinary("&ENVIRONMENT");
  object bodys = make_ordinary("&BODY");
  for (object *p : {&ANDoptional, &ANDrest, &ANDkey, &ANDallow_other_keys, &ANDaux, &sKallow_other_keys})
    enter_mark_origin(p);
  sKallow_other_keys = make_keyword("ALLOW-OTHER-KEYS");
  object kw[] = {ANDoptional, ANDrest, ANDkey, ANDallow_other_keys, ANDaux, whole, envir, bodys};
  object l = Cnil;
  for (int i = 7; i >= 0; i--) l = make_cons(kw[i], l);
  make_constant("LAMBDA-LIST-KEYWORDS", l);
  make_constant("LAMBDA-PARAMETERS-LIMIT", make_fixnum(64));
  for (object &x : Cstd_key_defaults) x = Cnil;
}
