#!/usr/bin/env bash
# run.sh PELLHARNE PROGRAM.c [qemu]: one floating-point instruction program
# (tests/guest/fpu/fp_*.c) built now with the cross compiler as a big-endian
# ELFv1 image with hardware floating point, run under qemu-ppc64 and on the
# simulator as a stand-alone application (run.tcl); the
# two outputs must be the same, line for line, and both runs must end with
# status 0. With the word "qemu" the program only runs under qemu, and the
# lines of NAME.spot must be in its output.
#
# qemu does not keep FPSCR[FR]; the programs print FR apart as "R=" with the
# bit the instruction set and the bit derived from the results (see
# fp_rt.h), and qemu's line takes the derived bit for both.
#
# On a difference the first differing lines are shown, the qemu line first,
# with the simulator's last messages. FPU_KEEP=DIR keeps the image and both
# outputs in DIR.
set -u
prog=$1
source=$2
only_qemu=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$source" .c)
cc=powerpc64-linux-gnu-gcc
. "$here/../guest_run.sh"
need_tools "$cc" qemu-ppc64
if [ -n "${FPU_KEEP:-}" ]; then
  mkdir -p "$FPU_KEEP" || exit 1
  tmp=$FPU_KEEP
else
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
fi
image=$tmp/$name
# -Wa,-many: the assembler takes every instruction of the tables whatever
# processor the compiler aims at; no vector registers, so the compiler's own
# code keeps to the scalar floating-point unit.
if ! "$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -Wa,-many \
    -Wall -Werror -o "$image" "$source" -lgcc 2>"$tmp/$name.cc"; then
  echo "$name: does not build"; cat "$tmp/$name.cc"; exit 1
fi

timeout 120 qemu-ppc64 "$image" >"$tmp/$name.qemu" 2>"$tmp/$name.qemu-err"
qstatus=$?
if [ "$qstatus" != 0 ]; then
  echo "$name: qemu-ppc64 exit status $qstatus"; cat "$tmp/$name.qemu-err"; exit 1
fi
lines=$(wc -l <"$tmp/$name.qemu")
if [ "$lines" -lt 20 ]; then
  echo "$name: only $lines lines under qemu"; exit 1
fi
awk -f "$here/qemu_fixup.awk" "$tmp/$name.qemu" >"$tmp/$name.ref"

if [ "$only_qemu" = qemu ]; then
  # NAME.spot holds lines the program must print, worked out by hand from
  # the architecture for a few cases of each instruction.
  if [ -f "$here/$name.spot" ]; then
    while IFS= read -r want; do
      case $want in '#'* | '') continue ;; esac
      grep -q -F -x -e "$want" "$tmp/$name.ref" || { echo "$name: missing under qemu: $want"; exit 1; }
    done <"$here/$name.spot"
  fi
  echo "$name: $lines lines under qemu-ppc64"
  exit 0
fi

run_guest "$image" "$here/run.tcl"
if [ "$status" = 0 ] && cmp -s "$tmp/$name.ref" "$tmp/$name.sim"; then
  echo "$name: $lines lines agree with qemu-ppc64"
  exit 0
fi
echo "$name: simulator exit status $status, qemu 0"
# The first differing lines, each pair qemu first.
show_differences qemu qemu
exit 1
