#!/usr/bin/env bash
# stage2.sh WORLD ROOT STAGE1 OUT MODULE: the compiled world WORLD compiles
# ROOT/MODULE.lsp (MODULE is DIR/NAME) to C again, without the host C
# compiler, into OUT/DIR/, at the safety stage 1 used; the C text and the
# header text must be those the interpreted world wrote in STAGE1/DIR/.
# A difference prints the first lines that differ.
set -u
world=$1 root=$2 stage1=$3 out=$4 module=$5 safety=${6:-2}
dir=$(dirname "$module")
name=$(basename "$module")
mkdir -p "$out/$dir"
out=$(cd "$out/$dir" && pwd)
log="$out/$name.log"
rm -f "$out/$name.c" "$out/$name.h" "$out/$name.data"
(cd "$out" && printf '(proclaim (quote (optimize (safety %s))))\n(compile-file "%s" :system-p t :o-file nil :c-file t :h-file t :output-file "%s/")\n' \
   "$safety" "$root/$module.lsp" "$out" | "$world" >"$log" 2>&1)
status=0
if grep -q '^Error\|No FASL generated' "$log"; then
  echo "FAIL: the compiled world did not compile $module.lsp:"
  grep -n -A6 '^Error\|No FASL' "$log" | head -20
  exit 1
fi
for ext in c h; do
  if [ ! -f "$out/$name.$ext" ]; then
    echo "FAIL: no $name.$ext was written (see $log)"
    status=1
  elif ! cmp -s "$stage1/$dir/$name.$ext" "$out/$name.$ext"; then
    echo "FAIL: $dir/$name.$ext differs between stage 1 and stage 2; the first differences:"
    diff "$stage1/$dir/$name.$ext" "$out/$name.$ext" | head -20
    status=1
  fi
done
[ $status -eq 0 ] && echo "$module: stage 2 wrote stage 1's C and header text"
exit $status
