#!/bin/bash
# The registration generator: a well-formed unit gives its rows, counts and
# declarations, each kind of malformed annotation fails the build with its
# place.
set -u
gen="$(cd "$(dirname "$0")/../.." && pwd)/tools/gen-registration.py"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
python=$(python3 -c 'import sys; print(sys.executable)')   # once: the launcher may be slow

run() {   # run NAME EXPECTED-STATUS PATTERN TEXT
  mkdir -p "$dir/$1/kernel"
  printf '%s\n' "$4" > "$dir/$1/kernel/unit.cpp"
  out=$("$python" "$gen" --root "$dir/$1" --out "$dir/$1/newinit.cpp" --header "$dir/$1/registered.h" "$dir/$1/kernel/unit.cpp" 2>&1)
  status=$?
  if [ $status -ne "$2" ] || ! grep -q -- "$3" <<<"$out"; then
    echo "$1: status $status, output: $out"
    fail=1
  fi
}

run good 0 'SI_makefun 1 (103), make_special 1 (22)' '
// SI_FUNCTION("IN-A-COMMENT", fSno, 513)(object x) {
SI_FUNCTION("ONE", fSone, 513)(object x) { RETURN1(x); }
LISP_SPECIAL(sLAvarA, "*VAR*", make_cons(Cnil, Cnil));
KEYWORD(sKkey, "KEY");
static const char *text = "KEYWORD(";
// make_function("IN-A-COMMENT", Lno);
#define CXR_NAMES(X) X(caar) \
  X(cddr)
void init(void) {
  make_function("CALLED", Lcalled); make_si_function("SI-CALLED", siLcalled);
  make_si_function("ONE", siLone);
  CXR_NAMES(REGISTER_CXR)
}'
grep -q 'sLAvarA = make_special("\*VAR\*", make_cons(Cnil, Cnil));' "$dir/good/newinit.cpp" || { echo "good: row"; fail=1; }
grep -q 'void siLone(void)' "$dir/good/newinit.cpp" || { echo "good: twin"; fail=1; }
grep -q '^object fSone(object x);$' "$dir/good/registered.h" || { echo "good: declaration"; fail=1; }
[ "$(grep -c '^void siLone(void);$' "$dir/good/registered.h")" = 1 ] || { echo "good: twin declaration"; fail=1; }
# The value-stack functions that initialisers register by calls, and the
# C...R family, are declared too; a call in a comment is not one.
for f in Lcalled siLcalled Lcaar Lcddr; do
  grep -q "^void $f(void);\$" "$dir/good/registered.h" || { echo "good: declaration of $f"; fail=1; }
done
grep -q 'Lno' "$dir/good/registered.h" && { echo "good: a call in a comment declared"; fail=1; }

run range 1 'unit.cpp:1: descriptor 3: least arguments 3 above most 0' 'SI_FUNCTION("R", fSr, 3)(object a, object b, object c) {}'
run count-flag 1 'needs the count flag' 'SI_FUNCTION("R", fSr, 1025)(object a, object b) {}'
run params 1 '1 parameters but descriptor 1026 takes at most 2' 'SI_FUNCTION("P", fSp, 1026)(object a) {}'
run varargs 1 '2 fixed parameters but only 1 arguments' 'SI_FUNCTION("V", fSv, 32321)(object a, object b, ...) {}'
run int-arg 1 'parameter 1 .* must be an object' 'SI_FUNCTION("I", fSi, 513)(int32_t a) {}'
run entry 1 'must be an identifier starting with fL' 'LISP_FUNCTION("E", fSe, 0)(void) {}'
run name 1 'one string literal' 'SI_SYMBOL(sSx, "lower");'
run no-params 1 'followed by the parameter list' 'SI_FUNCTION("N", fSn, 0);'
run duplicate 1 'unit.cpp:2: variable sKa already annotated at' 'KEYWORD(sKa, "A");
KEYWORD(sKa, "B");'
# A keyword is made once, by one row or one call, whichever the place.
run keyword-row 1 'unit.cpp:2: keyword :START already made at kernel/unit.cpp:1' 'KEYWORD(sKstart, "START");
KEYWORD(sKstart2, "START");'
run keyword-call 1 'unit.cpp:2: keyword :END already made at kernel/unit.cpp:1' 'KEYWORD(sKend, "END");
void init(void) { sKend2 = make_keyword("END"); }'
run keyword-calls 1 'unit.cpp:1: keyword :KEY already made at kernel/unit.cpp:1' 'void init(void) { a = make_keyword("KEY"); b = make_keyword("KEY"); }'
run twice 1 'function SYSTEM::T already annotated' 'SI_FUNCTION("T", fSt1, 0)(void) {}
SI_FUNCTION("T", fSt2, 0)(void) {}'
exit $fail
