;;; cmpcatch.lsp: CATCH, UNWIND-PROTECT and THROW, written around the
;;; runtime's frame stack as the frame ways of blocks are: the frame is
;;; pushed, and the setjmp in frs_push returns a second time with
;;; nlj_active true when an unwind arrives.  The values of a protected form
;;; are kept in a list across its cleanup forms.

(in-package "COMPILER")

;; What the writers of the value on the stack recorded about it; its first
;; element names the function that produced it.
(defvar *top-data* nil)

(defun c1catch (args)
  (let ((info (make-info :sp-change t)))
    (incf *setjmps*)
    (when (endp args) (too-few-args 'catch 1 0))
    (let* ((tag (c1expr* (car args) info))
           (body (c1progn* (cdr args) info)))
      (make-c1-catch info tag body))))

(defun c2catch (tag body)
  (let ((*vs* *vs*))
    (let ((*value-to-go* '(push-catch-frame))) (c2expr* tag))
    (c2frame-body body nil)))

(defun set-push-catch-frame (loc)
  (wt-nl "frs_push(FRS_CATCH," loc ");"))

;; A RETURN-FROM or GO out of the protected form unwinds through the
;; protect frame, and the variables of the enclosing code that it uses
;; stay in memory: the protected form is seen across a level boundary.
(defun c1unwind-protect (args)
  (let ((info (make-info :sp-change t)))
    (incf *setjmps*)
    (when (endp args) (too-few-args 'unwind-protect 1 0))
    (let ((form (let ((*blocks* (cons 'lb *blocks*)) (*tags* (cons 'lb *tags*))
                      (*vars* (cons 'lb *vars*)))
                  (c1expr* (car args) info)))
          (cleanup (c1progn* (cdr args) info)))
      (make-c1-unwind-protect info form cleanup))))

(defun c2unwind-protect (form cleanup)
  (let* ((*vs* *vs*) (v (list 'vs (vs-push))) (top-data nil))
    (wt-nl "{object tag;frame_ptr fr;object p;bool active;")
    (wt-nl "frs_push(FRS_PROTECT,Cnil);")
    (wt-nl "if(nlj_active){tag=nlj_tag;fr=nlj_fr;active=TRUE;}")
    (wt-nl "else{")
    (let ((*value-to-go* 'top) (*top-data* nil))
      (c2expr* form)
      (setq top-data *top-data*))
    (wt-nl "active=FALSE;}")
    ;; The values, however control came here, as a list, first value first.
    (wt-nl v "=Cnil;")
    (wt-nl "while(vs_base<vs_top)")
    (wt-nl "{" v "=MMcons(vs_top[-1]," v ");vs_top--;}")
    (wt-nl)
    (reset-top)
    (wt-nl "nlj_active=FALSE;frs_pop();")
    (let ((*value-to-go* 'trash)) (c2expr* cleanup))
    (wt-nl "vs_base=vs_top=base+" *vs* ";")
    (base-used)
    (wt-nl "for(p= " v ";!endp(p);p=MMcdr(p))vs_push(MMcar(p));")
    ;; An interrupted exit goes on to its target.
    (wt-nl "if(active)unwind(fr,tag);else{")
    (unwind-exit 'fun-val nil (car top-data))
    (wt "}}")))

(defun c1throw (args)
  (let ((n (length args)))
    (when (< n 2) (too-few-args 'throw 2 n))
    (when (> n 2) (too-many-args 'throw 2 n)))
  (let* ((info (make-info))
         (tag (c1expr* (car args) info))
         (value (c1expr* (cadr args) info)))
    (make-c1-throw info tag value)))

;; The catcher is found before the value is computed.
(defun c2throw (tag value)
  (let ((*vs* *vs*))
    (wt-nl "{frame_ptr fr;")
    (let ((loc (case (c1form-kind tag)
                 (location (c1-location-loc tag))
                 (var (cons 'var (c1-var-vref tag)))
                 (t (let ((slot (list 'vs (vs-push))))
                      (let ((*value-to-go* slot)) (c2expr* tag))
                      slot)))))
      (wt-nl "fr=frs_sch_catch(" loc ");")
      (wt-nl "if(fr==NULL) FEerror(\"The tag ~s is undefined.\",1," loc ");")
      (let ((*value-to-go* 'top)) (c2expr* value))
      (wt-nl "unwind(fr," loc ");}"))))

(dolist (x '((catch c1catch c1special) (unwind-protect c1unwind-protect c1special)
             (throw c1throw c1special)))
  (si::putprop (car x) (cadr x) (caddr x)))
