;;; Integer operations that compiled code computes in 64-bit machine words:
;;; those under a LOGAND with a non-negative bounded argument or an LDB of
;;; a constant byte, and those on integers declared of ranges within a
;;; word.  Each function below, compiled at safety 1, 2 and 3 (and 0 where
;;; every argument is of its declared type), must give what the interpreter gives, value or error,
;;; correctable or not, for fixnums, bignums of one, two and more words of
;;; either sign, and things that are not integers.

;; COMPILE writes its files in the current directory: a fresh one of this
;; file's own, so that runs at the same time do not meet.
(defvar *mi-dir* (format nil "/tmp/modular-~d/" (si::getpid)))
(si::run-program "mkdir" (list "-p" *mi-dir*))
(si::chdir *mi-dir*)

(defvar *mi-functions*
  '(;; Masks of 8, 31, 32, 40, 62 and 63 bits, on the left or the right.
    (lambda (x) (logand x 255))
    (lambda (x) (logand (+ x 1) #x7fffffff))
    (lambda (x y) (logand (* x y) #xffffffff))
    (lambda (x) (logand (ash x 1) #xffffffffff))
    (lambda (x y) (logand #x3fffffffffffffff (- x y)))
    (lambda (x) (logand (lognot x) #x7fffffffffffffff))
    (lambda (x y) (logand x y #xffffffffffff))
    (lambda (x y) (logand (1- (- x)) (1+ y) (* 3 x) #xffffffffffff))
    (lambda (x y) (logand (logior x (logeqv x y)) (logxor y #xff) #xfffffff))
    ;; ASH to the left past 64 bits leaves no low bits; to the right of a
    ;; bounded value.
    (lambda (x) (logand (ash x 70) #xff))
    (lambda (x) (logand (ash x 63) #x7fffffffffffffff))
    (lambda (x) (logand (ash x 60) #x7000000000000000))
    (lambda (x) (ash (logand x #xffffffffff) -8))
    (lambda (x) (ash (logand x #xffff) 40))
    (lambda (x) (ash (logand x #xffffffffff) -64))
    ;; Bounded parts combined, and the CRC step.
    (lambda (x y) (logxor (logand x #xffff) (ash (logand y #xff) 16) #x12345))
    (lambda (x y) (logior (logand x #xf0) (logand (ash y -4) #x0f)))
    (lambda (x y) (logior (logand x #xffffffffff) (ash (logand y #x7fffff) 40)))
    ;; Of two operations that signal, the first in the source does, and
    ;; the arguments of each are all computed before it runs.
    (lambda (x y) (logxor (logand (+ x 1) #xff) (logand (- y 1) #xff)))
    (lambda (x y) (logand x #xff (+ y 1)))
    (lambda (x y) (logand (- x) (logior (1+ y) (lognot x)) #x7fffffffff))
    (lambda (x)
      (if (zerop (logand x #x8000000000))
          (logand (ash x 1) #xffffffffff)
          (logxor (logand (ash x 1) #xffffffffff) #x0004820009)))
    ;; The tests that make no number.
    (lambda (x y)
      (list (zerop (logand x #x8000000000)) (= 0 (logand x 3)) (= (logand (ash x 1) #xff) 0)
            (plusp (logand x #xff00)) (logtest x #x10000000000) (logtest (+ x y) 1)))
    (lambda (x y) (if (zerop (logand (+ x y) #xffffffffff)) 'zero 'other))
    ;; Results of 31 bits or fewer are fixnums for fixnum operations.
    (lambda (x y) (+ (logand x #xff) (logand y #x7fffffff)))
    (lambda (x) (let ((n (logand x #xffff))) (declare (fixnum n)) (* n 2)))
    ;; Logical operations and shifts that stay within 64 bits for operands
    ;; in range are done in a word too, any other operands as written.
    (lambda (x y) (logxor x (ash y 32)))
    (lambda (x y) (logior (ash x 20) (lognot y) -5))
    (lambda (x) (ash (ash x -3) 2))
    ;; Masks that are not bounded: the operations as written.
    (lambda (x) (logand x #xffffffffffffffff))
    (lambda (x) (logand x -256))
    (lambda (x y) (logxor (logand x #xff) y))))

(defvar *mi-arguments*
  '((0 0) (1 2) (-1 3) (255 -255) (2147483647 2147483647) (-2147483648 -2147483648)
    (1099511627781 7) (-1099511627779 -5) (549755813888 1) (18446744073709551623 3)
    (-18446744073709551617 -2) (1267650600228229401496703217761 9)
    (4611686018427387904 -4611686018427387904) (9223372036854775807 -9223372036854775808)
    (-9223372036854775809 1073741823) (-1073741825 1073741824)
    (-1267650600228229401496703205376 4294967296)
    (1.5 1) (1/2 2) (x 1) (1 "s") (4294967296 2.5) (a "b")))

;; Each function at each safety against the interpreter, over the
;; arguments it takes: the list of those that differ.
(defun mi-differences (functions arguments &optional (safeties '(1 2 3)))
  (let ((faults nil))
    (dolist (lambda-form functions (nreverse faults))
      (dolist (safety safeties)
        (let* ((source (list* 'lambda (cadr lambda-form)
                              (list 'declare (list 'optimize (list 'safety safety)))
                              (cddr lambda-form)))
               (compiled (let ((*load-verbose* nil))
                           (runner:output-of (compile 'mi-op source))
                           (symbol-function 'mi-op)))
               (interpreted (eval (list 'function source))))
          (dolist (args arguments)
            (let ((args (subseq args 0 (length (cadr lambda-form)))))
              (let ((want (runner::outcome #'(lambda () (apply interpreted args))))
                    (got (runner::outcome #'(lambda () (apply compiled args)))))
                (unless (equal want got)
                  (push (list lambda-form safety args want got) faults))))))))))

(:cases
 ((mi-differences *mi-functions* *mi-arguments*) nil)
 ;; Declared fixnums need no test of their type.
 ((mi-differences
   '((lambda (x y) (declare (fixnum x y)) (logand (+ (* x y) x) #xffffffffff))
     (lambda (x y) (declare (fixnum x y)) (list (logand (- x y) #xffffff) (logand (* x y) #x7fffffff))))
   '((0 0) (1 2) (-1 3) (2147483647 -2147483648) (-2147483648 -2147483648) (-7 2147483647)))
  nil)
 ((mi-differences
   '((lambda (x y) (declare (fixnum x)) (logand (ash x 40) y #xffffffffffff))
     (lambda (x y) (declare (fixnum x)) (logand (- y x) #xffffffffffff))
     (lambda (x y) (declare (fixnum x)) (logand (lognot y) (ash x 33))))
   '((1 2) (-1 -1) (2147483647 -2147483649) (-2147483648 18446744073709551615) (-7 x) (5 4.5)
     (1073741823 -9223372036854775808) (-1073741824 9223372036854775807) (1073741824 1)))
  nil))

;; A few of those values as they are, and a continued error.
(defun mi-crc-step (x)
  (if (zerop (logand x #x8000000000))
      (logand (ash x 1) #xffffffffff)
      (logxor (logand (ash x 1) #xffffffffff) #x0004820009)))

(defun mi-low (x y) (list (logand (* x y) #xffffffffff) (logand (- x) #xff) (ash (logand x #xffff) 40)))

(:cases
 ((list (mi-crc-step 1) (mi-crc-step #x8000000001) (mi-crc-step #xffffffffff)) (2 75628555 1099435999223))
 ((mi-low (+ (expt 2 100) 3) -5) (1099511627761 253 3298534883328))
 ((mi-low -1 -1) (1 1 72056494526300160))
 ((mi-crc-step 1.5) (:cerror "1.5 is not of type INTEGER."))
 ((mi-low 'x 2) (:cerror "X is not of type NUMBER."))
 ((runner:continuing "3 3" (mi-crc-step "s")) ("" 6))
 ((runner:continuing "x 549755813888 549755813888" (mi-crc-step 'a)) ("" 75628553)))

;; The leaves are evaluated before the operations: a form that might be
;; seen to run is a leaf only where nothing before it may signal, so the
;; first operation's error still comes before a later form's effect.
(defvar *mi-effects* nil)
(defun mi-note (x) (push x *mi-effects*) x)

(defun mi-late-effect (x) (logand (+ x 1) (mi-note 255)))
(defun mi-early-effect (x) (logand (ash (mi-note x) 1) #xffffffffff))
(defun mi-integer-before (x y) (declare (fixnum x)) (logand (+ x 1) (mi-note y) #xffffffffff))

(defun mi-effects (fn &rest args)
  (setq *mi-effects* nil)
  (list (runner::outcome #'(lambda () (apply fn args))) (reverse *mi-effects*)))

(:cases
 ((mi-effects #'mi-late-effect 'a) ((:cerror "A is not of type NUMBER.") nil))
 ((mi-effects #'mi-late-effect (expt 2 70)) ((:values "1") (255)))
 ((mi-effects #'mi-early-effect 'a) ((:cerror "A is not of type INTEGER.") (a)))
 ((mi-effects #'mi-early-effect (+ (expt 2 70) 5)) ((:values "10") (1180591620717411303429)))
 ((mi-effects #'mi-integer-before 7 'b) ((:cerror "B is not of type INTEGER.") (b)))
 ((mi-effects #'mi-integer-before 7 (expt 2 64)) ((:values "0") (18446744073709551616))))

;; The C text of the CRC step: one C expression on machine words per
;; branch, each boxed once; the functions' entries only for arguments that
;; are not integers.
(defun mi-c-text (form)
  (with-open-file (out "step.lsp" :direction :output) (print form out))
  (runner:output-of (compile-file "step.lsp" :c-file t :o-file nil))
  (let ((c (compiler::read-text-file "step.c")))
    (subseq c (search "function definition for" c))))

(defun mi-count (text string)
  (do ((n 0 (1+ n)) (i (search string text) (search string text :start2 (1+ i))))
      ((null i) n)))

(:cases
 ((let ((c (mi-c-text '(defun step (x)
                        (if (zerop (logand x #x8000000000))
                            (logand (ash x 1) #xffffffffff)
                            (logxor (logand (ash x 1) #xffffffffff) #x0004820009))))))
    (list (mi-count c "fix_exact(") (mi-count c "CMPlow64(") (mi-count c "==0)")
          (mi-count c "integer_") (mi-count c "CMPvs_call(Lash,2)") (mi-count c "CMPvs_call(Llogxor,2)")
          (not (null (search "((CMPlow64((V1))<<1)&0xffffffffffULL)^0x4820009ULL" c)))))
  (2 3 1 0 2 1 t))
 ((let ((c (mi-c-text '(defun step (x y) (declare (fixnum x y)) (logand (+ (* x y) x) #x7fffffff)))))
    (list (mi-count c "CMPintegerp") (mi-count c "vs_call")
          (not (null (search "((int32_t)(((((uint64_t)(int64_t)(V1))*((uint64_t)(int64_t)(V2)))+((uint64_t)(int64_t)(V1)))&0x7fffffffULL))" c)))))
  (0 0 t))
 ;; Fixnums combined by logical operations give a fixnum, as a C int;
 ;; shifted past 32 bits, one number for the whole.
 ((let ((c (mi-c-text '(defun step (v) (list (logior (length v) (lognot (length v)) 1)
                                            (logxor (length v) (ash (length v) 32)))))))
    (list (mi-count c "fix_exact(") (mi-count c "CMPfits64") (mi-count c "CMPvs_call")))
  (1 0 0)))

;;; Integers declared of ranges within a word are int64_t values: each
;;; operation whose result surely stays within 64 bits is C arithmetic,
;;; any other the exact operation, whose bignum must come out whole.  The
;;; arguments lie at the edges of the declared ranges.
(defvar *mi-word-functions*
  '((lambda (x y) (declare (type (signed-byte 56) x y))
      (list (+ x y) (- x y) (* x 2) (* -3 y) (- x) (1+ x) (1- y) (lognot x)
            (logxor x y) (logior x y) (logand x y) (logand x #xff00ff00ff00ff)
            (ash x 8) (ash x -3) (ash y -60) (ash 0 200)
            ;; Beyond a word: exact.
            (* x y) (ash x 9) (+ (* x 256) x) (- (* x -256) y)))
    (lambda (x y) (declare (type (signed-byte 56) x y))
      (list (< x y) (> x y) (<= x y) (>= x 0) (= x y) (/= x y) (zerop x) (plusp y) (minusp x)
            (evenp x) (oddp y) (= (logand x 255) 0) (zerop (logand y #x80000000000000))))
    (lambda (x y) (declare (type (signed-byte 64) x y))
      (list (logxor x y) (logand x y) (logior x (lognot y)) (ash x -1) (ash y -63)
            (+ x y) (- x y) (* x y) (1+ x) (1- y) (- y) (ash x 1)))
    ;; (UNSIGNED-BYTE 64) reaches past an int64_t: the operations as written.
    (lambda (x y) (declare (type (unsigned-byte 64) x y))
      (list (logand x y) (logior x y) (logxor x y) (+ x 1) (ash x -1) (* x 2) (< x y) (zerop y)))
    (lambda (x y) (declare (type (integer -1000 100000000000) x) (type (integer 0 (4294967296)) y))
      (list (* x 1000) (* x y) (+ x y) (* y y) (* y y 2) (logand x y) (< x y)))
    ;; Fixnums and constants among them, and the operations among the
    ;; arguments, are done in the word too.
    (lambda (x y) (declare (type (signed-byte 56) x) (fixnum y))
      (list (+ (* y y) x) (- x (* y 65536)) (logxor (ash y 20) x #x123456789)
            (* (+ x 1) 64) (1+ (logand x #xffffffffff)) (the (signed-byte 40) (ash x -16))))
    ;; Values that leave: into objects, to calls, returned; from calls and
    ;; objects, and assigned.
    (lambda (x y) (declare (type (signed-byte 56) x y))
      (let ((v (make-array 2)) (c 0) (s (list y)))
        (declare (type (signed-byte 56) c))
        (setf (svref v 0) (* x 2))
        (setq c (logxor x (car s)))
        (dotimes (k 40)
          (setq c (if (zerop (logand c #x8000000000))
                      (logand (* c 2) #xffffffffff)
                      (logxor (logand (* c 2) #xffffffffff) #x0004820009))))
        (list v (identity (1+ x)) c (let ((d (ash c 10))) (declare (type (signed-byte 56) d)) d))))))

(defvar *mi-word-arguments*
  '((0 0) (1 -1) (36028797018963967 -36028797018963968) (-36028797018963968 36028797018963967)
    (36028797018963967 36028797018963967) (2147483647 -2147483648) (2147483648 -2147483649)
    (-1000 99999999999) (1099511627781 4294967295) (-3 12345)))

(defvar *mi-word64-arguments*
  '((9223372036854775807 -9223372036854775808) (-9223372036854775808 -1) (4611686018427387904 3)
    (9223372036854775807 9223372036854775807) (-1 0)))

(defvar *mi-unsigned64-arguments*
  '((18446744073709551615 18446744073709551615) (9223372036854775808 1) (0 18446744073709551614)
    (4294967295 4294967296)))

;; Arguments of any type and any value in functions whose argument ranges
;; they meet: at safety 0 too.
(defun mi-word-differences ()
  (append (mi-differences (subseq *mi-word-functions* 0 2) *mi-word-arguments* '(0 1 2 3))
          (mi-differences (list (nth 2 *mi-word-functions*))
                          (append *mi-word64-arguments* (subseq *mi-word-arguments* 0 7)) '(0 1 2 3))
          (mi-differences (list (nth 3 *mi-word-functions*))
                          (append *mi-unsigned64-arguments* '((0 0) (1 2))) '(0 1 2 3))
          (mi-differences (list (nth 4 *mi-word-functions*))
                          '((-1000 0) (99999999999 4294967295) (0 1) (-1 7)) '(0 1 2 3))
          (mi-differences (nthcdr 5 *mi-word-functions*)
                          '((0 0) (36028797018963967 -2147483648) (-36028797018963968 2147483647)
                            (-36028797018963968 -2147483648) (1099511627781 -7) (-5 46341))
                          '(0 1 2 3))))

;; Arguments declared INTEGER are tested for fixnums in line, the exact
;; operation only for the others: past a fixnum's range a bignum, and for
;; other numbers or objects what the interpreter gives.
(defvar *mi-integer-functions*
  '((lambda (x y) (declare (integer x y))
      (list (+ x y) (- x y) (* x y) (1+ x) (1- y) (- x) (zerop x) (plusp y) (minusp x)
            (< x y) (> x y) (<= x y) (>= x y) (= x y) (/= x y) (= x 0) (< x 7)))
    (lambda (m n) (declare (integer m n))
      (cond ((zerop m) (1+ n)) ((zerop n) (list m (1- m))) (t (list (1- m) (1- n) (+ m n)))))))

(defvar *mi-integer-arguments*
  '((2147483647 1) (-2147483648 -1) (2147483647 2147483647) (-2147483648 2147483647) (0 0)
    (65536 65536) (-46341 46341) (4294967296 -4294967296) (1267650600228229401496703205376 1)
    (-1 -2147483649)))

(:cases
 ((mi-word-differences) nil)
 ((mi-differences *mi-integer-functions* *mi-integer-arguments* '(0 1 2 3)) nil)
 ((mi-differences (list (car *mi-integer-functions*)) '((1.5 2) (0 1/2) (a 1) (1 "s") (2147483647 x))) nil))

;; The index after or before a fixnum one, (1+ I) or (1- I), is an index
;; within a word: SBIT, SVREF and AREF test it as one, and past the ends,
;; past a fixnum's range or on no array signal as the interpreter does.  A logical operation on a product or sum of fixnums
;; that may leave a fixnum's range (two 20-bit halves put together) is
;; done in the word too, and must give the exact value.
(defvar *mi-index-functions*
  '((lambda (v i) (declare (simple-bit-vector v) (fixnum i)) (list (sbit v (1+ i)) (sbit v (1- i))))
    (lambda (v i) (declare (fixnum i)) (sbit v (1+ i)))
    (lambda (v i) (declare (fixnum i)) (list (aref v (1- i)) (aref v (1+ i))))
    ;; Below safety 2 a vector declared simple is trusted and read in place
    ;; at any fixnum index, as at one declared fixnum: see the cases below.
    (lambda (v i) (declare (simple-vector v) (fixnum i)) (svref v (1+ i)))))

(defvar *mi-wide-functions*
  '((lambda (h l) (declare (type (unsigned-byte 20) h l)) (logior (* h #x100000) l))
    (lambda (x y) (declare (fixnum x y))
      (list (logxor (* x y) y) (logand (* x y) (- y)) (logior (+ x y) (* x 3))
            (logand (* x x) #xffffffffffff) (logxor (- x y) (1+ x))))))

(:cases
 ((mi-differences (butlast *mi-index-functions*)
                  (mapcan #'(lambda (i) (list (list #*0110 i) (list (vector 0 1 1 0 1) i)))
                          '(1 2 0 3 -1 4 2147483647 -2147483648)))
  nil)
 ((mi-differences (last *mi-index-functions*)
                  (mapcan #'(lambda (i) (list (list #*0110 i) (list (vector 0 1 1 0 1) i)))
                          '(1 2 0 3 -1 4 2147483647 -2147483648))
                  '(2 3))
  nil)
 ((mi-differences (last *mi-index-functions*) (mapcar #'(lambda (i) (list (vector 0 1 1 0 1) i)) '(-1 0 1 3))
                  '(0 1))
  nil)
 ((mi-differences (subseq *mi-index-functions* 1 2) '(((1 0) 0) (nil 0) (5 1))) nil)
 ((mi-differences (list (car *mi-wide-functions*))
                  '((0 0) (1048575 1048575) (1048575 0) (0 1048575) (524288 1) (2048 2047))
                  '(0 1 2 3))
  nil)
 ((mi-differences (cdr *mi-wide-functions*)
                  '((0 0) (2147483647 2147483647) (-2147483648 -2147483648) (2147483647 -2147483648)
                    (-2147483648 2147483647) (65536 65536) (-46341 46341) (3 -7))
                  '(0 1 2 3))
  nil))

;; Their C text: each index a word tested in line, the product never an
;; object; one box, for the value put in the list.
(:cases
 ((let ((c (mi-c-text '(defun step (v h i)
                        (declare (simple-bit-vector v) (simple-vector h) (fixnum i))
                        (list (sbit v (1+ i))
                              (logior (* (the (unsigned-byte 20) (svref h i)) #x100000)
                                      (the (unsigned-byte 20) (svref h (1+ i)))))))))
    (list (mi-count c "fix_exact(") (mi-count c "integer_log") (mi-count c "CMPint32_p(")
          (mi-count c "make_integer_int64(")))
  (1 0 2 2)))

;; A value outside its variable's declared range is taken as a fixnum's
;; is where FIXNUM is declared: unchecked at every safety, yet an integer
;; and no fault.
(defun mi-unchecked (form)
  (let ((results nil))
    (dolist (safety '(0 1 2 3) (nreverse results))
      (let ((f (let ((*load-verbose* nil))
                 (runner:output-of
                  (compile 'mi-op `(lambda (x) (declare (optimize (safety ,safety))) ,form)))
                 (symbol-function 'mi-op))))
        (push (mapcar #'(lambda (x) (integerp (funcall f x)))
                      (list (expt 2 60) (- (expt 2 62)) (expt 2 100) (- 1 (expt 2 80))))
              results)))))

(:cases
 ((mi-unchecked '(let ((c x)) (declare (type (signed-byte 56) c)) (logxor (* c 2) 1)))
  ((t t t t) (t t t t) (t t t t) (t t t t)))
 ((mi-unchecked '(let ((c x)) (declare (fixnum c)) (logxor (* c 2) 1)))
  ((t t t t) (t t t t) (t t t t) (t t t t))))

;; The CRC step on a declared register: one C expression on int64_t per
;; branch, no box inside the loop, one for the value returned.
(:cases
 ((let ((c (mi-c-text '(defun step (c)
                        (declare (type (signed-byte 56) c))
                        (dotimes (k 40 c)
                          (setq c (if (zerop (logand c #x8000000000))
                                      (logand (* c 2) #xffffffffff)
                                      (logxor (logand (* c 2) #xffffffffff) #x0004820009))))))))
    (list (mi-count c "fix_exact(") (mi-count c "CMPint64(") (mi-count c "vs_call")
          (mi-count c "CMPlow64(") (mi-count c "make_integer")))
  (1 1 0 0 0)))

;;; A variable of no declared type that the word arithmetic both assigns
;;; and reads keeps a word while it holds one and an object otherwise: it
;;; must give what the interpreter gives as its value grows past 64 bits
;;; and comes back, leaves for calls, meets EQ and EQL, is returned, and
;;; takes values that are not integers.
(defvar *mi-dual* nil)
(defun mi-dual-value () *mi-dual*)

(defvar *mi-dual-functions*
  '(;; Past 64 bits and back, read as an object on the way: one object for
    ;; every read of one value.
    (lambda (x y)
      (let ((c (logand x #xffffffffff)) (trail nil))
        (dotimes (k 3)
          (setq c (logxor c (ash y 24)))
          (push (list c (eq c c) (let ((d c)) (eq d c))) trail)
          (setq c (logand (ash c 9) #x7fffffffffffffff))
          (push (eql c (identity c)) trail))
        (list c trail)))
    ;; The CRC loop, left from within or run to its end.
    (lambda (x y)
      (let ((c x))
        (dotimes (k 48 (list 'all c))
          (setq c (if (zerop (logand c #x8000000000))
                      (logand (ash c 1) #xffffffffff)
                      (logxor (logand (ash c 1) #xffffffffff) #x0004820009)))
          (when (eql k y) (return c)))))
    ;; The edges of a fixnum and of a word: the word is the argument itself
    ;; where it fits.
    (lambda (x y)
      (let ((c 0))
        (setq c (logxor x (ash (logand y 1) 31)))
        (list c (1+ c) (- c) (logand c #xffffffff) (ash (logand c #x7fffffffffffffff) -1)
              (logxor c (ash (logand y 2) 61)))))
    ;; A ratio, a float, NIL or the argument itself assigned.
    (lambda (x y)
      (let ((c (logand x #xffffffff)) (out nil))
        (setq c (logxor c (ash (logand x #xff) 40)))
        (push c out)
        (setq c (cond ((eql y 1) (/ (1+ (* 2 c)) 2)) ((eql y 2) (* c 1.5)) ((eql y 3) nil) (t y)))
        (push (list c (eq c c) (eql c y)) out)
        (setq c (logand (ash c 1) #xffffffffff))
        (list c out)))
    ;; Assigned by PSETQ and MULTIPLE-VALUE-SETQ, the value of a SETQ used,
    ;; and an operand that a later operand assigns.
    (lambda (x y)
      (let ((c (logand x #xffffffffff)) (d 0))
        (psetq c (logand (ash c 1) #xffffffffff) d c)
        (list (logxor c (setq c (logand (1+ c) #xffff))) c
              (multiple-value-setq (c d) (floor (logior c (logand d 255)) 7)) c d
              (setq c (logand (+ c y) #xffffffffff)) c)))
    ;; Parameters assigned in the loop, and those of a local function
    ;; left by THROW.
    (lambda (x y)
      (dotimes (k 40 (list x y))
        (setq x (if (zerop (logand x #x8000000000))
                    (logand (ash x 1) #xffffffffff)
                    (logxor (logand (ash x 1) #xffffffffff) (logand y #xffffffffff))))
        (setq y (logxor y (ash (logand x 3) 60)))))
    (lambda (x y)
      (flet ((f (c) (dotimes (k 8 c) (setq c (logand (ash c 1) #xffffffffff)))))
        (list (f x) (catch 'out (f (if (eql y 3) (throw 'out y) y))))))
    ;; Closed over, or special: an object throughout.
    (lambda (x y)
      (let ((c (logand x #xffffffffff)))
        (let ((get #'(lambda () c)))
          (setq c (logxor (logand (ash c 1) #xffffffffff) (logand y 255)))
          (list c (funcall get)))))
    (lambda (x y)
      (let ((*mi-dual* (logand x #xffffffffff)))
        (setq *mi-dual* (logxor (logand (ash *mi-dual* 1) #xffffffffff) (logand y 255)))
        (list *mi-dual* (mi-dual-value))))))

(defvar *mi-dual-arguments*
  '((0 0) (1 1) (2147483647 1) (2147483648 0) (-2147483648 1) (-2147483649 2)
    (549755813888 3) (1099511627775 47) (9223372036854775807 0) (9223372036854775807 3)
    (-9223372036854775808 0) (-9223372036854775808 1) (9223372036854775808 2)
    (-18446744073709551617 3) (1267650600228229401496703205376 5)
    (1/2 1) (1.5 2) (nil 3) (7 1/2) (7 2.5) (3 x)))

;; The CRC loop on a variable of no declared type: no box within the loop,
;; and one for the value returned.  A variable bound to a masked value
;; keeps the mask's range, and so lives in a word throughout; a parameter,
;; of no known range, is a DUAL one, besides the operations for objects
;; that are not integers.  Neither where a closure holds the variable or
;; where it is special; where a CATCH may come back into its scope, only
;; the one of a range, whose word is volatile.
(defun mi-crc-loop (c)
  `(dotimes (k 40 ,c)
     (setq ,c (if (zerop (logand ,c #x8000000000))
                  (logand (ash ,c 1) #xffffffffff)
                  (logxor (logand (ash ,c 1) #xffffffffff) #x0004820009)))))

(:cases
 ((mi-differences *mi-dual-functions* *mi-dual-arguments*) nil)
 ((mapcar #'(lambda (form)
              (let ((c (mi-c-text form))) (list (mi-count c "fix_exact(") (mi-count c "CMPdual("))))
          (list `(defun step (x) (let ((c (logand x #xffffffffff))) ,(mi-crc-loop 'c)))
                `(defun step (c) ,(mi-crc-loop 'c))
                `(defun step (x) (let ((c (logand x #xffffffffff))) (mi-note #'(lambda () c)) ,(mi-crc-loop 'c)))
                `(defun step (x) (let ((c (logand x #xffffffffff))) (declare (special c)) ,(mi-crc-loop 'c)))
                `(defun step (x) (let ((c (logand x #xffffffffff))) (catch 'k ,(mi-crc-loop 'c))))
                `(defun step (x) (flet ((f (c) (catch 'k ,(mi-crc-loop 'c)))) (f x)))))
  ;; The first returns its word, which its value-stack entry boxes.
  ((0 0) (0 4) (3 0) (3 0) (1 0) (2 0))))

;;; A variable of no declared type bound to an integer takes the union of
;;; the ranges of its value and of every value assigned to it, where that
;;; is known and lies within a word; a counter, whose range keeps growing,
;;; keeps a word while it fits and an object beyond.  Each must give what
;;; the interpreter gives, past a fixnum, 62 and 64 bits, and where a value
;;; assigned is no integer.
(eval-when (compile load eval) (proclaim '(inline mi-crc-step)))
(defun mi-crc-step (bit rmdr)
  (declare (type (signed-byte 56) rmdr) (type bit bit))
  (let ((r (logior bit (* rmdr 2))))
    (if (zerop (logand #x10000000000 r)) r (logxor r #x10004820009))))

(defvar *mi-inferred-functions*
  '(;; Counters up past 2^62 and 2^63, down past -2^63, by a constant, by a
    ;; variable and by an element; read as objects on the way.
    (lambda (x y)
      (let ((n 0) (m 4611686018427387900) (d -9223372036854775800) (s 0) (trail nil))
        (dotimes (k 12)
          (incf n) (incf m) (decf d) (setq s (+ s n 3))
          (when (eql k 5) (push (list n m d (eq m m)) trail)))
        (dolist (z (list 1 2 x)) (incf n z))
        (list n m d s (1+ m) (- d 1) (eql m 4611686018427387912) trail)))
    ;; A counter given a value of no known type, or a step of no known type.
    (lambda (x y)
      (let ((n 0) (m 0))
        (dotimes (k 3) (incf n) (setq m (+ m y)))
        (setq n (+ n y))
        (list n (incf n) m)))
    ;; A PSETQ of two counters, in a DO.
    (lambda (x y)
      (do ((i 0 (1+ i)) (j 2147483640 (+ j i)) (acc nil (cons j acc)))
          ((> i 9) (list i j acc))
        (when (eql i y) (setq i (+ i 1)))))
    ;; Ranges: a mask's, and a range past a fixnum's within a word.
    (lambda (x y)
      (let ((c (logand x #xff)) (w (logand y #xffffffffff)))
        (dotimes (k 10) (setq c (logand (+ c x) #xffff) w (logxor w (ash c 20))))
        (list c w (+ c w))))
    ;; The value of a function expanded in line, of declared parameters.
    (lambda (x y)
      (let ((r (mi-crc-step 1 (logand x #xffffffffff))))
        (dotimes (k 50) (setq r (mi-crc-step (logand y 1) r)))
        (list r (mi-crc-step 0 r))))
    ;; A counter compared with a variable of a range past a fixnum's and
    ;; with an object, past 2^31, and taken as an index past the end.
    (lambda (x y)
      (let ((i 2147483640) (lim (+ 2147483650 (logand y 7))) (hits nil))
        (loop (when (> i lim) (return)) (when (< i x) (push i hits)) (incf i))
        (list i hits (= i lim) (>= lim i))))
    (lambda (x y)
      (let ((v (make-array 5 :initial-element x)) (i 0) (s nil))
        (loop (when (>= i (logand y 7)) (return)) (push (svref v i) s) (setf (aref v i) i) (incf i))
        (list i s v)))))

(:cases
 ((mi-differences *mi-inferred-functions* *mi-dual-arguments*) nil))

;; Compiled, the counter adds in a word and boxes once, for its value;
;; the accumulator of the CRC is a word throughout, boxed for its value
;; only.
(:cases
 ((let ((c (mi-c-text '(defun step (l) (let ((n 0)) (dolist (x l) (incf n)) n)))))
    (list (mi-count c "CMPdual(") (mi-count c "fix_exact(") (mi-count c "CMPvs_call(Lplus")))
  (2 0 1))
 ;; A counter compared and taken as an index reads its word there, and is
 ;; boxed only on the paths for other numbers and for its value; FIXNUMP
 ;; and INTEGERP of it test its value, boxed or not.
 ((let ((c (mi-c-text '(defun step (v n)
                        (declare (type (simple-array fixnum (*)) v))
                        (let ((i 0) (s 0))
                          (loop (when (>= i n) (return (list i s (si::fixnump i) (integerp i))))
                                (setq s (logxor s (aref v i)))
                                (incf i)))))))
    (list (mi-count c "CMPdual_word_indexp(") (mi-count c "CMPdual_indexp(") (mi-count c "CMPdual_index(")))
  (2 2 2))
 ((let ((c (mi-c-text '(progn
                        (eval-when (compile load eval) (proclaim '(inline st)))
                        (defun st (bit rmdr)
                          (declare (type (signed-byte 56) rmdr) (type bit bit))
                          (let ((r (logior bit (* rmdr 2))))
                            (if (zerop (logand #x10000000000 r)) r (logxor r #x10004820009))))
                        (defun step (bits)
                          (declare (simple-bit-vector bits))
                          (let ((acc (st (sbit bits 0) 0)))
                            (dotimes (i (length bits) acc) (setq acc (st (sbit bits i) acc)))))))))
    (let ((step (subseq c (search "function definition for STEP" c)
                        (search "global entry for the function STEP" c))))
      (list (mi-count step "fix_exact(") (mi-count step "CMPint64(") (mi-count step "make_integer"))))
  ;; No box at all: STEP returns the word, its value-stack entry boxes it.
  (0 0 0)))

;;; An accumulator of no declared type bound to a value of no known type
;;; (an element, another accumulator) and stepped by + - 1+ or 1- of
;;; itself keeps a word while its value is an integer that fits, whatever
;;; the steps add; a variable bound to an integer constant beyond a
;;; fixnum's range, which nothing assigns, is a word read once from the
;;; constant, and the constant itself where an object is wanted.  Each must
;;; give what the interpreter gives, past a fixnum, 62 and 64 bits, over
;;; elements that are no integers, and where the value escapes: passed to a
;;; function, stored, returned, compared by EQ.
(eval-when (compile load eval) (proclaim '(inline mi-crc-step4)))
(defun mi-crc-step4 (bit rmdr poly mask)
  (declare (type (signed-byte 56) rmdr poly mask) (type bit bit))
  (let ((r (logior bit (* rmdr 2))))
    (if (zerop (logand mask r)) r (logxor r poly))))

(defvar *mi-stepped-functions*
  '((lambda (x y)
      (let ((s (car (list x))) (trail nil))
        (dolist (e (list y x 2147483647 y 4611686018427387904 x))
          (setq s (+ s e))
          (push (list s (eq s s) (mi-note s)) trail))
        (list s (- s 1) trail)))
    ;; The nested DO of a sum of lists: the inner sum starts at the outer.
    (lambda (x y)
      (do ((l (list (list x y) (list 1 2 3) nil (list y 4611686018427387904 y)) (cdr l))
           (sum 0 (do ((z (car l) (cdr z)) (sum sum (+ sum (car z)))) ((null z) sum))))
          ((null l) sum)))
    ;; INCF and DECF by an element, 1- of itself, stored in a vector.
    (lambda (x y)
      (let ((n (identity x)) (v (make-array 3)))
        (incf n y) (setf (svref v 0) n)
        (decf n (car (list x))) (setf (svref v 1) (1- n))
        (setq n (1- n)) (setf (svref v 2) n)
        (list n v (eq n (svref v 2)))))
    ;; Constants of a word: the step's operands, and objects as they are.
    (lambda (x y)
      (let* ((poly #x10004820009) (mask #x10000000000)
             (r (mi-crc-step4 1 (logand x #xffffffffff) poly mask)))
        (dotimes (k 50) (setq r (mi-crc-step4 (logand y 1) r poly mask)))
        (list r (eq poly poly) (eql poly #x10004820009) (mi-note mask) (logxor r poly)
              (list poly mask) (+ poly x))))
    ;; A counter boxed by a use as an object, then taken as an index,
    ;; compared, added to and tested by FIXNUMP and INTEGERP, as a box and
    ;; as a word, past a fixnum.
    (lambda (x y)
      (let ((v (make-array 4 :initial-element y)) (i (logand x 1)) (out nil))
        (dotimes (k 3)
          (push (list (mi-note i) (aref v i) (< i 3) (+ i 1) (si::fixnump i) (integerp i)) out)
          (push (list (aref v i) (si::fixnump i) (zerop i)) out)
          (setq i (+ i 1)))
        (setq i (+ i 2147483647))
        (list i (si::fixnump i) (integerp i) (mi-note i) (si::fixnump i) (< i 3) out)))
    ;; One assigned afterwards is no constant.
    (lambda (x y)
      (let ((big #x10004820009))
        (when (eql y 1) (setq big x))
        (list big (eq big big) (logand big #xffffffffffff))))))

(:cases
 ((mi-differences *mi-stepped-functions* *mi-dual-arguments*) nil))

;; Compiled, the sum of elements adds in a word, its generic addition
;; only on the path for what does not fit; the CRC loop of undeclared
;; constants and accumulator is the C of the same loop declared.
(:cases
 ((let ((c (mi-c-text '(defun step (l) (let ((s (car l))) (dolist (x (cdr l)) (setq s (+ s x))) s)))))
    (list (mi-count c "CMPvs_call(Lplus") (mi-count c "number_plus") (mi-count c "CMPfits64(")))
  (1 0 1))
 ((flet ((crc (declared)
           (let ((c (mi-c-text
                     `(progn
                        (eval-when (compile load eval) (proclaim '(inline st)))
                        (defun st (bit rmdr poly mask)
                          (declare (type (signed-byte 56) rmdr poly mask) (type bit bit))
                          (let ((r (logior bit (* rmdr 2))))
                            (if (zerop (logand mask r)) r (logxor r poly))))
                        (defun step (bits)
                          (declare (simple-bit-vector bits))
                          (let* ((poly #x10004820009) (mask #x10000000000)
                                 (acc (st (sbit bits 0) 0 poly mask)))
                            ,@(and declared '((declare (type (signed-byte 56) poly mask acc))))
                            (dotimes (i (length bits) acc)
                              (setq acc (st (sbit bits i) acc poly mask)))))))))
             (subseq c (search "function definition for STEP" c)
                     (search "global entry for the function STEP" c)))))
    (let ((undeclared (crc nil)))
      (list (string= undeclared (crc t)) (mi-count undeclared "CMPint64(VV[")
            (mi-count undeclared "fix_exact("))))
  ;; The result is returned as the word, boxed by the value-stack entry.
  (t 2 0)))

;;; LDB of a byte of a non-negative size and position reads the field from
;;; the integer's words, and gives what its definition gives; compiled, a
;;; constant byte within the low 64 bits takes the field from the low word,
;;; any other by a direct call, and LDB-TEST and MASK-FIELD go the same way.
(defvar *mi-field-sizes* '(0 1 31 32 33 63 64 100))
(defvar *mi-field-positions* '(0 5 40 70))
(defvar *mi-field-integers*
  '(0 1 -1 12345 -12345 2147483647 -2147483648 2147483648 -2147483649 1099511627781
    -1099511627779 18446744073709551615 -18446744073709551616 -18446744073709551617
    1267650600228229401496703217761 -1267650600228229401496703205376
    -1180591620717411303424 1606938044258990275541962092341162602522202993782792835301375))

(defun mi-field-by-definition (size position x)
  (logandc2 (ash x (- position)) (- (ash 1 size))))

;; The (size position x) where LDB, LDB-TEST or MASK-FIELD differs from
;; its definition.
(defun mi-field-faults ()
  (let ((faults nil))
    (dolist (x *mi-field-integers* (nreverse faults))
      (dolist (size *mi-field-sizes*)
        (dolist (position *mi-field-positions*)
          (let ((b (byte size position)) (field (mi-field-by-definition size position x)))
            (unless (and (eql (ldb b x) field) (eq (ldb-test b x) (not (zerop field)))
                         (eql (mask-field b x) (ash field position)))
              (push (list size position x) faults))))))))

(defvar *mi-field-functions*
  (list `(lambda (x)
           (list ,@(mapcan #'(lambda (size)
                               (mapcar #'(lambda (position) `(ldb (byte ,size ,position) x))
                                       *mi-field-positions*))
                           *mi-field-sizes*)))
        '(lambda (x)
           (list (ldb-test (byte 1 0) x) (ldb-test (byte 31 40) x) (ldb-test (byte 100 5) x)
                 (mask-field (byte 8 5) x) (mask-field (byte 33 30) x) (mask-field (byte 100 70) x)))
        '(lambda (x y)
           (list (ldb (byte 32 0) (* x y)) (ldb (byte 31 5) (+ x y)) (ldb (byte 8 40) (logxor x y))
                 (ldb (byte 63 1) (- x y)) (logand (ldb (byte 16 8) x) y) (ldb (byte 40 30) (* x y))))
        ;; A variable the fields are assigned to keeps the word.
        '(lambda (x y) (let ((c x)) (dotimes (k 5 c) (setq c (ldb (byte 32 0) (* (logxor c k) y))))))
        '(lambda (x) (ldb (byte 8 0) x))
        '(lambda (x) (ldb (byte 8 5) x))
        '(lambda (x) (ldb (byte 100 5) x))
        '(lambda (x) (ldb (byte 8 70) x))
        '(lambda (x) (declare (fixnum x)) (list (ldb (byte 8 5) x) (ldb (byte 31 5) x) (ldb (byte 64 5) x)))))

;; Each integer with another, and things that are not integers.
(defun mi-field-arguments ()
  (append (mapcar #'(lambda (x) (list x (- 2654435761 x))) *mi-field-integers*)
          '((1.5 1) (1/2 2) (x 3) ("s" 4) (5 2.5) (6 y))))

(defun mi-field-mid (x) (ldb (byte 8 5) x))
(defun mi-field-wide (x) (ldb (byte 100 5) x))
(defun mi-field-hash (h i) (ldb (byte 32 0) (* (logxor h i) 2654435761)))

(:cases
 ((mi-field-faults) nil)
 ((mi-differences (butlast *mi-field-functions*) (mi-field-arguments) '(0 1 3)) nil)
 ((mi-differences (last *mi-field-functions*)
                  '((0) (1) (-1) (12345) (-12345) (2147483647) (-2147483648)) '(0 1 3))
  nil)
 ((list (mi-field-hash 0 1) (mi-field-hash 4294967295 7) (mi-field-hash (expt 2 70) -3))
  (2654435761 239350392 626627309))
 ((mi-field-mid 1.5) (:cerror "1.5 is not of type INTEGER."))
 ((mi-field-wide 'a) (:cerror "A is not of type INTEGER."))
 ((mi-field-hash 1 'a) (:cerror "A is not of type INTEGER."))
 ((runner:continuing "4660" (mi-field-mid 'a)) ("" 145))
 ((runner:continuing "4660" (mi-field-wide "s")) ("" 145))
 ;; Past what a kernel number holds the definition's (ASH 1 size) fails;
 ;; a position beyond a fixnum takes the definition's way.
 ((ldb (byte 3000000 0) 5) (:error "Integer Arithmetic error"))
 ((list (ldb (byte 5 2147483647) -5) (ldb (byte 5 3000000000) -5) (integer-length (ldb (byte 1000000 3) -5)))
  (31 31 1000000))
 ((ldb (byte 8 0) 1.5) (:cerror "1.5 is not of type INTEGER."))
 ((ldb '(8 . a) 1) (:cerror "A is not of type NUMBER."))
 ((ldb (byte -1 2) 10) 2))

;; The hash step: one C expression on the low words, boxed once; LDB-FIELD
;; only for arguments that are not integers; no byte specifier.
(:cases
 ((let ((c (mi-c-text '(defun step (h i) (ldb (byte 32 0) (* (logxor h i) 2654435761))))))
    (list (mi-count c "fix_exact(") (mi-count c "CMPlow64(") (mi-count c "CMPvs_call(siLldb_field,3)")
          (mi-count c "integer_ldb") (mi-count c "make_cons")))
  (1 2 1 0 0))
 ((let ((c (mi-c-text '(defun step (x) (ldb (byte 100 5) x)))))
    (list (mi-count c "integer_ldb(") (mi-count c "make_cons")))
  (1 0)))

;;; + and - of three to ten arguments not all known to be fixnums: the sum
;;; in a word where every value is an integer that fits, else the
;;; function's entry on all the values; and comparisons of sums and
;;; differences of fixnums, compared as words.
(defvar *mi-sum-functions*
  '((lambda (x y) (+ x y 7))
    (lambda (x y) (- x y 1 x))
    (lambda (x y) (+ x y x y x y x y x y))
    (lambda (x y) (+ x (the fixnum 3) y (- y)))
    (lambda (x y) (+ x 1.5 y))
    (lambda (x y) (list (mod (+ x y x) 1001) (rem (- x y 5) 7) (mod (- y x 1) 2000) (rem (+ x 1 y) 1)))
    (lambda (x y) (+ x 4611686018427387904 y))
    ;; Elements of undeclared arrays, and of a double float vector (the
    ;; sum of the floats as before).
    (lambda (x y) (let ((v (vector x y 3))) (+ (aref v 0) (aref v 1) (aref v 2) (svref v 1))))
    (lambda (x y)
      (let ((v (make-array 2 :element-type 'double-float :initial-element 1d0)))
        (+ (aref v 0) (aref v 1) x y)))
    (lambda (x y) (+ x (+ y 1) (+ x x x) y))))

(:cases
 ((mi-differences *mi-sum-functions* *mi-arguments*) nil)
 ((mi-differences
   '((lambda (x y) (declare (fixnum y)) (+ y x y y))
     (lambda (x y) (declare (fixnum y)) (mod (+ x y y) 7)))
   '((0 0) (1 2) (x 3) (1.5 -1) (1/2 2147483647) (18446744073709551623 3)
     (4611686018427387904 2147483647) (-9223372036854775809 -2147483648) ("s" 5)))
  nil)
 ((mi-differences
   '((lambda (x y) (declare (fixnum x y))
      (list (< x (- y 1)) (>= (+ x 1) y) (= (* x 2) (+ y y)) (/= (1- x) y) (> x (+ y 1))
            (<= (- x) y) (< (* x y) 5) (= (1+ x) (- y)))))
   '((0 0) (1 2) (-1 3) (2147483647 -2147483648) (-2147483648 -2147483648) (-7 2147483647)
     (2147483647 2147483647) (-2147483648 2147483647))
   '(0 1 2 3))
  nil))

;; The values are taken before the sum, in their order, as for the call;
;; a value that is no number is the call's error.
(defun mi-sum-effects (x y) (+ (mi-note x) (mi-note y) (mi-note 3)))
(defun mi-sum-step (a i) (declare (fixnum i)) (+ (aref a i) (aref a (+ i 1)) (aref a (+ i 2)) (aref a (+ i 3))))

(:cases
 ((mi-effects #'mi-sum-effects 'a 2) ((:cerror "A is not of type NUMBER.") (a 2 3)))
 ((mi-effects #'mi-sum-effects 2 (expt 2 62)) ((:values "4611686018427387909") (2 4611686018427387904 3)))
 ((mi-sum-step (vector 1 2 3 most-positive-fixnum 5) 1) 2147483657)
 ((mi-sum-step (vector 1 2 3 4 5 6) 3) (:error "Array index 6 out of bounds for #(1 2 3 4 5 6)"))
 ;; One box for the sum, of the values tested to be fixnums; Lplus only
 ;; where one is not.
 ((let ((c (mi-c-text '(defun step (a i) (declare (fixnum i))
                        (+ (aref a i) (aref a (+ i 1)) (aref a (+ i 2)) (aref a (+ i 3)))))))
    (list (mi-count c "fix_exact(") (mi-count c "number_plus2") (mi-count c "CMPvs_call(Lplus,4)")
          (mi-count c "CMPlow64(")))
  (1 0 1 0))
 ((let ((c (mi-c-text '(defun step (a i) (declare (fixnum i))
                        (mod (+ (aref a i) (aref a (+ i 1)) (aref a (+ i 2))) 1001)))))
    (list (mi-count c "fix_exact(") (mi-count c "CMPmod_word(") (mi-count c "vs_call2(Lmod,")))
  (0 1 1))
 ((let ((c (mi-c-text '(defun step (i n) (declare (fixnum i n)) (if (>= i (- n 1)) 1 2)))))
    (list (mi-count c "fix_exact(") (mi-count c "number_ge2")))
  (0 0)))

(si::chdir "/")
(si::run-program "rm" (list "-rf" *mi-dir*))

;;; Ranges of undeclared variables bounded by tests: the value a step
;;; assigns is taken where the test before it holds (a DO's end test, an
;;; IF's), and a counter that steps by one where a variable of at least 1
;;; doubles goes no further than the doublings that variable's range holds;
;;; (EXPT b e) of bounded integers has the range of its ends.  Each case is
;;; one where such a range would be wrong if a rule were read too far: the
;;; body assigns the variable after the test (SETQ, INCF, a PSETQ in the
;;; step), a tag lets a GO past the test, the partner of a counter is also
;;; set back, starts at 0 or below, or doubles in a form of its own; the
;;; values then pass a fixnum and a word, and must be the interpreter's.
(defvar *mi-guarded-functions*
  '((lambda (x y)
      (do ((i 0 (1+ i))) ((> i 10) (list i (1+ i)))
        (when (eql i 3) (setq i (+ i (if (integerp x) x 0))))))
    (lambda (x y)
      (do ((i 0 (+ i 100))) ((> i 1000) (list i (- i 1)))
        (when (> i 950) (setq i (+ i (logand y 9223372036854774757))))))
    (lambda (x y)
      (do ((i 0 (1+ i))) ((> i 10) (list i (ash 1 (logand i 127))))
        (when (eql i 3) (incf i (logand y 127)))))
    (lambda (x y)
      (let ((i 0) (out nil))
        (tagbody
         top (if (> i 10) (go end))
         mid (setq i (+ i i 1))
             (push (expt 2 (logand i 255)) out)
             (when (< (integer-length i) (logand y 127)) (go mid))
             (go top)
         end)
        (list i (length out) (car out))))
    (lambda (x y)
      (do ((l 0 (1+ l)) (s 0 (+ s (expt 2 l)))) ((> l (logand y 63)) (list l s (expt 2 l)))))
    (lambda (x y)
      (do ((l 0 (1+ l)) (p 1 (* p (expt 3 l)))) ((>= l (logand y 15)) (list l p))))
    (lambda (x y)
      (do ((i (logand y 1023) (1- i)) (acc nil (cons (* i 4611686018427387904) acc)))
          ((< i 1000) (list i (length acc) (car acc)))))
    (lambda (x y)
      (let ((m 0) (i 1) (n (logand y 65535)))
        (loop (if (< i n) (setq m (1+ m) i (+ i i)) (return)))
        (let ((le (expt 2 m)))
          (list m i le (* le le) (ash le 40)))))
    (lambda (x y)
      (let ((m 0) (i 1))
        (dotimes (k (logand y 127))
          (when (< i 100) (setq m (1+ m) i (+ i i)))
          (when (> k 20) (setq i 1)))
        (let ((e (expt 2 m))) (list m i e (* e e)))))
    (lambda (x y)
      (let ((m 0) (i 0))
        (dotimes (k (logand y 127)) (when (< i 5) (setq m (1+ m) i (+ i i))))
        (let ((e (expt 2 m))) (list m i e (* e e)))))
    (lambda (x y)
      (let ((m 0) (i -1))
        (dotimes (k (logand y 127)) (when (< i 5) (setq m (1+ m) i (* 2 i))))
        (let ((e (expt 2 m))) (list m i e (* e e)))))
    (lambda (x y)
      (let ((m 0) (i 1))
        (dotimes (k (logand y 127)) (when (< i 50) (setq m (1+ m)) (setq i (+ i i))))
        (let ((e (expt 2 m))) (list m i e (* e e)))))
    (lambda (x y)
      (let ((m 0) (i 1))
        (dotimes (k (logand y 127)) (when (< i 50) (setq m (+ m 2) i (+ i i))))
        (let ((e (expt 2 m))) (list m i e (* e e)))))
    (lambda (x y)
      (let ((m 0) (i 1))
        (dotimes (k (logand y 127)) (when (< i 50) (setq m (1+ m) i (+ i 1))))
        (let ((e (expt 2 m))) (list m i e (* e e)))))
    (lambda (x y)
      (do ((i 1 (+ i i))) ((or (> i (logand y #xffffff)) (not (< i 4611686018427387904))) (list i (* i 4)))))
    (lambda (x y)
      (do ((i 0 (+ i 1000000000000000000))) ((> i 9223372036854775000) (list i (1+ i)))))
    (lambda (x y)
      (let ((j 1) (out nil))
        (do ((i 1 (1+ i))) ((> i 20) (list j out))
          (when (and (< i j) (< j 30)) (push (list i j) out))
          (let ((k 8))
            (loop (if (and (> k 0) (< k j)) (setq j (- j k) k (floor k 2)) (return)))
            (setq j (+ j k (if (eql i (logand y 31)) 4611686018427387904 0)))))))))

(defvar *mi-guarded-arguments*
  '((0 0) (1 3) (2147483647 63) (9223372036854775807 62) (x 64) (5 127) (7 1023) (0 65535)
    (0 1000) (3 17) (1 8) (0 9223372036854775807)))

(:cases
 ((mi-differences *mi-guarded-functions* *mi-guarded-arguments* '(0 1 3)) nil))

;; The stage loop of a radix-2 FFT without declarations: the number of
;; stages is bounded by the doublings of I below N, the stage's span by
;; EXPT of it, and the index by the end test and the span, so that every
;; one of them is a word and no access tests an object index.
(:cases
 ((let ((c (mi-c-text '(defun step (ar n)
                        (declare (type (simple-array double-float (*)) ar) (fixnum n))
                        (let ((m 0) (i 1))
                          (loop (if (< i n) (setq m (1+ m) i (+ i i)) (return)))
                          (do ((l 1 (1+ l))) ((> l m) ar)
                            (let ((le (expt 2 l)))
                              (do ((j 1 (+ j le))) ((> j n))
                                (setf (aref ar j) (+ (aref ar j) 1d0))))))))))
    (list (mi-count c "CMPdual(") (mi-count c "CMPindexp(") (mi-count c "number_")))
  (0 0 0)))
