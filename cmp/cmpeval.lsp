;;; cmpeval.lsp: the dispatch of both passes.  Pass 1 turns a form into a
;;; c1 form (KIND INFO . ARGS), finding the handler of a call through the
;;; properties of its head symbol; pass 2 writes the C text of a c1 form
;;; for the current destination through the C2 property of its kind.

(in-package "COMPILER")

;;; Pass 1

(defun c1expr (form)
  (let ((result
          (catch *cmperr-tag*
            (cond ((symbolp form)
                   (cond ((eq form nil) (c1nil))
                         ((eq form t) (c1t))
                         ((keywordp form)
                          (make-c1-location (make-info :type (object-type form))
                                (list 'vv (add-object form))))
                         ((constantp form)
                          (let ((v (symbol-value form)))
                            (or (c1constant-value v nil)
                                (make-c1-location (make-info :type (object-type v))
                                      (list 'vv (add-constant form))))))
                         (t (c1var form))))
                  ((consp form)
                   (let ((fun (car form)))
                     (cond ((not (or (proper-list-p (cdr form))
                                     (and (symbolp fun) (takes-dotted-args-p fun))))
                            (improper-list-error "form" form))
                           ((symbolp fun) (c1symbol-fun fun (cdr form)))
                           ((and (consp fun) (eq (car fun) 'lambda))
                            (c1lambda-fun (cdr fun) (cdr form)))
                           ((and (consp fun) (eq (car fun) 'si::|#,|))
                            (cmperr "Sharp-comma-macro was found in a bad place."))
                           (t (cmperr "The function ~s is illegal." fun)))))
                  (t (c1constant-value form t))))))
    (if (eq result '*cmperr-tag*) (c1nil) result)))

;; Whether a call of FNAME here may be dotted, its handler taking the
;; arguments as they stand: the load-time form (SI::|#,| . form), or a
;; call that C1SYMBOL-FUN expands as a macro, local or global, when no
;; local function shadows it and the compiler has no handler of its own
;; for it.  The local definitions are looked up without marking them used.
(defun takes-dotted-args-p (fname)
  (or (eq fname 'si::|#,|)
      (and (not (get fname 'c1special)) (not (get fname 'co1special))
           (let ((local (local-definition fname)))
             (if local
                 (consp local)
                 (and (macro-function fname)
                      (not (and (inline-possible fname)
                                (or (get fname 'co1) (get fname 'c1) (get fname 'c1conditional))))))))))

(defun c1expr* (form info)
  (let ((c1 (c1expr form)))
    (add-info info (c1form-info c1))
    c1))

(defun c1args (forms info)
  (mapcar #'(lambda (form) (c1expr* form info)) forms))

(defun c1progn (forms)
  (cond ((endp forms) (c1nil))
        ((endp (cdr forms)) (c1expr (car forms)))
        (t (let* ((info (make-info))
                  (c1forms (c1args forms info)))
             (setf (info-type info) (info-type (c1form-info (car (last c1forms)))))
             (make-c1-progn info c1forms)))))

(defun c1progn* (forms info)
  (let ((c1 (c1progn forms)))
    (add-info info (c1form-info c1))
    c1))

;; Narrows each argument form to its declared type, pairwise.
(defun and-arg-types (types forms args)
  (do ((ts types (cdr ts)) (fs forms (cdr fs)) (as args (cdr as)) (out nil))
      ((endp fs) (nreverse out))
    (push (if (and (consp ts) (not (eq (car ts) '*)))
              (and-form-type (car ts) (car fs) (car as))
              (car fs))
          out)))

(defun c1symbol-fun (fname args &aux fd)
  (cond
    ((setq fd (get fname 'c1special)) (funcall fd args))
    ((and (setq fd (get fname 'co1special)) (funcall fd fname args)))
    ((setq fd (c1local-fun fname))
     (if (eq (c1form-kind fd) 'call-local)
         (let* ((info (make-info :sp-change t))
                (forms (c1args args info))
                (return-type (get-local-return-type (car (c1-call-local-fd fd)))))
           (when return-type (setf (info-type info) return-type))
           (make-c1-call-local info (c1-call-local-fd fd)
                 (and-arg-types (get-local-arg-types (car (c1-call-local-fd fd))) forms args)))
         (c1expr (cmp-expand-macro fd fname args))))
    ((and (setq fd (get fname 'co1)) (inline-possible fname) (funcall fd fname args)))
    ((and (setq fd (get fname 'c1)) (inline-possible fname)) (funcall fd args))
    ((and (setq fd (get fname 'c1conditional)) (inline-possible fname)
          (funcall (car fd) args))
     (funcall (cdr fd) args))
    (t
     (when (and (eq (symbol-package fname) (symbol-package 'and)) (not (fboundp fname)))
       (cmpwarn "~A (in lisp package) is called as a function--not yet defined" fname))
     (cond
       ((setq fd (macro-function fname))
        (c1expr (cmp-expand-macro fd fname args)))
       ((setq fd (get fname 'compiler-macro))
        (c1expr (cmp-eval `(funcall ',fd ',(cons fname args) nil))))
       ((and (setq fd (get fname 'si::structure-access)) (inline-possible fname)
             (consp fd) (typep (cdr fd) 'fixnum) (consp args) (null (cdr args)))
        (case (car fd)
          (vector (c1expr (list 'elt (car args) (cdr fd))))
          (list (c1expr (list 'si::list-nth (cdr fd) (car args))))
          (t (c1structure-ref1 (car args) (car fd) (cdr fd)))))
       ((eq fname 'si::|#,|) (cmperr "Sharp-comma-macro was found in a bad place."))
       ((and (get fname 'si::structure-constructor) (inline-possible fname)
             (c1structure-constructor-call fname args)))
       ((c1inline-call fname args))
       (t (c1call-global fname args))))))

;; An ordinary call of a global function, typed by what is declared of it.
(defun c1call-global (fname args)
  (let ((info (make-info :sp-change (not (get fname 'no-sp-change)))))
    (c1call-global-forms fname args (c1call-args fname args info) info)))

;; The c1 forms of the arguments ARGS of a call of FNAME, merged into INFO.
;; An index of AREF, ASET (of one to three), SVREF, its store or BIT1
;; (SBIT of one index) that is + - * 1+ or 1- of arguments of known ranges
;; whose value may leave a fixnum's range but not a word's (the row of a
;; bitmap times its bytes, plus the byte; a cell's offset from a position; a
;; neighbour's index, (1- i); the next index after a fixnum one) is computed
;; on int64_t, as an index the access tests, rather than made an object
;; first; so is such a value of + - or * bound to a variable of no declared
;; type (C1LET-FORM), which then lives in an int64_t where nothing assigns it.
;; So are such arguments of a comparison of two numbers, as a loop's test
;; against (- n 1) of a fixnum N writes it: compared as int64_t, not boxed.
(defun c1call-args (fname args info)
  (let ((n (and (member fname '(aref si::aset svref si::svset bit1)) (proper-list-p args)
                (inline-possible fname)
                ;; The number of indices.
                (- (length args) (if (member fname '(aref svref bit1)) 1 2)))))
    (if (and n (if (member fname '(svref si::svset bit1)) (= n 1) (<= 1 n 3)))
        (let ((array (c1expr* (car args) info)) (indices nil))
          (dotimes (k n)
            (push (c1word-index (nth (1+ k) args) info '(+ - * 1+ 1-)) indices))
          (append (list array) (nreverse indices) (c1args (nthcdr (1+ n) args) info)))
        (if (and (member fname '(< > <= >= = /=)) (proper-list-p args) (= (length args) 2)
                 (inline-possible fname))
            (mapcar #'(lambda (arg) (c1word-index arg info '(+ - * 1+ 1-))) args)
            (c1args args info)))))

(defun c1word-index (form info &optional (ops '(+ - *)))
  (let* ((r (and (consp form) (member (car form) ops) (static-range form)))
         (f (and r (beyond-fixnum-p r) (within-word-p r) (c1word-arithmetic (car form) (cdr form) t))))
    (cond (f (add-info info (c1form-info f)) f)
          (t (c1expr* form info)))))

;; The call of FNAME with the source arguments ARGS, whose c1 forms FORMS
;; are merged into INFO.
(defun c1call-global-forms (fname args forms info)
  (let ((return-type (get-return-type fname)))
    (when (and return-type (not (equal return-type '(*))))
      (setf (info-type info) return-type))
    (setq forms (and-arg-types (get-arg-types fname) forms args))
    (do ((ts (get fname 'arg-types) (cdr ts)) (fs forms (cdr fs)) (as args (cdr as)))
        ((or (endp ts) (endp fs)))
      (unless (eq (car ts) '*) (check-form-type (car ts) (car fs) (car as))))
    ;; A store into an array MAKE-ARRAY made tests its value: its element
    ;; type says nothing of the value, nor of the store's result, which is
    ;; the value.
    (when (and (eq fname 'si::aset) forms (made-var-form-p (car forms)))
      (setf (info-type info) (type-and (info-type info) (info-type (c1form-info (car (last forms)))))))
    (when (and (member fname '(aref si::aset))
               (not (and (eq fname 'si::aset) forms (made-var-form-p (car forms)))))
      (let* ((array-type (and forms (info-type (c1form-info (car forms)))))
             (element (cond ((eq array-type 'string) 'character)
                            ((and (consp array-type) (member (car array-type) '(array vector)))
                             (if (eq (cadr array-type) 'string-char) 'character (cadr array-type))))))
        (when element
          (let ((value-form (and (eq fname 'si::aset) (car (last forms)))))
            (when value-form
              (setq element (type-and element (info-type (c1form-info value-form))))
              (unless element (cmpwarn "Type mismatch was found in ~s." (cons fname args))))
            (let ((type (type-and (info-type info) element)))
              (unless type (cmpwarn "Type mismatch was found in ~s." (cons fname args)))
              (setf (info-type info) type)
              (when value-form (setf (info-type (c1form-info value-form)) type)))))))
    (let ((r (result-type-from-args fname (mapcar #'(lambda (f) (info-type (c1form-info f)))
                                                  forms))))
      (when r (setf (info-type info) (type-and r (info-type info)))))
    (let ((type (value-type-from-args fname forms args)))
      (when type (setf (info-type info) (type-and type (info-type info)))))
    (when (eq fname 'make-array)
      (let ((type (made-array-type args forms)))
        (when type (setf (info-type info) type))))
    (note-word-reads fname forms)
    (make-c1-call-global info fname forms)))

;; The type of the value of a call of FNAME on the c1 forms FORMS (of the
;; source arguments ARGS) that the types of the arguments tell and no
;; inline entry does, or NIL: a quotient, remainder or other integer
;; operation whose range the arguments' ranges keep within a fixnum's is a
;; fixnum (the quotient of a fixnum by 8, the negated remainder of one by
;; 8); a RANDOM number is of the kind of its limit; the first value of
;; FFLOOR, FCEILING, FTRUNCATE and FROUND is a double float.
(defun value-type-from-args (fname forms args)
  (cond ((bounded-fixnum-arithmetic-p fname forms) 'fixnum)
        ((and (member fname '(floor ceiling truncate round mod rem + - * 1+ 1-)) (inline-possible fname)
              (let ((r (static-range (cons fname args)))) (and r (not (beyond-fixnum-p r)))))
         'fixnum)
        ((and (eq fname 'random) forms (inline-possible fname))
         (car (member (info-type (c1form-info (car forms))) '(fixnum long-float short-float))))
        ((and (member fname '(ffloor fceiling ftruncate fround)) (inline-possible fname))
         'long-float)
        ;; The quotient of a division to an integer is one, whatever the
        ;; arguments (any that are not reals signal).
        ((and (member fname '(floor ceiling truncate round)) (inline-possible fname)) 'integer)
        ((and forms (float-contagion-p fname (mapcar #'(lambda (form) (info-type (c1form-info form))) forms)))
         'long-float)))

;; Whether a call of FNAME on arguments of TYPES gives a double float: + -
;; * / of double floats and integers, one at least a double float, or COS,
;; SIN or EXP of a double float.
(defun float-contagion-p (fname types)
  (and (inline-possible fname)
       (cond ((member fname '(+ - * /))
              (and (member 'long-float types)
                   (every #'(lambda (type) (or (eq type 'long-float) (type>= 'integer type)
                                               (type-interval type)))
                          types)))
             ((member fname '(cos sin exp)) (and types (null (cdr types)) (eq (car types) 'long-float))))))

;; Whether the call of FNAME, one of + - * 1+ 1-, on the c1 forms FORMS
;; has a fixnum value: each argument a fixnum constant or of a small
;; integer type (an element of an array of small integers), and every
;; value the operation can give on such arguments within a fixnum's range.
;; Such a call is then C arithmetic on ints where a fixnum is wanted, such
;; as a store into an array of small integers.
(defun bounded-fixnum-arithmetic-p (fname forms)
  (when (and forms (member fname '(+ - * 1+ 1-)) (inline-possible fname)
             (if (member fname '(1+ 1-)) (null (cdr forms)) (or (cdr forms) (eq fname '-))))
    (let ((r (forms-word-range fname forms))) (and r (not (beyond-fixnum-p r))))))

;; The range of the value of FNAME, one of + - * 1+ 1-, on the c1 FORMS,
;; where each is a fixnum constant or of a range type and the value stays
;; within a word; else NIL.
(defun forms-word-range (fname forms)
  (let ((ranges (mapcar #'(lambda (form)
                            (let ((loc (and (eq (c1form-kind form) 'location) (c1-location-loc form))))
                              (if (loc-head-p loc 'fixnum-value)
                                  (list (loc-constant-value loc) (loc-constant-value loc))
                                  (type-interval (info-type (c1form-info form))))))
                        forms)))
    (and ranges (every #'identity ranges) (word-range fname ranges nil))))

;; The compiler type of the array that MAKE-ARRAY of the source arguments
;; ARGS (c1 forms FORMS) makes, when they say it: its element type a
;; constant and no argument that could make it other than simple.  The rank
;; is known from a constant list of dimensions, a LIST of them, or a single
;; fixnum; otherwise it is (ARRAY e) of any rank.
(defun made-array-type (args forms)
  (when (and (consp args) (proper-list-p args) (evenp (length (cdr args))))
    (let ((element t) (dims (car args)) (rank nil))
      (do ((l (cdr args) (cddr l))) ((endp l))
        (case (car l)
          (:element-type (if (constantp (cadr l)) (setq element (eval (cadr l))) (return-from made-array-type nil)))
          ((:initial-element :initial-contents))
          (t (return-from made-array-type nil))))
      (cond ((constantp dims)
             (let ((d (eval dims))) (setq rank (if (listp d) (length d) 1))))
            ((and (consp dims) (eq (car dims) 'list) (proper-list-p dims)) (setq rank (length (cdr dims))))
            ((eq (info-type (c1form-info (car forms))) 'fixnum) (setq rank 1)))
      (let ((type (type-filter (list 'simple-array element (if rank (make-list rank :initial-element '*) '*)))))
        (and (held-type-p type) type)))))

(defun c1lambda-fun (lambda-tail args)
  (let* ((info (make-info :sp-change t))
         (forms (c1args args info))
         (lambda-form (c1lambda-expr lambda-tail)))
    (add-info info (lambda-info lambda-form))
    (make-c1-call-lambda info lambda-form forms)))

;;; Constants

;; :LARGE or :SMALL for a double float too near the overflow or the
;; underflow (or a zero) for its printed digits to be read back as the same
;; float, by this system or by the C compiler; NIL for any other.  Such a
;; constant is rebuilt at load time from its ratio to the extreme float, and
;; compiled code reads it from the data vector instead of writing it as C
;; text (cmploc.lsp).
(defun long-float-extreme (value)
  (cond ((> (abs value) (/ most-positive-long-float 2)) :large)
        ((< (abs value) 4.9406564584124654d-304) :small)))

(defun c1constant-value (value always)
  (cond
    ((eq value nil) (c1nil))
    ((eq value t) (c1t))
    ((typep value 'fixnum)
     (make-c1-location (make-info :type 'fixnum)
           (list 'fixnum-value (if (< (abs value) 1024) nil (add-object value)) value)))
    ((characterp value)
     (make-c1-location (make-info :type 'character)
           (list 'character-value (add-object value) (char-code value))))
    ((typep value 'long-float)
     (let ((slot (object-slot value)))
       (unless slot
         (flet ((rebuilt (scale)
                  (c1expr (list 'si::|#,| '* (/ value (symbol-value scale)) scale))
                  (push (list value *next-vv*) *objects*)
                  *next-vv*))
           (setq slot
                 (case (long-float-extreme value)
                   (:large (rebuilt 'most-positive-long-float))
                   (:small (rebuilt 'least-positive-long-float))
                   (t (add-object value))))))
       (make-c1-location (make-info :type 'long-float) (list 'long-float-value slot value))))
    ((typep value 'short-float)
     (make-c1-location (make-info :type 'short-float)
           (list 'short-float-value (add-object value) value)))
    (always
     (make-c1-location (make-info :type (object-type value)) (list 'vv (add-object value))))))

;;; Pass 2

(defun c2expr (form)
  (let ((kind (c1form-kind form)) (fd nil))
    (cond ((eq kind 'call-global)
           (c2call-global (c1-call-global-fname form) (c1-call-global-forms form) nil
                          (info-type (c1form-info form))))
          ((member kind '(let let*))
           (let ((*volatile* (volatile (c1form-info form))))
             (apply (get kind 'c2) (c1form-args form))))
          ((setq fd (get kind 'c2)) (apply fd (c1form-args form)))
          ((setq fd (get kind 'wholec2)) (funcall fd form))
          (t (baboon)))))

(defun c2expr* (form)
  (let* ((*exit* (next-label))
         (*unwind-exit* (cons *exit* *unwind-exit*)))
    (c2expr form)
    (wt-label *exit*)))

(defun c2progn (forms)
  (do ((l forms (cdr l))) ((endp (cdr l)) (c2expr (car l)))
    (let ((*value-to-go* 'trash)) (c2expr* (car l)))))

;; The frame of the form starts at V<top>, whatever vs_base is: a native
;; function's vs_base may lie below its own frame, and what the form pushes
;; goes above its frame's end, not over values already collected below.
(defun c2expr-top (form top)
  (let* ((outer (frame-top-text))
         (*vs* 0) (*max-vs* 0) (*level* (1+ *level*))
         (*reservation-cmacro* (next-cmacro))
         (*unwind-exit* (if outer (cons outer *unwind-exit*) *unwind-exit*)))
    (wt-nl "{register object *base" (1- *level*) "=base;")
    (base-used)
    (wt-nl "{register object *base=V" top ";")
    (wt-nl "register object *sup=base+VM" *reservation-cmacro* ";")
    (if *safe-compile*
        (wt-nl "vs_reserve(VM" *reservation-cmacro* ");")
        (wt-nl "vs_check;"))
    (wt-nl)
    (reset-top)
    (c2expr form)
    (push (cons *reservation-cmacro* *max-vs*) *reservations*)
    (wt-nl "}}")))

(defun c2expr-top* (form top)
  (let* ((*exit* (next-label))
         (*unwind-exit* (cons *exit* *unwind-exit*)))
    (c2expr-top form top)
    (wt-label *exit*)))

;;; Load-time values and bodies as pass-1 forms

;; A #, form is a constant of the data vector, filled when the module loads.
(defun c1sharp-comma (args) (c1constant-value (cons 'si::|#,| args) t))

(si::putprop 'si::|#,| 'c1sharp-comma 'c1special)
(si::putprop 'progn 'c1progn 'c1special)

;; Replaces each constant argument whose value is a number or a character
;; by that value; T when one was.
(defun replace-constant (args)
  (let ((replaced nil))
    (do ((l args (cdr l))) ((endp l) replaced)
      (when (constantp (car l))
        (let ((v (eval (car l))))
          (when (or (numberp v) (characterp v))
            (unless (eql v (car l)) (setq replaced t))
            (rplaca l v)))))))

;;; Structure access

(defun name-to-sd (name)
  (or (and (symbolp name) (get name 'si::s-data))
      (error "The structure ~a is undefined." name)))

;; A load-time form that fetches the description, made once per name.
(defun name-sd1 (name)
  (or (get name 'name-sd)
      (si::sputprop name 'name-sd (list 'si::|#,| 'name-to-sd (list 'quote name)))))

(defun slot-element-type (sd index)
  (aref *aet-types* (aref (si::s-data-raw sd) index)))

(defun quoted-structure-args-p (args count)
  (and (= (length args) count)
       (consp (cadr args)) (eq (car (cadr args)) 'quote) (consp (cdr (cadr args)))
       (symbolp (cadr (cadr args)))
       (typep (caddr args) 'fixnum)))

(defun c1structure-ref (args)
  (if (and (not *safe-compile*) (quoted-structure-args-p args 3))
      (c1structure-ref1 (car args) (cadr (cadr args)) (caddr args))
      (let ((info (make-info)))
        (make-c1-call-global info 'si::structure-ref (c1args args info)))))

(defun c1structure-ref1 (form name index)
  (if *safe-compile*
      (c1expr (list 'si::structure-ref form (list 'quote name) index))
      (let* ((sd (name-to-sd name))
             (info (make-info :type (type-filter (slot-element-type sd index)))))
        (make-c1-structure-ref info (c1expr* form info) (add-symbol name) index sd))))

;; The C text of a slot read, a template function.
(defun my-call (loc ignored index sd)
  (declare (ignore ignored))
  (when *safe-compile* (vesk-error))
  (wt "STREF(" (aet-c-type (slot-element-type sd index)) "," loc ","
      (aref (si::s-data-slot-position sd) index) ")"))

(defun c2structure-ref (form slot index sd)
  (let* ((*vs* *vs*) (*inline-blocks* 0) (*restore-avma* *restore-avma*)
         (loc (car (inline-args (list form) '(t))))
         (type (type-filter (slot-element-type sd index))))
    (unwind-exit (list (inline-type type) 0 'my-call (list loc slot index sd)) nil 'single-value)
    (close-inline-blocks)))

;; A slot read used as an argument of a template.
(defun coerce-loc-structure-ref (args type)
  (let ((info (car args)) (form (cadr args)) (index (cadddr args)) (sd (car (cddddr args))))
    (unless sd (baboon))
    (let* ((element (slot-element-type sd index))
           (filtered (type-filter element)))
      (when (and (eq (inline-type filtered) 'inline)
                 (not (eql (aref (si::s-data-raw sd) index) 0)))
        (error "bad type ~a" element))
      (setf (info-type info) filtered)
      (let ((loc (car (inline-args (list form) '(t)))))
        (coerce-loc (list (inline-type filtered) 0 'my-call (list loc 'joe index sd))
                    (type-filter type))))))

(defun c1structure-set (args)
  (if (and (not *safe-compile*) (quoted-structure-args-p args 4))
      (let* ((name (cadr (cadr args)))
             (sd (name-to-sd name))
             (x (c1expr (car args)))
             ;; A fixnum slot takes its value as a C int unchecked here, so
             ;; the value is computed as one: (+ slot 1) is not boxed into
             ;; an integer to be taken out again.
             (y (c1expr (if (eq (slot-element-type sd (caddr args)) 'fixnum)
                            (list 'the 'fixnum (cadddr args))
                            (cadddr args))))
             (info (make-info :type (info-type (c1form-info y)))))
        (add-info info (c1form-info x))
        (add-info info (c1form-info y))
        (make-c1-structure-set info x (add-symbol name) (caddr args) y sd))
      (let ((info (make-info)))
        (make-c1-call-global info 'si::structure-set (c1args args info)))))

;; The stored value is the value of the form.  The pseudo-call of
;; SIDE-EFFECTS after the two arguments makes both be saved when a later
;; computation could change them.
(defun c2structure-set (x slot index y sd)
  (declare (ignore slot))
  (let* ((*vs* *vs*) (*inline-blocks* 0) (*restore-avma* *restore-avma*)
         (element (slot-element-type sd index))
         (type (type-filter element))
         (locs (inline-args (list x y (make-c1-call-global (make-info) 'side-effects nil))
                            (if (eq element t) '(t t t) (list t type t))))
         (y-loc (cadr locs)))
    (when *safe-compile* (baboon))
    (wt-nl "STSET(" (aet-c-type element) "," (car locs) ","
           (aref (si::s-data-slot-position sd) index) ", " y-loc ");")
    (unwind-exit (list (inline-type type) 0 'wt-loc (list y-loc)) nil 'single-value)
    (close-inline-blocks)))

(si::putprop 'side-effects (list (make-inline-entry nil t '(ans set) "Ct")) 'inline-always)

;; The global function cell of a quoted symbol: a form only the compiler
;; writes (C1STRUCTURE-CONSTRUCTOR-CALL), with no function behind it, so
;; that no definition loaded takes it away.
(si::putprop 'function-cell (list (make-inline-entry '(t) t '(ans) "(as_symbol(#0)->s_gfdef)"))
             'inline-always)

;; The argument lists of the calls that C1STRUCTURE-CONSTRUCTOR-CALL
;; writes for when the structure may not be made in line: those stay calls.
(defvar *constructor-calls* nil)

;; Whether the default form of a slot means here what it means in the
;; constructor: a constant, or a call of a function of the language with
;; constant arguments, such as (MAKE-ARRAY 4), when no local function
;; stands for it.  Such a form reads no variable, so neither the caller's
;; variables nor the constructor's parameters can change its value.  A
;; default that signals, as (ERROR "X is required") does, is left to the
;; constructor, whose name the report then gives.
(defun closed-default-p (form)
  (or (constantp form)
      (and (consp form) (symbolp (car form)) (proper-list-p form)
           (eq (symbol-package (car form)) (symbol-package 'car))
           (not (member (car form) '(error cerror warn break)))
           (fboundp (car form)) (not (macro-function (car form))) (not (special-form-p (car form)))
           (null (local-definition (car form)))
           (every #'constantp (cdr form)))))

;; A call of a keyword constructor of DEFSTRUCT whose keys are constant
;; slot keywords, and whose slots left out have defaults that
;; CLOSED-DEFAULT-P accepts, makes the structure in line: the arguments are
;; evaluated in order, then MAKE-STRUCTURE (LIST or VECTOR for a typed
;; structure) gets the values of the slots.  That holds while the type's
;; definition is the one compiled for (the definition at load time, if its
;; slots are the same, kept in the data vector, against the car of the
;; type's cell, STRUCTURE-CELL)
;; and the constructor is the function it was at load time (not traced nor
;; defined anew); once either changes, the constructor is called with the
;; same keywords, so a new definition's slots and defaults are seen.  Any
;; other call, :ALLOW-OTHER-KEYS among them, is left to the constructor.
(defun c1structure-constructor-call (fname args)
  (let* ((name (get fname 'si::structure-constructor))
         (sd (and (symbolp name) (get name 'si::s-data))))
    (when (and sd (member fname (si::s-data-constructors sd) :test #'eq)
               (not (member args *constructor-calls* :test #'eq))
               (evenp (length args)))
      (let ((descriptions (si::s-data-slot-descriptions sd)) (type (si::s-data-type sd))
            (temps nil) (supplied nil))
        ;; Each key a slot's keyword; the first of a repeated key wins.
        (do ((l args (cddr l))) ((endp l))
          (let* ((k (car l))
                 (d (and (keywordp k)
                         (find-if #'(lambda (d) (and (consp d) (car d) (string= (car d) k)))
                                  descriptions)))
                 (temp (gensym)))
            (unless d (return-from c1structure-constructor-call nil))
            (push (list temp (cadr l)) temps)
            (unless (assoc d supplied :test #'eq) (push (cons d temp) supplied))))
        (let ((values nil))
          (dolist (d descriptions)
            (push (cond ((null d) nil)
                        ((null (car d)) (list 'quote (cadr d)))
                        ((cdr (assoc d supplied :test #'eq)))
                        ((closed-default-p (cadr d)) (cadr d))
                        (t (return-from c1structure-constructor-call nil)))
                  values))
          (setq values (nreverse values))
          (let* ((def (gensym)) (fn (gensym))
                 (call-args (mapcan #'(lambda (k temp) (list k (car temp)))
                                    (do ((l args (cddr l)) (ks nil)) ((endp l) (nreverse ks))
                                      (push (car l) ks))
                                    (reverse temps)))
                 (make (case type
                         ((nil) (list* 'si::make-structure def values))
                         (list (cons 'list values))
                         (t (cons 'vector values))))
                 (*constructor-calls* (cons call-args *constructor-calls*)))
            (c1expr (list 'let* (list* (list def (list 'si::|#,| 'si::matching-structure-definition
                                                       (list 'quote name) (list 'quote type)
                                                       (list 'quote descriptions)))
                                       (list fn (list 'si::|#,| 'si::constructor-function
                                                      (list 'quote fname)))
                                       (reverse temps))
                          (list 'if (list 'and def
                                          (list 'eq (list 'car (list 'structure-cell (list 'quote name))) def)
                                          (list 'eq (list 'function-cell (list 'quote fname)) fn))
                                make
                                (cons fname call-args))))))))))

;; A predicate made by DEFSTRUCT is a test of its structure type.
(defun co1structure-predicate (fname args)
  (let ((name (get fname 'si::struct-predicate)))
    (when name (c1expr (list 'typep (car args) (list 'quote name))))))

;;; Compiler macros and inline functions

(defmacro si::define-compiler-macro (name lambda-list &body body)
  (list 'progn
        (list 'si::putprop (list 'quote name)
              (list 'caddr (list 'si::defmacro* (list 'quote name) (list 'quote lambda-list)
                                 (list 'quote body)))
              ''compiler-macro)
        (list 'quote name)))

(defun si::undef-compiler-macro (name) (remprop name 'compiler-macro))

(defvar *compiler-temps* '(tmp0 tmp1 tmp2 tmp3 tmp4 tmp5 tmp6 tmp7 tmp8 tmp9))

;; An ordinary function that compiled calls replace by a LET binding its
;; parameters to the argument forms, in order, around its body.
(defmacro si::define-inline-function (name vars &body body)
  (let ((*compiler-temps* *compiler-temps*) (temps nil))
    (dolist (var vars)
      (when (or (not (symbolp var)) (member var '(&optional &rest &key &aux)))
        (error "The parameter ~s for the inline function ~s is illegal." var name))
      (push (or (pop *compiler-temps*) (gentemp "TMP" (find-package "COMPILER"))) temps))
    (let ((params (reverse temps)))
      (list 'progn
            (list* 'defun name vars body)
            (list 'si::define-compiler-macro name params
                  (list 'list* ''let
                        (cons 'list (mapcar #'(lambda (var temp) (list 'list (list 'quote var) temp))
                                            vars params))
                        (list 'quote body)))))))

(dolist (x '((si::structure-ref . c1structure-ref) (si::structure-set . c1structure-set)))
  (si::putprop (car x) (cdr x) 'c1))
