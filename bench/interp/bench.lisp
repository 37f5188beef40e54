;;;; The interpreter benchmark for other Lisps: loaded as source, so the
;;;; definitions run in the loading Lisp's interpreter.  Prints one line per
;;;; workload: its name, the best time of three runs in milliseconds, and the
;;;; result.

(defun tak (x y z)
  (if (not (< y x)) z
      (tak (tak (1- x) y z) (tak (1- y) z x) (tak (1- z) x y))))

(defun fib (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))

(defun tak10 () (dotimes (i 10 (tak 18 12 6)) (tak 18 12 6)))

(defun best-ms (name thunk)
  (let ((best nil) (result nil))
    (dotimes (i 3)
      (let ((t0 (get-internal-real-time)))
        (setq result (funcall thunk))
        (let ((ms (/ (* 1000.0 (- (get-internal-real-time) t0)) internal-time-units-per-second)))
          (when (or (null best) (< ms best)) (setq best ms)))))
    (format t "~A ~,3F ~A~%" name best result)))

(best-ms "tak-18-12-6x10" #'tak10)
(best-ms "fib-22" #'(lambda () (fib 22)))
