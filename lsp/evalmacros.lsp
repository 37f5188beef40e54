;;; evalmacros.lsp: the expanders of the basic defining, control and
;;; iteration macros.  Most of these symbols are also special forms that
;;; the evaluator runs directly; the expanders serve MACROEXPAND, the
;;; compiler and code walkers, with the same meaning.

(in-package "SYSTEM")

(defexpander defvar nil (1 3) (form env)
  (let ((name (cadr form)) (rest (cddr form)))
    (list 'progn (list '*make-special (list 'quote name))
          (if (cadr rest)
              (list 'putprop (list 'quote name) (cadr rest) ''variable-documentation))
          (if rest
              (list 'or (list 'boundp (list 'quote name)) (list 'setq name (car rest))))
          (list 'quote name))))

;; The documentation form of a DEFPARAMETER or DEFCONSTANT, in a list.
(defun variable-doc-form (name doc)
  (if doc (list (list 'putprop (list 'quote name) doc ''variable-documentation))))

(defexpander defparameter nil (2 3) (form env)
  (let ((name (cadr form)))
    (append (list 'progn (list '*make-special (list 'quote name)))
            (variable-doc-form name (cadddr form))
            (list (list 'setq name (caddr form)) (list 'quote name)))))

(defexpander defconstant nil (2 3) (form env)
  (let ((name (cadr form)))
    (append (list 'progn (list '*make-constant (list 'quote name) (caddr form)))
            (variable-doc-form name (cadddr form))
            (list (list 'quote name)))))

(defexpander and nil (0 nil) (form env)
  (let ((args (cdr form)))
    (cond ((endp args) t)
          ((endp (cdr args)) (car args))
          (t (let ((r (car (last args))))
               (dolist (f (cdr (reverse args)) r)
                 (setq r (list 'if f r))))))))

(defexpander or nil (0 nil) (form env)
  (let ((args (cdr form)))
    (cond ((endp args) nil)
          ((endp (cdr args)) (car args))
          (t (let ((r (car (last args))))
               (dolist (f (cdr (reverse args)) r)
                 (let ((g (gensym)))
                   (setq r (list 'let (list (list g f)) (list 'if g g r))))))))))

(defexpander locally 0 (0 nil) (form env)
  (list* 'let nil (cdr form)))

(defexpander loop 0 (0 nil) (form env)
  (let ((g (gensym)))
    (list 'block nil (list 'tagbody g (cons 'progn (cdr form)) (list 'go g)))))

;; The expander is built here and stands in the expansion as a FUNCTION
;; form, so that a DEFMACRO inside a LET or a function closes over the
;; variables around it, as the evaluator's DEFMACRO does: a quoted
;; expander would see only global ones.  A bad lambda list leaves the
;; building to the expansion, which signals when it is evaluated, as the
;; evaluator's DEFMACRO does.
(defexpander defmacro 2 (2 nil) (form env)
  (let* ((name (cadr form))
         (def (catch 'bad-lambda-list
                (let ((*dm-bad-list-tag* 'bad-lambda-list))
                  (defmacro* name (caddr form) (cdddr form))))))
    (if (null def)
        (list 'define-macro (list 'quote name)
              (list 'defmacro* (list 'quote name) (list 'quote (caddr form))
                    (list 'quote (cdddr form))))
        (let ((expander (caddr def)))
          (multiple-value-bind (decls body) (leading-declares (cdddr expander))
            (list 'define-macro (list 'quote name)
                  (list 'list (list 'quote (car def)) (list 'quote (cadr def))
                        (list 'function
                              (list* 'lambda (caddr expander)
                                     (append (reverse decls)
                                             (list (list* 'block name body))))))))))))

(defexpander defun 2 (2 nil) (form env)
  (let ((name (cadr form)))
    (multiple-value-bind (doc decls forms) (find-doc (cdddr form) nil)
      (append (list 'progn)
              (if doc
                  (list (list 'setf (list 'get (list 'quote name) ''function-documentation) doc)))
              (list (list 'setf (list 'symbol-function (list 'quote name))
                          (list 'function
                                (list* 'lambda (caddr form)
                                       (append decls (list (list* 'block name forms))))))
                    (list 'quote name))))))

(defexpander psetq nil (0 nil) (form env)
  (let (bindings setqs)
    (do ((l (cdr form) (cddr l))) ((endp l))
      (let ((g (gensym)))
        (push (list g (cadr l)) bindings)
        (push (list 'setq (car l) g) setqs)))
    (list* 'let* (nreverse bindings) (nreverse (cons nil setqs)))))

(defexpander cond 0 (0 nil) (form env)
  (let ((r nil))
    (dolist (clause (reverse (cdr form)) r)
      (let ((test (car clause)) (body (cdr clause)))
        (setq r
              (cond ((endp body)
                     (if (eq test t)
                         t
                         (let ((g (gensym))) (list 'let (list (list g test)) (list 'if g g r)))))
                    ((eq test t) (if (endp (cdr body)) (car body) (cons 'progn body)))
                    (t (list 'if test (if (endp (cdr body)) (car body) (cons 'progn body)) r))))))))

(defexpander when 1 (1 nil) (form env)
  (list 'if (cadr form) (cons 'progn (cddr form))))

(defexpander unless 1 (1 nil) (form env)
  (list 'if (list 'not (cadr form)) (cons 'progn (cddr form))))

;; The leading DECLARE forms of body, in reverse order, and the rest.
(defun leading-declares (body)
  (let (decls)
    (do () ((not (and (consp body) (consp (car body)) (eq (caar body) 'declare))))
      (push (pop body) decls))
    (values decls body)))

(defun prog-expansion (let form)
  (multiple-value-bind (decls rest) (leading-declares (cddr form))
    (list 'block nil (list* let (cadr form) (append decls (list (cons 'tagbody rest)))))))

(defexpander prog 1 (1 nil) (form env) (prog-expansion 'let form))
(defexpander prog* 1 (1 nil) (form env) (prog-expansion 'let* form))

(defexpander prog1 1 (1 nil) (form env)
  (let ((g (gensym)))
    (list* 'let (list (list g (cadr form))) (append (cddr form) (list g)))))

(defexpander prog2 2 (2 nil) (form env)
  (let ((g (gensym)))
    (list 'progn (cadr form)
          (list* 'let (list (list g (caddr form))) (append (cdddr form) (list g))))))

(defexpander multiple-value-list nil (1 1) (form env)
  (list 'multiple-value-call ''list (cadr form)))

;; The assignments run from the first variable to the last, so that a
;; variable named twice keeps the later value; the value is the form's first
;; value, NIL when it gave none.
(defexpander multiple-value-setq nil (2 2) (form env)
  (let ((g (gensym)) (setqs nil) (i 0))
    (dolist (x (cadr form))
      (push (list 'setq x (list 'nth i g)) setqs)
      (setq i (1+ i)))
    (list* 'let (list (list g (list 'multiple-value-list (caddr form))))
           (append (nreverse setqs) (list (list 'car g))))))

(defexpander multiple-value-bind 2 (2 nil) (form env)
  (let ((g (gensym)) (bindings nil) (i 0))
    (dolist (x (cadr form))
      (push (list x (list 'nth i g)) bindings)
      (setq i (1+ i)))
    (list* 'let* (cons (list g (list 'multiple-value-list (caddr form))) (nreverse bindings))
           (cdddr form))))

(defun do-expansion (form let psetq)
  (let ((end (caddr form)) bindings steps)
    (unless (consp end) (invalid-macro-call (car form)))
    (dolist (spec (cadr form))
      (let ((spec (if (consp spec) spec (list spec))))
        (push (list (car spec) (cadr spec)) bindings)
        (when (cddr spec) (setq steps (append steps (list (car spec) (caddr spec)))))))
    (multiple-value-bind (decls forms) (leading-declares (cdddr form))
      (let ((g (gensym)))
        (list 'block nil
              (list* let (nreverse bindings)
                     (append decls
                             (list (list 'tagbody g
                                         (list 'if (car end) (list 'return (cons 'progn (cdr end))))
                                         (cons 'tagbody forms)
                                         (cons psetq steps)
                                         (list 'go g))))))))))

(defexpander do 2 (2 nil) (form env) (do-expansion form 'let 'psetq))
(defexpander do* 2 (2 nil) (form env) (do-expansion form 'let* 'setq))

(defexpander case 1 (1 nil) (form env)
  (let ((g (gensym)) (r nil))
    (dolist (clause (reverse (cddr form)))
      (let ((keys (car clause)) (body (cons 'progn (cdr clause))))
        (cond ((or (eq keys t) (eq keys 'otherwise)) (setq r body))
              ((null keys))
              ((atom keys) (setq r (list 'if (list 'eql g (list 'quote keys)) body r)))
              (t (setq r (list 'if (list 'member g (list 'quote keys)) body r))))))
    (list 'let (list (list g (cadr form))) r)))

(defexpander return 0 (0 1) (form env)
  (list 'return-from nil (cadr form)))

;; The spec list of DOLIST and DOTIMES: two or three elements.
(defun iteration-spec (form)
  (let ((spec (cadr form)))
    (unless (and (consp spec) (consp (cdr spec))
                 (or (endp (cddr spec)) (endp (cdddr spec))))
      (invalid-macro-call (car form)))
    spec))

;; The list or count form is evaluated outside the declarations of the
;; body, which are those of the variable's scope, but within the loop's
;; block, as the evaluator runs the loop.
(defun iteration-expansion (value g bindings end-test result body)
  (list 'block nil
        (list 'let (list (list g value))
              (list* 'do* bindings (list end-test result) body))))

(defexpander dolist 1 (1 nil) (form env)
  (let ((spec (iteration-spec form)) (l (gensym)) (g (gensym)))
    (iteration-expansion (cadr spec) l
                         (list (list g l (list 'cdr g))
                               (list (car spec) (list 'car g) (list 'car g)))
                         (list 'endp g) (caddr spec) (cddr form))))

(defexpander dotimes 1 (1 nil) (form env)
  (let* ((spec (iteration-spec form)) (g (gensym)) (var (car spec)))
    (iteration-expansion (cadr spec) g (list (list var 0 (list '1+ var)))
                         (list '>= var g) (caddr spec) (cddr form))))

(defexpander declaim nil (0 nil) (form env)
  (cons 'eval-when
        (cons '(compile eval load)
              (mapcar #'(lambda (spec) (list 'proclaim (list 'quote spec))) (cdr form)))))
