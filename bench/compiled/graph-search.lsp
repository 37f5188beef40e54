;;; GRAPH-SEARCH: breadth-first search over a maze on a grid, the way a
;;; textbook writes it: the cells are (x . y) conses, kept in EQUAL hash
;;; tables (the walls, the distance of each cell reached, its parent), the
;;; queue is a list with a pointer to its last cons, and the path is found
;;; again by following the parents back from the goal.

(defparameter *bench-sizes* '((120 20) (12 1)))

;; A wall at about a third of the cells, the same for each run: a linear
;; congruential generator of the program's own.
(defun make-walls (n)
  (let ((walls (make-hash-table :test #'equal))
        (seed 12345))
    (dotimes (x n)
      (dotimes (y n)
        (setq seed (mod (+ (* seed 1103515245) 12345) 2147483648))
        (when (and (< (mod (floor seed 65536) 100) 30)
                   (not (and (= x 0) (= y 0)))
                   (not (and (= x (- n 1)) (= y (- n 1)))))
          (setf (gethash (cons x y) walls) t))))
    walls))

(defun neighbours (cell n walls)
  (let ((x (car cell)) (y (cdr cell)) (result '()))
    (dolist (d '((1 . 0) (-1 . 0) (0 . 1) (0 . -1)) result)
      (let ((nx (+ x (car d))) (ny (+ y (cdr d))))
        (when (and (>= nx 0) (< nx n) (>= ny 0) (< ny n))
          (let ((next (cons nx ny)))
            (unless (gethash next walls)
              (push next result))))))))

;; The distance table and the parent table of a search from start.
(defun bfs (start n walls)
  (let ((dist (make-hash-table :test #'equal))
        (parent (make-hash-table :test #'equal))
        (queue (list start)))
    (let ((tail queue))
      (setf (gethash start dist) 0)
      (loop
        (when (null queue) (return))
        (let ((cell (pop queue)))
          (dolist (next (neighbours cell n walls))
            (unless (gethash next dist)
              (setf (gethash next dist) (+ 1 (gethash cell dist)))
              (setf (gethash next parent) cell)
              (let ((new (list next)))
                (if (null queue)
                    (setq queue new tail new)
                    (setf (cdr tail) new tail new))))))))
    (values dist parent)))

(defun path-to (goal parent)
  (let ((path (list goal)))
    (loop
      (let ((p (gethash (car path) parent)))
        (if p (push p path) (return path))))))

(defun search-maze (n walls)
  (multiple-value-bind (dist parent) (bfs '(0 . 0) n walls)
    (let ((goal (cons (- n 1) (- n 1)))
          (far 0)
          (total 0))
      (maphash #'(lambda (cell d)
                   (declare (ignore cell))
                   (setq total (+ total d))
                   (when (> d far) (setq far d)))
               dist)
      (list (hash-table-count dist) far total
            (let ((d (gethash goal dist)))
              (if d (length (path-to goal parent)) nil))))))

(defun bench-setup (size)
  (list (car size) (cadr size) (make-walls (car size))))

(defun bench-run (input)
  (let ((n (first input)) (walls (third input)) (r nil))
    (dotimes (i (second input) r)
      (setq r (search-maze n walls)))))

;; The same figures by a search of another kind: rounds of relaxation over
;; an array, each cell one more than its least reached neighbour, until
;; nothing changes.
(defun bench-check (size r)
  (let* ((n (car size))
         (walls (make-walls n))
         (dist (make-array (list n n) :initial-element nil))
         (changed t))
    (setf (aref dist 0 0) 0)
    (loop
      (unless changed (return))
      (setq changed nil)
      (dotimes (x n)
        (dotimes (y n)
          (unless (gethash (cons x y) walls)
            (dolist (next (neighbours (cons x y) n walls))
              (let ((dn (aref dist (car next) (cdr next))))
                (when (and dn (or (null (aref dist x y)) (< (+ dn 1) (aref dist x y))))
                  (setf (aref dist x y) (+ dn 1) changed t))))))))
    (let ((count 0) (far 0) (total 0))
      (dotimes (x n)
        (dotimes (y n)
          (let ((d (aref dist x y)))
            (when d (setq count (+ count 1) total (+ total d) far (max far d))))))
      (equal r (list count far total
                     (let ((d (aref dist (- n 1) (- n 1)))) (if d (+ d 1) nil)))))))
