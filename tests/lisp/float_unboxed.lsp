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

;;; A float operation on declared floats that overflows (an infinity or a
;;; NaN, from finite operands) is the overflow error, as the generic
;;; operation signals it when it makes the float, also where compiled code
;;; keeps the result unboxed and only compares it, stores it, binds it or
;;; divides by it (a comparison took the infinity as a value, and a division
;;; by it gave zero).

(defun dsq-below (a) (declare (double-float a)) (< (* a a) 1d0))
(defun dinv-sq (a) (declare (double-float a)) (/ 1d0 (* a a)))
(defun dsq-store (v a)
  (declare (type (vector double-float) v) (double-float a))
  (setf (aref v 0) (* a a))
  nil)
(defun dsq-bound (a)
  (declare (double-float a))
  (let ((x (* a a))) (declare (double-float x)) (> x 0d0)))
(defun dsq-sum-below (a b) (declare (double-float a b)) (< (+ (* a a) (* b b)) 4d0))
(defun dsq-diff-zero (a) (declare (double-float a)) (= (- (* a a) (* a a)) 0d0))
(defun dquot-below (a b) (declare (double-float a b)) (< (/ a b) 1d0))
(defun dtwice-below (a) (declare (double-float a)) (< (* 2 a) 0d0))
(defun dinc-neg-below (a) (declare (double-float a)) (< (- (1+ (* a a))) 0d0))
(defun dsq-floor (a) (declare (double-float a)) (floor (* a a)))
;; The short float cases take the 1.0s0 as an argument: a declared one.
(defun ssq-below (a one) (declare (short-float a one)) (< (* a a) one))
(defun ssq-sum-below (a b one) (declare (short-float a b one)) (< (+ (* a a) b) one))
(defun sinv-sq (a one) (declare (short-float a one)) (/ one (* a a)))
(defun csq-real-below (z)
  (declare (type (complex double-float) z))
  (< (realpart (* z z)) 1d0))

;;; A result kept in a float variable is checked where the variable is used
;;; up: a comparison, a store, a conversion, a divisor, a return.
(defun dsetq-below (a)
  (declare (double-float a))
  (let ((x 0d0)) (declare (double-float x)) (setq x (* a a)) (< x 1d0)))
(defun dbound-store (v a)
  (declare (type (vector double-float) v) (double-float a))
  (let ((x (* a a))) (declare (double-float x)) (setf (aref v 0) x) nil))
(defun dbound-floor (a)
  (declare (double-float a))
  (let ((x (* a a))) (declare (double-float x)) (floor x)))
(defun dbound-inverse (a)
  (declare (double-float a))
  (let ((x (* a a))) (declare (double-float x)) (/ 1d0 x)))
(defun dloop-count (a)
  (declare (double-float a))
  (let ((x a) (k 0))
    (declare (double-float x) (fixnum k))
    (loop (when (or (= k 3) (> x 1d300)) (return k))
          (setq x (* x x) k (1+ k)))))
(defun ssetq-below (a one)
  (declare (short-float a one))
  (let ((x one)) (declare (short-float x)) (setq x (* a a)) (< x one)))
(defun csetq-imag-below (z)
  (declare (type (complex double-float) z))
  (let ((w z)) (declare (type (complex double-float) w)) (setq w (* z z)) (< (imagpart w) 1d0)))
(defun csetq-real-sum-below (z)
  (declare (type (complex double-float) z))
  (let ((w z)) (declare (type (complex double-float) w))
    (setq w (* z z))
    (< (+ (realpart w) 1d0) 0d0)))

