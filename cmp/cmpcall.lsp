;;; cmpcall.lsp: calls.  A call of a global function becomes, in this
;;; order of preference, an iteration (a self call in tail position), an
;;; inline template, a direct call of a known C entry, a call through the
;;; symbol, or a call through a link cell of the file.  Each link cell
;;; starts out pointing at a small trampoline, written at the end of the C
;;; text, that asks the runtime to resolve the cell on the first call.
;;; Function objects computed at run time are called through the runtime,
;;; or directly when they take native arguments.

(in-package "COMPILER")

;; Call a function object of at most one wanted value through the
;; native-call test expression.
(defvar *use-sfuncall* t)
;; NIL, or a function that writes the call of the function object at a
;; location instead of super_funcall_no_event.
(defvar *super-funcall* nil)
;; Call every global function through its symbol.
(defvar *ifuncall* nil)

;; The destinations that make a call the value of the whole function.
(defvar *tail-exits*
  '(return return-fixnum return-int64 return-character return-short-float return-long-float
    return-object))

;; The types a native-argument link cannot carry, and the most arguments
;; it carries.
(defvar *non-link-types* '(character boolean long-float short-float))
(defconstant *link-args-limit* 63)

;; The C type of an argument or result of a native-argument link: a C int
;; for a fixnum type, as the argument descriptor says, else an object.
(defun link-c-type (type)
  (if (and (not (eq type t)) (type>= 'fixnum type)) "int " "object "))

;;; Pass 1 of function operands

;; The expander of a local macro NAME; NIL when a local function of that
;; name hides the global definitions; else the global macro, if any.
(defun cmp-macro-function (name)
  (let ((local (local-definition name)))
    (cond ((consp local) (cadr local))
          (local nil)
          (t (macro-function name)))))

;; The innermost local definition of NAME: a local macro's (name expander),
;; a local function's FUN, or NIL.  Nothing is marked used.
(defun local-definition (name)
  (dolist (f *funs* nil)
    (when (if (consp f) (eq (car f) name) (and (fun-p f) (eq (fun-name f) name)))
      (return f))))

;; The operand named by X of (QUOTE x) or (FUNCTION x); NIL when X is
;; neither a lambda expression nor a symbol.  A quoted lambda expression
;; is closed in the null lexical environment, and a quoted symbol names the
;; global function, never a local one.  A local function's call may change
;; any variable it closes over, as its direct call may.
(defun c1funob-named (x quoted)
  (cond
    ((and (consp x) (eq (car x) 'lambda) (consp (cdr x)))
     (let ((lambda-form
             (if quoted
                 (let ((*vars* nil) (*funs* nil) (*blocks* nil) (*tags* nil))
                   (c1lambda-expr (cdr x)))
                 (c1lambda-expr (cdr x)))))
       (make-c1-call-lambda (lambda-info lambda-form) lambda-form)))
    ((symbolp x)
     (let ((fd (and (not quoted) (c1local-fun x))))
       (if (and (consp fd) (eq (c1form-kind fd) 'call-local))
           (make-c1-call-local (make-info :sp-change t) (c1-call-local-fd fd))
           (make-c1-call-global (make-info :sp-change (not (get x 'no-sp-change))) x))))))

(defun c1funob (fun)
  (when (and (consp fun) (symbolp (car fun)) (cmp-macro-function (car fun)))
    (setq fun (cmp-macroexpand fun)))
  (or (and (consp fun) (member (car fun) '(quote function))
           (consp (cdr fun)) (null (cddr fun))
           (c1funob-named (cadr fun) (eq (car fun) 'quote)))
      (let ((c (c1expr fun)) (info (make-info :sp-change t)))
        (add-info info (c1form-info c))
        (make-c1-ordinary info c))))

;;; Pass 1 of calls expanded in line

;; A call of a global function declared or proclaimed INLINE whose
;; definition the compiler knows becomes the application of a lambda
;; expression of that definition: its lambda list, its declarations, and
;; its body in a block of its name, so that the declared types of its
;; parameters reach its arithmetic.  The definition known is the last one
;; this file made before the call (*INLINE-DEFINITIONS*), else the one
;; kept by a compiled DEFUN while the name was proclaimed INLINE, as long
;; as the function it defined is still the name's.  A later definition
;; changes no call compiled before it.

(defun inline-wanted-p (fname)
  (and (not *compiler-push-events*)
       (not (member fname *notinline*))
       (not (member fname *inline-expanding*))
       (or (member fname *inline-declared*)
           (and (get fname 'cmp-inline) (not (get fname 'cmp-notinline))))))

;; The symbols of the tree X, or :OPAQUE when X holds anything but conses,
;; symbols of a package, numbers, characters and strings: the definition
;; is then never kept in a compiled file, where such an object would not
;; read back as itself.
(defun definition-symbols (x)
  (let ((symbols nil) (seen (make-hash-table :test 'eq :size 64)))
    (labels ((walk (x)
               (loop
                 (cond ((consp x)
                        (when (gethash x seen) (return))
                        (setf (gethash x seen) t)
                        (walk (car x))
                        (setq x (cdr x)))
                       ((symbolp x)
                        (unless (or (null x) (symbol-package x)) (throw 'opaque :opaque))
                        (pushnew x symbols)
                        (return))
                       ((or (numberp x) (characterp x) (stringp x)) (return))
                       (t (throw 'opaque :opaque))))))
      (catch 'opaque (walk x) symbols))))

;; The definition of FNAME an expansion may use, and the symbols it uses.
(defun known-definition (fname)
  (let ((entry (assoc fname *inline-definitions*)))
    (cond (entry
           (unless (caddr entry) (setf (caddr entry) (list (definition-symbols (cadr entry)))))
           (values (cadr entry) (car (caddr entry))))
          (t (let ((kept (get fname 'si::inline-expansion)))
               (when (and (consp kept) (fboundp fname) (eq (car kept) (symbol-function fname)))
                 (values (cadr kept) (cddr kept))))))))

;; Whether a lambda list takes N arguments, by the counts of its required
;; and optional parameters.
(defun lambda-list-takes-p (lambda-list n)
  (let ((least 0) (optionals 0) (state :required))
    (dolist (x lambda-list)
      (case x
        (&optional (setq state :optional))
        ((&rest &key &allow-other-keys) (return-from lambda-list-takes-p (<= least n)))
        (&aux (return))
        (t (if (eq state :required) (incf least) (incf optionals)))))
    (<= least n (+ least optionals))))

;; Whether the environment of the call gives a name the definition uses a
;; meaning of its own: a local function or macro, or a lexical variable
;; other than a parameter of the definition, which would capture the
;; definition's free reference.
(defun definition-captured-p (definition symbols)
  (let ((parameters (remove-if-not #'symbolp (mapcar #'(lambda (p) (if (consp p) (car p) p))
                                                     (car definition)))))
    (or (eq symbols :opaque)
        (dolist (f *funs* nil)
          (let ((name (cond ((consp f) (car f)) ((fun-p f) (fun-name f)))))
            (when (and name (member name symbols)) (return t))))
        (dolist (v *vars* nil)
          (when (and (var-p v) (eq (var-kind v) 'lexical) (member (var-name v) symbols)
                     (not (member (var-name v) parameters)))
            (return t))))))

;; The c1 form of the call of FNAME expanded in line, or NIL.
(defun c1inline-call (fname args)
  (when (inline-wanted-p fname)
    (multiple-value-bind (definition symbols) (known-definition fname)
      (when (and definition
                 (lambda-list-takes-p (car definition) (length args))
                 (not (definition-captured-p definition symbols)))
        (let ((body (cdr definition)) (head nil))
          ;; The declarations and the documentation stay in front.
          (loop
            (if (or (and (stringp (car body)) (cdr body))
                    (and (consp (car body)) (eq (caar body) 'declare)))
                (push (pop body) head)
                (return)))
          (let* ((info (make-info :sp-change t))
                 (forms (c1args args info))
                 (lambda-form
                   ;; The definition's own warnings were given where it was.
                   (let ((*inline-expanding* (cons fname *inline-expanding*))
                         (*suppress-compiler-warnings* t))
                     (c1lambda-expr (list* (car definition)
                                           (append (nreverse head)
                                                   (list (list* 'block fname body))))))))
            ;; A variable bound to a parameter of an integer type within a
            ;; word is read as a word: a DUAL one gives its word unboxed.
            (mapc #'(lambda (param form)
                      (when (and (var-p param) (var-form-p form) (type-interval (var-type param)))
                        (note-word-use (car (c1-var-vref form)) 'read)))
                  (ll-requireds (lambda-list lambda-form)) forms)
            (add-info info (lambda-info lambda-form))
            (setf (info-type info) (info-type (c1form-info (lambda-body lambda-form))))
            (cmpnote "The call of ~s was expanded in line." fname)
            (make-c1-call-lambda info lambda-form forms)))))))

;;; Pass 2: arguments on the value stack

;; Each argument into a new slot; vs_base and vs_top then frame them.  A
;; non-NIL atom says they are pushed already.
(defun push-args (args)
  (cond ((null args) (wt-nl "vs_base=vs_top;"))
        ((consp args)
         (let* ((*vs* *vs*) (base *vs*))
           (push-args-lispcall args)
           (wt-nl "vs_top=(vs_base=base+" base ")+" (- *vs* base) ";")
           (base-used)))))

(defun push-args-lispcall (args)
  (dolist (form args)
    (let ((*value-to-go* (list 'vs (vs-push))))
      (c2expr* form))))

;; The global function FNAME fetched into a new slot, safely when the
;; safety level asks for it.
(defun wt-fetch-function (fname)
  (let ((slot (list 'vs (vs-push))) (i (add-symbol fname)))
    (if *safe-compile*
        (wt-nl slot "=symbol_function(VV[" i "]);")
        (wt-nl slot "=VV[" i "]->s.s_gfdef;"))
    slot))

;; Fixes the function of FUNOB before the arguments are computed: the
;; slot that holds it, or NIL when the call needs no function object.
(defun save-funob (funob)
  (case (c1form-kind funob)
    ((call-lambda call-quote-lambda call-local) nil)
    (call-global
     (let ((fname (c1-call-global-fname funob)))
       (if (and (inline-possible fname)
                (or (get fname 'lfun) (get fname 'ufun) (assoc fname *global-funs*)))
           nil
           (wt-fetch-function fname))))
    (ordinary
     (let ((slot (list 'vs (vs-push))))
       (let ((*value-to-go* slot)) (c2expr* (c1-ordinary-form funob)))
       slot))
    (t (baboon))))

;;; Pass 2: calls of function operands

(defun c2funcall (funob args &optional loc info)
  (case (c1form-kind funob)
    (call-global (c2call-global (c1-call-global-fname funob) args loc t))
    (call-local (c2call-local (c1-call-local-fd funob) args))
    (call-lambda (c2call-lambda (c1-call-lambda-lambda-form funob) args))
    (ordinary
     (let ((*vs* *vs*) (form (c1-ordinary-form funob)))
       (if (and (listp args) *use-sfuncall*
                (or (eq *value-to-go* 'trash)
                    (and (consp *value-to-go*) (eq (car *value-to-go*) 'var))
                    (and info (equal (info-type info) '(values t)))))
           (c2funcall-sfun form args info)
           (progn
             (unless loc
               (unless (listp args) (baboon))
               (setq loc
                     (cond ((eq (c1form-kind form) 'location) (c1-location-loc form))
                           ((and (eq (c1form-kind form) 'var)
                                 (not (args-info-changed-vars (car (c1-var-vref form)) args)))
                            (cons 'var (c1-var-vref form)))
                           (t (let ((slot (list 'vs (vs-push))))
                                (let ((*value-to-go* slot)) (c2expr* form))
                                slot)))))
             (push-args args)
             (cond (*compiler-push-events* (wt-nl "super_funcall(" loc ");"))
                   (*super-funcall* (funcall *super-funcall* loc))
                   (t (wt-nl "super_funcall_no_event(" loc ");")))
             (unwind-exit 'fun-val)))))
    (t (baboon))))

(defun c2funcall-aux (form)
  (c2funcall (c1-funcall-funob form) (c1-funcall-forms form) (c1-funcall-loc form) (c1form-info form)))

;; A function object called with native arguments, as one C expression.
(defun c2funcall-sfun (form args info)
  (declare (ignore info))
  (let ((*inline-blocks* 0))
    (unwind-exit (get-inline-loc (list (make-list (1+ (length args)) :initial-element t)
                                       t 3 'fcalln-inline)
                                 (cons form args)))
    (close-inline-blocks)))

;; The most arguments of a FUNCALL that calls a value-stack function in line.
(defconstant *cfun-funcall-args-limit* 4)

;; A function object that takes exactly these arguments as objects and
;; returns an object is called directly; a function of variable arguments
;; directly with the count in fcall.argd; anything else through fcalln.
;; Unless space matters most, a value-stack function (the kind DEFUN makes)
;; on a few arguments is called in line, as fcalln would call it.
(defun fcalln-inline (&rest locs)
  (let ((fun (car locs)) (n (length (cdr locs))) (direct (< *space* 3)))
    (wt "(")
    (unless (and (consp fun) (eq (car fun) 'var))
      (let ((m (cs-push)))
        (wt-nl "V" m " = " fun ",")
        (setq fun (list 'cvar m))))
    (when (and direct (<= n *cfun-funcall-args-limit*))
      (wt-nl "type_of(" fun ")==t_cfun ? CMPfcall_cfun" n "(" fun)
      (dolist (loc (cdr locs)) (wt "," loc))
      (wt ") :"))
    (wt-nl "(type_of(" fun ") == t_sfun && (" fun ")->sfn.sfn_argd==" n " ?"
           "(*(object (*)())((" fun ")->sfn.sfn_self)):")
    (when direct
      (wt-nl "(fcall.argd=" n ",type_of(" fun ")==t_vfun) ?")
      (wt-nl "(*(object (*)())((" fun ")->sfn.sfn_self)):"))
    (wt-nl "(fcall.fun=(" fun "),")
    (unless direct (wt "fcall.argd=" n ","))
    (wt "fcalln))(")
    (wt-list (cdr locs))
    (wt "))")))

;; A lambda expression applied in place: through its lambda entry code
;; when it parses optional, rest or keyword arguments, else as a LET.  The
;; entry code takes its parameters from the slots the arguments were
;; pushed into, as a function's entry takes them from its frame.
(defun c2call-lambda (lambda-form args)
  (let ((lambda-list (lambda-list lambda-form)) (body (lambda-body lambda-form)))
    (if (or (not (ll-requireds-only-p lambda-list)) (not (listp args)))
        (let* ((*vs* *vs*) (base *vs*))
          (when (listp args)
            (push-args-lispcall args)
            (when (need-to-set-vs-pointers lambda-list)
              (wt-nl "vs_top=(vs_base=base+" base ")+" (- *vs* base) ";")
              (base-used))
            (setq *vs* base))
          (c2lambda-expr lambda-list body))
        (let ((requireds (ll-requireds lambda-list)))
          (unless (= (length args) (length requireds))
            (cmperr "Calling lambda with ~a args not ~a" (length args) (length requireds)))
          (c2let requireds args body)))))

;;; Pass 2: calls of global functions

;; The argument FORM of a self tail call, as the value of the parameter
;; VAR that it becomes: a call whose value VAR's declaration makes a
;; fixnum or float is compiled as one, as an assignment to VAR would be.
(defun narrow-to-parameter (var form)
  (narrow-to-type (var-type var) form))

(defun narrow-to-type (type form)
  (if (and (eq (c1form-kind form) 'call-global) (member (info-type (c1form-info form)) '(t integer))
           (member type '(fixnum character long-float short-float)))
      (let ((info (copy-info (c1form-info form))))
        (setf (info-type info) type)
        (c1form-with-info form info))
      form))

;; Whether every value of the call of FNAME is wanted where it goes, and
;; the function may give more than one: an inline entry gives only the
;; first (a call of FLOOR whose value THE makes a fixnum still gives both
;; values to MULTIPLE-VALUE-LIST).
(defun values-beyond-inline-p (fname)
  (and (member *value-to-go* '(top return))
       (let ((type (get-return-type fname)))
         (and (consp type) (eq (car type) 'values)
              (or (cddr type) (member '* (cdr type)))))))

(defun tail-recursive-call-p (fname args)
  (and (listp args) *do-tail-recursion*
       (consp *tail-recursion-info*) (eq (car *tail-recursion-info*) fname)
       (member *exit* *tail-exits*)
       (tail-recursion-possible)
       (= (length args) (length (cdr *tail-recursion-info*)))))

(defun c2call-global (fname args loc return-type)
  (let ((*vs* *vs*) (fd nil))
    (cond
      ((not (inline-possible fname)) (c2call-unknown-global fname args loc nil))
      ((tail-recursive-call-p fname args)
       (let* ((*value-to-go* 'trash)
              (*exit* (next-label))
              (*unwind-exit* (cons *exit* *unwind-exit*)))
         (c2psetq (mapcar #'(lambda (v) (list v nil)) (cdr *tail-recursion-info*))
                  (mapcar #'narrow-to-parameter (cdr *tail-recursion-info*) args))
         (wt-label *exit*))
       (unwind-no-exit 'tail-recursion-mark)
       (wt-nl "goto TTL;")
       (cmpnote "Tail-recursive call of ~s was replaced by iteration." fname))
      ((and (listp args) (null loc) (not (values-beyond-inline-p fname))
            (word-entry-args-fit-p fname args)
            (setq fd (get-inline-info fname args return-type)))
       (let ((*inline-blocks* 0) (*restore-avma* *restore-avma*))
         (save-avma fd)
         (unwind-exit (get-inline-loc fd args) nil fname)
         (close-inline-blocks)))
      ((and (listp args) (null loc) (setq fd (native-call-entry fname args)))
       (let ((*inline-blocks* 0))
         (unwind-exit (get-inline-loc fd args) nil fname)
         (close-inline-blocks)))
      ((setq fd (let ((e (get fname 'lfun)))
                  (if (and e (kernel-entry-p e)) e (get fname 'ufun))))
       (check-fname-args fname args)
       (push-args args)
       (declare-entry fd)
       (wt-nl fd "();")
       (unwind-exit 'fun-val nil fname))
      ((and (listp args) (<= (length args) 9)
            (or *ifuncall* (get fname 'ifuncall))
            (cond ((eq *value-to-go* 'top) (format t "~%Called with top:~a" fname) nil)
                  (t (null loc))))
       (let ((*inline-blocks* 0))
         (unwind-exit (get-inline-loc (inline-proc fname args) args) nil fname)
         (close-inline-blocks)))
      ((and (listp args) (null loc) (setq fd (native-twin fname))
            (= (length args) (length (cddr fd))))
       (c2call-twin fname fd args))
      (t
       (push-args args)
       (let ((n (add-fast-link fname nil args)) (promise (twin-promised-kind fname)))
         (wt-nl "(void) (*Lnk" n ")(")
         (when (get fname 'proclaimed-closure) (wt "Lclptr" n))
         (wt ");")
         (if (and promise (not (member *value-to-go* '(top return trash))))
             ;; A call typed by a definition of the file (see C2CALL-TWIN).
             (let ((m (cs-push)))
               (wt-nl "V" m "=" (twin-check promise) "vs_base[0]);")
               (unwind-exit (list 'cvar m) nil fname))
             (unwind-exit 'fun-val nil fname)))))))

;; A call of a function of the file that has a native entry: the entry is
;; called with the arguments in C while the link cell holds the function's
;; value-stack entry, else the arguments are boxed and pushed and the call
;; goes through the cell.  Either way the values are on the value stack.
;; Where only the first value is wanted, the native entry's C result is
;; taken (the other branch reads it from the stack), so that the caller
;; does not wait on the stack the callee has just written.  An entry that
;; returns a word leaves nothing on the stack: its word goes where a word
;; is wanted, else it is boxed, and onto the stack where every value is
;; wanted.  The value through the cell, of another function, is checked
;; to be of the type the file's definition promised its callers here
;; (TWIN-PROMISED-KIND), as is the native entry's where a definition made
;; again returns an object.  For a native entry of objects the test of the
;; cell and both branches are one function per callee (TWIN-CALL-STUB), so
;; that a call is one C call.
(defun c2call-twin (fname twin args)
  (let* ((cfun (cadr twin)) (types (cddr twin)) (n (add-fast-link fname nil args))
         (kind (twin-result-kind twin)) (promise (twin-promised-kind fname))
         (*inline-blocks* 0) (*restore-avma* *restore-avma*)
         (locs (inline-args (mapcar #'narrow-to-type types args) types))
         (all (member *value-to-go* '(top return)))
         (word (and kind (not all) (not (eq *value-to-go* 'trash))
                    (or (var-loc-of-kind-p *value-to-go* 'fixnum)
                        (var-loc-of-kind-p *value-to-go* 'int64)
                        (member *value-to-go* '(return-fixnum return-int64)))))
         (first (cond (word (list 'var (make-var :kind kind :type kind :loc (cs-push kind)) nil))
                      ((not (or all (eq *value-to-go* 'trash))) (list 'cvar (cs-push)))))
         (stub (and (null kind) (not (member 'fixnum types)) (twin-call-stub n twin)))
         (base *vs*))
    (cond (stub (wt-nl))
          (t (dolist (loc locs) (declare (ignore loc)) (vs-push))
             (when (and all kind (null locs)) (vs-push))
             (wt-nl "if(Lnk" n "==L" cfun ")")))
    (cond ((and all kind) (wt "{base[" base "]=" (if (eq kind 'fixnum) "CMPmake_fixnum(" "fix_exact(")))
          (word (wt "V" (loc-var-cvar first) "="))
          (first (wt "V" (cadr first) "=" (cond (kind (if (eq kind 'fixnum) "CMPmake_fixnum(" "fix_exact("))
                                                 (promise (twin-check promise))
                                                 (t "")))))
    (wt (or stub (format nil "LI~a" cfun)) "(")
    (wt-list locs)
    (wt ")")
    (cond ((and all kind) (wt ");vs_top=(vs_base=base+" base ")+1;}"))
          ((and first (not word) (or kind promise)) (wt ");"))
          (t (wt ";")))
    (unless stub
      ;; The other branch is one call that pushes the arguments and calls
      ;; through the cell: as few statements for the C compiler as may be.
      (wt-nl "else " (if first "{" "") "call_link_args(&Lnk" n ",base+" base "," (length locs))
      (mapc #'(lambda (loc type)
                (wt ",")
                (if (eq type 'fixnum) (wt "make_fixnum(" loc ")") (wt loc)))
            locs types)
      (wt ");")
      (let ((check (or kind promise)))
        (cond (word (wt "V" (loc-var-cvar first) "=" (if (eq kind 'fixnum) "fix(" "CMPint64(")
                        (twin-check check) "vs_base[0]));}"))
              (first (wt "V" (cadr first) "=")
                     (if check (wt (twin-check check) "vs_base[0]);}") (wt "vs_base[0];}")))))
      (base-used))
    (cond (first
           (wt-nl)
           (reset-top)
           (unwind-exit first nil fname))
          (t (unwind-exit 'fun-val nil fname)))
    (close-inline-blocks)))

;; The stubs of the calls of the file's functions that have a native
;; entry: (link number twin) of each, for the end of the C text.
(defvar *twin-call-stubs* nil)

;; The name of the stub through which the file calls TWIN, a native entry
;; of object arguments and result, whose calls go through link cell N: it
;; takes and returns what the native entry does.  While the cell holds the
;; function's value-stack entry it jumps to the native entry (gcc makes
;; the call a jump: TWIN_CALL_STUB); else it pushes the arguments at the
;; stack's top, where the native entry would have put its frame, and calls
;; through the cell, the values left on the stack, and returns the first.
;; A native entry of words keeps the test at the call: there the calls are
;; of arithmetic, which the stub's jump, and the registers its other
;; branch saves to box the arguments, make a sixth slower (tak).  Declared
;; once in the header.
(defun twin-call-stub (n twin)
  (unless (assoc n *twin-call-stubs*)
    (push (list n twin) *twin-call-stubs*)
    (wt-h "static object LnkS" n "(")
    (if (cddr twin)
        (dotimes (k (length (cddr twin))) (wt-h1 (if (= k 0) "object" ",object")))
        (wt-h1 "void"))
    (wt-h1 ") TWIN_CALL_STUB;"))
  (format nil "LnkS~a" n))

(defun wt-twin-call-stub (n twin)
  (let ((cfun (cadr twin)) (count (length (cddr twin))))
    (wt-nl1 "static object LnkS" n "(")
    (if (= count 0) (wt "void") (dotimes (k count) (wt (if (= k 0) "" ",") "object A" k)))
    (wt "){if(Lnk" n "==L" cfun ")return LI" cfun "(")
    (dotimes (k count) (wt (if (= k 0) "" ",") "A" k))
    (wt ");call_link_args(&Lnk" n ",vs_top," count)
    (dotimes (k count) (wt ",A" k))
    (wt ");return vs_base[0];}")))

;; The check of a value promised to be of the word KIND.
(defun twin-check (kind) (if (eq kind 'fixnum) "CMPtwin_fixnum(" "CMPtwin_int64("))

;; A call through the symbol, for a function that may be redefined at any
;; time: the function is fetched after the arguments, unless computing
;; them may change it.
(defun c2call-unknown-global (fname args loc no-event)
  (let ((i (add-symbol fname)))
    (cond
      (*compiler-push-events*
       (unless loc
         (setq loc (list 'vs (vs-push)))
         (wt-nl loc "=symbol_function(VV[" i "]);"))
       (push-args args)
       (wt-nl "funcall_with_catcher(VV[" i "]," loc ");")
       (unwind-exit 'fun-val nil fname))
      (loc
       (push-args args)
       (cond ((null no-event) (wt-nl "funcall(" loc ");"))
             (*safe-compile* (wt-nl "funcall_no_event(" loc ");"))
             (t (wt-nl "CMPfuncall(" loc ");")))
       (unwind-exit 'fun-val))
      (t
       (let* ((base *vs*) (x (if no-event "_no_event" ""))
              (fetch (args-cause-side-effect args))
              (name (concatenate 'string (if fetch "lispcall" "symlispcall") x)))
         (when fetch
           (let ((slot (list 'vs (vs-push))))
             (if *safe-compile*
                 (wt-nl slot "=symbol_function(VV[" i "]);")
                 (wt-nl slot "=(VV[" i "]->s.s_gfdef);"))))
         (push-args-lispcall args)
         (let ((count (- *vs* base (if fetch 1 0))))
           (cond ((member *value-to-go* '(return top))
                  (if fetch
                      (wt-nl name "(base+" base "," count ");")
                      (wt-nl name "(VV[" i "],base+" base "," count ");"))
                  (base-used)
                  (unwind-exit 'fun-val nil fname))
                 (fetch (unwind-exit (list 'simple-call name base count) nil fname))
                 (t (unwind-exit (list 'simple-call name base count i) nil fname)))))))))

(defun wt-simple-call (name base count &optional slot)
  (wt "simple_" name "(")
  (when slot (wt "VV[" slot "],"))
  (wt "base+" base "," count ")")
  (base-used))

;; The inline entry of a call through the symbol.
(defun inline-proc (fname args)
  (format t "~%Using ifuncall: ~a" fname)
  (let* ((n (length args)) (i (add-symbol fname))
         (entry (case n
                  (1 (make-inline-entry '(t) t '(ans set) (format nil "ifuncall1(VV[~a],(#0))" i)
                                        'ifuncall))
                  (2 (make-inline-entry '(t t) t '(ans set)
                                        (format nil "ifuncall2(VV[~a],(#0),(#1))" i) 'ifuncall))
                  (t (let ((positions nil))
                       (dotimes (k n) (push k positions))
                       (make-inline-entry (make-list n :initial-element t) t '(ans set)
                                          (format nil "ifuncall(VV[~a],~a~{,#~a~})" i n
                                                  (nreverse positions))
                                          'ifuncall))))))
    (push (cons fname entry) *inline-functions*)
    entry))

;; T when the count agrees with the declared argument types, NIL when it
;; cannot be checked (nothing declared, or variable arguments).
;; The value-stack C entries the kernel exports, filled by the table of
;; system functions; a named entry not among them is called as a function.
(defvar *kernel-entries* (make-hash-table :test 'equal))

(defun kernel-entry-p (fd)
  (or (zerop (hash-table-count *kernel-entries*)) (gethash fd *kernel-entries*)))

;; The header text declares kernel entry FD, of C result type TYPE, once
;; per file.
(defun declare-entry (fd &optional (type "void"))
  (unless (member fd *declared-entries* :test #'string=)
    (push fd *declared-entries*)
    (wt-h type " " fd "();")))

;; A call of a kernel function whose native entry takes this many
;; arguments, each an object or an int, and returns an object or an int,
;; is written as a direct C call of that entry, as an inline entry: the
;; descriptor's conversions made in place (an int argument not known to be
;; a fixnum checked as the value-stack twin checks it).  An entry that
;; reads the count gets it in VFUN_NARGS, set before the arguments are
;; read: so that no code that may set it again runs in between, every
;; argument computed in line is computed first (the "@" positions, at most
;; ten).  The entry sets only the first value, so a call whose values are
;; all wanted keeps the value-stack call, unless its entry promises one
;; value.  (The descriptor's fields are read by the macros the build makes
;; from the header's table, generated/descriptors.lsp; an object's and an
;; int's type codes are the ones below +LINK-DOUBLE-PTR+.)
(defun native-call-entry (fname args)
  (let* ((native (get fname 'native-entry)) (argd (cdr native)) (n (length args)))
    (when (and native
               (<= (link-min-args argd) n (link-max-args argd))
               (or (not (link-count-flag-p argd)) (<= n 10))
               (not (link-function-flag-p argd))
               (< (link-result-type argd) +link-double-ptr+)
               (or (link-one-value-p argd) (not (member *value-to-go* '(return top))))
               (dotimes (i n t) (unless (< (link-arg-type argd i) +link-double-ptr+) (return nil))))
      (declare-entry (car native) "object")
      (let ((types nil) (texts nil))
        (do ((i 0 (1+ i)) (forms args (cdr forms))) ((endp forms))
          (cond ((zerop (link-arg-type argd i))
                 (push t types) (push (format nil "#~d" i) texts))
                ((type>= 'fixnum (info-type (c1form-info (car forms))))
                 (push 'fixnum types) (push (format nil "#~d" i) texts))
                (t (push t types) (push (format nil "native_int_arg(#~d)" i) texts))))
        (let ((call (if (link-count-flag-p argd)
                        (format nil "~:[~;@~:*~{~d~};~]VFUN_NARGS=~d,~a(~{~a~^,~})"
                                (let ((ps nil)) (dotimes (i n (nreverse ps)) (push i ps)))
                                n (car native) (nreverse texts))
                        (format nil "~a(~{~a~^,~})" (car native) (nreverse texts)))))
          (make-inline-entry
           (nreverse types) (if (= (link-result-type argd) +link-int+) 'fixnum t) '(ans set)
           (wrap-call-text call (if (= (link-result-type argd) +link-int+) "((int32_t)(intptr_t)(~a))" "(~a)"))))))))

;; The call text CALL, any "@" prefix kept in front, inside CONTROL.
(defun wrap-call-text (call control)
  (let ((k (and (plusp (length call)) (char= (char call 0) #\@) (position #\; call))))
    (if k
        (concatenate 'string (subseq call 0 (1+ k)) (format nil control (subseq call (1+ k))))
        (format nil control call))))

(defun check-fname-args (fname args)
  (let ((types (get fname 'arg-types :none)))
    (when (and (eq types :none) (get fname 'si::structure-access)) (setq types '(t)))
    (cond ((or (eq types :none) (not (listp types)) (not (listp args)) (member '* types)) nil)
          ((= (length types) (length args)) t)
          (t (cmpwarn "Wrong number of args for ~s: ~a instead of ~a."
                      fname (length args) (length types))))))

;;; Link cells

(defun fast-link-proclaimed-type-p (fname &optional args)
  (and (symbolp fname) (listp args) (<= (length args) *link-args-limit*)
       (or (and (get fname 'fixed-args) t)
           (and (get fname 'proclaimed-function)
                (not (member (get fname 'proclaimed-return-type) *non-link-types*))
                (notany #'(lambda (type) (member type *non-link-types*))
                        (get fname 'proclaimed-arg-types))
                t))))

;; The argument types of a native-argument call of FNAME with COUNT
;; arguments.  A function known only to take fixed arguments learns its
;; count from the first call.
(defun native-link-arg-types (fname count)
  (if (get fname 'proclaimed-function)
      (get fname 'proclaimed-arg-types)
      (let ((fixed (get fname 'fixed-args)))
        (cond ((not (typep fixed 'fixnum)) (si::sputprop fname 'fixed-args count))
              ((not (eql fixed count)) (cmpwarn "~a: Fixed args not fixed!" fname)))
        (make-list (or count 0) :initial-element t))))

;; "(*(LnkLI<n>))(#0,#1...)", #* standing for the variable arguments.
(defun link-call-template (n types)
  (with-output-to-string (s)
    (format s "(*(LnkLI~a))(" n)
    (let ((k 0))
      (dolist (type types)
        (cond ((eq type '*) (princ "#*" s))
              (t (unless (= k 0) (princ "," s))
                 (format s "#~a" k)
                 (incf k)))))
    (princ ")" s)))

(defun add-fast-link (fname type args)
  (let ((n (add-symbol fname)) (link nil))
    (if (null type)
        (progn
          (check-fname-args fname args)
          (setq link (list fname n (and (get fname 'proclaimed-closure) 'proclaimed-closure))))
        (let* ((count (and (listp args) (length args)))
               (types (native-link-arg-types fname count)))
          (when (and (not (eql count (length types))) (not (member '* types)))
            (cmpwarn "~a called with ~a args, expected ~a " fname count (length types)))
          (unless (find-if #'(lambda (e) (and (eq (car e) fname) (cdddr e))) *function-links*)
            (let* ((r (or (get fname 'proclaimed-return-type) t))
                   (text (link-call-template n types))
                   (template (if (member '* types)
                                 #'(lambda (&rest locs)
                                     (wt "(VFUN_NARGS=" (length locs) ",")
                                     (wt-inline-loc text locs)
                                     (wt ")"))
                                 text)))
              (push (cons fname (make-inline-entry types r '(ans set) template 'link-call)) *inline-functions*)
              (setq link (list fname (format nil "LI~a" n) r types))))))
    (when link (pushnew link *function-links* :test #'equal))
    n))

;; The C parameter list and the copies into the word array w of a
;; native-argument trampoline with arguments of these types, as a
;; prototype or as an old-style definition.
(defun wt-native-link-params (types &optional old-style)
  (wt "(")
  (let ((k 0))
    (dolist (type types)
      (unless (= k 0) (wt ","))
      (incf k)
      (unless old-style (wt (link-c-type type)))
      (wt "V" k)))
  (wt ")")
  (when old-style
    (let ((k 0))
      (dolist (type types)
        (wt (if (= k 0) (link-c-type type) ",") "V" (incf k))))
    (wt ";"))
  (wt "{uintptr_t w[" (max 1 (length types)) "];")
  (let ((k 0))
    (dolist (type types)
      (declare (ignore type))
      (wt "w[" k "]=(uintptr_t)V" (incf k) ";"))))

(defun wt-function-link (entry)
  (let ((fname (car entry)) (suffix (cadr entry)) (type (caddr entry)) (arg-types (cadddr entry)))
    (cond
      ((null type)
       ;; The header's stub: call_or_link of the symbol and the cell.
       (wt-nl1 "LINK_STUB(" suffix ");"))
      ((eq type 'proclaimed-closure)
       (wt-nl1 "static LnkT" suffix "(ptr) object *ptr;{ call_or_link_closure(VV["
               suffix "],&Lnk" suffix ",&Lclptr" suffix ");}"))
      (t
       ;; The suffix is "LI" and the data-vector slot of the symbol.
       (let ((c-type (link-c-type type)) (i (parse-integer suffix :start 2)))
         (wt-nl1 "static " c-type " LnkT" suffix)
         (cond
           ((and (null arg-types) (eq type t))
            (wt "(){return call_proc0(VV[" i "],&Lnk" suffix ");}"))
           ((member '* arg-types)
            ;; The count is in VFUN_NARGS.  Every argument a link can carry
            ;; is a parameter of the old-style definition, so that it agrees
            ;; with the cell's declaration without a prototype; those not
            ;; passed are never read by the runtime.
            (wt-native-link-params (make-list *link-args-limit* :initial-element t) t)
            (wt "return(" c-type ")call_vproc(VV[" i "],&Lnk" suffix ",w);}"))
           (t
            (wt-native-link-params arg-types)
            (wt "return(" c-type ")")
            (unless (equal c-type "object ") (wt "(intptr_t)"))
            (wt "call_proc(VV[" i "],&Lnk" suffix "," (proclaimed-argd arg-types type) ",w);}"))))))
    (wt " /* ")
    (wt-comment-name fname)
    (wt " */")))

;; A direct call of a compiled value-stack function object.
(defun wt-funcall-c (args)
  (let ((fun (car args)) (opened nil))
    (if (eq (c1form-kind fun) 'var)
        (let ((loc (cons 'var (c1-var-vref fun))))
          (when *safe-compile*
            (wt-nl "(type_of(" loc ")==t_cfun)||FEinvalid_function(" loc ");"))
          (push-args (cdr args))
          (wt-nl "(" loc))
        (let ((m (next-cvar)))
          (setq opened t)
          (wt-nl "{object V" m ";")
          (let ((*value-to-go* (list 'cvar m))) (c2expr* fun))
          (push-args (cdr args))
          (wt "(V" m)))
    (wt ")->cf.cf_self ();")
    (when opened (wt "}"))
    (unwind-exit 'fun-val)))
