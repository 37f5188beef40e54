#!/bin/bash
# The lines COMPILE and LOAD of an object print, byte for byte: each ends
# with a newline, so that a program's output after them starts a line of its
# own; LOAD's verbosity (its :VERBOSE argument, else *LOAD-VERBOSE*) decides
# all of an object's lines, the start address among them, as for a source
# file.
set -u
tarvi=$(realpath "$1")
. "$(dirname "$0")/expect.bash"
compiling_in load-lines
cd "$top" || exit 1
printf '(defun fact (n) (if (= n 0) 1 (* n (fact (1- n)))))\n' >fact.lsp
"$tarvi" -compile fact.lsp >/dev/null 2>&1 || { echo "fact.lsp does not compile"; exit 1; }

# lines FORM: what the batch world prints for FORM, the start address as ADDR.
lines() {
  "$tarvi" -batch -eval "$1" 2>&1 </dev/null | sed 's/^start address -T [0-9a-f]* $/start address -T ADDR /'
}

compiled='Compiling gazonk0.lsp.
End of Pass 1.  
End of Pass 2.  
OPTIMIZE levels: Safety=1 (No runtime error checking), Space=0, Speed=3
Finished compiling gazonk0.lsp.'
check "COMPILE, *LOAD-VERBOSE* NIL" \
  "$(lines '(progn (setq *load-verbose* nil) (defun q () 1) (compile (quote q)) (princ "AFTER"))')" \
  "$compiled
AFTER"
check "COMPILE, *LOAD-VERBOSE* T" "$(lines '(progn (setq *load-verbose* t) (defun q () 1) (compile (quote q)) (princ "AFTER"))')" \
  "$compiled
Loading gazonk0.o
start address -T ADDR 
Finished loading gazonk0.o
AFTER"
loaded='Loading fact.o
start address -T ADDR 
Finished loading fact.o
AFTER'
check "LOAD of an object" "$(lines '(progn (setq *load-verbose* t) (load "fact") (princ "AFTER"))')" "$loaded"
check "LOAD :VERBOSE T" "$(lines '(progn (setq *load-verbose* nil) (load "fact" :verbose t) (princ "AFTER"))')" "$loaded"
check "LOAD :VERBOSE NIL" "$(lines '(progn (setq *load-verbose* t) (load "fact" :verbose nil) (princ "AFTER"))')" "AFTER"
check "LOAD, *LOAD-VERBOSE* NIL" "$(lines '(progn (setq *load-verbose* nil) (load "fact") (princ "AFTER"))')" "AFTER"
check "the lines follow *STANDARD-OUTPUT*" \
  "$(lines '(progn (setq *load-verbose* t) (prin1 (with-output-to-string (*standard-output*) (load "fact"))) (princ "AFTER"))')" \
  "\"Loading fact.o
start address -T ADDR 
Finished loading fact.o
\"AFTER"
report
