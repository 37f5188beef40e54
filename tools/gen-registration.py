#!/usr/bin/env python3
"""Write the kernel's start-up registration table, NewInit, from the
registration annotations in the kernel sources (kernel/core/core.h
describes them).

    gen-registration.py --root SRC --out FILE --header HEADER source.cpp...

One row per annotation, in the order of the units (kernel/start/startup.cpp
first, the others by path) and of the text inside a unit.  The rows of the
annotations that name an initialiser go instead into that initialiser's own
row function, INIT_registrations, in the same order; the initialiser must
call it once.  The output also
holds the value-stack twin of every annotated function and a table of the
rows that the kernel tests read.  HEADER (registered.h) declares every
annotated function and its twin, once, for the units that call them.  Prints the number of rows of each kind;
exits with status 1, naming the file and line, on a malformed annotation.
"""

import argparse
import importlib.util
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("descriptors", os.path.join(HERE, "descriptors.py"))
descriptors = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(descriptors)

# Row kinds: annotation -> (registration call, description, rows of the full table).
KINDS = {
    "LISP_FUNCTION": ("LISP_makefun", 68),
    "SI_FUNCTION": ("SI_makefun", 103),
    "LISP_SPECIAL": ("make_special", 22),
    "SI_SPECIAL": ("make_si_special", 23),
    "LISP_CONSTANT": ("make_constant", 2),
    "SI_CONSTANT": ("make_si_constant", 2),
    "LISP_SYMBOL": ("make_ordinary", 84),
    "SI_SYMBOL": ("make_si_ordinary", 19),
    "KEYWORD": ("make_keyword", 58),
    "NEWINIT_CALL": ("initialiser call", 2),
}
# The order of enum newinit_kind in core/core.h.
KIND_CODES = {k: i for i, k in enumerate(KINDS)}
# Rows an initialiser runs, named by the annotation's first argument:
# annotation -> registration call.
INIT_KINDS = {
    "LISP_VS_FUNCTION": "make_function",
    "SI_VS_FUNCTION": "make_si_function",
    "LISP_VS_NAME": "make_function",
    "SI_VS_NAME": "make_si_function",
    "LISP_SPECIAL_IN": "make_special",
    "SI_SPECIAL_IN": "make_si_special",
    "LISP_CONSTANT_IN": "make_constant",
    "SI_CONSTANT_IN": "make_si_constant",
    "LISP_SYMBOL_IN": "make_ordinary",
    "SI_SYMBOL_IN": "make_si_ordinary",
    "KEYWORD_IN": "make_keyword",
}
VS_KINDS = ("LISP_VS_FUNCTION", "SI_VS_FUNCTION", "LISP_VS_NAME", "SI_VS_NAME")

ANNOTATION = re.compile(r"\b(" + "|".join(list(KINDS) + list(INIT_KINDS)) + r")\b")
# Value-stack functions registered by a call in an initialiser:
# make_function("NAME", Lentry) and make_si_function("NAME", siLentry) with
# a literal name, and the C...R functions list.cpp defines and registers
# through its CXR_NAMES list (X(caar) X(cadr) ...) applied to REGISTER_CXR.
CALL = re.compile(r'\bmake_(si_)?function\(\s*"([^"\\]+)"\s*,\s*([A-Za-z_]\w*)\s*\)')
CXR_LIST = re.compile(r"^\s*#\s*define\s+CXR_NAMES\(X\)((?:[^\n]*\\\n)*[^\n]*)", re.M)
CXR_USE = re.compile(r"^\s*CXR_NAMES\(\s*REGISTER_CXR\s*\)", re.M)
# A keyword made by a call with a literal name: make_keyword("NAME").
KEYWORD_CALL = re.compile(r'\bmake_keyword\(\s*"([^"\\]+)"\s*\)')
IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*\Z")
NAME = re.compile(r'"([^"\\a-z]+)"\Z')


class Malformed(Exception):
    pass


def blank_comments_and_strings(text):
    """Return (code, plain): comments blanked in both, string and character
    literal contents also blanked in code; offsets and lines are kept."""
    code, plain = list(text), list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                code[k] = plain[k] = " "
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if text[k] != "\n":
                    code[k] = plain[k] = " "
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            for k in range(i + 1, min(j, n)):
                code[k] = " "
            i = j + 1
        else:
            i += 1
    return "".join(code), "".join(plain)


