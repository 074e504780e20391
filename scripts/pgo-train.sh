#!/usr/bin/env bash
# pgo-train.sh PELLHARNE: the training runs of the profile-guided build. The
# instrumented simulator runs guest programs of the tests (none of the
# benchmarks' programs) in the SIMPLE mode, in the FAST and TURBO modes and
# in the CYCLE mode, with the core alone and with the caches, bus and
# memory controllers, and so writes the profile the optimised build is
# compiled with. Two of them are the hard-float instruction programs of the
# floating-point tests (division, square root and multiplication; the
# multiply-adds), so that the profile sees the floating-point routines,
# their short road and their full one. The vectorised loops of
# tests/guest/autovec run in SIMPLE, FAST and TURBO too.
set -u
prog=$(realpath "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tests/guest/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc
enter_scratch
build_freestanding ls_oracle "$top/tests/guest/loadstore/ls_oracle.c"
build_freestanding adds "$top/tests/guest/timing/kernels.c" -DKERNEL=2 -DITERS=200000
build_freestanding branches "$top/tests/guest/timing/kernels.c" -DKERNEL=5 -DITERS=100000 -DPATTERN=1
build_freestanding divides "$top/tests/guest/timing/kernels.c" -DKERNEL=0 -DITERS=20000
# The floating-point programs keep the hardware floating point (as
# tests/guest/fpu/run.sh builds them).
for fp in fp_mul fp_fma; do
  if ! powerpc64-linux-gnu-gcc -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -Wa,-many \
      -Wall -Werror -o "$tmp/$fp" "$top/tests/guest/fpu/$fp.c" -lgcc; then
    echo "$fp.c does not build"; exit 1
  fi
done
# The vector programs as the autovec test builds them (build_freestanding
# leaves out VMX).
for name in av_int av_short; do
  powerpc64-linux-gnu-gcc -O3 -static -nostdlib -ffreestanding -fno-builtin -maltivec -mabi=altivec -mcpu=970 \
    -Wall -Werror -o "$tmp/$name" "$top/tests/guest/autovec/$name.c" -lgcc || { echo "$name.c does not build"; exit 1; }
done
cat >train.tcl <<'TCL'
set image $env(TRAIN_IMAGE)
set setting $env(TRAIN_SETTING)
define dup caldrin trainer
trainer config standalone-app true
trainer config memory_size 512M
if {$setting eq "core"} { trainer config core/perfect_caches on }
define machine trainer m
m load elf $image
m mode [expr {$setting in {simple fast turbo} ? $setting : "cycle"}]
m go
quit
TCL
# The runs are independent, so they run side by side (the profile runtime
# locks each counts file while it merges into it); each in a folder of its own.
jobs=${PGO_TRAIN_JOBS:-$(nproc)}
fail=0
runs=0
pids=()
names=()
for image in ls_oracle adds branches divides fp_mul fp_fma av_int av_short; do
  case $image in
    av_*) settings="simple fast turbo" ;;
    *) settings="simple fast turbo core full" ;;
  esac
  for setting in $settings; do
    runs=$((runs + 1))
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    mkdir -p "run.$runs"
    (cd "run.$runs" && TRAIN_IMAGE=$tmp/$image TRAIN_SETTING=$setting env -u LIB_DIR -u ZORVA_FILE \
      "$prog" -q -t -i -f ../train.tcl </dev/null >out 2>&1) &
    pids+=($!)
    names+=("$image ($setting)")
  done
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "training run ${names[$i]} failed:"; tail -5 "run.$((i + 1))/out"; fail=1
  fi
done
[ "$fail" = 0 ] && echo "training: $runs runs of the instrumented simulator"
exit $fail
