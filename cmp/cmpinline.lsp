;;; cmpinline.lsp: the compiler's package and the record every pass-1 form
;;; carries.  A c1 form is a list (KIND INFO . ARGS); its INFO says which
;;; variables the form assigns and reads, the compiler type of its value,
;;; whether it may run unknown code, and whether the C variables bound
;;; around it must be declared volatile.

(unless (find-package "COMPILER") (make-package "COMPILER" :use '("LISP")))

(in-package "COMPILER")

(defstruct info
  (changed-vars nil)
  (referred-vars nil)
  (type t)
  (sp-change nil)
  (volatile nil))

;; Merges what FROM knows into TO, FROM's variables first.  The type and
;; the volatile flag belong to TO alone.
(defun add-info (to from)
  (setf (info-changed-vars to) (append (info-changed-vars from) (info-changed-vars to)))
  (setf (info-referred-vars to) (append (info-referred-vars from) (info-referred-vars to)))
  (when (info-sp-change from) (setf (info-sp-change to) t))
  to)

;; The c1 forms of NIL and T, made once and shared: no handler may change
;; their INFO.
(defvar *c1nil* (list 'location (make-info) nil))
(defvar *c1t* (list 'location (make-info) t))
(defun c1nil () *c1nil*)
(defun c1t () *c1t*)

;; The catch tag of compile errors, used only for its identity.
(defconstant *cmperr-tag* (list nil))

;;; Writing inline templates

;; A template string: an optional "@d...;" prefix (not written), "#k"
;; (argument k, one or two digits), "#*" (the arguments after the highest
;; one used so far, separated by commas), and plain text.  A symbol or a
;; function writes the C text itself from the argument locations.
(defun wt-inline-loc (template locs)
  (if (stringp template)
      (let ((i 0) (n (length template)) (highest -1) (nlocs (length locs)))
        (when (and (< 0 n) (char= (char template 0) #\@))
          (setq i (1+ (or (position #\; template) (1- n)))))
        (do () ((>= i n))
          (let ((c (char template i)))
            (cond
              ((char/= c #\#) (wt1 c) (incf i))
              ((>= (1+ i) n) (incf i))
              (t
               (let ((d (char template (1+ i))))
                 (cond
                   ((digit-char-p d)
                    (let ((k (digit-char-p d)))
                      (incf i 2)
                      (when (and (< i n) (digit-char-p (char template i)))
                        (setq k (+ (* 10 k) (digit-char-p (char template i))))
                        (incf i))
                      (wt-loc (nth k locs))
                      (setq highest (max highest k))))
                   ((char= d #\*)
                    (incf i 2)
                    (when (< (1+ highest) nlocs)
                      (when (>= highest 0) (wt ","))
                      (wt-list (nthcdr (1+ highest) locs))))
                   (t (incf i 2)))))))))
      (apply template locs))
  nil)

(defun wt-inline (flags template locs)
  (declare (ignore flags))
  (wt-inline-loc template locs))

(defun wt-inline-cond (flags template locs)
  (declare (ignore flags))
  (wt "(") (wt-inline-loc template locs) (wt "?Ct:Cnil)"))

(defun wt-inline-fixnum (flags template locs)
  (declare (ignore flags))
  (wt (if (eql *space* 0) "CMPmake_fixnum(" "make_fixnum("))
  (wt-inline-loc template locs)
  (wt ")"))

(defun wt-inline-integer (flags template locs)
  (declare (ignore flags))
  (wt "make_integer(") (wt-inline-loc template locs) (wt ")"))

(defun wt-inline-character (flags template locs)
  (declare (ignore flags))
  (wt "code_char(") (wt-inline-loc template locs) (wt ")"))

(defun wt-inline-long-float (flags template locs)
  (declare (ignore flags))
  (wt "make_longfloat(") (wt-inline-loc template locs) (wt ")"))

(defun wt-inline-short-float (flags template locs)
  (declare (ignore flags))
  (wt "make_shortfloat(") (wt-inline-loc template locs) (wt ")"))

(dolist (x '((inline . wt-inline) (inline-cond . wt-inline-cond)
             (inline-fixnum . wt-inline-fixnum) (inline-integer . wt-inline-integer)
             (inline-character . wt-inline-character)
             (inline-long-float . wt-inline-long-float)
             (inline-short-float . wt-inline-short-float)))
  (si::putprop (car x) (cdr x) 'wt-loc))

;;; Inline entries

;; An entry in the old form (arg-types result-type side-effect-p
;; allocates-p template) becomes (arg-types result-type flags template).
(defvar *compiler-in-use* nil)

(defun fix-opt (entry)
  (when (and (consp entry) (= (length entry) 5))
    (when *compiler-in-use* (warn "Obsolete optimization: use fix-opt ~s" entry))
    (let ((flags (+ (if (third entry) 2 0) (if (fourth entry) 1 0))))
      (setf (cddr entry) (list flags (fifth entry)))))
  entry)

;; The result type an entry marked RESULT-TYPE-FROM-ARGS (flag bit 3)
;; gives for these argument types, for a function whose own return type is
;; a plain type name.
(defun result-type-from-args (fname arg-types)
  (let ((rt (get fname 'return-type)))
    (when (and rt (symbolp rt) (not (eq rt '*)))
      (dolist (entry (append (get fname 'inline-always) (get fname 'inline-unsafe)) nil)
        (fix-opt entry)
        (when (and (logbitp 3 (third entry))
                   (= (length (car entry)) (length arg-types))
                   (every #'(lambda (want got) (or (eq want got) (type>= want got)))
                          (car entry) arg-types))
          (return (cadr entry)))))))
