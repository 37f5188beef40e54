// The evaluator, lambda lists, macros and the calls between them.
#include "forms.h"

#include "interp/eval.h"

#include <vector>

namespace {

TEST(Eval, SelfEvaluatingVariablesAndCalls) {
  const eval_case cases[] = {
      {"1", "1"},
      {"\"s\"", "\"s\""},
      {":k", ":K"},
      {"nil", "NIL"},
      {"(+ 1 2)", "3"},
      {"(let ((x 1)) (+ x 2))", "3"},
      {"(let ((x 1)) (declare (special x)) x)", "1"},
      {"(let ((x 5)) ((lambda () x)))", "5"},
      {"((lambda (a b) (list a b)) 1 2)", "(1 2)"},
      {"(defun empty ()) (empty)", "NIL"},
      {"(constantp ''a)", "T"},
      {"(constantp 'a)", "NIL"},
      {"(constantp 3)", "T"},
      {"(eval '(+ 1 2))", "3"},
      {"(funcall #'+ 1 2 3)", "6"},
      {"(apply #'+ 1 2 '(3 4))", "10"},
      {"(apply #'list '())", "NIL"},
  };
  EXPECT_VALUES(cases);
}

TEST(Eval, SpecialFormsWinOverMacrosAndLocalFunctions) {
  const eval_case cases[] = {
      {"(macrolet ((when (x) ''macro)) (when t 1))", "1"},
      {"(flet ((if (a b c) 'local)) (if t 1 2))", "1"},
      {"(funcall 'when '(when t 1) nil)", "(IF T (PROGN 1))"},
  };
  EXPECT_VALUES(cases);
  lisp_error e = eval_error("(funcall 'if t 1)");
  EXPECT_STREQ(e.name, "UNDEFINED-FUNCTION");
}

TEST(Eval, EvalhookSkipsTheFormItselfOnce) {
  eval_all("(setq *hooked* nil)"
           "(defun hook (form env) (setq *hooked* (cons form *hooked*))"
           "  (evalhook form #'hook nil env))");
  EXPECT_EQ(eval_print("(evalhook '(+ 1 2) #'hook nil)"), "3");
  EXPECT_EQ(eval_print("*hooked*"), "(2 1)");
}

TEST(Eval, ApplyhookGetsFunctionArgumentsAndEnvironment) {
  // The hook runs with *APPLYHOOK* still set, so it unsets it for its own calls.
  eval_all("(defun ahook (f args env) (let ((*applyhook* nil)) (list 'hooked args)))");
  EXPECT_EQ(eval_print("(applyhook #'+ '(1 2) nil #'ahook)"), "3");
  EXPECT_EQ(eval_print("(evalhook '(+ 1 2) nil #'ahook)"), "(HOOKED (1 2))");
}

// While SYSTEM::LAMBDA-BLOCK-EXPANDED is bound, a LAMBDA-BLOCK function is
// replaced by what its value makes of it before the call.
TEST(Eval, LambdaBlockExpandedHook) {
  EXPECT_EQ(eval_all("(defun lbe (a b) (list a b))"
                     "(setq si::lambda-block-expanded"
                     "  #'(lambda (f) (setq *seen* (car f)) (cons 'si::lambda-block-expanded (cdr f))))"
                     "(prog1 (list (lbe 1 2) *seen*) (makunbound 'si::lambda-block-expanded))"),
            "((1 2) LAMBDA-BLOCK)");
}

// Unbounded recursion ends in the Lisp error of the stack that fills first.
TEST(Eval, DeepRecursionIsALispError) {
  lisp_error e = eval_error("(defun deep (n) (deep n)) (deep 1)");
  EXPECT_STREQ(e.message, "Frame stack overflow.");
  reset_stack_limits();
  e = eval_error("(defun deep-args (n) (list n (deep-args n))) (deep-args 1)");
  EXPECT_NE(e.message[0], 0);
  reset_stack_limits();
}

// An interpreted call binds its parameters and its block on the lexical
// stack; whatever keeps them past the call gets heap copies, and every view
// of a variable, the frame's own and the copies', is the same place.
TEST(Eval, CallFramesOutliveTheirCallWhenCaptured) {
  eval_all("(setq *f* nil *g* nil)"
           "(defun mk (x y) #'(lambda () (list x y)))"
           "(defun counter (n) (list #'(lambda () (setq n (1+ n))) #'(lambda () n)))"
           "(defun late (x) (tagbody (setq *f* #'(lambda () x))) (setq x 2) (list x (funcall *f*)))"
           "(defun set-in-flet (x) (flet ((set9 () (setq x 9))) (set9)) x)"
           "(defun set-by-closure (x) (setq *g* #'(lambda () (setq x 7))) (funcall *g*) x)"
           "(defun collect (n acc) (if (= n 0) acc (collect (1- n) (cons #'(lambda () n) acc))))");
  const eval_case cases[] = {
      {"(funcall (mk 1 2))", "(1 2)"},
      {"(let ((c (counter 0))) (funcall (car c)) (funcall (car c)) (funcall (cadr c)))", "2"},
      {"(late 1)", "(2 2)"},
      {"(funcall *f*)", "2"},
      {"(set-in-flet 1)", "9"},
      {"(set-by-closure 1)", "7"},
      // Deep enough that the lexical stack grows past its first piece.
      {"(let ((s 0)) (dolist (f (collect 4000 nil) s) (setq s (+ s (funcall f)))))", "8002000"},
  };
  EXPECT_VALUES(cases);
}

TEST(Eval, CallFramesLeftByExits) {
  eval_all("(defun thrower (n) (if (= n 0) (throw 'out 'done) (thrower (1- n))))"
           "(defun first-match (x) (mapc #'(lambda (y) (if (eql y x) (return-from first-match y))) '(1 2 3)) 'none)"
           "(defun returns-closure () (return-from returns-closure #'(lambda () 'inner)))"
           "(defun escaper (x) #'(lambda () (return-from escaper x)))");
  object *top = lex_stack_top;
  const eval_case cases[] = {
      {"(catch 'out (thrower 500))", "DONE"},
      {"(list (first-match 2) (first-match 5))", "(2 NONE)"},
      {"(funcall (returns-closure))", "INNER"},
      {"(catch 'out (list (thrower 3) (first-match 1)))", "DONE"},
      // The debugger's view of a block's catch frame keeps the block usable.
      {"(defun tag-seen (x) (si::frs-tag (si::frs-top)) (return-from tag-seen x)) (tag-seen 3)", "3"},
  };
  EXPECT_VALUES(cases);
  lisp_error e = eval_error("(funcall (escaper 1))");
  EXPECT_STREQ(e.message, "The block ~S is missing.");
  e = eval_error("(defun fails (a b) (car a)) (fails 1 2)");
  EXPECT_STREQ(e.name, "WRONG-TYPE-ARGUMENT");
  // Every way out gave the stack back.
  EXPECT_EQ(lex_stack_top, top);
}

// The bindings and blocks of LET, BLOCK and the iterations live on the
// lexical stack too, given back when the form ends.  The iterations assign
// their variables through the entries they keep, which closures made in
// the body must see.
TEST(Eval, ScopeBindingsOnTheLexicalStack) {
  eval_all("(defun do-closures (n) (let ((fs nil))"
           "  (do ((i 0 (1+ i))) ((= i n) (mapcar #'funcall fs)) (push #'(lambda () i) fs))))"
           "(defun dotimes-closures (n) (let ((fs nil))"
           "  (dotimes (i n) (push #'(lambda () (setq i (+ i 100))) fs)) (mapcar #'funcall fs)))"
           "(defun dolist-closures (l) (let ((fs nil) (r nil))"
           "  (dolist (x l) (push #'(lambda () x) fs) (push x r)) (list r (mapcar #'funcall fs))))"
           "(defun prog-closure () (prog ((x 1) f) (setq f #'(lambda () x))"
           "  again (setq x (+ x 1)) (if (< x 5) (go again)) (return (list x (funcall f)))))"
           "(defun block-return (x) (block b (dotimes (i 10) (if (= i x) (return-from b (list 'at i))))))"
           "(defun mvb-closure (a) (multiple-value-bind (b c) (values a 2) #'(lambda () (list a b c))))"
           "(defun let-closure (a) (let ((b (+ a 1))) #'(lambda () (list a b))))"
           "(defun let-shared (a) (let* ((b 1)) (flet ((bump () (setq b (+ b a)))) (bump) (bump)) b))"
           "(defun let-loop (n) (let ((s 0)) (dotimes (i n s) (let ((j 1)) (setq s (+ s j))))))"
           "(defun let-exit (a) (catch 'x (let ((b a)) (throw 'x (list a b)))))"
           "(let-loop 10)");
  object *top = lex_stack_top;
  object *limit = lex_stack_limit;
  const eval_case cases[] = {
      {"(funcall (let-closure 1))", "(1 2)"},
      {"(let-shared 5)", "11"},
      {"(let-loop 100000)", "100000"},
      {"(let-exit 3)", "(3 3)"},
      {"(let ((n 0)) (list (tagbody (setq n (+ n 1)) (setq n (+ n 1))) n))", "(NIL 2)"},
      {"(do-closures 3)", "(3 3 3)"},
      {"(dotimes-closures 2)", "(102 202)"},
      {"(dolist-closures '(a b))", "((B A) (NIL NIL))"},
      {"(prog-closure)", "(5 5)"},
      {"(block-return 3)", "(AT 3)"},
      {"(funcall (mvb-closure 1))", "(1 1 2)"},
  };
  EXPECT_VALUES(cases);
  EXPECT_EQ(lex_stack_top, top);
  // The loop's bindings did not pile up.
  EXPECT_EQ(lex_stack_limit, limit);
}

// FLET, LABELS and MACROLET make their functions and entries on the
// lexical stack, TAGBODY its tags and id, a lambda form in function
// position its closure.  Whatever keeps one past its scope (FUNCTION, a
// closure over the functions or tags, the apply hook, the frame
// inspector) gets a heap copy, the same one for each entry; a jump through
// a copied tag or block reaches the frame.
TEST(Eval, LocalFunctionsOnTheLexicalStack) {
  eval_all("(setq *kept* nil)"
           "(defun flet-loop (n) (let ((l nil)) (dotimes (i n l) (flet ((item (x) (* 2 x))) (push (item i) l)))))"
           "(defun labels-loop (n) (let ((s 0)) (dotimes (i n s)"
           "  (labels ((ev (k) (if (= k 0) 1 (od (1- k)))) (od (k) (if (= k 0) 0 (ev (1- k)))))"
           "    (setq s (+ s (ev i)))))))"
           "(defun lambda-loop (n) (let ((s 0)) (dotimes (i n s) (setq s ((lambda (x) (+ s x)) i)))))"
           "(defun tag-loop (n) (let ((s 0)) (dotimes (i n s) (prog ((k 0)) again (setq k (+ k 1) s (+ s 1))"
           "  (if (< k 3) (go again))))))"
           "(defun keep-fn (f args env) (setq *kept* f) (let ((*applyhook* nil)) (apply f args)))"
           "(defun own-frame () (do ((i (si::ihs-top) (1- i))) ((< i 0))"
           "  (let ((f (si::ihs-fun i))) (if (and (consp f) (eq (car f) 'lambda-block-closure))"
           "    (return (setq *kept* f))))))"
           "(defun every-vs-word () (dotimes (k (si::vs-top) t) (si::vs k)))"
           "(list (flet-loop 1) (labels-loop 6) (lambda-loop 1) (tag-loop 1))");
  object *top = lex_stack_top;
  object *limit = lex_stack_limit;
  const eval_case cases[] = {
      {"(flet-loop 3)", "(4 2 0)"},
      // Enough turns that the loops' cells, had they piled up, would have
      // grown the stack past its first piece.
      {"(length (flet-loop 10000))", "10000"},
      {"(labels-loop 6)", "3"},
      {"(lambda-loop 10000)", "49995000"},
      {"(tag-loop 10000)", "30000"},
      {"(flet ((f () 1)) (eq #'f #'f))", "T"},
      {"(funcall (flet ((f (x) (* x 2))) #'f) 3)", "6"},
      {"(let ((h (flet ((sq (x) (* x x))) #'(lambda (y) (sq y))))) (funcall h 4))", "16"},
      {"(let ((h (labels ((f (n) (if (= n 0) 0 (+ 1 (f (1- n)))))) #'(lambda () (f 5))))) (funcall h))", "5"},
      {"(funcall (labels ((ev (n) (if (= n 0) t (od (1- n)))) (od (n) (if (= n 0) nil (ev (1- n))))) #'ev) 9)",
       "NIL"},
      {"(labels ((f (n) (if (= n 0) #'f (f (1- n))))) (eq (f 3) #'f))", "T"},
      {"(let ((fs nil)) (dotimes (i 3) (macrolet ((m () 'i)) (push #'(lambda () (m)) fs))) (mapcar #'funcall fs))",
       "(3 3 3)"},
      {"(funcall ((lambda (x) #'(lambda () x)) 5))", "5"},
      // Two tags share the id, the closure's copies of their entries too.
      {"(let ((n 0)) (tagbody a (setq n (+ n 1)) (funcall #'(lambda (k) (if (< k 3) (go a) (go b))) n) b) n)",
       "3"},
      {"(let ((n 0)) (tagbody a (setq n (+ n 1)) #'(lambda () (go a)) (if (< n 3) (go a))) n)", "3"},
      {"(block b (flet ((out (x) (return-from b x))) (funcall #'(lambda () (out 7))) 8))", "7"},
      {"(flet ((f (x) (list x x))) (let ((*applyhook* #'keep-fn)) (f 4)))", "(4 4)"},
      {"(funcall *kept* 5)", "(5 5)"},
      {"(flet ((g () (own-frame) 'ok)) (g))", "OK"},
      // The frame inspector reads every word of the value stack, among them
      // the stacked closures, ids and lists, and the forms go on.
      {"(let ((n 0)) (tagbody a (labels ((f () (every-vs-word) (setq n (+ n 1)))) (f) ((lambda () (f))))"
       "  (if (< n 4) (go a))) n)",
       "4"},
      {"(funcall *kept*)", "OK"},
  };
  EXPECT_VALUES(cases);
  EXPECT_EQ(lex_stack_top, top);
  EXPECT_EQ(lex_stack_limit, limit);
}

// Those forms (but MACROLET, whose expanders are made afresh) evaluated in
// a loop make nothing on the heap: a list the loop
// builds is all it conses, so that its conses lie side by side as a
// compiled loop's do (they lay nine cells apart, behind the closure and
// the entry of each FLET).  Counted where no collection ran meanwhile.
TEST(Eval, LoopsOfLocalFunctionsConsOnlyTheirResults) {
  eval_all("(defun flet-list (n) (let ((l nil)) (dotimes (i n l) (flet ((item (x) x)) (push (item i) l)))))"
           "(defun labels-list (n) (let ((l nil)) (dotimes (i n l) (labels ((item (x) x)) (push (item i) l)))))"
           "(defun lambda-list (n) (let ((l nil)) (dotimes (i n l) (push ((lambda (x) x) i) l))))"
           "(defun tag-list (n) (let ((l nil)) (dotimes (i n l) (tagbody (push i l) end))))");
  for (const char *maker : {"flet-list", "labels-list", "lambda-list", "tag-list"}) {
    int32_t made[2];
    bool collected = false;
    for (int n : {0, 1000}) {
      std::string form = "(length (" + std::string(maker) + " " + std::to_string(n) + "))";
      int32_t gcs = tm_of(t_cons)->tm_gbccount, used = tm_of(t_cons)->tm_nused;
      EXPECT_EQ(eval_all(form.c_str()), std::to_string(n));
      made[n != 0] = tm_of(t_cons)->tm_nused - used;
      collected |= tm_of(t_cons)->tm_gbccount != gcs;
    }
    if (!collected) {
      EXPECT_EQ(made[1] - made[0], 1000) << maker;
    }
  }
}

// With the lexical stack all but full, bindings and blocks go to the heap,
// some of a frame's on the stack and the rest on the heap.
TEST(Eval, FullLexicalStackFallsBackToTheHeap) {
  eval_all("(defun fb-closure (a b c) (let ((d (+ a b c))) #'(lambda () (setq a (+ a 1)) (list a b c d))))"
           "(defun fb-loop (n) (let ((fs nil)) (do ((i 0 (1+ i))) ((= i n) (mapcar #'funcall fs))"
           "  (push #'(lambda () i) fs))))"
           "(defun fb-deep (n) (if (= n 0) (throw 'fb 'bottom) (list n (fb-deep (1- n)))))"
           "(defun fb-return (x) (block b (dolist (y '(1 2 3)) (if (eql x y) (return-from fb-return (list 'at y))))))"
           "(defun fb-local (a) (flet ((f () a) (g () (+ a 1)) (h () (+ a 2)))"
           "  (labels ((r (n) (if (= n 0) (list (f) (g) (h)) (r (1- n))))) (list (r 3) (funcall #'g)))))"
           "(defun fb-tags (n) (let ((k 0)) (tagbody a (setq k (+ k 1)) (funcall #'(lambda () (if (< k n) (go a) (go b)))) b) k))"
           "(fb-loop 1)");
  object *limit = lex_stack_limit, *end = lex_stack_end;
  ASSERT_GE(limit - lex_stack_top, 100);   // the room below is usable
  for (int room : {0, 10, 30, 50, 100}) {
    lex_stack_limit = lex_stack_end = lex_stack_top + room;
    const eval_case cases[] = {
        {"(let ((f (fb-closure 1 2 3))) (funcall f) (funcall f))", "(3 2 3 6)"},
        {"(fb-loop 3)", "(3 3 3)"},
        {"(catch 'fb (fb-deep 50))", "BOTTOM"},
        {"(list (fb-return 2) (fb-return 5))", "((AT 2) NIL)"},
        {"(fb-local 1)", "((1 2 3) 2)"},
        {"(fb-tags 3)", "3"},
    };
    EXPECT_VALUES(cases);
  }
  lex_stack_limit = limit;
  lex_stack_end = end;
}

TEST(Eval, CallFramesSeenByHooksAndSpecials) {
  eval_all("(setq *env* nil) (si::*make-special '*sp*) (setq *sp* 0) (defun sp-value () *sp*)"
           "(defun hooked (a b) (+ a b))"
           "(defun keep-env (form env) (when (eq form 'b) (setq *env* env)) (evalhook form #'keep-env nil env))"
           "(defun mixed (a *sp* c) (list a (sp-value) c))"
           "(defun declared (a b) (declare (special b)) (list a (symbol-value 'b)))"
           "(defun mixed-closure (a *sp*) #'(lambda () (list a *sp*)))");
  const eval_case cases[] = {
      {"(evalhook '(hooked 1 2) #'keep-env nil)", "3"},
      // The environment the hook kept is a heap list that outlives the call.
      {"(car *env*)", "((B 2) (A 1))"},
      {"(evalhook '(list a b) nil nil *env*)", "(1 2)"},
      {"(list (mixed 1 2 3) *sp*)", "((1 2 3) 0)"},
      {"(declared 1 2)", "(1 2)"},
      {"(funcall (mixed-closure 1 2))", "(1 0)"},
  };
  EXPECT_VALUES(cases);
}

TEST(Eval, ApplyArgumentLimit) {
  std::string list = "'(";
  for (int i = 0; i < 62; i++) list += "1 ";
  EXPECT_EQ(eval_print(("(apply #'+ 1 " + list + "))").c_str()), "63");
  lisp_error e = eval_error(("(apply #'+ 1 2 " + list + "))").c_str());
  EXPECT_STREQ(e.message, " Lisps arglist maximum surpassed");
}

TEST(Eval, Errors) {
  const error_case cases[] = {
      {"no-such-variable", "UNBOUND-VARIABLE", "The variable ~S is unbound.", "(NO-SUCH-VARIABLE)"},
      {"(no-such-function)", "UNDEFINED-FUNCTION", "The function ~S is undefined.", "(NO-SUCH-FUNCTION)"},
      {"((foo) 1)", "INVALID-FUNCTION", "~S is invalid as a function.", "((FOO))"},
      {"(funcall 3)", "INVALID-FUNCTION", "~S is invalid as a function.", "(3)"},
      {"(evalhook 1 2)", "TOO-FEW-ARGUMENTS", nullptr, nullptr},
      {"(applyhook 1 2 3 4 5 6)", "TOO-MANY-ARGUMENTS", nullptr, nullptr},
  };
  EXPECT_ERRORS(cases);
}

TEST(Lambda, KeywordRules) {
  const eval_case cases[] = {
      {"(funcall #'(lambda (&key a) a) :a 1 :a 2)", "1"},
      {"(funcall #'(lambda (&key a) a) :b 1 :allow-other-keys t)", "NIL"},
      {"(funcall #'(lambda (&key a &allow-other-keys b) (list a b)) :b 2 :c 3)", "(NIL 2)"},
      {"(funcall #'(lambda (&key ((:x y) 5 y-p)) (list y y-p)))", "(5 NIL)"},
      {"(funcall #'(lambda (&key ((:x y) 5 y-p)) (list y y-p)) :x 1)", "(1 T)"},
      {"(funcall #'(lambda (a &optional (b a) (c 3 c-p)) (list a b c c-p)) 1)", "(1 1 3 NIL)"},
      {"(funcall #'(lambda (a &rest r) (list a r)) 1 2 3)", "(1 (2 3))"},
      {"(funcall #'(lambda (&rest r &key a) (list r a)) :a 1)", "((:A 1) 1)"},
      {"(funcall #'(lambda (a &aux (b (+ a 1)) c) (list a b c)) 1)", "(1 2 NIL)"},
      {"(funcall #'(lambda () \"doc\"))", "\"doc\""},
      {"(funcall #'(lambda () \"doc\" 1))", "1"},
      {"(setq x 'global) (funcall #'(lambda (x) (declare (special x)) (symbol-value 'x)) 'dynamic)",
       "DYNAMIC"},
      {"(let ((x 1)) (let ((x 2) (y x)) y))", "1"},
      {"(let ((x 1)) (let* ((x 2) (y x)) y))", "2"},
  };
  EXPECT_VALUES(cases);
}

TEST(Lambda, Errors) {
  const error_case cases[] = {
      {"(funcall #'(lambda (&key a) a) :b 1)", "ERROR", "Other-keys are not allowed.", "()"},
      {"(funcall #'(lambda (&key a) a) :allow-other-keys nil)", "ERROR", "Other-keys are not allowed.", "()"},
      {"(funcall #'(lambda (&key a) a) :a)", "ERROR", "Keyword values are missing.", "()"},
      {"(funcall #'(lambda (&key a) a) 1 2)", "ERROR", "~S is not a keyword.", "(1)"},
      {"(funcall #'(lambda (a) a) 1 2)", "ERROR", "Expected ~S args but received ~S args", "(1 2)"},
      {"(funcall #'(lambda (a &optional b) a) 1 2 3)", "TOO-MANY-ARGUMENTS", nullptr, nullptr},
      {"(funcall #'(lambda (a &optional b) a))", "TOO-FEW-ARGUMENTS", nullptr, nullptr},
      {"(funcall #'(lambda (t) 1) 1)", "ERROR", "~S is not a variable.", "(T)"},
      {"(funcall #'(lambda (&optional (t 1)) 1))", "INVALID-VARIABLE", "~S is not a variable.", "(T)"},
      {"(funcall #'(lambda (1) 1) 1)", "INVALID-VARIABLE", "~S is not a symbol.", "(1)"},
      {"(funcall #'(lambda (&allow-other-keys) 1))", "ERROR", "Illegal lambda expression.", "()"},
      {"(funcall #'(lambda (&rest) 1))", "ERROR", "Illegal lambda expression.", "()"},
      {"(funcall #'(lambda (&rest a b) 1))", "ERROR", "Illegal lambda expression.", "()"},
      {"(funcall #'(lambda (&optional (a 1 b c)) 1))", "ERROR", "Illegal lambda expression.", "()"},
      {"(funcall #'(lambda (&key a &key) 1))", "ERROR", "Illegal lambda expression.", "()"},
      {"(funcall #'(lambda (&key ((a b))) 1))", "ERROR", "~S is not a keyword.", "(A)"},
      {"(funcall #'(lambda (&aux (a 1 2)) 1))", "ERROR", "Illegal lambda expression.", "()"},
      {"(funcall #'(lambda () (declare 1) 1))", "INVALID-FORM", "~S is an illegal declaration form.", "(1)"},
      {"(funcall '(lambda . 1))", "ERROR", "No lambda list.", "()"},
      {"(funcall #'(lambda (&aux (t 1)) 1))", "INVALID-VARIABLE", "~S is not a variable.", "(T)"},
  };
  EXPECT_ERRORS(cases);
}

// Compiled functions' keyword parsing: the tagging of key symbols must
// leave every keyword as it was, also when an error is signalled.
TEST(Lambda, ParseKeyRestoresKeywords) {
  object ka = read_form(":a"), kb = read_form(":b"), kc = read_form(":c");
  object *base = vs_top;
  for (object x : {ka, make_fixnum(1), kc, make_fixnum(3), ka, make_fixnum(9)}) vs_push(x);
  parse_key(base, 1, 1, 2, ka, kb);
  EXPECT_EQ(print_form(base[0]), "(:A 1 :C 3 :A 9)");
  EXPECT_EQ(print_form(base[1]), "1");
  EXPECT_EQ(print_form(base[2]), "NIL");
  EXPECT_EQ(base[3], Ct);
  EXPECT_EQ(base[4], Cnil);
  vs_top = base;
  lisp_error e;
  EXPECT_TRUE(signals_lisp_error(
      [&] {
        for (object x : {kc, make_fixnum(1), ka, make_fixnum(2)}) vs_push(x);
        parse_key(base, 0, 0, 2, ka, kb);
      },
      &e));
  EXPECT_STREQ(e.message, "The keyword ~S is not allowed.");
  for (object k : {ka, kb, kc}) {
    EXPECT_EQ(k->s.s_stype, stp_constant);
    EXPECT_EQ(k->s.s_dbind, k);
  }
  vs_top = base;
}

// Keys parsed after missing optionals: the slots lie past the arguments,
// and vs_top is raised over them, the missing optional's slot being NIL.
TEST(Lambda, ParseKeyAfterMissingOptionals) {
  object ka = read_form(":a");
  object *base = vs_top;
  vs_push(make_fixnum(1));
  for (int i = 1; i < 5; i++) base[i] = Ct;
  parse_key(base + 2, 1, 0, 1, ka);
  EXPECT_EQ(print_form(base[0]), "1");
  for (int i = 1; i < 5; i++) EXPECT_EQ(base[i], Cnil);
  EXPECT_EQ(vs_top, base + 5);
  vs_top = base;
}

// A few pairs are matched against a few keys directly, and many against
// many by tagging the keys: both ways give the same values and signal the
// same errors.  Each case runs with the keys :A and :B alone, and with 38
// more keys after them, which takes the other way once there are two pairs.
TEST(Lambda, ParseKeyAlikeForFewAndManyKeys) {
  struct key_case {
    const char *pairs;
    const char *values;    // of :A and :B, NONE for a key not given
    const char *message;   // or the error's, with its argument
    const char *argument;
  };
  const key_case cases[] = {
      {"(:b 2 :a 1)", "(1 2)", nullptr, nullptr},
      {"(:a 1 :b 2 :a 3 :b 4)", "(1 2)", nullptr, nullptr},
      {"(:b nil :b 2)", "(NONE NIL)", nullptr, nullptr},
      {"(:b 2 :c 3 :allow-other-keys t)", "(NONE 2)", nullptr, nullptr},
      {"(:allow-other-keys t :c 3 :allow-other-keys nil :a 1)", "(1 NONE)", nullptr, nullptr},
      {"(:c 3 :allow-other-keys nil)", nullptr, "The keyword ~S is not allowed.", ":C"},
      {"(:allow-other-keys nil :a 1)", nullptr, "The keyword ~S is not allowed.", ":ALLOW-OTHER-KEYS"},
      {"(:a 1 :d 4 :c 3 :d 5)", nullptr, "The keyword ~S is not allowed.", ":D"},
      {"(1 2 :a 1 x 3)", nullptr, "~S is not a keyword.", "X"},
      {"(:c 3 \"k\" 2)", nullptr, "~S is not a keyword.", "\"k\""},
      {"(:a 1 :b)", nullptr, "Odd number of arguments for keywords.", nullptr},
  };
  std::vector<object> keys = {make_keyword("A"), make_keyword("B")};
  const size_t few = keys.size();
  for (int i = 0; i < 38; i++) keys.push_back(make_keyword(("PAD" + std::to_string(i)).c_str()));
  for (const key_case &c : cases) {
    for (size_t n : {few, keys.size()}) {
      SCOPED_TRACE(std::string(c.pairs) + " with " + std::to_string(n) + " keys");
      object *base = vs_top;
      for (object l = read_form(c.pairs); l != Cnil; l = cdr(l)) vs_push(car(l));
      std::vector<object> values(n);
      lisp_error e;
      bool signalled = signals_lisp_error([&] { parse_keys(base, (int)n, keys.data(), values.data()); }, &e);
      vs_top = base;
      if (c.message) {
        ASSERT_TRUE(signalled);
        EXPECT_STREQ(e.message, c.message);
        if (c.argument) {
          EXPECT_EQ(print_form(e.args[0]), c.argument);
        }
      } else {
        ASSERT_FALSE(signalled) << e.message;
        std::string got = "(";
        for (size_t i = 0; i < few; i++)
          got += (i ? " " : "") + (values[i] == OBJNULL ? std::string("NONE") : print_form(values[i]));
        EXPECT_EQ(got + ")", c.values);
        for (size_t i = few; i < n; i++) EXPECT_EQ(values[i], OBJNULL);
      }
      for (object k : keys) {
        EXPECT_EQ(k->s.s_stype, stp_constant);
        EXPECT_EQ(k->s.s_dbind, k);
      }
    }
  }
}

// A compiled function with two keys, as the compiler lays its descriptor out.
struct two_key_descriptor {
  int16_t n, allow_other_keys;
  object *defaults;
  object keys[2];
};

// The calls generated code makes: the key arguments are the function's own
// trailing arguments, handed on as its va_list.
void parse_keys_as_compiled(int count, object *base, two_key_descriptor *kd, ...) {
  va_list ap;
  va_start(ap, kd);
  parse_key_new(count, base, reinterpret_cast<struct key *>(kd), ap);
  va_end(ap);
}
void parse_keys_and_rest_as_compiled(object list, int count, object *base, two_key_descriptor *kd, ...) {
  va_list ap;
  va_start(ap, kd);
  parse_key_rest(list, count, base, reinterpret_cast<struct key *>(kd), ap);
  va_end(ap);
}

TEST(Lambda, CompiledKeyParsingReadsTheCallersArguments) {
  object ka = make_keyword("A"), kb = make_keyword("B"), kc = make_keyword("C");
  object none[2] = {OBJNULL, OBJNULL};
  two_key_descriptor kd = {2, 0, none, {ka, kb}};
  object slot[2];
  // Key j lands in slot n-1-j; the leftmost of a repeated key wins; a key
  // not given keeps its default.
  parse_keys_as_compiled(6, slot, &kd, kb, make_fixnum(2), ka, make_fixnum(1), kb, make_fixnum(9));
  EXPECT_EQ(slot[1], make_fixnum(1));
  EXPECT_EQ(slot[0], make_fixnum(2));
  parse_keys_as_compiled(2, slot, &kd, kb, Ct);
  EXPECT_EQ(slot[1], OBJNULL);
  EXPECT_EQ(slot[0], Ct);
  // :ALLOW-OTHER-KEYS among the arguments, or in the descriptor.
  parse_keys_as_compiled(4, slot, &kd, kc, Ct, make_keyword("ALLOW-OTHER-KEYS"), Ct);
  EXPECT_EQ(slot[0], OBJNULL);
  kd.allow_other_keys = 1;
  parse_keys_as_compiled(2, slot, &kd, kc, Ct);
  kd.allow_other_keys = 0;
  // parse_key_rest first stores the arguments into the caller's list.
  object rest = make_cons(Cnil, make_cons(Cnil, Cnil));
  vs_push(rest);
  parse_keys_and_rest_as_compiled(rest, 2, slot, &kd, ka, make_fixnum(5));
  EXPECT_EQ(rest->c.c_car, ka);
  EXPECT_EQ(rest->c.c_cdr->c.c_car, make_fixnum(5));
  EXPECT_EQ(slot[1], make_fixnum(5));
  vs_popp;

  lisp_error e;
  EXPECT_TRUE(signals_lisp_error([&] { parse_keys_as_compiled(2, slot, &kd, kc, Ct); }, &e));
  EXPECT_STREQ(e.message, "Unrecognized key ~a");
  EXPECT_EQ(e.args[0], kc);
  EXPECT_TRUE(signals_lisp_error([&] { parse_keys_as_compiled(3, slot, &kd, ka, Ct, kb); }, &e));
  EXPECT_STREQ(e.message, "Odd number of keys");
  EXPECT_TRUE(signals_lisp_error([&] { parse_keys_as_compiled(65, slot, &kd); }, &e));
  EXPECT_STREQ(e.message, "Too plong vl");
}

TEST(Macros, ExpansionAndEnvironment) {
  const eval_case cases[] = {
      {"(macroexpand '(when a b))", "(IF A (PROGN B)) T"},
      {"(defun foo (x) x) (macroexpand '(foo 1))", "(FOO 1) NIL"},
      {"(flet ((when (x) x)) (macroexpand '(when a b) (list nil (list (list 'when 'function nil)) nil)))",
       "(WHEN A B) NIL"},
      {"(defmacro twice (x) (list 'progn x x)) (macroexpand-1 '(twice 1))", "(PROGN 1 1) T"},
      {"(defmacro m1 (x) (list 'm2 x)) (defmacro m2 (x) (list '+ x 1)) (m1 5)", "6"},
      {"(defmacro w (&whole w a &rest r) (list 'quote (list w a r))) (w 1 2 3)", "((W 1 2 3) 1 (2 3))"},
      {"(defmacro envp (&environment e) (list 'quote (null e))) (let ((x 1)) (envp))", "T"},
      {"(defmacro envp (&environment e) (list 'quote (null e))) (flet ((g () 1)) (envp))", "NIL"},
      {"(macrolet ((m (a) (list '* a 2))) (m 4))", "8"},
  };
  EXPECT_VALUES(cases);
}

TEST(Macros, MacroexpandHookSeesEveryExpansion) {
  eval_all("(setq *expansions* 0)"
           "(defun counting-hook (f form env) (setq *expansions* (+ *expansions* 1)) (funcall f form env))"
           "(defmacro m1 (x) (list 'm2 x)) (defmacro m2 (x) x)");
  EXPECT_EQ(eval_print("(progn (setq *macroexpand-hook* #'counting-hook) (prog1 (m1 5) (setq *macroexpand-hook* 'funcall)))"), "5");
  EXPECT_EQ(eval_print("*expansions*"), "2");
}

TEST(Macros, RedefiningSpecialForms) {
  // The rules of a built world; a fresh kernel lets the library give special
  // forms expanders.
  EXPECT_EQ(eval_print("si::*inhibit-macro-special*"), "NIL");
  eval_print("(setq si::*inhibit-macro-special* t)");
  lisp_error e = eval_error("(defmacro if (a) a)");
  EXPECT_STREQ(e.message, "~S, a special form, cannot be redefined.");
  make_dual_form("dual-when");
  EXPECT_EQ(eval_print("(dual-when t 1)"), "1");
  EXPECT_EQ(eval_print("(progn (defmacro dual-when (a b) (list 'quote 'new)) (dual-when t 1))"), "NEW");
  EXPECT_EQ(eval_print("(special-form-p 'dual-when)"), "NIL");
}

}  // namespace

