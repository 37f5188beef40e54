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

;; Whether BINDING binds its variable to a constant (a number, character
;; or string written out, or a quoted object).
(defun constant-binding-p (binding)
  (and (consp binding) (consp (cdr binding))
       (let ((init (cadr binding)))
         (or (numberp init) (characterp init) (stringp init)
             (and (consp init) (eq (car init) 'quote))))))

;; LET and LET* alike; SEQUENTIAL makes each variable visible to the inits
;; after it.
(defun c1let-form (head args sequential)
  (let ((info (make-info)) (setjmps *setjmps*) (*vars* *vars*)
        (vars nil) (inits nil) (names nil) (run nil))
    (when (endp args) (too-few-args head 1 0))
    (check-proper-list (car args) "binding list")
    (multiple-value-bind (body ss ts is other-decls) (c1body (cdr args) nil)
      (c1add-globals ss)
      (dolist (binding (car args))
        (multiple-value-bind (name init-p init) (let-binding-parts binding)
          (let* ((form (and init-p (if (assoc name ts) (c1expr* init info) (c1word-index init info))))
                 (var (c1make-var name ss is ts)))
            (when form (note-word-value var form))
            (push var vars)
            (push name names)
            (push (if init-p
                      (and-form-type (var-type var) form init)
                      (default-init (var-type var)))
                  inits)
            (when sequential
              (let ((later (cdr (member binding (car args)))))
                (push (list var (car inits) init) run)
                ;; Variables bound in a row to constants are typed together,
                ;; as LET types them, since no init of theirs can read
                ;; another: the run goes on while the next is one too.
                (unless (and (constant-binding-p binding) later (constant-binding-p (car later))
                             (not (member (let-binding-name (car later)) names)))
                  (setq run (nreverse run))
                  (when (some #'(lambda (r)
                                  (let ((type (info-type (c1form-info (cadr r)))))
                                    (or (inferred-type-p type)
                                        (and (eq type t) (or (integral-form-p (cadr r)) (word-range-form-p (caddr r))))
                                        (and (or (var-form-p (cadr r)) (made-array-form-p (cadr r)))
                                             (held-type-p type)))))
                              run)
                    ;; The inits after these are in their scope, and the
                    ;; names they bind are bound within it.
                    (infer-var-types (mapcar #'car run) (mapcar #'cadr run) ts
                                     (append (mapcan #'let-binding-init later) body)
                                     (mapcar #'let-binding-name later) (mapcar #'caddr run)
                                     (remove-if #'(lambda (b) (member (let-binding-name b) ss)) later)))
                  (dolist (r run) (push (car r) *vars*))
                  (setq run nil)))))))
      (setq vars (nreverse vars) inits (nreverse inits))
      (unless sequential
        (infer-var-types vars inits ts body nil
                         (mapcar #'(lambda (b) (car (let-binding-init b))) (car args)))
        (dolist (var vars) (push var *vars*)))
      (check-vdecl names ts is)
      (setq body (c1decl-body other-decls body))
      (add-info info (c1form-info body))
      (setf (info-type info) (info-type (c1form-info body)))
      (mapc #'check-vref vars)
      (unless (eql setjmps *setjmps*) (setf (info-volatile info) t))
      (make-c1form head info vars inits body))))

(defun let-binding-init (binding)
  (and (consp binding) (consp (cdr binding)) (list (cadr binding))))

(defun let-binding-name (binding) (if (consp binding) (car binding) binding))

(defun c1let (args) (c1let-form 'let args nil))
(defun c1let* (args) (c1let-form 'let* args t))

;;; Types of undeclared variables from their values.  A lexical variable
;;; bound to a value of one of the types below, which its scope assigns
;;; only values of that type and no closure or local function uses, gets
;;; the type, so that it may live unboxed.  The values assigned are found
;;; in the source of the scope before pass 1 compiles it, expanding macros
;;; (an expansion may assign a variable it does not name), and typed there
;;; by the rules pass 1 types calls by, each such variable taken to be of
;;; its type until a value shows otherwise.

(defvar *inferred-types* '(fixnum long-float complex-long-float integer))

;; One of those types, or an integer range within a word (the value of
;; arithmetic on int64_t, cmpword.lsp), which a variable its scope never
;; assigns keeps.
(defun inferred-type-p (type)
  (or (member type *inferred-types*)
      (and (consp type) (eq (car type) 'integer) (type>= 'int64 type))))

(defvar *scan-names* nil)   ; the variables looked for
(defvar *scan-values* nil)  ; (name . form) of each assignment of one
(defvar *scan-lost* nil)    ; those whose values cannot all be known
(defvar *scan-bound* nil)   ; names bound within the scope
(defvar *scan-inner* nil)   ; (name . init) of each bound once by a LET within it
(defvar *scan-assigned* nil) ; names the scope may assign, or binds again
(defvar *scan-typing* nil)  ; names of *SCAN-INNER* whose inits are being typed
(defvar *scan-funs* nil)    ; names of functions defined within it
(defvar *scan-ranges* nil)  ; (name lo hi) of each one of an integer range
(defvar *scan-guarded* nil) ; (value . guards) of each value of *SCAN-VALUES* assigned where guards hold
(defvar *scan-steps* nil)   ; (value . form) the SETQ or PSETQ that assigns each value
(defvar *scan-doublings* nil) ; (name . partner) of each counter bounded by a variable it doubles with
(defvar *scan-shadowed* nil) ; names looked for that a binding within the scope hides here
(defvar *range-depth* 0)    ; expansions within a form whose range is sought

;; Sets the type of each of VARS (with their c1 INITS, and the SOURCES of
;; those) that qualifies in the scope FORMS; TYPES the declared types,
;; SHADOWS names bound in the scope besides those FORMS bind, and
;; SHADOW-BINDINGS those of their bindings (of a LET*) that bind lexical
;; variables to the inits among FORMS.
;;
;; A variable bound to an integer gets the union of the ranges of that
;; value and of every value the scope assigns it, each variable looked for
;; taken to lie in its range found so far until no value lies outside it:
;; where the union lies within a word, every value the variable can hold
;; does.  A union that keeps growing (a counter) gives no type; where each
;; value assigned is then + or - of such variables and integers, the
;; variable is INTEGRAL, and its + and - are computed in a word while the
;; operands fit (cmpword.lsp), which makes it a DUAL one.
(defun infer-var-types (vars inits types forms shadows &optional sources shadow-bindings)
  (let ((candidates nil))
    (mapc #'(lambda (var init)
              (let* ((source (car sources))
                     (type (info-type (c1form-info init)))
                     ;; An integer of no known range, as a quotient is.
                     (vague (member type '(t integer)))
                     (range (and (eq (var-kind var) 'lexical) (eq (var-type var) t)
                                 (or vague (type-interval type))
                                 (let ((r (let ((*scan-bound* nil) (*scan-inner* nil)) (scan-range source nil nil nil))))
                                   (or (and r (within-word-p r) (or vague (type>= type (interval-type (car r) (cadr r)))) r)
                                       (type-interval type))))))
                (pop sources)
                (when (and (eq (var-kind var) 'lexical) (eq (var-type var) t)
                           (or (inferred-type-p type) range (integral-form-p init)
                               (and (or (var-form-p init) (made-array-form-p init)) (held-type-p type))
                               (stepped-init-p var init forms))
                           (not (eq (var-ref var) 'ignore))
                           (not (assoc (var-name var) types)))
                  ;; A new array, as a copy of a variable, keeps its type
                  ;; only while nothing assigns the variable; a copy of a
                  ;; variable holding a new array is no declaration either.
                  (push (list var (if (and range vague) (interval-type (car range) (cadr range)) type)
                              (or (and (location-form-p init) (not (double-constant-form-p init)))
                                  (var-form-p init) (made-array-form-p init))
                              (or (var-form-p init) (made-array-form-p init))
                              (or (made-array-form-p init) (made-var-form-p init))
                              range init (stepped-init-p var init forms))
                        candidates))))
          vars inits)
    (when candidates
      (let ((*scan-names* (mapcar #'(lambda (c) (var-name (car c))) candidates))
            (*scan-values* nil) (*scan-lost* nil) (*scan-bound* nil) (*scan-funs* nil)
            (*scan-inner* nil) (*scan-assigned* nil)
            (*scan-ranges* nil) (*scan-guarded* nil) (*scan-steps* nil) (*scan-doublings* nil)
            (*scan-shadowed* nil)
            ;; Pass 1 gives the warnings of the types the scope names.
            (*suppress-compiler-warnings* t))
        (scan-bind shadows)
        (dolist (b shadow-bindings)
          (when (let-binding-init b) (push (cons (car b) (cadr b)) *scan-inner*)))
        (scan-forms forms)
        (let ((assumed (mapcar #'(lambda (c)
                                   (let ((name (var-name (car c))))
                                     (cons name
                                           (cond ((member name *scan-lost*) t)
                                                 ((assoc name *scan-values*)
                                                  (cond ((sixth c)
                                                         (push (cons name (sixth c)) *scan-ranges*)
                                                         (interval-type (car (sixth c)) (cadr (sixth c))))
                                                        ((member (cadr c) *inferred-types*) (cadr c))
                                                        (t t)))
                                                 ;; A constant never assigned stands
                                                 ;; for its value (a double float's
                                                 ;; keeps its type, and pass 2 puts the
                                                 ;; constant in its place all the same);
                                                 ;; a copy of a variable keeps its
                                                 ;; type, so that the accesses through
                                                 ;; the temporaries of ROTATEF or SETF
                                                 ;; of a place are typed.  An integer
                                                 ;; constant beyond a fixnum's range
                                                 ;; but within a word keeps its type,
                                                 ;; read once from its box into a word
                                                 ;; (BOXED-WORD-CONSTANT).
                                                 ((and (caddr c) (not (cadddr c))
                                                       (not (boxed-word-constant (candidate-init c))))
                                                  t)
                                                 (t (cadr c))))))
                               candidates))
              ;; Each name once for every time its range grew.
              (rounds nil)
              ;; A copy of an INTEGRAL variable, assigned, may be one.
              (grown (mapcan #'(lambda (c)
                                 (let ((name (var-name (car c))))
                                   (and (or (integral-form-p (candidate-init c)) (candidate-stepped c))
                                        (assoc name *scan-values*)
                                        (not (member name *scan-lost*)) (list name))))
                             candidates))
              (inits (copy-tree *scan-ranges*)))
          (setq *scan-doublings* (doubling-counters (mapcar #'car inits)))
          (loop
            (unless (dolist (a assumed nil)
                          (let ((range (cdr (assoc (car a) *scan-ranges*))))
                            (cond ((eq (cdr a) t))
                                  (range
                                   ;; The union of the ranges of the values.
                                   (let ((union (values-union (car a) range (cdr (assoc (car a) inits))
                                                              assumed vars)))
                                     (unless (equal union range)
                                       (when union (setq union (widened-range range union)))
                                       (cond ((and union (within-word-p union)
                                                   (< (count (car a) rounds) 70))
                                              (push (car a) rounds)
                                              (setf (cdr (assoc (car a) *scan-ranges*)) union
                                                    (cdr a) (interval-type (car union) (cadr union))))
                                             ;; Grown out of a word, or too often.
                                             (t (when (or union (member (car a) rounds))
                                                  (push (car a) grown))
                                                (setq *scan-ranges* (remove (car a) *scan-ranges* :key #'car))
                                                (setf (cdr a) t)))
                                       (return t))))
                                  ((dolist (v *scan-values* nil)
                                     (when (and (eq (car v) (car a))
                                                (not (type>= (cdr a) (scan-type (cdr v) assumed vars))))
                                       (return t)))
                                   (setf (cdr a) t)
                                   (return t)))))
              (return)))
          (narrow-scan-ranges assumed inits vars)
          (dolist (c candidates)
            (let ((type (cdr (assoc (var-name (car c)) assumed))))
              (unless (eq type t)
                (setf (var-type (car c)) type
                      (var-range (car c)) (cdr (assoc (var-name (car c)) *scan-ranges*)))
                (when (fifth c) (setf (var-made (car c)) t))
                (when (eq (var-loc (car c)) 'object) (setf (var-loc (car c)) nil)))))
          (mark-integral-vars candidates grown assumed vars))))))

(defun candidate-init (c) (seventh c))

;; The union of RANGE with the ranges of every value the scope assigns the
;; variable NAME (bound to a value of range INIT), each taken where the
;; guards it is assigned under hold, or NIL where one is not known.  A
;; counter that steps by one only where a variable of at least 1 doubles
;; (DOUBLING-COUNTERS) goes no further than the doublings that variable's
;; range holds.
(defun values-union (name range init assumed vars)
  (let* ((partner (cdr (assoc name *scan-doublings*)))
         (p (and partner (cdr (assoc partner *scan-ranges*)))))
    (if (and p (>= (car p) 1))
        (list (car range) (max (cadr range) (+ (cadr init) (integer-length (cadr p)) -1)))
        (let ((union range))
          (dolist (v *scan-values* union)
            (when (eq (car v) name)
              (let ((r (guarded-range v assumed vars)))
                (unless r (return nil))
                (setq union (list (min (car union) (car r)) (max (cadr union) (cadr r)))))))))))

;; Once no value lies outside the ranges found, each range is made again
;; from its init's and its values' ranges on them: every value the
;; variables can take lies in those too, and a bound that widening took
;; too far comes back.
(defun narrow-scan-ranges (assumed inits vars)
  (let ((narrowed (mapcar #'(lambda (a)
                              (let ((range (cdr (assoc (car a) *scan-ranges*)))
                                    (init (cdr (assoc (car a) inits))))
                                (and range init (not (eq (cdr a) t))
                                     (let ((r (values-union (car a) init init assumed vars)))
                                       (and r (<= (car range) (car r)) (<= (cadr r) (cadr range)) r)))))
                          assumed)))
    (mapc #'(lambda (a r)
              (when r
                (setf (cdr (assoc (car a) *scan-ranges*)) r
                      (cdr a) (interval-type (car r) (cadr r)))))
          assumed narrowed)))

;; The range of the value V of *SCAN-VALUES*, each variable of its guards
;; taken within the bound the guard sets.
(defun guarded-range (v assumed vars)
  (let ((*scan-ranges* *scan-ranges*))
    (dolist (g (cdr (assoc v *scan-guarded* :test #'eq)))
      (let ((r (scan-range (car g) nil assumed vars))
            (b (scan-range (caddr g) nil assumed vars)))
        (when (and r b)
          (let ((bound (+ (if (eq (cadr g) :hi) (cadr b) (car b)) (cadddr g))))
            ;; Where no value can pass the test the assignment is never
            ;; made, and any range holds.
            (push (cons (car g)
                        (if (eq (cadr g) :hi)
                            (list (car r) (max (car r) (min (cadr r) bound)))
                            (list (min (cadr r) (max (car r) bound)) (cadr r))))
                  *scan-ranges*)))))
    (scan-range (cdr v) nil assumed vars)))

;; What a test that returned true (TRUTH) or false tells of the variables
;; looked for: (name :hi form d) where the value is at most FORM's plus d,
;; (name :lo form d) where at least.  Only the comparisons of two
;; arguments, NOT, NULL, an AND that returned true and an OR that returned
;; false are read.
(defun test-guards (test truth)
  (when (and (consp test) (symbolp (car test)) (proper-list-p test)
             (not (member (car test) *scan-funs*)))
    (case (car test)
      ((not null) (and (= (length test) 2) (system-operator-p (car test))
                       (test-guards (cadr test) (not truth))))
      (and (and truth (mapcan #'(lambda (x) (test-guards x t)) (cdr test))))
      (or (and (not truth) (mapcan #'(lambda (x) (test-guards x nil)) (cdr test))))
      ((< > <= >=)
       (when (and (= (length test) 3) (system-operator-p (car test)))
         (let ((op (if truth
                       (car test)
                       (cdr (assoc (car test) '((< . >=) (> . <=) (<= . >) (>= . <))))))
               (a (cadr test)) (b (caddr test)))
           ;; LOW <= HIGH + D, for integers.
           (multiple-value-bind (low high d)
               (case op (<= (values a b 0)) (< (values a b -1)) (>= (values b a 0)) (t (values b a -1)))
             (append (and (member low *scan-names*) (not (scan-shadowed-p high))
                          (list (list low :hi high d)))
                     (and (member high *scan-names*) (not (scan-shadowed-p low))
                          (list (list high :lo low (- d))))))))))))

;; The guards of GUARDS on no variable that a scan since the values were
;; OLD (and the lost ones) assigned.
(defun guards-kept (guards old)
  (and guards
       (let ((assigned (mapcar #'car (ldiff *scan-values* old))))
         (remove-if #'(lambda (g) (or (member (car g) assigned) (member (car g) *scan-lost*))) guards))))

;; Whether FORM, a statement, does not go on to the next one when TEST
;; returns true (an IF or WHEN whose branch ends in GO, RETURN or
;; RETURN-FROM) or false (UNLESS): the test, else NIL.
(defun exit-test (form)
  (flet ((exit-p (x) (and (consp x) (member (car x) '(go return return-from))
                          (not (member (car x) *scan-funs*)))))
    (when (and (consp form) (proper-list-p form) (not (member (car form) *scan-funs*)))
      (case (car form)
        (if (and (or (= (length form) 3) (and (= (length form) 4) (null (cadddr form))))
                 (exit-p (caddr form))
                 (values (cadr form) t)))
        ((when unless) (and (cddr form) (exit-p (car (last form)))
                            (values (cadr form) (eq (car form) 'when))))))))

;; The forms of a PROGN or (TAGBODY) a TAGBODY in order, GUARDS holding
;; before the first: each holds on until a form may assign its variable,
;; a tag drops them all (a GO may reach it from anywhere), and a form that
;; leaves where its test returns one value adds what the other tells.
(defun scan-statements (forms guards tagbody)
  (do ((l forms (cdr l))) ((atom l))
    (let ((form (car l)) (old *scan-values*))
      (cond ((atom form) (when tagbody (setq guards nil)))
            (t (scan-form form guards)
               (setq guards (guards-kept guards old))
               (multiple-value-bind (test truth) (exit-test form)
                 (when test
                   (setq guards (append (guards-kept (test-guards test (not truth)) old) guards)))))))))

;; The counters among NAMES, each with its partner: every value assigned
;; to the counter is one more than it, and every value assigned to the
;; partner twice it, both in the same SETQ or PSETQ of those two alone,
;; one of each.  While the partner is at least 1, it is then at least 2 to
;; the power of the times the counter stepped, and so the counter stays
;; below its init's bound plus the length of the partner's.
(defun doubling-counters (names)
  (flet ((values-of (name) (remove name *scan-values* :key #'car :test-not #'eq))
         (statement (v) (cdr (assoc v *scan-steps* :test #'eq)))
         (op-p (form op n) (and (consp form) (eq (car form) op) (proper-list-p form) (= (length form) n)
                                (system-operator-p op) (not (member op *scan-funs*)))))
    (let ((result nil))
      (dolist (m names result)
        (let ((ms (values-of m)))
          (when (and ms (not (member m *scan-lost*))
                     (every #'(lambda (v)
                                (let ((f (cdr v)))
                                  (or (and (op-p f '1+ 2) (eq (cadr f) m))
                                      (and (op-p f '+ 3) (member 1 (cdr f)) (member m (cdr f))))))
                            ms))
            (dolist (p names)
              (let ((ps (values-of p)))
                (when (and ps (not (eq p m)) (not (member p *scan-lost*))
                           (every #'(lambda (v)
                                      (let ((f (cdr v)))
                                        (or (and (op-p f '+ 3) (eq (cadr f) p) (eq (caddr f) p))
                                            (and (op-p f '* 3) (member 2 (cdr f)) (member p (cdr f)))
                                            (and (op-p f 'ash 3) (eq (cadr f) p) (eql (caddr f) 1)))))
                                  ps)
                           (every #'(lambda (v)
                                      (let ((s (statement v)))
                                        (and s (= (length s) 5)
                                             (= 1 (count s ms :key #'statement))
                                             (= 1 (count s ps :key #'statement)))))
                                  (append ms ps)))
                  (push (cons m p) result)
                  (return))))))))))

;; The location of the c1 FORM when it is an integer constant of the data
;; vector (beyond a fixnum's range) that lies within a word, else NIL.  A
;; variable bound to it that nothing assigns is an INT64 one, as if
;; declared of its range, and reads the word out of the box once where it
;; is bound instead of at every use; its reads as an object are the
;; constant's own (VAR-BOX).
(defun boxed-word-constant (form)
  (when (location-form-p form)
    (let ((loc (c1-location-loc form)))
      (when (loc-head-p loc 'vv)
        (let ((entry (find (loc-vv-index loc) *objects* :key #'cadr)))
          (and entry (integerp (car entry)) (within-word-p (list (car entry) (car entry)))
               loc))))))
(defun candidate-stepped (c) (eighth c))

;; Whether VAR, bound to the c1 INIT of no known type (the value of a call,
;; a copy of an object variable), is stepped within FORMS by + - 1+ or 1-
;; of itself (SETQ, PSETQ, INCF, DECF): such a variable may be INTEGRAL
;; whatever it starts as, since the sum in a word is made only where its
;; value is an integer that fits, and any other value is kept as the
;; object it is.  A look at the source only, so that a variable never
;; stepped costs no scan of its scope.
(defun stepped-init-p (var init forms)
  (and (eq (info-type (c1form-info init)) t)
       (let ((name (var-name var)))
         (labels ((step-p (form)
                    (and (consp form) (member (car form) '(+ - 1+ 1-)) (mentions-p name (cdr form))))
                  (walk (tree)
                    (and (consp tree)
                         (or (and (member (car tree) '(setq psetq)) (proper-list-p tree)
                                  (do ((l (cdr tree) (cddr l))) ((atom l) nil)
                                    (when (and (eq (car l) name) (consp (cdr l)) (step-p (cadr l)))
                                      (return t))))
                             (and (member (car tree) '(incf decf)) (consp (cdr tree)) (eq (cadr tree) name))
                             (walk (car tree))
                             (walk (cdr tree))))))
           (walk forms)))))

;; The range NEW, which holds OLD, with each bound that moved taken on to
;; the next power of two (or zero), so that a range that keeps growing
;; reaches the bounds of a word in some sixty steps: within the range of a
;; mask of a power of two it stays.
(defun widened-range (old new)
  (let ((lo (car new)) (hi (cadr new)))
    (list (cond ((= lo (car old)) lo) ((>= lo 0) 0) (t (- (ash 1 (integer-length (- -1 lo))))))
          (cond ((= hi (cadr old)) hi) ((< hi 0) -1) (t (1- (ash 1 (integer-length hi))))))))

;; Whether the value of the source FORM is known to lie within a word.
(defun word-range-form-p (form)
  (let ((r (let ((*scan-bound* nil) (*scan-inner* nil) (*scan-ranges* nil)) (scan-range form nil nil nil))))
    (and r (within-word-p r))))

;; A reference to an INTEGRAL variable.
(defun integral-form-p (form) (and (var-form-p form) (var-integral (car (c1-var-vref form)))))

;; The variables named by GROWN, whose ranges kept growing, that are
;; INTEGRAL: each value assigned is + or - of integers and of such
;; variables (found as the largest set of them where that holds).
(defun mark-integral-vars (candidates grown assumed vars)
  (let ((names grown))
    (loop
      (let ((out (find-if #'(lambda (name)
                              (dolist (v *scan-values* nil)
                                (when (and (eq (car v) name) (not (integer-step-p (cdr v) names assumed vars)))
                                  (return t))))
                          names)))
        (unless out (return))
        (setq names (remove out names))))
    (dolist (c candidates)
      (when (member (var-name (car c)) names) (setf (var-integral (car c)) t)))))

;; Whether FORM, the source of a value assigned, is + or - of two
;; arguments, or 1+ or 1- of one, one of them one of NAMES and the others
;; variables, integers of known ranges or forms that are no constants (an
;; element of a list summed).  (That an operand is no integer makes no
;; fault: the sum in a word is made only where each is one that fits.)
(defun integer-step-p (form names assumed vars)
  (and (consp form) (proper-list-p form)
       (member (car form) '(+ - 1+ 1-)) (system-operator-p (car form))
       (not (member (car form) *scan-funs*))
       (if (member (car form) '(1+ 1-)) (= (length form) 2) (= (length form) 3))
       (some #'(lambda (arg) (and (symbolp arg) (member arg names) (not (member arg *scan-lost*))))
             (cdr form))
       (every #'(lambda (arg)
                  (or (and (symbolp arg) (not (constantp arg)))
                      (and (consp arg) (not (constantp arg)))
                      (scan-range arg nil assumed vars)))
              (cdr form))))

(defvar *held-types* '(array vector simple-array simple-vector string simple-string))

;; Whether a never-assigned copy of a variable of TYPE may take the type:
;; an array type, held as any object is, whose accesses it lets open-code.
(defun held-type-p (type)
  (or (member type *held-types*) (and (consp type) (member (car type) *held-types*))))

;; The variables TREE mentions, or that a macro call in it may assign
;; through its expansion, are left untyped: TREE is not walked as forms.
(defun scan-lose (tree)
  (dolist (name *scan-names*)
    (when (mentions-p name tree) (pushnew name *scan-lost*)))
  (dolist (inner *scan-inner*)
    (when (mentions-p (car inner) tree) (pushnew (car inner) *scan-assigned*)))
  (scan-lose-expansions tree))

(defun scan-lose-expansions (tree)
  (cond ((or (atom tree) (subsetp *scan-names* *scan-lost*)))
        ((and (symbolp (car tree)) (cmp-macro-function (car tree)) (proper-list-p tree))
         (multiple-value-bind (expansion ok) (scan-expansion tree)
           (if ok
               (scan-lose expansion)
               (setq *scan-lost* (union *scan-names* *scan-lost*)
                     *scan-assigned* (append (mapcar #'car *scan-inner*) *scan-assigned*)))))
        (t (do ((l tree (cdr l))) ((atom l)) (scan-lose-expansions (car l))))))

;; A LET or LET* (HEAD) of BINDINGS and BODY.  A variable looked for that
;; it binds again is not the variable its scope names: while the new
;; binding is in scope the name is not looked for, and a value assigned to
;; a variable looked for there, the init of a variable bound there or the
;; bound a test there sets, where it may read the new variable
;; (SCAN-SHADOWED-P), is not known.
(defun scan-let (head bindings body)
  (let ((*scan-names* *scan-names*) (*scan-shadowed* *scan-shadowed*))
    (flet ((shadow (b)
             (let ((name (let-binding-name b)))
               (when (member name *scan-names*)
                 (setq *scan-names* (remove name *scan-names*))
                 (push name *scan-shadowed*)))))
      (dolist (b bindings)
        (when (consp b) (scan-forms (cdr b)))
        (when (eq head 'let*) (shadow b)))
      (unless (eq head 'let*) (mapc #'shadow bindings)))
    (scan-bind (mapcar #'let-binding-name bindings))
    ;; A variable bound once, with a value, and never assigned has the
    ;; type of that value (SCAN-TYPE).
    (dolist (b bindings)
      (when (let-binding-init b)
        (push (cons (car b) (cadr b)) *scan-inner*)
        (when (or (mentions-p 'special body) (scan-shadowed-p (cadr b)))
          (pushnew (car b) *scan-assigned*))))
    (scan-forms body)))

;; Whether the source FORM may read a variable of *SCAN-SHADOWED*: it
;; names one, or has a macro call, whose expansion may.
(defun scan-shadowed-p (form)
  (and *scan-shadowed*
       (labels ((walk (x)
                  (cond ((symbolp x) (member x *scan-shadowed*))
                        ((atom x) nil)
                        (t (or (and (symbolp (car x)) (cmp-macro-function (car x)))
                               (do ((l x (cdr l))) ((atom l) nil)
                                 (when (walk (car l)) (return t))))))))
         (walk form))))

(defun scan-bind (names)
  (dolist (name names)
    (when (member name *scan-bound*) (pushnew name *scan-assigned*))
    (push name *scan-bound*)
    (when (member name *scan-names*) (pushnew name *scan-lost*))))

;; Every symbol of a lambda list: more than its variables, which only makes
;; fewer variables typed.
(defun scan-tree-symbols (tree)
  (cond ((and tree (symbolp tree)) (list tree))
        ((consp tree) (append (scan-tree-symbols (car tree)) (scan-tree-symbols (cdr tree))))))

;; The atom the conses of X end in, and as a second value T when they lead
;; back to one of them instead: a second pointer, two steps at a time, meets
;; the first.
(defun list-end (x)
  (do ((slow x (cdr slow))
       (fast x))
      (nil)
    (when (atom fast) (return (values fast nil)))
    (setq fast (cdr fast))
    (when (atom fast) (return (values fast nil)))
    (setq fast (cdr fast))
    (when (eq fast (cdr slow)) (return (values nil t)))))

;; A list that ends in NIL; a circular list is not one.
(defun proper-list-p (x)
  (multiple-value-bind (end circular) (list-end x) (and (null end) (not circular))))

(defun circular-list-p (x)
  (multiple-value-bind (end circular) (list-end x) (declare (ignore end)) circular))

(defun scan-forms (forms)
  (do ((l forms (cdr l))) ((atom l)) (scan-form (car l))))

;; The expansion of the macro form FORM, or NIL when it fails: its messages
;; are left to pass 1.
(defun scan-expansion (form)
  (let* ((*error-output* (make-broadcast-stream)) (*standard-output* *error-output*)
         (result (multiple-value-list
                  (cmp-toplevel-eval `(macroexpand-1 ',form ',(macro-env))))))
    (if (car result) (values nil nil) (values (cadr result) t))))

(defun scan-form (form &optional guards)
  (cond
    ((atom form))
    ((not (symbolp (car form))) (scan-lose form))
    ((member (car form) *scan-funs*) (scan-forms (cdr form)))
    (t
     (case (car form)
       ((quote declare go))
       (function (unless (symbolp (cadr form)) (scan-lose form)))
       ((setq psetq)
        ;; A value is assigned where GUARDS hold but on the variables that
        ;; this form assigned before it, or that it or those before it
        ;; may assign (a PSETQ assigns only after its values).
        (let ((old *scan-values*) (set nil))
          (do ((l (cdr form) (cddr l))) ((atom l))
            (pushnew (car l) *scan-assigned*)
            (when (consp (cdr l)) (scan-form (cadr l)))
            (when (member (car l) *scan-names*)
              (let ((entry (cons (car l) (if (consp (cdr l)) (cadr l) nil)))
                    (live (remove-if #'(lambda (g) (member (car g) set)) (guards-kept guards old))))
                (push entry *scan-values*)
                (push (cons entry form) *scan-steps*)
                (when (scan-shadowed-p (cdr entry)) (pushnew (car l) *scan-lost*))
                (when live (push (cons entry live) *scan-guarded*))))
            (when (eq (car form) 'setq) (push (car l) set)))))
       (if (if (and (proper-list-p form) (<= 3 (length form) 4))
               ;; A branch runs where the test returned true, or false.
               (let ((old *scan-values*) (test (cadr form)))
                 (scan-form test)
                 (let ((kept (guards-kept guards old)))
                   (scan-form (caddr form) (append (guards-kept (test-guards test t) old) kept))
                   (scan-form (cadddr form) (append (guards-kept (test-guards test nil) old) kept))))
               (scan-forms (cdr form))))
       (progn (scan-statements (cdr form) guards nil))
       (tagbody (scan-statements (cdr form) guards t))
       ((let let*)
        (cond ((and (consp (cdr form)) (proper-list-p (cadr form)))
               (scan-let (car form) (cadr form) (cddr form)))
              (t (scan-lose form))))
       (multiple-value-bind
        (when (consp (cdr form)) (scan-bind (scan-tree-symbols (cadr form))))
        (scan-forms (cddr form)))
       (multiple-value-setq (scan-lose (cadr form)) (scan-forms (cddr form)))
       ((flet labels)
        (cond ((and (consp (cdr form)) (proper-list-p (cadr form)))
               (scan-lose (cadr form))
               (dolist (def (cadr form))
                 (when (consp def)
                   (push (car def) *scan-funs*)
                   (scan-bind (scan-tree-symbols (cdr def)))))
               (scan-forms (cddr form)))
              (t (scan-lose form))))
       (macrolet (setq *scan-lost* (union *scan-names* *scan-lost*)
                       *scan-assigned* (append (mapcar #'car *scan-inner*) *scan-assigned*)))
       ((the eval-when) (scan-forms (cddr form)))
       (t
        (cond ((cmp-macro-function (car form))
               (multiple-value-bind (expansion ok) (scan-expansion form)
                 (if ok (scan-form expansion guards) (scan-lose form))))
              ((not (special-form-p (car form))) (scan-forms (cdr form)))
              ((member (car form) '(if progn block return-from tagbody catch throw unwind-protect
                                    multiple-value-call multiple-value-prog1 multiple-value-list
                                    progv prog1 prog2 locally))
               (scan-forms (cdr form)))
              (t (scan-lose form))))))))

;; The type of the variable NAME bound within the scope: that of its value
;; where a LET binds it once with one and nothing may assign it, nor is
;; the name any other variable's (which a reference outside the LET would
;; be); else T.
(defun scan-inner-type (name assumed vars)
  (let ((inner (assoc name *scan-inner*)))
    (if (and inner (= (count name *scan-bound*) 1)
             (not (member name *scan-assigned*)) (not (member name *scan-typing*))
             (not (member name *scan-names*)) (not (find name vars :key #'var-name))
             (not (find-if #'(lambda (v) (and (var-p v) (eq (var-name v) name))) *vars*))
             (not (si::specialp name)) (not (boundp name)) (not (constantp name)))
        (let ((*scan-typing* (cons name *scan-typing*))) (scan-type (cdr inner) assumed vars))
        t)))

;; The type of the value of FORM, ASSUMED giving the types taken for the
;; variables looked for and VARS the others bound with them.
(defun scan-type (form assumed vars)
  (cond
    ((and (symbolp form) (assoc form assumed)) (cdr (assoc form assumed)))
    ((constantp form) (object-type (eval form)))
    ((symbolp form)
     (if (member form *scan-bound*)
         (scan-inner-type form assumed vars)
         (let ((var (or (find form vars :key #'var-name)
                        (find-if #'(lambda (v) (and (var-p v) (eq (var-name v) form))) *vars*))))
           (if var (var-type var) (or (get form 'cmp-type) t)))))
    ((or (atom form) (not (symbolp (car form))) (not (proper-list-p form))
         (member (car form) *scan-funs*)
         (dolist (f *funs* nil)
           (when (if (consp f) (eq (car f) (car form)) (and (fun-p f) (eq (fun-name f) (car form))))
             (return t))))
     t)
    ((eq (car form) 'the)
     (let ((type (type-filter (cadr form))))
       (if (eq type t) (scan-type (caddr form) assumed vars) type)))
    ((eq (car form) 'progn) (if (cdr form) (scan-type (car (last form)) assumed vars) t))
    ((eq (car form) 'if)
     (let ((type (scan-type (caddr form) assumed vars)))
       (if (eq type (scan-type (cadddr form) assumed vars)) type t)))
    ((or (special-form-p (car form)) (macro-function (car form))) t)
    ((and (member (car form) '(+ - *)) (consp (cdr form)) (consp (cddr form)) (consp (cdddr form)))
     (scan-type (list* (car form) (list (car form) (cadr form) (caddr form)) (cdddr form))
                assumed vars))
    (t
     (or (let ((types (mapcar #'(lambda (x) (scan-type x assumed vars)) (cdr form))))
           (or (result-type-from-args (car form) types)
               (and (float-contagion-p (car form) types) 'long-float)))
         (let ((declared (get (car form) 'proclaimed-return-type))
               (known (get (car form) 'return-type)))
           (if (and (symbolp known) known (not (eq known '*))
                    (or (null declared) (equal declared known)))
               known
               t))))))

;;; The range of the integers a value may be, from its source: constants,
;;; declared types and the variables looked for as for SCAN-TYPE, the
;;; ranges of the arithmetic in words (cmpword.lsp), the union of the
;;; values of an IF, the last form of a PROGN, LET or LET*, whose variables
;;; take their declared ranges or, where nothing assigns them, those of
;;; their values, and the call of a function expanded in line, its
;;; parameters bound so to its arguments.


;; The range (lo hi) within which FORM's value is surely an integer, or
;; NIL; ENV pairs the names FORM binds around a subform with their ranges
;; (NIL when not known).  In the definition of a function expanded in line
;; (ENV then ends in :CLOSED), only ENV and the proclaimed types count.
(defun scan-range (form env assumed vars)
  (flet ((sub (x) (scan-range x env assumed vars))
         (closed-p () (member :closed env)))
    (cond
      ((symbolp form)
       (let ((e (assoc form (remove :closed env))))
         (cond (e (cdr e))
               ((constantp form) (let ((v (symbol-value form))) (and (integerp v) (list v v))))
               ((closed-p) (let ((type (get form 'cmp-type))) (and type (type-interval type))))
               ((assoc form *scan-ranges*) (cdr (assoc form *scan-ranges*)))
               ((and (not (member form *scan-bound*))
                     (let ((var (or (find form vars :key #'var-name)
                                    (find-if #'(lambda (v) (and (var-p v) (eq (var-name v) form))) *vars*))))
                       (and var (var-range var)))))
               (t (type-interval (scan-type form assumed vars))))))
      ((atom form) (and (integerp form) (list form form)))
      ((not (and (symbolp (car form)) (proper-list-p form))) nil)
      ((or (member (car form) *scan-funs*) (> *range-depth* 20)) nil)
      (t
       (let ((*range-depth* (1+ *range-depth*)))
         (case (car form)
           (quote (and (integerp (cadr form)) (list (cadr form) (cadr form))))
           (the (and (= (length form) 3)
                     (let ((r (type-specifier-range (cadr form))))
                       (or r (sub (caddr form))))))
           (if (and (= (length form) 4)
                    (let ((a (sub (caddr form))) (b (sub (cadddr form))))
                      (and a b (list (min (car a) (car b)) (max (cadr a) (cadr b)))))))
           (progn (and (cdr form) (sub (car (last form)))))
           ((let let*) (and (cdr form) (proper-list-p (cadr form))
                            (range-of-binding (car form) (cadr form) (cddr form) env assumed vars)))
           (t
            (cond ((and (eq (car form) 'logand) (cdr form) (system-operator-p 'logand))
                   ;; Within the least non-negative range of an argument,
                   ;; whatever the others are.
                   (let ((ranges (mapcar #'sub (cdr form))))
                     (if (every #'identity ranges)
                         (let ((ops (word-operation-ranges form #'sub)))
                           (and ops (word-range 'logand (cdr ops) nil)))
                         (let ((his (mapcar #'cadr (remove-if-not #'(lambda (r) (and r (>= (car r) 0))) ranges))))
                           (and his (list 0 (reduce #'min his)))))))
                  ((word-operation-ranges form #'sub)
                   (let ((ranges (word-operation-ranges form #'sub)))
                     (word-range (car form) (cdr ranges) (car ranges))))
                  ((division-range form #'sub))
                  ((expt-range form #'sub))
                  ((inline-range form env assumed vars))
                  ((cmp-macro-function (car form))
                   (multiple-value-bind (expansion ok) (scan-expansion form)
                     (and ok (sub expansion))))
                  ((or (closed-p) (special-form-p (car form))
                       (some #'(lambda (e) (and (consp e) (mentions-p (car e) form))) env))
                   nil)
                  (t (type-interval (scan-type form assumed vars)))))))))))

;; The range of (EXPT base power) of an integer base of at least 1 and a
;; power of at least 0, by RANGE-OF, or NIL: it rises with each, so that
;; its ends are those of the ends, where they lie within a word.
(defun expt-range (form range-of)
  (when (and (eq (car form) 'expt) (= (length form) 3) (system-operator-p 'expt))
    (let ((b (funcall range-of (cadr form))) (e (funcall range-of (caddr form))))
      (when (and b e (>= (car b) 1) (>= (car e) 0)
                 ;; b^e is at most 2^(e * length(b - 1)).
                 (<= (* (integer-length (1- (cadr b))) (cadr e)) 62))
        (list (expt (car b) (car e)) (expt (cadr b) (cadr e)))))))

;; The declared ranges of the declarations at the head of BODY, as (name
;; . range), a special declaration giving NIL; and the forms after them.
(defun declared-ranges (body)
  (let ((ranges nil) (specials nil))
    (loop
      (unless (and (consp body) (consp (car body)) (eq (caar body) 'declare)) (return))
      (dolist (spec (cdr (pop body)))
        (when (and (consp spec) (proper-list-p spec))
          (cond ((eq (car spec) 'special)
                 (setq specials (append (cdr spec) specials)))
                ((and (eq (car spec) 'type) (consp (cdr spec)))
                 (let ((r (type-specifier-range (cadr spec))))
                   (dolist (n (cddr spec)) (push (cons n r) ranges))))
                ((member (car spec) *type-declaration-heads*)
                 (let ((r (type-specifier-range (car spec))))
                   (dolist (n (cdr spec)) (push (cons n r) ranges))))))))
    (dolist (n specials) (push (cons n nil) ranges))
    (values ranges body)))

;; The range of the value of a LET or LET* (HEAD) of BINDINGS and BODY.
(defun range-of-binding (head bindings body env assumed vars)
  (multiple-value-bind (declared forms) (declared-ranges body)
    (let ((inner env) (rest bindings))
      (dolist (b bindings)
        (pop rest)
        (let* ((name (if (consp b) (car b) b))
               (d (assoc name declared))
               (range (cond ((not (symbolp name)) (return-from range-of-binding nil))
                            ((si::specialp name) nil)
                            (d (cdr d))
                            ((or (may-assign-p name (cons 'progn forms))
                                 (and (eq head 'let*) (may-assign-p name (cons 'progn (mapcan #'let-binding-init rest)))))
                             nil)
                            (t (scan-range (car (let-binding-init b))
                                           (if (eq head 'let*) inner env) assumed vars)))))
          (push (cons name range) inner)))
      (and forms (scan-range (car (last forms)) inner assumed vars)))))

;; The range of the value of FORM, a call of a function that is expanded in
;; line, from its definition, or NIL.
(defun inline-range (form env assumed vars)
  (let ((fname (car form)))
    (when (and (inline-wanted-p fname) (system-operator-p fname))
      (multiple-value-bind (definition symbols) (known-definition fname)
        (when (and definition
                   (every #'(lambda (p) (and (symbolp p) (not (member p lambda-list-keywords))))
                          (car definition))
                   (= (length (car definition)) (length (cdr form)))
                   (not (definition-captured-p definition symbols))
                   ;; Nor may a name bound around the call capture it.
                   (notany #'(lambda (sym)
                               (and (not (member sym (car definition)))
                                    (or (member sym *scan-names*) (member sym *scan-bound*)
                                        (assoc sym (remove :closed env)))))
                           symbols)
                   (not (mentions-p 'return-from (cdr definition)))
                   (not (mentions-p 'return (cdr definition))))
          (let ((body (cdr definition)))
            (when (and (stringp (car body)) (cdr body)) (pop body))
            (multiple-value-bind (declared forms) (declared-ranges body)
              (let ((params (list :closed)))
                (mapc #'(lambda (p arg)
                          (let ((d (assoc p declared)))
                            (push (cons p (cond ((si::specialp p) nil)
                                                (d (cdr d))
                                                ((may-assign-p p (cons 'progn forms)) nil)
                                                (t (scan-range arg env assumed vars))))
                                  params)))
                      (car definition) (cdr form))
                (and forms (scan-range (car (last forms)) params assumed vars))))))))))

;;; Pass 2

(defun can-be-replaced (var body)
  (and (or (eq (var-kind var) 'lexical)
           (and (eq (var-kind var) 'object) (< (var-register var) *register-min*)))
       (null (var-ref-ccb var))
       (not (eq (var-loc var) 'clb))
       (not (member var (info-changed-vars (c1form-info body))))))

(defun can-be-replaced* (var body forms)
  (and (can-be-replaced var body)
       (dolist (form forms t)
         (when (member var (info-changed-vars (c1form-info form))) (return nil)))))

(defvar *c-variable-kinds* '(fixnum int64 character long-float short-float complex-long-float object integer dual))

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
  (let ((kind (bound-var-kind var (c2var-kind var))))
    (when kind
      (setf (var-kind var) kind (var-loc var) (next-cvar))
      t)))

;; The location that stands for a variable bound to the variable SRC when
;; it may replace it, else NIL.
(defun replacing-location (src body replaceable)
  (when (and replaceable
             (member (var-kind src) '(lexical replaced object))
             (null (var-ref-ccb src))
             (not (member src (info-changed-vars (c1form-info body)))))
    (case (var-kind src)
      (lexical (list 'vs (var-ref src)))
      (replaced (var-loc src))
      (t (list 'cvar (var-loc src))))))

;; An INT64 variable bound to a constant of BOXED-WORD-CONSTANT that
;; neither BODY nor the later inits FORMS assign gives the constant where
;; it is read as an object.
(defun note-boxed-word-constant (var init body forms)
  (when (and (eq (var-kind var) 'int64)
             (notany #'(lambda (form) (member var (info-changed-vars (c1form-info form))))
                     (cons body forms)))
    (setf (var-box var) (boxed-word-constant init))))

(defun replace-var (var loc)
  (setf (var-kind var) 'replaced (var-loc var) loc))

(defun location-form-p (form) (eq (c1form-kind form) 'location))

;; A double-float constant, written unboxed where a double is wanted and as
;; its one object anywhere else.
(defun double-constant-form-p (form)
  (and (location-form-p form) (loc-head-p (c1-location-loc form) 'long-float-value)))

;; Whether VAR, bound to the c1 INIT, stands for a double-float constant
;; that pass 1 typed it by: a variable nothing assigns (REPLACEABLE) gives
;; way to the constant rather than living in a C variable of its own, so
;; that its uses as an object are the constant's object, as the
;; interpreter's are, instead of a fresh box each.
(defun replaced-by-double-constant-p (var init replaceable)
  (and replaceable (double-constant-form-p init) (eq (var-type var) 'long-float)))
(defun var-form-p (form) (eq (c1form-kind form) 'var))

;; A reference to a variable typed by the array MAKE-ARRAY made for it.
(defun made-var-form-p (form) (and (var-form-p form) (var-made (car (c1-var-vref form)))))

;; A call of MAKE-ARRAY whose result's type is known (MADE-ARRAY-TYPE).
(defun made-array-form-p (form)
  (and (eq (c1form-kind form) 'call-global) (eq (c1-call-global-fname form) 'make-array)
       (held-type-p (info-type (c1form-info form)))))

(defun c2let (vars inits body)
  (let ((*unwind-exit* *unwind-exit*) (*vs* *vs*) (*clink* *clink*) (*ccb-vs* *ccb-vs*)
        (initials nil) (bindings nil) (specials nil))
    (do ((vs vars (cdr vs)) (is inits (cdr is))) ((endp vs))
      (let ((var (car vs)) (init (car is)))
        (block placed
          (when (replaced-by-double-constant-p var init (can-be-replaced var body))
            (replace-var var (c1-location-loc init))
            (return-from placed))
          (cond ((c2let-kind var))
                ((eq (var-kind var) 'down) (unless (typep (var-loc var) 'fixnum) (vesk-error)))
                (t (setf (var-ref var) (vs-push))))
          (when (member (var-kind var) *unboxed-kinds*)
            (note-boxed-word-constant var init body nil)
            ;; A float bound here takes its value unchecked (wt-float-var-value).
            (setf (var-unchecked var) t)
            (push (list init (list 'var var nil)) initials)
            (return-from placed))
          (when (location-form-p init)
            (let ((loc (c1-location-loc init)))
              (if (can-be-replaced var body)
                  (replace-var var loc)
                  (push (list var loc) bindings)))
            (return-from placed))
          (when (var-form-p init)
            (let ((src (car (c1-var-vref init))))
              (unless (or (args-info-changed-vars src (cdr is))
                          (and (member (var-kind src) '(special global))
                               (member (var-name src) specials)))
                (let ((loc (replacing-location src body (can-be-replaced var body))))
                  (if loc
                      (replace-var var loc)
                      (push (list var (cons 'var (c1-var-vref init))) bindings)))
                (return-from placed))))
          (case (var-kind var)
            ((object dual) (push (list init (list 'var var nil)) initials))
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
            ((replaced-by-double-constant-p var init (can-be-replaced* var body (cdr is)))
             (replace-var var (c1-location-loc init)))
            ((c2let-kind var)
             (note-boxed-word-constant var init body (cdr is))
             (when (eq (var-kind var) 'object)
               (cond ((and (location-form-p init) (can-be-replaced* var body (cdr is)))
                      (replace-var var (c1-location-loc init)))
                     ((var-form-p init)
                      (let ((src (car (c1-var-vref init))))
                        (unless (args-info-changed-vars src (cdr is))
                          (let ((loc (replacing-location src body
                                                         (can-be-replaced* var body (cdr is)))))
                            (when loc (replace-var var loc)))))))))
            ((location-form-p init)
             (cond ((can-be-replaced* var body (cdr is)) (replace-var var (c1-location-loc init)))
                   ((eq (var-kind var) 'down)
                    (unless (typep (var-loc var) 'fixnum) (baboon)))
                   (t (give-slot))))
            ((var-form-p init)
             (let* ((src (car (c1-var-vref init)))
                    (loc (and (not (args-info-changed-vars src (cdr is)))
                              (replacing-location src body
                                                  (can-be-replaced* var body (cdr is))))))
               (if loc (replace-var var loc) (give-slot))))
            (t (give-slot))))))
    (let ((block-p (write-block-open vars)))
      (mapc #'(lambda (var init)
                (cond ((member (var-kind var) *c-variable-kinds*)
                       (setf (var-unchecked var) t)
                       (let ((*value-to-go* (list 'var var nil))) (c2expr* init)))
                      ((eq (var-kind var) 'replaced))
                      ((location-form-p init) (c2bind-loc var (c1-location-loc init)))
                      ((var-form-p init) (c2bind-loc var (cons 'var (c1-var-vref init))))
                      (t (c2bind-init var init))))
            vars inits)
      (c2expr body)
      (when block-p (wt "}")))))

;;; STACK-LET: a binding to (CONS a b) or (LIST a) gets its cons in the C
;;; block of the form, on the machine stack, for the extent of the block.

(defmacro stack-let (&rest rest) `(let ,@rest))

;; Where nothing is open-coded (safety 3) it is a LET.
(defun c1stack-let (args)
  (unless (inline-possible 'stack-cons)
    (return-from c1stack-let (c1expr (cons 'let args))))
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
      (make-c1-stack-let (c1form-info let-form) cvars let-form))))

(defun c2stack-let (cvars let-form)
  (let ((m (next-cvar)))
    (wt-nl "{Cons_Macro" m ";")
    (c2expr let-form)
    (wt "}")
    (wt-h "#define Cons_Macro" m (format nil " struct cons ~{STcons~a ~^,~};" cvars))))

(si::putprop 'stack-cons
             (list (make-inline-entry
                    '(fixnum t t) t '()
                    (concatenate 'string "(STcons#0.t=t_cons,STcons#0.m=0,STcons#0.c_car=(#1),"
                                 (string #\Newline) (make-string 14 :initial-element #\Space)
                                 "STcons#0.c_cdr=(#2),(object)&STcons#0)")))
             'inline-always)

(dolist (x '((let . c1let) (let* . c1let*) (stack-let . c1stack-let)))
  (si::putprop (car x) (cdr x) 'c1special))
