#!/usr/bin/env python3
"""How a session ends on a terminal, byte for byte.

session_end.py TARVI: runs TARVI with a pseudo-terminal as its controlling
terminal, types each case's input a piece at a time (each piece once the
output asks for it) and compares everything the terminal showed after the
banner, "\\r\\n" read as "\\n", and the exit status.  End of input (^D) in a
break level returns to the top level, as :q does; at the top level it ends
the process with status 0; -batch does not wait at an error.
"""
import os
import pty
import select
import sys
import time

BANNER_END = b"for help.\n"


def session(argv, pieces, timeout=20):
    """Type PIECES, each (wait-for, text), and read to the process's end."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    out = b""
    end = time.time() + timeout
    pending = list(pieces)
    while time.time() < end:
        shown = out.replace(b"\r\n", b"\n")
        if pending and shown.endswith(pending[0][0].encode()):
            os.write(fd, pending.pop(0)[1].encode())
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                data = os.read(fd, 4096)
            except OSError:
                break
            if not data:
                break
            out += data
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    text = out.replace(b"\r\n", b"\n")
    i = text.find(BANNER_END)
    if i >= 0:
        text = text[i + len(BANNER_END):]
    return text.decode(errors="replace"), os.waitstatus_to_exitcode(status)


def main():
    tarvi = os.path.abspath(sys.argv[1])
    links = os.popen("'%s' -batch -eval '(princ (plusp (length lisp::*link-array*)))' 2>&1" % tarvi).read()
    fast = "Fast links are on: do (si::use-fast-links nil) for debugging\n" if links.endswith("T") else ""
    report = ("\nError: 5 is not of type LIST.\n" + fast +
              "Error signalled by CAR.\nBroken at CAR.  Type :H for Help.\n")
    cases = [
        ("^D in a break level, then at the top level",
         [tarvi], [("\n>", "(car 5)\n"), (">>", "\x04"), ("Top level.\n>", "(+ 1 2)\n"), ("3\n\n>", "\x04")],
         "\n>(car 5)\n" + report + ">>\nTop level.\n>(+ 1 2)\n\n3\n\n>", 0),
        ("^D in a nested break level",
         [tarvi], [("\n>", "(defun stop () (break))\n"), ("STOP\n\n>", "(car 5)\n"), (">>", "(stop)\n"),
          (">>>", "\x04"), ("Top level.\n>", "\x04")],
         "\n>(defun stop () (break))\n\nSTOP\n\n>(car 5)\n" + report +
         ">>(stop)\n\nBreak.\nBroken at STOP.\n>>>\nTop level.\n>", 0),
        ("-batch does not wait at an error",
         [tarvi, "-batch", "-eval", "(car 1)"], [],
         "\nError: 1 is not of type LIST.\n" + fast + "Error signalled by CAR.\nBacktrace: CAR\n", 1),
    ]
    failed = 0
    for name, argv, pieces, want, want_status in cases:
        got, status = session(argv, pieces)
        if got != want or status != want_status:
            failed += 1
            print("%s: status %d (expected %d)\nexpected %r\n     got %r" % (name, status, want_status, want, got))
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
