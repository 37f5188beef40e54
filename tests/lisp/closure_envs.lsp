;;; A local function inside a closure reaches what the closure closes over
;;; (variables, blocks, tags and other closures) when the closure has
;;; captured variables of its own before the local function: those cells
;;; are in the closure's frame, not in the environment it was made with.

(:cases
 ;; a variable of the closure's maker, read by a local function of the
 ;; closure after the closure's parameter was captured
 ((let* ((a 7)
         (g #'(lambda (p) (let ((c #'(lambda () p))) (funcall c))
                (flet ((f () a)) (f)))))
    (funcall g 0))
  7)
 ((let* ((a 7) (b 8)
         (g #'(lambda (p q)
                (setq p (let ((c #'(lambda () (+ p q)))) 1))
                (flet ((f (x &optional (y 0) &rest r) (list a b p q x y r))) (f 0 0 0 0)))))
    (funcall g 2 3))
  (7 8 1 3 0 0 (0 0)))
 ;; assigned from the local function, seen after it returns
 ((let* ((a 1)
         (g #'(lambda (p) (let ((c #'(lambda () p))) c)
                (labels ((f (n) (if (= n 0) (setq a (+ a 10)) (f (- n 1))))) (f 3))
                a)))
    (list (funcall g 5) a))
  (11 11))
 ;; a local function inside a local function inside the closure
 ((let* ((a 4)
         (g #'(lambda (p)
                (let ((c #'(lambda () p))) (funcall c))
                (flet ((f () (let ((q 1)) (flet ((g () (+ a q p))) (g))))) (f)))))
    (funcall g 100))
  105)
 ;; a block and a closure of the maker's, reached the same way
 ((let ((k 3))
    (block out
      (let* ((h #'(lambda (x) (* x k)))
             (g #'(lambda (p)
                    (let ((c #'(lambda () p))) (funcall c))
                    (flet ((f () (return-from out (funcall h 5)))) (f))
                    'not-reached)))
        (funcall g 1))))
  15)
 ((let ((n 0))
    (tagbody
       (let ((g #'(lambda (p)
                    (let ((c #'(lambda () p))) (funcall c))
                    (flet ((f () (setq n 9) (go done))) (f)))))
         (funcall g 1))
       (setq n -1)
     done)
    n)
  9))
