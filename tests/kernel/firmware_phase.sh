#!/usr/bin/env bash
# The Linux firmware phase on the simulated machine: the kernel (built once
# into a cache by scripts/build-kernel.sh) walks the device tree through the
# client interface, claims memory, instantiates RTAS and flattens the tree.
# Its console must show its own lines in order with exactly one unsupported
# service ('quiesce'), and dtc must accept the flattened tree, which holds
# the nodes and values of the machine's tree.
# Usage: firmware_phase.sh PELLHARNE [--cached]
set -u
prog=$1
here=$(cd "$(dirname "$0")" && pwd)
# Under ctest (--cached) a kernel not built yet is a skip, not a build.
if [ "${2:-}" = --cached ]; then
  kernel=$("$here/../../scripts/build-kernel.sh" --cached) || exit 77
else
  kernel=$("$here/../../scripts/build-kernel.sh") || { echo "the kernel does not build"; exit 1; }
fi
for tool in dtc powerpc64-linux-gnu-readelf; do
  command -v "$tool" >/dev/null || { echo "missing $tool (make deps installs it)"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
symbol=$(powerpc64-linux-gnu-readelf -sW "$kernel" | awk '$8 == "dt_header_start" {print $2; exit}')
[ -n "$symbol" ] || { echo "no dt_header_start in $kernel"; exit 1; }
var=$(printf '0x%x' $((0x$symbol - 0xc000000000000000)))
KERNEL_IMAGE=$kernel DT_HEADER_VAR=$var DTB_FILE=$tmp/tree.dtb timeout 900 env -u LIB_DIR -u ZORVA_FILE \
  "$prog" -q -t -i -e -f "$here/firmware_phase.tcl" </dev/null >"$tmp/out" 2>&1
status=$?
fail=0
[ "$status" = 0 ] || { echo "simulator exit status $status"; fail=1; }
# The kernel's own lines, in this order.
want=("Preparing to boot Linux version 6.1" "command line: rw ppcdbg=phb_init" "instantiating rtas at 0x"
      "boot cpu hw idx 0" "Building dt strings..." "Building dt structure..." "Quiescing Open Firmware ..."
      "Booting Linux via __start() @ 0x0000000000000000 ...")
line=0
for text in "${want[@]}"; do
  found=$(grep -nF -- "$text" "$tmp/out" | head -1 | cut -d: -f1)
  if [ -z "$found" ] || [ "$found" -le "$line" ]; then echo "missing or out of order: $text"; fail=1; else line=$found; fi
done
grep -q "instantiating rtas at 0x[0-9a-f]*\.\.\. done" "$tmp/out" || { echo "RTAS was not instantiated"; fail=1; }
unsupported=$(grep -c "Unsupported service" "$tmp/out")
if [ "$unsupported" != 1 ] || ! grep -q "Unsupported service 'quiesce'" "$tmp/out"; then
  echo "unsupported services: $(grep "Unsupported service" "$tmp/out")"; fail=1
fi
if ! dtc -I dtb -O dts -o "$tmp/tree.dts" "$tmp/tree.dtb" 2>"$tmp/dtc.err"; then
  echo "dtc refuses the flattened tree:"; cat "$tmp/dtc.err"; fail=1
else
  dts=$tmp/tree.dts
  # A node's block: from its line to the first line that closes it.
  block() { awk -v n="$1" '$0 ~ "^\t*" n " \\{" {on=1} on {print} on && /^\t*};/ {exit}' "$dts"; }
  check() { if ! grep -qE -- "$2" <<<"$1"; then echo "$3"; fail=1; fi; }
  check "$(block 'PowerPC@0')" 'reg = <0x00>;' "/cpus/PowerPC@0 has no reg 0"
  rtas=$(block 'rtas')
  check "$rtas" 'rtas-size = <0x8000>;' "/rtas has no rtas-size 32768"
  check "$rtas" 'linux,rtas-base = <0x[0-9a-f]+>;' "/rtas has no linux,rtas-base"
  check "$rtas" 'linux,rtas-entry = <0x[0-9a-f]+>;' "/rtas has no linux,rtas-entry"
  check "$(block 'chosen')" 'linux,stdout-path = "/pci@[0-9a-f]+/pci@b,6";' "/chosen has no linux,stdout-path of the bridge"
  check "$(cat "$dts")" 'model = "Zorva,Simulated-System";' "the root has no model"
fi
if [ "$fail" != 0 ]; then
  echo "-- simulator output:"; tail -40 "$tmp/out"
else
  [ -n "${KEEP_DTS:-}" ] && cp "$tmp/tree.dts" "$KEEP_DTS"
  echo "firmware phase: $(grep -c . "$tmp/out") lines, one unsupported service (quiesce), dtc accepts $(stat -c %s "$tmp/tree.dtb") bytes"
fi
exit $fail
