#!/usr/bin/env python3
"""TCP sockets of the running system, driven through its standard input.

Each case sends forms to ./tarvi and talks to it from here over 127.0.0.1:
file streams over a connection (SOCKET-OPEN, SOCKET-ACCEPT), the named
sockets and the framed, acknowledged protocol against a raw peer, peers
that lie or vanish, and two worlds exchanging 100 KB over the protocol.
After every case the world's descriptors are counted in /proc: nothing
leaks.  Every wait here is bounded.

    sockets.py TARVI
"""

import os
import queue
import socket
import struct
import subprocess
import sys
import threading
import time

TARVI = sys.argv[1]
failures = []


class Lisp:
    """A running world; ask() evaluates one form and returns its printed
    values, or ('error', first line of the report)."""

    def __init__(self):
        self.p = subprocess.Popen([TARVI], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._pump, daemon=True).start()
        self.pid = int(self.ask("(si::getpid)"))

    def _pump(self):
        for line in self.p.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, form):
        self.p.stdin.write('(let ((v (multiple-value-list %s))) (format t "~&=> ~{~S~^ ~}~%%" v) '
                           '(finish-output) nil)\n' % form)
        self.p.stdin.flush()

    def reply(self, timeout=20):
        deadline = time.time() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.time()))
            except queue.Empty:
                return ("timeout",)
            if line is None:
                return ("exited",)
            i = line.find("=> ")
            if i >= 0:
                return line[i + 3:]
            for mark in ("Error: ", "Correctable error: "):
                i = line.find(mark)
                if i >= 0:
                    self.p.stdin.write(":q\n")
                    self.p.stdin.flush()
                    return ("error", line[i + len(mark):])

    def sync(self):
        """Drop every reply still due, after a case that broke off."""
        self.p.stdin.write(":q\n")
        mark = "sync-%f" % time.time()
        self.send('"%s"' % mark)
        while self.reply(90) not in ('"%s"' % mark, ("timeout",), ("exited",)):
            pass

    def ask(self, form, timeout=20):
        self.send(form)
        return self.reply(timeout)

    def fds(self):
        return len(os.listdir("/proc/%d/fd" % self.pid))

    def close(self):
        try:
            self.p.stdin.close()
            self.p.wait(timeout=10)
        except Exception:
            self.p.kill()


def check(name, got, expected):
    if got != expected:
        failures.append(name)
        print("FAIL %s\n  expected %r\n  got      %r" % (name, expected, got))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def connect(port, tries=100):
    for _ in range(tries):
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=10)
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("cannot connect to %d" % port)


def listener():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    s.settimeout(10)
    return s, s.getsockname()[1]


def recv_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def packet(payload, ack=0, length=None):
    return struct.pack("<BHH", 134, length if length is not None else len(payload) + 5, ack) + payload


def read_packets(conn, payload_bytes):
    """Packets until payload_bytes of payload came: (lengths, payload)."""
    lengths, data = [], b""
    while len(data) < payload_bytes:
        head = recv_exactly(conn, 5)
        if len(head) < 5:
            break
        mark, length, _ack = struct.unpack("<BHH", head)
        if mark != 134:
            raise RuntimeError("bad mark %d" % mark)
        lengths.append(length)
        data += recv_exactly(conn, length - 5)
    return lengths, data


def flood_peer(conn):
    """Send data packets that acknowledge nothing until the socket closes."""
    try:
        for _ in range(200):
            conn.sendall(packet(b"q" * 995))
    except OSError:
        pass


def file_streams(lisp):
    base = lisp.fds()
    closed = free_port()
    check("socket-open to a closed port", lisp.ask('(si::socket-open "127.0.0.1" %d)' % closed), "NIL")
    check("socket-open to an unknown service", lisp.ask('(si::socket-open "127.0.0.1" "no-such-service")'), "NIL")
    busy, busy_port = listener()
    check("socket-accept on a port in use", lisp.ask("(si::socket-accept %d 1)" % busy_port), "NIL")
    busy.close()
    check("no descriptor left by failed opens", lisp.fds(), base)

    port = free_port()
    for round_ in (1, 2):   # the second accept on the port works at once
        lisp.send("(progn (setq s (si::socket-accept %d 1)) (streamp s))" % port)
        conn = connect(port)
        check("socket-accept %d" % round_, lisp.reply(), "T")
        conn.sendall(b"hello\nworld\n")
        check("read-line from the peer", lisp.ask("(list (values (read-line s)) (values (read-line s)))"), '("hello" "world")')
        lisp.ask('(progn (write-line "pong" s) (finish-output s))')
        conn.settimeout(10)
        check("line to the peer", recv_exactly(conn, 5), b"pong\n")
        lisp.ask("(close s)")
        check("peer sees the end after close", conn.recv(10), b"")
        conn.close()
    check("no descriptor left by accepted streams", lisp.fds(), base)

    srv, port = listener()
    lisp.send('(progn (setq s (si::socket-open "localhost" %d)) (write-line "ping" s) (finish-output s) t)' % port)
    conn, _ = srv.accept()
    check("socket-open connects", lisp.reply(), "T")
    check("line from socket-open", recv_exactly(conn, 5), b"ping\n")
    conn.sendall(b"back\n")
    check("line back", lisp.ask("(values (read-line s))"), '"back"')
    conn.close()
    check("end of file after the peer closed", lisp.ask("(values (read-line s nil :eof))"), ":EOF")
    lisp.ask("(close s)")
    srv.close()
    check("no descriptor left by socket-open", lisp.fds(), base)

    long_host = '(make-string 9000 :initial-element #\\a)'
    got = lisp.ask("(si::socket-open %s 80)" % long_host)
    check("host name longer than the buffer", got[0] if isinstance(got, tuple) else got, "error")


