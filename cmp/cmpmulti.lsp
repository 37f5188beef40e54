;;; cmpmulti.lsp: the forms that make or take several values.  Compiled
;;; code passes values as the runtime does: on the value stack from
;;; vs_base to vs_top, the first at vs_base[0]; a form compiled for the
;;; destination TOP leaves all its values there.

(in-package "COMPILER")

;;; VALUES

;; One value of a form known to give one value is just that form.
(defun single-value-form-p (x)
  (or (atom x)
      (and (symbolp (car x))
           (let ((type (get-return-type (car x))))
             (and type
                  (or (atom type)
                      (and (null (cdr type)) (not (eq (car type) '*)))))))))

(defun c1values (args)
  (if (and (consp args) (null (cdr args)) (single-value-form-p (car args)))
      (c1expr (car args))
      (let ((info (make-info)))
        (make-c1-values info (c1args args info)))))

(defun c2values (forms)
  (let* ((base *vs*) (*vs* *vs*))
    (when (and (eq *value-to-go* 'return-object) (cdr forms)
               (consp *current-form*) (eq (car *current-form*) 'defun))
      (cmpwarn "Trying to return multiple values. ~%;But ~a was proclaimed to have single value.~%;Only first one will assured."
               (cadr *current-form*)))
    (if (null forms)
        (progn (wt-nl "vs_base=vs_top=base+" base ";")
               (wt-nl "vs_base[0]=Cnil;"))
        (progn
          (dolist (form forms)
            (let ((*value-to-go* (list 'vs (vs-push)))) (c2expr* form)))
          (wt-nl "vs_top=(vs_base=base+" base ")+" (- *vs* base) ";")))
    (base-used)
    (unwind-exit 'fun-val nil (cons 'values (length forms)))))

;;; MULTIPLE-VALUE-CALL and MULTIPLE-VALUE-PROG1

(defun c1multiple-value-call (args)
  (cond ((endp args) (too-few-args 'multiple-value-call 1 0))
        ((endp (cdr args)) (c1funcall args))
        (t (let* ((funob (c1funob (car args)))
                  (info (copy-info (c1form-info funob))))
             (make-c1-multiple-value-call info funob (c1args (cdr args) info))))))

(defun c2multiple-value-call (funob forms)
  (let ((*vs* *vs*))
    (if (endp (cdr forms))
        (let ((loc (save-funob funob)))
          (let ((*value-to-go* 'top)) (c2expr* (car forms)))
          (c2funcall funob 'args-pushed loc))
        (let* ((n (next-cvar)) (loc (save-funob funob)) (start *vs*))
          (wt-nl "{object *V" n "=base+" start ";")
          (base-used)
          (dolist (form forms)
            (let ((*value-to-go* 'top)) (c2expr-top* form n))
            (wt-nl "while(vs_base<vs_top)")
            (wt-nl "{V" n "[0]=vs_base[0];V" n "++;vs_base++;}"))
          (wt-nl "vs_base=base+" start ";vs_top=V" n ";")
          (c2funcall funob 'args-pushed loc)
          (wt "}")))))

(defun c1multiple-value-prog1 (args)
  (when (endp args) (too-few-args 'multiple-value-prog1 1 0))
  (let ((info (make-info)))
    (make-c1-multiple-value-prog1 info (c1expr* (car args) info) (c1args (cdr args) info))))

(defun c2multiple-value-prog1 (form forms)
  (let ((a (next-cvar)) (b (next-cvar)))
    (let ((*value-to-go* 'top)) (c2expr* form))
    (wt-nl "{object *V" b "=vs_top;object *V" a "=vs_base; vs_base=V" b ";")
    (dolist (f forms)
      (let ((*value-to-go* 'trash)) (c2expr-top* f b)))
    (wt-nl "vs_base=V" a ";vs_top=V" b ";}")
    (unwind-exit 'fun-val)))

;;; MULTIPLE-VALUE-SETQ and MULTIPLE-VALUE-BIND

(defun c1multiple-value-setq (args)
  (let ((n (length args)))
    (cond ((< n 2) (too-few-args 'multiple-value-setq 2 n))
          ((> n 2) (too-many-args 'multiple-value-setq 2 n))))
  (check-proper-list (car args) "variable list")
  ;; The value is the form's first value even when a later variable of the
  ;; list assigns the first variable again: the first value then goes to a
  ;; temporary that no later assignment touches.
  (let ((names (car args)))
    (when (and (consp names) (symbolp (car names)) (member (car names) (cdr names)))
      (let ((g (gensym)))
        (return-from c1multiple-value-setq
          (c1expr (list 'let (list (list g nil))
                        (list 'multiple-value-setq (cons g (cdr names)) (cadr args))
                        g))))))
  (let ((info (make-info)) (vrefs nil))
    (dolist (name (car args))
      (unless (symbolp name) (cmperr "The variable ~s is not a symbol." name))
      (when (constantp name) (cmperr "The constant ~s is being assigned a value." name))
      (let ((vref (c1vref name)))
        (push vref vrefs)
        (push (car vref) (info-changed-vars info))))
    (make-c1-multiple-value-setq info (nreverse vrefs) (c1expr* (cadr args) info))))

;; Warns when several values are wanted of a call proclaimed to give one.
;; PROCLAIM keeps a single proclaimed value type as the type itself, a list
;; only for other counts; T also stands for variable arguments, so it says
;; nothing about the values.
(defun multiple-value-check (vrefs form)
  (when (and (cdr vrefs) (eq (c1form-kind form) 'call-global) (symbolp (c1-call-global-fname form)))
    (let ((type (get (c1-call-global-fname form) 'proclaimed-return-type)))
      (when (if (consp type)
                (and (null (cdr type)) (not (equal type '(*))))
                (and type (not (member type '(t *)))))
        (cmpwarn "~A was proclaimed to have only one return value. ~%;But you appear to want multiple values."
                 (c1-call-global-fname form)))))
  nil)

(defun record-multiple-value-call ()
  (when *record-call-info* (record-call-info nil nil)))

(defun c2multiple-value-setq (vrefs form)
  (multiple-value-check vrefs form)
  (let ((*value-to-go* 'top)) (c2expr* form))
  (record-multiple-value-call)
  (do ((vs vrefs (cdr vs))) ((endp vs))
    (let ((var (car (car vs))) (ccb (cadr (car vs))))
      (wt-nl "if(vs_base<vs_top){")
      (set-var 'fun-val var ccb)
      (unless (endp (cdr vs)) (wt-nl "vs_base++;"))
      (wt-nl "}else{")
      (set-var nil var ccb)
      (wt "}")))
  (cond ((endp vrefs)
         (wt-nl "if(vs_base==vs_top)vs_base[0]=Cnil;vs_top=vs_base+1;")
         (unwind-exit 'fun-val))
        (t
         (unless (eq *exit* 'return) (wt-nl) (reset-top))
         (unwind-exit (cons 'var (car vrefs))))))

(defun c1multiple-value-bind (args)
  (let ((info (make-info)) (*vars* *vars*) (n (length args)))
    (when (< n 2) (too-few-args 'multiple-value-bind 2 n))
    (check-proper-list (car args) "variable list")
    (multiple-value-bind (body specials types ignores others) (c1body (cddr args) nil)
      (c1add-globals specials)
      (let* ((names (car args))
             (vars (mapcar #'(lambda (name) (c1make-var name specials ignores types)) names))
             (init (c1expr* (cadr args) info)))
        (dolist (v vars) (push v *vars*))
        (check-vdecl names types ignores)
        (let ((body-form (c1decl-body others body)))
          (add-info info (c1form-info body-form))
          (setf (info-type info) (info-type (c1form-info body-form)))
          (dolist (v vars) (check-vref v))
          (make-c1-multiple-value-bind info vars init body-form))))))

(defun c2multiple-value-bind (vars init-form body)
  (let ((*unwind-exit* *unwind-exit*) (*vs* *vs*) (*clink* *clink*) (*ccb-vs* *ccb-vs*)
        (block-p nil) (labels nil))
    (multiple-value-check vars init-form)
    (dolist (var vars)
      (let ((kind (c2var-kind var)))
        (if (null kind)
            (setf (var-ref var) (vs-push))
            (progn
              (setf (var-kind var) kind (var-loc var) (next-cvar))
              (wt-nl)
              (unless block-p (wt "{") (setq block-p t))
              (wt-var-decl var)))))
    (let ((*value-to-go* 'top)) (c2expr* init-form))
    (record-multiple-value-call)
    ;; The values present bind their variables; the first one missing
    ;; jumps into the chain that binds it and all later ones to NIL.
    (let ((*clink* *clink*) (*unwind-exit* *unwind-exit*) (*ccb-vs* *ccb-vs*))
      (do ((vs vars (cdr vs))) ((endp vs))
        (let ((label (next-label)))
          (push label labels)
          (wt-nl "if(vs_base>=vs_top){")
          (reset-top)
          (wt-go label)
          (wt "}")
          (c2bind-loc (car vs) '(vs-base 0))
          (unless (endp (cdr vs)) (wt-nl "vs_base++;")))))
    (setq labels (nreverse labels))
    (wt-nl)
    (reset-top)
    (let ((end-label (next-label)))
      (wt-nl)
      (wt-go end-label)
      (do ((vs vars (cdr vs)) (ls labels (cdr ls))) ((endp vs))
        (wt-label (car ls))
        (c2bind-loc (car vs) nil))
      (wt-label end-label))
    (c2expr body)
    (when block-p (wt "}"))))

(dolist (x '((values c1values c1) (multiple-value-call c1multiple-value-call c1special)
             (multiple-value-prog1 c1multiple-value-prog1 c1special)
             (multiple-value-setq c1multiple-value-setq c1)
             (multiple-value-bind c1multiple-value-bind c1)))
  (si::putprop (first x) (second x) (third x)))
