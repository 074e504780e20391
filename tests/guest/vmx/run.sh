#!/usr/bin/env bash
# run.sh PELLHARNE PROGRAM.c [qemu]: one vector instruction program
# (tests/guest/vmx/vmx_*.c) built now with the cross compiler for the 970
# (-maltivec -mabi=altivec -mcpu=970) as a big-endian ELFv1 image, run under
# qemu-ppc64 -cpu 970 and on the simulator as a stand-alone application
# (run.tcl); both runs must end with status 0, and the simulator's output
# must be the reference line for line: qemu's output corrected by the named
# rules of vmx_fixup.awk. With the word "qemu" the program only runs under
# qemu, and the lines of NAME.spot must be in its reference.
#
# A program that says "VMX_REFERENCE" in its first lines is built twice: the
# image with -DVMX_REFERENCE does in C what its instructions do, and runs
# under qemu (which does not have them); the simulator runs the image with
# the instructions (rule 4 of vmx_fixup.awk).
#
# On a difference the first differing lines are shown, the reference first,
# with the simulator's last messages. VMX_KEEP=DIR keeps the images and the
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
if [ -n "${VMX_KEEP:-}" ]; then
  mkdir -p "$VMX_KEEP" || exit 1
  tmp=$VMX_KEEP
else
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
fi
image=$tmp/$name
reference=$image
build() {
  "$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -maltivec -mabi=altivec -mcpu=970 \
    -Wall -Werror "$@" -lgcc 2>"$tmp/$name.cc"
}
if ! build -o "$image" "$source"; then
  echo "$name: does not build"; cat "$tmp/$name.cc"; exit 1
fi
if head -20 "$source" | grep -q VMX_REFERENCE; then
  reference=$tmp/$name.reference
  if ! build -DVMX_REFERENCE -o "$reference" "$source"; then
    echo "$name: the reference does not build"; cat "$tmp/$name.cc"; exit 1
  fi
fi

timeout 120 qemu-ppc64 -cpu 970 "$reference" >"$tmp/$name.qemu" 2>"$tmp/$name.qemu-err"
qstatus=$?
if [ "$qstatus" != 0 ]; then
  echo "$name: qemu-ppc64 exit status $qstatus"; cat "$tmp/$name.qemu-err"; exit 1
fi
lines=$(wc -l <"$tmp/$name.qemu")
if [ "$lines" -lt 20 ]; then
  echo "$name: only $lines lines under qemu"; exit 1
fi

if [ "$only_qemu" = qemu ]; then
  # NAME.spot holds lines the program must print, worked out by hand from
  # the architecture for a few cases of each instruction.
  awk -f "$here/vmx_fixup.awk" "$tmp/$name.qemu" /dev/null >"$tmp/$name.ref"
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
awk -f "$here/vmx_fixup.awk" "$tmp/$name.qemu" "$tmp/$name.sim" >"$tmp/$name.ref"
if [ "$status" = 0 ] && cmp -s "$tmp/$name.ref" "$tmp/$name.sim"; then
  echo "$name: $lines lines agree with the reference"
  exit 0
fi
echo "$name: simulator exit status $status, qemu 0"
# The first differing lines, each pair reference first.
show_differences ref reference
exit 1
