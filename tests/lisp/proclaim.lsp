;;; PROCLAIM: the forms it takes, and those it rejects or warns about.

(:cases
 ((proclaim '(special . x)) (:error "(SPECIAL . X) is an illegal declaration form."))
 ((runner:output-of (proclaim '(optimize (speed 9))))
  "Warning: The OPTIMIZE proclamation (SPEED 9) is illegal."))
