#!/usr/bin/env python3
"""The standard top level through a pipe, byte for byte.

reference.py TARVI: runs every case of the table below in a fresh directory
(HOME there too, TARVI_LIBDIR unset) with the case's arguments, files and
standard input, and compares standard output, the exit status and the
standard error (empty but where a case says, as for the reports of -batch).  A case that prints the banner (any without -batch, -f, -compile or
banner=False) gives only what follows it; a case with
dir=True sees the directory's name as <DIR>.
Frame names are compared too: the break loop names the frames of the
stopped computation, never those of the environment's own code.  The table
shows the reports of a world without compiled code; in one with compiled
code, which has fast links on, each error report carries the fast-links
line before its "Error signalled by" line.
"""
import os
import subprocess
import sys
import tempfile

BANNER_LINES = 3

FACT = "(defun fact (n) (if (= n 0) 1 (* n (fact (1- n)))))\n"

HELP = """
Break-loop Command Summary ([] indicates optional arg)
--------------------------

:bl [j]     show local variables and their values, or segment of vs if compiled
              in j stack frames starting at the current one.
:bt [n]     BACKTRACE [n steps]
:down [i]   DOWN i frames (one if no i)
:env        describe ENVIRONMENT of this stack frame (for interpreted).
:fr [n]     show frame n
:loc [i]    return i'th local of this frame if its function is compiled (si::loc i)
:r          RESUME (return from the current break loop).
:up [i]     UP i frames (one if no i)

Example: print a bactrace of the last 4 frames

>>:bt 4

Note:  (use-fast-links nil) makes all non system function calls
be recorded in the stack.   (use-fast-links t) is the default

Low level commands:
------------------
:p [i]           make current the i'th PREVIOUS frame (in list show by :b)
:n [i]           make current the i'th NEXT frame (in list show by :b)
:go [ihs-index]  make current the frame corresponding ihs-index
:m               print the last break message.
:c               show function of the current ihs frame.
:q [i]           quit to top level
:r               resume from this break loop.
:b               full backtrace of all functions and special forms.
:bs [name]       backward search for frame named 'name'
:fs  [name]      search for frame named 'name'
:vs [from] [to]  Show value stack between FROM and TO
:ihs [from] [to] Show Invocation History Stack

:bds ['v1 'v2 ..]Show previous special bindings of v1, v2,.. or all if no v1


Here is a COMPLETE list of bindings.   Too
add a new one, add a 'si::break-command property:"""

# The usage text of -h and --help; <LIBDIR> stands for the world's library
# directory.
USAGE = """Usage: tarvi [option ...] [-f script [argument ...]]
  -load file         load the file (in order with -eval)
  -eval form         read a form from the text and evaluate it (in order with -load)
  -f script          run the script after -load and -eval, then exit: 0, or 1 after an error
  -batch             exit after init.lsp and the options, without a prompt
  -compile file      compile the file and exit: 0, or 1 when the compiler failed
  -o file            with -compile: the object file's name
  -o-file nil        with -compile: make no object file
  -c-file            with -compile: keep the C text
  -h-file            with -compile: keep the header text
  -data-file         with -compile: keep the data file
  -system-p          with -compile: compile a module of the system
  -dir directory     the directory of the system's executables
  -libdir directory  the library directory
  -h, --help         print this text and exit
The manual: (si::info "top level") at the prompt reads the Info files in <LIBDIR>info/.
"""

CAR5 = ("\n>\nError: 5 is not of type LIST.\nError signalled by CAR.\n"
        "Broken at CAR.  Type :H for Help.\n>>")

