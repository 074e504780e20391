#!/usr/bin/env bash
# Trace-driven runs of the cycle-level core from traces written from the
# file format alone (tests/trace/vorbel_format.py): a header, then records of
# addi r3,r3,1. Each run goes to "End of trace file" with the reader's counts
# as the trace says, plain, gzip'ed and bzip2'ed, and leaves nothing under
# /tmp. A trace computes nothing: r3, set to 0x77 before the run, ends at 0,
# the value every renamed destination of a traced instruction gets. Then a
# queued second trace, sampling and skipping, the records the input drops,
# the string byte counts, the translation settings and the loads that fail.
set -u
prog=$1
here=$(cd "$(dirname "$0")" && pwd)
format="$here/../trace/vorbel_format.py"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
fail=0
no() { echo "FAIL: $*"; fail=1; }

# run NAME TRACE PRE POST: a machine in vorbel mode (PRE: configuration
# lines before it is made), the trace loaded on thread 0 and r3 set to 0x77
# (POST: commands after that), a run, r3 and the statistics.
run() {
  cat >"$1.tcl" <<EOF
define dup caldrin good
good config vorbel on
$3
define machine good m
puts "load: [catch {m cpu 0 thread 0 load vorbel $2} r] <\$r>"
m cpu 0 set gpr 3 0x77
$4
puts "go: [catch {m go} r] <\$r>"
puts "r3: [m cpu 0 display gpr 3]"
puts "xer: [m cpu 0 display spr xer]"
m stats print_all
m quit
exit 0
EOF
  timeout -k 5 120 "$prog" -q -t -i -n "$1.tcl" >"$1.out" 2>&1
}

# expect NAME LOADED COMMITTED RECORDS BYTES
expect() {
  local out="$1.out"
  grep -qF "load: 0 <>" "$out" || no "$1: the load failed"
  grep -qF "** Execution stopped: End of trace file" "$out" || no "$1: the run did not end at the end of the trace"
  grep -qF "** finished running $3 instructions **" "$out" || no "$1: not $3 instructions committed"
  grep -qxF "r3: 0x0000000000000000" "$out" || no "$1: r3 is not 0"
  grep -qE "^Thread-summary:: VORBEL_records +$4\$" "$out" || no "$1: VORBEL records is not $4"
  grep -qE "^Thread-summary:: VORBEL_bytes +$5\$" "$out" || no "$1: VORBEL bytes is not $5"
  grep -qxF "VORBEL(0:0:0): Loaded file $2" "$out" || no "$1: no load notice for $2"
  [ $fail = 0 ] || cat "$out"
}

# The bar: plain, gzip and bzip2. The base name is unique so that a
# decompressed copy left under /tmp shows.
base="bar-$$-$RANDOM"
n=37
python3 "$format" addi $n 0x10000 "$base.vbl" || exit 1
size=$(stat -c %s "$base.vbl")
gzip -k "$base.vbl" && bzip2 -k "$base.vbl" || exit 1
for t in "$base.vbl" "$base.vbl.gz" "$base.vbl.bz2"; do
  run "run-$t" "$t" "" ""
  expect "run-$t" "$t" $n $n "$size"
  grep -qxF "VORBEL(0:0:0): Magic_number=1447185457, Version_number=0x04030000, PC=0x0000000000010000" "run-$t.out" ||
    no "$t: no header line"
done
ls /tmp | grep -qF "$base" && no "a copy of the trace is left under /tmp: $(ls /tmp | grep -F "$base")"

# A second load while the first trace is read queues the next one: both
# run, and both files' counts reach the statistics.
python3 "$format" addi 3 0x10000 three.vbl && python3 "$format" addi 5 0x20000 five.vbl || exit 1
run queued three.vbl "" "puts \"queue: [catch {m cpu 0 thread 0 load vorbel five.vbl} r] <\$r>\""
expect queued three.vbl 8 8 $(( $(stat -c %s three.vbl) + $(stat -c %s five.vbl) ))
grep -qxF "queue: 0 <>" queued.out || no "queued: the second load failed"
grep -qxF "VORBEL(0:0:0): Loaded file five.vbl" queued.out || no "queued: the second trace did not start"

