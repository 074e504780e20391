#!/usr/bin/env bash
# Host files through the call-through, with real files: a freestanding
# guest (tests/guest/callthru/hostfiles.c, built now with the cross
# compiler) copies a file of a few MB through the handle table in seeked
# chunks, and a small one through the simple form; sha256sum of each copy
# must be that of its original.
set -u
prog=$1
src=$(cd ../guest && pwd)
. "$src/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc
enter_scratch
fail=0
build_freestanding hostfiles "$src/callthru/hostfiles.c"
# 3 MB and 5 bytes: neither a multiple of the guest's chunk nor of 8.
head -c $((3 * 1024 * 1024 + 5)) /dev/urandom > in.bin
head -c 10001 /dev/urandom > small.txt
ORACLE_GUEST=$tmp/hostfiles timeout 300 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 280 -o msgs \
  -f "$src/oracle/run.tcl" > out 2> err
status=$?
if [ "$status" != 0 ]; then
  echo "guest exit status $status"; cat out err; tail -20 msgs; fail=1
fi
grep -qx "size=$((3 * 1024 * 1024 + 5))" out || { echo "the guest did not see the whole size"; cat out; fail=1; }
grep -qx "small=10001" out || { echo "the guest did not read the whole small file"; cat out; fail=1; }
for pair in "in.bin out.bin" "small.txt small.out"; do
  set -- $pair
  a=$(sha256sum < "$1"); b=$(sha256sum < "$2" 2>/dev/null)
  [ "$a" = "$b" ] || { echo "$2 differs from $1"; cmp "$1" "$2" | head -3; fail=1; }
done
[ "$fail" = 0 ] && echo PASS
exit $fail
