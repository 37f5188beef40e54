;;; The printer at its edges: groups longer than the pretty printer's queue,
;;; circle detection over long and shared structure, integers of many
;;; thousand digits.

(defun nest (n) (let ((x nil)) (dotimes (i n x) (setq x (list x)))))

;; x printed with escapes, pretty at the line length given, or plainly.
(defun pretty (x width)
  (unwind-protect
       (progn (si::set-line-length width)
              (let ((*print-pretty* t)) (prin1-to-string x)))
    (si::set-line-length 72)))
(defun plain (x) (let ((*print-pretty* nil)) (prin1-to-string x)))
(defun circle (x) (let ((*print-circle* t) (*print-pretty* nil)) (prin1-to-string x)))

;; A group whose fate needs more codes than the queue holds is printed
;; plainly; the groups around it keep their layout.
(:cases
 ((string= (pretty (make-list 100) 200) (plain (make-list 100))) t)
 ((string= (pretty (nest 28) 72) (plain (nest 28))) t)
 ((string= (pretty (nest 1000) 72) (plain (nest 1000))) t)
 ((pretty (list (make-list 12 :initial-element 'abcdef) (nest 30) 'end) 72)
  "((ABCDEF ABCDEF ABCDEF ABCDEF ABCDEF ABCDEF ABCDEF ABCDEF ABCDEF ABCDEF
         ABCDEF ABCDEF)
 ((((((((((((((((((((((((((((((NIL)))))))))))))))))))))))))))))) END)")
 ((let ((*print-pretty* t)) (si::set-line-length 200)
    (unwind-protect (format nil "~S" (make-list 100)) (si::set-line-length 72)))
  #.(let ((*print-pretty* nil)) (format nil "~S" (make-list 100)))))

;; A group that would break inside more broken groups than the printer
;; keeps indentations for is printed plainly, in the place its text takes;
;; the groups around it keep their layout.
(defun deep-broken (n) (let ((x nil)) (dotimes (i n x) (setq x (list 'abc x)))))
(:cases
 ((let ((s (pretty (deep-broken 200) 72)))
    (list (equal (read-from-string s) (deep-broken 200)) (count #\Newline s)))
  (t 120))
 ((let* ((x (list (deep-broken 150) (make-list 12 :initial-element 'abcdef))) (s (pretty x 72)))
    (list (equal (read-from-string s) x) (subseq s (position #\Newline s :from-end t))))
  (t "
         ABCDEF ABCDEF))")))

;; The circle table does not live on the value stack: long flat lists,
;; many shared objects, labels in the order the walk first meets them.
(defun firsts (n f) (let (r) (dotimes (i n) (push (funcall f i) r)) r))
(:cases
 ((length (circle (make-list 8000))) 32001)
 ((length (circle (make-list 1000000 :initial-element 1))) 2000001)
 ((let ((s (firsts 8000 #'list)))
    (let ((text (circle (append s s))))
      (list (subseq text 0 22) (subseq text (- (length text) 16)))))
  ("(#0=(7999) #1=(7998) #" "# #7998# #7999#)"))
 ((circle (let ((x (list 1 2))) (list x x (cdr x)))) "(#0=(1 . #1=(2)) #0# #1#)")
 ((circle (let ((x (list 1 2 3))) (setf (cdr (last x)) x) x)) "#0=(1 2 3 . #0#)")
 ((circle (let* ((a (list 'a)) (b (list a a))) (list b a b))) "(#0=(#1=(A) #1#) #1# #0#)")
 ((circle (let ((s (make-symbol "G"))) (list s s (list s)))) "(#0=#:G #0# (#0#))")
 ((circle (let ((v (vector 1 2))) (list v (list v)))) "(#0=#(1 2) (#0#))")
 ((circle (list (list 1) (list 1))) "((1) (1))"))

;; Integers of any length print without the value stack, in every base.
(si::multiply-bignum-stack 25)
(:cases
 ((let ((x (expt 7 20000))) (= x (read-from-string (prin1-to-string x)))) t)
 ((string= (prin1-to-string (expt 10 100000))
           (concatenate 'string "1" (make-string 100000 :initial-element #\0)))
  t)
 ((let ((text (prin1-to-string (- 1 (expt 10 100000)))))
    (list (length text) (subseq text 0 5) (subseq text 99996)))
  (100001 "-9999" "99999"))
 ((let ((*print-base* 2)) (length (prin1-to-string (expt 2 70000)))) 70001)
 ((let ((*print-base* 36)) (length (prin1-to-string (expt 2 70000)))) 13540)
 ((let ((*print-base* 16) (*print-radix* t)) (subseq (prin1-to-string (- (expt 2 20000))) 0 6))
  "#x-100")
 ((let ((*print-base* 10) (*print-radix* t)) (subseq (prin1-to-string (expt 2 20000)) 6018)) "376."))

;; A symbol whose name could read as a number is escaped, in every print
;; base: any letter but two together may be an exponent marker, and a
;; decimal digit counts as a digit in every base.
(defun sym-text (name base) (let ((*print-base* base)) (prin1-to-string (intern name))))
(:cases
 ((mapcar #'(lambda (n) (sym-text n 10)) '(".5" "1D0" "1F0" "2D-3" "1E5" "2D" "+.5" "1/2" "1ST" "1+" "A1" "-"))
  ("|.5|" "|1D0|" "|1F0|" "|2D-3|" "|1E5|" "|2D|" "|+.5|" "|1/2|" "1ST" "1+" "A1" "-"))
 ((list (sym-text "1.5" 2) (sym-text "-.5E-3" 3) (sym-text "9" 8) (sym-text "FACE" 16) (sym-text "FACE" 10))
  ("|1.5|" "|-.5E-3|" "|9|" "|FACE|" "FACE"))
 ((let ((all t))
    (dolist (name '("1.5" "-.5E-3" "2.5" "9" "1E5" "1S2" "Z9" "10." "-7/3" "1_2") all)
      (dolist (base '(2 3 8 10 16 36))
        (let ((*print-base* base) (*read-base* base))
          (unless (eq (read-from-string (prin1-to-string (intern name))) (intern name))
            (setq all (list name base)))))))
  t))

;; The shortest digits that read back, searched past the nearest text of
;; each length.
(:cases
 ((list (expt 2d0 -24) (expt 2s0 87) (expt 2d0 -44) 0.1d0 1d23 5d-324 (/ 1s0 3))
  (5.960464477539063E-8 1.5474251S26 5.684341886080802E-14 0.1 1.0E23 5.0E-324 0.33333334S0))
 ((let ((bad nil))
    (dotimes (i 2045 bad)
      (let ((l (scale-float 1d0 (- i 1021))) (s (scale-float 1s0 (- (mod i 253) 125))))
        (unless (and (= l (read-from-string (prin1-to-string l)))
                     (= s (read-from-string (prin1-to-string s))))
          (push i bad)))))
  nil))
