;;; The string functions of the kernel.

;; STRING-CAPITALIZE starts a word at each alphanumeric character after a
;; non-alphanumeric one; digits belong to words.
(:cases
 ((string-capitalize "hello 3world a3b x-y") "Hello 3world A3b X-Y"))
