;;; cmpword.lsp: integer arithmetic open-coded in machine words: trees of
;;; logical operations, shifts and + - * computed modulo 2^64 (uint64_t),
;;; and operations on integer ranges known to lie within a word (int64_t).
;;; Both are rewriters of the calls of those functions (their CO1
;;; property), which decline where the arguments do not fit, so that the
;;; call is compiled as an ordinary one.

(in-package "COMPILER")

;;; Integer arithmetic in machine words.  A form is bounded to W bits (W at
;;; most 63) when its value is surely an integer from 0 below 2^W: a
;;; constant, a LOGAND with a bounded argument, a LOGIOR or LOGXOR of
;;; bounded arguments, an ASH of a bounded one by a constant count, an LDB
;;; of a constant byte of W bits within the low 64.  Only the low 64 bits
;;; of the other arguments of such a LOGAND, or of the argument of such an
;;; LDB, count, and C unsigned arithmetic gives those exactly for +, -, *,
;;; 1+, 1-, LOGNOT, the logical operations and ASH to the left; so a
;;; bounded form is one C expression on uint64_t over the values of its
;;; other subforms (the leaves), boxed once, or not at all where only
;;; ZEROP, PLUSP, LOGTEST or (= x 0) of it is wanted or where it goes into
;;; a variable that keeps the word (a DUAL variable, cmpvar.lsp), and a
;;; fixnum where it has at most 31 bits.
;;; That holds when every leaf is an integer; otherwise the same operations
;;; run on the leaves' values through the functions' entries, which signal
;;; what the operations as written would.  The leaves are evaluated first,
;;; in their order, so a leaf that might be seen to run comes after no
;;; operation that may signal, or the form is compiled as written.  A
;;; LOGAND, LOGIOR or LOGXOR of logical operations and shifts that is not
;;; bounded is done the same way in 64-bit two's complement, where every
;;; leaf lies in a range that keeps the value within 64 bits.

;; Each operation of two or more arguments: its value-stack entry and C
;; operator.
(defvar *modular-operations*
  '((logand "Llogand" "&") (logior "Llogior" "|") (logxor "Llogxor" "^")
    (+ "Lplus" "+") (- "Lminus" "-") (* "Ltimes" "*")))

;; Whether a call of NAME is the system's function: not a local function
;; and not declared NOTINLINE.
(defun system-operator-p (name)
  (and (inline-possible name)
       (dolist (f *funs* t)
         (when (or (and (consp f) (eq (car f) name)) (and (fun-p f) (eq (fun-name f) name)))
           (return nil)))))

