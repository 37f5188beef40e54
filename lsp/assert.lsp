;;; assert.lsp: CHECK-TYPE and ASSERT, the key and type dispatch macros
;;; ECASE, CCASE, TYPECASE, ETYPECASE and CTYPECASE, the interactive
;;; correction of a place, and the English descriptions of type lists used
;;; in their messages.

(in-package "SYSTEM")

;; The print limits of the reports, and the note printed on continuing.
(defun print-limits () (list (list '*print-level* 4) (list '*print-length* 4)))
(defun continuing-note () '(format *error-output* "Now continuing ...~%"))

(defun ask-for-form (place)
  (list 'progn
        (list 'format '*error-output* "Please input the new value for the place ~:@(~S~): "
              (list 'quote place))
        '(finish-output *error-output*)
        (list 'setf place '(read))))

(defexpander check-type nil (2 3) (form env)
  (let ((place (cadr form)) (typespec (caddr form)))
    (list 'do (print-limits)
          (list (list 'typep place (list 'quote typespec)) nil)
          (list 'cerror "" "The value of ~:@(~S~), ~:@(~S~), is not ~A."
                (list 'quote place) place
                (if (cdddr form) (cadddr form) (list 'quote typespec)))
          (ask-for-form place)
          (continuing-note))))

(defexpander assert nil (1 nil) (form env)
  (let ((test (cadr form)) (places (caddr form)) (datum (cdddr form)))
    (append (list 'do (print-limits) (list test nil)
                  (if datum
                      (list* 'cerror "" datum)
                      (list 'cerror "" "The assertion ~:@(~S~) is failed." (list 'quote test))))
            (mapcar #'ask-for-form places)
            (list (continuing-note)))))

(defvar *case-error-message*
  "The value of ~:@(~S~), ~:@(~S~), is ~
                  ~#[nonsense~;not ~:@(~S~)~;neither ~:@(~S~) nor ~:@(~S~)~
                  ~:;not ~@{~#[~;or ~]~:@(~S~)~^, ~}~].")

;; Every key of the clauses, in order, each quoted.
(defun clause-keys (clauses)
  (let ((keys nil))
    (dolist (c clauses (nreverse keys))
      (let ((k (car c)))
        (if (listp k)
            (dolist (x k) (push (list 'quote x) keys))
            (push (list 'quote k) keys))))))

;; The test of a clause of ECASE or CCASE on the key in g.
(defun key-test (g keys)
  (if (and keys (atom keys))
      (list 'eql g (list 'quote keys))
      (list 'member g (list 'quote keys))))

(defexpander ecase nil (1 nil) (form env)
  (let* ((g (gensym)) (clauses (cddr form))
         (chain (list 'let (print-limits)
                      (list* 'error *case-error-message* (list 'quote (cadr form)) g
                             (clause-keys clauses)))))
    (dolist (c (reverse clauses))
      (when (car c)
        (setq chain (list 'if (key-test g (car c)) (cons 'progn (cdr c)) chain))))
    (list 'let (list (list g (cadr form))) chain)))

(defexpander ccase nil (1 nil) (form env)
  (let* ((g (gensym)) (place (cadr form)) (clauses (cddr form)))
    (list 'loop
          (append (list 'let (list (list g place)))
                  (mapcar #'(lambda (c)
                              (list 'when (key-test g (car c))
                                    (list 'return (cons 'progn (cdr c)))))
                          clauses)
                  (list (list 'let (print-limits)
                              (list* 'cerror "" *case-error-message* (list 'quote place) g
                                     (clause-keys clauses))
                              (ask-for-form place)
                              (continuing-note)))))))

(defexpander typecase nil (1 nil) (form env)
  (let ((g (gensym)) (chain nil))
    (dolist (c (reverse (cddr form)))
      (setq chain (if (member (car c) '(t otherwise))
                      (cons 'progn (cdr c))
                      (list 'if (list 'typep g (list 'quote (car c))) (cons 'progn (cdr c)) chain))))
    (list 'let (list (list g (cadr form))) chain)))

;; The types of the clauses, quoted.
(defun clause-types (clauses) (list 'quote (mapcar #'car clauses)))

(defexpander etypecase nil (1 nil) (form env)
  (let* ((g (gensym)) (clauses (cddr form))
         (chain (list 'error (list 'typecase-error-string (list 'quote (cadr form)) g
                                   (clause-types clauses)))))
    (dolist (c (reverse clauses))
      (setq chain (list 'if (list 'typep g (list 'quote (car c))) (cons 'progn (cdr c)) chain)))
    (list 'let (list (list g (cadr form))) chain)))

(defexpander ctypecase nil (1 nil) (form env)
  (let* ((g (gensym)) (place (cadr form)) (clauses (cddr form)))
    (list 'loop
          (append (list 'let (list (list g place)))
                  (mapcar #'(lambda (c)
                              (list 'when (list 'typep g (list 'quote (car c)))
                                    (list 'return (cons 'progn (cdr c)))))
                          clauses)
                  (list (list 'cerror ""
                              (list 'typecase-error-string (list 'quote place) g
                                    (clause-types clauses)))))
          (ask-for-form place)
          (continuing-note))))

;;; Descriptions of types

(defun boin-p (symbol)
  (member (char (symbol-name symbol) 0) '(#\A #\I #\U #\E #\O #\a #\i #\u #\e #\o)))

(defun typecase-error-strings (type)
  (let ((head (car type)) (args (cdr type)))
    (cond
      ((eq head 'member)
       (case (length args)
         (0 (list "one of none" nil))
         (1 (list "~:@(~S~)" args))
         (2 (list "either ~:@(~S~) or ~:@(~S~)" args))
         (t (list "one of ~:@(~S~)" (list args)))))
      ((eq head 'satisfies) (list "an object satisfying ~:@(~S~)" args))
      ((dolist (a args nil) (unless (eq a '*) (return t)))
       (list "~:[a~;an~] ~:@(~S~)" (list (boin-p head) type)))
      (t (case head
           ((t) (list "anything" nil))
           ((nil) (list "none" nil))
           (null (list "nil" nil))
           (common (list "an object of a standard data type" nil))
           (t (list "~:[a~;an~] ~(~A~)" (list (boin-p head) head))))))))

;; The types of a list, spread: each a list; the members of the combinator
;; spread (OR for the types a value is not of, AND for those it is of),
;; (MEMBER x y ...) one (MEMBER x) per object.  Returns the spread types in
;; order and the arguments of the NOT types met (only when not-p).
(defun spread-types (types combinator not-p)
  (let ((out nil) (negated nil))
    (do () ((endp types))
      (let ((type (pop types)))
        (cond ((symbolp type) (push (list type) out))
              ((eq (car type) combinator) (setq types (append (cdr type) types)))
              ((eq (car type) 'member)
               (dolist (x (cdr type)) (push (list 'member x) out)))
              ((and not-p (eq (car type) 'not)) (push (cadr type) negated))
              (t (push type out)))))
    (values (nreverse out) (nreverse negated))))

;; The descriptions of types, spliced into one argument list.
(defun spliced-descriptions (types)
  (let ((l nil)) (dolist (x types l) (setq l (append l (typecase-error-strings x))))))

(defun typecase-error-string (keyform value types)
  (multiple-value-bind (positive negated) (spread-types types 'or t)
    (let ((negated (spread-types negated 'and nil)))
      (format nil "The value of ~:@(~S~), ~:@(~S~), is ~?~?."
              keyform value
              "~#[~;~;~?~;~;~? and ~?~:;~%~@{~#[~;~;and ~]~?~^, ~}~]"
              (spliced-descriptions negated)
              "~:[~[something~;~:;~%~]~;~[~:;, but~%~]~]~
                 ~#[~;~;not ~?~;~;neither ~? nor ~?~:;not ~@{~#[~;~;or ~]~?~^, ~}~]"
              (list* negated (length positive) (spliced-descriptions positive))))))
