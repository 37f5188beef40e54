;;; ACKERMANN: Ackermann's function, A(3, n), many short recursive calls.

(defparameter *bench-sizes* '((9 25) (4 1)))

(defun ack (m n)
  (declare (fixnum m n))
  (cond ((= m 0) (+ n 1))
        ((= n 0) (ack (- m 1) 1))
        (t (ack (- m 1) (ack m (- n 1))))))

(defun bench-run (size)
  (let ((r 0))
    (dotimes (i (cadr size) r)
      (setq r (ack 3 (car size))))))

;; A(3, n) = 2^(n+3) - 3.
(defun bench-check (size r) (eql r (- (expt 2 (+ (car size) 3)) 3)))