def socket_streams(lisp):
    base = lisp.fds()
    srv, port = listener()
    lisp.send('(progn (setq s (si::socket %d :host "127.0.0.1")) (streamp s))' % port)
    conn, _ = srv.accept()
    check("SYSTEM::SOCKET connects", lisp.reply(), "T")
    check("listen with nothing waiting", lisp.ask("(listen s)"), "NIL")
    conn.sendall(b"abcdef")
    check("unread in reverse reads back in order",
          lisp.ask("(let ((a (read-char s)) (b (read-char s)) (c (read-char s)))"
                   " (unread-char c s) (unread-char b s) (unread-char a s)"
                   " (list a b c (read-char s) (read-char s) (read-char s) (read-char s)))"),
          "(#\\a #\\b #\\c #\\a #\\b #\\c #\\d)")
    lisp.ask('(progn (princ "xyz" s) (finish-output s))')
    check("output side", recv_exactly(conn, 3), b"xyz")
    check("getpeername of the two-way stream", lisp.ask("(si::getpeername s)")[0], "error")
    conn.close()
    time.sleep(0.2)
    got = lisp.ask("(list (read-char s) (read-char s) (read-char s))")
    check("read after the peer closed", got, ("error", "select said there was stuff there but there was not"))
    lisp.ask("(close s)")
    srv.close()
    check("no descriptor left by socket streams", lisp.fds(), base)
    got = lisp.ask('(si::socket 80 :host (make-string 600 :initial-element #\\a))')
    check("SYSTEM::SOCKET host longer than its buffer", got[0] if isinstance(got, tuple) else got, "error")
    got = lisp.ask("(si::socket 80)")
    check("SYSTEM::SOCKET without host or server", got,
          ("error", "You must supply at least one of :host hostname or :server function"))


def failed_sockets(lisp):
    """A SYSTEM::SOCKET that cannot be made is an error naming what failed,
    the host and the port, with the system's reason; the world goes on and
    keeps no descriptor of it, however many such errors it meets."""
    base = lisp.fds()
    closed = free_port()
    check("SYSTEM::SOCKET to a closed port", lisp.ask('(si::socket %d :host "127.0.0.1")' % closed),
          ("error", "couldn't open socket: cannot connect to 127.0.0.1 port %d: Connection refused." % closed))
    check("SYSTEM::SOCKET to a port out of range", lisp.ask('(si::socket 70000 :host "127.0.0.1")'),
          ("error", "couldn't open socket: cannot use 127.0.0.1 port 70000: the port is out of range."))
    check("SYSTEM::SOCKET from a local port out of range",
          lisp.ask('(si::socket %d :host "127.0.0.1" :myport -1)' % closed),
          ("error", "couldn't open socket: cannot use 0.0.0.0 port -1: the port is out of range."))
    for host in ("no-such-host.invalid", "a bad host name"):
        got = lisp.ask('(si::socket 80 :host "%s")' % host)
        prefix = "couldn't open socket: cannot look up the host %s port 80: " % host
        check("SYSTEM::SOCKET to the host %r" % host,
              (got[0], got[1][:len(prefix)], got[1][len(prefix):] != "") if isinstance(got, tuple) else got,
              ("error", prefix, True))
    busy, busy_port = listener()
    check("SYSTEM::SOCKET server on a port in use", lisp.ask("(si::socket %d :server #'identity)" % busy_port),
          ("error", "couldn't open socket: cannot bind to 127.0.0.1 port %d: Address already in use." % busy_port))
    busy.close()
    check("the world goes on", lisp.ask("(+ 1 2)"), "3")
    check("3000 failed connects", lisp.ask(
        "(let ((n 0)) (dotimes (i 3000 n)"
        " (when (let* ((sink (make-broadcast-stream)) (*break-enable* nil) (*error-output* sink)"
        " (*standard-output* sink) (*debug-io* sink))"
        " (si::error-set '(si::socket %d :host \"127.0.0.1\"))) (incf n))))" % closed, timeout=120), "3000")
    check("no descriptor left by failed sockets", lisp.fds(), base)


