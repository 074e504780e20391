#!/usr/bin/env bash
# The memory files: fwrite's append word; and the gzip files against the
# real gzip and gunzip: a whole-RAM
# fwritegz decompresses with gunzip to the bytes the guest sees; a file made
# by gzip, and a plain file, load with freadgz; the chunk-record stream of
# memory never touched holds only 0 words, and one touched chunk comes back
# through freadcmp into another machine.
set -u
prog=$1
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# 1 MB of RAM in 256 KB chunks.
cat > gz.tcl <<'TCL'
fconfigure stdout -buffering line
define dup caldrin small
small config memory_size 1M
small config memory_alloc_size 256K
define machine small m
puts [m memory fwritecmp 0 0 empty.cmp]
puts [m memory fwritecmp 0 [m display memory_size] untouched.cmp]
m memory set 0x40000 word 0x11223344
m memory set 0xFFFFC word 0xA5A5A5A5
puts -nonewline [m memory fwritegz 0 0 all.gz]
puts [m memory fwritecmp 0 [m display memory_size] touched.cmp]
puts -nonewline [m memory freadgz 0x80000 0 input.gz]
puts [m memory display 0x80000 byte 4]
puts -nonewline [m memory freadgz 0x90000 0 plain.bin]
puts [m memory display 0x90000 byte 4]
puts -nonewline [m memory freadgz 0x0 0 short.gz]
m memory fwrite 0x40000 4 a.raw
m memory fwrite 0x40000 4 a.raw Append
m memory fwrite 0x40000 4 b.raw
m memory fwrite 0x40000 4 b.raw again
m memory fwrite 0x40000 4 b.raw x
m quit
define machine small n
puts [n memory freadcmp 0 [n display memory_size] touched.cmp]
puts [n memory display 0x40000 word]
puts [n memory display 0xFFFFC word]
puts [n memory display 0 word]
quit
TCL

printf '\x01\x02\x03\x04' > raw4
gzip -c raw4 > input.gz
printf 'PLAN' > plain.bin
printf 'abc' | gzip -c > short.gz

out=$(env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -n -f gz.tcl 2>&1)
want='0
1048576
1048576 bytes written from memory
1048576
4 bytes read into memory
0x01 0x02 0x03 0x04 
4 bytes read into memory
0x50 0x4C 0x41 0x4E 
3 bytes read into memory
1048576
0x11223344
0xA5A5A5A5
0x00000000'
got=$(printf '%s\n' "$out" | sed -n '/^Using initial run script/,$p' | tail -n +2)
if [ "$got" != "$want" ]; then
  echo "unexpected output:"; printf '%s\n' "$out"; fail=1
fi

# gunzip gives the whole RAM as the guest sees it.
if ! gunzip -t all.gz; then echo "gunzip refuses all.gz"; fail=1; fi
size=$(gunzip -c all.gz | wc -c)
[ "$size" = 1048576 ] || { echo "all.gz holds $size bytes"; fail=1; }
at=$(gunzip -c all.gz | od -An -tx1 -j $((0x40000)) -N4 | tr -d ' ')
[ "$at" = 11223344 ] || { echo "all.gz at 0x40000: $at"; fail=1; }
at=$(gunzip -c all.gz | od -An -tx1 -j $((0xFFFFC)) -N4 | tr -d ' ')
[ "$at" = a5a5a5a5 ] || { echo "all.gz at 0xFFFFC: $at"; fail=1; }

# Untouched memory: four pieces, each a 0 word alone.
words=$(gunzip -c untouched.cmp | od -An -tx1 | tr -d ' \n')
[ "$words" = 00000000000000000000000000000000 ] || { echo "untouched.cmp: $words"; fail=1; }
[ "$(gunzip -c empty.cmp | wc -c)" = 0 ] || { echo "empty.cmp is not empty"; fail=1; }
# Two touched chunks of four: 2 x (4 + 256K) + 2 x 4 bytes.
size=$(gunzip -c touched.cmp | wc -c)
[ "$size" = $((2 * (4 + 262144) + 8)) ] || { echo "touched.cmp holds $size bytes"; fail=1; }
[ "$(wc -c < a.raw)" = 8 ] || { echo "a.raw was not appended to"; fail=1; }
[ "$(wc -c < b.raw)" = 4 ] || { echo "b.raw was appended to"; fail=1; }
[ "$(od -An -tx1 b.raw | tr -d ' ')" = 11223344 ] || { echo "b.raw holds the wrong bytes"; fail=1; }
# The files are the user's alone.
mode=$(stat -c %a all.gz)
[ "$mode" = 600 ] || { echo "all.gz has mode $mode"; fail=1; }
exit $fail
