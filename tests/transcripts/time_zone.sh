#!/usr/bin/env bash
# The time of day is the host's: SYSTEM::*DEFAULT-TIME-ZONE* comes from the
# zone TZ names when the world starts (a saved world's start too), daylight
# saving from the host's rules for the time decoded or encoded; a zone given
# explicitly, or set by the user, is taken as it is.  The zones are POSIX TZ
# rules, which need no zone files.
set -u
tarvi=$1
. "$(dirname "$0")/expect.bash"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

us='EST5EDT,M3.2.0,M11.1.0'
summer=3991896000   # 2026-07-01 12:00:00 GMT
winter=3977467200   # 2026-01-15 12:00:00 GMT

# in_zone TZ FORM: the value FORM prints in a world started under TZ.
in_zone() {
  TZ=$1 "$tarvi" -batch -eval "(prin1 $2)" 2>&1 | tail -1
}

check "UTC zone" "$(in_zone UTC0 'si::*default-time-zone*')" 0
check "US zone" "$(in_zone "$us" 'si::*default-time-zone*')" 5
check "India zone" "$(in_zone IST-5:30 'si::*default-time-zone*')" -11/2
check "UTC summer" "$(in_zone UTC0 "(multiple-value-list (decode-universal-time $summer))")" \
  "(0 0 12 1 7 2026 2 NIL 0)"
check "US summer" "$(in_zone "$us" "(multiple-value-list (decode-universal-time $summer))")" \
  "(0 0 8 1 7 2026 2 T 5)"
check "US winter" "$(in_zone "$us" "(multiple-value-list (decode-universal-time $winter))")" \
  "(0 0 7 15 1 2026 3 NIL 5)"
check "India summer" "$(in_zone IST-5:30 "(multiple-value-list (decode-universal-time $summer))")" \
  "(0 30 17 1 7 2026 2 NIL -11/2)"
check "US encode" "$(in_zone "$us" "(list (encode-universal-time 0 0 8 1 7 2026) (encode-universal-time 0 0 7 15 1 2026))")" \
  "($summer $winter)"
# An explicit zone, and a zone the user sets, know no daylight saving.
check "explicit zone" "$(in_zone "$us" "(list (multiple-value-list (decode-universal-time $summer 0)) (encode-universal-time 0 0 12 1 7 2026 0))")" \
  "((0 0 12 1 7 2026 2 NIL 0) $summer)"
check "user's zone" "$(in_zone "$us" "(let ((si::*default-time-zone* 5)) (multiple-value-list (decode-universal-time $summer)))")" \
  "(0 0 8 1 7 2026 2 T 5)"
check "user's other zone" "$(in_zone "$us" "(let ((si::*default-time-zone* 6)) (multiple-value-list (decode-universal-time $summer)))")" \
  "(0 0 6 1 7 2026 2 NIL 6)"

# The clock agrees with the host's, and DRIBBLE's notice with it.
for zone in UTC0 "$us" IST-5:30; do
  before=$(TZ=$zone date +%-H:%-M)
  got=$(in_zone "$zone" "(multiple-value-bind (s m h) (get-decoded-time) (format nil \"~D:~D\" h m))")
  after=$(TZ=$zone date +%-H:%-M)
  [ "$got" == "\"$before\"" ] || [ "$got" == "\"$after\"" ] && passed=$((passed + 1)) ||
    { failed=$((failed + 1)); echo "clock in $zone: $got, host $before to $after"; }
  before=$(TZ=$zone date +%-H:%-M)
  got=$(printf '(dribble "%s/d")\n(dribble)\n' "$dir" | TZ=$zone "$tarvi" 2>&1 |
          sed -n 's/.*Starts dribbling to .* ([0-9]*\/[0-9]*\/[0-9]*, \([0-9]*:[0-9]*\):[0-9]*).*/\1/p')
  after=$(TZ=$zone date +%-H:%-M)
  [ "$got" == "$before" ] || [ "$got" == "$after" ] && passed=$((passed + 1)) ||
    { failed=$((failed + 1)); echo "dribble in $zone: $got, host $before to $after"; }
done

# A world saved under one zone starts under another in that one.
printf '(save "%s/w")\n' "$dir" | TZ=UTC0 "$tarvi" >/dev/null 2>&1
check "saved world" "$(TZ=$us "$dir/w" -batch -eval '(prin1 si::*default-time-zone*)' 2>&1 | tail -1)" 5
report
