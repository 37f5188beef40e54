// cheader.cpp: the header text cut down to what one C text uses.
//
// Every C file the compiler writes starts with the whole header text (some
// 60,000 characters), and tcc spends most of a small compilation reading
// it: a function of a few lines uses a tenth of it.  The header is split
// once into its top-level pieces (a preprocessor line, or a declaration or
// definition of C), each with the names it defines (a macro, a function, a
// variable, a type, a structure's tag, an enumeration's constants) and the
// names it uses.  A C text then gets the pieces that define the names it
// uses, and those their own pieces use, in the header's order; every
// conditional, every other directive and every piece that defines nothing
// stay.  The rules for what a piece defines are a C declaration's plain
// forms: a piece they miss is left out, and the C compiler then stops (an
// undeclared name) or, for a call, declares the function implicitly,
// which the caller checks for (ccompile.cpp): both send it to the whole
// header.  The result is the same code: only unused declarations go, and
// the header's static functions that nothing names (tcc would compile
// each into every object), and the members that nothing names of a union
// of structures (object's), with the structures only they need.
#include "host/host.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

enum tok_kind : uint8_t { tk_ident, tk_punct, tk_other };

struct token {
  uint32_t start, len;
  tok_kind kind;
  bool bol;   // first token of its line
};

struct piece {
  uint32_t start, end;        // bytes of the header text: whole lines
  uint32_t ref_begin, refs;   // its names used, in the table's refs
  bool always;
  int32_t owner = -1;         // a member's line: the piece that opens its union
};

// A growable array of plain values, its storage from malloc; made empty
// by {} (no initializers of its own, so that a table of them in the world
// is not cleared by code run at every start).
template <typename T> struct grow {
  T *v;
  uint32_t n, cap;
  bool reserve(uint32_t c) {
    if (c <= cap) return true;
    T *w = (T *)realloc(v, (size_t)c * sizeof(T));
    if (!w) return false;
    v = w, cap = c;
    return true;
  }
  bool push(const T &x) {
    if (n == cap && !reserve(cap ? cap * 2 : 256)) return false;
    v[n++] = x;
    return true;
  }
  void release() { free(v), v = nullptr, n = cap = 0; }
};

struct def_link {
  uint32_t piece;
  int32_t next;   // the next piece defining the same name, or -1
};

// The header split, kept for the next C text while the header is the same.
struct header_table {
  char *text;
  size_t size;
  grow<piece> pieces;
  grow<uint32_t> refs;        // name numbers
  grow<def_link> defs;
  // Open addressing over the defined names: the offset of the name in the
  // text plus one (0 an empty slot), its length, its first definition.
  uint32_t *slot_name, *slot_len;
  int32_t *slot_def;
  uint32_t slots, names;
  long lines;                 // the newlines of the text
  // What every C text gets: the pieces that stay whatever the code, with
  // all they need, and the names those use (by slot).
  bool *base_needed, *base_seen;
};

// The table of the last header met in this process (its arrays from
// malloc), and the table of the compiler's header text made while the
// world was built (its arrays in the heap, part of the world, so that no
// process builds it again).
header_table table;
WORLD header_table world_table;

bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

// The tokens of text, comments and backslash-newlines skipped; false when
// memory runs out.
bool tokenize(const char *text, size_t size, grow<token> *out) {
  // C has about a token in four characters: the array is made at once.
  if (!out->reserve((uint32_t)(size / 4 + 16))) return false;
  size_t i = 0;
  bool bol = true;
  while (i < size) {
    char c = text[i];
    if (c == '\n') {
      bol = true, i++;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      i++;
      continue;
    }
    if (c == '\\' && i + 1 < size && text[i + 1] == '\n') {
      i += 2;
      continue;
    }
    if (c == '/' && i + 1 < size && text[i + 1] == '*') {
      const char *e = (const char *)memmem(text + i + 2, size - i - 2, "*/", 2);
      size_t stop = e ? (size_t)(e - text) + 2 : size;
      if (memchr(text + i, '\n', stop - i)) bol = true;
      i = stop;
      continue;
    }
    if (c == '/' && i + 1 < size && text[i + 1] == '/') {
      while (i < size && text[i] != '\n') i++;
      continue;
    }
    token t = {(uint32_t)i, 1, tk_punct, bol};
    bol = false;
    if (ident_start(c)) {
      size_t j = i + 1;
      while (j < size && ident_char(text[j])) j++;
      t.kind = tk_ident, t.len = (uint32_t)(j - i);
    } else if (c >= '0' && c <= '9') {
      size_t j = i + 1;
      while (j < size && (ident_char(text[j]) || text[j] == '.')) j++;
      t.kind = tk_other, t.len = (uint32_t)(j - i);
    } else if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < size && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      if (j < size && text[j] == c) j++;
      t.kind = tk_other, t.len = (uint32_t)((j < size ? j : size) - i);
    }
    if (!out->push(t)) return false;
    i += t.len;
  }
  return true;
}

