;;; TRAVERSE: a graph of structures with pseudo-random links, built once
;;; and then walked depth first many times, each walk flipping a mark.

(defparameter *bench-sizes* '((40000 600) (3 50)))

(defstruct node
  (sons nil)
  (mark nil)
  (id 0 :type fixnum))

(defvar *seed* 0)

(defun next-random (n)
  (declare (fixnum n))
  (setq *seed* (mod (+ (* *seed* 2053) 13849) 65536))
  (mod *seed* n))

;; NODES nodes; each gets three sons chosen at random among all nodes, and
;; node i also links to node i+1 so that every node is reachable.
(defun build-graph (nodes)
  (setq *seed* 21)
  (let ((v (make-array nodes)))
    (dotimes (i nodes) (setf (aref v i) (make-node :id i)))
    (dotimes (i nodes)
      (let ((n (aref v i)))
        (when (< (+ i 1) nodes) (push (aref v (+ i 1)) (node-sons n)))
        (dotimes (k 3) (push (aref v (next-random nodes)) (node-sons n)))))
    v))

;; Visits every node reachable from NODE whose mark is not MARK, sets it,
;; and returns the count of nodes visited.
(defun traverse (node mark)
  (if (eq (node-mark node) mark)
      0
      (let ((count 1))
        (declare (fixnum count))
        (setf (node-mark node) mark)
        (dolist (son (node-sons node) count)
          (setq count (+ count (the fixnum (traverse son mark))))))))

(defun bench-run (size)
  (let ((v (build-graph (cadr size))) (total 0) (mark t))
    (declare (fixnum total))
    (dotimes (i (car size) total)
      (setq total (+ total (the fixnum (traverse (aref v 0) mark))))
      (setq mark (not mark)))))

;; Every node is reachable, so each walk visits all of them once.
(defun bench-check (size r) (eql r (* (car size) (cadr size))))
