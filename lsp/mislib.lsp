;;; mislib.lsp: the TIME macro, the calendar functions and the environment
;;; enquiries.  Times are universal times, seconds since 1900-01-01 00:00
;;; GMT; zones are hours west of Greenwich (a ratio for a zone off the hour).
;;; Without a zone the calendar functions take *DEFAULT-TIME-ZONE*, which the
;;; kernel sets from the host's zone when the world starts, with the host's
;;; daylight saving for the time in question.

(in-package "SYSTEM")

(defvar *default-time-zone* 0)

;; The zone and the daylight saving of the universal time UT where no zone
;; is given: the host's, by its rules for that time, while
;; *DEFAULT-TIME-ZONE* is the host's zone of today; a zone set by the user
;; instead, with no daylight saving.
(defun local-zone (ut)
  (if (eql *default-time-zone* (/ (host-time-zone (get-universal-time)) 3600))
      (multiple-value-bind (west dst) (host-time-zone ut) (values (/ west 3600) dst))
      (values *default-time-zone* nil)))

(defmacro time (&rest args)
  (unless (and (consp args) (null (cdr args))) (invalid-macro-call 'time))
  `(let (real-start real-end run-start run-end x)
     (setq real-start (get-internal-real-time))
     (setq run-start (get-internal-run-time))
     (setq x (multiple-value-list ,(car args)))
     (setq run-end (get-internal-run-time))
     (setq real-end (get-internal-real-time))
     (fresh-line *trace-output*)
     (format *trace-output* "real time : ~,3F secs~%~
              run time  : ~,3F secs~%"
             (/ (- real-end real-start) internal-time-units-per-second)
             (/ (- run-end run-start) internal-time-units-per-second))
     (values-list x)))

(defun leap-year-p (y)
  (and (zerop (mod y 4))
       (or (not (zerop (mod y 100))) (zerop (mod y 400)))))

(defun number-of-days-from-1900 (y)
  (+ (* (- y 1900) 365)
     (floor (1- y) 4) (- (floor (1- y) 100)) (floor (1- y) 400)
     -460))

(defconstant month-days '(31 28 31 30 31 30 31 31 30 31 30 31))

(defun decode-universal-time (ut &optional (tz nil tz-p))
  (let ((dst nil))
    (unless tz-p (multiple-value-setq (tz dst) (local-zone ut)))
    (decode-in-zone ut tz dst)))

(defun decode-in-zone (ut tz dst)
  (multiple-value-bind (days secs) (floor (- ut (* (if dst (1- tz) tz) 3600)) 86400)
    (let ((dow (mod days 7)) (year (+ 1900 (floor days 366))) d)
      (multiple-value-bind (hour r) (floor secs 3600)
        (multiple-value-bind (minute second) (floor r 60)
          (loop
            (setq d (- days (number-of-days-from-1900 year)))
            (when (< d (if (leap-year-p year) 366 365)) (return))
            (setq year (1+ year)))
          (let ((n (1+ d)) (month 1))
            (when (leap-year-p year)
              (cond ((= n 60) (setq n 29 month 2))
                    ((> n 60) (setq n (1- n)))))
            (when (= month 1)
              (do ((l month-days (cdr l)))
                  ((or (null l) (<= n (car l)))
                   (setq month (- 13 (length l))))
                (setq n (- n (car l)))))
            (values second minute hour n month year dow dst tz)))))))

(defun encode-universal-time (second minute hour date month year &optional (tz nil tz-p))
  (if tz-p
      (encode-in-zone second minute hour date month year tz)
      ;; The local time read in the zone of a first guess, then in the zone
      ;; and daylight saving of the time found, once more near a change.
      (flet ((again (u)
               (multiple-value-bind (zone dst) (local-zone u)
                 (encode-in-zone second minute hour date month year (if dst (1- zone) zone)))))
        (again (again (encode-in-zone second minute hour date month year *default-time-zone*))))))

(defun encode-in-zone (second minute hour date month year tz)
  (let ((h (+ hour tz)))
    (when (<= 0 year 99)
      (multiple-value-bind (sec min hr day mon cy) (get-decoded-time)
        (declare (ignore sec min hr day mon))
        (setq year (+ year cy (- (mod cy 100))))
        (cond ((< (- year cy) -50) (setq year (+ year 100)))
              ((>= (- year cy) 50) (setq year (- year 100))))))
    (when (or (not (leap-year-p year)) (<= month 2))
      (setq date (1- date)))
    (+ (* (+ date (number-of-days-from-1900 year)
             (apply #'+ (butlast month-days (- 13 month))))
          86400)
       (* h 3600) (* minute 60) second)))

(defun get-decoded-time () (decode-universal-time (get-universal-time)))

(defun lisp-implementation-type () "Brenn Common Lisp")
(defun lisp-implementation-version ()
  (format nil "TARVI-~a-~a" *tarvi-major-version* *tarvi-version*))
(defun long-site-name () nil)
(defun short-site-name () nil)
;; The machine and its system as the host names them (uname): "X86-64",
;; the host's name, the processor's model; "Linux" and its release.
(defun machine-type ()
  (let ((m (nth 4 (uname)))) (and m (string-upcase (substitute #\- #\_ m)))))
(defun machine-instance () (nth 1 (uname)))
(defun machine-version ()
  (let ((s (open "/proc/cpuinfo" :if-does-not-exist nil)))
    (if s
        (unwind-protect
             (do ((l (read-line s nil nil) (read-line s nil nil)))
                 ((null l) (machine-type))
               (let ((colon (position #\: l)))
                 (when (and colon (string= "model name" (string-right-trim '(#\Space #\Tab) (subseq l 0 colon))))
                   (return (string-trim " " (subseq l (1+ colon)))))))
          (close s))
        (machine-type))))
(defun software-type () (nth 0 (uname)))
(defun software-version () (nth 2 (uname)))
