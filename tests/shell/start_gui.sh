#!/usr/bin/env bash
# -g: Tk and BLT start under a display; without one the program says why
# and ends with status 1 instead of carrying on without a window.
set -u
prog=$1
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/gui.tcl" <<'TCL'
puts "window [winfo exists .]"
puts "blt [package vsatisfies [package present BLT] 2.5]"
puts "graph [llength [info commands ::blt::graph]]"
puts "config $config"
exit 0
TCL

out=$(env -u DISPLAY "$prog" -q -t -i -g -f "$tmp/gui.tcl" </dev/null 2>&1)
status=$?
[ "$status" = 1 ] || { echo "FAIL [no display]: status $status, expected 1"; fail=1; }
grep -qxF 'FATAL ERROR: The graphical interface could not start: no display name and no $DISPLAY environment variable' <<<"$out" \
  || { echo "FAIL [no display]: message"; printf '%s\n' "$out"; fail=1; }
grep -q '^window' <<<"$out" && { echo "FAIL [no display]: the script ran"; fail=1; }

out=$("$(dirname "$0")/../support/own_display.sh" "$prog" -q -t -i -g -f "$tmp/gui.tcl" </dev/null 2>&1)
status=$?
if [ "$status" = 77 ]; then
  printf '%s\n' "$out"
  echo "note: no X server could be had; the case with a display was not run"
else
  [ "$status" = 0 ] || { echo "FAIL [display]: status $status"; fail=1; }
  for want in "window 1" "blt 1" "graph 1" "config CALDRIN"; do
    grep -qxF "$want" <<<"$out" || { echo "FAIL [display]: missing '$want'"; printf '%s\n' "$out"; fail=1; }
  done
fi
exit $fail
