#!/usr/bin/env bash
# Deep recursion: interpreted recursion 10,000 calls deep returns; a million
# calls deep is the Lisp error of the stack that fills first, and the top
# level goes on.  Every overflow caught by ERROR-SET is the stack's own Lisp
# error again, however often it happens, also when the native stack is the
# one that fills.  An overflow in the break loop of an overflow, before the
# top level is back, is the Lisp error again too.
set -u
tarvi=$1
. "$(dirname "$0")/expect.bash"

# The session's lines without the banner, the prompts, empty lines, the
# fast-links note of a world that has links, and the (long) backtraces of
# errors under *BREAK-ENABLE* NIL.
session() {
  sed -e '/^TARVI Common Lisp/,+2d' -e 's/^>*//' | grep -v -x '' |
    grep -v -e '^Backtrace:' -e '^Fast links are on:'
}

defs='(defun f (n) (if (= n 0) 0 (1+ (f (1- n)))))
(defun g () (g))
'

# The history fills at whichever of F's frames comes next, by how deep the
# top level's own frames are: F itself, or the IF or 1+ form of its body.
out=$(printf '%s(f 10000)\n(f 1000000)\n:q\n(f 10)\n' "$defs" | timeout 120 "$tarvi" 2>&1 | session |
      sed -E 's/^Broken at (IF|1\+)\./Broken at F./'; exit "${PIPESTATUS[1]}")
check "depth 10,000 and 1,000,000" "$out (status $?)" "F
G
10000
Error: Invocation history stack overflow.
Error signalled by F.
Broken at F.  Type :H for Help.
Top level.
10 (status 0)"

# Eight overflows in a row, each caught by ERROR-SET; the stack that fills
# first is the frame stack, and with a native stack of 2 MB the native one.
loop='(let ((*break-enable* nil)) (dotimes (i 8) (si:error-set (quote (g)))))
(+ 1 2)
'
for stack in default 2000; do
  out=$( (if [ $stack != default ]; then ulimit -s $stack; fi
          printf '%s%s' "$defs" "$loop" | timeout 120 "$tarvi" 2>&1) | session | LC_ALL=C sort | uniq -c |
        sed 's/^ *//'; exit "${PIPESTATUS[0]}")
  status=$?
  what="Frame stack overflow."
  [ $stack == default ] || what="Control stack overflow."
  check "overflows under ERROR-SET, stack $stack" "$out (status $status)" "1 3
8 Error signalled by G.
8 Error: $what
1 F
1 G
1 NIL (status 0)"
done

# A million-deep list printed at the top level, three times in its break
# loop, and at the top level again: the printer overflows the value stack
# every time.  Each print writes the parentheses it got to: cut to ten.
deep='(progn (setq x (let ((l nil)) (dotimes (i 1000000 l) (setq l (list l))))) nil)'
out=$(printf '%s\nx\nx\nx\nx\n:q\nx\n:q\n(+ 1 2)\n' "$deep" | timeout 120 "$tarvi" 2>&1 | session |
      sed -e 's/^\(((((((((((\).*/\1/' -e '/^Error signalled/d' | LC_ALL=C sort | uniq -c | sed 's/^ *//'
      exit "${PIPESTATUS[1]}")
check "value stack overflows in the break loop" "$out (status $?)" "5 ((((((((((
1 3
3 Broken at PRIN1.
2 Broken at PRIN1.  Type :H for Help.
5 Error: Value stack overflow.
1 NIL
2 Top level. (status 0)"

# A list and a vector nested 100,000 deep, read from strings, one after the
# other under ERROR-SET: in the shipped world the reader, like the printer,
# overflows the value stack first at each level of its recursion (the
# history would give another error), and the top level goes on.  A level
# takes four words of the value stack and one history entry, which fill at
# nearly the same depth: the world that loads the library from source
# starts the read with more history in use, and there the history fills
# first, so the case is the shipped world's.
read='(defun nest (open n) (concatenate (quote string) open (make-string n :initial-element #\() (make-string (+ n 1) :initial-element #\))))
(let ((*break-enable* nil)) (dolist (open (list "(" "#(")) (print (si:error-set (list (quote read-from-string) (nest open 100000))))))
(+ 1 2)
'
shipped=$(printf '(compiled-function-p (function read-from-string))\n' | "$tarvi" 2>&1 | session)
if [ "$shipped" == T ]; then
  out=$(printf '%s' "$read" | timeout 120 "$tarvi" 2>&1 | session | grep -e '^Error:' -e '^3$' | LC_ALL=C sort | uniq -c |
        sed 's/^ *//'; exit "${PIPESTATUS[1]}")
  check "value stack overflows of the reader" "$out (status $?)" "1 3
2 Error: Value stack overflow. (status 0)"
fi

report
