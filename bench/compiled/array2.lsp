;;; ARRAY2: fill a two-dimensional simple array of fixnums and sum it, over
;;; and over, row by row.

(defparameter *bench-sizes* '((300 3000) (10 2)))

(defun fill-and-sum (a k)
  (declare (type (simple-array fixnum (* *)) a) (fixnum k))
  (let ((rows (array-dimension a 0)) (cols (array-dimension a 1)) (sum 0))
    (declare (fixnum rows cols sum))
    (dotimes (i rows)
      (dotimes (j cols)
        (setf (aref a i j) (logand (+ i j k) 1023))))
    (dotimes (i rows sum)
      (dotimes (j cols)
        (setq sum (logand (+ sum (aref a i j)) #xffffff))))))

(defun bench-run (size)
  (let* ((n (car size))
         (a (make-array (list n n) :element-type 'fixnum :initial-element 0))
         (total 0))
    (dotimes (k (cadr size) total)
      (setq total (logand (+ total (fill-and-sum a k)) #xffffff)))))

(defun bench-check (size r)
  ;; i + j = s for min(s, 2n-2-s) + 1 cells.
  (let ((n (car size)) (total 0))
    (dotimes (k (cadr size) (eql r (logand total #xffffff)))
      (dotimes (s (- (* 2 n) 1))
        (setq total (+ total (* (+ 1 (min s (- (* 2 n) 2 s))) (logand (+ s k) 1023))))))))
