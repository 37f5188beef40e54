;;; ARRAYS-3D: three cubes of small integers made in the function that
;;; loops over them, one the element-wise sum of the other two, over and
;;; over; only the size is declared, a fixnum, as the programs that
;;; measure this write it.

(defparameter *bench-sizes* '((100 60) (5 2)))

(defun bench-3d-arrays (size runs)
  (declare (fixnum size))
  (let* ((dimensions (list size size size))
         (ones (make-array dimensions :element-type '(integer 0 1000) :initial-element 1))
         (twos (make-array dimensions :element-type '(integer 0 1000) :initial-element 2))
         (threes (make-array dimensions :element-type '(integer 0 2000))))
    (dotimes (run runs)
      (dotimes (i size)
        (dotimes (j size)
          (dotimes (k size)
            (setf (aref threes i j k) (+ (aref ones i j k) (aref twos i j k))))))
      (assert (eql 3 (aref threes 3 3 3))))
    (let ((sum 0))
      (dotimes (i size)
        (dotimes (j size)
          (dotimes (k size)
            (incf sum (aref threes i j k)))))
      sum)))

(defun bench-run (size) (bench-3d-arrays (car size) (cadr size)))

(defun bench-check (size r) (eql r (* 3 (expt (car size) 3))))
