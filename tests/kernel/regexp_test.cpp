// Regular expressions: the documented cases, the error texts, and random
// patterns and subjects checked against a plain backtracking search over a
// pattern tree (written here, independently of the node program), with and
// without case folding; long subjects end in a result or an error.
#include "aggregates_support.h"
#include "host/host.h"

#include <functional>
#include <memory>
#include <random>

namespace {

// Runs STRING-MATCH through Lisp calls and checks the position it returns and the group bounds it
// leaves behind. The first tests use fixed patterns, error texts and very long subjects. The last
// builds random patterns with generator, turns each into a node tree with parser, and lets
// reference search the same range of the same subject; position and all ten groups must agree.
// Case folding is a global Lisp variable, so a test sets it before matching and the tree search is
// given the same flag.
object lstr(const std::string &s) { return make_string_copy(s.data(), (int32_t)s.size()); }

// Negative bounds mean "not given": without a start the two-argument form is called, and without
// an end NIL is passed. The result is a position in the whole subject, or -1 when nothing matches.
int32_t match(object p, object s, int32_t start = -1, int32_t end = -1) {
  if (start < 0) return fix(call_lisp("STRING-MATCH", {p, s}));
  return fix(call_lisp("STRING-MATCH", {p, s, fx(start), end < 0 ? Cnil : fx(end)}));
}
int32_t match(const std::string &pattern, const std::string &subject, int32_t start = -1, int32_t end = -1) {
  return match(lstr(pattern), lstr(subject), start, end);
}
// Element i of SYSTEM::*MATCH-DATA*: the start of group i, or for i >= 10
// the end of group i - 10.
int32_t match_data(int i) { return ssym("*MATCH-DATA*")->s.s_dbind->fixa.fixa_self[i]; }
// Groups run from 0, the whole match, to 9. A group that took no part reports -1. The values
// belong to the latest search, so they must be read before the next one.
int32_t group_start(int g) { return fix(call_lisp("MATCH-BEGINNING", {fx(g)})); }
int32_t group_end(int g) { return fix(call_lisp("MATCH-END", {fx(g)})); }

// Assigns the variable's value and does not bind it, so the setting stays for whatever runs next.
void set_fold(bool on) { ssym("*CASE-FOLD-SEARCH*")->s.s_dbind = on ? Ct : Cnil; }

// The Regexp Error text of a search, or "".
std::string regexp_error(object pattern, object subject) {
  lisp_error e;
  std::string m = error_message([&] { match(pattern, subject); }, &e);
  // A pattern error carries its detail as the argument of a general message, so that argument is
  // returned. Other errors, such as bad bounds, come back as their own message, and a search
  // without an error gives "".
  if (m != "Regexp Error: ~a") return m;
  return lisp_text(e.args[0]);
}
std::string regexp_error(const std::string &pattern, const std::string &subject) {
  return regexp_error(lstr(pattern), lstr(subject));
}

TEST(Regexp, DocumentedCases) {
  set_fold(false);
  EXPECT_EQ(match("b+", "aabbbc"), 2);
  EXPECT_EQ(group_end(0), 5);
  EXPECT_EQ(match("(a)(b)?", "ac"), 0);
  EXPECT_EQ(group_start(1), 0);
  EXPECT_EQ(group_end(1), 1);
  EXPECT_EQ(group_start(2), -1);
  // The ^ stands for the start of the string and not of the searched range, so it fails at 1. The
  // $ further down does follow the range: with end 2 it matches after the first b.
  EXPECT_EQ(match("^b", "ab", 1), -1);
  EXPECT_EQ(match("", "abc", 2), 0);
  EXPECT_EQ(match("ABC", "xabc"), -1);
  set_fold(true);
  EXPECT_EQ(match("ABC", "xabc"), 1);        // the cached program is not reused
  // Folding applies to an excluded class too: [^B] refuses b as well, so the match has to start at
  // the a in position 2.
  EXPECT_EQ(match("[^B]b", "bbab"), 2);
  set_fold(false);
  EXPECT_EQ(match("ABC", "xabc"), -1);
  EXPECT_EQ(match("b$", "abab", 0, 2), 1);
  EXPECT_EQ(match("a*", "bbb", 3), 3);         // an empty match at the end
  EXPECT_EQ(match("x\\*y", "ax*y"), 1);
  // A right bracket placed first in a class is an ordinary member, and so is a hyphen placed last.
  EXPECT_EQ(match("[]a]+", "xx]a]"), 2);
  EXPECT_EQ(match("[a-]+", "x-a"), 1);
  EXPECT_EQ(match("(a|b)*c", "ababc"), 0);
  EXPECT_EQ(group_start(1), 3);               // the last iteration wins
  EXPECT_EQ(group_end(1), 4);
  // A match past the cache buffer's length.
  std::string longp(450, 'q');
  // Repeated so that the same long pattern is searched for twice in a row, once when it is new and
  // once right after it was used.
  EXPECT_EQ(match(longp, "zz" + longp), 2);
  EXPECT_EQ(match(longp, "zz" + longp), 2);
  // Nothing is written into the subject, not even past the range.
  object s = str("abcd");
  call_lisp("STRING-MATCH", {str("zz"), s, fx(0), fx(2)});
  EXPECT_EQ(lisp_text(s), "abcd");
  // Symbols serve as strings.
  EXPECT_EQ(fix(call_lisp("STRING-MATCH", {lsym("CAR"), lsym("MAPCAR")})), 3);
}

TEST(Regexp, Errors) {
  set_fold(false);
  struct row {
    const char *pattern, *text;
  } rows[] = {
      {"((((((((((a))))))))))", "too many ()"},
      {"a**", "nested *?+"},
      {"(a*)*", "*+ operand could be empty"},
      {"(a|)+", "*+ operand could be empty"},
      {"[z-a]", "invalid [] range"},
      {"[abc", "unmatched []"},
      {"(ab", "unmatched ()"},
      {"ab)", "unmatched ()"},
      {"*a", "?+* follows nothing"},
      {"a|*", "?+* follows nothing"},
      {"ab\\", "trailing \\"},
  };
  for (auto &r : rows) EXPECT_EQ(regexp_error(r.pattern, "abc"), r.text) << r.pattern;
  // A class listing a thousand characters is an error, not an exit.
  std::string big = "[";
  // The range from space to ~ holds 95 characters, so eleven copies list 1045, although they name
  // only 95 different ones.
  for (int i = 0; i < 11; i++) big += " -~";
  big += "]";
  int level = signals_allowed;
  EXPECT_EQ(regexp_error(big, "abc"), "[] class too large");
  EXPECT_EQ(match("[ -~]", "\tx"), 1);
  EXPECT_EQ(call_error("STRING-MATCH", {str("a"), str("abc"), fx(2), fx(1)}), "Bad start or end");
  EXPECT_EQ(call_error("STRING-MATCH", {str("a"), str("abc"), fx(0), fx(4)}), "Bad start or end");
  EXPECT_EQ(call_error("STRING-MATCH", {fx(1), str("abc")}), "~S is not a string or symbol.");
  EXPECT_EQ(call_error("MATCH-BEGINNING", {fx(10)}), "~S is not a match group number.");
  // After an error the search works again, at the normal signal level.
  EXPECT_EQ(signals_allowed, level);
  EXPECT_EQ(match("c", "abc"), 2);
}

TEST(Regexp, LongSubjectsEndInAResultOrAnError) {
  set_fold(false);
  std::string s(100000, 'a');
  for (size_t i = 1; i < s.size(); i += 2) s[i] = 'b';
  object withc = lstr(s + "c");
  EXPECT_EQ(match("xyz", s + "xyz"), 100000);
  // The subject alternates a and b with b at odd positions, so the first b from 4 on is at 5. The
  // class must then run over nearly the whole subject to reach the c at the end.
  EXPECT_EQ(match(str("b[ab]*c"), withc, 4), 5);
  EXPECT_EQ(match(str("b[ab]*c"), withc), 1);
  // Each of these gives a position or a Regexp Error; none crashes or hangs.
  for (const char *p : {"(a|b)*c", "(ab)+c", "((a)|(b))*d", "(a|ab|b)*c", "(a|a)*b$"}) {
    lisp_error e;
    // Starts at a value that is neither a position nor -1, so a call that raises no error but
    // gives no result fails the check below.
    int32_t r = -2;
    std::string m = error_message([&] { r = match(str(p), withc); }, &e);
    EXPECT_TRUE(m.empty() ? r >= -1 : m == "Regexp Error: ~a") << p << " " << m;
  }
  // Both branches match the same a, so forty of them can be divided in 2^40 ways before the
  // missing b is certain. The search must give up with an error.
  EXPECT_EQ(regexp_error("(a|a)*b", std::string(40, 'a')), "too much backtracking");
}

/* ---------------------------------------------------------------------- *
 * The reference: a pattern tree and a continuation-passing search.
 * ---------------------------------------------------------------------- */

struct node;
using node_ptr = std::shared_ptr<node>;
// The kind decides which other fields mean something. Their order matters: the plus case of the
// search fills in a node by position.
struct node {
  enum kind { chr, any, cls, bol, eol, group, alt, seq, star, plus, opt } k;
  int c = 0;                   // chr
  bool set[256] = {};          // cls
  int n = 0;                   // group number
  std::vector<node_ptr> kids;  // alt, seq; one for group and the quantifiers
};

// Both folding helpers touch ASCII letters and return other codes unchanged, so their results stay
// valid as indexes into the 256-entry class table.
int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// A recursive descent over the pattern: alternatives calls sequence, which calls pattern_atom,
// which calls alternatives again inside parentheses. It checks no syntax, so the pattern must be
// one the real compiler accepts. The string is held by reference and must outlive the parser.
struct parser {
  const std::string &p;
  size_t i = 0;
  int groups = 1;
  bool fold;

