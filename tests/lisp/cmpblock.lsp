;;; The compiler's BLOCK and RETURN-FROM, TAGBODY and GO, and SWITCH, in
;;; their local, CLB and CCB ways.  Each form is compiled in a fresh file
;;; with the variables of fixtures/cmpflow.lsp in sight (X, Y, Z, W objects
;;; in V1, V2, V3, V5; K a fixnum in V4); IN-LOCAL-FUN and IN-CLOSURE stand
;;; for the body of a local function and of a closure.

(load (format nil "~Afixtures/cmp.lsp" (directory-namestring runner:*file*)))
(load (format nil "~Afixtures/cmpflow.lsp" (directory-namestring runner:*file*)))

;;; BLOCK and RETURN-FROM

(:cases
 ;; A block that nothing leaves is its body.
 ((flow-text '(block b 1) t) "\\n\\tV5= small_fixnum(1);")
 ;; A return in the same function is a store and a goto.
 ((flow-text '(block b (return-from b 2) 3) t)
  "\\n\\tV5= small_fixnum(2);\\n\\tgoto T1;\\n\\tV5= small_fixnum(3);\\nT1:;")
 ((flow-text '(block b (if x (return-from b y)) z) t)
  "\\n\\tif(((V1))==Cnil){\\n\\tgoto T2;}\\n\\tV5= (V2);\\n\\tgoto T1;\\nT2:;\\n\\tV5= (V3);\\nT1:;")
 ;; A return from a local function unwinds to the block's frame.
 ((flow-text '(block b (in-local-fun (return-from b x)) 3) t)
  "\\n\\tbase[0]=alloc_frame_id();\\n\\tfrs_push(FRS_CATCH,base[0]);\\n\\tif(nlj_active)\\n\\t{nlj_active=FALSE;frs_pop();\\n\\tvs_top=sup;\\n\\tV5= vs_base[0];\\n\\tgoto T1;}\\n\\telse{\\n\\tbase[0]= (V1);\\n\\tvs_top=(vs_base=base+0)+1;\\n\\tunwind(frs_sch(base0[0]),Cnil);\\n\\tfrs_pop();\\n\\tV5= small_fixnum(3);\\n\\t}\\nT1:;")
 ;; A return from a closure finds the frame through a closure cell before
 ;; computing its value; a return from a local function reads the same cell.
 ((flow-text '(block b (in-closure (return-from b x)) (in-local-fun (return-from b y))) t)
  "\\n\\tbase[0]=alloc_frame_id();\\n\\tbase[0]=MMcons(base[0],Cnil);\\n\\tfrs_push(FRS_CATCH,(base[0]->c.c_car));\\n\\tif(nlj_active)\\n\\t{nlj_active=FALSE;frs_pop();\\n\\tvs_top=sup;\\n\\tV5= vs_base[0];\\n\\tgoto T1;}\\n\\telse{\\n\\t{frame_ptr fr;\\n\\tfr=frs_sch((base0[0]->c.c_car));\\n\\tif(fr==NULL) FEerror(\"The block ~s is missing.\",1,VV[0]);\\n\\tbase[0]= (V1);\\n\\tvs_top=(vs_base=base+0)+1;\\n\\tunwind(fr,Cnil);}\\n\\tbase[0]= (V2);\\n\\tvs_top=(vs_base=base+0)+1;\\n\\tunwind(frs_sch((base0[0]->c.c_car)),Cnil);\\n\\tfrs_pop();\\n\\tV5= Cnil;\\n\\t}\\nT1:;")
 ;; Only a block with a frame counts as calling setjmp.
 ((in-file (let ((compiler::*setjmps* 0) (compiler::*vars* (flow-vars)))
             (compiler::c1expr '(block a (return-from a 1)))
             (compiler::c1expr '(block b (in-local-fun (return-from b 1))))
             (compiler::c1expr '(block c (in-closure (block d (return-from c 1)))))
             compiler::*setjmps*))
  2)
 ((flow-messages '(block) '(block 3 x) '(return-from 3) '(return-from b)
                 '(block b (return-from b 1 2)))
  (";;; BLOCK requires at least one argument, but only zero were supplied.
" ";;; The block name 3 is not a symbol." ";;; The block name 3 is not a symbol."
    ";;; The block B is undefined." ";;; RETURN-FROM requires at most two arguments, but three were supplied.
")))

;;; TAGBODY and GO

(:cases
 ;; A local loop: the tag's label and a goto, and no value after a last GO.
 ((flow-text '(tagbody a (go a)) t) "\\nT3:;\\n\\tgoto T3;")
 ;; Tags that nothing refers to are dropped.
 ((flow-text '(tagbody x y) t) "\\n\\tV5= Cnil;")
 ((flow-text '(tagbody a x (go b) b y) t) "\\n\\tgoto T3;\\nT3:;\\n\\tV5= Cnil;\\n\\tgoto T1;\\nT1:;")
 ;; Tags are found by EQL.
 ((flow-text '(tagbody 5000 (go 5000))) "\\nT3:;\\n\\tgoto T3;")
 ;; A GO from a local function: a frame, and one dispatch line per tag
 ;; reached by unwinding.
 ((flow-text '(tagbody a (in-local-fun (go a)) b c (go c)))
  "\\n\\tbase[0]=alloc_frame_id();\\n\\tfrs_push(FRS_CATCH,base[0]);\\n\\tif(nlj_active){\\n\\tnlj_active=FALSE;\\n\\tif(eql(nlj_tag,VV[0]))goto T3;\\n\\tFEerror(\"The GO tag ~s is not established.\",1,nlj_tag);\\n\\t}\\nT3:;\\n\\tvs_base=vs_top;\\n\\tunwind(frs_sch(base0[0]),VV[0]);\\nT4:;\\n\\tgoto T4;")
 ;; A GO from a closure puts the id in a cell; a GO from a local function
 ;; to another tag of the same tagbody then reads the id from the cell.
 ((flow-text '(tagbody a (in-local-fun (go a)) b (in-closure (go b)) c (go c)))
  "\\n\\tbase[0]=alloc_frame_id();\\n\\tbase[0]=MMcons(base[0],Cnil);\\n\\tfrs_push(FRS_CATCH,(base[0]->c.c_car));\\n\\tif(nlj_active){\\n\\tnlj_active=FALSE;\\n\\tif(eql(nlj_tag,VV[0]))goto T3;\\n\\tif(eql(nlj_tag,VV[1]))goto T4;\\n\\tFEerror(\"The GO tag ~s is not established.\",1,nlj_tag);\\n\\t}\\nT3:;\\n\\tvs_base=vs_top;\\n\\tunwind(frs_sch((base0[0]->c.c_car)),VV[0]);\\nT4:;\\n\\t{frame_ptr fr;\\n\\tfr=frs_sch((base0[0]->c.c_car));\\n\\tif(fr==NULL)FEerror(\"The GO tag ~s is missing.\",1,VV[1]);\\n\\tvs_base=vs_top;\\n\\tunwind(fr,VV[1]);}\\nT5:;\\n\\tgoto T5;")
 ;; A local loop weighs each use inside it, from the first tag through the
 ;; last form that jumps back, or through the end without a jump back.
 ((in-file (let ((compiler::*vars* (flow-vars)))
             (compiler::c1expr '(tagbody (foo y) a (foo x x) b (foo z) (go a) (foo w)))
             (mapcar #'compiler::var-register compiler::*vars*)))
  (122 1 61 0 1))
 ((in-file (let ((compiler::*vars* (flow-vars)))
             (compiler::c1expr '(tagbody (foo y) (go a) a (foo x) (foo z)))
             (mapcar #'compiler::var-register compiler::*vars*)))
  (61 1 61 0 0))
 ((flow-messages '(go) '(go a b) '(go "a") '(go a) '(tagbody (go 5001)))
  (";;; GO requires at least one argument, but only zero were supplied.
" ";;; GO requires at most one argument, but two were supplied.
" ";;; The tag name \"a\" is not a symbol nor an integer." ";;; The tag A is undefined."
    ";;; The tag 5001 is undefined.")))

;;; SWITCH

(:cases
 ;; A fixnum key: a C switch whose cases fall into their labels, with a
 ;; default for the T added.
 ((flow-text '(si::switch k 1 x 2 y (si::switch-finish)) t)
  "switch(V4){\\n\\tcase 1:\\nT3:;\\n\\tcase 2:\\nT4:;\\n\\tgoto T6;\\n\\tdefault:\\nT5:;\\nT6:;\\n\\tV5= Cnil;\\n\\tgoto T1;}\\n\\tV5= Cnil;\\nT1:;")
 ;; Any other key: EQL tests, through the macro.
 ((macroexpand-1 '(si::switch x 1 (a) 2 (b) (si::switch-finish)))
  (tagbody (if (eql 1 x) (go 1) nil) (if (eql 2 x) (go 2) nil) (go t)
     1 (a) 2 (b) (si::switch-finish) t compiler::switch-finish-label))
 ((macroexpand-1 '(si::switch x 1 (a) t (b)))
  (tagbody (if (eql 1 x) (go 1) nil) (go t) 1 (a) t (b) compiler::switch-finish-label))
 ((macroexpand-1 '(si::switch-finish)) (go compiler::switch-finish-label))
 ((in-file (let ((compiler::*vars* (flow-vars)))
             (list (car (compiler::c1expr '(si::switch x 1 y 2 z)))
                   (car (compiler::c1expr '(si::switch k 1 y 2 z))))))
  (tagbody si::switch)))
