;;; The compiler's QUOTE, EVAL-WHEN, DECLARE, THE, COMPILER-LET and
;;; FUNCTION, and the locations of function objects.  Each case runs in
;;; fresh per-file state.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

;; The C text of the c1 form C1 compiled into slot 3.
(defun into-slot (c1)
  (c-text (let ((compiler::*value-to-go* '(compiler::vs (0 . 3)))) (compiler::c2expr* c1))))

;; What pass 1 of FORM prints, and the form it gives.
(defun c1-noting (form)
  (let ((compiler::*first-error* nil) (c1 nil))
    (list (runner:output-of (setq c1 (compiler::c1expr form))) (bare c1))))

(:cases
 ((in-file (list (bare (compiler::c1expr ''(1 2))) (c1-noting '(quote)) (c1-noting '(quote 1 2))))
  ((compiler::location t ((compiler::vv 0)))
   (";;; QUOTE requires at least one argument, but only zero were supplied.
" (compiler::location t (nil)))
   (";;; QUOTE requires at most one argument, but two were supplied.
" (compiler::location t (nil)))))
 ;; EVAL-WHEN below top level compiles its body only for EVAL.
 ((in-file (mapcar #'c1-noting '((eval-when (compile load) 1) (eval-when (eval foo) 1)
                                 (eval-when (foo eval) 1) (declare (special x)))))
  (("" (compiler::location t (nil)))
   ("" (compiler::location fixnum ((compiler::fixnum-value nil 1))))
   (";;; The situation FOO is illegal." (compiler::location t (nil)))
   (";;; The declaration (DECLARE (SPECIAL X)) was found in a bad place." (compiler::location t (nil)))))
 ;; THE narrows a copy of the form's INFO.
 ((in-file (list (c1-noting '(the fixnum nil)) (compiler::info-type (cadr compiler::*c1nil*))
                 (c1-noting '(the fixnum #\a)) (c1-noting '(the fixnum))))
  (("" (compiler::location fixnum (nil))) t
   (";; Warning: Type mismatch was found in (THE FIXNUM #\\a).
" (compiler::location nil ((compiler::character-value 0 97))))
   (";;; THE requires at least two arguments, but only one was supplied.
" (compiler::location t (nil)))))
 ;; An element of a small integer type is an INTEGER, with no warning.
 ((in-file (let* ((c1 nil)
                  (out (runner:output-of
                        (setq c1 (compiler::c1expr '(let ((a (make-array 1 :element-type '(signed-byte 8))))
                                                     (declare (type (array (signed-byte 8) (1)) a))
                                                     (the integer (aref a 0))))))))
             (list out (compiler::info-type (cadr c1)))))
  ("" signed-char))
 ;; COMPILER-LET binds while the body is compiled.
 ((in-file (defvar *clx*) (defvar *cly* 5)
           (defmacro cl-peek () (list 'quote (list *clx* *cly*)))
           (let ((c1 (compiler::c1expr '(compiler-let ((*clx* (+ 1 2)) *cly*) (cl-peek)))))
             (list (car c1) (caddr c1) (cadddr c1) (bare (car (cddddr c1)))
                   (cdr (aref (car compiler::*data*) 0)))))
  (compiler-let (*clx* *cly*) (3 nil) (compiler::location t ((compiler::vv 0)))
   (3 nil)))
 ((in-file (mapcar #'c1-noting '((compiler-let ((1 2)) 3) (compiler-let ((a 1 2)) 3))))
  ((";;; The variable binding (1 2) is illegal." (compiler::location t (nil)))
   (";;; The variable binding (A 1 2) is illegal." (compiler::location t (nil))))))

;;; FUNCTION

(:cases
 ((in-file (let ((f (compiler::c1expr '#'car)))
             (list (car f) (car (caddr f)) (caddr (caddr f)) (into-slot f)
                   (let ((compiler::*safe-compile* t)) (into-slot f)))))
  (:c (function compiler::call-global car "base[3]= (VV[0]->s.s_gfdef);" "base[3]= symbol_function(VV[0]);")))
 ((in-file (mapcar #'c1-noting '((function (lambda)) (function 3) (function))))
  ((";;; The lambda expression (LAMBDA) is illegal." (compiler::location t (nil)))
   (";;; The function 3 is illegal." (compiler::location t (nil)))
   (";;; FUNCTION requires at least one argument, but only zero were supplied.
" (compiler::location t (nil)))))
 ;; A local function: the function object is in its closure cell.
 ((in-file (let* ((fun (compiler::make-fun :name 'lf))
                  (compiler::*funs* (list fun))
                  (f (compiler::c1expr '#'lf)))
             (setf (compiler::fun-ref fun) '(0 . 2) (compiler::fun-ref-ccb fun) 1)
             (list (car (caddr f)) (eq (cadr f) compiler::*info*) (into-slot f)
                   (let ((compiler::*initial-ccb-vs* 3))
                     (into-slot (list 'function compiler::*info* (list 'compiler::call-local compiler::*info* (list fun t))))))))
  (:c (compiler::call-local t "base[3]= (base[2]->c.c_car);" "base[3]= (base0[2]->c.c_car);")))
 ;; A closure that captures nothing is made once, at load time; one that
 ;; captures is made each time.
 ((in-file (let* ((lambda-form (list 'lambda (compiler::make-info) nil nil compiler::*c1nil*))
                  (compiler::*vind* 0) (compiler::*clink* nil) (compiler::*ccb-vs* 4)
                  (text (into-slot (list 'function (cadr lambda-form) lambda-form)))
                  (entry (car compiler::*local-funs*)))
             (list text (mapcar #'cdr (cadr compiler::*data*))
                   (list (car entry) (cadr entry) (caddr entry) (compiler::fun-cfun (cadddr entry))
                         (eq (fifth entry) lambda-form) (eq (cadddr entry) (car compiler::*closures*))))))
  (:c ("base[3]= VV[0];" ((system::setvv 0 (system::mc nil 0)))
   (compiler::closure nil 4 1 t t))))
 ((in-file (let* ((lambda-form (list 'lambda (compiler::make-info) nil nil compiler::*c1nil*))
                  (compiler::*clink* '(0 . 2)))
             (list (into-slot (list 'function (cadr lambda-form) lambda-form))
                   (cadr (car compiler::*local-funs*)) (cadr compiler::*data*))))
  (:c ("base[3]= make_cclosure_new(LC1,Cnil,base[2],Cdata);" (0 . 0) nil))))

;;; THE passes every value of its form on, and of an array element of a
;;; small integer type it gives that integer.
(defun cs-floor-values (a b) (declare (fixnum a b)) (multiple-value-list (the fixnum (floor a b))))
(defun cs-truncate-values (a b) (declare (fixnum a b) (optimize (safety 0)))
  (multiple-value-list (the fixnum (truncate a b))))
(defun cs-floor-zero () (multiple-value-list (the (integer 0 0) (floor 0 1))))
(defun cs-returned (a b) (declare (fixnum a b)) (the fixnum (truncate a b)))
(defun cs-negated-element (i)
  (let ((a (make-array 1 :element-type '(signed-byte 8) :initial-element 5)))
    (declare (type (array (signed-byte 8) (1)) a))
    (- (the integer (aref a i)))))
(defun cs-tripled-element (a i)
  (declare (type (simple-array (unsigned-byte 8) (*)) a) (optimize (safety 0)))
  (* 3 (the (unsigned-byte 64) (aref a i))))

(:cases
 ((list (cs-floor-values 7 2) (cs-truncate-values -7 2) (cs-floor-zero)) ((3 1) (-3 -1) (0 0)))
 ((cs-returned -7 2) (:values -3 -1))
 ((list (cs-negated-element 0)
        (cs-tripled-element (make-array 2 :element-type '(unsigned-byte 8) :initial-element 200) 1))
  (-5 600)))
