#!/usr/bin/env bash
# The job commands on a loaded guest (tests/guest/trigger/jobs.tcl over the
# oracle's sort program, built now): their texts, compared with
# tests/guest/trigger/jobs.expected (the loader's lines left out, host
# pointers masked by the script), a frozen thread job that runs nothing and
# runs again once thawed, and the refusal inside the simulation.
set -u
prog=$1
here=$(cd ../guest/trigger && pwd)
cc=powerpc64-linux-gnu-gcc
command -v "$cc" >/dev/null || { echo "missing $cc (make deps installs it)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$cc" -O2 -static -nostdlib -ffreestanding -fno-builtin -mno-altivec -mno-vsx -msoft-float -o "$tmp/sort" \
  ../guest/oracle/sort.c -lgcc || exit 1
ORACLE_GUEST=$tmp/sort timeout 120 env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -n -f "$here/jobs.tcl" \
  </dev/null 2>&1 | sed -e '1,/^Using initial run script/d' -e '/^LOAD :/d' -e '/^Elf text start/d' >"$tmp/out"
diff -u "$here/jobs.expected" "$tmp/out"
