#!/bin/bash
# LOAD of a source file of definitions from the top level, after the
# banner: the messages around it, the definitions usable afterwards,
# *PACKAGE* restored, and a file whose name holds shell characters loaded
# like any other.
set -u
tarvi=$1
dir=$(mktemp -d /tmp/tarvi-load-XXXXXX)
trap 'rm -rf "$dir"' EXIT
file="$dir/defs;\$(touch\${IFS}PWNED)\`touch\${IFS}PWNED\`'x'.lsp"
cat > "$file" <<'LISP'
(defun twice (x) (* 2 x))
(defun fact (n) (if (< n 2) 1 (* n (fact (- n 1)))))
(setq *package* (find-package "SYSTEM"))
LISP
out=$(cd "$dir" && printf '(load "%s")\n(twice 21)\n(fact 10)\n(package-name *package*)\n(load "%s/none" :if-does-not-exist nil)\n' "$file" "$dir" | "$tarvi" 2>&1 | tail -n +4)
expected="
>
Loading $file
Finished loading $file
T

>
42

>
3628800

>
\"USER\"

>
NIL

>"
status=0
if [ "$out" != "$expected" ]; then
  echo "transcript differs:"
  diff <(echo "$expected") <(echo "$out")
  status=1
fi
if [ -e "$dir/PWNED" ]; then
  echo "a command ran"
  status=1
fi
exit $status