# Sampling 3, skipping 2: records 1-3, 6-8, 11-13, 16-18 of 20 run; the
# skipped ones are still read.
python3 "$format" addi 20 0x10000 s20.vbl || exit 1
run sampled s20.vbl "good config vorbel_sample_size 3
good config vorbel_skip_count 2" ""
expect sampled s20.vbl 12 20 "$(stat -c %s s20.vbl)"

# A skip of 5 without sampling drops the 5 records after those the load read
# ahead (the header and 256 records), then reads on.
python3 "$format" addi 300 0x10000 s300.vbl || exit 1
run skipped s300.vbl "" "m cpu 0 thread 0 set vorbel_skip 5"
expect skipped s300.vbl 295 300 "$(stat -c %s s300.vbl)"

# A trace on thread 1: THREAD_RUN fires for it at the load, which sets its
# MSR and GPR2; thread 0, running with no trace, stalls at its first fetch
# and thread 1 at its trace's end, each with THREAD_STALL, and then the run
# stops. A report in mid-run and the one at the end count the records once.
python3 "$format" addi 200 0x10000 s200.vbl || exit 1
cat >second.tcl <<'EOF'
define dup caldrin good
good config vorbel on
define machine good m
proc seen {args} { puts "trigger: [lindex $args 0]" }
m trigger set assoc THREAD_RUN seen
m trigger set assoc THREAD_STALL seen
puts "load: [catch {m cpu 0 thread 1 load vorbel s200.vbl} r] <$r>"
puts "msr: [m cpu 0 thread 1 display spr msr]"
puts "gpr2: [m cpu 0 thread 1 display gpr 2]"
m cycle 300
m stats print_all
puts "go: [catch {m go} r] <$r>"
m stats print_all
m quit
exit 0
EOF
timeout -k 5 120 "$prog" -q -t -i -n second.tcl >second.out 2>&1
grep -v '^Thread-\(user\|kernel\)' second.out | grep -E '^(trigger|load|msr|gpr2|go):|End of trace|VORBEL_records' |
  sed 's/^[0-9]*: \*\* Execution stopped/N: ** Execution stopped/' >second.got
cat >second.want <<'EOF'
trigger: sim m mcm 0 cpu 0 thread 1
load: 0 <>
msr: 0x9000000000001000
gpr2: 0xFFFFFFFFFFFFFFFF
trigger: sim m mcm 0 cpu 0 thread 0
Thread-summary:: VORBEL_records               200
trigger: sim m mcm 0 cpu 0 thread 1
N: ** Execution stopped: End of trace file,  **
go: 0 <>
Thread-summary:: VORBEL_records               200
EOF
diff second.want second.got >/dev/null || { no "second: the triggers, registers or counts differ"; diff second.want second.got; }

# Records the input drops. Speculative records (after a node, up to and
# with the termination at node 0) are dropped with one warning, and kept
# with "vorbel_ignore_spec" off; a record of processor 1 and the record
# after it (of the same processor) are dropped with one warning; a header
# in mid-trace shows its comment and is dropped.
python3 "$format" mix 0x10000 speculative.vbl a a a node0:0x10010 a a term0 a a a &&
  python3 "$format" mix 0x10000 proc.vbl a a p1 a p1 a p0 a &&
  python3 "$format" mix 0x10000 mid.vbl a hdr:middle a || exit 1
run speculative speculative.vbl "" ""
expect speculative speculative.vbl 7 10 "$(stat -c %s speculative.vbl)"
run speculative-kept speculative.vbl "good config vorbel_ignore_spec off" ""
expect speculative-kept speculative.vbl 10 10 "$(stat -c %s speculative.vbl)"
for r in speculative speculative-kept; do
  [ "$(grep -c 'is_speculative = 1' $r.out)" = 1 ] || no "$r: the speculative warning is not shown once"
