;;; PIDIGITS: the digits of pi from a streaming spigot on exact integers
;;; (a linear fractional transformation composed with the terms of a
;;; series, a digit given out whenever the floor of the state at 3 and at
;;; 4 agree), so that the integers grow to thousands of digits.

(defparameter *bench-sizes* '(3200 30))

(defun pi-digits (count)
  (let ((q 1) (r 0) (tt 1) (k 1) (digits nil) (produced 0))
    ;; the state is the matrix (q r; 0 tt); term k is (k, 4k+2; 0, 2k+1)
    (loop
      (when (= produced count) (return (nreverse digits)))
      (let ((d3 (floor (+ (* q 3) r) tt))
            (d4 (floor (+ (* q 4) r) tt)))
        (if (= d3 d4)
            (progn
              (push d3 digits)
              (setq produced (+ produced 1))
              (setq r (* 10 (- r (* d3 tt))) q (* q 10)))
            (let ((l (+ (* 2 k) 1)))
              (setq r (* l (+ (* 2 q) r)) q (* q k) tt (* tt l) k (+ k 1))))))))

(defun bench-run (n) (pi-digits n))

;; The first thirty digits, and for the full run the sum of all the
;; digits as a check on the rest.
(defun bench-check (n r)
  (and (equal (subseq r 0 30)
              '(3 1 4 1 5 9 2 6 5 3 5 8 9 7 9 3 2 3 8 4 6 2 6 4 3 3 8 3 2 7))
       (or (< n 3200) (= (reduce #'+ r) 14710))))
