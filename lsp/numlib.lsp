;;; numlib.lsp: the number functions built on the kernel's arithmetic:
;;; ISQRT, ABS, PHASE, SIGNUM, CIS, the inverse trigonometric and the
;;; hyperbolic functions, RATIONAL, the float-result rounding functions, the
;;; derived logical operations and the byte functions.

(in-package "SYSTEM")

;; The imaginary unit, with double-float parts.
(defconstant imag-one #c(0.0d0 1.0d0))

(defun isqrt (n)
  (unless (and (integerp n) (>= n 0))
    (error "~S is not a non-negative integer." n))
  (if (zerop n)
      0
      (do* ((x (ash 1 (ceiling (integer-length n) 2)))
            (y (floor n x) (floor n x)))
           ((<= x y) x)
        (setq x (floor (+ x y) 2)))))

(defun abs (z)
  (if (complexp z)
      (let* ((a (abs (realpart z)))
             (b (abs (imagpart z)))
             (m (if (> a b) a b))
             (s (if (> a b) b a)))
        (if (zerop m)
            m
            (let ((q (/ s m)))
              (* m (sqrt (+ 1 (* q q)))))))
      ;; A double float, the common case, compared and negated unboxed
      ;; instead of through the generic comparison with 0.
      (if (typep z 'long-float)
          (if (< (the long-float z) 0) (- (the long-float z)) z)
          (if (< z 0) (- z) z))))

;; The phase of zero is zero, a float as every phase is: of the format of
;; a float zero, of the default format for a rational one.
(defun phase (z)
  (cond ((not (zerop z)) (atan (imagpart z) (realpart z)))
        ((rationalp z) (float 0))
        (t (float 0 (realpart z)))))

(defun signum (z) (if (zerop z) z (/ z (abs z))))

(defun cis (x) (exp (* imag-one x)))

;; W is the complex result of an inverse sine or cosine of x: a real x in
;; [-1, 1] gives its real part, any other x the complex value unless its
;; imaginary part vanished.
(defun inverse-trig-result (x w)
  (if (and (not (complexp x)) (<= -1.0d0 x 1.0d0))
      (realpart w)
      (if (zerop (imagpart w)) (realpart w) w)))

(defun asin (x)
  (inverse-trig-result
   x (- (* imag-one (log (+ (* imag-one x) (sqrt (- 1.0d0 (* x x)))))))))

(defun acos (x)
  (inverse-trig-result
   x (- (* imag-one (log (+ x (* imag-one (sqrt (- 1.0d0 (* x x))))))))))

(defun sinh (x)
  (cond ((complexp x)
         (let ((a (realpart x)) (b (imagpart x)))
           (complex (* (sinh a) (cos b)) (* (cosh a) (sin b)))))
        ((<= -0.0012127084659392666d0 x 0.0012127084659392666d0)
         ;; Near zero the difference of exponentials loses its digits; the
         ;; series of (1 - e^(-2x))/(2x) keeps them.
         (* x (exp x) (- 1 (* x (- 1 (* x (- 2/3 (* x (- 1/3 (* 2/15 x))))))))))
        (t (let ((e (exp x))) (* 1/2 (- e (/ e)))))))

(defun cosh (x)
  (if (complexp x)
      (let ((a (realpart x)) (b (imagpart x)))
        (complex (* (cosh a) (cos b)) (* (sinh a) (sin b))))
      (let ((e (exp x))) (* 1/2 (+ e (/ e))))))

(defun tanh (x)
  (if (and (realp x) (> (abs x) 20))
      ;; Beyond 20 the quotient is 1 in both float formats, while the
      ;; exponentials it is made of overflow before long.
      (float (signum x) (if (floatp x) x 1d0))
      (/ (sinh x) (cosh x))))

(defun asinh (x) (log (+ x (sqrt (+ 1.0d0 (* x x))))))

(defun acosh (x) (log (+ x (* (1+ x) (sqrt (/ (1- x) (1+ x)))))))

(defun atanh (x)
  (when (or (= x 1.0d0) (= x -1.0d0))
    (error "The argument, ~s, is a logarithmic singularity.~
                    ~%Don't be foolish, Kem." x))
  (log (/ (1+ x) (sqrt (- 1.0d0 (* x x))))))

(defun rational (x)
  (cond ((floatp x)
         (multiple-value-bind (m e s) (integer-decode-float x)
           (let ((r (* m (expt (float-radix x) e))))
             (if (< s 0) (- r) r))))
        ((rationalp x) x)
        (t (error (typecase-error-string 'x x '(float rational))))))

;;; The simplest rational strictly between a and b (0 <= a < b; b NIL for
;;; no upper bound): the least integer above a when it is below b, else
;;; that integer's predecessor plus the reciprocal of the simplest rational
;;; between the reciprocals of what is left.
(defun simplest-rational-between (a b)
  (let ((n (floor a)))
    (if (or (null b) (< (1+ n) b))
        (1+ n)
        (+ n (/ (simplest-rational-between (/ (- b n)) (if (= a n) nil (/ (- a n)))))))))

;;; The simplest rational that converts back to the float x: one inside the
;;; interval of the values that round to x, narrowed below a power of two,
;;; where the spacing of the floats halves.
(defun rationalize (x)
  (cond ((floatp x)
         (multiple-value-bind (m e s) (integer-decode-float x)
           (if (zerop m)
               0
               (let* ((unit (expt 2 e))
                      (below (if (= m (expt 2 (1- (float-digits x)))) 1/4 1/2))
                      (r (simplest-rational-between (* (- m below) unit) (* (+ m 1/2) unit))))
                 (if (< s 0) (- r) r)))))
        ((rationalp x) x)
        (t (error (typecase-error-string 'x x '(float rational))))))

(defun ffloor (number &optional (divisor 1.0s0))
  (multiple-value-bind (q r) (floor (float number) (float divisor))
    (values (float q r) r)))

(defun fceiling (number &optional (divisor 1.0s0))
  (multiple-value-bind (q r) (ceiling (float number) (float divisor))
    (values (float q r) r)))

(defun ftruncate (number &optional (divisor 1.0s0))
  (multiple-value-bind (q r) (truncate (float number) (float divisor))
    (values (float q r) r)))

(defun fround (number &optional (divisor 1.0s0))
  (multiple-value-bind (q r) (round (float number) (float divisor))
    (values (float q r) r)))

(defun lognand (x y) (boole 14 x y))
(defun lognor (x y) (boole 8 x y))
(defun logandc1 (x y) (boole 4 x y))
(defun logandc2 (x y) (boole 2 x y))
(defun logorc1 (x y) (boole 13 x y))
(defun logorc2 (x y) (boole 11 x y))
(defun lognot (x) (logxor -1 x))
(defun logtest (x y) (not (zerop (logand x y))))

(defun byte (size position) (cons size position))
(defun byte-size (bytespec) (car bytespec))
(defun byte-position (bytespec) (cdr bytespec))

;; The field of an integer whose size and position are non-negative
;; fixnums is read from its words; other arguments take the definition's
;; way, which signals what it signals.
(defun ldb (bytespec integer)
  (let ((position (byte-position bytespec)) (size (byte-size bytespec)))
    (if (and (integerp integer) (typep position 'fixnum) (>= position 0)
             (typep size 'fixnum) (>= size 0))
        (ldb-field (the fixnum size) (the fixnum position) integer)
        (logandc2 (ash integer (- position)) (- (ash 1 size))))))

(defun ldb-test (bytespec integer) (not (zerop (ldb bytespec integer))))

(defun mask-field (bytespec integer)
  (ash (ldb bytespec integer) (byte-position bytespec)))

(defun dpb (newbyte bytespec integer)
  (logxor integer
          (mask-field bytespec integer)
          (ash (logandc2 newbyte (- (ash 1 (byte-size bytespec))))
               (byte-position bytespec))))

(defun deposit-field (newbyte bytespec integer)
  (dpb (ash newbyte (- (byte-position bytespec))) bytespec integer))
