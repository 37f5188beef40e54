#!/usr/bin/env python3
"""The argument descriptors' table, read from include/cmpinclude.h, where
it is defined once, and what the build makes of it.

    descriptors.py --header include/cmpinclude.h --lisp FILE

writes FILE, the compiler's encoders and decoders of the descriptors
(functions of the COMPILER package with compiler macros, and the type
codes as constants, which tools/world.lsp loads before the world is
saved), with every position, width and type code taken from the table.  tools/gen-registration.py imports this module to read the link
descriptors of the kernel's annotations.  Exits with status 1 when the
header has no table or the table lacks a field.
"""

import argparse
import os
import re
import sys

BEGIN = "/* The descriptors' table"
END = "/* End of the descriptors' table. */"
# The names the table must define; everything else is made from them.
FIELDS = (
    "SFUN_NARGS_POS", "SFUN_NARGS_WIDTH", "SFUN_RESULT_POS", "SFUN_RESULT_WIDTH", "SFUN_NARG_FLAG_POS",
    "SFUN_ARGS_POS", "SFUN_TYPE_WIDTH", "SFUN_TYPED_ARGS",
    "F_MIN_POS", "F_NARG_WIDTH", "F_FLAGS_POS", "F_VARARG_POS", "F_ONE_VAL_POS", "F_CLOS_POS", "F_MAX_POS",
    "F_RESULT_POS", "F_TYPE_WIDTH", "F_ARG_TYPES_SHIFT", "F_TYPED_ARGS",
    "VFUN_MIN_POS", "VFUN_MIN_WIDTH", "VFUN_MAX_POS",
)
# The type codes: the fixed-argument descriptor's (enum ftype) and the link
# descriptor's (enum F_arg_types).
SFUN_TYPES = ("f_object", "f_fixnum")
LINK_TYPES = ("F_object", "F_int", "F_double_ptr", "F_shortfloat")
DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)\s+(\d+)\b", re.M)
ENUMERATOR = re.compile(r"\b([A-Za-z_]\w*)\s*=\s*(\d+)\b")


class NoTable(Exception):
    pass


def read_table(header):
    """{name: value} of the table in the text of HEADER (a path)."""
    text = open(header, encoding="utf-8").read()
    start, end = text.find(BEGIN), text.find(END)
    if start < 0 or end < start:
        raise NoTable(f"{header} has no descriptors' table")
    block = re.sub(r"/\*.*?\*/", " ", text[start:end], flags=re.S)
    table = {m.group(1): int(m.group(2)) for m in DEFINE.finditer(block)}
    for enum in re.findall(r"\benum\s+\w+\s*\{([^}]*)\}", block):
        table.update((m.group(1), int(m.group(2))) for m in ENUMERATOR.finditer(enum))
    missing = [f for f in FIELDS + SFUN_TYPES + LINK_TYPES if f not in table]
    if missing:
        raise NoTable(f"{header}: the descriptors' table lacks {', '.join(missing)}")
    return table


def mask(width):
    return (1 << width) - 1


class Link:
    """The link descriptor: its fields, and F_ARGD and its kin as the
    header defines them."""

    def __init__(self, t):
        self.t = t
        self.flag = {"VARARG": 1 << (t["F_VARARG_POS"] - t["F_FLAGS_POS"]),
                     "ONE_VAL": 1 << (t["F_ONE_VAL_POS"] - t["F_FLAGS_POS"]),
                     "CLOS": 1 << (t["F_CLOS_POS"] - t["F_FLAGS_POS"])}

    def argd(self, least, most, flags, types):
        t = self.t
        if least != most:
            flags |= self.flag["VARARG"]
        return (least << t["F_MIN_POS"] | flags << t["F_FLAGS_POS"] | most << t["F_MAX_POS"]
                | types << t["F_RESULT_POS"])

    def arg(self, i, type_code):
        return type_code << (self.t["F_TYPE_WIDTH"] * (i + 1))

    def decode(self, d):
        t = self.t
        return {
            "min": d >> t["F_MIN_POS"] & mask(t["F_NARG_WIDTH"]),
            "vararg": bool(d >> t["F_VARARG_POS"] & 1),
            "one_val": bool(d >> t["F_ONE_VAL_POS"] & 1),
            "clos": bool(d >> t["F_CLOS_POS"] & 1),
            "max": d >> t["F_MAX_POS"] & mask(t["F_NARG_WIDTH"]),
            "result": d >> t["F_RESULT_POS"] & mask(t["F_TYPE_WIDTH"]),
            "args": [d >> (t["F_ARG_TYPES_SHIFT"] + t["F_TYPE_WIDTH"] * i) & mask(t["F_TYPE_WIDTH"])
                     for i in range(t["F_TYPED_ARGS"])],
        }

    def names(self):
        """The names an annotation's descriptor may be written with."""
        t = self.t
        return dict(self.flag, F_ARGD=self.argd, F_ARG=self.arg,
                    **{k: t[k] for k in LINK_TYPES})


