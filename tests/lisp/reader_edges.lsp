;;; The reader at its edges: numeric arguments past the fixnum range, a
;;; vector length whose size overflows, negative zeros, reader-macro
;;; functions called directly with the wrong arguments, COPY-READTABLE's
;;; default.

(defun rd (text) (read (make-string-input-stream text)))

(:cases
 ((rd "#4294967297=1") (:error "The numeric argument of the #= readmacro is too large."))
 ((rd "#4294967298r1") (:error "The numeric argument of the #r readmacro is too large."))
 ((rd "#3000000000*1") (:error "The numeric argument of the #* readmacro is too large."))
 ((rd "#268435456(1 2)") (:error "The vector #268435456(...) is too long."))
 ((rd "#2147483647(1)") (:error "The vector #2147483647(...) is too long."))
 ((rd "#3(1 2)") #(1 2 2)))

(:cases
 ((rd "(-0.0 -0.0d0 0.0 -0.0s0 -0 -.0 -0e0)") (-0.0 -0.0 0.0 -0.0s0 0 -0.0 -0.0))
 ((eql (rd "-0.0") 0.0) t))

(:cases
 ((funcall (get-macro-character #\() 'foo #\() (:cerror "FOO is not of type STREAM."))
 ((funcall (get-macro-character #\#) 5 #\() (:cerror "5 is not of type STREAM."))
 ((funcall (get-macro-character #\#) *standard-input* 5) (:cerror "5 is not of type CHARACTER."))
 ((funcall (get-macro-character #\`) 5 #\`) (:cerror "5 is not of type STREAM.")))

(:cases
 ((readtablep (copy-readtable)) t)
 ((eq (copy-readtable) *readtable*) nil))

;; A token with a dot or an exponent marker and decimal digits is a float in
;; every read base, its digits decimal; integers and ratios are of the base.
(defun rd-base (base text) (let ((*read-base* base)) (read-from-string text)))
(:cases
 ((list (rd-base 2 "2.5") (rd-base 8 "9.5") (rd-base 3 "-.5E-3") (rd-base 2 "101E0") (rd-base 8 "17e2"))
  (2.5 9.5 -5.0E-4 101.0 1700.0))
 ((list (rd-base 2 "101") (rd-base 2 "1.1") (rd-base 8 "10.") (rd-base 16 "1.5") (rd-base 16 "1E5"))
  (5 1.1 10 1.5 485))
 ((list (rd-base 16 "1S2") (rd-base 8 "1/7") (rd-base 2 "11/10"))
  (100.0S0 1/7 3/2))
 ((mapcar #'symbolp (list (rd-base 2 "9") (rd-base 8 "18") (rd-base 8 "1/8") (rd-base 16 "AS5") (rd-base 2 "2/1")))
  (t t t t t)))

;; Only a whole float token may overflow: a symbol whose name begins as a
;; float with a large exponent is a symbol.  An exponent past 32 bits
;; stays past the range.
(:cases
 ((mapcar #'symbolp (list (rd "1.03B04795817652239LE+274") (rd "-4F611686018427387903+") (rd "1b400") (rd "1e400x")))
  (t t t t))
 ((rd "1e4294967296") (:error "Floating-point overflow."))
 ((rd "1e-4294967296") 0.0)
 ((rd "1e400") (:error "Floating-point overflow.")))
