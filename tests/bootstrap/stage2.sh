#!/usr/bin/env bash
# stage2.sh WORLD ROOT STAGE1 OUT MODULE SAFETY: the compiled world WORLD
# compiles ROOT/MODULE.lsp (MODULE is DIR/NAME) to C again, without the host
# C compiler, into OUT/DIR/, as stage 1 did; the C text and the header text
# must be those the interpreted world wrote in STAGE1/DIR/.  A difference
# prints the first lines that differ.
set -u
world=$1 root=$2 stage1=$3 out=$4 module=$5 safety=$6
dir=$(dirname "$module")
name=$(basename "$module")
"$root/tools/compile-module" --c-only "$world" "$root/$module.lsp" "$out/$dir" "$safety" 2>&1 ||
  { echo "FAIL: the compiled world did not compile $module.lsp"; exit 1; }
status=0
for ext in c h; do
  if ! cmp -s "$stage1/$dir/$name.$ext" "$out/$dir/$name.$ext"; then
    echo "FAIL: $dir/$name.$ext differs between stage 1 and stage 2; the first differences:"
    diff "$stage1/$dir/$name.$ext" "$out/$dir/$name.$ext" | head -20
    status=1
  fi
done
[ $status -eq 0 ] && echo "$module: stage 2 wrote stage 1's C and header text"
exit $status
