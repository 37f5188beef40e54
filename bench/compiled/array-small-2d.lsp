;;; ARRAY-SMALL-2D: relaxation on a square grid of small integers: each
;;; inner cell becomes the mean of its four neighbours, the border held
;;; fixed, between two grids taken in turn.  The grids' type is not declared
;;; where they are read and written, only the sizes are fixnums.

(defparameter *bench-sizes* '((400 60) (12 3)))

(defun relax (from to n)
  (declare (fixnum n))
  (do ((i 1 (+ i 1))) ((>= i (- n 1)))
    (do ((j 1 (+ j 1))) ((>= j (- n 1)))
      (setf (aref to i j)
            (floor (+ (aref from (- i 1) j) (aref from (+ i 1) j)
                      (aref from i (- j 1)) (aref from i (+ j 1)))
                   4)))))

(defun grid-sum (a n)
  (declare (fixnum n))
  (let ((sum 0))
    (dotimes (i n sum)
      (dotimes (j n)
        (setq sum (+ sum (aref a i j)))))))

;; A hot left edge and a cold grid.
(defun make-grid (n)
  (let ((a (make-array (list n n) :element-type '(integer 0 1000) :initial-element 0)))
    (dotimes (i n a) (setf (aref a i 0) 1000))))

(defun bench-run (size)
  (let* ((n (car size)) (a (make-grid n)) (b (make-grid n)))
    (dotimes (k (cadr size))
      (relax a b n)
      (relax b a n))
    (list (grid-sum a n) (aref a (floor n 2) 1))))

;; The same relaxation on a vector of rows of general vectors.
(defun bench-check (size r)
  (let* ((n (car size))
         (grid #'(lambda ()
                 (let ((rows (make-array n)))
                   (dotimes (i n rows)
                     (setf (svref rows i) (make-array n :initial-element 0))
                     (setf (svref (svref rows i) 0) 1000)))))
         (a (funcall grid)) (b (funcall grid)))
    (flet ((cell (g i j) (svref (svref g i) j)))
      (dotimes (k (* 2 (cadr size)))
        (do ((i 1 (+ i 1))) ((>= i (- n 1)))
          (do ((j 1 (+ j 1))) ((>= j (- n 1)))
            (setf (svref (svref b i) j)
                  (floor (+ (cell a (- i 1) j) (cell a (+ i 1) j) (cell a i (- j 1)) (cell a i (+ j 1)))
                         4))))
        (rotatef a b))
      (let ((sum 0))
        (dotimes (i n) (dotimes (j n) (incf sum (cell a i j))))
        (equal r (list sum (cell a (floor n 2) 1)))))))
