#!/usr/bin/env bash
# Waits that an interrupt breaks into let go of what they hold when the break
# level is left with :q: OPEN of a compressed file (the decompressor, its
# descriptor and its temporary file) and SYSTEM (the shell).  A stand-in
# gzip on PATH sleeps, so the interrupt always finds the wait running.
set -u
tarvi=$1
dir=$(mktemp -d)
trap 'kill $pid 2>/dev/null; rm -rf "$dir"' EXIT
mkdir "$dir/bin" "$dir/tmp"
printf '#!/bin/sh\nexec sleep 30\n' >"$dir/bin/gzip"
chmod +x "$dir/bin/gzip"
: >"$dir/data.lsp.gz"
mkfifo "$dir/in"
PATH="$dir/bin:$PATH" TMPDIR="$dir/tmp" "$tarvi" <"$dir/in" >"$dir/out" 2>&1 &
pid=$!
exec 3>"$dir/in"
failed=0

# Wait until the output holds TEXT n times (at most ten seconds).  The texts
# waited for after :q appear nowhere else, so the checks that follow run only
# once the break level has been left.
seen() {
  for _ in $(seq 100); do
    [ "$(grep -c -F -- "$1" "$dir/out")" -ge "$2" ] && return 0
    sleep 0.1
  done
  echo "never saw $1 ($2 times)"
  return 1
}
# Wait until the process has a child (at most ten seconds).
child_started() {
  for _ in $(seq 100); do
    [ -n "$(ps -o pid= --ppid $pid)" ] && return 0
    sleep 0.1
  done
  echo "no child started"
  return 1
}
check() {
  if [ "$2" != "$3" ]; then
    echo "$1: expected '$2', got '$3'"
    failed=$((failed + 1))
  fi
}

printf '(progn (princ "ready") (terpri) (finish-output))\n' >&3
seen ready 1
fds=$(ls /proc/$pid/fd | wc -l)

printf '(open "%s/data.lsp")\n' "$dir" >&3
child_started
kill -INT $pid
seen '>>' 1
printf ':q\n(list :after :open)\n' >&3
seen '(:AFTER :OPEN)' 1
check "children after OPEN" "" "$(ps -o pid= --ppid $pid)"
check "temporary files" "" "$(ls "$dir/tmp")"
check "descriptors" "$fds" "$(ls /proc/$pid/fd | wc -l)"

printf '(system "exec sleep 30")\n' >&3
child_started
kill -INT $pid
seen '>>' 2
printf ':q\n(list :after :system)\n' >&3
seen '(:AFTER :SYSTEM)' 1
check "children after SYSTEM" "" "$(ps -o pid= --ppid $pid)"
check "descriptors after SYSTEM" "$fds" "$(ls /proc/$pid/fd | wc -l)"

exec 3>&-
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
wait $pid
check "exit status" 0 $?
if [ $failed -ne 0 ]; then
  cat "$dir/out"
  exit 1
fi
echo "1 passed, 0 failed"
