#!/usr/bin/env bash
# The Info manuals in info/ are what tools/make-info.py makes of their
# sources: an edited source without a regenerated manual fails here.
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
exit $status
