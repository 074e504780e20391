#!/usr/bin/env bash
# The SPUs' state in a checkpoint of the default Caldrin machine: one
# process sets SPU 0's pc, a register and a special-purpose register and SPU
# 7's last register, saves the machine with "save both" and ends; a new
# process defines the same machine, restores it with "ram both" and finds
# the same values. The register file holds each SPU's "spu_reg" and
# "spu_spr" lines and, after every block, its "spu_pc" line. A file that
# ends before the pc lines restores the rest; one cut inside them is
# refused.
set -u
prog=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# sim SCRIPT TAG: the script's output in $tmp/TAG.out.
sim() {
  printf '%s\n' "$1" >"$tmp/$2.tcl"
  (cd "$tmp" && timeout 120 env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -n -f "$tmp/$2.tcl" </dev/null \
    >"$tmp/$2.out" 2>&1)
  local status=$?
  [ "$status" = 0 ] || { echo "$2: exit status $status"; tail -5 "$tmp/$2.out"; fail=1; }
}

sim 'define machine caldrin m
m spu 0 set pc 0x100
m spu 0 set reg 3 0x0102030405060708090A0B0C0D0E0F10
m spu 0 set spr 5 0x1234
m spu 7 set reg 127 0xFFEEDDCCBBAA99887766554433221100
puts [m save both ck]
quit' save
grep -qx "ck written" "$tmp/save.out" || { echo "no checkpoint written"; cat "$tmp/save.out"; fail=1; }
regs=$tmp/ck/registers
for line in "SPU0 : spu_reg 3 = 0x0102030405060708 0x090A0B0C0D0E0F10" "SPU0 : spu_spr 5 = 0x00001234" \
    "SPU7 : spu_reg 127 = 0xFFEEDDCCBBAA9988 0x7766554433221100" "SPU0 : spu_pc = 0x00000100" \
    "SPU7 : spu_pc = 0x00000000"; do
  grep -qxF "$line" "$regs" || { echo "the register file lacks: $line"; fail=1; }
done
for spu in 0 1 2 3 4 5 6 7; do
  [ "$(grep -c "^SPU$spu : spu_reg " "$regs")" = 128 ] || { echo "SPU$spu: not 128 spu_reg lines"; fail=1; }
  [ "$(grep -c "^SPU$spu : spu_spr " "$regs")" = 32 ] || { echo "SPU$spu: not 32 spu_spr lines"; fail=1; }
done
# The pc lines close the file, after the last SPU's block.
tail -n 8 "$regs" | grep -vq ' : spu_pc = ' && { echo "the file does not end in the pc lines"; tail -n 9 "$regs"; fail=1; }

show='foreach w {{spu 0 display pc} {spu 0 display reg 3} {spu 0 display spr 5} {spu 7 display reg 127}} {
  puts "$w: [m {*}$w]"
}'
sim "define machine caldrin m
puts [m ram both ck]
$show
quit" restore
cat >"$tmp/want" <<'TEXT'
ck restored
spu 0 display pc: 0x100
spu 0 display reg 3: 0x0102030405060708090A0B0C0D0E0F10
spu 0 display spr 5: 0x1234
spu 7 display reg 127: 0xFFEEDDCCBBAA99887766554433221100
TEXT
tail -n 5 "$tmp/restore.out" | diff "$tmp/want" - || { echo "the restored machine differs"; fail=1; }

# Without the pc lines (as written before they were kept): all else comes
# back and the pc stays as the new machine has it.
mkdir "$tmp/old" && grep -v ' : spu_pc = ' "$regs" >"$tmp/old/registers"
sim "define machine caldrin m
puts [m ram registers old]
$show
quit" old
cat >"$tmp/want" <<'TEXT'
old/registers restored
spu 0 display pc: 0x0
spu 0 display reg 3: 0x0102030405060708090A0B0C0D0E0F10
spu 0 display spr 5: 0x1234
spu 7 display reg 127: 0xFFEEDDCCBBAA99887766554433221100
TEXT
tail -n 5 "$tmp/old.out" | diff "$tmp/want" - || { echo "a file without pc lines is not restored"; fail=1; }

# Cut after the first pc line: refused, and the machine is left as it was.
mkdir "$tmp/cut" && sed '/ : spu_pc = /q' "$regs" >"$tmp/cut/registers"
sim "define machine caldrin m
puts [catch {m ram registers cut} r]:\$r
puts [m spu 0 display reg 3]
quit" cut
n=$(wc -l <"$tmp/cut/registers")
cat >"$tmp/want" <<TEXT
1:cut/registers not restored: the file ends after line $n, where "spu_pc" of SPU1 is expected
0x00000000000000000000000000000000
TEXT
tail -n 2 "$tmp/cut.out" | diff "$tmp/want" - || { echo "a file cut in the pc lines is not refused"; fail=1; }
[ "$fail" = 0 ] && echo PASS
exit $fail
