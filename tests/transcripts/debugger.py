#!/usr/bin/env python3
"""The source debugger through a pipe, byte for byte.

debugger.py TARVI: runs the cases below as reference.py runs its own: each
in a fresh directory holding the case's files, whose name the output shows
as <DIR>.  Invocation-history indices depend on how the environment itself
is compiled, so "[ihs=N]" stands for every frame's index.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402

Z = "\x1a\x1a"

# A22's file: FOO's body has a recorded form on lines 2 and 3.
F = "(defun foo (x)\n  (let ((y (+ x 1)))\n    (* y 2)))\n"
# BAR is FOO's callee; both have recorded forms.
G = "(defun bar (x)\n  (+ x 1))\n(defun foo (x)\n  (let ((y (bar x)))\n    (* y 2)))\n"
# G once more, three lines lower, the last form changed.
G2 = ";; moved\n\n" + G.replace("(* y 2)", "(* y 3)") + "\n"

# F calls G through a library function, compiled or not as the world's
# library is; none of the library's own frames shows between them.
H = "(defun g (x)\n  (car x))\n(defun f (l)\n  (remove-if #'g l))\n"

LOADED = "\n>\nLoading <DIR>/%s\nFinished loading <DIR>/%s\nT\n"


def loaded(name):
    return LOADED % (name, name)


def stop(n, line, name="g.lsp"):
    """The display of a stop at LINE of NAME, after break point N's number."""
    at = "" if n is None else "Bkpt %d:" % n
    return "%s%s<DIR>/%s:%d:0:beg\n(<DIR>/%s line %d) \ndbl:>>" % (at, Z, name, line, name, line)