done
run proc proc.vbl "" ""
expect proc proc.vbl 4 8 "$(stat -c %s proc.vbl)"
[ "$(grep -c 'WARNING-VORBEL: Processor: 1' proc.out)" = 1 ] || no "proc: the processor warning is not shown once"
run mid mid.vbl "" ""
expect mid mid.vbl 2 2 "$(stat -c %s mid.vbl)"
grep -qxF "VORBEL(0:0:0): middle" mid.out || no "mid: the comment of the header in mid-trace is not shown"

# Loads and stores take their data addresses from the records (real
# addresses in the machine's memory: one outside it is a machine check,
# which a trace has no handler for).
python3 "$format" mix 0x10000 mem.vbl ld:0x1ff0000 a st:0x2345678 a ld:0x1ff0008 a || exit 1
run mem mem.vbl "good config memory_size 512M" ""
expect mem mem.vbl 6 6 "$(stat -c %s mem.vbl)"
grep -qE '^Thread-summary::   LOAD +2 ' mem.out || no "mem: not 2 loads committed"
grep -qE '^Thread-summary::   STORE +1 ' mem.out || no "mem: not 1 store committed"
# Their pages go through the core's data ERAT: each side's first access of
# a page misses it, and a walk installs the trace's mapping.
grep -qE '^Thread-summary::   ERAT_LD_misses +[1-9]' mem.out || no "mem: no load missed the data ERAT"
grep -qE '^Thread-summary::   ERAT_ST_misses +[1-9]' mem.out || no "mem: no store missed the data ERAT"

# An indexed string load or store takes its byte count from its record's
# length into XER's low 7 bits, and is cracked into that many bytes'
# accesses; one whose record has none warns and takes 64. The last one's
# count stays in the XER. (The core's preset, unconfigured, microcodes the
# string instructions.)
python3 "$format" mix 0x10000 string.vbl a stswx:0x1ff0100 a lswx:0x1ff0000:12 a &&
  python3 "$format" mix 0x10000 string64.vbl a lswx:0x1ff0000 a || exit 1
# NAME RECORDS COUNT LOADS STORES
for r in string:5:12:3:16 string64:3:64:16:0; do
  IFS=: read -r name records count loads stores <<<"$r"
  run "$name" "$name.vbl" "good config memory_size 512M
