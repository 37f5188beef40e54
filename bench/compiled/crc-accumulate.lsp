;;; CRC-ACCUMULATE: a 40-bit cyclic redundancy check of a bit string, one
;;; division step per bit, the step an INLINE function whose register and
;;; polynomial are declared (SIGNED-BYTE 56), called by a loop whose
;;; accumulator is not declared: bound to the first step and SETF from the
;;; next.  CRC-ACCUMULATE-DECLARED is the same with the accumulator and the
;;; constants declared.

(eval-when (compile load eval)
  (proclaim '(inline crc-step)))

(defparameter *bench-sizes* '((1000000 100) (3000 1)))

(defun crc-step (bit rmdr poly msb-mask)
  (declare (type (signed-byte 56) rmdr poly msb-mask) (type bit bit))
  (let ((new-rmdr (logior bit (* rmdr 2))))
    (if (zerop (logand msb-mask new-rmdr))
        new-rmdr
        (logxor new-rmdr poly))))

(defun crc-of-bits (bits)
  (declare (simple-bit-vector bits))
  (let* ((poly #x10004820009)           ; x^40 + x^26 + x^23 + x^17 + x^3 + 1
         (msb-mask #x10000000000)
         (rmdr (crc-step (sbit bits 0) 0 poly msb-mask)))
    (dotimes (i (1- (length bits)) rmdr)
      (setf rmdr (crc-step (sbit bits (1+ i)) rmdr poly msb-mask)))))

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
