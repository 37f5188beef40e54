;;; TRIANGLE: the triangular peg solitaire of fifteen holes, some holes
;;; (one, for the full size) empty at the start: counts every sequence of jumps that leaves a single
;;; peg, by exhaustive search over a board vector and a table of moves.

(defparameter *bench-sizes* '(((0) 5) ((0 1 3 4 5 6) 1)))

(defvar *board*)
(defvar *from*)
(defvar *over*)
(defvar *to*)
(defvar *moves*)

(defun hole (row col) (+ (/ (* row (+ row 1)) 2) col))

;; The 36 jumps: from a hole over a neighbour to the hole beyond, in the
;; six directions of the triangle.
(defun make-moves ()
  (let ((moves nil))
    (dotimes (row 5)
      (dotimes (col (+ row 1))
        (dolist (d '((0 1) (0 -1) (1 0) (1 1) (-1 0) (-1 -1)))
          (let ((r2 (+ row (* 2 (car d)))) (c2 (+ col (* 2 (cadr d)))))
            (when (and (<= 0 r2 4) (<= 0 c2 r2))
              (push (list (hole row col) (hole (+ row (car d)) (+ col (cadr d))) (hole r2 c2))
                    moves))))))
    (setq moves (nreverse moves))
    (setq *moves* (length moves))
    (setq *from* (make-array *moves*) *over* (make-array *moves*) *to* (make-array *moves*))
    (let ((i 0))
      (dolist (m moves)
        (setf (svref *from* i) (car m) (svref *over* i) (cadr m) (svref *to* i) (caddr m))
        (setq i (+ i 1))))))

;; Number of ways to finish from the current board with PEGS pegs on it.
(defun solutions (pegs)
  (declare (fixnum pegs))
  (if (= pegs 1)
      1
      (let ((count 0) (board *board*) (from *from*) (over *over*) (to *to*))
        (declare (fixnum count) (simple-vector board from over to))
        (dotimes (i *moves* count)
          (let ((f (svref from i)) (o (svref over i)) (d (svref to i)))
            (when (and (eql (svref board f) 1) (eql (svref board o) 1) (eql (svref board d) 0))
              (setf (svref board f) 0 (svref board o) 0 (svref board d) 1)
              (setq count (+ count (the fixnum (solutions (- pegs 1)))))
              (setf (svref board f) 1 (svref board o) 1 (svref board d) 0)))))))

(defun bench-run (size)
  (make-moves)
  (let ((r 0))
    (dotimes (i (cadr size) r)
      (setq *board* (make-array 15 :initial-element 1))
      (dolist (h (car size)) (setf (svref *board* h) 0))
      (setq r (solutions (- 15 (length (car size))))))))

(defparameter *expected* '(((0) . 29760) ((4) . 1550) ((0 1 3 4 5 6) . 194)))

(defun bench-check (size r) (eql r (cdr (assoc (car size) *expected* :test #'equal))))
