#!/usr/bin/env bash
# The reader at its edges: numeric arguments past the fixnum range, a
# vector length whose size overflows, negative zeros, reader-macro
# functions called directly with the wrong arguments, COPY-READTABLE's
# default.
set -u
tarvi=$1
. "$(dirname "$0")/expect.bash"

rd() { printf '(read (make-string-input-stream "%s"))\n' "$@"; }

expect_output "numeric arguments" "$(rd '#4294967297=1' '#4294967298r1' '#3000000000*1' '#268435456(1 2)' '#2147483647(1)' '#3(1 2)')
" 'Error: The numeric argument of the #= readmacro is too large.
Error signalled by READ.
Error: The numeric argument of the #r readmacro is too large.
Error signalled by READ.
Error: The numeric argument of the #* readmacro is too large.
Error signalled by READ.
Error: The vector #268435456(...) is too long.
Error signalled by SYSTEM:DISPATCH-READER.
Error: The vector #2147483647(...) is too long.
Error signalled by SYSTEM:DISPATCH-READER.
#(1 2 2)'

expect_output "negative zeros" "$(rd '(-0.0 -0.0d0 0.0 -0.0s0 -0 -.0)')
" '(-0.0 -0.0 0.0 -0.0S0 0 -0.0)'

expect_output "reader macros called directly" '(funcall (get-macro-character #\() (quote foo) #\()
(funcall (get-macro-character #\#) 5 #\()
(funcall (get-macro-character #\#) *standard-input* 5)
(funcall (get-macro-character #\`) 5 #\`)
(+ 1 2)
' 'Correctable error: FOO is not of type STREAM.
Error signalled by SYSTEM:LEFT-PARENTHESIS-READER.
If continued: Supply a right value.
Correctable error: 5 is not of type STREAM.
Error signalled by SYSTEM:DISPATCH-READER.
If continued: Supply a right value.
Correctable error: 5 is not of type CHARACTER.
Error signalled by SYSTEM:DISPATCH-READER.
If continued: Supply a right value.
Correctable error: 5 is not of type STREAM.
Error signalled by SYSTEM:BACKQUOTE-READER.
If continued: Supply a right value.
3'

expect_output "copy-readtable" '(readtablep (copy-readtable))
(eq (copy-readtable) *readtable*)
' 'T
NIL'
report
