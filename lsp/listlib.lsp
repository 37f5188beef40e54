;;; listlib.lsp: the set operations on lists.  Every membership test is one
;;; call of MEMBER1, which applies the key to both sides, so an element of
;;; the first list is always the test's first argument.

(in-package "SYSTEM")

;; The keyword arguments that were given, for passing on to MEMBER1.
(defun given-test-keys (test test-not key)
  (nconc (and test (list :test test))
         (and test-not (list :test-not test-not))
         (and key (list :key key))))

;; The keyword arguments parsed as MEMBER1 parses them (MEMBER of an empty
;; list calls neither test nor key), so that a bad one is reported even when
;; no element is ever looked up.
(defun check-test-keys (keys)
  (when keys (apply #'member nil nil keys)))

(defmacro walk-set-list ((x list who keys) &body body)
  ;; Runs body with x bound to each element of list, once keys are checked;
  ;; a tail that is not NIL is reported once the walk reaches it.
  (let ((l (gensym)))
    `(do ((,l (progn (check-test-keys ,keys) ,list) (cdr ,l)))
         ((atom ,l) (when ,l (error ,(format nil "~A not passed a list" who))))
       (let ((,x (car ,l))) ,@body))))

(defun union (list1 list2 &rest keys)
  (let* ((head (cons nil nil)) (tail head))
    (walk-set-list (x list1 "UNION" keys)
      (unless (apply #'member1 x list2 keys)
        (setq tail (setf (cdr tail) (cons x nil)))))
    (setf (cdr tail) list2)
    (cdr head)))

(defun intersection (list1 list2 &rest keys)
  (let ((r nil))
    (walk-set-list (x list1 "INTERSECTION" keys)
      (when (apply #'member1 x list2 keys) (push x r)))
    r))

(defun set-difference (list1 list2 &rest keys)
  (let ((r nil))
    (walk-set-list (x list1 "SET-DIFFERENCE" keys)
      (unless (apply #'member1 x list2 keys) (push x r)))
    r))

;; The conses of list whose element is in list2 (want T) or is not (want
;; NIL), relinked in order, the last one's cdr NIL.
(defun relink-members (list list2 keys want who)
  (check-test-keys keys)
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

;; The keyword arguments with the :TEST and :TEST-NOT functions taking their
;; arguments the other way round: when the elements of list2 are looked up
;; in list1, an element of list1 still comes first.
(defun swapped-test-keys (keys)
  (do ((l keys (cddr l)) (r nil))
      ((endp l) (nreverse r))
    (push (car l) r)
    (push (if (member (car l) '(:test :test-not))
              (let ((f (cadr l))) #'(lambda (x y) (funcall f y x)))
              (cadr l))
          r)))

(defun set-exclusive-or (list1 list2 &key test test-not key)
  (let ((keys (given-test-keys test test-not key)))
    (nconc (apply #'set-difference list1 list2 keys)
           (apply #'set-difference list2 list1 (swapped-test-keys keys)))))

(defun nset-exclusive-or (list1 list2 &rest keys)
  (check-test-keys keys)
  (let* ((kept (cons nil nil)) (kt kept)
         (common (cons nil nil)) (ct common))
    (do ((l list1 next) next)
        ((atom l) (when l (error "NSET-EXCLUSIVE-OR not passed a list")))
      (setq next (cdr l))
      (if (apply #'member1 (car l) list2 keys)
          (setq ct (setf (cdr ct) l))
          (setq kt (setf (cdr kt) l))))
    (setf (cdr ct) nil)
    (setf (cdr kt) (apply #'nset-difference list2 (cdr common) (swapped-test-keys keys)))
    (cdr kept)))

(defun subsetp (list1 list2 &key test test-not key)
  (let ((keys (given-test-keys test test-not key)))
    (walk-set-list (x list1 "SUBSETP" nil)
      (unless (apply #'member1 x list2 keys) (return-from subsetp nil)))
    t))
