;;; cmptype.lsp: the compiler's types.  Every declared type is mapped onto
;;; the few types that decide code generation (unboxed C representations,
;;; inline templates, open coding); TYPE-AND intersects two of them, with
;;; the declared or required type first, as its table is not symmetric.

(in-package "COMPILER")

;; A fixnum is a 32-bit C int, whatever the host's word.
(defvar *fixnum-interval* '(-2147483648 2147483647))

;; An integer range wider than a fixnum's but within a 64-bit word is the
;; compiler type (INTEGER lo hi), bounds inclusive: such a value is kept in
;; an int64_t.  INT64, the type of every value of a word, only names that
;; representation in inline entries and variable kinds.
(defvar *int64-interval* '(-9223372036854775808 9223372036854775807))

;; The element type of each storage code of arrays and structure slots,
;; indexed by the code: the kernel's enum aelttype, in its order.
(defvar *aet-types*
  #(t string-char bit fixnum short-float long-float signed-char unsigned-char
    signed-short unsigned-short))

(defun int64-range-p (type)
  (and (consp type) (eq (car type) 'integer)))

;; The inclusive integer bounds (lo hi) of the interval of a normalized
;; INTEGER type, or NIL when it is unbounded on a side.
(defun inclusive-interval (args)
  (flet ((bound (b step)
           (cond ((integerp b) b)
                 ((and (consp b) (integerp (car b))) (+ (car b) step)))))
    (let ((lo (bound (if args (car args) '*) 1)) (hi (bound (if (cdr args) (cadr args) '*) -1)))
      (and lo hi (list lo hi)))))

;; The inclusive bounds of the integers of compiler type TYPE, or NIL.
(defun type-interval (type)
  (cond ((int64-range-p type) (cdr type))
        ((eq type 'int64) *int64-interval*)
        (t (cdr (assoc type '((fixnum -2147483648 2147483647) (bit 0 1)
                              (signed-char -128 127) (unsigned-char 0 255)
                              (signed-short -32768 32767) (unsigned-short 0 65535)))))))

;; The compiler type of the integers from LO to HI: FIXNUM within a
;; fixnum's range, a range type within a word, else INTEGER.
(defun interval-type (lo hi)
  (cond ((and (<= -2147483648 lo) (<= hi 2147483647)) 'fixnum)
        ((and (<= -9223372036854775808 lo) (<= hi 9223372036854775807)) (list 'integer lo hi))
        (t 'integer)))

;; TYPE-AND where one type is a range type or INT64: the intersection of
;; the intervals, as the narrower small type where it lies within a
;; fixnum's range; NIL when they do not meet.
(defun range-type-and (type1 type2)
  (let ((i1 (if (eq type1 'integer) '(* *) (type-interval type1)))
        (i2 (if (eq type2 'integer) '(* *) (type-interval type2))))
    (when (and i1 i2)
      (flet ((pick (a b test) (cond ((eq a '*) b) ((eq b '*) a) (t (funcall test a b)))))
        (let ((lo (pick (car i1) (car i2) #'max)) (hi (pick (cadr i1) (cadr i2) #'min)))
          (when (<= lo hi)
            (let ((type (interval-type lo hi)))
              (cond ((not (eq type 'fixnum)) type)
                    ((and (symbolp type1) (not (member type1 '(int64 integer)))) type1)
                    ((and (symbolp type2) (not (member type2 '(int64 integer)))) type2)
                    (t 'fixnum)))))))))

(defvar *type-filter-candidates*
  '(fixnum integer character short-float long-float (vector t) string bit-vector
    (vector fixnum) (vector short-float) (vector long-float)
    (array t) (array string-char) (array bit) (array fixnum) (array short-float)
    (array long-float)))

(defun array-type-filter (args)
  (let ((element (if args (car args) '*)))
    (if (eq element '*)
        t
        (let ((e (or (si::best-array-element-type element) t))
              (dims (if (cdr args) (cadr args) '*)))
          (if (and (not (eq dims '*))
                   (or (eql dims 1) (and (consp dims) (null (cdr dims)))))
              (case e (string-char 'string) (bit 'bit-vector) (t (list 'vector e)))
              (list 'array e))))))

(defun type-filter (type)
  (case type
    ((fixnum int64 character short-float long-float complex-long-float boolean) type)
    ((single-float double-float) 'long-float)
    ((simple-string string) 'string)
    ((simple-bit-vector bit-vector) 'bit-vector)
    ((nil t) t)
    (t (analysed-type 'type-filter-1 type t))))

;; The value of (fn x), x being or holding a declared type; default, with a
;; warning, when analysing the type signals (a DEFTYPE whose expander fails
;; for these arguments, a type defined in terms of itself): the program's
;; own use of the type signals when it runs, as interpreted.
(defun analysed-type (fn x default)
  (let ((result (multiple-value-list (cmp-toplevel-eval (list fn (list 'quote x))))))
    (cond ((car result)
           (cmpwarn "The type in ~s cannot be analysed." x)
           default)
          (t (cadr result)))))

(defun type-filter-1 (type)
  (let* ((n (si::normalize-type type)) (head (car n)) (args (cdr n)))
    (case head
      ((array simple-array) (array-type-filter args))
      (integer (let ((bounds (inclusive-interval args)))
                 (cond ((si::sub-interval-p args *fixnum-interval*) 'fixnum)
                       (bounds (interval-type (car bounds) (cadr bounds)))
                       (t 'integer))))
      (short-float 'short-float)
      ((long-float double-float single-float) 'long-float)
      (stream 'stream)
      (complex (if (and args (not (eq (car args) '*)) (eq (type-filter (car args)) 'long-float))
                   'complex-long-float
                   (type-filter-candidate type args head)))
      (t (type-filter-candidate type args head)))))

;; The first of the candidate types that contains TYPE, else T.
(defun type-filter-candidate (type args head)
  (or (dolist (c *type-filter-candidates*)
        (when (subtypep type c) (return c)))
      (cond ((and (eq head 'values) (consp args) (null (cdr args)))
             (list 'values (type-filter (car args))))
            ((and (eq head 'satisfies) (symbolp (car args)))
             (or (get (car args) 'type-filter) t))
            (t t))))

(defun object-type (thing)
  (let ((type (type-of thing)))
    (case type
      ((fixnum short-float long-float string bit-vector) type)
      (complex (if (typep (realpart thing) 'long-float) 'complex-long-float t))
      ((string-char standard-char character) 'character)
      (vector (list 'vector (array-element-type thing)))
      (array (list 'array (array-element-type thing)))
      (t t))))

(defun type-and (type1 type2)
  (cond ((equal type1 type2) type1)
        ((member type1 '(t * object)) type2)
        ((member type2 '(object t *)) type1)
        ((and (consp type2) (eq (car type2) 'values)) (type-and type1 (cadr type2)))
        ((and (consp type1) (eq (car type1) 'values)) (type-and (cadr type1) type2))
        ((or (int64-range-p type1) (int64-range-p type2) (eq type1 'int64) (eq type2 'int64))
         (range-type-and type1 type2))
        ((consp type1)
         (case (car type1)
           (array
            (cond ((and (eq (cadr type1) 'string-char) (eq type2 'string)) 'string)
                  ((and (eq (cadr type1) 'bit) (eq type2 'bit-vector)) 'bit-vector)
                  ((and (consp type2) (eq (car type2) 'vector) (eq (cadr type1) (cadr type2)))
                   type2)))
           (vector
            (and (consp type2) (eq (car type2) 'array) (eq (cadr type1) (cadr type2)) type1))))
        (t
         (case type1
           (string (and (equal type2 '(array string-char)) 'string))
           (bit-vector (and (equal type2 '(array bit)) 'bit-vector))
           (fixnum-float (and (member type2 '(fixnum float short-float long-float)) type2))
           (float (and (member type2 '(short-float long-float)) type2))
           ((long-float short-float) (and (member type2 '(fixnum-float float)) type1))
           ;; The element types of small integers are integers of either
           ;; kind: (THE INTEGER (AREF a i)) of a (SIGNED-BYTE 8) array is
           ;; such an element.
           ((signed-char unsigned-char signed-short bit) (and (member type2 '(fixnum integer)) type1))
           (unsigned-short (and (subtypep type1 type2) type1))
           (integer (and (member type2 '(fixnum signed-char unsigned-char signed-short unsigned-short bit))
                         type2))
           (fixnum (case type2
                     ((integer fixnum-float) 'fixnum)
                     ((signed-char unsigned-char signed-short bit) type2)
                     (unsigned-short (and (subtypep type2 type1) type2))))))))

(defun type>= (type1 type2)
  (equal (type-and type1 type2) type2))

(defun reset-info-type (info)
  (if (info-type info)
      (let ((copy (copy-info info)))
        (setf (info-type copy) t)
        copy)
      info))

(defun and-form-type (type form source-form)
  (let* ((form-type (info-type (c1form-info form)))
         (t1 (type-and type form-type)))
    (unless t1 (cmpwarn "The type of the form ~s is not ~s." source-form type))
    (if (eq t1 form-type)
        form
        (let ((info (copy-info (c1form-info form))))
          (setf (info-type info) t1)
          (c1form-with-info form info)))))

(defun check-form-type (type form source-form)
  (unless (type-and type (info-type (c1form-info form)))
    (cmpwarn "The type of the form ~s is not ~s." source-form type)))

(defun default-init (type)
  (case (if (int64-range-p type) 'integer type)
    (fixnum (cmpwarn "The default value of NIL is not FIXNUM."))
    (character (cmpwarn "The default value of NIL is not CHARACTER."))
    (long-float (cmpwarn "The default value of NIL is not LONG-FLOAT."))
    (short-float (cmpwarn "The default value of NIL is not SHORT-FLOAT."))
    (integer (cmpwarn "The default value of NIL is not INTEGER")))
  (c1nil))
