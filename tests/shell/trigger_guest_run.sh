#!/usr/bin/env bash
# Triggers on a running guest. The watched guest (tests/guest/trigger/
# watch.c, built now; its addresses taken from its symbols) runs with a PC
# and a real-address PC trigger on a one-instruction loop and a write trigger
# on two stores in a row: every execution of the loop fires both (five
# each), a stop from either leaves the thread at the loop with the
# instruction not yet done and the next go goes on without firing again,
# each store fires once, and the run, with its triggers cleared by their own
# procedures, ends as under qemu-ppc64. The same run with every access and
# instruction taken the full way (ISIG, MEM_REFS) fires the same, and so do
# the runs in FAST and in LOOSE mode. Then each
# oracle program runs with a PC and a memory trigger that fire and clear
# themselves, and its output and status still equal qemu-ppc64's.
set -u
prog=$1
here=$(cd ../guest/trigger && pwd)
oracle=$(cd ../guest/oracle && pwd)
cc=powerpc64-linux-gnu-gcc
. ../guest/guest_run.sh
need_tools "$cc" powerpc64-linux-gnu-nm qemu-ppc64
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
build() {  # source image
  "$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -msoft-float -Wall -Werror \
    -o "$2" "$1" -lgcc
}
sym() { powerpc64-linux-gnu-nm "$1" | awk -v s="$2" '$3 == s { print "0x" $1 }'; }
guest_lines() { tail -n +6 "$1" | grep -v '^trig: '; }

build "$here/watch.c" "$tmp/watch" || { echo "watch.c does not build"; exit 1; }
timeout 60 qemu-ppc64 "$tmp/watch" >"$tmp/watch.qemu"
want_status=$?
spin=$(sym "$tmp/watch" spin_here)
watched=$(sym "$tmp/watch" watched)
[ -n "$spin" ] && [ -n "$watched" ] || { echo "no symbols spin_here/watched"; exit 1; }
for run in "simple:" "simple:ISIG MEM_REFS" "fast:" "loose:"; do
  mode=${run%%:*} flags=${run#*:}
  tag=${flags// /_}
  [ "$mode" = simple ] || tag=$mode
  ORACLE_GUEST=$tmp/watch ORACLE_MODE=$mode ORACLE_FLAGS=$flags SPIN_HERE=$spin WATCHED=$watched timeout 120 \
    env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 100 -o "$tmp/watch$tag.msgs" -f "$here/run.tcl" \
    >"$tmp/watch$tag.out" 2>&1 </dev/null
  status=$?
  [ "$status" = "$want_status" ] || { echo "watch ($mode $flags): exit status $status, qemu $want_status"; fail=1; }
  if ! cmp -s <(guest_lines "$tmp/watch$tag.out") "$tmp/watch.qemu"; then
    echo "watch ($mode $flags): output differs from qemu"
    diff <(guest_lines "$tmp/watch$tag.out") "$tmp/watch.qemu"; fail=1
  fi
  grep '^trig: ' "$tmp/watch$tag.out" >"$tmp/watch$tag.trig"
done
# The run taken the full way and the bulk runs of FAST and LOOSE mode, which
# stand aside while the triggers watch, fire as the functional mode does.
for tag in ISIG_MEM_REFS fast loose; do
  if ! cmp -s "$tmp/watch.trig" "$tmp/watch$tag.trig"; then
    echo "the run ($tag) fires differently"; diff "$tmp/watch.trig" "$tmp/watch$tag.trig"; fail=1
  fi
done
a=$(printf '0x%016X' "$spin")
w0=$(printf '0x%016X' "$watched")
w1=$(printf '0x%016X' $((watched + 8)))
expected=$(cat <<END
trig: set on_pc on_real
trig: $a { W addr1 $w0 addr2 $(printf '0x%016X' $((watched + 15))) translate 0 proc "on_mem" }
trig: pc address $a mcm 0 cpu 0 thread 0 ctr=0x0000000000000005
trig: stopped at $a ctr=0x0000000000000005
trig: real address $a mcm 0 cpu 0 thread 0 ctr=0x0000000000000005
trig: pc address $a mcm 0 cpu 0 thread 0 ctr=0x0000000000000004
trig: real address $a mcm 0 cpu 0 thread 0 ctr=0x0000000000000004
trig: stopped at $a ctr=0x0000000000000004
trig: pc address $a mcm 0 cpu 0 thread 0 ctr=0x0000000000000003
trig: real address $a mcm 0 cpu 0 thread 0 ctr=0x0000000000000003
trig: pc address $a mcm 0 cpu 0 thread 0 ctr=0x0000000000000002
trig: real address $a mcm 0 cpu 0 thread 0 ctr=0x0000000000000002
trig: pc address $a mcm 0 cpu 0 thread 0 ctr=0x0000000000000001
trig: real address $a mcm 0 cpu 0 thread 0 ctr=0x0000000000000001
trig: mem address $w0 0:0:0 type W translate 0
trig: cleared on_pc on_real
trig: mem address $w1 0:0:0 type W translate 0
trig: cleared on_mem
trig: left ||
trig: hits pc 5 real 5 mem 2
END
)
if [ "$(cat "$tmp/watch.trig")" != "$expected" ]; then
  echo "the firings are not the expected ones"; diff <(printf '%s\n' "$expected") "$tmp/watch.trig"; fail=1
fi

ran=0
for c in "$oracle"/*.c; do
  name=$(basename "$c" .c)
  image=$tmp/$name
  build "$c" "$image" 2>"$tmp/$name.cc" || { echo "$name: does not build"; cat "$tmp/$name.cc"; fail=1; continue; }
  timeout 60 qemu-ppc64 "$image" >"$tmp/$name.qemu"
  want_status=$?
  ORACLE_GUEST=$image OUT_FLUSH=$(sym "$image" out_flush) OUT_LEN=$(sym "$image" out_len) COUNTS=$tmp/$name.counts \
    timeout 300 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 240 -o "$tmp/$name.msgs" -f "$here/oracle.tcl" \
    >"$tmp/$name.out" 2>"$tmp/$name.err" </dev/null
  status=$?
  ran=$((ran + 1))
  if [ "$status" != "$want_status" ] || ! cmp -s <(tail -n +6 "$tmp/$name.out") "$tmp/$name.qemu"; then
    echo "$name: simulator exit status $status, qemu $want_status"
    diff <(tail -n +6 "$tmp/$name.out") "$tmp/$name.qemu" | head; tail -5 "$tmp/$name.msgs"; fail=1
  fi
  # The PC trigger fired once and went; the memory trigger three times.
  got=$(cat "$tmp/$name.counts" 2>/dev/null)
  [ "$got" = "1 3 |" ] || { echo "$name: trigger counts and leftovers '$got'"; fail=1; }
done
[ "$ran" -ge 6 ] || { echo "only $ran programs ran"; fail=1; }
exit $fail
