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

printf '(defun spin () (tagbody top (go top)))\n' >&3
lines 1
printf '(loop)\n' >&3
sleep 0.5
kill -INT $pid
lines 4
printf '(+ 1 2)\n' >&3
lines 5
printf '(spin)\n' >&3
sleep 0.5
kill -INT $pid
lines 8
printf '(+ 3 4)\n' >&3
lines 9
kill -INT $pid
lines 12
printf '(+ 5 6)\n' >&3
lines 13
exec 3>&-
wait $pid
status=$?
expected='SPIN
Correctable error: Console interrupt.
Error signalled by SYSTEM:TOP-LEVEL.
If continued: Type :r to resume execution, or :q to quit to top level.
3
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
