// regexp.cpp: SYSTEM::STRING-MATCH, the regular-expression search, with
// MATCH-BEGINNING and MATCH-END.
//
// A pattern is compiled, in two passes (size, then code), into a program of
// linked nodes: an opcode byte, a two-byte offset to the next node (counted
// backwards for the loop node) and an operand.  The whole pattern is an
// unnumbered group whose alternatives are branch nodes; numbered groups are
// wrapped in open and close nodes.  A recursive backtracking matcher runs
// the program.  A skip table built from the least fixed-width prefix of the
// alternatives lets the search pass positions where no match can begin.
//
// The matcher reads the subject between two pointers and never writes into
// it.  Its recursion depth and its work per search are bounded, so a deep or
// explosive pattern ends in a Regexp Error instead of a crash or a hang.
#include "types/aggregates.h"

#include <stdarg.h>

namespace {

enum : unsigned char {
  op_end = 0, op_bol = 1, op_eol = 2, op_any = 3, op_anyof = 4, op_anybut = 5, op_branch = 6,
  op_back = 7, op_exactly = 8, op_nothing = 9, op_star = 10, op_plus = 11, op_open = 20,
  op_close = 30
};
constexpr int MAGIC = 156, NSUBEXP = 10, PROGRAM_LIMIT = 32766, CLASS_LIMIT = 1000;
constexpr int32_t MAX_DEPTH = 20000;
constexpr int64_t MAX_STEPS = int64_t(1) << 26;

// Flags of a compiled piece.
enum { HASWIDTH = 1, SIMPLE = 2, SPSTART = 4, WORST = 0 };

struct program {
  const char *startp[NSUBEXP];
  const char *endp[NSUBEXP];
  char regstart;          // never set: 0
  char reganch;           // never set: 0
  char *regmust;          // never set: null
  int32_t regmlen;        // never set: 0
  unsigned char skip_width;
  unsigned char code[1];  // MAGIC, then the nodes
};

inline unsigned char OP(const unsigned char *p) { return p[0]; }
inline const unsigned char *OPERAND(const unsigned char *p) { return p + 3; }
inline int next_offset(const unsigned char *p) { return (p[1] << 8) | p[2]; }

inline bool is_meta(char c) { return c && strchr("^$.[()|?+*\\", c); }
inline bool is_quantifier(char c) { return c == '*' || c == '+' || c == '?'; }
inline int fold_lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
inline int fold_upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

}  // namespace

WORLD int case_fold_search;
SI_SPECIAL(sSAmatch_dataA, "*MATCH-DATA*", Cnil);
SI_SPECIAL(sSAcase_fold_searchA, "*CASE-FOLD-SEARCH*", Cnil);

// The pattern cache: the text of the last pattern, its folding flag and its
// program.
static WORLD char cache_text[400];
static WORLD int32_t cache_len = -1;
static WORLD int cache_fold;
static WORLD struct program *cache_program;
static WORLD char *long_pattern;          // a pattern too long for the cache
static WORLD int search_signals;          // the level to restore

// Signals.
[[noreturn]] static void regerror(const char *text) {
  end_no_interrupt(search_signals);
  FEerror("Regexp Error: ~a", 1, make_simple_string(text));
}

/* ---------------------------------------------------------------------- *
 * Compiler
 * ---------------------------------------------------------------------- */

static WORLD const char *regparse;        // the pattern still to read
static WORLD int regnpar;                 // the next group number
static WORLD unsigned char *regcode;      // where code goes, or null while sizing
static WORLD int32_t regsize;

static inline bool sizing() { return regcode == nullptr; }

static unsigned char *regnode(unsigned char op) {
  if (sizing()) {
    regsize += 3;
    return nullptr;
  }
  unsigned char *p = regcode;
  p[0] = op;
  p[1] = p[2] = 0;
  regcode += 3;
  return p;
}

