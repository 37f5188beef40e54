;;; MANDELBROT-COMPLEX: the grid count of MANDELBROT with the orbit
;;; computed on complex numbers of double floats.

(defparameter *bench-sizes* '(2300 40))

(defconstant max-iterations 200)

(defun mandelbrot-complex (n)
  (declare (fixnum n))
  (let ((count 0) (step (/ 3d0 n)))
    (declare (fixnum count) (double-float step))
    (dotimes (i n count)
      (dotimes (j n)
        (let ((c (complex (- (* j step) 2d0) (- (* i step) 1.5d0)))
              (z (complex 0d0 0d0))
              (k 0))
          (declare (fixnum k))
          (loop
            (when (or (= k max-iterations)
                      (> (+ (* (realpart z) (realpart z)) (* (imagpart z) (imagpart z))) 4d0))
              (return))
            (setq z (+ (* z z) c) k (+ k 1)))
          (when (= k max-iterations) (setq count (+ count 1))))))))

(defun bench-run (n) (mandelbrot-complex n))

(defparameter *expected* '((2300 . 897063) (40 . 281)))

(defun bench-check (n r) (eql r (cdr (assoc n *expected*))))
