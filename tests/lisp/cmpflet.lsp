;;; FLET, LABELS and MACROLET: which local functions are compiled and how,
;;; the cells of their closures, and local calls with the self tail call.
;;; Each case runs in fresh per-file state.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

;; Until the call module provides it.
(unless (fboundp 'compiler::push-args)
  (defun compiler::push-args (args)
    (if (null args)
        (compiler::wt-nl "vs_base=vs_top;")
        (let* ((compiler::*vs* compiler::*vs*) (base compiler::*vs*))
          (dolist (form args)
            (let ((compiler::*value-to-go* (list 'compiler::vs (compiler::vs-push))))
              (compiler::c2expr* form)))
          (compiler::wt-nl "vs_top=(vs_base=base+" base ")+" (- compiler::*vs* base) ";")))))

;; Until the block and tag modules provide them: a BLOCK that nothing
;; leaves is its body.
(defvar compiler::*blocks* nil)
(defvar compiler::*tags* nil)
(unless (get 'block 'compiler::c1special)
  (si::putprop 'block #'(lambda (args) (compiler::c1progn (cdr args))) 'compiler::c1special))

;; A form that only asks for the closure of a local function.
(si::putprop 'closure-of
             #'(lambda (args) (or (compiler::c1local-closure (car args)) (compiler::c1nil)))
             'compiler::c1special)

(defmacro fn-text (&rest body)
  `(c-text (let ((compiler::*value-to-go* 'return) (compiler::*exit* 'return)
                 (compiler::*volatile* "") (compiler::*unwind-exit* '(return))
                 (compiler::*clink* nil) (compiler::*ccb-vs* 0))
             ,@body)))

;; The names of the local functions and closures of a FLET or LABELS form
;; and their C function numbers.
(defun compiled-funs (c1)
  (flet ((names (l) (mapcar #'(lambda (d) (list (compiler::fun-name (car d)) (compiler::fun-cfun (car d)))) l)))
    (list (car c1) (names (caddr c1)) (names (cadddr c1)))))

(defun pass1-messages (form)
  (in-file (runner:output-of (compiler::c1expr form))))

;;; Pass 1

(:cases
 ;; An unused function is not compiled at all.
 ((in-file (bare (compiler::c1expr '(flet ((f (x) x)) 1))))
  (compiler::location fixnum ((compiler::fixnum-value nil 1))))
 ;; Used both ways, a function is compiled twice with one number.
 ((in-file (compiled-funs (compiler::c1expr '(flet ((f () 1) (g () 2)) (f) (closure-of f) (closure-of g)))))
  (flet ((f 1)) ((f 1) (g 2))))
 ;; FLET's definitions see the outer functions only; LABELS' see all, and
 ;; a function reached only through another is compiled on a later pass.
 ((in-file (let* ((outer (compiler::c1expr '(flet ((f1 (x) x)) (flet ((f1 (x) (f1 x))) (f1 2)))))
                  (inner (car (cddddr outer)))
                  (call (car (cddddr (cadr (car (caddr inner)))))))
             (list (compiled-funs outer) (compiled-funs inner) (car call)
                   (eq (car (caddr call)) (car (car (caddr outer)))))))
  ((flet ((f1 2)) nil) (flet ((f1 1)) nil) compiler::call-local t))
 ((in-file (compiled-funs (compiler::c1expr '(labels ((a () (b)) (b () 1) (c () 3)) (a)))))
  (labels ((a 1) (b 2)) nil))
 ((in-file (compiled-funs (compiler::c1expr '(labels ((a () (closure-of b)) (b () (a))) (a)))))
 ;; B's closure calls A, so A is wanted as a closure as well.
  (labels ((a 1)) ((a 1) (b 2))))
 ;; MACROLET only extends the environment of pass 1.
 ((in-file (let ((c1 (compiler::c1expr '(macrolet ((one (x) `(progn ,x 1))) (one :k)))))
             (cons (car c1) (mapcar #'bare (caddr c1)))))
  (progn (compiler::location t ((compiler::vv 0)))
         (compiler::location fixnum ((compiler::fixnum-value nil 1)))))
 ((mapcar #'pass1-messages
          '((labels ((f () 1) (f () 2)) (f)) (flet (f) 1) (labels ((f)) 1) (macrolet ((1 ())) 1)
            (flet)))
  (";;; The function F was already defined."
   ";;; The function definition F is illegal."
   ";;; The local function definition (F) is illegal."
   ";;; The macro definition (1 NIL) is illegal."
   ";;; FLET requires at least one argument, but only zero were supplied.
")))

;;; Pass 2

(:cases
 ;; A local call passes the frame; the function is queued with its level.
 ((in-file (let ((text (fn-text (compiler::c2expr (compiler::c1expr '(flet ((f (x) x)) (f 1)))))))
             (list text (mapcar #'(lambda (e) (list (car e) (compiler::fun-level (cadddr e))))
                                compiler::*local-funs*))))
  (:c ("base[0]= small_fixnum(1); vs_top=(vs_base=base+0)+1; L1(base); return;"
   ((nil 0)))))
 ;; From deeper levels the call passes the frames down to the definer's.
 ((let ((f0 (compiler::make-fun :name 'f :cfun 4 :level 0))
        (f1 (compiler::make-fun :name 'f :cfun 5 :level 1)))
    (in-file (list (fn-text (compiler::c2call-local (list f0 nil) nil))
                   (fn-text (let ((compiler::*level* 2)) (compiler::c2call-local (list f0 nil) nil)))
                   (fn-text (let ((compiler::*level* 2)) (compiler::c2call-local (list f1 nil) nil))))))
  (:c ("vs_base=vs_top; L4(base); return;"
   "vs_base=vs_top; L4(base0); return;"
   "vs_base=vs_top; L5(base0,base1); return;")))
 ;; A call from inside a closure goes through the closure's cell.
 ((let ((f (compiler::make-fun :name 'f :cfun 4 :ref-ccb 2)))
    (in-file (fn-text (let ((compiler::*initial-ccb-vs* 3)) (compiler::c2call-local (list f t) nil)))))
  (:c "vs_base=vs_top; cclosure_call((base0[1]->c.c_car)); return;"))
 ;; FLET's closure does not capture its own cell; LABELS' closures capture
 ;; every cell.
 ((let ((f (compiler::make-fun :name 'f :cfun 1)) (g (compiler::make-fun :name 'g :cfun 2)))
    (in-file (list (fn-text (compiler::c2flet nil (list (list f :f) (list g :g)) (compiler::c1nil)))
                   (mapcar #'(lambda (e) (list (car e) (cadr e) (caddr e) (car (last e))))
                           compiler::*local-funs*)
                   (mapcar #'compiler::fun-ref-ccb compiler::*closures*))))
  (:c ("base[0]=make_cclosure_new(LC1,Cnil,Cnil,Cdata); base[0]=MMcons(base[0],Cnil); base[1]=make_cclosure_new(LC2,Cnil,base[0],Cdata); base[1]=MMcons(base[1],base[0]); base[2]= Cnil; vs_top=(vs_base=base+2)+1; return;"
   ((compiler::closure (0 . 0) 1 :g) (compiler::closure nil 0 :f))
   (2 1))))
 ((let ((f (compiler::make-fun :name 'f :cfun 1)) (g (compiler::make-fun :name 'g :cfun 2)))
    (in-file (fn-text (compiler::c2labels nil (list (list f :f) (list g :g)) (compiler::c1nil)))))
  (:c "base[0]=MMcons(Cnil,Cnil); base[1]=MMcons(Cnil,base[0]); (base[0]->c.c_car)=make_cclosure_new(LC1,Cnil,base[1],Cdata); (base[1]->c.c_car)=make_cclosure_new(LC2,Cnil,base[1],Cdata); base[2]= Cnil; vs_top=(vs_base=base+2)+1; return;"))
 ;; A self call in tail position assigns the parameters and jumps back.
 ((in-file (let* ((c1 (compiler::c1expr '(labels ((h (k) k (h 1))) (h 2))))
                  (def (car (caddr c1)))
                  (lam (cadr def)) (out nil))
             (list (fn-text (setq out (runner:output-of
                                       (compiler::c2lambda-expr (caddr lam) (car (cddddr lam)) (car def)))))
                   out)))
  (:c ("{object V1; check_arg(1); V1=(base[0]); vs_top=sup; TTL:; V1= small_fixnum(1); goto TTL; return; }"
   "
;; Note: Tail-recursive call of H was replaced by iteration."))))

;;; Downward closures

;; Until the top-level module provides them.
(defvar compiler::*downward-closures* nil)
(defvar compiler::*local-functions* nil)

(:cases
 ;; Compiled as the closure FUNCTION makes.
 ((let ((old (get 'function 'compiler::c1special)))
    (unwind-protect
         (progn (si::putprop 'function #'(lambda (args) (list :function args)) 'compiler::c1special)
                (in-file (compiler::c1expr '(compiler::downward-function (lambda () x)))))
      (if old (si::putprop 'function old 'compiler::c1special) (remprop 'function 'compiler::c1special))))
  (:function ((lambda nil x))))
 ((funcall (compiler::downward-function (lambda () 5))) 5)
 ;; Variables kept in base0: numbered after those already placed.
 ((let ((compiler::*downward-closures* nil)
        (vars (list (compiler::make-var :kind 'compiler::down :loc 'compiler::object)
                    (compiler::make-var :kind 'compiler::lexical)
                    (compiler::make-var :kind 'compiler::down :loc 3)
                    (compiler::make-var :kind 'compiler::down))))
    (list (c-text (compiler::wt1 (compiler::assign-down-vars vars 7 'compiler::t3defun)))
          (mapcar #'compiler::var-ref vars) compiler::*downward-closures*
          (c-text (compiler::assign-down-vars nil 8 'compiler::t3defun))))
  (:c ("object base0[5]; DCnames75" (0 nil 3 4) (compiler::dcnames) "")))
 ((list (let ((compiler::*downward-closures* '(compiler::dcnames)))
          (h-text (compiler::wt-downward-closure-macro 7)))
        (let ((compiler::*downward-closures* '(3 compiler::dcnames 2)))
          (h-text (compiler::wt-downward-closure-macro 7)))
        (let ((compiler::*downward-closures* nil))
          (h-text (compiler::wt-downward-closure-macro 7))))
  ("
#define DCnames7 " "
#define DCnames7 struct dclosure DownClose3,DownClose2;" "")))

;; A quoted symbol names the global function, also where a local function
;; of that name is in scope: FUNCALL, APPLY and MAPCAR of 'F call the global F.
(defun flet-shadowed () :global)

(:cases
 ((flet ((flet-shadowed () :local))
    (list (funcall 'flet-shadowed) (apply 'flet-shadowed nil) (mapcar 'flet-shadowed nil)
          (funcall #'flet-shadowed) (flet-shadowed)))
  (:global :global nil :local :local)))
