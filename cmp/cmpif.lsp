;;; cmpif.lsp: conditionals.  The test of an IF never becomes a value: it
;;; is a formula of FMLA-AND, FMLA-OR and FMLA-NOT over c1 forms, and pass 2
;;; turns it into jump code in which every leaf jumps to a true or a false
;;; label through the destinations (JUMP-TRUE label) and (JUMP-FALSE label).
;;; AND and OR for a value deliver NIL or the true value as soon as it is
;;; known.  A CASE on a fixnum key becomes a C switch; any other CASE a chain
;;; of comparisons.

(in-package "COMPILER")

;;; IF

(defun c1if (args)
  (let ((n (length args)))
    (when (< n 2) (too-few-args 'if 2 n))
    (when (> n 3) (too-many-args 'if 3 n)))
  (let ((f (c1fmla-constant (car args))))
    (case f
      ((t) (c1expr (cadr args)))
      ((nil) (if (endp (cddr args)) (c1nil) (c1expr (caddr args))))
      (t (let* ((info (make-info))
                (fmla (c1fmla f info))
                (then (c1expr* (cadr args) info))
                (else (if (endp (cddr args)) (c1nil) (c1expr* (caddr args) info))))
           (make-c1-if info fmla then else))))))

;; The argument of a NOT or NULL inside a test; both count as NOT.
(defun fmla-not-arg (fmla)
  (when (endp (cdr fmla)) (too-few-args 'not 1 0))
  (unless (endp (cddr fmla)) (too-many-args 'not 1 (length (cdr fmla))))
  (cadr fmla))

;; Folds the constant parts of an AND or OR test: an argument equal to
;; SKIP is left out, one equal to (NOT SKIP) decides the whole test.
(defun c1fmla-constant-junction (head args skip)
  (do ((l args (cdr l))) ((endp l) skip)
    (let ((f (c1fmla-constant (car l))))
      (cond ((eq f skip))
            ((eq f (not skip)) (return f))
            ((endp (cdr l)) (return f))
            (t (return (list* head f (cdr l))))))))

;; T or NIL when the test's value is known at compile time, else the test
;; with its known parts folded.
(defun c1fmla-constant (fmla)
  (cond ((consp fmla)
         (case (car fmla)
           (and (c1fmla-constant-junction 'and (cdr fmla) t))
           (or (c1fmla-constant-junction 'or (cdr fmla) nil))
           ((not null)
            (let ((f (c1fmla-constant (fmla-not-arg fmla))))
              (case f ((t) nil) ((nil) t) (t (list 'not f)))))
           (t fmla)))
        ((symbolp fmla)
         (if (constantp fmla) (if (symbol-value fmla) t nil) fmla))
        (t t)))

(defun c1fmla-junction (head args info empty)
  (cond ((endp args) empty)
        ((endp (cdr args)) (c1fmla (car args) info))
        (t (cons head (mapcar #'(lambda (x) (c1fmla x info)) args)))))

(defun c1fmla (fmla info)
  (if (consp fmla)
      (case (car fmla)
        (and (c1fmla-junction 'fmla-and (cdr fmla) info (c1t)))
        (or (c1fmla-junction 'fmla-or (cdr fmla) info (c1nil)))
        ((not null) (list 'fmla-not (c1fmla (fmla-not-arg fmla) info)))
        (t (c1expr* (list 'the 'boolean fmla) info)))
      (c1expr* fmla info)))

(defun c2if (fmla form1 form2)
  (let ((tl (next-label)))
    (if (and (eq (c1form-kind form2) 'location) (null (c1-location-loc form2))
             (eq *value-to-go* 'trash) (not (eq *exit* 'return)))
        ;; No else part and no value: a false test leaves the whole form.
        (let ((old-exit *exit*))
          (let ((*unwind-exit* (cons tl *unwind-exit*)) (*exit* tl))
            (cjf fmla tl old-exit))
          (wt-label tl)
          (c2expr form1))
        (let ((fl (next-label)))
          (let ((*unwind-exit* (list* fl tl *unwind-exit*)) (*exit* tl))
            (cjf fmla tl fl))
          (wt-label tl)
          (let ((*unwind-exit* (cons 'jump *unwind-exit*))) (c2expr form1))
          (wt-label fl)
          (c2expr form2)))))

;;; Jump code

;; The arguments of a conjunction or disjunction but the last, each
;; compiled by JUMPER with a fresh label that it gets as LABEL-ARG's
;; replacement; the last goes to LAST-JUMPER with both labels.
(defun cj-junction (fmla tl fl jumper last-jumper true-p)
  (do ((l (cdr fmla) (cdr l))) ((endp (cdr l)) (funcall last-jumper (car l) tl fl))
    (let ((label (next-label)))
      (let ((*unwind-exit* (cons label *unwind-exit*)))
        (if true-p
            (funcall jumper (car l) tl label)
            (funcall jumper (car l) label fl)))
      (wt-label label))))

;; Jumps to TL when FMLA is true; otherwise falls through or jumps to FL.
(defun cjt (fmla tl fl)
  (case (car fmla)
    (fmla-and (cj-junction fmla tl fl #'cjf #'cjt nil))
    (fmla-or (cj-junction fmla tl fl #'cjt #'cjt t))
    (fmla-not (cjf (cadr fmla) fl tl))
    (t (cond ((and (eq (c1form-kind fmla) 'location) (eq (c1-location-loc fmla) t))
              (unwind-no-exit tl) (wt-nl) (wt-go tl))
             ((and (eq (c1form-kind fmla) 'location) (null (c1-location-loc fmla))))
             (t (let ((*value-to-go* (list 'jump-true tl))) (c2expr* fmla)))))))

;; Jumps to FL when FMLA is false; otherwise falls through or jumps to TL.
(defun cjf (fmla tl fl)
  (case (car fmla)
    (fmla-and (cj-junction fmla tl fl #'cjf #'cjf nil))
    (fmla-or (cj-junction fmla tl fl #'cjt #'cjf t))
    (fmla-not (cjt (cadr fmla) fl tl))
    (t (cond ((and (eq (c1form-kind fmla) 'location) (eq (c1-location-loc fmla) t)))
             ((and (eq (c1form-kind fmla) 'location) (null (c1-location-loc fmla)))
              (unwind-no-exit fl) (wt-nl) (wt-go fl))
             (t (let ((*value-to-go* (list 'jump-false fl))) (c2expr* fmla)))))))

;; The conditional jump to LABEL after the condition text, in braces.
(defun wt-jump-body (label)
  (wt "{")
  (unwind-no-exit label)
  (wt-nl)
  (wt-go label)
  (wt "}"))

(defun inline-cond-loc-p (loc) (loc-head-p loc 'inline-cond))

(defun set-jump-true (loc label)
  (cond ((null loc))
        ((eq loc t) (unwind-no-exit label) (wt-nl) (wt-go label))
        (t (if (inline-cond-loc-p loc)
               (progn (wt-nl "if(") (wt-inline-expression loc) (wt ")"))
               (wt-nl "if((" loc ")!=Cnil)"))
           (wt-jump-body label))))

(defun set-jump-false (loc label)
  (cond ((eq loc t))
        ((null loc) (unwind-no-exit label) (wt-nl) (wt-go label))
        (t (if (inline-cond-loc-p loc)
               (progn (wt-nl "if(!(") (wt-inline-expression loc) (wt "))"))
               (wt-nl "if((" loc ")==Cnil)"))
           (wt-jump-body label))))

;;; AND and OR for a value

(defun c1and-or (kind args empty)
  (cond ((endp args) empty)
        ((endp (cdr args)) (c1expr (car args)))
        (t (let ((info (make-info)))
             (make-c1form kind info (c1args args info))))))

(defun c1and (args) (c1and-or 'and args (c1t)))
(defun c1or (args) (c1and-or 'or args (c1nil)))

;; The test of a variable form against NIL, CMP being "==" or "!=".
(defun wt-var-test (form cmp)
  (let ((vref (c1-var-vref form)))
    (wt-nl "if(")
    (wt-var (car vref) (cadr vref))
    (wt cmp "Cnil){")))

(defun c2and (forms)
  (do ((l forms (cdr l))) ((endp (cdr l)) (c2expr (car l)))
    (let* ((form (car l)) (loc (c1-location-loc form)))
      (case (c1form-kind form)
        (location
         (cond ((eq loc t))
               ((null loc) (unwind-exit nil 'jump))
               (t (wt-nl "if(" loc "==Cnil){") (unwind-exit nil 'jump) (wt "}"))))
        (var (wt-var-test form "==") (unwind-exit nil 'jump) (wt "}"))
        (t (let ((label (next-label)))
             (let ((*unwind-exit* (cons label *unwind-exit*))
                   (*value-to-go* (list 'jump-true label)))
               (c2expr* form))
             (unwind-exit nil 'jump)
             (wt-label label)))))))

(defun c2or (forms)
  (let ((*vs* *vs*))
    (do ((l forms (cdr l))) ((endp (cdr l)) (c2expr (car l)))
      (let* ((form (car l)) (loc (c1-location-loc form)))
        (cond
          ((eq (c1form-kind form) 'location)
           (cond ((eq loc t) (unwind-exit t 'jump))
                 ((null loc))
                 (t (wt-nl "if(" loc "!=Cnil){") (unwind-exit loc 'jump) (wt "}"))))
          ((eq (c1form-kind form) 'var)
           (wt-var-test form "!=") (unwind-exit (cons 'var (c1-var-vref form)) 'jump) (wt "}"))
          ((and (eq (c1form-kind form) 'call-global) (get (c1-call-global-fname form) 'predicate))
           ;; Its value is T or NIL: a jump on it, and T when it is true.
           (let ((label (next-label)))
             (let ((*unwind-exit* (cons label *unwind-exit*))
                   (*value-to-go* (list 'jump-false label)))
               (c2expr* form))
             (unwind-exit t 'jump)
             (wt-label label)))
          (t
           (let ((label (next-label)) (*inline-blocks* 0))
             (let* ((*unwind-exit* (cons label *unwind-exit*))
                    (temp (wt-c-push)))
               (let ((*value-to-go* temp)) (c2expr* form))
               (wt-nl "if(" temp "==Cnil)")
               (wt-go label)
               (unwind-exit temp 'jump))
             (wt-label label)
             (close-inline-blocks))))))))

;;; CASE and ECASE

(defun check-case-clause (clause)
  (cmpck (not (consp clause)) "The CASE clause ~S is illegal." clause))

;; DEFAULT is T for an ECASE, whose unmatched key is a run-time error.
(defun c1case (args &optional default)
  (when (endp args) (too-few-args 'case 1 0))
  (let* ((info (make-info))
         (key-form (c1expr* (car args) info))
         (clauses nil))
    (when (subtypep (info-type (c1form-info key-form)) 'fixnum)
      (return-from c1case (c1expr (convert-case-to-switch args default))))
    (dolist (clause (cdr args))
      (check-case-clause clause)
      (let ((keys (car clause)))
        (cond ((null keys))
              ((member keys '(t otherwise))
               (when default
                 (cmperr (if (eq default t)
                             "ECASE had an OTHERWISE clause."
                             "CASE had more than one OTHERWISE clauses.")))
               (setq default (c1progn* (cdr clause) info)))
              (t (let ((keys (mapcar #'(lambda (k) (if (symbolp k) k (add-object k)))
                                     (if (listp keys) keys (list keys)))))
                   (push (cons keys (c1progn* (cdr clause) info)) clauses))))))
    (make-c1-case info key-form (nreverse clauses) (or default (c1nil)))))

(defun c1ecase (args) (c1case args t))

;; The CASE of a fixnum key as a block around a switch, each clause body
;; leaving the block.  A key already taken by an earlier clause is left
;; out, and so is any element of a key list that is no fixnum (the symbol T
;; among them): such a key can never be the one chosen, and as a case it
;; would be a duplicate or a wrong default.  The key of an ECASE appears in
;; its error call as well, so a key form that is not a variable is first
;; bound, to be evaluated once.
(defun convert-case-to-switch (args default)
  (let ((name (gensym)) (body nil) (seen nil) (keys nil) (key-form (car args)))
    (when (and default (not (symbolp key-form)) (not (constantp key-form)))
      (let ((key (gensym)))
        (return-from convert-case-to-switch
          `(let ((,key ,key-form))
             (declare (fixnum ,key))
             ,(convert-case-to-switch (cons key (cdr args)) default)))))
    (flet ((add-key (k)
             (when (and (typep k 'fixnum) (not (member k seen)))
               (push k seen)
               (push k body))))
      (dolist (clause (cdr args))
        (check-case-clause clause)
        (let ((k (car clause)))
          (cond ((member k '(t otherwise))
                 (when default (cmperr "T or otherwise found in an ecase"))
                 (push t body))
                ((listp k) (mapc #'add-key k) (setq keys (append k keys)))
                (t (add-key k) (push k keys))))
        (push `(return-from ,name (progn ,@(cdr clause))) body)))
    (when default
      (push t body)
      (push `(error "The key ~a for ECASE was not found in cases ~a" ,key-form ',keys) body))
    `(block ,name (si::switch ,key-form ,@(nreverse body)))))

;; The test of the key variable V<cvar> against one key: a symbol
;; compared by address, any other key by EQL with its data-vector slot.
(defun wt-case-test (cvar key positive)
  (if (symbolp key)
      (progn (wt "(V" cvar (if positive "== " "!= "))
             (case key
               ((t) (wt "Ct"))
               ((nil) (wt "Cnil"))
               (t (wt "VV[" (add-symbol key) "]")))
             (wt ")"))
      (wt (if positive "eql(V" "!eql(V") cvar ",VV[" key "])")))

(defun c2case (key-form clauses default)
  (let* ((cvar (next-cvar)) (*vs* *vs*) (*inline-blocks* 0)
         (loc (car (inline-args (list key-form) '(t)))))
    (wt-nl "{object V" cvar "= " loc ";")
    (dolist (clause clauses)
      (let ((label (next-label)) (body-label nil) (keys (car clause)))
        ;; Groups of five keys that jump to the body when one matches.
        (do () ((<= (length keys) 5))
          (unless body-label (setq body-label (next-label)))
          (wt-nl "if(")
          (dotimes (i 5)
            (wt-case-test cvar (pop keys) t)
            (when (< i 4) (wt-nl "|| ")))
          (wt ")")
          (wt-go body-label))
        ;; The last keys skip the body when none matches.
        (wt-nl "if(")
        (do ((l keys (cdr l))) ((endp l))
          (wt-case-test cvar (car l) nil)
          (when (cdr l) (wt-nl "&& ")))
        (wt ")")
        (wt-go label)
        (when body-label (wt-label body-label))
        (let ((*unwind-exit* (cons 'jump *unwind-exit*))) (c2expr (cdr clause)))
        (wt-label label)))
    (if (eq default t)
        (wt-nl "FEerror(\"The ECASE key value ~s is illegal.\",1,V" cvar ");")
        (c2expr default))
    (wt "}")
    (close-inline-blocks)))

(dolist (x '((if c1if c1special) (and c1and c1) (or c1or c1)
             (case c1case c1) (ecase c1ecase c1)))
  (si::putprop (car x) (cadr x) (caddr x)))
