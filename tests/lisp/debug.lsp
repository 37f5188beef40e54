;;; The source debugger's line information: which lists the recording
;;; reader records, the LINE-INFO vectors NLOAD leaves, and the break points
;;; a definition without recorded forms takes away; the side-channel macros.

(defun scratch-source (text)
  (let ((name (format nil "/tmp/tarvi-debug-test-~d.lsp" (random 1000000))))
    (with-open-file (s name :direction :output :if-exists :supersede) (write-string text s))
    name))

(defun nload-quietly (text)
  (let ((name (scratch-source text)) (*load-verbose* nil))
    (unwind-protect (si::nload name) (delete-file name))))

(:cases
 ;; A line that begins with "(" records every list on it, one that begins
 ;; with spaces only its first; the innermost form of a line wins.
 ((progn (nload-quietly "; first
(defun dbg-a (x)
  (list (car x) (cdr x))
(list (list 3)) (cons 4 x))")
         (let ((v (get 'dbg-a 'si::line-info)))
           (list (cdr (aref v 0)) (length v) (aref v 1) (aref v 2) (aref v 3))))
  (1 4 (x) (list (car x) (cdr x)) (cons 4 x)))
 ;; A body whose only recorded form begins on the second line.
 ((progn (setq si::*at-newline* nil)
         (nload-quietly "(defun dbg-b (x)
  (1+ x))")
         (let ((v (get 'dbg-b 'si::line-info)))
           (list (length v) (cdr (aref v 0)) (aref v 1))))
  (2 1 (1+ x)))
 ;; The line ends inside strings and block comments count.
 ((progn (nload-quietly "; first
(defun dbg-d ()
  #| a #| nested |#
  b |# \"x
y\"
  (list 1))")
         (let ((v (get 'dbg-d 'si::line-info)))
           (list (cdr (aref v 0)) (length v))))
  (5 2))
 ;; A definition that is not read by NLOAD keeps the vector; a compiled one
 ;; takes it away.
 ((progn (defun dbg-b (x) x) (length (get 'dbg-b 'si::line-info))) 2
  :only :interpreted "line information is kept for interpreted definitions")
 ((progn (si::fset 'dbg-b (symbol-function 'car))
         (compiler::compiler-def-hook 'dbg-b (symbol-function 'car))
         (get 'dbg-b 'si::line-info))
  nil)
 ;; Redefined without recorded forms, a function loses its own break
 ;; points; another function's stay.
 ((progn (si::iterate-over-bkpts nil :delete)
         (runner:output-of (si::break-function 'dbg-a 2 t))
         (nload-quietly "; first
(defun dbg-c (x)
  (car x))")
         (runner:output-of (si::break-function 'dbg-c 3 t))
         (nload-quietly "(defun dbg-c (x) x)")
         (list (get 'dbg-a 'si::break-points) (get 'dbg-c 'si::break-points)
               (let ((shown (runner:output-of (si::iterate-over-bkpts nil :show))))
                 (subseq shown (search " line" shown)))))
  ((0) nil " line 3)(line 2 of DBG-A)
"))
 ((let (a b c) (list (si::mv-setq (a b c) (si::mv-values 1 2 3)) a b c)) (1 1 2 3))
 ((macroexpand '(si::mv-setq (a) x y)) (:error "Invalid macro call to SYSTEM::MV-SETQ.")))