uint32_t name_hash(const char *s, uint32_t n) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < n; i++) h = (h ^ (unsigned char)s[i]) * 16777619u;
  return h;
}

// The slot of the name (its slot when defined, else the empty slot where
// it would go).
uint32_t name_slot(const header_table *h, const char *s, uint32_t n) {
  uint32_t i = name_hash(s, n) & (h->slots - 1);
  while (h->slot_name[i] && !(h->slot_len[i] == n && memcmp(h->text + h->slot_name[i] - 1, s, n) == 0))
    i = (i + 1) & (h->slots - 1);
  return i;
}

bool is_punct(const char *text, const token &t, char c) { return t.kind == tk_punct && text[t.start] == c; }

bool is_word(const char *text, const token &t, const char *w) {
  return t.kind == tk_ident && t.len == strlen(w) && memcmp(text + t.start, w, t.len) == 0;
}

void forget(header_table *h) {
  free(h->text);
  h->pieces.release();
  h->refs.release();
  h->defs.release();
  free(h->slot_name);
  free(h->slot_len);
  free(h->slot_def);
  free(h->base_needed);
  free(h->base_seen);
  memset((void *)h, 0, sizeof *h);
}

// The start of the line that holds byte at.
uint32_t line_start(const char *text, uint32_t at) {
  while (at > 0 && text[at - 1] != '\n') at--;
  return at;
}

// Whether the identifier is a word of C's own (or of its extensions the
// header uses), which a declaration's plain forms can put where a name
// goes: "void (*f)(void)", "__attribute__((noreturn)) void f(void)".
// Taken for a name, it would tie every piece that says it to those.
bool c_word(const char *s, uint32_t n) {
  static const char *const words[] = {
      "void",     "char",     "short",    "int",       "long",          "float",    "double",
      "signed",   "unsigned", "const",    "volatile",  "static",        "extern",   "inline",
      "register", "typedef",  "struct",   "union",     "enum",          "return",   "sizeof",
      "if",       "else",     "while",    "for",       "do",            "switch",   "case",
      "default",  "break",    "continue", "goto",      "auto",          "restrict", "_Bool",
      "asm",      "__asm__",  "__inline", "__inline__", "__attribute__", "__typeof__"};
  for (const char *w : words)
    if (w[0] == s[0] && strlen(w) == n && memcmp(w, s, n) == 0) return true;
  return false;
}

// A definition of the name of token t by piece p.
bool define(header_table *h, const token &t, uint32_t p) {
  uint32_t s = name_slot(h, h->text + t.start, t.len);
  if (!h->slot_name[s]) {
    if (2 * ++h->names > h->slots) return false;
    h->slot_name[s] = t.start + 1, h->slot_len[s] = t.len, h->slot_def[s] = -1;
  }
  if (h->slot_def[s] >= 0 && h->defs.v[h->slot_def[s]].piece == p) return true;
  if (!h->defs.push(def_link{p, h->slot_def[s]})) return false;
  h->slot_def[s] = (int32_t)(h->defs.n - 1);
  return true;
}

