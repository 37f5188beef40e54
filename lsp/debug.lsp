;;; debug.lsp: the source debugger.  NLOAD reads a file with a readtable
;;; that counts lines and records where each list begins; each function
;;; defined meanwhile gets a LINE-INFO vector, its body's forms by line.
;;; Break points name such forms and the evaluator stops at them; :step and
;;; :next stop at the next recorded form; :bt, :up, :down and :fr walk the
;;; frames of the stopped computation, showing file and line.

(in-package "SYSTEM")

;;;; Line information and the recording reader

(defstruct (instream (:constructor make-instream))
  stream
  (line 0 :type fixnum)
  stream-name)

(defvar *stream-alist* nil)
(defvar *record-line-info* (make-hash-table :test 'eq))
(defvar *at-newline* nil)
(defvar *line-info-readtable* (copy-readtable (standard-readtable)))
(defvar *standard-readtable* (standard-readtable))
(defvar *left-parenthesis-reader* (get-macro-character #\( (standard-readtable)))
(defvar *quotation-reader* (get-macro-character #\" (standard-readtable)))
(defvar *old-semicolon-reader* (get-macro-character #\; (standard-readtable)))
(defvar *fun-array* (make-array 50 :fill-pointer 0 :adjustable t))

(defun nload (file &rest load-arguments)
  (clrhash *record-line-info*)
  (cleanup)
  (setq file (truename file))
  (setup-lineinfo)
  (let ((*readtable* *line-info-readtable*))
    (apply #'load file load-arguments)))

(defun get-instream (stream)
  (or (find stream *stream-alist* :key #'instream-stream :test #'eq)
      (car (push (make-instream :stream stream) *stream-alist*))))

(defun cleanup ()
  (setq *stream-alist*
        (delete-if #'(lambda (r) (closedp (instream-stream r))) *stream-alist*))
  nil)

(defun instream-name (instream)
  (or (instream-stream-name instream)
      (stream-name (instream-stream instream))))

;;; The readers start from the standard syntax each time, so that reader
;;; extensions loaded after this module (#u) are read by NLOAD too.
(defun setup-lineinfo ()
  (copy-readtable (standard-readtable) *line-info-readtable*)
  (set-macro-character #\Newline (symbol-function 'newline) nil *line-info-readtable*)
  (set-macro-character #\; (symbol-function 'new-semi-colon-reader) nil *line-info-readtable*)
  (set-macro-character #\( 'left-parenthesis-reader nil *line-info-readtable*)
  (set-macro-character #\" 'quotation-reader nil *line-info-readtable*)
  (set-dispatch-macro-character #\# #\| 'block-comment-reader *line-info-readtable*))

(defun note-line-start (stream)
  (setq *at-newline* (if (eql (peek-char nil stream nil nil) #\() :all t)))

(defun newline (stream char)
  (declare (ignore char))
  (incf (instream-line (get-instream stream)))
  (note-line-start stream)
  (values))

;;; A comment ";!(:line "file" n)" gives what follows that file name and
;;; line count.
(defun new-semi-colon-reader (stream char)
  (let ((next (peek-char nil stream nil nil))
        (record (get-instream stream)))
    (incf (instream-line record))
    (cond ((eql next #\!)
           (read-char stream)
           (let* ((text (read-line stream nil ""))
                  (directive (let ((*readtable* *standard-readtable*))
                               (read-from-string text nil nil))))
             (when (and (consp directive)
                        (eq (car directive) :line)
                        (consp (cdr directive))
                        (stringp (cadr directive))
                        (consp (cddr directive))
                        (typep (caddr directive) 'fixnum))
               (setf (instream-stream-name record) (cadr directive))
               (setf (instream-line record) (caddr directive)))))
          (t (funcall *old-semicolon-reader* stream char)))
    (note-line-start stream)
    (values)))

(defun quotation-reader (stream char)
  (let ((string (funcall *quotation-reader* stream char)))
    (incf (instream-line (get-instream stream)) (count #\Newline string))
    string))

;;; #|...|#, nested, counting the line ends it passes over.
(defun block-comment-reader (stream subchar arg)
  (declare (ignore subchar arg))
  (let ((record (get-instream stream)) (depth 1) (prev nil))
    (loop
      (let ((c (read-char stream t nil t)))
        (cond ((and (eql prev #\|) (eql c #\#))
               (when (zerop (decf depth)) (return))
               (setq c nil))
              ((and (eql prev #\#) (eql c #\|))
               (incf depth)
               (setq c nil))
              ((eql c #\Newline)
               (incf (instream-line record))))
        (setq prev c)))
    (values)))

(defun left-parenthesis-reader (stream char)
  (let* ((flag *at-newline*)
         (record (get-instream stream))
         (line (instream-line record)))
    (when (eq flag t) (setq *at-newline* nil))
    (let ((list (funcall *left-parenthesis-reader* stream char)))
      (when flag
        (setf (gethash list *record-line-info*) (cons (instream-name record) line)))
      list)))

;;; Every recorded form of BODY with its file and line, in walk order: a
;;; record on a list headed by another list moves to that list, the form
;;; the evaluator sees.
(defun walk-through (body &optional (seen (make-hash-table :test 'eq)))
  ;; SEEN holds the conses already walked, so a circular literal ends.
  (do () ((or (not (consp body)) (gethash body seen)) nil)
    (setf (gethash body seen) t)
    (let ((record (gethash body *record-line-info*)))
      (when record
        (if (or (atom (car body)) (eq (caar body) 'lambda))
            (vector-push-extend (cons record body) *fun-array*)
            (progn (remhash body *record-line-info*)
                   (setf (gethash (car body) *record-line-info*) record)))))
    (walk-through (car body) seen)
    (setq body (cdr body))))

(defun compiler::compiler-def-hook (name body)
  (cond ((not (listp body)) (remprop name 'line-info))
        ((not (eq *readtable* *line-info-readtable*)) nil)
        (t
         (setf (fill-pointer *fun-array*) 0)
         (walk-through body)
         (let ((min 2147483647) (max -1))
           (dotimes (i (fill-pointer *fun-array*))
             (let ((line (cdr (car (aref *fun-array* i)))))
               (setq min (min min line) max (max max line))))
           (if (zerop (fill-pointer *fun-array*))
               (let ((numbers (get name 'break-points)))
                 ;; With no numbers the deletion would take every break
                 ;; point of every function.
                 (when numbers (iterate-over-bkpts numbers :delete)))
               (let ((vec (make-array (+ (- max min) 2) :initial-element :blank-line))
                     (old (get name 'line-info)))
                 (setf (aref vec 0) (cons (car (car (aref *fun-array* 0))) min))
                 (dotimes (i (fill-pointer *fun-array*))
                   (let ((entry (aref *fun-array* i)))
                     (setf (aref vec (+ (- (cdr (car entry)) min) 1)) (cdr entry))))
                 (putprop name vec 'line-info)
                 (when old (move-break-points name old vec))
                 nil))))))

;;; NAME was defined again: its break points keep their place in the body,
;;; counted from the function's first line.  A disabled one stays disabled;
;;; one whose place the new body does not reach is deleted.
(defun move-break-points (name old vec)
  (dolist (n (get name 'break-points))
    (let* ((entry (aref *break-points* n))
           (disabled (and (consp entry) (null (car entry))))
           (record (if disabled (cdr entry) entry)))
      (when record
        (let ((index (- (third record) (cdr (aref old 0)))))
          (if (< 0 index (length vec))
              (let ((new (make-break-point name vec index)))
                (setf (aref *break-points* n) (if disabled (cons nil new) new)))
              (iterate-over-bkpts (list n) :delete)))))))

;;; Until the compiler brings its own, each definition made in the saved
;;; world goes to the debugger's hook.
(unless (fboundp 'compiler::compiler-clear-compiler-properties)
  (defun clear-compiler-properties (symbol code)
    (compiler::compiler-def-hook symbol code)))

;;;; Break points and stepping

(defvar *break-point-vector* (make-array 10 :fill-pointer 0 :adjustable t))
(defvar *break-step* nil)
(defvar *step-next* nil)
(defvar *step-display* nil)
(defvar *null-io* (make-broadcast-stream))

(defmacro mv-values (first &rest more)
  `(prog1 ,first
     ,@(let ((k -1))
         (mapcar #'(lambda (form) `(set-mv ,(incf k) ,form)) more))))

(defexpander mv-setq nil (2 2) (form env)
  (let ((variables (cadr form)) (k -1))
    (unless (consp variables) (invalid-macro-call 'mv-setq))
    `(prog1 (setf ,(car variables) ,(caddr form))
       ,@(mapcar #'(lambda (v) `(setf ,v (mv-ref ,(incf k)))) (cdr variables)))))

;;; A stop: the break level runs what the user types with the evaluator's
;;; hooks consulted again.
(defun dbl-break-level (at env)
  (let ((*in-break-hook* nil))
    (break-level at env)))

(defun *break-points* (form env)
  (let ((n (position form *break-points* :key #'car :test #'eq)))
    (format t "Bkpt ~a:" n)
    (dbl-break-level (aref *break-points* n) env)))

(defun set-back (at env)
  (setq *no-prompt* nil)
  (when env (setq *break-env* env))
  (when (consp at)
    (format *debug-io* (editor-annotation) (second at) (third at))
    (format *debug-io* "(~a line ~a) " (second at) (third at)))
  (dolist (form *step-display*)
    (let ((value (safe-eval form env)))
      (unless (eq value :<error>)
        (format t "(~s=~s)" form value)))))

;;; Two characters of code 26, then file and line, for an editor that
;;; follows the debugger's output.
(defun editor-annotation ()
  (let ((z (string (code-char 26))))
    (concatenate 'string z z "~a:~a:0:beg~%")))

(defun safe-eval (form env)
  (let ((*break-enable* nil)
        (*error-output* *null-io*)
        (*debug-io* *null-io*))
    (if (and (symbolp form)
             (not (boundp form))
             (not (assoc form (car env) :test #'eql)))
        :<error>
        (let ((result (multiple-value-list
                       (error-set `(evalhook ',form nil nil ',env)))))
          (if (car result) :<error> (cadr result))))))

(defun step-into (&optional (n 1))
  (declare (ignore n))
  (unless *break-points* (init-break-points))
  (setq *break-step* 'break-step-into)
  :resume)

(defun step-next (&optional (n 1))
  (setq *step-next* (cons n (current-step-fun)))
  (unless *break-points* (init-break-points))
  (setq *break-step* 'break-step-next)
  :resume)

(defun break-step-into (form env)
  (let ((fun (current-step-fun)))
    (maybe-break form (and fun (get fun 'line-info)) fun env)))

(defun break-step-next (form env)
  (when (eql (current-step-fun) (cdr *step-next*))
    (break-step-into form env)))

(defun current-step-fun (&optional (ihs-index (ihs-top)))
  (do ((i (1- ihs-index) (1- i)))
      ((< i 1) nil)
    (let ((name (ihs-fname i)))
      (when (and (symbolp name) (get name 'line-info))
        (return name)))))

(defun maybe-break (form line-info fun env)
  (let ((index (and line-info (position form line-info))))
    (when index
      (setq *break-step* nil)
      (unless (find-if-not #'null *break-points*)
        (setq *break-points* nil))
      (dbl-break-level (make-break-point fun line-info index) env)
      t)))

(defun init-break-points ()
  (setf (fill-pointer *break-point-vector*) 0)
  (setq *break-points* *break-point-vector*))

(defun break-function (function &optional (line 1) absolute)
  (let ((vec (and (symbolp function) (get function 'line-info))))
    (unless vec
      (let ((found (and (symbolp function) (dwim function))))
        (when found
          (return-from break-function (break-function found line absolute)))))
    (unless vec
      (format t "~%No line info for ~a" function)
      (return-from break-function nil))
    (let ((index (if (and absolute (integerp line)) (- line (cdr (aref vec 0))) line)))
      (unless (and (integerp index) (< 0 index (length vec)))
        (format t "~%line out of bounds for ~a" function)
        (return-from break-function nil))
      (let ((def (and (fboundp function) (symbol-function function))))
        ;; Line 1 holding the lambda list is not code to stop at.
        (when (and (eql index 1) (consp def) (eq (car def) 'lambda-block)
                   (consp (cddr def)) (caddr def) (eq (aref vec 1) (caddr def)))
          (setq index 2)))
      (do ((i index (1+ i)))
          ((>= i (length vec))
           (format t "~%Beyond code for ~a " function)
           nil)
        (unless (eq (aref vec i) :blank-line)
          (show-break-point (insert-break-point (make-break-point function vec i)))
          (return (values)))))))

;;; The symbol of FUNCTION's name that has line information, in any
;;; package; the symbols the search makes are taken away again.
(defun dwim (function)
  (let ((name (symbol-name function)))
    (dolist (p (list-all-packages))
      (multiple-value-bind (sym status) (intern name p)
        (when (get sym 'line-info)
          (return-from dwim sym))
        (unless status (unintern sym p))))
    (format t "~a has no line information" function)
    nil))

(defun make-break-point (function line-info index)
  (list (aref line-info index)
        (car (aref line-info 0))
        (+ (cdr (aref line-info 0)) index)
        function))

(defun insert-break-point (record)
  (unless *break-points* (init-break-points))
  (let ((n (or (position nil *break-points*)
               (vector-push-extend nil *break-points*))))
    (push n (get (fourth record) 'break-points))
    (setf (aref *break-points* n) record)
    n))

(defun show-break-point (n)
  (let ((entry (aref *break-points* n)))
    (when entry
      (let* ((disabled (null (car entry)))
             (record (if disabled (cdr entry) entry)))
        (format t "Bkpt ~a:(~a line ~a)~@[(disabled)~]"
                n (short-name (second record)) (third record) disabled)
        (format t "(line ~a of ~a)"
                (relative-line (fourth record) (third record)) (fourth record))))))

(defun short-name (name)
  (let ((name (string name)))
    (subseq name (1+ (or (position #\/ name :from-end t) -1)))))

(defun relative-line (function line)
  (let ((vec (get function 'line-info)))
    (if vec (- line (cdr (aref vec 0))) 0)))

(defun iterate-over-bkpts (numbers action)
  (when *break-points*
    (dotimes (i (length *break-points*))
      (when (or (null numbers) (member i numbers :test #'eql))
        (let* ((entry (aref *break-points* i))
               (disabled (and (consp entry) (null (car entry)))))
          (setf (aref *break-points* i)
                (case action
                  (:delete
                   (when entry
                     (let ((name (fourth (if disabled (cdr entry) entry))))
                       (setf (get name 'break-points)
                             (delete i (get name 'break-points)))))
                   nil)
                  (:enable (if disabled (cdr entry) entry))
                  (:disable (if (and entry (not disabled)) (cons nil entry) entry))
                  (:show
                   (when entry
                     (show-break-point i)
                     (terpri))
                   entry)
                  (t entry)))))))
  nil)

(defun find-line-in-fun (form env function counter)
  (let* ((vec (get function 'line-info))
         (index (and vec (position form vec :test #'eq))))
    (when index
      (when (consp counter)
        (decf (car counter))
        (when (> (car counter) 0)
          (return-from find-line-in-fun :break)))
      (setq *last-dbl-break* (make-break-point function vec index))
      (dbl-break-level *last-dbl-break* env)
      :break)))

;;;; Frames, backtrace and frame display

(defvar *display-string* (make-array 100 :element-type 'string-char :fill-pointer 0 :adjustable t))

(defun dbl-visible-p (name)
  (and (symbolp name)
       (not (special-form-p name))
       (not (get name 'dbl-invisible))
       (fboundp name)))

(defun get-next-visible-fun (ihs-index)
  (do ((j ihs-index (1- j)))
      ((< j *ihs-base*) (mv-values nil (1- *ihs-base*)))
    (let ((name (ihs-fname j)))
      (when (and (dbl-visible-p name) (not (environment-frame-p j)))
        (return (mv-values name j))))))

;;; The three lexical environment lists at frame I's base.
(defun frame-env (i)
  (let ((base (ihs-vs i)))
    (list (vs base) (vs (+ base 1)) (vs (+ base 2)))))

(defun next-stack-frame (ihs-index)
  (if (< ihs-index *ihs-base*)
      (mv-values nil nil nil nil nil)
      (let (fun k)
        (mv-setq (fun k) (get-next-visible-fun ihs-index))
        (let ((vec (and fun (get fun 'line-info))))
          (when vec
            (do ((j (min (1+ ihs-index) (ihs-top)) (1- j)))
                ((<= j k))
              (let ((line (get-line-of-form (ihs-fun j) vec)))
                (when line
                  (return-from next-stack-frame
                    (mv-values k fun line (car (aref vec 0)) (frame-env j)))))))
          (if fun
              (mv-values k fun nil nil (if (ihs-not-interpreted-env k) nil (frame-env k)))
              (mv-values nil nil nil nil nil))))))

(defun get-line-of-form (form line-info)
  (let ((p (position form line-info)))
    (and p (+ p (cdr (aref line-info 0))))))

(defun nth-stack-frame (n &optional (ihs-index *ihs-top*))
  (when (< n 0) (setq n 0))
  (let ((found 0) index line file env)
    (do ((i ihs-index)) ((> found n))
      (let (k fun l f e)
        (mv-setq (k fun l f e) (next-stack-frame i))
        (unless k
          (setq n (1- found))
          (return))
        (setq index k line l file f env e found (1+ found) i (1- k))))
    (mv-values index n (and index (ihs-fname index)) line file env)))

(defun dbl-what-frame (ihs-index)
  (let ((count 0))
    (do ((j *ihs-top*)) (nil)
      (let (name k)
        (mv-setq (name k) (get-next-visible-fun j))
        (unless name (return (1- count)))
        (setq count (1+ count))
        (when (<= k ihs-index) (return (1- count)))
        (setq j (1- k))))))

(defun check-frame-count (n)
  (unless (integerp n)
    (error "~S is not a number of frames." n)))

(defun dbl-up (n ihs-index)
  (check-frame-count n)
  (let ((m (dbl-what-frame ihs-index)))
    (when (< n 0)
      (setq n (max 0 (+ m n))
            ihs-index *ihs-top*
            m (dbl-what-frame ihs-index)))
    (let (index steps name line file env)
      (mv-setq (index steps name line file env) (nth-stack-frame n ihs-index))
      (when index
        (setq *current-ihs* index)
        (set-env)
        (print-stack-frame (+ m steps) t index name line file env)))))

(defun dbl-backtrace (&optional (m 1000) (ihs-index *ihs-top*))
  (check-frame-count m)
  (do ((counter 0) (i ihs-index)) ((>= counter m))
    (let (k fun line file env)
      (mv-setq (k fun line file env) (next-stack-frame i))
      (unless k (return))
      (print-stack-frame counter nil k fun line file env)
      (setq counter (1+ counter) i (1- k))))
  (values))

;;; The argument display shows the variables in scope at the recorded form
;;; the frame is evaluating, when the walk found one; else those at the
;;; frame's base.
(defun print-stack-frame (i auto-display ihs-index function &optional line file env)
  (when (and auto-display line)
    (format *debug-io* (editor-annotation) file line))
  (format *debug-io* "~&#~d  ~@[~a~] ~a ~@[~a~] "
          i
          (and (computing-args-p ihs-index) "Computing args for ")
          function
          (if (ihs-not-interpreted-env ihs-index)
              (apply-display-fun 'display-compiled-env 80 ihs-index)
              (apply-display-fun 'display-env 80
                                 (car (or env (frame-env ihs-index))))))
  (when file
    (format *debug-io* "(~a line ~a)" file line))
  (format *debug-io* "[ihs=~a]" ihs-index))

;;; An interpreted form whose arguments are still being evaluated; a
;;; function's own frame holds its lambda expression.
(defun computing-args-p (ihs-index)
  (let ((f (ihs-fun ihs-index)))
    (and (consp f)
         (> ihs-index *top-level-ihs*)
         (not (member (car f) '(lambda-block lambda lambda-closure lambda-block-closure
                                lambda-block-expanded))))))

(defun apply-display-fun (display-function n argument)
  (let ((*print-length* *debug-print-level*)
        (*print-level* *debug-print-level*)
        (*print-pretty* nil)
        (*print-case* :downcase)
        (*print-circle* t))
    (setf (fill-pointer *display-string*) 0)
    (format *display-string* "{")
    (funcall display-function n argument)
    (when (> (length *display-string*) n)
      (setf (fill-pointer *display-string*) n)
      (format *display-string* "..."))
    (format *display-string* "}")
    *display-string*))

(defun display-env (n entries)
  (do ((tail (reverse entries) (cdr tail)))
      ((or (null tail) (> (length *display-string*) n)))
    (let ((e (car tail)))
      (unless (and (consp e) (listp (cdr e)))
        (return))
      (format *display-string* "~s=~s~@[,~]" (car e) (cadr e) (cdr tail))))
  nil)

(defun display-compiled-env (n ihs-index)
  (let* ((base (ihs-vs ihs-index))
         (end (min (if (< ihs-index (ihs-top)) (ihs-vs (1+ ihs-index)) (vs-top)) (vs-top)))
         (name (ihs-fname ihs-index))
         (names (and (symbolp name) (get name 'debug))))
    (format *display-string* "")
    (do ((k base (1+ k)))
        ((or (>= k end) (> (length *display-string*) n)))
      (let ((slot-name (car names)))
        (setq names (cdr names))
        (format *display-string* "~a~@[~d~]=~s~@[,~]"
                (or slot-name 'loc) (and (null slot-name) (- k base)) (vs k) (< (1+ k) end)))))
  nil)

(dolist (s '(*break-points* find-line-in-fun break-level evalhook terminal-interrupt
             universal-error-handler break-step-into break-step-next maybe-break
             dbl-break-level))
  (putprop s t 'dbl-invisible))