  node_ptr make(node::kind k) {
    auto x = std::make_shared<node>();
    x->k = k;
    return x;
  }
  node_ptr alternatives() {
    node_ptr a = make(node::alt);
    a->kids.push_back(sequence());
    while (i < p.size() && p[i] == '|') {
      i++;
      a->kids.push_back(sequence());
    }
    return a;
  }
  node_ptr sequence() {
    node_ptr s = make(node::seq);
    // Stops at a bar or a right parenthesis without consuming it, leaving it to the caller. An
    // empty branch gives a node without children, which matches the empty string.
    while (i < p.size() && p[i] != '|' && p[i] != ')') {
      node_ptr a = pattern_atom();
      if (i < p.size() && (p[i] == '*' || p[i] == '+' || p[i] == '?')) {
        node_ptr q = make(p[i] == '*' ? node::star : p[i] == '+' ? node::plus : node::opt);
        q->kids.push_back(a);
        a = q;
        i++;
      }
      s->kids.push_back(a);
    }
    return s;
  }
  // Folding is settled here for classes by writing both cases of a letter. For an excluded class
  // the value is false, so both cases are cleared: [^B] loses b and B.
  void add(node &x, bool value, int c) {
    x.set[c] = value;
    if (fold) x.set[lower(c)] = x.set[upper(c)] = value;
  }
  node_ptr pattern_atom() {
    char c = p[i++];
    switch (c) {
      case '.': return make(node::any);
      case '^': return make(node::bol);
      case '$': return make(node::eol);
      case '(': {
        node_ptr g = make(node::group);
        // The number is taken before the inside is parsed, so groups count by their left
        // parenthesis: in ((a)b) the outer one is 1 and the inner one 2.
        g->n = groups++;
        g->kids.push_back(alternatives());
        i++;   // ')'
        return g;
      }
      case '[': {
        node_ptr x = make(node::cls);
        bool neg = p[i] == '^';
        if (neg) i++;
        // An excluded class starts with all codes in it and has the listed ones removed; a plain
        // class starts empty.
        for (int k = 0; k < 256; k++) x->set[k] = neg;
        bool first = true;
        while (first || p[i] != ']') {
          int a = (unsigned char)p[i++];
          // A hyphen makes a range unless the class ends right after it, so [b-] holds b and the
          // hyphen.
          if (p[i] == '-' && p[i + 1] != ']') {
            int b = (unsigned char)p[i + 1];
            i += 2;
            for (int k = a; k <= b; k++) add(*x, !neg, k);
          } else {
            add(*x, !neg, a);
          }
          first = false;
        }
        i++;
        return x;
      }
      case '\\': c = p[i++]; [[fallthrough]];
      default: {
        node_ptr x = make(node::chr);
        x->c = (unsigned char)c;
        return x;
      }
    }
  }
};

// A search in continuation-passing style. run tries the ways a node can match at pos and hands
// each end position to k, which stands for the rest of the pattern. A false from k means the rest
// failed there, and the next way is tried; the first true ends the search.
struct reference {
  const std::string &s;
  int end;
  bool fold;
  int start_of[10], end_of[10];
  using cont = std::function<bool(int)>;

