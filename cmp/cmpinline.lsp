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

;; The INFO of a c1 form.
(defmacro c1form-info (form) `(cadr ,form))

;; Merges what FROM knows into TO, FROM's variables first.  The type and
;; the volatile flag belong to TO alone.
(defun add-info (to from)
  (setf (info-changed-vars to) (append (info-changed-vars from) (info-changed-vars to)))
  (setf (info-referred-vars to) (append (info-referred-vars from) (info-referred-vars to)))
  (when (info-sp-change from) (setf (info-sp-change to) t))
  to)

;; The c1 forms of NIL and T, made once and shared: no handler may change
;; their INFO.
(defvar *c1nil* (make-c1-location (make-info) nil))
(defvar *c1t* (make-c1-location (make-info) t))
(defun c1nil () *c1nil*)
(defun c1t () *c1t*)

;; The catch tag of compile errors, used only for its identity.
(defconstant *cmperr-tag* (list nil))

;;; Writing inline templates

;; The checked float templates: those that are "CMPlf(...)", "CMPsf(...)"
;; or "cd_finite(...)" whole, the operations (+, -, * and negation) whose
;; result is an infinity or a NaN whenever an operand is one, and which
;; signal the overflow error for such a result (cmpinclude.h).  The prefix
;; of such a template, else NIL.
(defun checked-float-prefix (template)
  (and (stringp template)
       (dolist (prefix '("CMPlf(" "CMPsf(" "cd_finite(") nil)
         (let ((n (length prefix)))
           (when (and (> (length template) n) (string= prefix template :end2 n))
             (return prefix))))))

;; TEMPLATE without the check of PREFIX when it is so checked; written with
;; PREFIX given, its operands are still those of a checked template.
(defun unchecked-float-template (template prefix)
  (if (equal (checked-float-prefix template) prefix)
      (subseq template (length prefix) (1- (length template)))
      template))

;; The check of an unboxed float of KIND, the prefix of its checked templates.
(defun float-kind-check (kind)
  (cdr (assoc kind '((long-float . "CMPlf(") (short-float . "CMPsf(")
                     (complex-long-float . "cd_finite(")))))

;; An unboxed float variable may hold an unchecked result (an infinity or a
;; NaN flows on through +, - and *): its kind when LOC reads one, else NIL.
(defun float-var-loc-kind (loc)
  (and (loc-head-p loc 'var) (var-p (loc-var-var loc))
       (var-unchecked (loc-var-var loc))
       (float-kind-check (var-kind (loc-var-var loc)))
       (var-kind (loc-var-var loc))))

;; Whether LOC is a location seen as an unboxed float (COERCE-LOC).
(defun float-coerced-loc-p (loc)
  (and (consp loc) (member (car loc) '(long-float-loc short-float-loc complex-long-float-loc))))

;; The parts of complex float variables that the checked expression being
;; written reads, as (VAR . TEMPLATE) with TEMPLATE "(#0).re" or "(#0).im":
;; when it reads both parts of a variable, both go in plain, since either
;; part's infinity or NaN reaches its check (or is checked where it goes).
(defvar *root-complex-parts* nil)

;; The (VAR . TEMPLATE) of LOC, a part of a complex variable that may hold an
;; unchecked value, else NIL.
(defun complex-var-part (loc)
  (let ((inner (if (loc-head-p loc 'long-float-loc) (loc-coerced-inner loc) loc)))
    (and (loc-head-p inner 'inline-long-float)
         (member (loc-inline-template inner) '("(#0).re" "(#0).im") :test #'equal)
         (let ((z (car (loc-inline-args inner))))
           (and (loc-head-p z 'complex-long-float-loc)
                (eq (float-var-loc-kind (loc-coerced-inner z)) 'complex-long-float)
                (cons (loc-var-var (loc-coerced-inner z)) (loc-inline-template inner)))))))

;; Every such part read by the template arguments LOCS, through nested templates.
(defun complex-parts-of (locs)
  (let ((parts nil))
    (labels ((walk (loc)
               (let ((part (complex-var-part loc))
                     (inner (if (float-coerced-loc-p loc) (loc-coerced-inner loc) loc)))
                 (cond (part (push part parts))
                       ((and (consp inner) (member (car inner) *inline-heads*)
                             (listp (loc-inline-args inner)))
                        (mapc #'walk (loc-inline-args inner)))))))
      (mapc #'walk locs))
    parts))

;; An argument of a template with float check PREFIX (or NIL).  An operand
;; that is itself the result of a checked template of that kind goes in
;; without its own check: the outer check finds what it would have found.
;; Any other template uses its operands up (a comparison, a store, a
;; conversion, a division), so an unboxed float variable is checked there.
(defun wt-inline-arg (loc prefix)
  (let* ((inner (and (float-coerced-loc-p loc) (loc-coerced-inner loc)))
         (kind (and (null prefix) (float-var-loc-kind inner))))
    (cond ((and prefix (consp inner)
                (member (car inner) '(inline-long-float inline-short-float inline-complex-long-float))
                (equal (checked-float-prefix (loc-inline-template inner)) prefix))
           (wt-inline-loc (unchecked-float-template (loc-inline-template inner) prefix)
                          (loc-inline-args inner) prefix))
          ((and (equal prefix "CMPlf(") (complex-var-part inner))
           ;; A part of a complex variable that is checked where it is used
           ;; up: unless the expression reads the other part too, that part
           ;; goes in as a NaN if it is not finite, and the outer check
           ;; finds it (cmpinclude.h).
           (let* ((part (complex-var-part inner))
                  (re (equal (cdr part) "(#0).re")))
             (cond ((member (cons (car part) (if re "(#0).im" "(#0).re")) *root-complex-parts*
                            :test #'equal)
                    (wt "(") (wt-loc (car (loc-inline-args inner))) (wt (if re ").re" ").im")))
                   (t (wt (if re "cd_re(" "cd_im("))
                      (wt-loc (car (loc-inline-args inner))) (wt ")")))))
          (kind
           (wt (float-kind-check (cdr (assoc (car loc) '((long-float-loc . long-float)
                                                         (short-float-loc . short-float)
                                                         (complex-long-float-loc . complex-long-float))))))
           (wt-loc loc) (wt ")"))
          (t (wt-loc loc)))))

;; The value of LOC stored into the unboxed float variable VAR: a checked
;; template's result goes in without its check, since storing it is no use
;; of it, when the variable is checked where it is used up: one assigned
;; by SETQ, or one being BOUND, which is marked so.
(defun wt-float-var-value (loc var bound)
  (let* ((kind (var-kind var))
         (prefix (and (or bound (var-unchecked var)) (float-kind-check kind)))
         (inner (if (float-coerced-loc-p loc) (loc-coerced-inner loc) loc)))
    (if (and (consp inner)
             (eq (car inner) (cdr (assoc kind '((long-float . inline-long-float)
                                                (short-float . inline-short-float)
                                                (complex-long-float . inline-complex-long-float)))))
             prefix
             (equal (checked-float-prefix (loc-inline-template inner)) prefix))
        (let ((*root-complex-parts* nil))
          (setf (var-unchecked var) t)
          (wt-inline-loc (unchecked-float-template (loc-inline-template inner) prefix)
                         (loc-inline-args inner) prefix))
        (case kind
          (long-float (wt-long-float-loc loc))
          (short-float (wt-short-float-loc loc))
          (t (wt-complex-long-float-loc loc))))))

;; A template string: an optional "@d...;" prefix (not written), "#k"
;; (argument k, one or two digits), "#*" (the arguments after the highest
;; one used so far, separated by commas), and plain text.  A symbol or a
;; function writes the C text itself from the argument locations.
(defun wt-inline-loc (template locs &optional (prefix (checked-float-prefix template) prefix-p))
  (unless prefix-p
    (let ((*root-complex-parts* (and prefix (complex-parts-of locs))))
      (return-from wt-inline-loc (wt-inline-loc template locs prefix))))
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
                      (wt-inline-arg (nth k locs) prefix)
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

(defun wt-inline-int64 (flags template locs)
  (declare (ignore flags))
  (wt "fix_exact(") (wt-inline-loc template locs) (wt ")"))

(defun wt-inline-integer (flags template locs)
  (declare (ignore flags))
  (wt "make_integer(") (wt-inline-loc template locs) (wt ")"))

(defun wt-inline-character (flags template locs)
  (declare (ignore flags))
  (wt "code_char(") (wt-inline-loc template locs) (wt ")"))

;; The boxing of a float checks it, as a checked template does.
(defun wt-boxed-float (maker template locs prefix)
  (wt maker "(")
  (if (equal (checked-float-prefix template) prefix)
      (let ((*root-complex-parts* (complex-parts-of locs)))
        (wt-inline-loc (unchecked-float-template template prefix) locs prefix))
      (wt-inline-loc template locs))
  (wt ")"))

(defun wt-inline-long-float (flags template locs)
  (declare (ignore flags))
  (wt-boxed-float "make_double" template locs "CMPlf("))

(defun wt-inline-short-float (flags template locs)
  (declare (ignore flags))
  (wt-boxed-float "make_shortfloat" template locs "CMPsf("))

(defun wt-inline-complex-long-float (flags template locs)
  (declare (ignore flags))
  (wt-boxed-float "make_cdouble" template locs "cd_finite("))

;;; Inline entries

;;; An inline entry says how a call whose arguments are of ARG-TYPES is
;;; written in line: by TEMPLATE (WT-INLINE-LOC), a value of RESULT-TYPE.
;;; Its flags say what else the template does, one bit each, in the order
;;; of *INLINE-FLAGS*: ANS, it allocates new storage; SET, it has side
;;; effects; CONSTANTP, it is constant; RFA, the call's result type follows
;;; from the argument types (RESULT-TYPE-FROM-ARGS); IS, it uses the C
;;; integer stack.  An entry is the list (ARG-TYPES RESULT-TYPE FLAGS
;;; TEMPLATE [KIND]), FLAGS the number of its bits, KIND the call an entry
;;; the compiler makes for a file stands for (IFUNCALL, LINK-CALL); the
;;; tables write it with the flag names, (ARG-TYPES RESULT-TYPE (NAME ...)
;;; TEMPLATE), what MAKE-INLINE-ENTRY takes.  The entry chosen for a call
;;; has the argument types matched in place of its own
;;; (INLINE-TYPE-MATCHES).

(eval-when (compile eval load)
(defparameter *inline-flags* '(ans set constantp rfa is))

;; The number with the bits of these flag names set.
(defun flags-value (names)
  (let ((n 0))
    (dolist (name names n)
      (let ((pos (position name *inline-flags*)))
        (unless pos (error "unknown opt flag"))
        (setq n (logior n (ash 1 pos)))))))
)

(defmacro inline-entry-arg-types (entry) (list 'car entry))
(defmacro inline-entry-result-type (entry) (list 'cadr entry))
(defmacro inline-entry-flags (entry) (list 'caddr entry))
(defmacro inline-entry-template (entry) (list 'cadddr entry))

(defun make-inline-entry (arg-types result-type flag-names template &optional kind)
  (list* arg-types result-type (flags-value flag-names) template (and kind (list kind))))

;; ENTRY with other argument types, result type and template.
(defun inline-entry-with (entry arg-types result-type template)
  (list arg-types result-type (inline-entry-flags entry) template))

;; Each row of TABLE: (function (property entry ...) ...), the entries
;; written with their flag names, which become the property's value.
(defun install-inline-table (table)
  (dolist (row table)
    (dolist (group (cdr row))
      (si::putprop (car row)
                   (mapcar #'(lambda (e) (apply #'make-inline-entry e)) (cdr group))
                   (car group)))))

;; Whether FLAGS, those of an entry or of an inline location, have one of
;; the flags NAMES.
(defmacro flag-p (flags &rest names) (list 'logtest flags (flags-value names)))

;; Whether a compilation is running: the compiler is not entered again.
(defvar *compiler-in-use* nil)

;; The result type an entry marked RFA gives for these argument types, for
;; a function whose own return type is a plain type name.
(defun result-type-from-args (fname arg-types)
  (let ((rt (get fname 'return-type)))
    (when (and rt (symbolp rt) (not (eq rt '*)))
      (dolist (entry (append (get fname 'inline-always) (get fname 'inline-unsafe)) nil)
        (when (and (flag-p (inline-entry-flags entry) rfa)
                   (= (length (inline-entry-arg-types entry)) (length arg-types))
                   (every #'(lambda (want got) (or (eq want got) (type>= want got)))
                          (inline-entry-arg-types entry) arg-types))
          (return (inline-entry-result-type entry)))))))

;;; Choosing an entry

(defvar *inline-types*
  '((boolean . inline-cond) (fixnum . inline-fixnum) (int64 . inline-int64)
    (character . inline-character)
    (long-float . inline-long-float) (short-float . inline-short-float)
    (integer . inline-integer) (complex-long-float . inline-complex-long-float) (t . inline)))

(defvar *special-types* '(fixnum int64 character long-float short-float integer complex-long-float))

(defun inline-type (type) (or (cdr (assoc type *inline-types*)) 'inline))

;; An entry's argument types against the actual ones: the entry with the
;; matched types, or NIL.
(defun inline-type-matches (entry arg-types return-type)
  (unless (member 'integer (inline-entry-arg-types entry))
    (let ((types (inline-entry-arg-types entry)) (matched nil))
      (dolist (actual arg-types)
        (cond ((endp types) (return-from inline-type-matches nil))
              ((eq (car types) '*) (push t matched))
              ((eq (car types) 'fixnum-float)
               (let ((type (find-if #'(lambda (x) (type>= x actual))
                                    '(fixnum long-float short-float))))
                 (unless type (return-from inline-type-matches nil))
                 (push type matched)
                 (pop types)))
              ((type>= (car types) actual) (push (pop types) matched))
              (t (return-from inline-type-matches nil))))
      (when (and (or (endp types) (equal types '(*)))
                 (type>= (inline-entry-result-type entry) return-type))
        (inline-entry-with entry (nreverse matched) (inline-entry-result-type entry)
                           (inline-entry-template entry))))))

;; The first entry for a call of FNAME with these argument forms whose
;; result lies within RETURN-TYPE, its argument types replaced by those
;; matched.
(defun get-inline-info (fname arg-forms return-type)
  (when (fast-link-proclaimed-type-p fname arg-forms)
    (add-fast-link fname return-type arg-forms))
  (let ((arg-types (mapcar #'(lambda (form) (info-type (c1form-info form))) arg-forms)))
    ;; A type the program did not declare but the compiler knows, that of
    ;; an array MAKE-ARRAY made, is not trusted: such an argument takes the
    ;; entries that test it, at every safety; only what such a variable
    ;; surely holds is not tested again, by the entries made for it.
    (when (and arg-forms (made-var-form-p (car arg-forms)))
      (dolist (entry (get fname 'inline-made))
        (let ((ii (inline-type-matches entry arg-types return-type)))
          (when ii (return-from get-inline-info ii)))))
    (dolist (entry (get fname (if (or *safe-compile* (some #'made-var-form-p arg-forms))
                                  'inline-safe
                                  'inline-unsafe)))
      (let ((ii (inline-type-matches entry arg-types return-type)))
        (when ii (return-from get-inline-info ii))))
    ;; An index that is a DUAL variable takes the entry that tests it to be
    ;; a fixnum in line, and so reads its word (DUAL-INDEX-TEMPLATE); any
    ;; other index the plain entry, which leaves that test to the header.
    (dolist (entry (get fname 'inline-dual))
      (let ((ii (and (dual-index-entry-p entry arg-forms)
                     (inline-type-matches entry arg-types return-type))))
        (when ii (return-from get-inline-info ii))))
    (dolist (entry (get fname 'inline-always))
      (let ((ii (inline-type-matches entry arg-types return-type)))
        (when ii (return-from get-inline-info ii))))
    (dolist (x *inline-functions*)
      (when (eq (car x) fname)
        (let ((ii (inline-type-matches (cdr x) arg-types return-type)))
          (when ii (return-from get-inline-info ii)))))
    (let ((v (get fname 'vfun)) (n (length arg-forms)))
      (when v
        (let ((template v))
          (when (and (consp v) (typep (car v) 'fixnum))
            (when (< n (car v)) (return-from get-inline-info nil))
            (setq template (cdr v)))
          (make-inline-entry (make-list n :initial-element t) t '(ans set)
                             #'(lambda (&rest locs)
                                 (wt "(VFUN_NARGS=" (length locs) ",")
                                 (wt-inline-loc template locs)
                                 (wt ")"))))))))

;; Whether one of the c1 FORMS that ENTRY's template tests with CMPindexp
;; is a DUAL variable.
(defun dual-index-entry-p (entry forms)
  (let ((template (inline-entry-template entry)))
    (do ((k 0 (1+ k)) (l forms (cdr l))) ((endp l) nil)
      (when (and (var-form-p (car l)) (eq (var-kind (car (c1-var-vref (car l)))) 'dual)
                 (stringp template) (search (format nil "CMPindexp(#~d)" k) template))
        (return t)))))

;;; Argument locations

;; A location seen as a value of TYPE.
(defun coerce-loc (loc type)
  (case type
    (fixnum (list 'fixnum-loc loc))
    (int64 (list 'int64-loc loc))
    (integer (list 'integer-loc loc))
    (character (list 'character-loc loc))
    (long-float (list 'long-float-loc loc))
    (short-float (list 'short-float-loc loc))
    (complex-long-float (list 'complex-long-float-loc loc))
    (t loc)))

(defun inc-inline-blocks ()
  (if (consp *inline-blocks*)
      (incf (car *inline-blocks*))
      (incf *inline-blocks*)))

;; Closes the C blocks opened for temporaries of the statement just
;; written, restoring the integer stack first when it was saved.
(defun close-inline-blocks ()
  (let ((n *inline-blocks*))
    (when (consp n)
      (when (eq (cdr n) 'restore-avma) (wt "restore_avma;"))
      (setq n (car n)))
    (dotimes (i n) (wt "}"))))

;; Saves the integer stack in a new block before the first entry that
;; works on it.
(defun save-avma (entry)
  (when (and (null *restore-avma*)
             (or (member 'integer (inline-entry-arg-types entry))
                 (eq (inline-entry-result-type entry) 'integer)
                 (flag-p (inline-entry-flags entry) is)))
    (setq *restore-avma* t)
    (wt-nl "{ save_avma;")
    (inc-inline-blocks)
    (unless (consp *inline-blocks*)
      (setq *inline-blocks* (cons *inline-blocks* 'restore-avma)))))

;; A temporary object location: a value-stack slot, or a C variable
;; declared in a block of its own.
(defun wt-c-push ()
  (if *c-gc*
      (let ((m (progn (inc-inline-blocks) (next-cvar))))
        (wt "{" *volatile* "object V" m ";")
        (list 'cvar m))
      (list 'vs (vs-push))))

;; Whether one of FORMS may assign, respectively read, VAR.  A variable the
;; compiler keeps to itself changes only where a form says so; any other
;; may also change under unknown code, and so may one that a closure or a
;; local function uses, whenever a form calls out.
(defun args-info-vars (var forms accessor private-kinds)
  (if (and (member (var-kind var) private-kinds)
           (not (var-ref-ccb var)) (not (eq (var-loc var) 'clb)))
      (dolist (form forms nil)
        (when (member var (funcall accessor (c1form-info form))) (return t)))
      (dolist (form forms nil)
        (when (or (member var (funcall accessor (c1form-info form)))
                  (info-sp-change (c1form-info form)))
          (return t)))))

(defun args-info-changed-vars (var forms)
  (and (not (eq (var-kind var) 'replaced))
       (args-info-vars var forms #'info-changed-vars
                       '(lexical fixnum int64 character long-float short-float complex-long-float object
                         dual))))

(defun args-info-referred-vars (var forms)
  (args-info-vars var forms #'info-referred-vars
                  '(lexical replaced fixnum int64 character long-float short-float complex-long-float object
                    dual)))

;; The entry a CALL-GLOBAL form would be written by for its own type, or
;; NIL.
(defun call-inline-info (form)
  (and (inline-possible (c1-call-global-fname form))
       (get-inline-info (c1-call-global-fname form) (c1-call-global-forms form)
                        (info-type (c1form-info form)))))

(defun args-cause-side-effect (forms)
  (dolist (form forms nil)
    (case (c1form-kind form)
      ((location var structure-ref))
      (call-global
       (let ((ii (call-inline-info form)))
         (when (or (null ii) (flag-p (inline-entry-flags ii) set)) (return t))))
      (t (return t)))))

(defun unboxed-other-type-p (kind type)
  (and (member kind '(fixnum int64 long-float short-float complex-long-float)) (not (eq kind type))))

;; Whether computing one of FORMS could change a location already taken
;; for an earlier argument.
(defun need-to-protect (forms types)
  (do ((fs forms (cdr fs)) (ts types (cdr ts)))
      ((endp fs) nil)
    (let ((form (car fs)) (type (if (consp ts) (car ts) t)))
      (when (case (c1form-kind form)
              (location nil)
              (var (let ((var (car (c1-var-vref form))))
                     (or (args-info-changed-vars var (cdr fs))
                         (unboxed-other-type-p (var-kind var) type))))
              (call-global
               (let ((ii (call-inline-info form)))
                 (or (null ii)
                     (flag-p (inline-entry-flags ii) ans set is)
                     (unboxed-other-type-p (inline-entry-result-type ii) type)
                     (need-to-protect (c1-call-global-forms form) (inline-entry-arg-types ii)))))
              (structure-ref (need-to-protect (list (c1-structure-ref-form form)) '(t)))
              (t t))
        (return t)))))

;; A value-stack slot or a C object variable for a value computed by a
;; form of its own.
(defun object-temporary ()
  (if *c-gc* (list 'cvar (cs-push)) (list 'vs (vs-push))))

(defun inline-args-temporary (form type)
  (let ((temp (cond ((not *c-gc*) (list 'vs (vs-push)))
                    ((eq type t) (list 'cvar (cs-push)))
                    (t (list 'var (make-var :kind (if (member type *special-types*) type 'object)
                                            :type type :loc (cs-push type))
                             nil)))))
    (let ((*value-to-go* temp)) (c2expr* form))
    (coerce-loc temp type)))

;; The unboxed writer of a value of TYPE.
(defun wt-loc-as (loc type)
  (case type
    (fixnum (wt-fixnum-loc loc))
    (int64 (wt-int64-loc loc))
    (integer (wt-integer-loc loc 'inline-args))
    (character (wt-character-loc loc))
    (long-float (wt-long-float-loc loc))
    (short-float (wt-short-float-loc loc))
    (complex-long-float (wt-complex-long-float-loc loc))
    (t (wt-loc loc))))

(defun inline-args-call (form type rest-forms rest-types fun)
  (let ((ii (call-inline-info form)))
    (if (null ii)
        (if (and *c-gc* (member type '(fixnum int64)) (twin-word-call-p form))
            ;; A native entry's word goes to a variable of its kind, unboxed.
            (inline-args-temporary form type)
            (let ((temp (object-temporary)))
              (let ((*value-to-go* temp)) (c2expr* form))
              (coerce-loc temp type)))
        (let* ((flags (inline-entry-flags ii))
               (loc (progn (save-avma ii) (get-inline-loc ii (c1-call-global-forms form)))))
          (cond ((or (and (flag-p flags ans) (not *c-gc*))
                     (unboxed-other-type-p (inline-entry-result-type ii) type))
                 (let ((m (cs-push type)))
                   (wt-nl "V" m " = " (coerce-loc loc type) ";")
                   (list 'cvar m)))
                ((and (not (need-to-protect rest-forms rest-types))
                      (or (not (flag-p flags ans)) (member fun '(list-inline list*-inline)))
                      (not (flag-p flags is))
                      (or (not (flag-p flags set)) (endp rest-forms)))
                 (coerce-loc loc type))
                ((eq type t)
                 (let ((m (cs-push)))
                   (wt-nl "V" m "= " loc ";")
                   (list 'cvar m)))
                (t
                 (let ((m (next-cvar)))
                   (wt-nl "{" (rep-type type) "V" m "= ")
                   (wt-loc-as loc type)
                   (wt ";")
                   (inc-inline-blocks)
                   (list 'cvar m 'inline-args))))))))

(defun inline-args-var (form type rest-forms)
  (let* ((vref (c1-var-vref form)) (var (car vref)) (kind (var-kind var)))
    (cond ((not (args-info-changed-vars var rest-forms))
           (if (and (member kind '(fixnum int64 long-float short-float integer complex-long-float))
                    (not (eq kind type)))
               (let ((m (cs-push type)))
                 (wt-nl "V" m " = " (coerce-loc (cons 'var vref) type) ";")
                 (list 'cvar m))
               (coerce-loc (cons 'var vref) type)))
          ((and (member kind *special-types*) (eq kind type))
           (let ((m (next-cvar)))
             (wt-nl "{" (rep-type type) "V" m "= V" (var-loc var) ";")
             (inc-inline-blocks)
             (list 'cvar m 'inline-args)))
          (t
           (let ((temp (wt-c-push)))
             (wt-nl temp "= ")
             (wt-var var (cadr vref))
             (wt ";")
             (coerce-loc temp type))))))

;; The locations of argument FORMS seen as values of TYPES, writing the C
;; text that computes those that need it.  An argument that a later one
;; could change is first copied into a temporary.
(defun inline-args (forms types &optional fun)
  (let ((locs nil))
    (loop
      (when (endp forms) (return (nreverse locs)))
      (let* ((form (pop forms))
             (type (if (and (consp types) (not (eq (car types) '*))) (car types) t)))
        (unless (and (consp types) (eq (car types) '*)) (pop types))
        (case (c1form-kind form)
          (location (push (coerce-loc (c1-location-loc form) type) locs))
          (var (push (inline-args-var form type forms) locs))
          (call-global (push (inline-args-call form type forms types fun) locs))
          (structure-ref (push (coerce-loc-structure-ref (cdr form) type) locs))
          (setq
           (let ((vref (c1-setq-vref form)) (value (c1-setq-form form)))
             (let ((*value-to-go* (cons 'var vref))) (c2expr* value))
             (if (eq (c1form-kind value) 'location)
                 (push (coerce-loc (c1-location-loc value) type) locs)
                 (setq forms (cons (make-c1-var (c1form-info form) vref) forms)
                       types (cons type types)))))
          (t (push (inline-args-temporary form type) locs)))))))

;; The inline location of a call written by ENTRY: its arguments' locations,
;; those the template uses more than once computed first into C variables.
(defun get-inline-loc (entry args)
  (let* ((template (inline-entry-template entry))
         (locs (inline-args args (inline-entry-arg-types entry) template)))
    (when (and (stringp template) (< 0 (length template)) (char= (char template 0) #\@))
      (do ((i 1 (1+ i))) ((or (>= i (length template)) (char= (char template i) #\;)))
        (let* ((pos (digit-char-p (char template i)))
               (cell (and pos (nthcdr pos locs)))
               (loc (car cell))
               (wrapper (and (consp loc)
                             (member (car loc) '(fixnum-loc int64-loc integer-loc character-loc
                                                 long-float-loc short-float-loc
                                                 complex-long-float-loc))
                             (car loc)))
               (inner (if wrapper (loc-coerced-inner loc) loc)))
          (when (and (consp inner)
                     (or (member (car inner) '(inline inline-cond))
                         (and (member (car inner) *inline-heads*)
                              (flag-p (loc-inline-flags inner) ans set))))
            (let ((m (next-cvar)))
              (inc-inline-blocks)
              (wt-nl "{")
              (case wrapper
                ((nil) (wt "object V" m "= " loc))
                (fixnum-loc (wt "int V" m "= " loc))
                (int64-loc (wt "int64_t V" m "= " loc))
                (integer-loc (wt "GEN V" m "= ") (wt-integer-loc inner 'get-inline-locs))
                (character-loc (wt "unsigned char V" m "= " loc))
                (long-float-loc (wt "double V" m "= " loc))
                (short-float-loc (wt "float V" m "= " loc))
                (complex-long-float-loc (wt "cdouble V" m "= " loc)))
              (wt ";")
              (setf (car cell) (list 'cvar m)))))))
    (list (inline-type (inline-entry-result-type entry)) (inline-entry-flags entry)
          (dual-index-template template locs) locs)))

;; A template that tests an argument given as an object to be a fixnum
;; and takes its value, CMPindexp(#k) and CMPindex(#k) for an index, or
;; type_of(#k)==t_fixnum and fix(#k) for the fast path of arithmetic or a
;; comparison: where that argument is a DUAL variable the two read its word
;; without boxing it (a fixnum exactly where the word fits 32 bits, as its
;; box would be), so that only the slow path, which takes #k, boxes it.
;; Where the test guards the fast path of the template (the test in front
;; of its first "?", joined by && alone), whose other path takes any
;; argument, that path is taken while the variable holds its word only: a
;; box it holds goes the other way, and the C compiler, which then knows
;; that the variable holds its word on the fast path, reads the word there
;; without testing the variable again.  Any other test (FIXNUMP, INTEGERP)
;; is of the value, boxed or not.
(defun dual-index-template (template locs)
  (if (and (stringp template) (or (search "CMPindexp(#" template) (search "==t_fixnum" template)))
      (let ((text template) (guard (fixnum-guard template)))
        (do ((k 0 (1+ k)) (l locs (cdr l))) ((endp l) text)
          (when (var-loc-of-kind-p (car l) 'dual)
            (let ((n (loc-var-cvar (car l))))
              (dolist (pair (list (cons (format nil "CMPindexp(#~d)" k) (format nil "CMPindex(#~d)" k))
                                  (cons (format nil "type_of(#~d)==t_fixnum" k) (format nil "fix(#~d)" k))))
                (when (search (car pair) text)
                  (setq text (replace-text text (car pair)
                                           (format nil (if (and guard (search (car pair) guard))
                                                           "CMPdual_word_indexp(V~d,V~:*~dw)"
                                                           "CMPdual_indexp(V~d,V~:*~dw)")
                                                   n))
                        text (replace-text text (cdr pair) (format nil "CMPdual_index(V~d,V~:*~dw)" n)))))))))
      template))

;; The test of TEMPLATE, "(TEST ? FAST : SLOW)" after the @ prefix of the
;; arguments computed once, when it is a conjunction of tests by && alone,
;; else NIL.
(defun fixnum-guard (template)
  (let* ((start (if (and (> (length template) 0) (char= (char template 0) #\@))
                    (1+ (or (position #\; template) (1- (length template))))
                    0))
         (end (search " ? " template :start2 start)))
    (and end (< start (length template)) (char= (char template start) #\()
         (let ((test (subseq template (1+ start) end)))
           (and (not (find #\| test)) (not (find #\! test)) (not (find #\? test))
                ;; The whole test, not the head of a ?: within it.
                (= (count #\( test) (count #\) test))
                test)))))

;; TEXT with every OLD in it replaced by NEW, where OLD begins a C name
;; (the character before it is none of a name's).
(defun replace-text (text old new)
  (let ((from 0) (parts nil))
    (loop
      (let ((at (search old text :start2 from)))
        (cond ((null at)
               (return (apply #'concatenate 'string (nreverse (cons (subseq text from) parts)))))
              ((and (> at 0) (let ((c (char text (1- at)))) (or (alphanumericp c) (char= c #\_))))
               (push (subseq text from (1+ at)) parts)
               (setq from (1+ at)))
              (t (push (subseq text from at) parts)
                 (push new parts)
                 (setq from (+ at (length old)))))))))

;;; The template functions of LIST and LIST*

(defun list-inline (&rest locs)
  (let ((n (length locs)) (d *value-to-go*))
    (cond ((and (loc-head-p d 'var) (var-p (loc-var-var d))
                (eq (var-type (loc-var-var d)) :dynamic-extent))
           (wt "(ALLOCA_CONS(" n "),ON_STACK_LIST(" n)
           (dolist (loc locs) (wt "," loc))
           (wt "))"))
          ((<= n *conses-in-line*) (wt-conses locs "Cnil"))
          (t (wt "list(" n)
             (dolist (loc locs) (wt "," loc))
             (wt ")")))))

(defun list*-inline (&rest locs)
  (let ((n (length locs)))
    (cond ((= n 1) (wt (car locs)))
          ((<= (1- n) *conses-in-line*) (wt-conses (butlast locs) (car (last locs))))
          (t (wt "listA(" n)
             (dolist (loc locs) (wt "," loc))
             (wt ")")))))

;; Up to this many conses of a LIST or LIST* are each taken by the
;; header's allocation in line (CMPcons); a longer list by the kernel's
;; LIST or LIST*, which take its conses as one run.
(defparameter *conses-in-line* 4)

;; The conses of CARS, the last one's cdr TAIL, written as nested CMPcons:
;; every argument is computed before the cell that holds it is taken.
(defun wt-conses (cars tail)
  (dolist (loc cars) (wt "CMPcons(" loc ","))
  (wt tail)
  (dolist (loc cars) (declare (ignore loc)) (wt ")")))

;;; The template function of SYSTEM::MAKE-STRUCTURE: the kernel gets the
;;; slot values as a C array in the caller's frame, not on the value stack.

(defun make-structure-inline (type &rest locs)
  (wt "make_structure_of(" type "," (length locs) ",")
  (if (endp locs)
      (wt "(object *)0")
      (progn (wt "(object[]){") (wt-list locs) (wt "}")))
  (wt ")"))

;;; Registration of system functions

;; What the compiler knows of a function of the runtime: its C entry on the
;; value stack, its argument and result types, whether it leaves special
;; variables alone, whether it is a predicate.  NIL means not known.
(defun defsysfun (fname c-entry arg-types return-type no-sp-change predicate)
  (when c-entry (si::putprop fname c-entry 'lfun))
  (when arg-types
    (si::putprop fname (mapcar #'(lambda (type) (if (eq type '*) type (type-filter type)))
                               arg-types)
                 'arg-types))
  (when return-type
    (let ((types (function-return-type (if (atom return-type) (list return-type) return-type))))
      (si::putprop fname (if (and types (endp (cdr types))) (car types) (cons 'values types))
                   'return-type)))
  (when no-sp-change (si::putprop fname t 'no-sp-change))
  (when predicate (si::putprop fname t 'predicate))
  fname)
