#!/usr/bin/env bash
# The command server of -s, with a real client (a Tcl socket client on
# 127.0.0.1): results end with "\nDONE\n", errors come back like results,
# two commands in one send are one script, a reconnect is served, and a
# command sent while a guest runs is served during the run (SIGIO), which
# then goes on. Without -s nothing listens. Every wait is bounded.
set -u
prog=$1
cc=powerpc64-linux-gnu-gcc
tclsh=$(command -v tclsh || command -v tclsh8.6)
[ -n "$tclsh" ] || { echo "missing tclsh"; exit 1; }
command -v "$cc" >/dev/null || { echo "missing $cc"; exit 1; }
tmp=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null; rm -rf "$tmp"' EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# A guest that counts for ever.
cat >"$tmp/spin.S" <<'ASM'
        .section ".opd", "aw"
        .globl _start
_start: .quad .L_start, .TOC.@tocbase, 0
        .text
.L_start:
1:      addi 3, 3, 1
        b 1b
ASM
"$cc" -nostdlib -static -o "$tmp/spin" "$tmp/spin.S" || exit 1
cat >"$tmp/setup.tcl" <<TCL
define dup caldrin srv
srv config standalone-app true
srv config memory_size 512M
define machine srv m
m load elf $tmp/spin
TCL

# The prompt reads a pipe that stays open while the client works.
mkfifo "$tmp/in"
sleep 600 >"$tmp/in" &
holder=$!
env -u LIB_DIR -u ZORVA_FILE "$prog" -q -e -s "$port" -f "$tmp/setup.tcl" <"$tmp/in" >"$tmp/sim.out" 2>&1 &
sim=$!

cat >"$tmp/client.tcl" <<'TCL'
set port [lindex $argv 0]
# Connects within ten seconds; one reply within ten seconds.
proc connect {} {
  for {set i 0} {$i < 200} {incr i} {
    if {![catch {socket 127.0.0.1 $::port} s]} {
      fconfigure $s -translation binary -buffering none -blocking 0
      return $s
    }
    after 50
  }
  error "no listener"
}
proc reply {s {markers 1}} {
  set text ""
  set deadline [expr {[clock milliseconds] + 10000}]
  while {[regexp -all "\nDONE\n" $text] < $markers} {
    if {[clock milliseconds] > $deadline} { return "<timeout: $text>" }
    append text [read $s]
    if {[eof $s]} { return "<eof: $text>" }
    after 5
  }
  return $text
}
proc ask {s text} { puts -nonewline $s $text; flush $s; return [reply $s] }
# One line per reply, its newlines written as \n.
proc show {name text} { puts "$name [string map [list "\n" {\n}] $text]" }
set s [connect]
show sum [ask $s "expr 1+1"]
show error [ask $s "error {no such thing}"]
show empty [ask $s "set ::e {}"]
show two [ask $s "set ::a 3\nexpr {\$::a * 5}"]
# One script split over two sends is served whole.
puts -nonewline $s "expr \{6 *"; flush $s; after 100
show split [ask $s " 7\}"]
close $s
set s [connect]
show again [ask $s "expr 2+2"]
# A run that goes on until told to stop; commands are served during it.
puts -nonewline $s "m go; set ::after_run \[m display instruction_count\]"; flush $s
after 300
show during [ask $s "expr {\$::a + 1}"]
set counted [ask $s "m display instruction_count"]
puts [list running [expr {[string trim [string map [list "\nDONE\n" ""] $counted]] > 0}]]
# The stop's answer, then the run's own (its last command's result).
puts -nonewline $s "simstop stop"; flush $s
show stop [reply $s 2]
show exit [ask $s "exit 0"]
TCL
out=$(timeout 60 "$tclsh" "$tmp/client.tcl" "$port" 2>&1)
fail=0
expect() { grep -qxF -- "$1" <<<"$out" || { echo "missing: $1"; fail=1; }; }
expect 'sum 2\nDONE\n'
expect 'error no such thing\nDONE\n'
expect 'empty \nDONE\n'
expect 'two 15\nDONE\n'
expect 'split 42\nDONE\n'
expect 'again 4\nDONE\n'
expect 'during 4\nDONE\n'
expect "running 1"
grep -qE '^stop simulation stopped \(USER\)\\nDONE\\n[1-9][0-9]*\\nDONE\\n$' <<<"$out" || { echo "the run did not end with its own answer"; fail=1; }
[ "$fail" = 0 ] || { printf '%s\n' "$out"; cat "$tmp/sim.out"; }
kill "$holder" 2>/dev/null
wait "$sim" 2>/dev/null

# Without -s nothing listens on the port, and the prompt reads its input
# as Tcl's own channel does.
mkfifo "$tmp/in2"
env -u LIB_DIR -u ZORVA_FILE "$prog" -q <"$tmp/in2" >"$tmp/plain.out" 2>&1 &
sim=$!
exec 4>"$tmp/in2"
echo 'puts "up [expr 6*7]"; flush stdout' >&4
for _ in $(seq 100); do grep -q "^up 42" "$tmp/plain.out" && break; sleep 0.1; done
grep -q "^up 42" "$tmp/plain.out" || { echo "the prompt did not run its input"; fail=1; }
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "something listens without -s"; fail=1; fi
echo 'exit 0' >&4
exec 4>&-
wait "$sim"
exit $fail
