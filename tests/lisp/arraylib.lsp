;;; The array library.

(:cases
 ((mapcar #'system::best-array-element-type
          '((integer 0 255) (integer -40000 40000) double-float symbol (integer 0 1)
            (integer -3 3) (integer 0 60000) character string-char short-float nil fixnum))
  (unsigned-char fixnum long-float t bit signed-char unsigned-short string-char string-char
   short-float t fixnum))
 ((make-array 3 :initial-element 'x) #(x x x))
 ((array-element-type (make-array 2 :element-type '(integer 0 255))) unsigned-char)
 ((make-array '(2 3) :initial-contents '((1 2 3) (4 5 6))) #2a((1 2 3) (4 5 6)))
 ((make-array '(2 0) :initial-contents '(() ())) #2a(() ()))
 ((make-array '(2 2) :initial-contents #(#(1 2) "ab")) #2a((1 2) (#\a #\b)))
 ((make-array 4 :element-type 'string-char :initial-contents '(#\a #\b #\c #\d)) "abcd")
 ((aref (make-array nil :initial-contents 5)) 5)
 ((let ((a (make-array 4 :initial-contents '(1 2 3 4))))
    (make-array 2 :displaced-to a :displaced-index-offset 1))
  #(2 3))
 ((make-array '(2 2) :fill-pointer 1) (:error "fill pointer for 1 dimensional arrays only"))
 ((vector 1 'a "b") #(1 a "b"))
 ((vector) #())
 ((array-dimensions (make-array '(2 3 4))) (2 3 4))
 ((array-dimensions (make-array 5)) (5))
 ((list (array-in-bounds-p (make-array '(2 3)) 1 2) (array-in-bounds-p (make-array '(2 3)) 2 0)
        (array-in-bounds-p (make-array '(2 3)) 0 -1))
  (t nil nil))
 ((array-in-bounds-p (make-array '(2 3)) 1) (:error "The rank of the array is two,
       but one index is supplied."))
 ((array-in-bounds-p (make-array 3) 1 2 3) (:error "The rank of the array is one,
       but three indices are supplied."))
 ((array-row-major-index (make-array '(2 3)) 1 2) 5)
 ((array-row-major-index (make-array '(2 3 4)) 1 2 3) 23)
 ((array-row-major-index (make-array '(2 3)) 0 5) (:error "Index 1 to array is too large"))
 ((array-row-major-index (make-array '(2 3)) -1 0) (:error "Index 0 to array is too large"))
 ((array-row-major-index (make-array '(2 3)) 0) (:error " #2A((NIL NIL NIL) (NIL NIL NIL)) has wrong rank"))
 ((list (bit #*101 1) (sbit (make-array '(2 2) :element-type 'bit :initial-element 1) 1 1)) (0 1))
 ((list (bit-and #*1100 #*1010) (bit-ior #*1100 #*1010) (bit-xor #*1100 #*1010)
        (bit-eqv #*1100 #*1010) (bit-nand #*1100 #*1010) (bit-nor #*1100 #*1010)
        (bit-andc1 #*1100 #*1010) (bit-andc2 #*1100 #*1010) (bit-orc1 #*1100 #*1010)
        (bit-orc2 #*1100 #*1010) (bit-not #*1100))
  (#*1000 #*1110 #*0110 #*1001 #*0111 #*0001 #*0010 #*0100 #*1011 #*1101 #*0011))
 ((let ((x (copy-seq #*1100))) (list (eq (bit-and x #*1010 t) x) x)) (t #*1000))
 ((let ((v (make-array 2 :fill-pointer 0)))
    (list (vector-push 'a v) (vector-push 'b v) (vector-push 'c v) v))
  (0 1 nil #(a b)))
 ((let ((v (make-array 0 :adjustable t :fill-pointer 0)) (dims nil))
    (dotimes (i 6) (vector-push-extend i v) (push (array-dimension v 0) dims))
    (list (nreverse dims) (fill-pointer v) v))
  ((5 5 5 5 5 10) 6 #(0 1 2 3 4 5)))
 ((let ((v (make-array 1 :fill-pointer 0 :adjustable t :element-type 'string-char)))
    (vector-push-extend #\a v) (vector-push-extend #\b v 3)
    (list v (array-dimension v 0)))
  ("ab" 4))
 ((let ((v (make-array 2 :fill-pointer 2 :initial-contents '(a b))))
    (list (vector-pop v) (fill-pointer v)))
  (b 1))
 ((vector-pop (make-array 1 :fill-pointer 0)) (:error "The fill pointer of the vector #() zero."))
 ((let ((a (make-array '(2 2) :initial-contents '((1 2) (3 4)))))
    (list (eq (adjust-array a '(3 3)) a) (aref a 0 1) (aref a 1 0) (aref a 1 1)
          (array-dimensions a)))
  (t 2 3 4 (3 3)))
 ((let ((a (make-array '(2 3) :initial-contents '((1 2 3) (4 5 6)))))
    (adjust-array a '(3 3)) (list (aref a 0 2) (aref a 1 0) (aref a 1 2)))
  (3 4 6))
 ((let ((v (make-array 3 :initial-contents '(a b c)))) (adjust-array v 5 :initial-element 'z) v)
  #(a b c z z))
 ((let ((v (make-array 3 :fill-pointer 1 :initial-contents '(a b c))))
    (adjust-array v 5) (list (fill-pointer v) (array-dimension v 0)))
  (1 5))
 ((let ((v (make-array 3 :fill-pointer 1))) (adjust-array v 5 :fill-pointer t) (fill-pointer v)) 5)
 ((let ((v (make-array 3 :element-type 'string-char :initial-element #\x)))
    (adjust-array v 2) v)
  "xx")
 ((adjust-array (make-array 3) 4 :fill-pointer 2)
  (:error ":fill-pointer specified for array with no fill pointer"))
 ((adjust-array (make-array 3 :fill-pointer 1) 4 :fill-pointer 'a) (:error "bad :fill-pointer arg: A"))
 ((let ((c (list 0 1))) (list (system::increment-cursor c '(2 2)) c)) (nil (1 0)))
 ((let ((c (list 1 1))) (list (system::increment-cursor c '(2 2)) c)) (t (0 0)))
 ((system::sequence-cursor '((a b) (c d)) '(1 0)) c))

;; BIT and SBIT on a bit vector and a bit array, compiled as AREF, and
;; their errors.
(:cases
 ((let ((v (make-array 70 :element-type 'bit :initial-element 0)))
    (setf (sbit v 69) 1 (bit v 3) 1)
    (list (sbit v 69) (bit v 3) (sbit v 68) (count 1 v)))
  (1 1 0 2))
 ((sbit #*101 3) (:error "Array index 3 out of bounds for #*101"))
 ;; one subscript of a fixnum: a displaced bit vector's bits lie at its
 ;; offset; a fixnum index out of bounds, or an array of another element
 ;; type, is AREF's.
 ((let* ((b (make-array 20 :element-type 'bit :initial-element 0))
         (d (make-array 10 :element-type 'bit :displaced-to b :displaced-index-offset 7)))
    (setf (sbit b 9) 1)
    (list (bit d 2) (bit d 1) (sbit b 9) (sbit (vector 1 0) 0)
          (let ((n nil)) (dotimes (i 10 n) (when (= 1 (bit d i)) (push i n))))))
  (1 0 1 1 (2)))
 ((let ((v #*01)) (dotimes (i 3) (sbit v i))) (:error "Array index 2 out of bounds for #*01"))
 ((bit (make-array '(2 2) :element-type 'bit) 0) (:error " #2A((0 0) (0 0)) has wrong rank")))

;; ADJUST-ARRAY: new contents or a displacement replace the old contents,
;; and nothing is written into the array displaced to; :FILL-POINTER NIL
;; asks for no change.
(:cases
 ((let ((c (vector 1 2 3 4 5 6 7 8)))
    (list (adjust-array (vector 'a 'b 'c 'd) 3 :displaced-to c :displaced-index-offset 2) c))
  (#(3 4 5) #(1 2 3 4 5 6 7 8)))
 ((adjust-array (vector 'a 'b) 3 :initial-contents '(1 2 3)) #(1 2 3))
 ((adjust-array (make-array '(2 2) :initial-element 0) '(2 3) :initial-contents '((1 2 3) (4 5 6)))
  #2a((1 2 3) (4 5 6)))
 ((adjust-array (vector 'a 'b) 3 :initial-element 'z) #(a b z))
 ((adjust-array (vector 1 2) 3 :fill-pointer nil) #(1 2 nil))
 ((let ((v (make-array 4 :fill-pointer 1 :initial-element 7)))
    (list (fill-pointer (adjust-array v 6 :fill-pointer nil)) (length v)))
  (1 1))
 ((adjust-array (vector 1 2) 3 :fill-pointer 2)
  (:error ":fill-pointer specified for array with no fill pointer")))

;; ADJUSTABLE-ARRAY-P takes arrays only; an array keeps the element type
;; it stores.
(:cases
 ((adjustable-array-p 10) (:error "Not an array 10"))
 ((adjustable-array-p (vector)) t)
 ((type-of (aref (make-array 2 :element-type 'short-float :initial-element 1.5s0) 0)) short-float))

;; Bit arrays displaced to a bit array that ADJUST-ARRAY moves keep their
;; distance in bits from its first bit, when it moves inside a byte, across
;; bytes, to a body of its own, or from a body of its own into another
;; array; a chain of displacements follows too.
(defvar *bits-20* #*10010110001110100101)

;; a1 displaced to a copy of *bits-20* at from, a2 to a1 at 1 and a3 to a2
;; at 1; a1 then moved to the offset to.  NIL when a2 and a3 show the bits
;; from to + 1 and to + 2 on.
(defun moved-chain (from to)
  (let* ((a0 (copy-seq *bits-20*))
         (a1 (make-array 6 :element-type 'bit :displaced-to a0 :displaced-index-offset from
                           :adjustable t))
         (a2 (make-array 5 :element-type 'bit :displaced-to a1 :displaced-index-offset 1))
         (a3 (make-array 3 :element-type 'bit :displaced-to a2 :displaced-index-offset 1)))
    (adjust-array a1 6 :element-type 'bit :displaced-to a0 :displaced-index-offset to)
    (unless (and (equal a1 (subseq a0 to (+ to 6))) (equal a2 (subseq a0 (+ to 1) (+ to 6)))
                 (equal a3 (subseq a0 (+ to 2) (+ to 5))))
      (list from to a1 a2 a3))))

(:cases
 ((let* ((a0 (make-array 7 :element-type 'bit :initial-contents '(1 0 0 0 0 0 1)))
         (a1 (make-array 5 :element-type 'bit :displaced-to a0 :displaced-index-offset 1
                           :adjustable t))
         (a2 (make-array 4 :element-type 'bit :displaced-to a1 :displaced-index-offset 1)))
    (adjust-array a1 5 :element-type 'bit :displaced-to a0 :displaced-index-offset 2)
    (list a1 a2))
  (#*00001 #*0001))
 ((let ((failures nil))
    (dotimes (from 14 failures)
      (dotimes (to 14)
        (let ((f (moved-chain from to))) (when f (push f failures))))))
  nil)
 ;; To a body of its own: the old bits are copied from the displaced
 ;; offset, and what is displaced to it follows.
 ((let ((failures nil))
    (dotimes (from 12 failures)
      (let* ((a0 (copy-seq *bits-20*))
             (a1 (make-array 6 :element-type 'bit :displaced-to a0 :displaced-index-offset from
                               :adjustable t))
             (a2 (make-array 4 :element-type 'bit :displaced-to a1 :displaced-index-offset 1)))
        (adjust-array a1 9)
        (fill a0 0)
        (setf (sbit a2 3) (- 1 (sbit a2 3)))
        (unless (and (equal a1 (concatenate 'bit-vector (subseq *bits-20* from (+ from 4))
                                            (if (zerop (sbit *bits-20* (+ from 4))) #*1 #*0)
                                            (subseq *bits-20* (+ from 5) (+ from 6)) #*000))
                     (equal a2 (subseq a1 1 5)) (equal a0 (make-array 20 :element-type 'bit)))
          (push (list from a1 a2) failures)))))
  nil)
)

;; a1 displaced to a0 at from, a2 to a1 at 1; a1 is then displaced anew
;; (:same to a0 at to, :other to b0 at to) or given a body of its own (:own),
;; and a collection that compacts the relocatable area moves a0's and b0's
;; bodies (the garbage bodies made first lie below them).  a1 and a2 must
;; still show the elements they were given.
(defun redisplaced-after-move (type mode from to)
  (dotimes (i 40) (make-array 300 :element-type type))
  (let* ((bits (coerce *bits-20* (list 'vector type)))
         (a0 (copy-seq bits))
         (b0 (reverse bits))
         (a1 (make-array 6 :element-type type :displaced-to a0 :displaced-index-offset from
                           :adjustable t))
         (a2 (make-array 4 :element-type type :displaced-to a1 :displaced-index-offset 1)))
    (case mode
      (:same (adjust-array a1 6 :displaced-to a0 :displaced-index-offset to))
      (:other (adjust-array a1 6 :displaced-to b0 :displaced-index-offset to))
      (:own (adjust-array a1 6)))
    (gbc t)
    (let ((want (case mode
                  (:same (subseq a0 to (+ to 6)))
                  (:other (subseq b0 to (+ to 6)))
                  (:own (subseq bits from (+ from 6))))))
      (unless (and (equalp a1 want) (equalp a2 (subseq want 1 5))
                   (equalp a0 bits) (equalp b0 (reverse bits)))
        (list type mode from to a1 a2)))))

(:cases
 ((let ((failures nil))
    (dolist (type '(bit t) failures)
      (dolist (mode '(:same :other :own))
        (dolist (from '(0 3 9 13))
          (dolist (to '(1 8 14))
            (let ((f (redisplaced-after-move type mode from to)))
              (when f (push f failures))))))))
  nil)
 ((let* ((a0 (copy-seq *bits-20*))
         (a1 (make-array 5 :element-type 'bit :initial-contents '(1 1 1 1 1) :adjustable t))
         (a2 (make-array 3 :element-type 'bit :displaced-to a1 :displaced-index-offset 2)))
    (adjust-array a1 5 :element-type 'bit :displaced-to a0 :displaced-index-offset 3)
    (list a1 a2))
  (#*10110 #*110))
 ((let* ((a (make-array 12 :element-type 'bit :adjustable t :initial-element 1))
         (b (make-array 5 :element-type 'bit :displaced-to a :displaced-index-offset 6)))
    (adjust-array a 10)
    (list a b))
  (:error "Bad displacement")))
