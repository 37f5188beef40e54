;;; defstruct.lsp: DEFSTRUCT.  The macro parses the options and slots when
;;; it is expanded and expands into one DEFINE-STRUCTURE call, which installs
;;; the type at load time (accessors, copier, predicate, slot layout and the
;;; definition record), followed by the constructor DEFUNs and, for a named
;;; typed structure, the predicate's.
;;;
;;; Every type is described by a definition record of type S-DATA, kept as
;;; the S-DATA property of its name.  The kernel reads the first eleven
;;; slots of a record at fixed positions.  An untyped structure is a kernel
;;; structure object whose body is a block of raw slots; a (:TYPE LIST)
;;; structure is a list and a (:TYPE VECTOR) structure a general vector.
;;;
;;; A slot description is (name default-init type read-only offset); in
;;; typed structures NIL stands for a padding position and (NIL name) for
;;; the position of the structure's name.
;;;
;;; Every helper is defined before the final DEFSTRUCT of S-DATA itself,
;;; which is made by the kernel's MAKE-S-DATA-STRUCTURE; only from then on
;;; do the record's accessors exist.

(in-package "SYSTEM")

;; A T slot takes one object pointer, and no slot is aligned more.
(defvar *alignment-t* (size-of t))

;; The RAW of every untyped structure of fewer than 50 slots, all of type T.
(defvar *all-t-s-type* (make-vector 'unsigned-char 50 t nil nil 0 t 0))

;; The SLOT-POSITION of every untyped structure of fewer than 50 slots that
;; needs no packed layout: one pointer after another.
(defvar *standard-slot-positions*
  (let ((v (make-vector 'unsigned-short 50 t nil nil 0 t 0)))
    (dotimes (i 50 v) (aset v i (* i *alignment-t*)))))

;; The shared accessor closures, one per slot index and storage kind.
(defvar *accessors* (make-array 30 :adjustable t))
(defvar *list-accessors* (make-array 12 :adjustable t))
(defvar *vector-accessors* (make-array 12 :adjustable t))

;; Told of each function a definition makes; the compiler may take note.
(unless (fboundp 'record-fn)
  (defun record-fn (&rest args) (declare (ignore args)) nil))

;; Slot indices of the definition record, for the stores made here before
;; and while the record's own accessors exist.
(defconstant s-data-included-index 3)
(defconstant s-data-frozen-index 11)
(defconstant s-data-slot-descriptions-index 7)
(defconstant s-data-type-index 16)

;; The current definition of NAME when it is still the one of type TYPE
;; and these slot descriptions that compiled code was made for, else NIL:
;; the load-time check of constructors compiled in line.  It runs where the
;; record's accessors may not exist yet, as in this file.
(defun matching-structure-definition (name type slot-descriptions)
  (let ((r (get name 's-data)))
    (and r (equal (structure-ref r 's-data s-data-type-index) type)
         (equal (structure-ref r 's-data s-data-slot-descriptions-index) slot-descriptions)
         r)))

;; The function of the constructor NAME at load time, or NIL: compiled
;; code makes its structures in line only while it is still that one.
(defun constructor-function (name) (and (fboundp name) (symbol-function name)))

;; The cells that compiled type tests read a structure type from, one per
;; name, made when first asked for and never replaced: a cons whose car is
;; the name's current definition (NIL while it names none) and whose cdr is
;; T when some type includes that definition.  Compiled code takes a cell
;; once, when its module loads; DEFINE-STRUCTURE keeps every cell current,
;; so a test reads the cell, not the name's property list, and still sees
;; a type defined anew or defined after the code was loaded.
(defvar *structure-type-cells* (make-hash-table :test 'eq))

(defun update-structure-type-cell (name &optional (cell (gethash name *structure-type-cells*)))
  (when cell
    (let ((r (get name 's-data)))
      (rplaca cell r)
      (rplacd cell (and r (structure-ref r 's-data s-data-included-index) t))))
  cell)

(defun structure-type-cell (name)
  (or (gethash name *structure-type-cells*)
      (update-structure-type-cell name (setf (gethash name *structure-type-cells*) (cons nil nil)))))

(defun round-up (a b) (* (ceiling a b) b))

;;; Parsing.

(defun parse-slot-description (sd offset)
  (unless (or (and sd (symbolp sd))
              (and (consp sd) (car sd) (symbolp (car sd)) (listp (cdr sd))))
    (error "~S is an illegal structure slot description." sd))
  (cond ((symbolp sd) (list sd nil nil nil offset))
        ((null (cdr sd)) (list (car sd) nil nil nil offset))
        (t (let ((type nil) (read-only nil))
             (do ((os (cddr sd) (cddr os))) ((endp os))
               (when (endp (cdr os))
                 (error "~S is an illegal structure slot option." os))
               (case (car os)
                 (:type (setq type (cadr os)))
                 (:read-only (setq read-only (cadr os)))
                 (t (error "~S is an illegal structure slot option." os))))
             (list (car sd) (cadr sd) type read-only offset)))))

(defun overwrite-slot-descriptions (news olds)
  (when olds
    (let ((new (assoc (caar olds) news))
          (old (car olds)))
      (cons (if (null new)
                old
                (progn
                  (when (and (cadddr old) (not (cadddr new)))
                    (error "~S is an illegal include slot-description."
                           (member new news :test #'eq)))
                  (rplaca (cddr new) (best-array-element-type (caddr new)))
                  (unless (equal (normalize-type (or (caddr new) t))
                                 (normalize-type (or (caddr old) t)))
                    (error "Type mismmatch for included slot ~a" new))
                  (list (car new) (cadr new) (caddr new) (cadddr new) (nth 4 old))))
            (overwrite-slot-descriptions news (cdr olds))))))

(defmacro defstruct (name-and-options &rest slots)
  (let* ((name (if (consp name-and-options) (car name-and-options) name-and-options))
         (options (if (consp name-and-options) (cdr name-and-options) nil))
         (conc-name (string-concatenate (string name) "-"))
         (default-constructor (intern (string-concatenate "MAKE-" (string name))))
         (copier (intern (string-concatenate "COPY-" (string name))))
         (predicate (intern (string-concatenate (string name) "-P")))
         (constructors nil) (no-constructor nil) (predicate-specified nil)
         (include nil) (print-function nil) (type nil) (named nil)
         (initial-offset nil) (static nil) (documentation nil)
         (offset 0) (name-offset nil) (included nil))
    (dolist (o options)
      (if (or (symbolp o) (null (cdr o)))
          (let ((key (if (consp o) (car o) o)))
            (case key
              (:constructor (push default-constructor constructors))
              ((:conc-name :copier :predicate :print-function))
              (:named (setq named t))
              (t (error "~S is an illegal defstruct option." key))))
          (let ((v (cadr o)))
            (case (car o)
              (:conc-name (setq conc-name (or v "")))
              (:constructor
               (cond ((null v) (setq no-constructor t))
                     ((null (cddr o)) (push v constructors))
                     (t (push (cdr o) constructors))))
              (:copier (setq copier v))
              (:static (setq static v))
              (:predicate (setq predicate v predicate-specified t))
              (:include
               (unless (get v 's-data) (error "~S is an illegal included structure." v))
               (setq include (cdr o)))
              (:print-function
               (when (and (consp v) (eq (car v) 'function)) (setq v (cadr v)))
               (setq print-function v))
              (:type (setq type v))
              (:initial-offset (setq initial-offset v))
              (t (error "~S is an illegal defstruct option." (car o)))))))
    (setq conc-name (intern (string conc-name)))
    (when include (setq included (get (car include) 's-data)))
    (when (and include (null print-function))
      (setq print-function (s-data-print-function included)))
    (when (stringp (car slots)) (setq documentation (pop slots)))
    (when (and include (not (equal type (s-data-type included))))
      (error "~S is an illegal structure include." (car include)))
    (when include (setq offset (s-data-offset included)))
    (when type
      (when initial-offset (setq offset (+ offset initial-offset)))
      (when named (setq name-offset offset offset (1+ offset))))
    (setq slots (mapcar #'(lambda (sd) (prog1 (parse-slot-description sd offset)
                                          (setq offset (1+ offset))))
                        slots))
    (when type
      (when named (push (list nil name) slots))
      (when initial-offset (dotimes (i initial-offset) (push nil slots))))
    (when include
      (let ((olds (mapcar #'copy-list (s-data-slot-descriptions included))))
        (setq slots
              (append (if (cdr include)
                          (overwrite-slot-descriptions
                           (mapcar #'(lambda (sd) (parse-slot-description sd 0)) (cdr include))
                           olds)
                          olds)
                      slots))))
    (cond (no-constructor
           (when constructors (error "Contradictory constructor options.")))
          ((null constructors) (setq constructors (list default-constructor))))
    (unless (dolist (c constructors nil) (when (symbolp c) (return t)))
      (push (intern (string-concatenate "__si::" (string default-constructor))) constructors))
    (when (and type (not named))
      (when predicate-specified (error "~S is an illegal structure predicate." predicate))
      (setq predicate nil))
    (setq include (car include))
    (when (and print-function type)
      (error "A print function is supplied to a typed structure."))
    `(progn
       (define-structure ',name ',conc-name ',type ',named ',slots ',copier ',static
                         ',include ',print-function ',constructors ',offset ',predicate
                         ',documentation)
       ,@(mapcar #'(lambda (c) (make-constructor name c type named slots)) constructors)
       ,@(when (and type predicate)
           (list (make-predicate name predicate type named name-offset)))
       ',name)))

(putprop 'defstruct t 'compiler::top-level-macro)
(putprop 'defstruct 1 'pretty-print-format)

;;; Layout of untyped structures.

(defun get-slot-pos (length include slot-descriptions)
  (declare (ignore include))
  (let ((packing nil))
    (dolist (sd slot-descriptions)
      (when (and sd (car sd))
        (let ((type (best-array-element-type (caddr sd))))
          (rplaca (cddr sd) type)
          ;; A constant default is stored as a value of the slot's type; no
          ;; default (NIL) stays NIL.
          (let ((init (cadr sd)))
            (when (and init (not (typep init type)))
              (when (and (symbolp init) (constantp init)) (setq init (symbol-value init)))
              (when (constantp init)
                (rplaca (cdr sd) (coerce init type)))))
          (when (member type '(signed-char unsigned-char short unsigned-short long-float bit))
            (setq packing t)))))
    (if (and (not packing) (< length (length *standard-slot-positions*)))
        (list *standard-slot-positions* (* length *alignment-t*) nil)
        (let ((v (make-vector 'unsigned-short length nil nil nil 0 t 0))
              (count 0) (has-holes nil))
          (dolist (sd slot-descriptions)
            (when (and sd (car sd))
              (let ((a (alignment (caddr sd))))
                (when (> a *alignment-t*)
                  (rplaca (cddr sd) t)
                  (nconc sd (list t))
                  (setq a *alignment-t*))
                (let ((pos (round-up count a)))
                  (unless (= pos count) (setq has-holes t))
                  (aset v (nth 4 sd) pos)
                  (setq count (+ pos (size-of (caddr sd))))))))
          (list v (round-up count *alignment-t*) has-holes)))))

(defun make-t-type (length include slot-descriptions)
  (let ((v (make-vector 'unsigned-char length nil nil nil 0 t 0)))
    (when include
      (let ((r (get include 's-data)))
        (unless r (error "Included structure undefined ~a" include))
        (let ((raw (s-data-raw r)))
          (dotimes (i (min length (length raw))) (aset v i (aref raw i))))))
    (dolist (sd slot-descriptions)
      (when (and sd (car sd) (<= (alignment (caddr sd)) *alignment-t*))
        (aset v (nth 4 sd) (aet-type (caddr sd)))))
    (if (and (< length (length *all-t-s-type*))
             (dotimes (i length t) (unless (zerop (aref v i)) (return nil))))
        *all-t-s-type*
        v)))

;;; Installing a type.

(defun define-structure (name conc-name type named slot-descriptions copier static
                         include print-function constructors offset predicate
                         &optional documentation no-funs)
  (when (and (consp type) (eq (car type) 'vector)) (setq type 'vector))
  (let ((length (length slot-descriptions)) record)
    (dolist (sd slot-descriptions)
      (when (and sd (car sd))
        (make-access-function name conc-name type named include no-funs
                              (car sd) (cadr sd) (caddr sd) (cadddr sd) (nth 4 sd))))
    (when (and copier (not no-funs))
      (fset copier (symbol-function (case type
                                      ((nil) 'copy-structure)
                                      (list 'copy-list)
                                      (vector 'copy-seq)
                                      (t (error "The ECASE key value ~s is illegal." type))))))
    (if (and (eq name 's-data) (null type))
        (setq record (make-s-data-structure
                      (make-vector 'string-char (* length *alignment-t*) nil nil nil 0 t)
                      (make-t-type length nil slot-descriptions)
                      *standard-slot-positions* slot-descriptions t))
        (let ((included (and include (get include 's-data))))
          (when included
            (when (and (s-data-frozen included)
                       (not (and (s-data-included included)
                                 (get name 's-data)
                                 (eq (s-data-includes (get name 's-data)) included))))
              (warn " ~a was frozen but now included" include))
            (structure-set included 's-data s-data-included-index
                           (adjoin name (s-data-included included))))
          (let ((slot-position nil) (size 0) (has-holes nil) (raw nil))
            (unless type
              (let ((layout (get-slot-pos length include slot-descriptions)))
                (setq slot-position (car layout) size (cadr layout) has-holes (caddr layout)))
              (setq raw (make-t-type length include slot-descriptions)))
            (setq record (make-s-data :name name :length length :raw raw
                                      :slot-position slot-position :size size
                                      :has-holes has-holes :staticp static
                                      :includes included :print-function print-function
                                      :slot-descriptions slot-descriptions
                                      :constructors constructors :offset offset
                                      :type type :named named :documentation documentation
                                      :conc-name conc-name)))))
    (let ((old (get name 's-data)))
      (cond ((null old) (putprop name record 's-data))
            ((not (eq name 's-data)) (check-s-data old record name))
            (t (warn "not replacing s-data property"))))
    (when documentation (putprop name documentation 'structure-documentation))
    ;; The definition first on the name's property list, where the type
    ;; tests of compiled code find it without a search: compiling the
    ;; definition puts the compiler's properties in front of it.
    (unless (eq (car (symbol-plist name)) 's-data)
      (let ((record (get name 's-data)))
        (remprop name 's-data)
        (putprop name record 's-data)))
    ;; Each keyword constructor is known by its type, so that compiled
    ;; calls of it can make the structure in line (the compiler's
    ;; C1STRUCTURE-CONSTRUCTOR-CALL): the DEFUN that follows in the
    ;; expansion turns this mark into STRUCTURE-CONSTRUCTOR, which any
    ;; later definition of the function drops (CLEAR-COMPILER-PROPERTIES).
    (dolist (c constructors)
      (when (symbolp c) (putprop c name 'structure-constructor-next)))
    (when (and (null type) predicate)
      (record-fn predicate 'defun '(t) t)
      (unless no-funs (fset predicate (structure-predicate-closure name)))
      (putprop predicate 'compiler::co1structure-predicate 'compiler::co1)
      (putprop predicate name 'struct-predicate))
    (update-structure-type-cell name)
    (when include (update-structure-type-cell include))
    nil))

(defun check-s-data (old new name)
  (when (s-data-included old)
    (structure-set new 's-data s-data-included-index (s-data-included old)))
  (when (s-data-frozen old)
    (structure-set new 's-data s-data-frozen-index t))
  (unless (equalp new old)
    (warn "structure ~a is changing" name)
    (putprop name new 's-data)))

(putprop 'define-structure 'compiler::t1define-structure 'compiler::t1)

(defun freeze-defstruct (name)
  (let ((r (and (symbolp name) (get name 's-data))))
    (when r
      (structure-set r 's-data s-data-frozen-index t)
      t)))

;;; Accessors and predicates.

(defun make-accessor-closure (type i)
  (case type
    ((nil) #'(lambda (x)
               (if (structurep x)
                   (structure-ref1 x i)
                   (error "~a is not a structure" x))))
    (list #'(lambda (x) (list-nth i x)))
    (t #'(lambda (x) (aref x i)))))

(defun structure-predicate-closure (n) #'(lambda (x) (structure-subtype-p x n)))

(defun make-access-function (name conc-name type named include no-fun
                             slot-name default-init slot-type read-only offset)
  (declare (ignore named default-init))
  (let ((accessor (intern (string-concatenate (string conc-name) (string slot-name))))
        (table (case type
                 ((nil) *accessors*)
                 (list *list-accessors*)
                 (vector *vector-accessors*)
                 (t (error "The ECASE key value ~s is illegal." type)))))
    (when (<= (length table) offset)
      (adjust-array table (+ offset 10)))
    (record-fn accessor 'defun '(t) slot-type)
    (unless no-fun
      (let ((f (aref table offset)))
        (unless (and f (fboundp accessor) (eq (symbol-function accessor) f))
          (unless f
            (setq f (make-accessor-closure type offset))
            (aset table offset f))
          (fset accessor f))))
    (if read-only
        (progn (remprop accessor 'structure-access)
               (putprop accessor t 'struct-read-only))
        (let ((old (get accessor 'structure-access)))
          (remprop accessor 'setf-update-fn)
          (remprop accessor 'setf-lambda)
          (remprop accessor 'setf-documentation)
          (remprop accessor 'struct-read-only)
          (unless (and (consp old) include (subtypep include (car old)) (eql (cdr old) offset))
            (putprop accessor (cons (or type name) offset) 'structure-access))))
    nil))

;;; Constructors.

(defun illegal-boa () (error "An illegal BOA constructor."))

(defconstant lambda-list-keywords-of-boa
  '(&optional &rest &key &allow-other-keys &aux &whole &environment &body))

;; The BOA lambda list ll rewritten: optional slots without an init in ll
;; take the slot's default, and the slots ll does not mention become
;; auxiliary variables initialised from their defaults.
(defun boa-lambda-list (ll keys)
  (let ((out nil) (mentioned nil) (aux-seen nil))
    (flet ((keyword-p (x) (member x lambda-list-keywords-of-boa :test #'eq))
           (variable (p) (if (consp p) (car p) p)))
      ;; Required parameters.
      (do () ((or (endp ll) (keyword-p (car ll))))
        (unless (symbolp (car ll)) (illegal-boa))
        (push (car ll) out)
        (push (pop ll) mentioned))
      (when ll
        ;; Optional parameters, then &REST and &AUX.
        (when (eq (car ll) '&optional) (pop ll))
        (push '&optional out)
        (do () ((or (endp ll) (keyword-p (car ll))))
          (let* ((p (pop ll)) (v (variable p)))
            (unless (or (symbolp p)
                        (and (symbolp (car p))
                             (or (null (cddr p))
                                 (and (null (cdddr p)) (symbolp (caddr p))))))
              (illegal-boa))
            (when (and (consp p) (cddr p)) (push (caddr p) mentioned))
            (push v mentioned)
            (push (if (or (symbolp p) (null (cdr p)))
                      (or (dolist (k keys nil) (when (and (consp k) (eq (car k) v)) (return k)))
                          p)
                      p)
                  out)))
        (when (eq (car ll) '&rest)
          (pop ll)
          (unless (and (consp ll) (symbolp (car ll))) (illegal-boa))
          (push '&rest out)
          (push (car ll) out)
          (push (pop ll) mentioned))
        (when ll
          (unless (eq (car ll) '&aux) (illegal-boa))
          (setq aux-seen t)
          (push (pop ll) out)
          (dolist (p ll)
            (unless (or (symbolp p)
                        (and (consp p) (symbolp (car p)) (null (cddr p))))
              (illegal-boa))
            (push p out)
            (push (variable p) mentioned))))
      (let ((rest nil))
        (dolist (k keys)
          (unless (member (variable k) mentioned :test #'eq) (push k rest)))
        (when (and rest (not aux-seen)) (push '&aux out))
        (nreconc out (nreverse rest))))))

(defun make-constructor (name constructor type named slot-descriptions)
  (declare (ignore named))
  (let ((values (mapcar #'(lambda (sd)
                            (cond ((null sd) nil)
                                  ((null (car sd)) (list 'quote (cadr sd)))
                                  (t (car sd))))
                        slot-descriptions))
        (keys nil))
    (dolist (sd slot-descriptions)
      (when (and sd (car sd))
        (push (if (cadr sd) (list (car sd) (cadr sd)) (car sd)) keys)))
    (setq keys (nreverse keys))
    (let ((body (cond ((null type) (list* 'make-structure (list 'quote name) values))
                      ((or (eq type 'vector) (and (consp type) (eq (car type) 'vector)))
                       (cons 'vector values))
                      ((eq type 'list) (cons 'list values))
                      (t (error "~S is an illegal structure type" type)))))
      (if (symbolp constructor)
          (list 'defun constructor (cons '&key keys) body)
          (list 'defun (car constructor) (boa-lambda-list (cadr constructor) keys) body)))))

;; The predicate of a named vector structure first asks for a general
;; vector, so a string or a specialised vector is answered NIL.
(defun make-predicate (name predicate type named name-offset)
  (cond ((null type) t)
        ((or (eq type 'vector) (and (consp type) (eq (car type) 'vector)))
         (unless named (error "The structure should be named."))
         `(defun ,predicate (x)
            (and (vectorp x) (eq (array-element-type x) t)
                 (> (the fixnum (length x)) ,name-offset)
                 (eq (aref (the (vector t) x) ,name-offset) ',name))))
        ((eq type 'list)
         (unless named (error "The structure should be named."))
         (if (= name-offset 0)
             `(defun ,predicate (x) (and (consp x) (eq (car x) ',name)))
             ;; Built with LIST: the reader's backquote keeps Y for itself.
             (list 'defun predicate '(x)
                   (list 'do (list (list 'i name-offset '(1- i)) '(y x (cdr y)))
                         (list '(= i 0) (list 'and '(consp y) (list 'eq '(car y) (list 'quote name))))
                         '(declare (fixnum i))
                         '(unless (consp y) (return nil))))))
        (t (error "~S is an illegal structure type." type))))

;;; #S

(defun sharp-s-reader (stream subchar arg)
  (declare (ignore subchar))
  (when (and arg (not *read-suppress*))
    (error "An extra argument was supplied for the #S readmacro."))
  (let ((l (read stream t nil t)))
    (unless *read-suppress*
      (unless (and (consp l) (symbolp (car l)) (get (car l) 's-data))
        (error "~S is not a structure." (if (consp l) (car l) l)))
      (do ((p (cdr l) (cddr p))) ((atom p))
        (rplaca p (intern (string (car p)) "KEYWORD")))
      (let ((c (dolist (c (s-data-constructors (get (car l) 's-data)) nil)
                 (when (symbolp c) (return c)))))
        (unless c (error "The structure ~S has no structure constructor." (car l)))
        (apply c (cdr l))))))

;;; The definition record describes itself.

(defstruct s-data
  name
  (length 0 :type fixnum)
  raw
  included
  includes
  staticp
  print-function
  slot-descriptions
  slot-position
  (size 0 :type fixnum)
  has-holes
  frozen
  documentation
  constructors
  offset
  named
  type
  conc-name)
