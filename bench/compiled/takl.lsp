;;; TAKL: Takeuchi's function on lists, a number being the length of a
;;; list and "less than" a walk down both lists.

(defparameter *bench-sizes* '(300 1))

(defun listn (n)
  (declare (fixnum n))
  (if (= n 0) nil (cons n (listn (1- n)))))

(defun shorterp (x y)
  (and y (or (null x) (shorterp (cdr x) (cdr y)))))

(defun takl (x y z)
  (if (not (shorterp y x))
      z
      (takl (takl (cdr x) y z)
            (takl (cdr y) z x)
            (takl (cdr z) x y))))

(defun bench-run (n)
  (let ((x (listn 18)) (y (listn 12)) (z (listn 6)) (r nil))
    (dotimes (i n r)
      (setq r (takl x y z)))))

(defun bench-check (n r) (declare (ignore n)) (equal r '(7 6 5 4 3 2 1)))
