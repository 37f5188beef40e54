;;; setf.lsp: generalized places.  The registry of how each accessor is
;;; assigned (properties of the accessor's symbol), DEFSETF and
;;; DEFINE-SETF-METHOD, the setf method of any place, and SETF with the
;;; macros that read, change and write a place.

(in-package "SYSTEM")

;;; Definers

(defexpander defsetf nil (1 nil) (form env)
  (let ((access (cadr form)) (rest (cddr form)))
    (if (and (car rest) (or (symbolp (car rest)) (functionp (car rest))))
        (let ((doc (cdr rest)))
          (when doc
            (unless (stringp (car doc)) (error "A doc-string expected."))
            (when (cdr doc) (error "Extra arguments.")))
          (list 'eval-when '(compile eval load)
                (list 'putprop (list 'quote access) (list 'quote (car rest)) ''setf-update-fn)
                (list 'remprop (list 'quote access) ''setf-lambda)
                (list 'remprop (list 'quote access) ''setf-method)
                (list 'putprop (list 'quote access) (car doc) ''setf-documentation)
                (list 'quote access)))
        (let ((stores (cadr rest)) (body (cddr rest)))
          (unless (and (listp stores) (eql (list-length stores) 1))
            (error "(store-variable) expected."))
          (list 'eval-when '(compile eval load)
                (list 'putprop (list 'quote access) (list 'quote rest) ''setf-lambda)
                (list 'remprop (list 'quote access) ''setf-update-fn)
                (list 'remprop (list 'quote access) ''setf-method)
                (list 'putprop (list 'quote access) (find-documentation body) ''setf-documentation)
                (list 'quote access))))))

(defexpander define-setf-method nil (2 nil) (form env)
  (let ((access (cadr form)) (body (cdddr form)))
    (multiple-value-bind (ll var) (get-&environment (caddr form))
      (let ((fbody body))
        (unless var
          (setq var (gensym))
          (setq fbody (cons (list 'declare (list 'ignore var)) body)))
        (list 'eval-when '(compile eval load)
              (list 'putprop (list 'quote access)
                    (list 'function (list* 'lambda (cons var ll) fbody))
                    ''setf-method)
              (list 'remprop (list 'quote access) ''setf-lambda)
              (list 'remprop (list 'quote access) ''setf-update-fn)
              (list 'putprop (list 'quote access) (find-documentation body) ''setf-documentation)
              (list 'quote access))))))

;;; Setf methods

(defun setf-structure-access (object type index value)
  (case type
    (list (list 'rplaca-nthcdr object index value))
    (vector (list 'elt-set object index value))
    (t (list 'structure-set object (list 'quote type) index value))))

;; Fresh temporaries, one per argument form.
(defun gensyms-for (forms)
  (let ((l nil)) (dolist (f forms (nreverse l)) (push (gensym) l))))

(defun get-setf-method-multiple-value (form &optional env)
  (cond
    ((symbolp form)
     (let ((g (gensym))) (values nil nil (list g) (list 'setq form g) form)))
    ((not (and (consp form) (symbolp (car form))))
     (error "Cannot get the setf-method of ~S." form))
    ((and env (member (car form) (cadr env) :key #'car))
     (let ((expansion (macroexpand form env)))
       (if (eq expansion form)
           (error "Cannot get setf-method for ~a" form)
           (get-setf-method-multiple-value expansion env))))
    ((get (car form) 'setf-method)
     (apply (get (car form) 'setf-method) env (cdr form)))
    (t
     (let* ((op (car form)) (vars (gensyms-for (cdr form))) (s (gensym))
            (access (cons op vars)) (update (get op 'setf-update-fn))
            (structure (get op 'structure-access)) (setf-lambda (get op 'setf-lambda)))
       (cond
         (update (values vars (cdr form) (list s) (append (list update) vars (list s)) access))
         (structure
          (values vars (cdr form) (list s)
                  (setf-structure-access (car vars) (car structure) (cdr structure) s)
                  access))
         (setf-lambda
          (let ((maker (list 'lambda (car setf-lambda)
                             (list 'function (list* 'lambda (cadr setf-lambda) (cddr setf-lambda))))))
            (values vars (cdr form) (list s) (funcall (apply maker vars) s) access)))
         ((macro-function op) (get-setf-method-multiple-value (macroexpand form env) env))
         (t (error "Cannot expand the SETF form ~S." form)))))))

(defun get-setf-method (form &optional env)
  (multiple-value-bind (vars vals stores store-form access-form)
      (get-setf-method-multiple-value form env)
    (unless (eql (list-length stores) 1)
      (error "Multiple store-variables are not allowed."))
    (values vars vals stores store-form access-form)))

;;; The registry

;; (PUT-AUX symbol indicator [default] value): a default is evaluated in its
;; place, before the value, and not used.
(defexpander put-aux nil (3 4) (form env)
  (list 'sputprop (cadr form) (caddr form)
        (if (cddddr form) (list 'progn (cadddr form) (car (last form))) (car (last form)))))

(defsetf aref aset)
(defsetf bit aset)
(defsetf sbit aset)
(defsetf char char-set)
(defsetf schar schar-set)
(defsetf svref svset)
(defsetf elt elt-set)
(defsetf fill-pointer fill-pointer-set)
(defsetf get put-aux)
(defsetf symbol-function fset)
(defsetf symbol-plist set-symbol-plist)
(defsetf symbol-value set)

(defsetf car (x) (y) (list 'progn (list 'rplaca x y) y))
(defsetf first (x) (y) (list 'progn (list 'rplaca x y) y))
(defsetf cdr (x) (y) (list 'progn (list 'rplacd x y) y))
(defsetf rest (x) (y) (list 'progn (list 'rplacd x y) y))

;; CAAR ... CDDDDR: CayR stores with RPLACA into (CyR x), CdyR with RPLACD.
(dolist (name '(caar cadr cdar cddr caaar caadr cadar caddr cdaar cdadr cddar cdddr
                caaaar caaadr caadar caaddr cadaar cadadr caddar cadddr
                cdaaar cdaadr cdadar cdaddr cddaar cddadr cdddar cddddr))
  (let* ((s (symbol-name name))
         (inner (intern (string-concatenate "C" (subseq s 2)) "LISP"))
         (op (if (char= (char s 1) #\A) 'rplaca 'rplacd)))
    (putprop name (list '(x) '(y) (list 'list ''progn (list 'list (list 'quote op)
                                                             (list 'list (list 'quote inner) 'x) 'y)
                                        'y))
             'setf-lambda)))

(defsetf second (x) (y) (list 'progn (list 'rplaca (list 'cdr x) y) y))
(defsetf third (x) (y) (list 'progn (list 'rplaca (list 'cddr x) y) y))
(defsetf fourth (x) (y) (list 'progn (list 'rplaca (list 'cdddr x) y) y))
(defsetf fifth (x) (y) (list 'progn (list 'rplaca (list 'cddddr x) y) y))
(defsetf sixth (x) (y) (list 'progn (list 'rplaca (list 'nthcdr 5 x) y) y))
(defsetf seventh (x) (y) (list 'progn (list 'rplaca (list 'nthcdr 6 x) y) y))
(defsetf eighth (x) (y) (list 'progn (list 'rplaca (list 'nthcdr 7 x) y) y))
(defsetf ninth (x) (y) (list 'progn (list 'rplaca (list 'nthcdr 8 x) y) y))
(defsetf tenth (x) (y) (list 'progn (list 'rplaca (list 'nthcdr 9 x) y) y))
(defsetf nth (n l) (v) (list 'progn (list 'rplaca (list 'nthcdr n l) v) v))
(defsetf gethash (k h &optional d) (v) (list 'hash-set k h v))
(defsetf macro-function (s) (v) (list 'progn (list 'fset s (list 'cons ''macro v)) v))
(defsetf subseq (sequence1 start1 &optional end1) (sequence2)
  (list 'progn (list 'replace sequence1 sequence2 :start1 start1 :end1 end1) sequence2))
(defsetf documentation (s d) (v)
  (list 'case d
        (list 'variable (list 'putprop s v ''variable-documentation))
        (list 'function (list 'putprop s v ''function-documentation))
        (list 'structure (list 'putprop s v ''structure-documentation))
        (list 'type (list 'putprop s v ''type-documentation))
        (list 'setf (list 'putprop s v ''setf-documentation))
        (list t (list 'error "~S is an illegal documentation type." d))))

(define-setf-method getf (&environment env place indicator &optional default)
  (multiple-value-bind (vars vals stores store access) (get-setf-method place env)
    (let ((g (gensym)) (n (gensym)))
      (values (append vars (list g)) (append vals (list indicator)) (list n)
              (list 'let (list (list (car stores) (list 'put-f access n g))) store n)
              (list 'getf access g default)))))

(define-setf-method the (&environment env type place)
  (multiple-value-bind (vars vals stores store access) (get-setf-method place env)
    (let ((n (gensym)))
      (values vars vals (list n)
              (list 'let (list (list (car stores) (list 'the type n))) store)
              (list 'the type access)))))

;; The setf method of (accessor arg place), place being updated by
;; (updater n g access) and read by (accessor g access), where g holds arg;
;; g and its argument come first when arg-first, else last.
(defun place-update-method (env arg place updater reader arg-first)
  (multiple-value-bind (vars vals stores store access) (get-setf-method place env)
    (let ((g (gensym)) (n (gensym)))
      (values (cons g vars) (cons arg vals) (list n)
              (list 'let (list (list (car stores)
                                     (if arg-first
                                         (list updater n g access)
                                         (list updater access g n))))
                    store n)
              (if arg-first (list reader g access) (list reader access g))))))

(define-setf-method char-bit (&environment env place name)
  (place-update-method env name place 'set-char-bit 'char-bit nil))

(define-setf-method ldb (&environment env bytespec place)
  (place-update-method env bytespec place 'dpb 'ldb t))

(define-setf-method mask-field (&environment env bytespec place)
  (place-update-method env bytespec place 'deposit-field 'mask-field t))

(define-setf-method apply (&environment env fn &rest args)
  (unless (and (consp fn) (member (car fn) '(function quote)) (consp (cdr fn))
               (symbolp (cadr fn)) (null (cddr fn)))
    (error "Can't get the setf-method of ~S." fn))
  (multiple-value-bind (vars vals stores store access)
      (get-setf-method (cons (cadr fn) args) env)
    (let ((last-var (car (last vars))) (f (car store)))
      (cond ((eq (car (last store)) last-var)
             (setq store (list* 'apply (list 'function f) (cdr store))))
            ((and (>= (length store) 3) (eq (car (nthcdr (- (length store) 2) store)) last-var))
             (setq store (append (list 'apply (list 'function f))
                                 (butlast (cdr store) 2)
                                 (list (list 'append last-var (list 'list (car (last store))))))))
            (t (error "Can't get the setf-method of ~S." fn)))
      (values vars vals stores store
              (list* 'apply (list 'function (cadr fn)) (cdr access))))))

;;; SETF and the modify macros

;; The (var val) pairs of a setf method, the new value's form paired with
;; the store variable, up to the shorter list.
(defun place-bindings (vars vals stores new-value)
  (let ((pairs nil))
    (do ((x (append vars stores) (cdr x)) (y (append vals (list new-value)) (cdr y)))
        ((or (endp x) (endp y)) (nreverse pairs))
      (push (list (car x) (car y)) pairs))))

;; (LET* pairs store-form): the place assigned the value of new-value.
(defun place-let* (place new-value env)
  (multiple-value-bind (vars vals stores store) (get-setf-method place env)
    (list 'let* (place-bindings vars vals stores new-value) store)))

(defun setf-expand-1 (place value env)
  (do () (nil)
    (do () ((not (and (consp place) (eq (car place) 'the))))
      (setq value (list 'the (cadr place) value) place (caddr place)))
    (when (symbolp place) (return (list 'setq place value)))
    (let ((op (and (consp place) (car place))))
      (if (and op (symbolp op)
               (not (get op 'setf-lambda)) (not (get op 'setf-update-fn)))
          (multiple-value-bind (expansion expanded) (macroexpand place env)
            (if expanded (setq place expansion) (return (setf-expand-2 place value env))))
          (return (setf-expand-2 place value env))))))

(defun setf-expand-2 (place value env)
  (let* ((op (and (consp place) (car place)))
         (update (and op (symbolp op) (get op 'setf-update-fn)))
         (structure (and op (symbolp op) (get op 'structure-access))))
    (cond (update (append (list update) (cdr place) (list value)))
          (structure (setf-structure-access (cadr place) (car structure) (cdr structure) value))
          (t (place-let* place value env)))))

(defun setf-expand (pairs env)
  (cond ((endp pairs) nil)
        ((endp (cdr pairs)) (error "~S is an illegal SETF form." pairs))
        (t (cons (setf-expand-1 (car pairs) (cadr pairs) env)
                 (setf-expand (cddr pairs) env)))))

(defun setf-helper (form env)
  (let ((args (cdr form)))
    (cond ((endp args) nil)
          ((and (consp (cdr args)) (endp (cddr args))) (setf-expand-1 (car args) (cadr args) env))
          (t (cons 'progn (setf-expand args env))))))

(fset 'setf (cons 'macro (symbol-function 'setf-helper)))

(defexpander psetf nil (0 nil) (form env)
  (let ((args (cdr form)))
    (do ((l args (cddr l))) ((endp l))
      (when (endp (cdr l)) (error "~S is an illegal PSETF form." args)))
    (cond ((endp args) nil)
          ((endp (cddr args)) (list 'progn (setf-expand-1 (car args) (cadr args) env) nil))
          (t (let ((bindings nil) (stores nil))
               (do ((l args (cddr l))) ((endp l))
                 (multiple-value-bind (vars vals svars store) (get-setf-method (car l) env)
                   (setq bindings (append bindings (place-bindings vars vals svars (cadr l))))
                   (push store stores)))
               (list* 'let* bindings (append (nreverse stores) (list nil))))))))

;; The setf methods of places, as a list of five-element lists.
(defun setf-methods (places env)
  (mapcar #'(lambda (p) (multiple-value-list (get-setf-method p env))) places))

;; The (var val) pairs of every method, in order.
(defun method-var-bindings (methods)
  (let ((pairs nil))
    (dolist (m methods (nreverse pairs))
      (do ((x (first m) (cdr x)) (y (second m) (cdr y))) ((endp x))
        (push (list (car x) (car y)) pairs)))))

(defexpander shiftf nil (2 nil) (form env)
  (let* ((places (butlast (cdr form))) (v (car (last form)))
         (methods (setf-methods places env)) (g (gensym))
         (bindings (method-var-bindings methods)))
    (setq bindings (append bindings (list (list g (fifth (car methods))))))
    (do ((m methods (cdr m))) ((endp m))
      (setq bindings (append bindings
                             (list (list (car (third (car m)))
                                         (if (cdr m) (fifth (cadr m)) v))))))
    (list* 'let* bindings (append (mapcar #'fourth methods) (list g)))))

(defexpander rotatef nil (0 nil) (form env)
  (let* ((methods (setf-methods (cdr form) env))
         (bindings (method-var-bindings methods)))
    (do ((m methods (cdr m))) ((endp m))
      (setq bindings (append bindings
                             (list (list (car (third (car m)))
                                         (fifth (if (cdr m) (cadr m) (car methods))))))))
    (list* 'let* bindings (append (mapcar #'fourth methods) (list nil)))))

(defexpander define-modify-macro nil (3 4) (form env)
  (let* ((name (cadr form)) (ll (caddr form)) (function (cadddr form)) (doc (cddddr form))
         (params nil) (rest nil))
    (do ((l ll (cdr l))) ((endp l))
      (cond ((eq (car l) '&optional))
            ((eq (car l) '&rest) (setq rest (cadr l)) (return))
            (t (push (if (consp (car l)) (caar l) (car l)) params))))
    (append (list 'defmacro name (list* '&environment 'env 'reference ll))
            doc
            (list (list 'modify-macro-expansion 'reference 'env (list 'quote function)
                        (list 'append (cons 'list (nreverse params)) rest))))))

;; The expansion of a macro of DEFINE-MODIFY-MACRO: the place is updated
;; with (function reading arg...).
(defun modify-macro-expansion (reference env function args)
  (multiple-value-bind (temps pairs) (argument-temporaries args t)
    (modify-expansion (list nil reference) env #'(lambda (x) (list* function x temps)) nil pairs)))

;; A variable for each argument form that is not a constant: the forms and
;; the (var form) pairs that bind them.  When simple-ok, a variable or a
;; (FUNCTION name) needs none either, as long as every form after it is of
;; those kinds too: nothing evaluated after it (only the reading of the
;; place) can change it then.
(defun argument-temporaries (forms simple-ok)
  (let ((args nil) (pairs nil) (simple simple-ok))
    (dolist (f (reverse forms) (values args pairs))
      (cond ((constantp f) (push f args))
            ((and simple (or (symbolp f) (and (consp f) (eq (car f) 'function))))
             (push f args))
            (t (let ((g (gensym)))
                 (setq simple nil)
                 (push g args)
                 (push (list g f) pairs)))))))

;; The indicator is evaluated after the place's subforms, before the place
;; is read.
(defexpander remf nil (2 2) (form env)
  (multiple-value-bind (vars vals stores store access) (get-setf-method (cadr form) env)
    (multiple-value-bind (ind pairs) (argument-temporaries (list (caddr form)) t)
      (list 'let* (append (place-bindings vars vals nil nil) pairs)
            (list 'multiple-value-bind (list (car stores) 'flag)
                  (list 'rem-f access (car ind))
                  store 'flag)))))

;; (op place ...) for the modify macros: the place is read, and the new value
;; made by make from the reading, only after every argument form is
;; evaluated, from left to right.  The (var form) pairs of before are bound
;; first (an argument written before the place), those of after once the
;; place's subforms are evaluated.  A symbol place is assigned by SETQ.
(defun modify-expansion (form env make &optional before after)
  (let ((place (cadr form)))
    (if (symbolp place)
        (let ((setq (list 'setq place (funcall make place))))
          (if (or before after) (list 'let* (append before after) setq) setq))
        (multiple-value-bind (vars vals stores store access) (get-setf-method place env)
          (let ((value (funcall make access)))
            (if (structure-store-p store (car stores))
                ;; The new value in the store itself: compiled, the slot's
                ;; type is the arithmetic's, so a fixnum slot's new value is
                ;; not boxed and taken out again.
                (list 'let* (append before (place-bindings vars vals nil nil) after)
                      (append (butlast store) (list value)))
                (list 'let* (append before (place-bindings vars vals nil nil) after
                                    (list (list (car stores) value)))
                      store)))))))

;; Whether STORE, a place's store form, is the store of the variable S into
;; a slot of a structure held in a variable: the value may then be written
;; in S's place, as the form's other arguments read nothing it could change.
(defun structure-store-p (store s)
  (and (consp store) (eq (car store) 'structure-set) (= (length store) 5)
       (symbolp (cadr store)) (constantp (caddr store)) (constantp (cadddr store))
       (eq (car (last store)) s)))

;; INCF and DECF: the delta is evaluated before the place is read.
(defun delta-expansion (form env op)
  (multiple-value-bind (args pairs) (argument-temporaries (list (if (cddr form) (caddr form) 1)) t)
    (modify-expansion form env #'(lambda (x) (list op x (car args))) nil pairs)))

(defexpander incf nil (1 2) (form env) (delta-expansion form env '+))

(defexpander decf nil (1 2) (form env) (delta-expansion form env '-))

;; The item of PUSH and PUSHNEW is evaluated first, then the place's
;; subforms, then PUSHNEW's keyword arguments; the place is read last.
(defun push-expansion (form env make)
  (multiple-value-bind (item before) (argument-temporaries (list (cadr form)) (symbolp (caddr form)))
    (multiple-value-bind (keys after) (argument-temporaries (cdddr form) t)
      (modify-expansion (list (car form) (caddr form)) env
                        #'(lambda (x) (funcall make (car item) x keys))
                        before after))))

(defexpander push nil (2 2) (form env)
  (push-expansion form env #'(lambda (item x keys) (declare (ignore keys)) (list 'cons item x))))

(defexpander pushnew nil (2 nil) (form env)
  (push-expansion form env #'(lambda (item x keys) (list* 'adjoin item x keys))))

(defexpander pop nil (1 1) (form env)
  (let ((place (cadr form)))
    (if (symbolp place)
        (let ((g (gensym)))
          (list 'let (list (list g (list 'car place)))
                (list 'setq place (list 'cdr place))
                g))
        (multiple-value-bind (vars vals stores store access) (get-setf-method place env)
          (list 'let* (place-bindings vars vals stores (list 'cdr access))
                (list 'prog1 (list 'car access) store))))))
