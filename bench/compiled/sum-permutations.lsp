;;; SUM-PERMUTATIONS: the permutation generator.  Every permutation of a
;;; list of n numbers is made, each from the one before by reversing a
;;; prefix (Zaks's order), as a fresh list consed onto a list of all of
;;; them; then the numbers of all the permutations are summed.  Written as
;;; its users write it: LABELS of small recursive functions, no
;;; declarations.

(defparameter *bench-sizes* '((9 5) (5 2)))

(defun permutations (x0)
  (let ((x x0) (perms (list x0)))
    (labels ((p (n)
               (if (> n 1)
                   (do ((j (- n 1) (- j 1)))
                       ((zerop j) (p (- n 1)))
                     (p (- n 1))
                     (f n))))
             (f (n)
               (setq x (revloop x n (list-tail x n)))
               (push x perms))
             (revloop (x n y)
               (if (zerop n)
                   y
                   (revloop (cdr x) (- n 1) (cons (car x) y))))
             (list-tail (x n)
               (if (zerop n)
                   x
                   (list-tail (cdr x) (- n 1)))))
      (p (length x))
      perms)))

(defun sumlists (x)
  (do ((x x (cdr x))
       (sum 0 (do ((y (car x) (cdr y))
                   (sum sum (+ sum (car y))))
                  ((null y) sum))))
      ((null x) sum)))

(defun one-to (n)
  (do ((n n (- n 1))
       (l '() (cons n l)))
      ((zerop n) l)))

(defun bench-run (size)
  (let ((n (car size)) (result nil))
    (dotimes (i (cadr size) result)
      (let ((perms (permutations (one-to n))))
        (setq result (list (length perms) (sumlists perms)))))))

;; n! permutations, each summing to n(n+1)/2.
(defun bench-check (size r)
  (let* ((n (car size)) (count (do ((i n (- i 1)) (f 1 (* f i))) ((zerop i) f))))
    (equal r (list count (* count (/ (* n (+ n 1)) 2))))))
