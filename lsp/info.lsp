;;; info.lsp: the reader of the documentation in Info format.  A file is
;;; read whole into a string; its indirect table names the subfiles of a
;;; split manual, its tag table gives each node's position in the whole
;;; document, and nodes are found with the regular-expression matcher.
;;; INFO looks words up in node names and indexes and offers the matches
;;; as numbered choices; IDESCRIBE prints the entries of one name for
;;; DESCRIBE and HELP; the hotlist collects favourite nodes.

(in-package "SYSTEM")

(defvar *info-paths*
  '("" "/usr/info/" "/usr/local/lib/info/" "/usr/local/info/" "/usr/local/ostra/info/"))
;; The manuals that ship with the system (info/), in the order they are
;; searched.
(defvar *default-info-files* '("tarvi-si.info" "tarvi.info"))
(defvar *info-data* nil)
(defvar *current-info-data* nil)
(defvar *last-info-file* nil)
;; *LIB-DIRECTORY* is top.lsp's: the top level sets it from -libdir.
(defvar *old-lib-directory* nil)
(defvar *info-window* nil)
(defvar *tk-connection* nil)

;; The fields of a node record:
;; (string begin end header name info-subfile . file-record).
(defmacro node (field node)
  `(nth ,(position field '(string begin end header name info-subfile file tags)) ,node))

(defconstant +separator+ (code-char 31))
(defconstant +form-feed+ (code-char 12))
(defconstant +delete+ (code-char 127))

;;; ------------------------------------------------------------------
;;; Strings and matches

(defun file-to-string (file &optional (start 0))
  (let ((*allow-gzipped-file* t))
    (with-open-file (st file)
      (let ((len (file-length st)))
        (or (and (<= 0 start) (<= start len))
            (error "illegal file start ~a" start))
        (let ((s (make-string (- len start))))
          (when (> start 0) (file-position st start))
          (fread s 0 (length s) st)
          s)))))

(defun atoi (string start &aux (n 0))
  (do ((i start (1+ i)))
      ((>= i (length string)) n)
    (let ((d (digit-char-p (char string i))))
      (unless d (return n))
      (setq n (+ (* n 10) d)))))

(defun re-quote-string (string)
  (if (not (find-if #'(lambda (c) (find c "\\()[]+.*|^$?")) string))
      string
      (let ((s (make-array (* 2 (length string)) :element-type 'string-char :fill-pointer 0)))
        (dotimes (i (length string) s)
          (let ((c (char string i)))
            (when (find c "\\()[]+.*|^$?") (vector-push #\\ s))
            (vector-push c s))))))

(defun get-match (string n)
  (subseq string (match-beginning n) (match-end n)))

(defun list-matches (string &rest registers)
  (mapcar #'(lambda (n) (and (>= (match-beginning n) 0) (get-match string n))) registers))

;; A regular expression from a template in which @n stands for a newline,
;; @t for a tab, @s for the node separator, @f for a form feed and @d for
;; the delete character of tag entries; the other arguments are
;; concatenated after it.
(defun re (template &rest more)
  (let ((out (make-array (length template) :element-type 'string-char :fill-pointer 0 :adjustable t)))
    (do ((i 0 (1+ i)))
        ((>= i (length template)))
      (let ((c (char template i)))
        (if (and (char= c #\@) (< (1+ i) (length template)))
            (progn
              (incf i)
              (vector-push-extend (case (char template i)
                                    (#\n #\Newline) (#\t #\Tab) (#\s +separator+)
                                    (#\f +form-feed+) (#\d +delete+) (t (char template i)))
                                  out))
            (vector-push-extend c out))))
    (apply #'string-concatenate out more)))

;; The separator and newlines or form feeds before a heading.
(defun separator-then (word)
  (re "@s[@n@f]+" word))

;;; ------------------------------------------------------------------
;;; Files, subfiles and tags

(defun info-get-tags (file &aux (*match-data* nil) (*case-fold-search* t) (p 0) tags subfiles)
  (let ((s (file-to-string file)))
    (when (>= (string-match (separator-then "Indirect:") s 0) 0)
      (setq p (match-end 0))
      (let ((end (or (position +separator+ s :start p) (length s)))
            (line (re "@n([^:@n]+): ([0-9]+)")))
        (loop
          (unless (eql (string-match line s p end) p) (return))
          (push (cons (atoi s (match-beginning 2)) (get-match s 1)) subfiles)
          (setq p (match-end 0)))))
    (when (>= (string-match (separator-then "Tag Table:") s p) 0)
      (setq p (match-end 0))
      (let ((end (position +separator+ s :start p)))
        (when end (setq tags (subseq s p (1+ end))))))
    (when (and subfiles (null tags))
      (info-error "Need tags if have multiple files"))
    (cons tags (nreverse subfiles))))

(defun info-error (&rest args)
  (if *tk-connection*
      (tkerror (apply #'format nil args))
      (apply #'error args)))

;; A node name of the form (file)node.
(defconstant +file-and-node+ "^\\(([^(]+)\\)([^)]*)")

(defun setup-info (name &aux (*match-data* nil))
  (unless (eq *lib-directory* *old-lib-directory*)
    (setq *old-lib-directory* *lib-directory*)
    (when *lib-directory*
      (setq *info-paths* (fix-load-path (cons (string-concatenate *lib-directory* "info/") *info-paths*)))))
  (when (equal name "DIR") (setq name "dir"))
  (let ((file (file-search name *info-paths* '("" ".info") nil)))
    ;; A file the directory names, when there is a directory to ask.
    (when (and (null file) (not (equal name "dir"))
               (file-search "dir" *info-paths* '("" ".info") nil))
      (let ((dir (show-info "(dir)Top" nil nil))
            (*case-fold-search* nil))
        (when (>= (string-match (string-concatenate "\\(([^(]*" (re-quote-string name) "(\\.info)?)\\)") dir 0) 0)
          (setq file (get-match dir 1)))))
    (cond ((null file)
           (format t "(not found ~s)" name)
           ;; Nothing is current: a missing file offers no choices.
           (setq *current-info-data* nil))
          (t (let* ((truename (namestring (truename file)))
                    (record (find truename *info-data* :key #'car :test #'equal)))
               (unless record
                 (setq record (list truename (info-get-tags truename) nil))
                 (push record *info-data*))
               (setq *current-info-data* record)
               nil)))))

(defun current-file () (first *current-info-data*))
(defun current-tags () (car (second *current-info-data*)))
(defun current-subfiles () (cdr (second *current-info-data*)))

(defun info-subfile (position)
  (let ((subfiles (current-subfiles)) (found nil) (next nil))
    (when (and subfiles (>= position 0))
      (do ((l subfiles (cdr l)))
          ((endp l))
        (if (<= (car (car l)) position)
            (setq found (car l))
            (progn (setq next (car (car l))) (return)))))
    (values (or found (cons 0 (current-file))) next)))

(defun info-get-file (name)
  (let ((path (merge-pathnames name (current-file))))
    (if (equal path (car *last-info-file*))
        (cdr *last-info-file*)
        (let ((text (file-to-string path)))
          (setq *last-info-file* (cons path text))
          text))))

;;; ------------------------------------------------------------------
;;; Nodes

(defun get-node-index (name tags &aux (*match-data* nil))
  (cond ((null tags) 0)
        ((>= (string-match (re "Node: " (re-quote-string name) (re "@d([0-9]+)")) tags 0)
             0)
         (atoi tags (match-beginning 1)))
        (t (info-error "cant find node ~s" name) 0)))

(defun get-nodes (pattern tags &aux (*case-fold-search* t) (*match-data* nil) names)
  (when tags
    (let* ((name-char (re "[^@d@n]*"))
           (re (re "Node: (" name-char (re-quote-string pattern) name-char (re ")@d"))))
      (do ((p (string-match re tags 0) (string-match re tags p)))
          ((< p 0))
        (push (get-match tags 1) names)
        (setq p (max (match-end 0) (1+ p))))))
  (nreverse names))

(defun node-offset (node)
  (+ (car (node info-subfile node)) (node begin node)))

;; The node record of the header matched last in the text of subfile: the
;; node's text runs from behind the header to the next separator.
(defun make-node (text header name subfile)
  (let* ((begin (match-end 0))
         (end (or (position-if #'(lambda (c) (or (char= c +separator+) (char= c +form-feed+)))
                               text :start begin)
                  (length text))))
    (list* text begin end header name subfile *current-info-data*)))

(defun node-header-regexp (name)
  (re "@s[@n@f][^@n]*Node:[ @t]*" name (re "[,@t@n][^@n]*@n")))

(defun show-info (name &optional position-pattern (use-window *tk-connection*) &aux (*match-data* nil) file)
  (cond ((and (consp name) (consp (cdr name)))   ; a choice (item file)
         (setq file (second name) name (first name))
         (when (consp name)
           (setq position-pattern (car name) name (cdr name))))
        ((consp name)                            ; an index item (entry . node)
         (setq position-pattern (car name) name (cdr name))))
  (unless (stringp name) (info-error "bad arg"))
  (waiting *info-window*)
  (when (>= (string-match +file-and-node+ name 0) 0)
    (setq file (get-match name 1)
          name (if (= (match-beginning 2) (match-end 2)) "Top" (get-match name 2))))
  (when file (setup-info file))
  (let ((position (get-node-index name (current-tags))))
    (multiple-value-bind (subfile) (info-subfile position)
      (let* ((text (info-get-file (cdr subfile)))
             (start (max 0 (- position (car subfile))))
             (header (string-match (node-header-regexp (re-quote-string name)) text start)))
        (when (< header 0)
          (info-error "Cant find node  ~a?" name)
          (end-waiting *info-window*)
          (return-from show-info nil))
        (let* ((node (make-node text header name subfile))
               (offset 0)
               (one-definition nil))
          (when position-pattern
            (let ((*case-fold-search* nil)
                  (quoted (re-quote-string position-pattern)))
              (cond ((>= (string-match (re "@n - [A-Za-z ]+: " quoted (re "[ @n]"))
                                       text (node begin node) (node end node))
                         0)
                     (setq offset (- (match-beginning 0) (node begin node)) one-definition t))
                    ((>= (string-match quoted text (node begin node) (node end node)) 0)
                     (setq offset (- (match-beginning 0) (node begin node)))))))
          (cond (use-window
                 (prog1 (print-node node offset) (end-waiting *info-window*)))
                (t
                 (let* ((from (+ (node begin node) offset))
                        (to (node end node)))
                   (when one-definition
                     (let ((next (string-match (re "@n - [A-Z]")
                                               text (1+ from) to)))
                       (when (>= next 0) (setq to next))))
                   (subseq text from to)))))))))

(defun info-node-from-position (position &aux (*match-data* nil))
  (multiple-value-bind (subfile) (info-subfile position)
    (let* ((text (info-get-file (cdr subfile)))
           (relative (- position (car subfile)))
           (sep (position +separator+ text :end (min (length text) (max 0 relative)) :from-end t)))
      (when (and sep
                 (eql (string-match (re "@s[@n@f][^@n]*Node:[ @t]*([^,@t@n]*)[^@n]*@n") text sep) sep))
        (make-node text sep (get-match text 1) subfile)))))

(defun waiting (window)
  (and *tk-connection* (fboundp window) (winfo :exists window :return 'boolean)
       (funcall window :configure :cursor "watch")))

(defun end-waiting (window)
  (and (fboundp window) (funcall window :configure :cursor "")))

;;; ------------------------------------------------------------------
;;; #u"..."

(defun sharp-u-reader (stream subchar arg)
  (declare (ignore subchar arg))
  (unless (eql (read-char stream) #\")
    (error "sharp-u-reader reader needs a \" right after it"))
  (let ((s (make-array 10 :element-type 'string-char :fill-pointer 0 :adjustable t)))
    (do ((c (read-char stream) (read-char stream)))
        ((char= c #\") s)
      (when (char= c #\\)
        (setq c (read-char stream))
        (setq c (case c (#\n #\Newline) (#\t #\Tab) (#\r #\Return) (t c))))
      (vector-push-extend c s))))

(set-dispatch-macro-character #\# #\u 'sharp-u-reader)
(set-dispatch-macro-character #\# #\U 'sharp-u-reader)

;;; ------------------------------------------------------------------
;;; Indexes, choices and the dialogue

(defun get-index-node ()
  (or (third *current-info-data*)
      (let* ((tags (current-tags))
             (index (and tags (first (get-nodes "index" tags)))))
        (when index
          (setf (third *current-info-data*) (show-info index nil nil))))))

(defun nodes-from-index (pattern &aux (*case-fold-search* t) (*match-data* nil) entries)
  (let ((index (get-index-node)))
    (when index
      (let ((re (re "@n\\* ([^:@n]*" (re-quote-string pattern) (re "[^:@n]*):[ @t]+([^@t@n,.]+)"))))
        (do ((p (string-match re index 0) (string-match re index p)))
            ((< p 0))
          (push (cons (get-match index 1) (get-match index 2)) entries)
          (setq p (max (match-end 0) (1+ p))))))
    (nreverse entries)))

(defun get-info-choices (pattern type)
  (if (eq type 'index)
      (nodes-from-index pattern)
      (get-nodes pattern (current-tags))))

(defun add-file (list file)
  (do ((l list (cdr l)))
      ((endp l) list)
    (setf (car l) (list (car l) file))))

(defun info-aux (pattern files &aux choices)
  (dolist (file files choices)
    (setup-info file)
    (when *current-info-data*
      (setq choices (append choices
                            (copy-list (add-file (get-info-choices pattern 'node) file))
                            (copy-list (add-file (get-info-choices pattern 'index) file)))))))

(defun info (pattern &optional (files *default-info-files*) &aux (*current-info-data* nil))
  (let ((choices (info-aux pattern files)))
    (when *tk-connection*
      (return-from info (offer-choices choices files)))
    (unless choices (return-from info nil))
    (let ((i 0) (last-file nil))
      (dolist (choice choices)
        (let ((item (first choice)) (file (second choice)))
          (format t "~% ~d: ~@[~a :~]~@[(~a)~]~a." i
                  (and (consp item) (car item))
                  (and (not (eq file last-file)) file)
                  (if (consp item) (cdr item) item))
          (setq last-file file)
          (incf i))))
    (format t "~%Enter n, all, none, or multiple choices eg 1 3 : ")
    (force-output)
    (let* ((line (let ((l (read-line *standard-input* nil "")))
                   (if (equal l "") (read-line *standard-input* nil "") l)))
           (selected (info-selection line (length choices))))
      (when selected
        (format t "~%Info from file ~a:" (current-file))
        (dolist (n selected)
          (princ (show-info (nth (check-selection n) choices)))))
      nil)))

(defun check-selection (n)
  (if (typep n 'fixnum) n (error "~S is not a fixnum." n)))

;; The numbers typed, or every choice for "all"; any other word, and any
;; token that is neither a number nor a symbol, selects nothing.
(defun info-selection (line count &aux numbers (start 0))
  (loop
    (multiple-value-bind (token next) (read-from-string line nil line :start start)
      (cond ((eq token line) (return (nreverse numbers)))
            ((numberp token) (push token numbers) (setq start next))
            ((and (symbolp token) (string-equal (symbol-name token) "ALL"))
             (return (let (all) (dotimes (i count (nreverse all)) (push i all)))))
            (t (return nil))))))

(defun idescribe (name &aux (*print-pretty* nil))
  (dolist (choice (info-aux name *default-info-files*))
    (let* ((item (first choice))
           (key (if (consp item) (car item) item)))
      (when (equalp key name)
        (format t "~%From ~a:~%" choice)
        (princ (show-info choice nil nil)))))
  nil)

;;; ------------------------------------------------------------------
;;; Searching

(defun info-search (pattern &optional (start 0) end)
  (loop
    (multiple-value-bind (subfile next) (info-subfile start)
      (let* ((text (info-get-file (cdr subfile)))
             (offset (car subfile))
             (limit (cond ((and end next) (min end next)) (next next) (t end)))
             (found (string-match pattern text (max 0 (- start offset))
                                  (if limit (min (length text) (- limit offset)) (length text)))))
        (cond ((>= found 0) (return (+ offset found)))
              (next (setq start next))
              (t (return -1)))))))

(defun all-matches (regexp string &aux (*match-data* nil) matches)
  (do ((p (string-match regexp string 0) (string-match regexp string p)))
      ((< p 0) (nreverse matches))
    (push (list (match-beginning 0) (match-end 0)) matches)
    ;; An empty match moves on by one, so the walk ends.
    (setq p (if (= (match-end 0) (match-beginning 0)) (1+ (match-end 0)) (match-end 0)))
    (when (> p (length string)) (return (nreverse matches)))))

;;; ------------------------------------------------------------------
;;; The hotlist

(defun default-info-hotlist ()
  (namestring (merge-pathnames "hotlist" (user-homedir-pathname))))

(defun add-to-hotlist (node)
  (when (symbolp node) (setq node (get node 'node)))
  (when node
    (with-open-file (st (default-info-hotlist) :direction :output
                        :if-exists :append :if-does-not-exist :create)
      (when (< (file-position st) 10)
        ;; FORMAT's ~C would print these characters by name.
        (write-char +separator+ st)
        (format st "~%File:")
        (write-char #\Tab st)
        (write-string "hotlist" st)
        (write-char #\Tab st)
        (format st "Node: Top~%~%* Menu: Hot list of favrite info items.~%~%"))
      (format st "* (~a)~a::~%" (node file node) (node name node))))
  nil)
