#!/usr/bin/env bash
# The simulator network device with real host peers: a freestanding guest
# (tests/guest/callthru/bogusnet.c, built now with the cross compiler)
# talks to a python3 peer (bogusnet_peer.py) over a Unix-domain datagram
# socket and over UDP on 127.0.0.1. The peer checks the handshake and the
# guest's frame byte for byte and answers longer than the guest's buffer;
# the gathered TCP frame with the checksum filled in by the simulator goes
# to a pcap file that tcpdump must call correct; the receive sum the guest
# gets for the peer's last frame must be the one the peer computed.
set -u
prog=$1
src=$(cd ../guest && pwd)
. "$src/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc python3 tcpdump
tmp=$(mktemp -d)
peer_pid=
cleanup() {
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null
  rm -rf "$tmp"
  rm -f "/tmp/$mac"
}
# A MAC of this run: the device binds its own socket at /tmp/<MAC>.
mac=$(printf '02:%02x:%02x:%02x:%02x:%02x' $((RANDOM % 256)) $((RANDOM % 256)) $(($$ % 256)) $((($$ >> 8) % 256)) $((RANDOM % 256)))
trap cleanup EXIT
cd "$tmp" || exit 1
fail=0
build_freestanding bogusnet "$src/callthru/bogusnet.c"

# run KIND: the peer of that kind, then the guest against it.
run() {
  local kind=$1 path
  rm -f peer.sock port out err msgs peer.out capture.pcap
  if [ "$kind" = unix ]; then
    python3 "$src/callthru/bogusnet_peer.py" unix "$tmp/peer.sock" "$mac" capture.pcap > peer.out 2>&1 &
    peer_pid=$!
    for _ in $(seq 100); do [ -S peer.sock ] && break; sleep 0.1; done
    path=$tmp/peer.sock
  else
    python3 "$src/callthru/bogusnet_peer.py" udp "$tmp/port" "$mac" capture.pcap > peer.out 2>&1 &
    peer_pid=$!
    for _ in $(seq 100); do [ -s port ] && break; sleep 0.1; done
    path=udp:127.0.0.1:$(cat port 2>/dev/null)
  fi
  NET_MAC=$mac NET_PATH=$path ORACLE_GUEST=$tmp/bogusnet timeout 200 env -u LIB_DIR -u ZORVA_FILE \
    "$prog" -e -T 180 -o msgs -f "$src/callthru/bogusnet.tcl" > out 2> err
  local status=$?
  # The peer has sent its last frame before the guest could end; one that
  # still waits has missed something.
  for _ in $(seq 50); do kill -0 "$peer_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$peer_pid" 2>/dev/null
  wait "$peer_pid"
  local peer_status=$?
  peer_pid=
  [ "$status" = 0 ] || { echo "$kind: guest exit status $status"; cat out err; tail -20 msgs; fail=1; }
  [ "$peer_status" = 0 ] || { echo "$kind: peer exit status $peer_status"; cat peer.out; fail=1; }
  local expect="ok
irq=0
mac0=02
mac5=${mac##*:}
reply=1000
dmarecv=$((14 + 20 + 8 + 257))"
  local got
  got=$(grep -E '^(ok|irq=|mac0=|mac5=|reply=|dmarecv=)' out)
  [ "$got" = "$expect" ] || { echo "$kind: output differs:"; diff <(echo "$expect") <(echo "$got"); fail=1; }
  for line in "handshake ok" "frame ok" "gathered $((54 + 301))" "peer done"; do
    grep -qxF "$line" peer.out || { echo "$kind: the peer did not see: $line"; cat peer.out; fail=1; }
  done
  local pysum dmasum
  pysum=$(sed -n 's/^pysum=//p' peer.out)
  dmasum=$(sed -n 's/^dmasum=//p' out)
  [ -n "$pysum" ] && [ "$pysum" = "$dmasum" ] || { echo "$kind: receive sum $dmasum, the peer's $pysum"; fail=1; }
  # tcpdump checks the IPv4 header's and the TCP checksum.
  local dump
  dump=$(tcpdump -r capture.pcap -vv -n 2>/dev/null)
  echo "$dump" | grep -q "10.9.0.2.40000 > 10.9.0.1.80: Flags \[P.\], cksum 0x[0-9a-f]* (correct)" ||
    { echo "$kind: tcpdump does not call the TCP checksum correct:"; echo "$dump"; fail=1; }
  echo "$dump" | grep -q "bad cksum" && { echo "$kind: tcpdump finds a bad checksum:"; echo "$dump"; fail=1; }
}

run unix
run udp
[ "$fail" = 0 ] && echo PASS
exit $fail
