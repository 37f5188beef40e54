;;; Multiple values keep one limit on every path; ELT's index in its
;;; message; LCM of zeros; the defaults the shipped world sets.

(defun forty-values () (values-list (make-list 40)))

(:cases
 ((length (multiple-value-list (values-list (make-list 40)))) 32)
 ((length (multiple-value-list (forty-values))) 32)
 ((length (multiple-value-list (catch 'a (forty-values)))) 32)
 ((length (multiple-value-list (block b (forty-values)))) 32)
 ((length (multiple-value-list (catch 'a (throw 'a (forty-values))))) 32)
 ((length (multiple-value-list (apply #'values (make-list 40)))) 32)
 ((length (multiple-value-list
           (values 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30
                   31 32 33 34 35)))
  32
  :only :interpreted "compiled VALUES passes all its values, beyond the 32 the interpreter keeps")
 ((length (multiple-value-list (values-list (make-list 31)))) 31)
 (multiple-values-limit 32))

(:cases
 ((elt '(1 2 3) 5) (:error "The index, 5, is too large"))
 ((si::elt-set (list 1 2 3) 7 0) (:error "The index, 7, is too large"))
 ((elt '(1 2 3) 2) 3))

(:cases
 ((list (lcm 0 0) (lcm 4 0) (lcm 0 4) (lcm 4 6) (lcm -4 6 0) (lcm 7)) (0 0 0 12 0 7)))

(:cases
 ((list si::*allow-gzipped-file* (eql si::*default-time-zone* (/ (si::host-time-zone (get-universal-time)) 3600))
        *print-pretty*)
  (t t t)))

;; THE with a VALUES type: &OPTIONAL types may go without a value, the type
;; after &REST applies to all the remaining values.  The interpreter checks
;; the values (compiled code trusts the declaration).
(:cases
 ((the (values &rest t) (values 'a 'b)) (:values a b))
 ((the (values symbol &optional symbol) (values 'a 'b)) (:values a b))
 ((the (values symbol &optional symbol) 'a) a)
 ((the (values symbol &rest fixnum) (values 'a 1 2)) (:values a 1 2))
 ((eval '(the (values symbol &rest fixnum) (values 'a 1 'b))) (:error "B is not of type FIXNUM."))
 ((eval '(the (values symbol symbol) 'a)) (:error "Too many return values."))
 ((eval '(the (values symbol) (values 'a 'b))) (:error "Too few return values.")))

;; VALUES-LIST takes a proper list.
(:cases
 ((values-list 1) (:error "1 is not of type LIST."))
 ((values-list '(1 . 2)) (:error "2 is not of type LIST.")))
