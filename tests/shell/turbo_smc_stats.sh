#!/usr/bin/env bash
# Code rewritten with "m memory set" between TURBO runs: each run gives the
# sum the new word makes, and the JIT statistics of the TURBO_KIPS status
# line count what rewriting causes: write exits (the loop's store of the
# word it runs after it, from translated code, while the page is plain),
# xflush exits (after those writes the page turns self-checking, its
# stores stay inline and the changed word's slot leaves) and xframes freed
# with their code flushed (each rewrite drops the page's translation).
# The lwbrx after the loop runs outside the translated code (in place),
# and the report counts it as an unknown exit of its own name.
set -u
prog=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; echo "--- output"; tail -60 "$tmp/out"; exit 1; }

cat >"$tmp/run.tcl" <<'TCL'
fconfigure stdout -buffering line
define machine CALDRIN m
# li r3,0; li r4,10; loop: addi r3,r3,1; stw r6,0x1024(0); addi r4,r4,-1;
# cmpwi r4,0; bne loop; lwbrx r7,0,r8; li r5,0; (the word the loop stores); b .
foreach {address word} {0x1000 0x38600000 0x1004 0x3880000A 0x1008 0x38630001 0x100C 0x90C01024
                        0x1010 0x3884FFFF 0x1014 0x2C040000 0x1018 0x4082FFF0 0x101C 0x7CE0442C
                        0x1020 0x38A00000 0x1024 0x60000000 0x1028 0x48000000} {
  m memory set $address word $word
}
m cpu 0 config_on
m cpu 0 set spr msr 0x9000000000000000
m cpu 0 set kips 100000
m cpu 0 set gpr 8 0x2000
m memory set 0x2000 word 0x11223344
m mode turbo
simdebug set TURBO_KIPS 1
# Rewrites and runs until the status line's interval has passed; a run
# whose sum is wrong is reported.
set start [clock milliseconds]
set n 0
set wrong 0
while {[clock milliseconds] - $start < 4300} {
  set add [expr {$n % 7 + 1}]
  m memory set 0x1008 word [expr {0x38630000 | $add}]
  m cpu 0 set gpr 6 [expr {0x38A50000 | ($n % 5 + 1)}]
  m cpu 0 set spr pc 0x1000
  m cpu 0:0 step 2000
  if {[m cpu 0 display gpr 3] != 10 * $add || [m cpu 0 display gpr 5] != $n % 5 + 1 ||
      [m cpu 0 display gpr 7] != 0x44332211} { incr wrong }
  incr n
}
m cpu 0 set spr pc 0x1000
m cpu 0:0 step 2000
simdebug set TURBO_KIPS 0
puts "== runs [expr {$n > 0}] wrong $wrong"
exit 0
TCL

timeout 120 "$prog" -q -t -i -n -f "$tmp/run.tcl" </dev/null >"$tmp/out" 2>&1 || fail "the run failed"

grep -q "^== runs 1 wrong 0$" "$tmp/out" || fail "a rewritten loop gave the wrong sum"
grep -q "^======== JIT ========$" "$tmp/out" || fail "no JIT statistics"
count() { sed -n "s/^    $1 *= *\\([0-9]*\\)\$/\\1/p" "$tmp/out" | tail -1; }
write=$(count write); changed=$(count xflush); xflush=$(count 'xframe_free (xflush)')
made=$(count xframe_new)
[ -n "$write" ] && [ "$write" -gt 0 ] || fail "no write exits"
[ -n "$changed" ] && [ "$changed" -gt 0 ] || fail "no xflush exits"
[ -n "$xflush" ] && [ "$xflush" -gt 0 ] || fail "no xframe freed by a rewrite"
[ -n "$made" ] && [ "$made" -ge "$xflush" ] || fail "more xframes freed ($xflush) than made ($made)"
# The in-place lwbrx: among the unknown exits, by its name, and within
# their total.
unknown=$(count unknown)
reversed=$(sed -n 's/^\t    lwbrx *= *\([0-9]*\)$/\1/p' "$tmp/out" | tail -1)
[ -n "$reversed" ] && [ "$reversed" -gt 0 ] || fail "no lwbrx among the unknown exits"
[ -n "$unknown" ] && [ "$unknown" -ge "$reversed" ] || fail "more lwbrx ($reversed) than unknown exits ($unknown)"
echo "ok: write $write, xflush $changed, xframes made $made, flushed $xflush, lwbrx in place $reversed of $unknown unknown"
