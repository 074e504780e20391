#!/usr/bin/env bash
# The cache hierarchy against a reference model written from the caches'
# rules (tests/guest/caches/hierarchy_model.py): each guest runs in SIMPLE
# mode with the storage layer's MEM_REFS trace, the model replays the trace,
# and the same guest's run in SIMPLE_WARMUP must export exactly the model's
# access and miss counts of the L1D, L1I and L2 and report its eviction and
# castout counts. FULL gives the same access totals: an L1I read per
# instruction, the trace's L1D reads and writes, an L2 write per L1D write
# and an L2 read per L1 miss. The same holds with an L3 below the L2, whose
# counts and report lines the model gives too. Every run prints what
# qemu-ppc64 prints.
set -u
prog=$1
top=$(cd ../.. && pwd)
. "$top/tests/guest/guest_run.sh"
need_tools powerpc64-linux-gnu-gcc qemu-ppc64 python3
enter_scratch
fail=0
model=$top/tests/guest/caches/hierarchy_model.py
build_freestanding "$tmp/sort" "$top/tests/guest/oracle/sort.c" -DCOUNT=300
for kind in 1 2 3 4; do
  build_freestanding "$tmp/kind$kind" "$top/tests/guest/caches/model_guests.c" -I"$top/tests/support" -DKIND=$kind
done

run() {  # run GUEST MODE: $tmp/GUEST.MODE.out and .msgs (with an L3 of $l3 bytes when set)
  ORACLE_GUEST="$tmp/$1" CACHE_MODE=$2 timeout 300 env -u LIB_DIR -u ZORVA_FILE ${l3:+MODEL_L3=$l3} "$prog" -e -T 240 \
    -o "$tmp/$1.$2.msgs" -f "$top/tests/guest/caches/model_run.tcl" >"$tmp/$1.$2.out" 2>&1 ||
    { echo "$1 $2: exit status $?"; tail -3 "$tmp/$1.$2.out"; fail=1; }
}
count() {  # count FILE NAME: the exported count NAME of the COUNTS line
  grep '^COUNTS ' "$1" | tr ' ' '\n' | grep -A1 -x "$2" | tail -1
}

for guest in sort kind1 kind2 kind3 kind4 kind3+l3 sort+l3; do
  # GUEST+l3: the same guest on the machine with an L3 of 4 MB.
  l3=
  case $guest in *+l3) l3=4194304; cp "$tmp/${guest%+l3}" "$tmp/$guest" ;; esac
  timeout 60 qemu-ppc64 "$tmp/$guest" >"$tmp/$guest.qemu"
  for mode in simple simple_warmup full; do
    run $guest $mode
    tail -n +6 "$tmp/$guest.$mode.out" | head -c "$(stat -c %s "$tmp/$guest.qemu")" | cmp -s - "$tmp/$guest.qemu" ||
      { echo "$guest $mode: does not print what qemu-ppc64 prints"; fail=1; }
  done
  python3 "$model" "$tmp/$guest.simple.msgs" 32768 2 32768 2 524288 8 128 ${l3:+$l3 16} >"$tmp/$guest.model" ||
    { echo "$guest: the model failed"; fail=1; continue; }
  rm -f "$tmp/$guest.simple.msgs"
  want=$(grep '^COUNTS ' "$tmp/$guest.model")
  got=$(grep '^COUNTS ' "$tmp/$guest.simple_warmup.out" | sed 's/ *$//')
  [ "$got" = "$want" ] || { echo "$guest simple_warmup: counts differ from the model"; echo " model: $want"; echo " run:   $got"; fail=1; }
  while IFS= read -r line; do
    grep -qxF "$line" "$tmp/$guest.simple_warmup.msgs" ||
      { echo "$guest simple_warmup: the report lacks '$line' ($(grep -F "${line%:*}:" "$tmp/$guest.simple_warmup.msgs"))"; fail=1; }
  done < <(grep -E '^(L1D|L1I|L2) (eviction|castout)|^L3 ' "$tmp/$guest.model")
  # The sweep of three times the L2 comes back from the L3.
  if [ "$guest" = kind3+l3 ]; then
    for what in "castout accepted" "hit read"; do
      grep -qE "^L3 $what: [1-9]" "$tmp/$guest.model" || { echo "$guest: the model has no L3 $what"; fail=1; }
    done
  fi
  # FULL: the access totals.
  f=$tmp/$guest.full.out
  insns=$(grep -ao 'finished running [0-9]* instructions' "$tmp/$guest.full.msgs" | awk '{print $3}')
  for check in "L1I_read_accesses $insns" \
               "L1D_read_accesses $(count "$tmp/$guest.model" L1D_read_accesses)" \
               "L1D_write_accesses $(count "$tmp/$guest.model" L1D_write_accesses)" \
               "L2_write_accesses $(count "$f" L1D_write_accesses)" \
               "L2_read_accesses $(( $(count "$f" L1I_read_misses) + $(count "$f" L1D_read_misses) ))"; do
    set -- $check
    [ "$(count "$f" "$1")" = "${2:-none}" ] || { echo "$guest full: $1 is $(count "$f" "$1"), not ${2:-none}"; fail=1; }
  done
done
exit $fail
