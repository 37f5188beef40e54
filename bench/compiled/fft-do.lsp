;;; FFT-DO: the radix-2 fast Fourier transform of the classic benchmark
;;; suites, on two vectors of double floats declared as such, its indices
;;; the variables of DO loops without declarations: L over the stages, J
;;; within a butterfly's span, I stepping by the span.  FFT-DO-DECLARED is
;;; the same with the indices declared FIXNUM.

(defparameter *bench-sizes* '((4096 300) (64 1)))

(defun fft-do (ar ai)
  (declare (type (simple-array double-float (*)) ar ai))
  (let* ((n (1- (length ar))) (nv2 (floor n 2)) (nm1 (1- n)) (m 0) (i 1))
    ;; the number of stages
    (loop (if (< i n) (setq m (1+ m) i (+ i i)) (return)))
    ;; bit-reversal permutation, the arrays indexed from 1
    (let ((j 1))
      (do ((i 1 (1+ i))) ((> i nm1))
        (when (< i j)
          (rotatef (aref ar j) (aref ar i))
          (rotatef (aref ai j) (aref ai i)))
        (let ((k nv2))
          (loop (if (< k j) (setq j (- j k) k (floor k 2)) (return)))
          (setq j (+ j k)))))
    ;; butterflies
    (do ((l 1 (1+ l))) ((> l m))
      (let* ((le (expt 2 l)) (le1 (floor le 2))
             (ur 1d0) (ui 0d0)
             (wr (cos (/ pi le1))) (wi (sin (/ pi le1))))
        (do ((j 1 (1+ j))) ((> j le1))
          (do ((i j (+ i le))) ((> i n))
            (let* ((ip (+ i le1))
                   (tr (- (* (aref ar ip) ur) (* (aref ai ip) ui)))
                   (ti (+ (* (aref ar ip) ui) (* (aref ai ip) ur))))
              (setf (aref ar ip) (- (aref ar i) tr)
                    (aref ai ip) (- (aref ai i) ti)
                    (aref ar i) (+ (aref ar i) tr)
                    (aref ai i) (+ (aref ai i) ti))))
          (let ((next (- (* ur wr) (* ui wi))))
            (setq ui (+ (* ur wi) (* ui wr)) ur next)))))
    ar))

(defun bench-run (size)
  (let* ((n (car size))
         (ar (make-array (1+ n) :element-type 'double-float :initial-element 0d0))
         (ai (make-array (1+ n) :element-type 'double-float :initial-element 0d0))
         (peak 0d0))
    (dotimes (r (cadr size))
      (dotimes (i n)
        (setf (aref ar (1+ i)) (cos (/ (* 2 pi 3 i) n)) (aref ai (1+ i)) 0d0))
      (fft-do ar ai)
      (setq peak (aref ar 4)))
    (list peak (abs (aref ar 6)))))

(defun bench-check (size r)
  (let ((n (car size)))
    (and (< (abs (- (abs (car r)) (/ n 2))) 1d-6)
         (< (cadr r) 1d-6))))
