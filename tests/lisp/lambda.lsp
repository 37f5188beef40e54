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
