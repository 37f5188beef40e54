;;; cmptag.lsp: TAGBODY, GO and SWITCH, in the three ways of blocks: local
;;; (C labels and gotos), CLB (a catch frame entered from local functions
;;; by unwinding with the tag as the unwind tag, and a dispatch on it) and
;;; CCB (the frame id in a closure cell, for GOs from closures).  A local
;;; tagbody's loop weighs the variables it uses, to favour them for
;;; registers.  SYSTEM::SWITCH is a tagbody whose fixnum tags are the cases
;;; of a C switch; on a key not known to be a fixnum it is a macro of EQL
;;; tests.

(in-package "COMPILER")

;; The pass-1 environment of tags, innermost first, with the LB and CB
;; markers of *BLOCKS*.
(defvar *tags* nil)
;; The register weight a variable gains per use inside a loop.
(defvar *reg-amount* 60)

;; REF, REF-CLB, REF-CCB as for blocks: where GOs come from in pass 1, the
;; frame-id slot and cell number in pass 2.  LABEL the C label;
;; UNWIND-EXIT the tagbody's marker on *UNWIND-EXIT*; VAR the data-vector
;; slot of the name, the unwind tag; SWITCH the case key or "default".
(defstruct tag
  (name nil)
  (ref nil)
  (ref-clb nil)
  (ref-ccb nil)
  (label nil)
  (unwind-exit nil)
  (var nil)
  (si::switch nil))

(defun go-tag-p (x) (or (symbolp x) (integerp x)))

;;; Pass 1

(defun c1tagbody (body)
  (let ((*tags* *tags*) (info (make-info)) (local nil) (clb nil) (ccb nil))
    ;; Every tag is known before any form is compiled, so a GO may jump
    ;; forward.  TAG records made by SWITCH are not visible to GO.
    (setq body (mapcar #'(lambda (x)
                           (if (go-tag-p x)
                               (let ((tag (make-tag :name x))) (push tag *tags*) tag)
                               x))
                       body))
    (setq body (mapcar #'(lambda (x) (if (tag-p x) x (c1expr* x info))) body))
    (setq body (mapcan #'(lambda (x)
                           (cond ((not (tag-p x)) (list x))
                                 ((tag-ref-ccb x)
                                  (setf (tag-var x) (add-object (tag-name x)))
                                  (setq ccb t)
                                  (list x))
                                 ((tag-ref-clb x)
                                  (setf (tag-var x) (add-object (tag-name x)))
                                  (setq clb t)
                                  (list x))
                                 ((tag-ref x) (setq local t) (list x))))
                       body))
    (cond ((not (or local clb ccb)) (make-c1-progn info (append body (list (c1nil)))))
          (t (if (or clb ccb) (incf *setjmps*) (add-loop-registers body))
             (make-c1-tagbody info clb ccb body)))))

