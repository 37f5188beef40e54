;;; cmpflet.lsp: local functions.  The FUN record describes a function of
;;; FLET or LABELS; *FUNS* is the pass-1 function environment, innermost
;;; first: FUN records, the closure boundary CB, and the (name expander)
;;; entries of MACROLET.

(in-package "COMPILER")

;; NAME; REF whether it is called without crossing a closure boundary,
;; then its closure cell's slot; REF-CCB whether it is referenced across
;; one or taken as a function object, then its cell number; CFUN the
;; number of its C functions; LEVEL the value-stack level of its definer.
(defstruct fun
  (name nil)
  (ref nil)
  (ref-ccb nil)
  (cfun nil)
  (level nil))

;; A shared INFO with every slot at its default; no handler changes it.
(defvar *info* (make-info))

;; The local function or macro NAME stands for: (CALL-LOCAL info fun ccb),
;; the expander of a local macro, or NIL.  CLOSURE-P says the function
;; object itself is wanted.
(defun local-fun-lookup (name closure-p)
  (let ((ccb nil))
    (dolist (f *funs*)
      (cond ((eq f 'cb) (setq ccb t))
            ((consp f) (when (eq (car f) name) (return (cadr f))))
            ((and (fun-p f) (eq (fun-name f) name))
             (if (or ccb closure-p)
                 (setf (fun-ref-ccb f) t)
                 (setf (fun-ref f) t))
             (return (list 'call-local *info* f ccb)))))))

(defun c1local-fun (name) (local-fun-lookup name nil))
(defun c1local-closure (name) (local-fun-lookup name t))

(defun sch-local-fun (name)
  (dolist (f *funs* name)
    (when (and (fun-p f) (eq (fun-name f) name)) (return f))))
