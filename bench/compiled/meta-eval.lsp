;;; META-EVAL: a small interpreter for a Lisp of its own, as a textbook
;;; writes one: environments are lists of frames of (name . value) pairs,
;;; procedures are closures kept as lists, special forms are told apart by
;;; a COND on the operator.  It runs a recursive Fibonacci and an insertion
;;; sort written in that Lisp.

(defparameter *bench-sizes* '((22 60) (10 3)))

(defun lookup (name env)
  (dolist (frame env (error "Unbound variable ~S" name))
    (let ((pair (assoc name frame)))
      (when pair (return pair)))))

(defun bind-params (params args)
  (mapcar #'cons params args))

(defun m-eval (x env)
  (cond ((symbolp x)
         (if (or (eq x 't) (eq x 'nil)) x (cdr (lookup x env))))
        ((atom x) x)
        ((eq (car x) 'quote) (cadr x))
        ((eq (car x) 'if)
         (if (m-eval (cadr x) env)
             (m-eval (caddr x) env)
             (m-eval (cadddr x) env)))
        ((eq (car x) 'lambda)
         (list 'closure (cadr x) (cddr x) env))
        ((eq (car x) 'let)
         (m-progn (cddr x)
                  (cons (mapcar #'(lambda (b) (cons (car b) (m-eval (cadr b) env)))
                                (cadr x))
                        env)))
        ((eq (car x) 'define)
         ;; a definition goes into the innermost frame, so that the
         ;; procedure it makes sees itself
         (let ((pair (cons (cadr x) nil)))
           (push pair (car env))
           (setf (cdr pair) (m-eval (caddr x) env))
           (cadr x)))
        ((eq (car x) 'set!)
         (setf (cdr (lookup (cadr x) env)) (m-eval (caddr x) env)))
        (t (m-apply (m-eval (car x) env)
                    (mapcar #'(lambda (a) (m-eval a env)) (cdr x))))))

(defun m-progn (body env)
  (let ((value nil))
    (dolist (form body value)
      (setq value (m-eval form env)))))

(defun m-apply (f args)
  (cond ((and (consp f) (eq (car f) 'closure))
         (m-progn (caddr f) (cons (bind-params (cadr f) args) (cadddr f))))
        ((symbolp f) (apply-primitive f args))
        (t (error "Not a procedure: ~S" f))))

(defun apply-primitive (f args)
  (case f
    (add (+ (first args) (second args)))
    (sub (- (first args) (second args)))
    (less (< (first args) (second args)))
    (kons (cons (first args) (second args)))
    (kar (car (first args)))
    (kdr (cdr (first args)))
    (null? (null (first args)))
    (t (error "Unknown primitive ~S" f))))

(defun global-env ()
  (list (mapcar #'(lambda (p) (cons p p)) '(add sub less kons kar kdr null?))))

(defparameter *m-program*
  '((define fib
      (lambda (n) (if (less n 2) n (add (fib (sub n 1)) (fib (sub n 2))))))
    (define insert
      (lambda (x l)
        (if (null? l) (kons x nil)
            (if (less x (kar l)) (kons x l) (kons (kar l) (insert x (kdr l)))))))
    (define sort
      (lambda (l) (if (null? l) nil (insert (kar l) (sort (kdr l))))))
    (define count-down
      (lambda (n acc)
        (if (less n 1) acc
            (count-down (sub n 1) (kons (sub (let ((k 7)) k) (add n n)) acc)))))))

(defun run-meta-program (n)
  (let ((env (global-env)))
    (m-progn *m-program* env)
    (list (m-eval (list 'fib n) env)
          (m-eval (list 'sort (list 'count-down (* n 4) nil)) env))))

(defun bench-run (size)
  (let ((r nil))
    (dotimes (i (cadr size) r)
      (setq r (run-meta-program (car size))))))

(defun bench-check (size r)
  (let ((n (car size)))
    (labels ((fib (k) (if (< k 2) k (+ (fib (- k 1)) (fib (- k 2))))))
      (and (= (first r) (fib n))
           (equal (second r)
                  (sort (let ((l nil)) (dotimes (i (* n 4) l) (push (- 7 (* 2 (+ i 1))) l)))
                        #'<))))))