// The names piece p defines, from its tokens [b, e).  A piece that makes
// something of its own in the object, a variable or a function that is
// neither inline nor static, is marked to stay; a static function's code
// is the file's own, wanted only where something names it.
bool piece_defs(header_table *h, const token *tk, uint32_t b, uint32_t e, uint32_t p, bool *any) {
  const char *x = h->text;
  int depth = 0, enum_depth = -1;
  bool declares_only = false, local_fn = false, body = false, variable = false;
  for (uint32_t k = b; k < e; k++) {
    const token &t = tk[k];
    if (is_punct(x, t, '#') && t.bol) {
      // A directive inside a declaration: a macro it defines counts.
      if (k + 2 < e && is_word(x, tk[k + 1], "define") && tk[k + 2].kind == tk_ident) {
        if (!define(h, tk[k + 2], p)) return false;
        *any = true;
      }
      while (k + 1 < e && !tk[k + 1].bol) k++;
      continue;
    }
    if (t.kind == tk_punct) {
      char c = x[t.start];
      if (c == '{' && depth == 0 && k > b && is_punct(x, tk[k - 1], ')')) body = true;
      if (c == '(' || c == '[' || c == '{') depth++;
      if (c == ')' || c == ']' || c == '}') {
        depth--;
        if (depth < enum_depth) enum_depth = -1;
      }
      continue;
    }
    if (t.kind != tk_ident) continue;
    const token *next = k + 1 < e ? &tk[k + 1] : nullptr;
    const token *prev = k > b ? &tk[k - 1] : nullptr;
    bool def = false;
    if (depth == 0 && (is_word(x, t, "typedef") || is_word(x, t, "extern"))) declares_only = true;
    if (depth == 0 && (is_word(x, t, "inline") || is_word(x, t, "__inline") || is_word(x, t, "__inline__") ||
                       is_word(x, t, "static")))
      local_fn = true;
    if (is_word(x, t, "struct") || is_word(x, t, "union") || is_word(x, t, "enum")) {
      // A tag followed by its body.
      if (next && next->kind == tk_ident && k + 2 < e && is_punct(x, tk[k + 2], '{')) {
        if (!define(h, *next, p)) return false;
        *any = true;
      }
      if (is_word(x, t, "enum")) {
        uint32_t j = k + 1 + (next && next->kind == tk_ident);
        if (j < e && is_punct(x, tk[j], '{')) enum_depth = depth + 1;
      }
      continue;
    }
    if (enum_depth >= 0 && depth == enum_depth && prev && (is_punct(x, *prev, '{') || is_punct(x, *prev, ',')))
      def = true;   // an enumeration constant
    // The name of "type (name)(...)", the type's name before it.
    bool name_in_parens = next && is_punct(x, *next, ')') && k + 2 < e && is_punct(x, tk[k + 2], '(');
    bool type_before_name = next && is_punct(x, *next, '(') && k + 4 < e && tk[k + 2].kind == tk_ident &&
                            is_punct(x, tk[k + 3], ')') && is_punct(x, tk[k + 4], '(');
    if (depth == 0 && next && next->kind == tk_punct && strchr(";,=[(:", x[next->start]) && !type_before_name) {
      def = true;   // a declarator: a variable, a function, a type name
      if (x[next->start] != '(') variable = true;
    }
    if (depth == 1 && prev && is_punct(x, *prev, '*') && k >= b + 2 && is_punct(x, tk[k - 2], '(') && next &&
        is_punct(x, *next, ')'))
      def = true;   // a pointer to a function, (*name)
    if (depth == 1 && prev && is_punct(x, *prev, '(') && k >= b + 2 && name_in_parens)
      def = true;   // a function under its name in parentheses
    if (def && !c_word(x + t.start, t.len)) {
      if (!define(h, t, p)) return false;
      *any = true;
    }
  }
  if (!declares_only && h->pieces.v[p].owner < 0 && (variable || (body && !local_fn)))
    h->pieces.v[p].always = true;
  return true;
}

