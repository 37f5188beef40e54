;;; RICHARDS: Martin Richards' simulation of an operating system's task
;;; dispatcher: an idle task, a worker, two handlers and two devices pass
;;; packets through queues under a priority scheduler; the counts of
;;; packets queued and of tasks held are the result.

(defparameter *bench-sizes* '((10000 700) (10000 1)))

(defconstant idle-id 1)
(defconstant worker-id 2)
(defconstant handler-a 3)
(defconstant handler-b 4)
(defconstant device-a 5)
(defconstant device-b 6)

(defconstant packet-bit 1)
(defconstant wait-bit 2)
(defconstant hold-bit 4)

(defstruct packet link (id 0 :type fixnum) (kind nil) (a1 0 :type fixnum) (a2 (make-array 4 :initial-element 0)))

(defstruct task link (id 0 :type fixnum) (pri 0 :type fixnum) queue (state 0 :type fixnum) fn v1 v2)

(defvar *tasks*)                 ; vector of tasks by id
(defvar *task-list*)             ; the tasks, highest priority first
(defvar *current*)
(defvar *current-id* 0)
(defvar *queue-count* 0)
(defvar *hold-count* 0)

(defun append-packet (packet queue)
  (setf (packet-link packet) nil)
  (if (null queue)
      packet
      (let ((p queue))
        (do () ((null (packet-link p))) (setq p (packet-link p)))
        (setf (packet-link p) packet)
        queue)))

(defun queue-packet (packet)
  (let ((task (svref *tasks* (packet-id packet))))
    (setq *queue-count* (+ *queue-count* 1))
    (setf (packet-link packet) nil (packet-id packet) *current-id*)
    (cond ((null (task-queue task))
           (setf (task-queue task) packet)
           (setf (task-state task) (logior (task-state task) packet-bit))
           (if (> (task-pri task) (task-pri *current*)) task *current*))
          (t (setf (task-queue task) (append-packet packet (task-queue task)))
             *current*))))

(defun wait-task ()
  (setf (task-state *current*) (logior (task-state *current*) wait-bit))
  *current*)

(defun hold-self ()
  (setq *hold-count* (+ *hold-count* 1))
  (setf (task-state *current*) (logior (task-state *current*) hold-bit))
  (task-link *current*))

(defun release (id)
  (let ((task (svref *tasks* id)))
    (setf (task-state task) (logand (task-state task) (lognot hold-bit)))
    (if (> (task-pri task) (task-pri *current*)) task *current*)))

(defun idle-fn (packet)
  (declare (ignore packet))
  (let ((task *current*))
    (setf (task-v2 task) (- (task-v2 task) 1))
    (cond ((= (task-v2 task) 0) (hold-self))
          ((= (logand (task-v1 task) 1) 0)
           (setf (task-v1 task) (ash (task-v1 task) -1))
           (release device-a))
          (t (setf (task-v1 task) (logxor (ash (task-v1 task) -1) #xd008))
             (release device-b)))))

(defun worker-fn (packet)
  (if (null packet)
      (wait-task)
      (let ((task *current*))
        (setf (task-v1 task) (- (+ handler-a handler-b) (task-v1 task)))
        (setf (packet-id packet) (task-v1 task) (packet-a1 packet) 0)
        (dotimes (i 4)
          (setf (task-v2 task) (+ (task-v2 task) 1))
          (when (> (task-v2 task) 26) (setf (task-v2 task) 1))
          (setf (svref (packet-a2 packet) i) (task-v2 task)))
        (queue-packet packet))))

;; V1 holds the work packets, V2 the device packets.
(defun handler-fn (packet)
  (let ((task *current*))
    (when packet
      (if (eq (packet-kind packet) 'work)
          (setf (task-v1 task) (append-packet packet (task-v1 task)))
          (setf (task-v2 task) (append-packet packet (task-v2 task)))))
    (let ((work (task-v1 task)))
      (if work
          (let ((count (packet-a1 work)))
            (cond ((> count 3)
                   (setf (task-v1 task) (packet-link work))
                   (queue-packet work))
                  ((task-v2 task)
                   (let ((device (task-v2 task)))
                     (setf (task-v2 task) (packet-link device))
                     (setf (packet-a1 device) (svref (packet-a2 work) count))
                     (setf (packet-a1 work) (+ count 1))
                     (queue-packet device)))
                  (t (wait-task))))
          (wait-task)))))

(defun device-fn (packet)
  (let ((task *current*))
    (if (null packet)
        (let ((held (task-v1 task)))
          (if (null held)
              (wait-task)
              (progn (setf (task-v1 task) nil) (queue-packet held))))
        (progn (setf (task-v1 task) packet) (hold-self)))))

(defun add-task (id pri queue state fn v1 v2)
  (let ((task (make-task :link *task-list* :id id :pri pri :queue queue :state state
                         :fn fn :v1 v1 :v2 v2)))
    (setf (svref *tasks* id) task)
    (setq *task-list* task)))

(defun packets (id kind n)
  (let ((q nil))
    (dotimes (i n q) (setq q (make-packet :link q :id id :kind kind)))))

(defun schedule ()
  (let ((task *task-list*))
    (loop
      (when (null task) (return))
      (let ((state (task-state task)) (packet nil))
        (cond ((/= 0 (logand state hold-bit)) (setq task (task-link task)))
              ((and (/= 0 (logand state wait-bit)) (= 0 (logand state packet-bit)))
               (setq task (task-link task)))
              (t
               (when (= state (logior wait-bit packet-bit))
                 (setq packet (task-queue task))
                 (setf (task-queue task) (packet-link packet))
                 (setf (task-state task) (if (task-queue task) packet-bit 0)))
               (setq *current* task *current-id* (task-id task))
               (setq task (funcall (task-fn task) packet))))))))

(defun richards (count)
  (setq *tasks* (make-array 7 :initial-element nil) *task-list* nil
        *queue-count* 0 *hold-count* 0)
  (add-task idle-id 0 nil 0 #'idle-fn 1 count)
  (add-task worker-id 1000 (packets 0 'work 2) (logior wait-bit packet-bit) #'worker-fn handler-a 0)
  (add-task handler-a 2000 (packets device-a 'device 3) (logior wait-bit packet-bit) #'handler-fn nil nil)
  (add-task handler-b 3000 (packets device-b 'device 3) (logior wait-bit packet-bit) #'handler-fn nil nil)
  (add-task device-a 4000 nil wait-bit #'device-fn nil nil)
  (add-task device-b 5000 nil wait-bit #'device-fn nil nil)
  (schedule)
  (list *queue-count* *hold-count*))

(defun bench-run (size)
  (let ((r nil))
    (dotimes (i (cadr size) r) (setq r (richards (car size))))))

(defun bench-check (size r) (declare (ignore size)) (equal r '(23246 9297)))
