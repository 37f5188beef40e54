;;; The compiler's CATCH, UNWIND-PROTECT and THROW.  Each form is compiled
;;; in a fresh file with the variables of fixtures/cmpflow.lsp in sight
;;; (X, Y, Z, W objects in V1, V2, V3, V5).

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))
(load (format nil "~Afixtures/cmpflow.lsp" (directory-namestring runner:*file*)))

(:cases
 ;; A constant tag is pushed as it stands; a thrown value arrives in
 ;; vs_base[0]; a normal exit pops the frame.
 ((flow-text '(catch 'a 1) t)
  "\\n\\tfrs_push(FRS_CATCH,VV[0]);\\n\\tif(nlj_active)\\n\\t{nlj_active=FALSE;frs_pop();\\n\\tvs_top=sup;\\n\\tV5= vs_base[0];\\n\\tgoto T1;}\\n\\telse{\\n\\tfrs_pop();\\n\\tV5= small_fixnum(1);}\\nT1:;")
 ((flow-text '(catch x y z) t)
  "\\n\\tfrs_push(FRS_CATCH,(V1));\\n\\tif(nlj_active)\\n\\t{nlj_active=FALSE;frs_pop();\\n\\tvs_top=sup;\\n\\tV5= vs_base[0];\\n\\tgoto T1;}\\n\\telse{\\n\\tfrs_pop();\\n\\tV5= (V3);}\\nT1:;")
 ;; The catcher is found before the value is computed; a variable tag is
 ;; read in place, any other tag form goes to a slot first.
 ((flow-text '(throw x y))
  "\\n\\t{frame_ptr fr;\\n\\tfr=frs_sch_catch((V1));\\n\\tif(fr==NULL) FEerror(\"The tag ~s is undefined.\",1,(V1));\\n\\tbase[0]= (V2);\\n\\tvs_top=(vs_base=base+0)+1;\\n\\tunwind(fr,(V1));}")
 ((flow-text '(throw (if x y z) w))
  "\\n\\t{frame_ptr fr;\\n\\tif(((V1))==Cnil){\\n\\tgoto T4;}\\n\\tbase[0]= (V2);\\n\\tgoto T2;\\nT4:;\\n\\tbase[0]= (V3);\\nT2:;\\n\\tfr=frs_sch_catch(base[0]);\\n\\tif(fr==NULL) FEerror(\"The tag ~s is undefined.\",1,base[0]);\\n\\tbase[1]= (V5);\\n\\tvs_top=(vs_base=base+1)+1;\\n\\tunwind(fr,base[0]);}")
 ;; The values are kept as a list across the cleanup and pushed back; an
 ;; exit that the protect frame interrupted goes on afterwards.
 ((flow-text '(unwind-protect x y) t)
  "\\n\\t{object tag;frame_ptr fr;object p;bool active;\\n\\tfrs_push(FRS_PROTECT,Cnil);\\n\\tif(nlj_active){tag=nlj_tag;fr=nlj_fr;active=TRUE;}\\n\\telse{\\n\\tbase[1]= (V1);\\n\\tvs_top=(vs_base=base+1)+1;\\n\\tactive=FALSE;}\\n\\tbase[0]=Cnil;\\n\\twhile(vs_base<vs_top)\\n\\t{base[0]=MMcons(vs_top[-1],base[0]);vs_top--;}\\n\\tvs_top=sup;\\n\\tnlj_active=FALSE;frs_pop();\\n\\tvs_base=vs_top=base+1;\\n\\tfor(p= base[0];!endp(p);p=MMcdr(p))vs_push(MMcar(p));\\n\\tif(active)unwind(fr,tag);else{\\n\\tvs_top=sup;\\n\\tV5= vs_base[0];}}")
 ;; A RETURN-FROM or GO out of the protected form unwinds through it.
 ((flow-text '(block b (unwind-protect (return-from b 1) x)) t)
  "\\n\\tbase[0]=alloc_frame_id();\\n\\tfrs_push(FRS_CATCH,base[0]);\\n\\tif(nlj_active)\\n\\t{nlj_active=FALSE;frs_pop();\\n\\tvs_top=sup;\\n\\tV5= vs_base[0];\\n\\tgoto T1;}\\n\\telse{\\n\\t{object tag;frame_ptr fr;object p;bool active;\\n\\tfrs_push(FRS_PROTECT,Cnil);\\n\\tif(nlj_active){tag=nlj_tag;fr=nlj_fr;active=TRUE;}\\n\\telse{\\n\\tbase[2]= small_fixnum(1);\\n\\tvs_top=(vs_base=base+2)+1;\\n\\tunwind(frs_sch(base[0]),Cnil);\\n\\tactive=FALSE;}\\n\\tbase[1]=Cnil;\\n\\twhile(vs_base<vs_top)\\n\\t{base[1]=MMcons(vs_top[-1],base[1]);vs_top--;}\\n\\tvs_top=sup;\\n\\tnlj_active=FALSE;frs_pop();\\n\\tvs_base=vs_top=base+2;\\n\\tfor(p= base[1];!endp(p);p=MMcdr(p))vs_push(MMcar(p));\\n\\tif(active)unwind(fr,tag);else{\\n\\tvs_top=sup;\\n\\tfrs_pop();\\n\\tV5= vs_base[0];}}\\n\\t}\\nT1:;")
 ((flow-text '(tagbody a (unwind-protect (go a))))
  "\\n\\tbase[0]=alloc_frame_id();\\n\\tfrs_push(FRS_CATCH,base[0]);\\n\\tif(nlj_active){\\n\\tnlj_active=FALSE;\\n\\tif(eql(nlj_tag,VV[0]))goto T3;\\n\\tFEerror(\"The GO tag ~s is not established.\",1,nlj_tag);\\n\\t}\\nT3:;\\n\\t{object tag;frame_ptr fr;object p;bool active;\\n\\tfrs_push(FRS_PROTECT,Cnil);\\n\\tif(nlj_active){tag=nlj_tag;fr=nlj_fr;active=TRUE;}\\n\\telse{\\n\\tvs_base=vs_top;\\n\\tunwind(frs_sch(base[0]),VV[0]);\\n\\tactive=FALSE;}\\n\\tbase[1]=Cnil;\\n\\twhile(vs_base<vs_top)\\n\\t{base[1]=MMcons(vs_top[-1],base[1]);vs_top--;}\\n\\tvs_top=sup;\\n\\tnlj_active=FALSE;frs_pop();\\n\\tvs_base=vs_top=base+2;\\n\\tfor(p= base[1];!endp(p);p=MMcdr(p))vs_push(MMcar(p));\\n\\tif(active)unwind(fr,tag);else{\\n\\tvs_top=sup;}}\\n\\tfrs_pop();\\n\\tgoto T1;\\nT1:;")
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
