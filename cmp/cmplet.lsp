;;; cmplet.lsp: LET, LET* and STACK-LET.  Pass 1 makes a VAR record and an
;;; init form per binding; pass 2 decides where each variable lives (a C
;;; variable declared in a fresh C block, a value-stack slot, a slot of a
;;; downward closure's frame, or nowhere: a variable that is never assigned
;;; and is bound to a constant or to an unchanging variable is replaced by
;;; the location of its value), then computes the inits and binds.

(in-package "COMPILER")

;;; Pass 1

;; (name init-form-or-absent) of one binding.
(defun let-binding-parts (binding)
  (cond ((symbolp binding) (values binding nil nil))
        ((and (consp binding)
              (or (null (cdr binding))
                  (and (consp (cdr binding)) (null (cddr binding)))))
         (values (car binding) (consp (cdr binding)) (cadr binding)))
        (t (cmperr "The variable binding ~s is illegal." binding))))

;; LET and LET* alike; SEQUENTIAL makes each variable visible to the inits
;; after it.
(defun c1let-form (head args sequential)
  (let ((info (make-info)) (setjmps *setjmps*) (*vars* *vars*)
        (vars nil) (inits nil) (names nil))
    (when (endp args) (too-few-args head 1 0))
    (multiple-value-bind (body ss ts is other-decls) (c1body (cdr args) nil)
      (c1add-globals ss)
      (dolist (binding (car args))
        (multiple-value-bind (name init-p init) (let-binding-parts binding)
          (let* ((form (and init-p (c1expr* init info)))
                 (var (c1make-var name ss is ts)))
            (push var vars)
            (push name names)
            (push (if init-p
                      (and-form-type (var-type var) form init)
                      (default-init (var-type var)))
                  inits)
            (when sequential (push var *vars*)))))
      (setq vars (nreverse vars) inits (nreverse inits))
      (unless sequential (dolist (var vars) (push var *vars*)))
      (check-vdecl names ts is)
      (setq body (c1decl-body other-decls body))
      (add-info info (cadr body))
      (setf (info-type info) (info-type (cadr body)))
      (mapc #'check-vref vars)
      (unless (eql setjmps *setjmps*) (setf (info-volatile info) t))
      (list head info vars inits body))))

(defun c1let (args) (c1let-form 'let args nil))
(defun c1let* (args) (c1let-form 'let* args t))

;;; Pass 2

(defun can-be-replaced (var body)
  (and (or (eq (var-kind var) 'lexical)
           (and (eq (var-kind var) 'object) (< (var-register var) *register-min*)))
       (null (var-ref-ccb var))
       (not (eq (var-loc var) 'clb))
       (not (member var (info-changed-vars (cadr body))))))

(defun can-be-replaced* (var body forms)
  (and (can-be-replaced var body)
       (dolist (form forms t)
         (when (member var (info-changed-vars (cadr form))) (return nil)))))

(defvar *c-variable-kinds* '(fixnum character long-float short-float object integer))

(defun write-block-open (vars)
  (let ((block-p nil))
    (dolist (var vars block-p)
      (when (member (var-kind var) *c-variable-kinds*)
        (wt-nl)
        (unless block-p (wt "{") (setq block-p t))
        (wt-var-decl var)))))

;; The kind and C variable number of a variable that may live in a C
;; variable; returns whether it got one.
(defun c2let-kind (var)
  (let ((kind (c2var-kind var)))
    (when kind
      (setf (var-kind var) kind (var-loc var) (next-cvar))
      t)))

;; The location that stands for a variable bound to the variable SRC when
;; it may replace it, else NIL.
(defun replacing-location (var src body replaceable)
  (when (and replaceable
             (member (var-kind src) '(lexical replaced object))
             (null (var-ref-ccb src))
             (not (member src (info-changed-vars (cadr body)))))
    (case (var-kind src)
      (lexical (list 'vs (var-ref src)))
      (replaced (var-loc src))
      (t (list 'cvar (var-loc src))))))

(defun replace-var (var loc)
  (setf (var-kind var) 'replaced (var-loc var) loc))

(defun location-form-p (form) (eq (car form) 'location))
(defun var-form-p (form) (eq (car form) 'var))

(defun c2let (vars inits body)
  (let ((*unwind-exit* *unwind-exit*) (*vs* *vs*) (*clink* *clink*) (*ccb-vs* *ccb-vs*)
        (initials nil) (bindings nil) (specials nil))
    (do ((vs vars (cdr vs)) (is inits (cdr is))) ((endp vs))
      (let ((var (car vs)) (init (car is)))
        (cond ((c2let-kind var))
              ((eq (var-kind var) 'down) (unless (typep (var-loc var) 'fixnum) (vesk-error)))
              (t (setf (var-ref var) (vs-push))))
        (block placed
          (when (member (var-kind var) *unboxed-kinds*)
            (push (list init (list 'var var nil)) initials)
            (return-from placed))
          (when (location-form-p init)
            (let ((loc (caddr init)))
              (if (can-be-replaced var body)
                  (replace-var var loc)
                  (push (list var loc) bindings)))
            (return-from placed))
          (when (var-form-p init)
            (let ((src (car (caddr init))))
              (unless (or (args-info-changed-vars src (cdr is))
                          (and (member (var-kind src) '(special global))
                               (member (var-name src) specials)))
                (let ((loc (replacing-location var src body (can-be-replaced var body))))
                  (if loc
                      (replace-var var loc)
                      (push (list var (cons 'var (caddr init))) bindings)))
                (return-from placed))))
          (case (var-kind var)
            (object (push (list init (list 'var var nil)) initials))
            (down (push (list init (list 'down (var-loc var))) initials))
            (t (push (list init (list 'vs (var-ref var))) initials)
               (push (list var) bindings))))
        (when (eq (var-kind var) 'special) (push (var-name var) specials))))
    (let ((block-p (write-block-open vars)))
      (dolist (initial (nreverse initials))
        (let ((*value-to-go* (cadr initial))) (c2expr* (car initial))))
      (dolist (binding (nreverse bindings))
        (if (cdr binding)
            (c2bind-loc (car binding) (cadr binding))
            (c2bind (car binding))))
      (c2expr body)
      (when block-p (wt "}")))))

(defun c2let* (vars inits body)
  (let ((*unwind-exit* *unwind-exit*) (*vs* *vs*) (*clink* *clink*) (*ccb-vs* *ccb-vs*))
    (do ((vs vars (cdr vs)) (is inits (cdr is))) ((endp vs))
      (let ((var (car vs)) (init (car is)))
        (flet ((give-slot ()
                 (unless (eq (var-kind var) 'object) (setf (var-ref var) (vs-push)))))
          (cond
            ((c2let-kind var)
             (when (eq (var-kind var) 'object)
               (cond ((and (location-form-p init) (can-be-replaced* var body (cdr is)))
                      (replace-var var (caddr init)))
                     ((var-form-p init)
                      (let ((src (car (caddr init))))
                        (unless (args-info-changed-vars src (cdr is))
                          (let ((loc (replacing-location var src body
                                                         (can-be-replaced* var body (cdr is)))))
                            (when loc (replace-var var loc)))))))))
            ((location-form-p init)
             (cond ((can-be-replaced* var body (cdr is)) (replace-var var (caddr init)))
                   ((eq (var-kind var) 'down)
                    (unless (typep (var-loc var) 'fixnum) (baboon)))
                   (t (give-slot))))
            ((var-form-p init)
             (let* ((src (car (caddr init)))
                    (loc (and (not (args-info-changed-vars src (cdr is)))
                              (replacing-location var src body
                                                  (can-be-replaced* var body (cdr is))))))
               (if loc (replace-var var loc) (give-slot))))
            (t (give-slot))))))
    (let ((block-p (write-block-open vars)))
      (mapc #'(lambda (var init)
                (cond ((member (var-kind var) *c-variable-kinds*)
                       (let ((*value-to-go* (list 'var var nil))) (c2expr* init)))
                      ((eq (var-kind var) 'replaced))
                      ((location-form-p init) (c2bind-loc var (caddr init)))
                      ((var-form-p init) (c2bind-loc var (cons 'var (caddr init))))
                      (t (c2bind-init var init))))
            vars inits)
      (c2expr body)
      (when block-p (wt "}")))))

;;; STACK-LET: a binding to (CONS a b) or (LIST a) gets its cons in the C
;;; block of the form, on the machine stack, for the extent of the block.

(defmacro stack-let (&rest rest) `(let ,@rest))

(defun c1stack-let (args)
  (let ((cvars nil) (bindings nil))
    (dolist (binding (car args))
      (let ((init (and (consp binding) (consp (cdr binding)) (cadr binding))))
        (cond ((and (consp init)
                    (or (and (eq (car init) 'cons) (consp (cdr init)) (consp (cddr init))
                             (null (cdddr init)))
                        (and (eq (car init) 'list) (consp (cdr init)) (null (cddr init)))))
               (let ((n (next-cvar)))
                 (push n cvars)
                 (push (list (car binding)
                             (list 'stack-cons n (cadr init) (if (eq (car init) 'cons) (caddr init) nil)))
                       bindings)))
              (t
               (when (consp binding)
                 (cmpwarn "Stack let = regular let for ~a ~a" binding (cdr args)))
               (push binding bindings)))))
    (let ((let-form (c1expr (list* 'let (nreverse bindings) (cdr args)))))
      (list 'stack-let (cadr let-form) cvars let-form))))

(defun c2stack-let (cvars let-form)
  (let ((m (next-cvar)))
    (wt-nl "{Cons_Macro" m ";")
    (c2expr let-form)
    (wt "}")
    (wt-h "#define Cons_Macro" m (format nil " struct cons ~{STcons~a ~^,~};" cvars))))

(si::putprop 'stack-cons
             (list (list '(fixnum t t) t 0
                         (concatenate 'string "(STcons#0.t=t_cons,STcons#0.m=0,STcons#0.c_car=(#1),"
                                      (string #\Newline) (make-string 14 :initial-element #\Space)
                                      "STcons#0.c_cdr=(#2),(object)&STcons#0)")))
             'inline-always)

(dolist (x '((let c1let c2let) (let* c1let* c2let*) (stack-let c1stack-let c2stack-let)))
  (si::putprop (car x) (cadr x) 'c1special)
  (si::putprop (car x) (caddr x) 'c2))
