#!/usr/bin/env bash
# Host connections through the call-through, with a real peer: a
# freestanding guest (tests/guest/callthru/connections.c, built now with
# the cross compiler) sends to a python3 peer listening on a Unix-domain
# stream socket, then listens itself and reads the peer's answer.
set -u
prog=$1
src=$(cd ../guest && pwd)
. "$src/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc python3
enter_scratch
fail=0
build_freestanding connections "$src/callthru/connections.c"
python3 -B "$src/callthru/connections_peer.py" "$tmp" > peer.out 2>&1 &
peer_pid=$!
for _ in $(seq 200); do [ -e ready ] && break; sleep 0.05; done
ORACLE_GUEST=$tmp/connections timeout 200 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 180 -o msgs \
  -f "$src/oracle/run.tcl" > out 2> err
status=$?
# A guest that failed before the exchange leaves the peer waiting.
[ "$status" = 0 ] || kill "$peer_pid" 2>/dev/null
wait "$peer_pid"
peer_status=$?
[ "$status" = 0 ] || { echo "guest exit status $status"; cat out err; tail -20 msgs; fail=1; }
[ "$peer_status" = 0 ] || { echo "peer exit status $peer_status"; cat peer.out; fail=1; }
grep -qx "ok" out || { echo "the guest did not read the answer"; cat out; fail=1; }
[ "$fail" = 0 ] && echo PASS
exit $fail