// The debugger's hooks: a break point is a table entry whose car is the form
// itself; while a hook runs, the form has the top frame below the hook's
// and SYSTEM::*IN-BREAK-HOOK* keeps the hook's own forms from being checked.
TEST(Eval, BreakPointAndStepHooks) {
  eval_all("(defun bp-target (x) (list x 1))"
           "(setq *form* (car (cdr (cdr (cdr (symbol-function 'bp-target))))))"
           "(setq *hits* nil *steps* 0 *step-answer* nil)"
           "(defun form-frame-p ()"
           "  (do ((i (si::ihs-top) (1- i))) ((< i 1) nil)"
           "    (if (eq (si::ihs-fun i) *form*) (return t))))"
           "(defun si::*break-points* (form env)"
           "  (setq *hits* (cons (list (eq form *form*) (form-frame-p) si::*in-break-hook* (car env))"
           "                     *hits*)))"
           "(defun step-hook (form env) (setq *steps* (1+ *steps*)) *step-answer*)"
           "(setq *table* (si::make-vector t 2 nil 2 nil 0 nil))"
           "(si::aset *table* 0 nil)"
           "(si::aset *table* 1 (list *form*))");
  EXPECT_EQ(eval_print("(bp-target 5)"), "(5 1)");
  EXPECT_EQ(eval_print("*hits*"), "NIL");
  EXPECT_EQ(eval_print("(let ((si::*break-points* *table*)) (bp-target 5))"), "(5 1)");
  EXPECT_EQ(eval_print("*hits*"), "((T T T ((X 5))))");
  EXPECT_EQ(eval_print("si::*in-break-hook*"), "NIL");
  // A stepper that declines leaves the form to the table; one that stops
  // takes it.  Only the two forms of the call reach it, none of its own.
  EXPECT_EQ(eval_print("(let ((si::*break-points* *table*) (si::*break-step* 'step-hook))"
                       "  (bp-target 6))"),
            "(6 1)");
  EXPECT_EQ(eval_print("(list *steps* (length *hits*))"), "(2 2)");
  eval_all("(setq *step-answer* t)");
  EXPECT_EQ(eval_print("(let ((si::*break-points* *table*) (si::*break-step* 'step-hook))"
                       "  (bp-target 7))"),
            "(7 1)");
  EXPECT_EQ(eval_print("(list *steps* (length *hits*))"), "(4 2)");
}
