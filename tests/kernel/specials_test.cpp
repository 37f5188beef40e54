// Every special form: a table of forms with their values, and one of the
// errors each signals with the handler's arguments.
#include "forms.h"

#include "interp/eval.h"

namespace {

// Checks in one direction, from a written list of names to what is registered: each name must
// satisfy special_form_p, and the count pins the length of the list. A special form added to the
// interpreter belongs in the string and in the expected total, since nothing here looks for a
// registered form that the string leaves out.
TEST(Special, AllFiftyTwoRegistered) {
  // The adjacent literals join into one string before the reader sees it, so the space that ends
  // each piece matters: without the first one, LET* and MULTIPLE-VALUE-BIND would read as a single
  // symbol.
  const char *names =
      "(quote function setq psetq multiple-value-setq setf push pop incf decf and or let let* "
      "multiple-value-bind compiler-let flet labels macrolet if cond case when unless block "
      "return-from return loop do do* dolist dotimes tagbody prog prog* go progv progn prog1 prog2 "
      "multiple-value-call multiple-value-prog1 multiple-value-list catch unwind-protect throw "
      "defmacro defun eval-when declare locally the)";
  // The Lisp reader does the splitting, so the names arrive as symbols in one list and are looked
  // up just as they would be in source code.
  object l = read_form(names);
  int n = 0;
  // The walk stops at the first thing that is not a cons, normally the NIL that ends the list.
  // EXPECT rather than ASSERT lets the loop go on after a failure, so one run reports every
  // unregistered name.
  for (; type_of(l) == t_cons; l = cdr(l), n++) EXPECT_TRUE(special_form_p(car(l))) << print_form(car(l));
  // The five pieces of the string hold 14, 11, 15, 6 and 6 names, which makes 52. A list cut short
  // in reading would pass the loop above and be caught only by this count.
  EXPECT_EQ(n, 52);
}

// Assignment rows separate parallel from serial work: with a = 1 and b = 2, PSETQ reads both old
// values first and leaves (2 1), where a serial SETQ would leave (2 2). MULTIPLE-VALUE-SETQ gives
// NIL to a variable without a value and returns just the first value. In the row with two
// closures, both hold the same binding of x, so the 9 stored by one is what the other reads.
TEST(Special, ReferenceAndAssignment) {
  // A row may hold several forms, and the text on the right is the value of the last. RECORD
  // returns its argument and adds it to *record*, so (S I 0 4) shows the symbol, the indicator,
  // the default and then the new value evaluated in that order, each once. Since the list keeps
  // growing, every row that uses it first sets it to NIL; a row without that would see the entries
  // of earlier ones.
  const eval_case cases[] = {
      {"(quote (a . b))", "(A . B)"},
      {"'x", "X"},
      {"(flet ((f () 1)) (funcall (function f)))", "1"},
      {"(let ((x 7)) (funcall (function (lambda () x))))", "7"},
      {"(setq)", "NIL"},
      {"(setq a 1 b (+ a 1))", "2"},
      {"(setq a 1 b 2) (psetq a b b a)", "NIL"},
      {"(setq a 1 b 2) (psetq a b b a) (list a b)", "(2 1)"},
      {"(multiple-value-setq (a b c) (values 1 2))", "1"},
      {"(multiple-value-setq (a b c) (values 1 2)) (list a b c)", "(1 2 NIL)"},
      {"(let ((g (let ((x 1)) (list (function (lambda () x)) (function (lambda (v) (setq x v)))))))"
       "  (funcall (car (cdr g)) 9) (funcall (car g)))",
       "9"},
      {"(setf)", "NIL"},
      {"(let ((x 1)) (setf x 5) x)", "5"},
      {"(setq c (list 1 2)) (setf (car c) 'a (cdr c) 'b) c", "(A . B)"},
      // The place's subforms (a default too) before the value, left to right.
      {"(setq *record* nil) (setf (get (record 's) (record 'i)) (record 3)) (list (get 's 'i) *record*)",
       "(3 (S I 3))"},
      {"(setq *record* nil) (setf (get (record 's) (record 'i) (record 0)) (record 4)) (list (get 's 'i) *record*)",
       "(4 (S I 0 4))"},
      {"(setq *record* nil h (make-hash-table)) (list (setf (gethash (record 'k) h (record 0)) (record 5)) (gethash 'k h) *record*)",
       "(5 5 (K 0 5))"},
      {"(let ((x '(2))) (push 1 x))", "(1 2)"},
      {"(let ((x '(1 2))) (list (pop x) x))", "(1 (2))"},
      {"(let ((x 1)) (incf x) (incf x 10))", "12"},
      {"(let ((x 1)) (decf x) (decf x 10))", "-10"},
      {"(setq c (list 5 2)) (decf (car c) 2) c", "(3 2)"},
      {"(setq c (list 1 2)) (push 0 (car c)) c", "((0 . 1) 2)"},
      {"(setq c (list 5 2)) (incf (car c) 2) c", "(7 2)"},
      {"(setq c (list (list 5 6))) (list (pop (car c)) c)", "(5 ((6)))"},
  };
  EXPECT_VALUES(cases);
}

// A structure-access place whose test fails goes to the SETF expander with
// the values already computed: the subforms run once.
TEST(Special, SetfStructureAccessEvaluatesOnce) {
  // The first property describes MY-FIRST as element 0 of a vector, and the second gives SETF
  // another route to try when that access does not apply. Both have to be in place before the SETF
  // below is evaluated.
  eval_all("(setq *record* nil)"
           "(si:putprop 'my-first '(vector . 0) 'si:structure-access)"
           "(si:putprop 'my-first t 'si:setf-lambda)");
  // RECORD returns the symbol OBJ, which is no vector, so the structure access cannot be used and
  // the second route is taken.
  lisp_error e = eval_error("(setf (my-first (record 'obj)) (record 'val))");
  // This error is the expected end: it is the same message that a place unknown to SETF gives in
  // the Errors table, and it shows that the expander was reached.
  EXPECT_STREQ(e.message, "Where is SETF?");
  // *record* was set globally, so its contents outlast the error. Subforms evaluated again on the
  // second route would show here as (OBJ VAL OBJ VAL).
  EXPECT_EQ(eval_print("*record*"), "(OBJ VAL)");
}

// WHEN has two faces: SYMBOL-FUNCTION shows a list starting with SPECIAL, while MACRO-FUNCTION
// still finds a macro, so the two are not EQ. The value rows contrast bindings: a plain LET of v2
// is lexical and leaves the 4 in the value cell, but after *MAKE-SPECIAL the LET of sv is dynamic
// and SYMBOL-VALUE sees its 1.
TEST(Special, CellFunctions) {
  // In the m1 row one quote is used up when the macro function runs and the other when its
  // expansion is evaluated, which leaves the symbol EXPANDED.
  const eval_case cases[] = {
      {"(car (symbol-function 'if))", "SPECIAL"},
      {"(car (symbol-function 'when))", "SPECIAL"},
      {"(eq (macro-function 'when) (symbol-function 'when))", "NIL"},
      {"(null (macro-function 'when))", "NIL"},
      {"(fboundp 'if)", "T"},
      {"(special-operator-p 'let)", "T"},
      {"(setq v1 3) (list (boundp 'v1) (symbol-value 'v1))", "(T 3)"},
      {"(set 'v2 4) (let ((v2 5)) (symbol-value 'v2))", "4"},
      {"(setq v3 1) (makunbound 'v3) (boundp 'v3)", "NIL"},
      {"(si:fset 'f1 '(lambda (x) (+ x 1))) (f1 1)", "2"},
      {"(si:fset 'm1 (cons 'macro (function (lambda (f e) ''expanded)))) (m1)", "EXPANDED"},
      {"(defun f2 () 1) (fmakunbound 'f2) (fboundp 'f2)", "NIL"},
      {"(si:*make-special 'sv) (let ((sv 1)) (symbol-value 'sv))", "1"},
      {"(si:*make-constant 'cv 9) cv", "9"},
  };
  EXPECT_VALUES(cases);
}

// Scope decides most of these rows. The inner FLET function f calls the outer f and gets 1,
// whereas the LABELS function calls itself from 3 down to 0. A local function's body is also a
// block of its own name, so (f 4) leaves with 8 and never reaches the final 0. A special
// declaration makes a reference skip the lexical x and find the global value.
TEST(Special, BindingAndLocalFunctions) {
  // TWICE puts its argument form into the expansion two times, so the SETQ runs twice and n ends
  // at 2. An argument evaluated once before the call would give 1.
  const eval_case cases[] = {
      {"(let ((x 1) (y 2)) (list x y))", "(1 2)"},
      {"(let (x (y) (z 3)) (list x y z))", "(NIL NIL 3)"},
      {"(let* ((x 1) (y (+ x 1))) y)", "2"},
      {"(multiple-value-bind (a b c) (values 1 2) (list a b c))", "(1 2 NIL)"},
      {"(multiple-value-bind (a) (values 1 2) (declare (special a)) (symbol-value 'a))", "1"},
      {"(compiler-let ((cl 3)) (symbol-value 'cl))", "3"},
      {"(flet ((f () 1)) (flet ((f () (f))) (f)))", "1"},
      {"(labels ((f (n) (if (= n 0) 0 (f (- n 1))))) (f 3))", "0"},
      {"(flet ((f (x) (return-from f (* x 2)) 0)) (f 4))", "8"},
      {"(macrolet ((twice (x) (list 'progn x x))) (let ((n 0)) (twice (setq n (+ n 1))) n))", "2"},
      {"(setq x 'global) (let ((x 1)) (locally (declare (special x)) x))", "GLOBAL"},
      {"(let ((x 1)) (defun closure-f () x)) (closure-f)", "1"},
  };
  EXPECT_VALUES(cases);
}

// Several values pass through only from a last position: the final form of AND or OR and a branch
// of IF keep 2 3, while a COND clause with just a test, or an earlier OR form, is cut to its first
// value.
TEST(Special, Conditionals) {
  // CASE tries clauses in order, so a leading T clause wins over a later 5. A key of NIL is an
  // empty list of keys and matches nothing, not even NIL, which is why that row falls to the T
  // clause and gives 2.
  const eval_case cases[] = {
      {"(if t 1 2)", "1"},
      {"(if nil 1)", "NIL"},
      {"(if nil 1 (values 2 3))", "2 3"},
      {"(cond (5))", "5"},
      {"(cond ((values 1 2)))", "1"},
      {"(cond (nil 1) (t 2 3))", "3"},
      {"(cond)", "NIL"},
      {"(case 5 (t 1) (5 2))", "1"},
      {"(case nil (nil 1) (t 2))", "2"},
      {"(case 3 ((1 2) 'low) ((3 4) 'mid) (otherwise 'high))", "MID"},
      {"(case 9 ((1 2) 'low))", "NIL"},
      {"(case 'a (a))", "NIL"},
      {"(when t 1 2)", "2"},
      {"(when nil 1)", "NIL"},
      {"(when t)", "NIL"},
      {"(unless nil 1 2)", "2"},
      {"(unless t 1)", "NIL"},
      {"(and)", "T"},
      {"(and 1 (values 2 3))", "2 3"},
      {"(and 1 nil 3)", "NIL"},
      {"(or)", "NIL"},
      {"(or nil (values 2 3))", "2 3"},
      {"(or (values 1 2) 3)", "1"},
  };
  EXPECT_VALUES(cases);
}

// DO steps its variables in parallel and DO* one after the other. With j stepped to i, DO goes
// from (0, 0) to (1, 0) to (2, 1) and returns 1; DO* has already updated i when j is stepped, so
// it returns 2.
TEST(Special, BlocksAndIteration) {
  // DOTIMES keeps its count apart from the variable, so setting i to 10 in the body still gives 3
  // at the end. DOLIST has its variable at NIL when the result form runs. The bodies also take
  // tags: the jump to SKIP passes over the RETURN, which would otherwise give NO.
  const eval_case cases[] = {
      {"(block b 1 (return-from b (values 2 3)) 4)", "2 3"},
      {"(block b)", "NIL"},
      {"(block nil (return))", "NIL"},
      {"(block nil (return 5) 6)", "5"},
      {"(block a (block b (return-from a 1)) 2)", "1"},
      {"(let ((n 0)) (loop (setq n (+ n 1)) (if (= n 5) (return n))))", "5"},
      {"(do ((i 0 (1+ i))) ((= i 3) i))", "3"},
      {"(do ((i 0 (1+ i)) (j 0 i)) ((= i 2) j))", "1"},
      {"(do* ((i 0 (1+ i)) (j 0 i)) ((= i 2) j))", "2"},
      {"(do ((i 0 (1+ i))) ((= i 2)))", "NIL"},
      {"(do ((i 0 (1+ i))) (nil) (if (= i 4) (return (values i 'x))))", "4 X"},
      {"(do ((i 0 (1+ i)) (l nil)) ((= i 3) l) (declare (special l)) (setq l (cons i l)))", "(2 1 0)"},
      {"(dotimes (i 3 i) (setq i 10))", "3"},
      {"(let ((s 0)) (dotimes (i 4 s) (setq s (+ s i))))", "6"},
      {"(dolist (x '(1 2) x))", "NIL"},
      {"(let ((s nil)) (dolist (x '(1 2 3) s) (setq s (cons x s))))", "(3 2 1)"},
      {"(dolist (x '(1 2 3)) (if (= x 2) (return 'two)))", "TWO"},
      {"(dotimes (i 3) (go skip) (return 'no) skip)", "NIL"},
  };
  EXPECT_VALUES(cases);
}

// A form that is jumped over must never be evaluated: the RETURN-FROM in the first row names a
// block that does not exist and would be an error. In the row that builds r, the jump to b skips
// the push of 2 and leaves (3 1).
TEST(Special, TagbodyAndProg) {
  // PROG evaluates its initial values before binding any variable, so y gets the outer x, and
  // PROG* gives it the new 1. PROGV with fewer values than symbols leaves the extra symbols
  // without a value, hence NIL from BOUNDP.
  const eval_case cases[] = {
      {"(tagbody (go 10) (return-from nowhere 1) 10)", "NIL"},
      {"(tagbody nil)", "NIL"},
      {"(let ((n 0)) (tagbody top (setq n (+ n 1)) (if (< n 3) (go top))) n)", "3"},
      {"(let ((r nil)) (tagbody (setq r (cons 1 r)) (go b) a (setq r (cons 2 r)) b (setq r (cons 3 r))) r)",
       "(3 1)"},
      {"(prog ((x 1)) (return x))", "1"},
      {"(setq x 'outer) (prog ((x 1) (y x)) (return y))", "OUTER"},
      {"(prog* ((x 1) (y x)) (return y))", "1"},
      {"(prog () (go end) (return 1) end)", "NIL"},
      {"(progv '(a) () (boundp 'a))", "NIL"},
      {"(progv '(pa pb) '(1 2) (list (symbol-value 'pa) (symbol-value 'pb)))", "(1 2)"},
      {"(progn)", "NIL"},
      {"(progn 1 (values 2 3))", "2 3"},
      {"(prog1 (values 1 2) 3)", "1"},
      {"(prog2 1 (values 2 3) 4)", "2"},
  };
  EXPECT_VALUES(cases);
}

// Cleanup forms run from the inside out while a THROW passes, giving (INNER OUTER), and their
// values never replace those of the protected form. The value thrown is computed while the
// bindings at the THROW still hold, so sp gives IN; once the exit is done they are undone and sp
// is OUT again.
TEST(Special, ExitsAndValues) {
  // Values are printed with a space between them, and no values at all as an empty string.
  // ERROR-SET puts one value in front: NIL after a normal return, or the tag when a THROW reached
  // it. It stops that THROW, so the CATCH around it returns A and not 1.
  const eval_case cases[] = {
      {"(catch 'a 1 (throw 'a (values 2 3)) 4)", "2 3"},
      {"(setq *record* nil) (list (catch 'a (unwind-protect (throw 'a 1) (record 2))) *record*)", "(1 (2))"},
      {"(setq *record* nil)"
       "(catch 'a (unwind-protect (unwind-protect (throw 'a 1) (record 'inner)) (record 'outer)))"
       "*record*",
       "(INNER OUTER)"},
      {"(unwind-protect (values 1 2) 3)", "1 2"},
      {"(unwind-protect (values) 3)", ""},
      {"(catch 'a (si:error-set '(throw 'a 1)))", "A"},
      {"(si:error-set '(values 1 2))", "NIL 1 2"},
      {"(multiple-value-list (values))", "NIL"},
      {"(multiple-value-list (values 1 2))", "(1 2)"},
      {"(multiple-value-prog1 (values 1 2) 3)", "1 2"},
      {"(multiple-value-call #'list (values 1 2) 3 (values) (values 4 5))", "(1 2 3 4 5)"},
      {"(values)", ""},
      {"(values-list '(1 2 3))", "1 2 3"},
      {"(mapcar #'+ '(1 2 3) '(10 20))", "(11 22)"},
      {"(mapc #'car '())", "NIL"},
      {"(maplist #'(lambda (l) l) '(1 2))", "((1 2) (2))"},
      {"(mapl #'car '(1 2))", "(1 2)"},
      {"(mapcan #'(lambda (x) (and (numberp x) (list x))) '(a 1 b 2))", "(1 2)"},
      {"(mapcon #'(lambda (l) (list (length l))) '(a b c))", "(3 2 1)"},
      {"(setq sp 'out) (catch 'c (let ((sp 'in)) (declare (special sp)) (throw 'c sp)))", "IN"},
      {"(setq sp 'out) (catch 'c (progv '(sp) '(in) (throw 'c 1))) sp", "OUT"},
  };
  EXPECT_VALUES(cases);
}

// A string that opens a DEFUN body is documentation only if another form follows it. As the sole
// form it is the value of the function, so doc-g returns "doc" and has no documentation property.
TEST(Special, TopLevel) {
  // EVAL-WHEN runs its body here for EVAL but skips it when only COMPILE is listed. DEFUN returns
  // the name it defined, which is what lets its result go straight to SYMBOL-FUNCTION.
  const eval_case cases[] = {
      {"(defun doc-f (x) \"doc\" x) (get 'doc-f 'si:function-documentation)", "\"doc\""},
      {"(defun doc-g () \"doc\") (list (doc-g) (get 'doc-g 'si:function-documentation))", "(\"doc\" NIL)"},
      {"(car (symbol-function (defun plain-f () 1)))", "LAMBDA-BLOCK"},
      {"(eval-when (compile) 1)", "NIL"},
      {"(eval-when (eval load) 1 2)", "2"},
      {"(the fixnum 1)", "1"},
      {"(the (values fixnum) 1)", "1"},
      {"(the (values fixnum symbol) (values 1 'a))", "1 A"},
      {"(locally 1 2)", "2"},
  };
  EXPECT_VALUES(cases);
}

// One row or more per special form, with what the handler receives.
TEST(Special, Errors) {
  // The redefinition rules of a built world.
  eval_print("(setq si::*inhibit-macro-special* t)");
  // Rows with this message expect two handler arguments, the name of the form and the list of its
  // unevaluated arguments: (PUSH (1)) for one argument, (POP NIL) for none.
  const char *few = "Too few arguments.";
  // Rows with this message expect an empty argument list, or say nothing about it.
  const char *many = "Too many arguments.";
  // The columns are the forms, the error's name, its message and its arguments. Messages stand as
  // format strings, with ~S not yet filled in. A nullptr states no expectation, whereas "()"
  // expects an empty list. Undefined and missing differ: a block or tag is undefined if no
  // enclosing form has it, and missing if a closure still refers to it after that form has been
  // left. An empty DO end clause is an error, though the clause (nil) in BlocksAndIteration is a
  // valid test that never succeeds.
  const error_case cases[] = {
      {"(quote)", "TOO-FEW-ARGUMENTS", few, "(QUOTE NIL)"},
      {"(quote 1 2)", "TOO-MANY-ARGUMENTS", many, "()"},
      {"(function)", "TOO-FEW-ARGUMENTS", few, "(FUNCTION NIL)"},
      {"(function no-such-fn)", "UNDEFINED-FUNCTION", "The function ~S is undefined.", "(NO-SUCH-FN)"},
      {"(function when)", "UNDEFINED-FUNCTION", nullptr, "(WHEN)"},
      {"(function (lambda-block f ()))", "INVALID-FUNCTION", nullptr, "((LAMBDA-BLOCK F NIL))"},
      {"(setq x 1 y)", "INVALID-FORM", "No value for ~S.", "(Y)"},
      {"(setq t 1)", "INVALID-VARIABLE", "Cannot assign to the constant ~S.", "(T)"},
      {"(setq 1 2)", "INVALID-VARIABLE", "~S is not a symbol.", "(1)"},
      {"(psetq x)", "INVALID-FORM", "No value for ~S.", "(X)"},
      {"(multiple-value-setq (a))", "INVALID-FORM", "~S is an illegal argument to MULTIPLE-VALUE-SETQ",
       "(((A)))"},
      {"(setf x)", "INVALID-FORM", "No value for ~S.", "(X)"},
      {"(setf (car 1) 2)", "ERROR", "~S is not a cons.", "(1)"},
      {"(setf (no-such-place 1) 2)", "ERROR", "Where is SETF?", "()"},
      {"(push 1)", "TOO-FEW-ARGUMENTS", few, "(PUSH (1))"},
      {"(makunbound 'unbound-x) (push 1 unbound-x)", "UNBOUND-VARIABLE", nullptr, "(UNBOUND-X)"},
      {"(pop)", "TOO-FEW-ARGUMENTS", few, "(POP NIL)"},
      {"(pop a b)", "TOO-MANY-ARGUMENTS", many, nullptr},
      {"(incf)", "TOO-FEW-ARGUMENTS", few, "(INCF NIL)"},
      {"(decf a 1 2)", "TOO-MANY-ARGUMENTS", many, nullptr},
      {"(and (car 1))", "WRONG-TYPE-ARGUMENT", nullptr, "(1 LIST)"},
      {"(or (car 1))", "WRONG-TYPE-ARGUMENT", nullptr, "(1 LIST)"},
      {"(let)", "ERROR", "No argument to LET.", "()"},
      {"(let ((x 1 2)))", "ERROR", "Too many initial forms to the variable ~S.", "(X)"},
      {"(let ((t 1)))", "INVALID-VARIABLE", "~S is not a variable.", "(T)"},
      {"(let ((1 1)))", "INVALID-VARIABLE", "~S is not a variable.", "(1)"},
      {"(let*)", "ERROR", "No argument to LET*.", "()"},
      {"(multiple-value-bind)", "ERROR", "No argument to MULTIPLE-VALUE-BIND.", "()"},
      {"(multiple-value-bind (a))", "ERROR", "No values-form to MULTIPLE-VALUE-BIND.", "()"},
      {"(compiler-let)", "ERROR", "No argument to COMPILER-LET.", "()"},
      {"(flet)", "TOO-FEW-ARGUMENTS", few, "(FLET NIL)"},
      {"(flet ((1 ())) 1)", "ERROR", "~S~%is an illegal function definition in FLET.", "((1 NIL))"},
      {"(labels ((f)) 1)", "ERROR", "~S~%is an illegal function definition in LABELS.", "((F))"},
      {"(macrolet (m) 1)", "ERROR", "~S~%is an illegal macro definition in MACROFLET.", "(M)"},
      {"(if)", "TOO-FEW-ARGUMENTS", few, "(IF NIL)"},
      {"(if 1 2 3 4)", "TOO-MANY-ARGUMENTS", many, "()"},
      {"(cond 1)", "ERROR", "~S is an illegal COND clause.", "(1)"},
      {"(case)", "TOO-FEW-ARGUMENTS", few, "(CASE NIL)"},
      {"(case 1 2)", "ERROR", "~S is an illegal CASE clause.", "(2)"},
      {"(when)", "TOO-FEW-ARGUMENTS", few, "(WHEN NIL)"},
      {"(unless)", "TOO-FEW-ARGUMENTS", few, "(UNLESS NIL)"},
      {"(block)", "TOO-FEW-ARGUMENTS", few, "(BLOCK NIL)"},
      {"(return-from nowhere 1)", "ERROR", "The block name ~S is undefined.", "(NOWHERE)"},
      {"(return-from)", "TOO-FEW-ARGUMENTS", few, "(RETURN-FROM NIL)"},
      {"(funcall (block b (function (lambda () (return-from b 1)))))", "ERROR", "The block ~S is missing.",
       "(B)"},
      {"(return 1)", "ERROR", "The block name ~S is undefined.", "(NIL)"},
      {"(return 1 2)", "TOO-MANY-ARGUMENTS", many, nullptr},
      {"(loop (car 1))", "WRONG-TYPE-ARGUMENT", nullptr, "(1 LIST)"},
      {"(do ((i 0 (1+ i))) () (return i))", "INVALID-FORM", "The DO end-test, ~S, is illegal.", "(NIL)"},
      {"(do)", "TOO-FEW-ARGUMENTS", few, "(DO NIL)"},
      {"(do (1) (t))", "INVALID-FORM", "The index, ~S, is illegal.", "(1)"},
      {"(do ((i 0 1 2)) (t))", "ERROR", "Too many forms to the index ~S.", "(I)"},
      {"(do* ((i 0 (1+ i))) ())", "INVALID-FORM", "The DO* end-test, ~S, is illegal.", "(NIL)"},
      {"(dolist)", "TOO-FEW-ARGUMENTS", few, "(DOLIST NIL)"},
      {"(dolist (x))", "ERROR", "No listform.", "()"},
      {"(dolist x)", "ERROR", "No variable.", "()"},
      {"(dolist (x '(1) 1 2))", "ERROR", "Too many resultforms.", "()"},
      {"(dotimes (i))", "ERROR", "No countform.", "()"},
      {"(dotimes (i 'a))", "WRONG-TYPE-ARGUMENT", "~S is not of type ~S.", "(A INTEGER)"},
      {"(tagbody (car 1))", "WRONG-TYPE-ARGUMENT", nullptr, "(1 LIST)"},
      {"(go nowhere)", "ERROR", "~S is an undefined tag.", "(NOWHERE)"},
      {"(go)", "TOO-FEW-ARGUMENTS", few, "(GO NIL)"},
      {"(funcall (block nil (tagbody (return (function (lambda () (go a)))) a)))", "ERROR",
       "The tag ~S is missing.", "(A)"},
      {"(prog)", "TOO-FEW-ARGUMENTS", few, "(PROG NIL)"},
      {"(prog*)", "TOO-FEW-ARGUMENTS", few, "(PROG* NIL)"},
      {"(progv '(t) '(1))", "ERROR", "Cannot bind the constant ~S.", "(T)"},
      {"(progv '(1) '(1))", "INVALID-VARIABLE", "~S is not a symbol.", "(1)"},
      {"(progv)", "TOO-FEW-ARGUMENTS", few, "(PROGV NIL)"},
      {"(progn (car 1))", "WRONG-TYPE-ARGUMENT", nullptr, "(1 LIST)"},
      {"(prog1)", "TOO-FEW-ARGUMENTS", few, "(PROG1 NIL)"},
      {"(prog2 1)", "TOO-FEW-ARGUMENTS", few, "(PROG2 (1))"},
      {"(multiple-value-call)", "TOO-FEW-ARGUMENTS", few, "(MULTIPLE-VALUE-CALL NIL)"},
      {"(multiple-value-call 'if)", "INVALID-FUNCTION", nullptr, "(IF)"},
      {"(multiple-value-prog1)", "TOO-FEW-ARGUMENTS", few, "(MULTIPLE-VALUE-PROG1 NIL)"},
      {"(multiple-value-list)", "TOO-FEW-ARGUMENTS", few, "(MULTIPLE-VALUE-LIST NIL)"},
      {"(multiple-value-list 1 2)", "TOO-MANY-ARGUMENTS", many, nullptr},
      {"(catch)", "TOO-FEW-ARGUMENTS", few, "(CATCH NIL)"},
      {"(unwind-protect)", "TOO-FEW-ARGUMENTS", few, "(UNWIND-PROTECT NIL)"},
      {"(throw 'nowhere 1)", "ERROR", "~S is an undefined tag.", "(NOWHERE)"},
      {"(throw 'a)", "TOO-FEW-ARGUMENTS", few, "(THROW ((QUOTE A)))"},
      {"(throw 'a 1 2)", "TOO-MANY-ARGUMENTS", many, nullptr},
      {"(defmacro m)", "TOO-FEW-ARGUMENTS", few, "(DEFMACRO (M))"},
      {"(defmacro 1 ())", "INVALID-VARIABLE", "~S is not a symbol.", "(1)"},
      {"(defmacro if (x) x)", "ERROR", "~S, a special form, cannot be redefined.", "(IF)"},
      {"(defun f)", "TOO-FEW-ARGUMENTS", few, "(DEFUN (F))"},
      {"(defun f 1)", "ERROR", "~S is an illegal lambda-list.", "(1)"},
      {"(defun 1 ())", "INVALID-VARIABLE", "~S is not a symbol.", "(1)"},
      {"(defun let ())", "ERROR", "~S, a special form, cannot be redefined.", "(LET)"},
      {"(eval-when (never) 1)", "INVALID-FORM", "~S is an undefined situation for EVAL-WHEN.", "(NEVER)"},
      {"(eval-when)", "TOO-FEW-ARGUMENTS", few, "(EVAL-WHEN NIL)"},
      {"(declare (special x))", "ERROR", "DECLARE appeared in an invalid position.", "()"},
      {"(locally (car 1))", "WRONG-TYPE-ARGUMENT", nullptr, "(1 LIST)"},
      {"(the fixnum 'a)", "WRONG-TYPE-ARGUMENT", "~S is not of type ~S.", "(A FIXNUM)"},
      {"(the (values fixnum fixnum) 1)", "ERROR", "Too many return values.", "()"},
      {"(the (values fixnum) (values 1 2))", "ERROR", "Too few return values.", "()"},
      {"(the fixnum)", "TOO-FEW-ARGUMENTS", few, "(THE (FIXNUM))"},
      {"(si:fset 'foo '(special . 1))", "ERROR", "Cannot define a special form.", "()"},
      {"(si:*make-special 'pi-like) (si:*make-constant 'pi-c 3) (si:*make-special 'pi-c)", "ERROR",
       "~S is a constant.", "(PI-C)"},
      {"(si:*make-special 'sv2) (si:*make-constant 'sv2 1)", "ERROR",
       "The argument ~S to DEFCONSTANT is a special variable.", "(SV2)"},
      {"(set t 1)", "INVALID-VARIABLE", "Cannot assign to the constant ~S.", "(T)"},
      {"(makunbound t)", "INVALID-VARIABLE", "Cannot unbind the constant ~S.", "(T)"},
      {"(symbol-function 'no-such-fn)", "UNDEFINED-FUNCTION", nullptr, "(NO-SUCH-FN)"},
  };
  EXPECT_ERRORS(cases);
}

// The special-form argument errors report the whole argument list.
TEST(Special, ArgumentCountErrorsCarryTheList) {
  lisp_error e = eval_error("(if 1)");
  // The inner list is everything IF was given, here the single form 1, and not a count or the
  // argument that is lacking.
  EXPECT_EQ(error_args(e), "(IF (1))");
  // The name is also reported on its own, apart from the handler's arguments.
  EXPECT_STREQ(e.function, "IF");
}

// Forms made by make_dual_form can be unbound or redefined with the same variable set under which
// the Errors table has DEFUN of LET and DEFMACRO of IF refused. Each operation gets a name of its
// own, because the first would already have removed the special form the second needs to start
// from.
TEST(Special, RedefinitionRules) {
  // Set again here so that the result does not depend on the Errors test having run before.
  eval_print("(setq si::*inhibit-macro-special* t)");
  make_dual_form("dual-1");
  make_dual_form("dual-2");
  // Both answers must be NIL: removing only the special form and leaving another definition behind
  // would still make FBOUNDP true.
  EXPECT_EQ(eval_all("(fmakunbound 'dual-1) (list (special-form-p 'dual-1) (fboundp 'dual-1))"), "(NIL NIL)");
  // The call proves that the new function is the one used: x is bound to 1 and the body builds (FN
  // 1).
  EXPECT_EQ(eval_all("(defun dual-2 (x) (list 'fn x)) (list (special-form-p 'dual-2) (dual-2 1))"),
            "(NIL (FN 1))");
}

}  // namespace
