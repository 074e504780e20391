#!/usr/bin/env bash
# lanes.sh PELLHARNE MODE: the lane program (lanes_fp.c) in its two builds.
# The vector build (-mcpu=970) runs on the simulator with vmx_fake_mode MODE
# ("2dp" or "4dp"); the reference build (-DVMX_REFERENCE, -DLANES=2 or 4,
# -mcpu=power7) computes every lane with the scalar instructions of the same
# definition and runs under qemu-ppc64 -cpu POWER7. Both must end with
# status 0 and print the same lines. VMX_KEEP=DIR keeps the images and the
# outputs in DIR.
set -u
prog=$1
mode=$2
here=$(cd "$(dirname "$0")" && pwd)
source=$here/lanes_fp.c
name=lanes_fp_$mode
cc=powerpc64-linux-gnu-gcc
. "$here/../guest_run.sh"
need_tools "$cc" qemu-ppc64
case $mode in 2dp) lanes=2 ;; 4dp) lanes=4 ;; *) echo "lanes.sh: mode 2dp or 4dp, not $mode"; exit 1 ;; esac
if [ -n "${VMX_KEEP:-}" ]; then
  mkdir -p "$VMX_KEEP" || exit 1
  tmp=$VMX_KEEP
else
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
fi
build() {
  "$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -maltivec -mabi=altivec -Wall -Werror "$@" -lgcc \
    2>"$tmp/$name.cc"
}
if ! build -mcpu=970 -o "$tmp/$name" "$source"; then
  echo "$name: does not build"; cat "$tmp/$name.cc"; exit 1
fi
if ! build -mcpu=power7 -DVMX_REFERENCE -DLANES=$lanes -o "$tmp/$name.reference" "$source"; then
  echo "$name: the reference does not build"; cat "$tmp/$name.cc"; exit 1
fi

timeout 120 qemu-ppc64 -cpu POWER7 "$tmp/$name.reference" >"$tmp/$name.ref" 2>"$tmp/$name.qemu-err"
qstatus=$?
if [ "$qstatus" != 0 ]; then
  echo "$name: qemu-ppc64 exit status $qstatus"; cat "$tmp/$name.qemu-err"; exit 1
fi
lines=$(wc -l <"$tmp/$name.ref")
if [ "$lines" -lt 100 ]; then
  echo "$name: only $lines lines under qemu"; exit 1
fi

VMX_LANE_MODE=$mode run_guest "$tmp/$name" "$here/lanes_run.tcl"
if [ "$status" = 0 ] && cmp -s "$tmp/$name.ref" "$tmp/$name.sim"; then
  echo "$name: $lines lines agree with the scalar reference"
  exit 0
fi
echo "$name: simulator exit status $status, qemu 0"
show_differences ref reference
exit 1
