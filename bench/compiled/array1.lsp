;;; ARRAY1: fill a one-dimensional simple array of fixnums and sum it, over
;;; and over.

(defparameter *bench-sizes* '((100000 5000) (100 2)))

(defun fill-and-sum (a k)
  (declare (type (simple-array fixnum (*)) a) (fixnum k))
  (let ((n (length a)) (sum 0))
    (declare (fixnum n sum))
    (dotimes (i n)
      (setf (aref a i) (logand (+ i k) 1023)))
    (dotimes (i n sum)
      (setq sum (logand (+ sum (aref a i)) #xffffff)))))

(defun bench-run (size)
  (let ((a (make-array (car size) :element-type 'fixnum :initial-element 0)) (total 0))
    (dotimes (k (cadr size) total)
      (setq total (logand (+ total (fill-and-sum a k)) #xffffff)))))

(defun bench-check (size r)
  ;; The values repeat every 1024 indices: whole periods sum alike.
  (let* ((n (car size)) (periods (floor n 1024)) (total 0))
    (dotimes (k (cadr size) (eql r (logand total #xffffff)))
      (setq total (+ total (* periods (/ (* 1023 1024) 2))))
      (do ((i (* periods 1024) (+ i 1))) ((= i n))
        (setq total (+ total (logand (+ i k) 1023)))))))
