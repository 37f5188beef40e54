;;; describe.lsp: INSPECT and DESCRIBE, which walk an object field by
;;; field (INSPECT asking the user at each field, DESCRIBE printing them
;;; all), the documentation display behind HELP and HELP*, ED and ROOM.

(in-package "SYSTEM")

(export '(lisp::help lisp::help* lisp::room) "LISP")

(defvar *inspect-mode* nil)
(defvar *inspect-level* 0)
(defvar *inspect-history* nil)
(defvar *old-print-level* nil)
(defvar *old-print-length* nil)

;;; ------------------------------------------------------------------
;;; The walk

(defun inspect-indent ()
  (fresh-line)
  (format t "~V@T" (* 4 (min *inspect-level* 8))))

(defun inspect-indent-1 ()
  (fresh-line)
  (format t "~V@T" (- (* 4 (min *inspect-level* 8)) 3)))

(defun inspect-read-line ()
  (do ((c (read-char *query-io*) (read-char *query-io*)))
      ((or (char= c #\Newline) (char= c #\Return)))))

(defun inspect-object (object &aux (*inspect-level* *inspect-level*))
  (inspect-indent)
  (when (and (not *inspect-mode*)
             (or (> *inspect-level* 5) (member object *inspect-history*)))
    (prin1 object)
    (return-from inspect-object))
  (incf *inspect-level*)
  (push object *inspect-history*)
  (catch 'abort-inspect
    (cond ((symbolp object) (inspect-symbol object))
          ((packagep object) (inspect-package object))
          ((characterp object) (inspect-character object))
          ((numberp object) (inspect-number object))
          ((consp object) (inspect-cons object))
          ((stringp object) (inspect-string object))
          ((vectorp object) (inspect-vector object))
          ((arrayp object) (inspect-array object))
          ((structurep object) (inspect-structure object))
          (t (format t "~S - ~S" object (type-of object))))))

(defconstant +inspect-help+
  "Inspect commands:~%~
		n (or N or Newline):	inspects the field (recursively).~%~
		s (or S):		skips the field.~%~
		p (or P):		pretty-prints the field.~%~
		a (or A):		aborts the inspection ~
					of the rest of the fields.~%~
		u (or U) form:		updates the field ~
					with the value of the form.~%~
		e (or E) form:		evaluates and prints the form.~%~
		q (or Q):		quits the inspection.~%~
		?:			prints this.~%~%")

;; Shows one field; NIL, or T and the new value when the user asks for an
;; update.
(defun read-inspect-command (label object allow-recursive)
  (unless *inspect-mode*
    (inspect-indent-1)
    (if allow-recursive
        (progn (princ label) (inspect-object object))
        (format t label object))
    (return-from read-inspect-command nil))
  (loop
    (inspect-indent-1)
    (if allow-recursive
        (progn (princ label) (inspect-indent) (prin1 object))
        (format t label object))
    (write-char #\Space)
    (force-output)
    (let ((c (do ((c (read-char *query-io*) (read-char *query-io*)))
                 ((not (member c '(#\Space #\Tab))) c))))
      (case c
        ((#\Newline #\Return)
         (when allow-recursive (inspect-object object))
         (return nil))
        ((#\n #\N)
         (inspect-read-line)
         (when allow-recursive (inspect-object object))
         (return nil))
        ((#\s #\S) (inspect-read-line) (return nil))
        ((#\p #\P)
         (inspect-read-line)
         (let ((*print-pretty* t) (*print-level* nil) (*print-length* nil))
           (prin1 object)
           (terpri)))
        ((#\a #\A) (inspect-read-line) (throw 'abort-inspect nil))
        ((#\u #\U)
         (let ((value (eval (read-preserving-whitespace *query-io*))))
           (inspect-read-line)
           (return (values t value))))
        ((#\e #\E)
         (let ((values (multiple-value-list (eval (read-preserving-whitespace *query-io*)))))
           (inspect-read-line)
           (dolist (v values)
             (write v :level *old-print-level* :length *old-print-length*)
             (terpri))))
        ((#\q #\Q) (inspect-read-line) (throw 'quit-inspect nil))
        (t (inspect-read-line)
           (terpri)
           (format t +inspect-help+))))))

(defmacro inspect-recursively (label object &optional (place nil place-p))
  (inspect-field-form label object t place place-p))

(defmacro inspect-print (label object &optional (place nil place-p))
  (inspect-field-form label object nil place place-p))

(eval-when (compile load eval)
(defun inspect-field-form (label object recursive place place-p)
  (if place-p
      `(multiple-value-bind (update-flag new-value)
           (read-inspect-command ,label ,object ,recursive)
         (when update-flag (setf ,place new-value)))
      `(when (read-inspect-command ,label ,object ,recursive)
         (princ "Not updated.")
         (terpri)))))

;;; ------------------------------------------------------------------
;;; The displays of each type

(defun system-package-symbol-p (x)
  (and (symbolp x)
       (let ((p (symbol-package x)))
         (and p (member (package-name p) '("SYSTEM" "COMPILER") :test #'string=)))))

(defun inspect-symbol (symbol)
  (let ((p (symbol-package symbol)))
    (cond ((null p) (format t "~:@(~S~) - uninterned symbol" symbol))
          ((eq p (find-package "KEYWORD")) (format t "~:@(~S~) - keyword" symbol))
          (t (multiple-value-bind (found where) (find-symbol (symbol-name symbol) p)
               (declare (ignore found))
               (format t "~:@(~S~) - ~:[internal~;external~] symbol in ~A package" symbol
                       (eq where :external) (package-name p))))))
  (when (boundp symbol)
    (if *inspect-mode*
        (inspect-recursively "value:" (symbol-value symbol) (symbol-value symbol))
        (inspect-print "value:~%   ~S" (symbol-value symbol) (symbol-value symbol))))
  (do ((pl (symbol-plist symbol) (cddr pl)))
      ((atom pl))
    (let ((indicator (car pl)))
      (unless (system-package-symbol-p indicator)
        (if *inspect-mode*
            (inspect-recursively (format nil "property ~S:" indicator) (cadr pl)
                                 (get symbol indicator))
            (inspect-print (format nil "property ~:@(~S~):~%   ~~S" indicator) (cadr pl)
                           (get symbol indicator))))))
  (when (print-doc symbol t)
    (format t "~&-----------------------------------------------------------------------------~%")))

(defun inspect-package (package)
  (format t "~S - package" package)
  (when (package-nicknames package)
    (inspect-print "nicknames:  ~S" (package-nicknames package)))
  (when (package-use-list package)
    (inspect-print "use list:  ~S" (package-use-list package)))
  (when (package-used-by-list package)
    (inspect-print "used-by list:  ~S" (package-used-by-list package)))
  (when (package-shadowing-symbols package)
    (inspect-print "shadowing symbols:  ~S" (package-shadowing-symbols package))))

(defun inspect-character (character)
  (format t (cond ((standard-char-p character) "~S - standard character")
                  ((string-char-p character) "~S - string character")
                  (t "~S - character"))
          character)
  (inspect-print "code:  #x~X" (char-code character))
  (inspect-print "bits:  ~D" (char-bits character))
  (inspect-print "font:  ~D" (char-font character)))

(defun inspect-number (number)
  (case (type-of number)
    (fixnum (format t "~S - fixnum (32 bits)" number))
    (bignum (format t "~S - bignum" number))
    (ratio
     (format t "~S - ratio" number)
     (inspect-recursively "numerator:" (numerator number))
     (inspect-recursively "denominator:" (denominator number)))
    (complex
     (format t "~S - complex" number)
     (inspect-recursively "real part:" (realpart number))
     (inspect-recursively "imaginary part:" (imagpart number)))
    ((short-float single-float long-float double-float)
     (format t (if (member (type-of number) '(short-float single-float))
                   "~S - short-float" "~S - long-float")
             number)
     (multiple-value-bind (mantissa exponent) (integer-decode-float number)
       (inspect-print "exponent:  ~D" exponent)
       (inspect-print "mantissa:  ~D" mantissa)))
    (t (format t "~S - ~S" number (type-of number)))))

(defun inspect-cons (cons)
  (format t (case (car cons)
              ((lambda lambda-block lambda-closure lambda-block-closure) "~S - function")
              (quote "~S - constant")
              (t "~S - cons"))
          cons)
  (when *inspect-mode*
    (do ((i 0 (1+ i))
         (l cons (cdr l)))
        ((atom l)
         (inspect-recursively (format nil "nthcdr ~D:" i) l (cdr (nthcdr (1- i) cons))))
      (inspect-recursively (format nil "nth ~D:" i) (car l) (car l)))))

(defun inspect-elements (vector)
  (inspect-print "dimension:  ~D" (array-dimension vector 0))
  (when (array-has-fill-pointer-p vector)
    (inspect-print "fill pointer:  ~D" (fill-pointer vector) (fill-pointer vector)))
  (when *inspect-mode*
    (dotimes (i (length vector))
      (inspect-recursively (format nil "aref ~D:" i) (aref vector i) (aref vector i)))))

(defun inspect-string (string)
  (format t (if (simple-string-p string) "~S - simple string" "~S - string") string)
  (inspect-elements string))

(defun inspect-vector (vector)
  (format t (if (simple-vector-p vector) "~S - simple vector" "~S - vector") vector)
  (inspect-elements vector))

(defun inspect-array (array)
  (format t (if (adjustable-array-p array) "~S - adjustable aray" "~S - array") array)
  (inspect-print "rank:  ~D" (array-rank array))
  (inspect-print "dimensions:  ~D" (array-dimensions array))
  (inspect-print "total size:  ~D" (array-total-size array)))

(defun inspect-structure (x)
  (let* ((name (type-of x))
         (def (get name 's-data)))
    (format t "Structure of type ~a ~%Byte:[Slot Type]Slot Name   :Slot Value" name)
    (dolist (slot (s-data-slot-descriptions def))
      (let ((offset (fifth slot))
            (type (third slot)))
        (format t "~%~4d:~@[[~s] ~]~20a:~s"
                (aref (s-data-slot-position def) offset)
                (if (eq type t) nil type)
                (first slot)
                (structure-ref1 x offset))))))

(defun inspect (object)
  (let* ((*inspect-mode* t)
         (*inspect-level* 0)
         (*inspect-history* nil)
         (*old-print-level* *print-level*)
         (*old-print-length* *print-length*)
         (*print-level* 3)
         (*print-length* 3))
    (read-line)
    (princ "Type ? and a newline for help.")
    (terpri)
    (catch 'quit-inspect (inspect-object object))
    (terpri)
    (values)))

;; Circular structure prints with labels, so the walk's headers end.
(defun describe (object)
  (let ((*inspect-mode* nil)
        (*inspect-level* 0)
        (*inspect-history* nil)
        (*print-level* nil)
        (*print-length* nil)
        (*print-circle* t))
    (terpri)
    (catch 'quit-inspect (inspect-object object))
    (terpri)
    (values)))

;;; ------------------------------------------------------------------
;;; Documentation

;; The lambda list of an interpreted definition, or NIL.
(defun definition-lambda-list (def)
  (when (consp def)
    (case (car def)
      (lambda (second def))
      (lambda-block (third def))
      (lambda-closure (fifth def))
      (lambda-block-closure (sixth def)))))

;; A setf method's definition without its head.
(defun setf-method-body (method)
  (when (consp method)
    (case (car method)
      (lambda (cdr method))
      (lambda-block (cddr method))
      (lambda-closure (nthcdr 4 method))
      (lambda-block-closure (nthcdr 5 method)))))

(defun print-doc (symbol &optional called-from-apropos-doc-p &aux printed)
  (flet ((doc1 (doc kind)
           (setq printed t)
           (format t "~&-----------------------------------------------------------------------------~%~53S~24@A~%~A"
                   symbol kind doc))
         (defined-as (control &rest args)
           (let ((*package* (if (eq (symbol-package symbol) (find-package "LISP"))
                                (find-package "SYSTEM")
                                *package*)))
             (apply #'format nil control args))))
    ;; The function.
    (let ((doc (documentation symbol 'function)))
      (cond ((special-form-p symbol)
             (doc1 (or doc "") (if (macro-function symbol) "[Special form and Macro]" "[Special form]")))
            ((macro-function symbol) (doc1 (or doc "") "[Macro]"))
            ((fboundp symbol)
             (doc1 (or doc
                       (let ((ll (definition-lambda-list (symbol-function symbol))))
                         (and ll (format nil "~%Args: ~S" ll)))
                       "")
                   "[Function]"))
            (doc (doc1 doc "[Macro or Function]"))))
    ;; The variable.
    (let ((doc (documentation symbol 'variable)))
      (cond ((constantp symbol)
             (unless (and (keywordp symbol) (null doc))
               (doc1 (or doc "") "[Constant]")))
            ((specialp symbol) (doc1 (or doc "") "[Special variable]"))
            ((or doc (boundp symbol)) (doc1 (or doc "") "[Variable]"))))
    ;; The type.
    (let ((doc (documentation symbol 'type)))
      (cond (doc (doc1 doc "[Type]"))
            ((get symbol 'deftype-form)
             (doc1 (defined-as "~%Defined as: ~S~%See the doc of DEFTYPE." (get symbol 'deftype-form))
                   "[Type]"))))
    ;; The structure.
    (let ((doc (documentation symbol 'structure)))
      (cond (doc (doc1 doc "[Structure]"))
            ((get symbol 'defstruct-form)
             (doc1 (defined-as "~%Defined as: ~S~%See the doc of DEFSTRUCT." (get symbol 'defstruct-form))
                   "[Structure]"))))
    ;; The setf method.
    (let ((doc (documentation symbol 'setf)))
      (cond (doc (doc1 doc "[Setf]"))
            ((get symbol 'setf-update-fn)
             (doc1 (defined-as "~%Defined as: ~S~%See the doc of DEFSETF."
                               `(defsetf ,symbol ,(get symbol 'setf-update-fn)))
                   "[Setf]"))
            ((get symbol 'setf-lambda)
             (doc1 (defined-as "~%Defined as: ~S~%See the doc of DEFSETF."
                               `(defsetf ,symbol ,@(get symbol 'setf-lambda)))
                   "[Setf]"))
            ((get symbol 'setf-method)
             (let ((body (setf-method-body (get symbol 'setf-method))))
               (doc1 (defined-as "~@[~%Defined as: ~S~%See the doc of DEFINE-SETF-METHOD.~]"
                                 (and body `(define-setf-method ,symbol ,@body)))
                     "[Setf]")))))
    (idescribe (symbol-name symbol))
    (cond (called-from-apropos-doc-p printed)
          (t (if printed
                 (format t "~&-----------------------------------------------------------------------------")
                 (format t "~&No documentation for ~:@(~S~)." symbol))
             (values)))))

(defun apropos-doc (string &optional (package (find-package "LISP")) &aux printed)
  (setq string (string string))
  (flet ((visit (p)
           (flet ((try (symbol)
                    (when (and (substringp string (symbol-name symbol))
                               (print-doc symbol t))
                      (setq printed t))))
             ;; The package's own symbols, internal ones first; inherited
             ;; symbols belong to the packages that hold them.
             (dolist (status '(:internal :external))
               (do-symbols (symbol p)
                 (multiple-value-bind (found where) (find-symbol (symbol-name symbol) p)
                   (when (and (eq found symbol) (eq where status)) (try symbol))))))))
    (if (null package)
        (dolist (p (list-all-packages)) (visit p))
        (visit (if (packagep package) package (find-package package)))))
  (if printed
      (format t "~&-----------------------------------------------------------------------------")
      (format t "~&No documentation for ~S in ~:[any~;~A~] package." string package
              (and package (package-name (if (packagep package) package (find-package package))))))
  (values))

(defun help (&optional (symbol nil symbol-p))
  (cond (symbol-p (print-doc symbol))
        (t (princ "
Welcome to TARVI, a Common Lisp of the dialect of \"Common Lisp, the Language\".
Here are the few functions you should learn first.

	(HELP symbol) prints the online documentation associated with the
	symbol.  For example, (HELP 'CONS) will print the useful information
	about the CONS function, the CONS data type, and so on.

	(HELP* string) prints the online documentation associated with those
	symbols whose print-names have the string as substring.  For example,
	(HELP* \"PROG\") will print the documentation of the symbols such as
	PROG, PROGN, and MULTIPLE-VALUE-PROG1.

	(BYE) ends the TARVI session.

For the language itself, see \"Common Lisp, the Language\"; the functions
of this system are described in its Info manual: try (INFO \"top level\").

Good luck!
")
           (values))))

(defun help* (string &optional (package (find-package "LISP")))
  (apropos-doc string package))

;; The editor is started with the file name as its own argument: no shell
;; sees the name, so any name reaches the editor as it is.
(defun ed (&optional filename)
  (run-program "vi" (if filename (list (namestring filename)) nil)))

;;; ------------------------------------------------------------------
;;; ROOM

;; The types in the order of their type numbers, as ROOM-REPORT reports them.
(defvar lisp::*type-list*
  '(cons fixnum bignum ratio short-float long-float complex character symbol package
    hash-table array vector string bit-vector structure stream random-state readtable
    pathname cfun cclosure sfun gfun vfun afun closure cfdata spice))

(defun room (&optional x)
  (declare (ignore x))
  (let* ((report (multiple-value-list (room-report)))
         (maxpage (nth 0 report)) (leftpage (nth 1 report))
         (ncbpage (nth 2 report)) (maxcbpage (nth 3 report)) (ncb (nth 4 report))
         (cbgbccount (nth 5 report)) (holepage (nth 6 report))
         (rbused (nth 7 report)) (rbfree (nth 8 report)) (nrbpage (nth 9 report))
         (rbgbccount (nth 10 report))
         (types (nthcdr 11 report))
         (cellpage 0)
         lines)
    ;; One line per type with pages of its own; types sharing them are
    ;; named on that line.
    (do ((l lisp::*type-list* (cdr l))
         (i 0 (1+ i))
         (stats types (nthcdr 5 stats)))
        ((endp l))
      (let ((used (first stats)) (free (second stats)) (npage (third stats))
            (maxpage1 (fourth stats)) (gbccount (fifth stats)))
        (when used
          (incf cellpage npage)
          (let ((names (list (car l))))
            (do ((k 0 (1+ k))
                 (l2 lisp::*type-list* (cdr l2))
                 (s2 types (nthcdr 5 s2)))
                ((endp l2))
              (when (and (null (first s2)) (eql (second s2) i))
                (setq names (append names (list (car l2))))))
            (push (list npage maxpage1
                        (if (zerop (+ used free)) 0 (/ (* used 100.0) (+ used free)))
                        (if (zerop gbccount) nil gbccount)
                        names)
                  lines)))))
    (dolist (line (nreverse lines))
      (apply #'format t "~4D/~D~10T~5,1F%~@[~3D~]~20T~{~A~^ ~}" line)
      (terpri))
    (terpri)
    (format t "~4D/~D~16T~@[~3D~]~20Tcontiguous (~D blocks)~%"
            ncbpage maxcbpage (if (zerop cbgbccount) nil cbgbccount) ncb)
    (format t "~5T~D~20Thole~%" holepage)
    (format t "~5T~D~10T~5,1F%~@[~3D~]~20Trelocatable~%~%"
            nrbpage (if (zerop (+ rbused rbfree)) 0 (/ (* rbused 100.0) (+ rbused rbfree)))
            (if (zerop rbgbccount) nil rbgbccount))
    (format t "~5D pages for cells~%" cellpage)
    (format t "~5D total pages~%" (+ cellpage ncbpage holepage nrbpage))
    (format t "~5D pages available~%" leftpage)
    (format t "~5D pages in heap but not gc'd + pages needed for gc marking~%"
            (- maxpage (+ cellpage ncbpage holepage nrbpage leftpage)))
    (format t "~5D maximum pages~%" maxpage)
    (values)))
