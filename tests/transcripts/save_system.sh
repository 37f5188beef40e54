#!/usr/bin/env bash
# SAVE-SYSTEM after collections writes a world that resumes with its values.
set -euo pipefail
tarvi=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '(setq kept "value-before-save")\n(gbc t)\n(si:save-system "%s/world")\n' "$dir" | "$tarvi" >/dev/null
out=$(printf 'kept\n' | "$dir/world")
[[ "$out" == *'"value-before-save"'* ]] || { echo "resumed world lost the value: $out"; exit 1; }
