;;; CTAK: Takeuchi's function returning every value by THROW to a CATCH
;;; made for the call, so that non-local exits dominate.

(defparameter *bench-sizes* '(600 1))

(defun ctak (x y z)
  (declare (fixnum x y z))
  (catch 'ctak (ctak-aux x y z)))

(defun ctak-aux (x y z)
  (declare (fixnum x y z))
  (if (not (< y x))
      (throw 'ctak z)
      (ctak-aux (catch 'ctak (ctak-aux (1- x) y z))
                (catch 'ctak (ctak-aux (1- y) z x))
                (catch 'ctak (ctak-aux (1- z) x y)))))

(defun bench-run (n)
  (let ((r 0))
    (dotimes (i n r)
      (setq r (ctak 18 12 6)))))

(defun bench-check (n r) (declare (ignore n)) (eql r 7))
