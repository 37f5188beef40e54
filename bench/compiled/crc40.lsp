;;; CRC40: a 40-bit cyclic redundancy check, bit by bit on integers wider
;;; than a 32-bit word, over a pseudo-random message; the check appends the
;;; CRC to the message and finds a zero remainder.

(defparameter *bench-sizes* '((20000 400) (200 1)))

(defconstant crc-polynomial #x0004820009)   ; x^40 + x^26 + x^23 + x^17 + x^3 + 1
(defconstant crc-mask #xffffffffff)
(defconstant crc-top #x8000000000)

(defun crc40 (bytes)
  (declare (simple-vector bytes))
  (let ((crc 0))
    (dotimes (i (length bytes) crc)
      (setq crc (logxor crc (ash (svref bytes i) 32)))
      (dotimes (k 8)
        (setq crc (if (zerop (logand crc crc-top))
                      (logand (ash crc 1) crc-mask)
                      (logxor (logand (ash crc 1) crc-mask) crc-polynomial)))))))

(defun message (n)
  (let ((v (make-array n)) (seed 7))
    (declare (fixnum seed))
    (dotimes (i n v)
      (setq seed (mod (+ (* seed 1103) 12345) 65521))
      (setf (svref v i) (mod seed 256)))))

(defun bench-run (size)
  (let ((m (message (car size))) (crc 0))
    (dotimes (i (cadr size)) (setq crc (crc40 m)))
    (let ((sealed (make-array (+ (car size) 5))))
      (replace sealed m)
      (dotimes (k 5)
        (setf (svref sealed (+ (car size) k)) (ldb (byte 8 (- 32 (* 8 k))) crc)))
      (list crc (crc40 sealed)))))

(defun bench-check (size r)
  (declare (ignore size))
  (and (< 0 (car r) (+ crc-mask 1)) (eql (cadr r) 0)))
