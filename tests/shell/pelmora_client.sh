#!/usr/bin/env bash
# The synchronisation client against a small server of the test
# (pelmora_server.py, on 127.0.0.1): what the client sends, byte for byte,
# and what it does with the server's answers at its barriers, in follow
# and after the server has gone, with its PELMORA debug lines. A guest that
# counts for ever gives the machine its cycles. Every wait is bounded.
set -u
prog=$1
here=$(pwd)
cc=powerpc64-linux-gnu-gcc
command -v "$cc" >/dev/null || { echo "missing $cc (make deps installs it)"; exit 1; }
tmp=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
fail=0

cat >spin.S <<'ASM'
        .section ".opd", "aw"
        .globl _start
_start: .quad .L_start, .TOC.@tocbase, 0
        .text
.L_start:
1:      addi 3, 3, 1
        b 1b
ASM
"$cc" -nostdlib -static -o spin spin.S || exit 1

# The server's answers, rule after rule: each waits for a message that
# begins with its "on" text.
cat >rules.json <<'JSON'
[
 {"on": "ready", "send": ["2 lappend ::seen two [m display cycles]", "4 lappend ::seen four [m display cycles]"]},
 {"on": "ready", "send": ["xlappend ::seen letter"]},
 {"on": "ready", "how": "joined",
  "send": ["1 lappend ::seen one", "0 lappend ::seen zero", "3 lappend ::seen three", "4 lappend ::seen end"]},
 {"on": "ready", "how": "bytes", "send": ["4 lappend ::seen split"]},
 {"on": "ready", "send": ["4 lappend ::seen half"]},
 {"on": "ready", "send": ["4 lappend ::seen again"]},
 {"on": "ready", "send": ["2 error boom"]},
 {"on": "ready", "close": true},
 {"on": "0 grp ", "close": true,
  "send": ["1 lappend ::seen f1", "zzz", "4 lappend ::seen f4", "0 lappend ::seen f0"]},
 {"on": "0 g2 ", "send": ["2 error bad"]},
 {"on": "ready", "raw": "4 lappend ::seen partial", "close": true},
 {"on": "ready", "raw": "BIG", "close": false},
 {"on": "ready", "send": ["2 m pelmora stop", "4 lappend ::seen after"]},
 {"on": "0 default ", "close": true}
]
JSON
# The text of the rule "BIG": more than a message can hold, without a NUL.
python3 - <<'PY'
import json
rules = json.load(open("rules.json"))
for rule in rules:
    if rule.get("raw") == "BIG":
        rule["raw"] = "4 " + "a" * 5000
json.dump(rules, open("rules.json", "w"))
PY
python3 "$here/pelmora_server.py" port log rules.json &
server=$!
for _ in $(seq 200); do [ -s port ] && break; sleep 0.05; done
[ -s port ] || { echo "the server did not start"; exit 1; }
port=$(cat port)

cat >run.tcl <<TCL
define dup caldrin c
c config standalone-app true
c config memory_size 512M
define machine c m
m load elf $tmp/spin
set ::seen {}
proc try {args} {
  set rc [catch {uplevel 1 \$args} r]
  puts "\$rc \$r"
}
proc mark {text} { puts "-- \$text"; flush stdout }
mark refused
try m pelmora init {} $port 1000
try m pelmora init 127.0.0.1 1 1000
try m pelmora init 127.0.0.1 $port
puts [m pelmora help]
puts [m pelmora cmd help]
mark connection1
try m pelmora init 127.0.0.1 $port 1000
m cycle 3500
puts "seen \$::seen"
set ::seen {}
foreach request {{all {puts hi}} {host h1 {set x 1}} {group g1 {set y 2}} {sync {set z 3}}} {
  try m pelmora cmd {*}\$request
}
try m pelmora init 127.0.0.1 $port 1000
mark period0
try m pelmora period 0
m cycle 3000
mark period500
try m pelmora period 500
m cycle 1200
puts "seen \$::seen"
set ::seen {}
try m pelmora stop
mark connection2
try m pelmora init 127.0.0.1 $port 1000
m cycle 1500
mark failing
m cycle 1000
m cycle 1000
mark gone
m cycle 3000
puts "seen \$::seen"
set ::seen {}
foreach request {{all {puts hi}} {host h1 {set x 1}} {group g1 {set y 2}} {sync {set z 3}}} {
  try m pelmora cmd {*}\$request
}
mark connection3
try m pelmora period 700
try m pelmora init 127.0.0.1 $port 1000
try m pelmora cmd follow grp
puts "seen \$::seen"
set ::seen {}
mark connection4
try m pelmora init 127.0.0.1 $port 1000
try m pelmora cmd follow g2
try m pelmora cmd all {still here}
mark partial
m cycle 1500
puts "seen \$::seen"
mark connection5
try m pelmora init 127.0.0.1 $port 1000
m cycle 1500
puts "seen \$::seen"
mark stopped-inside
simdebug set PELMORA 1
try m pelmora init 127.0.0.1 $port 1000
m cycle 1500
m cycle 1500
puts "seen \$::seen"
mark vanished
try m pelmora init 127.0.0.1 $port 1000
after 300
try m pelmora cmd all first
after 300
try m pelmora cmd all second
simdebug set PELMORA 0
mark quit
try m pelmora init 127.0.0.1 $port 1000
quit
TCL
timeout 120 env -u LIB_DIR -u ZORVA_FILE "$prog" -q -e -n -t -i -f run.tcl >out 2>&1
status=$?
[ "$status" = 0 ] || { echo "simulator exit status $status"; cat out; fail=1; }
# The machine's quit closes the last connection.
for _ in $(seq 100); do grep -q '^8: <closed>$' log && break; sleep 0.05; done
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
server=

