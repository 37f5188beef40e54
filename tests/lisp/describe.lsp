;;; DESCRIBE and INSPECT: the headers and fields of each kind of object,
;;; the depth and cycle limits of DESCRIBE, INSPECT's commands; HELP, HELP*
;;; and ROOM.

(defun inspect-with (input object)
  (let ((in (make-string-input-stream input)))
    (runner:output-of (let ((*standard-input* in) (*query-io* in)) (inspect object)))))

(defstruct described-point x (y 0 :type fixnum))
(defvar *circle* (let ((l (list 1 2))) (setf (cddr l) l) l))
(defvar *deep* '(1 (2 (3 (4 (5 (6 (7))))))))

(:cases
 ((runner:output-of (describe 3/4))
  "
3/4 - ratio
 numerator:
    3 - fixnum (32 bits)
 denominator:
    4 - fixnum (32 bits)
")
 ((runner:output-of (describe #\a))
  "
#\\a - standard character
 code:  #x61
 bits:  0
 font:  0
")
 ((runner:output-of (describe "abc"))
  "
\"abc\" - simple string
 dimension:  3
")
 ((runner:output-of (describe (make-array 3 :fill-pointer 2)))
  "
#(NIL NIL) - vector
 dimension:  3
 fill pointer:  2
")
 ((runner:output-of (describe (make-described-point :x 'a :y 5)))
  "
Structure of type DESCRIBED-POINT 
Byte:[Slot Type]Slot Name   :Slot Value
   0:X                   :A
   8:[FIXNUM] Y                   :5
")
 ((runner:output-of (describe (find-package "KEYWORD")))
  "
#<\"KEYWORD\" package> - package
")
 ;; A circular list ends: its header prints with labels.
 ((runner:output-of (describe *circle*)) "
#0=(1 2 . #0#) - cons
")
 ((runner:output-of (describe (list #c(1 2))))
  "
(#C(1 2)) - cons
")
 ((runner:output-of (describe #c(1 #c(1 1))))
  "
#C(1 #C(1 1)) - complex
 real part:
    1 - fixnum (32 bits)
 imaginary part:
    #C(1 1) - complex
     real part:
        1
     imaginary part:
        1
")
 ;; Past five levels DESCRIBE prints instead of walking.
 ((runner:output-of (describe (list 1 (list 2 (list 3 (list 4 (list 5 (list 6 7))))))))
  "
(1 (2 (3 (4 (5 (6 7)))))) - cons
")
 ;; INSPECT: a newline walks into a field, s skips, u updates a list in
 ;; place, a number's parts cannot be updated, ? prints the help, q quits.
 ((inspect-with (format nil "~%~%s~%q~%") (list 1 2))
  "Type ? and a newline for help.
(1 2) - cons
 nth 0:
    1 
    1 - fixnum (32 bits)
 nth 1:
    2 
 nthcdr 2:
    NIL 
")
 ((let ((l (list 1 2 3)))
    (inspect-with (format nil "~%s~%	u 99~%a~%") l)
    l)
  (1 99 3))
 ((inspect-with (format nil "~%u 5~%q~%") 3/4)
  "Type ? and a newline for help.
3/4 - ratio
 numerator:
    3 Not updated.
 denominator:
    4 
")
 ((inspect-with (format nil "~%?~%q~%") 7/8)
  "Type ? and a newline for help.
7/8 - ratio
 numerator:
    7 
Inspect commands:
n (or N or Newline):	inspects the field (recursively).
s (or S):		skips the field.
p (or P):		pretty-prints the field.
a (or A):		aborts the inspection of the rest of the fields.
u (or U) form:		updates the field with the value of the form.
e (or E) form:		evaluates and prints the form.
q (or Q):		quits the inspection.
?:			prints this.

 numerator:
    7 
")
 ((inspect-with (format nil "~%e (+ 1 2)~%q~%") 7/8)
  "Type ? and a newline for help.
7/8 - ratio
 numerator:
    7 3
 numerator:
    7 
")
 ;; HELP and HELP*, without the Info manuals.
 ((let ((si::*default-info-files* nil)) (runner:output-of (help 'no-such-symbol-at-all)))
  "No documentation for NO-SUCH-SYMBOL-AT-ALL.")
 ((let ((si::*default-info-files* nil)) (runner:output-of (help* "zzqqxx")))
  "No documentation for \"zzqqxx\" in LISP package.")
 ((let ((si::*default-info-files* nil)) (runner:output-of (help* "zzqqxx" nil)))
  "No documentation for \"zzqqxx\" in any package.")
 ((let ((si::*default-info-files* nil)) (runner:output-of (help 'when)))
  "-----------------------------------------------------------------------------
WHEN                                                 [Special form and Macro]
-----------------------------------------------------------------------------")
 ((let* ((si::*default-info-files* nil) (out (runner:output-of (help* "prog"))))
    (list (and (search "PROGN                                                          [Special form]" out) t)
          (and (search "MULTIPLE-VALUE-PROG1" out) t)
          (and (search "PROG1" out) t)))
  (t t t))
 ;; A keyword is no constant without documentation.
 ((let ((si::*default-info-files* nil)) (runner:output-of (help :foo)))
  "No documentation for :FOO.")
 ;; ED's editor runs from an argument vector: no shell sees the names.
 ((multiple-value-list (si::run-program "sh" (list "-c" "exit 3"))) (3 0))
 ((multiple-value-list (si::run-program "test" (list "a;b $(x)" "=" "a;b $(x)"))) (0 0))
 ((multiple-value-list (si::run-program "no-such-program-anywhere" nil)) (127 0))
 ;; ROOM names the types that share pages on one line; conses have a line
 ;; of their own.
 ((let ((out (runner:output-of (room))))
    (list (and (search "maximum pages" out) t) (and (search "relocatable" out) t)
          (and (search "STRUCTURE BIGNUM RATIO LONG-FLOAT COMPLEX" out) t)
          (and (search (format nil " CONS~%") out) t) (search "CONS BIGNUM" out)))
  (t t t t nil)))
