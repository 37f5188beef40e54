#!/bin/bash
# The kernel's own error report: the message with its arguments, the
# function in error, the continue message of a correctable error, and the
# top level going on with the next command.
set -u
tarvi=$1
out=$(printf '(si:argv 99)\n(si:argv)\n(cerror "go" "~S~:P" 2)\n(identity 4)\n' | "$tarvi" 2>&1)
expected='Error: Illegal argument index: 99.
Error signalled by SYSTEM:TOP-LEVEL.
Error: Expected 1 args but received 0 args
Error signalled by SYSTEM:ARGV.
Correctable error: 2s
Error signalled by SYSTEM:TOP-LEVEL.
If continued: go
4'
if [ "$out" != "$expected" ]; then
  echo "report differs:"
  diff <(echo "$expected") <(echo "$out")
  exit 1
fi