# Each case: name, arguments, standard input, expected output, status (1
# where the input ends in a break level, with an error unanswered), and
# optionally files to create.
CASES = [
    # The top level: values, no values, the history.
    dict(name="T1 values and +", stdin="(+ 1 2)\n(values 1 2)\n(values)\n+\n",
         out="\n>\n3\n\n>\n1\n2\n\n>\n\n>\n(VALUES)\n\n>"),
    dict(name="A2 * and /", stdin="(values 1 2)\n(list * /)\n",
         out="\n>\n1\n2\n\n>\n(1 (1 2))\n\n>"),
    dict(name="A3 pretty quote, plain report", status=1, stdin="(list 'quote 'x)\n(error \"~S\" ''x)\n",
         out="\n>\n'X\n\n>\nError: (QUOTE X)\nError signalled by EVAL.\n"
             "Broken at ERROR.  Type :H for Help.\n>>"),
    dict(name="A4 no commands at the top level", stdin=":q\n", out="\n>\n:Q\n\n>"),
    dict(name="A5 package in the prompts", stdin="(in-package \"SYSTEM\")\n(car 5)\n:q\n",
         out="\n>\n#<\"SYSTEM\" package>\n\nSYSTEM>\nError: 5 is not of type LIST.\n"
             "Error signalled by CAR.\nBroken at CAR.  Type :H for Help.\nSYSTEM>>\n"
             "Top level.\nSYSTEM>"),
    dict(name="A7 init.lsp", files={"init.lsp": "(setq *x* 5)\n"}, stdin="*x*\n",
         out="Loading init.lsp\nFinished loading init.lsp\n\n>\n5\n\n>"),
    # Error reports.
    dict(name="T2 error then :q", stdin="(car 5)\n:q\n(+ 1 1)\n",
         out=CAR5 + "\nTop level.\n>\n2\n\n>"),
    dict(name="A10 message lines indented", status=1, stdin="(error \"a~%b\")\n",
         out="\n>\nError: a\n       b\nError signalled by EVAL.\n"
             "Broken at ERROR.  Type :H for Help.\n>>"),
    dict(name="A11 level and length 3", status=1,
         stdin="(error \"~S\" '(1 (2 (3 (4)))))\n:q\n(error \"~S\" '(1 2 3 4 5))\n",
         out="\n>\nError: (1 (2 (3 #)))\nError signalled by EVAL.\n"
             "Broken at ERROR.  Type :H for Help.\n>>\nTop level.\n>\n"
             "Error: (1 2 3 ...)\nError signalled by EVAL.\n"
             "Broken at ERROR.  Type :H for Help.\n>>"),
    dict(name="names of the user's frames", status=1,
         stdin="(defun f (x) (if x (error \"boom\") 1))\n(f 3)\n:b\n:q\n"
               "(defun g (x) (let ((y x)) (sort (list 1 (coerce y 'integer)) #'<)))\n(g 'a)\n:b\n",
         out="\n>\nF\n\n>\nError: boom\nError signalled by F.\nBroken at ERROR.  Type :H for Help.\n"
             ">>Backtrace: f > if > ERROR\n>>\nTop level.\n>\nG\n\n>\n"
             "Error: Cannot coerce A to (INTEGER).\nError signalled by COERCE.\n"
             "Broken at ERROR.  Type :H for Help.\n>>Backtrace: g > let > sort > list > coerce > ERROR\n>>"),
    dict(name="A12 WARN", stdin="(warn \"w ~S\" '(1 2 3 4 5 6))\n",
         out="\n>\nWarning: w (1 2 3 4 ...)\nNIL\n\n>"),
    dict(name="T5 cerror then :r", stdin="(cerror \"Use ~S.\" \"Bad ~S.\" 7)\n:r\n",
         out="\n>\nCorrectable error: Bad 7.\nSignalled by EVAL.\nIf continued: Use 7.\n"
             "Broken at CERROR.  Type :H for Help.\n>>\nNIL\n\n>"),
    # The break loop.
    dict(name="T3 inside a level", stdin="(car 5)\n5\n:xyz\n(car 6)\n(break)\n:r\n:r\n",
         out=CAR5 + "\n5\n>>\n XYZ is not break command\nNIL\n>>\n"
             "Error: 6 is not of type LIST.\nError signalled by CAR.\nBacktrace: CAR\n\n"
             "Broken at CAR.\n>>\nBreak.\nBroken at EVALHOOK.\n>>>\nNIL\n>>\nTop level.\n>"),
    dict(name="T3 not unique", status=1, stdin="(car 5)\n:e\n",
         out=CAR5 + "\nNot unique with property break-command: :env, :enable.\nNIL\n>>"),
    dict(name="A16 nested breaks and :q 1", stdin="(break)\n(break)\n(break)\n:q 1\n:q\n",
         out="\n>\nBreak.\nBroken at EVAL.  Type :H for Help.\n>>\nBreak.\nBroken at EVALHOOK.\n>>>\n"
             "Break.\nBroken at EVALHOOK.\n>>>>\nBroken at EVAL.\n>>\nTop level.\n>"),
    dict(name="A17 help text", status=1, stdin="(car 5)\n:h\n", prefix=CAR5 + HELP),
    dict(name="A17 a new command", status=1,
         stdin="(setf (get :zz 'si::break-command) 'si::break-message)\n(car 5)\n:zz\n",
         out="\n>\nSYSTEM::BREAK-MESSAGE\n" + CAR5 + "5 is not of type LIST.\n>>"),
    dict(name="A18 both spellings, empty lines", status=1, stdin="(car 5)\n:b\n(:b)\n\n\n:m\n",
         out=CAR5 + "Backtrace: CAR\n>>Backtrace: CAR\n>>5 is not of type LIST.\n>>"),
    dict(name="A19 env and backtrace of a frame", status=1,
         stdin="(defun g (a b c) (break))\n(g 1 2 3)\n:env\n:b\n:q\n(car 5)\n:env\n",
         out="\n>\nG\n\n>\nBreak.\nBroken at G.  Type :H for Help.\n>>"
             "Local variables: C, B, and A.\nLocal functions: none.\nLocal blocks: G.\n"
             "Local tags: none.\nNIL\n>>Backtrace: G\n>>\nTop level.\n>\n"
             "Error: 5 is not of type LIST.\nError signalled by CAR.\n"
             "Broken at CAR.  Type :H for Help.\n>>\nError: bad env\n"
             "Error signalled by SYSTEM::DESCRIBE-ENVIRONMENT.\n"
             "Backtrace: lambda-closure > system::describe-environment > ERROR\n\nBroken at CAR.\n>>"),
    dict(name="break commands with wrong arguments", stdin="(car 5)\n:q \"a\"\n:q foo\n:go 'x\n:q\n",
         out=CAR5 + "Broken at CAR.\n>>\nError: The variable FOO is unbound.\n"
             "Error signalled by EVALHOOK.\nBacktrace: SYSTEM::BREAK-QUIT\n\nBroken at CAR.\n>>\n"
             "Error: X is not of type (OR RATIONAL FLOAT).\nError signalled by MAX.\n"
             "Backtrace: system::break-go > MAX\n\nBroken at CAR.\n>>\nTop level.\n>",
         # A compiled break command calls MAX with no history entry of its own.
         compiled_out=CAR5 + "Broken at CAR.\n>>\nError: The variable FOO is unbound.\n"
             "Error signalled by EVALHOOK.\nBacktrace: SYSTEM::BREAK-QUIT\n\nBroken at CAR.\n>>\n"
             "Error: X is not of type (OR RATIONAL FLOAT).\nError signalled by SYSTEM::BREAK-GO.\n"
             "Backtrace: SYSTEM::BREAK-GO\n\nBroken at CAR.\n>>\nTop level.\n>"),
    # The load path.
    dict(name="A20 slash and search", status=1,
         stdin="(si::coerce-slash-terminated \"\")\n"
               "(let ((s \"a/\")) (eq s (si::coerce-slash-terminated s)))\n"
               "(si::file-search \"nosuch\" '(\"/tmp/\") '(\".lsp\") nil)\n"
               "(si::coerce-slash-terminated 5)\n:b\n",
         out="\n>\n\"/\"\n\n>\nT\n\n>\nNIL\n\n>\nError: not a string 5\n"
             "Error signalled by SYSTEM::COERCE-SLASH-TERMINATED.\nBroken at ERROR.  Type :H for Help.\n"
             ">>Backtrace: system::coerce-slash-terminated > ERROR\n>>"),
    dict(name="A21 failed lookup resumed",
         stdin="(let ((si::*load-path* (list \"/nonexistent/\"))) (si::file-search \"zz\"))\n"
               "(setq si::*path* \"/tmp/zz.lsp\")\n:r\n",
         out="\n>\nCorrectable error: Lookup failed in directories:(\"/nonexistent/\") for name "
             "\"zz\" with extensions (\".o\" \".lsp\" \".lisp\")\nSignalled by SYSTEM::FILE-SEARCH.\n"
             "If continued: Do (setq si::*path* \"pathname\") for path to use then :r to continue\n"
             "Broken at CERROR.  Type :H for Help.\n>>\n\"/tmp/zz.lsp\"\n>>\n\"/tmp/zz.lsp\"\n\n>"),
    # TRACE and STEP.
    dict(name="T6 trace", stdin=FACT + "(trace fact)\n(fact 3)\n",
         out="\n>\nFACT\n\n>\n(FACT)\n\n>\n  1> (FACT 3)\n    2> (FACT 2)\n      3> (FACT 1)\n"
             "        4> (FACT 0)\n        <4 (FACT 1)\n      <3 (FACT 1)\n    <2 (FACT 2)\n"
             "  <1 (FACT 6)\n6\n\n>"),
    dict(name="A29 trace options",
         stdin=FACT + "(trace (fact :depth 2))\n(fact 3)\n(untrace fact)\n(untrace fact)\n(trace when)\n",
         out="\n>\nFACT\n\n>\n(FACT)\n\n>\n  1> (FACT 3)\n    2> (FACT 2)\n    <2 (FACT 2)\n"
             "  <1 (FACT 6)\n6\n\n>\n(FACT)\n\n>The function FACT is not traced.\nNIL\n\n>"
             "WHEN is a special form.\nNIL\n\n>"),
    dict(name="A29 bad trace specs", status=1, stdin=FACT + "(trace (fact :depth 0))\n(trace (fact :entry))\n",
         out="\n>\nFACT\n\n>\nError: \nSpecified depth should be a positive integer, but\n0 is not.\n\n"
             "Error signalled by SYSTEM::TRACE-ONE.\nBroken at ERROR.  Type :H for Help.\n>>\n"
             "Error: A trace spec must have odd length, but (FACT :ENTRY) does not.\n\n"
             "Error signalled by SYSTEM::TRACE-ONE.\n"
             "Backtrace: let > unwind-protect > prog1 > mapcan > system::trace-one > ERROR\n\n"
             "Newly traced functions:  NIL\nBroken at ERROR.\n>>"),
    dict(name="trace stopped by an error", stdin=FACT + "(defun g () 1)\n(trace g (fact :depth 0))\n:q\n(trace)\n",
         out="\n>\nFACT\n\n>\nG\n\n>\nError: \nSpecified depth should be a positive integer, but\n0 is not.\n\n"
             "Error signalled by SYSTEM::TRACE-ONE.\nBroken at ERROR.  Type :H for Help.\n>>\n"
             "Newly traced functions:  (G)\nTop level.\n>\n(G)\n\n>"),
    dict(name="T7 step", stdin="(step (+ 1 2))\nn\nn\nn\n",
         out="\n>Type ? and a newline for help.\n  (+ 1 ...) 1 2   = 3\n3\n\n>"),
    dict(name="A30 step r", stdin="(step (list 1 2))\nr 42\n",
         out="\n>Type ? and a newline for help.\n  (LIST 1 ...)   = 42\n42\n\n>"),
    # The condition layer.
    dict(name="A26 SERROR", status=1, stdin="(serror:cond-error (e) (car 5) ((typep e 'serror::wrong-type-argument) :bad))\n"
         "(serror:condition-case (e) (zzundef) (serror::undefined-function (serror:error-name e)))\n"
         "(serror:cond-any-error (e) (error \"x\") ((typep e 'serror::wta) 1))\n",
         out="\n>\n:BAD\n\n>\n:UNDEFINED-FUNCTION\n\n>\nError: x\nError signalled by EVAL.\n"
             "Broken at SERROR::INF-SIGNAL.  Type :H for Help.\n>>"),
    # Scripts and options.
    dict(name="T8 -batch -eval", args=["-batch", "-eval", "(princ (+ 1 2))"], out="3"),
    dict(name="T8 bye status", args=["-batch", "-eval", "(bye 7)"], out="", status=7),
    dict(name="T8 -batch reads no input", args=["-batch"], stdin="(bye 5)\n", out=""),
    dict(name="T8 -eval and -load in order", args=["-batch", "-eval", "(princ 1)", "-load", "a.lsp"],
         files={"a.lsp": "(princ 2)"}, out="12"),
    dict(name="T8 -load before -eval", args=["-batch", "-load", "a.lsp", "-eval", "(princ 1)"],
         files={"a.lsp": "(princ 2)"}, out="21"),
    dict(name="T8 script", args=["-f", "s.lsp", "x", "y"],
         files={"s.lsp": "(princ 0)\n(prin1 (cdr si::*command-args*))\n(car 5)\n(princ 9)\n"},
         out="0(\"x\" \"y\")\nError: 5 is not of type LIST.\nError signalled by CAR.\n"
             "While evaluating the form on line 3 of s.lsp.\nBacktrace: CAR\n", status=1),
    # A script's first line is skipped only when it begins with #!.
    dict(name="script whose first line is a form", args=["-f", "s.lsp"], files={"s.lsp": "(print (+ 1 2))\n"},
         out="\n3 "),
    dict(name="script's #! line", args=["-f", "s.lsp"],
         files={"s.lsp": "#!/usr/local/bin/tarvi -f\n(princ 1)\n"}, out="1"),
    dict(name="script starting with other # syntax", args=["-f", "s.lsp"],
         files={"s.lsp": "#|note|# (princ 2)\n#.(princ 3)\n"}, out="23"),
    dict(name="script through a pipe", args=["-f", "/dev/stdin"], stdin="#.(princ 4)\n(princ 5)\n", out="45"),
    dict(name="empty script", args=["-f", "s.lsp"], files={"s.lsp": ""}, out=""),
    dict(name="script of a #! line alone", args=["-f", "s.lsp"], files={"s.lsp": "#!/bin/tarvi -f"}, out=""),
    # The usage text.
    dict(name="--help", args=["--help"], out=USAGE, banner=False),
    dict(name="-h", args=["-h"], out=USAGE, banner=False),
    dict(name="--help among other options", args=["-batch", "-frob", "-eval", "(princ 1)", "--help"], out=USAGE),
    dict(name="--help after the script's name is the script's", args=["-f", "s.lsp", "--help"],
         files={"s.lsp": "(prin1 (cdr si::*command-args*))"}, out="(\"--help\")"),
    dict(name="the value of an option is no option", args=["-batch", "-eval", "(princ '-h)"], out="-H"),
    dict(name="script arguments are the script's", args=["-f", "s.lsp", "-eval", "(bye 9)"],
         files={"s.lsp": "\n(prin1 si::*command-args*)\n"},
         out="(\"s.lsp\" \"-eval\" \"(bye 9)\")"),
    dict(name="T8 missing script", args=["-f", "nosuch.lsp"], prefix="\nError: Cannot open the file ",
         contains="Backtrace: ", status=1),
    dict(name="T8 batch error", args=["-batch", "-eval", "(car 5)"], out="",
         err="\nError: 5 is not of type LIST.\nError signalled by CAR.\nBacktrace: CAR\n", status=1),
    dict(name="-compile of a missing file", args=["-compile", "nosuch"],
         out="The source file nosuch.lsp is not found.\n", status=1),
    dict(name="unknown option", args=["-batch", "-frob", "-eval", "(princ 1)"],
         out="1", err="Unknown option -frob is ignored.\n"),
    dict(name="-libdir without a value", args=["-libdir"], banner=False,
         out="\nError: not a string T\nError signalled by SYSTEM::TARVI-TOP-LEVEL.\n"
             "Broken at ERROR.  Type :H for Help.\n>>",
         # Compiled, the top level's call of COERCE-SLASH-TERMINATED is the
         # newest history entry when that function calls ERROR.
         compiled_out="\nError: not a string T\nError signalled by SYSTEM::COERCE-SLASH-TERMINATED.\n"
             "Broken at ERROR.  Type :H for Help.\n>>", status=1),
    dict(name="unreadable init.lsp", files={"init.lsp": "(car"}, args=["-batch"], status=1,
         out="Loading init.lsp\n", err_prefix="\nError: Unexpected end of "),
    dict(name="end of input in a script's break", args=["-f", "s.lsp"], files={"s.lsp": "\n(break)\n"},
         out="\nBreak.\nBroken at EVAL.  Type :H for Help.\n>>", status=1),
]

