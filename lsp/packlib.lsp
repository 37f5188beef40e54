;;; packlib.lsp: iteration over the symbols of packages, FIND-ALL-SYMBOLS
;;; and APROPOS.  A package's own tables are walked bucket by bucket;
;;; symbols inherited from used packages are not visited.

(in-package "SYSTEM")

(defmacro coerce-to-package (&rest args)
  (unless (and (consp args) (null (cdr args))) (invalid-macro-call 'coerce-to-package))
  (let ((p (car args)))
    (if (eq p '*package*)
        p
        (let ((g (gensym)))
          `(let ((,g ,p)) (if (packagep ,g) ,g (find-package (string ,g))))))))

;; The parts of a DO-SYMBOLS specification: (var [package [result]]).
(defun symbol-iteration-spec (name spec max)
  (unless (and (consp spec) (symbolp (car spec)) (listp (cdr spec))
               (<= (length spec) max))
    (invalid-macro-call name))
  spec)

;; The tag body that walks the bucket lists that bucket-form gives for index
;; i, binding var to each symbol.
(defun bucket-walk (var l bucket-form forms)
  (let ((next (gensym)) (end (gensym)))
    `((setq ,l ,bucket-form)
      ,next
      (when (null ,l) (go ,end))
      (setq ,var (car ,l))
      ,@forms
      (setq ,l (cdr ,l))
      (go ,next)
      ,end)))

;; The walk of one package's buckets: a form with no block of its own, so
;; that a RETURN in the body leaves the macro's block, which encloses the
;; result form too.  Internal buckets come first unless external-only; var is
;; NIL when result is evaluated.  The package form is evaluated outside the
;; declarations of the body, which are those of the variable's scope.
(defun package-walk (var package decls forms result external-only)
  (let ((pkg (gensym)) (ext (gensym)) (int (gensym)) (i (gensym)) (l (gensym))
        (top (gensym)) (done (gensym)))
    `(let ((,pkg (coerce-to-package ,package)))
       (let (,var ,l)
         ,@decls
         (multiple-value-bind (,ext ,int)
             ,(if external-only `(values (package-size ,pkg) 0) `(package-size ,pkg))
           (declare (fixnum ,int ,ext))
           (let ((,i 0))
             (declare (fixnum ,i))
             (tagbody
                ,top
                (when (>= ,i (+ ,int ,ext)) (go ,done))
                ,@(bucket-walk var l `(if (< ,i ,int)
                                          (package-internal ,pkg ,i)
                                          (package-external ,pkg (- ,i ,int)))
                               forms)
                (setq ,i (1+ ,i))
                (go ,top)
                ,done))
           (setq ,var nil)
           ,result)))))

;; The expansion of DO-SYMBOLS (name) or DO-EXTERNAL-SYMBOLS.
(defun package-iteration (name spec body external-only)
  (symbol-iteration-spec name spec 3)
  (multiple-value-bind (decls forms) (find-declarations body)
    `(block nil
       ,(package-walk (car spec) (if (cdr spec) (cadr spec) '*package*)
                      decls forms (caddr spec) external-only))))

(defmacro do-symbols (&optional spec &rest body)
  (package-iteration 'do-symbols spec body nil))

(defmacro do-external-symbols (&optional spec &rest body)
  (package-iteration 'do-external-symbols spec body t))

(defmacro do-all-symbols (&optional spec &rest body)
  (symbol-iteration-spec 'do-all-symbols spec 2)
  (let ((p (gensym)))
    (multiple-value-bind (decls forms) (find-declarations body)
      `(block nil
         (mapc #'(lambda (,p) ,(package-walk (car spec) p decls forms nil nil))
               (list-all-packages))
         (let ((,(car spec) nil)) ,(cadr spec))))))

(putprop 'do-symbols 1 'pretty-print-format)
(putprop 'do-external-symbols 1 'pretty-print-format)
(putprop 'do-all-symbols 1 'pretty-print-format)

(defun find-all-symbols (x)
  (let ((name (if (symbolp x) (symbol-name x) x)) (r nil))
    (dolist (p (list-all-packages) (nreverse r))
      (multiple-value-bind (s status) (find-symbol name p)
        (when (member status '(:internal :external))
          (push s r))))))

(defun substringp (sub string)
  (let ((n (length sub)))
    (do ((i 0 (1+ i))) ((> i (- (length string) n)) nil)
      (when (string-equal sub string :start2 i :end2 (+ i n))
        (return t)))))

(defun print-symbol-apropos (symbol)
  (prin1 symbol)
  (when (fboundp symbol)
    (princ (cond ((special-form-p symbol) "  Special form")
                 ((macro-function symbol) "  Macro")
                 (t "  Function"))))
  (when (boundp symbol)
    (princ (if (constantp symbol) "  Constant: " "  has value: "))
    (prin1 (symbol-value symbol)))
  (terpri)
  nil)

;; Calls fn on each symbol of the packages APROPOS searches whose name
;; contains string: every package, or package and the external symbols
;; (all symbols when used-internal) of the packages it uses.
(defun apropos-walk (string package used-internal fn)
  (setq string (string string))
  (flet ((try (s) (when (substringp string (symbol-name s)) (funcall fn s))))
    (if package
        (let ((p (coerce-to-package package)))
          (do-symbols (s p) (try s))
          (dolist (u (package-use-list p))
            (if used-internal
                (do-symbols (s u) (try s))
                (do-external-symbols (s u) (try s)))))
        (dolist (p (list-all-packages))
          (do-symbols (s p) (try s))))))

(defun apropos (string &optional package)
  (apropos-walk string package nil #'print-symbol-apropos)
  (values))

(defun apropos-list (string &optional package)
  (let ((r nil))
    (apropos-walk string package t #'(lambda (s) (push s r)))
    r))
