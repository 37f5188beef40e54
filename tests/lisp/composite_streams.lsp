;;; The streams that pass operations on: a synonym stream to its symbol's
;;; value, a two-way or echo stream to its input or output side by the
;;; operation's direction (an echo stream reading and unreading itself),
;;; and the broadcast and concatenated streams over their lists.  Each
;;; operation through each of them, with its result or its error.

(defun in (text) (make-string-input-stream text))
(defun out () (make-string-output-stream))
(defvar *target* nil)
(defun syn (stream) (setq *target* stream) (make-synonym-stream '*target*))

;; The message of the error FORM signals, with the address a stream is
;; printed with left out, or :NONE.
(defmacro failure (form)
  `(let ((r (catch 'runner::case-error ,form :none)))
     (if (consp r) (without-address (cadr r)) r)))
(defun without-address (text)
  (let* ((end (position #\> text :from-end t))
         (space (and end (position #\Space text :end end :from-end t))))
    (if (and space (every #'(lambda (c) (digit-char-p c 16)) (subseq text (1+ space) end)))
        (concatenate 'string (subseq text 0 space) (subseq text end))
        text)))

;; Reading and unreading: a two-way stream reads its input side, an echo
;; stream echoes what it reads but once, a concatenated stream drops the
;; streams that have run dry only when it reads or asks for the end.
(:cases
 ((let* ((o (out)) (s (syn (make-two-way-stream (in "ab") o))))
    (list (read-char s) (unread-char #\a s) (peek-char nil s) (read-char s) (listen s)
          (read-char s) (listen s) (read-char s nil :eof) (get-output-stream-string o)))
  (#\a nil #\a #\a t #\b nil :eof ""))
 ((let* ((o (out)) (s (syn (make-echo-stream (in "xy") o))))
    (list (read-char s) (unread-char #\x s) (read-char s) (peek-char nil s) (read-char s)
          (get-output-stream-string o)))
  (#\x nil #\x #\y #\y "xy"))
 ((let ((c (make-concatenated-stream (in "a") (in "") (in "b"))))
    (list (read-char c) (listen c) (unread-char #\a c) (read-char c) (read-char c)
          (listen c) (read-char c nil :eof) (listen c)))
  (#\a nil nil #\a #\b nil :eof nil))
 ((failure (read-char (make-broadcast-stream))) "Cannot read the stream #<broadcast stream>.")
 ((failure (read-char (syn (out)))) "Cannot read the stream #<string-output stream>.")
 ((failure (read-char (make-concatenated-stream))) "Unexpected end of #<concatenated stream>.")
 ((failure (unread-char #\a (make-concatenated-stream))) "Cannot unread the stream #<concatenated stream>.")
 ((failure (unread-char #\a (make-broadcast-stream))) "Cannot unread the stream #<broadcast stream>.")
 ((failure (listen (make-two-way-stream (in "") (out)))) :none)
 ((failure (listen (make-broadcast-stream))) "Can't listen to #<broadcast stream>."))

;; Writing, delivering and the column: the output side of a two-way or
;; echo stream, every stream of a broadcast, the first with a column.
(:cases
 ((let* ((a (out)) (b (out)) (s (syn (make-broadcast-stream a b))))
    (write-string "one" s)
    (write-char #\x s)
    (list (fresh-line s) (fresh-line s) (force-output s) (get-output-stream-string a)
          (get-output-stream-string b)))
  (t nil nil "onex
" "onex
"))
 ((let* ((o (out)) (s (make-echo-stream (in "") (syn (make-two-way-stream (in "") o)))))
    (write-line "ab" s)
    (write-string "cd" s)
    (list (fresh-line s) (finish-output s) (get-output-stream-string o)))
  (t nil "ab
cd
"))
 ((failure (write-char #\a (make-concatenated-stream (in "a")))) "Cannot write to the stream #<concatenated stream>.")
 ((failure (write-string "ab" (syn (in "a")))) "Cannot write to the stream #<string-input stream from \"a\">.")
 ((failure (force-output (syn (in "a")))) "Cannot flush the stream #<string-input stream from \"a\">.")
 ((let ((s (make-broadcast-stream))) (list (write-string "lost" s) (fresh-line s) (force-output s)))
  ("lost" t nil)))

;; What is asked of the stream itself: positions and lengths through
;; synonyms only, directions, element types of the input side or of a
;; list's first stream, and closing every stream behind it.
(:cases
 ((let* ((o (out)) (s (syn o))) (write-string "abc" s)
    (list (file-position s) (file-position s 1) (get-output-stream-string o)))
  (3 t "a"))
 ((mapcar #'(lambda (s) (list (file-position s) (file-length s)))
          (list (make-two-way-stream (in "a") (out)) (make-echo-stream (in "a") (out))
                (make-broadcast-stream (out)) (make-concatenated-stream (in "a")) (syn (in "a"))))
  ((nil nil) (nil nil) (nil nil) (nil nil) (nil nil)))
 ((mapcar #'(lambda (s) (list (input-stream-p s) (output-stream-p s) (stream-element-type s)))
          (list (syn (make-two-way-stream (in "a") (out))) (make-echo-stream (in "a") (out))
                (make-broadcast-stream) (make-broadcast-stream (out)) (make-concatenated-stream)
                (make-concatenated-stream (in "a"))))
  ((t t string-char) (t t string-char) (nil t t) (nil t string-char) (t nil t) (t nil string-char)))
 ((progn (setq *target* 5) (failure (file-length (make-synonym-stream '*target*))))
  "5 is not of type STREAM.")
 ((let* ((i (in "a")) (o (out)) (s (syn (make-two-way-stream i o))))
    (list (close s) (si::fp-input-stream s) (si::fp-output-stream s)))
  (t nil nil)))
