#!/usr/bin/env bash
# FAST and LOOSE mode are the functional mode, faster: every guest program
# built now with the cross compiler (the oracle programs, the load/store
# oracle, the time-base reader; 64-bit and, where they build without the
# 64-bit libgcc, 32-bit, with the 32-bit fixed-point oracle; the
# floating-point instruction programs with hardware floating point) run in SIMPLE,
# FAST and LOOSE mode, and stepped with machine and cpu steps of 1, 7, 1000
# and (on the programs longer than that) 1,000,000 instructions while the
# mode switches between steps, must print the same output and leave the
# same instruction count, cycles, registers and image and stack memory as
# the run in SIMPLE mode alone. (No plan steps past a program's end.) The
# guest that rewrites its own code (tests/guest/fastmode/selfmod.c) must
# also print in FAST mode what it prints under qemu-ppc64.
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

# build NAME SOURCE WIDTH: the image $tmp/NAME, or a failure noted (WIDTH
# fp: 64-bit with hardware floating point, as tests/guest/fpu/run.sh builds).
build() {
  local these=("${flags[@]}") extra=()
  [ "$3" = 64 ] && extra=(-mno-vsx -lgcc)
  [ "$3" = fp ] && these=(-O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -Wa,-many) &&
    extra=(-lgcc)
  local width=(); [ "$3" != fp ] && width=("-m$3")
  "$cc" "${width[@]}" "${these[@]}" -o "$tmp/$1" "$2" "${extra[@]}" 2>"$tmp/$1.cc" ||
    { echo "$1: does not build"; cat "$tmp/$1.cc"; fail=1; return 1; }
}

# run NAME PLAN TAG: the state of a run under the plan in $tmp/NAME.TAG.
run() {
  ORACLE_GUEST=$tmp/$1 STATE_PLAN=$2 STATE_OUT=$tmp/$1.$3 timeout 300 env -u LIB_DIR -u ZORVA_FILE \
    "$prog" -e -T 240 -o /dev/null -f "$script" >"$tmp/$1.$3.out" 2>&1
}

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

images=()
for c in "$top"/tests/guest/oracle/*.c "$top"/tests/guest/loadstore/ls_oracle.c "$top"/tests/guest/loop/timebase.c \
  "$top"/tests/guest/fastmode/selfmod.c; do
  name=$(basename "$c" .c)
  build "$name" "$c" 64 && images+=("$name")
done
for name in sort hash control memory; do
  build "${name}32" "$top/tests/guest/oracle/$name.c" 32 && images+=("${name}32")
done
build fx32 "$top/tests/guest/fixedpoint/fx_oracle.c" 32 && images+=(fx32)
for c in "$top"/tests/guest/fpu/fp_*.c; do
  name=$(basename "$c" .c)
  build "$name" "$c" fp && images+=("$name")
done

for name in "${images[@]}"; do
  run "$name" "go" simple || { echo "$name: the SIMPLE run failed"; tail -5 "$tmp/$name.simple.out"; fail=1; continue; }
  grep -q "^instructions: [1-9]" "$tmp/$name.simple.out" || { echo "$name: no state printed"; fail=1; continue; }
  count=$(sed -n 's/^instructions: //p' "$tmp/$name.simple.out")
  these=("${plans[@]}")
  [ "$count" -gt 3000000 ] && these+=("${long_plans[@]}")
  i=0
  for plan in "${these[@]}"; do
    i=$((i + 1))
    run "$name" "$plan" "p$i"
    for part in out image stack; do
      if ! cmp -s "$tmp/$name.simple.$part" "$tmp/$name.p$i.$part"; then
        echo "$name: the $part of the run under <$plan> differs from SIMPLE mode"
        [ "$part" = out ] && diff "$tmp/$name.simple.out" "$tmp/$name.p$i.out" | head -12
        fail=1
      fi
    done
  done
done
if [ -f "$tmp/selfmod" ]; then
  timeout 60 qemu-ppc64 "$tmp/selfmod" >"$tmp/selfmod.qemu" 2>&1 || { echo "selfmod: fails under qemu-ppc64"; fail=1; }
  run selfmod "fast go" fast
  grep -E '^(round|counters) ' "$tmp/selfmod.fast.out" >"$tmp/selfmod.fast.guest"
  if ! cmp -s "$tmp/selfmod.qemu" "$tmp/selfmod.fast.guest"; then
    echo "selfmod: FAST mode prints otherwise than qemu-ppc64"
    diff "$tmp/selfmod.qemu" "$tmp/selfmod.fast.guest" | head -12
    fail=1
  fi
fi
exit $fail
