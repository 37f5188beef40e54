;;; ACK-INTEGER: Ackermann's function, A(3, n), its arguments declared
;;; INTEGER: values that stay small, taken through ZEROP, 1+ and 1-.

(defparameter *bench-sizes* '((9 25) (4 1)))

(defun ack-integer (m n)
  (declare (integer m n))
  (cond ((zerop m) (1+ n))
        ((zerop n) (ack-integer (1- m) 1))
        (t (ack-integer (1- m) (ack-integer m (1- n))))))

(defun bench-run (size)
  (let ((r 0))
    (dotimes (i (cadr size) r)
      (setq r (ack-integer 3 (car size))))))

;; A(3, n) = 2^(n+3) - 3.
(defun bench-check (size r) (eql r (- (expt 2 (+ (car size) 3)) 3)))
