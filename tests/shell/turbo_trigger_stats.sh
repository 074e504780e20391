#!/usr/bin/env bash
# A PC trigger set on a loop that TURBO mode already translated: while it
# is set the translated runs leave at its slot (exit ea_pctrigger in the
# TURBO trace), and once it is cleared they run to the chunk's limit. The
# same in the JIT statistics of the TURBO_KIPS status line, in two reports
# after the clear: the ea_pctrigger count stays as it is while the limit
# count grows. The status line's host rates are matched by their form, not
# their value.
set -u
prog=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; echo "--- output"; cat "$tmp/out"; exit 1; }

cat >"$tmp/run.tcl" <<'TCL'
fconfigure stdout -buffering line
define machine CALDRIN m
# li r3,0; loop: addi r3,r3,1; addi r4,r3,2; b loop
foreach {address word} {0x1000 0x38600000 0x1004 0x38630001 0x1008 0x38830002 0x100C 0x4BFFFFF8} {
  m memory set $address word $word
}
m cpu 0 config_on
m cpu 0 set spr msr 0x9000000000000000
m cpu 0 set spr pc 0x1000
m cpu 0 set kips 100000
m mode turbo
proc at_loop {args} { incr ::fired }
set ::fired 0
# Runs in steps until the status line's interval has passed; a step that
# took less than 0.1 s is doubled.
proc run_for_a_report {} {
  set start [clock milliseconds]
  set n 100000
  while {[clock milliseconds] - $start < 4300} {
    set before [clock milliseconds]
    m cpu 0:0 step $n
    if {[clock milliseconds] - $before < 100} { set n [expr {$n * 2}] }
  }
  m cpu 0:0 step $n
}

m cpu 0:0 step 1000
m trigger set pc 0x1008 at_loop
puts "== traced, set"
simdebug set TURBO 1
m cpu 0:0 step 100
simdebug set TURBO 0
m trigger clear pc 0x1008
puts "== traced, cleared"
simdebug set TURBO 1
m cpu 0:0 step 100
simdebug set TURBO 0

m trigger set pc 0x1008 at_loop
simdebug set TURBO_KIPS 1
m cpu 0:0 step 100000
m trigger clear pc 0x1008
puts "== report, cleared"
run_for_a_report
puts "== report, later"
run_for_a_report
simdebug set TURBO_KIPS 0
puts "== fired [expr {$::fired > 0}]"
exit 0
TCL

timeout 120 "$prog" -q -t -i -n -f "$tmp/run.tcl" </dev/null >"$tmp/out" 2>&1 || fail "the run failed"

section() { sed -n "/^== $1\$/,/^== /p" "$tmp/out"; }
leaving() { section "$1" | grep -c "leaving: .* reason = $2,"; }
[ "$(leaving 'traced, set' ea_pctrigger)" -gt 0 ] || fail "no ea_pctrigger exit while the trigger is set"
[ "$(leaving 'traced, cleared' ea_pctrigger)" -eq 0 ] || fail "ea_pctrigger exits after the clear"
[ "$(leaving 'traced, cleared' limit)" -gt 0 ] || fail "no run to the limit after the clear"
grep -q "^== fired 1$" "$tmp/out" || fail "the trigger never fired"

# The status line: "[thread]: (PC:...) : <rate> Inst/Sec : <rate> Cycles/Sec"
# with the rates as the host measured them.
rate=' *[0-9]+(\.[0-9]+)? [A-Za-z]*-?'
line="^[0-9]+: \\[0:0:0\\]: \\(PC:0x[0-9A-F]{16}\\) :${rate}Inst/Sec :${rate}Cycles/Sec"
for s in 'report, cleared' 'report, later'; do
  section "$s" | grep -Eq "$line" || fail "no status line in '$s'"
  section "$s" | grep -q "^======== JIT ========$" || fail "no JIT statistics in '$s'"
  section "$s" | grep -q "^===== xframe ======$" || fail "no xframe statistics in '$s'"
done
count() { section "$1" | sed -n "s/^    $2 *= *\\([0-9]*\\)\$/\\1/p" | tail -1; }
cleared_ea=$(count 'report, cleared' ea_pctrigger); later_ea=$(count 'report, later' ea_pctrigger)
cleared_limit=$(count 'report, cleared' limit); later_limit=$(count 'report, later' limit)
[ -n "$cleared_ea" ] && [ "$cleared_ea" -gt 0 ] || fail "no ea_pctrigger count from the run with the trigger"
[ "$later_ea" = "$cleared_ea" ] || fail "ea_pctrigger went on after the clear: $cleared_ea then $later_ea"
[ -n "$cleared_limit" ] && [ "$later_limit" -gt "$cleared_limit" ] || fail "limit count $cleared_limit then $later_limit"
echo "ok: ea_pctrigger $cleared_ea, limit $cleared_limit then $later_limit"
