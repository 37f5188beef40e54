;;; cmpfun.lsp: library functions the compiler open-codes.  Some build c1
;;; forms of their own whose pass-2 handlers write C text (PRINC of
;;; constant text, APPLY, RPLACA/RPLACD, the list searches, GET, LIST-NTH);
;;; most rewrite a call of a known shape into an equivalent form of
;;; cheaper operations and compile that instead.  A rewriter (the CO1
;;; property, or the handler of a C1CONDITIONAL pair) that returns NIL
;;; declines, and the call is compiled as an ordinary call.

(in-package "COMPILER")

(defvar *princ-string-limit* 80)
(defvar *frozen-defstructs* nil)

;; Exactly N arguments, else the compile error naming FNAME.
(defun check-arg-count (fname n args)
  (let ((k (length args)))
    (cond ((< k n) (too-few-args fname n k))
          ((> k n) (too-many-args fname n k)))))

;; An ordinary call built by a handler, with the INFO it has gathered:
;; the call may run unknown code unless the function is known not to.
(defun call-global-form (info fname forms)
  (unless (get fname 'no-sp-change) (setf (info-sp-change info) t))
  (make-c1-call-global info fname forms))

;; The argument forms given to a known equality test, as :TEST's value.
(defvar *equality-tests*
  '(((quote eq) . eq) ((function eq) . eq) ((quote equal) . equal) ((function equal) . equal)
    ((quote equalp) . equalp) ((function equalp) . equalp)
    ((quote eql) . eql) ((function eql) . eql) ((quote =) . =) ((function =) . =)
    ((quote string=) . string=) ((function string=) . string=)))

;; A fresh symbol for each rewrite that binds a temporary.
(defmacro with-temps (names &rest body)
  `(let ,(mapcar #'(lambda (n) `(,n (gensym))) names) ,@body))

;;; PRINC and TERPRI of constant text to a global stream

