;;; cmpmain.lsp: the compiler's driver.  COMPILE-FILE turns a source file
;;; into a loadable object file (C text, header text and data file, the
;;; host C compiler, the data appended to its object), COMPILE compiles one
;;; definition held in source form, DISASSEMBLE shows the C text of one.
;;; Also the C interface forms CLINES, DEFCFUN, DEFENTRY and DEFLA.

(in-package "COMPILER")

(defvar *compile-verbose* t)
(defvar *compile-print* nil)
;; *COMPILER-IN-USE* is defined with the inline entries (cmpinline.lsp),
;; which test it as they are loaded; *EVAL-WHEN-DEFAULTS* with the
;; top-level forms (cmptop.lsp).
(defvar *error-p* nil)
(defvar *split-files* nil)
(defvar *init-name* "code")
(defvar *compiler-input* nil)
(defvar *cmpinclude* "<cmpinclude.h>")
;; Bound by COMPILE-FILE1 to its :C-DEBUG argument; unbound outside.
(defvar *c-debug*)

;;; The header text every C file that is not a system module starts with,
;;; so that compiling a file needs nothing from the tree that built the
;;; world: the world's build stores the text of include/cmpinclude.h here.

(defun read-text-file (path)
  (with-open-file (s path)
    (let* ((text (make-string (file-length s)))
           (n (si::fread text 0 (length text) s)))
      (subseq text 0 (or n 0)))))

(defvar *cmpinclude-string* nil)

