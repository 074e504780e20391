#!/usr/bin/env bash
# The IDE function behind the south bridges, driven by a freestanding guest
# (tests/guest/southbridge/bridge_ide.c, built now with the cross compiler)
# through the chip's IOIF1 window on a real image, on the Threnn bridge, the
# Threnn bridge in the FPGA layout and the Quillet bridge:
# - the configuration space the guest prints in the hex layout of lspci -x
#   (read a word at a time) and the one it keeps (read a byte at a time)
#   give lspci the same report: the IDE function with its five I/O regions;
# - programmed and DMA reads equal the image and a DMA write changes exactly
#   its sectors (dd and cmp judge);
# - IDENTIFY's block is read by hdparm;
# - on the Threnn EIC and the Quillet interrupt registers, IDENTIFY's
#   interrupt reaches the chip's interrupt controller as the bridge's packet
#   and is taken once at 0x500 when MSR[EE] is set.
set -u
prog=$1
src=$(cd ../guest/southbridge && pwd)
. "$(cd ../guest && pwd)/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc dd cmp head od awk sed lspci hdparm
enter_scratch
fail=0

# run_bridge BRIDGE BUF_BASE CONFIG...: builds and runs the guest for one
# bridge; the machine gets the configuration words given.
run_bridge() {
  local bridge=$1 base=$2
  shift 2
  local dir=$tmp/b$bridge
  mkdir -p "$dir"
  build_freestanding "$dir/guest" "$src/bridge_ide.c" -DBRIDGE="$bridge" -O1 -fno-pic -no-pie \
    -fno-asynchronous-unwind-tables -Wl,--build-id=none -Wl,-N -Wl,-Ttext=0x100000 -Wl,-e,_start \
    -Wl,--no-warn-rwx-segments
  head -c 65536 /dev/urandom >"$dir/disk.img"
  cp "$dir/disk.img" "$dir/expected.img"
  {
    echo "define dup caldrin g"
    for word in "$@"; do echo "g config $word"; done
    echo "g config quorrel/ide_support 1"
    echo "g config ide/primary/master/path $dir/disk.img"
    echo "g config ide/primary/master/mode rw"
    echo "define machine g m"
    echo "m load elf \$::env(ORACLE_GUEST)"
    echo "m go"
    printf 'm memory fwrite 0x%X 1024 %s\n' $((base + 0x200000)) "$dir/pio.bin"
    printf 'm memory fwrite 0x%X 1024 %s\n' $((base + 0x210000)) "$dir/dma.bin"
    printf 'm memory fwrite 0x%X 1024 %s\n' $((base + 0x220000)) "$dir/written.bin"
    printf 'm memory fwrite 0x%X 256 %s\n' $((base + 0x260000)) "$dir/config.bin"
    printf 'm memory fwrite 0x%X 512 %s\n' $((base + 0x270000)) "$dir/identify.bin"
    echo "exit 0"
  } >"$dir/run.tcl"
  ORACLE_GUEST=$dir/guest timeout 120 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -q -t -i -n -f "$dir/run.tcl" \
    >"$dir/out" 2>"$dir/err"
  local status=$?
  [ "$status" = 0 ] || { echo "bridge $bridge: exit status $status"; fail=1; }
}

# expect BRIDGE LINE...: every line in the guest's output.
expect() {
  local bridge=$1 line
  shift
  for line in "$@"; do
    grep -qxF -- "$line" "$tmp/b$bridge/out" || { echo "bridge $bridge: missing: $line"; fail=1; }
  done
}

