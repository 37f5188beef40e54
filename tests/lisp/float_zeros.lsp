;;; A negative zero keeps its sign wherever a float is made: read, computed
;;; by the generic arithmetic, converted, or boxed from a double that
;;; compiled code computed; the printer shows the sign of a zero, and
;;; FLOAT-SIGN is negative only for a float below zero.  The short
;;; zeros are read at run time: as constants of one compiled file, 0.0s0
;;; and -0.0s0 are EQL and so one object.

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
