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
  (list 'call-global info fname forms))

;; The argument forms given to a known equality test, as :TEST's value.
(defvar *equality-tests*
  '(((quote eq) . eq) ((function eq) . eq) ((quote equal) . equal) ((function equal) . equal)
    ((quote equalp) . equalp) ((function equalp) . equalp)
    ((quote eql) . eql) ((function eql) . eql) ((quote =) . =) ((function =) . =)))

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
        (list 'princ info object (stream-vv args stream) stream)
        (call-global-form info 'princ (list (c1expr* object info) stream)))))

(defun c1terpri (args &aux (info (make-info)) stream)
  (when (cdr args) (too-many-args 'terpri 1 (length args)))
  (setq stream (if args (c1expr* (car args) info) (c1nil)))
  (if (global-stream-p (cons nil args) stream)
      (list 'princ info #\Newline (stream-vv (cons nil args) stream) stream)
      (call-global-form info 'terpri (list stream))))

;; ARGS are (object [stream]); STREAM the c1 form of the stream argument.
(defun global-stream-p (args stream)
  (or (endp (cdr args))
      (and (eq (car stream) 'var)
           (member (var-kind (car (caddr stream))) '(global special)))))

(defun stream-vv (args stream)
  (and (cdr args) (var-loc (car (caddr stream)))))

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
                          (list (list 'location
                                      (make-info :type (if (characterp object) 'character 'string))
                                      (list 'vv (add-object object)))
                                stream)
                          nil t))))

;;; APPLY and FUNCALL

(defun c1apply (args &aux funob info forms)
  (when (or (endp args) (endp (cdr args))) (too-few-args 'apply 2 (length args)))
  (setq funob (c1funob (car args)))
  (setq info (copy-info (cadr funob)))
  (setq forms (c1args (cdr args) info))
  (let ((lambda-form (and (eq (car funob) 'call-lambda) (caddr funob))))
    (if (and lambda-form
             (null (cadr (caddr lambda-form)))
             (null (cadddr (caddr lambda-form))))
        (c1apply-optimize info (car (caddr lambda-form)) (caddr (caddr lambda-form))
                          (fifth lambda-form) forms)
        (list 'apply info funob forms))))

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
                (list 'let info (nreverse vl) (nreverse fl) body))
               (t
                (let ((temp (make-var :kind 'lexical :ref t)))
                  (push temp vl)
                  (push (car args) fl)
                  (list 'let info (nreverse vl) (nreverse fl)
                        (list 'apply-optimize (cadr body) temp requireds rest body))))))
        ((null rest) (cmperr "APPLY passes too many arguments to LAMBDA expression."))
        (t
         (push rest vl)
         (push (call-global-form info 'list* args) fl)
         (list 'let info (nreverse vl) (nreverse fl) body))))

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
  (add-info info (cadr funob))
  (list 'funcall info funob (c1args (cdr args) info)))

;;; RPLACA and RPLACD

(defun c1rplac (kind args &aux (info (make-info)))
  (check-arg-count kind 2 args)
  (list kind info (c1args args info)))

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
  (list 'member!2 info 'eq (c1args args info)))

(defun c1list-search (fname kind args &aux (info (make-info)) test)
  (when (or (endp args) (endp (cdr args))) (too-few-args fname 2 (length args)))
  (cond ((endp (cddr args)) (list kind info 'eql (c1args args info)))
        ((and (endp (cddddr args)) (cdddr args) (eq (caddr args) :test)
              (setq test (cdr (assoc (cadddr args) *equality-tests* :test #'equal))))
         (list kind info test (c1args (list (car args) (cadr args)) info)))
        (t (call-global-form info fname (c1args args info)))))

(defun c1member (args) (c1list-search 'member 'member!2 args))
(defun c1assoc (args) (c1list-search 'assoc 'assoc!2 args))

;; MEMBER-IF and ASSOC-IF of a predicate and a list alone: the same walks,
;; with the predicate as the item and FUNCALL as the test.
(defun c1list-search-if (fname kind args &aux (info (make-info)))
  (if (and (consp args) (consp (cdr args)) (null (cddr args)))
      (list kind info 'funcall (c1args args info))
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

;; The walk checks its list when safe, and always where the test is =
;; or a predicate, whose calls compiled as ordinary calls check it too.
(defun checked-search-p (test)
  (or *safe-compile* (member test '(= funcall))))

;; The C function of a test other than EQ; EQL's and ='s fixnum and
;; identity cases in line.
(defun test-c-name (test)
  (case test
    (eql "CMPeql")
    (= "CMPnum_eq")
    (funcall "CMPpredicate")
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
    (when (and (consp op) (eq (car op) 'fixnum-loc)) (setq op (cadr op)))
    (unless (and (consp op) (eq (car op) 'fixnum-value)) (error "must be constant"))
    (let ((template (inline-boole3-string (caddr op))))
      (unless template (error "should not get here boole opt"))
      (wt-inline-loc template (cdr locs)))))

(defun boole3 (op x y) (boole op x y))

;;; ASH and LDB

;; The shift count of (ASH x n) when it is known to lie in -31..31.
(defun c1ash-condition (args)
  (let ((n (cadr args)))
    (or (and (typep n 'fixnum) (<= -31 n 31))
        (and (consp n) (eq (car n) 'the) (subtypep (cadr n) '(integer -31 31))))))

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
                     (t (error "should not get here")))))
    (c1expr (cons name args))))

(defun shift<< (x n) (ash x n))
(defun shift>> (x n) (ash x n))

;; The compile-time type of a form, without compiling it unless it is a
;; variable.
(defun result-type (form)
  (cond ((symbolp form) (info-type (cadr (c1expr form))))
        ((constantp form) (type-filter (type-of (eval form))))
        ((and (consp form) (eq (car form) 'the)) (type-filter (cadr form)))
        (t t)))

(defun ldb-form (args)
  (let ((spec (car args)) (integer (cadr args)))
    (when (and (consp spec) (eq (car spec) 'byte) (= (length spec) 3)
               (integerp (cadr spec)) (integerp (caddr spec))
               (< (+ (cadr spec) (caddr spec)) 31)
               (cdr args) (null (cddr args))
               (subtypep (result-type integer) 'fixnum))
      `(the fixnum (ldb1 ,(cadr spec) ,(caddr spec) ,integer)))))

(defun co1ldb (fname args)
  (declare (ignore fname))
  (let ((form (ldb-form args))) (and form (c1expr form))))

;;; LENGTH, GET, SCHAR, EQL

(defun c1length (args &aux (info (make-info :type 'fixnum)))
  (let ((x (car args)))
    (if (and (consp x) (eq (car x) 'symbol-name) (consp (cdr x)) (null (cddr x)))
        (list 'call-global info 'symbol-length (c1args (cdr x) info))
        (call-global-form info 'length (c1args args info)))))

(defun c1get (args &aux (info (make-info)))
  (let ((k (length args)))
    (when (< k 2) (too-few-args 'get 2 k))
    (when (> k 3) (too-many-args 'get 3 k)))
  (list 'get info (c1args args info)))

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
;; kernel's entry straight, with no list of subscripts made.
(defun co1bit-access (fname args)
  (declare (ignore fname))
  (and (consp args) (c1expr `(aref ,@args))))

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
               `(si::structure-subtype-p ,x ',type)
               (struct-type-opt x s-data))))
        (t (fixnum-range-form x type))))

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

(defun fast-read (args read-fun)
  (when (and (fast-stream-code-p) (null (cadr args)))
    (let ((stream (car args)) (eof (caddr args)))
      (if (atom stream)
          (let ((s (or stream '*standard-input*)))
            `(let ((ans 0))
               (declare (fixnum ans))
               (cond ((fp-okp ,s)
                      (setq ans (sgetc1 ,s))
                      (cond ((and (eql ans -1) (sfeof ,s)) ,eof)
                            (t ,(if (eq read-fun 'read-char1) '(code-char ans) 'ans))))
                     (t (,read-fun ,s ,eof)))))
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
    (c1expr (cmp-macroexpand
             (cons fname (append (nreverse front) (expand-leading-declarations rest)))))))

;;; +, - and * of more than two arguments: the same left-to-right fold as
;;; the functions make, written as calls of two arguments, which the
;;; templates then open-code by the types of each step.

(defun co1arith-fold (fname args)
  (when (and (consp args) (consp (cdr args)) (consp (cddr args)) (null (cdr (last args))))
    (let ((form (list fname (car args) (cadr args))))
      (dolist (arg (cddr args)) (setq form (list fname form arg)))
      (c1expr form))))

;;; Integer arithmetic in machine words.  A form is bounded to W bits (W at
;;; most 63) when its value is surely an integer from 0 below 2^W: a
;;; constant, a LOGAND with a bounded argument, a LOGIOR or LOGXOR of
;;; bounded arguments, an ASH of a bounded one by a constant count.  Only
;;; the low 64 bits of the other arguments of such a LOGAND count, and C
;;; unsigned arithmetic gives those exactly for +, -, *, 1+, 1-, LOGNOT,
;;; the logical operations and ASH to the left; so a bounded form is one C
;;; expression on uint64_t over the values of its other subforms (the
;;; leaves), boxed once, or not at all where only ZEROP, PLUSP, LOGTEST or
;;; (= x 0) of it is wanted, and a fixnum where it has at most 31 bits.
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

;; FORM as a tree: (:CONST integer), (:LEAF form), or (op count . subtrees)
;; for an operation that C computes modulo 2^64 from its arguments' low
;; bits, COUNT being the constant count of an ASH, NIL for the others.
(defun modular-tree (form)
  (let ((n (and (consp form) (symbolp (car form)) (proper-list-p form) (length (cdr form)))))
    (cond ((and (constantp form) (integerp (eval form))) (list :const (eval form)))
          ((not (and n (system-operator-p (car form))
                     (case (car form)
                       ((logand logior logxor + *) (>= n 2))
                       (- (>= n 1))
                       ((1+ 1- lognot) (= n 1))
                       (ash (and (= n 2) (constantp (caddr form)) (typep (eval (caddr form)) 'fixnum))))))
           (list :leaf form))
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
      (t nil))))

;; For a tree of logical operations and shifts only, an alist of its leaf
;; nodes and the sum of the left shifts above each, when that is at most
;; 62: the tree's value is then exact in 64-bit two's complement where each
;; leaf lies in [-2^(63-s), 2^(63-s)).  Else :NONE.
(defun modular-headroom (tree &optional (s 0))
  (case (car tree)
    (:const (if (<= (integer-length (cadr tree)) (- 63 s)) nil :none))
    (:leaf (if (<= s 62) (list (cons tree s)) :none))
    ((logand logior logxor lognot ash)
     (let ((room nil) (s (if (eq (car tree) 'ash) (+ s (max 0 (cadr tree))) s)))
       (dolist (sub (cddr tree) room)
         (let ((r (modular-headroom sub s)))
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
                 (:leaf (if (cadddr node) 32 64))
                 (ash (max 1 (+ (car widths) (cadr node))))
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
;; become (:LEAF form position fixnump).
(defun modular-c-text (tree)
  (let ((args (and (not (eq (car tree) :leaf)) (mapcar #'modular-c-text (cddr tree))))
        (row (assoc (car tree) *modular-operations*)))
    (cond ((eq (car tree) :const) (format nil "0x~(~x~)ULL" (ldb (byte 64 0) (cadr tree))))
          ((eq (car tree) :leaf)
           (format nil (if (cadddr tree) "((uint64_t)(int64_t)(#~d))" "CMPlow64(#~d)") (caddr tree)))
          ((and (eq (car tree) '-) (endp (cdr args))) (format nil "(0-~a)" (car args)))
          (row (format nil (concatenate 'string "(~{~a~^" (caddr row) "~})") args))
          (t (let ((a (car args)) (k (cadr tree)))
               (ecase (car tree)
                 (1+ (format nil "(~a+1)" a))
                 (1- (format nil "(~a-1)" a))
                 (lognot (format nil "(~~~a)" a))
                 (ash (cond ((>= k 64) (format nil "(~a&0)" a))
                            ((>= k 0) (format nil "(~a<<~d)" a k))
                            (t (format nil "((uint64_t)((int64_t)~a>>~d))" a (min 63 (- k))))))))))))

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
             (format nil (if (cadddr tree) "CMPvs_push(CMPmake_fixnum(#~d))" "CMPvs_push(#~d)") (caddr tree)))
            (row (apply #'call (cadr row) args))
            (t (ecase (car tree)
                 (1+ (call "Lone_plus" (car args)))
                 (1- (call "Lone_minus" (car args)))
                 ;; As LOGNOT computes it.
                 (lognot (call "Llogxor" "CMPvs_push(CMPmake_fixnum(-1))" (car args)))
                 (ash (call "Lash" (car args) (format nil "CMPvs_push(CMPmake_fixnum(~d))" (cadr tree))))))))))

;; The c1 form of bounded TREE: its value, or with TEST (ZEROP, PLUSP or
;; LOGTEST, TREE being then the LOGAND of LOGTEST's arguments) the test of
;; it; with TEST :EXACT the value of a tree of logical operations and shifts
;; (see MODULAR-HEADROOM), computed in machine words when every leaf lies in
;; its range; NIL when it cannot be done.  The form holds the inline entry that
;; writes it, whose template is the tree's C text, and the c1 forms of its
;; arguments: the leaves, then the constants that are not fixnums.
(defun c1modular (tree test)
  (let ((leaves (modular-leaves tree)) (info (make-info)) (forms nil) (types nil) (checks nil)
        (width (modular-width tree)) (room (and (eq test :exact) (modular-headroom tree))))
    (when leaves
      (dolist (leaf leaves)
        (let* ((form (c1expr* (cadr leaf) info))
               (type (info-type (cadr form)))
               (fixnump (and type (type>= 'fixnum type)))
               (s (cdr (assoc leaf room))))
          (cond ((null s)
                 (unless (or fixnump (eq type 'integer))
                   (push (format nil "CMPintegerp(#~d)" (length forms)) checks)))
                ((not fixnump) (push (format nil "CMPfits64(#~d,~d)" (length forms) (- 63 s)) checks))
                ((> s 32)
                 (let ((k (length forms)) (limit (ash 1 (- 63 s))))
                   (push (format nil "(#~d)>=-~d&&(#~d)<~d" k limit k limit) checks))))
          (setf (cddr leaf) (list (length forms) fixnump))
          (push form forms)
          (push (if fixnump 'fixnum t) types)))
      (let* ((fast (modular-c-text tree))
             (slow (and checks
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
            (case test
              (zerop (values "(~a==0)" "number_zerop(~a)"))
              (plusp (values "(~a!=0)" "number_plusp(~a)"))
              (logtest (values "(~a!=0)" "!number_zerop(~a)"))
              (t (if (eq result 'fixnum)
                     (values "((int32_t)~a)" "fix(~a)")
                     (values "fix_exact((int64_t)~a)" "~a"))))
          (setf (info-type info) result)
          (when slow (setf (info-sp-change info) t))
          (list 'modular-integer info
                (list (reverse types) result
                      (flags-value (append (and slow '(set)) (and (eq result t) '(ans))))
                      (if slow
                          (format nil "@~{~d~};(~{~a~^&&~} ? ~@? : ~@?)" (mapcar #'caddr leaves)
                                  (reverse checks) fast-format fast slow-format slow)
                          (format nil fast-format fast)))
                (reverse forms)))))))

(defun c2modular-integer (entry forms)
  (let ((*vs* *vs*) (*inline-blocks* 0) (*restore-avma* *restore-avma*))
    (unwind-exit (get-inline-loc entry forms))
    (close-inline-blocks)))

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
        (t (let ((ranges (word-operation-ranges form)))
             (and ranges (word-range (car form) (cdr ranges) (car ranges)))))))

;; For a call FORM of an operation of this arithmetic on arguments of
;; known ranges: the constant count of an ASH (else NIL) followed by the
;; ranges of the arguments that are computed; NIL for any other form.
(defun word-operation-ranges (form)
  (let ((op (car form)) (n (and (proper-list-p form) (length (cdr form)))))
    (when (and n (assoc op *word-operations*) (system-operator-p op)
               (case op
                 ((+ - * logand logior logxor) (>= n (if (eq op '-) 1 2)))
                 ((1+ 1- lognot) (= n 1))
                 (ash (and (= n 2) (constantp (caddr form)) (typep (eval (caddr form)) 'fixnum)))))
      (let ((args (if (eq op 'ash) (list (cadr form)) (cdr form))) (ranges nil))
        (dolist (arg args)
          (let ((r (static-range arg)))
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
                                        (add-info info (cadr f))
                                        (push f forms)
                                        (format nil "(#~d)" (1- (length forms)))))))
                            (if (eq op 'ash) (list (car args)) args)))
             (type (interval-type (car range) (cadr range)))
             (text (word-c-text op texts count)))
        (setq forms (nreverse forms))
        (setf (info-type info) type)
        (list 'modular-integer info
              (list (make-list (length forms) :initial-element 'int64)
                    (if (eq type 'fixnum) 'fixnum 'int64)
                    (flags-value nil)
                    (if (eq type 'fixnum) (format nil "((int32_t)~a)" text) text))
              forms)))))

;; +, - and *: arithmetic on int64_t, else the fold of more than two
;; arguments.
(defun co1word-arith (fname args)
  (or (c1word-arithmetic fname args) (co1arith-fold fname args)))

;; LOGAND, LOGIOR, LOGXOR and ASH: arithmetic on int64_t, else in machine
;; words where the value is bounded.
(defun co1word-modular (fname args)
  (or (c1word-arithmetic fname args) (co1modular fname args)))

(defun co1word-only (fname args) (c1word-arithmetic fname args))

;; ZEROP, PLUSP, = and LOGTEST of arguments of known ranges test int64_t
;; values through their inline entries; others of bounded values are tested
;; in machine words.
(defun co1word-test (fname args)
  (unless (and (proper-list-p args)
               (some #'declared-word-leaf-p args)
               (every #'(lambda (arg) (let ((r (static-range arg))) (and r (within-word-p r)))) args))
    (co1modular-test fname args)))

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
  (let ((test (car (find (cadr test-loc) *objects* :key #'cadr))))
    (unless (member test '(eq equal eql)) (error "bad test"))
    (wt "(check_alist(" alist-loc "),sublis1(" alist-loc "," tree-loc ","
        (format nil "~(&~a~)))" test))))

;;; LIST-NTH with a literal index

(defun c1list-nth (args &aux (info (make-info)))
  (check-arg-count 'si::list-nth 2 args)
  (if (and (typep (car args) 'fixnum) (<= 0 (car args) 10))
      (list 'list-nth-immediate info (car args) (c1args (cdr args) info))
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

(dolist (x '((princ c1 c1princ) (princ c2 c2princ) (terpri c1 c1terpri)
             (apply c1 c1apply) (apply c2 c2apply) (apply-optimize c2 c2apply-optimize)
             (funcall c1 c1funcall)
             (rplaca c1 c1rplaca) (rplaca c2 c2rplaca) (rplacd c1 c1rplacd) (rplacd c2 c2rplacd)
             (si::memq c1 c1memq) (member c1 c1member) (member!2 c2 c2member!2)
             (assoc c1 c1assoc) (assoc!2 c2 c2assoc!2)
             (member-if c1 c1member-if) (assoc-if c1 c1assoc-if)
             (boole c1conditional (c1boole-condition . c1boole3))
             (ash c1conditional (c1ash-condition . c1ash))
             (nth c1conditional (c1nth-condition . c1nth))
             (nthcdr c1conditional (c1nthcdr-condition . c1nthcdr))
             (ldb co1 co1ldb) (eql co1 co1eql) (typep co1 co1typep) (schar co1 co1schar)
             (bit co1 co1bit-access) (sbit co1 co1bit-access)
             (cons co1 co1cons) (length c1 c1length) (get c1 c1get) (get c2 c2get)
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
             (dotimes co1special co1dotimes)
             (+ co1 co1word-arith) (- co1 co1word-arith) (* co1 co1word-arith)
             (logand co1 co1word-modular) (logior co1 co1word-modular) (logxor co1 co1word-modular)
             (ash co1 co1word-modular)
             (1+ co1 co1word-only) (1- co1 co1word-only) (lognot co1 co1word-only)
             (zerop co1 co1word-test) (plusp co1 co1word-test) (= co1 co1word-test)
             (logtest co1 co1word-test)
             (prog co1special co1special-fix-decl) (prog* co1special co1special-fix-decl)
             (si::list-nth c1 c1list-nth) (list-nth-immediate c2 c2list-nth-immediate)
             (modular-integer c2 c2modular-integer)))
  (si::putprop (car x) (caddr x) (cadr x)))

;; Inline entries: (arg-types result-type flags template).
(dolist (x '((boole3 inline-always ((fixnum fixnum fixnum) fixnum 8 inline-boole3))
             ;; Where an object is wanted the shift is exact: a count of at
             ;; most 31 keeps it within 64 bits.  (Each entry goes in front
             ;; of those before it, so the fixnum one is tried first.)
             (shift<< inline-always ((fixnum fixnum) t 1 "make_integer_int64((int64_t)(#0)<<(#1))"))
             (shift<< inline-always ((fixnum fixnum) fixnum 0 "((#0) << (#1))"))
             (shift>> inline-always ((fixnum fixnum) fixnum 0 "((#0) >> (- (#1)))"))
             (ldb1 inline-always
              ((fixnum fixnum fixnum) fixnum 0 "((((~(-1 << (#0))) << (#1)) & (#2)) >> (#1))"))
             (symbol-length inline-always
              ((t) fixnum 8 "@0;(type_of(#0)==t_symbol ? (#0)->s.s_fillp :not_a_variable((#0)))"))
             (vector-type inline-always
              ((t fixnum) boolean 0 "@0;(type_of(#0) == t_vector && (#0)->v.v_elttype == (#1))"))
             (fp-okp inline-unsafe ((t) boolean 2 "@0;(type_of(#0)==t_stream? ((#0)->sm.sm_fp)!=0: 0 )"))
             (fp-okp inline-unsafe ((stream) boolean 2 "((#0)->sm.sm_fp)!=0"))
             (sgetc1 inline-unsafe ((object) fixnum 10 "getc((#0)->sm.sm_fp)"))
             (sfeof inline-unsafe ((object) boolean 2 "(feof((#0)->sm.sm_fp))"))
             (sputc inline-unsafe ((fixnum object) fixnum 10 "(putc(#0,(#1)->sm.sm_fp))"))
             (sputc inline-unsafe ((character object) fixnum 10 "(putc(#0,(#1)->sm.sm_fp))"))
             (read-byte1 inline-unsafe ((t t) t 3 "read_byte1(#0,#1)"))
             (read-char1 inline-unsafe ((t t) t 3 "read_char1(#0,#1)"))
             (sublis1 inline-always ((t t t) t 3 sublis1-inline))))
  (pushnew (caddr x) (get (car x) (cadr x)) :test #'equal))

(si::putprop 'boole3 "Lboole" 'lfun)
(si::putprop 'shift<< "Lash" 'lfun)
(si::putprop 'shift>> "Lash" 'lfun)
