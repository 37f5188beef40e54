;;; TOKENIZER: the lexer of a small programming language, written as one
;;; is by hand: a text of statements built by FORMAT into a string stream,
;;; then scanned character by character into tokens (identifiers and
;;; keywords, numbers read by PARSE-INTEGER, strings, operators of one or
;;; two characters, comments skipped), the identifiers counted in an EQUAL
;;; hash table.

(defparameter *bench-sizes* '((4000 10) (20 1)))

(defparameter *keywords* '("let" "if" "then" "else" "while" "do" "end" "return"))

;; Statement i of the text.
(defun write-statement (i out)
  (case (mod i 5)
    (0 (format out "let x~D = ~D + foo(y~D, ~D) * 3;~%" (mod i 97) i (mod i 13) (* i 7)))
    (1 (format out "if x~D <= ~D then return \"s~D\"; else y~D := x~D - 1; end~%"
               (mod i 97) (* i 11) i (mod i 13) (mod i 97)))
    (2 (format out "-- a comment about statement ~D~%" i))
    (3 (format out "while count_~D != 0 do count_~D := count_~D - ~D; end~%"
               (mod i 7) (mod i 7) (mod i 7) (+ 1 (mod i 3))))
    (t (format out "  Total = Total + (x~D * 100) / ~D;~%" (mod i 97) (+ 1 i)))))

(defun make-text (n)
  (with-output-to-string (out)
    (dotimes (i n) (write-statement i out))))

(defun ident-start-p (c) (or (alpha-char-p c) (char= c #\_)))
(defun ident-char-p (c) (or (alphanumericp c) (char= c #\_)))

(defparameter *two-char-operators* '(":=" "<=" ">=" "!=" "--"))

;; The tokens of text, in order: each (kind . value).
(defun tokenize (text)
  (let ((tokens '()) (i 0) (n (length text)))
    (loop
      (when (>= i n) (return (nreverse tokens)))
      (let ((c (char text i)))
        (cond ((member c '(#\Space #\Tab #\Newline))
               (incf i))
              ((ident-start-p c)
               (let ((start i))
                 (loop (incf i) (unless (and (< i n) (ident-char-p (char text i))) (return)))
                 (let ((word (string-downcase (subseq text start i))))
                   (push (if (member word *keywords* :test #'string=)
                             (cons :keyword (intern (string-upcase word) "KEYWORD"))
                             (cons :ident word))
                         tokens))))
              ((digit-char-p c)
               (multiple-value-bind (value end) (parse-integer text :start i :junk-allowed t)
                 (push (cons :number value) tokens)
                 (setq i end)))
              ((char= c #\")
               (let ((end (position #\" text :start (+ i 1))))
                 (push (cons :string (subseq text (+ i 1) end)) tokens)
                 (setq i (+ end 1))))
              (t
               (let ((two (and (< (+ i 1) n) (subseq text i (+ i 2)))))
                 (cond ((equal two "--")
                        ;; a comment runs to the end of the line
                        (setq i (or (position #\Newline text :start i) n)))
                       ((member two *two-char-operators* :test #'equal)
                        (push (cons :operator two) tokens)
                        (incf i 2))
                       (t
                        (push (cons :operator (string c)) tokens)
                        (incf i))))))))))

;; The figures of a text's tokens: how many of each kind, the sum of the
;; numbers, the number of distinct identifiers and the most frequent one.
(defun summarize (tokens)
  (let ((counts (make-hash-table :test #'equal))
        (kinds (list (cons :keyword 0) (cons :ident 0) (cons :number 0)
                     (cons :string 0) (cons :operator 0)))
        (sum 0)
        (best nil)
        (best-count 0))
    (dolist (tok tokens)
      (incf (cdr (assoc (car tok) kinds)))
      (case (car tok)
        (:number (setq sum (+ sum (cdr tok))))
        (:ident (incf (gethash (cdr tok) counts 0)))))
    (maphash #'(lambda (word k)
                 (when (or (> k best-count) (and (= k best-count) (string< word best)))
                   (setq best word best-count k)))
             counts)
    (list (mapcar #'cdr kinds) sum (hash-table-count counts) best best-count)))

(defun bench-setup (size)
  (list (make-text (car size)) (cadr size)))

(defun bench-run (input)
  (let ((r nil))
    (dotimes (k (second input) r)
      (setq r (summarize (tokenize (first input)))))))

;; The figures worked out from the statements the text was made of.
(defun bench-check (size r)
  (let ((n (car size)) (keywords 0) (idents 0) (numbers 0) (strings 0) (operators 0) (sum 0)
        (words (make-hash-table :test #'equal)))
    (flet ((word (w) (incf idents) (incf (gethash w words 0))))
      (dotimes (i n)
        (case (mod i 5)
          (0 (incf keywords) (word (format nil "x~D" (mod i 97))) (word "foo")
             (word (format nil "y~D" (mod i 13)))
             (incf numbers 3) (incf sum (+ i (* i 7) 3)) (incf operators 7))
          (1 (incf keywords 5) (word (format nil "x~D" (mod i 97))) (word (format nil "y~D" (mod i 13)))
             (word (format nil "x~D" (mod i 97)))
             (incf numbers 2) (incf sum (+ (* i 11) 1)) (incf strings) (incf operators 5))
          (2)
          (3 (incf keywords 3) (dotimes (k 3) (word (format nil "count_~D" (mod i 7))))
             (incf numbers 2) (incf sum (+ 1 (mod i 3))) (incf operators 4))
          (t (dotimes (k 2) (word "total")) (word (format nil "x~D" (mod i 97)))
             (incf numbers 2) (incf sum (+ 100 1 i)) (incf operators 7)))))
    (let ((best nil) (best-count 0))
      (maphash #'(lambda (w k)
                   (when (or (> k best-count) (and (= k best-count) (string< w best)))
                     (setq best w best-count k)))
               words)
      (equal r (list (list keywords idents numbers strings operators) sum
                     (hash-table-count words) best best-count)))))
