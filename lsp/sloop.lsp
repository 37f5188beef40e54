;;;; sloop.lsp: the SLOOP iteration macro, its clause parsers, the
;;;; extension definers and the extensions every world carries.
;;;;
;;;; (SLOOP clause...) reads its clauses as a flat stream of tokens.  The
;;;; parsers share one state held in special variables that PARSE-LOOP binds
;;;; afresh for each expansion: they gather binding groups, a prologue, end
;;;; tests, body forms, increments and an epilogue, and PARSE-LOOP puts them
;;;; together as LETs around a MACROLET around a BLOCK around a TAGBODY.
;;;; Every list of the state is kept newest first and reversed once when the
;;;; expansion is built.  Clause words are compared by name, so they may be
;;;; written in any package; extension words are found on property lists.

(in-package "SLOOP" :use '("LISP"))

(export '(sloop loop-return loop-finish local-finish
          def-loop-collect def-loop-for def-loop-map def-loop-macro))

;;;; Configuration

(defvar *sloop-translations*
  '((appending . append)
    ((collecting collect) . collect)
    ((maximizing maximize) . maximize)
    ((minimizing minimize) . minimize)
    (nconcing . nconc)
    ((count counting) . count)
    (summing . sum)
    (if . when)
    (as . for)
    (in-fringe . in-fringe)
    (collate . collate)
    (in-table . in-table)
    (in-carefully . in-carefully)
    (averaging . averaging)
    (repeat . repeat)
    (first-use . first-use)
    (in-array . in-array))
  "A list of cons's where the translation is the cdr, and the car
is a list of names or name to be translated.  Essentially allows 'globalizing'
a symbol for the purposes of being a keyword in a sloop")

