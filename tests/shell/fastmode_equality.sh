#!/usr/bin/env bash
# FAST and LOOSE mode are the functional mode, faster: every guest program
# built now with the cross compiler (the oracle programs, the load/store
# oracle, the time-base reader, the branch oracle; 64-bit and, where they
# build without the 64-bit libgcc, 32-bit; one of them with every function
# on a page of its own; the fixed-point oracle in both
# widths, the 64-bit one without the instructions the simulator does not
# decode; the floating-point instruction programs with hardware floating
# point; the loader's stand-alone images and the bare-metal translation
# guest, which end in a loop and so run a fixed count; the bare-metal guest
# that tries privileged moves in problem state) run in SIMPLE,
# FAST and LOOSE mode, and stepped with machine and cpu steps of 1, 7, 1000
# and (on the programs longer than that) 1,000,000 instructions while the
# mode switches between steps, must print the same output and leave the
# same instruction count, cycles, registers and image and stack memory as
# the run in SIMPLE mode alone; after every step of a plan the machine must
# be in the mode the plan last named. (No plan steps past a program's end.) The
# guest that rewrites its own code (tests/guest/fastmode/selfmod.c) must
# also print in FAST mode what it prints under qemu-ppc64, and the
# problem-state guest must take the privileged-instruction program interrupt
# at each privileged move in every mode.
# cost: 310
set -u
prog=$1
top=$(cd ../.. && pwd)
script=$top/tests/guest/fastmode/state.tcl
cc=powerpc64-linux-gnu-gcc
command -v "$cc" >/dev/null || { echo "missing $cc (make deps installs it)"; exit 1; }
command -v qemu-ppc64 >/dev/null || { echo "missing qemu-ppc64 (make deps installs it)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
flags=(-O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -msoft-float)

# build NAME SOURCE WIDTH [FLAG...]: the image $tmp/NAME, or a failure
# noted (WIDTH fp: 64-bit with hardware floating point, as
# tests/guest/fpu/run.sh builds; loader32 and loader64: linked low as
# tests/shell/loader_real_images.sh links them; raw: assembled into a
# bare-metal image as tests/shell/translate_guest.sh assembles it). The
# FLAGs go to the compiler.
build() {
  local name=$1 source=$2 width=$3
  shift 3
  if [ "$width" = raw ]; then
    powerpc64-linux-gnu-as -a64 -mbig -o "$tmp/$name.o" "$source" 2>"$tmp/$name.cc" &&
      powerpc64-linux-gnu-objcopy -O binary "$tmp/$name.o" "$tmp/$name" 2>>"$tmp/$name.cc" ||
      { echo "$name: does not build"; cat "$tmp/$name.cc"; fail=1; return 1; }
    return 0
  fi
  local these=("${flags[@]}") extra=() bits=("-m$width")
  [ "$width" = 64 ] && extra=(-mno-vsx -lgcc)
  [ "$width" = fp ] && these=(-O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -Wa,-many) &&
    extra=(-lgcc) && bits=()
  case $width in
    loader64) these=(-O1 -mabi=elfv1 -static -nostdlib -Wl,-Ttext-segment=0x100000) bits=() ;;
    loader32) these=(-O1 -static -nostdlib -Wl,-Ttext-segment=0x100000) bits=(-m32) ;;
  esac
  "$cc" "${bits[@]}" "${these[@]}" "$@" -o "$tmp/$name" "$source" "${extra[@]}" 2>"$tmp/$name.cc" ||
    { echo "$name: does not build"; cat "$tmp/$name.cc"; fail=1; return 1; }
}

# What a program needs beyond the default of state.tcl: the plan word that
# ends its runs in place of go (a program that ends in a loop runs to a
# fixed count), its memory ranges, a raw image, processor options.
declare -A ends ranges raw options

# run NAME PLAN TAG: the state of a run under the plan in $tmp/NAME.TAG; the
# run gets RUN_SECONDS of host time (240 by default), times RUN_TIME_SCALE (1 by default; larger in the sanitizer build).
run() {
  local env=(ORACLE_GUEST="$tmp/$1" STATE_PLAN="$2" STATE_OUT="$tmp/$1.$3")
  [ -n "${ranges[$1]:-}" ] && env+=(STATE_RANGES="${ranges[$1]}")
  [ -n "${raw[$1]:-}" ] && env+=(STATE_RAW=1)
  [ -n "${options[$1]:-}" ] && env+=(STATE_OPTIONS="${options[$1]}")
  local seconds=$((${RUN_SECONDS:-240} * ${RUN_TIME_SCALE:-1}))
  timeout $((seconds + 60)) env -u LIB_DIR -u ZORVA_FILE "${env[@]}" \
    "$prog" -e -T "$seconds" -o "$tmp/$1.$3.msgs" -f "$script" >"$tmp/$1.$3.out" 2>&1
}

