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
  (:c "if((V3)!=Cnil){ goto T7;} if((V3)==Cnil){ goto T7;} if((V3)==Cnil){ goto T7;} if(!((V3)==Cnil)){ goto T7;} goto T7; goto T7; if((V3)==Cnil){ bds_unwind(V4); goto T7;}")))

;;; IF

(:cases
 ;; Constant parts of a test are folded at the source level; a quoted
 ;; form and a double negation are left alone.
 ((mapcar #'compiler::c1fmla-constant
          '((and t x (or y)) (and t (or nil y)) (or nil x y) (not (and)) (null (not pi))
            'nil 5 :k (not (not x)) (or (and nil x) t)))
  ((and x (or y)) y (or x y) nil t 'nil t t (not (not x)) t))
 ((flow-text '(if x y z) t)
  (:c "if(((V1))==Cnil){ goto T3;} V5= (V2); goto T1; T3:; V5= (V3); T1:;"))
 ;; An IF for no value and without an else part leaves from a false test.
 ((flow-text '(if x y)) (:c "if(((V1))==Cnil){ goto T1;} T1:;"))
 ((flow-text '(if x 1) t)
  (:c "if(((V1))==Cnil){ goto T3;} V5= small_fixnum(1); goto T1; T3:; V5= Cnil; T1:;"))
 ;; A conjunction puts a fresh label between its tests and stores no value.
 ((flow-text '(if (and x (not y)) y z) t)
  (:c "if(((V1))==Cnil){ goto T3;} if(((V2))!=Cnil){ goto T3;} V5= (V2); goto T1; T3:; V5= (V3); T1:;"))
 ((flow-text '(if (or x (and y z)) 1 2) t)
  (:c "if(((V1))!=Cnil){ goto T2;} if(((V2))==Cnil){ goto T3;} if(((V3))==Cnil){ goto T3;} T2:; V5= small_fixnum(1); goto T1; T3:; V5= small_fixnum(2); T1:;"))
 ((equal (flow-text '(if (not (not x)) y z) t) (flow-text '(if (and t x) y z) t)) t)
 ;; A test known at compile time compiles one branch alone.
 ((flow-text '(if t x y) t) (:c "V5= (V1);"))
 ((flow-text '(if nil x) t) (:c "V5= Cnil;"))
 ((flow-text '(if (or nil (not t)) x y) t) (:c "V5= (V2);"))
 ((flow-text '(if 'nil x y) t)
  (:c "goto T3; V5= (V1); goto T1; T3:; V5= (V2); T1:;"))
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
 ((flow-text '(and x y) t) (:c "if((V1)==Cnil){ V5= Cnil; goto T1;} V5= (V2); T1:;"))
 ((flow-text '(or x y) t) (:c "if((V1)!=Cnil){ V5= (V1); goto T1;} V5= (V2); T1:;"))
 ((flow-text '(and x nil y) t)
  (:c "if((V1)==Cnil){ V5= Cnil; goto T1;} V5= Cnil; goto T1; V5= (V2); T1:;"))
 ((flow-text '(or nil x t) t) (:c "if((V1)!=Cnil){ V5= (V1); goto T1;} V5= Ct; T1:;"))
 ((flow-text '(and x 'a y) t)
  (:c "if((V1)==Cnil){ V5= Cnil; goto T1;} if(VV[0]==Cnil){ V5= Cnil; goto T1;} V5= (V2); T1:;"))
 ((list (flow-text '(and) t) (flow-text '(or) t) (flow-text '(and x)))
  (:c ("V5= Ct;" "V5= Cnil;" ""))))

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
  (:c "{object V11= (V1); if((V11== VV[0]) || (V11== VV[1]) || (V11== VV[2]) || (V11== VV[3]) || (V11== VV[4]))goto T3; if((V11== VV[5]) || (V11== VV[6]) || (V11== VV[7]) || (V11== VV[8]) || (V11== VV[9]))goto T3; if((V11!= VV[10]) && (V11!= VV[11]))goto T2; T3:; V5= small_fixnum(1); goto T1; T2:; if((V11!= Cnil))goto T4; V5= small_fixnum(2); goto T1; T4:; V5= small_fixnum(3);} T1:;"))
 ;; A key that is no symbol is compared by eql with its data-vector slot;
 ;; a clause whose key is NIL is dropped.
 ((flow-text '(case x (a 1) ((b 7) 2) (nil 3)) t)
  (:c "{object V11= (V1); if((V11!= VV[1]))goto T2; V5= small_fixnum(1); goto T1; T2:; if((V11!= VV[2]) && !eql(V11,VV[0]))goto T3; V5= small_fixnum(2); goto T1; T3:; V5= Cnil;} T1:;"))
 ((flow-text '(ecase x (a 1) (b 2)) t)
  (:c "{object V11= (V1); if((V11!= VV[0]))goto T2; V5= small_fixnum(1); goto T1; T2:; if((V11!= VV[1]))goto T3; V5= small_fixnum(2); goto T1; T3:; FEerror(\"The ECASE key value ~s is illegal.\",1,V11);} T1:;"))
 ;; A clause after the OTHERWISE clause is still tested first.
 ((flow-text '(case x (otherwise y) (a 2)) t)
  (:c "{object V11= (V1); if((V11!= VV[0]))goto T2; V5= small_fixnum(2); goto T1; T2:; V5= (V2);} T1:;"))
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
  (:c "switch(V4){ case 1: T3:; V5= (V1); goto T1; case 2: T4:; case 3: T5:; V5= (V2); goto T1; default: T6:; V5= (V3); goto T1; V5= Cnil; goto T1;} V5= Cnil; T1:;"))
 ((flow-text '(case k ((1 2) x) ((2 3 t) y)) t)
  (:c "switch(V4){ case 1: T3:; case 2: T4:; V5= (V1); goto T1; case 3: T5:; V5= (V2); goto T1; default: T6:; V5= Cnil; goto T1;} V5= Cnil; T1:;"))
 ((flow-messages '(case) '(case x 5) '(ecase x (a 1) (t 2)) '(case x (t 1) (otherwise 2))
                 '(ecase k (1 2) (t 3)) '(case k 5))
  (";;; CASE requires at least one argument, but only zero were supplied.
" ";;; The CASE clause 5 is illegal." ";;; ECASE had an OTHERWISE clause."
    ";;; CASE had more than one OTHERWISE clauses." ";;; T or otherwise found in an ecase"
    ";;; The CASE clause 5 is illegal.")))