def balanced(code, plain, i):
    """code[i] is '('; return (arguments split at top-level commas, index
    after the closing parenthesis)."""
    depth, start, args = 0, i + 1, []
    for j in range(i, len(code)):
        c = code[j]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(plain[start:j].strip())
                return args, j + 1
        elif c == "," and depth == 1:
            args.append(plain[start:j].strip())
            start = j + 1
    raise Malformed("unbalanced parentheses")


def skip_space(code, i):
    while i < len(code) and code[i].isspace():
        i += 1
    return i


class Descriptors:
    """The link descriptors' encoding, read once from the header's table."""
    link = None

    @classmethod
    def get(cls):
        if cls.link is None:
            header = os.path.join(os.path.dirname(HERE), "include", "cmpinclude.h")
            try:
                cls.link = descriptors.Link(descriptors.read_table(header))
            except (OSError, descriptors.NoTable) as e:
                raise Malformed(str(e)) from None
        return cls.link


def check_function(kind, args, params):
    name, entry, argd_text = args
    prefix = "fL" if kind == "LISP_FUNCTION" else "fS"
    if not entry.startswith(prefix) or not IDENT.match(entry):
        raise Malformed(f"the entry of a {kind} must be an identifier starting with {prefix}: {entry!r}")
    link = Descriptors.get()
    argd = descriptors.evaluate(argd_text, link.names()) if argd_text.startswith("F_ARGD(") else None
    if argd is None:
        raise Malformed("the descriptor must be written F_ARGD(least, most, flags, types) with F_ARG and the "
                        f"type and flag names: {argd_text!r}")
    d = link.decode(argd)
    if argd >= 1 << 31:
        raise Malformed(f"descriptor {argd} does not fit 32 bits")
    if d["min"] > d["max"]:
        raise Malformed(f"descriptor {argd}: least arguments {d['min']} above most {d['max']}")
    if d["min"] != d["max"] and not d["vararg"]:
        raise Malformed(f"descriptor {argd}: a range of counts needs the count flag (VARARG)")
    plist = [p for p in params if p not in ("", "void")]
    variadic = bool(plist) and plist[-1] == "..."
    fixed = plist[:-1] if variadic else plist
    if variadic and len(fixed) > d["min"]:
        raise Malformed(f"{entry}: {len(fixed)} fixed parameters but only {d['min']} arguments always come")
    if not variadic and len(fixed) != d["max"]:
        raise Malformed(f"{entry}: {len(fixed)} parameters but descriptor {argd} takes at most {d['max']}")
    for i, p in enumerate(fixed):
        is_object = re.match(r"object\b", p) is not None
        typed = d["args"][i] if i < len(d["args"]) else 0
        if typed == 0 and not is_object:
            raise Malformed(f"{entry}: parameter {i + 1} ({p!r}) must be an object")
        if typed != 0 and is_object:
            raise Malformed(f"{entry}: parameter {i + 1} ({p!r}) is declared int by the descriptor")
    twin = ("L" if prefix == "fL" else "siL") + entry[2:]
    return {"name": name, "entry": entry, "argd": argd, "argd_text": " ".join(argd_text.split()),
            "params": ", ".join(params) or "void", "twin": twin}


def called_entries(plain):
    """The (package, name, entry) of every value-stack function that the
    comment-free text PLAIN registers by a call."""
    rows = [("SYSTEM" if m.group(1) else "LISP", m.group(2), m.group(3)) for m in CALL.finditer(plain)]
    lists = CXR_LIST.search(plain)
    if lists and CXR_USE.search(plain):
        rows += [("LISP", n.upper(), "L" + n) for n in re.findall(r"\bX\((c[ad]+r)\)", lists.group(1))]
    return rows


class Source:
    """A unit's text, read once: REL its name in the tree, CODE the text with
    comments blanked, PLAIN with string literals blanked as well."""

    def __init__(self, rel, path):
        self.rel = rel
        with open(path, encoding="utf-8") as f:
            self.code, self.plain = blank_comments_and_strings(f.read())

    def where(self, pos):
        """The place of offset POS, as "file:line"."""
        return f"{self.rel}:{self.code.count(chr(10), 0, pos) + 1}"


