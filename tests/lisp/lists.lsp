;;; The kernel's list functions: tails and copies of tails, association
;;; lists, and the mapping functions.

;; The mapping functions walk their lists as ENDP does (compiled code checks
;; so at safety 2).
(:cases
 ((funcall 'mapcar #'identity 1) (:error "1 is not of type LIST."))
 ((funcall 'mapc #'identity '(1 2 . 3)) (:error "3 is not of type LIST."))
 ((funcall 'maplist #'identity '(1 . 2)) (:error "2 is not of type LIST."))
 ((funcall 'mapcan #'list '(1) 5) (:error "5 is not of type LIST."))
 ((locally (declare (optimize (safety 2))) (mapcar #'identity 1)) (:error "1 is not of type LIST."))
 ((locally (declare (optimize (safety 2))) (mapc #'identity '(1 2 . 3)))
  (:error "3 is not of type LIST."))
 ((mapcar #'+ '(1 2) '(10)) (11)))

;; Association lists: a NIL element is passed over, by the -IF searches too.
(:cases
 ((assoc-if #'null '((a . 1) nil (nil . 2))) (nil . 2))
 ((assoc-if-not #'identity '((a . 1) nil (nil . 2))) (nil . 2))
 ((rassoc-if #'null '((a . 1) nil (2))) (2))
 ((rassoc-if-not #'identity '((a . 1) nil (2))) (2))
 ((assoc-if #'oddp '(nil (2 . a) (3 . b))) (3 . b))
 ((assoc 3 '(nil (3 . c)) :test #'(lambda (x y) (eql x y))) (3 . c)))

;; Tails: LDIFF and TAILP take a proper or dotted list, whose final atom is
;; a tail compared by EQL; an atom other than NIL is no list, even when it
;; is the object looked for.  BUTLAST, NBUTLAST and NCONC keep the final
;; atom of a dotted list.
(:cases
 ((ldiff '(1 2 . 3) 3) (1 2))
 ((ldiff '(1 2 . 3) 4) (1 2 . 3))
 ((let* ((l (list 1 2 3)) (d (ldiff l (cddr l)))) (list d (eq d l))) ((1 2) nil))
 ((let ((l (list 1 2))) (eq (ldiff l nil) l)) nil)
 ((ldiff nil 'a) nil)
 ((ldiff 10 'a) (:error "10 is not of type LIST."))
 ((ldiff 'a 'a) (:error "A is not of type LIST."))
 ((ldiff #(a a) '(a)) (:error "#(A A) is not of type LIST."))
 ((tailp 3 '(1 2 . 3)) t)
 ((tailp nil '(1 2)) t)
 ((tailp 'a 'a) (:error "A is not of type LIST."))
 ((tailp nil 5) (:error "5 is not of type LIST."))
 ((butlast '(1 2 . 3)) (1))
 ((nbutlast (list* 1 2 3)) (1))
 ((butlast 5) (:error "5 is not of type LIST."))
 ((nconc (list* 1 2 3) (list 4)) (1 2 4))
 ((nconc 5 (list 4)) (:error "5 is not of type LIST.")))

;; CONS, LIST and LIST* take their cells in line when compiled (a few
;; conses) or as one run (more): the arguments are computed left to right
;; before any cell is taken, and lists made across many pages and
;; collections hold what they were made of.
(:cases
 ((let ((i 0))
    (list (incf i) (incf i) (list* (incf i) (incf i) (incf i)) (cons (incf i) (incf i))
          (list (incf i) (incf i) (incf i) (incf i) (incf i)) (list* (incf i) (incf i) (incf i) (incf i) (incf i) (incf i))))
  (1 2 (3 4 . 5) (6 . 7) (8 9 10 11 12) (13 14 15 16 17 . 18)))
 ((list (list) (list* 1) (list 1) (list* 1 2) (list 1 2 3 4) (list* 1 2 3 4 5) (list 1 2 3 4 5 6 7 8 9 10 11))
  (nil 1 (1) (1 . 2) (1 2 3 4) (1 2 3 4 . 5) (1 2 3 4 5 6 7 8 9 10 11)))
 ((let ((x (list 1 2)))
    (list (list (car x) (progn (setf (car x) 5) (car x))) (list* (cadr x) (setf (cadr x) 7) x)))
  ((1 5) (2 7 5 7)))
 ((let ((all nil))
    (dotimes (i 200000)
      (push (list i (cons i (list* i (1+ i) (+ i 2))) (list i i i i)) all))
    (let ((n 200000) (bad 0))
      (dolist (e all (list (length all) bad))
        (decf n)
        (unless (equal e (list n (list* n n (1+ n) (+ n 2)) (make-list 4 :initial-element n)))
          (incf bad)))))
  (200000 0)))

;; APPEND and NCONC of two arguments and REVERSE and NREVERSE, which
;; compiled code calls directly: the same values, tails and errors as the
;; functions.
(:cases
 ((append 1 '(2)) (:error "1 is not of type LIST."))
 ((append '(1 . 2) '(3)) (:error "2 is not of type LIST."))
 ((list (append nil 5) (append '(1 2) 5) (let ((y (list 3))) (eq (cddr (append '(1 2) y)) y)))
  (5 (1 2 . 5) t))
 ((let ((x (list 1 2))) (list (nconc x 3) x (nconc nil 4) (nconc (cons 1 2) (list 3))))
  ((1 2 . 3) (1 2 . 3) 4 (1 3)))
 ((nconc 3 '(4)) (:error "3 is not of type LIST."))
 ((reverse '(1 2 . 3)) (:error "3 is not of type LIST."))
 ((reverse 5) (:error "5 is not of type SEQUENCE."))
 ((nreverse (list* 1 2 3)) (:error "3 is not of type LIST."))
 ((nreverse 7) (:error "7 is not of type SEQUENCE."))
 ((let ((l (list 1 2 3)))
    (list (reverse l) (equal l '(1 2 3)) (reverse "abc") (nreverse (vector 1 2 3)) (reverse nil) (nreverse nil)
          (nreverse l)))
  ((3 2 1) t "cba" #(3 2 1) nil nil (3 2 1))))
