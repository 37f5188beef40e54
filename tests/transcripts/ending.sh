#!/usr/bin/env bash
# The end of the process keeps what was written.  Output to a file waits in
# its buffer, and every way the process ends delivers it: the end of the
# input, BYE, and SIGTERM or SIGHUP, which first unwind the stack where they
# arrive, in interpreted or compiled code or in a wait for input, running
# UNWIND-PROTECT cleanups, and end with the status 128 + the signal.  A
# second signal while that runs ends the process at once.  Output that
# cannot be delivered at the end (a full device, a file past the size
# limit, a standard output that takes nothing) is reported on the error
# output and the status is 1.
set -u
tarvi=$1
. "$(dirname "$0")/expect.bash"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
f=$dir/out

# run STATUS-WANTED NAME INPUT EXPECTED-OUTPUT EXPECTED-FILE: the world on
# INPUT (each form's (kill) replaced by a shell that sends the signal a
# second later), its output and status, then the file's contents.
kill_later='(progn (si::system (format nil "(sleep 1; kill -~A ~D) >/dev/null 2>\&1 \&" sig (si::getpid))) nil)'
run() {
  local want=$1 name=$2 input=$3 expected=$4 contents=$5 out status
  rm -f "$f"
  out=$(printf '%s' "$input" | timeout 60 "$tarvi" 2>&1 | sed -e '/^TARVI Common Lisp/,+2d'; exit "${PIPESTATUS[1]}")
  status=$?
  check "$name: output" "$out" "$expected"
  check "$name: status" "$status" "$want"
  check "$name: file" "$(cat "$f" 2>/dev/null)" "$contents"
}
open="(progn (setq s (open \"$f\" :direction :output)) (princ \"unflushed data\" s) nil)
"

# prompts VALUE...: what the top level prints for forms of these values.
prompts() {
  local v
  for v in "$@"; do printf '\n>\n%s\n' "$v"; done
  printf '\n>'
}

run 0 "end of input" "$open" "$(prompts NIL)" "unflushed data"
run 5 "bye" "$open(bye 5)
" "$(prompts NIL)" "unflushed data"

run 143 "SIGTERM in an interpreted loop" "$open(defvar sig \"TERM\")
(unwind-protect (progn $kill_later (loop)) (princ \" and the cleanup's\" s) (princ \"cleanup\"))
" "$(prompts NIL SIG)cleanup" "unflushed data and the cleanup's"

run 129 "SIGHUP in compiled code" "$open(defvar sig \"HUP\")
(defun spin (n) (declare (fixnum n)) (loop (setq n (logxor n 1))))
(let ((*standard-output* (make-broadcast-stream))) (compile 'spin) nil)
(unwind-protect (progn $kill_later (spin 0)) (princ \" and the cleanup's\" s) (princ \"cleanup\"))
" "$(prompts NIL SIG SPIN NIL)cleanup" "unflushed data and the cleanup's"

# A cleanup that never ends: the second signal ends the process at once.
# Each signal is sent from within the form it must interrupt, so that
# however slowly the world reads its input, the first arrives in the
# protected form and the second in the cleanup.
run 143 "second signal" "$open(defvar sig \"TERM\")
(unwind-protect (progn $kill_later (loop)) (princ \"in the cleanup\") (terpri) $kill_later (loop))
" "$(prompts NIL SIG)in the cleanup" ""

# Waiting for input that does not come: a writer keeps the input open
# without writing, and is ended once the process has gone (in a pipe the
# shell would wait for it to end by itself).
rm -f "$f"
mkfifo "$dir/in"
(printf '%s(defvar sig "TERM")\n%s\n' "$open" "$kill_later"; exec sleep 60) >"$dir/in" &
writer=$!
out=$(timeout 60 "$tarvi" <"$dir/in" 2>&1 | sed -e '/^TARVI Common Lisp/,+2d'; exit "${PIPESTATUS[0]}")
status=$?
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null
check "SIGTERM at the prompt: status" "$status" 143
check "SIGTERM at the prompt: file" "$(cat "$f")" "unflushed data"

# Output that cannot be delivered at the end.
full='(progn (setq s (open "/dev/full" :direction :output :if-exists :append)) (write-char #\x s) nil)
'
run 1 "full device at the end" "$full" "$(prompts NIL)Error: Cannot write to the file /dev/full: No space left on device." ""
run 7 "full device, BYE 7" "$full(bye 7)
" "$(prompts NIL)Error: Cannot write to the file /dev/full: No space left on device." ""
out=$( (ulimit -f 4; trap '' XFSZ; printf '(with-open-file (s "%s" :direction :output) (write-string (make-string 3000 :initial-element #\\a) s) nil)\n(setq s (open "%s" :direction :output :if-exists :append))\n(write-string (make-string 3000 :initial-element #\\b) s)\n' "$f" "$f" | "$tarvi" 2>&1 | tail -1; exit "${PIPESTATUS[1]}") )
check "past the size limit: status" "$?" 1
check "past the size limit: report" "$out" ">Error: Cannot write to the file $f: File too large."
check "past the size limit: file" "$(wc -c < "$f")" 4096
out=$(printf '(princ "lost")\n' | "$tarvi" 2>&1 >/dev/full)
check "standard output full: status" "$?" 1
check "standard output full: report" "$out" "Error: Cannot write to the standard output: No space left on device."
report
