;;; cmpflet.lsp: local functions.  The FUN record describes a function of
;;; FLET or LABELS; *FUNS* is the pass-1 function environment, innermost
;;; first: FUN records, the closure boundary CB, and the (name expander)
;;; entries of MACROLET.

(in-package "COMPILER")

;; NAME; REF whether it is called without crossing a closure boundary,
;; then its closure cell's slot; REF-CCB whether it is referenced across
;; one or taken as a function object, then its cell number; CFUN the
;; number of its C functions; LEVEL the value-stack level of its definer.
(defstruct fun
  (name nil)
  (ref nil)
  (ref-ccb nil)
  (cfun nil)
  (level nil))

;; A shared INFO with every slot at its default; no handler changes it.
(defvar *info* (make-info))

;; The local function or macro NAME stands for: (CALL-LOCAL info (fun ccb)),
;; the expander of a local macro, or NIL.  CLOSURE-P says the function
;; object itself is wanted.
(defun local-fun-lookup (name closure-p)
  (let ((ccb nil))
    (dolist (f *funs*)
      (cond ((eq f 'cb) (setq ccb t))
            ((consp f) (when (eq (car f) name) (return (cadr f))))
            ((and (fun-p f) (eq (fun-name f) name))
             (if (or ccb closure-p)
                 (setf (fun-ref-ccb f) t)
                 (setf (fun-ref f) t))
             (return (make-c1-call-local *info* (list f ccb))))))))

(defun c1local-fun (name) (local-fun-lookup name nil))
(defun c1local-closure (name) (local-fun-lookup name t))

(defun sch-local-fun (name)
  (dolist (f *funs* name)
    (when (and (fun-p f) (eq (fun-name f) name)) (return f))))

;;; Pass 1 of FLET, LABELS and MACROLET

;; The body of a local function form, in its own variable environment.
(defun c1local-body (body)
  (let ((*vars* *vars*))
    (multiple-value-bind (forms ss ts is others) (c1body body t)
      (c1add-globals ss)
      (check-vdecl nil ts is)
      (c1decl-body others forms))))

;; DEF must be (name lambda-list . body), a proper list.
(defun check-local-def (def control)
  (cmpck (not (and (consp def) (symbolp (car def)) (consp (cdr def)) (proper-list-p def)))
         control def))

;; The LAMBDA form of a local function as a closure, with the closure
;; boundary in front of every environment, or as a local function, at
;; another value-stack level.
(defun c1local-closure-lambda (fun lambda-expr)
  (let ((*vars* (cons 'cb *vars*)) (*funs* (cons 'cb *funs*))
        (*blocks* (cons 'cb *blocks*)) (*tags* (cons 'cb *tags*)))
    (c1lambda-expr lambda-expr (fun-name fun))))

(defun c1local-fun-lambda (fun lambda-expr)
  (let ((*vars* (cons 'lb *vars*)) (*blocks* (cons 'lb *blocks*)) (*tags* (cons 'lb *tags*)))
    (c1lambda-expr lambda-expr (fun-name fun))))

(defun number-used-funs (funs)
  (dolist (fun funs)
    (when (or (fun-ref fun) (fun-ref-ccb fun)) (setf (fun-cfun fun) (next-cfun)))))

(defun c1flet (args)
  (when (endp args) (too-few-args 'flet 1 0))
  (check-proper-list (car args) "definition list")
  (let ((defs nil) (body nil) (local-funs nil) (closures nil))
    (let ((*funs* *funs*))
      (dolist (def (car args))
        (check-local-def def "The function definition ~s is illegal.")
        (let ((fun (make-fun :name (car def))))
          (push fun *funs*)
          (push (cons fun (cdr def)) defs)))
      (setq body (c1local-body (cdr args))))
    (let ((info (copy-info (c1form-info body))))
      (dolist (def (nreverse defs))
        (let ((fun (car def)))
          (when (fun-ref-ccb fun)
            (let ((lam (c1local-closure-lambda fun (cdr def))))
              (add-info info (c1form-info lam))
              (push (list fun lam) closures)))
          (when (fun-ref fun)
            (let ((lam (c1local-fun-lambda fun (cdr def))))
              (add-info info (c1form-info lam))
              (push (list fun lam) local-funs)))
          (number-used-funs (list fun))))
      (if (or local-funs closures)
          (make-c1-flet info (nreverse local-funs) (nreverse closures) body)
          body))))

(defun c1labels (args)
  (when (endp args) (too-few-args 'labels 1 0))
  (check-proper-list (car args) "definition list")
  (let ((*funs* *funs*) (entries nil))
    (dolist (def (car args))
      (check-local-def def "The local function definition ~s is illegal.")
      (when (member (car def) entries :key #'(lambda (e) (fun-name (car e))))
        (cmperr "The function ~s was already defined." (car def)))
      (let ((fun (make-fun :name (car def))))
        (push fun *funs*)
        ;; (fun local-lambda closure-lambda lambda-expr)
        (push (list fun nil nil (cdr def)) entries)))
    (setq entries (nreverse entries))
    (let* ((body (c1local-body (cdr args)))
           (info (copy-info (c1form-info body))))
      ;; Compiling one function may mark others, so each kind is compiled
      ;; to a fixed point.
      (flet ((compile-marked (used place compile)
               (do ((again t)) ((not again))
                 (setq again nil)
                 (dolist (e entries)
                   (when (and (funcall used (car e)) (null (nth place e)))
                     (let ((lam (funcall compile (car e) (cadddr e))))
                       (add-info info (c1form-info lam))
                       (setf (nth place e) lam)
                       (setq again t)))))))
        (compile-marked #'fun-ref 1 #'c1local-fun-lambda)
        (compile-marked #'fun-ref-ccb 2 #'c1local-closure-lambda))
      (number-used-funs (mapcar #'car entries))
      (let ((local-funs (mapcan #'(lambda (e) (and (cadr e) (list (list (car e) (cadr e))))) entries))
            (closures (mapcan #'(lambda (e) (and (caddr e) (list (list (car e) (caddr e))))) entries)))
        (if (or local-funs closures)
            (make-c1-labels info local-funs closures body)
            body)))))

(defun c1macrolet (args)
  (when (endp args) (too-few-args 'macrolet 1 0))
  (check-proper-list (car args) "definition list")
  (let ((*funs* *funs*) (*vars* *vars*))
    (dolist (def (car args))
      (check-local-def def "The macro definition ~s is illegal.")
      (push (list (car def) (caddr (si::defmacro* (car def) (cadr def) (cddr def)))) *funs*))
    (c1local-body (cdr args))))

;;; Pass 2

;; Queues the body of a local function for writing after the current
;; top-level form.  The function is given the base0 of the function it is
;; in, so the cells of a closure's environment are counted in it from where
;; that closure's are, not from the cells captured since the closure began.
(defun queue-local-fun (fun lambda)
  (setf (fun-level fun) *level*)
  (push (list nil *clink* *ccb-vs* fun lambda
              (if (boundp '*initial-ccb-vs*) *initial-ccb-vs* *ccb-vs*))
        *local-funs*))

(defun queue-closure (fun lambda)
  (push (list 'closure (if *clink* '(0 . 0) nil) *ccb-vs* fun lambda) *local-funs*)
  (push fun *closures*))

;; The closure object of FUN in a new cell of the environment.
(defun new-closure-cell (fun)
  (let ((slot (vs-push)))
    (setf (fun-ref fun) slot)
    slot))

(defun finish-closure-cell (fun slot)
  (clink slot)
  (setf (fun-ref-ccb fun) (ccb-vs-push)))

(defun wt-make-closure (fun)
  (wt "=make_cclosure_new(LC" (fun-cfun fun) ",Cnil,") (wt-clink) (wt ",Cdata);"))

(defun c2flet (local-funs closures body)
  (let ((*vs* *vs*) (*clink* *clink*) (*ccb-vs* *ccb-vs*))
    (dolist (def local-funs) (queue-local-fun (car def) (cadr def)))
    (dolist (def closures)
      (let ((fun (car def)))
        (queue-closure fun (cadr def))
        (let ((slot (new-closure-cell fun)))
          (wt-nl) (wt-vs slot) (wt-make-closure fun)
          (wt-nl) (wt-vs slot) (wt "=MMcons(") (wt-vs slot) (wt ",") (wt-clink) (wt ");")
          (finish-closure-cell fun slot))))
    (c2expr body)))

(defun c2labels (local-funs closures body)
  (let ((*vs* *vs*) (*clink* *clink*) (*ccb-vs* *ccb-vs*))
    (dolist (def closures)
      (let* ((fun (car def)) (slot (new-closure-cell fun)))
        (wt-nl) (wt-vs slot) (wt "=MMcons(Cnil,") (wt-clink) (wt ");")
        (finish-closure-cell fun slot)))
    (dolist (def local-funs) (queue-local-fun (car def) (cadr def)))
    (dolist (def closures)
      (let ((fun (car def)))
        (queue-closure fun (cadr def))
        (wt-nl) (wt-vs* (fun-ref fun)) (wt-make-closure fun)))
    (c2expr body)))

(defun c2call-local (fd args)
  (let ((*vs* *vs*) (fun (car fd)))
    (cond
      ((cadr fd)
       (push-args args)
       (wt-nl "cclosure_call(") (wt-ccb-vs (fun-ref-ccb fun)) (wt ");"))
      ((and (listp args) *do-tail-recursion* *tail-recursion-info*
            (eq (car *tail-recursion-info*) fun) (eq *exit* 'return)
            (tail-recursion-possible)
            (= (length args) (length (cdr *tail-recursion-info*))))
       (let* ((*value-to-go* 'trash) (*exit* (next-label))
              (*unwind-exit* (cons *exit* *unwind-exit*)))
         (c2psetq (mapcar #'(lambda (v) (list v nil)) (cdr *tail-recursion-info*)) args)
         (wt-label *exit*))
       (unwind-no-exit 'tail-recursion-mark)
       (wt-nl "goto TTL;")
       (cmpnote "Tail-recursive call of ~s was replaced by iteration." (fun-name fun)))
      (t
       (push-args args)
       (wt-nl "L" (fun-cfun fun) "(")
       (dotimes (i (fun-level fun)) (wt "base" i ","))
       (wt "base")
       (unless (eql (fun-level fun) *level*) (wt (fun-level fun)))
       (wt ");")
       (base-used)))
    (unwind-exit 'fun-val)))

(dolist (x '((flet . c1flet) (labels . c1labels)))
  (si::putprop (car x) (cdr x) 'c1special))
(si::putprop 'macrolet 'c1macrolet 'c1special)

;;; Downward closures.  The runtime has no closure object that lives in a
;;; C frame, so a downward function is compiled as an ordinary closure:
;;; the value is the same, only its storage differs.

(defmacro downward-function (f) `(function ,f))

(defun c1downward-function (args)
  (cond ((endp args) (too-few-args 'downward-function 1 0))
        ((cdr args) (too-many-args 'downward-function 1 (length args))))
  (c1expr (list 'function (car args))))

;; The declarations of a function's downward closures, in the header.
(defun wt-downward-closure-macro (name)
  (when *downward-closures*
    (wt-h "#define DCnames" name " ")
    (setq *downward-closures* (remove 'dcnames *downward-closures*))
    (when *downward-closures*
      (wt-h1 "struct dclosure ")
      (do ((l *downward-closures* (cdr l))) ((endp l))
        (wt-h1 (format nil "DownClose~a" (car l)))
        (when (cdr l) (wt-h1 ",")))
      (wt-h1 ";"))))

(si::putprop 'downward-function 'c1downward-function 'c1special)
