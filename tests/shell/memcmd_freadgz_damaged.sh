#!/usr/bin/env bash
# freadgz of a file that the real gzip -t rejects (cut short, a damaged
# check value, a directory) fails with the file name and zlib's reason, and
# says how many bytes it stored before the error: exactly the first bytes of
# the data, as memory then shows them. A whole file still loads.
set -u
prog=$1
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

seq 1 40000 > data                       # 228,894 bytes of text
gzip -c data > whole.gz
size=$(stat -c %s whole.gz)
head -c $((size * 3 / 5)) whole.gz > cut.gz
# The CRC-32 is the first word of the 8-byte trailer.
cp whole.gz crc.gz
printf '\xde\xad' | dd of=crc.gz bs=1 seek=$((size - 8)) conv=notrunc status=none
mkdir dir.gz

# file | the reason zlib gives
cases=(
  "cut.gz|unexpected end of file"
  "crc.gz|incorrect data check"
  "dir.gz|Is a directory"
)
for c in "${cases[@]}"; do
  file=${c%%|*}
  if gzip -t "$file" 2>/dev/null; then
    echo "FAIL: gzip -t accepts $file, so it does not test a damaged file"; fail=1
  fi
done
gzip -t whole.gz || { echo "FAIL: gzip -t rejects the whole file"; fail=1; }

cat > load.tcl <<'TCL'
fconfigure stdout -buffering line
define dup caldrin small
small config memory_size 1M
define machine small m
foreach file {cut.gz crc.gz dir.gz whole.gz} {
  set status [catch {m memory freadgz 0 0 $file} msg]
  puts "$file status $status"
  puts -nonewline $msg
  if {[regexp {(\d+) bytes read into memory} $msg -> n] && $n > 0} { m memory fwrite 0 $n $file.stored }
}
quit
TCL

out=$(env -u LIB_DIR -u ZORVA_FILE "$prog" -q -t -i -n -f load.tcl </dev/null 2>&1)

for c in "${cases[@]}"; do
  file=${c%%|*}
  reason=${c#*|}
  grep -qxF "$file status 1" <<<"$out" || { echo "FAIL: $file did not fail"; fail=1; }
  grep -qxF "Error reading file $file: $reason" <<<"$out" ||
    { echo "FAIL: no error line naming $file and '$reason'"; fail=1; }
  n=$(sed -n "/^$file status/,/before the error/s/^\([0-9]*\) bytes read into memory before the error$/\1/p" <<<"$out")
  if [ -z "$n" ]; then
    echo "FAIL: $file: no count of the bytes stored before the error"; fail=1
  elif [ "$n" -gt 0 ] && ! cmp -s "$file.stored" <(head -c "$n" data); then
    echo "FAIL: $file: the $n bytes stored are not the first bytes of the data"; fail=1
  fi
done
# The cut file stores what came before the cut; the directory nothing.
[ "$(sed -n '/^cut.gz status/,/before/s/^\([0-9]*\) bytes.*before the error$/\1/p' <<<"$out")" -gt 0 ] ||
  { echo "FAIL: nothing of the cut file was stored"; fail=1; }
grep -qxF "0 bytes read into memory before the error" <<<"$(sed -n '/^dir.gz status/,/before/p' <<<"$out")" ||
  { echo "FAIL: the directory stored something"; fail=1; }

grep -qxF "whole.gz status 0" <<<"$out" || { echo "FAIL: the whole file did not load"; fail=1; }
grep -qxF "$(stat -c %s data) bytes read into memory" <<<"$out" || { echo "FAIL: the whole file's count"; fail=1; }
cmp -s whole.gz.stored data || { echo "FAIL: the whole file's bytes"; fail=1; }

[ $fail -eq 0 ] || printf '%s\n' "$out"
exit $fail
