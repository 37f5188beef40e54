;;; cmputil.lsp: how the compiler reports: compile errors (counted, and
;;; abandoning the current form), warnings and notes, each preceded once
;;; per top-level form by the form being compiled; the guarded evaluator
;;; through which compile-time code and macro expanders run, so that an
;;; error there is counted instead of entering the break loop; the small
;;; macros of the compiler's own code; and the forgetting of compiler
;;; properties when a function is redefined.

(in-package "COMPILER")

(defvar *error-count* 0)
(defvar *current-form* nil)
;; True while the current top-level form has not been shown; nothing is
;; being compiled outside the compiler.
(defvar *first-error* nil)
(defvar *suppress-compiler-warnings* nil)
(defvar *suppress-compiler-notes* nil)
(defvar *compiler-break-enable* nil)
(defvar *record-call-info* nil)
;; The pass-1 function environment; its list entries (name expander) are
;; the local macros of MACROLET.
(defvar *funs* nil)

;;; Messages

;; A compile error's message ends its line only when the next message
;; begins: each message starts on a fresh line.

;; The form being compiled, once per top-level form, before its first
;; message.  A load-time form is shown as #, and its inner form.
(defun print-current-form ()
  (when *first-error*
    (setq *first-error* nil)
    (fresh-line)
    (let ((*print-length* 2) (*print-level* 2))
      (if (and (consp *current-form*) (eq (car *current-form*) 'si::|#,|))
          (format t "; #,~s is being compiled.~%" (cdr *current-form*))
          (format t "; ~s is being compiled.~%" *current-form*))))
  nil)

;; Counts the error and abandons the current form.
(defun cmperr-throw ()
  (incf *error-count*)
  (throw *cmperr-tag* '*cmperr-tag*))

(defun cmperr (string &rest args &aux (*print-case* :upcase))
  (print-current-form)
  (format t "~&;;; ")
  (apply #'format t string args)
  (cmperr-throw))

;; The pass-1 handlers walk the lists of a form (its arguments, bindings,
;; definitions, situations, variables) to their ends: a list that ends in
;; another atom is reported instead.
(defun improper-list-error (what x &aux (*print-circle* t))
  (cmperr "The ~a ~s is not a proper list." what x))

(defun check-proper-list (x what)
  (unless (proper-list-p x) (improper-list-error what x)))

(defun wrong-count-error (control name bound n &aux (*print-case* :upcase))
  (print-current-form)
  (fresh-line)
  (format t control name bound n)
  (cmperr-throw))

(defun too-many-args (name upper-bound n)
  (wrong-count-error ";;; ~S requires at most ~R argument~:p, ~
          but ~R ~:*~[were~;was~:;were~] supplied.~%"
                     name upper-bound n))

(defun too-few-args (name lower-bound n)
  (wrong-count-error ";;; ~S requires at least ~R argument~:p, ~
          but only ~R ~:*~[were~;was~:;were~] supplied.~%"
                     name lower-bound n))

(defun cmpwarn (string &rest args &aux (*print-case* :upcase))
  (unless *suppress-compiler-warnings*
    (print-current-form)
    (format t "~&;; Warning: ")
    (apply #'format t string args)
    (terpri))
  nil)

(defun cmpnote (string &rest args &aux (*print-case* :upcase))
  (unless *suppress-compiler-notes*
    (terpri)
    (format t ";; Note: ")
    (apply #'format t string args))
  nil)

(defun undefined-variable (sym &aux (*print-case* :upcase))
  (print-current-form)
  (format t "~&;; The variable ~s is undefined.~%~
           ;; The compiler will assume this variable is a global.~%"
          sym)
  nil)

;; The compiler's internal error.  A run no one is typing at reports it
;; and goes on with the error counted, instead of waiting in a break loop.
(defun baboon (&aux (*print-case* :upcase))
  (print-current-form)
  (format t "~&;;; A bug was found in the compiler.  ~
             Please report it to the TARVI maintainers with the form being compiled.~%")
  (incf *error-count*)
  (unless si::*non-interactive* (break)))

;;; Compile-time evaluation

;; Evaluates FORM under ERROR-SET with the compiler hidden from
;; backtraces: NIL and the form's values, or a true value after an error.
(defun cmp-toplevel-eval (form)
  (let* ((si::*ihs-base* si::*ihs-top*)
         (si::*ihs-top* (1- (si::ihs-top)))
         (*break-enable* *compiler-break-enable*)
         (si::*break-hidden-packages* (cons (find-package "COMPILER") si::*break-hidden-packages*)))
    (si::error-set form)))

(defun cmp-eval (form &aux (*print-case* :upcase))
  (let ((result (multiple-value-list (cmp-toplevel-eval `(eval ',form)))))
    (cond ((car result)
           (incf *error-count*)
           (print-current-form)
           (format t "~&;;; The form ~s was not evaluated successfully.~%~
                  ;;; You are recommended to compile again.~%"
                   form)
           nil)
          (t (values-list (cdr result))))))

;; The environment of MACROEXPAND that holds the local macros, or NIL.
(defun macro-env ()
  (let ((macros nil))
    (dolist (f *funs*)
      (when (consp f) (push (list (car f) 'macro (cadr f)) macros)))
    (and macros (list nil (nreverse macros) nil))))

;; The expansion by EXPANDER-FORM, or, when it failed, a form that signals
;; the failure at run time.  SHOWN is what the message names; WHOLE what
;; the run-time error names.
(defun cmp-expand (expander-form control shown whole &aux (*print-case* :upcase))
  (let ((result (multiple-value-list (cmp-toplevel-eval expander-form))))
    (cond ((car result)
           (incf *error-count*)
           (print-current-form)
           (format t control shown)
           `(error "Macro-expansion of ~s failed at compile time." ',whole))
          (t (cadr result)))))

(defun cmp-macroexpand (form)
  (cmp-expand `(macroexpand ',form ',(macro-env))
              "~&;;; The macro form ~s was not expanded successfully.~%" form form))

(defun cmp-macroexpand-1 (form)
  (cmp-expand `(macroexpand-1 ',form ',(macro-env))
              "~&;;; The macro form ~s was not expanded successfully.~%" form form))

(defun cmp-expand-macro (expander name args)
  (when *record-call-info* (add-macro-callee name))
  (cmp-expand `(funcall *macroexpand-hook* ',expander '(,name ,@args) ',(macro-env))
              "~&;;; The macro form (~s ...) was not expanded successfully.~%"
              name (cons name args)))

;;; Macros of the compiler's own code

(defmacro safe-compile (&rest body) `(when *safe-compile* ,@body))

(defmacro cmpck (test control &rest args) `(if ,test (cmperr ,control ,@args)))

(defun dolist*-expansion (var list result body decl)
  (let ((g (gensym)))
    `(do* ((,g ,list (cdr ,g)) (,var (car ,g) (car ,g)))
          ((endp ,g) ,result)
       (declare ,(if (eq decl 'object) `(object ,var) `(object ,g ,var)))
       ,@body)))

(defmacro dolist* ((var list &optional result) &rest body)
  (dolist*-expansion var list result body 'object))

(defmacro dolist** ((var list &optional result) &rest body)
  (dolist*-expansion var list result body 'both))

(defun dotimes*-expansion (var count result body both)
  (let ((g (gensym)))
    `(do* ((,g ,count) (,var 0 (1+ ,var)))
          ((>= ,var ,g) ,result)
       (declare ,(if both `(fixnum ,g ,var) `(fixnum ,var)))
       ,@body)))

(defmacro dotimes* ((var count &optional result) &rest body)
  (dotimes*-expansion var count result body nil))

(defmacro dotimes** ((var count &optional result) &rest body)
  (dotimes*-expansion var count result body t))

;;; Forgetting compiler properties

;; What the source debugger does with a new definition; the debugger's
;; own definition replaces this one.
(unless (fboundp 'compiler-def-hook)
  (defun compiler-def-hook (symbol code)
    (declare (ignore symbol code))
    nil))

;; Called by the runtime whenever SYMBOL's function is (re)defined: the
;; compiler's dispatch and inline properties no longer hold (those the
;; table of cmpprop.lsp marks).
(defun compiler-clear-compiler-properties (symbol code)
  (let ((drop nil))
    (do ((p (symbol-plist symbol) (cddr p)))
        ((atom p))
      (when (and (symbolp (car p)) (get (car p) 'compiler-prop))
        (push (car p) drop)))
    (dolist (indicator drop) (remprop symbol indicator)))
  (note-constructor-definition symbol)
  (compiler-def-hook symbol code))

;; A definition of SYMBOL, made or compiled: the one that DEFSTRUCT's
;; expansion makes right after DEFINE-STRUCTURE is the keyword
;; constructor's own, which calls may make in line (cmpeval.lsp); any other
;; is not.
(defun note-constructor-definition (symbol)
  (let ((name (get symbol 'si::structure-constructor-next)))
    (remprop symbol 'si::structure-constructor)
    (when name
      (remprop symbol 'si::structure-constructor-next)
      (si::putprop symbol name 'si::structure-constructor))))

(si::fset 'si::clear-compiler-properties #'compiler-clear-compiler-properties)

;; The error for states that well-formed handler code never produces.
(defun vesk-error ()
  (error "This error is not supposed to occur: please report it to the TARVI maintainers with the form being compiled."))
