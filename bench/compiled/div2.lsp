;;; DIV2: a list of 200 NILs halved again and again, once by a DO loop that
;;; pushes every other element and once by a recursion down the CDDRs, as
;;; the classic test of list consing and walking writes it: no
;;; declarations.

(defparameter *bench-sizes* '((200 400000) (200 10)))

(defun create-n (n)
  (do ((n n (1- n))
       (a () (push () a)))
      ((= n 0) a)))

(defun iterative-div2 (l)
  (do ((l l (cddr l))
       (a () (push (car l) a)))
      ((null l) a)))

(defun recursive-div2 (l)
  (cond ((null l) ())
        (t (cons (car l) (recursive-div2 (cddr l))))))

(defun bench-run (size)
  (let ((l (create-n (car size))) (total 0))
    (dotimes (i (cadr size))
      (setq total (+ total (length (iterative-div2 l)) (length (recursive-div2 l)))))
    total))

(defun bench-check (size r) (eql r (* (cadr size) (car size))))
