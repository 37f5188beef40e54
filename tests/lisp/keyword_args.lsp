;;; Keyword arguments of the library and kernel functions: an unknown
;;; keyword is an error naming it, unless :ALLOW-OTHER-KEYS is true; the
;;; leftmost of a repeated keyword wins.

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

;;; A compiled function's own keywords, whether a few keys are matched
;;; against a few pairs or many keys against many: the first of a repeated
;;; key wins, :ALLOW-OTHER-KEYS NIL allows nothing and is itself unknown,
;;; the first unknown keyword or the last non-keyword is named.
(defun kw-few (&key a (b 'bd b-p)) (list a b b-p))
(defmacro def-kw-many ()
  (let ((pads (let ((l nil)) (dotimes (i 38 l) (push (intern (format nil "PAD~d" i)) l)))))
    `(defun kw-many (&key a (b 'bd b-p) ,@pads) (declare (ignore ,@pads)) (list a b b-p))))
(def-kw-many)
(dolist (f '(kw-few kw-many))
  (unless (compiled-function-p (symbol-function f))
    (let ((*load-verbose* nil)) (runner:output-of (compile f)))))
(:cases
 ((list (kw-few) (kw-few :b 2 :a 1) (kw-few :a 1 :a 2 :b nil :b 3)) ((nil bd nil) (1 2 t) (1 nil t)))
 ((list (kw-many) (kw-many :b 2 :a 1) (kw-many :a 1 :a 2 :b nil :b 3)) ((nil bd nil) (1 2 t) (1 nil t)))
 ((list (kw-few :c 1 :allow-other-keys t) (kw-many :allow-other-keys t :c 1 :allow-other-keys nil :b 2))
  ((nil bd nil) (nil 2 t)))
 ((kw-few :allow-other-keys nil :a 1) (:error "The keyword :ALLOW-OTHER-KEYS is not allowed."))
 ((kw-many :allow-other-keys nil :a 1) (:error "The keyword :ALLOW-OTHER-KEYS is not allowed."))
 ((kw-few :a 1 :d 2 :c 3) (:error "The keyword :D is not allowed."))
 ((kw-many :a 1 :d 2 :c 3) (:error "The keyword :D is not allowed."))
 ((kw-few 1 2 :d 1 'x 3) (:error "X is not a keyword."))
 ((kw-many 1 2 :d 1 'x 3) (:error "X is not a keyword."))
 ((apply #'kw-few '(:a 1 :b)) (:error "Odd number of arguments for keywords."))
 ((apply #'kw-many '(:a 1 :b)) (:error "Odd number of arguments for keywords.")))
