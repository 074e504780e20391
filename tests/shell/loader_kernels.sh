#!/usr/bin/env bash
# The boot-block (load linux) and Plan 9 (load plan9) loaders on a raw
# kernel made now: tests/guest/kernel linked low and copied out with
# objcopy -O binary, behind a 32-byte header the test writes; the kernel
# prints through call-through code 0 and stops with code 31. Checked: the
# LOAD lines, the bytes written (memory fwrite against the image with cmp),
# the 4096-byte read granularity, the Plan 9 placement and rounding, the
# first thread whatever the selection, and the refusal of an image that lies
# where memory is not.
set -u
prog=$1
if ! command -v powerpc64-linux-gnu-gcc >/dev/null 2>&1; then
  echo "skipped: the PowerPC cross toolchain is not installed"
  exit 77
fi
src=$(cd ../guest/kernel && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
powerpc64-linux-gnu-gcc -m32 -O1 -fno-pic -no-pie -ffreestanding -nostdlib -static -fno-asynchronous-unwind-tables \
  -Wl,--build-id=none -Wl,-N -Wl,-Ttext=0x100000 -Wl,-e,_start -Wl,--no-warn-rwx-segments \
  -o "$tmp/kernel.elf" "$src/kernel.c" || exit 1
powerpc64-linux-gnu-objcopy -O binary -j .text -j .rodata "$tmp/kernel.elf" "$tmp/kernel.bin" || exit 1
entry=$(powerpc64-linux-gnu-nm "$tmp/kernel.elf" | awk '$3 == "_start" {print $1}')
[ "$entry" = 00100000 ] || { echo "FAIL: _start is not the image's first byte ($entry)"; exit 1; }

header() {  # eight words
  local w
  for w in "$@"; do printf '%08x' "$w"; done | xxd -r -p
}
expect_line() {  # output line what
  grep -qF -- "$2" <<<"$1" || { echo "FAIL ($3): missing line: $2"; fail=1; }
}
sim() {  # machine-setup script lines...
  printf '%s\n' "$@" 'exit 0' >"$tmp/run.tcl"
  timeout 120 "$prog" -e -q -t -i -n -f "$tmp/run.tcl" </dev/null 2>&1
}
size=$(stat -c %s "$tmp/kernel.bin")

# ---- Boot block: any magic loads; the lines are the loader's; the kernel
# runs and prints.
{ header 0xDEADBEEF 0x100000 1 7 0x100000 0 0 0; cat "$tmp/kernel.bin"; } >"$tmp/bb"
out=$(sim 'define machine caldrin m' "m load linux $tmp/bb" 'm go')
for l in "LOAD : Reading LINUX image file. '$tmp/bb'" "LOAD : bb.magic = 0xDEADBEEF" "LOAD : bb.dest = 0x00100000" \
         "LOAD : bb.num_512blocks = 0x00000001" "LOAD : bb.debug_flag = 0x00000007" "LOAD : bb.entry_point = 0x00100000" \
         "LOAD : startup: PC = 0x0000000000100000, gpr[1] = 0x0000000000001FA0" "raw kernel says hello"; do
  expect_line "$out" "$l" "boot block"
done

# ---- One block of a 10,000-byte image writes the first 4096 bytes, no more.
{ cat "$tmp/kernel.bin"; head -c $((10000 - size)) /dev/urandom; } >"$tmp/image"
{ header 0x1 0x200000 1 0 0x200000 0 0 0; cat "$tmp/image"; } >"$tmp/bb10k"
out=$(sim 'define machine caldrin m' "m load linux $tmp/bb10k" "m memory fwrite 0x200000 8192 $tmp/written")
head -c 4096 "$tmp/image" >"$tmp/want"
head -c 4096 /dev/zero >>"$tmp/want"
cmp -s "$tmp/want" "$tmp/written" || { echo "FAIL (one block): the memory is not the first 4096 bytes then zeros"; fail=1; }
# The block limit stopped the copy with a read made: GPR1 counts it.
expect_line "$out" "gpr[1] = 0x$(printf '%016X' $((8096 + 4096)))" "one block stack"

# ---- Zero blocks write nothing and still start at the entry.
{ header 0x1 0x200000 0 0 0x200010 0 0 0; cat "$tmp/image"; } >"$tmp/bb0"
out=$(sim 'define machine caldrin m' "m load linux $tmp/bb0" "m memory fwrite 0x200000 4096 $tmp/written0" \
  'puts "PC [m cpu 0 display spr pc]"')
cmp -s <(head -c 4096 /dev/zero) "$tmp/written0" || { echo "FAIL (zero blocks): bytes were written"; fail=1; }
expect_line "$out" "PC 0x0000000000200010" "zero blocks entry"

# ---- Plan 9: text of 4097 bytes writes two pages (text, then zeros); the
# entry's bits above the low 28 are dropped for the place and the start.
{ cat "$tmp/kernel.bin"; head -c $((4097 - size)) /dev/urandom; } >"$tmp/text"
{ header 0x50 4097 0 0 0 0x30100000 0 0xABCD; cat "$tmp/text"; } >"$tmp/p9"
out=$(sim 'define machine caldrin m' 'm memory set 0x101FF8 8 0x1111111111111111' \
  'm memory set 0x102000 8 0x2222222222222222' "m load plan9 $tmp/p9" "m memory fwrite 0x100000 8200 $tmp/p9mem" 'm go')
for l in "LOAD : Reading PLAN9 image file. '$tmp/p9'" "LOAD : bb.magic = 0x00000050" "LOAD : bb.textsize = 0x00001001" \
         "LOAD : bb.datasize = 0x00000000" "LOAD : bb.bsssize = 0x00000000" "LOAD : bb.entry_point = 0x30100000" \
         "LOAD : bb.fullsize = 0x0000ABCD" "READ TEXT: 0x00001001 bytes" "READ DATA: 0x00000000 bytes" \
         "LOAD : startup: PC = 0x0000000000100000, gpr[1] = 0x0000000000002FA0" "raw kernel says hello"; do
  expect_line "$out" "$l" "plan9"
done
{ cat "$tmp/text"; head -c $((8192 - 4097)) /dev/zero; printf '\x22\x22\x22\x22\x22\x22\x22\x22'; } >"$tmp/want9"
cmp -s "$tmp/want9" "$tmp/p9mem" || { echo "FAIL (plan9): the memory is not text, zeros to 8192, then untouched"; fail=1; }

# ---- A Plan 9 entry that is not a multiple of 4: written from the entry,
# started with the two low bits cleared.
{ header 0 "$size" 0 0 0 0x100002 0 0; cat "$tmp/kernel.bin"; } >"$tmp/p9odd"
out=$(sim 'define machine caldrin m' "m load plan9 $tmp/p9odd" "m memory fwrite 0x100002 $size $tmp/odd" \
  'puts "PC [m cpu 0 display spr pc]"')
cmp -s "$tmp/kernel.bin" "$tmp/odd" || { echo "FAIL (plan9 odd entry): not written from the entry"; fail=1; }
expect_line "$out" "PC 0x0000000000100000" "plan9 odd entry"

# ---- The first thread, whatever the selection.
for kind in linux plan9; do
  f=$tmp/bb; [ $kind = plan9 ] && f=$tmp/p9
  out=$(sim 'define dup caldrin two' 'two config cpus 2' 'define machine two m' \
    'puts "B [m cpu 1 display spr pc]"' "m cpu 1 load $kind $f" 'puts "C0 [m cpu 0 display spr pc]"' \
    'puts "C1 [m cpu 1 display spr pc]"')
  expect_line "$out" "C0 0x0000000000100000" "$kind first thread"
  before=$(sed -n 's/^B //p' <<<"$out")
  expect_line "$out" "C1 $before" "$kind leaves cpu 1"
done

# ---- Refusals: a header cut short, an image where no memory is.
head -c 20 "$tmp/bb" >"$tmp/short"
{ header 0 0x7FFFF000 8 0 0x7FFFF000 0 0 0; cat "$tmp/image"; } >"$tmp/far"
{ header 0 0x10000000 0x10000000 0 0 0x100000 0 0; cat "$tmp/kernel.bin"; } >"$tmp/p9big"
out=$(sim 'define machine caldrin m' "puts \"S [catch {m load linux $tmp/short}]\"" \
  "puts \"P [catch {m load plan9 $tmp/short}]\"" "puts \"F [catch {m load linux $tmp/far}]\"" \
  "puts \"G [catch {m load plan9 $tmp/p9big}]\"" "puts \"N [catch {m load linux $tmp/none}]\"")
expect_line "$out" "Could not read the boot block from kernel file. '$tmp/short'" "short boot block"
expect_line "$out" "Could not read the boot_block from kernel file. '$tmp/short'" "short plan9"
expect_line "$out" "Kernel image 0x000000007FFFF000 to 0x000000007FFFFFFF is not in memory. '$tmp/far'" "far image"
expect_line "$out" "Kernel image 0x0000000000100000 to 0x00000000200FFFFF is not in memory. '$tmp/p9big'" "plan9 size"
expect_line "$out" "Could not open kernel file. '$tmp/none'" "no file"
for l in "S 1" "P 1" "F 1" "G 1" "N 1"; do expect_line "$out" "$l" "refusal status"; done
exit $fail
