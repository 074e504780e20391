#!/usr/bin/env bash
# The cycle-level core's timing with perfect caches and the default
# configuration, measured on small loops (tests/guest/timing/kernels.c): each
# loop runs at two lengths, and the difference of "cycles" (from
# `m core stats list`) over the difference of iterations is its steady-state
# time per iteration. Two threads of one core (tests/guest/timing/smt.S) are
# measured over a window of steps: the core's cycles per divw they share,
# and each thread's part of the instructions. Every expected figure is
# computed here from the configuration's values
# (cyclesim/core/defaults_table.inc, the reader's fallbacks for the keys it
# does not define), the instruction times (cyclesim/core/itimes_table.inc)
# and the instruction attributes (common/processor/core/decode/instr_table.cpp), by the
# pipeline's rules written out beside each figure; none is taken from a run.
set -u
prog=$1
top=$(cd ../.. && pwd)
. "$top/tests/guest/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc powerpc64-linux-gnu-as powerpc64-linux-gnu-objcopy
enter_scratch
fail=0

# ---- The configuration's values.
key() {  # the default of a core key
  sed -n -E "s/^CORE_KEY\(\"$1\", \"([^\"]*)\".*/\1/p" "$top/cyclesim/core/defaults_table.inc"
}
itime() {  # the instruction time of a mnemonic, in core cycles
  sed -n -E "s/^ITIME\(\"$1\", ([0-9]+),.*/\1/p" "$top/cyclesim/core/itimes_table.inc"
}
timed_serial() {  # 1 when the record carries the attribute that holds dispatch for its time
  grep -E "^ *\{\"$1\", " "$top/common/processor/core/decode/instr_table.cpp" | grep -q 'ATTR(TIMED_SERIAL)' && echo 1 || echo 0
}
for k in fxu0_lane0_is_stages fxu0_lane0_ex_stages bru0_lane0_is_stages bru0_lane0_ex_stages fxu2fxu_delay \
    lsu0_lane0_ex_stages lsu2lsu_delay \
    icache_latency ifetch_stages decode_stages dispatch_stages; do
  v=$(key "$k")
  [ -n "$v" ] || { echo "no default for core/$k"; exit 1; }
  eval "$k=$v"
done
for m in divw divd mulld add ld; do
  v=$(itime "$m")
  [ -n "$v" ] || { echo "no instruction time for $m"; exit 1; }
  eval "t_$m=$v"
  eval "serial_$m=$(timed_serial "$m")"
done
# Keys the defaults leave to the reader's fallbacks: no register-file
# stages, no delayed flush, and the branch flush's own delay.
rf_stages=0 flush_start_delay=0 br_flush_delay=7
fx_offset=$((fxu0_lane0_is_stages + rf_stages + 1))   # issue offset: is + rf + 1
br_offset=$((bru0_lane0_is_stages + rf_stages + 1))
max() { [ "$1" -gt "$2" ] && echo "$1" || echo "$2"; }

# Dispatch sends one operation and waits until its issue queue has let it go
# (the cycle it is selected, so one cycle when it can issue at once); an
# instruction with the timed-serial attribute then holds dispatch for its
# instruction time. The loop's bdnz is dispatched and selected in a cycle of
# its own after the last timed instruction, unless a dependence leaves that
# cycle free anyway.
dispatch_cost() {  # dispatch cycles of one instruction of the named mnemonic
  local m=$1 t s
  eval "t=\$t_$m; s=\$serial_$m"
  echo $((1 + s * t))
}
# Independent divides: the FXU lane is busy for the instruction time (the
# not-pipelined attribute of every type but MULT), and dispatch gives one
# every 1 + instruction time, which is the longer of the two.
expect_divw=$((8 * $(max "$t_divw" "$(dispatch_cost divw)") + 1))
expect_divd=$((8 * $(max "$t_divd" "$(dispatch_cost divd)") + 1))
# A dependent add: the producer selected at S writes back at S + offset + ex;
# its consumer's source is there fxu2fxu later and it may be selected issue
# offset before that: S + ex + fxu2fxu. The bdnz fits in the cycle between.
add_dep=$((fxu0_lane0_ex_stages + fxu2fxu_delay))
expect_add=$((8 * $(max "$add_dep" "$(dispatch_cost add)")))
# A dependent mulld (pipelined: its lane is free the next cycle) writes back
# late by instruction time - 1 and is announced fxu2fxu early (an instruction
# time above a cycle), which its consumer's fxu2fxu delay gives back: the
# consumer may be selected ex + instruction time - 1 after it. Dispatch holds
# for 1 + instruction time, which is longer.
mulld_dep=$((fxu0_lane0_ex_stages + t_mulld - 1))
expect_mulld=$((8 * $(max "$mulld_dep" "$(dispatch_cost mulld)") + 1))
# A dependent load: selected at S, it writes back at S + offset + one cycle
# (a load/store lane executes in one cycle), and its result is announced the
# load execution time (the lane's ex stages - 1) later; its consumer takes it
# lsu2lsu after that and may be selected its issue offset earlier:
# S + 1 + (ex - 1) + lsu2lsu. The bdnz fits in the cycles between.
load_dep=$((1 + lsu0_lane0_ex_stages - 1 + lsu2lsu_delay))
expect_load=$((8 * $(max "$load_dep" "$(dispatch_cost ld)")))
# A mispredicted branch resolves offset + ex after it is selected; the flush
# restarts fetch after the larger of the branch flush delay (with the delayed
# flush's start) and the instruction cache's latency; the right path then
# passes the fetch, decode and dispatch stages; a predicted branch's successor
# would have taken one cycle of that.
expect_penalty=$((br_offset + bru0_lane0_ex_stages + flush_start_delay + $(max "$br_flush_delay" "$icache_latency") \
  + ifetch_stages + decode_stages + dispatch_stages - 1))

