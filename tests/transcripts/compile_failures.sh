#!/usr/bin/env bash
# A file that does not compile, in a directory whose name has a space:
# a reader error, a bad DEFUN, calls with dotted argument lists (and the
# same call given to COMPILE), C the host compiler refuses, a host C
# compiler that is not there.  Each is reported with the file or the form,
# leaves no object LOAD would take (an earlier object of the same name goes
# too) and no intermediate file, and the session goes on.  The frames the
# break loop names are the debugger's transcripts' concern, so the
# "signalled by" and "Broken at" lines are left out here.
set -u
tarvi=$(realpath "$1")
. "$(dirname "$0")/expect.bash"
compiling_in failures
dir="$top/a dir"
mkdir "$dir"
cd "$dir" || exit 1

# failing NAME SOURCE-TEXT INPUT EXPECTED: compiles NAME.lsp, with a stale
# NAME.o beside it, by INPUT; then only the source is left.
failing() {
  printf '%s' "$2" >"$1.lsp"
  printf 'stale' >"$1.o"
  check "$1: the report" "$(printf '%s' "$3" | "$tarvi" 2>&1 | sed -e '1,3d' -e "s/  $1\.c:.*/  /" |
                              grep -v -e 'ignalled by' -e '^Broken at' -e "^$1\.c:" -e '^ ')" "$4"
  check "$1: the files left" "$(ls -A)" "$1.lsp"
  rm -f "$1.lsp"
}

failing unread '(defun ok () 1)
(defun half (' '(compile-file "unread")
:q
(+ 1 2)
' '
>
Compiling unread.lsp.
;;; The form after (DEFUN OK ...) in unread.lsp cannot be read.

Error: Unexpected end of #<input stream "unread.lsp">.
Fast links are on: do (si::use-fast-links nil) for debugging
While reading the form that begins on line 2 of unread.lsp (line 2 reached).
>>
Top level.
>
3

>'

failing baddef '(defun ok () 1)
(defun 3 (x) x)
' '(compile-file "baddef")
(+ 1 2)
' '
>
Compiling baddef.lsp.
; (DEFUN 3 ...) is being compiled.
;;; The function name 3 is not a symbol.
No FASL generated.

>
3

>'

failing dotted '(defun g1 () (f . 4))
(defun g2 () (list (+ 1 . 2)))
(defun ok () 1)
' '(compile-file "dotted")
(compile nil (quote (lambda () (+ 1 . 2))))
(+ 1 2)
' '
>
Compiling dotted.lsp.
; (DEFUN G1 ...) is being compiled.
;;; The form (F . 4) is not a proper list.
; (DEFUN G2 ...) is being compiled.
;;; The form (+ 1 . 2) is not a proper list.
No FASL generated.

>
Compiling gazonk0.lsp.
; (DEFUN COMPILER::CMP-ANON ...) is being compiled.
;;; The form (+ 1 . 2) is not a proper list.
No FASL generated.
(LAMBDA NIL (+ 1 . 2))

>
3

>'

# The C compiler's own messages (lines of the C file, quoted source) are
# its business; the error names the command, and with it the C file.
cc=$("$tarvi" -batch -eval '(princ compiler::*cc*)' 2>/dev/null | tail -1)
failing badc '(clines "this is not C;")
(defun ok () 1)
' '(compile-file "badc")
:q
(compile-file "badc")
:r
(+ 1 2)
' "
>
Compiling badc.lsp.
End of Pass 1.  
End of Pass 2.  

Correctable error: (SYSTEM \"(cd . ;$cc  -O -c -I. badc.c -Werror=implicit-function-declaration)\") returned a non-zero value 1.
If continued: Continues anyway.
>>
Top level.
>
Compiling badc.lsp.
End of Pass 1.  
End of Pass 2.  

Correctable error: (SYSTEM \"(cd . ;$cc  -O -c -I. badc.c -Werror=implicit-function-declaration)\") returned a non-zero value 1.
If continued: Continues anyway.
>>
Your C compiler failed to compile the intermediate file.

>
3

>"

failing nocc '(defun ok () 1)
' '(setq compiler::*cc* "no-such-cc -c")
(compile-file "nocc")
:q
(+ 1 2)
' '
>
"no-such-cc -c"

>
Compiling nocc.lsp.
End of Pass 1.  
End of Pass 2.  
Correctable error: The program "no-such-cc" of the command "(cd . ;no-such-cc -c  -O -c -I. nocc.c -Werror=implicit-function-declaration)" could not be run.
If continued: Continues anyway.
>>
Top level.
>
3

>'
report
