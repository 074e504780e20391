#!/usr/bin/env bash
# Random streams of the forms that crack, run as microcode or split
# (tests/guest/streams/gen_stream.py, one program per seed) end alike under
# qemu-ppc64, in the SIMPLE mode and through the cycle-level pipeline: the
# SIMPLE run prints what qemu-ppc64 prints (every register, CR, XER, LR, CTR,
# FPR, the FPSCR and the data area), and the CYCLE run, whole and with the
# mode switched in the middle, ends with the SIMPLE run's output, instruction
# count, registers and image and stack memory. Each CYCLE run is watched:
# 100,000 cycles without a committed instruction fail with the core's dump.
#
# The seeds are fixed; STREAM_SEEDS adds more (a list), and STREAM_WITH
# turns on forms the generator leaves out by default (gen_stream.py --with).
# A failing seed is printed with the commands that rebuild its program and
# name its first parting instruction.
# processors: 2
# cost: 100
set -u
prog=$1
top=$(cd ../.. && pwd)
script=$top/tests/guest/fastmode/state.tcl
gen=$top/tests/guest/streams/gen_stream.py
cc=powerpc64-linux-gnu-gcc
. "$top/tests/guest/guest_run.sh"
need_tools "$cc" qemu-ppc64 python3
enter_scratch
fail=0

seeds=(1 2 3 5 8 13 21 34 55 89 144 233 ${STREAM_SEEDS:-})
with=()
[ -n "${STREAM_WITH:-}" ] && with=(--with "$STREAM_WITH")
# The last plan steps single instructions right after a switch into the
# CYCLE mode: each step commits exactly one.
plans=(
  "cycle watch go"
  "s150 cycle watch s200 simple s7 cycle go"
  "s150 cycle watch s200 simple s7 cycle s1 s1 s1 go"
)

# explain SEED: how to look at a failing seed by hand.
explain() {
  echo "  to rebuild seed $1: python3 $gen $1 ${with[*]} > s.c &&"
  echo "    $cc -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -msoft-float -Wa,-many" \
    "-I$top/tests/support -o s s.c -lgcc"
  echo "  its first parting instruction: /work/shared/tools/qemu-trace --cpu power7 ./s > q.trace;"
  echo "    ORACLE_GUEST=s TRACE_OUT=s.trace [TRACE_MODE=cycle] $prog -e -f $top/tests/guest/streams/sim_trace.tcl;"
  echo "    /work/shared/tools/qemu-trace --diff --ignore r1 q.trace s.trace"
}

# check NAME SEED GENERATOR-ARGUMENT...: builds the program, runs it under
# qemu-ppc64, SIMPLE and the CYCLE plans; says what parted and returns 1.
check() {
  local name=$1 seed=$2
  shift 2
  if ! python3 "$gen" "$seed" "$@" >"$tmp/$name.c"; then
    echo "$name: the generator failed"; return 1
  fi
  build_freestanding "$tmp/$name" "$tmp/$name.c" -Wa,-many -I"$top/tests/support"
  # POWER7's qemu-ppc64 model has isel and the string forms but no OV32 or
  # CA32 bits in XER.
  if ! timeout 60 qemu-ppc64 -cpu power7 "$tmp/$name" >"$tmp/$name.qemu"; then
    echo "$name: the program fails under qemu-ppc64"; return 1
  fi
  if ! run_state "$name" "go" base; then
    echo "$name: the SIMPLE run failed"; tail "$tmp/$name.base.msgs"; return 1
  fi
  if ! tail -n +6 "$tmp/$name.base.out" | head -c "$(stat -c %s "$tmp/$name.qemu")" | cmp -s - "$tmp/$name.qemu"; then
    echo "$name: the SIMPLE run does not print what qemu-ppc64 prints"
    diff <(tail -n +6 "$tmp/$name.base.out" | head -n "$(wc -l <"$tmp/$name.qemu")") "$tmp/$name.qemu" | head -12
    return 1
  fi
  same_plans "$name" "${plans[@]}"
}

# The small streams of tests/guest/streams/fixtures, each of a fault the
# random streams found.
for body in "$top"/tests/guest/streams/fixtures/*.s; do
  check "fixture_$(basename "$body" .s)" 1 --body "$body" || fail=1
done
for seed in "${seeds[@]}"; do
  check "stream_$seed" "$seed" "${with[@]}" || { explain "$seed"; fail=1; }
done
[ "$fail" = 0 ] && echo "random streams: qemu-ppc64, SIMPLE and CYCLE agree"
exit "$fail"