static void regc(unsigned char b) {
  if (sizing()) regsize++;
  else *regcode++ = b;
}

// Put a node of the op in front of opnd, moving opnd up.
static void reginsert(unsigned char op, unsigned char *opnd) {
  if (sizing()) {
    regsize += 3;
    return;
  }
  memmove(opnd + 3, opnd, regcode - opnd);
  regcode += 3;
  opnd[0] = op;
  opnd[1] = opnd[2] = 0;
}

static unsigned char *regnext(unsigned char *p) {
  int off = next_offset(p);
  if (off == 0) return nullptr;
  return OP(p) == op_back ? p - off : p + off;
}

// Link the last node of the chain at p to val.
static void regtail(unsigned char *p, unsigned char *val) {
  if (sizing() || p == nullptr) return;
  unsigned char *scan = p;
  for (unsigned char *t; (t = regnext(scan)) != nullptr;) scan = t;
  int off = OP(scan) == op_back ? (int)(scan - val) : (int)(val - scan);
  scan[1] = (unsigned char)(off >> 8);
  scan[2] = (unsigned char)off;
}

// regtail on the operand of a branch node.
static void regoptail(unsigned char *p, unsigned char *val) {
  if (sizing() || p == nullptr || OP(p) != op_branch) return;
  regtail(p + 3, val);
}

static unsigned char *reg(bool paren, int *flagp);

// May signal.
static unsigned char *regclass(int *flagp) {
  unsigned char table[256];
  bool negated = *regparse == '^';
  if (negated) regparse++;
  memset(table, negated ? 1 : 0, sizeof table);
  int32_t listed = 0;
  auto add = [&](int c) {
    if (++listed >= CLASS_LIMIT) regerror("[] class too large");
    unsigned char v = negated ? 0 : 1;
    table[(unsigned char)c] = v;
    if (case_fold_search) {
      table[(unsigned char)fold_lower(c)] = v;
      table[(unsigned char)fold_upper(c)] = v;
    }
  };
  if (*regparse == ']' || *regparse == '-') add((unsigned char)*regparse++);
  while (*regparse && *regparse != ']') {
    if (*regparse == '-') {
      regparse++;
      if (*regparse == ']' || *regparse == 0) {
        add('-');
      } else {
        int from = (unsigned char)regparse[-2], to = (unsigned char)*regparse;
        if (from > to) regerror("invalid [] range");
        for (int c = from + 1; c <= to; c++) add(c);
        regparse++;
      }
    } else {
      add((unsigned char)*regparse++);
    }
  }
  if (*regparse != ']') regerror("unmatched []");
  regparse++;
  unsigned char *ret = regnode(op_anyof);
  for (int c = 0; c < 256; c++) regc(table[c]);
  *flagp |= HASWIDTH | SIMPLE;
  return ret;
}

// May signal.
static unsigned char *regatom(int *flagp) {
  *flagp = WORST;
  char c = *regparse++;
  switch (c) {
    case '^': return regnode(op_bol);
    case '$': return regnode(op_eol);
    case '.':
      *flagp |= HASWIDTH | SIMPLE;
      return regnode(op_any);
    case '[': return regclass(flagp);
    case '(': {
      int flags;
      unsigned char *ret = reg(true, &flags);
      *flagp |= flags & (HASWIDTH | SPSTART);
      return ret;
    }
    case 0: case '|': case ')': regerror("internal urp");
    case '?': case '+': case '*': regerror("?+* follows nothing");
    case '\\': {
      if (*regparse == 0) regerror("trailing \\");
      unsigned char *ret = regnode(op_exactly);
      regc((unsigned char)*regparse++);
      regc(0);
      *flagp |= HASWIDTH | SIMPLE;
      return ret;
    }
    default: {
      regparse--;
      int32_t len = 0;
      while (regparse[len] && !is_meta(regparse[len])) len++;
      if (len <= 0) regerror("internal disaster");
      // A quantifier applies to the last character alone.
      if (len > 1 && is_quantifier(regparse[len])) len--;
      *flagp |= HASWIDTH;
      if (len == 1) *flagp |= SIMPLE;
      unsigned char *ret = regnode(op_exactly);
      for (int32_t i = 0; i < len; i++) regc((unsigned char)*regparse++);
      regc(0);
      return ret;
    }
  }
}