// When the tokens from k are a union whose body is one member of a
// structure type a line, "union tag {", then "struct type name;" lines,
// then "};": the token of its closing brace, else 0.  Each member is a
// piece of its own, wanted where its name is, so that the union holds the
// members the code uses and needs only their structures' definitions
// (every member is at the union's start: leaving one out moves nothing).
uint32_t union_of_members(const char *x, const grow<token> &tk, uint32_t k) {
  if (k + 3 >= tk.n || !is_word(x, tk.v[k], "union") || tk.v[k + 1].kind != tk_ident ||
      !is_punct(x, tk.v[k + 2], '{') || !tk.v[k + 3].bol)
    return 0;
  uint32_t j = k + 3;
  for (; j + 3 < tk.n && tk.v[j].bol && is_word(x, tk.v[j], "struct"); j += 4)
    if (tk.v[j + 1].kind != tk_ident || tk.v[j + 2].kind != tk_ident || !is_punct(x, tk.v[j + 3], ';') ||
        tk.v[j + 1].bol || tk.v[j + 2].bol || tk.v[j + 3].bol)
      return 0;
  bool closed = j > k + 3 && j + 1 < tk.n && tk.v[j].bol && is_punct(x, tk.v[j], '}') &&
                is_punct(x, tk.v[j + 1], ';') && (j + 2 == tk.n || tk.v[j + 2].bol);
  return closed ? j : 0;
}

// Splits the header into its pieces; false when memory runs out.
bool build(header_table *h, const char *text, size_t size) {
  memset((void *)h, 0, sizeof *h);
  h->text = (char *)malloc(size + 1);
  if (!h->text) return false;
  memcpy(h->text, text, size);
  h->text[size] = 0;
  h->size = size;
  for (const char *c = text; (c = (const char *)memchr(c, '\n', (size_t)(text + size - c))) != nullptr; c++)
    h->lines++;
  grow<token> tk{};
  grow<uint32_t> first{};   // each piece's first token, and one past the last
  bool ok = tokenize(h->text, size, &tk);
  const char *x = h->text;
  // The pieces: a directive outside a declaration is one; a declaration
  // runs to its semicolon or its function body's brace at the outer
  // level, to the end of that line.
  bool open = false, ended = false, fnbody = false;
  int depth = 0;
  for (uint32_t k = 0; ok && k < tk.n; k++) {
    const token &t = tk.v[k];
    if (t.bol && open && ended && depth == 0) open = false;
    if (t.bol && is_punct(x, t, '#')) {
      bool cond = k + 1 < tk.n && !tk.v[k + 1].bol &&
                  (is_word(x, tk.v[k + 1], "if") || is_word(x, tk.v[k + 1], "ifdef") ||
                   is_word(x, tk.v[k + 1], "ifndef") || is_word(x, tk.v[k + 1], "elif") ||
                   is_word(x, tk.v[k + 1], "else") || is_word(x, tk.v[k + 1], "endif"));
      if (open) {
        // Inside a declaration: it stays with it, and a conditional keeps
        // the declaration whatever, so that every conditional stays whole.
        if (cond) h->pieces.v[h->pieces.n - 1].always = true;
      } else {
        bool define_line = k + 2 < tk.n && is_word(x, tk.v[k + 1], "define") && !tk.v[k + 2].bol;
        ok = h->pieces.push(piece{line_start(x, t.start), 0, 0, 0, !define_line}) && first.push(k);
      }
      while (k + 1 < tk.n && !tk.v[k + 1].bol) k++;
      continue;
    }
    if (!open) {
      if (uint32_t close = union_of_members(x, tk, k)) {
        // The union's opening line, its members' lines, its closing line.
        int32_t head = (int32_t)h->pieces.n;
        ok = h->pieces.push(piece{line_start(x, t.start), 0, 0, 0, false}) && first.push(k);
        for (uint32_t j = k + 3; ok && j < close; j += 4)
          ok = h->pieces.push(piece{line_start(x, tk.v[j].start), 0, 0, 0, false, head}) && first.push(j);
        ok = ok && h->pieces.push(piece{line_start(x, tk.v[close].start), 0, 0, 0, true, head}) &&
             first.push(close);
        k = close + 1;
        open = true, ended = true, depth = 0, fnbody = false;
        continue;
      }
      ok = h->pieces.push(piece{line_start(x, t.start), 0, 0, 0, false}) && first.push(k);
      open = true, depth = 0, fnbody = false;
    }
    ended = false;
    if (t.kind != tk_punct) continue;
    char c = x[t.start];
    piece &p = h->pieces.v[h->pieces.n - 1];
    if (c == '{' && depth == 0 && k >= 2 && tk.v[k - 1].kind == tk_other && x[tk.v[k - 1].start] == '"' &&
        is_word(x, tk.v[k - 2], "extern")) {
      p.always = true, ended = true;   // extern "C" {: the block is no declaration
    } else if (c == '}' && depth == 0) {
      p.always = true, ended = true;   // the end of such a block
    } else if (c == '(' || c == '[' || c == '{') {
      if (c == '{' && depth == 0) fnbody = k > 0 && is_punct(x, tk.v[k - 1], ')');
      depth++;
    } else if (c == ')' || c == ']' || c == '}') {
      depth--;
      if (c == '}' && depth == 0 && fnbody) ended = true, fnbody = false;
    } else if (c == ';' && depth == 0) {
      ended = true;
    }
  }
  ok = ok && first.push(tk.n);
  for (uint32_t i = 0; ok && i < h->pieces.n; i++)
    h->pieces.v[i].end = i + 1 < h->pieces.n ? h->pieces.v[i + 1].start : (uint32_t)size;
  // The names table, at most half full (define refuses more).
  h->slots = 1024;
  while (ok && h->slots < 8 * h->pieces.n) h->slots *= 2;
  h->slot_name = (uint32_t *)calloc(h->slots, sizeof(uint32_t));
  h->slot_len = (uint32_t *)calloc(h->slots, sizeof(uint32_t));
  h->slot_def = (int32_t *)calloc(h->slots, sizeof(int32_t));
  ok = ok && h->slot_name && h->slot_len && h->slot_def;
  // What each defines, then what each uses among the names defined.
  for (uint32_t i = 0; ok && i < h->pieces.n; i++) {
    bool any = false;
    ok = piece_defs(h, tk.v, first.v[i], first.v[i + 1], i, &any);
    if (!any) h->pieces.v[i].always = true;
  }
  for (uint32_t i = 0; ok && i < h->pieces.n; i++) {
    piece &p = h->pieces.v[i];
    p.ref_begin = h->refs.n;
    for (uint32_t k = first.v[i]; ok && k < first.v[i + 1]; k++) {
      const token &t = tk.v[k];
      if (t.kind != tk_ident) continue;
      uint32_t s = name_slot(h, x + t.start, t.len);
      if (h->slot_name[s]) ok = h->refs.push(s);
    }
    p.refs = h->refs.n - p.ref_begin;
  }
  tk.release();
  first.release();
  if (!ok) forget(h);
  return ok;
}

