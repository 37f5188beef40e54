;;; Interpreted lambda lists and the frames of interpreted calls.

;; A keyword parameter named ALLOW-OTHER-KEYS receives :ALLOW-OTHER-KEYS,
;; whose non-NIL value also allows other keys.
(defun kf (&key allow-other-keys) allow-other-keys)
(defun kf2 (&key a allow-other-keys) (list a allow-other-keys))

(:cases
 ((kf :allow-other-keys 5) 5)
 ((kf :allow-other-keys nil) nil)
 ((kf) nil)
 ((kf :allow-other-keys 5 :other 1) 5)
 ((kf2 :b 2 :allow-other-keys t :a 1) (1 t))
 ((kf :other 1) (:error "Other-keys are not allowed.")
  :only :interpreted "compiled code names the keyword it does not allow"))

;; :ALLOW-OTHER-KEYS NIL allows nothing and is itself a key the lambda list
;; does not name, alone or after others.
(defun ka (&key a) a)

(:cases
 ((ka :a 1 :allow-other-keys t :b 2) 1)
 ((ka :a 1 :allow-other-keys nil) (:error "Other-keys are not allowed.")
  :only :interpreted "compiled code names the keyword it does not allow")
 ((ka :a 1 :allow-other-keys nil) (:error "The keyword :ALLOW-OTHER-KEYS is not allowed.")
  :only :compiled "the interpreter names none")
 ((ka :allow-other-keys nil) (:error "The keyword :ALLOW-OTHER-KEYS is not allowed.")
  :only :compiled "the interpreter names none"))

;; Closures over parameters, made inside a call and used after it: the
;; frame and every closure see one variable.
(defvar *closures* nil)
(defun closures (n)
  (setq *closures* (list #'(lambda () (setq n (1+ n))) #'(lambda () n)))
  (setq n (* n 10))
  n)
(defun in-loop (x) (dotimes (i 2) (setq x (+ x i))) (list x (funcall #'(lambda () x))))
(defun exit-through (x) (mapcar #'(lambda (y) (if (eql y x) (return-from exit-through (list 'found y)) y)) '(1 2 3)))

(:cases
 ((list (closures 1) (funcall (first *closures*)) (funcall (second *closures*))) (10 11 11))
 ((in-loop 5) (6 6))
 ((list (exit-through 2) (exit-through 4)) ((found 2) (1 2 3)))
 ((catch 'tag (exit-through (throw 'tag 'thrown))) thrown))

;; Required parameters bound the short way (the body opens with a special
;; form) and the long way (a declaration, or a macro that may expand into
;; one) agree: special parameters, globally special ones, the count errors
;; and the lambda lists that are not plain.
(defun two (a b) (if a b))
(defmacro decl-special (v) (list 'declare (list 'special v)))
(defun md (mm) (decl-special mm) (md-read))
(defun md-read () (declare (special mm)) mm)
(defvar *pv* 0)
(defun gv (*pv*) (if t (pv-read)))
(defun pv-read () *pv*)
(defun dyn (zz) (declare (special zz)) (dyn-read))
(defun dyn-read () (declare (special zz)) zz)

(:cases
 ((list (md 7) (gv 8) *pv* (dyn 9) (two 1 2)) (7 8 0 9 2))
 ((funcall #'(lambda (a &optional b) (if a b)) 1) nil)
 ((funcall #'(lambda (a a) (if a a)) 1 2) 2)
 ((two 1) (:error "Expected 2 args but received 1 args") :only :interpreted "compiled code reports the count its own way")
 ((two 1 2 3) (:error "Expected 2 args but received 3 args") :only :interpreted "compiled code reports the count its own way")
 ((funcall #'(lambda (t) (if t 1)) 2) (:error "T is not a variable.")
  :only :interpreted "the compiler reports a bad lambda list its own way")
 ((funcall #'(lambda (a . b) (if a b)) 2) (:error "Illegal lambda expression.")
  :only :interpreted "the compiler reports a bad lambda list its own way")
 ((funcall #'(lambda (a 3) (if a 3)) 2 3) (:error "3 is not a symbol.")
  :only :interpreted "the compiler reports a bad lambda list its own way"))