// May signal.
// An atom with an optional *, + or ?.
static unsigned char *regpiece(int *flagp) {
  int flags;
  unsigned char *ret = regatom(&flags);
  char op = *regparse;
  if (!is_quantifier(op)) {
    *flagp = flags;
    return ret;
  }
  if (!(flags & HASWIDTH) && op != '?') regerror("*+ operand could be empty");
  *flagp = op != '+' ? WORST | SPSTART : WORST | HASWIDTH;
  if (op == '*' && (flags & SIMPLE)) {
    reginsert(op_star, ret);
  } else if (op == '*') {
    // A branch holding X and a loop back to itself, or an empty branch.
    reginsert(op_branch, ret);
    regoptail(ret, regnode(op_back));
    regoptail(ret, ret);
    regtail(ret, regnode(op_branch));
    regtail(ret, regnode(op_nothing));
  } else if (op == '+' && (flags & SIMPLE)) {
    reginsert(op_plus, ret);
  } else if (op == '+') {
    // X, then a branch that loops back to X or goes on.
    unsigned char *next = regnode(op_branch);
    regtail(ret, next);
    regtail(regnode(op_back), ret);
    regtail(next, regnode(op_branch));
    regtail(ret, regnode(op_nothing));
  } else {
    // A branch holding X, or an empty branch.
    reginsert(op_branch, ret);
    regtail(ret, regnode(op_branch));
    unsigned char *next = regnode(op_nothing);
    regtail(ret, next);
    regoptail(ret, next);
  }
  regparse++;
  if (is_quantifier(*regparse)) regerror("nested *?+");
  return ret;
}

// May signal.
// One alternative: a branch node with its pieces chained inside.
static unsigned char *regbranch(int *flagp) {
  *flagp = WORST;
  unsigned char *ret = regnode(op_branch);
  unsigned char *chain = nullptr;
  bool any = false;
  while (*regparse && *regparse != '|' && *regparse != ')') {
    int flags;
    unsigned char *latest = regpiece(&flags);
    *flagp |= flags & HASWIDTH;
    if (!any) *flagp |= flags & SPSTART;
    else regtail(chain, latest);
    chain = latest;
    any = true;
  }
  if (!any) regnode(op_nothing);
  return ret;
}

// May signal.
// The alternatives of a group (or of the whole pattern), linked to the
// group's closing node.
static unsigned char *reg(bool paren, int *flagp) {
  *flagp = HASWIDTH;
  unsigned char *ret = nullptr;
  int parno = 0;
  if (paren) {
    if (regnpar >= NSUBEXP) regerror("too many ()");
    parno = regnpar++;
    ret = regnode((unsigned char)(op_open + parno));
  }
  int flags;
  unsigned char *br = regbranch(&flags);
  if (ret) regtail(ret, br);
  else ret = br;
  if (!(flags & HASWIDTH)) *flagp &= ~HASWIDTH;
  *flagp |= flags & SPSTART;
  while (*regparse == '|') {
    regparse++;
    br = regbranch(&flags);
    regtail(ret, br);
    if (!(flags & HASWIDTH)) *flagp &= ~HASWIDTH;
    *flagp |= flags & SPSTART;
  }
  unsigned char *ender = regnode(paren ? (unsigned char)(op_close + parno) : (unsigned char)op_end);
  regtail(ret, ender);
  if (!sizing())
    for (br = ret; br != nullptr; br = regnext(br)) regoptail(br, ender);
  if (paren) {
    if (*regparse++ != ')') regerror("unmatched ()");
  } else if (*regparse != 0) {
    if (*regparse == ')') regerror("unmatched ()");
    regerror("junk on end");
  }
  return ret;
}

