;;; The open-coded functions: the source rewrites of pass 1, the c1 forms
;;; of the handlers and the C text of their pass-2 writers, and the cases
;;; where a handler declines and the call stays an ordinary one.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

;; FORM with its fresh symbols named G1, G2 ... in order of appearance.
(defun named (form)
  (let ((seen nil))
    (labels ((walk (x)
               (cond ((and (symbolp x) x (null (symbol-package x)))
                      (or (cdr (assoc x seen))
                          (let ((name (intern (format nil "G~D" (1+ (length seen))))))
                            (push (cons x name) seen)
                            name)))
                     ((consp x) (cons (walk (car x)) (walk (cdr x))))
                     (t x))))
      (walk form))))

;; A c1 form as the call it stands for: (fname . args) for ordinary calls,
;; the variable's name, the location of a constant.
(defun sketch (c1)
  (case (car c1)
    (compiler::call-global (cons (caddr c1) (mapcar #'sketch (cadddr c1))))
    ((compiler::location compiler::var) (sketch-leaf c1))
    (t (cons (car c1) (cddr c1)))))

(defun sketch-leaf (c1)
  (if (eq (car c1) 'compiler::var) (compiler::var-name (car (caddr c1))) (caddr c1)))

;; The kind of a c1 form; for an ordinary call also the function, and
;; the arguments that are variables or constants.
(defun shape-arg (c1)
  (if (member (car c1) '(compiler::location compiler::var)) (sketch-leaf c1) (car c1)))


(defvar *l* nil)
(defvar *s* nil)

;; BODY in fresh per-file state, with X, Y, S and V lexical variables.
(defmacro lexically (&rest body)
  `(in-file (let ((compiler::*vars* (mapcar #'(lambda (n) (compiler::c1make-var n nil nil nil))
                                            '(x y s v))))
              ,@body)))

;; A location argument, as pass 2 receives it.
(defun loc (l) (list 'compiler::location (compiler::make-info) l))

;;; Rewrites to cheaper forms

(:cases
 ;; CONS chains become LIST or LIST*; a single CONS stays a call.
 ((mapcar #'compiler::cons-form '((a (cons b nil)) (a (cons b c)) (a (cons b (cons c nil))) (a b) (a)))
  ((list a b) (list* a b c) (list a b c) nil nil))
 ;; NTH and NTHCDR with a small literal index become CAR and CDR chains.
 ((in-file (mapcar #'(lambda (f) (sketch (compiler::c1expr f)))
                   '((nth 5 *l*) (nth 0 *l*) (nthcdr 7 *l*) (nthcdr 0 *l*) (nth 9 *l*) (nth *s* *l*))))
  ((cadr (cddddr *l*)) (car *l*) (cdddr (cddddr *l*)) *l* (nth (compiler::fixnum-value nil 9) *l*)
   (nth *s* *l*)))
 ;; The calls that the handlers rewrite, through the compiler's dispatch.
 ((in-file (mapcar #'(lambda (f) (sketch (compiler::c1expr f)))
                   '((ash *s* 3) (ash *s* -3) (ash *s* 40) (boole boole-and *s* *l*)
                     (boole boole-set *s* *l*) (cons *s* (cons *l* nil)) (cons *s* *l*))))
  ((compiler::shift<< *s* (compiler::fixnum-value nil 3)) (compiler::shift>> *s* (compiler::fixnum-value nil -3))
   (ash *s* (compiler::fixnum-value nil 40))
   (compiler::boole3 (compiler::fixnum-value nil 1) *s* *l*) (boole (compiler::fixnum-value nil 15) *s* *l*)
   (list *s* *l*) (cons *s* *l*)))
 ((mapcar #'compiler::c1nth-condition '((0 l) (7 l) (8 l) (-1 l) (x l) (1 l m)))
  (t t nil nil nil nil))
 ;; LDB of a literal byte of a fixnum, while the field fits in 31 bits.
 ((lexically
   (mapcar #'compiler::ldb-form
           '(((byte 8 4) (the fixnum x)) ((byte 30 4) (the fixnum x)) ((byte 8 4) x)
             ((byte 8 4) 255) (b (the fixnum x)))))
  ((the fixnum (compiler::ldb1 8 4 (the fixnum x))) nil nil (the fixnum (compiler::ldb1 8 4 255)) nil))
 ;; BOOLE with a constant operation that has a C template.
 ((mapcar #'compiler::inline-boole3-string '(boole-and boole-ior boole-c1 boole-set 14 x))
  ("((#0) & (#1))" "((#0) | (#1))" nil nil "(~((#0) & (#1)))" nil))
 ((mapcar #'compiler::c1boole-condition '((boole-and x y) (boole-and x) (boole-set x y) (op x y)))
  ("((#0) & (#1))" nil nil nil))
 ;; ASH with a count known to lie in -31..31.
 ((mapcar #'compiler::c1ash-condition
          '((x 3) (x -31) (x 40) (x (the (integer 0 5) n)) (x (the fixnum n)) (x n)))
  (t t nil t nil nil))
 ;; SCHAR of a symbol's name reads it as a string, in unsafe code only.
 ((list (compiler::schar-form '((symbol-name s) 1))
        (compiler::schar-form '(s 1))
        (let ((compiler::*safe-compile* t)) (compiler::schar-form '((symbol-name s) 1))))
  ((aref (the string s) 1) nil nil))
 ;; EQL against a character compares codes; the character may come second.
 ((lexically (named (compiler::eql-form (list 'x #\a))))
  (let ((g1 x)) (declare (type t g1))
    (and (typep g1 'character) (= (char-code #\a) (the fixnum (char-code (the character g1)))))))
 ((lexically (list (compiler::eql-form (list 1 'x)) (compiler::eql-form (list 'x 'y)))) (nil nil)))

;;; TYPEP

(:cases
 ((lexically
   (mapcar #'(lambda (type) (named (compiler::typep-form (list 'x (list 'quote type)))))
           '(cons list (integer 0 10) (vector unsigned-char) (vector string-char) (array bit (*))
             (satisfies evenp) (or cons null) (vector t 3))))
  ((the compiler::boolean (consp x))
   (the compiler::boolean ((lambda (compiler::y) (or (consp compiler::y) (null compiler::y))) x))
   (the compiler::boolean
    (let ((compiler::.tem x)) (declare (type t compiler::.tem))
      (and (typep compiler::.tem 'fixnum) (>= (the fixnum compiler::.tem) 0)
           (<= (the fixnum compiler::.tem) 10))))
   (the compiler::boolean (the compiler::boolean (compiler::vector-type x 7)))
   (the compiler::boolean (stringp x))
   (the compiler::boolean (bit-vector-p x))
   (the compiler::boolean (evenp x))
   nil nil))
 ;; A form already known to be of the type is T; one with effects is still
 ;; evaluated.  A quoted symbol is of type SYMBOL, not LIST.
 ((lexically
   (mapcar #'compiler::typep-form
           '(((the fixnum x) 'integer) ((the fixnum (incf i)) 'integer) (5 'fixnum) ('x 'list)
             (x type) (x))))
  ((progn (the fixnum x) t) (progn (the fixnum (incf i)) t) t
   (the compiler::boolean ((lambda (compiler::y) (or (consp compiler::y) (null compiler::y))) 'x))
   nil nil)))

;; The predicates TYPEP compiles into for SHORT-FLOAT, LONG-FLOAT and
;; RATIO, compiled from the compiler's own source, still answer: they must
;; not compile into calls of themselves, which loop for ever.
(defun typep-predicate-definitions ()
  (let ((*package* (find-package "COMPILER")) (names '("SHORT-FLOAT-P" "LONG-FLOAT-P" "RATIOP")))
    (with-open-file (s (merge-pathnames "../../cmp/cmpfun.lsp" runner:*file*))
      (do ((form (read s nil s) (read s nil s)) (defs nil))
          ((eq form s) (nreverse defs))
        (when (and (consp form) (eq (car form) 'defun) (member (symbol-name (cadr form)) names
                                                             :test #'string=))
          (push form defs))))))

(:cases
 ((let ((defs (typep-predicate-definitions)))
    (let ((*load-verbose* nil)) (runner:output-of (dolist (def defs) (eval def) (compile (cadr def)))))
    (list (length defs)
          (every #'(lambda (def) (compiled-function-p (symbol-function (cadr def)))) defs)
          (mapcar #'(lambda (x) (list (compiler::short-float-p x) (compiler::long-float-p x)
                                      (compiler::ratiop x)))
                  '(1.5s0 1.5d0 1/2 2 x))))
  (3 t ((t nil nil) (nil t nil) (nil nil t) (nil nil nil) (nil nil nil)))))

;; Structures: with at most two names the definitions are compared, with
;; more the run-time subtype test is asked.  Until the definitions are
;; frozen only the run-time test can be used.
(defstruct cf-s1)
(defstruct (cf-s2 (:include cf-s1)))
(defstruct (cf-s3 (:include cf-s2)))
(defstruct cf-lone)
(unless (fboundp 'compiler::name-sd1)
  (defun compiler::name-sd1 (name) (list 'sd name)))

(:cases
 ((list (compiler::get-included 'cf-s1) (compiler::get-included 'cf-s3))
  ((cf-s1 cf-s2 cf-s3) (cf-s3)))
 ((lexically (compiler::typep-form '(x 'cf-s2)))
  (the compiler::boolean (compiler::structure-cell-typep x (compiler::structure-cell 'cf-s2))))
 ((lexically
   (let ((compiler::*frozen-defstructs* t))
    (mapcar #'(lambda (type)
                (let ((form (named (compiler::typep-form (list 'x (list 'quote type))))))
                  (subst 'sd (compiler::name-sd1 'cf-s1)
                         (subst 'sd2 (compiler::name-sd1 'cf-s2)
                                (subst 'sd3 (compiler::name-sd1 'cf-s3)
                                       (subst 'lone (compiler::name-sd1 'cf-lone) form :test #'equal)
                                       :test #'equal)
                                :test #'equal)
                         :test #'equal)))
            '(cf-s2 cf-s1 cf-lone))))
  ((the compiler::boolean
    (let ((g1 x)) (and (si::structurep g1) (or (eq (si::structure-def g1) sd2) (eq (si::structure-def g1) sd3)))))
   (the compiler::boolean (let ((g1 x)) (and (si::structurep g1) (si::structure-subtype-p g1 sd))))
   (the compiler::boolean (let ((g1 x)) (and (si::structurep g1) (or (eq (si::structure-def g1) lone))))))))

;;; Streams, VECTOR-PUSH, SUBLIS, constant folding, declarations

(:cases
 ((compiler::fast-read '(s nil :eof) 'compiler::read-char1)
  (let ((compiler::ans 0)) (declare (fixnum compiler::ans))
    (if (and (compiler::fp-okp s) (>= (setq compiler::ans (compiler::sgetc1 s)) 0))
        (the character (code-char compiler::ans))
        (compiler::read-char1 s :eof))))
 ;; A stream form is bound once; NIL is standard input; an end-of-file
 ;; error wanted (EOF-ERROR-P true or omitted), or safe code, is an
 ;; ordinary call.
 ((compiler::fast-read '((f) nil nil) 'compiler::read-byte1)
  (let ((compiler::.strm. (f))) (declare (type t compiler::.strm.))
    (let ((compiler::ans 0)) (declare (fixnum compiler::ans))
      (if (and (compiler::fp-okp compiler::.strm.) (>= (setq compiler::ans (compiler::sgetc1 compiler::.strm.)) 0))
          compiler::ans
          (compiler::read-byte1 compiler::.strm. nil)))))
 ((list (cadr (cadr (cadddr (compiler::fast-read '(nil nil) 'compiler::read-char1))))
        (compiler::fast-read '(s t) 'compiler::read-char1)
        (compiler::fast-read '(s) 'compiler::read-char1)
        (let ((compiler::*safe-compile* t)) (compiler::fast-read '(s nil) 'compiler::read-char1))
        (let ((compiler::*space* 2)) (compiler::fast-read '(s nil) 'compiler::read-char1)))
  ((compiler::fp-okp *standard-input*) nil nil nil nil))
 ((list (compiler::cfast-write '(#\a) 'write-char) (compiler::cfast-write '(c (g)) 'write-char))
  ((cond ((compiler::fp-okp *standard-output*) (the fixnum (compiler::sputc compiler::.ch *standard-output*)))
         (t (write-char compiler::.ch *standard-output*)))
   (let ((compiler::.str (g))) (declare (type t compiler::.str))
     (cond ((compiler::fp-okp compiler::.str) (the fixnum (compiler::sputc compiler::.ch compiler::.str)))
           (t (write-char compiler::.ch compiler::.str))))))
 ((lexically (compiler::vector-push-form 'vector-push-extend '(x (the string v) 10)))
  (let* ((compiler::.val x) (compiler::.v (the string v))
         (compiler::.i (fill-pointer compiler::.v)) (compiler::.dim (array-total-size compiler::.v)))
    (declare (fixnum compiler::.i compiler::.dim))
    (declare (type string compiler::.v))
    (declare (type t compiler::.val))
    (cond ((< compiler::.i compiler::.dim)
           (the fixnum (si::fill-pointer-set compiler::.v (the fixnum (+ 1 compiler::.i))))
           (si::aset compiler::.v compiler::.i compiler::.val)
           compiler::.i)
          (t (vector-push-extend compiler::.val compiler::.v 10)))))
 ((lexically
   (list (car (last (car (last (compiler::vector-push-form 'vector-push '(x v))))))
         (compiler::vector-push-form 'vector-push '(x))
         (let ((compiler::*space* 4)) (compiler::vector-push-form 'vector-push '(x v)))))
  ((t nil) nil nil))
 ((mapcar #'(lambda (args) (named (compiler::sublis-form args)))
          '((a tree) (a tree :test #'eq) (a tree :test equal) (a tree :test #'string=) (a tree :key #'car)))
  ((let ((g1 a)) (compiler::sublis1 g1 tree 'eql))
   (let ((g1 a)) (compiler::sublis1 g1 tree 'eq))
   (let ((g1 a)) (compiler::sublis1 g1 tree 'equal))
   nil nil))
 ((mapcar #'compiler::aet-c-type '(t string-char signed-char fixnum unsigned-char unsigned-short
                                   signed-short long-float short-float))
  ("object" "char" "char" "fixnum" "unsigned char" "unsigned short" "short" "longfloat" "shortfloat"))
 ((compiler::aet-c-type 'bit) (:error "The ECASE key value BIT is illegal."))
 ;; The compiler's table of element types by storage code is the kernel's:
 ;; each type has the code the kernel gives it, and an array made of it
 ;; reports it back; so TYPEP of a vector type, compiled into a test of the
 ;; vector's code, agrees with the interpreter.
 ((let ((table compiler::*aet-types*) (wrong nil))
    (dotimes (code (length table) (nreverse wrong))
      (let ((type (aref table code)))
        (unless (and (eql (si::aet-type type) code)
                     (eq (array-element-type (make-array 2 :element-type type)) type))
          (push type wrong)))))
  nil)
 ((list (typep (make-array 2 :element-type 'signed-short) '(vector signed-short))
        (typep (make-array 2 :element-type 'unsigned-short) '(vector signed-short))
        (typep (make-array 2 :element-type 'unsigned-char) '(vector unsigned-char))
        (typep (make-array 2 :element-type 'fixnum) '(vector long-float))
        (typep (make-array 2 :element-type 'long-float) '(vector long-float)))
  (t nil t nil t))
 ((progn (defmacro cf-fixnums (&rest vars) `(declare (fixnum ,@vars)))
         (defmacro cf-twice (x) `(list ,x ,x))
         (in-file (compiler::expand-leading-declarations
                   '((cf-fixnums i) (declare (ignore j)) (cf-twice i) (cf-fixnums k)))))
  ((declare (fixnum i)) (declare (ignore j)) (cf-twice i) (cf-fixnums k)))
 ((progn (si::putprop 'cf-plus 'compiler::co1constant-fold 'compiler::co1)
         (mapcar #'compiler::constant-fold-p '(1 'x (cf-plus 1 (the fixnum 2)) (cf-plus 1 y) y (+ 1 2))))
  (t t t nil nil nil)))

;; A folded call is made at compile time; its value, whatever it is, is
;; compiled as a constant.
(defun cf-plus (a b) (+ a b))
(defun cf-pair (a b) (list a b))
(si::putprop 'cf-plus 'compiler::co1constant-fold 'compiler::co1)
(si::putprop 'cf-pair 'compiler::co1constant-fold 'compiler::co1)

(:cases
 ((in-file (mapcar #'(lambda (f) (sketch (compiler::c1expr f)))
                   '((cf-plus 1 2) (cf-pair 1 2) (cf-plus 1 *s*))))
  ((compiler::fixnum-value nil 3) (compiler::vv 0) (cf-plus (compiler::fixnum-value nil 1) *s*)))
 ((in-file (compiler::c1expr '(cf-pair 1 2)) (cdr (aref (car compiler::*data*) 0))) (1 2)))

;;; Pass 1 of the handlers that build forms of their own

;; The c1 form without INFOs: its kind and the arguments after the INFO,
;; c1 forms among them sketched.
(defun shape (c1)
  (cons (car c1)
        (mapcar #'(lambda (x)
                    (cond ((and (consp x) (compiler::info-p (cadr x))) (shape-arg x))
                          ((and (consp x) (consp (car x)) (compiler::info-p (cadr (car x))))
                           (mapcar #'shape-arg x))
                          (t x)))
                (cddr c1))))

(defmacro c1-shapes (&rest forms)
  `(in-file (let ((compiler::*vars* (list (compiler::c1make-var 'lex nil nil nil))))
              (mapcar #'(lambda (f) (shape (compiler::c1expr f))) ',forms))))

(:cases
 ;; Constant text to no stream or a global stream is open-coded; a
 ;; lexical stream, a long string or other objects are ordinary calls.
 ((c1-shapes (princ "abc") (princ #\x *s*) (princ "abc" lex) (princ 12)
             (terpri) (terpri *s*) (terpri lex))
  ((princ "abc" nil nil) (princ #\x 0 *s*) (compiler::call-global princ ((compiler::vv 1) lex))
   (compiler::call-global princ ((compiler::fixnum-value nil 12) nil))
   (princ #\Newline nil nil) (princ #\Newline 0 *s*) (compiler::call-global terpri (lex))))
 ((in-file (car (compiler::c1expr (list 'princ (make-string 81 :initial-element #\a)))))
  compiler::call-global)
 ((in-file (car (compiler::c1expr (list 'princ (make-string 80 :initial-element #\a)))))
  princ)
 ;; The list searches with a test the C text knows.
 ((c1-shapes (si::memq 1 *l*) (member 1 *l*) (member 1 *l* :test #'equal) (member 1 *l* :test 'eq)
             (member 1 *l* :test #'string=) (assoc 1 *l* :test #'equalp) (assoc 1 *l* :key #'car))
  ((compiler::member!2 eq ((compiler::fixnum-value nil 1) *l*))
   (compiler::member!2 eql ((compiler::fixnum-value nil 1) *l*))
   (compiler::member!2 equal ((compiler::fixnum-value nil 1) *l*))
   (compiler::member!2 eq ((compiler::fixnum-value nil 1) *l*))
   (compiler::member!2 string= ((compiler::fixnum-value nil 1) *l*))
   (compiler::assoc!2 equalp ((compiler::fixnum-value nil 1) *l*))
   (compiler::call-global assoc ((compiler::fixnum-value nil 1) *l* (compiler::vv 1) function))))
 ((c1-shapes (get *s* :p) (si::list-nth 3 *l*) (si::list-nth 11 *l*) (length (symbol-name *s*))
             (length *l*) (rplaca *l* 1) (si::rplaca-nthcdr *l* 11 1))
  ((get (*s* (compiler::vv 1)))
   (compiler::list-nth-immediate 3 (*l*))
   (compiler::call-global si::list-nth ((compiler::fixnum-value nil 11) *l*))
   (compiler::call-global compiler::symbol-length (*s*))
   (compiler::call-global length (*l*))
   (rplaca (*l* (compiler::fixnum-value nil 1)))
   (compiler::call-global si::rplaca-nthcdr (*l* (compiler::fixnum-value nil 11) (compiler::fixnum-value nil 1)))))
 ((in-file (list (compiler::info-type (cadr (compiler::c1expr '(length *l*))))
                 (compiler::info-sp-change (cadr (compiler::c1expr '(member 1 *l* :test #'f))))
                 (compiler::info-sp-change (cadr (compiler::c1expr '(member 1 *l*))))))
  (fixnum t nil))
 ;; Argument counts.
 ((in-file (runner:output-of
            (mapc #'compiler::c1expr
                  '((princ) (princ 1 2 3) (terpri 1 2) (rplaca 1) (rplacd 1 2 3) (si::memq 1)
                    (member 1) (get 1) (get 1 2 3 4) (si::list-nth 1) (si::rplaca-nthcdr 1 2)))))
  ";;; PRINC requires at least one argument, but only zero were supplied.
;;; PRINC requires at most two arguments, but three were supplied.
;;; TERPRI requires at most one argument, but two were supplied.
;;; RPLACA requires at least two arguments, but only one was supplied.
;;; RPLACD requires at most two arguments, but three were supplied.
;;; SYSTEM:MEMQ requires at least two arguments, but only one was supplied.
;;; MEMBER requires at least two arguments, but only one was supplied.
;;; GET requires at least two arguments, but only one was supplied.
;;; GET requires at most three arguments, but four were supplied.
;;; SYSTEM:LIST-NTH requires at least two arguments, but only one was supplied.
;;; SYSTEM:RPLACA-NTHCDR requires at least three arguments, but only two were supplied.
"))

;;; Pass 2

(unless (fboundp 'compiler::inline-args)
  (defun compiler::inline-args (forms types &optional fun)
    (declare (ignore types fun))
    (mapcar #'caddr forms)))
(unless (fboundp 'compiler::close-inline-blocks)
  (defun compiler::close-inline-blocks ()
    (dotimes (i compiler::*inline-blocks*) (compiler::wt "}"))))

;; A jump on a test's value, shown by a stand-in.
(defun compiler::set-jump-true (loc label)
  (compiler::wt-nl "jump_if(" loc ",T" (car label) ");"))

;; The C text of BODY run as the statement of a form whose exit label is
;; written after it, the value going to DEST: as written, and on one line.
(defmacro c2-raw-text (dest &rest body)
  `(c-raw-text (let* ((compiler::*next-cvar* 4) (compiler::*last-label* 0)
                      (compiler::*exit* (compiler::next-label))
                      (compiler::*unwind-exit* (list compiler::*exit*))
                      (compiler::*value-to-go* ,dest))
                 ,@body
                 (compiler::wt-label compiler::*exit*))))

(defmacro c2-text (dest &rest body) `(shown (c2-raw-text ,dest ,@body)))

;; The status of gcc checking each statement text as the body of a C
;; function of object variables V1 to V9 against the header: no implicit
;; declarations, no pointer-integer confusion.
(defun header-compile-status (texts)
  (let ((c-file (format nil "~Acmpfun-texts-~(~a~).c" si::*system-directory* runner:*mode*)) (k 0))
    (with-open-file (out c-file :direction :output)
      (format out "#include \"cmpinclude.h\"~%")
      (dolist (text texts)
        (format out "void t~d(object V1,object V2,object V3,object V9){~a~%}~%" (incf k) text)))
    (prog1 (si::system (format nil "gcc -fsyntax-only -std=gnu89 -Werror=implicit-function-declaration -Werror=int-conversion -Wno-unused-label -I'~A../../include' '~A'"
                               (directory-namestring runner:*file*) c-file))
      (delete-file c-file))))

(:cases
 ;; Text and characters, escaped for C.
 ((c2-text 'compiler::trash
           (compiler::c2princ (coerce '(#\a #\" #\b) 'string) nil nil)
           (compiler::c2princ "a\\b" 3 nil)
           (compiler::c2princ #\x nil nil)
           (compiler::c2princ "y" 2 nil)
           (compiler::c2princ #\Newline nil nil)
           (compiler::c2princ (coerce (list #\a #\Newline (code-char 13) (code-char 200) #\?) 'string) nil nil))
  (:c "\\n\\tprinc_str(\"a\\\"b\",Cnil);\\n\\tprinc_str(\"a\\\\b\",VV[3]);\\n\\tprinc_char(120,Cnil);\\n\\tprinc_char(121,VV[2]);\\n\\tprinc_char(10,Cnil);\\n\\tprinc_str(\"a\\n\\015\\310?\",Cnil);"))
 ;; RPLACA and RPLACD store in place; safe code checks for a cons first.
 ((list (c2-text 'compiler::trash
                 (compiler::c2rplaca (list (loc '(compiler::cvar 3)) (loc '(compiler::vv 1)))))
        (c2-text '(compiler::cvar 9)
                 (let ((compiler::*safe-compile* t))
                   (compiler::c2rplacd (list (loc '(compiler::cvar 3)) (loc nil))))))
  (:c ("(V3)->c.c_car = VV[1];"
   "if(type_of(V3)!=t_cons)FEwrong_type_argument(Scons,V3); (V3)->c.c_cdr = Cnil; V9= V3;")))
 ;; MEMBER delivers the tail, or jumps on a hit when it is a test.
 ((list (c2-text '(compiler::cvar 9)
                 (compiler::c2member!2 'eq (list (loc '(compiler::cvar 1)) (loc '(compiler::cvar 2)))))
        (c2-text '(compiler::jump-true (30 . nil))
                 (let ((compiler::*safe-compile* t))
                   (compiler::c2member!2 'equal (list (loc '(compiler::cvar 1)) (loc '(compiler::vv 0)))))))
  (:c ("{register object x= V1,V5= V2; while(V5!=Cnil) if(x==(V5->c.c_car)){ V9= V5; goto T1; }else V5=V5->c.c_cdr; V9= Cnil;} T1:;"
   "{register object x= V1,V5= VV[0]; while(!endp(V5)) if(equal(x,V5->c.c_car)){ jump_if(Ct,T30); }else V5=V5->c.c_cdr; jump_if(Cnil,T30);}")))
 ;; ASSOC skips NIL entries in unsafe code and checks for pairs in safe code,
 ;; where an entry other than a pair or NIL is the error.
 ((list (c2-text '(compiler::cvar 9)
                 (compiler::c2assoc!2 'eq (list (loc '(compiler::cvar 1)) (loc '(compiler::cvar 2)))))
        (c2-text '(compiler::cvar 9)
                 (let ((compiler::*safe-compile* t))
                   (compiler::c2assoc!2 'eql (list (loc '(compiler::cvar 1)) (loc '(compiler::cvar 2)))))))
  (:c ("{register object x= V1,V5= V2; while(V5!=Cnil) if(EQ(x,V5->c.c_car->c.c_car) &&V5->c.c_car != Cnil){ V9= (V5->c.c_car); goto T1; }else V5=V5->c.c_cdr; V9= Cnil;} T1:;"
   "{register object x= V1,V5= V2; while(!endp(V5)) if(type_of(V5->c.c_car)==t_cons ?CMPeql(x,V5->c.c_car->c.c_car) : !endp1(V5->c.c_car)){ V9= (V5->c.c_car); goto T1; }else V5=V5->c.c_cdr; V9= Cnil;} T1:;")))
 ;; GET walks the property list in unsafe code.
 ((list (c2-text '(compiler::cvar 9)
                 (compiler::c2get (list (loc '(compiler::vv 1)) (loc '(compiler::vv 2)))))
        (c2-text '(compiler::cvar 9)
                 (compiler::c2get (list (loc '(compiler::vv 1)) (loc '(compiler::vv 2)) (loc '(compiler::vv 3))))))
  (:c ("{object V5 =(VV[1])->s.s_plist; object ind= VV[2]; while(V5!=Cnil){ if(V5->c.c_car==ind){ V9= (V5->c.c_cdr->c.c_car); goto T1; }else V5=V5->c.c_cdr->c.c_cdr;} V9= Cnil;} T1:;"
   "{object V5 =(VV[1])->s.s_plist; object ind= VV[2]; while(V5!=Cnil){ if(V5->c.c_car==ind){ V9= (V5->c.c_cdr->c.c_car); goto T1; }else V5=V5->c.c_cdr->c.c_cdr;} V9= VV[3];} T1:;")))
 ;; LIST-NTH with a literal index walks the cdrs.
 ((list (c2-text '(compiler::cvar 9)
                 (compiler::c2list-nth-immediate 2 (list (loc '(compiler::cvar 3)))))
        (c2-text '(compiler::cvar 9)
                 (let ((compiler::*safe-compile* t))
                   (compiler::c2list-nth-immediate 2 (list (loc '(compiler::cvar 3)))))))
  (:c ("{object V5= V3 ->c.c_cdr ->c.c_cdr; V9= (V5->c.c_car);}"
   "{object V5= cdr(cdr(V3)); if((type_of(V5)!=t_cons) && (V3!= Cnil)) FEwrong_type_argument(Scons,V5); V9= (V5->c.c_car);}")))
 ;; The checked text of the list writers compiles against the header.
 ((header-compile-status
   (let ((compiler::*safe-compile* t))
     (list (c2-raw-text '(compiler::cvar 9)
             (compiler::c2rplaca (list (loc '(compiler::cvar 3)) (loc '(compiler::cvar 1)))))
           (c2-raw-text '(compiler::cvar 9)
             (compiler::c2list-nth-immediate 2 (list (loc '(compiler::cvar 3)))))
           (c2-raw-text '(compiler::cvar 9)
             (compiler::c2member!2 'eql (list (loc '(compiler::cvar 1)) (loc '(compiler::cvar 2)))))
           (c2-raw-text '(compiler::cvar 9)
             (compiler::c2assoc!2 'equal (list (loc '(compiler::cvar 1)) (loc '(compiler::cvar 2))))))))
  0)
 ;; SUBLIS with its test, and the BOOLE template chosen by the operation.
 ((in-file (let ((k (compiler::add-object 'eql)))
             (c-text (compiler::sublis1-inline '(compiler::cvar 1) '(compiler::cvar 2) (list 'compiler::vv k))
                     (compiler::inline-boole3 '(compiler::fixnum-loc (compiler::fixnum-value nil 6))
                                              '(compiler::cvar 1) '(compiler::cvar 2)))))
  "(check_alist(V1),sublis1(V1,V2,&eql))((V1) ^ (V2))")
 ((in-file (let ((k (compiler::add-object 'string=)))
             (c-text (compiler::sublis1-inline '(compiler::cvar 1) '(compiler::cvar 2) (list 'compiler::vv k)))))
  (:error "bad test"))
 ((c-text (compiler::inline-boole3 '(compiler::cvar 3) '(compiler::cvar 1) '(compiler::cvar 2)))
  (:error "must be constant"))
 ((c-text (compiler::inline-boole3 '(compiler::fixnum-value nil 15) '(compiler::cvar 1) '(compiler::cvar 2)))
  (:error "should not get here boole opt")))

;;; APPLY and FUNCALL

(unless (fboundp 'compiler::c1funob)
  (defun compiler::c1funob (fun)
    (if (consp (cadr fun))
        (let ((lambda-form (compiler::c1lambda-expr (cdr (cadr fun)))))
          (list 'compiler::call-lambda (cadr lambda-form) lambda-form))
        (list 'compiler::call-global (compiler::make-info :sp-change t) (cadr fun)))))

;; The call of a function operand: its arguments, and the value from
;; vs_base.
(defun compiler::save-funob (funob) (declare (ignore funob)) nil)
(defun compiler::c2funcall (funob args &optional loc info)
  (declare (ignore loc info))
  (compiler::wt-nl "call " (string-downcase (caddr funob)) "(" (if (atom args) "pushed" "") ");")
  (compiler::unwind-exit 'compiler::fun-val))

(defun lvar (name &rest more)
  (apply #'compiler::make-var :name name (append more '(:kind compiler::lexical))))

;; A LET form of the applied lambda expression: variables by name, forms
;; sketched, and an APPLY-OPTIMIZE body with its spreading parameters.
(defun let-shape (c1)
  (flet ((name (v) (or (compiler::var-name v) 'temp)))
    (let ((body (car (cddddr c1))))
      (list (car c1) (mapcar #'name (caddr c1)) (mapcar #'shape-arg (cadddr c1))
            (if (eq (car body) 'compiler::apply-optimize)
                (list (car body) (name (caddr body)) (mapcar #'name (cadddr body))
                      (and (car (cddddr body)) (name (car (cddddr body)))))
                'body)))))

(:cases
 ((in-file
   (let ((body (loc nil)) (info (compiler::make-info)) (a (lvar 'a)) (b (lvar 'b)) (r (lvar 'r))
         (x (loc 'x)) (y (loc 'y)) (l (loc 'l)))
     (mapcar #'let-shape
             (list (compiler::c1apply-optimize info (list a b) nil body (list x y l))
                   (compiler::c1apply-optimize info (list a) r body (list x))
                   (compiler::c1apply-optimize info (list a) r body (list x y l))
                   (compiler::c1apply-optimize info nil r body (list l))))))
  ((let (a b temp) (x y l) (compiler::apply-optimize temp () nil))
   (let (temp) (x) (compiler::apply-optimize temp (a) r))
   (let (a r) (x compiler::call-global) body)
   (let (r) (l) body)))
 ((in-file (runner:output-of
            (catch compiler::*cmperr-tag*
              (compiler::c1apply-optimize (compiler::make-info) (list (lvar 'a)) nil (loc nil)
                                          (list (loc 1) (loc 2) (loc 3))))))
  ";;; APPLY passes too many arguments to LAMBDA expression.")
 ;; The list is spread into the parameters' slots, checked under safety.
 ((list (c2-text 'compiler::trash (compiler::c2apply-optimize (lvar 'temp :kind 'compiler::object :loc 5)
                                            (list (lvar 'a) (lvar 'b)) (lvar 'r) (loc nil)))
        (c2-text 'compiler::trash (let ((compiler::*compiler-check-args* nil))
                  (compiler::c2apply-optimize (lvar 'temp :kind 'compiler::object :loc 5)
                                              (list (lvar 'a)) nil (loc nil)))))
  (:c ("ck_larg_at_least(2,(V5)); base[0]=((V5))->c.c_car; base[1]=(((V5) )->c.c_cdr)->c.c_car; base[2]= (((V5) )->c.c_cdr )->c.c_cdr;"
   "base[0]=((V5))->c.c_car;")))
 ;; The arguments are pushed and the last one spread onto the stack.
 ((list (c2-text '(compiler::cvar 9)
                 (compiler::c2apply (list 'compiler::call-global (compiler::make-info) 'f)
                                    (list (loc '(compiler::vv 1)) (loc '(compiler::vv 2)))))
        (c2-text 'compiler::trash
                 (let ((compiler::*safe-compile* t))
                   (compiler::c2apply (list 'compiler::call-global (compiler::make-info) 'f)
                                      (list (loc '(compiler::vv 2)))))))
  (:c ("base[0]= VV[1]; {object V5; V5= VV[2]; vs_top=base+1; while(V5!=Cnil) {vs_push((V5)->c.c_car);V5=(V5)->c.c_cdr;} vs_base=base+0;} call f(pushed); vs_top=sup; V9= vs_base[0];"
   "{object V5; V5= VV[2]; vs_top=base+0; while(!endp(V5)) {vs_push(car(V5));V5=cdr(V5);} vs_base=base+0;} call f(pushed); vs_top=sup;")))
 ((in-file (let ((c (compiler::c1expr '(funcall #'f *l* 1))))
             (list (car c) (caddr (caddr c)) (mapcar #'shape-arg (cadddr c)))))
  (funcall f (*l* (compiler::fixnum-value nil 1))))
 ((in-file (let ((c (compiler::c1expr '(apply #'f *l* 1))))
             (list (car c) (caddr (caddr c)) (mapcar #'shape-arg (cadddr c)))))
  (apply f (*l* (compiler::fixnum-value nil 1))))
 ((in-file (runner:output-of (compiler::c1expr '(funcall)) (compiler::c1expr '(apply #'f))))
  ";;; FUNCALL requires at least one argument, but only zero were supplied.
;;; APPLY requires at least two arguments, but only one was supplied.
"))

;; APPLY of a lambda expression without optional or keyword parameters
;; binds its parameters with a LET; other functions are applied.
(:cases
 ((in-file (mapcar #'(lambda (f) (let ((c (compiler::c1expr f)))
                                   (if (eq (car c) 'let) (let-shape c) (car c))))
                   '((apply #'(lambda (a &rest r) (list a r)) *l*)
                     (apply #'(lambda (a b) (list a b)) *s* *l*)
                     (apply #'(lambda (&rest r) r) *s* *l*)
                     (apply #'(lambda (a &optional b) (list a b)) *l*)
                     (apply #'(lambda (a &key b) (list a b)) *l*))))
  ((let (temp) (*l*) (compiler::apply-optimize temp (a) r))
   (let (a temp) (*s* *l*) (compiler::apply-optimize temp (b) nil))
   (let (r) (compiler::call-global) body)
   apply apply)))

;; EQL in unsafe code: constant numbers and characters among the
;; arguments are replaced by their values; a character makes it a test of
;; character codes, anything else stays an ordinary call.
(:cases
 ((lexically (let ((args (list ''5 'x)))
               (list (compiler::co1eql 'eql args) args
                     (car (compiler::co1eql 'eql (list 'x ''#\a)))
                     (compiler::co1eql 'eql (list 'x 'y))
                     (let ((compiler::*safe-compile* t)) (compiler::co1eql 'eql (list 'x #\a))))))
  (nil (5 x) let nil nil)))

;; MEMBER, MEMQ and ASSOC with each test they open-code, compiled to an
;; object file at low safety and at safety 2: each compiles (the C of the
;; EQ searches once named a function the header lacks) and finds what the
;; library's function finds.  The float key is read at run time, so that a
;; compiled file of the cases cannot make it the same object as the 2.5
;; searched for.
(defun compiled-list-searches (safe)
  (let ((source (format nil "~Acmpfun-searches-~(~a~).lsp" si::*system-directory* runner:*mode*)))
    (with-open-file (out source :direction :output)
      (let ((*print-pretty* nil))
        (dolist (form '((defun s-assoc-eq (x l) (assoc x l :test #'eq))
                        (defun s-assoc-eql (x l) (assoc x l :test #'eql))
                        (defun s-assoc-equal (x l) (assoc x l :test 'equal))
                        (defun s-assoc-equalp (x l) (assoc x l :test #'equalp))
                        (defun s-assoc (x l) (assoc x l))
                        (defun s-member-eq (x l) (member x l :test #'eq))
                        (defun s-member-equal (x l) (member x l :test #'equal))
                        (defun s-member-equalp (x l) (member x l :test 'equalp))
                        (defun s-member-string= (x l) (member x l :test #'string=))
                        (defun s-assoc-string= (x l) (assoc x l :test 'string=))
                        (defun s-string= (x y) (string= x y))
                        (defun s-memq (x l) (si::memq x l))))
          (print form out))))
    (prog1
        (let ((compiler::*safe-compile* safe) (compiler::*compiler-check-args* safe))
          (runner:output-of (let ((*load-verbose* nil)) (load (compile-file source)))))
      (dolist (type '("lsp" "o")) (delete-file (format nil "~Acmpfun-searches-~(~a~).~a" si::*system-directory* runner:*mode* type))))))

(:cases
 ((progn
    (compiled-list-searches nil)
    (let ((l (list (cons 'a 1) (cons (read-from-string "2.5") 2) (cons "Ab" 3) (cons 'b 4))))
      (list (s-assoc-eq 'b l) (s-assoc-eq 2.5 l) (s-assoc-eql 2.5 l) (s-assoc-equal "Ab" l)
            (s-assoc-equalp "AB" l) (s-assoc 'a l)
            (s-member-eq 'c '(a b c d)) (s-member-equal "x" '(1 "x" 2)) (s-member-equalp "X" '(1 "x" 2))
            (s-memq 'b '(a b)) (s-memq 'z '(a b)))))
  ((b . 4) nil (2.5 . 2) ("Ab" . 3) ("Ab" . 3) (a . 1) (c d) ("x" 2) ("x" 2) (b) nil))
 ((progn
    (compiled-list-searches t)
    (list (s-assoc-eq 'b '((a . 1) (b . 2))) (s-member-eq 'c '(a b c)) (s-assoc-equal '(1) '((1) ((1) . 2)))))
  ((b . 2) (c) ((1) . 2)))
 ;; STRING= of string designators: symbols and characters by their names,
 ;; case counted, a fill pointer's end; an element that is no designator
 ;; the error of the function, but a NIL element of an alist passed over.
 ((progn
    (compiled-list-searches nil)
    (list (s-member-string= "B" '(a "b" b c)) (s-member-string= #\x '("xy" x "x")) (s-member-string= "zz" '(a b))
          (s-assoc-string= 'k '(nil ("kk" . 1) ("K" . 2))) (s-assoc-string= 5 '(nil))
          (s-string= "abc" (make-array 5 :element-type 'string-char :fill-pointer 3 :initial-contents "abcde"))
          (s-string= 'nil "NIL") (s-string= "ab" "abc")))
  ((b c) ("x") nil ("K" . 2) nil t t nil))
 ((progn (compiled-list-searches nil) (s-member-string= "a" '("b" 2.5))) (:error "2.5 cannot be coerced to a string."))
 ((progn (compiled-list-searches nil) (s-string= "a" 2.5)) (:error "2.5 cannot be coerced to a string.")))

;; DOTIMES with a fixnum count counts in C ints: its variable too, unless
;; the body or the result form may assign it (a special form outside the
;; plain ones that mentions it counts as assigning, and so does any other
;; macro, even one whose arguments do not name it); such a variable takes
;; the values of a counter of its own, which an assignment does not change.
(defmacro cf-bump (v) `(setq ,v (+ ,v 2)))
(defmacro cf-skip () '(setq i (+ i 2)))

(:cases
 ((mapcar #'(lambda (form) (compiler::may-assign-p 'i form))
          '((foo i (bar i)) (setq j 1 i 2) (setf (aref a i) 1) (incf i) (incf (aref a i))
            (push i l) (push 1 i) (when (> i 1) (return i)) (let ((i 2)) (print i))
            #'(lambda () (setq i 1)) #'(lambda () 1) (unknown-macro-here i)
            (multiple-value-setq (a i) (f)) '(setq i 1) (rotatef (aref a i) (aref a j)) (rotatef j i)
            (cf-skip)))
  (nil t nil t nil nil t nil nil t nil nil t nil nil t t))
 ((progn
    (defun cf-loops (n l)
      (declare (fixnum n))
      (let ((a nil) (b nil) (c nil))
        (dotimes (i n) (push i a))
        (dotimes (i (length l) (push i b)) (push (nth i l) b))
        (dotimes (i n) (cf-bump i) (push i c))
        (list a b c (dotimes (i -3 i)) (dotimes (i 2 i)))))
    (unless (compiled-function-p #'cf-loops) (let ((*load-verbose* nil)) (runner:output-of (compile 'cf-loops))))
    (list (compiled-function-p (symbol-function 'cf-loops)) (cf-loops 5 '(x y))))
  (t ((4 3 2 1 0) (2 y x) (6 5 4 3 2) 0 2))))

;; LOGAND of a fixnum sum, difference or product with a non-negative
;; constant computes the operation in wrapping machine words: the low bits
;; agree with the exact value's, within the fixnum range and past it.
(:cases
 ((progn
    (defun cf-masks (a b)
      (declare (fixnum a b))
      (list (logand (+ a b) 1023) (logand #xffffff (- a b)) (logand (* a b) #x7fffffff)
            (logand (+ a b) 0) (logand (* a 3) -1)))
    (unless (compiled-function-p #'cf-masks) (let ((*load-verbose* nil)) (runner:output-of (compile 'cf-masks))))
    (mapcar #'(lambda (args) (equal (apply #'cf-masks args)
                                    (let ((a (car args)) (b (cadr args)))
                                      (list (logand (+ a b) 1023) (logand #xffffff (- a b))
                                            (logand (* a b) #x7fffffff) 0 (* a 3)))))
            '((1 2) (2147483647 2147483647) (-2147483648 -2147483648) (-2147483648 2147483647)
              (123456789 987654) (-5 7))))
  (t t t t t t))
 ((progn
    (defun cf-mask-wide (a b)
      (declare (fixnum a b))
      (list (logand (* (* a b) (* a b)) #x7fffffff) (logand (- (* a a a) b) #xffffffff)))
    (unless (compiled-function-p #'cf-mask-wide) (let ((*load-verbose* nil)) (runner:output-of (compile 'cf-mask-wide))))
    (mapcar #'(lambda (args) (apply #'cf-mask-wide args))
            '((2147483647 2147483647) (-2147483648 3) (-5 7))))
  ((1 0) (0 4294967293) (1225 4294967164))))
(:cases
 ((progn
    (defun cf-mask-chain (a b c x)
      (declare (fixnum a b c))
      (list (logand (+ a b c) 1023) (logand 65535 (- (* a b) c a)) (logand (+ a x) 255)))
    (unless (compiled-function-p #'cf-mask-chain) (let ((*load-verbose* nil)) (runner:output-of (compile 'cf-mask-chain))))
    (mapcar #'(lambda (args) (equal (apply #'cf-mask-chain args)
                                    (let ((a (first args)) (b (second args)) (c (third args)) (x (fourth args)))
                                      (list (logand (+ a b c) 1023) (logand 65535 (- (* a b) c a))
                                            (logand (+ a x) 255)))))
            '((1 2 3 4) (2147483647 2147483647 2147483647 12345678901234) (-2147483648 3 -7 -1))))
  (t t t)))

;;; LENGTH of SYMBOL-NAME and LDB of a fixnum, open-coded at low safety and
;;; ordinary calls at safety 3.  Open-coded, LENGTH of SYMBOL-NAME of a
;;; non-symbol is SYMBOL-NAME's error, as the call gives it.
(defun cf-name-length (x) (length (symbol-name x)))
(defun cf-name-length-3 (x) (declare (optimize (safety 3))) (length (symbol-name x)))
(defun cf-low-byte (x) (declare (fixnum x)) (ldb (byte 8 0) x))
(defun cf-low-byte-3 (x) (declare (fixnum x) (optimize (safety 3))) (ldb (byte 8 0) x))

(:cases
 ((list (cf-name-length 'abcd) (cf-name-length nil) (cf-name-length-3 'abcd)) (4 3 4))
 ((cf-name-length 5) (:error "Takes a symbol 5"))
 ((cf-name-length-3 "abc") (:error "Takes a symbol abc"))
 ((list (cf-low-byte 300) (cf-low-byte -1) (cf-low-byte-3 300) (cf-low-byte-3 -2147483648)) (44 255 44 0)))

;;; SYMBOL-NAME reads the string its first property caches in line, and
;;; calls the kernel for any other symbol (no cache yet, another property
;;; in front, an odd list) and for a non-symbol: the same string every
;;; time, and the kernel's own error.
(defun cf-name (x) (symbol-name x))
(defun cf-name-char (x prefix)
  (let ((name (symbol-name x)))
    (and (> (length name) 1) (char= (char name 0) prefix))))
(defun cf-fresh-symbol (name &rest plist)
  (let ((s (make-symbol name))) (setf (symbol-plist s) plist) s))

(:cases
 ((let ((s (cf-fresh-symbol "AB")))
    (list (cf-name s) (eq (cf-name s) (cf-name s)) (eq (cf-name s) (symbol-name s))
          (eq (car (symbol-plist s)) 'si::pname)))
  ("AB" t t t))
 ;; a property put after the name moves the cache back: the kernel finds it
 ((let* ((s (cf-fresh-symbol "CD")) (first (cf-name s)))
    (setf (get s 'other) 1)
    (list (cf-name s) (eq first (cf-name s)) (length (symbol-plist s))))
  ("CD" t 4))
 ((let ((s (cf-fresh-symbol "EF" 'si::pname "XY"))) (list (cf-name s) (symbol-name s)))
  ("XY" "XY"))
 ((let ((s (cf-fresh-symbol "GH" 'a 1 'si::pname "GH"))) (cf-name s)) "GH")
 ((mapcar #'(lambda (x) (cf-name-char x #\?)) '(?x ? x ?y *x)) (t nil nil t nil))
 ((cf-name nil) "NIL")
 ((cf-name 5) (:error "Takes a symbol 5"))
 ((cf-name "abc") (:error "Takes a symbol abc")))

;;; The character predicates, DIGIT-CHAR-P of one argument and the case
;;; functions: in line of a character declared or not, tested in jumps and
;;; as values, letters ASCII only; the function's error for anything else.
(defun cf-char-facts (c)
  (list (alpha-char-p c) (both-case-p c) (upper-case-p c) (lower-case-p c) (alphanumericp c)
        (digit-char-p c) (char-upcase c) (char-downcase c)))
(defun cf-char-facts-declared (c)
  (declare (character c))
  (list (alpha-char-p c) (both-case-p c) (upper-case-p c) (lower-case-p c) (alphanumericp c)
        (digit-char-p c) (char-upcase c) (char-downcase c)))
(defun cf-char-kind (c)
  (cond ((upper-case-p c) :upper) ((lower-case-p c) :lower) ((digit-char-p c) :digit)
        ((alphanumericp c) :alnum) ((both-case-p c) :both) ((alpha-char-p c) :alpha) (t :other)))
(defun cf-char-codes (c)
  (declare (character c))
  (list (char-code (char-upcase c)) (char-code (char-downcase c))))
(defparameter *cf-chars* (list #\a #\z #\A #\Z #\0 #\9 #\_ #\@ #\[ #\` #\{ #\/ #\: #\Space
                               (code-char 0) (code-char 200) (code-char 255)))

(:cases
 ((mapcar #'cf-char-facts *cf-chars*)
  ((t t nil t t nil #\A #\a) (t t nil t t nil #\Z #\z) (t t t nil t nil #\A #\a) (t t t nil t nil #\Z #\z)
   (nil nil nil nil t 0 #\0 #\0) (nil nil nil nil t 9 #\9 #\9) (nil nil nil nil nil nil #\_ #\_)
   (nil nil nil nil nil nil #\@ #\@) (nil nil nil nil nil nil #\[ #\[) (nil nil nil nil nil nil #\` #\`)
   (nil nil nil nil nil nil #\{ #\{) (nil nil nil nil nil nil #\/ #\/) (nil nil nil nil nil nil #\: #\:)
   (nil nil nil nil nil nil #\Space #\Space) (nil nil nil nil nil nil #\^@ #\^@)
   (nil nil nil nil nil nil #\\310 #\\310) (nil nil nil nil nil nil #\\377 #\\377)))
 ((equal (mapcar #'cf-char-facts *cf-chars*) (mapcar #'cf-char-facts-declared *cf-chars*)) t)
 ((equal (mapcar #'cf-char-facts *cf-chars*)
         (mapcar #'(lambda (c)
                     (mapcar #'(lambda (f) (funcall f c))
                             '(alpha-char-p both-case-p upper-case-p lower-case-p alphanumericp
                               digit-char-p char-upcase char-downcase)))
                 *cf-chars*))
  t)
 ((mapcar #'cf-char-kind *cf-chars*)
  (:lower :lower :upper :upper :digit :digit :other :other :other :other :other :other :other :other
   :other :other :other))
 ((mapcar #'cf-char-codes (list #\a #\M #\5 (code-char 200))) ((65 97) (77 109) (53 53) (200 200)))
 ((digit-char-p #\f 16) 15)
 ((cf-char-facts 3) (:error "3 is not of type CHARACTER."))
 ((cf-char-kind "a") (:error "\"a\" is not of type CHARACTER.")))

;;; STRING-UPCASE and STRING-DOWNCASE of one argument call the kernel's
;;; copy straight: a fresh string of any designator, letters ASCII only,
;;; and the function's error for anything else; with keywords, the function.
(defun cf-upcase (x) (string-upcase x))
(defun cf-downcase (x) (string-downcase x))

(:cases
 ((list (cf-upcase "abc-Def9") (cf-downcase "abc-Def9") (cf-upcase 'abc) (cf-downcase 'abc)
        (cf-upcase #\a) (cf-downcase "") (string-upcase "abc" :start 1) (string-downcase "ABC" :end 2))
  ("ABC-DEF9" "abc-def9" "ABC" "abc" "A" "" "aBC" "abC"))
 ((let* ((s (make-string 2 :initial-element (code-char 200))) (u (cf-upcase s)))
    (list (eq s u) (string= s u) (char-code (char u 0))))
  (nil t 200))
 ((let ((s "Mixed")) (list (cf-downcase s) s (eq (cf-upcase s) (cf-upcase s)))) ("mixed" "Mixed" nil))
 ((cf-upcase '(1)) (:error "(1) cannot be coerced to a string.")))

;;; EQL of characters in line compares their codes: a code of 128 and above
;;; has two objects, which are not EQ.  EQUAL in line settles the same
;;; object, two types and two symbols, and calls the kernel for the rest.
(defparameter *cf-high-char*
  (let ((f 'aref)) (funcall f (make-string 1 :initial-element (code-char 200)) 0)))
(defun cf-eql (a b) (eql a b))
(defun cf-member-char (c) (and (member c (list #\a (code-char 200))) t))
(defun cf-equal (a b) (equal a b))
(defun cf-case-both (c) (list (char-upcase c) (char-downcase c)))
(defun cf-string= (a b) (string= a b))

(:cases
 ((list (eq *cf-high-char* (code-char 200)) (cf-eql *cf-high-char* (code-char 200))
        (cf-member-char *cf-high-char*) (cf-member-char #\b) (cf-eql #\a #\A) (cf-eql #\a 97)
        (cf-eql 1.5 1.5) (cf-eql 'a 'a))
  (nil t t nil nil nil t t))
 ((mapcar #'(lambda (pair) (cf-equal (car pair) (cdr pair)))
          (list '(a . a) '(a . b) '(nil . nil) '(a . "A") '("A" . a) (cons "ab" (copy-seq "ab"))
                '("ab" . "aB") '(1 . 1) '(1 . 1.0) '(1.5 . 1.5) (cons (expt 2 70) (expt 2 70))
                (cons *cf-high-char* (code-char 200)) '(#\a . #\A) (cons '(a (b "c") 1) (list 'a (list 'b "c") 1))
                '((a b) . (a c)) (cons #*101 (copy-seq #*101)) (cons (vector 1) (vector 1))))
  (t nil t nil nil t nil t nil t t t nil t nil t nil))
 ;; a character whose case does not change is given back itself, as the
 ;; functions give it
 ((mapcar #'(lambda (c) (mapcar #'(lambda (d) (eq c d)) (cf-case-both c))) (list *cf-high-char* #\a #\B #\5))
  ((t t) (nil t) (t nil) (t t)))
 ((mapcar #'(lambda (pair) (cf-string= (car pair) (cadr pair)))
          '(("abc" "abc") ("abc" "abd") ("abc" "xbc") ("" "") ("a" "") ("ab" "abc") (abc "ABC") (#\a "a")))
  (t nil nil t nil nil t t)))

;;; EQL of an object and a fixnum of the small range (-1024 to 1023) in line
;;; compares the object with that number's one box, so every way of making
;;; a number must give that box; outside the range the value is compared.
;;; A table of bigger shared fixnums does not change which box is handed out.
(defun cf-eql-1 (x) (eql x 1))
(defun cf-eql-edges (x) (list (eql x -1024) (eql x 1023) (eql x 1024) (eql x -1025)))
(defun cf-eql-n (x n) (declare (fixnum n)) (eql x n))
(defun cf-case (x) (case x (0 'zero) (1 'one) (-1024 'low) (1024 'big) (t 'other)))
(defun cf-svref-eql (v i) (declare (simple-vector v)) (eql (svref v i) 1))
(defparameter *cf-ones*
  (list 1 (- (expt 2 70) (1- (expt 2 70))) (parse-integer "1") (read-from-string "1") (floor 7 4)
        (truncate 1.5) (round 1.4d0) (length '(a)) (char-code (code-char 1)) (ash 4 -2) (gcd 3 5)
        (numerator 2/2) (isqrt 3) (logcount 8) (position 'b '(a b)) (1+ 0) (funcall '- 3 2)
        (digit-char-p #\1) (mod -5 3) (abs -1) (max 1 0) (elt #(0 1) 1) (aref (make-array 2 :initial-element 1) 1)
        (let ((k 0)) (dotimes (i 1) (incf k)) k)))
(defparameter *cf-not-ones* (list 1.0 1d0 3/2 #\a (code-char 1) nil 'x (expt 2 70) 2 -1 1025 "1"))

(:cases
 ((list (every #'cf-eql-1 *cf-ones*) (some #'cf-eql-1 *cf-not-ones*)
        (mapcar #'cf-case (list 0 (- 3 3) 1 (floor 9 5) -1024 (- -1000 24) 1024 (+ 1000 24) 2 1.0 nil)))
  (t nil (zero zero one one low low big big other other other)))
 ((mapcar #'cf-eql-edges (list (- -1000 24) (+ 1000 23) (+ 1000 24) (- -1000 25) (read-from-string "1024")
                                (- (expt 2 40) (- (expt 2 40) 1023)) 1023.0 (expt 2 40)))
  ((t nil nil nil) (nil t nil nil) (nil nil t nil) (nil nil nil t) (nil nil t nil) (nil t nil nil)
   (nil nil nil nil) (nil nil nil nil)))
 ((list (cf-eql-n 5 (+ 2 3)) (cf-eql-n (* 40 50) 2000) (cf-eql-n 2000 (- 2001 1)) (cf-eql-n 5 6)
        (cf-eql-n 5.0 5) (cf-eql-n (- (expt 2 31) 1) most-positive-fixnum) (cf-eql-n -1024 (- -1000 24)))
  (t t t nil nil t t))
 ((let ((v (vector 0 1 (+ 1000 1) 1.0 (- (expt 2 70) (1- (expt 2 70))))))
    (list (cf-svref-eql v 0) (cf-svref-eql v 1) (cf-svref-eql v 2) (cf-svref-eql v 3) (cf-svref-eql v 4)))
  (nil t nil nil t))
 ;; the same once a table of bigger shared fixnums takes in the small range
 ((progn (si::allocate-bigger-fixnum-range -3000 3000)
         (list (every #'cf-eql-1 (list (+ 0 1) (- 3000 2999) (parse-integer "1")))
               (cf-eql-edges (+ 1000 24)) (cf-eql-edges (- -1000 24)) (cf-case (+ 1000 24))
               (cf-eql-n (+ 1999 1) 2000)))
  (t (nil nil t nil) (t nil nil nil) big t)))

;;; MEMBER and ASSOC of a quoted list of symbols, characters below code 128
;;; and small fixnums compare by identity; a list with any other value (a
;;; character of a higher code, a bigger fixnum, a float, a string) keeps
;;; its test.
(defun cf-blank-p (c) (and (member c '(#\Space #\Tab #\Newline)) t))
(defun cf-small-member (x) (member x '(a 0 1023 -1024 #\a nil)))
(defun cf-mixed-member (x) (member x '(1024 #.(code-char 200) 1.5 2)))
(defun cf-equal-member (x) (member x '(a "b" 3) :test #'equal))
(defun cf-symbol-equal (x) (member x '(a b) :test #'equal))
(defun cf-small-assoc (x) (assoc x '((a . 1) nil (5 . 2) (#\z . 3))))
(defun cf-mixed-assoc (x) (assoc x '((1.0 . 1) (2000 . 2)) :test #'eql))

(:cases
 ((mapcar #'cf-blank-p (list (code-char 32) (char " x" 0) (code-char 9) #\Newline #\x 32 nil))
  (t t t t nil nil nil))
 ((mapcar #'cf-small-member (list 'a (- 3 3) (+ 1000 23) (- -1000 24) (code-char 97) nil 1024 0.0 #\A "a"))
  ((a 0 1023 -1024 #\a nil) (0 1023 -1024 #\a nil) (1023 -1024 #\a nil) (-1024 #\a nil) (#\a nil) (nil)
   nil nil nil nil))
 ((mapcar #'(lambda (x) (length (cf-mixed-member x))) (list (+ 1000 24) *cf-high-char* (/ 3 2.0) (+ 1 1) 1024.0))
  (4 3 2 1 0))
 ((list (cf-equal-member (copy-seq "b")) (cf-equal-member (+ 1 2)) (cf-symbol-equal 'b) (cf-symbol-equal "b")
        (cf-small-assoc 'a) (cf-small-assoc (+ 2 3)) (cf-small-assoc #\z) (cf-small-assoc nil)
        (cf-mixed-assoc (/ 4 4.0)) (cf-mixed-assoc (* 40 50)))
  (("b" 3) (3) (b) nil (a . 1) (5 . 2) (#\z . 3) nil (1.0 . 1) (2000 . 2))))

;;; SUBSEQ and STRING call the kernel's functions directly: the same
;;; values, shared structure and errors as the functions.
(defun cf-subseq2 (s i) (subseq s i))
(defun cf-subseq3 (s i j) (subseq s i j))
(defun cf-string (x) (string x))

(:cases
 ((let ((l (list 1 2 3 4)))
    (list (cf-subseq3 "tokens" 1 3) (cf-subseq2 "tokens" 4) (cf-subseq3 "abc" 3 3) (cf-subseq3 "abc" 1 nil)
          (cf-subseq2 l 2) (eq (cdr l) (cf-subseq2 l 1)) (cf-subseq3 '(a b . c) 0 2) (cf-subseq2 '(a b . c) 1)
          (cf-subseq3 #(1 2 3) 1 2) (cf-subseq3 #*1011 1 3) (cf-subseq2 nil 0)))
  ("ok" "ns" "" "bc" (3 4) nil (a b) (b . c) #(2) #*01 nil))
 ((let ((s "keep")) (list (eq (cf-string s) s) (cf-string 'abc) (cf-string #\z) (cf-string :key)))
  (t "ABC" "z" "KEY"))
 ((cf-subseq3 "abc" 2 1) (:error "2 and 1 are illegal as :START and :END
for the sequence \"abc\"."))
 ((cf-subseq2 "abc" 4) (:error "4 and NIL are illegal as :START and :END
for the sequence \"abc\"."))
 ((cf-subseq2 "abc" -1) (:error "-1 is not a non-negative fixnum."))
 ((cf-subseq3 '(a b) 1 3) (:error "1 and 3 are illegal as :START and :END
for the sequence NIL."))
 ((cf-subseq2 'x 0) (:error "X is not of type SEQUENCE."))
 ((cf-string '(1)) (:error "(1) cannot be coerced to a string."))
 ((cf-string 2.5) (:error "2.5 cannot be coerced to a string.")))
