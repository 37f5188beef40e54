;;; A negative zero keeps its sign wherever a float is made: read, computed
;;; by the generic arithmetic, converted, or boxed from a double that
;;; compiled code computed; the printer shows the sign of a zero, and
;;; FLOAT-SIGN is negative only for a float below zero.  Some cases read
;;; their short floats at run time, others have them as constants.

(defun short (text) (read-from-string text))

(:cases
 ((float-sign -0d0) 1.0)
 ((float-sign (short "-0.0s0")) 1.0s0)
 ((float-sign 0d0) 1.0)
 ((float-sign (short "0.0s0")) 1.0s0)
 ((float-sign -0d0 2.5d0) 2.5)
 ((float-sign (short "-0.0s0") -3d0) 3.0)
 ((float-sign 0d0 (short "-3.0s0")) 3.0s0)
 ((float-sign -2.0 3.0) -3.0))

;; The sign of each float as the printer shows it.
(defun sign-of (x) (if (char= (char (prin1-to-string x) 0) #\-) '- '+))
(defun signs (&rest xs) (mapcar #'sign-of xs))

(:cases
 ((signs (- 0d0) (* -1d0 0d0) (/ 0d0 -4d0) (- (short "0.0s0")) (* (short "-1.0s0") (short "0.0s0")))
  (- - - - -))
 ((signs (read-from-string "-0.0d0") (read-from-string "-0.0")) (- -))
 ((signs (float -0d0 (short "1.0s0")) (float (short "-0.0s0") 1d0) (scale-float -0d0 3))
  (- - -))
 ((signs (+ 0d0 0d0) (+ -0d0 0d0) (- 0d0 0d0)) (+ + +))
 ((prin1-to-string (list (- 0d0) (- (short "0.0s0")))) "(-0.0 -0.0S0)"))

;; A function proclaimed to return a long float returns its negative zero
;; through its global entry too.
(proclaim '(function negated-double (long-float) long-float))
(defun negated-double (x) (declare (long-float x)) (- x))

(:cases
 ((sign-of (funcall 'negated-double 0d0)) -)
 ((sign-of (negated-double 0d0)) -)
 ((sign-of (funcall 'negated-double -0d0)) +))

;;; Zeros as constants: EQL takes 0.0 and -0.0 as equal, yet each keeps
;;; its sign in a compiled file, in every float format, whatever comes
;;; first, boxed, in quoted data, as a constant's value and as an unboxed
;;; operand.

(defconstant +negative-zero+ #.(- 0.0))
(defconstant +short-negative-zero+ #.(- 0.0s0))

(defun short-sum (x) (declare (short-float x)) (list (+ x -0.0s0) (+ x 0.0s0)))
(defun long-sum (x) (declare (long-float x)) (list (+ x -0.0) (+ x 0.0)))

(:cases
 ((signs 0.0s0 -0.0s0 -0.0s0 0.0s0) (+ - - +))
 ((signs -0.0s0 0.0s0) (- +))
 ((signs 0.0 -0.0 0.0d0 -0.0d0 0.0l0 -0.0l0 0.0f0 -0.0f0 0.0e0 -0.0e0)
  (+ - + - + - + - + -))
 ((signs -0.0l0 0.0e0 -0.0s0 0.0s0) (- + - +))
 ((mapcar #'sign-of '(-0.0s0 0.0s0 -0.0 0.0)) (- + - +))
 ((prin1-to-string '(0.0s0 -0.0s0 #(-0.0 0.0))) "(0.0S0 -0.0S0 #(-0.0 0.0))")
 ((signs +negative-zero+ 0.0 +short-negative-zero+ 0.0s0) (- + - +))
 ((mapcar #'sign-of (short-sum (short "-0.0s0"))) (- +))
 ((mapcar #'sign-of (long-sum -0.0)) (- +))
 ;; Constants that are EQL and of one sign stay one object.
 ((let ((l (list -0.0s0 0.0s0 -0.0s0 0.0s0)))
    (list (eq (first l) (third l)) (eq (second l) (fourth l)) (eq (first l) (second l))))
  (t t nil)
  :only :compiled "the reader makes a fresh float of each token"))

;; Complex constants whose parts are zeros of two signs stay apart too.
(:cases
 ((mapcar #'(lambda (z) (sign-of (imagpart z))) (list #c(1.0 0.0) #c(1.0 -0.0) #c(2.0 -0.0) #c(2.0 0.0)))
  (+ - - +)))
