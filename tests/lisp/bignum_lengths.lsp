;;; Sums, differences and products of integers of a few words up to past
;;; the long-product threshold (47 words), at each pairing of odd and even
;;; lengths, with leading words that settle the result's length beforehand
;;; and leading words that leave it open until the words below are known.
;;; Each result is checked against a slow sum or product on 15-bit digits
;;; held in fixnums, the operands being built by logical operations alone;
;;; the results kept are checked again after a collection has moved their
;;; bodies.

;; The magnitude of n as 15-bit digits, least significant first.
(defun digits (n)
  (let ((m (abs n)) (r nil))
    (dotimes (i (ceiling (integer-length m) 15) (nreverse r))
      (push (ldb (byte 15 (* 15 i)) m) r))))

(defun trim-digits (v)
  (let ((n (length v)))
    (do () ((or (= n 0) (/= (aref v (1- n)) 0))) (decf n))
    (coerce (subseq v 0 n) 'list)))

;; Digits of |a| * |b| by the schoolbook, every intermediate a fixnum.
(defun slow-product (a b)
  (let* ((da (digits a)) (db (digits b))
         (r (make-array (+ (length da) (length db) 1) :initial-element 0)))
    (do ((xs da (cdr xs)) (i 0 (1+ i))) ((null xs))
      (let ((x (car xs)) (carry 0) (j i))
        (dolist (y db)
          (let ((v (+ (aref r j) (* x y) carry)))
            (setf (aref r j) (logand v 32767) carry (ash v -15))
            (incf j)))
        (do () ((= carry 0))
          (let ((v (+ (aref r j) carry)))
            (setf (aref r j) (logand v 32767) carry (ash v -15))
            (incf j)))))
    (trim-digits r)))

;; -1, 0 or 1 as digits x are below, equal to or above digits y.
(defun compare-digits (x y)
  (cond ((/= (length x) (length y)) (if (< (length x) (length y)) -1 1))
        (t (do ((a (reverse x) (cdr a)) (b (reverse y) (cdr b)))
               ((null a) 0)
             (when (/= (car a) (car b)) (return (if (< (car a) (car b)) -1 1)))))))

;; Digits of |x| + |y|, or of |x| - |y| for |x| >= |y|.
(defun combine-digits (x y subtract)
  (let ((r (make-array (1+ (max (length x) (length y))) :initial-element 0))
        (carry 0))
    (dotimes (i (length r))
      (let ((v (+ (or (nth i x) 0) carry (if subtract (- (or (nth i y) 0)) (or (nth i y) 0)))))
        (setf (aref r i) (logand v 32767) carry (ash v -15))))
    (trim-digits r)))

;; The sign and digits of a + b.
(defun slow-sum (a b)
  (let ((da (digits a)) (db (digits b)))
    (cond ((or (= (signum a) (signum b)) (zerop b)) (list (signum a) (combine-digits da db nil)))
          ((zerop a) (list (signum b) db))
          (t (let ((c (compare-digits da db)))
               (cond ((= c 0) (list 0 nil))
                     ((> c 0) (list (signum a) (combine-digits da db t)))
                     (t (list (signum b) (combine-digits db da t)))))))))

(defun word-pattern (i seed)
  (logand (* (+ i 1) (+ seed 2654435761)) #xffffffff))

;; A nonnegative integer of n words whose most significant word is top and
;; whose lower words are fill (a word, repeated) or, when fill is nil, a
;; pattern of the seed.
(defun make-operand (top n fill seed)
  (let ((r top))
    (dotimes (i (1- n) r)
      (setq r (logior (ash r 32) (or fill (word-pattern i seed)))))))

;; Tops and fills of the operand pairs: one whose product surely has the
;; full length, one surely a word shorter, and the pairs left open that the
;; lower words then settle either way.
(defparameter *leading*
  '((#xffffffff #xffffffff nil nil)
    (1 1 nil nil)
    (#xffff #x10001 0 0)
    (#xffff #x10001 #xffffffff #xffffffff)
    (#x10000 #xffff #x80000000 nil)
    (#x9e3779b9 #x7f4a7c15 nil nil)))

(defparameter *kept* nil)

;; The operand pairs of every length in lengths-a by every one in lengths-b,
;; each leading pattern and each pair of signs, whose product, sum or
;; difference disagrees with the slow one; the results are kept.
(defun failures (lengths-a lengths-b)
  (let ((bad nil) (seed 0))
    (dolist (na lengths-a)
      (dolist (nb lengths-b)
        (dolist (l *leading*)
          (let ((ta (first l)) (tb (second l)))
            (let ((a (make-operand ta na (third l) (incf seed)))
                  (b (make-operand tb nb (fourth l) (incf seed))))
              (dolist (signs '((1 1) (-1 1) (1 -1) (-1 -1)))
                (let* ((x (* (first signs) a)) (y (* (second signs) b))
                       (p (* x y)) (s (+ x y)) (d (- x y)))
                  (push (list x y p s d) *kept*)
                  (unless (and (equal (digits p) (slow-product x y))
                               (= (signum p) (* (signum x) (signum y)))
                               (equal (list (signum s) (digits s)) (slow-sum x y))
                               (equal (list (signum d) (digits d)) (slow-sum x (- y))))
                    (push (list na nb ta tb signs) bad)))))))))
    (nreverse bad)))

;; The kept results that no longer agree with their operands.
(defun kept-failures ()
  (let ((bad nil))
    (dolist (k *kept* bad)
      (let ((x (first k)) (y (second k)) (p (third k)) (s (fourth k)) (d (fifth k)))
        (unless (and (equal (digits p) (slow-product x y))
                     (equal (list (signum s) (digits s)) (slow-sum x y))
                     (equal (list (signum d) (digits d)) (slow-sum x (- y))))
          (push (list x y) bad))))))

(:cases
 ((failures '(1 2 3 4 5 6 7) '(3 4 5 6 7 8)) nil)
 ((failures '(46 47 48) '(47 48 49 80)) nil)
 ((failures '(3 4) '(1 2)) nil)
 ((progn (gbc 0) (kept-failures)) nil)
 ;; A fixnum times a bignum, each fixnum extreme.
 ((let ((b (make-operand #xfedcba98 9 nil 7)))
    (remove-if #'(lambda (w)
                   (and (equal (digits (* w b)) (slow-product w b)) (equal (digits (* b w)) (slow-product w b))
                        (= (signum (* w b)) (signum w))))
               (list 1 -1 2 5000 most-positive-fixnum most-negative-fixnum)))
  nil)
 ;; Carries out of a top word of all ones, and none.
 ((+ #xffffffffffffffffffffffff 1) 79228162514264337593543950336)
 ((+ #xffffffff0000000000000000 #xffffffffffffffff) 79228162514264337593543950335)
 ((+ #xffffffffffffffffffffffff #xffffffffffffffffffffffff) 158456325028528675187087900670)
 ((- -1 #xffffffffffffffffffffffff) -79228162514264337593543950336)
 ;; Carries and borrows that run on through the longer operand's words
 ;; past the shorter one's, from an odd and an even number of words.
 ((format nil "~x" (+ (- (expt 2 288) 1) 1)) "1000000000000000000000000000000000000000000000000000000000000000000000000")
 ((format nil "~x" (+ (- (expt 2 288) 1) (- (expt 2 64) 1))) "100000000000000000000000000000000000000000000000000000000FFFFFFFFFFFFFFFE")
 ((format nil "~x" (+ (- (expt 2 320) 1) (- (expt 2 96) 1))) "100000000000000000000000000000000000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFE")
 ((format nil "~x" (- (expt 2 288) 1)) "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF")
 ((format nil "~x" (- (expt 2 288) (- (expt 2 64) 1))) "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0000000000000001")
 ((format nil "~x" (- (expt 2 320) (- (expt 2 96) 1))) "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001")
 ((format nil "~x" (- (- (expt 2 96) 1) (expt 2 320))) "-FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001")
 ;; Differences that lose words, down to a fixnum, to the fixnum -2^31 and
 ;; to the bignum 2^31, and to zero.
 ((- #x1000000000000000000000000 #xffffffffffffffffffffffff) 1)
 ((- (+ (expt 2 96) 5) (expt 2 96)) 5)
 ((let ((r (- (expt 2 96) (+ (expt 2 96) (expt 2 31))))) (list r (typep r 'fixnum))) (-2147483648 t))
 ((let ((r (- (+ (expt 2 96) (expt 2 31)) (expt 2 96)))) (list r (typep r 'fixnum))) (2147483648 nil))
 ((let ((x (expt 3 70))) (- x x)) 0)
 ((+ (expt 3 70) (- (expt 3 70))) 0)
 ((- (+ (expt 2 200) (expt 2 64)) (expt 2 200)) 18446744073709551616)
 ;; Results that are EQL to the same integers read, and hash alike.
 ((let ((r (- (* #x10001 #xffff0000000000000000) 1)))
    (list (eql r #xfffffffeffffffffffffffff) (= (sxhash r) (sxhash #xfffffffeffffffffffffffff))))
  (t t))
 ((let ((r (* #xffff00000000000000000000 #x10001)))
    (list r (eql r #xffffffff00000000000000000000) (= (sxhash r) (sxhash #xffffffff00000000000000000000))))
  (5192296857325901808915867154513920 t t)))
