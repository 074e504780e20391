#!/bin/bash
# Long commands that are not runs, and SIGTERM outside a run:
# - a memory display whose text would pass 64 MB is refused at once, with a
#   message that says how to write the memory to a file;
# - SIGINT ends a long display (the script goes on, the display fails);
# - SIGTERM ends the program (status 143) during a long display, while the
#   script waits in the event loop, and while the program waits for input
#   (then within the 2 s the main thread is given), so `timeout N` works.
set -u
pellharne=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0

# Displays of 12,000,000 bytes (60 MB of text) one after another: each takes
# a second or more, and only a signal ends the loop.
cat > long.tcl <<'TCL'
fconfigure stdout -buffering line
define machine caldrin m
set started [clock milliseconds]
puts [catch {m memory display 0 8 0x7FFFFFFF} msg]
puts $msg
puts "refused in [expr {[clock milliseconds] - $started < 2000 ? {under 2 s} : {too long}}]"
puts ready
while 1 {
  if {[catch {m memory display 0 1 12000000} msg]} {
    puts "display failed: $msg"
    break
  }
}
puts "went on"
exit 0
TCL

# Starts the program on a script; waits for "ready"; sends a signal; the
# output (and the exit status as the last line) go to $2.
run_and_signal() {
  local script=$1 out=$2 sig=$3
  "$pellharne" -q -t -i -n -f "$script" </dev/null >"$out" 2>&1 &
  local pid=$!
  for _ in $(seq 300); do grep -qx ready "$out" && break; sleep 0.1; done
  sleep 0.3
  kill -"$sig" "$pid"
  wait "$pid"
  echo "status $?" >>"$out"
}

run_and_signal long.tcl int.out INT
for want in \
  "memory display of 2147483647 values of 8 bytes is refused: its text would be over 64 MB; write the memory to a file instead: memory fwrite {address} {bytes} {filename} (or fwritegz for a gzip file)" \
  "refused in under 2 s" \
  "WARNING: Caught INTERRUPT Signal. Stopping Simulation" \
  "went on" \
  "status 0"; do
  grep -qxF "$want" int.out || { echo "FAIL (SIGINT): no line: $want"; fail=1; }
done
grep -qE '^display failed: memory display interrupted after [0-9]+ of 12000000 values$' int.out ||
  { echo "FAIL (SIGINT): the display did not end as interrupted"; fail=1; }
[ $fail -eq 0 ] || cat int.out

run_and_signal long.tcl term.out TERM
for want in "WARNING: Caught TERM Signal. Stopping Simulation" "status 143"; do
  grep -qxF "$want" term.out || { echo "FAIL (SIGTERM in a display): no line: $want"; cat term.out; fail=1; }
done
grep -q "went on" term.out && { echo "FAIL (SIGTERM in a display): the script went on"; fail=1; }

# Waiting in the event loop: the exit path of Tcl ends the program.
cat > wait.tcl <<'TCL'
puts ready
flush stdout
vwait ::never
TCL
run_and_signal wait.tcl wait.out TERM
for want in "WARNING: Caught TERM Signal. Stopping Simulation" "status 143"; do
  grep -qxF "$want" wait.out || { echo "FAIL (SIGTERM in the event loop): no line: $want"; cat wait.out; fail=1; }
done

# Waiting for input that never comes: timeout ends the program.
mkfifo input
sleep 30 >input &
writer=$!
start=$(date +%s)
timeout 1 "$pellharne" -q -t -i -n <input >idle.out 2>&1
status=$?
elapsed=$(( $(date +%s) - start ))
kill "$writer" 2>/dev/null
[ "$status" -eq 124 ] || { echo "FAIL (SIGTERM waiting for input): timeout status $status"; fail=1; }
[ "$elapsed" -le 10 ] || { echo "FAIL (SIGTERM waiting for input): took $elapsed s"; fail=1; }
grep -qxF "WARNING: Caught TERM Signal. Exiting" idle.out ||
  { echo "FAIL (SIGTERM waiting for input): no exit line"; cat idle.out; fail=1; }

[ $fail -eq 0 ] && echo PASS
exit $fail
