;;; LISTWALK-HASH-WALK: the walks of LISTWALK-HASH alone.  The same list of
;;; two million 32-bit hashes, built by PUSH amid the bignums of each step,
;;; is made before the clock starts; only measuring it with LENGTH many
;;; times is timed.

(defparameter *bench-sizes* '((2000000 40) (1000 1)))

(defun hash-step (h i)
  (ldb (byte 32 0) (* (logxor h i) 2654435761)))

(defun hash-list (n)
  (let ((l nil) (h 0))
    (dotimes (i n l)
      (setq h (hash-step h i))
      (push h l))))

(defun bench-setup (size)
  (list (hash-list (car size)) (cadr size)))

(defun bench-run (input)
  (let ((l (car input)) (r 0))
    (dotimes (k (cadr input))
      (setq r (+ r (length l))))
    (list r (car l))))

(defun bench-check (size r)
  (let ((h 0))
    (dotimes (i (car size))
      (setq h (mod (* (logxor h i) 2654435761) 4294967296)))
    (equal r (list (* (car size) (cadr size)) h))))
