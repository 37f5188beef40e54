;;; cmplam.lsp: lambda expressions.  Pass 1 turns an ordinary lambda list
;;; and its body into a LAMBDA form of VAR records; pass 2 writes the entry
;;; code of a function that finds its arguments on the value stack from
;;; vs_base (its frame base) to vs_top: the count checks, the optional
;;; arguments' supplied tests, the rest list, the keyword parse, and the
;;; binding of every parameter before the body.
;;;
;;; The pass-1 form is (LAMBDA info lambda-list doc body), the lambda list
;;; being (requireds optionals rest key-flag keywords allow-other-keys):
;;; optionals are (var init svar), keywords (keyword var init svar) with a
;;; DUMMY svar when none is given.

(in-package "COMPILER")

;; (fname . requireds) while compiling a function whose self calls in tail
;; position may jump back to its start.
(defvar *tail-recursion-info* nil)
(defvar *do-tail-recursion* t)
;; Whether the rest list may be consed on the C stack.
(defvar *rest-on-stack* nil)

(defmacro ck-spec (condition)
  `(unless ,condition (cmperr "The parameter specification ~s is illegal." spec)))

(defmacro ck-vl (condition)
  `(unless ,condition (cmperr "The lambda list ~s is illegal." vl)))

;;; The records of a lambda expression, read only through these (compiled
;;; calls of them are the list accesses themselves).  The lambda list's
;;; layout is also that of a macro lambda list's destructuring record,
;;; which has its &AUX part after the others, and whose optionals and
;;; keywords hold patterns where these hold VAR records.

(si::define-inline-function lambda-info (form) (cadr form))
(si::define-inline-function lambda-list (form) (caddr form))
(si::define-inline-function lambda-doc (form) (cadddr form))
(si::define-inline-function lambda-body (form) (fifth form))

(si::define-inline-function ll-requireds (ll) (car ll))
(si::define-inline-function ll-optionals (ll) (cadr ll))
(si::define-inline-function ll-rest (ll) (caddr ll))
(si::define-inline-function ll-key-flag (ll) (cadddr ll))
(si::define-inline-function ll-keys (ll) (fifth ll))
(si::define-inline-function ll-allow-other-keys (ll) (sixth ll))
(si::define-inline-function ll-auxs (ll) (nth 6 ll))
(si::define-inline-function ll-requireds-only-p (ll)
  (not (or (ll-optionals ll) (ll-rest ll) (ll-key-flag ll))))

(si::define-inline-function optional-var (o) (car o))
(si::define-inline-function optional-init (o) (cadr o))
(si::define-inline-function optional-svar (o) (caddr o))

(si::define-inline-function key-keyword (k) (car k))
(si::define-inline-function key-var (k) (cadr k))
(si::define-inline-function key-init (k) (caddr k))
(si::define-inline-function key-svar (k) (cadddr k))