  bool same(int a, int b) { return fold ? lower(a) == lower(b) : a == b; }
  bool run(const node_ptr &x, int pos, const cont &k) {
    switch (x->k) {
      case node::chr: return pos < end && same((unsigned char)s[pos], x->c) && k(pos + 1);
      case node::any: return pos < end && k(pos + 1);
      case node::cls: return pos < end && x->set[(unsigned char)s[pos]] && k(pos + 1);
      case node::bol: return pos == 0 && k(pos);
      case node::eol: return pos == end && k(pos);
      case node::group: {
        int n = x->n;
        // Bounds are written after the rest of the pattern has succeeded, so failed attempts leave
        // nothing to undo. The calls return from the last iteration outwards, and the test for a
        // negative value keeps what was written first. For (a|b)*c on ababc the iteration at 3
        // returns first and stores 3 and 4; those at 2, 1 and 0 leave it alone.
        bool ok = run(x->kids[0], pos, [&](int p) {
          if (!k(p)) return false;
          if (end_of[n] < 0) end_of[n] = p;
          return true;
        });
        if (ok && start_of[n] < 0) start_of[n] = pos;
        return ok;
      }
      // Branches are tried from left to right and the first that lets the rest succeed wins, even
      // if a later one would match more.
      case node::alt:
        for (auto &a : x->kids)
          if (run(a, pos, k)) return true;
        return false;
      case node::seq: return run_seq(x, 0, pos, k);
      // Greedy: one more round of the body comes first, and stopping here is the fallback. The
      // recursion ends because each round consumes a character, which holds as long as a body that
      // can be empty is not repeated.
      case node::star: return run(x->kids[0], pos, [&](int p) { return run(x, p, k); }) || k(pos);
      case node::plus: {
        // One round of the body followed by a star over the same children. The star lives on the
        // C++ stack, so its shared pointer gets a deleter that does nothing; run finishes before
        // the node goes away.
        node star{node::star, 0, {}, 0, x->kids};
        node_ptr sp(&star, [](node *) {});
        return run(x->kids[0], pos, [&](int p) { return run(sp, p, k); });
      }
      case node::opt: return run(x->kids[0], pos, k) || k(pos);
    }
    return false;
  }
  bool run_seq(const node_ptr &x, size_t i, int pos, const cont &k) {
    if (i == x->kids.size()) return k(pos);
    return run(x->kids[i], pos, [&](int p) { return run_seq(x, i + 1, p, k); });
  }
  // The leftmost match from start: its position, or -1.
  int search(const node_ptr &tree, int start) {
    // The end itself is tried too, so that an empty match there is found.
    for (int pos = start; pos <= end; pos++) {
      // Clears all groups, so that those outside the match report -1 and the first-write test in
      // the group case works.
      for (int g = 0; g < 10; g++) start_of[g] = end_of[g] = -1;
      int stop = -1;
      if (run(tree, pos, [&](int p) { stop = p; return true; })) {
        start_of[0] = pos;
        end_of[0] = stop;
        return pos;
      }
    }
    return -1;
  }
};

// A random pattern that the compiler accepts; `width` tells whether every
// match of it is non-empty, `loops` whether it holds a repetition.  A group
// with a repetition inside is not repeated again, so that both searches stay
// polynomial on the short subjects used here.
struct generator {
  // Each method returns pattern text and reports width and loops through its references, and the
  // callers combine them to decide which repetitions are allowed.
  std::mt19937 &rng;
  int groups = 0;
  int pick(int n) { return (int)(rng() % n); }

