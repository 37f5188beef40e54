#!/usr/bin/env bash
# The break loop shows the frames of the user's computation, the same in a
# world whose environment is compiled and in one that runs it from source:
# the outermost of them is there however many frames the start-up has below
# it, an interpreted frame there has its environment, and a break or error
# entered from compiled code stops at the compiled function.  The fast-links
# note of a world that has links is left out.
set -u
tarvi=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(dirname "$0")/expect.bash"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The session after the banner, in a fresh directory, with its status.
session() {
  (cd "$dir" && printf '%s' "$1" | "$tarvi" 2>&1 | sed -e '/^TARVI Common Lisp/,+2d' \
     -e '/^Fast links are on:/d' -e 's/\[ihs=[0-9]*\]/[ihs=N]/'; exit "${PIPESTATUS[1]}")
  echo "(status $?)"
}

# A compiled POSITION calls LENGTH's kernel entry, which then has no frame.
if [ "$("$tarvi" -batch -eval '(princ (compiled-function-p #'"'"'position))')" == T ]; then
  signaller=POSITION inner=POSITION
else
  signaller=LENGTH inner="position > LENGTH"
fi
check "the outermost frame" "$(session '(defun g (x) (position x 5))
(defun g2 (x) (list (g x)))
(g2 1)
:b
:q
')" "
>
G

>
G2

>
Error: 5 is not of type SEQUENCE.
Error signalled by $signaller.
Broken at $signaller.  Type :H for Help.
>>Backtrace: g2 > list > g > $inner
>>
Top level.
>(status 0)"

check "a hidden lowest frame" "$(session '(defun g (x) (position x 5))
(defun g2 (x) (list (g x)))
(setq si::*break-hidden-packages* (list (quote g2)))
(g2 1)
:b
')" "
>
G

>
G2

>
(G2)

>
Error: 5 is not of type SEQUENCE.
Error signalled by $signaller.
Broken at $signaller.  Type :H for Help.
>>Backtrace: list > g > $inner
>>(status 1)"

check "the environment of the outermost frame" "$(session '(defun g (a b c) (break))
(g 1 2 3)
:env
:bt
:q
')" "
>
G

>
Break.
Broken at G.  Type :H for Help.
>>Local variables: C, B, and A.
Local functions: none.
Local blocks: G.
Local tags: none.
NIL
>>
#0   G {a=1,b=2,c=3} [ihs=N]
>>
Top level.
>(status 0)"

cat >"$dir/cb.lsp" <<'EOF'
(defun cb (x) (break "b ~a" x) x)
(defun ce (x) (error "e ~a" x))
EOF
(cd "$dir" && "$tarvi" -batch -eval '(compile-file "cb.lsp")' >/dev/null 2>&1)
check "BREAK and ERROR called from compiled code" "$(session '(progn (load "cb") nil)
(defun u (x) (list (cb x)))
(u 1)
:b
:r
(defun v (x) (list (ce x)))
(v 2)
:b
' | sed -e '/^start address -T [0-9a-f]* $/d')" "
>
Loading cb.o
Finished loading cb.o
NIL

>
U

>
Break: b 1
Broken at CB.  Type :H for Help.
>>Backtrace: u > list > CB
>>
(1)

>
V

>
Error: e 2
Error signalled by CE.
Broken at ERROR.  Type :H for Help.
>>Backtrace: v > list > ce > ERROR
>>(status 1)"

report
