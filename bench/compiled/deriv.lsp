;;; DERIV: symbolic differentiation of a polynomial given as a list
;;; expression, without simplification: mostly consing and dispatch on
;;; the operator.

(defparameter *bench-sizes* '(3000000 10))

(defun deriv-list (l)
  (if (null l) nil (cons (deriv (car l)) (deriv-list (cdr l)))))

(defun deriv (e)
  (cond ((atom e) (if (eq e 'x) 1 0))
        ((eq (car e) '+) (cons '+ (deriv-list (cdr e))))
        ((eq (car e) '-) (cons '- (deriv-list (cdr e))))
        ((eq (car e) '*)
         ;; d(uvw..) = uvw.. * (u'/u + v'/v + ...)
         (list '* e (cons '+ (mapcar #'(lambda (f) (list '/ (deriv f) f)) (cdr e)))))
        ((eq (car e) '/)
         (list '- (list '/ (deriv (cadr e)) (caddr e))
               (list '/ (cadr e) (list '* (caddr e) (caddr e) (deriv (caddr e))))))
        (t (error "No derivative of ~s" e))))

(defparameter *expr* '(+ (* 3 x x) (* a x x) (* b x) 5))

(defun bench-run (n)
  (let ((r nil))
    (dotimes (i n r)
      (setq r (deriv *expr*)))))

(defun bench-check (n r)
  (declare (ignore n))
  (equal r '(+ (* (* 3 x x) (+ (/ 0 3) (/ 1 x) (/ 1 x)))
               (* (* a x x) (+ (/ 0 a) (/ 1 x) (/ 1 x)))
               (* (* b x) (+ (/ 0 b) (/ 1 x)))
               0)))
