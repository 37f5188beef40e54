;;; COUNT-LIST-DECLARED: COUNT-LIST with its counters declared FIXNUM, the
;;; measure of what the compiler should make of the undeclared ones.

(defparameter *bench-sizes* '((2000000 30) (1000 1)))

(defun count-split (list pivot)
  (let ((before 0) (after 0) (seen 0))
    (declare (fixnum before after seen))
    (dolist (i list)
      (incf seen)
      (if (< i pivot) (incf before) (incf after)))
    (list before after seen)))

(defun bench-run (size)
  (let ((l nil) (n (car size)) (r nil))
    (dotimes (i n) (push (mod (* i 7919) n) l))
    (dotimes (k (cadr size) r)
      (setq r (count-split l (floor n 3))))))

(defun bench-check (size r)
  (let ((n (car size)))
    (equal r (list (floor n 3) (- n (floor n 3)) n))))
