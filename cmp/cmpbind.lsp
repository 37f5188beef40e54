;;; cmpbind.lsp: giving a variable its initial value in pass 2, once the
;;; binding form has decided where it lives: from its own value-stack slot
;;; (a parameter), from a location, or from an init form compiled here.  A
;;; special binding is recorded on *UNWIND-EXIT* after its value is stored,
;;; so that leaving the form undoes it.

(in-package "COMPILER")

;; Boxes a captured variable's value, already in its slot, into a closure
;; cell consed onto the current environment; the slot becomes the new
;; environment.
(defun capture-var (var)
  (let ((slot (var-ref var)))
    (wt-nl) (wt-vs slot) (wt "=MMcons(") (wt-vs slot) (wt ",") (wt-clink) (wt ");")
    (finish-capture var)))

(defun finish-capture (var)
  (clink (var-ref var))
  (setf (var-ref-ccb var) (ccb-vs-push)))

(defun bds-bound ()
  (push 'bds-bind *unwind-exit*))

(defun down-index (var)
  (let ((i (var-loc var)))
    (unless (typep i 'fixnum) (vesk-error))
    i))

(defun c2bind (var)
  (let ((n (var-loc var)) (slot (var-ref var)))
    (case (var-kind var)
      (lexical (when (var-ref-ccb var) (capture-var var)))
      (special (wt-nl "bds_bind(VV[" n "],") (wt-vs slot) (wt ");") (bds-bound))
      (down (wt-nl "base0[" (down-index var) "]=") (wt-vs slot) (wt ";"))
      (integer (wt-nl "SETQ_IO(V" n ",V" n "alloc,(") (wt-vs slot) (wt "));"))
      ((object dual) (wt-nl "V" n "=(") (wt-vs slot) (wt ");"))
      ((fixnum int64 character long-float short-float complex-long-float)
       (wt-nl "V" n "="
              (cdr (assoc (var-kind var) '((fixnum . "fix") (int64 . "CMPint64") (character . "char_code")
                                            (long-float . "CMPlf_of") (short-float . "CMPsf_of")
                                            (complex-long-float . "cd_of"))))
              "(")
       (wt-vs slot) (wt ");"))
      (t (baboon)))))

(defun c2bind-loc (var loc)
  (let ((n (var-loc var)) (slot (var-ref var)))
    (case (var-kind var)
      (lexical
       (cond ((var-ref-ccb var)
              (wt-nl) (wt-vs slot) (wt "=MMcons(" loc ",") (wt-clink) (wt ");")
              (finish-capture var))
             (t (wt-nl) (wt-vs slot) (wt "= " loc ";"))))
      (special (wt-nl "bds_bind(VV[" n "]," loc ");") (bds-bound))
      (down (wt-nl "base0[" (down-index var) "]=" loc ";"))
      (integer (set-integer-var loc n var))
      (dual (set-dual-var loc var))
      ((object fixnum int64 character long-float short-float complex-long-float)
       (wt-c-var-store var loc t))
      (t (wt-nl "V" n "= ") (baboon) (wt ";")))))

(defun c2bind-init (var form)
  (let ((kind (var-kind var)))
    (case kind
      (lexical
       (let ((*value-to-go* (list 'vs (var-ref var)))) (c2expr* form))
       (when (var-ref-ccb var) (capture-var var)))
      (special
       (let ((*value-to-go* (list 'bds-bind (var-loc var)))) (c2expr* form))
       (bds-bound))
      (down
       (let ((*value-to-go* (list 'down (down-index var)))) (c2expr* form)))
      ((object fixnum int64 character long-float short-float complex-long-float integer dual)
       (let ((*value-to-go* (list 'var var nil))) (c2expr* form)))
      (t (baboon)))))

(defun set-bds-bind (loc slot)
  (wt-nl "bds_bind(VV[" slot "]," loc ");"))

