;;; MANDELBROT-BITS: the Mandelbrot set as a bitmap, one bit a pixel, eight
;;; pixels a byte, written as its users write it: double-float variables
;;; declared, the grid's coordinates computed from undeclared integers, a
;;; DO of at most 50 iterations, SETF and INCF.  The result is the
;;; count of the points in the set and a checksum of the bitmap's bytes.

(defparameter *bench-sizes* '(1600 64))

(defun mandelbrot-bits (n)
  (declare (type fixnum n))
  (let* ((row-bytes (ceiling n 8))
         (bits (make-array (* n row-bytes) :element-type '(unsigned-byte 8) :initial-element 0)))
    (dotimes (y n)
      (let ((ci (- (/ (* 2.0d0 y) n) 1.0d0)))
        (declare (type double-float ci))
        (dotimes (x n)
          (let ((cr (- (/ (* 2.0d0 x) n) 1.5d0))
                (zr 0.0d0) (zi 0.0d0) (tr 0.0d0) (ti 0.0d0)
                (i 0))
            (declare (type double-float cr zr zi tr ti) (type fixnum i))
            (do () ((or (>= i 50) (> (+ tr ti) 4.0d0)))
              (setf zi (+ (* 2.0d0 zr zi) ci)
                    zr (+ (- tr ti) cr)
                    tr (* zr zr)
                    ti (* zi zi))
              (incf i))
            (when (<= (+ tr ti) 4.0d0)
              (let ((index (+ (* y row-bytes) (floor x 8))))
                (setf (aref bits index)
                      (logior (aref bits index) (ash 128 (- (mod x 8)))))))))))
    bits))

(defun bench-run (n)
  (let ((bits (mandelbrot-bits n)) (points 0) (sum 0))
    (dotimes (i (length bits))
      (incf points (logcount (aref bits i)))
      (setq sum (mod (+ (* sum 31) (aref bits i)) 1000000007)))
    (list points sum)))

(defparameter *expected* '((1600 . (1016148 209816799)) (64 . (1626 268458020))))

(defun bench-check (n r) (equal r (cdr (assoc n *expected*))))
