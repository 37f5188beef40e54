;;; Integers within 2^64 of zero, fixnums and bignums of one or two words,
;;; and ratios of fixnums are computed in machine registers.  Each operation
;;; on every pair of the values below must give what the multi-word routines
;;; give for the same values moved 70 bits up (and the result moved back
;;; down), as the same object type: a result that fits a fixnum is one.

(defparameter *values*
  '(0 1 -1 2 -2 1023 -1024 2147483647 -2147483648 2147483648 -2147483649
    4294967295 -4294967295 4294967296 -4294967296 4294967297
    4611686018427387904 -4611686018427387904 4611686018427387903
    9223372036854775807 -9223372036854775807 9223372036854775808 -9223372036854775808
    -9223372036854775809 18446744073709551615 -18446744073709551615
    18446744073709551616 -18446744073709551616 81985529216486895 -1147797409030816545))

(defun up (x) (ash x 70))
(defun down (x) (ash x -70))

;; The pairs (x y) for which (test x y) is false.
(defun failing-pairs (test)
  (let ((bad '()))
    (dolist (x *values*)
      (dolist (y *values*)
        (unless (funcall test x y) (push (list x y) bad))))
    (nreverse bad)))

(defun same (a b) (and (eql a b) (eq (type-of a) (type-of b))))

;; The pairs (x y) of rationals for which (test x y) is false.
(defparameter *rationals*
  '(0 1 -1 5 2147483647 -2147483648 1/2 -1/2 3/4 -7/3 10/3 2147483647/2
    -2147483648/3 1/2147483647 2147483646/2147483647 -2147483647/2147483646))

(defun failing-rational-pairs (test)
  (let ((*values* *rationals*)) (failing-pairs test)))

;; n/d through multi-word numerator and denominator.
(defun big-ratio (n d) (/ (up n) (up d)))

(:cases
 ((failing-pairs #'(lambda (x y) (same (+ x y) (down (+ (up x) (up y)))))) nil)
 ((failing-pairs #'(lambda (x y) (same (- x y) (down (- (up x) (up y)))))) nil)
 ((failing-pairs #'(lambda (x y) (same (* x y) (down (* (up x) y))))) nil)
 ((failing-pairs #'(lambda (x y) (same (logand x y) (down (logand (up x) (up y)))))) nil)
 ((failing-pairs #'(lambda (x y) (same (logior x y) (down (logior (up x) (up y)))))) nil)
 ((failing-pairs #'(lambda (x y) (same (logxor x y) (down (logxor (up x) (up y)))))) nil)
 ((failing-pairs #'(lambda (x y) (same (logeqv x y) (down (logeqv (up x) (up y)))))) nil)
 ((failing-pairs #'(lambda (x y) (same (logand x y -1 x) (down (logand (up x) (up y) -1 (up x)))))) nil)
 ((failing-pairs #'(lambda (x y) (same (gcd x y) (down (gcd (up x) (up y)))))) nil)
 ((failing-pairs #'(lambda (x y) (eq (< x y) (< (up x) (up y))))) nil)
 ((failing-pairs #'(lambda (x y) (eq (= x y) (= (up x) (up y))))) nil)
 ((failing-pairs
   #'(lambda (x y)
     (or (zerop y)
         (multiple-value-bind (q r) (truncate x y)
           (multiple-value-bind (q2 r2) (truncate (up x) (up y))
             (and (same q q2) (same r (down r2))))))))
  nil)
 ((failing-pairs
   #'(lambda (x y)
     (or (zerop y)
         (multiple-value-bind (q r) (floor x y)
           (multiple-value-bind (q2 r2) (floor (up x) (up y))
             (and (same q q2) (same r (down r2))))))))
  nil)
 ((failing-pairs
   #'(lambda (x k)
     (or (> (abs k) 200)
         (same (ash x k) (down (ash (up x) k))))))
  nil)
 ((failing-pairs
   #'(lambda (x y)
     (declare (ignore y))
     (and (same (- x) (down (- (up x))))
          (same (1+ x) (down (+ (up x) (up 1))))
          (same (1- x) (down (- (up x) (up 1)))))))
  nil))

;; Ratios of fixnums.
(:cases
 ((failing-pairs #'(lambda (n d) (or (zerop d) (same (/ n d) (big-ratio n d))))) nil)
 ((failing-rational-pairs
   #'(lambda (x y)
       (same (+ x y) (big-ratio (+ (* (numerator x) (denominator y)) (* (numerator y) (denominator x)))
                                (* (denominator x) (denominator y))))))
  nil)
 ((failing-rational-pairs
   #'(lambda (x y)
       (same (- x y) (big-ratio (- (* (numerator x) (denominator y)) (* (numerator y) (denominator x)))
                                (* (denominator x) (denominator y))))))
  nil)
 ((failing-rational-pairs
   #'(lambda (x y)
       (same (* x y) (big-ratio (* (numerator x) (numerator y)) (* (denominator x) (denominator y))))))
  nil)
 ((failing-rational-pairs
   #'(lambda (x y)
       (or (zerop y)
           (same (/ x y) (big-ratio (* (numerator x) (denominator y)) (* (denominator x) (numerator y)))))))
  nil)
 ((failing-rational-pairs
   #'(lambda (x y)
       (eq (< x y) (< (up (* (numerator x) (denominator y))) (up (* (numerator y) (denominator x)))))))
  nil)
 ((/ 1/2 0) (:error "Zero divisor."))
 ((/ 2147483648 0) (:error "Zero divisor.")))

;; Shift counts around the word sizes, on every value.
(:cases
 ((let ((bad '()))
    (dolist (x *values* (nreverse bad))
      (dolist (k '(1 30 31 32 33 63 64 65 96 -1 -31 -32 -33 -63 -64 -65 -100))
        (unless (same (ash x k) (down (ash (up x) k)))
          (push (list x k) bad)))))
  nil))

;; The operations keep their errors when an argument is not an integer.
(:cases
 ((logand 4294967296 1.5) (:error "1.5 is not of type INTEGER."))
 ((logxor 'a 4294967296) (:error "A is not of type INTEGER."))
 ((ash 4294967296 1.0) (:error "1.0 is not of type INTEGER."))
 ((truncate 4294967296 0) (:error "Divide by zero"))
 ((+ 4294967296 'a) (:error "A is not of type NUMBER.")))

;; Constant fixnum operands and shift counts, which compiled code passes as
;; C ints to the operations of other integers, on every value.
(:cases
 ((let ((bad '()))
    (dolist (x *values* (nreverse bad))
      (unless (and (same (logand x 75628553) (down (logand (up x) (up 75628553))))
                   (same (logior x -75628553) (down (logior (up x) (up -75628553))))
                   (same (logxor x 75628553) (down (logxor (up x) (up 75628553))))
                   (same (logeqv x -3) (down (logeqv (up x) (up -3))))
                   (same (logand -2147483648 x) (down (logand (up -2147483648) (up x))))
                   (same (ash x 1) (down (ash (up x) 1)))
                   (same (ash x 31) (down (ash (up x) 31)))
                   (same (ash x 40) (down (ash (up x) 40)))
                   (same (ash x -1) (down (ash (up x) -1)))
                   (same (ash x -31) (down (ash (up x) -31))))
        (push x bad))))
  nil))

;; The same operations at safety 2 and 3 signal what the interpreter does
;; for an argument that is not an integer, correctably.
(defparameter *checked-calls*
  (list (list #'(lambda (x y) (declare (optimize (safety 2))) (logand x y))
              #'(lambda (x) (declare (optimize (safety 2))) (logxor x 75628553))
              #'(lambda (x) (declare (optimize (safety 2))) (ash x 1))
              #'(lambda (x) (declare (optimize (safety 2))) (ash x -40))
              #'(lambda (x y) (declare (optimize (safety 2))) (ash x y)))
        (list #'(lambda (x y) (declare (optimize (safety 3))) (logior x y))
              #'(lambda (x) (declare (optimize (safety 3))) (logeqv x 75628553))
              #'(lambda (x) (declare (optimize (safety 3))) (ash x -1))
              #'(lambda (x) (declare (optimize (safety 3))) (ash x 40))
              #'(lambda (x y) (declare (optimize (safety 3))) (ash x y)))))

(defun checked (safety k &rest args) (apply (nth k (nth (- safety 2) *checked-calls*)) args))

(:cases
 ((checked 2 0 4294967296 'a) (:cerror "A is not of type INTEGER."))
 ((checked 2 0 1.5 4294967296) (:cerror "1.5 is not of type INTEGER."))
 ((checked 2 1 "s") (:cerror "\"s\" is not of type INTEGER."))
 ((checked 2 2 'b) (:cerror "B is not of type INTEGER."))
 ((checked 2 3 1/2) (:cerror "1/2 is not of type INTEGER."))
 ((checked 2 4 'c 3) (:cerror "C is not of type INTEGER."))
 ((checked 2 4 4294967296 2.0) (:cerror "2.0 is not of type INTEGER."))
 ((checked 3 0 'a 4294967296) (:cerror "A is not of type INTEGER."))
 ((checked 3 1 2.5) (:cerror "2.5 is not of type INTEGER."))
 ((checked 3 2 'b) (:cerror "B is not of type INTEGER."))
 ((checked 3 3 #\x) (:cerror "#\\x is not of type INTEGER."))
 ((checked 3 4 4294967296 'd) (:cerror "D is not of type INTEGER.")))

;; Results that compiled code makes from one 64-bit word, on fixnums and on
;; integers it has not been told the type of, at the edges of the fixnum
;; range, of one and two words and past them: each the right value, and a
;; fixnum exactly when it fits one.
(defun word-results (x y)
  (declare (fixnum x y))
  (list (+ x y) (- x y) (* x y)))

(defun shifted-results (x y)
  (list (logxor x (ash y 32)) (logand (ash x 1) #x7fffffffffffffff) (logand (lognot x) #xffffffffff)
        (logior (ash x -1) (ash y 31))))

(defun normal-results (f &rest args)
  (let ((r (apply f args)))
    (if (every #'(lambda (v) (eq (type-of v) (if (<= -2147483648 v 2147483647) 'fixnum 'bignum))) r)
        r
        (list :not-normal r))))

(:cases
 ((normal-results #'word-results -2147483648 -2147483648) (-4294967296 0 4611686018427387904))
 ((normal-results #'word-results 2147483647 1) (2147483648 2147483646 2147483647))
 ((normal-results #'word-results -2147483648 1) (-2147483647 -2147483649 -2147483648))
 ((normal-results #'word-results 2147483647 -2147483648) (-1 4294967295 -4611686016279904256))
 ((normal-results #'word-results 65536 32768) (98304 32768 2147483648))
 ((normal-results #'word-results -65536 32768) (-32768 -98304 -2147483648))
 ((normal-results #'shifted-results 0 -2147483648) (-9223372036854775808 0 1099511627775 -4611686018427387904))
 ((normal-results #'shifted-results 0 2147483647) (9223372032559808512 0 1099511627775 4611686016279904256))
 ((normal-results #'shifted-results -1 -1) (4294967295 9223372036854775806 0 -1))
 ((normal-results #'shifted-results 4611686018427387904 -1) (-4611686022722355200 0 1099511627775 -2147483648))
 ((normal-results #'shifted-results -4611686018427387904 1)
  (-4611686014132420608 0 1099511627775 -2305843007066210304))
 ((normal-results #'shifted-results 9223372036854775807 0)
  (9223372036854775807 9223372036854775806 0 4611686018427387903))
 ((normal-results #'shifted-results -9223372036854775808 0)
  (-9223372036854775808 0 1099511627775 -4611686018427387904))
 ((normal-results #'shifted-results 18446744073709551615 1)
  (18446744069414584319 9223372036854775806 0 9223372036854775807))
 ((normal-results #'shifted-results -18446744073709551616 -1) (18446744069414584320 0 1099511627775 -2147483648))
 ((normal-results #'shifted-results 2147483648 0) (2147483648 4294967296 1097364144127 1073741824))
 ((normal-results #'shifted-results -2147483649 0) (-2147483649 9223372032559808510 2147483648 -1073741825))
 ((normal-results #'shifted-results -4294967296 1) (-8589934592 9223372028264841216 4294967295 -2147483648)))
