;;; The compiler's pass-1 dispatch and variables, and pass 2 of locations,
;;; variables and bodies.  Each case runs in fresh per-file state.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

;;; Pass 1 of symbols, constants and bodies

(:cases
 ((in-file (list (eq (compiler::c1expr nil) compiler::*c1nil*)
                 (eq (compiler::c1expr t) compiler::*c1t*)
                 (eq (compiler::c1progn nil) compiler::*c1nil*)))
  (t t t))
 ((in-file (mapcar #'(lambda (x) (bare (compiler::c1expr x)))
                   (list :key 5 1024 -1024 #\a "s" 1.5d0 'most-positive-fixnum
                         'lambda-list-keywords)))
  ((compiler::location t ((compiler::vv 0)))
   (compiler::location fixnum ((compiler::fixnum-value nil 5)))
   (compiler::location fixnum ((compiler::fixnum-value 1 1024)))
   (compiler::location fixnum ((compiler::fixnum-value 2 -1024)))
   (compiler::location character ((compiler::character-value 3 97)))
   (compiler::location string ((compiler::vv 4)))
   (compiler::location long-float ((compiler::long-float-value 5 1.5d0)))
   (compiler::location fixnum ((compiler::fixnum-value 6 2147483647)))
   (compiler::location t ((compiler::vv 7)))))
 ;; The same constant shares its slot; a list constant is only fetched.
 ((in-file (compiler::c1expr 1.5d0) (compiler::c1expr 1.5d0)
           (compiler::c1expr 'lambda-list-keywords) (compiler::c1expr 'lambda-list-keywords)
           (list compiler::*next-vv* (mapcar #'car compiler::*constants*)))
  (1 (lambda-list-keywords)))
 ;; Floats too large or too small for the data text are rebuilt at load
 ;; time by a multiplication.
 ((in-file (let ((l1 (compiler::c1expr 1.0d308)) (l2 (compiler::c1expr 1.0d308))
                 (sc compiler::*sharp-commas*))
             (list (caddr l1) (equal (caddr l1) (caddr l2)) (length sc) (car (car sc)) (car (cadr (car sc)))
                   (caddr (cadr (car sc)))
                   (= (* (cadr (cadr (car sc))) most-positive-long-float) 1.0d308))))
  ((compiler::long-float-value 0 1.0d308) t 1 0 * most-positive-long-float t))
 ((in-file (let ((p (compiler::c1expr '(progn 1 (call-me)))))
             (list (car p) (compiler::info-type (cadr p)) (compiler::info-sp-change (cadr p))
                   (car (cadr (caddr p))))))
  (progn t t compiler::call-global))
 ((in-file (let ((p (compiler::c1progn '(1 #\a))))
             (list (car p) (compiler::info-type (cadr p)) (mapcar #'bare (caddr p)))))
  (progn character ((compiler::location fixnum ((compiler::fixnum-value nil 1)))
                    (compiler::location character ((compiler::character-value 0 97))))))
 ((in-file (bare (compiler::c1progn '(7)))) (compiler::location fixnum ((compiler::fixnum-value nil 7))))
 ;; A compile error abandons the form, which becomes NIL.
 ((in-file (list (runner:output-of (setq compiler::*first-error* t compiler::*current-form* '(f))
                                   (compiler::c1expr '((1 2)))
                                   (compiler::c1expr '((si::|#,| 1))))
                 compiler::*error-count*))
  ("; (F) is being compiled.
;;; The function (1 2) is illegal.
;;; Sharp-comma-macro was found in a bad place." 2)
  :only :interpreted "quotes the load-time marker, which a compiled file evaluates when loaded")
 ;; A macro is expanded; a local macro comes before the global one.
 ((in-file (defmacro five () 5)
           (list (bare (compiler::c1expr '(five)))
                 (let ((compiler::*funs* (list (list 'five #'(lambda (form env) 6)))))
                   (bare (compiler::c1expr '(five))))))
  ((compiler::location fixnum ((compiler::fixnum-value nil 5)))
   (compiler::location fixnum ((compiler::fixnum-value nil 6))))
  :only :interpreted "hands the compiler a local expander as an interpreted closure, which is a list only when interpreted"))

;;; Global calls

(:cases
 ((in-file (proclaim '(function pf1 (fixnum t) fixnum))
           (let ((c (compiler::c1expr '(pf1 1 #\a))))
             (list (car c) (compiler::info-type (cadr c)) (compiler::info-sp-change (cadr c))
                   (caddr c) (mapcar #'bare (cadddr c)))))
  (compiler::call-global fixnum t pf1
   ((compiler::location fixnum ((compiler::fixnum-value nil 1)))
    (compiler::location character ((compiler::character-value 0 97))))))
 ((in-file (proclaim '(function pf2 (fixnum) t))
           (runner:output-of (setq compiler::*first-error* t compiler::*current-form* '(pf2 #\a))
                             (compiler::c1expr '(pf2 #\a))))
  "; (PF2 #\\a) is being compiled.
;; Warning: The type of the form #\\a is not FIXNUM.
")
 ((in-file (runner:output-of (compiler::c1expr '(lisp::no-such-function-yet))))
  ";; Warning: NO-SUCH-FUNCTION-YET (in lisp package) is called as a function--not yet defined
"))

;;; Circular constants are compiled once around, each cycle kept; the
;;; search for a load-time form in a constant goes once around a cycle of
;;; cdrs, cars or elements.

(defun circular (list) (setf (cdr (last list)) list) list)

(:cases
 ((let ((x '#1=(a b . #1#))) (list (car x) (cadr x) (eq x (cddr x)))) (a b t))
 ((let ((x '#2=(#2# x))) (list (eq x (car x)) (cadr x))) (t x))
 ((let ((v '#3=#(1 #3#))) (list (aref v 0) (eq v (aref v 1)))) (1 t))
 ((let ((x '#4=(a (b . #4#)))) (eq x (cdadr x))) t)
 ((let ((self-car (list nil 2)) (self-element (vector 1 nil)))
    (setf (car self-car) self-car (aref self-element 1) self-element)
    (mapcar #'si::contains-sharp-comma
            (list (circular (list 1 2 3)) (circular (list 1 (list 'si::|#,| 'x) 3))
                  self-car self-element (list 1 (circular (list 2 3)) (list 'si::|#,| 'y)))))
  (nil t nil nil t)))

;;; Dotted lists in forms: each is a compile error about the form or the
;;; part of it, which abandons that form only; a macro, global or local,
;;; is handed a dotted call as it stands.

(defun pass1-report (form)
  (in-file (list (runner:output-of (compiler::c1expr form)) compiler::*error-count*)))

(defmacro dotted-args (a . b) `(list ,a ',b))

(:cases
 ((mapcar #'pass1-report
          '((f . 4) (+ 1 . 2) (quote . 3) (list 1 (car . x) 2) ((lambda (x) x) . 3)
            (and 1 . 2) (if 1 2 . 3) (funcall 'f 1 . 2)
            (flet ((dotted-args (&rest x) x)) (dotted-args 1 . 2))))
  ((";;; The form (F . 4) is not a proper list." 1)
   (";;; The form (+ 1 . 2) is not a proper list." 1)
   (";;; The form (QUOTE . 3) is not a proper list." 1)
   (";;; The form (CAR . X) is not a proper list." 1)
   (";;; The form ((LAMBDA (X) X) . 3) is not a proper list." 1)
   (";;; The form (AND 1 . 2) is not a proper list." 1)
   (";;; The form (IF 1 2 . 3) is not a proper list." 1)
   (";;; The form (FUNCALL 'F 1 . 2) is not a proper list." 1)
   (";;; The form (DOTTED-ARGS 1 . 2) is not a proper list." 1)))
 ;; A circular list is not a proper one either, and the report shows its cycle.
 ((mapcar #'pass1-report '((f . #5=(1 . #5#)) (let #6=((x 1) . #6#) x) (progn . #7=(1 2 . #7#))))
  ((";;; The form (F . #0=(1 . #0#)) is not a proper list." 1)
   (";;; The binding list #0=((X 1) . #0#) is not a proper list." 1)
   (";;; The form (PROGN . #0=(1 2 . #0#)) is not a proper list." 1)))
 ((car (pass1-report '#'(lambda #8=(a . #8#) a))) ";;; The lambda list #0=(A . #0#) is illegal.")
 ((car (pass1-report '(logand 255 #9=(+ 1 . #9#)))) ";;; The form #0=(+ 1 . #0#) is not a proper list.")
 ((mapcar #'(lambda (form) (car (pass1-report form)))
          '((let ((x 1) . 2) x) (let* 3 x) (compiler-let ((a 1) . 2) a)
            (flet ((f (x) x) . 1) (f 1)) (labels ((f (x) . 3)) (f 1)) (macrolet ((m (x) . 3)) 1)
            #'(lambda (x) . 3) (multiple-value-bind (a . b) (values 1 2) a)
            (multiple-value-setq (a a . b) 1) (eval-when (compile . load) 1)
            (let ((x 1)) (declare (fixnum . x)) x) (let ((x 1)) (declare . 3) x)))
  (";;; The binding list ((X 1) . 2) is not a proper list."
   ";;; The binding list 3 is not a proper list."
   ";;; The binding list ((A 1) . 2) is not a proper list."
   ";;; The definition list ((F (X) X) . 1) is not a proper list."
   ";;; The local function definition (F (X) . 3) is illegal."
   ";;; The macro definition (M (X) . 3) is illegal."
   ";;; The lambda expression (LAMBDA (X) . 3) is illegal."
   ";;; The variable list (A . B) is not a proper list."
   ";;; The variable list (A A . B) is not a proper list."
   ";;; The situation list (COMPILE . LOAD) is not a proper list."
   ";;; The declaration (FIXNUM . X) is illegal."
   ";;; The declaration (DECLARE . 3) is not a proper list."))
 ;; At top level: a form of its own handler, or a package operation.
 ((in-file (runner:output-of (compiler::t1expr '(defun . 3)) (compiler::t1expr '(in-package . "USER"))
                             (compiler::t1expr '(eval-when (load . compile) 1))))
  "; (DEFUN . 3) is being compiled.
;;; The form (DEFUN . 3) is not a proper list.
; (IN-PACKAGE . \"USER\") is being compiled.
;;; The form (IN-PACKAGE . \"USER\") is not a proper list.
; (EVAL-WHEN (LOAD . COMPILE) ...) is being compiled.
;;; The situation list (LOAD . COMPILE) is not a proper list.")
 ((dotted-args 1 . 2) (1 2))
 ;; A load-time form of an atom is a dotted form of its own.
 ((list #,(+ 1 2) #,most-positive-fixnum) (3 2147483647))
 ((macrolet ((local-dotted (a . b) `(list ,a ',b))) (local-dotted 1 . 2)) (1 2)))

;;; Variables in pass 1

(:cases
 ((in-file
   (let ((vars (list (compiler::c1make-var 'a nil nil nil)
                     (compiler::c1make-var 'b '(b) nil '((b . fixnum)))
                     (compiler::c1make-var 'c nil '(c) '((c . fixnum) (c . compiler::register)))
                     (let ((compiler::*c-gc* nil)) (compiler::c1make-var 'd nil nil nil))
                     (compiler::c1make-var 'e nil nil '((e . compiler::object) (e . character))))))
     (mapcar #'(lambda (v) (list (compiler::var-kind v) (compiler::var-ref v) (compiler::var-loc v)
                                 (compiler::var-type v) (compiler::var-register v)))
             vars)))
  ((compiler::lexical nil compiler::object t 0)
   (special nil 0 fixnum 0)
   (compiler::lexical ignore nil fixnum 100)
   (compiler::lexical nil nil t 0)
   (compiler::lexical nil compiler::object character 0)))
 ((in-file (runner:output-of (catch compiler::*cmperr-tag* (compiler::c1make-var 'pi nil nil nil))))
  ";;; The constant PI is being bound.")
 ;; References count uses and note closure and level boundaries.
 ((in-file
   (let* ((a (compiler::c1make-var 'a nil nil nil))
          (b (compiler::c1make-var 'b nil nil nil))
          (c (compiler::c1make-var 'c nil '(c) nil))
          (compiler::*vars* (list c 'compiler::lb b 'compiler::cb a)))
     (list (runner:output-of (compiler::c1var 'c) (compiler::c1var 'c)
                             (mapc #'compiler::check-vref (list a b c)))
           (cadr (compiler::c1vref 'a)) (compiler::var-ref-ccb a) (compiler::var-ref a)
           (progn (compiler::c1vref 'b) (list (compiler::var-ref b) (compiler::var-loc b)))
           (compiler::var-register c))))
  (";; Warning: The ignored variable C is used.
;; Warning: The variable A is not used.
;; Warning: The variable B is not used.
" t t nil (t compiler::clb) 2))
 ;; A free variable is reported once per file and keeps one record.
 ((in-file (proclaim '(special *pv*))
           (list (runner:output-of (compiler::c1var 'free-y) (compiler::c1var 'free-y)
                                   (compiler::c1var '*pv*))
                 (length compiler::*undefined-vars*)
                 (eq (car (caddr (compiler::c1var 'free-y))) (compiler::sch-global 'free-y))
                 (compiler::var-kind (compiler::sch-global 'free-y))))
  (";; The variable FREE-Y is undefined.
;; The compiler will assume this variable is a global.
" 2 t compiler::global))
 ((mapcar #'(lambda (spec) (compiler::c2var-kind (apply #'compiler::make-var spec)))
          '((:kind compiler::lexical :type fixnum) (:kind compiler::lexical :type integer) (:kind compiler::lexical :type long-float)
            (:kind compiler::lexical :type t) (:kind compiler::lexical :loc compiler::clb :type fixnum)
            (:kind compiler::lexical :ref-ccb t :type fixnum) (:kind special :type fixnum)
            (:kind compiler::lexical :loc compiler::object :type fixnum)))
  (fixnum compiler::object long-float compiler::object nil nil nil compiler::object)))

;;; Variables in pass 2

(defun v (&rest spec) (list 'compiler::var (apply #'compiler::make-var spec) nil))

(:cases
 ((c-text (let ((compiler::*initial-ccb-vs* 5))
          (mapc #'compiler::wt-loc
                (list (v :kind 'compiler::lexical :ref '(0 . 2))
                      (v :kind 'compiler::lexical :ref '(0 . 2) :ref-ccb 3)
                      (list 'compiler::var (compiler::make-var :kind 'compiler::lexical :ref-ccb 2) t)
                      (v :kind 'special :loc 4) (v :kind 'compiler::global :loc 4)
                      (v :kind 'fixnum :loc 5) (v :kind 'character :loc 6)
                      (v :kind 'compiler::object :loc 7) (v :kind 'compiler::down :loc 1)
                      (v :kind 'compiler::replaced :loc '(compiler::vv 9))
                      (v :kind 'compiler::lexical :ref t :loc 8)))))
  "base[2](base[2]->c.c_car)(base0[3]->c.c_car)(VV[4]->s.s_dbind)(VV[4]->s.s_dbind)CMPmake_fixnum(V5)code_char(V6)(V7)base0[1]VV[9](V8)")
 ((c-text (let ((compiler::*safe-compile* t) (compiler::*space* 2))
            (compiler::wt-loc (v :kind 'compiler::global :loc 4))
            (compiler::wt-loc (v :kind 'fixnum :loc 5))))
  "symbol_value(VV[4])make_fixnum(V5)")
 ((c-text (let ((x (compiler::make-var :kind 'fixnum :loc 5)))
            (dolist (pair (list (list (v :kind 'compiler::lexical :ref '(0 . 1)) '(compiler::vv 1))
                                (list (v :kind 'special :loc 4) '(compiler::cvar 2))
                                (list (v :kind 'compiler::global :loc 4) t)
                                (list (v :kind 'compiler::down :loc 2) nil)
                                (list (list 'compiler::var x nil) '(compiler::fixnum-value nil 3))
                                (list (list 'compiler::var x nil) (list 'compiler::var x nil))
                                (list (v :kind 'compiler::object :loc 6) '(compiler::vv 2))
                                (list (v :kind 'integer :loc 7) '(compiler::fixnum-value nil 3))
                                (list (v :kind 'integer :loc 7) (list 'compiler::var x nil))))
              (let ((compiler::*value-to-go* (car pair))) (compiler::set-loc (cadr pair))))))
  (:c "base[1]= VV[1]; (VV[4]->s.s_dbind)= V2; (VV[4]->s.s_dbind)= Ct; base0[2]=Cnil; V5= 3; V6= VV[2]; ISETQ_FIX(V7,V7alloc,3);ISETQ_FIX(V7,V7alloc,V5);"))
 ((c-text (let ((compiler::*safe-compile* t) (compiler::*value-to-go* (v :kind 'compiler::global :loc 4)))
            (compiler::set-loc '(compiler::vv 1))))
  (:c "setq(VV[4],VV[1]);"))
 ((c-text (let ((compiler::*volatile* ""))
            (compiler::wt-var-decl (compiler::make-var :kind 'fixnum :loc 3 :register 4))
            (compiler::wt-var-decl (compiler::make-var :kind 'integer :loc 4)))
          (let ((compiler::*volatile* "VOL "))
            (compiler::wt-var-decl (compiler::make-var :kind 'compiler::object :loc 5 :register 9))))
  "register int V3;IDECL(GEN V4,V4space,V4alloc);VOL object V5;"))

;;; Pass 2 of bodies

(:cases
 ((in-file (c-text (let ((compiler::*value-to-go* 'return) (compiler::*exit* 'return)
                          (compiler::*unwind-exit* '(return)))
                      (compiler::c2expr (compiler::c1progn '(1 2 :k))))))
  (:c "base[0]= VV[0]; vs_top=(vs_base=base+0)+1; return;"))
 ((in-file (c-text (let* ((x (compiler::make-var :kind 'compiler::object :loc 5))
                          (label (cons 1 nil))
                          (compiler::*exit* label) (compiler::*unwind-exit* (list label 'compiler::jump))
                          (compiler::*value-to-go* (list 'compiler::var x nil)))
                     (compiler::c2expr* (compiler::c1expr 7)))))
  (:c "V5= small_fixnum(7);"))
 ((in-file (c-text (let ((compiler::*next-cmacro* 2) (compiler::*reservations* nil)
                         (compiler::*value-to-go* 'compiler::top))
                     (compiler::c2expr-top* (compiler::c1expr 7) 9)
                     (compiler::wt1 (format nil "~s" compiler::*reservations*)))))
  (:c "{register object *base0=base; {register object *base=V9; register object *sup=base+VM3; vs_check; vs_top=sup; base[0]= small_fixnum(7); vs_top=(vs_base=base+0)+1; }}((3 . 1))")))

;;; Binding in pass 2

(defmacro bind-text (&rest body)
  `(in-file (c-text (let ((compiler::*clink* nil) (compiler::*ccb-vs* 0)) ,@body))))

(:cases
 ((bind-text (mapc #'compiler::c2bind
                   (list (compiler::make-var :kind 'compiler::lexical :ref '(0 . 1))
                         (compiler::make-var :kind 'compiler::object :ref '(0 . 1) :loc 5)
                         (compiler::make-var :kind 'fixnum :ref '(0 . 2) :loc 6)
                         (compiler::make-var :kind 'integer :ref '(0 . 3) :loc 7)
                         (compiler::make-var :kind 'compiler::down :ref '(0 . 4) :loc 2))))
  (:c "V5=(base[1]); V6=fix(base[2]); SETQ_IO(V7,V7alloc,(base[3])); base0[2]=base[4];"))
 ;; A special binding is recorded after its value is stored.
 ((bind-text (let ((compiler::*unwind-exit* '(return)))
               (compiler::c2bind (compiler::make-var :kind 'special :ref '(0 . 1) :loc 3))
               (compiler::c2bind-loc (compiler::make-var :kind 'special :loc 4) '(compiler::vv 1))
               (compiler::wt1 (format nil "~s" compiler::*unwind-exit*))))
  (:c "bds_bind(VV[3],base[1]); bds_bind(VV[4],VV[1]);(COMPILER::BDS-BIND COMPILER::BDS-BIND RETURN)"))
 ((bind-text (let* ((compiler::*unwind-exit* (list (cons 1 nil)))
                    (compiler::*exit* (car compiler::*unwind-exit*)))
               (compiler::c2bind-init (compiler::make-var :kind 'special :loc 4) (compiler::c1expr 3))
               (compiler::wt1 (format nil "~s" (car compiler::*unwind-exit*)))))
  (:c "bds_bind(VV[4],small_fixnum(3));COMPILER::BDS-BIND"))
 ;; A captured variable is boxed into a cell of the closure environment.
 ((bind-text (let ((a (compiler::make-var :kind 'compiler::lexical :ref '(0 . 1) :ref-ccb t))
                   (b (compiler::make-var :kind 'compiler::lexical :ref '(0 . 2) :ref-ccb t))
                   (c (compiler::make-var :kind 'compiler::lexical :ref '(0 . 3) :ref-ccb t)))
               (compiler::c2bind a)
               (compiler::c2bind-loc b '(compiler::vv 2))
               (let ((compiler::*unwind-exit* (list (cons 1 nil))))
                 (let ((compiler::*exit* (car compiler::*unwind-exit*)))
                   (compiler::c2bind-init c (compiler::c1expr nil))))
               (compiler::wt1 (format nil " ~s" (list (compiler::var-ref-ccb a) (compiler::var-ref-ccb b)
                                                      (compiler::var-ref-ccb c) compiler::*clink*)))))
  (:c "base[1]=MMcons(base[1],Cnil); base[2]=MMcons(VV[2],base[1]); base[3]= Cnil; base[3]=MMcons(base[3],base[2]); (1 2 3 (0 . 3))"))
 ((bind-text (let* ((compiler::*unwind-exit* (list (cons 1 nil)))
                    (compiler::*exit* (car compiler::*unwind-exit*)))
               (compiler::c2bind-loc (compiler::make-var :kind 'fixnum :loc 6) '(compiler::vv 2))
               (compiler::c2bind-loc (compiler::make-var :kind 'compiler::lexical :ref '(0 . 1)) '(compiler::cvar 6))
               (compiler::c2bind-init (compiler::make-var :kind 'character :loc 7) (compiler::c1expr #\a))
               (compiler::c2bind-init (compiler::make-var :kind 'compiler::down :loc 1) (compiler::c1expr 4))))
  (:c "V6= fix(VV[2]); base[1]= V6; V7= 97; base0[1]= small_fixnum(4);")))

;;; The order of the call dispatch

(defmacro dm (x) (declare (ignore x)) 42)
(defun c1dm-test (args) (list 'open-coded (compiler::make-info) args))
(si::putprop 'dm 'c1dm-test 'compiler::c1)
(si::putprop 'co-nil #'(lambda (fname args) nil) 'compiler::co1)
(si::putprop 'co-nil 'c1dm-test 'compiler::c1)
(si::putprop 'cond-call (cons #'(lambda (args) (eql (car args) 1)) 'c1dm-test) 'compiler::c1conditional)
(defstruct (vs (:type vector)) a b)

(defun kind-of (form)
  (in-file (let ((c nil)) (runner:output-of (setq c (compiler::c1expr form))) (list (car c) (caddr c)))))

(:cases
 ((list (eq (in-file (compiler::c1expr '(progn))) compiler::*c1nil*)
        (bare (in-file (compiler::c1expr '(progn 4)))))
  (t (compiler::location fixnum ((compiler::fixnum-value nil 4)))))
 ;; An open-coder comes before the macro, unless the name is NOTINLINE; a
 ;; CO1 handler that declines passes the call on.
 ((list (kind-of '(dm 1))
        (in-file (let ((compiler::*notinline* '(dm))) (bare (compiler::c1expr '(dm 1)))))
        (kind-of '(co-nil 2)) (kind-of '(cond-call 1)) (kind-of '(cond-call 2)))
  ((open-coded (1)) (compiler::location fixnum ((compiler::fixnum-value nil 42))) (open-coded (2)) (open-coded (1))
   (compiler::call-global cond-call)))
 ;; A local function shadows the open-coders but not the special forms.
 ((in-file (let ((compiler::*funs* (list (compiler::make-fun :name 'dm) (compiler::make-fun :name 'progn))))
             (list (car (compiler::c1expr '(dm 1))) (car (compiler::c1expr '(progn 1 2))))))
  (compiler::call-local progn))
 ;; Accessors of typed structures read elements.
 ((kind-of '(vs-b x)) (compiler::call-global elt))
 ;; An element read of a string is a character.
 ((in-file (let ((compiler::*vars* (list (compiler::make-var :name 's :kind 'compiler::lexical :type 'string))))
             (compiler::info-type (cadr (compiler::c1expr '(aref s 0))))))
  character)
 ((in-file (let ((compiler::*vars* (list (compiler::make-var :name 's :kind 'compiler::lexical :type 'string))))
             (runner:output-of (compiler::c1expr '(si::aset s 0 1)))))
  ";; Warning: Type mismatch was found in (SYSTEM:ASET S 0 1).
;; Warning: Type mismatch was found in (SYSTEM:ASET S 0 1).
"))
