#!/usr/bin/env bash
# The simulator network device on a TAP interface, inside a network
# namespace of its own (never the host's): the test makes tap0 with the
# address 10.9.0.1, and the freestanding guest (tests/guest/callthru/
# bogusnet.c built with -DNET_TAP) sends an ARP request and an ICMP echo
# request to it; the host kernel's ARP reply and echo reply must come back
# through code 121. Without /dev/net/tun or the namespace the test is
# skipped with a note.
set -u
prog=$1
src=$(cd ../guest && pwd)
. "$src/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc
if [ ! -c /dev/net/tun ] || ! command -v ip >/dev/null || ! unshare -n true 2>/dev/null; then
  echo "SKIP: no /dev/net/tun, ip or network namespace here; the TAP back end is not tested"
  exit 77
fi
enter_scratch
build_freestanding bogusnet "$src/callthru/bogusnet.c" -DNET_TAP
export NET_MAC=02:00:00:00:09:02 NET_PATH=tap0 ORACLE_GUEST=$tmp/bogusnet PROG=$prog SCRIPT=$src/callthru/bogusnet.tcl
# shellcheck disable=SC2016
unshare -n bash -c '
  set -e
  ip link set lo up
  ip tuntap add dev tap0 mode tap
  ip addr add 10.9.0.1/24 dev tap0
  ip link set tap0 up
  set +e
  # The own socket of the Unix back end is not used: no /tmp file is made.
  timeout 200 env -u LIB_DIR -u ZORVA_FILE "$PROG" -e -T 180 -o msgs -f "$SCRIPT" > out 2> err
' 
status=$?
fail=0
[ "$status" = 0 ] || { echo "guest exit status $status"; cat out err 2>/dev/null; tail -20 msgs 2>/dev/null; fail=1; }
for line in ok "arp reply" "echo reply seq 1"; do
  grep -qxF "$line" out 2>/dev/null || { echo "missing: $line"; cat out 2>/dev/null; fail=1; }
done
[ "$fail" = 0 ] && { grep -E "reply" out; echo PASS; }
exit $fail
