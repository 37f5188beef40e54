;;;; The interpreter benchmark, loaded as source, so that the definitions
;;;; run in the loading Lisp's interpreter: TARVI and CLISP.  Five runs of
;;;; (tak 18 12 6) fifteen times then (fib 28); prints one line per part, its
;;;; name, best time in milliseconds and result, then "tak+fib" with the best
;;;; time of the whole run, the collector's milliseconds and the processor
;;;; milliseconds over all runs (TARVI: SYSTEM::GBC-TIME; CLISP: the GC time
;;;; value of ROOM) and TARVI's collections per run.  Then the walks of two
;;;; lists the interpreter built (below).  Each part runs for some hundreds
;;;; of milliseconds in TARVI, whose run-time clock counts in steps of 10 ms,
;;;; so that the steps do not decide a ratio.
(defun tak (x y z)
  (if (not (< y x)) z
      (tak (tak (1- x) y z) (tak (1- y) z x) (tak (1- z) x y))))

(defun fib (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))

(defun tak15 () (dotimes (i 15 (tak 18 12 6)) (tak 18 12 6)))

;; The collector's time so far in internal time units, and the collections
;; so far (TARVI only: each manager's count from ROOM-REPORT).  Written
;; without reader conditionals and with the kernel's own forms only, so that
;; TARVI's world without the library runs it too.
(defun tarvi-function (name)
  (let ((s (find-symbol name "SYSTEM"))) (if (and s (fboundp s)) s nil)))

(defun gc-units ()
  (cond ((tarvi-function "GBC-TIME") (funcall (tarvi-function "GBC-TIME")))
        ((member :clisp *features*)
         (sixth (multiple-value-list
                 (let ((*standard-output* (make-broadcast-stream))) (room nil)))))
        (t 0)))

(defun count-collections (report)
  (if (null report)
      0
      (+ (if (first report) (fifth report) 0) (count-collections (nthcdr 5 report)))))

(defun collections ()
  (if (tarvi-function "ROOM-REPORT")
      (count-collections (nthcdr 11 (multiple-value-list (funcall (tarvi-function "ROOM-REPORT")))))
      0))

(defun ms (units) (/ (* 1000.0 units) internal-time-units-per-second))

(let ((runs 5) (best-tak nil) (best-fib nil) (best nil) (tak nil) (fib nil))
  (if (tarvi-function "GBC-TIME") (funcall (tarvi-function "GBC-TIME") 0))
  (let ((g0 (gc-units)) (c0 (collections)) (r0 (get-internal-run-time)))
    (dotimes (i runs)
      (let* ((t0 (get-internal-real-time))
             (a (tak15))
             (t1 (get-internal-real-time))
             (b (fib 28))
             (t2 (get-internal-real-time)))
        (setq tak a fib b)
        (if (or (null best) (< (- t2 t0) best)) (setq best (- t2 t0)))
        (if (or (null best-tak) (< (- t1 t0) best-tak)) (setq best-tak (- t1 t0)))
        (if (or (null best-fib) (< (- t2 t1) best-fib)) (setq best-fib (- t2 t1)))))
    (format t "tak-18-12-6x15 ~,3F ~A~%" (ms best-tak) tak)
    (format t "fib-28 ~,3F ~A~%" (ms best-fib) fib)
    (format t "tak+fib ~,3F - ~,3F ~,3F ~,1F~%" (ms best) (ms (- (gc-units) g0))
            (ms (- (get-internal-run-time) r0)) (/ (- (collections) c0) runs 1.0))))

;; Lists built by interpreted code and walked: a list of 300000 numbers
;; made by PUSH in a DOTIMES, and one made with a local function called in
;; the loop's body (the closure and the entry each FLET makes lie between
;; the list's conses), each measured by LENGTH four hundred times; the best
;; of five runs, one line per list.
(defun push-list (n) (let ((l nil)) (dotimes (i n) (push i l)) l))
(defun flet-list (n) (let ((l nil)) (dotimes (i n) (flet ((item (x) x)) (push (item i) l))) l))
(defun walk-ms (l)
  (let ((t0 (get-internal-run-time)) (s 0))
    (dotimes (k 400) (setq s (+ s (length l))))
    (list (ms (- (get-internal-run-time) t0)) s)))
(dolist (maker '(push-list flet-list))
  (let ((best nil) (r nil))
    (dotimes (i 5)
      (let ((w (walk-ms (funcall maker 300000))))
        (setq r (cadr w))
        (if (or (null best) (< (car w) best)) (setq best (car w)))))
    (format t "walk-~(~a~) ~,3F ~A~%" maker best r)))

;; Places read and written in one step: INCF, DECF, PUSH and POP of a
;; CAR, an ELT and a GETHASH with a default, 400000 turns; the best of
;; five runs.
(defun places (n)
  (let ((c (list 0)) (v (make-list 4 :initial-element 0)) (h (make-hash-table)) (s (list nil)))
    (dotimes (i n)
      (incf (car c))
      (incf (elt v 1) 2)
      (decf (gethash 'key h 0))
      (push i (car s))
      (pop (car s)))
    (list (car c) (elt v 1) (gethash 'key h) (car s))))
(let ((best nil) (r nil))
  (dotimes (i 5)
    (let ((t0 (get-internal-run-time)))
      (setq r (places 400000))
      (let ((d (ms (- (get-internal-run-time) t0))))
        (if (or (null best) (< d best)) (setq best d)))))
  (format t "places ~,3F ~A~%" best r))