(:cases
 ((dsetq-below 1d200) (:error "Floating-point overflow."))
 ;; The imaginary part overflows, the real part is 0.
 ((csetq-real-sum-below (complex 1d154 1d154)) (:error "Floating-point overflow."))
 ((dbound-store (make-array 1 :element-type 'double-float) 1d200) (:error "Floating-point overflow."))
 ((dbound-floor 1d200) (:error "Floating-point overflow."))
 ((dbound-inverse 1d200) (:error "Floating-point overflow."))
 ((dloop-count 1d100) (:error "Floating-point overflow."))
 ((ssetq-below (short "1.0s30") (short "1.0s0")) (:error "Floating-point overflow."))
 ((csetq-imag-below (complex 1d200 1d-300)) (:error "Floating-point overflow."))
 ((let ((v (make-array 1 :element-type 'double-float)))
    (list (dsetq-below 0.5d0) (dbound-store v 3d0) (aref v 0) (dbound-floor 3d0)
          (dbound-inverse 2d0) (dloop-count 2d0) (ssetq-below (short "0.5s0") (short "1.0s0"))
          (csetq-imag-below (complex 1d0 1d0)) (csetq-real-sum-below (complex -1d0 0.5d0))))
  (t nil 9.0 9 0.25 3 t nil nil))
 ((dsq-below 1d200) (:error "Floating-point overflow."))
 ((dinv-sq 1d200) (:error "Floating-point overflow."))
 ((dsq-store (make-array 1 :element-type 'double-float) -1d160) (:error "Floating-point overflow."))
 ((dsq-bound 1d300) (:error "Floating-point overflow."))
 ((dsq-sum-below 1d0 1d200) (:error "Floating-point overflow."))
 ((dsq-diff-zero 1d200) (:error "Floating-point overflow."))
 ((dquot-below 1d300 1d-300) (:error "Floating-point overflow."))
 ((dtwice-below most-positive-double-float) (:error "Floating-point overflow."))
 ((dinc-neg-below 1d200) (:error "Floating-point overflow."))
 ((dsq-floor 1d200) (:error "Floating-point overflow."))
 ((ssq-below (short "1.0s30") (short "1.0s0")) (:error "Floating-point overflow."))
 ((ssq-sum-below (short "1.0s30") (short "1.0s0") (short "1.0s0")) (:error "Floating-point overflow."))
 ((sinv-sq (short "1.0s30") (short "1.0s0")) (:error "Floating-point overflow."))
 ((csq-real-below (complex 1d200 1d0)) (:error "Floating-point overflow."))
 ;; Results in range are what they were, up to the largest float.
 ((let ((v (make-array 1 :element-type 'double-float)))
    (list (dsq-below 0.5d0) (dinv-sq 2d0) (dsq-store v 3d0) (aref v 0) (dsq-bound 1d150)
          (dsq-sum-below 1d0 1d0) (dsq-diff-zero 1d150) (dquot-below 1d300 1d300)
          (dtwice-below (/ most-positive-double-float 2)) (dinc-neg-below 1d0) (dsq-floor 3d0)
          (ssq-below (short "0.5s0") (short "1.0s0"))
          (ssq-sum-below (short "1.0s10") (short "-1.0s20") (short "1.0s0"))
          (sinv-sq (short "2.0s0") (short "1.0s0")) (csq-real-below (complex 1d150 1d150))))
  (t 0.25 nil 9.0 t t t nil nil t 9 t t 0.25s0 t)))

;;; A double-float constant near the overflow or the underflow in unboxed
;;; arithmetic is the float itself: its printed digits, written as C text,
;;; read back as an infinity (1.797693134862316e308 lies above the largest
;;; float by more than half a step), which signalled an overflow.
(defun d-times-most-positive (x) (declare (double-float x)) (* x most-positive-long-float))
(defun d-times-least-positive (x) (declare (double-float x)) (* x least-positive-long-float))
(defun obj-times-most-positive (x) (* x most-positive-long-float))
(:cases
 ((list (= (d-times-most-positive 0.5d0) (/ most-positive-long-float 2))
        (= (d-times-least-positive 2d0) (* 2 least-positive-long-float))
        (= (obj-times-most-positive 0.5d0) (/ most-positive-long-float 2))
        (= (obj-times-most-positive 1/2) (/ most-positive-long-float 2)))
  (t t t t))
 ((d-times-most-positive 2d0) (:error "Floating-point overflow.")))

;;; A float constant keeps every digit in compiled code: the C text of a
;;; constant the last bit of which matters was written with sixteen digits,
;;; and 1.0000000000000002d0 was 1d0 there.
(defun float-const-above-one () (> 1.0000000000000002d0 1d0))
(defun float-const-negated () (- -290.24260621784515d0))
(defun float-const-mantissa () (integer-decode-float (- -290.24260621784515d0)))
(defun float-const-short () (* 2 1.1s0))
(defun float-const-tiny () (/ 2.5d-300 2))

(:cases
 ((float-const-above-one) t)
 ((float-const-negated) 290.24260621784515)
 ((float-const-mantissa) 5106001926600504)
 ((float-const-short) 2.2s0)
 ((float-const-tiny) 1.25E-300))

;;; A declared SHORT-FLOAT or LONG-FLOAT parameter, variable or THE given
;;; the other format (FCEILING of a short float is a long float) is the
;;; type error, interpreted and compiled, at every safety: the bits of one
;;; format are never read as the other's.  DOUBLE-FLOAT and SINGLE-FLOAT
;;; are LONG-FLOAT, and a range of a format is that format.  Every binding
;;; is checked (parameters, LET, LET*, MULTIPLE-VALUE-BIND, DO); a special
;;; variable is not, nor a free declaration.
(defun fc-short-param (x) (flet ((g (y) (declare (short-float y)) (+ y 1.0s0))) (g (fceiling x))))
(defun fc-short-param0 (x)
  (declare (optimize (safety 0)))
  (flet ((g (y) (declare (short-float y)) (+ y 1.0s0))) (g (fceiling x))))
(defun fc-long-var (x) (let ((y (* x 2))) (declare (long-float y)) (+ y 1d0)))
(defun fc-short-the (x) (+ (the short-float (fceiling x)) 1.0s0))
(defun fc-right-formats (x)
  (flet ((g (y) (declare (short-float y)) (+ y 1.0s0)))
    (let ((z (fceiling x))) (declare (long-float z)) (list (g (float (fceiling x) 1.0s0)) (+ z 1d0)))))
(defun fc-optional (x &optional (y (fceiling x))) (declare (type short-float y)) (+ y 1.0s0))
(defun fc-key (&key (y 1.0s0)) (declare (type (short-float 0.0s0) y)) (+ y 1.0s0))
(defun fc-let* (x) (let* ((a x) (y (* a 2))) (declare (double-float y)) (+ y 1d0)))
(defun fc-mvb (x) (multiple-value-bind (q r) (values (* x 2) x) (declare (single-float q)) (list (+ q 1d0) r)))
(defun fc-do (x) (do ((y (* x 2) (+ y 1d0)) (n 0 (1+ n))) ((= n 2) y) (declare (long-float y))))
(defun fc-special (x) (let ((y (* x 2))) (declare (long-float y) (special y)) y))
(defun fc-free (x) (let ((y (* x 2))) (locally (declare (long-float y)) (list y))))

(:cases
 ((fc-short-param 1.5s0) (:error "2.0 is not of type SHORT-FLOAT."))
 ((fc-short-param0 1.5s0) (:error "2.0 is not of type SHORT-FLOAT."))
 ((fc-long-var 1.5s0) (:error "3.0S0 is not of type LONG-FLOAT."))
 ((fc-long-var 3) (:error "6 is not of type LONG-FLOAT."))
 ((fc-short-the 1.5s0) (:error "2.0 is not of type SHORT-FLOAT."))
 ((fc-right-formats 1.5s0) (3.0S0 3.0))
 ((fc-optional 1.5s0) (:error "2.0 is not of type SHORT-FLOAT."))
 ((fc-optional 1.5s0 2.0s0) 3.0S0)
 ((fc-key :y 2d0) (:error "2.0 is not of type SHORT-FLOAT."))
 ((fc-key :y 2s0) 3.0S0)
 ((fc-let* 1.5s0) (:error "3.0S0 is not of type LONG-FLOAT."))
 ((fc-let* 1.5d0) 4.0)
 ((fc-mvb 1.5s0) (:error "3.0S0 is not of type LONG-FLOAT."))
 ((fc-mvb 1.5d0) (4.0 1.5))
 ((fc-do 1.5s0) (:error "3.0S0 is not of type LONG-FLOAT."))
 ((fc-do 1.5d0) 5.0)
 ((fc-special 1.5s0) 3.0S0)
 ((fc-free 1.5s0) (3.0S0)))

;;; Variables of no declared type bound to double floats, or to the cosine
;;; of a double float divided by a quotient, and assigned products and sums
;;; of such (one through a variable bound in the loop) are kept as doubles;
;;; a zero quotient is still the zero-divisor error.
(defun rot-steps (n k)
  (let* ((le (expt 2 k)) (le1 (floor le 2)) (ur 1d0) (ui 0d0)
         (wr (cos (/ pi le1))) (wi (sin (/ pi le1))))
    (dotimes (j n)
      (let ((next (- (* ur wr) (* ui wi))))
        (setq ui (+ (* ur wi) (* ui wr)) ur next)))
    (list (round (* 1000 ur)) (round (* 1000 ui)))))

(:cases
 ((list (rot-steps 1 2) (rot-steps 2 2) (rot-steps 3 3) (rot-steps 0 5)) ((0 1000) (-1000 0) (-707 707) (1000 0)))
 ((rot-steps 1 0) (:error "Zero divisor.")))
