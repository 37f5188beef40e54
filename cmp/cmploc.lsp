;;; cmploc.lsp: locations and value destinations.  Pass 2 describes every
;;; value by a location (where it is, or the C expression that computes
;;; it) and stores it into the destination *VALUE-TO-GO*: RETURN, TRASH,
;;; TOP, or a list whose head has a SET-LOC or WT-LOC property.

(in-package "COMPILER")

(defvar *value-to-go* nil)
(defvar *restore-avma* nil)

;; The inline locations: (HEAD side-effect-p template args), a C
;; expression written from its template.
(defvar *inline-heads*
  '(inline inline-cond inline-fixnum inline-int64 inline-integer inline-character inline-long-float
    inline-short-float inline-complex-long-float))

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
         (cond ((and (consp loc) (member (car loc) *inline-heads*) (cadr loc))
                (wt-nl "(void)(")
                (wt-inline t (caddr loc) (cadddr loc))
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
  (cond ((eq loc 'fun-val))
        ((and (consp loc) (eq (car loc) 'vs) (consp (cadr loc))
              (eql (car (cadr loc)) *level*))
         (wt-nl "vs_top=(vs_base=base+" (cdr (cadr loc)) ")+1;")
         (base-used))
        ((and (consp loc) (eq (car loc) 'var) (var-p (cadr loc))
              (eq (var-kind (cadr loc)) 'lexical)
              (null (var-ref-ccb (cadr loc)))
              (consp (var-ref (cadr loc)))
              (eql (car (var-ref (cadr loc))) *level*))
         (wt-nl "vs_top=(vs_base=base+" (cdr (var-ref (cadr loc))) ")+1;")
         (base-used))
        (t (set-top loc))))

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

(defun var-loc-of-kind-p (loc kind)
  (and (consp loc) (eq (car loc) 'var) (var-p (cadr loc)) (eq (var-kind (cadr loc)) kind)))

(defun loc-head-p (loc head) (and (consp loc) (eq (car loc) head)))

(defun fixnum-loc-p (loc)
  (or (var-loc-of-kind-p loc 'fixnum) (loc-head-p loc 'inline-fixnum)
      (loc-head-p loc 'fixnum-value)))
(defun character-loc-p (loc)
  (or (var-loc-of-kind-p loc 'character) (loc-head-p loc 'inline-character)
      (loc-head-p loc 'character-value)))
;; The location a variable that gave way to it stands for (a replaced
;; variable's is never another variable), else LOC.
(defun replaced-loc (loc)
  (if (var-loc-of-kind-p loc 'replaced) (var-loc (cadr loc)) loc))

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
  (cond ((var-loc-of-kind-p loc kind) (wt "V" (var-loc (cadr loc))))
        ((loc-head-p loc inline-head) (wt-inline-loc (caddr loc) (cadddr loc)))
        ((loc-head-p loc value-head) (wt (caddr loc)))
        (t (wt unbox loc ")"))))

(defun wt-fixnum-loc (loc)
  (cond ((and (consp loc) (member (car loc) '(inline-short-float inline-long-float inline-int64)))
         (wt "((int)(") (wt-inline-loc (caddr loc) (cadddr loc)) (wt "))"))
        ((var-loc-of-kind-p loc 'int64) (wt "((int)V" (var-loc (cadr loc)) ")"))
        ((var-loc-of-kind-p loc 'dual) (wt "((int)") (wt-dual-int64 loc) (wt ")"))
        (t (wt-unboxed-loc loc 'fixnum 'inline-fixnum 'fixnum-value "fix("))))

;; A DUAL variable's value known to be an integer within a word, as an
;; int64_t: the word it holds, without boxing it.
(defun wt-dual-int64 (loc)
  (let ((n (var-loc (cadr loc)))) (wt "CMPdual_int64(V" n ",V" n "w)")))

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
    (if (and (loc-head-p loc 'long-float-value) (long-float-extreme (caddr loc)) (/= (caddr loc) 0))
        (wt "lf(VV[" (cadr loc) "])")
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
           (wt "stoi(") (wt-inline-loc (caddr loc) (cadddr loc)) (wt ")"))
          ((loc-head-p loc 'inline-integer) (wt-inline-loc (caddr loc) (cadddr loc)))
          ((loc-head-p loc 'fixnum-value) (converting) (wt "stoi(" (caddr loc) ")"))
          ((var-loc-of-kind-p loc 'integer) (wt "V" (var-loc (cadr loc))))
          ((var-loc-of-kind-p loc 'fixnum)
           (converting)
           (wt "stoi(V" (var-loc (cadr loc)) ")"))
          (t (converting) (wt "otoi(" loc ")")))))

(defun c2location (loc) (unwind-exit loc nil 'single-value))
(defun c2var (vref) (unwind-exit (cons 'var vref) nil 'single-value))

(dolist (x '((vs-base . wt-vs-base) (car . wt-car) (cdr . wt-cdr) (cadr . wt-cadr)
             (cvar . wt-cvar) (vv . wt-vv) (next-var-arg . wt-next-var-arg)
             (fixnum-value . wt-fixnum-value) (character-value . wt-character-value)
             (long-float-value . wt-long-float-value)
             (short-float-value . wt-short-float-value)
             (fixnum-loc . wt-fixnum-loc) (int64-loc . wt-int64-loc) (integer-loc . wt-integer-loc)
             (character-loc . wt-character-loc) (long-float-loc . wt-long-float-loc)
             (short-float-loc . wt-short-float-loc)
             (complex-long-float-loc . wt-complex-long-float-loc)))
  (si::putprop (car x) (cdr x) 'wt-loc))

