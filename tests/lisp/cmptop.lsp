;;; Top-level forms and whole modules: each case compiles a few top-level
;;; forms into the module's C text, header text and data text, and checks
;;; the pieces each kind of form contributes.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

;;; Until the lambda-list, closure and call handlers are in the world, a
;;; plain stand-in for the part of them these modules use: required
;;; parameters only, no closures, no calls.

(in-package "COMPILER")

(unless (fboundp 'c1lambda-expr)
  (defun c1lambda-expr (lambda-expr &optional block-name)
    (declare (ignore block-name))
    (let ((*vars* *vars*) (info (make-info)) (state 'required)
          (requireds nil) (optionals nil) (rest nil) (key-flag nil) (keys nil) (allow nil))
      (multiple-value-bind (body ss ts is others doc) (c1body (cdr lambda-expr) t)
        (c1add-globals ss)
        (flet ((var (name) (let ((v (c1make-var name ss is ts))) (push v *vars*) v))
               (init (spec) (if (and (consp spec) (cdr spec)) (c1expr* (cadr spec) info) (c1nil))))
          (dolist (x (car lambda-expr))
            (case x
              (&optional (setq state 'optional))
              (&rest (setq state 'rest))
              (&key (setq state 'key key-flag t))
              (&allow-other-keys (setq allow t))
              (t (case state
                   (required (push (var x) requireds))
                   (optional (let* ((i (init x)) (v (var (if (consp x) (car x) x))))
                               (push (list v i (and (consp x) (caddr x) (var (caddr x)))) optionals)))
                   (rest (setq rest (var x)))
                   (key (let* ((i (init x)) (name (if (consp x) (car x) x))
                               (v (var name)))
                          (push (list (intern (string name) "KEYWORD") v i
                                      (if (and (consp x) (caddr x))
                                          (var (caddr x))
                                          (make-var :kind 'dummy)))
                                keys))))))))
        (let ((c1 (c1decl-body others body)))
          (add-info info (cadr c1))
          (setf (info-type info) (info-type (cadr c1)))
          (list 'lambda info
                (list (nreverse requireds) (nreverse optionals) rest key-flag (nreverse keys) allow)
                doc c1))))))

(unless (fboundp 'c2lambda-expr)
  (defun c2lambda-expr (lambda-list body &optional fname)
    (let ((*unwind-exit* *unwind-exit*) (*vs* *vs*) (block-p nil)
          (*tail-recursion-info* (and fname *do-tail-recursion* (cons fname (car lambda-list)))))
      (dolist (v (car lambda-list))
        (let ((kind (c2var-kind v)))
          (when kind
            (setf (var-kind v) kind (var-loc v) (next-cvar))
            (wt-nl)
            (unless block-p (wt "{") (setq block-p t))
            (wt-var-decl v))))
      (when (or *safe-compile* *compiler-check-args*)
        (wt-nl "check_arg(" (length (car lambda-list)) ");"))
      (dolist (v (car lambda-list)) (setf (var-ref v) (vs-push)))
      (dolist (v (car lambda-list)) (c2bind v))
      (wt-nl) (reset-top)
      (when *tail-recursion-info*
        (push 'tail-recursion-mark *unwind-exit*)
        (wt-nl1 "TTL:;"))
      (c2expr body)
      (when block-p (wt-nl "}")))))

;; A block left by no RETURN-FROM is its body.
(unless (get 'block 'c1special)
  (si::putprop 'block #'(lambda (args) (c1progn (cdr args))) 'c1special))
(unless (fboundp 'check-downward)
  (defun check-downward (vars) (declare (ignore vars)) (setq *local-functions* nil)))
(unless (fboundp 'assign-down-vars)
  (defun assign-down-vars (vars fname type) (declare (ignore vars fname type)) 0))
(unless (fboundp 'wt-downward-closure-macro)
  (defun wt-downward-closure-macro (name) (declare (ignore name)) nil))
(unless (fboundp 'close-inline-blocks)
  (defun close-inline-blocks () nil))
(unless (fboundp 'fast-link-proclaimed-type-p)
  (defun fast-link-proclaimed-type-p (fname &optional args)
    (declare (ignore args))
    (or (and (get fname 'fixed-args) t)
        (and (get fname 'proclaimed-function)
             (not (member (get fname 'proclaimed-return-type)
                          '(character boolean long-float short-float)))
             (notany #'(lambda (x) (member x '(character boolean long-float short-float)))
                     (get fname 'proclaimed-arg-types))))))

(in-package "USER")

;; The module the forms compile to: (C text, header text, data text), the
;; C and header text on one line.
(defmacro module (&rest forms)
  `(in-file
    (let ((compiler::*compiler-output1* (make-string-output-stream))
          (compiler::*compiler-output2* (make-string-output-stream))
          (compiler::*compiler-output-data* (make-string-output-stream))
          (compiler::*fasd-data* nil) (*package* *package*))
      (dolist (f ',forms) (compiler::t1expr f))
      (compiler::ctop-write "code")
      (list (shown (get-output-stream-string compiler::*compiler-output1*))
            (shown (get-output-stream-string compiler::*compiler-output2*))
            (get-output-stream-string compiler::*compiler-output-data*)))))

;; The pieces of C TEXT that are not in it, compared as the (:C ...)
;; cases compare.
(defun missing (text &rest pieces)
  (remove-if #'(lambda (p) (runner:c-search p text)) pieces))

;; The init forms of a module's data text.
(defun inits (module)
  (let ((v (read-from-string (third module) t nil :start (1+ (position #\( (third module))))))
    (coerce (cdr (aref v (1- (length v)))) 'list)))

;;; The layout of a module

(:cases
 ;; Only a package operation: an empty data vector whose one slot is the
 ;; data block, and the operation recorded before it.
 ((module (in-package "CTOP-P1"))
  ("\\ninit_code(){do_init(VV);}"
   "\\nstatic char * VVi[1]={\\n#define Cdata VV[0]\\n0\\n};\\n#define VV ((object *)VVi)"
   "       
#(#! 
(lisp::in-package \"CTOP-P1\")
#((system::%init . #()))
)
"))
 ;; Ordinary forms are init forms in file order; constants and atoms
 ;; produce nothing; PROCLAIM is also evaluated at compile time.
 ((let ((m (module (setq *ctop-x* 1) 3 :foo "s" (print *ctop-x*)
                   (proclaim '(special *ctop-proclaimed*)))))
    (list (inits m) (si::specialp '*ctop-proclaimed*)))
  (((setq *ctop-x* 1) (print *ctop-x*) (proclaim '(special *ctop-proclaimed*))) t))
 ;; A functional argument is compiled into a function of its own; a
 ;; special form is left whole.
 ((let* ((m (module (mapc (function (lambda (x) x)) '(1))
                    (let ((f (function (lambda (y) y)))) f)))
         (i (inits m)))
    (list (car (cadr i)) (caddr i)
          (eq (cadr (cadr (car i))) (cadr (cadr (cadr (cadr i)))))
          (or (missing (first m) "static object LI1(P0)" "TWIN_ENTRY(1,1,0,") (not (search "function definition for G" (first m))))))
  (mapc (let ((f #'(lambda (y) y))) f) t nil))
 ;; Inside (PROGN 'COMPILE) a form becomes a function called at load time.
 ((in-file (compiler::t1expr '(progn 'compile (print 1)))
           (let* ((e compiler::*top-level-forms*) (g (car (cadr (car e)))))
             (list (length e) (car (car e)) (car (cadr e)) (eq g (cadr (cadr e)))
                   (subseq (symbol-name g) 0 14) (get g 'compiler::proclaimed-function))))
  (2 compiler::ordinary defun t "progn 'compile" t))
 ;; The situations of EVAL-WHEN.
 ((let ((m (module (eval-when (compile) (setq *ctop-c* 5)) (eval-when (compile load) (setq *ctop-cl* 6))
                   (eval-when (load) (setq *ctop-l* 7)) (eval-when (eval) (setq *ctop-e* 8)))))
    (list (inits m) (boundp '*ctop-c*) (boundp '*ctop-cl*) (boundp '*ctop-l*) (boundp '*ctop-e*)))
  (((setq *ctop-cl* 6) (setq *ctop-l* 7)) t t nil nil))
 ;; A package operation after a definition still happens, with a warning.
 ((runner:output-of (module (setq *ctop-x* 1) (in-package "CTOP-P3")))
  "; (IN-PACKAGE \"CTOP-P3\") is being compiled.
;; Warning: The package operation (IN-PACKAGE \"CTOP-P3\") was in a bad place.
")
 ((in-file (list (runner:output-of (compiler::t1expr '(eval-when (foo) 1)) (compiler::t1expr '(eval-when))
                                   (compiler::t1expr '(3 4)) (compiler::t1expr '(si::|#,| . 5)))
                 compiler::*error-count* compiler::*top-level-forms*))
  ("; (EVAL-WHEN (FOO) ...) is being compiled.
;;; The EVAL-WHEN situation FOO is illegal.
; (EVAL-WHEN) is being compiled.
;;; EVAL-WHEN requires at least one argument, but only zero were supplied.
; (3 4) is being compiled.
;;; 3 is illegal function.
; #,5 is being compiled.
;;; Sharp-comma-macro is in a bad place." 4 nil)
  :only :interpreted "quotes the load-time marker, which a compiled file evaluates when loaded"))

;; The closures and link cells of a module, declared after its data vector.
(si::putprop 'ctop-links
             #'(lambda ()
                 (setq compiler::*function-links*
                       '((ctop-a 5 nil) (ctop-b "LI4" fixnum (t)) (ctop-c 6 compiler::proclaimed-closure))))
             'compiler::t2)
(unless (fboundp 'compiler::wt-function-link)
  (defun compiler::wt-function-link (x) (compiler::wt-nl1 "/* link " (cadr x) " */")))

(:cases
 ((in-file
   (let ((compiler::*compiler-output1* (make-string-output-stream))
         (compiler::*compiler-output2* (make-string-output-stream))
         (compiler::*compiler-output-data* (make-string-output-stream))
         (compiler::*fasd-data* nil))
     (push (compiler::make-fun :name 'ctop-cl :cfun 7) compiler::*closures*)
     (push '(ctop-links) compiler::*top-level-forms*)
     (compiler::ctop-write "foo")
     (list (missing (shown (get-output-stream-string compiler::*compiler-output1*)) "init_foo(){do_init(VV);}")
           (shown (get-output-stream-string compiler::*compiler-output2*)))))
  (nil "\\nstatic void LC7(object *);\\nstatic char * VVi[1]={\\n#define Cdata VV[0]\\n0\\n};\\n#define VV ((object *)VVi)\\nLINK_STUB_DECL(5);\\nstatic  (*Lnk5)() = LnkT5;\\nstatic int  LnkTLI4() ;\\nstatic int  (*LnkLI4)() = LnkTLI4;\\nstatic object *Lclptr6;\\nstatic  LnkT6() ;\\nstatic  (*Lnk6)() = LnkT6;")))

;;; DEFUN

(:cases
 ;; A value-stack function: its entry, frame macros and init form.
 ((let ((m (module (defun ctop-f (&optional x) x))))
    (list (missing (first m)
                   "/* function definition for CTOP-F */ static L1() {register object *base=vs_base; register object *sup=base+VM1; VC1 vs_check;")
          (missing (second m) "static L1();" "#define VC1" "#define VM1"
                   "static char * VVi[1]={ #define Cdata VV[0] (char *)(L1) }; #define VV ((object *)VVi)")
          (inits m)))
  (nil nil ((si::mf 'ctop-f 0) (si::debug 'ctop-f '(x)))))
 ;; Only required arguments: a native entry, which the value-stack entry
 ;; calls with its frame following the arguments; that entry is the
 ;; header's record of the count, the int arguments (bit 1: Y) and the
 ;; count check, which the kernel reads.
 ((let ((m (module (defun ctop-f (x y) (declare (fixnum y)) (list x y)))))
    (list (missing (first m)
                   "/* function definition for CTOP-F */ static object LI1(P0,P1) object P0;int P1; {register object *base=vs_top; register object *sup=base+VM1; VC1 vs_check;"
                   "V1=P0; V2=P1; vs_top=sup;"
                   "/* global entry for the function CTOP-F */ TWIN_ENTRY(1,2,2,1,TWIN_OBJECT);")
          (missing (second m) "TWIN_ENTRY_DECL(1); static object LI1();" "(char *)(L1)")
          (inits m)))
  (nil nil ((si::mf 'ctop-f 0) (si::debug 'ctop-f '(x y)))))
 ;; Every value a fixnum, its calls of itself too: the native entry returns
 ;; the int, and its calls take it in C; the record says so.
 ((let ((m (module (defun ctop-f (n) (declare (fixnum n))
                     (if (< n 2) n (the fixnum (+ (ctop-f (- n 1)) (ctop-f (- n 2)))))))))
    (list (missing (first m)
                   "static int LI1(P0) int P0;"
                   "{int V2 = V1; VMR1(V2)}"
                   "if(Lnk0==L1)V4=LI1((V1)-(1)); else {call_link_args(&Lnk0,base+0,1,make_fixnum((V1)-(1)));V4=fix(CMPtwin_fixnum(vs_base[0]));}"
                   "{int V7 = (V3)+(V5); VMR1(V7)}"
                   "TWIN_ENTRY(1,1,1,1,TWIN_INT);")
          (search "make_fixnum(V" (first m))
          (missing (second m) "TWIN_ENTRY_DECL(1); static int LI1();" "#define VMR1(VMT1) vs_top=base ; return(VMT1);")))
  (nil nil nil))
 ;; A call of a native entry of objects is one call of its stub, which
 ;; tests the cell and calls the native entry, or pushes the arguments and
 ;; calls through the cell; a value-stack entry's and a native entry's
 ;; returns of one value meet at one exit.
 ((let ((m (module (defun ctop-g (x) (if (consp x) (list (ctop-g (cdr x))) x))
                   (defun ctop-h (x y) (ctop-g (cons x y)))
                   (defun ctop-k (&optional x) (if x (list x) (cdr x))))))
    (list (missing (first m)
                   "V3=LnkS0(CMPcdr((V1))); vs_top=sup; V2= V3; V4= make_cons(V2,Cnil); goto TR;"
                   "V4= (V1); goto TR; } TR:; base[0]=V4;vs_top=(vs_base=base)+1; return V4; }"
                   "V7= make_cons((V5),(V6)); LnkS0(V7); return vs_base[0];"
                   "V9= CMPcdr((V8)); goto TR; } TR:; base[0]=V9;vs_top=(vs_base=base)+1; return; }"
                   "static object LnkS0(object A0){if(Lnk0==L1)return LI1(A0);call_link_args(&Lnk0,vs_top,1,A0);return vs_base[0];}")
          (search "call_link_args(&Lnk0,base" (first m))
          (missing (second m) "static object LnkS0(object) TWIN_CALL_STUB;")))
  (nil nil nil))
 ;; One more than a fixnum: an int64_t, computed as one.
 ((let ((m (module (defun ctop-f (n) (declare (fixnum n)) (if (< n 0) (ctop-f (- -1 n)) (+ n 1))))))
    (missing (first m) "static int64_t LI1(P0) int P0;" "{int64_t V3 = ((int64_t)(V1)+(1));"
             "TWIN_ENTRY(1,1,1,1,TWIN_INT64);"))
  nil)
 ;; A function that pushes a frame keeps its variables volatile across the
 ;; jump back, but not its frame's bounds, which it never assigns again.
 ((let ((m (module (defun ctop-f (x) (catch 'a (setq x (list x))) x))))
    (missing (first m) "static object LI1(P0) object P0; {register object *base=vs_top; register object *sup=base+VM1;"
             "{VOL object V1;"))
  nil)
 ;; A proclaimed fixnum function: a local entry with native arguments,
 ;; made by MFSFUN, and a template for later calls of the file.
 ((let ((m (module (proclaim '(function ctop-pf (fixnum) fixnum)) (defun ctop-pf (x) x))))
    (list (missing (first m)
                   "/* local entry for function CTOP-PF */ static int LI1(V1) int V1; { VMB1 VMS1 VMV1"
                   "VMR1(")
          (missing (second m) "static int LI1();"
                   "#define VMB1 #define VMS1 #define VMV1 #define VMR1(VMT1) return(VMT1);"
                   "(char *)(LI1) }")
          (cadr (inits m))))
  (nil nil (si::mfsfun 'ctop-pf 0 4353)))
 ((in-file (compiler::t1expr '(defun ctop-pf (x) x)) compiler::*inline-functions*)
  ((ctop-pf (fixnum) fixnum 3 "LI1(#0)")))
 ;; A parameter used often enough is kept in a register.
 ((missing (first (module (defun ctop-pf (x) x x x x))) "static int LI1(V1) register int V1;")
  nil)
 ;; A character function is called from Lisp through a global entry.
 ((let ((m (module (proclaim '(function ctop-pc (character) character)) (defun ctop-pc (x) x))))
    (list (missing (first m)
                   "static unsigned char LI1(V1) unsigned char V1;"
                   "/* global entry for the function CTOP-PC */ static L1() { register object *base=vs_base; check_arg(1); base[0]=code_char(LI1(char_code(base[0]))); vs_top=(vs_base=base)+1; }")
          (missing (second m) "static L1();" "static unsigned char LI1();")
          (cadr (inits m))))
  (nil nil (si::mf 'ctop-pc 0)))
 ;; The global entry of a local entry of two arguments: the value replaces
 ;; the first argument, the second's slot is cleared.
 ((missing (first (module (proclaim '(function ctop-pc2 (t character) character))
                          (defun ctop-pc2 (x y) (if x y #\a))))
           "base[0]=code_char(LI1((base[0]),char_code(base[1]))); base[1]=Cnil; vs_top=(vs_base=base)+1; }")
  nil)
 ;; A special parameter of a local entry is bound after entry.
 ((let ((m (module (proclaim '(special *ctop-s*)) (proclaim '(function ctop-sp (t) t))
                   (defun ctop-sp (*ctop-s*) *ctop-s*))))
    (missing (first m) "static object LI1(V1) object V1;" "bds_check;" "bds_bind(VV[0],V1);"
             "bds_unwind1;"))
  nil)
 ;; A load-time value is set before the function that uses it is made.
 ((let ((m (module (defun ctop-sc () (si::|#,| ctop-foo)))))
    (list (inits m) (missing (second m) "static char * VVi[2]={ #define Cdata VV[1] (char *)(L1) };")))
  (((si::setvv 0 (ctop-foo)) (si::mf 'ctop-sc 0)) nil)
  :only :interpreted "quotes the load-time marker, which a compiled file evaluates when loaded")
 ;; The documentation string and a second definition.
 ((let ((m nil))
    (list (runner:output-of (setq m (module (defun ctop-dd () "Doc." 1) (defun ctop-dd () 2))))
          (car (inits m))))
  ("; (DEFUN CTOP-DD) is being compiled.
;; Warning: CTOP-DD has a duplicate definition in this file
" (si::putprop 'ctop-dd "Doc." 'si::function-documentation)))
 ;; Proclamations the definition cannot honour.
 ((progn (proclaim '(function ctop-ps (fixnum) t)) (proclaim '(function ctop-pn (t t) t))
         (runner:output-of (module (defun ctop-ps (x) (declare (character x)) x) (defun ctop-pn (x) x))))
  "; (DEFUN CTOP-PS ...) is being compiled.
;; Warning: Calls to CTOP-PS will be VERY SLOW. Recommend not to proclaim.  
;;The arg caused the problem. X
; (DEFUN CTOP-PS ...) is being compiled.
;; Warning:  CTOP-PS is proclaimed but not in *inline-functions* 
T1defun could not assure suitability of args for C call
; (DEFUN CTOP-PN ...) is being compiled.
;; Warning: 
;; CTOP-PN Number of proclaimed args was 2. 
;;Its definition had 1.
")
 ((in-file (list (runner:output-of (compiler::t1expr '(defun ctop-bad)) (compiler::t1expr '(defun "f" ())))
                 compiler::*error-count*))
  ("; (DEFUN CTOP-BAD) is being compiled.
;;; DEFUN requires at least two arguments, but only one was supplied.
; (DEFUN \"f\" ...) is being compiled.
;;; The function name \"f\" is not a symbol." 2)))

;;; Functions with optional, rest and keyword arguments

(proclaim '(ftype (function (&optional t t) t) ctop-vf))
(proclaim '(ftype (function (t &rest t) t) ctop-vr))
(proclaim '(ftype (function (&key t t) t) ctop-vk))
(proclaim '(ftype (function (t &optional t &key t) t) ctop-vok))
(proclaim '(function ctop-vn (t *) t))

(:cases
 ;; The descriptor: requireds + 256 * the most arguments (64 with &REST).
 ((inits (module (defun ctop-vf (&optional (a 1) (b 2 bp)) b) (defun ctop-vr (x &rest r) r)
                 (defun ctop-vk (&key (a 1) b) b)))
  ((si::mfvfun 'ctop-vf 0 512) (si::mfvfun 'ctop-vr 1 16385) (si::mfvfun-key 'ctop-vk 2 1024 3)))
 ;; Without required parameters the list of arguments starts at the first.
 ((let ((m (module (defun ctop-vf (&optional (a 1) (b 2 bp)) b))))
    (list (missing (first m)
                   "static object LI1(object first,...) { va_list ap; int narg = VFUN_NARGS; VMB1 VMS1 VMV1"
                   "narg = narg - 0; if (narg <= 0) goto T1; else { VA_START_AT_FIRST(ap,first); V1= va_arg(ap,object);} if (--narg <= 0) goto T2; else { V2= va_arg(ap,object);} V3= Ct; --narg; goto T3; T1:; V1= small_fixnum(1); T2:; V2= small_fixnum(2); V3= Cnil; T3:;")
          (missing (second m) "static object LI1(object,...);")))
  (nil nil))
 ;; Required parameters alone (a * among the proclaimed types keeps a
 ;; local entry away): the count is tested once, in the block of the C
 ;; variables, before they are bound.
 ((missing (first (module (defun ctop-vn (a b) (list a b))))
           "static object LI1(V1,V2) object V1,V2; { int narg = VFUN_NARGS; VMB1 VMS1 VMV1 {object V3; object V4; if ( narg!= 2) vfun_wrong_number_of_args(small_fixnum(2)); V3= V1; V4= V2;")
  nil)
 ((missing (first (module (defun ctop-vr (x &rest r) r)))
           "static object LI1(object V1,...)"
           "if(narg <1) FEtoo_few_arguments_of(VV[0],narg); V2= V1; narg= narg - 1; va_start(ap,V1); V3 = list_vector_va(narg,ap);")
  nil)
 ;; Keyword arguments: the description the runtime parses them by, and
 ;; the defaults it fills in (-1 computed here, -2 NIL, else a VV slot).
 ((let ((m (module (defun ctop-vk (&key (a 1) b) b) (defun ctop-vok (x &optional y &key (z 5 zp)) z))))
    (list (missing (first m)
                   "{ parse_key_new(narg,Vcs +0,&LI1key,ap); if(Vcs[0]==0){ V1= small_fixnum(1); }else{ V1= Vcs[0];}"
                   "if(Vcs[0]==0){ V7= small_fixnum(5); V8= Cnil; }else{ V7= Vcs[0]; V8= Ct;}")
          (missing (second m)
                   "static object VK1defaults[2]={(void *)0,(void *)-2}; static struct { short n,allow_other_keys;object *defaults; KEYTYPE keys[2];} LI1key={2,0,VK1defaults,{(void *)1,(void *)2}}; #define VMB1 object Vcs[2];"
                   "static object VK2defaults[1]={(void *)-1};"
                   "(char *)(LI1), (char *)(&LI1key), (char *)(LI2), (char *)(&LI2key) };")))
  (nil nil))
 ((missing (second (module (defun ctop-vk (&key a b) b)))
           "static struct { short n,allow_other_keys;object *defaults; KEYTYPE keys[2];} LI1key={2,0,Cstd_key_defaults,{(void *)0,(void *)1}};")
  nil))

;;; The pieces of an entry

;;; Descriptors: compiled, a function proclaimed with fixnum arguments and
;;; result is defined with the descriptor the compiler encodes, and one with
;;; optional arguments with its count range; the kernel's call routines
;;; decode them when the functions are called through their symbols.
(proclaim '(function ctop-dsf (t fixnum) fixnum))
(defun ctop-dsf (l n) (- (length l) n))
(proclaim '(function ctop-dvf (t &optional t t) t))
(defun ctop-dvf (a &optional b c) (list a b c))
(defun ctop-dvf-caller (n) (apply #'ctop-dvf (make-list n)))
(defun ctop-dvf-none () (ctop-dvf))

(:cases
 ((list (funcall 'ctop-dsf '(1 2) 5) (apply 'ctop-dsf '((1)) '(-9))) (-3 10))
 ((list (funcall 'ctop-dvf 1) (funcall 'ctop-dvf 1 2 3)) ((1 nil nil) (1 2 3)))
 ((funcall 'ctop-dvf) (:error "CTOP-DVF [or a callee] requires more than zero arguments."))
 ;; Compiled, the entry checks the count itself, since a linked call jumps
 ;; straight to it; it reports as the interpreter does, naming itself also
 ;; when called from another compiled function.
 ((funcall 'ctop-dvf 1 2 3 4) (:error "CTOP-DVF [or a callee] requires less than four arguments."))
 ((list (ctop-dvf-caller 2) (ctop-dvf-caller 5))
  (:error "CTOP-DVF [or a callee] requires less than five arguments."))
 ((ctop-dvf-none) (:error "CTOP-DVF [or a callee] requires more than zero arguments."))
 ((funcall 'ctop-dsf '(1) 'x) (:error "X is not of type FIXNUM.")
  :only :compiled "the fixnum argument the descriptor declares"))

(:cases
 ((list (compiler::cmpfix-args '(f (x y) (list x y)) '((x g1)))
        (compiler::cmpfix-args '(f (x &aux (z 1)) z) '((x g1))))
  ((f (g1 y &aux (x g1)) (list x y)) (f (g1 &aux (x g1) (z 1)) z)))
 ((list (compiler::make-inline-string 5 nil) (compiler::make-inline-string 5 '(t fixnum))
        (compiler::maxargs '((a) ((b)) nil t ((:c) (:d)) nil)))
  ("LI5()" "LI5(#0,#1)" 6))
 ;; Runs of one type share a declaration.
 ((h-text (let ((compiler::*c-vars* '(1 2 (fixnum . 3))) (compiler::*cs* 0)) (compiler::wt-cvars))
          (let ((compiler::*c-vars* '((integer . 4) (integer . 5) 6)) (compiler::*cs* 2))
            (compiler::wt-cvars)))
  " object  V1 ,V2; int  V3; GEN  V4= 0,V4alloc ,V5= 0,V5alloc; object  V6; object Vcs[2];")
 ((shown (h-text (let ((compiler::*max-vs* 0) (compiler::*sup-used* nil) (compiler::*base-used* nil)
                       (compiler::*c-vars* nil) (compiler::*cs* 0) (compiler::*reservations* nil))
                   (compiler::wt-v*-macros 1 t))
                 (let ((compiler::*max-vs* 3) (compiler::*sup-used* t) (compiler::*safe-compile* t)
                       (compiler::*volatile* "") (compiler::*c-vars* '(7)) (compiler::*cs* 0)
                       (compiler::*reservations* nil))
                   (compiler::wt-v*-macros 2 t))))
  (:c "#define VMB1 #define VMS1 #define VMV1 #define VMR1(VMT1) return(VMT1); #define VMB2 register object *base=vs_top; object V7; #define VMS2 register object *sup=vs_top+3;vs_top=sup; #define VMV2 vs_reserve(3); #define VMR2(VMT2) vs_top=base ; return(VMT2);"))
 ;; Only the heaviest variables keep their weights.
 ((flet ((weights (ws count)
           (let ((vars (mapcar #'(lambda (w) (compiler::make-var :register w)) ws)))
             (compiler::analyze-regs1 vars count)
             (mapcar #'compiler::var-register vars))))
    (list (weights '(5 4 3 2) 2) (weights '(5 4 3 2 1) 5) (weights '(9 9 9) 1)))
  ((5 4 0 0) (5 4 3 2 0) (9 9 9)))
 ((c-text (compiler::set-dbind '(compiler::vv 4) 3)) (:c "VV[3]->s.s_dbind = VV[4];"))
 ((in-file (let ((text (h-text (compiler::t2defmacro 'ctop-m 1 nil "Doc." 0 nil))))
             (list text (reverse (mapcar #'cdr (cadr compiler::*data*))))))
  ("
static L1();" ((si::putprop 'ctop-m "Doc." 'si::function-documentation)
               (si::putprop 'ctop-m '0 'si::pretty-print-format) (si::mm 'ctop-m 0)))))

;;; DEFMACRO

(:cases
 ;; The expander is a value-stack function made by MM; the macro is also
 ;; defined at compile time, for the rest of the file.
 ((let ((m (module (defmacro ctop-m (x &body b) "Doc." x))))
    (list (missing (first m) "/* macro definition for CTOP-M */ static L1() {register object *base=vs_base; register object *sup=base+VM1; VC1 vs_check;")
          (missing (second m) "static L1();" "STRAIGHT_LINE(L1)" "#define VC1" "#define VM1 4")
          (inits m) (not (macro-function 'ctop-m))))
  (nil nil ((si::putprop 'ctop-m "Doc." 'si::function-documentation)
            (si::putprop 'ctop-m '1 'si::pretty-print-format) (si::mm 'ctop-m 0))
       nil))
 ((in-file (list (runner:output-of (compiler::t1expr '(defmacro ctop-m2)) (compiler::t1expr '(defmacro 3 ())))
                 compiler::*error-count*))
  ("; (DEFMACRO CTOP-M2) is being compiled.
;;; DEFMACRO requires at least two arguments, but only one was supplied.
; (DEFMACRO 3 ...) is being compiled.
;;; The macro name 3 is not a symbol." 2)))

;;; Local functions and closures

(:cases
 ((in-file
   (let* ((compiler::*compiler-output1* (make-string-output-stream))
          (compiler::*compiler-output2* (make-string-output-stream))
          (lambda (compiler::c1lambda-expr '((y) y)))
          (fun (compiler::make-fun :name 'ctop-lf :cfun 3 :level 0)))
     (compiler::t3local-fun nil nil 0 fun lambda)
     (compiler::t3local-fun 'compiler::closure nil 0 (compiler::make-fun :name 'ctop-lc :cfun 4)
                            (compiler::c1lambda-expr '((z) z)))
     (list (missing (shown (get-output-stream-string compiler::*compiler-output1*))
                    "/* local function CTOP-LF */ static L3(base0) register object *base0; { register object *base=vs_base; register object *sup=base+VM1; VC1 vs_check;"
                    "static void LC4(base0) register object *base0;")
           (missing (shown (get-output-stream-string compiler::*compiler-output2*))
                    "static L3();" "#define VC1" "static void LC4(object *);" "#define VC2"))))
  (nil nil))
 ;; A downward closure takes its required arguments natively.
 ((in-file
   (let ((compiler::*compiler-output1* (make-string-output-stream)))
     (compiler::t3local-fun 'compiler::dclosure nil 0 (compiler::make-fun :name 'ctop-dc :cfun 5)
                            (compiler::c1lambda-expr '((y) y)))
     (missing (shown (get-output-stream-string compiler::*compiler-output1*))
              "/* local dc function CTOP-DC */ static LC5(base0,V1) object V1;register object *base0; { VMB1 VMS1 VMV1")))
  nil))