def unit_keyword_calls(src):
    """The (name, place) of every keyword that the unit makes by a call with
    a literal name, outside comments."""
    return [(m.group(1), src.where(m.start())) for m in KEYWORD_CALL.finditer(src.plain)]


def check_keywords_once(rows, calls):
    """Every keyword is made in one place: one KEYWORD row or one literal
    make_keyword call in the whole kernel; the other units read its global."""
    seen = {}
    made = [(r["name"].strip('"'), r["where"]) for r in rows if r["kind"] in ("KEYWORD", "KEYWORD_IN")] + calls
    for name, where in made:
        if name in seen:
            raise Malformed(f"{where}: keyword :{name} already made at {seen[name]}")
        seen[name] = where


def parse_unit(src):
    code, plain = src.code, src.plain
    rows = []
    for m in ANNOTATION.finditer(code):
        kind = m.group(1)
        where = src.where(m.start())
        line_start = code.rfind("\n", 0, m.start()) + 1
        if code[line_start:m.start()].strip().startswith("#"):
            continue  # a preprocessor line mentioning the macro
        try:
            i = skip_space(code, m.end())
            if i >= len(code) or code[i] != "(":
                raise Malformed(f"{kind} without arguments")
            args, i = balanced(code, plain, i)
            row = {"kind": kind, "where": where}
            if kind in INIT_KINDS:
                if not args or not IDENT.match(args[0]) or not args[0].startswith("init_"):
                    raise Malformed(f"{kind} names its initialiser (init_...) first")
                row["init"] = args.pop(0)
            if kind in VS_KINDS:
                if len(args) != 2:
                    raise Malformed(f"{kind} takes (initialiser, name, entry)")
                if not NAME.match(args[0]):
                    raise Malformed(f"the name must be one string literal without lower-case letters: {args[0]!r}")
                if not IDENT.match(args[1]):
                    raise Malformed(f"the entry of a {kind} must be an identifier: {args[1]!r}")
                i = skip_space(code, i)
                heads = i < len(code) and code[i] == "{"
                if kind.endswith("FUNCTION") and not heads:
                    raise Malformed(f"{kind} must head a function definition (a second name is a {kind[:-8]}NAME)")
                if kind.endswith("NAME") and heads:
                    raise Malformed(f"{kind} stands alone; the definition's head is a {kind[:-4]}FUNCTION")
                row.update(name=args[0], entry=args[1], twin=args[1])
            elif kind in ("LISP_FUNCTION", "SI_FUNCTION"):
                if len(args) != 3:
                    raise Malformed(f"{kind} takes (name, entry, descriptor)")
                if not NAME.match(args[0]):
                    raise Malformed(f"the name must be one string literal without lower-case letters: {args[0]!r}")
                i = skip_space(code, i)
                if i >= len(code) or code[i] != "(":
                    raise Malformed(f"{kind} must be followed by the parameter list of the definition")
                params, i = balanced(code, plain, i)
                i = skip_space(code, i)
                if i >= len(code) or code[i] != "{":
                    raise Malformed(f"{kind} must head a function definition")
                row.update(check_function(kind, args, params))
            elif kind == "NEWINIT_CALL":
                if len(args) != 1 or not IDENT.match(args[0]):
                    raise Malformed("NEWINIT_CALL takes the name of an initialiser")
                row.update(entry=args[0], name=args[0])
            else:
                base = kind[:-3] if kind.endswith("_IN") else kind
                with_value = base.endswith("SPECIAL") or base.endswith("CONSTANT")
                want = 3 if with_value else 2
                if len(args) < want or (not with_value and len(args) != want):
                    raise Malformed(f"{kind} takes (variable, name{', value' if with_value else ''})")
                if not IDENT.match(args[0]):
                    raise Malformed(f"the variable must be an identifier: {args[0]!r}")
                if not NAME.match(args[1]):
                    raise Malformed(f"the name must be one string literal without lower-case letters: {args[1]!r}")
                row.update(var=args[0], name=args[1])
                if with_value:
                    value = ", ".join(args[2:])
                    if not value:
                        raise Malformed(f"{kind} needs a value")
                    row["value"] = value
            rows.append(row)
        except Malformed as e:
            raise Malformed(f"{where}: {e}") from None
    return rows


