#!/bin/bash
# The registration generator: a well-formed unit gives its rows, counts,
# declarations and the assertion that the C macros make each descriptor as
# it read it; each kind of malformed annotation fails the build with its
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

run good 0 'SI_makefun 2 (103), make_special 1 (22)' '
// SI_FUNCTION("IN-A-COMMENT", fSno, F_ARGD(1, 1, 0, 0))(object x) {
SI_FUNCTION("ONE", fSone, F_ARGD(1, 1, 0, 0))(object x) { RETURN1(x); }
SI_FUNCTION("TWO", fStwo,
    F_ARGD(2, 3, ONE_VAL, F_int | F_ARG(1, F_int)))(object x, int32_t n, ...) { return (object)(intptr_t)n; }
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
grep -q '^static_assert((F_ARGD(1, 1, 0, 0)) == 513, "fSone");$' "$dir/good/newinit.cpp" || { echo "good: assertion"; fail=1; }
grep -q '^static_assert((F_ARGD(2, 3, ONE_VAL, F_int | F_ARG(1, F_int))) == 558786, "fStwo");$' "$dir/good/newinit.cpp" ||
  { echo "good: assertion of a typed descriptor"; fail=1; }
grep -q '^object fSone(object x);$' "$dir/good/registered.h" || { echo "good: declaration"; fail=1; }
[ "$(grep -c '^void siLone(void);$' "$dir/good/registered.h")" = 1 ] || { echo "good: twin declaration"; fail=1; }
# The value-stack functions that initialisers register by calls, and the
# C...R family, are declared too; a call in a comment is not one.
for f in Lcalled siLcalled Lcaar Lcddr; do
  grep -q "^void $f(void);\$" "$dir/good/registered.h" || { echo "good: declaration of $f"; fail=1; }
done
grep -q 'Lno' "$dir/good/registered.h" && { echo "good: a call in a comment declared"; fail=1; }

run range 1 'unit.cpp:1: descriptor 67: least arguments 3 above most 0' 'SI_FUNCTION("R", fSr, F_ARGD(3, 0, 0, 0))(object a, object b, object c) {}'
# A descriptor is written with the macros: not as a number, nor with a name
# the header does not give it.
run literal 1 'unit.cpp:1: the descriptor must be written F_ARGD' 'SI_FUNCTION("R", fSr, 1025)(object a, object b) {}'
run unknown-name 1 'must be written F_ARGD' 'SI_FUNCTION("R", fSr, F_ARGD(1, 1, 0, F_long))(object a) {}'
run params 1 '1 parameters but descriptor 1026 takes at most 2' 'SI_FUNCTION("P", fSp, F_ARGD(2, 2, 0, 0))(object a) {}'
run varargs 1 '2 fixed parameters but only 1 arguments' 'SI_FUNCTION("V", fSv, F_ARGD(1, 63, 0, 0))(object a, object b, ...) {}'
run int-arg 1 'parameter 1 .* must be an object' 'SI_FUNCTION("I", fSi, F_ARGD(1, 1, 0, 0))(int32_t a) {}'
run object-arg 1 'parameter 2 .* is declared int by the descriptor' 'SI_FUNCTION("I", fSi, F_ARGD(2, 2, 0, F_ARG(1, F_int)))(object a, object b) {}'
run entry 1 'must be an identifier starting with fL' 'LISP_FUNCTION("E", fSe, F_ARGD(0, 0, 0, 0))(void) {}'
run name 1 'one string literal' 'SI_SYMBOL(sSx, "lower");'
run no-params 1 'followed by the parameter list' 'SI_FUNCTION("N", fSn, F_ARGD(0, 0, 0, 0));'
run duplicate 1 'unit.cpp:2: variable sKa already annotated at' 'KEYWORD(sKa, "A");
KEYWORD(sKa, "B");'
# A keyword is made once, by one row or one call, whichever the place.
run keyword-row 1 'unit.cpp:2: keyword :START already made at kernel/unit.cpp:1' 'KEYWORD(sKstart, "START");
KEYWORD(sKstart2, "START");'
run keyword-call 1 'unit.cpp:2: keyword :END already made at kernel/unit.cpp:1' 'KEYWORD(sKend, "END");
void init(void) { sKend2 = make_keyword("END"); }'
run keyword-calls 1 'unit.cpp:1: keyword :KEY already made at kernel/unit.cpp:1' 'void init(void) { a = make_keyword("KEY"); b = make_keyword("KEY"); }'
run twice 1 'function SYSTEM::T already annotated' 'SI_FUNCTION("T", fSt1, F_ARGD(0, 0, 0, 0))(void) {}
SI_FUNCTION("T", fSt2, F_ARGD(0, 0, 0, 0))(void) {}'

