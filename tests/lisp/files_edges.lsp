;;; Files at their edges: OPEN never truncates a file it only creates when
;;; missing, write errors are signalled when output is delivered, a NUL in
;;; a file name is refused, and lengths and positions past 2^32 bytes.

(defvar *dir* (format nil "/tmp/tarvi-files-~D" (si::getpid)))
(defun in-dir (name) (format nil "~A/~A" *dir* name))
(si::system (format nil "rm -rf ~A; mkdir ~A && printf keep > ~A/kept && chmod 000 ~A/kept && truncate -s 5G ~A/big"
                    *dir* *dir* *dir* *dir* *dir*))

(defun contents (name)
  (si::system (format nil "chmod 600 ~A" name))
  (let ((s (open name)) (text (make-string-output-stream)))
    (loop (let ((c (read-char s nil nil))) (if c (write-char c text) (return))))
    (close s)
    (get-output-stream-string text)))

(defun open-and-close (&rest args)
  (let ((s (apply #'open args)))
    (when s (close s))
    (if s t nil)))

(:cases
 ((progn (si::error-set `(open-and-close ,(in-dir "kept") :if-does-not-exist :create))
         (contents (in-dir "kept")))
  "keep")
 ((progn (si::system (format nil "chmod 000 ~A" (in-dir "kept")))
         (si::error-set `(open-and-close ,(in-dir "kept") :direction :probe :if-does-not-exist :create))
         (contents (in-dir "kept")))
  "keep")
 ((progn (open-and-close (in-dir "made") :if-does-not-exist :create) (contents (in-dir "made"))) ""))

(defun full-stream () (open "/dev/full" :direction :output :if-exists :append))

(:cases
 ((let ((s (full-stream))) (write-string "x" s) (finish-output s))
  (:error "Cannot write to #<output stream \"/dev/full\">: No space left on device."))
 ((let ((s (full-stream))) (write-string "x" s) (force-output s))
  (:error "Cannot write to #<output stream \"/dev/full\">: No space left on device."))
 ((let ((s (full-stream))) (write-string "x" s) (close s))
  (:error "Cannot write to #<output stream \"/dev/full\">: No space left on device."))
 ((let ((s (full-stream))) (close s)) t))

(defvar *nul-name* (in-dir (format nil "a~Ab" (make-string 1 :initial-element (code-char 0)))))

(:cases
 ((open *nul-name* :direction :output) (:error #.(format nil "The file name ~S holds a NUL character." *nul-name*)))
 ((delete-file *nul-name*) (:error #.(format nil "The file name ~S holds a NUL character." *nul-name*)))
 ((rename-file (in-dir "made") *nul-name*) (:error #.(format nil "The file name ~S holds a NUL character." *nul-name*)))
 ((if (probe-file (in-dir "made")) t nil) t))

(:cases
 ((let ((s (open (in-dir "big")))) (prog1 (file-length s) (close s))) 5368709120)
 ((let ((s (open (in-dir "big"))))
    (prog1 (list (file-position s 5000000000) (file-position s) (read-char s nil :eof)
                 (file-position s :end) (file-position s))
      (close s)))
  (t 5000000000 #.(code-char 0) t 5368709120)))

;; Positions past 2^53 are exact, up to the largest one taken, 2^62 - 1
;; (a memory file system takes such positions).
(defvar *far* (format nil "/dev/shm/tarvi-position-~D" (si::getpid)))
(:cases
 ((with-open-file (s *far* :direction :output :if-exists :supersede)
    (list (file-position s (1+ (expt 2 53))) (file-position s)
          (file-position s (1- (expt 2 62))) (file-position s)))
  (t 9007199254740993 t 4611686018427387903))
 ((progn (delete-file *far*) (probe-file *far*)) nil))

;;; LOAD and DIRECTORY take every name OPEN takes: a string holding blanks
;;; as it stands, symbols, pathnames and file streams; what OPEN refuses
;;; they refuse with its message.

(defvar *loads* 0)
(with-open-file (s (in-dir "with space.lsp") :direction :output)
  (write-string "(setq *loads* (1+ *loads*))" s))

(defun listed (x) (mapcar #'namestring (directory x)))
(defun spaced () (list (namestring (truename (in-dir "with space.lsp")))))

(:cases
 ((list (load (in-dir "with space.lsp") :verbose nil) *loads*) (t 1))
 ((list (load (in-dir "with space") :verbose nil) *loads*) (t 2))
 ((list (load (make-symbol (in-dir "with space.lsp")) :verbose nil) *loads*) (t 3))
 ((with-open-file (s (in-dir "with space.lsp")) (list (load s :verbose nil) *loads*)) (t 4))
 ((equal (listed (in-dir "with space.lsp")) (spaced)) t)
 ((equal (listed (make-symbol (in-dir "with sp"))) (spaced)) t)
 ((with-open-file (s (in-dir "with space.lsp")) (equal (listed s) (spaced))) t)
 ((load (make-string-input-stream "x")) (:error "#<string-input stream from \"x\"> cannot be coerced to a namestring."))
 ((directory (make-string-input-stream "x")) (:error "#<string-input stream from \"x\"> cannot be coerced to a namestring."))
 ((open (make-string-input-stream "x")) (:error "#<string-input stream from \"x\"> cannot be coerced to a namestring.")))

(si::system (format nil "rm -rf ~A" *dir*))
