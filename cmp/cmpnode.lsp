;;; cmpnode.lsp: every kind of c1 form, defined once.  A c1 form is a list
;;; (KIND INFO . ARGS) whose arguments have a fixed meaning per kind; each
;;; kind is declared here with the names of its arguments and the pass-2
;;; handler that C2EXPR applies to them.  The declaration makes the
;;; constructor MAKE-C1-NAME (INFO and the arguments, in order) and one
;;; reader C1-NAME-ARG per argument, all macros that open into the list
;;; operations a hand-written form would use (LIST, CADDR, CADDDR, CAR of
;;; CDDDDR), so that the forms stay plain lists and reading one costs no
;;; call.  The readers are places: SETF of one changes the form.  A kind
;;; built in two shapes (a function object is a call form without its
;;; arguments) has its last arguments after &OPTIONAL: the constructor
;;; leaves out those not given.
;;; The lambda form of a lambda expression (KIND LAMBDA) has its readers
;;; beside its maker, LAMBDA-INFO and its kin in cmplam.lsp.

(in-package "COMPILER")

;; The reader of the element at INDEX of the list FORM (0 for its CAR):
;; the second to fourth by CADR, CADDR and CADDDR, those after them by CAR
;; of CDDDDR and of its CDRs.  The readers of c1 forms and of locations
;; (cmploc.lsp) open into these.
(defun list-element-reader (index form)
  (case index
    (0 (list 'car form))
    (1 (list 'cadr form))
    (2 (list 'caddr form))
    (3 (list 'cadddr form))
    (t (let ((tail (list 'cddddr form)))
         (dotimes (i (- index 4)) (setq tail (list 'cdr tail)))
         (list 'car tail)))))

;; (DEFC1FORM KIND (ARG ... [&OPTIONAL ARG ...]) &KEY NAME C2 WHOLEC2):
;; NAME, KIND by default, names the constructor and the readers; C2 is the
;; handler applied to the arguments after the INFO, WHOLEC2 one called
;; with the whole form.  A second shape of a kind whose handler is
;; declared with its first gives neither.
(defmacro defc1form (kind args &key (name kind) c2 wholec2)
  (let* ((optional (cdr (member '&optional args)))
         (required (ldiff args (member '&optional args)))
         (prefix (concatenate 'string "C1-" (symbol-name name) "-"))
         (maker (intern (concatenate 'string "MAKE-C1-" (symbol-name name))))
         (position 0)
         (forms nil))
    (push (list 'defmacro maker
                (append '(info) required (and optional '(&rest more)))
                (list 'c1form-constructor (list 'quote kind) (cons 'list (cons 'info required))
                      (if optional 'more nil) (length optional)))
          forms)
    (dolist (field (append required optional))
      (push (list 'defmacro (intern (concatenate 'string prefix (symbol-name field))) '(form)
                  (list 'list-element-reader (+ position 2) 'form))
            forms)
      (setq position (1+ position)))
    (when c2 (push (list 'si::putprop (list 'quote kind) (list 'quote c2) ''c2) forms))
    (when wholec2 (push (list 'si::putprop (list 'quote kind) (list 'quote wholec2) ''wholec2) forms))
    (cons 'progn (nreverse forms))))

;; The expansion of a constructor: the list of KIND, the INFO and the
;; required arguments ARGS, then the first of the optional ones that are
;; given (MORE, at most MAX of them).
(defun c1form-constructor (kind args more max)
  (when (> (length more) max)
    (error "The c1 form ~s takes at most ~s more arguments." kind max))
  (list* 'list (list 'quote kind) (append args more)))

;; The kind of a c1 form, and the list of its arguments after the INFO.
(defmacro c1form-kind (form) (list 'car form))
(defmacro c1form-args (form) (list 'cddr form))

;; A form of KIND, a kind chosen when the compiler runs among kinds
;; declared with the same arguments (LET and LET*, AND and OR, MEMBER!2 and
;; ASSOC!2, RPLACA and RPLACD, MAPCAR, MAPC and MAPCAN).
(defmacro make-c1form (kind info &rest args) (list* 'list kind info args))

;; A copy of FORM, a variable, with INFO in place of its own.
(defmacro c1form-with-info (form info)
  (list 'list* (list 'c1form-kind form) info (list 'c1form-args form)))

;;; Values, variables and sequencing

;; A value at a location (cmploc.lsp).
(defc1form location (loc) :c2 c2location)
;; A reference of a variable: VREF is (VAR-record ccb).
(defc1form var (vref) :c2 c2var)
(defc1form progn (forms) :c2 c2progn)
(defc1form setq (vref form) :c2 c2setq)
(defc1form psetq (vrefs forms) :c2 c2psetq)
(defc1form progv (symbols values body) :c2 c2progv)
(defc1form compiler-let (symbols values body) :c2 c2compiler-let)
;; A body whose declarations DECLS still matter in pass 2 (cmpenv.lsp).
(defc1form decl-body (decls body) :c2 c2decl-body)

;;; Calls (cmpcall.lsp, cmpflet.lsp)

;; A call of a global function; without FORMS, the global function as a
;; function object.  C2EXPR calls C2CALL-GLOBAL itself, with the form's
;; type.
(defc1form call-global (fname &optional forms))
;; A local function, FD being (FUN-record ccb): its FUN record and whether
;; it is reached across a closure boundary.  With FORMS, a call of it;
;; without, what C1LOCAL-FUN says of it, and the function as a function
;; object.
(defc1form call-local (fd &optional forms) :c2 c2call-local)
;; A call of a lambda expression; without FORMS, the lambda expression as
;; a function object.
(defc1form call-lambda (lambda-form &optional forms) :c2 c2call-lambda)
;; Any other function object: the c1 form of the expression giving it.
(defc1form ordinary (form))
;; FUNCALL of a function object, with the location of the function when
;; it is already known.
(defc1form funcall (funob forms &optional loc) :wholec2 c2funcall-aux)
(defc1form function (funob) :c2 c2function)
(defc1form apply (funob forms) :c2 c2apply)
;; APPLY of a lambda expression, its parameters bound from TEMP.
(defc1form apply-optimize (temp requireds rest body) :c2 c2apply-optimize)
(defc1form flet (local-funs closures body) :c2 c2flet)
(defc1form labels (local-funs closures body) :c2 c2labels)

;;; Conditionals (cmpif.lsp)

;; FMLA is a test formula of FMLA-AND, FMLA-OR and FMLA-NOT over c1 forms.
(defc1form if (fmla then else) :c2 c2if)
(defc1form and (forms) :c2 c2and)
(defc1form or (forms) :c2 c2or)
;; CLAUSES are (keys . body-form).
(defc1form case (key-form clauses default) :c2 c2case)

;;; Bindings (cmplet.lsp, cmpmulti.lsp)

(defc1form let (vars inits body) :c2 c2let)
(defc1form let* (vars inits body) :c2 c2let*)
(defc1form stack-let (cvars let-form) :c2 c2stack-let)
(defc1form values (forms) :c2 c2values)
(defc1form multiple-value-call (funob forms) :c2 c2multiple-value-call)
(defc1form multiple-value-prog1 (form forms) :c2 c2multiple-value-prog1)
(defc1form multiple-value-setq (vrefs form) :c2 c2multiple-value-setq)
(defc1form multiple-value-bind (vars init body) :c2 c2multiple-value-bind)

;;; Control transfer (cmpblock.lsp, cmptag.lsp, cmpcatch.lsp)

(defc1form block (blk body) :c2 c2block)
(defc1form return-from (blk clb ccb value) :c2 c2return-from)
(defc1form tagbody (clb ccb body) :c2 c2tagbody)
(defc1form go (clb ccb tag) :c2 c2go)
(defc1form si::switch (key clb ccb body) :c2 c2switch)
(defc1form catch (tag body) :c2 c2catch)
(defc1form unwind-protect (form cleanup) :c2 c2unwind-protect)
(defc1form throw (tag value) :c2 c2throw)

;;; Open-coded functions (cmpfun.lsp, cmpmap.lsp, cmpeval.lsp, cmpword.lsp)

(defc1form princ (object vv stream) :c2 c2princ)
(defc1form get (forms) :c2 c2get)
(defc1form rplaca (forms) :c2 c2rplaca)
(defc1form rplacd (forms) :c2 c2rplacd)
;; TEST is EQ, EQL, EQUAL or FUNCALL (the first argument is a predicate).
(defc1form member!2 (test forms) :c2 c2member!2)
(defc1form assoc!2 (test forms) :c2 c2assoc!2)
(defc1form list-nth-immediate (n forms) :c2 c2list-nth-immediate)
;; CAR-P tells MAPCAR from MAPLIST, MAPC from MAPL, MAPCAN from MAPCON.
(defc1form mapcar (funob car-p forms) :c2 c2mapcar)
(defc1form mapc (funob car-p forms) :c2 c2mapc)
(defc1form mapcan (funob car-p forms) :c2 c2mapcan)
(defc1form structure-ref (form slot index sd) :c2 c2structure-ref)
(defc1form structure-set (form slot index value sd) :c2 c2structure-set)
;; Arithmetic in machine words: ENTRY is the inline entry, WORD, when the
;; form has one, the tree the word templates were made from.
(defc1form modular-integer (entry forms &optional word) :c2 c2modular-integer)
