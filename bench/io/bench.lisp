;;; The file I/O benchmarks: writing and reading a file of about SIZE bytes
;;; by lines (WRITE-LINE, READ-LINE), by characters (WRITE-CHAR, READ-CHAR)
;;; and by forms (PRIN1 of the forms of a data file, READ of them back), and
;;; PRIN1 of the same forms to strings.  Each case prints one line: its
;;; name, the milliseconds of user and of system processor time it took
;;; (from /proc/self/stat, so that every Lisp is measured alike) and a check
;;; of its result.

(defun cpu-ticks ()
  ;; User and system time in clock ticks: fields 14 and 15 of the line, the
  ;; 12th and 13th after the command's closing parenthesis.
  (with-open-file (s "/proc/self/stat")
    (let* ((line (read-line s))
           (i (+ 2 (position #\) line :from-end t)))
           (fields nil))
      (do () ((>= i (length line)))
        (let ((j (or (position #\Space line :start i) (length line))))
          (push (subseq line i j) fields)
          (setq i (1+ j))))
      (setq fields (nreverse fields))
      (values (parse-integer (nth 11 fields)) (parse-integer (nth 12 fields))))))

(defvar *ticks-per-second* 100)

(defmacro timed (name form)
  `(multiple-value-bind (u0 s0) (cpu-ticks)
     (let ((check ,form))
       (multiple-value-bind (u1 s1) (cpu-ticks)
         (format t "~&~A ~D ~D ~A~%" ,name
                 (round (* 1000 (- u1 u0)) *ticks-per-second*)
                 (round (* 1000 (- s1 s0)) *ticks-per-second*) check)
         (finish-output)))))

(defvar *line* (let ((s (make-string 79)))
                 (dotimes (i 79 s) (setf (schar s i) (code-char (+ 32 (mod (* i 7) 95)))))))

(defun write-lines (file lines)
  (declare (fixnum lines))
  (with-open-file (s file :direction :output :if-exists :supersede)
    (let ((line *line*))
      (dotimes (i lines) (write-line line s))))
  lines)

(defun read-lines (file)
  (with-open-file (s file)
    (do ((l (read-line s nil nil) (read-line s nil nil))
         (n 0 (1+ n)))
        ((null l) n)
      (declare (fixnum n)))))

(defun write-chars (file lines)
  (declare (fixnum lines))
  (with-open-file (s file :direction :output :if-exists :supersede)
    (let ((line *line*))
      (declare (simple-string line))
      (dotimes (j lines)
        (dotimes (i 79) (write-char (schar line i) s))
        (write-char #\Newline s))))
  (* 80 lines))

(defun read-chars (file)
  (with-open-file (s file)
    (do ((c (read-char s nil nil) (read-char s nil nil))
         (n 0 (1+ n)))
        ((null c) n)
      (declare (fixnum n)))))

(defun read-all (file)
  (with-open-file (s file)
    (do ((x (read s nil s) (read s nil s))
         (l nil (cons x l)))
        ((eq x s) (nreverse l)))))

(defun print-forms (file forms)
  (with-open-file (s file :direction :output :if-exists :supersede)
    (let ((*print-pretty* nil))
      (dolist (x forms) (prin1 x s) (terpri s))))
  (length forms))

(defun read-forms (file) (length (read-all file)))

(defun prin1-to-string-length (forms)
  ;; The text is taken a megabyte at a time: a string holds at most 16 MB.
  (let ((*print-pretty* nil) (o (make-string-output-stream)) (n 0))
    (dolist (x forms)
      (prin1 x o)
      (terpri o)
      (when (> (file-position o) 1000000) (incf n (length (get-output-stream-string o)))))
    (+ n (length (get-output-stream-string o)))))

(defun run-cases (size data out)
  (let ((lines (floor size 80)))
    (timed "write-lines" (write-lines out lines))
    (timed "read-lines" (read-lines out))
    (timed "write-chars" (write-chars out lines))
    (timed "read-chars" (read-chars out))
    (let ((forms (read-all data)))
      (timed "print-forms" (print-forms out forms))
      (timed "read-forms" (read-forms out))
      (timed "prin1-string" (prin1-to-string-length forms)))))
