#!/usr/bin/env bash
# The IDE function behind the Threnn south bridge, driven by a freestanding
# guest (tests/guest/southbridge/threnn_ide.c, built now with the cross
# compiler) through the chip's IOIF1 window on a real image: the guest finds
# the function in the bridge's configuration space, and a programmed read
# and a DMA read through the bridge's memory window leave the same bytes,
# equal to the image (dd and cmp judge); a DMA write changes exactly its two
# sectors.
set -u
prog=$1
src=$(cd ../guest/southbridge && pwd)
. "$(cd ../guest && pwd)/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc dd cmp head
enter_scratch
build_freestanding threnn_ide "$src/threnn_ide.c" -O1 -fno-pic -no-pie -fno-asynchronous-unwind-tables -Wl,--build-id=none \
  -Wl,-N -Wl,-Ttext=0x100000 -Wl,-e,_start -Wl,--no-warn-rwx-segments
head -c 65536 /dev/urandom >disk.img
cp disk.img expected.img
cat > run.tcl <<TCL
define dup caldrin g
g config memory_size 64M
g config quorrel/bridge_type 2
g config quorrel/ide_support 1
g config ide/primary/master/path $tmp/disk.img
g config ide/primary/master/mode rw
define machine g m
m load elf \$::env(ORACLE_GUEST)
m go
m memory fwrite 0x200000 1024 $tmp/pio.bin
m memory fwrite 0x210000 1024 $tmp/dma.bin
m memory fwrite 0x220000 1024 $tmp/written.bin
exit 0
TCL
ORACLE_GUEST=$tmp/threnn_ide timeout 120 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -q -t -i -n -f run.tcl >out 2>err
status=$?
fail=0
[ "$status" = 0 ] || { echo "exit status $status"; fail=1; }
for line in "ide device 0x00000000" "class 0x00010185" "interrupt pin 0x00000001" "bar 0 0x00000101" \
    "status 0x00000050" "after pio 0x00000050" "dma read bm 0x00000024" "dma read status 0x00000050" \
    "pio equals dma 0x00000001" "dma write bm 0x00000024" "dma write status 0x00000050" \
    "written reads back 0x00000001"; do
  grep -qxF -- "$line" out || { echo "missing: $line"; fail=1; }
done
dd if=disk.img of=sectors5.bin bs=512 skip=5 count=2 status=none
cmp pio.bin sectors5.bin || { echo "the programmed read differs from the image"; fail=1; }
cmp dma.bin sectors5.bin || { echo "the DMA read differs from the image"; fail=1; }
dd if=written.bin of=expected.img bs=512 seek=20 conv=notrunc status=none
cmp disk.img expected.img || { echo "the DMA write changed more or less than its sectors"; fail=1; }
[ "$fail" = 0 ] || { echo "-- output:"; cat out err; }
[ "$fail" = 0 ] && echo PASS
exit $fail
