#!/usr/bin/env bash
# The Info manuals in info/ are what tools/make-info.py makes of their
# sources: an edited source without a regenerated manual fails here.  And
# every option `tarvi --help` lists has its entry in the manual.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 "$root/tools/make-info.py" "$root/info/src/tarvi.txt" "$dir/tarvi.info" &&
python3 "$root/tools/make-info.py" --split 3000 "$root/info/src/tarvi-si.txt" "$dir/tarvi-si.info" || exit 1
status=0
for f in "$dir"/*; do
  if ! cmp -s "$f" "$root/info/$(basename "$f")"; then
    echo "info/$(basename "$f") is not what tools/make-info.py makes of its source"
    status=1
  fi
done
options=$("$1" --help | awk '/^  -/ { sub(/,$/, "", $1); print $1; if ($2 ~ /^--/) print $2 }')
[ -n "$options" ] || { echo "tarvi --help lists no options"; status=1; }
for option in $options; do
  if ! grep -q -e "^ - Option: $option\( \|\$\)" "$root/info/src/tarvi.txt"; then
    echo "the option $option has no entry in info/src/tarvi.txt"
    status=1
  fi
done
exit $status
