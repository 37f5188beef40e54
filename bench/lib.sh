# Shared by the benchmark scripts (sourced, never run): installing the Lisps
# compared with, the world saved without the library, and the summary lines
# that bench/run prints after every benchmark has run.

# Install each named Lisp (sbcl, clisp) that is missing, quietly; a failed
# install leaves it out of the comparison.
bench_need_lisps() {
  local lisp
  for lisp in "$@"; do
    command -v "$lisp" >/dev/null && continue
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$lisp" >/dev/null 2>&1 ||
      { apt-get update -qq >/dev/null 2>&1 &&
          DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$lisp" >/dev/null 2>&1; } || true
  done
}

# bench_bare_world BUILD DIR: saves DIR/bare, the kernel's world without the
# library (away from lsp/ the fresh kernel finds none to load), and prints
# its path.
bench_bare_world() {
  (cd "$2" && printf '(si:multiply-bignum-stack 25)\n(si:save-system "%s/bare")\n' "$2" |
     "$1/tarvi-kernel" >/dev/null)
  echo "$2/bare"
}

# bench_ratio A B: A/B to two places, or "-" when B is missing or zero.
bench_ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 > 0 && a != "-") printf "%.2f", a / b; else printf "-" }'
}

# bench_share PART WHOLE: PART as a percentage of WHOLE, or "-".
bench_share() {
  awk -v g="$1" -v t="$2" 'BEGIN { if (t + 0 > 0 && g != "-") printf "%.0f%%", 100 * g / t; else printf "-" }'
}

# bench_summary FIGURE TARVI-MS OTHER OTHER-MS TARVI-GC OTHER-GC [NOTE]: one
# line of bench/run's closing table, when it collects them (BENCH_SUMMARY
# names the file); the collector shares are percentages or "-".
bench_summary() {
  [ -n "${BENCH_SUMMARY:-}" ] || return 0
  printf '%s|%s|%s|%s|%s|%s|%s|%s\n' "$1" "$2" "$3" "$4" "$(bench_ratio "$2" "$4")" "$5" "$6" "${7:-}" \
    >>"$BENCH_SUMMARY"
}