EXPRESSION = re.compile(r"[\sA-Za-z0-9_(),|]*\Z")
TOKEN = re.compile(r"[A-Za-z_]\w*|\d+|[(),|]|\s+")


def evaluate(text, names):
    """The value of a descriptor written as an integer literal or with the
    names NAMES gives (calls of its macros, its constants, `|`), or None
    when TEXT is anything else."""
    if not EXPRESSION.match(text):
        return None
    tokens = [tok for tok in TOKEN.findall(text) if not tok.isspace()]
    if "".join(tokens) != re.sub(r"\s+", "", text):
        return None
    for tok in tokens:
        if re.match(r"[A-Za-z_]", tok) and tok not in names:
            return None
        if tok.isdigit() and len(tok) > 1 and tok.startswith("0"):
            return None   # an octal literal reads otherwise in C
    try:
        return eval(" ".join(tokens), {"__builtins__": {}}, dict(names))
    except (SyntaxError, TypeError, NameError):
        return None


def lisp_name(c_name):
    """F_double_ptr -> double-ptr."""
    return c_name.split("_", 1)[1].replace("_", "-")


def lisp_operation(name, params, body):
    """A function NAME of PARAMS computing BODY, and its compiler macro,
    which puts BODY in place of a compiled call (so a call compiles as the
    arithmetic written out, and reads as no assignment of its arguments to
    the loops that look)."""
    template = re.sub(r"\b(" + "|".join(params) + r")\b", r",\1", body)
    ps = " ".join(params)
    return [f"(defun {name} ({ps}) {body})",
            f"(si::define-compiler-macro {name} ({ps}) `{template})"]


def lisp_text(t):
    """The compiler's encoders and decoders, each the arithmetic of one
    field with the table's numbers in it."""
    if t["F_MIN_POS"] or t["SFUN_NARGS_POS"] or t["VFUN_MIN_POS"]:
        raise NoTable("a count field that does not start at bit 0 needs its shift in the Lisp encoders")
    count, width = mask(t["F_NARG_WIDTH"]), t["F_TYPE_WIDTH"]
    link = [
        ("link-min-args", ["d"], f"(logand d {count})"),
        ("link-max-args", ["d"], f"(logand (ash d -{t['F_MAX_POS']}) {count})"),
        ("link-count-flag-p", ["d"], f"(logbitp {t['F_VARARG_POS']} d)"),
        ("link-one-value-p", ["d"], f"(logbitp {t['F_ONE_VAL_POS']} d)"),
        ("link-function-flag-p", ["d"], f"(logbitp {t['F_CLOS_POS']} d)"),
        ("link-result-type", ["d"], f"(ldb (byte {width} {t['F_RESULT_POS']}) d)"),
        ("link-arg-type", ["d", "i"], f"(ldb (byte {width} (+ {t['F_ARG_TYPES_SHIFT']} (* {width} i))) d)"),
    ]
    sfun = [
        ("sfun-descriptor", ["nargs", "result"], f"(logior nargs (ash result {t['SFUN_RESULT_POS']}))"),
        ("sfun-arg-type-bits", ["i", "type"],
         f"(ash type (+ {t['SFUN_ARGS_POS']} (* {t['SFUN_TYPE_WIDTH']} i)))"),
    ]
    vfun = [("vfun-descriptor", ["least", "most"], f"(+ least (* {1 << t['VFUN_MAX_POS']} most))")]
    out = [
        ";;; The compiler's encoders and decoders of the argument descriptors.",
        ";;; Generated by tools/descriptors.py from the descriptors' table of",
        ";;; include/cmpinclude.h, which defines the fields.  Do not edit.",
        '(in-package "COMPILER")',
        "",
        ";; The link descriptor of a kernel function (its native-entry property):",
        ";; its fields, the arguments with a type field, the type codes.",
    ]
    for op in link:
        out += lisp_operation(*op)
    out.append(f"(defconstant +link-typed-args+ {t['F_TYPED_ARGS']})")
    out += [f"(defconstant +link-{lisp_name(n)}+ {t[n]})" for n in LINK_TYPES]
    out += ["", ";; The fixed-argument descriptor of a compiled function: the count and",
            ";; the result type; argument I's type in place; the type codes."]
    for op in sfun:
        out += lisp_operation(*op)
    out += [f"(defconstant +sfun-{lisp_name(n)}+ {t[n]})" for n in SFUN_TYPES]
    out += ["", ";; The variable-argument descriptor of the least and the most arguments."]
    out += lisp_operation(*vfun[0])
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--header", required=True, help="include/cmpinclude.h")
    ap.add_argument("--lisp", required=True, help="the Lisp file to write")
    a = ap.parse_args()
    try:
        text = lisp_text(read_table(a.header))
    except NoTable as e:
        print(f"descriptors: {e}", file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(a.lisp)), exist_ok=True)
    try:
        if open(a.lisp, encoding="utf-8").read() == text:
            return 0
    except FileNotFoundError:
        pass
    with open(a.lisp, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
