# Shared by the transcripts: run the world on some input and compare what it
# prints, standard output and error together, after the top level's
# three-line banner, and its exit status.
#
#   expect_output NAME INPUT EXPECTED [STATUS]
#
# Counts the cases in passed/failed; `report` prints the tally and exits.
passed=0
failed=0

expect_output() {
  local name=$1 input=$2 expected=$3 want=${4:-0} out status
  fit_fast_links expected
  out=$(printf '%s' "$input" | "$tarvi" 2>&1 | sed -e '/^TARVI Common Lisp/,+2d'; exit "${PIPESTATUS[1]}")
  status=$?
  if [ "$out" == "$expected" ] && [ "$status" -eq "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "$name: output differs (status $status, expected $want):"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$out")
  fi
}

# check NAME GOT EXPECTED: one case of a value computed by the script.
check() {
  local expected=$3
  fit_fast_links expected
  if [ "$2" == "$expected" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1))
    echo "$1: expected [$expected], got [${2:0:600}]"
  fi
}

report() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

# The values and messages a session printed: its output without the banner,
# the prompts and the empty lines the prompts bring.
repl_output() {
  sed -e '/^TARVI Common Lisp/,+2d' -e 's/^>*//' | grep -v -x ''
}

# The transcripts show what the compiled world prints: its error reports
# carry the fast-links line, since its compiled code has link cells.  A
# world without compiled code (the interpreted build) has none and prints
# no such line, so `fit_fast_links VAR...` takes the line out of the texts
# named when the world has no link cells.  expect_output and check fit
# their expected text themselves.
fast_links_line='Fast links are on: do (si::use-fast-links nil) for debugging'
fast_links=
fit_fast_links() {
  local var
  if [ -z "$fast_links" ]; then
    fast_links=$("$tarvi" -batch -eval '(princ (if (plusp (length lisp::*link-array*)) "ON" "OFF"))' 2>&1 |
                   grep -o 'ON\|OFF' | tail -1)
  fi
  [ "$fast_links" == OFF ] || return 0
  for var in "$@"; do
    local -n text=$var
    text=${text//"$fast_links_line"$'\n'/}
  done
}

# compiling_in NAME: for the transcripts that run the host C compiler: ends
# the script as skipped when there is no gcc, else sets top to a fresh
# directory that goes when the script ends.
compiling_in() {
  if ! command -v gcc >/dev/null; then
    echo "gcc is missing: the host C compiler is needed to compile; skipped"
    exit 0
  fi
  top=$(mktemp -d "/tmp/tarvi-$1-XXXXXX")
  trap 'rm -rf "$top"' EXIT
}
