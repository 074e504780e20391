#!/usr/bin/env bash
# A watched run is the same run: each oracle program (and the time-base
# reader of tests/guest/loop, whose output is the time an instruction
# sees), run once as it is and once with per-instruction watchers on (the instruction signature, which
# also takes every register access the full way, and for the short
# programs the memory reference trace, which takes every access the full
# way), must leave the same output, registers, cycle count and statistics.
# The watchers only add messages, which go to a file of their own.
set -u
prog=$1
src=$(cd ../guest/oracle && pwd)
cc=powerpc64-linux-gnu-gcc
command -v "$cc" >/dev/null || { echo "missing $cc (make deps installs it)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
run() {  # image flags output
  ORACLE_GUEST=$1 ORACLE_FLAGS=$2 timeout 300 env -u LIB_DIR -u ZORVA_FILE "$prog" -e -T 240 -o /dev/null \
    -f "$src/final_state.tcl" >"$3" 2>&1
}
for c in "$src"/*.c ../guest/loop/*.c; do
  name=$(basename "$c" .c)
  image=$tmp/$name
  "$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -msoft-float -o "$image" "$c" -lgcc ||
    { echo "$name: does not build"; fail=1; continue; }
  run "$image" "" "$tmp/$name.plain" || { echo "$name: plain run failed"; tail -5 "$tmp/$name.plain"; fail=1; continue; }
  grep -q "^Data Loads" "$tmp/$name.plain" || { echo "$name: no statistics printed"; fail=1; }
  watchers=(ISIG)
  [ "$name" = sort ] || [ "$name" = control ] || watchers+=("ISIG MEM_REFS")
  for flags in "${watchers[@]}"; do
    run "$image" "$flags" "$tmp/$name.watched"
    if ! cmp -s "$tmp/$name.plain" "$tmp/$name.watched"; then
      echo "$name: the run with $flags on differs"
      diff "$tmp/$name.plain" "$tmp/$name.watched" | head -20
      fail=1
    fi
  done
done
exit $fail
