;;; The Lisp side of the random form tester (see run beside this file): it
;;; runs a batch of generated functions, first as the source file defines
;;; them (interpreted), then compiled by COMPILE-FILE at each setting the
;;; driver wrote a file for, and prints one line per call:
;;;   =SETTING NAME (value ...)     every value, printed
;;;   =SETTING NAME !message        the call signalled this error
;;;   =SETTING !message             the file did not compile or load
;;; The driver compares the lines of each function across the settings.

(in-package "RANDOM-FORMS" :use '("LISP"))

;; The handler while a call runs: the message goes to the caller as the
;; outcome instead of entering the debugger.
(defun call-error-handler (name correctable function continue control &rest arguments)
  (declare (ignore name correctable function continue))
  (throw 'call-error
    (concatenate 'string "!" (let ((*print-pretty* nil)) (apply #'format nil control arguments)))))

;; fn's values as a list, or the message of the error it signals.
(defun catching (fn)
  (let ((old (symbol-function 'si::universal-error-handler)))
    (unwind-protect
         (progn
           (si::fset 'si::universal-error-handler (symbol-function 'call-error-handler))
           (catch 'call-error (multiple-value-list (funcall fn))))
      (si::fset 'si::universal-error-handler old)
      (si::reset-stack-limits))))

(defun report (setting name outcome)
  (let ((*print-pretty* nil) (*print-base* 10) (*print-radix* nil))
    (if (stringp outcome)
        (format t "~%=~A~@[ ~A~] ~A~%" setting name (substitute #\Space #\Newline outcome))
        (format t "~%=~A ~A ~S~%" setting name outcome))
    (finish-output)))

;; Calls each (name arg...) of calls and reports its outcome.
(defun call-all (setting calls)
  (dolist (c calls)
    (report setting (car c) (catching #'(lambda () (apply (car c) (cdr c)))))))

;; Runs the batch: file (the functions' source) interpreted, then each of
;; the files of settings compiled and loaded, each followed by the calls.
;; Each setting is (name . file).  The compiler's messages go to a sink.
(defun run-batch (file calls settings)
  (let ((o (catching #'(lambda () (load file :verbose nil :print nil)))))
    (if (stringp o) (report "interpreted" nil o) (call-all "interpreted" calls)))
  (dolist (s settings)
    (let* ((sink (make-broadcast-stream))
           (o (catching #'(lambda ()
                            (let ((*standard-output* sink) (*error-output* sink))
                              (let ((out (compile-file (cdr s))))
                                (if out (load out :verbose nil :print nil) (error "compile-file failed"))))))))
      (if (stringp o) (report (car s) nil o) (call-all (car s) calls)))))

;; Whether b is the object a read back: EQUAL, but floats by = of the same
;; format (a negative zero may read as the zero).
(defun same (a b)
  (cond ((and (floatp a) (floatp b)) (and (eq (type-of a) (type-of b)) (= a b)))
        ((and (consp a) (consp b)) (and (same (car a) (car b)) (same (cdr a) (cdr b))))
        (t (equal a b))))

;; The round trip: each case of the file is (text base read-base radix
;; escape pretty); the object text reads in base 10 is printed with those
;; printer settings and read back in read-base.  One line per case:
;;   =roundtrip N ok      or      =roundtrip N !what was printed and read
(defun round-trip-all (file)
  (let ((*package* (find-package "RANDOM-FORMS")) (n 0))
    (dolist (c (with-open-file (s file) (read s)))
      (incf n)
      (let* ((obj (catching #'(lambda () (let ((*read-base* 10)) (read-from-string (first c))))))
             (printed (if (stringp obj)
                          obj
                          (catching #'(lambda ()
                                        (let ((*print-base* (second c)) (*print-radix* (fourth c))
                                              (*print-escape* (fifth c)) (*print-pretty* (sixth c)))
                                          (write-to-string (car obj)))))))
             (back (if (stringp printed)
                       printed
                       (catching #'(lambda () (let ((*read-base* (third c))) (read-from-string (car printed))))))))
        (report "roundtrip" n
                (cond ((stringp back) (format nil "~A (printed ~S)" back printed))
                      ((same (car obj) (car back)) "ok")
                      (t (format nil "!printed ~S, read back ~S" (car printed) (car back)))))))))
