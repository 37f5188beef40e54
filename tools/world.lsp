;;; What the kernel does before it saves the world users run.  Read by the
;;; fresh kernel's top level; build-world adds the SAVE-SYSTEM call.

;; The shipped world's integer scratch space: 25 times the kernel's 400 bytes.
(si:multiply-bignum-stack 25)

;; The table of the executable's own symbols, so that loading a compiled
;; module never needs the symbol-table program.
(si::build-symbol-table)
