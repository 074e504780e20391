#!/usr/bin/env bash
# SPE 0's areas from a guest (tests/guest/chip/spe_proxy.c, built now with
# the cross compiler) in hypervisor real mode: the local-store window, the
# inbound mailbox in SPU_Mbox_Stat, proxy commands through MFC_CMDStatus
# with the queue's free slots, a spoiled sequence, and an alignment error
# that suspends the queues until MFC_CNTL purges them.
set -u
prog=$1
src=$(cd ../guest/chip && pwd)
cc=powerpc64-linux-gnu-gcc
command -v "$cc" >/dev/null || { echo "missing $cc (make deps installs it)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
if ! "$cc" -O1 -fno-pic -no-pie -ffreestanding -nostdlib -static -fno-asynchronous-unwind-tables -mno-altivec \
    -mno-vsx -msoft-float -Wall -Werror -Wl,--build-id=none -Wl,-N -Wl,-Ttext=0x100000 -Wl,-e,_start \
    -Wl,--no-warn-rwx-segments -o spe_proxy "$src/spe_proxy.c"; then
  echo "spe_proxy.c does not build"; exit 1
fi
cat > run.tcl <<'TCL'
define dup caldrin g
g config memory_size 64M
define machine g m
m load elf $::env(ORACLE_GUEST)
m go
exit 0
TCL
ORACLE_GUEST=$tmp/spe_proxy timeout 60 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -q -t -i -n -f run.tcl >out 2>err
status=$?
fail=0
[ "$status" = 0 ] || { echo "exit status $status"; cat out err; fail=1; }
for line in "qstatus 0x80000008" "ls word 0x89ABCDEF" "ls byte 0x23" "mbox empty 0x00000400" \
    "mbox two 0x00000200" "get status 0x00000000" "qstatus after get 0x00000007" \
    "out of order status 0x00000001" "misaligned status 0x00000000" "cntl suspended 0x0000000000000300" \
    "class0 0x0000000000000001" "cntl purged 0x0000000003004000" "qstatus purged 0x80000008" \
    "** Execution stopped: user (tcl),  **"; do
  grep -qF -- "$line" out || { echo "missing: $line"; fail=1; }
done
[ "$fail" = 0 ] || { echo "-- output:"; cat out err; }
[ "$fail" = 0 ] && echo PASS
exit $fail
