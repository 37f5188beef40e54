;;; ARRAY-SMALL-1D: a sieve that counts the distinct prime factors of every
;;; number below n in a vector of small integers, over and over.  The
;;; functions know only that the size is a fixnum: the vector's type is not
;;; declared where it is read and written.

(defparameter *bench-sizes* '((400000 25) (200 2)))

(defun count-prime-factors (a n)
  (declare (fixnum n))
  (dotimes (i n) (setf (aref a i) 0))
  (do ((p 2 (+ p 1))) ((>= p n))
    (declare (fixnum p))
    ;; A number no smaller prime divides is prime.
    (when (= (aref a p) 0)
      (do ((m p (+ m p))) ((>= m n))
        (declare (fixnum m))
        (setf (aref a m) (+ (aref a m) 1)))))
  (let ((sum 0))
    (declare (fixnum sum))
    (dotimes (i n sum)
      (setq sum (+ sum (aref a i))))))

(defun bench-run (size)
  (let* ((n (car size))
         (a (make-array n :element-type '(integer 0 1000)))
         (total 0))
    (dotimes (k (cadr size) (list total (aref a (- n 1)) (aref a 30)))
      (setq total (+ total (count-prime-factors a n))))))

(defun bench-check (size r)
  ;; Each prime p below n divides floor((n-1)/p) of the numbers 1 .. n-1.
  (let* ((n (car size)) (composite (make-array n :element-type 'bit :initial-element 0)) (sum 0)
         (last-factors 0) (m (- n 1)))
    (do ((p 2 (+ p 1))) ((>= p n))
      (when (zerop (sbit composite p))
        (incf sum (floor (- n 1) p))
        (when (zerop (mod m p)) (incf last-factors))
        (do ((q (* p p) (+ q p))) ((>= q n)) (setf (sbit composite q) 1))))
    (equal r (list (* sum (cadr size)) last-factors 3))))