# judge BRIDGE: the buffers against the image, the two configuration dumps
# through lspci, IDENTIFY through hdparm.
judge() {
  local dir=$tmp/b$1
  dd if="$dir/disk.img" of="$dir/sectors5.bin" bs=512 skip=5 count=2 status=none
  cmp "$dir/pio.bin" "$dir/sectors5.bin" || { echo "bridge $1: the programmed read differs from the image"; fail=1; }
  cmp "$dir/dma.bin" "$dir/sectors5.bin" || { echo "bridge $1: the DMA read differs from the image"; fail=1; }
  dd if="$dir/written.bin" of="$dir/expected.img" bs=512 seek=20 conv=notrunc status=none
  cmp "$dir/disk.img" "$dir/expected.img" || { echo "bridge $1: the DMA write changed more or less than its sectors"; fail=1; }

  sed -n '/^00:00.0 IDE interface$/,/^f0:/p' "$dir/out" >"$dir/words.dump"
  { echo "00:00.0 IDE interface"
    od -An -v -tx1 -w16 "$dir/config.bin" |
      awk '{ printf "%02x:", (NR - 1) * 16; for (i = 1; i <= NF; ++i) printf " %s", $i; print "" }'
  } >"$dir/bytes.dump"
  lspci -F "$dir/words.dump" -nn -vv >"$dir/words.lspci" 2>"$dir/words.err" || { echo "bridge $1: lspci refuses the guest's dump"; fail=1; }
  lspci -F "$dir/bytes.dump" -nn -vv >"$dir/bytes.lspci" 2>"$dir/bytes.err" || { echo "bridge $1: lspci refuses the byte copy"; fail=1; }
  cmp -s "$dir/words.lspci" "$dir/bytes.lspci" ||
    { echo "bridge $1: the word and byte reads differ:"; diff "$dir/words.lspci" "$dir/bytes.lspci"; fail=1; }
  local want
  for want in "[0101]" ":7111]" "(prog-if 85" "Interrupt: pin A"; do
    grep -qF -- "$want" "$dir/words.lspci" || { echo "bridge $1: lspci does not show $want"; cat "$dir/words.lspci"; fail=1; }
  done
  [ "$(grep -c "I/O ports at" "$dir/words.lspci")" = 5 ] || { echo "bridge $1: not five I/O regions"; cat "$dir/words.lspci"; fail=1; }

  # The block as the data port gives it: little-endian ATA words.
  od -An -v -tx2 --endian=little -w16 "$dir/identify.bin" | awk '{ $1 = $1; print }' >"$dir/identify.txt"
  hdparm --Istdin <"$dir/identify.txt" >"$dir/identify.hdparm" 2>&1
  grep -qF "Model Number:       SIMULATED IDE DISK 1.0" "$dir/identify.hdparm" ||
    { echo "bridge $1: hdparm does not read the IDENTIFY block"; cat "$dir/identify.hdparm"; fail=1; }
}

common=("ide device 0x00000000" "bar 0 0x00000101" "status 0x00000050" "after pio 0x00000050"
  "dma read bm 0x00000024" "dma read status 0x00000050" "pio equals dma 0x00000001" "dma write bm 0x00000024"
  "dma write status 0x00000050" "written reads back 0x00000001" "identify status 0x00000050")
# The packet: valid, class 2, from IOIF1 (unit 11), priority 0.
taken=("taken with EE clear 0x00000000" "taken with EE set 0x00000001" "srr0 is next 0x00000001"
  "pending 0x80020B00" "pending again 0x00000000")

run_bridge 0 0 "memory_size 64M" "quorrel/bridge_type 2"
expect 0 "${common[@]}" "${taken[@]}"
judge 0
run_bridge 1 0x20000000 "memory_size 1G" "quorrel/bridge_type 2" "quorrel/bridge_version_major 1"
expect 1 "${common[@]}" "taken with EE set 0x00000000"
judge 1
run_bridge 2 0x20000000 "memory_size 1G" "quorrel/bridge_type 1" "quorrel/bridge_version_major 1"
expect 2 "${common[@]}" "${taken[@]}" "destination 0x0000020E" "quillet status 0x00000000"
judge 2

if [ "$fail" != 0 ]; then
  for b in 0 1 2; do echo "-- bridge $b output:"; cat "$tmp/b$b/out" "$tmp/b$b/err" 2>/dev/null | tail -60; done
fi
[ "$fail" = 0 ] && echo PASS
exit $fail
