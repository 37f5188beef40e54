#!/bin/bash
# The error report: the message with its arguments, the function in error,
# the continue message of a correctable error, and the top level going on
# after :q from an error and :r from a correctable one.
set -u
tarvi=$1
out=$(printf '(si:argv 99)\n:q\n(si:argv)\n:q\n(cerror "go" "~S~:P" 2)\n:r\n(identity 4)\n' | "$tarvi" 2>&1 | tail -n +4)
expected='
>
Error: Illegal argument index: 99.
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by EVAL.
Broken at SYSTEM:ARGV.  Type :H for Help.
>>
Top level.
>
Error: Expected 1 args but received 0 args
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by SYSTEM:ARGV.
Broken at SYSTEM:ARGV.  Type :H for Help.
>>
Top level.
>
Correctable error: 2s
Signalled by EVAL.
If continued: go
Broken at CERROR.  Type :H for Help.
>>
NIL

>
4

>'
. "$(dirname "$0")/expect.bash"
fit_fast_links expected
if [ "$out" != "$expected" ]; then
  echo "report differs:"
  diff <(echo "$expected") <(echo "$out")
  exit 1
fi
