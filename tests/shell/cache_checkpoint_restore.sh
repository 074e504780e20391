#!/usr/bin/env bash
# A checkpoint restored while the machine is in a cache mode: the store
# sweep runs part way, is saved, runs on (its newer stores stay in the L2's
# modified lines), is restored from the save and runs to its exit. Reads
# after the restore must see the restored memory, not the lines the caches
# kept, so each run prints what qemu-ppc64 prints for the whole program,
# in SIMPLE (the fixture itself), SIMPLE_WARMUP and FULL.
set -u
prog=$1
top=$(cd ../.. && pwd)
. "$top/tests/guest/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc qemu-ppc64
enter_scratch
fail=0
build_freestanding "$tmp/sweep" "$top/tests/guest/caches/store_sweep.c" -I"$top/tests/support"
timeout 60 qemu-ppc64 "$tmp/sweep" >"$tmp/qemu" || { echo "qemu-ppc64 failed"; exit 1; }
[ -s "$tmp/qemu" ] || { echo "qemu-ppc64 printed nothing"; exit 1; }
for mode in simple simple_warmup full; do
  ORACLE_GUEST="$tmp/sweep" CACHE_MODE=$mode CKPT_DIR="$tmp/$mode.ckpt" STEP_A=40000 STEP_B=40000 \
    timeout 300 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 240 -o "$tmp/$mode.msgs" \
    -f "$top/tests/guest/caches/restore_run.tcl" </dev/null >"$tmp/$mode.out" 2>"$tmp/$mode.err" ||
    { echo "$mode: exit status $?"; tail -3 "$tmp/$mode.err"; fail=1; continue; }
  grep -qx "$tmp/$mode.ckpt restored" "$tmp/$mode.err" || { echo "$mode: not restored"; cat "$tmp/$mode.err"; fail=1; }
  if ! tail -n +6 "$tmp/$mode.out" | cmp -s - "$tmp/qemu"; then
    echo "$mode: after the restore the guest does not print what qemu-ppc64 prints"
    tail -n +6 "$tmp/$mode.out" | diff - "$tmp/qemu" | head -8; fail=1
  fi
done
exit $fail
