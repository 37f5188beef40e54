;;; Prints, FORMAT calls and reads started inside another one: a structure's
;;; print function that calls FORMAT on further structures, a reader macro
;;; that reads again, and exits out of the inner call.  The outer call must
;;; go on with its own options, labels and arguments.

(defstruct (nest-leaf (:print-function print-nest-leaf)) val)
(defun print-nest-leaf (x s d)
  (declare (ignore d))
  (format s "<L ~S ~D>" (nest-leaf-val x) 10))

(defstruct (nest-node (:print-function print-nest-node)) val leaf)
(defun print-nest-node (x s d)
  (declare (ignore d))
  (format s "[N ~S ~S ~X]" (nest-node-val x) (nest-node-leaf x) 255))

(defstruct (nest-iter (:print-function print-nest-iter)) items)
(defun print-nest-iter (x s d)
  (declare (ignore d))
  (format s "{~{~A~^/~}}" (nest-iter-items x)))

(defstruct (nest-thrower (:print-function print-nest-thrower)))
(defun print-nest-thrower (x s d)
  (declare (ignore x d))
  (format s "~S" (list 1 2))
  (throw 'nest-out :thrown))

(defstruct (nest-bad (:print-function print-nest-bad)))
(defun print-nest-bad (x s d)
  (declare (ignore x d))
  (format s "~{~A" '(1 2)))

(defun nest-sample ()
  (make-nest-node :val '(a (b (c (d)))) :leaf (make-nest-leaf :val '(1 (2 (3 (4)))))))

;; The inner FORMAT's ~S and ~D take the variables as bound around the
;; print function (its prints start at level 0, with labels of their own);
;; the outer print keeps its base, level and circle labels.
(:cases
 ((let ((*print-pretty* nil)) (prin1-to-string (list 1 (nest-sample) 2)))
  "(1 [N (A (B (C (D)))) <L (1 (2 (3 (4)))) 10> FF] 2)")
 ((let ((*print-pretty* nil) (*print-base* 16)) (prin1-to-string (list 255 (nest-sample) 255)))
  "(FF [N (|A| (|B| (|C| (|D|)))) <L (1 (2 (3 (4)))) 10> FF] FF)")
 ((let ((*print-pretty* nil) (*print-level* 2)) (prin1-to-string (list (list 1 (list 2)) (nest-sample) (list 3 (list 4)))))
  "((1 #) [N (A (B #)) <L (1 (2 #)) 10> FF] (3 #))")
 ((let ((*print-pretty* nil) (*print-circle* t) (l (list 'x 'y)))
    (prin1-to-string (list l (make-nest-node :val l :leaf (make-nest-leaf :val (list l l))) l)))
  "(#0=(X Y) [N (X Y) <L (#0=(X Y) #0#) 10> FF] #0#)")
 ((let ((*print-pretty* t) (*print-case* :downcase))
    (prin1-to-string (list 'a (nest-sample) 'b)))
  "(a [N (a (b (c (d)))) <L (1 (2 (3 (4)))) 10> FF] b)")
 ((format nil "~X ~S ~X ~A" 255 (nest-sample) 4095 'z)
  "FF [N (A (B (C (D)))) <L (1 (2 (3 (4)))) 10> FF] FFF Z")
 ((format nil "~{~A ~S~^, ~}." (list 1 (make-nest-iter :items '(a b c)) 2 (make-nest-iter :items '(d))))
  "1 {A/B/C}, 2 {D}.")
 ((format nil "~:{~A=~S; ~}" (list (list 'x (make-nest-iter :items '(1 2))) (list 'y 3)))
  "X={1/2}; Y=3; "))

;; An exit out of a print function, or an error in its FORMAT, leaves the
;; printer and FORMAT ready for the next call at top level.
(:cases
 ((list (catch 'nest-out
          (let ((*print-base* 2) (*print-pretty* t) (*print-circle* t))
            (prin1-to-string (list 5 (make-nest-thrower)))))
        (prin1-to-string (list 5 "a" #\b 'c))
        (princ-to-string "q")
        (format nil "~D ~S" 5 'd))
  (:thrown "(5 \"a\" #\\b C)" "q" "5 D"))
 ((list (catch 'nest-out (format nil "~{~A ~S~}" (list 1 (make-nest-thrower))))
        (format nil "~{~A-~}|~X" '(1 2) 255))
  (:thrown "1-2-|FF"))
 ((format nil "~A ~A" 1 (make-nest-bad))
  (:error "Format error: unexpected end of control string.
    V
\"~{~A\"
"))
 ((list (format nil "~A~{<~A>~}~A" 1 '(2 3) 4)
        (let ((*print-base* 8)) (prin1-to-string 8)))
  ("1<2><3>4" "10")))

;; A reader macro that reads again: on the same stream it shares the
;; labels; a read of another stream has labels of its own; the base it
;; binds holds for its own read only.
(defvar *nest-readtable* (copy-readtable nil))
(set-macro-character #\! #'(lambda (s c) (declare (ignore c))
                           (list :bang (read s t nil t)))
                     nil *nest-readtable*)
(set-macro-character #\% #'(lambda (s c) (declare (ignore c))
                           (let ((*read-base* 16)) (list :hex (read s t nil t))))
                     nil *nest-readtable*)
(set-macro-character #\@ #'(lambda (s c) (declare (ignore c))
                           (list :inner (read-from-string "(#1=(b) #1#)")
                                 (read s t nil t)))
                     nil *nest-readtable*)
(defun nest-read (text)
  (let ((*readtable* *nest-readtable*)) (read-from-string text)))

(:cases
 ((nest-read "(10 !10 %10 10)") (10 (:bang 10) (:hex 16) 10))
 ((let ((x (nest-read "(#1=(a) !#1#)"))) (eq (first x) (second (second x)))) t)
 ((let* ((x (nest-read "(#1=(a) @#1#)")) (inner (second (second x))))
    (list (eq (first x) (third (second x))) (car inner) (eq (car inner) (cadr inner))))
  (t (b) t))
 ((list (catch 'nest-out
          (let ((*readtable* (copy-readtable *nest-readtable*)))
            (set-macro-character #\^ #'(lambda (s c) (declare (ignore s c)) (throw 'nest-out :thrown)))
            (read-from-string "(#1=(z) ^ #1#)")))
        (read-from-string "(1 #1=(2) #1#)")
        (nest-read "%ff"))
  (:thrown (1 (2) (2)) (:hex 255))))