(defun c1princ (args &aux (info (make-info)) stream)
  (when (endp args) (too-few-args 'princ 1 0))
  (when (cddr args) (too-many-args 'princ 2 (length args)))
  (setq stream (if (cdr args) (c1expr* (cadr args) info) (c1nil)))
  (let ((object (car args)))
    (if (and (or (characterp object)
                 (and (stringp object) (<= (length object) *princ-string-limit*)))
             (global-stream-p args stream))
        (make-c1-princ info object (stream-vv args stream) stream)
        (call-global-form info 'princ (list (c1expr* object info) stream)))))

(defun c1terpri (args &aux (info (make-info)) stream)
  (when (cdr args) (too-many-args 'terpri 1 (length args)))
  (setq stream (if args (c1expr* (car args) info) (c1nil)))
  (if (global-stream-p (cons nil args) stream)
      (make-c1-princ info #\Newline (stream-vv (cons nil args) stream) stream)
      (call-global-form info 'terpri (list stream))))

;; ARGS are (object [stream]); STREAM the c1 form of the stream argument.
(defun global-stream-p (args stream)
  (or (endp (cdr args))
      (and (eq (c1form-kind stream) 'var)
           (member (var-kind (car (c1-var-vref stream))) '(global special)))))

(defun stream-vv (args stream)
  (and (cdr args) (var-loc (car (c1-var-vref stream)))))

;; The characters of a C string literal.  Control characters and those
;; above the ASCII range are written as octal escapes, so that no
;; character of the text can end the literal or the line.
(defun wt-c-string-chars (string)
  (dotimes (i (length string))
    (let* ((c (char string i)) (code (char-code c)))
      (cond ((char= c #\\) (wt "\\\\"))
            ((char= c #\") (wt "\\\""))
            ((char= c #\Newline) (wt "\\n"))
            ((or (< code 32) (>= code 127)) (wt (format nil "\\~3,'0o" (logand code 255))))
            (t (wt1 c))))))

(defun c2princ (object vv stream)
  (cond ((eq *value-to-go* 'trash)
         (cond ((or (characterp object) (= (length object) 1))
                (wt-nl "princ_char(" (char-code (if (characterp object) object (char object 0))))
                (if vv (wt ",VV[" vv "]") (wt ",Cnil"))
                (wt ");"))
               (t
                (wt-nl "princ_str(\"")
                (wt-c-string-chars object)
                (wt "\",")
                (if vv (wt "VV[" vv "]") (wt "Cnil"))
                (wt ");")))
         (unwind-exit nil))
        ((eql object #\Newline) (c2call-global 'terpri (list stream) nil t))
        (t (c2call-global 'princ
                          (list (make-c1-location
                                      (make-info :type (if (characterp object) 'character 'string))
                                      (list 'vv (add-object object)))
                                stream)
                          nil t))))

;;; APPLY and FUNCALL

(defun c1apply (args &aux funob info forms)
  (when (or (endp args) (endp (cdr args))) (too-few-args 'apply 2 (length args)))
  (setq funob (c1funob (car args)))
  (setq info (copy-info (c1form-info funob)))
  (setq forms (c1args (cdr args) info))
  (let* ((lambda-form (and (eq (c1form-kind funob) 'call-lambda) (c1-call-lambda-lambda-form funob)))
         (ll (and lambda-form (lambda-list lambda-form))))
    (if (and lambda-form (null (ll-optionals ll)) (null (ll-key-flag ll)))
        (c1apply-optimize info (ll-requireds ll) (ll-rest ll) (lambda-body lambda-form) forms)
        (make-c1-apply info funob forms))))

;; The applied list is spread over the required and rest parameters of
;; the lambda expression at run time; the arguments before it are bound
;; to the leading parameters directly.
(defun c1apply-optimize (info requireds rest body args &aux (vl nil) (fl nil))
  (do () ((or (endp (cdr args)) (endp requireds)))
    (push (pop requireds) vl)
    (push (pop args) fl))
  (cond ((endp (cdr args))
         (cond ((and (endp requireds) rest)
                (push rest vl)
                (push (car args) fl)
                (make-c1-let info (nreverse vl) (nreverse fl) body))
               (t
                (let ((temp (make-var :kind 'lexical :ref t)))
                  (push temp vl)
                  (push (car args) fl)
                  (make-c1-let info (nreverse vl) (nreverse fl)
                        (make-c1-apply-optimize (c1form-info body) temp requireds rest body))))))
        ((null rest) (cmperr "APPLY passes too many arguments to LAMBDA expression."))
        (t
         (push rest vl)
         (push (call-global-form info 'list* args) fl)
         (make-c1-let info (nreverse vl) (nreverse fl) body))))

;; N times "(", the list in TEMP, N times ")->c.c_cdr": its N-th tail.
(defun wt-nthcdr-of-var (n temp)
  (dotimes (i n) (wt "("))
  (wt-var temp nil)
  (dotimes (i n) (wt-nl ")->c.c_cdr")))

(defun c2apply-optimize (temp requireds rest body
                         &aux (*unwind-exit* *unwind-exit*) (*vs* *vs*)
                              (*clink* *clink*) (*ccb-vs* *ccb-vs*))
  (when (or *safe-compile* *compiler-check-args*)
    (wt-nl (if rest "ck_larg_at_least" "ck_larg_exactly") "(" (length requireds) ",")
    (wt-var temp nil)
    (wt ");"))
  (dolist (v requireds) (setf (var-ref v) (vs-push)))
  (when rest (setf (var-ref rest) (vs-push)))
  (do ((vl requireds (cdr vl)) (i 0 (1+ i)))
      ((endp vl))
    (wt-nl) (wt-vs (var-ref (car vl))) (wt "=(")
    (wt-nthcdr-of-var i temp)
    (wt ")->c.c_car;"))
  (when rest
    (wt-nl) (wt-vs (var-ref rest)) (wt "= ")
    (wt-nthcdr-of-var (length requireds) temp)
    (wt ";"))
  (dolist (v requireds) (c2bind v))
  (when rest (c2bind rest))
  (c2expr body))

(defun c2apply (funob args &aux (*vs* *vs*) loc)
  (setq loc (save-funob funob))
  (let ((start *vs*) (v (list 'cvar (next-cvar))))
    (let ((*vs* *vs*))
      (do ((l args (cdr l)))
          ((endp (cdr l)))
        (let ((*value-to-go* (list 'vs (vs-push))))
          (c2expr* (car l))))
      (wt-nl "{object " v ";")
      (let ((*value-to-go* v))
        (c2expr* (car (last args))))
      (wt-nl " vs_top=base+" *vs* ";")
      (base-used)
      (if *safe-compile*
          (progn (wt-nl " while(!endp(" v "))")
                 (wt-nl " {vs_push(car(" v "));" v "=cdr(" v ");}"))
          (progn (wt-nl " while(" v "!=Cnil)")
                 (wt-nl " {vs_push((" v ")->c.c_car);" v "=(" v ")->c.c_cdr;}")))
      (wt-nl "vs_base=base+" start ";}")
      (base-used))
    (c2funcall funob 'args-pushed loc)))

(defun c1funcall (args &aux (info (make-info)) funob)
  (when (endp args) (too-few-args 'funcall 1 0))
  (setq funob (c1funob (car args)))
  (add-info info (c1form-info funob))
  (make-c1-funcall info funob (c1args (cdr args) info)))

;;; RPLACA and RPLACD

(defun c1rplac (kind args &aux (info (make-info)))
  (check-arg-count kind 2 args)
  (make-c1form kind info (c1args args info)))

(defun c1rplaca (args) (c1rplac 'rplaca args))
(defun c1rplacd (args) (c1rplac 'rplacd args))

(defun c2rplac (args store &aux (*vs* *vs*) (*inline-blocks* 0))
  (let* ((locs (inline-args args '(t t))) (x (car locs)) (y (cadr locs)))
    (safe-compile
      (wt-nl "if(type_of(" x ")!=t_cons)" "FEwrong_type_argument(Scons," x ");"))
    (wt-nl "(" x store y ";")
    (unwind-exit x)
    (close-inline-blocks)))

(defun c2rplaca (args) (c2rplac args ")->c.c_car = "))
(defun c2rplacd (args) (c2rplac args ")->c.c_cdr = "))

;;; MEMBER, MEMQ and ASSOC with a known test

(defun c1memq (args &aux (info (make-info)))
  (check-arg-count 'si::memq 2 args)
  (make-c1-member!2 info 'eq (c1args args info)))

(defun c1list-search (fname kind args &aux (info (make-info)) test)
  (when (or (endp args) (endp (cdr args))) (too-few-args fname 2 (length args)))
  (cond ((endp (cddr args)) (make-c1form kind info (constant-list-test kind 'eql (cadr args)) (c1args args info)))
        ((and (endp (cddddr args)) (cdddr args) (eq (caddr args) :test)
              (setq test (cdr (assoc (cadddr args) *equality-tests* :test #'equal))))
         (make-c1form kind info (constant-list-test kind test (cadr args))
                      (c1args (list (car args) (cadr args)) info)))
        (t (call-global-form info fname (c1args args info)))))

;; EQL or EQUAL of a quoted list's elements (of its keys for ASSOC) is EQ
;; where every one of them is a value that has a single object: a symbol, a
;; character below code 128 (a higher code has two), or a fixnum of the
;; runtime's shared small range.  A tokenizer's (MEMBER C '(#\Space ...))
;; then compares no types.
(defun constant-list-test (kind test form)
  (flet ((single-object-p (x)
           (or (symbolp x)
               (and (characterp x) (< (char-int x) 128))
               (and (typep x 'fixnum) (<= -1024 x 1023)))))
    (if (and (member test '(eql equal))
             (consp form) (eq (car form) 'quote) (consp (cdr form)) (null (cddr form))
             (proper-list-p (cadr form))
             (every #'(lambda (e)
                        (if (eq kind 'assoc!2)
                            (or (null e) (and (consp e) (single-object-p (car e))))
                            (single-object-p e)))
                    (cadr form)))
        'eq
        test)))

(defun c1member (args) (c1list-search 'member 'member!2 args))
(defun c1assoc (args) (c1list-search 'assoc 'assoc!2 args))

;; MEMBER-IF and ASSOC-IF of a predicate and a list alone: the same walks,
;; with the predicate as the item and FUNCALL as the test.
(defun c1list-search-if (fname kind args &aux (info (make-info)))
  (if (and (consp args) (consp (cdr args)) (null (cddr args)))
      (make-c1form kind info 'funcall (c1args args info))
      (call-global-form info fname (c1args args info))))

(defun c1member-if (args) (c1list-search-if 'member-if 'member!2 args))
(defun c1assoc-if (args) (c1list-search-if 'assoc-if 'assoc!2 args))

;; The frame of both searches: X is the item, V<n> walks the list; TEST
;; writes the comparison of x with the current element and HIT the
;; location a hit delivers.
(defun c2list-search (args test hit &aux (*vs* *vs*) (*inline-blocks* 0))
  (let* ((n (next-cvar)) (locs (inline-args args '(t t))))
    (wt-nl "{register object x= " (car locs) ",V" n "= " (cadr locs) ";")
    (funcall test n)
    (unwind-exit (if (jump-destination-p *value-to-go*) t (funcall hit n)) 'jump)
    (wt-nl "}else V" n "=V" n "->c.c_cdr;")
    (unwind-exit nil)
    (wt "}")
    (close-inline-blocks)))

(defun wt-list-walk (n test)
  (if (checked-search-p test)
      (wt-nl "while(!endp(V" n "))")
      (wt-nl "while(V" n "!=Cnil)")))

;; The walk checks its list when safe, and always where the test is =,
;; STRING= or a predicate, whose calls compiled as ordinary calls check it
;; too; ASSOC's checked walk also passes a NIL element without calling the
;; test, which = and STRING= may not be given.
(defun checked-search-p (test)
  (or *safe-compile* (member test '(= funcall string=))))

;; The C function of a test other than EQ; EQL's and ='s fixnum and
;; identity cases in line.
(defun test-c-name (test)
  (case test
    (eql "CMPeql")
    (= "CMPnum_eq")
    (funcall "CMPpredicate")
    (string= "string_designators_eq")
    (t (string-downcase (symbol-name test)))))

(defun c2member!2 (test args)
  (c2list-search args
                 #'(lambda (n)
                     (wt-list-walk n test)
                     (if (eq test 'eq)
                         (wt-nl "if(x==(V" n "->c.c_car)){")
                         (wt-nl "if(" (test-c-name test) "(x,V" n "->c.c_car)){")))
                 #'(lambda (n) (list 'cvar n))))

(defun c2assoc!2 (test args)
  (let ((name (if (eq test 'eq) "EQ" (test-c-name test))))
    (c2list-search args
                   #'(lambda (n)
                       (wt-list-walk n test)
                       ;; Checked, an element other than a cons or NIL is
                       ;; the error the function signals.
                       (if (checked-search-p test)
                           (wt-nl "if(type_of(V" n "->c.c_car)==t_cons ?" name
                                  "(x,V" n "->c.c_car->c.c_car) : !endp1(V" n "->c.c_car)){")
                           (wt-nl "if(" name "(x,V" n "->c.c_car->c.c_car) &&"
                                  "V" n "->c.c_car != Cnil){")))
                   #'(lambda (n) (list 'car n)))))

;;; FIND, POSITION and COUNT with EQ, EQL or = or no test and no key,
;;; and their -IF and -IF-NOT forms: a call of the kernel's walk
;;; SYSTEM::SEQ-SEARCH, which takes the operation and the test as codes
;;; and the limits as given, so that no keyword is parsed at run time.
;;; The arguments are bound first, in the order they are written; the
;;; test and the key, function constants, need no binding.

(defvar *search-operations*
  '((find 0 nil) (position 1 nil) (count 2 nil)
    (find-if 0 3) (position-if 1 3) (count-if 2 3)
    (find-if-not 0 4) (position-if-not 1 4) (count-if-not 2 4)))

(defvar *search-test-codes*
  '(((function eql) . 0) ((quote eql) . 0) ((function eq) . 1) ((quote eq) . 1)
    ((function =) . 2) ((quote =) . 2)))

;; The SEQ-SEARCH form of a call, or NIL when the call is of another shape
;; (an unknown or repeated keyword, a test or key of another kind).
(defun seq-search-form (fname args)
  (let* ((row (cdr (assoc fname *search-operations*)))
         (code (or (cadr row) 0)) (item (gensym)) (seq (gensym))
         (binds nil) (limits nil) (seen nil))
    (when (or (endp args) (endp (cdr args))) (return-from seq-search-form nil))
    (do ((k (cddr args) (cddr k))) ((endp k))
      (let ((name (car k)) (value (and (consp (cdr k)) (cadr k))))
        (when (or (endp (cdr k)) (member name seen)) (return-from seq-search-form nil))
        (push name seen)
        (case name
          ((:start :end :from-end)
           (let ((v (gensym)))
             (push (list v value) binds)
             (push (cons name v) limits)))
          (:test
           (let ((c (cdr (assoc value *search-test-codes* :test #'equal))))
             (unless (and c (null (cadr row))) (return-from seq-search-form nil))
             (setq code c)))
          (:key
           (unless (member value '((function identity) (quote identity)) :test #'equal)
             (return-from seq-search-form nil)))
          (t (return-from seq-search-form nil)))))
    `(let* ((,item ,(car args)) (,seq ,(cadr args)) ,@(nreverse binds))
       (si::seq-search ,(car row) ,code ,item ,seq ,(cdr (assoc :start limits))
                       ,(cdr (assoc :end limits)) ,(cdr (assoc :from-end limits))))))

(defun co1seq-search (fname args)
  (let ((form (seq-search-form fname args))) (and form (c1expr form))))

;;; BOOLE

(defvar *boole-templates*
  '((1 . "((#0) & (#1))") (2 . "(((#0))&(~(#1)))") (4 . "((~(#0))&(#1))")
    (6 . "((#0) ^ (#1))") (7 . "((#0) | (#1))") (8 . "(~((#0)|(#1)))")
    (9 . "(~((#0) ^ (#1)))") (11 . "((#0) | (~(#1)))") (13 . "((~(#0)) | (#1))")
    (14 . "(~((#0) & (#1)))")))

(defun inline-boole3-string (op)
  (when (constantp op) (setq op (eval op)))
  (cdr (assoc op *boole-templates*)))

(defun c1boole-condition (args)
  (and (consp args) (consp (cdr args)) (consp (cddr args)) (null (cdddr args))
       (inline-boole3-string (car args))))

(defun c1boole3 (args) (c1expr (cons 'boole3 args)))

;; The template of BOOLE3: the operation, a fixnum constant, picks the C
;; operators applied to the other two arguments.
(defun inline-boole3 (&rest locs)
  (let ((op (car locs)))
    (when (loc-head-p op 'fixnum-loc) (setq op (loc-coerced-inner op)))
    (unless (loc-head-p op 'fixnum-value) (error "must be constant"))
    (let ((template (inline-boole3-string (loc-constant-value op))))
      (unless template (error "should not get here boole opt"))
      (wt-inline-loc template (cdr locs)))))

(defun boole3 (op x y) (boole op x y))

;;; ASH and LDB

;; The shift count of (ASH x n) when it is known to lie in -31..31: a
;; constant, a THE form, or a form whose range is known (the negated
;; remainder of a fixnum by 8) and lies within 0..31 or -31..0.
(defun c1ash-condition (args)
  (let ((n (cadr args)))
    (or (and (typep n 'fixnum) (<= -31 n 31))
        (and (consp n) (eq (car n) 'the) (subtypep (cadr n) '(integer -31 31)))
        (ash-count-direction n))))

;; SHIFT<< or SHIFT>> for a count form N whose range is known and lies
;; within 0..31 or -31..0, else NIL.
(defun ash-count-direction (n)
  (let ((r (and (consp n) (not (eq (car n) 'the)) (static-range n))))
    (cond ((null r) nil)
          ((and (<= 0 (car r)) (<= (cadr r) 31)) 'shift<<)
          ((and (<= -31 (car r)) (<= (cadr r) 0)) 'shift>>))))

;; The shift, typed a fixnum where the ranges of the value and the count
;; keep every result within a fixnum's range (ASH is monotone in each
;; argument, so that the corners bound it).
(defun c1ash (args)
  (let* ((n (cadr args))
         (name (cond ((constantp n)
                      (let ((v (eval n)))
                        (unless (typep v 'fixnum) (error "integer shift only"))
                        (if (minusp v) 'shift>> 'shift<<)))
                     ((and (consp n) (eq (car n) 'the) (subtypep (cadr n) '(integer 0 31)))
                      'shift<<)
                     ((and (consp n) (eq (car n) 'the) (subtypep (cadr n) '(integer -31 0)))
                      'shift>>)
                     ((ash-count-direction n))
                     (t (error "should not get here"))))
         (form (c1expr (cons name args)))
         (x (static-range (car args)))
         (c (static-range n)))
    (if (and x c (not (eq (info-type (c1form-info form)) 'fixnum))
             (let ((vs (mapcan #'(lambda (k) (list (ash (car x) k) (ash (cadr x) k))) c)))
               (not (beyond-fixnum-p (list (reduce #'min vs) (reduce #'max vs))))))
        (and-form-type 'fixnum form (cons 'ash args))
        form)))

(defun shift<< (x n) (ash x n))
(defun shift>> (x n) (ash x n))

;; The compile-time type of a form, without compiling it unless it is a
;; variable.
(defun result-type (form)
  (cond ((symbolp form) (info-type (c1form-info (c1expr form))))
        ((constantp form) (type-filter (type-of (eval form))))
        ((and (consp form) (eq (car form) 'the)) (type-filter (cadr form)))
        (t t)))

;; The (size . position) of a byte specifier written (BYTE size position)
;; with non-negative fixnums, else NIL.
(defun constant-byte (spec)
  (and (consp spec) (eq (car spec) 'byte) (proper-list-p spec) (= (length spec) 3)
       (typep (cadr spec) 'fixnum) (typep (caddr spec) 'fixnum)
       (>= (cadr spec) 0) (>= (caddr spec) 0)
       (cons (cadr spec) (caddr spec))))

(defun ldb-form (args)
  (let ((byte (constant-byte (car args))) (integer (cadr args)))
    (when (and byte (< (+ (car byte) (cdr byte)) 31)
               (cdr args) (null (cddr args))
               (subtypep (result-type integer) 'fixnum))
      `(the fixnum (ldb1 ,(car byte) ,(cdr byte) ,integer)))))

;; LDB of a constant byte: of a fixnum in one word as LDB1; of a field
;; within the low 64 bits, the integer's low word (cmpword.lsp); of any
;; other, a direct call that reads the field from the integer's words.
(defun co1ldb (fname args)
  (let ((form (ldb-form args)) (byte (constant-byte (car args))))
    (cond (form (c1expr form))
          ((not (and byte (consp (cdr args)) (null (cddr args)))) nil)
          ((co1modular fname args))
          (t (c1expr `(the (integer 0 ,(if (<= (car byte) 64) (1- (ash 1 (car byte))) '*))
                           (si::ldb-field ,(car byte) ,(cdr byte) ,(cadr args))))))))

;; LDB-TEST and MASK-FIELD of a constant byte, as their definitions write
;; them, so that the LDB is open-coded.
(defun co1ldb-test (fname args)
  (declare (ignore fname))
  (and (constant-byte (car args)) (consp (cdr args)) (null (cddr args))
       (every #'system-operator-p '(ldb zerop not))
       (c1expr `(not (zerop (ldb ,@args))))))

(defun co1mask-field (fname args)
  (declare (ignore fname))
  (let ((byte (constant-byte (car args))))
    (and byte (consp (cdr args)) (null (cddr args))
         (every #'system-operator-p '(ldb ash))
         (c1expr `(ash (ldb ,@args) ,(cdr byte))))))

;;; LENGTH, GET, SCHAR, EQL

(defun c1length (args &aux (info (make-info :type 'fixnum)))
  (let ((x (car args)))
    (if (and (consp x) (eq (car x) 'symbol-name) (consp (cdr x)) (null (cddr x))
             (inline-possible 'symbol-length))
        (make-c1-call-global info 'symbol-length (c1args (cdr x) info))
        (call-global-form info 'length (c1args args info)))))

(defun c1get (args &aux (info (make-info)))
  (let ((k (length args)))
    (when (< k 2) (too-few-args 'get 2 k))
    (when (> k 3) (too-many-args 'get 3 k)))
  (make-c1-get info (c1args args info)))

;; The property list walk; the value is the property, else the default.
(defun c2get (args)
  (if *safe-compile*
      (c2call-global 'get args nil t)
      (let* ((n (next-cvar)) (*vs* *vs*) (*inline-blocks* 0)
             (locs (inline-args args (if (cddr args) '(t t t) '(t t)))))
        (wt-nl "{object V" n " =(" (car locs) ")->s.s_plist;")
        (wt-nl " object ind= " (cadr locs) ";")
        (wt-nl "while(V" n "!=Cnil){")
        (wt-nl "if(V" n "->c.c_car==ind){")
        (unwind-exit (list 'cadr n) 'jump)
        (wt-nl "}else V" n "=V" n "->c.c_cdr->c.c_cdr;}")
        (unwind-exit (caddr locs))
        (wt "}")
        (close-inline-blocks))))

(defun schar-form (args)
  (let ((s (car args)))
    (when (and (null *safe-compile*) (consp s) (eq (car s) 'symbol-name)
               (consp (cdr s)) (null (cddr s)) (cdr args) (null (cddr args)))
      `(aref (the string ,(cadr s)) ,(cadr args)))))

(defun co1schar (fname args)
  (declare (ignore fname))
  (let ((form (schar-form args))) (and form (c1expr form))))

;; BIT and SBIT are AREF on their array: compiled as AREF they call the
;; kernel's entry straight, with no list of subscripts made.  Of one
;; subscript they are BIT1, whose bit is read in line from an array of any
;; type: CMPbitref tests that it is a bit vector and the index is within
;; it, and leaves anything else to AREF, so it needs no declaration (AREF
;; of an undeclared array goes through every element type the array may
;; have).
(defun co1bit-access (fname args)
  (declare (ignore fname))
  (and (consp args)
       (c1expr (if (and (consp (cdr args)) (endp (cddr args)) (inline-possible 'bit1))
                   `(bit1 ,@args)
                   `(aref ,@args)))))

(defun bit1 (array index) (aref array index))
;; Of an object, the entry's result type (RESULT-TYPE-FROM-ARGS): a
;; fixnum for a fixnum index.
(si::putprop 'bit1 t 'return-type)

;; ARGS has had its constant numbers and characters replaced by their
;; values; with a character among them the test is on character codes.
(defun eql-form (args)
  (when (characterp (cadr args)) (setq args (reverse args)))
  (when (characterp (car args))
    (with-temps (g)
      (let ((x (cadr args)))
        `(let ((,g ,x))
           (declare (type ,(result-type x) ,g))
           (and (typep ,g 'character)
                (= (char-code ,(car args)) (the fixnum (char-code (the character ,g))))))))))

(defun co1eql (fname args)
  (declare (ignore fname))
  (when (and (consp args) (consp (cdr args)) (null *safe-compile*) (replace-constant args))
    (let ((form (eql-form args))) (and form (c1expr form)))))

;;; TYPEP

(defvar *type-alist*
  '((fixnum . si::fixnump) (float . floatp) (short-float . short-float-p)
    (long-float . long-float-p) (integer . integerp) (character . characterp)
    (symbol . symbolp) (cons . consp) (null . null) (array . arrayp) (vector . vectorp)
    (bit-vector . bit-vector-p) (string . stringp) (list . (lambda (y) (or (consp y) (null y))))
    (number . numberp) (rational . rationalp) (complex . complexp) (ratio . ratiop)
    (sequence . (lambda (y) (or (listp y) (vectorp y)))) (function . functionp)))

;; The predicates TYPEP compiles into for these types, so written without
;; TYPEP: compiled, (TYPEP X 'LONG-FLOAT) would be a call of LONG-FLOAT-P.
(defun short-float-p (x) (eq (type-of x) 'short-float))
(defun long-float-p (x) (eq (type-of x) 'long-float))
(defun ratiop (x) (eq (type-of x) 'ratio))

;; The structure names that NAME stands for: itself and, depth first,
;; every structure that includes it.
(defun get-included (name)
  (cons name (mapcan #'get-included (si::s-data-included (get name 'si::s-data)))))

(defun struct-type-opt (x s-data)
  (with-temps (g)
    (let* ((names (get-included (si::s-data-name s-data)))
           (test (if (cddr names)
                     `(si::structure-subtype-p ,g ,(name-sd1 (si::s-data-name s-data)))
                     `(or ,@(mapcar #'(lambda (name) `(eq (si::structure-def ,g) ,(name-sd1 name)))
                                    names)))))
      `(let ((,g ,x)) (and (si::structurep ,g) ,test)))))

;; The element type E of a vector type, or NIL when TYPE is not one.
(defun vector-type-element (type)
  (and (consp type) (consp (cdr type))
       (or (and (eq (car type) 'vector) (null (cddr type)))
           (and (member (car type) '(array vector simple-array)) (equal (cddr type) '((*)))))
       (not (eq (cadr type) '*))
       (list (si::best-array-element-type (cadr type)))))

;; The range test of a fixnum subtype given by its bounds, else NIL.
(defun fixnum-range-form (x type)
  (when (subtypep type 'fixnum)
    (let ((n (si::normalize-type type)))
      (when (and (consp n) (consp (cdr n)) (consp (cddr n)) (null (cdddr n))
                 (typep (cadr n) 'fixnum) (typep (caddr n) 'fixnum))
        `(let ((.tem ,x))
           (declare (type ,(result-type x) .tem))
           (and (typep .tem 'fixnum)
                (>= (the fixnum .tem) ,(cadr n))
                (<= (the fixnum .tem) ,(caddr n))))))))

;; The test that replaces (TYPEP x 'type): T when x is known to be of the
;; type (kept after x when x may have effects), else a cheaper predicate,
;; or NIL to decline.
(defun typep-form (args)
  (when (and (consp args) (consp (cdr args)) (null (cddr args)))
    (let* ((x (car args)) (type-form (cadr args))
           (type (and (consp type-form) (eq (car type-form) 'quote) (consp (cdr type-form))
                      (cadr type-form))))
      (cond ((and type (subtypep (result-type x) type))
             (if (or (atom x) (constantp x)) t `(progn ,x t)))
            ((null type) nil)
            (t
             (let ((r (typep-test x type)))
               (and r `(the boolean ,r))))))))

(defun typep-test (x type &aux entry element)
  (cond ((setq entry (assoc type *type-alist* :test #'equal)) (list (cdr entry) x))
        ((setq element (vector-type-element type))
         (let ((e (car element)))
           (cond ((eq e 'string-char) `(stringp ,x))
                 ((eq e 'bit) `(bit-vector-p ,x))
                 ((position e *aet-types*) `(the boolean (vector-type ,x ,(position e *aet-types*))))
                 (t nil))))
        ((and (consp type) (eq (car type) 'satisfies) (consp (cdr type)) (null (cddr type))
              (cadr type) (symbolp (cadr type)) (symbol-package (cadr type)))
         (list (cadr type) x))
        ((and (symbolp type) (get type 'si::s-data))
         (let ((s-data (get type 'si::s-data)))
           (if (and (null (si::s-data-frozen s-data)) (null *frozen-defstructs*))
               `(structure-cell-typep ,x (structure-cell ',type))
               (struct-type-opt x s-data))))
        (t (fixnum-range-form x type))))

;; (STRUCTURE-CELL 'name), a form only the compiler writes (TYPEP-TEST,
;; C1STRUCTURE-CONSTRUCTOR-CALL), with no function behind it so that no
;; definition loaded takes it away: the type's cell, which is the same
;; object for the life of the world (SI::STRUCTURE-TYPE-CELL), so it is
;; taken once when the module loads, into one data-vector slot per name
;; and file.
(defvar *structure-cell-forms* (make-hash-table :test 'eq))

(defun c1structure-cell (args)
  (let* ((name (cadr (car args)))
         (form (or (gethash name *structure-cell-forms*)
                   (setf (gethash name *structure-cell-forms*)
                         (list 'si::structure-type-cell (list 'quote name))))))
    (make-c1-location (make-info) (list 'vv (add-constant form)))))

(si::putprop 'structure-cell 'c1structure-cell 'c1)

(defun co1typep (fname args)
  (declare (ignore fname))
  (let ((form (analysed-type 'typep-form args nil))) (and form (c1expr form))))

;;; CONS, NTH, NTHCDR, RPLACA-NTHCDR

(defun cons-to-lista (args)
  (let ((last (car (last args))))
    (if (and (consp last) (eq (car last) 'cons) (consp (cdr last)) (consp (cddr last))
             (null (cdddr last)))
        (cons-to-lista (append (butlast args) (cdr last)))
        args)))

(defun cons-form (args)
  (when (and (consp args) (consp (cdr args)) (null (cddr args)))
    (let ((l (cons-to-lista args)))
      (unless (equal l args)
        (if (null (car (last l)))
            (cons 'list (butlast l))
            (cons 'list* l))))))

(defun co1cons (fname args)
  (declare (ignore fname))
  (let ((form (cons-form args))) (and form (c1expr form))))

(defvar *nth-forms*
  '((car) (cadr) (caddr) (cadddr) (car cddddr) (cadr cddddr) (caddr cddddr) (cadddr cddddr)))
(defvar *nthcdr-forms*
  '(() (cdr) (cddr) (cdddr) (cddddr) (cdr cddddr) (cddr cddddr) (cdddr cddddr)))

(defun literal-index-p (args bound)
  (and (consp args) (consp (cdr args)) (null (cddr args))
       (typep (car args) 'fixnum) (<= 0 (car args) bound)))

(defun c1nth-condition (args) (literal-index-p args 7))
(defun c1nthcdr-condition (args) (literal-index-p args 7))

;; The CAR and CDR chain for the index: each function of the table entry
;; applied to the result of the next.
(defun nth-chain (table args)
  (let ((fns (nth (car args) table)) (form (cadr args)))
    (dolist (f (reverse fns) form) (setq form (list f form)))))

(defun c1nth (args) (c1expr (nth-chain *nth-forms* args)))
(defun c1nthcdr (args) (c1expr (nth-chain *nthcdr-forms* args)))

(defun c1rplaca-nthcdr (args &aux (info (make-info)))
  (check-arg-count 'si::rplaca-nthcdr 3 args)
  (if (and (typep (cadr args) 'fixnum) (<= 0 (cadr args) 10))
      (with-temps (g1 g2)
        (c1expr `(let ((,g1 ,(car args)) (,g2 ,(caddr args)))
                   (setf ,g1 (nthcdr ,(cadr args) ,g1))
                   (setf (car ,g1) ,g2)
                   ,g2)))
      (call-global-form info 'si::rplaca-nthcdr (c1args args info))))

;;; Fast stream access in unsafe code

(defun fast-stream-code-p ()
  (and (null *safe-compile*) (< *space* 2) (boundp 'si::*eof*)))

;; A byte that getc gives is the next character; at -1 the stream ends, has
;; failed or cannot be read at all, and the kernel's reading function says
;; which (it finds a sticky end of file again at once).  The code getc gives
;; is a character's, so CODE-CHAR needs no check.
(defun fast-read (args read-fun)
  ;; Only where the end of the stream is no error: EOF-ERROR-P given as NIL.
  (when (and (fast-stream-code-p) (consp (cdr args)) (null (cadr args)))
    (let ((stream (car args)) (eof (caddr args)))
      (if (atom stream)
          (let ((s (or stream '*standard-input*)))
            `(let ((ans 0))
               (declare (fixnum ans))
               (if (and (fp-okp ,s) (>= (setq ans (sgetc1 ,s)) 0))
                   ,(if (eq read-fun 'read-char1) '(the character (code-char ans)) 'ans)
                   (,read-fun ,s ,eof))))
          `(let ((.strm. ,stream))
             (declare (type ,(result-type stream) .strm.))
             ,(fast-read (cons '.strm. (cdr args)) read-fun))))))

(defun co1fast-read (args read-fun)
  (let ((x (fast-read args read-fun)))
    (when x (let ((*space* 10)) (c1expr x)))))

(defun co1read-byte (fname args) (declare (ignore fname)) (co1fast-read args 'read-byte1))
(defun co1read-char (fname args) (declare (ignore fname)) (co1fast-read args 'read-char1))

(defun cfast-write (args write-fun)
  (when (fast-stream-code-p)
    (let ((stream (cadr args)))
      (if (atom stream)
          (let ((s (or stream '*standard-output*)))
            `(cond ((fp-okp ,s) (the fixnum (sputc .ch ,s)))
                   (t (,write-fun .ch ,s))))
          `(let ((.str ,stream))
             (declare (type ,(result-type stream) .str))
             ,(cfast-write (list '.ch '.str) write-fun))))))

(defun co1fast-write (args write-fun type)
  (let ((x (cfast-write args write-fun)))
    (when x
      (let ((*space* 10))
        (c1expr `(let ((.ch ,(car args)))
                   (declare (,type .ch))
                   ,x
                   ,(if (atom (car args)) (car args) '.ch)))))))

(defun co1write-byte (fname args)
  (declare (ignore fname))
  (co1fast-write args 'write-byte 'fixnum))

(defun co1write-char (fname args)
  (declare (ignore fname))
  (co1fast-write args 'write-char 'character))

;;; VECTOR-PUSH and VECTOR-PUSH-EXTEND

(defun vector-push-form (fname args)
  (when (and (null *safe-compile*) (<= *space* 3) (consp args) (consp (cdr args)))
    (let ((x (car args)) (v (cadr args)))
      `(let* ((.val ,x) (.v ,v) (.i (fill-pointer .v)) (.dim (array-total-size .v)))
         (declare (fixnum .i .dim))
         (declare (type ,(result-type v) .v))
         (declare (type ,(result-type x) .val))
         (cond ((< .i .dim)
                (the fixnum (si::fill-pointer-set .v (the fixnum (+ 1 .i))))
                (si::aset .v .i .val)
                .i)
               (t ,(if (eq fname 'vector-push-extend)
                       `(vector-push-extend .val .v ,@(cddr args))
                       nil)))))))

(defun co1vector-push (fname args)
  (let ((form (vector-push-form fname args)))
    (when form (let ((*space* 10)) (c1expr form)))))

;;; Element C types

(defun aet-c-type (type)
  (case type
    ((t) "object")
    ((string-char signed-char) "char")
    (fixnum "fixnum")
    (unsigned-char "unsigned char")
    (unsigned-short "unsigned short")
    (signed-short "short")
    (long-float "longfloat")
    (short-float "shortfloat")
    (t (error "The ECASE key value ~s is illegal." type))))

;;; Constant folding, for the functions whose CO1 property asks for it

(defun constant-fold-p (form)
  (cond ((constantp form) t)
        ((atom form) nil)
        ((and (eq (car form) 'the) (consp (cdr form)) (consp (cddr form)))
         (constant-fold-p (caddr form)))
        ((and (symbolp (car form)) (eq (get (car form) 'co1) 'co1constant-fold))
         (every #'constant-fold-p (cdr form)))
        (t nil)))

;; The call is made at compile time and its value compiled as a constant.
(defun co1constant-fold (fname args)
  (when (and (fboundp fname) (every #'constant-fold-p args))
    (c1constant-value (cmp-eval (cons fname args)) t)))

;;; Declarations made by macros at the head of DO and PROG bodies

(defun expand-leading-declarations (body)
  (do ((l body (cdr l)) (out nil))
      ((endp l) (nreverse out))
    (let ((x (and (consp (car l)) (cmp-macroexpand (car l)))))
      (if (and (consp x) (eq (car x) 'declare))
          (push x out)
          (return (nconc (nreverse out) l))))))

(defun co1special-fix-decl (fname args)
  (let ((front nil) (rest args))
    (dotimes (i (if (member fname '(do do*)) 2 1))
      (when (consp rest) (push (pop rest) front)))
    (setq args (append (nreverse front) (expand-leading-declarations rest)))
    (when (member fname '(do do*)) (setq args (declare-bounded-counters fname args)))
    (c1expr (cmp-macroexpand (cons fname args)))))

;;; +, - and * of more than two arguments: the same left-to-right fold as
;;; the functions make, written as calls of two arguments, which the
;;; templates then open-code by the types of each step.

(defun co1arith-fold (fname args)
  (when (and (consp args) (consp (cdr args)) (consp (cddr args)) (null (cdr (last args))))
    (let ((form (list fname (car args) (cadr args))))
      (dolist (arg (cddr args)) (setq form (list fname form arg)))
      (c1expr form))))

;;; SUBLIS with a known test

(defvar *sublis-tests*
  '((equal . equal) ((function equal) . equal) (eql . eql) ((function eql) . eql)
    (eq . eq) ((function eq) . eq)))

(defun sublis-form (args)
  (let ((test (cond ((and (consp args) (consp (cdr args)) (null (cddr args))) 'eql)
                    ((and (= (length args) 4) (eq (caddr args) :test))
                     (cdr (assoc (cadddr args) *sublis-tests* :test #'equal))))))
    (when test
      (with-temps (g)
        `(let ((,g ,(car args))) (sublis1 ,g ,(cadr args) ',test))))))

(defun co1sublis (fname args)
  (declare (ignore fname))
  (let ((form (sublis-form args))) (and form (c1expr form))))

(defun sublis1-inline (alist-loc tree-loc test-loc)
  (let ((test (car (find (loc-vv-index test-loc) *objects* :key #'cadr))))
    (unless (member test '(eq equal eql)) (error "bad test"))
    (wt "(check_alist(" alist-loc "),sublis1(" alist-loc "," tree-loc ","
        (format nil "~(&~a~)))" test))))

;;; LIST-NTH with a literal index

(defun c1list-nth (args &aux (info (make-info)))
  (check-arg-count 'si::list-nth 2 args)
  (if (and (typep (car args) 'fixnum) (<= 0 (car args) 10))
      (make-c1-list-nth-immediate info (car args) (c1args (cdr args) info))
      (call-global-form info 'si::list-nth (c1args args info))))

(defun c2list-nth-immediate (n args &aux (v (next-cvar)) (*vs* *vs*) (*inline-blocks* 0))
  (let ((loc (car (inline-args args '(t)))))
    (wt-nl "{object V" v "= ")
    (cond ((null *safe-compile*)
           (wt-nl loc)
           (dotimes (i n) (wt-nl "->c.c_cdr"))
           (wt ";"))
          (t
           (dotimes (i n) (wt "cdr("))
           (wt loc)
           (dotimes (i n) (wt ")"))
           (wt ";")
           (wt-nl "if((type_of(V" v ")!=t_cons) && (" loc "!= Cnil))")
           (wt-nl " FEwrong_type_argument(Scons,V" v ");")))
    (unwind-exit (list 'car v))
    (wt "}")
    (close-inline-blocks)))

;;; Registration

(dolist (x '((princ c1 c1princ) (terpri c1 c1terpri)
             (apply c1 c1apply)
             (funcall c1 c1funcall)
             (rplaca c1 c1rplaca) (rplacd c1 c1rplacd)
             (si::memq c1 c1memq) (member c1 c1member)
             (assoc c1 c1assoc)
             (member-if c1 c1member-if) (assoc-if c1 c1assoc-if)
             (boole c1conditional (c1boole-condition . c1boole3))
             (ash c1conditional (c1ash-condition . c1ash))
             (nth c1conditional (c1nth-condition . c1nth))
             (nthcdr c1conditional (c1nthcdr-condition . c1nthcdr))
             (ldb co1 co1ldb) (ldb-test co1 co1ldb-test) (mask-field co1 co1mask-field)
             (eql co1 co1eql) (typep co1 co1typep) (schar co1 co1schar)
             (bit co1 co1bit-access) (sbit co1 co1bit-access)
             (cons co1 co1cons) (length c1 c1length) (get c1 c1get)
             (si::rplaca-nthcdr c1 c1rplaca-nthcdr)
             (read-byte co1 co1read-byte) (read-char co1 co1read-char)
             (write-byte co1 co1write-byte) (write-char co1 co1write-char)
             (vector-push co1 co1vector-push) (vector-push-extend co1 co1vector-push)
             (sublis co1 co1sublis)
             (find co1 co1seq-search) (position co1 co1seq-search) (count co1 co1seq-search)
             (find-if co1 co1seq-search) (position-if co1 co1seq-search)
             (count-if co1 co1seq-search) (find-if-not co1 co1seq-search)
             (position-if-not co1 co1seq-search) (count-if-not co1 co1seq-search)
             (do co1special co1special-fix-decl) (do* co1special co1special-fix-decl)
             (prog co1special co1special-fix-decl) (prog* co1special co1special-fix-decl)
             (si::list-nth c1 c1list-nth)))
  (si::putprop (car x) (caddr x) (cadr x)))

;; The inline entries of the compiler's own functions, which its open
;; coding calls.  Where an object is wanted SHIFT<< is exact: a count of at
;; most 31 keeps it within 64 bits.
(install-inline-table
 '((boole3 (inline-always ((fixnum fixnum fixnum) fixnum (rfa) inline-boole3)))
   (shift<< (inline-always ((fixnum fixnum) fixnum () "((#0) << (#1))")
                           ((fixnum fixnum) t (ans) "make_integer_int64((int64_t)(#0)<<(#1))")))
   (shift>> (inline-always ((fixnum fixnum) fixnum () "((#0) >> (- (#1)))")))
   (ldb1 (inline-always
          ((fixnum fixnum fixnum) fixnum () "((((~(-1 << (#0))) << (#1)) & (#2)) >> (#1))")))
   ;; Of anything else SYMBOL-NAME's own error, as the call it stands for
   ;; gives, in a comma expression so that both branches of the
   ;; conditional have an int value.
   (symbol-length (inline-always
                   ((t) fixnum (rfa) "@0;(type_of(#0)==t_symbol ? (#0)->s.s_fillp : (symbol_name(#0),0))")))
   (vector-type (inline-always
                 ((t fixnum) boolean () "@0;(type_of(#0) == t_vector && (#0)->v.v_elttype == (#1))")))
   (fp-okp (inline-unsafe ((stream) boolean (set) "((#0)->sm.sm_fp)!=0")
                          ((t) boolean (set) "@0;(type_of(#0)==t_stream? ((#0)->sm.sm_fp)!=0: 0 )")))
   ;; getc on a FILE that was opened for reading; -1 (the kernel's function
   ;; says why) on any other, which must not be read.
   (sgetc1 (inline-unsafe
            ((object) fixnum (set rfa)
             "@0;((#0)->sm.sm_mode==smm_input||(#0)->sm.sm_mode==smm_io ? getc((#0)->sm.sm_fp) : -1)")))
   ;; The kernel's writing keeps the stream's column, which FRESH-LINE and
   ;; the printer ask, and refuses an input file.
   (sputc (inline-unsafe ((character object) fixnum (ans set rfa) "writec_stream(#0,#1)")
                         ((fixnum object) fixnum (ans set rfa) "writec_stream(#0,#1)")))
   (read-byte1 (inline-unsafe ((t t) t (ans set) "read_byte1(#0,#1)")))
   (read-char1 (inline-unsafe ((t t) t (ans set) "read_char1(#0,#1)")))
   (sublis1 (inline-always ((t t t) t (ans set) sublis1-inline)))
   (bit1 (inline-always ((t fixnum) fixnum (set rfa) "CMPbitref(#0,#1)")
                        ;; An index within a word, as (1+ i) of a fixnum I.
                        ((t int64) fixnum (set rfa ans)
                         "@01;(CMPint32_p(#1) ? CMPbitref(#0,(int32_t)(#1)) : native_int_arg(CMParef_obj(1,#0,make_integer_int64(#1),Cnil,Cnil)))")
                        ((t t) t (ans) "CMParef_obj(1,#0,#1,Cnil,Cnil)")))))

(si::putprop 'boole3 "Lboole" 'lfun)
(si::putprop 'shift<< "Lash" 'lfun)
(si::putprop 'shift>> "Lash" 'lfun)
