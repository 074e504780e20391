#!/usr/bin/env bash
# A bare-metal guest (tests/guest/translate/relocate.S, assembled now with
# the cross assembler) builds a hashed page table from the architected hash,
# loads an SLB entry and runs with data relocation on: its store and load go
# through the page, an unmapped page gives the data storage interrupt with
# its DAR and DSISR, the PTE comes back with R and C set, and after a remap
# tlbie leaves no stale translation behind.
set -u
prog=$1
src=$(cd ../guest/translate && pwd)
. ../guest/guest_run.sh
need_tools powerpc64-linux-gnu-as powerpc64-linux-gnu-objcopy
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
powerpc64-linux-gnu-as -a64 -mbig -o "$tmp/relocate.o" "$src/relocate.S" || exit 1
powerpc64-linux-gnu-objcopy -O binary "$tmp/relocate.o" "$tmp/relocate.bin" || exit 1
out=$(cd "$tmp" && XLATE_GUEST="$tmp/relocate.bin" timeout 120 env -u LIB_DIR -u ZORVA_FILE \
  "$prog" -q -t -i -n -f "$src/run.tcl" 2>&1 </dev/null)
status=$?
fail=0
for want in "r20 0x0000000012345678" \
            "r21 0x0000000020004000" \
            "r22 0x0000000040000000" \
            "r23 0x0000000000400192" \
            "r26 0x00000000CAFEBABE" \
            "r27 0x0000000000000001" \
            "ra 0x400010 0x12345678"; do
  printf '%s\n' "$out" | grep -qxF -- "$want" || { echo "missing: $want"; fail=1; }
done
[ "$status" = 0 ] || { echo "exit status $status"; fail=1; }
[ "$fail" = 0 ] || printf '%s\n' "$out"
exit $fail
