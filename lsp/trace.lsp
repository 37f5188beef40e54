;;;; trace.lsp: TRACE and UNTRACE, and the stepper STEP.

(in-package "SYSTEM")

;;;; TRACE and UNTRACE

(defvar *trace-list* nil)
(defvar *trace-level* 0)

;;; True while the tracer itself runs: a traced function that the tracer
;;; calls (FORMAT, EVAL, FRESH-LINE ...) then runs its old definition
;;; silently instead of tracing the tracer.  The tracer's own calls of the
;;; primitives go through private copies, which tracing does not replace.
(defvar *inside-tracer* nil)
(fset 'trace-apply (symbol-function 'apply))
(fset 'trace-symbol-function (symbol-function 'symbol-function))
(fset 'trace-eval (symbol-function 'eval))

(defmacro trace (&rest specs)
  "Trace the functions named by SPECS; with none, return the names traced."
  (if (null specs)
      '(mapcar #'car *trace-list*)
      `(let ((old (copy-list *trace-list*)) finish-flg)
         (unwind-protect
              (prog1 (mapcan #'trace-one ',specs) (setq finish-flg t))
           (when (null finish-flg)
             (format *standard-output* "~%Newly traced functions:  ~S"
                     (mapcar #'car (set-difference *trace-list* old :test #'equal))))))))

(defmacro untrace (&rest names)
  "Untrace the functions NAMES, or every traced function when none is given."
  (if (null names)
      '(mapcan #'untrace-one (mapcar #'car *trace-list*))
      `(mapcan #'untrace-one ',names)))

(defun trace-one (spec)
  (let ((name (if (consp spec) (car spec) spec)))
    (cond ((not (fboundp name))
           (format *trace-output* "The function ~S is not defined.~%" name)
           nil)
          ((special-form-p name)
           (format *trace-output* "~S is a special form.~%" name)
           nil)
          ((macro-function name)
           (format *trace-output* "~S is a macro.~%" name)
           nil)
          (t
           (when (get name 'traced) (untrace-one name))
           (check-trace-spec spec)
           (let ((prepared (trace-one-preprocess spec))
                 (g (gensym)))
             (fset g (symbol-function name))
             (eval `(defun ,name (&rest args)
                      (trace-call ',g args ,@(cddr prepared))))
             (putprop name g 'traced)
             (push (cons name (cadr prepared)) *trace-list*)
             (list name))))))

(defun check-trace-spec (spec)
  (cond ((symbolp spec))
        ((not (and (consp spec) (null (cdr (last spec)))))
         (error "Each trace spec must be a symbol or a list terminating in NIL, but ~S is not~&." spec))
        ((evenp (length spec))
         (error "A trace spec must have odd length, but ~S does not.~&" spec))
        (t (check-trace-args spec (cdr spec) nil))))

(defun check-trace-args (spec key-value-list keys-seen)
  (when key-value-list
    (let ((key (car key-value-list)) (value (cadr key-value-list)))
      (when (member key keys-seen)
        (error "The keyword ~A occurred twice in the spec ~S~&" key spec))
      (case key
        (:depth
         (unless (and (integerp value) (> value 0))
           (error "~&Specified depth should be a positive integer, but~&~S is not.~&" value)))
        (:declarations (check-declarations value))
        ((:cond :entrycond :entry :exitcond :exit))
        (t (error "Expected :entry, :exit, :cond, :depth, or :declarations~&~
                         in ~S where instead there was ~S~&" spec key)))
      (check-trace-args spec (cddr key-value-list) (cons key keys-seen)))))

;;; Only the first trace variable is looked at, as the saved world does.
(defun check-declarations (declarations)
  (when (consp declarations)
    (let* ((d (car declarations))
           (var (if (consp d) (car d) d)))
      (unless (symbolp var)
        (error "Declarations are supposed to be of symbols, but ~S is not a symbol.~&" var))
      (when (and (consp d) (cddr d))
        (error "Expected a CDDR of NIL in ~S.~&" d))
      (when (assoc var (all-trace-declarations))
        (error "The variable ~A is already declared for tracing" var)))))

(defun trace-one-preprocess (spec)
  (let* ((spec (if (symbolp spec) (list spec) spec))
         (name (car spec))
         (cond t) (entrycond t) (exitcond t)
         (entry `(cons ',name arglist))
         (exit `(cons ',name values))
         (depth nil) (declarations nil))
    (do ((l (cdr spec) (cddr l)))
        ((endp l))
      (let ((value (cadr l)))
        (case (car l)
          (:cond (setq cond value))
          (:entrycond (setq entrycond value))
          (:entry (setq entry value))
          (:exitcond (setq exitcond value))
          (:exit (setq exit value))
          (:depth (setq depth value))
          (:declarations
           (dolist (d value)
             (push (if (symbolp d) (list d) (cons (car d) (eval (cadr d))))
                   declarations))))))
    (when depth
      (let ((d (gensym)))
        (push (cons d 0) declarations)
        (setq cond (if (eq cond t) `(< ,d ,depth) `(if (< ,d ,depth) ,cond nil)))
        (setq entrycond `(progn (setq ,d (1+ ,d)) ,entrycond))
        (setq exitcond `(progn (setq ,d (1- ,d)) ,exitcond))))
    (list name declarations
          (list 'quote cond) (list 'quote entrycond) (list 'quote entry)
          (list 'quote exitcond) (list 'quote exit))))

(defun all-trace-declarations ()
  (let ((r nil))
    (dolist (e *trace-list* r)
      (setq r (append r (cdr e))))))

(defun reset-trace-declarations (declarations)
  (dolist (d declarations nil)
    (set (car d) (cdr d))))

;;; FORM evaluated with ARGLIST (and VALUES, for the exit forms) bound.
(defun trace-form-value (form args &optional (values nil values-p))
  (trace-eval (if values-p
                  `(let ((arglist ',args) (values ',values)) ,form)
                  `(let ((arglist ',args)) ,form))))

(defun trace-call (temp args cond entrycond entry exitcond exit)
  (if *inside-tracer*
      (trace-apply (trace-symbol-function temp) args)
      (let ((*trace-level* *trace-level*)
            (*inside-tracer* t))
        (when (eql *trace-level* 0)
          (reset-trace-declarations (all-trace-declarations)))
        (if (not (trace-form-value cond args))
            (let ((*inside-tracer* nil))
              (trace-apply (trace-symbol-function temp) args))
            (let* ((level (setq *trace-level* (1+ *trace-level*)))
                   (indent (min (* 2 level) 20))
                   (values nil))
              (fresh-line *trace-output*)
              (when (or (eq entrycond t) (trace-form-value entrycond args))
                (format *trace-output* "~V@T~D> " indent level)
                (format *trace-output* "~S~%" (trace-form-value entry args))
                (fresh-line *trace-output*))
              (setq values (let ((*inside-tracer* nil))
                             (multiple-value-list (trace-apply (trace-symbol-function temp) args))))
              (when (or (eq exitcond t) (trace-form-value exitcond args values))
                (format *trace-output* "~V@T<~D " indent level)
                (format *trace-output* "~S~%" (trace-form-value exit args values)))
              (setq *trace-level* (1- *trace-level*))
              (values-list values))))))

(defun untrace-one (name)
  (let ((g (get name 'traced)))
    (cond ((null g)
           (format *trace-output* "The function ~S is not traced.~%" name)
           nil)
          (t
           (remprop name 'traced)
           (let ((def (and (fboundp name) (symbol-function name))))
             (cond ((not (fboundp name))
                    (format *trace-output* "The function ~S was traced, but is no longer defined.~%" name))
                   ((and (consp def) (consp (fourth def)) (eq (car (fourth def)) 'trace-call))
                    (fset name (symbol-function g)))
                   (t (format *trace-output* "The function ~S was traced, but redefined.~%" name))))
           (setq *trace-list* (delete-first-entry name *trace-list*))
           (list name)))))

(defun delete-first-entry (name list)
  (cond ((null list) nil)
        ((eq (caar list) name) (cdr list))
        (t (cons (car list) (delete-first-entry name (cdr list))))))

;;;; STEP

(defvar *step-level* 0)
(defvar *step-quit* nil)
(defvar *step-function* nil)
;; *OLD-PRINT-LEVEL* and *OLD-PRINT-LENGTH* are describe.lsp's, which loads first.

(defmacro step (form)
  "Evaluate FORM, showing each subform and its values and asking what to do."
  `(let* ((*old-print-level* *print-level*)
          (*old-print-length* *print-length*)
          (*print-level* 2)
          (*print-length* 2))
     (read-line)
     (format *debug-io* "Type ? and a newline for help.~%")
     (setq *step-quit* nil)
     (stepper ',form nil)))

(defmacro if-error (error-value form)
  "The value of FORM, or ERROR-VALUE when FORM is left by a non-local exit."
  (let ((v (gensym)) (done (gensym)) (b (gensym)))
    `(let (,v ,done)
       (block ,b
         (unwind-protect (setq ,v ,form ,done t)
           (return-from ,b (if ,done ,v ,error-value)))))))

(defvar *step-help* "Stepper commands:
n (or N or Newline):	advances to the next form.
s (or S):		skips the form.
p (or P):		pretty-prints the form.
f (or F) FUNCTION:	skips until the FUNCTION is called.
q (or Q):		quits.
u (or U):		goes up to the enclosing form.
e (or E) FORM:		evaluates the FORM and prints the value(s).
r (or R) FORM:		evaluates the FORM and returns the value(s).
b (or B):		prints backtrace.
?:			prints this.
")

(defun step-read-line ()
  (do ((c (read-char *debug-io*) (read-char *debug-io*)))
      ((or (eql c #\Newline) (eql c #\Return)) nil)))

;;; The argument of f, e and r: one form and the rest of its line.
(defun step-read-argument ()
  (if-error nil (prog1 (read-preserving-whitespace *debug-io*)
                  (step-read-line))))

(defun stepper (form &optional env)
  (let ((*step-level* *step-level*))
    (cond ((eq *step-quit* t)
           (return-from stepper (evalhook form nil nil env)))
          ((numberp *step-quit*)
           (if (>= (1+ *step-level*) *step-quit*)
               (return-from stepper (evalhook form nil nil env))
               (setq *step-quit* nil))))
    (when *step-function*
      (return-from stepper
        (if (and (consp form) (eq (car form) *step-function*))
            (let ((*step-function* nil)) (stepper form env))
            (evalhook form #'stepper nil env))))
    (setq *step-level* (1+ *step-level*))
    (let ((indent (min (* 2 *step-level*) 20))
          (values nil))
      (loop
        (format *debug-io* "~VT~S " indent form)
        (finish-output *debug-io*)
        (let ((c (do ((c (read-char *debug-io*) (read-char *debug-io*)))
                     ((not (member c '(#\Space #\Tab))) c))))
          (unless (member c '(#\Newline #\Return #\f #\F #\e #\E #\r #\R))
            (step-read-line))
          (case c
            ((#\Newline #\Return #\n #\N)
             (setq values (multiple-value-list (evalhook form #'stepper nil env)))
             (return))
            ((#\s #\S)
             (setq values (multiple-value-list (evalhook form nil nil env)))
             (return))
            ((#\p #\P)
             (write form :stream *debug-io* :pretty t :level nil :length nil)
             (terpri))
            ((#\f #\F)
             (let ((*step-function* (step-read-argument)))
               (setq values (multiple-value-list (evalhook form #'stepper nil env))))
             (return))
            ((#\q #\Q)
             (setq *step-quit* t)
             (setq values (multiple-value-list (evalhook form nil nil env)))
             (return))
            ((#\u #\U)
             (setq *step-quit* *step-level*)
             (setq values (multiple-value-list (evalhook form nil nil env)))
             (return))
            ((#\e #\E)
             (let ((x (step-read-argument)))
               (dolist (v (if-error nil (multiple-value-list (evalhook x nil nil env))))
                 (write v :stream *debug-io* :level *old-print-level* :length *old-print-length*)
                 (terpri *debug-io*))))
            ((#\r #\R)
             (let ((x (step-read-argument)))
               (setq values (if-error nil (multiple-value-list (evalhook x nil nil env)))))
             (return))
            ((#\b #\B)
             (let* ((base (1+ *ihs-top*))
                    (top (1- (ihs-top)))
                    (*ihs-base* base)
                    (*ihs-top* top)
                    (*current-ihs* top))
               (simple-backtrace)))
            (t
             (terpri)
             (format *debug-io* *step-help*)
             (terpri)))))
      (cond ((or (constantp form) (and (consp form) (eq (car form) 'quote)))
             (car values))
            (t
             (if (null values)
                 (format *debug-io* "~V@T=~%" indent)
                 (progn
                   (format *debug-io* "~V@T= ~S~%" indent (car values))
                   (dolist (v (cdr values))
                     (format *debug-io* "~V@T& ~S~%" indent v))))
             (setq *step-level* (1- *step-level*))
             (values-list values))))))
