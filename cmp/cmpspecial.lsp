;;; cmpspecial.lsp: the special forms that are not control flow: QUOTE,
;;; EVAL-WHEN below top level, a misplaced DECLARE, THE, COMPILER-LET and
;;; FUNCTION, with the two locations through which function objects are
;;; written: the global function of a symbol and a new closure.

(in-package "COMPILER")

(defun c1quote (args)
  (cond ((endp args) (too-few-args 'quote 1 0))
        ((not (endp (cdr args))) (too-many-args 'quote 1 (length args))))
  (c1constant-value (car args) t))

;; The body is compiled only when the situations include EVAL.
(defun c1eval-when (args)
  (when (endp args) (too-few-args 'eval-when 1 0))
  (check-proper-list (car args) "situation list")
  (dolist (situation (car args) (c1nil))
    (case situation
      (eval (return (c1progn (cdr args))))
      ((load compile))
      (t (cmperr "The situation ~s is illegal." situation)))))

(defun c1declare (args)
  (cmperr "The declaration ~s was found in a bad place." (cons 'declare args)))

;; The asserted form with a copy of its INFO, so that shared forms such as
;; the one of NIL keep their own type.
(defun c1the (args)
  (cond ((or (endp args) (endp (cdr args))) (too-few-args 'the 2 (length args)))
        ((not (endp (cddr args))) (too-many-args 'the 2 (length args))))
  (let* ((form (c1expr (cadr args)))
         (info (copy-info (c1form-info form)))
         (type (type-and (type-filter (car args)) (info-type info))))
    (when (null type) (cmpwarn "Type mismatch was found in ~s." (cons 'the args)))
    (setf (info-type info) type)
    (c1form-with-info form info)))

;;; COMPILER-LET: special bindings in force while the body is compiled, in
;;; both passes

(defun c1compiler-let (args)
  (when (endp args) (too-few-args 'compiler-let 1 0))
  (check-proper-list (car args) "binding list")
  (let ((symbols nil) (values nil))
    (dolist (binding (car args))
      (cond ((symbolp binding) (push binding symbols) (push nil values))
            ((and (consp binding) (symbolp (car binding))
                  (or (endp (cdr binding)) (endp (cddr binding))))
             (push (car binding) symbols)
             (push (if (endp (cdr binding)) nil (eval (cadr binding))) values))
            (t (cmperr "The variable binding ~s is illegal." binding))))
    (setq symbols (nreverse symbols) values (nreverse values))
    (let ((body (progv symbols values (c1progn (cdr args)))))
      (make-c1-compiler-let (c1form-info body) symbols values body))))

(defun c2compiler-let (symbols values body)
  (progv symbols values (c2expr body)))

;;; FUNCTION

(defun c1function (args)
  (cond ((endp args) (too-few-args 'function 1 0))
        ((not (endp (cdr args))) (too-many-args 'function 1 (length args))))
  (let ((fun (car args)))
    (cond
      ((symbolp fun)
       (let ((fd (c1local-closure fun)))
         (if (and (consp fd) (eq (c1form-kind fd) 'call-local))
             (make-c1-function *info* fd)
             (let ((info (make-info :sp-change (not (get fun 'no-sp-change)))))
               (make-c1-function info (make-c1-call-global info fun))))))
      ((and (consp fun) (eq (car fun) 'lambda))
       (when (endp (cdr fun)) (cmperr "The lambda expression ~s is illegal." fun))
       ;; Every outer variable, function, block and tag the body uses is
       ;; reached through the closure's environment.
       (let* ((*vars* (cons 'cb *vars*)) (*funs* (cons 'cb *funs*))
              (*blocks* (cons 'cb *blocks*)) (*tags* (cons 'cb *tags*))
              (lambda-form (c1lambda-expr (cdr fun))))
         (make-c1-function (lambda-info lambda-form) lambda-form)))
      (t (cmperr "The function ~s is illegal." fun)))))

(defun c2function (funob)
  (case (c1form-kind funob)
    (call-global (unwind-exit (list 'symbol-function (add-symbol (c1-call-global-fname funob)))))
    (call-local
     (let ((fun (car (c1-call-local-fd funob))))
       (unwind-exit (if (cadr (c1-call-local-fd funob))
                        (list 'ccb-vs (fun-ref-ccb fun))
                        (list 'vs* (fun-ref fun))))))
    (t
     (let ((fun (make-fun :name 'closure :cfun (next-cfun))))
       (push (list 'closure (if *clink* (cons 0 0) nil) *ccb-vs* fun funob) *local-funs*)
       (push fun *closures*)
       (if *clink*
           (unwind-exit (list 'make-cclosure (fun-cfun fun) *clink*))
           ;; Nothing is captured: one closure, made when the module loads.
           (progn
             (push-data-incf nil)
             (add-init (list 'si::setvv *next-vv*
                             (list 'si::mc nil (add-address "&LC" (fun-cfun fun))))
                       t)
             (unwind-exit (list 'vv *next-vv*))))))))

(defun wt-symbol-function (n)
  (if *safe-compile*
      (wt "symbol_function(VV[" n "])")
      (wt "(VV[" n "]->s.s_gfdef)")))

(defun wt-make-cclosure (cfun clink)
  (wt-nl "make_cclosure_new(LC" cfun ",Cnil,")
  (wt-clink clink)
  (wt ",Cdata)"))

(dolist (x '((quote . c1quote) (eval-when . c1eval-when) (declare . c1declare)
             (the . c1the) (compiler-let . c1compiler-let) (function . c1function)))
  (si::putprop (car x) (cdr x) 'c1special))
