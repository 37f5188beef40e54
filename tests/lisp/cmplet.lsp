;;; LET, LET* and STACK-LET: where each variable lives, the replacing of
;;; variables by the locations of their values, and the order of inits and
;;; bindings.  Each case runs in fresh per-file state.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

;; The C text of a form whose value the function returns.
(defun form-text (form)
  (in-file
   (c-text (let ((compiler::*value-to-go* 'return) (compiler::*exit* 'return)
                 (compiler::*volatile* "") (compiler::*unwind-exit* '(return))
                 (compiler::*clink* nil) (compiler::*ccb-vs* 0))
             (compiler::c2expr (compiler::c1expr form))))))

(defun pass1-messages (form)
  (in-file (runner:output-of (compiler::c1expr form))))

(proclaim '(special *ls*))

(:cases
 ;; A variable bound to a constant is the constant; so is one bound to it.
 ((form-text '(let ((x 1)) x)) (:c "base[0]= small_fixnum(1); vs_top=(vs_base=base+0)+1; return;"))
 ((form-text '(let* ((x 1) (y x)) x y)) (:c "base[0]= small_fixnum(1); vs_top=(vs_base=base+0)+1; return;"))
 ;; Every init before any binding: A reads *LS* before it is bound, B's
 ;; init is computed first because *LS* is bound before B.
 ((form-text '(let ((a *ls*) (*ls* 1) (b *ls*)) a b *ls*))
  (:c "{object V1; object V2; V2= (VV[0]->s.s_dbind); V1= (VV[0]->s.s_dbind); bds_bind(VV[0],small_fixnum(1)); base[1]= (VV[0]->s.s_dbind); vs_top=(vs_base=base+1)+1; bds_unwind1; return;}"))
 ;; LET* binds in order, each special as soon as its value is known.
 ((form-text '(let* ((a *ls*) (*ls* 1) (b *ls*)) a b))
  (:c "{object V1; object V2; V1= (VV[0]->s.s_dbind); bds_bind(VV[0],small_fixnum(1)); V2= (VV[0]->s.s_dbind); base[1]= (V2); vs_top=(vs_base=base+1)+1; bds_unwind1; return;}"))
 ;; A FIXNUM variable is an int; a variable bound to it and never assigned
 ;; is an int too, boxed only where an object is wanted.
 ((form-text '(let ((x 1)) (declare (fixnum x)) (let ((y x)) y)))
  (:c "{int V1; V1= 1; {int V2; V2= V1; base[0]= CMPmake_fixnum(V2); vs_top=(vs_base=base+0)+1; return;}}"))
 ;; A copy of an array variable keeps its type, so that ROTATEF of two
 ;; elements reads and writes them in line; the copy stands for the array.
 ((in-file (let ((l (compiler::c1expr '(let ((v (make-array 2 :element-type 'double-float)) (i 0) (j 1))
                                         (declare (type (simple-array double-float (*)) v) (fixnum i j))
                                         (let ((w v)) (rotatef (aref w i) (aref w j)) w)))))
             (compiler::info-type (cadr l))))
  (vector long-float))
 ((form-text '(let ((v *ls*) (i 0) (j 1))
                (declare (type (simple-array double-float (*)) v) (fixnum i j))
                (rotatef (aref v i) (aref v j))))
  (:c "{object V1; int V2; int V3; V2= 0; V3= 1; V1= (VV[0]->s.s_dbind); {int V5; int V7; double V8; double V9; V5= V2; V7= V3; V8= ((double *)(V1)->a.a_self)[V7]; V9= ((double *)(V1)->a.a_self)[V5]; (void)((((double *)(V1)->a.a_self)[V5]= (CMPlf(V8)))); (void)((((double *)(V1)->a.a_self)[V7]= (CMPlf(V9)))); base[0]= Cnil; vs_top=(vs_base=base+0)+1; return;}}"))
 ;; Without C object variables a computed init goes to the variable's own
 ;; slot, and no C block is opened.
 ((let ((compiler::*c-gc* nil)) (form-text '(let ((x (let ((z *ls*)) z))) x x)))
  (:c "base[1]= (VV[0]->s.s_dbind); base[0]= base[1]; vs_top=(vs_base=base+0)+1; return;")))

;;; Pass 1

(defun cl-stack-cons-3 (a)
  (declare (optimize (safety 3)))
  (compiler::stack-let ((x (cons a 2))) (list (car x) (cdr x))))

(:cases
 ((in-file (let ((l (compiler::c1expr '(let* ((a 1) (b a)) (declare (fixnum a)) b))))
             (list (car l) (compiler::info-type (cadr l))
                   (mapcar #'(lambda (v) (list (compiler::var-name v) (compiler::var-type v))) (caddr l))
                   (mapcar #'car (cadddr l)))))
  (let* fixnum ((a fixnum) (b fixnum)) (compiler::location compiler::var)))
 ;; LET's inits do not see its variables.
 ((pass1-messages '(let ((a 1) (b a)) b)) ";; The variable A is undefined.
;; The compiler will assume this variable is a global.
;; Warning: The variable A is not used.
")
 ((mapcar #'pass1-messages '((let ((x 1 2)) x) (let* (5) 1) (let) (let ((pi 1)) 1)))
  (";;; The variable binding (X 1 2) is illegal."
   ";;; The variable binding 5 is illegal."
   ";;; LET requires at least one argument, but only zero were supplied.
"
   ";;; The constant PI is being bound."))
 ;; STACK-LET conses (CONS a b) and (LIST a) on the stack, and warns of
 ;; any other list binding.
 ((in-file (let* (l (out (runner:output-of
                          (setq l (compiler::c1expr '(compiler::stack-let ((x (cons 1 2)) (y (list 1 2)) (z (list 3)) w)
                                                       (list x y z w)))))))
             (list out (car l) (caddr l)
                   (mapcar #'caddr (butlast (cadddr (cadddr l)))))))
  (";; Warning: Stack let = regular let for (Y (LIST 1 2)) ((LIST X Y Z W))
" compiler::stack-let (2 1) (compiler::stack-cons list compiler::stack-cons)))
 ((compiler::stack-let ((x (list 1))) (car x)) 1)
 ;; At safety 3, where nothing is open-coded, it is a LET.
 ((in-file (let ((compiler::*compiler-push-events* t))
             (car (compiler::c1expr '(compiler::stack-let ((x (cons 1 2))) x)))))
  let)
 ((cl-stack-cons-3 1) (1 2))
 ((in-file (let ((h nil))
             (list (c-text (let ((compiler::*value-to-go* 'return) (compiler::*exit* 'return)
                                 (compiler::*unwind-exit* '(return)))
                             (setq h (h-text (compiler::c2stack-let '(2 1) (compiler::c1expr '(let () 1)))))))
                   h)))
  (:c ("{Cons_Macro1; base[0]= small_fixnum(1); vs_top=(vs_base=base+0)+1; return;}" "
#define Cons_Macro1 struct cons STcons2 ,STcons1 ;"))))

;; A macro call inside a local function or closure that assigns a variable
;; of the surrounding LET without naming it leaves that variable untyped.
(defmacro set-the-x () '(setq x 2.5d0))
(defun macro-assigned-x (l)
  (let ((x (length l)))
    (flet ((g () (set-the-x))) (g))
    x))
(defun macro-assigned-in-closure (l)
  (let ((x (length l)))
    (mapc #'(lambda (e) (declare (ignore e)) (set-the-x)) l)
    x))

(:cases
 ((list (macro-assigned-x '(a b)) (macro-assigned-in-closure '(a)) (macro-assigned-in-closure nil)) (2.5d0 2.5d0 0)))
