#!/usr/bin/env bash
# The oracle suite: freestanding guest programs (tests/guest/oracle, own
# _start, raw write and exit system calls, no C library) built now with the
# cross compiler as big-endian ELFv1 images, run under qemu-ppc64 and on the
# simulator as stand-alone applications; their output and exit status must
# be the same. On a difference the simulator's messages are shown, and
# tests/guest/oracle/trace.tcl with qemu-trace --diff finds the first
# instruction where the two part.
set -u
prog=$1
src=$(cd ../guest/oracle && pwd)
cc=powerpc64-linux-gnu-gcc
. ../guest/guest_run.sh
need_tools "$cc" qemu-ppc64
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
ran=0
for c in "$src"/*.c; do
  name=$(basename "$c" .c)
  image=$tmp/$name
  if ! "$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -msoft-float \
      -Wall -Werror -o "$image" "$c" -lgcc 2>"$tmp/$name.cc"; then
    echo "$name: does not build"; cat "$tmp/$name.cc"; fail=1; continue
  fi
  timeout 60 qemu-ppc64 "$image" >"$tmp/$name.qemu"
  want_status=$?
  run_guest "$image" "$src/run.tcl"
  if [ "$(sed -n '1p;5p' "$tmp/$name.out" | tr -d '=\n')" != "" ] || [ "$(sed -n 1p "$tmp/$name.out")" = "" ]; then
    echo "$name: the start banner is not where it was expected"; fail=1
  fi
  ran=$((ran + 1))
  if ! cmp -s "$tmp/$name.qemu" "$tmp/$name.sim" || [ "$status" != "$want_status" ]; then
    echo "$name: simulator exit status $status, qemu $want_status"
    diff "$tmp/$name.qemu" "$tmp/$name.sim" | head -20
    echo "-- simulator messages:"; tail -20 "$tmp/$name.msgs"; cat "$tmp/$name.err"
    fail=1
  elif ! grep -q "exit syscall" "$tmp/$name.msgs"; then
    echo "$name: the run did not end with the exit call"; tail -5 "$tmp/$name.msgs"; fail=1
  fi
done
[ "$ran" -ge 6 ] || { echo "only $ran programs ran"; fail=1; }
exit $fail
