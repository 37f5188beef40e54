;;; Complexes of double floats and the types of undeclared LET variables
;;; taken from their values: the values compiled code computes unboxed are
;;; those of the generic functions, to the sign of a zero part, and a
;;; variable that may hold a value of another type keeps its objects.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

;; The compiler types the variables of the LET or LET* FORM get in pass 1.
(defun let-types (form)
  (in-file (let ((*standard-output* (make-broadcast-stream)))
             (mapcar #'compiler::var-type (caddr (compiler::c1expr form))))))

(defmacro clobber () '(setq x :gone))

;; Minus zero, made at run time.
(defvar *-0* (- (read-from-string "0d0")))

(defun orbit (re im n)
  (declare (double-float re im) (fixnum n))
  (let ((c (complex re im)) (z (complex 0d0 0d0)) (k 0))
    (declare (fixnum k))
    (loop
      (when (or (= k n) (> (+ (* (realpart z) (realpart z)) (* (imagpart z) (imagpart z))) 4d0))
        (return (list k z)))
      (setq z (+ (* z z) c) k (+ k 1)))))

(defun mixed (x n)
  (declare (double-float x) (fixnum n))
  (let ((z (complex x (- x))))
    (list (setq z (+ z x)) (setq z (- x z)) (setq z (* z n)) (setq z (- z n))
          (setq z (* x z)) (setq z (- z)) (realpart z) (imagpart z)
          (realpart x) (imagpart x))))

(defun square (re im)
  (declare (double-float re im))
  (let ((z (complex re im)))
    (setq z (* z z))
    z))

(defun scaled (x)
  (declare (double-float x))
  (let ((y (* x 1d0)) (z (complex x 1d0)))
    (setq y (* y 1d0) z (* z 1d0))
    (list y (realpart z) z)))

;; 1+ and 1- leave an imaginary part as it is.
(defun steps (m)
  (declare (double-float m))
  (let ((x 0.5d0) (z (complex 1d0 m)))
    (incf x)
    (setq z (1- z) z (1+ z))
    (list x (1- x) z (1+ (* z z)))))

;; PSETQ keeps the old values unboxed while it assigns.
(defun swapped (x y)
  (declare (double-float x y))
  (let ((a (complex x y)) (b (complex y x)))
    (psetq a (+ b b) b a)
    (list a b (progn (psetq b a a b) b))))

;; Declared parameters, optional, keyword and of a local function, and a
;; function proclaimed to take and give complexes, which are passed as
;; objects.
(proclaim '(ftype (function ((complex double-float) double-float) (complex double-float)) scale))
(defun scale (z x) (* z x))

(defun parameters (a &optional (z (complex a a)) &key (w (complex 1d0 1d0)))
  (declare (double-float a) (type (complex double-float) z w))
  (flet ((sq (z) (declare (type (complex double-float) z)) (* z z)))
    (let ((v (scale z a)))
      (setq v (scale v 2d0))
      (list (* z w) (+ z a) (sq w) v))))

;; Complexes bound and assigned by MULTIPLE-VALUE-BIND and -SETQ.
(defun two (a) (values (complex a a) (complex a (- a))))
(defun valued (a)
  (declare (double-float a))
  (multiple-value-bind (z w) (two a)
    (declare (type (complex double-float) z w))
    (list (* z w) (multiple-value-setq (z w) (two (* a 2))) z w (+ z w))))

(:cases
 ;; The orbit of the Mandelbrot set, its variables undeclared.
 ((list (orbit -0.5d0 0.5d0 50) (orbit 0.3d0 0.6d0 200) (orbit 1d0 1d0 10))
  ((50 #C(-0.3600695946946244 0.401207515456113))
   (15 #C(-3.4913856308027826 -0.20895966222743623)) (2 #C(1.0 3.0))))
 ;; A double float is a complex with the imaginary part 0.0, a fixnum one
 ;; converted to a double; a zero imaginary part stays.
 ((mixed 1.5d0 2)
  (#C(3.0 -1.5) #C(-1.5 1.5) #C(-3.0 3.0) #C(-5.0 3.0) #C(-7.5 4.5) #C(7.5 -4.5) 7.5 -4.5 1.5 0.0))
 ((list (square 1d0 0d0) (square *-0* 0d0) (square 0d0 *-0*) (square 1d0 *-0*) (square -2d0 *-0*))
  (#C(1.0 0.0) #C(0.0 -0.0) #C(0.0 -0.0) #C(1.0 -0.0) #C(4.0 0.0)))
 ((square 1d300 1d300) (:error "Floating-point overflow."))
 ((let ((z (complex 1d0 0d0)) (w (complex 0d0 1d0)))
    (setq z (* z z) w (* w w))
    (list (= z 1d0) (= z (complex 1d0 0d0)) (= z w) (/= z w) (/= z z) (= 1d0 z) (= w -1d0) (= -1d0 w)
          (= z 2d0) (= (complex 1d0 1d0) z)))
  (t t nil t nil t t t nil nil))
 ;; A zero keeps its sign out of unboxed doubles too, and a constant zero
 ;; of either sign is its own.
 ((scaled *-0*) (-0.0 -0.0 #C(-0.0 1.0)))
 ((list 0d0 -0d0 (let ((x -0d0)) (setq x (* x 1d0)) x)) (0.0 -0.0 -0.0))
 ;; Values of another type: none is typed.
 ((let ((z (complex 1d0 1d0))) (setq z (* z z)) (setq z 5) z) 5)
 ((let ((x 1d0) (y (complex 0d0 1d0))) (psetq x y y x) (list x y)) (#C(0.0 1.0) 1.0))
 ((let ((x 1d0)) (multiple-value-setq (x) (floor 7 2)) x) 3)
 ((let ((x 1d0)) (clobber) x) :gone)
 ((let* ((z (complex 1d0 1d0)) (w (setq z 7))) (list z w)) (7 7))
 ((let ((z (complex 1d0 2d0)))
    (let ((f #'(lambda () (setq z (* z z)))))
      (funcall f) (funcall f) z))
  #C(-7.0 -24.0))
 ((let ((x 1d0)) (incf x 2) (let ((x 'a)) (setq x 'b)) (setq x (* x x)) x) 9.0)
 ((let ((n 0)) (dolist (l '((1 2) (3))) (setq n (length l))) n) 1)
 ((do ((x 0d0 (+ x 0.5d0)) (i 0 (1+ i))) ((= i 4) x)) 2.0)
 ((steps *-0*) (1.5 0.5 #C(1.0 -0.0) #C(2.0 -0.0)))
 ((swapped 1d0 2d0) (#C(4.0 2.0) #C(1.0 2.0) #C(4.0 2.0)))
 ((list (parameters 2d0) (parameters 1d0 #c(2d0 2d0) :w #c(0d0 1d0)))
  ((#C(0.0 4.0) #C(4.0 2.0) #C(0.0 2.0) #C(8.0 8.0))
   (#C(-2.0 2.0) #C(3.0 2.0) #C(-1.0 0.0) #C(4.0 4.0))))
 ((valued 1d0) (#C(2.0 0.0) #C(2.0 2.0) #C(2.0 2.0) #C(2.0 -2.0) #C(4.0 0.0))))

(:cases
 ((let-types '(let ((z (complex 0d0 0d0)) (c (complex 1d0 2d0)) (k 0))
               (setq z (+ (* z z) c) k (+ k 1))))
  (compiler::complex-long-float compiler::complex-long-float t))
 ((let-types '(let ((x 0d0) (y 0d0) (n 0)) (setq x (+ x 1) n (length '(1)))))
  (compiler::long-float compiler::long-float fixnum))
 ;; A variable bound to a double-float constant and never assigned is of its
 ;; type; it stands for the constant, whose object it is wherever an object
 ;; is wanted.
 ((let-types '(let ((x 0.5d0) (y 1) (z 'a)) (list x y z)))
  (compiler::long-float t t))
 ((let ((x 0.5d0)) (let* ((y 2.5d0)) (list (eq x x) (eq y y) (* x y) (+ x 1) x)))
  (t t 1.25 1.5 0.5))
 ((let-types '(let ((x 0d0) (z (complex 0d0 1d0)) (w 1d0))
               (incf x) (decf z) (setq w (if (> x 1) (progn (print x) 2d0) x))))
  (compiler::long-float compiler::complex-long-float compiler::long-float))
 ((let-types '(let ((x 0d0)) (setq x (if (> x 1) 2d0 1)))) (t))
 ((let-types '(let ((x 1d0) (y 2d0)) (psetq x y y x)))
  (compiler::long-float compiler::long-float))
 ((let-types '(let ((x 1d0) (y 2d0)) (psetq x y y 'a)))
  (t t))
 ((let-types '(let ((x 1d0)) (clobber)))
  (t))
 ((let-types '(let ((x 1d0)) (flet ((f () (setq x 'a))) (f))))
  (t))
 ;; Forms that pass 1 rejects are looked at without an error.
 ((let-types '(let ((x 1d0)) (let ((y . 2)) y) (flet ((f . 3)) 1) (setq x 2d0)))
  (compiler::long-float))
 ((let-types '(let ((x 0d0)) (do ((i 0 (1+ i))) ((= i 3)) (setq x (+ x 1d0)))))
  (compiler::long-float))
 ((let-types '(let ((x (* 2d0 2d0))) (function (lambda () x))))
  (t))
 ((let-types '(let* ((x (* 2d0 2d0)) (y (* x x))) (setq y x)))
  (compiler::long-float compiler::long-float))
 ;; A later binding of LET* is a variable of its own, of the type of its
 ;; value, which is the first's; not where the later one is assigned.
 ((let-types '(let* ((x (* 2d0 2d0)) (y x)) (setq x y)))
  (compiler::long-float compiler::long-float))
 ((let-types '(let* ((x (* 2d0 2d0)) (y x)) (setq y 'a) (setq x y)))
  (t t))
 ((mapcar #'compiler::type-filter '((complex double-float) (complex single-float) (complex fixnum) complex))
  (compiler::complex-long-float compiler::complex-long-float t t)))
