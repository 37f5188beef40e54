#!/usr/bin/env bash
# How a session ends, through a pipe: end of input at the top level (status
# 0) and in a break level (status 1: the input ran out with the error
# unanswered); -batch, which stops at an error that no program catches,
# with its report on the error output and status 1, and never reads its
# standard input; an option that lacks its value (status 2).  The same
# ends on a terminal are in session_end.py.
set -u
tarvi=$(realpath "$1")
. "$(dirname "$0")/expect.bash"
fit_fast_links fast_links_line
links=${fast_links_line:+$fast_links_line$'\n'}

report_car5="
Error: 5 is not of type LIST.
${links}Error signalled by CAR.
Broken at CAR.  Type :H for Help."

expect_output "end of input at the top level" '(+ 1 2)
' '
>
3

>' 0
expect_output "end of input in a break level" '(car 5)
' "
>$report_car5
>>" 1
expect_output "end of input after :q" '(car 5)
:q
' "
>$report_car5
>>
Top level.
>" 0
expect_output "end of input in a nested break level" '(defun stop () (break))
(car 5)
(stop)
' "
>
STOP

>$report_car5
>>
Break.
Broken at STOP.
>>>" 1

# The top level's history, and the break level's own, which ends with it.
expect_output "the history variables" '1
2
3
(list * ** *** + ++ +++)
(values 1 2)
(values)
(quote a)
(list / // ///)
(every (function (lambda (s) (eq (symbol-package s) (find-package "LISP")))) (quote (** *** ++ +++ // ///)))
(multiple-value-list (find-symbol "///" "LISP"))
(car 5)
20
(list * ** ***)
:q
(list * ** ***)
' "
>
1

>
2

>
3

>
(3 2 1 3 2 1)

>
1
2

>

>
A

>
((A) NIL (1 2))

>
T

>
(/// :EXTERNAL)

>$report_car5
>>
20
>>
(20 (/// :EXTERNAL) T)
>>
Top level.
>
((/// :EXTERNAL) T ((A) NIL (1 2)))

>" 0

# run NAME STATUS STDOUT STDERR ARGS...: the world on the standard input
# (print :from-stdin), its standard output and error apart.
run() {
  local name=$1 want=$2 out=$3 err=$4 got_out got_err status
  shift 4
  got_out=$(printf '(print :from-stdin)\n' | "$tarvi" "$@" 2>"$dir/err"; exit "${PIPESTATUS[1]}")
  status=$?
  got_err=$(cat "$dir/err")
  check "$name: status" "$status" "$want"
  check "$name: standard output" "$got_out" "$out"
  check "$name: error output" "$got_err" "$err"
}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

run "-batch, an error stops it" 1 "FIRST" "
Error: 1 is not of type LIST.
${links}Error signalled by CAR.
Backtrace: CAR" -batch -eval '(princ :first)' -eval '(car 1)' -eval '(print :second)'
run "-batch, a BREAK stops it" 1 "FIRST" "
Break: here
Backtrace: EVAL" -batch -eval '(princ :first)' -eval '(break "here")' -eval '(print :second)'
run "-batch, every form done" 0 "
1 
2 " "" -batch -eval '(print 1)' -eval '(print 2)'
run "-batch, an error the program catches" 0 "CAUGHT
AFTER" "" -batch -eval '(let ((*break-enable* nil) (*error-output* (make-broadcast-stream))) (princ (if (si::error-set (quote (car 1))) :caught :missed)))' \
  -eval '(terpri)' -eval '(princ :after)'

# An option that takes a value, given last without one.
usage() {
  printf 'The option %s needs a value after it:\n%s\n%s --help lists the options.' \
    "$1" "$("$tarvi" --help | grep -e "^  $1 ")" "$tarvi"
}
for option in -f -eval -load -compile -o -o-file; do
  run "$option without its value" 2 "" "$(usage "$option")" -eval '(princ :evaluated)' "$option"
done
printf '(princ :script)\n' >"$dir/s.lsp"
run "a script's own last argument" 0 "SCRIPT" "" -f "$dir/s.lsp" -eval

# The same ends on a terminal.
if terminal=$(timeout 120 python3 "$(dirname "$0")/session_end.py" "$tarvi"); then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "$terminal"
fi
report
