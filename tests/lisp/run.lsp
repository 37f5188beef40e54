;;; The Lisp test runner, run by the system itself: tests/lisp/run TARVI FILE
;;; loads this file and calls (RUNNER:RUN-FILE FILE), which prints each
;;; failing case and a summary line and ends the process with status 0 when
;;; every case passed, 1 otherwise.  tests/lisp/run TARVI FILE compiled
;;; calls (RUNNER:RUN-FILE FILE DIRECTORY) instead, which runs the same cases
;;; compiled: the file's forms go, in order, into one generated file in
;;; DIRECTORY, each set-up form as a top-level form and each case as a
;;; function, which COMPILE-FILE compiles at once and LOAD runs.  With
;;; "fast", (RUNNER:RUN-FILE FILE DIRECTORY T) compiles them so at
;;; (OPTIMIZE (COMPILATION-SPEED 3)), by tcc.
;;;
;;; To add tests, put a file NAME.lsp of cases into tests/lisp/: CTest runs
;;; every such file as the test lisp.NAME, and compiled as the test
;;; lisp_compiled.NAME.  The file is read in the USER package, form by form:
;;;  - (:CASES (form expected) ...) is a table of cases: form is evaluated
;;;    and its result compared with expected, which is
;;;      a datum          - the first value must print (PRIN1) as it does;
;;;      (:VALUES d ...)  - all the values, printed, one per datum;
;;;      (:ERROR "text")  - form must signal an error whose formatted
;;;                         message is text;
;;;      (:CERROR "text") - the same, and the error must be correctable;
;;;      (:C d)           - the first value is C text (a string, or a list
;;;                         of them and other data) that is d's but for its
;;;                         layout and the numbers of its C variables and
;;;                         labels: see C-SAME;
;;;    A case may end in marks, each a mode (:INTERPRETED or :COMPILED) and
;;;    the reason as a string:
;;;      (form expected :ONLY mode "why")  - the case runs in that mode only;
;;;      (form expected :FAULT mode "why") - a known fault of that mode: the
;;;         case must fail there, and passing is reported as a failure, so
;;;         that the mark goes once the fault is mended;
;;;  - (:ONLY mode "why") makes the whole file run in that mode only;
;;;  - any other form is set-up, evaluated for its effect (an error in it
;;;    counts as a failed case).
;;; Errors are caught by the runner's own error handler, so a failing case
;;; never stops the file (compiled, an error in a set-up form stops it).  A
;;; compile error counts as the error of the case that it was reported for.
;;; Within a form, (RUNNER:OUTPUT-OF form...) gives what the forms print on
;;; *STANDARD-OUTPUT* and *ERROR-OUTPUT*, as a string, and
;;; (RUNNER:CONTINUING "input" form...) evaluates the forms with correctable
;;; errors continued and "input" as *STANDARD-INPUT*, giving the list of what
;;; they printed and the value of the last; a wrong-type error continued
;;; reads its replacement from that input.  RUNNER:*FILE* is the case file's
;;; absolute name while it runs, and RUNNER:*MODE* the mode.
;;;
;;; Compiled, the file is compiled as COMPILE-FILE would compile it, so use
;;; the marks for what only the interpreter can show (an interpreted
;;; closure, the compiler's own C text) or only compiled code: a case's
;;; macro calls are expanded when the file is compiled, before any case
;;; runs, and safety 1 leaves argument types unchecked.

(in-package "RUNNER" :use '("LISP"))
(export '(run-file output-of continuing *file* *mode* c-same c-search))

;; The case file being run, as an absolute name, for cases that find
;; fixtures beside it.
(defvar *file* nil)

;; :INTERPRETED or :COMPILED, the mode the cases run in.
(defvar *mode* :interpreted)

(defvar *continue-correctable* nil)

;; The handler while a case runs: the formatted message goes to the case,
;; unless the error is correctable and the case continues such errors.  A
;; continued wrong-type error takes the next form of the input as the
;; replacement object (at the end of the input, the error goes to the case).
(defun case-error-handler (name correctable function continue control &rest arguments)
  (declare (ignore function continue))
  (when (and correctable *continue-correctable*)
    (if (eq name :wrong-type-argument)
        (let ((x (read *standard-input* nil *standard-input*)))
          (unless (eq x *standard-input*) (return-from case-error-handler x)))
        (return-from case-error-handler nil)))
  (throw 'case-error
    (list (if correctable :cerror :error)
          (let ((*print-pretty* nil)) (apply #'format nil control arguments)))))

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

;; What calling fn gives: (:VALUES printed...), or (:ERROR text) /
;; (:CERROR text) when it signals.
(defun outcome (fn)
  (call-catching #'(lambda () (cons :values (mapcar #'printed (multiple-value-list (funcall fn)))))))

;;; C text as the compiler's cases compare it: a list of words, each a run
;;; of letters, digits and underscores, a C string, or one other
;;; character; whitespace, and the \n and \t that show a newline and a tab
;;; on one line, only part words.  A C variable (V and digits) or a label (T and digits) is
;;; (:V n) or (:T n), whose number tells only which are the same: two texts
;;; are the same when their words are, but for a renaming of the variables
;;; and one of the labels.  So a renumbering, or a change of spacing or line
;;; breaks, leaves a case as it was, while the statements, their order and
;;; which variable each one uses still count.

(defun c-word-char-p (c) (or (alphanumericp c) (char= c #\_)))

(defun c-words (text)
  (let ((words nil) (i 0) (n (length text)))
    (loop
      (when (>= i n) (return (nreverse words)))
      (let ((c (char text i)))
        (cond ((member c '(#\Space #\Tab #\Newline #\Page #\Return)) (incf i))
              ((and (char= c #\\) (< (1+ i) n) (member (char text (1+ i)) '(#\n #\t)))
               (incf i 2))
              ((char= c #\")
               ;; A C string is one word, as it is.
               (let ((end (do ((j (1+ i) (if (char= (char text j) #\\) (+ j 2) (1+ j))))
                              ((or (>= j n) (char= (char text j) #\")) (min n (1+ j))))))
                 (push (subseq text i end) words)
                 (setq i end)))
              ((c-word-char-p c)
               (let* ((end (or (position-if-not #'c-word-char-p text :start i) n))
                      (w (subseq text i end)))
                 (push (if (and (> (length w) 1) (member (char w 0) '(#\V #\T))
                                (every #'digit-char-p (subseq w 1)))
                           (list (if (char= (char w 0) #\V) :v :t) (parse-integer w :start 1))
                           w)
                       words)
                 (setq i end)))
              (t (push (string c) words) (incf i)))))))

;; Whether the words of piece begin the words text, under the renamings
;; so far (a list of (piece-word . text-word)): the renamings extended, or
;; :NO.
(defun c-words-match (piece text renamings)
  (dolist (p piece renamings)
    (let ((w (pop text)))
      (cond ((stringp p) (unless (equal p w) (return :no)))
            ((not (and (consp w) (eq (car w) (car p)))) (return :no))
            (t (let ((by-piece (assoc p renamings :test #'equal))
                     (by-text (rassoc w renamings :test #'equal)))
                 (cond ((or by-piece by-text)
                        (unless (eq by-piece by-text) (return :no)))
                       (t (push (cons p w) renamings)))))))))

;; Whether the C texts want and got are the same but for layout and the
;; numbering of variables and labels; lists are compared element by
;; element, the renamings holding across all of their texts.
(defun c-same (want got)
  (labels ((same (want got renamings)
             (cond ((and (stringp want) (stringp got))
                    (let ((w (c-words want)) (g (c-words got)))
                      (if (= (length w) (length g)) (c-words-match w g renamings) :no)))
                   ((and (consp want) (consp got))
                    (let ((r (same (car want) (car got) renamings)))
                      (if (eq r :no) :no (same (cdr want) (cdr got) r))))
                   ((equal want got) renamings)
                   (t :no))))
    (not (eq (same want got nil) :no))))

;; Whether the C text piece occurs in text, but for layout and numbering.
(defun c-search (piece text)
  (let ((p (c-words piece)))
    (do* ((l (c-words text) (cdr l)) (left (- (length l) (length p)) (1- left)))
         ((< left 0) nil)
      (unless (eq (c-words-match p l nil) :no) (return t)))))

(defun expectation (expected)
  (if (and (consp expected) (member (car expected) '(:values :error :cerror :c)))
      (if (eq (car expected) :values)
          (cons :values (mapcar #'printed (cdr expected)))
          expected)
      (list :first (printed expected))))

(defun matches (want got)
  (case (car want)
    (:error (and (member (car got) '(:error :cerror)) (equal (cadr want) (cadr got))))
    (:c (and (eq (car got) :values) (c-same (cadr want) (read-from-string (cadr got)))))
    (:first (and (eq (car got) :values) (equal (cadr want) (cadr got))))
    (t (equal want got))))

(defun describe-outcome (o)
  (case (car o)
    (:first (cadr o))
    (:values (if (= (length o) 2)
                 (cadr o)
                 (format nil "~{~A~^, ~} (values)" (cdr o))))
    (:cerror (format nil "correctable error ~S" (cadr o)))
    (:c (format nil "C text like ~A" (printed (cadr o))))
    (t (format nil "error ~S" (cadr o)))))

(defvar *cases*)
(defvar *failures*)
;; True once the case file has been read to its end or to a form that stops it.
(defvar *stopped* nil)

;; Where failures are reported: the standard output when the file began,
;; also while COMPILE-FILE runs with its messages going elsewhere.
(defvar *report* nil)

(defun fail (file control &rest arguments)
  (setq *failures* (1+ *failures*))
  (format *report* "~&FAIL ~A~@[ (~(~A~))~]" file (and (eq *mode* :compiled) *mode*))
  (apply #'format *report* control arguments))

;; The marks of a case as a list of (kind mode why), or :BAD when the case
;; is not (form expected mark...).
(defun case-marks (c)
  (if (not (and (consp c) (consp (cdr c))))
      :bad
      (do ((l (cddr c) (cdddr l)) (marks nil))
          ((atom l) (if l :bad (nreverse marks)))
        (unless (and (member (car l) '(:only :fault)) (consp (cdr l))
                     (member (cadr l) '(:interpreted :compiled))
                     (consp (cddr l)) (stringp (caddr l)))
          (return :bad))
        (push (list (car l) (cadr l) (caddr l)) marks))))

;; Whether the case c runs in the current mode.
(defun case-runs-p (c)
  (dolist (m (case-marks c) t)
    (when (and (eq (car m) :only) (not (eq (cadr m) *mode*))) (return nil))))

(defun known-fault (c)
  (dolist (m (case-marks c) nil)
    (when (and (eq (car m) :fault) (eq (cadr m) *mode*)) (return (caddr m)))))

(defun run-case (file c fn)
  (let* ((form (car c)) (got (outcome fn)) (want (expectation (cadr c)))
         (fault (known-fault c)))
    (setq *cases* (1+ *cases*))
    (cond ((and fault (matches want got))
           (fail file ": a known fault passes now; remove its mark: ~A~%  form:     ~A~%"
                 fault (printed form)))
          (fault)
          ((not (matches want got))
           (fail file "~%  form:     ~A~%  expected: ~A~%  got:      ~A~%"
                 (printed form) (describe-outcome want) (describe-outcome got))))))

(defun run-setup (file form fn)
  (let ((got (outcome fn)))
    (unless (eq (car got) :values)
      (setq *cases* (1+ *cases*))
      (fail file " (set-up)~%  form: ~A~%  got:  ~A~%" (printed form) (describe-outcome got)))))

;; Reads the forms of the open case file in one by one, calling fn on each
;; until the end or until fn returns :STOP.  A form that cannot be read
;; counts as a failed case and ends the file.
(defun each-form (file in fn)
  (do ((eof '#:eof)) (nil)
    (let ((form (call-catching #'(lambda () (list :form (read in nil eof))))))
      (cond ((not (eq (car form) :form))
             (setq *cases* (1+ *cases*) *stopped* t)
             (fail file ": cannot read on: ~A~%" (describe-outcome form))
             (return))
            ((eq (cadr form) eof) (return))
            ((eq (funcall fn (cadr form)) :stop) (return))))))

(defun not-run (why)
  (format t "~&Not run ~(~A~): ~A~%" *mode* why))

;; The items of one form of a case file: (:case c) for each case of a table
;; that runs in this mode, (:bad c) for a malformed case, (:setup form) for
;; any other form.  :STOP when an (:ONLY mode why) form excludes this mode.
(defun form-items (form)
  (cond ((and (consp form) (eq (car form) :only))
          (if (eq (cadr form) *mode*) nil :stop))
        ((and (consp form) (eq (car form) :cases))
         (let ((items nil))
           (dolist (c (cdr form) (nreverse items))
             (cond ((eq (case-marks c) :bad) (push (list :bad c) items))
                   ((case-runs-p c) (push (list :case c) items))))))
        (t (list (list :setup form)))))

(defun item-form (item)
  (if (eq (car item) :case) (car (cadr item)) (cadr item)))

(defun run-item (file item fn)
  (case (car item)
    (:case (run-case file (cadr item) fn))
    (:setup (run-setup file (cadr item) fn))
    ;; A malformed case fails, shown as itself against what a case must be.
    (t (run-case file
                 (list (list 'quote (cadr item))
                       '(:error "a case is (form expected), then marks: :ONLY or :FAULT, a mode, a reason"))
                 #'(lambda () (cadr item))))))

(defun run-interpreted (file in)
  (each-form file in
             #'(lambda (form)
                 (let ((items (form-items form)))
                   (if (eq items :stop)
                       (progn (not-run (caddr form)) :stop)
                       (dolist (item items)
                         (run-item file item #'(lambda () (eval (item-form item))))))))))

;;; Compiled: the generated file holds one #.(RUNNER::NEXT-FORM) per form of
;;; the case file, so that COMPILE-FILE reads the case file's forms in turn,
;;; between its own compile-time evaluations, as it would read the case file
;;; itself, and compiles the very objects read.  Each form becomes a PROGN of
;;; top-level forms: a set-up form stays itself, each case becomes a call
;;; that runs it as a compiled function when the object file is loaded.
;;; A compile error is the outcome of the case (or set-up form) whose
;;; compilation reported it: the file is then compiled once more with that
;;; case signalling the compiler's message instead.

(defvar *in*)
(defvar *items*)
(defvar *current-item*)
(defvar *messages*)
(defvar *log*)
(defvar *compile-errors*)
(defvar *errors-seen*)

;; Notes that the compiler goes on to item i: compile errors counted since
;; the last note belong to the item before, with the messages printed since.
(defun note-compiling (i)
  (let ((text (get-output-stream-string *messages*)))
    (write-string text *log*)
    (when (> compiler::*error-count* *errors-seen*)
      (setq *errors-seen* compiler::*error-count*)
      (when *current-item*
        (push (cons *current-item* (compile-error-message text)) *compile-errors*))))
  (setq *current-item* i))

;; The first compile error line of text, without its ";;; ".
(defun compile-error-message (text)
  (let ((start (search ";;; " text)))
    (if start
        (string-right-trim '(#\Space #\Newline)
                           (subseq text (+ start 4) (position #\Newline text :start start)))
        "compile error")))

(defmacro compiling (i form)
  (note-compiling i)
  form)

(defun compile-error (message) (error "~A" message))

(defun item-function (i item)
  (let ((e (assoc i *compile-errors*)))
    (cond (e (list 'function (list 'lambda nil (list 'runner::compile-error (cdr e)))))
          ((eq (car item) :case)
           (list 'function (list 'lambda nil (list 'runner::compiling i (item-form item)))))
          ((eq (car item) :bad) '(function (lambda () nil)))
          (t nil))))

(defun next-form ()
  (let ((forms nil))
    (unless *stopped*
     (each-form *file* *in*
               #'(lambda (form)
                   (let ((items (form-items form)))
                     (if (eq items :stop)
                         (setq *stopped* t
                               forms (list (list 'runner::stop-file (caddr form))))
                         (dolist (item items)
                           (let ((i (vector-push-extend item *items*)))
                             (push (list 'runner::compiled-item i (item-function i item)) forms)
                             (when (and (eq (car item) :setup) (not (assoc i *compile-errors*)))
                               (push (list 'runner::compiling i (setup-form (item-form item)))
                                     forms))))))
                   :stop)))
    (cons 'progn (nreverse forms))))

;; A set-up form as the generated file has it.  A LOAD of fixtures and the
;; definitions of structures, global variables and the file's own functions
;; are evaluated at compile time as well, as far as they can be, since
;; later forms may be compiled with the macros loaded or read with a
;; structure's #S syntax or with #. of a variable or a call.  A definition
;; of a function of another package (a stand-in for a system function) is
;; left to load time: it would change the compiler while it compiles.
(defun setup-form (form)
  (if (and (consp form)
           (or (member (car form) '(load defstruct defvar defparameter))
               (and (eq (car form) 'defun) (consp (cdr form)) (symbolp (cadr form))
                    (eq (symbol-package (cadr form)) *package*))))
      (list 'progn (list 'eval-when '(compile) (list 'runner::at-compile-time (list 'quote form)))
            form)
      form))

(defun at-compile-time (form)
  (call-catching #'(lambda () (eval form))))

;; Called by the loaded file: runs item i, given as a function, or notes a
;; set-up form that comes next.
(defun compiled-item (i fn)
  (let ((item (aref *items* i)))
    (setq *current-item* i)
    (when fn (run-item *file* item fn))))

(defun stop-file (why)
  (not-run why)
  (throw 'stop-file nil))

;; The number of forms of the open case file, read without being made.
(defun count-forms (in)
  (let ((*read-suppress* t) (eof '#:eof))
    (do ((n 0 (1+ n))) ((eq (read in nil eof) eof) n))))

;; True when the case file is compiled at (OPTIMIZE (COMPILATION-SPEED 3)),
;; by the C compiler that asks for; its cases still run with the
;; optimization in force outside.  :FALLBACK compiles it so with that C
;; compiler missing, as on a machine without tcc: gcc compiles, and the
;; compilation must say so once.
(defvar *fast* nil)

(defconstant +fallback-note+
  ";; The compilation speed asks for the C compiler no-such-tcc, which is not installed: gcc compiles instead.")

(defun compile-fast-or-not (source)
  (if *fast*
      (let ((compiler::*compilation-speed* 3) (compiler::*speed* 0)
            (compiler::*compile-cc* (if (eq *fast* :fallback) "no-such-tcc -w" compiler::*compile-cc*))
            (compiler::*fast-cc-missing-said* (and (not (eq *fast* :fallback))
                                                   compiler::*fast-cc-missing-said*)))
        (compile-file source))
      (compile-file source)))

;; Whether the compilation's messages say the fallback once, when it was
;; asked for.
(defun fallback-said-p (log)
  (or (not (eq *fast* :fallback))
      (do ((n 0 (1+ n)) (at (search +fallback-note+ log) (search +fallback-note+ log :start2 (1+ at))))
          ((null at) (= n 1)))))

;; COMPILE-FILE of source, reading the case file: the object file's name,
;; or NIL with the reason.
(defun compile-cases (file source)
  (setq *items* (make-array 100 :adjustable t :fill-pointer 0)
        *stopped* nil *current-item* nil *errors-seen* 0
        *messages* (make-string-output-stream) *log* (make-string-output-stream))
  (let ((object (with-open-file (*in* file)
                  (let ((*standard-output* *messages*) (*error-output* *messages*))
                    (call-catching #'(lambda () (list :object (compile-fast-or-not source))))))))
    ;; what the compilation printed after its last form
    (write-string (get-output-stream-string *messages*) *log*)
    (if (and (eq (car object) :object) (cadr object))
        (values (cadr object) nil)
        (values nil (if (eq (car object) :object) "no object file" (describe-outcome object))))))

(defun run-compiled (file dir)
  (let* ((source (format nil "~A/~A.lsp" (string-right-trim "/" dir) (pathname-name file)))
         (n (with-open-file (in file) (count-forms in)))
         (*compile-errors* nil) (*items* nil) (*stopped* nil) (*current-item* nil)
         (*messages* nil) (*log* nil) (*errors-seen* 0))
    (with-open-file (s source :direction :output)
      (dotimes (i n) (format s "#.(runner::next-form)~%"))
      (format s "(runner::compiling nil nil)~%"))
    (multiple-value-bind (object why) (compile-cases file source)
      (when (and (null object) *compile-errors*)
        (multiple-value-setq (object why) (compile-cases file source)))
      (let ((log (get-output-stream-string *log*)))
        (cond ((null object) (fail file ": COMPILE-FILE failed: ~A~%~A~%" why log))
              ((not (fallback-said-p log))
               (setq *cases* (1+ *cases*))
               (fail file ": the fallback to gcc was not said once:~%~A~%" log))))
      (when object
        (let ((got (call-catching
                    #'(lambda ()
                        (catch 'stop-file (load object))
                        ;; after the loader's own note, which ends no line
                        (terpri)
                        '(:loaded)))))
          (unless (eq (car got) :loaded)
            (setq *cases* (1+ *cases*))
            (fail file " (set-up)~%  form: ~A~%  got:  ~A~%"
                  (printed (and *current-item* (item-form (aref *items* *current-item*))))
                  (describe-outcome got))))))))

(defun run-file (file &optional compiled-dir fast)
  (let ((*file* file) (*cases* 0) (*failures* 0) (*package* (find-package "USER")) (*fast* fast)
        (*report* *standard-output*)
        (*mode* (if compiled-dir :compiled :interpreted)))
    (if compiled-dir
        (run-compiled file compiled-dir)
        (with-open-file (in file) (run-interpreted file in)))
    (format t "~&~A: ~D cases, ~D failed~%" file *cases* *failures*)
    (finish-output)
    (bye (if (zerop *failures*) 0 1))))
