;;; FORMAT's iterations, ~? and the argument motions inside them read a
;;; list's elements in place, so a list longer than the value stack is
;;; formatted as a loop would print it; backing up one argument, as ~:P and
;;; ~@[ do, costs no walk along the list.

(defvar *long* (let ((r nil)) (dotimes (i 300000 r) (push i r))))
(defvar *ones* (make-list 300000 :initial-element 1))
(defun ends (s) (list (length s) (subseq s 0 12) (subseq s (- (length s) 12))))

(:cases
 ((ends (format nil "~{~a~^,~}" *long*)) (1988889 "299999,29999" ",5,4,3,2,1,0"))
 ((ends (format nil "~:{~a~299999@*/~a;~}" (list *long* *long*))) (18 "299999/0;299" "/0;299999/0;"))
 ((length (format nil "~:{~a~}" (make-list 300000 :initial-element '(1 2)))) 300000)
 ((ends (format nil "~{~a~:p ~}" (let ((r nil)) (dotimes (i 300000 r) (push (1+ (mod i 2)) r)))))
  (750000 "2s 1 2s 1 2s" "1 2s 1 2s 1 "))
 ((ends (format nil "~{~@[~a~]~}" (let ((r nil)) (dotimes (i 300000 r) (push (if (evenp i) nil i) r)))))
  (844445 "299999299997" "715131197531"))
 ((ends (format nil "~{~a~:*~a~}" (subseq *long* 0 100000))) (1200000 "299999299999" "200000200000"))
 ((ends (format nil "~{~(~a~)~}" (make-list 300000 :initial-element 'x))) (300000 "xxxxxxxxxxxx" "xxxxxxxxxxxx"))
 ((ends (format nil "~{~<~a~>~}" (subseq *long* 0 100000))) (600000 "299999299998" "200001200000"))
 ((ends (format nil "~{~@{~a~}~}" *ones*)) (300000 "111111111111" "111111111111"))
 ((format nil "~?" "~299999@*~a" *long*) "0")
 ((format nil "~{~#[~;last ~a~:;~*~]~}" *long*) "last 0")
 ((format nil "~:@{~299999@*~a~}" *long*) "0")
 ((format nil "~5{~a~}" *long*) "299999299998299997299996299995")
 ((format nil "~{~a~}" '(1 2 . 3)) (:error "3 is not of type LIST."))
 ((format nil "~:{~a~}" '((1) 2)) (:error "2 is not of type LIST."))
 ((let ((l (list 1 2))) (setf (cddr l) l) (format nil "~{~a~}" l)) (:error "Format error: circular argument list.
      V
\"~{~a~}\"
"))
 ((let ((l (list 1))) (setf (cdr l) l) (format nil "~:@{~a~}" l)) (:error "Format error: circular argument list.
        V
\"~:@{~a~}\"
")))
