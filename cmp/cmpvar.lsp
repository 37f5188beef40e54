;;; cmpvar.lsp: the VAR record that describes every variable compiled code
;;; binds or reads, and the lexical environment of pass 1.

(in-package "COMPILER")

;; NAME the symbol; KIND LEXICAL, SPECIAL or GLOBAL in pass 1, and in pass
;; 2 also REPLACED, DOWN, OBJECT, DUAL or an unboxed kind (FIXNUM, INT64,
;; INTEGER, CHARACTER, LONG-FLOAT, SHORT-FLOAT); REF whether it is used,
;; then its value-stack slot; REF-CCB whether a closure uses it, then its
;; closure cell; LOC the data-vector slot of a special, or the C variable
;; number; TYPE its compiler type; REGISTER its use weight.
(defstruct var
  (name nil)
  (kind nil)
  (ref nil)
  (ref-ccb nil)
  (loc nil)
  (type t)
  (register 0)
  ;; An unboxed float variable assigned by SETQ, or bound to a result whose
  ;; overflow check was left out: its value is checked where it is used up.
  (unchecked nil)
  ;; What the arithmetic in machine words (cmpword.lsp) does with a lexical
  ;; variable in pass 1: READ when it reads it as an operand, SET when it
  ;; computes a value assigned to it.
  (word nil)
  ;; True when the type is not declared but that of the array MAKE-ARRAY
  ;; made for the variable, which nothing assigns: its accesses are checked.
  (made nil)
  ;; True when the variable is bound to an integer and every value its
  ;; scope assigns it is + or - of integers and such variables, of ranges
  ;; too wide to know (cmplet.lsp): its + and - are done in a word while
  ;; the operands fit.
  (integral nil)
  ;; The location of the constant that an INT64 variable bound to an
  ;; integer constant beyond a fixnum's range, which nothing assigns, holds:
  ;; its reads as an object give that object, as the constant's are.
  (box nil)
  ;; The range (lo hi) that every value of a variable whose type was
  ;; inferred from its values (cmplet.lsp) lies in, narrower than its type
  ;; where that is FIXNUM; NIL for any other variable.
  (range nil))

;; VAR records innermost first, with the closure boundary CB and the level
;; boundary LB between them.
(defvar *vars* nil)

;; The GLOBAL record of a free variable of the file, or NIL.
(defun sch-global (name)
  (dolist (var *undefined-vars*)
    (when (eq (var-name var) name) (return var))))

(defvar *special-binding* nil)
(defvar *register-min* 4)

;;; Pass 1

