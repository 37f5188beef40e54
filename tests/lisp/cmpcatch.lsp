;;; The compiler's CATCH, UNWIND-PROTECT and THROW.  Each form is compiled
;;; in a fresh file with the variables of fixtures/cmpflow.lsp in sight
;;; (X, Y, Z, W objects in V1, V2, V3, V5).

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))
(load (format nil "~Afixtures/cmpflow.lsp" (directory-namestring runner:*file*)))

(:cases
 ;; A constant tag is pushed as it stands; a thrown value arrives in
 ;; vs_base[0]; a normal exit pops the frame.
 ((flow-text '(catch 'a 1) t)
  (:c "frs_push(FRS_CATCH,VV[0]); if(nlj_active) {nlj_active=FALSE;frs_pop(); vs_top=sup; V5= vs_base[0]; goto T1;} else{ frs_pop(); V5= small_fixnum(1);} T1:;"))
 ((flow-text '(catch x y z) t)
  (:c "frs_push(FRS_CATCH,(V1)); if(nlj_active) {nlj_active=FALSE;frs_pop(); vs_top=sup; V5= vs_base[0]; goto T1;} else{ frs_pop(); V5= (V3);} T1:;"))
 ;; The catcher is found before the value is computed; a variable tag is
 ;; read in place, any other tag form goes to a slot first.
 ((flow-text '(throw x y))
  (:c "{frame_ptr fr; fr=frs_sch_catch((V1)); if(fr==NULL) FEerror(\"The tag ~s is undefined.\",1,(V1)); base[0]= (V2); vs_top=(vs_base=base+0)+1; unwind(fr,(V1));}"))
 ((flow-text '(throw (if x y z) w))
  (:c "{frame_ptr fr; if(((V1))==Cnil){ goto T4;} base[0]= (V2); goto T2; T4:; base[0]= (V3); T2:; fr=frs_sch_catch(base[0]); if(fr==NULL) FEerror(\"The tag ~s is undefined.\",1,base[0]); base[1]= (V5); vs_top=(vs_base=base+1)+1; unwind(fr,base[0]);}"))
 ;; The values are kept as a list across the cleanup and pushed back; an
 ;; exit that the protect frame interrupted goes on afterwards.
 ((flow-text '(unwind-protect x y) t)
  (:c "{object tag;frame_ptr fr;object p;bool active; frs_push(FRS_PROTECT,Cnil); if(nlj_active){tag=nlj_tag;fr=nlj_fr;active=TRUE;} else{ base[1]= (V1); vs_top=(vs_base=base+1)+1; active=FALSE;} base[0]=Cnil; while(vs_base<vs_top) {base[0]=MMcons(vs_top[-1],base[0]);vs_top--;} vs_top=sup; nlj_active=FALSE;frs_pop(); vs_base=vs_top=base+1; for(p= base[0];!endp(p);p=MMcdr(p))vs_push(MMcar(p)); if(active)unwind(fr,tag);else{ vs_top=sup; V5= vs_base[0];}}"))
 ;; A RETURN-FROM or GO out of the protected form unwinds through it.
 ((flow-text '(block b (unwind-protect (return-from b 1) x)) t)
  (:c "base[0]=alloc_frame_id(); frs_push(FRS_CATCH,base[0]); if(nlj_active) {nlj_active=FALSE;frs_pop(); vs_top=sup; V5= vs_base[0]; goto T1;} else{ {object tag;frame_ptr fr;object p;bool active; frs_push(FRS_PROTECT,Cnil); if(nlj_active){tag=nlj_tag;fr=nlj_fr;active=TRUE;} else{ base[2]= small_fixnum(1); vs_top=(vs_base=base+2)+1; unwind(frs_sch(base[0]),Cnil); active=FALSE;} base[1]=Cnil; while(vs_base<vs_top) {base[1]=MMcons(vs_top[-1],base[1]);vs_top--;} vs_top=sup; nlj_active=FALSE;frs_pop(); vs_base=vs_top=base+2; for(p= base[1];!endp(p);p=MMcdr(p))vs_push(MMcar(p)); if(active)unwind(fr,tag);else{ vs_top=sup; frs_pop(); V5= vs_base[0];}} } T1:;"))
 ((flow-text '(tagbody a (unwind-protect (go a))))
  (:c "base[0]=alloc_frame_id(); frs_push(FRS_CATCH,base[0]); if(nlj_active){ nlj_active=FALSE; if(eql(nlj_tag,VV[0]))goto T3; FEerror(\"The GO tag ~s is not established.\",1,nlj_tag); } T3:; {object tag;frame_ptr fr;object p;bool active; frs_push(FRS_PROTECT,Cnil); if(nlj_active){tag=nlj_tag;fr=nlj_fr;active=TRUE;} else{ vs_base=vs_top; unwind(frs_sch(base[0]),VV[0]); active=FALSE;} base[1]=Cnil; while(vs_base<vs_top) {base[1]=MMcons(vs_top[-1],base[1]);vs_top--;} vs_top=sup; nlj_active=FALSE;frs_pop(); vs_base=vs_top=base+2; for(p= base[1];!endp(p);p=MMcdr(p))vs_push(MMcar(p)); if(active)unwind(fr,tag);else{ vs_top=sup;}} frs_pop(); goto T1; T1:;"))
 ;; A THROW's search passes the frames of other tags and stops at the
 ;; innermost catcher of its own, or first at an ERROR-SET, which takes the
 ;; jump and returns its tag.
 ((catch 'a (list (catch 'b (catch 'a (catch 'c (throw 'a 1))) 2) 3))
  (2 3))
 ((let ((f #'(lambda (tag) (throw tag 1))))
    (list (catch 'a (multiple-value-list (si::error-set (list 'funcall (list 'quote f) ''a))))
          (catch 'a (catch 'b (funcall f 'a) 2))))
  ((a) 1))
 ;; CATCH and UNWIND-PROTECT may run any code, and call setjmp.
 ((in-file (let ((compiler::*setjmps* 0) (compiler::*vars* (flow-vars)))
             (list (compiler::info-sp-change (cadr (compiler::c1expr '(catch 'a))))
                   (compiler::info-sp-change (cadr (compiler::c1expr '(unwind-protect x))))
                   (compiler::info-sp-change (cadr (compiler::c1expr '(throw 'a x))))
                   compiler::*setjmps*)))
  (t t nil 2))
 ((flow-messages '(catch) '(throw) '(throw 1) '(throw 1 2 3) '(unwind-protect))
  (";;; CATCH requires at least one argument, but only zero were supplied.
" ";;; THROW requires at least two arguments, but only zero were supplied.
" ";;; THROW requires at least two arguments, but only one was supplied.
" ";;; THROW requires at most two arguments, but three were supplied.
" ";;; UNWIND-PROTECT requires at least one argument, but only zero were supplied.
")))
