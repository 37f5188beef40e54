#!/usr/bin/env bash
# A disk that fills while COMPILE-FILE writes: the C text,
# the object the C compiler writes (gcc as a program, whose own messages
# are its business and left out here, tcc inside the
# process, which does not check its own writes) and the data appended to
# the object.  The file-size limit (ulimit -f, its signal ignored) stands
# for the full disk: a write past it fails as one on a full disk does.
# Each failure is a Lisp error naming the file or the command, the session
# goes on, and no object is left that LOAD would take (the stale one goes
# first), nor any intermediate file once the break loop is left.
set -u
tarvi=$(realpath "$1")
. "$(dirname "$0")/expect.bash"
compiling_in full-disk
cd "$top" || exit 1

# The source: functions enough that the C text and the objects are well
# over the data, tcc's object well over the C text, and a constant of data
# a good part of an object's size.
{
  for i in $(seq 40); do
    sed "s/@/$i/g" <<'EOF'
(defun f@ (a b)
  (cond ((null a) (list b @))
        ((atom a) (if (equal a b) (list a) (list a b)))
        ((equal (car a) b) (let ((x (f@ (cdr a) b))) (if x (append x (list (car a))) (list b))))
        ((equal (cdr a) (list b))
         (let ((u (car a)) (v (f@ b (cdr a)))) (if (equal u v) (list u) (append (list v) (list u b)))))
        (t (let ((y (list (car a) b))) (if (equal y b) (list (f@ b (cdr a))) (append y (f@ (cdr a) (car y))))))))
EOF
  done
  printf '(defparameter *words* (quote ('
  for i in $(seq 6000); do printf '"word%05d" ' "$i"; done
  printf ')))\n'
} >big.lsp

# The sizes in bytes of the data file, the C text and the objects, written
# without a limit: gcc's (at the default optimization and with -g) and, at
# compilation speed 3, the one of the fast C compiler.
size() { stat -c %s "$1"; }
sizes() {
  printf '%s\n(bye)\n' "$1" | "$tarvi" >/dev/null 2>&1
  echo "$(size big.data) $(size big.c) $(( $(size big.o) - $(size big.data) ))"
  rm -f big.data big.c big.h big.o
}
read -r data c o <<<"$(sizes '(compile-file "big" :c-file t :data-file t)')"
read -r _ _ og <<<"$(sizes '(compile-file "big" :c-file t :data-file t :c-debug t)')"
read -r _ _ ot <<<"$(sizes '(progn (proclaim (quote (optimize (compilation-speed 3)))) (compile-file "big" :c-file t :data-file t))')"
echo "sizes: data $data, C $c, objects $o, $og (-g), $ot (tcc)"
max() { local m=0 x; for x; do [ "$x" -gt "$m" ] && m=$x; done; echo "$m"; }

# full NAME LOW HIGH INPUT EXPECTED: with a limit (in KiB) halfway between
# LOW and HIGH bytes, INPUT compiles big.lsp beside a stale big.o; the
# report, then the files left, which must be the source alone.  A window
# the compiler's output does not give (HIGH below LOW) skips the case.
full() {
  local limit=$(( ($2 + $3) / 2 / 1024 ))
  if [ $(( limit * 1024 )) -le "$2" ] || [ $(( limit * 1024 )) -ge "$3" ]; then
    echo "$1: no size window ($2 to $3 bytes): skipped"
    return
  fi
  printf 'stale' >big.o
  check "$1: the report" "$( (ulimit -f "$limit"; trap '' XFSZ; printf '%s' "$4" | "$tarvi" 2>&1) |
                             sed -e '1,3d' -e 's/  {standard input}:.*/  /' |
                             grep -v -e 'ignalled by' -e '^Broken at' -e '^big\.c:' -e '^{standard input}:' \
                                    -e '^Fatal error: ' -e '^;; Note: ')" "$5"
  check "$1: the files left" "$(ls -A)" "big.lsp"
}

cc=$("$tarvi" -batch -eval '(princ compiler::*cc*)' 2>/dev/null | tail -1)
fast='(proclaim (quote (optimize (compilation-speed 3))))
'

full "C text" 0 "$c" '(compile-file "big")
:q
(+ 1 2)
' '
>
Compiling big.lsp.
End of Pass 1.  
Error: Cannot write to #<output stream "big.c">: File too large.
Fast links are on: do (si::use-fast-links nil) for debugging
>>
Top level.
>
3

>'

full "gcc's object" "$(max "$data" "$c")" "$og" '(compile-file "big" :c-debug t)
:q
(+ 1 2)
' "
>
Compiling big.lsp.
End of Pass 1.  
End of Pass 2.  

Correctable error: (SYSTEM \"(cd . ;$cc  -g  -O -c -I. big.c -Werror=implicit-function-declaration)\") returned a non-zero value 1.
If continued: Continues anyway.
>>
Top level.
>
3

>"

full "the data appended" "$(max "$data" "$c" "$o")" "$(( o + data ))" '(compile-file "big")
:q
(+ 1 2)
' '
>
Compiling big.lsp.
End of Pass 1.  
End of Pass 2.  
Error: Cannot write to #<output stream "big.part">: File too large.
Fast links are on: do (si::use-fast-links nil) for debugging
>>
Top level.
>
3

>'

if "$tarvi" -batch -eval '(princ (compiler::program-on-path-p "tcc"))' 2>/dev/null | grep -q '^T$'; then
  full "tcc's object" "$(max "$data" "$c")" "$ot" "$fast"'(compile-file "big")
:q
(+ 1 2)
' '
>
NIL

>
Compiling big.lsp.
End of Pass 1.  
End of Pass 2.  tcc: the object file big.part could not be written whole

Correctable error: (SYSTEM "(cd . ;tcc -w -DVOL=volatile -fsigned-char  -c -I. big.c )") returned a non-zero value 1.
If continued: Continues anyway.
>>
Top level.
>
3

>'
fi
report
