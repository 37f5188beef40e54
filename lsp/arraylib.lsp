;;; arraylib.lsp: MAKE-ARRAY and the choice of a storage element type,
;;; VECTOR, the dimension and index functions, the bit-array family, the
;;; fill-pointer functions, ADJUST-ARRAY and the cursor walk that fills a
;;; multi-dimensional array from nested sequences.

(in-package "SYSTEM")

;; The compiler's package, for the properties through which the compiler
;; treats library functions specially; the compiler's own files fill it.
(unless (find-package "COMPILER") (make-package "COMPILER" :use '("LISP")))

(defun best-array-element-type (type)
  (cond ((or (eq type t) (null type)) t)
        ((member type '(bit unsigned-char signed-char unsigned-short signed-short fixnum)
                 :test #'eq)
         type)
        ((subtypep type 'fixnum)
         (dolist (v '(bit unsigned-char signed-char unsigned-short signed-short) 'fixnum)
           (when (subtypep type v) (return v))))
        ((eq type 'character) 'string-char)
        (t (dolist (v '(string-char bit short-float long-float) t)
             (when (subtypep type v) (return v))))))

(defun make-array (dimensions &key (element-type t) initial-element
                                   (initial-contents nil contents-p)
                                   adjustable fill-pointer displaced-to
                                   (displaced-index-offset 0) static)
  (when (integerp dimensions) (setq dimensions (list dimensions)))
  (let ((type (best-array-element-type element-type)))
    (if (and (consp dimensions) (null (cdr dimensions)))
        (let* ((n (car dimensions))
               (x (make-vector type n adjustable fill-pointer displaced-to
                               displaced-index-offset static initial-element)))
          (when contents-p
            (dotimes (i n) (aset x i (elt initial-contents i))))
          x)
        (let ((x (make-array1 (get-aelttype type) static initial-element displaced-to
                              displaced-index-offset dimensions)))
          (when fill-pointer (error "fill pointer for 1 dimensional arrays only"))
          (when (and contents-p (not (member 0 dimensions)))
            (do ((cursor (make-list (length dimensions) :initial-element 0)))
                (nil)
              (aset-by-cursor x (sequence-cursor initial-contents cursor) cursor)
              (when (increment-cursor cursor dimensions) (return))))
          x))))

(defun increment-cursor (cursor dimensions)
  (if (null cursor)
      t
      (when (increment-cursor (cdr cursor) (cdr dimensions))
        (rplaca cursor (1+ (car cursor)))
        (when (>= (car cursor) (car dimensions))
          (rplaca cursor 0)
          t))))

(defun sequence-cursor (sequence cursor)
  (dolist (i cursor sequence) (setq sequence (elt sequence i))))

(defun vector (&rest objects)
  (make-array (list (length objects)) :element-type t :initial-contents objects))

(defun array-dimensions (array)
  (do ((i (1- (array-rank array)) (1- i))
       (dims nil (cons (array-dimension array i) dims)))
      ((< i 0) dims)))

(defun array-in-bounds-p (array &rest subscripts)
  (let ((r (array-rank array)) (n (length subscripts)))
    (unless (= r n)
      (error "The rank of the array is ~R,~%~
               ~7@Tbut ~R ~:*~[indices are~;index is~:;indices are~] ~
               supplied." r n))
    (do ((i 0 (1+ i)) (s subscripts (cdr s)))
        ((null s) t)
      (when (or (< (car s) 0) (>= (car s) (array-dimension array i)))
        (return nil)))))

;; Each subscript is checked against its dimension, with AREF's messages.
(defun array-row-major-index (array &rest subscripts)
  (unless (= (length subscripts) (array-rank array))
    (error " ~a has wrong rank" array))
  (do ((i 0 (1+ i)) (s subscripts (cdr s)) (index 0))
      ((null s) index)
    (let ((d (array-dimension array i)))
      (unless (and (integerp (car s)) (<= 0 (car s)) (< (car s) d))
        (error "Index ~a to array is too large" i))
      (setq index (+ (* index d) (car s))))))

(defun bit (bit-array &rest subscripts) (apply #'aref bit-array subscripts))
(defun sbit (bit-array &rest subscripts) (apply #'aref bit-array subscripts))

(defun bit-and (x y &optional r) (bit-array-op 1 x y r))
(defun bit-ior (x y &optional r) (bit-array-op 7 x y r))
(defun bit-xor (x y &optional r) (bit-array-op 6 x y r))
(defun bit-eqv (x y &optional r) (bit-array-op 9 x y r))
(defun bit-nand (x y &optional r) (bit-array-op 14 x y r))
(defun bit-nor (x y &optional r) (bit-array-op 8 x y r))
(defun bit-andc1 (x y &optional r) (bit-array-op 4 x y r))
(defun bit-andc2 (x y &optional r) (bit-array-op 2 x y r))
(defun bit-orc1 (x y &optional r) (bit-array-op 13 x y r))
(defun bit-orc2 (x y &optional r) (bit-array-op 11 x y r))
(defun bit-not (x &optional r) (bit-array-op 12 x x r))

(defun vector-push (new-element vector)
  (let ((fp (fill-pointer vector)))
    (when (< fp (array-dimension vector 0))
      (aset vector fp new-element)
      (fill-pointer-set vector (1+ fp))
      fp)))

(defun vector-push-extend (new-element vector &optional extension)
  (let ((fp (fill-pointer vector)) (d (array-dimension vector 0)))
    (unless (< fp d)
      (adjust-array vector (list (+ d (or extension (if (zerop d) 5 d))))
                    :element-type (array-element-type vector)
                    :fill-pointer fp))
    (aset vector fp new-element)
    (fill-pointer-set vector (1+ fp))
    fp))

(putprop 'vector-push-extend 'compiler::co1vector-push 'compiler::co1)

(defun vector-pop (vector)
  (let ((fp (fill-pointer vector)))
    (when (zerop fp) (error "The fill pointer of the vector ~S zero." vector))
    (fill-pointer-set vector (1- fp))
    (aref vector (1- fp))))

(defun adjust-array (array new-dimensions &rest keys
                     &key element-type initial-element (initial-contents nil contents-p)
                          fill-pointer displaced-to displaced-index-offset static)
  (declare (ignore element-type initial-element initial-contents
                   displaced-index-offset static))
  (when (integerp new-dimensions) (setq new-dimensions (list new-dimensions)))
  ;; :FILL-POINTER NIL asks for no change, as if it were not given.
  (let ((fp-given (getf keys :fill-pointer)))
    (cond ((and (not fp-given) (array-has-fill-pointer-p array))
           (setq fill-pointer (fill-pointer array))
           (setq keys (list* :fill-pointer fill-pointer keys)))
          ((and fp-given (not (array-has-fill-pointer-p array)))
           (error ":fill-pointer specified for array with no fill pointer"))))
  (unless (eq (array-element-type array) t)
    (setq keys (list* :element-type (array-element-type array) keys)))
  (unless (get-properties keys '(:static))
    (setq keys (list* :static (staticp array) keys)))
  (let ((new (apply #'make-array new-dimensions :adjustable t keys))
        (old-dims (array-dimensions array)))
    ;; New contents or a displacement replace the old contents: nothing is
    ;; copied, least of all into the array displaced to.
    (cond
      ((or contents-p displaced-to))
      ((or (null (cdr new-dimensions))
           (and (equal (cdr new-dimensions) (cdr old-dims))
                (or (not (eq (array-element-type array) 'bit))
                    (zerop (mod (car (last new-dimensions)) 8)))))
       (copy-array-portion array new 0 0
                           (min (array-total-size new) (array-total-size array))))
      ((not (member 0 new-dimensions))
       (do ((cursor (make-list (length new-dimensions) :initial-element 0)))
           (nil)
         (when (apply #'array-in-bounds-p array cursor)
           (aset-by-cursor new (apply #'aref array cursor) cursor))
         (when (increment-cursor cursor new-dimensions) (return)))))
    (replace-array array new)
    (cond ((eq fill-pointer t) (fill-pointer-set array (array-total-size array)))
          ((integerp fill-pointer) (fill-pointer-set array fill-pointer))
          (fill-pointer (error "bad :fill-pointer arg: ~a" fill-pointer)))
    array))
