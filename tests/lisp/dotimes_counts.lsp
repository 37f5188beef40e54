;;; DOTIMES over counts of every kind, the count a form whose value the
;;; compiler cannot know: a fixnum runs the loop in C ints, anything else
;;; the loop that counts with objects, so a bignum, a negative number, a
;;; float or a non-number gives what it gave before.

(defvar *dc-count* 4)

;; The values the variable took, and its value in the result form.
(defun dc-collect (n)
  (let ((l nil)) (dotimes (i n (list i (nreverse l))) (push i l))))

(defun dc-special ()
  (let ((l nil)) (dotimes (i *dc-count* (list i l)) (push (* i i) l))))

;; All the values of the result form.
(defun dc-values (n) (dotimes (i n (values i (* i i)))))

;; An early RETURN out of a count too big to run to its end.
(defun dc-early (n)
  (let ((l nil)) (dotimes (i n) (push i l) (when (= i 3) (return (list i l))))))

;; Vector accesses indexed by the variable, in range and past the end.
(defun dc-sum (v n)
  (let ((s 0)) (dotimes (i n s) (setq s (+ s (svref v i))))))

;; The variable assigned in the body: the loop steps from the value left.
(defun dc-assign (n)
  (let ((l nil)) (dotimes (i n (list i l)) (push i l) (setq i (+ i 1)))))

;; Nested loops, each count unknown; a tag and a GO in the inner body.
(defun dc-nested (n m)
  (let ((l nil))
    (dotimes (i n (nreverse l))
      (dotimes (j m)
        (when (= i j) (go skip))
        (push (list i j) l)
        skip))))

