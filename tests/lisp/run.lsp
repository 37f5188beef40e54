;;; The Lisp test runner, run by the system itself: tests/lisp/run TARVI FILE
;;; loads this file and calls (RUNNER:RUN-FILE FILE), which prints each
;;; failing case and a summary line and ends the process with status 0 when
;;; every case passed, 1 otherwise.
;;;
;;; To add tests, put a file NAME.lsp of cases into tests/lisp/: CTest runs
;;; every such file as the test lisp.NAME.  The file is read in the USER
;;; package, form by form:
;;;  - (:CASES (form expected) ...) is a table of cases: form is evaluated
;;;    and its result compared with expected, which is
;;;      a datum          - the first value must print (PRIN1) as it does;
;;;      (:VALUES d ...)  - all the values, printed, one per datum;
;;;      (:ERROR "text")  - form must signal an error whose formatted
;;;                         message is text;
;;;      (:CERROR "text") - the same, and the error must be correctable;
;;;  - any other form is set-up, evaluated for its effect (an error in it
;;;    counts as a failed case).
;;; Errors are caught by the runner's own error handler, so a failing case
;;; never stops the file.  Within a form, (RUNNER:OUTPUT-OF form...) gives
;;; what the forms print on *STANDARD-OUTPUT* and *ERROR-OUTPUT*, as a
;;; string, and (RUNNER:CONTINUING "input" form...) evaluates the forms with
;;; correctable errors continued and "input" as *STANDARD-INPUT*, giving the
;;; list of what they printed and the value of the last.

(in-package "RUNNER" :use '("LISP"))
(export '(run-file output-of continuing))

(defvar *continue-correctable* nil)

;; The handler while a case runs: the formatted message goes to the case,
;; unless the error is correctable and the case continues such errors.
(defun case-error-handler (name correctable function continue control &rest arguments)
  (unless (and correctable *continue-correctable*)
    (throw 'case-error
      (list (if correctable :cerror :error)
            (let ((*print-pretty* nil)) (apply #'format nil control arguments))))))

(defun printed (x)
  (let ((*print-pretty* nil) (*print-circle* nil) (*print-level* nil) (*print-length* nil)
        (*print-escape* t) (*print-base* 10) (*print-radix* nil) (*print-case* :upcase)
        (*package* (find-package "USER")))
    (format nil "~S" x)))

(defmacro output-of (&rest forms)
  (let ((s (gensym)))
    `(let* ((,s (make-string-output-stream))
            (*standard-output* ,s) (*error-output* ,s))
       ,@forms
       (get-output-stream-string ,s))))

(defmacro continuing (input &rest forms)
  (let ((s (gensym)) (v (gensym)))
    `(let* ((,s (make-string-output-stream))
            (*standard-output* ,s) (*error-output* ,s)
            (*standard-input* (make-string-input-stream ,input))
            (*continue-correctable* t)
            (,v (progn ,@forms)))
       (list (get-output-stream-string ,s) ,v))))

;; Calls fn under the runner's error handler: its value, or (:ERROR text)
;; or (:CERROR text) when it signals.
(defun call-catching (fn)
  (let ((old (symbol-function 'si::universal-error-handler)))
    (unwind-protect
         (progn
           (si::fset 'si::universal-error-handler (symbol-function 'case-error-handler))
           (catch 'case-error (funcall fn)))
      (si::fset 'si::universal-error-handler old)
      (si::reset-stack-limits))))

;; What form gives: (:VALUES printed...), or (:ERROR text) / (:CERROR text).
(defun outcome (form)
  (call-catching
   #'(lambda () (cons :values (mapcar #'printed (multiple-value-list (eval form)))))))

(defun expectation (expected)
  (if (and (consp expected) (member (car expected) '(:values :error :cerror)))
      (if (eq (car expected) :values)
          (cons :values (mapcar #'printed (cdr expected)))
          expected)
      (list :first (printed expected))))

(defun matches (want got)
  (case (car want)
    (:error (and (member (car got) '(:error :cerror)) (equal (cadr want) (cadr got))))
    (:first (and (eq (car got) :values) (equal (cadr want) (cadr got))))
    (t (equal want got))))

(defun describe-outcome (o)
  (case (car o)
    (:first (cadr o))
    (:values (if (= (length o) 2)
                 (cadr o)
                 (format nil "~{~A~^, ~} (values)" (cdr o))))
    (:cerror (format nil "correctable error ~S" (cadr o)))
    (t (format nil "error ~S" (cadr o)))))

(defvar *cases*)
(defvar *failures*)

(defun run-case (file form expected)
  (let ((got (outcome form)) (want (expectation expected)))
    (setq *cases* (1+ *cases*))
    (unless (matches want got)
      (setq *failures* (1+ *failures*))
      (format t "~&FAIL ~A~%  form:     ~A~%  expected: ~A~%  got:      ~A~%"
              file (printed form) (describe-outcome want) (describe-outcome got)))))

(defun run-form (file form)
  (if (and (consp form) (eq (car form) :cases))
      (dolist (c (cdr form))
        (if (and (consp c) (consp (cdr c)) (null (cddr c)))
            (run-case file (car c) (cadr c))
            (run-case file (list 'quote c) '(:error "a case is (form expected)"))))
      (let ((got (outcome form)))
        (unless (eq (car got) :values)
          (setq *cases* (1+ *cases*) *failures* (1+ *failures*))
          (format t "~&FAIL ~A (set-up)~%  form: ~A~%  got:  ~A~%"
                  file (printed form) (describe-outcome got))))))

(defun run-file (file)
  (let ((*cases* 0) (*failures* 0) (*package* (find-package "USER")) (in (open file)))
    (unwind-protect
         (do ((eof '#:eof)) (nil)
           (let ((form (call-catching #'(lambda () (list :form (read in nil eof))))))
             (cond ((not (eq (car form) :form))
                    (setq *cases* (1+ *cases*) *failures* (1+ *failures*))
                    (format t "~&FAIL ~A: cannot read on: ~A~%" file (describe-outcome form))
                    (return))
                   ((eq (cadr form) eof) (return))
                   (t (run-form file (cadr form))))))
      (close in))
    (format t "~&~A: ~D cases, ~D failed~%" file *cases* *failures*)
    (finish-output)
    (bye (if (zerop *failures*) 0 1))))
