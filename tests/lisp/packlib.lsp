;;; Package iteration, FIND-ALL-SYMBOLS and APROPOS.

;; Made once, when the file is compiled as well, since later forms are read
;; with the packages' symbols.
(eval-when (compile load eval)
  (unless (find-package "PT1")
    (make-package "PT1" :use nil)
    (intern "ALPHA-XYZZY" "PT1") (intern "BETA-XYZZY" "PT1")
    (export (intern "GAMMA-XYZZY" "PT1") "PT1")
    (make-package "PT2" :use '("PT1"))
    (intern "DELTA-XYZZY" "PT2")))

(defun names (l) (sort (mapcar #'symbol-name l) #'string<))

(:cases
 ((let (r) (do-symbols (s "PT1") (push s r)) (names r)) ("ALPHA-XYZZY" "BETA-XYZZY" "GAMMA-XYZZY"))
 ((let (r) (do-external-symbols (s 'pt1) (push s r)) (names r)) ("GAMMA-XYZZY"))
 ((let (r) (do-symbols (s (find-package "PT2")) (push s r)) (names r)) ("DELTA-XYZZY"))
 ((let (n) (list (do-symbols (s (find-package 'keyword) 'done) (setq n t)) n)) (done t))
 ((let ((seen :none)) (do-symbols (s "PT1" (setq seen s))) seen) nil)
 ((do-symbols (s 'user) (when (eq s 'car) (return :found))) nil)
 ((let ((*package* (find-package "PT2")) (r nil)) (do-symbols (s) (push s r)) (names r))
  ("DELTA-XYZZY"))
 ((let ((n 0)) (do-all-symbols (s) (when (string= (symbol-name s) "GAMMA-XYZZY") (incf n))) n) 1)
 ((names (find-all-symbols "ALPHA-XYZZY")) ("ALPHA-XYZZY"))
 ((length (find-all-symbols "GAMMA-XYZZY")) 1)
 ((list (system::substringp "car" "MAPCAR") (system::substringp "" "X")
        (system::substringp "cdr" "MAPCAR"))
  (t t nil))
 ((apropos-list "NO-SUCH-NAME-XYZZY") nil)
 ((names (apropos-list "-XYZZY" "PT2")) ("ALPHA-XYZZY" "BETA-XYZZY" "DELTA-XYZZY" "GAMMA-XYZZY"))
 ((runner:output-of (apropos "NO-SUCH-NAME-XYZZY")) "")
 ((multiple-value-list (apropos "NO-SUCH-NAME-XYZZY")) nil)
 ((runner:output-of (apropos "-XYZZY" "PT2"))
  "PT2::DELTA-XYZZY
PT1:GAMMA-XYZZY
")
 ((progn (defvar pt1::alpha-xyzzy 3) (runner:output-of (system::print-symbol-apropos 'pt1::alpha-xyzzy)))
  "PT1::ALPHA-XYZZY  has value: 3
")
 ((runner:output-of (system::print-symbol-apropos 'when)) "WHEN  Special form
")
 ((runner:output-of (system::print-symbol-apropos 'pi)) "PI  Constant: 3.141592653589793
")
 ((macroexpand '(do-symbols (s p r x))) (:error "Invalid macro call to DO-SYMBOLS."))
 ((macroexpand '(do-all-symbols ())) (:error "Invalid macro call to DO-ALL-SYMBOLS.")))

;; The package iteration macros have one block NIL around the whole
;; iteration, the result form included.
(:cases
 ((do-all-symbols (x :bad) (return :good)) :good)
 ((do-symbols (x "KEYWORD" :bad) (return :good)) :good)
 ((do-external-symbols (x "LISP" :bad) (return :good)) :good)
 ((do-symbols (x "KEYWORD" (return (list :result x)))) (:result nil))
 ((do-all-symbols (x (list :result x))) (:result nil))
 ((let ((n 0)) (do-external-symbols (x "KEYWORD") (incf n)) (> n 10)) t))

;; The package form is evaluated outside the declarations of the body.
(:cases
 ((let ((p "LISP")) (declare (special p))
    (let ((p "KEYWORD"))
      (do-symbols (s p) (declare (special p)) (return (list (package-name (symbol-package s)) p)))))
  ("KEYWORD" "LISP"))
 ((let ((p "LISP")) (declare (special p))
    (let ((p "KEYWORD"))
      (do-external-symbols (s p) (declare (special p)) (return (list (package-name (symbol-package s)) p)))))
  ("KEYWORD" "LISP")))