# Rows that name their initialiser go, in the order of the text, into that
# initialiser's row function, which it must call once; NewInit holds none.
run initialiser 0 'Initialiser rows (1 initialisers): LISP_VS_FUNCTION 1, SI_VS_FUNCTION 0, LISP_VS_NAME 1' '
KEYWORD_IN(init_x, sKtest, "TEST");
LISP_VS_FUNCTION(init_x, "CDR", Lcdr) { }
LISP_VS_NAME(init_x, "REST", Lcdr);
LISP_SPECIAL_IN(init_x, sLAvarA, "*VAR*", sKtest);
SI_SYMBOL_IN(init_x, sSsym, "SYM");
void init_x(void) { before(); init_x_registrations(); }'
rows=$(sed -n '/^extern "C" void init_x_registrations(void) {$/,/^}$/p' "$dir/initialiser/newinit.cpp")
expected='extern "C" void init_x_registrations(void) {
  sKtest = make_keyword("TEST");
  make_function("CDR", Lcdr);
  make_function("REST", Lcdr);
  sLAvarA = make_special("*VAR*", sKtest);
  sSsym = make_si_ordinary("SYM");
}'
[ "$rows" = "$expected" ] || { echo "initialiser: row function: $rows"; fail=1; }
sed -n '/NewInit(void) {/,/^}/p' "$dir/initialiser/newinit.cpp" | grep -q make_ && { echo "initialiser: a row in NewInit"; fail=1; }
for d in 'void Lcdr(void);' 'void init_x_registrations(void);'; do
  [ "$(grep -c "^$d\$" "$dir/initialiser/registered.h")" = 1 ] || { echo "initialiser: declaration $d"; fail=1; }
done
run not-called 1 'unit.cpp:1: init_y_registrations() is called never; init_y must call it once' 'KEYWORD_IN(init_y, sKa, "A");
void init_y(void) { }'
run called-twice 1 'called 2 times (kernel/unit.cpp:2, kernel/unit.cpp:3)' 'KEYWORD_IN(init_y, sKa, "A");
void init_y(void) { init_y_registrations();
  init_y_registrations(); }'
run no-initialiser 1 'unit.cpp:1: KEYWORD_IN names its initialiser (init_...) first' 'KEYWORD_IN(sKa, "A");'
run vs-not-head 1 'LISP_VS_FUNCTION must head a function definition' 'LISP_VS_FUNCTION(init_y, "CAR", Lcar);
void init_y(void) { init_y_registrations(); }'
run vs-name-head 1 'SI_VS_NAME stands alone' 'SI_VS_NAME(init_y, "CAR", siLcar) { }
void init_y(void) { init_y_registrations(); }'
run vs-twice 1 'value-stack function LISP::CAR already annotated' 'LISP_VS_FUNCTION(init_y, "CAR", Lcar) { }
LISP_VS_NAME(init_y, "CAR", Lfirst);
void init_y(void) { init_y_registrations(); }'
run keyword-in-twice 1 'unit.cpp:2: keyword :A already made at kernel/unit.cpp:1' 'KEYWORD(sKa, "A");
KEYWORD_IN(init_y, sKa2, "A");
void init_y(void) { init_y_registrations(); }'
exit $fail
