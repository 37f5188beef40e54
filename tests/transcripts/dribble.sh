#!/usr/bin/env bash
# DRIBBLE through a pipe: the transcript file gets what is read from and
# written to the terminal between (DRIBBLE file) and (DRIBBLE), the terminal
# gets the start and finish notices, and a second start or a stop without a
# transcript is an error.
set -u
tarvi=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
log=$dir/d.log
out=$(printf '(dribble "%s")\n(+ 1 2)\n(dribble "%s")\n(princ "hi")\n(dribble)\n(dribble)\n(+ 3 4)\n' "$log" "$log" | "$tarvi" 2>&1)
status=$?
# The start notice carries the date and time.
out=$(printf '%s\n' "$out" | sed -E 's|\([0-9]+/[0-9]+/[0-9]+, [0-9]+:[0-9]+:[0-9]+\)|(DATE)|')
expected="TARVI Common Lisp, TARVI-2-3
Standard top level of a plain world.
Type (bye) or end the input to leave; :h in a break loop for help.

>
Starts dribbling to $log (DATE).

>
3

>
Error: Already in dribble (to $log).
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by DRIBBLE.
Broken at ERROR.  Type :H for Help.
>>hi
\"hi\"
>>
Finished dribbling to $log.
>>
Error: Not in dribble.
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by DRIBBLE.
Backtrace: dribble > ERROR

Broken at ERROR.
>>
7
>>"
. "$(dirname "$0")/expect.bash"
fit_fast_links expected
fail=0
if [ "$out" != "$expected" ] || [ $status -ne 1 ]; then
  echo "terminal output differs (status $status):"
  diff <(echo "$expected") <(echo "$out")
  fail=1
fi
transcript=$(sed -E 's|\([0-9]+/[0-9]+/[0-9]+, [0-9]+:[0-9]+:[0-9]+\)|(DATE)|' "$log")
expected_transcript="
Starts dribbling to $log (DATE).

>
(+ 1 2)
3

>
(dribble \"$log\")
Error: Already in dribble (to $log).
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by DRIBBLE.
Broken at ERROR.  Type :H for Help.
>>
(princ \"hi\")hi
\"hi\"
>>
(dribble)"
fit_fast_links expected_transcript
if [ "$transcript" != "$expected_transcript" ]; then
  echo "transcript differs:"
  diff <(echo "$expected_transcript") <(echo "$transcript")
  fail=1
fi
[ $fail -eq 0 ] && echo "1 passed, 0 failed"
exit $fail
