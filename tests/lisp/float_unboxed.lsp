;;; Float division by a zero of either sign is the zero-divisor error, as
;;; the generic division signals it, also where compiled code divides
;;; declared floats unboxed and the quotient is never boxed (it was an
;;; infinity, which a comparison took as a value and a boxing reported as an
;;; overflow).

(defun short (text) (read-from-string text))
(defun ddiv (a b) (declare (double-float a b)) (/ a b))
(defun ddiv-below (a b) (declare (double-float a b)) (< (/ a b) 1d0))
(defun sdiv (a b) (declare (short-float a b)) (/ a b))

(:cases
 ((ddiv 1d0 0d0) (:error "Zero divisor."))
 ((ddiv -1d0 -0d0) (:error "Zero divisor."))
 ((ddiv-below 1d0 0d0) (:error "Zero divisor."))
 ((sdiv (short "1.0s0") (short "-0.0s0")) (:error "Zero divisor."))
 ((/ (float -11/2 1d0) (- 0d0)) (:error "Zero divisor."))
 ((list (ddiv 1d0 4d0) (ddiv -0d0 2d0) (ddiv-below 1d0 2d0) (sdiv (short "1.0s0") (short "4.0s0")))
  (0.25 -0.0 t 0.25s0)))
