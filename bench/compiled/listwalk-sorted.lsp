;;; LISTWALK-SORTED: the list of LISTWALK-HASH (a million 32-bit hashes
;;; built by PUSH amid the bignums of their computation) sorted by SORT, a
;;; merge sort that relinks the conses where they lie, then measured with
;;; LENGTH many times: the walk follows the sorted order through cells laid
;;; out in the order they were made.

(defparameter *bench-sizes* '((1000000 10) (1000 1)))

(defun hash-step (h i)
  (ldb (byte 32 0) (* (logxor h i) 2654435761)))

(defun hash-list (n)
  (let ((l nil) (h 0))
    (dotimes (i n l)
      (setq h (hash-step h i))
      (push h l))))

(defun bench-run (size)
  (let ((l (sort (hash-list (car size)) #'<)) (r 0))
    (dotimes (k (cadr size))
      (setq r (+ r (length l))))
    (list r (do ((x l (cdr x))) ((null (cdr x)) t)
              (when (> (car x) (cadr x)) (return nil))))))

(defun bench-check (size r)
  (equal r (list (* (car size) (cadr size)) t)))
