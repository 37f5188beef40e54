#!/usr/bin/env bash
# The profiler: after sampling a loop of loaded code, DISPLAY-PROFILE
# charges the samples to the hot function first, and its total is every
# sample counted; the address tables' refusals.
set -u
tarvi=$1
. "$(dirname "$0")/../modules/helpers.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
expect() { [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"; }

out=$(printf '(si::function-start (function si::open-fasd))\n(si::display-profile 0 0)\n' | "$tarvi" 2>&1 | grep '^Error: ')
expect "refusals" "Error: not compiled function
Error: must symbols first" "$out"

compile "$src/prof.c" "$dir/prof-code.o"
text_data '#(nil nil nil nil (si::%init . #((si::mf (quote prof-hot) 0) (si::mf (quote prof-cold) 1)
  (si::mf (quote prof-start) 2) (si::mf (quote prof-stop) 3))))' "$dir/prof.text"
cat "$dir/prof-code.o" "$dir/prof.text" >"$dir/prof.o"
out=$(cd "$dir" && printf '%s\n' '(integerp (load "prof" :verbose nil))' \
  '(progn (setq si::*profile-array* (make-string 65536 :initial-element (code-char 0))) t)' \
  '(setq start (si::function-start (function prof-hot)))' \
  '(prof-start start 256)' '(prof-hot 300000000)' '(prof-cold)' '(prof-stop)' \
  '(progn (setq total 0) (dotimes (i 32768) (setq total (+ total (char-code (char si::*profile-array* (* 2 i))) (* 256 (char-code (char si::*profile-array* (+ 1 (* 2 i)))))))) total)' \
  '(si::set-up-combined)' '(progn (si::display-profile start 256) (terpri) nil)' | "$tarvi" 2>&1 | sed 's/start address -T [0-9a-f]* //')
echo "$out" | grep -q '^Error' && fail "profiling: $out"
lines=$(echo "$out" | grep '^ *[0-9.]*% (')
first=$(echo "$lines" | head -1)
echo "$first" | grep -q 'PROF-HOT$' || fail "the hot function is not first: $out"
total=$(echo "$out" | sed -n 's/.*Total ticks \([0-9]*\).*/\1/p')
counted=$(echo "$out" | sed -n 8p)
expect "total ticks" "$counted" "$total"
[ "$total" -gt 0 ] || fail "no samples: $out"
sum=$(echo "$lines" | sed 's/.*(\s*\([0-9]*\)).*/\1/' | paste -sd+ | bc)
[ "$sum" -le "$total" ] || fail "the lines ($sum) exceed the total ($total)"
exit 0