# The run's own report of what it ran: the "** finished running N
# instructions **" lines of $tmp/NAME.TAG.msgs.
finished() { grep -a 'finished running' "$tmp/$1.$2.msgs"; }

plans=(
  "fast go"
  "loose go"
  "m1 fast m7 simple c1000 fast m1000 loose c7 simple m1 fast go"
  "fast c1 simple c7 loose m1000 simple c1000 fast m7 go"
)
long_plans=(
  "m1 fast m7 simple c1000 fast m1000000 loose c7 simple m1 fast go"
  "fast c1 simple c7 loose m1000 simple c1000000 fast m7 go"
)

# TURBO mode (turbo_equality.sh sets MODE_TURBO): the same, with TURBO
# runs and switches among SIMPLE, FAST and TURBO.
if [ -n "${MODE_TURBO:-}" ]; then
  plans=(
    "turbo go"
    "m1 turbo m7 simple c1000 turbo m1000 fast c7 turbo m1 simple go"
    "turbo c1 fast c7 turbo m1000 simple c1000 turbo m7 go"
  )
  long_plans=(
    "m1 turbo m7 fast c1000 turbo m1000000 simple c7 turbo m1 go"
  )
fi

images=()
for c in "$top"/tests/guest/oracle/*.c "$top"/tests/guest/loadstore/ls_oracle.c "$top"/tests/guest/loop/timebase.c \
  "$top"/tests/guest/fastmode/selfmod.c; do
  name=$(basename "$c" .c)
  build "$name" "$c" 64 && images+=("$name")
done
for name in sort hash control memory; do
  build "${name}32" "$top/tests/guest/oracle/$name.c" 32 && images+=("${name}32")
done
# Every function on a page of its own, the rest of each page gcc's padding
# nops: calls and returns go from page to page.
build control_paged "$top/tests/guest/oracle/control.c" 64 -falign-functions=4096 && images+=(control_paged)
build fx32 "$top/tests/guest/fixedpoint/fx_oracle.c" 32 && images+=(fx32)
build fx64 "$top/tests/guest/fixedpoint/fx_oracle.c" fp -DFX_CORE_ONLY && images+=(fx64)
options[fx64]=POPCNTB
build branch64 "$top/tests/guest/branchsys/branch_oracle.S" 64 && images+=(branch64)
build branch32 "$top/tests/guest/branchsys/branch_oracle.S" 32 && images+=(branch32)
for width in 64 32; do
  build "hello$width" "$top/tests/guest/loader/hello$width.c" "loader$width" && images+=("hello$width")
  ends[hello$width]=u5000
  ranges[hello$width]="image 0x100000 0x100000 stack $((0x20000000 - 0x100000)) 0x100000"
done
build relocate "$top/tests/guest/translate/relocate.S" raw && images+=(relocate)
ends[relocate]=u5000 raw[relocate]=1 ranges[relocate]="low 0 0x200000 pages 0x400000 0x200000"
build problem "$top/tests/guest/fastmode/problem_state.S" raw && images+=(problem)
ends[problem]=u5000 raw[problem]=1 ranges[problem]="low 0 0x200000"
for c in "$top"/tests/guest/fpu/fp_*.c; do
  name=$(basename "$c" .c)
  build "$name" "$c" fp && images+=("$name")
done

# The longest guest runs as a test of its own (fastmode_equality_long.sh
# sets FASTMODE_ONLY), so the two halves run side by side.
long_images=" fx64 "
for name in "${images[@]}"; do
  if [ -n "${FASTMODE_ONLY:-}" ]; then
    [[ " $FASTMODE_ONLY " == *" $name "* ]] || continue
  else
    [[ "$long_images" == *" $name "* ]] && continue
  fi
  end=${ends[$name]:-go}
  run "$name" "$end" simple || { echo "$name: the SIMPLE run failed"; tail -5 "$tmp/$name.simple.out"; fail=1; continue; }
  grep -aq "^instructions: [1-9]" "$tmp/$name.simple.out" || { echo "$name: no state printed"; fail=1; continue; }
  count=$(sed -n 's/^instructions: //p' "$tmp/$name.simple.out")
  these=("${plans[@]}")
  [ "$count" -gt 3000000 ] && these+=("${long_plans[@]}")
  parts=(out)
  for word in ${ranges[$name]:-image 0 0 stack 0 0}; do
    [[ $word =~ ^[a-z]+$ ]] && parts+=("$word")
  done
  i=0
  for plan in "${these[@]}"; do
    i=$((i + 1))
    if ! run "$name" "${plan% go} $end" "p$i"; then
      # state.tcl ends a plan whose switch did not land with status 5.
      echo "$name: the run under <$plan> failed: $(grep -a -m1 '^<' "$tmp/$name.p$i.out")"
      fail=1
      continue
    fi
    # A plan of one run (a mode switch, then go) reports what SIMPLE mode does.
    if [ "$(wc -w <<<"$plan")" = 2 ] && [ "$(finished "$name" simple)" != "$(finished "$name" "p$i")" ]; then
      echo "$name: the run under <$plan> reports otherwise than SIMPLE mode"
      diff <(finished "$name" simple) <(finished "$name" "p$i"); fail=1
    fi
    for part in "${parts[@]}"; do
      if ! cmp -s "$tmp/$name.simple.$part" "$tmp/$name.p$i.$part"; then
        echo "$name: the $part of the run under <$plan> differs from SIMPLE mode"
        [ "$part" = out ] && diff "$tmp/$name.simple.out" "$tmp/$name.p$i.out" | head -12
        fail=1
      fi
    done
  done
done
# The problem-state guest's log: each privileged move (SRR0) gave a program
# interrupt for a privileged instruction (SRR1 bit 45) taken in problem
# state (SRR1 keeps MSR[PR]), and the allowed moves between them did not.
if [ -f "$tmp/problem.simple.low" ]; then
  log=$(od -An -v -tx8 --endian=big -j $((0x2000)) -N 64 "$tmp/problem.simple.low" | tr -s ' \n' ' ')
  read -r -a words <<<"$log"
  i=0
  for srr0 in 0x1800 0x180C 0x1814 0x1824; do
    got0=$((16#${words[2 * i]})) got1=$((16#${words[2 * i + 1]}))
    if [ "$got0" != $((srr0)) ] || [ $((got1 & 0x44000)) != $((0x44000)) ]; then
      printf 'problem: interrupt %d: SRR0 0x%X SRR1 0x%X (want SRR0 %s, SRR1 with 0x44000)\n' "$i" "$got0" "$got1" "$srr0"
      fail=1
    fi
    i=$((i + 1))
  done
  for want in "gpr29: 0x0000000000000004" "gpr27: 0x0000000000000001"; do
    grep -qxF "$want" "$tmp/problem.simple.out" || { echo "problem: missing <$want>"; fail=1; }
  done
fi
if [ -z "${FASTMODE_ONLY:-}" ] && [ -f "$tmp/selfmod" ]; then
  timeout 60 qemu-ppc64 "$tmp/selfmod" >"$tmp/selfmod.qemu" 2>&1 || { echo "selfmod: fails under qemu-ppc64"; fail=1; }
  if [ -n "${MODE_TURBO:-}" ]; then
    run selfmod "turbo go" turbo
    grep -E '^(round|counters) ' "$tmp/selfmod.turbo.out" >"$tmp/selfmod.turbo.guest"
    cmp -s "$tmp/selfmod.qemu" "$tmp/selfmod.turbo.guest" ||
      { echo "selfmod: TURBO mode prints otherwise than qemu-ppc64"; diff "$tmp/selfmod.qemu" "$tmp/selfmod.turbo.guest" | head -12; fail=1; }
  fi
  run selfmod "fast go" fast
  grep -E '^(round|counters) ' "$tmp/selfmod.fast.out" >"$tmp/selfmod.fast.guest"
  if ! cmp -s "$tmp/selfmod.qemu" "$tmp/selfmod.fast.guest"; then
    echo "selfmod: FAST mode prints otherwise than qemu-ppc64"
    diff "$tmp/selfmod.qemu" "$tmp/selfmod.fast.guest" | head -12
    fail=1
  fi
fi
exit $fail
