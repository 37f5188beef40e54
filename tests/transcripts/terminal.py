#!/usr/bin/env python3
"""What only a terminal shows: the standard top level on a pseudo-terminal.

terminal.py TARVI: starts TARVI with a pseudo-terminal as its controlling
terminal and types at it as a user would, with the interrupt key (^C, which
the line discipline turns into SIGINT) as well as lines of input.  Each step
waits for the output it expects before the next is typed; the output is read
with "\\r\\n" turned into "\\n".
"""
import os
import pty
import select
import signal
import sys
import time


class Session:
    def __init__(self, argv):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(argv[0], argv)
        self.out = b""
        self.seen = 0   # the output up to here has been matched already

    def read_until(self, text, timeout=10):
        """Wait for TEXT in the output not matched yet; false after TIMEOUT."""
        want = text.encode()
        end = time.time() + timeout
        while time.time() < end:
            i = self.out.replace(b"\r\n", b"\n").find(want, self.seen)
            if i >= 0:
                self.seen = i + len(want)
                return True
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if r:
                try:
                    self.out += os.read(self.fd, 4096)
                except OSError:
                    return False
        return False

    def type(self, text):
        os.write(self.fd, text.encode())

    def quiet_for(self, seconds):
        """The output that arrives within SECONDS."""
        before = len(self.out)
        end = time.time() + seconds
        while time.time() < end:
            r, _, _ = select.select([self.fd], [], [], 0.05)
            if r:
                try:
                    self.out += os.read(self.fd, 4096)
                except OSError:
                    break
        return self.out[before:].decode(errors="replace")

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)

    def text(self):
        return self.out.replace(b"\r\n", b"\n").decode(errors="replace")


RUN_LOOP = "(progn (princ 'running) (finish-output) (loop))\n"
INTERRUPTED = ("Correctable error: Console interrupt.\n"
               "Signalled by ")
CONTINUE = "If continued: Type :r to resume execution, or :q to quit to top level.\n"

# Each step: what to type ("^C" is the interrupt key, "wait" a pause for
# the input to be read) and what must then appear.  A14: a running loop broken into, resumed, broken into again and
# left; then an interrupt at the idle prompt, resumed, and a form that reads
# as typed.
STEPS = [
    (None, "\n>"),
    # The loop says it runs (in capitals, which the echo of the typed
    # line does not show) before the interrupt key is pressed.
    (RUN_LOOP, "\nRUNNING"),
    ("^C", INTERRUPTED),
    (None, CONTINUE),
    (None, "Type :H for Help.\n>>"),
    (":r\n", ":r\n"),
    ("wait", ""),
    ("^C", INTERRUPTED),
    (None, "Broken at LOOP.  Type :H for Help.\n>>"),
    (":q\n", ":q\n\nTop level.\n>"),
    ("^C", INTERRUPTED),
    (None, "Type :H for Help.\n>>"),
    (":r\n", ":r\n"),
    ("(+ 1 2)\n", "(+ 1 2)\n\n3\n\n>"),
    # An error, a backtrace and the way back, as a user sees them.
    ("(car 'x)\n", "Error: X is not of type LIST.\n"),
    (None, "Broken at CAR.  Type :H for Help.\n>>"),
    (":b\n", ":b\nBacktrace: CAR\n>>"),
    (":q\n", ":q\n\nTop level.\n>"),
]


def main():
    s = Session([os.path.abspath(sys.argv[1])])
    failed = None
    try:
        for typed, expected in STEPS:
            if typed == "^C":
                s.type("\x03")
            elif typed == "wait":
                # The typed line is read and the loop runs again.
                s.quiet_for(0.5)
            elif typed:
                s.type(typed)
            if not s.read_until(expected):
                failed = (typed, expected)
                break
        if not failed:
            # After :r the loop runs on: nothing is printed until the next ^C.
            s.type(RUN_LOOP)
            s.read_until("\nRUNNING")
            s.type("\x03")
            s.read_until("Type :H for Help.\n>>")
            s.type(":r\n")
            late = s.quiet_for(1.0)
            s.type("\x03")
            if late != ":r\r\n":
                failed = (":r", "nothing but the echo while looping on, got %r" % late)
    finally:
        s.close()
    if failed:
        print("FAIL after typing %r: expected %r" % failed)
        print("the session so far:\n" + s.text())
        print("0 passed, 1 failed")
        return 1
    if "getOneChar" in s.text() or "Unexpected end" in s.text():
        print("FAIL: a read was disturbed:\n" + s.text())
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
