;;; cmptop.lsp: top-level forms and the writing of a whole module.  Pass 1
;;; classifies each form the driver reads and turns it into an entry of
;;; *TOP-LEVEL-FORMS*; CTOP-WRITE then writes the module's C text and
;;; header text from those entries: the init function, the declarations and
;;; init forms (the T2 walk), the C functions (the T3 walk), the local
;;; functions and closures, the global entries, the link trampolines and
;;; the data vector.  Here too: the three kinds of C function a DEFUN
;;; becomes, compiled DEFMACRO, ordinary forms and load-time values.

(in-package "COMPILER")

;;; State of the top-level forms

(defvar *eval-when-defaults* :defaults)
(defvar *compile-ordinaries* nil)

;;; State of the function being written, and the options of its entry

;; *TAIL-RECURSION-INFO*, *DO-TAIL-RECURSION* and *REST-ON-STACK* are the
;; lambda list's (cmplam.lsp); *SETJMPS* and *BLOCKS* are cmpblock.lsp's,
;; *TAGS* cmptag.lsp's.
(defvar *free-address-registers* 5)
(defvar *free-data-registers* 6)
(defvar *vararg-use-vs* nil)
(defvar *downward-closures* nil)
(defvar *local-functions* nil)

;;; Classifying top-level forms

