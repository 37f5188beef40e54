;;; The compiler's emission core: the writers, value-stack slots, locations
;;; and destinations, labels and the unwinding on exit.  Each case writes
;;; C text to a string, in a fresh pass-2 state of one function.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

;; Pass-2 state with the C variables and labels numbered from fixed points.
(defmacro emit-text (&rest body)
  `(let ((compiler::*next-cvar* 4) (compiler::*c-vars* nil) (compiler::*last-label* 0))
     (c-text ,@body)))

;;; Writers

(:cases
 ((emit-text (compiler::wt-nl "x=" 5 ";")) "\\n\\tx=5;")
 ((emit-text (let ((s "x=")) (compiler::wt-nl s 5 ";"))) "\\n\\tx=5;")
 ((emit-text (compiler::wt-nl1 "T" 3 ":;") (compiler::wt-nl)) "\\nT3:;\\n\\t")
 ;; A float as a C constant of the same value, in the shortest digits that
 ;; read back to it (a short float with C's float suffix); a negative one
 ;; in parentheses, so that no minus before it makes a decrement of the two.
 ((emit-text (compiler::wt #\a 1.5d0 -7)) "a1.5-7")
 ((emit-text (compiler::wt "x-" -0.5d0 "+" 4503599627370495.5d0 "*" 1d20 "+" (- 0d0)))
  "x-(-0.5)+4.5035996273704955e15*1.0e20+(-0.0)")
 ((emit-text (compiler::wt 1.0000000000000002d0 " " -290.24260621784515d0 " " 2.5d-300))
  "1.0000000000000002 (-290.24260621784515) 2.5e-300")
 ((emit-text (compiler::wt (read-from-string "1.1s0") " " (read-from-string "-3.4s38"))) "1.1F (-3.4e38F)")
 ((h-text (compiler::wt-h "#define VM" 3 " " 7)) "
#define VM3 7")
 ((macroexpand-1 '(compiler::wt-h "#define VM" n)) (progn (princ "
#define VM" compiler::*compiler-output2*) (compiler::wt-h1 n)))
 ((h-text (compiler::wt-h1 '(nowhere 1))) (:error "The location (NOWHERE 1) is undefined."))
 ((emit-text (compiler::wt-comment "function definition for " 'a/b))
  "\\n/*\\tfunction definition for AB\\t*/\\n")
 ((emit-text (compiler::wt-comment "local entry")) "\\n/*\\tlocal entry\\t*/\\n")
 ((emit-text (compiler::wt-list '(1 (compiler::vv 2) "x")) (compiler::wt-list nil)) "1,VV[2],x"))

;;; The data file

(defmacro data-text (&rest body)
  `(let ((compiler::*data* (list (make-array 50 :fill-pointer 0 :adjustable t) nil nil))
         (compiler::*next-vv* -1) (compiler::*fasd-data* nil)
         (compiler::*compiler-output-data* (make-string-output-stream)))
     ,@body
     (compiler::push-data-incf nil)
     (compiler::wt-data-file)
     (get-output-stream-string compiler::*compiler-output-data*)))