# ---- The runs.
build() {  # build NAME KERNEL ITERS [PATTERN]
  build_freestanding "$tmp/$1" "$top/tests/guest/timing/kernels.c" -DKERNEL="$2" -DITERS="$3" -DPATTERN="${4:-0}"
}
measure() {  # measure NAME: leaves cycles, insts and dir (the report's direction mispredictions)
  cycles= insts= dir=
  if ! TIMING_GUEST="$tmp/$1" timeout 300 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 240 -o "$tmp/$1.msgs" \
      -f "$top/tests/guest/timing/run.tcl" >"$tmp/$1.out" 2>&1; then
    echo "$1: the run failed"; tail -5 "$tmp/$1.out"; tail -5 "$tmp/$1.msgs"; fail=1; return 1
  fi
  cycles=$(sed -n 's/^cycles: //p' "$tmp/$1.out")
  insts=$(sed -n 's/^insts: //p' "$tmp/$1.out")
  dir=$(sed -n -E 's/^Thread-summary:: Dir_mispredictions +([0-9]+).*/\1/p' "$tmp/$1.msgs" | head -1)
  if [ -z "$cycles" ] || [ -z "$insts" ] || [ -z "$dir" ]; then
    echo "$1: no cycles, insts or mispredictions in the report"; fail=1; return 1
  fi
}

# Loops of eight timed instructions: cycles per iteration. The instruction
# count must grow by nine per iteration (eight and the bdnz).
short=100 long=200
while read -r label kernel expected; do
  build "$label.s" "$kernel" "$short"
  build "$label.l" "$kernel" "$long"
  measure "$label.s" || continue
  c1=$cycles i1=$insts
  measure "$label.l" || continue
  if [ $((insts - i1)) -ne $((9 * (long - short))) ]; then
    echo "$label: $((insts - i1)) more instructions for $((long - short)) more iterations"; fail=1; continue
  fi
  # The loop's entry and exit may shift the total by a few cycles, never by
  # a tenth of a cycle per iteration.
  off=$(((cycles - c1) - expected * (long - short)))
  if [ "${off#-}" -gt $(((long - short) / 10)) ]; then
    echo "$label: $(((cycles - c1)))/$((long - short)) cycles per iteration, expected $expected"; fail=1
  fi
done <<EOF
divw 0 $expect_divw
divd 1 $expect_divd
add 2 $expect_add
mulld 3 $expect_mulld
load 4 $expect_load
EOF

# The branch over a table of directions: alternating, the history learns it
# (no direction misprediction after the warm-up); scattered, about one
# iteration in two mispredicts, and the extra cycles per extra misprediction
# are the penalty, within a few cycles.
short=200 long=400
for p in 0 1; do
  build "branch$p.s" 5 "$short" "$p"
  build "branch$p.l" 5 "$long" "$p"
done
if measure branch0.s && c0s=$cycles d0s=$dir && measure branch0.l && c0l=$cycles d0l=$dir &&
   measure branch1.s && c1s=$cycles d1s=$dir && measure branch1.l && c1l=$cycles d1l=$dir; then
  [ "$d0l" -eq "$d0s" ] || { echo "alternating branch: $d0s then $d0l direction mispredictions"; fail=1; }
  extra=$((d1l - d1s))
  if [ $((extra * 100)) -lt $(((long - short) * 35)) ] || [ $((extra * 100)) -gt $(((long - short) * 65)) ]; then
    echo "scattered branch: $extra direction mispredictions in $((long - short)) iterations"; fail=1
  elif [ "$extra" -gt "$((d0l - d0s))" ]; then
    penalty=$((((c1l - c1s) - (c0l - c0s)) / (extra - (d0l - d0s))))
    if [ "$penalty" -lt $((expect_penalty - 3)) ] || [ "$penalty" -gt $((expect_penalty + 3)) ]; then
      echo "misprediction penalty $penalty cycles, expected $expect_penalty within 3"; fail=1
    fi
  fi
