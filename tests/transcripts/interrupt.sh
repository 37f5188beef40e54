#!/usr/bin/env bash
# The interrupt key (SIGINT) breaks a running loop into the top level, which
# goes on reading: a loop of the top level's own, a loop in a function, and
# the top level waiting for input.
set -u
tarvi=$1
dir=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$dir"' EXIT
mkfifo "$dir/in"
"$tarvi" <"$dir/in" >"$dir/out" 2>&1 &
pid=$!
exec 3>"$dir/in"

# Wait until the output holds n lines (at most ten seconds).
lines() {
  for _ in $(seq 100); do
    [ "$(wc -l <"$dir/out")" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Each loop announces itself before it starts, so the interrupt finds it
# running.
announce='(progn (princ "looping") (terpri) (finish-output))'
printf '(defun spin () (tagbody top (go top)))\n' >&3
lines 1
printf '(progn %s (loop))\n' "$announce" >&3
lines 2
kill -INT $pid
lines 5
printf '(+ 1 2)\n' >&3
lines 6
printf '(progn %s (spin))\n' "$announce" >&3
lines 7
kill -INT $pid
lines 10
printf '(+ 3 4)\n' >&3
lines 11
kill -INT $pid
lines 14
printf '(+ 5 6)\n' >&3
lines 15
exec 3>&-
# End of input ends the process; one that is still looping is killed.
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -9 $pid 2>/dev/null
wait $pid
status=$?
expected='SPIN
looping
Correctable error: Console interrupt.
Error signalled by PROGN.
If continued: Type :r to resume execution, or :q to quit to top level.
3
looping
Correctable error: Console interrupt.
Error signalled by TAGBODY.
If continued: Type :r to resume execution, or :q to quit to top level.
7
Correctable error: Console interrupt.
Error signalled by NIL.
If continued: Type :r to resume execution, or :q to quit to top level.
11'
out=$(cat "$dir/out")
if [ "$out" != "$expected" ] || [ $status -ne 0 ]; then
  echo "transcript differs (status $status):"
  diff <(echo "$expected") <(echo "$out")
  exit 1
fi
echo "1 passed, 0 failed"