(defvar *automatic-declarations* '(:from fixnum) "See sloop")

;;; The binding kinds that look their type up in *AUTOMATIC-DECLARATIONS*,
;;; and, when non-NIL, whether such a variable is also declared :REGISTER.
(defvar *auto-type* '(:from :in :collect))
(defvar *auto-register* '(:from :in :collect))

(defvar *type-check* t
  "If t adds a type check on bounds of from loop
if there is and automatic declare")

(defvar *use-locatives* nil "See sloop")

;;; The expansion is copied unless *MACROEXPAND-HOOK* is this value, so that
;;; a displacing hook never shares structure with the clause list.
(defvar *macroexpand-hook-for-no-copy* 'funcall)

;;; The collection words defined by DEF-LOOP-COLLECT, newest first.
(defvar *additional-collections* nil)

;;; The order in which COLLATE keeps its list.
(defvar *collate-order* #'<)

;;;; Parser state, bound afresh by PARSE-LOOP

(defvar *loop-form* nil)              ; the tokens not yet read
(defvar *last-val* nil)               ; the token read last, or EMPTY-FORM or ALREADY-UN-POPPED
(defvar *loop-bindings* nil)          ; binding groups: (bindings . declaration specifiers)
(defvar *loop-prologue* nil)
(defvar *loop-end-test* nil)
(defvar *loop-body* nil)
(defvar *loop-increment* nil)
(defvar *loop-epilogue* nil)
(defvar *loop-name* nil)
(defvar *loop-map* nil)               ; the mapping form of a map clause
(defvar *loop-map-declares* nil)      ; the DECLARE form placed inside it
(defvar *loop-collect-var* nil)       ; the variable the loop returns
(defvar *loop-collect-pointers* nil)  ; (collection variable . tail pointer), newest first
(defvar *no-declare* nil)             ; true: no automatic declarations and checks
(defvar *product-for* nil)            ; set by a nested SLOOP
(defvar *inner-sloop* nil)            ; true while a nested SLOOP's state is active
(defvar *type-test-limit* nil)        ; template of a bound check over THE-VALUE
(defvar *for-path-end* nil)           ; UNSET, or where the first FOR path's tokens end

;;;; The dispatch macro

;;; (LCASE item clause...) translates ITEM once into .ITEM. and selects the
;;; first clause whose key matches it: a word or a list of words (by name),
;;; :COLLECT (a collection word), :NO-BODY (a no-body clause, which the test
;;; itself parses), one of the extension properties, or T.  Without a T
;;; clause a word that matches nothing is an error.
(defmacro lcase (item &body clauses)
  (let ((tests nil))
    (dolist (clause clauses)
      (let ((key (car clause)) (body (cdr clause)))
        (push (cond ((eq key t) (cons t body))
                    ((eq key :collect) (cons '(loop-collect-keyword-p .item.) body))
                    ((eq key :no-body) (cons '(parse-no-body .item.) body))
                    ((member key '(:sloop-macro :sloop-for :sloop-map))
                     (cons `(and (symbolp .item.) (get .item. ,key)) body))
                    (t (cons `(l-equal .item. ',key) body)))
              tests)
        (when (eq key t) (return))))
    (unless (eq (car (car tests)) t)
      (push '(t (error "lcase fell off end ~a  " .item.)) tests))
    `(let ((.item. (translate-name ,item)))
       (cond ,@(nreverse tests)))))

;;;; The token stream

(defun loop-pop ()
  (cond (*loop-form* (setq *last-val* (pop *loop-form*)))
        (t (setq *last-val* 'empty-form) nil)))

(defun loop-un-pop ()
  (cond ((eq *last-val* 'empty-form) nil)
        ((eq *last-val* 'already-un-popped)
         (error "you are un-popping without popping"))
        (t (push *last-val* *loop-form*)
           (setq *last-val* 'already-un-popped))))

(defun loop-peek () (car *loop-form*))

;;; The form after a clause word.  A clause word at the very end of the
;;; clauses has none: rather than read it as NIL, which leaves a range
;;; without its bound or an UNTIL without its test and so a loop that never
;;; ends, that is an error.  A range word needs a non-NIL form as well.
(defun loop-pop-form (&optional (nil-allowed t))
  (let ((form (if *loop-form* (loop-pop) (error "empty clause"))))
    (when (and (null form) (not nil-allowed)) (error "empty clause"))
    form))

;;; The words compare by name.  A is a symbol; B a symbol or a list of them.
(defun l-equal (a b)
  (cond ((not (symbolp a)) nil)
        ((symbolp b) (equal (symbol-name a) (symbol-name b)))
        ((consp b) (member a b :test #'l-equal))
        (t nil)))

(defun translate-name (x)
  (or (and (symbolp x)
           (cdr (assoc x *sloop-translations* :test #'l-equal)))
      x))

(defun loop-collect-keyword-p (x)
  (or (member x '(collect append nconc sum count) :test #'l-equal)
      (member x *additional-collections* :test #'l-equal)))

;;;; Destructuring assignment

;;; (DESETQ pattern value) assigns the parts of VALUE to the symbols of the
;;; tree PATTERN; a value that is a cons is evaluated once into a temporary.
(defmacro desetq (pattern value)
  (if (consp value)
      (let ((g (gensym)))
        `(let ((,g ,value)) ,(desetq1 pattern g)))
      (desetq1 pattern value)))

(defun desetq1 (pattern value)
  (cond ((null pattern) nil)
        ((symbolp pattern) `(setf ,pattern ,value))
        ((consp pattern)
         (let ((tail (cdr pattern)))
           `(progn ,(desetq1 (car pattern) `(car ,value))
                   ,@(cond ((null tail) nil)
                           ((symbolp tail) `((setf ,tail (cdr ,value))))
                           (t (list (desetq1 tail `(cdr ,value))))))))
        (t (error ""))))

;;;; Bindings and declarations

;;; The newest of GROUPS that binds VAR.
(defun loop-binding-group (var &optional (groups *loop-bindings*))
  (dolist (group groups)
    (when (assoc var (car group)) (return group))))

(defun loop-add-binding (variable value &optional (new-group t) type explicit
                                                  (replace t) search-all)
  (when (or new-group (null *loop-bindings*))
    (push (cons nil nil) *loop-bindings*))
  (let* ((init (and value (make-value value type)))
         (binding (assoc variable (car (car *loop-bindings*)))))
    (cond (binding
           (when replace (setf (cdr binding) init)))
          ((let ((older (and (or search-all
                                 (and (symbolp variable)
                                      (null (symbol-package variable))
                                      (constantp value)))
                             (loop-binding-group variable (cdr *loop-bindings*)))))
             (when (and older replace)
               (setf (cdr (assoc variable (car older))) init))
             older))
          (t (push (cons variable init) (car (car *loop-bindings*)))))
    (when type (loop-declare-binding variable type explicit))
    variable))

(defun loop-add-temps (form &optional val type new-group search-all)
  (cond ((null form) t)
        ((symbolp form) (loop-add-binding form val new-group type nil t search-all))
        ((consp form) (loop-add-temps (car form)) (loop-add-temps (cdr form)))
        (t nil)))

(defun loop-declare-binding (var type explicit &optional as-type-form)
  (block declare
    (when (null type) (return-from declare var))
    (when (member type *auto-type*)
      (setq type (getf *automatic-declarations* type))
      (when (null type) (return-from declare var))
      (when *auto-register* (loop-declare-binding var :register explicit)))
    (when (and (null explicit) *no-declare*) (return-from declare var))
    (let ((group (loop-binding-group var))
          (spec (cond ((and (consp type) (eq (car type) 'type)) `(type ,(cadr type) ,var))
                      (as-type-form `(type ,type ,var))
                      (t (list type var)))))
      (cond (group (setf (cdr group) (adjoin spec (cdr group) :test #'equal)))
            ((null *loop-map*) (error "Could not find variable ~a in bindings" var))))
    var))

(defun parse-loop-declare (&optional (spec (loop-pop)) (explicit t))
  (if (eq (car spec) 'type)
      (dolist (var (cddr spec)) (loop-declare-binding var (cadr spec) explicit t))
      (dolist (var (cdr spec)) (loop-declare-binding var (car spec) explicit nil))))

;;; The bindings of GROUP in the order they were added, as LET wants them.
(defun loop-let-bindings (group)
  (mapcar #'(lambda (binding) (if (cdr binding) binding (car binding)))
          (setf (car group) (nreverse (car group)))))

;;; The declared type of a binding kind, X of an entry (TYPE x).
(defun automatic-type (kind)
  (let ((type (getf *automatic-declarations* kind)))
    (if (and (consp type) (eq (car type) 'type)) (cadr type) type)))

;;; The init part of a binding: (VALUE), with a check of its type when it
;;; is the bound of a FROM loop under automatic declarations.  A constant
;;; bound is checked now; any other is checked when the loop starts.
(defun make-value (value kind)
  (let ((type (automatic-type :from)))
    (if (or *no-declare* (null *type-check*) (not (eq kind :from)) (null type))
        (list value)
        (flet ((test-of (v)
                 (if *type-test-limit* (subst v 'the-value *type-test-limit*) v)))
          (cond ((constantp value)
                 (unless (typep (eval (test-of value)) type)
                   (error "~&Sloop found the type of ~a was not type ~a,~%~
                      Maybe you want to insert SLOOP NODECLARE T ..." value type))
                 (list value))
                (t (let* ((s (if (consp value) (gensym) value))
                          (temps (if (consp value) `((,s ,value)) nil)))
                     (list `(let ,temps
                              (or (typep ,(test-of s) ',type) (type-error))
                              ,s)))))))))

(defun the-type (form kind)
  (let ((type (cond (*no-declare* nil)
                    ((getf *automatic-declarations* kind) (automatic-type kind))
                    ((keywordp kind) nil)
                    (t kind))))
    (if type `(the ,type ,form) form)))

(defun type-error ()
  (error "While checking a bound of a sloop, I found the wrong type 
for something in sloop::*automatic-declarations*.
    Perhaps your limit is wrong? 
If not either use nodeclare t or set sloop::*automatic-declarations* to nil. 
recompile."))

;;;; The expansion

(defmacro sloop (&body body)
  (parse-loop body))

;;; Outside a SLOOP; inside one its MACROLET gives them their meaning.
(defmacro loop-return (&rest values)
  (if (cdr values) `(return (values ,@values)) `(return ,@values)))

(defmacro loop-finish () '(go finish-loop))

(defmacro local-finish () '(go finish-loop))

;;; FORM inside one LET per binding group of GROUPS (newest first), the
;;; oldest outermost.
(defun wrap-binding-groups (groups form)
  (dolist (group groups form)
    (setq form `(let ,(loop-let-bindings group)
                  ,@(when (cdr group) `((declare ,@(cdr group))))
                  ,form))))

(defun parse-loop (clauses)
  (let ((*loop-form* clauses) (*last-val* nil) (*loop-bindings* nil)
        (*loop-prologue* nil) (*loop-end-test* nil) (*loop-body* nil)
        (*loop-increment* nil) (*loop-epilogue* nil) (*loop-name* nil)
        (*loop-map* nil) (*loop-map-declares* nil) (*loop-collect-var* nil)
        (*loop-collect-pointers* nil) (*no-declare* nil) (*product-for* nil)
        (*inner-sloop* nil) (*type-test-limit* nil) (*for-path-end* nil)
        (*automatic-declarations* *automatic-declarations*)
        (finish 'finish-loop))
    (when (or (null (car *loop-form*)) (not (symbolp (car *loop-form*))))
      (push 'do *loop-form*))
    (parse-loop1)
    (when (or *loop-map* *product-for*)
      (unless *loop-name* (setq *loop-name* (gensym "SLOOP")))
      (setq finish (gensym "FINISH")))
    (when *loop-collect-var*
      (push `(return-from ,*loop-name* ,*loop-collect-var*) *loop-epilogue*))
    (let* ((iteration (append *loop-end-test*
                              (reverse *loop-body*)
                              (reverse *loop-increment*)))
           (core `(macrolet ((local-finish () (list 'go ',finish))
                             (loop-finish () (list 'go ',finish))
                             (loop-return (&rest vals)
                               (list 'return-from ',*loop-name* (list* 'values vals))))
                    (block ,*loop-name*
                      (tagbody
                         ,@(reverse *loop-prologue*)
                         ,@(if *loop-map*
                               (substitute-sloop-body iteration)
                               `(next-loop ,@iteration (go next-loop)))
                         ,finish
                         ,@(reverse *loop-epilogue*)
                         (loop-return nil))))))
      (unless (eql *macroexpand-hook* *macroexpand-hook-for-no-copy*)
        (setq core (copy-tree core)))
      (wrap-binding-groups *loop-bindings* core))))

(defun parse-loop1 ()
  (when (l-equal (translate-name (loop-peek)) 'named)
    (loop-pop)
    (setq *loop-name* (loop-pop)))
  (parse-loop-clauses))

;;; The main clause loop, up to the end of the stream.
(defun parse-loop-clauses ()
  (do ((token (loop-pop) (loop-pop)))
      ((and (null token) (null *loop-form*)))
    (parse-loop-clause token)))

;;; The clauses up to END, a tail of the stream; the clauses stop short of
;;; the end of the stream when one of them reads past END.
(defun parse-loop-clauses-to (end)
  (do () ((or (null *loop-form*) (eq *loop-form* end) (not (tailp end *loop-form*))))
    (parse-loop-clause (loop-pop))))

;;; One clause of the main loop, TOKEN being its word.
(defun parse-loop-clause (token)
  (lcase token
    (:no-body)
    (for (parse-loop-for))
    (while (push `(or ,(loop-pop-form) (local-finish)) *loop-body*))
    (until (push `(and ,(loop-pop-form) (local-finish)) *loop-body*))
    (do (setq *loop-body* (append (parse-loop-do) *loop-body*)))
    ((when unless) (setq *loop-body* (append (parse-loop-when) *loop-body*)))
    (:collect (setq *loop-body* (append (parse-loop-collect) *loop-body*)))))

;;;; Clauses that add nothing to the body

(defun parse-no-body (token &aux (first t))
  "Reads successive no-body-contribution type forms, like declare,
initially, etc.  which can occur anywhere. Returns t if it finds some
otherwise nil"
  (do () (nil)
    (lcase token
      ((initially finally) (parse-loop-initially token))
      (nil)
      (with (parse-loop-with))
      (declare (parse-loop-declare (loop-pop) t))
      (nodeclare (setq *no-declare* (loop-pop)))
      (increment (setq *loop-increment* (append (parse-loop-do) *loop-increment*)))
      (end-test (setq *loop-end-test* (append (parse-loop-do) *loop-end-test*)))
      (with-unique (parse-loop-with nil t))
      (:sloop-macro (parse-loop-macro .item. :sloop-macro))
      (t (cond (first (return nil))
               (t (loop-un-pop) (return t)))))
    ;; A token left at the very end is parsed by the caller, so that a
    ;; stray word there is reported rather than dropped.
    (when (null *loop-form*) (return t))
    (setq first nil token (loop-pop))))

(defun parse-loop-with (&optional joined search-all)
  (let ((var (loop-pop)))
    (cond ((l-equal (loop-peek) '=)
           (loop-pop)
           (unless (symbolp var) (error "Not a variable ~a" var))
           (loop-add-binding var (loop-pop) (not joined) nil nil t search-all))
          (t (loop-add-temps var nil nil (not joined) search-all)))
    (when (l-equal (loop-peek) 'and)
      (loop-pop)
      (let ((next (loop-pop)))
        (cond ((l-equal next 'with) (parse-loop-with t))
              ((l-equal next 'with-unique) (parse-loop-with t t))
              (t (loop-un-pop) (parse-loop-with t)))))))

;;; The forms of a DO clause, newest first: every token up to an atom other
;;; than NIL or to the end.  At the very end the clause reads the one form
;;; NIL, so (SLOOP) is (SLOOP DO NIL), which runs for ever.
(defun parse-loop-do (&aux forms)
  (do () (nil)
    (let ((token (loop-pop)))
      (when (and token (atom token))
        (loop-un-pop)
        (return))
      (push token forms))
    (when (null *loop-form*) (return)))
  (unless forms (error "empty clause"))
  forms)

;;; A constant assignment to a variable of the newest group becomes that
;;; variable's initial value instead of a prologue form.
(defun parse-loop-initially (word)
  (lcase word
    (initially
     (dolist (form (reverse (parse-loop-do)))
       (if (and (consp form) (member (car form) '(setf setq))
                (consp (cdr form)) (consp (cddr form)) (null (cdddr form))
                (symbolp (cadr form))
                (assoc (cadr form) (car (car *loop-bindings*)))
                (constantp (caddr form)))
           (loop-add-binding (cadr form) (caddr form) nil nil nil t t)
           (push form *loop-prologue*))))
    (finally
     (setq *loop-epilogue* (append (parse-loop-do) *loop-epilogue*)))))

;;;; Conditionals

(defun parse-loop-when ()
  (let* ((negate (l-equal *last-val* 'unless))
         (test (if negate `(not ,(loop-pop)) (loop-pop)))
         (true-forms (parse-one-when-clause))
         (false-clause (when (l-equal (loop-peek) 'else)
                         (loop-pop)
                         (list (cons t (parse-one-when-clause))))))
    (list `(cond (,test ,@true-forms) ,@false-clause))))

;;; One branch: clauses joined by AND, in written order.  State BODY wants a
;;; clause, state AND wants an AND or the end of the branch.
(defun parse-one-when-clause (&aux (state 'body) forms)
  (flet ((take (new-forms)
           (setq forms (append new-forms forms) state 'and)))
    (do () ((null *loop-form*))
      (let ((token (loop-pop)))
        (lcase token
          (:no-body)
          (:collect (if (eq state 'body)
                        (take (parse-loop-collect))
                        (progn (loop-un-pop) (return))))
          (when (if (eq state 'body)
                    (take (parse-loop-when))
                    (progn (loop-un-pop) (return))))
          (do (if (eq state 'body)
                  (take (parse-loop-do))
                  (progn (loop-un-pop) (return))))
          (and (if (eq state 'and)
                   (setq state 'body)
                   (error "Premature AND")))
          (t (loop-un-pop) (return))))))
  (unless forms (error "Hanging conditional"))
  (reverse forms))

;;;; FOR clauses

(defun add-from-data (data &rest values)
  "rest = var begin end  incr direction or-eql"
  (unless data (setq data (copy-list '(nil 0 nil 1 + nil))))
  (do ((cell data (cdr cell))
       (values values (cdr values)))
      ((null values) data)
    (when (car values) (setf (car cell) (car values)))))

(defun parse-loop-for ()
  (let ((var (loop-pop)) (range nil) (incr nil) (test nil) (lis nil) (first-word t))
    (do () (nil)
      (let ((word (loop-pop)))
        (lcase word
          (in (setq lis (gensym "LIS"))
              (loop-add-temps var nil :in t)
              (loop-add-binding lis (loop-pop-form) nil)
              (push `(desetq ,var (car ,lis)) *loop-body*)
              (setq incr `(setf ,lis (cdr ,lis)) test `(null ,lis)))
          (on (cond ((and var (symbolp var))
                     (loop-add-temps var (loop-pop-form) :in t)
                     (setq lis var))
                    (t (setq lis (gensym "LIS"))
                       (loop-add-temps var nil :in t)
                       (loop-add-binding lis (loop-pop-form) nil)
                       (push `(desetq ,var ,lis) *loop-body*)))
              (setq incr `(setf ,lis (cdr ,lis)) test `(null ,lis)))
          ((from upfrom) (setq range (add-from-data range var (loop-pop-form nil) nil nil '+)))
          (downfrom (setq range (add-from-data range var (loop-pop-form nil) nil nil '-)))
          (by (let ((step (loop-pop-form nil)))
                (cond (range (setq range (add-from-data range nil nil nil step)))
                      (t (assert (eq (car (third incr)) 'cdr))
                         (setq incr
                               `(setf ,lis
                                      ,(if (and (consp step)
                                                (member (car step) '(quote function)))
                                           `(,(cadr step) ,lis)
                                           `(funcall ,step ,lis))))))))
          (below (setq range (add-from-data range var nil (loop-pop-form nil) nil '+)))
          (above (setq range (add-from-data range var nil (loop-pop-form nil) nil '-)))
          (to (setq range (add-from-data range var nil (loop-pop-form nil) nil nil t)))
          (:sloop-for (parse-loop-macro .item. :sloop-for var) (return))
          (:sloop-map (parse-loop-map .item. var) (return))
          ;; A FOR clause without an iteration word would add nothing and
          ;; leave a loop that never ends.
          (t (when first-word (error "lcase fell off end ~a  " .item.))
             (loop-un-pop)
             (return))))
      (setq first-word nil))
    (when range
      (let ((var (first range)) (begin (second range)) (end (third range))
            (step (fourth range)) (direction (fifth range)) (inclusive (sixth range)))
        (loop-add-binding var begin t :from)
        (unless (constantp step) (setq *no-declare* t))
        (setq incr `(setf ,var ,(the-type `(,direction ,var ,step) :from)))
        (cond (end
               (let ((*type-test-limit* (if (and (eql step 1) (not inclusive))
                                            nil
                                            `(,direction the-value ,step)))
                     (lim (gensym "LIM")))
                 (loop-add-binding lim end nil :from nil nil)
                 (setq test (if (eq direction '+)
                                (if inclusive `(> ,var ,lim) `(>= ,var ,lim))
                                (if inclusive `(< ,var ,lim) `(<= ,var ,lim))))))
              ((and (not *no-declare*) *type-check*
                    (automatic-type :from)
                    (subtypep (automatic-type :from) 'fixnum))
               ;; An unbounded count stops with an error before it would
               ;; step past the fixnums.
               (push (if (eq direction '+)
                         `(or (< ,var ,(- most-positive-fixnum (eval step))) (type-error))
                         `(or (> ,var ,(+ most-negative-fixnum (eval step))) (type-error)))
                     *loop-increment*)))))
    (when test
      (push (copy-tree `(and ,test (local-finish))) *loop-end-test*))
    (when incr
      (push incr *loop-increment*))))

;;;; Collection clauses

(defun pointer-for-collect (var)
  (or (cdr (assoc var *loop-collect-pointers*))
      (let ((pointer (loop-add-binding (gensym "POIN") nil nil :collect)))
        (push (cons var pointer) *loop-collect-pointers*)
        pointer)))

(defun parse-loop-collect ()
  (when *inner-sloop* (throw 'collect nil))
  (let* ((word (translate-name *last-val*))
         (value (loop-pop))
         (var (cond ((l-equal (loop-pop) 'into)
                     (loop-add-binding (loop-pop) nil nil t nil t))
                    (t (loop-un-pop)
                       (or *loop-collect-var*
                           (setq *loop-collect-var* (loop-add-binding (gensym "COLL") nil))))))
         (listing (member word '(collect append nconc) :test #'l-equal))
         (pointer (when listing (pointer-for-collect var)))
         (nv nil) (temp nil) (forms nil))
    (when (and listing *use-locatives*)
      (let ((setup `(setf ,pointer (locf ,var))))
        (unless (member setup *loop-prologue* :test #'equal)
          (push setup *loop-prologue*))))
    (when (and (l-equal word 'append)
               (not (and (consp value) (eq (car value) 'list))))
      (setq value `(copy-list ,value)))
    (cond ((and (listp value) (not *use-locatives*))
           (setq nv (loop-add-binding (gensym "VAL") nil nil) temp t))
          (t (setq nv value)))
    (setq forms
          (cond ((or (l-equal word 'nconc) (l-equal word 'append))
                 (let ((splice `(and (setf (cdr ,pointer) ,nv)
                                     (setf ,pointer (last (cdr ,pointer))))))
                   (list (if *use-locatives*
                             splice
                             `(cond (,pointer ,splice)
                                    (t (setf ,pointer (last (setf ,var ,nv)))))))))
                ((l-equal word 'collect)
                 (list (if *use-locatives*
                           `(setf (cdr ,pointer) (setf ,pointer (cons ,nv nil)))
                           `(cond (,pointer (setf (cdr ,pointer) (setf ,pointer (cons ,nv nil))))
                                  (t (setf ,var (setf ,pointer (cons ,nv nil))))))))
                ((member word *additional-collections* :test #'l-equal)
                 (loop-parse-additional-collections word var nv))
                (t (error "loop fell off end ~a" word))))
    (if temp
        (append forms (list `(setf ,nv ,value)))
        forms)))

;;; Parses the clause tokens that a collection extension returns; its DO
;;; clause gives the body forms, the rest act on the loop as a whole.
(defun loop-parse-additional-collections (word var nv &aux body)
  (let* ((name (car (member word *additional-collections* :test #'l-equal)))
         (*loop-form* (funcall (get name :sloop-collect) var nv))
         (*last-val* nil))
    (do ((token (loop-pop) (loop-pop)))
        ((and (null token) (null *loop-form*)))
      (lcase token
        (:no-body)
        (do (setq body (parse-loop-do)))))
    body))

;;;; Extensions

;;; The definers make a function NAME-SLOOP-kind and put its name and its
;;; lambda list on NAME's properties :SLOOP-kind and :SLOOP-kind-ARGS, at
;;; compile time too, so that a later loop in the same file can use NAME.
(defun def-loop-internal (name args body kind &optional list-var min max)
  (let* ((*print-case* :upcase)
         (fname (intern (format nil "~a-SLOOP-~a" name kind)))
         (key (intern (format nil "SLOOP-~a" kind) "KEYWORD"))
         (args-key (intern (format nil "SLOOP-~a-ARGS" kind) "KEYWORD")))
    (when (and min (< (length args) min)) (error "need more args"))
    (when (and max (> (length args) max)) (error "need less args"))
    `(eval-when (load compile eval)
       (defun ,fname ,args ,@body)
       ,@(when list-var `((pushnew ',name ,list-var)))
       (setf (get ',name ,key) ',fname)
       (setf (get ',name ,args-key) ',args))))

(defmacro def-loop-collect (name arglist &body body)
  "Define function of 2 args arglist= (collect-var value-to-collect)"
  (def-loop-internal name arglist body 'collect '*additional-collections* 2 2))

(defmacro def-loop-for (name arglist &body body)
  (def-loop-internal name arglist body 'for nil 1))

(defmacro def-loop-map (name arglist &body body)
  (def-loop-internal name arglist body 'map))

(defmacro def-loop-macro (name arglist &body body)
  (def-loop-internal name arglist body 'macro))

;;; Takes N tokens off the front of the stream, leaving *LAST-VAL* alone.
;;; Fewer than REQUIRED of them left means arguments are missing.
(defun loop-take-tokens (n required)
  (when (< (length *loop-form*) required) (error "empty clause"))
  (let ((tokens nil))
    (dotimes (i n) (push (pop *loop-form*) tokens))
    (nreverse tokens)))

;;; The number of parameters before the first lambda-list keyword.
(defun required-count (args)
  (do ((n 0 (1+ n))
       (l args (cdr l)))
      ((or (atom l) (member (car l) lambda-list-keywords)) n)))

;;; A token macro (:SLOOP-MACRO) or a FOR path (:SLOOP-FOR, whose first
;;; parameter is the FOR variable VAR): its tokens go in front of the stream.
(defun parse-loop-macro (word kind &optional var)
  (let ((args (if (eq kind :sloop-for)
                  (or (cdr (get word :sloop-for-args))
                      (error "sloop-for macro needs at least one arg"))
                  (get word :sloop-macro-args)))
        (tokens nil))
    (cond ((member '&rest args)
           (when (< (length *loop-form*) (required-count args)) (error "empty clause"))
           (setq tokens *loop-form* *loop-form* nil))
          (t (setq tokens (loop-take-tokens (length args) (required-count args)))))
    (let ((result (apply (get word kind) (if (eq kind :sloop-for) (cons var tokens) tokens))))
      ;; A path given all the remaining tokens hands back those it did not
      ;; use at the end of its result; its own tokens end there.
      (when (and (eq kind :sloop-for) (eq *for-path-end* 'unset))
        (setq *for-path-end* (if *loop-form* *loop-form* (unused-tokens result tokens))))
      (setq *loop-form* (if *loop-form* (append result *loop-form*) result)))))

;;; The longest tail of RESULT whose elements are the last ones of TOKENS.
(defun unused-tokens (result tokens)
  (let ((n (length tokens)))
    (do ((tail result (cdr tail))
         (len (length result) (1- len)))
        ((atom tail) nil)
      (when (and (<= len n)
                 (do ((a tail (cdr a))
                      (b (nthcdr (- n len) tokens) (cdr b)))
                     ((null a) t)
                   (unless (eq (car a) (car b)) (return nil))))
        (return tail)))))

(defun parse-loop-map (word var)
  (when *loop-map* (error "Sorry only one allowed loop-map per sloop"))
  (let ((args (get word :sloop-map-args)))
    (unless args (error "map needs one arg before the key word"))
    (when (member '&rest args) (error "Build this in two steps if you want &rest"))
    (let ((tokens (loop-take-tokens (1- (length args)) (1- (required-count args))))
          (specs nil))
      (do () ((not (l-equal (loop-peek) 'declare)))
        (loop-pop)
        (push (loop-pop) specs))
      (setq *loop-map-declares* (and specs (cons 'declare specs)))
      (setq *loop-map* (apply (get word :sloop-map) var tokens)))))

;;; The iteration forms placed where the map form holds :SLOOP-BODY.
(defun substitute-sloop-body (forms)
  (if *loop-map*
      (let ((form (subst (cons 'progn forms) :sloop-body *loop-map*)))
        (when *loop-map-declares*
          (setq form (subst *loop-map-declares* :sloop-map-declares form)))
        (list form))
      forms))

;;; The cell of LIST holding IT, and T; else the cell after which IT belongs
;;; in ORDER (NIL for the front), and NIL.
(defun find-in-ordered-list (it list &optional (order *collate-order*))
  (do ((cell list (cdr cell))
       (previous nil cell))
      ((null cell) (values previous nil))
    (cond ((eql (car cell) it) (return (values cell t)))
          ((funcall order it (car cell)) (return (values previous nil))))))

;;;; Built-in collections

(def-loop-collect sum (ans val)
  `(initially (setq ,ans 0) do (setq ,ans (+ ,ans ,val))))

;;; VAL is declared only when it is a variable of the loop: a constant or an
;;; outside variable has no binding the declaration could go with.
(def-loop-collect logxor (ans val)
  `(initially (setf ,ans 0) do (setf ,ans (logxor ,ans ,val))
    declare (fixnum ,ans ,@(when (and (symbolp val) (loop-binding-group val))
                             (list val)))))

(def-loop-collect maximize (ans val)
  `(initially (setq ,ans nil)
    do (if ,ans (setf ,ans (max ,ans ,val)) (setf ,ans ,val))))

(def-loop-collect minimize (ans val)
  `(initially (setq ,ans nil)
    do (if ,ans (setf ,ans (min ,ans ,val)) (setf ,ans ,val))))

(def-loop-collect count (ans val)
  `(initially (setq ,ans 0) do (and ,val (setf ,ans (1+ ,ans)))))

(def-loop-collect thereis (ans val)
  (declare (ignore ans))
  `(do (if ,val (loop-return ,val))))

(def-loop-collect always (ans val)
  `(initially (setq ,ans t) do (and (null ,val) (loop-return nil))))

(def-loop-collect never (ans val)
  `(initially (setq ,ans t) do (and ,val (loop-return nil))))

(def-loop-collect collate (ans val)
  "Collects values into a sorted list without duplicates.
Order based order function *collate-order*"
  `(do (multiple-value-bind (after already-there)
           (find-in-ordered-list ,val ,ans)
         (unless already-there
           (cond (after (setf (cdr after) (cons ,val (cdr after))))
                 (t (setf ,ans (cons ,val ,ans))))))))

;;;; Built-in token macros

(def-loop-macro averaging (x)
  `(with-unique .average. = 0.0d0 and with-unique .n-to-average. = 0
    declare (float .average.) declare (fixnum .n-to-average.)
    do (setf .average. (/ (+ (* .n-to-average. .average.) ,x) (incf .n-to-average.)))
    finally (loop-return .average.)))

(def-loop-macro repeat (x)
  `(for ,(gensym) below ,x))

(def-loop-macro return (x)
  (if (and (consp x) (eq (car x) 'values))
      `(do (loop-return ,@(cdr x)))
      `(do (loop-return ,x))))

;;; Exchanges the enclosing loop's bindings, prologue, epilogue, end tests
;;; and increments with those kept in the locals A B C E F of the nested
;;; SLOOP below.
(defmacro sloop-swap ()
  `(progn (rotatef a *loop-bindings*)
          (rotatef b *loop-prologue*)
          (rotatef c *loop-epilogue*)
          (rotatef e *loop-end-test*)
          (rotatef f *loop-increment*)
          (setf *inner-sloop* (not *inner-sloop*))))

;;; SLOOP (FOR ...) inside a loop: its own FOR clause gives it its own
;;; bindings, end test and step; the clauses after it act on the enclosing
;;; loop, except that their body forms make up the nested loop's body.  The
;;; result is a DO clause of the enclosing loop holding the nested loop.
(def-loop-macro sloop (for-loop)
  (lcase (car for-loop)
    (for
     (let ((finish (gensym "FINISH"))
           (*inner-sloop* nil) (*loop-body* nil) (*loop-map* nil)
           (*loop-map-declares* nil) (*loop-form* for-loop)
           (a nil) (b nil) (c nil) (e nil) (f nil))
       (setq *product-for* t)
       (loop-pop)
       (sloop-swap)
       ;; The tokens of a FOR path make up the nested loop's own iteration
       ;; as well, so they are parsed into its state too.
       (let ((*for-path-end* 'unset))
         (parse-loop-for)
         (unless (eq *for-path-end* 'unset)
           (parse-loop-clauses-to *for-path-end*)))
       (sloop-swap)
       (do () ((null *loop-form*))
         (catch 'collect
           (parse-loop-clauses))
         ;; Only a collection clause parsed with the nested state active
         ;; gets here with tokens left: it is parsed into the enclosing one.
         (when *loop-form*
           (sloop-swap)
           (setq *loop-body* (append (parse-loop-collect) *loop-body*))
           (sloop-swap)))
       (sloop-swap)
       (let ((form (wrap-binding-groups
                    *loop-bindings*
                    `(macrolet ((local-finish () (list 'go ',finish)))
                       (tagbody
                          ,@(reverse *loop-prologue*)
                          ,@(unless *loop-map* '(next-loop))
                          ,@(reverse *loop-end-test*)
                          ,@(substitute-sloop-body (reverse *loop-body*))
                          ,@(reverse *loop-increment*)
                          ,@(unless *loop-map* '((go next-loop)))
                          ,finish
                          ,@(reverse *loop-epilogue*))))))
         (sloop-swap)
         (list 'do form))))))

;;;; Built-in maps

(def-loop-map in-table (var table)
  `(maphash (function (lambda ,var :sloop-map-declares :sloop-body)) ,table))

(def-loop-map in-package (var pkg)
  `(do-symbols (,var (find-package ,pkg)) :sloop-body))

(def-loop-map in-fringe (var tree)
  "Map over the non nil atoms in the fringe of tree"
  (let ((g (gensym)))
    `(let (,var)
       (labels ((map-fringe-aux (.xtree.)
                  (do ((,g .xtree.))
                      ((null ,g))
                    (cond ((atom ,g) (setf ,var ,g) (setf ,g nil))
                          (t (setf ,var (car ,g)) (setf ,g (cdr ,g))))
                    (cond ((null ,var))
                          ((atom ,var) :sloop-map-declares :sloop-body)
                          (t (map-fringe-aux ,var))))))
         (map-fringe-aux ,tree)))))

;;;; Built-in FOR paths

(def-loop-for in-array (vars array &rest args)
  (let ((elt (if (listp vars) (car vars) vars))
        (index (if (listp vars) (cadr vars) (gensym "INDEX")))
        (range nil))
    (do () ((not (member (translate-name (car args))
                         '(from downfrom to below above by) :test #'l-equal)))
      (push (pop args) range)
      (push (pop args) range))
    (setq range (nreverse range))
    (unless (do ((l range (cddr l)))
                ((null l) nil)
              (when (member (car l) '(to below above) :test #'l-equal) (return t)))
      (setq range (append range `(below (length ,array)))))
    `(for ,index ,@range with ,elt do (setf ,elt (aref ,array ,index)) ,@args)))

(def-loop-for = (var val)
  (cond ((l-equal (loop-peek) 'then)
         (loop-pop)
         `(with ,var initially (desetq ,var ,val)
           increment (desetq ,var ,(loop-pop-form))))
        (t `(with ,var do (desetq ,var ,val)))))

(def-loop-for in-carefully (var lis)
  "Path with var in lis except lis may end with a non nil cdr"
  (let ((point (gensym "POINT")))
    `(with ,point and with ,var initially (setf ,point ,lis)
      do (desetq ,var (car ,point))
      end-test (and (atom ,point) (local-finish))
      increment (setf ,point (cdr ,point)))))

(def-loop-for first-use (var expr1 then expr2)
  (unless (l-equal then 'then) (error "First must be followed by then"))
  `(with ,var initially (desetq ,var ,expr1) increment (desetq ,var ,expr2)))

(def-loop-for first (var expr1 then expr2)
  (unless (l-equal then 'then) (error "First must be followed by then"))
  (if *loop-increment*
      (let ((flag (gensym)))
        `(with ,var with ,flag
          do (cond (,flag (desetq ,var ,expr2)) (t (desetq ,var ,expr1)))
          increment (desetq ,flag t)))
      `(with ,var initially (desetq ,var ,expr1) increment (desetq ,var ,expr2))))