fi
# ---- Two threads of one core (tests/guest/timing/smt.S): the machine
# steps a warm-up, then a window of instructions, and the window's cycles
# and each thread's instructions are compared with the rules.
smt_image() {  # smt_image KERNEL: assembles $tmp/smtK.bin
  powerpc64-linux-gnu-as -a64 -mbig -mregnames --defsym KERNEL="$1" -o "$tmp/smt$1.o" "$top/tests/guest/timing/smt.S" &&
    powerpc64-linux-gnu-objcopy -O binary "$tmp/smt$1.o" "$tmp/smt$1.bin"
}
smt_measure() {  # smt_measure NAME KERNEL CONFIG: leaves dc (cycles), d0 and d1 (instructions) of the window
  local warm end
  dc= d0= d1=
  if ! SMT_GUEST="$tmp/smt$2.bin" SMT_CONFIG="$3" SMT_WARM=20000 SMT_STEPS=20000 timeout 300 \
      env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -n -T 240 -o "$tmp/$1.msgs" \
      -f "$top/tests/guest/timing/smt_run.tcl" >"$tmp/$1.out" 2>&1 </dev/null; then
    echo "$1: the run failed"; tail -5 "$tmp/$1.out"; fail=1; return 1
  fi
  warm=$(sed -n 's/^at warm: //p' "$tmp/$1.out") end=$(sed -n 's/^at end: //p' "$tmp/$1.out")
  set -- $warm $end
  if [ $# -ne 6 ]; then echo "$1: no cycles or instruction counts in the output"; fail=1; return 1; fi
  dc=$(($4 - $1)) d0=$(($5 - $2)) d1=$(($6 - $3))
}
smt_image 0 && smt_image 1 || { echo "smt.S does not build"; exit 1; }

# Both threads run the independent divw stream: they share the one FXU
# lane, so the core still gives a divw every single-thread figure (and the
# bdnz its cycle per iteration of nine instructions), and each thread
# commits half of the window, within a twentieth.
divw_cycle=$(max "$t_divw" "$(dispatch_cost divw)")
if smt_measure smt.divw 0 ""; then
  di=$((d0 + d1)) per9=$((8 * divw_cycle + 1))
  off=$((dc * 9 - di * per9))
  if [ "${off#-}" -gt $((di * per9 / 100)) ]; then
    echo "smt divw: $dc cycles for $di instructions, expected $((di * per9 / 9)) ($divw_cycle per divw)"; fail=1
  fi
  off=$((d0 - d1))
  if [ "${off#-}" -gt $((di / 20)) ]; then echo "smt divw: the threads committed $d0 and $d1"; fail=1; fi
fi

# Decode by priority: each thread's decode step size is 2^(M - its
# priority), M the core's highest priority; a round lowers every count and
# gives a turn to each thread whose count reaches 0 (the count starts
# again at the step size); a round with no turn, while no thread is at M,
# raises each priority above 1 and halves every step. smt_turns M P0 P1
# plays 64 rounds and then counts each thread's turns in 64 more.
smt_turns() {
  local M=$1 r any i n0=0 n1=0
  local -a p=("$2" "$3") s c
  for i in 0 1; do s[i]=$((1 << (M - p[i]))) c[i]=$((1 << (M - p[i]))); done
  for ((r = 0; r < 128; ++r)); do
    any=0
    for i in 0 1; do
      [ "${c[i]}" -gt 0 ] && c[i]=$((c[i] - 1))
      if [ "${c[i]}" -eq 0 ]; then
        c[i]=${s[i]} any=1
        if [ "$r" -ge 64 ]; then
          if [ "$i" -eq 0 ]; then n0=$((n0 + 1)); else n1=$((n1 + 1)); fi
        fi
      fi
    done
    if [ "$any" -eq 0 ] && [ "${p[0]}" -ne "$M" ] && [ "${p[1]}" -ne "$M" ]; then
      for i in 0 1; do
        [ "${p[i]}" -gt 1 ] && p[i]=$((p[i] + 1))
        s[i]=$((s[i] / 2))
        c[i]=${s[i]}
      done
    fi
  done
  echo "$n0 $n1"
}
# Thread 0 sets priority 3 and thread 1 priority 1 (every thread starts at
# 3). With hw_adjust_priority on the highest priority follows the threads:
# 3, so the steps are 1 and 4 at once. Off, it stays 6: steps 8 and 32
# leave rounds without a turn, each raising thread 0 one level and halving
# both steps, until thread 0 is at 6 with steps 1 and 4. Both threads run
# the same loop and always have instructions ready, so each turn decodes
# the same group and the window's instructions split as the turns do,
# within a fiftieth.
while read -r label M config; do
  read -r n0 n1 <<<"$(smt_turns "$M" 3 1)"
  smt_measure "smt.$label" 1 "core/decode_round_robin off $config" || continue
  di=$((d0 + d1))
  off=$((d0 * (n0 + n1) - di * n0))
  if [ "${off#-}" -gt $((di * (n0 + n1) / 50)) ]; then
    echo "smt $label: the threads committed $d0 and $d1, expected shares $n0:$n1"; fail=1
  fi
done <<EOF
priority.adjusted 3 core/hw_adjust_priority on
priority.fixed 6 core/hw_adjust_priority off
EOF
exit $fail