good config core/configured false" ""
  expect "$name" "$name.vbl" "$records" "$records" "$(stat -c %s "$name.vbl")"
  xer=$(sed -n 's/^xer: //p' "$name.out")
  [ -n "$xer" ] && [ $((xer & 127)) = "$count" ] || no "$name: the XER's string byte count is not $count ($xer)"
  [ "$(grep -c "^WARNING: Couldn't find TBC for indexed string ld/sts. Using 64.\$" "$name.out")" = 1 ] ||
    no "$name: the missing byte count is not warned about once"
  grep -qE "^Thread-summary:: Histogram_of_LRQ $loads " "$name.out" || no "$name: not $loads loads queued"
  grep -qE "^Thread-summary:: Histogram_of_SRQ $stores " "$name.out" || no "$name: not $stores stores queued"
done

# An interrupt pending at commit has no handler in a trace: the run stops
# with the fatal error before the trace ends, and the session goes on.
python3 "$format" addi 40 0x10000 pend.vbl || exit 1
run pending pend.vbl "" "m cpu 0:0 interrupt SystemReset
puts \"pending: [catch {m cpu 0 thread 0 display spr msr} r] <\$r>\""
grep -qxF "FATAL ERROR: There is no exeception handler in vorbel mode." pending.out ||
  no "pending: no fatal error for the pending interrupt"
grep -qF "End of trace file" pending.out && no "pending: the run went on to the end of the trace"
grep -qF "** finished running 40 instructions **" pending.out && no "pending: every record committed"
grep -qE '^r3: 0x[0-9A-F]{16}$' pending.out || no "pending: the session did not go on after the stop"
[ $fail = 0 ] || cat pending.out

# The translation settings and the failures: each a command error, and the
# simulator goes on to run the trace loaded after them. A machine made once
# the trace-driven one has gone keeps its RAM again.
: >empty.vbl
tail -c 18 three.vbl >headless.vbl
echo "not bzip2 data" >bad.vbl.bz2
cat >fail.tcl <<'EOF'
proc try {args} { set rc [catch {uplevel 1 $args} r]; puts "[join $args] -> $rc <$r>" }
define dup caldrin plain
define machine plain p
try p cpu 0 thread 0 load vorbel three.vbl
try p display mode
p quit
define dup caldrin good
good config vorbel on
define machine good m
try m cpu 0 thread 0 load vorbel missing.vbl
try m cpu 0 thread 0 load vorbel empty.vbl
try m cpu 0 thread 0 load vorbel headless.vbl
try m cpu 0 thread 0 load vorbel bad.vbl.bz2
try m cpu 0 thread 0 display ivsid
try m cpu 0 thread 0 set ivsid x
try m cpu 0 thread 0 display ivsid
try m cpu 0 thread 0 set ivsid 0x1234
try m cpu 0 thread 0 display ivsid
try m cpu 0 thread 0 set dvsid 0x5000
try m cpu 0 thread 0 display dvsid
try m cpu 0 thread 0 set eamask 7
try m cpu 0 thread 0 display eamask
try m cpu 0 thread 0 set pcmask 0x10
try m cpu 0 thread 0 display pcmask
try m cpu 0 thread 0 set ivsid 0
try m cpu 0 thread 0 load vorbel three.vbl
try m cpu 0 set gpr 3 0x77
try m go
try m cpu 0 display gpr 3
m quit
define machine plain q
q memory set 0x1000 word 0x12345678
q memory set 0x2000 word 0x9abcdef0
try q memory display 0x1000 4
exit 0
EOF
timeout -k 5 120 "$prog" -q -t -i -n fail.tcl >fail.out 2>&1
while IFS= read -r line; do
  grep -qxF -- "$line" fail.out || no "fail: no line: $line"
done <<'EOF'
p cpu 0 thread 0 load vorbel three.vbl -> 1 <Trying to load vorbel files while VORBEL mode is off>
p display mode -> 0 <Simulator is in mode SIMPLE>
ERROR: could not open file missing.vbl for reading (No such file or directory)
FATAL ERROR: Load_Vorbel: Could not open trace file missing.vbl
m cpu 0 thread 0 load vorbel missing.vbl -> 1 <>
FATAL ERROR: Load_Vorbel: empty trace file empty.vbl
m cpu 0 thread 0 load vorbel empty.vbl -> 1 <>
FATAL ERROR: Load_Vorbel: trace file headless.vbl contains no header
m cpu 0 thread 0 load vorbel headless.vbl -> 1 <>
FATAL ERROR: Load_Vorbel: Could not open trace file bad.vbl.bz2
m cpu 0 thread 0 load vorbel bad.vbl.bz2 -> 1 <>
m cpu 0 thread 0 display ivsid -> 0 <0x0000000000000000>
WARNING: Bad int argument value: x
m cpu 0 thread 0 set ivsid x -> 1 <>
m cpu 0 thread 0 set ivsid 0x1234 -> 0 <>
m cpu 0 thread 0 display ivsid -> 0 <0x0000000000001234>
m cpu 0 thread 0 display dvsid -> 0 <0x0000000000005000>
m cpu 0 thread 0 display eamask -> 0 <0x0000000000000007>
m cpu 0 thread 0 display pcmask -> 0 <0x0000000000000010>
m cpu 0 thread 0 load vorbel three.vbl -> 0 <>
m go -> 0 <>
m cpu 0 display gpr 3 -> 0 <0x0000000000000000>
q memory display 0x1000 4 -> 0 <0x12345678>
EOF
# The refused number changed nothing: ivsid read 0 before 0x1234 was set.
[ "$(grep -c 'display ivsid -> 0 <0x0000000000000000>' fail.out)" = 2 ] || no "fail: set ivsid x changed ivsid"
ls /tmp | grep -q '^bad\.vbl\.bz2\.' && no "fail: the failed bzip2 decompression left its file under /tmp"
[ $fail = 0 ] || cat fail.out
exit $fail
