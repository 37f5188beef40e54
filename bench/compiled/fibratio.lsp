;;; FIB-RATIO: the doubly recursive Fibonacci function with the
;;; arithmetic on ratios, the argument stepping by 1/2 from a start of
;;; n/2; the result is F(n) as a ratio whose denominator is 1.

(defparameter *bench-sizes* '(32 10))

(defun fib-ratio (x)
  (if (< x 1)
      x
      (+ (fib-ratio (- x 1/2)) (fib-ratio (- x 1)))))

(defun bench-run (n) (fib-ratio (/ n 2)))

(defun bench-check (n r)
  ;; f(x) = f(x - 1/2) + f(x - 1), f(x) = x below 1: the sequence on the
  ;; half steps computed upwards.
  (let ((v (make-array (+ n 1))))
    (dotimes (k (+ n 1))
      (let ((x (/ k 2)))
        (setf (aref v k) (if (< x 1) x (+ (aref v (- k 1)) (aref v (- k 2)))))))
    (eql r (aref v n))))
