#!/bin/bash
# Batch compilation with -compile, byte for byte: the messages, the files
# left, the exit status; then the object loaded into a fresh world runs
# compiled.  A directory whose name holds shell characters compiles like
# any other.
set -u
tarvi=$(realpath "$1")
. "$(dirname "$0")/expect.bash"
if ! command -v gcc >/dev/null; then
  echo "gcc is missing: the host C compiler is needed to compile; skipped"
  exit 0
fi
top=$(mktemp -d /tmp/tarvi-compile-XXXXXX)
trap 'rm -rf "$top"' EXIT
dir="$top/a\$(touch\${IFS}PWNED)'b"
mkdir "$dir"
cd "$dir" || exit 1
printf '(defun fact (n) (if (= n 0) 1 (* n (fact (1- n)))))\n' >fact.lsp

run() {  # run ARGS...: standard output and error together, then the status
  local out status
  out=$("$tarvi" "$@" 2>&1 </dev/null)
  status=$?
  printf '%s\n[%d]' "$out" "$status"
}

check "-compile fact" "$(run -compile fact.lsp)" "Compiling fact.lsp.
End of Pass 1.  
End of Pass 2.  
OPTIMIZE levels: Safety=1 (No runtime error checking), Space=0, Speed=3
Finished compiling fact.lsp.
[0]"
check "files after -compile" "$(ls)" "fact.lsp
fact.o"
check "no command ran from the name" "$(ls "$top")" "a\$(touch\${IFS}PWNED)'b"
check "the compiled fact" \
  "$("$tarvi" -batch -eval '(progn (load "fact.o" :verbose nil) (terpri) (prin1 (list (fact 20) (compiled-function-p (function fact)))))' 2>&1 | tail -1)" \
  "(2432902008176640000 T)"

# No object, the C text kept; -o-file nil in any case means no object.
rm -f fact.o
check "-o-file NIL -c-file" "$(run -compile fact -o-file NIL -c-file | tail -1)" "[0]"
check "files after -o-file NIL -c-file" "$(ls)" "fact.c
fact.lsp"

# A compile error: no object, exit status 1.
printf '(clines 3)\n' >bad.lsp
check "-compile with an error" "$(run -compile bad)" "Compiling bad.lsp.
; (CLINES 3) is being compiled.
;;; The argument to CLINE, 3, is not a string.
No FASL generated.
[1]"

