;;; COUNT-LIST: counters without declarations over a list of two million
;;; fixnums, as programs written for other compilers count: (INCF BEFORE)
;;; once per element on one side of a pivot, (INCF AFTER) on the other, and
;;; a running total.  COUNT-LIST-DECLARED is the same with the counters
;;; declared FIXNUM.

(defparameter *bench-sizes* '((2000000 30) (1000 1)))

(defun count-split (list pivot)
  (let ((before 0) (after 0) (seen 0))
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