def run(tarvi, case):
    with tempfile.TemporaryDirectory() as d:
        for name, text in case.get("files", {}).items():
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        env = dict(os.environ, HOME=d)
        env.pop("TARVI_LIBDIR", None)
        p = subprocess.run([tarvi] + case.get("args", []), input=case.get("stdin", "").encode(),
                           cwd=d, env=env, capture_output=True, timeout=60)
    out = p.stdout.decode(errors="replace")
    if case.get("dir"):
        out = out.replace(os.path.realpath(d), "<DIR>")
    if case.get("banner", True) and (not case.get("args") or "-batch" not in case["args"]
                                     and "-f" not in case["args"] and "-compile" not in case["args"]):
        out = out.split("\n", BANNER_LINES)[-1]
    return out, p.returncode, p.stderr.decode(errors="replace")


def check(case, out, status, err):
    problems = []
    if "out" in case and out != case["out"]:
        problems.append("output differs:\n  expected %r\n  got      %r" % (case["out"], out))
    if "prefix" in case and not out.startswith(case["prefix"]):
        problems.append("output does not begin with %r:\n  got %r" % (case["prefix"], out[:400]))
    if "contains" in case and case["contains"] not in out:
        problems.append("output lacks %r:\n  got %r" % (case["contains"], out))
    if status != case.get("status", 0):
        problems.append("status %d, expected %d" % (status, case.get("status", 0)))
    if "err_prefix" in case:
        if not err.startswith(case["err_prefix"]):
            problems.append("standard error does not begin with %r:\n  got %r" % (case["err_prefix"], err[:400]))
    elif err != case.get("err", ""):
        problems.append("standard error differs:\n  expected %r\n  got      %r" % (case.get("err", ""), err))
    return problems


