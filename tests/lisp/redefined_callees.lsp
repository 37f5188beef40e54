;;; A function of the file that another function of the file calls is
;;; redefined: by DEFUN, by SETF of SYMBOL-FUNCTION, to a definition that
;;; takes other arguments or gives other values, or with fast links off.
;;; Every caller, the function's own calls of itself among them, reaches
;;; the new definition at once, whether it wants the callee's first value,
;;; every value, none, or makes it its own value; the old definition put
;;; back is called again.  Compiled, such callers call the native entry
;;; while the link cell holds the function, else go through the cell.

(defun rc-pair (x y) (cons x y))
(defun rc-first (x y) (let ((v (rc-pair x y))) (list v)))
(defun rc-all (x y) (multiple-value-list (rc-pair x y)))
(defun rc-tail (x y) (rc-pair y x))
(defun rc-none (x y) (rc-pair x y) 'done)
(defun rc-nested (x) (rc-pair (rc-pair x x) (rc-pair 'a x)))
(defun rc-contexts (x y)
  (list (rc-first x y) (rc-all x y) (multiple-value-list (rc-tail x y)) (rc-none x y) (rc-nested x)))
;; Calls of itself, not in tail position.
(defun rc-copy (l) (if (consp l) (cons (car l) (rc-copy (cdr l))) l))
;; A fixnum value (a native entry that returns the word), and fixnum
;; arguments (passed as C ints).
(defun rc-count (l) (if (consp l) (the fixnum (1+ (rc-count (cdr l)))) 0))
(defun rc-uses-count (l)
  (list (rc-count l) (multiple-value-list (rc-count l)) (progn (rc-count l) 'done) (+ 10 (rc-count l))))
(defun rc-ints (n m) (declare (fixnum n m)) (list n m))
(defun rc-ints-caller (n) (declare (fixnum n)) (let ((v (rc-ints (+ n 1) (- n 1)))) v))
(defun rc-zero () 'zero)
(defun rc-zero-caller () (list (rc-zero) (multiple-value-list (rc-zero))))

;; The value of FORMS with NAME's function replaced by NEW (a function, or
;; a DEFUN form evaluated), the old one put back after.
(defmacro with-redefined ((name new) &body forms)
  `(let ((old (symbol-function ',name)) (new ,new))
     (if (and (consp new) (eq (car new) 'defun)) (eval new) (setf (symbol-function ',name) new))
     (unwind-protect (progn ,@forms) (setf (symbol-function ',name) old))))

(:cases
 ((list (rc-contexts 1 2) (rc-copy '(1 2 3)) (rc-uses-count '(a b c)) (rc-ints-caller 4) (rc-zero-caller))
  ((((1 . 2)) ((1 . 2)) ((2 . 1)) done ((1 . 1) a . 1)) (1 2 3) (3 (3) done 13) (5 3) (zero (zero))))
 ;; a DEFUN with other arguments and two values
 ((with-redefined (rc-pair '(defun rc-pair (x &optional (y 'none) &rest more) (values (list 'new x y more) 'two)))
    (list (rc-contexts 1 2) (funcall 'rc-pair 3)))
  ((((new 1 2 nil)) ((new 1 2 nil) two) ((new 2 1 nil) two) done (new (new 1 1 nil) (new a 1 nil) nil))
   (new 3 none nil)))
 ;; a function that takes three arguments: the callers' two are too few
 ((with-redefined (rc-pair #'(lambda (a b &optional (c 'c)) (list c b a))) (rc-contexts 1 2))
  (((c 2 1)) ((c 2 1)) ((c 1 2)) done (c (c 1 a) (c 1 1))))
 ((with-redefined (rc-pair #'(lambda (a b c) (list a b c))) (rc-first 1 2))
  (:error "Expected 3 args but received 2 args"))
 ;; the old definition back, the native entry again
 ((rc-contexts 1 2) (((1 . 2)) ((1 . 2)) ((2 . 1)) done ((1 . 1) a . 1)))
 ;; the old definition's calls of itself reach the new one
 ((let ((old (symbol-function 'rc-copy)))
    (with-redefined (rc-copy #'(lambda (l) (list 'new l))) (list (funcall old '(1 2 3)) (rc-copy '(4)))))
  ((1 new (2 3)) (new (4))))
 ((let ((old (symbol-function 'rc-count)))
    (with-redefined (rc-count #'(lambda (l) (values (* 100 (length l)) 'more)))
      (list (funcall old '(a b c)) (rc-uses-count '(a)))))
  (201 (100 (100 more) done 110)))
 ((with-redefined (rc-ints #'(lambda (n m) (list 'new n m))) (rc-ints-caller 4)) (new 5 3))
 ((with-redefined (rc-zero '(defun rc-zero (&optional (x 'new)) (values x 2))) (rc-zero-caller)) (new (new 2)))
 ;; fast links off: every call through the symbol, and back on
 ((prog2 (si::use-fast-links nil)
      (with-redefined (rc-ints #'(lambda (n m) (list m n)))
        (list (rc-contexts 1 2) (rc-copy '(1 2)) (rc-uses-count '(a b)) (rc-ints-caller 4) (rc-zero-caller)))
    (si::use-fast-links t))
  ((((1 . 2)) ((1 . 2)) ((2 . 1)) done ((1 . 1) a . 1)) (1 2) (2 (2) done 12) (3 5) (zero (zero))))
 ((list (rc-contexts 1 2) (rc-uses-count '(a b c)) (rc-ints-caller 4))
  ((((1 . 2)) ((1 . 2)) ((2 . 1)) done ((1 . 1) a . 1)) (3 (3) done 13) (5 3))))
