#!/usr/bin/env python3
"""INSPECT, DESCRIBE, HELP, #u and INFO through a pipe, byte for byte.

documentation.py TARVI: runs the cases below as reference.py runs its own.
The INFO case reads a small tree of two Info files made here.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402

DASHES = "-" * 77


def info_file(name, nodes):
    """An Info file NAME of the (node, text) pairs, with its tag table."""
    out = "This is %s.\n\n" % name
    tags = ""
    for node, text in nodes:
        tags += "Node: %s\x7f%d\n" % (node, len(out))
        out += "\x1f\nFile: %s,  Node: %s,  Up: Top\n%s\n" % (name, node, text)
    return out + "\x1f\nTag Table:\n" + tags + "\x1f\nEnd Tag Table\n"


INFO_TREE = {
    "a.info": info_file("a.info", [("Top", "The a manual."), ("Foo One", "First foo of a."),
                                   ("Foo Two", "Second foo of a."), ("Foo Six", "Third foo of a.")]),
    "b.info": info_file("b.info", [("Top", "The b manual."), ("Foo Three", "The foo of b."),
                                   ("Foo Four", "More foo of b.")]),
}
INFO_SETUP = "(setq si::*info-paths* '(\"./\") si::*default-info-files* '(\"a.info\" \"b.info\"))\n"
CHOICES = ("\n>\n 0: (a.info)Foo One.\n 1: Foo Two.\n 2: Foo Six.\n 3: (b.info)Foo Three.\n 4: Foo Four.\n"
           "Enter n, all, none, or multiple choices eg 1 3 : ")

CASES = [
    dict(name="A24 INSPECT and DESCRIBE of a fixnum", stdin="(inspect 5)\n(describe 5)\n",
         out="\n>Type ? and a newline for help.\n5 - fixnum (32 bits)\n\n>\n5 - fixnum (32 bits)\n\n>"),
    dict(name="A25 HELP of a special form and of an undocumented symbol",
         stdin="(help 'quote)\n(help 'no-such-sym-xyz)\n",
         out="\n>\n" + DASHES + "\n" + "QUOTE".ljust(53) + "[Special form]".rjust(24) + "\n"
             "\nFrom ((QUOTE . Control) tarvi-si.info):\n\n"
             " - Special Form: QUOTE OBJECT\n     OBJECT itself, unevaluated; `'X' reads as `(QUOTE X)'.\n"
             + DASHES + "\n\n>\nNo documentation for NO-SUCH-SYM-XYZ.\n\n>"),
    dict(name="A25 HELP* of a prefix", stdin="(help* \"prog\")\n",
         contains=DASHES + "\n" + "PROGN".ljust(53) + "[Special form]".rjust(24) + "\n"
                  "\nFrom ((PROGN . Control) tarvi-si.info):\n\n"
                  " - Special Form: PROGN &rest FORMS\n"
                  "     Evaluates FORMS in order and returns the values of the last.\n" + DASHES + "\n"),
    dict(name="A27 the #u syntax", status=1, stdin="(length #u\"a\\tb\")\n(char #u\"a\\tb\" 1)\n#u\"\\q\"\n#ux\n",
         prefix="\n>\n3\n\n>\n#\\Tab\n\n>\n\"q\"\n\n>\nError: sharp-u-reader reader needs a \" right after it\n"),
    dict(name="A28 INFO choices over two files", files=INFO_TREE,
         stdin=INFO_SETUP + "(si::info \"foo\")\nall\n(si::info \"foo\")\n1 3\n(si::info \"foo\")\n2 foo\n"
               "(si::info \"foo\")\n\n\n",
         out="\n>\n(\"a.info\" \"b.info\")\n" + CHOICES
             + "\nInfo from file <DIR>/b.info:First foo of a.\nSecond foo of a.\nThird foo of a.\n"
               "The foo of b.\nMore foo of b.\nNIL\n"
             + CHOICES + "\nInfo from file <DIR>/b.info:Second foo of a.\nThe foo of b.\nNIL\n"
             + CHOICES + "\nNIL\n" + CHOICES + "\nNIL\n\n>", dir=True),
]

if __name__ == "__main__":
    sys.exit(reference.main(CASES))
