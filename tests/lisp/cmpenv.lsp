;;; The compiler's state, types, proclamations and messages.

;; Writes the message functions make about a form, with that form current
;; and not yet shown; a compile error's throw is caught.
(defmacro messages-about (form &rest body)
  `(runner:output-of
    (let ((compiler::*first-error* t) (compiler::*current-form* ',form)
          (compiler::*error-count* 0))
      (catch compiler::*cmperr-tag* ,@body))))

;;; The type lattice

(:cases
 ((mapcar #'compiler::type-filter
          '((integer 0 10) (integer 0 4294967295) (integer * 5) single-float double-float
            (simple-array string-char (*)) (array bit 1) (array fixnum (2 3)) (array * 1)
            (vector t) simple-string cons nil (values fixnum) (values fixnum t)
            (satisfies evenp) (mod 256) stream))
  (fixnum (integer 0 4294967295) integer long-float long-float string bit-vector (array fixnum) t
   (vector t) string t t (values fixnum) t t fixnum stream))
 ;; Integer ranges within a word, bounds inclusive; wider ones are INTEGER.
 ((mapcar #'compiler::type-filter
          '((signed-byte 56) (signed-byte 64) (unsigned-byte 63) (unsigned-byte 64)
            (integer (0) (4294967296)) (integer -2147483649 0) (signed-byte 65) (integer 0 *)))
  ((integer -36028797018963968 36028797018963967) (integer -9223372036854775808 9223372036854775807)
   (integer 0 9223372036854775807) integer (integer 1 4294967295) (integer -2147483649 0)
   integer integer))
 ;; Two ranges meet in their common part, a fixnum's or a small type's
 ;; where it lies within a fixnum's range.
 ((list (compiler::type-and 'integer '(integer 0 4294967295))
        (compiler::type-and '(integer 0 4294967295) 'integer)
        (compiler::type-and '(integer -5 4294967295) '(integer 0 8589934592))
        (compiler::type-and '(integer 0 4294967295) '(integer -10 10))
        (compiler::type-and '(integer 0 4294967295) 'fixnum)
        (compiler::type-and 'bit '(integer 0 4294967295))
        (compiler::type-and '(integer 4294967296 8589934592) 'fixnum)
        (compiler::type-and '(integer 0 4294967295) '(integer -9 -1))
        (compiler::type-and '(integer 0 4294967295) 'character)
        (compiler::type>= 'integer '(integer 0 4294967295))
        (compiler::type>= '(integer 0 4294967295) 'integer))
  ((integer 0 4294967295) (integer 0 4294967295) (integer 0 4294967295) fixnum fixnum bit
   nil nil nil t nil))
 ;; TYPE-AND is not symmetric: the declared or required type comes first.
 ;; An element type of small integers lies within INTEGER as within FIXNUM.
 ((list (compiler::type-and 'integer 'signed-char) (compiler::type-and 'fixnum 'signed-char)
        (compiler::type-and 'fixnum 'character) (compiler::type-and 'integer 'fixnum)
        (compiler::type-and 'fixnum 'integer) (compiler::type-and t 'string)
        (compiler::type-and 'long-float 'compiler::fixnum-float)
        (compiler::type-and 'compiler::fixnum-float 'short-float)
        (compiler::type-and '(array string-char) 'string)
        (compiler::type-and '(array fixnum) '(vector fixnum))
        (compiler::type-and '(vector fixnum) '(array fixnum))
        (compiler::type-and '(values fixnum) 'integer)
        (compiler::type-and 'compiler::object 'character))
  (signed-char signed-char nil fixnum fixnum string long-float short-float string (vector fixnum)
   (vector fixnum) fixnum character))
 ((mapcar #'(lambda (element) (list (compiler::type-and 'integer element) (compiler::type-and element 'integer)))
          '(compiler::unsigned-char compiler::signed-short compiler::unsigned-short bit))
  ((compiler::unsigned-char compiler::unsigned-char) (compiler::signed-short compiler::signed-short)
   (compiler::unsigned-short compiler::unsigned-short) (bit bit)))
 ((list (compiler::type>= 'integer 'fixnum) (compiler::type>= 'fixnum 'integer)
        (compiler::type>= t 'string))
  (t nil t))
 ((mapcar #'compiler::object-type (list nil 'a '(1) "s" 5 #\a 1.5d0 (make-array 2)))
  (t t t string fixnum character long-float (vector t))))

;;; Proclamations

(:cases
 ((progn (proclaim '(ftype (function (fixnum fixnum) fixnum) f2))
         (list (get 'f2 'compiler::proclaimed-arg-types)
               (get 'f2 'compiler::proclaimed-return-type)
               (get 'f2 'compiler::proclaimed-function)))
  ((fixnum fixnum) fixnum t))
 ((progn (proclaim '(ftype (function (fixnum &rest t) fixnum) f3))
         (list (get 'f3 'compiler::proclaimed-arg-types)
               (get 'f3 'compiler::proclaimed-return-type)))
  ((t *) t))
 ;; INTEGER is no C type; the tenth argument on is T; two values are no
 ;; single result, so no native call.
 ((progn (proclaim '(function f4 (integer character) (values fixnum fixnum)))
         (list (get 'f4 'compiler::proclaimed-arg-types)
               (get 'f4 'compiler::proclaimed-return-type)
               (get 'f4 'compiler::proclaimed-function)))
  ((t character) (fixnum fixnum) nil))
 ((progn (proclaim '(ftype (function (fixnum fixnum fixnum fixnum fixnum fixnum fixnum fixnum
                                      fixnum fixnum) t) f5))
         (nthcdr 8 (get 'f5 'compiler::proclaimed-arg-types)))
  (fixnum t))
 ((list (proclamation '(ftype (function (fixnum fixnum) fixnum) f2))
        (proclamation '(ftype (function (fixnum) fixnum) f2))
        (proclamation '(function f3 (fixnum &rest t) fixnum)))
  (t nil t))
 ((runner:output-of (proclaim '(ftype fixnum g)))
  ";; Warning: Bad function proclamation (FTYPE FIXNUM G)
"
  :only :interpreted "the compiler has reported this proclamation once already, when it compiled the case")
 ((proclamation '(optimize (speed 3) (space 0) (safety 1))) t)
 ((runner:output-of (compiler::print-compiler-info))
  "OPTIMIZE levels: Safety=1 (No runtime error checking), Space=0, Speed=3
")
 ((progn (proclaim '(optimize (compilation-speed 3))) compiler::*speed*) 0)
 ;; A compilation speed above the speed asks for the fast C compiler.
 ((list (compiler::fast-cc-p) (proclamation '(optimize (compilation-speed 3)))
        (progn (proclaim '(optimize (speed 3) (compilation-speed 0))) (compiler::fast-cc-p))
        (proclamation '(optimize (compilation-speed 0))) compiler::*speed*)
  (t t nil t 3))
 ((progn (proclaim '(optimize speed (safety 2))) (runner:output-of (compiler::print-compiler-info)))
  "OPTIMIZE levels: Safety=2, Space=0, Speed=3
")
 ((progn (proclaim '(optimize (safety 0))) (runner:output-of (compiler::print-compiler-info)))
  "OPTIMIZE levels: Safety=0 (No runtime error checking), Space=0, Speed=3
")
 ((list (proclamation '(optimize (safety 0))) (proclamation '(optimize (safety 1)))) (t nil))
 ((progn (proclaim '(optimize (safety 1))) (runner:output-of (proclaim '(optimize (debug 1) 7))))
  "Warning: The OPTIMIZE quality DEBUG is unknown.
Warning: The OPTIMIZE proclamation 7 is illegal.")
 ((runner:output-of (proclaim '(foo x))) "Warning: The declaration specifier FOO is unknown.")
 ((progn (proclaim '(declaration foo)) (runner:output-of (proclaim '(foo x)))) "")
 ((list (proclamation '(declaration foo)) (proclamation '(declaration bar))) (t nil))
 ((runner:output-of (proclaim '(fixnum *v*)) (proclaim '(character *v*)))
  "Warning: Inconsistent type declaration was found for the variable *V*.")
 ((get '*v* 'compiler::cmp-type) nil)
 ((progn (proclaim '(type (integer 0 9) *w*))
         (list (get '*w* 'compiler::cmp-type) (proclamation '(fixnum *w*))
               (proclamation '(character *w*))))
  (fixnum t nil))
 ((progn (proclaim '(special *s1* *s2*))
         (list (si::specialp '*s1*) (proclamation '(special *s1* *s2*))
               (proclamation '(special *s1* car))))
  (t t nil))
 ((progn (proclaim '(notinline f6))
         (list (get 'f6 'compiler::cmp-notinline) (compiler::inline-possible 'f6)
               (proclamation '(notinline f6)) (proclamation '(inline f6))
               (progn (proclaim '(inline f6)) (compiler::inline-possible 'f6))))
  (t nil t nil t))
 ((runner:output-of (proclaim '(special 3))) "Warning: The variable name 3 is not a symbol.")
 ((let ((seen nil))
    (setf (get 'hook :proclaim) #'(lambda (x) (push x seen)))
    (proclaim '(declaration hook))
    (proclaim '(hook a b))
    seen)
  (b a))
 ((proclaim '(special)) nil))

;;; Data vector slots

(:cases
 ((let ((compiler::*data* (list (make-array 50 :fill-pointer 0 :adjustable t) nil nil)))
    (compiler::init-env)
    (list (compiler::add-symbol 'a) (compiler::next-cfun) (compiler::add-symbol 'b)
          (compiler::add-symbol 'a) (compiler::add-object (string "x"))
          (compiler::add-object (string "x")) (compiler::add-object 'b)
          (compiler::add-constant 'most-positive-fixnum)
          (compiler::add-constant 'most-positive-fixnum)
          compiler::*sharp-commas* compiler::*next-vv*))
  (0 1 1 0 2 3 1 4 4 ((4 most-positive-fixnum)) 4)))

;;; Messages

(:cases
 ((messages-about (defun f) (compiler::too-few-args 'defun 2 1))
  "; (DEFUN F) is being compiled.
;;; DEFUN requires at least two arguments, but only one was supplied.
")
 ((messages-about (f 1 2 3) (compiler::too-many-args 'f 1 3))
  "; (F 1 ...) is being compiled.
;;; F requires at most one argument, but three were supplied.
")
 ((messages-about (eval-when (foo) 1)
                  (compiler::cmperr "The EVAL-WHEN situation ~s is illegal." 'foo)
                  (print 'not-reached))
  "; (EVAL-WHEN (FOO) ...) is being compiled.
;;; The EVAL-WHEN situation FOO is illegal.")
 ;; The form is shown once, before the first message about it.
 ((messages-about (defun f (x) 1)
                  (compiler::cmpwarn "The variable ~s is not used." 'x)
                  (compiler::undefined-variable 'y))
  "; (DEFUN F ...) is being compiled.
;; Warning: The variable X is not used.
;; The variable Y is undefined.
;; The compiler will assume this variable is a global.
")
 ;; Each message begins a line, also after a compile error's, which does
 ;; not end its own.
 ((messages-about (defun f (x) (g . 1) y)
                  (catch compiler::*cmperr-tag*
                    (compiler::cmperr "The form ~s is not a proper list." '(g . 1)))
                  (compiler::undefined-variable 'y)
                  (catch compiler::*cmperr-tag* (compiler::cmperr "x"))
                  (compiler::cmpwarn "The variable ~s is not used." 'x)
                  (compiler::cmperr "y"))
  "; (DEFUN F ...) is being compiled.
;;; The form (G . 1) is not a proper list.
;; The variable Y is undefined.
;; The compiler will assume this variable is a global.
;;; x
;; Warning: The variable X is not used.
;;; y")
 ((messages-about (defun f (x) 1)
                  (let ((compiler::*suppress-compiler-warnings* t))
                    (compiler::cmpwarn "The variable ~s is not used." 'x)))
  "")
 ((messages-about (defun f) (compiler::cmpnote "Tail-recursive call of ~s was replaced by iteration." 'f))
  "
;; Note: Tail-recursive call of F was replaced by iteration.")
 ((messages-about (si::|#,| . (foo)) (compiler::cmpwarn "x"))
  "; #,(FOO) is being compiled.
;; Warning: x
"
  :only :interpreted "quotes the load-time marker, which a compiled file evaluates when loaded")
 ;; A failed compile-time evaluation is counted; compilation goes on.
 ((messages-about (eval-when (compile) (error "x"))
                  (list (compiler::cmp-eval '(progn (error "x"))) compiler::*error-count*
                        (compiler::cmp-eval '(+ 1 2))))
  "; (EVAL-WHEN (COMPILE) ...) is being compiled.
;;; The form (PROGN (ERROR \"x\")) was not evaluated successfully.
;;; You are recommended to compile again.
")
 ((let ((compiler::*first-error* nil) (compiler::*error-count* 0))
    (list (compiler::cmp-eval '(values 1 2)) compiler::*error-count*))
  (1 0))
 ((let ((compiler::*first-error* nil) (compiler::*error-count* 0))
    (defmacro bad-macro () (error "no"))
    (list (runner:output-of (print (compiler::cmp-macroexpand '(bad-macro))))
          compiler::*error-count*))
  (";;; The macro form (BAD-MACRO) was not expanded successfully.

(ERROR \"Macro-expansion of ~s failed at compile time.\" '(BAD-MACRO)) " 1))
 ((let ((compiler::*funs* (list (list 'local-m #'(lambda (form env) (list 'quote (cdr form)))))))
    (compiler::cmp-macroexpand '(local-m 1 2)))
  '(1 2)))

;;; Declarations at the head of a body

(:cases
 ((multiple-value-list (compiler::c1body '("doc" x) nil)) (("doc" x) nil nil nil nil nil))
 ((multiple-value-list (compiler::c1body '("doc") t)) (("doc") nil nil nil nil nil))
 ((multiple-value-list
   (compiler::c1body '("doc" (declare (special a) (fixnum b) (ignore c) (compiler::object d)
                                      (type (integer 0 3) e) (optimize (safety 2)) (inline g))
                       (declare (:register f))
                       b)
                     t))
  ((b) (a) ((f . compiler::register) (e . fixnum) (d . compiler::object) (b . fixnum)) (c)
   ((optimize (safety 2)) (inline g)) "doc"))
 ;; A macro at the head of a body may expand into a declaration.
 ((progn (defmacro declare-special (x) `(declare (special ,x)))
         (second (multiple-value-list (compiler::c1body '((declare-special z) z) nil))))
  (z))
 ((messages-about (let) (compiler::c1body '((declare (special 3))) nil))
  "; (LET) is being compiled.
;;; The special declaration (SPECIAL 3) contains a non-symbol 3.")
 ((messages-about (let ((x 1)) (declare (fixnum x y)) x)
                  (compiler::check-vdecl '(x) '((y . fixnum) (x . fixnum)) '(z)))
  "; (LET (#) ...) is being compiled.
;; Warning: Type declaration was found for not bound variable Y.
;; Warning: Ignore declaration was found for not bound variable Z.
"))

;;; Redefining a function drops what the compiler knew of it.

(:cases
 ((progn (setf (get 'redefined 'compiler::c1) 'x (get 'redefined 'compiler::inline-always) 'y
               (get 'redefined 'other) 'z)
         (defun redefined () 1)
         (list (get 'redefined 'compiler::c1) (get 'redefined 'compiler::inline-always)
               (get 'redefined 'other)))
  (nil nil z)))
