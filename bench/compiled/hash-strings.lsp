;;; HASH-STRINGS: an EQUAL hash table keyed by strings that differ in a
;;; few characters: filled, looked up (hits and misses), partly emptied.

(defparameter *bench-sizes* '((100000 20) (500 1)))

(defun make-keys (n prefix)
  (let ((v (make-array n)))
    (dotimes (i n v)
      (setf (svref v i) (format nil "~a~d" prefix i)))))

(defun hash-strings (keys misses)
  (declare (simple-vector keys misses))
  (let ((table (make-hash-table :test #'equal)) (found 0) (sum 0))
    (declare (fixnum found sum))
    (dotimes (i (length keys))
      (setf (gethash (svref keys i) table) i))
    (dotimes (i (length keys))
      (let ((v (gethash (svref keys i) table)))
        (when v (setq found (+ found 1) sum (logand (+ sum (the fixnum v)) #xffffff)))))
    (dotimes (i (length misses))
      (when (gethash (svref misses i) table) (setq found (+ found 1))))
    (dotimes (i (length keys))
      (when (evenp i) (remhash (svref keys i) table)))
    (list found sum (hash-table-count table))))

(defun bench-run (size)
  (let ((keys (make-keys (car size) "key-"))
        (misses (make-keys (car size) "miss-"))
        (r nil))
    (dotimes (i (cadr size) r)
      (setq r (hash-strings keys misses)))))

(defun bench-check (size r)
  (let ((n (car size)))
    (equal r (list n (logand (/ (* n (- n 1)) 2) #xffffff) (floor n 2)))))
