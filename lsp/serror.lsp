;;;; serror.lsp: catching the errors of the kernel's error protocol as
;;;; ERROR-CONDITION records and dispatching on them.

(unless (find-package "SERROR")
  (make-package "SERROR" :use '("LISP")))
(when (find-package "SLOOP")
  (use-package "SLOOP" "SERROR"))

(in-package "SERROR")

;;; The error type ERROR is this package's own symbol, not LISP's function.
(shadow "ERROR")

(export '(cond-error cond-any-error condition-case def-error-type
          error-name error-string error-continue-string error-format-args))

(defstruct (error-condition (:conc-name error-))
  (name nil)
  (string nil)
  (function nil)
  (continue-string nil)
  (format-args nil)
  (error-handler-args nil))

(defvar *catch-error-stack* (make-array 30 :adjustable t :fill-pointer 0)
  "If t only regular error handler will be used")
(defvar *catch-error* nil "If t errors will throw to :any-error tag")
(defvar *error-handler-function* 'si::universal-error-handler)
(defvar *show-all-debug-info* nil "Set to t if not
 running interactively")
(defvar *disable-catch-error* nil "If t only regular error handler will be used")

;;;; Error types

(defmacro def-error-type (name (var) &body body)
  (let ((tester (intern (format nil "~a-tester" name))))
    `(eval-when (compile eval load)
       (defun ,tester (,var) ,@body)
       (deftype ,name () (list 'and 'error-condition (list 'satisfies ',tester))))))

(si::putprop 'def-error-type 2 'si::pretty-print-format)

(def-error-type wta (cnd) (eql (error-name cnd) :wrong-type-arg))
(def-error-type subscript-out-of-bounds (cnd)
  (equal (error-string cnd) "The first index, ~S, to the array~%~S is too large."))
(def-error-type error (cnd) (eql (error-name cnd) :error))
(def-error-type wrong-type-argument (cnd) (eql (error-name cnd) :wrong-type-argument))
(def-error-type too-few-arguments (cnd) (eql (error-name cnd) :too-few-arguments))
(def-error-type too-many-arguments (cnd) (eql (error-name cnd) :too-many-arguments))
(def-error-type unexpected-keyword (cnd) (eql (error-name cnd) :unexpected-keyword))
(def-error-type invalid-form (cnd) (eql (error-name cnd) :invalid-form))
(def-error-type unbound-variable (cnd) (eql (error-name cnd) :unbound-variable))
(def-error-type invalid-variable (cnd) (eql (error-name cnd) :invalid-variable))
(def-error-type undefined-function (cnd) (eql (error-name cnd) :undefined-function))
(def-error-type invalid-function (cnd) (eql (error-name cnd) :invalid-function))

;;;; Catching errors

;;; The tester takes the condition as its first argument; further
;;; variables of the form are bound only by the throw, so the handler's
;;; single argument never mismatches the tester's lambda list.
(defmacro cond-error (variables body-form &rest clauses)
  "Evaluate BODY-FORM; when it signals an error whose condition, bound to the
first of VARIABLES, satisfies the test of one of the COND-like CLAUSES, run
that clause instead.  Example:
  (cond-error (e) (car x) ((typep e 'serror::wrong-type-argument) :bad))"
  (let* ((variables (or variables '(ignore)))
         (tag (gensym "CATCH-TAG"))
         (first-var (car variables)))
    `(block cond-error-continue
       (multiple-value-bind ,variables
           (catch ',tag
             (return-from cond-error-continue
               (unwind-protect
                    (progn
                      (vector-push-extend
                       #'(lambda (,first-var &rest ignore)
                           (declare (ignore ignore))
                           (if (or ,@(mapcar #'car clauses)) ',tag))
                       *catch-error-stack*)
                      ,body-form)
                 (incf (the fixnum (fill-pointer *catch-error-stack*)) -1))))
         (cond ,@clauses (t (format t "should not get here")))))))

(defmacro cond-any-error (variables body-form &rest clauses)
  "Evaluate BODY-FORM catching every error in it; the condition is bound to
the first of VARIABLES and the COND-like CLAUSES are tried; when none
applies, the error is signalled again from here.  Example:
  (cond-any-error (e) (error \"x\") ((typep e 'serror::error) 1))"
  (let ((catching `(let ((*catch-error* t))
                     (catch :any-error (return-from cond-error-continue ,body-form)))))
    `(block cond-error-continue
       ,(if variables
            `(multiple-value-bind ,variables ,catching
               (cond ,@clauses (t (inf-signal ,@variables))))
            `(progn ,catching
                    (cond ,@clauses (t (inf-signal))))))))

(si::putprop 'cond-error 2 'si::pretty-print-format)
(si::putprop 'cond-any-error 2 'si::pretty-print-format)

(defmacro condition-case (variables body-form &rest cases)
  (let ((var (car variables)))
    `(cond-error (,var) ,body-form
       ,@(mapcar #'(lambda (c)
                     (cons (if (listp (car c))
                               `(typep ,var '(or ,@(car c)))
                               `(typep ,var ',(car c)))
                           (cdr c)))
                 cases))))

(defun inf-signal (condition &rest ignored)
  (declare (ignore ignored))
  (apply *error-handler-function* (error-error-handler-args condition)))

;;;; The handler

;;; True when a catch frame for TAG is active.
(defun catcher-active-p (tag)
  (dotimes (i (1+ (si::frs-top)) nil)
    (when (and (eq (si::frs-class i) :catch) (eq (si::frs-tag i) tag))
      (return t))))

;;; True while the tests of the catchers run: an error in a test goes to the
;;; standard handler instead of to the tests again.
(defvar *testing-catchers* nil)

;;; The layer's handler replaces the one in place, which is kept under
;;; :OLD-DEFINITION; loading the layer again keeps the first one kept.
(unless (get 'si::universal-error-handler :old-definition)
  (si::putprop 'si::universal-error-handler
               (symbol-function 'si::universal-error-handler)
               :old-definition))

(defun si::universal-error-handler (&rest args)
  (when *show-all-debug-info*
    (si::simple-backtrace)
    (when (fboundp 'si::backtrace) (funcall 'si::backtrace))
    (si::break-vs))
  (let ((condition (make-error-condition
                    :name (first args) :string (fifth args) :function (third args)
                    :continue-string (fourth args)
                    :format-args (copy-list (nthcdr 5 args))
                    :error-handler-args (copy-list args))))
    (unless *testing-catchers*
      (when *catch-error*
        (if (catcher-active-p :any-error)
            (throw :any-error condition)
            ;; Set outside COND-ANY-ERROR: the throw fails, and that error
            ;; is reported once instead of being thrown again.
            (let ((*catch-error* nil)) (throw :any-error condition))))
      (let ((*testing-catchers* t))
        (dotimes (i (fill-pointer *catch-error-stack*))
          (let ((tag (funcall (aref *catch-error-stack* i) condition)))
            (when tag (throw tag condition))))))
    (let ((*testing-catchers* nil))
      (apply (get *error-handler-function* :old-definition) args))))

(si::putprop 'si::universal-error-handler t 'si::dbl-invisible)
