;;; CRC56: a 40-bit cyclic redundancy check over a message of 40-bit words,
;;; bit by bit, the register and the words declared (SIGNED-BYTE 56): each
;;; word is put together from two 20-bit halves with LOGIOR, folded in with
;;; LOGXOR, and each step doubles the register with * and masks it with
;;; LOGAND.  The check recomputes the CRC without declarations, with ASH and
;;; LOGBITP, and appends it to the message to find a zero remainder.

(defparameter *bench-sizes* '((20000 100) (300 1)))

(defconstant crc56-polynomial #x0004820009)   ; x^40 + x^26 + x^23 + x^17 + x^3 + 1
(defconstant crc56-mask #xffffffffff)
(defconstant crc56-top #x8000000000)

;; HALVES holds each word's high 20 bits, then its low 20 bits.
(defun crc56 (halves)
  (declare (simple-vector halves))
  (let ((crc 0))
    (declare (type (signed-byte 56) crc))
    (do ((i 0 (+ i 2))) ((>= i (length halves)) crc)
      (declare (fixnum i))
      (let ((word (logior (* (the (unsigned-byte 20) (svref halves i)) #x100000)
                          (the (unsigned-byte 20) (svref halves (1+ i))))))
        (declare (type (signed-byte 56) word))
        (setq crc (logxor crc word))
        (dotimes (k 40)
          (setq crc (if (zerop (logand crc crc56-top))
                        (logand (* crc 2) crc56-mask)
                        (logxor (logand (* crc 2) crc56-mask) crc56-polynomial))))))))

(defun crc56-reference (halves)
  (let ((crc 0))
    (do ((i 0 (+ i 2))) ((>= i (length halves)) crc)
      (setq crc (logxor crc (ash (svref halves i) 20) (svref halves (1+ i))))
      (dotimes (k 40)
        (setq crc (if (logbitp 39 crc)
                      (logxor (ldb (byte 40 0) (ash crc 1)) crc56-polynomial)
                      (ldb (byte 40 0) (ash crc 1))))))))

(defun message (n)
  (let ((v (make-array (* 2 n))) (seed 11))
    (declare (fixnum seed))
    (dotimes (i (* 2 n) v)
      (setq seed (mod (+ (* seed 1103) 12345) 65521))
      (setf (svref v i) (logand (* seed 17) #xfffff)))))

(defun bench-run (size)
  (let ((m (message (car size))) (crc 0))
    (dotimes (i (cadr size)) (setq crc (crc56 m)))
    (list crc m)))

(defun bench-check (size r)
  (declare (ignore size))
  (let* ((crc (car r)) (m (cadr r))
         (sealed (concatenate 'simple-vector m (list (ash crc -20) (logand crc #xfffff)))))
    (and (< 0 crc (+ crc56-mask 1))
         (eql crc (crc56-reference m))
         (eql (crc56 sealed) 0))))
