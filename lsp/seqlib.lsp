;;; seqlib.lsp: the sequence functions that take :TEST, :TEST-NOT, :KEY,
;;; :START, :END, :FROM-END and :COUNT; SORT, STABLE-SORT, MERGE, MAP-INTO
;;; and WITH-HASH-TABLE-ITERATOR.  Lists and vectors share one path, which
;;; walks a list by its conses (DO-SUBSEQ) and indexes a vector, so that
;;; every function is linear in the length of a list.

(in-package "SYSTEM")

;;; Argument checks shared by every function here.

(defun seqtype (sequence)
  (cond ((listp sequence) 'list)
        ((stringp sequence) 'string)
        ((bit-vector-p sequence) 'bit-vector)
        ((vectorp sequence) (list 'array (array-element-type sequence)))
        (t (error "~S is not a sequence." sequence))))

;;; The -IF functions give FUNCALL as the test and the predicate as the
;;; item: the predicate is called directly, so that no frame of FUNCALL
;;; stands between the caller's frames and the predicate's.
;;; Written out in each loop, as the key below, since it runs once per
;;; element.
(defmacro call-test (test test-not item keyx)
  (let ((i (gensym)) (k (gensym)))
    `(let ((,i ,item) (,k ,keyx))
       (cond ((null ,test) (cond ((null ,test-not) (eql ,i ,k))
                                 ((eq ,test-not #'funcall) (not (funcall ,i ,k)))
                                 (t (not (funcall ,test-not ,i ,k)))))
             ((eq ,test #'funcall) (funcall ,i ,k))
             (t (funcall ,test ,i ,k))))))

;; The key of an element: the element itself for the default key, found
;; by a variable rather than a checked function cell at every element.
(defvar *identity* #'identity)

(defmacro key-of (x) `(if (eq key *identity*) ,x (funcall key ,x)))

(defun bad-seq-limit (x &optional (y nil y-p))
  (error "bad sequence limit ~a" (if y-p (list x y) x)))

(defun test-error () (error "both test and test not supplied"))

(defun check-seq-start-end (start end)
  (unless (and (fixnump start) (fixnump end)) (error "Fixnum expected."))
  (when (< end start) (error "START is greater than END."))
  nil)

;; The length of a sequence; a circular list is an error rather than a
;; walk that never ends.
(defun seq-length (sequence)
  (if (listp sequence)
      (or (list-length sequence)
          (error "A circular list is not a sequence."))
      (length sequence)))

(defun the-start (x)
  (cond ((null x) 0)
        ((and (fixnump x) (>= x 0)) x)
        (t (bad-seq-limit x))))

(defun the-end (x sequence)
  (let ((n (seq-length sequence)))
    (cond ((null x) n)
          ((and (fixnump x) (<= x n)) x)
          (t (bad-seq-limit x)))))

;; A negative count is no count at all; a count beyond every fixnum is no
;; limit.
(defun the-count (x)
  (cond ((null x) most-positive-fixnum)
        ((not (integerp x)) (error "~S is not of type INTEGER." x))
        ((< x 0) 0)
        ((> x most-positive-fixnum) most-positive-fixnum)
        (t x)))

;; Binds start, end, count and key by the common protocol, then checks the
;; test arguments.  start and end are the variables that held the keyword
;; arguments.
(defmacro with-seq-args (sequence (&key (start 'start) (end 'end) count (key 'key) test) &body body)
  `(let* ((,key (if key-p ,key #'identity))
          (,start (the-start ,start))
          (,end (the-end ,end ,sequence))
          ,@(when count `((,count (the-count ,count)))))
     (when (< ,end ,start) (bad-seq-limit ,start ,end))
     ,@(when test `((when (and test test-not) (test-error))))
     ,@body))

(defmacro matches (item x)
  `(call-test test test-not ,item (key-of ,x)))

;; True when a search for item in sequence, with the test, test-not and key
;; of the function it is written in, can look at a bit vector a word at a
;; time.
(defmacro bit-search-p (item sequence)
  `(and (bit-vector-p ,sequence) (or (eql ,item 0) (eql ,item 1))
        (not key-p) (null test-not)
        (or (null test) (eq test #'eql) (eq test #'eq)
            (eq test 'eql) (eq test 'eq))))

;;; Walking a subsequence.  A list is walked once, cons by cons; from the
;;; end, the conses between start and end are first gathered into a vector.
;;; A vector is indexed.  Reaching each element of a list by ELT would make
;;; every function here quadratic in the list's length.

;; The conses of list from index start below end, in a simple vector.
(defun list-cells (list start end)
  (let ((v (make-array (- end start))))
    (do ((l (nthcdr start list) (cdr l)) (i 0 (1+ i))) ((>= i (- end start)) v)
      (setf (svref v i) l))))

;; Runs body for each element of sequence from index start below end, in
;; order or, when from-end is true, from the end, with elt bound to the
;; element, index to its index and cell, when named, to the cons holding it
;; in a list (NIL in a vector); RETURN leaves the walk, which otherwise
;; gives NIL.  from-end given as NIL or omitted walks forward only.
(defmacro do-subseq ((elt index sequence start end &optional from-end (cell (gensym)))
                     &body body)
  (let ((s (gensym)) (b (gensym)) (e (gensym)) (cells (gensym)))
    (flet ((visit (element cons)
             `(let ((,elt ,element) (,cell ,cons))
                (declare (ignorable ,elt ,cell))
                ,@body)))
      (let ((forward
              `(if (listp ,s)
                   (do ((,cell (nthcdr ,index ,s) (cdr ,cell))) ((>= ,index ,e))
                     ,(visit `(car ,cell) cell)
                     (setq ,index (1+ ,index)))
                   (do () ((>= ,index ,e))
                     ,(visit `(aref ,s ,index) nil)
                     (setq ,index (1+ ,index))))))
        `(let* ((,s ,sequence) (,b ,start) (,e ,end) (,index ,b))
           (declare (fixnum ,b ,e ,index))
           ,(if (null from-end)
                forward
                `(if ,from-end
                     (let ((,cells (and (listp ,s) (list-cells ,s ,b ,e))))
                       (do ((,index (1- ,e) (1- ,index))) ((< ,index ,b))
                         (declare (fixnum ,index))
                         ,(visit `(if ,cells (car (svref ,cells (- ,index ,b))) (aref ,s ,index))
                                 `(and ,cells (svref ,cells (- ,index ,b))))))
                     ,forward)))))))

;; Stores value as the element a DO-SUBSEQ walk is at.
(defmacro subseq-store (cell sequence index value)
  `(if ,cell (rplaca ,cell ,value) (setf (aref ,sequence ,index) ,value)))

;;; REDUCE, FILL, REPLACE

(defun reduce (function sequence &key from-end start end
                                      (initial-value nil initial-p) (key nil key-p))
  (with-seq-args sequence ()
    (if (and (not initial-p) (>= start end))
        (funcall function)
        (let ((acc initial-value) (empty (not initial-p)))
          (do-subseq (x i sequence start end from-end)
            (let ((k (key-of x)))
              (cond (empty (setq acc k empty nil))
                    (from-end (setq acc (funcall function k acc)))
                    (t (setq acc (funcall function acc k))))))
          acc))))

(defun fill (sequence item &key start end)
  (let ((key-p nil) (key nil))
    (with-seq-args sequence ()
      (if (and (bit-vector-p sequence) (or (eql item 0) (eql item 1)))
          (fill-bits sequence item start end)
          (do-subseq (x i sequence start end nil cell)
            (subseq-store cell sequence i item)))
      sequence)))

(defun replace (sequence1 sequence2 &key start1 end1 start2 end2)
  (let ((key-p nil) (key nil))
    (with-seq-args sequence1 (:start start1 :end end1)
      (with-seq-args sequence2 (:start start2 :end end2)
        (let ((n (min (- end1 start1) (- end2 start2))))
          (cond
            ;; Bit vectors copy a word at a time, also when they share bits.
            ((and (bit-vector-p sequence1) (bit-vector-p sequence2))
             (replace-bits sequence1 sequence2 start1 start2 n))
            (t
             ;; A copy within one sequence to a later place would overwrite
             ;; its own source: the source part is copied first.
             (when (and (eq sequence1 sequence2) (< start2 start1))
               (setq sequence2 (subseq sequence2 start2 (+ start2 n)) start2 0))
             (let ((from (and (listp sequence2) (nthcdr start2 sequence2))) (j start2))
               (declare (fixnum j))
               (do-subseq (x i sequence1 start1 (+ start1 n) nil cell)
                 (subseq-store cell sequence1 i
                               (if (listp sequence2) (pop from) (aref sequence2 j)))
                 (setq j (1+ j))))))
          sequence1)))))

;;; REMOVE, DELETE, COUNT

(defun remove (item sequence &key from-end test test-not start end count (key nil key-p))
  (with-seq-args sequence (:count count :test t)
    (if (and (listp sequence) (not from-end))
        (let* ((head (cons nil nil)) (tail head) (l sequence) (i 0) (n 0))
          (do () ((>= i start))
            (setq tail (setf (cdr tail) (cons (car l) nil)) l (cdr l) i (1+ i)))
          (do () ((or (>= i end) (>= n count) (atom l)))
            (if (matches item (car l))
                (setq n (1+ n))
                (setq tail (setf (cdr tail) (cons (car l) nil))))
            (setq l (cdr l) i (1+ i)))
          (setf (cdr tail) l)
          (cdr head))
        (delete item sequence :from-end from-end :test test :test-not test-not
                              :start start :end end :count count :key key))))

(defun delete (item sequence &key from-end test test-not start end count (key nil key-p))
  (with-seq-args sequence (:count count :test t)
    (if (and (listp sequence) (not from-end))
        (let* ((head (cons nil sequence)) (p head) (i 0) (n 0))
          (do () ((>= i start)) (setq p (cdr p) i (1+ i)))
          (do () ((or (>= i end) (>= n count) (atom (cdr p))))
            (if (matches item (cadr p))
                (progn (setf (cdr p) (cddr p)) (setq n (1+ n)))
                (setq p (cdr p)))
            (setq i (1+ i)))
          (cdr head))
        ;; The elements to drop are marked in one walk, then the others are
        ;; copied into a new sequence of the same kind.
        (let* ((len (seq-length sequence))
               (marks (make-vector 'bit len nil nil nil 0 nil 0))
               (n 0))
          (declare (fixnum n))
          (do-subseq (x i sequence start end from-end)
            (when (>= n count) (return))
            (when (matches item x) (setf (sbit marks i) 1) (setq n (1+ n))))
          (let ((r (make-sequence (seqtype sequence) (- len n))))
            (with-sequence-store (store r)
              (do-subseq (x i sequence 0 len)
                (when (zerop (sbit marks i)) (store x))))
            r)))))

(defun internal-count (item sequence &key from-end test test-not start end count (key nil key-p))
  (with-seq-args sequence (:count count :test t)
    (let ((n 0))
      (declare (fixnum n))
      (do-subseq (x i sequence start end from-end)
        (when (>= n count) (return))
        (when (matches item x) (setq n (1+ n))))
      n)))

(defun count-walk (item sequence from-end test test-not start end key key-p)
  (with-seq-args sequence (:test t)
    (if (bit-search-p item sequence)
        (count-bits item sequence start end)
        (internal-count item sequence :from-end from-end :test test :test-not test-not
                                      :start start :end end :key key))))

(defun count (item sequence &key from-end test test-not start end (key nil key-p))
  (let ((code (search-test-code test test-not key key-p)))
    (if (and code (or (listp sequence) (vectorp sequence)))
        (seq-search 2 code item sequence start end from-end)
        (count-walk item sequence from-end test test-not start end key key-p))))

;;; SUBSTITUTE, NSUBSTITUTE

(defun nsubstitute (newitem olditem sequence
                    &key from-end test test-not start end count (key nil key-p))
  (with-seq-args sequence (:count count :test t)
    (let ((n 0))
      (declare (fixnum n))
      (do-subseq (x i sequence start end from-end cell)
        (when (>= n count) (return))
        (when (matches olditem x)
          (subseq-store cell sequence i newitem)
          (setq n (1+ n))))
      sequence)))

(defun substitute (newitem olditem sequence
                   &key from-end test test-not start end count (key nil key-p))
  (with-seq-args sequence (:count count :test t)
    (let ((r (make-sequence (seqtype sequence) (seq-length sequence))))
      (replace r sequence)
      (nsubstitute newitem olditem r :from-end from-end :test test :test-not test-not
                                     :start start :end end :count count :key key))))

;;; FIND, POSITION

(defun position-walk (item sequence from-end test test-not start end key key-p)
  (with-seq-args sequence (:test t)
    (if (bit-search-p item sequence)
        (position-bit item sequence start end from-end)
        (do-subseq (x i sequence start end from-end)
          (when (matches item x) (return i))))))

(defun find-walk (item sequence from-end test test-not start end key key-p)
  (with-seq-args sequence (:test t)
    (if (bit-search-p item sequence)
        (and (position-bit item sequence start end from-end) item)
        (do-subseq (x i sequence start end from-end)
          (when (matches item x) (return x))))))

(defun position (item sequence &key from-end test test-not start end (key nil key-p))
  (let ((code (search-test-code test test-not key key-p)))
    (if (and code (or (listp sequence) (vectorp sequence)))
        (seq-search 1 code item sequence start end from-end)
        (position-walk item sequence from-end test test-not start end key key-p))))

(defun find (item sequence &key from-end test test-not start end (key nil key-p))
  (let ((code (search-test-code test test-not key key-p)))
    (if (and code (or (listp sequence) (vectorp sequence)))
        (seq-search 0 code item sequence start end from-end)
        (find-walk item sequence from-end test test-not start end key key-p))))

;;; FIND, POSITION and COUNT with EQ, EQL or = (or no test) and no key, and
;;; their -IF and -IF-NOT forms, walk in the kernel (SEQ-SEARCH, also
;;; called by compiled code directly), with the operation and the test as
;;; codes.  The kernel hands every case it does not walk itself, each
;;; error among them, to SEQ-SEARCH-GENERAL, which walks as the functions
;;; above do for any test.

(defvar *search-tests*
  (list (cons nil 0) (cons #'eql 0) (cons 'eql 0) (cons #'eq 1) (cons 'eq 1)
        (cons #'= 2) (cons '= 2) (cons #'funcall 3) (cons 'funcall 3)))

;; The kernel's code of the test, or NIL when the call needs the walk here
;; (so does a non-sequence, whose error then comes from the walk's frames).
(defun search-test-code (test test-not key key-p)
  (and (or (not key-p) (eq key *identity*))
       (if test-not
           (and (null test) (or (eq test-not #'funcall) (eq test-not 'funcall)) 4)
           (cdr (assoc test *search-tests* :test #'eq)))))

(defun seq-search-general (op code item sequence start end from-end)
  (let ((test (case code (1 #'eq) (2 #'=) (3 #'funcall)))
        (test-not (and (eql code 4) #'funcall)))
    (case op
      (0 (find-walk item sequence from-end test test-not start end *identity* nil))
      (1 (position-walk item sequence from-end test test-not start end *identity* nil))
      (t (count-walk item sequence from-end test test-not start end *identity* nil)))))

;;; The -IF and -IF-NOT functions call their base function with the
;;; predicate as the item and FUNCALL as the test or the negated test.

(defmacro define-if-functions (base if-name if-not-name lead &rest keys)
  (flet ((def (name test-key)
           `(defun ,name (,@lead predicate sequence &key ,@keys (key nil key-p))
              (,base ,@lead predicate sequence ,test-key #'funcall
                     ,@(mapcan #'(lambda (k) (list (intern (symbol-name k) "KEYWORD") k)) keys)
                     :key (if key-p key #'identity)))))
    `(progn ,(def if-name :test) ,(def if-not-name :test-not))))

(define-if-functions remove remove-if remove-if-not () from-end start end count)
(define-if-functions delete delete-if delete-if-not () from-end start end count)
(define-if-functions internal-count internal-count-if internal-count-if-not ()
  from-end start end count)
(define-if-functions count count-if count-if-not () from-end start end)
(define-if-functions find find-if find-if-not () from-end start end)
(define-if-functions position position-if position-if-not () from-end start end)
(define-if-functions substitute substitute-if substitute-if-not (newitem)
  from-end start end count)
(define-if-functions nsubstitute nsubstitute-if nsubstitute-if-not (newitem)
  from-end start end count)

;;; REMOVE-DUPLICATES, DELETE-DUPLICATES

(defun remove-duplicates (sequence &key from-end test test-not start end (key nil key-p))
  (when (and test test-not) (test-error))
  (if (and (listp sequence) (not from-end) (null start) (null end))
      (when sequence
        (seq-length sequence)
        (let* ((key (if key-p key #'identity))
               (keys (list* :key key (given-test-keys test test-not nil)))
               (head (cons nil nil)) (tail head))
          (do ((l sequence (cdr l))) ((atom (cdr l)) (setf (cdr tail) l))
            (unless (apply #'member1 (car l) (cdr l) keys)
              (setq tail (setf (cdr tail) (cons (car l) nil)))))
          (cdr head)))
      (apply #'delete-duplicates sequence :from-end from-end :test test :test-not test-not
             :start start :end end (and key-p (list :key key)))))

(defun delete-duplicates (sequence &key from-end test test-not start end (key nil key-p))
  (if (and (listp sequence) (not from-end) (null start) (null end))
      (progn
        (when (and test test-not) (test-error))
        (seq-length sequence)
        (let ((keys (list* :key (if key-p key #'identity) (given-test-keys test test-not nil))))
          (when sequence
            (do ((l sequence)) ((atom (cdr l)))
              (if (apply #'member1 (car l) (cdr l) keys)
                  (progn (setf (car l) (cadr l)) (setf (cdr l) (cddr l)))
                  (setq l (cdr l)))))
          sequence))
      (with-seq-args sequence (:test t)
        (let* ((len (seq-length sequence))
               (dup (make-vector 'bit len nil nil nil 0 nil 0))
               (n 0))
          (do ((i start (1+ i))) ((>= i end))
            (when (if from-end
                      (position (key-of (elt sequence i)) sequence :from-end t
                                :test test :test-not test-not :start start :end i :key key)
                      (position (key-of (elt sequence i)) sequence
                                :test test :test-not test-not :start (1+ i) :end end :key key))
              (aset dup i 1)
              (setq n (1+ n))))
          (let ((r (make-sequence (seqtype sequence) (- len n))))
            (if from-end
                (do ((i (1- len) (1- i)) (j (- len n 1))) ((< i 0))
                  (when (zerop (aref dup i))
                    (setf (elt r j) (elt sequence i))
                    (setq j (1- j))))
                (do ((i 0 (1+ i)) (j 0)) ((>= i len))
                  (when (zerop (aref dup i))
                    (setf (elt r j) (elt sequence i))
                    (setq j (1+ j)))))
            r)))))

;;; MISMATCH, SEARCH

(defun mismatch (sequence1 sequence2 &key from-end test test-not (key nil key-p)
                                          start1 start2 end1 end2)
  (with-seq-args sequence1 (:start start1 :end end1 :test t)
    (with-seq-args sequence2 (:start start2 :end end2)
      (flet ((same (x y) (call-test test test-not (key-of x) (key-of y))))
        (block found
          (if from-end
              (let ((cells (and (listp sequence2) (list-cells sequence2 start2 end2)))
                    (j end2))
                (declare (fixnum j))
                (do-subseq (x i sequence1 start1 end1 t)
                  (setq j (1- j))
                  (when (or (< j start2)
                            (not (same x (if cells
                                             (car (svref cells (- j start2)))
                                             (aref sequence2 j)))))
                    (return-from found (1+ i))))
                (if (> j start2) start1 nil))
              (let ((from (and (listp sequence2) (nthcdr start2 sequence2))) (j start2))
                (declare (fixnum j))
                (do-subseq (x i sequence1 start1 end1)
                  (when (or (>= j end2)
                            (not (same x (if (listp sequence2) (pop from) (aref sequence2 j)))))
                    (return-from found i))
                  (setq j (1+ j)))
                (if (< j end2) end1 nil))))))))

;; The tests under which two characters match exactly when they are the
;; same character, so that a search of a string in a string compares bytes.
(defvar *char-identity-tests*
  (list nil #'eql 'eql #'eq 'eq #'char= 'char= #'equal 'equal))

(defun search (sequence1 sequence2 &key from-end test test-not (key nil key-p)
                                        start1 start2 end1 end2)
  (with-seq-args sequence1 (:start start1 :end end1 :test t)
    (with-seq-args sequence2 (:start start2 :end end2)
      (when (and (stringp sequence1) (stringp sequence2) (eq key *identity*) (null test-not)
                 (member test *char-identity-tests* :test #'eq))
        (return-from search
          (string-search sequence1 sequence2 start1 end1 start2 end2 from-end)))
      (let* ((m (- end1 start1))
             ;; The pattern as a vector, so that each try indexes it.
             (pattern (if (listp sequence1)
                          (coerce (subseq sequence1 start1 end1) 'simple-vector)
                          sequence1))
             (offset (if (listp sequence1) 0 start1)))
        (declare (fixnum m offset))
        ;; The pattern matches at p; from is the cons of a list holding
        ;; element p.  Written out at each use, so that the index is not
        ;; made an object for a call.
        (macrolet ((match-at (p from)
                     `(let ((at ,p) (from ,from))
                        (declare (fixnum at))
                        (do ((k 0 (1+ k))) ((>= k m) t)
                          (declare (fixnum k))
                          (unless (call-test test test-not
                                             (key-of (aref pattern (the fixnum (+ offset k))))
                                             (key-of (if (listp sequence2)
                                                         (pop from)
                                                         (aref sequence2 (the fixnum (+ at k))))))
                            (return nil))))))
          (if from-end
              (let ((cells (and (listp sequence2) (list-cells sequence2 start2 end2))))
                (do ((p (- end2 m) (1- p))) ((< p start2) nil)
                  (declare (fixnum p))
                  (when (match-at p (and cells (< (- p start2) (length cells))
                                         (svref cells (- p start2))))
                    (return p))))
              (do ((p start2 (1+ p))
                   (from (and (listp sequence2) (nthcdr start2 sequence2)) (cdr from)))
                  ((> (+ p m) end2) nil)
                (declare (fixnum p))
                (when (match-at p from) (return p)))))))))

;;; Sorting and merging.  The predicate is always called with two keys and
;;; its truth means that the first sorts before the second.

(defun sort (sequence predicate &key (key nil key-p))
  (let ((key (if key-p key #'identity)))
    (if (listp sequence)
        (list-merge-sort sequence predicate key)
        (quick-sort sequence 0 (seq-length sequence) predicate key))))

;; Sorts [start, end) of a vector in place.  The pivot is the median of the
;; first, middle and last elements, and both scans stop at keys equal to
;; it, so sorted, reverse-sorted and constant ranges split evenly; the
;; smaller part is sorted by recursion and the larger by the loop, which
;; bounds the depth of recursion by the logarithm of the length.
(defun quick-sort (s start end pred key)
  (flet ((swap (i j)
           (let ((x (elt s i)))
             (setf (elt s i) (elt s j))
             (setf (elt s j) x)))
         (before (i j) (funcall pred (key-of (elt s i)) (key-of (elt s j)))))
    (do () ((>= (1+ start) end) s)
      (let ((mid (+ start (floor (- end start) 2))) (last (1- end)))
        ;; Order the three candidates so that the median sits at start.
        (when (before mid start) (swap mid start))
        (when (before last start) (swap last start))
        (when (before last mid) (swap last mid))
        (when (> (- end start) 2) (swap start mid)))
      (let* ((kp (key-of (elt s start))) (i start) (j end))
        (loop
          (do () (nil)
            (setq i (1+ i))
            (when (or (>= i end) (not (funcall pred (key-of (elt s i)) kp))) (return)))
          (do () (nil)
            (setq j (1- j))
            (unless (funcall pred kp (key-of (elt s j))) (return)))
          (when (>= i j) (return))
          (swap i j))
        ;; j is the last index whose key does not sort after the pivot.
        (swap start j)
        (if (< (- j start) (- end j 1))
            (progn (quick-sort s start j pred key) (setq start (1+ j)))
            (progn (quick-sort s (1+ j) end pred key) (setq end j)))))))

(defun list-merge-sort (l pred key)
  (labels ((sort-list (l)
             (let ((n (length l)))
               (cond ((< n 2) l)
                     ((= n 2)
                      (let ((k1 (key-of (car l))) (k2 (key-of (cadr l))))
                        (cond ((funcall pred k1 k2) l)
                              ((funcall pred k2 k1) (nreverse l))
                              (t l))))
                     (t (let* ((split (nthcdr (1- (floor n 2)) l))
                               (right (cdr split)))
                          (setf (cdr split) nil)
                          (merge-lists (sort-list l) (sort-list right)))))))
           (merge-lists (left right)
             (cond ((null left) right)
                   ((null right) left)
                   (t (let* ((head (cons nil nil)) (tail head)
                             (kl (key-of (car left))) (kr (key-of (car right))))
                        (loop
                          (if (or (funcall pred kl kr) (not (funcall pred kr kl)))
                              (progn (setq tail (setf (cdr tail) left) left (cdr left))
                                     (when (null left) (setf (cdr tail) right) (return))
                                     (setq kl (key-of (car left))))
                              (progn (setq tail (setf (cdr tail) right) right (cdr right))
                                     (when (null right) (setf (cdr tail) left) (return))
                                     (setq kr (key-of (car right))))))
                        (cdr head))))))
    (seq-length l)
    (sort-list l)))

;; Stable for every kind of sequence.  The elements of a vector are
;; merge-sorted as a list; a string or bit vector takes them back in place
;; and is returned, as SORT does, and any other vector is left as it was
;; for a new vector of the same kind.
(defun stable-sort (sequence predicate &key (key nil key-p))
  (let ((key (if key-p key #'identity)))
    (if (listp sequence)
        (list-merge-sort sequence predicate key)
        (let* ((n (length sequence))
               (l (do ((i (1- n) (1- i)) (l nil (cons (elt sequence i) l)))
                      ((< i 0) l)))
               (r (if (or (stringp sequence) (bit-vector-p sequence))
                      sequence
                      (make-sequence (seqtype sequence) n))))
          (do ((i 0 (1+ i)) (l (list-merge-sort l predicate key) (cdr l)))
              ((null l) r)
            (setf (elt r i) (car l)))))))

(defun merge (result-type sequence1 sequence2 predicate &key (key nil key-p))
  (let* ((key (if key-p key #'identity))
         (n1 (seq-length sequence1)) (n2 (seq-length sequence2))
         ;; Each argument as a vector, so that taking its next element
         ;; costs the same for a list.
         (v1 (coerce sequence1 'simple-vector)) (v2 (coerce sequence2 'simple-vector))
         (r (make-sequence result-type (+ n1 n2))))
    (with-sequence-store (store r)
      (do ((j 0) (i 0)) ((and (>= j n1) (>= i n2)) r)
        (declare (fixnum i j))
        (if (and (< j n1)
                 (or (>= i n2)
                     (let ((a (key-of (svref v1 j)))
                           (b (key-of (svref v2 i))))
                       (or (funcall predicate a b) (not (funcall predicate b a))))))
            (progn (store (svref v1 j)) (setq j (1+ j)))
            (progn (store (svref v2 i)) (setq i (1+ i))))))))

(defun map-into (result function &rest sequences)
  (let* ((general (eq (type-of result) 'vector))
         (n (if general (array-dimension result 0) (seq-length result))))
    (dolist (s sequences) (setq n (min n (seq-length s))))
    (when (and general (array-has-fill-pointer-p result))
      (fill-pointer-set result n))
    (let ((cursors (make-cursors sequences)))
      (do-subseq (x i result 0 n nil cell)
        (subseq-store cell result i (apply function (elements-at i cursors))))
      result)))

(defmacro with-hash-table-iterator (&optional spec &rest body)
  (unless (and (consp spec) (consp (cdr spec)) (null (cddr spec)))
    (invalid-macro-call 'with-hash-table-iterator))
  (let ((tv (gensym)) (iv (gensym "ind")))
    `(let ((,tv ,(cadr spec)) (,iv 0))
       (macrolet ((,(car spec) ()
                    '(multiple-value-bind (more key val) (next-hash-table-entry ,tv ,iv)
                       (cond ((>= (the fixnum more) 0) (setq ,iv more) (values t key val))
                             (t (values nil nil nil))))))
         ,@body))))

(putprop 'with-hash-table-iterator 1 'pretty-print-format)
