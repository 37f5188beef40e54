;;;; autoload.lsp: finding files along the load path, and stubs that load
;;;; a file on the first call of a function or macro.

(in-package "SYSTEM")

(defvar *load-types* '(".o" ".lsp" ".lisp"))
(defvar *fixed-load-path* nil)
(defvar *allow-gzipped-file* t)

(defun coerce-slash-terminated (x)
  "Return X when it is a string ending in /, else a new string with / appended."
  (unless (stringp x)
    (error "not a string ~a" x))
  (let ((n (length x)))
    (if (and (> n 0) (eql (char x (1- n)) #\/))
        x
        (format nil "~a/" x))))

(defun fix-load-path (list)
  "Make every directory of LIST slash-terminated and drop later duplicates, in place."
  (unless (equal list *fixed-load-path*)
    (do ((l list (cdr l)))
        ((endp l))
      (rplaca l (coerce-slash-terminated (car l))))
    (do ((l list (cdr l)))
        ((endp l))
      (do ((prev l))
          ((endp (cdr prev)))
        (if (equal (cadr prev) (car l))
            (rplacd prev (cddr prev))
            (setq prev (cdr prev))))))
  (setq *fixed-load-path* list)
  list)

(defun file-search (name &optional (dirs *load-path*) (extensions *load-types*) (fail-p t))
  "Return the first directory + NAME + extension that names an existing file."
  (fix-load-path dirs)
  (dolist (dir dirs)
    (dolist (ext extensions)
      (let ((file (string-concatenate dir name ext)))
        (when (probe-file file)
          (return-from file-search file)))))
  (when fail-p
    (let ((*path* nil))
      (declare (special *path*))
      (cerror "Do (setq si::*path* \"pathname\") for path to use then :r to continue"
              "Lookup failed in directories:~s for name ~s with extensions ~s"
              dirs name extensions)
      *path*)))

(defun aload (name)
  "LOAD the file that FILE-SEARCH finds for NAME along the load path."
  (load (file-search name *load-path* *load-types*)))

;;; The stub of SYMBOL is kept under AUTOLOAD-STUB: a stub that has loaded
;;; its file and is still the definition means the file does not define it,
;;; and calling it again would only load the file again.
(defun check-autoloaded (symbol file definition)
  (when (eq definition (get symbol 'autoload-stub))
    (error "Loading ~a did not define ~s." file symbol)))

(defun autoload (symbol file)
  "Make SYMBOL's function a stub that loads FILE on its first call; T when SYMBOL is already defined."
  (let ((*allow-gzipped-file* t))
    (if (fboundp symbol)
        t
        (let ((stub #'(lambda (&rest args)
                        (aload file)
                        (check-autoloaded symbol file (symbol-function symbol))
                        (apply symbol args))))
          (putprop symbol stub 'autoload-stub)
          (fset symbol stub)
          stub))))

(defun autoload-macro (symbol file)
  "Make SYMBOL's macro a stub that loads FILE on its first expansion; T when SYMBOL is already defined."
  (let ((*allow-gzipped-file* t))
    (if (fboundp symbol)
        t
        (let ((stub #'(lambda (form env)
                        (aload file)
                        (let ((expander (macro-function symbol)))
                          (check-autoloaded symbol file expander)
                          (unless expander
                            (error "Loading ~a did not define ~s." file symbol))
                          (funcall expander form env)))))
          (putprop symbol stub 'autoload-stub)
          (fset symbol (cons 'macro stub))
          stub))))
