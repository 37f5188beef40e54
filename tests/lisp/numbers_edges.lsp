;;; Floats at the ends of their range: a result that overflows signals the
;;; reader's floating-point overflow error on every path that makes a float;
;;; one that underflows is zero, as a token that small reads.  Rationals
;;; beyond the double range still give their representable logarithms,
;;; roots and quotients.

(:cases
 ((* 1d300 1d300) (:error "Floating-point overflow."))
 ((- (* -1d300 1d300)) (:error "Floating-point overflow."))
 ((/ 1d300 1d-300) (:error "Floating-point overflow."))
 ((+ most-positive-long-float most-positive-long-float) (:error "Floating-point overflow."))
 ((* 1s30 1s30) (:error "Floating-point overflow."))
 ((exp 1000) (:error "Floating-point overflow."))
 ((exp 100s0) (:error "Floating-point overflow."))
 ((expt 10.0 400) (:error "Floating-point overflow."))
 ((expt 2.0 1024) (:error "Floating-point overflow."))
 ((expt 0.1 -400) (:error "Floating-point overflow."))
 ((float (expt 10 400)) (:error "Floating-point overflow."))
 ((float (/ (expt 10 400) 3)) (:error "Floating-point overflow."))
 ((coerce (expt 10 400) 'float) (:error "Floating-point overflow."))
 ((coerce 1d300 'short-float) (:error "Floating-point overflow."))
 ((float 1d300 1s0) (:error "Floating-point overflow."))
 ((+ (expt 10 400) 1.0) (:error "Floating-point overflow."))
 ((read-from-string "1e400") (:error "Floating-point overflow."))
 ((read-from-string "1s39") (:error "Floating-point overflow.")))

(:cases
 ((* 1d-300 1d-300) 0.0)
 ((exp -1000) 0.0)
 ((float (/ 1 (expt 10 400))) 0.0)
 ((coerce 1d-300 'short-float) 0.0S0)
 ((read-from-string "1e-400") 0.0)
 ((list (expt 10.0 -400) (expt 10s0 -50) (expt 2.0 (- (expt 2 40)))) (0.0 0.0S0 0.0))
 ((expt 2.0 -1000) 9.332636185032189E-302)
 ((* 1d300 10) 1.0E301)
 ((scale-float 1.0 1023) 8.98846567431158E307))

(:cases
 ((float (/ (expt 10 400) (expt 10 399))) 10.0)
 ((float (/ (expt 10 399) (expt 10 400))) 0.1)
 ((log (expt 10 400)) 921.0340371976182)
 ((log (/ 1 (expt 10 400))) -921.0340371976182)
 ((log (- (expt 10 400))) #C(921.0340371976182 3.141592653589793))
 ((sqrt (expt 10 400)) 1.0E200)
 ((sqrt (* 2 (expt 10 400))) 1.4142135623730951E200)
 ((atan (expt 10 400) (expt 10 400)) 0.7853981633974483)
 ((list (tanh 1000) (tanh -1000s0) (tanh 20.5) (tanh 21)) (1.0 -1.0S0 1.0 1.0))
 ((< (abs (- (atan (- (expt 10 400)) (expt 10 401)) (atan -1 10))) 1d-15) t)
 ((< (expt 10 400) 1d300) nil))

;; Float slots of a structure hold their values raw: a value out of the
;; slot's range is the same error.
(defstruct floats (s 0.0s0 :type short-float) (d 0.0 :type long-float))
(:cases
 ((setf (floats-s (make-floats)) 1d300) (:error "Floating-point overflow.")
  :only :interpreted "compiled at safety 1, a value not of the slot's type is stored unchecked")
 ((setf (floats-d (make-floats)) (expt 10 400)) (:error "Floating-point overflow.")
  :only :interpreted "compiled at safety 1, a value not of the slot's type is stored unchecked")
 ((let ((x (make-floats))) (setf (floats-s x) 1d-300) (floats-s x)) 0.0S0
  :only :interpreted "compiled at safety 1, a value not of the slot's type is stored unchecked")
 ((let ((x (make-floats))) (setf (floats-d x) 3) (floats-d x)) 3.0
  :only :interpreted "compiled at safety 1, a value not of the slot's type is stored unchecked"))

;; Complexes of double floats, alone or with a double float, combine their
;; parts exactly as the part-wise formulas do on the parts (a real's
;; imaginary part being the integer 0), signed zeros included, and an
;; overflow in any part is the same error.
(defparameter *parts* '(0d0 -0d0 1d0 -2.5d0 0.1d0 1d-300 -3.7d150))
(defun part-wise-mismatches (op formula)
  (let ((bad '()))
    (dolist (a *parts*)
      (dolist (b *parts*)
        (dolist (c *parts*)
          (let ((x (complex a b)))
            (dolist (d (cons 0 *parts*))
              (let ((y (if (eql d 0) c (complex c d))))
                (flet ((check (got want)
                         (unless (and (eql (realpart got) (realpart want))
                                      (eql (imagpart got) (imagpart want)))
                           (push (list x y got want) bad))))
                  (check (funcall op x y) (funcall formula a b c d))
                  (check (funcall op y x) (funcall formula c d a b)))))))))
    (length bad)))
(:cases
 ((part-wise-mismatches #'* #'(lambda (a b c d) (complex (- (* a c) (* b d)) (+ (* b c) (* a d))))) 0)
 ((part-wise-mismatches #'+ #'(lambda (a b c d) (complex (+ a c) (+ b d)))) 0)
 ((part-wise-mismatches #'- #'(lambda (a b c d) (complex (- a c) (- b d)))) 0)
 ((* #c(1d0 2d0) #c(3d0 4d0)) #C(-5.0 10.0))
 ((* 2d0 #c(1d0 -0d0)) #C(2.0 0.0))
 ((- 0.5d0 #c(1d0 2d0)) #C(-0.5 -2.0))
 ((+ #c(1d0 2d0) 1/2) #C(1.5 2.0))
 ((* #c(1s0 2s0) #c(1d0 1d0)) #C(-1.0 3.0))
 ((* #c(1d300 1d0) #c(1d300 1d0)) (:error "Floating-point overflow."))
 ((* #c(1d0 1d300) 1d300) (:error "Floating-point overflow."))
 ((+ #c(1d0 1d308) #c(0d0 1d308)) (:error "Floating-point overflow."))
 ((- 1d308 #c(-1d308 0d0)) (:error "Floating-point overflow.")))

;;; MAX and MIN of two and three arguments: among fixnums alone or double
;;; floats alone compiled code compares in line, and must pick what the
;;; kernel picks, the first of the extreme values (so of two zeros of
;;; either sign the first, and the very argument object); any other mix of
;;; kinds, and every error, goes to the kernel's function.
(defun gmax2 (a b) (max a b))
(defun gmin2 (a b) (min a b))
(defun gmax3 (a b c) (max a b c))
(defun gmin3 (a b c) (min a b c))
(defun dmax3 (a b c) (declare (double-float a b c)) (max a b c))
(defun dmin3 (a b c) (declare (double-float a b c)) (min a b c))
(defun dmax3-sq (a b) (declare (double-float a b)) (max a (* b b) 0d0))
(:cases
 ((list (gmax2 1 2) (gmax2 2 1) (gmin2 1 2) (gmax3 1 3 2) (gmin3 3 1 2) (gmax3 -5 -5 -7)) (2 2 1 3 1 -5))
 ((list (gmax3 1d0 3d0 2d0) (gmin3 2d0 -1d0 3d0) (gmax2 0d0 -0d0) (gmax2 -0d0 0d0)
        (gmin3 0d0 -0d0 -0d0) (gmin2 -0d0 0d0))
  (3.0 -1.0 0.0 -0.0 0.0 -0.0))
 ((list (dmax3 1d0 3d0 2d0) (dmin3 2d0 -1d0 3d0) (dmax3 -0d0 0d0 0d0) (dmin3 0d0 -0d0 -0d0)
        (dmax3 1d0 1d0 -0d0))
  (3.0 -1.0 -0.0 0.0 1.0))
 ((let ((a (read-from-string "1d0")) (b (read-from-string "1d0"))) (list (eq (gmax2 a b) a) (eq (gmin3 a b a) a) (eq (gmax3 b a b) b)))
  (t t t))
 ((list (gmax2 1 2d0) (gmax3 1/2 1 0.5) (gmin2 1 1d0) (gmin3 3 2.5 2) (gmax2 3.0s0 2) (gmax3 1 2 (expt 2 40)))
  (2.0 1 1 2 3.0s0 1099511627776))
 ((gmax2 1 'a) (:cerror "A is not of type (OR RATIONAL FLOAT)."))
 ((gmin3 1d0 2d0 "x") (:cerror "\"x\" is not of type (OR RATIONAL FLOAT)."))
 ((gmax3 'b 1 'c) (:cerror "B is not of type (OR RATIONAL FLOAT)."))
 ((gmax2 #c(1 2) 1) (:cerror "#C(1 2) is not of type (OR RATIONAL FLOAT)."))
 ((cadr (runner:continuing "7" (gmax3 1 'a 2))) 7)
 ((dmax3-sq 1d0 1d200) (:error "Floating-point overflow.")))

;;; + - and * of an object and a declared double float: compiled code does
;;; the double-float case unboxed and gives any other to the function with
;;; the float boxed, so the contagion, the overflow and the errors are the
;;; generic function's.
(defun obj-minus-d (x d) (declare (double-float d)) (- x d))
(defun d-minus-obj (d x) (declare (double-float d)) (- d x))
(defun obj-plus-d (x d) (declare (double-float d)) (+ x d))
(defun d-times-obj (d x) (declare (double-float d)) (* d x))
(:cases
 ((list (obj-minus-d 3d0 1d0) (d-minus-obj 1d0 3d0) (obj-minus-d 3 0.5d0) (obj-minus-d 1/2 0.25d0)
        (obj-plus-d #c(1d0 2d0) 1d0) (d-times-obj 2d0 1.5s0) (d-times-obj -1d0 0) (obj-minus-d -0d0 0d0)
        (obj-plus-d (expt 2 70) 1d0))
  (2.0 -2.0 2.5 0.25 #C(2.0 2.0) 3.0 -0.0 -0.0 1.1805916207174113E21))
 ((obj-minus-d 1d308 -1d308) (:error "Floating-point overflow."))
 ((d-times-obj 1d200 1d200) (:error "Floating-point overflow."))
 ((d-times-obj 1d200 (expt 10 200)) (:error "Floating-point overflow."))
 ((obj-plus-d 'a 1d0) (:cerror "A is not of type NUMBER."))
 ((d-minus-obj 1d0 "s") (:cerror "\"s\" is not of type NUMBER.")))