def check_unique(rows):
    seen = {}
    for r in rows:
        keys = []
        if "var" in r:
            keys.append(("variable", r["var"]))
        if r["kind"] in VS_KINDS:
            pkg = "LISP" if r["kind"].startswith("LISP") else "SYSTEM"
            keys.append(("value-stack function", pkg + "::" + r["name"].strip('"')))
        elif "entry" in r and r["kind"] != "NEWINIT_CALL":
            keys += [("entry", r["entry"]), ("entry", r["twin"])]
            pkg = "LISP" if r["kind"] == "LISP_FUNCTION" else "SYSTEM"
            keys.append(("function", pkg + "::" + r["name"].strip('"')))
        for k in keys:
            if k in seen:
                raise Malformed(f"{r['where']}: {k[0]} {k[1]} already annotated at {seen[k]}")
            seen[k] = r["where"]


def unit_order(root, sources):
    rels = [(os.path.relpath(s, root).replace(os.sep, "/"), s) for s in sources]
    first = "kernel/start/startup.cpp"
    return sorted(rels, key=lambda rs: (rs[0] != first, rs[0]))


def emit(units):
    out = [
        "// Generated by tools/gen-registration.py from the registration annotations",
        "// of the kernel sources (see kernel/core/core.h).  Do not edit.",
        '#include "core/core.h"',
        '#include "host/host.h"',
        '#include "io/io.h"',
        '#include "start/start.h"',   # the start-up state some initial values read
        "",
        'extern "C" {',
    ]
    all_rows = [r for _, rows in units for r in rows if "init" not in r]
    inits = initialiser_rows(units)
    for r in all_rows + [r for rows in inits.values() for r in rows]:
        if r["kind"] == "NEWINIT_CALL":
            out.append(f"void {r['entry']}(void);")
        elif "var" in r:
            out.append(f"extern object {r['var']};")
    out += ["}", "", 'extern "C" void NewInit(void) {']
    for rel, rows in units:
        rows = [r for r in rows if "init" not in r]
        if not rows:
            continue
        out.append(f"  // {rel}")
        out += [row_statement(r) for r in rows]
    out.append("}")
    for init, rows in inits.items():
        out += ["", f"// Called by {init}, where its registrations belong in the start-up order.",
                f'extern "C" void {init}_registrations(void) {{']
        out += [row_statement(r) for r in rows]
        out.append("}")
    out += ["", "// The value-stack twins of the native-argument functions."]
    for r in all_rows:
        if r["kind"] in ("LISP_FUNCTION", "SI_FUNCTION"):
            out.append(f'extern "C" void {r["twin"]}(void) {{ invoke_entry_from_vs(NATIVE_FN({r["entry"]}), {r["argd"]}); }}')
    out += ["", "// Each descriptor as the annotation writes it is the number this generator read."]
    for r in all_rows:
        if r["kind"] in ("LISP_FUNCTION", "SI_FUNCTION"):
            out.append(f'static_assert(({r["argd_text"]}) == {r["argd"]}, "{r["entry"]}");')
    out += ["", "// The rows, for the kernel's tests.", "extern const struct newinit_row newinit_rows[] = {"]
    for r in all_rows:
        argd = r.get("argd", 0)
        out.append(f"    {{{KIND_CODES[r['kind']]}, {r['name'] if r['kind'] != 'NEWINIT_CALL' else chr(34) + r['name'] + chr(34)}, {argd}}},")
    out += ["    {-1, nullptr, 0},", "};", f"extern const int newinit_row_count = {len(all_rows)};", ""]
    return "\n".join(out)


def row_statement(r):
    """The statement that makes what row R says."""
    k = r["kind"]
    call = INIT_KINDS[k] if "init" in r else KINDS[k][0]
    if k in ("LISP_FUNCTION", "SI_FUNCTION"):
        return f"  {call}({r['name']}, NATIVE_FN({r['entry']}), {r['argd']});"
    if k in VS_KINDS:
        return f"  {call}({r['name']}, {r['entry']});"
    if k == "NEWINIT_CALL":
        return f"  {r['entry']}();"
    if "value" in r:
        return f"  {r['var']} = {call}({r['name']}, {r['value']});"
    return f"  {r['var']} = {call}({r['name']});"


