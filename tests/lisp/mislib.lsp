;;; TIME, the calendar functions and the environment enquiries.

(:cases
 ((list (system::leap-year-p 1900) (system::leap-year-p 2000) (system::leap-year-p 1996)
        (system::leap-year-p 1997))
  (nil t t nil))
 ((list (system::number-of-days-from-1900 1900) (system::number-of-days-from-1900 1901)
        (system::number-of-days-from-1900 1904))
  (0 365 1460))
 ((multiple-value-list (decode-universal-time 0 0)) (0 0 0 1 1 1900 0 nil 0))
 ((encode-universal-time 0 0 0 1 1 1970 0) 2208988800)
 ((nth 6 (multiple-value-list (decode-universal-time 2208988800 0))) 3)
 ((multiple-value-list (decode-universal-time 3160857599 0)) (59 59 23 29 2 2000 1 nil 0))
 ((multiple-value-list (decode-universal-time 3160857600 0)) (0 0 0 1 3 2000 2 nil 0))
 ((- (encode-universal-time 0 0 0 1 3 2000 0) (encode-universal-time 0 0 0 29 2 2000 0)) 86400)
 ;; A zone the user sets is taken without daylight saving, off the hour too.
 ((let ((si::*default-time-zone* 13/4)) (multiple-value-list (decode-universal-time 0)))
  (0 45 20 31 12 1899 6 nil 13/4))
 ((let ((si::*default-time-zone* 13/4)) (encode-universal-time 0 45 20 31 12 1899)) 0)
 ((mapcar #'(lambda (ut)
              (multiple-value-bind (s mi h d mo y) (decode-universal-time ut 6)
                (= ut (encode-universal-time s mi h d mo y 6))))
          '(0 2208988800 3900000000 3160857599 3160857600 3786825599))
  (t t t t t t))
 ;; Two-digit years are taken within 50 years of now.
 ((let ((y (nth 5 (multiple-value-list (get-decoded-time)))))
    (= (nth 5 (multiple-value-list
               (decode-universal-time (encode-universal-time 0 0 12 1 6 (mod y 100) 0) 0)))
       y))
  t)
 ((lisp-implementation-type) "Brenn Common Lisp")
 ((lisp-implementation-version) "TARVI-2-3")
 ;; What the machine is, as the host says.
 ((list (software-type) (machine-type)) ("Linux" "X86-64"))
 ((list (stringp (software-version)) (equal (machine-instance) (si::gethostname)) (stringp (machine-version))
        (long-site-name) (short-site-name))
  (t t t nil nil))
 ((list #+x86-64 :x86-64 #+linux :linux #+unix :unix #+tarvi :tarvi #+common :common #+bsd :bsd #+mc68020 :mc68020
        #+bsd386 :bsd386)
  (:x86-64 :linux :unix :tarvi :common))
 ((let (v)
    (let ((out (runner:output-of (let ((*trace-output* *standard-output*)) (setq v (multiple-value-list (time (values 1 2))))))))
      (list v
            (let ((nl (position #\Newline out)))
              (list (subseq out 0 12) (subseq out (- nl 5) nl)
                    (subseq out (1+ nl) (+ nl 13)) (char out (- (length out) 1)))))))
  ((1 2) ("real time : " " secs" "run time  : " #\Newline)))
 ((macroexpand '(time)) (:error "Invalid macro call to TIME.")))
