#!/usr/bin/env bash
# The README's command server, as a reader of it copies it: the simulator
# started with its line (standard input a pipe that stays open) serves the
# README's Python client, which prints what the README says; `puts` goes to
# the simulator's output, not to the client. With standard input at its end
# the simulator does not stay to serve: it ends at once.
set -u
prog=$1
root=$(cd ../.. && pwd)
scale=${RUN_TIME_SCALE:-1}
block() { python3 "$root/tests/shell/readme_block.py" "$root/README.md" "Driving the simulator from another program" "$1"; }
tmp=$(mktemp -d)
sim=
holder=
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; [ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start=$(block 1) || exit 1
block 2 | sed "s/5555/$port/" >client.py || exit 1
echo 'define machine caldrin mysim' >setup.tcl
fail=0

# The README's line, without its '&' (the test keeps the two ids).
line=${start%&}
line=${line//build\/pellharne/$prog}
line=${line//5555/$port}
[ "$line" != "$start" ] || { echo "the README's line changed: $start"; exit 1; }
eval "$line >sim.out 2>&1 &"
sim=$!
for _ in $(seq 50); do holder=$(pgrep -P $$ -x sleep) && break; sleep 0.1; done
[ -n "$holder" ] || { echo "the pipe's writer did not start"; exit 1; }
for _ in $(seq $((100 * scale))); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
out=$(timeout $((30 * scale)) python3 client.py 2>&1)
expected=$'42\ndone\ninvalid command name "no_such_command"'
[ "$out" = "$expected" ] || { echo "the client printed:"; printf '%s\n' "$out"; fail=1; }
grep -qxF "to the simulator's output" sim.out || { echo "puts did not reach the simulator's output"; fail=1; }
kill -0 "$sim" 2>/dev/null || { echo "the simulator did not stay"; fail=1; }
kill "$sim" "$holder" 2>/dev/null
wait "$sim" 2>/dev/null
sim=
holder=

# Standard input at its end: the simulator ends and serves nothing.
timeout $((30 * scale)) "$prog" -q -s "$port" -f setup.tcl </dev/null >eof.out 2>&1
status=$?
[ "$status" = 0 ] || { echo "with standard input at its end: status $status"; cat eof.out; fail=1; }
[ "$fail" = 0 ] && echo "the README's client got its three answers; with no standard input the simulator ends"
exit $fail
