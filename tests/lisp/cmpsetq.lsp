;;; SETQ, PSETQ and PROGV.  Each case runs in fresh per-file state.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

(defun form-text (form)
  (in-file
   (c-text (let ((compiler::*value-to-go* 'return) (compiler::*exit* 'return)
                 (compiler::*volatile* "") (compiler::*unwind-exit* '(return))
                 (compiler::*clink* nil) (compiler::*ccb-vs* 0))
             (compiler::c2expr (compiler::c1expr form))))))

(defun pass1-messages (form)
  (in-file (runner:output-of (compiler::c1expr form))))

(proclaim '(special *sq*))

(defun cq-psetq-exits (a b)
  (list (progn (dotimes (i 1) (psetq a 1 b (return))) a)
        (progn (catch 'k (psetq a 1 b (throw 'k 0))) a)
        (progn (tagbody (psetq a 1 b (go out)) out) a)))
(defun cq-psetq-exits-0 (a b)
  (declare (optimize (safety 0)))
  (list (progn (dotimes (i 1) (psetq a 1 b (return))) a)
        (progn (catch 'k (psetq a 1 b (throw 'k 0))) a)
        (progn (block nil (psetq a (car (list 1)) b (+ 1 (return)))) a)))
(defun cq-psetq-exits-fixnum (a b)
  (declare (fixnum a b) (optimize (safety 0)))
  (list (progn (dotimes (i 1) (psetq a 1 b (return))) a)
        (progn (catch 'k (psetq a (1+ a) b (throw 'k 0))) a)
        b))
(defun cq-psetq-swap (a b) (psetq a b b a) (list a b))

(:cases
 ((in-file (eq (compiler::c1expr '(setq)) compiler::*c1nil*)) t)
 ((mapcar #'pass1-messages '((setq a) (setq *sq* 1 b) (setq pi 3) (setq 1 2) (psetq *sq* 1 b)
                             (let ((x 1)) (declare (fixnum x)) (setq x #\a))))
  (";;; SETQ requires at least two arguments, but only one was supplied.
"
   ";;; No form was given for the value of B."
   ";;; The constant PI is being assigned a value."
   ";;; The variable 1 is not a symbol."
   ";;; No form was given for the value of B."
   ";; Warning: Type mismatches between X and #\\a.
"))
 ;; More pairs are one SETQ each; the value is the last one's.
 ((in-file (let ((c (compiler::c1expr '(setq *sq* 1 *sq* #\a))))
             (list (car c) (mapcar #'car (caddr c)) (compiler::info-type (cadr c)))))
  (progn (setq setq) character))
 ((form-text '(setq *sq* 5))
  (:c "(VV[0]->s.s_dbind)= small_fixnum(5); base[0]= small_fixnum(5); vs_top=(vs_base=base+0)+1; return;"))
 ;; An assigned variable is not replaced; a variable bound to it keeps the
 ;; old value.  (Y, given only fixnums, is an int.)
 ((form-text '(let ((y 1)) (let ((x y)) (setq y 2) x)))
  (:c "{int V1; V1= 1; {int V2; V2= V1; V1= 2; base[0]= CMPmake_fixnum(V2); vs_top=(vs_base=base+0)+1; return;}}"))
 ;; An INTEGER variable holds the integer object itself: an assignment
 ;; copies no number, and a read makes none.
 ((form-text '(let ((n *sq*) (m 5)) (declare (integer n m)) (setq m n) (list n m)))
  (:c "{object V1; object V2; V1= (VV[0]->s.s_dbind); V2= small_fixnum(5); V2= (V1); base[0]= CMPcons((V1),CMPcons((V2),Cnil)); vs_top=(vs_base=base+0)+1; return;}"))
 ;; A variable of a range within a word is an int64_t, boxed where it is
 ;; read as an object.
 ((form-text '(let ((n 5)) (declare (type (signed-byte 40) n)) (setq n (* n 3)) (list n)))
  (:c "{int64_t V1; V1= ((int64_t)5); V1= ((V1)*((int64_t)3LL)); V2 = fix_exact(V1); base[0]= CMPcons(V2,Cnil); vs_top=(vs_base=base+0)+1; return;}"))
 ;; PSETQ assigns directly when no later form reads or sets the variable,
 ;; through a temporary otherwise; a constant is saved as itself.
 ((form-text '(let ((a *sq*) (b *sq*)) (psetq a b b a) a))
  (:c "{object V1; object V2; V1= (VV[0]->s.s_dbind); V2= (VV[0]->s.s_dbind); {object V3; V3= (V2); V2= (V1); V1= (V3);} base[0]= (V1); vs_top=(vs_base=base+0)+1; return;}"))
 ((form-text '(let ((a *sq*) (b *sq*)) (psetq a 1 b 2) a))
  (:c "{object V1; object V2; V1= (VV[0]->s.s_dbind); V2= (VV[0]->s.s_dbind); V1= small_fixnum(1); V2= small_fixnum(2); base[0]= (V1); vs_top=(vs_base=base+0)+1; return;}"))
 ((form-text '(let ((a *sq*) (b *sq*)) (psetq a 1 b a) b))
  (:c "{object V1; object V2; V1= (VV[0]->s.s_dbind); V2= (VV[0]->s.s_dbind); V2= (V1); V1= small_fixnum(1); base[0]= (V2); vs_top=(vs_base=base+0)+1; return;}"))
 ;; No variable is assigned before every value form has returned: one
 ;; that leaves by RETURN, GO or THROW leaves all the variables as they were.
 ((list (cq-psetq-exits 0 0) (cq-psetq-exits-0 0 0) (cq-psetq-exits-fixnum 0 0) (cq-psetq-swap 1 2))
  ((0 0 0) (0 0 0) (0 0 0) (2 1)))
 ((form-text '(progv *sq* *sq* 1))
  (:c "{object symbols,values; bds_ptr V1=bds_top; base[0]= (VV[0]->s.s_dbind); symbols= base[0]; base[1]= (VV[0]->s.s_dbind); values= base[1]; while(!endp(symbols)){ if(endp(values))bds_bind(MMcar(symbols),OBJNULL); else{bds_bind(MMcar(symbols),MMcar(values)); values=MMcdr(values);} symbols=MMcdr(symbols);} base[0]= small_fixnum(1); vs_top=(vs_base=base+0)+1; bds_unwind(V1); return;}"))
 ;; Checked code refuses a non-symbol before binding it.
 ((let ((compiler::*safe-compile* t))
    (runner:c-search "if(type_of(MMcar(symbols))!=t_symbol) FEinvalid_variable(\"~s is not a symbol.\",MMcar(symbols)); if(endp(values))"
                     (form-text '(progv *sq* *sq* 1))))
  t))
