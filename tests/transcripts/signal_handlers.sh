#!/usr/bin/env bash
# A user's definition of the SIGUSR1 handler is the one the signal calls.
set -u
tarvi=$1
. "$(dirname "$0")/expect.bash"

expect_output "SIGUSR1 handler" '(defun si::sigusr1-interrupt (x) (princ "usr1 handled") (terpri))
(progn (si::system (format nil "kill -USR1 ~D" (si::getpid))) (quote sent))
(+ 1 2)
' 'SYSTEM:SIGUSR1-INTERRUPT
usr1 handled
SENT
3'
report
