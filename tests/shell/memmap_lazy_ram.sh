#!/usr/bin/env bash
# A machine with 4 GB of RAM starts without paying for it: defining it grows
# the resident size by far less than its memory, and its map shows the whole
# region (over the ROM at 0xF0000000, which the region comes before).
set -u
prog=$1
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

cat > lazy.tcl <<'TCL'
fconfigure stdout -buffering line
proc rss_kb {} {
  set f [open /proc/[pid]/status]
  set text [read $f]
  close $f
  regexp {VmRSS:\s+(\d+)} $text -> kb
  return $kb
}
define dup caldrin big
big config memory_size 4G
puts "before [rss_kb]"
define machine big m
puts "after [rss_kb]"
puts [m display memorymap]
quit
TCL

out=$(env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -f lazy.tcl 2>&1)
before=$(sed -n 's/^before \([0-9]*\)$/\1/p' <<<"$out")
after=$(sed -n 's/^after \([0-9]*\)$/\1/p' <<<"$out")
if [[ -z "$before" || -z "$after" ]]; then
  echo "FAIL: no resident sizes"; printf '%s\n' "$out"; exit 1
fi
# 4 GB is 4194304 KB; the machine itself may cost a few MB.
if (( after - before > 65536 )); then
  echo "FAIL: defining a 4 GB machine grew the resident size by $((after - before)) KB"; fail=1
fi
grep -qE '^NAME: MEMORY-REGION-0 START:0x0000000000000000 END:0x00000000FFFFFFFF DESC:$' <<<"$out" ||
  { echo "FAIL: no 4 GB region in the memory map"; printf '%s\n' "$out"; fail=1; }
exit $fail
