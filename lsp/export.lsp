;;; export.lsp: the external symbols of the LISP package that the library,
;;; the environment and the compiler define, made and exported before any of
;;; them is read, so that the other packages see them; and the compiler's
;;; package, which library modules name before the compiler is loaded (a
;;; compiled module reads all its symbols before its first form runs).
;;; Read in the LISP package on the fresh road.

(unless (find-package "COMPILER") (make-package "COMPILER" :use '("LISP")))

(export
 '(;; defining forms and standard macros
   defvar defparameter defconstant declaim locally loop defmacro defun psetq
   cond when unless prog prog* prog1 prog2 multiple-value-list
   multiple-value-setq multiple-value-bind do do* case return dolist dotimes
   and or deftype defstruct defsetf define-setf-method define-modify-macro
   get-setf-method get-setf-method-multiple-value setf psetf shiftf rotatef
   remf incf decf push pushnew pop check-type assert ecase ccase typecase
   etypecase ctypecase otherwise ignore
   ;; types
   typep subtypep coerce type-of satisfies member not values mod
   signed-byte unsigned-byte signed-char unsigned-char signed-short
   unsigned-short fixnum bignum ratio rational real integer float
   short-float single-float double-float long-float complex number
   character standard-char string-char string simple-string vector
   simple-vector bit-vector simple-bit-vector array simple-array sequence
   list cons null atom symbol keyword bit common structure function
   compiled-function package stream pathname readtable hash-table
   random-state nil t
   ;; modules and documentation
   *modules* provide require documentation variable type
   ;; sequences, lists, arrays
   reduce fill replace remove remove-if remove-if-not delete delete-if
   delete-if-not count count-if count-if-not substitute substitute-if
   substitute-if-not nsubstitute nsubstitute-if nsubstitute-if-not find
   find-if find-if-not position position-if position-if-not
   remove-duplicates delete-duplicates mismatch search sort stable-sort
   merge map-into with-hash-table-iterator make-sequence concatenate map
   some every notany notevery union nunion intersection nintersection
   set-difference nset-difference set-exclusive-or nset-exclusive-or
   subsetp make-array vector array-dimensions array-in-bounds-p
   array-row-major-index bit sbit bit-and bit-ior bit-xor bit-eqv bit-nand
   bit-nor bit-andc1 bit-andc2 bit-orc1 bit-orc2 bit-not vector-push
   vector-push-extend vector-pop adjust-array
   ;; numbers
   isqrt abs phase signum cis asin acos sinh cosh tanh asinh acosh atanh
   rational rationalize ffloor fceiling ftruncate fround logand logior
   logxor logeqv lognand lognor logandc1 logandc2 logorc1 logorc2 lognot
   logtest byte byte-size byte-position ldb ldb-test mask-field dpb
   deposit-field
   ;; packages
   do-symbols do-external-symbols do-all-symbols find-all-symbols apropos
   apropos-list
   ;; time and the environment
   time get-decoded-time decode-universal-time encode-universal-time
   lisp-implementation-type lisp-implementation-version machine-type
   machine-version machine-instance software-type software-version
   short-site-name long-site-name
   ;; streams and strings
   with-open-stream with-open-file with-input-from-string
   with-output-to-string read-from-string write-to-string prin1-to-string
   princ-to-string y-or-n-p yes-or-no-p dribble sharp-+-reader
   sharp---reader eval-feature
   ;; the environment and the compiler: the top level's history first
   + ++ +++ - * ** *** / // ///
   warn break *break-enable* *break-on-warnings* describe inspect ed trace
   untrace step proclaim proclamation compile compile-file disassemble
   special optimize speed space safety compilation-speed inline notinline ftype declaration
   function-lambda-expression))
