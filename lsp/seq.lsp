;;; seq.lsp: sequences of a requested type (MAKE-SEQUENCE, CONCATENATE, MAP)
;;; and walking several sequences in parallel (SOME, EVERY, NOTANY,
;;; NOTEVERY).  Elements are reached through ELT.

(in-package "SYSTEM")

;; The element type of a sequence of size elements of the given type, LIST
;; for a list.  A type that no sequence of that length belongs to is an
;; error: NULL asks for no element, CONS for some, a vector type with a
;; size for exactly that many.
(defun sequence-element-type (type size)
  (case type
    (list 'list)
    ((simple-string string) 'string-char)
    ((simple-bit-vector bit-vector) 'bit)
    ((simple-vector vector) t)
    (t (let ((nt (normalize-type type)))
         (flet ((check (ok)
                  (unless ok
                    (error "A sequence of type ~S cannot have ~S elements." type size))))
           (case (car nt)
             ((list cons null)
              (check (case (car nt) (null (eql size 0)) (cons (not (eql size 0))) (t t)))
              'list)
             ((array simple-array)
              (let ((et (cadr nt)) (dims (caddr nt)))
                (unless (or (member dims '(nil * 1)) (and (consp dims) (null (cdr dims))))
                  (error "~S is not a sequence type." nt))
                (when (consp dims) (check (or (eq (car dims) '*) (eql (car dims) size))))
                (if (or (null et) (eq et '*)) t et)))
             (t (error "~S is not a sequence type." nt))))))))

(defun make-sequence (type size &key (initial-element nil element-p))
  (let ((element-type (sequence-element-type type size)))
    (if (eq element-type 'list)
        (if element-p
            (make-list size :initial-element initial-element)
            (make-list size))
        (let ((v (make-vector (best-array-element-type element-type) size
                              nil nil nil 0 nil)))
          (when element-p
            (dotimes (i size) (setf (elt v i) initial-element)))
          v))))

;;; Lists are walked cell by cell rather than through ELT, so that mapping
;;; over a long list takes linear time.

;; A cursor over each sequence: a vector itself, or a box holding the rest
;; of a list.
(defun make-cursors (sequences)
  (mapcar #'(lambda (s) (if (listp s) (list s) s)) sequences))

(defun elements-at (i cursors)
  (mapcar #'(lambda (c)
              (if (consp c)
                  (let ((l (car c))) (rplaca c (cdr l)) (car l))
                  (elt c i)))
          cursors))

;; Stores successive elements into a sequence made by MAKE-SEQUENCE.
(defmacro with-sequence-store ((store r) &body body)
  (let ((tail (gensym)) (k (gensym)) (x (gensym)))
    `(let ((,tail ,r) (,k 0))
       (flet ((,store (,x)
                (if (consp ,tail)
                    (progn (rplaca ,tail ,x) (setq ,tail (cdr ,tail)))
                    (progn (setf (elt ,r ,k) ,x) (setq ,k (1+ ,k))))))
         ,@body))))

(defun concatenate (result-type &rest sequences)
  (let ((r (make-sequence result-type (apply #'+ (mapcar #'length sequences)))))
    (with-sequence-store (store r)
      (dolist (s sequences r)
        (if (listp s)
            (dolist (x s) (store x))
            (dotimes (i (length s)) (store (elt s i))))))))

;; The shortest length among the sequences.
(defun min-length (sequences)
  (let ((n (length (car sequences))))
    (dolist (s (cdr sequences) n)
      (setq n (min n (length s))))))

(defun map (result-type function sequence &rest more-sequences)
  (let* ((sequences (cons sequence more-sequences))
         (n (min-length sequences))
         (cursors (make-cursors sequences)))
    (if (null result-type)
        (dotimes (i n nil) (apply function (elements-at i cursors)))
        (let ((r (make-sequence result-type n)))
          (with-sequence-store (store r)
            (dotimes (i n r)
              (store (apply function (elements-at i cursors)))))))))

(defun some (predicate sequence &rest more-sequences)
  (let* ((sequences (cons sequence more-sequences))
         (n (min-length sequences))
         (cursors (make-cursors sequences)))
    (dotimes (i n nil)
      (let ((v (apply predicate (elements-at i cursors))))
        (when v (return v))))))

(defun every (predicate sequence &rest more-sequences)
  (let* ((sequences (cons sequence more-sequences))
         (n (min-length sequences))
         (cursors (make-cursors sequences)))
    (dotimes (i n t)
      (unless (apply predicate (elements-at i cursors)) (return nil)))))

(defun notany (predicate sequence &rest more-sequences)
  (not (apply #'some predicate sequence more-sequences)))

(defun notevery (predicate sequence &rest more-sequences)
  (not (apply #'every predicate sequence more-sequences)))
