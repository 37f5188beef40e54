;;; Compiles one program of this directory, loads it, runs it three times
;;; at its full size (or its tiny size) and prints a line "RESULT ok
;;; SECONDS" or "RESULT wrong SECONDS": the seconds of the fastest run, and
;;; "ok" only when every run's result was right.  The fastest of three,
;;; since this machine's other work can only add time to a run.  Portable,
;;; so that every Lisp runs it alike.  *PROGRAM*, *FASL* and *TINY* are set
;;; on the command line by ./run.
;;;
;;; A program defines *BENCH-SIZES* (its full and its tiny size), BENCH-RUN
;;; of a size, which does the work and returns its result, and BENCH-CHECK
;;; of the size and that result, true when the result is right.  A program
;;; that times only part of its work also defines BENCH-SETUP of the size,
;;; which does the rest before the clock starts (again before every run, so
;;; that each run gets fresh data): BENCH-RUN then receives its value
;;; instead of the size.

(defvar *program*)
(defvar *fasl*)
(defvar *tiny* nil)
(defvar *bench-sizes*)

(compile-file *program* :output-file *fasl*)
(load *fasl*)

(let ((n (if *tiny* (cadr *bench-sizes*) (car *bench-sizes*)))
      (best nil)
      (right t))
  (dotimes (round 3)
    (let* ((input (if (fboundp 'bench-setup) (funcall 'bench-setup n) n))
           (start (get-internal-real-time))
           (result (bench-run input))
           (end (get-internal-real-time)))
      (unless (bench-check n result) (setq right nil))
      (when (or (null best) (< (- end start) best)) (setq best (- end start)))))
  (format t "~&RESULT ~a ~,3f~%"
          (if right "ok" "wrong")
          (/ (float best) internal-time-units-per-second)))
