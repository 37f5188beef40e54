;;; predlib.lsp: type specifiers.  DEFTYPE and the store of type
;;; definitions, the built-in definitions, TYPEP, COERCE, and the subtype
;;; relation: NORMALIZE-TYPE, KNOWN-TYPE-P and SUBTYPEP.

(in-package "SYSTEM")

;;; The store of type definitions

(defun deftype-lambda-list (ll)
  (let ((keys '(&optional &rest &key &allow-other-keys &aux &whole &environment &body)))
    (if (and (consp ll) (eq (car (member-if #'(lambda (x) (member x keys)) ll)) '&optional))
        (let ((out nil) (optional nil))
          (dolist (x ll (nreverse out))
            (cond ((member x keys) (setq optional (eq x '&optional)) (push x out))
                  ((and optional (symbolp x)) (push (list x ''*) out))
                  (t (push x out)))))
        ll)))

;; The expander's body is a block named by the type.
(defexpander deftype nil (2 nil) (form env)
  (let* ((name (cadr form)) (body (cdddr form)) (ll (deftype-lambda-list (caddr form))))
    (multiple-value-bind (decls forms) (find-declarations body)
      (list 'eval-when '(compile eval load)
            (list 'putprop (list 'quote name) (list 'quote (list* 'deftype name ll body))
                  ''deftype-form)
            (list 'putprop (list 'quote name)
                  (list 'function (list* 'lambda ll (append decls (list (list* 'block name forms)))))
                  ''deftype-definition)
            (list 'putprop (list 'quote name) (find-documentation body) ''type-documentation)
            (list 'quote name)))))

(dolist (p '((atom atom) (character characterp) (common commonp)
             (compiled-function compiled-function-p) (cons consp) (function functionp)
             (hash-table hash-table-p) (keyword keywordp) (list listp) (null null)
             (number numberp) (package packagep) (pathname pathnamep)
             (random-state random-state-p) (readtable readtablep) (stream streamp)
             (structure structurep) (symbol symbolp)))
  (putprop (car p) (cadr p) 'type-predicate))

(deftype fixnum () '(integer -2147483648 2147483647))
(deftype bit () '(integer 0 1))
(deftype mod (n) (list 'integer 0 (1- n)))
(deftype signed-byte (&optional s)
  (if (eq s '*)
      '(integer * *)
      (list 'integer (- (expt 2 (1- s))) (1- (expt 2 (1- s))))))
(deftype unsigned-byte (&optional s)
  (if (eq s '*) '(integer 0 *) (list 'integer 0 (1- (expt 2 s)))))
(deftype signed-char () (list 'signed-byte char-size))
(deftype unsigned-char () (list 'unsigned-byte char-size))
(deftype signed-short () (list 'signed-byte short-size))
(deftype unsigned-short () (list 'unsigned-byte short-size))
(deftype vector (&optional element-type size) (list 'array element-type (list size)))
(deftype string (&optional size) (list 'vector 'string-char size))
(deftype bit-vector (&optional size) (list 'vector 'bit size))
(deftype simple-vector (&optional size) (list 'simple-array t (list size)))
(deftype simple-string (&optional size) (list 'simple-array 'string-char (list size)))
(deftype simple-bit-vector (&optional size) (list 'simple-array 'bit (list size)))

;; The head and the arguments of a type specifier.
(defun type-head (type) (if (consp type) (car type) type))
(defun type-arguments (type) (if (consp type) (cdr type) nil))

;; The specifier that the definition of type's head gives, after checking
;; that seen, the specifiers met so far on this way, does not hold it.
(defun expand-deftype (type seen)
  (when (member type seen :test #'equal)
    (error "The type ~S is defined in terms of itself." (type-head type)))
  (apply (get (type-head type) 'deftype-definition) (type-arguments type)))

;;; TYPEP

(defun simple-array-p (x)
  (and (arrayp x) (not (array-has-fill-pointer-p x)) (not (displaced-array-p x))))

(defun in-interval-p (x interval)
  (let ((low (if interval (car interval) '*)) (high (if (cdr interval) (cadr interval) '*)))
    (and (cond ((eq low '*) t)
               ((consp low) (> x (car low)))
               (t (>= x low)))
         (cond ((eq high '*) t)
               ((consp high) (< x (car high)))
               (t (<= x high))))))

(defun match-dimensions (dimensions pattern)
  (if (integerp pattern)
      (= (length dimensions) pattern)
      (and (= (length dimensions) (length pattern))
           (do ((d dimensions (cdr d)) (p pattern (cdr p)))
               ((endp d) t)
             (unless (or (eq (car p) '*) (eql (car d) (car p))) (return nil))))))

(defun array-type-p (object args)
  (let ((element-type (if args (car args) '*)) (dimensions (if (cdr args) (cadr args) '*)))
    (and (or (eq element-type '*)
             (equal (array-element-type object) (best-array-element-type element-type)))
         (or (eq dimensions '*)
             (match-dimensions (array-dimensions object) dimensions)))))

(defun typep (object type)
  (do ((seen nil)) (nil)
    (let* ((head (type-head type)) (args (type-arguments type))
           (predicate (get head 'type-predicate)))
      (when predicate (return (funcall predicate object)))
      (case head
        (member (return (member object args)))
        (not (return (not (typep object (car args)))))
        (or (return (dolist (x args nil) (when (typep object x) (return t)))))
        (and (return (dolist (x args t) (unless (typep object x) (return nil)))))
        (satisfies (return (funcall (car args) object)))
        (values (error "The type ~S is not allowed in TYPEP." type))
        ((t) (return t))
        ((nil) (return nil))
        ((fixnum bignum ratio) (return (eq (type-of object) head)))
        (standard-char (return (and (characterp object) (standard-char-p object))))
        (string-char (return (and (characterp object) (string-char-p object))))
        (integer (return (and (integerp object) (in-interval-p object args))))
        (rational (return (and (rationalp object) (in-interval-p object args))))
        (real (return (and (realp object) (in-interval-p object args))))
        (float (return (and (floatp object) (in-interval-p object args))))
        (short-float (return (and (eq (type-of object) 'short-float) (in-interval-p object args))))
        ((single-float double-float long-float)
         (return (and (eq (type-of object) 'long-float) (in-interval-p object args))))
        (complex
         (return (and (complexp object)
                      (or (null args)
                          (and (typep (realpart object) (car args))
                               (typep (imagpart object) (car args)))))))
        (sequence (return (or (listp object) (vectorp object))))
        ((string bit-vector simple-string simple-bit-vector simple-vector)
         (return (and (case head
                        (string (stringp object))
                        (bit-vector (bit-vector-p object))
                        (simple-string (simple-string-p object))
                        (simple-bit-vector (simple-bit-vector-p object))
                        (t (simple-vector-p object)))
                      (or (null args) (match-dimensions (array-dimensions object) args)))))
        (simple-array (return (and (simple-array-p object) (array-type-p object args))))
        (array (return (and (arrayp object) (array-type-p object args)))))
      (cond ((get head 's-data) (return (structure-subtype-p object head)))
            ((get head 'deftype-definition)
             (push type seen)
             (setq type (expand-deftype type (cdr seen))))
            (t (return nil))))))

;;; COERCE

(defun coerce (object type)
  (if (typep object type)
      object
      (let* ((type (normalize-type type)) (head (car type)))
        (case head
          ((list cons null)
           (sequence-element-type type (length object))
           (let ((l nil))
             (dotimes (i (length object) (nreverse l)) (push (elt object i) l))))
          ((array simple-array)
           (let ((dimensions (caddr type)))
             (when (and (consp dimensions) (cdr dimensions))
               (error "Cannot coerce to an multi-dimensional array."))
             (let* ((n (length object)) (s (make-sequence type n)))
               (if (listp object)
                   (do ((l object (cdr l)) (i 0 (1+ i))) ((>= i n) s)
                     (elt-set s i (car l)))
                   (dotimes (i n s) (elt-set s i (elt object i)))))))
          (character (character object))
          (float (float object))
          (short-float (float object 0.0s0))
          ((single-float double-float long-float) (float object 0.0d0))
          (complex
           (let ((part (cadr type)))
             (if (or (null part) (eq part '*))
                 (complex (realpart object) (imagpart object))
                 (complex (coerce (realpart object) part) (coerce (imagpart object) part)))))
          (t (error "Cannot coerce ~S to ~S." object type))))))

;;; The subtype relation

(defun normalize-type (type)
  (do ((seen nil))
      ((not (get (type-head type) 'deftype-definition))
       (if (atom type) (list type) type))
    (let ((next (expand-deftype type seen)))
      (push type seen)
      (setq type next))))

(defun known-type-p (type)
  (let ((head (type-head type)))
    (or (and (member head '(t nil null symbol keyword atom cons list sequence signed-char
                       unsigned-char signed-short unsigned-short number integer bignum
                       rational ratio float short-float single-float double-float
                       long-float complex character standard-char string-char real
                       package stream pathname readtable hash-table random-state
                       structure array simple-array function compiled-function))
             t)
        (and (symbolp head) (get head 's-data) t))))

;; Whether bound a (the low bound when low is true) lies within bound b.
(defun bound-within-p (a b low)
  (cond ((eq a '*) (eq b '*))
        ((eq b '*) t)
        ((consp a) (if low (>= (car a) (if (consp b) (car b) b)) (<= (car a) (if (consp b) (car b) b))))
        ((consp b) (if low (> a (car b)) (< a (car b))))
        (t (if low (>= a b) (<= a b)))))

(defun sub-interval-p (interval1 interval2)
  (and (bound-within-p (if interval1 (car interval1) '*) (if interval2 (car interval2) '*) t)
       (bound-within-p (if (cdr interval1) (cadr interval1) '*)
                       (if (cdr interval2) (cadr interval2) '*) nil)))

(defun structure-type-p (head) (and (symbolp head) (get head 's-data)))

;; The array rule for the arguments a1 and a2 of two array specifiers.
(defun array-subtypep (a1 a2)
  (let ((e1 (if a1 (car a1) '*)) (d1 (if (cdr a1) (cadr a1) '*))
        (e2 (if a2 (car a2) '*)) (d2 (if (cdr a2) (cadr a2) '*)))
    ;; Element types are compared as stored, as TYPEP does: (VECTOR
    ;; CHARACTER) and STRING are the same type.
    (cond ((and (eq e1 '*) (not (eq e2 '*))) (values nil t))
          ((and (not (eq e1 '*)) (not (eq e2 '*))
                (not (eq (best-array-element-type e1) (best-array-element-type e2))))
           (values nil t))
          ((eq d1 '*) (values (eq d2 '*) t))
          ((eq d2 '*) (values t t))
          (t (values (match-dimensions d1 d2) t)))))

;; The interval of an integer type with inclusive integer bounds: (9) as a
;; low bound is 10, as a high bound 8; a bound that is another real is
;; rounded inwards.
(defun integer-interval (interval)
  (flet ((bound (b low)
           (cond ((eq b '*) b)
                 ((consp b)
                  (let ((x (car b)))
                    (if low (1+ (floor x)) (1- (ceiling x)))))
                 (low (ceiling b))
                 (t (floor b)))))
    (list (bound (if interval (car interval) '*) t)
          (bound (if (cdr interval) (cadr interval) '*) nil))))

;; Whether an interval with inclusive bounds holds no number.
(defun empty-interval-p (interval)
  (and (realp (car interval)) (realp (cadr interval)) (> (car interval) (cadr interval))))

;; An integer interval that lies outside the fixnums.
(defun bignum-interval-p (interval)
  (or (sub-interval-p interval '(2147483648 *)) (sub-interval-p interval '(* -2147483649))))

;; The rules for two normalized specifiers without combinators.  Returns
;; the two values, or :CONTINUE and the next pair of specifiers.
(defun subtypep-heads (t1 t2)
  (let* ((hd1 (car t1)) (hd2 (car t2))
         (a1 (if (eq hd1 'integer) (integer-interval (cdr t1)) (cdr t1)))
         (a2 (if (eq hd2 'integer) (integer-interval (cdr t2)) (cdr t2)))
         (k1 (if (known-type-p t1) t nil)) (k2 (if (known-type-p t2) t nil)))
    (cond
      ((or (null hd1) (eq hd2 t) (eq hd2 'common)) (values t t))
      ((and (eq hd1 'integer) (empty-interval-p a1)) (values t t))
      ((null hd2) (values nil k1))
      ((or (eq hd1 t) (eq hd1 'common)) (values nil k2))
      ((eq hd2 'list) (if (member hd1 '(null cons list)) (values t t) (values nil k1)))
      ((eq hd2 'sequence)
       (cond ((member hd1 '(null cons list sequence)) (values t t))
             ((member hd1 '(array simple-array))
              (values (and (consp (cadr a1)) (null (cdadr a1))) t))
             (t (values nil k1))))
      ((member hd1 '(list sequence)) (values nil k2))
      ((eq hd2 'atom)
       (cond ((member hd1 '(cons list)) (values nil t)) (k1 (values t t)) (t (values nil nil))))
      ((eq hd1 'atom) (values nil k2))
      ((eq hd2 'symbol) (if (member hd1 '(symbol keyword null)) (values t t) (values nil k1)))
      ((eq hd2 'keyword) (if (eq hd1 'keyword) (values t t) (values nil k1)))
      ((eq hd2 'null) (if (eq hd1 'null) (values t t) (values nil k1)))
      ((eq hd2 'number)
       (if (member hd1 '(bignum integer ratio rational float real short-float single-float
                         double-float long-float complex number))
           (values t t)
           (values nil k1)))
      ((eq hd1 'number) (values nil k2))
      ((eq hd2 'structure)
       (if (or (eq hd1 'structure) (structure-type-p hd1)) (values t t) (values nil k1)))
      ((eq hd1 'structure) (values nil k2))
      ((structure-type-p hd1)
       (if (structure-type-p hd2)
           (do ((d (get hd1 's-data) (s-data-includes d)) (target (get hd2 's-data)))
               ((null d) (values nil t))
             (when (eq d target) (return (values t t))))
           (values nil k2)))
      ((eq hd2 'real)
       (if (and (member hd1 '(fixnum integer bignum ratio float short-float single-float
                              double-float long-float real rational))
                (sub-interval-p a1 a2))
           (values t t)
           (values nil k1)))
      ((structure-type-p hd2) (values nil k1))
      (t
       (case hd1
         (bignum (cond ((eq hd2 'bignum) (values t t))
                       ((member hd2 '(integer rational)) (values (sub-interval-p '(* *) a2) t))
                       (t (values nil k2))))
         (ratio (cond ((eq hd2 'ratio) (values t t))
                      ((eq hd2 'rational) (values (sub-interval-p '(* *) a2) t))
                      (t (values nil k2))))
         (standard-char
          (if (member hd2 '(standard-char string-char character)) (values t t) (values nil k2)))
         (string-char (if (member hd2 '(string-char character)) (values t t) (values nil k2)))
         (integer (cond ((member hd2 '(integer rational)) (values (sub-interval-p a1 a2) t))
                        ((eq hd2 'bignum) (values (bignum-interval-p a1) t))
                        (t (values nil k2))))
         (rational (if (eq hd2 'rational) (values (sub-interval-p a1 a2) t) (values nil k2)))
         (float (if (eq hd2 'float) (values (sub-interval-p a1 a2) t) (values nil k2)))
         (short-float
          (if (member hd2 '(short-float float)) (values (sub-interval-p a1 a2) t) (values nil k2)))
         ((single-float double-float long-float)
          (if (member hd2 '(single-float double-float long-float float))
              (values (sub-interval-p a1 a2) t)
              (values nil k2)))
         (complex
          (if (eq hd2 'complex)
              (values :continue nil (or (car a1) t) (or (car a2) t))
              (values nil k2)))
         (simple-array
          (if (member hd2 '(simple-array array)) (array-subtypep a1 a2) (values nil k2)))
         (array (if (eq hd2 'array) (array-subtypep a1 a2) (values nil k2)))
         (compiled-function
          (if (member hd2 '(compiled-function function)) (values t t) (values nil k2)))
         (t (if k1 (values (eq hd1 hd2) t) (values nil nil))))))))

(defun subtypep (type1 type2)
  (do () (nil)
    (let* ((t1 (normalize-type type1)) (t2 (normalize-type type2))
           (hd1 (car t1)) (hd2 (car t2)) (a1 (cdr t1)) (a2 (cdr t2)))
      ;; Alike as trees of EQL leaves: EQUAL would take two MEMBER types
      ;; of distinct but EQUAL strings for one type.
      (when (tree-equal t1 t2) (return (values t t)))
      (case hd1
        (member (return (values (dolist (x a1 t) (unless (typep x t2) (return nil))) t)))
        (or (return (dolist (x a1 (values t t))
                      (multiple-value-bind (sub sure) (subtypep x t2)
                        (unless sub (return (values nil sure)))))))
        (and (return (if (dolist (x a1 nil) (when (subtypep x t2) (return t)))
                         (values t t)
                         (values nil nil))))
        (not (if (eq hd2 'not)
                 (setq type1 (car a2) type2 (car a1))
                 (setq type1 t type2 (list 'or t2 (car a1)))))
        (t
         (case hd2
           (member (return (values nil nil)))
           (or (return (if (dolist (x a2 nil) (when (subtypep t1 x) (return t)))
                           (values t t)
                           (values nil nil))))
           (and (return (dolist (x a2 (values t t))
                          (multiple-value-bind (sub sure) (subtypep t1 x)
                            (unless sub (return (values nil sure)))))))
           (not (setq type1 (list 'and t1 (car a2)) type2 nil))
           (t (multiple-value-bind (sub sure next1 next2) (subtypep-heads t1 t2)
                (if (eq sub :continue)
                    (setq type1 next1 type2 next2)
                    (return (values sub sure)))))))))))