FAST_LINKS = "Fast links are on: do (si::use-fast-links nil) for debugging\n"


def fast_links_on(tarvi):
    """Whether the world has link cells, as one with compiled code does."""
    p = subprocess.run([tarvi, "-batch", "-eval",
                        '(princ (if (plusp (length lisp::*link-array*)) "ON" "OFF"))'],
                       capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
    return "ON" in p.stdout.decode(errors="replace").split()


def with_fast_links(case):
    """The case as a world with fast links on prints it: its compiled_out
    where the compiled library's frames make it differ, and the fast-links
    line before each "Error signalled by" line of an error report."""
    case = dict(case)
    if "compiled_out" in case:
        case["out"] = case.pop("compiled_out")
    for key in ("out", "prefix", "contains", "err"):
        if key in case:
            case[key] = case[key].replace("\nError signalled by", "\n" + FAST_LINKS + "Error signalled by")
    return case


def lib_directory(tarvi):
    p = subprocess.run([tarvi, "-batch", "-eval", "(princ (or si::*lib-directory* \"\"))"],
                       capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
    return p.stdout.decode(errors="replace")


def main(cases=CASES, run_case=run):
    tarvi = os.path.abspath(sys.argv[1])
    if fast_links_on(tarvi):
        cases = [with_fast_links(case) for case in cases]
    libdir = lib_directory(tarvi)
    cases = [dict(case, out=case["out"].replace("<LIBDIR>", libdir)) if "out" in case else case
             for case in cases]
    failed = 0
    for case in cases:
        try:
            problems = check(case, *run_case(tarvi, case))
        except subprocess.TimeoutExpired:
            problems = ["no end: the run was stopped after 60 seconds"]
        if problems:
            failed += 1
            print("FAIL %s" % case["name"])
            for p in problems:
                print("  " + p)
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
