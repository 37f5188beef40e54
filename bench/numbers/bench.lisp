;;; The number benchmarks, portable so that TARVI and SBCL run the same text
;;; compiled (./run compiles this file and loads it, then calls RUN-CASES).
;;; Each case builds its input once, untimed, then times a workload on it
;;; and prints a line "NAME SIZE MS CHECK": the milliseconds of one run and
;;; a value computed from the result (equal in every Lisp when both are
;;; right).

(defconstant +prime+ 1000000007)

;;; Milliseconds per run: the workload is repeated until 300 ms have passed,
;;; so that a coarse clock still gives a fair figure; a run slower than that
;;; is timed once, which keeps a slow case to the time of a single run.
(defun ms-per-run (fn)
  (let ((t0 (get-internal-real-time)) (runs 0) (value nil) (elapsed 0))
    (loop
      (setq value (funcall fn) runs (1+ runs)
            elapsed (/ (- (get-internal-real-time) t0)
                       (/ internal-time-units-per-second 1000.0d0)))
      (when (>= elapsed 300) (return)))
    (values (/ elapsed runs) value)))

;;; Inputs: integers of a given number of bits from a fixed generator (the
;;; Park-Miller one, whose products stay fixnums), built by halves so that
;;; making a big one is no quadratic loop.
(defvar *seed* 1)

(defun next-16-bits ()
  (setq *seed* (mod (* *seed* 48271) 2147483647))
  (ldb (byte 16 7) *seed*))

(defun generated-integer (bits)
  (if (<= bits 512)
      (let ((r 0))
        (dotimes (i (ceiling bits 16) (ldb (byte bits 0) r))
          (setq r (+ (ash r 16) (next-16-bits)))))
      (let* ((low-bits (* 16 (floor bits 32)))
             (high (generated-integer (- bits low-bits)))
             (low (generated-integer low-bits)))
        (+ (ash high low-bits) low))))

;; An integer of exactly DIGITS decimal digits.
(defun decimal-integer (digits)
  (let ((low (expt 10 (1- digits))))
    (+ low (mod (generated-integer (+ 16 (ceiling (* digits 3322) 1000))) (* 9 low)))))

