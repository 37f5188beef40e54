;;; cmpprop.lsp: every property the compiler keeps on symbols, what it
;;; means, which files set it and which read it, and whether a new global
;;; definition of the symbol drops it.  A property is dropped when it tells
;;; how to compile a call of the symbol's old definition: a handler that
;;; open-codes it, a C entry or template standing for it, the types of its
;;; arguments and value.  Declarations the user made (proclamations,
;;; NOTINLINE) and properties of kinds of c1 forms and locations are kept.
;;; The dropped ones carry COMPILER-PROP, which the runtime's
;;; CLEAR-COMPILER-PROPERTIES (cmputil.lsp) looks for.

(in-package "COMPILER")

;; Each row: the indicator, T when a redefinition drops it, its meaning,
;; the files that set it, the files that read it.
(defparameter *compiler-properties*
  '(;; Pass-1 dispatch, on the head symbol of a form (cmpeval.lsp C1SYMBOL-FUN).
    (c1special t "handler of a special form: (handler args)"
     "cmpeval cmpblock cmpcatch cmpflet cmpif cmplet cmpmulti cmpspecial cmptag cmpvar" "cmpeval")
    (co1special t "handler of DO, DO*, PROG, PROG*, DOTIMES: (handler fname args), NIL to go on"
     "cmpfun cmpdotimes" "cmpeval")
    (co1 t "open-coder tried when inline is possible: (handler fname args), NIL to go on"
     "cmpfun cmpword, DEFSTRUCT for its predicates" "cmpeval cmpfun")
    (c1 t "open-coder when inline is possible: (handler args)"
     "cmpeval cmpfun cmpif cmpmap cmpmulti cmpvar" "cmpeval")
    (c1conditional t "(test . handler): the handler when (test args) holds"
     "cmpfun" "cmpeval")
    (c1+ t "a pass-1 handler nothing sets today, dropped as the others are" "" "")
    ;; Pass-2 dispatch, on the kind of a c1 form (cmpnode.lsp).
    (c2 t "handler applied to a c1 form's arguments after its INFO" "cmpnode" "cmpeval")
    (wholec2 t "handler called with the whole c1 form" "cmpnode" "cmpeval")
    ;; Locations and destinations, on their kinds (DEFLOC, cmploc.lsp).
    (wt-loc nil "writer of a location's C text: (writer . args)" "cmploc" "cmploc")
    (set-loc nil "writer storing into a destination: (writer loc . args)" "cmploc" "cmploc")
    (wt nil "writer of a list the C writers are given" "" "cmpwt")
    ;; Top-level forms (cmptop.lsp).
    (t1 t "pass-1 handler of a top-level form" "cmptop cmpmain" "cmptop")
    (t2 t "pass-2 handler of a top-level entry" "cmptop cmpmain" "cmptop")
    (t3 t "pass-3 handler of a top-level entry" "cmptop cmpmain" "cmptop")
    (top-level-macro t "a macro whose expansion stays a top-level form" "cmptop" "cmptop")
    (package-operation t "a package function evaluated at compile time at top level" "cmptop" "cmptop")
    (eval-at-compile nil "a function called at top level that also runs at compile time" "cmptop" "cmptop")
    ;; What the compiler knows of a function of the runtime (DEFSYSFUN, sysfun.lsp).
    (lfun t "C name of its value-stack entry" "cmpinline sysfun cmpfun" "cmpcall")
    (native-entry t "(C name . argument descriptor) of its native-argument entry" "sysfun" "cmpcall")
    (arg-types t "argument types" "cmpinline" "cmpeval cmpcall")
    (return-type t "value type" "cmpinline" "cmpenv cmpinline cmpdotimes cmplet cmptop")
    (no-sp-change t "a call leaves special variables and the frame alone" "cmpinline" "cmpeval cmpcall cmpfun cmpspecial")
    (predicate t "the value is T or NIL" "cmpinline" "cmpenv cmpif")
    (inline-always t "inline entries used at every safety" "sysfun cmpinline cmpeval cmplet cmpfun" "cmpinline")
    (inline-safe t "inline entries used at safety 2 or more" "sysfun" "cmpinline")
    (inline-unsafe t "inline entries used below safety 2" "sysfun cmpfun" "cmpinline")
    (inline-made t "inline entries for arguments holding an array MAKE-ARRAY made" "sysfun" "cmpinline")
    (inline-dual t "inline entries for an index held by a DUAL variable" "sysfun" "cmpinline cmpvar")
    (ufun nil "C name of a user's value-stack entry, set by the user" "" "cmpcall cmptop")
    (vfun nil "C name of a user's variable-argument entry, set by the user" "" "cmpinline")
    (ifuncall nil "call with the interpreter's ifuncall entries" "" "cmpcall")
    ;; Definitions and declarations of the file or the user.
    (si::cdefn t "a definition in C; nothing sets it today, dropped as the others are" "" "")
    (si::structure-access t "(kind . index) of a DEFSTRUCT accessor" "DEFSTRUCT" "cmpeval cmpcall")
    ;; Not rows: SYSTEM::STRUCTURE-CONSTRUCTOR, the type of a DEFSTRUCT
    ;; keyword constructor (cmpeval), which DEFSTRUCT marks as to come
    ;; (SYSTEM::STRUCTURE-CONSTRUCTOR-NEXT) for the constructor's DEFUN:
    ;; NOTE-CONSTRUCTOR-DEFINITION (cmputil, at each definition made or
    ;; compiled) sets the one from the other at that definition and drops
    ;; it at any other.
    (si::inline-expansion nil "(definition lambda-list . symbols) of an inline DEFUN; used only while the definition is that one"
     "cmptop" "cmpcall")
    (compiler-macro nil "expander of DEFINE-COMPILER-MACRO" "cmpeval" "cmpeval")
    (proclaimed-function nil "PROCLAIM of FUNCTION: native arguments" "cmpenv" "cmpenv cmpcall cmptop")
    (proclaimed-arg-types nil "proclaimed argument types" "cmpenv" "cmpenv cmpcall cmptop")
    (proclaimed-return-type nil "proclaimed value type" "cmpenv" "cmpenv cmpcall cmptop")
    (proclaimed-closure nil "the function is proclaimed a closure" "cmpenv" "cmpcall")
    (cmp-inline nil "proclaimed INLINE" "cmpenv" "cmpenv")
    (cmp-notinline nil "proclaimed NOTINLINE" "cmpenv" "cmpenv")
    (cmp-type nil "proclaimed type of a special variable" "cmpenv" "cmpenv cmpvar")
    (fixed-args nil "argument count of a function called with fixed arguments" "cmpcall cmptop" "cmpcall cmplam cmptop")
    (no-global-entry nil "a function of the file that gets no global entry" "" "cmptop")
    (contains-setjmp nil "the function's C body calls setjmp: its variables are volatile" "cmplam" "cmptop")
    (debug-prop nil "the function's variable names are recorded for the debugger" "cmptop" "cmptop")
    (name-sd nil "load-time form of a structure's definition record" "cmpeval" "cmpeval")))

(dolist (row *compiler-properties*)
  (when (cadr row) (si::putprop (car row) t 'compiler-prop)))
