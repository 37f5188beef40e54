;;; The two modes of the case files: compiled, the cases are compiled
;;; functions, the set-up forms that later forms are read or compiled with
;;; are there in time, and a compile error is the error of its case only.

(defmacro twice (x) (list 'list x x))
(defmacro refused () (error "Not here."))
(defvar *made* (list 'a 'b))
(defun made-length () (length *made*))

(:cases
 ((compiled-function-p #'(lambda (x) x)) t :only :compiled "the case is compiled")
 ((compiled-function-p #'(lambda (x) x)) nil :only :interpreted "the case is evaluated")
 ((twice 3) (3 3))
 ((list '#.(made-length) '#.(car *made*)) (2 a))
 ((refused) (:error "Not here.") :only :interpreted "the expansion fails when the case runs")
 ((refused) (:error "The macro form (REFUSED ...) was not expanded successfully.")
  :only :compiled "the expansion fails when the file is compiled")
 ((twice (refused)) (:error "The macro form (REFUSED ...) was not expanded successfully.")
  :only :compiled "the expansion fails when the file is compiled")
 ((let ((x 1)) (twice (incf x))) (2 3)))
