#!/usr/bin/env bash
# The IDE controller driven by a freestanding guest (tests/guest/ide/
# ide_disk.c, built now with the cross compiler) on a real image: a
# programmed read and a bus-master DMA read of the same two sectors leave the
# same bytes in memory, equal to the image (dd and cmp judge); a DMA write
# changes exactly its two sectors; a table shorter than its command ends as
# an aborted command with the interrupt. The drive's latencies are on: the
# time the guest measures for a far read (sector 1950 right after sector 0:
# a seek of one cylinder, the rotation to sector 0 of its track, the
# transfer) is the drive model's latency for the time it was issued.
# cost: 95
set -u
prog=$1
src=$(cd ../guest/ide && pwd)
. "$(cd ../guest && pwd)/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc dd cmp head awk
enter_scratch
build_freestanding ide_disk "$src/ide_disk.c" -O1 -fno-pic -no-pie -fno-asynchronous-unwind-tables -Wl,--build-id=none \
  -Wl,-N -Wl,-Ttext=0x100000 -Wl,-e,_start -Wl,--no-warn-rwx-segments
# 2,048 sectors that differ from one another, and a copy to patch.
head -c 1048576 /dev/urandom >disk.img
cp disk.img expected.img
cat > run.tcl <<TCL
define dup caldrin g
g config memory_size 64M
g config pci/start 0x07000000
g config ide/primary/master/path $tmp/disk.img
g config ide/primary/master/mode rw
g config processor/timebase_frequency 1M
define machine g m
m mcm 0 ide capabilities set disk_latencies on
m load elf \$::env(ORACLE_GUEST)
m go
m memory fwrite 0x200000 1024 $tmp/pio.bin
m memory fwrite 0x210000 1024 $tmp/dma.bin
m memory fwrite 0x220000 1024 $tmp/written.bin
exit 0
TCL
# The guard against a hang leaves room for the sanitizer build, which runs
# the guest's polling through the drive's latencies many times slower.
ORACLE_GUEST=$tmp/ide_disk timeout 600 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -q -t -i -n -f run.tcl >out 2>err
status=$?
fail=0
[ "$status" = 0 ] || { echo "exit status $status"; fail=1; }
for line in "status 0x00000050" "after pio 0x00000050" "dma read bm 0x00000024" "dma read status 0x00000050" \
    "pio equals dma 0x00000001" "dma write bm 0x00000024" "dma write status 0x00000050" \
    "written reads back 0x00000001" "short table bm 0x00000024" "short table status 0x00000051" \
    "short table error 0x00000004"; do
  grep -qxF -- "$line" out || { echo "missing: $line"; fail=1; }
done
dd if=disk.img of=sectors5.bin bs=512 skip=5 count=2 status=none
cmp pio.bin sectors5.bin || { echo "the programmed read differs from the image"; fail=1; }
cmp dma.bin sectors5.bin || { echo "the DMA read differs from the image"; fail=1; }
dd if=written.bin of=expected.img bs=512 seek=20 conv=notrunc status=none
cmp disk.img expected.img || { echo "the DMA write changed more or less than its sectors"; fail=1; }
issued=$(grep -o "far read issued at 0x[0-9A-F]*" out | head -1 | awk '{print $NF}')
took=$(grep -o "far read took 0x[0-9A-F]*" out | head -1 | awk '{print $NF}')
if [ -z "$issued" ] || [ -z "$took" ]; then
  echo "the guest did not time the far read"; fail=1
else
  # 390 sectors a track, 46,800 a second; the command lands within a
  # microsecond or two of the timebase read before it.
  if ! awk -v at=$((issued)) -v took=$((took)) 'BEGIN {
      seek = 2000 + 10
      for (t = at; t <= at + 2; ++t) {
        position = int((t + seek) * 46800 / 1000000) % 390
        sector = 0; if (sector < position) sector += 390
        total = seek + int((sector - position) * 1000000 / 46800) + 21
        if (took >= total && took <= total + 3) exit 0
      }
      print "guest measured " took " us; the model gives " total " us for the far read issued at " at
      exit 1
    }'; then fail=1; fi
fi
[ "$fail" = 0 ] || { echo "-- output:"; cat out err; }
[ "$fail" = 0 ] && echo PASS
exit $fail