;; Every parameter of lambda list LL, required, optional and its supplied-p,
;; rest, keyword and its supplied-p, in that order; NIL where one is absent.
(defun lambda-list-vars (ll)
  (append (ll-requireds ll)
          (mapcan #'(lambda (o) (list (optional-var o) (optional-svar o))) (ll-optionals ll))
          (list (ll-rest ll))
          (mapcan #'(lambda (k) (list (key-var k) (key-svar k))) (ll-keys ll))))

(defun the-parameter (name)
  (cmpck (not (symbolp name)) "The parameter ~s is not a symbol." name)
  (cmpck (constantp name) "The constant ~s is being bound." name)
  name)

;; A parameter spec (var), (var init) or (var init svar): its parts after
;; the name, checked to be a proper list of at most MAX elements.
(defun parameter-tail (spec max)
  (ck-spec (and (consp spec)
                (do ((l spec (cdr l)) (n 0 (1+ n)))
                    ((atom l) (and (null l) (<= n max))))))
  (cdr spec))

;;; Pass 1

(defun c1lambda-expr (lambda-expr &optional (block-name nil block-p))
  (let ((*vars* *vars*)
        (info (make-info))
        (setjmps *setjmps*)
        (requireds nil) (optionals nil) (rest nil) (key-flag nil) (keywords nil)
        (allow-other-keys nil) (aux-vars nil) (aux-inits nil) (aux-info nil)
        (names nil))
    (cmpck (not (and (consp lambda-expr) (proper-list-p lambda-expr)))
           "The lambda expression ~s is illegal." (cons 'lambda lambda-expr))
    (when (circular-list-p (car lambda-expr))
      (let ((*print-circle* t))
        (cmperr "The lambda list ~s is illegal." (car lambda-expr))))
    (multiple-value-bind (body ss ts is other-decls doc) (c1body (cdr lambda-expr) t)
      (when block-p (setq body (list (list* 'block block-name body))))
      (c1add-globals ss)
      (labels ((new-var (name)
                 (let ((var (c1make-var (the-parameter name) ss is ts)))
                   (push name names)
                   (push var *vars*)
                   var))
               (init-form (init var source)
                 (if source
                     (and-form-type (var-type var) init (car source))
                     (default-init (var-type var))))
               (compile-init (tail to)
                 (and tail (c1expr* (car tail) to)))
               ;; The (var init svar) of an optional or key parameter; TAIL
               ;; is what follows the name in its spec.
               (optional-parts (name tail)
                 (let* ((init (compile-init tail info))
                        (var (new-var name))
                        (svar (and (cdr tail) (new-var (cadr tail)))))
                   (list var (init-form init var tail) svar)))
               (rest-follows (vl)
                 (let ((vl (cdr vl))) (ck-vl (consp vl)))))
        (do ((vl (car lambda-expr)) (state 'required))
            ((null vl))
          (ck-vl (consp vl))
          (let ((spec (car vl)))
            (case state
              (required
               (case spec
                 (&optional (setq state 'optional))
                 (&rest (rest-follows vl) (setq state 'rest))
                 (&key (setq state 'key key-flag t))
                 (&aux (setq state 'aux))
                 (t (push (new-var spec) requireds))))
              (optional
               (case spec
                 (&rest (rest-follows vl) (setq state 'rest))
                 (&key (setq state 'key key-flag t))
                 (&aux (setq state 'aux))
                 (t (push (if (symbolp spec)
                              (optional-parts spec nil)
                              (optional-parts (car spec) (parameter-tail spec 3)))
                          optionals))))
              (rest
               (setq rest (new-var spec))
               (setq vl (cdr vl))
               (ck-vl (listp vl))
               (when vl
                 (case (car vl)
                   (&key (setq state 'key key-flag t))
                   (&aux (setq state 'aux))
                   (t (cmperr "Either &key or &aux is missing before ~s." (car vl))))))
              (key
               (cond
                 ((eq spec '&aux) (setq state 'aux))
                 ((eq spec '&allow-other-keys)
                  (setq allow-other-keys t)
                  (let ((next (cdr vl)))
                    (ck-vl (listp next))
                    (when next
                      (unless (eq (car next) '&aux)
                        (cmperr "&aux is missing before ~s." (car next)))
                      (setq state 'aux vl next))))
                 (t
                  (multiple-value-bind (keyword name tail)
                      (cond ((symbolp spec)
                             (values (intern (string spec) "KEYWORD") spec nil))
                            ((and (consp spec) (symbolp (car spec)))
                             (values (intern (string (car spec)) "KEYWORD") (car spec)
                                     (parameter-tail spec 3)))
                            (t
                             (let ((tail (parameter-tail spec 3)))
                               (ck-spec (and (consp (car spec)) (keywordp (caar spec))
                                             (consp (cdar spec)) (null (cddar spec))))
                               (values (caar spec) (cadar spec) tail))))
                    (let* ((parts (optional-parts name tail))
                           (svar (or (optional-svar parts) (make-var :name name :kind 'dummy))))
                      (push (list keyword (optional-var parts) (optional-init parts) svar)
                            keywords))))))
              (aux
               (unless aux-info (setq aux-info (make-info)))
               (let* ((tail (and (consp spec) (parameter-tail spec 2)))
                      (init (compile-init tail aux-info))
                      (var (new-var (if (consp spec) (car spec) spec))))
                 (push var aux-vars)
                 (push (init-form init var tail) aux-inits))))
            (when (consp vl) (setq vl (cdr vl))))))
      (setq requireds (nreverse requireds) optionals (nreverse optionals)
            keywords (nreverse keywords) aux-vars (nreverse aux-vars)
            aux-inits (nreverse aux-inits))
      (when aux-info (add-info info aux-info))
      (check-vdecl names ts is)
      (setq body (c1decl-body other-decls body))
      (add-info info (c1form-info body))
      (dolist (v requireds) (check-vref v))
      (dolist (o optionals)
        (check-vref (optional-var o))
        (when (optional-svar o) (check-vref (optional-svar o))))
      (when rest (check-vref rest))
      (dolist (k keywords) (check-vref (key-var k)) (check-vref (key-svar k)))
      (dolist (v aux-vars) (check-vref v))
      (when aux-vars
        (add-info aux-info (c1form-info body))
        (setf (info-type aux-info) (info-type (c1form-info body)))
        (unless (eql setjmps *setjmps*) (setf (info-volatile aux-info) t))
        (setq body (make-c1-let* aux-info aux-vars aux-inits body)))
      (setq body (fix-down-args requireds body block-name))
      (let ((ll (list requireds optionals rest key-flag keywords allow-other-keys)))
        ;; A C setjmp in the body may resume within the parameters' scope,
        ;; where none of them can be DUAL (see BOUND-VAR-KIND).
        (unless (eql setjmps *setjmps*)
          (dolist (var (lambda-list-vars ll)) (when var (setf (var-word var) nil))))
        (list 'lambda info ll doc body)))))

;; A required parameter kept in the frame of a downward closure must not be
;; the argument slot itself when callers may pass it natively; it is then
;; rebound from a fresh parameter of the same name.
(defun fix-down-args (requireds body fname)
  (if (and fname
           (or (get fname 'fixed-args)
               (let ((types (get fname 'proclaimed-arg-types)))
                 (and types
                      (do ((r requireds (cdr r)) (ts types (cdr ts)))
                          ((endp r) t)
                        (unless (and (consp ts) (eq (car ts) t)) (return nil)))))))
      (let ((info2 (make-info)) (down nil) (fresh nil))
        (do ((r requireds (cdr r))) ((endp r))
          (let ((v (car r)))
            (when (and (eq (var-kind v) 'down) (eq (var-loc v) 'object))
              (let ((new (c1make-var (var-name v) nil nil nil)))
                (push v down)
                (push new fresh)
                (setf (car r) new)))))
        (if down
            (progn
              (setf (info-referred-vars info2) (reverse fresh))
              (make-c1-let* info2 (nreverse down)
                    (mapcar #'(lambda (v) (make-c1-var info2 (list v nil))) (nreverse fresh))
                    body))
            body))
      body))

(defun need-to-set-vs-pointers (lambda-list)
  (or *safe-compile* *compiler-check-args*
      (ll-optionals lambda-list) (ll-rest lambda-list) (ll-key-flag lambda-list)))

;;; Pass 2

(defun c2lambda-expr (lambda-list body &optional fname)
  (let ((*tail-recursion-info*
          (and *do-tail-recursion* fname
               (notany #'var-ref-ccb (ll-requireds lambda-list))
               (ll-requireds-only-p lambda-list)
               (cons fname (ll-requireds lambda-list))))
        (*rest-on-stack*
          (if (and (ll-rest lambda-list) (eq (var-type (ll-rest lambda-list)) :dynamic-extent))
              t
              *rest-on-stack*)))
    (if (ll-key-flag lambda-list)
        (c2lambda-expr-with-key lambda-list body)
        (c2lambda-expr-without-key lambda-list body))))

;; Gives each variable that may live in a C variable its kind and number
;; and writes its declaration, opening one C block for all of them.
;; Returns whether a block was opened.
(defun declare-lambda-vars (vars)
  (let ((block-p nil))
    (dolist (var vars block-p)
      (when var
        (let ((kind (bound-var-kind var (c2var-kind var))))
          (when kind
            (setf (var-kind var) kind
                  (var-loc var) (next-cvar))
            (wt-nl)
            (unless block-p (wt "{") (setq block-p t))
            (wt-var-decl var)))))))

(defun args-checked-p () (or *safe-compile* *compiler-check-args*))

(defun wt-too-few-check (n)
  (when (and (args-checked-p) (> n 0))
    (wt-nl "if(vs_top-vs_base<" n ") too_few_arguments();")))

(defun slots-for (vars)
  (dolist (var vars) (when var (setf (var-ref var) (vs-push)))))

;; The supplied test of each optional argument, binding it from its slot
;; when present; returns the labels of the defaults, which the caller
;; writes after the body of this path.  TOP is the C text of the end of the
;; arguments.
(defun c2optional-tests (optionals &optional (top "vs_top"))
  (let ((labels nil))
    (do ((os optionals (cdr os))) ((endp os))
      (let ((opt (car os)) (label (next-label)))
        (push label labels)
        (wt-nl "if(vs_base>=" top "){") (reset-top) (wt-go label) (wt "}")
        (c2bind (optional-var opt))
        (when (optional-svar opt) (c2bind-loc (optional-svar opt) t))
        (when (cdr os) (wt-nl "vs_base++;"))))
    (nreverse labels)))

;; The default path: entered at an optional's label, it evaluates the
;; inits of that optional and of every later one.
(defun c2optional-defaults (optionals labels)
  (mapc #'(lambda (opt label)
            (wt-label label)
            (c2bind-init (optional-var opt) (optional-init opt))
            (when (optional-svar opt) (c2bind-loc (optional-svar opt) nil)))
        optionals labels))

(defun c2lambda-expr-without-key (lambda-list body)
  (let* ((twin *twin-entry*) (*twin-entry* nil)
         (*unwind-exit* *unwind-exit*) (*vs* *vs*) (*clink* *clink*) (*ccb-vs* *ccb-vs*)
         (requireds (ll-requireds lambda-list)) (optionals (ll-optionals lambda-list))
         (rest (ll-rest lambda-list))
         (n (length requireds)) (m (length optionals))
         (block-p (declare-lambda-vars (lambda-list-vars lambda-list))))
    (when (and (args-checked-p) (not twin))
      (cond ((and (null optionals) (null rest)) (wt-nl "check_arg(" n ");"))
            (t (wt-too-few-check n)
               (unless rest (wt-nl "if(vs_top-vs_base>" (+ n m) ") too_many_arguments();")))))
    (unless twin (slots-for requireds))
    (slots-for (mapcar #'optional-var optionals))
    (slots-for (list rest))
    (slots-for (mapcar #'optional-svar optionals))
    (if twin
        (let ((k 0))
          ;; A native entry's arguments come in its C parameters.
          (dolist (var requireds)
            (unless (member (var-kind var) '(fixnum object dual)) (baboon))
            (wt-nl "V" (var-loc var) "=P" k ";")
            (incf k)))
        (mapc #'c2bind requireds))
    (when (and (or optionals rest) (> n 0)) (wt-nl "vs_base=vs_base+" n ";"))
    (cond
      ((and (null optionals) (null rest)) (wt-nl) (reset-top))
      ((null optionals)
       (wt-nl "vs_top[0]=Cnil;")
       (wt-nl "{object *p=vs_top;")
       (wt-nl " for(;p>vs_base;p--)p[-1]=" (if *rest-on-stack* "ON_STACK_CONS" "MMcons")
              "(p[-1],p[0]);}")
       (c2bind rest)
       (wt-nl) (reset-top))
      (t
       (let ((labels (let ((*clink* *clink*) (*unwind-exit* *unwind-exit*)
                           (*ccb-vs* *ccb-vs*))
                       (when rest
                         (wt-nl "vs_top[0]=Cnil;")
                         (wt-nl "{object *p=vs_top, *q=vs_base+" m ";")
                         (wt-nl " for(;p>q;p--)p[-1]=MMcons(p[-1],p[0]);}"))
                       (prog1 (c2optional-tests optionals)
                         (when rest (c2bind rest)))))
             (done (next-label*)))
         (wt-nl) (reset-top)
         (wt-nl) (wt-go done)
         (c2optional-defaults optionals labels)
         (when rest (c2bind-loc rest nil))
         (wt-label done))))
    (when *tail-recursion-info*
      (push 'tail-recursion-mark *unwind-exit*)
      (wt-nl1 "TTL:;"))
    (c2expr body)
    (when block-p (wt-nl "}"))))

(defun c2lambda-expr-with-key (lambda-list body)
  (let* ((*unwind-exit* *unwind-exit*) (*vs* *vs*) (*clink* *clink*) (*ccb-vs* *ccb-vs*)
         (requireds (ll-requireds lambda-list)) (optionals (ll-optionals lambda-list))
         (rest (ll-rest lambda-list)) (keywords (ll-keys lambda-list))
         (n (length requireds)) (m (length optionals)) (top nil)
         (block-p (declare-lambda-vars (lambda-list-vars lambda-list))))
    (wt-too-few-check n)
    (slots-for requireds)
    (slots-for (mapcar #'optional-var optionals))
    (slots-for (list rest))
    (slots-for (mapcar #'key-var keywords))
    (slots-for (mapcar #'key-svar keywords))
    (slots-for (mapcar #'optional-svar optionals))
    ;; parse_key raises vs_top over the key slots, which lie above the
    ;; arguments when optionals are missing, so the optionals' tests look
    ;; at the end of the arguments saved before it.
    (when optionals (wt-nl "{object *V" (setq top (next-cvar)) "=vs_top;"))
    (wt-nl "parse_key(vs_base")
    (when (> (+ n m) 0) (wt "+" (+ n m)))
    (wt (if rest ",TRUE," ",FALSE,") (if (ll-allow-other-keys lambda-list) "TRUE," "FALSE,")
        (length keywords))
    (dolist (k keywords) (wt ",VV[" (add-symbol (key-keyword k)) "]"))
    (wt ");")
    (mapc #'c2bind requireds)
    (let ((labels nil))
      (when optionals
        (when (> n 0) (wt-nl "vs_base += " n ";"))
        (setq labels (let ((*clink* *clink*) (*unwind-exit* *unwind-exit*)
                           (*ccb-vs* *ccb-vs*))
                       (c2optional-tests optionals (format nil "V~a" top)))))
      (wt-nl) (reset-top)
      (when optionals
        (let ((done (next-label*)))
          (wt-go done)
          (c2optional-defaults optionals labels)
          (wt-label done)
          (wt "}"))))
    (when rest (c2bind rest))
    (dolist (k keywords)
      (let ((var (key-var k)) (init (key-init k)) (svar (key-svar k)))
        (if (and (eq (c1form-kind init) 'location) (null (c1-location-loc init)))
            (c2bind var)
            (progn
              (wt-nl "if(") (wt-vs (var-ref svar)) (wt "==Cnil){")
              (let ((*clink* *clink*) (*unwind-exit* *unwind-exit*) (*ccb-vs* *ccb-vs*))
                (c2bind-init var init))
              (wt-nl "}else{")
              (c2bind var)
              (wt "}")))
        (unless (eq (var-kind svar) 'dummy) (c2bind svar))))
    (c2expr body)
    (when block-p (wt-nl "}"))))

;;; Macro lambda lists of a compiled DEFMACRO.  The expander receives the
;;; macro form and the environment on the value stack and destructures the
;;; form with C variables.  A destructuring record, one per level of the
;;; pattern, is (requireds optionals rest key-flag keywords
;;; allow-other-keys auxs); a pattern is a VAR or a record of its own.

;; Names, and VAR records, of the variables of the definition being
;; compiled; and the INFO of its inits and body.
(defvar *vnames* nil)
(defvar *dm-vars* nil)
(defvar *dm-info* nil)

(defun c1dm-bad-key (key)
  (cmperr "Defmacro-lambda-list contains illegal use of ~s." key))

;; The lambda list without its top-level &ENVIRONMENT part, and the
;; environment variable's name.
(defun split-environment (vl)
  (let ((head nil) (env nil))
    (do ((l vl (cdr l)))
        ((atom l) (values (nreconc head l) env))
      (if (and (eq (car l) '&environment) (consp (cdr l)))
          (setq env (cadr l) l (cdr l))
          (push (car l) head)))))

;; The pass-1 record of a DEFMACRO, (doc ppn whole env record body info):
;; its documentation, the position of its &BODY parameter, and the
;; expander's lambda (whole env record body info), whose first four are
;; C2DM's arguments.
(si::define-inline-function dm-doc (dm) (car dm))
(si::define-inline-function dm-ppn (dm) (cadr dm))
(si::define-inline-function dm-macro-lambda (dm) (cddr dm))
(si::define-inline-function macro-lambda-info (macro-lambda) (fifth macro-lambda))

(defun c1dm (name lambda-list body)
  (let ((*vnames* nil) (*dm-vars* nil) (*dm-info* (make-info)) (*vs* *vs*)
        (setjmps *setjmps*) (whole nil) (env nil))
    (multiple-value-bind (forms ss ts is other-decls doc) (c1body body t)
      (setq forms (list (list* 'block name forms)))
      (c1add-globals ss)
      (when (and (consp lambda-list) (eq (car lambda-list) '&whole) (consp (cdr lambda-list)))
        (setq whole (c1dm-var (cadr lambda-list) ss is ts)
              lambda-list (cddr lambda-list)))
      (multiple-value-bind (vl env-name) (split-environment lambda-list)
        (when env-name (setq env (c1dm-var env-name ss is ts)))
        (multiple-value-bind (record ppn) (c1dm-vl vl ss is ts)
          (check-vdecl *vnames* ts is)
          (let ((body (c1decl-body other-decls forms)))
            (add-info *dm-info* (c1form-info body))
            (unless (eql setjmps *setjmps*)
              (setf (info-volatile *dm-info*) t)
              (si::putprop name t 'contains-setjmp))
            (mapc #'check-vref *dm-vars*)
            (list doc ppn whole env record body *dm-info*)))))))

(defun c1dm-var (name ss is ts)
  (push name *vnames*)
  (let ((var (c1make-var name ss is ts)))
    (push var *vars*)
    (push var *dm-vars*)
    var))

(defun c1dm-v (pattern ss is ts)
  (cond ((symbolp pattern) (c1dm-var pattern ss is ts))
        ((consp pattern) (values (c1dm-vl pattern ss is ts)))
        (t (the-parameter pattern))))

(defun c1dm-init (tail)
  (if (consp tail) (c1expr* (car tail) *dm-info*) (c1nil)))

(defun c1dm-vl (vl ss is ts)
  (let ((optional-seen nil) (rest-seen nil) (key-seen nil) (allow-seen nil) (aux-seen nil)
        (n 0) (ppn nil)
        (requireds nil) (optionals nil) (rest nil) (key-flag nil) (keywords nil)
        (allow-other-keys nil) (auxs nil))
    (flet ((pattern (p) (c1dm-v p ss is ts))
           ;; (pattern init svar) of an optional or key parameter spec
           ;; whose pattern is P and whose tail after it is TAIL.
           (parts (p tail)
             (let* ((init (c1dm-init tail))
                    (pat (c1dm-v p ss is ts))
                    (svar (and (consp tail) (consp (cdr tail)) (c1dm-v (cadr tail) ss is ts))))
               (list pat init svar))))
      (do ((l vl (cdr l)))
          ((atom l)
           (when l
             (when rest-seen (c1dm-bad-key '&rest))
             (setq rest (pattern l))))
        (let ((x (car l)))
          (case x
            (&optional
             (when optional-seen (c1dm-bad-key x))
             (setq optional-seen t))
            ((&rest &body)
             (when rest-seen (c1dm-bad-key x))
             (setq l (cdr l))
             (unless (consp l) (c1dm-bad-key x))
             (setq rest (pattern (car l)))
             (when (eq x '&body) (setq ppn n))
             (setq rest-seen t optional-seen t))
            (&key
             (when key-seen (c1dm-bad-key x))
             (setq key-flag t key-seen t rest-seen t optional-seen t))
            (&allow-other-keys
             (when (or (not key-seen) allow-seen) (c1dm-bad-key x))
             (setq allow-other-keys t allow-seen t))
            (&aux
             (when aux-seen (c1dm-bad-key x))
             (setq aux-seen t allow-seen t key-seen t rest-seen t optional-seen t))
            (t
             (cond
               (aux-seen
                (if (consp x)
                    (let ((init (c1dm-init (cdr x))))
                      (push (list (pattern (car x)) init) auxs))
                    (push (list (pattern x) (c1nil)) auxs)))
               (key-seen
                (multiple-value-bind (keyword p tail)
                    (cond ((symbolp x) (values (intern (string x) "KEYWORD") x nil))
                          ((atom x) (the-parameter x))
                          ((consp (car x)) (values (caar x) (cadar x) (cdr x)))
                          (t (values (intern (string (car x)) "KEYWORD") (car x) (cdr x))))
                  (push (cons keyword (parts p tail)) keywords)))
               (optional-seen
                (push (if (consp x) (parts (car x) (cdr x)) (parts x nil)) optionals)
                (incf n))
               (t (push (pattern x) requireds) (incf n))))))))
    (values (list (nreverse requireds) (nreverse optionals) rest key-flag (nreverse keywords)
                  allow-other-keys (nreverse auxs))
            ppn)))

(defun c2dm (whole env vl body)
  (let ((n (next-cvar)))
    (when (args-checked-p) (wt-nl "check_arg(2);"))
    (let ((s0 (vs-push)) (s1 (vs-push)))
      (when whole (setf (var-ref whole) s0))
      (when env (setf (var-ref env) s1)))
    (c2dm-reserve-vl vl)
    (wt-nl) (reset-top)
    (when whole (c2bind whole))
    (when env (c2bind env))
    (wt-nl "{object V" n "=base[0]->c.c_cdr;")
    (c2dm-bind-vl vl n)
    (wt "}")
    (c2expr body)))

(defun c2dm-reserve-v (pattern)
  (if (var-p pattern)
      (setf (var-ref pattern) (vs-push))
      (c2dm-reserve-vl pattern)))

(defun c2dm-reserve-vl (vl)
  (let ((requireds (ll-requireds vl)) (optionals (ll-optionals vl)) (rest (ll-rest vl))
        (keywords (ll-keys vl)) (auxs (ll-auxs vl)))
    (mapc #'c2dm-reserve-v requireds)
    (dolist (o optionals)
      (c2dm-reserve-v (optional-var o))
      (when (optional-svar o) (c2dm-reserve-v (optional-svar o))))
    (when rest (c2dm-reserve-v rest))
    (dolist (k keywords)
      (c2dm-reserve-v (key-var k))
      (when (key-svar k) (c2dm-reserve-v (key-svar k))))
    (dolist (a auxs) (c2dm-reserve-v (car a)))))

;; The default of a missing optional or key argument; what it does to the
;; unwinding state belongs to this branch only.
(defun c2dm-missing (pattern init svar)
  (let ((*clink* *clink*) (*unwind-exit* *unwind-exit*) (*ccb-vs* *ccb-vs*))
    (c2dm-bind-init pattern init)
    (when svar (c2dm-bind-loc svar nil))))

(defun c2dm-bind-vl (vl n)
  (let ((requireds (ll-requireds vl)) (optionals (ll-optionals vl)) (rest (ll-rest vl))
        (key-flag (ll-key-flag vl)) (keywords (ll-keys vl))
        (allow-other-keys (ll-allow-other-keys vl)) (auxs (ll-auxs vl))
        (checks (args-checked-p)))
    (progn
      (flet ((advance () (wt-nl "V" n "=V" n "->c.c_cdr;")))
        (do ((rs requireds (cdr rs))) ((endp rs))
          (when checks (wt-nl "if(endp(V" n "))invalid_macro_call();"))
          (c2dm-bind-loc (car rs) (list 'car n))
          (when (or (cdr rs) optionals rest key-flag checks) (advance)))
        (do ((os optionals (cdr os))) ((endp os))
          (let* ((o (car os))
                 (pattern (optional-var o)) (init (optional-init o)) (svar (optional-svar o)))
            (wt-nl "if(endp(V" n ")){")
            (c2dm-missing pattern init svar)
            (wt-nl "} else {")
            (c2dm-bind-loc pattern (list 'car n))
            (when svar (c2dm-bind-loc svar t))
            (when (or (cdr os) rest key-flag checks) (advance))
            (wt "}"))))
      (when rest (c2dm-bind-loc rest (list 'cvar n)))
      (dolist (k keywords)
        (let ((keyword (key-keyword k)) (pattern (key-var k)) (init (key-init k))
              (svar (key-svar k)) (m (next-cvar)))
          (progn
            (wt-nl "{object V" m "=getf(V" n ",VV[" (add-symbol keyword) "],OBJNULL);")
            (wt-nl "if(V" m "==OBJNULL){")
            (c2dm-missing pattern init svar)
            (wt-nl "} else {")
            (c2dm-bind-loc pattern (list 'cvar m))
            (when svar (c2dm-bind-loc svar t))
            (wt "}}"))))
      (when (and checks (null rest) (not key-flag))
        (wt-nl "if(!endp(V" n "))invalid_macro_call();"))
      (when (and checks key-flag (not allow-other-keys))
        (wt-nl "check_other_key(V" n "," (length keywords))
        (dolist (k keywords) (wt ",VV[" (add-symbol (key-keyword k)) "]"))
        (wt ");"))
      (dolist (a auxs) (c2dm-bind-init (car a) (cadr a))))))

(defun c2dm-bind-loc (pattern loc)
  (if (var-p pattern)
      (c2bind-loc pattern loc)
      (let ((m (next-cvar)))
        (wt-nl "{object V" m "= " loc ";")
        (c2dm-bind-vl pattern m)
        (wt "}"))))

(defun c2dm-bind-init (pattern init)
  (if (var-p pattern)
      (c2bind-init pattern init)
      (let ((*vs* *vs*) (*inline-blocks* 0))
        (let ((locs (inline-args (list init) '(t))) (m (next-cvar)))
          (wt-nl "{object V" m "= " (car locs) ";")
          (c2dm-bind-vl pattern m)
          (wt "}")
          (close-inline-blocks)))))
