;;; BIGNUM: multiplication and division of numbers of ten thousand 32-bit
;;; words and more: powers by EXPT, their product, and the product checked
;;; by exact division and by residues modulo a prime.

(defparameter *bench-sizes* '((114000 8) (3000 2)))

(defconstant prime 1000000007)

(defun bench-run (size)
  (let ((k (car size)) (r nil))
    (dotimes (i (cadr size) r)
      (let* ((x (expt 7 k))
             (y (expt 11 (+ k i)))
             (z (* x y)))
        (setq r (list (integer-length x) (integer-length y)
                      (= (floor z x) y)
                      (= (mod z prime) (mod (* (mod x prime) (mod y prime)) prime))
                      (= (mod x prime) (power-mod 7 k prime))
                      (* (signum z) (logcount z))))))))

;; b^e mod m by squaring, on small numbers only.
(defun power-mod (b e m)
  (let ((r 1))
    (loop
      (when (zerop e) (return r))
      (when (oddp e) (setq r (mod (* r b) m)))
      (setq b (mod (* b b) m) e (ash e -1)))))

(defun bench-check (size r)
  (let ((k (car size)))
    (and (= (car r) (integer-length (expt 7 k)))
         (caddr r) (cadddr r) (car (cddddr r))
         (> (cadr (cddddr r)) 0))))