def initialiser_rows(units):
    """{initialiser: its rows}, initialisers in the order of their first row."""
    inits = {}
    for _, rows in units:
        for r in rows:
            if "init" in r:
                inits.setdefault(r["init"], []).append(r)
    return inits


def check_initialisers_call_rows(units, sources):
    """Each initialiser with rows calls its row function exactly once, so no
    row is lost or run twice."""
    calls = {}
    for src in sources:
        for m in re.finditer(r"\b(init_\w+)_registrations\s*\(\s*\)\s*;", src.code):
            calls.setdefault(m.group(1), []).append(src.where(m.start()))
    for init, rows in initialiser_rows(units).items():
        places = calls.get(init, [])
        if len(places) != 1:
            how = "never" if not places else f"{len(places)} times ({', '.join(places)})"
            raise Malformed(f"{rows[0]['where']}: {init}_registrations() is called {how}; {init} must call it once")


def emit_header(units, called, already):
    """The declarations of the annotated functions and their twins, and of
    the CALLED value-stack entries that initialisers register, for every
    unit that calls them and for compiled code; an entry that `already`
    declares (cmpinclude.h) is left out."""
    out = [
        "// registered.h: the functions that Lisp calls by name, declared once:",
        "// every LISP_FUNCTION and SI_FUNCTION entry of the kernel and its",
        "// value-stack twin, and every value-stack function an initialiser",
        "// registers with make_function or make_si_function.  Generated by",
        "// tools/gen-registration.py from the annotations and those calls",
        "// (kernel/core/core.h describes them).  Do not edit.",
        "#pragma once",
        "",
        'extern "C" {',
    ]
    for _, rows in units:
        for r in rows:
            if r["kind"] in ("LISP_FUNCTION", "SI_FUNCTION"):
                out.append(f"object {r['entry']}({r['params']});")
            if r["kind"] in ("LISP_FUNCTION", "SI_FUNCTION") + VS_KINDS:
                if r["twin"] not in already:
                    out.append(f"void {r['twin']}(void);")
                already.add(r["twin"])
    out.append("// The row functions of the initialisers.")
    out += [f"void {init}_registrations(void);" for init in initialiser_rows(units)]
    out.append("// The value-stack functions registered by initialisers.")
    for entry in called:
        if entry not in already:
            out.append(f"void {entry}(void);")
            already.add(entry)
    out += ["}", ""]
    return "\n".join(out)


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", required=True, help="the source tree")
    ap.add_argument("--out", required=True, help="the C++ file to write")
    ap.add_argument("--header", required=True, help="the header of declarations to write")
    ap.add_argument("sources", nargs="+")
    a = ap.parse_args()
    try:
        sources = [Source(rel, path) for rel, path in unit_order(a.root, a.sources)]
        units = [(src.rel, parse_unit(src)) for src in sources]
        check_unique([r for _, rows in units for r in rows])
        check_initialisers_call_rows(units, sources)
        check_keywords_once([r for _, rows in units for r in rows],
                            [c for src in sources for c in unit_keyword_calls(src)])
    except Malformed as e:
        print(f"gen-registration: {e}", file=sys.stderr)
        return 1
    counts = {k: 0 for k in list(KINDS) + list(INIT_KINDS)}
    for _, rows in units:
        for r in rows:
            counts[r["kind"]] += 1
    print("NewInit rows (of the full table): " +
          ", ".join(f"{KINDS[k][0]} {counts[k]} ({KINDS[k][1]})" for k in KINDS))
    print(f"Initialiser rows ({len(initialiser_rows(units))} initialisers): " +
          ", ".join(f"{k} {counts[k]}" for k in INIT_KINDS))
    already = set()
    cmpinclude = os.path.join(a.root, "include", "cmpinclude.h")
    if os.path.exists(cmpinclude):
        with open(cmpinclude, encoding="utf-8") as f:
            already = set(re.findall(r"\bvoid\s+(\w+)\s*\(\s*void\s*\)\s*;", f.read()))
    called = [e for src in sources for _, _, e in called_entries(src.plain)]
    write_if_changed(a.header, emit_header(units, called, already))
    write_if_changed(a.out, emit(units))
    return 0


if __name__ == "__main__":
    sys.exit(main())
