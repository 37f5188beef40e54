;;; BITVECTOR: the sieve of Eratosthenes on a simple bit vector, then
;;; whole-vector logic (BIT-AND, BIT-NOT) and counting, over and over.

(defparameter *bench-sizes* '((1000000 50) (1000 1)))

(defun sieve (bits)
  (declare (simple-bit-vector bits))
  (let ((n (length bits)))
    (declare (fixnum n))
    (fill bits 1)
    (setf (sbit bits 0) 0 (sbit bits 1) 0)
    (do ((i 2 (+ i 1))) ((> (* i i) n))
      (declare (fixnum i))
      (when (= (sbit bits i) 1)
        (do ((j (* i i) (+ j i))) ((>= j n))
          (declare (fixnum j))
          (setf (sbit bits j) 0))))
    bits))

(defun count-ones (bits)
  (declare (simple-bit-vector bits))
  (let ((c 0))
    (declare (fixnum c))
    (dotimes (i (length bits) c)
      (when (= (sbit bits i) 1) (setq c (+ c 1))))))

(defun bench-run (size)
  (let* ((n (car size))
         (primes (make-array n :element-type 'bit))
         (odds (make-array n :element-type 'bit :initial-element 0))
         (r nil))
    (dotimes (i n) (when (oddp i) (setf (sbit odds i) 1)))
    (dotimes (k (cadr size) r)
      (sieve primes)
      (let ((odd-primes (bit-and primes odds))
            (composites (bit-not primes)))
        (setq r (list (count-ones primes) (count-ones odd-primes) (count 1 composites)))))))

;; The primes below n counted by a sieve on a general vector that only
;; strikes out odd multiples of odd numbers.
(defun bench-check (size r)
  (let* ((n (car size)) (v (make-array n :initial-element t)) (count 1))
    (do ((i 3 (+ i 2))) ((>= i n))
      (when (svref v i)
        (setq count (+ count 1))
        (do ((j (* i i) (+ j (* 2 i)))) ((>= j n)) (setf (svref v j) nil))))
    (equal r (list count (- count 1) (- n count)))))
