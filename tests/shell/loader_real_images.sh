#!/usr/bin/env bash
# The ELF loader on images the cross compiler builds now from
# tests/guest/loader: the start address and TOC must be those of the entry's
# function descriptor as objdump shows .opd (64-bit) or the entry readelf
# shows (32-bit), every allocated PROGBITS section that readelf lists must be
# copied to its address from its file offset (the process tree records each
# copied region), the lowest one must become the text start, and a vmlinux
# load must move the lowest section to the given address.
set -u
prog=$1
if ! command -v powerpc64-linux-gnu-gcc >/dev/null 2>&1; then
  echo "skipped: the PowerPC cross toolchain is not installed"
  exit 77
fi
src=$(cd ../guest/loader && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
# Linked low so that the images fit in the default 256 MB of memory.
powerpc64-linux-gnu-gcc -O1 -mabi=elfv1 -static -nostdlib -Wl,-Ttext-segment=0x100000 \
  -o "$tmp/hello64" "$src/hello64.c" || exit 1
powerpc64-linux-gnu-gcc -m32 -O1 -static -nostdlib -Wl,-Ttext-segment=0x100000 \
  -o "$tmp/hello32" "$src/hello32.c" || exit 1

hex() { printf '0x%016X' "$(($1))"; }

# The allocated PROGBITS sections of an image: "address size offset" lines.
progbits() {
  powerpc64-linux-gnu-readelf -S -W "$1" | sed -n 's/^ *\[ *[0-9]*\] *//p' |
    while read -r name type addr off size es flags rest; do
      if [ "$type" = PROGBITS ] && [ -n "$rest" ] && [[ $flags == *A* ]] && ((16#$size != 0)); then
        printf '0x%016X %d %d\n' "$((16#$addr))" "$((16#$size))" "$((16#$off))"
      fi
    done
}

# The loaded-file records of process 0 after a load: the same three fields.
loaded() {
  tr '{' '\n' <<<"$1" | sed -n 's/^filename .* ea \(0x[0-9A-F]*\) length \([0-9]*\) .* file_offset \([0-9]*\) .*/\1 \2 \3/p'
}

run() {
  cat >"$tmp/run.tcl" <<EOF
define machine caldrin m
if {[catch {m load $1} r]} { puts "LOAD FAILED <\$r>" }
puts "TREE [m processtree display process 0]"
exit 0
EOF
  "$prog" -q -t -i -n -f "$tmp/run.tcl" </dev/null 2>&1
}

expect_line() {  # output, line, what
  if ! grep -qF -- "$2" <<<"$1"; then
    echo "FAIL ($3): missing line: $2"
    fail=1
  fi
}

check_sections() {  # output, image, offset added to every address, what
  local want got
  want=$(progbits "$2" | while read -r a s o; do printf '0x%016X %d %d\n' "$((a + $3))" "$s" "$o"; done)
  got=$(loaded "$(grep '^TREE ' <<<"$1")")
  if [ "$want" != "$got" ]; then
    echo "FAIL ($4): copied regions differ from readelf -S"
    diff <(echo "$want") <(echo "$got")
    fail=1
  fi
  local lowest
  lowest=$(head -1 <<<"$want" | cut -d' ' -f1)
  expect_line "$1" "Elf text start address saved is $lowest" "$4"
}

# 64-bit: entry through the descriptor in .opd.
entry=$(powerpc64-linux-gnu-readelf -h "$tmp/hello64" | awk '/Entry point address/ {print $4}')
declare -A opd
while read -r at w1 w2 w3 w4 _; do
  a=$((16#$at))
  for w in $w1 $w2 $w3 $w4; do
    [[ $w =~ ^[0-9a-f]{8}$ ]] || break
    opd[$a]=$w
    a=$((a + 4))
  done
done < <(powerpc64-linux-gnu-objdump -s -j .opd "$tmp/hello64" | grep -E '^ [0-9a-f]+ ')
e=$((entry))
code=$((16#${opd[$e]}${opd[$((e + 4))]}))
toc=$((16#${opd[$((e + 8))]}${opd[$((e + 12))]}))
out=$(run "elf $tmp/hello64")
expect_line "$out" "LOAD : ELF startup: PC=$(hex "code & ~3"), msr=0x9000000000001000" "elf64 start"
expect_line "$out" "gpr[2]=$(hex "$toc")" "elf64 toc"
check_sections "$out" "$tmp/hello64" 0 "elf64"

# 32-bit: entry as it is, no TOC.
entry32=$(powerpc64-linux-gnu-readelf -h "$tmp/hello32" | awk '/Entry point address/ {print $4}')
out=$(run "elf $tmp/hello32")
expect_line "$out" "LOAD : ELF startup: PC=$(hex "entry32 & ~3"), msr=0x1000000000000000" "elf32 start"
check_sections "$out" "$tmp/hello32" 0 "elf32"

# vmlinux: the lowest section lands at the address, the start is the address.
low=$(progbits "$tmp/hello64" | head -1 | cut -d' ' -f1)
out=$(run "vmlinux $tmp/hello64 0x2000000 -noreset")
expect_line "$out" "LOAD : ELF startup: PC=0x0000000002000000, msr=0x1000000000000000" "vmlinux start"
check_sections "$out" "$tmp/hello64" "$((0x2000000 - low))" "vmlinux"

# An image that does not fit in memory is refused and nothing runs it.
out=$(run "vmlinux $tmp/hello64 0xFFFFF00")
expect_line "$out" "LOAD FAILED <>" "vmlinux too high"
expect_line "$out" "WARNING: Load Failure: Section End" "vmlinux too high"

exit $fail
