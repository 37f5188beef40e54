;;; What the kernel does before it saves the world users run.  Read by the
;;; fresh kernel's top level; build-world adds the SAVE-SYSTEM call.

;; The shipped world's integer scratch space: 25 times the kernel's 400 bytes.
(si:multiply-bignum-stack 25)

;; Compressed source files load as they are; local time is six hours west.
(setq si::*allow-gzipped-file* t)
(setq si::*default-time-zone* 6)