;; The VAR record of NAME where it is a lexical variable, else NIL.
(defun lexical-var (name)
  (dolist (v *vars* nil)
    (when (and (var-p v) (eq (var-name v) name))
      (return (and (eq (var-kind v) 'lexical) v)))))

;; The type FORM is known to have before it is compiled: a lexical
;; variable's or a THE form's, else NIL.
(defun declared-form-type (form)
  (cond ((symbolp form) (let ((v (lexical-var form))) (and v (var-type v))))
        ((and (consp form) (eq (car form) 'the) (consp (cdr form))) (type-filter (cadr form)))))

(defun fixnum-leaf-p (form)
  (let ((type (declared-form-type form))) (and type (type>= 'fixnum type))))

(defun integer-form-p (form)
  (or (fixnum-leaf-p form) (eq (declared-form-type form) 'integer)))

;; The (size . position) of an LDB's byte specifier written (BYTE size
;; position) with constants, when the field lies within the low 64 bits
;; and has at most 63, else NIL.
(defun word-field (spec)
  (let ((byte (constant-byte spec)))
    (and byte (<= (car byte) 63) (<= (+ (car byte) (cdr byte)) 64) byte)))

;; FORM as a tree: (:CONST integer), (:LEAF form), or (op count . subtrees)
;; for an operation that C computes modulo 2^64 from its arguments' low
;; bits, COUNT being the constant count of an ASH, the (size . position)
;; of an LDB (whose byte is no subtree), NIL for the others.
(defun modular-tree (form)
  (let ((n (and (consp form) (symbolp (car form)) (proper-list-p form) (length (cdr form)))))
    (cond ((and (constantp form) (integerp (eval form))) (list :const (eval form)))
          ((not (and n (system-operator-p (car form))
                     (case (car form)
                       ((logand logior logxor + *) (>= n 2))
                       (- (>= n 1))
                       ((1+ 1- lognot) (= n 1))
                       (ash (and (= n 2) (constantp (caddr form)) (typep (eval (caddr form)) 'fixnum)))
                       (ldb (and (= n 2) (word-field (cadr form)))))))
           (list :leaf form))
          ((eq (car form) 'ldb) (list 'ldb (word-field (cadr form)) (modular-tree (caddr form))))
          ((eq (car form) 'ash)
           (let ((tree (list 'ash (eval (caddr form)) (modular-tree (cadr form)))))
             ;; A shift to the right needs all the bits of a bounded value.
             (if (or (>= (cadr tree) 0) (modular-width tree)) tree (list :leaf form))))
          (t (list* (car form) nil (mapcar #'modular-tree (cdr form)))))))

;; W when TREE's value is surely an integer from 0 below 2^W, else NIL.
(defun modular-width (tree)
  (let ((widths (mapcar #'modular-width (cddr tree))))
    (case (car tree)
      (:const (let ((v (cadr tree))) (and (<= 0 v) (< (integer-length v) 64) (integer-length v))))
      (logand (let ((ws (remove nil widths))) (and ws (reduce #'min ws))))
      ((logior logxor) (and (notany #'null widths) (reduce #'max widths)))
      (ash (let ((w (car widths)))
             (and w (let ((r (max 0 (+ w (cadr tree))))) (and (<= r 63) r)))))
      (ldb (car (cadr tree)))
      (t nil))))

;; The bits that + or - of N arguments (1+, 1- and negation one) adds
;; to the widest of its arguments.
(defun sum-bits (n) (max 1 (integer-length (1- n))))

;; For a tree of logical operations, shifts and (where SUMS) + and -, an
;; alist of its leaf nodes and the sum of the left shifts above each, each
;; + or - of n arguments counting as a shift by (SUM-BITS n), when that is
;; at most 62: the tree's value is then exact in 64-bit two's complement
;; where each leaf lies in [-2^(63-s), 2^(63-s)).  Else :NONE.
(defun modular-headroom (tree &optional (s 0) sums)
  (case (car tree)
    (:const (if (<= (integer-length (cadr tree)) (- 63 s)) nil :none))
    (:leaf (if (<= s 62) (list (cons tree s)) :none))
    ((logand logior logxor lognot ash + - 1+ 1-)
     (let ((room nil)
           (s (case (car tree)
                (ash (+ s (max 0 (cadr tree))))
                ((+ - 1+ 1-) (if sums
                                 (+ s (sum-bits (length (cddr tree))))
                                 (return-from modular-headroom :none)))
                (t s))))
       (dolist (sub (cddr tree) room)
         (let ((r (modular-headroom sub s sums)))
           (when (eq r :none) (return :none))
           (setq room (append room r))))))
    (t :none)))

;; Whether a tree of logical operations and shifts whose leaf nodes have
;; become (:LEAF form position fixnump) surely gives a fixnum: each leaf is
;; a fixnum, and the shifts do not take the value out of 32 bits.
(defun modular-fixnum-p (tree)
  (labels ((bits (node)
             ;; The bits of a two's complement word that hold the value.
             (let ((widths (and (not (eq (car node) :leaf)) (mapcar #'bits (cddr node)))))
               (case (car node)
                 (:const (1+ (integer-length (cadr node))))
                 (:leaf (if (eq (cadddr node) t) 32 64))
                 (ash (max 1 (+ (car widths) (cadr node))))
                 ((+ - 1+ 1-) (+ (sum-bits (length widths)) (reduce #'max widths)))
                 (t (reduce #'max widths))))))
    (<= (bits tree) 32)))

;; The leaf nodes of TREE in the order they are evaluated, or NIL when a
;; leaf other than a lexical variable would come after an operation that
;; may signal (the code of the tree evaluates every leaf first), or when a
;; template cannot name them all (more than ten leaves, taken once each
;; before the test of their types, or a hundred arguments with the
;; constants that are not fixnums).
(defun modular-leaves (tree)
  (let ((leaves nil) (may-signal nil) (n 0))
    (labels ((walk (node)
               ;; T when the node's value is surely an integer.
               (case (car node)
                 (:const (unless (typep (cadr node) 'fixnum) (incf n)) t)
                 (:leaf
                  (when (and may-signal (not (lexical-var (cadr node))))
                    (return-from modular-leaves nil))
                  (push node leaves)
                  (incf n)
                  (integer-form-p (cadr node)))
                 (t (let ((integers t))
                      (dolist (sub (cddr node)) (unless (walk sub) (setq integers nil)))
                      (unless integers (setq may-signal t))
                      integers)))))
      (walk tree)
      (and (<= (length leaves) 10) (< n 100) (nreverse leaves)))))

;; The C expression of TREE's value modulo 2^64, each leaf node having
;; become (:LEAF form position fixnump); DUALS pairs the positions of the
;; leaves that are DUAL variables read in place with their variables.
(defun modular-c-text (tree &optional duals)
  (let ((args (and (not (eq (car tree) :leaf))
                   (mapcar #'(lambda (sub) (modular-c-text sub duals)) (cddr tree))))
        (row (assoc (car tree) *modular-operations*)))
    (cond ((eq (car tree) :const) (format nil "0x~(~x~)ULL" (ldb (byte 64 0) (cadr tree))))
          ((eq (car tree) :leaf)
           (let ((dual (cdr (assoc (caddr tree) duals))))
             (cond (dual (format nil "CMPdual_low64(V~d,V~:*~dw)" (var-loc dual)))
                   ((eq (cadddr tree) :boxed) (format nil "((uint64_t)(int64_t)fix(#~d))" (caddr tree)))
                   ((cadddr tree) (format nil "((uint64_t)(int64_t)(#~d))" (caddr tree)))
                   (t (format nil "CMPlow64(#~d)" (caddr tree))))))
          ((and (eq (car tree) '-) (endp (cdr args))) (format nil "(0-~a)" (car args)))
          (row (format nil (concatenate 'string "(~{~a~^" (caddr row) "~})") args))
          (t (let ((a (car args)) (k (cadr tree)))
               (ecase (car tree)
                 (1+ (format nil "(~a+1)" a))
                 (1- (format nil "(~a-1)" a))
                 (lognot (format nil "(~~~a)" a))
                 (ash (cond ((>= k 64) (format nil "(~a&0)" a))
                            ((>= k 0) (format nil "(~a<<~d)" a k))
                            (t (format nil "((uint64_t)((int64_t)~a>>~d))" a (min 63 (- k))))))
                 (ldb (if (zerop (car k))
                          (format nil "(~a&0)" a)
                          (format nil "((~a>>~d)&0x~(~x~)ULL)" a (cdr k) (1- (ash 1 (car k))))))))))))

;; The C text that pushes TREE's value on the value stack, the operations
;; called by the functions' own entries on their operands' values in the
;; order of the source, as the functions are called; CONSTANT gives the C
;; text of a constant that is not a fixnum.
(defun modular-slow-text (tree constant)
  (let ((args (and (not (eq (car tree) :leaf))
                   (mapcar #'(lambda (sub) (modular-slow-text sub constant)) (cddr tree))))
        (row (assoc (car tree) *modular-operations*)))
    (flet ((call (entry &rest texts) (format nil "~{~a,~}CMPvs_call(~a,~d)" texts entry (length texts))))
      (cond ((eq (car tree) :const)
             (format nil "CMPvs_push(~a)" (if (typep (cadr tree) 'fixnum)
                                              (format nil "CMPmake_fixnum(~d)" (cadr tree))
                                              (funcall constant (cadr tree)))))
            ((eq (car tree) :leaf)
             (format nil (if (eq (cadddr tree) t) "CMPvs_push(CMPmake_fixnum(#~d))" "CMPvs_push(#~d)")
                     (caddr tree)))
            (row (apply #'call (cadr row) args))
            (t (ecase (car tree)
                 (1+ (call "Lone_plus" (car args)))
                 (1- (call "Lone_minus" (car args)))
                 ;; As LOGNOT computes it.
                 (lognot (call "Llogxor" "CMPvs_push(CMPmake_fixnum(-1))" (car args)))
                 (ash (call "Lash" (car args) (format nil "CMPvs_push(CMPmake_fixnum(~d))" (cadr tree))))
                 ;; LDB-FIELD of the size, the position and the value.
                 (ldb (call "siLldb_field" (format nil "CMPvs_push(CMPmake_fixnum(~d))" (car (cadr tree)))
                            (format nil "CMPvs_push(CMPmake_fixnum(~d))" (cdr (cadr tree))) (car args)))))))))

;; The c1 form of bounded TREE: its value, or with TEST (ZEROP, PLUSP or
;; LOGTEST, TREE being then the LOGAND of LOGTEST's arguments) the test of
;; it; with TEST :EXACT the value of a tree of logical operations and shifts
;; (see MODULAR-HEADROOM), computed in machine words when every leaf lies in
;; its range; NIL when it cannot be done.  The form holds the inline entry that
;; writes it, whose template is the tree's C text, the c1 forms of its
;; arguments (the leaves, then the constants that are not fixnums), and what
;; the template is made of (see MODULAR-TEMPLATE), from which pass 2 makes
;; it again where a leaf or the variable assigned is a DUAL variable.
;; LEAF-FORMS, when given, are the c1 forms of the leaves in their order,
;; compiled already, of values expected to be fixnums: a leaf of no known
;; type is tested to be one (its node's fixnump :BOXED), any other value
;; taking the slow way.  FORMATS, when given, are the fast and slow formats of
;; an :EXACT value of type T put into another operation; the form then
;; keeps no word to be made again in pass 2.
(defun c1modular (tree test &optional leaf-forms formats)
  (let ((leaves (modular-leaves tree)) (info (make-info)) (forms nil) (types nil) (checks nil)
        (boxed (and leaf-forms :boxed))
        (width (modular-width tree)) (room (and (eq test :exact) (modular-headroom tree 0 t))))
    (when leaves
      (dolist (leaf leaves)
        (let* ((form (if leaf-forms
                         (let ((f (pop leaf-forms))) (add-info info (c1form-info f)) f)
                         (c1expr* (cadr leaf) info)))
               (type (info-type (c1form-info form)))
               (fixnump (and type (type>= 'fixnum type)))
               (s (cdr (assoc leaf room)))
               (k (length forms)))
          (cond ((null s)
                 (unless (or fixnump (eq type 'integer)) (push (list k 'integerp) checks)))
                ((not fixnump) (push (list k (if boxed 'fixnum 'fits) (- 63 s)) checks))
                ((> s 32) (push (list k 'range (ash 1 (- 63 s))) checks)))
          (when (and (var-form-p form) (not fixnump)) (note-word-use (car (c1-var-vref form)) 'read))
          (setf (cddr leaf) (list k (or fixnump boxed)))
          (push form forms)
          (push (if fixnump 'fixnum t) types)))
      (let* ((slow (and checks
                        (format nil "(~a,vs_pop)"
                                (modular-slow-text
                                 tree #'(lambda (value)
                                          (push (c1constant-value value t) forms)
                                          (push t types)
                                          (format nil "#~d" (1- (length forms))))))))
             (result (cond ((eq test :exact) (if (modular-fixnum-p tree) 'fixnum t))
                           (test 'boolean)
                           ((<= width 31) 'fixnum)
                           (t t))))
        (multiple-value-bind (fast-format slow-format)
            (case (if formats :given test)
              (:given (values-list formats))
              (zerop (values "(~a==0)" "number_zerop(~a)"))
              (plusp (values "(~a!=0)" "number_plusp(~a)"))
              (logtest (values "(~a!=0)" "!number_zerop(~a)"))
              (t (if (eq result 'fixnum)
                     (values "((int32_t)~a)" "fix(~a)")
                     (values "fix_exact((int64_t)~a)" "~a"))))
          (let ((word (list tree (mapcar #'caddr leaves) (reverse checks) slow fast-format slow-format)))
            (setf (info-type info) result)
            (when slow (setf (info-sp-change info) t))
            (make-c1-modular-integer info
                  (make-inline-entry (reverse types) result
                                     (append (and slow '(set)) (and (eq result t) '(ans)))
                                     (modular-template word nil))
                  (reverse forms)
                  (and (not formats) word))))))))

;; The C text of CHECK, (position INTEGERP), (position FITS bits),
;; (position FIXNUM bits) or (position RANGE limit) of a fixnum leaf; DUALS
;; as for MODULAR-C-TEXT.  A DUAL variable tested to be a fixnum is tested
;; to fit instead, as its word is read whole.
(defun modular-check-text (check duals)
  (let* ((k (car check)) (arg (caddr check)) (dual (cdr (assoc k duals))))
    (ecase (cadr check)
      (integerp (if dual
                    (format nil "CMPdual_integerp(V~d)" (var-loc dual))
                    (format nil "CMPintegerp(#~d)" k)))
      (fixnum (if dual
                  (format nil "CMPdual_fits64(V~d,V~:*~dw,~d)" (var-loc dual) arg)
                  (format nil "type_of(#~d)==t_fixnum" k)))
      (fits (if dual
                (format nil "CMPdual_fits64(V~d,V~:*~dw,~d)" (var-loc dual) arg)
                (format nil "CMPfits64(#~d,~d)" k arg)))
      (range (format nil "(#~d)>=-~d&&(#~d)<~d" k arg k arg)))))

;; The template of WORD, the (tree leaf-positions checks slow fast-format
;; slow-format) of a c1 form of C1MODULAR, with DUALS, and FAST-FORMAT in
;; place of its own when given: the checks of the leaves, and the text of
;; TREE where they hold (the case the C compiler is told to expect), else
;; the slow text.
(defun modular-template (word duals &optional (fast-format (nth 4 word)))
  (let ((fast (modular-c-text (car word) duals)) (slow (nth 3 word)))
    (if slow
        (format nil "@~{~d~};(__builtin_expect(~{~a~^&&~},1) ? ~@? : ~@?)" (cadr word)
                (mapcar #'(lambda (check) (modular-check-text check duals)) (caddr word))
                fast-format fast (nth 5 word) slow)
        (format nil fast-format fast))))

;; A leaf that is a DUAL variable is read in place, unless a later argument
;; may assign it; a value computed in a word is stored into a DUAL variable
;; as the word, OBJNULL going into its object.
(defun c2modular-integer (entry forms &optional word)
  (let ((*vs* *vs*) (*inline-blocks* 0) (*restore-avma* *restore-avma*))
    (let* ((duals (and word (dual-leaves (cadr word) forms)))
           (d *value-to-go*)
           (store (and word (eq (inline-entry-result-type entry) t) (var-loc-of-kind-p d 'dual)
                       (null (loc-var-ccb d)) (loc-var-var d)))
           ;; A variable of a range within a word takes the word itself.
           (word-var (and word (eq (inline-entry-result-type entry) t) (var-loc-of-kind-p d 'int64)
                          (null (loc-var-ccb d)) (loc-var-var d))))
      (cond (word-var
             (let ((unboxed (copy-list word)))
               (setf (nth 5 unboxed) "CMPint64(~a)")
               (set-var (get-inline-loc (inline-entry-with entry (inline-entry-arg-types entry) 'int64
                                                           (modular-template unboxed duals "((int64_t)~a)"))
                                        forms)
                        word-var nil))
             (unwind-exit d))
            (store
             (set-var (get-inline-loc (inline-entry-with entry (inline-entry-arg-types entry) t
                                                         (modular-template
                                                          word duals
                                                          (format nil "(V~dw=(int64_t)~~a,OBJNULL)"
                                                                  (var-loc store))))
                                      forms)
                      store nil)
             (unwind-exit d))
            (duals
             (unwind-exit (get-inline-loc (inline-entry-with entry (inline-entry-arg-types entry)
                                                             (inline-entry-result-type entry)
                                                             (modular-template word duals))
                                          forms)))
            (t (unwind-exit (get-inline-loc entry forms)))))
    (close-inline-blocks)))

;; The (position . var) of each argument at POSITIONS of FORMS that is a DUAL
;; variable no later argument may assign.
(defun dual-leaves (positions forms)
  (let ((duals nil))
    (dolist (k positions duals)
      (let ((form (nth k forms)))
        (when (and (var-form-p form) (eq (var-kind (car (c1-var-vref form))) 'dual)
                   (null (cadr (c1-var-vref form)))
                   (not (args-info-changed-vars (car (c1-var-vref form)) (nthcdr (1+ k) forms))))
          (push (cons k (car (c1-var-vref form))) duals))))))

;; LOGAND, LOGIOR, LOGXOR and ASH of a bounded value, and LOGAND, LOGIOR
;; and LOGXOR of logical operations and shifts.
(defun co1modular (fname args)
  (let ((tree (modular-tree (cons fname args))))
    (cond ((eq (car tree) :leaf) nil)
          ((modular-width tree) (c1modular tree nil))
          ;; Otherwise LOGAND, LOGIOR or LOGXOR of logical operations and
          ;; shifts with a leaf not known to be a fixnum is computed in a
          ;; 64-bit word when its leaves fit.
          ((eq fname 'ash) nil)
          (t (let ((room (modular-headroom tree)))
               (and (not (eq room :none))
                    (notevery #'(lambda (leaf) (fixnum-leaf-p (cadr (car leaf)))) room)
                    (c1modular tree :exact)))))))

;; ZEROP, PLUSP, (= x 0) and (= 0 x) of a bounded value, and LOGTEST with a
;; bounded argument.
(defun co1modular-test (fname args)
  (flet ((zero-p (form) (and (constantp form) (eql (eval form) 0))))
    (let* ((two (and (consp args) (consp (cdr args)) (null (cddr args))))
           (form (case fname
                   ((zerop plusp) (and (consp args) (null (cdr args)) (car args)))
                   (= (and two (cond ((zero-p (cadr args)) (car args)) ((zero-p (car args)) (cadr args)))))
                   (logtest (and two (cons 'logand args)))))
           (tree (and (consp form) (modular-tree form))))
      (and tree (not (member (car tree) '(:leaf :const))) (modular-width tree)
           (c1modular tree (if (eq fname '=) 'zerop fname))))))

;;; Integer arithmetic on ranges within a word.  An argument of +, -, *,
;;; 1+, 1-, ASH by a constant count, LOGAND, LOGIOR, LOGXOR or LOGNOT has a
;;; range known before it is compiled when it is an integer constant, a
;;; lexical variable or a THE form of an integer type, or such an operation
;;; on them; the ranges of the arguments give the result's.  Where they all
;;; lie within 64 bits, a variable or THE form among them lies beyond a
;;; fixnum's range, and the result's (that of each step of + - * on more
;;; arguments being folded left to right) lies within 64 bits too, the
;;; operation is C arithmetic on int64_t, and so are the operations among
;;; its arguments: a value is boxed only where an object is wanted.  Any
;;; other operation is compiled as before, and gives the exact result.

;; Each operation of this arithmetic: its C operator, or its writer of the
;; C text from the arguments' texts.
(defvar *word-operations*
  '((+ "+") (- "-") (* "*") (logand "&") (logior "|") (logxor "^")
    (1+ "+1") (1- "-1") (lognot "~") (ash "<<")))

;; The inclusive range of the integers of type specifier TYPE, or NIL.
(defun type-specifier-range (type)
  (let ((n (analysed-type 'si::normalize-type type nil)))
    (or (and (consp n) (eq (car n) 'integer) (inclusive-interval (cdr n)))
        (type-interval (type-filter type)))))

;; The range (lo hi) of FORM's value known before it is compiled, or NIL.
(defun static-range (form)
  (cond ((symbolp form)
         (if (and (constantp form) (integerp (symbol-value form)))
             (list (symbol-value form) (symbol-value form))
             (let ((v (lexical-var form))) (and v (type-interval (var-type v))))))
        ((not (consp form)) (and (integerp form) (list form form)))
        ((and (eq (car form) 'quote) (consp (cdr form)) (integerp (cadr form)))
         (list (cadr form) (cadr form)))
        ((and (eq (car form) 'the) (proper-list-p form) (= (length form) 3))
         (type-specifier-range (cadr form)))
        ((division-range form))
        (t (let ((ranges (word-operation-ranges form)))
             (and ranges (word-range (car form) (cdr ranges) (car ranges)))))))

;; The range of the value of a call FORM of FLOOR, CEILING, TRUNCATE,
;; ROUND, MOD or REM of two arguments of known ranges, or NIL.  A quotient
;; rounds the real quotient, which on a box of arguments whose divisors
;; are of one sign is extreme at its corners, and each rounding is
;; monotone; a zero divisor signals, so that only the nonzero divisors
;; count.  A remainder lies between zero and the divisor (MOD) or has the
;; dividend's sign (REM), below the divisor's magnitude.
(defun division-range (form &optional (range-of #'static-range))
  (let ((op (car form)))
    (when (and (member op '(floor ceiling truncate round mod rem)) (proper-list-p form)
               (= (length form) 3) (system-operator-p op))
      (let ((a (funcall range-of (cadr form))) (b (funcall range-of (caddr form))))
        (when (and a b (within-word-p a) (within-word-p b))
          (let* ((lo (car b)) (hi (cadr b))
                 ;; The divisors at the corners of the boxes of one sign.
                 (ds (remove-duplicates
                      (append (and (< lo 0) (list lo (min hi -1))) (and (> hi 0) (list (max lo 1) hi)))))
                 (m (max (abs lo) (abs hi))))
            (when ds
              (let ((r (case op
                         (mod (cond ((> lo 0) (list 0 (if (>= (car a) 0) (min (cadr a) (1- hi)) (1- hi))))
                                    ((< hi 0) (list (if (<= (cadr a) 0) (max (car a) (1+ lo)) (1+ lo)) 0))
                                    (t (list (- 1 m) (1- m)))))
                         (rem (list (if (< (car a) 0) (max (car a) (- 1 m)) 0)
                                    (if (> (cadr a) 0) (min (cadr a) (1- m)) 0)))
                         (t (let ((qs (mapcan #'(lambda (d) (list (funcall op (car a) d) (funcall op (cadr a) d)))
                                              ds)))
                              (list (reduce #'min qs) (reduce #'max qs)))))))
                (and (within-word-p r) r)))))))))

;; For a call FORM of an operation of this arithmetic on arguments of
;; known ranges (by RANGE-OF): the constant count of an ASH (else NIL)
;; followed by the ranges of the arguments that are computed; NIL for any
;; other form.
(defun word-operation-ranges (form &optional (range-of #'static-range))
  (let ((op (car form)) (n (and (proper-list-p form) (length (cdr form)))))
    (when (and n (assoc op *word-operations*) (system-operator-p op)
               (case op
                 ((+ - * logand logior logxor) (>= n (if (eq op '-) 1 2)))
                 ((1+ 1- lognot) (= n 1))
                 (ash (and (= n 2) (constantp (caddr form)) (typep (eval (caddr form)) 'fixnum)))))
      (let ((args (if (eq op 'ash) (list (cadr form)) (cdr form))) (ranges nil))
        (dolist (arg args)
          (let ((r (funcall range-of arg)))
            (unless (and r (within-word-p r)) (return-from word-operation-ranges nil))
            (push r ranges)))
        (cons (and (eq op 'ash) (eval (caddr form))) (nreverse ranges))))))

(defun within-word-p (range)
  (and (<= -9223372036854775808 (car range)) (<= (cadr range) 9223372036854775807)))

(defun beyond-fixnum-p (range)
  (not (and (<= -2147483648 (car range)) (<= (cadr range) 2147483647))))

;; The range of OP's value on arguments of RANGES (COUNT the count of an
;; ASH), or NIL when it, or a step of + - * on more than two arguments,
;; may leave a word.
(defun word-range (op ranges count)
  (labels ((widen (f a b)
             (let* ((vs (list (funcall f (car a) (car b)) (funcall f (car a) (cadr b))
                              (funcall f (cadr a) (car b)) (funcall f (cadr a) (cadr b))))
                    (r (list (reduce #'min vs) (reduce #'max vs))))
               (if (within-word-p r) r (return-from word-range nil))))
           (fold (f) (reduce #'(lambda (a b) (widen f a b)) ranges))
           (span (r) (max (integer-length (car r)) (integer-length (cadr r)))))
    (let* ((lo (caar ranges)) (hi (cadar ranges))
           (r (case op
                (+ (fold #'+))
                (- (if (cdr ranges) (fold #'-) (list (- hi) (- lo))))
                (* (fold #'*))
                (1+ (list (1+ lo) (1+ hi)))
                (1- (list (1- lo) (1- hi)))
                (lognot (list (- -1 hi) (- -1 lo)))
                ;; A count beyond 63 leaves a word unless the value is 0.
                (ash (if (> count 63) (and (= lo hi 0) (list 0 0)) (list (ash lo count) (ash hi count))))
                (t (let ((naturals (remove-if #'minusp ranges :key #'car)))
                     (cond ((and (eq op 'logand) naturals)
                            (list 0 (reduce #'min (mapcar #'cadr naturals))))
                           ((= (length naturals) (length ranges))
                            (list 0 (1- (ash 1 (reduce #'max (mapcar #'span ranges))))))
                           (t (let ((w (reduce #'max (mapcar #'span ranges))))
                                (list (- (ash 1 w)) (1- (ash 1 w)))))))))))
      (and r (within-word-p r) r))))

;; Whether FORM, an argument of known range, has among the arguments of
;; its operations one that is not a constant and whose range lies beyond a
;; fixnum's: a variable or THE form of such a range.  Only then is the
;; arithmetic done here; fixnum operations keep their own templates, and
;; bounded ones their machine words.
(defun declared-word-leaf-p (form)
  (cond ((constantp form) nil)
        ((and (consp form) (assoc (car form) *word-operations*) (proper-list-p form))
         (and (system-operator-p (car form))
              (some #'declared-word-leaf-p (if (eq (car form) 'ash) (list (cadr form)) (cdr form)))))
        ((and (consp form) (not (eq (car form) 'the))) nil)
        (t (let ((r (static-range form))) (and r (beyond-fixnum-p r))))))

;; Whether FORM is an operation of this arithmetic whose value may leave a
;; fixnum's range but not a word's.
(defun wide-operation-p (form)
  (and (consp form) (assoc (car form) *word-operations*)
       (let ((r (static-range form))) (and r (beyond-fixnum-p r) (within-word-p r)))))

;; The C text of OP on the texts ARGS of int64_t values.
(defun word-c-text (op args count)
  (let ((a (car args)))
    (case op
      (- (if (cdr args) (format nil "(~a-~a)" a (cadr args)) (format nil "(-~a)" a)))
      ((1+ 1-) (format nil "(~a~a)" a (cadr (assoc op *word-operations*))))
      (lognot (format nil "(~~~a)" a))
      ;; A left shift of a negative value is done unsigned, as C defines it.
      (ash (if (>= count 0)
               (format nil "((int64_t)((uint64_t)~a<<~d))" a (min count 63))
               (format nil "(~a>>~d)" a (min 63 (- count)))))
      (t (format nil (concatenate 'string "(~{~a~^" (cadr (assoc op *word-operations*)) "~})") args)))))

;; The c1 form of the call (OP . ARGS) as arithmetic on int64_t, or NIL.
;; Unless NESTED (an argument of such arithmetic), an argument must lie
;; beyond a fixnum's range.
(defun c1word-arithmetic (op args &optional nested)
  (let* ((form (cons op args))
         ;; The cheap test first: arithmetic of constants and fixnums only
         ;; is left to the templates without computing its ranges.
         (ranges (and (proper-list-p args)
                      (or nested (some #'declared-word-leaf-p (if (eq op 'ash) (list (car args)) args)))
                      (word-operation-ranges form)))
         (count (car ranges))
         (range (and ranges (word-range op (cdr ranges) count))))
    (when (and range (or (not (member op '(+ - *))) (<= (length (cdr ranges)) 2)))
      (let* ((info (make-info)) (forms nil)
             ;; A constant is written into the text; each other argument
             ;; is a form of the entry.
             (texts (mapcar #'(lambda (arg)
                                (let ((r (static-range arg)))
                                  (if (and (= (car r) (cadr r)) (constantp arg))
                                      (if (= (car r) -9223372036854775808)
                                          "(-9223372036854775807LL-1)"
                                          (format nil "((int64_t)~dLL)" (car r)))
                                      (let ((f (or (and (consp arg) (word-operation-ranges arg)
                                                        (c1word-arithmetic (car arg) (cdr arg) t))
                                                   (c1expr arg))))
                                        (add-info info (c1form-info f))
                                        (push f forms)
                                        (format nil "(#~d)" (1- (length forms)))))))
                            (if (eq op 'ash) (list (car args)) args)))
             (type (interval-type (car range) (cadr range)))
             (text (word-c-text op texts count)))
        (setq forms (nreverse forms))
        (setf (info-type info) type)
        (make-c1-modular-integer info
              (make-inline-entry (make-list (length forms) :initial-element 'int64)
                                 (if (eq type 'fixnum) 'fixnum 'int64)
                                 '()
                                 (if (eq type 'fixnum) (format nil "((int32_t)~a)" text) text))
              forms)))))

;; +, - and *: arithmetic on int64_t, else a sum of many in a word, else
;; the fold of more than two arguments, else for + and - of an INTEGRAL
;; variable the sum in a word.
(defun co1word-arith (fname args)
  (or (c1word-arithmetic fname args) (co1exact-sum fname args) (co1arith-fold fname args)
      (co1integral-step fname args)))

;; Whether a c1 form of TYPE may be a leaf of an exact sum: of no known
;; type, or an integer that is not kept in a word.
(defun exact-sum-leaf-type-p (type)
  (or (eq type t) (eq type 'integer) (and type (type>= 'fixnum type))))

;; MOD or REM of such a sum by a positive fixnum constant: the remainder
;; of the word, where the sum is one, so that the sum is not boxed either.
(defun co1exact-remainder (fname args)
  (when (and (proper-list-p args) (= (length args) 2) (consp (car args))
             (member (caar args) '(+ -)) (typep (cadr args) 'fixnum) (> (cadr args) 0)
             (system-operator-p fname))
    (co1exact-sum (caar args) (cdar args)
                  (list fname (cadr args)
                        (format nil "CMPmake_fixnum(CMP~a_word((int64_t)~~a,~d))"
                                (if (eq fname 'mod) "mod" "rem") (cadr args))
                        (format nil "vs_call2(~a,~~a,CMPmake_fixnum(~d))"
                                (if (eq fname 'mod) "Lmod" "Lrem") (cadr args))))))

;; + or - of three to ten arguments, some of them not known to be fixnums,
;; none known to be anything but an integer (the elements of an undeclared
;; array): the sum computed in a word where each value is a fixnum
;; (C1MODULAR :EXACT), made an object once, and otherwise the
;; function's entry called on all the values; so no partial sum is boxed,
;; where the fold boxed each one beyond 1023.  The arguments are evaluated
;; first in their order either way, as for the call.  Where one turns out
;; to be of another type (a float), or all to be fixnums, the fold of the
;; compiled arguments, as before.
;; REMAINDER, (MOD or REM, divisor, fast and slow formats) of a remainder
;; of the sum (CO1EXACT-REMAINDER), asks for that instead.
(defun co1exact-sum (fname args &optional remainder)
  (when (and (member fname '(+ -)) (proper-list-p args) (<= 3 (length args) 10)
             (system-operator-p fname)
             (notevery #'fixnum-leaf-p args)
             (every #'(lambda (arg)
                        (if (constantp arg)
                            (integerp (eval arg))
                            (let ((type (declared-form-type arg)))
                              (and (or (null type) (exact-sum-leaf-type-p type))
                                   (let ((v (and (symbolp arg) (lexical-var arg))))
                                     (not (and v (var-integral v))))))))
                    args)
             (notevery #'constantp args))
    (let* ((info (make-info))
           (tree (list* fname nil (mapcar #'(lambda (arg)
                                              (if (constantp arg) (list :const (eval arg)) (list :leaf arg)))
                                          args)))
           (forms (and (not (eq (modular-headroom tree 0 t) :none))
                       (mapcar #'(lambda (arg) (c1expr* arg info)) args))))
      (cond
        ((null forms) nil)
        ((and (every #'(lambda (arg form)
                         (or (constantp arg) (exact-sum-leaf-type-p (info-type (c1form-info form)))))
                     args forms)
              (notevery #'(lambda (form) (type>= 'fixnum (info-type (c1form-info form)))) forms))
          (c1modular tree :exact
                     (mapcan #'(lambda (arg form) (and (not (constantp arg)) (list form))) args forms)
                     (cddr remainder)))
        (t
          (let ((form (car forms)) (source (car args)))
            (flet ((call (fname args forms)
                     (let ((info (make-info :sp-change (not (get fname 'no-sp-change)))))
                       (dolist (f forms) (add-info info (c1form-info f)))
                       (c1call-global-forms fname args forms info))))
              (mapc #'(lambda (arg f)
                        (setq form (call fname (list source arg) (list form f))
                              source (list fname source arg)))
                    (cdr args) (cdr forms))
              ;; A remainder of the fold is the call on the fold's value.
              (if remainder
                  (call (car remainder) (list source (cadr remainder))
                        (list form (c1expr (cadr remainder))))
                  form))))))))

;; + or - of two arguments, or 1+ or 1- of one, where one is an INTEGRAL
;; variable (cmplet.lsp) and the others are lexical variables, integers of
;; known ranges or forms that are no constants: computed in a word where
;; the operands are integers that fit in 62 bits, exact then, through the
;; functions' entries otherwise.  The value is a word that a DUAL variable
;; keeps without boxing it.
(defun co1integral-step (fname args)
  (flet ((integral-p (arg) (and (symbolp arg) (let ((v (lexical-var arg))) (and v (var-integral v))))))
    (when (and (member fname '(+ - 1+ 1-)) (proper-list-p args)
               (if (member fname '(1+ 1-)) (= (length args) 1) (= (length args) 2))
               (system-operator-p fname)
               (some #'integral-p args)
               (every #'(lambda (arg)
                          (or (static-range arg) (and (symbolp arg) (lexical-var arg))
                              (and (consp arg) (not (constantp arg)))))
                      args))
      (let ((tree (modular-tree (cons fname args))))
        (and (not (member (car tree) '(:leaf :const)))
             (not (eq (modular-headroom tree 0 t) :none))
             (c1modular tree :exact))))))

;; LOGAND, LOGIOR, LOGXOR and ASH: arithmetic on int64_t, else in machine
;; words where the value is bounded, else on int64_t again where an
;; argument is an operation on fixnums whose value may leave a fixnum's
;; range (a 20-bit half times 2^20 put together with the other half), so
;; that its value is never made an object.
(defun co1word-modular (fname args)
  (or (c1word-arithmetic fname args) (co1modular fname args)
      (and (member fname '(logand logior logxor)) (proper-list-p args) (some #'wide-operation-p args)
           (c1word-arithmetic fname args t))))

(defun co1word-only (fname args)
  (or (c1word-arithmetic fname args)
      (and (member fname '(1+ 1-)) (co1integral-step fname args))))

;; ZEROP, PLUSP, = and LOGTEST of arguments of known ranges test int64_t
;; values through their inline entries; others of bounded values are tested
;; in machine words.
(defun co1word-test (fname args)
  (unless (and (proper-list-p args)
               (some #'declared-word-leaf-p args)
               (every #'(lambda (arg) (let ((r (static-range arg))) (and r (within-word-p r)))) args))
    (co1modular-test fname args)))

;;; Registration

(dolist (x '((+ co1 co1word-arith) (- co1 co1word-arith) (* co1 co1word-arith)
             (logand co1 co1word-modular) (logior co1 co1word-modular) (logxor co1 co1word-modular)
             (ash co1 co1word-modular) (mod co1 co1exact-remainder) (rem co1 co1exact-remainder)
             (1+ co1 co1word-only) (1- co1 co1word-only) (lognot co1 co1word-only)
             (zerop co1 co1word-test) (plusp co1 co1word-test) (= co1 co1word-test)
             (logtest co1 co1word-test)))
  (si::putprop (car x) (caddr x) (cadr x)))
