;;; Order of evaluation and the value of the forms that assign several
;;; variables or read, change and write a place; the same results
;;; interpreted and compiled.

(define-modify-macro appendf (&rest lists) append)
(define-modify-macro addf (&optional (delta 1)) +)

(:cases
 ;; MULTIPLE-VALUE-SETQ gives the first value, whatever the assignments
 ;; did; a variable named twice keeps the later value.
 ((let (x) (values (multiple-value-setq (x x) (values 1 2)) x)) (:values 1 2))
 ((let ((x 0) y) (list (multiple-value-setq (x y x) (values 5 6 7)) x y)) (5 7 6))
 ((let ((x 0) y) (list (multiple-value-setq (x y) (values 1)) x y)) (1 1 nil))
 ((let ((x 0)) (list (multiple-value-setq (x x) (values)) x)) (nil nil))
 ((multiple-value-list (multiple-value-setq () (values 3 4))) (3))
 ;; The same through the macro's own expansion.
 ((macrolet ((expanded (form) (macroexpand form)))
    (let (x y) (list (expanded (multiple-value-setq (x y x) (values 5 6 7))) x y)))
  (5 7 6))
 ;; The delta of INCF and DECF, and the arguments of a modify macro, are
 ;; evaluated before the place is read.
 ((let ((x 0)) (values (incf x (setf x 1)) x)) (:values 2 2))
 ((let ((x 0)) (values (decf x (setf x 1)) x)) (:values 0 0))
 ((let ((c (list 0))) (list (incf (car c) (setf (car c) 1)) c)) (2 (2)))
 ((let ((v (vector 5 10))) (list (decf (aref v 1) (progn (setf (aref v 1) 3) 1)) v))
  (2 #(5 2)))
 ((let ((x '(a))) (list (appendf x (progn (setq x '(b)) '(c))) x)) ((b c) (b c)))
 ((let ((x (list '(a)))) (list (appendf (car x) (progn (setf (car x) '(b)) '(c))) x))
  ((b c) ((b c))))
 ((let ((x 1) (y 10)) (list (appendf x) (addf y (setq y 1)) (addf y) x y)) (1 2 3 1 3))
 ;; A variable argument is read in its turn, before the arguments after it.
 ((let ((x 1) (y 10)) (list (incf x y) (addf x (setq y 2)) x y)) (11 13 13 2))
 ((let ((x '(z)) (y '(a))) (list (appendf x y (progn (setq y '(b)) nil)) y)) ((z a) (b)))
 ;; Places whose subforms run once, left to right, before the delta.
 ((let ((l (list 1 2 3)) (i 0)) (list (incf (nth (incf i) l) (* 10 i)) l i)) (12 (1 12 3) 1))
 ((let ((x 0)) (list (incf x) (incf x 2.5) (decf x) x)) (1 3.5 2.5 2.5))
 ;; An argument that is a variable is read in its turn, even when a later
 ;; argument calls a closure or a local function that assigns it.
 ((let ((a 1)) (let ((f #'(lambda () (setq a 5)))) (list a (funcall f) a))) (1 5 5))
 ((let ((a 1)) (let ((f #'(lambda () (incf a 5)))) (+ a (funcall f) a))) 13)
 ((let ((a 1)) (flet ((g () (setq a 5))) (list a (g) a))) (1 5 5))
 ((let ((a 1)) (labels ((g () (setq a 5))) (list a (g) a))) (1 5 5))
 ;; The same local functions called through FUNCALL, APPLY or a mapping
 ;; function of their objects.
 ((let ((a 1)) (flet ((g () (setq a 5))) (list a (funcall #'g) a))) (1 5 5))
 ((let ((a 1)) (flet ((g (x) (incf a x))) (list a (apply #'g '(2)) a (funcall (function g) 3) a)))
  (1 3 3 6 6))
 ((let ((a 1)) (labels ((g (x) (setq a x))) (list a (mapcar #'g '(7 8)) a))) (1 (7 8) 8))
 ((let ((n 0)) (flet ((inc () (incf n))) (inc) (inc) (list n (funcall #'inc) n))) (2 3 3))
 ((let ((a 1) (f nil))
    (dotimes (i 2) (when f (return (list a (funcall f) a))) (setq f #'(lambda () (setq a 5)))))
  (1 5 5))
 ((let ((a 0)) (multiple-value-call #'list a (setq a 1) (values a 2))) (0 1 1 2)))

;;; INCF, DECF, PUSH and POP of the places the interpreter reads and writes
;;; itself (CAR and CDR, GET, AREF and the other setter places, structure
;;; slots) evaluate as their expansions do: PUSH's item first, then the
;;; place's subforms once from left to right, then the delta, the place
;;; read last; POP gives the old value's car.
(defstruct eo-counter (n 0) (items nil))
(defstruct (eo-listed (:type list)) a b)

(:cases
 ((let ((v (vector 1 2 3)) (i 0)) (list (incf (aref v (incf i)) (incf i)) v i)) (4 #(1 4 3) 2))
 ((let ((v (vector nil)) (order nil))
    (push (progn (push 'item order) 1) (aref (progn (push 'place order) v) 0))
    (list v order))
  (#((1)) (place item)))
 ((let ((h (make-hash-table))) (setf (gethash 'k h) (list 1 2)) (list (pop (gethash 'k h)) (gethash 'k h)))
  (1 (2)))
 ((let ((h (make-hash-table)) (order nil))
    (list (incf (gethash (progn (push 1 order) 'k) h (progn (push 2 order) 10)) (progn (push 3 order) 5))
          order))
  (15 (3 2 1)))
 ((let ((s (gensym))) (incf (get s 'k 10)) (list (get s 'k) (pop (get s 'none)) (push 1 (get s 'l)))) (11 nil (1)))
 ((let ((c (make-eo-counter)))
    (list (incf (eo-counter-n c) 5) (decf (eo-counter-n c)) (push 'x (eo-counter-items c))
          (pop (eo-counter-items c)) (eo-counter-n c) (eo-counter-items c)))
  (5 4 (x) x 4 nil))
 ((let ((l (make-eo-listed :a 1 :b 2))) (incf (eo-listed-b l) 10) l) (1 12))
 ((let ((l (list 1 2))) (list (push 0 (cdr l)) (pop (cdr l)) l)) ((0 2) 0 (1 2)))
 ((let ((s (list "abc"))) (setf (char (car s) 1) #\x) (pop s)) "axc")
 ((let ((c (list nil))) (incf (car c))) (:error "NIL is not of type NUMBER."))
 ((let ((c (list 5))) (pop (car c))) (:error "5 is not of type LIST.")
  :only :interpreted "compiled at safety 1, CAR does not check its argument")
 ((let ((x 5)) (incf (car x))) (:error "5 is not of type LIST.")
  :only :interpreted "compiled at safety 1, CAR does not check its argument"))

;; The evaluation hook sees every subform the interpreter evaluates, the
;; variables and constants among a call's arguments and IF's test as well
;; as the calls, in the order they are evaluated.
(defvar *hx* 1)
(defvar *hy* 2)
(defvar *seen* nil)
(defun seeing (form env) (push form *seen*) (evalhook form #'seeing nil env))

(:cases
 ((progn (setq *seen* nil) (list (evalhook '(if *hx* (list *hy* 3 (car '(a))) 4) #'seeing nil) (reverse *seen*)))
  ((2 3 a) (*hx* (list *hy* 3 (car '(a))) *hy* 3 (car '(a)) '(a))))
 ((list 1 unbound-hz) (:error "The variable UNBOUND-HZ is unbound.")
  :only :interpreted "compiled code at this safety reads the cell unchecked"))
