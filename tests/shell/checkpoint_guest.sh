#!/usr/bin/env bash
# Checkpoints of running guests, each against a run that was not
# interrupted: a guest is stopped, saved with "save both", the process
# ends, and a new process defines the same machine, restores it with
# "ram both" and runs on.
#  - A stand-alone guest built with the cross compiler: the output of both
#    halves together is qemu-ppc64's for the program, and the registers at
#    its exit are those of the uninterrupted run (the time base, DEC, HDEC
#    and PURR within one tick).
#  - A bare-metal guest that waits for the decrementer: the interrupt that
#    was due when the machine was saved fires within one time-base tick of
#    where it fires without the checkpoint.
#  - The translation guest, saved while it runs translated: its SLB entry
#    and page table come back, and it ends as without the checkpoint.
#  - A processor of two threads whose second thread turned itself off
#    through CTRL: after the restore it stays off, though it ran on the
#    fresh machine.
set -u
prog=$1
here=$(cd ../guest/checkpoint && pwd)
guests=$(cd ../guest && pwd)
. ../guest/guest_run.sh
need_tools powerpc64-linux-gnu-gcc powerpc64-linux-gnu-as powerpc64-linux-gnu-objcopy qemu-ppc64
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

sim() {  # sim SCRIPT TAG [VAR=VALUE...]: the run's output in $tmp/TAG.out, .err
  local script=$1 tag=$2
  shift 2
  (cd "$tmp" && timeout 300 env -u LIB_DIR -u ZORVA_FILE "$@" "$prog" -e -n -o "$tmp/$tag.msgs" \
    -f "$here/$script" </dev/null >"$tmp/$tag.out" 2>"$tmp/$tag.err")
  local status=$?
  if [ "$status" != 0 ]; then
    echo "$tag: exit status $status"; tail -5 "$tmp/$tag.err" "$tmp/$tag.msgs"; fail=1
  fi
}

# same_registers LABEL A B: the architected lines agree; the time base and
# the timers within one tick.
same_registers() {
  local label=$1 a=$2 b=$3
  [ -s "$a" ] && [ -s "$b" ] || { echo "$label: a register file is missing"; fail=1; return; }
  local exact=' : (gpr|fpr|vmx|slb) [0-9]+ = | : (LR|CTR|XER|CR|MSR|PC|FPSCR|VSCR|SRR0|SRR1|CTRL) = '
  if ! diff <(grep -E "$exact" "$a") <(grep -E "$exact" "$b") >"$tmp/diff"; then
    echo "$label: registers differ"; head -20 "$tmp/diff"; fail=1
  fi
  [ "$(grep -cE "$exact" "$a")" -gt 100 ] || { echo "$label: too few register lines"; fail=1; }
  local name
  for name in TB TBL TBU DEC HDEC PURR; do
    paste -d' ' <(grep " : $name = " "$a") <(grep " : $name = " "$b") | while read -r _ _ _ _ va _ _ _ _ vb; do
      local d=$(( $(printf '%d' "$va") - $(printf '%d' "$vb") ))
      if [ "$d" -lt -1 ] || [ "$d" -gt 1 ]; then echo "$label: $name $va against $vb"; echo x >>"$tmp/timers"; fi
    done
  done
  [ -e "$tmp/timers" ] && { fail=1; rm -f "$tmp/timers"; }
}

# ---- A stand-alone guest against qemu.
powerpc64-linux-gnu-gcc -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-vsx -Wall -Werror \
  -Wl,-Ttext-segment=0x100000 -o "$tmp/progress" "$here/progress.c" -lgcc || exit 1
timeout 120 qemu-ppc64 "$tmp/progress" >"$tmp/progress.ref" || { echo "qemu-ppc64 failed"; exit 1; }
sim standalone.tcl whole CKPT_MODE=whole CKPT_GUEST="$tmp/progress" CKPT_FINAL=final_whole
sim standalone.tcl first CKPT_MODE=save CKPT_GUEST="$tmp/progress" CKPT_STEPS=250000 CKPT_DIR=ck
sim standalone.tcl second CKPT_MODE=restore CKPT_DIR=ck CKPT_FINAL=final_halves
grep -qxF "ck written" "$tmp/first.err" || { echo "no checkpoint written"; cat "$tmp/first.err"; fail=1; }
grep -qxF "ck restored" "$tmp/second.err" || { echo "no checkpoint restored"; cat "$tmp/second.err"; fail=1; }
# Standard output: the 5 banner lines, then the guest's bytes.
tail -n +6 "$tmp/whole.out" >"$tmp/whole.sim"
{ tail -n +6 "$tmp/first.out"; tail -n +6 "$tmp/second.out"; } >"$tmp/halves.sim"
[ -s "$tmp/first.out" ] && [ "$(tail -n +6 "$tmp/first.out" | wc -c)" -gt 0 ] ||
  { echo "the first half printed nothing: the checkpoint is not inside the output"; fail=1; }
cmp -s "$tmp/progress.ref" "$tmp/whole.sim" || { echo "the uninterrupted run differs from qemu-ppc64"; fail=1; }
if ! cmp -s "$tmp/progress.ref" "$tmp/halves.sim"; then
  echo "the restored run's output differs from qemu-ppc64"; diff "$tmp/progress.ref" "$tmp/halves.sim" | head; fail=1
fi
same_registers standalone "$tmp/final_whole/registers" "$tmp/final_halves/registers"

