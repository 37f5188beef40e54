;;; cmpenv.lsp: the compiler's per-file state and the slots of the module's
;;; data vector; proclamations (PROCLAIM, live for the whole system, and
;;; PROCLAMATION) and the symbol properties they keep; the declarations at
;;; the head of a body.

(in-package "COMPILER")

;;; Per-file state, reset by INIT-ENV before and after each file

(defvar *next-cvar* 0)
(defvar *next-cmacro* 0)
(defvar *next-vv* -1)
(defvar *next-cfun* 0)
(defvar *last-label* 0)
(defvar *objects* nil)
(defvar *constants* nil)
(defvar *local-funs* nil)
(defvar *global-funs* nil)
(defvar *global-entries* nil)
(defvar *undefined-vars* nil)
(defvar *reservations* nil)
(defvar *closures* nil)
(defvar *top-level-forms* nil)
(defvar *non-package-operation* nil)
(defvar *function-declarations* nil)
(defvar *inline-functions* nil)
(defvar *inline-blocks* 0)
(defvar *notinline* nil)
;; The names a local INLINE declaration in scope names (C1DECL-BODY).
(defvar *inline-declared* nil)
;; The global functions this file defines, newest first: (name definition
;; symbols kept), the definition being the DEFUN's (lambda-list . body),
;; SYMBOLS NIL or the list of the symbols it uses, found on the first
;; expansion (cmpcall.lsp), and KEPT the c1 lambda of a definition made
;; while the name was proclaimed INLINE.
(defvar *inline-definitions* nil)
;; The functions whose expansions are being compiled, and the one whose
;; definition is: a call of one of them there is an ordinary call, so that
;; recursion is expanded once and a function is never expanded within
;; itself (where a self call in tail position is an iteration).
(defvar *inline-expanding* nil)
;; (name type . parameter-types) of each function of the file given an
;; entry in machine words, TYPE that of its value; (name) for a name
;; defined twice (cmptop.lsp).
(defvar *word-entry-types* nil)
;; (name cfun type) of each function of the file whose native entry returns
;; a word, TYPE that of its value; (name nil nil) once a name given such an
;; entry is defined again (cmptop.lsp).
(defvar *twin-result-types* nil)
(defvar *sharp-commas* nil)
;; The names this file's outputs give the generated symbols they show: an
;; EQ table from each such symbol to its stand-in, or NIL before the first.
(defvar *gensym-names* nil)

;; Bound by the pass-2 driver for each module.
(defvar *function-links* nil)
(defvar *c-vars* nil)
(defvar *volatile* " VOL ")
(defvar *vaddress-list* nil)
(defvar *vind* 0)
(defvar *inits* nil)
(defvar *base-used* nil)
(defvar *sup-used* nil)

;;; Optimisation state: safety 1, space 0, speed 3

(defvar *compiler-check-args* t)
(defvar *safe-compile* nil)
(defvar *compiler-push-events* nil)
(defvar *space* 0)
(defvar *speed* 3)
;; A compilation speed above the speed has the C compiler built into the
;; process (tcc) compile the C text, in a fraction of gcc's time, into code
;; that runs slower (cmpmain.lsp).
(defvar *compilation-speed* 0)
(defvar *alien-declarations* nil)
;; The kernel's C entries this file calls directly, each declared once in
;; the header text.
(defvar *declared-entries* nil)

