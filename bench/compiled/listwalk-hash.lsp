;;; LISTWALK-HASH: a list of two million 32-bit hashes built by PUSH, each
;;; the low 32 bits of a product too large for a fixnum, so that every step
;;; makes and drops a bignum between the conses of the list; then the list
;;; is measured with LENGTH many times.

(defparameter *bench-sizes* '((2000000 40) (1000 1)))

(defun hash-step (h i)
  (ldb (byte 32 0) (* (logxor h i) 2654435761)))

(defun hash-list (n)
  (let ((l nil) (h 0))
    (dotimes (i n l)
      (setq h (hash-step h i))
      (push h l))))

(defun bench-run (size)
  (let ((l (hash-list (car size))) (r 0))
    (dotimes (k (cadr size))
      (setq r (+ r (length l))))
    (list r (car l) (reduce #'logxor l))))

(defun bench-check (size r)
  (let ((h 0) (x 0))
    (dotimes (i (car size))
      (setq h (mod (* (logxor h i) 2654435761) 4294967296))
      (setq x (logxor x h)))
    (equal r (list (* (car size) (cadr size)) h x))))