static unsigned char min_initial_branch_length(struct program *r);

// Allocates; may signal.
static struct program *regcomp(const char *text) {
  if (text == nullptr) regerror("NULL argument");
  int flags;
  // First pass: the size only.
  regparse = text;
  regnpar = 1;
  regcode = nullptr;
  regsize = 1;
  reg(false, &flags);
  if (regsize > PROGRAM_LIMIT) regerror("regexp too big");
  struct program *r = (struct program *)lisp_malloc(sizeof(struct program) + regsize);
  if (r == nullptr) regerror("out of space");
  memset(r, 0, sizeof(struct program));
  // Second pass: the code.
  regparse = text;
  regnpar = 1;
  regcode = r->code;
  regc(MAGIC);
  reg(false, &flags);
  regcode = nullptr;
  r->skip_width = min_initial_branch_length(r);
  return r;
}

/* ---------------------------------------------------------------------- *
 * The skip width and table
 * ---------------------------------------------------------------------- */

static inline const unsigned char *next_node(const unsigned char *p) {
  int off = next_offset(p);
  if (off == 0) return nullptr;
  return OP(p) == op_back ? p - off : p + off;
}

// A class wide enough (a, f, v and y all in it) does not commit the width.
static inline bool wide_class(const unsigned char *table) {
  return table['a'] && table['f'] && table['v'] && table['y'];
}

// The node of the prefix walk at scan: a plus node stands for one copy of
// its operand and ends the walk.
static inline const unsigned char *prefix_node(const unsigned char *scan, bool &last) {
  last = OP(scan) == op_plus;
  return last ? OPERAND(scan) : scan;
}

// The width every match of one alternative has before its first node of
// unknown width.
static int32_t initial_width(const unsigned char *scan) {
  int32_t committed = 0, pending = 0;
  for (; scan != nullptr; scan = next_node(scan)) {
    bool last;
    const unsigned char *node = prefix_node(scan, last);
    switch (OP(node)) {
      case op_exactly:
        committed += pending + (int32_t)strlen((const char *)OPERAND(node));
        pending = 0;
        break;
      case op_anyof:
        pending++;
        if (!wide_class(OPERAND(node))) {
          committed += pending;
          pending = 0;
        }
        break;
      case op_any: pending++; break;
      default: return committed;
    }
    if (last) return committed;
  }
  return committed;
}

static unsigned char min_initial_branch_length(struct program *r) {
  int32_t least = 10000;
  for (const unsigned char *br = r->code + 1; br != nullptr && OP(br) == op_branch; br = next_node(br)) {
    int32_t w = initial_width(OPERAND(br));
    if (w < least) least = w;
  }
  return (unsigned char)least;
}

static WORLD unsigned char skip_table[256];

static inline void lower_entry(int c, int32_t v) {
  if (skip_table[(unsigned char)c] > v) skip_table[(unsigned char)c] = (unsigned char)v;
}

static void build_skip_table(struct program *r, int32_t d) {
  memset(skip_table, d, sizeof skip_table);
  skip_table[0] = 0;
  for (const unsigned char *br = r->code + 1; br != nullptr && OP(br) == op_branch; br = next_node(br)) {
    int32_t k = 0;
    for (const unsigned char *scan = OPERAND(br); scan != nullptr && k < d; scan = next_node(scan)) {
      bool last;
      const unsigned char *node = prefix_node(scan, last);
      switch (OP(node)) {
        case op_exactly:
          for (const unsigned char *s = OPERAND(node); *s && k < d; s++, k++) {
            lower_entry(*s, d - 1 - k);
            if (case_fold_search) {
              lower_entry(fold_lower(*s), d - 1 - k);
              lower_entry(fold_upper(*s), d - 1 - k);
            }
          }
          break;
        case op_anyof:
          for (int c = 0; c < 256; c++)
            if (OPERAND(node)[c]) lower_entry(c, d - 1 - k);
          k++;
          break;
        case op_any:
          for (int c = 0; c < 256; c++) lower_entry(c, d - 1 - k);
          k++;
          break;
        default: last = true; break;
      }
      if (last) break;
    }
  }
}