  std::string pattern_atom(int depth, bool &width, bool &loops) {
    width = true;
    loops = false;
    // The two highest numbers open a group, so leaving them out at depth 3 ends the recursion.
    int r = pick(depth > 2 ? 7 : 9);
    static const char *const letters = "abcAB";
    switch (r) {
      case 0: case 1: case 2: return std::string(1, letters[pick(5)]);
      case 3: return ".";
      case 4: {
        static const char *const classes[] = {"[ab]", "[^a]", "[a-c]", "[b-]", "[]a]", "[^bc]", "[A-a]"};
        return classes[pick(7)];
      }
      case 5: return pick(2) ? "\\." : "\\*";
      case 6: width = false; return pick(2) ? "^" : "$";
      default: {
        // A tenth group would be refused by the compiler, so a plain letter stands in for it. The
        // flags set at the top are right for that letter.
        if (groups >= 9) return "a";
        groups++;
        return "(" + alternatives(depth + 1, width, loops) + ")";
      }
    }
  }
  std::string piece(int depth, bool &width, bool &loops) {
    bool w;
    std::string a = pattern_atom(depth, w, loops);
    width = w;
    if (a == "^" || a == "$") return a;
    int q = pick(6);
    // A star or plus needs an operand that cannot be empty and has no repetition inside. If that
    // fails, the atom is returned without a quantifier. A question mark repeats nothing, so it is
    // allowed on any atom but an anchor.
    if (q == 0 && w && !loops) { width = false; loops = true; return a + "*"; }
    if (q == 1 && w && !loops) { loops = true; return a + "+"; }
    if (q == 2) { width = false; return a + "?"; }
    return a;
  }
  std::string sequence(int depth, bool &width, bool &loops) {
    std::string s;
    width = loops = false;
    // The outermost level gets at least one piece, so the whole pattern is not empty; inside a
    // group a sequence may be. One piece that must consume a character is enough to make the
    // sequence non-empty.
    for (int n = pick(4) + (depth == 0); n > 0; n--) {
      bool w, l;
      s += piece(depth, w, l);
      width |= w;
      loops |= l;
    }
    return s;
  }
  std::string alternatives(int depth, bool &width, bool &loops) {
    std::string s = sequence(depth, width, loops);
    while (pick(4) == 0) {
      bool w, l;
      s += "|" + sequence(depth, w, l);
      // A match may take any branch, so the width holds only if all branches have it, while one
      // branch with a repetition is enough to mark the whole.
      width &= w;
      loops |= l;
    }
    return s;
  }
};

TEST(Regexp, RandomPatternsAgreeWithThePlainSearch) {
  std::mt19937 rng(12345);
  int compared = 0, found = 0;
  for (int round = 0; round < 4000; round++) {
    generator gen{rng};
    bool width, loops;
    std::string pattern = gen.alternatives(0, width, loops);
    object lpattern = lstr(pattern);
    bool fold = rng() % 3 == 0;
    set_fold(fold);
    parser ps{pattern, 0, 1, fold};
    node_ptr tree = ps.alternatives();
    // The parser stops early at an unmatched parenthesis, so this makes sure that the tree stands
    // for the whole pattern before it is used as a reference.
    ASSERT_EQ(ps.i, pattern.size()) << pattern;
    for (int t = 0; t < 4; t++) {
      std::string subject;
      // Subjects have 0 to 23 characters. The letter x is not among the generator's letters, so it
      // is reached through a dot or a class, while the dot and the star give the escaped atoms
      // something to match.
      for (int n = (int)(rng() % 24); n > 0; n--) subject += "abcABx.*"[rng() % 8];
      int32_t len = (int32_t)subject.size();
      int32_t start = len ? (int32_t)(rng() % (len + 1)) : 0;
      int32_t end = start + (int32_t)(rng() % (len - start + 1));
      // About half of the ranges are stretched to the end of the subject, so that $ is tried both
      // there and in the middle.
      if (rng() % 2) end = len;
      reference ref{subject, end, fold, {}, {}};
      int expect = ref.search(tree, start);
      // Neither a position nor -1, so a call that leaves it unset cannot agree with the reference.
      int32_t got = -3;
      object lsubject = lstr(subject);
      std::string err = error_message([&] { got = match(lpattern, lsubject, start, end); });
      ASSERT_EQ(err, "") << pattern << " " << regexp_error(pattern, subject);
      ASSERT_EQ(got, expect) << "pattern " << pattern << " subject " << subject << " " << start << ".." << end
                             << " fold " << fold;
      compared++;
      // Group bounds are compared after a match only.
      if (got < 0) continue;
      found++;
      for (int g = 0; g < 10; g++) {
        ASSERT_EQ(match_data(g), ref.start_of[g]) << pattern << " on " << subject << " group " << g;
        ASSERT_EQ(match_data(10 + g), ref.end_of[g]) << pattern << " on " << subject << " group " << g;
      }
    }
  }
  // Keeps the comparison meaningful: more than a fifth of the searches must match, and at least
  // one must fail.
  EXPECT_GT(found, compared / 5);
  EXPECT_LT(found, compared);
  set_fold(false);
}

}  // namespace
