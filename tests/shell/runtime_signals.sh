#!/bin/bash
# Interrupt-style signals become a warning and a stop request, and the
# program goes on: each signal's warning must appear while the script waits
# in the event loop, and the script must then finish normally. (SIGTERM
# outside a run ends the program: runtime_long_commands.sh.)
set -u
pellharne=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/wait.tcl" <<'TCL'
fconfigure stdin -blocking 0
fileevent stdin readable {set ::go [gets stdin]}
puts ready
flush stdout
vwait ::go
puts "went on after $::go"
exit 0
TCL

coproc SIM { exec "$pellharne" -q -t -i -f "$work/wait.tcl" 2>&1; }
pid=$SIM_PID
# Own copies of the pipes: bash closes the coprocess's descriptors as soon as
# it has reaped it, which can happen before its last line has been read.
exec {out}<&"${SIM[0]}" {in}>&"${SIM[1]}"

fail() { echo "FAIL: $*"; kill -KILL "$pid" 2>/dev/null; exit 1; }

# Reads lines until one equals $1 (the read timeout only guards a hang).
expect_line() {
  local line
  while IFS= read -r -t 30 -u "$out" line; do
    [ "$line" = "$1" ] && return 0
    echo "  got: $line"
  done
  return 1
}

expect_line "ready" || fail "no ready line"

# signal, expected warning line
cases=(
  "INT|WARNING: Caught INTERRUPT Signal. Stopping Simulation"
  "USR1|WARNING: Caught USER1 Signal. Stopping Simulation"
  "QUIT|WARNING: Caught QUIT Signal. Stopping Simulation"
  "PIPE|WARNING: Caught PIPE Signal. Ignoring"
  "INT|WARNING: Caught INTERRUPT Signal. Stopping Simulation"
)
for c in "${cases[@]}"; do
  sig=${c%%|*}
  text=${c#*|}
  kill -"$sig" "$pid" || fail "kill -$sig"
  expect_line "$text" || fail "no warning for SIG$sig"
done

echo go >&"$in"
expect_line "went on after go" || fail "the script did not go on"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo PASS
