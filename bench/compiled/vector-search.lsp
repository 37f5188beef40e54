;;; VECTOR-SEARCH: FIND, POSITION (forward and from the end), COUNT and
;;; FIND-IF / POSITION-IF with #'= and with predicates, over a vector of a
;;; million small integers.  The targets lie near the far end of each
;;; search, so every call walks almost the whole vector.

(defparameter *bench-sizes* '((1000000 10) (2000 2)))

;; Element i is a residue below 1000; 1000 sits near the end and 1001
;; near the start, so that the forward searches for the one and the
;; backward searches for the other each visit nearly every element.
(defun make-data (n)
  (let ((v (make-array n)))
    (dotimes (i n) (setf (svref v i) (mod (* i 37) 1000)))
    (setf (svref v (- n 7)) 1000)
    (setf (svref v 5) 1001)
    v))

(defun search-once (v limit)
  (declare (fixnum limit))
  (list (find 1000 v :test #'=)
        (position 1000 v :test #'=)
        (position 1001 v :test #'= :from-end t)
        (position 1000 v)
        (count 999 v :test #'eql)
        (find-if #'(lambda (x) (>= (the fixnum x) limit)) v :start 10)
        (position-if #'(lambda (x) (> (the fixnum x) limit)) v :from-end t)
        (position-if #'minusp v)))

(defun bench-run (size)
  (let ((v (make-data (car size))) (r nil))
    (dotimes (k (cadr size) r)
      (setq r (search-once v 1000)))))

(defun bench-check (size r)
  (let* ((n (car size))
         (nines (let ((c 0))
                  (dotimes (i n c)
                    (when (and (= (mod (* i 37) 1000) 999) (/= i 5) (/= i (- n 7)))
                      (incf c))))))
    (equal r (list 1000 (- n 7) 5 (- n 7) nines 1000 5 nil))))
