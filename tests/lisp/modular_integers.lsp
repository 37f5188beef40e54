;;; Integer operations under a LOGAND with a non-negative bounded argument,
;;; which compiled code computes in 64-bit machine words: each function
;;; below, compiled at safety 1, 2 and 3, must give what the interpreter
;;; gives, value or error, correctable or not, for fixnums, bignums of one,
;;; two and more words of either sign, and things that are not integers.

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
(defun mi-differences (functions arguments)
  (let ((faults nil))
    (dolist (lambda-form functions (nreverse faults))
      (dolist (safety '(1 2 3))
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

(si::chdir "/")
(si::run-program "rm" (list "-rf" *mi-dir*))
