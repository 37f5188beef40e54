#!/usr/bin/env bash
# An error met while LOAD, COMPILE-FILE or a -f script reads or evaluates a
# file: the report keeps the error's own text and adds the file and the
# lines of the form (where it begins, past blanks and comments, and the
# line the reader reached), one line for each file being loaded, the
# innermost first.
set -u
tarvi=$(realpath "$1")
. "$(dirname "$0")/expect.bash"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

# lines ARGS...: the report's "Error:" and "While" lines of a batch run.
lines() {
  "$tarvi" -batch "$@" 2>&1 </dev/null | grep -e '^Error:' -e '^While'
}

{ for i in $(seq 499); do echo "(setq x$i $i)"; done; echo '(list #<bad>)'; } >bad-syntax.lsp
check "a bad form on line 500" "$(lines -eval '(load "bad-syntax.lsp")')" \
  'Error: The default dispatch macro signalled an error.
While reading the form that begins on line 500 of bad-syntax.lsp (line 500 reached).'

printf '(setq a 1)\n\n(defun f ()\n  (list 1\n        2)\n\n' >unbalanced.lsp
check "a form the file ends in" "$(lines -eval '(load "unbalanced.lsp")')" \
  'Error: Unexpected end of #<input stream "unbalanced.lsp">.
While reading the form that begins on line 3 of unbalanced.lsp (line 6 reached).'

printf ';; a comment\n#| a block\n   comment |#\n  (defun g (x)\n    (car x))\n(g\n 5)\n' >evaluated.lsp
check "an error where a form is evaluated" "$(lines -eval '(load "evaluated.lsp")')" \
  'Error: 5 is not of type LIST.
While evaluating the form on lines 6-7 of evaluated.lsp.'

printf '(setq b 1)\n(load "evaluated.lsp")\n' >outer.lsp
check "files loading one another" "$(lines -eval '(load "outer.lsp")')" \
  'Error: 5 is not of type LIST.
While evaluating the form on lines 6-7 of evaluated.lsp.
While evaluating the form on line 2 of outer.lsp.'

printf '(princ 1)\n(car 2)\n' >script.lsp
check "a script" "$("$tarvi" -f script.lsp 2>&1 | grep -e '^Error:' -e '^While')" \
  'Error: 2 is not of type LIST.
While evaluating the form on line 2 of script.lsp.'

# A file that closes its own stream: the report goes on without the lines.
printf '(close *standard-input*)\n(setq c 1)\n' >closes.lsp
check "a file that closes its stream" "$(lines -eval '(load "closes.lsp")' | sed 's/#<.*>/STREAM/')" \
  'Error: The stream STREAM is already closed.'

# The break loop's own errors are not the file's.
check "an error typed in the break loop" \
  "$(printf '(car 7)\n' | "$tarvi" -eval '(load "evaluated.lsp")' 2>&1 | grep -e '^Error:' -e '^While')" \
  'Error: 5 is not of type LIST.
While evaluating the form on lines 6-7 of evaluated.lsp.
Error: 7 is not of type LIST.'

if command -v gcc >/dev/null; then
  check "COMPILE-FILE" "$(lines -eval '(compile-file "bad-syntax.lsp")')" \
    'Error: The default dispatch macro signalled an error.
While reading the form that begins on line 500 of bad-syntax.lsp (line 500 reached).'
fi
report
