;;; defmacro.lsp: macro lambda lists.  SYSTEM::DEFMACRO* turns a name, a
;;; macro lambda list and a body into (doc ppn expander), the expander being
;;; a LAMBDA-BLOCK list of (whole env) whose &AUX bindings take the macro form
;;; apart; FIND-DOC and FIND-DECLARATIONS split a body.
;;;
;;; This file is loaded first, by the kernel alone: it uses only DEFUN, the
;;; kernel's special forms and functions (no DEFMACRO, DEFVAR or THE).

(in-package "SYSTEM")

(*make-special '*dl*)
(*make-special '*key-check*)
(*make-special '*arg-check*)

;; A catch tag while a definition is tried rather than made: a bad lambda
;; list throws NIL to it instead of signalling.
(*make-special '*dm-bad-list-tag*)
(setq *dm-bad-list-tag* nil)

(defun dm-bad-lambda-list (control arg)
  (if *dm-bad-list-tag* (throw *dm-bad-list-tag* nil))
  (error control arg))

(defun dm-bad-key (key)
  (dm-bad-lambda-list "Defmacro-lambda-list contains illegal use of ~s." key))

(defun dm-too-few-arguments ()
  (error "Too few arguments are supplied to defmacro-lambda-list."))

(defun dm-too-many-arguments ()
  (error "Too many arguments are supplied to defmacro-lambda-list."))

(defun dm-key-not-allowed (key)
  (error "The key ~s is not allowed." key))

;; Element n of the list in v, and its tail, reached by CDDDDR steps.
(defun dm-cddddrs (n v)
  (dotimes (i (floor n 4) v) (setq v (list 'cddddr v))))

(defun dm-nth-cdr (n v)
  (let ((f (dm-cddddrs n v)))
    (case (mod n 4) (0 f) (1 (list 'cdr f)) (2 (list 'cddr f)) (t (list 'cdddr f)))))

(defun dm-nth (n v)
  (list (case (mod n 4) (0 'car) (1 'cadr) (2 'caddr) (t 'cadddr)) (dm-cddddrs n v)))

;; A parameter that is neither a symbol nor a nested list is refused here,
;; at definition time.
(defun dm-v (v init)
  (cond ((symbolp v) (push (if init (list v init) v) *dl*))
        ((consp v)
         (let ((g (gensym)))
           (push (if init (list g init) g) *dl*)
           (dm-vl v g nil)))
        (t (dm-bad-key v))))

;; A key parameter: var, (var [init [svar]]) or ((keyword var) [init [svar]]).
(defun dm-key-parameter (v rest-var)
  (let* ((spec (if (consp v) v (list v)))
         (name (if (or (symbolp (car spec)) (consp (car spec))) (car spec) (dm-bad-key (car spec))))
         (keyword (if (consp name) (car name) (intern (string name) "KEYWORD")))
         (var (if (consp name) (cadr name) name))
         (temp (gensym))
         (failed (list 'eq temp ''failed)))
    (dm-v temp (list 'getf rest-var (if (keywordp keyword) keyword (list 'quote keyword))
                     ''failed))
    (dm-v var (list 'if failed (cadr spec) temp))
    (when (cddr spec) (dm-v (caddr spec) (list 'not failed)))
    keyword))

(defun dm-vl (vl whole top)
  (let ((n (if top 1 0))
        optional rest key allow-other-keys-seen allow-other-keys aux no-check
        ppn rest-var keys)
    (do () ((not (consp vl)))
      (let ((v (car vl)))
        (cond
          ((eq v '&optional)
           (when optional (dm-bad-key v))
           (setq optional t vl (cdr vl)))
          ((or (eq v '&rest) (eq v '&body))
           (when (or rest (not (consp (cdr vl)))) (dm-bad-key v))
           (dm-v (cadr vl) (dm-nth-cdr n whole))
           (setq rest t optional t no-check t)
           (when (eq v '&body) (setq ppn (if top (1- n) n)))
           (setq vl (cddr vl)))
          ((eq v '&key)
           (when key (dm-bad-key v))
           (setq rest-var (gensym))
           (push (list rest-var (dm-nth-cdr n whole)) *dl*)
           (setq key t rest t optional t no-check t vl (cdr vl)))
          ((eq v '&allow-other-keys)
           (when (or (not key) allow-other-keys-seen) (dm-bad-key '&allow-other-keys))
           (setq allow-other-keys-seen t allow-other-keys t vl (cdr vl)))
          ((eq v '&aux)
           (when aux (dm-bad-key v))
           (setq aux t allow-other-keys-seen t key t rest t optional t vl (cdr vl)))
          (aux
           (if (consp v) (dm-v (car v) (cadr v)) (dm-v v nil))
           (setq vl (cdr vl)))
          (key
           (push (dm-key-parameter v rest-var) keys)
           (setq vl (cdr vl)))
          (optional
           (let ((spec (if (consp v) v (list v))))
             (dm-v (car spec) (list 'if (dm-nth-cdr n whole) (dm-nth n whole) (cadr spec)))
             (when (cddr spec)
               (dm-v (caddr spec) (list 'not (list 'null (dm-nth-cdr n whole))))))
           (setq n (1+ n) vl (cdr vl)))
          (t
           (dm-v v (list 'if (dm-nth-cdr n whole) (dm-nth n whole) '(dm-too-few-arguments)))
           (setq n (1+ n) vl (cdr vl))))))
    (when vl
      (when rest (dm-bad-key '&rest))
      (unless (symbolp vl) (dm-bad-key vl))
      (push (list vl (dm-nth-cdr n whole)) *dl*)
      (setq no-check t))
    (when (and rest-var (not allow-other-keys))
      (push (cons rest-var keys) *key-check*))
    (unless no-check
      (push (cons whole n) *arg-check*))
    ppn))

(defun get-&environment (vl)
  (if (not (consp vl))
      (values vl nil)
      (do ((l vl (cdr l)) (before nil))
          ((not (consp l)) (values vl nil))
        (when (and (eq (car l) '&environment) (consp (cdr l)))
          (return (values (nreconc before (cddr l)) (cadr l))))
        (push (car l) before))))

(defun find-doc (body ignore-doc)
  (if (endp body)
      (values nil nil nil)
      (let ((d (macroexpand (car body))))
        (cond
          ((and (stringp d) (cdr body) (not ignore-doc))
           (multiple-value-bind (doc decls forms) (find-doc (cdr body) t)
             (declare (ignore doc))
             (values d decls forms)))
          ((and (consp d) (eq (car d) 'declare))
           (multiple-value-bind (doc decls forms) (find-doc (cdr body) ignore-doc)
             (values doc (cons d decls) forms)))
          (t (values nil nil (cons d (cdr body))))))))

(defun find-declarations (body)
  (if (endp body)
      (values nil nil)
      (let ((d (macroexpand (car body))))
        (cond
          ((and (stringp d) (endp (cdr body))) (values nil (list d)))
          ((or (stringp d) (and (consp d) (eq (car d) 'declare)))
           (multiple-value-bind (decls forms) (find-declarations (cdr body))
             (values (cons d decls) forms)))
          (t (values nil (cons d (cdr body))))))))

(defun defmacro* (name vl body)
  (let ((*dl* nil) (*key-check* nil) (*arg-check* nil)
        doc decls forms whole env env-given ppn)
    (cond ((listp vl))
          ((symbolp vl) (setq vl (list '&rest vl)))
          (t (dm-bad-lambda-list "The defmacro-lambda-list ~s is not a list." vl)))
    (multiple-value-setq (doc decls forms) (find-doc body nil))
    (if (and (consp vl) (eq (car vl) '&whole))
        (if (consp (cdr vl))
            (setq whole (cadr vl) vl (cddr vl))
            (dm-bad-key '&whole))
        (setq whole (gensym)))
    (multiple-value-setq (vl env) (get-&environment vl))
    (setq env-given (not (null env)))
    (unless env-given (setq env (gensym)))
    (setq *dl* (list '&aux env whole))
    (setq ppn (dm-vl vl whole t))
    (dolist (kc *key-check*)
      (push (list 'unless (list 'getf (car kc) :allow-other-keys)
                  (list 'do (list (list 'vl (car kc) '(cddr vl)))
                        '((endp vl))
                        (list 'unless (list 'member '(car vl) (list 'quote (cdr kc)))
                              '(dm-key-not-allowed (car vl)))))
            forms))
    (dolist (ac *arg-check*)
      (push (list 'unless (list 'endp (dm-nth-cdr (cdr ac) (car ac)))
                  '(dm-too-many-arguments))
            forms))
    (unless env-given
      (push (list 'declare (list 'ignore env)) forms))
    (list doc ppn
          (list* 'lambda-block name (reverse *dl*) (append decls forms)))))

;;; The library's own expanders check the shape of the macro form as
;;; compiled expanders do: a wrong element count is the kernel's
;;; invalid-macro-call error, an improper form a wrong-type error of ENDP.

(defun invalid-macro-call (name)
  (universal-error-handler :invalid-form nil name "" "Invalid macro call to ~S." name)
  (error "Invalid macro call to ~S." name))

;; Checks that form has at least min and at most max (NIL: any number)
;; elements after its operator.
(defun check-macro-form (form min max)
  (do ((l (cdr form) (cdr l)) (n 0 (1+ n)))
      ((endp l)
       (when (or (< n min) (and max (> n max))) (invalid-macro-call (car form))))))

;; (DEFEXPANDER name ppn (min max) (form env) . body) installs an expander
;; of (form env) for forms of min to max elements after the operator.
(defmacro defexpander (name ppn counts params &body body)
  (list 'define-macro (list 'quote name)
        (list 'quote
              (list nil ppn
                    (list* 'lambda-block name params
                           (list 'check-macro-form (car params) (car counts) (cadr counts))
                           body)))))
