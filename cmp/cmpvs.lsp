;;; cmpvs.lsp: the places of the C function being written: value-stack
;;; slots of this and the enclosing functions' frames, entries of the C
;;; array Vcs, closure cells and C variables, and the C text naming each.
;;; A slot designator is (level . index), (CS . n) or (CVAR n).

(in-package "COMPILER")

(defvar *level* 0)
(defvar *vs* 0)
(defvar *max-vs* 0)
(defvar *cs* 0)
(defvar *ccb-vs* 0)
(defvar *initial-ccb-vs*)
(defvar *clink* nil)

(defun vs-push ()
  (prog1 (cons *level* *vs*)
    (incf *vs*)
    (setq *max-vs* (max *vs* *max-vs*))))

(defun cvs-push ()
  (prog1 (cons 'cs *cs*)
    (incf *cs*)))

(defun ccb-vs-push () (incf *ccb-vs*))

;; A new C variable of the function, typed when TYPE is given.
(defun cs-push (&optional (type nil type-p))
  (let ((n (incf *next-cvar*)))
    (push (if type-p (cons type n) n) *c-vars*)
    n))

(defun clink (vs) (setq *clink* vs))

(defun wt-clink (&optional (clink *clink*))
  (if (null clink) (wt "Cnil") (wt-vs clink)))

(defun wt-vs (vs)
  (cond ((eq (car vs) 'cvar) (wt "V" (cadr vs)))
        ((eq (car vs) 'cs) (wt "Vcs[" (cdr vs) "]"))
        ((eql (car vs) *level*) (wt "base[" (cdr vs) "]"))
        (t (wt "base" (car vs) "[" (cdr vs) "]"))))

(defun wt-vs* (vs)
  (wt "(") (wt-vs vs) (wt "->c.c_car)"))

;; Cell N seen from inside a closure: its environment base0 holds the most
;; recently pushed cell first.
(defun wt-ccb-vs (n)
  (wt "(base0[" (- *initial-ccb-vs* n) "]->c.c_car)"))

(defun set-vs (loc vs)
  (unless (and (loc-head-p loc 'vs) (equal (loc-vs-slot loc) vs))
    (wt-nl) (wt-vs vs) (wt "= " loc ";")))

(defun wt-list (list)
  (do ((l list (cdr l))) ((endp l))
    (wt1 (car l))
    (when (cdr l) (wt ","))))
