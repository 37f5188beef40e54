;;; FIB-INTEGER: the doubly recursive Fibonacci function, its argument
;;; declared INTEGER, with + and - on values that stay fixnums.

(defparameter *bench-sizes* '(38 15))

(defun fib-integer (n)
  (declare (integer n))
  (if (< n 2)
      n
      (+ (fib-integer (- n 1)) (fib-integer (- n 2)))))

(defun bench-run (n) (fib-integer n))

;; The iterative loop as the reference.
(defun bench-check (n r)
  (let ((a 0) (b 1))
    (dotimes (i n) (psetq a b b (+ a b)))
    (eql r a)))
