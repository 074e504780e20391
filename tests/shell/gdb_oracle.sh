#!/usr/bin/env bash
# The remote debugger agent against a real gdb-multiarch: one gdb script
# runs once against qemu-ppc64's gdb stub and once against the simulator's
# agent, on a freestanding guest built now (tests/guest/gdb). The stepi PC
# trail, the registers after a register write ('P'), the memory after a
# write ('X') and a breakpoint's stop must be the same. Then, on the
# simulator only: the monitor command runs in its Tcl, detach stops the run
# with the reason "gdb", and without the ELF gdb takes the 'g' layout of
# powerpc:common64 (msr, fpscr, vscr, vrsave shown). Every wait is a
# bounded poll.
set -u
prog=$1
src=$(cd ../guest/gdb && pwd)
cc=powerpc64-linux-gnu-gcc
for tool in "$cc" qemu-ppc64 gdb-multiarch python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (make deps installs it)"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
guest=$tmp/guest
"$cc" -nostdlib -static -o "$guest" "$src/gdb_session.S" || { echo "the guest does not build"; exit 1; }

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The session: stop at "zeroed", step through every kind of branch, write
# r21 and a doubleword of data, run to a breakpoint, detach.
{
  echo "set pagination off"
  echo "set confirm off"
  echo "break *zeroed"
  echo "continue"
  echo "delete"
  echo 'p/x $pc'
  for i in $(seq 18); do echo "stepi"; echo 'p/x $pc'; done
  echo 'set var $r21 = 0x123456789'
  echo -n "info registers r0"
  for r in $(seq 2 31); do echo -n " r$r"; done
  echo " pc cr lr ctr xer"
  echo "set var *(long *)&data = 0x1122334455667788"
  echo "x/4xg &data"
  echo "break *last"
  echo "continue"
  echo 'p/x $pc'
  echo "info registers r9 r21"
} >"$tmp/session.gdb"
# What is compared: values, register lines and memory lines.
facts() { grep -E '^(\$[0-9]+ = |(r[0-9]+|pc|cr|lr|ctr|xer) +0x|0x[0-9a-f]+:)' "$1"; }

fail=0
# qemu's stub.
port=$(free_port)
qemu-ppc64 -cpu 970fx -g "$port" "$guest" >"$tmp/qemu.guest" 2>&1 &
qemu=$!
timeout 60 gdb-multiarch -q -batch -nx -ex "file $guest" -ex "target remote 127.0.0.1:$port" \
  -x "$tmp/session.gdb" -ex detach >"$tmp/qemu.gdb" 2>&1
wait "$qemu"

# The simulator's agent; it prints the port its listener got.
start_sim() {
  GDB_GUEST=$guest GDB_PORT=$(free_port) timeout 120 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -o "$tmp/$1.msgs" \
    -f "$src/session.tcl" >"$tmp/$1.out" 2>&1 &
  sim=$!
  sim_port=""
  for _ in $(seq 300); do
    sim_port=$(sed -n 's/^listening: GDB port is \([0-9]*\)$/\1/p' "$tmp/$1.out" 2>/dev/null)
    [ -n "$sim_port" ] && break
    kill -0 "$sim" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$sim_port" ] || { echo "$1: the simulator did not report its port"; cat "$tmp/$1.out"; exit 1; }
}

start_sim sim
timeout 60 gdb-multiarch -q -batch -nx -ex "file $guest" -ex "target remote 127.0.0.1:$sim_port" \
  -x "$tmp/session.gdb" -ex "monitor set ::x 1" -ex detach >"$tmp/sim.gdb" 2>&1
wait "$sim"

facts "$tmp/qemu.gdb" >"$tmp/qemu.facts"
facts "$tmp/sim.gdb" >"$tmp/sim.facts"
if [ "$(wc -l <"$tmp/qemu.facts")" -lt 60 ]; then
  echo "the qemu session is short"; cat "$tmp/qemu.gdb"; fail=1
fi
if ! diff "$tmp/qemu.facts" "$tmp/sim.facts"; then
  echo "the sessions differ (< qemu, > simulator)"; cat "$tmp/sim.gdb"; tail -20 "$tmp/sim.msgs"; fail=1
fi
grep -qx "monitor: 1" "$tmp/sim.out" || { echo "monitor set ::x 1 did not reach the simulator's Tcl"; fail=1; }
grep -qx "stopped: gdb, " "$tmp/sim.out" || { echo "detach did not stop the run with reason gdb"; cat "$tmp/sim.out"; fail=1; }
grep -q "Inferior 1 .* detached" "$tmp/sim.gdb" || { echo "gdb did not detach"; fail=1; }

# Without the ELF: gdb 13's opening (qSupported, vMustReplyEmpty, Hg0,
# Hc-1 answered empty, empty, E05, E05) keeps it going, and the 'g' reply
# is read with powerpc:common64's layout.
start_sim bare
timeout 60 gdb-multiarch -q -batch -nx -ex "set debug remote 1" -ex "set endian big" \
  -ex "set architecture powerpc:common64" -ex "target remote 127.0.0.1:$sim_port" \
  -ex "info registers pc msr cr lr ctr xer fpscr vscr vrsave" -ex 'p/x $vr31.uint128' -ex detach \
  >"$tmp/bare.gdb" 2>&1
wait "$sim"
for want in 'Sending packet: \$qSupported' 'Sending packet: \$vMustReplyEmpty' 'Sending packet: \$Hg0#' \
    'Sending packet: \$Hc-1#'; do
  grep -q "$want" "$tmp/bare.gdb" || { echo "the opening no longer has $want"; fail=1; }
done
for reg in pc msr cr lr ctr xer fpscr vscr vrsave; do
  grep -qE "^$reg +0x" "$tmp/bare.gdb" || { echo "without the ELF gdb shows no $reg"; fail=1; }
done
grep -qE '^pc +0x10000148 ' "$tmp/bare.gdb" || { echo "without the ELF the PC is not the entry"; fail=1; }
grep -qE '^msr +0x9000000002003000 ' "$tmp/bare.gdb" || { echo "without the ELF the MSR is off its place"; fail=1; }
[ "$fail" = 0 ] || grep -v '^ *\[remote\]' "$tmp/bare.gdb"
exit $fail
