;;; cmploc.lsp: locations and value destinations.  Pass 2 describes every
;;; value by a location (where it is, or the C expression that computes
;;; it) and stores it into the destination *VALUE-TO-GO*: RETURN, TRASH,
;;; TOP, or a list whose head is a kind declared below with a store handler
;;; or a writer.  Besides NIL, T and FUN-VAL, a location is a list (KIND
;;; ARG ...) of a kind declared below with its writer.

(in-package "COMPILER")

(defvar *value-to-go* nil)
(defvar *restore-avma* nil)

;; (DEFLOC KIND (ARG ... [&OPTIONAL ARG ...]) &KEY NAME WT SET): the kind of
;; location or destination (KIND ARG ...).  NAME, KIND by default, names the
;; readers LOC-NAME-ARG, one per argument, macros that open into CADR, CADDR,
;; CADDDR and so on, and so are places; kinds declared with one NAME have the
;; same arguments and share its readers.  WT writes the C text of the
;; location from its arguments; SET stores a location into the destination,
;; called with that location and the destination's arguments.  A
;; destination with WT only is stored into by an assignment to its text.
(defmacro defloc (kind args &key (name kind) wt set)
  (let ((prefix (concatenate 'string "LOC-" (symbol-name name) "-"))
        (index 0)
        (forms nil))
    (dolist (arg (remove '&optional args))
      (push (list 'defmacro (intern (concatenate 'string prefix (symbol-name arg))) '(loc)
                  (list 'list-element-reader (incf index) 'loc))
            forms))
    (when wt (push (list 'si::putprop (list 'quote kind) (list 'quote wt) ''wt-loc) forms))
    (when set (push (list 'si::putprop (list 'quote kind) (list 'quote set) ''set-loc) forms))
    (cons 'progn (nreverse forms))))

;;; Places of the function's frame and of its data (cmpvs.lsp, cmpvar.lsp)

;; SLOT is a slot designator (cmpvs.lsp).
(defloc vs (slot) :wt wt-vs :set set-vs)
;; The CAR of the cell in SLOT.
(defloc vs* (slot) :wt wt-vs*)
;; Closure cell N seen from inside the closure.
(defloc ccb-vs (n) :wt wt-ccb-vs)
(defloc vs-base (index) :wt wt-vs-base)
;; A C object variable, with the representation TYPE it holds when it is
;; not an object.
(defloc cvar (n &optional type) :wt wt-cvar)
;; A variable's place in its kind's representation, CCB saying whether it
;; is reached across a closure boundary.
(defloc var (var ccb) :wt wt-var :set set-var)
;; Entry INDEX of a downward function's environment.
(defloc down (index) :wt wt-down)
(defloc vv (index) :wt wt-vv)
;; The CAR, CDR or CADR of the C variable N.
(defloc car (n) :wt wt-car)
(defloc cdr (n) :wt wt-cdr)
(defloc cadr (n) :wt wt-cadr)
(defloc next-var-arg () :wt wt-next-var-arg)

;;; Constants: the data entry SLOT holds VALUE (a fixnum's SLOT may be
;;; NIL, the fixnum written in the C text).

(defloc fixnum-value (slot value) :name constant :wt wt-fixnum-value)
(defloc character-value (slot value) :name constant :wt wt-character-value)
(defloc long-float-value (slot value) :name constant :wt wt-long-float-value)
(defloc short-float-value (slot value) :name constant :wt wt-short-float-value)

;;; A location INNER seen as a value of another representation (COERCE-LOC).

(defloc fixnum-loc (inner) :name coerced :wt wt-fixnum-loc)
(defloc int64-loc (inner) :name coerced :wt wt-int64-loc)
(defloc integer-loc (inner) :name coerced :wt wt-integer-loc)
(defloc character-loc (inner) :name coerced :wt wt-character-loc)
(defloc long-float-loc (inner) :name coerced :wt wt-long-float-loc)
(defloc short-float-loc (inner) :name coerced :wt wt-short-float-loc)
(defloc complex-long-float-loc (inner) :name coerced :wt wt-complex-long-float-loc)

;;; The inline locations: a C expression written from TEMPLATE and the
;;; locations ARGS, FLAGS being those of its inline entry (cmpinline.lsp).
;;; The head says the representation of the expression's value.

(defvar *inline-heads*
  '(inline inline-cond inline-fixnum inline-int64 inline-integer inline-character inline-long-float
    inline-short-float inline-complex-long-float))

(defloc inline (flags template args) :wt wt-inline)
(defloc inline-cond (flags template args) :name inline :wt wt-inline-cond)
(defloc inline-fixnum (flags template args) :name inline :wt wt-inline-fixnum)
(defloc inline-int64 (flags template args) :name inline :wt wt-inline-int64)
(defloc inline-integer (flags template args) :name inline :wt wt-inline-integer)
(defloc inline-character (flags template args) :name inline :wt wt-inline-character)
(defloc inline-long-float (flags template args) :name inline :wt wt-inline-long-float)
(defloc inline-short-float (flags template args) :name inline :wt wt-inline-short-float)
(defloc inline-complex-long-float (flags template args) :name inline
  :wt wt-inline-complex-long-float)

;;; Computed values (cmpcall.lsp, cmpspecial.lsp)

;; A call of the C function simple_NAME on COUNT arguments at BASE, with the
;; data entry SLOT first when given.
(defloc simple-call (name base count &optional slot) :wt wt-simple-call)
;; The global function of the symbol in data entry INDEX.
(defloc symbol-function (index) :wt wt-symbol-function)
;; A new closure of the C function LC<CFUN> over the environment CLINK.
(defloc make-cclosure (cfun clink) :wt wt-make-cclosure)

;;; Destinations only

;; A binding of the special variable in data entry INDEX (cmpbind.lsp).
(defloc bds-bind (index) :set set-bds-bind)
;; The value as the tag of a new catch frame (cmpcatch.lsp).
(defloc push-catch-frame () :set set-push-catch-frame)
;; A jump to LABEL when the value is true, or false (cmpif.lsp).
(defloc jump-true (label) :set set-jump-true)
(defloc jump-false (label) :set set-jump-false)
;; The global value of the symbol in data entry INDEX, at load time
;; (cmptop.lsp).
(defloc dbind (index) :set set-dbind)

;; Locations whose value is computed when they are written, so that they
;; must be stored before bindings or frames are undone: the inline ones and
;; a call.
(defvar *computed-heads* (cons 'simple-call *inline-heads*))

(defun wt-loc (loc)
  (cond ((eq loc nil) (wt "Cnil"))
        ((eq loc t) (wt "Ct"))
        ((eq loc 'fun-val) (wt "vs_base[0]"))
        ((and (consp loc) (symbolp (car loc)) (get (car loc) 'wt-loc))
         (apply (get (car loc) 'wt-loc) (cdr loc)))
        (t (baboon)))
  nil)

(defun set-loc (loc &aux (d *value-to-go*))
  (cond ((eq d 'return) (set-return loc))
        ((eq d 'trash)
         (cond ((and (consp loc) (member (car loc) *inline-heads*) (loc-inline-flags loc))
                (wt-nl "(void)(")
                (wt-inline-expression loc)
                (wt ");"))
               ((and (consp loc) (eq (car loc) 'simple-call))
                (wt-nl "(void)" loc ";"))))
        ((eq d 'top) (unless (eq loc 'fun-val) (set-top loc)))
        ;; The typed returns are written by UNWIND-EXIT before this point.
        ((not (and (consp d) (symbolp (car d)))) (baboon))
        ((get (car d) 'set-loc) (apply (get (car d) 'set-loc) loc (cdr d)))
        ((get (car d) 'wt-loc)
         (wt-nl) (apply (get (car d) 'wt-loc) (cdr d)) (wt "= " loc ";"))
        (t (baboon)))
  nil)

;; A value already in a slot of the current frame becomes the result
;; without a copy.
(defun set-return (loc)
  (let ((slot (return-slot loc)))
    (cond ((eq loc 'fun-val))
          (slot
           (wt-nl "vs_top=(vs_base=base+" slot ")+1;")
           (base-used))
          (t (set-top loc)))))

;; The index of the slot of the current frame that holds the value LOC, or
;; NIL.
(defun return-slot (loc)
  (cond ((and (loc-head-p loc 'vs) (consp (loc-vs-slot loc))
              (eql (car (loc-vs-slot loc)) *level*))
         (cdr (loc-vs-slot loc)))
        ((and (loc-head-p loc 'var) (var-p (loc-var-var loc))
              (eq (var-kind (loc-var-var loc)) 'lexical)
              (null (var-ref-ccb (loc-var-var loc)))
              (consp (var-ref (loc-var-var loc)))
              (eql (car (var-ref (loc-var-var loc))) *level*))
         (cdr (var-ref (loc-var-var loc))))))

(defun set-top (loc)
  (let ((*vs* *vs*))
    (let ((slot (vs-push)))
      (wt-nl) (wt-vs slot) (wt "= " loc ";")
      (wt-nl "vs_top=(vs_base=base+" (1- *vs*) ")+1;")
      (base-used))))

;;; The basic location writers

(defun wt-vs-base (i) (wt "vs_base[" i "]"))
(defun wt-car (n) (wt "(V" n "->c.c_car)"))
(defun wt-cdr (n) (wt "(V" n "->c.c_cdr)"))
(defun wt-cadr (n) (wt "(V" n "->c.c_cdr->c.c_car)"))
(defun wt-cvar (n &optional type)
  (when type (wt "/* " (symbol-name type) " */"))
  (wt "V" n))
(defun wt-vv (i) (wt "VV[" i "]"))
(defun wt-next-var-arg () (wt "va_arg(ap,object)"))
(defun wt-fixnum-value (slot n)
  (if slot (wt "VV[" slot "]") (wt "small_fixnum(" n ")")))
(defun wt-character-value (slot code)
  (declare (ignore code))
  (wt "VV[" slot "]"))
(defun wt-long-float-value (slot x)
  (declare (ignore x))
  (wt "VV[" slot "]"))
(defun wt-short-float-value (slot x)
  (declare (ignore x))
  (wt "VV[" slot "]"))

;;; Unboxed values

(defun loc-head-p (loc head) (and (consp loc) (eq (car loc) head)))

(defun var-loc-of-kind-p (loc kind)
  (and (loc-head-p loc 'var) (var-p (loc-var-var loc)) (eq (var-kind (loc-var-var loc)) kind)))

;; The number of the C variable of LOC, the location of a variable that
;; has one (or of a replaced variable, its location).
(defun loc-var-cvar (loc) (var-loc (loc-var-var loc)))

;; The C expression of the inline location LOC, its value unboxed.
(defun wt-inline-expression (loc) (wt-inline-loc (loc-inline-template loc) (loc-inline-args loc)))

(defun fixnum-loc-p (loc)
  (or (var-loc-of-kind-p loc 'fixnum) (loc-head-p loc 'inline-fixnum)
      (loc-head-p loc 'fixnum-value)))
(defun character-loc-p (loc)
  (or (var-loc-of-kind-p loc 'character) (loc-head-p loc 'inline-character)
      (loc-head-p loc 'character-value)))
;; The location a variable that gave way to it stands for (a replaced
;; variable's is never another variable), else LOC.
(defun replaced-loc (loc)
  (if (var-loc-of-kind-p loc 'replaced) (loc-var-cvar loc) loc))

(defun long-float-loc-p (loc)
  (or (var-loc-of-kind-p loc 'long-float) (loc-head-p loc 'inline-long-float)
      (loc-head-p (replaced-loc loc) 'long-float-value)))
(defun short-float-loc-p (loc)
  (or (var-loc-of-kind-p loc 'short-float) (loc-head-p loc 'inline-short-float)
      (loc-head-p loc 'short-float-value)))

;; The unboxed text of LOC: the variable itself when it is of KIND, the
;; expression of an inline location of INLINE-HEAD, the constant of a
;; value location of VALUE-HEAD, else the boxed value through UNBOX.
(defun wt-unboxed-loc (loc kind inline-head value-head unbox)
  (cond ((var-loc-of-kind-p loc kind) (wt "V" (loc-var-cvar loc)))
        ((loc-head-p loc inline-head) (wt-inline-expression loc))
        ((loc-head-p loc value-head) (wt (loc-constant-value loc)))
        (t (wt unbox loc ")"))))

(defun wt-fixnum-loc (loc)
  (cond ((and (consp loc) (member (car loc) '(inline-short-float inline-long-float inline-int64)))
         (wt "((int)(") (wt-inline-expression loc) (wt "))"))
        ((var-loc-of-kind-p loc 'int64) (wt "((int)V" (loc-var-cvar loc) ")"))
        ((var-loc-of-kind-p loc 'dual) (wt "((int)") (wt-dual-int64 loc) (wt ")"))
        (t (wt-unboxed-loc loc 'fixnum 'inline-fixnum 'fixnum-value "fix("))))

;; A DUAL variable's value known to be an integer within a word, as an
;; int64_t: the word it holds, without boxing it.
(defun wt-dual-int64 (loc)
  (let ((n (loc-var-cvar loc))) (wt "CMPdual_int64(V" n ",V" n "w)")))

;; An integer of a range within a word as an int64_t: a fixnum widened, any
;; other object (known to be such an integer) taken out of its box.
(defun wt-int64-loc (loc)
  (cond ((fixnum-loc-p loc) (wt "((int64_t)") (wt-fixnum-loc loc) (wt ")"))
        ((var-loc-of-kind-p loc 'dual) (wt-dual-int64 loc))
        (t (wt-unboxed-loc loc 'int64 'inline-int64 nil "CMPint64("))))

(defun wt-character-loc (loc)
  (wt-unboxed-loc loc 'character 'inline-character 'character-value "char_code("))

(defun wt-long-float-loc (loc)
  (let ((loc (replaced-loc loc)))
    ;; A zero's text is exact.
    (if (and (loc-head-p loc 'long-float-value) (long-float-extreme (loc-constant-value loc))
             (/= (loc-constant-value loc) 0))
        (wt "lf(VV[" (loc-constant-slot loc) "])")
        (wt-unboxed-loc loc 'long-float 'inline-long-float 'long-float-value "CMPlf_of("))))

;; A boxed float is taken out of its box only when it has the format
;; declared (CMPlf_of and CMPsf_of signal otherwise, at every safety).
(defun wt-short-float-loc (loc)
  (wt-unboxed-loc loc 'short-float 'inline-short-float 'short-float-value "CMPsf_of("))

;; A complex of double floats as its two parts; a double float is one whose
;; imaginary part is zero.
(defun wt-complex-long-float-loc (loc)
  (cond ((long-float-loc-p loc) (wt "cd_make(") (wt-long-float-loc loc) (wt ",0.0)"))
        (t (wt-unboxed-loc loc 'complex-long-float 'inline-complex-long-float nil "cd_of("))))

;; An integer on the C integer stack.  Every conversion takes space there,
;; so it must lie inside a block that restores the stack.
(defun wt-integer-loc (loc &optional type)
  (declare (ignore type))
  (flet ((converting () (unless *restore-avma* (vesk-error))))
    (cond ((loc-head-p loc 'inline-fixnum)
           (converting)
           (wt "stoi(") (wt-inline-expression loc) (wt ")"))
          ((loc-head-p loc 'inline-integer) (wt-inline-expression loc))
          ((loc-head-p loc 'fixnum-value) (converting) (wt "stoi(" (loc-constant-value loc) ")"))
          ((var-loc-of-kind-p loc 'integer) (wt "V" (loc-var-cvar loc)))
          ((var-loc-of-kind-p loc 'fixnum)
           (converting)
           (wt "stoi(V" (loc-var-cvar loc) ")"))
          (t (converting) (wt "otoi(" loc ")")))))

(defun c2location (loc) (unwind-exit loc nil 'single-value))
(defun c2var (vref) (unwind-exit (cons 'var vref) nil 'single-value))


