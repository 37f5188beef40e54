;;; The compiler's calls: function operands, calls of global functions by
;;; each path, link cells and their trampolines, and calls of function
;;; objects.  Each case runs in fresh per-file state.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

;; Pass-2 state of a file: no link cells yet.
(defmacro in-links (&rest body) `(let ((compiler::*function-links* nil)) (in-file ,@body)))

;; The body writes a form whose exit is the label 9.
(defmacro exiting (&rest body)
  `(let* ((compiler::*exit* (list 9)) (compiler::*unwind-exit* (list compiler::*exit*))) ,@body))

;; The C text of FORM compiled for the destination DEST.
(defun c2-text (form &optional (dest 'compiler::trash))
  (let ((c1 (compiler::c1expr form)))
    (c-text (let ((compiler::*value-to-go* dest)) (compiler::c2expr* c1)))))

;;; Calls of global functions

(:cases
 ;; Through a link cell, one per called function and file.
 ((in-links (list (c2-text '(foo 1 #\a)) compiler::*function-links*))
  (:c ("base[0]= small_fixnum(1); base[1]= VV[0]; vs_top=(vs_base=base+0)+2; (void) (*Lnk1)(); vs_top=sup;"
   ((foo 1 nil)))))
 ((in-links (c2-text '(progn (foo) (bar) (foo 1))) compiler::*function-links*)
  ((bar 1 nil) (foo 0 nil)))
 ;; A function of the file with a native entry: called in C while the cell
 ;; holds its value-stack entry, else through the cell; a call with another
 ;; count only through the cell.  Where one value is wanted, the native
 ;; entry's result is it; the other branch reads it from the stack; all the
 ;; values stay on the stack for a destination that takes them all.
 ((in-links (let ((compiler::*native-twins* '((nt 7 fixnum t))))
              (list (c2-text '(nt 1 2)) (c2-text '(nt 1)) compiler::*function-links*
                    (c2-text '(nt 1 2) '(compiler::vs (0 . 5))) (c2-text '(nt 1 2) 'compiler::top))))
  (:c ("if(Lnk0==L7)LI7(1,small_fixnum(2)); else call_link_args(&Lnk0,base+0,2,make_fixnum(1),small_fixnum(2)); vs_top=sup;"
   "base[0]= small_fixnum(1); vs_top=(vs_base=base+0)+1; (void) (*Lnk0)(); vs_top=sup;"
   ((nt 0 nil))
   "if(Lnk0==L7)V1=LI7(1,small_fixnum(2)); else {call_link_args(&Lnk0,base+0,2,make_fixnum(1),small_fixnum(2));V1=vs_base[0];} vs_top=sup; base[5]= V1;"
   "if(Lnk0==L7)LI7(1,small_fixnum(2)); else call_link_args(&Lnk0,base+0,2,make_fixnum(1),small_fixnum(2));")))
 ((in-links (si::putprop 'clo 't 'compiler::proclaimed-closure)
           (list (c2-text '(clo)) compiler::*function-links*))
  (:c ("vs_base=vs_top; (void) (*Lnk0)(Lclptr0); vs_top=sup;"
   ((clo 0 compiler::proclaimed-closure)))))
 ;; A function proclaimed with native arguments: through its LI cell as an
 ;; inline template, with the count for variable arguments.
 ((in-links (proclaim '(function pf3 (fixnum t) fixnum)) (proclaim '(function pf4 (t &rest t) t))
            (proclaim '(special *fv*))
            (list (c2-text '(pf3 1 *fv*) '(compiler::vs (0 . 5))) (c2-text '(pf4 1 2 3) '(compiler::vs (0 . 5)))
                  compiler::*function-links*))
  (:c ("base[5]= CMPmake_fixnum((*(LnkLI1))(1,(VV[0]->s.s_dbind)));"
   "base[5]= (VFUN_NARGS=3,(*(LnkLI2))(small_fixnum(1),small_fixnum(2),small_fixnum(3)));"
   ((pf4 "LI2" t (t *)) (pf3 "LI1" fixnum (fixnum t))))))
 ;; An entry the kernel does not export is not called directly.
 ((in-links (si::putprop 'lf2 "Lnowhere" 'compiler::lfun) (c2-text '(lf2 1)))
  (:c "base[0]= small_fixnum(1); vs_top=(vs_base=base+0)+1; (void) (*Lnk0)(); vs_top=sup;"))
 ;; A known C entry is called directly; its declared count is checked.
 ((in-links (si::putprop 'lf1 "Lmine" 'compiler::ufun) (si::putprop 'lf1 '(t) 'compiler::arg-types)
           (let ((compiler::*first-error* nil))
             (list (c2-text '(lf1 1)) (runner:output-of (c2-text '(lf1 1 2))))))
  (:c ("base[0]= small_fixnum(1); vs_top=(vs_base=base+0)+1; Lmine(); vs_top=sup;"
   ";; Warning: Wrong number of args for LF1: 2 instead of 1.
")))
 ;; A NOTINLINE function is called through its symbol: the function is
 ;; fetched before the arguments when they may change it.
 ((in-links (let ((compiler::*notinline* '(g1)))
             (list (c2-text '(g1 1) 'compiler::top) (c2-text '(g1 1))
                   (c2-text '(g1 (h)) 'compiler::top))))
  (:c ("base[0]= small_fixnum(1); symlispcall(VV[0],base+0,1);"
   "base[0]= small_fixnum(1); (void)simple_symlispcall(VV[0],base+0,1);"
   "base[0]=(VV[0]->s.s_gfdef); vs_base=vs_top; (void) (*Lnk1)(); vs_top=sup; base[1]= vs_base[0]; lispcall(base+0,1);")))
 ((in-links (let ((compiler::*compiler-push-events* t))
             (c2-text '(g1 1))))
  (:c "base[0]=symbol_function(VV[0]); base[1]= small_fixnum(1); vs_top=(vs_base=base+1)+1; funcall_with_catcher(VV[0],base[0]); vs_top=sup;"))
 ;; Through the symbol by ifuncall, one entry per count.
 ((in-links (let ((compiler::*ifuncall* t))
             (let ((texts nil))
               (list (runner:output-of (setq texts (list (c2-text '(g2 1)) (c2-text '(g2 1 2 3)))))
                     texts (runner:output-of (c2-text '(g2) 'compiler::top))))))
  (:c ("
Using ifuncall: G2
Using ifuncall: G2"
   ("(void)(ifuncall1(VV[0],(small_fixnum(1))));"
    "(void)(ifuncall(VV[0],3,small_fixnum(1),small_fixnum(2),small_fixnum(3)));")
   "
Called with top:G2"))))

;; A self call as the value of the function becomes assignments and a
;; jump to its start, unless a special binding lies between.
(defun tail-call (unwind)
  (let ((n (compiler::make-var :name 'n :kind 'compiler::object :loc 3)))
    (c-text (let* ((compiler::*tail-recursion-info* (list 'tr n))
                   (compiler::*exit* 'return)
                   (compiler::*unwind-exit* unwind))
              (compiler::c2call-global 'tr (list (compiler::c1expr 1)) nil t)))))

(:cases
 ((in-links (let ((text nil))
              (list (runner:output-of (setq text (tail-call '(compiler::tail-recursion-mark return))))
                    text (tail-call '(compiler::bds-bind compiler::tail-recursion-mark return)))))
  (:c ("
;; Note: Tail-recursive call of TR was replaced by iteration."
   "V3= small_fixnum(1); goto TTL;"
   "base[0]= small_fixnum(1); vs_top=(vs_base=base+0)+1; (void) (*Lnk0)(); vs_top=sup; bds_unwind1; return;")))
 ;; A lambda form: as a LET, or through its entry code, which takes the
 ;; parameters from the slots of the arguments.
 ((in-links (list (c2-text '((lambda (x) x) 1) '(compiler::vs (0 . 5)))
                  (let ((compiler::*volatile* ""))
                    (c2-text '((lambda (x &optional y) (declare (ignore y)) x) 1) '(compiler::vs (0 . 5))))))
  (:c ("base[5]= small_fixnum(1);"
   "base[0]= small_fixnum(1); vs_top=(vs_base=base+0)+1; {object V2; object V3; if(vs_top-vs_base<1) too_few_arguments(); if(vs_top-vs_base>2) too_many_arguments(); V2=(base[0]); vs_base=vs_base+1; if(vs_base>=vs_top){vs_top=sup;goto T4;} V3=(base[1]); vs_top=sup; goto T5; T4:; V3= Cnil; T5:; base[5]= (V2); }")))
 ;; A quoted lambda expression is closed in the null lexical environment.
 ((in-links (let* ((y (compiler::c1make-var 'y nil nil nil)) (compiler::*vars* (list y))
                   (compiler::*first-error* nil))
              (list (car (compiler::c1funob '#'(lambda () y))) (compiler::var-ref-ccb y)
                    (runner:output-of (compiler::c1funob ''(lambda () y))))))
  (compiler::call-lambda nil ";; The variable Y is undefined.
;; The compiler will assume this variable is a global.
")))

;;; Calls through the value stack by the runtime

(:cases
 ((c-text (compiler::wt-simple-call "lispcall" 2 3) (compiler::wt-simple-call "symlispcall_no_event" 0 1 4))
  "simple_lispcall(base+2,3)simple_symlispcall_no_event(VV[4],base+0,1)")
 ((in-links (let ((compiler::*notinline* '(g1)))
             (list (c-text (exiting (compiler::c2call-unknown-global 'g1 nil '(compiler::vs (0 . 5)) nil)))
                   (c-text (exiting (compiler::c2call-unknown-global 'g1 nil '(compiler::vs (0 . 5)) t)))
                   (let ((compiler::*safe-compile* t))
                     (c-text (exiting (compiler::c2call-unknown-global 'g1 nil '(compiler::vs (0 . 5)) t)))))))
  (:c ("vs_base=vs_top; funcall(base[5]); vs_top=sup;"
   "vs_base=vs_top; CMPfuncall(base[5]); vs_top=sup;"
   "vs_base=vs_top; funcall_no_event(base[5]); vs_top=sup;"))))

;;; Link cells

(:cases
 ((mapcar #'(lambda (f) (compiler::fast-link-proclaimed-type-p f))
          (progn (proclaim '(function fl1 (fixnum t) fixnum))
                 (proclaim '(function fl2 (t) character))
                 (proclaim '(function fl3 (long-float) t))
                 (proclaim '(function fl4 (t &rest t) t))
                 (si::putprop 'fl5 t 'compiler::fixed-args)
                 '(fl1 fl2 fl3 fl4 fl5 fl6)))
  (t nil nil t t nil))
 ((compiler::fast-link-proclaimed-type-p 'fl1 (make-list 64)) nil)
 ;; A native-argument link: its own LI cell and an inline template.
 ((in-links (list (compiler::add-fast-link 'fl1 'fixnum (list compiler::*c1t* compiler::*c1t*))
                 (compiler::add-fast-link 'fl1 'fixnum (list compiler::*c1t* compiler::*c1t*))
                 compiler::*function-links* compiler::*inline-functions*))
  (0 0 ((fl1 "LI0" fixnum (fixnum t))) ((fl1 (fixnum t) fixnum 3 "(*(LnkLI0))(#0,#1)" compiler::link-call))))
 ;; Variable arguments: the count goes in VFUN_NARGS.
 ((in-links (compiler::add-fast-link 'fl4 t (list compiler::*c1t* compiler::*c1t* compiler::*c1t*))
           (let ((template (fifth (car compiler::*inline-functions*))))
             (list compiler::*function-links* (c-text (compiler::wt-inline-loc template '(t nil t))))))
  (((fl4 "LI0" t (t *))) "(VFUN_NARGS=3,(*(LnkLI0))(Ct,Cnil,Ct))"))
 ;; A function known to take fixed arguments learns their count from the
 ;; first call and warns at a call with another.
 ((in-links (let ((compiler::*first-error* nil))
             (list (runner:output-of (compiler::add-fast-link 'fl5 t (list compiler::*c1t*))
                                     (compiler::add-fast-link 'fl5 t (list compiler::*c1t* compiler::*c1t*)))
                   (get 'fl5 'compiler::fixed-args) compiler::*function-links*
                   (fifth (car compiler::*inline-functions*)))))
  (";; Warning: FL5: Fixed args not fixed!
" 1 ((fl5 "LI0" t (t))) "(*(LnkLI0))(#0)"))
 ;; The trampolines.
 ((in-links (compiler::add-symbol 'foo) (compiler::add-symbol 'a/b) (compiler::add-symbol 'v)
           (compiler::add-symbol 'z) (compiler::add-symbol 'w)
           (c-text (mapc #'compiler::wt-function-link
                         '((foo 0 nil) (foo 0 compiler::proclaimed-closure)
                           (a/b "LI1" fixnum (fixnum t)) (z "LI3" t ())
                           (w "LI4" t (t))))))
  (:c "LINK_STUB(0); /* FOO */ static LnkT0(ptr) object *ptr;{ call_or_link_closure(VV[0],&Lnk0,&Lclptr0);} /* FOO */ static int LnkTLI1(int V1,object V2){uintptr_t w[2];w[0]=(uintptr_t)V1;w[1]=(uintptr_t)V2;return(int )(intptr_t)call_proc(VV[1],&LnkLI1,4354,w);} /* AB */ static object LnkTLI3(){return call_proc0(VV[3],&LnkLI3);} /* Z */ static object LnkTLI4(object V1){uintptr_t w[1];w[0]=(uintptr_t)V1;return(object )call_proc(VV[4],&LnkLI4,1,w);} /* W */")))

;; Variable arguments: an old-style definition taking every argument a
;; link can carry.
(:cases
 ((in-links (compiler::add-symbol 'v)
            (let ((text (c-text (compiler::wt-function-link '(v "LI0" t (t *))))))
              (list (subseq text 0 36) (search ")object V1,V2," text) (search "V63,V64" text)
                    (subseq text (search "w[62]=" text)))))
  (:c ("static object LnkTLI0(V1,V2,V3,V4" 267 nil
   "w[62]=(uintptr_t)V63;return(object )call_vproc(VV[0],&LnkLI0,w);} /* V */"))))

;;; Function operands and calls of function objects

(:cases
 ((in-links (mapcar #'(lambda (f) (let ((o (compiler::c1funob f))) (list (car o) (caddr o))))
                   '('car #'car)))
  ((compiler::call-global car) (compiler::call-global car)))
 ((in-links (let ((o (compiler::c1funob '(get-f))))
             (list (car o) (compiler::info-sp-change (cadr o)) (car (caddr o)))))
  (compiler::ordinary t compiler::call-global))
 ;; A macro at the head is expanded first; a local function hides it.
 ((in-links (defmacro fm () ''car)
           (list (caddr (compiler::c1funob '(fm)))
                 (let ((compiler::*funs* (list (compiler::make-fun :name 'fm))))
                   (car (compiler::c1funob '(fm))))))
  (car compiler::ordinary))
 ;; The function is fixed in a slot unless the call needs no object.
 ((in-links (si::putprop 'lf2 "Lx" 'compiler::lfun)
           (list (c-text (compiler::save-funob (compiler::c1funob ''foo)))
                 (let ((compiler::*safe-compile* t))
                   (c-text (compiler::save-funob (compiler::c1funob ''foo))))
                 (compiler::save-funob (compiler::c1funob ''lf2))))
  (:c ("base[0]=VV[0]->s.s_gfdef;" "base[0]=symbol_function(VV[0]);" nil)))
 ;; A function object: the native-call test when at most one value is
 ;; wanted, a value-stack function called in line unless space matters
 ;; most, else through the runtime.
 ((in-links (proclaim '(special *fv*))
           (let ((fun (compiler::c1funob '*fv*)) (args (list (compiler::c1expr 1))))
             (list (c-text (exiting (compiler::c2funcall fun args)))
                   (c-text (let ((compiler::*space* 3)) (exiting (compiler::c2funcall fun args))))
                   (c-text (let ((compiler::*value-to-go* 'compiler::top))
                             (exiting (compiler::c2funcall fun args)))))))
  (:c ("(void)(( type_of((VV[0]->s.s_dbind))==t_cfun ? CMPfcall_cfun1((VV[0]->s.s_dbind),small_fixnum(1)) : (type_of((VV[0]->s.s_dbind)) == t_sfun && ((VV[0]->s.s_dbind))->sfn.sfn_argd==1 ?(*(object (*)())(((VV[0]->s.s_dbind))->sfn.sfn_self)): (fcall.argd=1,type_of((VV[0]->s.s_dbind))==t_vfun) ? (*(object (*)())(((VV[0]->s.s_dbind))->sfn.sfn_self)): (fcall.fun=((VV[0]->s.s_dbind)),fcalln))(small_fixnum(1))));"
   "(void)(( (type_of((VV[0]->s.s_dbind)) == t_sfun && ((VV[0]->s.s_dbind))->sfn.sfn_argd==1 ?(*(object (*)())(((VV[0]->s.s_dbind))->sfn.sfn_self)): (fcall.fun=((VV[0]->s.s_dbind)),fcall.argd=1,fcalln))(small_fixnum(1))));"
   "base[0]= small_fixnum(1); vs_top=(vs_base=base+0)+1; super_funcall_no_event((VV[0]->s.s_dbind));")))
 ;; A computed function object goes into a C variable first.
 ((in-links (let ((compiler::*next-cvar* 0) (compiler::*c-vars* nil))
             (c-text (compiler::fcalln-inline '(compiler::vs (0 . 1)) t))))
  (:c "( V1 = base[1], type_of(V1)==t_cfun ? CMPfcall_cfun1(V1,Ct) : (type_of(V1) == t_sfun && (V1)->sfn.sfn_argd==1 ?(*(object (*)())((V1)->sfn.sfn_self)): (fcall.argd=1,type_of(V1)==t_vfun) ? (*(object (*)())((V1)->sfn.sfn_self)): (fcall.fun=(V1),fcalln))(Ct))"))
 ;; A lambda form with only required parameters needs as many arguments.
 ((in-links (runner:output-of
            (catch compiler::*cmperr-tag*
              (compiler::c2call-lambda
               (list 'lambda (compiler::make-info) (list (list (compiler::make-var :name 'x)) nil nil nil nil nil)
                     nil compiler::*c1nil*)
               (list compiler::*c1t* compiler::*c1t*)))))
  ";;; Calling lambda with 2 args not 1"))

;;; Which functions are the kernel's entries: a function a compiled module
;;; made is not, even under a kernel entry's name, so the table is the same
;;; whether the library that redefines a kernel function is compiled or not.

(defvar *entry-dir* (format nil "/tmp/cmpcall-~d/" (si::getpid)))
(si::run-program "mkdir" (list "-p" *entry-dir*))
(with-open-file (s (format nil "~acc-mod.lsp" *entry-dir*) :direction :output)
  (prin1 '(defun cc-mod-fn () 1) s))
(let ((*load-verbose* nil) (compiler::*compile-verbose* nil))
  (runner:output-of (load (compile-file (format nil "~acc-mod.lsp" *entry-dir*)) :verbose nil)))
(si::run-program "rm" (list "-rf" *entry-dir*))

(:cases
 ((list (si::compiled-function-module-p #'cc-mod-fn) (si::compiled-function-module-p #'car)
        (si::compiled-function-module-p #'si::compiled-function-name))
  (t nil nil))
 ((si::compiled-function-module-p 'car) (:error "CAR is not a compiled-function."))
 ((let ((compiler::*kernel-entries* (make-hash-table :test 'equal)))
    (compiler::install-kernel-entries '(("USER" "CC-MOD-FN" "Lcc_mod_fn")))
    (list (get 'cc-mod-fn 'compiler::lfun) (compiler::kernel-entry-p "Lcc_mod_fn")))
  (nil t))
 ;; The library's definitions of kernel names carry no entry.
 ((mapcar #'(lambda (s) (get s 'compiler::lfun))
          '(si::universal-error-handler lisp-implementation-version adjustable-array-p))
  (nil nil "Ladjustable_array_p")))

;;; Calls of a file's own functions through their native entries: what a
;;; caller sees stays that of a call through the link cell, whatever
;;; becomes of the callee.

(defvar *native-dir* (format nil "/tmp/cmpcall-native-~d/" (si::getpid)))
(si::run-program "mkdir" (list "-p" *native-dir*))
(with-open-file (s (format nil "~anative.lsp" *native-dir*) :direction :output)
  (dolist (form '((defun nc-inc (x) (declare (fixnum x)) (+ x 1))
                  (defun nc-twice (x) (declare (fixnum x)) (* 2 (nc-inc x)))
                  (defun nc-two (a b) (values b a))
                  (defun nc-swap (a b) (nc-two a b))
                  (defun nc-first (a b) (list (nc-two a b)))
                  (defun nc-none () (values))
                  (defun nc-list-none () (list (nc-none) (nc-none)))
                  (defun nc-deep (n) (declare (fixnum n)) (if (= n 0) 0 (1+ (nc-deep (1- n)))))
                  (defun nc-big (n) (declare (fixnum n)) (nc-inc (- n 1)))
                  (defun nc-thrower (x) (declare (fixnum x))
                    (if (> x 3) (throw 'nc-tag (values x 'thrown)) (1+ (nc-thrower (+ x 1)))))
                  (defun nc-catcher (x) (multiple-value-list (catch 'nc-tag (nc-thrower x))))))
    (prin1 form s)))
(defvar *native-object* (format nil "~anative.o" *native-dir*))
(defun load-native ()
  (let ((*load-verbose* nil)) (runner:output-of (load *native-object* :verbose nil))))
(let ((compiler::*compile-verbose* nil))
  (runner:output-of (compile-file (format nil "~anative.lsp" *native-dir*) :output-file *native-object*)))
(load-native)

(:cases
 ((list (nc-twice 5) (nc-twice 5) (nc-deep 5000) (nc-big 1000000) (nc-big -1000))
  (12 12 5000 1000000 -1000))
 ;; Every value, one value, no value.
 ((list (multiple-value-list (nc-swap 1 2)) (nc-first 1 2) (nc-list-none))
  ((2 1) (2) (nil nil)))
 ((funcall #'nc-inc 1 2) (:error "Expected 1 args but received 2 args"))
 ;; Called as function objects, through their value-stack entries.
 ((list (funcall #'nc-twice 5) (multiple-value-list (apply #'nc-two '(1 2))) (mapcar #'nc-inc '(1 -2 3))
        (multiple-value-list (funcall 'nc-none)))
  (12 (2 1) (2 -1 4) nil))
 ;; Fast links off, the call is one of the stack's frames again.
 ((prog2 (si::use-fast-links nil) (list (nc-twice 6) (nc-twice 7)) (si::use-fast-links t))
  (14 16))
 ((let ((out (runner:output-of (let ((*trace-output* *standard-output*))
                                         (trace nc-inc) (nc-twice 3) (untrace nc-inc)))))
    (list (not (null (search "NC-INC" out))) (nc-twice 3)))
  (t 8))
 ;; A new definition is seen by the old callers, and no definition is an
 ;; error.
 ((progn (setf (symbol-function 'nc-inc) #'(lambda (x) (- x))) (nc-twice 5)) -10)
 ((progn (fmakunbound 'nc-inc) (nc-twice 5)) (:error "NC-INC is invalid as a function."))
 ;; Loaded again, the file's calls are its own again.
 ((progn (load-native) (list (nc-twice 5) (nc-twice 5))) (12 12))
 ;; A throw out of native calls.
 ((list (nc-catcher 0) (nc-catcher 9)) ((4 thrown) (9 thrown))))

(si::run-program "rm" (list "-rf" *native-dir*))