# Lambda lists, multiple values, closures, blocks, catch and local
# functions give the same results compiled as interpreted; so do VECTOR-PUSH
# and VECTOR-PUSH-EXTEND open-coded at safety 0 (the kernel's fill-pointer,
# size and store entries called directly).
cat >forms.lsp <<'EOF2'
(defvar *z* 0)
(defun kw (a &optional (b 2) &key (c 3) d) (list a b c d))
(defun mv (x) (multiple-value-bind (q r) (floor x 3) (list q r)))
(defun cl (n) (let ((f #'(lambda (x) (+ x n)))) (mapcar f '(1 2 3))))
(defun blk (l) (dolist (x l nil) (when (evenp x) (return x))))
(defun ctch () (catch 'k (unwind-protect (throw 'k 5) (setq *z* 1))))
(defun lab (n) (labels ((ev (n) (if (= n 0) t (od (1- n)))) (od (n) (if (= n 0) nil (ev (1- n))))) (ev n)))
(defmacro twice (x) `(progn ,x ,x))
(defun usetw () (let ((n 0)) (twice (incf n)) n))
(defstruct pt x (y 2))
(defun sl () (let ((p (make-pt :x 1))) (setf (pt-y p) 7) (list (pt-x p) (pt-y p))))
(defun ig (a b) (declare (integer a b)) (+ a b))
(defun fc (f) (funcall f) 1)
(defun mvs () (multiple-value-list (multiple-value-setq () (values 1 2))))
(defun ent (v) (list (svref v 1) (consp v)))
(defun a1 (x) (ash x 3))
(defun a2 (x y) (boole boole-and x y))
(defun a3 (l) (mapcar #'identity l))
(defun a4 (x) (apply #'(lambda (a b) (list a b)) x))
(defun a5 (x) (eval x))
(defun vp (v x) (declare (optimize (safety 0))) (vector-push x v))
(defun vpe (v x) (declare (optimize (safety 0))) (vector-push-extend x v))
(defun vps ()
  (let ((v (make-array 2 :fill-pointer 0)) (w (make-array 1 :fill-pointer 0 :adjustable t)))
    (list (vp v 'a) (vp v 'b) (vp v 'c) (coerce v 'list) (vpe w 1) (vpe w 2) (vpe w 3) (coerce w 'list))))
(defun ovf (x y) (declare (fixnum x y)) (list (+ x y) (- x y) (- y) (* x y) (1+ x) (1- y) (ash x 31) (ash x 40) (ash y 20)))
(defun ovl () (let ((x most-positive-fixnum)) (declare (fixnum x)) (+ x 1)))
(defun iv1 (n) (declare (fixnum n)) (let ((f 1)) (declare (integer f)) (dotimes (i n) (setq f (* f (1+ i)))) f))
(defun iv2 (x) (let ((y x) (z 0)) (declare (integer y z)) (setq z y) (setq y (+ y y)) (psetq y z z y) (list y z x)))
(defun iv3 (a &optional (b (expt 2 65)) &key (k 7)) (declare (integer a b k)) (list (* a b) (- k)))
(defun iv4 (n) (declare (integer n)) (block b (loop (when (> n (expt 10 30)) (return-from b n)) (setq n (* n 1000)))))
(defun ivs () (list (iv1 25) (iv2 (expt 3 50)) (iv3 3) (iv3 (expt 2 40) 2 :k (expt 2 70)) (iv4 7)))
(defun kx (a &optional b &key (c 3) (d 4 dp)) (list #'(lambda () a) b c d dp))
(defun kxs () (mapcar #'(lambda (l) (cons (funcall (car l)) (cdr l))) (list (kx 1) (kx 1 2) (kx 1 2 :d 5))))
(defun all () (list (a1 5) (a2 12 10) (a3 '(1 2)) (a4 '(1 2)) (a5 '(+ 1 2)) (kw 1) (kw 1 5) (kw 1 5 :d 4 :c 0) (mv 10) (cl 10) (blk (list 1 3 4 5)) (ctch) *z* (lab 7) (usetw)
                    (sl) (ig 1 2) (fc #'list) (mvs) (ent (vector 1 2)) (vps)
                    (ovf most-positive-fixnum most-negative-fixnum) (ovl) (ivs) (kxs)))
EOF2
want='(40 8 (1 2) (1 2) 3 (1 2 3 NIL) (1 5 3 NIL) (1 5 0 4) (3 1) (11 12 13) 4 5 1 NIL 2 (1 7) 3 1 (1) (2 NIL) (0 1 NIL (A B) 0 1 2 (1 2 3)) (-1 4294967295 2147483648 -4611686016279904256 2147483648 -2147483649 4611686016279904256 2361183240335310979072 -2251799813685248) 2147483648 (15511210043330985984000000 (717897987691852588770249 1435795975383705177540498 717897987691852588770249) (110680464442257309696 -7) (2199023255552 -1180591620717411303424) 7000000000000000000000000000000) ((1 NIL 3 4 NIL) (1 2 3 4 NIL) (1 2 3 5 T)))'
check "the forms interpreted" \
  "$("$tarvi" -batch -eval '(progn (load "forms.lsp" :verbose nil) (terpri) (let ((*print-pretty* nil)) (prin1 (all))))' 2>&1 | tail -1)" "$want"
check "-compile forms" "$(run -compile forms.lsp | tail -1)" "[0]"
check "the forms compiled" \
  "$("$tarvi" -batch -eval '(progn (load "forms.o" :verbose nil) (terpri) (let ((*print-pretty* nil)) (prin1 (list (compiled-function-p (function kw)) (all)))))' 2>&1 | tail -1)" "(T $want)"
check "integer variables and keys compiled, collecting at every allocation" \
  "$(TARVI_GC_STRESS=1 "$tarvi" -batch -eval '(progn (load "forms.o" :verbose nil) (terpri) (let ((*print-pretty* nil)) (prin1 (list (ivs) (kxs)))))' 2>&1 | tail -1)" \
  "((15511210043330985984000000 (717897987691852588770249 1435795975383705177540498 717897987691852588770249) (110680464442257309696 -7) (2199023255552 -1180591620717411303424) 7000000000000000000000000000000) ((1 NIL 3 4 NIL) (1 2 3 4 NIL) (1 2 3 5 T)))"
# Code compiled at safety 2 checks its list access, and an error it
# signals names the compiled function, as the interpreter names it.
cat >safe.lsp <<'EOF2'
(proclaim '(optimize (safety 2)))
(defun sc (x) (car x))
(defun sd (x) (cddr x))
(defun sr (x) (rplaca x 1))
(defun se (x) (if (symbolp x) (error "Not a number: ~S." x) x))
(defun sv () (eval 'no-such-variable))
(defun sh () (evalhook 'no-such-variable nil nil))
EOF2
errors() {  # errors FILE FORM...: the error lines of each form typed after loading FILE
  local file=$1 f; shift
  for f in "$@"; do
    echo "(progn (load \"$file\" :verbose nil) $f)" | "$tarvi" 2>&1 | grep '^Error\|^Broken'
  done
}
check "-compile at safety 2" "$(run -compile safe.lsp | tail -1)" "[0]"
# ERROR, EVAL and EVALHOOK report the same lines compiled and interpreted.
hook_errors="Error: Not a number: A.
Error signalled by SE.
Broken at ERROR.  Type :H for Help.
Error: The variable NO-SUCH-VARIABLE is unbound.
Error signalled by EVAL.
Broken at EVAL.  Type :H for Help.
Error: The variable NO-SUCH-VARIABLE is unbound.
Error signalled by EVALHOOK.
Broken at EVALHOOK.  Type :H for Help."
check "errors compiled at safety 2" \
  "$(errors safe.o '(sc 5)' '(sd (quote (1 . 2)))' '(sr 7)' '(se (quote a))' '(sv)' '(sh)')" \
  "Error: 5 is not of type LIST.
Error signalled by SC.
Broken at SC.  Type :H for Help.
Error: 2 is not of type LIST.
Error signalled by SD.
Broken at SD.  Type :H for Help.
Error: 7 is not of type CONS.
Error signalled by SR.
Broken at SR.  Type :H for Help.
$hook_errors"
check "ERROR and EVAL interpreted" "$(errors safe.lsp '(se (quote a))' '(sv)' '(sh)')" "$hook_errors"

# C whose fault the optimizer sees only after inlining: the host C
# compiler's warning is shown, once, and the object is made and runs.
cat >warn.lsp <<'EOF2'
(clines "static char warn_buf[4];"
        "static int warn_fill(void) { __builtin_memcpy(warn_buf, \"abcdefgh\", 8); return warn_buf[0]; }")
(defentry warn-fill () (int "warn_fill"))
EOF2
rm -f warn.o
check "the optimizer's warning, once" "$(run -compile warn.lsp | grep -c 'warning:')" "1"
check "the warned object runs" \
  "$("$tarvi" -batch -eval '(progn (load "warn.o" :verbose nil) (terpri) (prin1 (warn-fill)))' 2>&1 | tail -1)" \
  "97"
report
