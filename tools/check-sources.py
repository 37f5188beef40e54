#!/usr/bin/env python3
"""Check the kernel's sources for what the compiler does not reject.

    check-sources.py --root SRC [--generated HEADER]

Rejects, with the file and line of each:
  - in a .cpp file (kernel and kernel tests): an `extern` declaration that is
    not a definition, and a file-scope prototype of a function that is not
    static (both belong in the owning area's header);
  - in the headers (include/cmpinclude.h, kernel/**/*.h and the generated
    registration header): a function or variable declared in two of them, or
    twice in one;
  - anywhere in the kernel and its tests: a signal level written as a number
    (signals_allowed is set and compared by the names in host/host.h);
  - in the kernel: an include of another folder's header that INCLUDES below
    does not allow (an upward include), or of another folder's private
    header (PRIVATE);
  - in a kernel header: a function or variable defined in another folder
    than the header's (each is declared by its own folder's header);
  - an extern "C" function of the kernel that nothing names (no kernel file,
    no macro of cmpinclude.h, no library or compiler source, no test or
    tool) unless
    tools/loaded-entries.list keeps it for loaded code; a name of that list
    that is no such function, or that something names after all.
Exits with status 1 when anything is found.
"""

import argparse
import os
import re
import sys

STRIP = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def strip(text):
    """Comments and literals blanked (newlines kept, so lines stay put)."""
    def blank(m):
        s = m.group(0)
        if s.startswith('"'):
            return '""'
        return re.sub(r"[^\n]", " ", s)
    return STRIP.sub(blank, text)


def statements(code):
    """Yield (line, text, at_namespace_scope) for each statement: the text
    from the end of the previous one to a ';' or '{'.  An `extern "C" {`
    block counts as namespace scope; the bodies of functions, structs and
    enums do not."""
    start, scopes, paren = 0, [], 0
    i, n = 0, len(code)
    line_of = LineIndex(code)
    while i < n:
        c = code[i]
        if c == "(":
            paren += 1
        elif c == ")":
            paren -= 1
        elif c in "{;" and paren == 0:
            head = code[start:i]
            text = head.strip()
            if text:
                pos = start + len(head) - len(head.lstrip())
                yield (line_of(pos), text + c, all(scopes))
            if c == "{":
                scopes.append(re.fullmatch(r'\s*extern\s*""\s*', head) is not None)
            start = i + 1
        elif c == "}" and paren == 0:
            if scopes:
                scopes.pop()
            start = i + 1
        elif c == "#" and (i == 0 or code[i - 1] == "\n"):
            j = i
            while True:  # a preprocessor line, with its continuations
                j = code.find("\n", j)
                if j < 0:
                    j = n
                    break
                if code[j - 1] != "\\":
                    break
                j += 1
            i = start = j
            continue
        i += 1


class LineIndex:
    """Line numbers of offsets into one text."""
    def __init__(self, text):
        self.starts = [0] + [m.end() for m in re.finditer("\n", text)]

    def __call__(self, pos):
        import bisect
        return bisect.bisect_right(self.starts, pos)


DECL_NAME = re.compile(r"\(?\s*\*?\s*([A-Za-z_]\w*)\s*\)?\s*(\(|\[|=|;|,|__asm__|$)")
SKIP = re.compile(r"^(static|typedef|using|namespace|template|struct|union|enum|class|return|inline|constexpr|"
                  r"static_assert|friend|#)\b")


def prototype_name(stmt):
    """The name a namespace-scope statement declares as an external function
    without defining it, or None."""
    s = re.sub(r"\s+", " ", stmt).strip()
    if not s.endswith(";") or SKIP.match(s) or "=" in s.split("(")[0] or re.search(r"\(\s*\*", s):
        return None
    s = re.sub(r'^extern ""\s*', "", s)
    s = re.sub(r"^(\[\[[^\]]*\]\]\s*|__attribute__\(\([^)]*\)\)\s*|LISP_NORETURN\s*)+", "", s)
    if SKIP.match(s):
        return None
    m = re.match(r"[\w\s\*&:<>,]*?[\s\*&](?:\(\s*)?\**\s*([A-Za-z_]\w*)\s*\)?\s*\(", s)
    if not m or m.group(1) in ("WORLD", "__attribute__", "alignas", "sizeof", "decltype"):
        return None
    return m.group(1)


