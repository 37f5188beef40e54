;;; BROWSE: a little database browser: symbols carry on their property
;;; lists data lists built from a pseudo-random sequence, and patterns with
;;; wildcards ("?" matches one element, "*" any run of elements, "?x" and
;;; "*x" bind or compare variables) are matched against every datum.

(defparameter *bench-sizes* '((200 300) (1 30)))

(defvar *seed* 0)

(defun next-random (n)
  (declare (fixnum n))
  (setq *seed* (mod (+ (* *seed* 1103) 12345) 65521))
  (mod *seed* n))

(defparameter *alphabet* '(a b c d e f))

(defun random-datum (depth)
  (let ((l nil))
    (dotimes (i (+ 3 (next-random 6)) l)
      (push (if (and (> depth 0) (= 0 (next-random 5)))
                (random-datum (- depth 1))
                (nth (next-random 6) *alphabet*))
            l))))

(defun make-database (units)
  (setq *seed* 17)
  (let ((db nil))
    (dotimes (i units db)
      (let ((s (make-symbol "UNIT")))
        (setf (get s 'data)
              (let ((l nil)) (dotimes (j 8 l) (push (random-datum 2) l))))
        (setf (get s 'weight) i)
        (push s db)))))

(defun variablep (x prefix)
  (and (symbolp x)
       (let ((name (symbol-name x)))
         (and (> (length name) 1) (char= (char name 0) prefix)))))

;; Matches PAT against DAT under the bindings ALIST; returns the bindings
;; extended (a list whose car is T), or NIL.
(defun match (pat dat alist)
  (cond ((null pat) (if (null dat) alist nil))
        ((atom pat) (if (eql pat dat) alist nil))
        ((eq (car pat) '?)
         (and (consp dat) (match (cdr pat) (cdr dat) alist)))
        ((eq (car pat) '*)
         (or (match (cdr pat) dat alist)
             (and (consp dat) (match pat (cdr dat) alist))))
        ((variablep (car pat) #\?)
         (and (consp dat)
              (let ((binding (assoc (car pat) (cdr alist))))
                (if binding
                    (and (equal (cdr binding) (car dat))
                         (match (cdr pat) (cdr dat) alist))
                    (match (cdr pat) (cdr dat)
                           (cons t (cons (cons (car pat) (car dat)) (cdr alist))))))))
        ((variablep (car pat) #\*)
         (let ((binding (assoc (car pat) (cdr alist))))
           (if binding
               (let ((d dat))
                 (dolist (x (cdr binding) (match (cdr pat) d alist))
                   (if (and (consp d) (equal x (car d)))
                       (setq d (cdr d))
                       (return nil))))
               (do ((run nil (cons (car rest) run))
                    (rest dat (cdr rest)))
                   (nil)
                 (let ((m (match (cdr pat) rest
                                 (cons t (cons (cons (car pat) (reverse run)) (cdr alist))))))
                   (when m (return m))
                   (when (atom rest) (return nil)))))))
        ((atom dat) nil)
        (t (let ((m (match (car pat) (car dat) alist)))
             (and m (match (cdr pat) (cdr dat) m))))))

(defparameter *patterns*
  '((* a * b *)
    (?x * ?x)
    (*x c *x)
    (? (* e *) * f)
    (a ?y ?y *)
    (* (? ? ?) *)
    (*u ?v *u)
    (b * d * ?w)))

(defun browse (db)
  (let ((count 0))
    (declare (fixnum count))
    (dolist (unit db count)
      (dolist (datum (get unit 'data))
        (dolist (pat *patterns*)
          (when (match pat datum '(t)) (setq count (+ count 1))))))))

(defun bench-run (size)
  (let ((db (make-database (cadr size))) (r 0))
    (dotimes (i (car size) r)
      (setq r (browse db)))))

(defparameter *expected* '((300 . 1452) (30 . 145)))

(defun bench-check (size r) (eql r (cdr (assoc (cadr size) *expected*))))
