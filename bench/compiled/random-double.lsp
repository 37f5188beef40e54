;;; RANDOM-DOUBLE: a Monte Carlo estimate of pi from pairs of random double
;;; floats drawn with RANDOM, then a combined multiple recursive generator
;;; of the MRG32k3a kind, its state kept in double floats, summing its
;;; uniform deviates.

(defparameter *bench-sizes* '((1000000) (1000)))

(defun monte-carlo-pi (n)
  (let ((inside 0))
    (dotimes (i n)
      (let ((x (random 1d0)) (y (random 1d0)))
        (when (<= (+ (* x x) (* y y)) 1d0)
          (incf inside))))
    (/ (* 4d0 inside) n)))

(defvar *s10* 12345d0) (defvar *s11* 12345d0) (defvar *s12* 12345d0)
(defvar *s20* 12345d0) (defvar *s21* 12345d0) (defvar *s22* 12345d0)

(defun mrg32k3a ()
  (let* ((m1 4294967087d0) (m2 4294944443d0)
         (p1 (- (* 1403580d0 *s11*) (* 810728d0 *s10*)))
         (p2 (- (* 527612d0 *s22*) (* 1370589d0 *s20*))))
    (setq p1 (- p1 (* m1 (ffloor p1 m1))))
    (setq *s10* *s11* *s11* *s12* *s12* p1)
    (setq p2 (- p2 (* m2 (ffloor p2 m2))))
    (setq *s20* *s21* *s21* *s22* *s22* p2)
    (if (<= p1 p2)
        (* (+ (- p1 p2) m1) 2.328306549295728d-10)
        (* (- p1 p2) 2.328306549295728d-10))))

(defun mrg-sum (n)
  (setq *s10* 12345d0 *s11* 12345d0 *s12* 12345d0
        *s20* 12345d0 *s21* 12345d0 *s22* 12345d0)
  (let ((s 0d0))
    (dotimes (i n s) (setq s (+ s (mrg32k3a))))))

(defun bench-run (size)
  (list (monte-carlo-pi (car size)) (mrg-sum (car size))))

(defun bench-check (size r)
  (let ((n (car size)))
    (and (< (abs (- (first r) pi)) (/ 20 (sqrt n)))
         (< (abs (- (/ (second r) n) 0.5d0)) (/ 5 (sqrt n))))))
