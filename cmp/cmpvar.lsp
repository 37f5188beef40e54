;;; cmpvar.lsp: the VAR record that describes every variable compiled code
;;; binds or reads, and the lexical environment of pass 1.

(in-package "COMPILER")

;; NAME the symbol; KIND LEXICAL, SPECIAL or GLOBAL in pass 1, and in pass
;; 2 also REPLACED, DOWN, OBJECT or an unboxed kind (FIXNUM, INTEGER,
;; CHARACTER, LONG-FLOAT, SHORT-FLOAT); REF whether it is used, then its
;; value-stack slot; REF-CCB whether a closure uses it, then its closure
;; cell; LOC the data-vector slot of a special, or the C variable number;
;; TYPE its compiler type; REGISTER its use weight.
(defstruct var
  (name nil)
  (kind nil)
  (ref nil)
  (ref-ccb nil)
  (loc nil)
  (type t)
  (register 0))

;; VAR records innermost first, with the closure boundary CB and the level
;; boundary LB between them.
(defvar *vars* nil)

;; The GLOBAL record of a free variable of the file, or NIL.
(defun sch-global (name)
  (dolist (var *undefined-vars*)
    (when (eq (var-name var) name) (return var))))
