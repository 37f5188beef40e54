#!/usr/bin/env bash
# The read-eval-print loop through a pipe, after the banner: values one per
# line after each prompt, an error report that enters a break level where
# the next forms are evaluated, and end of input there ending the process
# with status 1, the error unanswered.
set -u
tarvi=$1
out=$(printf '(+ 1 2)\n(car 5)\n(values 1 "two" #\\3)\n(defun sq (x) (* x x))\n(sq 12)\n' | "$tarvi" 2>&1 | tail -n +4;
      exit "${PIPESTATUS[1]}")
status=$?
expected='
>
3

>
Error: 5 is not of type LIST.
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by CAR.
Broken at CAR.  Type :H for Help.
>>
1
"two"
#\3
>>
SQ
>>
144
>>'
. "$(dirname "$0")/expect.bash"
fit_fast_links expected
if [ "$out" != "$expected" ] || [ $status -ne 1 ]; then
  echo "transcript differs (status $status):"
  diff <(echo "$expected") <(echo "$out")
  exit 1
fi
echo "1 passed, 0 failed"
