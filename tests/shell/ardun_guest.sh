#!/usr/bin/env bash
# Freestanding guests (tests/guest/ardun, built now with the cross compiler)
# on a machine whose only companion-chip settings are its window
# (ardun/0/start and ardun/0/end):
# - rtas: the talvane read-pci-config and write-pci-config tokens through
#   the instantiated RTAS base reach the chip's PCI configuration spaces:
#   the IDE function's vendor and device words, its command register
#   written and read back under its read-only mask, an Ethernet function,
#   an absent function (all ones), and the failure status for wrong counts,
#   a bus without a host and a size of 3, which touch nothing;
# - ide: with an image on the primary master, a READ SECTORS command's
#   INTRQ raises the chip's interrupt controller source 29, taken at 0x500
#   once MSR[EE] is set;
# - emac: EMAC 0's host interface, started with "start sock" and connected
#   to a UDP socket of python3 on 127.0.0.1, carries the frame of the
#   guest's ready descriptor to that peer, byte for byte, and the
#   descriptor comes back empty; a second request sends nothing.
# parts: rtas ide emac
set -u
prog=$1
src=$(cd ../guest/ardun && pwd)
. "$(cd ../guest && pwd)/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc head cmp diff python3
enter_scratch
name=$TEST_PARTS
case $name in
rtas) source=ardun_rtas_pci.c ;;
ide) source=ardun_ide_irq.c ;;
emac) source=ardun_emac_tx.c ;;
*) echo "unknown part '$name'"; exit 1 ;;
esac
build_freestanding "$name" "$src/$source" -Wl,-Ttext-segment=0x1000000
{
  echo "define dup caldrin g"
  echo "g config memory_size 256M"
  echo "g config ardun/0/start 0x10000000000"
  echo "g config ardun/0/end 0x1FFFFFFFFFF"
  [ "$name" = ide ] && echo "g config ide/primary/master/path $tmp/disk.img"
  if [ "$name" = emac ]; then
    # The chip links its Ethernet units to their DMA channels only once both
    # serial ports are set up.
    echo "g config /MCM/0/IOIF1/ARDUN/UART/0/start 0x40000200"
    echo "g config /MCM/0/IOIF1/ARDUN/UART/0/end 0x40000207"
    echo "g config /MCM/0/IOIF1/ARDUN/UART/1/start 0x40000300"
    echo "g config /MCM/0/IOIF1/ARDUN/UART/1/end 0x40000307"
  fi
  echo "define machine g m"
  if [ "$name" = emac ]; then
    echo "m mcm 0 ardun ovuemac 0 net start sock"
    echo "m mcm 0 ardun ovuemac 0 net connect \$::env(NET_PEER)"
  fi
  echo "m load elf \$::env(ORACLE_GUEST)"
  echo "m go"
  echo "exit 0"
} >run.tcl
fail=0
case $name in
rtas)
  cat >expected <<'EOF'
instantiate 0x00000000
ide vendor: status 0x00000000 value 0x00001095
ide device: status 0x00000000 value 0x00000680
ide id word: status 0x00000000 value 0x06801095
ide class: status 0x00000000 value 0x00000001
ethernet 1 id word: status 0x00000000 value 0x16A814E4
absent function: status 0x00000000 value 0xFFFFFFFF
read nargs 3: status 0xFFFFFFFF value 0x00000000
read bus 1: status 0xFFFFFFFF value 0x00000000
read size 3: status 0xFFFFFFFF value 0x00000000
write command 0x0005: status 0x00000000 value 0x00000005
write command 0xFFFF: status 0x00000000 value 0x000001FF
write nargs 4: status 0xFFFFFFFF value 0x000001FF
write bus 1: status 0xFFFFFFFF value 0x000001FF
write size 3: status 0xFFFFFFFF value 0x000001FF
EOF
  run_guest "$tmp/$name" run.tcl
  ;;
ide)
  head -c 1048576 /dev/urandom >disk.img
  cat >expected <<'EOF'
source 29 before the command 0x0007003A
status after the command 0x58
source 29 after the command 0x4007003A
interrupts taken while EE is clear 0x0
interrupts taken once EE is set 0x1
taken at the instruction after mtmsrd 0x1
acknowledge 0x3A
acknowledge after the end of interrupt 0xFF
EOF
  run_guest "$tmp/$name" run.tcl
  ;;
emac)
  cat >expected <<'EOF'
descriptor after the request 0x4000003C00201000
transmit mode 0 after the request 0x00000007
descriptor after the second request 0x4000003C00201000
EOF
  # The frame the guest builds: broadcast, 02:00:00:00:00:01, type 0x88B5,
  # then bytes 14 to 59 counting.
  python3 -c 'import sys; sys.stdout.buffer.write(bytes([0xFF]*6 + [2, 0, 0, 0, 0, 1, 0x88, 0xB5] + list(range(14, 60))))' \
    >frame.expected
  # The peer: a UDP socket on the loopback address whose port the
  # simulator is told; once the run has ended it takes every datagram
  # queued for it.
  seconds=$(host_seconds 240)
  python3 - "$prog" "$seconds" <<'PY' >peer.out 2>peer.err
import os, socket, subprocess, sys
prog, seconds = sys.argv[1], int(sys.argv[2])
peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
peer.bind(("127.0.0.1", 0))
env = dict(os.environ, NET_PEER="127.0.0.1:%d" % peer.getsockname()[1], ORACLE_GUEST=os.path.abspath("emac"))
for key in ("LIB_DIR", "ZORVA_FILE"):
    env.pop(key, None)
with open("emac.out", "wb") as out, open("emac.err", "wb") as err:
    status = subprocess.run([prog, "-e", "-T", str(seconds), "-o", "emac.msgs", "-f", "run.tcl"], env=env,
                            stdout=out, stderr=err, timeout=seconds + 60).returncode
peer.setblocking(False)
count = 0
while True:
    try:
        data = peer.recv(65536)
    except BlockingIOError:
        break
    count += 1
    with open("frame.%d" % count, "wb") as f:
        f.write(data)
print("status %d datagrams %d" % (status, count))
PY
  read -r _ status _ datagrams <peer.out || { echo "the peer failed:"; cat peer.err; exit 1; }
  tail -n +6 emac.out >emac.sim
  if [ "$datagrams" != 1 ]; then
    echo "the peer received $datagrams datagrams, not 1"; fail=1
  elif ! cmp frame.1 frame.expected; then
    echo "the peer received other bytes than the guest's frame"; fail=1
  fi
  ;;
esac
[ "$status" = 0 ] || { echo "exit status $status"; fail=1; }
if ! diff expected "$name.sim"; then echo "the guest's lines differ"; fail=1; fi
if grep -E "FATAL|INTERNAL|Machine Check" "$name.msgs" "$name.err"; then echo "unexpected errors"; fail=1; fi
[ "$fail" = 0 ] || { echo "-- messages:"; tail -20 "$name.msgs"; cat "$name.err"; }
[ "$fail" = 0 ] && echo "PASS $name"
exit $fail
