;;; Calls between a file's own functions and FUNCALL of them, and the
;;; non-local exits that leave through such calls.  Compiled, a function of
;;; only required arguments is called in C through its native entry while
;;; its link cell holds it, and gives its first value as the C result; a
;;; FUNCALL of a value-stack function on a few arguments calls its entry in
;;; line.  Each case takes the first value where only that one is wanted,
;;; and leaves by THROW, RETURN-FROM or GO across the calls.

(defvar *ce-special* 'outer)

(defun ce-fib (n) (declare (fixnum n)) (if (< n 2) n (+ (ce-fib (- n 1)) (ce-fib (- n 2)))))
(defun ce-two (x) (values x (list x)))
(defun ce-none (x) (declare (ignore x)) (values))
(defun ce-pass (x) (ce-two x))
(defun ce-caught (x) (catch 'ce (ce-thrower x) 'not-thrown))
(defun ce-thrower (x) (throw 'ce (list 'thrown x)))
(defun ce-first (x) (let ((v (ce-two x))) v))
(defun ce-when (x) (if (ce-none x) 'some 'none))
(defun ce-sum (x) (let ((a (ce-fib x)) (b (ce-fib (+ x 1)))) (+ a b)))
(defun ce-special-value (x) (declare (ignore x)) *ce-special*)
(defun ce-bound (x) (let ((*ce-special* x)) (ce-special-value x)))
(defun ce-arity (&rest args) (length args))
(defun ce-add (a b c d) (+ a b c d))
(defun ce-funcall-each (f args)
  (let ((r nil))
    (dolist (a args r)
      (let ((v (funcall f a)))
        (push v r)))))
(defun ce-funcall-n (f)
  (let ((r0 (funcall f)) (r1 (funcall f 1)) (r2 (funcall f 1 2)) (r3 (funcall f 1 2 3))
        (r4 (funcall f 1 2 3 4)) (r5 (funcall f 1 2 3 4 5)))
    (list r0 r1 r2 r3 r4 r5)))
(defun ce-funcall-value (f x) (let ((v (funcall f x))) v))
(defun ce-throw-through-protect (f)
  (let ((log nil))
    (list (catch 'ce
            (unwind-protect (funcall f 'ce) (push 'cleaned log)))
          log)))
(defun ce-throw-through-binding (f)
  (list (catch 'ce (let ((*ce-special* 'inner)) (funcall f 'ce))) *ce-special*))
(defun ce-outer-catcher (f)
  (catch 'ce (list 'outer (catch 'other (let ((v (funcall f 'ce))) v)))))
(defun ce-same-tag (f)
  (catch 'ce (list 'outer (catch 'ce (let ((v (funcall f 'ce))) v)) 'after)))
(defun ce-block-exit (n)
  (block b
    (let ((f #'(lambda (x) (when (> x 2) (return-from b (list 'left x))) x)))
      (dotimes (i n 'finished) (let ((v (funcall f i))) v)))))
(defun ce-go-exit ()
  (let ((k 0))
    (tagbody
     again
       (incf k)
       (let ((f #'(lambda () (when (< k 3) (go again)) k)))
         (let ((v (funcall f))) v)))
    k))
(defun ce-many (f n)
  (let ((s 0))
    (dotimes (i n s) (let ((v (funcall f i))) (setq s (+ s v))))))

(:cases
 ;; the first value of a native entry, taken in C, and all of them on the stack
 ((list (ce-fib 20) (ce-first 5) (ce-when 1) (ce-sum 10)) (6765 5 none 144))
 ((multiple-value-list (ce-pass 3)) (3 (3)))
 ((multiple-value-list (ce-none 3)) nil)
 ((list (ce-caught 7) (ce-bound 'inner) *ce-special*) ((thrown 7) inner outer))
 ;; a redefined callee is reached through its link cell, its values read
 ;; from the stack; the native entry is taken again once it is back
 ((let ((old (symbol-function 'ce-none)))
    (setf (symbol-function 'ce-none) #'(lambda (x) x))
    (prog1 (list (ce-when 1) (ce-when nil))
      (setf (symbol-function 'ce-none) old)))
  (some none))
 ((list (ce-when 1) (progn (si::use-fast-links nil) (prog1 (ce-sum 10) (si::use-fast-links t)))) (none 144))
 ;; FUNCALL of a value-stack function on each count, and of other kinds
 ((ce-funcall-n #'ce-arity) (0 1 2 3 4 5))
 ((ce-funcall-n #'(lambda (&rest r) (reverse r))) (nil (1) (2 1) (3 2 1) (4 3 2 1) (5 4 3 2 1)))
 ((list (ce-funcall-value #'ce-two 'a) (ce-funcall-value #'ce-none 'a) (ce-funcall-value 'ce-first 'b)
        (ce-funcall-value #'car '(c)))
  (a nil b c))
 ((ce-funcall-each #'ce-fib '(1 2 3 10)) (55 2 1 1))
 ((ce-many #'ce-fib 15) 986)
 ((ce-funcall-value #'(lambda (x) (ce-add x x x x)) 4) 16)
 ;; exits across a FUNCALL: cleanups, special bindings, the innermost
 ;; catcher of the tag, a block and a tagbody of the caller
 ((ce-throw-through-protect #'(lambda (tag) (throw tag 'thrown))) (thrown (cleaned)))
 ((ce-throw-through-protect #'ce-thrower) ((thrown ce) (cleaned)))
 ((ce-throw-through-binding #'(lambda (tag) (throw tag *ce-special*))) (inner outer))
 ((ce-outer-catcher #'(lambda (tag) (throw tag 'to-outer))) to-outer)
 ((ce-same-tag #'(lambda (tag) (throw tag 'inner))) (outer inner after))
 ((list (ce-block-exit 2) (ce-block-exit 10) (ce-go-exit)) (finished (left 3) 3))
 ;; after every exit the caller's stack is as it was: a long run of calls
 ;; that leave by THROW still adds up
 ((let ((s 0))
    (dotimes (i 2000 s)
      (setq s (+ s (ce-funcall-value #'(lambda (x) (second (catch 'ce (ce-thrower x) 0))) i)
                 (second (ce-caught i))))))
  3998000))
