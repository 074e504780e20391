#!/usr/bin/env bash
# The heap a start-up builds lies on huge pages. The simulator's heap starts
# one page below a 2 MB boundary, and the 4 MB above the boundary are advised
# as huge-page memory before anything is written there; once a machine is
# defined, the first of them holds the heap on one huge page. A heap that
# misses the boundary, or advice given after the first write there, leaves
# the heap on 4 KB pages, each its own page fault.
set -u
prog=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v python3 >/dev/null || { echo "missing python3"; exit 1; }
thp=/sys/kernel/mm/transparent_hugepage/enabled
[ -r "$thp" ] || { echo "this host has no transparent huge pages"; exit 77; }
if grep -q '\[never\]' "$thp"; then echo "transparent huge pages are off on this host"; exit 77; fi
# The sanitizers' allocators keep their memory elsewhere.
if ldd "$prog" 2>/dev/null | grep -Eq 'lib(a|t)san'; then echo "a sanitizer build: its heap is the sanitizer's"; exit 77; fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/run.tcl" <<'END'
define machine CALDRIN m
set f [open /proc/self/smaps]
set text [read $f]
close $f
set out [open $::env(SMAPS_OUT) w]
puts -nonewline $out $text
close $out
exit 0
END
fallback_before=$(awk '$1 == "thp_fault_fallback" {print $2}' /proc/vmstat)
SMAPS_OUT="$tmp/smaps" "$prog" -q -n -f "$tmp/run.tcl" >"$tmp/out" 2>&1 || { cat "$tmp/out"; exit 1; }
fallback_after=$(awk '$1 == "thp_fault_fallback" {print $2}' /proc/vmstat)
python3 - "$tmp/smaps" "${fallback_before:-0}" "${fallback_after:-0}" <<'PY'
import re, sys
huge = 2 << 20
areas = []
for line in open(sys.argv[1]):
    m = re.match(r'^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$', line)
    if m:
        areas.append({'start': int(m.group(1), 16), 'end': int(m.group(2), 16), 'name': m.group(3), 'flags': ''})
        continue
    key, _, value = line.partition(':')
    if areas and key in ('Rss', 'AnonHugePages'):
        areas[-1][key] = int(value.split()[0]) * 1024
    if areas and key == 'VmFlags':
        areas[-1]['flags'] = value.split()
heap = [a for a in areas if a['name'] == '[heap]']
for a in heap:
    print('heap %#x-%#x rss %d huge %d flags %s' % (a['start'], a['end'], a.get('Rss', 0),
                                                   a.get('AnonHugePages', 0), ' '.join(a['flags'])))
advised = [a for a in heap if 'hg' in a['flags']]
if not advised:
    sys.exit('no part of the heap is advised as huge-page memory')
first = advised[0]
if first['start'] % huge or first['end'] - first['start'] < 2 * huge:
    sys.exit('the advised part of the heap is not two whole huge pages from a boundary')
below = [a for a in heap if a['end'] == first['start']]
if not below or below[0].get('Rss', 0) > 4096:
    sys.exit('more than the one page below the boundary was written before the advice')
if first.get('AnonHugePages', 0) < huge:
    if int(sys.argv[3]) > int(sys.argv[2]):
        print('the kernel had no huge page to give at the time')
        sys.exit(77)
    sys.exit('the heap above the boundary is on small pages')
PY