(defun generated-bits (n)
  (let ((v (make-array n :element-type 'bit)))
    (dotimes (i n v)
      (setf (sbit v i) (ldb (byte 1 0) (next-16-bits))))))

;;; The workloads.  Each MAKE- function builds the input of one size and
;;; returns the timed function; the cases' table below pairs it with the
;;; check of its result.

;; GCD of an N-digit and a 0.9N-digit integer with a common factor of N/20
;; digits.
(defun make-gcd (n)
  (let* ((g (decimal-integer (max 2 (floor n 20))))
         (a (* g (decimal-integer (- n (floor n 20)))))
         (b (* g (decimal-integer (- (floor (* 9 n) 10) (floor n 20))))))
    #'(lambda () (gcd a b))))

(defun make-prin1 (n)
  (let ((x (decimal-integer n)))
    #'(lambda () (prin1-to-string x))))

(defun make-read (n)
  (let ((s (prin1-to-string (decimal-integer n))))
    #'(lambda () (read-from-string s))))

(defun make-parse-integer (n)
  (let ((s (prin1-to-string (- (decimal-integer n)))))
    #'(lambda () (parse-integer s))))

;; The first N terms of the series for pi whose k-th term is 16^-k times
;; 4/(8k+1) - 2/(8k+4) - 1/(8k+5) - 1/(8k+6), summed exactly in rationals.
(defun make-pi-series (n)
  #'(lambda ()
    (let ((sum 0) (scale 1))
      (dotimes (k n sum)
        (let ((e (* 8 k)))
          (setq sum (+ sum (* scale (- (/ 4 (+ e 1)) (/ 2 (+ e 4)) (/ 1 (+ e 5)) (/ 1 (+ e 6)))))
                scale (/ scale 16)))))))

;; r <- 1 + 1/r from 1, N times: the ratio of consecutive Fibonacci numbers.
(defun make-fibonacci-ratio (n)
  #'(lambda ()
    (let ((r 1))
      (dotimes (i n r) (setq r (+ 1 (/ 1 r)))))))

(defun make-bit-xor (n)
  (let ((a (generated-bits n)) (b (generated-bits n)))
    #'(lambda () (bit-xor a b))))

;; Into a result vector of its own, the form that allocates nothing.
(defun make-bit-nand (n)
  (let ((a (generated-bits n)) (b (generated-bits n)) (r (make-array n :element-type 'bit)))
    #'(lambda () (bit-nand a b r))))

(defun make-bit-and (n)
  (let ((a (generated-bits n)) (b (generated-bits n)))
    #'(lambda () (bit-and a b))))

(defun make-bit-count (n)
  (let ((a (generated-bits n)))
    #'(lambda () (count 1 a))))

;; EQUAL of two equal vectors, which compares every bit.
(defun make-bit-equal (n)
  (let* ((a (generated-bits n)) (b (copy-seq a)))
    #'(lambda () (equal a b))))

(defun factorial (n)
  (let ((r 1))
    (do ((i 1 (1+ i))) ((> i n) r) (setq r (* r i)))))

(defun make-factorial (n) #'(lambda () (factorial n)))

(defun make-expt-3 (n) #'(lambda () (expt 3 n)))

(defun make-float-loop (n)
  #'(lambda ()
    (let ((s 0.0d0) (half 0.5d0))
      (dotimes (i n s) (setq s (+ s (* i half)))))))

;;; Checks, each of the result alone.
(defun residue (x) (if (integerp x) (mod x +prime+) (list (residue (numerator x)) (residue (denominator x)))))

(defun pi-digits (x) (floor (* x (expt 10 30))))

(defun ones (v) (count 1 v))

(defun fraction-check (x) (list (integer-length (numerator x)) (residue x)))

;;; NAME, MAKE function, CHECK function, sizes.
(defparameter *cases*
  '((gcd make-gcd residue (1000 10000 100000))
    (prin1 make-prin1 length (1000 10000 100000))
    (read-from-string make-read residue (1000 10000 100000))
    (parse-integer make-parse-integer residue (1000 10000 100000))
    (pi-series make-pi-series pi-digits (200 1000))
    (fibonacci-ratio make-fibonacci-ratio fraction-check (1000 3000))
    (bit-xor make-bit-xor ones (100000 1000000))
    (bit-nand make-bit-nand ones (100000 1000000))
    (bit-and make-bit-and ones (100000 1000000))
    (bit-count make-bit-count identity (100000 1000000))
    (bit-equal make-bit-equal identity (100000 1000000))
    (factorial make-factorial integer-length (5000))
    (expt-3 make-expt-3 integer-length (100000))
    (float-loop make-float-loop round (100000))))

;; A check value as one word with no spaces, so that ./run splits lines
;; alike for every Lisp.
(defun check-word (x)
  (cond ((eq x t) "T")
        ((null x) "NIL")
        ((consp x) (format nil "~{~a~^/~}" (mapcar #'check-word x)))
        (t (format nil "~a" x))))

;;; Runs the cases whose names are in ONLY (every case when ONLY is nil),
;;; at every size.
(defun run-cases (&optional only)
  (dolist (c *cases*)
    (let ((name (first c)))
      (when (or (null only) (member (symbol-name name) only :test #'string-equal))
        (dolist (n (fourth c))
          (setq *seed* (+ 1 n))
          (let ((fn (funcall (second c) n)))
            (multiple-value-bind (ms value) (ms-per-run fn)
              (format t "~&~(~a~) ~d ~,3f ~a~%" name n ms (check-word (funcall (third c) value)))
              (finish-output))))))))
