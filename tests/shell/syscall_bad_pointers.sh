#!/usr/bin/env bash
# System calls with bad pointers (tests/guest/syscalls): each freestanding
# program there is built now with the cross compiler, run under qemu-ppc64
# and on the simulator as a stand-alone application; the answers it prints
# and its exit status must be the same. The simulator's run must end with
# the exit call, the status read from GPR3 after the stop, and no machine
# check or fatal error on the way.
set -u
prog=$1
src=$(cd ../guest/syscalls && pwd)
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
  timeout 60 qemu-ppc64 "$image" </dev/null >"$tmp/$name.qemu"
  want_status=$?
  run_guest "$image" "$src/run.tcl" </dev/null
  ran=$((ran + 1))
  if ! cmp -s "$tmp/$name.qemu" "$tmp/$name.sim" || [ "$status" != "$want_status" ]; then
    echo "$name: simulator exit status $status, qemu $want_status"
    diff "$tmp/$name.qemu" "$tmp/$name.sim" | head -20
    echo "-- simulator messages:"; tail -20 "$tmp/$name.msgs"; cat "$tmp/$name.err"
    fail=1
  elif ! grep -q "exit syscall" "$tmp/$name.msgs"; then
    echo "$name: the run did not end with the exit call"; tail -5 "$tmp/$name.msgs"; fail=1
  elif grep -E "non-existent|FATAL|Machine Check" "$tmp/$name.msgs" "$tmp/$name.err"; then
    echo "$name: the simulator reported the bad pointers as more than EFAULT"; fail=1
  else
    echo "$name: $(wc -l <"$tmp/$name.qemu") answers agree with qemu-ppc64, exit status $status"
  fi
done
[ "$ran" -ge 1 ] || { echo "no program ran"; fail=1; }
exit $fail
