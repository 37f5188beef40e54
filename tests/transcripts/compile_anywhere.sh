#!/usr/bin/env bash
# COMPILE-FILE with the executable alone: a copy of the world in a directory
# of its own, nothing beside it and its directories naming nothing, compiles
# and loads files whose names hold shell characters, in a directory whose
# name has a space.  The host C
# compiler gets an argument vector that names nothing of the trees that
# built the world (the header text is in the world), and no command hidden
# in a file name runs.
set -u
tarvi=$(realpath "$1")
root=$(realpath "$(dirname "$0")/../..")
build=$(dirname "$tarvi")
. "$(dirname "$0")/expect.bash"
compiling_in anywhere
mkdir "$top/bin" "$top/path" "$top/the sources"
cp "$tarvi" "$top/bin/tarvi"
tarvi=$top/bin/tarvi
# The gcc found first records its arguments, one a line, and runs gcc.
cat >"$top/path/gcc" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >>"$top/gcc-args"
exec "$(command -v gcc)" "\$@"
EOF
chmod +x "$top/path/gcc"
cd "$top/the sources" || exit 1
printf '(defun f1 (x) (* x 2))\n' >"it's.lsp"
printf '(defun f2 (x) (* x 3))\n' >"x;y.lsp"
printf '(defun f3 (x) (* x 4))\n' >'$(touch${IFS}z).lsp'

compiled() {  # compiled NAME: what compiling NAME.lsp prints, to the next prompt
  printf '\n>\nCompiling %s.lsp.\nEnd of Pass 1.  \nEnd of Pass 2.  \n' "$1"
  printf 'OPTIMIZE levels: Safety=1 (No runtime error checking), Space=0, Speed=3\n'
  printf 'Finished compiling %s.lsp.\n#"%s.o"\n\n>' "$1" "$1"
}
# The world's directories name the trees that built it: pointed at nothing,
# they stand for those trees moved or removed.
PATH=$top/path:$PATH expect_output "compile and load the names" \
  '(progn (setq si::*system-directory* "/nonexistent/" si::*lib-directory* "/nonexistent/" si::*load-path* nil) t)
(compile-file "it'"'"'s.lsp")
(let ((*load-verbose* nil)) (load "it'"'"'s" :verbose nil) (f1 5))
(compile-file "x;y.lsp")
(let ((*load-verbose* nil)) (load "x;y" :verbose nil) (f2 5))
(compile-file "$(touch${IFS}z).lsp")
(let ((*load-verbose* nil)) (load "$(touch${IFS}z)" :verbose nil) (f3 5))
(mapcar (function compiled-function-p) (list (function f1) (function f2) (function f3)))
' "
>
T
$(compiled "it's")
10
$(compiled "x;y")
15
$(compiled '$(touch${IFS}z)')
20

>
(T T T)

>"
check "only the objects were made" "$(ls -A "$top" "$top/the sources")" "$top:
bin
gcc-args
path
the sources

$top/the sources:
\$(touch\${IFS}z).lsp
\$(touch\${IFS}z).o
it's.lsp
it's.o
x;y.lsp
x;y.o"
check "one C compiler run for each file" "$(grep -c -x -- -c "$top/gcc-args")" 3
# (gcc reads the C text cut down to what its code uses from a file of the
# same name in a directory of its own.)
check "the C file's own name is one argument" \
  "$(grep -c -x -E -- '(.*/)?\$\(touch\$\{IFS\}z\)\.c' "$top/gcc-args")" 1
check "no argument names the source or build tree" \
  "$(grep -F -e "$root" -e "$build" "$top/gcc-args")" ""
report
