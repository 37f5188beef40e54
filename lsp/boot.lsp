;;; boot.lsp: small stand-ins the library needs while it is loaded and
;;; until the environment and the compiler bring the real definitions,
;;; which replace these by redefining the same symbols:
;;;  - WARN prints the warning on *ERROR-OUTPUT* and returns NIL;
;;;  - PROCLAIM makes the variables of a SPECIAL proclamation special and
;;;    accepts every other proclamation (types, OPTIMIZE, INLINE, FTYPE ...)
;;;    without effect.
;;; The kernel's own top level and error report stay in place meanwhile.
;;; Loaded before the macros exist: only DEFUN and the kernel's forms.

(in-package "SYSTEM")

(defun warn (format-control &rest arguments)
  (let ((out *error-output*))
    (fresh-line out)
    (format out "Warning: ~?~%" format-control arguments)
    (finish-output out))
  nil)

(defun proclaim (declaration)
  (unless (and (consp declaration) (null (cdr (last declaration))))
    (error "~S is an illegal declaration form." declaration))
  (when (eq (car declaration) 'special)
    (dolist (v (cdr declaration)) (*make-special v)))
  nil)
