#!/usr/bin/env bash
# Plug-ins built now by the host compiler listening to a running guest:
# listeners of Event_Instruction_PreExecution and Event_Instruction_Commit
# count exactly the instructions the machine executed (a plug-in built
# without the plug-in header counts the same); Event_Attn_Inst gets attn's
# 15-bit value, oldest listener first, and only the newer one after the
# older is unloaded; a guest's load and store reach a plug-in device at
# their offsets; Event_PTE_Access gets the address and both doublewords of
# each entry a translated guest's page-table search reads.
set -u
prog=$1
src=$(cd ../plugin && pwd)
guests=$(cd ../guest && pwd)
. ../guest/guest_run.sh
need_tools gcc powerpc64-linux-gnu-gcc powerpc64-linux-gnu-as powerpc64-linux-gnu-objcopy
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for p in names device bare; do
  gcc -shared -fPIC -Wall -Werror -I"$src/../../share/plugin" -o "$tmp/$p.so" "$src/$p.c" || exit 1
done
powerpc64-linux-gnu-gcc -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-vsx -Wall -Werror \
  -Wl,-Ttext-segment=0x100000 -o "$tmp/progress" "$guests/checkpoint/progress.c" -lgcc || exit 1
powerpc64-linux-gnu-as -a64 -mbig -o "$tmp/guest.o" "$src/guest.S" || exit 1
powerpc64-linux-gnu-objcopy -O binary "$tmp/guest.o" "$tmp/guest.bin" || exit 1
powerpc64-linux-gnu-as -a64 -mbig -o "$tmp/relocate.o" "$guests/translate/relocate.S" || exit 1
powerpc64-linux-gnu-objcopy -O binary "$tmp/relocate.o" "$tmp/relocate.bin" || exit 1

run() {  # run SCRIPT OUTPUT [VAR=VALUE...]
  local script=$1 out=$2
  shift 2
  (cd "$tmp" && timeout 120 env -u LIB_DIR -u ZORVA_FILE "$@" "$prog" -q -t -i -n -f "$src/$script" \
    </dev/null >"$tmp/$out" 2>&1)
  local status=$?
  [ "$status" = 0 ] || { echo "$script: exit status $status"; cat "$tmp/$out"; fail=1; }
}
expect() {  # expect OUTPUT LINE...: each line appears whole, in this order
  local out=$1 line at=0 n
  shift
  for line in "$@"; do
    n=$(tail -n +$((at + 1)) "$tmp/$out" | grep -nxF -m1 -- "$line" | cut -d: -f1)
    if [ -z "$n" ]; then
      echo "$out: missing (in this order): $line"; fail=1; cat "$tmp/$out"; return
    fi
    at=$((at + n))
  done
}
fail=0

run count.tcl count.out PLUGIN_GUEST="$tmp/progress"
count=$(sed -n 's/^instruction_count //p' "$tmp/count.out")
[ -n "$count" ] && [ "$count" -gt 100000 ] || { echo "no instruction count"; cat "$tmp/count.out"; fail=1; }
expect count.out "[names] signal argc=1 <./names.so> pre=$count commit=$count attn=0 pte=0" \
                 "[bare] ./bare.so commit=$count"

run guest.tcl guest.out PLUGIN_GUEST="$tmp/guest.bin"
expect guest.out "[device] new d1 0x300000-0x3000FF" \
                 "[device] d1 read offset=0x4 length=4" \
                 "[device] d1 write offset=0x9 value=0x77 length=1" \
                 "[names] attn thread=set value=0x2A5" \
                 "[device] attn 0x2A5" \
                 "plugin ./names.so unloaded" \
                 "[device] attn 0x7FFF" \
                 "r20 0x00000000000000A4" \
                 "r27 0x0000000000000001"
if grep -q "attn thread=set value=0x7FFF" "$tmp/guest.out"; then
  echo "an unloaded plug-in was called"; fail=1
fi

# The guest's PTE group is at 0x12D300 (its hash of VSID 0x5A5 and EA
# 0x20003000 under SDR1 0x100000); the entry maps RA 0x400000, then 0x500000.
run pte.tcl pte.out XLATE_GUEST="$tmp/relocate.bin"
expect pte.out "[names] pte 0x000000000012D300 0x00000000005A5001 0x0000000000400002" \
               "[names] pte 0x000000000012D300 0x00000000005A5001 0x0000000000500002" \
               "r20 0x0000000012345678"
exit $fail