;; The count form runs once, within the loop's block; closures made in the
;; body share the one variable.
(defun dc-once (n)
  (let ((k 0) (fs nil))
    (list (dotimes (i (progn (setq k (+ k 1)) n) k) (push #'(lambda () i) fs))
          (mapcar #'funcall fs))))

(:cases
 ((dc-collect 5) (5 (0 1 2 3 4)))
 ((dc-collect 0) (0 nil))
 ((dc-collect -3) (0 nil))
 ((dc-collect -100000000000000000000) (0 nil))
 ((dc-collect most-negative-fixnum) (0 nil))
 ((dc-values 3) (:values 3 9))
 ((dc-values -100000000000000000000) (:values 0 0))
 ((dc-special) (4 (9 4 1 0)))
 ((let ((*dc-count* 2)) (dc-special)) (2 (1 0)))
 ((dc-early 100000000000000000000) (3 (3 2 1 0)))
 ((dc-early (+ most-positive-fixnum 1)) (3 (3 2 1 0)))
 ((dc-early most-positive-fixnum) (3 (3 2 1 0)))
 ((dc-sum (vector 1 2 3) 3) 6)
 ((dc-sum (vector 1 2 3) 4) (:error "Bad simple vector #(1 2 3)"))
 ((dc-nested 3 3) ((0 1) (0 2) (1 0) (1 2) (2 0) (2 1)))
 ((dc-nested 2 1.5) (:error "1.5 is not of type INTEGER."))
 ((dc-once 3) (1 (3 3 3)))
 ((dc-once 2.5) (:error "2.5 is not of type INTEGER."))
 ((dotimes (i (return 7)) (print i)) 7)
 ((dc-assign 4) (4 (3 2 1 0)))
 ((dc-collect 5/2) (:error "5/2 is not of type INTEGER."))
 ((dc-collect 2.5) (:error "2.5 is not of type INTEGER."))
 ((dc-collect "x") (:error "\"x\" is not of type INTEGER.")))

;; Which loops of unknown count are compiled twice: a small body, holding
;; no value made when the module loads and no loop of its own unknown count
;; (that loop is split instead), never within a loop being split, nor where
;; code is to be small.
(:cases
 ((mapcar #'(lambda (forms) (compiler::copyable-body-p forms))
          (list '((print i)) '((dotimes (j 3) (print j))) '((dotimes (j n) (print j)))
                '((print '(dotimes (j n)))) (list (cons 'progn (make-list 150)))
                (list (cons 'progn (make-list 160)))
                (list (list 'print (cons (find-symbol "#," "SYSTEM") '(f))))))
  (t t nil nil t nil nil))
 ((list (let ((compiler::*dotimes-split* t)) (compiler::copyable-body-p '((print i))))
        (let ((compiler::*space* 2)) (compiler::copyable-body-p '((print i))))
        (let ((compiler::*space* 1)) (compiler::copyable-body-p '((print i)))))
  (nil nil t))
 ((mapcar #'(lambda (tree) (compiler::tree-size tree 10)) '(a (a) ((a b) c) (1 2 3 4 5 6 7 8 9 10 11 12 13 14 15)))
  (0 1 4 11)))

;; At safety 2 and above the count must be an integer in both modes, in a
;; loop compiled twice and in one whose body is too large for that.
(defun dc-checked (n)
  (declare (optimize (safety 2)))
  (let ((l nil)) (dotimes (i n (list i l)) (push i l))))
(defun dc-checked-large (n)
  (declare (optimize (safety 3)))
  (let ((s 0)) (dotimes (i n s) (setq s (+ s 1 #.(cons '+ (make-list 200 :initial-element 0)))))))

(:cases
 ((list (dc-checked 3) (dc-checked -1) (dc-checked-large 3)) ((3 (2 1 0)) (0 nil) 3))
 ((dc-checked 2.5) (:error "2.5 is not of type INTEGER."))
 ((dc-checked "x") (:error "\"x\" is not of type INTEGER."))
 ((dc-checked-large 5/2) (:error "5/2 is not of type INTEGER.")))

;;; DO and DO* counters bounded by a fixnum: declared fixnums where they
;;; can only be ones, so that they count in C ints and their neighbours
;;; index in words; any other counter as it was.

;; Each variable's neighbours below the bound (- N 1), and its value at
;; the end; the last counters run up to the largest fixnum.
(defun dd-neighbours (v n)
  (declare (fixnum n))
  (let ((l nil))
    (do ((i 1 (+ i 1))) ((>= i (- n 1)) (list i (nreverse l)))
      (push (list (svref v (- i 1)) (svref v (+ i 1))) l))))
(defun dd-top (s n)
  (declare (fixnum s n))
  (let ((l nil))
    (do* ((i s (1+ i))) ((>= i n) (list i l)) (push i l))))
(defun dd-top-by-two (s n)
  (declare (fixnum s n))
  (let ((l nil))
    (do ((i s (+ 2 i))) ((<= (- n 1) i) (list i l)) (push i l))))
;; Passing the bound by one: the counter may step past the largest fixnum.
(defun dd-past (s n)
  (declare (fixnum s n))
  (let ((l nil))
    (do ((i s (1+ i))) ((> i n) (list i l)) (push i l))))

(:cases
 ((dd-neighbours (vector 'a 'b 'c 'd) 4) (3 ((a c) (b d))))
 ((dd-neighbours (vector 'a) 1) (1 nil))
 ((dd-neighbours (vector 'a 'b) 3) (:error "Bad simple vector #(A B)"))
 ((dd-top (- most-positive-fixnum 3) most-positive-fixnum)
  (2147483647 (2147483646 2147483645 2147483644)))
 ((dd-top 5 2) (5 nil))
 ((dd-top-by-two (- most-positive-fixnum 6) most-positive-fixnum)
  (2147483647 (2147483645 2147483643 2147483641)))
 ((dd-past (- most-positive-fixnum 2) most-positive-fixnum)
  (2147483648 (2147483647 2147483646 2147483645))))

;; Which counters the rule declares, N a fixnum variable and M one of no
;; known type.
(:cases
 ((let ((compiler::*vars* (list (compiler::make-var :name 'n :kind 'compiler::lexical :type 'fixnum)
                                (compiler::make-var :name 'm :kind 'compiler::lexical))))
    (mapcar #'(lambda (form) (compiler::bounded-counters (car form) (cdr form)))
            '((do ((i 0 (1+ i))) ((>= i n)))
              (do ((i 0 (1+ i))) ((> i n)))
              (do ((i 0 (+ i 2))) ((>= i (- n 1))))
              (do ((i 0 (+ i 3))) ((>= i (- n 1))))
              (do ((i 0 (1+ i))) ((<= n i)))
              (do ((i 0 (1+ i))) ((< (- n 1) i)))
              (do ((i n (1+ i))) ((>= i n)))
              (do ((i m (1+ i))) ((>= i n)))
              (do ((i 0 (1+ i))) ((>= i m)))
              (do ((i 0 (1- i))) ((>= i n)))
              (do ((i 0 (+ i -1))) ((>= i n)))
              (do ((i 0 (1+ i))) ((= i n)))
              (do ((i 0 (1+ i))) ((>= i n)) (setq i 5))
              (do ((i 0 (1+ i))) ((>= i n) (incf i)))
              (do ((i 0 (1+ i)) (j 0 (setq i j))) ((>= i n)))
              (do ((i 0 (1+ i)) (n 5)) ((>= i n)))
              (do ((i 0 (1+ i))) ((>= i n)) (declare (special i)))
              (do ((i 0 (1+ i))) ((>= i n)) (push #'(lambda () i) l))
              (do* ((n 0) (i n (1+ i))) ((>= i 5)))
              (do* ((j 0 (1+ j)) (i j (1+ i))) ((>= i 5))))))
  ((i) nil (i) nil (i) (i) (i) nil nil nil nil nil nil nil nil nil nil nil nil nil)))