def extern_decl(stmt):
    """True for an `extern` declaration that defines nothing."""
    s = re.sub(r"\s+", " ", stmt).strip()
    if not re.match(r'extern\b', s) or s.endswith("{"):
        return False
    body = re.sub(r'^extern ""\s*', "", s)
    return "=" not in body


def declared_names(stmt):
    """The functions and variables a header statement declares (not defines)."""
    s = re.sub(r"\s+", " ", stmt).strip()
    if not s.endswith(";") or SKIP.match(s):
        return []
    s = re.sub(r'^extern ""\s*', "", s)
    s = re.sub(r"^(\[\[[^\]]*\]\]\s*|__attribute__\(\([^)]*\)\)\s*|LISP_NORETURN\s*)+", "", s)
    if SKIP.match(s) or s.startswith("#"):
        return []
    if s.startswith("extern "):
        body = s[len("extern "):].rstrip(";")
        names = []
        for part in split_top(body):
            m = re.search(r"\(?\**\s*([A-Za-z_]\w*)\s*\)?\s*(\[[^\]]*\])*\s*(\(.*\))?\s*$", part.split("=")[0])
            if m:
                names.append(m.group(1))
        return names
    if "(" not in s:
        return []
    names = []
    for k, part in enumerate(split_top(s.rstrip(";"))):
        part = part.strip() if k == 0 else "T " + part.strip()
        m = re.match(r"[\w\s\*&:<>]*?[\s\*&](?:\(\s*)?\**\s*([A-Za-z_]\w*)\s*\)?\s*\(", part)
        if m and m.group(1) not in ("__attribute__", "alignas", "decltype"):
            names.append(m.group(1))
    return names


