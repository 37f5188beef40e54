;;; cmpblock.lsp: BLOCK and RETURN-FROM.  Each block is compiled in the
;;; cheapest of three ways that its RETURN-FROM forms allow: local (every
;;; return in the same C function: a store and a goto), CLB (a return from
;;; a local function: a catch frame whose id sits in a value-stack slot, and
;;; an unwind to it) or CCB (a return from a closure: the id in a closure
;;; cell, so that the closure can tell when the block is gone).  A block that
;;; nothing leaves is its body alone.  TAGBODY and CATCH share the frame
;;; code written here.

(in-package "COMPILER")

;; The pass-1 environment of blocks, innermost first, with the markers LB
;; (a level boundary: a local function's body, or a protected form) and CB
;; (a closure boundary).
(defvar *blocks* nil)
;; How many constructs that call setjmp pass 1 has met; a binding form
;; whose body changed it declares its C variables volatile.
(defvar *setjmps* 0)

;; REF, REF-CLB and REF-CCB say in pass 1 where returns come from; in pass
;; 2 REF-CLB is the slot of the frame id (or of the cell holding it) and
;; REF-CCB the cell's number.  EXIT and VALUE-TO-GO are the block's own
;; exit and destination; VAR the data-vector slot of its name.
(defstruct blk
  (name nil)
  (ref nil)
  (ref-clb nil)
  (ref-ccb nil)
  (exit nil)
  (value-to-go nil)
  (var nil))

(defun check-block-name (name)
  (cmpck (not (symbolp name)) "The block name ~s is not a symbol." name))

(defun c1block (args)
  (when (endp args) (too-few-args 'block 1 0))
  (check-block-name (car args))
  (let* ((blk (make-blk :name (car args) :ref nil :ref-ccb nil :ref-clb nil))
         (body (let ((*blocks* (cons blk *blocks*))) (c1progn (cdr args)))))
    (when (or (blk-ref-ccb blk) (blk-ref-clb blk)) (incf *setjmps*))
    (if (or (blk-ref blk) (blk-ref-clb blk) (blk-ref-ccb blk))
        (make-c1-block (reset-info-type (c1form-info body)) blk body)
        body)))

(defun c1return-from (args)
  (let ((n (length args)))
    (when (< n 1) (too-few-args 'return-from 1 0))
    (when (> n 2) (too-many-args 'return-from 2 n)))
  (let ((name (car args)) (ccb nil) (clb nil))
    (check-block-name name)
    (dolist (blk *blocks* (cmperr "The block ~s is undefined." name))
      (cond ((eq blk 'cb) (setq ccb t))
            ((eq blk 'lb) (setq clb t))
            ((eq (blk-name blk) name)
             (let ((value (c1expr (cadr args))))
               (cond (ccb (setf (blk-ref-ccb blk) t))
                     (clb (setf (blk-ref-clb blk) t))
                     (t (setf (blk-ref blk) t)))
               (return (make-c1-return-from (reset-info-type (c1form-info value))
                             blk clb ccb value))))))))

;;; Frames

;; Makes the frame-id slot SLOT a closure cell holding the id, in front of
;; the current environment, and returns the cell's number.
(defun wt-frame-id-cell (slot)
  (wt-nl) (wt-vs slot) (wt "=MMcons(") (wt-vs slot) (wt ",") (wt-clink) (wt ");")
  (clink slot)
  (ccb-vs-push))

;; A fresh frame id in SLOT; with CELL-P it is put in a closure cell,
;; whose number is returned.
(defun wt-frame-id (slot cell-p)
  (wt-nl) (wt-vs slot) (wt "=alloc_frame_id();")
  (when cell-p (wt-frame-id-cell slot)))

(defun wt-push-catch-frame (slot cell-p)
  (wt-nl "frs_push(FRS_CATCH,")
  (wt-frame-id-slot slot cell-p)
  (wt ");"))

;; The frame id of a block or tagbody: the slot, or the car of the cell
;; in it.
(defun wt-frame-id-slot (slot cell-p)
  (if cell-p (wt-vs* slot) (wt-vs slot)))

;; After the frame is pushed: an unwind that reaches it delivers the value
;; left at vs_base[0] and leaves; otherwise BODY runs inside the frame.
;; The else branch ends on a line of its own when NEWLINE-P.
(defun c2frame-body (body newline-p)
  (wt-nl "if(nlj_active)")
  (wt-nl "{nlj_active=FALSE;frs_pop();")
  (unwind-exit 'fun-val 'jump)
  (wt "}")
  (wt-nl "else{")
  (let ((*unwind-exit* (cons 'frame *unwind-exit*))) (c2expr body))
  (if newline-p (wt-nl "}") (wt "}")))

;;; Pass 2

(defun c2block (blk body)
  (cond ((blk-ref-ccb blk) (c2block-ccb blk body))
        ((blk-ref-clb blk) (c2block-clb blk body))
        (t (c2block-local blk body))))

(defun c2block-local (blk body)
  (setf (blk-exit blk) *exit* (blk-value-to-go blk) *value-to-go*)
  (c2expr body))

;; A block left by unwinding: its frame id in a new slot, in a closure
;; cell too when CELL-P.
(defun c2block-frame (blk body cell-p)
  (setf (blk-exit blk) *exit* (blk-value-to-go blk) *value-to-go*)
  (let ((slot (vs-push)))
    (setf (blk-ref-clb blk) slot)
    (when cell-p (setf (blk-var blk) (add-symbol (blk-name blk))))
    (let ((n (wt-frame-id slot cell-p)))
      (when cell-p (setf (blk-ref-ccb blk) n)))
    (wt-push-catch-frame slot cell-p)
    (c2frame-body body t)))

(defun c2block-clb (blk body)
  (let ((*vs* *vs*)) (c2block-frame blk body nil)))

(defun c2block-ccb (blk body)
  (let ((*vs* *vs*) (*clink* *clink*) (*ccb-vs* *ccb-vs*)) (c2block-frame blk body t)))

(defun c2return-from (blk clb ccb value)
  (cond (ccb (c2return-ccb blk value))
        (clb (c2return-clb blk value))
        (t (c2return-local blk value))))

(defun c2return-local (blk value)
  (let ((*value-to-go* (blk-value-to-go blk)) (*exit* (blk-exit blk)))
    (c2expr value)))

(defun c2return-clb (blk value)
  (let ((*value-to-go* 'top)) (c2expr* value))
  (wt-nl "unwind(frs_sch(")
  (wt-frame-id-slot (blk-ref-clb blk) (blk-ref-ccb blk))
  (wt "),Cnil);"))

;; The frame is looked up before the value is computed.
(defun c2return-ccb (blk value)
  (wt-nl "{frame_ptr fr;")
  (wt-nl "fr=frs_sch(") (wt-ccb-vs (blk-ref-ccb blk)) (wt ");")
  (wt-nl "if(fr==NULL) FEerror(\"The block ~s is missing.\",1,VV[" (blk-var blk) "]);")
  (let ((*value-to-go* 'top)) (c2expr* value))
  (wt-nl "unwind(fr,Cnil);}"))

(dolist (x '((block c1block c1special) (return-from c1return-from c1special)))
  (si::putprop (car x) (cadr x) (caddr x)))