def framed(lisp):
    base = lisp.fds()
    held = []
    for p in (5000, 5016):
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", p))
            s.listen(1)
        except OSError:
            pass   # taken already: it is occupied either way
        held.append(s)
    got = lisp.ask("(progn (setq n (si::open-named-socket 0)) (cdr n))")
    check("automatic port skips the ports in use", got, "5032")
    for s in held:
        s.close()

    def accept_state():
        lisp.send("(progn (setq c (si::accept-socket-connection n)) (setq st (car (car c))) (cdr (car c)))")
        conn = connect(5032)
        check("accept-socket-connection", lisp.reply(), '"127.0.0.1"')
        conn.settimeout(10)
        return conn

    conn = accept_state()
    lisp.ask('(setq buf (make-string 4000 :initial-element #\\x))')
    lisp.send("(si::our-write st buf 2000)")
    lengths, data = read_packets(conn, 2000)
    check("our-write returns the count", lisp.reply(), "2000")
    check("our-write packets", lengths, [1000, 1000, 15])

    # 2001 bytes on the wire: the reader acknowledges them in an empty packet.
    conn.sendall(packet(b"A" * 995) + packet(b"B" * 991) + packet(b""))
    check("our-read-with-offset", lisp.ask("(si::our-read-with-offset st buf 10 1986 0)"), "1986")
    check("acknowledgement packet", recv_exactly(conn, 5), packet(b"", ack=2001))
    check("bytes landed at the offset", lisp.ask("(list (char buf 9) (char buf 10) (char buf 1004) (char buf 1005))"),
          "(#\\x #\\A #\\A #\\B)")

    # Two payloads delivered into one read.
    conn.sendall(packet(b"abc") + packet(b"defghij"))
    check("read across packets", lisp.ask("(si::our-read-with-offset st buf 0 10 0)"), "10")
    check("both payloads delivered", lisp.ask("(list (char buf 0) (char buf 2) (char buf 3) (char buf 9))"),
          "(#\\a #\\c #\\d #\\j)")
    check("a read past the string's end", lisp.ask("(si::our-read-with-offset st buf 3990 20 0)")[0], "error")
    check("input test with nothing buffered", lisp.ask("(si::check-state-input st 0)"), "0")
    conn.sendall(packet(b"zz"))
    check("input test with input waiting", lisp.ask("(si::check-state-input st 60)"), "1")
    check("clear-connection-state drains", lisp.ask("(si::clear-connection-state st)"), "7")

    # Flow control: a writer whose peer floods data but never acknowledges
    # gives up with an error, it does not buffer without end.
    conn.sendall(packet(b"", ack=2020))   # everything sent so far, the acknowledgement included
    lisp.send("(si::our-write st buf 2985)")
    read_packets(conn, 2985)
    check("three packets unacknowledged", lisp.reply(), "2985")
    flood = threading.Thread(target=flood_peer, args=(conn,), daemon=True)
    flood.start()
    got = lisp.ask("(si::our-write st buf 10)")
    check("writer without acknowledgements", got, ("error", 'Write timeout: ""'))
    conn.close()
    flood.join(5)
    check("close-sd", lisp.ask("(si::close-sd st)"), "NIL")
    check("a closed state is refused", lisp.ask("(si::connection-state-fd st)")[0], "error")

    # Peers that lie: a header claiming more than a packet may hold, a
    # wrong mark, and a peer that closes in the middle of a packet.
    for name, wire, expected in (
            ("header longer than a packet", packet(b"x", length=5000), "error"),
            ("wrong packet mark", b"\x07\x06\x00\x00\x00x", "error"),
            ("peer closes mid-packet", packet(b"")[:1] + b"\xe8\x03\x00\x00" + b"x" * 10, "0")):
        conn = accept_state()
        conn.sendall(wire)
        if expected == "0":
            conn.close()
        got = lisp.ask("(si::our-read-with-offset st buf 0 20 0)")
        check(name, got[0] if isinstance(got, tuple) else got, expected)
        conn.close()
        lisp.ask("(si::close-sd st)")
    check("close-fd of the named socket", lisp.ask("(si::close-fd (car n))"), "T")
    check("no descriptor left by the framed protocol", lisp.fds(), base)


