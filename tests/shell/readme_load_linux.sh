#!/usr/bin/env bash
# The README's `load linux` lines, as a reader of it copies them, on a
# boot-block image of a few instructions placed and started at 0x10000 that
# calls the client interface's exit service through GPR5, as a kernel enters
# Open Firmware: with the README's GPR5 line the run ends with that service;
# without it (GPR5 as the loader leaves it) the image never reaches it.
set -u
prog=$1
root=$(cd ../.. && pwd)
scale=${RUN_TIME_SCALE:-1}
for tool in powerpc64-linux-gnu-as powerpc64-linux-gnu-objcopy; do
  command -v "$tool" >/dev/null || { echo "missing $tool (make deps installs it)"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
# At 0x10000: GPR3 = the argument array at 0x10100 ("exit", no arguments,
# no results), then the call through GPR5.
cat >image.s <<'ASM'
        .text
        lis 3, 1
        ori 3, 3, 0x100
        mtctr 5
        bctrl
1:      b 1b
        .org 0x100
        .long 0x10200, 0, 0
        .org 0x200
        .asciz "exit"
        .org 0x400
ASM
powerpc64-linux-gnu-as -o image.o image.s && powerpc64-linux-gnu-objcopy -O binary -j .text image.o image.bin || exit 1
be32() { printf '%b' "$(printf '\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)))"; }
{
  for word in 0 0x10000 2 0 0x10000 0 0 0; do be32 "$word"; done
  cat image.bin
} >kernel.bb
python3 "$root/tests/shell/readme_block.py" "$root/README.md" "A Linux kernel's firmware phase" 1 >with.tcl || exit 1
grep -q "set gpr 5" with.tcl || { echo "the README's block sets no GPR5"; exit 1; }
# Without the GPR5 lines, and with a bound on the run.
grep -v -e "set gpr 5" -e "mmapinfo ROM" with.tcl | sed 's/^mysim go$/mysim cycle 200000/' >without.tcl
fail=0
for form in with without; do
  echo 'exit 0' >>$form.tcl
  timeout $((60 * scale)) "$prog" -q -t -i -n -f $form.tcl </dev/null >$form.out 2>&1
  status=$?
  [ "$status" = 0 ] || { echo "$form GPR5: status $status"; fail=1; }
done
grep -qF "Execution stopped: Open Firmware Exit" with.out || { echo "with GPR5 set: no exit service"; cat with.out; fail=1; }
if grep -qF "Open Firmware Exit" without.out; then echo "without GPR5 set the image still reached Open Firmware"; fail=1; fi
grep -qF "LOAD : bb.entry_point = 0x00010000" with.out || { echo "the image was not read as a boot block"; fail=1; }
[ "$fail" = 0 ] && echo "load linux: the README's GPR5 line lets the image reach Open Firmware, without it the image does not"
exit $fail
