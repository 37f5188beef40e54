;;; Lambda expressions: the pass-1 form of lambda lists and the entry code
;;; of compiled functions.  Each case runs in fresh per-file state.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

;; The pass-2 state of a function's body: its value is the function's.
(defmacro fn-text (&rest body)
  `(c-text (let ((compiler::*value-to-go* 'return) (compiler::*exit* 'return)
                 (compiler::*volatile* "") (compiler::*unwind-exit* '(return))
                 (compiler::*clink* nil) (compiler::*ccb-vs* 0))
             ,@body)))

;; The entry code and body of a function of the lambda expression.
(defun entry (lambda-expr &optional (fname 'f))
  (in-file
   (let ((l (compiler::c1lambda-expr lambda-expr)))
     (fn-text (compiler::c2lambda-expr (caddr l) (car (cddddr l)) fname)))))

;; What pass 1 prints of the lambda expression.
(defun lambda-messages (lambda-expr)
  (in-file (runner:output-of (catch compiler::*cmperr-tag* (compiler::c1lambda-expr lambda-expr)))))

;;; Pass 1

(:cases
 ;; The lambda list as VAR records; a key without supplied-p gets a DUMMY.
 ((in-file
   (let* ((l (compiler::c1lambda-expr '((a &optional (b a bp) &rest r &key ((:x y) b) z)
                                        "doc" (list a b bp r y z))))
          (ll (caddr l)))
     (list (car l) (cadddr l) (length ll)
           (mapcar #'compiler::var-name (car ll))
           (mapcar #'(lambda (o) (list (compiler::var-name (car o)) (car (cadr o))
                                       (compiler::var-name (caddr o))))
                   (cadr ll))
           (compiler::var-name (caddr ll)) (cadddr ll)
           (mapcar #'(lambda (k) (list (car k) (compiler::var-name (cadr k))
                                       (compiler::var-kind (cadddr k))))
                   (nth 4 ll))
           (nth 5 ll))))
  (lambda "doc" 6 (a) ((b compiler::var bp)) r t ((:x y compiler::dummy) (:z z compiler::dummy)) nil))
 ;; An optional's init does not see its own variable; &AUX becomes LET*.
 ((in-file
   (let* (l (out (runner:output-of
                   (setq l (compiler::c1lambda-expr '((&optional (a a) &aux (b a)) b)))))
          (body (car (cddddr l))))
     (list out (compiler::var-kind (car (caddr (cadr (car (cadr (caddr l))))))) (car body)
           (mapcar #'compiler::var-name (caddr body)))))
  (";; The variable A is undefined.
;; The compiler will assume this variable is a global.
" compiler::global let* (b)))
 ((lambda-messages '((a &optional b) a)) ";; Warning: The variable B is not used.
")
 ;; The errors of lambda lists, each with the offending part.
 ((mapcar #'lambda-messages
          '(x ((a &rest)) ((&rest r x)) ((&key a &allow-other-keys b)) ((&key ((x y))))
            ((&optional (a 1 b c))) ((a . b)) ((1)) ((pi)) ((&aux (a 1 2)))))
  (";;; The lambda expression (LAMBDA . X) is illegal."
   ";;; The lambda list NIL is illegal."
   ";;; Either &key or &aux is missing before X."
   ";;; &aux is missing before B."
   ";;; The parameter specification ((X Y)) is illegal."
   ";;; The parameter specification (A 1 B C) is illegal."
   ";;; The lambda list B is illegal."
   ";;; The parameter 1 is not a symbol."
   ";;; The constant PI is being bound."
   ";;; The parameter specification (A 1 2) is illegal."))
 ;; A required parameter kept for a downward closure is rebound from a fresh
 ;; parameter when callers may pass it natively.
 ((in-file (let* ((v (compiler::make-var :name 'a :kind 'compiler::down :loc 'compiler::object))
                  (reqs (list v (compiler::make-var :name 'b :kind 'compiler::lexical)))
                  (body (compiler::c1nil)))
             (si::putprop 'lam-fixed t 'compiler::fixed-args)
             (let ((r (compiler::fix-down-args reqs body 'lam-fixed)))
               (list (car r) (eq (car (caddr r)) v)
                     (mapcar #'(lambda (i) (list (car i) (compiler::var-name (car (caddr i)))
                                                 (eq (car (caddr i)) (car reqs))))
                             (cadddr r))
                     (eq (car (cddddr r)) body)
                     (eq (compiler::fix-down-args (list v) body 'lam-free) body)))))
  (let* t ((compiler::var a t)) t t))
 ((list (compiler::need-to-set-vs-pointers '((a) nil nil nil nil nil))
        (let ((compiler::*compiler-check-args* nil))
          (list (compiler::need-to-set-vs-pointers '((a) nil nil nil nil nil))
                (compiler::need-to-set-vs-pointers '(nil nil r nil nil nil)))))
  (t (nil r))))

;;; Entry code

(:cases
 ;; Required arguments only: one count check, and the label of self tail
 ;; calls.
 ((entry '((a b) a b))
  (:c "{object V1; object V2; check_arg(2); V1=(base[0]); V2=(base[1]); vs_top=sup; TTL:; base[2]= (V2); vs_top=(vs_base=base+2)+1; return; }"))
 ((let ((compiler::*compiler-check-args* nil)) (entry '((a b) a b) nil))
  (:c "{object V1; object V2; V1=(base[0]); V2=(base[1]); vs_top=sup; base[2]= (V2); vs_top=(vs_base=base+2)+1; return; }"))
 ;; An optional: the supplied test jumps to the default path, which binds
 ;; the init and a false supplied-p.
 ((entry '((a &optional (b 1 bp)) a b bp))
  (:c "{object V1; object V2; object V3; if(vs_top-vs_base<1) too_few_arguments(); if(vs_top-vs_base>2) too_many_arguments(); V1=(base[0]); vs_base=vs_base+1; if(vs_base>=vs_top){vs_top=sup;goto T1;} V2=(base[1]); V3= Ct; vs_top=sup; goto T2; T1:; V2= small_fixnum(1); V3= Cnil; T2:; base[3]= (V3); vs_top=(vs_base=base+3)+1; return; }"))
 ;; A dynamic-extent rest list is consed on the stack, unless optionals
 ;; come first.
 ((entry '((&rest r) (declare (:dynamic-extent r)) r))
  (:c "{object V1; vs_top[0]=Cnil; {object *p=vs_top; for(;p>vs_base;p--)p[-1]=ON_STACK_CONS(p[-1],p[0]);} V1=(base[0]); vs_top=sup; base[1]= (V1); vs_top=(vs_base=base+1)+1; return; }"))
 ((entry '((&optional a &rest r) (declare (:dynamic-extent r)) a r))
  (:c "{object V1; object V2; vs_top[0]=Cnil; {object *p=vs_top, *q=vs_base+1; for(;p>q;p--)p[-1]=MMcons(p[-1],p[0]);} if(vs_base>=vs_top){vs_top=sup;goto T1;} V1=(base[0]); V2=(base[1]); vs_top=sup; goto T2; T1:; V1= Cnil; V2= Cnil; T2:; base[2]= (V2); vs_top=(vs_base=base+2)+1; return; }"))
 ;; Keywords: parse_key fills the slots after the positional ones; a key
 ;; with an init tests its supplied flag, one without reads its slot.
 ((entry '((a &optional b &key c ((:x y) 9 yp)) a b c y yp))
  (:c "{object V1; object V2; object V3; object V4; object V5; if(vs_top-vs_base<1) too_few_arguments(); {object *V6=vs_top; parse_key(vs_base+2,FALSE,FALSE,2,VV[0],VV[1]); V1=(base[0]); vs_base += 1; if(vs_base>=V6){vs_top=sup;goto T1;} V2=(base[1]); vs_top=sup;goto T2; T1:; V2= Cnil; T2:;} V3=(base[2]); if(base[5]==Cnil){ V4= small_fixnum(9); }else{ V4=(base[3]);} V5=(base[5]); base[6]= (V5); vs_top=(vs_base=base+6)+1; return; }"))
 ((entry '((&rest r &key a &allow-other-keys) r a))
  (:c "{object V1; object V2; parse_key(vs_base,TRUE,TRUE,1,VV[0]); vs_top=sup; V1=(base[0]); V2=(base[1]); base[3]= (V2); vs_top=(vs_base=base+3)+1; return; }"))
 ;; Unchecked optionals; an &AUX variable bound to a parameter is that
 ;; parameter.
 ((let ((compiler::*compiler-check-args* nil)) (entry '((a &optional b) a b)))
  (:c "{object V1; object V2; V1=(base[0]); vs_base=vs_base+1; if(vs_base>=vs_top){vs_top=sup;goto T1;} V2=(base[1]); vs_top=sup; goto T2; T1:; V2= Cnil; T2:; base[2]= (V2); vs_top=(vs_base=base+2)+1; return; }"))
 ((entry '((a &aux (b a)) b))
  (:c "{object V1; check_arg(1); V1=(base[0]); vs_top=sup; TTL:; base[1]= V1; vs_top=(vs_base=base+1)+1; return; }"))
 ;; A special parameter is bound from its slot and unbound on return.
 ((progn (proclaim '(special *lam-p*)) (entry '((*lam-p*) 1)))
  (:c "check_arg(1); bds_bind(VV[0],base[0]); vs_top=sup; TTL:; base[1]= small_fixnum(1); vs_top=(vs_base=base+1)+1; bds_unwind1; return;")))

;;; Macro lambda lists of compiled DEFMACRO

;; Until the block module provides it: a BLOCK that nothing leaves is its
;; body.
(unless (get 'block 'compiler::c1special)
  (si::putprop 'block #'(lambda (args) (compiler::c1progn (cdr args))) 'compiler::c1special))

;; The ppn of a macro lambda list and the expander's C text.
(defun expander (lambda-list &rest body)
  (in-file (let ((d (compiler::c1dm 'm lambda-list body)))
             (list (cadr d) (fn-text (apply #'compiler::c2dm (subseq d 2 6)))))))

(:cases
 ;; Each required checked and taken from the list, the optional's default
 ;; on its own branch, the rest the list itself.
 ((expander '(a &optional (b 1 bp) &rest r) 'a 'b 'bp 'r)
  (:c (nil "check_arg(2); vs_top=sup; {object V1=base[0]->c.c_cdr; if(endp(V1))invalid_macro_call(); base[2]= (V1->c.c_car); V1=V1->c.c_cdr; if(endp(V1)){ base[3]= small_fixnum(1); base[4]= Cnil; } else { base[3]= (V1->c.c_car); base[4]= Ct; V1=V1->c.c_cdr;} base[5]= V1;} vs_top=(vs_base=base+5)+1; return;")))
 ;; A nested pattern is walked with a C variable of its own.
 ((expander '((a b) c) 'a 'b 'c)
  (:c (nil "check_arg(2); vs_top=sup; {object V1=base[0]->c.c_cdr; if(endp(V1))invalid_macro_call(); {object V2= (V1->c.c_car); if(endp(V2))invalid_macro_call(); base[2]= (V2->c.c_car); V2=V2->c.c_cdr; if(endp(V2))invalid_macro_call(); base[3]= (V2->c.c_car); V2=V2->c.c_cdr; if(!endp(V2))invalid_macro_call();} V1=V1->c.c_cdr; if(endp(V1))invalid_macro_call(); base[4]= (V1->c.c_car); V1=V1->c.c_cdr; if(!endp(V1))invalid_macro_call();} vs_top=(vs_base=base+4)+1; return;")))
 ;; &WHOLE is slot 0 and &ENVIRONMENT slot 1; unchecked code walks only.
 ((let ((compiler::*compiler-check-args* nil)) (expander '(&whole w &environment e x) 'w 'e 'x))
  (:c (nil "vs_top=sup; {object V1=base[0]->c.c_cdr; base[2]= (V1->c.c_car);} vs_top=(vs_base=base+2)+1; return;")))
 ((expander '(&key (a 5)) 'a)
  (:c (nil "check_arg(2); vs_top=sup; {object V1=base[0]->c.c_cdr; {object V2=getf(V1,VV[0],OBJNULL); if(V2==OBJNULL){ base[2]= small_fixnum(5); } else { base[2]= V2;}} check_other_key(V1,1,VV[0]);} vs_top=(vs_base=base+2)+1; return;")))
 ((mapcar #'car (list (expander '(&body b) 'b) (expander '(x y &body b) 'x 'y 'b)
                      (expander '(x . r) 'x 'r)))
  (0 2 nil))
 ((mapcar #'(lambda (ll) (in-file (runner:output-of (catch compiler::*cmperr-tag* (compiler::c1dm 'm ll nil)))))
          '((&key a &key b) (&optional a &optional b) (&allow-other-keys) (&rest a . b) (a 5)))
  (";;; Defmacro-lambda-list contains illegal use of &KEY."
   ";;; Defmacro-lambda-list contains illegal use of &OPTIONAL."
   ";;; Defmacro-lambda-list contains illegal use of &ALLOW-OTHER-KEYS."
   ";;; Defmacro-lambda-list contains illegal use of &REST."
   ";;; The parameter 5 is not a symbol.")))