(:cases
 ((data-text) "       
#(
#((system::%init . #()))
)
")
 ;; Init forms run in the order they were added unless put in front;
 ;; package operations come before the data vector.
 ((data-text (compiler::push-data-incf 'car)
             (compiler::add-init '(b)) (compiler::add-init '(c)) (compiler::add-init '(a) t)
             (compiler::wt-data-package-operation '(in-package "X")))
  "       
#(#! 
(lisp::in-package \"X\")
#(lisp::car (system::%init . #((user::a) (user::b) (user::c))))
)
")
 ;; Equal but distinct lists stay distinct; a circular list stays circular.
 ((let* ((l (list 1 2)) (c (list 'x))
         (text (progn (setf (cdr c) c)
                      (data-text (compiler::push-data-incf l) (compiler::push-data-incf (list 1 2))
                                 (compiler::push-data-incf c))))
         (r (read-from-string text)) (v (aref r (1- (length r)))))
    (list (equal (aref v 0) (aref v 1)) (eq (aref v 0) (aref v 1))
          (eq (aref v 2) (cdr (aref v 2)))))
  (t nil t))
 ;; A constant changed after it was registered is written as it is now.
 ((let ((l (list 1)))
    (runner:output-of
     (princ (data-text (compiler::push-data-incf l) (setf (car l) 2)))))
  ";; Warning: A form or constant:
 (2) 
has changed during the eval compile procedure!.
  The changed form will be the one put in the compiled file
       
#(
#((2) (system::%init . #()))
)
"
  :only :interpreted "after a compilation in the same process the message names the last form compiled"))

;;; Value-stack slots

(:cases
 ((let ((compiler::*level* 0) (compiler::*vs* 3) (compiler::*max-vs* 0))
    (list (compiler::vs-push) compiler::*vs* compiler::*max-vs*))
  ((0 . 3) 4 4))
 ((let ((compiler::*cs* 0)) (list (compiler::cvs-push) (compiler::cvs-push)))
  ((compiler::cs . 0) (compiler::cs . 1)))
 ((emit-text (compiler::wt-vs '(0 . 3)) (compiler::wt1 " ")
          (let ((compiler::*level* 1)) (compiler::wt-vs '(0 . 3)) (compiler::wt-vs '(1 . 4)))
          (compiler::wt1 " ")
          (compiler::wt-vs '(compiler::cs . 2)) (compiler::wt-vs '(compiler::cvar 6)) (compiler::wt1 " ")
          (compiler::wt-vs* '(0 . 1)) (compiler::wt-clink)
          (let ((compiler::*initial-ccb-vs* 5)) (compiler::wt-ccb-vs 2)))
  "base[3] base0[3]base[4] Vcs[2]V6 (base[1]->c.c_car)Cnil(base0[3]->c.c_car)")
 ((emit-text (let ((compiler::*value-to-go* '(compiler::vs (0 . 2))))
            (compiler::set-loc '(compiler::vs (0 . 2)))
            (compiler::set-loc '(compiler::cvar 5))))
  "\\n\\tbase[2]= V5;"))

;;; Locations and destinations

(:cases
 ((emit-text (mapc #'compiler::wt-loc
                '(nil t compiler::fun-val (compiler::vv 3) (compiler::cvar 3 fixnum)
                  (compiler::cvar 7 compiler::inline-args) (compiler::vs-base 1) (car 2)
                  (cdr 2) (cadr 2) (compiler::next-var-arg) (compiler::fixnum-value nil 5)
                  (compiler::fixnum-value 4 1024) (compiler::character-value 6 97))))
  "CnilCtvs_base[0]VV[3]/* FIXNUM */V3/* INLINE-ARGS */V7vs_base[1](V2->c.c_car)(V2->c.c_cdr)(V2->c.c_cdr->c.c_car)va_arg(ap,object)small_fixnum(5)VV[4]VV[6]")
 ((emit-text (mapc #'compiler::wt-loc
                '((inline 0 "car(#0)" ((compiler::cvar 5)))
                  (compiler::inline-cond 0 "(#0)==(#1)" ((compiler::cvar 5) (compiler::vv 1)))
                  (compiler::inline-fixnum 0 "fix(#0)" ((compiler::cvar 5)))
                  (compiler::inline-character 0 "@0;(#0)" ((compiler::cvar 5)))
                  (compiler::inline-long-float 0 "f(#*)" ((compiler::cvar 5) (compiler::cvar 6))))))
  "car(V5)((V5)==(VV[1])?Ct:Cnil)CMPmake_fixnum(fix(V5))code_char((V5))make_double(f(V5,V6))")
 ((emit-text (let ((compiler::*space* 1)) (compiler::wt-loc '(compiler::inline-fixnum 0 "#0+#1;#*#x" ((compiler::vv 1) (compiler::vv 2) (compiler::vv 3))))))
  "make_fixnum(VV[1]+VV[2];,VV[3])")
 ((emit-text (compiler::wt-fixnum-loc '(compiler::fixnum-value nil 5)) (compiler::wt1 " ")
          (compiler::wt-fixnum-loc '(compiler::vv 2)) (compiler::wt1 " ")
          (compiler::wt-fixnum-loc '(compiler::inline-long-float 0 "x" ())) (compiler::wt1 " ")
          (compiler::wt-fixnum-loc (list 'compiler::var (compiler::make-var :kind 'fixnum :loc 8)))
          (compiler::wt1 " ")
          (compiler::wt-character-loc '(compiler::character-value 1 97)) (compiler::wt1 " ")
          (compiler::wt-long-float-loc '(compiler::cvar 2)))
  "5 fix(VV[2]) ((int)(x)) V8 97 CMPlf_of(V2)")
 ((list (compiler::fixnum-loc-p '(compiler::fixnum-value nil 5))
        (compiler::fixnum-loc-p '(compiler::vv 5))
        (compiler::character-loc-p (list 'compiler::var (compiler::make-var :kind 'character))))
  (t nil t))
 ;; Integers: a conversion takes integer-stack space, so it must lie in a
 ;; block that restores it.
 ((emit-text (let ((compiler::*restore-avma* t))
            (compiler::wt-integer-loc '(compiler::fixnum-value nil 5))
            (compiler::wt-integer-loc '(compiler::inline-integer 0 "addii(#0,#1)" ((compiler::cvar 1) (compiler::cvar 2))))
            (compiler::wt-integer-loc '(compiler::vv 3))))
  "stoi(5)addii(V1,V2)otoi(VV[3])")
 ((emit-text (compiler::wt-integer-loc '(compiler::vv 3)))
  (:error "This error is not supposed to occur: please report it to the TARVI maintainers with the form being compiled."))
 ;; Storing: the value of a call is already where RETURN and TOP want it.
 ((emit-text (let ((compiler::*value-to-go* 'return)) (compiler::set-loc 'compiler::fun-val))
          (let ((compiler::*value-to-go* 'compiler::top)) (compiler::set-loc 'compiler::fun-val)))
  "")
 ((emit-text (mapc #'compiler::set-loc
                '((compiler::vv 1) (compiler::cvar 5) (inline nil "f(#0)" (1))
                  (compiler::inline-fixnum 0 "g(#0)" ((compiler::cvar 5)))
                  (compiler::inline-cond 2 "h()" ()))))
  "\\n\\t(void)(g(V5));\\n\\t(void)(h());")
 ;; A slot of the current frame becomes the result without a copy; any
 ;; other value is copied into a new slot first.
 ((emit-text (let ((compiler::*value-to-go* 'return) (compiler::*base-used* nil))
            (compiler::set-loc '(compiler::vs (0 . 2)))
            (compiler::set-loc (list 'compiler::var (compiler::make-var :kind 'compiler::lexical :ref '(0 . 1))))
            (compiler::set-loc '(compiler::vs (1 . 2)))
            (compiler::set-loc '(compiler::vv 3))
            (compiler::wt1 (format nil "[~a ~a]" compiler::*vs* compiler::*base-used*))))
  "\\n\\tvs_top=(vs_base=base+2)+1;\\n\\tvs_top=(vs_base=base+1)+1;\\n\\tbase[0]= base1[2];\\n\\tvs_top=(vs_base=base+0)+1;\\n\\tbase[0]= VV[3];\\n\\tvs_top=(vs_base=base+0)+1;[0 T]")
 ((emit-text (let ((compiler::*value-to-go* 'compiler::top) (compiler::*vs* 2))
            (compiler::set-loc '(compiler::vv 3))))
  "\\n\\tbase[2]= VV[3];\\n\\tvs_top=(vs_base=base+2)+1;")
 ((emit-text (let ((compiler::*value-to-go* '(compiler::cvar 9))) (compiler::set-loc '(compiler::vv 3))))
  "\\n\\tV9= VV[3];"))

;;; Labels and unwinding

(defmacro exit-text ((unwind-exit exit value-to-go) &rest body)
  `(emit-text (let* ((label (cons 1 nil))
                  (compiler::*unwind-exit* (subst label 'label ,unwind-exit))
                  (compiler::*exit* (if (eq ,exit 'label) label ,exit))
                  (compiler::*value-to-go* ,value-to-go))
             ,@body)))

(:cases
 ((exit-text ('(label compiler::bds-bind compiler::bds-bind return) 'return 'return)
             (compiler::unwind-exit '(compiler::vv 4)))
  "\\n\\tbase[0]= VV[4];\\n\\tvs_top=(vs_base=base+0)+1;\\n\\tbds_unwind1;\\n\\tbds_unwind1;\\n\\treturn;")
 ;; A computed value is taken before the bindings are undone.
 ((exit-text ('(3 compiler::bds-bind label) 'label '(compiler::cvar 9))
             (compiler::unwind-exit '(inline 0 "getit()" ())))
  "\\n\\tV5= getit();\\n\\tbds_unwind(V3);\\n\\tbds_unwind1;\\n\\tV9= V5;")
 ;; The bulk unbinding covers the single binding made before it.
 ((exit-text ('(compiler::bds-bind 3 label) 'label '(compiler::cvar 9))
             (compiler::unwind-exit '(compiler::vv 1)))
  "\\n\\tbds_unwind(V3);\\n\\tV9= VV[1];")
 ((exit-text ('(compiler::bds-bind label) 'label '(compiler::vs (0 . 1)))
             (compiler::unwind-exit '(inline 0 "getit()" ())))
  "\\n\\tbase[1]= getit();\\n\\tbds_unwind1;")
 ((exit-text ('(label) 'label '(compiler::cvar 9))
             (compiler::unwind-exit '(compiler::vv 1))
             (compiler::wt-label compiler::*exit*))
  "\\n\\tV9= VV[1];")
 ((exit-text ('(compiler::jump label) 'label '(compiler::cvar 9))
             (compiler::unwind-exit '(compiler::vv 1))
             (compiler::wt-label compiler::*exit*))
  "\\n\\tV9= VV[1];\\n\\tgoto T1;\\nT1:;")
 ((exit-text ('((7) compiler::jump label) 'label 'compiler::trash)
             (compiler::unwind-exit 'compiler::fun-val t))
  "\\n\\tvs_top=sup;\\n\\tgoto T1;")
 ((exit-text ('(compiler::frame label) 'label '(compiler::cvar 9))
             (compiler::unwind-exit '(inline 0 "f()" ())))
  "\\n\\tV5= f();\\n\\tfrs_pop();\\n\\tV9= V5;")
 ((exit-text ('(compiler::frame label) 'label '(compiler::cvar 9))
             (let ((compiler::*c-gc* nil)) (compiler::unwind-exit '(inline 0 "f()" ()))))
  "\\n\\tbase[0]= f();\\n\\tfrs_pop();\\n\\tV9= base[0];")
 ((exit-text ('(compiler::return-fixnum) 'compiler::return-fixnum 'compiler::return-fixnum)
             (let ((compiler::*reservation-cmacro* 7) (compiler::*next-cvar* 2))
               (compiler::unwind-exit '(compiler::fixnum-value nil 5))))
  "\\n\\t{int V3 = 5;\\n\\tVMR7(V3)}")
 ((exit-text ('(compiler::bds-bind compiler::return-object) 'compiler::return-object 'compiler::return-object)
             (let ((compiler::*reservation-cmacro* 2) (compiler::*inline-blocks* '(1 . compiler::restore-avma)))
               (compiler::unwind-exit '(compiler::vv 1))))
  "\\n\\t{object V5 = VV[1];\\n\\trestore_avma; \\n\\tbds_unwind1;\\n\\tVMR2(V5)}")
 ((exit-text ('(label 4 compiler::frame compiler::bds-bind compiler::tail-recursion-mark return)
              'compiler::tail-recursion-mark nil)
             (compiler::unwind-no-exit 'compiler::tail-recursion-mark))
  "\\n\\tfrs_pop();\\n\\tbds_unwind(V4);\\n\\tbds_unwind1;")
 ((list (let ((compiler::*unwind-exit* (list (cons 1 nil) 'compiler::jump 'compiler::tail-recursion-mark 'return)))
          (compiler::tail-recursion-possible))
        (let ((compiler::*unwind-exit* '(compiler::bds-bind compiler::tail-recursion-mark return)))
          (compiler::tail-recursion-possible)))
  (t nil))
 ((let ((compiler::*last-label* 4))
    (list (compiler::next-label) (compiler::next-label*) (emit-text (compiler::wt-label (cons 9 nil)))
          (emit-text (compiler::wt-go (cons 9 nil)))))
  ((5) (6 . t) "" "goto T9;")))
