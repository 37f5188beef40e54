;;; cmpwt.lsp: the writers of the two C outputs (the C text and the header
;;; text), the module's data (its data vector, init forms and package
;;; operations), and the data file in its two forms: printed Lisp text, or
;;; the fast data dump.

(in-package "COMPILER")

(defvar *compiler-output1* nil)
(defvar *compiler-output2* nil)
(defvar *compiler-output-data* nil)
;; (data vector of (hash . object), init forms newest first, package
;; operations newest first); bound per file by the driver.
(defvar *data* nil)
(defvar *fasd-data* t)
;; The module's data when *FASD-DATA* is :MEMORY (COMPILE, which keeps it
;; in memory): the package operations and the data vector, its objects.
(defvar *memory-data* nil)

;;; A function whose C is straight-line code on objects (no loop, no
;;; arithmetic in C words) is named to the header's STRAIGHT_LINE, which
;;; has gcc compile it without the scalar and jump passes that find next to
;;; nothing to do in such code.  The C of one function is written to a
;;; string first and looked at there.

;; Texts whose presence says the function computes in C words or floats:
;; a C variable or parameter of such a type, or a value boxed or unboxed.
(defparameter *word-code-marks*
  '("int " "int32_t" "int64_t" "double" "float" "char " "GEN" "fix(" "fix_exact"
    "CMPmake_fixnum" "CMPdual" "lf(" "sf("))

