;;; Bit vectors and bit arrays are combined, filled, copied, compared and
;;; searched a word at a time.  Each operation is checked against a plain
;;; bit-by-bit reference on random vectors of random lengths, most of them
;;; displaced at random bit offsets into a larger vector, so that first and
;;; last words fall anywhere inside a byte; the bits of the larger vector
;;; outside the part written must keep their values.  Each check gives NIL,
;;; or the first failure with what it was given.

;; A small generator of its own, so that every run sees the same vectors.
(defvar *seed* 20261216)
(defun rnd (n)
  (setq *seed* (mod (+ (* *seed* 1103515245) 12345) 2147483648))
  (if (zerop n) 0 (mod (floor *seed* 65536) n)))

(defun random-bits (n)
  (let ((v (make-array n :element-type 'bit)))
    (dotimes (i n v) (setf (sbit v i) (rnd 2)))))

(defun random-length () (if (zerop (rnd 8)) (rnd 4) (rnd 301)))

;; A view: (vector base offset), the vector of n random bits displaced at a
;; bit offset 0..130 into base, which goes on for up to 70 bits after it.
;; One view in eight is a plain vector, its own base.
(defun random-view (n)
  (if (zerop (rnd 8))
      (let ((v (random-bits n))) (list v v 0))
      (let* ((offset (rnd 131))
             (base (random-bits (+ offset n (rnd 71)))))
        (list (make-array n :element-type 'bit :displaced-to base :displaced-index-offset offset)
              base offset))))

(defun same-bits (a b)
  (and (= (length a) (length b))
       (dotimes (i (length a) t) (unless (= (aref a i) (aref b i)) (return nil)))))

;; True when base and its copy old agree outside the n bits from offset.
(defun same-outside (base old offset n)
  (dotimes (i (length base) t)
    (unless (or (<= offset i (+ offset n -1)) (= (aref base i) (aref old i)))
      (return nil))))

(defun reference-op (ref arity x y)
  (let ((want (make-array (length x) :element-type 'bit)))
    (dotimes (i (length x) want)
      (setf (sbit want i)
            (logand 1 (if (= arity 1)
                          (funcall ref (aref x i))
                          (funcall ref (aref x i) (aref y i))))))))

;; One trial of fn, a function of the BIT-AND family, against ref, its
;; operation on the integers 0 and 1, with the result argument NIL, an
;; explicit vector and T.
(defun check-bit-op (fn ref arity)
  (let* ((n (random-length)) (xv (random-view n)) (x (first xv)) (xbase (second xv))
         (y (first (random-view n))) (x0 (copy-seq x)) (y0 (copy-seq y))
         (want (reference-op ref arity x y)))
    (flet ((call (r) (if (= arity 1) (funcall fn x r) (funcall fn x y r))))
      (let ((fresh (call nil)))
        (unless (and (same-bits fresh want) (same-bits x x0) (same-bits y y0))
          (return-from check-bit-op (list :nil x0 y0 fresh))))
      (let* ((rv (random-view n)) (r (first rv)) (base (second rv)) (base0 (copy-seq base))
             (got (call r)))
        (unless (and (eq got r) (same-bits r want) (same-bits x x0) (same-bits y y0)
                     (same-outside base base0 (third rv) n))
          (return-from check-bit-op (list :explicit x0 y0 r base0 base))))
      (let* ((xbase0 (copy-seq xbase)) (got (call t)))
        (unless (and (eq got x) (same-bits x want) (same-outside xbase xbase0 (third xv) n))
          (return-from check-bit-op (list :t x0 y0 xbase0 xbase)))))
    nil))

;; The same on two-dimensional bit arrays displaced into vectors; a vector
;; displaced to each array reads its bits in row-major order.
(defun random-bit-array (dims)
  (let* ((n (apply #'* dims)) (offset (rnd 131)) (base (random-bits (+ offset n (rnd 71)))))
    (list (make-array dims :element-type 'bit :displaced-to base :displaced-index-offset offset)
          base offset)))

(defun row-major-bits (a)
  (make-array (array-total-size a) :element-type 'bit :displaced-to a))

(defun check-bit-array-op (fn ref)
  (let* ((dims (list (1+ (rnd 4)) (1+ (rnd 40))))
         (n (apply #'* dims))
         (x (first (random-bit-array dims))) (y (first (random-bit-array dims)))
         (rv (random-bit-array dims)) (r (first rv)) (base0 (copy-seq (second rv)))
         (want (reference-op ref 2 (row-major-bits x) (row-major-bits y))))
    (unless (and (same-bits (row-major-bits (funcall fn x y)) want)
                 (eq (funcall fn x y r) r)
                 (same-bits (row-major-bits r) want)
                 (same-outside (second rv) base0 (third rv) n))
      (list dims x y r))))

(defun trials (check &rest args)
  (dotimes (k 60 nil)
    (let ((failure (apply check args)))
      (when failure (return failure)))))

(defvar *two-argument-ops*
  (list (list #'bit-and #'logand) (list #'bit-ior #'logior) (list #'bit-xor #'logxor)
        (list #'bit-eqv #'logeqv) (list #'bit-nand #'lognand) (list #'bit-nor #'lognor)
        (list #'bit-andc1 #'logandc1) (list #'bit-andc2 #'logandc2)
        (list #'bit-orc1 #'logorc1) (list #'bit-orc2 #'logorc2)))

(defun random-range (n)
  (let* ((s (rnd (1+ n))) (e (+ s (rnd (1+ (- n s)))))) (list s e)))

;; FILL of a random range with 0 or 1.
(defun check-fill ()
  (let* ((n (random-length)) (vv (random-view n)) (v (first vv)) (base (second vv))
         (base0 (copy-seq base)) (range (random-range n)) (s (first range)) (e (second range))
         (item (rnd 2)) (want (copy-seq v)))
    (do ((i s (1+ i))) ((>= i e)) (setf (sbit want i) item))
    (unless (and (eq (if (= e n) (fill v item :start s) (fill v item :start s :end e)) v)
                 (same-bits v want) (same-outside base base0 (third vv) n))
      (list n s e item base0 base))))

;; REPLACE between two vectors, between two views of one base (their bits
;; may overlap), and within one vector.
(defun check-replace ()
  (let* ((kind (rnd 3))
         (n1 (random-length)) (n2 (random-length))
         (tv (random-view n1)) (to (first tv)) (base (second tv))
         (from (case kind
                 (0 (first (random-view n2)))
                 (1 (let ((off (rnd (1+ (- (length base) (min n2 (length base)))))))
                      (make-array (min n2 (- (length base) off)) :element-type 'bit
                                  :displaced-to base :displaced-index-offset off)))
                 (t to)))
         (r1 (random-range (length to))) (r2 (random-range (length from)))
         (m (min (- (second r1) (first r1)) (- (second r2) (first r2))))
         (source (subseq (copy-seq from) (first r2) (+ (first r2) m)))
         (want (copy-seq to)) (base0 (copy-seq base)))
    (dotimes (i m) (setf (sbit want (+ (first r1) i)) (aref source i)))
    (unless (and (eq (replace to from :start1 (first r1) :end1 (second r1)
                                      :start2 (first r2) :end2 (second r2))
                     to)
                 (same-bits to want)
                 (same-outside base base0 (+ (third tv) (first r1)) m))
      (list kind r1 r2 base0 base))))

;; COUNT, POSITION and FIND of 0 and 1, forward and from the end, with the
;; default test and with tests and keys that mean the same.
(defun check-search ()
  (let* ((n (random-length)) (v (first (random-view n))) (range (random-range n))
         (s (first range)) (e (second range)) (item (rnd 2)) (from-end (zerop (rnd 2)))
         (keys (case (rnd 4)
                 (0 nil) (1 (list :test #'eql)) (2 (list :test 'eq)) (t (list :key #'identity))))
         (args (list* :start s :end e :from-end from-end keys))
         (count 0) (first nil) (last nil))
    (do ((i s (1+ i))) ((>= i e))
      (when (= (aref v i) item)
        (incf count)
        (unless first (setq first i))
        (setq last i)))
    (let ((want (list count (if from-end last first) (and first item)))
          (got (list (apply #'count item v args) (apply #'position item v args)
                     (apply #'find item v args))))
      (unless (equal got want) (list v item args want got)))))

;; EQUAL and EQUALP of vectors with the same bits at other offsets, and
;; after one bit of them is changed; SUBSEQ and COPY-SEQ.
(defun check-compare ()
  (let* ((n (random-length)) (x (first (random-view n)))
         (y (first (random-view n))) (range (random-range n)))
    (replace y x)
    (let ((same (list (equal x y) (equalp x y)))
          (part (subseq x (first range) (second range)))
          (whole (copy-seq x)))
      (unless (and (equal same '(t t)) (same-bits whole x)
                   (same-bits part (make-array (- (second range) (first range)) :element-type 'bit
                                               :displaced-to x
                                               :displaced-index-offset (first range))))
        (return-from check-compare (list :same x y range)))
      (when (> n 0)
        (let ((i (rnd n)))
          (setf (sbit y i) (- 1 (aref y i)))
          (unless (and (null (equal x y)) (null (equalp x y)))
            (return-from check-compare (list :differ x y i))))))
    nil))

(:cases
 ((let ((failures nil))
    (dolist (op *two-argument-ops* failures)
      (let ((f (trials #'check-bit-op (first op) (second op) 2))) (when f (push f failures)))))
  nil)
 ((trials #'check-bit-op #'bit-not #'lognot 1) nil)
 ((let ((failures nil))
    (dolist (op *two-argument-ops* failures)
      (let ((f (trials #'check-bit-array-op (first op) (second op)))) (when f (push f failures)))))
  nil)
 ((trials #'check-fill) nil)
 ((trials #'check-replace) nil)
 ((trials #'check-search) nil)
 ((trials #'check-compare) nil))

;; Whole words and the bits around them: 64 and 65 bits from an offset of
;; 7, a result that shares bits with an argument, and a vector's fill
;; pointer, which bounds the sequence functions but not the BIT- family.
(:cases
 ((let* ((base (make-array 80 :element-type 'bit :initial-element 1))
         (v (make-array 65 :element-type 'bit :displaced-to base :displaced-index-offset 7)))
    (bit-xor v v t)
    (list (count 1 base) (position 1 base :start 7) (position 1 base :from-end t)))
  (15 72 79))
 ((let* ((base (make-array 100 :element-type 'bit :initial-element 0))
         (a (make-array 64 :element-type 'bit :displaced-to base :displaced-index-offset 3))
         (b (make-array 64 :element-type 'bit :displaced-to base :displaced-index-offset 4)))
    (setf (sbit base 3) 1 (sbit base 66) 1)
    (bit-ior a a b)          ; b, one bit further on, gets a's bits
    base)
  #*0001100000000000000000000000000000000000000000000000000000000000000100000000000000000000000000000000)
 ((let ((v (make-array 10 :element-type 'bit :initial-element 1 :fill-pointer 4)))
    (list (count 1 v) (position 0 v) (bit-not v) (fill v 0) (fill-pointer v)
          (setf (fill-pointer v) 10) v))
  (4 nil #*0000000000 #*0000111111 4 10 #*0000111111))
 ((let ((v (copy-seq #*1100101011110000111)))
    (replace v v :start1 3 :start2 1) v)
  #*1101001010111100001)
 ((let ((v (copy-seq #*1100101011110000111)))
    (replace v v :start1 1 :start2 3) v)
  #*1010101111000011111))

;; Bad arguments: shapes that differ, arrays that are not bit arrays, and
;; bad operators.
(:cases
 ((bit-and #*101 #*10) (:error "Illegal arguments for bit-array operation."))
 ((bit-ior (make-array '(2 2) :element-type 'bit) (make-array '(2 3) :element-type 'bit))
  (:error "Illegal arguments for bit-array operation."))
 ((bit-xor (make-array '(2 2) :element-type 'bit) (make-array 4 :element-type 'bit))
  (:error "Illegal arguments for bit-array operation."))
 ((bit-eqv #*1010 #*1010 (make-array '(2 2) :element-type 'bit))
  (:error "Illegal arguments for bit-array operation."))
 ((bit-nand #*10 #*01 #*101) (:error "Illegal arguments for bit-array operation."))
 ((bit-nor #(1 0) #(1 0)) (:error "Illegal arguments for bit-array operation."))
 ((bit-not "ab") (:error "Illegal arguments for bit-array operation."))
 ((bit-not #*10 (make-array 2 :initial-element 0))
  (:error "Illegal arguments for bit-array operation."))
 ((bit-andc1 (make-array '(2 2) :initial-element 0) (make-array '(2 2) :initial-element 0))
  (:error "Illegal arguments for bit-array operation."))
 ((system::bit-array-op 16 #*1 #*1 nil) (:error "16 is an invalid logical operator."))
 ((system::bit-array-op 'a #*1 #*1 nil) (:error "A is not a fixnum.")))
