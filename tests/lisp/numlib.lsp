;;; The number library.

(:cases
 ((list (isqrt 0) (isqrt 15) (isqrt 16) (isqrt (expt 10 40))) (0 3 4 100000000000000000000))
 ((isqrt -1) (:error "-1 is not a non-negative integer."))
 ((isqrt 2.0) (:error "2.0 is not a non-negative integer."))
 ((abs #c(3 4)) 5.0)
 ((abs -7/2) 7/2)
 ((abs -3.5) 3.5)
 ((abs #c(0 0)) 0)
 ;; A double float's own sign decides: a negative zero and a positive
 ;; float come back as the very object, a negative one negated.
 ((let ((z (read-from-string "-0d0")) (p (read-from-string "1.5d0")))
    (list (abs -2d0) (eq (abs z) z) (abs z) (eq (abs p) p) (abs #c(3d0 -4d0)) (abs -1.5s0)
          (abs most-negative-fixnum)))
  (2.0 t -0.0 t 5.0 1.5s0 2147483648))
 ((abs 'x) (:cerror "X is not of type (OR RATIONAL FLOAT)."))
 ((signum 0.0) 0.0)
 ((signum -5) -1)
 ((signum #c(0 2)) #c(0.0 1.0))
 ((phase -1) 3.141592653589793)
 ((multiple-value-list (ffloor 7 2)) (3.0 1.0))
 ((type-of (ffloor 7 2)) long-float)
 ((multiple-value-list (fceiling 7 2)) (4.0 -1.0))
 ((multiple-value-list (ftruncate -7 2)) (-3.0 -1.0))
 ((multiple-value-list (fround 5 2)) (2.0 1.0))
 ;; The first value alone, which compiled code computes in line for double
 ;; floats: the integral double of the quotient rounded, a zero always
 ;; positive (the quotient is the integer 0), halves to even for FROUND, and
 ;; past 2^52 the argument itself, every double there being integral.
 ((list (ffloor -7.5d0 2d0) (fceiling -7.5d0 2d0) (ftruncate -7.5d0 2d0) (fround -7.5d0 2d0))
  (-4.0 -3.0 -3.0 -4.0))
 ((list (ffloor -0.0d0) (ffloor -0.0d0 2d0) (ffloor 0.0d0 -1d0) (fceiling -0.5d0) (ftruncate -0.5d0)
        (fround -0.5d0) (fround 0.5d0))
  (0.0 0.0 0.0 0.0 0.0 0.0 0.0))
 ((list (fround 2.5d0) (fround -2.5d0) (fround 3.5d0) (fround -3.5d0) (fround 5/2))
  (2.0 -2.0 4.0 -4.0 2.0))
 ((list (ffloor 4503599627370495.5d0) (fceiling 4503599627370495.5d0) (fround 4503599627370495.5d0)
        (fround -4503599627370495.5d0) (ftruncate -4503599627370495.5d0))
  (4.503599627370495E15 4.503599627370496E15 4.503599627370496E15 -4.503599627370496E15
   -4.503599627370495E15))
 ((list (ffloor 1.2345678901234567d17 3d0) (ffloor -1d300 7d0) (fceiling 1d300 7d0) (ffloor 1d20)
        (ffloor 4294967296.5d0 4294967087d0))
  (4.1152263004115224E16 -1.4285714285714286E299 1.4285714285714286E299 1.0E20 1.0))
 ((list (ffloor -7 2) (ffloor 1/3 1/7) (ffloor 1.5s0 1d0) (ffloor 12345678901234 7) (ffloor 5 2.5d0)
        (fround 7.5d0 5/2) (fround 1.5s0))
  (-4.0 2.0 1.0 1.763668414462E12 2.0 3.0 2.0))
 ((ffloor 1d0 0d0) (:error "Zero divisor."))
 ((fround 1d300 1d-300) (:error "Floating-point overflow."))
 ((ffloor 'x 1d0) (:cerror "X is not of type (OR RATIONAL FLOAT)."))
 ((fceiling 1d0 'x) (:cerror "X is not of type (OR RATIONAL FLOAT)."))
 ((ftruncate #c(1 2)) (:cerror "#C(1 2) is not of type (OR RATIONAL FLOAT)."))
 ((list (ldb (byte 4 4) 255) (dpb 0 (byte 4 4) 255) (deposit-field 240 (byte 4 4) 0))
  (15 15 240))
 ((list (mask-field (byte 2 1) 15) (ldb-test (byte 2 1) 8) (ldb-test (byte 2 1) 2)) (6 nil t))
 ((list (byte-size (byte 3 5)) (byte-position (byte 3 5))) (3 5))
 ((ldb (byte 8 32) (ash 171 32)) 171)
 ((list (lognot 0) (lognand 12 10) (lognor 12 10) (logandc1 12 10) (logandc2 12 10)
        (logorc1 12 10) (logorc2 12 10))
  (-1 -9 -15 2 4 -5 -3))
 ((list (logtest 4 6) (logtest 4 3)) (t nil))
 ((rational 0.5) 1/2)
 ((rational -0.75d0) -3/4)
 ((rational 3/4) 3/4)
 ((rational 'a) (:error "The value of SYSTEM::X, A, is 
neither a float nor a rational."))
 ((complexp (asin 2.0d0)) t)
 ((asin 0.5d0) 0.5235987755982989)
 ((zerop (acos 1.0d0)) t)
 ((complexp (acos 2.0d0)) t)
 ((< (abs (- (sinh 0.001d0) 0.0010000001666666751d0)) 1d-18) t)
 ((< (abs (- (sinh 0.01d0) 0.010000166667500002d0)) 1d-15) t)
 ((< (abs (- (cosh 1.0d0) 1.5430806348152437d0)) 1d-15) t)
 ((< (abs (- (tanh 0.5d0) 0.46211715726000974d0)) 1d-15) t)
 ((< (abs (- (asinh 1.0d0) 0.881373587019543d0)) 1d-15) t)
 ((< (abs (- (acosh 2.0d0) 1.3169578969248166d0)) 1d-15) t)
 ((< (abs (- (atanh 0.5d0) 0.5493061443340549d0)) 1d-15) t)
 ((< (abs (- (cis 0.5d0) #c(0.8775825618903728d0 0.479425538604203d0))) 1d-15) t)
 ((complexp (sinh #c(1.0d0 1.0d0))) t)
 ((atanh 1.0d0) (:error "The argument, 1.0, is a logarithmic singularity.
Don't be foolish, Kem."))
 ((atanh -1) (:error "The argument, -1, is a logarithmic singularity.
Don't be foolish, Kem.")))

;;; The logical operations and ASH on integers around one and two words:
;;; two operands of at most two words take a short road, three or more the
;;; general one; both must agree with a bit-by-bit reckoning.

(defparameter *word-edges*
  (let ((r '()))
    (dolist (m (list 0 1 2 (1- (expt 2 31)) (expt 2 31) (1- (expt 2 32)) (expt 2 32)
                     (+ (expt 2 40) 5) (1- (expt 2 63)) (expt 2 63) (1- (expt 2 64))
                     (expt 2 64) (+ (expt 2 70) 3))
             r)
      (push m r) (push (- m) r))))

;; Bit i of (boole op a b) from bits i of a and b, for i below 80 and the
;; sign: each operator's truth table has bit 2a+b set where a op b is 1.
(defun reference-boole (op a b)
  (flet ((bit-of (i)
           (if (logbitp (+ (* 2 (if (logbitp i a) 1 0)) (if (logbitp i b) 1 0))
                        (svref #(0 8 4 12 2 10 6 14 1 9 5 13 3 11 7 15) op))
               1 0)))
    (let ((r (- (* (bit-of 200) (expt 2 80)))))
      (dotimes (i 80 r) (setq r (+ r (* (bit-of i) (expt 2 i))))))))

(defun boole-mismatches ()
  (let ((bad '()))
    (dolist (a *word-edges* bad)
      (dolist (b *word-edges*)
        (dotimes (op 16)
          (unless (eql (boole op a b) (reference-boole op a b)) (push (list op a b) bad)))
        (unless (and (eql (logand a b) (logand a b -1)) (eql (logand a b) (reference-boole boole-and a b))
                     (eql (logior a b) (logior a b 0)) (eql (logior a b) (reference-boole boole-ior a b))
                     (eql (logxor a b) (logxor a b 0)) (eql (logxor a b) (reference-boole boole-xor a b))
                     (eql (logeqv a b) (logeqv a b -1)) (eql (logeqv a b) (reference-boole boole-eqv a b)))
          (push (list a b) bad))))))

(defun ash-mismatches ()
  (let ((bad '()))
    (dolist (x *word-edges* bad)
      (dolist (n '(-200 -128 -127 -65 -64 -63 -33 -32 -31 -1 0 1 31 32 33 63 64 65 100))
        (unless (eql (ash x n) (if (>= n 0) (* x (expt 2 n)) (floor x (expt 2 (- n)))))
          (push (list x n) bad))))))

(:cases
 ((boole-mismatches) nil)
 ((ash-mismatches) nil)
 ((list (logand -18446744073709551615 -18446744073709551615) (logxor 18446744073709551615 -1)
        (logand (expt 2 63) (- (expt 2 63))) (ash -18446744073709551615 63) (ash 1 63) (ash -1 63))
  (-18446744073709551615 -18446744073709551616 9223372036854775808
   -170141183460469231722463931679029329920 9223372036854775808 -9223372036854775808))
 ((logxor 1 (expt 2 40) 'a) (:error "A is not of type INTEGER."))
 ((ash (expt 2 40) 'a) (:error "A is not of type INTEGER.")))

;; The phase of a real is a float: zero for zero and a positive number, pi
;; for a negative one; that of a float in the float's format, that of a
;; rational in the default format.
(:cases
 ((list (phase 0) (phase 0/1) (phase 1/2) (phase 7) (phase 0.0) (phase 2.5)) (0.0 0.0 0.0 0.0 0.0 0.0))
 ((list (phase 0.0s0) (phase 1.0s0)) (0.0s0 0.0s0))
 ((list (= (phase -1) pi) (= (phase -1/2) pi) (floatp (phase -1))) (t t t))
 ((list (phase #c(0 1)) (phase #c(0.0 0.0))) (1.5707963267948966 0.0))
 ((phase 'a) (:error "A is not of type NUMBER.")))

;;; Rational arithmetic: sums, products and quotients come out in lowest
;;; terms with a positive denominator (an integer when it becomes 1), with
;;; small and with long numerators and denominators; GCD and LCM on zeros,
;;; signs, powers of two and mixed fixnum and bignum operands.

(defvar *p* (expt 3 200))
(defvar *q* (expt 5 150))
(defvar *r* (expt 7 100))
(:cases
 ((list (+ 1/3 2/3) (- 1/2 1/2) (* 2/3 3/2) (/ 2/3 2/3) (+ 5/6 1/6) (- 7/4 3/4)) (1 0 1 1 1 1))
 ((list (* 4/9 3/8) (+ 1/6 1/10) (- 1/6 2/3) (+ 1/4 1/4) (+ 3 1/2) (- 1/2 3) (- 2 1/3)) (1/6 4/15 -1/2 1/2 7/2 -5/2 5/3))
 ((list (* 6 1/3) (* 1/3 -6) (* 1/6 4) (/ 3 -6) (/ -3 -6) (/ 1/2 -1/4) (/ -2/3 4) (/ 4 -2/3) (/ -1 -1/3)) (2 -2 2/3 -1/2 1/2 -2 -1/6 -6 3))
 ((list (/ 0 5/7) (* 0 5/7) (* 5/7 0) (+ 0 5/7) (- 5/7 0) (- 0 5/7)) (0 0 0 5/7 5/7 -5/7))
 ((/ 5/7 0) (:error "Zero divisor."))
 ((/ (/ *p* *q*) 0) (:error "Zero divisor."))
 ((/ 1/2 0.0) (:error "Zero divisor."))
 ((list (+ 1/2 0.25) (* 1/2 2.0) (- 1/3 0.5d0) (/ 1/4 0.5d0) (+ 1/3 #c(1 1)) (* 2/3 #c(3 3/2)) (+ 1/2 #c(1/2 0))) (0.75 1.0 -0.16666666666666669 0.5 #c(4/3 1) #c(2 1) 1))
 ((list (+ (/ *q* *p*) (/ (- (* 5 *p*) *q*) *p*)) (* (/ *p* *q*) (/ *q* *p*)) (/ (/ *p* *q*) (/ *p* *q*)) (- (/ *q* *p*) (/ *q* *p*))) (5 1 1 0))
 ((list (= (* (/ *p* *q*) *q*) *p*) (= (* *q* (/ *r* *q*)) *r*) (= (/ (/ *r* *q*) (/ 1 *q*)) *r*)) (t t t))
 ((let ((x (+ (/ 1 (* 2 *p*)) (/ 1 (* 2 *p*))))) (list (numerator x) (= (denominator x) *p*))) (1 t))
 ((let ((x (+ (/ 1 (* 6 *q*)) (/ 1 (* 10 *q*))))) (list (numerator x) (= (denominator x) (* 15 *q*)))) (4 t))
 ((let ((x (- (/ *r* (* 4 *p*)) (/ *q* (* 6 *p*))))) (list (= (numerator x) (- (* 3 *r*) (* 2 *q*))) (= (denominator x) (* 12 *p*)))) (t t))
 ((let ((x (/ *p* (- *q*)))) (list (minusp (numerator x)) (= (denominator x) *q*))) (t t))
 ((let ((x (/ (/ *p* *q*) (- (/ *r* *q*))))) (list (= (numerator x) (- *p*)) (= (denominator x) *r*))) (t t))
 ((let ((x (/ (- *p*) (/ (- *r*) *q*)))) (list (= (numerator x) (* *p* *q*)) (= (denominator x) *r*))) (t t))
 ((list (* (/ (* 2 *p*) (* 3 *q*)) (/ (* 9 *q*) (* 4 *p*))) (/ (/ (* 6 *p*) *r*) (/ (* 4 *p*) *r*)) (* (/ *q* 6) (/ 4 *q*))) (3/2 3/2 2/3))
 ((let ((x (1+ (/ *p* *q*)))) (list (= (numerator x) (+ *p* *q*)) (= (denominator x) *q*) (1- 1/2) (1+ -1/2) (1- -1/2))) (t t -1/2 1/2 -3/2))
 ((list (< 1/3 1/2) (< -1/2 1/3) (> (/ *p* *q*) (/ (+ *p* 1) *q*)) (= (/ *p* *q*) (/ (* 2 *p*) (* 2 *q*))) (< (/ -1 *p*) (/ 1 *p*)) (< (/ -1 *p*) (/ -1 *q*)) (max 1/3 1/2 -1/2) (= 1/2 0.5) (< 1/3 0.3333) (/= 1/3 1/3 2/3)) (t t nil t t t 1/2 t nil nil))
 ((list (gcd) (gcd -5) (gcd -12 18) (gcd 0 0) (gcd 0 -7) (lcm 4 -6) (lcm 0 5) (lcm 3)) (0 5 6 0 7 12 0 3))
 ((list (= (gcd *p* 0) *p*) (= (gcd (- *p*) (* 3 *p*)) *p*) (gcd *p* *q*) (= (lcm (* 2 *p*) (* 3 *p*)) (* 6 *p*)) (= (lcm (- *p*) *q*) (* *p* *q*))) (t t 1 t t))
 ((list (gcd *p* 81) (gcd (1+ *p*) 81) (gcd (expt 2 64) (expt 2 31)) (gcd most-negative-fixnum (expt 2 40)) (gcd (* 35 *r*) (* 10 *q*)) (gcd (* 6 *p*) most-negative-fixnum)) (81 1 2147483648 2147483648 5 2))
 ((list (= (gcd (expt 2 100) (expt 2 80)) (expt 2 80)) (= (gcd (* (expt 2 70) 3) (* (expt 2 90) 9)) (* 3 (expt 2 70))) (= (gcd (* *p* *q* *r*) (* *q* *q*)) *q*)) (t t t))
 ((gcd 1/2 3) (:error "1/2 is not of type INTEGER."))
 ((gcd *p* 2.0) (:error "2.0 is not of type INTEGER."))
 ((lcm 2 'a) (:error "A is not of type INTEGER."))
 ((lcm 0 0) 0))

;; RATIONALIZE: the simplest rational that converts back to the same float;
;; a rational is itself.
(:cases
 ((list (rationalize 0.1d0) (rationalize 0.1s0) (rationalize 1.5d0) (rationalize -0.3333333333333333d0)
        (rationalize 0.0) (rationalize -0.0s0) (rationalize 3) (rationalize -2/6))
  (1/10 1/10 3/2 -1/3 0 0 3 -1/3))
 ((list (rationalize 3.14159s0) (rationalize 1d-300) (rational 0.1s0))
  (#.(rationalize 3.14159s0) #.(rationalize 1d-300) 13421773/134217728))
 ((let ((bad nil))
    (dolist (x (list pi 1d22 1d100 least-positive-long-float most-positive-short-float (expt 2d0 -1000) 2.5s-40 (/ 1 3d0)
                     0.7s0 123.456d0 (scale-float 1d0 -1022))
               bad)
      (let ((r (rationalize x)))
        (unless (and (rationalp r) (= (float r x) x)) (push x bad)))))
  nil)
 ((rationalize 'a) (:error "The value of SYSTEM::X, A, is 
neither a float nor a rational.")))
