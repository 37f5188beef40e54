#!/usr/bin/env bash
# The interrupt key (SIGINT) breaks a running loop into a break level, from
# which :q goes back to the top level, which goes on reading: a loop of the
# top level's own, a loop in a function, and the top level waiting for
# input.  Through a pipe; tests/transcripts/terminal.py does it on a
# terminal, with :r as well.
set -u
tarvi=$1
dir=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$dir"' EXIT
mkfifo "$dir/in"
"$tarvi" <"$dir/in" >"$dir/out" 2>&1 &
pid=$!
exec 3>"$dir/in"

# Wait until the output holds TEXT n times (at most ten seconds).
seen() {
  for _ in $(seq 100); do
    [ "$(grep -c -F -- "$1" "$dir/out")" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# Each loop announces itself before it starts, so the interrupt finds it
# running.
announce='(progn (princ "looping") (terpri) (finish-output))'
printf '(defun spin () (tagbody top (go top)))\n' >&3
seen SPIN 1
printf '(progn %s (loop))\n' "$announce" >&3
seen looping 1
kill -INT $pid
seen '>>' 1
printf ':q\n(+ 1 2)\n' >&3
seen 3 1
printf '(progn %s (spin))\n' "$announce" >&3
seen looping 2
kill -INT $pid
seen '>>' 2
printf ':q\n(+ 3 4)\n' >&3
seen 7 1
sleep 0.3
kill -INT $pid
seen '>>' 3
printf ':q\n(+ 5 6)\n' >&3
seen 11 1
exec 3>&-
# End of input ends the process; one that is still looping is killed.
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -9 $pid 2>/dev/null
wait $pid
status=$?
expected='
>
SPIN

>looping

Correctable error: Console interrupt.
Signalled by SYSTEM:TERMINAL-INTERRUPT.
If continued: Type :r to resume execution, or :q to quit to top level.
Broken at LOOP.  Type :H for Help.
>>
Top level.
>
3

>looping

Correctable error: Console interrupt.
Signalled by SYSTEM:TERMINAL-INTERRUPT.
If continued: Type :r to resume execution, or :q to quit to top level.
Broken at TAGBODY.  Type :H for Help.
>>
Top level.
>
7

>
Correctable error: Console interrupt.
Signalled by SYSTEM:TERMINAL-INTERRUPT.
If continued: Type :r to resume execution, or :q to quit to top level.
Broken at READ.  Type :H for Help.
>>
Top level.
>
11

>'
# SPIN is stopped in its TAGBODY or in its GO, as the signal falls.
out=$(tail -n +4 "$dir/out" | sed -E 's/^Broken at GO\./Broken at TAGBODY./')
if [ "$out" != "$expected" ] || [ $status -ne 0 ]; then
  echo "transcript differs (status $status):"
  diff <(echo "$expected") <(echo "$out")
  exit 1
fi
echo "1 passed, 0 failed"
