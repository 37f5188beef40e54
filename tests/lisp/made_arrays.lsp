;;; Arrays that MAKE-ARRAY makes in the function that uses them, with no
;;; declaration: compiled code knows each one's element type and rank from
;;; the call and reads and writes that type in line, but still tests each
;;; index and value as the generic access does, so that every element, and
;;; every error of an index outside the array or a value the array cannot
;;; hold, is what the interpreter gives.

(:cases
 ((let ((a (make-array 4 :element-type '(integer 0 1000) :initial-element 7))
        (b (make-array 4 :element-type '(integer 0 2000))))
    (dotimes (i 4) (setf (aref b i) (+ (aref a i) i 1000)))
    (list (aref b 0) (aref b 3) (reduce #'+ b)))
  (1007 1010 4034))
 ((let ((a (make-array 3 :element-type 'fixnum :initial-element -5)))
    (setf (aref a 1) most-positive-fixnum (aref a 2) most-negative-fixnum)
    (list (aref a 0) (aref a 1) (aref a 2) (+ (aref a 1) 1)))
  (-5 2147483647 -2147483648 2147483648))
 ((let ((a (make-array 3 :element-type '(signed-byte 8) :initial-element -128))
        (b (make-array 2 :element-type '(unsigned-byte 8) :initial-element 255)))
    (setf (aref a 2) 127)
    (list (aref a 0) (aref a 2) (aref b 1) (- (aref a 0) (aref b 0))))
  (-128 127 255 -383))
 ((let ((a (make-array 5 :initial-element 'p)))
    (setf (aref a 4) "four")
    (list (aref a 0) (aref a 4)))
  (p "four"))
 ((let ((b (make-array '(2 3) :element-type 'bit :initial-element 0)))
    (setf (aref b 1 2) 1)
    (list (aref b 1 2) (aref b 0 2) b))
  (1 0 #2a((0 0 0) (0 0 1))))
 ;; The rank from a LIST of dimensions, from a variable holding one, and
 ;; from a single fixnum.
 ((let* ((n 3)
         (c (make-array (list n n n) :element-type '(integer 0 1000) :initial-element 1))
         (dims (list 2 2))
         (d (make-array dims :element-type 'fixnum :initial-element 4))
         (v (make-array n :element-type 'fixnum :initial-element 9))
         (sum 0))
    (dotimes (i n) (dotimes (j n) (dotimes (k n) (setf (aref c i j k) (+ i j k)))))
    (dotimes (i n) (dotimes (j n) (dotimes (k n) (setq sum (+ sum (aref c i j k))))))
    (setf (aref d 1 0) -1 (aref v 2) 0)
    (list sum (aref c 2 2 2) (aref d 1 0) (aref d 1 1) (aref v 1) (aref v 2)))
  (81 6 -1 4 9 0))
 ;; Indices outside the array and values it cannot hold.
 ((let ((a (make-array 3 :element-type 'fixnum :initial-element 0))) (aref a 3))
  (:error "Array index 3 out of bounds for #(0 0 0)"))
 ((let ((a (make-array 3 :element-type 'fixnum :initial-element 0))) (setf (aref a -1) 2))
  (:error "Array index -1 out of bounds for #(0 0 0)"))
 ((let ((a (make-array '(2 2) :element-type '(integer 0 1000) :initial-element 0))) (aref a 1 2))
  (:error "Index 1 to array is too large"))
 ((let ((a (make-array 2 :initial-element nil))) (aref a 2))
  (:error "Array index 2 out of bounds for #(NIL NIL)"))
 ((let ((a (make-array 2 :element-type 'fixnum :initial-element 0))) (setf (aref a 0) 'seven))
  (:cerror "Expected a FIXNUM "))
 ((let ((a (make-array 2 :element-type '(integer 0 1000) :initial-element 0))) (setf (aref a 0) 1.5))
  (:cerror "Expected a FIXNUM "))
 ((let ((a (make-array 2 :element-type 'bit :initial-element 0))) (setf (aref a 1) 2))
  (:cerror "Got 2,Expected a BIT"))
 ((let ((a (make-array '(2 2) :element-type 'fixnum :initial-element 0))) (aref a 1))
  (:error " #2A((0 0) (0 0)) has wrong rank"))
 ;; A variable assigned after is not taken for the array.
 ((let ((a (make-array 2 :element-type 'fixnum :initial-element 3)))
    (setq a "xyz")
    (list (aref a 2) (length a)))
  (#\z 3)))

;;; Float division with a fixnum operand is done on doubles in line, as the
;;; generic division converts the fixnum; a zero divisor is its error.  The
;;; quotient of two fixnums assigned to a fixnum variable is exact.

(defun mixed-quotients (x n)
  (declare (single-float x) (fixnum n))
  (list (/ x n) (/ n x) (/ (* 2.0 n) 4) (- (/ (* 2.0d0 n) 3) 1.5d0)))

(defun fixnum-halves (k)
  (declare (fixnum k))
  (let ((steps nil))
    (loop (push k steps)
          (when (< k 2) (return (nreverse steps)))
          (setq k (/ k 2)))))

(defun fixnum-quotient (k d) (declare (fixnum k d)) (setq k (/ k d)) k)

(:cases
 ((mixed-quotients 3.0 2) (1.5 0.6666666666666666 1.0 -0.16666666666666674))
 ((mixed-quotients -0.0 5) (:error "Zero divisor."))
 ((list (mixed-quotients 1.0 -3) (/ 0 (- 2.0)) (/ (- 0.0) 4)) ((-0.3333333333333333 -3.0 -1.5 -3.5) -0.0 -0.0))
 ((mixed-quotients 2.5 0) (:error "Zero divisor."))
 ((mixed-quotients 0.0 1) (:error "Zero divisor."))
 ((fixnum-halves 1024) (1024 512 256 128 64 32 16 8 4 2 1))
 ((list (fixnum-quotient 12 -4) (fixnum-quotient -2147483648 2)) (-3 -1073741824))
 ((fixnum-quotient 6 0) (:error "Zero divisor.")))

;;; Single-float arrays and variables, as others declare them: the
;;; elements are doubles here, read and written in line.

(defun single-butterfly (ar ai i j c s)
  (declare (type (simple-array single-float (4)) ar ai) (fixnum i j) (single-float c s))
  (let ((tr (- (* (aref ar j) c) (* (aref ai j) s)))
        (ti (+ (* (aref ar j) s) (* (aref ai j) c))))
    (declare (single-float tr ti))
    (setf (aref ar j) (- (aref ar i) tr) (aref ai j) (- (aref ai i) ti)
          (aref ar i) (+ (aref ar i) tr) (aref ai i) (+ (aref ai i) ti))
    (list ar ai)))

(:cases
 ((single-butterfly (make-array 4 :element-type 'single-float :initial-contents '(1.0 2.0 3.0 4.0))
                    (make-array 4 :element-type 'single-float :initial-element 0.5)
                    0 2 (coerce (cos (/ pi 4)) 'single-float) 0.1)
  (#(3.071320343559643 2.0 -1.071320343559643 4.0) #(1.1535533905932738 0.5 -0.15355339059327378 0.5)))
 ((let ((a (make-array 2 :element-type 'single-float :initial-element 0.0)))
    (setf (aref a 1) (/ 1.0 3))
    (list (aref a 0) (aref a 1) (* (aref a 1) 3)))
  (0.0 0.3333333333333333 1.0)))