/* ---------------------------------------------------------------------- *
 * Matcher
 * ---------------------------------------------------------------------- */

static WORLD const char *reginput;        // the input position
static WORLD const char *regbol;          // the first byte of the string
static WORLD const char *regeol;          // the end of the range
static WORLD struct program *regprog;
static WORLD int32_t regdepth;
static WORLD int64_t regsteps;

// May signal.
static int32_t regrepeat(const unsigned char *p) {
  const char *scan = reginput;
  const unsigned char *opnd = OPERAND(p);
  switch (OP(p)) {
    case op_any: scan = regeol; break;
    case op_exactly:
      if (case_fold_search) {
        int c = fold_lower(*opnd);
        while (scan < regeol && fold_lower((unsigned char)*scan) == c) scan++;
      } else {
        while (scan < regeol && (unsigned char)*scan == *opnd) scan++;
      }
      break;
    case op_anyof: while (scan < regeol && opnd[(unsigned char)*scan]) scan++; break;
    case op_anybut: while (scan < regeol && !opnd[(unsigned char)*scan]) scan++; break;
    default: regerror("internal foulup");
  }
  int32_t n = (int32_t)(scan - reginput);
  reginput = scan;
  return n;
}

static bool regmatch(const unsigned char *scan);

// May signal.
static inline bool regmatch_nested(const unsigned char *scan) {
  if (++regdepth > MAX_DEPTH) regerror("pattern nests too deeply for this subject");
  bool ok = regmatch(scan);
  regdepth--;
  return ok;
}

// May signal.
// The rest of the program from next; on success the position here becomes
// the group's bound unless a later pass (a later iteration) set it first.
static bool group_bound(const unsigned char *next, const char *&bound) {
  const char *save = reginput;
  if (!regmatch_nested(next)) return false;
  if (bound == nullptr) bound = save;
  return true;
}

// May signal.
static bool regmatch(const unsigned char *scan) {
  while (scan != nullptr) {
    if (++regsteps > MAX_STEPS) regerror("too much backtracking");
    const unsigned char *next = next_node(scan);
    unsigned char op = OP(scan);
    switch (op) {
      case op_bol:
        if (reginput != regbol) return false;
        break;
      case op_eol:
        if (reginput != regeol) return false;
        break;
      case op_any:
        if (reginput >= regeol) return false;
        reginput++;
        break;
      case op_exactly: {
        const unsigned char *s = OPERAND(scan);
        if (case_fold_search) {
          for (; *s; s++, reginput++)
            if (reginput >= regeol || fold_lower((unsigned char)*reginput) != fold_lower(*s)) return false;
        } else {
          size_t len = strlen((const char *)s);
          if ((size_t)(regeol - reginput) < len || memcmp(reginput, s, len) != 0) return false;
          reginput += len;
        }
        break;
      }
      case op_anyof:
        if (reginput >= regeol || !OPERAND(scan)[(unsigned char)*reginput]) return false;
        reginput++;
        break;
      case op_anybut:
        if (reginput >= regeol || OPERAND(scan)[(unsigned char)*reginput]) return false;
        reginput++;
        break;
      case op_nothing: case op_back: break;
      case op_branch: {
        if (next == nullptr || OP(next) != op_branch) {
          next = OPERAND(scan);   // no choice: just enter it
          break;
        }
        for (; scan != nullptr && OP(scan) == op_branch; scan = next_node(scan)) {
          const char *save = reginput;
          if (regmatch_nested(OPERAND(scan))) return true;
          reginput = save;
        }
        return false;
      }
      case op_star: case op_plus: {
        // The longest run first, then shorter ones; with a literal next,
        // only lengths after which its first character follows.
        int nextch = -1;
        if (next != nullptr && OP(next) == op_exactly) nextch = *OPERAND(next);
        int32_t least = op == op_star ? 0 : 1;
        const char *save = reginput;
        int32_t n = regrepeat(OPERAND(scan));
        while (n >= least) {
          bool candidate = nextch < 0 ||
              (reginput < regeol && (case_fold_search ? fold_lower((unsigned char)*reginput) == fold_lower(nextch)
                                                      : (unsigned char)*reginput == nextch));
          if (candidate && regmatch_nested(next)) return true;
          n--;
          reginput = save + n;
        }
        return false;
      }
      case op_end: return true;
      default:
        if (op > op_open && op < op_open + NSUBEXP) return group_bound(next, regprog->startp[op - op_open]);
        if (op > op_close && op < op_close + NSUBEXP) return group_bound(next, regprog->endp[op - op_close]);
        regerror("memory corruption");
    }
    scan = next;
  }
  regerror("corrupted pointers");
}

