;;; LISTWALK: a list of two million fixnums built once and walked many
;;; times: summed with DOLIST, searched with MEMBER, measured with LENGTH.

(defparameter *bench-sizes* '((2000000 30) (1000 1)))

(defun walk-sum (l)
  (let ((s 0))
    (declare (fixnum s))
    (dolist (x l s)
      (setq s (logand (+ s (the fixnum x)) #xffffff)))))

(defun bench-run (size)
  (let ((l nil) (r nil) (n (car size)))
    (dotimes (i n) (push (- n i 1) l))
    (dotimes (k (cadr size) r)
      (setq r (list (walk-sum l) (length l) (car (member (- n 1) l)) (length (member (floor n 2) l)))))))

(defun bench-check (size r)
  (let ((n (car size)))
    (equal r (list (logand (/ (* n (- n 1)) 2) #xffffff) n (- n 1) (- n (floor n 2))))))
