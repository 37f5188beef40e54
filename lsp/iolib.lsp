;;; iolib.lsp: the stream-scoping macros, reading and printing through
;;; strings, the yes-or-no questions, DRIBBLE, and the reader's #nA, #+ and
;;; #- dispatch functions.

(in-package "SYSTEM")

;; The (var init...) head of a scoping macro and its body: the head must be
;; a list of a variable and at least min (at most max) more elements.
(defun scope-spec (name spec min max)
  (unless (and (consp spec) (listp (cdr spec))
               (<= min (length (cdr spec)))
               (or (null max) (<= (length (cdr spec)) max)))
    (invalid-macro-call name))
  spec)

(defmacro with-open-stream (&optional spec &rest body)
  (scope-spec 'with-open-stream spec 1 1)
  (multiple-value-bind (decls forms) (find-declarations body)
    `(let ((,(car spec) ,(cadr spec)))
       ,@decls
       (unwind-protect (progn ,@forms) (close ,(car spec))))))

(defmacro with-open-file (&optional spec &rest body)
  (scope-spec 'with-open-file spec 1 nil)
  (multiple-value-bind (decls forms) (find-declarations body)
    `(let ((,(car spec) (open ,@(cdr spec))))
       ,@decls
       (unwind-protect (progn ,@forms) (if ,(car spec) (close ,(car spec)))))))

(defmacro with-input-from-string (&optional spec &rest body)
  (scope-spec 'with-input-from-string spec 1 nil)
  (let ((var (car spec)) (string (cadr spec)) index start end)
    (do ((l (cddr spec) (cddr l))) ((endp l))
      (case (car l)
        (:index (setq index (cadr l)))
        (:start (setq start (cadr l)))
        (:end (setq end (cadr l)))
        (t (universal-error-handler :unexpected-keyword nil 'with-input-from-string ""
                                       "~S does not allow the keyword ~S."
                                       'with-input-from-string (car l)))))
    (if index
        (multiple-value-bind (decls forms) (find-declarations body)
          `(let ((,var (make-string-input-stream ,string ,start ,end)))
             ,@decls
             (unwind-protect (progn ,@forms)
               (setf ,index (get-string-input-stream-index ,var)))))
        `(let ((,var (make-string-input-stream ,string ,start ,end))) ,@body))))

(defmacro with-output-to-string (&optional spec &rest body)
  (scope-spec 'with-output-to-string spec 0 1)
  (if (cdr spec)
      `(let ((,(car spec) (make-string-output-stream-from-string ,(cadr spec))))
         ,@body)
      `(let ((,(car spec) (make-string-output-stream)))
         ,@body
         (get-output-stream-string ,(car spec)))))

(defun read-from-string (string &optional (eof-error-p t) eof-value
                                &key (start 0) (end (length string)) preserve-whitespace)
  (let ((stream (make-string-input-stream string start end)))
    (values (if preserve-whitespace
                (read-preserving-whitespace stream eof-error-p eof-value)
                (read stream eof-error-p eof-value))
            (get-string-input-stream-index stream))))

(defun write-to-string (object &rest keys)
  (let ((s (make-string-output-stream)))
    (apply #'write object :stream s keys)
    (get-output-stream-string s)))

(defun prin1-to-string (object)
  (let ((s (make-string-output-stream)))
    (prin1 object s)
    (get-output-stream-string s)))

(defun princ-to-string (object)
  (let ((s (make-string-output-stream)))
    (princ object s)
    (get-output-stream-string s)))

;; Asks until the answer read is one of the two symbols.  The answer is read
;; with #. refused, so answering a question cannot run code.
(defun ask-yes-no (control arguments prompt yes no)
  (loop
    (when control
      (format *query-io* prompt control arguments))
    (let ((answer (let ((*read-suppress* nil)) (read-answer *query-io*))))
      (unless (symbolp answer)
        (error "~S is not of type SYMBOL." answer))
      (cond ((string-equal (symbol-name answer) yes) (return t))
            ((string-equal (symbol-name answer) no) (return nil))))))

(defun read-answer (stream)
  (let ((*readtable* (copy-readtable *readtable*)))
    (set-dispatch-macro-character
     #\# #\. #'(lambda (s c n) (declare (ignore s c n)) (error "#. is not allowed in an answer.")))
    (read stream)))

(defun y-or-n-p (&optional control &rest arguments)
  (ask-yes-no control arguments "~&~?  (Y or N) " "Y" "N"))

(defun yes-or-no-p (&optional control &rest arguments)
  (ask-yes-no control arguments "~&~?  (Yes or No) " "YES" "NO"))

;;; DRIBBLE: while a transcript runs, *TERMINAL-IO* is a two-way stream
;;; that echoes what is read and copies what is written to the file.

(defvar *dribble-stream* nil)
(defvar *dribble-namestring* nil)
(defvar *dribble-saved-terminal-io* nil)
(defvar *dribble-io* nil)

(defun dribble (&optional (pathname nil start-p) (if-exists :supersede))
  (if start-p
      (progn
        (when *dribble-stream*
          (error "Already in dribble (to ~A)." *dribble-namestring*))
        (let ((stream (open pathname :direction :output :if-exists if-exists
                                     :if-does-not-exist :create))
              (old *terminal-io*))
          (setq *dribble-namestring* (namestring pathname)
                *dribble-stream* stream
                *dribble-saved-terminal-io* old
                *dribble-io* (make-two-way-stream (make-echo-stream old stream)
                                                  (make-broadcast-stream old stream))
                *terminal-io* *dribble-io*)
          (multiple-value-bind (second minute hour date month year) (get-decoded-time)
            (format t "~&Starts dribbling to ~A (~d/~d/~d, ~d:~d:~d)."
                    *dribble-namestring* year month date hour minute second))))
      (progn
        (unless *dribble-stream* (error "Not in dribble."))
        (if (eq *dribble-io* *terminal-io*)
            (setq *terminal-io* *dribble-saved-terminal-io*)
            (warn "*TERMINAL-IO* was rebound while DRIBBLE is on.~%~
                   You may miss some dribble output."))
        (close *dribble-stream*)
        (setq *dribble-stream* nil)
        (format t "~&Finished dribbling to ~A." *dribble-namestring*)))
  (values))

;;; Reader dispatch functions.

(defun sharp-a-reader (stream subchar n)
  (declare (ignore subchar))
  (let ((contents (read stream nil nil t)))
    (unless *read-suppress*
      (do ((i 0 (1+ i)) (dims nil) (x contents))
          ((>= i n) (make-array (nreverse dims) :initial-contents contents))
        (let ((d (length x)))
          (push d dims)
          (unless (zerop d) (setq x (elt x 0))))))))

(defun eval-feature (x)
  (cond ((atom x)
         (if (member x *features*
                     :test #'(lambda (a b)
                               (if (and (symbolp a) (symbolp b))
                                   (string-equal (symbol-name a) (symbol-name b))
                                   (eql a b))))
             t nil))
        ((eq (car x) 'and) (dolist (e (cdr x) t) (unless (eval-feature e) (return nil))))
        ((eq (car x) 'or) (dolist (e (cdr x) nil) (when (eval-feature e) (return t))))
        ((and (eq (car x) 'not) (consp (cdr x)) (null (cddr x)))
         (not (eval-feature (cadr x))))
        (t (error "~S is not a feature expression." x))))

;; Reads the feature expression and the next object; the object is the
;; value when the feature's truth is want, else it is skipped.
(defun read-feature-conditional (stream want)
  (let ((feature (let ((*read-suppress* nil) (*read-base* 10))
                   (read stream t nil t))))
    (if (eq (not (eval-feature feature)) (not want))
        (read stream t nil t)
        (let ((*read-suppress* t))
          (read stream t nil t)
          (values)))))

(defun sharp-+-reader (stream subchar arg)
  (declare (ignore subchar arg))
  (read-feature-conditional stream t))

(defun sharp---reader (stream subchar arg)
  (declare (ignore subchar arg))
  (read-feature-conditional stream nil))

(dolist (rt (list (standard-readtable) *readtable*))
  (set-dispatch-macro-character #\# #\+ 'sharp-+-reader rt)
  (set-dispatch-macro-character #\# #\- 'sharp---reader rt)
  (set-dispatch-macro-character #\# #\a 'sharp-a-reader rt))
