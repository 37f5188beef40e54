;;; Integers of thousands of digits printed and read back, in every base:
;;; long ones go by halves over powers of the base, so each part below the
;;; top must keep the zeros that lead it.

(si::multiply-bignum-stack 25)

;; The sign and the radix prefix come once, and printing and reading agree.
(defun digits-of (n digit) (make-string n :initial-element digit))
(defun radix-string (x base) (write-to-string x :base base :radix nil :pretty nil))
(defun round-trip-faults (bases powers)
  (let ((faults nil))
    (dolist (base bases faults)
      (dolist (k powers)
        (dolist (x (list (expt base k) (1- (expt base k)) (- (1+ (expt base k)))
                         (+ (expt base k) (expt base (floor k 2)))))
          (let ((s (radix-string x base)))
            (unless (and (= (length s) (+ (if (minusp x) 1 0) (if (= x (1- (expt base k))) k (1+ k))))
                         (= (parse-integer s :radix base) x)
                         (= (let ((*read-base* base)) (read-from-string s)) x))
              (push (list base k x) faults))))))))
(:cases
 ((round-trip-faults '(2 3 7 10 16 36) '(1000 2303 2304 2305 4608 9217 20000)) nil)
 ((string= (prin1-to-string (1- (expt 10 20000))) (digits-of 20000 #\9)) t)
 ((string= (princ-to-string (1+ (expt 10 20000))) (concatenate 'string "1" (digits-of 19999 #\0) "1")) t)
 ((length (format nil "~D" (- (expt 10 50000)))) 50002)
 ((length (format nil "~:D" (expt 10 3000))) 4001)
 ((length (format nil "~B" (expt 2 100000))) 100001)
 ((subseq (format nil "~O" (1- (expt 8 30000))) 29995) "77777")
 ((let ((x (expt 3 90000))) (= (read-from-string (format nil "#x~X" x)) x)) t)
 ((let ((x (- (expt 35 30000)))) (= (read-from-string (format nil "#36r~36R" x)) x)) t)
 ((let ((*print-radix* t)) (subseq (prin1-to-string (expt 10 30000)) 29999)) "00.")
 ((let ((*print-base* 16) (*print-radix* t)) (subseq (prin1-to-string (- (expt 16 30000))) 0 6)) "#x-100")
 ((let ((*print-base* 36) (*print-radix* t)) (subseq (prin1-to-string (expt 36 5000)) 0 6)) "#36r10")
 ((= (read-from-string (format nil "~D/~D" (expt 3 20000) (expt 6 10000))) (/ (expt 3 20000) (expt 6 10000))) t)
 ((parse-integer (concatenate 'string "-" (digits-of 3000 #\0))) 0)
 ((multiple-value-bind (v i)
      (parse-integer (concatenate 'string "  " (digits-of 5000 #\7) "x") :junk-allowed t)
    (list (= v (floor (* 7 (1- (expt 10 5000))) 9)) i))
  (t 5002))
 ((parse-integer (concatenate 'string (digits-of 5000 #\7) "x"))
  (:error #.(format nil "Cannot parse an integer in the string ~S."
                    (concatenate 'string (make-string 5000 :initial-element #\7) "x"))))
 ((parse-integer (digits-of 700000 #\9)) (:error "Integer Arithmetic error"))
 ((read-from-string (digits-of 700000 #\9)) (:error "Integer Arithmetic error")))
