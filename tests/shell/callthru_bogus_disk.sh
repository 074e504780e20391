#!/usr/bin/env bash
# Simulated disks with real files: a freestanding guest
# (tests/guest/callthru/bogusdisk.c, built now with the cross compiler)
# writes sectors through the call-through and copies the whole disk into a
# host file, run after run on one copy-on-write file. Each view must equal a
# `dd conv=notrunc` copy of the image with the same sectors; the image's
# sha256sum never changes; "cow" sees the earlier runs, "restcow" sees them
# and leaves the copy-on-write file and table as they were, "newcow" starts
# empty. A simulator killed after its writes, with no sync and no clean-up,
# leaves a table that maps them. A sparse 6 GiB image takes a sector above 4 GiB at its offset.
set -u
prog=$1
src=$(cd ../guest && pwd)
. "$src/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc dd cmp sha256sum truncate
enter_scratch
fail=0
build_freestanding bogusdisk "$src/callthru/bogusdisk.c"

# run MODE PLAN [COW]: one run on base.img (or $image); its output in out.
run() {
  printf '%s' "$2" > plan.txt
  rm -f view.bin
  if [ $# -ge 3 ]; then
    DISK_COW=$3 DISK_IMAGE=${image:-$tmp/base.img} DISK_MODE=$1 ORACLE_GUEST=$tmp/bogusdisk timeout 300 \
      env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 280 -o msgs -f "$src/callthru/bogusdisk.tcl" > out 2> err
  else
    DISK_IMAGE=${image:-$tmp/base.img} DISK_MODE=$1 ORACLE_GUEST=$tmp/bogusdisk timeout 300 \
      env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 280 -o msgs -f "$src/callthru/bogusdisk.tcl" > out 2> err
  fi
  local status=$?
  if [ "$status" != 0 ]; then
    echo "$1 $2: guest exit status $status"; cat out err; tail -20 msgs; fail=1
  fi
  grep -qx "sync=ok" out || { echo "$1 $2: the sync did not answer ok"; cat out; fail=1; }
}

# expect_view LABEL FILE: the guest's view of the disk must be FILE.
expect_view() {
  cmp view.bin "$2" || { echo "$1: the disk differs from $2"; fail=1; }
}

# patched FROM TO PATCH: TO is FROM with the guest's 'w' plan of PATCH.
patched() {
  cp "$1" "$2"
  dd if="$3" of="$2" bs=512 count=2 seek=3 conv=notrunc status=none
  dd if="$3" of="$2" bs=512 skip=2 count=1 seek=10 conv=notrunc status=none
  dd if="$3" of="$2" bs=512 skip=3 count=1 seek=3 conv=notrunc status=none
}

head -c $((64 * 512)) /dev/urandom > base.img
base_sum=$(sha256sum < base.img)
head -c 2048 /dev/urandom > patch1.bin
head -c 2048 /dev/urandom > patch2.bin
patched base.img expect1.img patch1.bin
patched expect1.img expect2.img patch2.bin

# "cow": the writes go to c.cow, one sector each (sector 3 twice).
cp patch1.bin patch.bin
run cow w "$tmp/c.cow"
expect_view "cow write" expect1.img
grep -qx "devsz=32" out || { echo "devsz is not 32 KB"; cat out; fail=1; }
grep -qx "blksz=4096" out || { echo "blksz is not 4096"; cat out; fail=1; }
grep -q "^stat={ minor 0 path $tmp/base.img reads $((65 * 512 - 512)) writes 2048 } $" out \
  || { echo "the statistics differ"; grep stat= out; fail=1; }
[ "$(stat -c %s c.cow)" = 1536 ] || { echo "c.cow is not three sectors: $(stat -c %s c.cow)"; fail=1; }
[ "$(sort c.cow.table)" = "$(printf '10=2\n3=0\n4=1')" ] \
  || { echo "the table differs:"; cat c.cow.table; fail=1; }
for n in 0 1 2; do
  case $n in 0) s=3; p=3 ;; 1) s=4; p=1 ;; 2) s=10; p=2 ;; esac
  cmp <(dd if=c.cow bs=512 skip=$n count=1 status=none) <(dd if=patch1.bin bs=512 skip=$p count=1 status=none) \
    || { echo "cow sector $n is not image sector $s"; fail=1; }
done

# A later "cow" run on the same file sees the writes.
run cow r "$tmp/c.cow"
expect_view "cow again" expect1.img

# "restcow" sees them, works on copies and leaves the originals.
cow_sum=$(sha256sum < c.cow); table_sum=$(sha256sum < c.cow.table)
cp patch2.bin patch.bin
run restcow w "$tmp/c.cow"
expect_view "restcow write" expect2.img
[ "$(sha256sum < c.cow)" = "$cow_sum" ] || { echo "restcow changed c.cow"; fail=1; }
[ "$(sha256sum < c.cow.table)" = "$table_sum" ] || { echo "restcow changed c.cow.table"; fail=1; }
left=$(ls | grep -c '^c\.cow.')
[ "$left" = 1 ] || { echo "restcow left copies behind:"; ls; fail=1; }

# Killed after the writes: the next "cow" run still finds them.
printf k > plan.txt
cp patch1.bin patch.bin
rm -f written.flag
DISK_COW=$tmp/k.cow DISK_IMAGE=$tmp/base.img DISK_MODE=cow ORACLE_GUEST=$tmp/bogusdisk \
  env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 280 -o msgs -f "$src/callthru/bogusdisk.tcl" > out 2> err &
sim=$!
for _ in $(seq 600); do [ -e written.flag ] && break; sleep 0.1; done
[ -e written.flag ] || { echo "the killed run never wrote"; cat out err; fail=1; }
kill -KILL "$sim"; wait "$sim" 2>/dev/null
[ "$(sort k.cow.table)" = "$(printf '10=2\n3=0\n4=1')" ] \
  || { echo "the killed run's table differs:"; cat k.cow.table; fail=1; }
run cow r "$tmp/k.cow"
expect_view "cow after a killed run" expect1.img

# "newcow" starts empty.
run newcow r "$tmp/c.cow"
expect_view "newcow" base.img
[ "$(stat -c %s c.cow)" = 0 ] || { echo "newcow kept c.cow"; fail=1; }
[ "$(sha256sum < base.img)" = "$base_sum" ] || { echo "the image changed"; fail=1; }

# A sparse 6 GiB image, written directly: the sector lands at its offset.
truncate -s 6G big.img
image=$tmp/big.img
cp patch1.bin patch.bin
run rw b
grep -qx "big=ok" out || { echo "the big sector did not read back"; cat out; fail=1; }
cmp <(dd if=big.img bs=512 skip=9437187 count=1 status=none) <(head -c 512 patch1.bin) \
  || { echo "the big sector is not at 9437187 x 512"; fail=1; }
[ "$(stat -c %s big.img)" = $((6 * 1024 * 1024 * 1024)) ] || { echo "big.img changed its size"; fail=1; }
[ "$(du -k big.img | cut -f1)" -lt 1024 ] || { echo "big.img is no longer sparse"; fail=1; }

[ "$fail" = 0 ] && echo PASS
exit $fail
