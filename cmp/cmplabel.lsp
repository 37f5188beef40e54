;;; cmplabel.lsp: the C labels of the generated text and the leaving of
;;; everything between the current code and its exit.  *UNWIND-EXIT* lists,
;;; innermost first, what the handlers have pushed: labels, saved bind-stack
;;; tops (a fixnum n: the top is in V<n>), single special bindings
;;; (BDS-BIND), frames (FRAME), code to jump over (JUMP), the start of a
;;; self-tail-calling function (TAIL-RECURSION-MARK), the function's
;;; return (RETURN or a typed return), and value-stack frames opened inside
;;; the function (a string: the C text of the stack top of the frame they
;;; were opened in).

(in-package "COMPILER")

(defvar *exit* nil)
(defvar *unwind-exit* nil)
;; T: object temporaries and object-typed variables live in C locals, which
;; the collector's scan of the machine stack keeps alive (the rooting rule,
;; kernel/core/gc.h).  NIL puts them on the value stack instead, the form
;; for a collector that does not scan the machine stack; nothing in the
;; system binds it to NIL, and that form is no longer tested.
(defvar *c-gc* t)
(defvar *reservation-cmacro* nil)

;; A label is (n . used); it is written only once a jump to it is.
(defmacro next-label () '(cons (incf *last-label*) nil))
(defmacro next-label* () '(cons (incf *last-label*) t))
(defmacro wt-label (label)
  (let ((l (gensym)))
    `(let ((,l ,label)) (when (cdr ,l) (wt-nl1 "T" (car ,l) ":;")))))
(defmacro wt-go (label)
  (let ((l (gensym)))
    `(let ((,l ,label)) (rplacd ,l t) (wt "goto T" (car ,l) ";"))))

;; Each typed return: its representation type, the writer of a location
;; in that type, and the C type name.
(defvar *typed-returns*
  '((return-fixnum fixnum wt-fixnum-loc "int ")
    (return-int64 int64 wt-int64-loc "int64_t ")
    (return-character character wt-character-loc "unsigned char ")
    (return-short-float short-float wt-short-float-loc "float ")
    (return-long-float long-float wt-long-float-loc "double ")
    (return-object t wt-loc "object ")))

(defun restore-avma-if-saved ()
  (when (consp *inline-blocks*) (wt-nl "restore_avma; ")))

(defun unwind-bds (bds-cvar bds-bind)
  (restore-avma-if-saved)
  (when bds-cvar (wt-nl "bds_unwind(V" bds-cvar ");"))
  (dotimes (i bds-bind) (wt-nl "bds_unwind1;"))
  nil)

(defun jump-destination-p (d)
  (and (consp d) (member (car d) '(jump-true jump-false))))

;; Computed before bindings are undone: a special or global variable may be
;; among them, and a computed location may call out.
(defun value-needs-bindings-p (loc)
  (or (and (loc-head-p loc 'var) (var-p (loc-var-var loc))
           (member (var-kind (loc-var-var loc)) '(special global)))
      (and (consp loc) (member (car loc) *computed-heads*))))

;; The C text of the current frame's stack top, for the frames opened in
;; it: base<level>+VM<n> is what its sup is.
(defun frame-top-text ()
  (when *reservation-cmacro* (format nil "base~a+VM~a" *level* *reservation-cmacro*)))

;; A function's returns of one value that is in no slot of its frame go
;; to one exit at its end (SHARED-RETURN-EXIT), which stores the value in
;; the frame's first slot and frames it: each is an assignment and a jump,
;; where the stores of the value and of the stack's two pointers at every
;; return were a sixth of gcc's time over a file of list functions.
;; *SHARED-RETURN* is NIL in a function that has no such exit, else (level
;; . C variable of the value, NIL until a return uses it).
(defvar *shared-return* nil)

(defun shared-return-cvar (loc)
  (when (and *shared-return* (eq *value-to-go* 'return) (eql *level* (car *shared-return*))
             (not (eq loc 'fun-val)) (not (return-slot loc)))
    (setq *max-vs* (max *max-vs* 1))
    (base-used)
    (or (cdr *shared-return*) (setf (cdr *shared-return*) (cs-push)))))

;; The exit, where a return used it; the first value is the C result of a
;; native entry.
(defun shared-return-exit ()
  (let ((v (cdr *shared-return*)))
    (when v
      (wt-nl1 "TR:;")
      (wt-nl "base[0]=V" v ";vs_top=(vs_base=base)+1;")
      (if *twin-body* (wt-nl "return V" v ";") (wt-nl "return;")))))

;; A jump out of a value-stack frame opened inside the function (the
;; argument frames of MULTIPLE-VALUE-CALL and MULTIPLE-VALUE-PROG1) puts the
;; stack top back where the frame it lands in has it, else the next call
;; there would push its arguments over that frame's live slots.  Values
;; passed on the stack (an exit's value going to TOP) stay where they are.
(defun restore-frame-top (top &optional (values-p (eq *value-to-go* 'top)))
  (when (and top (not values-p))
    (wt-nl "vs_top=" top ";")))

(defun unwind-exit (loc &optional jump-p fname)
  (declare (ignore fname))
  (let ((*vs* *vs*) (bds-cvar nil) (bds-bind 0) (top nil))
    (when (and (eq loc 'fun-val) (not (member *value-to-go* '(return top))))
      (wt-nl)
      (reset-top))
    (cond ((loc-head-p *value-to-go* 'jump-true)
           (set-jump-true loc (loc-jump-true-label *value-to-go*))
           (when (eq loc t) (return-from unwind-exit nil)))
          ((loc-head-p *value-to-go* 'jump-false)
           (set-jump-false loc (loc-jump-false-label *value-to-go*))
           (when (eq loc nil) (return-from unwind-exit nil))))
    (dolist (ue *unwind-exit* (baboon))
      (cond
        ((consp ue)
         (cond
           ((eq ue *exit*)
            (cond ((jump-destination-p *value-to-go*) (unwind-bds bds-cvar bds-bind))
                  ((or bds-cvar (plusp bds-bind))
                   (cond ((not (value-needs-bindings-p loc))
                          (unwind-bds bds-cvar bds-bind)
                          (set-loc loc))
                         ((and (consp *value-to-go*) (eq (car *value-to-go*) 'vs))
                          (set-loc loc)
                          (unwind-bds bds-cvar bds-bind))
                         (t
                          (let ((temp (list 'cvar (cs-push))))
                            (let ((*value-to-go* temp)) (set-loc loc))
                            (unwind-bds bds-cvar bds-bind)
                            (set-loc temp)))))
                  (t (set-loc loc)))
            (when jump-p
              (restore-avma-if-saved)
              (restore-frame-top top)
              (wt-nl)
              (wt-go *exit*))
            (return nil))
           (t (setq jump-p t))))
        ((stringp ue) (setq top ue))
        ((numberp ue) (setq bds-cvar ue bds-bind 0))
        ((eq ue 'bds-bind) (incf bds-bind))
        ((eq ue 'return)
         (when (eq *exit* 'return)
           (let ((shared (shared-return-cvar loc)))
             (if shared (wt-nl "V" shared "= " loc ";") (set-loc loc))
             (unwind-bds bds-cvar bds-bind)
             (wt-nl (cond (shared "goto TR;") (*twin-body* "return vs_base[0];") (t "return;"))))
           (return nil)))
        ((eq ue 'frame)
         (when (and (consp loc) (member (car loc) *computed-heads*))
           (cond ((and (consp *value-to-go*) (eq (car *value-to-go*) 'vs))
                  (set-loc loc)
                  (setq loc *value-to-go*))
                 (t
                  (let ((temp (if *c-gc* (list 'cvar (cs-push)) (list 'vs (vs-push)))))
                    (let ((*value-to-go* temp)) (set-loc loc))
                    (setq loc temp)))))
         (wt-nl "frs_pop();"))
        ((eq ue 'tail-recursion-mark))
        ((eq ue 'jump) (setq jump-p t))
        ((assoc ue *typed-returns*)
         (let ((entry (assoc ue *typed-returns*))
               (n (incf *next-cvar*)))
           (unless (eq *exit* ue) (vesk-error))
           (wt-nl "{" (fourth entry) "V" n " = ")
           ;; A float variable returned unboxed is used up by the caller.
           (let ((check (and (float-var-loc-kind loc) (float-kind-check (second entry)))))
             (when check (wt check))
             (funcall (third entry) loc)
             (when check (wt ")")))
           (wt ";")
           (unwind-bds bds-cvar bds-bind)
           (wt-nl "VMR" *reservation-cmacro* "(V" n ")}")
           (return nil)))
        (t (baboon)))))
  nil)

(defun unwind-no-exit (exit)
  (let ((bds-cvar nil) (bds-bind 0) (top nil))
    (dolist (ue *unwind-exit* (baboon))
      (cond
        ((consp ue) (when (eq ue exit) (unwind-bds bds-cvar bds-bind) (restore-frame-top top nil) (return)))
        ((stringp ue) (setq top ue))
        ((numberp ue) (setq bds-cvar ue bds-bind 0))
        ((eq ue 'bds-bind) (incf bds-bind))
        ((or (eq ue 'return) (assoc ue *typed-returns*))
         (if (eq ue exit)
             (progn (unwind-bds bds-cvar bds-bind) (return))
             (baboon)))
        ((eq ue 'frame) (wt-nl "frs_pop();"))
        ((eq ue 'tail-recursion-mark)
         (if (eq exit 'tail-recursion-mark)
             (progn (unwind-bds bds-cvar bds-bind) (return))
             (baboon)))
        ((eq ue 'jump))
        (t (baboon)))))
  nil)

(defun tail-recursion-possible ()
  (dolist (ue *unwind-exit* (baboon))
    (cond ((eq ue 'tail-recursion-mark) (return t))
          ((or (numberp ue) (eq ue 'bds-bind) (eq ue 'frame)) (return nil))
          ((or (consp ue) (stringp ue) (eq ue 'jump)))
          (t (baboon)))))
