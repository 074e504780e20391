#!/usr/bin/env bash
# An interrupt of the chip's interrupt controller taken by a guest
# (tests/guest/chip/iic_ipi.c, built now with the cross compiler): loaded
# without the stand-alone mode, so it runs in hypervisor real mode and takes
# real exceptions. An IPI asked for while MSR[EE] is clear is not taken;
# setting EE takes exactly one at 0x500 with SRR0 the next instruction; the
# destructive pending read then gives the IPI's word once and moves the
# thread's priority to the IPI's.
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
    -Wl,--no-warn-rwx-segments -o iic_ipi "$src/iic_ipi.c"; then
  echo "iic_ipi.c does not build"; exit 1
fi
cat > run.tcl <<'TCL'
define dup caldrin g
g config memory_size 64M
define machine g m
m load elf $::env(ORACLE_GUEST)
m go
exit 0
TCL
ORACLE_GUEST=$tmp/iic_ipi timeout 60 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -q -t -i -n -f run.tcl >out 2>err
status=$?
fail=0
[ "$status" = 0 ] || { echo "exit status $status"; cat out err; fail=1; }
for line in "count with EE clear 0x0000000000000000" "count with EE set 0x0000000000000001" \
    "srr0 is next 0x0000000000000001" "pending 0x00000000C0000040" "pending again 0x0000000000000000" \
    "cpl 0x0000000000000040" "** Execution stopped: user (tcl),  **"; do
  grep -qF -- "$line" out || { echo "missing: $line"; fail=1; }
done
[ "$fail" = 0 ] || { echo "-- output:"; cat out err; }
[ "$fail" = 0 ] && echo PASS
exit $fail
