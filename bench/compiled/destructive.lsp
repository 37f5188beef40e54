;;; DESTRUCTIVE: list surgery, NCONC, RPLACA/RPLACD and destructive
;;; reversal on a list of lists built once, so that the work is pointer
;;; updates, not consing.

(defparameter *bench-sizes* '(9000 3))

(defun make-rows (rows len)
  (let ((l nil))
    (dotimes (i rows l)
      (let ((row nil))
        (dotimes (j len) (push (+ i j) row))
        (push row l)))))

;; One pass: every row is reversed in place and its first element moved
;; to its end; then the rows themselves are reversed and each row gets
;; the head of the next one spliced in and taken out again.
(defun shuffle-rows (l)
  (do ((p l (cdr p))) ((null p))
    (let* ((row (nreverse (car p)))
           (first row)
           (rest (cdr row)))
      (if rest
          (progn (rplacd first nil)
                 (setq row (nconc rest first)))
          (setq row first))
      (rplaca p row)))
  (setq l (nreverse l))
  (do ((p l (cdr p))) ((null (cdr p)) l)
    (let* ((a (car p)) (b (cadr p)) (cell (list (car b))))
      (rplaca cell (car b))
      (setf (car p) (nconc a cell))
      ;; take the spliced cell out again
      (let ((q (car p)))
        (do () ((eq (cddr q) nil))
          (setq q (cdr q)))
        (rplacd q nil)))))

(defun checksum (l)
  (let ((s 0) (k 1))
    (declare (fixnum s k))
    (dolist (row l s)
      (dolist (x row)
        (setq s (logand (+ s (* k (the fixnum x))) #xfffff))
        (setq k (logand (+ k 7) 1023))))))

(defun bench-run (n)
  (let ((l (make-rows 100 100)))
    (dotimes (i n) (setq l (shuffle-rows l)))
    (list (length l) (length (car l)) (checksum l))))

;; The same passes on vectors: each pass rotates every row left by one
;; after reversing it, then reverses the order of the rows.  Position p
;; starts with the row made for 99 - p.  A pass undoes the one before it
;; (reversing a row rotated left gives its reverse rotated right), so two
;; more passes than the parity of n give the state after n.
(defun bench-check (n r)
  (let ((rows (make-array 100)))
    (dotimes (p 100)
      (let ((v (make-array 100)))
        (dotimes (j 100) (setf (aref v j) (+ (- 99 p) (- 99 j))))
        (setf (aref rows p) v)))
    (dotimes (k (+ 2 (mod n 2)))
      (dotimes (p 100)
        (let* ((v (reverse (aref rows p)))
               (w (make-array 100)))
          (dotimes (j 99) (setf (aref w j) (aref v (+ j 1))))
          (setf (aref w 99) (aref v 0))
          (setf (aref rows p) w)))
      (setq rows (reverse rows)))
    (equal r (list 100 100 (checksum (map 'list #'(lambda (v) (coerce v 'list)) rows))))))