// Name slot s is used: queued once for the pieces that define it.
bool need_name(uint32_t s, bool *seen, grow<uint32_t> *work) {
  if (seen[s]) return true;
  seen[s] = true;
  return work->push(s);
}

// Marks the pieces that define the queued names, and those their names
// need in turn.
bool close_over(const header_table *h, bool *seen, bool *needed, grow<uint32_t> *work) {
  while (work->n) {
    uint32_t s = work->v[--work->n];
    for (int32_t d = h->slot_def[s]; d >= 0; d = h->defs.v[d].next) {
      uint32_t p = h->defs.v[d].piece;
      if (needed[p]) continue;
      needed[p] = true;
      const piece &pc = h->pieces.v[p];
      for (uint32_t r = 0; r < pc.refs; r++)
        if (!need_name(h->refs.v[pc.ref_begin + r], seen, work)) return false;
    }
  }
  return true;
}

// The header's part that every C text gets, found once.
bool close_always(header_table *h) {
  h->base_seen = (bool *)calloc(h->slots, sizeof(bool));
  h->base_needed = (bool *)calloc(h->pieces.n ? h->pieces.n : 1, sizeof(bool));
  grow<uint32_t> work{};
  bool ok = h->base_seen && h->base_needed;
  for (uint32_t i = 0; ok && i < h->pieces.n; i++) {
    const piece &p = h->pieces.v[i];
    if (!p.always) continue;
    h->base_needed[i] = true;
    for (uint32_t r = 0; ok && r < p.refs; r++) ok = need_name(h->refs.v[p.ref_begin + r], h->base_seen, &work);
  }
  ok = ok && close_over(h, h->base_seen, h->base_needed, &work);
  work.release();
  return ok;
}

