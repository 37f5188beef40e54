#!/usr/bin/env bash
# A standard output whose reader has gone ends the process quietly, as the
# broken-pipe signal would; a standard input that cannot be read (a
# directory, a closed descriptor) is the end of the input.
set -u
tarvi=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/expect.bash"

printf '(progn (print 1) (print 2) (loop (print 3)))\n' |
  { timeout 20 "$tarvi" 2>"$dir/err"; echo $? >"$dir/status"; } | head -6 >"$dir/out"
out=$(tail -n +4 "$dir/out")   # after the banner
status=$(cat "$dir/status")
check "broken stdout output" "$out" "
>
1 "
check "broken stdout status" "$status" 141
check "broken stdout errors" "$(cat "$dir/err")" ""

out=$(timeout 20 "$tarvi" <"$dir" 2>&1 | tail -n +4; exit "${PIPESTATUS[0]}")
check "directory stdin" "$out (status $?)" "
> (status 0)"
out=$(timeout 20 "$tarvi" <&- 2>&1 | tail -n +4; exit "${PIPESTATUS[0]}")
check "closed stdin" "$out (status $?)" "
> (status 0)"

report