(defun t1expr (form)
  (let ((*current-form* form) (*first-error* t))
    (catch *cmperr-tag*
      (when (consp form)
        (let ((fun (car form)) (args (cdr form)) (fd nil))
          (cond
            ((symbolp fun)
             (cond
               ((eq fun 'si::|#,|) (cmperr "Sharp-comma-macro is in a bad place."))
               ((and (or (get fun 'package-operation) (get fun 't1)) (not (proper-list-p args)))
                (improper-list-error "form" form))
               ((get fun 'package-operation)
                (when *non-package-operation*
                  (cmpwarn "The package operation ~s was in a bad place." form))
                (maybe-eval t form)
                (wt-data-package-operation form))
               ((setq fd (get fun 't1))
                (when *compile-print* (print-current-form))
                (funcall fd args))
               ((get fun 'top-level-macro)
                (when *compile-print* (print-current-form))
                (t1expr (cmp-macroexpand-1 form)))
               ((get fun 'c1) (t1ordinary form))
               ((setq fd (macro-function fun))
                (t1expr (cmp-expand-macro fd fun (copy-list args))))
               (t (t1ordinary form))))
            ((consp fun) (t1ordinary form))
            (t (cmperr "~s is illegal function." fun)))))))
  nil)

;; Evaluates FORM at compile time when the situations ask for it.
(defun maybe-eval (default-action form)
  (when (and (null default-action) (consp form) (symbolp (car form)))
    (setq default-action (get (car form) 'eval-at-compile)))
  (when (if (eq *eval-when-defaults* :defaults)
            default-action
            (and (consp *eval-when-defaults*) (member 'compile *eval-when-defaults*)))
    (when form (cmp-eval form))
    t))

(defun t1eval-when (args)
  (when (endp args) (too-few-args 'eval-when 1 0))
  (check-proper-list (car args) "situation list")
  (dolist (situation (car args))
    (unless (member situation '(load compile eval))
      (cmperr "The EVAL-WHEN situation ~s is illegal." situation)))
  (let ((*eval-when-defaults* (car args)))
    (cond ((member 'load *eval-when-defaults*) (t1progn (cdr args)))
          ((member 'compile *eval-when-defaults*) (cmp-eval (cons 'progn (cdr args)))))))

(defun t1progn (args)
  (if (equal (car args) ''compile)
      (let ((*compile-ordinaries* t)) (t1progn (cdr args)))
      (dolist (form args) (t1expr form))))

;;; Writing the module

;; One more address for VVi, counted from 0.
(defun add-address (prefix number)
  (push (list prefix number) *vaddress-list*)
  (prog1 *vind* (incf *vind*)))

(defun ctop-write (name)
  (let* ((*function-links* nil) (*c-vars* nil) (*volatile* " VOL ") (*vaddress-list* nil)
         (*vind* 0) (*inits* nil) (*current-form* nil)
         (entries (reverse *top-level-forms*))
         (*native-twins* (native-twins entries)) (*twin-call-stubs* nil))
    (wt-nl1 "init_" name "(){do_init(VV);}")
    (dolist (walk '(t2 t3))
      (dolist (entry entries)
        (let ((*current-form* entry))
          (setq *first-error* t)
          (let ((handler (get (car entry) walk)))
            (when handler
              (if (and (eq walk 't3) (member (car entry) '(defun defmacro)))
                  (wt-function-text #'(lambda () (apply handler (cdr entry))))
                  (apply handler (cdr entry))))))))
    (do () ((endp *local-funs*)) (apply #'t3local-fun (pop *local-funs*)))
    (dolist (x *global-entries*) (apply #'wt-global-entry x))
    (dolist (x *function-links*) (wt-function-link x))
    (dolist (x (reverse *twin-call-stubs*)) (apply #'wt-twin-call-stub x))
    (dolist (fun *closures*) (wt-h "static void LC" (fun-cfun fun) "(object *);"))
    (dolist (x *reservations*) (wt-h "#define VM" (car x) " " (cdr x)))
    ;; The last slot holds the data block; the vector has a slot for every
    ;; address.
    (push-data-incf nil)
    (dotimes (i (- *vind* *next-vv* 1)) (push-data-incf nil))
    (wt-h "static char * VVi[" (1+ *next-vv*) "]={")
    (wt-h "#define Cdata VV[" *next-vv* "]")
    (if (null *vaddress-list*)
        (wt-h "0")
        (do ((l (reverse *vaddress-list*) (cdr l))) ((endp l))
          (wt-h "(char *)(" (caar l) (cadar l) (if (cdr l) ")," ")"))))
    (wt-h "};")
    (wt-h "#define VV ((object *)VVi)")
    (wt-data-file)
    (dolist (x *function-links*)
      (let* ((suffix (cadr x)) (type (caddr x))
             (c-type (cond ((eq type 'proclaimed-closure)
                            (wt-h "static object *Lclptr" suffix ";")
                            "")
                           (type (rep-type type))
                           (t ""))))
        (if type
            (wt-h "static " c-type " LnkT" suffix "() ;")
            (wt-h "LINK_STUB_DECL(" suffix ");"))
        (wt-h "static " c-type " (*Lnk" suffix ")() = LnkT" suffix ";"))))
  nil)

;;; Native entries of the file's own functions

;; A function of the file that takes only required arguments, each held in
;; a C variable of type object or int, is written as a C function taking
;; those arguments natively (LI<n>), whose value-stack entry L<n> only
;; checks the count, unboxes and calls it: the kernel does that from a
;; record of the file's (the header's TWIN_ENTRY).  A call in the file whose
;; argument count agrees calls LI<n> directly while the call's link cell
;; holds L<n>: that is, while the function the symbol names is this one
;; and fast links are on.  The cell is reset when the function is
;; redefined, traced or fast links are turned off, and the call then goes
;; through the cell on the value stack as any other.  Both entries leave
;; every value on the value stack and frame it alike; the native entry
;; also returns the first value (NIL when there is none).
(defvar *native-twins* nil)
;; True while the head of a native entry is written: its required
;; parameters are bound from its C parameters P0, P1...
(defvar *twin-entry* nil)
;; True while the body of a native entry is written: besides leaving its
;; values on the value stack it returns the first, which a call in C
;; that wants only that one takes without reading the stack.
(defvar *twin-body* nil)
(defconstant *native-twin-args-limit* 10)

;; The argument types of the native entry of a definition, FIXNUM for an
;; int and T for an object, or :NONE when it has none.
(defun native-twin-types (fname cfun lambda-expr)
  (let ((ll (lambda-list lambda-expr)) (types nil))
    (if (and (numberp cfun) (symbolp fname)
             (not (get fname 'no-global-entry))
             (not (get fname 'proclaimed-function))
             (not (get fname 'fixed-args))
             (not (get fname 'proclaimed-closure))
             (not (vararg-p fname))
             (not (assoc fname *inline-functions*))
             (ll-requireds-only-p ll)
             (<= (length (ll-requireds ll)) *native-twin-args-limit*)
             (dolist (var (ll-requireds ll) t)
               (case (c2var-kind var)
                 (fixnum (push 'fixnum types))
                 (object (push t types))
                 (t (return nil)))))
        (nreverse types)
        :none)))

;; (fname cfun . types) for each function of ENTRIES that has a native
;; entry, the last definition of a name standing for it.
(defun native-twins (entries)
  (let ((twins nil))
    (unless *compiler-push-events*
      (dolist (entry entries)
        (when (eq (car entry) 'defun)
          (let* ((fname (cadr entry)) (cfun (caddr entry))
                 (types (native-twin-types fname cfun (cadddr entry))))
            (setq twins (remove fname twins :key #'car))
            (unless (eq types :none) (push (list* fname cfun types) twins))))))
    twins))

;; The native entry of FNAME's definition numbered CFUN, or NIL.
(defun native-twin (fname &optional cfun)
  (let ((twin (assoc fname *native-twins*)))
    (and twin (or (null cfun) (eql (cadr twin) cfun)) twin)))

;;; DEFUN, pass 1

(defun t1defun (args &aux (*sharp-commas* nil))
  (when (or (endp args) (endp (cdr args))) (too-few-args 'defun 2 (length args)))
  (cmpck (not (symbolp (car args))) "The function name ~s is not a symbol." (car args))
  ;; Evaluated, the definition tells CLEAR-COMPILER-PROPERTIES itself.
  (unless (maybe-eval nil (cons 'defun args)) (note-constructor-definition (car args)))
  (let ((fname (car args)) (definition (cdr args)))
    (let ((*inline-expanding* (list fname)) (*twin-self* fname) (*twin-assumed* nil))
      (loop (unless (setq args (t1defun-pass1-held args)) (return))))
    ;; A definition made while its name is proclaimed INLINE is kept with
    ;; the function when the file is loaded (T2DEFUN), for other files.
    (push (list fname definition nil
                (and (get fname 'cmp-inline) (not (get fname 'cmp-notinline))
                     (cadddr (car *top-level-forms*))))
          *inline-definitions*)))

;; Pass 1 of one definition: NIL when it is done, or the rewritten
;; definition that must go through pass 1 again.
(defun t1defun-pass1 (args)
  (setq *non-package-operation* t *local-functions* nil)
  (let* ((fname (car args)) (cfun (or (get fname 'ufun) (next-cfun)))
         (lambda-expr nil) (sp nil))
    (let ((*vars* nil) (*funs* nil) (*blocks* nil) (*tags* nil) (*special-binding* nil)
          (setjmps *setjmps*))
      (setq lambda-expr (c1lambda-expr (cdr args) fname))
      (unless (eql setjmps *setjmps*) (setf (info-volatile (lambda-info lambda-expr)) t))
      (check-downward (info-referred-vars (lambda-info lambda-expr)))
      (setq sp *special-binding*))
    (let* ((ll (lambda-list lambda-expr)) (requireds (ll-requireds ll)))
      (when (get fname 'fixed-args)
        (si::putprop fname (length requireds) 'fixed-args)
        (proclaim `(function ,fname ,(make-list (length requireds) :initial-element t) t)))
      (when (and (get fname 'proclaimed-function)
                 (ll-requireds-only-p ll)
                 (<= (length requireds) 63))
        (let ((bindings nil) (unsuitable nil) (covered t)
              (arg-types (get fname 'proclaimed-arg-types))
              (changed (info-changed-vars (lambda-info lambda-expr))))
          (do ((vs requireds (cdr vs)) (ts arg-types (cdr ts)))
              ((or (endp vs) (endp ts)) (setq covered (and (endp vs) (endp ts))))
            (let ((var (car vs)) (type (car ts)))
              (when (eq type '*) (setq covered nil) (return))
              (when (or (not (or (eq (var-kind var) 'lexical)
                                 (and (eq (var-kind var) 'special) (eq (var-type var) t))))
                        (var-ref-ccb var)
                        (eq (var-loc var) 'clb))
                (push (list (var-name var) (gensym)) bindings))
              (when (or (null (type-and type (var-type var)))
                        (and (not (member type '(fixnum character long-float short-float)))
                             (member var changed)
                             (not (eq (var-loc var) 'object))
                             (not *c-gc*)))
                (unless bindings
                  (cmpwarn "Calls to ~a will be VERY SLOW. Recommend not to proclaim.  ~%;;The arg caused the problem. ~a"
                           fname (var-name var)))
                (setq unsuitable t))))
          (when covered
            (when bindings (return-from t1defun-pass1 (cmpfix-args args (nreverse bindings))))
            (when (and (not unsuitable) (numberp cfun))
              (push (list fname arg-types (get fname 'proclaimed-return-type) 3
                          (make-inline-string cfun arg-types))
                    *inline-functions*)))))
      (when (twin-result-rerun-p fname cfun lambda-expr)
        (return-from t1defun-pass1 args))
      (add-word-entry fname cfun lambda-expr)
      (add-twin-result fname cfun lambda-expr)
      (add-load-time-sharp-comma)
      (push (list 'defun fname cfun lambda-expr (lambda-doc lambda-expr) sp) *top-level-forms*)
      (push (cons fname cfun) *global-funs*)
      nil)))

;;; Native entries that return a word.  A function of the file with a
;;; native entry (NATIVE-TWIN-TYPES) whose every value is one fixnum, or
;;; one integer within a word, by its parameters' declarations and its
;;; operators' ranges, has LI<n> return that word; its value-stack entry
;;; boxes it.  A call of the function counts for nothing in its own body's
;;; type (SINGLE-VALUE-TYPE), since it gives what the function gives: when
;;; the body calls itself, pass 1 runs again with those calls typed so, and
;;; the type must come out within the one assumed, else a third run drops
;;; the assumption; the messages are the first run's.  A later call in
;;; the file is typed so too.  A call made while the link cell holds
;;; another function (redefined, traced) checks that the value is of the
;;; type the file's definition promised (C2CALL-TWIN).

;; The name of the definition pass 1 is compiling, the type its calls of
;; itself are given (NIL in the first run, :NONE where none holds), whether
;; it calls itself, and whether pass 1 must run again.
(defvar *twin-self* nil)
(defvar *twin-assumed* nil)
(defvar *twin-self-called* nil)
(defvar *twin-rerun* nil)
;; (info . type) of each call SINGLE-VALUE-TYPE found of a narrower type.
(defvar *twin-narrowings* nil)

;; The type of a call of FNAME (GET-RETURN-TYPE), or NIL.
(defun twin-result-type (fname)
  (cond ((not (inline-possible fname)) nil)
        ((eq fname *twin-self*)
         (setq *twin-self-called* t)
         (and (not (eq *twin-assumed* :none)) *twin-assumed*))
        (t (caddr (assoc fname *twin-result-types*)))))

;; The type of every value of FNAME's definition numbered CFUN where its
;; native entry may return it as a word, else NIL.
(defun twin-result-value-type (fname cfun lambda-expr)
  (unless (or *compiler-push-events* (eq *twin-assumed* :none)
              (assoc fname *twin-result-types*)
              (eq (native-twin-types fname cfun lambda-expr) :none))
    (let ((type (single-value-type (lambda-body lambda-expr) fname)))
      (and (not (eq type :self)) (member (word-entry-kind type) '(fixnum int64)) type))))

;; After pass 1 of a definition: whether it must run again, with its calls
;; of itself typed (or no longer typed) by *TWIN-ASSUMED*.
(defun twin-result-rerun-p (fname cfun lambda-expr)
  (let ((type (twin-result-value-type fname cfun lambda-expr)))
    (cond ((eq *twin-assumed* :none) nil)
          ((null *twin-assumed*)
           (when (and type *twin-self-called*) (setq *twin-assumed* type *twin-rerun* t)))
          ((and type (type>= *twin-assumed* type)) nil)
          (t (setq *twin-assumed* :none *twin-rerun* t)))))

(defun add-twin-result (fname cfun lambda-expr)
  (let ((entry (assoc fname *twin-result-types*)) (*twin-narrowings* nil))
    (if entry
        (setf (cdr entry) (list nil nil (twin-promised-type entry)))
        (let ((type (twin-result-value-type fname cfun lambda-expr)))
          (when type
            (push (list fname cfun type) *twin-result-types*)
            (dolist (n *twin-narrowings*) (setf (info-type (car n)) (cdr n))))))))

;; Pass 1 of a definition.  A run again under an assumption on its calls
;; of itself starts from the state the first started from, and repeats
;; its messages, which are not shown again, unless the run leaves by an
;; error the first did not meet.
(defun t1defun-pass1-held (args)
  (let ((*twin-self-called* nil) (*twin-rerun* nil)
        (sharp-commas *sharp-commas*) (cfun *next-cfun*) (next nil))
    (if (null *twin-assumed*)
        (setq next (t1defun-pass1 args))
        (let ((held (make-string-output-stream)) (done nil))
          (unwind-protect
               (let ((*standard-output* held))
                 (setq next (t1defun-pass1 args) done t))
            (unless done (write-string (get-output-stream-string held) *standard-output*)))))
    (when *twin-rerun* (setq *sharp-commas* sharp-commas *next-cfun* cfun))
    next))

;; The kind of word the native entry TWIN returns, FIXNUM or INT64, or NIL
;; where it returns an object.
(defun twin-result-kind (twin)
  (let ((entry (assoc (car twin) *twin-result-types*)))
    (and entry (eql (cadr entry) (cadr twin)) (word-entry-kind (caddr entry)))))

;; Whether the c1 call FORM is of a function whose native entry returns a
;; word.
(defun twin-word-call-p (form)
  (let* ((fname (c1-call-global-fname form)) (twin (native-twin fname)))
    (and twin (inline-possible fname) (twin-result-kind twin))))

;; The type calls of FNAME compiled in the file were given by a definition
;; of it whose native entry returns a word (the entry of
;; *TWIN-RESULT-TYPES*), and its kind, or NIL.
(defun twin-promised-type (entry) (or (caddr entry) (cadddr entry)))
(defun twin-promised-kind (fname)
  (let ((entry (assoc fname *twin-result-types*)))
    (and entry (word-entry-kind (twin-promised-type entry)))))

;;; Entries in machine words.  A function of the file that is not
;;; proclaimed, whose parameters are all required (at most ten), each
;;; declared of a type that lives unboxed as a fixnum, an int64_t or a
;;; double, and whose value is one number of such a type, one of them at
;;; least an int64_t or a double, gets an inline entry as a proclaimed
;;; function does: LI<n> takes and returns them unboxed, and a call in the
;;; file whose arguments are known to be of those types calls it directly,
;;; its value typed by the definition: a call within a file may take the
;;; definition the file makes, and a NOTINLINE declaration keeps the call
;;; through the symbol's function.  The value-stack entry L<n>, which
;;; FUNCALL, APPLY and the other files call through the symbol, unboxes
;;; the arguments, calls LI<n> and boxes the value.  A name defined twice
;;; in the file gets no such entry.

(defun word-entry-kind (type)
  (cond ((member type '(nil t)) nil)
        ((type>= 'fixnum type) 'fixnum)
        ((type>= 'int64 type) 'int64)
        ((type>= 'long-float type) 'long-float)))

;; The type of the value of the c1 FORM where it surely gives one value,
;; else NIL: the value of a conditional is of the narrowest type that
;; holds both branches' where both are integers within a word, or both of
;; one type.  In the body of SELF a call of SELF gives :SELF, what the
;; function gives, which adds nothing to the other branch's type; so does a
;; GO or a TAGBODY that ends in one, which give no value; there a block's
;; value is its body's or that of a RETURN-FROM it, and + - * 1+ 1- of
;; integers of known ranges have the range of their values.
(defun single-value-type (form &optional self)
  (case (c1form-kind form)
    ((location var modular-integer) (info-type (c1form-info form)))
    (call-global (let* ((fname (c1-call-global-fname form)) (rt (get fname 'return-type)))
                   (cond ((and self (eq fname self)) :self)
                         ((and rt (not (eq rt '*)) (not (and (consp rt) (eq (car rt) 'values))))
                          (let ((type (info-type (c1form-info form))))
                            ;; + - * 1+ 1- of integers of known ranges: the
                            ;; call is typed by the range where the entry
                            ;; returns the word (ADD-TWIN-RESULT), so that it
                            ;; is computed in a word there.
                            (when (and self (member type '(t integer)) (member fname '(+ - * 1+ 1-))
                                       (inline-possible fname))
                              (let ((r (forms-word-range fname (c1-call-global-forms form))))
                                (when r
                                  (setq type (interval-type (car r) (cadr r)))
                                  (push (cons (c1form-info form) type) *twin-narrowings*))))
                            type)))))
    (if (value-type-union (single-value-type (c1-if-then form) self)
                          (single-value-type (c1-if-else form) self)))
    (progn (single-value-type (car (last (c1-progn-forms form))) self))
    ((let let*) (single-value-type (c1-let-body form) self))
    (decl-body (single-value-type (c1-decl-body-body form) self))
    (go (and self :self))
    (tagbody (let ((last (car (last (c1-tagbody-body form)))))
               (and self (consp last) (eq (c1form-kind last) 'go) :self)))
    (block (when self
             (let ((type (single-value-type (c1-block-body form) self)))
               (dolist (r (block-returns (c1-block-blk form) (c1-block-body form)) type)
                 (setq type (value-type-union type (single-value-type (c1-return-from-value r) self)))))))))

;; The type of a value of either of types A and B (of SINGLE-VALUE-TYPE).
(defun value-type-union (a b)
  (cond ((or (null a) (null b)) nil)
        ((eq a :self) b)
        ((eq b :self) a)
        ((type>= a b) a)
        ((type>= b a) b)
        (t (let ((r (type-interval a)) (s (type-interval b)))
             (and r s (interval-type (min (car r) (car s)) (max (cadr r) (cadr s))))))))

;; The RETURN-FROM forms of the block BLK within the c1 FORM.
(defun block-returns (blk form)
  (let ((seen (make-hash-table :test 'eq)) (found nil))
    (labels ((walk (x)
               (when (and (consp x) (not (gethash x seen)))
                 (setf (gethash x seen) t)
                 (when (and (eq (car x) 'return-from) (consp (cdr x)) (info-p (cadr x))
                            (eq (c1-return-from-blk x) blk))
                   (push x found))
                 (walk (car x))
                 (walk (cdr x)))))
      (walk form))
    found))

(defun add-word-entry (fname cfun lambda-expr)
  (let* ((ll (lambda-list lambda-expr)) (requireds (ll-requireds ll))
         (body (lambda-body lambda-expr))
         (type (single-value-type body))
         (result (word-entry-kind type))
         (kinds (mapcar #'(lambda (var)
                            (and (eq (var-kind var) 'lexical) (not (var-ref-ccb var))
                                 (not (member (var-loc var) '(clb object)))
                                 (word-entry-kind (var-type var))))
                        requireds)))
    (cond ((assoc fname *word-entry-types*)
           (setq *inline-functions* (remove fname *inline-functions* :key #'car))
           (setf (cdr (assoc fname *word-entry-types*)) nil))
          ((and (numberp cfun) (not *compiler-push-events*)
                (not (assoc fname *global-funs*)) (not (assoc fname *inline-functions*))
                (notany #'(lambda (p) (get fname p))
                        '(no-global-entry proclaimed-function fixed-args proclaimed-closure
                          cmp-notinline))
                (ll-requireds-only-p ll) (<= (length requireds) *native-twin-args-limit*)
                result (every #'identity kinds)
                (intersection '(int64 long-float) (cons result kinds)))
           (push (list* fname type (mapcar #'var-type requireds)) *word-entry-types*)
           (push (cons fname (make-inline-entry kinds result '(ans set) (make-inline-string cfun kinds)))
                 *inline-functions*)))))

;; The type of the value of FNAME's entry in machine words, or NIL.
(defun word-entry-type (fname)
  (and (inline-possible fname) (cadr (assoc fname *word-entry-types*))))

;; Whether the argument forms ARGS of a call of FNAME are of the types its
;; parameters are declared, where it has an entry in machine words: a call
;; of other arguments goes through the symbol, as one of a function of no
;; such entry.
(defun word-entry-args-fit-p (fname args)
  (let ((entry (assoc fname *word-entry-types*)))
    (or (null entry)
        (and (= (length args) (length (cddr entry)))
             (every #'(lambda (type form) (type>= type (info-type (c1form-info form))))
                    (cddr entry) args)))))

;; The definition with each variable of BINDINGS, (variable gensym),
;; replaced by its gensym in the lambda list and bound from it by &AUX.
(defun cmpfix-args (args bindings)
  (let* ((ll (cadr args)) (tail (member '&aux ll))
         (head (mapcar #'(lambda (x)
                           (let ((b (assoc x bindings))) (if b (cadr b) x)))
                       (ldiff ll tail))))
    (list* (car args)
           (append head '(&aux) (mapcar #'(lambda (b) (list (car b) (cadr b))) bindings)
                   (cdr tail))
           (cddr args))))

(defun make-inline-string (cfun arg-types)
  (if (null arg-types)
      (format nil "LI~d()" cfun)
      (let ((s (make-array 100 :element-type 'string-char :fill-pointer 0 :adjustable t))
            (k (1- (length arg-types))))
        (format s "LI~d(" cfun)
        (dotimes (i k) (format s "#~d," i))
        (format s "#~d)" k)
        s)))

;;; DEFUN, pass 2: declarations and init forms

(defun f-type (x)
  (when (var-p x) (setq x (var-type x)))
  (if (and x (not (eq x '*)) (type>= 'fixnum x)) +sfun-fixnum+ +sfun-object+))

;;; The descriptors of compiled functions, in the encodings that the table
;;; of include/cmpinclude.h defines and the kernel's call routines read: a
;;; fixed-argument descriptor (the count, the result type and each
;;; argument's type) and a variable-argument one (the least and the
;;; greatest count).  The macros that place the fields are made from that
;;; table by the build (generated/descriptors.lsp).
(defun proclaimed-argd (arg-types return-type)
  (let ((argd (sfun-descriptor (length arg-types) (f-type return-type))) (i 0))
    (dolist (x arg-types argd)
      (setq argd (logior argd (sfun-arg-type-bits i (f-type x))))
      (incf i))))

(defun vfun-argd (least greatest) (vfun-descriptor least greatest))

(defun maxargs (lambda-list)
  (if (or (ll-rest lambda-list) (ll-allow-other-keys lambda-list))
      64
      (+ (length (ll-requireds lambda-list)) (length (ll-optionals lambda-list))
         (* 2 (length (ll-keys lambda-list))))))

(defun vararg-p (fname)
  (and (eq (get fname 'proclaimed-return-type) t)
       (every #'(lambda (x) (member x '(t *))) (get fname 'proclaimed-arg-types))))

(defun t2defun (fname cfun lambda-expr doc sp)
  (declare (ignore sp))
  (unless (get fname 'no-global-entry)
    (when doc (add-init `(si::putprop ',fname ,doc 'si::function-documentation)))
    (cond ((wt-if-proclaimed fname cfun lambda-expr))
          ((vararg-p fname)
           (wt-vfun-declaration cfun (lambda-list lambda-expr))
           (let* ((ll (lambda-list lambda-expr))
                  (a (add-address "LI" cfun))
                  (d (vfun-argd (length (ll-requireds ll)) (maxargs ll))))
             (if (ll-key-flag ll)
                 (add-init `(si::mfvfun-key ',fname ,a ,d
                                            ,(add-address (format nil "&LI~akey" cfun) "")))
                 (add-init `(si::mfvfun ',fname ,a ,d)))))
          ((numberp cfun)
           (cond ((native-twin fname cfun)
                  (wt-h "TWIN_ENTRY_DECL(" cfun ");")
                  (wt-h "static " (rep-type (twin-result-kind (native-twin fname cfun)))
                        "LI" cfun "();"))
                 (t (wt-h "static L" cfun "();")))
           (add-init `(si::mf ',fname ,(add-address "L" cfun))))
          (t
           (wt-h cfun "();")
           (add-init `(si::mf ',fname ,(add-address "" cfun)))))
    (let ((kept (find lambda-expr *inline-definitions* :key #'cadddr)))
      (when kept
        (let ((symbols (definition-symbols (cadr kept))))
          (unless (eq symbols :opaque)
            (add-init `(si::putprop ',fname (list* (symbol-function ',fname) ',(cadr kept) ',symbols)
                                    'si::inline-expansion)))))))
  (when (< *space* 2) (si::putprop fname t 'debug-prop)))

;; A VFUN that reads arguments with a va_list is declared with a prototype,
;; which a definition with an ellipsis needs.
(defun wt-vfun-declaration (cfun lambda-list)
  (if (not (ll-requireds-only-p lambda-list))
      (wt-h "static object LI" cfun "(object,...);")
      (wt-h "static object LI" cfun "();")))

(defun wt-if-proclaimed (fname cfun lambda-expr)
  (when (fast-link-proclaimed-type-p fname)
    (let ((arg-types (get fname 'proclaimed-arg-types)))
      (cond ((assoc fname *inline-functions*)
             (add-init `(si::mfsfun ',fname ,(add-address "LI" cfun)
                                    ,(proclaimed-argd arg-types
                                                      (get fname 'proclaimed-return-type))))
             t)
            ((not (member '* arg-types))
             (let ((n (length (ll-requireds (lambda-list lambda-expr)))))
               (if (= n (length arg-types))
                   (cmpwarn " ~a is proclaimed but not in *inline-functions* ~
        ~%T1defun could not assure suitability of args for C call" fname)
                   (cmpwarn "~%;; ~a Number of proclaimed args was ~a. ~
                          ~%;;Its definition had ~a." fname (length arg-types) n)))
             nil)))))

;;; DEFUN, pass 3: the C function

(defun t3defun (fname cfun lambda-expr doc sp)
  (declare (ignore doc))
  (let ((*current-form* (list 'defun fname))
        (*volatile* (volatile (lambda-info lambda-expr)))
        (*downward-closures* nil)
        (inline-entry nil))
    (dolist (x *inline-functions*)
      (unless (typep (fourth x) 'fixnum) (error "Old style inline"))
      (when (and (null inline-entry) (eq (car x) fname) (null (nthcdr 5 x)))
        (setq inline-entry x)))
    (let ((vars (info-referred-vars (lambda-info lambda-expr))))
      (cond (inline-entry
             (unless (fast-link-proclaimed-type-p fname)
               (push (list fname cfun (cadr inline-entry) (caddr inline-entry)) *global-entries*))
             (analyze-regs vars 0)
             (t3defun-aux #'t3defun-local-entry
                          (case (caddr inline-entry)
                            (fixnum 'return-fixnum)
                            (int64 'return-int64)
                            (character 'return-character)
                            (long-float 'return-long-float)
                            (short-float 'return-short-float)
                            (t 'return-object))
                          fname cfun lambda-expr sp inline-entry))
            ((vararg-p fname)
             (analyze-regs vars 0)
             (t3defun-aux #'t3defun-vararg 'return-object fname cfun lambda-expr sp))
            (t
             (analyze-regs vars 2)
             (let ((twin (native-twin fname cfun)))
               (t3defun-aux (if twin #'t3defun-twin #'t3defun-normal)
                            (case (and twin (twin-result-kind twin))
                              (fixnum 'return-fixnum)
                              (int64 'return-int64)
                              (t 'return))
                            fname cfun lambda-expr sp)))))
    (wt-downward-closure-macro cfun)
    (add-debug-info fname lambda-expr
                    (and (native-twin fname cfun) (ll-requireds (lambda-list lambda-expr))))))

;; The frame state of one C function.
(defmacro with-function-frame ((exit &rest more) &body body)
  `(let* ((*exit* ,exit) (*value-to-go* *exit*) (*unwind-exit* (list *exit*))
          (*c-vars* nil) (*vs* 0) (*max-vs* 0) (*cs* 0)
          (*reservation-cmacro* (next-cmacro))
          (*sup-used* nil) (*restore-avma* nil) (*base-used* nil) (*twin-body* nil)
          (*shared-return* nil)
          ,@more)
     ,@body))

(defun t3defun-aux (f exit &rest args)
  (with-function-frame (exit (*level* 0) (*ccb-vs* 0) (*clink* nil))
    (apply f args)))

;; The frame checks after a value-stack function's head.
(defun wt-frame-checks (m sp)
  (if *safe-compile*
      (wt-nl "vs_reserve(VM" m ");")
      (wt-nl "vs_check;"))
  (when sp (wt-nl "bds_check;"))
  (when *compiler-push-events* (wt-nl "ihs_check;")))

;; After a value-stack function: its frame size and the declarations of its
;; C variables.
(defun wt-frame-macros (m)
  (push (cons m *max-vs*) *reservations*)
  (wt-h "#define VC" m)
  (wt-cvars))

;; The body of a value-stack function after its head: its frame starts at
;; base-place (vs_base for a value-stack entry, vs_top for a native one).
;; BASE and SUP are set once, before any frame is pushed, and never
;; assigned again, so a jump back into the function finds them intact
;; without volatile, which would cost a store and a reload at every use.
(defun t3defun-body (fname cfun lambda-expr sp base-place)
  (let ((m *reservation-cmacro*))
    (wt-nl1 "{register object *base=" base-place ";")
    (assign-down-vars (info-referred-vars (lambda-info lambda-expr)) cfun 't3defun)
    (wt-nl "register object *sup=base+VM" m ";")
    (wt " VC" m)
    (wt-frame-checks m sp)
    (setq *shared-return* (list *level*))
    (c2lambda-expr (lambda-list lambda-expr) (lambda-body lambda-expr) fname)
    (shared-return-exit)
    (wt-nl1 "}")
    (wt-frame-macros m)))

(defun t3defun-normal (fname cfun lambda-expr sp)
  (wt-comment "function definition for " fname)
  (if (numberp cfun) (wt-nl1 "static L" cfun "()") (wt-nl1 cfun "()"))
  (t3defun-body fname cfun lambda-expr sp "vs_base"))

(defun t3defun-twin (fname cfun lambda-expr sp)
  (let* ((twin (native-twin fname cfun)) (types (cddr twin)) (n (length types))
         (result (twin-result-kind twin))
         (*twin-entry* t) (*twin-body* t))
    (wt-comment "function definition for " fname)
    (wt-nl1 "static " (rep-type result) "LI" cfun "(")
    (dotimes (k n) (wt (if (= k 0) "" ",") "P" k))
    (wt ")")
    (when types
      (wt-nl1)
      (let ((k 0))
        (dolist (type types)
          (wt (if (eq type 'fixnum) "int " "object ") "P" k ";")
          (incf k))))
    (t3defun-body fname cfun lambda-expr sp "vs_top")
    ;; A word is returned as a local entry returns it (its frame's VMR).
    (when result
      (wt-h "#define VMR" *reservation-cmacro* "(VMT" *reservation-cmacro* ") vs_top=base ; return(VMT"
            *reservation-cmacro* ");"))
    ;; The value-stack entry, a record the kernel's entry reads (the
    ;; header's TWIN_ENTRY): the native entry's frame follows the
    ;; arguments, as the rest of a value-stack function's frame would.
    (wt-comment "global entry for the function " fname)
    (let ((ints 0))
      (dotimes (k n) (when (eq (nth k types) 'fixnum) (setq ints (logior ints (ash 1 k)))))
      (wt-nl1 "TWIN_ENTRY(" cfun "," n "," ints "," (if (args-checked-p) 1 0) ","
              (case result (fixnum "TWIN_INT") (int64 "TWIN_INT64") (t "TWIN_OBJECT")) ");"))))

;; After the call of a native entry from its value-stack entry, the slots
;; that passed the arguments (from FIRST below N) are cleared: they lie in
;; the caller's frame, which reads only the values, and an argument left
;; there, a list the caller has done with, would be kept alive by every
;; collection until the caller wrote the slot again or returned.  GUARD:
;; only when the values lie above them, which they do unless the entry was
;; called with too few arguments at safety 0.
(defun wt-clear-arguments (first n guard)
  (when (< first n)
    (wt-nl)
    (when guard (wt "if(vs_base>=base+" n ")"))
    (do ((k first (1+ k))) ((>= k n)) (wt "base[" k "]="))
    (wt "Cnil;")))

;; Gives each required parameter of a native entry its C variable and the
;; kind of its type; a special one is returned, with its data-vector slot,
;; to be bound after entry.
(defun native-requireds (requireds arg-types)
  (let ((specials nil))
    (do ((vs requireds (cdr vs)) (ts arg-types (cdr ts)))
        ((endp vs) (nreverse specials))
      (let ((var (car vs)))
        (when (eq (var-kind var) 'special) (push (cons var (var-loc var)) specials))
        (setf (var-kind var) (if (member (car ts) '(fixnum int64 character long-float short-float))
                                 (car ts)
                                 'object)
              (var-loc var) (next-cvar))))))

(defun wt-requireds (requireds arg-types)
  (declare (ignore arg-types))
  (do ((vs requireds (cdr vs))) ((endp vs))
    (wt "V" (var-loc (car vs)))
    (when (cdr vs) (wt ",")))
  (wt ")" #\Newline)
  (when requireds
    (wt-nl1)
    (do ((vs requireds (cdr vs))) ((endp vs))
      (let ((var (car vs)))
        (wt *volatile* (register var) (rep-type (var-kind var)) "V" (var-loc var) ";")))))

(defun t3defun-local-entry (fname cfun lambda-expr sp inline-entry)
  (let* ((requireds (ll-requireds (lambda-list lambda-expr)))
         (return-type (caddr inline-entry))
         (m *reservation-cmacro*)
         (specials (native-requireds requireds (cadr inline-entry)))
         (*tail-recursion-info* (and *do-tail-recursion* (cons fname requireds))))
    (wt-comment "local entry for function " fname)
    (wt-h "static " (rep-type return-type) "LI" cfun "();")
    (wt-nl1 "static " (rep-type return-type) "LI" cfun "(")
    (wt-requireds requireds (cadr inline-entry))
    (wt-nl1 "{" #\Tab)
    (assign-down-vars (info-referred-vars (lambda-info lambda-expr)) cfun 't3defun)
    (wt " VMB" m " VMS" m " VMV" m)
    (when sp (wt-nl "bds_check;"))
    (when *compiler-push-events* (wt-nl "ihs_check;"))
    (when *tail-recursion-info*
      (push 'tail-recursion-mark *unwind-exit*)
      (wt-nl1 "TTL:;"))
    (dolist (s specials)
      (wt-nl "bds_bind(VV[" (cdr s) "],V" (var-loc (car s)) ");")
      (push 'bds-bind *unwind-exit*)
      (setf (var-kind (car s)) 'special (var-loc (car s)) (cdr s)))
    (c2expr (lambda-body lambda-expr))
    (wt-nl1 "}")
    (wt-v*-macros m return-type)))

(defun wt-v*-macros (m return-type)
  (declare (ignore return-type))
  (let ((s *max-vs*))
    (push (cons m s) *reservations*)
    ;; The C variables are declared even when the frame needs no base.
    (if (and (eql s 0) (not *sup-used*) (not *base-used*))
        (wt-h "#define VMB" m)
        (wt-h "#define VMB" m " " "register object *base=vs_top;"))
    (wt-cvars)
    ;; Set once before any frame is pushed: no volatile (see T3DEFUN-BODY).
    (cond (*sup-used*
           (wt-h "#define VMS" m " " " register object *sup=vs_top+" s ";vs_top=sup;"))
          ((eql s 0) (wt-h "#define VMS" m))
          (t (wt-h "#define VMS" m " vs_top += " s ";")))
    (cond ((eql s 0) (wt-h "#define VMV" m))
          (*safe-compile* (wt-h "#define VMV" m " vs_reserve(" s ");"))
          (t (wt-h "#define VMV" m " vs_check;")))
    (if (eql s 0)
        (wt-h "#define VMR" m "(VMT" m ") return(VMT" m ");")
        (wt-h "#define VMR" m "(VMT" m ") vs_top=base ; return(VMT" m ");"))))

;; A slot for a parameter that has no C variable of its own.
(defun set-up-var-cvs (var)
  (setf (var-ref var) (if *vararg-use-vs* (vs-push) (cvs-push))))

(defun vararg-slot () (if *vararg-use-vs* (vs-push) (cvs-push)))

;; The binding of a parameter in one of two alternative branches: what the
;; first leaves on the compile-time state is dropped, so that a special
;; variable is unbound once on exit.
(defmacro alternative-binding (&body body)
  `(let ((*clink* *clink*) (*unwind-exit* *unwind-exit*) (*ccb-vs* *ccb-vs*))
     ,@body))

(defun bind-unless-dummy (var loc)
  (when (and var (not (eq (var-kind var) 'dummy))) (c2bind-loc var loc)))

;; The defaults table entry of a keyword parameter: -1 computed by the
;; function, -2 NIL, else the data-vector slot of the constant default.
(defun key-default-code (key)
  (let ((init (key-init key)) (svar (key-svar key)))
    (if (or (not (eq (c1form-kind init) 'location))
            (and svar (not (eq (var-kind svar) 'dummy))))
        -1
        (let ((loc (c1-location-loc init)))
          (cond ((null loc) -2)
                ((eq loc t) (add-object t))
                ((loc-head-p loc 'vv) (loc-vv-index loc))
                ((loc-head-p loc 'fixnum-value)
                 (or (loc-constant-slot loc) (add-object (loc-constant-value loc))))
                ((and (consp loc) (member (car loc) '(character-value long-float-value
                                                      short-float-value)))
                 (loc-constant-slot loc))
                (t (baboon)))))))

;; A VFUN entry: native arguments counted by VFUN_NARGS.  The optional,
;; rest and keyword arguments are read with a va_list; a function without
;; required parameters names its first argument FIRST and starts the list
;; at it.  After its head the entry is written in three steps: PARSE gives
;; each parameter its C variable or slot, CHECK refuses a wrong number of
;; arguments, BIND binds every parameter from its argument or its default.

(defun t3defun-vararg (fname cfun lambda-expr sp)
  (let* ((*vararg-use-vs* nil) (*inline-blocks* 0)
         (ll (lambda-list lambda-expr)) (requireds (ll-requireds ll))
         (opt (not (ll-requireds-only-p ll)))
         (m *reservation-cmacro*)
         (params (mapcar #'(lambda (v) (declare (ignore v)) (next-cvar)) requireds))
         (*tail-recursion-info* (and *do-tail-recursion* (not opt)
                                     (notany #'var-ref-ccb requireds)
                                     (cons fname requireds))))
    (wt-comment "local entry for function " fname)
    (wt-vfun-declaration cfun ll)
    (wt-vfun-head cfun params opt)
    (wt-nl1 "{" #\Tab)
    (when opt (wt-nl "va_list ap;"))
    (wt-nl "int narg = VFUN_NARGS;")
    (assign-down-vars (info-referred-vars (lambda-info lambda-expr)) cfun 't3defun)
    (wt " VMB" m " VMS" m " VMV" m)
    (when sp (wt-nl "bds_check;"))
    (when *compiler-push-events* (wt-nl "ihs_check;"))
    (let ((block-p (vararg-parse ll)))
      (vararg-check ll fname)
      (vararg-bind ll params cfun)
      (when *tail-recursion-info*
        (push 'tail-recursion-mark *unwind-exit*)
        (wt-nl1 "TTL:;"))
      (c2expr (lambda-body lambda-expr))
      (when block-p (wt "}"))
      (when (ll-key-flag ll) (wt-nl "}"))
      (close-inline-blocks)
      (wt-nl1 "}")
      (wt-v*-macros m (get fname 'proclaimed-return-type)))))

;; The C function's name and parameters: the required arguments, and the
;; ellipsis where more may follow (with a first parameter to start the
;; va_list from when no argument is required).
(defun wt-vfun-head (cfun params opt)
  (wt-nl1 "static object LI" cfun "(")
  (cond (opt
         (dolist (n params) (wt "object V" n ","))
         (when (null params) (wt "object first,"))
         (wt "...)"))
        (t
         (do ((l params (cdr l))) ((endp l))
           (wt "V" (car l))
           (when (cdr l) (wt ",")))
         (wt ")")
         (when params
           (wt-nl "object ")
           (do ((l params (cdr l))) ((endp l))
             (wt "V" (car l))
             (when (cdr l) (wt ",")))
           (wt ";")))))

;; Parse: each parameter that may live in a C variable gets one, declared
;; in a C block opened for them all (returns whether it was opened); the
;; others get a slot, on the value stack when one of them lives across a
;; level boundary, else in the Vcs array.
(defun vararg-parse (ll)
  (let* ((vars (lambda-list-vars ll)) (block-p (declare-lambda-vars vars)))
    (when (some #'(lambda (var) (and var (eq (var-loc var) 'clb))) vars)
      (setq *vararg-use-vs* t))
    (dolist (var vars)
      (when (and var (member (var-kind var) '(lexical special))) (set-up-var-cvs var)))
    block-p))

;; Check: the count of arguments against the required ones and, for a
;; linked call, which jumps straight here, against the optional ones.
(defun vararg-check (ll fname)
  (let ((k (length (ll-requireds ll))))
    (cond ((ll-requireds-only-p ll)
           (wt-nl "if ( narg!= " k ") vfun_wrong_number_of_args(small_fixnum(" k "));"))
          ((or *safe-compile* *compiler-check-args*)
           ;; A wrong count is refused with the interpreter's report, naming
           ;; the function: no history entry may name it.
           (when (> k 0)
             (wt-nl "if(narg <" k ") FEtoo_few_arguments_of(VV[" (add-symbol fname) "],narg);"))
           (unless (or (ll-rest ll) (ll-key-flag ll))
             (wt-nl "if(narg >" (+ k (length (ll-optionals ll))) ") FEtoo_many_arguments_of(VV["
                    (add-symbol fname) "],narg);"))))))

;; Bind: the required parameters from the C parameters PARAMS, then the
;; others from the va_list, which is started once, at the first of them.
(defun vararg-bind (ll params cfun)
  (let ((k (length params)) (narg-set nil) (started nil))
    (flet ((narg-and-start ()
             (unless narg-set (wt-nl "narg= narg - " k ";") (setq narg-set t))
             (unless started
               (if params
                   (wt-nl "va_start(ap,V" (car (last params)) ");")
                   (wt-nl "VA_START_AT_FIRST(ap,first);"))
               (setq started t))))
      (do ((vs (ll-requireds ll) (cdr vs)) (ps params (cdr ps))) ((endp vs))
        (c2bind-loc (car vs) (list 'cvar (car ps))))
      (when (ll-optionals ll)
        (wt-nl "narg = narg - " k ";")
        (setq narg-set t)
        (vararg-bind-optionals (ll-optionals ll) #'narg-and-start))
      (when (ll-rest ll)
        (narg-and-start)
        (vararg-bind-rest (ll-rest ll) (ll-keys ll)))
      (when (ll-key-flag ll)
        (narg-and-start)
        (wt-nl "{")
        (vararg-bind-keys ll cfun)))))

;; Each optional supplied is bound from the next argument and its
;; supplied-p to T; the first one missing jumps to the defaults of it and
;; of every later one.  START begins the va_list.
(defun vararg-bind-optionals (optionals start)
  (let ((labels nil) (first t))
    (dolist (o optionals)
      (let ((label (next-label)))
        (push label labels)
        (wt-nl "if (" (if first "" "--") "narg <= 0) ")
        (wt-go label)
        (wt-nl "else {")
        (when first (funcall start))
        (alternative-binding
          (c2bind-loc (optional-var o) '(next-var-arg))
          (wt "}")
          (bind-unless-dummy (optional-svar o) t))
        (setq first nil)))
    (let ((end (next-label)))
      (wt-nl "--narg; ")
      (wt-go end)
      (do ((os optionals (cdr os)) (ls (reverse labels) (cdr ls))) ((endp os))
        (wt-label (car ls))
        (c2bind-init (optional-var (car os)) (optional-init (car os)))
        (bind-unless-dummy (optional-svar (car os)) nil))
      (wt-label end))))

;; The rest list of the arguments left, on the C stack where it may be; with
;; keyword arguments they are still in the va_list, which the keyword parse
;; reads after the list is made.
(defun vararg-bind-rest (rest keys)
  (let* ((on-stack (or *rest-on-stack* (eq (var-type rest) :dynamic-extent)))
         (text (cond (keys (if on-stack
                               "(ALLOCA_CONS(narg),ON_STACK_MAKE_LIST(narg))"
                               "make_list(narg)"))
                     (on-stack "(ALLOCA_CONS(narg),ON_STACK_LIST_VECTOR(narg,ap))")
                     (t "list_vector_va(narg,ap)"))))
    (if (eq (var-kind rest) 'object)
        (wt-nl "V" (var-loc rest) " = " text ";")
        (c2bind-loc rest (list 'inline 0 text nil)))))

;; The keyword description (and defaults table) in the header, the parse of
;; the keyword arguments into slots, and each keyword parameter bound from
;; its slot or its default.
(defun vararg-bind-keys (ll cfun)
  (let* ((keys (ll-keys ll)) (rest (ll-rest ll))
         (codes (mapcar #'key-default-code keys)) (nkeys (length keys))
         (own-table (or (some #'(lambda (c) (not (eql c -2))) codes) (> nkeys 15)))
         (slots (mapcar #'(lambda (x) (declare (ignore x)) (vararg-slot)) keys)))
    (when own-table
      (wt-h "static object VK" cfun "defaults[" nkeys "]={")
      (do ((cs codes (cdr cs))) ((endp cs))
        (wt-h1 "(void *)") (wt-h1 (car cs))
        (when (cdr cs) (wt-h1 ",")))
      (wt-h1 "};"))
    (wt-h "static struct { short n,allow_other_keys;object *defaults;")
    (wt-h1 (format nil "~%~a KEYTYPE keys[~a];} LI~akey={~a,~a," (string #\Tab) (max nkeys 1)
                   cfun nkeys (if (ll-allow-other-keys ll) 1 0)))
    (if own-table (wt-h1 (format nil "VK~adefaults" cfun)) (wt-h1 "Cstd_key_defaults"))
    (wt-h1 ",{")
    (do ((ks keys (cdr ks))) ((endp ks))
      (wt-h1 "(void *)") (wt-h1 (add-symbol (key-keyword (car ks))))
      (when (cdr ks) (wt-h1 ",")))
    (wt-h1 "}};")
    (if rest
        (progn
          (wt-nl "parse_key_rest(")
          (if (eq (var-kind rest) 'object) (wt "V" (var-loc rest)) (wt-var rest nil))
          (wt ","))
        (wt-nl "parse_key_new("))
    (wt "narg," (if *vararg-use-vs* "base " "Vcs ") "+"
        (cdr (car slots)) ",&LI" cfun "key,ap);")
    (do ((ks keys (cdr ks)) (ss slots (cdr ss))) ((endp ks))
      (let ((key (car ks)) (slot (list 'vs (car ss))))
        (wt-nl "if(" slot "==0){")
        (alternative-binding
          (c2bind-init (key-var key) (key-init key))
          (bind-unless-dummy (key-svar key) nil))
        (wt-nl "}else{")
        (c2bind-loc (key-var key) slot)
        (bind-unless-dummy (key-svar key) t)
        (wt "}")))))

;; A value-stack entry for a function that has only a local entry.
(defun wt-global-entry (fname cfun arg-types return-type)
  (unless (get fname 'no-global-entry)
    (wt-comment "global entry for the function " fname)
    (wt-nl1 "static L" cfun "()")
    (wt-nl1 "{" #\Tab "register object *base=vs_base;")
    (when (or *safe-compile* *compiler-check-args*)
      (wt-nl "check_arg(" (length arg-types) ");"))
    (wt-nl "base[0]="
           (case return-type
             (fixnum (if (eql *space* 0) "CMPmake_fixnum" "make_fixnum"))
             (int64 "fix_exact")
             (character "code_char")
             (long-float "make_longfloat")
             (short-float "make_shortfloat")
             (t ""))
           "(LI" cfun "(")
    (do ((ts arg-types (cdr ts)) (i 0 (1+ i))) ((endp ts))
      (wt (case (car ts)
            (fixnum "fix") (int64 "CMPint64") (character "char_code") (long-float "lf")
            (short-float "sf") (t ""))
          "(base[" i "])")
      (when (cdr ts) (wt ",")))
    (wt "));")
    (wt-clear-arguments 1 (length arg-types) nil)
    (wt-nl "vs_top=(vs_base=base)+1;")
    (wt-nl1 "}")))

;;; Register weights

(defun analyze-regs (vars n)
  (if (eql *free-data-registers* 0)
      (analyze-regs1 (remove-duplicates vars) (- *free-address-registers* n))
      (let ((data nil) (others nil))
        (dolist (v vars)
          (if (member (var-type v) '(fixnum character short-float long-float))
              (pushnew v data)
              (push v others)))
        (analyze-regs1 (nconc data others) *free-data-registers*))))

;; Only the COUNT heaviest variables (roughly) keep their weights.
(defun analyze-regs1 (vars count)
  (let ((threshold 3) (qualifying 0))
    (loop
      (let ((n 0) (smallest 1000000))
        (dolist (v vars)
          (let ((w (var-register v)))
            (when (>= w threshold) (incf n) (setq smallest (min smallest w)))))
        (setq qualifying n)
        (if (> n count) (setq threshold (1+ smallest)) (return))))
    (let ((bound (if (< qualifying count) (1- threshold) threshold)))
      (dolist (v vars)
        (when (< (var-register v) bound) (setf (var-register v) 0))))))

;;; Debug information

(defun si::add-debug (fname names)
  (si::putprop fname names 'si::debug))

;; The names of the slots of a function's frame, counted from its first
;; argument.  The frame of a native entry follows its ARGUMENTS, which its
;; value-stack entry leaves in the first slots.
(defun add-debug-info (fname lambda-expr &optional arguments)
  (when (< *space* 2)
    (cond ((not (get fname 'debug-prop))
           (cmpwarn "~a has a duplicate definition in this file" fname))
          (t
           (remprop fname 'debug-prop)
           (let ((top -1) (slots nil) (shift (length arguments))
                 (referred (info-referred-vars (lambda-info lambda-expr))))
             (let ((k 0))
               (dolist (v arguments)
                 (when (member v referred)
                   (push (cons k (var-name v)) slots)
                   (setq top k))
                 (incf k)))
             (dolist (v referred)
               (when (and (var-p v) (not (member v arguments))
                          (consp (var-ref v)) (integerp (car (var-ref v)))
                          (integerp (cdr (var-ref v))))
                 (push (cons (+ shift (cdr (var-ref v))) (var-name v)) slots)
                 (setq top (max top (+ shift (cdr (var-ref v)))))))
             (let ((names (make-list (1+ top))))
               (dolist (s slots) (setf (nth (car s) names) (cdr s)))
               (si::add-debug fname names)
               (unless (or (null names) (equal names '(nil)))
                 (add-init `(si::debug ',fname ',names)))))))))

;;; DEFMACRO

(defun t1defmacro (args)
  (when (or (endp args) (endp (cdr args))) (too-few-args 'defmacro 2 (length args)))
  (cmpck (not (symbolp (car args))) "The macro name ~s is not a symbol." (car args))
  (maybe-eval t (cons 'defmacro args))
  (setq *non-package-operation* t)
  (let ((cfun (next-cfun)))
    (let ((*vars* nil) (*funs* nil) (*blocks* nil) (*tags* nil) (*sharp-commas* nil)
          (*special-binding* nil))
      (let ((dm (c1dm (car args) (cadr args) (cddr args))))
        (add-load-time-sharp-comma)
        (push (list 'defmacro (car args) cfun (dm-macro-lambda dm) (dm-doc dm) (dm-ppn dm)
                    *special-binding*)
              *top-level-forms*)))))

(defun t2defmacro (name cfun macro-lambda doc ppn sp)
  (declare (ignore macro-lambda sp))
  (when doc (add-init `(si::putprop ',name ,doc 'si::function-documentation)))
  (when ppn (add-init `(si::putprop ',name ',ppn 'si::pretty-print-format)))
  (wt-h "static L" cfun "();")
  (add-init `(si::mm ',name ,(add-address "L" cfun))))

(defun t3defmacro (name cfun macro-lambda doc ppn sp)
  (declare (ignore doc ppn))
  (with-function-frame ('return (*level* 0) (*ccb-vs* 0) (*clink* nil)
                        (*volatile* (if (get name 'contains-setjmp) " VOL " "")))
    (let ((m *reservation-cmacro*))
      (wt-comment "macro definition for " name)
      (wt-nl1 "static L" cfun "()")
      (wt-nl1 "{register object *" *volatile* "base=vs_base;")
      (assign-down-vars (info-referred-vars (macro-lambda-info macro-lambda)) cfun 't3defun)
      (wt-nl "register object *" *volatile* "sup=base+VM" m ";")
      (wt " VC" m)
      (wt-frame-checks m sp)
      (apply #'c2dm (ldiff macro-lambda (nthcdr 4 macro-lambda)))
      (wt-nl1 "}")
      (wt-frame-macros m))))

;;; Ordinary forms and load-time values

(defun lambda-function-form-p (x)
  (and (consp x) (eq (car x) 'function) (consp (cdr x)) (null (cddr x))
       (consp (cadr x)) (eq (car (cadr x)) 'lambda) (consp (cdr (cadr x)))))

(defun t1ordinary (form)
  (setq *non-package-operation* t)
  (cond
    (*compile-ordinaries*
     (maybe-eval nil form)
     (let ((g (gensym "progn 'compile")))
       (proclaim `(function ,g nil t))
       (t1expr `(defun ,g () ,form nil))
       (push (list 'ordinary (list g)) *top-level-forms*)))
    (t
     (loop
       (let ((at (and (consp form) (symbolp (car form))
                      (or (eq (car form) 'setq) (not (special-form-p (car form))))
                      (do ((l (cdr form) (cdr l)) (i 0 (1+ i)))
                          ((or (atom l) (>= i 999)) nil)
                        (when (lambda-function-form-p (car l)) (return l))))))
         (unless at (return))
         (let ((g (gensym)))
           (t1expr `(defun ,g ,@(cdr (cadr (car at)))))
           (setq form (append (ldiff form at) (list `(symbol-function ',g)) (cdr at))))))
     (let ((*vars* nil) (*funs* nil) (*blocks* nil) (*tags* nil) (*sharp-commas* nil))
       (maybe-eval nil form)
       (push (list 'ordinary form) *top-level-forms*)))))

(defun t2ordinary (form)
  (unless (or (atom form) (constantp form)) (add-init form)))

(defun add-load-time-sharp-comma ()
  (dolist (x (reverse *sharp-commas*))
    (unless (consp x) (vesk-error))
    (push (list 'sharp-comma (car x) (cadr x)) *top-level-forms*)))

(defun t2sharp-comma (index form)
  (add-init `(si::setvv ,index ,form)))

(defun t1define-structure (args)
  (maybe-eval t `(si::define-structure ,@args ,(not (maybe-eval nil nil))))
  (t1ordinary (cons 'si::define-structure args)))

(defun set-dbind (loc index)
  (wt-nl "VV[" index "]->s.s_dbind = " loc ";"))

(defun t2declare (&rest args)
  (declare (ignore args))
  (vesk-error))

;;; Local functions and closures

;; CCB-VS counts the environment's cells where the function begins; INITIAL,
;; where its base0 begins (the same but for a local function in a closure).
(defun t3local-fun (closure-p clink ccb-vs fun lambda-expr &optional (initial ccb-vs))
  (if (eq closure-p 'dclosure)
      (t3local-dcfun closure-p clink ccb-vs fun lambda-expr)
      (let* ((level (if closure-p 0 (fun-level fun))) (n (fun-cfun fun))
             (vol (volatile (lambda-info lambda-expr))) (prefix (if closure-p "LC" "L"))
             (*downward-closures* nil))
        (wt-comment "local function " (fun-name fun))
        ;; A closure's C function is of the type make_cclosure_new takes.
        (if closure-p
            (wt-h "static void LC" n "(object *);")
            (wt-h "static " prefix n "();"))
        (wt-nl1 "static " (if closure-p "void " "") prefix n "(")
        (dotimes (j level) (wt "base" j ","))
        (wt "base" level ")")
        (wt-nl1 "register object ")
        (dotimes (j level) (wt "*" vol "base" j ","))
        (wt "*" vol "base" level ";")
        (analyze-regs (info-referred-vars (lambda-info lambda-expr)) 2)
        (with-function-frame ('return (*volatile* vol) (*initial-ccb-vs* initial)
                              (*ccb-vs* ccb-vs) (*clink* clink) (*level* (1+ level)))
          (let ((m *reservation-cmacro*))
            (wt-nl1 "{" #\Tab "register object *" vol "base=vs_base;")
            (wt-nl "register object *" vol "sup=base+VM" m ";")
            (assign-down-vars (info-referred-vars (lambda-info lambda-expr)) n 't3local-fun)
            (wt " VC" m)
            (wt-frame-checks m nil)
            (if closure-p
                (c2lambda-expr (lambda-list lambda-expr) (lambda-body lambda-expr))
                (c2lambda-expr (lambda-list lambda-expr) (lambda-body lambda-expr) fun))
            (wt-nl1 "}")
            (wt-frame-macros m)))
        (wt-downward-closure-macro n))))

(defun t3local-dcfun (closure-p clink ccb-vs fun lambda-expr)
  (let* ((n (fun-cfun fun)) (vol (volatile (lambda-info lambda-expr)))
         (requireds (ll-requireds (lambda-list lambda-expr)))
         (*downward-closures* nil))
    (wt-comment "local dc function " (fun-name fun))
    (wt-nl1 "static " (if closure-p "LC" "L") n "(" "base0")
    (when requireds (wt ","))
    (analyze-regs (info-referred-vars (lambda-info lambda-expr)) 2)
    (with-function-frame ('return-object (*volatile* vol) (*initial-ccb-vs* ccb-vs)
                          (*ccb-vs* ccb-vs) (*clink* clink) (*level* 1))
      (let ((m *reservation-cmacro*))
        (native-requireds requireds nil)
        (wt-requireds requireds nil)
        (wt "register object *" vol "base0;")
        (wt-nl1 "{")
        (assign-down-vars (info-referred-vars (lambda-info lambda-expr)) n 't3local-dcfun)
        (wt-nl "VMB" m " VMS" m " VMV" m)
        (when *compiler-push-events* (wt-nl "ihs_check;"))
        (c2expr (lambda-body lambda-expr))
        (wt-nl1 "}")
        (wt-v*-macros m t)))
    (wt-downward-closure-macro n)))

;; The declarations of the current function's C variables, into the header.
(defun wt-cvars ()
  (let ((type nil) (open nil))
    (dolist (v *c-vars*)
      (let ((vtype (if (consp v) (car v) t)) (n (if (consp v) (cdr v) v)))
        (if (and open (eq vtype type))
            (wt-h1 (format nil " ,V~a" n))
            (progn
              (when open (wt-h1 ";"))
              (wt-h1 (format nil " ~a V~a" (rep-type vtype) n))
              (setq type vtype open t)))
        (when (eq vtype 'integer) (wt-h1 (format nil "= 0,V~aalloc" n)))))
    (when open (wt-h1 ";"))
    (unless (eql *cs* 0) (wt-h1 (format nil " object Vcs[~a];" *cs*)))))

;;; The handler tables

(dolist (x '((defun t1 t1defun) (defmacro t1 t1defmacro) (eval-when t1 t1eval-when)
             (progn t1 t1progn) (si::define-structure t1 t1define-structure)
             (defun t2 t2defun) (defmacro t2 t2defmacro) (ordinary t2 t2ordinary)
             (sharp-comma t2 t2sharp-comma) (declare t2 t2declare)
             (defun t3 t3defun) (defmacro t3 t3defmacro)))
  (si::putprop (car x) (caddr x) (cadr x)))

(dolist (s '(defconstant defparameter defsetf defstruct deftype))
  (si::putprop s t 'top-level-macro))

(dolist (s '(export import in-package make-package provide require shadow shadowing-import
             unexport unuse-package use-package))
  (si::putprop s t 'package-operation))

(dolist (s '(proclaim si::*make-constant si::*make-special))
  (si::putprop s t 'eval-at-compile))
