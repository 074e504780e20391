#!/usr/bin/env bash
# Vectorised C: the auto-vectorised programs (tests/guest/autovec, loops
# over float, int, short and unsigned char arrays) built with -O3 -maltivec
# -mabi=altivec -mcpu=970, and the oracle programs (tests/guest/oracle)
# rebuilt with plain -O2 -mcpu=970, which gcc vectorises too. Each image
# must hold vector instructions (objdump), and print under the simulator,
# as a stand-alone application, what it prints under qemu-ppc64 -cpu 970,
# with the same exit status, in SIMPLE, FAST and TURBO mode (the fast
# modes compute the hot vector instructions themselves). gcc 12 at -O2 vectorises the loops of some of
# the oracle programs only (hash and memory); at least one must hold vector
# code, every auto-vectorised one must.
set -u
prog=$1
here=$(cd "$(dirname "$0")" && pwd)
oracle=$(cd ../guest/oracle && pwd)
autovec=$(cd ../guest/autovec && pwd)
cc=powerpc64-linux-gnu-gcc
objdump=powerpc64-linux-gnu-objdump
. ../guest/guest_run.sh
need_tools "$cc" "$objdump" qemu-ppc64
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
ran=0
vectorised=0
# check NAME IMAGE REQUIRED: runs both sides; REQUIRED=1: the image must hold
# vector instructions.
check() {
  local name=$1 image=$2 required=$3
  local count
  count=$("$objdump" -d "$image" |
    awk -F'\t' '{ split($3, m, " ") } m[1] ~ /^(v[a-z]+|lv[a-z]*x|stv[a-z]*x|lvs[lr]|m[ft]vscr)$/ { n++ } END { print n + 0 }')
  if [ "$count" -gt 0 ]; then
    vectorised=$((vectorised + 1))
  elif [ "$required" = 1 ]; then
    echo "$name: no vector instruction in the image"; fail=1
  fi
  local program=$name
  timeout 60 qemu-ppc64 -cpu 970 "$image" >"$tmp/$program.qemu"
  local want=$?
  local status mode
  for mode in simple fast turbo; do
    name=$program.$mode
    run_guest "$image" "$tmp/run.$mode.tcl"
    ran=$((ran + 1))
    if ! cmp -s "$tmp/$program.qemu" "$tmp/$name.sim" || [ "$status" != "$want" ]; then
      echo "$name ($count vector instructions): simulator exit status $status, qemu $want"
      diff "$tmp/$program.qemu" "$tmp/$name.sim" | head -20
      echo "-- simulator messages:"; tail -20 "$tmp/$name.msgs"; cat "$tmp/$name.err"
      fail=1
    elif ! grep -qi "in mode $mode" "$tmp/$name.err"; then
      echo "$name: the run did not end in $mode mode"; cat "$tmp/$name.err"; fail=1
    else
      echo "$name: $(wc -l <"$tmp/$program.qemu") lines agree ($count vector instructions)"
    fi
  done
  name=$program
}
# The oracle's run script, with the mode named before the run and read back
# after it.
for mode in simple fast turbo; do
  sed "s/^m go\$/m mode $mode\nm go\nputs stderr [m display mode]/" "$oracle/run.tcl" >"$tmp/run.$mode.tcl"
done
for c in "$autovec"/av_*.c; do
  name=$(basename "$c" .c)
  if ! "$cc" -O3 -static -nostdlib -ffreestanding -fno-builtin -maltivec -mabi=altivec -mcpu=970 \
      -Wall -Werror -o "$tmp/$name" "$c" -lgcc 2>"$tmp/$name.cc"; then
    echo "$name: does not build"; cat "$tmp/$name.cc"; fail=1; continue
  fi
  check "$name" "$tmp/$name" 1
done
autovec_vectorised=$vectorised
for c in "$oracle"/*.c; do
  name=oracle_$(basename "$c" .c)
  if ! "$cc" -O2 -mcpu=970 -static -nostdlib -ffreestanding -fno-builtin -Wall -Werror \
      -o "$tmp/$name" "$c" -lgcc 2>"$tmp/$name.cc"; then
    echo "$name: does not build"; cat "$tmp/$name.cc"; fail=1; continue
  fi
  check "$name" "$tmp/$name" 0
done

[ "$ran" -ge 30 ] || { echo "only $ran programs ran"; fail=1; }
[ "$vectorised" -gt "$autovec_vectorised" ] || { echo "no oracle program holds vector instructions"; fail=1; }
exit $fail
