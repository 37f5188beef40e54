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
 ((flow-text '(block b 1) t) (:c "V5= small_fixnum(1);"))
 ;; A return in the same function is a store and a goto.
 ((flow-text '(block b (return-from b 2) 3) t)
  (:c "V5= small_fixnum(2); goto T1; V5= small_fixnum(3); T1:;"))
 ((flow-text '(block b (if x (return-from b y)) z) t)
  (:c "if(((V1))==Cnil){ goto T2;} V5= (V2); goto T1; T2:; V5= (V3); T1:;"))
 ;; A return from a local function unwinds to the block's frame.
 ((flow-text '(block b (in-local-fun (return-from b x)) 3) t)
  (:c "base[0]=alloc_frame_id(); frs_push(FRS_CATCH,base[0]); if(nlj_active) {nlj_active=FALSE;frs_pop(); vs_top=sup; V5= vs_base[0]; goto T1;} else{ base[0]= (V1); vs_top=(vs_base=base+0)+1; unwind(frs_sch(base0[0]),Cnil); frs_pop(); V5= small_fixnum(3); } T1:;"))
 ;; A return from a closure finds the frame through a closure cell before
 ;; computing its value; a return from a local function reads the same cell.
 ((flow-text '(block b (in-closure (return-from b x)) (in-local-fun (return-from b y))) t)
  (:c "base[0]=alloc_frame_id(); base[0]=MMcons(base[0],Cnil); frs_push(FRS_CATCH,(base[0]->c.c_car)); if(nlj_active) {nlj_active=FALSE;frs_pop(); vs_top=sup; V5= vs_base[0]; goto T1;} else{ {frame_ptr fr; fr=frs_sch((base0[0]->c.c_car)); if(fr==NULL) FEerror(\"The block ~s is missing.\",1,VV[0]); base[0]= (V1); vs_top=(vs_base=base+0)+1; unwind(fr,Cnil);} base[0]= (V2); vs_top=(vs_base=base+0)+1; unwind(frs_sch((base0[0]->c.c_car)),Cnil); frs_pop(); V5= Cnil; } T1:;"))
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
 ((flow-text '(tagbody a (go a)) t) (:c "T3:; goto T3;"))
 ;; Tags that nothing refers to are dropped.
 ((flow-text '(tagbody x y) t) (:c "V5= Cnil;"))
 ((flow-text '(tagbody a x (go b) b y) t) (:c "goto T3; T3:; V5= Cnil; goto T1; T1:;"))
 ;; Tags are found by EQL.
 ((flow-text '(tagbody 5000 (go 5000))) (:c "T3:; goto T3;"))
 ;; A GO from a local function: a frame, and one dispatch line per tag
 ;; reached by unwinding.
 ((flow-text '(tagbody a (in-local-fun (go a)) b c (go c)))
  (:c "base[0]=alloc_frame_id(); frs_push(FRS_CATCH,base[0]); if(nlj_active){ nlj_active=FALSE; if(eql(nlj_tag,VV[0]))goto T3; FEerror(\"The GO tag ~s is not established.\",1,nlj_tag); } T3:; vs_base=vs_top; unwind(frs_sch(base0[0]),VV[0]); T4:; goto T4;"))
 ;; A GO from a closure puts the id in a cell; a GO from a local function
 ;; to another tag of the same tagbody then reads the id from the cell.
 ((flow-text '(tagbody a (in-local-fun (go a)) b (in-closure (go b)) c (go c)))
  (:c "base[0]=alloc_frame_id(); base[0]=MMcons(base[0],Cnil); frs_push(FRS_CATCH,(base[0]->c.c_car)); if(nlj_active){ nlj_active=FALSE; if(eql(nlj_tag,VV[0]))goto T3; if(eql(nlj_tag,VV[1]))goto T4; FEerror(\"The GO tag ~s is not established.\",1,nlj_tag); } T3:; vs_base=vs_top; unwind(frs_sch((base0[0]->c.c_car)),VV[0]); T4:; {frame_ptr fr; fr=frs_sch((base0[0]->c.c_car)); if(fr==NULL)FEerror(\"The GO tag ~s is missing.\",1,VV[1]); vs_base=vs_top; unwind(fr,VV[1]);} T5:; goto T5;"))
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
  (:c "switch(V4){ case 1: T3:; case 2: T4:; goto T6; default: T5:; T6:; V5= Cnil; goto T1;} V5= Cnil; T1:;"))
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
