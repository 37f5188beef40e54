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
