#!/usr/bin/env bash
# The device tree as a guest receives it, judged by dtc: a freestanding
# guest (tests/guest/openfirmware/flatten_tree.c) flattens the tree through
# the client interface as a kernel's early code does, and the flattened
# tree is written out and read back by `dtc -I dtb -O dts`. For the default
# machine and for machines with other cache settings (plain keys, and an
# MCM/0/ key over a plain one), the CPU node's cache properties and
# `of machineinfo` must hold the configured values; the CPU and ISA reg
# values must fit their parents' cell counts; dtc must accept the tree with
# exactly the warnings of the properties and node names the tree is built
# with (kept in tests/guest/openfirmware/dtc_warnings.txt with their reasons).
set -u
prog=$1
src=$(cd ../guest/openfirmware && pwd)
cc=powerpc64-linux-gnu-gcc
for tool in "$cc" dtc; do
  command -v "$tool" >/dev/null || { echo "missing $tool (make deps installs it)"; exit 1; }
done
scale=${RUN_TIME_SCALE:-1}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -msoft-float -Wall -Werror \
  -Wl,-Ttext-segment=0x1000000 -o "$tmp/flatten" "$src/flatten_tree.c" -lgcc 2>"$tmp/cc.err" || { cat "$tmp/cc.err"; exit 1; }

# The warnings dtc gives for what the tree holds by design, with their
# reasons (tests/guest/openfirmware/dtc_warnings.txt), sorted.
expected_warnings() { grep -v '^#' "$src/dtc_warnings.txt" | sort; }

# name | configuration commands | i-cache size sets block line | d-cache size sets block line | l2 size
cases=(
  "default||32768 2 128 128|32768 4 128 128|524288"
  "other sizes|c config cache/L1I/size_in_bytes 64K; c config cache/L1I/block_size 64; c config cache/L1I/line_size 64; c config cache/L1D/size_in_bytes 16K; c config cache/L1D/associativity 8; c config cache/L2/size_in_bytes 1M|65536 2 64 64|16384 8 128 128|1048576"
  "MCM 0 keys first|c config cache/L1D/block_size 64; c config MCM/0/cache/L1D/block_size 32; c config MCM/0/cache/L2/size_in_bytes 2M|32768 2 128 128|32768 4 32 128|2097152"
)
fail=0
for row in "${cases[@]}"; do
  IFS='|' read -r name config icache dcache l2 <<<"$row"
  dir=$tmp/${name// /_}
  mkdir -p "$dir"
  cat >"$dir/run.tcl" <<TCL
define dup caldrin c
$config
define machine c m
m load elf \$::env(GUEST)
m go
set total [m memory display 0x2000004 4]
m memory fwrite 0x2000000 [expr {\$total}] \$::env(DTB)
m of machineinfo
foreach key {i-cache-size i-cache-sets i-cache-block-size i-cache-line-size d-cache-size d-cache-sets d-cache-block-size d-cache-line-size l2-cache-size} {
  puts "machineinfo \$key \$machine_info(\$key)"
}
exit 0
TCL
  GUEST=$tmp/flatten DTB=$dir/tree.dtb timeout $((120 * scale)) env -u LIB_DIR -u ZORVA_FILE \
    "$prog" -q -t -i -n -e -f "$dir/run.tcl" </dev/null >"$dir/out" 2>&1
  status=$?
  bad=0
  [ "$status" = 0 ] || { echo "$name: simulator exit status $status"; bad=1; }
  grep -q "Execution stopped: Open Firmware Exit" "$dir/out" || { echo "$name: the guest did not reach its exit service"; bad=1; }
  if ! dtc -I dtb -O dts -o "$dir/tree.dts" "$dir/tree.dtb" 2>"$dir/dtc.err"; then
    echo "$name: dtc refuses the flattened tree:"; cat "$dir/dtc.err"; bad=1
  else
    sed 's/^[^:]*: //' "$dir/dtc.err" | sort >"$dir/warnings"
    if ! diff <(expected_warnings) "$dir/warnings" >"$dir/warnings.diff"; then
      echo "$name: dtc's warnings differ (< kept, > given):"; cat "$dir/warnings.diff"; bad=1
    fi
    # A node's block, from its line to the first line that closes it.
    block() { awk -v n="$1" '$0 ~ "^\t*" n " \\{" {on=1} on {print} on && /^\t*};/ {exit}' "$dir/tree.dts"; }
    cpu=$(block 'PowerPC@0')
    read -r isize isets iblock iline <<<"$icache"
    read -r dsize dsets dblock dline <<<"$dcache"
    for pair in "i-cache-size $isize" "i-cache-sets $isets" "i-cache-block-size $iblock" "i-cache-line-size $iline" \
        "d-cache-size $dsize" "d-cache-sets $dsets" "d-cache-block-size $dblock" "d-cache-line-size $dline" \
        "l2-cache-size $l2"; do
      read -r key value <<<"$pair"
      want=$(printf '%s = <0x%02x>;' "$key" "$value")
      grep -qF -- "$want" <<<"$cpu" || { echo "$name: PowerPC@0 has no $want: $(grep -F "$key =" <<<"$cpu")"; bad=1; }
      grep -qx "machineinfo $key $value" "$dir/out" || { echo "$name: machineinfo $key is not $value"; bad=1; }
    done
    for want in "cpus	#address-cells = <0x01>;	#size-cells = <0x00>;" "PowerPC@0	reg = <0x00>;" \
        "isa	#address-cells = <0x02>;	#size-cells = <0x01>;" "rtc	reg = <0x01 0x00 0x08>;" \
        "serial	reg = <0x01 0x00 0x08>;"; do
      IFS=$'\t' read -r node first second <<<"$want"
      for text in "$first" ${second:+"$second"}; do
        block "$node" | grep -qF -- "$text" || { echo "$name: $node has no $text"; bad=1; }
      done
    done
  fi
  if [ "$bad" != 0 ]; then echo "-- $name: simulator output:"; tail -20 "$dir/out"; fail=1; fi
done
[ "$fail" = 0 ] && echo "device tree: ${#cases[@]} machines, cache values as configured, dtc gives only the $(expected_warnings | wc -l) kept warnings"
exit $fail
