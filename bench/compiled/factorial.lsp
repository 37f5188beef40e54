;;; FACTORIAL: the factorial of 5000 by the recursive definition, a bignum
;;; times a fixnum at every step, computed many times.

(defparameter *bench-sizes* '((5000 20) (100 1)))

(defun factorial (n)
  (if (= n 0)
      1
      (* n (factorial (- n 1)))))

(defun bench-run (size)
  (let ((r nil))
    (dotimes (k (cadr size) r)
      (setq r (factorial (car size))))))

;; The product by an iteration, and its residue modulo a prime apart.
(defun bench-check (size r)
  (let ((m 1000000007) (x 1) (p 1))
    (do ((i 1 (+ i 1))) ((> i (car size)))
      (setq x (mod (* x i) m) p (* p i)))
    (and (= (mod r m) x) (= r p))))