// The names of text that the header defines, marked as needed.
bool use_text(const header_table *h, const char *text, size_t size, bool *seen, grow<uint32_t> *work) {
  grow<token> tk{};
  bool ok = tokenize(text, size, &tk);
  for (uint32_t k = 0; ok && k < tk.n; k++) {
    if (tk.v[k].kind != tk_ident) continue;
    uint32_t s = name_slot(h, text + tk.v[k].start, tk.v[k].len);
    if (h->slot_name[s]) ok = need_name(s, seen, work);
  }
  tk.release();
  return ok;
}

// The whole of a small file, NUL-terminated, or NULL.
char *read_whole(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  size_t cap = 4096, n = 0;
  char *b = (char *)malloc(cap);
  size_t got;
  while (b && (got = fread(b + n, 1, cap - n - 1, f)) > 0) {
    n += got;
    if (n + 1 == cap) {
      char *w = (char *)realloc(b, cap *= 2);
      if (!w) free(b);
      b = w;
    }
  }
  bool bad = ferror(f);
  fclose(f);
  if (!b || bad) {
    free(b);
    return nullptr;
  }
  b[n] = 0;
  *size = n;
  return b;
}

bool same_header(const header_table *h, const char *header, size_t header_size) {
  return h->text && h->size == header_size && memcmp(h->text, header, header_size) == 0;
}

// The table of the header, made when it is neither the world's nor the
// last one's; NULL when memory runs out.
const header_table *table_for(const char *header, size_t header_size) {
  if (same_header(&world_table, header, header_size)) return &world_table;
  if (!same_header(&table, header, header_size)) {
    forget(&table);
    if (!build(&table, header, header_size) || !close_always(&table)) {
      forget(&table);
      return nullptr;
    }
  }
  return &table;
}

// Allocates.
// A copy of N elements at FROM in a block of the heap, or NULL.
template <typename T> T *heap_copy(const T *from, size_t n) {
  T *to = (T *)lisp_malloc(n ? n * sizeof(T) : 1);
  if (to && n) memcpy((void *)to, (const void *)from, n * sizeof(T));
  return to;
}

template <typename T> void heap_copy(const grow<T> &from, grow<T> *to) {
  to->v = heap_copy(from.v, from.n);
  to->n = to->cap = from.n;
}

// Where the code that follows the header text in a C file has the line
// that includes its own header file, and that file's name beside the C file.
struct include_line {
  const header_table *table;   // the header's
  const char *rest, *end;      // the code after the header text
  const char *start;   // the including line's first character
  const char *body;    // the code after it
  long body_line;      // the code's first line in the C file
  char path[4096];     // the included file, in the C file's directory
};

// Whether the code REST that follows the header text is the line including
// a file of its own and code that includes nothing else; the table is made
// ready for the header.
bool split_at_include(const char *header, size_t header_size, const char *rest, size_t rest_size,
                      const char *c_path, include_line *at) {
  if (header_size == 0) return false;
  at->table = table_for(header, header_size);
  if (!at->table) return false;
  const char *end = rest + rest_size;
  at->rest = rest, at->end = end;
  while (rest < end && *rest == '\n') rest++;
  static const char include[] = "#include \"";
  if ((size_t)(end - rest) < sizeof include || memcmp(rest, include, sizeof include - 1) != 0) return false;
  const char *name = rest + sizeof include - 1;
  const char *close = (const char *)memchr(name, '"', (size_t)(end - name));
  const char *eol = close ? (const char *)memchr(close, '\n', (size_t)(end - close)) : nullptr;
  if (!close || !eol || close == name || memchr(name, '\n', (size_t)(close - name))) return false;
  const char *body = eol + 1;
  if (memmem(body, (size_t)(end - body), "#include", 8)) return false;
  const char *slash = strrchr(c_path, '/');
  size_t dir = slash ? (size_t)(slash - c_path) + 1 : 0, n = (size_t)(close - name);
  if (dir + n >= sizeof at->path || strlen(c_path) >= sizeof at->path || strpbrk(c_path, "\"\\\n") ||
      memchr(name, '\\', n))
    return false;
  memcpy(at->path, c_path, dir);
  memcpy(at->path + dir, name, n);
  at->path[dir + n] = 0;
  at->start = rest;
  at->body = body;
  at->body_line = 1 + at->table->lines;
  for (const char *c = at->rest; (c = (const char *)memchr(c, '\n', (size_t)(body - c))) != nullptr; c++)
    at->body_line++;
  return true;
}

