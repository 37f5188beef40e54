;;; module.lsp: the list of loaded modules (PROVIDE, REQUIRE), the
;;; documentation strings kept on symbols, and the version notice of
;;; compiled files loaded into a system of another version.

(in-package "SYSTEM")

(defvar *modules* nil)
(defvar *tarvi-version* 3)
(defvar *tarvi-major-version* 2)

(defun provide (module-name)
  (setq *modules* (adjoin (string module-name) *modules* :test #'string=)))

(defun require (module-name &optional (pathname (string-downcase (string module-name))))
  (let ((*default-pathname-defaults* (make-pathname)))
    (cond ((member (string module-name) *modules* :test #'string=) nil)
          ((consp pathname) (dolist (p pathname) (load p)) nil)
          (t (load pathname)))))

;; The property that holds the documentation of doc-type.
(defun documentation-property (doc-type)
  (case doc-type
    (variable 'variable-documentation)
    (function 'function-documentation)
    (structure 'structure-documentation)
    (type 'type-documentation)
    (setf 'setf-documentation)
    (t (error "~S is an illegal documentation type." doc-type))))

(defun documentation (symbol doc-type)
  (get symbol (documentation-property doc-type)))

(defun find-documentation (body)
  (do ((l body (cdr l)))
      ((endp (cdr l)) nil)
    (let ((d (macroexpand (car l))))
      (cond ((stringp d) (return d))
            ((and (consp d) (eq (car d) 'declare)))
            (t (return nil))))))

(defun warn-version (version &optional major-version)
  (when (and *tarvi-version*
             (or (not (eql version *tarvi-version*))
                 (not (eql major-version *tarvi-major-version*)))
             *load-verbose*)
    (format t "[compiled in TARVI ~a-~a] " major-version version))
  nil)
