;;; The same three workloads for SBCL and CLISP: prints "name ms check".
(defun fact (n)
  (let ((r 1))
    (do ((i 1 (1+ i))) ((> i n) r) (setq r (* r i)))))

(defun power-of-three (n) (expt 3 n))

(defun float-loop (n)
  (let ((s 0.0d0) (half 0.5d0))
    (dotimes (i n s) (setq s (+ s (* i half))))))

;;; Milliseconds per run: the workload is repeated until 300 ms have passed,
;;; so that a coarse clock still gives a fair figure.
(defun ms-per-run (fn)
  (let ((t0 (get-internal-real-time)) (runs 0) (value nil) (elapsed 0))
    (loop
      (setq value (funcall fn) runs (1+ runs)
            elapsed (/ (- (get-internal-real-time) t0)
                       (/ internal-time-units-per-second 1000.0d0)))
      (when (>= elapsed 300) (return)))
    (values (/ elapsed runs) value)))

(dolist (f '(fact power-of-three float-loop)) (compile f))

(multiple-value-bind (ms v) (ms-per-run (lambda () (fact 5000)))
  (format t "factorial-5000 ~,3f ~d~%" ms (integer-length v)))
(multiple-value-bind (ms v) (ms-per-run (lambda () (power-of-three 100000)))
  (format t "expt-3-100000 ~,3f ~d~%" ms (integer-length v)))
(multiple-value-bind (ms v) (ms-per-run (lambda () (float-loop 100000)))
  (format t "float-loop-100000 ~,3f ~d~%" ms (round v)))
