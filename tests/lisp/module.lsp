;;; Modules, documentation strings and the version notice.

(:cases
 ((let ((*modules* nil)) (provide 'foo) (provide 'foo) (provide "foo") *modules*) ("foo" "FOO"))
 ((let ((*modules* '("FOO"))) (require 'foo)) nil)
 ((let ((*modules* '("FOO"))) (require "FOO" "/no/such/file")) nil)
 ((let ((*modules* nil)) (require 'no-such-module-here "/no/such/file.lsp"))
  (:error "Cannot open the file /no/such/file.lsp."))
 ((progn (defvar *dv* 1 "doc") (documentation '*dv* 'variable)) "doc")
 ((documentation 'x 'class) (:error "CLASS is an illegal documentation type."))
 ((documentation 'no-doc-here 'function) nil)
 ((system::find-documentation '("s")) nil)
 ((system::find-documentation '("s" x)) "s")
 ((system::find-documentation '((declare (special x)) "s" x)) "s")
 ((system::find-documentation '(x "s" y)) nil)
 ((system::find-documentation '((declare) "s")) nil)
 ((runner:output-of (system::warn-version 4 2)) "[compiled in TARVI 2-4] ")
 ((runner:output-of (system::warn-version 3 2)) "")
 ((runner:output-of (system::warn-version 3 1)) "[compiled in TARVI 1-3] ")
 ((runner:output-of (let ((*load-verbose* nil)) (system::warn-version 4 2))) "")
 ((list system::*tarvi-version* system::*tarvi-major-version*) (3 2)))

;; REQUIRE loads the named file, and the file provides the module.
(defvar *rq-file* (format nil "/tmp/tarvi-require-~D.lsp" (get-universal-time)))
(let ((s (open *rq-file* :direction :output)))
  (write-string "(provide \"RQ\") (defvar *rq-count* 0) (setq *rq-count* (+ *rq-count* 1))" s)
  (close s))

(:cases
 ((let ((*modules* nil) (*load-verbose* nil))
    (list (not (null (require "RQ" *rq-file*))) (require "RQ" *rq-file*) *modules* *rq-count*))
  (t nil ("RQ") 1))
 ((let ((*modules* nil) (*load-verbose* nil))
    (list (require "RQ" (list *rq-file* *rq-file*)) *rq-count*))
  (nil 3)))

(delete-file *rq-file*)
