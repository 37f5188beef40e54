;;; The mapping functions as C loops: the c1 forms, and the loop text of
;;; each way of combining results, in unsafe and safe code.  The call of
;;; the mapped function is shown by a stand-in that names its arguments.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))

(unless (fboundp 'compiler::c1funob)
  (defun compiler::c1funob (fun)
    (list 'compiler::call-global (compiler::make-info :sp-change t) (cadr fun))))
(unless (fboundp 'compiler::inline-args)
  (defun compiler::inline-args (forms types &optional fun)
    (declare (ignore types fun))
    (mapcar #'caddr forms)))
(unless (fboundp 'compiler::close-inline-blocks)
  (defun compiler::close-inline-blocks ()
    (dotimes (i compiler::*inline-blocks*) (compiler::wt "}"))))
(unless (fboundp 'compiler::args-info-changed-vars)
  (defun compiler::args-info-changed-vars (var forms)
    (some #'(lambda (f) (member var (compiler::info-changed-vars (cadr f)))) forms)))

;; The call: its arguments, and the value delivered from vs_base.
(defun compiler::save-funob (funob) (declare (ignore funob)) nil)
(defun compiler::c2funcall (funob args &optional loc info)
  (declare (ignore loc info))
  (compiler::wt-nl "call " (string-downcase (caddr funob)) "(")
  (compiler::wt-list (mapcar #'caddr args))
  (compiler::wt ");")
  (compiler::unwind-exit 'compiler::fun-val))

(defvar *l* nil)
(defvar *m* nil)

(defun loc (l) (list 'compiler::location (compiler::make-info) l))
(defun funob (name) (list 'compiler::call-global (compiler::make-info) name))

;; The loop of KIND over the lists in LOCS, its value going to DEST.
(defun loop-text (kind car-p locs &key safe (dest ''compiler::trash))
  (c-text (let* ((compiler::*next-cvar* 0) (compiler::*last-label* 5)
                 (compiler::*vs* 4) (compiler::*safe-compile* safe)
                 (compiler::*exit* (compiler::next-label))
                 (compiler::*unwind-exit* (list compiler::*exit*))
                 (compiler::*value-to-go* (eval dest)))
            (funcall (get kind 'compiler::c2) (funob 'f) car-p (mapcar #'loc locs))
            (compiler::wt-label compiler::*exit*))))

(:cases
 ((in-file (let ((c (compiler::c1expr '(mapcar #'f *l* *m*))))
             (list (car c) (caddr (caddr c)) (cadddr c) (length (car (cddddr c)))
                   (compiler::info-sp-change (cadr c)))))
  (mapcar f t 2 t))
 ((in-file (mapcar #'(lambda (f) (let ((c (compiler::c1expr f))) (list (car c) (cadddr c))))
                   '((maplist #'f *l*) (mapc #'f *l*) (mapl #'f *l*) (mapcan #'f *l*) (mapcon #'f *l*))))
  ((mapcar nil) (mapc t) (mapc nil) (mapcan t) (mapcan nil)))
 ((in-file (runner:output-of (compiler::c1expr '(mapcar #'f)) (compiler::c1expr '(mapc))))
  ";;; COMPILER::MAP-FUNCTION requires at least two arguments, but only one was supplied.
;;; COMPILER::MAP-FUNCTION requires at least two arguments, but only zero were supplied.
"))

(:cases
 ;; The loop of the example: two lists in unsafe code, collecting.
 ((loop-text 'mapcar t '((compiler::vv 1) (compiler::vv 2)) :dest ''(compiler::cvar 9))
  (:c "{object V1; object V2= VV[1]; object V3= VV[2]; if(V2==Cnil||V3==Cnil){ V9= Cnil; goto T6;} base[4]=V1=MMcons(Cnil,Cnil); T7:; call f((V2->c.c_car),(V3->c.c_car)); vs_top=sup; (V1->c.c_car)= vs_base[0]; if((V2=MMcdr(V2))==Cnil||(V3=MMcdr(V3))==Cnil){ V9= base[4]; goto T6;} V1=MMcdr(V1)=MMcons(Cnil,Cnil); goto T7;} T6:;"))
 ;; MAPLIST passes the tails; safe code asks endp.
 ((loop-text 'mapcar nil '((compiler::vv 1)) :safe t)
  (:c "{object V1; object V2= VV[1]; if(endp(V2)){ goto T6;} base[4]=V1=MMcons(Cnil,Cnil); T7:; call f(V2); vs_top=sup; (V1->c.c_car)= vs_base[0]; if(endp(V2=MMcdr(V2))){ goto T6;} V1=MMcdr(V1)=MMcons(Cnil,Cnil); goto T7;} T6:;"))
 ;; MAPC returns its first list.
 ((loop-text 'mapc t '((compiler::vv 1) (compiler::vv 2)) :dest ''(compiler::cvar 9))
  (:c "{ object V1= VV[1]; object V2= VV[2]; if(V1==Cnil||V2==Cnil){ V9= VV[1]; goto T6;} T7:; call f((V1->c.c_car),(V2->c.c_car)); vs_top=sup; if((V1=MMcdr(V1))==Cnil||(V2=MMcdr(V2))==Cnil){ V9= VV[1]; goto T6;} goto T7;} T6:;"))
 ;; MAPCAN splices each value and drops the dummy head at the end.
 ((loop-text 'mapcan t '((compiler::vv 1)) :dest ''(compiler::cvar 9))
  (:c "{object V1; object V2= VV[1]; if(V2==Cnil){ V9= Cnil; goto T6;} base[4]=V1=MMcons(Cnil,Cnil); T7:; call f((V2->c.c_car)); vs_top=sup; (V1->c.c_cdr)= vs_base[0]; while(MMcdr(V1)!=Cnil)V1=MMcdr(V1); if((V2=MMcdr(V2))==Cnil){ base[4]=base[4]->c.c_cdr; V9= base[4]; goto T6;} goto T7;} T6:;"))
 ((loop-text 'mapcan nil '((compiler::vv 1)) :safe t :dest ''(compiler::cvar 9))
  (:c "{object V1; object V2= VV[1]; if(endp(V2)){ V9= Cnil; goto T6;} base[4]=V1=MMcons(Cnil,Cnil); T7:; call f(V2); vs_top=sup; (V1->c.c_cdr)= vs_base[0]; while(!endp(MMcdr(V1)))V1=MMcdr(V1); if(endp(V2=MMcdr(V2))){ base[4]=base[4]->c.c_cdr; V9= base[4]; goto T6;} goto T7;} T6:;")))

;; A list in a variable that the mapped function assigns is walked from a
;; copy taken before the loop; other lists are walked in place.
(:cases
 ((let* ((x (compiler::make-var :name 'x :kind 'compiler::lexical :ref '(0 . 2)))
         (y (compiler::make-var :name 'y :kind 'compiler::lexical :ref '(0 . 3)))
         (f (list 'compiler::ordinary (compiler::make-info :changed-vars (list x)) nil))
         (locs nil))
    (list (c-text (let ((compiler::*vs* 4))
                    (setq locs (compiler::push-changed-vars
                                (list (list 'compiler::var x nil) (list 'compiler::var y nil) '(compiler::vv 1))
                                f))))
          (car locs) (cddr locs) (eq (car (cadr locs)) 'compiler::var)))
  (:c ("base[4]= base[2];" (compiler::vs (0 . 4)) ((compiler::vv 1)) t))))
