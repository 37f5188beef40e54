#!/usr/bin/env bash
# Multiple values keep one limit on every path; ELT's index in its message;
# LCM of zeros; the defaults the shipped world sets.
set -u
tarvi=$1
. "$(dirname "$0")/expect.bash"

expect_output "one values limit" '(defun mv () (values-list (make-list 40)))
(length (multiple-value-list (values-list (make-list 40))))
(length (multiple-value-list (mv)))
(length (multiple-value-list (catch (quote a) (mv))))
(length (multiple-value-list (block b (mv))))
(length (multiple-value-list (catch (quote a) (throw (quote a) (mv)))))
(length (multiple-value-list (apply (function values) (make-list 40))))
(length (multiple-value-list (values 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35)))
(length (multiple-value-list (values-list (make-list 31))))
multiple-values-limit
' 'MV
32
32
32
32
32
32
32
31
32'

expect_output "ELT index" "(elt '(1 2 3) 5)
(si::elt-set (list 1 2 3) 7 0)
(elt '(1 2 3) 2)
" 'Error: The index, 5, is too large
Error signalled by SYSTEM:TOP-LEVEL.
Error: The index, 7, is too large
Error signalled by SYSTEM:TOP-LEVEL.
3'

expect_output "LCM" '(list (lcm 0 0) (lcm 4 0) (lcm 0 4) (lcm 4 6) (lcm -4 6 0) (lcm 7))
' '(0 0 0 12 0 7)'

expect_output "shipped defaults" '(list si::*allow-gzipped-file* si::*default-time-zone* *print-pretty*)
' '(T 6 T)'
report
