#!/usr/bin/env bash
# The object commands on images the cross compiler builds now from
# tests/guest/loader: functions lists exactly readelf's FUNC symbols, label
# and address agree for each function, inst_data gives objdump's words and
# skips the gaps between sections, match_address_to_files names each file
# once, files and dirpath keep their order.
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
mkdir "$tmp/a" "$tmp/b"
powerpc64-linux-gnu-gcc -O1 -mabi=elfv1 -static -nostdlib -Wl,-Ttext-segment=0x100000 \
  -o "$tmp/b/hello64" "$src/hello64.c" || exit 1
powerpc64-linux-gnu-gcc -m32 -O1 -static -nostdlib -Wl,-Ttext-segment=0x100000 \
  -o "$tmp/b/hello32" "$src/hello32.c" || exit 1

sim() {
  printf '%s\n' "$@" 'exit 0' >"$tmp/run.tcl"
  timeout 120 "$prog" -q -t -i -n -f "$tmp/run.tcl" </dev/null 2>&1
}
expect_line() {  # output line what
  grep -qF -- "$2" <<<"$1" || { echo "FAIL ($3): missing line: $2"; fail=1; }
}

# FUNC symbols as readelf lists them: "name value size" (decimal size).
funcs() {
  powerpc64-linux-gnu-readelf -sW "$1" | awk '$4 == "FUNC" {print $8, $2, $3}'
}

for w in 32 64; do
  want=""
  while read -r name value size; do
    [ -n "$name" ] || continue
    want+=$(printf '{FUNC %40s FUNC_START 0x%016X FUNC_END 0x%016X} ' "$name" $((16#$value)) $((16#$value + size)))
  done < <(funcs "$tmp/b/hello$w")
  out=$(sim "object dir $tmp/a" "object dir $tmp/b" "set id [object load hello$w]" \
    'puts "FUNCTIONS <[object functions $id]>"')
  expect_line "$out" "FUNCTIONS <$want>" "functions $w"
done

# label and address agree for each 32-bit function, the end inclusive.
lines=(); checks=()
while read -r name value size; do
  [ -n "$name" ] || continue
  start=$((16#$value)); end=$((size ? start + size - 1 : start))
  lines+=("puts \"A [object address \$id $name]\"" "puts \"L [object label \$id $end]\"")
  head=$(printf 'FUNC %40s FUNC_START 0x%016X FUNC_END 0x%016X' "$name" $start $end)
  checks+=("A $head" "L $head LABEL $name+$((end - start))")
done < <(funcs "$tmp/b/hello32")
[ ${#checks[@]} -ge 4 ] || { echo "FAIL: too few functions in hello32"; fail=1; }
out=$(sim "object dir $tmp/b" "set id [object load hello32]" "${lines[@]}")
for c in "${checks[@]}"; do expect_line "$out" "$c" "label and address"; done

# inst_data over the text agrees with objdump -d; over two sections with a
# gap between them it gives the words objdump -s shows and nothing between.
# Section lines of readelf -SW as "name type address offset size es flags".
sections() {
  powerpc64-linux-gnu-readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] *//p'
}
read -r tstart tsize < <(sections "$tmp/b/hello32" | awk '$1 == ".text" {print $3, $5}')
want=""
while read -r a w; do
  want+=$(printf '0x%016X 0x%s ' $((16#$a)) "$w")
done < <(powerpc64-linux-gnu-objdump -d "$tmp/b/hello32" |
  awk '/^ *[0-9a-f]+:\t/ {a=$1; sub(":", "", a); print a, toupper($2 $3 $4 $5)}')
first=$((16#$tstart)); last=$((16#$tstart + 16#$tsize - 4))
out=$(sim "object dir $tmp/b" "set id [object load hello32]" "puts \"I <[object inst_data \$id $first $last]>\"" \
  "puts \"E <[object inst_data \$id $last $first]>\"")
expect_line "$out" "I <$want>" "inst_data over the text"
expect_line "$out" "E <>" "inst_data with first above last"
mapfile -t secs < <(sections "$tmp/b/hello32" | awk '$2 == "PROGBITS" && $7 ~ /A/ && $5 !~ /^0+$/ {print $1, $3, $5}')
[ ${#secs[@]} -ge 2 ] || { echo "FAIL: hello32 has fewer than two allocated sections"; fail=1; }
read -r n1 a1 s1 <<<"${secs[0]}"; read -r n2 a2 s2 <<<"${secs[-1]}"
from=$((16#$a1)); to=$((16#$a2 + 16#$s2 - 1))
want=""
for s in "${secs[@]}"; do
  read -r n a sz <<<"$s"
  base=$((16#$a)); len=$((16#$sz))
  hex=$(powerpc64-linux-gnu-objdump -s -j "$n" "$tmp/b/hello32" | awk 'NR>4 {for (i=2;i<=5;i++) if ($i ~ /^[0-9a-f]+$/) printf "%s", $i}')
  # The walk's addresses from `from` in steps of 4 that the section holds,
  # with a whole word inside it.
  a0=$(( base > from ? from + (base - from + 3) / 4 * 4 : from ))
  for ((x = a0; x + 3 <= base + len - 1; x += 4)); do
    off=$(((x - base) * 2))
    want+=$(printf '0x%016X 0x%s ' $x "$(tr a-f A-F <<<"${hex:off:8}")")
  done
done
out=$(sim "object dir $tmp/b" "set id [object load hello32]" "puts \"G <[object inst_data \$id $from $to]>\"")
expect_line "$out" "G <$want>" "inst_data across the gaps"

# Files, match_address_to_files, dirpath.
out=$(sim "object dir $tmp/b" "object dir $tmp/a" "object dir $tmp/b" 'object load hello32' 'object load hello64' \
  'object load hello32' 'puts "D <[object dirpath]>"' 'puts "F <[object files]>"' \
  "puts \"M <[object match_address_to_files $first]>\"" 'puts "N <[object match_address_to_files 0x10]>"' \
  'puts "Z [catch {object match_address_to_files 0x10zz} r] <$r>"')
expect_line "$out" "D <$tmp/b $tmp/a >" "dirpath"
expect_line "$out" "F <hello32 hello64 >" "files"
in64=""
while read -r a sz; do
  if ((16#$a <= first && first < 16#$a + 16#$sz)); then in64=yes; fi
done < <(sections "$tmp/b/hello64" | awk '$2 == "PROGBITS" && $7 ~ /A/ {print $3, $5}')
if [ -n "$in64" ]; then
  expect_line "$out" "M <hello32 hello64 >" "match in both"
else
  expect_line "$out" "M <hello32 >" "match in one"
fi
expect_line "$out" "N <>" "match in none"
expect_line "$out" "Z 1 <Error reading address (0x10zz) >" "bad address"
exit $fail
