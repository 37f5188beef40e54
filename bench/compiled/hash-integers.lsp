;;; HASH-INTEGERS: an EQL hash table keyed by fixnums spread by a
;;; multiplicative step: filled, looked up (hits and misses), partly emptied.

(defparameter *bench-sizes* '((200000 25) (500 1)))

(defun hash-integers (n)
  (declare (fixnum n))
  (let ((table (make-hash-table)) (found 0) (sum 0))
    (declare (fixnum found sum))
    (dotimes (i n)
      (setf (gethash (* i 7) table) i))
    (dotimes (i n)
      (let ((v (gethash (* i 7) table)))
        (when v (setq found (+ found 1) sum (logand (+ sum (the fixnum v)) #xffffff)))))
    (dotimes (i n)
      (when (gethash (+ (* i 7) 3) table) (setq found (+ found 1))))
    (dotimes (i n)
      (when (evenp i) (remhash (* i 7) table)))
    (list found sum (hash-table-count table))))

(defun bench-run (size)
  (let ((r nil))
    (dotimes (i (cadr size) r)
      (setq r (hash-integers (car size))))))

(defun bench-check (size r)
  (let ((n (car size)))
    (equal r (list n (logand (/ (* n (- n 1)) 2) #xffffff) (floor n 2)))))
