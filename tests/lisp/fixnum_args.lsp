;;; Kernel functions that take a native int argument take a fixnum only:
;;; a float index is a type error, interpreted as compiled, never
;;; truncated to an index.

(defvar *v*)

(:cases
 ((aref "abc" 1.0) (:error "1.0 is not of type FIXNUM."))
 ((aref (vector 1 2 3) 1.5s0) (:error "1.5S0 is not of type FIXNUM."))
 ((svref (vector 1 2 3) 1.0) (:error "1.0 is not of type FIXNUM."))
 ((progn (setq *v* (vector 1 2 3)) (sys::svset *v* 1.0 9)) (:error "1.0 is not of type FIXNUM."))
 (*v* #(1 2 3))
 ((progn (setq *v* (vector 1 2 3)) (setf (svref *v* 2.0) 9)) (:error "2.0 is not of type FIXNUM."))
 (*v* #(1 2 3))
 ((aref "abc" 1) #\b))

;;; A function proclaimed to take no arguments compiles, and its callers
;;; in the same file call it.
(proclaim '(function no-arguments () t))
(defun no-arguments () 42)
(defun calls-no-arguments () (list (no-arguments) (funcall 'no-arguments)))

(:cases
 ((calls-no-arguments) (42 42))
 ((funcall 'no-arguments 1) (:error "Expected 0 args but received 1 args")))
