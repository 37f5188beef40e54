#!/usr/bin/env python3
"""module-interface.py OUT SOURCE...

Writes to OUT the part of the Lisp sources that another module's
compilation can see, and leaves OUT untouched when that text is unchanged,
so that the bootstrap recompiles every module only when it changed.

A source under cmp/ is the compiler: all of its text counts.  So does all
of the text of a library source with any top-level form other than DEFUN,
DEFVAR, DEFPARAMETER, DEFCONSTANT, IN-PACKAGE and DEFMACROs of macros that
no other source names: its macros, expanders, setf methods, structures,
types, proclamations or properties shape the C text of the modules
compiled after it, and so may its functions, which those definitions can
call at compile time.  Of any other source, a leaf, all but the bodies of
its DEFUNs and DEFMACROs counts: a new body changes what the leaf's own
object does, and nothing another module's compiler sees.  Fails on a
source it cannot split into top-level forms."""
import os
import re
import sys

LEAF_HEADS = {"defun", "defvar", "defparameter", "defconstant", "in-package"}


def skip_blank(text, i):
    """The index of the next character that is not blank or in a comment."""
    n = len(text)
    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
        elif c == ";":
            j = text.find("\n", i)
            i = n if j < 0 else j + 1
        elif text.startswith("#|", i):
            depth, i = 1, i + 2
            while depth and i < n:
                if text.startswith("|#", i):
                    depth, i = depth - 1, i + 2
                elif text.startswith("#|", i):
                    depth, i = depth + 1, i + 2
                else:
                    i += 1
            if depth:
                raise ValueError("unterminated #| comment")
        else:
            return i
    return n


def skip_quoted(text, i, close):
    """The index after the string or |name| starting at i."""
    i += 1
    while i < len(text):
        if text[i] == "\\":
            i += 2
        elif text[i] == close:
            return i + 1
        else:
            i += 1
    raise ValueError("unterminated " + close)


def end_of_form(text, i):
    """The index after the form that starts at i (a list, atom or prefix)."""
    n = len(text)
    c = text[i]
    if c in "'`,":
        i += 2 if text.startswith(",@", i) else 1
        return end_of_form(text, skip_blank(text, i))
    if c == "#" and i + 1 < n and text[i + 1] in "'+-.,":
        i = end_of_form(text, skip_blank(text, i + 2)) if text[i + 1] in "+-" else i + 2
        return end_of_form(text, skip_blank(text, i))
    if c == "(":
        i = skip_blank(text, i + 1)
        while i < n and text[i] != ")":
            i = skip_blank(text, end_of_form(text, i))
        if i >= n:
            raise ValueError("unbalanced parenthesis")
        return i + 1
    if c == ")":
        raise ValueError("unexpected )")
    if c == '"':
        return skip_quoted(text, i, '"')
    # An atom: a symbol, number or #-syntax up to a delimiter.
    if text.startswith("#\\", i):
        i += 3
    while i < n and not text[i].isspace() and text[i] not in "()\";'`":
        if text[i] == "|":
            i = skip_quoted(text, i, "|")
        elif text[i] == "\\":
            i += 2
        else:
            i += 1
    return i


def top_level_forms(text):
    i = skip_blank(text, 0)
    while i < len(text):
        j = end_of_form(text, i)
        yield text[i:j]
        i = skip_blank(text, j)


def elements(form, count):
    """The first count elements of a list form's text."""
    out, i = [], skip_blank(form, 1)
    while len(out) < count and i < len(form) and form[i] != ")":
        j = end_of_form(form, i)
        out.append(form[i:j])
        i = skip_blank(form, j)
    return out


def head(form):
    first = elements(form, 1) if form.startswith("(") else []
    return first[0].lower() if first else None


def named_elsewhere(name, others):
    """Whether a symbol of that name, in any package, occurs in another text."""
    word = re.compile(r"(?<![^\s()'`,:#])" + re.escape(name) + r"(?![^\s()])", re.I)
    return any(word.search(t) for t in others)


def interface(path, text, others):
    forms = list(top_level_forms(text))
    heads = [head(f) for f in forms]
    if os.path.basename(os.path.dirname(path)) == "cmp":
        return text
    for f, h in zip(forms, heads):
        if h not in LEAF_HEADS and not (h == "defmacro" and
                                        not named_elsewhere(elements(f, 2)[1].split(":")[-1], others)):
            return text
    kept = [f"({h} " + " ".join(elements(f, 3)[1:]) + ")" if h in ("defun", "defmacro") else f
            for f, h in zip(forms, heads)]
    return "\n".join(kept) + "\n"


def main():
    out, sources = sys.argv[1], sys.argv[2:]
    texts = {path: open(path, encoding="latin-1").read() for path in sorted(sources)}
    parts = []
    for path, text in texts.items():
        others = [t for p, t in texts.items() if p != path]
        try:
            parts.append(f";;; {os.path.basename(path)}\n{interface(path, text, others)}")
        except ValueError as e:
            sys.exit(f"module-interface: {path}: {e}")
    result = "".join(parts)
    if os.path.exists(out) and open(out, encoding="latin-1").read() == result:
        return
    with open(out, "w", encoding="latin-1") as f:
        f.write(result)


if __name__ == "__main__":
    main()