;; Tags are found by EQL, as the interpreter finds them, so that a GO to
;; a large integer tag reaches it.
(defun c1go (args)
  (let ((n (length args)))
    (when (< n 1) (too-few-args 'go 1 0))
    (when (> n 1) (too-many-args 'go 1 n)))
  (let ((name (car args)) (ccb nil) (clb nil))
    (cmpck (not (go-tag-p name)) "The tag name ~s is not a symbol nor an integer." name)
    (dolist (tag *tags* (cmperr "The tag ~s is undefined." name))
      (cond ((eq tag 'cb) (setq ccb t))
            ((eq tag 'lb) (setq clb t))
            ((eql (tag-name tag) name)
             (cond (ccb (setf (tag-ref-ccb tag) t))
                   (clb (setf (tag-ref-clb tag) t))
                   (t (setf (tag-ref tag) t)))
             (return (make-c1-go *info* clb ccb tag)))))))

(defun jumps-to-p (form name)
  (and (consp form)
       (or (and (eq (c1form-kind form) 'go) (tag-p (c1-go-tag form)) (eql (tag-name (c1-go-tag form)) name))
           (jumps-to-p (car form) name)
           (jumps-to-p (cdr form) name))))

(defun add-reg1 (form)
  (cond ((var-p form) (incf (var-register form) *reg-amount*))
        ((consp form) (add-reg1 (car form)) (add-reg1 (cdr form))))
  nil)

;; Weighs the elements from the first tag through the last form that jumps
;; back to a tag before it; with no such form, through the end.
(defun add-loop-registers (body)
  (let ((first (member-if #'tag-p body)) (last nil))
    (do ((l first (cdr l))) ((endp l))
      (when (tag-p (car l))
        (do ((r (cdr l) (cdr r))) ((endp r))
          (when (jumps-to-p (car r) (tag-name (car l))) (setq last r)))))
    (do ((l first (cdr l))) ((or (endp l) (eq l last)))
      (add-reg1 (car l)))
    (when last (add-reg1 (car last)))))

;;; Pass 2

(defun c2tagbody (clb ccb body)
  (cond (ccb (c2tagbody-ccb body))
        (clb (c2tagbody-clb body))
        (t (c2tagbody-local body))))

(defun c2tagbody-local (body)
  (let ((m (next-label)))
    (dolist (x body)
      (when (tag-p x) (setf (tag-label x) (next-label*) (tag-unwind-exit x) m)))
    (let ((*unwind-exit* (cons m *unwind-exit*))) (c2tagbody-body body))))

;; A tagbody entered by unwinding: the frame, then the dispatch of the
;; unwind tag to the labels.  In the CCB way the frame id is in a cell,
;; and every tag reached by unwinding reads it through the cell (so REF-CCB
;; is set for a tag reached only from local functions as well).
(defun c2tagbody-frame (body cell-p)
  (let ((m (next-label)) (f (vs-push)))
    (let ((*unwind-exit* (cons 'frame *unwind-exit*)))
      (let ((n (wt-frame-id f cell-p)))
        (wt-push-catch-frame f cell-p)
        (wt-nl "if(nlj_active){")
        (wt-nl "nlj_active=FALSE;")
        (dolist (x body)
          (when (tag-p x)
            (setf (tag-label x) (next-label*) (tag-unwind-exit x) m)
            (when (or (tag-ref-clb x) (and cell-p (tag-ref-ccb x)))
              (setf (tag-ref-clb x) f)
              (when cell-p (setf (tag-ref-ccb x) n))
              (wt-nl "if(eql(nlj_tag,VV[" (tag-var x) "]))")
              (wt-go (tag-label x))))))
      (wt-nl "FEerror(\"The GO tag ~s is not established.\",1,nlj_tag);")
      (wt-nl "}")
      (let ((*unwind-exit* (cons m *unwind-exit*))) (c2tagbody-body body)))))

(defun c2tagbody-clb (body)
  (let ((*vs* *vs*)) (c2tagbody-frame body nil)))

(defun c2tagbody-ccb (body)
  (let ((*vs* *vs*) (*clink* *clink*) (*ccb-vs* *ccb-vs*)) (c2tagbody-frame body t)))

(defun wt-switch-case (key)
  (when key
    (wt-nl)
    (when (typep key 'fixnum) (wt "case "))
    (wt key ":")))

(defun wt-tag (tag)
  (wt-switch-case (tag-switch tag))
  (wt-label (tag-label tag)))

;; Each form's end falls into the tag after it; the tagbody's value NIL
;; goes to its destination unless its last form is a GO.
(defun c2tagbody-body (body)
  (do ((l body (cdr l)) (last-go nil)) ((endp l) (unless last-go (unwind-exit nil)))
    (let ((x (car l)))
      (cond ((tag-p x) (wt-tag x))
            ((and (cdr l) (tag-p (cadr l)))
             (let* ((tag (cadr l)) (label (tag-label tag)))
               (let ((*value-to-go* 'trash) (*exit* label)
                     (*unwind-exit* (cons label *unwind-exit*)))
                 (c2expr x))
               (wt-tag tag)
               (setq l (cdr l))))
            (t (let ((*value-to-go* 'trash)) (c2expr* x))
               (when (endp (cdr l)) (setq last-go (eq (c1form-kind x) 'go))))))))

(defun c2go (clb ccb tag)
  (cond (ccb (c2go-ccb tag))
        (clb (c2go-clb tag))
        (t (c2go-local tag))))

(defun c2go-local (tag)
  (unwind-no-exit (tag-unwind-exit tag))
  (wt-nl)
  (wt-go (tag-label tag)))

(defun c2go-clb (tag)
  (wt-nl "vs_base=vs_top;")
  (wt-nl "unwind(frs_sch(")
  (wt-frame-id-slot (tag-ref-clb tag) (tag-ref-ccb tag))
  (wt "),VV[" (tag-var tag) "]);"))

(defun c2go-ccb (tag)
  (wt-nl "{frame_ptr fr;")
  (wt-nl "fr=frs_sch(") (wt-ccb-vs (tag-ref-ccb tag)) (wt ");")
  (wt-nl "if(fr==NULL)FEerror(\"The GO tag ~s is missing.\",1,VV[" (tag-var tag) "]);")
  (wt-nl "vs_base=vs_top;")
  (wt-nl "unwind(fr,VV[" (tag-var tag) "]);}"))

;;; SWITCH

(defun c1switch (args)
  (let* ((*tags* *tags*) (key (c1expr (car args))))
    (if (not (subtypep (info-type (c1form-info key)) 'fixnum))
        (c1expr (cmp-macroexpand-1 (cons 'si::switch args)))
        (let ((body (cdr args)))
          (unless (member t body) (setq body (append body (list t))))
          (setq body (mapcar #'(lambda (x)
                                 (cond ((typep x 'fixnum) (make-tag :name x :ref t :switch x))
                                       ((eq x t) (make-tag :name x :ref t :switch "default"))
                                       ((go-tag-p x) (make-tag :name x))
                                       (t x)))
                             body))
          (let ((tagbody (c1tagbody (append body (list 'switch-finish-label)))))
            (add-info (c1form-info tagbody) (c1form-info key))
            (list* 'si::switch (c1form-info tagbody) key (c1form-args tagbody)))))))

(defun c2switch (key clb ccb body)
  (let ((*inline-blocks* 0) (*vs* *vs*))
    (wt-inline-loc "switch(#0){" (inline-args (list key) '(fixnum)))
    (c2tagbody clb ccb body)
    (wt "}")
    (unwind-exit nil)
    (close-inline-blocks)))

;; A switch on a key of any type: a jump to the first integer tag EQL to
;; the key, else to T.
(defmacro si::switch (key &rest body)
  `(tagbody
      ,@(mapcan #'(lambda (x) (when (integerp x) (list `(if (eql ,x ,key) (go ,x) nil))))
                body)
      (go t)
      ,@body
      ,@(unless (member t body) (list t))
      switch-finish-label))

(defmacro si::switch-finish () '(go switch-finish-label))

(dolist (x '((tagbody c1tagbody c1special) (go c1go c1special)
             (si::switch c1switch c1special)))
  (si::putprop (car x) (cadr x) (caddr x)))
