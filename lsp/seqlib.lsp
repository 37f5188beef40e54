;;; seqlib.lsp: the sequence functions that take :TEST, :TEST-NOT, :KEY,
;;; :START, :END, :FROM-END and :COUNT; SORT, STABLE-SORT, MERGE, MAP-INTO
;;; and WITH-HASH-TABLE-ITERATOR.  Lists and vectors share one path through
;;; ELT, apart from the list paths of REMOVE, DELETE and the duplicate
;;; functions and the merge sort of lists.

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
(defun call-test (test test-not item keyx)
  (cond ((eq test #'funcall) (funcall item keyx))
        (test (funcall test item keyx))
        ((eq test-not #'funcall) (not (funcall item keyx)))
        (test-not (not (funcall test-not item keyx)))
        (t (eql item keyx))))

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

;; The key of an element; the identity, the default, without a call.
(defvar *identity* #'identity)

(defmacro key-value (x)
  `(if (eq key *identity*) ,x (funcall key ,x)))

;; The test of an item and a key, EQL without a call when no test is given.
(defmacro test-result (item keyx)
  `(if (or test test-not) (call-test test test-not ,item ,keyx) (eql ,item ,keyx)))

(defmacro matches (item x)
  `(test-result ,item (key-value ,x)))

;;; REDUCE, FILL, REPLACE

(defun reduce (function sequence &key from-end start end
                                      (initial-value nil initial-p) (key nil key-p))
  (with-seq-args sequence ()
    (cond ((not from-end)
           (let ((acc (cond (initial-p initial-value)
                            ((>= start end) (return-from reduce (funcall function)))
                            (t (prog1 (key-value (elt sequence start))
                                 (setq start (1+ start)))))))
             (do ((i start (1+ i))) ((>= i end) acc)
               (setq acc (funcall function acc (key-value (elt sequence i)))))))
          (t
           (let ((acc (cond (initial-p initial-value)
                            ((>= start end) (return-from reduce (funcall function)))
                            (t (setq end (1- end))
                               (key-value (elt sequence end))))))
             (do ((i (1- end) (1- i))) ((< i start) acc)
               (setq acc (funcall function (key-value (elt sequence i)) acc))))))))

(defun fill (sequence item &key start end)
  (let ((key-p nil) (key nil))
    (with-seq-args sequence ()
      (do ((i start (1+ i))) ((>= i end) sequence)
        (declare (fixnum i))
        (setf (elt sequence i) item)))))

(defun replace (sequence1 sequence2 &key start1 end1 start2 end2)
  (let ((key-p nil) (key nil))
    (with-seq-args sequence1 (:start start1 :end end1)
      (with-seq-args sequence2 (:start start2 :end end2)
        (let ((n (min (- end1 start1) (- end2 start2))))
          (if (and (eq sequence1 sequence2) (< start2 start1))
              (do ((i (1- n) (1- i))) ((< i 0))
                (setf (elt sequence1 (+ start1 i)) (elt sequence2 (+ start2 i))))
              (dotimes (i n)
                (setf (elt sequence1 (+ start1 i)) (elt sequence2 (+ start2 i)))))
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
        (let* ((n (internal-count item sequence :from-end from-end :test test :test-not test-not
                                                :start start :end end :count count :key key))
               (len (seq-length sequence))
               (r (make-sequence (seqtype sequence) (- len n)))
               (dropped 0))
          (if from-end
              (do ((i (1- len) (1- i)) (j (- len n 1))) ((< i 0))
                (let ((x (elt sequence i)))
                  (if (and (< dropped n) (<= start i) (< i end) (matches item x))
                      (setq dropped (1+ dropped))
                      (progn (setf (elt r j) x) (setq j (1- j))))))
              (do ((i 0 (1+ i)) (j 0)) ((>= i len))
                (let ((x (elt sequence i)))
                  (if (and (< dropped n) (<= start i) (< i end) (matches item x))
                      (setq dropped (1+ dropped))
                      (progn (setf (elt r j) x) (setq j (1+ j)))))))
          r))))

(defun internal-count (item sequence &key from-end test test-not start end count (key nil key-p))
  (with-seq-args sequence (:count count :test t)
    (let ((n 0))
      (declare (fixnum n))
      (if from-end
          (do ((i (1- end) (1- i))) ((or (< i start) (>= n count)))
            (declare (fixnum i))
            (when (matches item (elt sequence i)) (setq n (1+ n))))
          (do ((i start (1+ i))) ((or (>= i end) (>= n count)))
            (declare (fixnum i))
            (when (matches item (elt sequence i)) (setq n (1+ n)))))
      n)))

(defun count (item sequence &key from-end test test-not start end (key nil key-p))
  (with-seq-args sequence (:test t)
    (internal-count item sequence :from-end from-end :test test :test-not test-not
                                  :start start :end end :key key)))

;;; SUBSTITUTE, NSUBSTITUTE

(defun nsubstitute (newitem olditem sequence
                    &key from-end test test-not start end count (key nil key-p))
  (with-seq-args sequence (:count count :test t)
    (let ((n 0))
      (if from-end
          (do ((i (1- end) (1- i))) ((or (< i start) (>= n count)))
            (when (matches olditem (elt sequence i))
              (setf (elt sequence i) newitem)
              (setq n (1+ n))))
          (do ((i start (1+ i))) ((or (>= i end) (>= n count)))
            (when (matches olditem (elt sequence i))
              (setf (elt sequence i) newitem)
              (setq n (1+ n)))))
      sequence)))

(defun substitute (newitem olditem sequence
                   &key from-end test test-not start end count (key nil key-p))
  (with-seq-args sequence (:count count :test t)
    (let* ((len (seq-length sequence))
           (r (make-sequence (seqtype sequence) len)))
      (dotimes (i len) (setf (elt r i) (elt sequence i)))
      (nsubstitute newitem olditem r :from-end from-end :test test :test-not test-not
                                     :start start :end end :count count :key key))))

;;; FIND, POSITION

(defun position (item sequence &key from-end test test-not start end (key nil key-p))
  (with-seq-args sequence (:test t)
    (if from-end
        (do ((i (1- end) (1- i))) ((< i start) nil)
          (when (matches item (elt sequence i)) (return i)))
        (do ((i start (1+ i))) ((>= i end) nil)
          (when (matches item (elt sequence i)) (return i))))))

(defun find (item sequence &key from-end test test-not start end (key nil key-p))
  (with-seq-args sequence (:test t)
    (let ((i (position item sequence :from-end from-end :test test :test-not test-not
                                     :start start :end end :key key)))
      (and i (elt sequence i)))))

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
                      (position (key-value (elt sequence i)) sequence :from-end t
                                :test test :test-not test-not :start start :end i :key key)
                      (position (key-value (elt sequence i)) sequence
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
      (flet ((same (i j)
               (test-result (key-value (elt sequence1 i))
                          (key-value (elt sequence2 j)))))
        (if from-end
            (do ((j (1- end1) (1- j)) (i (1- end2) (1- i))) (nil)
              (cond ((< j start1) (return (if (< i start2) nil (1+ j))))
                    ((or (< i start2) (not (same j i))) (return (1+ j)))))
            (do ((i start1 (1+ i)) (j start2 (1+ j))) (nil)
              (cond ((>= i end1) (return (if (>= j end2) nil i)))
                    ((or (>= j end2) (not (same i j))) (return i)))))))))

(defun search (sequence1 sequence2 &key from-end test test-not (key nil key-p)
                                        start1 start2 end1 end2)
  (with-seq-args sequence1 (:start start1 :end end1 :test t)
    (with-seq-args sequence2 (:start start2 :end end2)
      (let ((m (- end1 start1)) (start1 start1))
        (declare (fixnum m start1))
        (flet ((match-at (p)
                 (declare (fixnum p))
                 (dotimes (k m t)
                   (declare (fixnum k))
                   (unless (test-result (key-value (elt sequence1 (the fixnum (+ start1 k))))
                                        (key-value (elt sequence2 (the fixnum (+ p k)))))
                     (return nil)))))
          (if from-end
              (do ((p (- end2 m) (1- p))) ((< p start2) nil)
                (declare (fixnum p))
                (when (match-at p) (return p)))
              (do ((p start2 (1+ p))) ((> (+ p m) end2) nil)
                (declare (fixnum p))
                (when (match-at p) (return p)))))))))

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
         (before (i j) (funcall pred (key-value (elt s i)) (key-value (elt s j)))))
    (do () ((>= (1+ start) end) s)
      (let ((mid (+ start (floor (- end start) 2))) (last (1- end)))
        ;; Order the three candidates so that the median sits at start.
        (when (before mid start) (swap mid start))
        (when (before last start) (swap last start))
        (when (before last mid) (swap last mid))
        (when (> (- end start) 2) (swap start mid)))
      (let* ((kp (key-value (elt s start))) (i start) (j end))
        (loop
          (do () (nil)
            (setq i (1+ i))
            (when (or (>= i end) (not (funcall pred (key-value (elt s i)) kp))) (return)))
          (do () (nil)
            (setq j (1- j))
            (unless (funcall pred kp (key-value (elt s j))) (return)))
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
                      (let ((k1 (key-value (car l))) (k2 (key-value (cadr l))))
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
                             (kl (key-value (car left))) (kr (key-value (car right))))
                        (loop
                          (if (or (funcall pred kl kr) (not (funcall pred kr kl)))
                              (progn (setq tail (setf (cdr tail) left) left (cdr left))
                                     (when (null left) (setf (cdr tail) right) (return))
                                     (setq kl (key-value (car left))))
                              (progn (setq tail (setf (cdr tail) right) right (cdr right))
                                     (when (null right) (setf (cdr tail) left) (return))
                                     (setq kr (key-value (car right))))))
                        (cdr head))))))
    (seq-length l)
    (sort-list l)))

;; Stable for every kind of sequence: a vector (strings and bit vectors
;; included) is sorted as a list of its elements into a new vector of the
;; same kind, and the argument is left as it was.
(defun stable-sort (sequence predicate &key (key nil key-p))
  (let ((key (if key-p key #'identity)))
    (if (listp sequence)
        (list-merge-sort sequence predicate key)
        (let* ((n (length sequence))
               (l (do ((i (1- n) (1- i)) (l nil (cons (elt sequence i) l)))
                      ((< i 0) l)))
               (r (make-sequence (seqtype sequence) n)))
          (do ((i 0 (1+ i)) (l (list-merge-sort l predicate key) (cdr l)))
              ((null l) r)
            (setf (elt r i) (car l)))))))

(defun merge (result-type sequence1 sequence2 predicate &key (key nil key-p))
  (let* ((key (if key-p key #'identity))
         (n1 (seq-length sequence1)) (n2 (seq-length sequence2))
         (r (make-sequence result-type (+ n1 n2))))
    (do ((j 0) (i 0) (k 0 (1+ k))) ((and (>= j n1) (>= i n2)) r)
      (if (and (< j n1)
               (or (>= i n2)
                   (let ((a (key-value (elt sequence1 j)))
                         (b (key-value (elt sequence2 i))))
                     (or (funcall predicate a b) (not (funcall predicate b a))))))
          (progn (setf (elt r k) (elt sequence1 j)) (setq j (1+ j)))
          (progn (setf (elt r k) (elt sequence2 i)) (setq i (1+ i)))))))

(defun map-into (result function &rest sequences)
  (let* ((general (eq (type-of result) 'vector))
         (n (if general (array-dimension result 0) (seq-length result))))
    (dolist (s sequences) (setq n (min n (seq-length s))))
    (when (and general (array-has-fill-pointer-p result))
      (fill-pointer-set result n))
    (let ((cursors (make-cursors sequences)))
      (dotimes (i n result)
        (setf (elt result i) (apply function (elements-at i cursors)))))))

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