def split_top(s):
    """s split at the commas outside parentheses."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(s):
        if c in "([<":
            depth += 1
        elif c in ")]>":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(s[start:i])
            start = i + 1
    parts.append(s[start:])
    return parts


# The kernel's folders from the foundation up, and the folders whose headers
# the files of each may include: this table is the one place the directions
# are written, and it is the order the includes measure.  The foundation is
# core with host and types beside it, which include one another: core holds
# the objects, the heap and the collector, calls, stacks, errors and the
# fatal path, and its allocator, collector and type predicates know every
# type's layout (types), while host (signals, the machine stack, time and
# the shell) and types (the data types) are built on core's objects and
# allocation.  bignum, the integer kernel, sits under types on core alone.
# interp evaluates on the foundation; core reaches up into it through
# interp.h alone (a call of an interpreted function, the lexical stack the
# calls and frames keep), and into io through io.h alone (the error path
# and the predicates print and test streams); host reaches io through io.h
# alone too (the orderly exit delivers every file stream's output).  io
# reads, prints and streams
# above them; image makes, loads and saves worlds above io (with the
# helpers compiled modules call at run time); start starts the process and
# nothing includes it.  The edges against that order are those two of
# core's, host's into io and io -> image (fasl.h): LOAD loads object files.
INCLUDES = {
    "core": {"host", "types", "interp", "io"},
    "host": {"core", "io"},
    "bignum": {"core"},
    "types": {"core", "bignum", "host"},
    "interp": {"core", "types", "host"},
    "io": {"core", "bignum", "types", "interp", "host", "image"},
    "image": {"core", "host", "types", "interp", "io"},
    "start": {"core", "bignum", "types", "interp", "io", "host", "image"},
}
# Headers only their own folder's files may include.
PRIVATE = {
    "bignum/intkernel_local.h", "bignum/magnitude.h", "types/argcheck.h", "interp/eval.h",
}
# The headers of interp and io that core (and host, of io) may include.
CORE_FROM_INTERP = {"interp/interp.h"}
CORE_FROM_IO = {"io/io.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def include_faults(root, rel):
    """An include the table does not allow, for each kernel file."""
    faults = []
    kernel = os.path.join(root, "kernel")
    for path in sorted(walk(root, "kernel", ".cpp")) + sorted(walk(root, "kernel", ".h")):
        folder = os.path.relpath(path, kernel).split(os.sep)[0]
        text = open(path, encoding="utf-8").read()
        for m in INCLUDE.finditer(text):
            header = m.group(1)
            if "/" not in header:
                continue   # cmpinclude.h, registered.h and the generated headers
            to = header.split("/")[0]
            if to == folder or not os.path.isdir(os.path.join(kernel, to)):
                continue
            line = text.count("\n", 0, m.start()) + 1
            where = f"{rel(path)}:{line}"
            if header in PRIVATE:
                faults.append(f"{where}: {header} is private to {to}/")
            elif to not in INCLUDES.get(folder, set()):
                faults.append(f"{where}: {folder}/ may not include {to}/ (see INCLUDES)")
            elif folder == "core" and to == "interp" and header not in CORE_FROM_INTERP:
                faults.append(f"{where}: core/ includes only {', '.join(sorted(CORE_FROM_INTERP))} of interp/")
            elif folder in ("core", "host") and to == "io" and header not in CORE_FROM_IO:
                faults.append(f"{where}: {folder}/ includes only {', '.join(sorted(CORE_FROM_IO))} of io/")
    return faults


DEFINED_FUNCTION = re.compile(r"([A-Za-z_]\w*)\s*\([^;{]*\)\s*(const\s*)?(noexcept\s*)?\{$")


def definitions(root):
    """Each function and variable a kernel .cpp file defines with external
    linkage, and the folders that define it."""
    found = {}
    for path in walk(root, "kernel", ".cpp"):
        folder = os.path.relpath(path, os.path.join(root, "kernel")).split(os.sep)[0]
        for _, stmt, outer in statements(strip(open(path, encoding="utf-8").read())):
            s = re.sub(r'^extern ""\s*', "", re.sub(r"\s+", " ", stmt).strip())
            if not outer or re.match(r"(static|typedef|using|extern|template|struct|union|enum|namespace|class)\b", s):
                continue
            names = []
            if s.endswith("{"):
                m = DEFINED_FUNCTION.search(s)
                if m and not SKIP.match(s):
                    names.append(m.group(1))
            elif s.startswith("WORLD ") and "(" not in s.split("=")[0]:
                for part in split_top(s[len("WORLD "):].rstrip(";")):
                    m = re.search(r"\**\s*([A-Za-z_]\w*)\s*(\[[^\]]*\])*\s*$", part.split("=")[0])
                    if m:
                        names.append(m.group(1))
            for name in names:
                found.setdefault(name, set()).add(folder)
    return found


def placement_faults(root, rel):
    """A declaration in a kernel header of what another folder defines."""
    defined = definitions(root)
    faults = []
    kernel = os.path.join(root, "kernel")
    for path in sorted(walk(root, "kernel", ".h")):
        folder = os.path.relpath(path, kernel).split(os.sep)[0]
        for line, stmt, outer in statements(strip(open(path, encoding="utf-8").read())):
            if not outer or stmt.endswith("{"):
                continue
            for name in declared_names(stmt):
                where = defined.get(name)
                if where and folder not in where:
                    faults.append(f"{rel(path)}:{line}: {name} is defined in {', '.join(sorted(where))}/: "
                                  f"declare it in that folder's header")
    return faults


EXTERN_C_DEF = re.compile(r'^extern ""\s+[^;{]*?\b([A-Za-z_]\w*)\s*\([^;{]*\)\s*\{$')


def entry_faults(root, rel, headers):
    """The kernel's extern "C" functions that nothing names, and the list of
    those kept for loaded code, checked against each other."""
    if not os.path.exists(os.path.join(root, "tools", "loaded-entries.list")):
        return []   # a tree without the list (a fixture) is not checked for callers
    defined = {}
    for path in sorted(walk(root, "kernel", ".cpp")):
        for line, stmt, outer in statements(strip(open(path, encoding="utf-8").read())):
            m = EXTERN_C_DEF.match(re.sub(r"\s+", " ", stmt).strip()) if outer else None
            if m:
                defined[m.group(1)] = f"{rel(path)}:{line}"
    uses = dict.fromkeys(defined, 0)
    def count(text):
        for w in re.findall(r"[A-Za-z_]\w*", text):
            if w in uses:
                uses[w] += 1
    texts = [p for sub, suffix in (("kernel", ".cpp"), ("kernel", ".h"), ("lsp", ".lsp"), ("cmp", ".lsp"),
                                   ("tests", ""), ("tools", "")) for p in walk(root, sub, suffix)] + headers
    for path in texts:
        if not os.path.exists(path):
            continue
        try:
            text = open(path, encoding="utf-8").read()
        except UnicodeDecodeError:
            continue
        if path.endswith("loaded-entries.list"):
            continue
        if path.endswith((".cpp", ".h")):
            text = strip(text)
            for _, stmt, outer in statements(text):
                if outer and not stmt.endswith("{"):
                    for name in declared_names(stmt):
                        if name in uses:
                            uses[name] -= 1   # a declaration names nothing
        count(text)
    listed = os.path.join(root, "tools", "loaded-entries.list")
    kept = {}
    for i, line in enumerate(open(listed, encoding="utf-8"), 1):
        name = line.split("#")[0].strip()
        if name:
            kept[name] = i
    faults = []
    for name, where in sorted(defined.items()):
        if uses[name] <= 1 and name not in kept:
            faults.append(f"{where}: {name} is called by nothing: remove it, or keep it in tools/loaded-entries.list")
    for name, i in sorted(kept.items()):
        if name not in defined:
            faults.append(f"tools/loaded-entries.list:{i}: {name} is no extern \"C\" function of the kernel")
        elif uses[name] > 1:
            faults.append(f"tools/loaded-entries.list:{i}: {name} has callers: it needs no keeping")
    return faults


def walk(root, subdir, suffix):
    base = os.path.join(root, subdir)
    for d, _, files in os.walk(base):
        for f in sorted(files):
            if f.endswith(suffix):
                yield os.path.join(d, f)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", required=True)
    ap.add_argument("--generated", action="append", default=[])
    a = ap.parse_args()
    faults = []

    def rel(p):
        return os.path.relpath(p, a.root)

    for sub in ("kernel", os.path.join("tests", "kernel")):
        for path in sorted(walk(a.root, sub, ".cpp")):
            code = strip(open(path, encoding="utf-8").read())
            for line, stmt, outer in statements(code):
                if extern_decl(stmt):
                    faults.append(f"{rel(path)}:{line}: a local extern declaration: declare it in its area's header")
                    continue
                name = prototype_name(stmt) if outer else None
                if name:
                    faults.append(f"{rel(path)}:{line}: a local prototype of {name}: declare it in its area's header")

    level = re.compile(r"\bsignals_allowed\s*(=|==|!=|<=|>=|<|>)\s*-?\d|\bsignals_allowed\s*,\s*-?\d")
    for sub in ("kernel", os.path.join("tests", "kernel")):
        for path in sorted(walk(a.root, sub, ".cpp")) + sorted(walk(a.root, sub, ".h")):
            code = strip(open(path, encoding="utf-8").read())
            for m in level.finditer(code):
                line = code.count("\n", 0, m.start()) + 1
                faults.append(f"{rel(path)}:{line}: a signal level as a number: use its name (host/host.h)")

    headers = [os.path.join(a.root, "include", "cmpinclude.h")] + sorted(walk(a.root, "kernel", ".h"))
    headers += a.generated
    seen = {}
    for path in headers:
        if not os.path.exists(path):
            continue
        code = strip(open(path, encoding="utf-8").read())
        for line, stmt, outer in statements(code):
            if not outer:
                continue
            for name in declared_names(stmt):
                where = f"{rel(path)}:{line}"
                if name in seen:
                    faults.append(f"{where}: {name} is already declared at {seen[name]}")
                else:
                    seen[name] = where
    faults += include_faults(a.root, rel)
    faults += placement_faults(a.root, rel)
    faults += entry_faults(a.root, rel, headers)
    for f in faults:
        print(f"check-sources: {f}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
