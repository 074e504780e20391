#!/usr/bin/env bash
# Two threads of one core run two programs at once (tests/guest/smt/
# two_threads.S, assembled now), each over its own data, both adding 1 to
# one shared word with lwarx/stwcx. N times. In SIMPLE, in CYCLE and in
# runs that switch between the two between steps, each thread ends with the
# registers and data the SIMPLE run leaves, and the shared word reads 2N.
# The CYCLE runs are watched: 100,000 cycles without a committed instruction
# fail with the core's dump.
set -u
prog=$1
top=$(cd ../.. && pwd)
. "$top/tests/guest/guest_run.sh"
need_tools powerpc64-linux-gnu-as powerpc64-linux-gnu-objcopy powerpc64-linux-gnu-nm
enter_scratch
src=$top/tests/guest/smt/two_threads.S
powerpc64-linux-gnu-as -a64 -mbig -mregnames -o guest.o "$src" &&
  powerpc64-linux-gnu-objcopy -O binary guest.o guest.bin || { echo "two_threads.S does not build"; exit 1; }
symbol() { powerpc64-linux-gnu-nm guest.o | awk -v s="$1" '$3 == s { print "0x" $1 }'; }
n=$(( $(symbol N) ))
end0=$(symbol thread0_end)
end1=$(symbol thread1_end)

# run TAG PLAN: the run's registers go to $tmp/TAG.out, its data areas to
# $tmp/TAG.shared, .data0, .data1.
run() {
  SMT_GUEST=$tmp/guest.bin SMT_PLAN=$2 SMT_OUT=$tmp/$1 SMT_END0=$end0 SMT_END1=$end1 timeout 300 \
    env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -n -T 240 -o "$tmp/$1.msgs" -f "$top/tests/guest/smt/run.tcl" \
    >"$tmp/$1.out" 2>&1 </dev/null
}
fail=0
run base "end" || { echo "the SIMPLE run failed"; tail -20 "$tmp/base.out"; exit 1; }
# The shared word holds 2N after the SIMPLE run as after every other, and
# each thread read it back into r30.
counter=$(od -An -tx1 -N4 "$tmp/base.shared" | tr -d ' \n')
[ "$((16#$counter))" = "$((2 * n))" ] || { echo "SIMPLE: the shared word is 0x$counter, not 2N = $((2 * n))"; fail=1; }
for t in 0 1; do
  grep -qx "$t gpr30: $(printf '0x%016X' $((2 * n)))" "$tmp/base.out" ||
    { echo "SIMPLE: thread $t read back $(grep "^$t gpr30:" "$tmp/base.out")"; fail=1; }
done
i=0
while read -r plan; do
  i=$((i + 1))
  if ! run "p$i" "$plan"; then
    echo "<$plan>: the run failed"; tail -40 "$tmp/p$i.out"; tail "$tmp/p$i.msgs"; fail=1; continue
  fi
  if ! cmp -s "$tmp/base.out" "$tmp/p$i.out"; then
    echo "<$plan>: the threads' registers differ from SIMPLE's"; diff "$tmp/base.out" "$tmp/p$i.out" | head -20; fail=1
  fi
  for part in shared data0 data1; do
    cmp -s "$tmp/base.$part" "$tmp/p$i.$part" || { echo "<$plan>: the $part memory differs from SIMPLE's"; fail=1; }
  done
done <<'PLANS'
cycle watch end
cycle watch m1 simple m7 cycle m1000 simple m333 cycle t50 simple t77 cycle m4000 simple m2500 cycle end
simple m20000 cycle watch end
PLANS
[ "$fail" = 0 ] && echo "two threads in CYCLE and across switches: as in SIMPLE, the shared word at 2N"
exit "$fail"
