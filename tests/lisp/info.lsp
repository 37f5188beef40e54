;;; The Info reader over the system's own manuals in info/: tag tables,
;;; split files, nodes, index entries, the choice dialogue, the #u syntax,
;;; the hotlist, and damaged files.

(defvar *root* (subseq runner:*file* 0 (search "tests/lisp/" runner:*file*)))
(setq si::*info-paths* (list (concatenate 'string *root* "info/")))
;; The manuals searched by default, before the cases set them.
(defvar *shipped-info-files* si::*default-info-files*)
(setq si::*default-info-files* '("tarvi-si.info" "tarvi.info"))

(defun info-answering (answer pattern)
  (let ((*standard-input* (make-string-input-stream answer)))
    (runner:output-of (si::info pattern))))

(defun scratch-file (name text)
  (with-open-file (s name :direction :output :if-exists :supersede) (write-string text s))
  name)

(:cases
 ;; A split manual: the indirect table names its three subfiles.
 ((let ((tags (si::info-get-tags (concatenate 'string *root* "info/tarvi-si.info"))))
    (list (and (car tags) t) (mapcar #'cdr (cdr tags)) (car (first (cdr tags)))))
  (t ("tarvi-si.info-1" "tarvi-si.info-2" "tarvi-si.info-3") 0))
 ((cdr (si::info-get-tags (concatenate 'string *root* "info/tarvi.info"))) nil)
 ((let ((text (si::show-info "(tarvi-si)Sockets")))
    (subseq text 0 (position #\Newline text)))
  "Sockets")
 ;; A node in the second subfile, and one in the first.
 ((let ((text (si::show-info "(tarvi-si)Function Index"))) (and (search "* SOCKET-OPEN:" text) t)) t)
 ((let ((text (si::show-info "(tarvi-si)")))
    (subseq text 0 (position #\Newline text)))
  "TARVI functions")
 ((si::show-info "(tarvi)No Such Node") (:error "cant find node \"No Such Node\""))
 ((si::show-info 5) (:error "bad arg"))
 ;; A position pattern shows one definition.
 ((si::show-info '(("CDR" . "Lists") "tarvi-si.info") nil nil)
  "
 - Function: CDR LIST
     The rest of LIST after its first element; the CDR of NIL is NIL.
")
 ;; The search goes on into the second subfile, positions counted in the
 ;; whole document.
 ((progn (si::setup-info "tarvi-si")
         (let ((p (si::info-search "OPEN-NAMED-SOCKET"))
               (second-offset (car (second (cdr (second si::*current-info-data*))))))
           (list (> p second-offset) (si::info-search "no such text anywhere"))))
  (t -1))
 ((si::get-nodes "o" (car (si::info-get-tags (concatenate 'string *root* "info/tarvi.info"))))
  ("Top" "Top Level" "Errors" "Break Loop" "Documentation"))
 ;; INFO: node names before index entries, the file named once per file.
 ((info-answering (format nil "none~%") "top level")
  "
 0: (tarvi.info)Top Level.
 1: top level :Top Level.
Enter n, all, none, or multiple choices eg 1 3 : ")
 ((let ((out (info-answering (format nil "~%0~%") "CONS")))
    (list (and (search "Info from file" out) t) (and (search " - Function: CONS X Y" out) t)))
  (t t))
 ;; A word after the numbers replaces them: nothing is shown.
 ((info-answering (format nil "1 none~%") "top level")
  "
 0: (tarvi.info)Top Level.
 1: top level :Top Level.
Enter n, all, none, or multiple choices eg 1 3 : ")
 ((info-answering "" "no-such-word-anywhere") "")
 ;; The pattern is taken literally.
 ((info-answering (format nil "none~%") "*PACKAGE*")
  "
 0: *PACKAGE* :(tarvi.info)Top Level.
Enter n, all, none, or multiple choices eg 1 3 : ")
 ((runner:output-of (si::idescribe "car"))
  "
From ((CAR . Lists) tarvi-si.info):

 - Function: CAR LIST
     The first element of LIST, which must be a cons or NIL; the CAR of
     NIL is NIL.  `(setf (car x) v)' replaces it.
")
 ((si::re-quote-string "*PRINT-BASE*") "\\*PRINT-BASE\\*")
 ((si::re-quote-string "plain") "plain")
 ((si::all-matches "a*" "baab") ((0 0) (1 3) (3 3) (4 4)))
 ((si::atoi "x123y" 1) 123)
 ((read-from-string "#u\"a\\tb\\q\"") "a	bq")
 ((read-from-string "#ux") (:error "sharp-u-reader reader needs a \" right after it"))
 ((let ((f (scratch-file "/tmp/tarvi-info-test-1" "abc")))
    (list (si::file-to-string f 3) (si::file-to-string f 1)))
  ("" "bc"))
 ((si::file-to-string (scratch-file "/tmp/tarvi-info-test-1" "abc") 4) (:error "illegal file start 4"))
 ;; Damaged files: subfiles without a tag table.
 ((si::info-get-tags (scratch-file "/tmp/tarvi-info-test-2"
                                   (let ((sep (string (code-char 31))))
                                     (concatenate 'string sep (format nil "~%Indirect:~%x-1: 0~%") sep))))
  (:error "Need tags if have multiple files"))
 ;; The hotlist: a header once, then one menu line per node.
 ((let ((old (symbol-function 'si::default-info-hotlist))
        (file "/tmp/tarvi-info-hotlist"))
    (when (probe-file file) (delete-file file))
    (unwind-protect
         (progn
           (si::fset 'si::default-info-hotlist #'(lambda () file))
           (si::setup-info "tarvi")
           (setf (get 'hot 'si::node) (si::info-node-from-position 600))
           (si::add-to-hotlist 'hot)
           (si::add-to-hotlist 'hot)
           (si::add-to-hotlist nil)
           (let ((text (si::file-to-string file)))
             (list (char-code (char text 0))
                   (count #\Newline text)
                   (and (search "File:	hotlist	Node: Top" text) t)
                   (subseq text (search "* (" text) (search "(" text))
                   (and (search "tarvi.info)Top::" text :start2 (search "* (" text :from-end t)) t))))
      (si::fset 'si::default-info-hotlist old)))
  (31 7 t "* " t)))

;; The manuals searched by default all ship in info/, so DESCRIBE finds
;; each; a missing file that the caller names is reported and passed over.
(:cases
 ((every #'(lambda (f) (probe-file (concatenate 'string *root* "info/" f))) *shipped-info-files*) t)
 ((let ((si::*default-info-files* *shipped-info-files*))
    (let ((text (runner:output-of (describe 'car))))
      (list (search "not found" text) (and (search "From ((CAR . Lists) tarvi-si.info)" text) t))))
  (nil t))
 ((runner:output-of (si::info "car" '("no-such-manual.info"))) "(not found \"no-such-manual.info\")")
 ((let ((si::*default-info-files* '("no-such-manual.info" "tarvi-si.info")))
    (let ((text (runner:output-of (describe 'car))))
      (list (and (search "(not found \"no-such-manual.info\")" text) t)
            (and (search "From ((CAR . Lists) tarvi-si.info)" text) t))))
  (t t)))
