;;; FFT-SINGLE: the classic fast Fourier transform benchmark, written as
;;; its users write it: PROG with GO, one-based single-float arrays of
;;; 1025 elements declared (SIMPLE-ARRAY SINGLE-FLOAT (1025)), single-float
;;; and fixnum variables.  Each round transforms a signal and then, through
;;; the same function with the parts swapped, back again; scaling by 1/1024
;;; must give the signal back, within the rounding of single floats.

(defparameter *bench-sizes* '(20000 2))

(defvar *re* (make-array 1025 :element-type 'single-float :initial-element 0.0))
(defvar *im* (make-array 1025 :element-type 'single-float :initial-element 0.0))

(defun fft (areal aimag)
  (declare (type (simple-array single-float (1025)) areal aimag))
  (prog ((ar areal) (ai aimag) (i 0) (j 0) (k 0) (m 0) (n 0) (le 0) (le1 0)
         (ip 0) (nv2 0) (nm1 0) (ur 0.0) (ui 0.0) (wr 0.0) (wi 0.0) (tr 0.0) (ti 0.0))
     (declare (type fixnum i j k n nv2 nm1 m le le1 ip))
     (declare (type (simple-array single-float (1025)) ar ai))
     (declare (single-float ur ui wr wi tr ti))
     (setq n (1- (array-dimension ar 0))
           nv2 (floor n 2)
           nm1 (1- n)
           m 0
           i 1)
   l1 (cond ((< i n)
             (setq m (1+ m)
                   i (+ i i))
             (go l1)))
     (cond ((not (equal n (expt 2 m)))
            (error "array size not a power of two.")))
     ;; interchange elements in bit-reversed order
     (setq j 1
           i 1)
   l3 (cond ((< i j)
             (setq tr (aref ar j)
                   ti (aref ai j))
             (setf (aref ar j) (aref ar i))
             (setf (aref ai j) (aref ai i))
             (setf (aref ar i) tr)
             (setf (aref ai i) ti)))
     (setq k nv2)
   l6 (cond ((< k j)
             (setq j (- j k)
                   k (/ k 2))
             (go l6)))
     (setq j (+ j k)
           i (1+ i))
     (cond ((< i n)
            (go l3)))
     ;; loop through the stages
     (do ((l 1 (1+ l)))
         ((> l m))
       (declare (type fixnum l))
       (setq le (expt 2 l)
             le1 (floor le 2)
             ur 1.0
             ui 0.0
             wr (coerce (cos (/ pi (float le1))) 'single-float)
             wi (coerce (sin (/ pi (float le1))) 'single-float))
       ;; loop through the butterflies
       (do ((j 1 (1+ j)))
           ((> j le1))
         (declare (type fixnum j))
         ;; do a butterfly
         (do ((i j (+ i le)))
             ((> i n))
           (declare (type fixnum i))
           (setq ip (+ i le1)
                 tr (- (* (aref ar ip) ur)
                       (* (aref ai ip) ui))
                 ti (+ (* (aref ar ip) ui)
                       (* (aref ai ip) ur)))
           (setf (aref ar ip) (- (aref ar i) tr))
           (setf (aref ai ip) (- (aref ai i) ti))
           (setf (aref ar i) (+ (aref ar i) tr))
           (setf (aref ai i) (+ (aref ai i) ti)))
         (setq tr (- (* ur wr) (* ui wi))
               ti (+ (* ur wi) (* ui wr))
               ur tr
               ui ti)))
     (return t)))

(defun signal-at (i) (float (- (mod (* i 7) 13) 6)))

;; The signal in the real parts, zeros in the imaginary ones.
(defun fill-signal (re im)
  (declare (type (simple-array single-float (1025)) re im))
  (do ((i 1 (1+ i))) ((> i 1024))
    (declare (type fixnum i))
    (setf (aref re i) (float (- (mod (* (1- i) 7) 13) 6))
          (aref im i) 0.0)))

(defun scale (a factor)
  (declare (type (simple-array single-float (1025)) a) (single-float factor))
  (do ((i 1 (1+ i))) ((> i 1024))
    (declare (type fixnum i))
    (setf (aref a i) (* (aref a i) factor))))

(defun bench-run (rounds)
  (let ((re *re*) (im *im*) (err 0.0) (peak 0.0))
    (dotimes (r rounds)
      (fill-signal re im)
      (fft re im)
      (setq peak (aref re 1))
      ;; the transform of the parts swapped is the inverse, swapped, times n
      (fft im re)
      (scale re (/ 1.0 1024))
      (scale im (/ 1.0 1024)))
    (dotimes (i 1024)
      (setq err (max err (abs (- (aref re (1+ i)) (signal-at i))) (abs (aref im (1+ i))))))
    (list err peak)))

;; The sum of the signal is the first bin of its transform.
(defun bench-check (rounds r)
  (declare (ignore rounds))
  (let ((sum 0))
    (dotimes (i 1024) (incf sum (- (mod (* i 7) 13) 6)))
    (and (< (car r) 1e-4) (< (abs (- (cadr r) sum)) 0.5))))
