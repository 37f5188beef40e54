;;; Inline expansion: choosing a template for a call, the locations of its
;;; arguments with the temporaries that evaluation order and repeated use
;;; need, the C blocks opened for them; the system-function table;
;;; structure access and compiler macros.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

;; Until the call and open-coding modules are loaded, what this file needs
;; of them.
(unless (fboundp 'compiler::fast-link-proclaimed-type-p)
  (defun compiler::fast-link-proclaimed-type-p (fname args) (declare (ignore fname args)) nil))
(unless (fboundp 'compiler::aet-c-type)
  (defun compiler::aet-c-type (type)
    (cdr (assoc type '((t . "object") (fixnum . "int") (string-char . "char")
                       (long-float . "double") (short-float . "float"))))))

(defun mkvar (name kind &rest keys) (apply #'compiler::make-var :name name :kind kind keys))

;; The C text of the inline location a call of FNAME with the argument
;; forms ARGS gets when its value is wanted as TYPE, the blocks closed.
(defmacro inline-text (vars fname args type &rest setup)
  `(in-file
    (let ((compiler::*vars* (list ,@vars)) (compiler::*restore-avma* nil) (compiler::*volatile* ""))
      ,@setup
      (c-text (let* ((forms (mapcar #'compiler::c1expr ,args))
                     (ii (compiler::get-inline-info ,fname forms ,type)))
                (if ii
                    (progn (compiler::wt-loc (compiler::get-inline-loc ii forms))
                           (compiler::close-inline-blocks))
                    (compiler::wt1 "no entry")))))))

;;; Choosing an entry

(:cases
 ((mapcar #'(lambda (c) (apply #'compiler::inline-type-matches c))
          '((((fixnum fixnum) fixnum 0 "a") (fixnum fixnum) fixnum)
            (((fixnum fixnum) fixnum 0 "a") (fixnum t) fixnum)
            (((fixnum fixnum) fixnum 0 "a") (fixnum fixnum) t)
            (((fixnum fixnum) fixnum 0 "a") (fixnum) fixnum)
            (((fixnum) fixnum 0 "a") (fixnum fixnum) fixnum)
            (((*) t 0 "a") () t)
            (((*) t 0 "a") (fixnum character) t)
            (((fixnum *) t 0 "a") (fixnum character string) t)
            (((compiler::fixnum-float compiler::fixnum-float) long-float 0 "a")
             (fixnum long-float) long-float)
            (((compiler::fixnum-float) long-float 0 "a") (t) long-float)
            (((integer integer) integer 24 "a") (fixnum fixnum) integer)))
  (((fixnum fixnum) fixnum 0 "a") nil nil nil nil
   (nil t 0 "a") ((t t) t 0 "a") ((fixnum t t) t 0 "a")
   ((fixnum long-float) long-float 0 "a") nil nil))
 ((list (mapcar #'compiler::flags-value
                '(() (compiler::ans set) (compiler::rfa compiler::is) (compiler::ans set constantp)))
        (compiler::flag-p 10 set) (compiler::flag-p 10 compiler::ans) (compiler::flag-p 10 compiler::ans set)
        (compiler::make-inline-entry '(fixnum) 'fixnum '(set compiler::rfa) "f(#0)"))
  ((0 3 24 7) t nil t ((fixnum) fixnum 10 "f(#0)")))
 ((compiler::flags-value '(compiler::nosuch)) (:error "unknown opt flag"))
 ((mapcar #'compiler::inline-type '(compiler::boolean fixnum character long-float short-float integer t string))
  (compiler::inline-cond compiler::inline-fixnum compiler::inline-character compiler::inline-long-float
   compiler::inline-short-float compiler::inline-integer inline inline))
 ((mapcar #'(lambda (type) (compiler::coerce-loc '(compiler::vv 1) type))
          '(fixnum integer character long-float short-float t string))
  ((compiler::fixnum-loc (compiler::vv 1)) (compiler::integer-loc (compiler::vv 1))
   (compiler::character-loc (compiler::vv 1)) (compiler::long-float-loc (compiler::vv 1))
   (compiler::short-float-loc (compiler::vv 1)) (compiler::vv 1) (compiler::vv 1))))

;; The safety decides between the checked and the unchecked entries; the
;; entries of the file's own functions come last.
(:cases
 ((inline-text ((mkvar 'x 'compiler::object :loc 4)) 'car '(x) t) "CMPcar((V4))")
 ((let ((compiler::*safe-compile* t)) (inline-text ((mkvar 'x 'compiler::object :loc 4)) 'car '(x) t))
  "car((V4))")
 ((inline-text ((mkvar 'x 'fixnum :loc 1 :type 'fixnum) (mkvar 'y 'fixnum :loc 2 :type 'fixnum))
               '+ '(x y) 'fixnum)
  "CMPmake_fixnum((V1)+(V2))")
 ;; Undeclared arguments: the fixnum case in line, any other through the
 ;; kernel's operation of two numbers; a declared fixnum argument is boxed
 ;; only for that call.
 ((inline-text ((mkvar 'x 'compiler::object :loc 1) (mkvar 'y 'compiler::object :loc 2)) '+ '(x y) t)
  "(type_of((V1))==t_fixnum&&type_of((V2))==t_fixnum ? fix_exact((int64_t)fix((V1))+fix((V2))) : number_plus2((V1),(V2)))")
 ((inline-text ((mkvar 'x 'compiler::object :loc 1) (mkvar 'y 'fixnum :loc 2 :type 'fixnum)) '< '(x y)
               'compiler::boolean)
  "((type_of((V1))==t_fixnum ? fix((V1))<(V2) : number_lt2((V1),CMPmake_fixnum(V2))!=Cnil)?Ct:Cnil)")
 ((inline-text ((mkvar 'x 'compiler::object :loc 1)) '+ '(x 1) t)
  "(type_of((V1))==t_fixnum ? fix_exact((int64_t)fix((V1))+(1)) : number_plus2((V1),CMPmake_fixnum(1)))")
 ((inline-text ((mkvar 'x 'compiler::object :loc 1) (mkvar 'y 'compiler::object :loc 2)) '+ '(x y x) t)
  "no entry")
 ((inline-text ((mkvar 'x 'compiler::object :loc 1)) 'null '(x) 'compiler::boolean) "(((V1))==Cnil?Ct:Cnil)")
 ((list (inline-text () 'own '(1) t
                     (setq compiler::*inline-functions* '((own (t) t 0 "LI1(#0)"))))
        (inline-text () 'car '(1) t
                     (setq compiler::*inline-functions* '((car (fixnum) t 0 "never(#0)")))))
  ("LI1(small_fixnum(1))" "CMPcar(small_fixnum(1))"))
 ((list (compiler::result-type-from-args '+ '(long-float long-float))
        (compiler::result-type-from-args '+ '(fixnum fixnum))
        (compiler::result-type-from-args 'length '(string)))
  (long-float integer fixnum)))

;; A VFUN template is written with the argument count in VFUN_NARGS.
(si::putprop 'vf1 '(2 . "vf1(#*)") 'compiler::vfun)
(:cases
 ((list (inline-text () 'vf1 '(1) t) (inline-text () 'vf1 '(1 :a) t))
  ("no entry" "(VFUN_NARGS=2,vf1(small_fixnum(1),VV[0]))")))

;;; Argument locations

(si::putprop 'f2 '(((t t) t 0 "f2(#0,#1)")) 'compiler::inline-always)
(si::putprop 'bump '((() t 2 "bump()")) 'compiler::inline-always)
(si::putprop 'fresh '((() t 1 "fresh()")) 'compiler::inline-always)
(si::putprop 'pure '(((t) t 0 "pure(#0)")) 'compiler::inline-always)
(si::putprop 'twice '(((t) t 0 "@0;twice(#0,#0)")) 'compiler::inline-always)
(si::putprop 'ftwice '(((fixnum) fixnum 0 "@0;(#0)*(#0)")) 'compiler::inline-always)
(si::putprop 'fbump '(((fixnum) fixnum 2 "fbump(#0)")) 'compiler::inline-always)
(si::putprop 'ifn '(((t) t 16 "ifn(#0)")) 'compiler::inline-always)
(si::putprop 'getarr '(((t) (array fixnum) 0 "getarr(#0)")) 'compiler::inline-always)
(proclaim '(function fbump (fixnum) fixnum))
(proclaim '(function getarr (t) (array fixnum)))

(:cases
 ;; A special variable is copied before a later argument that may run
 ;; unknown code; a lexical one is not.
 ((inline-text ((mkvar 'x 'special :loc 0)) 'f2 '(x (bump)) t)
  (:c "{object V1; V1= (VV[0]->s.s_dbind);f2(V1,bump())}"))
 ((inline-text ((mkvar 'x 'special :loc 0)) 'f2 '(x (bump)) t (setq compiler::*volatile* "VOL "))
  (:c "{VOL object V1; V1= (VV[0]->s.s_dbind);f2(V1,bump())}"))
 ((inline-text ((mkvar 'x 'compiler::object :loc 5)) 'f2 '(x (bump)) t) "f2((V5),bump())")
 ;; Without C variables for objects the copy is a value-stack slot.
 ((let ((compiler::*c-gc* nil)) (inline-text ((mkvar 'x 'special :loc 0)) 'f2 '(x (bump)) t))
  (:c "base[0]= (VV[0]->s.s_dbind);f2(base[0],bump())"))
 ;; A template using an argument twice gets it computed once.
 ((inline-text ((mkvar 'x 'compiler::object :loc 5)) 'twice '((pure x)) t)
  (:c "{object V1= pure((V5));twice(V1,V1)}"))
 ;; An allocating argument is saved into a C variable of its own.
 ((inline-text () 'twice '((fresh)) t) (:c "V1= fresh();twice(V1,V1)"))
 ((inline-text ((mkvar 'x 'compiler::object :loc 5)) 'twice '(x) t) "twice((V5),(V5))")
 ((inline-text ((mkvar 'o 'compiler::object :loc 5) (mkvar 'i 'fixnum :loc 3 :type 'fixnum)
                (mkvar 'j 'fixnum :loc 4 :type 'fixnum))
               'aref '((getarr o) i j) 'fixnum)
  (:c "{object V1= getarr((V5));CMPmake_fixnum(((fixnum *)(V1)->a.a_self)[(V3)*(V1)->a.a_dims[1]+(V4)])}"))
 ((inline-text () 'ftwice '((fbump 3)) 'fixnum) (:c "{int V1= fbump(3);CMPmake_fixnum((V1)*(V1))}"))
 ;; An allocating or side-effecting argument followed by one that needs
 ;; protection is saved first.
 ((inline-text ((mkvar 'x 'special :loc 0)) 'f2 '((fresh) x) t)
  (:c "V1= fresh();f2(V1,(VV[0]->s.s_dbind))"))
 ((inline-text () 'f2 '((bump) (bump)) t) (:c "V1= bump();f2(V1,bump())"))
 ;; An unboxed result wanted as an object is boxed into a C variable.
 ((inline-text ((mkvar 'x 'fixnum :loc 3 :type 'fixnum)) 'f2 '((fbump x) 1) t)
  (:c "V1 = CMPmake_fixnum(fbump(V3));f2(V1,small_fixnum(1))"))
 ;; A fixnum variable wanted as an object is boxed once.
 ((inline-text ((mkvar 'x 'fixnum :loc 3 :type 'fixnum)) 'f2 '(x x) t)
  (:c "V1 = CMPmake_fixnum(V3); V2 = CMPmake_fixnum(V3);f2(V1,V2)"))
 ;; The integer stack is saved around a template that uses it, and
 ;; restored when the blocks close.
 ((inline-text () 'f2 '((ifn 1) 2) t)
  (:c "{ save_avma; V1= ifn(small_fixnum(1));f2(V1,small_fixnum(2))restore_avma;}")))

;; An argument that a later argument assigns is copied first: a lexical
;; variable into a temporary, an unboxed one into a C variable of its kind.
(setq compiler::*volatile* "")
(defun setq-form (var value)
  (list 'setq (compiler::make-info :changed-vars (list var)) (list var nil) (compiler::c1expr value)))

(:cases
 ((in-file
   (c-text (let* ((x (mkvar 'x 'compiler::object :loc 5))
                  (forms (list (list 'compiler::var (compiler::make-info) (list x nil)) (setq-form x 3))))
             (compiler::wt-list (compiler::inline-args forms '(t t)))
             (compiler::close-inline-blocks))))
  (:c "{object V1; V1= (V5); V5= small_fixnum(3);V1,small_fixnum(3)}"))
 ((in-file
   (c-text (let* ((x (mkvar 'x 'fixnum :loc 5 :type 'fixnum))
                  (forms (list (list 'compiler::var (compiler::make-info) (list x nil)) (setq-form x 3))))
             (compiler::wt-list (compiler::inline-args forms '(fixnum fixnum)))
             (compiler::close-inline-blocks))))
  (:c "{int V1= V5; V5= 3;/* INLINE-ARGS */V1,3}"))
 ((let* ((x (mkvar 'x 'compiler::lexical)) (y (mkvar 'y 'special)) (r (mkvar 'r 'compiler::replaced))
         (assigns-x (list 'location (compiler::make-info :changed-vars (list x))))
         (reads-x (list 'location (compiler::make-info :referred-vars (list x))))
         (unknown (list 'location (compiler::make-info :sp-change t))))
    (list (compiler::args-info-changed-vars x (list reads-x assigns-x))
          (compiler::args-info-changed-vars x (list unknown))
          (compiler::args-info-changed-vars y (list unknown))
          (compiler::args-info-changed-vars r (list unknown))
          (compiler::args-info-referred-vars x (list reads-x))
          (compiler::args-info-referred-vars r (list unknown))
          (compiler::args-info-referred-vars y (list unknown))))
  (t nil t nil t nil t)))

;; A store of a double into a declared vector of double floats at an index
;; of no known type: the element's place where the index is a fixnum (at
;; safety 2 through the header's checked store), else the
;; kernel's ASET, to which the header's function gives the double boxed;
;; the template boxes nothing.  An index of SVREF held by a DUAL variable
;; reads its word, an index held in an object is left to the header.
(defun any-index-text (fname args)
  (let ((type (if (eq fname 'si::aset) 'long-float t)))
    (flet ((text ()
             (in-file
              (let ((compiler::*vars* (list (mkvar 'v 'compiler::object :loc 1 :type '(vector long-float))
                                            (mkvar 'i 'compiler::object :loc 2)
                                            (mkvar 'x 'long-float :loc 3 :type 'long-float)
                                            (mkvar 'k 'compiler::dual :loc 4)))
                    (compiler::*restore-avma* nil) (compiler::*volatile* ""))
                (c-text (let ((forms (mapcar #'compiler::c1expr args)))
                          (compiler::wt-loc-as (compiler::get-inline-loc
                                                (compiler::get-inline-info fname forms type) forms)
                                               type)
                          (compiler::close-inline-blocks)))))))
      (list (text) (let ((compiler::*safe-compile* t)) (text))))))

(:cases
 ((any-index-text 'si::aset '(v i x))
  (:c ("((CMPindexp((V2))) ? (((double *)((V1))->a.a_self)[CMPindex((V2))]= (V3))
         : CMPaset_obj_lf(1,(V1),(V2),Cnil,Cnil,V3))"
       "(CMPindexp((V2)) ? CMPlfset((V1),CMPindex((V2)),V3) : CMPaset_obj_lf(1,(V1),(V2),Cnil,Cnil,V3))")))
 ((list (any-index-text 'svref '(i i)) (any-index-text 'svref '(i k)) (any-index-text 'si::svset '(i k i)))
  (:c (("CMPsvref((V2),(V2))" "CMPsvref((V2),(V2))")
       ("(CMPdual_word_indexp(V4,V4w) ? CMPsvrefi((V2),CMPdual_index(V4,V4w)) : CMPsvref((V2),CMPdual(&V4,V4w)))"
        "(CMPdual_word_indexp(V4,V4w) ? CMPsvrefi((V2),CMPdual_index(V4,V4w)) : CMPsvref((V2),CMPdual(&V4,V4w)))")
       ("(CMPdual_word_indexp(V4,V4w) ? CMPsvseti((V2),CMPdual_index(V4,V4w),(V2)) : CMPsvset((V2),CMPdual(&V4,V4w),(V2)))"
        "(CMPdual_word_indexp(V4,V4w) ? CMPsvseti((V2),CMPdual_index(V4,V4w),(V2)) : CMPsvset((V2),CMPdual(&V4,V4w),(V2)))")))))

;;; Blocks and the integer stack

(:cases
 ((in-file (c-text (setq compiler::*volatile* "VOL ") (compiler::wt-c-push) (compiler::wt-c-push)
          (compiler::save-avma '((integer integer) integer 24 "addii(#0,#1)"))
          (compiler::save-avma '((integer integer) integer 24 "addii(#0,#1)"))
          (compiler::wt1 (format nil "~s" compiler::*inline-blocks*))
          (compiler::close-inline-blocks)))
  (:c "{VOL object V1;{VOL object V2; { save_avma;(3 . COMPILER::RESTORE-AVMA)restore_avma;}}}"))
 ((in-file (c-text (let ((compiler::*volatile* "")) (compiler::wt-c-push))
                    (compiler::save-avma '((t) t 0 "f(#0)"))
                    (compiler::close-inline-blocks)))
  "{object V1;}"))

;;; LIST and LIST*

(:cases
 ;; Up to four conses each taken in line, the first argument outermost;
 ;; more through the kernel's run of cells.
 ((inline-text ((mkvar 'a 'compiler::object :loc 1) (mkvar 'b 'compiler::object :loc 2)) 'list '(a b) t)
  "CMPcons((V1),CMPcons((V2),Cnil))")
 ((c-text (apply #'compiler::list-inline (mapcar #'(lambda (i) (list 'compiler::vv i)) '(1 2 3 4)))
          (compiler::wt1 " ")
          (apply #'compiler::list-inline (mapcar #'(lambda (i) (list 'compiler::vv i)) '(1 2 3 4 5))))
  "CMPcons(VV[1],CMPcons(VV[2],CMPcons(VV[3],CMPcons(VV[4],Cnil)))) list(5,VV[1],VV[2],VV[3],VV[4],VV[5])")
 ((in-file
   (c-text (let ((compiler::*value-to-go*
                   (list 'compiler::var (mkvar 'l 'compiler::object :loc 9 :type :dynamic-extent) nil)))
             (compiler::list-inline '(compiler::vv 1) '(compiler::vv 2)))))
  "(ALLOCA_CONS(2),ON_STACK_LIST(2,VV[1],VV[2]))")
 ((c-text (compiler::list*-inline '(compiler::vv 1)) (compiler::wt1 " ")
          (compiler::list*-inline '(compiler::vv 1) nil) (compiler::wt1 " ")
          (compiler::list*-inline '(compiler::vv 1) '(compiler::vv 2) nil) (compiler::wt1 " ")
          (apply #'compiler::list*-inline (mapcar #'(lambda (i) (list 'compiler::vv i)) '(1 2 3 4 5)))
          (compiler::wt1 " ")
          (apply #'compiler::list*-inline (mapcar #'(lambda (i) (list 'compiler::vv i)) '(1 2 3 4 5 6))))
  "VV[1] CMPcons(VV[1],Cnil) CMPcons(VV[1],CMPcons(VV[2],Cnil)) CMPcons(VV[1],CMPcons(VV[2],CMPcons(VV[3],CMPcons(VV[4],VV[5])))) listA(6,VV[1],VV[2],VV[3],VV[4],VV[5],VV[6])"))

;;; Registering system functions

(:cases
 ((progn (compiler::defsysfun 'sf1 "Lsf1" '((integer 0 10) * ) '(values fixnum t) t t)
         (compiler::defsysfun 'sf2 nil nil 'character nil nil)
         (mapcar #'(lambda (f) (mapcar #'(lambda (p) (get f p))
                                       '(compiler::lfun compiler::arg-types compiler::return-type
                                         compiler::no-sp-change compiler::predicate)))
                 '(sf1 sf2)))
  (("Lsf1" (fixnum *) (values fixnum t) t t) (nil nil character nil nil))))

;;; Structure access

(defstruct pt (x 0 :type fixnum) y)

(defmacro slot-text (form)
  `(in-file
    (let ((compiler::*vars* (list (mkvar 'p 'compiler::object :loc 3))))
      (c-text (let ((compiler::*value-to-go* '(compiler::vs (0 . 5))))
                (compiler::c2expr* (compiler::c1expr ,form)))))))

(:cases
 ;; Below safety 2 a slot is read and written in place, unboxed when the
 ;; slot is; the value of a store is the value stored.
 ((slot-text '(pt-x p)) (:c "base[5]= CMPmake_fixnum(STREF(fixnum,(V3),0));"))
 ((slot-text '(pt-y p)) (:c "base[5]= STREF(object,(V3),8);"))
 ((slot-text '(si::structure-set p 'pt 0 7))
  (:c "V1= Ct; STSET(fixnum,(V3),0, 7); base[5]= CMPmake_fixnum(7);"))
 ((slot-text '(si::structure-set p 'pt 1 p)) (:c "V1= Ct; STSET(object,(V3),8, (V3)); base[5]= (V3);"))
 ;; At safety 2 an accessor is a checked call.
 ((in-file (let ((compiler::*vars* (list (mkvar 'p 'compiler::object :loc 3))) (compiler::*safe-compile* t))
             (let ((c nil))
               (runner:output-of (setq c (compiler::c1expr '(pt-x p))))
               (list (car c) (caddr c)))))
  (compiler::call-global si::structure-ref))
 ((in-file (let ((compiler::*vars* (list (mkvar 'p 'compiler::object :loc 3))))
             (let ((c (compiler::c1expr '(pt-x p))))
               (list (car c) (compiler::info-type (cadr c)) (cdddr c)))))
  (compiler::structure-ref fixnum (0 0 #.(get 'pt 'si::s-data))))
 ((compiler::name-to-sd 'no-such-structure) (:error "The structure NO-SUCH-STRUCTURE is undefined."))
 ((list (compiler::name-sd1 'pt) (eq (compiler::name-sd1 'pt) (compiler::name-sd1 'pt)))
  ((si::|#,| compiler::name-to-sd 'pt) t)))

;;; Compiler macros and inline functions

(si::define-inline-function inl (a b) (list a b))
(si::define-compiler-macro twice-of (x) (list '* 2 x))

(:cases
 ;; The arguments are bound in order, as a LET does.
 ((list (inl 1 2) (funcall (get 'inl 'compiler::compiler-macro) '(inl (g) (h)) nil))
  ((1 2) (let ((a (g)) (b (h))) (list a b))))
 ((macroexpand-1 '(si::define-inline-function bad (a &rest b) b))
  (:error "The parameter &REST for the inline function BAD is illegal."))
 ((in-file (let ((c (compiler::c1expr '(twice-of 4)))) (list (car c) (caddr c) (mapcar #'bare (cadddr c)))))
  (compiler::call-global * ((compiler::location fixnum ((compiler::fixnum-value nil 2)))
                            (compiler::location fixnum ((compiler::fixnum-value nil 4))))))
 ((progn (si::undef-compiler-macro 'twice-of) (get 'twice-of 'compiler::compiler-macro)) nil)
 ((let ((args (list 1 'most-positive-fixnum 'pi ''x #\a)))
    (list (compiler::replace-constant args) args (compiler::replace-constant (list 1 #\a))))
  (t (1 2147483647 3.141592653589793d0 'x #\a) nil)))

;;; The system-function table

;; The text of each call at safety 0 and at safety 2, its variables being
;; C variables of their declared kinds.
(defun table-text (spec)
  (let ((fname (car spec)) (args (cadr spec)) (type (caddr spec)))
    (flet ((text ()
             (inline-text ((mkvar 'o 'compiler::object :loc 1) (mkvar 'p 'compiler::object :loc 2)
                           (mkvar 'i 'fixnum :loc 3 :type 'fixnum) (mkvar 'j 'fixnum :loc 4 :type 'fixnum)
                           (mkvar 'd 'long-float :loc 5 :type 'long-float)
                           (mkvar 'c 'character :loc 6 :type 'character)
                           (mkvar 's 'compiler::object :loc 7 :type 'string)
                           (mkvar 'v 'compiler::object :loc 8 :type '(vector t))
                           (mkvar 'a 'compiler::object :loc 9 :type '(array fixnum)))
                          fname args type)))
      (list (text) (let ((compiler::*safe-compile* t)) (text))))))

(:cases
 ((mapcar #'table-text
          '((car (o) t) (cadr (o) t) (second (o) t)
            (+ (i j) fixnum) (+ (d d) long-float) (- (i) fixnum) (1+ (i) fixnum) (1+ (o) t)
            (+ (i j) t) (- (i j) integer) (- (i) t) (* (i j) t) (1+ (i) t) (1- (i) t)
            (compiler::shift<< (i j) t) (compiler::shift<< (i j) fixnum)
            (< (i j) compiler::boolean) (< (i d) compiler::boolean) (= (o p) compiler::boolean)
            (eq (o p) compiler::boolean) (eql (c c) compiler::boolean) (null (o) compiler::boolean)
            (consp (o) compiler::boolean) (listp (o) compiler::boolean)
            (char-code (c) fixnum) (char (s i) character) (svref (v i) t) (aref (v i) t)
            (aref (a i j) fixnum) (length (s) fixnum) (cons (o p) t) (logand (i j) fixnum)))
  (("CMPcar((V1))" "car((V1))") ("CMPcadr((V1))" "car(cdr((V1)))") ("CMPcadr((V1))" "car(cdr((V1)))")
   ("CMPmake_fixnum((V3)+(V4))" "CMPmake_fixnum((V3)+(V4))")
   ("make_double((double)(V5)+(double)(V5))" "make_double((double)(V5)+(double)(V5))")
   ("CMPmake_fixnum(-(V3))" "CMPmake_fixnum(-(V3))") ("CMPmake_fixnum((V3)+1)" "CMPmake_fixnum((V3)+1)")
   ("CMPone_plus((V1))" "CMPone_plus((V1))")
   ("fix_exact((int64_t)(V3)+(V4))" "fix_exact((int64_t)(V3)+(V4))") ("fix_exact((int64_t)(V3)-(V4))" "fix_exact((int64_t)(V3)-(V4))")
   ("fix_exact(-(int64_t)(V3))" "fix_exact(-(int64_t)(V3))")
   ("fix_exact((int64_t)(V3)*(V4))" "fix_exact((int64_t)(V3)*(V4))")
   ("fix_exact((int64_t)(V3)+1)" "fix_exact((int64_t)(V3)+1)") ("fix_exact((int64_t)(V3)-1)" "fix_exact((int64_t)(V3)-1)")
   ("make_integer_int64((int64_t)(V3)<<(V4))" "make_integer_int64((int64_t)(V3)<<(V4))")
   ("CMPmake_fixnum(((V3) << (V4)))" "CMPmake_fixnum(((V3) << (V4)))")
   ("((V3)<(V4)?Ct:Cnil)" "((V3)<(V4)?Ct:Cnil)")
   ("((V3)<(V5)?Ct:Cnil)" "((V3)<(V5)?Ct:Cnil)")
   ("((type_of((V1))==t_fixnum&&type_of((V2))==t_fixnum ? fix((V1))==fix((V2)) : number_eq2((V1),(V2))!=Cnil)?Ct:Cnil)"
    "((type_of((V1))==t_fixnum&&type_of((V2))==t_fixnum ? fix((V1))==fix((V2)) : number_eq2((V1),(V2))!=Cnil)?Ct:Cnil)")
   ("(((V1))==((V2))?Ct:Cnil)" "(((V1))==((V2))?Ct:Cnil)") ("((V6)==(V6)?Ct:Cnil)" "((V6)==(V6)?Ct:Cnil)")
   ("(((V1))==Cnil?Ct:Cnil)" "(((V1))==Cnil?Ct:Cnil)")
   ("(type_of((V1))==t_cons?Ct:Cnil)" "(type_of((V1))==t_cons?Ct:Cnil)")
   ("((((V1))==Cnil||type_of((V1))==t_cons)?Ct:Cnil)" "((((V1))==Cnil||type_of((V1))==t_cons)?Ct:Cnil)")
   ("CMPmake_fixnum((V6))" "CMPmake_fixnum((V6))")
   ("code_char(((V7))->ust.ust_self[V3])" "CMPchari((V7),V3)")
   ("((V8))->v.v_self[V3]" "CMPsvrefi((V8),V3)") ("((object *)((V8))->a.a_self)[V3]" "CMParef_known(1,0,aet_object,(V8),V3,0,0)")
   ("CMPmake_fixnum(((fixnum *)((V9))->a.a_self)[(V3)*((V9))->a.a_dims[1]+(V4)])"
    "CMPmake_fixnum(CMParef_fix_known(2,0,aet_fix,(V9),V3,V4,0))")
   ("CMPmake_fixnum(((V7))->v.v_fillp)" "CMPmake_fixnum(CMPlength((V7)))")
   ("CMPcons((V1),(V2))" "CMPcons((V1),(V2))")
   ("CMPmake_fixnum(((V3) & (V4)))" "CMPmake_fixnum(((V3) & (V4)))"))))

;; Every entry of a system function is well formed: compiler types, five
;; flag bits, a template that uses no argument beyond its types, and C
;; names the header declares.  Every C entry is that of a function the
;; kernel defines.
(defvar *header-words*
  (with-open-file (in (format nil "~A../../include/cmpinclude.h" (directory-namestring runner:*file*)))
    (let ((words (make-hash-table :test 'equal)) (text (make-string-output-stream)))
      (do ((c (read-char in nil nil) (read-char in nil nil))) ((null c))
        (if (or (alphanumericp c) (char= c #\_))
            (write-char c text)
            (setf (gethash (get-output-stream-string text) words) t)))
      words)))

(defun template-faults (fname entry)
  (let ((types (car entry)) (template (cadddr entry)) (faults nil))
    (unless (and (listp types)
                 (every #'(lambda (x) (or (member x '(* compiler::fixnum-float))
                                          (equal (compiler::type-filter x) x)))
                        types)
                 (typep (caddr entry) '(integer 0 31)))
      (push (list fname entry) faults))
    (when (stringp template)
      (let ((word (make-string-output-stream)) (n (length template)))
        (dotimes (i (1+ n))
          (let ((c (if (< i n) (char template i) #\space)))
            (cond ((and (char= c #\#) (< (1+ i) n) (digit-char-p (char template (1+ i)))
                        (not (member '* types))
                        (>= (digit-char-p (char template (1+ i))) (length types)))
                   (push (list fname template) faults))
                  ((or (alphanumericp c) (char= c #\_)) (write-char c word))
                  (t (let ((w (get-output-stream-string word)))
                       (when (and (plusp (length w)) (not (digit-char-p (char w 0)))
                                  (not (gethash w *header-words*)))
                         (push (list fname w) faults)))))))))
    faults))

(:cases
 ((let ((faults nil) (lfuns nil))
    (do-all-symbols (f)
     (when (member (symbol-package f) (list (find-package "LISP") (find-package "SYSTEM")))
      (dolist (p '(compiler::inline-always compiler::inline-made compiler::inline-safe compiler::inline-unsafe))
        (dolist (e (get f p)) (setq faults (append (template-faults f e) faults))))
      (let ((lfun (get f 'compiler::lfun)))
        (when lfun
          (pushnew lfun lfuns :test #'string=)
          (unless (and (stringp lfun) (fboundp f) (compiled-function-p (symbol-function f)))
            (push (list f lfun) faults))))))
    (list faults (> (length lfuns) 400)))
  (nil t)))

;; Every template, of the system's functions and of the compiler's own
;; open codings, compiles, with C variables of its argument types, against
;; the header, its value stored as its result type: no implicit
;; declarations, no pointer-integer confusion, no branch of a conditional
;; that gives no value.
(defun c-type-of (type)
  (case type ((fixnum compiler::fixnum-float) "int") (compiler::int64 "int64_t") (character "unsigned char")
        (long-float "double") (short-float "float") (integer "GEN")
        (compiler::complex-long-float "cdouble") (t "object")))

(defun template-function-text (entry k)
  (let* ((types (remove '* (car entry)))
         (locs (let ((i 0)) (mapcar #'(lambda (type) (declare (ignore type)) (list 'compiler::cvar (incf i)))
                                    types)))
         (body (c-text (compiler::wt-inline-loc (cadddr entry) locs))))
    (format nil "void t~d(~{~a~^,~}){ ~a; }~%" k
            (let ((i 0)) (mapcar #'(lambda (type) (format nil "~a V~d" (c-type-of type) (incf i))) types))
            (if (eq (cadr entry) 'compiler::boolean)
                (format nil "if (~a) return" body)
                (format nil "~a r = (~a); (void)r"
                        (c-type-of (if (eq (cadr entry) :dynamic-extent) t (cadr entry))) body)))))

(:cases
 ((let ((c-file (format nil "~Acmpinline-templates-~(~a~).c" si::*system-directory* runner:*mode*)) (k 0))
    (with-open-file (out c-file :direction :output)
      (format out "#include \"cmpinclude.h\"~%")
      (do-all-symbols (f)
        (when (and (member (symbol-package f) (mapcar #'find-package '("LISP" "SYSTEM" "COMPILER")))
                   ;; Its first argument names the structure its LET declares.
                   (not (eq f 'compiler::stack-cons)))
          (dolist (p '(compiler::inline-always compiler::inline-made compiler::inline-safe compiler::inline-unsafe))
            (dolist (e (get f p))
              (when (stringp (cadddr e))
                (princ (template-function-text e (incf k)) out)))))))
    (prog1 (list (> k 100)
                 (si::system (format nil "gcc -fsyntax-only -std=gnu89 -Werror=implicit-function-declaration -Werror=int-conversion -I'~A../../include' '~A'"
                                     (directory-namestring runner:*file*) c-file)))
      (delete-file c-file)))
  (t 0)))

;; Every C entry the LFUN properties name is one the kernel exports: a
;; compiled module that declares each as a direct call's header does
;; ("void Lx();") and takes its address loads (the loader refuses a name used
;; as data that the executable lacks) and finds every one.
(:cases
 ((let* ((dir si::*system-directory*)
         (source (format nil "~Acmpinline-entries-~(~a~).lsp" dir runner:*mode*))
         (lfuns nil))
    (do-all-symbols (f)
      (let ((lfun (get f 'compiler::lfun)))
        (when (and (stringp lfun) (member (symbol-package f) (list (find-package "LISP") (find-package "SYSTEM"))))
          (pushnew lfun lfuns :test #'string=))))
    (with-open-file (out source :direction :output)
      (let ((*print-pretty* nil))
        (print `(clines ,(format nil "~{void ~a();~%~}static void (*const entries[])() = {~{~a~^,~}};~%~
                                      static int entries_present(void) { int n = 0; unsigned i;~%~
                                      for (i = 0; i < sizeof entries / sizeof entries[0]; i++) n += entries[i] != 0;~%~
                                      return n; }"
                                 lfuns lfuns))
               out)
        (print '(defentry entries-present () (int "entries_present")) out)))
    (runner:output-of (compile-file source :output-file dir)
                      (let ((*load-verbose* nil)) (load (format nil "~Acmpinline-entries-~(~a~).o" dir runner:*mode*))))
    (prog1 (list (> (length lfuns) 400) (= (entries-present) (length lfuns)))
      (dolist (type '("lsp" "o")) (delete-file (format nil "~Acmpinline-entries-~(~a~).~a" dir runner:*mode* type)))))
  (t t)))

;; Generic arithmetic, MOD, REM, logical operations and comparisons of
;; undeclared arguments open-code the fixnum case: compiled, each gives what the
;; interpreter gives, value or error, for fixnums, values past the fixnum
;; range and every other kind of argument.
(defvar *generic-operations*
  '((lambda (a b) (+ a b)) (lambda (a b) (- a b)) (lambda (a b) (* a b))
    (lambda (a b) (< a b)) (lambda (a b) (> a b)) (lambda (a b) (<= a b)) (lambda (a b) (>= a b))
    (lambda (a b) (= a b)) (lambda (a b) (/= a b))
    (lambda (a b) (logand a b)) (lambda (a b) (logior a b)) (lambda (a b) (logxor a b))
    (lambda (a b) (mod a b)) (lambda (a b) (rem a b)) (lambda (a b) (list (mod a 3) (rem 7 b)))
    (lambda (a b) (+ a b a)) (lambda (a b) (- a b a)) (lambda (a b) (* a b b))
    (lambda (a b) (declare (ignore b)) (list (< a 2) (- a 1) (+ 1 a) (logand a 255)))
    (lambda (a b) (let ((c (if (typep b 'fixnum) b 3))) (declare (fixnum c)) (list (+ a c) (< c a) (* c a))))
    (lambda (a b) (let ((n 0)) (declare (fixnum n)) (setq n (logand a b)) n))
    (lambda (a b) (declare (ignore b)) (float a 1d0))))

(defvar *generic-arguments*
  '((1 2) (2 1) (7 7) (2147483647 1) (-2147483648 1) (65536 65536) (3 2.5) (1/2 3) (x 1) (1 x)
    (#c(1 2) 1) (2.5 x) (12345678901234 2) (6 12345678901234) (7 0) (-7 2) (7 -2)
    (-2147483648 -1)))

;; COMPILE writes its files in the current directory: from here on a fresh
;; one of this file's own, so that other runs at the same time do not meet.
(defvar *ci-dir* (format nil "/tmp/cmpinline-~d/" (si::getpid)))
(si::run-program "mkdir" (list "-p" *ci-dir*))
(si::chdir *ci-dir*)

;; Each lambda form, compiled, against the interpreter over the arguments:
;; (lambda-form args interpreted compiled) of every difference.
(defun compiled-differences (lambda-forms arguments)
  (let ((faults nil))
    (dolist (lambda-form lambda-forms faults)
      (let ((compiled (let ((*load-verbose* nil))
                        (runner:output-of (compile 'generic-op lambda-form))
                        (symbol-function 'generic-op))))
        (dolist (args arguments)
          (let ((want (runner::call-catching #'(lambda () (apply (eval (list 'function lambda-form)) args))))
                (got (runner::call-catching #'(lambda () (apply compiled args)))))
            (unless (equal (runner::printed want) (runner::printed got))
              (push (list lambda-form args want got) faults))))))))

(:cases
 ((compiled-differences *generic-operations* *generic-arguments*) nil))

;; The same at safety 0, 1 and 3 for arguments that mix fixnums, double
;; and short floats, bignums, ratios and complexes: + - * and the
;; comparisons of any other than two fixnums call the kernel's operation of
;; two numbers directly, a non-number still getting the function's
;; correctable error; a variable bound to a double-float constant is typed
;; by it; FFLOOR, FCEILING, FTRUNCATE and FROUND of double floats, wanted as
;; one value, are done in line, their errors and the first value of other
;; arguments the function's; and double-float constants in the C text keep
;; every digit.
(defun at-safeties (lambda-forms)
  (mapcan #'(lambda (form)
              (mapcar #'(lambda (safety)
                          `(lambda ,(cadr form) (declare (optimize (safety ,safety))) ,@(cddr form)))
                      '(0 1 3)))
          lambda-forms))

(defvar *float-operations*
  '((lambda (a b) (+ a b)) (lambda (a b) (- a b)) (lambda (a b) (* a b))
    (lambda (a b) (list (+ a 1.5d0) (- 2.5d0 b) (* a 3) (- 7 b)))
    (lambda (a b) (list (< a b) (>= a b) (= a b) (/= a b) (> a 1.5d0) (<= 2 b)))
    (lambda (a b)
      (declare (ignore b))
      (let ((x (if (typep a 'double-float) a 1d0)))
        (declare (double-float x))
        (list (+ x 4503599627370495.5d0) (* x 1.2345678901234567d17) (- x -0.0d0) (- -0.0d0 x)
              (* x 2.2250738585072014d-308))))
    (lambda (a b) (let ((m 4294967087d0) (h 0.5d0))
                    (list (- a (* m (ffloor a m))) (* h b) (+ h a) m)))
    (lambda (a b) (list (ffloor a b) (fceiling a b) (ftruncate a b) (fround a b)))
    (lambda (a b) (list (ffloor a) (fceiling b) (ftruncate a) (fround b)))
    (lambda (a b) (list (ffloor a 2d0) (fround 2.5d0 b) (* 2d0 (ftruncate a 3d0))))
    (lambda (a b) (multiple-value-list (ffloor a b)))
    (lambda (a b) (multiple-value-bind (q r) (fround a b) (list q r)))))

(defvar *float-arguments*
  '((1 2) (2147483647 1) (1.5d0 2) (2 1.5d0) (-7.5d0 2.5d0) (-0.0d0 1d0) (0.0d0 -0.0d0)
    (-0.5d0 2d0) (2.5d0 -3.5d0) (4503599627370495.5d0 1d0) (1.2345678901234567d17 3d0)
    (-1d300 7d0) (12345678901234 2.5d0) (2.5d0 12345678901234) (1/2 0.25d0) (1/2 1/3)
    (1.5s0 2.5d0) (#c(1 2) 1.5d0) (#c(1d0 2d0) 1.5d0) (x 1.5d0) (1.5d0 x) (x 1) (1 x)
    (1d308 1d308) (1d0 0d0) (1d300 1d-300)))

(:cases
 ((compiled-differences (at-safeties *float-operations*) *float-arguments*) nil))

;; A correctable wrong-type error of the direct call goes on with the
;; replacement as the function's own does.
(defun float-plus (a b) (+ a b))
(defun float-times (a b) (* a b))
(:cases
 ((runner:continuing "5" (float-plus 'a 1.5d0)) ("" 6.5))
 ((runner:continuing "2" (float-times 2.5d0 'a)) ("" 5.0))
 ((float-plus 1.5d0 "a") (:cerror "\"a\" is not of type NUMBER.")))

;; The division of declared fixnums, open-coded at low safety: the
;; quotient of the most negative fixnum by -1 is a bignum, and its
;; remainder 0, with no trap of the processor's division; a zero divisor
;; is the function's own error.  ROUND rounds ties to the even quotient.
;; Quotients and remainders by constants are fixnums of known ranges, and
;; so are shifts of fixnums by counts of known ranges.
(defvar *fixnum-divisions*
  (mapcan #'(lambda (body)
              (mapcar #'(lambda (safety)
                          `(lambda (a b) (declare (fixnum a b) (optimize (safety ,safety))) ,body))
                      '(0 1 3)))
          '((rem a b) (mod a b) (truncate a b) (floor a b) (ceiling a b) (round a b) (/ a b)
            (the fixnum (rem a b)) (the fixnum (mod a b)) (list (truncate a b) (rem a b) (- a))
            (list (ceiling a 8) (round a 8) (floor a -8) (round a -2) (ceiling a -1) (truncate a 1))
            (list (* (ceiling a 8) b) (+ (round a 2) b) (- (mod a 8)) (rem a -8) (- (rem a 8)))
            (list (ash 128 (- (mod a 8))) (ash 1 (mod a 8)) (ash a (- (mod b 8))) (ash a (mod b 8))
                  (logior (ash 128 (- (rem a 8))) b)))))

(defun fixnum-rem-0 (a b) (declare (fixnum a b) (optimize (safety 0))) (rem a b))
(defun fixnum-truncate-0 (a b) (declare (fixnum a b) (optimize (safety 0))) (truncate a b))

(:cases
 ((compiled-differences *fixnum-divisions*
                        '((-2147483648 -1) (2147483647 -1) (-2147483648 1) (-2147483648 2147483647)
                          (-7 2) (7 -2) (-7 -2) (0 -1) (5 0) (-2147483648 0)
                          (5 2) (-5 2) (5 -2) (-5 -2) (7 2) (1 3) (2 3) (-2 3) (-2 -3) (2147483647 2)
                          (-2147483647 2) (2147483647 -2147483648) (-2147483648 -2147483648)))
  nil)
 ((list (fixnum-rem-0 -2147483648 -1) (multiple-value-list (fixnum-truncate-0 -2147483648 -1)))
  (0 (2147483648 0)))
 ((fixnum-rem-0 5 0) (:error "Divide by zero")))

;; The ranges of quotients and remainders of arguments of known ranges:
;; only nonzero divisors count, -1 among them takes the most negative
;; fixnum's quotient beyond a fixnum, and an argument of no known range
;; gives none.
(:cases
 ((mapcar #'compiler::static-range
          '((floor (the (integer -100 100) x) 8) (ceiling (the (integer -100 100) x) 8)
            (round (the (integer 0 5) x) 2) (round (the (integer -5 -1) x) 2)
            (truncate (the (integer -7 7) x) (the (integer -2 3) y)) (mod (the fixnum x) 8)
            (mod (the (integer 0 5) x) 8) (mod (the fixnum x) -8) (rem (the fixnum x) 8)
            (rem (the (integer 0 100) x) -8) (- (mod (the fixnum x) 8)) (floor (the fixnum x) 0)
            (floor (the fixnum x) (the (integer -1 1) y)) (floor x 8)))
  ((-13 12) (-12 13) (0 2) (-2 0) (-7 7) (0 7) (0 5) (-7 0) (-7 7) (0 7) (-7 0) nil
   (-2147483648 2147483648) nil)))

;; A kernel function with a native entry is called directly: an int
;; argument not known to be a fixnum checked as the value-stack entry
;; checks it, and, for an entry that reads the count, every argument
;; computed in line computed before the count is set.
(defun native-call-text (fname args)
  (in-file
   (let ((compiler::*vars* (list (mkvar 'v 'compiler::object :loc 1) (mkvar 'x 'compiler::object :loc 2)
                                 (mkvar 'y 'compiler::object :loc 3)))
         (compiler::*restore-avma* nil) (compiler::*volatile* "") (compiler::*next-cvar* 4))
     (c-text (let* ((forms (mapcar #'compiler::c1expr args))
                    (e (compiler::native-call-entry fname forms)))
               (if e
                   (progn (compiler::wt-loc (compiler::get-inline-loc e forms)) (compiler::close-inline-blocks))
                   (compiler::wt1 "no entry")))))))

(:cases
 ((list (native-call-text 'svref '(v x)) (native-call-text 'aref '(v (the fixnum (+ x y))))
        (native-call-text 'svref '(v x y)))
  (:c ("(fLsvref((V1),native_int_arg((V2))))"
   "{int V5= (type_of((V2))==t_fixnum&&type_of((V3))==t_fixnum ? fix((V2))+fix((V3)) : fix(number_plus2((V2),(V3))));(VFUN_NARGS=2,fLaref((V1),V5))}"
   "no entry"))))

;; CHAR= and CHAR/= with one argument or none known to be a character:
;; compared in line, and the call's error for a non-character.
(defun char-test-first (s c) (declare (string s)) (list (char= (char s 0) c) (char/= c (char s 0))))
(defun char-test-any (a b) (list (char= a b) (char/= a b)))

(:cases
 ((list (char-test-first "abc" #\a) (char-test-first "abc" #\b) (char-test-any #\x #\x) (char-test-any #\x #\y))
  ((t nil) (nil t) (t nil) (nil t)))
 ((char-test-first "abc" 3) (:cerror "3 is not of type CHARACTER."))
 ((char-test-any 'a #\a) (:cerror "A is not of type CHARACTER.")))

;; GETHASH where one value is wanted and SYSTEM::HASH-SET, in line with
;; the functions' results: a hit, a miss with and without a default, an
;; EQUAL table of strings, both values where they are asked for, and the
;; correctable error of a table that is none.
(defun gh-one (k h) (list (gethash k h) (gethash k h :none)))
(defun gh-both (k h) (gethash k h))
(defun gh-store (k h v) (list (setf (gethash k h) v) (gethash k h)))
(defparameter *gh* (let ((h (make-hash-table :test #'equal))) (setf (gethash "k" h) 1) h))

(:cases
 ((list (gh-one "k" *gh*) (gh-one "x" *gh*) (gh-one (copy-seq "k") *gh*) (multiple-value-list (gh-both "k" *gh*))
        (multiple-value-list (gh-both "x" *gh*)) (gh-store '(1 . 2) *gh* 'v) (gh-one (cons 1 2) *gh*))
  ((1 1) (nil :none) (1 1) (1 t) (nil nil) (v v) (v v)))
 ((gh-one 1 2) (:cerror "2 is not of type HASH-TABLE."))
 ((gh-store 1 'h 2) (:cerror "H is not of type HASH-TABLE.")))

(si::chdir "/")
(si::run-program "rm" (list "-rf" *ci-dir*))
