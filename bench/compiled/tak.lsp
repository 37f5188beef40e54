;;; TAK: Takeuchi's function, deep recursion on fixnums.

(defparameter *bench-sizes* '(2000 2))

(defun tak (x y z)
  (declare (fixnum x y z))
  (if (not (< y x))
      z
      (tak (tak (1- x) y z)
           (tak (1- y) z x)
           (tak (1- z) x y))))

(defun bench-run (n)
  (let ((r 0))
    (dotimes (i n r)
      (setq r (tak 18 12 6)))))

(defun bench-check (n r) (declare (ignore n)) (eql r 7))
