;;; BOYER: a rewrite-rule theorem prover in the style of Boyer and Moore's:
;;; lemmas indexed on the property list of their left side's operator, a
;;; one-way unifier, rewriting to a normal form of nested IFs, and a
;;; tautology checker that splits cases on the tests.  The lemma set and
;;; the theorem are this program's own.

(defparameter *bench-sizes* '(400 1))

(defvar *subst* nil)

(defparameter *lemmas*
  '((equal (and p q) (if p (if q (t) (f)) (f)))
    (equal (or p q) (if p (t) (if q (t) (f))))
    (equal (not p) (if p (f) (t)))
    (equal (implies p q) (if p (if q (t) (f)) (t)))
    (equal (if (if a b c) d e) (if a (if b d e) (if c d e)))
    (equal (if (t) x y) x)
    (equal (if (f) x y) y)
    (equal (equal x x) (t))
    (equal (plus (plus x y) z) (plus x (plus y z)))
    (equal (times x (plus y z)) (plus (times x y) (times x z)))
    (equal (times (times x y) z) (times x (times y z)))
    (equal (append (append x y) z) (append x (append y z)))
    (equal (reverse (append a b)) (append (reverse b) (reverse a)))
    (equal (length (append a b)) (plus (length a) (length b)))
    (equal (length (reverse x)) (length x))
    (equal (equal (plus a b) (plus a c)) (equal (fix b) (fix c)))
    (equal (equal (append a b) (append a c)) (equal b c))
    (equal (difference x x) (zero))
    (equal (times (zero) x) (zero))
    (equal (member x (append a b)) (or (member x a) (member x b)))
    (equal (member x (reverse y)) (member x y))
    (equal (lessp (plus x y) (plus x z)) (lessp y z))
    (equal (equal (times x y) (zero)) (or (zerop x) (zerop y)))
    (equal (zerop x) (or (equal x (zero)) (not (numberp x))))
    (equal (numberp (zero)) (t))
    (equal (numberp (length x)) (t))))

(defun add-lemma (lemma)
  (let ((op (car (cadr lemma))))
    (setf (get op 'lemmas) (append (get op 'lemmas) (list lemma)))))

(defun setup ()
  (dolist (op '(and or not implies if equal plus times append reverse length
                difference member lessp zerop numberp))
    (setf (get op 'lemmas) nil))
  (mapc #'add-lemma *lemmas*))

(defun unify1 (term pat)
  (cond ((atom pat)
         (let ((binding (assoc pat *subst*)))
           (if binding
               (equal term (cdr binding))
               (progn (setq *subst* (cons (cons pat term) *subst*)) t))))
        ((atom term) nil)
        ((eq (car term) (car pat)) (unify-args (cdr term) (cdr pat)))
        (t nil)))

(defun unify-args (terms pats)
  (cond ((null pats) (null terms))
        ((null terms) nil)
        ((unify1 (car terms) (car pats)) (unify-args (cdr terms) (cdr pats)))
        (t nil)))

(defun one-way-unify (term pat)
  (setq *subst* nil)
  (unify1 term pat))

(defun apply-subst (alist term)
  (if (atom term)
      (let ((binding (assoc term alist))) (if binding (cdr binding) term))
      (cons (car term) (apply-subst-list alist (cdr term)))))

(defun apply-subst-list (alist terms)
  (if (null terms) nil
      (cons (apply-subst alist (car terms)) (apply-subst-list alist (cdr terms)))))

(defun rewrite (term)
  (if (atom term)
      term
      (rewrite-with-lemmas (cons (car term) (rewrite-args (cdr term)))
                           (get (car term) 'lemmas))))

(defun rewrite-args (terms)
  (if (null terms) nil (cons (rewrite (car terms)) (rewrite-args (cdr terms)))))

(defun rewrite-with-lemmas (term lemmas)
  (cond ((null lemmas) term)
        ((one-way-unify term (cadr (car lemmas)))
         (rewrite (apply-subst *subst* (caddr (car lemmas)))))
        (t (rewrite-with-lemmas term (cdr lemmas)))))

(defun truep (x true-list) (or (equal x '(t)) (member x true-list :test #'equal)))
(defun falsep (x false-list) (or (equal x '(f)) (member x false-list :test #'equal)))

(defun tautp1 (x true-list false-list)
  (if (and (consp x) (eq (car x) 'if))
      (let ((test (cadr x)))
        (cond ((truep test true-list) (tautp1 (caddr x) true-list false-list))
              ((falsep test false-list) (tautp1 (cadddr x) true-list false-list))
              (t (and (tautp1 (caddr x) (cons test true-list) false-list)
                      (tautp1 (cadddr x) true-list (cons test false-list))))))
      (if (truep x true-list) t nil)))

(defun tautologyp (x) (tautp1 (rewrite x) nil nil))

;; A chain of implications, each link an atom made big by a substitution.
(defparameter *atoms*
  '((a . (lessp (plus x (plus y z)) (plus x (times y (plus z w)))))
    (b . (member u (reverse (append (append v w) (reverse x)))))
    (c . (equal (length (reverse (append p q))) (plus (length p) (length q))))
    (d . (zerop (times (times (difference a1 a1) b1) c1)))
    (e . (not (equal (append (append p q) r) (append p (append q s)))))
    (f . (member x (append (reverse y) (append z (reverse w)))))))

(defparameter *theorem*
  '(implies (and (implies a b) (and (implies b c) (and (implies c d) (and (implies d e) (implies e f)))))
            (implies a f)))

(defparameter *non-theorem* '(implies (and (implies a b) (implies c e)) (implies a e)))

(defun bench-run (n)
  (setup)
  (let ((theorem (apply-subst *atoms* *theorem*))
        (non-theorem (apply-subst *atoms* *non-theorem*))
        (r nil))
    (dotimes (i n r)
      (setq r (list (tautologyp theorem) (tautologyp non-theorem))))))

(defun bench-check (n r) (declare (ignore n)) (equal r '(t nil)))
