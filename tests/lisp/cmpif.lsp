;;; The compiler's conditionals: IF tests as jump code, AND and OR for a
;;; value, CASE as comparisons or a switch.  Each form is compiled in a
;;; fresh file with the variables of fixtures/cmpflow.lsp in sight
;;; (X, Y, Z, W objects in V1, V2, V3, V5; K a fixnum in V4).

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))
(load (format nil "~Afixtures/cmpflow.lsp" (directory-namestring runner:*file*)))

;;; The jump destinations

(:cases
 ;; Every leaf jumps in braces, after undoing the bindings between it and
 ;; the label; a condition known true or false is a plain jump or nothing.
 ((c-text (let* ((l (cons 7 nil)) (compiler::*unwind-exit* (list l))
                 (cond '(compiler::inline-cond 0 "(#0)==Cnil" ((compiler::cvar 3)))))
            (compiler::set-jump-true '(compiler::cvar 3) l)
            (compiler::set-jump-false '(compiler::cvar 3) l)
            (compiler::set-jump-true cond l)
            (compiler::set-jump-false cond l)
            (compiler::set-jump-true t l) (compiler::set-jump-true nil l)
            (compiler::set-jump-false t l) (compiler::set-jump-false nil l)
            (let ((compiler::*unwind-exit* (list* 'compiler::bds-bind 4 l nil)))
              (compiler::set-jump-false '(compiler::cvar 3) l))))
  "\\n\\tif((V3)!=Cnil){\\n\\tgoto T7;}\\n\\tif((V3)==Cnil){\\n\\tgoto T7;}\\n\\tif((V3)==Cnil){\\n\\tgoto T7;}\\n\\tif(!((V3)==Cnil)){\\n\\tgoto T7;}\\n\\tgoto T7;\\n\\tgoto T7;\\n\\tif((V3)==Cnil){\\n\\tbds_unwind(V4);\\n\\tgoto T7;}"))

;;; IF

(:cases
 ;; Constant parts of a test are folded at the source level; a quoted
 ;; form and a double negation are left alone.
 ((mapcar #'compiler::c1fmla-constant
          '((and t x (or y)) (and t (or nil y)) (or nil x y) (not (and)) (null (not pi))
            'nil 5 :k (not (not x)) (or (and nil x) t)))
  ((and x (or y)) y (or x y) nil t 'nil t t (not (not x)) t))
 ((flow-text '(if x y z) t)
  "\\n\\tif(((V1))==Cnil){\\n\\tgoto T3;}\\n\\tV5= (V2);\\n\\tgoto T1;\\nT3:;\\n\\tV5= (V3);\\nT1:;")
 ;; An IF for no value and without an else part leaves from a false test.
 ((flow-text '(if x y)) "\\n\\tif(((V1))==Cnil){\\n\\tgoto T1;}\\nT1:;")
 ((flow-text '(if x 1) t)
  "\\n\\tif(((V1))==Cnil){\\n\\tgoto T3;}\\n\\tV5= small_fixnum(1);\\n\\tgoto T1;\\nT3:;\\n\\tV5= Cnil;\\nT1:;")
 ;; A conjunction puts a fresh label between its tests and stores no value.
 ((flow-text '(if (and x (not y)) y z) t)
  "\\n\\tif(((V1))==Cnil){\\n\\tgoto T3;}\\n\\tif(((V2))!=Cnil){\\n\\tgoto T3;}\\n\\tV5= (V2);\\n\\tgoto T1;\\nT3:;\\n\\tV5= (V3);\\nT1:;")
 ((flow-text '(if (or x (and y z)) 1 2) t)
  "\\n\\tif(((V1))!=Cnil){\\n\\tgoto T2;}\\n\\tif(((V2))==Cnil){\\n\\tgoto T3;}\\n\\tif(((V3))==Cnil){\\n\\tgoto T3;}\\nT2:;\\n\\tV5= small_fixnum(1);\\n\\tgoto T1;\\nT3:;\\n\\tV5= small_fixnum(2);\\nT1:;")
 ((equal (flow-text '(if (not (not x)) y z) t) (flow-text '(if (and t x) y z) t)) t)
 ;; A test known at compile time compiles one branch alone.
 ((flow-text '(if t x y) t) "\\n\\tV5= (V1);")
 ((flow-text '(if nil x) t) "\\n\\tV5= Cnil;")
 ((flow-text '(if (or nil (not t)) x y) t) "\\n\\tV5= (V2);")
 ((flow-text '(if 'nil x y) t)
  "\\n\\tgoto T3;\\n\\tV5= (V1);\\n\\tgoto T1;\\nT3:;\\n\\tV5= (V2);\\nT1:;")
 ((flow-messages '(if x) '(if x y z w) '(if (not) x) '(if (null x y) z))
  (";;; IF requires at least two arguments, but only one was supplied.
" ";;; IF requires at most three arguments, but four were supplied.
" ";;; NOT requires at least one argument, but only zero were supplied.
" ";;; NOT requires at most one argument, but two were supplied.
"))
 ((in-file (list (bare (let ((*standard-output* (make-broadcast-stream))) (compiler::c1expr '(if x))))
                 compiler::*error-count*))
  ((compiler::location t (nil)) 1)))

;;; AND and OR for a value

(:cases
 ((flow-text '(and x y) t) "\\n\\tif((V1)==Cnil){\\n\\tV5= Cnil;\\n\\tgoto T1;}\\n\\tV5= (V2);\\nT1:;")
 ((flow-text '(or x y) t) "\\n\\tif((V1)!=Cnil){\\n\\tV5= (V1);\\n\\tgoto T1;}\\n\\tV5= (V2);\\nT1:;")
 ((flow-text '(and x nil y) t)
  "\\n\\tif((V1)==Cnil){\\n\\tV5= Cnil;\\n\\tgoto T1;}\\n\\tV5= Cnil;\\n\\tgoto T1;\\n\\tV5= (V2);\\nT1:;")
 ((flow-text '(or nil x t) t) "\\n\\tif((V1)!=Cnil){\\n\\tV5= (V1);\\n\\tgoto T1;}\\n\\tV5= Ct;\\nT1:;")
 ((flow-text '(and x 'a y) t)
  "\\n\\tif((V1)==Cnil){\\n\\tV5= Cnil;\\n\\tgoto T1;}\\n\\tif(VV[0]==Cnil){\\n\\tV5= Cnil;\\n\\tgoto T1;}\\n\\tV5= (V2);\\nT1:;")
 ((list (flow-text '(and) t) (flow-text '(or) t) (flow-text '(and x)))
  ("\\n\\tV5= Ct;" "\\n\\tV5= Cnil;" "")))

;;; CASE and ECASE

;; FORM with its uninterned symbols replaced by G1, G2 ... in order.
(defun ungensym (form)
  (let ((names nil))
    (labels ((walk (x)
               (cond ((and (symbolp x) x (null (symbol-package x)))
                      (or (cdr (assoc x names))
                          (let ((g (intern (format nil "G~D" (1+ (length names))))))
                            (push (cons x g) names)
                            g)))
                     ((consp x) (cons (walk (car x)) (walk (cdr x))))
                     (t x))))
      (walk form))))

(:cases
 ;; Five keys at most per test: the 12-key clause jumps to its body from
 ;; two positive groups and skips it after one negative group.  NIL is
 ;; tested against Cnil.
 ((flow-text '(case x ((a b c d e f g h i j k l) 1) ((nil) 2) (t 3)) t)
  "\\n\\t{object V11= (V1);\\n\\tif((V11== VV[0])\\n\\t|| (V11== VV[1])\\n\\t|| (V11== VV[2])\\n\\t|| (V11== VV[3])\\n\\t|| (V11== VV[4]))goto T3;\\n\\tif((V11== VV[5])\\n\\t|| (V11== VV[6])\\n\\t|| (V11== VV[7])\\n\\t|| (V11== VV[8])\\n\\t|| (V11== VV[9]))goto T3;\\n\\tif((V11!= VV[10])\\n\\t&& (V11!= VV[11]))goto T2;\\nT3:;\\n\\tV5= small_fixnum(1);\\n\\tgoto T1;\\nT2:;\\n\\tif((V11!= Cnil))goto T4;\\n\\tV5= small_fixnum(2);\\n\\tgoto T1;\\nT4:;\\n\\tV5= small_fixnum(3);}\\nT1:;")
 ;; A key that is no symbol is compared by eql with its data-vector slot;
 ;; a clause whose key is NIL is dropped.
 ((flow-text '(case x (a 1) ((b 7) 2) (nil 3)) t)
  "\\n\\t{object V11= (V1);\\n\\tif((V11!= VV[1]))goto T2;\\n\\tV5= small_fixnum(1);\\n\\tgoto T1;\\nT2:;\\n\\tif((V11!= VV[2])\\n\\t&& !eql(V11,VV[0]))goto T3;\\n\\tV5= small_fixnum(2);\\n\\tgoto T1;\\nT3:;\\n\\tV5= Cnil;}\\nT1:;")
 ((flow-text '(ecase x (a 1) (b 2)) t)
  "\\n\\t{object V11= (V1);\\n\\tif((V11!= VV[0]))goto T2;\\n\\tV5= small_fixnum(1);\\n\\tgoto T1;\\nT2:;\\n\\tif((V11!= VV[1]))goto T3;\\n\\tV5= small_fixnum(2);\\n\\tgoto T1;\\nT3:;\\n\\tFEerror(\"The ECASE key value ~s is illegal.\",1,V11);}\\nT1:;")
 ;; A clause after the OTHERWISE clause is still tested first.
 ((flow-text '(case x (otherwise y) (a 2)) t)
  "\\n\\t{object V11= (V1);\\n\\tif((V11!= VV[0]))goto T2;\\n\\tV5= small_fixnum(2);\\n\\tgoto T1;\\nT2:;\\n\\tV5= (V2);}\\nT1:;")
 ;; A fixnum key: a block around a switch.
 ((ungensym (compiler::convert-case-to-switch '(k (1 'a) (2 'b)) t))
  (block g1 (si::switch k 1 (return-from g1 (progn 'a)) 2 (return-from g1 (progn 'b))
              t (error "The key ~a for ECASE was not found in cases ~a" k '(2 1)))))
 ;; A key taken by an earlier clause, and a T in a key list, make no case.
 ((ungensym (compiler::convert-case-to-switch '(k ((1 2) 'a) (3 x) ((4 t 1) 'b) (otherwise 'c)) nil))
  (block g1 (si::switch k 1 2 (return-from g1 (progn 'a)) 3 (return-from g1 (progn x))
              4 (return-from g1 (progn 'b)) t (return-from g1 (progn 'c)))))
 ;; The key of an ECASE that is not a variable is evaluated once.
 ((ungensym (compiler::convert-case-to-switch '((car x) (1 'a) ((2 3) 'b)) t))
  (let ((g1 (car x)))
    (declare (fixnum g1))
    (block g2 (si::switch g1 1 (return-from g2 (progn 'a)) 2 3 (return-from g2 (progn 'b))
                t (error "The key ~a for ECASE was not found in cases ~a" g1 '(2 3 1))))))
 ((flow-text '(case k (1 x) ((2 3) y) (otherwise z)) t)
  "switch(V4){\\n\\tcase 1:\\nT3:;\\n\\tV5= (V1);\\n\\tgoto T1;\\n\\tcase 2:\\nT4:;\\n\\tcase 3:\\nT5:;\\n\\tV5= (V2);\\n\\tgoto T1;\\n\\tdefault:\\nT6:;\\n\\tV5= (V3);\\n\\tgoto T1;\\n\\tV5= Cnil;\\n\\tgoto T1;}\\n\\tV5= Cnil;\\nT1:;")
 ((flow-text '(case k ((1 2) x) ((2 3 t) y)) t)
  "switch(V4){\\n\\tcase 1:\\nT3:;\\n\\tcase 2:\\nT4:;\\n\\tV5= (V1);\\n\\tgoto T1;\\n\\tcase 3:\\nT5:;\\n\\tV5= (V2);\\n\\tgoto T1;\\n\\tdefault:\\nT6:;\\n\\tV5= Cnil;\\n\\tgoto T1;}\\n\\tV5= Cnil;\\nT1:;")
 ((flow-messages '(case) '(case x 5) '(ecase x (a 1) (t 2)) '(case x (t 1) (otherwise 2))
                 '(ecase k (1 2) (t 3)) '(case k 5))
  (";;; CASE requires at least one argument, but only zero were supplied.
" ";;; The CASE clause 5 is illegal." ";;; ECASE had an OTHERWISE clause."
    ";;; CASE had more than one OTHERWISE clauses." ";;; T or otherwise found in an ecase"
    ";;; The CASE clause 5 is illegal.")))
