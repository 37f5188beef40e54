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