(defun c1make-var (name specials ignores types)
  (let ((var (make-var :name name)))
    (cmpck (not (symbolp name)) "The variable ~s is not a symbol." name)
    (cmpck (constantp name) "The constant ~s is being bound." name)
    (cond ((or (member name specials) (si::specialp name))
           (setf (var-kind var) 'special
                 (var-loc var) (add-symbol name))
           (let ((entry (assoc name types)))
             (cond (entry (setf (var-type var) (cdr entry)))
                   ((get name 'cmp-type) (setf (var-type var) (get name 'cmp-type)))))
           (setq *special-binding* t))
          (t
           (dolist (entry types)
             (when (eq (car entry) name)
               (case (cdr entry)
                 (object (setf (var-loc var) 'object))
                 (register (incf (var-register var) 100))
                 (t (setf (var-type var) (cdr entry))))))
           (when (and (boundp '*c-gc*) *c-gc* (member (var-type var) '(nil t)))
             (setf (var-loc var) 'object))
           (setf (var-kind var) 'lexical)))
    (when (member name ignores) (setf (var-ref var) 'ignore))
    var))

(defun check-vref (var)
  (when (and (eq (var-kind var) 'lexical) (null (var-ref var)) (null (var-ref-ccb var)))
    (cmpwarn "The variable ~s is not used." (var-name var))))

(defun c1vref (name)
  (let ((ccb nil) (clb nil))
    (dolist (var *vars*)
      (cond ((eq var 'cb) (setq ccb t))
            ((eq var 'lb) (setq clb t))
            ((eq (var-name var) name)
             (when (eq (var-ref var) 'ignore)
               (cmpwarn "The ignored variable ~s is used." name)
               (setf (var-ref var) t))
             (cond (ccb (setf (var-ref-ccb var) t))
                   (clb (when (eq (var-kind var) 'lexical) (setf (var-loc var) 'clb))
                        (setf (var-ref var) t))
                   (t (setf (var-ref var) t)
                      (incf (var-register var))))
             (return-from c1vref (list var ccb)))))
    (let ((var (sch-global name)))
      (unless var
        (unless (si::specialp name) (undefined-variable name))
        (setq var (make-global-var name))
        (push var *undefined-vars*))
      (list var ccb))))

(defun make-global-var (name)
  (make-var :name name :kind 'global :loc (add-symbol name)
            :type (or (get name 'cmp-type) t)))

(defun c1var (name)
  (let* ((vref (c1vref name))
         (info (make-info :referred-vars (list (car vref)) :type (var-type (car vref)))))
    (make-c1-var info vref)))

(defun c1add-globals (names)
  (dolist (name names)
    (push (make-global-var name) *vars*)))

;;; Pass 2

;; A variable of an integer range within a word is an int64_t.  One of any
;; integer is an object: the arithmetic on it tests for fixnums in line.
(defvar *unboxed-kinds* '(fixnum int64 character long-float short-float complex-long-float))

(defun c2var-kind (var)
  (when (and (eq (var-kind var) 'lexical) (not (var-ref-ccb var)))
    (case (var-loc var)
      (clb nil)
      (object 'object)
      (t (or (dolist (kind *unboxed-kinds*)
               (when (type>= kind (var-type var)) (return kind)))
             (and (boundp '*c-gc*) *c-gc* 'object))))))

;;; A variable of no declared type, or declared INTEGER, that word
;;; arithmetic both assigns and reads is a DUAL one, of two C variables: Vn,
;;; an object, and Vnw, an int64_t.  A value computed in a word is stored
;;; as the word, with OBJNULL in Vn; any other value is stored in Vn.  Word
;;; arithmetic reads the word while Vn is OBJNULL, and any other use boxes
;;; it into Vn (CMPdual in cmpinclude.h), once, so that every read of one
;;; value gives the same object.  That needs the variable to be the
;;; compiler's own: not a closure's, and bound where no C setjmp may resume,
;;; since the two C variables are not volatile.  A LET's are volatile where
;;; its scope holds a setjmp, and C1LAMBDA-EXPR forgets the notes of its
;;; parameters where its body does.

(defun note-word-use (var use)
  (when (eq (var-kind var) 'lexical) (pushnew use (var-word var))))

;; Whether the c1 FORM's value is computed in a word and boxed: arithmetic
;; in words, or an IF or PROGN whose value may be such.
(defun word-valued-form-p (form)
  (case (c1form-kind form)
    (modular-integer (member (cadr (c1-modular-integer-entry form)) '(t fixnum int64)))
    (if (or (word-valued-form-p (c1-if-then form)) (word-valued-form-p (c1-if-else form))))
    (progn (word-valued-form-p (car (last (c1-progn-forms form)))))))

;; The positions of the arguments that an inline entry of FNAME tests to
;; be fixnums and then takes as C ints (see DUAL-INDEX-TEMPLATE), of a call
;; of N arguments, once for each function.
(defvar *word-read-positions* (make-hash-table :test 'equal))

(defun word-read-positions (fname n)
  (let ((key (cons fname n)))
    (multiple-value-bind (positions found) (gethash key *word-read-positions*)
      (if found
          positions
          (setf (gethash key *word-read-positions*)
                (let ((positions nil))
                  (dolist (entry (append (get fname 'inline-dual) (get fname 'inline-always))
                                 (nreverse positions))
                    (let ((template (cadddr entry)))
                      (when (and (stringp template) (= (length (car entry)) n))
                        (dotimes (k n)
                          (when (or (search (format nil "CMPindexp(#~d)" k) template)
                                    (search (format nil "type_of(#~d)==t_fixnum" k) template))
                            (pushnew k positions))))))))))))

;; A variable passed to FNAME (with the c1 FORMS) where its entry reads it
;; as a C int once it is a fixnum is read as a word: a DUAL one then gives
;; its word there without boxing it.  One passed to an array access as an
;; index or a value where no entry for the arguments' types reads it so is
;; boxed there, each time it has a new value: it is kept an object.
(defun note-word-reads (fname forms)
  (when (some #'var-form-p forms)
    (dolist (k (word-read-positions fname (length forms)))
      (let ((form (nth k forms)))
        (when (var-form-p form) (note-word-use (car (c1-var-vref form)) 'read))))
    (when (member fname '(aref si::aset svref si::svset))
      (let ((read (array-word-read-positions fname forms)))
        (do ((k 1 (1+ k)) (l (cdr forms) (cdr l))) ((endp l))
          (when (and (var-form-p (car l)) (not (member k read)))
            (note-word-use (car (c1-var-vref (car l))) 'boxed)))))))

;; The positions that an entry of the array access FNAME that the types of
;; the c1 FORMS match reads as words.
(defun array-word-read-positions (fname forms)
  (let ((types (mapcar #'(lambda (form) (info-type (c1form-info form))) forms))
        (positions nil))
    (dolist (entry (append (and (made-var-form-p (car forms)) (get fname 'inline-made))
                           (get fname (if (or *safe-compile* (some #'made-var-form-p forms))
                                          'inline-safe
                                          'inline-unsafe))
                           (get fname 'inline-dual) (get fname 'inline-always))
                   positions)
      (let ((template (inline-entry-template entry)))
        (when (and (stringp template)
                   (inline-type-matches entry types (inline-entry-result-type entry)))
          (dotimes (k (length forms))
            (when (search (format nil "CMPindexp(#~d)" k) template) (pushnew k positions))))))))

(defun note-word-value (var form)
  (when (word-valued-form-p form) (note-word-use var 'set)))

;; The kind of a variable of C2VAR-KIND KIND that a LET or a lambda list
;; binds.
(defun bound-var-kind (var kind)
  (if (and (eq kind 'object) (equal *volatile* "")
           (member (var-type var) '(t integer))
           (member 'read (var-word var)) (member 'set (var-word var))
           (not (member 'boxed (var-word var))))
      'dual
      kind))

;; The value LOC stored into the DUAL variable VAR: the word of a value
;; that is boxed from a word (a small fixnum constant is the shared one
;; that boxing would give), else the object.
(defun set-dual-var (loc var)
  (let ((n (var-loc var)))
    (cond ((var-loc-of-kind-p loc 'dual)
           ;; Another such variable's two parts, as they are.
           (let ((m (loc-var-cvar loc)))
             (wt-nl "V" n "= V" m ";V" n "w= V" m "w;")))
          ((and (or (fixnum-loc-p loc) (var-loc-of-kind-p loc 'int64) (loc-head-p loc 'inline-int64))
                (not (and (loc-head-p loc 'fixnum-value) (loc-constant-slot loc))))
           (wt-nl "V" n "w= ") (wt-int64-loc loc) (wt ";V" n "=OBJNULL;"))
          (t (wt-nl "V" n "= " loc ";")))))

;; The C type word of a representation.
(defun rep-type (type)
  (case type
    (fixnum "int ")
    (int64 "int64_t ")
    (integer "GEN ")
    (character "unsigned char ")
    (short-float "float ")
    (long-float "double ")
    (complex-long-float "cdouble ")
    (t "object ")))

(defun volatile (info) (if (info-volatile info) "VOL " ""))

(defun register (var)
  (if (and (equal *volatile* "") (>= (var-register var) *register-min*))
      "register "
      ""))

;; The place of a lexical variable: its closure cell, the cell held in its
;; slot, or the slot itself.
(defun wt-lexical-place (var ccb)
  (cond (ccb (wt-ccb-vs (var-ref-ccb var)))
        ((var-ref-ccb var) (wt-vs* (var-ref var)))
        (t (wt-vs (var-ref var)))))

(defun wt-var (var ccb)
  (when (and (eq (var-kind var) 'lexical) (eq (var-ref var) t) (integerp (var-loc var))
             (eq (var-type var) t) *c-gc*)
    (setf (var-kind var) 'object))
  (case (var-kind var)
    (lexical (wt-lexical-place var ccb))
    (special (wt "(VV[" (var-loc var) "]->s.s_dbind)"))
    (global (if *safe-compile*
                (wt "symbol_value(VV[" (var-loc var) "])")
                (wt "(VV[" (var-loc var) "]->s.s_dbind)")))
    (replaced (wt-loc (var-loc var)))
    (down (wt-down (var-loc var)))
    (fixnum (wt (if (eql *space* 0) "CMPmake_fixnum" "make_fixnum") "(V" (var-loc var) ")"))
    (integer (wt "make_integer(V" (var-loc var) ")"))
    (int64 (if (var-box var) (wt-loc (var-box var)) (wt "fix_exact(V" (var-loc var) ")")))
    (character (wt "code_char(V" (var-loc var) ")"))
    (long-float (wt "make_double(V" (var-loc var) ")"))
    (short-float (wt "make_shortfloat(V" (var-loc var) ")"))
    (complex-long-float (wt "make_cdouble(V" (var-loc var) ")"))
    (object (wt "(V" (var-loc var) ")"))
    (dual (wt "CMPdual(&V" (var-loc var) ",V" (var-loc var) "w)"))
    (t (baboon))))

(defun set-var (loc var ccb)
  (unless (and (loc-head-p loc 'var) (eq (loc-var-var loc) var) (eq (loc-var-ccb loc) ccb))
    (let ((n (var-loc var)))
      (case (var-kind var)
        (lexical (wt-nl) (wt-lexical-place var ccb) (wt "= " loc ";"))
        (special (wt-nl "(VV[" n "]->s.s_dbind)= " loc ";"))
        (global (if *safe-compile*
                    (wt-nl "setq(VV[" n "]," loc ");")
                    (wt-nl "(VV[" n "]->s.s_dbind)= " loc ";")))
        (down (wt-nl) (wt-down n) (wt "=" loc ";"))
        ((fixnum int64 character long-float short-float complex-long-float object)
         (wt-c-var-store var loc nil))
        (integer (set-integer-var loc n var))
        (dual (set-dual-var loc var))
        (t (baboon))))))

;; The store of LOC's value into VAR's own C variable, in the
;; representation of VAR's kind (an INTEGER variable's is SET-INTEGER-VAR).
;; A float variable's value is checked as it is stored unless the value is
;; known to be one; BOUND says that VAR is being bound rather than assigned.
(defun wt-c-var-store (var loc bound)
  (let ((kind (var-kind var)))
    (wt-nl "V" (var-loc var) "= ")
    (if (member kind '(long-float short-float complex-long-float))
        (wt-float-var-value loc var bound)
        (wt-loc-as loc kind))
    (wt ";")))

;; An INTEGER variable's value is copied into its own buffer (see IDECL in
;; the header).  Any value that is an object is copied by SETQ_IO: the
;; object stays where the collector sees it, while a bignum's body taken out
;; of it could move when the copy needs a larger buffer.
(defun set-integer-var (loc n var)
  (cond ((loc-head-p loc 'inline-fixnum)
         (wt-nl "ISETQ_FIX(V" n ",V" n "alloc,")
         (wt-inline-expression loc)
         (wt ");"))
        ((loc-head-p loc 'fixnum-value)
         (wt-nl "ISETQ_FIX(V" n ",V" n "alloc," (loc-constant-value loc) ");"))
        ((var-loc-of-kind-p loc 'integer)
         (wt "SETQ_II(V" n ",V" n "alloc,V" (loc-var-cvar loc) ");"))
        ((var-loc-of-kind-p loc 'fixnum)
         (wt "ISETQ_FIX(V" n ",V" n "alloc,V" (loc-var-cvar loc) ");"))
        ((or (loc-head-p loc 'var) (loc-head-p loc 'vs))
         (wt "SETQ_IO(V" n ",V" n "alloc," loc ");"))
        ((not (member (car-if-cons loc) '(inline-integer integer-loc)))
         (wt-nl "SETQ_IO(V" n ",V" n "alloc," loc ");"))
        (t
         (let ((*inline-blocks* 0) (*restore-avma* *restore-avma*))
           (save-avma '(nil integer))
           (wt-nl "SETQ_II(V" n ",V" n "alloc,")
           (wt-integer-loc loc (cons 'set-var var))
           (wt ");")
           (close-inline-blocks)))))

(defun car-if-cons (x) (and (consp x) (car x)))

(defun wt-var-decl (var)
  (unless (var-p var) (vesk-error))
  (let ((n (var-loc var)) (kind (var-kind var)))
    (cond ((eq kind 'dual)
           ;; The word is read only after a store, which the C compiler
           ;; cannot tell.
           (wt "object V" n ";int64_t V" n "w=0;"))
          (t (when (eq kind 'integer) (wt "IDECL("))
             (wt *volatile* (register var) (rep-type kind) "V" n)
             (when (eq kind 'integer) (wt ",V" n "space,V" n "alloc)"))
             (wt ";")))))

(defun wt-down (i)
  (unless (typep i 'fixnum) (baboon))
  (wt "base0[" i "]"))

;;; SETQ, PSETQ and PROGV

(defun c1setq (args)
  (cond ((endp args) (c1nil))
        ((endp (cdr args)) (too-few-args 'setq 2 1))
        ((endp (cddr args)) (c1setq1 (car args) (cadr args)))
        (t
         (do ((l args (cddr l)) (forms nil))
             ((endp l) (c1expr (cons 'progn (nreverse forms))))
           (when (endp (cdr l)) (cmperr "No form was given for the value of ~s." (car l)))
           (push (list 'setq (car l) (cadr l)) forms)))))

;; NAME must be a variable that can be assigned.
(defun check-assigned (name)
  (cmpck (not (symbolp name)) "The variable ~s is not a symbol." name)
  (cmpck (constantp name) "The constant ~s is being assigned a value." name))

;; FORM with its INFO copied to give it TYPE, unless it already has it.
(defun form-of-type (form type test)
  (if (funcall test type (info-type (c1form-info form)))
      form
      (let ((info (copy-info (c1form-info form))))
        (setf (info-type info) type)
        (c1form-with-info form info))))

(defun c1setq1 (name form)
  (let* ((info (make-info))
         (vref (progn (check-assigned name) (c1vref name)))
         (form1 (progn (push (car vref) (info-changed-vars info))
                       (setf (var-unchecked (car vref)) t)
                       (c1expr form)))
         (type (type-and (var-type (car vref)) (info-type (c1form-info form1)))))
    (add-info info (c1form-info form1))
    (note-word-value (car vref) form1)
    (unless type (cmpwarn "Type mismatches between ~s and ~s." name form))
    (setf (info-type info) type)
    (make-c1-setq info vref (form-of-type form1 type #'eq))))

(defun c2setq (vref form)
  (let ((*value-to-go* (cons 'var vref))) (c2expr* form))
  (if (eq (c1form-kind form) 'location)
      (c2location (c1-location-loc form))
      (unwind-exit (cons 'var vref))))

(defun c1psetq (args)
  (let ((info (make-info :type '(member nil))) (vrefs nil) (forms nil))
    (do ((l args (cddr l))) ((endp l))
      (check-assigned (car l))
      (when (endp (cdr l)) (cmperr "No form was given for the value of ~s." (car l)))
      (let ((vref (c1vref (car l))))
        (let* ((form (c1expr (cadr l)))
               (type (type-and (var-type (car vref)) (info-type (c1form-info form)))))
          (push vref vrefs)
          (note-word-value (car vref) form)
          (push (form-of-type form type #'equal) forms)
          (push (car vref) (info-changed-vars info))
          (add-info info (c1form-info form)))))
    (make-c1-psetq info (nreverse vrefs) (nreverse forms))))

;; Whether each of FORMS gives its value where it is computed: a constant,
;; a variable, or a call written in line, of such arguments, by an entry
;; that runs no Lisp code.  Anything else may leave by GO, RETURN-FROM or
;; THROW.
(defun forms-return-p (forms)
  (dolist (form forms t)
    (unless (case (c1form-kind form)
              ((location var) t)
              (call-global (let ((ii (call-inline-info form)))
                             (and ii (not (flag-p (inline-entry-flags ii) set))
                                  (forms-return-p (c1-call-global-forms form)))))
              (structure-ref (forms-return-p (list (c1-structure-ref-form form))))
              (t nil))
      (return nil))))

;; A variable gets its value at once only where no later value form reads
;; or assigns it, or may leave the PSETQ before the stores are made.
(defun c2psetq (vrefs forms)
  (let ((*vs* *vs*) (blocks 0) (saved nil))
    (do ((vs vrefs (cdr vs)) (fs forms (cdr fs))) ((endp vs))
      (let* ((vref (car vs)) (var (car vref)) (form (car fs)))
        (cond
          ((not (or (args-info-changed-vars var (cdr fs))
                    (args-info-referred-vars var (cdr fs))
                    (not (forms-return-p (cdr fs)))))
           (let ((*value-to-go* (cons 'var vref))) (c2expr* form)))
          ((eq (c1form-kind form) 'location) (push (cons vref (c1-location-loc form)) saved))
          ((member (var-kind var) '(fixnum int64 character long-float short-float complex-long-float object dual))
           (let* ((m (next-cvar))
                  (temp (list 'var (make-var :kind (var-kind var) :loc m) nil)))
             (if (eq (var-kind var) 'dual)
                 (wt-nl "{object V" m ";int64_t V" m "w=0;")
                 (wt-nl "{" *volatile* (rep-type (var-kind var)) "V" m ";"))
             (incf blocks)
             (let ((*value-to-go* temp)) (c2expr* form))
             (push (cons vref temp) saved)))
          (t
           (let ((slot (list 'vs (vs-push))))
             (let ((*value-to-go* slot)) (c2expr* form))
             (push (cons vref slot) saved))))))
    (dolist (s saved)
      (set-var (cdr s) (car (car s)) (cadr (car s))))
    (dotimes (i blocks) (wt "}"))
    (unwind-exit nil)))

(defun c1progv (args)
  (when (or (endp args) (endp (cdr args))) (too-few-args 'progv 2 (length args)))
  (let* ((info (make-info))
         (symbols (c1expr* (car args) info))
         (values (c1expr* (cadr args) info)))
    (make-c1-progv info symbols values (c1progn* (cddr args) info))))

(defun c2progv (symbols values body)
  (let ((n (next-cvar)) (*unwind-exit* *unwind-exit*))
    (wt-nl "{object symbols,values;")
    (wt-nl "bds_ptr V" n "=bds_top;")
    (push n *unwind-exit*)
    (let ((*vs* *vs*))
      (dolist (x (list (cons symbols "symbols= ") (cons values "values= ")))
        (let ((slot (list 'vs (vs-push))))
          (let ((*value-to-go* slot)) (c2expr* (car x)))
          (wt-nl (cdr x) slot ";"))))
    (wt-nl "while(!endp(symbols)){")
    (when *safe-compile*
      (wt-nl "if(type_of(MMcar(symbols))!=t_symbol)")
      (wt-nl "FEinvalid_variable(\"~s is not a symbol.\",MMcar(symbols));"))
    (wt-nl "if(endp(values))bds_bind(MMcar(symbols),OBJNULL);")
    (wt-nl "else{bds_bind(MMcar(symbols),MMcar(values));")
    (wt-nl "values=MMcdr(values);}")
    (wt-nl "symbols=MMcdr(symbols);}")
    (c2expr body)
    (wt "}")))

(si::putprop 'setq 'c1setq 'c1special)
(si::putprop 'psetq 'c1psetq 'c1)
(si::putprop 'progv 'c1progv 'c1special)

;;; Variables kept in the frame of a downward closure

;; A closure that may outlive its frame turns every downward closure of the
;; function into an ordinary one.
(defun check-downward (vars)
  (when (member 'function *local-functions* :key #'car)
    (dolist (f *local-functions*)
      (when (eq (car f) 'downward-function) (setf (car f) 'function)))
    (dolist (var vars)
      (when (eq (var-kind var) 'down) (setf (var-kind var) 'lexical))))
  (setq *local-functions* nil))

(defun assign-down-vars (vars fname type)
  (let ((i 0))
    (dolist (var vars)
      (when (eq (var-kind var) 'down)
        (let ((k (var-loc var)))
          (if (integerp k)
              (setf (var-ref var) k i (max i (1+ k)))
              (setf (var-ref var) i (var-loc var) i i (1+ i))))))
    (when (> i 0)
      (when (eq type 't3defun) (wt-nl "object base0[" i "];"))
      (push 'dcnames *downward-closures*)
      (wt-nl "DCnames" fname))
    i))
