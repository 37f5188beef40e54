;;; ARRAYS-1D: three vectors of small integers made in the function that
;;; loops over them, one the element-wise sum of the other two, over and
;;; over; only the size is declared, a fixnum, as the programs that
;;; measure this write it.  At the end SEARCH looks for a pattern that is
;;; not there (once: done after each run, the search would take most of the
;;; time and the loop would not be measured).

(defparameter *bench-sizes* '((100000 2000) (100 2)))

(defun bench-1d-arrays (size runs)
  (declare (fixnum size))
  (let ((ones (make-array size :element-type '(integer 0 1000) :initial-element 1))
        (twos (make-array size :element-type '(integer 0 1000) :initial-element 2))
        (threes (make-array size :element-type '(integer 0 2000))))
    (dotimes (run runs)
      (dotimes (pos size)
        (setf (aref threes pos) (+ (aref ones pos) (aref twos pos)))))
    (assert (null (search (list 4 5 6) threes)))
    (list (aref threes 0) (aref threes (1- size)) (reduce #'+ threes))))

(defun bench-run (size) (bench-1d-arrays (car size) (cadr size)))

(defun bench-check (size r) (equal r (list 3 3 (* 3 (car size)))))