def print_to_string(lisp):
    lisp.ask('(setq p (si::make-vector (quote string-char) 40 nil 0 nil nil nil))')
    for form, expected in (
            ('"a$b" 1', '(T "\\"a\\\\$b\\"")'),
            ('"a$b" 9', '(T "a$b")'),
            (':foo 0', '(T " -foo")'),
            ('"x[y" 0', '(T " \\"x\\\\[y\\"")'),
            ("'abc 8", '(T " abc")'),
            ("12 5", '(T "\\"12")'),
            ("1.5 2", '(T "1.50")'),
            ("(expt 2 80) 0", '(NIL "")'),
            ('(make-string 41) 2', '(NIL "")')):
        check("print-to-string1 " + form,
              lisp.ask("(progn (setf (fill-pointer p) 0) (list (si::print-to-string1 p %s) p))" % form), expected)
    check("print-to-string1 bad type", lisp.ask("(si::print-to-string1 p #\\a 0)"),
          ("error", "Bad type for print_string #\\a"))
    check("print-to-string1 no fill pointer", lisp.ask('(si::print-to-string1 "abc" 1 0)'),
          ("error", "Must be given string with fill pointer"))


# Two worlds over the framed protocol: the server keeps a connection state,
# the client speaks the protocol in Lisp over a SOCKET-OPEN stream.  Each
# sends 100 KB and both check what they got.
CLIENT = r"""
(defun byte-at (i) (logand (+ (* i 7) 3) 255))
(defun put-packet (s payload-start n ack)
  (write-char (code-char 134) s)
  (write-char (code-char (logand (+ n 5) 255)) s) (write-char (code-char (ash (+ n 5) -8)) s)
  (write-char (code-char (logand ack 255)) s) (write-char (code-char (logand (ash ack -8) 255)) s)
  (dotimes (k n) (write-char (code-char (byte-at (+ payload-start k))) s)))
(defun send-all (s total)
  (do ((i 0 (+ i 995))) ((>= i total) (finish-output s) t)
    (put-packet s i (min 995 (- total i)) 0)))
(defun byte-in (s) (char-code (read-char s)))
(defun receive-all (s total)
  (let ((got 0) (sum 0) (unacked 0))
    (do () ((>= got total) (list got sum))
      (byte-in s)
      (let* ((len (+ (byte-in s) (* 256 (byte-in s)))))
        (byte-in s) (byte-in s)
        (setq unacked (+ unacked len))
        (dotimes (k (- len 5)) (setq sum (logand (+ sum (byte-in s)) 65535)) (setq got (+ got 1)))
        (when (> unacked 1500) (put-packet s 0 0 unacked) (finish-output s) (setq unacked 0))))))
"""

SERVER_SUM = ("(let ((b (make-string 102400)) (sum 0)) (si::our-read-with-offset st b 0 102400 0)"
              " (dotimes (i 102400) (setq sum (logand (+ sum (char-code (char b i))) 65535))) sum)")


CLIENT_FILE = "/tmp/tarvi-framed-client-%d.lsp" % os.getpid()


def two_worlds():
    a, b = Lisp(), Lisp()
    try:
        port = int(a.ask("(progn (setq n (si::open-named-socket 0)) (cdr n))"))
        with open(CLIENT_FILE, "w") as f:
            f.write(CLIENT)
        check("client loads", b.ask('(load "%s")' % CLIENT_FILE), "T")
        a.send("(progn (setq st (car (car (si::accept-socket-connection n)))) t)")
        check("client connects", b.ask('(progn (setq s (si::socket-open "127.0.0.1" %d)) t)' % port), "T")
        check("server accepts", a.reply(), "T")
        expected_sum = sum(((i * 7 + 3) & 255) for i in range(102400)) & 65535
        b.send("(send-all s 102400)")
        check("server receives 100 KB", a.ask(SERVER_SUM, timeout=120), str(expected_sum))
        check("client sent", b.reply(), "T")
        a.ask("(setq out (make-string 102400))")
        a.ask("(dotimes (i 102400) (setf (char out i) (code-char (logand (+ (* i 7) 3) 255))))", timeout=60)
        b.send("(receive-all s 102400)")
        check("server sends 100 KB", a.ask("(si::our-write st out 102400)", timeout=120), "102400")
        check("client receives 100 KB", b.reply(timeout=120), "(102400 %d)" % expected_sum)
        a.ask("(si::close-sd st)")
        b.ask("(close s)")
    finally:
        a.close()
        b.close()
        if os.path.exists(CLIENT_FILE):
            os.unlink(CLIENT_FILE)


def main():
    lisp = Lisp()
    try:
        for case in (file_streams, socket_streams, failed_sockets, framed, print_to_string):
            try:
                case(lisp)
            except Exception as e:   # a broken case is a failure, not the end of the run
                failures.append(case.__name__)
                print("FAIL %s: %r" % (case.__name__, e))
                lisp.sync()
    finally:
        lisp.close()
    try:
        two_worlds()
    except Exception as e:
        failures.append("two_worlds")
        print("FAIL two_worlds: %r" % (e,))
    if failures:
        print("%d failed: %s" % (len(failures), ", ".join(failures)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
