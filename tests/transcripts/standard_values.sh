#!/usr/bin/env bash
# The top level falls back to the standard streams and package: a form that
# leaves *PACKAGE* unbound, or *TERMINAL-IO* or a standard stream variable
# holding no stream, gets a notice and the standard value back, and the
# session goes on; so does an error after the error handler was undefined.
set -u
tarvi=$1
. "$(dirname "$0")/expect.bash"

# After each case: an error, :q back to the top level and one more value.
after='(car 1)
:q
(+ 3 4)
'
tail='Error: 1 is not of type LIST.
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by CAR.
Broken at CAR.  Type :H for Help.
>>
Top level.
>
7

>'

expect_output "unbound *PACKAGE*" "(makunbound '*package*)
$after" "
>
*PACKAGE* was unbound: the standard value is restored.
*PACKAGE*

>
$tail"

for var in '*terminal-io*' '*standard-input*' '*standard-output*' '*error-output*' '*debug-io*'; do
  expect_output "$var not a stream" "(setq $var 5)
$after" "
>
The value of ${var^^}, 5, was not a stream: the standard value is restored.
5

>
$tail"
done

expect_output "undefined error handler" "(fmakunbound 'si::universal-error-handler)
$after" "
>
SYSTEM:UNIVERSAL-ERROR-HANDLER

>
SYSTEM:UNIVERSAL-ERROR-HANDLER was undefined: the standard error handler is restored.

$tail"

# Used before the top level looks: the kernel gives *TERMINAL-IO* back first,
# so the report can be printed.
expect_output "*TERMINAL-IO* lost within a form" "(progn (setq *terminal-io* 5) (print 1))
:q
(+ 3 4)
" "
>
Error: The value of *TERMINAL-IO*, 5, was not a stream.
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by EVAL.
Broken at PRINT.  Type :H for Help.
>>
Top level.
>
7

>"
report
