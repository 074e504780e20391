#!/usr/bin/env bash
# The client interface and RTAS called by a freestanding guest
# (tests/guest/openfirmware), built now with the cross compiler: what it
# prints through the client interface's write must be the expected text,
# with the time of day as `date -u` gives it for the machine's seconds base
# (no simulated second has passed yet); the unsupported service and token
# are reported; the run ends with the exit service, and with the stop
# "RTAS" when the guest ends with power-off or system-reboot.
set -u
prog=$1
src=$(cd ../guest/openfirmware && pwd)
cc=powerpc64-linux-gnu-gcc
command -v "$cc" >/dev/null || { echo "missing $cc (make deps installs it)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
build() {
  "$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -msoft-float -Wall -Werror \
    -Wl,-Ttext-segment=0x1000000 "$@" "$src/of_guest.c" -lgcc 2>"$tmp/cc.err" || { cat "$tmp/cc.err"; exit 1; }
}
run() {  # image name
  OF_GUEST=$1 timeout 300 env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -n -e -o "$tmp/$2.msgs" \
    -f "$src/run.tcl" </dev/null >"$tmp/$2.out" 2>"$tmp/$2.err"
  echo $? >"$tmp/$2.status"
  # Only the start banner (5 lines) precedes the guest's bytes.
  tail -n +6 "$tmp/$2.out" >"$tmp/$2.guest"
}
build -o "$tmp/guest"
run "$tmp/guest" exit
day=$(date -u -d @1024007219 +'%Y %-m %-d %-H %-M %-S')
sed "s/@DATE@/$day/" "$src/of_guest.expected" >"$tmp/expected"
if ! cmp -s "$tmp/expected" "$tmp/exit.guest"; then
  echo "the guest's answers differ:"; diff -a "$tmp/expected" "$tmp/exit.guest"; fail=1
fi
for text in "Open Firmware: Unsupported service 'no-such-service'" \
    "RTAS unsupported call 0x7D0 (Name for 2000 not found). Setting failure return value." \
    "Entire array of 3 uint32 does not fit in caller's buffer." "Execution stopped: Open Firmware Exit"; do
  grep -qF -- "$text" "$tmp/exit.msgs" || { echo "missing message: $text"; fail=1; }
done
if grep -E "FATAL|INTERNAL|Machine Check" "$tmp/exit.msgs" "$tmp/exit.err"; then echo "unexpected errors"; fail=1; fi
for end in POWER_OFF REBOOT; do
  build -DEND_WITH_$end -o "$tmp/guest-$end"
  run "$tmp/guest-$end" "$end"
  if ! grep -q "Execution stopped: RTAS" "$tmp/$end.msgs" || grep -q "Open Firmware Exit" "$tmp/$end.msgs"; then
    echo "ending with $end: the run did not stop with RTAS"; tail -5 "$tmp/$end.msgs"; fail=1
  fi
done
[ "$fail" = 0 ] && echo "client interface and RTAS: $(wc -l <"$tmp/expected") answers as expected; power-off and system-reboot stop with RTAS"
exit $fail
