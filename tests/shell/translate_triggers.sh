#!/usr/bin/env bash
# Memory triggers on translated accesses: the bare-metal translation guest
# (tests/guest/translate/relocate.S, assembled now) stores and loads a word
# through a page it maps, with triggers on its effective address
# (translation on) and on the real address behind it (translation off).
# The store fires the effective write trigger and the real one once each,
# the two loads through the page fire the read trigger (the second after
# the remap), and the guest's results stay what they are without triggers.
# With the instruction profile on for process 0, its count is the
# instructions run and its DTLB misses the three translated accesses that
# missed (the store, the load of the unmapped page, the load after the
# remap); the fetches run untranslated and miss nothing.
set -u
prog=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd ../guest/translate && pwd)
. ../guest/guest_run.sh
need_tools powerpc64-linux-gnu-as powerpc64-linux-gnu-objcopy
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
powerpc64-linux-gnu-as -a64 -mbig -o "$tmp/relocate.o" "$src/relocate.S" || exit 1
powerpc64-linux-gnu-objcopy -O binary "$tmp/relocate.o" "$tmp/relocate.bin" || exit 1
out=$(cd "$tmp" && XLATE_GUEST="$tmp/relocate.bin" timeout 120 env -u LIB_DIR -u ZORVA_FILE \
  "$prog" -q -t -i -n -f "$src/triggers.tcl" 2>&1 </dev/null)
got=$(printf '%s\n' "$out" | grep -E '^(fired|r20|profile|executed)')
want='fired: address 0x0000000020003010 0:0:0 type W translate 1
fired: address 0x0000000000400010 0:0:0 type W translate 0
fired: address 0x0000000020003010 0:0:0 type R translate 1
fired: address 0x0000000020003010 0:0:0 type R translate 1
r20 0x0000000012345678 r26 0x00000000CAFEBABE
profile TLB_MISS 3
profile DTLB_MISS 3
profile ITLB_MISS 0
profile INST_COUNT 200
executed 200'
if [ "$got" != "$want" ]; then
  echo "firings differ"; diff <(printf '%s\n' "$want") <(printf '%s\n' "$got"); printf '%s\n' "$out" | tail -20; exit 1
fi
exit 0
