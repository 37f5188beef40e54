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
