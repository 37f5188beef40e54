;;; CRC-CALL: a 40-bit cyclic redundancy check of a bit string, one
;;; division step per bit, as programs written for other compilers put it:
;;; the step is a function of its own (not proclaimed INLINE), its register
;;; and polynomial declared (SIGNED-BYTE 56) and its bit declared BIT,
;;; called in the loop of another function.  The check recomputes the CRC
;;; without declarations and puts it in the string's last 40 bits, which
;;; were zero, to find a zero remainder.

(defparameter *bench-sizes* '((1000000 100) (3000 1)))

(defun crc-division-step (bit rmdr poly msb-mask)
  (declare (type (signed-byte 56) rmdr poly msb-mask)
           (type bit bit))
  ;; The bit shifted in at the low end; the polynomial subtracted when the
  ;; register's 41st bit is set.
  (let ((new-rmdr (logior bit (* rmdr 2))))
    (if (zerop (logand msb-mask new-rmdr))
        new-rmdr
        (logxor new-rmdr poly))))

(defun crc-of-bits (bits)
  (declare (simple-bit-vector bits))
  (let ((rmdr 0)
        (poly #x10004820009)          ; x^40 + x^26 + x^23 + x^17 + x^3 + 1
        (msb-mask #x10000000000))
    (declare (type (signed-byte 56) rmdr poly msb-mask))
    (dotimes (i (length bits) rmdr)
      (declare (fixnum i))
      (setq rmdr (crc-division-step (sbit bits i) rmdr poly msb-mask)))))

(defun crc-reference (bits)
  (let ((rmdr 0))
    (dotimes (i (length bits) rmdr)
      (setq rmdr (+ (* rmdr 2) (aref bits i)))
      (when (logbitp 40 rmdr)
        (setq rmdr (logxor rmdr #x10004820009))))))


;; N pseudo-random bits and room for the CRC: 40 zero bits.
(defun message-bits (n)
  (let ((v (make-array (+ n 40) :element-type 'bit :initial-element 0)) (seed 17))
    (dotimes (i n v)
      (setq seed (mod (+ (* seed 1103) 12345) 65521))
      (setf (sbit v i) (logand (ash seed -3) 1)))))

(defun bench-run (size)
  (let ((bits (message-bits (car size))) (crc 0))
    (dotimes (i (cadr size)) (setq crc (crc-of-bits bits)))
    (list crc bits)))

(defun bench-check (size r)
  (declare (ignore size))
  (let* ((crc (car r)) (bits (cadr r)) (sealed (copy-seq bits)) (n (length bits)))
    (dotimes (k 40)
      (setf (sbit sealed (+ (- n 40) k)) (ldb (byte 1 (- 39 k)) crc)))
    (and (< 0 crc (expt 2 40))
         (eql crc (crc-reference bits))
         (eql (crc-of-bits sealed) 0))))
