;;; STRINGS: build a long text character by character into an adjustable
;;; string, then search it for words with SEARCH, compare pieces with
;;; STRING= and upcase it.

(defparameter *bench-sizes* '((20000 6) (50 1)))

(defparameter *words* '("the" "quick" "brown" "fox" "jumps" "over" "lazy" "dog" "and" "runs"))

;; Sentence i: the words in order, with word (mod i 10) doubled.
(defun build-text (sentences)
  (let ((text (make-array 1000 :element-type (array-element-type "") :fill-pointer 0 :adjustable t)))
    (dotimes (i sentences text)
      (let ((k 0))
        (dolist (w *words*)
          (dotimes (twice (if (= k (mod i 10)) 2 1))
            (dotimes (c (length w)) (vector-push-extend (char w c) text))
            (vector-push-extend #\space text))
          (setq k (+ k 1))))
      (vector-push-extend #\. text)
      (vector-push-extend #\space text))))

(defun occurrences (needle text)
  (let ((count 0) (start 0))
    (declare (fixnum count start))
    (loop
      (let ((at (search needle text :start2 start)))
        (if at
            (setq count (+ count 1) start (+ at 1))
            (return count))))))

(defun matches-at-word-starts (word text)
  (let ((count 0) (n (length word)) (end (length text)))
    (declare (fixnum count n end))
    (dotimes (i (- end n) count)
      (when (and (or (= i 0) (char= (char text (- i 1)) #\space))
                 (string= word text :start2 i :end2 (+ i n)))
        (setq count (+ count 1))))))

(defun bench-run (size)
  (let ((r nil))
    (dotimes (k (cadr size) r)
      (let* ((text (build-text (car size)))
             (upper (string-upcase text)))
        (setq r (list (length text)
                      (occurrences "fox" text)
                      (occurrences "fox fox" text)
                      (occurrences "dog and" text)
                      (matches-at-word-starts "runs" text)
                      (occurrences "LAZY" upper)))))))

(defun bench-check (size r)
  (let* ((n (car size))
         (letters (let ((s 0)) (dolist (w *words* s) (setq s (+ s 1 (length w))))))
         (extra (let ((s 0))
                  (dotimes (i n s) (setq s (+ s 1 (length (nth (mod i 10) *words*))))))))
    (equal r (list (+ (* n (+ letters 2)) extra)
                   (+ n (floor (+ n 6) 10))
                   (floor (+ n 6) 10)
                   n
                   (+ n (floor n 10))
                   (+ n (floor (+ n 3) 10))))))
