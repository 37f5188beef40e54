;;; LISTWALK-MIXED: a list of two million fixnums built while the program
;;; also makes other objects that die young (short lists, a vector, a
;;; float), so that collections run during the build and the list's conses
;;; are placed among cells the collector freed; then the list is walked
;;; many times with LENGTH and DOLIST.

(defparameter *bench-sizes* '((2000000 20) (1000 1)))

(defvar *keep* nil)

;; The list of 0 .. n-1, each cons made between other short-lived objects.
(defun build-mixed (n)
  (let ((l nil))
    (dotimes (i n l)
      (setq *keep* (list i i i i))
      (when (zerop (logand i 7)) (setq *keep* (make-array 4 :initial-element i)))
      (when (zerop (logand i 15)) (setq *keep* (* 1.5d0 i)))
      (push (- n i 1) l))))

(defun walk-sum (l)
  (let ((s 0))
    (declare (fixnum s))
    (dolist (x l s)
      (setq s (logand (+ s (the fixnum x)) #xffffff)))))

(defun bench-run (size)
  (let* ((n (car size)) (l (build-mixed n)) (r nil))
    (setq *keep* nil)
    (dotimes (k (cadr size) r)
      (setq r (list (length l) (walk-sum l) (length l))))))

(defun bench-check (size r)
  (let ((n (car size)))
    (equal r (list n (logand (/ (* n (- n 1)) 2) #xffffff) n))))
