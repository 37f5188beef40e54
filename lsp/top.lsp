;;;; top.lsp: the standard top level, its start-up options, the error
;;;; report, WARN and BREAK, the break loop and its keyword commands, and the
;;;; stack inspectors and backtraces of the break loop.

(in-package "SYSTEM")

;;;; State of the top level

(defvar + nil)
(defvar ++ nil)
(defvar +++ nil)
(defvar - nil)
(defvar * nil)
(defvar ** nil)
(defvar *** nil)
(defvar / nil)
(defvar // nil)
(defvar /// nil)

(defvar *lisp-initialized* nil)
(defvar *quit-tag* (cons nil nil))
(defvar *quit-tags* nil)
(defvar *top-level-hook* nil)
(defvar *no-prompt* nil)
(defvar *top-eof* (cons nil nil))
(defvar *lib-directory* nil)
(defvar *load-path* nil)
(defvar *ihs-base* 1)
(defvar *ihs-top* 3)
;;; The highest invocation-history index of the start-up's own frames.
;;; The start-up sets it, and *IHS-TOP*, to the top of the history as it
;;; begins: how many frames lie below depends on how much of the
;;; environment is compiled.  The break loop shows the frames above the
;;; evaluator that the loop calls above that index.
(defvar *top-level-ihs* 3)
(defvar *current-ihs* 1)
(defvar *frs-base* 0)
(defvar *frs-top* 0)
(defvar *break-env* nil)
(defvar *break-message* "")
(defvar *break-level* nil)
(defvar *break-readtable* nil)
(defvar *interrupt-enable* t)
(defvar *break-hidden-packages* nil)
(defvar *debug-print-level* 3)
(defvar *break-enable* t)
(defvar *break-on-warnings* nil)
(defvar *last-dbl-break* nil)
;;; The files being loaded and their forms (made by LOAD, -f and
;;; COMPILE-FILE; see SOURCE-FORM-LINES).
(defvar *source-forms* nil)

;;; True in a run that no one is typing at (-batch, -f or -compile).
(defvar *non-interactive* nil)
;;; True under -batch: an error that no program catches, or a break,
;;; ends the run with status 1 instead of entering a break loop.
(defvar *batch* nil)

;;;; The standard values the top level relies on

;;; The terminal stream the world was started with, and one synonym stream
;;; on *TERMINAL-IO* for the standard stream variables.
(defvar *standard-terminal-io* *terminal-io*)
(defvar *standard-synonym-io* (make-synonym-stream '*terminal-io*))

;;; VAR gets the value STANDARD makes when it is unbound or its value fails
;;; OKP, with a notice on the terminal naming what it held.
(defun restore-standard-value (var okp what standard)
  (cond ((not (boundp var))
         (set var (funcall standard))
         (format *terminal-io* "~&~S was unbound: the standard value is restored.~%" var))
        ((not (funcall okp (symbol-value var)))
         (let ((was (symbol-value var)))
           (set var (funcall standard))
           (format *terminal-io* "~&The value of ~S, ~S, was not ~A: the standard value is restored.~%"
                   var was what)))))

(defun restore-standard-values ()
  "Give *TERMINAL-IO*, *PACKAGE* and the standard stream variables their standard values again where they hold no stream or package."
  (restore-standard-value '*terminal-io* #'streamp "a stream" #'(lambda () *standard-terminal-io*))
  (restore-standard-value '*package* #'packagep "a package" #'(lambda () (find-package "USER")))
  (dolist (var '(*standard-input* *standard-output* *error-output* *query-io* *debug-io*
                 *trace-output*))
    (restore-standard-value var #'streamp "a stream" #'(lambda () *standard-synonym-io*))))

;;;; The read-eval-print loop

;;; The history variables after one evaluation that gave VALUES.
(defmacro record-values (values)
  `(let ((vals ,values))
     (setq /// // // / / vals)
     (setq *** ** ** * * (car vals))))

(defun top-level ()
  "Run the read-eval-print loop until the end of input."
  ;; READ and PRIN1 are called with a frame of their own, as from the
  ;; interpreter: an interrupt at the prompt, or an error while a value is
  ;; printed, stops at them and not at the top level.
  (declare (notinline read prin1))
  (let ((+ nil) (++ nil) (+++ nil) (- nil)
        (* nil) (** nil) (*** nil) (/ nil) (// nil) (/// nil))
    (setq *lisp-initialized* t)
    (when (catch *quit-tag*
            (if *multiply-stacks*
                (setq *multiply-stacks* nil)
                (when (probe-file "init.lsp") (load "init.lsp")))
            (let ((*load-verbose* nil)) (process-some-args *command-args*))
            (when (functionp *top-level-hook*) (funcall *top-level-hook*))
            nil)
      ;; Under -batch the error's report is out and no one is there to
      ;; answer a prompt.
      (when *batch* (bye 1)))
    (loop
      (setq +++ ++ ++ + + -)
      (restore-standard-values)
      (if *no-prompt*
          (setq *no-prompt* nil)
          (format t "~%~a>" (if (eq *package* (find-package "USER")) "" (package-name *package*))))
      (reset-stack-limits)
      (when *multiply-stacks* (return nil))
      (when (catch *quit-tag*
              (setq - (read *standard-input* nil *top-eof*))
              (when (eq - *top-eof*) (bye 0))
              (record-values (multiple-value-list (eval -)))
              (restore-standard-values)
              (fresh-line)
              (dolist (v /) (prin1 v) (terpri))
              nil)
        (setq *evalhook* nil *applyhook* nil)
        (terpri *error-output*)
        (break-current)))))

(defvar *old-top-level* (symbol-function 'top-level))

;;;; Start-up and the command line

(defun process-some-args (args)
  (do ((l (args-before-script args) (cdr l)))
      ((endp l) nil)
    (cond ((and (equal (car l) "-load") (cdr l))
           (load (cadr l))
           (setq l (cdr l)))
          ((and (equal (car l) "-eval") (cdr l))
           (eval (read (make-string-input-stream (cadr l))))
           (setq l (cdr l))))))

(defun get-command-arg (flag &optional val-if-there)
  (let ((tail (member flag (cdr (args-before-script *command-args*)) :test #'equal)))
    (cond ((null tail) nil)
          (val-if-there val-if-there)
          ((null (cdr tail)) t)
          (t (values (cadr tail) (cdr tail))))))

(defun set-dir (symbol flag)
  (let ((dir (or (get-command-arg flag) (symbol-value symbol))))
    (when dir
      (set symbol (coerce-slash-terminated dir)))))

;;; The options the top level knows, and those of them that take a value.
(defvar *value-options* '("-load" "-eval" "-f" "-dir" "-libdir" "-compile" "-o" "-o-file"))
(defvar *flag-options* '("-batch" "-c-file" "-h-file" "-data-file" "-system-p"))

;;; The arguments before the script's name that stand where an option
;;; stands: not the values of the options that take one.
(defun option-words (args)
  (let ((words nil))
    (do ((l (cdr (args-before-script args)) (cdr l)))
        ((endp l))
      (push (car l) words)
      (when (member (car l) *value-options* :test #'equal)
        (when (equal (car l) "-f") (return))
        (setq l (cdr l))))
    (nreverse words)))

(defvar *help-options* '("-h" "--help"))

;;; Report every option word that is none of ours, on the error output; it
;;; is ignored.
(defun check-options (args)
  (dolist (a (option-words args))
    (when (and (stringp a) (> (length a) 1) (eql (char a 0) #\-)
               (not (member a *value-options* :test #'equal))
               (not (member a *flag-options* :test #'equal))
               (not (member a *help-options* :test #'equal)))
      (format *stderr* "Unknown option ~a is ignored.~%" a))))

(defvar *usage-lines*
  '("Usage: tarvi [option ...] [-f script [argument ...]]"
    "  -load file         load the file (in order with -eval)"
    "  -eval form         read a form from the text and evaluate it (in order with -load)"
    "  -f script          run the script after -load and -eval, then exit: 0, or 1 after an error"
    "  -batch             exit after init.lsp and the options, without a prompt"
    "  -compile file      compile the file and exit: 0, or 1 when the compiler failed"
    "  -o file            with -compile: the object file's name"
    "  -o-file nil        with -compile: make no object file"
    "  -c-file            with -compile: keep the C text"
    "  -h-file            with -compile: keep the header text"
    "  -data-file         with -compile: keep the data file"
    "  -system-p          with -compile: compile a module of the system"
    "  -dir directory     the directory of the system's executables"
    "  -libdir directory  the library directory"
    "  -h, --help         print this text and exit"))

(defun print-usage ()
  (dolist (line *usage-lines*) (write-line line))
  (format t "The manual: (si::info \"top level\") at the prompt reads the Info files in ~ainfo/.~%"
          (or *lib-directory* "")))

;;; The value option that ends the command line, with no value after it.
;;; (-dir and -libdir give their own error when their value is used.)
(defun option-without-value (args)
  (do ((l (cdr (args-before-script args)) (cdr l)))
      ((endp l) nil)
    (when (member (car l) *value-options* :test #'equal)
      (when (null (cdr l))
        (return (if (member (car l) '("-dir" "-libdir") :test #'equal) nil (car l))))
      (when (equal (car l) "-f") (return nil))
      (setq l (cdr l)))))

;;; Whether LINE of the usage text is the one of OPTION.
(defun option-line-p (line option)
  (let ((n (length option)))
    (and (> (length line) (+ n 2))
         (string= line option :start1 2 :end1 (+ n 2))
         (eql (char line (+ n 2)) #\Space))))

;;; The command line from argv.
(defun command-line ()
  (let ((args nil))
    (dotimes (i (argc)) (push (argv i) args))
    (nreverse args)))

;;; The arguments up to and including a script's name: the script's own
;;; arguments after it are not options.
(defun args-before-script (args)
  (do ((l args (cdr l)) (r nil (cons (car l) r)))
      ((endp l) args)
    (when (and (equal (car l) "-f") (cdr l))
      (return (nreverse (list* (cadr l) (car l) r))))))

(defun set-up-top-level ()
  (setq *command-args* (command-line))
  (dolist (a (option-words *command-args*))
    (when (member a *help-options* :test #'equal)
      (print-usage)
      (bye 0)))
  (let ((option (option-without-value *command-args*)))
    (when option
      (format *stderr* "The option ~a needs a value after it:~%~a~%~a --help lists the options.~%"
              option (find-if #'(lambda (line) (option-line-p line option)) *usage-lines*)
              (car *command-args*))
      (bye 2)))
  (let ((before (args-before-script *command-args*)))
    (when (or (member "-batch" before :test #'equal)
              (member "-f" before :test #'equal)
              (member "-compile" before :test #'equal))
      (setq *non-interactive* t))
    (when (and (member "-batch" before :test #'equal)
               (not (member "-f" before :test #'equal))
               (not (member "-compile" before :test #'equal)))
      (setq *batch* t *error-output* *stderr*)))
  (check-options *command-args*)
  (let ((old-lib *lib-directory*)
        (env (getenv "TARVI_LIBDIR")))
    (when (and (null (set-dir '*lib-directory* "-libdir")) env)
      (setq *lib-directory* (coerce-slash-terminated env)))
    (when (and *lib-directory*
               (or (null *load-path*) (not (equal *lib-directory* old-lib))))
      (push (string-concatenate *lib-directory* "lsp/") *load-path*)
      (push (string-concatenate *lib-directory* "tarvi-tk/") *load-path*)))
  (set-dir '*system-directory* "-dir")
  (multiple-value-bind (file rest) (get-command-arg "-f")
    (when (and rest (stringp file))
      (let ((*load-verbose* nil)) (process-some-args *command-args*))
      (setq *command-args* (cdr (member "-f" *command-args* :test #'equal)))
      (do-f file))))

(defun do-f (file)
  (let ((*break-enable* nil))
    (catch *quit-tag*
      (let ((s (open file)))
        (unwind-protect
             (let* ((in (after-script-line s))
                    (place (list :read file s nil nil))
                    (*source-forms* (cons place *source-forms*)))
               (loop
                 (setf (first place) :read (fourth place) (file-position s))
                 (let ((form (read in nil *top-eof*)))
                   (when (eq form *top-eof*) (return))
                   (setf (first place) :eval (fifth place) (file-position s))
                   (eval form))))
          (close s)))
      (bye 0))
    (bye 1)))

;;; The stream a script's forms are read from: S past its first line when
;;; that line begins with #! (the line that makes the file an executable
;;; script), else S from its start.  A script that starts with another #
;;; syntax has its # read again from a string when S cannot go back, as a
;;; pipe cannot.
(defun after-script-line (s)
  (cond ((not (eql (peek-char nil s nil) #\#)) s)
        (t (read-char s)
           (cond ((eql (peek-char nil s nil) #\!) (read-line s nil) s)
                 ((file-position s 0) s)
                 (t (make-concatenated-stream (make-string-input-stream "#") s))))))

(defun compile-option-args (file)
  (list file
        :output-file (let ((o (get-command-arg "-o"))) (if (stringp o) o file))
        :o-file (not (equalp (get-command-arg "-o-file") "nil"))
        :c-file (get-command-arg "-c-file" t)
        :h-file (get-command-arg "-h-file" t)
        :data-file (get-command-arg "-data-file" t)
        :system-p (get-command-arg "-system-p" t)))

;;; -compile: the compiler's error flag is the exit status; an error that
;;; escaped the compiler makes it 1 as well.
(defun do-compile (file)
  (unless (fboundp 'compile-file)
    (format t "The compiler is not yet built.~%")
    (bye 1))
  (let ((failed (let ((*break-enable* nil))
                  (error-set `(apply 'compile-file ',(compile-option-args file))))))
    (bye (if (or failed (symbol-value (intern "*ERROR-P*" "COMPILER"))) 1 0))))

(defun print-banner ()
  (format t "TARVI Common Lisp, ~a~%" (lisp-implementation-version))
  (format t "Standard top level of a plain world.~%")
  (format t "Type (bye) or end the input to leave; :h in a break loop for help.~%"))

(defun tarvi-top-level ()
  "Start the standard environment: the command line, the banner, the loop."
  (setq *top-level-ihs* (setq *ihs-top* (ihs-top)))
  (when (catch *quit-tag*
          (if *multiply-stacks*
              (setq *command-args* (command-line))
              (progn
                (set-up-top-level)
                (let ((file (get-command-arg "-compile")))
                  (when file (do-compile (if (stringp file) file ""))))
                (cond ((get-command-arg "-batch")
                       (setq *top-level-hook* 'bye))
                      ((get-command-arg "-f"))
                      (t (print-banner)))))
          nil)
    ;; An error of the start-up itself (an option's bad value).
    (when *batch* (bye 1)))
  (in-package "USER")
  (funcall *old-top-level*))

;;;; The error report, WARN and BREAK

;;; The lines of a form being loaded.  PLACE is an element of
;;; *SOURCE-FORMS*, (phase name stream start end): the stream's positions
;;; before and after the form was read, the latter NIL while the form is
;;; being read.  The values: the line on which the form begins, past the
;;; blanks and comments before it, and the line of the last character read
;;; of it (while it is read, the line the reader has reached); NIL when the
;;; stream cannot be positioned.  The stream is left where it was.
(defun source-form-lines (place)
  (let* ((s (third place))
         (start (fourth place))
         (here (and (streamp s) (integerp start) (file-position s)))
         (end (if (eq (first place) :read) here (fifth place))))
    (when (and (integerp here) (integerp end) (<= start end) (file-position s 0))
      (unwind-protect
           (let ((line 1) (last-line 1) (begin-line nil) (state :blank)
                 (depth 0) (prev nil) (mark-line nil))
             (dotimes (i end)
               (let ((c (read-char s nil nil)))
                 (unless c (return))
                 (setq last-line line)
                 (when (and (>= i start) (null begin-line))
                   (case state
                     (:blank
                      (cond ((eql c #\;) (setq state :comment))
                            ((eql c #\#) (setq state :hash mark-line line))
                            ((not (member c '(#\Space #\Tab #\Newline #\Page #\Return)))
                             (setq begin-line line))))
                     (:comment (when (eql c #\Newline) (setq state :blank)))
                     (:hash (if (eql c #\|)
                                (setq state :block depth 1 prev nil)
                                (setq begin-line mark-line)))
                     (:block
                      (cond ((and (eql prev #\|) (eql c #\#))
                             (setq prev nil)
                             (when (zerop (setq depth (1- depth))) (setq state :blank)))
                            ((and (eql prev #\#) (eql c #\|))
                             (setq prev nil depth (1+ depth)))
                            (t (setq prev c))))))
                 (when (eql c #\Newline) (setq line (1+ line)))))
             (values (or begin-line mark-line last-line) last-line))
        (file-position s here)))))

;;; Where the forms being loaded stand, innermost first, a line each, on
;;; the error output.  A stream that fails to tell (one the file's own
;;; forms closed) is passed over in silence.
(defun report-source-forms ()
  (dolist (place *source-forms*)
    (multiple-value-bind (tag begin last)
        (let* ((sink (make-broadcast-stream))
               (*break-enable* nil) (*source-forms* nil)
               (*standard-output* sink) (*error-output* sink) (*debug-io* sink))
          (error-set `(source-form-lines ',place)))
      (when (and (null tag) begin)
        (if (eq (first place) :read)
            (format *error-output* "While reading the form that begins on line ~d of ~a (line ~d reached).~%"
                    begin (second place) last)
            (format *error-output* "While evaluating the form on line~:[s ~d-~d~; ~d~*~] of ~a.~%"
                    (= begin last) begin last (second place)))))))

(defun universal-error-handler (error-name correctable function-name
                                continue-format-string error-format-string
                                &rest args)
  (restore-standard-values)
  ;; A batch run's report goes to the error output, after what the run
  ;; wrote to the terminal so far.
  (when *batch* (force-output *terminal-io*))
  (let ((message ""))
    (let ((*print-pretty* nil)
          (*print-level* *debug-print-level*)
          (*print-length* *debug-print-level*)
          (*print-case* :upcase)
          (function-name (and function-name (signaller-name function-name))))
      (terpri *error-output*)
      (cond ((and correctable *break-enable*)
             (format *error-output* "~&Correctable error: ")
             (let ((*indent-formatted-output* t))
               (apply #'format *error-output* error-format-string args))
             (terpri *error-output*)
             (setq message (apply #'format nil error-format-string args))
             (if function-name
                 (format *error-output* "Signalled by ~:@(~S~).~%" function-name)
                 (format *error-output* "Signalled by an anonymous function.~%"))
             (format *error-output* "~&If continued: ")
             (let ((*indent-formatted-output* t))
               (format *error-output* "~?~&" continue-format-string args)))
            (t
             (format *error-output* "~&Error: ")
             (let ((*indent-formatted-output* t))
               (apply #'format *error-output* error-format-string args))
             (terpri *error-output*)
             (when (> (length *link-array*) 0)
               (format *error-output* "Fast links are on: do (si::use-fast-links nil) for debugging~%"))
             (setq message (apply #'format nil error-format-string args))
             (if function-name
                 (format *error-output* "Error signalled by ~:@(~S~).~%" function-name)
                 (format *error-output* "Error signalled by an anonymous function.~%"))))
      (report-source-forms))
    (force-output *error-output*)
    (break-level message)
    (if correctable
        nil
        (throw *quit-tag* *quit-tag*))))

(putprop 'universal-error-handler t 'dbl-invisible)

(defun warn (format-string &rest args)
  "Print a warning made from FORMAT-STRING and ARGS on *ERROR-OUTPUT*; return NIL."
  (let ((*print-level* 4) (*print-length* 4) (*print-case* :upcase))
    (if *break-on-warnings*
        (apply #'break format-string args)
        (progn
          (format *error-output* "~&Warning: ")
          (let ((*indent-formatted-output* t))
            (apply #'format *error-output* format-string args))
          nil))))

(defun break (&optional format-string &rest args)
  "Enter a break loop, with a message made from FORMAT-STRING and ARGS; NIL after :r."
  (let ((message ""))
    (let ((*print-pretty* nil) (*print-level* 4) (*print-length* 4) (*print-case* :upcase))
      (terpri *error-output*)
      (cond (format-string
             (format *error-output* "~&Break: ")
             (let ((*indent-formatted-output* t))
               (apply #'format *error-output* format-string args))
             (terpri *error-output*)
             (setq message (apply #'format nil format-string args)))
            (t (format *error-output* "~&Break.~%"))))
    (let ((*break-enable* t))
      (break-level message))
    nil))

(defun terminal-interrupt (correctablep)
  (let ((*break-enable* t))
    (if correctablep
        (cerror "Type :r to resume execution, or :q to quit to top level."
                "Console interrupt.")
        (error "Console interrupt -- cannot continue."))))

;;;; The break loop

;;; The environment runs interpreted until it is compiled, and then its own
;;; functions and forms are frames of the invocation history.  A break level
;;; shows the stopped computation: from the frame above the evaluator that
;;; the enclosing level called, to the frame below the function that entered
;;; the break loop.  With compiled entry points neither search finds more
;;; than the entry itself.

;;; The functions that enter a break loop, and the evaluators the levels
;;; call.
(defun break-entry-functions ()
  (let ((l (list (symbol-function 'break) (symbol-function 'universal-error-handler)
                 (symbol-function 'terminal-interrupt)))
        (old (get 'universal-error-handler :old-definition)))
    (when old (push (if (symbolp old) (symbol-function old) old) l))
    l))

;;; The source debugger's hooks, which the evaluator calls at a form.
(defun debugger-entry-functions ()
  (mapcan #'(lambda (s) (and (fboundp s) (list (symbol-function s))))
          '(*break-points* break-step-into break-step-next)))

(defun evaluator-functions ()
  (list (symbol-function 'eval) (symbol-function 'evalhook) (symbol-function 'load)))

;;; What lies between one entry function and the next: their special forms
;;; and the calls that reach the handler.
(defun entry-glue-p (i)
  (let ((f (ihs-fun i)))
    (or (and (consp f) (symbolp (car f)) (special-form-p (car f)))
        (member (ihs-fname i) '(cerror error funcall apply) :test #'eq))))

;;; The frame below the chain of entry frames nearest the top: a console
;;; interrupt comes through TERMINAL-INTERRUPT and CERROR to the handler, a
;;; replaced handler through the layer that replaced it.  With no entry
;;; frame, compiled code called the handler or BREAK, which then have no
;;; frames of their own, and the top frame is their caller's.
(defun break-frame-top ()
  (let ((entries (break-entry-functions))
        (hooks (debugger-entry-functions))
        (top (ihs-top)))
    (do ((i top (1- i)))
        ((<= i 0) top)
      (when (member (ihs-fun i) hooks :test #'eq)
        ;; Below the debugger's hook, the frame of the form it stopped at.
        (return (- i 2)))
      (when (member (ihs-fun i) entries :test #'eq)
        (let ((lowest i))
          (do ((j (1- i) (1- j)))
              ((<= j 0))
            (cond ((member (ihs-fun j) entries :test #'eq) (setq lowest j))
                  ((entry-glue-p j))
                  (t (return))))
          (return (1- lowest)))))))

;;; The first frame above LOW that the enclosing level's evaluator made.
(defun break-frame-base (low top)
  (let ((evaluators (evaluator-functions)))
    (do ((i (1+ low) (1+ i)))
        ((> i top) (1+ low))
      (when (member (ihs-fun i) evaluators :test #'eq)
        (do () ((not (and (< i top) (member (ihs-fun (1+ i)) evaluators :test #'eq))))
          (setq i (1+ i)))
        (return (1+ i))))))

(defun break-level (at &optional env)
  (declare (notinline prin1))
  (let* ((*break-message* (if (stringp at) at *break-message*))
         (*quit-tags* (cons (cons *break-level* *quit-tag*) *quit-tags*))
         (*quit-tag* (cons nil nil))
         (*break-level* (if at (cons t *break-level*) *break-level*))
         (top (break-frame-top))
         (*environment-frames* (environment-frames top))
         (*ihs-base* (min (break-frame-base *ihs-top* top) top))
         (*ihs-top* top)
         (*current-ihs* *ihs-top*)
         (*frs-base* (or (sch-frs-base *frs-top* *ihs-base*) (1+ (frs-top))))
         (*frs-top* (frs-top))
         (*break-env* nil)
         (*source-forms* nil)
         (be *break-enable*)
         (*break-enable* (if (stringp at) nil *break-enable*))
         (*readtable* (or *break-readtable* *readtable*))
         (*read-suppress* nil)
         (+ +) (++ ++) (+++ +++) (- -)
         (* *) (** **) (*** ***) (/ /) (// //) (/// ///))
    (when (and (stringp at) (or (not be) *batch*))
      (let ((*debug-io* (if *batch* *error-output* *debug-io*)))
        (simple-backtrace))
      (break-quit (length (cdr *break-level*))))
    (catch-fatal 1)
    (setq *interrupt-enable* t)
    (cond ((stringp at)
           (set-current)
           (terpri *error-output*)
           (setq *no-prompt* nil))
          (t (set-back at env)))
    (loop
      (setq +++ ++ ++ + + -)
      (if *no-prompt*
          (setq *no-prompt* nil)
          (format *debug-io* "~&~a~a>~{~*>~}"
                  (if (stringp at) "" "dbl:")
                  (if (eq *package* (find-package "USER")) "" (package-name *package*))
                  *break-level*))
      (force-output *error-output*)
      (when (catch 'step-continue
              (catch *quit-tag*
                (setq - (dbl-read *debug-io* nil *top-eof*))
                (when (eq - *top-eof*) (break-end-of-input))
                (when (keywordp -) (setq - (list -)))
                (if (and (consp -) (keywordp (car -)))
                    (let ((vals (multiple-value-list (break-call (car -) (cdr -) 'break-command))))
                      (when (eq (car vals) :resume)
                        (return-from break-level nil))
                      (record-values vals))
                    (record-values (multiple-value-list (evalhook - nil nil *break-env*))))
                (fresh-line *debug-io*)
                (dolist (v /) (prin1 v *debug-io*) (terpri *debug-io*))
                nil))
        (terpri *debug-io*)
        (break-current)))))

(putprop 'break-level t 'dbl-invisible)

;;; End of input at a break prompt.  Typed at a terminal (Ctrl-D), it
;;; leaves the break for the top level, as :q does, and the terminal is
;;; read again.  Input from a file or a pipe has run out with the break
;;; unresolved: the run fails.
(defun break-end-of-input ()
  (if (clear-terminal-eof *debug-io*)
      (break-quit)
      (bye 1)))

(defun dbl-read (&optional (stream *standard-input*) (eof-error-p t) eof-value)
  (let ((c (do ((c (read-char stream nil nil) (read-char stream nil nil)))
               ((not (eql c #\Newline)) c))))
    (cond ((null c) eof-value)
          (t (unread-char c stream)
             (if (eql c #\:)
                 (read (make-string-input-stream
                        (string-concatenate "(" (read-line stream eof-error-p "") ")"))
                       eof-error-p eof-value)
                 (read stream eof-error-p eof-value))))))

(defun break-call (key args &optional (prop 'break-command))
  (let ((cmd (complete-prop key (find-package "KEYWORD") prop)))
    (when cmd
      (evalhook (cons (get cmd prop) args) nil nil *break-env*))))

;;; Every symbol of PACKAGE's own tables, internal ones first, in table order.
(defun package-symbols-in-order (package)
  (let ((syms nil))
    (multiple-value-bind (nexternal ninternal) (package-size package)
      (dotimes (i ninternal)
        (dolist (s (package-internal package i)) (push s syms)))
      (dotimes (i nexternal)
        (dolist (s (package-external package i)) (push s syms))))
    (nreverse syms)))

(defun complete-prop (sym package prop &optional return-list)
  (let ((package (if (packagep package) package (find-package package))))
    (when (and (symbolp sym) (get sym prop) (eq (symbol-package sym) package))
      (return-from complete-prop sym))
    (let ((found nil) (name (string sym)))
      (dolist (s (package-symbols-in-order package))
        (when (and (get s prop) (eql (string-match name (symbol-name s)) 0))
          (push s found)))
      (setq found (nreverse found))
      (cond (return-list found)
            ((cdr found)
             (format t "~&Not unique with property ~(~a: ~{~s~^, ~}~)." prop found)
             nil)
            ((null found)
             (format t "~& ~a is not break command" sym)
             nil)
            (t (car found))))))

(defun break-quit (&optional (level 0))
  (let ((n (length *break-level*)))
    (if (and (integerp level) (<= 0 level) (< level n))
        (let ((tag (cdr (nth (- n level 1) *quit-tags*))))
          (throw tag tag))
        (break-current))))

(defun break-message ()
  (princ *break-message* *debug-io*)
  (terpri *debug-io*)
  (values))

(defun break-help ()
  (format *debug-io* "
Break-loop Command Summary ([] indicates optional arg)
--------------------------

:bl [j]     show local variables and their values, or segment of vs if compiled
              in j stack frames starting at the current one.
:bt [n]     BACKTRACE [n steps]
:down [i]   DOWN i frames (one if no i)
:env        describe ENVIRONMENT of this stack frame (for interpreted).
:fr [n]     show frame n
:loc [i]    return i'th local of this frame if its function is compiled (si::loc i)
")
  (format *debug-io* ":r          RESUME (return from the current break loop).
:up [i]     UP i frames (one if no i)

Example: print a bactrace of the last 4 frames

>>:bt 4

Note:  (use-fast-links nil) makes all non system function calls
be recorded in the stack.   (use-fast-links t) is the default

Low level commands:
------------------
:p [i]           make current the i'th PREVIOUS frame (in list show by :b)
:n [i]           make current the i'th NEXT frame (in list show by :b)
:go [ihs-index]  make current the frame corresponding ihs-index
")
  (format *debug-io* ":m               print the last break message.
:c               show function of the current ihs frame.
:q [i]           quit to top level
:r               resume from this break loop.
:b               full backtrace of all functions and special forms.
:bs [name]       backward search for frame named 'name'
:fs  [name]      search for frame named 'name'
:vs [from] [to]  Show value stack between FROM and TO
:ihs [from] [to] Show Invocation History Stack
")
  (format *debug-io* "
:bds ['v1 'v2 ..]Show previous special bindings of v1, v2,.. or all if no v1

")
  (format *debug-io* "~%Here is a COMPLETE list of bindings.   Too
add a new one, add a 'si::break-command property:")
  (dolist (s (package-symbols-in-order (find-package "KEYWORD")))
    (let ((cmd (get s 'break-command)))
      (when cmd (format *debug-io* "~%~(~a -- ~a~)" s cmd))))
  (values))

(defun dbl ()
  (break-level nil nil))

;;;; The command table

(defmacro define-break-commands (&rest pairs)
  `(progn ,@(mapcar #'(lambda (p) `(putprop ,(car p) ',(cadr p) 'break-command)) pairs)))

(define-break-commands
  (:a show-break-variables)
  (:b simple-backtrace)
  (:bds break-bds)
  (:bl break-locals)
  (:blocks break-blocks)
  (:break (lambda (&rest l)
            (print l)
            (if l
                (apply 'break-function l)
                (if *last-dbl-break*
                    (break-function (fourth *last-dbl-break*) (third *last-dbl-break*) t)
                    (format *debug-io* "~&No previous break point.~%")))))
  (:bs break-backward-search-stack)
  (:bt dbl-backtrace)
  (:c break-current)
  (:delete (lambda (&rest l) (iterate-over-bkpts l :delete) (values)))
  (:disable (lambda (&rest l) (iterate-over-bkpts l :disable) (values)))
  (:down (lambda (&rest l) (dbl-up (- (if l (car l) 1)) *current-ihs*) (values)))
  (:enable (lambda (&rest l) (iterate-over-bkpts l :enable) (values)))
  (:env (lambda () (describe-environment *break-env*)))
  (:fr (lambda (&rest l) (dbl-up (if l (car l) 0) *ihs-top*) (values)))
  (:fs break-forward-search-stack)
  (:functions break-functions)
  (:go break-go)
  (:h break-help)
  (:help break-help)
  (:ihs ihs-backtrace)
  (:info (lambda (type)
           (if (eq type :bkpt)
               (iterate-over-bkpts nil :show)
               (format *debug-io* "usage: :info :bkpt -- show breakpoints"))))
  (:loc loc)
  (:m break-message)
  (:n break-next)
  (:next step-next)
  (:p break-previous)
  (:q break-quit)
  (:r (lambda () :resume))
  (:resume (lambda () :resume))
  (:s search-stack)
  (:step step-into)
  (:up (lambda (&rest l) (dbl-up (if l (car l) 1) *current-ihs*) (values)))
  (:vs break-vs))

;;;; Frame names and visibility

(defun ihs-fname (i)
  (let ((f (ihs-fun i)))
    (cond ((symbolp f) f)
          ((compiled-function-p f) (compiled-function-name f))
          ((consp f)
           (let ((head (car f)))
             (cond ((eq head 'lambda) 'lambda)
                   ((or (eq head 'lambda-block) (eq head 'lambda-block-expanded)) (cadr f))
                   ((eq head 'lambda-closure) 'lambda-closure)
                   ((eq head 'lambda-block-closure) (nth 4 f))
                   ((and (symbolp head) (or (special-form-p head) (fboundp head))) head)
                   (t :zombi))))
          (t :zombi))))

;;; A frame is hidden when its name is listed, when its name's home
;;; package is a package object in the list, or when it is a frame of the
;;; environment's own interpreted code.
(defun ihs-visible (i)
  (let ((name (ihs-fname i)))
    (and name
         (not (member name *break-hidden-packages* :test #'eql))
         (not (and (symbolp name)
                   (symbol-package name)
                   (member (symbol-package name) *break-hidden-packages* :test #'eq)))
         (not (environment-frame-p i)))))

(defun ihs-not-interpreted-env (i)
  (not (and (consp (ihs-fun i)) (> i *top-level-ihs*))))

(defun set-env ()
  (setq *break-env*
        (if (ihs-not-interpreted-env *current-ihs*)
            nil
            (let ((i (ihs-vs *current-ihs*)))
              (list (vs i) (vs (+ i 1)) (vs (+ i 2)))))))

;;;; Frames of the environment's own code

;;; While the environment runs interpreted, its own functions and the forms
;;; of their bodies are frames of the invocation history; once it is
;;; compiled they are not.  Such frames are left out of the break loop's
;;; displays and of the names that error reports and break levels give, so
;;; a user sees the frames of the computation that stopped.

;;; The packages of the environment's own functions.
(defun environment-packages ()
  (let ((l nil))
    (dolist (name '("LISP" "SYSTEM" "COMPILER" "SLOOP" "SERROR") l)
      (let ((p (find-package name)))
        (when p (push p l))))))

;;; How frame function F runs: :FORM for a form the evaluator records,
;;; :ENVIRONMENT for an interpreted function named in one of PACKAGES,
;;; :USER for any other interpreted function, :COMPILED for the rest.
(defun frame-code (f packages)
  (cond ((not (consp f)) :compiled)
        ((member (car f) '(lambda-block lambda-block-expanded lambda-block-closure) :test #'eq)
         (let ((name (if (eq (car f) 'lambda-block-closure) (nth 4 f) (cadr f))))
           (if (and name (symbolp name) (member (symbol-package name) packages :test #'eq))
               :environment
               :user)))
        ((member (car f) '(lambda lambda-closure) :test #'eq) :user)
        (t :form)))

;;; For the frames 0 to TOP, a vector of T for a frame that exists only
;;; because the environment is interpreted, NIL for the others: a form of
;;; an environment function's body, and an environment function, APPLY or
;;; FUNCALL called from such code (compiled code calls the one directly and
;;; opens the others).  Only kernel functions are used, so an error report
;;; can use it at any point of the world's loading.
(defun environment-frames (top)
  (let ((v (make-vector t (1+ top) nil nil nil 0 nil))
        (packages (environment-packages))
        (caller :compiled))
    (dotimes (i (1+ top) v)
      (let ((code (frame-code (ihs-fun i) packages)))
        (cond ((not (eq caller :environment))
               (unless (eq code :form) (setq caller code)))
              ((or (member code '(:form :environment) :test #'eq)
                   (member (ihs-fname i) '(apply funcall) :test #'eq))
               (aset1 v i t))
              (t (setq caller code)))))))

;;; The environment frames of the current break level, from 0 to its top.
(defvar *environment-frames* nil)

(defun environment-frame-p (i)
  (let ((v *environment-frames*))
    (aref (if (and v (< i (length v))) v (environment-frames i)) i)))

;;; The name under which the kernel reports frame function F.
(defun reported-frame-name (f)
  (cond ((symbolp f) f)
        ((compiled-function-p f) (compiled-function-name f))
        ((consp f)
         (let ((head (car f)))
           (cond ((member head '(lambda lambda-closure) :test #'eq) head)
                 ((member head '(lambda-block lambda-block-expanded) :test #'eq)
                  (if (consp (cdr f)) (cadr f) head))
                 ((eq head 'lambda-block-closure) (if (nthcdr 4 f) (nth 4 f) head))
                 ((symbolp head) (and head (special-form-p head) head))
                 ((consp head) (and (car head) head))
                 (t nil))))
        (t nil)))

;;; The name a report gives for the function that signalled, the kernel
;;; having named NAME: the frame it named, searched from the stopped
;;; computation's top down (and else up from there, among the frames that
;;; entered the handler, as a console interrupt's), gives way to the first
;;; function frame below it that is shown when it is an environment frame,
;;; or when it is the form of a special form under the top, inside which
;;; the signaller ran.
(defun signaller-name (name)
  (flet ((named (i) (eq (reported-frame-name (ihs-fun i)) name)))
    (let* ((top (break-frame-top))
           (j (or (do ((i top (1- i))) ((< i 0) nil) (when (named i) (return i)))
                  (do ((i (1+ top) (1+ i))) ((> i (ihs-top)) nil) (when (named i) (return i)))))
           (env (environment-frames (max top (or j 0)))))
      (if (or (null j)
              (and (not (aref env j))
                   (or (= j top) (not (eq (frame-code (ihs-fun j) nil) :form)))))
          name
          (do ((i (1- j) (1- i)))
              ((< i 0) name)
            (let ((f (ihs-fun i)))
              (when (and (not (aref env i)) (not (eq (frame-code f nil) :form))
                         (reported-frame-name f))
                (return (reported-frame-name f)))))))))

;;;; Moving the current frame

(defun set-current ()
  (do ((i *current-ihs* (1- i)))
      ((or (ihs-visible i) (<= i *ihs-base*))
       (setq *current-ihs* i)
       (set-env)
       (format *debug-io* "Broken at ~:@(~S~).~:[  Type :H for Help.~;~]"
               (ihs-fname *current-ihs*) (cdr *break-level*)))))

(defun break-current ()
  (if *break-level*
      (format *debug-io* "Broken at ~:@(~S~)." (ihs-fname *current-ihs*))
      (format *debug-io* "~&Top level."))
  (values))

(defun break-previous (&optional (offset 1))
  (do ((i (1- *current-ihs*) (1- i)))
      ((or (< i *ihs-base*) (<= offset 0)))
    (when (ihs-visible i)
      (setq *current-ihs* i)
      (setq offset (1- offset))))
  (set-env)
  (break-current))

(defun break-next (&optional (offset 1))
  (do ((i *current-ihs* (1+ i)))
      ((or (> i *ihs-top*) (< offset 0)))
    (when (ihs-visible i)
      (setq *current-ihs* i)
      (setq offset (1- offset))))
  (set-env)
  (break-current))

(defun break-go (index)
  (setq *current-ihs* (min (max index *ihs-base*) *ihs-top*))
  (if (ihs-visible *current-ihs*)
      (progn (set-env) (break-current))
      (break-previous)))

;;;; Environment displays

(defun describe-environment (&optional (env *break-env*) (stream *debug-io*))
  (unless (and (consp env) (= (length env) 3))
    (error "bad env"))
  (let ((fmt "~a~#[none~;~S~;~S and ~S~
         ~:;~@{~#[~;and ~]~S~^, ~}~].~%")
        (blocks nil) (tags nil))
    (dolist (e (third env))
      (cond ((eq (cadr e) 'block) (push (car e) blocks))
            ((eq (cadr e) 'tag) (push (car e) tags))))
    (apply #'format stream fmt "Local variables: " (mapcar #'car (car env)))
    (apply #'format stream fmt "Local functions: " (mapcar #'car (cadr env)))
    (apply #'format stream fmt "Local blocks: " (nreverse blocks))
    (apply #'format stream fmt "Local tags: " (nreverse tags))))

(defun show-break-variables (&optional (n 1))
  (do ((k n (1- k)))
      ((< k 1) nil)
    (dolist (v (reverse (car *break-env*)))
      (format *debug-io* "~%~9a: ~s" (car v) (cadr v)))
    (when (> k 1) (break-previous))))

(defun show-environment (i)
  (let ((vars (vs (ihs-vs i))))
    (when (listp vars)
      (dolist (v (reverse vars))
        (format *debug-io* "~%~9a: ~s" (car v) (cadr v))))
    nil))

;;; The value-stack index where frame I ends: the next frame's base, or the
;;; stack's top.
(defun frame-end (i)
  (if (< i (ihs-top)) (ihs-vs (1+ i)) (vs-top)))

(defun break-locals (&optional (n 1))
  (let ((*print-level* *debug-print-level*)
        (*print-length* *debug-print-level*)
        (*print-circle* nil))
    (if (>= n 2)
        (do ((i *current-ihs* (1- i)) (k n (1- k)))
            ((or (< k 1) (<= i *top-level-ihs*)) nil)
          (let ((*current-ihs* i))
            (break-locals)
            (terpri *debug-io*) (terpri *debug-io*)))
        (let* ((f (ihs-fun *current-ihs*))
               (name (if (compiled-function-p f) (compiled-function-name f) f)))
          (when (< *current-ihs* (ihs-top))
            (let* ((base (ihs-vs *current-ihs*))
                   (end (ihs-vs (1+ *current-ihs*))))
              (format *debug-io* ">> ~a():" name)
              (cond ((symbolp name)
                     (let ((names (get name 'debug)))
                       (do ((j 0 (1+ j)) (k base (1+ k)))
                           ((>= k end))
                         (let ((slot (if (member 0 names) (getf names j) (nth j names))))
                           (if slot
                               (format t "~%Local~a(~a): ~a" j slot (vs k))
                               (format *debug-io* "~%Local(~d): ~a" j (vs k)))))))
                    ((consp name) (show-environment *current-ihs*))
                    (t (format *debug-io* "~%Which case is this??")))))
          nil))))

(defun loc (&optional (n 0))
  (let* ((base (ihs-vs *current-ihs*))
         (next (min (ihs-top) (1+ *current-ihs*)))
         (end (if (> next *current-ihs*) (ihs-vs next) (vs-top))))
    (unless (and (integerp n) (>= n 0) (< n (- end base)))
      (error "Not in current function"))
    (vs (+ base n))))

;;;; Raw stack displays

(defun print-ihs (i)
  (let ((*print-level* 2) (*print-length* 4))
    (format t "~&~:[  ~;@ ~]IHS[~d]: ~s ---> VS[~d]"
            (eql i *current-ihs*) i (ihs-shown-function i) (ihs-vs i))))

;;; How PRINT-IHS shows frame I's function.
(defun ihs-shown-function (i)
  (let ((f (ihs-fun i)))
    (cond ((or (symbolp f) (compiled-function-p f)) f)
          ((consp f)
           (let ((head (car f)))
             (cond ((eq head 'lambda) f)
                   ((or (eq head 'lambda-block) (eq head 'lambda-block-expanded)) (cdr f))
                   ((eq head 'lambda-closure) (cons 'lambda (nthcdr 4 f)))
                   ((eq head 'lambda-block-closure) (nthcdr 4 f))
                   ((and (symbolp head) (or (special-form-p head) (fboundp head))) head)
                   (t '(:zombi)))))
          (t (print f) :zombi))))

(defun print-frs (i)
  (format *debug-io* "~&    FRS[~d]: ~s ---> IHS[~d],VS[~d],BDS[~d]"
          i (frs-kind i) (frs-ihs i) (frs-vs i) (frs-bds i)))

;;; The entries of an interpreter environment's block and tag list that
;;; carry the identifier ID.
(defun entries-with-id (id env)
  (let ((r nil))
    (dolist (e env (nreverse r))
      (when (eq (third e) id) (push e r)))))

(defun frs-kind (i)
  (let ((class (frs-class i)) (tag (frs-tag i)))
    (cond ((eq class :catch)
           (if (not (spicep tag))
               (list 'catch (list 'quote tag) '***)
               (let ((entries (entries-with-id tag (vs (+ (frs-vs i) 2)))))
                 (cond ((null entries) (list 'block/tagbody tag))
                       ((eq (cadr (car entries)) 'block)
                        (list 'block (car (car entries)) '***))
                       (t (let ((names nil))
                            (dolist (e entries)
                              (when (eq (cadr e) 'tag) (push (car e) names)))
                            (append (list 'tagbody) names (list '***))))))))
          ((eq class :protect) (list 'unwind-protect '***))
          (t (list 'system-internal-catcher tag)))))

(defun ihs-backtrace (&optional from to)
  (let* ((from (max *ihs-base* (min *ihs-top* (or from *ihs-base*))))
         (to (max *ihs-base* (min *ihs-top* (or to *ihs-top*))))
         (j (or (sch-frs-base *frs-base* from) (1+ *frs-top*))))
    (do ((i from (1+ i)))
        ((> i to))
      (when (ihs-visible i) (print-ihs i))
      (do () ((or (> j *frs-top*) (> (frs-ihs j) i)))
        (print-frs j)
        (setq j (1+ j))))
    (values)))

(defun break-vs (&optional from to)
  (let* ((low (ihs-vs *ihs-base*))
         (high (1- (frame-end *ihs-top*)))
         (from (max low (or from low)))
         (to (min high (or to (ihs-vs *ihs-top*))))
         (i *ihs-base*))
    (do () ((or (>= i *ihs-top*) (>= (ihs-vs i) from))) (setq i (1+ i)))
    (do ((k from (1+ k)))
        ((> k to))
      (do () ((or (> i *ihs-top*) (> (ihs-vs i) k)))
        (when (ihs-visible i) (print-ihs i))
        (setq i (1+ i)))
      (format *debug-io* "~&VS[~d]: ~s" k (vs k)))
    (values)))

(defun break-local (&optional (n 0))
  (let ((k (+ (ihs-vs *current-ihs*) n)))
    (break-vs k k)))

;;; The bind-stack window of this level: from above the binding recorded by
;;; the frame below *FRS-BASE* (the stack's origin when there is none) to the
;;; binding recorded by the frame above *FRS-TOP* (the stack's top when there
;;; is none).
(defun break-bds (&rest variables)
  (let* ((from (if (> *frs-base* 0) (1+ (frs-bds (1- *frs-base*))) 0))
         (to (if (< *frs-top* (frs-top)) (frs-bds (1+ *frs-top*)) (bds-top)))
         (j *frs-base*))
    (do ((k from (1+ k)))
        ((> k to))
      (when (or (null variables) (member (bds-var k) variables :test #'eql))
        (do () ((or (> j *frs-top*) (> (frs-bds j) k)))
          (print-frs j)
          (setq j (1+ j)))
        (format *debug-io* "~&BDS[~d]: ~s = ~s" k (bds-var k) (bds-val k))))
    (values)))

;;; The names shown are separated by " > ", also when the lowest frame of
;;; the level is hidden.
(defun simple-backtrace ()
  (princ "Backtrace: " *debug-io*)
  (do ((i *ihs-base* (1+ i))
       (first t))
      ((> i *ihs-top*))
    (when (ihs-visible i)
      (unless first (princ " > " *debug-io*))
      (setq first nil)
      (let ((*print-case* (if (eql i *current-ihs*) :upcase :downcase)))
        (write (ihs-fname i) :stream *debug-io* :escape t))))
  (terpri *debug-io*)
  (values))

;;;; Searches


(defun frame-name-contains (i string test)
  (let ((name (ihs-fname i)))
    (and (symbolp name) (search string (symbol-name name) :test test))))

(defun break-backward-search-stack (name)
  (let ((string (string name)))
    (do ((i (1- *current-ihs*) (1- i)))
        ((< i *ihs-base*)
         (format *debug-io* "Search for ~a failed.~%" string))
      (when (and (ihs-visible i) (frame-name-contains i string #'char-equal))
        (break-go i)
        (return)))
    nil))

(defun break-forward-search-stack (name)
  (let ((string (string name)))
    (do ((i (1+ *current-ihs*) (1+ i)))
        ((> i *ihs-top*)
         (format *debug-io* "Search for ~a failed.~%" string))
      (when (and (ihs-visible i) (frame-name-contains i string #'char-equal))
        (break-go i)
        (return)))
    nil))

;;; The name SEARCH-STACK matches for frame I; an unnamed lambda has none.
(defun search-name (i)
  (let ((f (ihs-fun i)))
    (cond ((compiled-function-p f) (symbol-name (compiled-function-name f)))
          ((symbolp f) (symbol-name f))
          ((and (consp f) (eq (car f) 'lambda-block)) (symbol-name (cadr f)))
          (t ""))))

(defun search-stack (name)
  (let ((string (if (symbolp name) (symbol-name name) name)))
    (do ((i (ihs-top) (1- i)))
        ((<= i *top-level-ihs*)
         (format *debug-io* "~%Search for ~a failed" string)
         nil)
      (when (search string (search-name i) :test #'char=)
        (break-go i)
        (terpri *debug-io*)
        (return (break-locals))))))

;;;; Transfer into a stopped TAGBODY

(defun super-go (i tag)
  (let ((id (and (<= *frs-base* i *frs-top*) (frs-tag i))))
    (when (spicep id)
      (let ((entries (entries-with-id id (vs (+ (frs-vs i) 2)))))
        (cond ((null entries) (internal-super-go id tag nil))
              ((and (dolist (e entries t) (unless (eq (cadr e) 'tag) (return nil)))
                    (member tag (mapcar #'car entries) :test #'eql))
               (internal-super-go id tag t)))))
    (format *debug-io* "~s is invalid tagbody identification for ~s." i tag)))

(defun list-delq (item list)
  (cond ((null list) nil)
        ((eq item (car list)) (cdr list))
        (t (do ((l list (cdr l)))
               ((null (cdr l)) list)
             (when (eq item (cadr l))
               (rplacd l (cddr l))
               (return list))))))

;;; The world starts through TARVI-TOP-LEVEL; the loop is kept as the value
;;; of *OLD-TOP-LEVEL*.
(fset 'top-level (symbol-function 'tarvi-top-level))
