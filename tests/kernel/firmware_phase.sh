#!/usr/bin/env bash
# The Linux firmware phase on the simulated machine: the kernel (built once
# into a cache by scripts/build-kernel.sh) walks the device tree through the
# client interface, claims memory, instantiates RTAS and flattens the tree.
# Its console must show its own lines in order with exactly one unsupported
# service ('quiesce'), and dtc must accept the flattened tree, which holds
# the nodes and values of the machine's tree (the cache geometry of the
# machine's configuration) with no warnings but the kept ones of
# tests/guest/openfirmware/dtc_warnings.txt and the kernel's own
# linux,stdout-path. Its log ring, written out with the README's lines,
# must show that it went on past the firmware phase to the platform
# search that finds no platform for the machine. The kernel runs twice: as the
# ELF file (load vmlinux) and as a boot-block image of its loadable bytes
# (load linux), made here with objcopy behind a 32-byte header that places
# and starts it at 0; both runs must pass the same checks, and the kernel's
# lines of the firmware phase must be the same in both.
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
for tool in dtc powerpc64-linux-gnu-readelf powerpc64-linux-gnu-objcopy; do
  command -v "$tool" >/dev/null || { echo "missing $tool (make deps installs it)"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The raw image holds no symbols: the header symbol's real address comes
# from the ELF file for both forms (the raw image starts at real address 0).
symbol=$(powerpc64-linux-gnu-readelf -sW "$kernel" | awk '$8 == "dt_header_start" {print $2; exit}')
[ -n "$symbol" ] || { echo "no dt_header_start in $kernel"; exit 1; }
var=$(printf '0x%x' $((0x$symbol - 0xc000000000000000)))
log_buf=$(powerpc64-linux-gnu-readelf -sW "$kernel" | awk '$8 == "__log_buf" {print $2; exit}')
[ -n "$log_buf" ] || { echo "no __log_buf in $kernel"; exit 1; }
# The kept warnings, and the one of the kernel's own /chosen property.
expected_warnings() {
  { grep -v '^#' "$here/../guest/openfirmware/dtc_warnings.txt"
    echo "Warning (chosen_node_stdout_path): /chosen:linux,stdout-path: Use 'stdout-path' instead"; } | sort
}

# The boot-block image: the header's eight big-endian words (magic,
# destination 0, the count of 512-byte blocks, debug flag, entry point 0,
# three unused), then the kernel's loadable bytes from real address 0 on.
be32() { printf '%b' "$(printf '\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)))"; }
powerpc64-linux-gnu-objcopy -O binary "$kernel" "$tmp/kernel.bin" || { echo "objcopy fails on $kernel"; exit 1; }
bytes=$(stat -c %s "$tmp/kernel.bin")
{
  for word in 0 0 $(((bytes + 511) / 512)) 0 0 0 0 0; do be32 "$word"; done
  cat "$tmp/kernel.bin"
} >"$tmp/kernel.bb"
[ "$(stat -c %s "$tmp/kernel.bb")" = $((bytes + 32)) ] || { echo "the boot-block image is not header and kernel"; exit 1; }
rm -f "$tmp/kernel.bin"

fail=0
# Runs one form (vmlinux or bootblock) of the kernel into $tmp/FORM and
# checks its console and flattened tree.
run_form() {
  local form=$1 image=$2 label=$3
  local dir=$tmp/$form
  mkdir -p "$dir"
  # The README's lines, with this kernel's __log_buf and the machine m.
  python3 "$here/../shell/readme_block.py" "$here/../../README.md" "A Linux kernel's firmware phase" 2 |
    sed -e "s/^set log_buf .*/set log_buf 0x$log_buf/" -e 's/^mysim /m /' -e "s| log.bin$| $dir/log.bin|" >"$dir/log.tcl"
  LOG_SCRIPT=$dir/log.tcl KERNEL_FORM=$form KERNEL_IMAGE=$image DT_HEADER_VAR=$var DTB_FILE=$dir/tree.dtb timeout 900 \
    env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -e -f "$here/firmware_phase.tcl" </dev/null >"$dir/out" 2>&1
  local status=$? bad=0
  [ "$status" = 0 ] || { echo "${label}simulator exit status $status"; bad=1; }
  # The kernel's own lines, in this order.
  local want=("Preparing to boot Linux version 6.1" "command line: rw ppcdbg=phb_init" "instantiating rtas at 0x"
              "boot cpu hw idx 0" "Building dt strings..." "Building dt structure..." "Quiescing Open Firmware ..."
              "Booting Linux via __start() @ 0x0000000000000000 ...")
  local line=0 text found
  for text in "${want[@]}"; do
    found=$(grep -nF -- "$text" "$dir/out" | head -1 | cut -d: -f1)
    if [ -z "$found" ] || [ "$found" -le "$line" ]; then echo "${label}missing or out of order: $text"; bad=1; else line=$found; fi
  done
  grep -q "instantiating rtas at 0x[0-9a-f]*\.\.\. done" "$dir/out" || { echo "${label}RTAS was not instantiated"; bad=1; }
  local unsupported
  unsupported=$(grep -c "Unsupported service" "$dir/out")
  if [ "$unsupported" != 1 ] || ! grep -q "Unsupported service 'quiesce'" "$dir/out"; then
    echo "${label}unsupported services: $(grep "Unsupported service" "$dir/out")"; bad=1
  fi
  if ! dtc -I dtb -O dts -o "$dir/tree.dts" "$dir/tree.dtb" 2>"$dir/dtc.err"; then
    echo "${label}dtc refuses the flattened tree:"; cat "$dir/dtc.err"; bad=1
  else
    local dts=$dir/tree.dts
    # A node's block: from its line to the first line that closes it.
    block() { awk -v n="$1" '$0 ~ "^\t*" n " \\{" {on=1} on {print} on && /^\t*};/ {exit}' "$dts"; }
    check() { if ! grep -qE -- "$2" <<<"$1"; then echo "${label}$3"; bad=1; fi; }
    check "$(block 'PowerPC@0')" 'reg = <0x00>;' "/cpus/PowerPC@0 has no reg 0"
    local rtas
    rtas=$(block 'rtas')
    check "$rtas" 'rtas-size = <0x8000>;' "/rtas has no rtas-size 32768"
    check "$rtas" 'linux,rtas-base = <0x[0-9a-f]+>;' "/rtas has no linux,rtas-base"
    check "$rtas" 'linux,rtas-entry = <0x[0-9a-f]+>;' "/rtas has no linux,rtas-entry"
    check "$(block 'chosen')" 'linux,stdout-path = "/pci@[0-9a-f]+/pci@b,6";' "/chosen has no linux,stdout-path of the bridge"
    check "$(cat "$dts")" 'model = "Zorva,Simulated-System";' "the root has no model"
    local cpu
    cpu=$(block 'PowerPC@0')
    check "$cpu" 'd-cache-block-size = <0x80>;' "/cpus/PowerPC@0 has no d-cache-block-size 128"
    check "$cpu" 'i-cache-block-size = <0x80>;' "/cpus/PowerPC@0 has no i-cache-block-size 128"
    check "$cpu" 'd-cache-size = <0x8000>;' "/cpus/PowerPC@0 has no d-cache-size 32 KB"
    sed 's/^[^:]*: //' "$dir/dtc.err" | sort >"$dir/warnings"
    if ! diff <(expected_warnings) "$dir/warnings" >"$dir/warnings.diff"; then
      echo "${label}dtc's warnings differ (< kept, > given):"; cat "$dir/warnings.diff"; bad=1
    fi
  fi
  local text
  for text in "Linux version 6.1" "No suitable machine description found"; do
    strings "$dir/log.bin" 2>/dev/null | grep -qF -- "$text" || { echo "${label}the log ring has no: $text"; bad=1; }
  done
  if [ "$bad" != 0 ]; then
    echo "-- ${label}simulator output:"; tail -40 "$dir/out"
    fail=1
  fi
  return $bad
}

# The kernel's lines of the firmware phase, without the simulator's own
# lines of each finished cycle step.
phase_lines() {
  sed -n '/Preparing to boot Linux version/,/Booting Linux via __start()/p' "$1" |
    grep -vE '^[0-9]+: \*\* finished running [0-9]+ instructions \*\*$'
}

vmlinux_ok=0
if run_form vmlinux "$kernel" ""; then
  vmlinux_ok=1
  [ -n "${KEEP_DTS:-}" ] && cp "$tmp/vmlinux/tree.dts" "$KEEP_DTS"
  echo "firmware phase: $(grep -c . "$tmp/vmlinux/out") lines, one unsupported service (quiesce), dtc accepts $(stat -c %s "$tmp/vmlinux/tree.dtb") bytes"
fi
# The two forms' lines are compared when the vmlinux form passed its checks.
if run_form bootblock "$tmp/kernel.bb" "boot-block form: " && [ "$vmlinux_ok" = 1 ]; then
  if ! diff <(phase_lines "$tmp/vmlinux/out") <(phase_lines "$tmp/bootblock/out") >"$tmp/phase.diff"; then
    echo "boot-block form: the firmware phase's lines differ from those of load vmlinux (< vmlinux, > boot block):"
    cat "$tmp/phase.diff"; fail=1
  else
    echo "boot-block form: $(phase_lines "$tmp/bootblock/out" | grep -c .) firmware-phase lines as with load vmlinux, dtc accepts $(stat -c %s "$tmp/bootblock/tree.dtb") bytes"
  fi
fi
exit $fail
