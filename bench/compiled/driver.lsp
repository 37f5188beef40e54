;;; Compiles one program of this directory, loads it, runs it once at its
;;; full size (or its tiny size) and prints a line "RESULT ok SECONDS" or
;;; "RESULT wrong SECONDS".  Portable, so that every Lisp runs it alike.
;;; *PROGRAM*, *FASL* and *TINY* are set on the command line by ./run.
;;;
;;; A program defines *BENCH-SIZES* (its full and its tiny size), BENCH-RUN
;;; of a size, which does the work and returns its result, and BENCH-CHECK
;;; of the size and that result, true when the result is right.  A program
;;; that times only part of its work also defines BENCH-SETUP of the size,
;;; which does the rest before the clock starts: BENCH-RUN then receives its
;;; value instead of the size.

(defvar *program*)
(defvar *fasl*)
(defvar *tiny* nil)
(defvar *bench-sizes*)

(compile-file *program* :output-file *fasl*)
(load *fasl*)

(let* ((n (if *tiny* (cadr *bench-sizes*) (car *bench-sizes*)))
       (input (if (fboundp 'bench-setup) (funcall 'bench-setup n) n))
       (start (get-internal-real-time))
       (result (bench-run input))
       (end (get-internal-real-time)))
  (format t "~&RESULT ~a ~,3f~%"
          (if (bench-check n result) "ok" "wrong")
          (/ (float (- end start)) internal-time-units-per-second)))
