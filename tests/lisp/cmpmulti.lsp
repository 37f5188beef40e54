;;; The compiler's multiple values: VALUES, MULTIPLE-VALUE-CALL, -PROG1,
;;; -SETQ and -BIND.  Each case runs in fresh per-file state.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

(proclaim '(special *a* *b*))

;; The C text of FORM compiled for the destination DEST, in a file
;; without link cells yet.
(defun c2-text (form &optional (dest 'compiler::trash))
  (let ((compiler::*function-links* nil) (compiler::*next-cvar* 0) (compiler::*c-vars* nil)
        (compiler::*reservations* nil))
    (let ((c1 (compiler::c1expr form)))
      (c-text (let ((compiler::*value-to-go* dest)) (compiler::c2expr* c1))))))

;; What pass 1 of FORM prints, and the kind of form it gives.
(defun c1-noting (form)
  (let ((compiler::*first-error* nil) (c1 nil))
    (list (runner:output-of (setq c1 (compiler::c1expr form))) (car c1))))

;;; VALUES

(:cases
 ;; One value of an atom, or of a call declared to give one, is the form.
 ((in-file (proclaim '(function sv1 () fixnum))
           (mapcar #'(lambda (f) (car (compiler::c1expr f)))
                   '((values *a*) (values (sv1)) (values (f)) (values 1 2) (values))))
  (compiler::var compiler::call-global values values values))
 ((in-file (list (c2-text '(values) 'compiler::top) (c2-text '(values 1 *a*) 'compiler::top)
                 (c2-text '(values (f)) '(compiler::vs (0 . 4)))))
  (:c ("vs_base=vs_top=base+0; vs_base[0]=Cnil;"
   "base[0]= small_fixnum(1); base[1]= (VV[0]->s.s_dbind); vs_top=(vs_base=base+0)+2;"
   "vs_base=vs_top; (void) (*Lnk1)(); vs_top=sup; base[0]= vs_base[0]; vs_top=(vs_base=base+0)+1; vs_top=sup; base[4]= vs_base[0];")))
 ;; Several values from a function proclaimed to return one.
 ((in-file (let ((compiler::*current-form* '(defun f1 () (values 1 2))) (compiler::*first-error* nil))
             (runner:output-of
              (c-text (let ((compiler::*value-to-go* 'compiler::return-object)
                            (compiler::*exit* 'compiler::return-object)
                            (compiler::*unwind-exit* '(compiler::return-object))
                            (compiler::*reservation-cmacro* 1))
                        (compiler::c2values (list compiler::*c1t* compiler::*c1t*)))))))
  ";; Warning: Trying to return multiple values. 
;But F1 was proclaimed to have single value.
;Only first one will assured.
"))

;;; MULTIPLE-VALUE-CALL and MULTIPLE-VALUE-PROG1

(:cases
 ((in-file (list (c1-noting '(multiple-value-call)) (c1-noting '(multiple-value-prog1))
                 (c1-noting '(multiple-value-setq (*a*))) (c1-noting '(multiple-value-setq (*a*) 1 2))
                 (c1-noting '(multiple-value-bind (a)))))
  ((";;; MULTIPLE-VALUE-CALL requires at least one argument, but only zero were supplied.
" compiler::location)
   (";;; MULTIPLE-VALUE-PROG1 requires at least one argument, but only zero were supplied.
" compiler::location)
   (";;; MULTIPLE-VALUE-SETQ requires at least two arguments, but only one was supplied.
" compiler::location)
   (";;; MULTIPLE-VALUE-SETQ requires at most two arguments, but three were supplied.
" compiler::location)
   (";;; MULTIPLE-VALUE-BIND requires at least two arguments, but only one was supplied.
" compiler::location)))
 ;; One form: its values are the arguments where they lie.
 ((in-file (c2-text '(multiple-value-call #'foo (bar)) 'compiler::top))
  (:c "base[0]=VV[0]->s.s_gfdef; vs_base=vs_top; (void) (*Lnk1)(); (void) (*Lnk0)();"))
 ;; Several: each form's values are copied down after the last.
 ((in-file (c2-text '(multiple-value-call #'foo (bar) *a*) 'compiler::top))
  (:c "base[0]=VV[1]->s.s_gfdef; {object *V1=base+1; {register object *base0=base; {register object *base=V1; register object *sup=base+VM1; vs_check; vs_top=sup; vs_base=vs_top; (void) (*Lnk2)(); }} while(vs_base<vs_top) {V1[0]=vs_base[0];V1++;vs_base++;} {register object *base0=base; {register object *base=V1; register object *sup=base+VM2; vs_check; vs_top=sup; base[0]= (VV[0]->s.s_dbind); vs_top=(vs_base=base+0)+1; }} while(vs_base<vs_top) {V1[0]=vs_base[0];V1++;vs_base++;} vs_base=base+1;vs_top=V1; (void) (*Lnk1)();}"))
 ((in-file (c2-text '(multiple-value-prog1 (foo) (bar)) 'compiler::top))
  (:c "vs_base=vs_top; (void) (*Lnk0)(); {object *V2=vs_top;object *V1=vs_base; vs_base=V2; {register object *base0=base; {register object *base=V2; register object *sup=base+VM1; vs_check; vs_top=sup; vs_base=vs_top; (void) (*Lnk1)(); vs_top=sup; }} vs_base=V1;vs_top=V2;}")))

;;; MULTIPLE-VALUE-SETQ and MULTIPLE-VALUE-BIND

(:cases
 ((in-file (list (c2-text '(multiple-value-setq (*a* *b*) (foo)))
                 (c2-text '(multiple-value-setq () (foo)) 'compiler::top)))
  (:c ("vs_base=vs_top; (void) (*Lnk2)(); if(vs_base<vs_top){ (VV[0]->s.s_dbind)= vs_base[0]; vs_base++; }else{ (VV[0]->s.s_dbind)= Cnil;} if(vs_base<vs_top){ (VV[1]->s.s_dbind)= vs_base[0]; }else{ (VV[1]->s.s_dbind)= Cnil;} vs_top=sup;"
   "vs_base=vs_top; (void) (*Lnk2)(); if(vs_base==vs_top)vs_base[0]=Cnil;vs_top=vs_base+1;")))
 ((in-file (let ((m (compiler::c1expr '(multiple-value-setq (*a* *b*) (foo)))))
             (mapcar #'compiler::var-name (compiler::info-changed-vars (cadr m)))))
  (*b* *a*))
 ((in-file (mapcar #'c1-noting '((multiple-value-setq (1) (foo)) (multiple-value-setq (pi) (foo)))))
  ((";;; The variable 1 is not a symbol." compiler::location)
   (";;; The constant PI is being assigned a value." compiler::location)))
 ;; Several values wanted of a call proclaimed to give one.
 ((in-file (si::putprop 'g1v '(t) 'compiler::proclaimed-return-type)
           (proclaim '(function g2v (t) fixnum)) (proclaim '(function g3v (&rest t) (values t t)))
           (let ((compiler::*first-error* nil))
             (runner:output-of (c2-text '(multiple-value-setq (*a* *b*) (g1v)))
                               (c2-text '(multiple-value-setq (*a* *b*) (g2v 1)))
                               (c2-text '(multiple-value-setq (*a* *b*) (g3v)))
                               (c2-text '(multiple-value-setq (*a*) (g2v 1))))))
  ";; Warning: G1V was proclaimed to have only one return value. 
;But you appear to want multiple values.
;; Warning: G2V was proclaimed to have only one return value. 
;But you appear to want multiple values.
")
 ;; Running out of values binds the rest to NIL.
 ((in-file (let ((compiler::*volatile* ""))
             (c2-text '(multiple-value-bind (a b) (values 1) (declare (ignore a)) b) '(compiler::vs (0 . 7)))))
  (:c "{object V1; object V2; base[0]= small_fixnum(1); vs_top=(vs_base=base+0)+1; if(vs_base>=vs_top){vs_top=sup;goto T3;} V1= vs_base[0]; vs_base++; if(vs_base>=vs_top){vs_top=sup;goto T4;} V2= vs_base[0]; vs_top=sup; goto T5; T3:; V1= Cnil; T4:; V2= Cnil; T5:; base[7]= (V2);}")))

;;; MULTIPLE-VALUE-CALL collects each form's values above those of the
;;; forms before it, in a function whose frame lies above the caller's
;;; values too: a call within a later form leaves them as they are.
(defun cm-max-of (x) (declare (optimize (safety 0))) (multiple-value-call #'max (if (logbitp 0 (- x (ash x 25))) 1 0) 0))
(defun cm-list-of (x) (declare (optimize (safety 1))) (multiple-value-call #'list (round x (max 0 2147483648)) 7))
(defun cm-list-of-0 (x) (declare (optimize (safety 0))) (multiple-value-call #'list (floor x 2) (round 0 (max x 2147483648)) x))
(defun cm-list-of-3 (x) (declare (optimize (safety 3))) (multiple-value-call #'list (values) (values x 2)))
(defun cm-max-of-3 (x) (declare (optimize (safety 3))) (multiple-value-call #'max (values x 0 0)))

(:cases
 ((list (cm-max-of -99) (cm-max-of 2) (cm-list-of 0) (cm-list-of-0 7))
  (1 0 (0 0 7) (3 1 0 0 7)))
 ((list (cm-list-of-3 1) (cm-max-of-3 0)) ((1 2) 0)))
