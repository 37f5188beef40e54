;;; Element access, ELT, EQL, 1+ and 1- as compiled code open-codes them:
;;; the common case in line, any other through the kernel's entry.  Each
;;; call below runs compiled at safety 0, 1, 2 and 3, by gcc and by tcc,
;;; and must give what the interpreter gives, value or error, correctable
;;; or not.  An array or an index declared of a type is trusted below
;;; safety 2, so the declared functions meet only values of their declared
;;; types.  The cases compile the definitions themselves, alike whatever
;;; runs the cases, so they run interpreted only.
(:only :interpreted "the cases compile the definitions themselves")

(defvar *ca-calls-made* 0)

(defvar *ca-definitions*
  '((defun ca-svref (v i) (svref v i))
    (defun ca-svset (v i x) (setf (svref v i) x))
    (defun ca-svref-i (v i) (declare (fixnum i)) (svref v i))
    (defun ca-svset-i (v i x) (declare (fixnum i)) (setf (svref v i) x))
    (defun ca-svref-sum (v i j) (declare (fixnum i j)) (svref v (+ i j)))
    ;; A declared vector at an index of no known type and within a word.
    (defun ca-svref-decl (v i j) (declare (simple-vector v) (fixnum j))
      (list (svref v i) (setf (svref v i) (svref v (+ j 1))) (setf (svref v (- j 1)) 'z) v))
    (defun ca-svset-sum (v i j x) (declare (fixnum i j)) (list (setf (svref v (- i j)) x) v))
    (defun ca-aref (a i) (aref a i))
    (defun ca-aset (a i x) (setf (aref a i) x))
    (defun ca-aref-i (a i) (declare (fixnum i)) (aref a i))
    (defun ca-aset-i (a i x) (declare (fixnum i)) (setf (aref a i) x) a)
    (defun ca-sbit (b i) (declare (simple-bit-vector b) (fixnum i)) (sbit b i))
    (defun ca-bit (b i) (declare (bit-vector b) (fixnum i)) (list (bit b i) (= (bit b i) 1)))
    (defun ca-sbit-set (b i x) (declare (simple-bit-vector b) (fixnum i x))
      (list (setf (sbit b i) x) b))
    (defun ca-elt (s i) (elt s i))
    (defun ca-elt-i (s i) (declare (fixnum i)) (elt s i))
    (defun ca-elt-set (s i x) (list (setf (elt s i) x) s))
    (defun ca-char (s i) (char s i))
    (defun ca-schar-code (s i) (declare (fixnum i)) (char-code (schar s i)))
    (defun ca-char-set (s i c) (list (setf (char s i) c) s))
    (defun ca-schar-set (s i c) (declare (fixnum i)) (list (setf (schar s i) c) s))
    (defun ca-length (s) (length s))
    (defun ca-lf (a i) (declare (type (simple-array double-float (*)) a) (fixnum i))
      (list (aref a i) (+ (aref a i) 1d0)))
    (defun ca-lf-any (a i) (declare (type (simple-array double-float (*)) a)) (aref a i))
    (defun ca-lf-set (a i d) (declare (type (simple-array double-float (*)) a) (fixnum i) (double-float d))
      (list (setf (aref a i) (* d 2)) a))
    (defun ca-fix (a i) (declare (type (simple-array fixnum (*)) a) (fixnum i)) (+ (aref a i) 1))
    (defun ca-fix-set (a i v) (declare (type (simple-array fixnum (*)) a) (fixnum i v))
      (list (setf (aref a i) v) a))
    (defun ca-lf-rotate (a i j) (declare (type (simple-array double-float (*)) a) (fixnum i j))
      (rotatef (aref a i) (aref a j)) a)
    (defun ca-fix-shift (a i j) (declare (type (simple-array fixnum (*)) a) (fixnum i j))
      (list (shiftf (aref a i) (aref a j) -1) a))
    (defun ca-lf-copy (a b i) (declare (type (simple-array double-float (*)) a b) (fixnum i))
      (let ((c a) (k i)) (setq a b i 0) (incf (aref c k) 1d0) (list (aref c k) (aref a i) c)))
    ;; A declared array at an index of any type: the element unboxed where
    ;; the index is a fixnum, the kernel's access where it is not.
    (defun ca-lf-set-any (a i d) (declare (type (simple-array double-float (*)) a) (double-float d))
      (list (setf (aref a i) (* d 2)) (aref a i) a))
    (defun ca-fix-2-any (a i j) (declare (type (simple-array fixnum (* *)) a))
      (list (setf (aref a j i) (+ (aref a i j) 1)) a))
    (defun ca-u8-3-any (a i j k) (declare (type (simple-array (unsigned-byte 8) (* * *)) a))
      (list (setf (aref a i j k) (logand (+ (aref a k j i) 7) 255)) a))
    (defun ca-sf-set-any (a i f) (declare (type (simple-array short-float (*)) a) (short-float f))
      (list (setf (aref a i) (* f 2)) (aref a i) a))
    (defun ca-lf-2-set-any (a i j d) (declare (type (simple-array double-float (* *)) a) (double-float d))
      (list (setf (aref a i j) (+ d 1)) (aref a j i) a))
    (defun ca-float-lf (x) (float x 1d0))
    (defun ca-float-lf-sum (x d) (declare (double-float d)) (+ (float x d) d))
    (proclaim '(function ca-counted (t) fixnum))
    (defun ca-counted (x) (setq *ca-calls-made* (+ *ca-calls-made* 1)) x)
    (defun ca-counted-twice (x) (list (ca-counted x) (* 2 x)))
    (defun ca-eql (x y) (eql x y))
    (defun ca-member (x l) (member x l))
    (defun ca-assoc (x l) (assoc x l))
    (defun ca-eql-big (x) (list (eql x 1000000) (eql 1000000 x)))
    ;; The quotient alone of FLOOR of a dividend of no known type.
    (defun ca-floor-any (x d) (declare (fixnum d)) (list (floor x 4) (floor x -3) (floor x d)))
    (defun ca-1+ (x) (1+ x))
    (defun ca-1- (x) (1- x))))

;; The calls: a function and the forms of its arguments, made afresh for
;; every run since some calls change them.
(defvar *ca-calls*
  '((ca-lf (make-array 2 :element-type 'double-float :initial-element -0.5d0) 1)
    (ca-lf-set (make-array 2 :element-type 'double-float :initial-element 0d0) 1 -1.25d0)
    (ca-fix (make-array 2 :element-type 'fixnum :initial-element 41) 0)
    (ca-fix-set (make-array 2 :element-type 'fixnum :initial-element 0) 1 -7)
    (ca-lf-rotate (make-array 3 :element-type 'double-float :initial-contents '(1d0 2d0 3d0)) 0 2)
    (ca-fix-shift (make-array 3 :element-type 'fixnum :initial-contents '(1 2 3)) 2 0)
    (ca-lf-copy (make-array 2 :element-type 'double-float :initial-element 0.5d0)
                (make-array 1 :element-type 'double-float :initial-element 9d0) 1)
    (ca-lf-set-any (make-array 2 :element-type 'double-float :initial-element 0d0) 1 -1.25d0)
    (ca-lf-set-any (make-array 2 :element-type 'double-float :initial-element 0d0) 'x 1d0)
    (ca-lf-set-any (make-array 2 :element-type 'double-float :initial-element 0d0) 1.0 1d0)
    (ca-lf-set-any (make-array 2 :element-type 'double-float :initial-element 0d0) (expt 2 40) 1d0)
    (ca-sf-set-any (make-array 2 :element-type 'short-float :initial-element 0s0) 1 1.5s0)
    (ca-sf-set-any (make-array 2 :element-type 'short-float :initial-element 0s0) 'i 1.5s0)
    (ca-lf-2-set-any (make-array '(2 3) :element-type 'double-float :initial-element 0d0) 1 1 2.5d0)
    (ca-lf-2-set-any (make-array '(2 3) :element-type 'double-float :initial-element 0d0) 0 'j 2.5d0)
    (ca-fix-2-any (make-array '(3 3) :element-type 'fixnum :initial-element 5) 2 1)
    (ca-fix-2-any (make-array '(3 3) :element-type 'fixnum :initial-element 5) 0 'j)
    (ca-u8-3-any (make-array '(2 2 2) :element-type '(unsigned-byte 8) :initial-element 250) 1 0 1)
    (ca-u8-3-any (make-array '(2 2 2) :element-type '(unsigned-byte 8) :initial-element 250) 1 0 nil)
    (ca-float-lf 3) (ca-float-lf -2147483648) (ca-float-lf -0.5d0) (ca-float-lf 1/3) (ca-float-lf 2.5)
    (ca-float-lf (expt 2 70)) (ca-float-lf 'x) (ca-float-lf #c(1 2)) (ca-float-lf-sum 7 0.25d0)
    (ca-float-lf-sum 1/4 1d0) (ca-float-lf-sum nil 1d0)
    (ca-svref #(a b c) 1) (ca-svref #(a b c) 3) (ca-svref #(a b c) -1) (ca-svref #(a b c) 'x)
    (ca-svref "abc" 0) (ca-svref 'x 0) (ca-svref (make-array 3 :fill-pointer 1 :initial-element 'p) 2)
    (ca-svset (vector 1 2) 1 'z) (ca-svset (vector 1 2) 2 'z) (ca-svset (copy-seq "ab") 0 #\c)
    (ca-svset (let ((v (vector 1 2 3))) (make-array 2 :displaced-to v :displaced-index-offset 1)) 0 'z)
    (ca-svref-decl (vector 'a 'b 'c) 0 1)
    (ca-svref-i #(a b) 1) (ca-svref-i #(a b) 2) (ca-svref-i 'x 0) (ca-svset-i (vector 1 2) 0 'y)
    (ca-svset-i (vector 1 2) 5 'y)
    (ca-aref #(a b) 1) (ca-aref "abc" 2) (ca-aref #*0110 2) (ca-aref #*0110 4) (ca-aref #(a b) 2)
    (ca-aref (make-array 2 :element-type 'double-float :initial-element -0d0) 1)
    (ca-aref (make-array 2 :element-type 'fixnum :initial-element 3000000) 0)
    (ca-aref (make-array 2 :element-type 'fixnum) 2)
    (ca-aref (make-array '(2 2) :initial-element 0) 1) (ca-aref 'x 0) (ca-aref "abc" 'one)
    (ca-aref (make-array 3 :fill-pointer 1 :initial-element 'p) 2)
    (ca-aset (vector 1 2) 0 'q) (ca-aset (copy-seq "ab") 1 #\z) (ca-aset (copy-seq "ab") 1 'z)
    (ca-aset (copy-seq #*01) 0 1) (ca-aset (copy-seq #*01) 0 2) (ca-aset (copy-seq #*01) 2 1)
    (ca-aset (make-array 2 :element-type 'double-float :initial-element 0d0) 1 -2.5d0)
    (ca-aset (make-array 2 :element-type 'double-float :initial-element 0d0) 1 3)
    (ca-aset (make-array 2 :element-type 'fixnum :initial-element 0) 0 7)
    (ca-aset (make-array 2 :element-type 'fixnum :initial-element 0) 0 'seven)
    (ca-aset (vector 1 2) 'x 0) (ca-aset 5 0 0)
    (ca-aref-i #(a b) 0) (ca-aref-i #*10 0) (ca-aref-i "xy" 5) (ca-aset-i (vector 1 2) 1 'w)
    (ca-aset-i (copy-seq #*00) 1 1) (ca-aset-i (copy-seq "ab") 0 5)
    (ca-sbit #*0110 1) (ca-sbit #*0110 4) (ca-sbit #*0110 -1)
    (ca-bit (make-array 3 :element-type 'bit :displaced-to #*00101 :displaced-index-offset 2) 0)
    (ca-bit (make-array 3 :element-type 'bit :displaced-to #*00101 :displaced-index-offset 2) 1)
    (ca-bit (make-array 4 :element-type 'bit :fill-pointer 1 :initial-element 1) 3)
    (ca-sbit-set (copy-seq #*0000) 1 1) (ca-sbit-set (copy-seq #*1111) 3 0)
    (ca-sbit-set (copy-seq #*0000) 4 1) (ca-sbit-set (copy-seq #*0000) 1 2)
    (ca-elt '(a b c) 2) (ca-elt '(a b c) 3) (ca-elt '(a . b) 1) (ca-elt "abc" 0) (ca-elt #*01 1)
    (ca-elt #(a b) -1) (ca-elt #(a b) 'i) (ca-elt 'x 0) (ca-elt nil 0)
    (ca-elt (make-array 3 :fill-pointer 1 :initial-element 'p) 1)
    (ca-elt-i (make-array 3 :fill-pointer 2 :initial-element 'p) 1) (ca-elt-i "abc" 3)
    (ca-elt-set (list 1 2) 1 'x) (ca-elt-set (list 1 2) 2 'x) (ca-elt-set (copy-seq "ab") 0 #\Z)
    (ca-elt-set (copy-seq "ab") 0 9) (ca-elt-set (copy-seq #*00) 1 1) (ca-elt-set (copy-seq #*00) 1 3)
    (ca-elt-set (make-array 3 :fill-pointer 1 :initial-element 'p) 1 'q) (ca-elt-set (vector 1) 0.0 2)
    (ca-char "abc" 2) (ca-char "abc" 3) (ca-char (make-array 3 :element-type 'string-char :fill-pointer 1
                                                               :initial-element #\x) 1)
    (ca-char #(#\a) 0) (ca-char "abc" 'i) (ca-char "abc" -1) (ca-schar-code "abc" 1) (ca-schar-code 'abc 0)
    (ca-char-set (copy-seq "abc") 0 #\z) (ca-char-set (copy-seq "abc") 3 #\z) (ca-char-set (copy-seq "abc") 0 0)
    (ca-char-set (vector 1) 0 #\z) (ca-char-set (copy-seq "abc") 'i #\z) (ca-schar-set (copy-seq "ab") 1 #\q)
    (ca-schar-set (copy-seq "ab") 2 #\q)
    (ca-length "abcd") (ca-length (make-array 5 :fill-pointer 2)) (ca-length #*101) (ca-length nil)
    (ca-length '(1 2 3)) (ca-length '(1 2 . 3)) (ca-length 'x) (ca-length (make-array '(2 2)))
    (ca-eql 1000000 (+ 999999 1)) (ca-eql 3 3.0) (ca-eql 2.5 (/ 5.0 2)) (ca-eql #\a (code-char 97))
    (ca-eql (expt 2 40) (expt 2 40)) (ca-eql 1/2 (/ 2 4)) (ca-eql 'a 'a) (ca-eql "a" "a")
    (ca-member (+ 999999 1) '(a 1000000 b)) (ca-member (expt 3 30) (list 1 (expt 3 30))) (ca-member 1.0 '(1 1.0))
    (ca-member "a" '("a")) (ca-member #\b '(#\a #\b)) (ca-member 2/3 (list (/ 4 6) 1)) (ca-member 'q '(a b))
    (ca-assoc 1.5 '((1 . a) (1.5 . b))) (ca-assoc 5000 (list nil (cons (* 50 100) 'z)))
    (ca-eql-big (+ 999999 1)) (ca-eql-big 1000000.0) (ca-eql-big 'a)
    (ca-floor-any 9 2) (ca-floor-any -9 -2) (ca-floor-any most-negative-fixnum -1) (ca-floor-any (expt 2 40) 3)
    (ca-floor-any 7/2 1) (ca-floor-any -2.5 1) (ca-floor-any 'x 1) (ca-floor-any 5 0)
    (ca-1+ 5) (ca-1+ 2147483647) (ca-1+ -2147483649) (ca-1+ 1.5) (ca-1+ 1/2) (ca-1+ 'x)
    (ca-1- 5) (ca-1- -2147483648) (ca-1- 1000) (ca-1- #\a)))

;; Calls of functions that declare their array and index, with ones out of
;; range, and of ASSOC with an element other than a cons or NIL: checked at
;; safety 2 and above.
(defvar *ca-checked-calls*
  '((ca-assoc 'a '(x)) (ca-assoc 'b '(nil (a . 1) (b . 2)))
    (ca-svref-decl (vector 'a 'b 'c) 3 1) (ca-svref-decl (vector 'a 'b 'c) 'i 1)
    (ca-svref-decl (vector 'a 'b 'c) 0 2) (ca-svref-decl (vector 'a 'b 'c) 0 most-negative-fixnum)
    (ca-svref-decl (vector 'a 'b 'c) 0 most-positive-fixnum)
    (ca-svref-i #(a b) 2) (ca-svset-i (vector 1 2) 5 'y) (ca-sbit #*0110 4)
    (ca-lf (make-array 2 :element-type 'double-float :initial-element -0.5d0) 1)
    (ca-lf (make-array 2 :element-type 'double-float) 2) (ca-lf (make-array 2 :element-type 'double-float) -1)
    (ca-lf-any (make-array 2 :element-type 'double-float :initial-element 1.5d0) 1)
    (ca-lf-any (make-array 2 :element-type 'double-float) 2) (ca-lf-any (make-array 2 :element-type 'double-float) 'i)
    (ca-lf-set (make-array 2 :element-type 'double-float :initial-element 0d0) 1 -1.25d0)
    (ca-lf-set (make-array 2 :element-type 'double-float) 2 1d0)
    (ca-fix (make-array 2 :element-type 'fixnum :initial-element 41) 0) (ca-fix (make-array 2 :element-type 'fixnum) 2)
    (ca-fix-set (make-array 2 :element-type 'fixnum :initial-element 0) 1 -7)
    (ca-fix-set (make-array 2 :element-type 'fixnum) 2 1)
    (ca-lf-rotate (make-array 3 :element-type 'double-float :initial-contents '(1d0 2d0 3d0)) 0 2)
    (ca-lf-rotate (make-array 3 :element-type 'double-float) 0 3)
    (ca-lf-rotate (make-array 3 :element-type 'double-float) -1 0)
    (ca-fix-shift (make-array 3 :element-type 'fixnum :initial-contents '(1 2 3)) 2 0)
    (ca-fix-shift (make-array 3 :element-type 'fixnum) 3 0)
    (ca-lf-copy (make-array 2 :element-type 'double-float) (make-array 1 :element-type 'double-float) 2)
    ;; An index of no declared type below and past the end of a declared
    ;; array, which is stored into.
    (ca-lf-set-any (make-array 2 :element-type 'double-float :initial-element 0d0) 2 1d0)
    (ca-lf-set-any (make-array 2 :element-type 'double-float :initial-element 0d0) -1 1d0)
    (ca-sf-set-any (make-array 2 :element-type 'short-float :initial-element 0s0) 2 1.5s0)
    (ca-lf-2-set-any (make-array '(2 3) :element-type 'double-float :initial-element 0d0) 1 2 2.5d0)
    (ca-lf-2-set-any (make-array '(2 3) :element-type 'double-float :initial-element 0d0) 2 0 2.5d0)
    (ca-fix-2-any (make-array '(3 3) :element-type 'fixnum :initial-element 5) 3 0)
    (ca-fix-2-any (make-array '(3 3) :element-type 'fixnum :initial-element 5) 0 -1)
    (ca-u8-3-any (make-array '(2 2 2) :element-type '(unsigned-byte 8) :initial-element 250) 1 2 0)))

;; AREF and its SETF of one, two and three indices, for every element type
;; the kernel stores: each function reads an element, stores X there and
;; reads it back.  CA-ANY-<rank> knows nothing of its arguments, CA-FIX-<rank>
;; only that the indices are fixnums; CA-<type>-<rank> declares the array,
;; the indices and the value, and so meets only what it declares below
;; safety 2.  A row: name, element type, an initial element and a value to
;; store.
(defvar *ca-element-rows*
  '((t t a (b)) (fixnum fixnum -5 70000) (u8 (unsigned-byte 8) 7 255) (s8 (signed-byte 8) -128 5)
    (u16 (integer 0 1000) 1000 999) (s16 (signed-byte 16) -32768 32767) (char string-char #\a #\z)
    (bit bit 0 1) (df double-float 1.5d0 -0d0) (sf short-float 1.5s0 -2.5s0)))

(defun ca-indices (rank) (subseq '(i j k) 0 rank))

(defun ca-access-definition (name rank declarations)
  (let ((place (cons 'aref (cons 'a (ca-indices rank)))))
    `(defun ,name (a ,@(ca-indices rank) x) (declare ,@declarations)
       (list ,place (setf ,place x) ,place))))

(setq *ca-definitions*
      (append *ca-definitions*
              (mapcan #'(lambda (rank)
                          (list* (ca-access-definition (intern (format nil "CA-ANY-~d" rank)) rank nil)
                                 (ca-access-definition (intern (format nil "CA-FIX-~d" rank)) rank
                                                       `((fixnum ,@(ca-indices rank))))
                                 (mapcan #'(lambda (row)
                                             (let ((array `(type (array ,(cadr row) ,(make-list rank :initial-element '*)) a))
                                                   (value `(type ,(cadr row) x)))
                                               (list (ca-access-definition
                                                      (intern (format nil "CA-~a-~d" (car row) rank)) rank
                                                      `(,array (fixnum ,@(ca-indices rank)) ,value))
                                                     ;; The indices of no declared type.
                                                     (ca-access-definition
                                                      (intern (format nil "CA-~a-~d-ANYI" (car row) rank)) rank
                                                      `(,array ,value)))))
                                         *ca-element-rows*)))
                      '(1 2 3))
              '((defun ca-aset-fixnum-2 (a i j x) (declare (fixnum i j x)) (list (setf (aref a i j) x) a))
                (defun ca-aref-fixnum-3 (a i j k) (declare (fixnum i j k)) (+ (the fixnum (aref a i j k)) 1))
                ;; Indices next to fixnum ones, computed in words: in
                ;; range, below zero, past the end, and past a fixnum.
                (defun ca-next-2 (a i j) (declare (fixnum i j))
                  (list (aref a (1- i) j) (aref a i (+ j 1)) (setf (aref a (+ i 1) (- j 1)) 'x) a))
                (defun ca-next-3 (a i j k) (declare (fixnum i j k))
                  (list (aref a i (1- j) k) (setf (aref a i j (1+ k)) 7) (aref a (- i 1) (+ j 1) k)))
                (defun ca-next-df-2 (a i j)
                  (declare (type (array double-float (* *)) a) (fixnum i j))
                  (list (setf (aref a (1+ i) j) (+ (aref a i (1- j)) 1d0)) a))
                (defun ca-next-u8-3 (a i j k)
                  (declare (type (array (unsigned-byte 8) (* * *)) a) (fixnum i j k))
                  (list (setf (aref a i (1+ j) k) (+ (aref a i j (- k 1)) 1)) a))
                (defun ca-aref-2 (a i j) (aref a i j))
                (defun ca-aref-3 (a i j k) (aref a i j k))
                (defun ca-aset-any-2 (a i j x) (declare (type (array fixnum (* *)) a) (fixnum i j))
                  (setf (aref a i j) x)))))

;; An array of the row's element type whose dimensions are the first RANK
;; of 2, 3 and 4, filled with its initial element, as a form.
(defun ca-array-form (row rank)
  `(make-array ',(subseq '(2 3 4) 0 rank) :element-type ',(cadr row) :initial-element ',(caddr row)))

;; Each function of each rank and element type on the last element, and the
;; undeclared ones on the first.
(defvar *ca-array-calls*
  (mapcan #'(lambda (rank)
              (mapcan #'(lambda (row)
                          (let ((array (ca-array-form row rank)) (x (list 'quote (cadddr row)))
                                (last (subseq '(1 2 3) 0 rank)) (first (make-list rank :initial-element 0)))
                            (list `(,(intern (format nil "CA-~a-~d" (car row) rank)) ,array ,@last ,x)
                                  `(,(intern (format nil "CA-~a-~d-ANYI" (car row) rank)) ,array ,@last ,x)
                                  `(,(intern (format nil "CA-ANY-~d" rank)) ,array ,@last ,x)
                                  `(,(intern (format nil "CA-FIX-~d" rank)) ,array ,@first ,x))))
                      *ca-element-rows*))
          '(1 2 3)))

;; Arrays that are not simple, and every error an access can meet, through
;; the undeclared functions.
(defvar *ca-array-error-calls*
  '(;; Displaced (a bit array at a bit offset inside a byte), adjusted, with a
    ;; fill pointer that AREF does not look at.
    (ca-any-2 (make-array '(2 3) :displaced-to (vector 0 1 2 3 4 5 6 7) :displaced-index-offset 2) 1 1 'x)
    (ca-fix-2 (make-array '(2 3) :element-type 'bit :displaced-to (copy-seq #*0010110111)
                                 :displaced-index-offset 3) 1 1 0)
    (ca-any-3 (make-array '(1 2 2) :element-type 'string-char :displaced-to (copy-seq "abcdef")
                                   :displaced-index-offset 1) 0 1 1 #\Q)
    (ca-fix-1 (make-array 6 :element-type '(unsigned-byte 8) :displaced-to
                          (make-array 9 :element-type '(unsigned-byte 8) :initial-element 3) :displaced-index-offset 3)
              5 4)
    (ca-any-2 (adjust-array (make-array '(2 2) :adjustable t :initial-element 1) '(3 3) :initial-element 9) 2 2 0)
    (ca-fix-2 (adjust-array (make-array '(2 2) :element-type 'fixnum :adjustable t :initial-element 1) '(3 4)
                            :initial-element 9) 1 3 -1)
    (ca-any-1 (make-array 5 :fill-pointer 2 :initial-element 'q) 4 'r)
    (ca-fix-1 (make-array 5 :element-type 'string-char :fill-pointer 1 :initial-element #\w) 3 #\v)
    ;; An index outside its axis, below zero, or not a fixnum.
    (ca-any-2 (make-array '(2 3)) 2 0 0) (ca-any-2 (make-array '(2 3)) 0 3 0) (ca-fix-2 (make-array '(2 3)) 1 -1 0)
    (ca-fix-3 (make-array '(2 3 4) :element-type 'fixnum) 1 2 4 0) (ca-any-3 (make-array '(2 3 4)) -1 0 0 0)
    (ca-any-1 (make-array 3 :element-type 'bit) 3 0) (ca-fix-1 (make-array 3 :element-type 'double-float) -1 0d0)
    (ca-any-2 (make-array '(2 3)) 1.0 0 0) (ca-any-2 (make-array '(2 3)) 0 'j 0) (ca-any-3 (make-array '(2 3 4)) 0 0 (expt 2 40) 0)
    (ca-any-1 (make-array 3) nil 0) (ca-aref-2 (make-array '(2 3)) 0 'j) (ca-aref-3 (make-array '(2 3 4)) 'i 0 0)
    (ca-aref-2 (make-array '(2 3)) 5 'j) (ca-aref-2 'x 0 'j)
    (ca-next-2 (make-array '(3 3) :initial-element 0) 1 1) (ca-next-2 (make-array '(3 3)) 0 1)
    (ca-next-2 (make-array '(3 3)) 2 1) (ca-next-2 (make-array '(3 3)) 1 2)
    (ca-next-2 (make-array '(3 3)) most-negative-fixnum 0) (ca-next-2 (make-array '(2 2)) 1 most-positive-fixnum)
    (ca-next-2 (make-array 9) 1 1) (ca-next-2 'x 1 1)
    (ca-next-3 (make-array '(2 3 3) :initial-element 1) 1 1 1) (ca-next-3 (make-array '(2 3 3)) 1 1 2)
    (ca-next-3 (make-array '(2 3 3) :element-type 'bit) 1 1 0) (ca-next-3 (make-array '(2 3 3)) 0 1 0)
    (ca-next-3 (make-array '(2 3 3)) 1 most-negative-fixnum 0) (ca-next-3 (make-array '(2 3 4)) 1 1 most-positive-fixnum)
    ;; Declared arrays, trusted below safety 2: in range only.
    (ca-next-df-2 (make-array '(2 2) :element-type 'double-float :initial-element 0.5d0) 0 1)
    (ca-next-u8-3 (make-array '(2 2 2) :element-type '(unsigned-byte 8) :initial-element 9) 1 0 1)
    ;; An index that is the sum of two fixnums, within a word: in bounds,
    ;; past the end, below zero and past a fixnum's range, and no vector.
    (ca-svref-sum (vector 'a 'b 'c) 1 1) (ca-svref-sum (vector 'a 'b 'c) 2 1)
    (ca-svref-sum (vector 'a 'b 'c) -2 1) (ca-svref-sum (vector 'a 'b 'c) most-positive-fixnum 1)
    (ca-svref-sum (vector 'a 'b 'c) most-negative-fixnum -1) (ca-svref-sum '(a b c) 0 1)
    (ca-svref-sum (make-array 3 :fill-pointer 1) 0 1)
    (ca-svset-sum (vector 1 2 3) 2 1 'x) (ca-svset-sum (vector 1 2 3) 0 1 'x)
    (ca-svset-sum (vector 1 2 3) most-negative-fixnum 1 'x) (ca-svset-sum "abc" 1 0 #\x)
    ;; The wrong number of indices, and no array.
    (ca-any-2 (make-array '(2 3 4)) 0 0 0) (ca-fix-3 (make-array '(2 3)) 0 0 0 0) (ca-any-2 (make-array 4) 0 0 0)
    (ca-fix-2 "abc" 0 0 #\a) (ca-any-1 (make-array '(2 2)) 0 0) (ca-aref-3 (make-array 2) 0 0 0)
    (ca-any-2 'x 0 0 0) (ca-fix-3 nil 0 0 0 0) (ca-fix-1 5 0 0) (ca-aref-2 '(1 2) 0 0)
    ;; A value that the array cannot hold.
    (ca-any-2 (make-array '(2 2) :element-type 'fixnum) 0 0 'z) (ca-fix-2 (make-array '(2 2) :element-type 'bit) 0 0 2)
    (ca-any-3 (make-array '(1 1 1) :element-type 'bit) 0 0 0 -1)
    (ca-fix-2 (make-array '(2 2) :element-type 'string-char) 1 1 65) (ca-any-1 (make-array 2 :element-type 'bit) 0 'one)
    (ca-fix-3 (make-array '(1 1 2) :element-type '(unsigned-byte 8)) 0 0 1 #\a)
    (ca-any-2 (make-array '(2 2) :element-type 'double-float) 0 1 1)
    (ca-fix-2 (make-array '(2 2) :element-type 'short-float) 0 1 1d0)
    (ca-any-1 (make-array 2 :element-type '(signed-byte 16)) 0 1.5)
    ;; Fixnums of any size into a small integer array keep their low bits,
    ;; as the kernel stores them.
    (ca-aset-fixnum-2 (make-array '(2 2) :element-type '(unsigned-byte 8)) 1 0 300)
    (ca-aset-fixnum-2 (make-array '(2 2) :element-type '(signed-byte 16)) 1 1 -70000)
    (ca-aset-fixnum-2 (make-array '(1 2)) 0 1 5000000) (ca-aset-fixnum-2 (make-array '(2 2) :element-type 'bit) 0 0 1)
    (ca-aset-fixnum-2 (make-array '(2 2) :element-type 'bit) 0 0 3)
    (ca-aset-fixnum-2 (make-array '(2 2) :element-type 'double-float) 0 0 3)
    (ca-aset-fixnum-2 (make-array '(2 2) :element-type 'fixnum) 2 0 3) (ca-aset-fixnum-2 "ab" 0 0 3)
    (ca-aref-fixnum-3 (make-array '(2 2 2) :element-type '(integer 0 1000) :initial-element 1000) 1 1 1)
    (ca-aref-fixnum-3 (make-array '(2 2 2) :initial-element -7) 1 0 1)
    (ca-aref-fixnum-3 (make-array '(2 2 2) :element-type 'bit :initial-element 1) 0 1 1)
    (ca-aref-fixnum-3 (make-array '(2 2 2) :element-type 'fixnum) 0 2 1)))

;; A declared array with an index outside its axis or an undeclared value
;; it cannot hold: checked at safety 2 and above.  Each declared array of
;; indices of no declared type at an index past its axis and at one that
;; is no fixnum.
(defvar *ca-array-checked-calls*
  (append
   (mapcan #'(lambda (rank)
               (mapcan #'(lambda (row)
                           (let ((f (intern (format nil "CA-~a-~d-ANYI" (car row) rank)))
                                 (array (ca-array-form row rank)) (x (list 'quote (cadddr row))))
                             (list `(,f ,array ,@(make-list (1- rank) :initial-element 0) ,(1+ rank) ,x)
                                   `(,f ,array ,@(make-list (1- rank) :initial-element 0) 'k ,x))))
                       *ca-element-rows*))
           '(1 2 3))
  '((ca-fixnum-2 (make-array '(2 3) :element-type 'fixnum) 2 0 1) (ca-u8-3 (make-array '(2 3 4) :element-type '(unsigned-byte 8)) 0 3 0 1)
    (ca-bit-2 (make-array '(2 3) :element-type 'bit) 0 -1 1) (ca-char-1 (make-array 3 :element-type 'string-char) 3 #\a)
    (ca-df-3 (make-array '(2 3 4) :element-type 'double-float) 0 0 4 1d0)
    (ca-aset-any-2 (make-array '(2 2) :element-type 'fixnum) 0 0 'z)
    (ca-aset-any-2 (make-array '(2 2) :element-type 'fixnum) 1 1 12)
    (ca-next-df-2 (make-array '(2 2) :element-type 'double-float) 1 1)
    (ca-next-df-2 (make-array '(2 2) :element-type 'double-float) 0 0)
    (ca-next-df-2 (make-array '(2 2) :element-type 'double-float) most-positive-fixnum 1)
    (ca-next-u8-3 (make-array '(2 2 2) :element-type '(unsigned-byte 8)) 1 1 1)
    (ca-next-u8-3 (make-array '(2 2 2) :element-type '(unsigned-byte 8)) 0 0 most-negative-fixnum))))

;; Arrays MAKE-ARRAY makes for variables nothing assigns, whose element
;; type and kind the compiler knows without a declaration: sums and
;; differences of their small elements stored as C ints, with values beyond
;; the element type (whose low bits the array keeps), indices outside an
;; axis, also through a copy of the variable, the wrong number of indices,
;; a rank known only when the code runs, and arrays of T that ADJUST-ARRAY
;; gives another element type; and other values typed by their arguments'
;; types.
(setq *ca-definitions*
      (append *ca-definitions*
              '((defun ca-made-sum (n i) (declare (fixnum n i))
                  (let ((a (make-array n :element-type '(integer 0 1000) :initial-element 1000))
                        (b (make-array n :element-type '(integer 0 1000) :initial-element 999))
                        (c (make-array n :element-type '(integer 0 2000))))
                    (list (setf (aref c i) (+ (aref a i) (aref b i))) (- (aref b i) (aref a i))
                          (setf (aref a i) (* (aref b i) 100)) c a)))
                (defun ca-made-signed (i x) (declare (fixnum i))
                  (let ((a (make-array 3 :element-type '(signed-byte 8) :initial-element -128)))
                    (list (setf (aref a i) (1- (aref a i))) (setf (aref a 0) (- (aref a 0)))
                          (setf (aref a 1) x) a)))
                (defun ca-made-adjusted (i) (declare (fixnum i))
                  (let ((v (make-array 3 :initial-element 'a)) (m (make-array '(2 2) :initial-element 'b)))
                    (adjust-array v 3 :element-type 'fixnum :initial-contents '(1 2 3))
                    (adjust-array m '(2 2) :element-type '(unsigned-byte 8) :initial-contents '((4 5) (6 7)))
                    (list (aref v i) (setf (aref v i) (+ (aref v 0) 1)) (setf (aref m 1 i) 9) (aref m 1 1) v m)))
                (defun ca-made-2 (i j) (declare (fixnum i j))
                  (let ((m (make-array '(2 3) :element-type '(unsigned-byte 8) :initial-element 7))
                        (b (make-array (list 2 2) :element-type 'bit :initial-element 1)))
                    (list (setf (aref m i j) (+ (aref m i j) 250)) (aref m 1 2)
                          (setf (aref b 0 0) (+ (aref b 1 1) (aref b 0 j))) m b)))
                (defun ca-made-copy (i) (declare (fixnum i))
                  (let* ((a (make-array 3 :element-type 'fixnum :initial-element 4)) (b a))
                    (list (aref b i) (setf (aref b i) 'x))))
                (defun ca-made-rank (i) (declare (fixnum i))
                  (let ((m (make-array '(2 3) :element-type 'fixnum :initial-element 7))) (aref m i)))
                ;; The quotient alone of FLOOR and TRUNCATE of fixnums, as an
                ;; object, into a fixnum variable, and with the remainder.
                (defun ca-quotients (x y) (declare (fixnum x y))
                  (list (floor x y) (truncate x y) (+ (floor x y) 1) (multiple-value-list (floor x y))
                        (multiple-value-list (truncate x y))))
                (defun ca-quotients-fix (x y) (declare (fixnum x y))
                  (let ((q (floor x y)) (r (truncate x y))) (declare (fixnum q r)) (list q r)))
                ;; RANDOM of a double, a single float and a fixnum gives one of the kind.
                (defun ca-random (d s n)
                  (let ((x (random d)) (y (random s)) (k (random n)) (z (random 1d0)))
                    (list (typep x 'double-float) (<= 0 x) (< x d) (typep y 'single-float) (< -1 k n)
                          (< (* z z) 1))))
                ;; An index of fixnum arithmetic that may leave a fixnum,
                ;; computed in a word: into a made bitmap through a
                ;; variable, and into any array as the argument, outside
                ;; the array and beyond a fixnum.
                (defun ca-bit-index (n y x) (declare (fixnum n y x))
                  (let* ((row-bytes (ceiling n 8))
                         (bits (make-array (* n row-bytes) :element-type '(unsigned-byte 8) :initial-element 0)))
                    (let ((index (+ (* y row-bytes) (floor x 8))))
                      (setf (aref bits index) (logior (aref bits index) (ash 128 (- (mod x 8)))))
                      (list index (aref bits index) (setf (aref bits index) (+ (aref bits index) 1))))))
                (defun ca-index-any (a y w x) (declare (fixnum y w x))
                  (list (aref a (+ (* y w) x)) (setf (aref a (- (* y w) x)) 'z) (let ((i (* y w))) (aref a i)) a))
                (defun ca-index-declared (a y w) (declare (simple-vector a) (fixnum y w))
                  (list (aref a (* y w)) (setf (aref a (+ (* y w) 1)) 'd) a))
                (defun ca-made-dims (dims i) (declare (fixnum i))
                  (let ((a (make-array dims :element-type 'fixnum :initial-element 5)))
                    (list (setf (aref a i) (+ (aref a i) 1)) a))))))

(defvar *ca-made-calls*
  '((ca-made-sum 3 1) (ca-made-sum 3 3) (ca-made-sum 3 -1) (ca-made-sum 2 2000000)
    (ca-made-signed 1 300) (ca-made-signed 2 'x) (ca-made-signed 3 0)
    (ca-made-adjusted 0) (ca-made-adjusted 1) (ca-made-adjusted 3)
    (ca-made-2 1 2) (ca-made-2 1 1) (ca-made-2 2 0) (ca-made-2 0 3) (ca-made-rank 1)
    (ca-made-copy 2) (ca-made-copy 3) (ca-made-copy -1)
    (ca-made-dims 3 1) (ca-made-dims '(3) 2) (ca-made-dims 3 3) (ca-made-dims '(1 3) 0)
    (ca-quotients 7 2) (ca-quotients -7 2) (ca-quotients 7 -2) (ca-quotients -7 -2) (ca-quotients -8 2)
    (ca-quotients -2147483648 -1) (ca-quotients 2147483647 -1) (ca-quotients 5 0)
    (ca-quotients-fix -7 2) (ca-quotients-fix 2147483647 -1) (ca-quotients-fix 5 0)
    (ca-random 2.5d0 1.5 3) (ca-random 1d0 1.0 1) (ca-random -1d0 1.0 1) (ca-random 1d0 1.0 0)
    (ca-random 1d0 0.0 1) (ca-random 'x 1.0 1)
    (ca-bit-index 16 3 9) (ca-bit-index 17 16 16) (ca-bit-index 16 16 0) (ca-bit-index 16 0 -1)
    (ca-bit-index 16 -1 8) (ca-bit-index 16 65536 65536) (ca-bit-index 0 0 0)
    (ca-index-any (vector 1 2 3 4) 1 2 1) (ca-index-any (vector 1 2) 65536 65536 0)
    (ca-index-any (vector 1 2) -65536 65536 0) (ca-index-any (vector 1 2) 65536 32768 0)
    (ca-index-any 'x 65536 65536 0) (ca-index-any 'x 0 0 0) (ca-index-any "abc" 1 1 1)
    (ca-index-any (make-array 3 :element-type 'fixnum :initial-element 7) 1 2 0)
    (ca-index-any (make-array '(2 2)) 0 0 0) (ca-index-declared (vector 1 2 3) 1 1)))

;; The definitions compiled at the safety, from a file of its own (both
;; modes may run at once), and loaded.
(defun ca-file (safety type)
  (format nil "~Acmparray-~(~a~)-~d.~a" si::*system-directory* runner:*mode* safety type))

(defun ca-compile (safety &optional fast)
  (let ((source (ca-file safety "lsp")))
    (with-open-file (out source :direction :output)
      (let ((*print-pretty* nil))
        (dolist (form *ca-definitions*) (print form out))))
    (unwind-protect
         (let ((compiler::*compiler-check-args* (>= safety 1)) (compiler::*safe-compile* (>= safety 2))
               (compiler::*compiler-push-events* (>= safety 3))
               (compiler::*compilation-speed* (if fast 3 compiler::*compilation-speed*))
               (compiler::*speed* (if fast 0 compiler::*speed*)))
           (runner:output-of (let ((*load-verbose* nil)) (load (compile-file source)))))
      (dolist (type '("lsp" "o")) (delete-file (ca-file safety type))))))

;; What a call gives run by the interpreter, through the definition's
;; lambda expression.
(defun ca-interpreted (call)
  (let ((definition (find (car call) *ca-definitions* :key #'cadr)))
    (runner::outcome #'(lambda () (eval `((lambda ,@(cddr definition)) ,@(cdr call)))))))

(defun ca-compiled (call)
  (runner::outcome #'(lambda () (apply (car call) (mapcar #'eval (cdr call))))))

;; The calls whose compiled outcome at the safety differs from the
;; interpreter's, each with both outcomes: the definitions compiled once at
;; the safety for all the calls (FAST: at COMPILATION-SPEED 3, by tcc),
;; those that only checked code answers at safety 2 and above.
(defun ca-differences (safety &optional fast)
  (ca-compile safety fast)
  (let ((differences nil))
    (dolist (calls (list* *ca-calls* *ca-array-calls* *ca-array-error-calls* *ca-made-calls*
                          (and (>= safety 2) (list *ca-checked-calls* *ca-array-checked-calls*)))
                   (nreverse differences))
      (dolist (call calls)
        (let ((compiled (ca-compiled call)) (interpreted (ca-interpreted call)))
          (unless (equal compiled interpreted) (push (list call compiled interpreted) differences)))))))

(:cases
 ((ca-differences 0) nil)
 ((ca-differences 1) nil)
 ;; A fixnum made an object computes its C text once, here a call: the
 ;; definitions as the case above compiled them, at safety 1.
 ((progn (setq *ca-calls-made* 0) (list (ca-counted-twice 2000) *ca-calls-made*)) ((2000 4000) 1))
 ((ca-differences 2) nil)
 ((ca-differences 0 t) nil)
 ((ca-differences 1 t) nil)
 ((ca-differences 2 t) nil)
 ((ca-differences 3 t) nil)
 ((ca-differences 3) nil))

;; Some of those outcomes as they are, compiled at safety 3.
(:cases
 ((mapcar #'ca-compiled
          '((ca-u16-2 (make-array '(2 3) :element-type '(integer 0 1000) :initial-element 1000) 1 2 999)
            (ca-bit-3 (make-array '(2 3 4) :element-type 'bit :initial-element 0) 1 2 3 1)
            (ca-fix-2 (make-array '(2 3) :element-type 'bit :displaced-to (copy-seq #*0010110111)
                                         :displaced-index-offset 3) 1 1 0)
            (ca-any-1 (make-array 5 :fill-pointer 2 :initial-element 'q) 4 'r)
            (ca-any-2 (make-array '(2 3)) 0 3 0) (ca-aref-2 (make-array '(2 3)) 0 'j)
            (ca-any-2 (make-array '(2 3 4)) 0 0 0) (ca-any-2 'x 0 0 0)
            (ca-fix-2 (make-array '(2 2) :element-type 'bit) 0 0 2)
            (ca-aset-fixnum-2 (make-array '(2 2) :element-type '(unsigned-byte 8)) 1 0 300)))
  ((:values "(1000 999 999)") (:values "(0 1 1)") (:values "(1 0 0)") (:values "(Q R R)")
   (:error "Index 1 to array is too large") (:error "J is not of type FIXNUM.")
   (:error " #3A(((NIL NIL NIL NIL) (NIL NIL NIL NIL) (NIL NIL NIL NIL)) ((NIL NIL NIL NIL) (NIL NIL NIL NIL) (NIL NIL NIL NIL))) has wrong rank")
   (:error "not an array") (:cerror "Got 2,Expected a BIT") (:values "(300 #2A((0 0) (44 0)))"))))

;; What some of them give, compiled (at safety 3, the last compiled).
(:cases
 ((mapcar #'ca-compiled '((ca-svref #(a b c) 1) (ca-aref #*0110 2) (ca-sbit-set (copy-seq #*0000) 1 1)
                          (ca-bit (make-array 3 :element-type 'bit :displaced-to #*00101
                                                :displaced-index-offset 2) 0)
                          (ca-aset (make-array 2 :element-type 'double-float :initial-element 0d0) 1 -2.5d0)
                          (ca-aref (make-array 2 :element-type 'double-float :initial-element -0d0) 1)
                          (ca-elt-set (copy-seq "ab") 0 #\Z) (ca-eql-big (+ 999999 1))
                          (ca-1+ 2147483647) (ca-1- -2147483648)
                          (ca-lf-rotate (make-array 3 :element-type 'double-float
                                                      :initial-contents '(1d0 2d0 3d0)) 0 2)
                          (ca-fix-shift (make-array 3 :element-type 'fixnum :initial-contents '(1 2 3)) 2 0)
                          (ca-lf-copy (make-array 2 :element-type 'double-float :initial-element 0.5d0)
                                      (make-array 1 :element-type 'double-float :initial-element 9d0) 1)))
  ((:values "B") (:values "1") (:values "(1 #*0100)") (:values "(1 T)") (:values "-2.5")
   (:values "-0.0") (:values "(#\\Z \"Zb\")") (:values "(T T)") (:values "2147483648")
   (:values "-2147483649") (:values "#(3.0 2.0 1.0)") (:values "(3 #(-1 2 1))")
   (:values "(1.5 9.0 #(0.5 1.5))")))
 ((mapcar #'(lambda (call) (symbol-name (car (ca-compiled call))))
          '((ca-svref #(a b c) 3) (ca-sbit #*0110 4) (ca-aset (copy-seq #*01) 0 2) (ca-elt '(a b c) 3)
            (ca-1+ 'x)))
  ("ERROR" "ERROR" "CERROR" "ERROR" "CERROR")))