CASES = [
    dict(name=":bt leaves out the frames of the environment's own code", files={"h.lsp": H},
         stdin="(si::nload \"h.lsp\")\n(si::break-function 'g 2 t)\n(f (list (list 1) 2))\n:bt\n:q\n",
         out=loaded("h.lsp") + "\n>Bkpt 0:(h.lsp line 2)(line 1 of G)\n\n>" + stop(0, 2, "h.lsp")
             + "\n#0   G {x=(1)} (<DIR>/h.lsp line 2)[ihs=N]\n"
             "#1   REMOVE-IF <REMOVE-IF> [ihs=N]\n#2   F {l=((1) 2)} [ihs=N]\ndbl:>>\nTop level.\n>"),
    dict(name="A22 a break point, its stop and the frame's variables", files={"f.lsp": F},
         stdin="(si::nload \"f.lsp\")\n(si::break-function 'foo 3 t)\n(foo 1)\ny\n:bt\n:r\n",
         out=loaded("f.lsp") + "\n>Bkpt 0:(f.lsp line 3)(line 2 of FOO)\n\n>"
             + stop(0, 3, "f.lsp") + "\n2\ndbl:>>\n#0   FOO {x=1,y=2} (<DIR>/f.lsp line 3)[ihs=N]\n"
             "dbl:>>\n4\n\n>"),
    dict(name="A23 a freed number is used again; :step reaches the callee", files={"g.lsp": G},
         stdin="(si::nload \"g.lsp\")\n(si::break-function 'foo 4 t)\n(si::iterate-over-bkpts nil :delete)\n"
               "(si::break-function 'foo 4 t)\n(foo 1)\n:step\n:bt\n:r\n",
         out=loaded("g.lsp") + "\n>Bkpt 0:(g.lsp line 4)(line 2 of FOO)\n\n>\nNIL\n\n>"
             "Bkpt 0:(g.lsp line 4)(line 2 of FOO)\n\n>" + stop(0, 4) + stop(None, 2)
             + "\n#0   BAR {x=1} (<DIR>/g.lsp line 2)[ihs=N]\n#1   FOO {x=1} (<DIR>/g.lsp line 4)[ihs=N]\n"
             "dbl:>>\n4\n\n>"),
    dict(name="A23 a step with no break points left empties the table", files={"g.lsp": G},
         stdin="(si::nload \"g.lsp\")\n(si::break-function 'foo 4 t)\n(foo 1)\n:delete\n:step\n"
               "si::*break-points*\n:step\nsi::*break-points*\n:r\n",
         out=loaded("g.lsp") + "\n>Bkpt 0:(g.lsp line 4)(line 2 of FOO)\n\n>" + stop(0, 4)
             + "\ndbl:>>" + stop(None, 2) + "\nNIL\ndbl:>>" + stop(None, 5) + "\nNIL\ndbl:>>\n4\n\n>"),
    dict(name=":next stays in the function; the step display", files={"g.lsp": G},
         stdin="(si::nload \"g.lsp\")\n(si::break-function 'foo 4 t)\n(setq si::*step-display* '(x zz (car x)))\n"
               "(foo 1)\n:next 5\n:r\n",
         out=loaded("g.lsp") + "\n>Bkpt 0:(g.lsp line 4)(line 2 of FOO)\n\n>\n(X ZZ (CAR X))\n\n>"
             + stop(0, 4).replace(" \ndbl", " (X=1)\ndbl")
             + stop(None, 5).replace(" \ndbl", " (X=1)\ndbl") + "\n4\n\n>"),
    dict(name="frames: :bt n, :up past the oldest, :down at the newest, :fr", files={"g.lsp": G},
         stdin="(si::nload \"g.lsp\")\n(si::break-function 'bar 2 t)\n(print (foo 1))\n:bt 2\n:bt\n"
               ":up\n:up 5\n:down\n:down\n:fr 1\nx\n:q\n",
         out=loaded("g.lsp") + "\n>Bkpt 0:(g.lsp line 2)(line 1 of BAR)\n\n>" + stop(0, 2)
             + "\n#0   BAR {x=1} (<DIR>/g.lsp line 2)[ihs=N]\n#1   FOO {x=1} (<DIR>/g.lsp line 4)[ihs=N]\n"
             "dbl:>>\n#0   BAR {x=1} (<DIR>/g.lsp line 2)[ihs=N]\n#1   FOO {x=1} (<DIR>/g.lsp line 4)[ihs=N]\n"
             "#2  Computing args for  PRINT {} [ihs=N]\n"
             "dbl:>>" + Z + "<DIR>/g.lsp:4:0:beg\n#1   FOO {x=1} (<DIR>/g.lsp line 4)[ihs=N]\n"
             "dbl:>>\n#2  Computing args for  PRINT {} [ihs=N]\n"
             "dbl:>>" + Z + "<DIR>/g.lsp:4:0:beg\n#1   FOO {x=1} (<DIR>/g.lsp line 4)[ihs=N]\n"
             "dbl:>>" + Z + "<DIR>/g.lsp:2:0:beg\n#0   BAR {x=1} (<DIR>/g.lsp line 2)[ihs=N]\n"
             "dbl:>>" + Z + "<DIR>/g.lsp:4:0:beg\n#1   FOO {x=1} (<DIR>/g.lsp line 4)[ihs=N]\n"
             "dbl:>>\n1\ndbl:>>\nTop level.\n>"),
    dict(name="listing, disabling, enabling, deleting", files={"g.lsp": G},
         stdin="(si::nload \"g.lsp\")\n(si::break-function 'foo 5 t)\n(si::break-function 'bar)\n"
               "(si::iterate-over-bkpts '(0) :disable)\n(si::iterate-over-bkpts '(0) :disable)\n"
               "(si::iterate-over-bkpts '(1) :enable)\n(si::iterate-over-bkpts nil :show)\n(foo 1)\n"
               ":enable\n:info :bkpt\n:info 5\n:delete 1\n:info :bkpt\n:r\n:r\n"
               "(list (get 'foo 'si::break-points) (get 'bar 'si::break-points))\n"
               "(si::iterate-over-bkpts nil :delete)\n"
               "(list si::*break-points* (get 'foo 'si::break-points))\n",
         out=loaded("g.lsp") + "\n>Bkpt 0:(g.lsp line 5)(line 3 of FOO)\n\n>Bkpt 1:(g.lsp line 2)(line 1 of BAR)\n"
             "\n>\nNIL\n\n>\nNIL\n\n>\nNIL\n\n>"
             "Bkpt 0:(g.lsp line 5)(disabled)(line 3 of FOO)\nBkpt 1:(g.lsp line 2)(line 1 of BAR)\nNIL\n\n>"
             + stop(1, 2) + "\ndbl:>>Bkpt 0:(g.lsp line 5)(line 3 of FOO)\nBkpt 1:(g.lsp line 2)(line 1 of BAR)\nNIL\n"
             "dbl:>>usage: :info :bkpt -- show breakpoints\nNIL\ndbl:>>\ndbl:>>"
             "Bkpt 0:(g.lsp line 5)(line 3 of FOO)\nNIL\ndbl:>>" + stop(0, 5)
             + "\n4\n\n>\n((0) NIL)\n\n>\nNIL\n\n>\n(#(NIL NIL) NIL)\n\n>"),
    dict(name="loading the file again moves the break points", files={"g.lsp": G, "g2.lsp": G2},
         stdin="(si::nload \"g.lsp\")\n(si::break-function 'foo 5 t)\n(si::break-function 'foo 4 t)\n"
               "(si::iterate-over-bkpts '(1) :disable)\n(si::nload \"g2.lsp\")\n"
               "(si::iterate-over-bkpts nil :show)\n(foo 1)\n:r\n",
         out=loaded("g.lsp") + "\n>Bkpt 0:(g.lsp line 5)(line 3 of FOO)\n\n>Bkpt 1:(g.lsp line 4)(line 2 of FOO)\n"
             "\n>\nNIL\n" + loaded("g2.lsp")
             + "\n>Bkpt 0:(g2.lsp line 7)(line 3 of FOO)\nBkpt 1:(g2.lsp line 6)(disabled)(line 2 of FOO)\nNIL\n\n>"
             + stop(0, 7, "g2.lsp") + "\n6\n\n>"),
    dict(name="a ;! line directive and a string across lines",
         files={"d.lsp": "(print 1)\n(defun s ()\n  (print \"a\nb\")\n  (car '(1)))\n"
                         ";!(:line \"other.z\" 40)\n(defun d (y)\n  (list y\n        y))\n"},
         stdin="(si::nload \"d.lsp\")\n(si::break-function 's 4 t)\n(si::break-function 'd 2)\n"
               "(get 'd 'si::line-info)\n",
         out="\n>\nLoading <DIR>/d.lsp\n\n1 \nFinished loading <DIR>/d.lsp\nT\n"
             "\n>Bkpt 0:(d.lsp line 5)(line 3 of S)\n\n>Bkpt 1:(other.z line 42)(line 2 of D)\n"
             "\n>\n#((\"other.z\" . 40) (Y) (LIST Y Y))\n\n>"),
    dict(name="the name is found in another package; the search leaves no symbols",
         files={"p.lsp": "(in-package \"P\" :use '(\"LISP\"))\n(defun pf (a)\n  (list a\n        a))\n"},
         stdin="(si::nload \"p.lsp\")\n(in-package \"USER\")\n(si::break-function 'pf 3 t)\n"
               "(list (find-symbol \"PF\" \"KEYWORD\") (find-symbol \"PF\" \"SYSTEM\"))\n",
         out=loaded("p.lsp") + "\n>\n#<\"USER\" package>\n\n>Bkpt 0:(p.lsp line 3)(line 2 of PF)\n"
             "\n>\n(NIL NIL)\n\n>"),
    dict(name="bad input: no line information, lines outside, wrong arguments, no file", status=1,
         files={"g.lsp": G},
         stdin="(si::nload \"g.lsp\")\n(si::break-function 'car)\n(si::break-function 'zz-no-such-fn)\n"
               "(find-symbol \"ZZ-NO-SUCH-FN\" \"KEYWORD\")\n(si::break-function 'foo 99 t)\n"
               "(si::break-function 'foo 0)\n(si::break-function 'foo 'x)\n(si::break-function \"foo\")\n"
               "(si::nload \"nosuch.lsp\")\n",
         prefix=loaded("g.lsp") + "\n>CAR has no line information\nNo line info for CAR\nNIL\n"
             "\n>ZZ-NO-SUCH-FN has no line information\nNo line info for ZZ-NO-SUCH-FN\nNIL\n\n>\nNIL\nNIL\n"
             "\n>\nline out of bounds for FOO\nNIL\n\n>\nline out of bounds for FOO\nNIL\n"
             "\n>\nline out of bounds for FOO\nNIL\n\n>\nNo line info for foo\nNIL\n"
             "\n>\nError: Cannot open the file <DIR>/nosuch.lsp.\n"),
    dict(name="bad input: wrong arguments to the frame and break point commands", status=1, files={"g.lsp": G},
         stdin="(si::nload \"g.lsp\")\n(si::break-function 'foo 4 t)\n(foo 1)\n:delete 99\n:enable 'x\n"
               ":bt 'x\n",
         prefix=loaded("g.lsp") + "\n>Bkpt 0:(g.lsp line 4)(line 2 of FOO)\n\n>" + stop(0, 4)
             + "\ndbl:>>\ndbl:>>\nError: X is not a number of frames.\n"),
]

IHS = re.compile(r"\[ihs=\d+\]")

# REMOVE-IF's frame: an interpreted one shows its variables as symbols, a
# compiled one its slots by name alone.
REMOVE_IF = {
    "NIL": "{system::predicate=(lambda-block g (x) ...),sequence=((1) 2),system::from-end=ni...}",
    "T": "{predicate=(lambda-block g (x) ...),sequence=((1) 2),from-end=nil,start=nil,end=...}"}


def compiled_library(tarvi):
    """Whether the world's library is compiled: "T" or "NIL"."""
    return subprocess.run([tarvi, "-batch", "-eval", "(princ (compiled-function-p #'remove-if))"],
                          capture_output=True, timeout=60, check=True).stdout.decode()


def run(tarvi, case):
    out, status, err = reference.run(tarvi, dict(case, dir=True))
    return IHS.sub("[ihs=N]", out), status, err


def main():
    world = compiled_library(os.path.abspath(sys.argv[1]))
    cases = [dict(c, out=c["out"].replace("<REMOVE-IF>", REMOVE_IF[world])) if "out" in c else c
             for c in CASES]
    return reference.main(cases, run)


if __name__ == "__main__":
    sys.exit(main())
