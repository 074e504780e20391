#!/usr/bin/env bash
# The XCOFF loader on images made now: freestanding code from
# tests/guest/xcoff built by the cross compiler, written as 32-bit and 64-bit
# XCOFF by the test writer, and judged by binutils' objdump (which must list
# the sections, relocations and symbols the writer meant) before the
# simulator loads and runs them: placement, the return stub, relocated data
# against objdump's bytes and relocation records, the program's arguments,
# the library services and the ways a program ends, and the command's word
# order.
set -u
prog=$1
if ! command -v powerpc64-linux-gnu-gcc >/dev/null 2>&1; then
  echo "skipped: the PowerPC cross toolchain is not installed"
  exit 77
fi
if ! objdump --help 2>/dev/null | grep -q aixcoff-rs6000; then
  echo "skipped: objdump does not read XCOFF (binutils-multiarch is not installed)"
  exit 77
fi
src=$(cd ../guest/xcoff && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
flags=(-O1 -ffreestanding -fno-builtin -fno-asynchronous-unwind-tables -fno-exceptions -c)
powerpc64-linux-gnu-gcc -m32 -fpic "${flags[@]}" -o "$tmp/p32.o" "$src/prog.c" || exit 1
powerpc64-linux-gnu-gcc -m64 -mabi=elfv1 "${flags[@]}" -o "$tmp/p64.o" "$src/prog.c" || exit 1
write() {  # object output [writer options]
  python3 "$src/xcoff_writer.py" "$@" || { echo "FAIL: the writer refused $1"; exit 1; }
}
write "$tmp/p32.o" "$tmp/p32"
write "$tmp/p64.o" "$tmp/p64"
write "$tmp/p32.o" "$tmp/big32" --text-size 0x1234
write "$tmp/p64.o" "$tmp/high64" --base 0x400000 --aux entry
write "$tmp/p32.o" "$tmp/high32" --base 0x400000 --aux none

check() {  # condition-text what
  if ! eval "$1"; then
    echo "FAIL ($2): $1"
    fail=1
  fi
}
expect_line() {  # output line what
  grep -qF -- "$2" <<<"$1" || { echo "FAIL ($3): missing line: $2"; fail=1; }
}

# ---- objdump judges the files.
for w in 32 64; do
  case $w in 32) target=aixcoff-rs6000 pos=R_POS ;; 64) target=aix5coff64-rs6000 pos=R_POS_64 ;; esac
  dump=$(objdump -b "$target" -h -r -t "$tmp/p$w" 2>&1)
  for s in .text .data .bss; do
    grep -qE "^ *[0-9]+ \\$s " <<<"$dump" || { echo "FAIL (objdump $w): no section $s"; fail=1; }
  done
  for sym in '\(scl 107\) \(nx 1\) .* \.text$' '\(scl   2\) \(nx 2\) .* \.main$' '\(scl   2\) \(nx 1\) .* main$' \
             '\(sec  0\).*\(scl   2\) \(nx 1\) .* \.printf$' '\(sec  0\).*\(scl   2\) \(nx 1\) .* \.strlen$'; do
    grep -qE "$sym" <<<"$dump" || { echo "FAIL (objdump $w): no symbol $sym"; fail=1; }
  done
  for r in .printf .sprintf .snprintf .malloc .calloc .free .exit .strlen; do
    grep -qE "R_RBR_26 +\\$r\$" <<<"$dump" || { echo "FAIL (objdump $w): no R_RBR to $r"; fail=1; }
  done
  grep -qE " $pos +\.data" <<<"$dump" || { echo "FAIL (objdump $w): no $pos to .data"; fail=1; }
  grep -qE " $pos +\.text" <<<"$dump" || { echo "FAIL (objdump $w): no $pos to .text"; fail=1; }
done

# The hexadecimal address of a section in objdump -h.
section() {  # file target name field(3 size, 4 vma)
  objdump -b "$2" -h "$1" | awk -v n="$3" -v f="$4" '$2 == n { print $f }'
}

sim() {  # script lines...
  printf '%s\n' 'define machine caldrin m' "$@" 'exit 0' >"$tmp/run.tcl"
  timeout 120 "$prog" -q -t -i -n -f "$tmp/run.tcl" </dev/null 2>&1
}