// May signal.
static bool regtry(struct program *r, const char *at) {
  for (int i = 0; i < NSUBEXP; i++) r->startp[i] = r->endp[i] = nullptr;
  reginput = at;
  regdepth = 0;
  if (!regmatch(r->code + 1)) return false;
  r->startp[0] = at;
  r->endp[0] = reginput;
  return true;
}

// May signal.
// Search the range [from, to) of a string whose first byte is bol.
static bool regexec(struct program *r, const char *from, const char *bol, const char *to) {
  if (r == nullptr || from == nullptr) regerror("NULL parameter");
  if (r->code[0] != MAGIC) regerror("corrupted program");
  regprog = r;
  regbol = bol;
  regeol = to;
  regsteps = 0;
  int32_t d = r->skip_width;
  if (d != 0 && to - from >= 3) {
    build_skip_table(r, d);
    int32_t jmax = d - 1 < 4 ? d - 1 : 4;
    const char *pos = from;
    while (to - pos >= d) {
      int32_t j = 0;
      unsigned char e = 0;
      while (j <= jmax && (e = skip_table[(unsigned char)pos[d - 1 - j]]) <= j) j++;
      if (j > jmax) {
        if (regtry(r, pos)) return true;
        pos++;
      } else {
        pos += e - j;
      }
    }
    return false;
  }
  for (const char *pos = from; pos <= to; pos++)
    if (regtry(r, pos)) return true;
  return false;
}

/* ---------------------------------------------------------------------- *
 * Lisp functions
 * ---------------------------------------------------------------------- */

static bool is_match_data(object v) {
  return type_of(v) == t_vector && as_vector(v)->v_elttype == aet_fix && as_vector(v)->v_dim >= 2 * NSUBEXP;
}

static inline bool string_or_symbol(object x) { return type_of(x) == t_string || type_of(x) == t_symbol; }

// Allocates; may signal.
// The compiled program of the pattern under the current folding: the
// cached one when it is the same text, else a fresh one.  The pattern's
// text is read again after every allocation, since a collection may move it.
static struct program *compiled(object pattern) {
  int32_t len = as_string(pattern)->st_fillp;
  if (cache_program && cache_len == len && cache_fold == case_fold_search &&
      memcmp(cache_text, as_string(pattern)->st_self, len) == 0)
    return cache_program;
  if (cache_program) lisp_free(cache_program);
  cache_program = nullptr;
  cache_len = -1;
  const char *source;
  if (len < (int32_t)sizeof cache_text) {
    memcpy(cache_text, as_string(pattern)->st_self, len);
    cache_text[len] = 0;
    source = cache_text;
  } else {
    if (long_pattern) lisp_free(long_pattern);
    long_pattern = (char *)lisp_malloc(len + 1);
    memcpy(long_pattern, as_string(pattern)->st_self, len);
    long_pattern[len] = 0;
    source = long_pattern;
  }
  struct program *r = regcomp(source);
  if (source == cache_text) {
    cache_program = r;
    cache_len = len;
    cache_fold = case_fold_search;
  }
  return r;
}

