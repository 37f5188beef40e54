;;; What the kernel does before it saves the world users run.  Read by the
;;; fresh kernel's top level, which has already loaded the first library
;;; modules; build-world adds the SAVE-SYSTEM call.

;; The rest of the library.
(si:init-system)

;; The compiler's encoders and decoders of the argument descriptors, which
;; the build makes from the table in include/cmpinclude.h.
(load (format nil "~Agenerated/descriptors.lsp" si::*system-directory*))

;; The shipped world's integer scratch space: 25 times the kernel's 400 bytes.
(si:multiply-bignum-stack 25)

;; The table of the executable's own symbols, so that loading a compiled
;; module never needs the symbol-table program.
(si::build-symbol-table)

;; From here on a macro definition of a special form replaces it.
(setq si::*inhibit-macro-special* t)

;; The library directory of this world is the source tree, which has the
;; lsp/ subdirectory (build-world sets it); the load path is made from it at
;; start-up.
(setq si::*load-path* nil)

;; Compressed source files load as they are; local time is six hours west.
(setq si::*allow-gzipped-file* t)
(setq si::*default-time-zone* 6)