(defmacro next-cfun () '(incf *next-cfun*))
(defmacro next-cvar () '(incf *next-cvar*))
(defmacro next-cmacro () '(incf *next-cmacro*))
(defmacro base-used () '(setq *base-used* t))

(defun init-env ()
  (setq *next-cvar* 0 *next-cmacro* 0 *next-vv* -1 *next-cfun* 0 *last-label* 0
        *objects* nil *constants* nil *local-funs* nil *global-funs* nil
        *global-entries* nil *undefined-vars* nil *reservations* nil *closures* nil
        *top-level-forms* nil *non-package-operation* nil *function-declarations* nil
        *inline-functions* nil *inline-blocks* 0 *notinline* nil *declared-entries* nil
        *gensym-names* nil *inline-declared* nil *inline-definitions* nil
        *word-entry-types* nil *twin-result-types* nil)
  nil)

;;; Data vector slots

(defun add-symbol (symbol)
  (let ((x (assoc symbol *objects*)))
    (if x
        (cadr x)
        (let ((index (push-data-incf symbol)))
          (push (list symbol index) *objects*)
          index))))

;; A slot holding NIL, filled at load time with the value of FORM.
(defun add-load-time-slot (form)
  (let ((index (push-data-incf nil)))
    (push (list index form) *sharp-commas*)
    index))

;; Whether X and Y may share one slot: EQL, and of one sign if they are
;; float zeros, or complexes with such parts, which EQL takes as equal but
;; the printer and the arithmetic tell apart.
(defun same-constant-p (x y)
  (and (eql x y)
       (if (complexp x)
           (and (same-constant-p (realpart x) (realpart y)) (same-constant-p (imagpart x) (imagpart y)))
           (or (not (floatp x)) (not (zerop x))
               (eql (char (princ-to-string x) 0) (char (princ-to-string y) 0))))))

;; The slot of a constant already in the data vector, or NIL.
(defun object-slot (object)
  (cadr (if (or (floatp object) (complexp object))
            (assoc object *objects* :test #'same-constant-p)
            (assoc object *objects*))))

(defun add-object (object)
  (cond ((si::contains-sharp-comma object)
         (add-load-time-slot
          (if (and (consp object) (eq (car object) 'si::|#,|)
                   (not (si::contains-sharp-comma (cdr object))))
              (cdr object)
              (list 'si::string-to-object (wt-to-string object)))))
        ((object-slot object))
        ((compiled-function-p object)
         (let ((name (si::compiled-function-name object)))
           (unless name (cmperr "Can't dump un named compiled funs"))
           (add-load-time-slot (list 'function name))))
        (t (let ((index (push-data-incf object)))
             (push (list object index) *objects*)
             index))))

(defun add-constant (form)
  (let ((x (assoc form *constants*)))
    (if x
        (cadr x)
        (let ((index (add-load-time-slot form)))
          (push (list form index) *constants*)
          index))))

(defun wt-to-string (object)
  (let ((*compiler-output-data* (make-string-output-stream)))
    (wt-data1 object)
    (get-output-stream-string *compiler-output-data*)))

;;; Function proclamations and declarations

;; The argument types as stored: variable arguments end the list with *,
;; and then every other type is T; types after the ninth are T.
;; The types a proclaimed function's arguments and values are not passed
;; in: integers and complexes go as objects.
(defvar *unlinked-types* '(integer complex-long-float))

(defun function-arg-types (types)
  (let ((result nil) (varargs nil) (i 0))
    (dolist (type types)
      (when (member type '(&optional &rest &key *))
        (setq varargs t)
        (return))
      (push (let ((f (type-filter type)))
              (if (or (>= i 9) (member f *unlinked-types*)) t f))
            result)
      (incf i))
    (if varargs
        (append (mapcar #'(lambda (x) (declare (ignore x)) t) result) (list '*))
        (nreverse result))))

(defun function-return-type (types)
  (when (and (consp types) (null (cdr types))
             (consp (car types)) (eq (caar types) 'values))
    (setq types (cdar types)))
  (when (and (consp types) (eq (car types) 'values))
    (setq types (cdr types)))
  (mapcar #'(lambda (type)
              (if (eq type '*)
                  '*
                  (let ((f (type-filter type))) (if (member f *unlinked-types*) t f))))
          types))

;; The single return type of a list of them, or the list itself when
;; there is not exactly one that is not *.
(defun single-return-type (types)
  (let ((real (remove '* types)))
    (if (and real (null (cdr real))) (car real) types)))

(defun add-function-proclamation (fname decl names)
  (cond
    ((and (symbolp fname) (listp decl) (or (listp (car decl)) (eq (car decl) '*)))
     (let* ((arg-types (if (member (car decl) '(nil *))
                           '(*)
                           (function-arg-types (car decl))))
            (varargs (member '* arg-types))
            (returns (function-return-type (cdr decl)))
            (return-type (if varargs t (single-return-type returns)))
            (real (remove '* returns))
            (single (or varargs (and real (null (cdr real))))))
       (dolist (f (cons fname names))
         (when (symbolp f)
           (si::putprop f arg-types 'proclaimed-arg-types)
           (si::putprop f return-type 'proclaimed-return-type)
           (if (and single (<= (length arg-types) 63))
               (si::putprop f t 'proclaimed-function)
               (remprop f 'proclaimed-function))))))
    (t (warn "The function procl ~s ~s is not valid." fname decl)))
  'done)

(defun add-function-declaration (fname arg-types return-types)
  (if (symbolp fname)
      (push (list (or (sch-local-fun fname) fname)
                  (function-arg-types arg-types)
                  (function-return-type return-types))
            *function-declarations*)
      (cmperr "The function name ~s is not a symbol." fname)))

(defun get-arg-types (fname)
  (let ((x (assoc fname *function-declarations*)))
    (if x (cadr x) (get fname 'proclaimed-arg-types))))

(defun get-return-type (fname)
  (let* ((x (assoc fname *function-declarations*))
         (t1 (if x
                 (single-return-type (caddr x))
                 (or (get fname 'proclaimed-return-type) (word-entry-type fname)
                     (twin-result-type fname))))
         (t0 (if (get fname 'predicate) 'boolean (get fname 'return-type))))
    (cond ((null t1) t0)
          ((null t0) t1)
          ((type-and t0 t1))
          (t (cmpwarn "The return type of ~s was badly declared." fname)))))

(defun get-local-arg-types (fun)
  (let ((x (assoc fun *function-declarations*)))
    (and x (cadr x))))

(defun get-local-return-type (fun)
  (let ((x (assoc fun *function-declarations*)))
    (and x (caddr x))))

(defun inline-possible (fname)
  (not (or *compiler-push-events*
           (member fname *notinline*)
           (get fname 'cmp-notinline))))

(defun reset-top ()
  (wt "vs_top=sup;")
  (setq *sup-used* t))

;;; PROCLAIM and PROCLAMATION

(defvar *type-declaration-heads*
  '(array atom bignum bit bit-vector character common compiled-function complex cons
    double-float fixnum float hash-table integer keyword list long-float nil null number
    package pathname random-state ratio rational readtable sequence short-float
    simple-array simple-bit-vector simple-string simple-vector single-float standard-char
    stream string string-char symbol t vector signed-byte unsigned-byte))

;; The safety level the optimisation switches stand for.
(defun safety-level ()
  (cond ((null *compiler-check-args*) 0)
        ((null *safe-compile*) 1)
        ((null *compiler-push-events*) 2)
        (t 3)))

(defun print-compiler-info ()
  (format t "~&OPTIMIZE levels: Safety=~d~:[ (No runtime error checking)~;~], Space=~d, Speed=~d~%"
          (safety-level) *safe-compile* *space* *speed*))

;; (quality n) of an OPTIMIZE element, n from 0 to 3, a bare symbol standing
;; for (quality 3); NIL for anything else.
(defun optimize-quality (x)
  (cond ((symbolp x) (list x 3))
        ((and (consp x) (symbolp (car x)) (consp (cdr x)) (null (cddr x))
              (member (cadr x) '(0 1 2 3)))
         x)))

(defun check-symbols (names control)
  (dolist (x names)
    (unless (symbolp x) (warn control x))))

(defun proclaim (declaration)
  (unless (and (consp declaration) (proper-list-p declaration))
    (error "~S is an illegal declaration form." declaration))
  (let ((head (car declaration)) (rest (cdr declaration)))
    (case head
      (special
       (dolist (v rest)
         (if (symbolp v)
             (si::*make-special v)
             (warn "The variable name ~s is not a symbol." v))))
      (optimize
       (dolist (x rest)
         (let ((q (optimize-quality x)))
           (if (null q)
               (warn "The OPTIMIZE proclamation ~s is illegal." x)
               (let ((n (cadr q)))
                 (case (car q)
                   (safety (setq *compiler-check-args* (>= n 1)
                                 *safe-compile* (>= n 2)
                                 *compiler-push-events* (>= n 3)))
                   (space (setq *space* n))
                   (speed (setq *speed* n))
                   (compilation-speed (setq *speed* (- 3 n) *compilation-speed* n))
                   (t (warn "The OPTIMIZE quality ~s is unknown." (car q)))))))))
      (type
       (if (consp rest)
           (proclaim-var (car rest) (cdr rest))
           (warn "The type declaration ~s is illegal." declaration)))
      (ftype
       (if (and (consp rest) (consp (car rest)) (eq (caar rest) 'function)
                (consp (cdar rest)) (consp (cdr rest)))
           (add-function-proclamation (cadr rest) (cdar rest) (cddr rest))
           (cmpwarn "Bad function proclamation ~a" declaration)))
      (function
       (if (and (consp rest) (consp (cdr rest)))
           (add-function-proclamation (car rest) (cdr rest) (list (car rest)))
           (cmpwarn "Bad function proclamation ~a" declaration)))
      (inline
       (dolist (f rest)
         (if (symbolp f)
             (progn (remprop f 'cmp-notinline) (si::putprop f t 'cmp-inline))
             (warn "The function name ~s is not a symbol." f))))
      (notinline
       (dolist (f rest)
         (if (symbolp f)
             (progn (si::putprop f t 'cmp-notinline) (remprop f 'cmp-inline))
             (warn "The function name ~s is not a symbol." f))))
      ((object ignore) (check-symbols rest "The variable name ~s is not a symbol."))
      (declaration
       (dolist (x rest)
         (if (symbolp x)
             (pushnew x *alien-declarations*)
             (warn "The declaration specifier ~s is not a symbol." x))))
      (t
       (if (member head *type-declaration-heads*)
           (proclaim-var head rest)
           (progn
             (unless (member head *alien-declarations*)
               (warn "The declaration specifier ~s is unknown." head))
             (let ((fn (and (symbolp head) (get head :proclaim))))
               (when (functionp fn)
                 (dolist (x rest) (funcall fn x)))))))))
  nil)

(defun proclaim-var (type variables)
  (let ((type (type-filter type)))
    (dolist (v variables)
      (if (symbolp v)
          (let ((tv type) (var (sch-global v)))
            (when (get v 'cmp-type) (setq tv (type-and tv (get v 'cmp-type))))
            (when var (setq tv (type-and tv (var-type var))))
            (unless tv
              (warn "Inconsistent type declaration was found for the variable ~s." v))
            (si::putprop v tv 'cmp-type)
            (when var (setf (var-type var) tv)))
          (warn "The variable name ~s is not a symbol." v)))))

(defun proclamation (declaration)
  (unless (consp declaration)
    (error "~S is an illegal declaration form." declaration))
  (let ((head (car declaration)) (rest (cdr declaration)))
    (flet ((names-checked (control)
             (check-symbols rest control)
             (remove-if-not #'symbolp rest)))
      (case head
        (special
         (every #'si::specialp (names-checked "The variable name ~s is not a symbol.")))
        (optimize
         (let ((ok t))
           (dolist (x rest ok)
             (let ((q (optimize-quality x)))
               (if (null q)
                   (warn "The OPTIMIZE proclamation ~s is illegal." x)
                   (let ((n (cadr q)))
                     (case (car q)
                       (safety (unless (eql n (safety-level)) (setq ok nil)))
                       (space (unless (eql n *space*) (setq ok nil)))
                       (speed (unless (eql n *speed*) (setq ok nil)))
                       (compilation-speed (unless (eql n *compilation-speed*) (setq ok nil)))
                       (t (warn "The OPTIMIZE quality ~s is unknown." (car q))))))))))
        (type
         (if (consp rest)
             (let ((type (type-filter (car rest))))
               (check-symbols (cdr rest) "The variable name ~s is not a symbol.")
               (every #'(lambda (v) (equal (get v 'cmp-type) type))
                      (remove-if-not #'symbolp (cdr rest))))
             (progn (warn "The type declaration ~s is illegal." declaration) nil)))
        ((ftype function)
         (let ((decl (if (eq head 'ftype) (and (consp rest) (consp (car rest))
                                               (eq (caar rest) 'function) (cdar rest))
                         (cdr rest)))
               (names (if (eq head 'ftype) (cdr rest) (and (consp rest) (list (car rest))))))
           (if (and (consp decl) names (or (listp (car decl)) (eq (car decl) '*)))
               (let ((arg-types (if (member (car decl) '(nil *))
                                    '(*)
                                    (function-arg-types (car decl))))
                     (returns (function-return-type (cdr decl))))
                 (every #'(lambda (f)
                            (and (symbolp f) (get f 'proclaimed-function)
                                 (equal (get f 'proclaimed-arg-types) arg-types)
                                 (equal (get f 'proclaimed-return-type)
                                        (if (member '* arg-types) t (single-return-type returns)))))
                        names))
               (progn (warn "The function declaration ~s is illegal." declaration) nil))))
        (inline
         (notany #'(lambda (f) (get f 'cmp-notinline))
                 (names-checked "The function name ~s is not a symbol.")))
        (notinline
         (every #'(lambda (f) (get f 'cmp-notinline))
                (names-checked "The function name ~s is not a symbol.")))
        ((object ignore) (names-checked "The variable name ~s is not a symbol.") t)
        (declaration
         (every #'(lambda (x) (member x *alien-declarations*))
                (names-checked "The declaration specifier ~s is not a symbol.")))
        (t
         (if (member head *type-declaration-heads*)
             (let ((type (type-filter head)))
               (every #'(lambda (v) (equal (get v 'cmp-type) type))
                      (names-checked "The variable name ~s is not a symbol.")))
             (progn
               (unless (member head *alien-declarations*)
                 (warn "The declaration specifier ~s is unknown." head))
               nil)))))))

;;; Declarations at the head of a body

;; C1BODY's values: the forms after the declarations, the names declared
;; special, the (name . type) entries, the names declared ignored, the
;; other declaration specifiers in order, and the documentation string.
(defun c1body (body doc-p)
  (let ((ss nil) (ts nil) (is nil) (others nil) (doc nil))
    (flet ((names (spec control add)
             (dolist (name (cdr spec))
               (unless (symbolp name) (cmperr control spec name))
               (funcall add name))))
      (do ((forms body (cdr forms)))
          ((endp forms) (setq body nil))
        (let ((form (if (consp (car forms)) (cmp-macroexpand (car forms)) (car forms))))
          (cond
            ((stringp form)
             (when (or (null doc-p) (endp (cdr forms)) doc)
               (setq body forms)
               (return))
             (setq doc form))
            ((or (atom form) (not (eq (car form) 'declare)))
             (setq body forms)
             (return))
            (t
             (check-proper-list form "declaration")
             (dolist (spec (cdr form))
               (unless (and (consp spec) (symbolp (car spec)) (proper-list-p spec))
                 (cmperr "The declaration ~s is illegal." spec))
               (case (car spec)
                 (special
                  (names spec "The special declaration ~s contains a non-symbol ~s."
                         #'(lambda (n) (push n ss))))
                 (ignore
                  (names spec "The ignore declaration ~s contains a non-symbol ~s."
                         #'(lambda (n) (push n is))))
                 (type
                  (unless (consp (cdr spec)) (cmperr "The type declaration ~s is illegal." spec))
                  (let ((type (type-filter (cadr spec))))
                    (when type
                      (dolist (name (cddr spec))
                        (unless (symbolp name)
                          (cmperr "The type declaration ~s contains a non-symbol ~s." spec name))
                        (push (cons name type) ts)))))
                 (object
                  (names spec "The object declaration ~s contains a non-symbol ~s."
                         #'(lambda (n) (push (cons n 'object) ts))))
                 (:register
                  (names spec "The register declaration ~s contains a non-symbol ~s."
                         #'(lambda (n) (push (cons n 'register) ts))))
                 (:dynamic-extent
                  (dolist (name (cdr spec)) (push (cons name :dynamic-extent) ts)))
                 (t
                  (if (member (car spec) *type-declaration-heads*)
                      (let ((type (type-filter (car spec))))
                        (when type
                          (names spec "The type declaration ~s contains a non-symbol ~s."
                                 #'(lambda (n) (push (cons n type) ts)))))
                      (push spec others)))))))))
      (values body ss ts is (nreverse others) doc))))

(defun c1decl-body (decls body)
  (if (null decls)
      (c1progn body)
      (let ((*function-declarations* *function-declarations*)
            (*alien-declarations* *alien-declarations*)
            (*notinline* *notinline*)
            (*inline-declared* *inline-declared*)
            (*space* *space*)
            (*safe-compile* *safe-compile*)
            (*compiler-check-args* *compiler-check-args*)
            (*compiler-push-events* *compiler-push-events*)
            (kept nil))
        (dolist (decl decls)
          (let ((rest (cdr decl)))
            (case (car decl)
              (optimize
               (dolist (x rest)
                 (let ((q (optimize-quality x)))
                   (if (not (and q (<= 0 (cadr q) 3)))
                       (warn "The OPTIMIZE proclamation ~s is illegal." x)
                       (case (car q)
                         ;; Pass 1 decides on open coding as pass 2 will
                         ;; compile: at safety 3 every call is a call.
                         (safety (setq *compiler-check-args* (>= (cadr q) 1)
                                       *safe-compile* (>= (cadr q) 2)
                                       *compiler-push-events* (>= (cadr q) 3))
                                 (push q kept))
                         (space (setq *space* (cadr q)) (push q kept))
                         ((speed compilation-speed))
                         (t (warn "The OPTIMIZE quality ~s is unknown." (car q))))))))
              (ftype
               (if (and (consp rest) (consp (car rest)) (eq (caar rest) 'function)
                        (consp (cdar rest)))
                   (dolist (name (cdr rest))
                     (add-function-declaration name (cadar rest) (cddar rest)))
                   (warn "The function declaration ~s is illegal." decl)))
              (function
               (if (and (consp rest) (symbolp (car rest)) (consp (cdr rest)))
                   (add-function-declaration (car rest) (cadr rest) (cddr rest))
                   (warn "The function declaration ~s is illegal." decl)))
              (inline
               (dolist (f rest)
                 (if (symbolp f)
                     (progn (setq *notinline* (remove f *notinline*))
                            (push f *inline-declared*)
                            (push (list 'inline f) kept))
                     (warn "The function name ~s is not a symbol." f))))
              (notinline
               (dolist (f rest)
                 (if (symbolp f)
                     (progn (push f *notinline*)
                            (setq *inline-declared* (remove f *inline-declared*))
                            (push (list 'notinline f) kept))
                     (warn "The function name ~s is not a symbol." f))))
              (declaration
               (dolist (x rest)
                 (if (symbolp x)
                     (pushnew x *alien-declarations*)
                     (warn "The declaration specifier ~s is not a symbol." x))))
              (t
               (unless (member (car decl) *alien-declarations*)
                 (warn "The declaration specifier ~s is unknown." (car decl)))))))
        (let ((form (c1progn body)))
          (make-c1-decl-body (c1form-info form) kept form)))))

(defun c2decl-body (decls body)
  (let ((*compiler-check-args* *compiler-check-args*)
        (*safe-compile* *safe-compile*)
        (*compiler-push-events* *compiler-push-events*)
        (*notinline* *notinline*)
        (*space* *space*))
    (dolist (decl decls)
      (case (car decl)
        (safety (let ((n (cadr decl)))
                  (setq *compiler-check-args* (>= n 1)
                        *safe-compile* (>= n 2)
                        *compiler-push-events* (>= n 3))))
        (space (setq *space* (cadr decl)))
        (notinline (push (cadr decl) *notinline*))
        (inline (setq *notinline* (remove (cadr decl) *notinline*)))
        (t (baboon))))
    (c2expr body)))


(defun check-vdecl (names types ignored)
  (dolist (x types)
    (unless (member (car x) names)
      (cmpwarn "Type declaration was found for not bound variable ~s." (car x))))
  (dolist (x ignored)
    (unless (member x names)
      (cmpwarn "Ignore declaration was found for not bound variable ~s." x)))
  nil)
