;;; Integers of tens of thousands of words: products, quotients, remainders
;;; and their printed digits need no call of MULTIPLY-BIGNUM-STACK first,
;;; and each is checked against an identity rather than a stored value.
;;; The largest product has 56,000 words, near the 65,535 a number may have;
;;; one beyond that limit still signals.

(defvar *a* (expt 3 600000))    ; 29,716 words
(defvar *b* (expt 7 300000))    ; 26,319 words
(defvar *p* (* *a* *b*))

(:cases
 ((integer-length *p*) 1793184)
 ((= *p* (* *b* *a*)) t)
 ((multiple-value-bind (q r) (floor *p* *a*) (list (= q *b*) r)) (t 0))
 ((= (truncate (- *p*) *b*) (- *a*)) t)
 ((mod *p* *b*) 0)
 ((let ((q (floor (+ *p* 12345) *b*))) (list (= q *a*) (- (+ *p* 12345) (* q *b*)))) (t 12345))
 ((- (* (+ *a* 1) (- *a* 1)) (* *a* *a*)) -1)
 ((= (gcd *p* (* *a* 2)) *a*) t)
 ((let ((s (princ-to-string *a*))) (list (length s) (subseq s 0 5) (subseq s 286268))) (286273 "56602" "00001"))
 ((let* ((c (expt 3 100000)) (s (princ-to-string c))) (list (length s) (= (parse-integer s) c))) (47713 t))
 ((integer-length (* (expt 2 1100000) (expt 2 1100000))) (:error "Multiply overflow")))
