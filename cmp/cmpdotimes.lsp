;;; cmpdotimes.lsp: DOTIMES, rewritten (its CO1SPECIAL property) into a
;;; DO* loop in a block: counting in C ints where the count is a fixnum,
;;; the count checked to be an integer where it is not known to be one,
;;; and, for a small body, both loops with a test of the count between them.

(in-package "COMPILER")

;;; DOTIMES with a fixnum count: the count and, unless the body may assign
;;; it, the variable are fixnums (it runs from 0 up to the count), so the
;;; loop's arithmetic and the array accesses indexed by it are C ints.  A
;;; count not known to be one before the loop runs is tested when it starts.

;; T when FORM is known to give a fixnum before it is compiled: a lexical
;; variable of that type, a fixnum constant, a THE form, or a call of a
;; global function whose declared result is a fixnum.
(defun fixnum-form-p (form)
  (cond ((symbolp form)
         (dolist (v *vars* nil)
           (when (and (var-p v) (eq (var-name v) form)) (return (eq (var-type v) 'fixnum)))))
        ((constantp form) (typep (eval form) 'fixnum))
        ((not (and (consp form) (symbolp (car form)))) nil)
        ((eq (car form) 'the) (eq (type-filter (cadr form)) 'fixnum))
        (t (and (eq (get (car form) 'return-type) 'fixnum)
                (not (member (car form) *notinline*))
                (dolist (f *funs* t)
                  (when (or (and (consp f) (eq (car f) (car form)))
                            (and (fun-p f) (eq (fun-name f) (car form))))
                    (return nil)))))))

;; Operators whose subforms are walked as forms by MAY-ASSIGN-P: none
;; assigns a variable by itself.
(defvar *walked-operators*
  '(if progn block return-from return tagbody go let let* the and or when unless cond case
    prog1 prog2 catch throw unwind-protect multiple-value-bind multiple-value-prog1
    multiple-value-call multiple-value-list do do* dolist dotimes prog prog* flet labels
    declare values eval-when compiler-let))

;; NIL only when FORM surely does not assign the variable NAME: any other
;; special form that mentions it, or a local function's call that does, is
;; taken to assign it, and so is any other macro, whose expansion may assign
;; a variable that its arguments do not name.
(defun may-assign-p (name form)
  (cond ((atom form) nil)
        ((not (symbolp (car form))) (some #'(lambda (x) (may-assign-p name x)) form))
        (t (case (car form)
             (quote nil)
             (function (and (consp (cadr form)) (mentions-p name (cadr form))))
             ((setq psetq setf psetf)
              (or (do ((l (cdr form) (cddr l))) ((atom l) nil) (when (eq (car l) name) (return t)))
                  (some #'(lambda (x) (may-assign-p name x)) (cdr form))))
             ((rotatef shiftf)
              (or (and (member name (cdr form)) t) (some #'(lambda (x) (may-assign-p name x)) (cdr form))))
             ((incf decf pop) (or (eq (cadr form) name) (some #'(lambda (x) (may-assign-p name x)) (cdr form))))
             ((push pushnew) (or (eq (caddr form) name) (some #'(lambda (x) (may-assign-p name x)) (cdr form))))
             (t (cond ((or (member (car form) *walked-operators*)
                           (not (or (special-form-p (car form)) (macro-function (car form))
                                    (dolist (f *funs* nil) (when (and (consp f) (eq (car f) (car form))) (return t))))))
                       (some #'(lambda (x) (may-assign-p name x)) (cdr form)))
                      ((special-form-p (car form)) (mentions-p name (cdr form)))
                      ((macro-function (car form)) t)
                      (t (mentions-p name (cdr form)))))))))

(defun mentions-p (name tree)
  (cond ((eq tree name) t)
        ((atom tree) nil)
        (t (or (mentions-p name (car tree)) (mentions-p name (cdr tree))))))

;; A body and result form of at most this many conses may be compiled
;; twice, for a count found to be a fixnum when the loop starts and for any
;; other count.
(defvar *dotimes-copy-limit* 160)

;; True while a loop is being compiled in two copies: no loop inside it is
;; split again, so the code at most doubles.
(defvar *dotimes-split* nil)

;; The number of conses of TREE, or a number above LIMIT when it has more.
(defun tree-size (tree limit)
  (let ((n 0))
    (loop (when (or (atom tree) (> n limit)) (return n))
          (setq n (+ n 1 (tree-size (car tree) (- limit n))) tree (cdr tree)))))

;; A DOTIMES inside FORMS whose count is not a fixnum constant, the loop
;; to split rather than the one around it, whose body it would double.
(defun inner-dotimes-p (forms)
  (cond ((atom forms) nil)
        ((and (eq (car forms) 'dotimes) (consp (cdr forms)) (consp (cadr forms))
              (consp (cdadr forms)) (not (typep (cadadr forms) 'fixnum)))
         t)
        (t (or (inner-dotimes-p (car forms)) (inner-dotimes-p (cdr forms))))))

;; The loop to the count held in G.  The variable steps itself where the
;; body cannot assign it (TYPED names it); otherwise it takes each value of
;; a counter of its own, as the interpreter counts apart from the variable.
;; FIXNUM says that the count is a fixnum, and so is the counter.
(defun dotimes-loop (var g result body typed fixnum)
  (if typed
      `(do* ((,var 0 (1+ ,var))) ((>= ,var ,g) ,result)
         ,@(and fixnum `((declare (fixnum ,var)))) ,@body)
      (with-temps (k)
        `(do* ((,k 0 (1+ ,k)) (,var ,k ,k)) ((>= ,k ,g) ,result)
           ,@(and fixnum `((declare (fixnum ,k)))) ,@body))))

;; The loop, counting in C ints, of a count form known to give a fixnum,
;; evaluated within the loop's block, as the loop evaluates it.
(defun fixnum-dotimes (var count result body typed)
  (with-temps (g)
    `(block nil
       (let ((,g ,count))
         (declare (fixnum ,g))
         ,(dotimes-loop var g result body typed t)))))

;; The loop of a count not known to be a fixnum, the count checked to be an
;; integer, as the interpreter checks it.
(defun checked-dotimes (var count result body typed)
  (with-temps (g)
    `(block nil
       (let ((,g (si::dotimes-count ,count)))
         ,(dotimes-loop var g result body typed nil)))))

;; A count not known to be a fixnum is evaluated once (within the loop's
;; block, as the loop evaluates it); a fixnum runs the loop in C ints, and
;; any other integer the loop that counts with objects.  The first copy is
;; compiled quietly: its warnings are the second's, shown once.
(defun split-dotimes (var count result body typed)
  (with-temps (g)
    `(block nil
       (let ((,g (si::dotimes-count ,count)))
         (if (typep ,g 'fixnum)
             (compiler-let ((*suppress-compiler-warnings* t) (*suppress-compiler-notes* t))
               ,(fixnum-dotimes var `(the fixnum ,g) result body typed))
             ,(dotimes-loop var g result body typed nil))))))

;; True when FORMS, small, may be compiled twice: code size is not asked
;; to be kept down, no loop around them is split already, and they hold no
;; #, value, made once when the module loads, which a second copy would
;; make again.
(defun copyable-body-p (forms)
  (and (< *space* 2) (not *dotimes-split*)
       (<= (tree-size forms *dotimes-copy-limit*) *dotimes-copy-limit*)
       (not (mentions-p 'si::|#,| forms))
       (not (inner-dotimes-p forms))))

(defun co1dotimes (fname args)
  (declare (ignore fname))
  (let ((spec (and (consp args) (car args))))
    (when (and (consp spec) (symbolp (car spec)) (car spec) (consp (cdr spec))
               (listp (cddr spec)) (null (cdddr spec)) (listp (cdr args)))
      (let* ((var (car spec)) (count (cadr spec)) (result (caddr spec)) (body (cdr args))
             (typed (unless (or (si::specialp var) (mentions-p 'special body)
                                (may-assign-p var (cons result body)))
                      (list var))))
        (cond ((fixnum-form-p count) (c1expr (fixnum-dotimes var count result body typed)))
              ((and typed (not (constantp count)) (copyable-body-p (cons result body)))
               (let ((*dotimes-split* t))
                 (c1expr (split-dotimes var count result body typed))))
              (t (c1expr (checked-dotimes var count result body typed))))))))

;;; DO and DO* with a counter bounded by a fixnum: a variable that starts
;;; at a fixnum, steps only by adding a small positive constant to itself,
;;; and ends the loop once it reaches or passes a bound whose value is
;;; always a fixnum, such as (- n 1) of a fixnum N, is itself always a
;;; fixnum: it is stepped only after the test found it below the bound.
;;; It is declared one, so that it is a C int and its neighbours, (1- i)
;;; and (1+ i), are computed in words, where the undeclared counter was an
;;; object or a DUAL variable boxed at each access of an undeclared array.

;; The constant K of STEP, (+ NAME K), (+ K NAME) or (1+ NAME), when it is
;; a positive fixnum, else NIL.
(defun counter-step (name step)
  (and (consp step) (proper-list-p step)
       (cond ((and (eq (car step) '1+) (= (length step) 2) (eq (cadr step) name)) 1)
             ((and (eq (car step) '+) (= (length step) 3))
              (let ((k (cond ((eq (cadr step) name) (caddr step))
                             ((eq (caddr step) name) (cadr step)))))
                (and (typep k 'fixnum) (> k 0) k))))))

;; The largest value of the bound form BOUND, surely an integer, else NIL.
(defun bound-maximum (bound)
  (if (fixnum-form-p bound)
      most-positive-fixnum
      (let ((r (static-range bound))) (and r (cadr r)))))

;; The names of the counters of the DO or DO* (FNAME) of ARGS that are
;; bounded so: (>= NAME BOUND) or (> NAME BOUND), or the same written with
;; < or <=, as its end test, BOUND naming none of its variables.
(defun bounded-counters (fname args)
  (let* ((bindings (car args)) (end (cadr args)) (body (cddr args))
         (test (and (consp end) (car end)))
         (names (mapcar #'(lambda (b) (if (consp b) (car b) b)) bindings)))
    (when (and (proper-list-p bindings) (consp test) (proper-list-p test) (= (length test) 3)
               (member (car test) '(>= > < <=)) (every #'symbolp names))
      (let* ((var-first (member (car test) '(>= >)))
             (name (if var-first (cadr test) (caddr test)))
             (bound (if var-first (caddr test) (cadr test)))
             (binding (find name bindings :key #'(lambda (b) (and (consp b) (car b)))))
             ;; How far the last value below the bound lies below it.
             (slack (if (member (car test) '(>= <=)) 1 0)))
        (when (and binding (symbolp name) (not (si::specialp name)) (proper-list-p binding)
                   (= (length binding) 3)
                   (not (some #'(lambda (n) (mentions-p n bound)) names))
                   ;; DO*'s inits see the variables bound before them.
                   (or (typep (cadr binding) 'fixnum)
                       (and (not (and (eq fname 'do*) (some #'(lambda (n) (mentions-p n (cadr binding))) names)))
                            (fixnum-form-p (cadr binding))))
                   ;; The declarations name it not at all.
                   (not (some #'(lambda (form)
                                  (and (consp form) (eq (car form) 'declare) (mentions-p name form)))
                              body))
                   (not (may-assign-p name (list* 'progn test (cdr end) body
                                                  (mapcan #'(lambda (b)
                                                              (and (consp b) (not (eq b binding))
                                                                   (copy-list (cdr b))))
                                                          bindings)))))
          (let ((k (counter-step name (caddr binding))) (hi (bound-maximum bound)))
            (and k hi (<= (+ hi k (- slack)) most-positive-fixnum) (list name))))))))

;; ARGS of the DO or DO* (FNAME) with its bounded counters declared
;; fixnums.
(defun declare-bounded-counters (fname args)
  (let ((names (and (consp args) (consp (cdr args)) (bounded-counters fname args))))
    (if names
        (list* (car args) (cadr args) `(declare (fixnum ,@names)) (cddr args))
        args)))

;;; Registration

(si::putprop 'dotimes 'co1dotimes 'co1special)