# ---- Programs that run to their end.
for w in 32 64; do
  out=$(sim "m load xcoff $tmp/p$w - args x y" 'm go')
  for l in argc=4 "argv[0]=$tmp/p$w" "argv[1]=args" "argv[2]=x" "argv[3]=y" \
           "** Execution stopped: Main program returned,  **"; do expect_line "$out" "$l" "args $w"; done
  out=$(sim "m load xcoff $tmp/p$w - data" 'm go')
  expect_line "$out" "hello from xcoff 42 0" "relocated data $w"
  out=$(sim "m load xcoff $tmp/p$w - heap" 'm go')
  expect_line "$out" "malloc 16 calloc 0 0" "heap $w"
  out=$(sim "m load xcoff $tmp/p$w - format" 'm go')
  expect_line "$out" "$(printf '[%s|%5d|%-4x]' ab 42 255)" "sprintf $w"
  expect_line "$out" "<trunc>" "snprintf $w"
  out=$(sim "m load xcoff $tmp/p$w - exit" 'm go' 'puts "GPR3 [m cpu 0 display gpr 3]"')
  expect_line "$out" "exiting" "exit $w"
  expect_line "$out" "** Execution stopped: exit syscall,  **" "exit $w"
  grep -qF "not reached" <<<"$out" && { echo "FAIL (exit $w): ran on after exit"; fail=1; }
  # strlen is no service: its branch became the word 0xFF, which stops.
  out=$(sim "m load xcoff $tmp/p$w - strlen" 'm go')
  expect_line "$out" "Invalid/unsupported instr 0x000000FF" "strlen $w"
  grep -qF "length " <<<"$out" && { echo "FAIL (strlen $w): ran past the invalid word"; fail=1; }
done

# ---- Placement with no options: text of 0x1234 bytes at 0x10000, the stub
# at 0x12000, data from 0x13000, LR at the stub; every R_POS field of the
# data holds objdump's bytes moved by the load address.
out=$(sim "m load xcoff $tmp/big32" 'puts "LR [m cpu 0 display spr lr]"' 'puts "STUB [m memory display 0x12000 4]"' \
  'puts "PC [m cpu 0 display spr pc]"' "puts \"FIRST [m memory display 0x10000 4]\"")
expect_line "$out" "LR 0x0000000000012000" "stub LR"
expect_line "$out" "STUB 0x000000FE" "stub word"
check '[ "$(section "$tmp/big32" aixcoff-rs6000 .data 4)" = 00003000 ]' "writer layout"
first=$(objdump -b aixcoff-rs6000 -s -j .text "$tmp/big32" | awk 'NR>4 {print toupper($2); exit}')
expect_line "$out" "FIRST 0x$first" "text at 0x10000"
lines=()
while read -r off _ _; do lines+=("puts \"F $off [m memory display [expr {0x13000 + 0x$off}] 4]\""); done \
  < <(objdump -b aixcoff-rs6000 -r -j .data "$tmp/big32" | awk '$2 == "R_POS" {print $1}')
check '[ ${#lines[@]} -gt 3 ]' "data relocations listed"
out=$(sim "m load xcoff $tmp/big32" "${lines[@]}")
data=$(objdump -b aixcoff-rs6000 -s -j .data "$tmp/big32")
for l in "${lines[@]}"; do
  off=$(awk '{print $3}' <<<"$l")
  row=$(printf '%04x' $(((0x3000 + 0x$off) & ~15)))
  col=$(((0x$off & 15) / 4 + 2))
  word=$(awk -v r="$row" -v c="$col" '$1 == r {print $c}' <<<"$data")
  want=$(printf '0x%08X' $((0x$word + 0x10000)))
  expect_line "$out" "F $off $want" "R_POS at $off"
done

# ---- "prog 20000 - args b": text at 0x20000, three arguments, the pointer
# array at the image end (GPR4), argv[0] as typed.
bss=$(section "$tmp/p32" aixcoff-rs6000 .bss 4)
bsz=$(section "$tmp/p32" aixcoff-rs6000 .bss 3)
end=$(((0x20000 + 0x$bss + 0x$bsz + 4095) / 4096 * 4096))
first=$(objdump -b aixcoff-rs6000 -s -j .text "$tmp/p32" | awk 'NR>4 {print toupper($2); exit}')
out=$(sim "m load xcoff $tmp/p32 20000 - args b" 'puts "G4 [m cpu 0 display gpr 4]"' 'puts "G3 [m cpu 0 display gpr 3]"' \
  'puts "T [m memory display 0x20000 4]"' 'm go')
