;;; FIB: the doubly recursive Fibonacci function on fixnums.

(defparameter *bench-sizes* '(38 15))

(defun fib (n)
  (declare (fixnum n))
  (if (< n 2)
      n
      (the fixnum (+ (fib (- n 1)) (fib (- n 2))))))

(defun bench-run (n) (fib n))

;; The iterative loop as the reference.
(defun bench-check (n r)
  (let ((a 0) (b 1))
    (dotimes (i n) (psetq a b b (+ a b)))
    (eql r a)))
