#!/usr/bin/env bash
# A guest process tracked for statistics: the freestanding guest
# (tests/guest/callthru/trackpid.c) tracks pid 77 as "looper" (code 129),
# switches to it (code 104), runs a loop of 20000 turns of three
# instructions and switches to a pid nobody tracks. In `stats dump` the
# centre "looper" holds the loop's instructions (and those of the calls
# around it); the thread's own centre "0:0:0" holds only what ran before the
# switch.
set -u
prog=$1
src=$(cd ../guest && pwd)
. "$src/guest_run.sh"
command -v powerpc64-linux-gnu-gcc >/dev/null || { echo "SKIP: missing powerpc64-linux-gnu-gcc"; exit 77; }
enter_scratch
fail=0
build_freestanding trackpid "$src/callthru/trackpid.c"
cat > run.tcl <<'TCL'
define dup caldrin oracle
oracle config standalone-app true
oracle config memory_size 512M
define machine oracle m
m load elf $::env(ORACLE_GUEST)
m stats start
m go
m stats dump
exit [expr {[m cpu 0 display gpr 4] & 0xFF}]
TCL
ORACLE_GUEST=$tmp/trackpid timeout "$(host_seconds 60)" env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T "$(host_seconds 50)" \
  -o msgs -f run.tcl >out 2>err
status=$?
[ "$status" = 0 ] || { echo "guest exit status $status"; cat out err; tail -20 msgs; fail=1; }
grep -qx "turns 20000" out || { echo "the loop did not run:"; cat out; fail=1; }
# count CENTRE: the instructions counted in the centre's dump.
count() {
  awk -v c="$1" '/^ \*\*\*\* dump for / { here = ($4 == c) } here && /cpu-instruction-complete: count = / {
    sub(/,.*/, "", $4); print $4 }' msgs
}
looper=$(count looper)
own=$(count 0:0:0)
[ -n "$looper" ] && [ "$looper" -ge 60000 ] && [ "$looper" -lt 60100 ] ||
  { echo "looper counted ${looper:-nothing}, not the loop's 60000 and the calls'"; sed -n '/Zorva statistics/,$p' msgs; fail=1; }
[ -n "$own" ] && [ "$own" -gt 0 ] && [ "$own" -lt 1000 ] ||
  { echo "0:0:0 counted ${own:-nothing}"; sed -n '/Zorva statistics/,$p' msgs; fail=1; }
[ "$fail" = 0 ] && echo PASS
exit $fail
