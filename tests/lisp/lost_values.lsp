;;; A variable the system cannot work without (the current package,
;;; readtable or terminal stream) that has lost its value gets its standard
;;; value back before the error is reported, so the report can be printed.

(:cases
 ((progn (makunbound '*package*) (intern "LOST-VALUE-CASE")) (:error "The variable *PACKAGE* is unbound."))
 ((package-name *package*) "USER")
 ((progn (setq *package* 5) (intern "LOST-VALUE-CASE")) (:error "The value of *PACKAGE*, 5, was not a package."))
 ((package-name *package*) "USER")
 ((progn (makunbound '*package*) (prog1 (prin1-to-string 'car) (setq *package* (find-package "USER"))))
  "CAR")
 ((progn (makunbound '*readtable*) (read-from-string "x")) (:error "The variable *READTABLE* is unbound."))
 ((readtablep *readtable*) t)
 ((progn (setq *terminal-io* 5) (print 1)) (:error "The value of *TERMINAL-IO*, 5, was not a stream."))
 ((eql (search "#<two-way stream" (prin1-to-string *terminal-io*)) 0) t)
 ((progn (makunbound '*terminal-io*) (print 1)) (:error "The variable *TERMINAL-IO* is unbound."))
 ((eql (search "#<two-way stream" (prin1-to-string *terminal-io*)) 0) t))
