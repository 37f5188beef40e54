;;; The set operations on lists.

(:cases
 ((let ((l2 (list 2 4))) (let ((u (union '(1 2 3) l2))) (list u (eq (cddr u) l2))))
  ((1 3 2 4) t))
 ((let ((l2 (list 2 4))) (eq (union '(2) l2) l2)) t)
 ((let* ((l1 (list 1 2 3)) (l2 (list 2 4)) (u (nunion l1 l2))) (list u (eq u l1) (eq (cddr u) l2)))
  ((1 3 2 4) t t))
 ((intersection '(1 2 3) '(3 2)) (3 2))
 ((nintersection (list 1 2 3) '(3 2)) (2 3))
 ((set-difference '(1 2 3) '(2)) (3 1))
 ((nset-difference (list 1 2 3 4) '(2 4)) (1 3))
 ((set-exclusive-or '(1 2) '(2 3)) (1 3))
 ((nset-exclusive-or (list 1 2 5) (list 2 3)) (1 5 3))
 ((nset-exclusive-or (list 2) (list 2 3)) (3))
 ((list (subsetp '(1 2) '(2 1 0)) (subsetp nil nil) (subsetp '(1 4) '(1 2))) (t t nil))
 ((union '((a 1)) '((a 2)) :key #'car) ((a 2)))
 ((intersection '("a" "B") '("b" "A" "c") :test #'string-equal) ("B" "a"))
 ((set-difference '(1 2 3) '(2) :test-not #'eql) (2))
 ((subsetp '((a)) '((b) (a)) :key #'car) t)
 ((set-exclusive-or '((a 1) (b 2)) '((b 3)) :key #'car) ((a 1)))
 ((union '(1 . 2) nil) (:error "UNION not passed a list"))
 ((nunion (list* 1 2) nil) (:error "NUNION not passed a list"))
 ((intersection '(1 . 2) nil) (:error "INTERSECTION not passed a list"))
 ((nintersection (list* 1 2) nil) (:error "NINTERSECTION not passed a list"))
 ((set-difference '(1 . 2) nil) (:error "SET-DIFFERENCE not passed a list"))
 ((nset-difference (list* 1 2) nil) (:error "NSET-DIFFERENCE not passed a list"))
 ((nset-exclusive-or (list* 1 2) nil) (:error "NSET-EXCLUSIVE-OR not passed a list"))
 ((subsetp '(1 . 2) '(1)) (:error "SUBSETP not passed a list"))
 ((union '(1) '(2) :test #'eql :test-not #'eql) (:error "Both :TEST and :TEST-NOT are specified.")))

;; SET-EXCLUSIVE-OR calls the test with an element of the first list
;; first, in both directions.
(:cases
 ((let ((r nil))
    (set-exclusive-or '(1) '(2) :test #'(lambda (a b) (push (list a b) r) nil))
    (nreverse r))
  ((1 2) (1 2)))
 ((set-exclusive-or '(3) '(1 5) :test #'<) (1))
 ((nset-exclusive-or (list 3) (list 1 5) :test #'<) (1)))

;;; MEMBER and ASSOC with = as the test, MEMBER-IF and ASSOC-IF: the
;;; compiled walks check the list and call the predicate once per element,
;;; as the functions do.
(:cases
 ((let ((l (list 1 2.0 3 (expt 2 70))))
    (list (member 2 l :test #'=) (member 3.0 l :test '=) (member (expt 2 70) l :test #'=)
          (member 4 l :test #'=) (member 3 nil :test #'=)))
  ((2.0 3 1180591620717411303424) (3 1180591620717411303424) (1180591620717411303424) nil nil))
 ((member 3 '(1 a 3) :test #'=) (:error "A is not of type NUMBER."))
 ((member 3 '(1 . 2) :test #'=) (:error "2 is not of type LIST."))
 ((list (assoc 2 '((1 . a) nil (2.0 . b)) :test #'=) (assoc 3 '((1 . a)) :test #'=))
  ((2.0 . b) nil))
 ((assoc 2 '((1 . a) 5) :test #'=) (:error "5 is not of type LIST."))
 ((let ((seen nil))
    (list (member-if #'(lambda (x) (push x seen) (> x 1)) '(1 2 3))
          (assoc-if #'(lambda (x) (push x seen) (eq x 'b)) '((a . 1) nil (b . 2) (c . 3)))
          (member-if #'evenp '(1 3)) (assoc-if #'evenp nil) (member-if #'oddp '(2 3) :key #'1+)
          seen))
  ((2 3) (b . 2) nil nil (2 3) (b a 2 1)))
 ((member-if #'evenp '(1 . 3)) (:error "3 is not of type LIST."))
 ((assoc-if #'evenp '((1 . a) 7)) (:error "7 is not of type LIST."))
 ((member-if 5 '(1)) (:error "5 is invalid as a function.")))