;; Whether TEXT jumps back to a label it placed before the jump.
(defun c-text-loops-p (text)
  (or (and (search "goto TTL;" text) t)
      (let ((start 0))
        (loop
          (let ((at (search "goto T" text :start2 start)))
            (unless at (return nil))
            (let* ((from (+ at 6)) (end (position #\; text :start from)))
              (when (and end (< from end)
                         (search (concatenate 'string "T" (subseq text from end) ":;")
                                 text :end2 at))
                (return t))
              (setq start from)))))))

;; The name of the static C function whose definition TEXT holds: the
;; identifier before the parenthesis of its first line that starts with
;; "static ", or NIL when there is none.
(defun static-c-function-name (text)
  (let ((line (search (string #\Newline) text)))
    (loop
      (unless line (return nil))
      (let ((start (1+ line)))
        (when (and (<= (+ start 7) (length text)) (string= "static " text :start2 start :end2 (+ start 7)))
          (let* ((paren (position #\( text :start start))
                 (name-start (and paren (position-if-not #'(lambda (c) (or (alphanumericp c) (char= c #\_)))
                                                        text :end paren :from-end t))))
            (return (and name-start (< (1+ name-start) paren) (subseq text (1+ name-start) paren)))))
        (setq line (position #\Newline text :start start))))))

;; A function without a loop, straight-line or not, takes its cells and
;; compares with EQUAL by calls of the kernel's make_cons and equal: the
;; header's in-line allocation, two paths at every cons, and its in-line
;; EQUAL made gcc take 1.6 times as long over a file of functions that
;; build and compare lists (1.37 times over a file of macros and the
;; functions that use them), and they pay only where a loop runs them many
;; times.
(defparameter *straight-line-calls*
  '(("CMPcons(" . "make_cons(") ("CMPequal(" . "equal(")))

;; TEXT with every occurrence of each car of PAIRS replaced by its cdr.
(defun replace-c-names (text pairs)
  (dolist (pair pairs text)
    (when (search (car pair) text)
      (setq text
            (with-output-to-string (s)
              (let ((start 0) (from (car pair)))
                (loop
                  (let ((at (search from text :start2 start)))
                    (write-string text s :start start :end at)
                    (unless at (return))
                    (write-string (cdr pair) s)
                    (setq start (+ at (length from)))))))))))

;; Writes the C text that WRITER writes, and before it, to the header, the
;; STRAIGHT_LINE declaration when the text is such code.
(defun wt-function-text (writer)
  (let* ((text (with-output-to-string (*compiler-output1*) (funcall writer)))
         (loops (c-text-loops-p text))
         (name (and (not loops)
                    (notany #'(lambda (mark) (search mark text)) *word-code-marks*)
                    (static-c-function-name text))))
    (when name
      (wt-h "STRAIGHT_LINE(" name ")"))
    (unless loops
      (setq text (replace-c-names text *straight-line-calls*)))
    (princ text *compiler-output1*)
    nil))

;;; Writer macros: one write per argument.  A literal string is printed as
;;; it stands; anything else goes through WT1 or WT-H1.  The leading text of
;;; WT-NL, WT-NL1 and WT-H is joined to a first literal string when the
;;; macro is expanded.

(defun wt-writes (lead forms stream writer)
  (when lead
    (if (stringp (car forms))
        (setq forms (cons (concatenate 'string lead (car forms)) (cdr forms)))
        (push lead forms)))
  `(progn
     ,@(mapcar #'(lambda (x) (if (stringp x) `(princ ,x ,stream) `(,writer ,x))) forms)))

(defmacro wt (&rest forms) (wt-writes nil forms '*compiler-output1* 'wt1))
(defmacro wt-nl (&rest forms) (wt-writes (coerce (list #\Newline #\Tab) 'string) forms '*compiler-output1* 'wt1))
(defmacro wt-nl1 (&rest forms) (wt-writes (string #\Newline) forms '*compiler-output1* 'wt1))
(defmacro wt-h (&rest forms) (wt-writes (string #\Newline) forms '*compiler-output2* 'wt-h1))

(defun wt1 (x)
  (cond ((or (stringp x) (integerp x) (characterp x)) (princ x *compiler-output1*))
        ((floatp x) (princ (c-float-text x) *compiler-output1*))
        (t (wt-loc x)))
  nil)

;; A float as a C constant of the same value: the printer's shortest
;; digits, which read back to the very float (a C compiler rounds a
;; decimal constant as the reader does); a short float with C's float
;; suffix, so that the decimal is rounded once, to a float, never through
;; a double; a negative one in parentheses, so that no operator before it
;; runs into its sign.
(defun c-float-text (x)
  (let* ((short (typep x 'short-float))
         (*read-default-float-format* (if short 'short-float 'long-float))
         (text (concatenate 'string (substitute #\e #\E (prin1-to-string x)) (if short "F" ""))))
    (if (char= (char text 0) #\-) (concatenate 'string "(" text ")") text)))

(defun wt-h1 (x)
  (if (consp x)
      (let ((writer (and (symbolp (car x)) (get (car x) 'wt))))
        (if writer
            (apply writer (cdr x))
            (error "The location ~s is undefined." x)))
      (princ x *compiler-output2*))
  nil)

;; A comment before each C function; the slashes of the name are left out
;; so that the name cannot end the comment.
(defun wt-comment (message &optional (symbol nil symbol-p))
  (wt-nl1 "/*" #\Tab message)
  (when symbol-p (wt-comment-name symbol))
  (wt #\Tab "*/" #\Newline)
  nil)

;; A symbol's name inside a comment, without the slashes that could end it.
(defun wt-comment-name (symbol)
  (let ((name (string (if (symbolp symbol) (gensym-stand-in symbol) symbol))))
    (dotimes (i (length name))
      (unless (char= (char name i) #\/) (wt1 (char name i))))))

;;; Generated symbols in the outputs

;; The C text and the data file show a generated symbol (an uninterned
;; symbol whose name ends in digits, as GENSYM's names do) under a name
;; numbered in this file's order of first showing, so that what the
;; outputs say does not depend on how many symbols were generated before
;; or while compiling: the compiler's own macros use GENSYM as often as
;; they are expanded, which differs between an interpreted and a compiled
;; compiler.  The stand-in is a fresh uninterned symbol; the data file
;; shows it wherever the original was, so the loaded module's references
;; stay one symbol.
(defun gensym-stand-in (symbol)
  (let ((name (symbol-name symbol)))
    (if (or (symbol-package symbol) (zerop (length name))
            (not (digit-char-p (char name (1- (length name))))))
        symbol
        (let ((table (or *gensym-names* (setq *gensym-names* (make-hash-table :test 'eq :size 64)))))
          (or (gethash symbol table)
              (setf (gethash symbol table)
                    (make-symbol
                     (format nil "~a~d"
                             (subseq name 0 (1+ (or (position-if-not #'digit-char-p name :from-end t)
                                                    -1)))
                             (1+ (hash-table-count table))))))))))

;; X with each generated symbol replaced by its stand-in, in fresh conses
;; and general vectors that keep X's sharing and circularity; other objects
;; stay themselves.  MEMO maps each cons and vector already met to its copy.
(defun gensym-stand-ins (x memo)
  (cond ((symbolp x) (gensym-stand-in x))
        ((consp x)
         (or (gethash x memo)
             (let ((head (cons nil nil)))
               (setf (gethash x memo) head)
               ;; Along the list by iteration, so that a long one is no
               ;; deep recursion.
               (do ((old x) (new head)) (nil)
                 (setf (car new) (gensym-stand-ins (car old) memo))
                 (let ((next (cdr old)))
                   (cond ((not (consp next))
                          (setf (cdr new) (gensym-stand-ins next memo))
                          (return head))
                         ((gethash next memo)
                          (setf (cdr new) (gethash next memo))
                          (return head))
                         (t (let ((cell (cons nil nil)))
                              (setf (gethash next memo) cell (cdr new) cell)
                              (setq new cell old next)))))))))
        ((and (vectorp x) (not (stringp x)) (eq (array-element-type x) t))
         (or (gethash x memo)
             (let ((copy (make-array (length x))))
               (setf (gethash x memo) copy)
               (dotimes (i (length x) copy)
                 (setf (aref copy i) (gensym-stand-ins (aref x i) memo))))))
        (t x)))

;; The module's data vector, its entries already objects, with the stand-ins
;; in place of generated symbols.
(defun data-stand-ins (data)
  (let ((memo (make-hash-table :test 'eq :size 64)))
    (dotimes (i (length data) data)
      (setf (aref data i) (gensym-stand-ins (aref data i) memo)))))

;;; The module's data

(defun data-entry (x) (cons (si::hash-equal x -1000) x))

(defun push-data-incf (x)
  (vector-push-extend (data-entry x) (car *data*))
  (incf *next-vv*))

(defun add-init (form &optional at-front)
  (if at-front
      (setf (cadr *data*) (nconc (cadr *data*) (list (data-entry form))))
      (push (data-entry form) (cadr *data*)))
  nil)

(defun wt-data-package-operation (form)
  (push form (caddr *data*))
  nil)

(defun wt-data1 (x)
  (let ((*print-radix* nil) (*print-base* 10) (*print-circle* t) (*print-pretty* nil)
        (*print-level* nil) (*print-length* nil) (*print-case* :downcase)
        (*print-gensym* t) (*print-array* t) (*read-default-float-format* t)
        (si::*print-package* t) (si::*print-structure* t))
    (terpri *compiler-output-data*)
    (prin1 x *compiler-output-data*))
  nil)

;; Each (hash . object) becomes the object; one that was changed since it
;; was registered is reported, and written as it is now.
(defun verify-data-vector (vector)
  (dotimes (i (length vector))
    (let ((entry (aref vector i)))
      (unless (eql (car entry) (si::hash-equal (cdr entry) -1000))
        (cmpwarn "A form or constant:~% ~s ~%has changed during the eval compile procedure!.~%  The changed form will be the one put in the compiled file"
                 (cdr entry)))
      (setf (aref vector i) (cdr entry))))
  vector)

(defun wt-data-file ()
  (let* ((data (car *data*))
         (inits (verify-data-vector (coerce (reverse (cadr *data*)) 'vector)))
         (operations (reverse (caddr *data*))))
    (verify-data-vector data)
    (setf (aref data (1- (length data))) (cons 'si::%init inits))
    (data-stand-ins data)
    (cond ((eq *fasd-data* :memory) (setq *memory-data* (cons operations data)))
          (*fasd-data* (wt-fasd-data-file))
          (t (format *compiler-output-data* "       ~%#(")
             (dolist (op operations)
               (format *compiler-output-data* "#! ")
               (wt-data1 op))
             (wt-data1 data)
             (format *compiler-output-data* "~%)~%"))))
  nil)

(defun wt-fasd-data-file ()
  (let ((r (car *fasd-data*)) (data (car *data*)) (operations (reverse (caddr *data*))))
    (si::find-sharing-top data (aref r 1))
    (dolist (op operations)
      (write-byte 1 *compiler-output-data*)
      (si::write-fasd-top op r))
    (si::write-fasd-top data r)
    (si::close-fasd r))
  nil)

(defun wt-data-begin () nil)
(defun wt-data-end () nil)
