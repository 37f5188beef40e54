;;; FRPOLY: powers of the polynomial x+y+z+1 on a recursive sparse
;;; representation (a number, or a variable and its terms as pairs of
;;; exponent and coefficient polynomial, highest exponent first), with
;;; coefficients that stay fixnums, that grow into bignums, and floats.

(defparameter *bench-sizes* '((15 120) (5 1)))

(defun var-rank (v) (case v (x 3) (y 2) (t 1)))

;; P is a polynomial in a variable that Q does not contain.
(defun above (p q) (or (numberp q) (> (var-rank (car p)) (var-rank (car q)))))

(defun pzerop (p) (and (numberp p) (zerop p)))

(defun make-poly (var terms)
  (cond ((null terms) 0)
        ((and (null (cdr terms)) (eql (caar terms) 0)) (cdar terms))
        (t (cons var terms))))

(defun terms+ (a b)
  (cond ((null a) b)
        ((null b) a)
        ((> (caar a) (caar b)) (cons (car a) (terms+ (cdr a) b)))
        ((< (caar a) (caar b)) (cons (car b) (terms+ a (cdr b))))
        (t (let ((c (p+ (cdar a) (cdar b))))
             (if (pzerop c)
                 (terms+ (cdr a) (cdr b))
                 (cons (cons (caar a) c) (terms+ (cdr a) (cdr b))))))))

(defun p+ (p q)
  (cond ((and (numberp p) (numberp q)) (+ p q))
        ((and (consp p) (consp q) (eq (car p) (car q)))
         (make-poly (car p) (terms+ (cdr p) (cdr q))))
        ((and (consp p) (above p q)) (make-poly (car p) (terms+ (cdr p) (list (cons 0 q)))))
        (t (p+ q p))))

(defun terms*coef (terms e c)
  (let ((r nil))
    (dolist (term terms (nreverse r))
      (let ((product (p* (cdr term) c)))
        (unless (pzerop product) (push (cons (+ e (car term)) product) r))))))

(defun p* (p q)
  (cond ((and (numberp p) (numberp q)) (* p q))
        ((and (consp p) (consp q) (eq (car p) (car q)))
         (let ((r 0))
           (dolist (term (cdr p) r)
             (setq r (p+ r (make-poly (car p) (terms*coef (cdr q) (car term) (cdr term))))))))
        ((and (consp p) (above p q)) (make-poly (car p) (terms*coef (cdr p) 0 q)))
        (t (p* q p))))

(defun pexpt (p n)
  (cond ((= n 0) 1)
        ((evenp n) (let ((h (pexpt p (floor n 2)))) (p* h h)))
        (t (p* p (pexpt p (- n 1))))))

(defun value-at-one (p)
  (if (numberp p) p (let ((s 0)) (dolist (term (cdr p) s) (setq s (+ s (value-at-one (cdr term))))))))

(defun term-count (p)
  (if (numberp p) 1 (let ((s 0)) (dolist (term (cdr p) s) (setq s (+ s (term-count (cdr term))))))))

(defun bench-run (size)
  (let* ((r (p+ '(x (1 . 1)) (p+ '(y (1 . 1)) (p+ '(z (1 . 1)) 1))))
         (r2 (p* r 100000000000))
         (r3 (p* r 1.0d0))
         (n (car size))
         (result nil))
    (dotimes (i (cadr size) result)
      (let ((a (pexpt r n)) (b (pexpt r2 n)) (c (pexpt r3 n)))
        (setq result (list (term-count a) (value-at-one a)
                           (term-count b) (value-at-one b)
                           (term-count c) (value-at-one c)))))))

;; (x+y+z+1)^n has C(n+3, 3) terms and sums to 4^n at x = y = z = 1.
(defun bench-check (size r)
  (let* ((n (car size))
         (terms (/ (* (+ n 1) (+ n 2) (+ n 3)) 6)))
    (and (= (nth 0 r) terms) (= (nth 1 r) (expt 4 n))
         (= (nth 2 r) terms) (= (nth 3 r) (* (expt 4 n) (expt 100000000000 n)))
         (= (nth 4 r) terms) (< (abs (- (nth 5 r) (expt 4 n))) 1d-3))))
