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
        ((floatp x) (format *compiler-output1* "~10,,,,,,'eG" x))
        (t (wt-loc x)))
  nil)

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
  (when symbol-p
    (let ((name (string symbol)))
      (dotimes (i (length name))
        (unless (char= (char name i) #\/) (wt1 (char name i))))))
  (wt #\Tab "*/" #\Newline)
  nil)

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
    (if *fasd-data*
        (wt-fasd-data-file)
        (progn
          (format *compiler-output-data* "       ~%#(")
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