// The pruned text of the code REST that follows the header text; the
// included file's text is INC_TEXT when given, else read from its file.
char *pruned_text(const char *header, size_t header_size, const char *rest, size_t rest_size,
                  const char *c_path, const char *inc_text, size_t inc_text_size) {
  include_line at;
  if (!split_at_include(header, header_size, rest, rest_size, c_path, &at)) return nullptr;
  const char *body = at.body, *end = at.end, *path = at.path;
  long body_line = at.body_line;
  // The included file and the code keep their file names and line
  // numbers, for __FILE__ and __LINE__ and for the compiler's messages.
  char lines[3 * sizeof at.path + 96];
  int start_mark = snprintf(lines, sizeof lines, "#line 1 \"%s\"\n", c_path);
  int inc_line = snprintf(lines + start_mark, sizeof lines - (size_t)start_mark, "#line 1 \"%s\"\n", path);
  int body_mark = snprintf(lines + start_mark + inc_line, sizeof lines - (size_t)(start_mark + inc_line),
                           "#line %ld \"%s\"\n", body_line, c_path);
  size_t marks = (size_t)start_mark + (size_t)inc_line + (size_t)body_mark;
  size_t inc_size = inc_text_size;
  char *inc = inc_text ? (char *)malloc(inc_size + 1) : read_whole(path, &inc_size);
  if (!inc) return nullptr;
  if (inc_text) memcpy(inc, inc_text, inc_size);
  const header_table *h = at.table;
  bool *seen = (bool *)malloc(h->slots * sizeof(bool));
  bool *needed = (bool *)malloc((h->pieces.n ? h->pieces.n : 1) * sizeof(bool));
  grow<uint32_t> work{};
  bool ok = seen && needed;
  if (ok) {
    memcpy(seen, h->base_seen, h->slots * sizeof(bool));
    memcpy(needed, h->base_needed, (h->pieces.n ? h->pieces.n : 1) * sizeof(bool));
  }
  ok = ok && use_text(h, inc, inc_size, seen, &work) && use_text(h, body, (size_t)(end - body), seen, &work) &&
       close_over(h, seen, needed, &work);
  char *out = ok ? (char *)malloc(header_size + marks + inc_size + (size_t)(end - body) + 3) : nullptr;
  if (out) {
    // The C file's name first: a compiler names the object's source after
    // the first line marker.
    memcpy(out, lines, (size_t)start_mark);
    size_t o = (size_t)start_mark;
    for (uint32_t i = 0; i < h->pieces.n; i++) {
      const piece &p = h->pieces.v[i];
      if (!needed[i] || (p.owner >= 0 && !needed[p.owner])) continue;
      memcpy(out + o, h->text + p.start, p.end - p.start);
      o += p.end - p.start;
    }
    if (o && out[o - 1] != '\n') out[o++] = '\n';
    memcpy(out + o, lines + start_mark, (size_t)inc_line);
    o += (size_t)inc_line;
    memcpy(out + o, inc, inc_size);
    o += inc_size;
    if (inc_size && inc[inc_size - 1] != '\n') out[o++] = '\n';
    memcpy(out + o, lines + start_mark + inc_line, (size_t)body_mark);
    o += (size_t)body_mark;
    memcpy(out + o, body, (size_t)(end - body));
    o += (size_t)(end - body);
    out[o] = 0;
  }
  free(inc);
  free(seen);
  free(needed);
  work.release();
  return out;
}

