;;; listlib.lsp: the set operations on lists.  Every membership test is one
;;; call of MEMBER1, which applies the key to both sides, so an element of
;;; the first list is always the test's first argument.

(in-package "SYSTEM")

;; The keyword arguments that were given, for passing on to MEMBER1.
(defun given-test-keys (test test-not key)
  (nconc (and test (list :test test))
         (and test-not (list :test-not test-not))
         (and key (list :key key))))

(defmacro walk-set-list ((x list who) &body body)
  ;; Runs body with x bound to each element of list; a tail that is not NIL
  ;; is reported once the walk reaches it.
  (let ((l (gensym)))
    `(do ((,l ,list (cdr ,l)))
         ((atom ,l) (when ,l (error ,(format nil "~A not passed a list" who))))
       (let ((,x (car ,l))) ,@body))))

(defun union (list1 list2 &rest keys)
  (let* ((head (cons nil nil)) (tail head))
    (walk-set-list (x list1 "UNION")
      (unless (apply #'member1 x list2 keys)
        (setq tail (setf (cdr tail) (cons x nil)))))
    (setf (cdr tail) list2)
    (cdr head)))

(defun intersection (list1 list2 &rest keys)
  (let ((r nil))
    (walk-set-list (x list1 "INTERSECTION")
      (when (apply #'member1 x list2 keys) (push x r)))
    r))

(defun set-difference (list1 list2 &rest keys)
  (let ((r nil))
    (walk-set-list (x list1 "SET-DIFFERENCE")
      (unless (apply #'member1 x list2 keys) (push x r)))
    r))

;; The conses of list whose element is in list2 (want T) or is not (want
;; NIL), relinked in order, the last one's cdr NIL.
(defun relink-members (list list2 keys want who)
  (let* ((head (cons nil nil)) (tail head))
    (do ((l list next) next)
        ((atom l) (when l (error "~A not passed a list" who)))
      (setq next (cdr l))
      (when (eq want (not (null (apply #'member1 (car l) list2 keys))))
        (setq tail (setf (cdr tail) l))))
    (setf (cdr tail) nil)
    (cdr head)))

(defun nunion (list1 list2 &rest keys)
  (nconc (relink-members list1 list2 keys nil "NUNION") list2))

(defun nintersection (list1 list2 &rest keys)
  (relink-members list1 list2 keys t "NINTERSECTION"))

(defun nset-difference (list1 list2 &rest keys)
  (relink-members list1 list2 keys nil "NSET-DIFFERENCE"))

(defun set-exclusive-or (list1 list2 &key test test-not key)
  (let ((keys (given-test-keys test test-not key)))
    (nconc (apply #'set-difference list1 list2 keys)
           (apply #'set-difference list2 list1 keys))))

(defun nset-exclusive-or (list1 list2 &rest keys)
  (let* ((kept (cons nil nil)) (kt kept)
         (common (cons nil nil)) (ct common))
    (do ((l list1 next) next)
        ((atom l) (when l (error "NSET-EXCLUSIVE-OR not passed a list")))
      (setq next (cdr l))
      (if (apply #'member1 (car l) list2 keys)
          (setq ct (setf (cdr ct) l))
          (setq kt (setf (cdr kt) l))))
    (setf (cdr ct) nil)
    (setf (cdr kt) (apply #'nset-difference list2 (cdr common) keys))
    (cdr kept)))

(defun subsetp (list1 list2 &key test test-not key)
  (let ((keys (given-test-keys test test-not key)))
    (walk-set-list (x list1 "SUBSETP")
      (unless (apply #'member1 x list2 keys) (return-from subsetp nil)))
    t))
