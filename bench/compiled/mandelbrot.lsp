;;; MANDELBROT: counts the points of a grid over [-2, 1] x [-1.5, 1.5]
;;; whose orbit stays within radius 2 for 200 iterations, the arithmetic
;;; on double floats held in separate real and imaginary variables.

(defparameter *bench-sizes* '(3000 40))

(defconstant max-iterations 200)

(defun mandelbrot (n)
  (declare (fixnum n))
  (let ((count 0) (step (/ 3d0 n)))
    (declare (fixnum count) (double-float step))
    (dotimes (i n count)
      (let ((ci (- (* i step) 1.5d0)))
        (declare (double-float ci))
        (dotimes (j n)
          (let ((cr (- (* j step) 2d0)) (zr 0d0) (zi 0d0) (k 0))
            (declare (double-float cr zr zi) (fixnum k))
            (loop
              (when (or (= k max-iterations) (> (+ (* zr zr) (* zi zi)) 4d0)) (return))
              (let ((next (+ (- (* zr zr) (* zi zi)) cr)))
                (declare (double-float next))
                (setq zi (+ (* 2d0 zr zi) ci) zr next k (+ k 1))))
            (when (= k max-iterations) (setq count (+ count 1)))))))))

(defun bench-run (n) (mandelbrot n))

(defparameter *expected* '((3000 . 1526675) (40 . 281)))

(defun bench-check (n r) (eql r (cdr (assoc n *expected*))))
