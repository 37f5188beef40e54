;;; STRUCT-DISPATCH: a scheduler's step as users write it, a TYPECASE over
;;; structure types (one chain of three, a sibling, one alone; their
;;; counters typed slots, as such programs declare them) and the
;;; predicates DEFSTRUCT made, over a ring of mixed objects, with no
;;; declarations.

(defparameter *bench-sizes* '((3000000) (1000)))

(defstruct item (count 0 :type fixnum))
(defstruct (device (:include item)) (ticks 0 :type fixnum))
(defstruct (handler (:include item)) (work 0 :type fixnum))
(defstruct (idler (:include handler)) (naps 0 :type fixnum))
(defstruct waiter (due 0 :type fixnum))

(defun make-ring ()
  (let ((l (list (make-device) (make-waiter) (make-handler) (make-idler) (make-item)
                 (make-waiter) (make-idler) 'nothing)))
    (setf (cdr (last l)) l)
    l))

(defun step-object (x)
  (typecase x
    (waiter (incf (waiter-due x)) 1)
    (idler (incf (idler-naps x)) 2)
    (handler (incf (handler-work x)) 3)
    (device (incf (device-ticks x)) 4)
    (item (incf (item-count x)) 5)
    (t 0)))

(defun bench-run (size)
  (let ((ring (make-ring)) (sum 0) (items 0))
    (dotimes (i (car size))
      (let ((x (car ring)))
        (setq sum (logand (+ sum (step-object x)) #xfffffff))
        (when (item-p x) (setq items (1+ items)))
        (when (and (handler-p x) (not (idler-p x))) (setq items (+ items 2))))
      (setq ring (cdr ring)))
    (list sum items)))

;; Per 8 objects: 4+1+3+2+5+1+2+0 = 18; items 5 of them, plain handlers 1.
(defun bench-check (size r)
  (let* ((n (car size)) (rounds (floor n 8)) (rest (mod n 8))
         (steps '(4 1 3 2 5 1 2 0)) (items '(1 0 3 1 1 0 1 0)))
    (equal r (list (logand (+ (* 18 rounds) (reduce #'+ (subseq steps 0 rest))) #xfffffff)
                   (+ (* 7 rounds) (reduce #'+ (subseq items 0 rest)))))))
