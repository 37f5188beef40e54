;;; Standard results of programs that once went wrong, one table per class:
;;; the shared helper behind each class is what the cases reach.

;; ADJUST-ARRAY: new contents or a displacement replace the old contents,
;; and nothing is written into the array displaced to; :FILL-POINTER NIL
;; asks for no change.
(:cases
 ((let ((c (vector 1 2 3 4 5 6 7 8)))
    (list (adjust-array (vector 'a 'b 'c 'd) 3 :displaced-to c :displaced-index-offset 2) c))
  (#(3 4 5) #(1 2 3 4 5 6 7 8)))
 ((adjust-array (vector 'a 'b) 3 :initial-contents '(1 2 3)) #(1 2 3))
 ((adjust-array (make-array '(2 2) :initial-element 0) '(2 3) :initial-contents '((1 2 3) (4 5 6)))
  #2a((1 2 3) (4 5 6)))
 ((adjust-array (vector 'a 'b) 3 :initial-element 'z) #(a b z))
 ((adjust-array (vector 1 2) 3 :fill-pointer nil) #(1 2 nil))
 ((let ((v (make-array 4 :fill-pointer 1 :initial-element 7)))
    (list (fill-pointer (adjust-array v 6 :fill-pointer nil)) (length v)))
  (1 1))
 ((adjust-array (vector 1 2) 3 :fill-pointer 2)
  (:error ":fill-pointer specified for array with no fill pointer")))

;; SETF methods find the local macros of the environment they are given,
;; also through a global macro that expands with it.
(defmacro conf-expand-in (f &environment e) (macroexpand f e))
(define-modify-macro conf-appendf (&rest lists) append)
(:cases
 ((macrolet ((%m (z) z)) (let ((x 1)) (incf (conf-expand-in (%m x))) x)) 2)
 ((macrolet ((%m (z) `(car ,z)))
    (let ((l (list 1))) (setf (conf-expand-in (%m l)) 5) (push 0 (conf-expand-in (%m l))) l))
  ((0 . 5))))

;; The package iteration macros have one block NIL around the whole
;; iteration, the result form included.
(:cases
 ((do-all-symbols (x :bad) (return :good)) :good)
 ((do-symbols (x "KEYWORD" :bad) (return :good)) :good)
 ((do-external-symbols (x "LISP" :bad) (return :good)) :good)
 ((do-symbols (x "KEYWORD" (return (list :result x)))) (:result nil))
 ((do-all-symbols (x (list :result x))) (:result nil))
 ((let ((n 0)) (do-external-symbols (x "KEYWORD") (incf n)) (> n 10)) t))

;; Keyword arguments: an unknown keyword is an error naming it, unless
;; :ALLOW-OTHER-KEYS is true; the leftmost of a repeated keyword wins.
(:cases
 ((intersection nil nil :bad t) (:error "The keyword :BAD is not allowed."))
 ((union nil nil :test #'eq :test-not #'eq) (:error "Both :TEST and :TEST-NOT are specified."))
 ((nset-difference nil nil :bad t) (:error "The keyword :BAD is not allowed."))
 ((intersection '(1) '(1) :bad t :allow-other-keys t) (1))
 ((set-difference nil '(1) :key #'1+) nil)
 ((parse-integer "123" :bogus 'foo) (:error "The keyword :BOGUS is not allowed."))
 ((parse-integer "123" :bogus 'foo :allow-other-keys t) (:values 123 3))
 ((parse-integer "1234" :end 3 :end 1) (:values 123 3))
 ((write-to-string 1 :foo 'bar) (:error "The keyword :FOO is not allowed."))
 ((write-to-string 10 :base 2 :base 8) "1010")
 ((runner:output-of (write-string "abcd" *standard-output* :end 2 :end 1)) "ab")
 ((write-line "x" *standard-output* :stort 1) (:error "The keyword :STORT is not allowed."))
 ((open "/nonexistent" :derection :input) (:error "The keyword :DERECTION is not allowed.")))

;; The mapping functions walk their lists as ENDP does (compiled code checks
;; so at safety 2).
(:cases
 ((funcall 'mapcar #'identity 1) (:error "1 is not of type LIST."))
 ((funcall 'mapc #'identity '(1 2 . 3)) (:error "3 is not of type LIST."))
 ((funcall 'maplist #'identity '(1 . 2)) (:error "2 is not of type LIST."))
 ((funcall 'mapcan #'list '(1) 5) (:error "5 is not of type LIST."))
 ((locally (declare (optimize (safety 2))) (mapcar #'identity 1)) (:error "1 is not of type LIST."))
 ((locally (declare (optimize (safety 2))) (mapc #'identity '(1 2 . 3)))
  (:error "3 is not of type LIST."))
 ((mapcar #'+ '(1 2) '(10)) (11)))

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

;; Association lists: a NIL element is passed over, by the -IF searches too.
(:cases
 ((assoc-if #'null '((a . 1) nil (nil . 2))) (nil . 2))
 ((assoc-if-not #'identity '((a . 1) nil (nil . 2))) (nil . 2))
 ((rassoc-if #'null '((a . 1) nil (2))) (2))
 ((rassoc-if-not #'identity '((a . 1) nil (2))) (2))
 ((assoc-if #'oddp '(nil (2 . a) (3 . b))) (3 . b))
 ((assoc 3 '(nil (3 . c)) :test #'(lambda (x y) (eql x y))) (3 . c)))

;; Places: subforms from left to right, a default evaluated and ignored,
;; the value of SETF the new value.
(:cases
 ((let ((h (make-hash-table))) (list (setf (gethash 'a h 0) 1) (gethash 'a h))) (1 1))
 ((let ((h (make-hash-table)) (n 0)) (setf (gethash 'a h (incf n)) 1) n) 1)
 ((let ((h (make-hash-table))) (incf (gethash 'a h 10)) (gethash 'a h)) 11)
 ((let ((s (copy-seq "abcd"))) (list (setf (subseq s 0 2) "xy") s)) ("xy" "xycd"))
 ((let ((l nil) (x (list nil))) (push (progn (push 1 l) 'a) (car (progn (push 2 l) x))) l) (2 1))
 ((let ((l nil) (x (list nil)))
    (pushnew (progn (push 1 l) 'a) (car (progn (push 2 l) x)) :test (progn (push 3 l) #'eq)) l)
  (3 2 1))
 ((let ((l nil) (x (list (list :a 1))))
    (remf (car (progn (push 1 l) x)) (progn (push 2 l) :a)) (list l x))
  ((2 1) (nil)))
 ((let ((l nil))
    (setf (get (progn (push 1 l) 'conf-sym) (progn (push 2 l) 'ind) (progn (push 3 l) 0))
          (progn (push 4 l) 5))
    (list l (get 'conf-sym 'ind)))
  ((4 3 2 1) 5))
 ((runner:output-of (get 'conf-sym 'no-such-ind (progn (princ "d") 2))) "d")
 ;; the place is read after the other arguments are evaluated
 ((let ((c (list (list :a 1 :b 2))))
    (list (remf (car c) (progn (setf (car c) (list :a 3)) :a)) c))
  (t (nil)))
 ((let ((c (list 0))) (list (incf (car c) (setf (car c) 1)) c)) (2 (2)))
 ((let ((c (list 5))) (list (decf (car c) (progn (setf (car c) 1) 1)) c)) (0 (0)))
 ((let ((c (list (list 1)))) (list (conf-appendf (car c) (progn (setf (car c) (list 0)) '(2))) c))
  ((0 2) ((0 2))))
 ((let ((l (list nil)) (i 0)) (push (incf i) (car (progn (incf i 10) l))) (list i l)) (11 ((1)))))

;; Types: arrays keep the element type they store; SUBTYPEP compares array
;; element types as stored and integer bounds as the integers they admit.
(:cases
 ((type-of (aref (make-array 2 :element-type 'short-float :initial-element 1.5s0) 0)) short-float)
 ((subtypep '(vector character) 'string) (:values t t))
 ((subtypep 'string '(array character (*))) (:values t t))
 ((subtypep '(vector fixnum) 'string) (:values nil t))
 ((subtypep '(integer (9)) '(integer 10)) (:values t t))
 ((subtypep '(integer 10) '(integer (9))) (:values t t))
 ((subtypep '(integer 9) '(integer (9))) (:values nil t))
 ((subtypep '(integer 0 (10)) '(integer 0 9)) (:values t t))
 ((subtypep '(integer (9) (10)) 'symbol) (:values t t))
 ((subtypep '(integer (0)) '(rational 1)) (:values t t))
 ((typep 1 '(values fixnum)) (:error "The type (VALUES FIXNUM) is not allowed in TYPEP.")))

;; Sequences of a requested type, and the test's argument order.
(:cases
 ((make-sequence 'cons 2) (nil nil))
 ((make-sequence 'null 0) nil)
 ((make-sequence 'null 1) (:error "A sequence of type NULL cannot have 1 elements."))
 ((make-sequence 'cons 0) (:error "A sequence of type CONS cannot have 0 elements."))
 ((make-sequence '(vector * 4) 3) (:error "A sequence of type (VECTOR * 4) cannot have 3 elements."))
 ((make-sequence '(vector * 3) 3 :initial-element 1) #(1 1 1))
 ((make-sequence '(array t (2 2)) 4) (:error "(ARRAY T (2 2)) is not a sequence type."))
 ((concatenate '(vector * 2) '(a) '(b)) #(a b))
 ((list (coerce #(1 2) 'cons) (coerce "" 'null)) ((1 2) nil))
 ((coerce #(1 2) '(vector * 3)) (:error "A sequence of type (ARRAY * (3)) cannot have 2 elements."))
 ((let ((r nil))
    (set-exclusive-or '(1) '(2) :test #'(lambda (a b) (push (list a b) r) nil))
    (nreverse r))
  ((1 2) (1 2)))
 ((set-exclusive-or '(3) '(1 5) :test #'<) (1))
 ((nset-exclusive-or (list 3) (list 1 5) :test #'<) (1)))

;; Smaller ones.
(:cases
 ((ldiff '(1 2 . 3) 3) (1 2))
 ((ldiff '(1 2 . 3) 4) (1 2 . 3))
 ((tailp 3 '(1 2 . 3)) t)
 ((tailp nil '(1 2)) t)
 ((butlast '(1 2 . 3)) (1))
 ((nbutlast (list* 1 2 3)) (1))
 ((butlast 5) (:error "5 is not of type LIST."))
 ((nconc (list* 1 2 3) (list 4)) (1 2 4))
 ((nconc 5 (list 4)) (:error "5 is not of type LIST."))
 ((string-capitalize "hello 3world a3b x-y") "Hello 3world A3b X-Y")
 ((list (phase 0) (phase 0.0) (phase 1)) (0 0.0 0.0))
 ((progn (eval '(let ((x 1)) (defmacro conf-mac-in-let () x))) (eval '(conf-mac-in-let))) 1)
 ((progn (deftype conf-blk () (return-from conf-blk 'integer)) (typep 1 'conf-blk)) t)
 ((adjustable-array-p 10) (:error "Not an array 10"))
 ((adjustable-array-p (vector)) t)
 ((proclaim '(special . x)) (:error "(SPECIAL . X) is an illegal declaration form."))
 ((runner:output-of (proclaim '(optimize (speed 9))))
  "Warning: The OPTIMIZE proclamation (SPEED 9) is illegal.")
 ((values-list 1) (:error "1 is not of type LIST."))
 ((values-list '(1 . 2)) (:error "2 is not of type LIST."))
 ;; (the expansion signals, so the form is expanded when the case runs)
 ((eval '(defstruct conf-bad-slots (1 2))) (:error "(1 2) is an illegal structure slot description."))
 ((eval '(defstruct conf-bad-slots nil)) (:error "NIL is an illegal structure slot description.")))
