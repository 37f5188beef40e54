#!/usr/bin/env bash
# A standard output whose reader has gone ends the process quietly, as the
# broken-pipe signal would; a standard input that cannot be read (a
# directory, a closed descriptor) is the end of the input.
set -u
tarvi=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
passed=0
failed=0
check() {
  if [ "$2" == "$3" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1))
    echo "$1: expected [$3], got [${2:0:300}]"
  fi
}

printf '(progn (print 1) (print 2) (loop (print 3)))\n' |
  { timeout 20 "$tarvi" 2>"$dir/err"; echo $? >"$dir/status"; } | head -2 >"$dir/out"
out=$(cat "$dir/out")
status=$(cat "$dir/status")
check "broken stdout output" "$out" "
1 "
check "broken stdout status" "$status" 141
check "broken stdout errors" "$(cat "$dir/err")" ""

out=$(timeout 20 "$tarvi" <"$dir" 2>&1)
check "directory stdin" "$out (status $?)" " (status 0)"
out=$(timeout 20 "$tarvi" <&- 2>&1)
check "closed stdin" "$out (status $?)" " (status 0)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
