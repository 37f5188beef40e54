#!/bin/bash
# Running out of the whole heap: with the data-size limit lowering the page
# limit to about 120 MB (the same path as the full 1 GiB, in a second or two),
# keeping more conses than fit is the correctable exhaustion error; the break
# loop that follows works, the top level carries on, and once the data is
# dropped a second attempt succeeds, both with and without the stratified
# collector, which also survives churning through several heaps' worth of
# garbage past its window.  The report says the heap's maximum is reached;
# under a limit the user set it names the call that can give more.  The page count depends on the world: masked.
# The data is many short lists, not one long one: the collector must take
# any word of the machine stack that points into the heap for a reference,
# and a stale word that falls on a cons of one long list keeps the rest of
# it alive, so that a second attempt would fail now and then.
set -u
tarvi=$1
source "$(dirname "$0")/expect.bash"

run() {
  local name=$1 input=$2 expected=$3
  out=$(printf '%s' "$input" | (ulimit -d 120000; timeout 300 "$tarvi") 2>&1 |
    tail -n +5 | sed -e 's/Currently, [0-9]* pages/Currently, N pages/' -e 's/n up to [0-9]*,/n up to N,/' \
      -e "s/heap's maximum of [0-9]* pages/heap's maximum of N pages/")
  if [ "$out" == "$expected" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "$name: output differs:"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$out")
  fi
}

build='(defun build (n)
  (let ((v (make-array (ceiling n 1000))))
    (dotimes (i (length v) v)
      (let ((l nil)) (dotimes (j 1000) (setq l (cons nil l))) (setf (svref v i) l)))))
(progn (setq *l* (build 100000000)) nil)
(length (list 1 2 3))
:q
(setq *l* nil)
(length (setq *l* (make-list 2000000)))
'
report_text='Correctable error: The storage for CONS is exhausted.
                   Currently, N pages are allocated.
                   The heap'"'"'s maximum of N pages is reached.'
after='
Signalled by BUILD.
If continued: Continues execution.
Broken at CONS.  Type :H for Help.
>>
3
>>
Top level.
>
NIL

>
2000000

>'

run default "$build" ">
BUILD

>
$report_text$after"

run stratified "(si::sgc-on t)
$build" ">
T

>
BUILD

>
$report_text$after"

# Six heaps' worth of lists, each dropped at once: never an error.
run churn "(si::sgc-on t)
(defun churn (k) (dotimes (j k (si::sgc-on)) (let ((l nil)) (dotimes (i 1000000) (setq l (cons nil l))))))
(churn 30)
" ">
T

>
CHURN

>
T

>"

# Below a limit the user set, with the heap's room left: the advice names
# the call that gives more, and following it lets the program go on.  The
# limit is set to the pages in use, not left at the one the world was
# saved with, which its growth while it was built decides.
run limited '(setq si::*ignore-maximum-pages* nil)
(si::allocate (quote cons) 1)
(defun build-list (n) (let ((l nil)) (dotimes (i n l) (setq l (cons nil l)))))
(length (build-list 2000000))
(si::allocate (quote cons) 20000)
:r
' ">
NIL

>
T

>
BUILD-LIST

>
Correctable error: The storage for CONS is exhausted.
                   Currently, N pages are allocated.
                   Use (ALLOCATE 'CONS n), with n up to N, to expand the space.
Signalled by BUILD-LIST.
If continued: Continues execution.
Broken at CONS.  Type :H for Help.
>>
T
>>
2000000

>"

report
