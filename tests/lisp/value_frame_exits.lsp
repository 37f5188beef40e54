;;; Leaving the argument forms of MULTIPLE-VALUE-CALL or the forms of
;;; MULTIPLE-VALUE-PROG1 by RETURN-FROM, GO or a jump of a test: the code
;;; after the exit calls functions with several arguments, which must not
;;; land on the arguments it has already put on the stack.

(:cases
 ((let ((a 0))
    (list (block b (multiple-value-call #'min (return-from b 0) 1))
          (make-array '(3 2) :element-type 'fixnum :initial-element (+ -5 (mod a 4294967296)))))
  (0 #2A((-5 -5) (-5 -5) (-5 -5))))
 ((let ((a 3))
    (+ (block b (multiple-value-call #'+ (floor a 2) (if (> a 2) (return-from b 10) 1)))
       (let ((v (make-array 3 :element-type 'fixnum :initial-element (mod a 4294967296))))
         (aref v 2))))
  13)
 ((let ((a 3) (n 0))
    (tagbody
       (multiple-value-prog1 (values 1 2) (when (> a 2) (go out)) (setq n -1))
     out)
    (list n (make-array 2 :initial-element (mod a 4294967296)) (list a a a)))
  (0 #(3 3) (3 3 3)))
 ;; the exit as the test of an IF
 ((let ((a 3))
    (list (if (block b (multiple-value-call #'list (return-from b (> a 2)) 1)) 'yes 'no)
          (make-array 2 :initial-element (mod a 4294967296))))
  (yes #(3 3)))
 ;; several values through the frame still arrive whole
 ((let ((a 3))
    (list (multiple-value-list
           (block b (multiple-value-call #'list (return-from b (values a 4 5)) 1)))
          (make-array 2 :initial-element (mod a 4294967296))))
  ((3 4 5) #(3 3))))
