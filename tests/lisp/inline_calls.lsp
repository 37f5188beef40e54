;;; Calls of global functions expanded in line where a function is
;;; proclaimed or declared INLINE, and calls of functions of declared
;;; integer or double-float arguments and values through their entries in
;;; machine words.  Results and errors are those of ordinary calls; a
;;; definition made after a call was compiled, in the file or at run time,
;;; changes an expanded call, or a direct call within the file, only when
;;; the call is declared NOTINLINE (compiled, the cases of definitions made
;;; later show the earlier one in use).

(eval-when (compile load eval)
  (proclaim '(inline il-step il-fact il-even il-odd il-args il-ret il-values il-uses-helper
              il-redef il-later il-add never-defined-function)))

(defun il-step (bit rmdr poly mask)
  (declare (type (signed-byte 56) rmdr poly mask) (type bit bit))
  (let ((new (logior bit (* rmdr 2))))
    (if (zerop (logand mask new)) new (logxor new poly))))

(defun il-crc (bits)
  (let ((r 0))
    (declare (type (signed-byte 56) r))
    (dolist (b bits r)
      (setq r (il-step b r #x10004820009 #x10000000000)))))

;; Recursion, direct and mutual: expanded once.
(defun il-fact (n) (if (< n 2) 1 (* n (il-fact (1- n)))))
(defun il-even (n) (if (zerop n) t (il-odd (1- n))))
(defun il-odd (n) (if (zerop n) nil (il-even (1- n))))
(defun il-fact-caller (n) (il-fact n))
(defun il-parity (n) (list (il-even n) (il-odd n)))

(defun il-args (a &optional (b (* a 10)) &rest more &aux (c (length more)))
  "A documented function."
  (declare (fixnum a))
  (list a b more c))
(defun il-ret (x) (when (minusp x) (return-from il-ret 'negative)) (* x 2))
(defun il-values (x) (values x (1+ x) (list x)))
(defun il-add (a b) (+ a b))

;; The definition's names keep their global meaning in the caller's scope.
(defun il-helper (x) (list 'global x))
(defun il-uses-helper (x) (il-helper x))
(defun il-shadowed (y) (flet ((il-helper (x) (list 'local x))) (list (il-helper y) (il-uses-helper y))))

;; Redefinitions: at run time, and later in the file.
(defun il-redef (x) (+ x 1))
(defun il-redef-caller (x) (il-redef x))
(defun il-redef-notinline (x) (declare (notinline il-redef)) (il-redef x))
(defun il-later (x) (* x 10))
(defun il-later-caller (x) (il-later x))
(defun il-later (x) (* x 100))
(defun il-later-caller-2 (x) (il-later x))

;; A local INLINE declaration of a function not proclaimed.
(defun il-local (x) (* x 3))
(defun il-local-caller (x) (declare (inline il-local)) (il-local x))

(:cases
 ((il-crc '(1 0 1 1 0 0 1 0 1 1 1 1 0 1 0 1 1 0 1 0 0 0 1 1 1 0 1 0 1 1 0 1 0 1 1 1 0 0 1 0 1 1 0 1 1 1 0))
  530862881791)
 ((il-step 1 #xffffffffff #x10004820009 #x10000000000) 1099435999222)
 ((list (il-fact-caller 20) (il-fact 0)) (2432902008176640000 1))
 ((il-parity 7) (nil t))
 ((list (il-args 1) (il-args 2 3) (il-args 4 5 6 7)) ((1 10 nil 0) (2 3 nil 0) (4 5 (6 7) 2)))
 ((list (il-ret -3) (il-ret 4)) (negative 8))
 ((multiple-value-list (il-values 5)) (5 6 (5)))
 ((il-shadowed 1) ((local 1) (global 1)))
 ((il-local-caller 4) 12)
 ((il-add 1 'x) (:cerror "X is not of type NUMBER."))
 ((il-add 1.5 2) 3.5)
 ((il-fact 1 2) (:error "Expected 1 args but received 2 args"))
 ((funcall 'il-args 1 2 3) (1 2 (3) 1))
 ((list (il-later-caller 2) (il-later-caller-2 2)) (200 200) :only :interpreted "no expansion")
 ((list (il-later-caller 2) (il-later-caller-2 2)) (20 200) :only :compiled "the earlier definition expanded")
 ((progn (setf (symbol-function 'il-redef) #'(lambda (x) (- x 1)))
         (setf (symbol-function 'il-local) #'(lambda (x) (- x)))
         (list (il-redef-caller 5) (il-redef-notinline 5) (funcall 'il-redef 5) (il-local-caller 4)))
  (4 4 4 -4) :only :interpreted "no expansion")
 ((progn (setf (symbol-function 'il-redef) #'(lambda (x) (- x 1)))
         (setf (symbol-function 'il-local) #'(lambda (x) (- x)))
         (list (il-redef-caller 5) (il-redef-notinline 5) (funcall 'il-redef 5) (il-local-caller 4)))
  (6 4 4 12) :only :compiled "the definition expanded is the file's"))

;;; Functions of declared arguments whose values are integers within a
;;; word or double floats: called within the file with the numbers
;;; unboxed, by FUNCALL and APPLY through the symbol.

(defun we-step (bit rmdr poly mask)
  (declare (type (signed-byte 56) rmdr poly mask) (type bit bit))
  (let ((new (logior bit (* rmdr 2))))
    (if (zerop (logand mask new)) new (logxor new poly))))

(defun we-crc (bits)
  (let ((r 0))
    (declare (type (signed-byte 56) r))
    (dolist (b bits r)
      (setq r (we-step b r #x10004820009 #x10000000000)))))

(defun we-add (a b) (declare (type (signed-byte 62) a b)) (+ a b))
(defun we-sum (a b c) (declare (type (signed-byte 62) a b c)) (we-add (we-add a b) c))
(defun we-add-notinline (a b) (declare (notinline we-add)) (we-add a b))
(defun we-add-caller (a b) (declare (type (signed-byte 62) a b)) (we-add a b))
(defun we-low (x) (declare (type (unsigned-byte 63) x)) (if (> x 100) (- x 100) (* x 2)))
(defun we-scale (x k) (declare (double-float x) (fixnum k)) (* x k))
(defun we-scaled (x) (declare (double-float x)) (+ (we-scale x 3) (we-scale x -1)))
;; Of two values, both are kept.
(defun we-two (x) (declare (type (signed-byte 40) x)) (floor x 3))
(defun we-twos (x) (declare (type (signed-byte 40) x)) (multiple-value-list (we-two x)))

(:cases
 ((we-crc '(1 0 1 1 0 0 1 0 1 1 1 1 0 1 0 1 1 0 1 0 0 0 1 1 1 0 1 0 1 1 0 1 0 1 1 1 0 0 1 0 1 1 0 1 1 1 0))
  530862881791)
 ((list (we-add-caller 2147483647 1) (we-add-caller -2305843009213693952 -2305843009213693952)
        (we-sum 2305843009213693951 2305843009213693951 2305843009213693951))
  (2147483648 -4611686018427387904 6917529027641081853))
 ((list (we-low 5) (we-low 9223372036854775807) (funcall 'we-low 101)) (10 9223372036854775707 1))
 ((list (we-scaled 1.5d0) (funcall #'we-scale 2.0d0 4) (apply 'we-scale 0.5d0 '(-3))) (3.0 8.0 -1.5))
 ((list (we-twos -7) (multiple-value-list (funcall 'we-two 8))) ((-3 2) (2 2)))
 ((progn (setf (symbol-function 'we-add) #'(lambda (a b) (list a b)))
         (list (funcall 'we-add 1 2) (apply #'we-add '(3 4)) (we-add-notinline 5 6)
               (we-add-caller 7 8)))
  ((1 2) (3 4) (5 6) (7 8)) :only :interpreted "no direct call")
 ((progn (setf (symbol-function 'we-add) #'(lambda (a b) (list a b)))
         (list (funcall 'we-add 1 2) (apply #'we-add '(3 4)) (we-add-notinline 5 6)
               (we-add-caller 7 8)))
  ((1 2) (3 4) (5 6) 15) :only :compiled "a call within the file takes its definition"))

;;; The C text of a loop of calls of a step of declared words: it calls
;;; the step's entry in machine words, LI1, with the words; where the step
;;; is proclaimed INLINE, it holds the step's arithmetic and no call.
;;; Neither boxes a value: the loop's result is returned as the word,
;;; which the value-stack entry boxes.

(defvar *il-dir* (format nil "/tmp/inline-calls-~d/" (si::getpid)))
(si::run-program "mkdir" (list "-p" *il-dir*))
(si::chdir *il-dir*)

;; The C text of the loop's function in a file of FORMS.
(defun il-c-text (forms)
  (with-open-file (out "steps.lsp" :direction :output)
    (dolist (form forms) (print form out)))
  (runner:output-of (compile-file "steps.lsp" :c-file t :o-file nil))
  (let ((c (compiler::read-text-file "steps.c")))
    (list (not (null (search "static int64_t LI1(" c)))
          (subseq c (search "function definition for IL-BIT-STEPS" c)
                  (search "global entry for the function IL-BIT-STEPS" c)))))

(defun il-count (text string)
  (do ((n 0 (1+ n)) (i (search string text) (search string text :start2 (1+ i))))
      ((null i) n)))

(defvar *il-steps*
  '((defun il-bit-step (bit r) (declare (type (signed-byte 56) r) (type bit bit)) (logxor bit (* r 2)))
    (defun il-bit-steps (n)
      (declare (fixnum n))
      (let ((r 1))
        (declare (type (signed-byte 56) r))
        (dotimes (i n r) (setq r (il-bit-step (logand i 1) (logand r #xffffffffff))))))))

(:cases
 ((let ((c (il-c-text *il-steps*)))
    (list (car c) (il-count (cadr c) "Lnk") (il-count (cadr c) "LI1(") (il-count (cadr c) "fix_exact(")))
  (t 0 1 0))
 ((let ((c (il-c-text (cons '(eval-when (compile) (proclaim '(inline il-bit-step))) *il-steps*))))
    (list (il-count (cadr c) "Lnk") (il-count (cadr c) "LI1(") (il-count (cadr c) "fix_exact(")))
  (0 0 0)))