;; The text of the header file at PATH as generated C carries it: without
;; its comments and blank lines, which are a third of it and which every C
;; compiler run would read again.
(defun header-text (path)
  (let ((text (read-text-file path)) (n 0))
    (with-output-to-string (out)
      (let ((line-start t) (i 0))
        (setq n (length text))
        (loop
          (when (>= i n) (return))
          (let ((c (char text i)))
            (cond ((and (char= c #\/) (< (1+ i) n) (char= (char text (1+ i)) #\*))
                   (let ((end (search "*/" text :start2 (+ i 2))))
                     (setq i (if end (+ end 2) n))
                     (unless line-start (write-char #\Space out))))
                  ((and (char= c #\/) (< (1+ i) n) (char= (char text (1+ i)) #\/))
                   (setq i (or (position #\Newline text :start i) n)))
                  ((char= c #\Newline)
                   (unless line-start (write-char c out))
                   (setq line-start t)
                   (incf i))
                  ((and line-start (member c '(#\Space #\Tab)))
                   (incf i))
                  ((member c '(#\" #\'))
                   ;; A literal, its escapes included, as it is.
                   (let ((j (1+ i)))
                     (loop
                       (cond ((>= j n) (return))
                             ((char= (char text j) #\\) (incf j 2))
                             ((char= (char text j) c) (incf j) (return))
                             (t (incf j))))
                     (write-string text out :start i :end (min j n))
                     (setq line-start nil i j)))
                  (t (write-char c out) (setq line-start nil) (incf i)))))))))

;; Position-independent code is off, so that loaded code reaches the
;; kernel's fixed addresses; an undeclared runtime function is an error,
;; since its pointer result would be cut to 32 bits.  No include directory:
;; the header text is in the C file (a system module's build adds the
;; directory of the header it includes).  The switches after -fsigned-char
;; turn off passes of gcc's optimization that cost it time on every
;; function and give generated C next to nothing: the interprocedural
;; analyses of what static functions read and write and of profiles,
;; points-to analysis, the dead stores of the register level and
;; straight-line strength reduction.  The objects gcc makes of the
;; programs of bench/compiled are the same with them as without, but for
;; one or two programs each, which run as fast.  (Scalar replacement of
;; aggregates, off as well, made complex arithmetic half again as slow;
;; without -O these switches change nothing.)
(defvar *cc*
  "gcc -pipe -std=gnu89 -fno-pic -fno-pie -fno-common -fno-stack-protector -fcf-protection=none -fno-asynchronous-unwind-tables -DVOL=volatile -fsigned-char -fno-tree-pta -fno-ipa-modref -fno-ipa-reference -fno-ipa-reference-addressable -fno-ipa-profile -fno-dse -fno-tree-slsr")

;; The warning switch of the command's tail: warnings stay off but a call
;; of an undeclared function stops the compilation.
(defvar *cc-tail* "-Werror=implicit-function-declaration")

;; The command prefix COMPILE runs on the C text of its one function in
;; place of *CC*, and COMPILE-FILE too when the compilation speed asks
;; (FAST-CC-P): tcc makes the same kind of object of it in a fraction of
;; gcc's time, though the code it makes runs slower.  NIL, or the program
;; not installed, and *CC* runs.  Unless the compilation speed asks, so
;; does a function whose C saves a native context (CATCH, UNWIND-PROTECT, a
;; BLOCK or TAGBODY left from a closure) or reads its arguments with a
;; va_list (a function proclaimed to take and return objects): the header
;; gives tcc its own forms of gcc's builtins for those, slower than gcc's.
;; tcc's warnings are off, and it takes no tail (*CC-TAIL*'s switch would
;; turn them on again, and an undeclared function is only a warning there).
(defvar *compile-cc* "tcc -w -DVOL=volatile -fsigned-char")

;; The C compiler the compilation ran: TCC (*COMPILE-CC*) or GCC.
(defvar *cc-used* nil)

;; While COMPILE compiles a function that *COMPILE-CC* may compile: the
;; count of pass 1's native contexts (*SETJMPS*) when it began, so that an
;; unchanged count tells that none was met.
(defvar *compile-setjmps* nil)

;;; COMPILE-FILE

(defun compile-file (&rest args
                     &aux (*print-pretty* t) (*print-circle* nil) (*print-radix* nil)
                     (*print-array* t) (*print-level* nil) (*print-length* nil)
                     (*print-gensym* t) (*print-case* :upcase) (*print-base* 10)
                     (*print-escape* t) (*package* *package*)
                     (*split-files* *split-files*) (section-length *split-files*))
  (loop
    (init-env)
    (let ((result (multiple-value-list (apply 'compile-file1 args))))
      (cond ((not (consp *split-files*)) (return (values-list result)))
            ((null (third *split-files*)) (return (compile-split-loader args)))
            (t (setf (first *split-files*) (+ (third *split-files*) section-length)))))))

;; After the last section: a loader file beside the source loads the
;; sections' objects in order, and is compiled under the source's name.
(defun compile-split-loader (args)
  (let* ((source (car args))
         (names (reverse (second *split-files*)))
         (loader (get-output-pathname
                  (let ((*default-pathname-defaults* (pathname source))) (gazonk-name))
                  "lsp" source)))
    (with-open-file (s loader :direction :output)
      (let ((*readtable* (si::standard-readtable)))
        (print `(eval-when (load eval)
                  (dolist (v ',names) (load (merge-pathnames v si::*load-pathname*))))
               s)))
    (setq *split-files* nil)
    (let ((rest (cdr args)))
      (unless (member :output-file rest)
        (setq rest (list* :output-file source rest)))
      (unwind-protect (apply 'compile-file loader rest)
        (remove-output loader)))))

(defun source-pathname (input-pathname)
  (merge-pathnames input-pathname (make-pathname :type "lsp")))

(defun compile-file1 (input-pathname
                      &key (output-file input-pathname) (o-file t) (c-file nil) (h-file nil)
                      (data-file nil) (c-debug nil) (system-p nil) (print nil) (load nil)
                      &aux (*standard-output* *standard-output*) (*error-output* *error-output*)
                      (*package* *package*) (*compiler-in-use* *compiler-in-use*)
                      (*c-debug* c-debug) (*compile-print* (or print *compile-print*))
                      (*default-pathname-defaults* (make-pathname))
                      (*data* (list (make-array 50 :fill-pointer 0 :adjustable t) nil nil))
                      (*fasd-data* *fasd-data*) (*error-count* 0) (*cc-used* nil))
  (declare (special system-p))
  (let ((source (source-pathname input-pathname)))
    (when *compiler-in-use*
      (format t "~&The compiler was called recursively.~%~
                 Cannot compile ~a." (namestring source))
      (setq *error-p* t)
      (return-from compile-file1 (values)))
    (setq *error-p* nil *compiler-in-use* t)
    (unless (or (output-exists-p source) (probe-file source))
      (format t "~&The source file ~a is not found.~%" (namestring source))
      (setq *error-p* t)
      (return-from compile-file1 (values)))
    (when *compile-verbose* (format t "~&Compiling ~a." (namestring source)))
    (with-open-file (*compiler-input* source)
      (when (numberp *split-files*)
        (setq *split-files*
              (if (< (file-length *compiler-input*) *split-files*)
                  nil
                  (list *split-files* nil 0 nil))))
      (when (consp *split-files*)
        (file-position *compiler-input* (third *split-files*))
        (setq output-file (make-pathname :directory (pathname-directory output-file) :type "o"
                                         :name (format nil "~a~a" (length (second *split-files*))
                                                       (pathname-name output-file))))
        (push (pathname-name output-file) (second *split-files*)))
      (let* ((dir (or (and output-file (pathname-directory output-file))
                      (pathname-directory source)))
             (name (or (and output-file (pathname-name output-file)) (pathname-name source)))
             (o-pathname (get-output-pathname o-file "o" name dir))
             (c-pathname (get-output-pathname c-file "c" name dir))
             (h-pathname (get-output-pathname h-file "h" name dir))
             (data-pathname (get-output-pathname data-file "data" name dir)))
        (declare (special dir name))
        (init-env)
        (when (and (not system-p) (boundp 'si::*tarvi-version*))
          (add-init `(si::warn-version ,si::*tarvi-version*
                                       ,(and (boundp 'si::*tarvi-major-version*)
                                             si::*tarvi-major-version*))))
        (when (probe-file "./cmpinit.lsp")
          (load "./cmpinit.lsp" :verbose *compile-verbose*))
        ;; The object of an earlier compilation goes first, so that a
        ;; failed compilation leaves no object LOAD would take for this
        ;; source.  Left by an error (of the reader, a macro or the C
        ;; compiler), the compilation takes away the files it wrote and was
        ;; not asked to keep, and the object it had not finished.
        (when (and o-file (not (equal (namestring o-pathname) "/dev/null")))
          (remove-output o-pathname))
        (let ((done nil))
          (unwind-protect
               (multiple-value-prog1
                   (progn
                     (compile-file-passes source system-p c-pathname h-pathname data-pathname)
                     (finish-compile-file output-file system-p load o-file c-file h-file data-file
                                          o-pathname c-pathname h-pathname data-pathname))
                 (setq done t))
            (unless done
              (setq *error-p* t)
              (dolist (kept (list (list c-file c-pathname) (list h-file h-pathname)
                                  (list (or data-file system-p) data-pathname)
                                  (list nil (partial-object-pathname o-pathname))))
                (unless (or (first kept) (equal (namestring (second kept)) "/dev/null"))
                  (remove-output (second kept)))))))))))

;; Whether the file is there, by one stat: PROBE-FILE would also find its
;; truename and, the file missing, look for a compressed twin, which no
;; compilation makes.  It is asked of the files the compiler names itself,
;; and first of a source, whose compressed twin PROBE-FILE still finds.
(defun output-exists-p (path)
  (and (file-write-date path) t))

(defun remove-output (path)
  (when (output-exists-p path) (delete-file path)))

;; The name the object is made under until its data is appended: LOAD
;; never takes a file of this type for the object.
(defun partial-object-pathname (o-pathname)
  (if (equal (namestring o-pathname) "/dev/null")
      o-pathname
      (make-pathname :type "part" :defaults o-pathname)))

;; Pass 1 over the source into the data file, then pass 2 into the C
;; and header texts when pass 1 counted no error.
(defun compile-file-passes (source system-p c-pathname h-pathname data-pathname)
  (let ((*compiler-output-data* (open data-pathname :direction :output)))
    (unwind-protect
         (progn
           (setq *fasd-data*
                 (and (if system-p (eq *fasd-data* :system-p) *fasd-data*)
                      (list (si::open-fasd *compiler-output-data* :output nil nil))))
           (wt-data-begin)
           (with-compiler-sharp-comma (read-source-forms))
           (setq *init-name*
                 (if system-p (substitute #\_ #\- (pathname-name source)) "code"))
           (when (zerop *error-count*)
             (when *compile-verbose* (format t "~&End of Pass 1.  "))
             (compiler-pass2 c-pathname h-pathname system-p))
           (wt-data-end))
      (close *compiler-output-data*))
    (init-env)))

(defun finish-compile-file (output-file system-p load o-file c-file h-file data-file
                            o-pathname c-pathname h-pathname data-pathname)
  (let ((partial (partial-object-pathname o-pathname)) (made nil))
    (cond ((zerop *error-count*)
           (when *compile-verbose* (format t "~&End of Pass 2.  "))
           (cond ((null o-file) (finished-message output-file))
                 (t (compiler-cc c-pathname partial)
                    (cond ((output-exists-p partial)
                           (nconc-files partial data-pathname)
                           (unless (eq partial o-pathname) (rename-file partial o-pathname))
                           (setq made t)
                           (when load (load o-pathname))
                           (finished-message output-file))
                          (t (format t "~&Your C compiler failed to compile the intermediate file.~%")
                             (setq *error-p* t)))))
           (unless c-file (remove-output c-pathname))
           (unless h-file (remove-output h-pathname))
           (unless (or data-file system-p) (remove-output data-pathname))
           ;; No object, no pathname of one.
           (if (and o-file (not made)) (values) o-pathname))
          (t (remove-output c-pathname)
             (remove-output h-pathname)
             (remove-output data-pathname)
             (format t "~&No FASL generated.~%")
             (setq *error-p* t)
             (values)))))

(defun finished-message (output-file)
  (when *compile-verbose*
    (print-compiler-info)
    (when (and (fast-cc-p) *cc-used*)
      (format t "~&Compilation-speed=~d: C compiled by ~a.~%" *compilation-speed*
              (if (eq *cc-used* 'tcc) (car (command-words *compile-cc*)) "gcc")))
    (format t "~&Finished compiling ~a.~%" (namestring output-file))))

;; #,form reads as (SYSTEM::|#,| . form) while the source is read, unless
;; the user's readtable has its own # or #,; the old function comes back
;; however the reading ends.
(defmacro with-compiler-sharp-comma (&body body)
  `(let* ((rtb *readtable*)
          (std (si::standard-readtable))
          (old (get-dispatch-macro-character #\# #\, rtb))
          (swap (and (eq (get-macro-character #\# rtb) (get-macro-character #\# std))
                     (eq old (get-dispatch-macro-character #\# #\, std)))))
     (when swap
       (set-dispatch-macro-character #\# #\, #'si::sharp-comma-reader-for-compiler rtb))
     (unwind-protect (progn ,@body)
       (when swap (set-dispatch-macro-character #\# #\, old rtb)))))

(defun read-source-forms ()
  (let ((eof (cons nil nil))
        (compile-p (or (eq *eval-when-defaults* :defaults)
                       (and (listp *eval-when-defaults*) (member 'load *eval-when-defaults*)))))
    (when (consp *split-files*)
      (dolist (x (fourth *split-files*)) (t1expr x)))
    (let ((previous nil))
      (loop
        (let ((form (read-source-form eof previous)))
          (when (eq form eof)
            (when (consp *split-files*) (check-end form eof))
            (return))
          (if compile-p (t1expr form) (maybe-eval nil form))
          (setq previous form)
          (when (and (consp *split-files*) (check-end form eof))
            (return)))))))

;; The next form of the source.  A form the reader refuses is read once
;; more after a note naming the file and the form before it, so that the
;; reader's own error follows the place it was met; the first reading
;; runs silent, its error caught.
(defun read-source-form (eof previous)
  (let ((start (file-position *compiler-input*))
        (sink (make-broadcast-stream)))
    (multiple-value-bind (tag form)
        (let ((*break-enable* nil) (*standard-output* sink) (*error-output* sink) (*debug-io* sink))
          (si::error-set `(read *compiler-input* nil ',eof)))
      (when (null tag) (return-from read-source-form form))
      (let ((*print-length* 2) (*print-level* 2))
        (format t "~&;;; The form ~:[at the start~*~;after ~s~] in ~a cannot be read.~%"
                previous previous (namestring (pathname *compiler-input*))))
      (file-position *compiler-input* start)
      ;; The error report names the lines of the form.
      (let ((si::*source-forms*
              (cons (list :read (namestring (pathname *compiler-input*)) *compiler-input* start nil)
                    si::*source-forms*)))
        (read *compiler-input* nil eof)))))

;; Whether a section of a split compilation ends after FORM: at the end of
;; the file the record's start becomes NIL; past the section's end it
;; becomes the file position, and the package operations seen so far are
;; kept to be replayed at the start of the next section.
(defun check-end (form eof)
  (cond ((eq form eof)
         (setf (third *split-files*) nil)
         t)
        ((> (file-position *compiler-input*) (first *split-files*))
         (setf (third *split-files*) (file-position *compiler-input*))
         (setf (fourth *split-files*) (reverse (caddr *data*)))
         t)))

(defun get-output-pathname (file ext name &optional (dir (pathname-directory *default-pathname-defaults*)))
  (if (equal file "/dev/null")
      (pathname file)
      (let ((given (and file (not (eq file t)))))
        (make-pathname :directory (or (and given (pathname-directory file)) dir)
                       :name (or (and given (pathname-name file)) name)
                       :type ext))))

(defun compiler-pass2 (c-pathname h-pathname system-p)
  (with-open-file (c-stream c-pathname :direction :output)
    (with-open-file (h-stream h-pathname :direction :output)
      (write-c-and-h (if (eq system-p 'disassemble) *standard-output* c-stream) h-stream
                     h-pathname system-p t))))

;; The C text on C-STREAM and the header text on H-STREAM.  The header text
;; of the compiler's own (*CMPINCLUDE-STRING*), which the C text of a file
;; that is not a system module starts with, is left out unless HEADER-P:
;; COMPILE puts it in front of the text it holds in memory.
(defun write-c-and-h (c-stream h-stream h-pathname system-p header-p)
  (let ((*compiler-output1* c-stream) (*compiler-output2* h-stream))
    ;; C text of the file's own may use any of the C library's
    ;; headers that the header text includes for it (cmpinclude.h).
    (when (some #'(lambda (f) (member (car f) '(clines defcfun defentry))) *top-level-forms*)
      (wt "#define TARVI_C_LIBRARY" #\Newline))
    (cond ((and (stringp *cmpinclude-string*) (not system-p))
           (when header-p
             (si::fwrite *cmpinclude-string* 0 (length *cmpinclude-string*) *compiler-output1*)))
          (t (wt-nl1 "#include " *cmpinclude*)))
    (wt-nl1 "#include " #\"
            (namestring (make-pathname :name (pathname-name h-pathname)
                                       :type (pathname-type h-pathname)))
            #\")
    (catch *cmperr-tag* (ctop-write *init-name*))
    (when system-p
      (wt (format nil "~%~%#ifdef SYSTEM_SPECIAL_INIT~%SYSTEM_SPECIAL_INIT~%#endif~%")))
    (terpri *compiler-output1*)
    (terpri *compiler-output2*)))

;;; The host C compiler

;; A name is written into the command text as it is unless it holds a
;; character the shell would act on; then it is quoted.
(defun shell-word (text)
  (if (every #'(lambda (c) (or (alphanumericp c) (find c "/._-+,=:@%"))) text)
      text
      (with-output-to-string (s)
        (write-char #\' s)
        (dotimes (i (length text))
          (if (char= (char text i) #\')
              (write-string "'\\''" s)
              (write-char (char text i) s)))
        (write-char #\' s))))

(defun c-file-directory (c-pathname)
  (let ((dir (namestring (make-pathname :directory (pathname-directory c-pathname)))))
    (if (equal dir "") "." dir)))

(defun c-file-name (c-pathname)
  (namestring (make-pathname :name (pathname-name c-pathname) :type (pathname-type c-pathname))))

(defun compiler-debug-p ()
  (and (boundp '*c-debug*) (symbol-value '*c-debug*)))

(defun compiler-command (c-pathname o-pathname)
  (declare (ignore o-pathname))
  (format nil "(cd ~a ;~a ~a ~@[~*-O ~]-c -I. ~a ~a)"
          (shell-word (c-file-directory c-pathname)) *cc*
          (if (compiler-debug-p) " -g " "") (member *speed* '(2 3))
          (shell-word (c-file-name c-pathname)) *cc-tail*))

;; The words of a command prefix such as *CC*, split at blanks.
(defun command-words (text)
  (let ((words nil) (start nil))
    (dotimes (i (length text))
      (if (member (char text i) '(#\Space #\Tab))
          (when start (push (subseq text start i) words) (setq start nil))
          (unless start (setq start i))))
    (when start (push (subseq text start) words))
    (nreverse words)))

;; The argument vector the command text stands for: the host C compiler
;; is started without a shell, the C file's directory on the include path
;; as the command's cd makes it, and the object named where the driver
;; looks for it.
(defun compiler-argv (c-pathname o-pathname)
  (let ((dir (c-file-directory c-pathname)))
    (append (command-words *cc*) (compiler-level-words)
            (list "-c" (si::string-concatenate "-I" dir) (namestring c-pathname)
                  "-o" (namestring o-pathname))
            (command-words *cc-tail*))))

;; The debugging and optimization switches of the C compiler's run.
(defun compiler-level-words ()
  (append (and (compiler-debug-p) (list "-g"))
          (and (member *speed* '(2 3)) (list "-O"))))

(defun compiler-cc (c-pathname o-pathname)
  ;; A stale object must not pass for the result of a failed compilation.
  (unless (equal (namestring o-pathname) "/dev/null")
    (remove-output o-pathname))
  (flet ((run (cc tail missing)
           (let ((*cc* cc) (*cc-tail* tail))
             (safe-system (compiler-command c-pathname o-pathname)
                          (compiler-argv c-pathname o-pathname) missing))))
    (let* ((fast (fast-cc-p))
           (result (and *compile-cc* (or fast (eql *compile-setjmps* *setjmps*))
                        (run *compile-cc* "" :missing))))
      (when (and fast (member result '(nil :missing)))
        (fast-cc-missing))
      (setq *cc-used* (if (member result '(nil :missing)) 'gcc 'tcc))
      (when (and (member result '(nil :missing)) (partitioned-cc-p c-pathname o-pathname))
        (setq result (partitioned-cc c-pathname o-pathname)))
      (cond ((not (member result '(nil :missing))) result)
            ((cut-cc c-pathname o-pathname) 0)
            (t (run *cc* *cc-tail* nil))))))

;; gcc is run first, silent, on the C text with only the parts of the
;; header text that its code uses, which spares it reading most of the
;; header (a third of a small file's time).  A missing declaration is an
;; error there; when that run fails or says anything, gcc runs on the
;; whole file, so that the messages shown are those of that run.  Not
;; with debugging, whose information names the file compiled.
(defun cut-cc (c-pathname o-pathname)
  (and (stringp *cmpinclude-string*)
       (equal (car (command-words *cc*)) "gcc")
       (not (compiler-debug-p))
       (not (equal (namestring o-pathname) "/dev/null"))
       (si::cut-c-run (append (compiler-argv c-pathname o-pathname)
                              (list "-Werror=implicit-function-declaration"))
                      (namestring c-pathname) *cmpinclude-string*)
       (output-exists-p o-pathname)))

;; Whether the declarations in force ask for the fast C compiler: a
;; compilation speed above the speed.
(defun fast-cc-p ()
  (> *compilation-speed* *speed*))

;; Asked for, the fast C compiler is missing (NIL *COMPILE-CC*, or its
;; program not installed and not in the process): gcc compiles, and the
;; first time the session says so.
(defvar *fast-cc-missing-said* nil)
(defun fast-cc-missing ()
  (unless *fast-cc-missing-said*
    (setq *fast-cc-missing-said* t)
    (format t "~&;; The compilation speed asks for the C compiler ~a, which is not installed: ~
               gcc compiles instead.~%"
            (if *compile-cc* (car (command-words *compile-cc*)) "tcc"))))

;;; gcc spends most of a large file's time optimizing and generating the
;;; code of its functions one after another.  The partitioned run has it
;;; do that work on all the machine's cores: the C file is compiled to
;;; gcc's intermediate form, and a relocatable link of that one object
;;; generates the code in partitions, in parallel, into one ordinary
;;; object.  The static functions the partitions call across are made
;;; global (hidden) for the link; *OBJCOPY* makes them local again, so the
;;; object holds the same kind of symbols as a single run's.  NIL in
;;; *CC-PARTITIONED* (COMPILE binds it so: one function gains nothing from
;;; partitions), no optimization, a *CC* that is not gcc, or make or
;;; *OBJCOPY* not installed, and the single run is made; so it is when the
;;; link or *OBJCOPY* fails.

;; The link's switches.  Its warnings stay on: those of the optimizer's
;; passes after inlining come from the link alone.
(defvar *cc-partitioned* "-flto=auto -r -nostdlib -flinker-output=nolto-rel")
(defvar *objcopy* "objcopy --localize-hidden")

;; The C text's length in characters below which the single run is made.
;; The partitioned run costs half as much again in processor time (a
;; second process, the intermediate form written and read again); it pays
;; only in the time one waits, on idle cores, for a C text of several
;; hundred functions (166 DEFUNs make some 400,000 characters, compiled
;; in 4.8 s single and 7.8 s partitioned, no sooner on a busy machine).
(defvar *cc-partitioned-length* 1000000)

(defun c-file-length (c-pathname)
  (with-open-file (s c-pathname) (file-length s)))

;; Only an optimizing run is shared out: without optimization gcc makes
;; one partition, and the two steps cost more than the single run.  gcc
;; runs the partitions through make: without it they run one after
;; another, and gcc warns so.
(defun partitioned-cc-p (c-pathname o-pathname)
  (and *cc-partitioned*
       (member *speed* '(2 3))
       (>= (c-file-length c-pathname) *cc-partitioned-length*)
       (equal (car (command-words *cc*)) "gcc")
       (not (equal (namestring o-pathname) "/dev/null"))
       (program-on-path-p "make")
       (program-on-path-p (car (command-words *objcopy*)))))

;; Whether a program of that name is in a directory of PATH, where running
;; it by name finds it.
(defun program-on-path-p (name)
  (let ((path (si::getenv "PATH")) (start 0))
    (and path
         (loop
           (let* ((end (position #\: path :start start))
                  (dir (subseq path start end)))
             (when (probe-file (si::string-concatenate (if (equal dir "") "." dir) "/" name))
               (return t))
             (if end (setq start (1+ end)) (return nil)))))))

;; The partitioned run: its first step is the C compiler's run on the C
;; file, so its errors and messages are the single run's and its failure
;; is reported as that run's.  The value is that of SAFE-SYSTEM, or NIL
;; when a later step failed and the single run is to be made.  Entries the
;; header would write in assembly are C functions there (TARVI_C_ENTRIES):
;; gcc puts a file's assembly in one partition, out of the others' sight.
(defun partitioned-cc (c-pathname o-pathname)
  (let ((ir (make-pathname :type "lto" :defaults o-pathname)))
    (unwind-protect
         (let ((result (safe-system (compiler-command c-pathname o-pathname)
                                    (append (compiler-argv c-pathname ir) (list "-flto" "-DTARVI_C_ENTRIES")))))
           (cond ((not (and (eql result 0) (output-exists-p ir))) result)
                 ((and (run-succeeds (append (command-words *cc*) (compiler-level-words)
                                             (command-words *cc-partitioned*)
                                             (list (namestring ir) "-o" (namestring o-pathname))))
                       (run-succeeds (append (command-words *objcopy*)
                                             (list (namestring o-pathname)))))
                  result)
                 (t (remove-output o-pathname) nil)))
      (remove-output ir))))

;; Whether the program of ARGV ran and exited with status 0.
(defun run-succeeds (argv)
  (multiple-value-bind (code signal) (si::run-program (car argv) (cdr argv))
    (and (eql code 0) (eql signal 0))))

;; The exit code and the signal of the program of ARGV run with the rest
;; as its arguments.  tcc runs inside the process when the kernel has it
;; (else its code is 127, as for a program not installed), sparing the
;; start of a program, which is most of what a small compilation costs;
;; given the header text, it reads of a C file that starts with it only
;; the parts that the file's code uses.
(defun run-argv (argv)
  (multiple-value-bind (code signal)
      (if (equal (car argv) "tcc")
          (if (stringp *cmpinclude-string*)
              (si::tcc-compile (cdr argv) *cmpinclude-string*)
              (si::tcc-compile (cdr argv)))
          (values 127 0))
    (if (and (eql code 127) (eql signal 0))
        (si::run-program (car argv) (cdr argv))
        (values code signal))))

;; Runs the command (through the shell, or when ARGV is given as that
;; argument vector without one).  A failure is a correctable error; the
;; value reported is the signal, or the exit status when no signal ended it.
;; A program that cannot be started (status 127 with no signal) is named,
;; or when MISSING is given, that is the value and nothing is signalled.
(defun safe-system (string &optional argv missing)
  (multiple-value-bind (code result)
      (if argv (run-argv argv) (system string))
    (when (and missing (eql code 127) (eql result 0))
      (return-from safe-system missing))
    (check-run string argv code result)))

;; What SAFE-SYSTEM says of a run of the command that gave CODE and RESULT.
(defun check-run (string argv code result)
  (unless (and (eql code 0) (eql result 0))
    (if (and argv (eql code 127) (eql result 0))
        (cerror "Continues anyway." "The program ~S of the command ~S could not be run."
                (car argv) string)
        (cerror "Continues anyway." "(SYSTEM ~S) returned a non-zero value ~D."
                string (if (eql result 0) code result)))
    (setq *error-p* t))
  result)

(defun nconc-files (a b)
  (let ((buffer (make-string 256)))
    (with-open-file (out a :direction :output :if-exists :append)
      (with-open-file (in b)
        (loop
          (let ((n (si::fread buffer 0 256 in)))
            (when (or (null n) (eql n 0)) (return))
            (si::fwrite buffer 0 n out)))))
    nil))

(defun gazonk-name ()
  (dotimes (i 1000 (error "1000 gazonk names used already!"))
    (let ((p (merge-pathnames (format nil "gazonk~d.lsp" i) *default-pathname-defaults*)))
      (unless (output-exists-p p) (return p)))))

(defun prin1-cmp (form stream)
  (let ((*compiler-output-data* stream) (*fasd-data* nil))
    (wt-data1 form)))

;;; COMPILE and DISASSEMBLE

;; The lambda list and body of a definition in source form.
(defun source-definition (f)
  (ecase (car f)
    (lambda (values (cadr f) (cddr f)))
    (lambda-block (values (caddr f) (cdddr f)))))

(defun write-gazonk-defun (path name f)
  (multiple-value-bind (lambda-list body) (source-definition f)
    (with-open-file (s path :direction :output)
      (prin1-cmp `(defun ,name ,lambda-list ,@body) s)
      (terpri s))))

(defun compile (name &optional definition
                &aux (*default-pathname-defaults* (make-pathname :type "")))
  (unless (symbolp name) (error "Must be a name"))
  (cond ((and (consp definition) (eq (car definition) 'lambda))
         (unless name (setq name 'cmp-anon))
         (si::fset name definition)
         (compile name))
        (definition (error "def not a lambda expression"))
        ((macro-function name)
         (si::fset 'cmp-anon (macro-function name))
         (compile 'cmp-anon)
         (setf (macro-function name) (symbol-function 'cmp-anon))
         name)
        ((and (fboundp name) (consp (symbol-function name)))
         (let ((na (if (symbol-package name) name 'cmp-anon))
               (gazonk (gazonk-name))
               (object nil))
           (if (compile-in-memory-p)
               (compile-in-memory gazonk na (symbol-function name))
               (unwind-protect
                    (progn
                      (write-gazonk-defun gazonk na (symbol-function name))
                      (setq object (let ((*compile-setjmps* (and (not (vararg-p na)) *setjmps*))
                                         (*cc-partitioned* nil))
                                     (compile-file gazonk)))
                      (when object (load object)))
                 (when object (remove-output object))
                 (remove-output gazonk)))
           (unless (eq na name) (si::fset name (symbol-function na)))
           (symbol-function name)))
        (t (error "can't compile ~a" name))))

;;; COMPILE without files.  With tcc inside the process, COMPILE does what
;;; COMPILE-FILE of the gazonk file and the LOAD of its object would, and
;;; prints what they would, but makes no file: the definition goes to pass
;;; 1 as it is, the C text and the header text are strings, the data vector
;;; stays the objects it holds, tcc compiles the strings into an object in
;;; memory and the loader takes the object and the data from there.  A
;;; function tcc is not to compile (see *COMPILE-CC*), or a kernel without
;;; tcc, has its texts written to the gazonk files and compiled as
;;; COMPILE-FILE compiles them; the object is read back and loaded with the
;;; data in memory all the same.

;; NIL sends COMPILE through the files always, as COMPILE-FILE compiles.
(defvar *compile-in-memory* t)

(defun compile-in-memory-p ()
  (and *compile-in-memory* *compile-cc* (equal (car (command-words *compile-cc*)) "tcc")
       (stringp *cmpinclude-string*)))

;; COMPILE of NAME's DEFINITION in source form under the gazonk name
;; GAZONK; true when the function was compiled and loaded.
(defun compile-in-memory (gazonk name definition)
  (multiple-value-bind (bytes data operations)
      (let ((*compile-setjmps* (and (not (vararg-p name)) *setjmps*))
            (*cc-partitioned* nil))
        (multiple-value-bind (lambda-list body) (source-definition definition)
          (compile-form-in-memory gazonk `(defun ,name ,lambda-list ,@body))))
    (when bytes
      (load-object-in-memory bytes data operations (make-pathname :type "o" :defaults gazonk))
      t)))

;; COMPILE-FILE1's work on the one FORM of the source GAZONK, with what
;; COMPILE-FILE and COMPILE-FILE1 bind for it; the object's bytes, the
;; data vector and the package operations, or NIL.
(defun compile-form-in-memory (gazonk form
                               &aux (*print-pretty* t) (*print-circle* nil) (*print-radix* nil)
                               (*print-array* t) (*print-level* nil) (*print-length* nil)
                               (*print-gensym* t) (*print-case* :upcase) (*print-base* 10)
                               (*print-escape* t) (*package* *package*) (*split-files* nil)
                               (*standard-output* *standard-output*) (*error-output* *error-output*)
                               (*compiler-in-use* *compiler-in-use*) (*c-debug* nil)
                               (*default-pathname-defaults* (make-pathname))
                               (*data* (list (make-array 50 :fill-pointer 0 :adjustable t) nil nil))
                               (*fasd-data* :memory) (*error-count* 0) (*cc-used* nil)
                               (*memory-data* nil) (*compiler-output-data* nil))
  (init-env)
  (let ((source (source-pathname gazonk)) (done nil))
    (when *compiler-in-use*
      (format t "~&The compiler was called recursively.~%~
                 Cannot compile ~a." (namestring source))
      (setq *error-p* t)
      (return-from compile-form-in-memory nil))
    (setq *error-p* nil *compiler-in-use* t)
    (when *compile-verbose* (format t "~&Compiling ~a." (namestring source)))
    (unwind-protect
         (let* ((dir (pathname-directory source))
                (name (pathname-name source))
                (o-pathname (get-output-pathname t "o" name dir))
                (c-pathname (get-output-pathname nil "c" name dir))
                (h-pathname (get-output-pathname nil "h" name dir))
                (c-text (memory-text-stream 0))
                (h-text (memory-text-stream 1)))
           (init-env)
           (when (boundp 'si::*tarvi-version*)
             (add-init `(si::warn-version ,si::*tarvi-version*
                                          ,(and (boundp 'si::*tarvi-major-version*)
                                                si::*tarvi-major-version*))))
           (when (probe-file "./cmpinit.lsp")
             (load "./cmpinit.lsp" :verbose *compile-verbose*))
           (wt-data-begin)
           (if (or (eq *eval-when-defaults* :defaults)
                   (and (listp *eval-when-defaults*) (member 'load *eval-when-defaults*)))
               (t1expr form)
               (maybe-eval nil form))
           (setq *init-name* "code")
           (when (zerop *error-count*)
             (when *compile-verbose* (format t "~&End of Pass 1.  "))
             (write-c-and-h c-text h-text h-pathname nil nil))
           (wt-data-end)
           (init-env)
           (multiple-value-prog1
               (cond ((zerop *error-count*)
                      (when *compile-verbose* (format t "~&End of Pass 2.  "))
                      (let ((bytes (memory-object (get-output-stream-string c-text)
                                                  (get-output-stream-string h-text)
                                                  c-pathname h-pathname o-pathname)))
                        (cond (bytes
                               (finished-message gazonk)
                               (values bytes (coerce (cdr *memory-data*) 'simple-vector)
                                       (car *memory-data*)))
                              (t (format t "~&Your C compiler failed to compile the intermediate file.~%")
                                 (setq *error-p* t)
                                 nil))))
                     (t (format t "~&No FASL generated.~%")
                        (setq *error-p* t)
                        nil))
             (setq done t)))
      (unless done (setq *error-p* t)))))

;; The strings COMPILE writes its C text and its header text into, kept
;; from one COMPILE to the next: a string grown once holds the next text
;; without growing again.
(defvar *memory-texts* nil)

;; A fresh output stream into the empty string I of *MEMORY-TEXTS*.
(defun memory-text-stream (i)
  (unless *memory-texts*
    (setq *memory-texts*
          (list (make-array 4096 :element-type 'string-char :fill-pointer 0 :adjustable t)
                (make-array 1024 :element-type 'string-char :fill-pointer 0 :adjustable t))))
  (let ((text (nth i *memory-texts*)))
    (setf (fill-pointer text) 0)
    (si::make-string-output-stream-from-string text)))

;; The bytes of the object compiled from the C text TEXT (the header text
;; *CMPINCLUDE-STRING* left out) and the header text H-TEXT, which the
;; pathnames name; NIL when the C compiler failed.
(defun memory-object (text h-text c-pathname h-pathname o-pathname)
  (when (and *compile-cc* (or (fast-cc-p) (eql *compile-setjmps* *setjmps*)))
    (let ((*cc* *compile-cc*) (*cc-tail* ""))
      (multiple-value-bind (code signal bytes)
          (si::tcc-compile-to-memory (cdr (compiler-argv c-pathname o-pathname))
                                     *cmpinclude-string* text h-text)
        (unless (and (eql code 127) (eql signal 0))
          (setq *cc-used* 'tcc)
          (unless (and (eql code 0) (eql signal 0))
            (check-run (compiler-command c-pathname o-pathname) (compiler-argv c-pathname o-pathname)
                       code signal))
          (return-from memory-object bytes)))))
  ;; Through the files, as COMPILE-FILE compiles them.
  (let ((partial (partial-object-pathname o-pathname)))
    (unwind-protect
         (progn
           (with-open-file (s c-pathname :direction :output)
             (si::fwrite *cmpinclude-string* 0 (length *cmpinclude-string*) s)
             (write-string text s))
           (with-open-file (s h-pathname :direction :output)
             (write-string h-text s))
           (compiler-cc c-pathname partial)
           (and (output-exists-p partial) (read-text-file partial)))
      (dolist (path (list c-pathname h-pathname partial))
        (remove-output path)))))

;; LOAD of an object file of BYTES followed by the package OPERATIONS and
;; the data vector DATA, which O-PATHNAME would name: what it prints and
;; binds, without the file.
(defun load-object-in-memory (bytes data operations o-pathname)
  (let ((name (namestring o-pathname)))
    (when *load-verbose* (format t "~&Loading ~a~%" name))
    (multiple-value-bind (size start)
        (let ((*package* *package*) (si::*load-pathname* name))
          (dolist (op operations) (eval op))
          (si::load-object-bytes bytes data name))
      (when *load-verbose*
        (format t "~&start address -T ~(~x~) ~%" start)
        (format t "~&Finished loading ~a~%" name))
      size)))

(defun disassemble (name)
  (cond ((and (consp name) (eq (car name) 'lambda))
         (eval `(defun cmp-anon ,@(cdr name)))
         (disassemble 'cmp-anon))
        ((not (symbolp name)) (error "Not a lambda or a name"))
        ((macro-function name)
         (si::fset 'cmp-tmp-macro (macro-function name))
         (disassemble 'cmp-tmp-macro)
         name)
        ((and (fboundp name) (consp (symbol-function name))
              (eq (car (symbol-function name)) 'lambda-block))
         (let ((gazonk (gazonk-name)))
           (unwind-protect
                (progn
                  (write-gazonk-defun gazonk name (symbol-function name))
                  (compile-file gazonk :h-file t :system-p 'disassemble :data-file t :o-file nil)
                  (dolist (type '("data" "h"))
                    (let ((path (make-pathname :type type :defaults gazonk)))
                      (when (output-exists-p path)
                        (with-open-file (s path) (si::copy-stream s *standard-output*))
                        (delete-file path)))))
             (remove-output gazonk)))
         nil)
        (t (error "can't disassemble ~a" name))))

;;; The C interface forms

(defparameter *c-types* '(object char int float double))

;; (type c-name) for each C variable specification.
(defun parse-cvspecs (specs)
  (let ((result nil))
    (dolist (spec specs (nreverse result))
      (cond ((or (symbolp spec) (stringp spec))
             (push (list 'object (c-name-string spec)) result))
            ((and (consp spec) (member (car spec) *c-types*))
             (dolist (name (cdr spec))
               (unless (or (symbolp name) (stringp name))
                 (cmperr "The C variable name ~s is illegal." name))
               (push (list (car spec) (c-name-string name)) result)))
            (t (cmperr "The C variable specification ~s is illegal." spec))))))

(defun c-name-string (x)
  (if (stringp x) x (string-downcase (symbol-name x))))

(defun c-type-name (type) (string-downcase (symbol-name type)))

(defun t1clines (strings)
  (dolist (s strings)
    (unless (stringp s) (cmperr "The argument to CLINE, ~s, is not a string." s)))
  (push (list 'clines strings) *top-level-forms*))

(defun t3clines (strings)
  (dolist (s strings) (wt-nl1 s)))

(defun t1defcfun (args)
  (when (or (endp args) (endp (cdr args)))
    (too-few-args 'defcfun 2 (length args)))
  (let ((header (car args)) (stack-size (cadr args)) (body nil))
    (unless (stringp header) (cmperr "The first argument to defCfun ~s is not a string." header))
    (unless (numberp stack-size) (cmperr "The second argument to defCfun ~s is not a number." stack-size))
    (dolist (s (cddr args))
      (push (t1defcfun-element s) body))
    (push (list 'defcfun header stack-size (nreverse body)) *top-level-forms*)))

(defun cfun-call-p (x)
  (and (consp x) (symbolp (car x))))

(defun t1defcfun-element (s)
  (cond ((stringp s) s)
        ((and (consp s) (symbolp (car s)))
         (when (special-form-p (car s)) (cmperr "Special form ~s is not allowed in defCfun." (car s)))
         (list (cons (car s) (parse-cvspecs (cdr s)))))
        ((and (consp s) (consp (car s)) (eq (caar s) 'quote) (consp (cdar s)))
         (cons (list 'quote (add-object (cadar s))) (parse-cvspecs (cdr s))))
        ((and (consp s) (cfun-call-p (car s)))
         (when (special-form-p (caar s)) (cmperr "Special form ~s is not allowed in defCfun." (caar s)))
         (cons (cons (caar s) (parse-cvspecs (cdar s))) (parse-cvspecs (cdr s))))
        (t (cmperr "The defCfun body ~s is illegal." s))))

;; An argument of a C type converted to an object.
(defun wt-cvar-as-object (type name)
  (case type
    (object (wt name))
    (char (wt "code_char((int)" name ")"))
    (int (when (zerop *space*) (wt "CMP")) (wt "make_fixnum((int)" name ")"))
    (float (wt "make_shortfloat((double)" name ")"))
    (double (wt "make_longfloat((double)" name ")"))))

;; NAME= the object in SOURCE, converted to the variable's C type.
(defun wt-cvar-from-object (type name source)
  (if (eq type 'object)
      (wt-nl1 name "=" source ";")
      (wt-nl1 name "=object_to_" (c-type-name type) "(" source ");")))

(defun t3defcfun (header stack-size body)
  (wt-comment "C function defined by " 'defcfun)
  (wt-nl1 header)
  (wt-nl1 "{")
  (wt-nl1 "object *vs=vs_top;")
  (wt-nl1 "object *old_top=vs_top+" stack-size ";")
  (when (> stack-size 0) (wt-nl "vs_top=old_top;"))
  (wt-nl1 "{")
  (dolist (s body)
    (cond ((stringp s) (wt-nl1 s))
          ((eq (caar s) 'quote)
           (let ((var (cadr s)) (index (cadar s)))
             (wt-cvar-from-object (car var) (cadr var) (format nil "VV[~a]" index))))
          (t (t3defcfun-call (car s) (cdr s)))))
  (wt-nl1 "}")
  (wt-nl1 "vs_top=vs;")
  (wt-nl1 "}"))

(defun t3defcfun-call (call results)
  (wt-nl1 "{vs_base=vs_top=old_top;")
  (dolist (arg (cdr call))
    (wt-nl1 "vs_push(")
    (wt-cvar-as-object (car arg) (cadr arg))
    (wt ");"))
  (let* ((fname (car call)) (local (assoc fname *global-funs*)))
    (cond (local
           (when *compiler-push-events* (wt-nl1 "ihs_push(VV[" (add-symbol fname) "]);"))
           (wt-nl1 "L" (cdr local) "();")
           (when *compiler-push-events* (wt-nl1 "ihs_pop();")))
          (*compiler-push-events* (wt-nl1 "super_funcall(VV[" (add-symbol fname) "]);"))
          (*safe-compile* (wt-nl1 "super_funcall_no_event(VV[" (add-symbol fname) "]);"))
          (t (wt-nl1 "CMPfuncall(VV[" (add-symbol fname) "]->s.s_gfdef);"))))
  (when results
    (let ((first (car results)))
      (wt-cvar-from-object (car first) (cadr first) "vs_base[0]"))
    (dolist (r (cdr results))
      (wt-nl1 "vs_base++;")
      (wt-cvar-from-object (car r) (cadr r)
                           (if (eq (car r) 'object)
                               "(vs_base<vs_top?vs_base[0]:Cnil)"
                               "((vs_base<vs_top?vs_base[0]:Cnil))"))))
  (wt-nl1 "}"))

(defun t1defentry (args)
  (let ((cfun (next-cfun)))
    (when (or (endp args) (endp (cdr args)) (endp (cddr args)))
      (too-few-args 'defentry 3 (length args)))
    (let ((name (car args)) (arg-types (cadr args)) (spec (caddr args)) (type 'object) (c-name nil))
      (unless (symbolp name) (cmperr "The function name ~s is not a symbol." name))
      (dolist (x arg-types)
        (unless (member x '(object char int float double string))
          (cmperr "The C-type ~s is illegal." x)))
      (cond ((or (symbolp spec) (stringp spec)) (setq c-name (c-name-string spec)))
            ((and (consp spec) (member (car spec) '(void object char int float double string))
                  (consp (cdr spec)) (or (symbolp (cadr spec)) (stringp (cadr spec)))
                  (null (cddr spec)))
             (setq type (car spec) c-name (c-name-string (cadr spec))))
            (t (cmperr "The C function specification ~s is illegal." spec)))
      (push (list 'defentry name cfun arg-types type c-name) *top-level-forms*)
      (push (cons name cfun) *global-funs*))))

(defun t2defentry (name cfun arg-types result-type c-name)
  (declare (ignore arg-types result-type c-name))
  (wt-h "static L" cfun "();")
  (add-init `(si::mf ',name ,(add-address "L" cfun))))

(defun t3defentry (name cfun arg-types result-type c-name)
  (wt-comment "function definition for " name)
  (wt-nl1 "static L" cfun "()")
  (wt-nl1 "{" #\Tab "object *old_base=vs_base;")
  (case result-type
    (void)
    (string (wt-nl "char *x;"))
    (t (wt-nl (c-type-name result-type) " x;")))
  (when *safe-compile* (wt-nl "check_arg(" (length arg-types) ");"))
  (if (eq result-type 'void) (wt-nl) (wt-nl "x="))
  (wt c-name "(")
  (let ((i 0))
    (dolist (type arg-types)
      (unless (zerop i) (wt ","))
      (if (eq type 'object)
          (wt-nl "vs_base[" i "]")
          (wt-nl "object_to_" (c-type-name type) "(vs_base[" i "])"))
      (incf i)))
  (wt ");")
  (wt-nl "vs_top=(vs_base=old_base)+1;")
  (wt-nl "vs_base[0]=")
  (case result-type
    (void (wt "Cnil"))
    (object (wt "x"))
    (char (wt "code_char(x)"))
    (int (when (zerop *space*) (wt "CMP")) (wt "make_fixnum(x)"))
    (string (wt "make_simple_string(x)"))
    (float (wt "make_shortfloat(x)"))
    (double (wt "make_longfloat(x)")))
  (wt ";")
  (wt-nl1 "}"))

(defun t1defla (args) (declare (ignore args)) nil)

(si::putprop 'clines 't1clines 't1)
(si::putprop 'defcfun 't1defcfun 't1)
(si::putprop 'defentry 't1defentry 't1)
(si::putprop 'defla 't1defla 't1)
(si::putprop 'defentry 't2defentry 't2)
(si::putprop 'clines 't3clines 't3)
(si::putprop 'defcfun 't3defcfun 't3)
(si::putprop 'defentry 't3defentry 't3)

;; Outside the compiler the C interface forms do nothing, and DEFLA
;; defines its function for the interpreter.
(defmacro clines (&rest args) (declare (ignore args)) nil)
(defmacro defcfun (&rest args) (declare (ignore args)) nil)
(defmacro defentry (&rest args) (declare (ignore args)) nil)
(defmacro defla (&rest args) `(defun ,@args))