# ---- The decrementer.
powerpc64-linux-gnu-as -a64 -mbig -o "$tmp/dec.o" "$here/decrementer.S" || exit 1
powerpc64-linux-gnu-objcopy -O binary "$tmp/dec.o" "$tmp/dec.bin" || exit 1
raw=(CKPT_IMAGE="$tmp/dec.bin" CKPT_ENTRY=0x1000 CKPT_THREADS=1 CKPT_SHOW="0:20 0:22")
sim raw.tcl dec_whole "${raw[@]}" CKPT_MODE=whole CKPT_STEPS=100000 CKPT_FINAL=dec_final
sim raw.tcl dec_first "${raw[@]}" CKPT_MODE=save CKPT_STEPS=20000 CKPT_DIR=dck
sim raw.tcl dec_second "${raw[@]}" CKPT_MODE=restore CKPT_STEPS=80000 CKPT_DIR=dck CKPT_FINAL=dec_final
at_whole=$(sed -n 's/^stepped .*0:0:r20=\(0x[0-9A-F]*\).*/\1/p' "$tmp/dec_whole.out")
at_halves=$(sed -n 's/^stepped .*0:0:r20=\(0x[0-9A-F]*\).*/\1/p' "$tmp/dec_second.out")
grep -q "^restored .*0:0:r22=0x0000000000000000" "$tmp/dec_second.out" ||
  { echo "the decrementer fired before the checkpoint"; cat "$tmp/dec_second.out"; fail=1; }
for out in dec_whole dec_second; do
  grep -q "^stepped .*0:0:r22=0x0000000000000001" "$tmp/$out.out" ||
    { echo "$out: the decrementer interrupt was not taken"; cat "$tmp/$out.out"; fail=1; }
done
if [ -n "$at_whole" ] && [ -n "$at_halves" ]; then
  d=$(( $(printf '%d' "$at_halves") - $(printf '%d' "$at_whole") ))
  [ "$d" -ge -1 ] && [ "$d" -le 1 ] || { echo "the interrupt came at TB $at_halves, not $at_whole"; fail=1; }
  [ "$(printf '%d' "$at_whole")" -gt 100 ] || { echo "the interrupt came too early: $at_whole"; fail=1; }
else
  echo "no time base of the interrupt"; fail=1
fi

# ---- A translated guest.
powerpc64-linux-gnu-as -a64 -mbig -o "$tmp/relocate.o" "$guests/translate/relocate.S" || exit 1
powerpc64-linux-gnu-objcopy -O binary "$tmp/relocate.o" "$tmp/relocate.bin" || exit 1
raw=(CKPT_IMAGE="$tmp/relocate.bin" CKPT_ENTRY=0x1000 CKPT_THREADS=1 CKPT_SHOW="0:20 0:26 0:27")
sim raw.tcl xl_whole "${raw[@]}" CKPT_MODE=whole CKPT_STEPS=200 CKPT_FINAL=xl_whole
# 31 instructions in, the SLB entry is loaded, data relocation is on and
# the guest has stored through the translation.
sim raw.tcl xl_first "${raw[@]}" CKPT_MODE=save CKPT_STEPS=31 CKPT_DIR=xck
sim raw.tcl xl_second "${raw[@]}" CKPT_MODE=restore CKPT_STEPS=169 CKPT_DIR=xck CKPT_FINAL=xl_halves
grep -q ' : MSR = 0x[0-9A-F]*[13579BDF][0-9A-F]$' "$tmp/xck/registers" ||
  { echo "the checkpoint was not taken while translated"; grep ' : MSR = ' "$tmp/xck/registers"; fail=1; }
grep -q ' : slb 1 = e 0x0000000028000000 ' "$tmp/xck/registers" ||
  { echo "the checkpoint holds no SLB entry"; fail=1; }
grep -q "^stepped .*0:0:r20=0x0000000012345678 0:0:r26=0x00000000CAFEBABE 0:0:r27=0x0000000000000001" \
  "$tmp/xl_second.out" || { echo "the restored translated guest ended wrong"; cat "$tmp/xl_second.out"; fail=1; }
same_registers translated "$tmp/xl_whole/registers" "$tmp/xl_halves/registers"

# ---- A thread turned off through CTRL.
powerpc64-linux-gnu-as -a64 -mbig -o "$tmp/smt.o" "$here/smt.S" || exit 1
powerpc64-linux-gnu-objcopy -O binary "$tmp/smt.o" "$tmp/smt.bin" || exit 1
raw=(CKPT_IMAGE="$tmp/smt.bin" CKPT_ENTRY=0x1000 CKPT_THREADS=2 CKPT_CTRL=0x00C00000 CKPT_SHOW="1:9")
sim raw.tcl smt_first "${raw[@]}" CKPT_MODE=save CKPT_STEPS=200 CKPT_DIR=sck
sim raw.tcl smt_second "${raw[@]}" CKPT_MODE=restore CKPT_STEPS=200 CKPT_DIR=sck CKPT_FINAL=smt_halves
off='{ name ppu number 0:0:0 state on } { name ppu number 0:0:1 state stalled }'
# The chip's eight SPEs follow the threads, idle.
for spe in 0 1 2 3 4 5 6 7; do off="$off { name spu number $spe state off }"; done
grep -qF "stepped $off  0:1:r9=0x0000000000000077" "$tmp/smt_first.out" ||
  { echo "the second thread did not turn itself off"; cat "$tmp/smt_first.out"; fail=1; }
for label in restored stepped; do
  grep -qF "$label $off  0:1:r9=0x0000000000000077" "$tmp/smt_second.out" ||
    { echo "after the restore ($label) the second thread is not off"; cat "$tmp/smt_second.out"; fail=1; }
done
exit $fail
