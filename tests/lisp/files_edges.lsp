;;; Files at their edges: OPEN never truncates a file it only creates when
;;; missing, write errors are signalled when output is delivered, a NUL in
;;; a file name is refused, and lengths and positions past 2^32 bytes; a
;;; regular file's output waits in its buffer until it is forced; names with
;;; blanks, bytes past ASCII, several dots or a leading one, and every byte
;;; but "/", through every file function; a directory is no file to open;
;;; characters and bytes one at a time, as compiled code reads and writes them.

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

;;; Output to a regular file is written when the buffer is full, when it is
;;; forced and when the stream is closed, not line by line.

(defun size-of (name) (with-open-file (s name) (file-length s)))

(:cases
 ((let ((s (open (in-dir "buffered") :direction :output)))
    (write-line "abc" s)
    (print 'x s)
    (format s "~A~%" 12)
    (list (size-of (in-dir "buffered"))
          (progn (force-output s) (size-of (in-dir "buffered")))
          (progn (write-line "d" s) (finish-output s) (size-of (in-dir "buffered")))
          (progn (write-string "ef" s) (close s) (size-of (in-dir "buffered")))))
  (0 10 12 14))
 ;; A full buffer goes out by itself.
 ((with-open-file (s (in-dir "buffered") :direction :output)
    (dotimes (i 1000) (write-line "twenty characters.." s))
    (> (size-of (in-dir "buffered")) 16000))
  t))

;;; Every namestring parses back to an equal pathname, whatever bytes its
;;; name holds.

(defvar *odd-names*
  (list "a b.lsp" " lead" "trail " (format nil "tab~Ahere" #\Tab)
        (coerce (list #\x (code-char 200) (code-char 255) #\. (code-char 128)) 'string)
        "a.b.c" ".emacs" "..x" "x." "dir with space/sub dir/f g.o" "/abs path/x y" "~/x y"))

(:cases
 ((remove-if #'(lambda (s)
                 (let ((p (pathname s)))
                   (and (string= (namestring p) s) (equal (pathname (namestring p)) p)
                        (equal (parse-namestring s) p))))
             *odd-names*)
  nil)
 ((let ((p (pathname "dir with space/a b.c.d")))
    (list (pathname-directory p) (pathname-name p) (pathname-type p)))
  (("dir with space") "a b.c" "d")))

;;; The file functions on such names, in a directory whose name has a blank.

(defvar *odd-dir* (in-dir "dir with space"))
(si::system (format nil "mkdir '~A' '~A/bytes'" *odd-dir* *odd-dir*))
(defun odd (name) (format nil "~A/~A" *odd-dir* name))

(:cases
 ((with-open-file (s (odd "a b.txt") :direction :output) (write-line "one two" s)) "one two")
 ((with-open-file (s (odd "a b.txt")) (read-line s)) "one two")
 ((let ((tn (probe-file (odd "a b.txt"))))
    (list (string= (namestring tn) (namestring (truename (odd "a b.txt"))))
          (equal (pathname (namestring tn)) tn) (pathname-name tn)))
  (t t "a b"))
 ((mapcar #'file-namestring (directory (odd "*.txt"))) ("a b.txt"))
 ((file-namestring (rename-file (odd "a b.txt") (odd "x.y z"))) "x.y z")
 ((list (probe-file (odd "a b.txt")) (delete-file (odd "x.y z")) (probe-file (odd "x.y z"))) (nil t nil))
 ;; A name with a leading dot: DIRECTORY finds it beside the names with its type.
 ((progn (with-open-file (s (odd ".hidden") :direction :output) (write-char #\h s))
         (with-open-file (s (odd "seen.hidden") :direction :output) (write-char #\s s))
         (mapcar #'file-namestring (directory (odd ".hidden"))))
  (".hidden" "seen.hidden"))
 ((progn (with-open-file (s (odd "f g.lsp") :direction :output)
           (write-string "(defun odd-fn () :loaded)" s))
         (load (odd "f g.lsp") :verbose nil)
         (odd-fn))
  :loaded)
 ((progn (fmakunbound 'odd-fn)
         (let ((*standard-output* (make-broadcast-stream))) (compile-file (odd "f g.lsp")))
         (load (odd "f g") :verbose nil)
         (list (compiled-function-p (symbol-function 'odd-fn)) (odd-fn)))
  (t :loaded)))

;; A file name of every byte but "/".
(defvar *all-bytes*
  (let ((l nil))
    (do ((i 255 (1- i))) ((< i 1)) (unless (= i 47) (push (code-char i) l)))
    (coerce l 'string)))
(defun bytes-name (&optional (suffix "")) (format nil "~A/bytes/~A~A" *odd-dir* *all-bytes* suffix))

(:cases
 ((with-open-file (s (bytes-name) :direction :output) (write-string "every byte" s)) "every byte")
 ((with-open-file (s (bytes-name)) (read-line s)) "every byte")
 ((let ((p (probe-file (bytes-name))))
    (list (string= (file-namestring p) *all-bytes*) (equal (pathname (namestring p)) p)))
  (t t))
 ((equal (mapcar #'file-namestring (directory (format nil "~A/bytes/" *odd-dir*))) (list *all-bytes*)) t)
 ((equal (mapcar #'file-namestring (directory (bytes-name))) (list *all-bytes*)) t)
 ((progn (rename-file (bytes-name) (bytes-name "x"))
         (list (probe-file (bytes-name)) (delete-file (bytes-name "x")) (probe-file (bytes-name "x"))))
  (nil t nil)))

;;; A directory opens as no file: OPEN and LOAD name it in their error and
;;; leave no descriptor behind.

(defun descriptors () (length (directory "/proc/self/fd/")))

(:cases
 ((open *dir*) (:error #.(format nil "Cannot open the file ~A: it is a directory." *dir*)))
 ((load *dir*) (:error #.(format nil "Cannot open the file ~A: it is a directory." *dir*)))
 ((open *dir* :direction :output) (:error #.(format nil "Cannot create the file ~A." *dir*)))
 ((let ((before (descriptors)))
    (si::error-set `(load ,*dir*))
    (si::error-set `(open ,*dir*))
    (- (descriptors) before))
  0)
 ((with-open-file (s *dir* :direction :probe) (if s t nil)) t))

;;; Characters and bytes one at a time, which compiled code reads and
;;; writes in place where the end of the file is no error: every byte reads
;;; back as itself, a file that was not opened for reading is refused as
;;; the interpreter refuses it (and its output is not spoilt), the end is an
;;; error unless asked not to be, and the column is kept for FRESH-LINE.

(defun all-codes (name reader)
  (with-open-file (s name :direction :output :if-exists :supersede)
    (dotimes (i 256) (write-char (code-char i) s)))
  (with-open-file (s name)
    (do ((x (funcall reader s) (funcall reader s)) (l nil (cons x l)))
        ((eq x :eof) (let ((codes (nreverse l)))
                       (list (length codes) (equal codes (let (r) (dotimes (i 256 (nreverse r)) (push i r))))))))))

(:cases
 ((all-codes (in-dir "codes") #'(lambda (s) (let ((c (read-char s nil :eof))) (if (eq c :eof) c (char-code c)))))
  (256 t))
 ((all-codes (in-dir "codes") #'(lambda (s) (read-byte s nil :eof))) (256 t))
 ((with-open-file (s (in-dir "written") :direction :output :if-exists :supersede)
    (write-char #\a s)
    (list (fresh-line s) (fresh-line s) (write-char #\b s)))
  (t nil #\b))
 ((with-open-file (s (in-dir "written")) (list (read-line s) (read-line s) (read-line s nil :eof)))
  ("a" "b" :eof))
 ((with-open-file (s (in-dir "written") :direction :output :if-exists :append)
    (list (read-char s nil :eof)))
  (:error #.(format nil "Cannot read the stream #<output stream ~S>." (in-dir "written"))))
 ((with-open-file (s (in-dir "written") :direction :output :if-exists :append)
    (read-byte s nil :eof))
  (:error #.(format nil "Cannot read the stream #<output stream ~S>." (in-dir "written"))))
 ((with-open-file (s (in-dir "written")) (list (read-line s) (read-line s) (read-line s nil :eof)))
  ("a" "b" :eof))
 ((with-open-file (s (in-dir "written")) (read-line s) (read-line s) (read-char s))
  (:error #.(format nil "Unexpected end of #<input stream ~S>." (in-dir "written"))))
 ((with-open-file (s (in-dir "written")) (write-char #\c s))
  (:error #.(format nil "Cannot write to the stream #<input stream ~S>." (in-dir "written")))))

(si::system (format nil "rm -rf ~A" *dir*))
