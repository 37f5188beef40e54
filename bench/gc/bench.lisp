;;; The three workloads of gc_bench.cpp for SBCL (compiled) and CLISP
;;; (byte-compiled), on their default heaps.  Prints a "heap ..." line, then
;;; "name wall-ms gc-ms check" per workload: the best of several runs, with
;;; the collector's time of that run as the Lisp counts it (SBCL:
;;; SB-EXT:*GC-RUN-TIME*; CLISP: the GC time value of ROOM).
(declaim (optimize speed))

(defconstant +check-mask+ #xFFFFFF)

(defun fresh-list (n)
  (declare (fixnum n))
  (let ((l nil))
    (dotimes (j n l) (push j l))))

(defun list-sum (l)
  (let ((s 0))
    (declare (fixnum s))
    (dolist (x l s) (setq s (+ s (the fixnum x))))))

(defun conses ()
  (let ((check 0))
    (declare (fixnum check))
    (dotimes (i 10000 check)
      (setq check (logand (+ check (list-sum (fresh-list 1000))) +check-mask+)))))

(defun make-tree (depth k)
  (declare (fixnum depth k))
  (if (= depth 0)
      k
      (let ((v (make-array 4)))
        (dotimes (i 4 v)
          (setf (svref v i) (make-tree (1- depth) (logand (+ (* 4 k) i) 1023)))))))

(defun tree-sum (x)
  (if (simple-vector-p x)
      (let ((s 0))
        (declare (fixnum s))
        (dotimes (i 4 s)
          (setq s (logand (+ s (the fixnum (tree-sum (svref x i)))) +check-mask+))))
      x))

(defun tree ()
  (let ((tree nil) (check 0))
    (declare (fixnum check))
    (dotimes (r 30 check)
      (setq tree (make-tree 10 0))
      (setq check (logand (+ check (the fixnum (tree-sum tree))) +check-mask+)))))

(defun ring ()
  (let ((ring (make-array 100000)) (x 2463534242) (check 0))
    (declare (type (unsigned-byte 32) x) (fixnum check))
    (dotimes (i 100000) (setf (svref ring i) (fresh-list 10)))
    (dotimes (k 1000000 check)
      (setq x (logxor x (logand (ash x 13) #xFFFFFFFF)))
      (setq x (logxor x (ash x -17)))
      (setq x (logxor x (logand (ash x 5) #xFFFFFFFF)))
      (let ((at (mod x 100000))
            (length (1+ (mod (ash x -8) 20))))
        (setq check (logand (+ check (list-sum (svref ring at))) +check-mask+))
        (setf (svref ring at) (fresh-list length))))))

(dolist (f '(fresh-list list-sum conses make-tree tree-sum tree ring)) (compile f))

(defun gc-ms ()
  (/ #+sbcl sb-ext:*gc-run-time*
     #+clisp (nth-value 5 (let ((*standard-output* (make-broadcast-stream))) (room nil)))
     #-(or sbcl clisp) 0
     (/ internal-time-units-per-second 1000.0d0)))

(defun full-gc ()
  #+sbcl (sb-ext:gc :full t)
  #+clisp (ext:gc))

(defun now-ms () (/ (get-internal-real-time) (/ internal-time-units-per-second 1000.0d0)))

(defun measure (name fn runs)
  (let ((best nil) (best-gc 0) (check 0))
    (dotimes (r runs)
      (full-gc)
      (let ((t0 (now-ms)) (g0 (gc-ms)))
        (setq check (funcall fn))
        (let ((ms (- (now-ms) t0)) (gc (- (gc-ms) g0)))
          (when (or (null best) (< ms best)) (setq best ms best-gc gc)))))
    (format t "~a ~,3f ~,3f ~d~%" name best best-gc check)))

#+sbcl (format t "heap ~d MB dynamic space, a collection every ~d MB allocated~%"
               (floor (sb-ext:dynamic-space-size) 1048576)
               (floor (sb-ext:bytes-consed-between-gcs) 1048576))
#+clisp (format t "heap grown on demand, no maximum~%")

(let ((runs (let ((s #+sbcl (sb-ext:posix-getenv "GC_BENCH_RUNS")
                     #+clisp (ext:getenv "GC_BENCH_RUNS")))
              (if s (parse-integer s) 3))))
  (measure "conses" #'conses runs)
  (measure "tree" #'tree runs)
  (measure "ring" #'ring runs))
