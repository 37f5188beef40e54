;;; cmpmap.lsp: the list-mapping functions as C loops.  One C variable per
;;; list walks it; the mapped function is called through the ordinary call
;;; machinery at each position; MAPCAR and MAPLIST collect the values in a
;;; list built in place, MAPCAN and MAPCON splice them, MAPC and MAPL
;;; discard them and return their first list.

(in-package "COMPILER")

(defun c1map-functions (name car-p args &aux funob info)
  (when (or (endp args) (endp (cdr args))) (too-few-args 'map-function 2 (length args)))
  (setq funob (c1funob (car args)))
  (setq info (copy-info (c1form-info funob)))
  (make-c1form name info funob car-p (c1args (cdr args) info)))

(defun c1mapcar (args) (c1map-functions 'mapcar t args))
(defun c1maplist (args) (c1map-functions 'mapcar nil args))
(defun c1mapc (args) (c1map-functions 'mapc t args))
(defun c1mapl (args) (c1map-functions 'mapc nil args))
(defun c1mapcan (args) (c1map-functions 'mapcan t args))
(defun c1mapcon (args) (c1map-functions 'mapcan nil args))

;; A list held in a variable that calling FUNOB may assign is walked from
;; a copy of its value taken before the loop.
(defun push-changed-vars (locs funob)
  (let ((out nil))
    (dolist (loc locs (nreverse out))
      (if (and (loc-head-p loc 'var)
               (args-info-changed-vars (loc-var-var loc) (list funob)))
          (let ((temp (list 'vs (vs-push))))
            (wt-nl temp "= " loc ";")
            (push temp out))
          (push loc out)))))

;; The test of the handles joined by "||": unsafe code compares with Cnil,
;; safe code asks endp.  ADVANCE first steps each handle to its cdr.
(defun wt-map-end-test (handles advance)
  (wt-nl "if(")
  (do ((l handles (cdr l)) (first t nil))
      ((endp l))
    (let ((h (car l)))
      (unless first (wt "||"))
      (cond ((and *safe-compile* advance) (wt "endp(" h "=MMcdr(" h "))"))
            (*safe-compile* (wt "endp(" h ")"))
            (advance (wt "(" h "=MMcdr(" h "))==Cnil"))
            (t (wt h "==Cnil")))))
  (wt "){"))

;; The loop of all three ways of combining results.  KIND is MAPCAR
;; (collect), MAPCAN (splice) or MAPC (discard).
(defun c2map (kind funob car-p args)
  (let* ((*vs* *vs*) (*inline-blocks* 0)
         (loop-label (next-label*))
         (collect (not (eq kind 'mapc)))
         (value-loc (and collect (list 'vs (vs-push))))
         (handy (and collect (list 'cvar (next-cvar))))
         (handles (mapcar #'(lambda (x) (declare (ignore x)) (list 'cvar (next-cvar))) args))
         (loc (save-funob funob))
         (locs (push-changed-vars (inline-args args (mapcar #'(lambda (x) (declare (ignore x)) t) args))
                                  funob))
         (first-list (car locs)))
    (if collect (wt-nl "{object " handy ";") (wt-nl "{"))
    (mapc #'(lambda (h l) (wt-nl "object " h "= " l ";")) handles locs)
    (wt-map-end-test handles nil)
    (unwind-exit (if collect nil first-list) 'jump)
    (wt "}")
    (when collect (wt-nl value-loc "=" handy "=MMcons(Cnil,Cnil);"))
    (wt-label loop-label)
    (let* ((*value-to-go* (case kind
                            (mapcar (list 'car (cadr handy)))
                            (mapcan (list 'cdr (cadr handy)))
                            (t 'trash)))
           (*exit* (next-label))
           (*unwind-exit* (cons *exit* *unwind-exit*)))
      (c2funcall funob
                 (mapcar #'(lambda (h) (make-c1-location *info* (if car-p (list 'car (cadr h)) h)))
                         handles)
                 loc)
      (wt-label *exit*))
    (when (eq kind 'mapcan)
      (if *safe-compile*
          (wt-nl "while(!endp(MMcdr(" handy ")))" handy "=MMcdr(" handy ");")
          (wt-nl "while(MMcdr(" handy ")!=Cnil)" handy "=MMcdr(" handy ");")))
    (wt-map-end-test handles t)
    (case kind
      (mapcar (unwind-exit value-loc 'jump))
      (mapcan (wt-nl value-loc "=" value-loc "->c.c_cdr;")
              (unwind-exit value-loc 'jump))
      (t (unwind-exit first-list 'jump)))
    (wt "}")
    (when (eq kind 'mapcar) (wt-nl handy "=MMcdr(" handy ")=MMcons(Cnil,Cnil);"))
    (wt-nl)
    (wt-go loop-label)
    (wt "}")
    (close-inline-blocks)))

(defun c2mapcar (funob car-p args) (c2map 'mapcar funob car-p args))
(defun c2mapc (funob car-p args) (c2map 'mapc funob car-p args))
(defun c2mapcan (funob car-p args) (c2map 'mapcan funob car-p args))

(dolist (x '((mapcar c1mapcar) (maplist c1maplist) (mapc c1mapc) (mapl c1mapl)
             (mapcan c1mapcan) (mapcon c1mapcon)))
  (si::putprop (car x) (cadr x) 'c1))
