;;; ARRAY3: fill a three-dimensional simple array of fixnums and sum it,
;;; over and over.

(defparameter *bench-sizes* '((45 2200) (4 2)))

(defun fill-and-sum (a k)
  (declare (type (simple-array fixnum (* * *)) a) (fixnum k))
  (let ((d0 (array-dimension a 0)) (d1 (array-dimension a 1)) (d2 (array-dimension a 2)) (sum 0))
    (declare (fixnum d0 d1 d2 sum))
    (dotimes (i d0)
      (dotimes (j d1)
        (dotimes (l d2)
          (setf (aref a i j l) (logand (+ i j l k) 1023)))))
    (dotimes (i d0 sum)
      (dotimes (j d1)
        (dotimes (l d2)
          (setq sum (logand (+ sum (aref a i j l)) #xffffff)))))))

(defun bench-run (size)
  (let* ((n (car size))
         (a (make-array (list n n n) :element-type 'fixnum :initial-element 0))
         (total 0))
    (dotimes (k (cadr size) total)
      (setq total (logand (+ total (fill-and-sum a k)) #xffffff)))))

(defun bench-check (size r)
  ;; How many cells have i + j + l = s, then the sum over s.
  (let* ((n (car size)) (ways (make-array (* 3 n) :initial-element 0)) (total 0))
    (dotimes (i n)
      (dotimes (j n)
        (dotimes (l n) (incf (aref ways (+ i j l))))))
    (dotimes (k (cadr size) (eql r (logand total #xffffff)))
      (dotimes (s (* 3 n))
        (setq total (+ total (* (aref ways s) (logand (+ s k) 1023))))))))
