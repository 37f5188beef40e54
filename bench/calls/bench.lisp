;;; Compiled calls of kernel functions that have no open coding: the same
;;; loops compiled twice, once calling each function's value-stack C entry
;;; directly (its LFUN property) and once, with the property set aside while
;;; compiling, through a link; the link is timed with fast links on (the
;;; link cell holds the entry after the first call) and off (every call goes
;;; through the symbol).  Prints per case the fastest of five timings of
;;; each, taken in turn, in milliseconds, and the ratio direct/link.

;; *DIR*, a scratch directory, is set by bench/calls/run.
(defvar *dir*)

(defparameter *cases*
  '((last "(last l)" (list 1 2))
    (list-length "(list-length l)" (list 1 2))
    (tree-equal "(tree-equal l l)" 7)
    (symbol-plist "(symbol-plist l)" 'a)))

(defconstant +calls+ 30000000)

(defun write-loops (file prefix)
  (with-open-file (out file :direction :output :if-exists :supersede)
    (dolist (c *cases*)
      (format out "(defun ~a-~a (n l) (declare (fixnum n)) (let ((r nil)) (do ((i 0 (1+ i))) ((>= i n) r) (declare (fixnum i)) (setq r ~a))))~%"
              prefix (car c) (cadr c)))))

(defun compile-loops (prefix keep-entries)
  (let* ((file (format nil "~a/~a.lsp" *dir* prefix))
         (saved (mapcar #'(lambda (c) (get (car c) 'compiler::lfun)) *cases*)))
    (write-loops file prefix)
    (unless keep-entries
      (dolist (c *cases*) (remprop (car c) 'compiler::lfun)))
    (unwind-protect (compile-file file :output-file (format nil "~a/" *dir*))
      (mapc #'(lambda (c e) (when e (si::putprop (car c) e 'compiler::lfun))) *cases* saved))
    (let ((*load-verbose* nil)) (load (format nil "~a/~a.o" *dir* prefix)))))

(defun time-ms (fn arg &optional unlinked)
  (when unlinked (si::use-fast-links nil))
  (let ((start (get-internal-real-time)))
    (funcall fn +calls+ arg)
    (prog1 (/ (* 1000.0 (- (get-internal-real-time) start)) internal-time-units-per-second)
      (when unlinked (si::use-fast-links t)))))

(compile-loops "direct" t)
(compile-loops "link" nil)
(format t "~&~16a ~10@a ~10@a ~8@a ~12@a ~8@a~%" "case" "direct ms" "link ms" "ratio" "unlinked ms" "ratio")
(dolist (c *cases*)
  (let ((direct (intern (format nil "DIRECT-~a" (car c))))
        (link (intern (format nil "LINK-~a" (car c))))
        (arg (eval (caddr c)))
        (d nil) (l nil) (u nil))
    (funcall direct 1000 arg)
    (funcall link 1000 arg)
    (dotimes (i 5)
      (let ((x (time-ms direct arg)) (y (time-ms link arg)) (z (time-ms link arg t)))
        (setq d (if d (min d x) x) l (if l (min l y) y) u (if u (min u z) z))))
    (format t "~16a ~10,1f ~10,1f ~8,2f ~12,1f ~8,2f~%" (string-downcase (car c)) d l (/ d l) u (/ d u))))