# What the server received, message by message.
expect_log="1: 0 default 
1: ready
1: ready
1: ready
1: 3 puts hi 
1: 1 h1 set x 1 
1: 2 g1 set y 2 
1: 4 set z 3 
1: ready
1: ready
1: <closed>
2: 0 default 
2: ready
2: ready
2: ready
2: <server closed>
3: 0 default 
3: 0 grp 
3: <server closed>
4: 0 default 
4: 0 g2 
4: 3 still here 
4: ready
4: <server closed>
5: 0 default 
5: ready
6: 0 default 
6: ready
6: <closed>
7: 0 default 
7: <server closed>
8: 0 default 
8: <closed>"
got_log=$(grep -v '^5: <closed>$' log)
[ "$got_log" = "$expect_log" ] || { echo "server log differs:"; diff <(echo "$expect_log") <(echo "$got_log"); fail=1; }

# The client's side: results, what the server's commands did, warnings.
got=$(sed -n '/^-- refused$/,/^-- quit$/p' out | grep -v -e '^Pelmora: ' -e '^[0-9]*: \*\* finished')
expect="-- refused
1 m pelmora init : problem looking up host
1 m pelmora init : problem connecting to server
1 Usage: m pelmora init {host} {port} {cycles}
m pelmora: Available Commands
	init {host} {port} {cycles}
	period {period}
	stop
	cmd ->
m pelmora cmd: Available Commands
	all {command}
	follow {group}
	group {group} {command}
	host {host} {command}
	sync {command}
-- connection1
0 ok
seen two 1000 four 1000 one zero three end
0 ok
0 ok
0 ok
0 ok
1 m pelmora init : It appears pelmora is already initialized
-- period0
0 ok
-- period500
0 ok
seen split half
0 ok
-- connection2
0 ok
-- failing
WARNING: Tcl Error processing command : error boom
WARNING: 1: CallTCL for Pelmora Command failed
WARNING: 2: Bad interaction with Pelmora server, terminating sync
-- gone
seen again
WARNING: 6: Bad interaction with Pelmora server, terminating sync
1 
WARNING: 4: Bad interaction with Pelmora server, terminating sync
1 
WARNING: 5: Bad interaction with Pelmora server, terminating sync
1 
WARNING: 3: Bad interaction with Pelmora server, terminating sync
1 
-- connection3
0 ok
0 ok
WARNING: Pelmora Following group grp
WARNING: CallTCL on 'lappend ::seen f1'
WARNING: Unknown sequence received: zzz
WARNING: CallTCL on 'lappend ::seen f4'
WARNING: SYNC received inside follow loop - weird
WARNING: CallTCL on 'lappend ::seen f0'
WARNING: 8: Bad interaction with Pelmora server, terminating sync
1 
seen f1 f4 f0
-- connection4
0 ok
WARNING: Pelmora Following group g2
WARNING: CallTCL on 'error bad'
WARNING: Tcl Error processing command : error bad
WARNING: 2: CallTCL for Pelmora Command failed
1 
0 ok
-- partial
WARNING: 2: Bad interaction with Pelmora server, terminating sync
seen 
-- connection5
0 ok
WARNING: 2: Bad interaction with Pelmora server, terminating sync
seen 
-- stopped-inside
DEBUG: PELMORA : zap pelmora
0 ok
DEBUG: PELMORA : Time to sync with pelmora period=1000
DEBUG: PELMORA : Received 2 m pelmora stop from server
DEBUG: PELMORA : CallTCL on 'm pelmora stop'
DEBUG: PELMORA : CallTCL succeeded
seen 
-- vanished
DEBUG: PELMORA : zap pelmora
0 ok
DEBUG: PELMORA : Sending request for command 3 first 
0 ok
DEBUG: PELMORA : Sending request for command 3 second 
WARNING: 6: Bad interaction with Pelmora server, terminating sync
1 
-- quit"
[ "$got" = "$expect" ] || { echo "client output differs:"; diff <(echo "$expect") <(echo "$got"); fail=1; }
# init turns Nagle's delay off on every connection.
[ "$(grep -c '^Pelmora: Nagle is turned' out)" = 8 ] || { echo "Nagle lines:"; grep '^Pelmora' out; fail=1; }
[ "$fail" = 0 ] && echo PASS
exit $fail
