;;; Functions of the file whose every value is one fixnum, or one integer
;;; within a word, by their declarations, their operators' ranges and
;;; their calls of themselves.  Compiled, their native entries return the
;;; word and their callers in the file take it unboxed; FUNCALL, APPLY,
;;; TRACE, multiple values and redefinition see what an ordinary function
;;; gives.  A call within the file made after the function was redefined
;;; (or traced) goes through the link cell and checks that the value is of
;;; the type the file's definition promised.

(defun wr-fib (n) (declare (fixnum n)) (if (< n 2) n (the fixnum (+ (wr-fib (- n 1)) (wr-fib (- n 2))))))
(defun wr-tak (x y z)
  (declare (fixnum x y z))
  (if (not (< y x)) z (wr-tak (wr-tak (1- x) y z) (wr-tak (1- y) z x) (wr-tak (1- z) x y))))
(defun wr-ack (m n)
  (declare (fixnum m n))
  (cond ((= m 0) (+ n 1)) ((= n 0) (wr-ack (- m 1) 1)) (t (wr-ack (- m 1) (wr-ack m (- n 1))))))
;; A value one past a fixnum's range: an integer within a word.
(defun wr-inc (n) (declare (fixnum n)) (if (< n 0) (wr-inc (- -1 n)) (+ n 1)))
;; Each operation at the fixnum edges, in int64_t.
(defun wr-edge (op a b)
  (declare (fixnum op a b))
  (cond ((= op 0) (* a b)) ((= op 1) (- a b)) ((= op 2) (1- a)) ((= op 3) (1+ b)) ((= op 4) (+ a b))
        (t (wr-edge (- op 5) b a))))
;; An object argument, a fixnum value.
(defun wr-count (x) (if (consp x) (the fixnum (+ 1 (wr-count (cdr x)))) 0))
(defun wr-fib-safe (n)
  (declare (fixnum n) (optimize (safety 3)))
  (if (< n 2) n (the fixnum (+ (wr-fib-safe (- n 1)) (wr-fib-safe (- n 2))))))
(defun wr-fib-unsafe (n)
  (declare (fixnum n) (optimize (safety 0)))
  (if (< n 2) n (the fixnum (+ (wr-fib-unsafe (- n 1)) (wr-fib-unsafe (- n 2))))))
;; Callers later in the file: one value, every value, none, an unboxed sum.
(defun wr-uses (n)
  (declare (fixnum n))
  (list (wr-fib n) (multiple-value-list (wr-fib n)) (progn (wr-fib n) 'done) (+ (wr-fib n) 1)
        (wr-inc n)))
(defun wr-all (n) (declare (fixnum n)) (wr-fib n))
(defun wr-sum (n) (declare (fixnum n)) (let ((s (wr-fib n))) (+ s (wr-fib (1+ n)))))
(defun wr-trace-count (n)
  (let ((*trace-output* (make-string-output-stream)))
    (trace wr-fib)
    (let ((v (unwind-protect (wr-sum n) (untrace wr-fib))))
      (list v (count #\Newline (get-output-stream-string *trace-output*))))))

(:cases
 ((list (wr-fib 20) (wr-tak 18 12 6) (wr-ack 2 3) (wr-count '(a b c d)) (wr-fib-safe 15) (wr-fib-unsafe 15))
  (6765 7 9 4 610 610))
 ((list (wr-inc 2147483647) (wr-inc -2147483648) (wr-inc 5) (wr-inc -6)) (2147483648 2147483648 6 6))
 ((wr-uses 10) (55 (55) done 56 11))
 ((mapcar #'(lambda (op) (list (wr-edge op 2147483647 -2147483648) (wr-edge op -2147483648 -2147483648)))
          '(0 1 2 3 4 5 6 7 8 9))
  ((-4611686016279904256 4611686018427387904) (4294967295 0) (2147483646 -2147483649)
   (-2147483647 -2147483647) (-1 -4294967296)
   (-4611686016279904256 4611686018427387904) (-4294967295 0) (-2147483649 -2147483649)
   (2147483648 -2147483647) (-1 -4294967296)))
 ((list (multiple-value-list (wr-all 12)) (multiple-value-list (wr-fib 12))) ((144) (144)))
 ((list (funcall 'wr-fib 15) (apply #'wr-ack '(2 2)) (mapcar #'wr-inc '(1 -5 2147483647))
        (funcall #'wr-count '(1 2)))
  (610 7 (2 5 2147483648) 2))
 ((wr-fib 1 2) (:error "Expected 1 args but received 2 args") :only :compiled "the native entry's count checked")
 ;; traced, every call goes through the symbol, the file's own too
 ((wr-trace-count 3) (5 28))
 ;; redefined: callers in the file reach the new definition through the
 ;; link cell; the native entry is taken again once the old one is back
 ((let ((old (symbol-function 'wr-fib)))
    (setf (symbol-function 'wr-fib) #'(lambda (n) (* n 100)))
    (prog1 (list (wr-uses 3) (wr-sum 3) (wr-all 2))
      (setf (symbol-function 'wr-fib) old)))
  ((300 (300) done 301 4) 700 200))
 ((list (wr-sum 10) (wr-fib 10)) (144 55))
 ((let ((old (symbol-function 'wr-fib)))
    (setf (symbol-function 'wr-fib) #'(lambda (n) (list n)))
    (unwind-protect (list (wr-all 2) (wr-sum 3)) (setf (symbol-function 'wr-fib) old)))
  (:error "(3) is not of type NUMBER.") :only :interpreted "the value added")
 ((let ((old (symbol-function 'wr-fib)))
    (setf (symbol-function 'wr-fib) #'(lambda (n) (list n)))
    (unwind-protect (list (wr-all 2) (multiple-value-list (wr-all 5)) (wr-sum 3))
      (setf (symbol-function 'wr-fib) old)))
  (:error "(3) is not of type FIXNUM.") :only :compiled "every value passed on, one checked")
 ;; an integer past a word where the file's definition promised one within it
 ((let ((old (symbol-function 'wr-inc)))
    (setf (symbol-function 'wr-inc) #'(lambda (n) (+ n (expt 2 70))))
    (unwind-protect (wr-uses 3) (setf (symbol-function 'wr-inc) old)))
  (:error "1180591620717411303427 is not of type (SIGNED-BYTE 64).") :only :compiled "the word's range checked"))
