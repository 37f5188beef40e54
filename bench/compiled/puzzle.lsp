;;; PUZZLE: Baskett's packing puzzle: fill a 5x5x5 box with thirteen
;;; 4x2x1 blocks, three 3x1x1 blocks, one 2x2x1 and one 2x2x2 block, by
;;; depth-first search that always fills the lowest empty cell, on a
;;; board vector and tables of the pieces' cells in each orientation.

(defparameter *bench-sizes* '(300 1))

(defconstant side 5)
(defconstant cells 125)

(defvar *board*)        ; T where a cell is filled
(defvar *shapes*)       ; per orientation: a vector of cell offsets
(defvar *fits*)         ; per orientation: a bit vector, 1 where its lowest cell may go
(defvar *class-of*)     ; per orientation: its class of piece
(defvar *left*)         ; per class: pieces not yet placed
(defvar *trials*)

(defun cell (x y z) (+ x (* side y) (* side side z)))

;; The orientations of a box of dimensions DIMS: each distinct permutation.
(defun orientations (dims)
  (let ((result nil))
    (dolist (p '((0 1 2) (0 2 1) (1 0 2) (1 2 0) (2 0 1) (2 1 0)) result)
      (let ((d (list (nth (car p) dims) (nth (cadr p) dims) (nth (caddr p) dims))))
        (unless (member d result :test #'equal) (push d result))))))

(defun setup ()
  (let ((shapes nil) (fits nil) (classes nil) (class 0))
    (dolist (dims '((4 2 1) (3 1 1) (2 2 1) (2 2 2)))
      (dolist (d (orientations dims))
        (let ((offsets nil) (fit (make-array cells :element-type 'bit :initial-element 0)))
          (dotimes (z (caddr d))
            (dotimes (y (cadr d))
              (dotimes (x (car d))
                (push (cell x y z) offsets))))
          (dotimes (z (- side (caddr d) -1))
            (dotimes (y (- side (cadr d) -1))
              (dotimes (x (- side (car d) -1))
                (setf (sbit fit (cell x y z)) 1))))
          (push (coerce (nreverse offsets) 'simple-vector) shapes)
          (push fit fits)
          (push class classes)))
      (setq class (+ class 1)))
    (setq *shapes* (coerce (nreverse shapes) 'simple-vector)
          *fits* (coerce (nreverse fits) 'simple-vector)
          *class-of* (coerce (nreverse classes) 'simple-vector))))

(defun fitsp (shape at)
  (declare (simple-vector shape) (fixnum at))
  (let ((board *board*))
    (declare (simple-vector board))
    (dotimes (i (length shape) t)
      (when (svref board (+ at (the fixnum (svref shape i)))) (return nil)))))

(defun place (shape at value)
  (declare (simple-vector shape) (fixnum at))
  (let ((board *board*))
    (declare (simple-vector board))
    (dotimes (i (length shape))
      (setf (svref board (+ at (the fixnum (svref shape i)))) value))))

;; Fills the board from cell AT on; true when it can be filled.
(defun trial (at)
  (declare (fixnum at))
  (let ((board *board*))
    (declare (simple-vector board))
    (do () ((or (= at cells) (null (svref board at)))) (setq at (+ at 1)))
    (if (= at cells)
        t
        (dotimes (k (length *shapes*) nil)
          (let ((class (svref *class-of* k)) (shape (svref *shapes* k)))
            (declare (fixnum class))
            (when (and (> (the fixnum (svref *left* class)) 0)
                       (= 1 (sbit (svref *fits* k) at))
                       (fitsp shape at))
              (setq *trials* (+ *trials* 1))
              (place shape at t)
              (setf (svref *left* class) (- (the fixnum (svref *left* class)) 1))
              (when (trial at) (return t))
              (setf (svref *left* class) (+ (the fixnum (svref *left* class)) 1))
              (place shape at nil)))))))

(defun solve ()
  (setq *board* (make-array cells :initial-element nil)
        *left* (vector 13 3 1 1)
        *trials* 0)
  (list (trial 0) *trials* (every #'identity *board*) (coerce *left* 'list)))

(defun bench-run (n)
  (setup)
  (let ((r nil))
    (dotimes (i n r) (setq r (solve)))))

(defun bench-check (n r) (declare (ignore n)) (equal r '(t 16627 t (0 0 0 0))))