// The whole text, the header text and the code REST that follows it, with
// the included file's text INC in place of the line that includes it,
// under line markers that keep the C file's and the included file's names
// and lines.
char *spliced_text(const char *header, size_t header_size, const char *rest, size_t rest_size,
                   const char *c_path, const char *inc, size_t inc_size) {
  include_line at;
  if (!split_at_include(header, header_size, rest, rest_size, c_path, &at)) return nullptr;
  size_t blank = (size_t)(at.start - rest), tail = (size_t)(at.end - at.body);
  size_t room = header_size + blank + inc_size + tail + 3 * sizeof at.path + 96;
  char *out = (char *)malloc(room);
  if (!out) return nullptr;
  size_t o = (size_t)snprintf(out, room, "#line 1 \"%s\"\n", c_path);
  memcpy(out + o, header, header_size);
  o += header_size;
  memcpy(out + o, rest, blank);
  o += blank;
  o += (size_t)snprintf(out + o, room - o, "#line 1 \"%s\"\n", at.path);
  memcpy(out + o, inc, inc_size);
  o += inc_size;
  if (inc_size && inc[inc_size - 1] != '\n') out[o++] = '\n';
  o += (size_t)snprintf(out + o, room - o, "#line %ld \"%s\"\n", at.body_line, c_path);
  memcpy(out + o, at.body, tail);
  out[o + tail] = 0;
  return out;
}

}  // namespace

// May signal.
// Gives back the heap blocks of a table that keep_header_table made.
static void release_heap_table(header_table *h) {
  void *blocks[] = {h->text,      h->pieces.v, h->refs.v,    h->defs.v,     h->slot_name,
                    h->slot_len,  h->slot_def, h->base_seen, h->base_needed};
  for (void *p : blocks)
    if (p) lisp_free(p);
  memset((void *)h, 0, sizeof *h);
}

// Allocates.
// The table of the header text HEADER made part of the world, which then
// holds no other; false when memory ran out.  The text is copied before
// anything allocates (a Lisp string's body may move).
extern "C" bool keep_header_table(const char *header, size_t header_size) {
  char *text = (char *)malloc(header_size + 1);
  if (!text) return false;
  memcpy(text, header, header_size);
  header_table h;
  bool ok = build(&h, text, header_size) && close_always(&h);
  free(text);
  if (ok) {
    header_table w = h;   // the scalars; every array in the heap
    w.text = heap_copy(h.text, h.size + 1);
    heap_copy(h.pieces, &w.pieces);
    heap_copy(h.refs, &w.refs);
    heap_copy(h.defs, &w.defs);
    w.slot_name = heap_copy(h.slot_name, h.slots);
    w.slot_len = heap_copy(h.slot_len, h.slots);
    w.slot_def = heap_copy(h.slot_def, h.slots);
    w.base_seen = heap_copy(h.base_seen, h.slots);
    w.base_needed = heap_copy(h.base_needed, h.pieces.n ? h.pieces.n : 1);
    ok = w.text && w.pieces.v && w.refs.v && w.defs.v && w.slot_name && w.slot_len && w.slot_def &&
         w.base_seen && w.base_needed;
    if (ok) {
      release_heap_table(&world_table);
      world_table = w;
    } else {
      release_heap_table(&w);
    }
  }
  forget(&h);
  return ok;
}

// The text of the C file with the header's unused pieces left out and the
// file that its line after the header includes put in that line's place
// (found beside the C file, where its compiler looks first), as a string
// from malloc; NULL when the text does not start with the header and that
// line, when it includes anything else of its own, or when memory or a
// file fails.
extern "C" char *pruned_c_file(const char *header, size_t header_size, const char *c_path) {
  size_t text_size = 0;
  char *whole = read_whole(c_path, &text_size);
  if (!whole) return nullptr;
  char *out = text_size >= header_size && memcmp(whole, header, header_size) == 0
                  ? pruned_text(header, header_size, whole + header_size, text_size - header_size, c_path,
                                nullptr, 0)
                  : nullptr;
  free(whole);
  return out;
}

// The same for a C text held in memory as the header text followed by
// TEXT, whose included file's text is INC: cut down, or when WHOLE the
// whole text with INC in place of the line that includes it.  Line
// markers keep the names and lines the two files would have beside each
// other, C_PATH naming the C file.
extern "C" char *memory_c_text(const char *header, size_t header_size, const char *text, size_t text_size,
                               const char *c_path, const char *inc, size_t inc_size, bool whole) {
  return whole ? spliced_text(header, header_size, text, text_size, c_path, inc, inc_size)
               : pruned_text(header, header_size, text, text_size, c_path, inc, inc_size);
}
