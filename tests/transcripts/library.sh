#!/usr/bin/env bash
# The shipped world starts with the library: defining forms, places and the
# checking macros at the top level, their reports as the user sees them
# (after the banner; :q leaves each error's break level).
set -u
tarvi=$1
out=$(printf '%s\n' '(defvar *v* (si::make-vector t 2 nil nil nil nil nil))' \
  '(progn (setf (aref *v* 0) 1) (incf (aref *v* 0)) *v*)' \
  '(let ((p (list :a 1))) (setf (getf p :k) 1) p)' \
  '(defparameter *p* 2)' '(defconstant +k+ 3)' '(list *p* +k+)' \
  '(let ((x "s")) (check-type x integer))' ':q' \
  "(ecase 'z (a 1) (b 2))" ':q' \
  '(etypecase 1.5 (integer 1) (string 2))' ':q' \
  "(macroexpand '(return 1 2))" ':q' | "$tarvi" 2>&1 | tail -n +4; exit "${PIPESTATUS[1]}")
status=$?
expected='
>
*V*

>
#(2 NIL)

>
(:K 1 :A 1)

>
*P*

>
+K+

>
(2 3)

>
Correctable error: The value of X, "S", is not INTEGER.
Signalled by EVAL.
If continued: 
Broken at CERROR.  Type :H for Help.
>>
Top level.
>
Error: The value of (QUOTE Z), Z, is neither A nor B.
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by EVAL.
Broken at ERROR.  Type :H for Help.
>>
Top level.
>
Error: The value of 1.5, 1.5, is 
neither an integer nor a string.
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by EVAL.
Broken at ERROR.  Type :H for Help.
>>
Top level.
>
Error: Invalid macro call to RETURN.
Fast links are on: do (si::use-fast-links nil) for debugging
Error signalled by RETURN.
Broken at RETURN.  Type :H for Help.
>>
Top level.
>'
. "$(dirname "$0")/expect.bash"
fit_fast_links expected
# In a world whose library is compiled, RETURN's expander calls the
# library's argument check, compiled too, and the break stops at that
# caller of ERROR.
if [ "$fast_links" == ON ]; then
  expected=${expected/"Broken at RETURN."/"Broken at SYSTEM::CHECK-MACRO-FORM."}
fi
if [ "$out" != "$expected" ] || [ $status -ne 0 ]; then
  echo "transcript differs (status $status):"
  diff <(echo "$expected") <(echo "$out")
  exit 1
fi