// (SYSTEM::STRING-MATCH pattern string &optional start end): the position
// of the match, or -1.  An end of NIL stands for the string's length.
SI_FUNCTION("STRING-MATCH", fSstring_match, F_ARGD(2, 4, 0, F_int))(object pattern, object string, ...) {
  int nargs = VFUN_NARGS;
  object bounds[2] = {Cnil, Cnil};
  va_list ap;
  va_start(ap, string);
  for (int k = 0; k < nargs - 2; k++) bounds[k] = va_arg(ap, object);
  va_end(ap);
  object data = as_symbol(sSAmatch_dataA)->s_dbind;
  if (!is_match_data(data)) {
    data = make_vector1(2 * NSUBEXP, aet_fix, Cnil, Cnil, Cnil, Cnil, Cnil);
    as_symbol(sSAmatch_dataA)->s_dbind = data;
  }
  if (!string_or_symbol(string)) FEerror("~S is not a string or symbol.", 1, string);
  if (!string_or_symbol(pattern)) FEerror("~S is not a string or symbol.", 1, pattern);
  int32_t len = as_string(string)->st_fillp;
  int32_t start = bounds[0] != Cnil ? fixnum_arg(bounds[0]) : 0;
  int32_t end = bounds[1] != Cnil ? fixnum_arg(bounds[1]) : len;
  if (start < 0 || end > len || start > end) FEerror("Bad start or end", 0);
  if (as_string(pattern)->st_fillp == 0) {
    int32_t *md = as_fixarray(data)->fixa_self;
    for (int i = 0; i < 2 * NSUBEXP; i++) md[i] = -1;
    md[0] = md[NSUBEXP] = 0;
    RETURN1((object)(intptr_t)0);
  }
  search_signals = begin_no_interrupt();
  case_fold_search = as_symbol(sSAcase_fold_searchA)->s_dbind != Cnil;
  struct program *r = compiled(pattern);
  const char *s = as_string(string)->st_self ? as_string(string)->st_self : "";   // an empty string may have no body
  bool found = regexec(r, s + start, s, s + end);
  // Compiling may have collected and moved the match data's body.
  int32_t *md = as_fixarray(data)->fixa_self;
  if (found) {
    for (int i = 0; i < NSUBEXP; i++) {
      md[i] = r->startp[i] ? (int32_t)(r->startp[i] - s) : -1;
      md[NSUBEXP + i] = r->endp[i] ? (int32_t)(r->endp[i] - s) : -1;
    }
  }
  if (r != cache_program) lisp_free(r);
  end_no_interrupt(search_signals);
  RETURN1((object)(intptr_t)(found ? md[0] : -1));
}

// Allocates; may signal.
// Element group (or group + 10) of the match data, or -1 when there is none.
static object match_position(int32_t group, int offset) {
  if (group < 0 || group >= NSUBEXP) FEerror("~S is not a match group number.", 1, make_fixnum(group));
  object data = as_symbol(sSAmatch_dataA)->s_dbind;
  RETURN1((object)(intptr_t)(is_match_data(data) ? as_fixarray(data)->fixa_self[offset + group] : -1));
}

SI_FUNCTION("MATCH-BEGINNING", fSmatch_beginning,
    F_ARGD(1, 1, 0, F_int | F_ARG(0, F_int)))(int32_t group) { return match_position(group, 0); }
SI_FUNCTION("MATCH-END", fSmatch_end,
    F_ARGD(1, 1, 0, F_int | F_ARG(0, F_int)))(int32_t group) { return match_position(group, NSUBEXP); }
