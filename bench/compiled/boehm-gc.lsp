;;; BOEHM-GC: the binary-tree allocation benchmark of Boehm's GCBench: a
;;; long-lived tree of depth 16 and an array of doubles stay alive while
;;; trees of depth 4 to 16 are built top down (populated) and bottom up,
;;; each as often as makes the same number of nodes.

(defparameter *bench-sizes* '((16 16) (10 8)))

(defstruct node (left nil) (right nil) (i 0) (j 0))

(defun tree-size (depth) (- (expt 2 (1+ depth)) 1))

(defun iterations (depth stretch)
  (floor (* 2 (tree-size stretch)) (tree-size depth)))

(defun populate (depth node)
  (when (> depth 0)
    (setf (node-left node) (make-node)
          (node-right node) (make-node))
    (populate (1- depth) (node-left node))
    (populate (1- depth) (node-right node))))

(defun make-tree (depth)
  (if (<= depth 0)
      (make-node)
      (make-node :left (make-tree (1- depth)) :right (make-tree (1- depth)))))

(defun count-nodes (node)
  (if (null node) 0 (+ 1 (count-nodes (node-left node)) (count-nodes (node-right node)))))

(defun time-construction (depth stretch)
  (let ((n (iterations depth stretch)) (c 0))
    (dotimes (i n)
      (let ((temp (make-node)))
        (populate depth temp)
        (incf c (count-nodes temp))))
    (dotimes (i n)
      (incf c (count-nodes (make-tree depth))))
    c))

(defun bench-run (size)
  (let* ((stretch (first size)) (max-depth (second size))
         (counts (list (count-nodes (make-tree stretch))))
         (long-lived (make-node))
         (array (make-array 500000 :element-type 'double-float :initial-element 0d0)))
    (populate max-depth long-lived)
    (dotimes (i (floor (length array) 2)) (setf (aref array i) (/ 1d0 (1+ i))))
    (do ((d 4 (+ d 2))) ((> d max-depth)) (push (time-construction d stretch) counts))
    (list (nreverse counts) (count-nodes long-lived) (aref array 1000))))

(defun bench-check (size r)
  (let ((stretch (first size)) (max-depth (second size)))
    (equal r (list (cons (tree-size stretch)
                         (do ((d 4 (+ d 2)) (l nil))
                             ((> d max-depth) (nreverse l))
                           (push (* 2 (iterations d stretch) (tree-size d)) l)))
                   (tree-size max-depth)
                   (/ 1d0 1001)))))
