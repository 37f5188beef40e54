// keys.cpp: the run-time keyword parsers of compiled functions (parse_key,
// parse_key_new, parse_key_rest, set_key_struct, check_other_key) and of
// the kernel's own functions (parse_keys).  The interpreter binds the
// keywords of its lambda lists itself (interp/lambda.cpp).
#include "core/core.h"
#include "host/host.h"
#include "types/types.h"

#include <stdarg.h>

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
    as_symbol(keys[i])->s_stype = STYPE_EXPECTED;
    as_symbol(keys[i])->s_dbind = Cnil;
  }
  for (int i = 0; i < nargs; i += 2) {
    object k = args[i];
    if (!keywordp(k)) {
      m->not_keyword = k;
      continue;
    }
    if (as_symbol(k)->s_stype == STYPE_EXPECTED) {
      as_symbol(k)->s_dbind = args[i + 1];
      as_symbol(k)->s_stype = STYPE_SEEN;
    } else if (as_symbol(k)->s_stype != STYPE_SEEN && m->unknown == OBJNULL) {
      m->unknown = k;
    }
    if (k == sKallow_other_keys && args[i + 1] != Cnil) m->allow = true;
  }
  for (int i = 0; i < n; i++) {
    object k = keys[i];
    slots[i] = as_symbol(k)->s_dbind;
    slots[n + i] = as_symbol(k)->s_stype == STYPE_SEEN ? Ct : Cnil;
    as_symbol(k)->s_dbind = k;
    as_symbol(k)->s_stype = stp_constant;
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
    for (int i = nargs - 1; i >= 0; i--) rest_list = make_cons(args[i], rest_list);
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
  object *vv = as_cfdata(data)->cfd_self;
  for (int i = kd->n - 1; i >= 0; i--) {
    kd->keys[i] = vv[(intptr_t)kd->keys[i]];
    if (kd->defaults != Cstd_key_defaults) {
      intptr_t d = (intptr_t)kd->defaults[i];
      kd->defaults[i] = d == -2 ? Cnil : d == -1 ? OBJNULL : vv[d];
    }
  }
}

