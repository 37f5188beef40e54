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
  if [ "$2" == "$3" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1))
    echo "$1: expected [$3], got [${2:0:600}]"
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
