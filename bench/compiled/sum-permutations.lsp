;;; SUM-PERMUTATIONS: Zaks's permutation generator makes the list of all
;;; permutations of (1 .. 9), sharing their tails, and the elements of
;;; every permutation are summed; done several times, so that most of the
;;; conses die in between.

(defparameter *bench-sizes* '((9 3) (5 1)))

(defun permutations (x0)
  (let ((x x0) (perms (list x0)))
    (labels ((p (n)
               (when (> n 1)
                 (do ((j (- n 1) (- j 1)))
                     ((zerop j) (p (- n 1)))
                   (p (- n 1))
                   (f n))))
             (f (n)
               (setq x (revloop x n (nthcdr n x)))
               (push x perms))
             (revloop (x n y)
               (if (zerop n) y (revloop (cdr x) (- n 1) (cons (car x) y)))))
      (p (length x))
      perms)))

(defun sum-lists (x)
  (let ((sum 0))
    (dolist (l x sum)
      (dolist (e l) (setq sum (+ sum e))))))

(defun one-to (n)
  (let ((l nil))
    (do ((i n (- i 1))) ((zerop i) l) (push i l))))

(defun bench-run (size)
  (let ((r 0))
    (dotimes (k (cadr size) r)
      (setq r (sum-lists (permutations (one-to (car size))))))))

(defun bench-check (size r)
  (let ((n (car size)) (f 1))
    (do ((i 1 (+ i 1))) ((> i n)) (setq f (* f i)))
    (= r (* f (/ (* n (1+ n)) 2)))))