expect_line "$out" "G4 $(printf '0x%016X' $end)" "argv at the image end"
expect_line "$out" "G3 0x0000000000000003" "argc"
expect_line "$out" "T 0x$first" "text at 0x20000"
for l in argc=3 "argv[0]=$tmp/p32" "argv[1]=args" "argv[2]=b"; do expect_line "$out" "$l" "prog 20000"; done

# ---- Word rules: 0x2000g is 0x2000; -norelo after -noreset is an address
# (0); -RAW is no option but the first address (0).
out=$(sim "m load xcoff $tmp/p32 0x2000g" 'puts "T [m memory display 0x2000 4]"' 'puts "LR [m cpu 0 display spr lr]"')
expect_line "$out" "T 0x$first" "0x2000g"
out=$(sim "m load xcoff $tmp/high64 -noreset -norelo" 'puts "LR [m cpu 0 display spr lr]"')
stub=$(printf '0x%016X' $((($(printf '%d' 0x$(section "$tmp/p64" aix5coff64-rs6000 .text 3)) + 4095) / 4096 * 4096)))
expect_line "$out" "LR $stub" "-norelo after -noreset"
out=$(sim "m load xcoff $tmp/p32 -RAW" 'puts "LR [m cpu 0 display spr lr]"')
stub32=$(printf '0x%016X' $((($(printf '%d' 0x$(section "$tmp/p32" aixcoff-rs6000 .text 3)) + 4095) / 4096 * 4096)))
expect_line "$out" "LR $stub32" "-RAW"

# ---- -norelo keeps a 64-bit file at its s_vaddr (its entry from the
# auxiliary header); a 32-bit file is still packed from 0x10000.
out=$(sim "m load xcoff $tmp/high64 -norelo - data" 'puts "LR [m cpu 0 display spr lr]"' 'm go')
expect_line "$out" "LR $(printf '0x%016X' $((0x400000 + stub)))" "64-bit -norelo"
expect_line "$out" "hello from xcoff 42 0" "64-bit -norelo runs"
out=$(sim "m load xcoff $tmp/high32 -norelo - data" 'puts "LR [m cpu 0 display spr lr]"' 'm go')
expect_line "$out" "LR $(printf '0x%016X' $((0x10000 + stub32)))" "32-bit -norelo"
expect_line "$out" "hello from xcoff 42 0" "32-bit -norelo runs"

# ---- -raw only copies and relocates: no stub, the registers untouched.
out=$(sim 'puts "PC0 [m cpu 0 display spr pc]"' "m load xcoff $tmp/p32 -raw 30000" \
  'puts "PC1 [m cpu 0 display spr pc]"' 'puts "G3 [m cpu 0 display gpr 3]"' 'puts "T [m memory display 0x30000 4]"' \
  "puts \"S [m memory display $((0x30000 + 0x${stub32#0x}))) 4]\"")
pc0=$(sed -n 's/^PC0 //p' <<<"$out")
expect_line "$out" "PC1 $pc0" "-raw keeps the PC"
expect_line "$out" "G3 0x0000000000000000" "-raw sets no argument"
expect_line "$out" "T 0x$first" "-raw copies the text"
grep -q "^S 0x000000FE" <<<"$out" && { echo "FAIL (-raw): a return stub was written"; fail=1; }

# ---- Refusals.
out=$(sim 'catch {m load xcoff}' "catch {m load xcoff $tmp/nothing}" "catch {m load xcoff $tmp/p32.o}" \
  "catch {m load xcoff $tmp/p32 10000000000}")
expect_line "$out" "LOAD XCOFF : file name not specified" "no file name"
expect_line "$out" "LOAD XCOFF : cannot open file $tmp/nothing" "no file"
expect_line "$out" "LOAD XCOFF : $tmp/p32.o is not an XCOFF file" "an ELF file"
expect_line "$out" "LOAD XCOFF : load address(0x0000010000000000) not within memory region(0x0000000000000000 to 0x000000000FFFFFFF)" "address"
exit $fail
