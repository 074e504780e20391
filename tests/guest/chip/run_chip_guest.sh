#!/usr/bin/env bash
# Builds a freestanding chip guest (tests/guest/chip/NAME.c) with the cross
# compiler, runs it on a Caldrin machine in hypervisor real mode, and checks
# that its output holds every expected line.
#   run_chip_guest.sh PELLHARNE NAME LINE...
set -u
prog=$1
name=$2
shift 2
src=$(cd "$(dirname "$0")" && pwd)
cc=powerpc64-linux-gnu-gcc
command -v "$cc" >/dev/null || { echo "missing $cc (make deps installs it)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
if ! "$cc" -O1 -fno-pic -no-pie -ffreestanding -nostdlib -static -fno-asynchronous-unwind-tables -mno-altivec \
    -mno-vsx -msoft-float -Wall -Werror -Wl,--build-id=none -Wl,-N -Wl,-Ttext=0x100000 -Wl,-e,_start \
    -Wl,--no-warn-rwx-segments -o "$name" "$src/$name.c"; then
  echo "$name.c does not build"; exit 1
fi
cat > run.tcl <<'TCL'
define dup caldrin g
g config memory_size 64M
define machine g m
m load elf $::env(ORACLE_GUEST)
m go
exit 0
TCL
ORACLE_GUEST=$tmp/$name timeout 60 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -q -t -i -n -f run.tcl >out 2>err
status=$?
fail=0
[ "$status" = 0 ] || { echo "exit status $status"; cat out err; fail=1; }
for line in "$@" "** Execution stopped: user (tcl),  **"; do
  grep -qF -- "$line" out || { echo "missing: $line"; fail=1; }
done
[ "$fail" = 0 ] || { echo "-- output:"; cat out err; }
[ "$fail" = 0 ] && echo PASS
exit $fail
